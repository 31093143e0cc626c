// The start of every interpreter program: the process prepared for scripts,
// the editor named on the command line, and the application object. Started
// by the editor the program needs no display; started by hand it gets a
// window of its own.
#pragma once

#include "hosts/lua/HostFrame.h"

#include <QApplication>
#include <QCoreApplication>

#include <clocale>
#include <cstdint>
#include <memory>

// `parent` gets the editor's process id (0 when started by hand).
inline std::unique_ptr<QCoreApplication> StartHostApplication(int& argc, char** argv, int64_t& parent)
{
    PrepareHostProcess();
    parent = ParseParentWindow(argc, argv);
    std::unique_ptr<QCoreApplication> app;
    if (parent != 0)
        app = std::make_unique<QCoreApplication>(argc, argv);
    else
        app = std::make_unique<QApplication>(argc, argv);
    // Qt takes the locale from the environment; the interpreters read and
    // write numbers with the C library, which must keep the decimal point.
    std::setlocale(LC_NUMERIC, "C");
    return app;
}

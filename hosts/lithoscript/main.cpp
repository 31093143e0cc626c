// VorLS: runs Lithoscript scripts for the editor in the partner's engine.
// Started by the editor with "Window=<its process id>" it needs no display;
// started by hand it shows a small window and serves scripts until that is
// closed.
#include "hosts/lithoscript/Lithoscript_Main.h"

#include <QApplication>
#include <QCoreApplication>
#include <clocale>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

int main(int argc, char** argv)
{
    PrepareHostProcess();

    const int64_t parent = ParseParentWindow(argc, argv);
    std::unique_ptr<QCoreApplication> app;
    if (parent != 0)
        app = std::make_unique<QCoreApplication>(argc, argv);
    else
        app = std::make_unique<QApplication>(argc, argv);
    std::setlocale(LC_NUMERIC, "C");

    std::unique_ptr<TLSForm> form;
    if (parent == 0)
        form = std::make_unique<TLSForm>();
    TLSHost host(parent, form.get());
    return app->exec();
}

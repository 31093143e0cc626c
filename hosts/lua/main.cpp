// VorLua: runs Lua scripts for the editor. Started by the editor with
// "Window=<its process id>" it needs no display; started by hand it shows a
// small window and serves scripts until that is closed.
#include "hosts/lua/LuaScript.h"
#include "hosts/lua/UnitLua.h"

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
    // Qt takes the locale from the environment; Lua reads and writes
    // numbers with the C library, which must keep the decimal point.
    std::setlocale(LC_NUMERIC, "C");

    SetOverrunEnd(parent == 0 ? &RestartStuckHost : &EndStuckRun);

    std::unique_ptr<TLuaForm> form;
    if (parent == 0)
        form = std::make_unique<TLuaForm>();
    TLuaHost host(parent, form.get());
    return app->exec();
}

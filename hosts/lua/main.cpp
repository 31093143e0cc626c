// VorLua: runs Lua scripts for the editor. Started by the editor with
// "Window=<its process id>" it needs no display; started by hand it shows a
// small window and serves scripts until that is closed.
#include "hosts/lua/HostApplication.h"
#include "hosts/lua/LuaScript.h"
#include "hosts/lua/UnitLua.h"
#include "foundation/KtProgramInfo.h"

#include <memory>

int main(int argc, char** argv)
{
    if (const int info = KtProgramInfo(argc, argv, "VorLua",
                                       "Usage: VorLua [Window=<process id>]\n"
                                       "\n"
                                       "Runs Lua scripts for the layout editor. The editor starts it with\n"
                                       "its own process id and talks to it over the script sockets;\n"
                                       "started by hand it shows a window of its own.\n"
                                       "\n"
                                       "  --help      show this text and end\n"
                                       "  --version   show the version and end\n");
        info >= 0)
        return info;
    int64_t parent = 0;
    const auto app = StartHostApplication(argc, argv, parent);

    SetOverrunEnd(parent == 0 ? &RestartStuckHost : &EndStuckRun);

    std::unique_ptr<TLuaForm> form;
    if (parent == 0)
        form = std::make_unique<TLuaForm>();
    TLuaHost host(parent, form.get());
    return app->exec();
}

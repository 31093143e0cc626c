// VorLua: runs Lua scripts for the editor. Started by the editor with
// "Window=<its process id>" it needs no display; started by hand it shows a
// small window and serves scripts until that is closed.
#include "hosts/lua/HostApplication.h"
#include "hosts/lua/LuaScript.h"
#include "hosts/lua/UnitLua.h"

#include <memory>

int main(int argc, char** argv)
{
    int64_t parent = 0;
    const auto app = StartHostApplication(argc, argv, parent);

    SetOverrunEnd(parent == 0 ? &RestartStuckHost : &EndStuckRun);

    std::unique_ptr<TLuaForm> form;
    if (parent == 0)
        form = std::make_unique<TLuaForm>();
    TLuaHost host(parent, form.get());
    return app->exec();
}

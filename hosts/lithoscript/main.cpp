// VorLS: runs Lithoscript scripts for the editor in the partner's engine.
// Started by the editor with "Window=<its process id>" it needs no display;
// started by hand it shows a small window and serves scripts until that is
// closed.
#include "hosts/lithoscript/Lithoscript_Main.h"
#include "hosts/lua/HostApplication.h"
#include "foundation/KtProgramInfo.h"

#include <memory>

int main(int argc, char** argv)
{
    if (const int info = KtProgramInfo(argc, argv, "VorLS",
                                       "Usage: VorLS [Window=<process id>]\n"
                                       "\n"
                                       "Runs Lithoscript scripts for the layout editor. The editor starts it with\n"
                                       "its own process id and talks to it over the script sockets;\n"
                                       "started by hand it shows a window of its own.\n"
                                       "\n"
                                       "  --help      show this text and end\n"
                                       "  --version   show the version and end\n");
        info >= 0)
        return info;
    int64_t parent = 0;
    const auto app = StartHostApplication(argc, argv, parent);

    std::unique_ptr<TLSForm> form;
    if (parent == 0)
        form = std::make_unique<TLSForm>();
    TLSHost host(parent, form.get());
    return app->exec();
}

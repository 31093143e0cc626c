// VorLS: runs Lithoscript scripts for the editor in the partner's engine.
// Started by the editor with "Window=<its process id>" it needs no display;
// started by hand it shows a small window and serves scripts until that is
// closed.
#include "hosts/lithoscript/Lithoscript_Main.h"
#include "hosts/lua/HostApplication.h"

#include <memory>

int main(int argc, char** argv)
{
    int64_t parent = 0;
    const auto app = StartHostApplication(argc, argv, parent);

    std::unique_ptr<TLSForm> form;
    if (parent == 0)
        form = std::make_unique<TLSForm>();
    TLSHost host(parent, form.get());
    return app->exec();
}

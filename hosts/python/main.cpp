// VorPython: runs one Python script for the editor. Started by the editor
// with "Window=<its process id>" it needs no display; started by hand it
// shows a small window, serves one script and ends.
#include "hosts/python/Python_Main.h"
#include "hosts/lua/HostApplication.h"

#include <memory>

int main(int argc, char** argv)
{
    int64_t parent = 0;
    const auto app = StartHostApplication(argc, argv, parent);

    std::unique_ptr<TPythonForm> form;
    if (parent == 0)
        form = std::make_unique<TPythonForm>();
    TPythonHost host(parent, form.get());
    return app->exec();
}

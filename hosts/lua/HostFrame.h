// What every interpreter program shares: the editor's process named on the
// command line, and the watch that tells when that editor is gone.
#pragma once

#include "core/scripting/protocol/ScriptPipeProtocol.h"

#include <cstdint>
#include <functional>

namespace ScriptPipeProtocol {
class TScriptListener;
}

// "Window=<editor process id>" anywhere in the arguments; 0 without it.
int64_t ParseParentWindow(int argc, char** argv);

// Watches the editor process through a process descriptor where the kernel
// offers one, else by asking for the process id.
class TParentWatch {
public:
    // parent: the editor's process id; 0 watches nothing.
    explicit TParentWatch(int64_t parent);
    ~TParentWatch();
    TParentWatch(const TParentWatch&) = delete;
    TParentWatch& operator=(const TParentWatch&) = delete;

    // False once the editor has ended (always true when nothing is watched).
    bool Alive() const;

private:
    int64_t parent_;
    int fd_ = -1;
};

// A script writing to a pipe whose reader left must get an error, not end
// the program; and no script may wait for terminal input. The program
// takes in the orphans of the programs its scripts start (a child
// subreaper), so that EndScriptPrograms reaches every one of them, and
// runs with the default signal handling whatever its starter ignored.
void PrepareHostProcess();

// Ends every program the scripts of this process started, with all their
// descendants: each child is killed and reaped, which hands its own
// children over to this process, until none is left (or two seconds have
// gone by). The program itself goes on.
void EndScriptPrograms();

// Waits on `listener` for the editor's one connection on `pipeName`, reads
// its requests, enters the requested folder (one that cannot be entered
// leaves the current one) and hands the requests to `run`, with the
// connection as the message writers' pipe meanwhile.
void ServeOneConnection(ScriptPipeProtocol::TScriptListener& listener, const char* pipeName,
                        const std::function<void(const ScriptPipeProtocol::ScriptRequests&)>& run);

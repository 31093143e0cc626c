// What every interpreter program shares: the editor's process named on the
// command line, and the watch that tells when that editor is gone.
#pragma once

#include <cstdint>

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

// "--help" and "--version" of the system's programs: the usage or the
// version goes to standard output before anything opens a window or needs
// a display. Header only, so that the interpreter programs and the tools,
// which link nothing of the editor's libraries, share it.
#pragma once

#include <cstdio>
#include <cstring>

#ifndef VORANT_VERSION
#error "The program's build defines VORANT_VERSION."
#endif

// The exit code when the command line asks for the usage or the version
// (printed to standard output), else -1: the program goes on.
inline int KtProgramInfo(int argc, char** argv, const char* program, const char* usage)
{
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (!arg)
            continue;
        if (std::strcmp(arg, "--version") == 0) {
            std::printf("%s %s\n", program, VORANT_VERSION);
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
        if (std::strcmp(arg, "--help") == 0) {
            std::printf("%s %s\n\n%s", program, VORANT_VERSION, usage);
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
    }
    return -1;
}

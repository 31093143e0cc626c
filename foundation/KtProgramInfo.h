// "--help" and "--version" of the system's programs: the usage or the
// version goes to standard output before anything opens a window or needs
// a display. Header only, so that the interpreter programs and the tools,
// which link nothing of the editor's libraries, share it.
#pragma once

#include <cctype>
#include <cstdio>
#include <cstring>
#include <initializer_list>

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

// As KtProgramInfo, for the developer programs (benchmarks, the fuzz
// replay), which would otherwise take any argument for a file or a count:
// besides, an option ("-x", "--x") that is none of `known` prints the usage
// to standard error and gives exit code 2. An entry of `known` ending in '_'
// or '=' takes every option that begins with it; the argument after a
// known option is its value and is not looked at.
inline int KtDeveloperOptions(int argc, char** argv, const char* program, const char* usage,
                              std::initializer_list<const char*> known = {})
{
    if (const int status = KtProgramInfo(argc, argv, program, usage); status >= 0)
        return status;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        // A lone "-" and negative numbers are values, not options.
        if (!arg || arg[0] != '-' || arg[1] == 0 || std::isdigit(static_cast<unsigned char>(arg[1])) || arg[1] == '.')
            continue;
        bool taken = false;
        for (const char* k : known) {
            const size_t n = std::strlen(k);
            const bool prefix = n > 0 && (k[n - 1] == '_' || k[n - 1] == '=');
            if (std::strncmp(arg, k, n) == 0 && (prefix || arg[n] == 0 || arg[n] == '=')) {
                taken = true;
                // Its value follows as the next argument.
                if (!prefix && arg[n] == 0)
                    ++i;
                break;
            }
        }
        if (!taken) {
            std::fprintf(stderr, "%s: unknown option %s\n\n%s", program, arg, usage);
            return 2;
        }
    }
    return -1;
}

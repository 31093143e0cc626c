// A stand-in for the flow design program as it is started: appends its
// arguments, one per line and an empty line after them, to the file in
// VORTEST_RIVULET_ARGV, then becomes the server program named in
// VORTEST_RIVULET_SERVER (with VORTEST_RIVULET_NAME, VORTEST_RIVULET_RECORD
// and VORTEST_RIVULET_MODE as its arguments), or ends when none is named.
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (const char* path = std::getenv("VORTEST_RIVULET_ARGV")) {
        if (FILE* out = std::fopen(path, "a")) {
            for (int i = 0; i < argc; ++i)
                std::fprintf(out, "%s\n", argv[i]);
            std::fprintf(out, "\n");
            std::fclose(out);
        }
    }
    const char* server = std::getenv("VORTEST_RIVULET_SERVER");
    const char* name = std::getenv("VORTEST_RIVULET_NAME");
    const char* record = std::getenv("VORTEST_RIVULET_RECORD");
    if (!server || !*server || !name || !record)
        return 0;
    const char* mode = std::getenv("VORTEST_RIVULET_MODE");
    char* const args[] = {const_cast<char*>(server), const_cast<char*>(name), const_cast<char*>(record),
                          const_cast<char*>(mode ? mode : ""), nullptr};
    execv(server, args);
    return 1;
}

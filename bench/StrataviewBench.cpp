// Strataview's decoder on a generated stream file of about 1,000,000 shapes,
// beside klayout reading the same file: time and peak memory of each.
//   bench_strataview [shapes]
#include "foundation/KtProgramInfo.h"
#include "tools/strataview/GDSDump.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Writes a GDSII stream file record by record, then has two readers load it and prints the time
// and peak memory of each. The Put functions append big-endian numbers to a string, Rec wraps such
// data in a record header, and WriteLibrary strings the records together. The decoder runs inside
// this process and klayout in a child, so each peak comes from a different process. File and
// klayout script share a temporary directory that is removed after both readers are done.
void Put16(std::string& s, int v)
{
    s.push_back(static_cast<char>((v >> 8) & 0xFF));
    s.push_back(static_cast<char>(v & 0xFF));
}

void Put32(std::string& s, int32_t v)
{
    // Shifting the unsigned value keeps negative coordinates well defined; 200 is written as 00 00
    // 00 C8.
    const uint32_t u = static_cast<uint32_t>(v);
    for (int shift = 24; shift >= 0; shift -= 8)
        s.push_back(static_cast<char>(u >> shift));
}

void Rec(std::string& s, int type, int dataType, const std::string& data = {})
{
    // The length counts its own two bytes and the two type bytes: an empty record has length 4,
    // the ten coordinates of a rectangle give 44. It has to fit 16 bits.
    Put16(s, static_cast<int>(data.size()) + 4);
    s.push_back(static_cast<char>(type));
    s.push_back(static_cast<char>(dataType));
    s += data;
}

// One structure of `shapes` rectangles, 0.001 / 1e-9 units.
void WriteLibrary(const fs::path& file, long shapes)
{
    std::ofstream out(file, std::ios::binary);
    std::string s;
    std::string d;
    Put16(d, 600);
    Rec(s, 0x00, 0x02, d);
    d.clear();
    // Twelve words hold two dates of six numbers each. The same data serves the library and the
    // structure record, so d must stay untouched until both are written.
    for (int i = 0; i < 12; ++i)
        Put16(d, 1);
    Rec(s, 0x01, 0x02, d);
    // The explicit length keeps the trailing zero byte, which pads the name to the even length the
    // format asks for.
    Rec(s, 0x02, 0x06, std::string("BENCH\0", 6));
    Rec(s, 0x03, 0x05, std::string("\x3E\x41\x89\x37\x4B\xC6\xA7\xEF\x39\x44\xB8\x2F\xA0\x9B\x5A\x54", 16));
    Rec(s, 0x05, 0x02, d);
    Rec(s, 0x06, 0x06, std::string("TOP\0", 4));
    for (long i = 0; i < shapes; ++i) {
        // Rows of 1000 squares, 100 wide at a pitch of 200, so none touch. Shape 2345 lands at x
        // 69000, y 400 on layer 6.
        const int32_t x = static_cast<int32_t>(i % 1000) * 200;
        const int32_t y = static_cast<int32_t>(i / 1000) * 200;
        Rec(s, 0x08, 0x00);
        d.clear();
        Put16(d, static_cast<int>(i % 10) + 1);
        Rec(s, 0x0D, 0x02, d);
        d.clear();
        Put16(d, 0);
        Rec(s, 0x0E, 0x02, d);
        d.clear();
        // Five points, because a boundary repeats its first point to close.
        for (int32_t c : {x, y, x + 100, y, x + 100, y + 100, x, y + 100, x, y})
            Put32(d, c);
        Rec(s, 0x10, 0x03, d);
        Rec(s, 0x11, 0x00);
        // Each shape takes 64 bytes, about 61 MiB for a million. Writing out at 1 MiB keeps the
        // file out of this process's peak memory.
        if (s.size() > (1 << 20)) {
            out.write(s.data(), static_cast<std::streamsize>(s.size()));
            s.clear();
        }
    }
    Rec(s, 0x07, 0x00);
    Rec(s, 0x04, 0x00);
    out.write(s.data(), static_cast<std::streamsize>(s.size()));
}

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// klayout reading the file in batch mode, in a child process.
void RunKlayout(const fs::path& file, const fs::path& script)
{
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const std::string arg = "path=" + file.string();
        execlp("klayout", "klayout", "-b", "-rd", arg.c_str(), "-r", script.c_str(), static_cast<char*>(nullptr));
        // Reached only if execlp fails. _exit leaves the output buffers copied from the parent
        // unflushed, and 127 makes the parent print the "not run" line.
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::printf("klayout -b:       not run (missing or failed)\n");
        return;
    }
    std::printf("klayout -b:       %.2f s, peak %ld MiB (with its start)\n", Seconds(start), usage.ru_maxrss / 1024);
}

} // namespace

static const char* const kUsage =
    "Usage: bench_strataview [SHAPES]\n"
    "Strataview's decoder on a stream file of SHAPES (1000000) shapes, beside\n"
    "klayout.\n";

int main(int argc, char** argv)
{
    if (const int status = KtDeveloperOptions(argc, argv, "bench_strataview", kUsage); status >= 0)
        return status;
    const long shapes = argc > 1 ? std::atol(argv[1]) : 1000000;
    const fs::path dir = fs::temp_directory_path() / ("bench_strataview_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path file = dir / "bench.gds";
    const fs::path script = dir / "read.py";
    WriteLibrary(file, shapes);
    // The temporary stream closes at the end of this statement, so the script is complete before
    // klayout reads it. Its variable path comes from the -rd option.
    std::ofstream(script) << "import pya\nly = pya.Layout()\nly.read(path)\n";
    std::printf("%ld shapes, %.1f MiB of stream file\n", shapes, fs::file_size(file) / 1048576.0);

    const auto start = std::chrono::steady_clock::now();
    ReadGDSToText(file.u16string().c_str());
    const double took = Seconds(start);
    rusage self{};
    // The peak covers the whole process up to here, including the writing of the file.
    getrusage(RUSAGE_SELF, &self);
    std::printf("ReadGDSToText:    %.2f s, %lld lines, %.1f MiB of text, peak %ld MiB\n", took,
                static_cast<long long>(DumpText().lineCount), DumpText().used / 1048576.0, self.ru_maxrss / 1024);
    // The line count and text size are read from DumpText, so the text is freed only after they
    // are printed.
    FreeText();

    RunKlayout(file, script);
    fs::remove_all(dir);
    return 0;
}

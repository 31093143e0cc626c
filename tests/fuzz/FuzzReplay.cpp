// Runs a fuzz target's entry point over files, so that the normal build
// guards its seeds and every input that once failed without a fuzzer.
//   replay_<target> [--max-seconds S] [--max-mb M] PATH...
// A folder stands for the files below it (in name order), large ones too:
// a bomb that once took the disk or the memory is replayed within the
// bounds. A missing path is no error: a target may have no failed inputs yet.
//
// Each input runs in a child process of its own, so that an input that
// comes back slow or large is caught by itself: past S seconds of processor
// time or M MiB of resident memory the child is ended and the replay fails,
// naming the input. Processor time, not the clock, so that a busy machine
// does not make a sound input fail; a child that waits without working is
// ended after ten times S on the clock. The bounds are several times what
// the slowest input needs in the sanitizer build, so that only a real
// regression crosses them.
#include "foundation/KtProgramInfo.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace fs = std::filesystem;

namespace {

// The peak resident size of a running process, in KiB (0 once it is gone).
long PeakResidentKiB(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return 0;
}

// The processor time a running process has used so far, in seconds.
double CpuSeconds(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The fields after the command name, which is in parentheses and may hold spaces.
    const size_t close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::vector<std::string> fields;
    size_t at = close + 1;
    while (at < text.size()) {
        while (at < text.size() && text[at] == ' ')
            ++at;
        const size_t end = text.find(' ', at);
        fields.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos)
            break;
        at = end;
    }
    // utime and stime are fields 14 and 15 of the line, 12 and 13 after the name.
    if (fields.size() < 13)
        return 0;
    const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
    return (std::strtod(fields[11].c_str(), nullptr) + std::strtod(fields[12].c_str(), nullptr)) / ticks;
}

double CpuSeconds(const rusage& usage)
{
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
}

struct TOutcome {
    bool ok = false;
    double seconds = 0; // processor time
    long peakKiB = 0;
    std::string why;
    double wall = 0;
};

TOutcome RunOne(const std::vector<char>& bytes, double maxSeconds, long maxKiB)
{
    std::fflush(stdout);
    std::fflush(stderr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0)
        return {false, 0, 0, "fork failed"};
    if (pid == 0) {
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        // exit, not _exit: the leak check of the sanitizer build runs at exit.
        std::exit(0);
    }
    TOutcome out;
    int status = 0;
    rusage usage{};
    for (;;) {
        const pid_t done = wait4(pid, &status, WNOHANG, &usage);
        out.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (done == pid)
            break;
        out.seconds = std::max(out.seconds, CpuSeconds(pid));
        out.peakKiB = std::max(out.peakKiB, PeakResidentKiB(pid));
        if (out.seconds > maxSeconds || out.wall > 10 * maxSeconds || out.peakKiB > maxKiB) {
            kill(pid, SIGKILL);
            wait4(pid, &status, 0, &usage);
            out.why = out.peakKiB > maxKiB        ? "used more memory than the bound"
                      : out.seconds > maxSeconds ? "took more processor time than the bound"
                                                 : "did not finish within ten times the bound";
            return out;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    out.peakKiB = std::max(out.peakKiB, usage.ru_maxrss);
    out.seconds = CpuSeconds(usage);
    if (WIFSIGNALED(status))
        out.why = "ended by signal " + std::to_string(WTERMSIG(status));
    else if (WEXITSTATUS(status) != 0)
        out.why = "exited with status " + std::to_string(WEXITSTATUS(status));
    else if (out.seconds > maxSeconds)
        out.why = "took more processor time than the bound";
    else if (out.peakKiB > maxKiB)
        out.why = "used more memory than the bound";
    else
        out.ok = true;
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string program = fs::path(argv[0]).filename().string();
    const std::string usage =
        "Usage: " + program + " [--max-seconds S] [--max-mb M] PATH...\n"
        "Runs the fuzz target's entry point over every file of each PATH (a folder\n"
        "stands for the files below it), each in a process of its own bounded by S\n"
        "seconds of processor time and M MiB of resident memory.\n";
    if (const int status =
            KtDeveloperOptions(argc, argv, program.c_str(), usage.c_str(), {"--max-seconds", "--max-mb"});
        status >= 0)
        return status;
    double maxSeconds = 1e9;
    long maxKiB = 1L << 40;
    std::vector<fs::path> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 < argc && arg == "--max-seconds") {
            maxSeconds = std::strtod(argv[++i], nullptr);
            continue;
        }
        if (i + 1 < argc && arg == "--max-mb") {
            maxKiB = std::strtol(argv[++i], nullptr, 10) * 1024;
            continue;
        }
        std::error_code ec;
        if (fs::is_directory(arg, ec)) {
            std::vector<fs::path> found;
            for (const auto& e : fs::recursive_directory_iterator(arg, ec))
                if (e.is_regular_file())
                    found.push_back(e.path());
            std::sort(found.begin(), found.end());
            files.insert(files.end(), found.begin(), found.end());
        } else if (fs::is_regular_file(arg, ec)) {
            files.push_back(arg);
        }
    }
    int failed = 0;
    double slowest = 0;
    long largest = 0;
    for (const fs::path& f : files) {
        std::ifstream in(f, std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const TOutcome r = RunOne(bytes, maxSeconds, maxKiB);
        std::printf("%s (%zu bytes): %.3f s processor, %ld KiB%s%s\n", f.c_str(), bytes.size(), r.seconds, r.peakKiB,
                    r.ok ? "" : ": FAILED, ", r.why.c_str());
        slowest = std::max(slowest, r.seconds);
        largest = std::max(largest, r.peakKiB);
        failed += r.ok ? 0 : 1;
    }
    std::printf("%zu inputs replayed, %d failed; slowest %.3f s processor, largest %ld KiB\n", files.size(), failed, slowest,
                largest);
    return files.empty() || failed ? 1 : 0;
}

/*
 * Gives the tests what they share: ways to make thread starts and allocations fail, folders and
 * files to work with, and a cache of what outside programs answered. RunKlayout describes its call
 * as a PeerRun and hands it to RunPeerCached, which looks for a kept result under the hash PeerKey
 * makes and otherwise runs the program, keeping the result only after a clean exit. DerivedCached
 * keeps strings computed from a file in the same folder. Test processes share that folder without
 * locks, because an entry is written under a name of its own and then renamed into place.
 */
#include "common/TestSupport.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <chrono>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace vortest {

extern const char* const kBuiltFromSourceDir;

// Takes the first field of statm, the process's address space in pages, times the page size: 2500
// pages of 4096 bytes give 10240000. Returns 0 when the file cannot be read, which NoThreadStarts
// takes as a failure.
uint64_t MappedBytes()
{
    char text[128] = {};
    const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    // One byte less than the buffer keeps a terminating zero for strtoull.
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0)
        return 0;
    return std::strtoull(text, nullptr, 10) * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
}

// Makes the default thread stack larger than the address space still allowed, then starts a thread
// to see it fail. True means that failure was seen; false means that a step of the setup failed or
// the thread started. Neither the stack size nor the limit is put back, so the calling process
// stays this way.
bool NoThreadStarts()
{
    constexpr size_t kStack = size_t{1} << 30;
    pthread_attr_t attr;
    if (pthread_getattr_default_np(&attr) != 0)
        return false;
    const bool set = pthread_attr_setstacksize(&attr, kStack) == 0 && pthread_setattr_default_np(&attr) == 0;
    pthread_attr_destroy(&attr);
    rlimit limit {};
    const uint64_t mapped = MappedBytes();
    if (!set || mapped == 0 || ::getrlimit(RLIMIT_AS, &limit) != 0)
        return false;
    // Half a stack of headroom: with 200 MiB mapped the limit is 712 MiB, so ordinary allocations
    // still succeed while a 1 GiB stack cannot be mapped. Only the soft limit changes.
    limit.rlim_cur = static_cast<rlim_t>(mapped + kStack / 2);
    if (::setrlimit(RLIMIT_AS, &limit) != 0)
        return false;
    try {
        std::thread([] {}).join();
    } catch (const std::system_error&) {
        return true;
    }
    return false;
}

// Runs `body` in a forked child and returns its exit code, or -1 when the fork fails or the child
// dies by a signal. Only the low eight bits come through: 256 arrives as 0. The child leaves by
// _exit, so it neither runs the parent's exit handlers nor writes out its buffered output a second
// time.
int ExitOfChild(const std::function<int()>& body)
{
    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0)
        ::_exit(body());
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// Reserved while memory is still to be had: noting a block in TakeAll must not allocate once the
// address space is used up.
AddressSpaceTaken::AddressSpaceTaken() { blocks_.reserve(4096); }

// Takes blocks of one size until refused, then halves the size, so the gaps left get ever smaller:
// 100 MiB of room goes as 64, 32 and 4. The reserved capacity ends the taking where no limit does.
// The pages are never touched, so they cost address space rather than memory. The sum includes
// blocks held from an earlier call.
uint64_t AddressSpaceTaken::TakeAll()
{
    for (size_t size = size_t {64} << 20; size >= 4096; size /= 2)
        while (blocks_.size() < blocks_.capacity()) {
            void* block = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (block == MAP_FAILED)
                break;
            blocks_.emplace_back(block, size);
        }
    uint64_t held = 0;
    for (const auto& [block, size] : blocks_)
        held += size;
    return held;
}

void AddressSpaceTaken::GiveBack()
{
    for (const auto& [block, size] : blocks_)
        ::munmap(block, size);
    // The capacity stays, so TakeAll can run again without allocating.
    blocks_.clear();
}

fs::path SourceDir()
{
    const char* s = std::getenv("VORANT_SOURCE_DIR");
    return fs::path(s ? s : kBuiltFromSourceDir);
}

fs::path BinDir()
{
    const char* s = std::getenv("VORANT_BIN_DIR");
    if (s)
        return fs::path(s);
    // Without the variable, the folder of the running test program itself.
    return fs::read_symlink("/proc/self/exe").parent_path();
}

fs::path TestDataDir()
{
    return SourceDir() / "tests" / "data" / "samples";
}

TempDir::TempDir()
{
    // mkdtemp writes the final name over the X's, so it needs a string it may change.
    std::string tmpl = (fs::temp_directory_path() / "vortest_XXXXXX").string();
    if (!mkdtemp(tmpl.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir()
{
    // The error code keeps remove_all from throwing out of a destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

std::string ReadFile(const fs::path& p)
{
    // Read straight into the string: the tests read files of hundreds of
    // megabytes.
    std::ifstream in(p, std::ios::binary);
    std::string bytes;
    std::error_code ec;
    const auto size = fs::file_size(p, ec);
    if (!ec)
        bytes.reserve(size);
    char buffer[1 << 16];
    // The last, short read sets the fail state but still delivers bytes, hence the look at gcount:
    // 70000 bytes come as 65536 and then 4464. A file that cannot be opened gives an empty string.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0)
        bytes.append(buffer, static_cast<size_t>(in.gcount()));
    return bytes;
}

void WriteFile(const fs::path& p, const std::string& bytes)
{
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

namespace {

// The folder of kept peer results: beside the build trees, ignored by git,
// unless VORANT_PEER_CACHE names another.
fs::path PeerCacheDir()
{
    const char* s = std::getenv("VORANT_PEER_CACHE");
    // An empty variable counts as unset.
    return s && *s && std::string(s) != "0" ? fs::path(s) : SourceDir() / "build-peers";
}

bool PeerCacheOn()
{
    const char* s = std::getenv("VORANT_PEER_CACHE");
    return !(s && std::string(s) == "0");
}

// The run's key: the peer's file (path, size and time, so that an updated
// peer runs again), the arguments with the paths of inputs and outputs
// replaced by their places in the lists, the environment and the inputs'
// bytes.
std::string PeerKey(const std::string& program, const PeerRun& run)
{
    QCryptographicHash h(QCryptographicHash::Sha256);
    auto add = [&h](const std::string& s) {
        // The length goes in first, so that "ab", "c" and "a", "bc" do not hash alike.
        const quint64 n = s.size();
        h.addData(QByteArrayView(reinterpret_cast<const char*>(&n), sizeof n));
        h.addData(QByteArrayView(s.data(), static_cast<qsizetype>(s.size())));
    };
    std::error_code ec;
    add(program);
    add(std::to_string(fs::file_size(program, ec)));
    add(std::to_string(fs::last_write_time(program, ec).time_since_epoch().count()));
    // Longer paths first, so that a path that starts another is not cut.
    std::vector<std::pair<std::string, std::string>> places;
    for (size_t i = 0; i < run.inputs.size(); ++i)
        places.emplace_back(run.inputs[i].string(), "\x01in" + std::to_string(i) + "\x01");
    for (size_t i = 0; i < run.outputs.size(); ++i)
        places.emplace_back(run.outputs[i].string(), "\x01out" + std::to_string(i) + "\x01");
    std::sort(places.begin(), places.end(),
              [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    for (std::string a : run.arguments) {
        // The search goes on behind the inserted place. An empty path would match everywhere and
        // never let the loop end, so it is passed over.
        for (const auto& [path, place] : places)
            for (size_t at = a.find(path); !path.empty() && at != std::string::npos; at = a.find(path, at + place.size()))
                a.replace(at, path.size(), place);
        add(a);
    }
    for (const auto& [name, value] : run.environment) {
        add(name);
        add(value);
    }
    for (const fs::path& in : run.inputs)
        add(ReadFile(in));
    return h.result().toHex().toStdString();
}

} // namespace

PeerResult RunPeerCached(const PeerRun& run)
{
    PeerResult result;
    // A bare name is looked up in PATH, since the key needs the peer's file. When none is found,
    // the cache is left out and the start below fails with the name as given.
    const std::string program = run.program.find('/') == std::string::npos
        ? QStandardPaths::findExecutable(QString::fromStdString(run.program)).toStdString()
        : run.program;
    std::error_code ec;
    const bool cache = PeerCacheOn() && !program.empty()
        && std::all_of(run.inputs.begin(), run.inputs.end(),
                       [&ec](const fs::path& in) { return fs::is_regular_file(in, ec); });
    const std::string key = cache ? PeerKey(program, run) : std::string();
    const fs::path kept = PeerCacheDir() / key;
    // "done" is the last file written to an entry, so its presence marks a complete one.
    if (cache && fs::exists(kept / "done", ec)) {
        bool whole = true;
        for (size_t i = 0; i < run.outputs.size() && whole; ++i) {
            const fs::path from = kept / ("out" + std::to_string(i));
            // An output the peer did not write has no kept file and is passed over; a copy that
            // fails drops the hit, and the peer runs.
            if (fs::exists(from, ec))
                whole = fs::copy_file(from, run.outputs[i], fs::copy_options::overwrite_existing, ec);
        }
        if (whole) {
            result.finished = true;
            result.exitCode = 0;
            result.out = ReadFile(kept / "stdout");
            result.err = ReadFile(kept / "stderr");
            return result;
        }
    }

    QProcess p;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : run.environment)
        environment.insert(QString::fromStdString(name), QString::fromStdString(value));
    p.setProcessEnvironment(environment);
    QStringList arguments;
    for (const std::string& a : run.arguments)
        arguments << QString::fromStdString(a);
    p.start(program.empty() ? QString::fromStdString(run.program) : QString::fromStdString(program), arguments);
    result.finished = p.waitForFinished(run.timeoutMs) && p.exitStatus() == QProcess::NormalExit;
    // After a time-out the peer still runs: it is killed and waited for before its output is read.
    // A peer that never started is not running and skips this.
    if (!result.finished && p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished(kPeerWaitMs);
    }
    result.exitCode = result.finished ? p.exitCode() : -1;
    result.out = p.readAllStandardOutput().toStdString();
    result.err = p.readAllStandardError().toStdString();
    if (!cache || !result.finished || result.exitCode != 0)
        return result;

    // Kept whole or not at all: written aside, then renamed into place. Two
    // tests that run the same peer at once both write; the first rename wins.
    static std::atomic<unsigned> serial{0};
    // The process id tells processes apart, the serial threads and repeated runs within one. Lying
    // in the cache folder itself, the new entry can be renamed without crossing file systems.
    const fs::path aside = PeerCacheDir()
        / (".new-" + key + "-" + std::to_string(getpid()) + "-" + std::to_string(serial++));
    fs::create_directories(aside, ec);
    bool whole = !ec;
    for (size_t i = 0; i < run.outputs.size() && whole; ++i)
        if (fs::exists(run.outputs[i], ec))
            whole = fs::copy_file(run.outputs[i], aside / ("out" + std::to_string(i)), ec);
    if (whole) {
        WriteFile(aside / "stdout", result.out);
        WriteFile(aside / "stderr", result.err);
        WriteFile(aside / "done", "");
        // Renaming onto a folder that has files in it fails, so an entry already there stays; the
        // line below then clears away the copy that lost.
        fs::rename(aside, kept, ec);
    }
    fs::remove_all(aside, ec);
    return result;
}

// Returns derive(bytes), kept under a hash of `what` and the file's bytes. The code of `derive` is
// not part of the key, so `what` has to change whenever the derivation does, or the old value
// comes back.
std::string DerivedCached(const fs::path& file, const std::string& what,
                          const std::function<std::string(const std::string& bytes)>& derive)
{
    const std::string bytes = ReadFile(file);
    if (!PeerCacheOn())
        return derive(bytes);
    QCryptographicHash h(QCryptographicHash::Sha256);
    const quint64 n = what.size();
    h.addData(QByteArrayView(reinterpret_cast<const char*>(&n), sizeof n));
    h.addData(QByteArrayView(what.data(), static_cast<qsizetype>(what.size())));
    h.addData(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    const fs::path kept = PeerCacheDir() / ("derived-" + h.result().toHex().toStdString());
    std::error_code ec;
    if (fs::is_regular_file(kept, ec))
        return ReadFile(kept);
    const std::string value = derive(bytes);
    // Written aside, then renamed into place: kept whole or not at all.
    static std::atomic<unsigned> serial{0};
    const fs::path aside = PeerCacheDir() / (".new-" + kept.filename().string() + "-" + std::to_string(getpid()) +
                                             "-" + std::to_string(serial++));
    fs::create_directories(PeerCacheDir(), ec);
    WriteFile(aside, value);
    // A write cut short, as on a full disk, shows in the size and is not kept. The caller gets its
    // value either way.
    if (fs::file_size(aside, ec) == value.size() && !ec)
        fs::rename(aside, kept, ec);
    fs::remove(aside, ec);
    return value;
}

std::string RunKlayout(const std::string& klayout, const fs::path& script, const std::vector<fs::path>& files,
                       int timeoutMs, std::string* errors, const std::vector<fs::path>& outputs,
                       const std::vector<std::string>& words)
{
    std::string paths;
    for (const fs::path& f : files)
        paths += (paths.empty() ? "" : "\n") + f.string();
    PeerRun run;
    run.program = klayout;
    // All files travel in one script variable, separated by line feeds, so the script has to split
    // `paths` itself.
    run.arguments = {"-b", "-rd", "paths=" + paths, "-r", script.string()};
    run.inputs.push_back(script);
    for (const fs::path& f : files) {
        // Each entry is sorted by its role. One listed in `words` is no file: as an input it would
        // fail the regular-file check and switch the cache off. It still counts in the key, being
        // part of the arguments.
        if (std::find(outputs.begin(), outputs.end(), f) != outputs.end())
            run.outputs.push_back(f);
        else if (std::find(words.begin(), words.end(), f.string()) == words.end())
            run.inputs.push_back(f);
    }
    run.timeoutMs = timeoutMs;
    const PeerResult result = RunPeerCached(run);
    if (errors)
        *errors = result.err;
    return result.out;
}

} // namespace vortest

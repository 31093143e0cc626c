// Small helpers shared by the tests.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vortest {

// A record the test stores on purpose: a refusal fails the test where it
// happens rather than later, on a record that is missing.
template <class T> T* Stored(T* record)
{
    EXPECT_NE(record, nullptr) << "the symbol refused a record the test stores";
    return record;
}

// How long a test waits for a peer or helper program (klayout, gerbv,
// ghostscript, a second process of ours) before it counts as hung. Quiet
// runs take seconds; a loaded two-core machine may take many times that,
// and only a program that never ends should fail a test.
inline constexpr int kPeerWaitMs = 600000;

// How long a test waits for something of its own process (the drawing
// threads to finish a frame, a file another thread writes). The wait ends as
// soon as it happens; the bound only catches what never does.
inline constexpr int kEventWaitMs = 120000;

// Waits, off any event loop, until `done` holds; false when it still does
// not after `ms`. The bound only catches what never happens.
inline bool WaitUntil(const std::function<bool()>& done, int ms = kEventWaitMs)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// True in a build under the address or thread sanitizer, whose shadow
// reserves more address space than any bound a test sets and faults in
// pages of its own.
// VORTEST_SHADOW_SANITIZER says the same to the preprocessor.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VORTEST_SHADOW_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VORTEST_SHADOW_SANITIZER 1
#endif
#endif
#ifndef VORTEST_SHADOW_SANITIZER
#define VORTEST_SHADOW_SANITIZER 0
#endif
inline constexpr bool kShadowSanitizer = VORTEST_SHADOW_SANITIZER != 0;

// The address space the process maps, in bytes, as the kernel counts it
// against RLIMIT_AS; read without taking memory, so that it holds inside a
// child about to set a bound. 0 when it cannot be read.
uint64_t MappedBytes();

// From here on no thread of the process can start: each new thread asks
// for a stack larger than the address space left. For a death test's
// child; false when the bound could not be set or a thread still started.
bool NoThreadStarts();

// Runs `body` in a forked child, which ends with what `body` answers (or
// with its own _exit, as a bound set inside it dies with it). The child's
// exit status; -1 where it could not start or ended by a signal.
int ExitOfChild(const std::function<int()>& body);

// Takes every byte of address space a bound leaves, in blocks of its own
// from 64 MB down to a page (none of them touched), and gives them back
// when asked or when it goes. Its list of blocks is made when it is, so
// that taking them asks for nothing else.
class AddressSpaceTaken {
public:
    AddressSpaceTaken();
    ~AddressSpaceTaken() { GiveBack(); }
    AddressSpaceTaken(const AddressSpaceTaken&) = delete;
    AddressSpaceTaken& operator=(const AddressSpaceTaken&) = delete;
    // Takes what is left now, beside what it holds; the bytes it holds.
    uint64_t TakeAll();
    void GiveBack();

private:
    std::vector<std::pair<void*, size_t>> blocks_;
};

// The source tree root and the folder of the built programs.
std::filesystem::path SourceDir();
std::filesystem::path BinDir();
// Sample files written by other tools, kept in tests/data/samples.
std::filesystem::path TestDataDir();

// A fresh empty folder that is removed when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& Path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

std::string ReadFile(const std::filesystem::path& p);

void WriteFile(const std::filesystem::path& p, const std::string& bytes);

// A peer program's run whose result depends only on its arguments and the
// bytes of its input files: what it printed and the files it wrote.
struct PeerRun {
    std::string program;                        // name or path, found on PATH
    std::vector<std::string> arguments;
    std::vector<std::pair<std::string, std::string>> environment;   // set on top of ours
    std::vector<std::filesystem::path> inputs;  // files it reads
    std::vector<std::filesystem::path> outputs; // files it writes
    int timeoutMs = kPeerWaitMs;
};
struct PeerResult {
    bool finished = false;   // ended by itself, not killed at the time-out
    int exitCode = -1;
    std::string out, err;
};
// Runs the peer, or takes what the same peer printed and wrote when it last
// ran on the same arguments and input bytes (paths of inputs and outputs
// aside) from the cache folder beside the build trees. The sanitizer tree's
// tests run after the normal tree's and feed the peers the same files, so
// the second tree reads most peer results from there. Only runs that ended
// with exit status 0 are kept, and only runs whose inputs are all files: a
// folder or a path that does not exist yet may stand for what the peer
// writes. VORANT_PEER_CACHE=0 turns the cache off; a path there moves it.
PeerResult RunPeerCached(const PeerRun& run);

// What `derive` makes of a file a peer wrote (a picture's pixel count, say),
// kept in the same cache folder under the hash of the file's bytes and of
// `what` (which names the derivation): the sanitizer tree's tests read the
// same files again, and decoding them there took longer than the checks.
std::string DerivedCached(const std::filesystem::path& file, const std::string& what,
                          const std::function<std::string(const std::string& bytes)>& derive);

// Runs klayout in batch mode on a Python script that finds the files in its
// variable `paths` (one per line); returns what the script printed, and
// what klayout wrote to its error output in `errors` when asked. The script
// and the files are the run's inputs (see RunPeerCached). An entry of
// `files` that is also in `outputs` is a file the script writes, kept with
// the answer and given back from the cache; one that is in `words` is
// plain text (a cell name, a layer map). A script that writes a file it
// does not list in `outputs` must name it among `files` before it exists,
// or write into a folder named there, so that its runs are never taken
// from the cache.
std::string RunKlayout(const std::string& klayout, const std::filesystem::path& script,
                       const std::vector<std::filesystem::path>& files, int timeoutMs = kPeerWaitMs,
                       std::string* errors = nullptr, const std::vector<std::filesystem::path>& outputs = {},
                       const std::vector<std::string>& words = {});

} // namespace vortest

// The thread checker's run is only worth its "no reports" if it can see a
// race of ours wherever it happens. picture_race writes a picture on a
// thread while Qt's painter works on it on the main thread (draws it, draws
// into it scaled, fills it with an image brush, converts it); posted_race
// writes what a call posted to the main thread reads, or what a boolean
// job's call reads there. Run with the project's suppressions, each
// unordered run must be reported with both sides named, and each ordered
// one must not. flag_race changes the selection while a thread reads the
// records, which is allowed and must not be reported. connection_race
// serves connections on threads in turn, as the interpreter programs do.
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace {

struct TRun {
    int exitCode = -1;
    std::string errors;
};

// Started with posix_spawn: the checker does not follow a fork of a
// threaded program, which QProcess makes.
TRun RunChecked(const std::string& name, std::vector<std::string> args)
{
    const vortest::TempDir dir;
    const std::string errors = (dir / "errors.txt").string();
    const std::string program = (vortest::BinDir() / name).string();
    // Exactly the suppressions of the checked run, and the default exit code
    // of a run with reports.
    std::vector<std::string> env{
        "TSAN_OPTIONS=suppressions=" + (vortest::SourceDir() / "tests" / "tsan.supp").string() +
            ":exitcode=66:halt_on_error=0",
        "QT_QPA_PLATFORM=offscreen"};
    for (char** e = environ; *e; ++e) {
        const std::string_view v(*e);
        if (!v.starts_with("TSAN_OPTIONS=") && !v.starts_with("QT_QPA_PLATFORM="))
            env.emplace_back(v);
    }
    args.insert(args.begin(), program);
    std::vector<char*> argv, envp;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    TRun run;
    if (rc != 0)
        return run;
    // A checked start of a Qt program takes seconds on a loaded machine.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    int status = 0;
    pid_t ended = 0;
    while ((ended = ::waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (ended != pid) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return run;
    }
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.errors = vortest::ReadFile(errors);
    return run;
}

// A run the checker must pass: it ends normally and reports nothing.
void ExpectNoReport(const TRun& run)
{
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.errors.find("WARNING: ThreadSanitizer"), std::string::npos) << run.errors;
}

struct TRaceCase {
    const char* mode;
    const char* use;
    int width, height;
};

void PrintTo(const TRaceCase& c, std::ostream* os)
{
    *os << c.mode << " " << c.use << " " << c.width << "x" << c.height;
}

TRun RunPictureRace(const TRaceCase& c)
{
    return RunChecked("picture_race", {c.mode, c.use, std::to_string(c.width), std::to_string(c.height)});
}

// A thumbnail-sized picture and one of a window's size: the painter may take
// a different road for each. Scaled draws, image brushes and conversions of
// big pictures are what Qt spreads over its thread pool. A conversion reads
// and writes pixels only with Qt's own loads and stores, which no checker
// sees in a Qt built without it: it is seen through ConvertedPicture's marks.
const TRaceCase kRaces[] = {
    {"unlocked", "draw", 64, 48},       {"unlocked", "draw", 1280, 960},  {"copied", "draw", 64, 48},
    {"copied", "draw", 1280, 960},      {"unlocked", "scaled", 2000, 2000}, {"copied", "scaled", 2000, 2000},
    {"unlocked", "brush", 2000, 2000},  {"unlocked", "convert", 2000, 2000},
};

class PictureRace : public testing::TestWithParam<TRaceCase> {};

TEST_P(PictureRace, AnUnorderedWriteOfAPictureThePainterWorksOnIsReported)
{
    const TRaceCase c = GetParam();
    const TRun run = RunPictureRace(c);
    EXPECT_EQ(run.exitCode, 66) << run.errors;
    EXPECT_NE(run.errors.find("WARNING: ThreadSanitizer: data race"), std::string::npos) << run.errors;
    // Both sides: on the main thread Qt's painter copying, or the mark of
    // the conversion; and our thread writing the picture.
    if (c.use == std::string_view("convert")) {
        EXPECT_NE(run.errors.find("by main thread"), std::string::npos) << run.errors;
        EXPECT_NE(run.errors.find("ConvertedPicture"), std::string::npos) << run.errors;
    } else {
        EXPECT_NE(run.errors.find("by main thread:\n    #0 mem"), std::string::npos) << run.errors;
        EXPECT_NE(run.errors.find("libQt6Gui.so"), std::string::npos) << run.errors;
    }
    EXPECT_NE(run.errors.find(c.mode == std::string_view("copied") ? "CopyPicture" : "WritePicture"), std::string::npos)
        << run.errors;
}

INSTANTIATE_TEST_SUITE_P(Modes, PictureRace, testing::ValuesIn(kRaces), [](const auto& info) {
    return std::string(info.param.mode) + "_" + info.param.use + "_" + std::to_string(info.param.width);
});

TEST(PictureRace, TheSameWorkUnderTheLockIsNotReported)
{
    const TRaceCase cases[] = {
        {"locked", "draw", 64, 48},        {"locked", "draw", 1280, 960},     {"locked", "scaled", 2000, 2000},
        {"locked", "brush", 2000, 2000},   {"locked", "convert", 2000, 2000},
    };
    for (const TRaceCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c));
        ExpectNoReport(RunPictureRace(c));
    }
}

// Calls run on the main thread for a thread of ours: a posted call, and a
// boolean job's call served from the jobs' queue. The job's writes before
// its call are the call's to read, and the call's writes are the job's to
// read after it: the queue's lock orders both ways (the post and the count
// of the call's shared record order them besides).
struct TPostedCase {
    const char* mode;
    // The main thread's frame the report must name besides the call;
    // null where nothing may be reported.
    const char* served;
};

TEST(PostedRace, AnUnorderedWriteOfWhatTheCallReadsIsReportedAndAnOrderedOneIsNot)
{
    const TPostedCase cases[] = {
        {"unordered", "SignalMainThread"}, {"ordered", nullptr},
        {"job-unordered", "ServeCalls"},   {"job-ordered", nullptr},
    };
    for (const TPostedCase& c : cases) {
        SCOPED_TRACE(c.mode);
        const TRun run = RunChecked("posted_race", {c.mode});
        if (!c.served) {
            ExpectNoReport(run);
            continue;
        }
        EXPECT_EQ(run.exitCode, 66) << run.errors;
        EXPECT_NE(run.errors.find("WARNING: ThreadSanitizer: data race"), std::string::npos) << run.errors;
        // Both sides: the call on the main thread, our thread writing.
        EXPECT_NE(run.errors.find("by main thread"), std::string::npos) << run.errors;
        EXPECT_NE(run.errors.find(c.served), std::string::npos) << run.errors;
        EXPECT_NE(run.errors.find("WriteResult"), std::string::npos) << run.errors;
    }
}

// Each connection thread writes what the one before it wrote. Only the
// hosts' hand-over, the ending thread posting the next start itself,
// orders them where the checker sees it; Qt posting the queued calls of a
// thread's finished signal does not.
TEST(ConnectionRace, ThreadsInTurnAreOrderedOnlyWhenTheEndingThreadPostsTheNextStart)
{
    ExpectNoReport(RunChecked("connection_race", {"posted"}));

    const TRun run = RunChecked("connection_race", {"queued"});
    EXPECT_EQ(run.exitCode, 66) << run.errors;
    // A report on the connection's variable naming two connection threads,
    // one on each side.
    const size_t location = run.errors.find("Location is global '(anonymous namespace)::g_connection'");
    ASSERT_NE(location, std::string::npos) << run.errors;
    const size_t begin = run.errors.rfind("WARNING: ThreadSanitizer: data race", location);
    ASSERT_NE(begin, std::string::npos) << run.errors;
    const std::string report = run.errors.substr(begin, location - begin);
    const size_t previous = report.find("Previous write");
    ASSERT_NE(previous, std::string::npos) << report;
    EXPECT_NE(report.find("by thread"), std::string::npos) << report;
    EXPECT_NE(report.find("by thread", previous), std::string::npos) << report;
    EXPECT_LT(report.find("ServeConnection"), previous) << report;
    EXPECT_NE(report.find("ServeConnection", previous), std::string::npos) << report;
}

// Selecting and deselecting does not stop a frame: the drawing threads read
// the flag byte of the records the main thread selects.
TEST(FlagRace, ChangingTheSelectionWhileAThreadReadsTheRecordsIsNotReported)
{
    ExpectNoReport(RunChecked("flag_race", {}));
}

} // namespace

// Script runs end to end with the real Lua interpreter program, started
// by the editor from the folder the test gives the engine.

#include "ScriptRunSupport.h"

#include "components/DlgCancel.h"
#include "core/document/Q5UndoList.h"
#include "core/scripting/ScriptRun.h"
#include "core/scripting/protocol/ScriptPipeSocket.h"
#include "foundation/MemoryReserve.h"
#include "tests/common/LayoutRecords.h"

#include <QLabel>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

class ScriptRunLua : public runtest::ScriptRunFixture {
protected:
    void SetUp() override
    {
        ScriptRunFixture::SetUp();
        engine->ProbeInterpreters(vortest::BinDir().string());
        ASSERT_TRUE(engine->LuaAvailable);
        engine->ScriptTimeOut = 0;
    }
    TDpScript* Run(const char* script, TQ5Symbol* in = nullptr)
    {
        return (in ? in : symbol)->AddLuaScript(script, nullptr, 0, 1000, nullptr, 0, 0);
    }
};

} // namespace

TEST_F(ScriptRunLua, TheInterpreterStartsOnceAndServesRunAfterRun)
{
    TDpScript* r = Run("rectangle(0, 0, 1, 2)\nrectangle(1, 1, 2, 2)");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->NumMembers(), 2);
    EXPECT_EQ(engine->ScriptErrorLine, -1);
    const pid_t first = engine->InterpreterProcess[TQ5Engine::ipLua];
    EXPECT_GT(first, 0);
    double box[4];
    Members(r)[0]->GetMinMax(box);
    EXPECT_EQ(box[3], 2000.0);

    r = Run("print(\"hi\")");
    EXPECT_EQ(engine->InterpreterProcess[TQ5Engine::ipLua], first);
    EXPECT_EQ(pane, std::vector<std::string>{"hi"});
}

TEST_F(ScriptRunLua, ErrorLinesAreCountedInTheUsersScript)
{
    Run("a = 1\nb = 2\nc = 3\nd = 4\nerror(\"five\")");
    EXPECT_EQ(engine->ScriptErrorLine, 5);

    TQ5Symbol* p = layout->AddSymbol(2, "P");
    vortest::Stored(p->AddParameter(u"w", 1234567, 0, 0).Record());
    vortest::Stored(p->AddParameter(u"h", 2, 0, 0).Record());
    pane.clear();
    Run("print(w)", p);
    EXPECT_EQ(pane, std::vector<std::string>{"1234567"});
    Run("x = 1\nerror(\"two\")", p);
    EXPECT_EQ(engine->ScriptErrorLine, 2);
}

TEST_F(ScriptRunLua, CancellingAnEndlessScriptEndsTheInterpreterAndTheNextRunStartsANewOne)
{
    // The socket's name is free again only once the last run's end is seen.
    Run("x = 1");
    const pid_t before = engine->InterpreterProcess[TQ5Engine::ipLua];
    ASSERT_GT(before, 0);
    const runtest::CancelOnceUnderWay cancel;
    std::string label;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&label] {
        if (CancelDialog)
            label = CancelDialog->Time->text().toStdString();
    });
    watch.start(5);
    const auto start = std::chrono::steady_clock::now();
    Run("rectangle(0, 0, 1, 1)\nwhile true do end");
    watch.stop();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(label, "process cancelled.");
    EXPECT_LT(seconds, 30.0);   // a second of grace, then the end; ten times a quiet run
    EXPECT_EQ(::kill(before, 0), -1);   // ended and reaped
    EXPECT_EQ(engine->InterpreterProcess[TQ5Engine::ipLua], 0);

    TDpScript* r = Run("rectangle(0, 0, 1, 1)");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->NumMembers(), 1);
    EXPECT_GT(engine->InterpreterProcess[TQ5Engine::ipLua], 0);
    EXPECT_NE(engine->InterpreterProcess[TQ5Engine::ipLua], before);
}

TEST_F(ScriptRunLua, AMatchPastItsTimeOutIsReportedAndTheNextRunWorks)
{
    engine->ScriptTimeOut = 2000;
    TDpScript* r = Run("local s = string.rep('a', 5000)\nstring.find(s, '.-.-.-.-b')");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Time out!"});
    EXPECT_EQ(engine->ScriptErrorLine, 0);

    // The host ends itself after such a run; the next run starts a new one
    // at once instead of retrying the old one for 20 s.
    engine->ScriptTimeOut = 0;
    const auto start = std::chrono::steady_clock::now();
    r = Run("rectangle(0, 0, 1, 1)");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->NumMembers(), 1);
    EXPECT_LT(seconds, 15.0);   // a quiet run takes a tenth of a second; the retries never end before 20 s
}

TEST_F(ScriptRunLua, AKeptInterpreterThatNoLongerAnswersIsReplacedAndTheRunSucceeds)
{
    Run("x = 1");
    const pid_t stuck = engine->InterpreterProcess[TQ5Engine::ipLua];
    ASSERT_GT(stuck, 0);
    // Another client takes the interpreter's connection and never sends its
    // requests: the interpreter lives on but listens no more.
    const int held = ScriptPipeProtocol::ConnectScriptSocket(ScriptPipeProtocol::kPipeLua, 5000);
    ASSERT_GE(held, 0);
    const std::string name = ScriptPipeProtocol::ScriptSocketPath(ScriptPipeProtocol::kPipeLua);
    ASSERT_TRUE(vortest::WaitUntil([&name] { return !std::filesystem::exists(name); }));

    // Some seconds of retries (20 in the editor), then the stuck one is
    // ended and a new one serves.
    const int tries = ScriptRun::StuckInterpreterTries;
    ScriptRun::StuckInterpreterTries = 3;
    TDpScript* r = Run("rectangle(0, 0, 1, 1)");
    ScriptRun::StuckInterpreterTries = tries;
    ::close(held);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->NumMembers(), 1);
    EXPECT_TRUE(boxes.texts.empty());
    EXPECT_EQ(::kill(stuck, 0), -1);   // ended and reaped
    EXPECT_GT(engine->InterpreterProcess[TQ5Engine::ipLua], 0);
    EXPECT_NE(engine->InterpreterProcess[TQ5Engine::ipLua], stuck);
}

namespace {

// The symbol's records, word for word.
std::vector<uint64_t> Words(const TQ5Symbol* s)
{
    return std::vector<uint64_t>(s->Records().Data(), s->Records().Data() + s->Records().Used());
}

// The process's address space in bytes.
uint64_t AddressSpace()
{
    std::ifstream statm("/proc/self/statm");
    uint64_t pages = 0;
    statm >> pages;
    return pages * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
}

// What the child found, as its exit status.
enum TShortRun {
    kTakenBack = 0,
    kKept = 1,      // records of the run left
    kNoWords = 2,   // memory's words not said once in a box and once among the messages
    kStepLeft = 3,  // a step left to undo
    kRedoLost = 4,  // the redo list gone with its history kept
    kRanWhole = 5,  // the bound did not stop the run
    kNoSetUp = 6,
    kHistory = 7,   // the history lost where it had room, or kept where it had none
};

} // namespace

// An ordinary run is one step: its record and every object it made stay,
// and one Undo takes them all (Redo brings them back).
TEST_F(ScriptRunLua, ARunIsOneStepThatOneUndoTakesBack)
{
    ASSERT_NE(vortest::AddRect(symbol, -5000, -5000, -1000, -1000, 1), nullptr);
    const std::vector<uint64_t> before = Words(symbol);
    symbol->UndoList->NewOperation();
    TDpScript* r = Run("for i = 1, 300 do rectangle(i, 0, i + 0.5, 3) end");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->NumMembers(), 300);
    EXPECT_EQ(engine->ScriptErrorLine, -1);
    EXPECT_TRUE(boxes.texts.empty());
    const std::vector<uint64_t> made = Words(symbol);
    ASSERT_TRUE(symbol->Undo());
    EXPECT_EQ(Words(symbol), before);
    ASSERT_TRUE(symbol->Redo());
    EXPECT_EQ(Words(symbol).size(), made.size());
}

// A run that makes objects until the room is gone (a million rectangles in
// a process bounded to a little more than it holds) changes nothing: its
// record and what it made go, and memory's words are said in a box and
// among the layout's messages. With room for its undo records the run is
// replayed back: no step is left to undo and the redo list stays; without
// it the history goes first, which is said, and the run's records go all
// the same.
TEST_F(ScriptRunLua, ARunShortOfMemoryTakesBackWhatItMadeAndSaysSo)
{
    if (vortest::kShadowSanitizer)
        GTEST_SKIP() << "a sanitizer's shadow memory takes the address space";
    ASSERT_NE(vortest::AddRect(symbol, -5000, -5000, -1000, -1000, 1), nullptr);
    // A step to redo, which the run must leave.
    symbol->UndoList->NewOperation();
    ASSERT_NE(vortest::AddRect(symbol, -9000, -9000, -6000, -6000, 1), nullptr);
    ASSERT_TRUE(symbol->Undo());
    engine->MaxScriptObjects = 2147483647;
    for (const bool historyRoom : {true, false}) {
        SCOPED_TRACE(historyRoom ? "room for the history" : "none");
        std::fflush(nullptr);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::alarm(300);
            int code = kNoSetUp;
            try {
                HoldMemoryReserve();
                // The interpreter is started before the bound, which it
                // would share.
                Run("x = 1");
                boxes.texts.clear();
                pane.clear();
                if (historyRoom)
                    symbol->UndoList->PreAlloc(4u << 20);
                const std::vector<uint64_t> before = Words(symbol);
                const int32_t steps = symbol->UndoList->Count;
                const uint64_t room = AddressSpace() + (8u << 20);
                const rlimit bound{room, room};
                if (::setrlimit(RLIMIT_AS, &bound) == 0) {
                    symbol->UndoList->NewOperation();
                    TDpScript* r = Run("for i = 1, 1000000 do rectangle(i, 0, i + 0.5, 3) end");
                    const std::vector<std::string> said = Boxes();
                    const auto once = [](const std::vector<std::string>& texts) {
                        return std::count(texts.begin(), texts.end(), std::string(kScriptShortOfMemory)) == 1;
                    };
                    const bool lost = std::any_of(said.begin(), said.end(), [](const std::string& text) {
                        return text.find("undo history") != std::string::npos;
                    });
                    const bool redo = symbol->RedoList().GetCanUndo();
                    code = r                                                  ? kRanWhole
                           : Words(symbol) != before                          ? kKept
                           : !once(said) || !once(pane)                       ? kNoWords
                           : lost != !historyRoom                             ? kHistory
                           : lost && (symbol->UndoList->GetCanUndo() || redo) ? kStepLeft
                           : !lost && symbol->UndoList->Count != steps        ? kStepLeft
                           : !lost && !redo                                   ? kRedoLost
                                                                              : kTakenBack;
                }
            } catch (...) {
            }
            ::_exit(code);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), kTakenBack);
    }
}

// Script runs end to end with the real Lua interpreter program, started
// by the editor from the folder the test gives the engine.

#include "ScriptRunSupport.h"

#include "components/DlgCancel.h"
#include "core/scripting/ScriptRun.h"
#include "core/scripting/protocol/ScriptPipeSocket.h"

#include <QLabel>
#include <QTimer>

#include <chrono>
#include <csignal>
#include <filesystem>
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

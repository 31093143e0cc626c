// VorPython as the editor meets it: every script starts a fresh program
// with "Window=<this process>", a fake editor sends the script with the
// editor's "import vorant" line in front and reads back the messages.
#include "common/TestSupport.h"
#include "common_script/FakeEditor.h"

#include <chrono>
#include <cmath>
#include <csignal>
#include <future>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace ScriptPipeProtocol;
using vortest::ScriptMessage;
using vortest::ScriptRunOptions;
using vortest::TFakeEditor;
using Clock = std::chrono::steady_clock;

namespace {

std::string VorPythonPath()
{
    return (vortest::BinDir() / "VorPython").string();
}

// The runtime directory is shared by the whole suite, while googletest builds a new fixture, and
// so a new editor, for each test. A test may call Run several times; Messages, Output() and
// Error() then speak of the latest run.
class VorPython : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The variable is set before the first host starts, so that the hosts and the fake editor
        // in this process can agree on one private runtime directory.
        runtime = new vortest::TempDir;
        ::setenv("XDG_RUNTIME_DIR", runtime->Path().c_str(), 1);
    }
    static void TearDownTestSuite()
    {
        delete runtime;
        ::unsetenv("XDG_RUNTIME_DIR");
    }

    // One run in a program of its own; the body follows the editor's first
    // line, so its first line is line 2.
    TFakeEditor& Run(const std::string& body, int64_t timeoutMs = 0, int64_t parent = ::getpid())
    {
        // The parent defaults to this test process, which outlives the run, so the host's watch on
        // its editor does not end a script early.
        const pid_t host = vortest::StartHost(VorPythonPath(), {"Window=" + std::to_string(parent)});
        EXPECT_GT(host, 0);
        ScriptRunOptions options;
        options.timeoutMs = timeoutMs;
        EXPECT_TRUE(editor.Run("import vorant\n" + body, options));
        EXPECT_TRUE(editor.EndedCleanly);
        // With -1 a wait that fails also fails the next check, because WIFEXITED(-1) is false.
        int status = -1;
        EXPECT_TRUE(vortest::WaitForExit(host, 10000, &status)) << "one connection, then the end";
        // Scripts that raise, time out or call sys.exit(3) come through here too, so the host must
        // exit with 0 whatever the script did.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        // The checks above do not return, so this line is reached after a failure as well and a
        // host that outlived the wait does not linger.
        vortest::StopHost(host);
        return editor;
    }

    static vortest::TempDir* runtime;
    TFakeEditor editor{kPipePython};
};

vortest::TempDir* VorPython::runtime = nullptr;

} // namespace

TEST_F(VorPython, EveryFormOfACallSendsTheSameMessage)
{
    // Each group: the calls that must send identical messages.
    const std::vector<std::vector<std::string>> groups = {
        {"rectangle(0, 0, 10, 20)", "rectangle((0, 0), (10, 20))", "rectangle((0, 0, 10, 20))",
         "rectangle(((0, 0), (10, 20)))", "rectangle([0, 0, 10, 20])"},
        {"polygon([0, 0, 10, 0, 10, 10])", "polygon([(0, 0), (10, 0), (10, 10)])",
         "polygon([[0, 0], [10, 0], [10, 10]])", "polygon((0, 0), (10, 0), (10, 10))",
         "polygon(0, 0, 10, 0, 10, 10)"},
        {"wire(0, 1.0, [(0, 0), (10, 0)])", "wire(0, 1.0, 0, 0, 10, 0)", "wire(0.7, 1, [0, 0, 10, 0])"},
        {"autowire(0, 1, 2, 0, 0, 10, 10)", "autowire(0, 1, 2, (0, 0), (10, 10))",
         "autowire(0, 1, 2, [(0, 0), (10, 10)])", "autowire(0, 1, 2, [0, 0, 10, 10])"},
        {"autowiregrid(5, 5)", "autowiregrid((5, 5))", "autowiregrid(0, 0, 0, 0, 5, 5)"},
        {"text('A', 10, 20)", "text('A', (10, 20))", "text('A', [[1, 0, 10], [0, 1, 20]])",
         "text(('A', 10, 20))", "text('A', 1, 0, 10, 0, 1, 20)"},
        {"box(1, 2, 3, 4, 5)", "box((1, 2), 3, 4, 5)", "box((1, 2), (3, 4), 5)", "box(((1, 2), 3, 4, 5))"},
        {"arc(1, 2, 3, 4, 5, 6, 32, True, 0)", "arc(((1, 2), (3, 4), (5, 6)), 32, 1, False)"},
        {"layer(7)", "layer('#7')"},
    };
    // All calls go into one script, in group order. The test relies on one message per call, 33 in
    // all, to match them up again by position.
    std::string body;
    for (const auto& group : groups)
        for (const std::string& call : group)
            body += "vorant." + call + "\n";
    Run(body);
    // A line of -2 stands for a run without an error; printed output carries -1 and real errors
    // the line number.
    ASSERT_EQ(editor.Error().first, -2) << editor.Error().second << editor.Output();
    size_t at = 0;
    for (const auto& group : groups) {
        // Checked before the reference is taken, so a run that sent too few messages ends the test
        // instead of reading past the list.
        ASSERT_LT(at, editor.Messages.size());
        const ScriptMessage& first = editor.Messages[at];
        for (const std::string& call : group) {
            SCOPED_TRACE(call);
            ASSERT_LT(at, editor.Messages.size());
            EXPECT_EQ(editor.Messages[at].code, first.code);
            EXPECT_EQ(editor.Messages[at].payload, first.payload);
            ++at;
        }
    }
    EXPECT_EQ(at, editor.Messages.size());

    // Equal messages could still be equally wrong, so one of a group is compared with fixed
    // values. The indices are sums of group sizes: 5 rectangles and 5 polygons put the first wire
    // at 10, 3 wires put the first autowire at 13.
    const std::vector<ScriptMessage>& m = editor.Messages;
    EXPECT_EQ(m[0].code, smRect);
    EXPECT_EQ(m[0].Doubles(0, 4), (std::vector<double>{0, 0, 10, 20}));
    EXPECT_EQ(m[5].code, smPoly);
    // Three nodes of two 8-byte doubles make 48 bytes, so the payload has no room for a node
    // count.
    EXPECT_EQ(m[5].payload.size(), 3 * 16u);
    EXPECT_EQ(m[10].code, smWire);
    EXPECT_EQ(m[10].Int(0), 0);
    // The double follows the 4-byte integer without padding. The group's last call passes 0.7 and
    // 1 and must match too, so the fraction is cut to 0 and the integer widened to 1.0.
    EXPECT_EQ(m[10].Double(4), 1.0);
    EXPECT_EQ(m[13].code, smRouteWire);
    // The short form with two numbers fills the four leading values with zeros.
    EXPECT_EQ(m[17].Doubles(0, 6), (std::vector<double>{0, 0, 0, 0, 5, 5}));
    EXPECT_EQ(m[20].code, smText);
    // A plain position becomes the identity matrix with the position as its offset. The six
    // doubles take 48 bytes, and the text starts right after them.
    EXPECT_EQ(m[20].Doubles(0, 6), (std::vector<double>{1, 0, 0, 1, 10, 20}));
    EXPECT_EQ(m[20].Text(48), "A");
    EXPECT_EQ(m.back().Text(0), "#7");
}

TEST_F(VorPython, MatricesAndTheirOrderInMessages)
{
    // The script gives a matrix row by row, nested or as six flat numbers, but the message holds
    // it column by column: [[1, 2, 3], [4, 5, 6]] is sent as 1, 4, 2, 5, 3, 6. Six different
    // numbers make any swap visible.
    Run("vorant.text('A', [[1, 2, 3], [4, 5, 6]])\n"
        "vorant.applytransform(vorant.rotate(vorant.identity(), 0, 0, 90))\n"
        "vorant.symbol('Cell', vorant.scale([[1, 2, 3], [4, 5, 6]], 1, 2, 3, 4))\n"
        "vorant.applytransform(vorant.translate((1, 2, 3, 4, 5, 6), 10, 20))\n"
        "vorant.symbolarray('Arr', (1, 2), 3, 4, 5, 6, 7, 8, 1)\n"
        "vorant.layer('metal')\n"
        "vorant.endsymboldef()\n");
    const std::vector<ScriptMessage>& m = editor.Messages;
    ASSERT_EQ(m.size(), 7u) << editor.Output();
    EXPECT_EQ(m[0].Doubles(0, 6), (std::vector<double>{1, 4, 2, 5, 3, 6}));
    // The cosine of 90 degrees is a tiny non-zero double. The exact comparison below therefore
    // also shows that the host does not round it to 0.
    const double c = std::cos(90 * 3.141592653589793 / 180);
    EXPECT_NE(c, 0.0);
    EXPECT_EQ(m[1].Doubles(0, 6), (std::vector<double>{c, 1, -1, c, 0, 0}));
    EXPECT_EQ(m[2].code, smSymbol);
    // Scaling is about the point (1, 2) with factors 3 and 4, applied after the given matrix. The
    // first row becomes 3, 6 and 3 * (3 - 1) + 1 = 7, the second 16, 20 and 4 * (6 - 2) + 2 = 18.
    EXPECT_EQ(m[2].Doubles(0, 6), (std::vector<double>{3, 16, 6, 20, 7, 18}));
    EXPECT_EQ(m[2].Text(48), "Cell");
    // Translation changes just the offsets: 3 + 10 = 13 and 6 + 20 = 26.
    EXPECT_EQ(m[3].Doubles(0, 6), (std::vector<double>{1, 4, 2, 5, 13, 26}));
    EXPECT_EQ(m[4].code, smArray);
    // An array sends nine doubles and no matrix, which puts its name at byte 72.
    EXPECT_EQ(m[4].Doubles(0, 9), (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8, 1}));
    EXPECT_EQ(m[4].Text(72), "Arr");
    EXPECT_EQ(m[5].Text(0), "metal");
    EXPECT_EQ(m[6].code, smDefFinish);
}

TEST_F(VorPython, EveryOtherMethodSendsItsMessage)
{
    Run("vorant.trapezoid((0, 0), (4, 0), (3, 2), (1, 2))\n"
        "vorant.rpoly((1, 2), (3, 4), 6)\n"
        "vorant.circle((1, 2), 3)\n"
        "vorant.ring(1, 2, 3, 0.5)\n"
        "vorant.arcwire((0, 0), (1, 0), (0, 1), 0.2, 1, 16, True, False)\n"
        "vorant.snapnode((1, 2), 90)\n"
        "vorant.parameter('w', 2.5)\n"
        "vorant.startsymboldef('Cell')\n"
        "vorant.cleartransform()\n"
        "vorant.autowirelayers('3, 5')\n");
    // The codes stand in the order of the script's calls, since messages are matched by position.
    const std::vector<int32_t> codes = {smTrapezoid, smRPoly,    smCircle,   smRing,
                                        smArcWire,   smSnapNode, smParameter, smDefStart,
                                        smClearTransform, smRouteLayers};
    const std::vector<ScriptMessage>& m = editor.Messages;
    ASSERT_EQ(m.size(), codes.size()) << editor.Output();
    for (size_t i = 0; i < codes.size(); ++i)
        EXPECT_EQ(m[i].code, codes[i]) << i;
    EXPECT_EQ(m[0].Doubles(0, 8), (std::vector<double>{0, 0, 4, 0, 3, 2, 1, 2}));
    // The integer follows two points, that is four doubles or 32 bytes.
    EXPECT_EQ(m[1].Int(32), 6);
    EXPECT_EQ(m[2].Doubles(0, 3), (std::vector<double>{1, 2, 3}));
    // Three points fill 48 bytes and the width 8 more; four 4-byte integers follow from 56, with
    // True and False sent as 1 and 0.
    EXPECT_EQ(m[4].Double(48), 0.2);
    EXPECT_EQ(m[4].Int(56), 1);
    EXPECT_EQ(m[4].Int(60), 16);
    EXPECT_EQ(m[4].Int(64), 1);
    EXPECT_EQ(m[4].Int(68), 0);
    // The value comes before the name, although the call gives the name first.
    EXPECT_EQ(m[6].Double(0), 2.5);
    EXPECT_EQ(m[6].Text(8), "w");
    EXPECT_EQ(m[7].Text(0), "Cell");
}

TEST_F(VorPython, RejectedCallsNameTheirTextAndLine)
{
    // The cases mark where one complaint gives way to another. A single number in a list is too
    // few nodes, while five numbers leave an odd one over (-1). Three flat pairs given to autowire
    // are a wrong node count, but three loose tuples are wrong arguments.
    struct Case {
        std::string call;
        std::string text;
    } cases[] = {
        {"rectangle(0, 0, 10)", "Rectangle: error in arguments."},
        {"polygon([0, 0, 10, 0, 10])", "Polygon: error in arguments (-1)."},
        {"polygon([5])", "Polygon: not enough nodes."},
        {"polygon(5)", "Polygon: error in arguments."},
        {"polygon([(0, 0), (1, 'y')])", "Polygon: error in arguments (-5)."},
        {"wire(0, 1.0, (0, 0), (10, 0))", "Wire: error in arguments."},
        {"wire(0, 1.0)", "Wire: missing arguments."},
        {"autowire(0, 1, 2, [(0, 0), (5, 5), (10, 10)])", "Autowire: must have two nodes."},
        {"autowire(0, 1, 2, 0, 0, 1, 1, 2, 2)", "Autowire: must have two nodes."},
        {"autowire(0, 1, 2, (0, 0), (5, 5), (10, 10))", "Autowire: error in arguments."},
        {"autowire(0, 1, 2, 0, 0, 1, 1, 2)", "Autowire4: error in arguments (-1)."},
        {"layer(300)", "Layer: error in arguments."},
        {"symbol(5)", "Symbol: error in arguments."},
        {"endsymboldef(1)", "Endsymboldef: error in arguments."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        Run("x = 1\nvorant." + c.call + "\nvorant.rectangle(0, 0, 1, 1)\n");
        ASSERT_FALSE(editor.Messages.empty());
        EXPECT_EQ(editor.Messages[0].code, smTextLine) << "nothing sent before the error";
        EXPECT_EQ(editor.Error(), std::make_pair(3, c.text));
        // The same text arrives twice: as the error itself and inside the traceback in the output.
        EXPECT_NE(editor.Output().find("TypeError: " + c.text), std::string::npos);
        EXPECT_TRUE(editor.OfCode(smRect).empty()) << "the script ends at the rejected call";
    }
}

TEST_F(VorPython, OutputAndErrorsOfARun)
{
    Run("print('hello')\n");
    ASSERT_EQ(editor.Messages.size(), 1u);
    // The leading integer of a text message is -1 for output that belongs to no line.
    EXPECT_EQ(editor.Messages[0].Int(0), -1);
    EXPECT_EQ(editor.Output(), "hello\n");

    Run("x = 1\n");
    // A script that prints nothing sends no message, not even an empty one.
    EXPECT_TRUE(editor.Messages.empty());

    // sys.exit() ends the script, not the host: its output still comes.
    Run("import sys\nprint('a')\nsys.exit(3)\nprint('b')\n");
    ASSERT_EQ(editor.Messages.size(), 1u);
    EXPECT_EQ(editor.Output(), "a\n");

    Run("import decimal, json\nprint(json.dumps([str(decimal.Decimal('1.5'))]))\n");
    EXPECT_EQ(editor.Output(), "[\"1.5\"]\n");

    // The editor's line is line 1; the name error is in line 3.
    Run("print('before')\nundefined_name\n");
    ASSERT_EQ(editor.Messages.size(), 2u);
    const auto [line, text] = editor.Error();
    EXPECT_EQ(line, 3);
    EXPECT_EQ(text, "Error in script!\nNameError: name 'undefined_name' is not defined\n");
    // Searching backwards from position 0 can match just at the start, so this is a prefix test:
    // the script's own output stands before the traceback in one text.
    EXPECT_EQ(editor.Output().rfind("before\nTraceback", 0), 0u) << editor.Output();

    // A syntax error carries its line the same way, with the source after.
    Run("x = 1\ny = (\n");
    EXPECT_EQ(editor.Error().first, 3);
    EXPECT_NE(editor.Error().second.find("SyntaxError"), std::string::npos);

    // A rejected call the script caught leaves only the output.
    Run("try:\n  vorant.rectangle(1)\nexcept TypeError as e:\n  print('caught', e)\n");
    ASSERT_EQ(editor.Messages.size(), 1u);
    EXPECT_EQ(editor.Output(), "caught Rectangle: error in arguments.\n");
    Run("try:\n  vorant.rectangle(1)\nexcept TypeError:\n  pass\n");
    EXPECT_TRUE(editor.Messages.empty());
}

TEST_F(VorPython, TimeOutEndsLoopsAndSleeps)
{
    // The two bodies need different interruption: one keeps the interpreter busy, the other blocks
    // in a call. A time-out that waited for the sleep to finish would take 300 seconds and miss
    // the bound below.
    for (const std::string body : {"x = 0\nwhile True:\n  x += 1\n", "import time\ntime.sleep(300)\n"}) {
        SCOPED_TRACE(body);
        const auto start = Clock::now();
        Run(body, 500);
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        EXPECT_LT(ms, 30000) << "ended by the time-out";   // ten times a quiet run
        const auto [line, text] = editor.Error();
        EXPECT_EQ(text, "Timeout error in script!");
        // Which line of the loop is hit depends on timing, so the test asks just for a line after
        // the import.
        EXPECT_GE(line, 2);
        EXPECT_NE(editor.Output().find("KeyboardInterrupt"), std::string::npos);
    }
    // A time-out of 0 is none at all.
    Run("import time\ntime.sleep(0.7)\nprint('slept')\n", 0);
    EXPECT_EQ(editor.Output(), "slept\n");
}

TEST_F(VorPython, TheEditorGoingAwayEndsARunningScript)
{
    // A stand-in editor process the host watches.
    const pid_t parent = vortest::StartHost("/bin/sleep", {"30"});
    ASSERT_GT(parent, 0);
    const pid_t host = vortest::StartHost(VorPythonPath(), {"Window=" + std::to_string(parent)});
    ASSERT_GT(host, 0);
    auto run = std::async(std::launch::async, [this] {
        ScriptRunOptions options;
        // Without a time-out the endless loop can end just through the loss of the parent.
        options.timeoutMs = 0;
        return editor.Run("import vorant\nimport time\nvorant.rectangle(0, 0, 1, 1)\nwhile True:\n  time.sleep(0.05)\n",
                          options);
    });
    // The editor goes only once the script runs: its rectangle is in.
    ASSERT_TRUE(vortest::WaitUntil([this] { return editor.Arrived > 0; }));
    vortest::StopHost(parent);
    // Waiting for the result also ends the other thread's use of the editor object.
    EXPECT_TRUE(run.get());
    int status = -1;
    EXPECT_TRUE(vortest::WaitForExit(host, 5000, &status));
    // The host has to leave by itself and not die from a signal; its exit code is left open here.
    EXPECT_TRUE(WIFEXITED(status)) << status;
    vortest::StopHost(host);
}

// VorLua as the editor meets it: the built program runs as a child with
// "Window=<this process>", and a fake editor sends scripts and reads back
// the messages.
#include "common/TestSupport.h"
#include "common_script/FakeEditor.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <iterator>
#include <cstdlib>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace ScriptPipeProtocol;
using vortest::ScriptMessage;
using vortest::ScriptRunOptions;
using vortest::TFakeEditor;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

std::string VorLuaPath()
{
    return (vortest::BinDir() / "VorLua").string();
}

// Starts a VorLua with its own runtime folder (so that it meets no other
// interpreter) and the given arguments.
pid_t StartVorLua(const fs::path& runtime, const std::vector<std::string>& args)
{
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    const std::string saved = old ? old : "";
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    const pid_t pid = vortest::StartHost(VorLuaPath(), args);
    if (old)
        ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    else
        ::unsetenv("XDG_RUNTIME_DIR");
    return pid;
}

class VorLua : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        runtime = new vortest::TempDir;
        ::setenv("XDG_RUNTIME_DIR", runtime->Path().c_str(), 1);
        host = vortest::StartHost(VorLuaPath(), {"Window=" + std::to_string(::getpid())});
    }
    static void TearDownTestSuite()
    {
        vortest::StopHost(host);
        delete runtime;
        ::unsetenv("XDG_RUNTIME_DIR");
    }
    void SetUp() override { ASSERT_GT(host, 0); }

    // One run with the given time-out; the editor's view of it.
    TFakeEditor& Run(const std::string& script, int64_t timeoutMs = 0)
    {
        ScriptRunOptions options;
        options.timeoutMs = timeoutMs;
        // Routing runs quietly for seconds in slow (instrumented) builds.
        options.silenceMs = 120000;
        EXPECT_TRUE(editor.Run(script, options));
        EXPECT_TRUE(editor.EndedCleanly);
        return editor;
    }

    static vortest::TempDir* runtime;
    static pid_t host;
    TFakeEditor editor;
};

vortest::TempDir* VorLua::runtime = nullptr;
pid_t VorLua::host = -1;

int64_t Ms(Clock::duration d)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

} // namespace

TEST_F(VorLua, PrintedOutputComesAsOneLineAfterTheRun)
{
    Run("print(\"a\",1)\nprint(\"b\\n\")");
    ASSERT_EQ(editor.Messages.size(), 1u);
    EXPECT_EQ(editor.Messages[0].code, smTextLine);
    EXPECT_EQ(editor.Messages[0].Int(0), -1);
    EXPECT_EQ(editor.Messages[0].Text(4), "a1b\r\n");

    // io.write goes to the same capture, as it is; numbers keep their point
    // whatever the locale; carriage returns are dropped by print.
    Run("io.write('x\\n') print(1.5, nil, true, 'c\\rd') io.stdout:write('!') "
        "assert(io.stdout:close() == nil) io.write(tostring(2.25))");
    EXPECT_EQ(editor.Output(), "x\n1.5niltruecd!2.25");
    EXPECT_EQ(editor.Error().first, -2);

    // Nothing printed, nothing sent.
    Run("local x = 1");
    EXPECT_TRUE(editor.Messages.empty());
}

TEST_F(VorLua, TheScriptsOutputStaysOpenWhateverClosesIt)
{
    // io.stdout is the default output; every road that closes it is
    // refused with a reason, and it goes on writing to the capture.
    Run("assert(io.output() == io.stdout)\n"
        "local ok, why = io.close() io.write(tostring(ok), ': ', why, '|')\n"
        "assert(io.output():close() == nil and io.stdout:close() == nil)\n"
        "assert(io.type(io.stdout) == 'file' and io.output() == io.stdout)\n"
        "io.output():write('a') io.stdout:write('b') io.output(io.stdout) io.write('c')\n"
        "assert(not pcall(io.stdout.close)) io.write('d')");
    EXPECT_EQ(editor.Output(), "nil: the script's output stays open until the script ends|abcd");
    EXPECT_EQ(editor.Error().first, -2);
}

TEST_F(VorLua, TheScriptsOutputHasNoPositionToSeek)
{
    // Every seek of the output answers as a pipe does: fail, a reason and
    // the error number of an illegal seek, not whatever error came last.
    // A failed open first leaves another error number standing.
    for (const char* seek : {"io.stdout:seek()", "io.stdout:seek('set', 0)", "io.output():seek('end', -1)",
                             "io.stdout:seek('cur', 5)"}) {
        SCOPED_TRACE(seek);
        Run(std::string("io.open('/no/such/folder/x') local p, why, code = ") + seek +
            " io.write(tostring(p), '|', tostring(#why > 0), '|', tostring(code)) io.write('|after')");
        EXPECT_EQ(editor.Output(), "nil|true|" + std::to_string(ESPIPE) + "|after");
        EXPECT_EQ(editor.Error().first, -2);
    }
}

TEST_F(VorLua, OutputBeyondOneMebibyteIsCutAtACharacter)
{
    Run("for i = 1, 20000 do io.write(string.rep('\\u{e9}', 40)) end print('end')");
    const std::string out = editor.Output();
    const std::string note = "\r\nOutput truncated after 1 MiB.\r\n";
    ASSERT_GT(out.size(), note.size());
    EXPECT_EQ(out.substr(out.size() - note.size()), note);
    const std::string kept = out.substr(0, out.size() - note.size());
    EXPECT_LE(kept.size(), 1024u * 1024u);
    EXPECT_GT(kept.size(), 1024u * 1024u - 2);
    EXPECT_EQ(kept.size() % 2, 0u);
    EXPECT_EQ(kept.substr(kept.size() - 2), "\xC3\xA9");
}

TEST_F(VorLua, SetLayer)
{
    struct Case {
        std::string arg;
        std::string sent;
    } cases[] = {
        {"3", "#3"}, {"'3'", "#3"}, {"2.9", "#2"}, {"0", "#0"}, {"255", "#255"},
        {"'metal'", "metal"}, {"'#5/2'", "#5/2"},
        {"string.rep('n', 300)", std::string(300, 'n')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arg);
        Run("setlayer(" + c.arg + ")");
        ASSERT_EQ(editor.Messages.size(), 1u);
        EXPECT_EQ(editor.Messages[0].code, smLayer);
        EXPECT_EQ(editor.Messages[0].payload.size(), c.sent.size() + 1);
        EXPECT_EQ(editor.Messages[0].Text(0), c.sent);
    }
    // A NaN is no layer number, never layer 0.
    Run("setlayer(0/0)");
    ASSERT_EQ(editor.Messages.size(), 1u);
    EXPECT_EQ(editor.Messages[0].code, smTextLine);
    EXPECT_NE(editor.Messages[0].Text(4).find("Layer index out of range in function 'setlayer'"), std::string::npos);
}

TEST_F(VorLua, ShapesAndTheirMessages)
{
    Run("rectangle(1, 2, '3', 4)\n"
        "box(1, 2, 3, 4, 45)\n"
        "trapezoid(1, 2, 3, 4, 5, 6, 7, 8)\n"
        "rpoly(1, 2, 3, 4, 6.9)\n"
        "wire(1, 2.5, {0, 0, 10, 20})\n"
        "autowire(2, 1, -50, 1, 2, 3, 4)\n"
        "autowire(0, 1, 5, {1, 2, 3, 4})\n"
        "autowiregrid(10, 20)\n"
        "autowiregrid(1, 2, 3, 4, 5, 6)\n"
        "autowirelayers('3, 5,  7')\n"
        "polygon({})\n"
        "polygon({{0, 0, 1, 0, 1, 1}, {2, 2, 3, 3}})\n"
        "circle(1, 2, 3)\n"
        "arc(1, 2, 3, 4, 5, 6, 32, 2, 0)\n"
        "ring(1, 2, 3, 4)\n"
        "arcwire(1, 2, 3, 4, 5, 6, 7, 2, 64, 0, -1)\n"
        "text('A', {5, 7})\n"
        "symbol('Cell', {1, 0, 0, 1, 8, 9})\n"
        "symbolarray('Arr', 1, 2, 3.7, 4, 5, 6, 7, 8, 1)\n"
        "parameter('w', 2.5)\n"
        "snapnode(1, 2, 90)\n"
        "startsymboldef('Sym')\n"
        "endsymboldef()\n"
        "applytransform({5, 7})\n"
        "cleartransform(1, 2)\n");
    const std::vector<ScriptMessage>& m = editor.Messages;
    const std::vector<int32_t> codes = {smRect, smBox, smTrapezoid, smRPoly, smWire, smRouteWire,
                                        smRouteWire, smRouteGrid, smRouteGrid, smRouteLayers, smPoly,
                                        smPoly, smPoly, smCircle, smArc, smRing, smArcWire, smText,
                                        smSymbol, smArray, smParameter, smSnapNode, smDefStart,
                                        smDefFinish, smApplyTransform, smClearTransform};
    ASSERT_EQ(m.size(), codes.size());
    for (size_t i = 0; i < codes.size(); ++i)
        EXPECT_EQ(m[i].code, codes[i]) << i;

    EXPECT_EQ(m[0].Doubles(0, 4), (std::vector<double>{1, 2, 3, 4}));
    EXPECT_EQ(m[1].Doubles(0, 5), (std::vector<double>{1, 2, 3, 4, 45}));
    EXPECT_EQ(m[2].payload.size(), 64u);
    EXPECT_EQ(m[3].Int(32), 6);
    EXPECT_EQ(m[4].payload.size(), 44u);
    EXPECT_EQ(m[4].Int(0), 1);
    EXPECT_EQ(m[4].Double(4), 2.5);
    EXPECT_EQ(m[4].Doubles(12, 4), (std::vector<double>{0, 0, 10, 20}));
    EXPECT_EQ(m[5].Int(0), 2);
    EXPECT_EQ(m[5].Doubles(4, 6), (std::vector<double>{1, -50, 1, 2, 3, 4}));
    EXPECT_EQ(m[6].Doubles(4, 6), (std::vector<double>{1, 5, 1, 2, 3, 4}));
    EXPECT_EQ(m[7].Doubles(0, 6), (std::vector<double>{0, 0, 0, 0, 10, 20}));
    EXPECT_EQ(m[8].Doubles(0, 6), (std::vector<double>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(m[9].payload.size(), 16u);
    EXPECT_EQ(m[9].Int(12), -1);
    EXPECT_EQ(m[10].payload.size(), 0u);
    EXPECT_EQ(m[11].payload.size(), 48u);
    EXPECT_EQ(m[12].Doubles(0, 4), (std::vector<double>{2, 2, 3, 3}));
    EXPECT_EQ(m[14].Int(48), 32);
    EXPECT_EQ(m[14].Int(52), 1);
    EXPECT_EQ(m[14].Int(56), 0);
    EXPECT_EQ(m[16].Double(48), 7.0);
    EXPECT_EQ(m[16].Int(56), 2);
    EXPECT_EQ(m[16].Int(60), 64);
    EXPECT_EQ(m[16].Int(64), 0);
    EXPECT_EQ(m[16].Int(68), 1);
    EXPECT_EQ(m[17].Doubles(0, 6), (std::vector<double>{1, 0, 0, 1, 5, 7}));
    EXPECT_EQ(m[17].Text(48), "A");
    EXPECT_EQ(m[18].Doubles(0, 6), (std::vector<double>{1, 0, 0, 1, 8, 9}));
    EXPECT_EQ(m[18].Text(48), "Cell");
    EXPECT_EQ(m[19].Doubles(0, 9), (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8, 1}));
    EXPECT_EQ(m[19].Text(72), "Arr");
    EXPECT_EQ(m[20].Double(0), 2.5);
    EXPECT_EQ(m[20].Text(8), "w");
    EXPECT_EQ(m[22].Text(0), "Sym");
    EXPECT_EQ(m[24].Doubles(0, 6), (std::vector<double>{1, 0, 0, 1, 5, 7}));
}

TEST_F(VorLua, Transforms)
{
    Run("applytransform(rotate(identity(), 0, 0, 90))\n"
        "applytransform(scale({1, 2, 3, 4, 5, 6}, 1, 2, 3, 4))\n"
        "applytransform(translate({1, 2, 3, 4, 5, 6}, 10, 20))\n"
        "local t = {1, 2, 3, 4, 5, 6} local r = rotate(t, 1, 1, 30) assert(t[1] == 1 and #r == 6)");
    ASSERT_EQ(editor.Messages.size(), 3u);
    const double a = 90 * (3.14159265358979323846 / 180.0);
    EXPECT_EQ(editor.Messages[0].Doubles(0, 6),
              (std::vector<double>{std::cos(a), std::sin(a), -std::sin(a), std::cos(a), 0, 0}));
    EXPECT_EQ(editor.Messages[1].Doubles(0, 6), (std::vector<double>{3, 8, 9, 16, 13, 18}));
    EXPECT_EQ(editor.Messages[2].Doubles(0, 6), (std::vector<double>{1, 2, 3, 4, 15, 26}));
}

TEST_F(VorLua, ArgumentErrorsEndTheScriptWithTheirLine)
{
    struct Case {
        std::string call;
        std::string text;
    } cases[] = {
        {"rectangle(1, 2, 3)", "Incorrect number of arguments to function 'rectangle'"},
        {"rectangle(1, 2, 3, 'x')", "Incorrect argument to function 'rectangle'"},
        {"setlayer(256)", "Layer index out of range in function 'setlayer'"},
        {"setlayer(-1)", "Layer index out of range in function 'setlayer'"},
        {"setlayer({})", "Incorrect argument to function 'setlayer'"},
        {"setlayer()", "Incorrect number of arguments to function 'setlayer'"},
        {"wire(1, 2, {1, 2, 3})", "Odd number of coordinate values in function 'wire'"},
        {"wire(1, 2, 3)", "bad argument #3 to 'wire' (table expected, got number)"},
        {"wire(1, 2, {1, 'a'})", "Incorrect argument to function 'wire'"},
        {"autowire(1, 2, 3, {1, 2, 3})", "Incorrect number of coordinate values in function 'autowire'"},
        {"autowire(1, 2, 3, 4, 5)", "Incorrect number of arguments to function 'autowire'"},
        {"autowiregrid(1, 2, 3)", "Incorrect number of arguments to function 'autowiregrid'"},
        {"autowirelayers(true)", "Incorrect argument to function 'autowirelayers'"},
        {"polygon({1, 2, 3})", "Odd number of coordinate values in function 'polygon'"},
        {"polygon({1, 'x'})", "Incorrect argument to function 'polygon': number expected"},
        {"polygon({{1, 2}, 5})", "Incorrect argument to function 'polygon': table expected"},
        {"polygon({{1, 2, 3}})", "Polygon with odd number of coordinate values in function 'polygon'"},
        {"polygon({{1, 'y'}})", "Incorrect argument to function 'polygon': number expected"},
        {"bool_addpoly_A({1})", "Odd number of coordinate values in function 'bool_addpoly_A'"},
        {"bool_addpoly_B({{1}})", "Polygon with odd number of coordinate values in function 'bool_addpoly_B'"},
        // A path set computes in whole units: no NaN or infinity enters it.
        {"bool_addpoly_A({0, 0, 0/0, 0, 1, 1})", "Incorrect argument to function 'bool_addpoly_A': number expected"},
        {"bool_addpoly_B({{0, 0, 1, 0, 1, 1/0}})", "Incorrect argument to function 'bool_addpoly_B': number expected"},
        {"text('A', {1, 2, 3})", "Invalid position in function 'text'"},
        {"text({}, {1, 2})", "Incorrect argument to function 'text'"},
        {"symbol('S', {1, 'x'})", "Incorrect argument to function 'symbol'"},
        {"symbol('S', 5)", "Invalid position in function 'symbol'"},
        {"symbolarray('S', 1, 2, 3, 4, 5, 6, 7, 8)", "Incorrect number of arguments to function 'symbolarray'"},
        {"parameter('p', 'q')", "Incorrect argument to function 'parameter'"},
        {"identity(1)", "Incorrect number of arguments to function 'identity'"},
        {"rotate({1, 2}, 0, 0, 0)", "Invalid matrix in function 'rotate'"},
        {"rotate(identity(), 'x', 0, 0)", "Invalid x coordinate in function 'rotate'"},
        {"rotate(identity(), 0, 'y', 0)", "Invalid y coordinate in function 'rotate'"},
        {"rotate(identity(), 0, 0, 'a')", "Invalid angle in function 'rotate'"},
        {"rotate({1, 2, 3, 4, 5, 'm'}, 0, 0, 0)", "Invalid matrix element in function 'rotate'"},
        {"scale(identity(), 0, 0, 1, 'b')", "Invalid y scale in function 'scale'"},
        {"scale(identity(), 0, 0, 'b', 1)", "Invalid x scale in function 'scale'"},
        {"translate(5, 0, 0)", "Invalid matrix in function 'translate'"},
        {"startsymboldef({})", "Incorrect argument to function 'startsymboldef'"},
        {"applytransform({1, 2, 3})", "Invalid transform in function 'applytransform'"},
        {"bool_merge('x')", "bad argument #1 to 'bool_merge' (boolean expected, got string)"},
        {"bool_xor()", "Incorrect number of arguments to function 'bool_xor'"},
        {"bool_growshrink('x', true, true)", "Incorrect 1st argument to function 'bool_growshrink': number expected"},
        {"bool_growshrink(0/0, true, true)", "Incorrect 1st argument to function 'bool_growshrink': number expected"},
        {"bool_growshrink(1, 1, true)", "Incorrect 2nd argument to function 'bool_growshrink': boolean value expected"},
        {"bool_growshrink(1, true, 1)", "Incorrect 3rd argument to function 'bool_growshrink': boolean value expected"},
        {"createnetlist(1, 2, {1, 2, 3}, {})", "Odd number of bondpad coordinate values in function 'createnetlist'"},
        {"createnetlist(1, 2, {1, 'a'}, {})", "Incorrect 1st argument to function 'createnetlist'"},
        {"createnetlist(1, 2, {}, {1, 2, 3})", "Error in destination circles in function 'createnetlist'"},
        {"createnetlist(1, 2, {}, {1, 2, 3, 'a'})", "Incorrect 2nd argument to function 'createnetlist'"},
        {"autowiremulti(0, 1, 1, {1, 2, 3})", "Error in number of nodes in function 'autowiremulti'"},
        {"autowiremulti(0, 1, 1, {1, 2, 3}, {})", "Error in number of source nodes in function 'autowiremulti'"},
        {"autowiremulti(0, 1, 1, {1, 2}, {1})", "Error in number of destination nodes in function 'autowiremulti'"},
        {"autowiremulti(0, 1, 1, {1, 2}, {1, 2, 3, 4})", "Error in number of nodes in function 'autowiremulti'"},
        {"autowiremulti(0, 1, 1, {1, 2}, {1, 'x'})", "Incorrect argument to function 'autowiremulti'"},
        {"autowiremulti('s', 1, 1, {})", "Incorrect argument to function 'autowiremulti'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        // Objects sent before the failing call stay sent.
        Run("circle(0, 0, 1)\n\n" + c.call + "\ncircle(0, 0, 2)");
        ASSERT_FALSE(editor.Messages.empty());
        EXPECT_EQ(editor.Messages[0].code, smCircle);
        EXPECT_EQ(editor.OfCode(smCircle).size(), 1u);
        EXPECT_EQ(editor.Messages.back().code, smTextLine);
        EXPECT_EQ(editor.Error(), std::make_pair(3, " " + c.text));
    }

    // A polygon list: the polygons before a failing one have been sent.
    Run("polygon({{0, 0, 1, 1}, {2, 2}, {3}})");
    ASSERT_EQ(editor.Messages.size(), 3u);
    EXPECT_EQ(editor.OfCode(smPoly).size(), 2u);
}

TEST_F(VorLua, ErrorLinesAndTexts)
{
    Run(std::string(11, '\n') + "local x = nil + 1");
    EXPECT_EQ(editor.Error(), std::make_pair(12, std::string(" attempt to perform arithmetic on a nil value")));

    // Whatever the first line holds, the position is found.
    Run("-- a ]:99: b\nerror('boom')");
    EXPECT_EQ(editor.Error(), std::make_pair(2, std::string(" boom")));

    Run("x = = 1");
    EXPECT_EQ(editor.Error().first, 1);
    EXPECT_EQ(editor.Error().second.substr(0, 18), " unexpected symbol");

    Run("error({})");
    EXPECT_EQ(editor.Error(), std::make_pair(0, std::string("(error object is a table value)")));

    Run("error('plain', 0)");
    EXPECT_EQ(editor.Error(), std::make_pair(0, std::string("plain")));

    // A binary chunk is not loaded.
    Run("\x1bLua");
    EXPECT_NE(editor.Error().second.find("binary chunk"), std::string::npos);

    // The error line comes first, then the output.
    Run("print('before')\nerror('x')");
    ASSERT_EQ(editor.Messages.size(), 2u);
    EXPECT_EQ(editor.Messages[0].Int(0), 2);
    EXPECT_EQ(editor.Messages[1].Int(0), -1);
    EXPECT_EQ(editor.Messages[1].Text(4), "before");
}

TEST_F(VorLua, StopEndsTheScript)
{
    for (const char* how : {"stop()", "os.exit(1)", "stop('ignored', 2)"}) {
        SCOPED_TRACE(how);
        Run(std::string("rectangle(0, 0, 1, 1)\nprint('p')\n") + how + "\nrectangle(0, 0, 2, 2)");
        ASSERT_EQ(editor.Messages.size(), 3u);
        EXPECT_EQ(editor.Messages[0].code, smRect);
        EXPECT_EQ(editor.Error(), std::make_pair(0, std::string("Script was stopped.")));
        EXPECT_EQ(editor.Output(), "p");
    }
}

TEST_F(VorLua, TimeOut)
{
    auto start = Clock::now();
    Run("local n = 0\nwhile true do n = n + 1 end", 300);
    auto took = Ms(Clock::now() - start);
    EXPECT_EQ(editor.Error(), std::make_pair(2, std::string(" Time out!")));
    EXPECT_GE(took, 300);
    EXPECT_LT(took, 6000);   // the loop never ends by itself

    // Catching the error does not escape the time-out.
    start = Clock::now();
    Run("while true do pcall(function() while true do end end) end", 200);
    took = Ms(Clock::now() - start);
    EXPECT_EQ(editor.Error().second, " Time out!");
    EXPECT_LT(took, 6000);

    // Time spent waiting in a library call counts.
    start = Clock::now();
    Run("os.execute('sleep 0.4')\nwhile true do end", 200);
    took = Ms(Clock::now() - start);
    EXPECT_EQ(editor.Error(), std::make_pair(2, std::string(" Time out!")));
    EXPECT_GE(took, 400);
    EXPECT_LT(took, 6000);
}

namespace {

// A run stuck in a library call, on a host of its own, since the host
// ends with the run. The runs of a table go side by side.
struct TStuckRun {
    std::string script;
    size_t stallAfter = SIZE_MAX;
    vortest::TempDir runtime;
    pid_t host = -1;
    TFakeEditor editor;
    bool connected = false;
    int64_t tookMs = 0;
    std::future<void> run;
};

// Waits for the socket to be there, or to be gone.
void WaitForSocket(const fs::path& socket, bool there)
{
    EXPECT_TRUE(vortest::WaitUntil([&] { return fs::exists(socket) == there; })) << socket << (there ? " is missing" : " stays");
}

// Starts the run; the editor is in before the next run is started, as the
// socket's folder comes from the environment.
void StartStuckRun(TStuckRun& r, int64_t timeoutMs)
{
    r.host = StartVorLua(r.runtime.Path(), {"Window=" + std::to_string(::getpid())});
    ASSERT_GT(r.host, 0);
    // The host listens, and takes its socket name away once the editor is in.
    const fs::path socket = r.runtime.Path() / "vorant" / "vorant_lua";
    WaitForSocket(socket, true);
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    const std::string saved = old ? old : "";
    ::setenv("XDG_RUNTIME_DIR", r.runtime.Path().c_str(), 1);
    r.run = std::async(std::launch::async, [&r, timeoutMs] {
        ScriptRunOptions options;
        options.timeoutMs = timeoutMs;
        options.silenceMs = 6000;
        options.stallAfter = r.stallAfter;
        const auto start = Clock::now();
        r.connected = r.editor.Run(r.script, options);
        r.tookMs = Ms(Clock::now() - start);
    });
    WaitForSocket(socket, false);
    ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
}

// The state letter of a process in /proc; empty when it is gone.
std::string ProcessState(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line) || line.rfind(')') == std::string::npos)
        return {};
    return line.substr(line.rfind(')') + 2, 1);
}

} // namespace

TEST_F(VorLua, RunStuckInALibraryCallEndsSoonAfterItsTimeOut)
{
    // Each sends a rectangle and prints before it gets stuck.
    const std::string before = "rectangle(0, 0, 1, 1) print('before')\n";
    TStuckRun runs[4];
    runs[0].script = before + "local s = string.rep('a', 5000)\nstring.find(s, '.-.-.-.-b')";
    runs[1].script = before + "os.execute('sleep 300')";
    // A program that would outlive the run shows its process id first.
    runs[2].script = before + "local p = io.popen('echo $$; exec sleep 300')\n"
                              "io.write(p:read('l'))\np:read('a')";
    // An editor that stops reading: the host is stuck writing to it.
    runs[3].script = "local t = {} for i = 1, 20000 do t[#t + 1] = i end\n"
                     "while true do polygon(t) end";
    runs[3].stallAfter = 1;
    for (TStuckRun& r : runs)
        StartStuckRun(r, 1000);
    for (size_t k = 0; k < std::size(runs); ++k) {
        TStuckRun& r = runs[k];
        SCOPED_TRACE(r.script);
        r.run.get();
        ASSERT_TRUE(r.connected);
        EXPECT_TRUE(r.editor.EndedCleanly);
        EXPECT_GE(r.tookMs, 1900);
        // Left alone, the calls take 300 s; four runs side by side on a
        // loaded machine: ten times a quiet run.
        EXPECT_LT(r.tookMs, 30000);
        // A run that waited for a program it started goes on once the
        // program is ended, and its host stays; the others take the host.
        const bool waitedForAProgram = k == 1 || k == 2;
        int status = 0;
        EXPECT_EQ(vortest::WaitForExit(r.host, waitedForAProgram ? 200 : 10000, &status), !waitedForAProgram);
        if (!waitedForAProgram) {
            EXPECT_TRUE(WIFEXITED(status));
        }
        vortest::StopHost(r.host);
        if (r.stallAfter != SIZE_MAX)
            continue;
        ASSERT_GE(r.editor.Messages.size(), 3u);
        EXPECT_EQ(r.editor.Messages[0].code, smRect);
        EXPECT_EQ(r.editor.Error(), std::make_pair(0, std::string("Time out!")));
        EXPECT_EQ(r.editor.Output().substr(0, 6), "before");
        EXPECT_EQ(r.editor.Messages.back().code, smTextLine);
        EXPECT_EQ(r.editor.Messages.back().Int(0), -1);
    }
    const std::string child = runs[2].editor.Output().substr(6);
    ASSERT_FALSE(child.empty());
    const std::string state = ProcessState(static_cast<pid_t>(std::stoi(child)));
    EXPECT_TRUE(state.empty() || state == "Z") << state;

    // The shared host was not touched.
    Run("print('still here')", 1000);
    EXPECT_EQ(editor.Output(), "still here");
}

TEST_F(VorLua, ProgramsAScriptStartedEndWithItsRun)
{
    vortest::TempDir dir;
    const std::string spinner = (dir / "spinner").string(), sleeper = (dir / "sleeper").string();
    const auto gone = [](const std::string& pidFile) {
        std::ifstream in(pidFile);
        pid_t pid = 0;
        if (!(in >> pid) || pid <= 0)
            return false;
        return ::kill(pid, 0) != 0 && errno == ESRCH;
    };
    // A grandchild that spins while the script waits for its parent: the
    // time-out ends both, the run reports it, and the host serves on.
    Run("os.execute(\"sh -c 'sh -c \\\"while :; do :; done\\\" & echo $! > " + spinner + "; wait'\")", 500);
    EXPECT_NE(editor.Error().second.find("Time out!"), std::string::npos);
    EXPECT_TRUE(gone(spinner));
    EXPECT_FALSE(vortest::WaitForExit(host, 0));
    // A program left behind by a run that ended by itself goes with it too.
    Run("os.execute('sleep 60 & echo $! > " + sleeper + "') print('left')", 0);
    EXPECT_EQ(editor.Output(), "left");
    EXPECT_TRUE(gone(sleeper));
    EXPECT_FALSE(vortest::WaitForExit(host, 0));
}

TEST_F(VorLua, RunThatEndedInTimeLeavesNoWatchdogBehind)
{
    Run("print('quick')", 200);
    EXPECT_EQ(editor.Output(), "quick");
    // Longer than the first run's time-out and grace, in a library call.
    Run("os.execute('sleep 1.4') print('slow')", 0);
    EXPECT_EQ(editor.Error().first, -2);
    EXPECT_EQ(editor.Output(), "slow");
    EXPECT_FALSE(vortest::WaitForExit(host, 0));
}

TEST_F(VorLua, TimeOutRequestsAndTheirPersistence)
{
    const std::string busy = "local t = os.time() + 0 local c = os.clock() while os.clock() - c < 0.35 do end print('done')";
    // 250 ms in force.
    Run(busy, 250);
    EXPECT_EQ(editor.Error().second, " Time out!");

    auto runRaw = [&](int64_t thirdCode, int64_t thirdSize) {
        std::vector<uint8_t> raw;
        TFakeEditor::AppendRequest(raw, srScript, static_cast<int64_t>(busy.size() + 1), busy.c_str(),
                                   busy.size() + 1);
        TFakeEditor::AppendRequest(raw, srFolder, 0);
        TFakeEditor::AppendRequest(raw, thirdCode, thirdSize);
        ScriptRunOptions options;
        options.rawRequests = raw;
        EXPECT_TRUE(editor.Run("", options));
    };
    // Another code or a negative size leaves the previous time-out.
    runRaw(7, 0);
    EXPECT_EQ(editor.Error().second, " Time out!");
    runRaw(srTimeout, -1);
    EXPECT_EQ(editor.Error().second, " Time out!");
    // 0 turns it off.
    runRaw(srTimeout, 0);
    EXPECT_EQ(editor.Error().first, -2);
    EXPECT_EQ(editor.Output(), "done");
}

TEST_F(VorLua, FolderRequestSetsTheCurrentFolder)
{
    vortest::TempDir dir;
    vortest::WriteFile(dir / "marker.txt", "hello");
    ScriptRunOptions options;
    const std::string path = dir.Path().string() + "/";
    options.folder = std::u16string(path.begin(), path.end());
    ASSERT_TRUE(editor.Run("local f = io.open('marker.txt') print(f:read('a'))", options));
    EXPECT_EQ(editor.Output(), "hello");

    // A folder that does not exist leaves the current one.
    options.folder = u"/no/such/folder/";
    ASSERT_TRUE(editor.Run("print(io.open('marker.txt') ~= nil)", options));
    EXPECT_EQ(editor.Output(), "true");
}

TEST_F(VorLua, LargePolygonArrivesIntact)
{
    Run("local t = {} for i = 1, 100000 do t[#t + 1] = i t[#t + 1] = -i * 0.5 end polygon(t)");
    ASSERT_EQ(editor.Messages.size(), 1u);
    const ScriptMessage& m = editor.Messages[0];
    ASSERT_EQ(m.payload.size(), 1600000u);
    for (size_t i = 0; i < 100000; i += 997) {
        EXPECT_EQ(m.Double(16 * i), static_cast<double>(i + 1));
        EXPECT_EQ(m.Double(16 * i + 8), -(static_cast<double>(i + 1)) * 0.5);
    }
    EXPECT_EQ(m.Double(16 * 99999 + 8), -50000.0);
}

TEST_F(VorLua, PathSetsFromLua)
{
    Run("bool_new()\n"
        "bool_addpoly_A({0, 0, 0, 10, 10, 10, 10, 0})\n"
        "local r = bool_merge(true)\n"
        "print(#r, ' ', #r[1])");
    ASSERT_EQ(editor.Messages.size(), 2u);
    EXPECT_EQ(editor.Messages[0].code, smPoly);
    EXPECT_EQ(editor.Messages[0].payload.size(), 64u);
    EXPECT_EQ(editor.Output(), "1 8");

    // The sets outlive the run: the next script subtracts from the result.
    Run("bool_addpoly_B({{2, 2, 8, 2, 8, 8, 2, 8}})\n"
        "local r = bool_subtract(false)\n"
        "print(#r, ' ', #r[1])\n"
        "local g = bool_growshrink(0, false, true)\n"
        "print(' ', #g)");
    EXPECT_EQ(editor.OfCode(smPoly).size(), 1u);
    EXPECT_EQ(editor.Output(), "1 22 1");
}

TEST_F(VorLua, EditorLeavingMidRunDoesNotStopTheHost)
{
    ScriptRunOptions options;
    options.leaveAfter = 5;
    ASSERT_TRUE(editor.Run("for i = 1, 200000 do rectangle(0, 0, i, i) end", options));
    EXPECT_EQ(editor.Messages.size(), 5u);
    // The next client is served by the same process.
    Run("print('next')");
    EXPECT_EQ(editor.Output(), "next");
    EXPECT_TRUE(!vortest::WaitForExit(host, 0));
}

TEST_F(VorLua, OversizedScriptEndsTheConnectionUnread)
{
    ScriptRunOptions options;
    TFakeEditor::AppendRequest(options.rawRequests, srScript, kMaxScriptSize + 1);
    ASSERT_TRUE(editor.Run("", options));
    EXPECT_TRUE(editor.EndedCleanly);
    EXPECT_TRUE(editor.Messages.empty());
    Run("print('fine')");
    EXPECT_EQ(editor.Output(), "fine");
}

TEST_F(VorLua, EndsWhenTheEditorProcessEnds)
{
    vortest::TempDir own;
    // An idle host, then one in the middle of an endless script.
    for (bool busy : {false, true}) {
        SCOPED_TRACE(busy);
        const pid_t editorProcess = vortest::StartHost("/bin/sleep", {"30"});
        ASSERT_GT(editorProcess, 0);
        const pid_t lua = StartVorLua(own.Path(), {"Window=" + std::to_string(editorProcess)});
        ASSERT_GT(lua, 0);
        std::future<void> run;
        if (busy) {
            // The editor must be in before the environment changes back.
            const fs::path socket = own.Path() / "vorant" / "vorant_lua";
            WaitForSocket(socket, true);
            ::setenv("XDG_RUNTIME_DIR", own.Path().c_str(), 1);
            run = std::async(std::launch::async, [] {
                TFakeEditor e;
                e.Run("while true do end");
            });
            WaitForSocket(socket, false);
            ::setenv("XDG_RUNTIME_DIR", runtime->Path().c_str(), 1);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        EXPECT_FALSE(vortest::WaitForExit(lua, 0));
        ::kill(editorProcess, SIGKILL);
        const auto start = Clock::now();
        const bool ended = vortest::WaitForExit(lua, 10000);
        const auto took = Ms(Clock::now() - start);
        vortest::StopHost(editorProcess);
        EXPECT_TRUE(ended);
        EXPECT_LT(took, 5000); // checked every 100 ms; room for a loaded machine
        if (!ended)
            vortest::StopHost(lua);
        if (run.valid())
            run.get();
        // No socket is left behind.
        EXPECT_FALSE(fs::exists(own.Path() / "vorant" / "vorant_lua"));
    }

    // An id that names no process ends it at the first look.
    const pid_t lua = StartVorLua(own.Path(), {"Window=999999999"});
    EXPECT_TRUE(vortest::WaitForExit(lua, 10000));
    vortest::StopHost(lua);
}

TEST_F(VorLua, StandAloneShowsItsFormAndServesScripts)
{
    vortest::TempDir own;
    const pid_t lua = StartVorLua(own.Path(), {});
    ASSERT_GT(lua, 0);
    ::setenv("XDG_RUNTIME_DIR", own.Path().c_str(), 1);
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(editor.Run("print(" + std::to_string(i) + ")"));
        EXPECT_EQ(editor.Output(), std::to_string(i));
    }
    // A run stuck in a library call ends the run, not the program the user
    // started: it starts afresh in the same process.
    ScriptRunOptions stuck;
    stuck.timeoutMs = 1000;
    const auto start = Clock::now();
    ASSERT_TRUE(editor.Run("io.write('kept') os.execute('sleep 300')", stuck));
    EXPECT_LT(Ms(Clock::now() - start), 30000);
    EXPECT_TRUE(editor.EndedCleanly);
    EXPECT_EQ(editor.Error(), std::make_pair(0, std::string("Time out!")));
    EXPECT_EQ(editor.Output(), "kept");
    ASSERT_TRUE(editor.Run("print('again')"));
    EXPECT_EQ(editor.Output(), "again");
    ::setenv("XDG_RUNTIME_DIR", runtime->Path().c_str(), 1);
    EXPECT_FALSE(vortest::WaitForExit(lua, 200));
    vortest::StopHost(lua);
}

TEST_F(VorLua, NetlistCreatedAndRoutedAroundTheEditorsObstructions)
{
    // An obstruction far from the nets: reported, kept, never in the way.
    editor.QueryFixture = {{{-300, -300}, {-290, -300}, {-290, -290}}};
    Run("local t = createnetlist(1, 1, {100, 0, -100, 0, 0, 100, 0, -100}, {0, 0, 10, 2})\n"
        "print(#t)\n"
        "autowiremulti(0, 1, 1, t)\n",
        602000); // attempts of 100 s: none ends on its limit
    EXPECT_EQ(editor.Error().first, -2);
    // Only netlist creation asked; routing used what it left.
    ASSERT_EQ(editor.Queries.size(), 1u);
    EXPECT_EQ(editor.Queries[0], (std::array<double, 4>{-100, -100, 100, 100}));
    const std::string out = editor.Output();
    EXPECT_EQ(out.rfind("Create Netlist: 4 available bondpads.\n8", 0), 0u) << out;
    EXPECT_NE(out.find("Found a solution - cost: "), std::string::npos) << out;
    EXPECT_NE(out.find("Routing succeeded! Cost: "), std::string::npos) << out;
    const auto wires = editor.OfCode(smWire);
    ASSERT_EQ(wires.size(), 2u);
    for (const ScriptMessage& w : wires) {
        EXPECT_EQ(w.Int(0), 0);
        EXPECT_DOUBLE_EQ(w.Double(4), 1);
    }
}

TEST_F(VorLua, RoutingWithoutTimeForAnAttemptSendsStraightWires)
{
    Run("autowiremulti(0, 1, 1, {0, 0}, {1, 0})", 2000);
    EXPECT_EQ(editor.Error().first, -2);
    EXPECT_EQ(editor.Output(), "Timeout - trying again\nTimeout - trying again\nTimeout - trying again\n"
                               "Timeout - trying again\nTimeout - increasing quantization\n"
                               "Timeout - trying again\nRouting failed!\n");
    const auto wires = editor.OfCode(smWire);
    ASSERT_EQ(wires.size(), 1u);
    EXPECT_EQ(wires[0].payload.size(), 12u + 32u);
    EXPECT_EQ(wires[0].Doubles(12, 4), (std::vector<double>{0, 0, 1, 0}));
    // The query asked for the nets' box with its margin.
    ASSERT_EQ(editor.Queries.size(), 1u);
    EXPECT_EQ(editor.Queries[0], (std::array<double, 4>{-20, -20, 21, 20}));
}

TEST_F(VorLua, FreshHostsRouteANetlistIdentically)
{
    const std::string script = "autowiremulti(0, 1, 1, {0, 0, 100, 30, 0, 30, 100, 0, 50, -30, 50, 60})";
    std::vector<std::vector<ScriptMessage>> runs;
    for (int i = 0; i < 2; ++i) {
        vortest::TempDir own;
        const pid_t lua = StartVorLua(own.Path(), {"Window=" + std::to_string(::getpid())});
        ASSERT_GT(lua, 0);
        WaitForSocket(own.Path() / "vorant" / "vorant_lua", true);
        ::setenv("XDG_RUNTIME_DIR", own.Path().c_str(), 1);
        TFakeEditor fresh;
        fresh.QueryFixture = {{{40, 10}, {60, 10}, {60, 20}, {40, 20}}};
        // Time enough that no attempt ends on its limit, also in slow
        // (instrumented) builds: a timed-out attempt would make the runs differ.
        ScriptRunOptions options;
        options.timeoutMs = 602000;
        options.silenceMs = 300000;
        EXPECT_TRUE(fresh.Run(script, options));
        ::setenv("XDG_RUNTIME_DIR", runtime->Path().c_str(), 1);
        vortest::StopHost(lua);
        runs.push_back(fresh.Messages);
    }
    ASSERT_EQ(runs[0].size(), runs[1].size());
    EXPECT_GE(runs[0].size(), 4u); // query, three wires, output line
    for (size_t i = 0; i < runs[0].size(); ++i) {
        EXPECT_EQ(runs[0][i].code, runs[1][i].code);
        EXPECT_EQ(runs[0][i].payload, runs[1][i].payload);
    }
}

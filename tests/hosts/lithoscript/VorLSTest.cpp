// VorLS with a stand-in engine: the program and a stand-in (as
// libtess2c.so) are copied into a folder of their own and run as the
// editor runs them.
#include "common/TestSupport.h"
#include "common_script/FakeEditor.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace ScriptPipeProtocol;
using vortest::ScriptRunOptions;
using vortest::TFakeEditor;
namespace fs = std::filesystem;

namespace {

// Each test gets its own folders, program process and editor. Start has to come before Run, as it
// sets the environment and launches the program that the scripts go to.
class VorLS : public ::testing::Test {
protected:
    void TearDown() override
    {
        vortest::StopHost(host);
        ::unsetenv("XDG_RUNTIME_DIR");
        ::unsetenv("XDG_CONFIG_HOME");
    }

    // Starts the copied program with the engine variant (none: no engine).
    void Start(const char* engine)
    {
        // Program and engine land in the same fresh folder, the engine under one fixed name, so
        // the variant passed in is the only one there. copy_file throws if the target already
        // exists.
        fs::copy_file(vortest::BinDir() / "VorLS", programs.Path() / "VorLS");
        if (engine)
            fs::copy_file(engine, programs.Path() / "libtess2c.so");
        ::setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", config.Path().c_str(), 1);
        host = vortest::StartHost((programs.Path() / "VorLS").string(),
                                  {"Window=" + std::to_string(::getpid())});
        // A fatal assertion leaves only this helper: the calling test still goes on to its Run.
        ASSERT_GT(host, 0);
    }

    // Returns the fixture's own editor, not a copy, so references into its messages show the
    // latest run.
    TFakeEditor& Run(const std::string& script, int64_t timeoutMs = 0)
    {
        ScriptRunOptions options;
        options.timeoutMs = timeoutMs;
        EXPECT_TRUE(editor.Run(script, options));
        EXPECT_TRUE(editor.EndedCleanly);
        return editor;
    }

    vortest::TempDir programs, runtime, config;
    pid_t host = -1;
    TFakeEditor editor{kPipeLithoscript};
};

} // namespace

TEST_F(VorLS, TheEngineRunsScriptsThroughTheWriters)
{
    Start(STANDIN_CURRENT);
    Run("rect 1 2 3 4\n"
        "layer #5/2\n"
        "poly 3 0 0 10 0 10 10\n"
        "wire 1 2.5 2 0 0 10 0\n"
        "text A 1 0 0 1 5 6\n"
        "trap 0 0 1 0 1 1 0 1\n"
        "node 1 2 90\n"
        "param w 2.5\n"
        "msg 3 bad value\n"
        "timeout\n",
        2500);
    const auto& m = editor.Messages;
    ASSERT_EQ(m.size(), 10u);
    // One code per script line, in script order; the "msg" and "timeout" lines both arrive as text
    // lines.
    const std::vector<int32_t> codes = {smRect, smLayer, smPoly, smWire, smText,
                                        smTrapezoid, smSnapNode, smParameter, smTextLine, smTextLine};
    for (size_t i = 0; i < codes.size(); ++i)
        EXPECT_EQ(m[i].code, codes[i]) << i;
    EXPECT_EQ(m[0].Doubles(0, 4), (std::vector<double>{1, 2, 3, 4}));
    EXPECT_EQ(m[1].Text(0), "#5/2");
    EXPECT_EQ(m[4].Doubles(0, 6), (std::vector<double>{1, 0, 0, 1, 5, 6}));
    // The name follows the six matrix values: 6 * 8 bytes = 48.
    EXPECT_EQ(m[4].Text(48), "A");
    // A text line starts with its line number in 4 bytes, and the text follows at offset 4.
    EXPECT_EQ(m[8].Int(0), 3);
    EXPECT_EQ(m[8].Text(4), "bad value");
    // The 2500 ms given to Run reach the engine as 2.5 seconds.
    EXPECT_EQ(m[9].Text(4), "timeout 2.5");
    EXPECT_TRUE(fs::exists(config.Path() / "tessflow" / "TessConfig.ini"));

    // The same loaded engine runs the next script; a time-out of 0 gives
    // it 10000 seconds.
    Run("timeout\ncount\n", 0);
    ASSERT_EQ(editor.Messages.size(), 2u);
    EXPECT_EQ(editor.Messages[0].Text(4), "timeout 10000");
    // The engine counts a script before running its lines, so the second reports 2; a freshly
    // loaded engine would report 1.
    EXPECT_EQ(editor.Messages[1].Text(4), "scripts 2");
}

TEST_F(VorLS, TheOlderNamesWorkAlike)
{
    Start(STANDIN_OLDER);
    Run("rect 1 2 3 4\ntimeout\n", 2500);
    ASSERT_EQ(editor.Messages.size(), 2u);
    EXPECT_EQ(editor.Messages[0].code, smRect);
    EXPECT_EQ(editor.Messages[1].Text(4), "timeout 2.5");
}

TEST_F(VorLS, WithoutAUsableEngineEveryScriptIsAnswered)
{
    // The cast gives both list elements the same type, without which the list's type could not be
    // deduced.
    for (const char* engine : {static_cast<const char*>(nullptr), STANDIN_NOEXEC}) {
        SCOPED_TRACE(engine ? engine : "no engine");
        Start(engine);
        const std::string expected =
            "Error: Unable to start the Lithoscript engine.\n\nPlease check whether the folder " +
            (config.Path() / "tessflow").string() +
            " exists and contains a valid initialization file.";
        // The second round shows that a failed start leaves the program running and answering.
        for (int run = 0; run < 2; ++run) {
            Run("rect 1 2 3 4\n");
            ASSERT_EQ(editor.Messages.size(), 1u);
            EXPECT_EQ(editor.Error(), std::make_pair(1, expected));
        }
        // Clears the folder for the next Start, whose copies need free names. Removing the library
        // that the first round never had is no error.
        vortest::StopHost(host);
        fs::remove(programs.Path() / "VorLS");
        fs::remove(programs.Path() / "libtess2c.so");
    }
}

// Script runs end to end with the real Python and Lithoscript hosts and the
// Lua host's routing, each started by the editor from a folder of programs
// the test puts together (Lithoscript with a stand-in engine beside it).

#include "ScriptRunSupport.h"

#include "components/DlgScriptEditor.h"
#include "components/KtCodeEdit.h"
#include "components/KtDialogEntries.h"
#include "core/document/Q5UndoList.h"
#include "core/objects/DpWire.h"
#include "core/scripting/ScriptRun.h"
#include "foundation/KtLayer.h"

#include <QCoreApplication>
#include <QTabBar>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <pthread.h>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

class ScriptRunHosts : public runtest::ScriptRunFixture {
protected:
    void SetUp() override
    {
        ScriptRunFixture::SetUp();
        for (const char* program : {"VorPython", "VorLS", "VorLua"})
            fs::copy_file(vortest::BinDir() / program, programs_.Path() / program);
        fs::copy_file(STANDIN_CURRENT, programs_.Path() / "libtess2c.so");
        engine->ProbeInterpreters(programs_.Path().string());
        ASSERT_TRUE(engine->PythonAvailable && engine->LithoscriptAvailable && engine->LuaAvailable);
        engine->ScriptTimeOut = 0;
    }

    TDpScript* Run(int kind, const char* script)
    {
        switch (kind) {
        case skPython: return symbol->AddPythonScript(script, nullptr, 0, 1000, nullptr, 0, 0);
        case skLithoscript: return symbol->AddLithoscriptScript(script, nullptr, 0, 1000, nullptr, 0, 0);
        default: return symbol->AddLuaScript(script, nullptr, 0, 1000, nullptr, 0, 0);
        }
    }
    // The script object alone selected, as a user leaves it before a rerun.
    void SelectOnly(TDpScript* r)
    {
        symbol->DeSelectAll();
        r->Select();
        symbol->EvaluateSelection();
    }
    static std::vector<double> Box(const TVorObject* o)
    {
        double box[4];
        o->GetMinMax(box);
        return {box[0], box[1], box[2], box[3]};
    }
    static std::vector<double> Points(const TVorObject* o)
    {
        const auto* w = static_cast<const TDpWire*>(o);
        std::vector<double> xy(2 * w->GetNumPoints());
        w->GetData(xy.data(), w->GetNumPoints());
        return xy;
    }
    std::vector<TVorObject*> Wires() const
    {
        std::vector<TVorObject*> out;
        for (TVorObject* r = symbol->GetObjectList(); r && r->Length(); r = r->NextObject())
            if (r->Kind() == okWire)
                out.push_back(r);
        return out;
    }
    // Runs `call` between two rectangles in the host of `kind` (a Python
    // call without its "vorant."): the run ends without an error or a box,
    // its output says `said` alone, and both rectangles arrive. The script
    // object, or null when the run gave none.
    TDpScript* RunBetweenRectangles(int kind, const std::string& call, const std::string& said)
    {
        const std::string prefix = kind == skLua ? "" : "vorant.";
        const std::string script =
            prefix + "rectangle(0, 0, 1, 1)\n" + prefix + call + "\n" + prefix + "rectangle(2, 2, 3, 3)\n";
        pane.clear();
        boxes.texts.clear();
        TDpScript* r = Run(kind, script.c_str());
        EXPECT_NE(r, nullptr);
        if (!r)
            return nullptr;
        EXPECT_EQ(engine->ScriptErrorLine, -1);
        EXPECT_TRUE(Boxes().empty());
        const std::vector<TVorObject*> m = Members(r);
        EXPECT_EQ(m.size(), 2u);
        if (m.size() == 2) {
            EXPECT_EQ(Box(m[0]), (std::vector<double>{0, 0, 1000, 1000}));
            EXPECT_EQ(Box(m[1]), (std::vector<double>{2000, 2000, 3000, 3000}));
        }
        EXPECT_EQ(pane, std::vector<std::string>{said});
        return r;
    }

    vortest::TempDir programs_;
};

// Children of this process that have ended and were never reaped.
int EndedUnreapedChildren()
{
    int count = 0;
    std::error_code error;
    for (const auto& task : fs::directory_iterator("/proc/self/task", error)) {
        std::ifstream list(task.path() / "children");
        for (pid_t child = 0; list >> child;) {
            std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
            std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
            const size_t close = text.rfind(')');
            if (close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z')
                ++count;
        }
    }
    return count;
}

} // namespace

TEST_F(ScriptRunHosts, PythonObjectsAreInsertedErrorsPointIntoTheScriptAndARerunStartsAFreshProcess)
{
    // Through the script mode: the editor's Python tab, OK, placed at the
    // released point.
    const TKtDialogHook old = SetDialogHook([](const char*, void* p) {
        auto* dialog = static_cast<TDlgScriptEditor*>(p);
        for (int k = 0; k < dialog->LanguageTab->count(); ++k)
            if (dialog->LanguageTab->tabText(k) == QStringLiteral("Python"))
                dialog->LanguageTab->setCurrentIndex(k);
        dialog->ScriptMemo->setPlainText("vorant.rectangle(0, 0, 1, 2)\nvorant.rectangle(1, 1, 3, 3)\nprint('made')");
        dialog->OkButtonClick();
        return true;
    });
    ScriptRun::InsertScriptObject(symbol, nullptr, 0, 5000, 0);
    SetDialogHook(old);
    ASSERT_EQ(symbol->NumSelected, 1u);
    auto* r = static_cast<TDpScript*>(symbol->CExtra().SingleSelected);
    ASSERT_EQ(r->Kind(), okScript);
    EXPECT_EQ(r->GetScriptKind(), skPython);
    const std::vector<TVorObject*> m = Members(r);
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(Box(m[0]), (std::vector<double>{5000, 0, 6000, 2000}));
    EXPECT_EQ(Box(m[1]), (std::vector<double>{6000, 1000, 8000, 3000}));
    EXPECT_EQ(pane, std::vector<std::string>{"made"});
    EXPECT_EQ(engine->ScriptErrorLine, -1);
    // The host served its one run and is gone: ended and reaped.
    EXPECT_EQ(engine->InterpreterProcess[TQ5Engine::ipPython], 0);
    EXPECT_EQ(EndedUnreapedChildren(), 0);

    // The rerun replaces the object by a fresh run in a new process.
    symbol->UndoList->Clear();
    layout->RerunScript();
    ASSERT_EQ(symbol->NumSelected, 1u);
    r = static_cast<TDpScript*>(symbol->CExtra().SingleSelected);
    EXPECT_EQ(r->NumMembers(), 2);
    EXPECT_EQ(symbol->Records().Count(), 3u);
    EXPECT_EQ(EndedUnreapedChildren(), 0);

    // The editor's "import vorant" line does not count.
    TDpScript* bad = Run(skPython, "x = 1\nundefined_name\n");
    ASSERT_NE(bad, nullptr);
    EXPECT_EQ(engine->ScriptErrorLine, 2);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_NE(Boxes()[0].find("NameError"), std::string::npos) << Boxes()[0];
}

TEST_F(ScriptRunHosts, LithoscriptRunsInItsKeptHostReportsItsErrorLineAndReruns)
{
    boxes.answer = mrYes;
    TDpScript* r = Run(skLithoscript, "layer #5/2\nrect 1 2 3 4\nwire 0 0.5 2 0 0 10 0\n");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(engine->ScriptErrorLine, -1);
    const std::vector<TVorObject*> m = Members(r);
    ASSERT_EQ(m.size(), 2u);
    const TQ5Layer* layer = layout->LayerExists(5, 2);
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(m[0]->Kind(), okRect);
    EXPECT_EQ(m[0]->GetLayer(), layer->Id);
    EXPECT_EQ(Box(m[0]), (std::vector<double>{1000, 2000, 3000, 4000}));
    ASSERT_EQ(m[1]->Kind(), okWire);
    EXPECT_EQ(static_cast<const TDpWire*>(m[1])->GetWidth(), 500.0);
    EXPECT_EQ(Points(m[1]), (std::vector<double>{0, 0, 10000, 0}));
    const pid_t kept = engine->InterpreterProcess[TQ5Engine::ipLithoscript];
    EXPECT_GT(kept, 0);

    SelectOnly(r);
    symbol->UndoList->Clear();
    layout->RerunScript();
    ASSERT_EQ(symbol->NumSelected, 1u);
    EXPECT_EQ(static_cast<TDpScript*>(symbol->CExtra().SingleSelected)->NumMembers(), 2);
    EXPECT_EQ(symbol->Records().Count(), 3u);
    EXPECT_EQ(engine->InterpreterProcess[TQ5Engine::ipLithoscript], kept);

    // Lithoscript has no prefix lines without parameters.
    boxes.texts.clear();
    Run(skLithoscript, "rect 0 0 1 1\nmsg 2 bad value\n");
    EXPECT_EQ(engine->ScriptErrorLine, 2);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"bad value"});
    EXPECT_EQ(engine->InterpreterProcess[TQ5Engine::ipLithoscript], kept);
}

// ---------------------------------------------------------------- routing

namespace {

// Routing in instrumented builds is many times slower: attempts of 100 s,
// none of which ends on its limit.
constexpr int kRoutingTimeOutMs = 602000;

double FarthestFromTheAxis(const std::vector<double>& xy)
{
    double far = 0;
    for (size_t i = 1; i < xy.size(); i += 2)
        far = std::max(far, std::fabs(xy[i]));
    return far;
}

} // namespace

TEST_F(ScriptRunHosts, AutowireIsRoutedByTheEditorAroundTheSymbolsObjects)
{
    vortest::Stored(symbol->AddRectangle(9500, -3000, 10500, 3000, 0).Record());
    engine->ScriptTimeOut = kRoutingTimeOutMs;
    TDpScript* r = Run(skLua,
                       "autowiregrid(-5, -6, 25, 6, 0.5, 0.5)\n"
                       "autowire(0, 0.5, 0.5, 0, 0, 20, 0)\n"
                       "autowire(0, 0.5, 0.5, 0, 0, 20, 100)\n");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(engine->ScriptErrorLine, -1);
    const std::vector<TVorObject*> m = Members(r);
    ASSERT_EQ(m.size(), 1u);
    ASSERT_EQ(m[0]->Kind(), okWire);
    EXPECT_EQ(static_cast<const TDpWire*>(m[0])->GetWidth(), 500.0);
    const std::vector<double> xy = Points(m[0]);
    ASSERT_GE(xy.size(), 6u);
    EXPECT_EQ(xy[0], 0);
    EXPECT_EQ(xy[1], 0);
    EXPECT_EQ(xy[xy.size() - 2], 20000);
    EXPECT_EQ(xy[xy.size() - 1], 0);
    EXPECT_GT(FarthestFromTheAxis(xy), 3000);   // round the bar
    ASSERT_EQ(pane.size(), 1u);
    EXPECT_EQ(pane[0].rfind("Autorouting failed from (", 0), 0u) << pane[0];
}

TEST_F(ScriptRunHosts, AutowiremultiAsksTheEditorForObstructionsAndLaysItsWires)
{
    vortest::Stored(symbol->AddRectangle(45000, -10000, 55000, 10000, 0).Record());
    engine->ScriptTimeOut = kRoutingTimeOutMs;
    TDpScript* r = Run(skLua, "autowiremulti(0, 1, 1, {0, 0}, {100, 0})\n");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(engine->ScriptErrorLine, -1);
    const std::vector<TVorObject*> m = Members(r);
    ASSERT_EQ(m.size(), 1u);
    ASSERT_EQ(m[0]->Kind(), okWire);
    EXPECT_EQ(static_cast<const TDpWire*>(m[0])->GetWidth(), 1000.0);
    const std::vector<double> xy = Points(m[0]);
    ASSERT_GE(xy.size(), 6u);
    // From one terminal to the other, either way round.
    EXPECT_NEAR(std::min(xy[0], xy[xy.size() - 2]), 0, 1e-6);
    EXPECT_NEAR(std::max(xy[0], xy[xy.size() - 2]), 100000, 1e-6);
    EXPECT_GT(FarthestFromTheAxis(xy), 10000);   // round the obstruction
    EXPECT_EQ(std::count(pane.begin(), pane.end(), "1 obstructions sent to script interpreter"), 1);
    EXPECT_EQ(std::count_if(pane.begin(), pane.end(),
                            [](const std::string& l) { return l.rfind("Routing succeeded! Cost: ", 0) == 0; }),
              1);
}

TEST_F(ScriptRunHosts, ANetlistWithoutWidthIsAFailedRouteWithStraightWires)
{
    engine->ScriptTimeOut = kRoutingTimeOutMs;
    TDpScript* r = Run(skLua, "autowiremulti(0, 0, 1, {0, 0}, {100, 0})\n");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(pane, std::vector<std::string>{"Routing failed!"});
    const std::vector<TVorObject*> m = Members(r);
    ASSERT_EQ(m.size(), 1u);
    ASSERT_EQ(m[0]->Kind(), okWire);
    EXPECT_EQ(Points(m[0]), (std::vector<double>{0, 0, 100000, 0}));
}

TEST_F(ScriptRunHosts, AnEditorStartedWithTheInterruptIgnoredStillEndsAPythonRunAtItsTimeOut)
{
    // As after a start with "&" from a script: SIGINT ignored and blocked.
    struct sigaction ignore {}, old {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGINT, &ignore, &old);
    sigset_t interrupt, oldMask;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    ::pthread_sigmask(SIG_BLOCK, &interrupt, &oldMask);
    constexpr int kTimeoutMs = 2000;
    engine->ScriptTimeOut = kTimeoutMs;
    const auto start = std::chrono::steady_clock::now();
    TDpScript* r = Run(skPython, "import time\ntime.sleep(300)\n");
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    ::pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
    ::sigaction(SIGINT, &old, nullptr);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(engine->ScriptErrorMessage, "Timeout error in script!");
    // The time-out, the interrupt's second, and the start of a fresh host:
    // ten times a quiet run; the sleep alone would take 300 s.
    EXPECT_LT(ms, 30000);
    // The host that timed out is reaped with its run, not left ended.
    EXPECT_EQ(engine->InterpreterProcess[TQ5Engine::ipPython], 0);
    EXPECT_EQ(EndedUnreapedChildren(), 0);
}

// The Lua host serves one run after another; killed between runs, it is
// reaped when it ends, not left a zombie until the next run, and the next
// run starts a fresh one.
TEST_F(ScriptRunHosts, AKeptHostKilledBetweenRunsIsReapedAndReplaced)
{
    ASSERT_NE(Run(skLua, "rectangle(0, 0, 1, 1)\n"), nullptr);
    const pid_t host = engine->InterpreterProcess[TQ5Engine::ipLua];
    ASSERT_GT(host, 0);
    ASSERT_EQ(::kill(host, SIGKILL), 0);
    // Its end within a second or two; ten times that before giving up.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (engine->InterpreterProcess[TQ5Engine::ipLua] != 0 && std::chrono::steady_clock::now() < until) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(engine->InterpreterProcess[TQ5Engine::ipLua], 0);
    EXPECT_EQ(EndedUnreapedChildren(), 0);
    TDpScript* r = Run(skLua, "rectangle(2, 2, 3, 3)\n");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(Members(r).size(), 1u);
    EXPECT_GT(engine->InterpreterProcess[TQ5Engine::ipLua], 0);
    EXPECT_NE(engine->InterpreterProcess[TQ5Engine::ipLua], host);
}

// An object whose values its record cannot hold is left out of a run, in
// either host: the run's output names it and says what is past, and the
// objects before and after it arrive as they are.
TEST_F(ScriptRunHosts, AnObjectItsRecordCannotHoldIsLeftOutAndNamedWhileTheRestArrives)
{
    const std::string field = " holds values beyond what its record can keep; it was left out.";
    const std::string range = " would lie beyond the coordinate range of a layout; it was left out.";
    const struct {
        const char* call;   // the same in Lua and, behind "vorant.", in Python
        const char* python; // where the Python call differs
        std::string said;
    } cases[] = {
        // An arc's start x keeps 48 bits of thousandths, its end x 62.
        {"arc(0, 0, 150000000, 0, 0, 10, 16, 0, 1)", nullptr, "Script: the arc" + field},
        {"arc(0, 0, 10, 0, 2400000000000, 0, 16, 0, 1)", nullptr, "Script: the arc" + field},
        {"rpoly(0, 0, 150000000, 0, 6)", nullptr, "Script: the regular polygon" + field},
        {"wire(0, 2e12, {0, 0, 100, 0})", "wire(0, 2e12, [0, 0, 100, 0])", "Script: the wire" + field},
        {"arcwire(0, 0, 10, 0, 0, 10, 2e12, 0, 16, 0, 1)", nullptr, "Script: the arc-shaped wire" + field},
        {"rectangle(0, 0, 1e13, 1)", nullptr, "Script: the rectangle" + range},
    };
    for (const auto& c : cases)
        for (const int kind : {skLua, skPython}) {
            SCOPED_TRACE(std::string(c.call) + (kind == skLua ? " in Lua" : " in Python"));
            RunBetweenRectangles(kind, kind == skPython && c.python ? c.python : c.call, c.said);
        }
}

// A NaN, an infinity or a value beyond what the script interface carries is
// refused where it enters (the host, or the editor's decoder), and an
// object the symbol refuses to store is refused with its cause: either way
// the object is named in the run's output and left out, counted in the
// run's total, and the rest of the run arrives, in Lua and Python alike.
TEST_F(ScriptRunHosts, AValueThatIsNoNumberOrBeyondTheInterfaceLeavesItsObjectOutAndNamed)
{
    TQ5Symbol* cell = layout->AddSymbol(layout->GetFreeSymbolIndex(), "CELLB");
    ASSERT_NE(cell, nullptr);
    vortest::Stored(cell->AddRectangle(0, 0, 1000, 1000, 0).Record());
    const std::string nan = " holds a value that is not a finite number; it was left out.";
    const std::string carry = " holds a value beyond what the script interface can carry; it was left out.";
    const std::string field = " holds values beyond what its record can keep; it was left out.";
    const std::string range = " would lie beyond the coordinate range of a layout; it was left out.";
    const std::string nothing = " scales its symbol to nothing (magnification 0); it was left out.";
    // A symbol that places the running one: placing it there would close a loop.
    TQ5Symbol* outer = layout->AddSymbol(layout->GetFreeSymbolIndex(), "OUTER");
    ASSERT_NE(outer, nullptr);
    vortest::Stored(outer->AddSymbolRef(symbol->Index, nullptr).Record());
    // NAN, INF and BIG stand for each language's NaN, infinity and 10^10.
    const struct {
        const char* lua;
        const char* python;   // behind "vorant."
        std::string said;
        std::string saidInPython;   // where Python's words differ
    } cases[] = {
        {"rectangle(0, 0, NAN, 1)", "rectangle(0, 0, NAN, 1)", "Script: the rectangle" + nan, ""},
        {"rectangle(0, 0, 1, -INF)", "rectangle(0, 0, 1, -INF)", "Script: the rectangle" + nan, ""},
        {"box(0, 0, 1, 1, INF)", "box(0, 0, 1, 1, INF)", "Script: the box" + nan, ""},
        {"circle(0, 0, INF)", "circle(0, 0, INF)", "Script: the circle" + nan, ""},
        {"polygon({0, 0, 10, 0, NAN, 10})", "polygon([0, 0, 10, 0, NAN, 10])", "Script: the polygon" + nan, ""},
        {"rpoly(0, 0, 10, 0, NAN)", "rpoly(0, 0, 10, 0, NAN)", "Script: the regular polygon" + nan, ""},
        {"rpoly(0, 0, 10, 0, BIG)", "rpoly(0, 0, 10, 0, BIG)", "Script: the regular polygon" + carry, ""},
        {"arc(0, 0, 10, 0, 0, 10, NAN, 0, 1)", "arc(0, 0, 10, 0, 0, 10, NAN, 0, 1)", "Script: the arc" + nan, ""},
        {"arc(0, 0, 10, 0, 0, 10, 16, NAN, 1)", "arc(0, 0, 10, 0, 0, 10, 16, NAN, 1)", "Script: the arc" + nan, ""},
        {"arcwire(0, 0, 10, 0, 0, 10, 1, 0, -INF, 0, 1)", "arcwire(0, 0, 10, 0, 0, 10, 1, 0, BIG, 0, 1)",
         "Script: the arc-shaped wire" + nan, "Script: the arc-shaped wire" + carry},
        {"wire(NAN, 1, {0, 0, 10, 0})", "wire(NAN, 1, [0, 0, 10, 0])", "Script: the wire" + nan, ""},
        {"wire(BIG, 1, {0, 0, 10, 0})", "wire(BIG, 1, [0, 0, 10, 0])", "Script: the wire" + carry, ""},
        {"wire(1e400, 1, {0, 0, 10, 0})", "wire(10**400, 1, [0, 0, 10, 0])", "Script: the wire" + nan,
         "Script: the wire" + carry},
        {"wire(0, NAN, {0, 0, 10, 0})", "wire(0, NAN, [0, 0, 10, 0])", "Script: the wire" + nan, ""},
        {"snapnode(0, 0, NAN)", "snapnode(0, 0, NAN)", "Script: the snap node" + nan, ""},
        {"symbol('CELLB', {NAN, 0})", "symbol('CELLB', NAN, 0)", "Script: the instance of symbol \"CELLB\"" + nan,
         ""},
        {"symbolarray('CELLB', 0, 0, 2, 2, 10, 10, NAN, 0, 0)", "symbolarray('CELLB', 0, 0, 2, 2, 10, 10, NAN, 0, 0)",
         "Script: the array of symbol \"CELLB\"" + nan, ""},
        {"symbolarray('CELLB', 0, 0, NAN, 2, 10, 10, 1, 0, 0)", "symbolarray('CELLB', 0, 0, NAN, 2, 10, 10, 1, 0, 0)",
         "Script: the array of symbol \"CELLB\"" + nan, ""},
        {"symbolarray('CELLB', 0, 0, BIG, 2, 10, 10, 1, 0, 0)", "symbolarray('CELLB', 0, 0, BIG, 2, 10, 10, 1, 0, 0)",
         "Script: the array of symbol \"CELLB\"" + field, "Script: the array of symbol \"CELLB\"" + carry},
        // Refused by the symbol, not by the interface: the cause's words.
        {"symbolarray('CELLB', 0, 0, 2, 2, 10, 10, 1e300, 0, 0)", "symbolarray('CELLB', 0, 0, 2, 2, 10, 10, 1e13, 0, 0)",
         "Script: the array of symbol \"CELLB\"" + range, ""},
        {"symbol('CELLB', {1e13, 0})", "symbol('CELLB', 1e13, 0)", "Script: the instance of symbol \"CELLB\"" + range,
         ""},
        // A placement of magnification 0 places nothing any file keeps.
        {"symbolarray('CELLB', 0, 0, 2, 2, 10, 10, 0, 0, 0)", "symbolarray('CELLB', 0, 0, 2, 2, 10, 10, 0, 0, 0)",
         "Script: the array of symbol \"CELLB\"" + nothing, ""},
        {"symbol('CELLB', {0, 0, 0, 0, 5, 5})", "symbol('CELLB', 0, 0, 5, 0, 0, 5)",
         "Script: the instance of symbol \"CELLB\"" + nothing, ""},
        // A literal beyond the double range: an infinity in Lua, an integer
        // beyond what the interface carries in Python; left out either way.
        {"rpoly(0, 0, 10, 0, 1e400)", "rpoly(0, 0, 10, 0, 10**400)", "Script: the regular polygon" + nan,
         "Script: the regular polygon" + carry},
        {"rectangle(0, 0, 1e400, 1)", "rectangle(0, 0, 10**400, 1)", "Script: the rectangle" + nan, ""},
        {"symbol('OUTER', {0, 0})", "symbol('OUTER', 0, 0)",
         "Script: the instance of symbol \"OUTER\" was left out: Cannot insert parent symbol (OUTER) into one of it's "
         "child symbols (" + symbol->Name + ")!",
         ""},
        // Everything placed by a transform that is no number.
        {"applytransform({NAN, 0})\nrectangle(5, 5, 6, 6)\ncleartransform()",
         "applytransform(NAN, 0)\nvorant.rectangle(5, 5, 6, 6)\nvorant.cleartransform()",
         "Script: the rectangle" + nan, ""},
    };
    const auto spelled = [](std::string text, int kind) {
        const std::pair<const char*, const char*> words[] = {
            {"NAN", kind == skLua ? "(0/0)" : "float('nan')"},
            {"INF", kind == skLua ? "(1/0)" : "float('inf')"},
            {"BIG", kind == skLua ? "1e10" : "10**10"},
        };
        for (const auto& [word, value] : words)
            for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at))
                text.replace(at, std::strlen(word), value);
        return text;
    };
    for (const auto& c : cases)
        for (const int kind : {skLua, skPython}) {
            SCOPED_TRACE(std::string(c.lua) + (kind == skLua ? " in Lua" : " in Python"));
            const std::string& said = kind == skPython && !c.saidInPython.empty() ? c.saidInPython : c.said;
            if (TDpScript* r = RunBetweenRectangles(kind, spelled(kind == skLua ? c.lua : c.python, kind), said))
                EXPECT_EQ(r->NumGenerated(), 2);
        }

    // Every object left out counts in the run's total, past those named.
    for (const int kind : {skLua, skPython}) {
        SCOPED_TRACE(kind == skLua ? "Lua" : "Python");
        const std::string script =
            kind == skLua ? "for i = 1, 25 do rectangle(0, 0, 0/0, 1) end\nrectangle(2, 2, 3, 3)\n"
                          : "for i in range(25):\n    vorant.rectangle(0, 0, float('nan'), 1)\n"
                            "vorant.rectangle(2, 2, 3, 3)\n";
        pane.clear();
        TDpScript* r = Run(kind, script.c_str());
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(Members(r).size(), 1u);
        EXPECT_EQ(pane.size(), 21u);
        EXPECT_EQ(std::count(pane.begin(), pane.end(), "Script: the rectangle" + nan), 20);
        EXPECT_EQ(pane.empty() ? std::string() : pane.back(), "Script: 25 objects in all were left out.");
    }
}

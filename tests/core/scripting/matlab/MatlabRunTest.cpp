// MATLAB script objects run in Octave through TQ5Symbol::AddMatlabScript:
// the workspace the run prepares, members placed with the script, errors
// from Octave and from decoding, cancel, and the process serving the next
// run. Each test keeps one engine, hence one Octave, for all its runs.

#include "MatlabTestSupport.h"

#include "common/BoxTexts.h"
#include "components/DlgCancel.h"
#include "core/document/Q5Engine.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/objects/DpRect.h"
#include "core/objects/DpScript.h"
#include "core/objects/VorMatrix.h"
#include "core/objects/VorObject.h"
#include "core/scripting/OctaveProcess.h"
#include "foundation/KtLayer.h"

#include <QApplication>
#include <QString>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Box {
    double x1, y1, x2, y2;
    int layer;
};

class MatlabRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!mltest::HaveOctave())
            GTEST_SKIP() << "octave-cli is not installed";
        ASSERT_TRUE(engine.MatlabAvailable);
        layout.AddLayer(1, 0, u"metal");
        layout.AddLayer(7, 0, u"it's");
        s = layout.Symbols;
        layout.OnMessage = [this](TQ5Layout*, const char16_t* text) {
            pane.push_back(QString::fromStdU16String(text).toStdString());
        };
    }

    TDpScript* Run(const std::string& script, int bufferKB = 50, const TVorMatrix* m = nullptr)
    {
        boxes.texts.clear();
        return s->AddMatlabScript(script.c_str(), m, 0, 1000000, nullptr, 0, 0, bufferKB);
    }
    // The members behind a script record that are rectangles.
    static std::vector<Box> Rects(const TDpScript* script)
    {
        std::vector<Box> all;
        const TVorObject* r = script->NextObject();
        for (int i = 0; i < script->NumMembers(); ++i, r = r->NextObject()) {
            EXPECT_TRUE(r->HasFlag(ofMember));
            if (r->Kind() != okRect)
                continue;
            double v[4];
            static_cast<const TDpRect*>(r)->GetData(v);
            all.push_back({v[0], v[1], v[2], v[3], r->GetLayer()});
        }
        return all;
    }
    std::string Box0() const
    {
        return boxes.texts.empty() ? std::string() : QString::fromStdU16String(boxes.texts[0]).toStdString();
    }

    TQ5Engine engine;
    TQ5Layout layout;
    TQ5Symbol* s = nullptr;
    vortest::BoxTexts boxes;
    std::vector<std::string> pane;
};

TEST_F(MatlabRun, MembersWorkspaceAndParameters)
{
    // Placed at (5, 0) um: the member moves with the script.
    const TVorMatrix at(1, 0, 0, 1, 5000, 0);
    TDpScript* r = Run("vor_rectangle(0, 0, 1, 2);", 50, &at);
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(boxes.texts.empty()) << Box0();
    EXPECT_FALSE(engine.MatlabScriptFailed);
    EXPECT_EQ(r->NumMembers(), 1);
    EXPECT_EQ(r->NumGenerated(), 1);
    EXPECT_EQ(r->BufferKB(), 50);
    auto rects = Rects(r);
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_DOUBLE_EQ(rects[0].x1, 5000);
    EXPECT_DOUBLE_EQ(rects[0].x2, 6000);
    EXPECT_DOUBLE_EQ(rects[0].y2, 2000);

    // The workspace: the block's size, the layer table, a quoted name, and
    // the symbol's parameters before the script.
    layout.Clear();
    layout.AddLayer(1, 0, u"metal");
    layout.AddLayer(7, 0, u"it's");
    s = layout.Symbols;
    vortest::Stored(s->AddParameter(u"w", 2, 2, 2).Record());
    vortest::Stored(s->AddParameter(u"h", 0.5, 0.5, 0.5).Record());
    r = Run("vor_rectangle(0, 0, w, h); vor_rectangle(0, 0, Vorant.datasize / 1000, numel(Vorant.layers));\n"
            "vor_layer('it''s'); vor_rectangle(0, 0, 1, 1);");
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(boxes.texts.empty()) << Box0();
    rects = Rects(r);
    ASSERT_EQ(rects.size(), 3u);
    EXPECT_DOUBLE_EQ(rects[0].x2, 2000);
    EXPECT_DOUBLE_EQ(rects[0].y2, 500);
    EXPECT_DOUBLE_EQ(rects[1].x2, 51200);
    EXPECT_DOUBLE_EQ(rects[1].y2, 2000);
    EXPECT_EQ(rects[2].layer, layout.GetLayer(u"it's")->Id);

    r = Run("vor_rectangle(0, 0, Vorant.datasize / 1000, 1);", 0);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(Rects(r).size(), 1u);
    EXPECT_DOUBLE_EQ(Rects(r)[0].x2, 1024);

    // A definition and an instance of it: one object, one member.
    r = Run("vor_defstart('sub'); vor_rectangle(0, 0, 1, 1); vor_rectangle(0, 0, 2, 2); vor_deffinish();\n"
            "vor_symbol('sub', [1 0 0; 0 1 0]);");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->NumMembers(), 1);
    EXPECT_EQ(r->NumGenerated(), 1);
    ASSERT_NE(layout.FindSymbol(std::string("sub")), nullptr);

    // Only the record of a script being loaded; nothing runs.
    r = s->AddMatlabScript("vor_rectangle(0, 0, 1, 1);", &at, 0, 1000000, nullptr, 7, 3, 20);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->NumMembers(), 7);
    EXPECT_EQ(r->NumGenerated(), 3);
    EXPECT_DOUBLE_EQ(r->GetMatrix().dx, 5000);

    for (int size : {16777216, -1}) {
        EXPECT_EQ(Run("1;", size), nullptr);
        EXPECT_EQ(Box0(), "Invalid buffer size.");
    }
}

TEST_F(MatlabRun, ErrorsAreShownAndTheProcessServesTheNextRun)
{
    struct Case {
        const char* script;
        int members;
        std::string shown;   // the start of the box text
    };
    const std::vector<Case> cases = {
        // Octave's text after its first "=".
        {"x = no_such_function_here(1);", 0, "'no_such_function_here' undefined"},
        {"vor_rectangle(0, 0, 1, 1); error('stop here');", 1, "stop here"},
        // A parse error in the script does not end Octave.
        {"vor_rectangle(0, 0, 1, 1);\nx = 1 + ;", 0, "parse error near line 2"},
        {"vor_rectangle(0, 0, 1, 1); vor_wire(0, 1, [0 0; 1 1]);", 2, ""},
        {"vor_rectangle(0, 0, 1, 1); vor_symbol('nix', [1 0 0; 0 1 0]);", 1, "Symbol nix does not exist"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        TDpScript* r = Run(c.script);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->NumMembers(), c.members);
        if (c.shown.empty()) {
            EXPECT_TRUE(boxes.texts.empty()) << Box0();
            EXPECT_FALSE(engine.MatlabScriptFailed);
        } else {
            EXPECT_EQ(Box0().rfind(c.shown, 0), 0u) << Box0();
        }
    }
    // A decoding error also becomes Octave's last error.
    std::string last;
    ASSERT_TRUE(engine.MatlabProcess->Execute("disp(lasterr)", &last));
    EXPECT_EQ(last, "Symbol nix does not exist\n");
}

TEST_F(MatlabRun, CancelEndsAnEndlessScript)
{
    bool pressed = false;
    QTimer press;
    press.setInterval(200);
    QObject::connect(&press, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<TDlgCancel*>(QApplication::activeModalWidget());
        if (dialog && !pressed) {
            pressed = true;
            QTimer::singleShot(1500, dialog, [dialog] { dialog->CancelButtonClick(); });
        }
    });
    press.start();
    const auto start = std::chrono::steady_clock::now();
    TDpScript* r = Run("vor_rectangle(0, 0, 3, 3); while true, end");
    press.stop();
    ASSERT_TRUE(pressed);
    ASSERT_NE(r, nullptr);
    // The loop never ends by itself: the bound only catches a cancel that
    // ends it late.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(vortest::kEventWaitMs));
    // What the block held before the cancel is kept.
    EXPECT_EQ(r->NumMembers(), 1);

    r = Run("vor_rectangle(0, 0, 2, 2);");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->NumMembers(), 1);
    EXPECT_TRUE(boxes.texts.empty()) << Box0();
}

TEST_F(MatlabRun, LayoutFolderIsOnThePathDuringTheRunOnly)
{
    const auto folder = std::filesystem::temp_directory_path() / ("vorant_ml_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "vorhelper.m") << "function vorhelper()\n  vor_rectangle(0, 0, 4, 4);\nend\n";
    layout.FileName = (folder / "a.vor").string();
    TDpScript* r = Run("vorhelper();");
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(boxes.texts.empty()) << Box0();
    EXPECT_EQ(r->NumMembers(), 1);

    layout.FileName.clear();
    r = Run("vorhelper();");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->NumMembers(), 0);
    EXPECT_TRUE(engine.MatlabScriptFailed);
    std::filesystem::remove_all(folder);
}

// A NaN, an infinity or a value beyond the int32 word of its record never
// reaches the block as a value: the command leaves its object out, the
// editor names it, and the rest of the run arrives. An object the symbol
// refuses to store is named with its cause's words the same way.
TEST_F(MatlabRun, AValueThatIsNoNumberOrBeyondTheBufferLeavesItsObjectOutAndNamed)
{
    TQ5Symbol* cell = layout.AddSymbol(layout.GetFreeSymbolIndex(), "CELLB");
    ASSERT_NE(cell, nullptr);
    vortest::Stored(cell->AddRectangle(0, 0, 1000, 1000, 0).Record());
    const std::string nan = " holds a value that is not a finite number; it was left out.";
    const std::string carry = " holds a value beyond what the script interface can carry; it was left out.";
    const std::string range = " would lie beyond the coordinate range of a layout; it was left out.";
    const std::string nothing = " scales its symbol to nothing (magnification 0); it was left out.";
    // A symbol that places the running one: placing it there would close a loop.
    TQ5Symbol* outer = layout.AddSymbol(layout.GetFreeSymbolIndex(), "OUTER");
    ASSERT_NE(outer, nullptr);
    vortest::Stored(outer->AddSymbolRef(s->Index, nullptr).Record());
    const struct {
        const char* call;
        std::string said;
    } cases[] = {
        {"vor_rectangle(0, 0, NaN, 1)", "Script: the rectangle" + nan},
        {"vor_rectangle(0, 0, 1, -Inf)", "Script: the rectangle" + nan},
        {"vor_rectangle(0, 0, 1e10, 1)", "Script: the rectangle" + carry},
        {"vor_arc(0, 0, 150000000, 0, 0, 10, 16, 0, 1)", "Script: the arc" + carry},
        {"vor_arc(0, 0, 10, 0, 0, 10, NaN, 0, 1)", "Script: the arc" + nan},
        {"vor_rpoly(0, 0, 10, 0, NaN)", "Script: the regular polygon" + nan},
        {"vor_rpoly(0, 0, 10, 0, 1e10)", "Script: the regular polygon" + carry},
        {"vor_circle(0, 0, Inf)", "Script: the circle" + nan},
        {"vor_box(0, 0, 1, 1, 3000)", "Script: the box" + carry},
        {"vor_polygon([0 0; 10 0; 0 -Inf])", "Script: the polygon" + nan},
        {"vor_wire(NaN, 1, [0 0; 1 1])", "Script: the wire" + nan},
        {"vor_wire(0, NaN, [0 0; 1 1])", "Script: the wire" + nan},
        {"vor_snapnode(0, 0, NaN)", "Script: the snap node" + nan},
        {"vor_symbol('CELLB', [1 0 NaN; 0 1 0])", "Script: the instance of symbol \"CELLB\"" + nan},
        {"vor_symbolarray('CELLB', 0, 0, 2, 2, 10, 10, NaN, 0, 0)", "Script: the array of symbol \"CELLB\"" + nan},
        {"vor_symbolarray('CELLB', 0, 0, 1e10, 2, 10, 10, 1, 0, 0)", "Script: the array of symbol \"CELLB\"" + carry},
        // Refused by the symbol: named with the cause's words, and the
        // decoding goes on.
        {"vor_symbolarray('CELLB', 0, 0, 2, 2, 10, 10, 1e300, 0, 0)", "Script: the array of symbol \"CELLB\"" + range},
        {"vor_symbol('CELLB', [1 0 1e13; 0 1 0])", "Script: the instance of symbol \"CELLB\"" + range},
        // A placement of magnification 0 places nothing any file keeps.
        {"vor_symbolarray('CELLB', 0, 0, 2, 2, 10, 10, 0, 0, 0)", "Script: the array of symbol \"CELLB\"" + nothing},
        {"vor_symbol('CELLB', [0 0 5; 0 0 5])", "Script: the instance of symbol \"CELLB\"" + nothing},
        {"vor_symbol('OUTER', [1 0 0; 0 1 0])",
         "Script: the instance of symbol \"OUTER\" was left out: Cannot insert parent symbol (OUTER) into one of it's "
         "child symbols (" + s->Name + ")!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        pane.clear();
        TDpScript* r = Run(std::string("vor_rectangle(0, 0, 1, 1); ") + c.call + "; vor_rectangle(2, 2, 3, 3);");
        ASSERT_NE(r, nullptr);
        EXPECT_TRUE(boxes.texts.empty()) << Box0();
        EXPECT_FALSE(engine.MatlabScriptFailed);
        EXPECT_EQ(r->NumMembers(), 2);
        EXPECT_EQ(r->NumGenerated(), 2);
        const auto rects = Rects(r);
        EXPECT_EQ(rects.size(), 2u);
        if (rects.size() == 2) {
            EXPECT_DOUBLE_EQ(rects[0].x2, 1000);
            EXPECT_DOUBLE_EQ(rects[1].x2, 3000);
        }
        EXPECT_EQ(pane, std::vector<std::string>{c.said});
    }
}

} // namespace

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

} // namespace

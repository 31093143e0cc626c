// The properties command of a text: the text dialog, then the text made
// again in place of the old one and its glyph polygons, as one undo step.
// A script object is edited by running it, which the command does not do.

#include "SymbolTestSupport.h"

#include "../../components/BoxTestSupport.h"
#include "components/DlgText.h"
#include "components/KtDialogEntries.h"
#include "common/BoxTexts.h"
#include "core/document/Q5Engine.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/document/Q5UndoList.h"
#include "core/objects/DpPoly.h"
#include "core/objects/DpScript.h"
#include "core/objects/VorMatrix.h"

#include <QComboBox>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <utility>
#include <vector>
#include "common/TestSupport.h"

using namespace symtest;

namespace {

using Words = std::vector<uint64_t>;

class TextProperties : public ::testing::Test {
public:
    void SetUp() override
    {
        for (int i = 0; i < 3; ++i)
            layout.AddLayer(i, 0, u"");
        s = layout.Symbols;
        // A text of two glyph polygons, turned by 90 degrees and scaled.
        TVorMatrix m;
        m.Scale(0, 0, 2, 1);
        m.Rotate(0, 0, 90.0);
        m.dx = 5000;
        m.dy = -1000;
        LOGFONTW font = DefaultLogFont();
        font.lfWeight = 700;
        font.lfItalic = 1;
        Words text(TDpScript::TextRecordLength(2) + 1, 0);
        reinterpret_cast<TDpScript*>(text.data())->AssignText(&m, &font, 2000, u"Ab", 2, 1);
        text.resize(text.size() - 1);
        vortest::Stored(s->AddObject(vorrec::Build([r = Rec(text)] { return r; })).Record());
        for (double x : {0.0, 1000.0}) {
            const double xy[] = {x, 0, x + 500, 0, x + 500, 2000};
            Words poly(TDpPoly::RecordLength(3) + 1, 0);
            reinterpret_cast<TDpPoly*>(poly.data())->Assign(xy, 3, 1);
            reinterpret_cast<TVorObject*>(poly.data())->SetFlag(ofMember, true);
            vortest::Stored(s->AddObject(vorrec::Build([r = Rec(poly)] { return r; })).Record());
        }
        Words loose(TDpPoly::RecordLength(3) + 1, 0);
        const double xy[] = {-9000, 0, -8000, 0, -8000, 100};
        reinterpret_cast<TDpPoly*>(loose.data())->Assign(xy, 3, 0);
        vortest::Stored(s->AddObject(vorrec::Build([r = Rec(loose)] { return r; })).Record());
        s->DeSelectAll();
        s->GetObjectList()->Select();
        s->EvaluateSelection();
        s->UndoList->Clear();
    }

    TQ5Engine engine;
    TQ5Layout layout;
    TQ5Symbol* s = nullptr;
};

} // namespace

// A typed height is whole nanometres, as the insert command takes it.
TEST_F(TextProperties, AHeightIsTakenWithinWhatATextHolds)
{
    for (const auto& [height, kept] : {std::pair{2147483647.9, int32_t{2147483647}}, std::pair{0.5, int32_t{0}},
                                       std::pair{1234.7, int32_t{1234}}}) {
        SCOPED_TRACE(height);
        const double typed = height;
        TKtDialogHook old = SetDialogHook([typed](const char*, void* p) {
            static_cast<TextobjSettings*>(p)->Height = typed;
            return true;
        });
        layout.Properties();
        SetDialogHook(old);
        const auto* made = static_cast<const TDpScript*>(s->CExtra().SingleSelected);
        ASSERT_NE(made, nullptr);
        ASSERT_EQ(made->Kind(), okScript);
        EXPECT_EQ(made->TextHeight(), kept);
    }
}

TEST_F(TextProperties, OkMakesTheTextAgainAsOneUndoStep)
{
    const Snapshot before = Take(s);
    TextobjSettings seen;
    TKtDialogHook old = SetDialogHook([&](const char* entry, void* p) {
        EXPECT_STREQ(entry, "DoTextDlg");
        auto* t = static_cast<TextobjSettings*>(p);
        seen = *t;
        t->Height = 3000.9;
        t->Text = "Abc";
        t->Bold = false;
        t->LayerId = 2;
        return true;
    });
    ASSERT_TRUE(layout.PropertiesAvailable());
    layout.Properties();
    SetDialogHook(old);

    EXPECT_EQ(seen.Text, "Ab");
    EXPECT_NEAR(seen.ScaleX, 2, 1e-9);
    EXPECT_NEAR(seen.ScaleY, 1, 1e-9);
    EXPECT_NEAR(seen.Angle, 90, 1e-9);
    EXPECT_EQ(seen.PositionX, 5000);
    EXPECT_EQ(seen.PositionY, -1000);
    EXPECT_EQ(seen.Height, 2000);
    EXPECT_EQ(std::u16string(seen.FontName), u"Arial");
    EXPECT_TRUE(seen.Bold);
    EXPECT_TRUE(seen.Italic);
    EXPECT_EQ(seen.LayerId, 1);
    EXPECT_EQ(seen.Layers, layout.Layers);

    // The old text and its polygons are gone; the new text is selected.
    const TDpScript* made = nullptr;
    int polygons = 0;
    for (const TVorObject* r = s->GetObjectList(); r; r = r->NextObject()) {
        if (r->Kind() == okScript)
            made = static_cast<const TDpScript*>(r);
        polygons += r->Kind() == okPoly;
    }
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(polygons, 1 + made->NumMembers());
    EXPECT_EQ(made->Text(), u"Abc");
    EXPECT_EQ(made->TextHeight(), 3000);
    EXPECT_EQ(made->GetLayer(), 2);
    EXPECT_EQ(made->GetFont().lfWeight, 400);
    EXPECT_EQ(made->GetFont().lfItalic, 1);
    EXPECT_TRUE(made->IsSelected());
    double sx, sy, angle, tx, ty;
    made->GetMatrix().Decompose(sx, sy, angle, tx, ty);
    EXPECT_NEAR(sx, 2, 1e-9);
    EXPECT_NEAR(angle, std::numbers::pi / 2, 1e-9);
    EXPECT_NEAR(tx, 5000, 1e-9);
    EXPECT_NEAR(ty, -1000, 1e-9);

    s->Undo();
    Snapshot after = Take(s);
    // Selection marks aside, the old text with its glyphs is back.
    for (uint64_t* w : {&after.words[0]})
        *w &= ~(uint64_t{ofSelected} << 56);
    Snapshot expected = before;
    expected.words[0] &= ~(uint64_t{ofSelected} << 56);
    EXPECT_EQ(after, expected);
    EXPECT_FALSE(s->UndoList->GetCanUndo());
}

// Through the real dialog: the face the text was made with ("Arial", which
// this machine knows only as a fontconfig alias) opens selected, stays in
// the record, and gives the same outlines as the face it stands for.
TEST_F(TextProperties, TheRealDialogKeepsTheFaceAndItsOutlines)
{
    const auto edit = [&](const QString& pick) {
        QString opened;
        vortest::OnModal([&](TDlgText* d) {
            opened = d->FontCombo->currentText();
            if (!pick.isEmpty())
                d->FontCombo->setCurrentIndex(d->FontCombo->findText(pick));
            d->OkButton->click();
        });
        layout.Properties();
        return opened;
    };
    // The glyph polygons behind the selected text, word for word.
    const auto glyphs = [&](std::u16string* face) {
        const TVorObject* text = s->GetFirstSelectedObject();
        EXPECT_TRUE(text && text->IsText());
        if (!text)
            return Words();
        *face = static_cast<const TDpScript*>(text)->GetFont().lfFaceName;
        const TVorObject* end = text->NextObject();
        for (int i = 0; end && i < static_cast<const TDpScript*>(text)->NumMembers(); ++i)
            end = end->NextObject();
        const uint64_t* first = text->NextObject()->Words();
        return Words(first, end ? end->Words() : s->Records().Data() + s->Records().Used());
    };

    std::u16string face;
    EXPECT_EQ(edit(QString()), QStringLiteral("Arial"));
    const Words first = glyphs(&face);
    EXPECT_EQ(face, u"Arial");
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(edit(QString()), QStringLiteral("Arial"));
    EXPECT_EQ(glyphs(&face), first);
    EXPECT_EQ(face, u"Arial");
    EXPECT_EQ(edit(QStringLiteral("Liberation Sans")), QStringLiteral("Arial"));
    EXPECT_EQ(glyphs(&face), first);
    EXPECT_EQ(face, u"Liberation Sans");
}

TEST_F(TextProperties, CancelChangesNothing)
{
    const Snapshot before = Take(s);
    TKtDialogHook old = SetDialogHook([](const char*, void*) { return false; });
    layout.Properties();
    SetDialogHook(old);
    EXPECT_EQ(Take(s), before);
    EXPECT_FALSE(s->UndoList->GetCanUndo());
}

// A position, height, scale or angle beyond the coordinate range (or
// infinite) is refused and nothing changes; a far position within it is kept.
TEST_F(TextProperties, AValueBeyondTheCoordinateRangeIsRefusedAndChangesNothing)
{
    const struct {
        const char* name;
        std::function<void(TextobjSettings&)> edit;
        bool refused;
        bool field = false;   // past the record's field, within the range
    } cases[] = {
        {"position", [](TextobjSettings& t) { t.PositionY = -1e16; }, true},
        {"angle", [](TextobjSettings& t) { t.Angle = HUGE_VAL; }, true},
        {"scale", [](TextobjSettings& t) { t.ScaleX = std::nan(""); }, true},
        // A text record keeps its height in whole nanometres from 0 to
        // 2^31 - 1.
        {"negative height", [](TextobjSettings& t) { t.Height = -5000; }, true, true},
        {"height past a text record", [](TextobjSettings& t) { t.Height = 3e9; }, true, true},
        {"position near the edge", [](TextobjSettings& t) { t.PositionX = 9e15; }, false},
    };
    // A refusal changes nothing, so every case starts from the set-up's
    // layout; the case that is kept comes last.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Snapshot before = Take(s);
        vortest::BoxTexts boxes;
        // The dialog comes back after a refusal with what was typed; the
        // second showing is cancelled.
        int shown = 0;
        TextobjSettings again;
        TKtDialogHook old = SetDialogHook([&](const char*, void* p) {
            auto& t = *static_cast<TextobjSettings*>(p);
            if (++shown > 1) {
                again = t;
                return false;
            }
            c.edit(t);
            return true;
        });
        layout.Properties();
        SetDialogHook(old);
        if (c.refused) {
            EXPECT_EQ(boxes.texts,
                      std::vector<std::u16string>{
                          c.field ? u"The value lies beyond what the record can hold! Nothing was changed."
                                  : u"The value lies beyond the coordinate range of a layout! Nothing was changed."});
            ASSERT_EQ(shown, 2);
            // Typing the same again changes nothing of what the dialog shows.
            TextobjSettings typed = again;
            c.edit(typed);
            const auto same = [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); };
            for (const auto field : {&TextobjSettings::PositionX, &TextobjSettings::PositionY, &TextobjSettings::Height,
                                     &TextobjSettings::ScaleX, &TextobjSettings::ScaleY, &TextobjSettings::Angle})
                EXPECT_TRUE(same(again.*field, typed.*field));
            EXPECT_EQ(again.Text, "Ab");
            EXPECT_EQ(Take(s), before);
            EXPECT_FALSE(s->UndoList->GetCanUndo());
        } else {
            EXPECT_TRUE(boxes.texts.empty());
            ASSERT_NE(s->CExtra().SingleSelected, nullptr);
            EXPECT_NEAR(static_cast<const TDpScript*>(s->CExtra().SingleSelected)->GetMatrix().dx, 9e15, 1);
            EXPECT_TRUE(s->UndoList->GetCanUndo());
        }
    }
}

// The insert command refuses the same heights before it adds anything
// (it starts with nothing selected).
TEST_F(TextProperties, InsertTextRefusesAHeightATextCannotHold)
{
    s->DeSelectAll();
    s->EvaluateSelection();
    for (const double height : {-5000.0, 3e9}) {
        SCOPED_TRACE(height);
        const Snapshot before = Take(s);
        vortest::BoxTexts boxes;
        // The dialog comes back with the typed text and height; the second
        // showing is cancelled.
        std::vector<std::pair<std::string, double>> shown;
        TKtDialogHook old = SetDialogHook([&](const char*, void* p) {
            auto& t = *static_cast<TextobjSettings*>(p);
            shown.emplace_back(t.Text, t.Height);
            if (shown.size() > 1)
                return false;
            t.Text = "Ab";
            t.Height = height;
            return true;
        });
        layout.InsertText();
        SetDialogHook(old);
        EXPECT_EQ(boxes.texts, std::vector<std::u16string>{
                                   u"The value lies beyond what the record can hold! Nothing was changed."});
        ASSERT_EQ(shown.size(), 2u);
        EXPECT_EQ(shown[1], (std::pair<std::string, double>{"Ab", height}));
        EXPECT_EQ(Take(s), before);
        EXPECT_FALSE(s->UndoList->GetCanUndo());
    }
}

TEST_F(TextProperties, AScriptWithoutItsInterpreterIsNotEdited)
{
    Words script(TDpScript::ScriptRecordLength(TDpScript::ScriptLengthWithoutCR("rect(0,0,1)")) + 1, 0);
    reinterpret_cast<TDpScript*>(script.data())->AssignScript(skLua, nullptr, nullptr, 1000, "rect(0,0,1)", 0, 0, 0,
                                                              1);
    script.resize(script.size() - 1);
    s->DeSelectAll();
    TVorObject* added = s->AddObject(vorrec::Build([r = Rec(script)] { return r; })).Record();
    ASSERT_NE(added, nullptr);
    added->Select();
    s->EvaluateSelection();
    engine.LuaAvailable = false;
    const Snapshot before = Take(s);
    int dialogs = 0;
    TKtDialogHook old = SetDialogHook([&](const char*, void*) {
        ++dialogs;
        return true;
    });
    vortest::BoxTexts boxes;
    EXPECT_TRUE(layout.PropertiesAvailable());
    layout.Properties();
    SetDialogHook(old);
    EXPECT_EQ(dialogs, 0);
    EXPECT_EQ(boxes.texts, std::vector<std::u16string>{u"Script cannot be edited: Lua script engine not available"});
    EXPECT_EQ(Take(s), before);
}

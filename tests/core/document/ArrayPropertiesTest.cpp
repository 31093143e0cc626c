// The array's properties command: the array dialog's answer replaces the
// record as one undo step.
#include "SymbolTestSupport.h"

#include "common/BoxTexts.h"
#include "components/DlgArray.h"
#include "components/KtDialogEntries.h"
#include "core/document/Q5Engine.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/document/Q5UndoList.h"
#include "core/objects/DpArray.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>
#include "common/TestSupport.h"

using namespace symtest;

namespace {

// The fixture holds a layout whose main symbol has one selected array. The tests run Properties()
// on it and act as the user through the dialog hook.
class ArrayProperties : public ::testing::Test {
public:
    void SetUp() override
    {
        layout.AddLayer(0, 0, u"");
        s = layout.Symbols;
        vortest::Stored(layout.AddSymbol(1, "Alpha")->AddRectangle(0, 0, 10, 10, 0).Record());
        vortest::Stored(layout.AddSymbol(2, "Beta")->AddRectangle(0, 0, 20, 20, 0).Record());
        // 3 columns at 10 um, 2 rows at 20 um, with a parameter behind it.
        TVorObject* a = s->AddArray(1, 0, 0, 30000, 0, 0, 40000, 3, 2, 1, 0).Record();
        // The array is kept as an offset and looked up again on each use, so no test depends on a
        // pointer taken before a later record, a replacement or an undo.
        at = s->Records().Offset(a);
        vortest::Stored(s->AddObject(vorrec::Build([r = Rec(Parameter(u"w", 1))] { return r; })).Record());
        s->DeSelectAll();
        s->Records().Object(at)->Select();
        s->EvaluateSelection();
        // With the set-up's own steps dropped, GetCanUndo() tells whether the command under test
        // made a step.
        s->UndoList->Clear();
    }
    ~ArrayProperties() override { SetDialogHook(old); }

    // Puts `answer` in the place of the dialog: it may edit the settings, and returns true for OK
    // or false for Cancel. The former hook goes into `old`, so a second call needs
    // SetDialogHook(old) first, or `old` would hold this fixture's own hook.
    void Answer(std::function<bool(ArraySettings*)> answer)
    {
        old = SetDialogHook([this, answer](const char* entry, void* settings) {
            entries.emplace_back(entry);
            return answer(static_cast<ArraySettings*>(settings));
        });
    }
    const TDpArray* Array() const { return static_cast<const TDpArray*>(s->Records().Object(at)); }

    TQ5Engine engine;
    TQ5Layout layout;
    TQ5Symbol* s = nullptr;
    uint64_t at = 0;
    TKtDialogHook old;
    std::vector<std::string> entries;
};

} // namespace

TEST_F(ArrayProperties, OkReplacesTheArrayAsOneUndoStep)
{
    const Snapshot before = Take(s);
    ArraySettings seen;
    Answer([&](ArraySettings* a) {
        // Copied before any edit, so `seen` shows what the command filled in from the record.
        seen = *a;
        ArrayDialogValues t = ArrayDialogValuesOf(*a);
        t.ColumnSpacing = -10000;
        t.Mirror = true;
        ArrayFromDialogValues(t, a);
        a->SymbolName = u"Beta";
        return true;
    });
    layout.Properties();
    ASSERT_EQ(entries, std::vector<std::string>{"DoArrayDlg"});
    EXPECT_EQ(seen.SymbolName, u"Alpha");
    EXPECT_EQ(seen.Symbols, (std::vector<std::u16string>{u"Alpha", u"Beta"}));
    EXPECT_EQ(seen.ColumnSpacing, 10000);
    EXPECT_EQ(seen.RowSpacing, 20000);
    EXPECT_EQ(seen.Columns, 3);
    EXPECT_EQ(seen.Rows, 2);

    // Another symbol: the old symbol's parameters go.
    const TDpArray* a = Array();
    ASSERT_EQ(a->Kind(), okArray);
    EXPECT_EQ(a->GetIndex(), 2);
    EXPECT_EQ(a->NumParams(), 0u);
    EXPECT_EQ(a->SpacingSigns(), 1);
    double v[8];
    a->GetData(v);
    // Three columns at -10000 reach from 0 to -20000. The stored origin is that far end, and the
    // column end lies 3 * 10000 to its right, at 10000. With the mirror the row end goes to -40000
    // and the seventh value is -1.
    EXPECT_EQ(std::vector<double>(v, v + 8), (std::vector<double>{-20000, 0, 10000, 0, -20000, -40000, -1, 0}));
    EXPECT_TRUE(a->IsSelected());
    EXPECT_EQ(s->NumSelected, 1u);

    // The spacing sign shows the typed spacing again.
    ArraySettings reopened;
    a->GetSettings(&reopened);
    EXPECT_EQ(reopened.ColumnSpacing, -10000);
    EXPECT_NEAR(ArrayDialogValuesOf(reopened).X, 0, 1e-9);

    s->Undo();
    EXPECT_EQ(Take(s), before);
    // The list was empty before the command, so nothing left after a single undo proves that it
    // made exactly one step.
    EXPECT_FALSE(s->UndoList->GetCanUndo());
}

TEST_F(ArrayProperties, CancelChangesNothing)
{
    const Snapshot before = Take(s);
    Answer([](ArraySettings*) { return false; });
    layout.Properties();
    // One entry means that a cancelled dialog is not shown again, unlike a refused one.
    EXPECT_EQ(entries.size(), 1u);
    EXPECT_EQ(Take(s), before);
    EXPECT_FALSE(s->UndoList->GetCanUndo());
}

// The array's points, typed or made from the spacings, and its angle and
// size: a value beyond the coordinate range (or infinite) is refused and
// nothing changes; a large value within the range is kept.
TEST_F(ArrayProperties, AValueBeyondTheCoordinateRangeIsRefusedAndChangesNothing)
{
    // The column spacing of 5e15 would itself fit, as the kept -9e15 shows, but three columns of
    // it end at 1.5e16. So the points made from the spacings have to be tested too, not just the
    // typed numbers.
    const struct {
        const char* name;
        std::function<void(ArrayDialogValues&)> edit;
        bool refused;
    } cases[] = {
        {"position", [](ArrayDialogValues& t) { t.X = 1e16; }, true},
        {"last column", [](ArrayDialogValues& t) { t.ColumnSpacing = 5e15; }, true},
        {"angle", [](ArrayDialogValues& t) { t.Angle = HUGE_VAL; }, true},
        {"size", [](ArrayDialogValues& t) { t.Size = std::nan(""); }, true},
        {"position near the edge", [](ArrayDialogValues& t) { t.Y = -9e15; }, false},
    };
    // A refusal changes nothing, so every case starts from the set-up's
    // layout; the case that is kept comes last.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Snapshot before = Take(s);
        vortest::BoxTexts boxes;
        // A refusal brings the dialog back with what was typed; that
        // showing is cancelled.
        std::vector<ArraySettings> shown;
        ArraySettings typed;
        Answer([&](ArraySettings* a) {
            shown.push_back(*a);
            // Another OK with the same values would be refused again, so the second showing has to
            // be cancelled for the command to end.
            if (shown.size() > 1)
                return false;
            ArrayDialogValues t = ArrayDialogValuesOf(*a);
            c.edit(t);
            ArrayFromDialogValues(t, a);
            // Taken after the conversion, as the second showing is compared with the settings and
            // not with the dialog values.
            typed = *a;
            return true;
        });
        layout.Properties();
        // The hook refers to locals of this pass, so it is removed before they go. This also lets
        // the next Answer() save the right hook.
        SetDialogHook(old);
        if (c.refused) {
            EXPECT_EQ(boxes.texts, std::vector<std::u16string>{
                                       u"The value lies beyond the coordinate range of a layout! Nothing was changed."});
            ASSERT_EQ(shown.size(), 2u);
            // NaN differs from itself, so a plain comparison would fail for the size case even
            // when the value came back unchanged.
            const auto same = [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); };
            for (const auto field : {&ArraySettings::OriginX, &ArraySettings::OriginY, &ArraySettings::ColumnEndX,
                                     &ArraySettings::ColumnEndY, &ArraySettings::Magnification, &ArraySettings::Angle})
                EXPECT_TRUE(same(shown[1].*field, typed.*field));
            EXPECT_EQ(Take(s), before);
            EXPECT_FALSE(s->UndoList->GetCanUndo());
        } else {
            EXPECT_TRUE(boxes.texts.empty());
            double v[8];
            Array()->GetData(v);
            EXPECT_EQ(v[1], -9e15);
            EXPECT_TRUE(s->UndoList->GetCanUndo());
        }
    }
}

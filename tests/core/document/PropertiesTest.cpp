// The properties commands: an object's dialog replaces its record as one
// undo step, several objects (or a group) get a layer, and an instance is
// replaced with its name and parameter records.

#include "SymbolTestSupport.h"
#include "common/StorageAccess.h"

#include "components/KtDialogEntries.h"
#include "components/KtDialogs.h"
#include "core/document/DlgSymbolInstance.h"
#include "core/document/Q5Engine.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/document/Q5UndoList.h"
#include "core/objects/DpArc.h"
#include "core/objects/DpBox.h"
#include "core/objects/DpParameter.h"
#include "core/objects/DpPoly.h"
#include "core/objects/DpRPoly.h"
#include "core/objects/DpRect.h"
#include "core/objects/DpRing.h"
#include "core/objects/DpSymbol.h"
#include "core/objects/DpTrapezoid.h"
#include "core/objects/DpWire.h"
#include "core/objects/VorMatrix.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTableWidget>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

using namespace symtest;

namespace {

using Words = std::vector<uint64_t>;

// The buffer starts as zeros, so words that Assign leaves alone have a fixed value when Unselected
// records are compared word by word. The other builders rely on the same.
Words BoxRec(double cx, double cy, double length, double width, double angle, int layer)
{
    Words w(8, 0);
    reinterpret_cast<TDpBox*>(w.data())->Assign(cx, cy, length, width, angle, layer);
    return w;
}

// Takes x, y pairs: {0, 0, 10, 0, 10, 10} gives n = 3, a record of 5 + 2 * 3 = 11 words in a
// buffer of 12. A lone last coordinate would be dropped by the division.
Words PolyRec(std::vector<double> xy, int layer)
{
    const auto n = static_cast<unsigned>(xy.size() / 2);
    Words w(TDpPoly::RecordLength(n) + 1, 0);
    reinterpret_cast<TDpPoly*>(w.data())->Assign(xy.data(), n, layer);
    return w;
}

Words RPolyRec(double cx, double cy, double vx, double vy, int n, int layer)
{
    Words w(6, 0);
    reinterpret_cast<TDpRPoly*>(w.data())->Assign(cx, cy, vx, vy, n, layer);
    return w;
}

// The length of a wire record is known only once Assign has filled it. The buffer is therefore
// made for the longest record of n points and then cut to the real length, with one word kept
// behind it as in PolyRec.
Words WireRec(std::vector<double> xy, double width, int style, int layer)
{
    const auto n = static_cast<unsigned>(xy.size() / 2);
    Words w(TDpWire::MaxRecordLength(n) + 1, 0);
    reinterpret_cast<TDpWire*>(w.data())->Assign(xy.data(), n, width, style, layer);
    w.resize(reinterpret_cast<TVorObject*>(w.data())->Length() + 1);
    return w;
}

// The radius is not passed but follows from the distance between the centre and the point px, py.
// The count n is one more than the dialog's segments: centre 0, 0 with point 0, 1000 and n = 73
// shows as radius 1000 and 72 segments.
Words RingRec(double cx, double cy, double px, double py, double w, int n, int layer)
{
    Words r(5, 0);
    reinterpret_cast<TDpRing*>(r.data())->Assign(cx, cy, px, py, w, n, layer);
    return r;
}

// An arc-shaped wire is a TDpRing too, built by the longer Assign. The list v needs six values,
// centre, begin and end as x, y pairs; its size is not checked. Unlike in RingRec, n is passed as
// 72 for the cases here and stays 72 after the dialog.
Words ArcWireRec(const std::vector<double>& v, double w, unsigned style, unsigned flags, int n, int layer)
{
    Words r(7, 0);
    reinterpret_cast<TDpRing*>(r.data())->Assign(v[0], v[1], v[2], v[3], v[4], v[5], w, style, flags, n, layer);
    return r;
}

// Takes the same six values as ArcWireRec: v[2] is what the dialog calls BeginX and v[4] is its
// EndX.
Words ArcRec(const std::vector<double>& v, int n, int layer)
{
    Words r(8, 0);
    reinterpret_cast<TDpArc*>(r.data())->Assign(v[0], v[1], v[2], v[3], v[4], v[5], n, false, false, layer);
    return r;
}

// Reads eight values, four points as x, y pairs, so index 4 is the x of the third point.
Words TrapezoidRec(const double* p, int layer)
{
    Words w(10, 0);
    reinterpret_cast<TDpTrapezoid*>(w.data())->Assign(p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], layer);
    return w;
}

// The record's words with the selection mark taken out of its header.
Words Unselected(const TVorObject* r)
{
    // Copies just Length() words, so the spare word behind a record never takes part in a
    // comparison.
    Words w(r->Words(), r->Words() + r->Length());
    // The flags lie in the top byte of the first word. The mark is widened to 64 bits before the
    // shift, since shifting a plain int by 56 is undefined.
    w[0] &= ~(uint64_t{ofSelected} << 56);
    return w;
}

// Lets an expected record from a builder be compared with a stored one, whether or not either is
// selected.
Words Unselected(const Words& w)
{
    return Unselected(Rec(w));
}

// Answers every layer choice with `layer` (-1: Cancel) and keeps the
// requests.
class LayerSink : public TKtBoxSink {
public:
    // Installs itself and remembers the sink it displaced, which the destructor puts back. Several
    // sinks must therefore end in the reverse order of their making, which the tests get by giving
    // each its own block.
    explicit LayerSink(int layer) : layer_(layer) { old_ = SetBoxSink(this); }
    ~LayerSink() override { SetBoxSink(old_); }
    TKtBoxAnswer Show(const TKtBoxRequest& request, const TKtBoxAnswer&) override
    {
        // Kept as a copy, so that a test can look at the request after the command has returned.
        requests.push_back(request);
        TKtBoxAnswer a;
        // Layer 0 is a real layer, so the test is for >= 0 and only a negative number cancels.
        a.modalResult = layer_ >= 0 ? mrOk : mrCancel;
        a.layerId = layer_;
        return a;
    }
    std::vector<TKtBoxRequest> requests;

private:
    int layer_;
    TKtBoxSink* old_ = nullptr;
};

// Replaces the entry functions' dialogs for the lifetime of the object.
class DialogHook {
public:
    // The installed function holds this object's address, so the object has to stay in place until
    // its destructor restores the earlier hook.
    explicit DialogHook(std::function<bool(const char*, void*)> answer)
    {
        old_ = SetDialogHook([this, answer](const char* entry, void* settings) {
            // Noted before the answer is asked for, so a cancelled dialog counts as shown too.
            // Tests use the number of entries to tell how often a dialog came up.
            entries.emplace_back(entry);
            return answer(entry, settings);
        });
    }
    ~DialogHook() { SetDialogHook(old_); }
    std::vector<std::string> entries;

private:
    TKtDialogHook old_;
};

// An engine and a layout with layers 0 to 4 whose main symbol is active
// and records undo.
class Properties : public ::testing::Test {
public:
    void SetUp() override
    {
        // The cases below go up to layer 4, the one the trapezoid is moved to.
        for (int i = 0; i < 5; ++i)
            layout.AddLayer(i, 0, u"");
        s = layout.Symbols;
    }

    // Adds to the main symbol unless another is given. Tests that add or edit further keep the
    // offset from Off and fetch the record again with At, rather than holding on to the pointer.
    TVorObject* Add(const Words& w, TQ5Symbol* in = nullptr) { return (in ? in : s)->AddObject(vorrec::Build([r = Rec(w)] { return r; })).Record(); }
    TVorObject* At(uint64_t offset) const { return vortest::TStorageAccess::At(s, offset); }
    uint64_t Off(const TVorObject* r) const { return s->Records().Offset(r); }
    // Selects the records, evaluates the selection and starts the undo
    // history afresh, so that every later step is the command's.
    void Select(std::initializer_list<TVorObject*> records)
    {
        // Old marks go first, so that exactly the given records are selected; an empty list would
        // leave nothing selected.
        s->DeSelectAll();
        for (TVorObject* r : records)
            r->Select();
        // Has to follow the marking, since it works out the symbol's selection from the marks the
        // records carry by then.
        s->EvaluateSelection();
        s->UndoList->Clear();
    }

    // An earlier undo step (a record added at the end) that one undo of
    // the command must leave alone.
    void PriorStep(TQ5Symbol* in = nullptr)
    {
        TQ5Symbol* sym = in ? in : s;
        // Opens the step before the record is added, so that the addition belongs to it. Call this
        // after Select, which empties the history, and take the snapshot for ExpectOneStep after
        // this.
        sym->UndoList->NewOperation();
        Add(RectRec(-500, -500, -400, -400, 0), sym);
    }
    // Undoes the command's step, then the earlier one.
    void ExpectOneStep(const Snapshot& before, TQ5Symbol* in = nullptr)
    {
        TQ5Symbol* sym = in ? in : s;
        // If the command had spread its work over two steps, one undo would stop halfway and the
        // snapshot would differ.
        sym->Undo();
        EXPECT_EQ(Take(sym), before);
        // If the command had joined its work to the earlier step, that step would be gone by now
        // and there would be nothing left to undo.
        ASSERT_TRUE(sym->UndoList->GetCanUndo());
        sym->Undo();
        // The earlier step added one record, so undoing it leaves one fewer than the snapshot,
        // which was taken after that step.
        EXPECT_EQ(sym->Records().Count(), before.count - 1);
    }

    // Declared ahead of the layout, so it is constructed first and destroyed last. The wire test
    // reads the new default width and style from it.
    TQ5Engine engine;
    TQ5Layout layout;
    TQ5Symbol* s = nullptr;
};

// One round through a dialog: the original record is stored, the dialog named by entry must open,
// edit changes its settings and the stored record must then equal expected. The settings arrive as
// an untyped pointer, so each edit has to cast to the struct that its entry really passes.
struct KindCase {
    const char* name;
    Words original;
    const char* entry;
    std::function<void(void*)> edit;   // what the user changes in the dialog
    Words expected;
};

std::vector<KindCase> KindCases()
{
    static const double trapezoid[8] = {0, 0, 20, 0, 15, 10, 5, 10};
    // Differs from the first array only at index 4, the x of the third point, 18 instead of 15;
    // that is the one value the trapezoid's edit changes.
    static const double wider[8] = {0, 0, 20, 0, 18, 10, 5, 10};
    return {
        {"rectangle", RectRec(0, 0, 10, 20, 1), "DoRectangleDlg",
         [](void* p) {
             // Mode 0 is the corner form: X2 and Y2 are the second corner, so 30 in X2 alone
             // stretches the rectangle from 0, 0, 10, 20 to 0, 0, 30, 20.
             auto* r = static_cast<RectangleSettings*>(p);
             EXPECT_EQ(r->Mode, 0);
             r->X2 = 30;
             r->LayerId = 2;
         },
         RectRec(0, 0, 30, 20, 2)},
        {"rectangle turned", RectRec(0, 0, 10, 20, 1), "DoRectangleDlg",
         [](void* p) {
             // Mode 1 is the centre form. Centre 5, 10 with 20 in X2 and 10 in Y2 must become a
             // box of length 10 and width 20, and the record changes its kind from rectangle to
             // box. The layer list is carried over from the old settings.
             auto* r = static_cast<RectangleSettings*>(p);
             // The centre form hands back the height in X2, the width in Y2.
             *r = RectangleSettings{1, 5, 10, 20, 10, 30, 1, r->Layers};
         },
         BoxRec(5, 10, 10, 20, 30, 1)},
        {"box", BoxRec(10, 5, 20, 10, 0, 1), "DoBoxDlg-as-rectangle",
         [](void* p) {
             auto* r = static_cast<RectangleSettings*>(p);
             EXPECT_EQ(r->Mode, 1);
             EXPECT_EQ(r->X2, 20);
             EXPECT_EQ(r->Y2, 10);
             // The sizes go in as length, width but are read back as height, width. Swapping 20,
             // 10 to 10, 20 keeps the box at length 20 and width 10; without it the box would come
             // back with its sides exchanged.
             std::swap(r->X2, r->Y2);
             r->Angle = 30;
         },
         BoxRec(10, 5, 20, 10, 30, 1)},
        {"box to rectangle", BoxRec(10, 5, 20, 10, 0, 1), "DoBoxDlg-as-rectangle",
         [](void* p) {
             // The way back from box to rectangle: a box of 20 by 10 around 10, 5 without a turn
             // covers the corners 0, 0 and 20, 10, so only the kind and the layer change.
             auto* r = static_cast<RectangleSettings*>(p);
             *r = RectangleSettings{0, 0, 0, 20, 10, 0, 3, r->Layers};
         },
         RectRec(0, 0, 20, 10, 3)},
        {"polygon", PolyRec({0, 0, 10, 0, 10, 10}, 1), "DoPolygonDlg",
         [](void* p) {
             auto* r = static_cast<PolygonSettings*>(p);
             // A failed ASSERT leaves just this function, before any node is written past the
             // three that are expected.
             ASSERT_EQ(r->Count, 3);
             r->Nodes[6] = 0;   // the room for one more node
             r->Nodes[7] = 10;
             // The fourth node counts only once Count is raised. The record grows from 11 to 13
             // words, so this case also makes the records behind it move.
             r->Count = 4;
         },
         PolyRec({0, 0, 10, 0, 10, 10, 0, 10}, 1)},
        {"regular polygon", RPolyRec(0, 0, 10, 0, 6, 1), "DoRPolyDlg",
         [](void* p) {
             auto* r = static_cast<RPolySettings*>(p);
             EXPECT_EQ(r->Nodes, 6);
             r->Nodes = 1;   // raised to 3
             r->VertexY = 10;
         },
         RPolyRec(0, 0, 10, 10, 3, 1)},
        {"wire", WireRec({0, 0, 1000, 0}, 100, 0, 1), "DoWireDlg",
         [](void* p) {
             // Index 2 and 3 are the second node; moving it from 1000, 0 to 0, 1000 turns the wire
             // upright.
             auto* r = static_cast<WireSettings*>(p);
             EXPECT_EQ(r->Width, 100);
             r->Width = 50;
             r->EndStyle = 1;
             r->Nodes[2] = 0;
             r->Nodes[3] = 1000;
         },
         WireRec({0, 0, 0, 1000}, 50, 1, 1)},
        {"trapezoid", TrapezoidRec(trapezoid, 1), "DoTrapezoidDlg",
         [](void* p) {
             auto* r = static_cast<TrapezoidSettings*>(p);
             r->Points[4] = 18;
             r->LayerId = 4;
         },
         TrapezoidRec(wider, 4)},
        {"ring", RingRec(0, 0, 0, 1000, 200, 73, 1), "DoRingDlg",
         [](void* p) {
             // Starts from a point above the centre and 73 points. Setting 35 segments stores 36
             // points, one more than typed.
             auto* r = static_cast<RingSettings*>(p);
             EXPECT_EQ(r->Radius, 1000);
             EXPECT_EQ(r->Segments, 72);
             r->Width = 300;
             r->Segments = 35;
         },
         // The dialog's ring keeps its point to the right of the centre.
         RingRec(0, 0, 1000, 0, 300, 36, 1)},
        {"arc-shaped wire", ArcWireRec({0, 0, 1000, 0, 0, 1000}, 200, 0, 0, 72, 1), "DoArcWireDlg",
         [](void* p) {
             // The record's flags of 0 show as a constant radius and not clockwise. Reversing both
             // gives flags 3 in the expected record.
             auto* r = static_cast<ArcWireSettings*>(p);
             EXPECT_TRUE(r->ConstantRadius);
             EXPECT_EQ(r->EndY, 1000);
             r->Clockwise = true;
             r->ConstantRadius = false;
             r->EndStyle = 1;
         },
         ArcWireRec({0, 0, 1000, 0, 0, 1000}, 200, 1, 3, 72, 1)},
    };
}

// The rectangle dialog serves rectangles and boxes alike.
bool SameEntry(const std::string& called, const char* expected)
{
    // The box cases carry a label of their own, "DoBoxDlg-as-rectangle", and accept the
    // rectangle's entry in its place; the other cases need the exact name.
    return called == expected || (called == "DoRectangleDlg" && std::strcmp(expected, "DoBoxDlg-as-rectangle") == 0);
}

TEST_F(Properties, OkReplacesTheRecordAsOneUndoStepAndCancelChangesNothing)
{
    for (const KindCase& c : KindCases()) {
        SCOPED_TRACE(c.name);
        s->Clear();
        // One record before and one after the edited one, so the replacement happens in the middle
        // of the list and damage to a neighbour would show.
        Add(RectRec(-50, -50, -40, -40, 0));
        // The offset stays good across the edit: the record in front does not change, and the new
        // record takes the old one's place even when its length differs.
        const uint64_t at = Off(Add(c.original));
        Add(PolyRec({100, 100, 110, 100, 105, 110}, 2));
        Select({At(at)});
        PriorStep();
        const Snapshot before = Take(s);
        // Compared after Cancel, since a cancelled dialog must not open an undo step either, not
        // even an empty one.
        const uint32_t undoTop = s->UndoList->Top;

        {
            // In a block of its own, so that this hook is gone before the one that answers OK is
            // installed.
            DialogHook cancel([](const char*, void*) { return false; });
            layout.Properties();
            ASSERT_EQ(cancel.entries.size(), 1u);
            EXPECT_EQ(Take(s), before);
            EXPECT_EQ(s->UndoList->Top, undoTop);
        }

        DialogHook ok([&c](const char*, void* settings) {
            c.edit(settings);
            return true;
        });
        layout.Properties();
        ASSERT_EQ(ok.entries.size(), 1u);
        EXPECT_TRUE(SameEntry(ok.entries[0], c.entry)) << ok.entries[0];
        EXPECT_EQ(Unselected(At(at)), Unselected(c.expected));
        EXPECT_TRUE(At(at)->IsSelected());
        EXPECT_EQ(s->CExtra().SingleSelected, At(at));
        // Matters most where the edit changes the kind, as from rectangle to box: the evaluated
        // selection has to follow.
        EXPECT_EQ(s->CExtra().SingleKind, Rec(c.expected)->Kind());
        // The next record must be found whole right behind the new one, also after a polygon that
        // has grown.
        EXPECT_EQ(Unselected(At(at)->NextObject()), Unselected(PolyRec({100, 100, 110, 100, 105, 110}, 2)));

        ExpectOneStep(before);
    }
}

// A typed value beyond the 64-bit thousandths of the records would be
// capped without a word (two far corners would become one). The edit is
// refused and nothing changes; a large value within the range is kept.
TEST_F(Properties, AValueBeyondTheCoordinateRangeIsRefusedAndChangesNothing)
{
    static const double trapezoid[8] = {0, 0, 20, 0, 15, 10, 5, 10};
    const struct {
        const char* name;
        Words original;
        std::function<void(void*)> edit;
        // The range is 2^63 thousandths, about 9.22e15. So 9.1e15 is kept, while -9.3e15 and 1e16
        // are refused.
        Words kept;   // empty: refused
        // Picks the second message. The limits are 2^47 thousandths, about 1.407e11, for 48 bits;
        // 2^61, about 2.306e15, for 62 bits; and 2^60, about 1.153e15, for the unsigned width.
        // Hence 1.4e11 and 2.2e15 are kept, and 1.5e11, 2.4e15 and 1.2e15 are refused.
        bool field = false;   // refused for a narrow field within the range
    } cases[] = {
        {"rectangle corner", RectRec(0, 0, 10, 20, 1),
         [](void* p) { static_cast<RectangleSettings*>(p)->X2 = 1e16; }, {}},
        {"rectangle corner past every double", RectRec(0, 0, 10, 20, 1),
         [](void* p) { static_cast<RectangleSettings*>(p)->Y1 = -HUGE_VAL; }, {}},
        {"box turned by infinity", BoxRec(10, 5, 20, 10, 0, 1),
         [](void* p) { static_cast<RectangleSettings*>(p)->Angle = HUGE_VAL; }, {}},
        {"box length", BoxRec(10, 5, 20, 10, 0, 1),
         [](void* p) { static_cast<RectangleSettings*>(p)->X2 = 3e16; }, {}},
        {"polygon node", PolyRec({0, 0, 10, 0, 10, 10}, 1),
         [](void* p) { static_cast<PolygonSettings*>(p)->Nodes[5] = -9.3e15; }, {}},
        {"regular polygon vertex", RPolyRec(0, 0, 10, 0, 6, 1),
         [](void* p) { static_cast<RPolySettings*>(p)->VertexX = 1e17; }, {}},
        {"wire width", WireRec({0, 0, 1000, 0}, 100, 0, 1),
         [](void* p) { static_cast<WireSettings*>(p)->Width = 2e16; }, {}},
        {"trapezoid point", TrapezoidRec(trapezoid, 1),
         [](void* p) { static_cast<TrapezoidSettings*>(p)->Points[4] = 1e16; }, {}},
        {"ring radius", RingRec(0, 0, 0, 1000, 200, 73, 1),
         [](void* p) { static_cast<RingSettings*>(p)->Radius = 1e16; }, {}},
        {"ring whose centre and radius reach past the range", RingRec(0, 0, 0, 1000, 200, 73, 1),
         [](void* p) {
             // Each value fits by itself, but the ring reaches to 5e15 + 5e15 = 1e16. The check
             // has to cover the resulting points, not just the typed fields.
             auto* r = static_cast<RingSettings*>(p);
             r->CenterX = 5e15;
             r->Radius = 5e15;
         },
         {}},
        {"arc-shaped wire end", ArcWireRec({0, 0, 1000, 0, 0, 1000}, 200, 0, 0, 72, 1),
         [](void* p) { static_cast<ArcWireSettings*>(p)->EndY = 1e16; }, {}},
        // Fields narrower than the range: a regular polygon's first vertex
        // offset and an arc's start x keep 48 bits of thousandths, an
        // arc's end x 62, a wire's width 60 unsigned.
        {"regular polygon vertex past its offset", RPolyRec(0, 0, 10, 0, 6, 1),
         [](void* p) { static_cast<RPolySettings*>(p)->VertexX = 150000000 * 1000.0; }, {}, true},
        {"regular polygon vertex within its offset", RPolyRec(0, 0, 10, 0, 6, 1),
         [](void* p) { static_cast<RPolySettings*>(p)->VertexX = 1.4e11; }, RPolyRec(0, 0, 1.4e11, 0, 6, 1)},
        {"arc start past its field", ArcRec({0, 0, 1000, 0, 0, 1000}, 36, 1),
         [](void* p) { static_cast<ArcSettings*>(p)->BeginX = -1.5e11; }, {}, true},
        {"arc end past its field", ArcRec({0, 0, 1000, 0, 0, 1000}, 36, 1),
         [](void* p) { static_cast<ArcSettings*>(p)->EndX = 2.4e15; }, {}, true},
        {"arc end within its field", ArcRec({0, 0, 1000, 0, 0, 1000}, 36, 1),
         [](void* p) { static_cast<ArcSettings*>(p)->EndX = 2.2e15; }, ArcRec({0, 0, 1000, 0, 2.2e15, 1000}, 36, 1)},
        {"wire width past its field", WireRec({0, 0, 1000, 0}, 100, 0, 1),
         [](void* p) { static_cast<WireSettings*>(p)->Width = 1.2e15; }, {}, true},
        {"arc-shaped wire width past its field", ArcWireRec({0, 0, 1000, 0, 0, 1000}, 200, 0, 0, 72, 1),
         [](void* p) { static_cast<ArcWireSettings*>(p)->Width = 1.2e15; }, {}, true},
        {"rectangle corner near the edge", RectRec(0, 0, 10, 20, 1),
         [](void* p) { static_cast<RectangleSettings*>(p)->X2 = 9.1e15; }, RectRec(0, 0, 9.1e15, 20, 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        s->Clear();
        const uint64_t at = Off(Add(c.original));
        Add(PolyRec({100, 100, 110, 100, 105, 110}, 2));
        // Leaves the history empty, and no earlier step is added here, so GetCanUndo alone tells
        // whether the command recorded anything.
        Select({At(at)});
        const Snapshot before = Take(s);
        BoxRecorder boxes;
        // A refusal brings the dialog back with what was typed; that
        // showing is cancelled.
        int shown = 0;
        DialogHook ok([&c, &shown](const char*, void* settings) {
            // Answering OK every time would type the same bad value again at each return of the
            // dialog, and the command would never end.
            if (++shown > 1)
                return false;
            c.edit(settings);
            return true;
        });
        layout.Properties();
        // A refused edit shows the dialog twice, the second time to be cancelled; an accepted one
        // shows it once.
        ASSERT_EQ(ok.entries.size(), c.kept.empty() ? 2u : 1u);
        if (c.kept.empty()) {
            // Exactly one message is expected, so the cancelled second showing must not add
            // another.
            EXPECT_EQ(boxes.texts,
                      std::vector<std::u16string>{
                          c.field ? u"The value lies beyond what the record can hold! Nothing was changed."
                                  : u"The value lies beyond the coordinate range of a layout! Nothing was changed."});
            EXPECT_EQ(Take(s), before);
            EXPECT_FALSE(s->UndoList->GetCanUndo());
        } else {
            EXPECT_TRUE(boxes.texts.empty());
            EXPECT_EQ(Unselected(At(at)), Unselected(c.kept));
            EXPECT_TRUE(s->UndoList->GetCanUndo());
        }
    }
}

TEST_F(Properties, WireDialogCanMakeItsValuesTheDefaults)
{
    TVorObject* w = Add(WireRec({0, 0, 1000, 0}, 100, 0, 1));
    Select({w});
    DialogHook ok([](const char*, void* p) {
        auto* r = static_cast<WireSettings*>(p);
        // The choice is off when the dialog opens; the defaults change only because it is switched
        // on below.
        EXPECT_FALSE(r->MakeDefault);
        r->Width = 250;
        r->EndStyle = 2;
        r->MakeDefault = true;
        return true;
    });
    layout.Properties();
    EXPECT_EQ(engine.WireThickness, 250);
    EXPECT_EQ(engine.WireStyle, 2);
}

TEST_F(Properties, AKindsCommandActsOnlyOnTheOneSelectedRecord)
{
    TVorObject* a = Add(RectRec(0, 0, 10, 10, 1));
    const uint64_t atB = Off(Add(RectRec(20, 0, 30, 10, 1)));
    // Fetched again by its offset, as a second record has been added since the pointer was taken.
    a = At(0);
    // Would make a visible change if it were ever asked, so a dialog opened by mistake shows in
    // the entries as well as in the records.
    DialogHook ok([](const char*, void* p) {
        static_cast<RectangleSettings*>(p)->X2 = 99;
        return true;
    });

    // Nothing selected, another record selected, two records selected.
    s->UndoList->Clear();
    const Snapshot none = Take(s);
    layout.Properties();
    // Calls the record's own command directly, past the layout's choice of what to open, so the
    // command itself has to check the selection.
    a->PropertiesDialog(&layout);
    EXPECT_EQ(Take(s), none);

    Select({At(atB)});
    const Snapshot other = Take(s);
    a->PropertiesDialog(&layout);
    EXPECT_EQ(Take(s), other);

    Select({a, At(atB)});
    const Snapshot both = Take(s);
    a->PropertiesDialog(&layout);
    EXPECT_EQ(Take(s), both);
    EXPECT_TRUE(ok.entries.empty());
    EXPECT_FALSE(s->UndoList->GetCanUndo());

    // The selected record of another symbol is not this layout's to edit.
    TQ5Symbol* other_symbol = layout.AddSymbol(1, "Other");
    TVorObject* foreign = Add(RectRec(0, 0, 5, 5, 1), other_symbol);
    // Selected and evaluated within its own symbol, while the layout goes on working in the main
    // symbol.
    foreign->Select();
    other_symbol->EvaluateSelection();
    foreign->PropertiesDialog(&layout);
    EXPECT_TRUE(ok.entries.empty());
}

TEST_F(Properties, SeveralObjectsOrOneGroupGetALayerAsOneUndoStep)
{
    TVorObject* a = Add(RectRec(0, 0, 10, 10, 1));
    const uint64_t atB = Off(Add(RectRec(20, 0, 30, 10, 1)));
    a = At(0);
    Select({a, At(atB)});
    PriorStep();
    const Snapshot before = Take(s);
    // Stays in place for the whole test: setting a layer must not open the dialog of any kind,
    // which the last line checks.
    DialogHook none([](const char*, void*) { return true; });
    {
        LayerSink cancel(-1);
        layout.Properties();
        ASSERT_EQ(cancel.requests.size(), 1u);
        EXPECT_EQ(cancel.requests[0].kind, TKtBoxRequest::SelectLayer);
        // Both records lie on layer 1, and that is the layer the box offers at first.
        EXPECT_EQ(cancel.requests[0].selectedLayerId, 1);
        EXPECT_EQ(Take(s), before);
    }
    {
        LayerSink three(3);
        layout.Properties();
        EXPECT_EQ(At(0)->GetLayer(), 3);
        EXPECT_EQ(At(atB)->GetLayer(), 3);
    }
    // Two records were changed, yet a single undo has to bring both back.
    ExpectOneStep(before);

    // One selected group asks for a layer as well.
    s->Clear();
    // The group's record goes in first and its two members directly behind it. Only the group
    // itself is selected below.
    const uint64_t group = Off(Add(Group(2)));
    Add(Member(RectRec(0, 0, 1, 1, 1)));
    Add(Member(RectRec(2, 2, 3, 3, 1)));
    Select({At(group)});
    LayerSink two(2);
    layout.Properties();
    EXPECT_EQ(two.requests.size(), 1u);
    EXPECT_TRUE(none.entries.empty());
}

// ---------------------------------------------------------------- instances

// Runs `act` on the instance dialog once it is shown modally.
void OnInstanceDialog(std::function<void(TDlgSymbolInstance*)> act)
{
    // Call this before layout.Properties(), which blocks while the dialog is open; the timer fires
    // from the dialog's own event loop. The function is copied into the timer because the
    // parameter is gone by then. It must close the dialog, or Properties() would not return.
    QTimer::singleShot(0, [act] {
        auto* dialog = qobject_cast<TDlgSymbolInstance*>(QApplication::activeModalWidget());
        // Fails if another window, or none, is modal when the timer fires. The ASSERT leaves only
        // this lambda, not the test that queued it.
        ASSERT_NE(dialog, nullptr);
        act(dialog);
    });
}

class InstanceProperties : public Properties {
public:
    void SetUp() override
    {
        // Must come first: it creates the layers and sets s, which the additions below use.
        Properties::SetUp();
        a = layout.AddSymbol(1, "Alpha");
        b = layout.AddSymbol(2, "Beta");
        p = layout.AddSymbol(3, "Param");
        Add(RectRec(0, 0, 10, 10, 1), a);
        Add(RectRec(0, 0, 20, 20, 1), b);
        // The symbol's own values are 1 for w and 5 for h. The parameter test relies on them
        // differing from the 2 and 7 of its instance.
        Add(Parameter(u"w", 1), p);
        Add(Parameter(u"h", 5), p);
        Add(RectRec(0, 0, 30, 30, 1), p);
        // Alpha holds Beta: Beta may not take Alpha, Alpha takes Beta.
        Add(Instance(2), a);
        Add(RectRec(-100, -100, -90, -90, 0));
    }

    TQ5Symbol* a = nullptr;
    TQ5Symbol* b = nullptr;
    TQ5Symbol* p = nullptr;
};

TEST_F(InstanceProperties, OkReplacesTheInstanceAsOneUndoStep)
{
    Words inst = Instance(1);
    reinterpret_cast<TDpSymbol*>(inst.data())->SetName(u"first");
    const uint64_t at = Off(Add(inst));
    Select({At(at)});
    PriorStep();
    const Snapshot before = Take(s);

    QStringList offered;
    // Longer than a name may be: of the 70 characters the first 63 are to be kept.
    const std::u16string longName(70, u'n');
    OnInstanceDialog([&](TDlgSymbolInstance* d) {
        for (int i = 0; i < d->SymbolComboBox->count(); ++i)
            offered << d->SymbolComboBox->itemText(i);
        EXPECT_EQ(d->SymbolComboBox->currentText(), QStringLiteral("Alpha"));
        EXPECT_EQ(d->EditInstanceName->text(), QStringLiteral("first"));
        d->SymbolComboBox->setCurrentText(QStringLiteral("Beta"));
        d->EditX->setText(QStringLiteral("2.5"));
        d->EditAngle->setText(QStringLiteral("90"));
        d->EditInstanceName->setText(QString::fromStdU16String(longName));
        d->OkButtonClick();
    });
    layout.Properties();

    // The main symbol is missing from the choice, since the instance lies in it and it cannot hold
    // itself.
    EXPECT_EQ(offered, (QStringList{"Alpha", "Beta", "Param"}));
    // The new instance goes to the end of the list.
    const auto* now = static_cast<const TDpSymbol*>(s->CExtra().SingleSelected);
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(now->NextObject(), nullptr);
    ASSERT_EQ(now->Kind(), okSymbol);
    EXPECT_EQ(now->GetIndex(), 2);
    EXPECT_EQ(now->Name(), longName.substr(0, 63));
    const TVorMatrix m = now->GetMatrix();
    // The dialog's unit is a thousand of the record's, so 2.5 becomes 2500. The angle of 90 gives
    // m11 = cos 90 = 0 and m12 = sin 90 = 1, within rounding.
    EXPECT_NEAR(m.dx, 2500, 1e-9);
    EXPECT_NEAR(m.dy, 0, 1e-9);
    EXPECT_NEAR(m.m11, 0, 1e-12);
    EXPECT_NEAR(m.m12, 1, 1e-12);
    EXPECT_TRUE(now->IsSelected());
    EXPECT_EQ(s->NumSelected, 1u);
    // One instance went and one came, so the count stays although the record moved to the end.
    EXPECT_EQ(s->Records().Count(), before.count);

    ExpectOneStep(before);
}

// The instance's position, scales and angle as typed: beyond the coordinate
// range, or infinite, the edit is refused and nothing changes.
TEST_F(InstanceProperties, AValueBeyondTheCoordinateRangeIsRefusedAndChangesNothing)
{
    // Typed values are multiplied by a thousand: 10000000000000 becomes 1e16, past the limit of
    // about 9.22e15, while -9000000000000 becomes -9e15 and fits.
    const struct {
        const char* name;
        std::function<void(TDlgSymbolInstance*)> type;
        bool refused;
    } cases[] = {
        {"position", [](TDlgSymbolInstance* d) { d->EditX->setText(QStringLiteral("10000000000000")); }, true},
        {"angle", [](TDlgSymbolInstance* d) { d->EditAngle->setText(QStringLiteral("inf")); }, true},
        {"position near the edge",
         [](TDlgSymbolInstance* d) { d->EditY->setText(QStringLiteral("-9000000000000")); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        s->Clear();
        const uint64_t at = Off(Add(Instance(1)));
        Select({At(at)});
        const Snapshot before = Take(s);
        BoxRecorder boxes;
        // A refusal brings the dialog back with what was typed; that
        // showing is cancelled.
        QString typed, again;
        OnInstanceDialog([&](TDlgSymbolInstance* d) {
            c.type(d);
            typed = d->EditX->text() + " " + d->EditY->text() + " " + d->EditAngle->text();
            // Queued before OK is pressed, so that it is waiting when the refused dialog returns.
            // For an accepted value no dialog would return, and the queued function would fail for
            // want of one.
            if (c.refused)
                OnInstanceDialog([&](TDlgSymbolInstance* d) {
                    again = d->EditX->text() + " " + d->EditY->text() + " " + d->EditAngle->text();
                    d->CancelButton->click();
                });
            d->OkButtonClick();
        });
        layout.Properties();
        if (c.refused) {
            // The user's text must survive the refusal in all three fields, not only in the one at
            // fault.
            EXPECT_EQ(again, typed);
            EXPECT_EQ(boxes.texts, std::vector<std::u16string>{
                                       u"The value lies beyond the coordinate range of a layout! Nothing was changed."});
            EXPECT_EQ(Take(s), before);
            EXPECT_FALSE(s->UndoList->GetCanUndo());
        } else {
            EXPECT_TRUE(boxes.texts.empty());
            ASSERT_NE(s->CExtra().SingleSelected, nullptr);
            // Compared exactly: 9e15 is a whole number below 2^53, about 9.007e15, so a double
            // holds it without rounding.
            EXPECT_EQ(static_cast<const TDpSymbol*>(s->CExtra().SingleSelected)->GetMatrix().dy, -9e15);
            EXPECT_TRUE(s->UndoList->GetCanUndo());
        }
    }
}

TEST_F(InstanceProperties, CancelChangesNothingAndAParentIsNeverOffered)
{
    // Inside Beta, Alpha (which holds Beta) and Beta itself are no choice.
    const uint64_t at = b->Records().Offset(Add(Instance(3), b));
    // The command works on the active symbol, so Beta must be made active. The steps of Select are
    // then repeated by hand, as that helper serves the main symbol only.
    layout.SetActiveSymbol(b);
    TVorObject* inst = vortest::TStorageAccess::At(b, at);
    b->DeSelectAll();
    inst->Select();
    b->EvaluateSelection();
    b->UndoList->Clear();
    const Snapshot before = Take(b);
    QStringList offered;
    OnInstanceDialog([&](TDlgSymbolInstance* d) {
        for (int i = 0; i < d->SymbolComboBox->count(); ++i)
            offered << d->SymbolComboBox->itemText(i);
        d->done(mrCancel);
    });
    layout.Properties();
    // The main symbol may be offered because it holds no instance here, so placing it in Beta
    // closes no circle.
    EXPECT_EQ(offered, (QStringList{"MainSymbol", "Param"}));
    EXPECT_EQ(Take(b), before);
    EXPECT_FALSE(b->UndoList->GetCanUndo());
}

TEST_F(InstanceProperties, ParameterValuesReplaceTheInstancesRecords)
{
    Words inst = Instance(3);
    const uint64_t at = Off(Add(inst));
    // Placed directly behind the instance, this record belongs to it and sets w to 2. There is
    // none for h, which therefore starts from the symbol's value.
    Add(Parameter(u"w", 2));
    Add(RectRec(50, 50, 60, 60, 2));
    Select({At(at)});
    PriorStep();
    const Snapshot before = Take(s);

    OnInstanceDialog([&](TDlgSymbolInstance* d) {
        ASSERT_TRUE(d->ParametersShown());
        // A heading row and one row for each of the two parameters, w in row 1 and h in row 2,
        // with the values in column 1.
        ASSERT_EQ(d->AdvGrid->rowCount(), 3);
        // The instance's own 2 is shown, not the 1 of the symbol.
        EXPECT_EQ(d->AdvGrid->item(1, 1)->text(), QStringLiteral("2"));
        d->AdvGrid->item(2, 1)->setText(QStringLiteral("7"));
        d->OkButtonClick();
    });
    layout.Properties();

    // The old instance went with its parameter; the new one is appended
    // (behind the earlier step's record) with one record per parameter of
    // the symbol.
    const auto* rect = At(at);
    // With the instance and its parameter removed, the rectangle behind them has moved up to their
    // offset.
    EXPECT_EQ(Unselected(rect), Unselected(RectRec(50, 50, 60, 60, 2)));
    const auto* now = static_cast<const TDpSymbol*>(rect->NextObject()->NextObject());
    ASSERT_NE(now, nullptr);
    ASSERT_EQ(now->Kind(), okSymbol);
    EXPECT_EQ(now->GetIndex(), 3);
    // The old instance had one parameter record, the new one has two: w keeps its 2 although it
    // was not touched, and h takes the typed 7.
    ASSERT_EQ(now->NumParams(), 2u);
    const TDpParameter* w = now->GetParameters();
    EXPECT_EQ(w->Name(), u"w");
    EXPECT_EQ(w->Value(), 2);
    const auto* h = static_cast<const TDpParameter*>(w->NextObject());
    EXPECT_EQ(h->Name(), u"h");
    EXPECT_EQ(h->Value(), 7);
    EXPECT_EQ(h->Maximum(), 100);
    EXPECT_EQ(s->CExtra().SingleSelected, now);
    // The variants now include the one this instance uses.
    EXPECT_GE(p->GetAltDataIndex(now->GetParameters()), 0);

    // The step took out two records and appended three, and one undo has to reverse all of that.
    ExpectOneStep(before);
}

} // namespace

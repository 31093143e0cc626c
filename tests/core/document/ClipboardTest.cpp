// Cut, copy and paste through the clipboard layout, the clipboard's picture
// and formats, and the layout's small commands: undo, redo, delete,
// properties, escape, the grid offset, re-running scripts and look-ups.

#include "SymbolTestSupport.h"

#include "components/BoxTestSupport.h"
#include "core/document/Q5Clipboard.h"
#include "core/document/Q5Engine.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/document/Q5UndoList.h"
#include "core/objects/DpComment.h"
#include "core/objects/DpGroup.h"
#include "core/objects/DpPoly.h"
#include "core/objects/DpRect.h"
#include "core/objects/DpScript.h"
#include "core/objects/DpSymbol.h"
#include "core/objects/VorMatrix.h"
#include "core/view/Q6PaintBox.h"
#include "foundation/KtLayer.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace symtest;
using vortest::RecordingSink;

namespace {

using Words = std::vector<uint64_t>;
// Coordinates below are written as multiples of 1000 units, so 10 * um is stored as 10000.
constexpr double um = 1000.0;

// Builds a polygon record in a zeroed word buffer that is one word longer than the record. The
// points come as a flat x, y list: six values make three points, and an odd trailing value would
// be dropped by the division.
Words PolyRec(const std::vector<double>& xy, int layer)
{
    const unsigned n = static_cast<unsigned>(xy.size() / 2);
    Words w(TDpPoly::RecordLength(n) + 1, 0);
    reinterpret_cast<TDpPoly*>(w.data())->Assign(xy.data(), n, layer);
    return w;
}

Words ScriptRec(int kind, int layer)
{
    const char* script = "x = 1";
    // The 5 is the length of "x = 1" in characters. The record is laid out in place, so changing
    // the script text means changing this number with it.
    Words w(TDpScript::ScriptRecordLength(5) + 1, 0);
    reinterpret_cast<TDpScript*>(w.data())->AssignScript(kind, nullptr, nullptr, 1000, script, 0, 0, 0, layer);
    return w;
}

Words TextRec(int layer)
{
    // Texts share the record class of scripts but have their own length function. The 2 is the
    // length of "Ab" and must follow it.
    Words w(TDpScript::TextRecordLength(2) + 1, 0);
    reinterpret_cast<TDpScript*>(w.data())->AssignText(nullptr, nullptr, 1000, u"Ab", 0, layer);
    return w;
}

using symtest::AddStored;

// Counts records that are not group members, so a group followed by its two rectangles counts as
// one, not three.
size_t TopLevelCount(const TQ5Symbol* s)
{
    size_t n = 0;
    for (const TVorObject* r = s->GetObjectList(); r; r = r->NextObject())
        n += r->HasFlag(ofMember) ? 0 : 1;
    return n;
}

// Walks the symbol chain from its head. The main symbol is that head, so it is counted along with
// the definitions.
size_t SymbolCount(const TQ5Layout& l)
{
    size_t n = 0;
    for (const TQ5Symbol* s = l.Symbols; s; s = s->Next)
        ++n;
    return n;
}

// The snapshot with every record unselected: undo replays deselect first,
// so a redone record comes back as data, not as selection.
Snapshot Unselected(Snapshot s)
{
    // Records lie end to end, so the length of one leads to the next. The snapshot is a by-value
    // copy, which leaves the caller's words as they were.
    for (size_t at = 0; at < s.words.size();) {
        auto* r = reinterpret_cast<TVorObject*>(&s.words[at]);
        // A record of length zero would keep the offset where it is and loop forever, so it ends
        // the walk.
        if (r->Length() == 0)
            break;
        r->SetFlag(ofSelected, false);
        at += r->Length();
    }
    return s;
}

// A layout with layers of ids 0 to 2 (numbers 1 to 3), a definition "Cell"
// (index 1) holding one rectangle, and a clipboard layout beside it.
class ClipboardFixture : public ::testing::Test {
public:
    void SetUp() override
    {
        for (int i = 1; i <= 3; ++i)
            layout.AddLayer(i, 0, u"");
        // A new layout already has its main symbol at the head of the chain. The pointer is taken
        // before "Cell" is added.
        main = layout.Symbols;
        cell = layout.AddSymbol(1, "Cell");
        AddStored(cell, RectRec(0, 0, 2 * um, 2 * um, 1));
        // The rectangle was stored directly as a record, so the bounds are brought up to date
        // before the tests place instances of the cell.
        cell->UpdateSymbolBounds();
    }

    TQ5Layout layout;
    // Declared after the layout and therefore destroyed before it, so the clipboard goes first
    // while the layout it may name as its source still exists.
    TQ5Layout clipboard;
    TQ5Symbol* main = nullptr;
    TQ5Symbol* cell = nullptr;
    // Collects the message boxes the code asks for. A test that expects a question pushes its
    // answer here before making the call.
    RecordingSink boxes;
};

using Clipboard = ClipboardFixture;

} // namespace

// ---------------------------------------------------------------- cut, copy, paste

TEST_F(Clipboard, ACutIsOneUndoStepAndItsUndoKeepsTheClipboard)
{
    AddStored(main, RectRec(0, 0, 10 * um, 5 * um, 0), true);
    AddStored(main, InstRec(1, 20 * um, 0), true);
    AddStored(main, RectRec(50 * um, 0, 60 * um, 5 * um, 2));
    // Storing the records may have left history behind. With the list emptied, the check after a
    // single undo that nothing more can be undone proves that the cut was one step.
    main->UndoList->Clear();
    const Snapshot before = Take(main);

    layout.Cut(&clipboard);
    EXPECT_TRUE(boxes.requests.empty());
    EXPECT_EQ(TopLevelCount(main), 1u);
    // The copied records sit in a symbol of index -1 in the clipboard layout. A null result means
    // that nothing was ever copied there.
    TQ5Symbol* held = clipboard.FindSymbol(-1);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->NumSelected, 2u);
    EXPECT_EQ(clipboard.ClipboardSource, &layout);
    // The selected instance refers to the definition, so the definition must travel with it even
    // though it was not selected itself.
    EXPECT_NE(clipboard.FindSymbol(std::string("Cell")), nullptr);
    // All three layers come along, although the layer with id 2 is used only by the rectangle that
    // stays behind.
    EXPECT_EQ(clipboard.GetNumLayers(), 3);

    layout.Undo();
    EXPECT_EQ(Take(main), before);
    EXPECT_FALSE(layout.GetCanUndo());
    EXPECT_TRUE(layout.GetCanRedo());
    // The same symbol object with the same two selected records shows that undo restored the
    // layout without rebuilding or emptying the clipboard.
    EXPECT_EQ(held, clipboard.FindSymbol(-1));
    EXPECT_EQ(held->NumSelected, 2u);
}

// The first copy gives the clipboard known contents. After deselecting, cut and copy must each be
// refused with their own message before they touch the clipboard or the undo list.
TEST_F(Clipboard, ACutOrCopyWithNothingSelectedKeepsTheOldClipboard)
{
    AddStored(main, RectRec(0, 0, 10 * um, 5 * um, 0), true);
    layout.Copy(&clipboard);
    main->DeSelectAll();
    const Snapshot held = Take(clipboard.FindSymbol(-1));
    const int layers = clipboard.GetNumLayers();
    // The undo list is not cleared in this test, so the state is remembered and compared instead
    // of being expected to be empty.
    const bool couldUndo = layout.GetCanUndo();

    layout.Cut(&clipboard);
    layout.Copy(&clipboard);
    ASSERT_EQ(boxes.requests.size(), 2u);
    EXPECT_EQ(boxes.requests[0].text, u"Cannot complete cut operation.");
    EXPECT_EQ(boxes.requests[1].text, u"Cannot complete copy operation.");
    EXPECT_EQ(Take(clipboard.FindSymbol(-1)), held);
    EXPECT_EQ(clipboard.GetNumLayers(), layers);
    EXPECT_EQ(clipboard.ClipboardSource, &layout);
    EXPECT_EQ(layout.GetCanUndo(), couldUndo);
}

TEST_F(Clipboard, CopyAndPasteInOneLayoutDoubleTheObjectsInPlace)
{
    AddStored(main, RectRec(0, 0, 10 * um, 5 * um, 0), true);
    AddStored(main, InstRec(1, 20 * um, 3 * um), true);
    const Snapshot before = Take(main);
    const size_t symbols = SymbolCount(layout);

    layout.Copy(&clipboard);
    layout.Paste(&clipboard);
    EXPECT_TRUE(boxes.requests.empty());
    // "Cell" already exists here with the same contents, so the paste reuses it: no second
    // definition and no question about replacing it.
    EXPECT_EQ(SymbolCount(layout), symbols);
    ASSERT_EQ(TopLevelCount(main), 4u);
    std::vector<const TVorObject*> r;
    // The pointers are gathered only after the paste, because adding records can move the storage
    // they point into.
    for (const TVorObject* o = main->GetObjectList(); o; o = o->NextObject())
        r.push_back(o);
    // The copies follow, word for word apart from the selection.
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_FALSE(r[i]->IsSelected());
        EXPECT_TRUE(r[i + 2]->IsSelected());
        ASSERT_EQ(r[i]->Length(), r[i + 2]->Length());
        // The loop starts at word 1 because the selection flag makes word 0 differ: the original
        // is now unselected and its copy selected. Position, layer and symbol index lie in the
        // later words and must match exactly.
        for (uint32_t k = 1; k < r[i]->Length(); ++k)
            EXPECT_EQ(r[i]->Words()[k], r[i + 2]->Words()[k]) << i << ' ' << k;
    }
    EXPECT_EQ(static_cast<const TDpSymbol*>(r[3])->SymbolIndex(), 1);
    // The clipboard keeps its contents for the next paste.
    EXPECT_EQ(clipboard.FindSymbol(-1)->NumSelected, 2u);
}

TEST_F(Clipboard, PastingIntoAnotherLayoutBringsTheDefinitionAndTheLayer)
{
    AddStored(main, InstRec(1, 0, 0), true);
    AddStored(main, RectRec(0, 0, 1 * um, 1 * um, 2), true);
    layout.Copy(&clipboard);

    TQ5Layout other;
    // The target gets only layer number 1. The copied rectangle has layer id 2, which is number 3
    // in the source, so the paste has to create that layer for it.
    other.AddLayer(1, 0, u"");
    other.Paste(&clipboard);
    EXPECT_TRUE(boxes.requests.empty());
    TQ5Symbol* copied = other.FindSymbol(std::string("Cell"));
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(TopLevelCount(copied), 1u);
    EXPECT_NE(other.LayerExists(3, 0), nullptr);
    EXPECT_EQ(other.Symbols->NumSelected, 2u);
}

TEST_F(Clipboard, APasteCancelledAtTheOverwriteQuestionLeavesBothHistories)
{
    // Another layout's "Cell" differs from ours: pasting its instance asks.
    TQ5Layout other;
    other.AddLayer(1, 0, u"");
    // Same name and index as our "Cell" but a 9 by 9 rectangle instead of 2 by 2. This mismatch is
    // what makes the paste ask.
    AddStored(other.AddSymbol(1, "Cell"), RectRec(0, 0, 9 * um, 9 * um, 0));
    AddStored(other.Symbols, InstRec(1, 0, 0), true);
    other.Copy(&clipboard);

    AddStored(main, RectRec(0, 0, 1 * um, 1 * um, 0), true);
    AddStored(main, RectRec(0, 0, 2 * um, 2 * um, 0));
    main->UndoList->Clear();
    // Sets up a history with a step on both sides: two deletes, then one undo, leave the first
    // delete to undo and the second to redo. A paste that recorded something and backed out
    // carelessly would disturb one of them.
    layout.Delete();
    main->GetObjectList()->Select();
    // Select only flags the record, so the symbol's selection data is evaluated again before the
    // next delete relies on it.
    main->EvaluateSelection();
    layout.Delete();
    layout.Undo();
    const Snapshot before = Take(main);
    const int32_t undoCount = main->UndoList->Count;
    ASSERT_TRUE(layout.GetCanUndo());
    ASSERT_TRUE(layout.GetCanRedo());

    TKtBoxAnswer cancel;
    cancel.modalResult = mrCancel;
    boxes.answers.push_back(cancel);
    layout.Paste(&clipboard);
    ASSERT_EQ(boxes.requests.size(), 1u);
    EXPECT_EQ(boxes.requests[0].caption, u"Replace existing symbols?");
    // Compared without selection, because a paste may deselect the target before it asks. The
    // record data itself must be unchanged.
    EXPECT_EQ(Unselected(Take(main)), Unselected(before));
    EXPECT_EQ(main->UndoList->Count, undoCount);
    EXPECT_TRUE(layout.GetCanRedo());
    EXPECT_EQ(TopLevelCount(cell), 1u);
    // Undo still takes back the first delete, not an empty step.
    layout.Undo();
    // The undo brings back the 1 by 1 rectangle of the first delete beside the 2 by 2 one, which
    // makes two.
    EXPECT_EQ(TopLevelCount(main), 2u);
}

TEST_F(Clipboard, AClipboardLayoutForgetsASourceThatWentAway)
{
    auto source = std::make_unique<TQ5Layout>();
    AddStored(source->Symbols, RectRec(0, 0, 1 * um, 1 * um, 0), true);
    source->Copy(&clipboard);
    ASSERT_EQ(clipboard.ClipboardSource, source.get());
    // Destroying the source layout must clear the back pointer in the clipboard layout, which
    // would otherwise dangle.
    source.reset();
    EXPECT_EQ(clipboard.ClipboardSource, nullptr);
    // What was announced for it renders nothing once the clipboard layout
    // itself is gone.
    {
        auto gone = std::make_unique<TQ5Layout>();
        AddStored(layout.Symbols, RectRec(0, 0, 1 * um, 1 * um, 0), true);
        // The system clipboard keeps the announced data after this layout is destroyed at the end
        // of the block. A later request then finds no layout to draw and has to return empty
        // bytes.
        layout.Copy(gone.get());
    }
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(data->data(QStringLiteral("image/png")).isEmpty());
}

// ---------------------------------------------------------------- the system clipboard

TEST_F(Clipboard, ThePictureTakes640UnitsOnItsLongerSide)
{
    struct Case {
        double w, h;
        int width, height;
    };
    for (const Case c : {Case{10 * um, 5 * um, 640, 320}, Case{5 * um, 10 * um, 320, 640},
                         Case{7 * um, 7 * um, 640, 640}, Case{3 * um, 1 * um, 640, 213}}) {
        TQ5Layout l;
        l.AddLayer(1, 0, u"");
        // The rectangle starts away from the origin, so the size has to come from its extent and
        // not from its far corner.
        AddStored(l.Symbols, RectRec(1 * um, 2 * um, 1 * um + c.w, 2 * um + c.h, 0), true);
        l.Copy(&clipboard);
        int width = 0, height = 0;
        ASSERT_TRUE(clipboard.ClipboardPictureSize(&width, &height));
        EXPECT_EQ(width, c.width) << c.w << " x " << c.h;
        EXPECT_EQ(height, c.height) << c.w << " x " << c.h;
    }
}

TEST_F(Clipboard, CopyAnnouncesThePictureAndTheExchangeFormatsRenderedOnRequest)
{
    AddStored(main, RectRec(0, 0, 10 * um, 5 * um, 0), true);
    layout.Copy(&clipboard);
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    const QStringList formats = data->formats();
    EXPECT_TRUE(formats.contains(QStringLiteral("image/svg+xml")));
    EXPECT_TRUE(formats.contains(QStringLiteral("image/png")));
    EXPECT_TRUE(formats.contains(QString::fromLatin1(TQ5Engine::ClipboardFormat)));
    EXPECT_TRUE(formats.contains(QString::fromLatin1(TQ5Engine::ExchangeNameFormat)));
    // No plain text is offered, so programs that look for text find none.
    EXPECT_FALSE(formats.contains(QStringLiteral("text/plain")));

    // Reading the data is what triggers the drawing. A 10 by 5 rectangle gives 640 by 320, the
    // size that the SVG view box must state too.
    const QImage png = QImage::fromData(data->data(QStringLiteral("image/png")), "PNG");
    ASSERT_FALSE(png.isNull());
    EXPECT_EQ(png.size(), QSize(640, 320));
    // The rectangle fills the picture in its layer's colour, not white.
    EXPECT_NE(png.pixel(320, 160), qRgb(255, 255, 255));
    const QByteArray svg = data->data(QStringLiteral("image/svg+xml"));
    EXPECT_TRUE(svg.contains("viewBox=\"0 0 640 320\"")) << svg.left(400).toStdString();
    // 0.2 mm per unit, as the pasted picture always measured.
    EXPECT_TRUE(svg.contains("width=\"128mm\"") && svg.contains("height=\"64mm\"")) << svg.left(400).toStdString();

    // The exchange formats are empty until the main window renders them.
    EXPECT_TRUE(data->data(QString::fromLatin1(TQ5Engine::ClipboardFormat)).isEmpty());
    std::vector<std::string> asked;
    const TClipboardExchangeHook previous =
        SetClipboardExchangeHook([&](TQ5Layout* l, const QString& type) -> QByteArray {
            EXPECT_EQ(l, &clipboard);
            asked.push_back(type.toStdString());
            return "Vorant6_0000abcd_0000";
        });
    EXPECT_EQ(data->data(QString::fromLatin1(TQ5Engine::ExchangeNameFormat)), "Vorant6_0000abcd_0000");
    EXPECT_EQ(data->data(QString::fromLatin1(TQ5Engine::ClipboardFormat)), "Vorant6_0000abcd_0000");
    // The hook captures local variables, so the previous one must be back before this function
    // returns. The checks in between are EXPECT rather than ASSERT, so a failing one does not skip
    // this line.
    SetClipboardExchangeHook(previous);
    // Exactly two entries in request order: each format was rendered once, when it was read, and
    // not in advance.
    EXPECT_EQ(asked, (std::vector<std::string>{TQ5Engine::ExchangeNameFormat, TQ5Engine::ClipboardFormat}));
}

// After rendering, the exchange formats are gone and the two picture formats remain, SVG first.
// The 5 by 10 rectangle is taller than wide, so 640 falls on the height and the width is 320.
TEST_F(Clipboard, RenderClipboardLeavesOnlyThePicture)
{
    AddStored(main, RectRec(0, 0, 5 * um, 10 * um, 0), true);
    layout.Copy(&clipboard);
    clipboard.RenderClipboard();
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->formats(), (QStringList{QStringLiteral("image/svg+xml"), QStringLiteral("image/png")}));
    EXPECT_EQ(QImage::fromData(data->data(QStringLiteral("image/png")), "PNG").size(), QSize(320, 640));
}

// ---------------------------------------------------------------- commands

namespace {

using LayoutCommands = ClipboardFixture;

} // namespace

TEST_F(LayoutCommands, UndoAndRedoWithNothingToDoCallNoProgress)
{
    std::vector<int> progress;
    layout.OnProgress = [&](TQ5Layout*, int percent) { progress.push_back(percent); };
    layout.Undo();
    layout.Redo();
    EXPECT_TRUE(progress.empty());

    AddStored(main, RectRec(0, 0, 1 * um, 1 * um, 0), true);
    const Snapshot before = Take(main);
    layout.Delete();
    const Snapshot after = Take(main);
    // The delete may have reported progress too, so the list is emptied to leave only what undo
    // reports: 0 at the start and 100 at the end.
    progress.clear();
    layout.Undo();
    EXPECT_EQ(progress, (std::vector<int>{0, 100}));
    EXPECT_EQ(Take(main), before);
    layout.Redo();
    // The snapshots can be compared with their selection here, because the only record is deleted
    // again and nothing selected remains.
    EXPECT_EQ(Take(main), after);
    EXPECT_FALSE(layout.GetHasSelection());
}

TEST_F(LayoutCommands, QueriesOfALayoutWithoutActiveSymbolAreFalse)
{
    AddStored(main, RectRec(0, 0, 1 * um, 1 * um, 0), true);
    main->UndoList->NewOperation();
    layout.ActiveSymbol = nullptr;
    // No symbol has index 77, so the active symbol cannot be found again through the index either.
    // The queries must answer false and leave the pointer null, although the main symbol has both
    // a selection and an undo list.
    layout.ActiveIndex = 77;
    EXPECT_FALSE(layout.GetCanUndo());
    EXPECT_FALSE(layout.GetHasSelection());
    EXPECT_EQ(layout.ActiveSymbol, nullptr);
    layout.Delete();
    EXPECT_EQ(TopLevelCount(main), 1u);
}

TEST_F(LayoutCommands, DeleteTakesNodesOnlyInTheNodesModeOfAView)
{
    TQ5Engine engine;
    TQ6PaintBox view;
    layout.View = &view;
    // Five points. Removing nodes 1 and 3 leaves three, still a polygon, whereas in arrow mode the
    // same selection deletes the whole object.
    const std::vector<double> xy = {0, 0, 4 * um, 0, 4 * um, 4 * um, 2 * um, 6 * um, 0, 4 * um};
    for (const int mode : {emNodes, emArrow}) {
        SCOPED_TRACE(mode);
        main->Clear();
        AddStored(main, PolyRec(xy, 0), true);
        // The node data has to be filled before single nodes are marked. The marks are written by
        // hand as indices, and the count says how many of them are valid.
        main->FillNodes();
        main->CExtra().SelectedNodes[0] = 1;
        main->CExtra().SelectedNodes[1] = 3;
        main->Extra().NumSelectedNodes = 2;
        engine.SetEditMode(mode);
        layout.Delete();
        if (mode == emNodes) {
            ASSERT_EQ(TopLevelCount(main), 1u);
            EXPECT_EQ(static_cast<const TDpPoly*>(main->GetObjectList())->GetNumPoints(), 3u);
        } else {
            EXPECT_EQ(TopLevelCount(main), 0u);
        }
    }
    // The view is local to this test while the layout belongs to the fixture, so the pointer is
    // cleared before the view is destroyed.
    layout.View = nullptr;
}

// A group and its two members are three records but one top-level object. Choosing layer 2 for
// members on layer 1 changes records, and one undo must restore them word for word.
TEST_F(LayoutCommands, PropertiesOfOneGroupAsksForALayer)
{
    AddStored(main, Group(2), true);
    AddStored(main, RectRec(0, 0, 1 * um, 1 * um, 1), false, true);
    AddStored(main, RectRec(2 * um, 0, 3 * um, 1 * um, 1), false, true);
    ASSERT_TRUE(layout.PropertiesAvailable());
    main->UndoList->Clear();
    const Snapshot before = Take(main);
    TKtBoxAnswer answer;
    answer.modalResult = mrOk;
    answer.layerId = 2;
    boxes.answers.push_back(answer);
    layout.Properties();
    ASSERT_EQ(boxes.requests.size(), 1u);
    EXPECT_EQ(boxes.requests[0].kind, TKtBoxRequest::SelectLayer);
    EXPECT_TRUE(layout.GetCanUndo());
    layout.Undo();
    EXPECT_EQ(Take(main), before);
}

TEST_F(LayoutCommands, PropertiesOfTwoObjectsPreselectsTheSingleLayer)
{
    AddStored(main, RectRec(0, 0, 1 * um, 1 * um, 2), true);
    AddStored(main, RectRec(2 * um, 0, 3 * um, 1 * um, 2), true);
    main->UndoList->Clear();
    TKtBoxAnswer cancel;
    cancel.modalResult = mrCancel;
    // The answer carries -1, so the 2 checked below can only come from the request: both
    // rectangles lie on layer 2, and the box opens with that layer chosen.
    cancel.layerId = -1;
    boxes.answers.push_back(cancel);
    const Snapshot before = Take(main);
    layout.Properties();
    ASSERT_EQ(boxes.requests.size(), 1u);
    EXPECT_EQ(boxes.requests[0].selectedLayerId, 2);
    EXPECT_EQ(Take(main), before);
    // Cancelling must not leave an empty step that the user would have to undo.
    EXPECT_FALSE(layout.GetCanUndo());
}

TEST_F(LayoutCommands, EscapeRemovesTheMeasurementEvenWithoutSelection)
{
    AddStored(main, RectRec(0, 0, 1 * um, 1 * um, 0), true);
    main->MeasurementShown = 1;
    layout.Escape();
    EXPECT_FALSE(layout.GetHasSelection());
    EXPECT_EQ(main->MeasurementShown, 0);
    main->MeasurementShown = 1;
    // The first escape already removed the selection, so this one runs with nothing selected and
    // must still clear the measurement.
    layout.Escape();
    EXPECT_EQ(main->MeasurementShown, 0);
}

// No menu item, key or automation member leads here; called, it says its
// name and changes nothing.
TEST_F(LayoutCommands, FractureOnlySaysItsName)
{
    AddStored(main, RectRec(0, 0, 1 * um, 1 * um, 0), true);
    main->UndoList->Clear();
    const Snapshot before = Take(main);
    layout.Fracture();
    ASSERT_EQ(boxes.requests.size(), 1u);
    EXPECT_EQ(boxes.requests[0].text, u"Fracture");
    EXPECT_EQ(boxes.requests[0].type, mtError);
    EXPECT_EQ(Take(main), before);
    EXPECT_FALSE(layout.GetCanUndo());
}

TEST_F(LayoutCommands, OffsetGridNeedsExactlyOneSelectedNode)
{
    const std::vector<double> xy = {0, 0, 4 * um, 0, 4 * um, 4 * um};
    AddStored(main, PolyRec(xy, 0), true);
    main->FillNodes();
    main->CExtra().SelectedNodes[0] = 1;
    main->CExtra().SelectedNodes[1] = 2;
    main->Extra().NumSelectedNodes = 2;
    layout.OffsetGrid();
    EXPECT_EQ(main->CExtra().GridOffsetX, 0);
    EXPECT_EQ(main->CExtra().GridOffsetY, 0);
    // Both indices stay in place and only the count drops to one. The valid entry is then node 1,
    // counted from zero, which lies at (4 * um, 0) and becomes the offset. With two selected nodes
    // the offset stayed at zero.
    main->Extra().NumSelectedNodes = 1;
    layout.OffsetGrid();
    EXPECT_EQ(main->CExtra().GridOffsetX, 4 * um);
    EXPECT_EQ(main->CExtra().GridOffsetY, 0);
}

TEST_F(LayoutCommands, GetCommentFindsTheFirstStampedCommentAndSaysWhatIsMissing)
{
    const TVorObject* first = AddStored(main, [] {
        Words w(64, 0);
        reinterpret_cast<TDpComment*>(w.data())->Assign(1, 2, 46000.25, u"A", u"first");
        return w;
    }());
    // Storing the second comment can move the records and invalidate the pointer, so the first one
    // is remembered by its offset and looked up again afterwards.
    const uint64_t at = main->Records().Offset(first);
    AddStored(main, [] {
        Words w(64, 0);
        reinterpret_cast<TDpComment*>(w.data())->Assign(3, 4, 46000.25, u"B", u"second");
        return w;
    }());
    // Both comments carry the stamp 46000.25, so the stamp alone does not decide and the earlier
    // record wins.
    EXPECT_EQ(layout.GetComment(main, 46000.25), main->Records().Object(at));
    EXPECT_TRUE(boxes.requests.empty());

    EXPECT_EQ(layout.GetComment(main, 46000.5), nullptr);
    // Built directly and not through AddSymbol, so the layout does not list it. It therefore gives
    // the message about a missing symbol rather than a missing comment.
    TQ5Symbol vanished(&layout, 9, "Gone");
    EXPECT_EQ(layout.GetComment(&vanished, 46000.25), nullptr);
    ASSERT_EQ(boxes.requests.size(), 2u);
    EXPECT_EQ(boxes.requests[0].text, u"Comment object not found in symbol MainSymbol");
    EXPECT_EQ(boxes.requests[1].text, u"Symbol does not exist!!");
    EXPECT_EQ(boxes.requests[1].type, mtPlain);
}

TEST_F(LayoutCommands, GetLayerTakesTheFirstLayerMatchingEitherName)
{
    TQ5Layout l;
    TQ5Layer* nine = l.AddLayer(9, 0, u"");
    TQ5Layer* five = l.AddLayer(5, 0, u"");
    nine->SetLongName("Metal");
    five->SetShortName("Metal");
    // Layer 9 matches by long name and layer 5 by short name. Layer 9 was added first and wins, so
    // neither the lower number nor the kind of name takes precedence.
    EXPECT_EQ(l.GetLayer(u"Metal"), nine);
    five->SetLongName("Poly");
    nine->SetShortName("");
    nine->SetLongName("Via");
    EXPECT_EQ(l.GetLayer(u"Metal"), five);
    // The comparison is case-sensitive.
    EXPECT_EQ(l.GetLayer(u"metal"), nullptr);
    EXPECT_EQ(l.GetLayer(u"Poly"), five);
}

TEST_F(LayoutCommands, RerunAllScriptsRunsEachScriptAloneAndRefreshesParameterisedSymbols)
{
    TQ5Engine engine;
    // Starts from a value other than -1, so that the reset by the re-run can be seen.
    engine.ScriptErrorLine = 4;
    AddStored(main, ScriptRec(skLua, 0), true);
    AddStored(main, TextRec(0));
    AddStored(main, RectRec(0, 0, 1 * um, 1 * um, 0));
    AddStored(main, ScriptRec(skPython, 1));
    AddStored(cell, ScriptRec(skC, 0));
    TQ5Symbol* parametric = layout.AddSymbol(2, "Param");
    // The parameter makes this a parameterised symbol. Its script must not reach the dispatcher
    // below, which is why the expected runs list only three scripts.
    AddStored(parametric, Parameter(u"w", 3.0));
    AddStored(parametric, ScriptRec(skLua, 0));

    std::vector<std::pair<int, TQ5Symbol*>> runs;
    const TScriptRerunDispatcher previous = SetScriptRerunDispatcher([&](TDpScript* script, TQ5Symbol* symbol) {
        // At the moment of the call the script must be the only selected object of its symbol,
        // whatever was selected before.
        EXPECT_EQ(symbol->NumSelected, 1u);
        EXPECT_EQ(symbol->CExtra().SingleSelected, script);
        runs.emplace_back(script->GetScriptKind(), symbol);
    });
    layout.RerunAllScripts();
    SetScriptRerunDispatcher(previous);

    EXPECT_EQ(engine.ScriptErrorLine, -1);
    // Main comes before the cell, and scripts run in record order within a symbol. The text record
    // between them is skipped although it shares the script class.
    EXPECT_EQ(runs, (std::vector<std::pair<int, TQ5Symbol*>>{{skLua, main}, {skPython, main}, {skC, cell}}));
    EXPECT_FALSE(layout.GetHasSelection());
    for (const TVorObject* r = main->GetObjectList(); r; r = r->NextObject())
        EXPECT_FALSE(r->HasFlag(ofMarked));
}

TEST_F(LayoutCommands, RerunAllScriptsLeavesALayoutWithoutScriptsAsItWas)
{
    AddStored(main, RectRec(0, 0, 1 * um, 1 * um, 0), true);
    // A text is not a script, so nothing runs. The unchanged snapshot includes the rectangle's
    // selection, which a re-run would have cleared.
    AddStored(main, TextRec(0));
    const Snapshot before = Take(main);
    layout.RerunAllScripts();
    EXPECT_EQ(Take(main), before);
}

// ---------------------------------------------------------------- undo property

namespace {

// Fills the main symbol with a random mix of rectangles, polygons,
// instances of "Cell" and groups of two rectangles, each top-level record
// selected at random (at least one).
void FillRandomly(TQ5Layout& l, std::mt19937& random)
{
    TQ5Symbol* s = l.Symbols;
    std::uniform_int_distribution<int> kind(0, 3), count(2, 10), coordinate(-50, 50), layer(0, 2), coin(0, 1);
    const int n = count(random);
    bool any = false;
    for (int i = 0; i < n; ++i) {
        const double x = coordinate(random) * um, y = coordinate(random) * um;
        // The last record is selected by force if none was before. With two records and the coin
        // showing 0 twice, the second one is still selected. Without this, a command could be
        // refused with a message box.
        const bool selected = coin(random) == 1 || (i == n - 1 && !any);
        any = any || selected;
        switch (kind(random)) {
        case 0: AddStored(s, RectRec(x, y, x + 3 * um, y + 2 * um, layer(random)), selected); break;
        case 1: AddStored(s, PolyRec({x, y, x + 4 * um, y, x, y + 5 * um}, layer(random)), selected); break;
        case 2: AddStored(s, InstRec(1, x, y), selected); break;
        default:
            // The group record has to be followed directly by its two members. They are stored as
            // members and unselected, since the group carries the selection for them.
            AddStored(s, Group(2), selected);
            AddStored(s, RectRec(x, y, x + 1 * um, y + 1 * um, layer(random)), false, true);
            AddStored(s, RectRec(x + 2 * um, y, x + 3 * um, y + 1 * um, layer(random)), false, true);
            break;
        }
    }
    // Empties both histories, so that the undo and redo of the round act on the command under test
    // and not on the filling.
    s->UndoList->Clear();
    s->RedoList().Clear();
}

} // namespace

TEST_F(Clipboard, DeleteCutAndPasteUndoToTheBufferWordForWordAndRedoTheResult)
{
    // The seed is fixed, so a failing round can be repeated with the same objects.
    std::mt19937 random(20261213);
    for (int round = 0; round < 60; ++round) {
        // The 60 rounds split evenly into 20 deletes (0), 20 cuts (1) and 20 pastes (2).
        const int command = round % 3;
        SCOPED_TRACE(testing::Message() << "round " << round << " command " << command);
        main->Clear();
        main->UndoList->SetRecording(true);
        FillRandomly(layout, random);
        if (command == 2) {
            // The clipboard comes from this layout or from another one; the
            // target's own selection is cleared first (paste deselects it
            // without a record).
            TQ5Layout other;
            other.AddLayer(1, 0, u"");
            // The random instances refer to index 1, so the other layout needs a definition there.
            // Its name differs from "Cell", so pasting it raises no question about replacing.
            AddStored(other.AddSymbol(1, "Other"), RectRec(0, 0, 1 * um, 1 * um, 0));
            FillRandomly(other, random);
            if (random() % 2)
                other.Copy(&clipboard);
            else
                layout.Copy(&clipboard);
            main->DeSelectAll();
            const Snapshot before = Take(main);
            layout.Paste(&clipboard);
            const Snapshot after = Take(main);
            EXPECT_GT(after.count, before.count);
            layout.Undo();
            EXPECT_EQ(Take(main), before);
            layout.Redo();
            // Selection is left out here, because the paste selects what it adds while the redo
            // restores the records unselected.
            EXPECT_EQ(Unselected(Take(main)), Unselected(after));
            continue;
        }
        const Snapshot before = Take(main);
        if (command == 0)
            layout.Delete();
        else
            layout.Cut(&clipboard);
        const Snapshot after = Take(main);
        EXPECT_LT(after.count, before.count);
        layout.Undo();
        EXPECT_EQ(Take(main), before);
        layout.Redo();
        // Delete and cut remove everything selected, so the full snapshots can be compared,
        // selection included.
        EXPECT_EQ(Take(main), after);
    }
    // Checked after the last round: a box in any round, such as a refused cut or an overwrite
    // question, would show up here.
    EXPECT_TRUE(boxes.requests.empty());
}

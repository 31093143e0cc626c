// Copies of records and definitions between layouts, dropped symbols, the
// clipboard's layer copy, deleting and choosing definitions.
#include "SymbolTestSupport.h"
#include "components/BoxTestSupport.h"
#include "components/KtDialogs.h"
#include "components/KtFileDialog.h"
#include "core/document/DlgSelectSymbol.h"
#include "core/document/Q5Engine.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/objects/DpGroup.h"
#include "core/objects/DpRect.h"
#include "core/objects/DpSymbol.h"
#include "core/objects/VorMatrix.h"
#include "foundation/KtLayer.h"

#include "common/TestSupport.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

using Words = std::vector<uint64_t>;
using vortest::OnModal;
using vortest::RecordingSink;

// Five zeroed words are turned into a group record in place. The members are not inside it: they
// have to be stored right after it, as many as the count says and flagged as members through the
// last argument of AddStored.
Words GroupRec(unsigned members)
{
    Words w(5, 0);
    reinterpret_cast<TDpGroup*>(w.data())->Assign(nullptr, members, members);
    return w;
}

using symtest::RectRec;
using symtest::InstRec;
using symtest::AddStored;

// Appends at the tail, so the order of calls is the list order that LayerNumbers returns. Records
// hold the id, while layers of two layouts are matched by number and datatype, which is why the
// tests give one number different ids.
TQ5Layer* AddLayer(TQ5Layout& l, int id, int number, int datatype = 0)
{
    auto* layer = new TQ5Layer(id, number, datatype, "", -1, -1, -1, 0, true);
    TQ5Layer** at = &l.Layers;
    // Walking the address of the link instead of the layer lets an empty list take the same path:
    // the new layer is then written to l.Layers itself.
    while (*at)
        at = &(*at)->Next;
    *at = layer;
    return layer;
}

// The pointers lead into the symbol's own records and are not copies, so the tests collect them
// after the last change to the symbol.
std::vector<const TVorObject*> Records(const TQ5Symbol* s)
{
    std::vector<const TVorObject*> v;
    for (const TVorObject* r = s->GetObjectList(); r; r = r->NextObject())
        v.push_back(r);
    return v;
}

// The main symbol is in the list too: a layout with one added definition counts 2.
int NumSymbols(const TQ5Layout& l)
{
    int n = 0;
    for (const TQ5Symbol* s = l.Symbols; s; s = s->Next)
        ++n;
    return n;
}

// Gives numbers, not ids. Ids may differ between layouts after a copy, so the tests check those
// through the records instead.
std::vector<int> LayerNumbers(const TQ5Layout& l)
{
    std::vector<int> v;
    for (const TQ5Layer* x = l.Layers; x; x = x->Next)
        v.push_back(x->LayerNumber);
    return v;
}

std::vector<std::u16string> Texts(const RecordingSink& sink)
{
    std::vector<std::u16string> v;
    for (const auto& r : sink.requests)
        v.push_back(r.text);
    return v;
}

// Sets the result alone and leaves the other answer fields at their defaults. The answer has to be
// queued in the sink before the call that asks the question.
TKtBoxAnswer Answer(int result)
{
    TKtBoxAnswer a;
    a.modalResult = result;
    return a;
}

// Compared as a whole with the recorded text, so the line break and the punctuation count.
const std::u16string kMissingLayers =
    u"The dropped symbol uses layers that are not present in the layout.\nDo you want to proceed anyway?";

} // namespace

// ---------------------------------------------------------------- identity

TEST(SymbolCopy, AcrossLayoutsIsIdenticalComparesChildrenByNameNotIndex)
{
    // X has index 2 in a and 3 in b. The two P definitions therefore hold different child indices
    // but mean the same child, and comparing raw indices would call them different.
    TQ5Layout a, b;
    TQ5Symbol* xa = a.AddSymbol(2, "X");
    TQ5Symbol* xb = b.AddSymbol(3, "X");
    AddStored(xa, RectRec(0, 0, 5, 5, 0));
    AddStored(xb, RectRec(0, 0, 5, 5, 0));
    TQ5Symbol* pa = a.AddSymbol(1, "P");
    TQ5Symbol* pb = b.AddSymbol(7, "P");
    AddStored(pa, InstRec(2, 10, 0));
    AddStored(pa, RectRec(0, 0, 1, 1, 4));
    AddStored(pb, InstRec(3, 10, 0));
    AddStored(pb, RectRec(0, 0, 1, 1, 4));
    EXPECT_TRUE(pa->IsIdentical(pb));
    EXPECT_TRUE(pb->IsIdentical(pa));

    // In one layout the child index counts.
    TQ5Symbol* other = a.AddSymbol(5, "Q");
    // The same records as pb, but now inside layout a. There 2 and 3 are two different children,
    // so no lookup by name may make them equal.
    AddStored(other, InstRec(3, 10, 0));
    AddStored(other, RectRec(0, 0, 1, 1, 4));
    EXPECT_FALSE(pa->IsIdentical(other));

    struct Case {
        const char* what;
        Words inst;
        Words rect;
    };
    // Against the records of pb each row changes one number: the y of the placement from 0 to 1,
    // the layer from 4 to 5, or the upper edge of the rectangle from 1 to 2.
    const Case cases[] = {
        {"placement", InstRec(3, 10, 1), RectRec(0, 0, 1, 1, 4)},
        {"layer", InstRec(3, 10, 0), RectRec(0, 0, 1, 1, 5)},
        {"geometry", InstRec(3, 10, 0), RectRec(0, 0, 1, 2, 4)},
    };
    for (const auto& c : cases) {
        TQ5Layout d;
        TQ5Symbol* s = d.AddSymbol(1, "P");
        AddStored(s, c.inst);
        AddStored(s, c.rect);
        EXPECT_FALSE(pa->IsIdentical(s)) << c.what;
    }
    TQ5Layout shorter;
    TQ5Symbol* s = shorter.AddSymbol(1, "P");
    AddStored(s, InstRec(9, 10, 0));
    EXPECT_FALSE(pa->IsIdentical(s));

    // The same index, the same geometry, but the child has another name.
    TQ5Layout renamed;
    // Y has the same index and the same rectangle as X, which leaves the name as the difference.
    // The comparison is made in both directions, since either side may be the one that looks up
    // the child.
    AddStored(renamed.AddSymbol(2, "Y"), RectRec(0, 0, 5, 5, 0));
    TQ5Symbol* py = renamed.AddSymbol(1, "P");
    AddStored(py, InstRec(2, 10, 0));
    AddStored(py, RectRec(0, 0, 1, 1, 4));
    EXPECT_FALSE(pa->IsIdentical(py));
    EXPECT_FALSE(py->IsIdentical(pa));
}

// Both P definitions hold an identical record, a placement of index 2, but that index means X in
// the source and Y in the destination. Taking them for identical would make the pasted P show Y.
TEST(SymbolCopy, ADefinitionPlacingAnotherChildIsCopiedOnPaste)
{
    TQ5Layout source, dest;
    AddStored(source.AddSymbol(2, "X"), RectRec(0, 0, 5, 5, 0));
    AddStored(source.AddSymbol(1, "P"), InstRec(2, 10, 0));
    // Symbols points at the main symbol even after others were added. The third argument marks the
    // record as selected, and CopySelectionFrom takes selected records, so this placement of P is
    // what gets pasted.
    AddStored(source.Symbols, InstRec(1), true);
    AddStored(dest.AddSymbol(2, "Y"), RectRec(0, 0, 5, 5, 0));
    TQ5Symbol* p = dest.AddSymbol(1, "P");
    AddStored(p, InstRec(2, 10, 0));

    RecordingSink sink;
    sink.answers.push_back(Answer(mrOk));
    ASSERT_EQ(dest.Symbols->CopySelectionFrom(source.Symbols), CopyResult::Copied);
    ASSERT_EQ(sink.requests.size(), 1u);
    // X is not listed although it is copied as well: the destination has no symbol of that name,
    // so nothing would be overwritten.
    EXPECT_EQ(sink.requests[0].choices, std::vector<std::u16string>{u"P"});
    const TQ5Symbol* x = dest.FindSymbol(std::string("X"));
    ASSERT_NE(x, nullptr);
    ASSERT_EQ(Records(p).size(), 1u);
    // Index 2 belongs to Y here, so X arrives under another index and the placement inside P must
    // be rewritten to it. The single record also shows that the old contents were replaced and not
    // extended.
    EXPECT_EQ(Records(p)[0]->SymbolIndex(), x->Index);
    EXPECT_TRUE(p->IsIdentical(source.FindSymbol(1)));
}

// ---------------------------------------------------------------- whole definitions

TEST(SymbolCopy, CopyFromGivesATakenChildIndexTheNextFreeOneAndRenumbers)
{
    TQ5Layout source, dest;
    TQ5Symbol* child = source.AddSymbol(2, "C");
    AddStored(child, RectRec(0, 0, 3, 3, 0));
    TQ5Symbol* parent = source.AddSymbol(1, "P");
    AddStored(parent, InstRec(2, 0, 0));
    AddStored(parent, InstRec(2, 50, 0));
    // The value is not carried over: the copy ends up with 1, as checked below.
    parent->Extra().BuildingBlock = 5;

    TQ5Symbol* taken = dest.AddSymbol(2, "Other");
    AddStored(taken, RectRec(9, 9, 10, 10, 0));
    TQ5Symbol* copy = dest.AddSymbol(dest.GetFreeSymbolIndex(), "P");
    // Index 1 is free in the destination, yet the next index given is 3, one past the highest in
    // use. By the same rule the child C, whose own index 2 is taken by Other, becomes 4.
    ASSERT_EQ(copy->Index, 3);
    RecordingSink sink;
    ASSERT_TRUE(copy->CopyFrom(parent).Stored());
    EXPECT_TRUE(sink.requests.empty());

    const TQ5Symbol* c = dest.FindSymbol(std::string("C"));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->Index, 4);
    EXPECT_TRUE(const_cast<TQ5Symbol*>(c)->IsIdentical(child));
    const auto records = Records(copy);
    ASSERT_EQ(records.size(), 2u);
    // Both placements of C have to follow the renumbering. One left at 2 would silently show Other
    // instead.
    for (const TVorObject* r : records)
        EXPECT_EQ(r->SymbolIndex(), 4);
    // Two placements of one child count once, so this is the number of different children and not
    // of placements.
    EXPECT_EQ(copy->NumSubsymbols, 1u);
    EXPECT_EQ(copy->Extra().BuildingBlock, 1u);
    EXPECT_EQ(Records(taken).size(), 1u);
    EXPECT_EQ(taken->Name, "Other");
}

// ---------------------------------------------------------------- selections

TEST(SymbolCopy, PasteIntoTheLayoutTheClipboardCameFromKeepsIndicesAndLayers)
{
    TQ5Layout layout, clipboard;
    AddLayer(layout, 3, 9);
    AddLayer(layout, 6, 2);
    TQ5Symbol* a = layout.AddSymbol(5, "A");
    AddStored(a, RectRec(0, 0, 4, 4, 3));
    TQ5Symbol* main = layout.Symbols;
    AddStored(main, InstRec(5, 1, 1), true);
    AddStored(main, RectRec(0, 0, 2, 2, 6), true);

    RecordingSink sink;
    // The layers go first, so that the ids 3 and 6 in the copied records mean the same layers in
    // the clipboard as in the layout.
    clipboard.CopyLayers(&layout);
    ASSERT_EQ(clipboard.Symbols->CopySelectionFrom(main), CopyResult::Copied);
    // Tells the paste that indices and layer ids already belong to this layout. Without it, A
    // would be compared by name below, found different and asked about.
    clipboard.ClipboardSource = &layout;
    // A differs from the clipboard's copy now: only a copy from another
    // layout would compare it.
    AddStored(a, RectRec(0, 0, 8, 8, 3));
    ASSERT_EQ(main->CopySelectionFrom(clipboard.Symbols), CopyResult::Copied);

    EXPECT_TRUE(sink.requests.empty());
    EXPECT_EQ(NumSymbols(layout), 2);
    EXPECT_EQ(Records(a).size(), 2u);
    const auto records = Records(main);
    ASSERT_EQ(records.size(), 4u);
    // The main symbol held two records before, so the pasted ones follow at positions 2 and 3.
    // They keep child index 5 and layer id 6 unchanged.
    EXPECT_EQ(records[2]->SymbolIndex(), 5);
    EXPECT_EQ(records[3]->GetLayer(), 6);
    EXPECT_EQ(LayerNumbers(layout), (std::vector<int>{9, 2}));
}

// Both definitions are named A, but their rectangles are 10 and 20 wide. The paste is tried twice
// on the same target, first cancelled and then confirmed, so the cancelled attempt must leave
// nothing behind that affects the second.
TEST(SymbolCopy, ADifferentSymbolOfTheSameNameIsReplacedOnlyAfterOk)
{
    TQ5Layout source, dest;
    AddStored(source.AddSymbol(1, "A"), RectRec(0, 0, 10, 10, 0));
    AddStored(source.Symbols, InstRec(1), true);
    TQ5Symbol* old = dest.AddSymbol(4, "A");
    AddStored(old, RectRec(0, 0, 20, 20, 0));
    TQ5Symbol* main = dest.Symbols;

    {
        RecordingSink sink;
        sink.answers.push_back(Answer(mrCancel));
        EXPECT_EQ(main->CopySelectionFrom(source.Symbols), CopyResult::Cancelled);
        ASSERT_EQ(sink.requests.size(), 1u);
        EXPECT_EQ(sink.requests[0].caption, u"Replace existing symbols?");
        EXPECT_EQ(sink.requests[0].choices, std::vector<std::u16string>{u"A"});
        // Cancelling stops the whole paste, not just the replacement: no placement arrives and the
        // old definition keeps its contents.
        EXPECT_TRUE(Records(main).empty());
        EXPECT_EQ(main->Extra().OverwriteConfirmed, 0);
        EXPECT_FALSE(old->IsIdentical(source.FindSymbol(1)));
    }
    RecordingSink sink;
    // No answer is queued this time, and the question then counts as confirmed.
    EXPECT_EQ(main->CopySelectionFrom(source.Symbols), CopyResult::Copied);
    EXPECT_EQ(sink.requests.size(), 1u);
    EXPECT_EQ(main->Extra().OverwriteConfirmed, 1);
    const auto records = Records(main);
    ASSERT_EQ(records.size(), 1u);
    // The source index 1 becomes 4, the index A already has here. The existing definition object
    // is refilled instead of being exchanged, so placements elsewhere in the destination stay
    // valid and show the new contents.
    EXPECT_EQ(records[0]->SymbolIndex(), 4);
    EXPECT_TRUE(records[0]->IsSelected());
    EXPECT_TRUE(old->IsIdentical(source.FindSymbol(1)));

    // The same paste again finds an identical definition and asks nothing.
    RecordingSink again;
    EXPECT_EQ(main->CopySelectionFrom(source.Symbols), CopyResult::Copied);
    EXPECT_TRUE(again.requests.empty());
}

TEST(SymbolCopy, ReplacingAParentOfTheTargetIsRefusedBeforeAnythingIsCopied)
{
    TQ5Layout source, dest;
    AddStored(source.AddSymbol(1, "A"), RectRec(0, 0, 10, 10, 0));
    // The rectangle is selected ahead of the placement that causes the refusal. A copy that
    // checked record by record would already have stored it, so the empty target at the end shows
    // that the check comes first.
    AddStored(source.Symbols, RectRec(0, 0, 1, 1, 0), true);
    AddStored(source.Symbols, InstRec(1), true);
    // Here A holds B, the target.
    TQ5Symbol* b = dest.AddSymbol(2, "B");
    // Replacing this A would remove the placement of B from it while B is the symbol being pasted
    // into.
    AddStored(dest.AddSymbol(1, "A"), InstRec(2));

    RecordingSink sink;
    EXPECT_EQ(b->CopySelectionFrom(source.Symbols), CopyResult::Refused);
    EXPECT_EQ(Texts(sink), std::vector<std::u16string>{u"Cannot replace a parent symbol!"});
    EXPECT_TRUE(Records(b).empty());
}

TEST(SymbolCopy, MissingLayerIsAddedSortedAndAnnounced)
{
    TQ5Engine engine;
    std::vector<unsigned> posted;
    // Installed before the paste, because the request to refresh the layer display goes out as a
    // posted message through the engine.
    engine.OnPostMessage = [&posted](unsigned m) { posted.push_back(m); };
    TQ5Layout source, dest;
    AddLayer(source, 0, 1);
    AddLayer(source, 1, 7);
    AddLayer(dest, 0, 1);
    AddLayer(dest, 4, 9);
    // Id 1 is number 7 in the source, which the destination lacks. The new layer gets id 5, one
    // past the highest id there, and is sorted between numbers 1 and 9 instead of being appended.
    AddStored(source.Symbols, RectRec(0, 0, 5, 5, 1), true);
    AddStored(source.Symbols, RectRec(0, 0, 5, 5, 0), true);
    // An id the source layout has no layer for stays as it is.
    AddStored(source.Symbols, RectRec(0, 0, 5, 5, 30), true);
    TQ5Symbol* main = dest.Symbols;
    const uint64_t stamp = main->RecordsStamp();

    RecordingSink sink;
    ASSERT_EQ(main->CopySelectionFrom(source.Symbols), CopyResult::Copied);
    // The message waits in the event queue and no event loop runs in the test, so it has to be
    // delivered by hand before posted is checked.
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(sink.requests.empty());
    EXPECT_EQ(LayerNumbers(dest), (std::vector<int>{1, 7, 9}));
    const TQ5Layer* added = dest.LayerExists(7, 0);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->LongName, "Layer 7");
    EXPECT_EQ(added->Id, 5);
    const auto records = Records(main);
    ASSERT_EQ(records.size(), 3u);
    // The layer ids 1, 0 and 30 become 5, 0 and 30: the first moves to the new layer, the second
    // finds number 1 under the same id, and the third has no source layer to translate.
    EXPECT_EQ(records[0]->GetLayer(), 5);
    EXPECT_EQ(records[1]->GetLayer(), 0);
    EXPECT_EQ(records[2]->GetLayer(), 30);
    EXPECT_EQ(posted, std::vector<unsigned>{WM_LAYERSREFRESH});
    EXPECT_NE(main->RecordsStamp(), stamp);
    // What was pasted stays selected, and count and bounds are already up to date when the call
    // returns.
    EXPECT_EQ(main->NumSelected, 3u);
    EXPECT_DOUBLE_EQ(main->Xmax, 5);
}

// A places B, so storing A in B would make the hierarchy endless. A placement that would do this
// is left out while the rest of the selection is still copied, and the call reports Copied.
TEST(SymbolCopy, AParentIsNeverInsertedIntoItsChild)
{
    TQ5Layout layout;
    TQ5Symbol* b = layout.AddSymbol(2, "B");
    TQ5Symbol* a = layout.AddSymbol(1, "A");
    AddStored(a, InstRec(2));
    TQ5Symbol* main = layout.Symbols;
    AddStored(main, InstRec(1), true);
    AddStored(main, GroupRec(2), true);
    // Members are stored unselected and flagged as members: they travel with their group. The
    // placement of A among them is enough to keep the whole group out, its harmless rectangle
    // included.
    AddStored(main, RectRec(0, 0, 1, 1, 0), false, true);
    AddStored(main, InstRec(1), false, true);
    AddStored(main, RectRec(0, 0, 2, 2, 0), true);

    RecordingSink sink;
    EXPECT_EQ(b->CopySelectionFrom(main), CopyResult::Copied);
    // The placement and the group's member are refused alike; the copy
    // tells it once.
    EXPECT_EQ(Texts(sink), (std::vector<std::u16string>{
                               u"Cannot insert parent symbol (A) into one of it's child symbols (B)!"}));
    // Only the plain rectangle arrives; nothing of the group.
    const auto records = Records(b);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]->Kind(), okRect);
    EXPECT_FALSE(b->ContainsSubsymbol(1));

    // Into itself as well.
    RecordingSink self;
    AddStored(main, InstRec(1), true);
    // The target is now A itself, which does not place itself yet. The check must therefore cover
    // the target as well as the symbols that contain it.
    EXPECT_EQ(a->CopySelectionFrom(main), CopyResult::Copied);
    EXPECT_FALSE(a->ContainsSubsymbol(1));
}

// In the source A is 6 and B is 5; in the destination they are 1 and 2. Both definitions match by
// name, so A is not copied, and the cycle shows only once index 6 has been translated to the A
// that already places the target.
TEST(SymbolCopy, AnIdenticalParentFromAnotherLayoutIsNotInsertedIntoItsChild)
{
    TQ5Layout source, dest;
    AddStored(source.AddSymbol(5, "B"), RectRec(0, 0, 1, 1, 0));
    AddStored(source.AddSymbol(6, "A"), InstRec(5));
    AddStored(source.Symbols, InstRec(6), true);
    TQ5Symbol* b = dest.AddSymbol(2, "B");
    AddStored(b, RectRec(0, 0, 1, 1, 0));
    AddStored(dest.AddSymbol(1, "A"), InstRec(2));

    RecordingSink sink;
    EXPECT_EQ(b->CopySelectionFrom(source.Symbols), CopyResult::Copied);
    EXPECT_EQ(Texts(sink),
              std::vector<std::u16string>{u"Cannot insert parent symbol (A) into one of it's child symbols (B)!"});
    // The rectangle that b had before is the one record left.
    EXPECT_EQ(Records(b).size(), 1u);
    EXPECT_FALSE(b->ContainsSubsymbol(1));
}

TEST(SymbolCopy, AGroupBringsItsMembersAndTheirDefinitions)
{
    TQ5Layout source, dest;
    AddLayer(source, 0, 1);
    // Number 1 has id 0 in the source and id 3 here, so the records need translating although no
    // layer is missing.
    AddLayer(dest, 3, 1);
    AddStored(source.AddSymbol(8, "Leaf"), RectRec(0, 0, 2, 2, 0));
    AddStored(source.Symbols, GroupRec(2), true);
    AddStored(source.Symbols, InstRec(8, 5, 5), false, true);
    AddStored(source.Symbols, RectRec(0, 0, 1, 1, 0), false, true);
    source.Symbols->EvaluateSelection();

    RecordingSink sink;
    ASSERT_EQ(dest.Symbols->CopySelectionFrom(source.Symbols), CopyResult::Copied);
    EXPECT_TRUE(sink.requests.empty());
    const auto records = Records(dest.Symbols);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0]->Kind(), okGroup);
    EXPECT_TRUE(records[1]->HasFlag(ofMember));
    // Index 8 is free in the destination, so Leaf keeps it, unlike a child whose index is taken.
    EXPECT_EQ(records[1]->SymbolIndex(), 8);
    EXPECT_EQ(records[2]->GetLayer(), 3);
    const TQ5Symbol* leaf = dest.FindSymbol(8);
    ASSERT_NE(leaf, nullptr);
    // Translation also reaches the records inside the copied definition, not just the pasted
    // group.
    EXPECT_EQ(Records(leaf)[0]->GetLayer(), 3);
}

// ---------------------------------------------------------------- dropped symbols

class Dropped : public testing::Test {
protected:
    // Both layouts have number 1 under id 0, but number 7 exists in the library alone. A dropped
    // shape on id 0 thus fits the layout, and one on id 7 needs a layer that is missing.
    void SetUp() override
    {
        AddLayer(library, 0, 1);
        AddLayer(library, 7, 7);
        AddLayer(layout, 0, 1);
    }
    TQ5Layout library;
    TQ5Layout layout;
};

// The rectangle lies on id 5, for which the layout has no layer. Since the symbol already belongs
// here, it comes back unchanged and the question about missing layers is never reached.
TEST_F(Dropped, ASymbolOfTheSameLayoutIsUsedAsItIs)
{
    TQ5Symbol* s = layout.AddSymbol(1, "S");
    AddStored(s, RectRec(0, 0, 1, 1, 5));
    RecordingSink sink;
    EXPECT_EQ(layout.InsertDroppedSymbol(s), s);
    EXPECT_TRUE(sink.requests.empty());
    EXPECT_EQ(layout.GetNumLayers(), 1);
}

TEST_F(Dropped, AnIdenticalDefinitionAsksNothing)
{
    TQ5Symbol* mine = layout.AddSymbol(3, "S");
    AddStored(mine, RectRec(0, 0, 1, 1, 0));
    TQ5Symbol* theirs = library.AddSymbol(1, "S");
    AddStored(theirs, RectRec(0, 0, 1, 1, 0));
    layout.Changed = false;
    RecordingSink sink;
    // The result is the layout's own definition with index 3, not the library's with index 1. The
    // caller must place the returned symbol and not the one it passed in.
    EXPECT_EQ(layout.InsertDroppedSymbol(theirs), mine);
    EXPECT_TRUE(sink.requests.empty());
    EXPECT_EQ(NumSymbols(layout), 2);
    EXPECT_EQ(Records(mine).size(), 1u);
}

// The question comes before any change: after No neither the symbol nor the layer exists, and the
// null result tells the caller to place nothing. Yes then starts from the same state.
TEST_F(Dropped, AMissingLayerIsAskedForAndNamedAfterYes)
{
    TQ5Symbol* theirs = library.AddSymbol(1, "S");
    AddStored(theirs, RectRec(0, 0, 1, 1, 7));
    {
        RecordingSink sink;
        sink.answers.push_back(Answer(mrNo));
        EXPECT_EQ(layout.InsertDroppedSymbol(theirs), nullptr);
        EXPECT_EQ(Texts(sink), std::vector<std::u16string>{kMissingLayers});
        EXPECT_EQ(sink.requests[0].type, mtYesNo);
        EXPECT_EQ(layout.FindSymbol(std::string("S")), nullptr);
        EXPECT_EQ(layout.GetNumLayers(), 1);
    }
    RecordingSink sink;
    sink.answers.push_back(Answer(mrYes));
    // Cleared so that the check below sees what the drop itself sets.
    layout.Changed = false;
    TQ5Symbol* got = layout.InsertDroppedSymbol(theirs);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->Name, "S");
    EXPECT_EQ(got->Index, 1);
    EXPECT_EQ(sink.requests.size(), 1u);
    EXPECT_TRUE(layout.Changed);
    const TQ5Layer* made = layout.LayerExists(7, 0);
    ASSERT_NE(made, nullptr);
    // A layer made after this question gets a name that tells where it came from, unlike the plain
    // name a paste gives.
    EXPECT_EQ(made->LongName, "Layer7 - created by Vorant");
    EXPECT_EQ(layout.GetNumLayers(), 2);
    EXPECT_EQ(Records(got)[0]->GetLayer(), made->Id);
    EXPECT_EQ(got->BoundsValid, 1);
    EXPECT_DOUBLE_EQ(got->Xmax, 1);
}

// The question looks at the records of the dropped symbol itself. Top has its own shape on a known
// layer, and the missing number 7 is used one level down in Leaf, so the layer is added without
// asking.
TEST_F(Dropped, ALayerUsedOnlyByAChildRaisesNoQuestion)
{
    TQ5Symbol* leaf = library.AddSymbol(2, "Leaf");
    AddStored(leaf, RectRec(0, 0, 1, 1, 7));
    TQ5Symbol* top = library.AddSymbol(1, "Top");
    AddStored(top, RectRec(0, 0, 1, 1, 0));
    AddStored(top, InstRec(2));

    RecordingSink sink;
    TQ5Symbol* got = layout.InsertDroppedSymbol(top);
    ASSERT_NE(got, nullptr);
    EXPECT_TRUE(sink.requests.empty());
    // The child's records still need their layer; it keeps its plain name.
    const TQ5Layer* layer = layout.LayerExists(7, 0);
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->LongName, "Layer 7");
    const TQ5Symbol* copied = layout.FindSymbol(std::string("Leaf"));
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(Records(copied)[0]->GetLayer(), layer->Id);
}

TEST_F(Dropped, ReplacingAParentOfTheActiveSymbolIsRefused)
{
    TQ5Symbol* child = layout.AddSymbol(2, "Child");
    AddStored(layout.AddSymbol(1, "S"), InstRec(2));
    // A dropped symbol would be placed in the active one. With Child active, S is its parent, and
    // replacing S is refused just as it is for a paste.
    layout.SetActiveSymbol(child);
    TQ5Symbol* theirs = library.AddSymbol(1, "S");
    AddStored(theirs, RectRec(0, 0, 1, 1, 0));

    RecordingSink sink;
    EXPECT_EQ(layout.InsertDroppedSymbol(theirs), nullptr);
    EXPECT_EQ(Texts(sink), std::vector<std::u16string>{u"Cannot replace a parent symbol!"});
    // The old S still holds its placement of Child. Had it been replaced, the library's rectangle
    // would be here.
    EXPECT_EQ(Records(layout.FindSymbol(1))[0]->Kind(), okSymbol);
}

// ---------------------------------------------------------------- layers, deletion, choice

TEST(SymbolCopy, CopyLayersFromAnEmptyLayoutLeavesNothing)
{
    TQ5Layout layout, empty;
    AddLayer(layout, 0, 1);
    layout.SetSelectedLayer(AddLayer(layout, 1, 2));
    const uint64_t stamp = layout.Symbols->RecordsStamp();
    // The target's layers are removed before copying, so an empty source leaves an empty list. The
    // current layer has to be cleared with them, or it would point at a layer that is gone.
    layout.CopyLayers(&empty);
    EXPECT_EQ(layout.Layers, nullptr);
    EXPECT_EQ(layout.CurrentLayer, nullptr);
    // The stamp stays the same here, but changes below when there are layers to copy.
    EXPECT_EQ(layout.Symbols->RecordsStamp(), stamp);

    TQ5Layout source;
    // Two layers are selected in the source. The later one, id 5, becomes the current layer of the
    // copy, and the first one loses its selection.
    AddLayer(source, 4, 3)->Selected = true;
    AddLayer(source, 5, 8)->Selected = true;
    AddLayer(source, 6, 9);
    layout.CopyLayers(&source);
    EXPECT_EQ(LayerNumbers(layout), (std::vector<int>{3, 8, 9}));
    ASSERT_NE(layout.CurrentLayer, nullptr);
    EXPECT_EQ(layout.CurrentLayer->Id, 5);
    EXPECT_FALSE(layout.Layers->Selected);
    // The second source layer also has id 5, so this shows that the current layer is the layout's
    // own object and not one borrowed from the source.
    EXPECT_NE(layout.CurrentLayer, source.Layers->Next);
    EXPECT_NE(layout.Symbols->RecordsStamp(), stamp);
}

// A definition can go only if it belongs to this layout, is not the main symbol and is placed
// nowhere. Child fails the last condition because Top places it, and becomes deletable once Top is
// gone.
TEST(SymbolCopy, OnlyTopDefinitionsCanBeDeleted)
{
    TQ5Layout layout, other;
    TQ5Symbol* child = layout.AddSymbol(2, "Child");
    TQ5Symbol* top = layout.AddSymbol(1, "Top");
    AddStored(top, InstRec(2));
    EXPECT_FALSE(layout.CanDeleteDefinition(layout.Symbols));
    EXPECT_FALSE(layout.CanDeleteDefinition(child));
    EXPECT_FALSE(layout.CanDeleteDefinition(nullptr));
    EXPECT_FALSE(other.CanDeleteDefinition(top));
    EXPECT_TRUE(layout.CanDeleteDefinition(top));

    layout.SetActiveSymbol(top);
    EXPECT_TRUE(layout.DeleteSymbolDefinition(1));
    EXPECT_EQ(layout.FindSymbol(1), nullptr);
    // Top was the active symbol, so deleting it must also reset that pointer.
    EXPECT_EQ(layout.GetActiveSymbol(), nullptr);
    EXPECT_FALSE(layout.DeleteSymbolDefinition(1));
    EXPECT_TRUE(layout.CanDeleteDefinition(child));
    EXPECT_EQ(NumSymbols(layout), 2);
}

class SelectSymbol : public testing::Test {
protected:
    void SetUp() override
    {
        // Beta is added before Alpha, so a list in order of creation or index would differ from
        // the sorted one the dialog is expected to offer.
        b = layout.AddSymbol(2, "Beta");
        a = layout.AddSymbol(1, "Alpha");
    }
    TQ5Layout layout;
    TQ5Symbol* a = nullptr;
    TQ5Symbol* b = nullptr;
};

TEST_F(SelectSymbol, OkGivesTheChosenSymbolAndPosition)
{
    QStringList offered;
    QString x, y;
    // Registered before the call because DoSelectSymbolDlg does not return until the dialog
    // closes. The function runs inside that call, so its captured variables are filled when the
    // checks below read them.
    OnModal([&](TDlgSelectSymbol* d) {
        for (int i = 0; i < d->SymbolComboBox->count(); ++i)
            offered << d->SymbolComboBox->itemText(i);
        EXPECT_EQ(d->SymbolComboBox->currentText(), QStringLiteral("Beta"));
        EXPECT_FALSE(d->EditXorg->isHidden());
        x = d->EditXorg->text();
        y = d->EditYorg->text();
        d->SymbolComboBox->setCurrentText(QStringLiteral("Alpha"));
        d->EditXorg->setText(QStringLiteral("2.5"));
        d->EditYorg->setText(QStringLiteral("-3"));
        d->OkButtonClick();
    });
    TQ5Symbol* chosen = b;
    // The dialog shows thousandths of the stored values: 1500 appears as 1.5, and an entered 2.5
    // comes back as 2500.
    double px = 1500, py = 0;
    EXPECT_TRUE(layout.DoSelectSymbolDlg(chosen, &px, &py));
    EXPECT_EQ(offered, (QStringList{"Alpha", "Beta", "MainSymbol"}));
    EXPECT_EQ(x, QStringLiteral("1.5"));
    EXPECT_EQ(y, QStringLiteral("0"));
    EXPECT_EQ(chosen, a);
    EXPECT_DOUBLE_EQ(px, 2500);
    EXPECT_DOUBLE_EQ(py, -3000);
}

// OK with unreadable text reports the error and returns to the dialog. The test then has to
// cancel, or the modal call would never end, and the symbol must still be the one passed in.
TEST_F(SelectSymbol, ABadPositionKeepsTheDialogOpen)
{
    RecordingSink sink;
    OnModal([&](TDlgSelectSymbol* d) {
        d->EditXorg->setText(QStringLiteral("abc"));
        d->OkButtonClick();
        EXPECT_TRUE(d->isVisible());
        d->CancelButton->click();
    });
    TQ5Symbol* chosen = a;
    double px = 0, py = 0;
    EXPECT_FALSE(layout.DoSelectSymbolDlg(chosen, &px, &py));
    EXPECT_EQ(Texts(sink), std::vector<std::u16string>{u"'abc' is not a valid number"});
    EXPECT_EQ(chosen, a);
}

// Null position pointers mean that the caller wants a symbol only. The fields are hidden and OK
// must not write through the pointers. The symbol may start as null too.
TEST_F(SelectSymbol, WithoutPositionTheRowIsHidden)
{
    OnModal([&](TDlgSelectSymbol* d) {
        EXPECT_TRUE(d->EditXorg->isHidden());
        EXPECT_TRUE(d->Label2->isHidden());
        d->SymbolComboBox->setCurrentText(QStringLiteral("Beta"));
        d->OkButtonClick();
    });
    TQ5Symbol* chosen = nullptr;
    EXPECT_TRUE(layout.DoSelectSymbolDlg(chosen, nullptr, nullptr));
    EXPECT_EQ(chosen, b);
}

// ---------------------------------------------------------------- end to end

namespace {

// Fills in the fields a user would set and passes the dialog to SaveFile without running it here.
// Flattening resolves the placements, so differing symbol indices cannot show up in the output.
bool SaveFlat(TQ5Layout& layout, const std::filesystem::path& file)
{
    TKtFileDialog dialog(nullptr);
    dialog.FileName = file.string();
    dialog.FilterIndex = 1;
    dialog.Flatten = true;
    dialog.NoVorantExtensions = true;
    return layout.SaveFile(&dialog);
}

// The shape statements of a CIF file (boxes, polygons, wires, round
// flashes), in order, each with the layer it is on.
std::vector<std::string> Shapes(const std::filesystem::path& file)
{
    std::vector<std::string> v;
    // Declared outside both loops because a layer statement holds for the shapes that follow it,
    // also on later lines, until the next one.
    std::string layer;
    std::istringstream in(vortest::ReadFile(file));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream statements(line);
        std::string s;
        while (std::getline(statements, s, ';')) {
            // Skips the blank pieces around semicolons, which also guarantees that s[0] exists
            // below. Statements starting with other letters, such as symbol definitions and calls,
            // are dropped.
            const size_t at = s.find_first_not_of(" \t");
            if (at == std::string::npos)
                continue;
            s = s.substr(at);
            if (s[0] == 'L')
                layer = s;
            else if (s[0] == 'B' || s[0] == 'P' || s[0] == 'W' || s[0] == 'R')
                v.push_back(layer + ": " + s);
        }
    }
    return v;
}

} // namespace

// Layer ids and child indices both have to change in this copy: number 7 is missing in the
// destination, and index 2, used by Leaf, is taken there. A wrong translation at any level would
// move a shape to another layer or draw the wrong one.
TEST(SymbolCopy, ACopiedHierarchyWritesTheSameShapes)
{
    vortest::TempDir dir;
    TQ5Layout source, dest;
    AddLayer(source, 0, 1);
    AddLayer(source, 1, 7);
    AddLayer(dest, 0, 1);
    AddLayer(dest, 2, 3);
    AddStored(dest.AddSymbol(2, "Taken"), RectRec(0, 0, 1, 1, 2));
    AddStored(source.AddSymbol(2, "Leaf"), RectRec(0, 0, 2000, 1000, 1));
    TQ5Symbol* mid = source.AddSymbol(3, "Mid");
    AddStored(mid, InstRec(2, 0, 0));
    AddStored(mid, InstRec(2, 5000, 0));
    AddStored(mid, RectRec(-1000, -1000, 0, 0, 0));
    AddStored(source.Symbols, InstRec(3, 10000, 20000), true);
    AddStored(source.Symbols, RectRec(0, 0, 3000, 3000, 1), true);

    RecordingSink sink;
    ASSERT_EQ(dest.Symbols->CopySelectionFrom(source.Symbols), CopyResult::Copied);
    EXPECT_TRUE(sink.requests.empty());
    // Only the pasted records in the destination's main symbol, and the
    // symbol that was there before is not placed: the flat outputs match.
    ASSERT_TRUE(SaveFlat(source, dir / "source.cif"));
    ASSERT_TRUE(SaveFlat(dest, dir / "dest.cif"));
    const auto expected = Shapes(dir / "source.cif");
    // Four shapes: Leaf twice through Mid, the rectangle of Mid and the one in the main symbol.
    // The count also keeps two empty lists from passing as equal.
    EXPECT_EQ(expected.size(), 4u);
    EXPECT_EQ(Shapes(dir / "dest.cif"), expected);
}

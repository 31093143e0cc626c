// Combining the selection into a symbol, grouping, cloning, clearing a
// layer, and taking groups, scripts, arrays and instances apart.
#include "SymbolTestSupport.h"

#include "components/BoxTestSupport.h"
#include "components/KtDialogEntries.h"
#include "components/KtDialogs.h"
#include "core/document/DlgSelectSymbol.h"
#include "core/document/ObjectLocation.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/document/Q5SymbolBoolean.h"
#include "core/document/Q5UndoList.h"
#include "core/objects/DpArray.h"
#include "core/objects/DpGroup.h"
#include "core/objects/DpRect.h"
#include "core/objects/DpScript.h"
#include "core/objects/DpSnapNode.h"
#include "core/objects/DpSymbol.h"
#include "core/objects/VorMatrix.h"

#include <QComboBox>
#include <QPushButton>
#include <QString>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iterator>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

using symtest::RectRec;
using symtest::InstRec;
using symtest::Snapshot;
using symtest::Take;
using vortest::OnModal;
using vortest::RecordingSink;

namespace {

using Words = std::vector<uint64_t>;

// Assign takes the span of the whole array and not the pitch: 2 columns at 1000 are passed as
// 2000, which puts the elements at 0 and 1000. A negative magnification mirrors the elements, as
// the test of the mirroring array shows. One zeroed word follows the record.
Words ArrayRec(int index, int columns, int rows, double pitchX, double pitchY, double magnification = 1,
               double angle = 0)
{
    Words w(TDpArray::kLength + 1, 0);
    reinterpret_cast<TDpArray*>(w.data())
        ->Assign(index, columns, rows, 0, 0, columns * pitchX, 0, 0, rows * pitchY, magnification, angle);
    return w;
}

// Writes just the head of a text. Its member count is a promise: the caller must store that many
// member records directly after it.
Words TextRec(int members)
{
    Words w(TDpScript::TextRecordLength(1) + 1, 0);
    reinterpret_cast<TDpScript*>(w.data())->AssignText(nullptr, nullptr, 1000, u"T", members, 0);
    return w;
}

Words SnapRec(double x, double y)
{
    // Eight words give Assign room to write; the record then tells its own length, and the buffer
    // is cut to that plus one word.
    Words w(8, 0);
    reinterpret_cast<TDpSnapNode*>(w.data())->Assign(x, y, 0, 0);
    w.resize(reinterpret_cast<TVorObject*>(w.data())->Length() + 1);
    return w;
}

using symtest::AddStored;

// Lists heads and members alike in storage order, so an index counts the members too. The pointers
// lead into the symbol's storage, which is why the tests call this again after each operation
// instead of keeping an old result.
std::vector<TVorObject*> Records(const TQ5Symbol* s)
{
    std::vector<TVorObject*> v;
    for (TVorObject* r = s->GetObjectList(); r; r = r->NextObject())
        v.push_back(r);
    return v;
}

// GetMinMax widens the box it is given, so it has to start from the empty one. The result reads
// xmin, ymin, xmax, ymax.
std::vector<double> Box(const TVorObject* r)
{
    double b[4] = {TQ5Symbol::kEmptyMin, TQ5Symbol::kEmptyMin, TQ5Symbol::kEmptyMax, TQ5Symbol::kEmptyMax};
    r->GetMinMax(b);
    return {b[0], b[1], b[2], b[3]};
}

// Answers the entry dialogs for the duration of a test.
class DialogAnswers {
public:
    // Keeps the hook that was in place and restores it on destruction. Guards in one scope may be
    // stacked, since locals are destroyed in reverse order and each hands back the hook it found.
    explicit DialogAnswers(TKtDialogHook hook) { old_ = SetDialogHook(std::move(hook)); }
    ~DialogAnswers() { SetDialogHook(old_); }

private:
    TKtDialogHook old_;
};

// Copies the messages in the order they were raised, so that one comparison checks both their
// wording and their number.
std::vector<std::u16string> Texts(const RecordingSink& sink)
{
    std::vector<std::u16string> v;
    for (const auto& r : sink.requests)
        v.push_back(r.text);
    return v;
}

// Stands for one closed message or input box: the button pressed and, for an input, the text
// typed. Sinks hand the answers out in the order they were pushed.
TKtBoxAnswer Answer(int result, const char16_t* text = u"")
{
    TKtBoxAnswer a;
    a.modalResult = result;
    a.text = text;
    return a;
}

} // namespace

// ---------------------------------------------------------------- combining

TEST(Compound, CombineMovesTheSelectionIntoANewSymbolPlacedAtTheOrigin)
{
    TQ5Layout layout;
    TQ5Symbol* main = layout.Symbols;
    // Three selected rectangles and one that is not. The selected ones span x 10000 to 18000 and y
    // 20000 to 30000, and the third lies inside that span.
    AddStored(main, RectRec(10000, 20000, 15000, 25000), true);
    AddStored(main, RectRec(12000, 22000, 18000, 30000), true);
    AddStored(main, RectRec(11000, 21000, 14000, 24000), true);
    AddStored(main, RectRec(0, 0, 1000, 1000));
    NewSymbolSettings asked;
    DialogAnswers answers([&](const char* entry, void* settings) {
        EXPECT_STREQ(entry, "DoNewSymbolDlg");
        auto* s = static_cast<NewSymbolSettings*>(settings);
        // Copied before the answers are written, so the checks below see what the command proposed
        // and not what was chosen.
        asked = *s;
        s->Name = "Cell";
        s->OriginX = 10000;
        s->OriginY = 20000;
        return true;
    });
    RecordingSink sink;
    // Opens the step that the single Undo at the end takes back as a whole.
    main->UndoList->NewOperation();
    TQ5Symbol* made = main->Combine();
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(sink.requests.empty());
    EXPECT_EQ(asked.Name, "Symbol 1");
    EXPECT_EQ(std::vector<double>({asked.Xmin, asked.Ymin, asked.Xmax, asked.Ymax}),
              std::vector<double>({10000, 20000, 18000, 30000}));
    EXPECT_EQ(made->Name, "Cell");
    EXPECT_EQ(made, layout.FindSymbol(std::string("Cell")));

    // Each piece keeps its order and loses the chosen origin: the second goes from 12000, 22000,
    // 18000, 30000 to 2000, 2000, 8000, 10000.
    const auto pieces = Records(made);
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(Box(pieces[0]), std::vector<double>({0, 0, 5000, 5000}));
    EXPECT_EQ(Box(pieces[1]), std::vector<double>({2000, 2000, 8000, 10000}));
    EXPECT_EQ(Box(pieces[2]), std::vector<double>({1000, 1000, 4000, 4000}));
    for (const TVorObject* r : pieces)
        EXPECT_FALSE(r->IsSelected());
    EXPECT_EQ(std::vector<double>({made->Xmin, made->Ymin, made->Xmax, made->Ymax}),
              std::vector<double>({0, 0, 8000, 10000}));
    // The new symbol starts without a history; the step to undo belongs to the symbol that was
    // edited.
    EXPECT_FALSE(made->UndoList->GetCanUndo());

    // The rectangle that was not selected stays first and the instance follows it. Its offset
    // equals the origin taken off the pieces, so the drawing stays where it was.
    const auto left = Records(main);
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0]->Kind(), okRect);
    ASSERT_EQ(left[1]->Kind(), okSymbol);
    const auto* instance = static_cast<const TDpSymbol*>(left[1]);
    EXPECT_EQ(instance->GetIndex(), made->Index);
    EXPECT_EQ(instance->GetMatrix().dx, 10000);
    EXPECT_EQ(instance->GetMatrix().dy, 20000);
    EXPECT_TRUE(instance->IsSelected());
    EXPECT_EQ(main->NumSelected, 1u);
    EXPECT_EQ(main->CExtra().SingleSelected, left[1]);

    // One step back gives the three rectangles as they were.
    main->Undo();
    // Four records again, three rectangles and the one never touched; the first box is back at its
    // old coordinates.
    const auto back = Records(main);
    ASSERT_EQ(back.size(), 4u);
    EXPECT_EQ(Box(back[0]), std::vector<double>({10000, 20000, 15000, 25000}));
}

TEST(Compound, CombineAsksAgainForTheNameOfASymbolItWouldPlaceInItself)
{
    TQ5Layout layout;
    TQ5Symbol* edited = layout.AddSymbol(4, "Edited");
    AddStored(edited, RectRec(0, 0, 10, 10), true);
    // Accepting the edited symbol's own name would make it contain itself, so the command has to
    // ask for another.
    DialogAnswers answers([](const char*, void* settings) {
        static_cast<NewSymbolSettings*>(settings)->Name = "Edited";
        return true;
    });
    RecordingSink sink;
    // Cancelling that question ends the command with a null result and the records as they were.
    sink.answers.push_back(Answer(mrCancel));
    const Snapshot before = Take(edited);
    EXPECT_EQ(edited->Combine(), nullptr);
    ASSERT_EQ(sink.requests.size(), 1u);
    EXPECT_EQ(sink.requests[0].kind, TKtBoxRequest::Input);
    EXPECT_EQ(sink.requests[0].caption, u"Symbol exists!");
    EXPECT_EQ(sink.requests[0].text, u"Input new symbol name:");
    EXPECT_EQ(Take(edited), before);

    // Another existing name: No asks for a name again, Yes replaces.
    TQ5Symbol* other = layout.AddSymbol(5, "Other");
    AddStored(other, RectRec(0, 0, 99, 99));
    RecordingSink replace;
    // The answers follow the dialog's loop: "Other" in place of the symbol's own name, No to
    // replacing it, "Other" once more when asked again, then Yes. That makes the four requests
    // checked below.
    replace.answers.push_back(Answer(mrOk, u"Other"));
    replace.answers.push_back(Answer(mrNo));
    replace.answers.push_back(Answer(mrOk, u"Other"));
    replace.answers.push_back(Answer(mrYes));
    EXPECT_EQ(edited->Combine(), other);
    ASSERT_EQ(replace.requests.size(), 4u);
    EXPECT_EQ(replace.requests[1].text, u"Symbol already exists! Do you want to replace the existing definition?");
    EXPECT_EQ(replace.requests[2].caption, u"New symbol");
    // The old 99 x 99 box is gone: replacing drops the former records instead of adding to them,
    // while the symbol object stays the same one.
    ASSERT_EQ(Records(other).size(), 1u);
    EXPECT_EQ(Box(Records(other)[0]), std::vector<double>({0, 0, 10, 10}));

    // A name with brackets is refused.
    AddStored(edited, RectRec(0, 0, 10, 10), true);
    // Stacked on the first guard, whose hook comes back when this one is destroyed.
    DialogAnswers bracket([](const char*, void* settings) {
        static_cast<NewSymbolSettings*>(settings)->Name = "A(1)";
        return true;
    });
    RecordingSink refused;
    EXPECT_EQ(edited->Combine(), nullptr);
    EXPECT_EQ(Texts(refused), std::vector<std::u16string>{
                                           u"A symbol name cannot contain the '(' or ')' characters!"});
}

// ---------------------------------------------------------------- grouping

TEST(Compound, GroupNeedsTwoRecordsAndCountsTheMembersOfEvery)
{
    TQ5Layout layout;
    TQ5Symbol* main = layout.Symbols;
    AddStored(main, RectRec(0, 0, 10, 10), true);
    // One selected record is too few: the result is null and no group head is written.
    EXPECT_EQ(main->Group(), nullptr);
    ASSERT_EQ(Records(main).size(), 1u);

    AddStored(main, RectRec(20, 0, 30, 10), true);
    TVorObject* group = main->Group();
    ASSERT_NE(group, nullptr);
    auto* g = static_cast<TDpGroup*>(group);
    // The two counts differ in meaning: NumMembers is the number of records that follow the head,
    // NumGrouped the number of objects put together. They agree here because neither rectangle has
    // members of its own.
    EXPECT_EQ(g->NumMembers(), 2u);
    EXPECT_EQ(g->NumGrouped(), 2u);
    EXPECT_TRUE(group->IsSelected());
    EXPECT_EQ(main->NumSelected, 1u);
    auto records = Records(main);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_TRUE(records[1]->HasFlag(ofMember));
    EXPECT_FALSE(records[1]->IsSelected());

    // An instance brings its parameter records, a group its members.
    layout.AddSymbol(2, "Child");
    AddStored(layout.FindSymbol(2), RectRec(0, 0, 1, 1));
    AddStored(main, InstRec(2), true);
    AddStored(main, symtest::Parameter(u"w", 3), false, true);
    AddStored(main, symtest::Parameter(u"h", 4), false, true);
    // The records were stored one by one, so the selection is counted afresh before grouping: the
    // first group and the new instance.
    main->EvaluateSelection();
    g = static_cast<TDpGroup*>(main->Group());
    ASSERT_NE(g, nullptr);
    // Two objects are grouped, but six records lie beneath the head: the inner group with its 2
    // rectangles makes 3, the instance with its 2 parameters another 3.
    EXPECT_EQ(g->NumGrouped(), 2u);
    EXPECT_EQ(g->NumMembers(), 6u);
    records = Records(main);
    ASSERT_EQ(records.size(), 7u);
    for (size_t i = 1; i < records.size(); ++i)
        EXPECT_TRUE(records[i]->HasFlag(ofMember)) << i;
    EXPECT_EQ(records[5]->Kind(), okParameter);
    // Stepping over a full object skips what belongs to it: from the inner group at 1 past its
    // rectangles at 2 and 3 to the instance at 4.
    EXPECT_EQ(records[1]->NextFullObject(), records[4]);
}

TEST(Compound, UngroupSelectsTheMembersAndExplodeScriptDropsItsSnapNodes)
{
    TQ5Layout layout;
    TQ5Symbol* s = layout.Symbols;
    // The head is selected and its two members are not, as the selection is kept on heads. The
    // fourth rectangle lies outside the group.
    AddStored(s, symtest::Group(2), true);
    AddStored(s, RectRec(0, 0, 1, 1), false, true);
    AddStored(s, RectRec(2, 0, 3, 1), false, true);
    AddStored(s, RectRec(9, 9, 10, 10));
    s->Ungroup();
    auto records = Records(s);
    // The head is gone and its members have become free records that take over the selection,
    // while the rectangle outside stays unselected.
    ASSERT_EQ(records.size(), 3u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(records[i]->Kind(), okRect);
        EXPECT_FALSE(records[i]->HasFlag(ofMember));
        EXPECT_TRUE(records[i]->IsSelected());
    }
    EXPECT_FALSE(records[2]->IsSelected());
    EXPECT_EQ(s->NumSelected, 2u);

    TQ5Layout other;
    TQ5Symbol* t = other.Symbols;
    // Three members are announced, and the snap node sits between the rectangles, so removing it
    // must not disturb the one behind it.
    AddStored(t, TextRec(3), true);
    AddStored(t, RectRec(0, 0, 1, 1), false, true);
    AddStored(t, SnapRec(5, 5), false, true);
    AddStored(t, RectRec(2, 0, 3, 1), false, true);
    t->ExplodeScript();
    records = Records(t);
    // Of four records two are left: the text head and the snap node have both gone.
    ASSERT_EQ(records.size(), 2u);
    for (const TVorObject* r : records) {
        EXPECT_EQ(r->Kind(), okRect);
        EXPECT_FALSE(r->HasFlag(ofMember));
        EXPECT_TRUE(r->IsSelected());
    }
}

// ---------------------------------------------------------------- cloning and layers

TEST(Compound, CloneDefinitionCopiesTheRecordsUnderANewName)
{
    TQ5Layout layout;
    TQ5Symbol* a = layout.AddSymbol(3, "A");
    AddStored(a, RectRec(0, 0, 5, 5), true);
    AddStored(layout.AddSymbol(4, "B"), RectRec(0, 0, 1, 1));
    RecordingSink sink;
    // "B" is taken, so the command asks a second time, and "C" is then accepted.
    sink.answers.push_back(Answer(mrOk, u"B"));
    sink.answers.push_back(Answer(mrOk, u"C"));
    TQ5Symbol* clone = a->CloneDefinition();
    ASSERT_NE(clone, nullptr);
    ASSERT_EQ(sink.requests.size(), 2u);
    EXPECT_EQ(sink.requests[0].caption, u"Clone symbol definition...");
    EXPECT_EQ(sink.currents[0].text, u"A");
    EXPECT_EQ(sink.requests[1].caption, u"Symbol already exists!");
    EXPECT_EQ(clone->Name, "C");
    // The clone gets the number after the highest in use, 4. Its record is a copy of the selected
    // one but arrives unselected.
    EXPECT_EQ(clone->Index, 5);
    ASSERT_EQ(Records(clone).size(), 1u);
    EXPECT_EQ(Box(Records(clone)[0]), Box(Records(a)[0]));
    EXPECT_FALSE(Records(clone)[0]->IsSelected());

    RecordingSink cancelled;
    // A cancelled question yields null and no symbol.
    cancelled.answers.push_back(Answer(mrCancel));
    EXPECT_EQ(a->CloneDefinition(), nullptr);
}

TEST(Compound, ClearLayerTakesEveryRecordOfTheLayerOutOfGroupsAndCannotBeUndone)
{
    TQ5Layout layout;
    TQ5Symbol* s = layout.Symbols;
    // Layer 2 holds a free rectangle and one member of the group; the other member and the last
    // rectangle are on layer 1.
    AddStored(s, RectRec(0, 0, 1, 1, 2));
    AddStored(s, symtest::Group(2));
    AddStored(s, RectRec(0, 0, 2, 2, 2), false, true);
    AddStored(s, RectRec(0, 0, 3, 3, 1), false, true);
    AddStored(s, RectRec(0, 0, 4, 4, 1));
    // A step is opened on purpose: the list must still be empty afterwards, so clearing drops the
    // history instead of recording into it.
    s->UndoList->NewOperation();
    s->ClearLayer(2);
    const auto records = Records(s);
    // Two of the five records remain. The group has dissolved with the loss of a member, and the 3
    // x 3 rectangle that was left in it stands free.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(Box(records[0]), std::vector<double>({0, 0, 3, 3}));
    EXPECT_FALSE(records[0]->HasFlag(ofMember));
    EXPECT_EQ(Box(records[1]), std::vector<double>({0, 0, 4, 4}));
    EXPECT_FALSE(s->UndoList->GetCanUndo());
    EXPECT_EQ(s->NumSelected, 0u);
    EXPECT_TRUE(layout.Changed);
}

// ---------------------------------------------------------------- dissolving

TEST(Compound, AMirroringArrayBecomesSelectedMirroredInstancesWithItsParameters)
{
    TQ5Layout layout;
    AddStored(layout.AddSymbol(2, "C"), RectRec(0, 100, 50, 200));
    TQ5Symbol* s = layout.Symbols;
    // 2 columns 1000 apart and 3 rows 500 apart; the magnification of -1 asks for mirrored
    // elements of unchanged size.
    AddStored(s, ArrayRec(2, 2, 3, 1000, 500, -1), true);
    AddStored(s, symtest::Parameter(u"p", 7), false, true);
    s->EvaluateSelection();
    s->ExplodeArray();
    const auto records = Records(s);
    // Six elements, each an instance followed by its own copy of the parameter: 6 x 2 = 12
    // records. The loop therefore advances by two.
    ASSERT_EQ(records.size(), 12u);
    std::set<std::pair<double, double>> at;
    for (size_t i = 0; i < records.size(); i += 2) {
        ASSERT_EQ(records[i]->Kind(), okSymbol);
        const auto* instance = static_cast<const TDpSymbol*>(records[i]);
        const TVorMatrix m = instance->GetMatrix();
        // Mirroring turns y over and leaves x alone, with no rotation added.
        EXPECT_EQ(m.m11, 1);
        EXPECT_EQ(m.m22, -1);
        EXPECT_EQ(m.m12, 0);
        EXPECT_EQ(m.m21, 0);
        // Gathered in a set, so the positions are compared without fixing the order in which the
        // elements are written.
        at.insert({m.dx, m.dy});
        EXPECT_TRUE(instance->IsSelected());
        ASSERT_EQ(records[i + 1]->Kind(), okParameter);
        EXPECT_TRUE(records[i + 1]->HasFlag(ofMember));
        EXPECT_FALSE(records[i + 1]->IsSelected());
        EXPECT_EQ(instance->NumParams(), 1u);
    }
    EXPECT_EQ(at, (std::set<std::pair<double, double>>{{0, 0}, {0, 500}, {0, 1000}, {1000, 0}, {1000, 500},
                                                        {1000, 1000}}));
    // Only the instances count as selected; their parameters are members and carry no selection.
    EXPECT_EQ(s->NumSelected, 6u);
}

TEST(Compound, UncombineScalesRotatesAndMovesThePlacedRecords)
{
    TQ5Layout layout;
    TQ5Symbol* child = layout.AddSymbol(2, "C");
    AddStored(child, RectRec(0, 0, 10, 20, 1));
    AddStored(child, symtest::Group(1));
    AddStored(child, RectRec(30, 0, 40, 5, 1), false, true);
    TQ5Symbol* s = layout.Symbols;
    TVorMatrix m;
    // The order matters: the records are scaled first and then turned. A point (x, y) becomes (2x,
    // 2y), then (-2y, 2x), and the offset set below is added last.
    m.Scale(0, 0, 2, 2);
    m.Rotate(0, 0, 90);
    m.dx = 1000;
    m.dy = 500;
    AddStored(s, InstRec(2, m), true);
    s->Uncombine();
    const auto records = Records(s);
    ASSERT_EQ(records.size(), 3u);
    // (x, y) -> (1000 - 2y, 500 + 2x)
    EXPECT_EQ(Box(records[0]), std::vector<double>({960, 500, 1000, 520}));
    // The group head is copied with the instance's content. Its member, x 30 to 40 and y 0 to 5,
    // lands at x 1000 - 10 = 990 to 1000 and y 500 + 60 = 560 to 580.
    EXPECT_EQ(records[1]->Kind(), okGroup);
    EXPECT_EQ(Box(records[2]), std::vector<double>({990, 560, 1000, 580}));
    EXPECT_TRUE(records[0]->IsSelected());
    EXPECT_TRUE(records[1]->IsSelected());
    EXPECT_FALSE(records[2]->IsSelected());
    EXPECT_TRUE(records[2]->HasFlag(ofMember));
    // The two heads are selected and the group's member is not. With the instance gone, the symbol
    // places no other symbol any more.
    EXPECT_EQ(s->NumSelected, 2u);
    EXPECT_EQ(s->NumSubsymbols, 0u);
}

TEST(Compound, UncombineMapsAShearedInstanceWholeAndKeepsWhatHasNoReplacement)
{
    TQ5Layout layout;
    AddStored(layout.AddSymbol(2, "C"), RectRec(0, 0, 10, 10));
    layout.AddSymbol(3, "Empty");
    TQ5Symbol* s = layout.Symbols;
    // x' = x + y: the square becomes a parallelogram.
    AddStored(s, InstRec(2, TVorMatrix(1, 0, 1, 1, 0, 0)), true);
    s->Uncombine();
    auto records = Records(s);
    ASSERT_EQ(records.size(), 1u);
    // Sheared sides are no longer at right angles, so the rectangle comes back as a polygon. The
    // corner (10, 10) moves to (20, 10), which makes the box 20 wide.
    EXPECT_EQ(records[0]->Kind(), okPoly);
    EXPECT_EQ(Box(records[0]), std::vector<double>({0, 0, 20, 10}));

    // An instance of a missing symbol stays.
    TQ5Layout l;
    TQ5Symbol* t = l.Symbols;
    // No symbol has the number 9, so there is nothing to put in the instance's place; the call
    // reports false and the records keep every word.
    AddStored(t, InstRec(9), true);
    const Snapshot before = Take(t);
    EXPECT_FALSE(t->Uncombine(static_cast<TDpSymbol*>(t->GetFirstSelectedObject())));
    EXPECT_EQ(Take(t), before);
}

TEST(Compound, UncombineWithoutAMatchingVariantUsesTheDefaultData)
{
    TQ5Layout layout;
    TQ5Symbol* child = layout.AddSymbol(2, "C");
    // The symbol's own parameter makes it a parametric one with a default of 1; the instance below
    // asks for 5.
    AddStored(child, symtest::Parameter(u"w", 1));
    AddStored(child, RectRec(0, 0, 10, 10));
    TQ5Symbol* s = layout.Symbols;
    AddStored(s, InstRec(2), true);
    AddStored(s, symtest::Parameter(u"w", 5), false, true);
    // Builds the data set for the value the instance uses, 5. The change to 7 further down goes
    // straight into the record without a refresh, so no set matches it.
    child->RefreshParameters();
    ASSERT_NE(child->CExtra().AltData, nullptr);
    // A value no variant was made for.
    Records(s)[1]->SetDbl(72, 7);
    // A negative index means that no variant fits, which is the case the rest of the test depends
    // on.
    ASSERT_LT(child->GetAltDataIndex(static_cast<const TDpSymbol*>(Records(s)[0])->GetParameters()), 0);
    s->Uncombine();
    const auto records = Records(s);
    // Just the rectangle is left: neither the instance's parameter nor the symbol's own is carried
    // over.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(Box(records[0]), std::vector<double>({0, 0, 10, 10}));
}

TEST(Compound, FlattenTopLevelDissolvesOneLevelAndUncombineAllEverything)
{
    // Six records: a selected group of an instance and a rectangle, a selected text with one
    // member, and a rectangle that is not selected and shows that the commands leave it alone.
    auto build = [](TQ5Layout& layout) {
        AddStored(layout.AddSymbol(2, "C"), RectRec(0, 0, 10, 10));
        TQ5Symbol* s = layout.Symbols;
        AddStored(s, symtest::Group(2), true);
        AddStored(s, InstRec(2, TVorMatrix(1, 0, 0, 1, 100, 0)), false, true);
        AddStored(s, RectRec(50, 50, 60, 60), false, true);
        AddStored(s, TextRec(1), true);
        AddStored(s, RectRec(0, 0, 1, 1), false, true);
        AddStored(s, RectRec(200, 200, 210, 210));
        s->EvaluateSelection();
        return s;
    };
    TQ5Layout one;
    TQ5Symbol* s = build(one);
    s->FlattenTopLevel();
    auto records = Records(s);
    std::vector<int> kinds;
    for (const TVorObject* r : records)
        kinds.push_back(r->Kind());
    // The group's head has gone, yet the instance inside it stays, being a level deeper. The text
    // is kept with its member, which is the fourth record.
    EXPECT_EQ(kinds, (std::vector<int>{okSymbol, okRect, okScript, okRect, okRect}));
    EXPECT_TRUE(records[0]->IsSelected());
    EXPECT_TRUE(records[1]->IsSelected());
    EXPECT_TRUE(records[2]->IsSelected());
    EXPECT_FALSE(records[4]->IsSelected());
    // Bits a command uses on the records while it runs must be clear again when it is done.
    for (const TVorObject* r : records)
        EXPECT_EQ(r->Flags() & (ofMarked | 0x01), 0) << r->Kind();

    TQ5Layout all;
    s = build(all);
    std::vector<int> progress;
    all.OnProgress = [&](TQ5Layout*, int p) { progress.push_back(p); };
    s->UncombineAll(false);
    kinds.clear();
    for (const TVorObject* r : Records(s))
        kinds.push_back(r->Kind());
    // With false the text stays whole. The box that replaces the instance is appended behind all
    // the others, at x 100 where the instance stood.
    EXPECT_EQ(kinds, (std::vector<int>{okRect, okScript, okRect, okRect, okRect}));
    EXPECT_EQ(Box(Records(s).back()), std::vector<double>({100, 0, 110, 10}));
    EXPECT_TRUE(Records(s)[1]->IsSelected());
    // Progress arrives in two reports here and ends at 100.
    EXPECT_EQ(progress, (std::vector<int>{50, 100}));

    TQ5Layout scripts;
    s = build(scripts);
    s->UncombineAll(true);
    for (const TVorObject* r : Records(s))
        EXPECT_EQ(r->Kind(), okRect);
    // With true the text gives way as well, leaving four rectangles. Three of them come from the
    // selection; the one at 200 was never part of it.
    EXPECT_EQ(s->NumSelected, 3u);
}

// The flatten commands of the layout, with the word their refusal names;
// "Flatten all instances" dissolves the symbol 2.
struct FlattenRoad {
    const char* name;
    // Takes the whole layout and acts on its main symbol, which the callers fill and select
    // beforehand.
    std::function<void(TQ5Layout&)> run;
    // Put into the refusal after "The". The coordinate test also chooses its message by this word.
    const char* what;
};
// The order counts: the tables of expected records, counts and needs in
// FlattenBoundLiesAtTheRecordsWritten are read with the same index, so an entry added or moved
// here must be matched there.
const FlattenRoad kFlattenRoads[] = {
    {"Flatten", [](TQ5Layout& l) { l.FlattenAll(); }, "layout"},
    {"flatten selection", [](TQ5Layout& l) { l.FlattenSelection(); }, "selection"},
    {"flatten top level", [](TQ5Layout& l) { l.FlattenTopLevel(); }, "selection"},
    {"convert into polygons", [](TQ5Layout& l) { l.ConvertIntoPolygons(); }, "selection"},
    {"flatten all instances", [](TQ5Layout& l) { l.FlattenInstances(2); }, "symbol"},
};

// Every symbol's records and both undo lists as words.
std::vector<uint64_t> LayoutState(TQ5Layout& layout)
{
    // Selection bits and the number selected are part of the state, so a refused command that
    // merely altered the selection would be noticed. Unselected, further down, leaves them out for
    // the undo tests.
    std::vector<uint64_t> words;
    for (TQ5Symbol* s = layout.Symbols; s; s = s->Next) {
        const Snapshot records = Take(s);
        // The count goes in front of the words, so that a record moving from one symbol to the
        // next cannot yield the same sequence.
        words.push_back(records.count);
        words.insert(words.end(), records.words.begin(), records.words.end());
        words.push_back(s->NumSelected);
        for (TQ5UndoList* list : {s->UndoList.Get(), s->RedoList().Get()}) {
            words.push_back(list->Top);
            words.push_back(static_cast<uint64_t>(list->Count));
            // Top bounds the part of the list in use; words beyond it are left out, as they are no
            // part of the history.
            words.insert(words.end(), list->Data, list->Data + list->Top);
        }
    }
    return words;
}

// Runs the road on a layout whose main symbol is active, all selected, and
// checks that it is refused with its message, nothing changed, nothing
// recorded and the progress ended. Without a `limit` the bound follows the
// memory the machine has free at that moment, and the message may give any
// number of records.
void ExpectRefused(TQ5Layout& layout, const FlattenRoad& road, std::optional<uint64_t> limit)
{
    // Taken before the callback is set and the command runs; the last check compares against it.
    const std::vector<uint64_t> before = LayoutState(layout);
    std::vector<int> progress;
    layout.OnProgress = [&](TQ5Layout*, int percent) { progress.push_back(percent); };
    RecordingSink sink;
    road.run(layout);
    // The callback refers to the local vector, so it is removed at once, before an assertion below
    // can leave the function early.
    layout.OnProgress = nullptr;
    // A progress once begun ends, or the wait cursor stays.
    EXPECT_TRUE(progress.empty() || progress.back() == 100) << road.name;
    const std::string head = "The " + std::string(road.what) + " expands to more than ";
    const std::string tail = " records, more than flattening can hold in memory. Nothing was changed.";
    const std::vector<std::u16string> texts = Texts(sink);
    // Exactly one message: the assertion also guards the access to the first text.
    ASSERT_EQ(texts.size(), 1u) << road.name;
    const std::string text = QString::fromStdU16String(texts[0]).toStdString();
    if (limit) {
        EXPECT_EQ(text, head + std::to_string(*limit) + tail) << road.name;
    } else {
        // Longer than both fixed parts together. Without this the unsigned subtraction below would
        // wrap round for a shorter text.
        ASSERT_GT(text.size(), head.size() + tail.size()) << text;
        EXPECT_EQ(text.substr(0, head.size()), head) << road.name;
        EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << road.name;
        // What lies between the fixed parts is the number; it must consist of digits alone.
        const std::string number = text.substr(head.size(), text.size() - head.size() - tail.size());
        EXPECT_EQ(number.find_first_not_of("0123456789"), std::string::npos) << text;
    }
    EXPECT_EQ(LayoutState(layout), before) << road.name;
}

// Selects heads and clears the bit on members, since a selected member would break the rule that
// the selection lives on top-level records.
void SelectAllTopLevel(TQ5Symbol* s)
{
    for (TVorObject* r = s->GetObjectList(); r; r = r->NextObject())
        r->SetFlag(ofSelected, !r->HasFlag(ofMember));
    s->EvaluateSelection();
}

// A small file of nested 32767 x 32767 arrays (10^18 boxes) beside an array
// of 32767 x 32767 elements, more than memory holds: every flatten command
// refuses it before it changes anything. Dissolving one level of the nested arrays alone writes
// a single record and goes ahead.
TEST(Compound, FlattenOfNestedArraysBeyondTheBoundIsRefusedUnchanged)
{
    auto build = [](TQ5Layout& layout) {
        AddStored(layout.AddSymbol(2, "leaf"), RectRec(0, 0, 1000, 1000, 1));
        AddStored(layout.AddSymbol(3, "level1"), ArrayRec(2, 32767, 32767, 2000, 2000));
        // The pitch is the full width of the array inside, 2000 x 32767 = 65534000, so
        // neighbouring copies lie side by side without overlapping.
        AddStored(layout.AddSymbol(4, "level2"), ArrayRec(3, 32767, 32767, 2000.0 * 32767, 2000.0 * 32767));
        AddStored(layout.Symbols, InstRec(4));
        // An array directly in the main symbol is what makes flattening a single level too large
        // as well: it alone would become 32767 x 32767, over 10^9, instances.
        AddStored(layout.Symbols, ArrayRec(2, 32767, 32767, 2000, 2000));
        AddStored(layout.Symbols, RectRec(0, 0, 500, 500, 1));
        SelectAllTopLevel(layout.Symbols);
        // Each symbol gets an open step, so the comparison of the undo lists also covers symbols
        // other than the main one.
        for (TQ5Symbol* s = layout.Symbols; s; s = s->Next)
            s->UndoList->NewOperation();
    };
    for (const FlattenRoad& road : kFlattenRoads) {
        // Every road gets a layout of its own, so one that did change something could not affect
        // the next.
        TQ5Layout layout;
        build(layout);
        ExpectRefused(layout, road, std::nullopt);
    }

    TQ5Layout layout;
    build(layout);
    TQ5Symbol* s = layout.Symbols;
    s->DeSelectAll();
    // Selects the first record alone, the instance of "level2", and leaves the huge array beside
    // it out of the command.
    s->GetObjectList()->Select();
    s->EvaluateSelection();
    RecordingSink sink;
    layout.FlattenTopLevel();
    EXPECT_TRUE(sink.requests.empty());
    const auto records = Records(s);
    // The instance gave way to the one array record inside "level2", appended last: still three
    // records, and none of the inner elements were written out.
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[2]->Kind(), okArray);
    EXPECT_TRUE(records[2]->IsSelected());
}

// "A" places the box "C" at (2^31 - 1, 2^31 - 1) nm and the main symbol
// places A magnified 1e7: dissolved, C would lie beyond the coordinate
// range, where its box collapses to a point. Every flatten road, and
// breaking the instance apart, refuses before it changes anything;
// magnified 1e6 the box lies within the range and is flattened exactly.
TEST(Compound, FlattenBeyondTheCoordinateRangeIsRefusedUnchanged)
{
    // The refusal names what is flattened.
    const auto refusal = [](const std::string& what) {
        // The empty word of "break apart" falls through to the last text, the same one that
        // "selection" gets.
        const std::u16string subject = what == "layout"   ? u"The flattened layout"
                                       : what == "symbol" ? u"The flattened instances"
                                                          : u"The transformed selection";
        return subject + u" would lie beyond the coordinate range of a layout! Nothing was changed.";
    };
    const double far = 2147483647.0;
    auto build = [far](TQ5Layout& layout, double magnification) {
        // Numbers 3 and 2 are linked by two placements, so the offset of C is multiplied by the
        // magnification of A and goes out of range only when both are resolved together.
        AddStored(layout.AddSymbol(3, "C"), RectRec(0, 0, 1000, 1000, 1));
        AddStored(layout.AddSymbol(2, "A"), InstRec(3, far, far));
        TVorMatrix m;
        m.Scale(0, 0, magnification, magnification);
        // A placement whose box lies past the range enters no symbol: this
        // layout stands for one that came to be so, the instance magnified
        // where it lies.
        auto* placed = static_cast<TDpSymbol*>(AddStored(layout.Symbols, InstRec(2)));
        // Rewrites the stored instance in place, which goes round the checks made on adding it.
        // The bounds computed before are then stale, so they are marked invalid and worked out
        // again.
        placed->Assign(2, &m);
        layout.Symbols->BoundsValid = 0;
        layout.Symbols->UpdateSymbolBounds();
        SelectAllTopLevel(layout.Symbols);
        for (TQ5Symbol* s = layout.Symbols; s; s = s->Next)
            s->UndoList->NewOperation();
    };
    // A copy of the common table, as breaking apart is checked here but has no entry in the tables
    // of record counts.
    std::vector<FlattenRoad> roads(std::begin(kFlattenRoads), std::end(kFlattenRoads));
    roads.push_back({"break apart", [](TQ5Layout& l) { l.BreakApart(); }, ""});
    for (const FlattenRoad& road : roads) {
        SCOPED_TRACE(road.name);
        TQ5Layout layout;
        build(layout, 1e7);
        // Taken after build, so the oversized instance and the open steps are part of what must
        // stay unchanged.
        const std::vector<uint64_t> before = LayoutState(layout);
        RecordingSink sink;
        road.run(layout);
        EXPECT_EQ(Texts(sink), std::vector<std::u16string>{refusal(road.what)});
        EXPECT_EQ(LayoutState(layout), before);
    }

    TQ5Layout layout;
    build(layout, 1e6);
    RecordingSink sink;
    layout.FlattenAll();
    EXPECT_TRUE(sink.requests.empty());
    const auto records = Records(layout.Symbols);
    ASSERT_EQ(records.size(), 1u);
    // Equality is meaningful at this size: 2147483647 x 10^6 is about 2.1 x 10^15, below 2^53 or
    // about 9.0 x 10^15, so a double holds these whole numbers exactly.
    EXPECT_EQ(Box(records[0]), (std::vector<double>{far * 1e6, far * 1e6, (far + 1000) * 1e6, (far + 1000) * 1e6}));
}

// What each flatten leaves is counted exactly, every kind copied and kept,
// and each array element's instance where one level is dissolved: at the
// count the command goes ahead, one record below it is refused.
TEST(Compound, FlattenBoundLiesAtTheRecordsWritten)
{
    // "leaf": a box. "A": a box and a text whose member places the leaf.
    // "B": a 3 x 2 array of A and a group of an instance of A and a box.
    // The main symbol: an instance of B, a 2 x 2 array of B, a box and a
    // text whose member places the leaf.
    auto build = [](TQ5Layout& layout) {
        // The parts are stored from the inside out, each symbol before the one that places it.
        AddStored(layout.AddSymbol(5, "leaf"), RectRec(0, 0, 10, 10));
        TQ5Symbol* a = layout.AddSymbol(2, "A");
        AddStored(a, RectRec(0, 0, 10, 10));
        AddStored(a, TextRec(1));
        AddStored(a, InstRec(5, 20, 0), false, true);
        TQ5Symbol* b = layout.AddSymbol(3, "B");
        AddStored(b, ArrayRec(2, 3, 2, 100, 100));
        AddStored(b, symtest::Group(2));
        AddStored(b, InstRec(2, 0, 500), false, true);
        AddStored(b, RectRec(0, 600, 10, 610), false, true);
        TQ5Symbol* s = layout.Symbols;
        AddStored(s, InstRec(3));
        AddStored(s, ArrayRec(3, 2, 2, 1000, 1000));
        AddStored(s, RectRec(5000, 0, 5010, 10));
        AddStored(s, TextRec(1));
        AddStored(s, InstRec(5, 6000, 0), false, true);
        // All heads are selected, so the roads that work on the selection reach the same records
        // as the one that takes the whole symbol.
        SelectAllTopLevel(s);
        for (TQ5Symbol* p = layout.Symbols; p; p = p->Next)
            p->UndoList->NewOperation();
    };
    // A text that stays keeps its members: A leaves 3 records, B 7 x 3 and
    // its box. Texts that give way release theirs: A leaves 2, B 7 x 2 + 1,
    // and the main symbol's text 1 more. One level: B's 4 records and the
    // array's 4 instances. Every placement of A: 6 x 3 for the array, 3 for
    // the instance.
    const uint64_t written[] = {22 + 4 * 22, 22 + 4 * 22, 4 + 4, 15 + 4 * 15 + 1, 6 * 3 + 3};
    // Indexed like kFlattenRoads. The expected values come to 110, 110, 8, 76 and 21; records of
    // the main symbol that simply stay, such as its box, are not among them.
    const std::function<uint64_t(TQ5Layout&)> counts[] = {
        [](TQ5Layout& l) { return FlattenRecords(l.Symbols, TFlattenReach::Symbol, FlattenRecordBound()); },
        [](TQ5Layout& l) { return FlattenRecords(l.Symbols, TFlattenReach::Selection, FlattenRecordBound()); },
        [](TQ5Layout& l) { return FlattenRecords(l.Symbols, TFlattenReach::OneLevel, FlattenRecordBound()); },
        [](TQ5Layout& l) { return FlattenRecords(l.Symbols, TFlattenReach::SelectionScripts, FlattenRecordBound()); },
        [](TQ5Layout& l) { return InstanceFlattenRecords(&l, 2, FlattenRecordBound()); },
    };
    // What each road's one count finds, the bytes held with the records.
    const std::function<TFlattenNeed(TQ5Layout&)> needs[] = {
        [](TQ5Layout& l) { return TFlattenCount(&l, TFlattenReach::Symbol).Need(l.Symbols); },
        [](TQ5Layout& l) { return TFlattenCount(&l, TFlattenReach::Selection).Need(l.Symbols); },
        [](TQ5Layout& l) { return TFlattenCount(&l, TFlattenReach::OneLevel).Need(l.Symbols); },
        [](TQ5Layout& l) { return ConvertNeed(l.Symbols, FlattenRecordBound()); },
        [](TQ5Layout& l) { return InstanceFlattenNeed(&l, 2, FlattenRecordBound()); },
    };
    // Each road goes through three stages: its count is compared, a limit one below that refuses
    // it unchanged, and a limit that covers its memory lets it run on the same layout. The third
    // stage relies on the second having changed nothing.
    for (size_t i = 0; i < std::size(kFlattenRoads); ++i) {
        const FlattenRoad& road = kFlattenRoads[i];
        TQ5Layout layout;
        build(layout);
        EXPECT_EQ(counts[i](layout), written[i]) << road.name;
        // A limit other than 0 replaces the bound taken from free memory, so the refusal can be
        // checked with its exact number.
        FlattenRecordLimit = written[i] - 1;
        ExpectRefused(layout, road, written[i] - 1);

        // Records hold what their words take (an instance more than a box),
        // and the convert holds its conversion besides: each goes ahead
        // where the memory set holds that too
        // (ConvertBoundCoversTheConversion).
        FlattenRecordLimit = 0;
        const TFlattenNeed need = needs[i](layout);
        EXPECT_EQ(need.records, written[i]) << road.name;
        // The limit is given in boxes, so the bytes are converted and rounded up: one byte more
        // than n boxes hold gives n + 1. The larger value is used because both the number of
        // records and their memory have to fit.
        FlattenRecordLimit = std::max(written[i], (need.bytes + kFlattenBoxBytes - 1) / kFlattenBoxBytes);
        const std::vector<uint64_t> before = LayoutState(layout);
        RecordingSink sink;
        road.run(layout);
        // The limit is global. It goes back to 0 before the checks, so that it cannot bind the
        // next road or another test.
        FlattenRecordLimit = 0;
        EXPECT_TRUE(sink.requests.empty()) << road.name;
        // Proves that the command really ran, as silence alone would also fit a command that did
        // nothing.
        EXPECT_NE(LayoutState(layout), before) << road.name;
    }

    // An instance whose parameters pick no variant is flattened to the
    // default set, without its parameters: the array's elements.
    TQ5Layout layout;
    AddStored(layout.AddSymbol(5, "leaf"), RectRec(0, 0, 10, 10));
    TQ5Symbol* child = layout.AddSymbol(2, "C");
    AddStored(child, symtest::Parameter(u"w", 1));
    // The default set is an array of 3 x 1 leaves, which gives the three records counted below.
    // The instance's parameter is not one of them.
    AddStored(child, ArrayRec(5, 3, 1, 100, 100));
    AddStored(layout.Symbols, InstRec(2), true);
    AddStored(layout.Symbols, symtest::Parameter(u"w", 5), false, true);
    child->RefreshParameters();
    ASSERT_NE(child->CExtra().AltData, nullptr);
    Records(layout.Symbols)[1]->SetDbl(72, 7);
    ASSERT_LT(child->GetAltDataIndex(static_cast<const TDpSymbol*>(Records(layout.Symbols)[0])->GetParameters()), 0);
    EXPECT_EQ(FlattenRecords(layout.Symbols, TFlattenReach::Symbol, FlattenRecordBound()), 3u);
    // The memory set to what those three hold, no more.
    const TFlattenNeed need = TFlattenCount(&layout, TFlattenReach::Symbol).Need(layout.Symbols);
    // Rounded up to whole boxes as above, which makes it the smallest limit that covers the bytes
    // needed.
    FlattenRecordLimit = (need.bytes + kFlattenBoxBytes - 1) / kFlattenBoxBytes;
    // The result is kept in a variable so that the global limit can be reset before anything is
    // checked.
    const bool flattened = layout.Symbols->Flatten();
    FlattenRecordLimit = 0;
    EXPECT_TRUE(flattened);
    EXPECT_EQ(Records(layout.Symbols).size(), 3u);
}

TEST(Compound, FlattenWorksOnTheMainSymbolOnly)
{
    TQ5Layout layout;
    TQ5Symbol* leaf = layout.AddSymbol(2, "Leaf");
    AddStored(leaf, RectRec(0, 0, 10, 10));
    TQ5Symbol* mid = layout.AddSymbol(3, "Mid");
    AddStored(mid, ArrayRec(2, 2, 1, 100, 100));
    AddStored(mid, InstRec(2, TVorMatrix(1, 0, 0, 1, 0, 500)));
    AddStored(layout.Symbols, InstRec(3, TVorMatrix(1, 0, 0, 1, 1000, 0)));
    // Called on a symbol other than the main one, Flatten must leave every word as it is, although
    // there are an array and an instance to dissolve.
    const Snapshot before = Take(mid);
    mid->Flatten();
    EXPECT_EQ(Take(mid), before);
    layout.Symbols->Flatten();
    std::set<std::vector<double>> boxes;
    // "Mid" is placed at x 1000: its array gives boxes at 1000 and 1100, its instance one at
    // (1000, 500). The set leaves the order open.
    for (const TVorObject* r : Records(layout.Symbols)) {
        EXPECT_EQ(r->Kind(), okRect);
        boxes.insert(Box(r));
    }
    EXPECT_EQ(boxes, (std::set<std::vector<double>>{
                         {1000, 0, 1010, 10}, {1100, 0, 1110, 10}, {1000, 500, 1010, 510}}));
    EXPECT_EQ(layout.Symbols->NumSubsymbols, 0u);
}

// A symbol placing enough children to look them up through an index keeps
// its entries exactly those its records give through every kind of change.
TEST(Compound, PlacedSymbolIndexStaysExactThroughEditsUndoAndFlatten)
{
    TQ5Layout layout;
    constexpr int kChildren = 80;
    for (int i = 0; i < kChildren; ++i)
        AddStored(layout.AddSymbol(2 + i, "C" + std::to_string(i)), RectRec(0, 0, 10, 10));
    // Not placed at first. It is the target of the renumbering later on and so needs a definition.
    AddStored(layout.AddSymbol(500, "Spare"), RectRec(0, 0, 10, 10));
    TQ5Symbol* s = layout.Symbols;
    // A fixed seed gives the same sequence of children on every run.
    std::mt19937 random(3);
    for (int i = 0; i < 200; ++i) {
        const int child = 2 + static_cast<int>(random() % kChildren);
        // Every seventh record is an array, so both kinds that place a symbol feed the index.
        AddStored(s, i % 7 == 0 ? ArrayRec(child, 2, 2, 20, 20) : InstRec(child, 100.0 * i, 0));
    }
    // Numbers that no record places must be reported as absent too. 500 is among them and changes
    // sides when a child is renumbered to it.
    std::vector<int32_t> probes{0, 1, 500, 9999};
    const auto exact = [&](const char* when) { EXPECT_TRUE(symtest::EntriesFollowRecords(s, probes)) << when; };
    exact("placed");

    auto records = Records(s);
    // Every third record is removed, which takes some placements of a child away while others may
    // remain, so entries have to be counted down and not just dropped.
    for (size_t i = 0; i < records.size(); i += 3)
        records[i]->Select();
    s->EvaluateSelection();
    s->UndoList->NewOperation();
    s->DeleteSelection(false);
    exact("deleted");
    s->Undo();
    exact("deletion undone");
    s->Redo();
    exact("deletion redone");

    // The redone deletion leaves a new list, so the records are fetched again before one instance
    // is picked.
    s->DeSelectAll();
    for (TVorObject* r : Records(s))
        if (r->Kind() == okSymbol) {
            r->Select();
            break;
        }
    s->EvaluateSelection();
    s->UndoList->NewOperation();
    s->Uncombine();
    exact("one instance dissolved");

    // Takes the child of the first placing record that is left, so the number is known to be in
    // use.
    int32_t renumbered = -1;
    for (const TVorObject* r : Records(s))
        if (renumbered < 0 && (r->Kind() == okSymbol || r->Kind() == okArray))
            renumbered = r->SymbolIndex();
    // All placements of that child move to 500 at once: the old number must vanish from the index
    // and the new one appear.
    s->UpdateSymbolInstanceIndices(renumbered, 500);
    EXPECT_EQ(s->FindSubsymbol(renumbered), nullptr);
    exact("renumbered");

    // Opened after the renumbering, so the Undo below takes back the flattening and nothing
    // earlier.
    s->UndoList->NewOperation();
    s->Flatten();
    EXPECT_EQ(s->NumSubsymbols, 0u);
    exact("flattened");
    s->Undo();
    // A loose lower limit: enough different children must be back for the comparison after it to
    // say something.
    EXPECT_GT(s->NumSubsymbols, 40u);
    exact("flattening undone");
}

TEST(Compound, UncombineInstancesDissolvesEveryUseOfOneSymbol)
{
    TQ5Layout layout;
    AddStored(layout.AddSymbol(2, "A"), RectRec(0, 0, 10, 10));
    AddStored(layout.AddSymbol(3, "B"), RectRec(0, 0, 5, 5));
    TQ5Symbol* s = layout.Symbols;
    AddStored(s, InstRec(2));
    AddStored(s, InstRec(3));
    AddStored(s, symtest::Group(2));
    AddStored(s, RectRec(0, 0, 1, 1), false, true);
    AddStored(s, InstRec(2, TVorMatrix(1, 0, 0, 1, 50, 0)), false, true);
    AddStored(s, ArrayRec(2, 2, 1, 100, 100));
    // True for the group, which holds an instance of 2, and false for 3, which is placed outside
    // it.
    EXPECT_TRUE(s->UncombineInstancesGroup(2, Records(s)[2]));
    EXPECT_FALSE(s->UncombineInstancesGroup(3, Records(s)[2]));
    s->UncombineInstances(2);
    int instancesOfB = 0;
    for (const TVorObject* r : Records(s)) {
        EXPECT_TRUE(r->Kind() == okRect || (r->Kind() == okSymbol && r->SymbolIndex() == 3));
        instancesOfB += r->Kind() == okSymbol;
    }
    EXPECT_EQ(instancesOfB, 1);
    // The instance of B and the 1 x 1 rectangle remain; A adds one box for its free instance, one
    // for the instance in the group and two for the array. That makes six, with the group head
    // gone as well.
    EXPECT_EQ(Records(s).size(), 6u);
    EXPECT_EQ(s->NumSelected, 0u);
}

// ---------------------------------------------------------------- replacing

TEST(Compound, ReplaceInstancesSwitchesOnlySelectedInstancesOfTheChosenSymbol)
{
    TQ5Layout layout;
    AddStored(layout.AddSymbol(2, "A"), RectRec(0, 0, 10, 10));
    AddStored(layout.AddSymbol(3, "B"), RectRec(0, 0, 5, 5));
    TQ5Symbol* parent = layout.AddSymbol(4, "Parent");
    // Stored before symbol 5 exists. It makes "Parent" a symbol that contains the holder, so
    // offering it as a replacement would close a circle.
    AddStored(parent, InstRec(5));
    layout.AddSymbol(5, "Holder");
    TQ5Symbol* s = layout.FindSymbol(5);
    AddStored(s, InstRec(2), true);
    // The same symbol but not selected: this record must keep its number.
    AddStored(s, InstRec(2));
    AddStored(s, ArrayRec(2, 2, 2, 10, 10), true);
    AddStored(s, InstRec(3), true);

    QStringList replaced, replacements;
    // Registered before the command opens the dialog; the lists are copied out while it is shown
    // and compared after it has closed.
    OnModal([&](TDlgReplaceInstances* d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Replace symbol instances..."));
        for (int i = 0; i < d->SymbolComboBox->count(); ++i)
            replaced << d->SymbolComboBox->itemText(i);
        for (int i = 0; i < d->NewSymbolComboBox->count(); ++i)
            replacements << d->NewSymbolComboBox->itemText(i);
        EXPECT_EQ(d->SymbolComboBox->currentIndex(), 0);
        EXPECT_EQ(d->NewSymbolComboBox->currentIndex(), 0);
        d->NewSymbolComboBox->setCurrentText(QStringLiteral("B"));
        d->OkButton->click();
    });
    s->UndoList->NewOperation();
    s->ReplaceInstances();
    // Offered for replacement are the symbols that the selected records place.
    EXPECT_EQ(replaced, (QStringList{"A", "B"}));
    // Neither the holder itself nor the symbol that places it.
    EXPECT_EQ(replacements, (QStringList{"A", "B", "MainSymbol"}));
    const auto records = Records(s);
    // The selected instance and the selected array switch from 2 to 3, the instance that is not
    // selected keeps 2, and the last one was 3 from the start.
    EXPECT_EQ(records[0]->SymbolIndex(), 3);
    EXPECT_EQ(records[1]->SymbolIndex(), 2);
    EXPECT_EQ(records[2]->SymbolIndex(), 3);
    EXPECT_EQ(records[3]->SymbolIndex(), 3);
    EXPECT_FALSE(s->ContainsSubsymbol(4));

    const Snapshot after = Take(s);
    OnModal([](TDlgReplaceInstances* d) { d->CancelButton->click(); });
    s->ReplaceInstances();
    EXPECT_EQ(Take(s), after);
}

TEST(Compound, ObjectLocationsOrderByPrimaryThenSecondaryThenKey)
{
    // Fields are key, primary, secondary. The primary value puts c last with 2.0, the secondary
    // puts b behind a and d, and these two, equal in both, are settled by key: 2 before 3.
    const ObjectLocation a{3, 1.0, 5.0}, b{1, 1.0, 6.0}, c{0, 2.0, 0.0}, d{2, 1.0, 5.0};
    std::set<ObjectLocation> ordered{c, b, a, d};
    std::vector<int64_t> keys;
    for (const ObjectLocation& l : ordered)
        keys.push_back(l.Key);
    EXPECT_EQ(keys, (std::vector<int64_t>{2, 3, 1, 0}));
    EXPECT_TRUE(a == (ObjectLocation{3, 1.0, 5.0}));
    EXPECT_TRUE(a != d);
}

// ---------------------------------------------------------------- undo and redo

namespace {

// The words of the objects list without the selection bits: the selection
// is not part of the history.
Snapshot Unselected(const TQ5Symbol* s)
{
    // Works on a copy, so clearing the bits does not touch the symbol's selection.
    Snapshot snap = Take(s);
    // Walks from head to head by each record's own length in words. A length of 0 ends the walk,
    // as it would otherwise never move on.
    for (size_t at = 0; at < snap.words.size();) {
        auto* r = reinterpret_cast<TVorObject*>(&snap.words[at]);
        if (r->Length() == 0)
            break;
        r->Deselect();
        at += r->Length();
    }
    return snap;
}

// A layout with two leaf symbols, one placing both, and a main symbol of
// random rectangles, groups, texts with snap nodes, instances (some with
// parameters, some mirrored, scaled or turned) and arrays, about half of
// them selected.
void RandomLayout(TQ5Layout& layout, std::mt19937& rng)
{
    // Takes the generator's raw output modulo n and no library distribution, whose results differ
    // between implementations. The slight unevenness does not matter here.
    auto pick = [&](unsigned n) { return static_cast<unsigned>(rng() % n); };
    // Whole numbers from -1000 to 999, so positions fall on both sides of the origin.
    auto coordinate = [&] { return static_cast<double>(pick(2000)) - 1000; };
    auto rect = [&] {
        const double x = coordinate(), y = coordinate();
        // Width and height are 1 to 300, so no rectangle is empty. The layer is 0, 1 or 2.
        return RectRec(x, y, x + 1 + pick(300), y + 1 + pick(300), static_cast<int>(pick(3)));
    };
    TQ5Symbol* a = layout.AddSymbol(2, "A");
    TQ5Symbol* b = layout.AddSymbol(3, "B");
    for (TQ5Symbol* leaf : {a, b})
        for (unsigned i = 1 + pick(3); i > 0; --i)
            AddStored(leaf, rect());
    AddStored(b, symtest::Group(2));
    AddStored(b, rect(), false, true);
    AddStored(b, rect(), false, true);
    TQ5Symbol* mid = layout.AddSymbol(4, "M");
    // A quarter turn with an offset, so taking "M" apart joins two transformations.
    AddStored(mid, InstRec(2, TVorMatrix(0, 1, -1, 0, 100, 0)));
    AddStored(mid, ArrayRec(3, 2, 2, 700, 900));

    TQ5Symbol* s = layout.Symbols;
    // Between 4 and 13 objects, each with an even chance of being selected. Cases 3 and 4 both
    // make instances, which gives them a third of the draws.
    for (unsigned n = 4 + pick(10); n > 0; --n) {
        const bool selected = pick(2) == 0;
        switch (pick(6)) {
        case 0:
            AddStored(s, rect(), selected);
            break;
        case 1: {
            const unsigned members = 1 + pick(2);
            // One more than the rectangles, as an instance is added behind them as the last
            // member.
            AddStored(s, symtest::Group(members + 1), selected);
            for (unsigned i = 0; i < members; ++i)
                AddStored(s, rect(), false, true);
            AddStored(s, InstRec(2 + static_cast<int>(pick(3))), false, true);
            break;
        }
        case 2:
            AddStored(s, TextRec(2), selected);
            AddStored(s, rect(), false, true);
            AddStored(s, SnapRec(coordinate(), coordinate()), false, true);
            break;
        case 3:
        case 4: {
            TVorMatrix m;
            const double scale = pick(2) ? 1.0 : 2.0;
            // Half of the instances are mirrored by a negative y scale.
            m.Scale(0, 0, scale, pick(2) ? scale : -scale);
            // Mostly quarter turns; in one case of four 30 degrees are added, so rectangles must
            // also survive a turn that does not keep them upright.
            m.Rotate(0, 0, 90.0 * pick(4) + (pick(4) == 0 ? 30 : 0));
            m.dx = coordinate();
            m.dy = coordinate();
            AddStored(s, InstRec(2 + static_cast<int>(pick(3)), m), selected);
            // No parameter, one or two, stored directly behind the instance they belong to.
            for (unsigned i = pick(3); i > 0; --i)
                AddStored(s, symtest::Parameter(u"p", pick(9)), false, true);
            break;
        }
        default:
            AddStored(s, ArrayRec(2 + static_cast<int>(pick(3)), 1 + static_cast<int>(pick(3)),
                            1 + static_cast<int>(pick(2)), 500, 400, pick(3) == 0 ? -1.0 : 1.0, 90.0 * pick(2)),
                selected);
            break;
        }
    }
    s->EvaluateSelection();
}

} // namespace

// Each operation on a random layout and selection, then undone and redone:
// the objects list comes back word for word each time.
TEST(Compound, EveryOperationUndoesAndRedoesWordForWord)
{
    // Catches message boxes. The last check finds it empty, so no operation in the loop may ask or
    // refuse anything.
    RecordingSink sink;
    DialogAnswers answers([](const char*, void* settings) {
        auto* s = static_cast<NewSymbolSettings*>(settings);
        // Answers Combine and leaves the proposed name alone. An origin away from zero makes the
        // records inside the new symbol really shift.
        s->OriginX = 250;
        s->OriginY = -125;
        return true;
    });
    const char* const names[] = {"Group",         "Ungroup",         "ExplodeScript",  "ExplodeArray",
                                 "Uncombine",     "FlattenTopLevel", "UncombineAll",   "UncombineAll scripts",
                                 "Flatten",       "UncombineInstances", "Combine"};
    constexpr unsigned kOps = std::size(names);
    unsigned changed = 0;
    // The seed picks both the layout and the operation, 11 operations with 12 seeds each. A
    // failure names the seed, which is enough to repeat it.
    for (unsigned seed = 1; seed <= 12 * kOps; ++seed) {
        std::mt19937 rng(seed);
        TQ5Layout layout;
        RandomLayout(layout, rng);
        TQ5Symbol* s = layout.Symbols;
        s->GrowthReserve = 16;
        const unsigned op = seed % kOps;
        // The single-record operations act on the first selected record.
        if (op >= 1 && op <= 4) {
            const int kinds[] = {okGroup, okScript, okArray, okSymbol};
            // The first top-level record of the kind the operation needs; members do not qualify.
            // Where the layout has none, the seed is skipped and does not add to the number of
            // changes.
            TVorObject* target = nullptr;
            for (TVorObject* r = s->GetObjectList(); r && !target; r = r->NextObject())
                if (r->Kind() == kinds[op - 1] && !r->HasFlag(ofMember))
                    target = r;
            if (!target)
                continue;
            s->DeSelectAll();
            target->Select();
            s->EvaluateSelection();
        }
        // The records made above are no step to undo: an operation that
        // changes nothing leaves none either.
        s->UndoList->Clear();
        const Snapshot before = Unselected(s);
        s->UndoList->NewOperation();
        switch (op) {
        case 0: s->Group(); break;
        case 1: s->Ungroup(); break;
        case 2: s->ExplodeScript(); break;
        case 3: s->ExplodeArray(); break;
        case 4: s->Uncombine(); break;
        case 5: s->FlattenTopLevel(); break;
        case 6: s->UncombineAll(false); break;
        case 7: s->UncombineAll(true); break;
        case 8: s->Flatten(); break;
        // Symbols 2, 3 and 4 take turns: the two leaves and the one that places both.
        case 9: s->UncombineInstances(2 + static_cast<int>(seed % 3)); break;
        default: s->Combine(); break;
        }
        ASSERT_TRUE(s->CheckData()) << names[op] << ", seed " << seed;
        const Snapshot after = Unselected(s);
        changed += after != before;
        // As in the flatten test above, no working bits may stay behind, here for every operation.
        for (TVorObject* r = s->GetObjectList(); r; r = r->NextObject())
            ASSERT_EQ(r->Flags() & (ofMarked | 0x01), 0) << names[op] << ", seed " << seed;
        s->Undo();
        // Undo must restore the order and every word of the records, and Redo below must lead to
        // the very same result as the first run.
        ASSERT_EQ(Unselected(s), before) << names[op] << ", seed " << seed;
        s->Redo();
        ASSERT_EQ(Unselected(s), after) << names[op] << ", seed " << seed;
    }
    EXPECT_TRUE(sink.requests.empty());
    // Most cases changed something: the comparisons above are not empty.
    EXPECT_GT(changed, 8 * kOps);
}

// Every command that takes an instance apart removes an instance of an
// empty symbol, nothing in its place, in a step that undo takes back.
TEST(Compound, AnInstanceOfAnEmptySymbolGoesOnEveryRoadAndComesBackWithUndo)
{
    using TCommand = void (TQ5Layout::*)();
    // Pointers to the layout's own commands, called the way a menu would call them, so opening the
    // undo step is left to the command.
    const std::pair<const char*, TCommand> commands[] = {{"break apart", &TQ5Layout::BreakApart},
                                                         {"flatten top level", &TQ5Layout::FlattenTopLevel},
                                                         {"flatten selection", &TQ5Layout::FlattenSelection}};
    for (const auto& [name, command] : commands) {
        SCOPED_TRACE(name);
        TQ5Layout layout;
        layout.AddSymbol(3, "Empty");
        TQ5Symbol* s = layout.Symbols;
        AddStored(s, RectRec(0, 0, 10, 10));
        AddStored(s, InstRec(3, TVorMatrix(1, 0, 0, 1, 50, 50)), true);
        s->EvaluateSelection();
        // With the history empty, a step found afterwards can have come from the command alone.
        s->UndoList->Clear();
        const Snapshot before = Unselected(s);
        (layout.*command)();
        const auto records = Records(s);
        // The instance is gone with nothing in its place, and the rectangle that was not selected
        // is all that is left.
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0]->Kind(), okRect);
        EXPECT_EQ(s->NumSubsymbols, 0u);
        // Removing without replacing still counts as a change, so there must be a step; without
        // one the instance could not be brought back.
        ASSERT_TRUE(s->UndoList->GetCanUndo());
        layout.Undo();
        EXPECT_EQ(Unselected(s), before);
    }
}

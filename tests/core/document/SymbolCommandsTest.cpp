// The layout's commands on symbol definitions and on the hierarchy inside
// the active symbol: their guards, their dialogs and one undo step each.
#include "SymbolTestSupport.h"

#include "components/BoxTestSupport.h"
#include "components/DlgSymbolDefinition.h"
#include "components/KtDialogEntries.h"
#include "components/KtDialogs.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/document/Q5UndoList.h"
#include "core/objects/DpArray.h"
#include "core/objects/DpParameter.h"
#include "core/objects/DpRect.h"
#include "core/objects/DpSymbol.h"
#include "core/objects/VorMatrix.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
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

// The buffer holds one word more than the record's length and starts zeroed, so the word behind
// the record reads as zero.
Words ArrayRec(int index)
{
    Words w(TDpArray::kLength + 1, 0);
    // The record is written in place into the vector's words, so the vector owns the storage and a
    // caller gets plain words, like those the other record builders pass to AddStored.
    reinterpret_cast<TDpArray*>(w.data())->Assign(index, 2, 2, 0, 0, 2000, 0, 0, 2000, 1, 0);
    return w;
}

using symtest::AddStored;

// The text may stay empty where only the result counts, as in a cancelled question.
TKtBoxAnswer Answer(int result, const char16_t* text = u"")
{
    TKtBoxAnswer a;
    a.modalResult = result;
    a.text = text;
    return a;
}

// Puts a dialog hook in force for one scope. The destructor puts back the hook found at
// construction, so the object has to live as long as the commands that open dialogs, and nested
// objects unwind in reverse order.
class DialogAnswers {
public:
    // SetDialogHook hands back the hook it replaces; that one is kept for the destructor.
    explicit DialogAnswers(TKtDialogHook hook) { old_ = SetDialogHook(std::move(hook)); }
    ~DialogAnswers() { SetDialogHook(old_); }

private:
    TKtDialogHook old_;
};

// A main symbol with a rectangle, a group of two rectangles, an instance and
// an array of "Leaf" (two rectangles); nothing selected, no undo history.
struct HierarchyLayout {
    // Members are initialised in the order they are declared. The layout has to stand first,
    // because main and leaf are taken from it.
    TQ5Layout layout;
    TQ5Symbol* main = layout.Symbols;
    // Index 2 is what the instance and the array stored below refer to. Changing it here alone
    // would leave both pointing elsewhere.
    TQ5Symbol* leaf = layout.AddSymbol(2, "Leaf");
    HierarchyLayout()
    {
        AddStored(leaf, RectRec(0, 0, 100, 100));
        AddStored(leaf, RectRec(200, 0, 300, 100, 1));
        AddStored(main, RectRec(-500, -500, -100, -100));
        // The group record counts two members, and the next two records stored are those members.
        // Nothing may be stored between them.
        AddStored(main, symtest::Group(2));
        AddStored(main, RectRec(1000, 0, 1100, 100), false, true);
        AddStored(main, RectRec(1200, 0, 1300, 100), false, true);
        AddStored(main, InstRec(2, TVorMatrix(0, 1, -1, 0, 5000, 0)));
        AddStored(main, ArrayRec(2));
        // The records were stored directly, so the list of placed symbols is brought up to date by
        // hand. EXPECT is used since a fatal assertion cannot return from a constructor.
        EXPECT_TRUE(main->UpdateSubsymbolList().Stored());
        // An empty history at the start lets a test read GetCanUndo as the effect of its one
        // command.
        main->UndoList.Clear();
    }
    // The n-th record that is no member, from 0.
    TVorObject* Record(int n) const
    {
        // The walk ends at a null pointer or at a record of length zero. The count drops only for
        // records that are no members, thanks to the order of the conditions: the rectangle is 0,
        // the group 1, the instance 2 and the array 3, while the group's two rectangles have no
        // number. The tables below select by these numbers.
        for (TVorObject* r = main->GetObjectList(); r && r->Length(); r = r->NextObject())
            if (!r->HasFlag(ofMember) && n-- == 0)
                return r;
        return nullptr;
    }
    // Replaces the whole selection. Numbers must lie between 0 and 3, because Record returns null
    // beyond that and the result is used unchecked. The marks are set on the records themselves,
    // so EvaluateSelection comes last, when the set is complete.
    void Select(const std::vector<int>& records)
    {
        main->DeSelectAll();
        for (int n : records)
            Record(n)->Select();
        main->EvaluateSelection();
    }
};

} // namespace

// ---------------------------------------------------------------- new definitions

TEST(SymbolCommands, ANewDefinitionProposesTheNextIndexAndRefusesAParenthesisAfterAClash)
{
    {
        TQ5Layout layout;
        // No answer is queued, so the question is accepted with its proposal: "Symbol 1" is shown
        // and becomes the name of the new symbol.
        RecordingSink sink;
        TQ5Symbol* made = layout.EmptySymbolDefinition();
        ASSERT_NE(made, nullptr);
        ASSERT_EQ(sink.requests.size(), 1u);
        EXPECT_EQ(sink.requests[0].caption, u"New symbol definition...");
        EXPECT_EQ(sink.requests[0].text, u"Enter a symbol name:");
        EXPECT_EQ(sink.currents[0].text, u"Symbol 1");
        EXPECT_EQ(made->Name, "Symbol 1");
        EXPECT_EQ(made->Index, 1);
        EXPECT_TRUE(made->IsEmpty());
        EXPECT_TRUE(layout.Changed);
    }
    {
        TQ5Layout layout;
        // With only index 4 added, the proposal is "Symbol 5": numbering goes on above the used
        // index and does not fill the gap from 1 to 3.
        layout.AddSymbol(4, "A");
        RecordingSink sink;
        // "A" clashes and brings the second question. "B(1)" is free but has parentheses, which
        // brings the message as third request and ends the command without a symbol. Two answers
        // therefore meet three requests.
        sink.answers = {Answer(mrOk, u"A"), Answer(mrOk, u"B(1)")};
        EXPECT_EQ(layout.CreateEmptySymbol(), nullptr);
        ASSERT_EQ(sink.requests.size(), 3u);
        EXPECT_EQ(sink.currents[0].text, u"Symbol 5");
        EXPECT_EQ(sink.requests[1].caption, u"Symbol already exists!");
        EXPECT_EQ(sink.requests[1].text, u"Enter a new symbol name:");
        EXPECT_EQ(sink.requests[2].kind, TKtBoxRequest::Message);
        EXPECT_EQ(sink.requests[2].text, u"A symbol name cannot contain the '(' or ')' characters!");
        EXPECT_EQ(layout.FindSymbol(std::string("B(1)")), nullptr);
        // The next index is still 5, so a refused name uses up no index.
        EXPECT_EQ(layout.GetFreeSymbolIndex(), 5);
    }
    {
        TQ5Layout layout;
        RecordingSink sink;
        sink.answers = {Answer(mrCancel)};
        EXPECT_EQ(layout.CreateEmptySymbol(), nullptr);
        // The main symbol is still the only one in the list.
        EXPECT_EQ(layout.Symbols->Next, nullptr);
    }
}

TEST(SymbolCommands, DeletingADefinitionMarksTheLayoutChanged)
{
    TQ5Layout layout;
    layout.AddSymbol(3, "Gone");
    ASSERT_TRUE(layout.DeleteSymbolDefinition(3));
    // AddSymbol alone does not set this flag, as the clashing prefix test shows with its unchanged
    // layout, so the mark comes from the deletion.
    EXPECT_TRUE(layout.Changed);
}

// ---------------------------------------------------------------- definition dialog

TEST(SymbolCommands, AParameterRowAddedInTheDialogInsertsOneBlankRecordAndEmptiesTheHistory)
{
    TQ5Layout layout;
    TQ5Symbol* s = layout.AddSymbol(2, "Param");
    AddStored(s, symtest::Parameter(u"a", 1));
    AddStored(s, symtest::Parameter(u"b", 2));
    // Recording is on and an operation is open before the rectangle is stored. This gives the
    // symbol a real undo step, without which the check for an emptied history would prove nothing.
    s->UndoList.SetRecording(true);
    s->UndoList->NewOperation();
    AddStored(s, RectRec(0, 0, 10, 10));
    ASSERT_TRUE(s->UndoList.GetCanUndo());
    RecordingSink sink;
    sink.answers = {Answer(mrOk, u"c")};
    // The handler has to be registered before the command, because the dialog opens and closes
    // inside that call.
    OnModal([](TDlgSymbolDefinition* d) {
        EXPECT_EQ(d->AdvGrid->rowCount(), 2);
        // With no row selected, the new parameter lands behind the existing ones, which gives the
        // order a, b, c.
        d->AdvGrid->clearSelection();
        // Adding a row asks for the name through the message box, where the sink answers "c".
        d->ButtonAddClick();
        d->OkButton->click();
    });
    layout.SymbolDefinitionProperties(s);

    std::vector<std::u16string> names;
    const TVorObject* r = s->GetObjectList();
    // The loop stops at the first record that is no parameter and keeps r there. The checks after
    // it thus show that the three parameters stand together at the front and that the rectangle
    // follows directly.
    for (; r && r->Kind() == okParameter; r = r->NextObject())
        names.push_back(static_cast<const TDpParameter*>(r)->Name());
    EXPECT_EQ(names, (std::vector<std::u16string>{u"a", u"b", u"c"}));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->Kind(), okRect);
    EXPECT_FALSE(s->UndoList.GetCanUndo());
    EXPECT_TRUE(layout.Changed);
}

TEST(SymbolCommands, TheDefinitionDialogRefusesAnotherSymbolsNameAndComesBackWithTheInput)
{
    TQ5Layout layout;
    TQ5Symbol* s = layout.AddSymbol(2, "Mine");
    layout.AddSymbol(3, "Taken");
    RecordingSink sink;
    int shown = 0;
    OnModal([&](TDlgSymbolDefinition* d) {
        ++shown;
        // The blanks are deliberate: the name still clashes with "Taken", so they do not count in
        // the comparison, yet the dialog comes back with the text exactly as typed.
        d->EditName->setText(QStringLiteral(" Taken "));
        // This inner handler serves the second showing. It is registered from within the first,
        // and before the click on OK that leads to the refusal.
        OnModal([&](TDlgSymbolDefinition* again) {
            ++shown;
            EXPECT_EQ(again->EditName->text(), QStringLiteral(" Taken "));
            // The symbol's own name is no clash. The dialog closes on it, and the message count
            // stays at one.
            again->EditName->setText(QStringLiteral("Mine"));
            again->OkButton->click();
        });
        vortest::AnswerAgain(d);
        d->OkButton->click();
    });
    layout.SymbolDefinitionProperties(s);
    EXPECT_EQ(shown, 2);
    ASSERT_EQ(sink.requests.size(), 1u);
    EXPECT_EQ(sink.requests[0].text, u"Symbol name already exists!");
    EXPECT_EQ(s->Name, "Mine");
}

// ---------------------------------------------------------------- hierarchy commands

TEST(SymbolCommands, HierarchyCommandsKeepToTheirSelectionAndSymbol)
{
    // The numbers in selected are those of HierarchyLayout::Record and apply to the main symbol.
    // With leafActive the command meets Leaf, and runs tells whether an undo step is expected.
    struct Case {
        const char* name;
        std::vector<int> selected;
        bool leafActive;
        void (TQ5Layout::*command)();
        bool runs;
    };
    // Group needs two objects while Combine is content with one. BreakApart takes a group alone
    // but refuses it together with a rectangle, so one unsuitable object stops the whole command.
    const Case cases[] = {
        {"Group with one", {0}, false, &TQ5Layout::Group, false},
        {"Group with two", {0, 1}, false, &TQ5Layout::Group, true},
        {"Combine with one", {0}, false, &TQ5Layout::Combine, true},
        {"BreakApart on a rectangle", {0}, false, &TQ5Layout::BreakApart, false},
        {"BreakApart on a group", {1}, false, &TQ5Layout::BreakApart, true},
        {"BreakApart on a group and a rectangle", {0, 1}, false, &TQ5Layout::BreakApart, false},
        {"FlattenSelection without selection", {}, false, &TQ5Layout::FlattenSelection, false},
        {"FlattenAll off the main symbol", {}, true, &TQ5Layout::FlattenAll, false},
        {"CenterAtOrigin off the main symbol", {}, true, &TQ5Layout::CenterAtOrigin, false},
        {"FlattenAll", {}, false, &TQ5Layout::FlattenAll, true},
        {"CenterAtOrigin", {}, false, &TQ5Layout::CenterAtOrigin, true},
    };
    // Each dialog is confirmed with the settings it came with, so a command that does nothing was
    // stopped by its own guard and not by a cancelled dialog.
    DialogAnswers answers([](const char*, void*) { return true; });
    RecordingSink sink;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new layout for each case keeps the history and the changes of one command out of the
        // next.
        HierarchyLayout h;
        h.Select(c.selected);
        TQ5Symbol* active = c.leafActive ? h.leaf : h.main;
        h.layout.SetActiveSymbol(active);
        // Taken after the selection and the change of active symbol, so that the comparison sees
        // the command alone.
        const Snapshot before = Take(active);
        (h.layout.*c.command)();
        // A refused command must not leave an empty undo step either.
        EXPECT_EQ(active->UndoList.GetCanUndo(), c.runs);
        if (!c.runs) {
            EXPECT_EQ(Take(active), before);
        }
    }
    // The guards refuse silently: no case, whether it runs or not, shows a message box.
    EXPECT_TRUE(sink.requests.empty());
}

// Each command on its selection, undone once through the layout: the
// objects list comes back word for word, selection marks included.
TEST(SymbolCommands, EachHierarchyCommandIsOneUndoStep)
{
    struct Case {
        const char* name;
        std::vector<int> selected;
        void (TQ5Layout::*command)();
    };
    const Case cases[] = {
        {"Combine", {0, 2}, &TQ5Layout::Combine},
        {"Group", {0, 3}, &TQ5Layout::Group},
        {"BreakApart group", {1}, &TQ5Layout::BreakApart},
        {"BreakApart instance", {2}, &TQ5Layout::BreakApart},
        {"BreakApart array", {3}, &TQ5Layout::BreakApart},
        {"FlattenSelection", {1, 2, 3}, &TQ5Layout::FlattenSelection},
        {"FlattenTopLevel", {1, 2}, &TQ5Layout::FlattenTopLevel},
        {"FlattenAll", {}, &TQ5Layout::FlattenAll},
        {"FlattenAll with a rectangle and a group selected", {0, 1}, &TQ5Layout::FlattenAll},
        {"CenterAtOrigin", {}, &TQ5Layout::CenterAtOrigin},
    };
    // The cast holds only while the dialogs opened by the commands in this table pass
    // NewSymbolSettings. The hook ignores the dialog's name, so a case with another kind of
    // settings would need a test of that name first.
    DialogAnswers answers([](const char*, void* settings) {
        static_cast<NewSymbolSettings*>(settings)->OriginX = 250;
        return true;
    });
    RecordingSink sink;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HierarchyLayout h;
        h.Select(c.selected);
        // No active symbol is set here, so the commands and Undo work on the main symbol.
        const Snapshot before = Take(h.main);
        (h.layout.*c.command)();
        // Without this check a command that did nothing would pass the comparison after Undo.
        EXPECT_NE(Take(h.main), before);
        h.layout.Undo();
        EXPECT_EQ(Take(h.main), before);
        // The history was empty before the command, so nothing left after one Undo means that the
        // command recorded exactly one step.
        EXPECT_FALSE(h.main->UndoList.GetCanUndo());
    }
    EXPECT_TRUE(sink.requests.empty());
}

// ---------------------------------------------------------------- every use of a definition

TEST(SymbolCommands, FlattenInstancesDissolvesEveryUseAndSelectInstancesFindsThem)
{
    HierarchyLayout h;
    TQ5Symbol* other = h.layout.AddSymbol(5, "Other");
    // Storing a rectangle and undoing it leaves a redo step in a symbol that does not place symbol
    // 2. FlattenInstances visits the layout's symbols and has to leave this step alone.
    other->UndoList.SetRecording(true);
    other->UndoList->NewOperation();
    AddStored(other, RectRec(0, 0, 1, 1));
    other->Undo();
    ASSERT_TRUE(other->RedoList().GetCanUndo());

    // The rectangle is selected first to show that SelectInstances replaces the selection: the
    // count afterwards is 2, the instance and the array, and not 3.
    h.Select({0});
    h.layout.SelectInstances(2);
    EXPECT_EQ(h.main->NumSelected, 2u);
    EXPECT_TRUE(h.Record(2)->IsSelected());
    EXPECT_TRUE(h.Record(3)->IsSelected());

    h.layout.FlattenInstances(2);
    // The array counts as a use as well, so this holds only when both it and the instance are
    // dissolved.
    EXPECT_FALSE(h.main->ContainsSubsymbol(2));
    EXPECT_TRUE(h.main->UndoList.GetCanUndo());
    // A symbol without uses keeps its history.
    EXPECT_TRUE(other->RedoList().GetCanUndo());
}

namespace {

// Leaf is placed by Mid, Mid by the main symbol, and the layout's symbol
// tree is bound.
struct Chain {
    TQ5Layout layout;
    TQ5Symbol* main = layout.Symbols;
    TQ5Symbol* mid = layout.AddSymbol(3, "Mid");
    TQ5Symbol* leaf = layout.AddSymbol(2, "Leaf");
    QTreeWidget tree;
    Chain()
    {
        AddStored(leaf, RectRec(0, 0, 100, 100));
        AddStored(mid, InstRec(2));
        AddStored(main, InstRec(3));
        // The history is cleared after the records are in place and recording is switched on last,
        // so building the chain leaves no undo step.
        for (TQ5Symbol* s : {main, mid, leaf}) {
            EXPECT_TRUE(s->UpdateSubsymbolList().Stored());
            s->UndoList.Clear();
            s->UndoList.SetRecording(true);
        }
        // This only binds the widget. Each test chooses tree or flat list later through
        // FillTreeView.
        layout.SetSymbolTreeView(&tree);
    }
    std::vector<QString> TopLevel() const
    {
        std::vector<QString> names;
        for (int i = 0; i < tree.topLevelItemCount(); ++i)
            names.push_back(tree.topLevelItem(i)->text(0));
        return names;
    }
};

} // namespace

TEST(SymbolCommands, FlattenInstancesMakesTheTreesParentActiveWhenTheActiveSymbolGoes)
{
    // A null activeAfter stands for the main symbol, whose name is read from the layout when the
    // case runs.
    struct Case {
        const char* name;
        bool asTree;
        bool leafActive;
        bool topItemCurrent;
        const char* activeAfter;
    };
    // In the tree the path is main, Mid, Leaf. With Leaf active its item is selected, and the
    // parent of that item is Mid. A top-level item has no parent, which leads to the main symbol.
    // A flat list has no parents at all, so Leaf stays active although nothing places it any more.
    const Case cases[] = {
        {"the parent of the selected item", true, true, false, "Mid"},
        {"a top-level item selected: the main symbol", true, true, true, nullptr},
        {"a flat list keeps the active symbol", false, true, false, "Leaf"},
        {"another active symbol stays", true, false, false, "Mid"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Chain h;
        h.layout.SetActiveSymbol(c.leafActive ? h.leaf : h.mid);
        h.layout.FillTreeView(c.asTree, 0);
        // This has to follow FillTreeView, which creates the items.
        if (c.topItemCurrent)
            h.tree.setCurrentItem(h.tree.topLevelItem(0));
        h.layout.FlattenInstances(2);
        EXPECT_FALSE(h.mid->ContainsSubsymbol(2));
        EXPECT_TRUE(h.mid->UndoList.GetCanUndo());
        // The main symbol places no Leaf of its own: no step there.
        EXPECT_FALSE(h.main->UndoList.GetCanUndo());
        EXPECT_EQ(h.layout.GetActiveSymbol()->Name, c.activeAfter ? c.activeAfter : h.main->Name);
        if (c.asTree) {
            // Refilled: Leaf is placed nowhere now and stands at the top.
            EXPECT_EQ(h.TopLevel(), (std::vector<QString>{QString::fromStdString(h.main->Name), QStringLiteral("Leaf")}));
            // The refill replaces the items, so the current item is checked again: it has to match
            // the active symbol, Mid in the first case and the main symbol in the second.
            ASSERT_NE(h.tree.currentItem(), nullptr);
            EXPECT_EQ(h.tree.currentItem()->text(0).toStdString(), h.layout.GetActiveSymbol()->Name);
        }
    }
}

// ---------------------------------------------------------------- prefixes and suffixes

TEST(SymbolCommands, APrefixOrSuffixRenamesTheSubtreeUnlessANameWouldBeTakenTwice)
{
    struct Case {
        const char* name;
        bool suffix;
        TKtBoxAnswer answer;
        const char* otherName;   // the symbol outside the subtree
        std::vector<std::string> after;   // A, B, other
        std::u16string error;   // empty: none
    };
    // B starts as "B_s" in the suffix case and keeps that name instead of becoming "B_s_s". The
    // cancelled case carries a text to show that it is ignored.
    const Case cases[] = {
        {"prefix", false, Answer(mrOk, u"x"), "Other", {"xA", "xB", "Other"}, u""},
        {"suffix already carried by B", true, Answer(mrOk, u"_s"), "Other", {"A_s", "B_s", "Other"}, u""},
        {"a bracket", false, Answer(mrOk, u"x("), "Other", {"A", "B", "Other"},
         u"A symbol name cannot contain the '(' or ')' characters!"},
        {"cancelled", false, Answer(mrCancel, u"x"), "Other", {"A", "B", "Other"}, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TQ5Layout layout;
        TQ5Symbol* a = layout.AddSymbol(2, "A");
        TQ5Symbol* b = layout.AddSymbol(3, c.suffix ? "B_s" : "B");
        TQ5Symbol* other = layout.AddSymbol(4, c.otherName);
        // The main symbol places A and A places B. The renaming starts at A, so it covers A and B
        // but neither the main symbol above nor the other symbol beside them.
        AddStored(layout.Symbols, InstRec(2));
        AddStored(a, InstRec(3));
        for (TQ5Symbol* s = layout.Symbols; s; s = s->Next) {
            EXPECT_TRUE(s->UpdateSubsymbolList().Stored());
            s->UndoList.Clear();
        }
        const std::string mainName = layout.Symbols->Name;
        QTreeWidget tree;
        layout.SetSymbolTreeView(&tree);
        // The list is filled with the old names before the command, so a new name found in it
        // later proves a refresh.
        layout.FillTreeView(false, 0);
        RecordingSink sink;
        sink.answers = {c.answer};
        if (c.suffix)
            layout.AddSuffix(a);
        else
            layout.AddPrefix(a);
        // At least one request is needed before the first is read. The exact number, two when a
        // message follows, is checked further down.
        ASSERT_GE(sink.requests.size(), 1u);
        EXPECT_EQ(sink.requests[0].caption, c.suffix ? u"Add suffix" : u"Add prefix");
        EXPECT_EQ(sink.requests[0].text, c.suffix ? u"Enter suffix:" : u"Enter prefix:");
        EXPECT_EQ(sink.requests[0].helpContext, 0);
        ASSERT_EQ(sink.requests.size(), c.error.empty() ? 1u : 2u);
        if (!c.error.empty()) {
            EXPECT_EQ(sink.requests[1].text, c.error);
        }
        EXPECT_EQ((std::vector<std::string>{a->Name, b->Name, other->Name}), c.after);
        EXPECT_EQ(layout.Symbols->Name, mainName);
        // Looking up by name has to find the same symbol objects: a rename changes them in place.
        EXPECT_EQ(layout.FindSymbol(c.after[0]), a);
        EXPECT_EQ(layout.FindSymbol(c.after[1]), b);
        // Renames have no undo record: the layout is marked changed instead.
        const bool renamed = a->Name != "A";
        EXPECT_EQ(layout.Changed, renamed);
        for (TQ5Symbol* s = layout.Symbols; s; s = s->Next)
            EXPECT_FALSE(s->UndoList.GetCanUndo());
        if (renamed) {
            std::vector<std::string> listed;
            for (int i = 0; i < tree.topLevelItemCount(); ++i)
                listed.push_back(tree.topLevelItem(i)->text(0).toStdString());
            EXPECT_NE(std::find(listed.begin(), listed.end(), c.after[0]), listed.end());
        }
    }
}

TEST(SymbolCommands, AClashingPrefixIsRefusedWithTheNameAndRenamesNothing)
{
    // Both ways end in the same clash. Outside, A places only B, and "x" would turn it into "xB",
    // the name of symbol 4. Inside, A places symbol 4 too; that one already carries the prefix and
    // keeps its name, so B would become its double.
    for (const bool inside : {false, true}) {
        SCOPED_TRACE(inside ? "two names of the subtree" : "a name outside the subtree");
        TQ5Layout layout;
        TQ5Symbol* a = layout.AddSymbol(2, "A");
        layout.AddSymbol(3, "B");
        TQ5Symbol* taken = layout.AddSymbol(4, "xB");
        AddStored(a, InstRec(3));
        if (inside)
            AddStored(a, InstRec(4));
        EXPECT_TRUE(a->UpdateSubsymbolList().Stored());
        RecordingSink sink;
        sink.answers = {Answer(mrOk, u"x")};
        layout.AddPrefix(a);
        ASSERT_EQ(sink.requests.size(), 2u);
        EXPECT_EQ(sink.requests[1].kind, TKtBoxRequest::Message);
        EXPECT_EQ(sink.requests[1].text, u"The name 'xB' is taken by another symbol. No symbol was renamed.");
        // A itself could have become "xA" without a clash. Its old name shows that all names are
        // checked before the first one is changed.
        EXPECT_EQ(a->Name, "A");
        EXPECT_EQ(layout.FindSymbol(std::string("B"))->Index, 3);
        EXPECT_EQ(taken->Name, "xB");
        EXPECT_FALSE(layout.Changed);
    }
}

TEST(SymbolCommands, APrefixReachesEverySymbolOfADeepLatticeOnce)
{
    // Thirty levels of two symbols, each placing both of the next level:
    // 2^30 paths to the last level, each symbol renamed once.
    TQ5Layout layout;
    std::vector<TQ5Symbol*> all;
    // Symbol i gets index i + 1, which the instance records below rely on.
    for (int i = 0; i < 60; ++i)
        all.push_back(layout.AddSymbol(i + 1, "S" + std::to_string(i)));
    // Symbols i and i + 1 with an even i form one level. For i = 0 and i = 1 the indices placed
    // are 3 and 4, that is all[2] and all[3]; for i = 57 they are 59 and 60. The loop stops there
    // because the last level places nothing.
    for (int i = 0; i + 2 < 60; ++i) {
        AddStored(all[i], InstRec((i / 2) * 2 + 3));
        AddStored(all[i], InstRec((i / 2) * 2 + 4));
        EXPECT_TRUE(all[i]->UpdateSubsymbolList().Stored());
    }
    RecordingSink sink;
    sink.answers = {Answer(mrOk, u"p_")};
    layout.AddPrefix(all[0]);
    EXPECT_EQ(sink.requests.size(), 1u);
    // S1 shares the first level with S0 and is not placed below it, so it alone keeps its name. A
    // symbol renamed once per path would carry the prefix several times.
    for (int i = 0; i < 60; ++i)
        EXPECT_EQ(all[i]->Name, (i == 1 ? "S" : "p_S") + std::to_string(i));
}

// ---------------------------------------------------------------- cloning

TEST(SymbolCommands, CloneSymbolDefinitionPlacesACopyInOneUndoStep)
{
    {
        HierarchyLayout h;
        h.Select({2});
        const Snapshot before = Take(h.main);
        // The matrix is copied out, because the command may rebuild the object list and leave the
        // old record pointer stale. The instance is fetched again by number afterwards for the
        // same reason.
        const TVorMatrix placed = static_cast<const TDpSymbol*>(h.Record(2))->GetMatrix();
        RecordingSink sink;
        // The first answer is the name of the original and clashes, which brings the second
        // question.
        sink.answers = {Answer(mrOk, u"Leaf"), Answer(mrOk, u"Leaf copy")};
        h.layout.CloneSymbolDefinition();
        ASSERT_EQ(sink.requests.size(), 2u);
        EXPECT_EQ(sink.requests[0].caption, u"Clone symbol definition...");
        EXPECT_EQ(sink.requests[1].caption, u"Symbol already exists!");
        TQ5Symbol* clone = h.layout.FindSymbol(std::string("Leaf copy"));
        ASSERT_NE(clone, nullptr);
        EXPECT_NE(clone->Index, 2);
        // The copy holds the same records as Leaf. Only its name and index differ.
        EXPECT_EQ(Take(clone), Take(h.leaf));
        const auto* instance = static_cast<const TDpSymbol*>(h.Record(2));
        // The placed instance now refers to the copy, while the matrix compared below shows that
        // its position and rotation stay as they were.
        EXPECT_EQ(instance->GetIndex(), clone->Index);
        const TVorMatrix now = instance->GetMatrix();
        EXPECT_EQ(std::vector<double>({now.m11, now.m12, now.m21, now.m22, now.dx, now.dy}),
                  std::vector<double>({placed.m11, placed.m12, placed.m21, placed.m22, placed.dx, placed.dy}));
        EXPECT_TRUE(h.main->ContainsSubsymbol(clone->Index));
        // The array still places the original.
        EXPECT_TRUE(h.main->ContainsSubsymbol(2));
        h.layout.Undo();
        EXPECT_EQ(Take(h.main), before);
        EXPECT_FALSE(h.main->UndoList.GetCanUndo());
    }
    struct Case {
        const char* name;
        std::vector<int> selected;
        TKtBoxAnswer answer;
        size_t questions;
    };
    // Only a single selected instance can be cloned. The array and the mixed selection are turned
    // away before any name is asked for, hence 0 questions; the cancelled case gets as far as the
    // name, hence 1.
    const Case nothing[] = {
        {"an array", {3}, Answer(mrOk, u"Copy"), 0},
        {"an instance and a rectangle", {0, 2}, Answer(mrOk, u"Copy"), 0},
        {"a cancelled name", {2}, Answer(mrCancel), 1},
    };
    for (const Case& c : nothing) {
        SCOPED_TRACE(c.name);
        HierarchyLayout h;
        h.Select(c.selected);
        const Snapshot before = Take(h.main);
        RecordingSink sink;
        sink.answers = {c.answer};
        h.layout.CloneSymbolDefinition();
        EXPECT_EQ(sink.requests.size(), c.questions);
        EXPECT_EQ(Take(h.main), before);
        EXPECT_FALSE(h.main->UndoList.GetCanUndo());
        // Leaf is the last definition in the list, so a copy made in spite of the refusal would
        // appear behind it.
        EXPECT_EQ(h.leaf->Next, nullptr);
    }
}

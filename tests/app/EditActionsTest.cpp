// The Edit, Boolean, special-layout and Arrange commands: when they are
// offered, what their keys and menu items do, and that without a layout
// window neither they nor their automation forms touch anything.
#include "AppTestSupport.h"
#include "common/StorageAccess.h"

#include "app/UnitLayoutWindow.h"
#include "app/VorEditRules.h"
#include "components/KtDialogEntries.h"
#include "components/KtDockPanel.h"
#include "components/KtFileDialog.h"
#include "components/KtMenuPanel.h"
#include "components/KtToolBar.h"
#include "core/document/Q5Engine.h"
#include "core/document/Q5UndoList.h"
#include "core/document/StoredScripts.h"
#include "core/document/SymbolTestSupport.h"
#include "core/objects/DpArray.h"
#include "core/objects/DpMeasurement.h"
#include "core/objects/DpPoly.h"
#include "core/objects/DpRing.h"
#include "core/objects/DpScript.h"
#include "core/objects/DpSnapNode.h"
#include "core/objects/DpWire.h"
#include "core/view/Q6PaintBox.h"

#include <QGuiApplication>
#include <QMenu>
#include <QEnterEvent>
#include <QToolButton>

using namespace apptest;
using symtest::AddStored;

namespace {

using Words = std::vector<uint64_t>;

// A record built by `assign` on a large zeroed buffer, cut to its length
// plus the end word.
template <class T, class F>
Words Make(F assign)
{
    // 512 words are 4096 bytes. `assign` writes straight into them, so a record longer than that,
    // such as a polygon with many hundred points, would need a larger number here.
    Words w(512, 0);
    // The record lives in the vector's own storage: the uint64_t elements align it to eight bytes,
    // and the vector frees it, so nothing may delete `r`.
    auto* r = new (w.data()) T(1);
    assign(r);
    // Length() counts 64-bit words, not bytes. The one word kept beyond it is still zero from the
    // fill. Shrinking a vector does not move its storage, so `r` stays valid up to here.
    w.resize(r->Length() + 1);
    return w;
}

Words Rect(double x1, double y1, double x2, double y2)
{
    return Make<TDpRect>([&](TDpRect* r) { r->Assign(x1, y1, x2, y2, 1); });
}

// A right triangle with legs of 4000 and 3000. The 3 counts points, not numbers: `xy` holds six
// doubles, and the first point is not repeated to close the outline.
Words Poly()
{
    const double xy[] = {0, 0, 4000, 0, 4000, 3000};
    return Make<TDpPoly>([&](TDpPoly* r) { r->Assign(xy, 3, 1); });
}

// A straight wire of two points. The node table below selects 2 nodes on it, which are all it has.
Words Wire()
{
    const double xy[] = {0, 0, 4000, 0};
    return Make<TDpWire>([&](TDpWire* r) { r->Assign(xy, 2, 500, 0, 1); });
}

Words Ring()
{
    return Make<TDpRing>([](TDpRing* r) { r->Assign(0, 0, 3000, 0, 500, 64, 1); });
}

Words Measurement()
{
    return Make<TDpMeasurement>([](TDpMeasurement* r) { r->Assign(0, 0, 1000, 0); });
}

// The second and third points mark the far end of all columns and of all rows, not one step: 2
// columns over 1000 units lie 500 apart. `index` names the placed symbol, and 1 is the "Cell" that
// the tests add.
Words Array(int index)
{
    return Make<TDpArray>(
        [&](TDpArray* r) { r->Assign(index, 2, 2, 0, 0, 1000, 0, 0, 1000, 1, 0); });
}

Words Script()
{
    const char* source = "rect(0,0,1)";
    // A script record grows with its source text, so its length is worked out before anything is
    // written, where Make cuts the buffer afterwards. The added word stays zero and ends the
    // record.
    Words w(TDpScript::ScriptRecordLength(TDpScript::ScriptLengthWithoutCR(source)) + 1, 0);
    reinterpret_cast<TDpScript*>(w.data())->AssignScript(skLua, nullptr, nullptr, 1000, source, 0, 0, 0, 1);
    return w;
}

// Counts selected and unselected records alike. A negative `kind` counts all kinds. The walk ends
// at a null pointer or at a record of length 0, the end word, and NextObject() is not called on
// that one.
int CountObjects(const TQ5Symbol* s, int kind = -1)
{
    int n = 0;
    for (const TVorObject* r = s->GetObjectList(); r && r->Length(); r = r->NextObject())
        n += kind < 0 || r->Kind() == kind;
    return n;
}

// ---------------------------------------------------------------- rules

class EditRules : public testing::Test {
protected:
    // The records built above name layer 1, and Instance(1) and Array(1) name symbol 1, so both
    // are created before a test stores anything. "Cell" also serves as the symbol that is not the
    // main one.
    void SetUp() override
    {
        layout.AddLayer(1, 0, u"");
        s = layout.GetActiveSymbol();
        ASSERT_NE(layout.AddSymbol(1, "Cell"), nullptr);
    }
    // Stores the records, the first `selected` of them selected.
    void Fill(std::initializer_list<Words> records, int selected)
    {
        // Records from earlier calls are not removed, they only lose their selection. So a rule
        // under test must judge by the selection and not by what else the symbol holds.
        s->DeSelectAll();
        // The countdown marks the first records: with `selected` = 1 and two records the
        // comparisons are 1 > 0 and 0 > 0, so the first is selected and the second is not.
        for (const Words& w : records)
            AddStored(s, w, selected-- > 0);
        // Runs after the last mark is set, so that what the symbol knows about its selection fits
        // the records just stored.
        s->EvaluateSelection();
    }

    // Declared before `layout`, so it is constructed first and destroyed last, and stays alive as
    // long as the layout does.
    TQ5Engine engine;
    TQ5Layout layout;
    // Points into `layout` and is not owned here. It is the main symbol, the one active in a fresh
    // layout.
    TQ5Symbol* s = nullptr;
};

// The rules are plain functions of a symbol, so they are tested without a window. Null stands for
// "no layout open" and must give a refusal, not a crash.
TEST_F(EditRules, SelectionKindsDecideTheCommands)
{
    EXPECT_FALSE(SelectionRule(nullptr));
    EXPECT_FALSE(CrossSectionRule(nullptr));
    EXPECT_FALSE(NodeRule(nullptr, emNodes, false).visible);

    // Nothing is selected, so the selection rule refuses, while the main-symbol rule still agrees:
    // it depends on which symbol is asked, not on what is selected in it.
    Fill({Poly()}, 0);
    EXPECT_FALSE(SelectionRule(s));
    EXPECT_TRUE(MainSymbolRule(s));

    // One object is a selection but not yet several. The two fills hold the same records and
    // differ only in the count of marks, 1 and then 2.
    Fill({Poly(), Rect(0, 0, 10, 10)}, 1);
    EXPECT_TRUE(SelectionRule(s));
    EXPECT_FALSE(SeveralRule(s));
    Fill({Poly(), Rect(0, 0, 10, 10)}, 2);
    EXPECT_TRUE(SeveralRule(s));

    // Only the first selected object counts for Convert into wire.
    Fill({Ring(), Rect(0, 0, 10, 10)}, 2);
    EXPECT_TRUE(RingFirstRule(s));
    Fill({Rect(0, 0, 10, 10), Ring()}, 2);
    EXPECT_FALSE(RingFirstRule(s));

    Fill({symtest::Instance(1)}, 1);
    EXPECT_TRUE(OneInstanceRule(s));
    // The array places the same symbol 1 as the instance before it, so the refusal comes from the
    // record's kind and not from its target.
    Fill({Array(1)}, 1);
    EXPECT_FALSE(OneInstanceRule(s));

    // A selected measurement opens its cross section without a line shown.
    Fill({Measurement()}, 1);
    EXPECT_TRUE(CrossSectionRule(s));
    EXPECT_FALSE(MeasurementShownRule(s));
    Fill({Poly()}, 0);
    // The fill before this selects nothing, so the cross section can be offered here only because
    // of the shown line. The measurement selected earlier is still stored, but no longer marked.
    s->MeasurementShown = 1;
    EXPECT_TRUE(CrossSectionRule(s));
    EXPECT_TRUE(MeasurementShownRule(s));

    EXPECT_FALSE(MainSymbolRule(layout.FindSymbol(1)));
}

TEST_F(EditRules, NodeCommandsNeedOnePolygonOrWireInTheNodesMode)
{
    // `nodes` is how many nodes count as selected. `insert` and `remove` are the expected enabled
    // states, while one `visible` serves both commands, because they show and hide together.
    struct Case {
        Words record;
        int mode;
        uint32_t nodes;
        bool visible, insert, remove;
    };
    // Inserting works with 0 selected nodes, removing needs at least one. A ring in the nodes mode
    // shows both commands but enables neither. In the arrow and rectangle modes both are hidden,
    // even with a polygon and a selected node.
    const Case cases[] = {
        {Poly(), emNodes, 0, true, true, false},  {Poly(), emNodes, 1, true, true, true},
        {Wire(), emNodes, 2, true, true, true},   {Ring(), emNodes, 1, true, false, false},
        {Poly(), emArrow, 1, false, false, false}, {Poly(), emRect, 1, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << reinterpret_cast<const TVorObject*>(c.record.data())->Kind()
                                        << " mode " << c.mode << " nodes " << c.nodes);
        // Without this the record of the previous row would stay selected beside the new one, and
        // two selected objects disable the node commands.
        s->DeSelectAll();
        AddStored(s, c.record, true);
        s->EvaluateSelection();
        // Written by hand, since no mouse picks nodes here, and after EvaluateSelection, so that
        // the rule reads exactly the count of this row.
        s->Extra().NumSelectedNodes = c.nodes;
        const TNodeRuleState insert = NodeRule(s, c.mode, false);
        const TNodeRuleState remove = NodeRule(s, c.mode, true);
        EXPECT_EQ(insert.visible, c.visible);
        EXPECT_EQ(remove.visible, c.visible);
        EXPECT_EQ(insert.enabled, c.insert);
        EXPECT_EQ(remove.enabled, c.remove);
        // The count belongs to the symbol and not to the record, so it is put back before the next
        // row and before the check after the loop.
        s->Extra().NumSelectedNodes = 0;
    }
    // Two selected polygons have no nodes to edit.
    Fill({Poly(), Poly()}, 2);
    // The table's first row allows inserting with one polygon and no selected node, so the refusal
    // here comes from the second polygon.
    EXPECT_FALSE(NodeRule(s, emNodes, false).enabled);
}

TEST_F(EditRules, BooleansArmInTheDrawingModes)
{
    // Two polygons are stored but one is selected. That is enough for code 1 and too few for codes
    // 2 and 3, which is what the arrow-mode rows rely on.
    Fill({Poly(), Poly()}, 1);
    // `armed` is the code marked for the drawing modes, -1 for none. `enabled` and `checked` are
    // the expected answers for the command with `code`.
    struct Case {
        int code, mode;
        bool shift;
        int armed;
        bool enabled, checked;
    };
    // In emRect without Shift and with 3 armed, code 3 stays enabled and checked, so that it can
    // be disarmed, and code 1 is off. With Shift any other code may take over, as code 4 does in
    // emArcWire. emNodes and emText do not count as drawing modes: Shift arms nothing there.
    const Case cases[] = {
        // Outside the drawing modes: the operation on the selection.
        {1, emArrow, false, -1, true, false},
        {2, emArrow, false, -1, false, false},
        {3, emNodes, true, -1, false, false},
        // An armed value shows only in a drawing mode.
        {3, emArrow, false, 3, false, false},
        {3, emRect, false, 3, true, true},
        {1, emRect, false, 3, false, false},
        {4, emArcWire, true, 3, true, false},
        {2, emText, true, -1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << c.code << " mode " << c.mode << " shift " << c.shift);
        const TBooleanState state = BooleanRule(c.code, s, c.mode, c.shift, c.armed);
        EXPECT_EQ(state.enabled, c.enabled);
        EXPECT_EQ(state.checked, c.checked);
    }
    // Code 1 in the arrow mode is enabled in the first row of the table, so here the missing
    // symbol alone turns it off.
    EXPECT_FALSE(BooleanRule(1, nullptr, emArrow, false, -1).enabled);

    // Shift in a drawing mode flips the mark; without Shift a mark is
    // cleared; else the operation runs.
    EXPECT_TRUE(BooleanArming(emRect, true, false).armed);
    // `arming` tells the caller that the command only changes the mark, and `armed` is the mark
    // afterwards. When `arming` is false the operation itself has to run, and `armed` is of no
    // interest.
    EXPECT_TRUE(BooleanArming(emRect, true, false).arming);
    EXPECT_FALSE(BooleanArming(emRect, true, true).armed);
    EXPECT_TRUE(BooleanArming(emRect, false, true).arming);
    EXPECT_FALSE(BooleanArming(emRect, false, true).armed);
    EXPECT_FALSE(BooleanArming(emRect, false, false).arming);
    // Shift means nothing outside the drawing modes: the command goes to the selection as it does
    // without the key.
    EXPECT_FALSE(BooleanArming(emArrow, true, false).arming);
}

// ---------------------------------------------------------------- actions

const char* const kCommands[] = {
    "EditUndo", "EditRedo", "EditCut", "EditCopy", "EditPaste", "EditDelete", "EditDuplicate",
    "EditDeleteDuplicate", "EditTransform", "EditMove", "EditScale", "EditRotate", "EditMirror", "EditGrowShrink",
    "EditMirrorH", "EditMirrorV", "EditClipSlice", "EditProperties", "AlignTop", "AlignMiddle", "AlignBottom",
    "AlignLeft", "AlignCenter", "AlignRight", "AlignSpecial", "EditConvertIntoPolygons", "EditRoundCorners",
    "EditConnectWires", "EditConvertArcIntoWire", "EditRemoveNode", "EditRoundNodes", "EditInsertNode",
    "RerunScript", "EditEscape", "BooleanMerge", "BooleanIntersect", "BooleanXOR", "BooleanSubtract",
    "BooleanInvert", "LayoutCenter", "LayoutFlatten", "LayoutInsertText", "EditSplitLargePolygons",
    "LayoutRerunScripts", "RemoveAllMeasurements", "RemoveMeasurements", "HideMeasurement", "AddMeasurement",
    "LayoutCrossSection",
    "LayoutAreaCalculator", "ArrangeCombine", "ArrangeGroup", "ArrangeUncombine", "ArrangeFlatten",
    "ActionFlattenTopLevel", "ActionReplaceInstances", "ArrangeOpen", "ArrangeClose", "ArrangeClone", "ArrangeNew",
};

// Drives the real main window with one new layout. A test reaches a command in three ways: through
// its action, through a key sent to the view, or by calling OnExecute directly, which skips the
// enabled state.
class EditActions : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        Start();
        form->FileNewExecute();
        layout = form->ActiveLayout();
        ASSERT_NE(layout, nullptr);
        layout->AddLayer(1, 0, u"");
        s = layout->GetActiveSymbol();
    }
    void TearDown() override
    {
        // Qt keeps the state of the keyboard for the whole application, so a Shift left down by a
        // test that stopped early would reach the next one. The release goes through `form` and
        // therefore comes before the base class cleans up.
        Shift(false);
        // The hooks capture local variables of the test body by reference. They are gone by now,
        // so the hook must not stay installed.
        SetDialogHook({});
        MainWindowTest::TearDown();
    }
    TVorAction* Action(const char* name)
    {
        TVorAction* a = form->FindAction(name);
        EXPECT_NE(a, nullptr) << name;
        return a;
    }
    // An action keeps the state of the last update, so the question updates all actions first.
    // Tests that need an outdated state ask isEnabled() themselves.
    bool Enabled(const char* name)
    {
        form->UpdateActions();
        return Action(name)->isEnabled();
    }
    // A disabled action ignores trigger(), so a refused command passes here without a sound. The
    // callers therefore check what the command did to the layout.
    void Trigger(const char* name)
    {
        form->UpdateActions();
        Action(name)->trigger();
    }
    // Holds or lets go of Shift as the keyboard reports it to the program.
    void Shift(bool down)
    {
        // TearDown also runs when SetUp failed, and then there may be no window to send a key to.
        if (!form)
            return;
        // Each event carries the modifiers as they stand after it: Shift for the press, none for
        // the release. Code that asks Qt for the keyboard state between the two sees the key held.
        if (down)
            QTest::keyPress(form.get(), Qt::Key_Shift, Qt::ShiftModifier);
        else
            QTest::keyRelease(form.get(), Qt::Key_Shift, Qt::NoModifier);
    }
    // A key as the view of the active window receives it.
    void Key(Qt::Key key, Qt::KeyboardModifiers modifiers)
    {
        // Brings the enabled states up to date, so that the key meets the selection the test has
        // just made. The test about keys right after a selection change goes around this helper on
        // purpose.
        form->UpdateActions();
        QTest::keyClick(form->ActiveLayoutWindow()->View(), key, modifiers);
    }
    // Makes exactly these records the selection. The pointers must still be valid, so take them
    // after the last command that rewrote the symbol's records.
    void Select(std::initializer_list<TVorObject*> records)
    {
        s->DeSelectAll();
        for (TVorObject* r : records)
            r->Select();
        s->EvaluateSelection();
    }

    // Belongs to the layout window that SetUp opened and must not be used once that window is
    // closed.
    TQ5Layout* layout = nullptr;
    // The main symbol of the first layout. It does not follow when a test opens another symbol or
    // a second layout.
    TQ5Symbol* s = nullptr;
};

TEST_F(EditActions, WithoutAWindowNothingIsOfferedAndAutomationChangesNothing)
{
    // The clipboard layout belongs to the form and outlives the window. Its selected rectangle is
    // bait: a command that fell back to this layout for want of a window would change its count or
    // its selection.
    TQ5Symbol* clip = form->ClipboardLayout()->GetActiveSymbol();
    AddStored(clip, Rect(0, 0, 500, 500), true);
    form->ActiveLayoutWindow()->close();
    // The list of windows empties through the event loop and not within close(), so the test waits
    // before it asks for the active window.
    ASSERT_TRUE(WaitFor([this] { return form->LayoutWindows().empty(); }));
    ASSERT_EQ(form->ActiveLayoutWindow(), nullptr);

    form->UpdateActions();
    for (const char* name : kCommands)
        EXPECT_FALSE(Action(name)->isEnabled()) << name;
    // Any dialog that opens fails the test by name, and the false answers it with Cancel.
    SetDialogHook([](const char* entry, void*) {
        ADD_FAILURE() << entry;
        return false;
    });
    // A disabled action would swallow a trigger, so the handlers are called directly: they must
    // notice the missing window themselves. An action without a handler is passed over.
    for (const char* name : kCommands)
        if (Action(name)->OnExecute)
            Action(name)->OnExecute(nullptr);
    // These entry points have no action that could be greyed out, so each has to check for a
    // window itself. The values would visibly change the rectangle if one reached it.
    form->MoveSelectionBy(1000, 0);
    form->RotateSelectionAbout(0, 0, 90);
    form->ScaleSelectionAbout(0, 0, 2, 2);
    form->GrowShrinkSelection(100, false);
    form->RoundCornersWithRadius(100);
    // Doing nothing must also be silent: no message box came up. The last check covers the Boolean
    // handlers called above, none of which may have armed an operation, so the value is still -1.
    EXPECT_TRUE(sink.texts.empty());
    EXPECT_EQ(CountObjects(clip), 1);
    EXPECT_TRUE(clip->HasSelection());
    EXPECT_EQ(form->VorantEngine()->AutoBoolean, -1);
}

TEST_F(EditActions, MenusToolbarsAndContextMenusHoldTheCommands)
{
    // Separators become "-", so the lists check the grouping as well as the order. Labels are
    // compared with their ampersands, as in "Convert into &wire".
    const auto texts = [](QMenu* menu) {
        std::vector<std::string> list;
        for (QAction* a : menu->actions())
            list.push_back(a->isSeparator() ? "-" : a->text().toStdString());
        return list;
    };
    TKtMenuPanel* bar = form->MainMenuBar();
    ASSERT_EQ(bar->MenuName(1), "Edit");
    QMenu* edit = bar->PopupMenu(1);
    EXPECT_EQ(texts(edit), (std::vector<std::string>{"Undo", "Redo", "-", "Cut", "Copy", "Paste", "Delete",
                                                     "Duplicate...", "Delete duplicate objects", "-", "Transform...",
                                                     "Clip and slice...", "Shaping", "Align", "-",
                                                     "Properties..."}));
    // The index counts separators too: Undo is 0, the first separator 2, Transform 10, Clip and
    // slice 11, which makes Shaping 12 and Align 13. An entry added further up shifts both.
    EXPECT_EQ(texts(edit->actions()[12]->menu()),
              (std::vector<std::string>{"Merge", "Intersect", "XOR", "Subtract", "Invert...", "-",
                                        "Convert into polygons", "Round corners...", "Connect wires",
                                        "Convert into &wire"}));
    EXPECT_EQ(texts(edit->actions()[13]->menu()),
              (std::vector<std::string>{"Align top", "Align middle", "Align bottom", "Align left", "Align center",
                                        "Align right", "Align..."}));
    ASSERT_EQ(bar->MenuName(3), "Arrange");
    EXPECT_EQ(texts(bar->PopupMenu(3)),
              (std::vector<std::string>{"Combine...", "Group", "Break apart", "-", "Flatten selection",
                                        "Flatten top level", "Replace symbol instances...", "-", "Open symbol",
                                        "Close symbol", "Clone definition...", "Create empty symbol..."}));

    // The Layout menu ends with the area calculator and "Special", also
    // when items are added to it later.
    ASSERT_EQ(bar->MenuName(2), "Layout");
    QMenu* layoutMenu = bar->PopupMenu(2);
    // With nullptr as the place the new item goes to the very end, behind "Special". The menu is
    // read without being shown, so the fixed ending must already be restored by then.
    layoutMenu->insertAction(nullptr, new QAction(QStringLiteral("Later"), layoutMenu));
    const std::vector<std::string> layoutItems = texts(layoutMenu);
    // Fewer than three entries would put `end() - 3` before the start of the list, so the test
    // stops here instead.
    ASSERT_GE(layoutItems.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(layoutItems.end() - 3, layoutItems.end()),
              (std::vector<std::string>{"-", "Area calculator...", "Special"}));
    EXPECT_EQ(texts(layoutMenu->actions().back()->menu()),
              (std::vector<std::string>{"Center at (0,0)", "Flatten", "Insert text...", "Split large polygons",
                                        "Rerun all scripts", "Remove measurements from entire layout"}));

    // Inside the loop `bar` is the name of a toolbar and hides the menu bar pointer above. A
    // button added to one of these toolbars changes its count here.
    for (const auto& [bar, count] : {std::pair{"Edit", 20}, std::pair{"Arrange", 5}}) {
        TKtToolBarPanel* toolBar = form->DockPanelTop->GetToolBar(bar);
        ASSERT_NE(toolBar, nullptr);
        EXPECT_TRUE(toolBar->Visible()) << bar;
        EXPECT_EQ(static_cast<int>(toolBar->Panel()->Buttons().size()), count) << bar;
    }
    EXPECT_EQ(Action("BooleanXOR")->ImageIndex(), 20);
    EXPECT_EQ(Action("ArrangeClose")->ImageIndex(), 43);

    // The view's context menus link every command they name.
    TLayoutWindow* window = form->ActiveLayoutWindow();
    // findChild looks by object name and through all levels below the menu, so a command that sits
    // in a submenu is found too.
    for (const char* name : {"ArrangeOpen", "EditProperties", "ArrangeClone", "RerunScript", "LayoutCrossSection",
                             "EditConvertArcIntoWire", "EditMirrorV", "BooleanInvert", "AlignSpecial"})
        EXPECT_NE(window->PopupMenuFor(-1)->findChild<QAction*>(QString::fromLatin1(name)), nullptr) << name;
    for (const char* name : {"EditUndo", "EditPaste", "ArrangeClose"})
        EXPECT_NE(window->PopupMenuFor(-2)->findChild<QAction*>(QString::fromLatin1(name)), nullptr) << name;
    for (const char* name : {"EditRemoveNode", "EditRoundNodes", "EditTransform"})
        EXPECT_NE(window->PopupMenuFor(-3)->findChild<QAction*>(QString::fromLatin1(name)), nullptr) << name;
}

// The rule needs two objects, and the command must then bring both to the leftmost edge: lefts of
// 0 and 3000 both become 0.
TEST_F(EditActions, AlignNeedsTwoSelectedObjects)
{
    TVorObject* a = AddStored(s, Rect(0, 0, 1000, 1000));
    TVorObject* b = AddStored(s, Rect(3000, 500, 5000, 2000));
    Select({a});
    EXPECT_FALSE(Enabled("AlignLeft"));
    EXPECT_FALSE(Enabled("AlignSpecial"));
    Select({a, b});
    EXPECT_TRUE(Enabled("AlignLeft"));
    Trigger("AlignLeft");
    double lefts[2];
    int n = 0;
    // Reads the bounds from the symbol's list again and not through `a` and `b`, which may no
    // longer point to the records once the command has run. The limit on `n` protects the array of
    // two.
    for (const TVorObject* r = s->GetObjectList(); r && r->Length() && n < 2; r = r->NextObject()) {
        double xmin, ymin, xmax, ymax;
        r->GetObjectBounds(xmin, ymin, xmax, ymax);
        lefts[n++] = xmin;
    }
    // Without two records `lefts` would hold values that were never set.
    ASSERT_EQ(n, 2);
    EXPECT_DOUBLE_EQ(lefts[0], 0);
    EXPECT_DOUBLE_EQ(lefts[1], 0);
}

// A label, a snap node or a measurement alone has no dialog: Properties is
// not offered for it, and its key says why. With anything else beside it
// Properties asks for a layer, as for any several objects.
TEST_F(EditActions, PropertiesIsOfferedOnlyWhereADialogOpens)
{
    // Labels and plain snap nodes share one record type and differ only in how they are assigned,
    // so the messages below must tell them apart by content and not by type.
    const auto node = [](const char16_t* label) {
        return Make<TDpSnapNode>([&](TDpSnapNode* r) {
            if (label)
                r->AssignLabel(0, 0, 90, label, 1, 1);
            else
                r->Assign(0, 0, 0, 1);
        });
    };
    // Kept as an offset and turned into a pointer again in each round, because the loop stores
    // more records and the test should not depend on this one keeping its address.
    const uint64_t rect = s->Records().Offset(AddStored(s, Rect(0, 0, 1000, 1000)));
    struct Case {
        const char* name;
        Words record;
        const char* why;
    };
    // `why` is the expected status text, and null means that Properties is offered. The rectangle
    // is the counter-check that a single object with a dialog passes.
    const Case cases[] = {
        {"label", node(u"a label of fifty-nine characters, long enough for the test"),
         "A label has no properties dialog."},
        {"snap node", node(nullptr), "A snap node has no properties dialog."},
        {"measurement", Measurement(), "A measurement has no properties dialog."},
        {"rectangle", Rect(0, 0, 10, 10), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TVorObject* r = AddStored(s, c.record);
        Select({r});
        EXPECT_EQ(Enabled("EditProperties"), c.why == nullptr);
        // The layout must give the same answer as the action, so that the offer and the command
        // cannot disagree.
        EXPECT_EQ(layout->PropertiesAvailable(), c.why == nullptr);
        if (c.why) {
            // Emptied first, so that the text read afterwards can come only from this key press.
            form->DockPanelBottom->SetStatusMessage("");
            Key(Qt::Key_Return, Qt::AltModifier);
            EXPECT_EQ(form->DockPanelBottom->Message(), c.why);
            // Beside another object it takes a new layer like any selection.
            Select({vortest::TStorageAccess::At(s, rect), r});
            // Neither the new object's missing dialog nor the count stands in the way now: the
            // same object that was refused alone is accepted together with the rectangle.
            EXPECT_TRUE(Enabled("EditProperties"));
        }
        s->DeSelectAll();
        s->EvaluateSelection();
    }
}

// No node is selected throughout: in the nodes mode Insert is enabled, while Remove and Round
// nodes are visible but off.
TEST_F(EditActions, NodeCommandsShowOnlyInTheNodesMode)
{
    TVorObject* poly = AddStored(s, Poly(), true);
    ASSERT_NE(poly, nullptr);
    form->VorantEngine()->SetEditMode(emNodes);
    form->UpdateActions();
    EXPECT_TRUE(Action("EditInsertNode")->isVisible());
    EXPECT_TRUE(Action("EditInsertNode")->isEnabled());
    for (const char* name : {"EditRemoveNode", "EditRoundNodes"}) {
        EXPECT_TRUE(Action(name)->isVisible()) << name;
        EXPECT_FALSE(Action(name)->isEnabled()) << name;
    }
    // Round corners is off in this mode although a polygon is selected.
    EXPECT_FALSE(Action("EditRoundCorners")->isEnabled());

    form->VorantEngine()->SetEditMode(emArrow);
    // Selected again after the change of mode, so that the commands are hidden because of the mode
    // and not for want of a selection.
    Select({poly});
    form->UpdateActions();
    for (const char* name : {"EditInsertNode", "EditRemoveNode", "EditRoundNodes"})
        EXPECT_FALSE(Action(name)->isVisible()) << name;
}

TEST_F(EditActions, ScriptCommandsFollowTheSelectedScript)
{
    TextobjSettings* seen = nullptr;
    // Plays the user who types a text and presses OK. `seen` points to settings that belong to the
    // program, so after the dialog it is only compared with null and not read.
    SetDialogHook([&](const char* entry, void* settings) {
        EXPECT_STREQ(entry, "DoTextDlg");
        seen = static_cast<TextobjSettings*>(settings);
        seen->Text = "Ab";
        return true;
    });
    Trigger("LayoutInsertText");
    ASSERT_NE(seen, nullptr);
    // The symbol was empty, so the inserted text is the first record in its list.
    TVorObject* text = s->GetObjectList();
    ASSERT_TRUE(text && text->IsText());
    Select({text});
    EXPECT_TRUE(Enabled("EditProperties"));

    TVorObject* script = AddStored(s, Script());
    ASSERT_NE(script, nullptr);
    Select({script});
    EXPECT_TRUE(Enabled("EditProperties"));
    EXPECT_TRUE(Enabled("RerunScript"));
    EXPECT_TRUE(Enabled("LayoutRerunScripts"));
    // Without its interpreter the script is neither edited nor run.
    form->VorantEngine()->LuaAvailable = false;
    // The handlers are called directly, so their messages are checked whatever state the actions
    // have. The sink keeps the texts in the order of the two calls.
    Action("EditProperties")->OnExecute(nullptr);
    Action("RerunScript")->OnExecute(nullptr);
    EXPECT_EQ(sink.texts, (std::vector<std::string>{"Script cannot be edited: Lua script engine not available",
                                                    "Script cannot be executed: Lua script engine not available"}));
    Select({text});
    EXPECT_FALSE(Enabled("RerunScript"));
}

TEST_F(EditActions, ShiftArmsTheBooleanOfTheDrawingModes)
{
    // The rectangles overlap and both are selected, so an operation could run on them at once.
    // That the count stays 2 proves that the keys only arm.
    TVorObject* a = AddStored(s, Rect(0, 0, 2000, 2000));
    TVorObject* b = AddStored(s, Rect(1000, 1000, 3000, 3000));
    Select({a, b});
    TQ5Engine* engine = form->VorantEngine();
    engine->SetEditMode(emRect);
    Shift(true);
    // The commands depend on the keyboard state Qt reports. If the simulated press did not arrive
    // there, the failures further down would point to the wrong place.
    ASSERT_TRUE(QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier);
    Key(Qt::Key_F9, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(engine->AutoBoolean, 3);
    EXPECT_TRUE(Action("BooleanXOR")->isChecked());
    EXPECT_EQ(CountObjects(s), 2);

    // One value holds the armed operation, so arming a second one replaces the first: 3 becomes 1,
    // and the mark moves from XOR to Merge.
    Key(Qt::Key_F7, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(engine->AutoBoolean, 1);
    form->UpdateActions();
    EXPECT_FALSE(Action("BooleanXOR")->isChecked());
    EXPECT_TRUE(Action("BooleanMerge")->isChecked());

    // Without Shift only the armed one is offered, and it disarms.
    Shift(false);
    form->UpdateActions();
    EXPECT_TRUE(Action("BooleanMerge")->isEnabled());
    EXPECT_FALSE(Action("BooleanXOR")->isEnabled());
    // The same key without Shift on the armed operation takes the mark away, and the value goes
    // back to -1.
    Key(Qt::Key_F7, Qt::ControlModifier);
    EXPECT_EQ(engine->AutoBoolean, -1);
    EXPECT_FALSE(Action("BooleanMerge")->isChecked());
    EXPECT_EQ(CountObjects(s), 2);

    // Leaving the drawing modes keeps the armed value but shows it off,
    // and the command runs on the selection.
    Shift(true);
    Key(Qt::Key_F9, Qt::ControlModifier | Qt::ShiftModifier);
    Shift(false);
    engine->SetEditMode(emArrow);
    Select({a, b});
    form->UpdateActions();
    EXPECT_FALSE(Action("BooleanXOR")->isChecked());
    EXPECT_EQ(engine->AutoBoolean, 3);
    // In the arrow mode the command works on the selection: the two overlapping rectangles become
    // one record. The armed 3 has no part in it and is left as it was.
    Trigger("BooleanMerge");
    EXPECT_EQ(engine->AutoBoolean, 3);
    EXPECT_EQ(CountObjects(s), 1);
    EXPECT_FALSE(Action("BooleanMerge")->isChecked());
}

// In the first selection the rectangle comes before the ring, so the command is refused although a
// ring is selected. With the ring alone it is offered.
TEST_F(EditActions, ConvertIntoWireTakesARingFirst)
{
    TVorObject* rect = AddStored(s, Rect(0, 0, 1000, 1000));
    TVorObject* ring = AddStored(s, Ring());
    Select({rect, ring});
    EXPECT_FALSE(Enabled("EditConvertArcIntoWire"));
    Select({ring});
    EXPECT_TRUE(Enabled("EditConvertArcIntoWire"));
    Trigger("EditConvertArcIntoWire");
    EXPECT_EQ(CountObjects(s, okRing), 0);
    EXPECT_EQ(CountObjects(s, okWire), 1);

    // Ctrl+Q turns the rectangle into a polygon.
    Select({s->GetObjectList()});
    // The conversion above replaced the ring and must have left the rectangle at the head of the
    // list. Otherwise Ctrl+Q would be tried on the wrong object.
    ASSERT_EQ(s->GetFirstSelectedObject()->Kind(), okRect);
    Key(Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(CountObjects(s, okRect), 0);
    EXPECT_EQ(CountObjects(s, okPoly), 1);
}

TEST_F(EditActions, BooleansOnTheSelectionOutsideTheDrawingModes)
{
    TVorObject* poly = AddStored(s, Poly(), true);
    ASSERT_NE(poly, nullptr);
    // One selected object is enough for Merge and Invert. The three operations in the loop combine
    // objects and need a second one.
    EXPECT_TRUE(Enabled("BooleanMerge"));
    EXPECT_TRUE(Enabled("BooleanInvert"));
    for (const char* name : {"BooleanIntersect", "BooleanXOR", "BooleanSubtract"})
        EXPECT_FALSE(Enabled(name)) << name;
    // The selection is the same, but in a drawing mode without Shift and with nothing armed Merge
    // is no longer offered.
    form->VorantEngine()->SetEditMode(emRect);
    EXPECT_FALSE(Enabled("BooleanMerge"));
}

TEST_F(EditActions, InstancesOpenAndTheMainSymbolAloneIsCentredOrFlattened)
{
    TQ5Symbol* cell = layout->AddSymbol(1, "Cell");
    ASSERT_NE(cell, nullptr);
    AddStored(cell, Rect(0, 0, 1000, 1000));
    // The array is the only selected object: it can be broken apart, but there is no single
    // instance to open or clone.
    TVorObject* array = AddStored(s, Array(1), true);
    ASSERT_NE(array, nullptr);
    EXPECT_FALSE(Enabled("ArrangeOpen"));
    EXPECT_FALSE(Enabled("ArrangeClone"));
    EXPECT_TRUE(Enabled("ArrangeUncombine"));
    // An array cannot be opened: the key says so instead of doing nothing.
    Key(Qt::Key_PageDown, Qt::NoModifier);
    EXPECT_EQ(layout->GetActiveSymbol(), s);
    EXPECT_EQ(form->DockPanelBottom->Message(), "The selected object is an array, not a single symbol instance.");
    s->DeSelectAll();
    s->EvaluateSelection();
    Key(Qt::Key_PageDown, Qt::NoModifier);
    EXPECT_EQ(form->DockPanelBottom->Message(), "Nothing is selected.");

    TVorObject* instance = AddStored(s, symtest::Instance(1));
    Select({instance});
    EXPECT_TRUE(Enabled("ArrangeOpen"));
    EXPECT_TRUE(Enabled("ArrangeClone"));
    EXPECT_TRUE(Enabled("LayoutCenter"));
    Key(Qt::Key_PageDown, Qt::NoModifier);
    // Everything up to the return to the main symbol depends on the cell being open, so the test
    // ends here if it is not.
    ASSERT_EQ(layout->GetActiveSymbol(), cell);
    // Both commands were meant for the main symbol, and the cell is active now. `s` still points
    // to the main symbol.
    EXPECT_FALSE(Enabled("LayoutCenter"));
    EXPECT_FALSE(Enabled("LayoutFlatten"));
    EXPECT_TRUE(Enabled("ArrangeClose"));
    // In the list there is no parent to go back to, so Close is off although the cell was opened
    // from the main symbol a moment ago.
    layout->TreeMode = false;
    EXPECT_FALSE(Enabled("ArrangeClose"));
    // PgUp says why it does nothing: in the symbols list, and at the top.
    Key(Qt::Key_PageUp, Qt::NoModifier);
    EXPECT_EQ(layout->GetActiveSymbol(), cell);
    EXPECT_EQ(form->DockPanelBottom->Message(),
              "Close symbol works in the hierarchy of the symbols panel, not in its list.");
    layout->TreeMode = true;
    Trigger("ArrangeClose");
    EXPECT_EQ(layout->GetActiveSymbol(), s);
    Key(Qt::Key_PageUp, Qt::NoModifier);
    EXPECT_EQ(layout->GetActiveSymbol(), s);
    EXPECT_EQ(form->DockPanelBottom->Message(), "The main symbol is open: there is no parent symbol to return to.");
}

// After a No to the scripts that came with the file, Rerun all scripts asks
// again; another No says that they stayed unrun, in the number they have.
TEST_F(EditActions, RerunAllScriptsAsksAgainAboutTheScriptsOfTheFile)
{
    // One and two scripts, because the question and the status line change their wording between
    // singular and plural.
    const struct {
        int scripts;
        const char* question;
        const char* status;
    } cases[] = {
        {1, "This layout contains 1 script. Run it?", "The 1 script from the file was not run."},
        {2, "This layout contains 2 scripts. Run them?", "The 2 scripts from the file were not run."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scripts);
        const auto file = dir / ("scripted" + std::to_string(c.scripts) + ".cif");
        {
            // The block ends the life of the source layout and its dialog before the file is
            // opened, so the form can get the scripts from the file alone.
            TQ5Layout source;
            source.AddFirstLayer();
            const char* script = "os.exit(0)";
            for (int i = 0; i < c.scripts; ++i) {
                // This buffer dies at the end of each round, while the file is written after the
                // loop, so the layout must have its own copy of the record by then.
                std::vector<uint64_t> words(TDpScript::ScriptRecordLength(TDpScript::ScriptLengthWithoutCR(script)) + 1,
                                            0);
                auto* r = new (words.data()) TDpScript();
                r->AssignScript(skLua, nullptr, nullptr, 1000, script, 0, 0, 0, 0);
                ASSERT_NE(source.Symbols->AddObject(vorrec::Build([r = r] { return r; })).Record(), nullptr);
            }
            // The dialog is not shown. It only carries the file name and the options to SaveFile,
            // as if the user had chosen them.
            TKtFileDialog dialog(nullptr);
            dialog.FileName = file.string();
            dialog.FilterIndex = 1;
            dialog.CreateLayermap = false;
            ASSERT_TRUE(source.SaveFile(&dialog));
        }
        form->OpenFile(file.string(), 0);
        TQ5Layout* scripted = form->ActiveLayout();
        ASSERT_NE(scripted, nullptr);
        // The file opens as a layout of its own and does not replace the empty one, so the command
        // below acts on `scripted`.
        ASSERT_NE(scripted, layout);
        ASSERT_EQ(StoredScriptCount(scripted), c.scripts);
        // The second round shows that a No settles nothing: the same question has to come again,
        // and the scripts are still stored after it.
        for (int time = 1; time <= 2; ++time) {
            SCOPED_TRACE(time);
            // Also drops whatever was asked while the file opened, so that the list then holds
            // this round's question alone. The answer and the empty status line are set afresh for
            // the same reason.
            sink.texts.clear();
            sink.answers = {mrNo};
            form->SetStatusText({});
            Trigger("LayoutRerunScripts");
            EXPECT_EQ(sink.texts, std::vector<std::string>{c.question});
            EXPECT_EQ(StoredScriptCount(scripted), c.scripts);
            EXPECT_EQ(form->DockPanelBottom->Message(), c.status);
        }
    }
}

TEST_F(EditActions, CopyAndPasteGoThroughTheClipboardLayout)
{
    AddStored(s, Rect(0, 0, 1000, 1000), true);
    EXPECT_TRUE(Enabled("EditCopy"));
    Key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(CountObjects(form->ClipboardLayout()->GetActiveSymbol()), 1);

    // Pasting into a second layout shows that the copy travels through the form's clipboard layout
    // and does not need the layout it came from to be active.
    form->FileNewExecute();
    TQ5Layout* second = form->ActiveLayout();
    ASSERT_NE(second, layout);
    EXPECT_TRUE(Enabled("EditPaste"));
    Key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(CountObjects(second->GetActiveSymbol()), 1);
    // The paste is one undo step: a single Undo empties the layout again and leaves something to
    // redo.
    Trigger("EditUndo");
    EXPECT_EQ(CountObjects(second->GetActiveSymbol()), 0);
    EXPECT_TRUE(Enabled("EditRedo"));
}

TEST_F(EditActions, TransformOpensOnThePageUsedLastAndAutomationMoves)
{
    TVorObject* rect = AddStored(s, Rect(0, 0, 1000, 1000), true);
    ASSERT_NE(rect, nullptr);
    std::vector<int> pages;
    // Notes the page each command opens, then cancels, so the rectangle stays at its place for the
    // move below.
    SetDialogHook([&](const char* entry, void* settings) {
        EXPECT_STREQ(entry, "DoTransformDlg");
        pages.push_back(static_cast<TransformSettings*>(settings)->Page);
        return false;
    });
    Key(Qt::Key_F8, Qt::AltModifier);
    Trigger("EditTransform");
    Trigger("EditMirror");
    // Alt+F8 opens page 2. The general Transform command has no page of its own and comes up on 2
    // again, even though that dialog was cancelled. Mirror asks for page 3.
    EXPECT_EQ(pages, (std::vector<int>{2, 2, 3}));

    // The automation form moves without a dialog: the lower left corner goes from (0, 0) to (500,
    // -250).
    form->MoveSelectionBy(500, -250);
    double xmin, ymin, xmax, ymax;
    s->GetObjectList()->GetObjectBounds(xmin, ymin, xmax, ymax);
    EXPECT_DOUBLE_EQ(xmin, 500);
    EXPECT_DOUBLE_EQ(ymin, -250);
}

// The program's Scale beyond the records' coordinate range: two boxes
// would become one; it is refused with a word and nothing to undo.
TEST_F(EditActions, AutomationScaleBeyondTheCoordinateRangeChangesNothing)
{
    AddStored(s, Rect(10000, 10000, 20000, 20000), true);
    AddStored(s, Rect(30000, 10000, 40000, 20000), true);
    s->EvaluateSelection();
    // Storing the boxes must not count as something to undo, since the last check reads the Undo
    // command.
    s->UndoList->Clear();
    // A copy of the raw words and not of the bounds, so that a change in any field, the selection
    // marks included, would show.
    const std::vector<uint64_t> before(s->Records().Data(), s->Records().Data() + s->Records().Used());
    // The corner at 10000 would go to 1e16.
    form->ScaleSelectionAbout(0, 0, 1e12, 1e12);
    EXPECT_EQ(sink.texts, std::vector<std::string>{"The transformed selection would lie beyond the coordinate range "
                                                   "of a layout! Nothing was changed."});
    EXPECT_EQ(std::vector<uint64_t>(s->Records().Data(), s->Records().Data() + s->Records().Used()), before);
    EXPECT_FALSE(Enabled("EditUndo"));
}

TEST_F(EditActions, KeysAndButtonsRightAfterASelectionChangeFindTheirCommands)
{
    TVorObject* rect = AddStored(s, Rect(0, 0, 1000, 1000));
    ASSERT_NE(rect, nullptr);
    // The last update saw no selection; the key comes before the next one.
    form->UpdateActions();
    ASSERT_FALSE(Action("EditConvertIntoPolygons")->isEnabled());
    Select({rect});
    // Sent straight to the view and not through Key(), which updates the actions first and would
    // hide the very case under test. The key has to find the command although its action is still
    // marked as disabled.
    QTest::keyClick(form->ActiveLayoutWindow()->View(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(CountObjects(s, okRect), 0);
    EXPECT_EQ(CountObjects(s, okPoly), 1);

    // Select all and Ctrl+H at once: the selection is mirrored.
    AddStored(s, Rect(5000, 0, 6000, 1000));
    form->UpdateActions();
    form->SelectAllObjects(true);
    ASSERT_EQ(s->NumSelected, 2u);
    QTest::keyClick(form->ActiveLayoutWindow()->View(), Qt::Key_H, Qt::ControlModifier);
    double xmin, ymin, xmax, ymax;
    // The two shapes span 0 to 6000 and are mirrored about their common middle, 3000, so the first
    // one goes from 0..1000 to 5000..6000. Had it been mirrored alone, it would not have moved.
    s->GetObjectList()->GetObjectBounds(xmin, ymin, xmax, ymax);
    EXPECT_DOUBLE_EQ(xmin, 5000);
    EXPECT_DOUBLE_EQ(xmax, 6000);

    // A toolbar button clicked right after a change of the selection.
    s->DeSelectAll();
    s->EvaluateSelection();
    form->UpdateActions();
    QToolButton* button = nullptr;
    // Several buttons may carry the same action. A hidden one cannot take a click, so a visible
    // one is needed.
    for (QToolButton* b : form->findChildren<QToolButton*>())
        if (b->defaultAction() == Action("EditDelete") && b->isVisible())
            button = b;
    ASSERT_NE(button, nullptr);
    // The button must still be grey from the last update, or the click would prove nothing about
    // the time right after a change.
    ASSERT_FALSE(button->isEnabled());
    Select({s->GetObjectList()});
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(CountObjects(s), 1);
}

TEST_F(EditActions, DialogsOpenUndoStepsOnlyForWhatChanges)
{
    TVorObject* rect = AddStored(s, Rect(0, 0, 1000, 1000), true);
    ASSERT_NE(rect, nullptr);
    // Storing the rectangle may leave the layout changed. Both the flag and the undo list are
    // reset, so that whatever is offered later comes from the dialogs.
    layout->Changed = false;
    s->UndoList.Clear();
    ASSERT_FALSE(Enabled("EditUndo"));
    ASSERT_FALSE(Enabled("FileSave"));

    // Wire settings with a rectangle selected: nothing to change, no step.
    SetDialogHook([](const char* entry, void* settings) {
        EXPECT_STREQ(entry, "DoWireSettingsDlg");
        // The answer asks for a wire width on the selection, and a rectangle has none. The dialog
        // ends with OK and still must not leave a step.
        static_cast<WireAndRingSettings*>(settings)->SelectionOnly = true;
        static_cast<WireAndRingSettings*>(settings)->ApplyWireWidth = true;
        return true;
    });
    Trigger("LayoutWireThickness");
    EXPECT_FALSE(Enabled("EditUndo"));
    EXPECT_FALSE(Enabled("FileSave"));

    // Combine: while its name dialog is open and after Cancel, neither Undo
    // nor Save is offered; OK makes one step.
    bool undoWhileOpen = true, saveWhileOpen = true;
    bool answer = false;
    SetDialogHook([&](const char* entry, void*) {
        EXPECT_STREQ(entry, "DoNewSymbolDlg");
        undoWhileOpen = Enabled("EditUndo");
        saveWhileOpen = Enabled("FileSave");
        return answer;
    });
    Trigger("ArrangeCombine");
    EXPECT_FALSE(undoWhileOpen);
    EXPECT_FALSE(saveWhileOpen);
    EXPECT_FALSE(Enabled("EditUndo"));
    EXPECT_FALSE(Enabled("FileSave"));
    EXPECT_EQ(CountObjects(s, okRect), 1);
    answer = true;
    // Now the hook answers OK: the rectangle gives way to one instance of the new symbol. The
    // check after it shows that even then no step exists while the dialog is open.
    Trigger("ArrangeCombine");
    EXPECT_FALSE(undoWhileOpen);
    EXPECT_EQ(CountObjects(s, okSymbol), 1);
    EXPECT_TRUE(Enabled("EditUndo"));
    // One Undo takes back the whole combine, the new instance as well as the removed rectangle,
    // and leaves the step in the redo list that the rest of the test watches.
    Trigger("EditUndo");
    EXPECT_EQ(CountObjects(s, okRect), 1);
    EXPECT_EQ(CountObjects(s, okSymbol), 0);
    ASSERT_TRUE(Enabled("EditRedo"));

    // A dialog cancelled after an undo keeps what can be redone.
    SetDialogHook([](const char*, void*) { return false; });
    Select({s->GetObjectList()});
    Trigger("ArrangeCombine");
    EXPECT_TRUE(Enabled("EditRedo"));

    // After Save as nothing can be undone, but the combine can be redone.
    ASSERT_TRUE(form->SaveLayoutAs((dir / "combined.cif").string(), 0));
    EXPECT_FALSE(Enabled("EditUndo"));
    EXPECT_TRUE(Enabled("EditRedo"));
    EXPECT_FALSE(Enabled("FileSave"));
}

// Move, Undo, a save, Redo: by each road to a save the move comes back,
// and the file keeps the rectangle where it was when it was saved.
TEST_F(EditActions, RedoBringsBackAStepUndoneBeforeASave)
{
    const std::string file = (dir / "moved.cif").string();
    // The order matters: the first road gives the layout its file, and the second is a plain Save
    // without a path, after which the same `file` is read again.
    const std::function<bool()> roads[] = {
        [&] { return form->SaveLayoutAs(file, 0); },
        [&] {
            // The action returns nothing, so success is read from the layout, which no longer
            // counts as changed after a save.
            Trigger("FileSave");
            return !layout->GetHasChanged();
        },
    };
    for (const auto& save : roads) {
        // The previous road left a redone move behind. Both lists are emptied, so that the step
        // seen below belongs to this round.
        s->UndoList.Clear();
        s->RedoList().Clear();
        // Asks for the head of the list each time, because deleting a record changes the list. A
        // record of length 0 is the end word and must not be deleted.
        while (TVorObject* r = s->GetObjectList()) {
            if (!r->Length())
                break;
            s->DeleteObj(r);
        }
        AddStored(s, Rect(0, 0, 1000, 1000), true);
        s->EvaluateSelection();
        // The move takes the left edge from 0 to 5000 and the Undo brings it back to 0, so the
        // save writes 0 while the redo list still holds the move.
        layout->Move(5000, 0);
        Trigger("EditUndo");
        ASSERT_TRUE(save());
        EXPECT_FALSE(Enabled("EditUndo"));
        ASSERT_TRUE(Enabled("EditRedo"));
        Trigger("EditRedo");
        double b[4] = {};
        s->GetObjectList()->GetObjectBounds(b[0], b[1], b[2], b[3]);
        EXPECT_EQ(b[0], 5000);
        EXPECT_TRUE(Enabled("EditUndo"));
        // After the redo the layout stands at 5000 and the file at 0, so Save has to be offered
        // again.
        EXPECT_TRUE(Enabled("FileSave"));

        // A separate layout reads the file, so the check sees what was written and not what the
        // window now holds.
        TQ5Layout read;
        ASSERT_TRUE(read.LoadFile(file, 0));
        ASSERT_EQ(CountObjects(read.Symbols), 1);
        read.Symbols->GetObjectList()->GetObjectBounds(b[0], b[1], b[2], b[3]);
        EXPECT_EQ(b[0], 0);
    }
}

} // namespace

namespace {

// The selected records of a symbol as kind and bounds, in list order.
std::vector<std::vector<double>> SelectedShapes(const TQ5Symbol* s)
{
    // The kind is stored as a double beside the bounds, so that two selections compare with a
    // single ==. The comparison is exact: undo and redo must restore the same coordinates, not
    // close ones.
    std::vector<std::vector<double>> shapes;
    for (const TVorObject* r = s->GetObjectList(); r && r->Length(); r = r->NextObject()) {
        if (!r->IsSelected())
            continue;
        double b[4] = {};
        r->GetObjectBounds(b[0], b[1], b[2], b[3]);
        shapes.push_back({static_cast<double>(r->Kind()), b[0], b[1], b[2], b[3]});
    }
    return shapes;
}

TEST_F(EditActions, RedoLeavesTheSelectionTheCommandLeft)
{
    // The commands differ in what they leave selected: new shapes, changed ones, or nothing at all
    // after a delete. The test does not list the results but compares each redo with the first
    // run.
    for (const char* command : {"BooleanMerge", "BooleanXOR", "BooleanIntersect", "BooleanSubtract", "EditMirrorH",
                                "EditConvertIntoPolygons", "EditDelete", "ArrangeGroup"}) {
        SCOPED_TRACE(command);
        while (TVorObject* r = s->GetObjectList()) {
            if (!r->Length())
                break;
            s->DeleteObj(r);
        }
        s->UndoList.Clear();
        // The first two overlap in 1000..2000 by 0..1000, so each Boolean has something to work
        // on. The third is not selected and must not slip into the selection through undo or redo.
        AddStored(s, Rect(0, 0, 2000, 1000), true);
        AddStored(s, Rect(1000, 0, 3000, 2000), true);
        AddStored(s, Rect(5000, 0, 6000, 1000), false);
        s->EvaluateSelection();
        const auto before = SelectedShapes(s);
        ASSERT_EQ(before.size(), 2u);
        Trigger(command);
        const auto after = SelectedShapes(s);
        ASSERT_TRUE(Enabled("EditUndo"));
        Trigger("EditUndo");
        EXPECT_EQ(SelectedShapes(s), before);
        ASSERT_TRUE(Enabled("EditRedo"));
        Trigger("EditRedo");
        EXPECT_EQ(SelectedShapes(s), after);
        // NumSelected is kept apart from the marks on the records, so it is checked as well. After
        // a delete both must say 0.
        EXPECT_EQ(s->NumSelected, after.size());
        // A second Undo shows that the redone step is as complete as the original one.
        Trigger("EditUndo");
        EXPECT_EQ(SelectedShapes(s), before);
    }
}

} // namespace

// A tool button's hint stands in the status line while the pointer rests
// on the button; when it leaves, the selection's text comes back.
TEST_F(EditActions, AHintCoversTheSelectionTextOnlyWhileThePointerIsOnItsButton)
{
    ASSERT_NE(AddStored(s, Rect(0, 0, 1000, 1000)), nullptr);
    form->SelectAllObjects(true);
    // A copy of the text, since the status line is about to change. An empty one would make the
    // last comparison worthless, so the test stops if it is.
    const std::string selection = form->DockPanelBottom->Message();
    ASSERT_FALSE(selection.empty());
    QToolButton* button = nullptr;
    for (QToolButton* b : form->findChildren<QToolButton*>())
        if (b->defaultAction() == Action("EditDelete") && b->isVisible())
            button = b;
    ASSERT_NE(button, nullptr);
    // The three positions are local, in the window and on the screen. The events are sent
    // directly, so the real pointer does not have to move and the status line can be read as soon
    // as each call returns.
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), button->mapToGlobal(QPointF(2, 2)));
    QApplication::sendEvent(button, &enter);
    EXPECT_EQ(form->DockPanelBottom->Message(), Action("EditDelete")->LongHint());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(button, &leave);
    EXPECT_EQ(form->DockPanelBottom->Message(), selection);
}

// The Edit, Boolean, special-layout and Arrange commands of the main
// window: each calls one operation of the active layout, which brings its
// own dialogs, undo step and repaint; the rules of VorEditRules.h decide
// when they are offered.
#include "app/Q6MainForm.h"

#include "app/UnitLayoutWindow.h"
#include "app/VorEditRules.h"
#include "components/KtButton.h"
#include "components/KtDockPanel.h"
#include "components/KtMenuPanel.h"
#include "components/KtToolBar.h"
#include "core/document/Q5Engine.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/document/StoredScripts.h"

#include <QActionEvent>
#include <QEvent>
#include <QGuiApplication>
#include <QMenu>

#include <initializer_list>
#include <type_traits>
#include <utility>

namespace {

// Indexed by operation code minus one: code 1 is Merge, code 4 is Subtract. The captions and hints
// in CreateEditActions, the switch in BooleanExecute and booleanChecked_ follow the same order, so
// a change here has to be made in all of them.
constexpr const char* kBooleanNames[] = {"BooleanMerge", "BooleanIntersect", "BooleanXOR", "BooleanSubtract"};

// Keeps a block of items at the end of a menu that other parts of the
// window fill as well, whichever fills it first.
class TTrailingItems : public QObject {
public:
    // The menu is the parent, so this object lives as long as the menu and nobody has to keep a
    // pointer to it. The items are added before the filter is installed, so their own arrival is
    // not filtered.
    TTrailingItems(QMenu* menu, QList<QAction*> items) : QObject(menu), menu_(menu), items_(std::move(items))
    {
        menu_->addActions(items_);
        menu_->installEventFilter(this);
    }

    // When another part of the window adds an action, the block is taken out and appended again
    // behind it. With items S and T kept last, a menu of A, S, T that gains B is for a moment A,
    // S, T, B and ends as A, B, S, T.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Appending the block raises ActionAdded again for each of its items. The moving_ flag and
        // the test for own items both keep that from starting another move, which would otherwise
        // recurse without end.
        if (watched == menu_ && event->type() == QEvent::ActionAdded && !moving_ &&
            !items_.contains(static_cast<QActionEvent*>(event)->action())) {
            moving_ = true;
            // QWidget::removeAction only takes the action off the menu and does not delete it, so
            // the pointers in items_ stay valid for the addActions that follows.
            for (QAction* a : items_)
                menu_->removeAction(a);
            menu_->addActions(items_);
            moving_ = false;
        }
        // The base class returns false, so the menu still handles the event itself and lays out
        // the new item.
        return QObject::eventFilter(watched, event);
    }

private:
    QMenu* menu_;
    QList<QAction*> items_;
    bool moving_ = false;
};

// Gives the first menu whose name matches exactly, or null when the bar has none. FillEditMenus
// tests for null and leaves out that menu's items.
QMenu* MenuNamed(TKtMenuPanel* bar, const std::string& name)
{
    for (int i = 0; i < bar->MenuCount(); ++i)
        if (bar->MenuName(i) == name)
            return bar->PopupMenu(i);
    return nullptr;
}

} // namespace

// ---------------------------------------------------------------- actions

void TVorantForm::CreateEditActions()
{
    // Creates one action and registers it in actions_, from where FillEditMenus, FillEditToolBars
    // and BooleanExecute fetch it by name. The name is therefore a key: renaming it here means
    // renaming it in their lists too.
    auto add = [this](const char* name, const char* category, const char* caption, const char* hint, int help,
                      QKeySequence key = {}, int image = -1) {
        auto* a = actions_.Add(new TVorAction(this, name, category, caption, hint, help));
        // An action without a key is left with no shortcut at all, instead of being given an empty
        // one. The Boolean actions pass {} here and set their two shortcuts afterwards.
        if (!key.isEmpty())
            a->setShortcut(key);
        a->SetImageIndex(image);
        // Commands on no menu of the window still answer their keys.
        addAction(a);
        return a;
    };
    // Execute: the operation of the active layout, when the guard holds.
    using TGuard = bool (*)(const TQ5Symbol*);
    // Builds the OnExecute handler. The guard is tested again at the moment of execution, because
    // the enabled state is only as fresh as the last UpdateActions. A null guard means that an
    // active layout is enough. Guard and operation are held by value in the returned handler, so
    // it outlives this function.
    auto run = [this](TGuard guard, std::function<void(TQ5Layout*)> op) {
        return [this, guard, op = std::move(op)](TVorAction*) {
            TQ5Layout* layout = ActiveLayout();
            if (layout && (!guard || guard(layout->GetActiveSymbol())))
                op(layout);
        };
    };
    // Builds the OnUpdate handler that goes with run, and should be given the same guard so that
    // the offered and the executed state agree. Unlike run it calls the guard unchecked: passing
    // none here would call a null pointer, which is why those commands use layoutRule. The guard
    // also has to cope with what ActiveSymbol returns while no layout is active.
    auto rule = [this](TGuard guard) {
        return [this, guard](TVorAction* a) { a->setEnabled(guard(ActiveSymbol())); };
    };
    // The key of a command that cannot act on the selection says why.
    auto refusal = [this](TGuard guard) {
        // The text is worked out when the key is pressed, from the selection at that time.
        // SelectionRefusal gets the very guard that disabled the command, so the reason given fits
        // the rule that failed.
        return [this, guard](TVorAction*) { SetStatusText(SelectionRefusal(guard, ActiveSymbol())); };
    };
    // For commands that work on the whole layout or need no selection: they are offered as soon as
    // a layout window is active, which matches run with no guard.
    const auto layoutRule = [this](TVorAction* a) { a->setEnabled(ActiveLayout() != nullptr); };
    constexpr TGuard none = nullptr;

    // ---- Edit
    TVorAction* a = add("EditUndo", "Edit", "Undo", "Undo|Reverses the last operation", 2110,
                        QKeySequence(Qt::CTRL | Qt::Key_Z), 8);
    // Undo and Redo ask the layout rather than the selection, so they go without run and rule.
    // GetCanUndo is repeated here since the history may have changed after the last update of the
    // enabled state.
    a->OnExecute = [this](TVorAction*) {
        if (TQ5Layout* layout = ActiveLayout(); layout && layout->GetCanUndo())
            layout->Undo();
    };
    a->OnUpdate = [this](TVorAction* a) {
        TQ5Layout* layout = ActiveLayout();
        a->setEnabled(layout && layout->GetCanUndo());
    };
    a = add("EditRedo", "Edit", "Redo", "Redo|Redo the last undo operation", 2120,
            QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), 9);
    a->OnExecute = [this](TVorAction*) {
        if (TQ5Layout* layout = ActiveLayout(); layout && layout->GetCanRedo())
            layout->Redo();
    };
    a->OnUpdate = [this](TVorAction* a) {
        TQ5Layout* layout = ActiveLayout();
        a->setEnabled(layout && layout->GetCanRedo());
    };

    a = add("EditCut", "Edit", "Cut", "Cut|Cuts the selection and puts it on the Clipboard", 2130,
            QKeySequence(Qt::CTRL | Qt::Key_X), 4);
    // The editor's clipboard layout is handed over as the target, so what is cut or copied is held
    // as layout objects that EditPasteExecute can take from there.
    a->OnExecute = run(SelectionRule, [this](TQ5Layout* l) { l->Cut(ClipboardLayout()); });
    a->OnUpdate = rule(SelectionRule);
    a->OnRefused = refusal(SelectionRule);
    a = add("EditCopy", "Edit", "Copy", "Copy|Copies the selection and puts it on the Clipboard", 2140,
            QKeySequence(Qt::CTRL | Qt::Key_C), 5);
    a->OnExecute = run(SelectionRule, [this](TQ5Layout* l) { l->Copy(ClipboardLayout()); });
    a->OnUpdate = rule(SelectionRule);
    a->OnRefused = refusal(SelectionRule);
    a = add("EditPaste", "Edit", "Paste", "Paste|Inserts Clipboard contents", 2150, QKeySequence(Qt::CTRL | Qt::Key_V),
            6);
    // Paste depends on what there is to insert and not on the selection, so neither SelectionRule
    // nor a refusal text applies. Both handlers pass on to methods that also look at what another
    // editor has copied.
    a->OnExecute = [this](TVorAction*) { EditPasteExecute(); };
    a->OnUpdate = [this](TVorAction* a) { EditPasteUpdate(a); };
    a = add("EditDelete", "Edit", "Delete", "Delete|Deletes the selected objects", 2160, QKeySequence(Qt::Key_Delete),
            7);
    a->OnExecute = run(SelectionRule, [](TQ5Layout* l) { l->Delete(); });
    a->OnUpdate = rule(SelectionRule);
    a->OnRefused = refusal(SelectionRule);
    a = add("EditDuplicate", "Edit", "Duplicate...", "Duplicate...|Duplicates the selection", 2170,
            QKeySequence(Qt::CTRL | Qt::Key_D), 10);
    a->OnExecute = run(SelectionRule, [](TQ5Layout* l) { l->Duplicate(); });
    a->OnUpdate = rule(SelectionRule);
    a->OnRefused = refusal(SelectionRule);
    a = add("EditDeleteDuplicate", "Edit", "Delete duplicate objects",
            "Delete duplicates|Detects and deletes duplicate objects within the current selection", 2180);
    a->OnExecute = run(SelectionRule, [](TQ5Layout* l) { l->DeleteDuplicates(); });
    a->OnUpdate = rule(SelectionRule);
    a->OnRefused = refusal(SelectionRule);

    // One row for each command that ends in TQ5Layout::Transform. They differ only in texts, key,
    // image and the page number given to that call.
    struct TPage {
        const char* name;
        const char* caption;
        const char* hint;
        int help;
        QKeySequence key;
        int image;
        int page;
    };
    // The page column runs from 0 for Move to 4 for Grow/shrink, while the general Transform
    // command passes -1. The function keys do not follow that order: Scale is page 1 on Alt+F9 and
    // Rotate is page 2 on Alt+F8.
    const TPage pages[] = {
        {"EditTransform", "Transform...", "Transform...|Shows the transform dialog", 2190, {}, -1, -1},
        {"EditMove", "Move...", "Move...|Moves the selection", 2190, QKeySequence(Qt::ALT | Qt::Key_F7), 11, 0},
        {"EditScale", "Scale...", "Scale...|Scales the selection", 2190, QKeySequence(Qt::ALT | Qt::Key_F9), 12, 1},
        {"EditRotate", "Rotate...", "Rotate...|Rotates the selection", 2190, QKeySequence(Qt::ALT | Qt::Key_F8), 13, 2},
        {"EditMirror", "Mirror...", "Mirror...|Mirror the selection", 2190, QKeySequence(Qt::ALT | Qt::Key_F10), 14, 3},
        {"EditGrowShrink", "Grow/shrink", "Grow/shrink...|Grow or shrink the selected objects by a specific amount", 0,
         QKeySequence(Qt::ALT | Qt::Key_F6), 17, 4},
    };
    for (const TPage& p : pages) {
        a = add(p.name, "Edit", p.caption, p.hint, p.help, p.key, p.image);
        // The page number is copied into the handler. The table is local to this function, so a
        // captured reference to the row would dangle by the time the command runs.
        a->OnExecute = run(SelectionRule, [page = p.page](TQ5Layout* l) { l->Transform(page); });
        a->OnUpdate = rule(SelectionRule);
    a->OnRefused = refusal(SelectionRule);
    }
    a = add("EditMirrorH", "Edit", "Mirror horizontally", "Mirror horizontally", 2190,
            QKeySequence(Qt::CTRL | Qt::Key_H), 15);
    a->OnExecute = run(SelectionRule, [](TQ5Layout* l) { l->MirrorH(); });
    a->OnUpdate = rule(SelectionRule);
    a->OnRefused = refusal(SelectionRule);
    a = add("EditMirrorV", "Edit", "Mirror vertically", "Mirror vertically", 2190, QKeySequence(Qt::CTRL | Qt::Key_M),
            16);
    a->OnExecute = run(SelectionRule, [](TQ5Layout* l) { l->MirrorV(); });
    a->OnUpdate = rule(SelectionRule);
    a->OnRefused = refusal(SelectionRule);
    a = add("EditClipSlice", "Edit", "Clip and slice...",
            "Clip and slice|Clips or slices the selection against horizontal or vertical lines", 0);
    a->OnExecute = run(SelectionRule, [](TQ5Layout* l) { l->ClipSlice(0); });
    a->OnUpdate = rule(SelectionRule);
    a->OnRefused = refusal(SelectionRule);
    // A single script object is edited in the script editor and run again.
    a = add("EditProperties", "Edit", "Properties...", "Properties...|Edit the selected object(s) properties", 0,
            QKeySequence(Qt::ALT | Qt::Key_Return), 29);
    // SelectionRule alone does not settle whether there are properties to edit, so the layout is
    // asked as well, here and in OnUpdate. Both places must keep the same two conditions.
    a->OnExecute = run(SelectionRule, [](TQ5Layout* l) {
        if (l->PropertiesAvailable())
            l->Properties();
    });
    // The layout is tested first, because the two conditions after it are read through its
    // pointer.
    a->OnUpdate = [this](TVorAction* a) {
        TQ5Layout* layout = ActiveLayout();
        a->setEnabled(layout && SelectionRule(layout->GetActiveSymbol()) && layout->PropertiesAvailable());
    };
    // Properties can be off although something is selected, a case that the text for SelectionRule
    // would not explain. It therefore has a refusal function of its own.
    a->OnRefused = [this](TVorAction*) { SetStatusText(PropertiesRefusal(ActiveSymbol())); };

    // The pointer to member lets one handler serve all the align commands: a new one needs only a
    // row here, plus its name in the Align menu list of FillEditMenus.
    struct TAlign {
        const char* name;
        const char* caption;
        const char* hint;
        void (TQ5Layout::*op)();
    };
    const TAlign aligns[] = {
        {"AlignTop", "Align top", "Align top|Aligns the selected objects at the top", &TQ5Layout::AlignTop},
        {"AlignMiddle", "Align middle", "Align middle|Aligns the selected objects vertically at the middle",
         &TQ5Layout::AlignMiddle},
        {"AlignBottom", "Align bottom", "Align bottom|Aligns the selected objects at the bottom",
         &TQ5Layout::AlignBottom},
        {"AlignLeft", "Align left", "Align left|Aligns the selected objects at the left", &TQ5Layout::AlignLeft},
        {"AlignCenter", "Align center", "Align center|Aligns the selected objects horizontally at the center",
         &TQ5Layout::AlignCenter},
        {"AlignRight", "Align right", "Align right|Aligns the selected objects at the right", &TQ5Layout::AlignRight},
        {"AlignSpecial", "Align...", "Shows the align dialog", &TQ5Layout::Align},
    };
    for (const TAlign& al : aligns) {
        a = add(al.name, "Align", al.caption, al.hint, 0);
        // SeveralRule takes the place of SelectionRule here, in the guard, the update and the
        // refusal alike. The member pointer is copied, so the handler does not depend on the local
        // table.
        a->OnExecute = run(SeveralRule, [op = al.op](TQ5Layout* l) { (l->*op)(); });
        a->OnUpdate = rule(SeveralRule);
    a->OnRefused = refusal(SeveralRule);
    }

    a = add("EditConvertIntoPolygons", "Edit", "Convert into polygons",
            "Convert into polygons|Converts the selected objects into one or more polygons", 0,
            QKeySequence(Qt::CTRL | Qt::Key_Q));
    a->OnExecute = run(SelectionRule, [](TQ5Layout* l) { l->ConvertIntoPolygons(); });
    a->OnUpdate = rule(SelectionRule);
    a->OnRefused = refusal(SelectionRule);
    a = add("EditRoundCorners", "Edit", "Round corners...", "Round corners|Round the corners of the selected objects",
            0, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R));
    a->OnExecute = run(SelectionRule, [](TQ5Layout* l) { l->RoundCorners(); });
    // Off in Nodes mode, where EditRoundNodes offers the same RoundCorners operation for nodes.
    // The mode is not part of the symbol, so rule cannot express this and the handler is written
    // out.
    a->OnUpdate = [this](TVorAction* a) {
        a->setEnabled(SelectionRule(ActiveSymbol()) && engine_->GetEditMode() != emNodes);
    };
    a = add("EditConnectWires", "Edit", "Connect wires",
            "Connect wires|Connects selected wires if they share start or end nodes ", 0,
            QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Q));
    a->OnExecute = run(SelectionRule, [](TQ5Layout* l) { l->ConnectWires(); });
    a->OnUpdate = rule(SelectionRule);
    a->OnRefused = refusal(SelectionRule);
    a = add("EditConvertArcIntoWire", "Edit", "Convert into &wire", "Converts an arc-wire or ring into a normal wire",
            0);
    a->OnExecute = run(RingFirstRule, [](TQ5Layout* l) { l->ConvertIntoWire(); });
    a->OnUpdate = rule(RingFirstRule);

    // Node commands are hidden as well as disabled, so this sets both from one NodeRule result.
    // The flag needNodes is true for commands that act on nodes already selected and false for
    // inserting one.
    auto nodeRule = [this](bool needNodes) {
        return [this, needNodes](TVorAction* a) {
            const TNodeRuleState state = NodeRule(ActiveSymbol(), engine_->GetEditMode(), needNodes);
            a->setVisible(state.visible);
            a->setEnabled(state.enabled);
        };
    };
    // Does for node commands what run does for the others. A TGuard is a plain function pointer
    // that sees only the symbol, while NodeRule also needs the engine's edit mode, which only a
    // capturing handler can supply. It asks with needNodes true, so it does not suit a command
    // that works without selected nodes.
    auto nodeGuard = [this](std::function<void(TQ5Layout*)> op) {
        return [this, op = std::move(op)](TVorAction*) {
            TQ5Layout* layout = ActiveLayout();
            if (layout && NodeRule(layout->GetActiveSymbol(), engine_->GetEditMode(), true).enabled)
                op(layout);
        };
    };
    a = add("EditRemoveNode", "Edit", "Remove node(s)", "Remove node(s)|Removes the selected node(s)", 0);
    // Calls the same Delete as EditDelete; the layout itself decides what is removed. The guard
    // makes sure that this item gets there only while NodeRule allows node commands.
    a->OnExecute = nodeGuard([](TQ5Layout* l) { l->Delete(); });
    a->OnUpdate = nodeRule(true);
    a = add("EditRoundNodes", "Edit", "Round node(s)...", "Round node(s)|Rounds the selected node(s)", 0);
    a->OnExecute = nodeGuard([](TQ5Layout* l) { l->RoundCorners(); });
    a->OnUpdate = nodeRule(true);
    // Inserting a node is the Nodes mode's own business; the item only
    // shows where it can be done.
    a = add("EditInsertNode", "Edit", "Insert node", "Insert node|Inserts an additional node", 0);
    a->OnUpdate = nodeRule(false);

    a = add("RerunScript", "Edit", "Rerun script", "Executes the script", 0);
    // The guard sees only the symbol, but whether a script can run again is known to the layout,
    // so the test sits inside the operation and is repeated in OnUpdate.
    a->OnExecute = run(none, [](TQ5Layout* l) {
        if (l->CanRerunScript())
            l->RerunScript();
    });
    a->OnUpdate = [this](TVorAction* a) {
        TQ5Layout* layout = ActiveLayout();
        a->setEnabled(layout && layout->CanRerunScript());
    };

    // This command is on none of the menus or toolbars filled below, so it is reached by its key,
    // which works because add also attaches the action to the window.
    a = add("EditEscape", "Edit", "EditEscape", "", 0, QKeySequence(Qt::Key_Escape));
    a->OnExecute = run(none, [](TQ5Layout* l) { l->Escape(); });
    a->OnUpdate = layoutRule;

    // ---- Boolean
    const char* const booleanCaptions[] = {"Merge", "Intersect", "XOR", "Subtract"};
    const char* const booleanHints[] = {"Merge|Merge the selected objects into one or more polygons",
                                        "Intersect|Calculates the intersection of the selected objects",
                                        "XOR|Performs an XOR operation on the selected objects",
                                        "Subtract|Subtracts the selected objects"};
    // Key, help number and image are all computed from the code. Code 3, XOR, gives Ctrl+F9, help
    // 2230 and image 20. Code 4 ends at Ctrl+F10, 2240 and 21, and BooleanInvert below carries on
    // with Ctrl+F11, 2250 and 22.
    for (int code = 1; code <= 4; ++code) {
        const Qt::Key key = static_cast<Qt::Key>(Qt::Key_F7 + code - 1);
        a = add(kBooleanNames[code - 1], "Boolean", booleanCaptions[code - 1], booleanHints[code - 1],
                2200 + 10 * code, {}, 17 + code);
        // With Shift held the same keys arm the operation.
        a->setShortcuts({QKeySequence(Qt::CTRL | key), QKeySequence(Qt::CTRL | Qt::SHIFT | key)});
        // The check mark shows that an operation is armed. Being checkable also means that Qt
        // flips the mark on every trigger, which BooleanExecute has to put right.
        a->setCheckable(true);
        a->OnExecute = [this, code](TVorAction*) { BooleanExecute(code); };
        a->OnUpdate = [this, code](TVorAction* a) { BooleanUpdate(a, code); };
    }
    a = add("BooleanInvert", "Boolean", "Invert...", "Invert...|Inverts the selection", 2250,
            QKeySequence(Qt::CTRL | Qt::Key_F11), 22);
    a->OnExecute = run(SelectionRule, [](TQ5Layout* l) { l->Invert(); });
    a->OnUpdate = rule(SelectionRule);
    a->OnRefused = refusal(SelectionRule);

    // ---- Layout special
    a = add("LayoutCenter", "Layout", "Center at (0,0)", "Center at (0,0)|Center the entire layout around the origin",
            1660);
    a->OnExecute = run(MainSymbolRule, [](TQ5Layout* l) { l->CenterAtOrigin(); });
    a->OnUpdate = rule(MainSymbolRule);
    a = add("LayoutFlatten", "Layout", "Flatten", "Flatten|Flatten the layout, i.e. uncombine all symbol instances",
            1670, QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_F));
    a->OnExecute = run(MainSymbolRule, [](TQ5Layout* l) { l->FlattenAll(); });
    a->OnUpdate = rule(MainSymbolRule);
    a = add("LayoutInsertText", "Layout", "Insert text...", "Insert text...|Inserts text at a specific position", 1680);
    a->OnExecute = run(none, [](TQ5Layout* l) { l->InsertText(); });
    a->OnUpdate = layoutRule;
    a = add("EditSplitLargePolygons", "Layout", "Split large polygons",
            "Splits all large polygons according to the settings under Preferences but with a maximum of 8190 nodes "
            "per polygon",
            0);
    a->OnExecute = run(none, [](TQ5Layout* l) { l->SplitLargePolygons(); });
    a->OnUpdate = layoutRule;
    a = add("LayoutRerunScripts", "Layout", "Rerun all scripts", "Executes all scripts in the active layout", 0);
    a->OnExecute = run(none, [this](TQ5Layout* l) {
        // A No to the scripts that came with the file held for the runs the
        // editor starts by itself; the user asking for every run is asked
        // again, and is told when they stay unrun.
        const int stored = StoredScriptCount(l);
        // The question is asked only when the file brought scripts, since the test of the count
        // comes first. The count also picks the wording: 1 gives "The 1 script from the file was
        // not run.", 2 gives "The 2 scripts from the file were not run."
        if (stored > 0 && !MayRunStoredScripts(l, true))
            SetStatusText("The " + std::to_string(stored) +
                          (stored == 1 ? " script from the file was not run." : " scripts from the file were not run."));
        // Reached after a No as well: the answer decides only about the message above, not about
        // whether the layout is asked to rerun its scripts.
        l->RerunAllScripts();
    });
    a->OnUpdate = layoutRule;
    a = add("RemoveAllMeasurements", "Layout", "Remove measurements from entire layout",
            "Removes all measurements from all symbol definitions in the active readout", 0);
    a->OnExecute = run(none, [](TQ5Layout* l) { l->RemoveAllMeasurements(); });
    a->OnUpdate = layoutRule;
    // Easily confused with the command before it: the caption "Remove all measurements" belongs to
    // RemoveMeasurements, while RemoveAllMeasurements is the one captioned for the entire layout.
    a = add("RemoveMeasurements", "Layout", "Remove all measurements", "", 0);
    a->OnExecute = run(none, [](TQ5Layout* l) { l->RemoveMeasurements(); });
    a->OnUpdate = layoutRule;
    a = add("HideMeasurement", "Layout", "Hide measurement", "Hides the measurement", 0);
    a->OnExecute = run(MeasurementShownRule, [](TQ5Layout* l) { l->HideMeasurement(); });
    a->OnUpdate = rule(MeasurementShownRule);
    a = add("AddMeasurement", "Layout", "Add measurement", "Insert the measurement in the layout", 0);
    a->OnExecute = run(MeasurementShownRule, [](TQ5Layout* l) { l->AddMeasurement(); });
    a->OnUpdate = rule(MeasurementShownRule);
    a = add("LayoutCrossSection", "Layout", "View cross section", "Calculates a cross section along the current measurement",
            2195);
    a->OnExecute = run(CrossSectionRule, [](TQ5Layout* l) { l->ViewCrossSection(); });
    a->OnUpdate = rule(CrossSectionRule);
    // Ctrl+A belongs to this command, so it is not free for selecting everything, as users of
    // other programs might expect.
    a = add("LayoutAreaCalculator", "Layout", "Area calculator...", "Displays the area calculator dialog", 0,
            QKeySequence(Qt::CTRL | Qt::Key_A));
    a->OnExecute = run(none, [](TQ5Layout* l) { l->AreaCalculator(); });
    a->OnUpdate = layoutRule;

    // ---- Arrange
    a = add("ArrangeCombine", "Arrange", "Combine...", "Combine...|Combines the selection into a named symbol", 2530,
            QKeySequence(Qt::CTRL | Qt::Key_L), 39);
    a->OnExecute = run(SelectionRule, [](TQ5Layout* l) { l->Combine(); });
    a->OnUpdate = rule(SelectionRule);
    a->OnRefused = refusal(SelectionRule);
    a = add("ArrangeGroup", "Arrange", "Group", "Group|Combines the selection into a group", 2540, {}, 40);
    a->OnExecute = run(SelectionRule, [](TQ5Layout* l) { l->Group(); });
    a->OnUpdate = rule(SelectionRule);
    a->OnRefused = refusal(SelectionRule);
    a = add("ArrangeUncombine", "Arrange", "Break apart", "Break apart|Replaces the symbol instance or group by its contents",
            2550, QKeySequence(Qt::CTRL | Qt::Key_K), 41);
    a->OnExecute = run(SelectionRule, [](TQ5Layout* l) { l->BreakApart(); });
    a->OnUpdate = rule(SelectionRule);
    a->OnRefused = refusal(SelectionRule);
    a = add("ArrangeFlatten", "Arrange", "Flatten selection",
            "Flatten selection|Completely flattens the selected symbol instances and groups", 2382);
    a->OnExecute = run(SelectionRule, [](TQ5Layout* l) { l->FlattenSelection(); });
    a->OnUpdate = rule(SelectionRule);
    a->OnRefused = refusal(SelectionRule);
    a = add("ActionFlattenTopLevel", "Arrange", "Flatten top level",
            "Flatten top level|Flatten the top level of the hierarchy in the selection", 0);
    a->OnExecute = run(SelectionRule, [](TQ5Layout* l) { l->FlattenTopLevel(); });
    a->OnUpdate = rule(SelectionRule);
    a->OnRefused = refusal(SelectionRule);
    a = add("ActionReplaceInstances", "Arrange", "Replace symbol instances...",
            "Replace instances|Replace instances of one symbol by instances of another symbol", 0);
    a->OnExecute = run(SelectionRule, [](TQ5Layout* l) { l->ReplaceInstances(); });
    a->OnUpdate = rule(SelectionRule);
    a->OnRefused = refusal(SelectionRule);
    a = add("ArrangeOpen", "Arrange", "Open symbol", "Open symbol|Opens the symbol definition", 2570,
            QKeySequence(Qt::Key_PageDown), 42);
    a->OnExecute = run(OneInstanceRule, [](TQ5Layout* l) { l->OpenSymbol(); });
    a->OnUpdate = rule(OneInstanceRule);
    a->OnRefused = refusal(OneInstanceRule);
    a = add("ArrangeClose", "Arrange", "Close symbol", "Close symbol|Closes the symbol definition and returns to the parent symbol",
            2580, QKeySequence(Qt::Key_PageUp), 43);
    // No guard is passed because closing does not depend on the selection. TreeMode is a property
    // of the layout, so it is tested inside the operation.
    a->OnExecute = run(none, [this](TQ5Layout* l) {
        if (!l->TreeMode)
            return;
        // Remembered so that the result can be judged: if the active symbol is the same after
        // CloseSymbol, there was no parent to go to. The pointer is read again only when it equals
        // the current active symbol, so it is not used for a symbol that is no longer the open
        // one. Index -1 marks the main symbol.
        const TQ5Symbol* active = l->GetActiveSymbol();
        l->CloseSymbol();
        // Nothing above to return to: say so rather than nothing.
        if (active && l->GetActiveSymbol() == active)
            SetStatusText(active->Index == -1
                              ? "The main symbol is open: there is no parent symbol to return to."
                              : "No symbol places \"" + active->Name + "\": there is no parent symbol to return to.");
    });
    // Enabled by TreeMode alone, even when there is no parent symbol. The command then runs and
    // explains itself in the status line.
    a->OnUpdate = [this](TVorAction* a) {
        TQ5Layout* layout = ActiveLayout();
        a->setEnabled(layout && layout->TreeMode);
    };
    // Speaks only when a layout is active and not in tree mode; without a layout window nothing is
    // said.
    a->OnRefused = [this](TVorAction*) {
        if (TQ5Layout* layout = ActiveLayout(); layout && !layout->TreeMode)
            SetStatusText("Close symbol works in the hierarchy of the symbols panel, not in its list.");
    };
    a = add("ArrangeClone", "Arrange", "Clone definition...", "Clone symbol|Copies the symbol definition under a new name",
            0);
    a->OnExecute = run(OneInstanceRule, [](TQ5Layout* l) { l->CloneSymbolDefinition(); });
    a->OnUpdate = rule(OneInstanceRule);
    a->OnRefused = refusal(OneInstanceRule);
    a = add("ArrangeNew", "Arrange", "Create empty symbol...", "Empty symbol|Creates a new, empty symbol definition", 0);
    // Needs no selection, as the new symbol starts out empty; any active layout will do.
    a->OnExecute = run(none, [](TQ5Layout* l) { l->EmptySymbolDefinition(); });
    a->OnUpdate = layoutRule;
}

// ---------------------------------------------------------------- booleans

void TVorantForm::BooleanExecute(int code)
{
    // The code must be 1 to 4, as it is used unchecked as an index. The action is used unchecked
    // too, so CreateEditActions must have registered it under the name in kBooleanNames.
    TVorAction* action = FindAction(kBooleanNames[code - 1]);
    // Asks for the keys held down right now, not those of the last event, so Shift counts in the
    // same way whether the command came from a key, a menu or a toolbar button.
    const bool shift = (QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier) != 0;
    // The armed state is passed from booleanChecked_ and not read from the action, whose mark Qt
    // has already flipped by now. If Merge is armed and triggered again, isChecked gives false
    // while booleanChecked_[0] is still true. The result tells whether this trigger arms at all
    // and, if so, whether the operation ends up armed.
    const TBooleanArming arming = BooleanArming(engine_->GetEditMode(), shift, booleanChecked_[code - 1]);
    if (!arming.arming) {
        // A checkable action flips its own mark when triggered; the mark
        // shows only the armed state.
        action->setChecked(false);
        // Looked up after the mark has been cleared, so the mark is put right even when there is
        // no layout to work on.
        TQ5Layout* layout = ActiveLayout();
        if (!layout)
            return;
        switch (code) {
        case 1: layout->Merge(); break;
        case 2: layout->Intersect(); break;
        case 3: layout->XOR(); break;
        default: layout->Subtract(); break;
        }
        return;
    }
    // The engine holds a single code, so arming one operation replaces another that was armed, and
    // -1 stands for none. The mark of the replaced one is corrected by its own BooleanUpdate,
    // which reads AutoBoolean.
    engine_->AutoBoolean = arming.armed ? code : -1;
    booleanChecked_[code - 1] = arming.armed;
    action->setChecked(arming.armed);
}

// Takes the state from the engine and the Shift key at each update, so the marks follow changes of
// AutoBoolean made elsewhere, and the offer can change while Shift is held.
void TVorantForm::BooleanUpdate(TVorAction* action, int code)
{
    const bool shift = (QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier) != 0;
    const TBooleanState state = BooleanRule(code, ActiveSymbol(), engine_->GetEditMode(), shift, engine_->AutoBoolean);
    action->setEnabled(state.enabled);
    // Kept in step with the visible mark, because BooleanExecute relies on this copy as the state
    // before the trigger.
    booleanChecked_[code - 1] = state.checked;
    // QAction::setChecked emits toggled but not triggered, so bringing the mark up to date does
    // not count as the user choosing the command.
    action->setChecked(state.checked);
}

// ---------------------------------------------------------------- automation

void TVorantForm::MoveSelectionBy(double dx, double dy)
{
    // The automation calls go straight to the layout with their values as arguments. They pass by
    // the actions and their guards, so a disabled Move command does not stop this one.
    if (TQ5Layout* layout = ActiveLayout())
        layout->Move(dx, dy);
}

void TVorantForm::ScaleSelectionAbout(double originX, double originY, double factorX, double factorY)
{
    if (TQ5Layout* layout = ActiveLayout())
        layout->Scale(originX, originY, factorX, factorY);
}

void TVorantForm::RotateSelectionAbout(double originX, double originY, double angle)
{
    if (TQ5Layout* layout = ActiveLayout())
        layout->Rotate(originX, originY, angle);
}

void TVorantForm::GrowShrinkSelection(double amount, bool roundCorners)
{
    if (TQ5Layout* layout = ActiveLayout())
        layout->GrowShrink(amount, roundCorners);
}

void TVorantForm::RoundCornersWithRadius(double radius)
{
    // RoundCornersR takes the radius as its argument; the menu command calls RoundCorners, which
    // is given none.
    if (TQ5Layout* layout = ActiveLayout())
        layout->RoundCornersR(radius);
}

// ---------------------------------------------------------------- menus and toolbars

void TVorantForm::FillEditMenus()
{
    // A name beginning with "-" stands for a separator, so no action may be named that way. The
    // other names are looked up and added unchecked, which means that CreateEditActions has to run
    // first and that a misspelt name passes null to the menu.
    const auto fill = [this](QMenu* menu, std::initializer_list<const char*> names) {
        for (const char* name : names) {
            if (name[0] == '-')
                menu->addSeparator();
            else
                menu->addAction(FindAction(name));
        }
        // QMenu emits aboutToShow before it appears, so the items already show their current
        // enabled, visible and checked states when the user sees them.
        connect(menu, &QMenu::aboutToShow, this, &TVorantForm::UpdateActions);
    };

    if (QMenu* edit = MenuNamed(menuBar_, "Edit")) {
        fill(edit, {"EditUndo", "EditRedo", "-", "EditCut", "EditCopy", "EditPaste", "EditDelete", "EditDuplicate",
                    "EditDeleteDuplicate", "-", "EditTransform", "EditClipSlice"});
        // The Edit menu is given as parent because QMenu::addMenu does not take ownership of a
        // submenu passed to it.
        auto* shaping = new QMenu(QStringLiteral("Shaping"), edit);
        shaping->setObjectName(QStringLiteral("ShapingMenu"));
        fill(shaping, {"BooleanMerge", "BooleanIntersect", "BooleanXOR", "BooleanSubtract", "BooleanInvert", "-",
                       "EditConvertIntoPolygons", "EditRoundCorners", "EditConnectWires", "EditConvertArcIntoWire"});
        edit->addMenu(shaping);
        auto* align = new QMenu(QStringLiteral("Align"), edit);
        align->setObjectName(QStringLiteral("AlignMenu"));
        fill(align, {"AlignTop", "AlignMiddle", "AlignBottom", "AlignLeft", "AlignCenter", "AlignRight", "AlignSpecial"});
        edit->addMenu(align);
        // A second call for the same menu, since the two submenus have to stand between the first
        // block and Properties, and fill can only append.
        fill(edit, {"-", "EditProperties"});
    }
    if (QMenu* layout = MenuNamed(menuBar_, "Layout")) {
        auto* special = new QMenu(QStringLiteral("Special"), layout);
        special->setObjectName(QStringLiteral("SpecialMenu"));
        fill(special, {"LayoutCenter", "LayoutFlatten", "LayoutInsertText", "EditSplitLargePolygons",
                       "LayoutRerunScripts", "RemoveAllMeasurements"});
        // Made by hand instead of with addSeparator, because the separator has to belong to the
        // block that TTrailingItems moves as a whole.
        auto* separator = new QAction(layout);
        separator->setSeparator(true);
        // The Layout menu is also filled elsewhere, so these three go through the helper and stay
        // last in the order separator, area calculator, Special. The submenu takes part through
        // its menuAction. The new object is owned by the menu, so the pointer is not kept.
        new TTrailingItems(layout, {separator, FindAction("LayoutAreaCalculator"), special->menuAction()});
        // The fill helper was not used on the Layout menu itself, so the refresh on opening is
        // connected here.
        connect(layout, &QMenu::aboutToShow, this, &TVorantForm::UpdateActions);
    }
    if (QMenu* arrange = MenuNamed(menuBar_, "Arrange"))
        fill(arrange, {"ArrangeCombine", "ArrangeGroup", "ArrangeUncombine", "-", "ArrangeFlatten",
                       "ActionFlattenTopLevel", "ActionReplaceInstances", "-", "ArrangeOpen", "ArrangeClose",
                       "ArrangeClone", "ArrangeNew"});
}

void TVorantForm::FillEditToolBars()
{
    // Uses the same "-" convention as the menus. DockPanelTop must already be set; a toolbar it
    // does not return is passed over, and its commands remain available from the menus.
    const auto buttons = [this](const char* bar, std::initializer_list<const char*> names) {
        TKtToolBarPanel* toolBar = DockPanelTop->GetToolBar(bar);
        if (!toolBar)
            return;
        for (const char* name : names)
            toolBar->Panel()->AddButton(name[0] == '-' ? ktSeparator : ktNormalButton,
                                        name[0] == '-' ? nullptr : FindAction(name));
        // Shown only after its buttons are in place; a bar that was not found never gets here.
        toolBar->SetVisible(true);
    };
    buttons("Edit", {"EditUndo", "EditRedo", "EditCut", "EditCopy", "EditPaste", "EditDelete", "-", "EditDuplicate",
                     "EditMove", "EditScale", "EditRotate", "EditMirror", "EditMirrorH", "EditMirrorV", "-",
                     "BooleanMerge", "BooleanIntersect", "BooleanXOR", "BooleanSubtract", "BooleanInvert"});
    buttons("Arrange", {"ArrangeCombine", "ArrangeGroup", "ArrangeUncombine", "ArrangeOpen", "ArrangeClose"});
}

// The View commands and the Layout menu's snapping, grid, drawing-default
// and layer commands of the main window, with their menus and toolbars.
#include "app/Q6MainFormView.h"

#include "app/Q6MainForm.h"
#include "app/UnitLayoutWindow.h"
#include "components/KtDialogEntries.h"
#include "components/KtDialogs.h"
#include "components/KtDockPanel.h"
#include "components/KtMenuPanel.h"
#include "components/KtToolBar.h"
#include "core/document/Q5Engine.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/view/Q5Background.h"
#include "core/view/Q5Grid.h"
#include "core/view/Q6PaintBox.h"

#include <QActionGroup>
#include <QMenu>
#include <QString>

#include <limits>

// ---------------------------------------------------------------- rules

TActionState GridOffsetRule(const TQ5Symbol* active, int editMode)
{
    // The command shows only in node mode with an active symbol. There it is enabled only when
    // there is one target: one selected object with one selected node. Every other case returns
    // the default state.
    if (!active || editMode != emNodes)
        return {};
    // Both counts must be 1. One selected object with two selected nodes still shows the command,
    // but disabled, because it would not be clear which node the grid should move to.
    return {true, active->NumSelected == 1 && active->CExtra().NumSelectedNodes == 1};
}

// Visible and enabled always go together here: the command exists only while there is an offset to
// undo. A null symbol gives false for both, so callers may pass ActiveSymbol() untested.
TActionState ResetGridOffsetRule(const TQ5Symbol* active)
{
    // The null test has to come first, since the && then keeps CExtra() from being called on a
    // null symbol. One axis is enough: offsets of 0 and 5 count as an offset.
    const bool offset = active && (active->CExtra().GridOffsetX != 0 || active->CExtra().GridOffsetY != 0);
    return {offset, offset};
}

// Parses the typed number of levels and limits it to 0 to 100. On failure it returns false and
// leaves *levels untouched. Examples: " 7 " gives 7, "-3" gives 0, "250" gives 100, while "3.5"
// and "abc" are refused.
bool NumLevelsFromText(const std::string& text, int* levels)
{
    // Qt's conversion returns 0 on failure, which is also a valid entry, so success can only be
    // told from this flag.
    bool ok = false;
    // The text is read as a 64-bit number, so that a value beyond int is still seen as a number
    // and can be tested below. Base 10 is fixed: "010" is ten, and "0x10" is refused.
    const qlonglong value = QString::fromStdString(text).trimmed().toLongLong(&ok, 10);
    // Numbers that do not fit an int are refused, not limited: "3000000000" returns false although
    // "500" becomes 100.
    if (!ok || value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        return false;
    *levels = value < 1 ? 0 : value > 100 ? 100 : static_cast<int>(value);
    return true;
}

// ---------------------------------------------------------------- View actions

namespace {

// The engine's flag and setter behind a view toggle.
struct TEngineToggle {
    // The name is the key under which FindAction() later finds the action, so it has to match the
    // strings used in FillViewMenus().
    const char* name;
    const char* caption;
    const char* hint;
    int help;
    QKeyCombination key;
    // Flag and setter are member pointers, so a row names a property without holding an engine.
    // The engine is supplied only when the action runs or updates.
    bool TQ5Engine::*flag;
    void (TQ5Engine::*setter)(bool);
};

// Marks a table row without a shortcut. The loop compares with it and then leaves setShortcut()
// uncalled, so that this placeholder never becomes a real key binding.
constexpr QKeyCombination kNoKey{};

} // namespace

// Creates and registers the actions that the menus and toolbars look up by name afterwards. It
// therefore has to run before FillViewMenus() and FillViewToolBars(): item() leaves out a name
// that is not registered yet.
void TVorantForm::CreateViewActions()
{
    // Registers the action in actions_ for lookup by name and also adds it to the form itself. The
    // second step lets its shortcut work in the window even for an action that sits in no open
    // menu.
    auto add = [this](const char* name, const char* caption, const char* hint, int help) {
        TVorAction* a = actions_.Add(new TVorAction(this, name, "View", caption, hint, help));
        addAction(a);
        return a;
    };
    // Shared update handler for commands that need a layout window. It captures only the form, so
    // the copies stored in the actions stay usable after this function returns.
    auto window = [this](TVorAction* a) { a->setEnabled(ActiveLayoutWindow() != nullptr); };

    TVorAction* a = add("ViewZoomin", "Zoom in...", "Zoom in...|Zoom in to a rectangle defined by the mouse pointer",
                        2610);
    a->setShortcut(QKeySequence(Qt::Key_F2));
    a->SetImageIndex(44);
    // This command does not zoom by itself. It switches the engine to a single zoom-in, and the
    // rectangle is then drawn with the mouse.
    a->OnExecute = [this](TVorAction*) {
        if (ActiveLayoutWindow())
            engine_->SetSingleZoomIn(true);
    };
    a->OnUpdate = window;

    a = add("ViewZoomout", "Zoom out", "Zoom out|Return to the previous zoom level", 2620);
    a->setShortcut(QKeySequence(Qt::Key_F3));
    a->SetImageIndex(45);
    // The window is looked up again at execution, because the enabled state only reflects the last
    // update and the active window may have changed since then.
    a->OnExecute = [this](TVorAction*) {
        if (TLayoutWindow* w = ActiveLayoutWindow())
            w->View()->ZoomOut();
    };
    a->OnUpdate = window;

    a = add("ViewZoomall", "Zoom all", "Zoom all|Zooms to show all objects in the current symbol", 2630);
    a->setShortcut(QKeySequence(Qt::Key_F4));
    a->SetImageIndex(46);
    a->OnExecute = [this](TVorAction*) {
        if (TLayoutWindow* w = ActiveLayoutWindow())
            w->View()->ZoomAll();
    };
    a->OnUpdate = window;

    a = add("ViewZoomselection", "Zoom selection", "Zoom selection|Zooms to show all selected objects", 2640);
    a->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F2));
    a->SetImageIndex(47);
    // The window is used here without a test of its own, so this relies on HasSelection() being
    // true only while a layout window is active.
    a->OnExecute = [this](TVorAction*) {
        if (HasSelection())
            ActiveLayoutWindow()->View()->ZoomSelected();
    };
    a->OnUpdate = [this](TVorAction* a) { a->setEnabled(HasSelection()); };

    a = add("ViewRedraw", "Redraw window", "Redraw window|Redraw the contents of the active window", 1910);
    a->setShortcut(QKeySequence(Qt::Key_F12));
    // The full-repaint flag is set before update(), so that the paint requested by update()
    // already finds it.
    a->OnExecute = [this](TVorAction*) {
        if (TLayoutWindow* w = ActiveLayoutWindow()) {
            w->View()->SetFullRepaint(true);
            w->View()->update();
        }
    };
    a->OnUpdate = window;

    a = add("ViewShowgrid", "Show grid", "Show grid|Shows or hides the grid", 1790);
    a->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
    a->setCheckable(true);
    // The new state is derived from the grid's flag, not from the action's own check mark, which
    // Qt flips by itself on a click. Without a grid the command does nothing.
    a->OnExecute = [this](TVorAction*) {
        if (TQ5Grid* g = engine_->Grid)
            g->SetShowGrid(!g->ShowGrid);
    };
    // Writes the real state back over the mark Qt has flipped. With no grid the item shows as
    // unchecked.
    a->OnUpdate = [this](TVorAction* a) { a->setChecked(engine_->Grid && engine_->Grid->ShowGrid); };

    // One row for each plain engine switch. To add one, give a row with the flag and its matching
    // setter here, then put its name into a menu in FillViewMenus().
    const TEngineToggle toggles[] = {
        {"ViewFill", "Fill objects", "Fill|Enables or disables object fill", 1800, Qt::CTRL | Qt::Key_F,
         &TQ5Engine::Fill, &TQ5Engine::SetFill},
        {"ViewShowMeasurements", "Show measurements", "Show measurements|Show or hide measurements", 0, kNoKey,
         &TQ5Engine::ShowMeasurements, &TQ5Engine::SetShowMeasurements},
        {"ViewShowBorders", "Show outlines", "Show borders|Shows or hides the dashed outline of symbol instances",
         1840, Qt::CTRL | Qt::Key_B, &TQ5Engine::ShowBorders, &TQ5Engine::SetShowBorders},
        {"ViewShowNestedBorders", "Show nested outlines", "Shows or hides the borders of sub-symbols", 0, kNoKey,
         &TQ5Engine::ShowNestedBorders, &TQ5Engine::SetShowNestedBorders},
        {"ViewShowInteriors", "Show interiors", "Show interiors|Shows or hides the contents of symbol instances",
         1830, Qt::CTRL | Qt::Key_I, &TQ5Engine::ShowInteriors, &TQ5Engine::SetShowInteriors},
        {"ViewShowGroups", "Show group outlines", "Show group outlines|Shows or hides the dashed outline of groups",
         2385, kNoKey, &TQ5Engine::ShowGroups, &TQ5Engine::SetShowGroups},
        {"ViewShowScripts", "Show script outlines",
         "Show script outlines|Shows or hides the dashed outline of scripts", 0, kNoKey, &TQ5Engine::ShowScripts,
         &TQ5Engine::SetShowScripts},
        {"ViewShowSnapNodes", "Show snap nodes", "Show snap nodes|Shows or hides the snap nodes inside scripts", 0,
         kNoKey, &TQ5Engine::ShowSnapNodes, &TQ5Engine::SetShowSnapNodes},
        {"ViewBlackSnapNodes", "Black snap nodes",
         "Black snap nodes|Defines whether snap nodes are drawn in the layer color or in black", 0, kNoKey,
         &TQ5Engine::BlackSnapNodes, &TQ5Engine::SetBlackSnapNodes},
        {"ViewShowBitmaps", "Show bitmaps", "Show bitmaps|Shows or hides bitmap images", 2746, kNoKey,
         &TQ5Engine::ShowBitmaps, &TQ5Engine::SetShowBitmaps},
        {"ViewBitmapsActiveSymbolOnly", "Only in active symbol",
         "Only in active symbol|Shows bitmap images only in the active symbol", 2748, kNoKey,
         &TQ5Engine::BitmapsCurrentSymbolOnly, &TQ5Engine::SetBitmapsCurrentSymbolOnly},
        {"ViewBitmapsInvert", "Invert colors", "Invert colors|Shows negative image of bitmaps", 0, kNoKey,
         &TQ5Engine::InvertBitmaps, &TQ5Engine::SetInvertBitmaps},
        {"ViewBitmapsInterpolate", "Interpolate between pixels",
         "Interpolate between pixels|Uses averaging between pixel to increase resolution ", 0, kNoKey,
         &TQ5Engine::InterpolateBitmaps, &TQ5Engine::SetInterpolateBitmaps},
        {"ViewShowCoordinates", "Show coordinates",
         "Show coordinates|Shows or hides the coordinates at the mouse pointer", 1810, kNoKey,
         &TQ5Engine::ShowCoordinates, &TQ5Engine::SetCoordinates},
        {"ViewShowRulers", "Show rulers", "Show rulers|Shows or hides the rulers", 1812, kNoKey,
         &TQ5Engine::ShowRulers, &TQ5Engine::SetShowRulers},
        {"ViewLockAspect", "Lock aspect ratio", "Lock aspect ratio|Locks the aspect ratio of the layout windows", 1816,
         kNoKey, &TQ5Engine::LockAspect, &TQ5Engine::SetLockAspect},
    };
    // The table is local to this function, so the handlers below copy flag and setter from the row
    // by value. Capturing t by reference would leave them with a dangling reference.
    for (const TEngineToggle& t : toggles) {
        a = add(t.name, t.caption, t.hint, t.help);
        if (t.key != kNoKey)
            a->setShortcut(QKeySequence(t.key));
        a->setCheckable(true);
        // Reads the flag and passes its opposite to the setter: with Fill true it calls
        // SetFill(false). The change goes through the setter, not straight into the flag. The
        // get() is needed because ->* does not work on a standard smart pointer.
        a->OnExecute = [this, flag = t.flag, setter = t.setter](TVorAction*) {
            (engine_.get()->*setter)(!(engine_.get()->*flag));
        };
        a->OnUpdate = [this, flag = t.flag](TVorAction* a) { a->setChecked(engine_.get()->*flag); };
    }
    // Nested outlines are drawn only inside drawn outlines.
    FindAction("ViewShowNestedBorders")->OnUpdate = [this](TVorAction* a) {
        // This handler replaces the one the loop has just set, so it must be assigned after the
        // loop; the execute handler stays. With ShowBorders off and ShowNestedBorders on, the item
        // is grayed and unchecked, but the stored flag remains true and shows again once outlines
        // are back on.
        a->setEnabled(engine_->ShowBorders);
        a->setChecked(engine_->ShowBorders && engine_->ShowNestedBorders);
    };

    // Same scheme as TEngineToggle, but a separate type, since a pointer to a TQ5Background member
    // cannot be stored in a TQ5Engine member pointer. There is no key column because none of these
    // rows has a shortcut.
    struct TBackgroundToggle {
        const char* name;
        const char* caption;
        const char* hint;
        int help;
        bool TQ5Background::*flag;
        void (TQ5Background::*setter)(bool);
    };
    const TBackgroundToggle backgroundToggles[] = {
        {"ViewMaskDimensions", "Show mask dimensions",
         "Show mask dimensions|Shows or hides the mask dimensions in the top level symbol", 1880,
         &TQ5Background::ShowMask, &TQ5Background::SetShowMask},
        {"ViewWaferOutline", "Show wafer outline",
         "Show wafer outline|Shows or hides the wafer outline in the top level symbol", 1870,
         &TQ5Background::ShowWafer, &TQ5Background::SetShowWafer},
        {"ViewSymbolBounds", "Show s&ymbol bounds", "Show s&ymbol bounds", 0, &TQ5Background::ShowDimensions,
         &TQ5Background::SetShowDimensions},
        {"ViewShowParent", "Show parent objects",
         "Show parent objects|Shows semi-transparent parent objects in the background", 0,
         &TQ5Background::ShowParentObjects, &TQ5Background::SetShowParentObjects},
    };
    for (const TBackgroundToggle& t : backgroundToggles) {
        a = add(t.name, t.caption, t.hint, t.help);
        a->setCheckable(true);
        // background_ is read when the command runs, not when it is created, so the handler works
        // on the object the form holds at that moment.
        a->OnExecute = [this, flag = t.flag, setter = t.setter](TVorAction*) {
            (background_.get()->*setter)(!(background_.get()->*flag));
        };
        a->OnUpdate = [this, flag = t.flag](TVorAction* a) { a->setChecked(background_.get()->*flag); };
    }

    a = add("ViewLevels", "Number of levels...",
            "Number of levels...|Defines the maximum number of nesting levels that is drawn on the screen", 1850);
    a->OnExecute = [this](TVorAction*) { ViewLevelsExecute(); };

    a = add("ViewBackgroundSettings", "Background settings...", "Mask and wafer settings...", 1630);
    // The dialog's availability is tested here as well as in OnUpdate, so running the action by
    // another route than an enabled menu item still does nothing when the dialog is absent.
    a->OnExecute = [this](TVorAction*) {
        if (DialogAvailable("ShowBackgroundDialog"))
            background_->ShowBackgroundDialog();
    };
    a->OnUpdate = [](TVorAction* a) { a->setEnabled(DialogAvailable("ShowBackgroundDialog")); };

    // White and Black are two actions over one flag. Their update handlers are exact opposites, so
    // exactly one of them is checked after an update.
    a = add("ViewBkWhite", "White", "White|Select a white background", 1890);
    a->setCheckable(true);
    // The sender is passed on because ViewBackgroundExecute() takes a non-null sender as the sign
    // to change the active window only.
    a->OnExecute = [this](TVorAction* sender) { ViewBackgroundExecute(sender, false); };
    // Black is kept by each view, so the mark follows the active window. With no window it falls
    // back to the engine's value, which ViewBackgroundExecute() keeps up to date.
    a->OnUpdate = [this](TVorAction* a) {
        TLayoutWindow* w = ActiveLayoutWindow();
        a->setChecked(!(w ? w->View()->Black : engine_->Black));
    };
    a = add("ViewBkBlack", "Black", "Black|Select a black background", 1900);
    a->setCheckable(true);
    a->OnExecute = [this](TVorAction* sender) { ViewBackgroundExecute(sender, true); };
    a->OnUpdate = [this](TVorAction* a) {
        TLayoutWindow* w = ActiveLayoutWindow();
        a->setChecked(w ? w->View()->Black : engine_->Black);
    };
}

// Asks for the number of levels, starting from the current one. Cancelling and an invalid entry
// both leave the engine's value as it was.
void TVorantForm::ViewLevelsExecute()
{
    std::string text = std::to_string(engine_->NumLevels);
    if (!ShowQ6InputDlg(&text, u"Number of levels...", u"Number of hierarchy levels shown on the screen:", 1850))
        return;
    int levels = 0;
    // Only text that is no usable number gets here. A number that is merely too small or too large
    // has already been limited, so entering 250 raises no error and sets 100.
    if (!NumLevelsFromText(text, &levels)) {
        // At most 20 characters of the entry are quoted, so that a long pasted text cannot blow up
        // the message box.
        const QString shown = QString::fromStdString(text).left(20);
        ShowQ6Error(QStringLiteral("'%1' is not a valid number").arg(shown).toStdU16String().c_str(), 1850);
        return;
    }
    // The value is within 0 to 100 at this point, whatever was typed.
    engine_->SetNumLevels(levels);
}

// The sender decides the reach: a menu action changes the active window only, while a null sender
// changes all layout windows.
void TVorantForm::ViewBackgroundExecute(TVorAction* sender, bool black)
{
    if (sender) {
        if (TLayoutWindow* w = ActiveLayoutWindow())
            w->View()->SetBlack(black);
    } else {
        for (TLayoutWindow* w : LayoutWindows())
            w->View()->SetBlack(black);
    }
    // The engine's value is set in both cases, even with no window open. The White and Black items
    // read it when there is no active window.
    engine_->SetBlack(black);
}

// ---------------------------------------------------------------- automation forms

void TVorantForm::SetShowMaskDimensions(bool show) { background_->SetShowMask(show); }
// Like its neighbours, this sets the state it is given and does not flip it, so repeated calls
// have the same result. The menu's check mark follows at the next update, which reads the same
// flag.
void TVorantForm::SetShowWaferOutline(bool show) { background_->SetShowWafer(show); }
void TVorantForm::SetShowSymbolBounds(bool show) { background_->SetShowDimensions(show); }
void TVorantForm::SetShowParentObjects(bool show) { background_->SetShowParentObjects(show); }
// Rulers belong to the engine, not to the background object. This uses the same setter as the
// ViewShowRulers action.
void TVorantForm::SetShowRulers(bool show) { engine_->SetShowRulers(show); }

// The corners go to the view in the order given, without sorting or checking them. With no active
// window the call has no effect.
void TVorantForm::ZoomToArea(double xmin, double ymin, double xmax, double ymax)
{
    if (TLayoutWindow* w = ActiveLayoutWindow())
        w->View()->ZoomIn(xmin, ymin, xmax, ymax);
}

void TVorantForm::OpenSymbolByName(const std::string& name)
{
    // Both the layout and its view are needed: the first to look up the name, the second to show
    // the result. If either is absent, the call ends silently.
    TQ5Layout* layout = ActiveLayout();
    if (!layout || !layout->View)
        return;
    // An unknown name leaves the shown symbol: a view without an active
    // symbol has nothing to edit.
    if (TQ5Symbol* symbol = layout->FindSymbol(name))
        layout->View->SetActiveSymbol(symbol);
}

// ---------------------------------------------------------------- Layout menu actions

void TVorantForm::RepaintLayoutToolBar()
{
    // Called after a switch has changed its image, so that the button is redrawn at once. A
    // missing bar or panel is accepted, which lets the switches work without the toolbar.
    if (TKtToolBarPanel* bar = DockPanelTop->GetToolBar("Layout"))
        if (bar->Panel())
            bar->Panel()->update();
}

// The counterpart of CreateViewActions() for snapping, grid, drawing defaults and layers. It has
// the same order requirement: the menus and toolbars find these actions by name, so it must run
// before they are filled.
void TVorantForm::CreateLayoutActions()
{
    // Unlike the helper in CreateViewActions(), this one takes the category as a parameter,
    // because not all actions created here belong to "Layout".
    auto add = [this](const char* name, const char* category, const char* caption, const char* hint, int help) {
        TVorAction* a = actions_.Add(new TVorAction(this, name, category, caption, hint, help));
        addAction(a);
        return a;
    };

    // Snapping and selection switches; the three on the toolbar show one of
    // two images by their state.
    TVorAction* a = add("LayoutSnapGrid", "Layout", "Snap to grid", "Snap to grid", 2370);
    a->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Y));
    a->setCheckable(true);
    a->SetImageIndex(30);
    // Mark and image are set together from the grid's flag: image 30 while snapping is on, 31
    // while it is off. A missing grid counts as off.
    a->OnUpdate = [this](TVorAction* a) {
        const bool on = engine_->Grid && engine_->Grid->SnapToGrid;
        a->setChecked(on);
        a->SetImageIndex(on ? 30 : 31);
    };
    // The action is refreshed before the toolbar is repainted. In the other order the button would
    // be drawn with the image of the old state.
    a->OnExecute = [this](TVorAction* a) {
        if (TQ5Grid* g = engine_->Grid)
            g->SetSnap(!g->SnapToGrid);
        a->Update();
        RepaintLayoutToolBar();
    };

    // These switches have no setter: the handler writes the engine's flag directly. Grid snapping
    // is left out of the table because its flag belongs to the grid and is changed through
    // SetSnap().
    struct TSwitch {
        const char* name;
        const char* category;
        const char* caption;
        const char* hint;
        int help;
        bool TQ5Engine::*flag;
        int imageOn;   // -1: not on the toolbar
    };
    const TSwitch switches[] = {
        {"LayoutSnapGuidelines", "Layout", "Snap to guidelines", "Snap to guidelines", 1520,
         &TQ5Engine::SnapGuideLines, -1},
        {"LayoutSnapOrtho", "Layout", "Snap orthogonal",
         "Snap orthogonal|Snap to angles that are a multiple of 45 degrees", 1530, &TQ5Engine::SnapOrtho, -1},
        {"LayoutSnapObjects", "Layout", "Snap to objects",
         "Snap to objects|Snap to existing objects while drawing new objects", 0, &TQ5Engine::SnapObjects, -1},
        {"LayoutSingleLayer", "Layout", "Single layer",
         "Single layer|Allow only objects in the current layer to be selected", 2400, &TQ5Engine::SingleLayer, 32},
        {"LayoutLockSymbols", "Layout", "Lock symbols / groups",
         "Lock symbols/groups|Disable selection of symbol instances and groups", 2410, &TQ5Engine::LockSymbols, 34},
        {"LayersShowIndices", "", "Show layer &indices", "Shows layer indices in front of layer names", 2200,
         &TQ5Engine::ShowLayerIndices, -1},
    };
    for (const TSwitch& s : switches) {
        a = add(s.name, s.category, s.caption, s.hint, s.help);
        a->setCheckable(true);
        if (s.imageOn >= 0)
            a->SetImageIndex(s.imageOn);
        // The image for "off" has to follow directly after the one for "on": LayoutSingleLayer
        // uses 32 and 33, LayoutLockSymbols 34 and 35. Switches with -1 get no image at all.
        a->OnUpdate = [this, flag = s.flag, image = s.imageOn](TVorAction* a) {
            const bool on = engine_.get()->*flag;
            a->setChecked(on);
            if (image >= 0)
                a->SetImageIndex(on ? image : image + 1);
        };
        // Whether the row is the layer-index switch is settled once, at creation, by comparing
        // member pointers. The handler then needs only a bool.
        a->OnExecute = [this, flag = s.flag, image = s.imageOn, indices = s.flag == &TQ5Engine::ShowLayerIndices](
                           TVorAction* a) {
            // Since the flag is written directly, anything that displays it has to be refreshed
            // here: the action, then the toolbar, then the layer list.
            engine_.get()->*flag = !(engine_.get()->*flag);
            a->Update();
            if (image >= 0)
                RepaintLayoutToolBar();
            // Only this switch changes how layer names are listed, so the other switches do not
            // ask for a refresh of the layers.
            if (indices)
                PostMessage(WM_LAYERSREFRESH);
        };
    }

    // Grid.
    a = add("LayoutGridSetup", "Layout", "Grid setup...", "Grid setup...", 2420);
    a->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_G));
    a->SetImageIndex(36);
    a->OnExecute = [this](TVorAction*) {
        if (DialogAvailable("DoGridSetupDlg"))
            grid_->ShowGridDialog();
    };
    a->OnUpdate = [](TVorAction* a) { a->setEnabled(DialogAvailable("DoGridSetupDlg")); };

    a = add("LayoutGridPlus", "Layout", "Grid +", "Grid +|Increase the grid spacing", 2430);
    a->SetImageIndex(37);
    a->OnExecute = [this](TVorAction*) { grid_->Increase(); };

    a = add("LayoutGridMinus", "Layout", "Grid -", "Grid -|Decrease the grid spacing", 2440);
    a->SetImageIndex(38);
    a->OnExecute = [this](TVorAction*) { grid_->Decrease(); };

    a = add("LayoutGridOffset", "Layout", "Offset grid to node", "Offsets the grid to the selected node", 0);
    // The rule is evaluated again at execution, since the selection or the edit mode may have
    // changed after the last update. An enabled result implies an active symbol, and
    // ActiveLayout() is used untested on that basis.
    a->OnExecute = [this](TVorAction*) {
        if (GridOffsetRule(ActiveSymbol(), engine_->GetEditMode()).enabled)
            ActiveLayout()->OffsetGrid();
    };
    // The same rule sets visibility and enabling, so outside node mode the command disappears,
    // while in node mode with an unsuitable selection it stays visible but grayed.
    a->OnUpdate = [this](TVorAction* a) {
        const TActionState state = GridOffsetRule(ActiveSymbol(), engine_->GetEditMode());
        a->setVisible(state.visible);
        a->setEnabled(state.enabled);
    };

    a = add("LayoutResetGridOffset", "Layout", "Reset grid offset", "Resets the grid origin to (0,0)", 0);
    a->OnExecute = [this](TVorAction*) {
        TQ5Symbol* symbol = ActiveSymbol();
        // This also covers the null symbol, for which the rule gives a disabled state, so symbol
        // can be used below without another test.
        if (!ResetGridOffsetRule(symbol).enabled)
            return;
        symbol->ResetGridOffset();
        // A layout may have no view, in which case there is nothing to redraw. Once both offsets
        // are zero, the next update hides the command.
        if (TQ5Layout* layout = ActiveLayout(); layout->View)
            layout->View->update();
    };
    a->OnUpdate = [this](TVorAction* a) {
        const TActionState state = ResetGridOffsetRule(ActiveSymbol());
        a->setVisible(state.visible);
        a->setEnabled(state.enabled);
    };

    // Drawing defaults; each needs its dialog.
    a = add("LayoutPreferences", "Layout", "Preferences...", "Preferences...", 1640);
    a->OnExecute = [this](TVorAction*) {
        if (DialogAvailable("DoPreferencesDlg"))
            engine_->DoPreferences();
    };
    a->OnUpdate = [](TVorAction* a) { a->setEnabled(DialogAvailable("DoPreferencesDlg")); };

    a = add("LayoutWireThickness", "Layout", "Wire, arc-wire and ring settings...",
            "Wire, arc-wire and ring settings...", 2140);
    a->OnExecute = [this](TVorAction*) {
        if (DialogAvailable("DoWireSettingsDlg"))
            engine_->DoWireSettings();
    };
    a->OnUpdate = [](TVorAction* a) { a->setEnabled(DialogAvailable("DoWireSettingsDlg")); };

    a = add("LayoutTextProperties", "Layout", "Text properties...", "Text properties...", 2180);
    a->OnExecute = [this](TVorAction*) {
        if (DialogAvailable("DoTextSettingsDlg"))
            engine_->DoTextSettings();
    };
    a->OnUpdate = [](TVorAction* a) { a->setEnabled(DialogAvailable("DoTextSettingsDlg")); };

    // The two thickness commands open no dialog, so unlike the settings commands above they have
    // no update handler and stay enabled.
    a = add("WireIncreaseThickness", "Layout", "Increase wire thickness", "Increase wire thickness", 0);
    a->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_1));
    a->OnExecute = [this](TVorAction*) { engine_->DoWireIncreaseThickness(); };

    a = add("WireDecreaseThickness", "Layout", "Decrease wire thickness", "Decrease wire thickness", 0);
    a->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_2));
    a->OnExecute = [this](TVorAction*) { engine_->DoWireDecreaseThickness(); };

    // Layer list commands: on the active layout, else on the clipboard
    // layout, whose layers the layers panel lists then and the next File New
    // takes.
    const auto layerCommand = [this](void (*op)(TQ5Layout*, int), bool withRow) {
        // Builds the execute handler for a layer command. The operation is a plain function
        // pointer, so the lambdas passed in must not capture anything; they receive the layout and
        // row as arguments. Layout and clicked row are read when the command runs, not when it is
        // created.
        return [this, op, withRow](TVorAction*) {
            // Commands that concern no particular row get 0, which their operation ignores.
            op(TargetLayout(), withRow ? ClickedLayerIndex : 0);
            // The refresh is posted after every operation, whether or not it changed anything,
            // because the operations report no result here.
            PostMessage(WM_LAYERSREFRESH);
        };
    };
    a = add("LayoutAddLayers", "Layout", "Add layers...", "Add layers|Create additional layers", 2450);
    a->OnExecute = layerCommand([](TQ5Layout* l, int) { l->AddLayers(); }, false);
    a = add("LayoutRemoveLayers", "Layout", "Remove layers...", "Remove layers", 2460);
    a->OnExecute = layerCommand([](TQ5Layout* l, int row) { l->RemoveLayers(row); }, true);
    a = add("LayoutLayerProperties", "Layout", "Layer properties...",
            "Layer properties|Change the properties of a layer", 2470);
    a->OnExecute = layerCommand([](TQ5Layout* l, int row) { l->LayerProperties(row); }, true);
    a = add("LayoutDuplicateLayer", "Layout", "Duplicate layer...", "Duplicates a layer and all of its contents", 0);
    a->OnExecute = layerCommand([](TQ5Layout* l, int row) { l->DuplicateLayer(row); }, true);
    a = add("RemoveEmptyLayers", "", "Remove empty layers", "Deletes all layers that do not contain any objects", 0);
    // This command does not use layerCommand, because it has to ask for confirmation first and
    // needs the sender to decide that.
    a->OnExecute = [this](TVorAction* sender) { RemoveEmptyLayersExecute(sender); };
    // Unlike the other layer commands, this one is offered only with an active layout, not for the
    // clipboard layout.
    a->OnUpdate = [this](TVorAction* a) { a->setEnabled(ActiveLayout() != nullptr); };
    a = add("LayersHideAll", "", "&Hide all layers", "Hides all layers", 2200);
    a->OnExecute = layerCommand([](TQ5Layout* l, int) { l->HideAllLayers(); }, false);
    a = add("LayersShowAll", "", "&Show all layers", "Makes all layers visible", 2200);
    a->OnExecute = layerCommand([](TQ5Layout* l, int) { l->ShowAllLayers(); }, false);
}

// A call with a null sender skips the question and deletes at once; a call from the menu asks
// first. Any answer other than Yes leaves the layers unchanged.
void TVorantForm::RemoveEmptyLayersExecute(TVorAction* sender)
{
    if (sender && ShowQ6Message("Are you sure that you want to delete all layers that do not contain any objects? \n"
                                "This action cannot be undone.",
                                mtYesNo) != mrYes)
        return;
    TargetLayout()->RemoveEmptyLayers();
    PostMessage(WM_LAYERSREFRESH);
}

// ---------------------------------------------------------------- menus and toolbars

void TVorantForm::FillViewMenus()
{
    // Adds an action by name and silently skips a name that is not registered, so a misspelled
    // name shows up only as a missing entry. Menus share the one action object, so its state and
    // shortcut are the same everywhere.
    auto item = [this](QMenu* menu, const char* name) {
        if (TVorAction* a = FindAction(name))
            menu->addAction(a);
    };
    // Appends a submenu built from action names, in the order given. A name starting with "-"
    // becomes a separator.
    auto sub = [this, &item](QMenu* menu, const char* title, std::initializer_list<const char*> names) {
        QMenu* s = menu->addMenu(QString::fromLatin1(title));
        for (const char* name : names) {
            if (name[0] == '-')
                s->addSeparator();
            else
                item(s, name);
        }
        // States are brought up to date just before the submenu opens, so marks and grayed items
        // match the engine at that moment.
        connect(s, &QMenu::aboutToShow, this, &TVorantForm::UpdateActions);
        return s;
    };

    // View.
    QMenu* view = menuBar_->PopupMenu(kViewMenuIndex);
    for (const char* name : {"ViewZoomin", "ViewZoomout", "ViewZoomall", "ViewZoomselection"})
        item(view, name);
    view->addSeparator();
    for (const char* name : {"ViewShowgrid", "ViewFill", "ViewShowMeasurements"})
        item(view, name);
    view->addSeparator();
    sub(view, "Symbols", {"ViewShowBorders", "ViewShowNestedBorders", "ViewShowInteriors", "ViewLevels"});
    sub(view, "Groups", {"ViewShowGroups"});
    sub(view, "Scripts", {"ViewShowScripts", "ViewShowSnapNodes", "ViewBlackSnapNodes"});
    QMenu* bitmaps = sub(view, "Bitmaps", {"ViewShowBitmaps", "ViewBitmapsActiveSymbolOnly", "ViewBitmapsInvert",
                                           "ViewBitmapsInterpolate"});
    // Contrast and fading are radio items of their own; they show the level
    // of the active window, which the engine holds.
    struct TLevelItem {
        const char* name;
        const char* caption;
    };
    // Builds a submenu of three radio items in which the position is the value: for contrast, High
    // is 0, Medium 1 and Low 2. Choosing Low therefore calls SetBitmapsContrast(2), and reordering
    // the names would change their meaning.
    auto levels = [this, bitmaps](const char* title, const TLevelItem (&names)[3], int TQ5Engine::*level,
                                  void (TQ5Engine::*setter)(int)) {
        QMenu* m = bitmaps->addMenu(QString::fromLatin1(title));
        // A QActionGroup is exclusive by default, which makes the items behave as radio buttons.
        // Its parent is the menu, so the two are destroyed together.
        auto* group = new QActionGroup(m);
        for (int i = 0; i < 3; ++i) {
            QAction* a = m->addAction(QString::fromLatin1(names[i].caption));
            // Object names differ between the two submenus (High1 and High2), although the
            // captions are the same.
            a->setObjectName(QString::fromLatin1(names[i].name));
            a->setCheckable(true);
            group->addAction(a);
            // triggered is used, not toggled: it fires when the user picks an item but not on
            // setChecked(), so refreshing the marks below does not call the setter.
            connect(a, &QAction::triggered, this, [this, setter, i] { (engine_.get()->*setter)(i); });
        }
        // The marks are taken from the engine's level. A value outside 0 to 2 leaves no item
        // checked.
        const auto show = [this, group, level] {
            const QList<QAction*> items = group->actions();
            const int current = engine_.get()->*level;
            for (int i = 0; i < items.size(); ++i)
                items[i]->setChecked(i == current);
        };
        // Run once now, so that the marks are right before the first opening, and again each time
        // the menu opens, since these items are plain actions without an update handler of their
        // own.
        show();
        connect(m, &QMenu::aboutToShow, this, show);
    };
    levels("Contrast", {{"High1", "High"}, {"Medium1", "Medium"}, {"Low1", "Low"}}, &TQ5Engine::BitmapsContrast,
           &TQ5Engine::SetBitmapsContrast);
    levels("Fading", {{"High2", "High"}, {"Medium2", "Medium"}, {"Low2", "Low"}}, &TQ5Engine::BitmapsFading,
           &TQ5Engine::SetBitmapsFading);
    view->addSeparator();
    for (const char* name : {"ViewShowCoordinates", "ViewShowRulers", "ViewLockAspect"})
        item(view, name);
    view->addSeparator();
    sub(view, "Background",
        {"ViewBackgroundSettings", "-", "ViewMaskDimensions", "ViewWaferOutline", "ViewSymbolBounds", "ViewShowParent",
         "-", "ViewBkBlack", "ViewBkWhite"});
    view->addSeparator();
    item(view, "ViewRedraw");
    connect(view, &QMenu::aboutToShow, this, &TVorantForm::UpdateActions);

    // Layout: the snapping, grid and layer part goes first; the menu's
    // other commands follow it.
    QMenu* layout = menuBar_->PopupMenu(kLayoutMenuIndex);
    // The first existing entry is remembered before anything is inserted. Putting every new entry
    // in front of it keeps the call order: with X present, inserting A and then B gives A, B, X.
    // In an empty menu it is null, and Qt then appends.
    QAction* before = layout->actions().isEmpty() ? nullptr : layout->actions().first();
    auto insert = [this, layout, before](const char* name) {
        if (TVorAction* a = FindAction(name))
            layout->insertAction(before, a);
    };
    // A submenu in the middle of the menu cannot come from sub(), which appends. It is created
    // with the Layout menu as its parent, because insertMenu() does not take ownership.
    auto insertSub = [this, layout, before](const char* title, std::initializer_list<const char*> names) {
        auto* s = new QMenu(QString::fromLatin1(title), layout);
        for (const char* name : names)
            if (TVorAction* a = FindAction(name))
                s->addAction(a);
        connect(s, &QMenu::aboutToShow, this, &TVorantForm::UpdateActions);
        layout->insertMenu(before, s);
    };
    auto insertSeparator = [layout, before] { layout->insertSeparator(before); };
    insertSub("Snap to", {"LayoutSnapGrid", "LayoutSnapGuidelines", "LayoutSnapOrtho", "LayoutSnapObjects"});
    insert("LayoutSingleLayer");
    insert("LayoutLockSymbols");
    insertSeparator();
    insert("LayoutGridSetup");
    insert("LayoutGridPlus");
    insert("LayoutGridMinus");
    insertSeparator();
    insertSub("Layers", {"LayoutAddLayers", "LayoutRemoveLayers", "LayoutLayerProperties"});
    insert("LayoutPreferences");
    // The closing separator is needed only when other commands follow; in a menu that was empty it
    // would be left dangling at the end.
    if (before)
        insertSeparator();
    connect(layout, &QMenu::aboutToShow, this, &TVorantForm::UpdateActions);

    // Pop-up menus of the mode buttons.
    PopupWireProperties = new QMenu(this);
    // The three pop-ups must be created before FillViewToolBars() runs, because it hands these
    // pointers to the mode buttons.
    PopupWireProperties->setObjectName(QStringLiteral("PopupWireProperties"));
    for (const char* name : {"LayoutWireThickness", "WireIncreaseThickness", "WireDecreaseThickness"})
        item(PopupWireProperties, name);
    PopupTextProperties = new QMenu(this);
    PopupTextProperties->setObjectName(QStringLiteral("PopupTextProperties"));
    item(PopupTextProperties, "LayoutTextProperties");
    PopupScripts = new QMenu(this);
    PopupScripts->setObjectName(QStringLiteral("PopupScripts"));
    // If this action is not registered yet, item() adds nothing and the pop-up stays empty, so the
    // action has to be created first.
    item(PopupScripts, "LayoutRerunScripts");
    for (QMenu* m : {PopupWireProperties, PopupTextProperties, PopupScripts})
        connect(m, &QMenu::aboutToShow, this, &TVorantForm::UpdateActions);

    // Window and Help.
    QMenu* windows = menuBar_->PopupMenu(kWindowMenuIndex);
    // The separator is added only after existing entries, so the menu never starts with one.
    if (!windows->actions().isEmpty())
        windows->addSeparator();
    for (const char* name : {"WindowCascade", "WindowTileVer", "WindowTileHor"})
        item(windows, name);
    QMenu* help = menuBar_->PopupMenu(kHelpMenuIndex);
    item(help, "HelpContents");
    help->addSeparator();
    item(help, "HelpAbout");
    for (QMenu* m : {windows, help})
        connect(m, &QMenu::aboutToShow, this, &TVorantForm::UpdateActions);
}

// Fills the toolbars with the registered actions and skips a bar that its dock panel does not
// have. It must run after the actions are created and after FillViewMenus(), which makes the
// pop-up menus used below.
void TVorantForm::FillViewToolBars()
{
    if (TKtToolBarPanel* bar = DockPanelTop->GetToolBar("Layout")) {
        TKtButtonPanel* p = bar->Panel();
        // The first three buttons are the switches with two images. Their handlers call
        // RepaintLayoutToolBar(), which redraws this panel.
        p->AddButton(ktNormalButton, FindAction("LayoutSnapGrid"));
        p->AddButton(ktNormalButton, FindAction("LayoutSingleLayer"));
        p->AddButton(ktNormalButton, FindAction("LayoutLockSymbols"));
        p->AddButton(ktSeparator);
        p->AddButton(ktNormalButton, FindAction("LayoutGridSetup"));
        p->AddButton(ktNormalButton, FindAction("LayoutGridPlus"));
        p->AddButton(ktNormalButton, FindAction("LayoutGridMinus"));
        // The bar is shown only after its buttons have been added.
        bar->SetVisible(true);
    }
    if (TKtToolBarPanel* bar = DockPanelTop->GetToolBar("View")) {
        TKtButtonPanel* p = bar->Panel();
        for (const char* name : {"ViewZoomin", "ViewZoomout", "ViewZoomall", "ViewZoomselection"})
            p->AddButton(ktNormalButton, FindAction(name));
        bar->SetVisible(true);
    }
    if (TKtToolBarPanel* bar = DockPanelLeft->GetToolBar("Mode")) {
        TKtButtonPanel* p = bar->Panel();
        // The pop-up is optional: modes without settings of their own pass a null pointer. Unlike
        // item(), this does not test the action, so each name must belong to a registered one.
        const auto button = [this, p](const char* name, QMenu* popup = nullptr) {
            p->AddButton(ktNormalButton, FindAction(name), popup);
        };
        for (const char* name : {"ModeArrow", "ModeNodes", "ModeZoom", "ModeMeasure", "ModeCrossSection"})
            button(name);
        p->AddButton(ktSeparator);
        for (const char* name : {"ModeRect", "ModeTrapezoid", "ModeRegularPoly", "ModePoly"})
            button(name);
        // The wire, smart wire and arc-wire buttons share one pop-up menu, so a change to
        // PopupWireProperties shows on all three.
        button("ModeWire", PopupWireProperties);
        button("ModeSmartWire", PopupWireProperties);
        for (const char* name : {"ModeCircle", "ModeArc"})
            button(name);
        button("ModeArcWire", PopupWireProperties);
        button("ModeText", PopupTextProperties);
        button("ModeScript", PopupScripts);
        p->AddButton(ktSeparator);
        button("ModeComment");
        bar->SetVisible(true);
    }
}

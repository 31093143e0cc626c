// The Mode, Window, Help and menu-key commands of the main window.
#include "app/Q6MainForm.h"
#include "app/Q6MainFormView.h"
#include "app/UnitLayoutWindow.h"
#include "app/VorImages.h"
#include "components/KtDlgAbout.h"
#include "components/KtMenuPanel.h"
#include "core/document/Q5Engine.h"

#include <QActionGroup>
#include <QMdiArea>
#include <QMdiSubWindow>

// Builds the main window's commands for edit modes, window arrangement, help and the Alt+letter
// menu keys, and arranges the layout windows. Two tables and a shared helper produce the actions;
// each is registered in actions_ under its name, by which code elsewhere finds it again. Choosing
// a mode only tells the engine, and the arrangement commands work directly on the MDI area.
// HelpContents gets no handler here: CreateServiceActions looks it up and attaches one, so this
// method has to run first.
void TVorantForm::CreateModeActions()
{
    // Registering makes the action findable by name. Adding it to the form as well is what lets Qt
    // deliver its shortcut while no menu or button shows it.
    auto add = [this](const char* name, const char* category, const char* caption, const char* hint, int help) {
        TVorAction* a = actions_.Add(new TVorAction(this, name, category, caption, hint, help));
        addAction(a);
        return a;
    };

    // One action per edit mode, at most one checked; the check follows the
    // engine's mode (WMEditModeChanged), whatever changed it.
    struct TMode {
        const char* name;
        int mode;
        const char* caption;
        // A help context of 0 means no topic: HelpContextAt then goes on to the parent widgets and
        // may end at the main window's topic.
        int help;
        // Index into ModeImgList, given for each row because it does not follow the row order:
        // ModeMeasure stands near the end but uses image 3.
        int image;
    };
    const TMode modes[] = {
        {"ModeArrow", emArrow, "Edit objects", 2900, 0},
        {"ModeNodes", emNodes, "Edit nodes", 2901, 1},
        {"ModeZoom", emZoom, "Zoom", 2902, 2},
        {"ModeRect", emRect, "Insert rectangles", 2904, 5},
        {"ModeTrapezoid", emTrapezoid, "Insert trapezoids", 2905, 6},
        {"ModeRegularPoly", emRegularPoly, "Insert regular polygons", 2906, 7},
        {"ModePoly", emPoly, "Insert polygons", 2907, 8},
        {"ModeWire", emWire, "Insert wires", 232, 9},
        {"ModeSmartWire", emSmartWire, "Insert smart wires", 0, 10},
        {"ModeCircle", emCircle, "Insert circles", 2908, 11},
        {"ModeArc", emArc, "Insert circular arcs", 2909, 12},
        {"ModeArcWire", emArcWire, "Insert arc-wires and rings", 2910, 13},
        {"ModeText", emText, "Insert text", 233, 14},
        {"ModeScript", emScript, "Insert script objects", 2911, 15},
        {"ModeMeasure", emMeasure, "Measure distances", 2903, 3},
        {"ModeCrossSection", emCrossSection, "View cross section", 231, 4},
        {"ModeComment", emComment, "ModeComment", 0, 16},
    };
    auto* group = new QActionGroup(this);
    group->setExclusive(true);
    for (const TMode& m : modes) {
        // The caption doubles as the hint for the other modes; the comment mode's caption is just
        // its name, so it gets a hint of its own.
        const bool comment = m.mode == emComment;
        TVorAction* a = add(m.name, "Modes", m.caption, comment ? "Add comments" : m.caption, m.help);
        a->setCheckable(true);
        a->setChecked(m.mode == emArrow);
        a->SetImageList(ModeImgList());
        a->SetImageIndex(m.image);
        group->addAction(a);
        // Choosing the current mode again leaves it running, with whatever
        // shape it has begun.
        a->OnExecute = [this, mode = m.mode](TVorAction*) {
            if (engine_->GetEditMode() != mode)
                engine_->SetEditMode(mode);
        };
    }
    // Window arrangement.
    TVorAction* a = add("WindowCascade", "Window", "Cascade", "Cascade", 1980);
    a->SetImageIndex(50);
    a->OnExecute = [this](TVorAction*) { WindowCascadeExecute(); };
    a = add("WindowTileHor", "Window", "&Tile horizontally", "Tile horizontally", 1970);
    a->SetImageIndex(51);
    a->OnExecute = [this](TVorAction*) { TileLayoutWindows(false); };
    a = add("WindowTileVer", "Window", "Tile vertically", "Tile vertically", 1970);
    a->SetImageIndex(52);
    a->OnExecute = [this](TVorAction*) { TileLayoutWindows(true); };

    // Opens the help at the main window's topic (Q6MainFormServices.cpp).
    a = add("HelpContents", "Help", "Vorant Help", "Vorant Help", 2850);
    a->SetImageIndex(48);
    a = add("HelpAbout", "Help", "About...", "About...|Shows the program information", 2040);
    a->SetImageIndex(49);
    a->OnExecute = [](TVorAction*) { ShowVorantAbout(); };

    // Alt+letter opens a menu of the menu bar, once.
    struct TMenuKey {
        const char* name;
        const char* caption;
        Qt::Key key;
        int menu;
    };
    // The names are also looked up by ApplicationEventsHandlerMessage for single letters while the
    // underscores show. A name changed here must be changed there too, or the letter is swallowed
    // without opening a menu.
    const TMenuKey keys[] = {
        {"ActionFileMenu", "File", Qt::Key_F, kFileMenuIndex},
        {"ActionEditMenu", "Edit", Qt::Key_E, kEditMenuIndex},
        {"ActionLayoutMenu", "Layout", Qt::Key_L, kLayoutMenuIndex},
        {"ActionArrangeMenu", "Arrange", Qt::Key_A, kArrangeMenuIndex},
        {"ActionViewMenu", "View", Qt::Key_V, kViewMenuIndex},
        {"ActionHelpMenu", "Help", Qt::Key_H, kHelpMenuIndex},
    };
    for (const TMenuKey& k : keys) {
        a = add(k.name, "", k.caption, "", 0);
        a->setShortcut(QKeySequence(Qt::ALT | k.key));
        // The menu index is captured by value, since the table is gone by the time the action
        // runs.
        a->OnExecute = [this, menu = k.menu](TVorAction*) {
            UpdateActions();
            menuBar_->DoMenu(menu);
        };
    }
}

void TVorantForm::WindowCascadeExecute()
{
    mdi_->cascadeSubWindows();
}

// Lays the windows out side by side when vertical is true, else one above the other. Hidden and
// minimized windows take no share of the space.
void TVorantForm::TileLayoutWindows(bool vertical)
{
    std::vector<QMdiSubWindow*> windows;
    // Creation order keeps each window's place the same from one tiling to the next, whichever
    // window was last active.
    for (QMdiSubWindow* w : mdi_->subWindowList(QMdiArea::CreationOrder))
        if (w->isVisible() && !w->isMinimized())
            windows.push_back(w);
    if (windows.empty())
        return;
    // Maximized windows first become normal ones, else they would keep
    // filling the workspace.
    for (QMdiSubWindow* w : windows)
        if (w->isMaximized())
            w->showNormal();
    const QRect area = mdi_->viewport()->rect();
    const int n = static_cast<int>(windows.size());
    for (int i = 0; i < n; ++i) {
        QRect r;
        if (vertical) {
            // Both edges come from the same formula, so neighbours meet without gaps and the last
            // one ends at the border. With a width of 1000 and three windows the edges are 0, 333,
            // 666 and 1000, giving widths of 333, 333 and 334.
            const int left = area.width() * i / n;
            const int right = area.width() * (i + 1) / n;
            r = QRect(left, 0, right - left, area.height());
        } else {
            const int top = area.height() * i / n;
            const int bottom = area.height() * (i + 1) / n;
            r = QRect(0, top, area.width(), bottom - top);
        }
        windows[i]->setGeometry(r);
    }
    // The active window stays the active one.
    if (QMdiSubWindow* active = mdi_->activeSubWindow())
        active->raise();
}

// The main window's side panels: symbols and objects on the left, layers
// (and comments) on the right beside the libraries; each layout window
// binds them when it is activated and releases them when detached.
#include "app/Q6MainForm.h"

#include "app/UnitCommentsPanel.h"
#include "app/UnitLayersPanel.h"
#include "app/UnitLayoutWindow.h"
#include "app/UnitObjectsPanel.h"
#include "app/UnitSymbolsPanel.h"
#include "components/KtDockPanel.h"
#include "core/document/Q5Engine.h"
#include "core/document/Q5Layout.h"
#include "core/view/Q6CommentsPanel.h"
#include "core/view/Q6ObjectPanel.h"
#include "core/view/Q6SymbolPanel.h"

#include <QListWidget>
#include <QMenu>

namespace {

// Runs the main window's command of that name when it has one; else the
// layout operation that carries it out.
void RunCommand(TVorantForm* form, const char* name, const std::function<void()>& direct)
{
    // The lookup happens at each call, so a command registered after the panels were made is still
    // found. Just one of the two ways runs.
    if (TVorAction* action = form->FindAction(name)) {
        action->Execute();
        return;
    }
    direct();
}

} // namespace

// Creates the four panels, docks them and routes the layer panel's callbacks to this form. The
// popup menu takes in commands found by name, so those have to be registered before this runs; a
// missing one is left out of the menu for good.
void TVorantForm::CreatePanels()
{
    SymbolsPanel = new TSymbolsPanel(this);
    DockPanelLeft->DockTabPanel(SymbolsPanel, 220);
    ObjectsPanel = new TObjectsPanel(this);
    DockPanelLeft->DockTabPanel(ObjectsPanel, 220);

    LayersPanel = new TLayersPanel(this);
    LayersPanel->TargetLayout = [this] { return TargetLayout(); };
    LayersPanel->OnSelectLayer = [this](int row) { SelectLayer(row); };
    LayersPanel->OnToggleShown = [this](int row) { ToggleLayerShown(row); };
    LayersPanel->OnToggleLock = [this](int row) { ToggleLayerLock(row); };
    LayersPanel->OnStatus = [this](const std::string& text) { SetStatusText(text); };
    LayersPanel->OnProperties = [this](int row) {
        // Set before the command runs, because the command takes no row and relies on this index.
        // The direct call gets the row itself.
        ClickedLayerIndex = row;
        RunCommand(this, "LayoutLayerProperties", [this, row] { TargetLayout()->LayerProperties(row); });
        // The refresh is requested after the change, whichever way RunCommand took. The handlers
        // below keep the same order.
        PostMessage(WM_LAYERSREFRESH);
    };
    LayersPanel->OnShowAll = [this] {
        RunCommand(this, "LayersShowAll", [this] { TargetLayout()->ShowAllLayers(); });
        PostMessage(WM_LAYERSREFRESH);
    };
    LayersPanel->OnHideAll = [this] {
        RunCommand(this, "LayersHideAll", [this] { TargetLayout()->HideAllLayers(); });
        PostMessage(WM_LAYERSREFRESH);
    };
    LayersPanel->OnAdd = [this] {
        RunCommand(this, "LayoutAddLayers", [this] { TargetLayout()->AddLayers(); });
        PostMessage(WM_LAYERSREFRESH);
    };
    LayersPanel->OnRemove = [this] {
        RunCommand(this, "LayoutRemoveLayers", [this] { TargetLayout()->RemoveLayers(0); });
        PostMessage(WM_LAYERSREFRESH);
    };
    QMenu* popup = LayersPanel->LayersPopup;
    popup->addAction(LayersPanel->ActionProperties);
    popup->addSeparator();
    popup->addAction(LayersPanel->ActionShowAll);
    popup->addAction(LayersPanel->ActionHideAll);
    popup->addSeparator();
    popup->addAction(LayersPanel->ActionAdd);
    if (TVorAction* a = FindAction("LayoutDuplicateLayer"))
        popup->addAction(a);
    popup->addAction(LayersPanel->ActionRemove);
    for (const char* name : {"RemoveEmptyLayers", "LayersShowIndices"})
        if (TVorAction* a = FindAction(name))
            popup->addAction(a);
    // The panel is the connection's context object, so Qt drops the connection when the panel is
    // destroyed. The lambda still tests the shared pointer, which may be cleared earlier.
    connect(this, &TVorantForm::LayersRefresh, LayersPanel, [] {
        if (LayersPanel)
            LayersPanel->LayersRefresh();
    });
    // The object list's rows carry the layers' swatches.
    connect(this, &TVorantForm::LayersRefresh, ObjectsPanel, [] {
        if (ObjectsPanel)
            ObjectsPanel->ObjectViewPanelPosChange();
    });
    // The layer commands act on the row of the last press.
    LayersPanel->OnClicked = [this](int row) { ClickedLayerIndex = row; };
    DockPanelRight->DockTabPanel(LayersPanel, 220);
    CommentsPanel = new TCommentsPanel(this);
    DockPanelRight->DockTabPanel(CommentsPanel, 220);
}

// Makes the layout the one that fills the object and comment panels. The other layouts are
// detached first, so that two of them never write into the same control. A null layout changes
// nothing.
void TVorantForm::BindPanels(TQ5Layout* layout)
{
    if (!layout)
        return;
    // One layout at a time fills the panels: the one shown before lets go.
    for (TLayoutWindow* w : LayoutWindows()) {
        TQ5Layout* other = w->TheLayout();
        if (other == layout)
            continue;
        // Only a pointer to this very panel is cleared; a layout attached to some other view keeps
        // it. The two tests below follow the same rule.
        if (ObjectsPanel && other->ObjectView == ObjectsPanel->ObjectViewPanel)
            other->ObjectView = nullptr;
        if (CommentsPanel && other->CommentsView == CommentsPanel->CommentsViewPanel)
            other->CommentsView = nullptr;
        if (LayersPanel && other->LayerListView == LayersPanel->LayerListView)
            other->LayerListView = nullptr;
    }
    // The clipboard layout is released separately, as the loop reaches only layouts that have a
    // window.
    if (LayersPanel && ClipboardLayout()->LayerListView == LayersPanel->LayerListView)
        ClipboardLayout()->LayerListView = nullptr;
    if (CurrentSymbolPanel)
        CurrentSymbolPanel->Update();
    if (ObjectsPanel) {
        TQ6ObjectPanel* control = ObjectsPanel->ObjectViewPanel;
        layout->ObjectView = control;
        // The list starts at its first object, since a scroll position left by the previous layout
        // would mean nothing in this one. It is set before the position change is passed on.
        control->SetTopObject(0);
        ObjectsPanel->ObjectViewPanelPosChange();
    }
    if (CommentsPanel) {
        layout->CommentsView = CommentsPanel->CommentsViewPanel;
        CommentsPanel->CommentsViewPanel->Initialize();
    }
}

// Counterpart of BindPanels, for a layout that is being detached. It empties the panels only if
// they still belong to this layout.
void TVorantForm::UnbindPanels(TQ5Layout* layout)
{
    if (!layout)
        return;
    if (CurrentSymbolPanel)
        CurrentSymbolPanel->Update();
    // If another layout has been bound meanwhile, BindPanels has already set this pointer to null.
    // The test then fails and the new layout's list stays on screen. The comments below are
    // guarded in the same way.
    if (ObjectsPanel && layout->ObjectView == ObjectsPanel->ObjectViewPanel) {
        layout->ObjectView = nullptr;
        ObjectsPanel->ObjectViewPanel->Clear();
        // The stamp is reset together with the list, so it cannot go on vouching for contents that
        // were just cleared.
        ObjectsPanel->ObjectViewPanel->FilledStamp = 0;
        ObjectsPanel->ObjectViewPanel->update();
    }
    if (CommentsPanel && layout->CommentsView == CommentsPanel->CommentsViewPanel) {
        layout->CommentsView = nullptr;
        CommentsPanel->CommentsViewPanel->Items.clear();
        CommentsPanel->CommentsViewPanel->update();
    }
    // Cleared without a test, so the layout keeps no layer list view whichever one it had.
    layout->LayerListView = nullptr;
}

void TVorantForm::ToggleLayerLock(int index)
{
    TQ5Layout* layout = TargetLayout();
    // The lock changes first, so that a refill of the object list already sees the new state. The
    // list is refilled only when it is restricted by VisibleLayersOnly.
    layout->LockUnlockLayer(index);
    if (layout->VisibleLayersOnly)
        layout->FillObjectView(-1);
}

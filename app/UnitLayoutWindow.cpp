/*
 * Runs one MDI child window: it owns a layout with its background and mouse handler, and stacks a
 * paint box, a message pane and a tab strip. Activation makes its view the engine's active view
 * and binds the form's panels to its layout; closing undoes both before the window is deleted. An
 * event filter on the view takes over the wheel and refits the symbol on resizes until the user
 * works in the view. WindowNumber orders the windows and doubles as the index in the tab strip
 * that each maximized window draws for itself.
 */
#include "app/UnitLayoutWindow.h"

#include "app/Q6MainForm.h"
#include "components/KtDialogs.h"
#include "components/KtTabControl.h"
#include "core/document/Q5Engine.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/modes/Q5MouseHandler.h"
#include "core/objects/VorObject.h"
#include "core/scripting/ScriptRun.h"
#include "core/view/Q5Background.h"
#include "core/view/Q6PaintBox.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMdiArea>
#include <QMenu>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QSplitter>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cstdlib>

// Builds and links everything first and joins the form's MDI area last, so that the activation
// which follows finds a complete window. The form must not be null. The number is only a starting
// value: UpdateTabs may renumber the window.
TLayoutWindow::TLayoutWindow(TVorantForm* form, const std::string& caption, int number)
    : QMdiSubWindow(nullptr), WindowNumber(number), form_(form)
{
    // An accepted close deletes the window, and the layout, background and mouse handler go with
    // it.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("LayoutWindow"));
    layout_ = std::make_unique<TQ5Layout>();
    background_ = std::make_unique<TQ5Background>();
    background_->Loaded();
    mouseHandler_ = std::make_unique<TQ5MouseHandler>();

    auto* client = new QWidget(this);
    auto* box = new QVBoxLayout(client);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    splitter_ = new QSplitter(Qt::Vertical, client);
    splitter_->setHandleWidth(5);
    view_ = new TQ6PaintBox(splitter_);
    view_->setObjectName(QStringLiteral("Q6PaintBox"));
    view_->setFocusPolicy(Qt::StrongFocus);
    view_->installEventFilter(this);
    view_->Xmin = view_->Ymin = -80000000;
    view_->Xmax = view_->Ymax = 80000000;
    view_->SymbolBoundsColor = 40447;
    view_->SymbolBoundsStyle = 1;
    view_->RulerColor = 0xC0C0C0;
    view_->ShowNestedBorders = false;
    view_->ShowSnapNodes = false;
    view_->UseHighDPI = false;
    // The view holds plain pointers to the background, the mouse handler and the layout, all owned
    // by this window. They have to outlive the view, which the destructor sees to.
    view_->Background = background_.get();
    if (Engine)
        view_->Grid = Engine->Grid;
    view_->Loaded();
    mouseHandler_->View = view_;
    view_->SetMouseHandler(mouseHandler_.get());
    view_->SetLayout(layout_.get());
    layout_->View = view_;
    memo_ = new QPlainTextEdit(splitter_);
    memo_->setObjectName(QStringLiteral("TheMemo"));
    memo_->setReadOnly(true);
    memo_->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont mono(QStringLiteral("Monospace"));
    mono.setStyleHint(QFont::TypeWriter);
    mono.setPixelSize(13);
    memo_->setFont(mono);
    // With this policy the actions added to the memo form its context menu in place of the
    // standard editing menu.
    memo_->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto addMemoItem = [this](const char* text, auto handler) {
        auto* item = new QAction(QString::fromLatin1(text), memo_);
        connect(item, &QAction::triggered, this, handler);
        memo_->addAction(item);
    };
    addMemoItem("Copy", [this] { CopyMemo(); });
    addMemoItem("Clear", [this] { ClearMemo(); });
    addMemoItem("Close", [this] { CloseMemo(true); });
    view_->OnPopup = [this](TQ6PaintBox*, int x, int y, int kind) { LayoutPaintBoxPopup(x, y, kind); };
    CreatePopupMenus();
    splitter_->addWidget(view_);
    splitter_->addWidget(memo_);
    // Extra height goes to the view, index 0, and not to the message pane. The view cannot be
    // dragged shut, while the pane can.
    splitter_->setStretchFactor(0, 1);
    splitter_->setCollapsible(0, false);
    box->addWidget(splitter_, 1);
    tabs_ = new TKtTabControl(client);
    tabs_->setObjectName(QStringLiteral("TheTabControl"));
    tabs_->setFixedHeight(19);
    // Stays hidden until UpdateTabs finds the window maximized and more than one tab to show.
    tabs_->setVisible(false);
    connect(tabs_, &TKtTabControl::Change, this, [this] { TheTabControlChange(); });
    box->addWidget(tabs_);
    setWidget(client);

    layout_->OnProgress = [this](TQ5Layout*, int percent) {
        if (form_)
            form_->ShowProgress(percent);
    };
    layout_->OnMessage = [this](TQ5Layout*, const char16_t* text) {
        // A null text is passed on as an empty message, since building a string from a null
        // pointer is undefined.
        TheLayoutMessage(text ? std::u16string(text) : std::u16string());
    };

    // Needs layout_, whose Incomplete flag decides on the suffix. The strip is still hidden, so
    // the other windows are not touched yet.
    SetCaption(caption);
    resize(850, 688);
    // Passing false hides the pane whatever its state, so a new window starts without it.
    CloseMemo(false);
    form_->MdiArea()->addSubWindow(this);
    // The window itself is already in the list, so a size of 1 means that there is no other.
    const bool first = form_->MdiArea()->subWindowList().size() == 1;
    if (first)
        showMaximized();
    else
        show();
    form_->MdiArea()->setActiveSubWindow(this);
    // Only now does the window have its MDI area and its shown state, both of which the strip
    // depends on.
    UpdateTabs();
}

TLayoutWindow::~TLayoutWindow()
{
    // The engine must not keep a pointer to a view that is about to be deleted.
    if (Engine && Engine->GetActiveView() == view_)
        Engine->SetActiveView(nullptr);
    // The view's drawing threads read the layout: the view goes first.
    view_->SetLayout(nullptr);
    // Deleted by hand because the base class would delete its child widgets only after this
    // class's members, and with them the layout, are gone.
    delete view_;
    view_ = nullptr;
}

std::string TLayoutWindow::Caption() const
{
    return windowTitle().toStdString();
}

// The suffix becomes part of the window title, so Caption() returns it too. When the strip is
// visible, the windows refresh their tabs, as each strip lists the captions of the others.
void TLayoutWindow::SetCaption(const std::string& caption)
{
    setWindowTitle(QString::fromStdString(layout_ && layout_->Incomplete ? caption + " (not loaded completely)"
                                                                         : caption));
    if (tabs_ && tabs_->isVisible())
        for (TLayoutWindow* w : form_->LayoutWindows())
            w->UpdateTabs();
}

// A caption that starts with '<' is used whole, even with slashes in it. Otherwise the part after
// the last slash is taken, so "/work/a/chip" gives "chip".
std::string TLayoutWindow::TabText() const
{
    const std::string caption = Caption();
    if (!caption.empty() && caption.front() == '<')
        return caption;
    const auto slash = caption.find_last_of('/');
    return slash == std::string::npos ? caption : caption.substr(slash + 1);
}

void TLayoutWindow::ShowActiveSymbol()
{
    // The view must have the symbol first, as FitActiveSymbol works on the view's active symbol
    // and not on the layout's.
    view_->SetActiveSymbol(layout_->GetActiveSymbol());
    FitActiveSymbol();
}

void TLayoutWindow::FitActiveSymbol()
{
    // Forgets the previous fit before the early return, so that later resizes do not refit for a
    // symbol that was not fitted.
    fittedLevel_ = nullptr;
    TQ5Symbol* s = view_->GetActiveSymbol();
    if (!s || s->IsEmpty() || view_->width() <= 0 || view_->height() <= 0)
        return;
    // The ruler band's width depends on the scale factor, which the view
    // learns only when it first paints.
    if (view_->ScaleFactor == 0)
        view_->GetScaleFactorFromMonitor();
    // The fit has to work with the widget's present size, so the pixel size is set first;
    // eventFilter does the same on a resize.
    view_->PixelWidth = view_->width();
    view_->PixelHeight = view_->height();
    Fit(s);
}

void TLayoutWindow::Fit(TQ5Symbol* s)
{
    // A symbol of no extent keeps the window it was shown with: zooming to
    // it would only say that the maximum zoom level is reached.
    const std::array<double, 4> bounds = s->Bounds();
    // Elements 0 and 2 give one axis, 1 and 3 the other. One thin side is enough to skip the zoom:
    // bounds of 10 by 0 are not fitted.
    if (bounds[2] - bounds[0] < 0.02 || bounds[3] - bounds[1] < 0.02) {
        fittedLevel_ = nullptr;
        return;
    }
    view_->ZoomAll();
    // Read after ZoomAll, so that it names the zoom level which this fit left as the current one.
    fittedLevel_ = s->CExtra().ZoomHistory;
}

bool TLayoutWindow::FitStillShown() const
{
    if (!fittedLevel_)
        return false;
    const TQ5Symbol* s = view_->GetActiveSymbol();
    // The remembered pointer is followed only once it equals the symbol's current level, so a
    // level that no longer exists is never read. A next level after it also ends the fit.
    return s && s->CExtra().ZoomHistory == fittedLevel_ && !fittedLevel_->GetNextLevel();
}

bool TLayoutWindow::eventFilter(QObject* watched, QEvent* event)
{
    // The window gets its final size only after it was laid out in the
    // frame and the frame's docks and status line have settled, which may
    // be after the view's first frame. Until the user works in the view or
    // changes its zoom, a new size fits the whole symbol again; the view's
    // own rule for a new size keeps the area, which would cut it off.
    if (watched == view_ && fittedLevel_) {
        switch (event->type()) {
        case QEvent::Resize:
            if (FitStillShown()) {
                // The filter runs before the view handles the event, so the new size comes from
                // the event and is set before the zoom.
                const auto* resize = static_cast<QResizeEvent*>(event);
                view_->PixelWidth = resize->size().width();
                view_->PixelHeight = resize->size().height();
                Fit(view_->GetActiveSymbol());
            } else {
                // The zoom is no longer that of the fit, so this and later resizes are left to the
                // view's own rule.
                fittedLevel_ = nullptr;
            }
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::Drop:
            // Only the tracking ends here; the event itself goes on to its normal handling.
            fittedLevel_ = nullptr;
            break;
        default:
            break;
        }
    }
    if (watched == view_ && event->type() == QEvent::Wheel) {
        ViewWheel(static_cast<QWheelEvent*>(event));
        // Returning true keeps the event from the view's own wheel handling, so one notch does not
        // count twice.
        return true;
    }
    return QMdiSubWindow::eventFilter(watched, event);
}

// Collects wheel movement until it makes a full notch of 120 units and then takes one step: four
// events of 30 give one step, and so does a single one of 360.
void TLayoutWindow::ViewWheel(QWheelEvent* event)
{
    event->accept();
    const quint64 stamp = event->timestamp();
    // Drops events that were queued during the previous step. If a step for stamp 1000 took 300
    // ms, one stamped 1200 is dropped and one stamped 1301 counts. A stamp of 0 carries no time
    // and is let through.
    if (stamp != 0 && stamp <= wheelQueuedUntil_)
        return;
    wheelDelta_ += event->angleDelta().y();
    if (std::abs(wheelDelta_) < 120)
        return;
    const bool up = wheelDelta_ > 0;
    // The rest beyond the notch is dropped, so a change of direction starts from zero.
    wheelDelta_ = 0;
    QElapsedTimer timer;
    timer.start();
    bool handled = false;
    const TShiftState shift = ShiftStateOf(event->modifiers(), event->buttons());
    const QPoint global = event->globalPosition().toPoint();
    if (up)
        FormMouseWheelUp(shift, global, handled);
    else
        FormMouseWheelDown(shift, global, handled);
    // What the window system queued while the step was taken is part of
    // the same burst.
    if (stamp != 0)
        wheelQueuedUntil_ = stamp + static_cast<quint64>(timer.elapsed());
}

void TLayoutWindow::FormMouseWheelDown(TShiftState shift, QPoint mousePos, bool& handled)
{
    // Steps are taken only in the engine's active view, so a window in the background does not
    // react to the wheel.
    if (!Engine || Engine->GetActiveView() != view_)
        return;
    QPoint p = view_->mapFromGlobal(mousePos);
    // The right and bottom edges lie outside: a view 800 wide takes x from 0 to 799. A miss leaves
    // handled as it was.
    if (p.x() < 0 || p.y() < 0 || p.x() >= view_->width() || p.y() >= view_->height())
        return;
    view_->MouseWheelDown(p, shift);
    handled = true;
}

void TLayoutWindow::FormMouseWheelUp(TShiftState shift, QPoint mousePos, bool& handled)
{
    // The counterpart of FormMouseWheelDown, under the same conditions: the view is the active one
    // and the pointer is inside it.
    if (!Engine || Engine->GetActiveView() != view_)
        return;
    QPoint p = view_->mapFromGlobal(mousePos);
    if (p.x() < 0 || p.y() < 0 || p.x() >= view_->width() || p.y() >= view_->height())
        return;
    view_->MouseWheelUp(p, shift);
    handled = true;
}

// ---------------------------------------------------------------- activation

void TLayoutWindow::FormActivate()
{
    // A closing window has given up the active view and the panels; a late activation must not
    // bind them again.
    if (Closing)
        return;
    // Has to be read before SetActiveView, after which the answer would always be yes.
    const bool wasActive = Engine && Engine->GetActiveView() == view_;
    if (Engine)
        Engine->SetActiveView(view_);
    form_->BindPanels(layout_.get());
    // A load or a script run draws nothing until its layout is whole: a box
    // it shows may activate the window meanwhile.
    const bool filling = layout_->Loading || ScriptRun::Fills(layout_.get());
    if (!filling)
        view_->PaintSuspended = false;
    view_->update();
    // The status line tells of the window now worked in: what a run or a
    // command finished while another view was the active one is shown now.
    if (!wasActive && !filling)
        if (TQ5Symbol* s = layout_->GetActiveSymbol())
            s->PrintSelectionInfo();
    // At once: the panel must not list another layout's layers while this
    // window draws its first frame.
    form_->Dispatch(WM_LAYERSREFRESH);
}

// Undoes FormActivate: gives up the active view, unbinds the panels and suspends painting. It may
// run twice for one close, from FormCloseQuery and again from closeEvent; by then the view is no
// longer the active one, so the first step is skipped.
void TLayoutWindow::DetachPanels()
{
    if (Engine && Engine->GetActiveView() == view_)
        Engine->SetActiveView(nullptr);
    form_->UnbindPanels(layout_.get());
    view_->PaintSuspended = true;
}

// ---------------------------------------------------------------- closing

bool TLayoutWindow::FormCloseQuery()
{
    bool mayClose = true;
    // An unchanged layout closes without a question.
    if (layout_->GetHasChanged()) {
        const std::string text = "The layout " + Caption() + " has changed.\nDo you want to save it?";
        switch (ShowQ6Message(text, mtYesNoCancel)) {
        case mrNo:
            DetachPanels();
            break;
        case mrYes:
            form_->SaveLayout(layout_.get());
            // A layout that still counts as changed was not saved, so the window stays open and
            // keeps its panels.
            mayClose = !layout_->GetHasChanged();
            if (mayClose)
                DetachPanels();
            break;
        default:
            // Cancel, or any answer other than yes and no, keeps the window open.
            mayClose = false;
            break;
        }
    }
    // Set in both cases, so a refused close leaves the window fully usable.
    Closing = mayClose;
    if (mayClose && form_->LayoutWindows().empty()) {
        // The last layout window leaves its layers for the next new layout.
        form_->ClipboardLayout()->CopyLayers(layout_.get());
    }
    return mayClose;
}

void TLayoutWindow::closeEvent(QCloseEvent* event)
{
    // With Closing already set the question has been answered before, so the user is not asked
    // twice.
    if (!Closing && !FormCloseQuery()) {
        event->ignore();
        return;
    }
    Closing = true;
    // Looked up while this window is still the active one. Closing a window in the background
    // leaves the choice of active window alone.
    TLayoutWindow* neighbour = form_->MdiArea()->activeSubWindow() == this ? NeighbourTab() : nullptr;
    DetachPanels();
    QMdiSubWindow::closeEvent(event);
    // The window still exists here: deletion on close happens only after this handler has
    // returned.
    form_->LayoutWindowClosed(this);
    // The next close (Ctrl+W again) must hit the tab the user sees beside
    // the closed one, not whichever window the frame would pick.
    if (neighbour)
        form_->MdiArea()->setActiveSubWindow(neighbour);
}

// Picks the nearest higher number, else the nearest lower one, skipping windows that are closing.
// With numbers 0, 1 and 3, closing 1 gives 3 and closing 3 gives 1; a lone window gives null.
TLayoutWindow* TLayoutWindow::NeighbourTab() const
{
    TLayoutWindow* next = nullptr;
    TLayoutWindow* before = nullptr;
    for (TLayoutWindow* w : form_->LayoutWindows()) {
        if (w == this || w->Closing)
            continue;
        if (w->WindowNumber > WindowNumber && (!next || w->WindowNumber < next->WindowNumber))
            next = w;
        if (w->WindowNumber < WindowNumber && (!before || w->WindowNumber > before->WindowNumber))
            before = w;
    }
    return next ? next : before;
}

// ---------------------------------------------------------------- tab strip

void TLayoutWindow::resizeEvent(QResizeEvent* event)
{
    QMdiSubWindow::resizeEvent(event);
    UpdateTabs();
}

void TLayoutWindow::changeEvent(QEvent* event)
{
    QMdiSubWindow::changeEvent(event);
    // Maximizing and restoring decide whether the strip is shown at all.
    if (event->type() == QEvent::WindowStateChange)
        UpdateTabs();
}

void TLayoutWindow::UpdateTabs()
{
    // Resize and state events can arrive while the constructor has not yet made the strip.
    if (!tabs_)
        return;
    // Only a maximized window hides its neighbours and needs tabs to reach them.
    if (!isMaximized()) {
        tabs_->SetTabs({});
        tabs_->setVisible(false);
        return;
    }
    const QList<QMdiSubWindow*> children = mdiArea() ? mdiArea()->subWindowList(QMdiArea::CreationOrder)
                                                     : QList<QMdiSubWindow*>{};
    std::vector<int> numbers;
    for (QMdiSubWindow* c : children) {
        auto* lw = qobject_cast<TLayoutWindow*>(c);
        // MDI children of another class get the marker number, which the search below passes over.
        numbers.push_back(lw ? lw->WindowNumber : kNoTabNumber);
    }
    std::vector<bool> taken(children.size(), false);
    std::vector<std::string> texts;
    // Each pass takes the smallest number not yet used and makes the pass count the window's new
    // number: 4, 2 and 7 become 1, 0 and 2. The search reads the copied numbers, so renumbering on
    // the way does not disturb it. For equal numbers the window created first wins.
    for (int pass = 0; pass < static_cast<int>(children.size()); ++pass) {
        int pick = -1;
        for (int i = 0; i < static_cast<int>(children.size()); ++i)
            if (!taken[i] && numbers[i] < kNoTabNumber && (pick < 0 || numbers[i] < numbers[pick]))
                pick = i;
        if (pick < 0)
            break;
        taken[pick] = true;
        auto* lw = qobject_cast<TLayoutWindow*>(children[pick]);
        if (lw && !lw->Closing) {
            lw->WindowNumber = pass;
            texts.push_back(lw->TabText());
        }
    }
    tabs_->SetTabs(texts);
    // Uses the number just assigned in the loop, so it has to come after the renumbering.
    tabs_->SetTabIndex(WindowNumber);
    tabs_->setVisible(texts.size() > 1);
}

void TLayoutWindow::TheTabControlChange()
{
    const int selected = tabs_->GetTabIndex();
    // The window's own tab needs no switch.
    if (selected == WindowNumber)
        return;
    for (TLayoutWindow* w : form_->LayoutWindows()) {
        if (w->WindowNumber == selected) {
            form_->MdiArea()->setActiveSubWindow(w);
            return;
        }
    }
}

// ---------------------------------------------------------------- view popups

QAction* TLayoutWindow::AddLinkedItem(QMenu* menu, const char* actionName, bool ownVisibility)
{
    // A name that the form does not know adds nothing and gives null, which the users of the
    // stored items have to expect.
    TVorAction* action = form_->FindAction(actionName);
    if (!action)
        return nullptr;
    // An item of its own, so that hiding it for one kind of popup leaves the
    // main window's menus alone.
    auto* item = new QAction(menu);
    item->setObjectName(QString::fromLatin1(actionName));
    // Copies the action's present state to the item. With ownVisibility the visibility is left
    // out, because PopupMenuFor sets it for each popup and a later change of the action would
    // overwrite it.
    const auto follow = [item, action, ownVisibility] {
        item->setText(action->text());
        item->setIcon(action->icon());
        item->setShortcut(action->shortcut());
        item->setEnabled(action->isEnabled());
        item->setCheckable(action->isCheckable());
        item->setChecked(action->isChecked());
        if (!ownVisibility)
            item->setVisible(action->isVisible());
    };
    // The first call fills the item; after that each change of the action repeats it. The item is
    // the connection's context, so the link ends when the item is deleted.
    follow();
    connect(action, &QAction::changed, item, follow);
    connect(item, &QAction::triggered, action, [action] { action->Execute(); });
    menu->addAction(item);
    return item;
}

QMenu* TLayoutWindow::AddSubMenu(QMenu* menu, const char* title, std::initializer_list<const char*> actionNames)
{
    auto* sub = new QMenu(QString::fromLatin1(title), menu);
    for (const char* name : actionNames)
        AddLinkedItem(sub, name);
    // A submenu for which no action was found is thrown away, so that no empty entry appears.
    if (sub->actions().isEmpty()) {
        delete sub;
        return nullptr;
    }
    menu->addMenu(sub);
    return sub;
}

// Builds the menus once, in the constructor; PopupMenuFor later only picks one and sets
// visibilities. An entry starting with '-' in the name lists stands for a separator.
void TLayoutWindow::CreatePopupMenus()
{
    const auto items = [this](QMenu* menu, std::initializer_list<const char*> names) {
        for (const char* name : names) {
            if (name[0] == '-')
                menu->addSeparator();
            else
                AddLinkedItem(menu, name);
        }
    };
    const auto snapTo = [this](QMenu* menu) {
        AddSubMenu(menu, "Snap to", {"LayoutSnapGrid", "LayoutSnapGuidelines", "LayoutSnapOrtho"});
    };

    menuArrow1_ = new QMenu(this);
    menuArrow1_->setObjectName(QStringLiteral("MenuArrow1"));
    // The items added with true are those that PopupMenuFor shows or hides by the kind of object
    // clicked.
    menuOpenSymbol_ = AddLinkedItem(menuArrow1_, "ArrangeOpen", true);
    menuProperties_ = AddLinkedItem(menuArrow1_, "EditProperties", true);
    menuCloneSymbol_ = AddLinkedItem(menuArrow1_, "ArrangeClone", true);
    menuRerunScript_ = AddLinkedItem(menuArrow1_, "RerunScript", true);
    menuCrossSection_ = AddLinkedItem(menuArrow1_, "LayoutCrossSection", true);
    items(menuArrow1_, {"EditConvertArcIntoWire", "-", "EditCut", "EditCopy", "EditDelete", "EditDuplicate", "-"});
    AddSubMenu(menuArrow1_, "Transform",
               {"EditMove", "EditRotate", "EditScale", "EditMirror", "EditMirrorH", "EditMirrorV", "EditGrowShrink"});
    AddSubMenu(menuArrow1_, "Shaping",
               {"BooleanMerge", "BooleanIntersect", "BooleanXOR", "BooleanSubtract", "BooleanInvert",
                "EditConvertIntoPolygons", "EditRoundCorners", "EditConnectWires"});
    AddSubMenu(menuArrow1_, "Align",
               {"AlignLeft", "AlignCenter", "AlignRight", "AlignTop", "AlignMiddle", "AlignBottom", "AlignSpecial"});
    items(menuArrow1_, {"EditClipSlice", "LayoutResetGridOffset"});

    menuArrow2_ = new QMenu(this);
    menuArrow2_->setObjectName(QStringLiteral("MenuArrow2"));
    items(menuArrow2_, {"EditUndo", "EditPaste", "-", "ArrangeClose", "LayoutCrossSection", "-"});
    snapTo(menuArrow2_);
    items(menuArrow2_, {"-", "ViewBackgroundSettings", "LayoutPreferences", "LayoutResetGridOffset"});

    menuEditNode_ = new QMenu(this);
    menuEditNode_->setObjectName(QStringLiteral("MenuEditNode"));
    items(menuEditNode_, {"EditProperties", "EditConvertArcIntoWire", "EditRemoveNode", "EditRoundNodes", "-",
                          "EditUndo", "EditTransform", "-"});
    snapTo(menuEditNode_);
    items(menuEditNode_, {"LayoutGridOffset", "LayoutResetGridOffset"});

    menuGeneral_ = new QMenu(this);
    menuGeneral_->setObjectName(QStringLiteral("MenuGeneral"));
    items(menuGeneral_, {"EditUndo", "EditDuplicate", "EditTransform", "EditProperties"});
    // Kept apart from the list above because its visibility follows whether the action is enabled
    // at the time of the popup.
    convertIntoWire3_ = AddLinkedItem(menuGeneral_, "EditConvertArcIntoWire", true);
    menuGeneral_->addSeparator();
    wireSettings1_ = AddLinkedItem(menuGeneral_, "LayoutWireThickness", true);
    textProperties1_ = AddLinkedItem(menuGeneral_, "LayoutTextProperties", true);
    items(menuGeneral_, {"LayoutResetGridOffset"});

    menuMeasure_ = new QMenu(this);
    menuMeasure_->setObjectName(QStringLiteral("MenuMeasure"));
    items(menuMeasure_, {"HideMeasurement", "AddMeasurement", "LayoutCrossSection", "-", "RemoveMeasurements"});

    actionRemoveHGuides_ = new QAction(QStringLiteral("Remove guidelines"), this);
    actionRemoveHGuides_->setObjectName(QStringLiteral("ActionRemoveHGuides"));
    actionRemoveHGuides_->setToolTip(QStringLiteral("Remove guidelines"));
    actionRemoveHGuides_->setStatusTip(QStringLiteral("Removes all horizontal guidelines"));
    connect(actionRemoveHGuides_, &QAction::triggered, this, [this] { ActionRemoveHGuidesExecute(); });
    actionRemoveVGuides_ = new QAction(QStringLiteral("Remove guidelines"), this);
    actionRemoveVGuides_->setObjectName(QStringLiteral("ActionRemoveVGuides"));
    actionRemoveVGuides_->setToolTip(QStringLiteral("Remove guidelines"));
    actionRemoveVGuides_->setStatusTip(QStringLiteral("Removes all vertical guidelines"));
    connect(actionRemoveVGuides_, &QAction::triggered, this, [this] { ActionRemoveVGuidesExecute(); });
    popupVRuler_ = new QMenu(this);
    popupVRuler_->setObjectName(QStringLiteral("PopupVRuler"));
    // The pairing is crosswise: the vertical ruler's menu removes the horizontal guidelines, and
    // the horizontal ruler's menu the vertical ones.
    popupVRuler_->addAction(actionRemoveHGuides_);
    popupHRuler_ = new QMenu(this);
    popupHRuler_->setObjectName(QStringLiteral("PopupHRuler"));
    popupHRuler_->addAction(actionRemoveVGuides_);
}

// Values from 0 up are kinds of object and share one menu; negative values each name a menu of
// their own situation. An unknown negative value gives null.
QMenu* TLayoutWindow::PopupMenuFor(int kind)
{
    const auto show = [](QAction* item, bool visible) {
        if (item)
            item->setVisible(visible);
    };
    const auto makeDefault = [this](QAction* item) {
        if (item)
            menuArrow1_->setDefaultAction(item);
    };
    QMenu* menu = nullptr;
    if (kind == okSymbol) {
        // The menu is shared and keeps its state between popups, so each object branch sets all
        // five items and not just those that differ.
        show(menuOpenSymbol_, true);
        show(menuProperties_, true);
        show(menuCloneSymbol_, true);
        show(menuCrossSection_, false);
        show(menuRerunScript_, false);
        makeDefault(menuOpenSymbol_);
        menu = menuArrow1_;
    } else if (kind == okMeasurement) {
        show(menuCrossSection_, true);
        show(menuOpenSymbol_, false);
        show(menuProperties_, false);
        show(menuCloneSymbol_, false);
        show(menuRerunScript_, false);
        makeDefault(menuCrossSection_);
        menu = menuArrow1_;
    } else if (kind >= 0) {
        show(menuProperties_, true);
        show(menuOpenSymbol_, false);
        show(menuCrossSection_, false);
        show(menuCloneSymbol_, false);
        // Running a script again is offered for script objects only.
        show(menuRerunScript_, kind == okScript);
        makeDefault(menuProperties_);
        menu = menuArrow1_;
    } else if (kind == -1) {
        menu = menuArrow1_;
    } else if (kind == -2) {
        menu = menuArrow2_;
    } else if (kind == -3) {
        menu = menuEditNode_;
    } else if (kind == -4) {
        TVorAction* convert = form_->FindAction("EditConvertArcIntoWire");
        // Brings the action's enabled state up to date before it is read below, as the selection
        // may have changed since.
        if (convert)
            convert->Update();
        show(convertIntoWire3_, convert && convert->isEnabled());
        const int mode = Engine ? Engine->GetEditMode() : 0;
        show(wireSettings1_, mode == 7 || mode == 11);
        show(textProperties1_, mode == 12);
        menu = menuGeneral_;
    } else if (kind == -5) {
        menu = menuMeasure_;
    } else if (kind == -6) {
        menu = popupVRuler_;
    } else if (kind == -7) {
        menu = popupHRuler_;
    }
    if (!menu)
        return nullptr;
    const QList<QAction*> entries = menu->actions();
    // A menu that holds nothing but separators is not opened. Hidden items still count as entries
    // here.
    const bool hasItems =
        std::any_of(entries.begin(), entries.end(), [](const QAction* a) { return !a->isSeparator(); });
    return hasItems ? menu : nullptr;
}

void TLayoutWindow::LayoutPaintBoxPopup(int x, int y, int kind)
{
    if (QMenu* menu = PopupMenuFor(kind)) {
        // The click that opens the menu may just have changed the selection.
        form_->UpdateActions();
        // The position arrives in the view's coordinates, while popup() needs global ones.
        menu->popup(view_->mapToGlobal(QPoint(x, y)));
    }
}

void TLayoutWindow::ActionRemoveHGuidesExecute()
{
    view_->HGuides.RemoveAllGuideLines();
    // Removing the guidelines changes only the view's data; the repaint makes them disappear from
    // the screen.
    view_->update();
}

void TLayoutWindow::ActionRemoveVGuidesExecute()
{
    view_->VGuides.RemoveAllGuideLines();
    view_->update();
}

// ---------------------------------------------------------------- message pane

void TLayoutWindow::ShowMemo()
{
    memo_->setVisible(true);
    // A pane dragged shut, or not yet given a size, gets 150 pixels: a splitter 600 high is
    // divided into 450 and 150. The maximum keeps the view's share at 1 or more when the splitter
    // is lower than that.
    if (memo_->height() < 20) {
        const int total = splitter_->height();
        splitter_->setSizes({std::max(total - 150, 1), 150});
    }
}

void TLayoutWindow::TheLayoutMessage(const std::u16string& text)
{
    // Each message opens the pane again, even if the user has closed it.
    ShowMemo();
    if (memo_->document()->isEmpty())
        memo_->clear();
    memo_->appendPlainText(QString::fromStdU16String(text));
}

void TLayoutWindow::CloseMemo(bool sender)
{
    // With true the call toggles the pane, with false it only hides it. isHidden() tells whether
    // the pane itself was hidden; isVisible() would also be false while the window is not on
    // screen.
    if (sender && memo_->isHidden())
        ShowMemo();
    else
        memo_->setVisible(false);
}

void TLayoutWindow::ClearMemo()
{
    memo_->clear();
}

void TLayoutWindow::CopyMemo()
{
    // Copies the selection, or the whole text when nothing is selected. selectedText() separates
    // lines with the Unicode paragraph separator, which is turned into ordinary line breaks for
    // other programs.
    QString text = memo_->textCursor().selectedText();
    if (text.isEmpty())
        text = memo_->toPlainText();
    else
        text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    QGuiApplication::clipboard()->setText(text);
}

// The libraries panel.
#include "app/UnitLibrariesPanel.h"
#include "app/PanelWidgets.h"

#include "core/document/Q5Engine.h"
#include "core/document/Q5LibraryManager.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

// Builds the dockable panel that shows symbol libraries: a row of tool buttons, a tab bar for the
// open files and a tree that paints its own rows. The tree is filled from outside: a change of the
// current tab asks the engine's library manager to refresh it, and the tree/list choice is passed
// to that manager too. Opening and closing a library go out through callbacks, and the tab bar
// reports added and removed tabs so that the close action follows the tab count. The colours come
// from the panel's palette and are taken again when the palette or style changes. Without an
// engine the panel still works, but calls to the manager are skipped.
TLibrariesPanel* LibrariesPanel = nullptr;

namespace {

constexpr int kIndent = 20;
constexpr int kExpanderSize = 9;

QAction* MakeAction(QObject* owner, const char* caption, const char* hint, QStyle::StandardPixmap icon)
{
    return MakePanelAction(owner, QString::fromUtf8(caption), QString::fromUtf8(hint), QApplication::style()->standardIcon(icon));
}

QToolButton* MakeButton(QWidget* parent, QAction* action)
{
    return MakePanelButton(parent, action, TLibrariesPanel::kButtonWidth, TLibrariesPanel::kButtonHeight);
}

// Counts the valid ancestors of an index: a top-level row gives 0, its child 1. The index is taken
// by value because the loop walks it up to the root.
int Level(QModelIndex index)
{
    int level = 0;
    while ((index = index.parent()).isValid())
        ++level;
    return level;
}

} // namespace

// ---------------------------------------------------------------- tree

TLibraryTreeView::TLibraryTreeView(QWidget* parent) : QTreeWidget(parent)
{
    setHeaderHidden(true);
    setColumnCount(1);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setAllColumnsShowFocus(true);
    setIndentation(kIndent);
    setMouseTracking(true);
    setMinimumWidth(50);
    // The view that receives a dropped symbol asks the library manager
    // which one is selected.
    setDragEnabled(true);
    // The tree hands out drags but accepts no drops, so rows can't be moved inside it.
    setDragDropMode(QAbstractItemView::DragOnly);
    setDefaultDropAction(Qt::CopyAction);
}

// Draws the two 9 by 9 boxes that drawRow picks from, slot 0 with a plus for a collapsed row and
// slot 1 with a minus for an expanded one. The pen colour is baked into the pixmaps, so this must
// run again whenever TextColor changes.
void TLibraryTreeView::MakeExpanders()
{
    for (int expanded = 0; expanded < 2; ++expanded) {
        QPixmap pixmap(kExpanderSize, kExpanderSize);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setPen(TextColor);
        // A one pixel outline covers one pixel more than the size given to drawRect, so 8 fills
        // exactly the 9 pixels from 0 to 8.
        p.drawRect(0, 0, kExpanderSize - 1, kExpanderSize - 1);
        p.drawLine(2, 4, 6, 4);
        if (!expanded)
            p.drawLine(4, 2, 4, 6);
        Expander[expanded] = pixmap;
    }
}

// Moves the hover highlight to the row of the index; an invalid index removes it. An unchanged row
// returns early, so mouse moves within a row cause no repaint.
void TLibraryTreeView::SetHot(const QModelIndex& index)
{
    const QModelIndex row = index.isValid() ? index.siblingAtColumn(0) : QModelIndex();
    if (row == hot_)
        return;
    const QModelIndex old = hot_;
    hot_ = row;
    // The item's rectangle begins after its indentation, while drawRow fills the whole row. The
    // area is therefore pulled back to x = 0 and stretched past the right edge, once for the row
    // left and once for the row entered.
    if (old.isValid())
        viewport()->update(visualRect(old).adjusted(-visualRect(old).left(), 0, viewport()->width(), 0));
    if (row.isValid())
        viewport()->update(visualRect(row).adjusted(-visualRect(row).left(), 0, viewport()->width(), 0));
}

// Hover is tracked here because mouse events arrive at the viewport. Each event still goes on to
// the base class, which needs it for selection and dragging.
bool TLibraryTreeView::viewportEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseMove:
        SetHot(indexAt(static_cast<QMouseEvent*>(event)->position().toPoint()));
        break;
    case QEvent::Leave:
        SetHot(QModelIndex());
        break;
    default:
        break;
    }
    return QTreeWidget::viewportEvent(event);
}

// Replaces the base drawing completely, so nothing but the background, the expander and the text
// appears. Selection takes precedence over hover.
void TLibraryTreeView::drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const bool selected = selectionModel() && selectionModel()->isSelected(index);
    const bool hot = index.siblingAtColumn(0) == hot_;
    const QColor back = selected ? SelectedColor : hot ? HighlightColor : BackgroundColor;
    const QColor text = selected ? SelectedTextColor : TextColor;
    painter->fillRect(option.rect, back);

    const int x = option.rect.left() + Level(index) * indentation();
    if (model()->hasChildren(index)) {
        const QPixmap& image = Expander[isExpanded(index) ? 1 : 0];
        // Centres the box in the last indentation step before the text. With an indentation of 20
        // and a 9 pixel box the offset is (20 - 9) / 2 + 1 = 6, so a row at level 2 has its box 46
        // pixels from the left edge.
        painter->drawPixmap(x + (indentation() - image.width()) / 2 + 1,
                            option.rect.top() + (option.rect.height() - image.height()) / 2, image);
    }
    const QRect textRect = visualRect(index);
    painter->setPen(text);
    painter->setFont(option.font);
    painter->drawText(textRect.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                      index.data(Qt::DisplayRole).toString());
}

// ---------------------------------------------------------------- tabs

void TLibraryTabBar::tabInserted(int index)
{
    QTabBar::tabInserted(index);
    // A hidden tab bar does not ask for its new height by itself.
    updateGeometry();
    if (OnTabsChanged)
        OnTabsChanged();
}

void TLibraryTabBar::tabRemoved(int index)
{
    QTabBar::tabRemoved(index);
    // A hidden tab bar does not ask for its new height by itself.
    updateGeometry();
    if (OnTabsChanged)
        OnTabsChanged();
}

// ---------------------------------------------------------------- panel

TLibrariesPanel::TLibrariesPanel(QWidget* parent) : TKtFloatingTabWindow(parent)
{
    // The newest panel becomes the global one; the destructor clears the pointer only if it still
    // refers to the panel being destroyed.
    LibrariesPanel = this;
    setWindowTitle(QStringLiteral("Libraries"));
    setObjectName(QStringLiteral("LibrariesPanel"));

    ActLibOpen = MakeAction(this, "Open library...", "Open library...|Open a layout file for use as symbol library",
                            QStyle::SP_DialogOpenButton);
    ActLibClose = MakeAction(this, "Close library", "Close library|Close the active library file",
                             QStyle::SP_DialogCloseButton);
    ActLibTree = MakeAction(this, "Show tree", "Show tree", QStyle::SP_FileDialogDetailedView);
    ActLibList = MakeAction(this, "Show list", "Show list", QStyle::SP_FileDialogListView);
    ActLibExpand = MakeAction(this, "Expand all", "Expand all", QStyle::SP_ArrowDown);
    ActLibCollapse = MakeAction(this, "Collapse all", "Collapse all", QStyle::SP_ArrowUp);
    ActLibTree->setCheckable(true);
    ActLibList->setCheckable(true);
    ActLibTree->setChecked(true);
    connect(ActLibOpen, &QAction::triggered, this, [this] { ActLibOpenExecute(); });
    connect(ActLibClose, &QAction::triggered, this, [this] { ActLibCloseExecute(); });
    connect(ActLibTree, &QAction::triggered, this, [this] { ActLibTreeExecute(); });
    connect(ActLibList, &QAction::triggered, this, [this] { ActLibListExecute(); });
    connect(ActLibExpand, &QAction::triggered, this, [this] { ActLibExpandExecute(); });
    connect(ActLibCollapse, &QAction::triggered, this, [this] { ActLibCollapseExecute(); });

    auto* client = new QWidget(this);
    auto* layout = new QVBoxLayout(client);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    BtnPanel = new QWidget(client);
    BtnPanel->setFixedHeight(kButtonHeight);
    BtnPanel->installEventFilter(this);
    BtnLibOpen = MakeButton(BtnPanel, ActLibOpen);
    BtnLibClose = MakeButton(BtnPanel, ActLibClose);
    BtnLibExpand = MakeButton(BtnPanel, ActLibExpand);
    BtnLibCollapse = MakeButton(BtnPanel, ActLibCollapse);
    BtnShowTree = MakeButton(BtnPanel, ActLibTree);
    BtnShowList = MakeButton(BtnPanel, ActLibList);
    BtnLibOpen->move(0, 0);
    BtnLibClose->move(kButtonWidth, 0);
    BtnLibExpand->move(2 * kButtonWidth, 0);
    BtnLibCollapse->move(3 * kButtonWidth, 0);
    layout->addWidget(BtnPanel);

    FileTab = new TLibraryTabBar(client);
    FileTab->setExpanding(false);
    FileTab->setElideMode(Qt::ElideMiddle);
    FileTab->setUsesScrollButtons(true);
    // Set before any tab exists, so the close action follows the very first tab as well.
    FileTab->OnTabsChanged = [this] { ActLibCloseUpdate(); };
    connect(FileTab, &QTabBar::currentChanged, this, [this](int) { FileTabChange(); });
    layout->addWidget(FileTab);

    TheTreeView = new TLibraryTreeView(client);
    LibPopup = new QMenu(this);
    LibPopup->addAction(ActLibOpen);
    LibPopup->addAction(ActLibClose);
    connect(LibPopup, &QMenu::aboutToShow, this, [this] { ActLibCloseUpdate(); });
    TheTreeView->setContextMenuPolicy(Qt::CustomContextMenu);
    // A scroll area reports this position in viewport coordinates, so the viewport and not the
    // tree has to map it to the screen.
    connect(TheTreeView, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { LibPopup->popup(TheTreeView->viewport()->mapToGlobal(at)); });
    layout->addWidget(TheTreeView, 1);

    setWidget(client);
    // These calls need the finished widgets: the colours go to the tree, the close action depends
    // on the tab count, and the buttons get their first placement without waiting for a resize.
    ApplyAppearance();
    ActLibCloseUpdate();
    BtnPanelResize();
}

TLibrariesPanel::~TLibrariesPanel()
{
    // The manager holds pointers to the tab bar and the tree, which die with this panel as its
    // children. They are withdrawn only where the manager still uses these very widgets, so
    // another panel's registration survives.
    if (TQ5LibraryManager* manager = Manager()) {
        if (manager->GetFileTab() == FileTab)
            manager->SetFileTab(nullptr);
        if (manager->GetTreeView() == TheTreeView)
            manager->SetTreeView(nullptr);
    }
    if (LibrariesPanel == this)
        LibrariesPanel = nullptr;
}

// Null while there is no engine or it has no library manager; callers test the result.
TQ5LibraryManager* TLibrariesPanel::Manager()
{
    return Engine ? Engine->LibraryManager : nullptr;
}

// Reads the panel's own palette rather than the tree's, whose Base role is overwritten below. The
// colours must be set before MakeExpanders, which draws with TextColor. While applying_ is set,
// changeEvent ignores palette changes that this work causes.
void TLibrariesPanel::ApplyAppearance()
{
    applying_ = true;
    const QPalette pal = palette();
    TheTreeView->BackgroundColor = pal.color(QPalette::Button);
    TheTreeView->HighlightColor = pal.color(QPalette::Midlight);
    TheTreeView->SelectedColor = pal.color(QPalette::Highlight);
    TheTreeView->TextColor = pal.color(QPalette::ButtonText);
    TheTreeView->SelectedTextColor = pal.color(QPalette::HighlightedText);
    TheTreeView->MakeExpanders();

    FillPanelBackground(widget(), TheTreeView->BackgroundColor);
    QPalette treeBack = TheTreeView->palette();
    // The Base role colours the area not covered by rows, so that it matches the row background.
    treeBack.setColor(QPalette::Base, TheTreeView->BackgroundColor);
    TheTreeView->setPalette(treeBack);
    TheTreeView->viewport()->update();
    applying_ = false;
}

void TLibrariesPanel::changeEvent(QEvent* event)
{
    TKtFloatingTabWindow::changeEvent(event);
    // The tree pointer is tested because change events can arrive while the constructor has not
    // yet created it.
    if (!applying_ && TheTreeView && (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange))
        ApplyAppearance();
}

bool TLibrariesPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == BtnPanel && event->type() == QEvent::Resize)
        BtnPanelResize();
    return TKtFloatingTabWindow::eventFilter(watched, event);
}

void TLibrariesPanel::FileTabChange()
{
    if (TQ5LibraryManager* manager = Manager())
        manager->RefreshTreeView();
}

void TLibrariesPanel::ActLibOpenExecute()
{
    if (OnOpenLibrary)
        OnOpenLibrary();
}

void TLibrariesPanel::ActLibCloseExecute()
{
    if (OnCloseLibrary)
        OnCloseLibrary();
}

void TLibrariesPanel::ActLibCloseUpdate()
{
    ActLibClose->setEnabled(FileTab->count() > 0);
}

// Switches to the tree and brings back the expand and collapse controls as far as the button row
// has room for them.
void TLibrariesPanel::ActLibTreeExecute()
{
    treeMode_ = true;
    if (TQ5LibraryManager* manager = Manager())
        manager->SetTree(true);
    // A click toggles a checkable action before this runs, so clicking the active mode would
    // uncheck it. Setting both states explicitly keeps exactly one of the pair checked.
    ActLibTree->setChecked(true);
    ActLibList->setChecked(false);
    const int width = BtnPanel->width();
    if (width >= 6 * kButtonWidth) {
        BtnLibExpand->show();
        BtnLibCollapse->show();
    }
    if (width >= 4 * kButtonWidth) {
        ActLibExpand->setVisible(true);
        ActLibCollapse->setVisible(true);
    }
}

void TLibrariesPanel::ActLibListExecute()
{
    // BtnPanelResize reads this flag, so a later resize doesn't bring the expand and collapse
    // buttons back in list mode.
    treeMode_ = false;
    if (TQ5LibraryManager* manager = Manager())
        manager->SetTree(false);
    ActLibList->setChecked(true);
    ActLibTree->setChecked(false);
    BtnLibExpand->hide();
    BtnLibCollapse->hide();
    ActLibExpand->setVisible(false);
    ActLibCollapse->setVisible(false);
}

void TLibrariesPanel::ActLibExpandExecute()
{
    TheTreeView->expandAll();
}

void TLibrariesPanel::ActLibCollapseExecute()
{
    TheTreeView->collapseAll();
}

// Keeps the two mode buttons at the right edge and hides the left ones when space runs out. At
// five button widths the tree button sits at 3 and the list button at 4, so open and close at 0
// and 1 fit, but collapse at 3 would lie under the tree button and both expanders stay hidden. At
// seven widths all six fit in tree mode; at four or fewer just the mode buttons remain.
void TLibrariesPanel::BtnPanelResize()
{
    const int width = BtnPanel->width();
    BtnShowList->move(width - kButtonWidth, 0);
    BtnShowTree->move(width - 2 * kButtonWidth, 0);
    const bool wide = width > 4 * kButtonWidth;
    BtnLibOpen->setVisible(wide);
    BtnLibClose->setVisible(wide);
    const bool expanders = wide && treeMode_ && width > 6 * kButtonWidth;
    BtnLibExpand->setVisible(expanders);
    BtnLibCollapse->setVisible(expanders);
}

// The layers panel.
#include "app/UnitLayersPanel.h"
#include "app/PanelWidgets.h"

#include "components/KtDlgBase.h"
#include "core/document/Q5Engine.h"
#include "core/document/Q5Layout.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

// Points to the panel built last; its destructor resets it only if no other panel has taken the
// place.
TLayersPanel* LayersPanel = nullptr;

namespace {

QAction* MakeAction(QObject* owner, const char* caption, const char* hint, QStyle::StandardPixmap icon)
{
    return MakePanelAction(owner, QString::fromUtf8(caption), QString::fromUtf8(hint), QApplication::style()->standardIcon(icon));
}

QToolButton* MakeButton(QWidget* parent, QAction* action)
{
    return MakePanelButton(parent, action, TLayersPanel::kButtonWidth, TLayersPanel::kButtonHeight);
}

// The thirds of the state image, as the clicks divide it.
int ThirdLeft(int w)
{
    // The cast truncates: for the 34 pixel state image 11.22 becomes 11.
    return static_cast<int>(0.33 * w);
}

int ThirdRight(int w)
{
    // Gives 22 for a width of 34. With the strict comparisons of the callers, x 12 to 21 is the
    // eye and 22 to 33 the padlock.
    return static_cast<int>(0.66 * w);
}

} // namespace

// ---------------------------------------------------------------- delegate

TLayerItemDelegate::TLayerItemDelegate(TLayersPanel* panel) : QStyledItemDelegate(panel), panel_(panel) {}

QSize TLayerItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The height is fixed to that of the state pixmaps, which are drawn unscaled and have to fill
    // the row exactly.
    return {QStyledItemDelegate::sizeHint(option, index).width(), TLayersPanel::kStateHeight};
}

// Paints from back to front: row background, hover highlight, state image, swatch, caption. The
// hover position comes from the panel's HotRow and MouseX, so the panel must redraw a row whenever
// these change for it.
void TLayerItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const TLayersPanel* p = panel_;
    const QRect r = option.rect;
    // Bit 4 marks the current layer, bit 2 a hidden one and bit 1 a locked one, matching the way
    // MakeStateImages draws them.
    const int state = index.data(Qt::UserRole).toInt();
    const bool current = (state & 4) != 0;
    const int s = TLayersPanel::kStateHeight;
    const int w = TLayersPanel::kStateWidth;
    QColor text = p->TextColor;
    if (current) {
        painter->fillRect(r, p->SelectedColor);
        text = p->SelectedTextColor;
    }
    // Over the eye or the padlock only that part lights up, to show what a click would toggle.
    // Elsewhere the whole row does, except for the current row, which would lose its selection
    // colour.
    if (index.row() == p->HotRow) {
        const int x = p->MouseX;
        if (x > ThirdLeft(w) && x < ThirdRight(w))
            painter->fillRect(QRect(r.left() + ThirdLeft(w), r.top(), ThirdRight(w) - ThirdLeft(w), r.height()),
                              p->HighlightColor);
        else if (x >= ThirdRight(w) && x < w)
            painter->fillRect(QRect(r.left() + ThirdRight(w), r.top(), w - ThirdRight(w), r.height()), p->HighlightColor);
        else if (!current)
            painter->fillRect(r, p->HighlightColor);
    }
    // Images 8 to 15 are the white ones. A current and locked layer has state 5, so light text
    // picks image 13 and dark text image 5.
    const int image = (state & 7) + (IsLightColor(text) ? 8 : 0);
    painter->drawPixmap(r.left(), r.top(), p->StateImages[image]);
    const int i = static_cast<int>(TLayersPanel::kSmallWidth * s / double(s) + 0.5);
    const QPixmap swatch = index.data(Qt::DecorationRole).value<QPixmap>();
    if (!swatch.isNull())
        painter->drawPixmap(QRect(r.left() + w, r.top(), i, s), swatch);
    // The caption starts 34 + 25 + 4 = 63 pixels from the row's left edge, whether or not there is
    // a swatch, so captions line up. The maximum keeps the width from going negative in a very
    // narrow list.
    const QRect textRect(r.left() + w + i + 4, r.top(), std::max(0, r.right() - (r.left() + w + i + 4)), r.height());
    painter->setPen(text);
    painter->setFont(option.font);
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      option.fontMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight,
                                                    textRect.width()));
}

// ---------------------------------------------------------------- panel

TLayersPanel::TLayersPanel(QWidget* parent) : TKtFloatingTabWindow(parent)
{
    LayersPanel = this;
    setWindowTitle(QStringLiteral("Layers"));
    setObjectName(QStringLiteral("LayersPanel"));

    ActionShowAll = MakeAction(this, "&Show all layers", "Shows all layers", QStyle::SP_DialogYesButton);
    ActionHideAll = MakeAction(this, "&Hide all layers", "Hides all layers", QStyle::SP_DialogNoButton);
    ActionProperties = MakeAction(this, "Layer properties...", "Layer properties", QStyle::SP_FileDialogInfoView);
    ActionAdd = MakeAction(this, "Add layers...", "Add layer(s)", QStyle::SP_FileDialogNewFolder);
    ActionRemove = MakeAction(this, "Remove layers...", "Remove layer(s)", QStyle::SP_TrashIcon);
    // The callbacks are tested when the action fires, not here: they are set after construction,
    // and calling an empty std::function throws.
    connect(ActionShowAll, &QAction::triggered, this, [this] {
        if (OnShowAll)
            OnShowAll();
    });
    connect(ActionHideAll, &QAction::triggered, this, [this] {
        if (OnHideAll)
            OnHideAll();
    });
    connect(ActionProperties, &QAction::triggered, this, [this] {
        // Hands on the row of the last press even when it is -1, unlike the double click, which
        // needs a row.
        if (OnProperties)
            OnProperties(ClickedLayerIndex);
    });
    connect(ActionAdd, &QAction::triggered, this, [this] {
        if (OnAdd)
            OnAdd();
    });
    connect(ActionRemove, &QAction::triggered, this, [this] {
        if (OnRemove)
            OnRemove();
    });

    auto* client = new QWidget(this);
    auto* layout = new QVBoxLayout(client);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    ButtonPanel = new QWidget(client);
    ButtonPanel->setFixedHeight(kButtonHeight);
    BtnShowAll = MakeButton(ButtonPanel, ActionShowAll);
    BtnHideAll = MakeButton(ButtonPanel, ActionHideAll);
    BtnProperties = MakeButton(ButtonPanel, ActionProperties);
    BtnAddLayers = MakeButton(ButtonPanel, ActionAdd);
    BtnRemoveLayers = MakeButton(ButtonPanel, ActionRemove);
    int x = 0;
    // The button strip has no layout of its own, so the buttons are placed by hand at x = 0, 30,
    // 60, 90 and 120.
    for (QToolButton* b : {BtnShowAll, BtnHideAll, BtnProperties, BtnAddLayers, BtnRemoveLayers}) {
        b->move(x, 0);
        x += kButtonWidth;
    }
    layout->addWidget(ButtonPanel);

    LayerListView = new QListWidget(client);
    LayerListView->setObjectName(QStringLiteral("LayerListView"));
    LayerListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The list's own selection is off because the current layer is part of the row's state and
    // drawn by the delegate.
    LayerListView->setSelectionMode(QAbstractItemView::NoSelection);
    // Without tracking, moves would arrive only while a button is held and the hover highlight
    // would not follow the pointer.
    LayerListView->setMouseTracking(true);
    LayerListView->setMinimumWidth(50);
    LayerListView->setUniformItemSizes(true);
    LayerListView->setIconSize(QSize(kSmallWidth, kStateHeight));
    LayerListView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The view does not own its delegate; the panel does, as the delegate's parent.
    LayerListView->setItemDelegate(new TLayerItemDelegate(this));
    // A scroll area gets its mouse events through the viewport, so the filter has to sit there and
    // not on the list.
    LayerListView->viewport()->installEventFilter(this);
    LayersPopup = new QMenu(this);
    LayerListView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(LayerListView, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { LayersPopup->popup(LayerListView->viewport()->mapToGlobal(at)); });
    layout->addWidget(LayerListView, 1);

    setWidget(client);
    ApplyAppearance();
}

TLayersPanel::~TLayersPanel()
{
    // Unbinds the list from the layout before the widget is destroyed, but only if the layout
    // still uses this one.
    if (TargetLayout)
        if (TQ5Layout* layout = TargetLayout(); layout && layout->LayerListView == LayerListView)
            layout->LayerListView = nullptr;
    if (LayersPanel == this)
        LayersPanel = nullptr;
}

// Fills StateImages at index bright * 8 + state, the same index that the delegate computes when it
// paints.
void TLayersPanel::MakeStateImages()
{
    for (int bright = 0; bright < 2; ++bright) {
        const QColor ink = bright ? QColor(Qt::white) : QColor(Qt::black);
        for (int state = 0; state < 8; ++state) {
            QPixmap pm(kStateWidth, kStateHeight);
            pm.fill(Qt::transparent);
            QPainter p(&pm);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(ink, 1.2));
            // Integer division gives 11, so the eye's box starts at 12.5 and is 8 wide, inside the
            // zone that the clicks use.
            const int third = kStateWidth / 3;
            // Left: the current layer's marker.
            if (state & 4) {
                p.setBrush(ink);
                p.drawPolygon(QPolygonF({QPointF(3, 5), QPointF(9, 10), QPointF(3, 15)}));
            }
            // Middle: an eye, struck through when hidden.
            p.setBrush(Qt::NoBrush);
            const QRectF eye(third + 1.5, 6.5, third - 3, 7);
            p.drawEllipse(eye);
            // A set bit 2 means hidden: the pupil is drawn only for a shown layer.
            if (!(state & 2)) {
                p.setBrush(ink);
                p.drawEllipse(eye.center(), 1.8, 1.8);
            } else {
                p.drawLine(QPointF(third + 1, 15), QPointF(2 * third - 1, 5));
            }
            // Right: a padlock, closed when locked.
            p.setBrush(Qt::NoBrush);
            // With thirds of 11 the padlock's body starts at 24.5 and is 6 wide.
            const qreal lx = 2 * third + 2.5;
            p.drawRect(QRectF(lx, 10.5, third - 5, 6));
            // Angles count in sixteenths of a degree, so 180 * 16 draws the upper half of the
            // ellipse as the shackle. The open one sits 3 pixels further right and 2 higher than
            // the closed one.
            if (state & 1)
                p.drawArc(QRectF(lx + 1, 5.5, third - 7, 9), 0, 180 * 16);
            else
                p.drawArc(QRectF(lx + 4, 3.5, third - 7, 9), 0, 180 * 16);
            StateImages[bright * 8 + state] = pm;
        }
    }
}

// Copies the palette's colours into the members that the delegate reads while painting. applying_
// keeps the palette changes made here from coming back through changeEvent.
void TLayersPanel::ApplyAppearance()
{
    applying_ = true;
    const QPalette pal = palette();
    BackgroundColor = pal.color(QPalette::Button);
    HighlightColor = pal.color(QPalette::Midlight);
    SelectedColor = pal.color(QPalette::Highlight);
    TextColor = pal.color(QPalette::ButtonText);
    SelectedTextColor = pal.color(QPalette::HighlightedText);
    MakeStateImages();
    FillPanelBackground(widget(), BackgroundColor);
    QPalette listBack = LayerListView->palette();
    // Rows without a fill of their own show the list's base colour, so it has to equal the panel
    // background.
    listBack.setColor(QPalette::Base, BackgroundColor);
    LayerListView->setPalette(listBack);
    LayerListView->viewport()->update();
    applying_ = false;
}

void TLayersPanel::changeEvent(QEvent* event)
{
    TKtFloatingTabWindow::changeEvent(event);
    // Change events may arrive before the constructor has created the list.
    if (!applying_ && LayerListView &&
        (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange))
        ApplyAppearance();
}

void TLayersPanel::closeEvent(QCloseEvent* event)
{
    // The panel is only hidden, so its list, actions and callbacks survive until it is shown
    // again.
    event->ignore();
    hide();
}

void TLayersPanel::LayersRefresh()
{
    TQ5Layout* layout = TargetLayout ? TargetLayout() : nullptr;
    if (!layout) {
        LayerListView->clear();
        // The rows are gone, so no row may stay marked as hovered.
        HotRow = -1;
        return;
    }
    layout->LayerListView = LayerListView;
    // Indices are shown unless an Engine exists and switches them off.
    layout->InitializeLayerListView(!Engine || Engine->ShowLayerIndices);
}

void TLayersPanel::RedrawRow(int row)
{
    // Accepts -1 and rows that no longer exist: item() returns null beyond the end, and nothing is
    // redrawn.
    if (QListWidgetItem* item = row >= 0 ? LayerListView->item(row) : nullptr)
        LayerListView->viewport()->update(LayerListView->visualItemRect(item));
}

// Relies on LayerListViewMouseDown having run for the same event. That leaves -1 for a hit on the
// state image, so double clicking the eye or padlock opens no properties.
void TLayersPanel::LayerListViewDblClick()
{
    if (ClickedLayerIndex >= 0 && OnProperties)
        OnProperties(ClickedLayerIndex);
}

void TLayersPanel::LayerListViewMouseDown(Qt::MouseButton button, QPoint at)
{
    MouseX = at.x();
    // A press on the state image counts as no row, since the release there switches a state. The
    // right button takes the row at any x, so that the popup's commands know their layer.
    if (button != Qt::RightButton && at.x() < kStateWidth) {
        ClickedLayerIndex = -1;
    } else {
        QListWidgetItem* item = LayerListView->itemAt(at);
        ClickedLayerIndex = item ? LayerListView->row(item) : -1;
    }
    if (OnClicked)
        OnClicked(ClickedLayerIndex);
}

void TLayersPanel::LayerListViewMouseMove(QPoint at)
{
    QListWidgetItem* item = LayerListView->itemAt(at);
    const int row = item ? LayerListView->row(item) : -1;
    if (OnStatus)
        OnStatus(item ? item->text().toStdString() : std::string());
    // The x position matters as well as the row: moving from the eye to the padlock within one row
    // changes which part is highlighted. Both the old and the new row are redrawn, so no highlight
    // stays behind.
    if (row != HotRow || at.x() != MouseX) {
        const int old = HotRow;
        HotRow = row;
        MouseX = at.x();
        RedrawRow(old);
        RedrawRow(row);
    }
}

void TLayersPanel::LayerListViewMouseLeave()
{
    // HotRow is reset before the redraw, as the delegate reads it when the row is painted.
    const int old = HotRow;
    HotRow = -1;
    RedrawRow(old);
    if (OnStatus)
        OnStatus(std::string());
}

// Layer commands run on release, for the row under the pointer at that moment, even if the press
// was on another row.
void TLayersPanel::LayerListViewMouseUp(Qt::MouseButton button, Qt::MouseButtons held, QPoint at)
{
    if (button != Qt::LeftButton || (held & Qt::LeftButton))
        return;
    QListWidgetItem* item = LayerListView->itemAt(at);
    if (!item)
        return;
    const int row = LayerListView->row(item);
    const int w = kStateWidth;
    const int x = at.x();
    if (x > ThirdLeft(w) && x < ThirdRight(w)) {
        if (OnToggleShown)
            OnToggleShown(row);
    } else if (x >= ThirdRight(w) && x < w) {
        // What is left is the marker third and everything right of the state image; both make the
        // row current.
        if (OnToggleLock)
            OnToggleLock(row);
    } else if (OnSelectLayer) {
        OnSelectLayer(row);
    }
    // The command may have changed the target layout. One not yet bound to this list needs a full
    // refresh; otherwise updating the existing rows is enough.
    if (TQ5Layout* layout = TargetLayout ? TargetLayout() : nullptr) {
        if (layout->LayerListView != LayerListView)
            LayersRefresh();
        else
            layout->UpdateLayerListView();
    }
    // Drops the highlight after a click until the next mouse move sets it again.
    const int old = HotRow;
    HotRow = -1;
    RedrawRow(old);
}

bool TLayersPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (LayerListView && watched == LayerListView->viewport()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* e = static_cast<QMouseEvent*>(event);
            LayerListViewMouseDown(e->button(), e->position().toPoint());
            if (e->button() != Qt::LeftButton)
                break;
            // Left presses are swallowed, so the list does not act on them itself; other buttons
            // go on to it.
            return true;
        }
        case QEvent::MouseButtonDblClick: {
            auto* e = static_cast<QMouseEvent*>(event);
            // Qt sends a double click in place of the second press, so the press handling has to
            // run here too to set ClickedLayerIndex.
            LayerListViewMouseDown(e->button(), e->position().toPoint());
            if (e->button() == Qt::LeftButton)
                LayerListViewDblClick();
            return true;
        }
        case QEvent::MouseButtonRelease: {
            auto* e = static_cast<QMouseEvent*>(event);
            LayerListViewMouseUp(e->button(), e->buttons(), e->position().toPoint());
            // The release is withheld from the list like the press before it, so that the list
            // never sees half a click.
            return e->button() == Qt::LeftButton;
        }
        case QEvent::MouseMove:
            LayerListViewMouseMove(static_cast<QMouseEvent*>(event)->position().toPoint());
            break;
        case QEvent::Leave:
            LayerListViewMouseLeave();
            break;
        default:
            break;
        }
    }
    return TKtFloatingTabWindow::eventFilter(watched, event);
}

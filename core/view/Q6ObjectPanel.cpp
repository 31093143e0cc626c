/*
 * Shows objects of the active symbol as rows that can be hovered, clicked and scrolled. Rows are
 * added between BeginUpdate and EndUpdate, and meanwhile painting, mouse and scrolling leave them
 * alone. Scrolling moves the top object and calls OnPosChange, through which the owner can refill
 * the rows. Rows keep plain object pointers, so painting and the mouse first compare StampOf of
 * the active symbol with FilledStamp and do not touch stale rows. Painting also computes the row
 * rectangles that hit testing reads later.
 */
#include "core/view/Q6ObjectPanel.h"
#include "components/ShortPaint.h"
#include "core/view/PanelScrollBar.h"

#include "core/document/Q5Engine.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/document/Q5UndoList.h"
#include "core/objects/VorObject.h"
#include "core/view/Q6PaintBox.h"
#include "foundation/KtLayer.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

QColor FrameColor()
{
    return QColor(0xC0, 0xC0, 0xC0);
}

} // namespace

TQ6ObjectPanel::TQ6ObjectPanel(QWidget* owner) : QWidget(owner)
{
    const QPalette pal = palette();
    BkColor = pal.color(QPalette::Button);
    HighLightColor = QColor(0xC0, 0xC0, 0xC0);
    SelectedColor = pal.color(QPalette::Highlight);
    TextColor = pal.color(QPalette::ButtonText);
    SelectedTextColor = pal.color(QPalette::HighlightedText);
    // Without tracking, Qt sends move events only while a button is held, and rows would not light
    // up under the pointer.
    setMouseTracking(true);
    Measure();
}

TQ6ObjectPanel::~TQ6ObjectPanel() = default;

// The conversion to the viewer base needs the full class; this lets code that has only forward
// declarations make it.
TQ5ObjectsViewer* ObjectsViewerOf(TQ6ObjectPanel* panel)
{
    return panel;
}

// The position in the result is the image index that KindOf hands out, so both must be changed
// together.
std::vector<QPixmap> TQ6ObjectPanel::MakeKindImages(const QColor& color)
{
    // Small outline pictures of the kinds, in the order of the image indices.
    std::vector<QPixmap> images;
    for (int i = 0; i < kNumImages; ++i) {
        QPixmap pm(16, 16);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(color, 1.2));
        switch (i) {
        case 0: p.drawRect(2, 4, 12, 8); break;
        case 1: p.drawPolygon(QPolygonF({QPointF(3, 10), QPointF(8, 3), QPointF(13, 6), QPointF(8, 13)})); break;
        case 2: p.drawPolygon(QPolygonF({QPointF(2, 12), QPointF(5, 4), QPointF(11, 4), QPointF(14, 12)})); break;
        case 3: {
            // Six corners at radius 6 around (8, 8), 60 degrees apart, starting at (14, 8).
            QPolygonF hex;
            for (int k = 0; k < 6; ++k)
                hex << QPointF(8 + 6 * std::cos(k * M_PI / 3), 8 + 6 * std::sin(k * M_PI / 3));
            p.drawPolygon(hex);
            break;
        }
        case 4: p.drawPolygon(QPolygonF({QPointF(2, 13), QPointF(4, 3), QPointF(9, 7), QPointF(14, 2), QPointF(12, 13)})); break;
        case 5: p.setPen(QPen(color, 3)); p.drawPolyline(QPolygonF({QPointF(2, 13), QPointF(7, 5), QPointF(14, 5)})); break;
        case 6: p.drawEllipse(QRectF(2, 2, 12, 12)); break;
        // Qt counts arc angles in sixteenths of a degree, so 180 * 16 is a half circle.
        case 7: p.drawArc(QRectF(2, 2, 12, 12), 0, 180 * 16); break;
        case 8: p.drawEllipse(QRectF(2, 2, 12, 12)); p.drawEllipse(QRectF(5, 5, 6, 6)); break;
        default: {
            static const char* const letters[] = {"T", "S", "G", "I", "A", "M", "N", "P", "B"};
            // Indices 9 to 17 map onto the table: 12, a symbol instance in KindOf, takes
            // letters[3], "I". Index 24 is the comment, and an index without a picture of its own
            // gets "?".
            const char* letter = i >= 9 && i <= 17 ? letters[i - 9] : i == 24 ? "C" : "?";
            QFont f = p.font();
            f.setPixelSize(12);
            f.setBold(true);
            p.setFont(f);
            p.drawRoundedRect(QRectF(1, 1, 14, 14), 2, 2);
            p.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, QString::fromLatin1(letter));
            break;
        }
        }
        images.push_back(pm);
    }
    return images;
}

// Answers null while the layout is loading, so painting and the mouse treat a half-loaded layout
// like no layout at all.
TQ5Layout* TQ6ObjectPanel::ActiveLayout() const
{
    TQ5Layout* layout = Engine ? Engine->GetActiveLayout() : nullptr;
    return layout && !layout->Loading ? layout : nullptr;
}

void TQ6ObjectPanel::Measure()
{
    const double scaled = 1.0;
    // Painting and layout both call this, and setting a font makes a widget repaint, so an
    // unchanged scale must leave early.
    if (scaled == margin_)
        return;
    margin_ = scaled;
    QFont f = font();
    f.setPixelSize(static_cast<int>(std::lround(12 * scaled)));
    setFont(f);
    lineHeight_ = static_cast<int>(margin_ * 4) + QFontMetrics(f).height();
}

void TQ6ObjectPanel::SetScrollBar(QScrollBar* bar)
{
    scrollBar_ = bar;
    if (bar)
        ConnectPanelScrollBar(this, bar);
}

void TQ6ObjectPanel::SetShowNumbers(bool show)
{
    const bool changed = show != showNumbers_;
    showNumbers_ = show;
    // During an update no repaint is requested, because EndUpdate makes one anyway.
    if (changed && !updating_)
        update();
}

// ---------------------------------------------------------------- filling

void TQ6ObjectPanel::Clear()
{
    items_.clear();
}

// This is a flag and not a counter: with nested calls the first EndUpdate already ends the update.
void TQ6ObjectPanel::BeginUpdate()
{
    updating_ = true;
}

void TQ6ObjectPanel::KindOf(const TVorObject* object, QString* name, int* image)
{
    // A kind not handled below stays "Unknown" and shares picture 16 with parameters.
    int i = 16;
    const char* n = "Unknown";
    switch (object->Kind()) {
    case okRect: i = 0; n = "Rectangle"; break;
    case okBox: i = 1; n = "Rectangle"; break;
    case okTrapezoid: i = 2; n = "Trapezoid"; break;
    case okRPoly: i = 3; n = "Regular polygon"; break;
    case okPoly: i = 4; n = "Polygon"; break;
    case okWire: i = 5; n = "Wire"; break;
    case okCircle: i = 6; n = "Circle"; break;
    case okArc: i = 7; n = "Arc"; break;
    // A ring object with four edit nodes is a full ring; with another number it is listed as an
    // arc-shaped wire.
    case okRing: i = 8; n = object->NumEditNodes() == 4 ? "Ring" : "Arc-shaped wire"; break;
    case okScript:
        if (object->IsText()) {
            i = 9;
            n = "Text";
        } else {
            i = 10;
            n = "Script";
        }
        break;
    case okGroup: i = 11; n = "Group"; break;
    case okSymbol: i = 12; n = "Symbol instance"; break;
    case okArray: i = 13; n = "Array"; break;
    case okMeasurement: i = 14; n = "Measurement"; break;
    case okSnapNode: i = 15; n = "Snap node"; break;
    case okParameter: i = 16; n = "Parameter"; break;
    case okBitmap: i = 17; n = "Bitmap"; break;
    case okComment: i = 24; n = "Comment"; break;
    default: break;
    }
    *name = QString::fromLatin1(n);
    *image = i;
}

// The row stores the pointer without taking ownership, so it is usable only while the symbol still
// holds the object. The number is padded to six digits: 42 is shown as "000042".
void TQ6ObjectPanel::AddObject(int64_t number, int64_t index, TVorObject* object)
{
    ObjectItem item;
    item.number = number;
    item.index = index;
    item.object = object;
    item.numberText = QString::asprintf("%06lld", static_cast<long long>(number));
    KindOf(object, &item.kindName, &item.image);
    items_.push_back(std::move(item));
}

void TQ6ObjectPanel::SetBarPosition(int64_t index)
{
    if (!scrollBar_)
        return;
    // The bar runs from 0 to 1000 whatever the object count: index 250 of 501 objects gives 250 *
    // 1000 / 500 = 500. With fewer than two objects the division would be by zero or less, so the
    // bar goes to 0.
    const int position = ObjectCount < 2 ? 0 : static_cast<int>(std::clamp<int64_t>(index * 1000 / (ObjectCount - 1), 0, 1000));
    // Signals are blocked so that setting the bar from code is not taken for a scroll by the user.
    scrollBar_->blockSignals(true);
    scrollBar_->setValue(position);
    scrollBar_->blockSignals(false);
}

void TQ6ObjectPanel::EndUpdate()
{
    updating_ = false;
    // The top setters leave the bar alone during an update, so it catches up here.
    SetBarPosition(topObjectIndex_);
    update();
}

void TQ6ObjectPanel::SetTopObject(int64_t number)
{
    // With no objects the upper limit is -1, and the outer max turns that into 0.
    number = std::max<int64_t>(0, std::min(number, ObjectCount - 1));
    if (number == topObject_)
        return;
    topObject_ = number;
    if (!updating_)
        SetBarPosition(number);
}

void TQ6ObjectPanel::SetTopObjectIndex(int64_t index)
{
    index = std::max<int64_t>(0, std::min(index, ObjectCount - 1));
    if (index == topObjectIndex_)
        return;
    topObjectIndex_ = index;
    if (!updating_)
        SetBarPosition(index);
}

// Folds the symbol's address, its record storage and the state of its undo and redo lists into one
// number. Equal stamps are taken to mean that the rows still match the symbol; no symbol gives 0.
// Each value is mixed in by xor and multiply, so the order of the calls matters.
uint64_t TQ6ObjectPanel::StampOf(const TQ5Symbol* symbol)
{
    if (!symbol)
        return 0;
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](uint64_t v) {
        h ^= v;
        h *= 1099511628211ull;
    };
    mix(reinterpret_cast<uintptr_t>(symbol));
    mix(reinterpret_cast<uintptr_t>(symbol->Records().Data()));
    mix(symbol->Records().Used());
    mix(symbol->Records().Count());
    for (const TQ5UndoList* list : {symbol->UndoList.Made(), symbol->RedoList().Made()}) {
        // A list that is null counts as an empty one at position 0.
        mix(list ? list->Top : 0);
        mix(list ? static_cast<uint64_t>(list->Count) : 0);
    }
    return h;
}

// Calls OnPosChange before asking for the repaint, so the owner can supply rows for the new
// position first. The inherited update() only repaints.
void TQ6ObjectPanel::Update()
{
    if (OnPosChange)
        OnPosChange(this, 0);
    update();
}

// ---------------------------------------------------------------- layout of rows

int TQ6ObjectPanel::RowHeightOf(const ObjectItem& item) const
{
    // With a line height of 20 and numbers shown, a one-line row takes 2 * 20 + 4 = 44 pixels.
    return (item.lines + (showNumbers_ ? 1 : 0)) * lineHeight_ + lineHeight_ / 5;
}

void TQ6ObjectPanel::LayoutRows()
{
    Measure();
    visibleLines_ = std::max(1, height() / std::max(1, lineHeight_));
    const int right = width() - (scrollBar_ && !scrollBar_->isHidden() ? kBarWidth : 0);
    int y = static_cast<int>(margin_);
    bool done = false;
    for (ObjectItem& item : items_) {
        if (done || item.number < topObject_) {
            // Rows above the top object or below the view get an empty rectangle, which keeps them
            // from being painted and from being hit at an old place.
            item.rect = QRect();
            continue;
        }
        // A QRect built from two points includes both corners, hence the - 1 on each.
        item.rect = QRect(QPoint(static_cast<int>(margin_), y),
                          QPoint(right - static_cast<int>(margin_) - 1, y + RowHeightOf(item) - 1));
        // The next row starts on the last pixel line of this one: a 44 pixel row at 1 ends at 44,
        // and the next begins at 44.
        y = item.rect.bottom();
        // The row that reaches the lower edge is still shown, cut off; those after it are not.
        if (item.rect.bottom() >= height())
            done = true;
    }
}

// Number of the last row that fits completely. It repeats the stacking of LayoutRows instead of
// reading the rectangles, so it also works before a paint. If not even the top row fits, the top
// object itself is the answer.
int64_t TQ6ObjectPanel::BottomObject() const
{
    int64_t last = topObject_;
    int y = static_cast<int>(margin_);
    for (const ObjectItem& item : items_) {
        if (item.number < topObject_)
            continue;
        const int bottom = y + RowHeightOf(item);
        if (bottom > height())
            break;
        last = item.number;
        y = bottom - 1;
    }
    return last;
}

int TQ6ObjectPanel::RowAt(QPoint at) const
{
    // On the pixel line that two neighbours share, the upper row wins because it is found first.
    // The answer is a position in items_, not an object number.
    for (size_t k = 0; k < items_.size(); ++k)
        if (items_[k].rect.isValid() && items_[k].rect.contains(at))
            return static_cast<int>(k);
    return -1;
}

// ---------------------------------------------------------------- painting

void TQ6ObjectPanel::resizeEvent(QResizeEvent*)
{
    if (scrollBar_)
        scrollBar_->setGeometry(width() - kBarWidth, 0, kBarWidth, height());
}

void TQ6ObjectPanel::paintEvent(QPaintEvent*)
{
    PaintedWhole(this, [&] {
        Measure();
        if (updating_)
            return;
        QPainter p(this);
        const QColor frame = FrameColor();
        p.setPen(frame);
        p.setBrush(BkColor);
        // The rectangle starts 20 pixels above the widget, so only its left, right and bottom
        // edges can be seen.
        p.drawRect(0, -20, width() - 1, height() + 19);
        TQ5Layout* layout = ActiveLayout();
        if (ObjectImages.empty() || !layout || layout->ObjectView != this)
            return;
        // The symbol has changed since the rows were filled, and their pointers may be dead. The
        // owner gets one chance to refill before anything is drawn.
        if (StampOf(layout->GetActiveSymbol()) != FilledStamp && OnPosChange)
            OnPosChange(this, 0);
        // The stamp is computed again because the callback may have refilled the rows. If they are
        // still stale, only the background stays.
        if (StampOf(layout->GetActiveSymbol()) != FilledStamp)
            return;
        LayoutRows();
        p.setFont(font());
        for (const ObjectItem& item : items_)
            if (item.rect.isValid())
                DrawRow(p, item, layout);
        p.setPen(frame);
        // A row cut off at the bottom has painted over the frame line, so it is drawn once more.
        p.drawLine(0, height() - 1, width(), height() - 1);
    });
}

// Draws one row from left to right: kind picture, layer picture, then text, with a number and kind
// line above when numbers are shown. ObjectImages must not be empty, which paintEvent checks.
void TQ6ObjectPanel::DrawRow(QPainter& p, const ObjectItem& item, TQ5Layout* layout)
{
    const TVorObject* o = item.object;
    const bool selected = o->IsSelected();
    // Selection wins over hovering, so a selected row does not change under the pointer.
    const QColor back = selected ? SelectedColor : item.hot ? HighLightColor : BkColor;
    p.fillRect(item.rect, back);
    p.setPen(selected ? SelectedTextColor : TextColor);
    const int gap = lineHeight_ / 5;
    // An index beyond the pictures supplied falls back to the last one.
    const QPixmap& image = ObjectImages[std::min<size_t>(item.image, ObjectImages.size() - 1)];
    const bool member = o->HasFlag(ofMember);
    int x = item.rect.left() + gap;
    // Members are indented by one picture and two gaps, and their picture is drawn faint further
    // down.
    if (member)
        x += image.width() + 2 * gap;
    int y = item.rect.top() + lineHeight_ / 10;
    // Layer pictures are scaled to the height of the kind picture, keeping their aspect: a 32 x 16
    // picture beside a 16 pixel one stays 32 wide. The max guards against division by a zero
    // height.
    const int layerWidth = LayerImages.empty() ? 0
                                               : static_cast<int>(image.height() * LayerImages[0].width() /
                                                                      std::max(1.0, double(LayerImages[0].height())) +
                                                                  0.5);
    std::string info;
    o->PrintInfo(&info);
    const QString infoText = QString::fromStdString(info);
    if (showNumbers_) {
        p.drawText(QRect(x, item.rect.top(), item.rect.right() - x, lineHeight_), Qt::AlignLeft | Qt::AlignVCenter,
                   item.numberText);
        // The kind name after the image columns, and never over the number.
        const int nx = std::max(x + image.width() + layerWidth, x + p.fontMetrics().horizontalAdvance(item.numberText)) + gap;
        p.drawText(QRect(nx, item.rect.top(), std::max(0, item.rect.right() - nx), lineHeight_),
                   Qt::AlignLeft | Qt::AlignVCenter, item.kindName);
        y = item.rect.top() + lineHeight_;
    }
    const int iy = y + (lineHeight_ - image.height()) / 2;
    if (member) {
        p.setOpacity(75 / 255.0);
        p.drawPixmap(x, iy, image);
        p.setOpacity(1.0);
    } else {
        p.drawPixmap(x, iy, image);
    }
    int tx = x + image.width() + gap;
    if (o->NeedsLayer() && !LayerImages.empty()) {
        // LayerImages is indexed by the layer's place in the Layers list, not by its id, so the
        // list is walked to count the place.
        int position = 0;
        const int id = o->GetLayer();
        for (const TQ5Layer* l = layout->Layers; l; l = l->Next, ++position)
            if (l->Id == id)
                break;
        if (position < static_cast<int>(LayerImages.size()))
            p.drawPixmap(QRect(x + image.width(), iy, layerWidth, image.height()), LayerImages[position]);
        // The text moves right even when no picture was drawn, so the texts of objects with layers
        // stay aligned.
        tx = x + image.width() + layerWidth + gap;
    }
    // With numbers shown the kind already stands on the line above; otherwise it leads the text,
    // alone if the object has no info.
    const QString text = showNumbers_ ? infoText : infoText.isEmpty() ? item.kindName : item.kindName + ", " + infoText;
    p.drawText(QRect(tx, y, std::max(0, item.rect.right() - tx), lineHeight_), Qt::AlignLeft | Qt::AlignVCenter,
               p.fontMetrics().elidedText(text, Qt::ElideRight, std::max(0, item.rect.right() - tx)));
}

// ---------------------------------------------------------------- scrolling

int TQ6ObjectPanel::FirstHeldRow() const
{
    // The top object need not be among the rows, as after a thumb drag sets it to -1; the first
    // row then stands in for it.
    for (size_t k = 0; k < items_.size(); ++k)
        if (items_[k].number == topObject_)
            return static_cast<int>(k);
    return 0;
}

// Applies a scroll action and answers the position the bar should take, from 0 to 1000. Line and
// page steps move among the rows held, while the thumb and the two ends set an index over all
// objects.
int TQ6ObjectPanel::Scroll(TScrollCode code, int position)
{
    if (items_.size() < 2) {
        return 0;
    }
    if (code == scEndScroll || updating_)
        return scrollBar_ ? scrollBar_->value() : position;
    visibleLines_ = std::max(1, height() / std::max(1, lineHeight_));
    int k = FirstHeldRow();
    const int perRow = showNumbers_ ? 2 : 1;
    // Number and index of the top object are taken from the same row so that they stay in step.
    auto take = [this](int row) {
        topObject_ = items_[row].number;
        topObjectIndex_ = items_[row].index;
    };
    int newPosition = position;
    switch (code) {
    case scLineUp: take(std::max(0, k - 1)); break;
    case scLineDown: take(std::min(static_cast<int>(items_.size()) - 1, k + 1)); break;
    case scPageUp: {
        int lines = 0;
        // Steps back until a view's height of text lines is passed: with 10 visible lines and 2
        // lines per row, five rows. At the first row it stops early.
        while (k > 0 && lines < visibleLines_) {
            --k;
            lines += items_[k].lines * perRow;
        }
        take(k);
        break;
    }
    case scPageDown: {
        int lines = 0;
        // Counts from the current top row onwards, and stops at the last row so that one always
        // remains.
        while (k < static_cast<int>(items_.size()) - 1 && lines < visibleLines_) {
            lines += items_[k].lines * perRow;
            ++k;
        }
        take(k);
        break;
    }
    case scTop:
        topObjectIndex_ = 0;
        newPosition = 0;
        break;
    case scBottom:
        topObjectIndex_ = std::max<int64_t>(0, ObjectCount - 1);
        newPosition = 1000;
        break;
    case scPosition:
    case scTrack:
        // Thumb position 500 among 2001 objects gives index 500 * 2000 / 1000 = 1000. The product
        // is formed in 64 bits because it could overflow an int with many objects.
        topObjectIndex_ = std::min<int64_t>(int64_t{position} * std::max<int64_t>(0, ObjectCount - 1) / 1000,
                                            std::max<int64_t>(0, ObjectCount - 1));
        // The number belonging to this index is not known here. At -1 no row counts as lying above
        // the top, so layout begins with the first row held.
        topObject_ = -1;
        break;
    case scEndScroll: break;
    }
    // Steps chose a row, so the bar follows from its index: 30 of 301 objects gives 100.
    if (code != scTop && code != scBottom && code != scPosition && code != scTrack)
        newPosition = ObjectCount < 2 ? 0 : static_cast<int>(topObjectIndex_ * 1000 / (ObjectCount - 1));
    // The callback may replace items_, so row positions found above must not be used after this
    // call.
    Update();
    return std::clamp(newPosition, 0, 1000);
}

// ---------------------------------------------------------------- mouse

bool TQ6ObjectPanel::RowsCurrent() const
{
    // The mouse handlers call this before following an object pointer, since the symbol may have
    // changed after the last fill.
    TQ5Layout* layout = ActiveLayout();
    return layout && layout->ObjectView == this && StampOf(layout->GetActiveSymbol()) == FilledStamp;
}

void TQ6ObjectPanel::MouseMove(QPoint at)
{
    if (updating_ || !RowsCurrent())
        return;
    const int row = RowAt(at);
    for (size_t k = 0; k < items_.size(); ++k) {
        // Members cannot be selected on their own here, so they do not light up either.
        const bool hot = static_cast<int>(k) == row && !items_[k].object->HasFlag(ofMember);
        if (items_[k].hot != hot) {
            items_[k].hot = hot;
            // Only rows whose state changed are repainted, at most the one left and the one
            // entered in a normal move.
            update(items_[k].rect);
        }
    }
}

// A plain click selects the row's object alone, and Shift or Ctrl toggles it within the selection.
// A click below the rows changes nothing.
void TQ6ObjectPanel::MouseDown(Qt::MouseButton button, QPoint at, Qt::KeyboardModifiers modifiers, bool doubleClick)
{
    if (updating_ || button != Qt::LeftButton || !RowsCurrent())
        return;
    TQ5Layout* layout = ActiveLayout();
    TQ5Symbol* symbol = layout ? layout->GetActiveSymbol() : nullptr;
    if (!symbol)
        return;
    const int row = RowAt(at);
    if (row < 0)
        return;
    TVorObject* o = items_[row].object;
    const bool toggle = modifiers & (Qt::ShiftModifier | Qt::ControlModifier);
    // The press that began the double-click has toggled already.
    if (toggle && doubleClick)
        return;
    if (toggle) {
        if (!o->HasFlag(ofMember))
            o->Toggle();
    } else {
        // A plain click on a member clears the selection and selects nothing in its place.
        symbol->DeSelectAll();
        if (!o->HasFlag(ofMember))
            o->Select();
    }
    // The flags have changed, so the selection is evaluated before NumSelected is read.
    symbol->EvaluateSelection();
    if (symbol->NumSelected >= 2 && Engine)
        Engine->SetEditMode(emArrow);
    if (layout->View)
        layout->View->update();
    update();
    // Comes last, when the selection already reflects the row that was double-clicked.
    if (doubleClick && !toggle)
        layout->Properties();
}

void TQ6ObjectPanel::mousePressEvent(QMouseEvent* event)
{
    HandledWhole(this, [&] { MouseDown(event->button(), event->position().toPoint(), event->modifiers(), false); });
}

// Qt sends this in place of the second press, so the first click has already gone through
// mousePressEvent.
void TQ6ObjectPanel::mouseDoubleClickEvent(QMouseEvent* event)
{
    HandledWhole(this, [&] { MouseDown(event->button(), event->position().toPoint(), event->modifiers(), true); });
}

void TQ6ObjectPanel::mouseMoveEvent(QMouseEvent* event)
{
    HandledWhole(this, [&] { MouseMove(event->position().toPoint()); });
}

void TQ6ObjectPanel::leaveEvent(QEvent*)
{
    // A point outside every row, so the row still lit loses its highlight.
    HandledWhole(this, [&] { MouseMove(QPoint(-1, -1)); });
}

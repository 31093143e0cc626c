/*
 * Shows a layout's comments as a column of cards and turns a click on a card into a selection in
 * the drawing. The layout puts its entries into Items; Cards() measures them from the layout's
 * CommentsTopIndex on until the window is full, and painting, hovering and clicking then work on
 * the resulting cards_. An entry only remembers where its comment was, so Lookup() finds the
 * record again before it is used. Cards appear and clicks count only while ActiveLayout() returns
 * a layout that is loaded and shows its comments in this panel.
 */
#include "core/view/Q6CommentsPanel.h"
#include "components/ShortPaint.h"
#include "core/view/PanelScrollBar.h"

#include "core/document/Q5Engine.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/objects/DpComment.h"
#include "core/view/Q6PaintBox.h"
#include "core/view/Q6SymbolPanel.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace {

QColor FrameColor()
{
    return QColor(0xC0, 0xC0, 0xC0);
}

QFont BoldOf(QFont f)
{
    f.setBold(true);
    return f;
}

} // namespace

TQ6CommentsPanel::TQ6CommentsPanel(QWidget* owner) : QWidget(owner)
{
    const QPalette pal = palette();
    BkColor = pal.color(QPalette::Button);
    HighLightColor = QColor(0xC0, 0xC0, 0xC0);
    SelectedColor = pal.color(QPalette::Highlight);
    TextColor = pal.color(QPalette::ButtonText);
    SelectedTextColor = pal.color(QPalette::HighlightedText);
    // Without tracking, Qt reports mouse moves only while a button is held, and cards would not
    // light up under the pointer.
    setMouseTracking(true);
    // One pixel keeps the cards inside the frame line that paintEvent draws along the widget's
    // edge.
    margin_ = 1.0;
    QFont f = font();
    f.setPixelSize(12);
    setFont(f);
}

TQ6CommentsPanel::~TQ6CommentsPanel() = default;

// Null while the layout is loading or belongs to another comments panel, so one test covers every
// reason not to touch it.
TQ5Layout* TQ6CommentsPanel::ActiveLayout() const
{
    TQ5Layout* layout = Engine ? Engine->GetActiveLayout() : nullptr;
    return layout && !layout->Loading && layout->CommentsView == this ? layout : nullptr;
}

void TQ6CommentsPanel::SetScrollBar(QScrollBar* bar)
{
    scrollBar_ = bar;
    if (bar)
        ConnectPanelScrollBar(this, bar);
}

// A layout that shows its comments in another panel leaves Items unchanged; they are emptied only
// when there is no active layout.
void TQ6CommentsPanel::Initialize()
{
    TQ5Layout* layout = Engine ? Engine->GetActiveLayout() : nullptr;
    if (layout && layout->CommentsView == this)
        layout->FillCommentsList();
    else if (!layout)
        Items.clear();
    update();
}

// The scroll position lives in the layout. A stored index that no longer fits, such as 7 with 5
// entries left, counts as 0, so the result can be used to advance into a non-empty Items.
int TQ6CommentsPanel::FirstIndex(TQ5Layout* layout) const
{
    const int n = static_cast<int>(Items.size());
    const int c = layout ? layout->CommentsTopIndex : 0;
    return c >= 0 && c < n ? c : 0;
}

void TQ6CommentsPanel::SetFirstIndex(TQ5Layout* layout, int index)
{
    if (layout && layout->CommentsTopIndex != index) {
        layout->CommentsTopIndex = index;
        update();
    }
}

void TQ6CommentsPanel::SetBar(int index)
{
    if (!scrollBar_)
        return;
    const int n = static_cast<int>(Items.size());
    // Signals are held back so that moving the bar from code does not come back as a scroll
    // request.
    scrollBar_->blockSignals(true);
    // Maps the entry index to the bar's range 0 to 1000: with 5 entries, index 2 gives 2 * 1000 /
    // 4 = 500. One entry or none gives 0, which also avoids dividing by zero.
    scrollBar_->setValue(n <= 1 ? 0 : std::clamp(index * 1000 / (n - 1), 0, 1000));
    scrollBar_->blockSignals(false);
}

void TQ6CommentsPanel::OneUp()
{
    TQ5Layout* layout = ActiveLayout();
    if (Items.size() <= 1) {
        SetBar(0);
        return;
    }
    const int c = std::max(0, FirstIndex(layout) - 1);
    SetBar(c);
    SetFirstIndex(layout, c);
}

void TQ6CommentsPanel::OneDown()
{
    TQ5Layout* layout = ActiveLayout();
    if (Items.size() <= 1) {
        SetBar(0);
        return;
    }
    const int c = std::min(static_cast<int>(Items.size()) - 1, FirstIndex(layout) + 1);
    SetBar(c);
    SetFirstIndex(layout, c);
}

const TVorObject* TQ6CommentsPanel::Lookup(TQ5Layout* layout, const CommentsListItem& item)
{
    if (!layout)
        return nullptr;
    // The remembered symbol pointer is only compared with the layout's own list, not followed,
    // because the symbol may have been deleted since the entry was made.
    TQ5Symbol* s = layout->Symbols;
    while (s && s != item.symbol)
        s = s->Next;
    if (!s)
        return nullptr;
    // The record at the remembered place, while it is still that comment.
    const TRecordsView list = s->Records();
    if (list.Data() && item.offset < list.Used()) {
        const TVorObject* r = list.Object(item.offset);
        if (r->Kind() == okComment && static_cast<const TDpComment*>(r)->DateTime() == item.date)
            return r;
    }
    return nullptr;
}

QString TQ6CommentsPanel::DateText(double date)
{
    // The date counts days from 30 December 1899, with the time of day as the fraction. 1.5 is
    // 129600000 ms and reads "December 31, 1899  12:00" in an English locale. UTC on both sides
    // keeps the local time zone from shifting the hour.
    const qint64 ms = static_cast<qint64>(std::llround(date * 86400000.0));
    const QDateTime when = QDateTime(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC).addMSecs(ms);
    QString text = QLocale().toString(when, QStringLiteral("MMMM d, yyyy  hh:mm"));
    // Some locales write month names in lower case.
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    return text;
}

// Finds the comment again and measures its card, starting at top. If the comment is gone, its
// entry is removed from Items and false is returned, so a caller walking Items must not rely on an
// iterator to that entry afterwards.
bool TQ6CommentsPanel::Prepare(TQ5Layout* layout, CommentCard& card, int top, int left, int right)
{
    const TVorObject* r = Lookup(layout, card.item);
    if (!r) {
        Items.erase(card.item);
        return false;
    }
    const auto* c = static_cast<const TDpComment*>(r);
    card.comment = r;
    card.author = QString::fromStdU16String(c->Author());
    card.text = QString::fromStdU16String(c->Text());
    card.date = DateText(card.item.date);
    const QFontMetrics bold(BoldOf(font()));
    const QFontMetrics normal(font());
    card.authorWidth = bold.horizontalAdvance(card.author);
    card.textHeight = bold.height();
    card.dateWidth = normal.horizontalAdvance(card.date);
    const int width = right - left;
    // Author and date share a line only while both fit. With 200 pixels, widths of 90 and 100 stay
    // on one line, and 90 and 110 take two.
    card.twoLineHeader = card.authorWidth + card.dateWidth >= width;
    const int header = card.textHeight * (card.twoLineHeader ? 2 : 1);
    // The width is reduced by the same fifth of a line that DrawCard indents the text by, so the
    // measured and the drawn line breaks agree.
    const QRect wrapped =
        normal.boundingRect(QRect(0, 0, std::max(1, width - card.textHeight / 5), 100000), Qt::TextWordWrap, card.text);
    // With top 1, a line height of 15, a one-line header and 30 pixels of text, bottom is 1 + 15 +
    // 30 + 3 = 49. The rectangle ends at 48 and the next card starts at 49.
    const int bottom = top + header + (card.text.isEmpty() ? 0 : wrapped.height()) + card.textHeight / 5;
    card.rect = QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
    return true;
}

const std::vector<CommentCard>& TQ6CommentsPanel::Cards()
{
    cards_.clear();
    TQ5Layout* layout = ActiveLayout();
    if (!layout || Items.empty() || Filling)
        return cards_;
    const int left = static_cast<int>(margin_);
    const int right = (width() - (scrollBar_ && !scrollBar_->isHidden() ? kBarWidth : 0)) - static_cast<int>(margin_);
    int y = static_cast<int>(margin_);
    const int first = FirstIndex(layout);
    auto it = Items.begin();
    std::advance(it, first);
    while (it != Items.end()) {
        CommentCard card;
        card.item = *it;
        // Steps on before Prepare, which may erase this entry; erasing from a std::set leaves
        // iterators to other entries valid.
        ++it;
        if (!Prepare(layout, card, y, left, right))
            continue;
        y = card.rect.bottom() + 1;
        cards_.push_back(card);
        // The card that crosses the lower edge is still kept, so the last card may be only partly
        // visible.
        if (y >= height())
            break;
    }
    return cards_;
}

void TQ6CommentsPanel::resizeEvent(QResizeEvent*)
{
    if (scrollBar_)
        scrollBar_->setGeometry(width() - kBarWidth, 0, kBarWidth, height());
}

void TQ6CommentsPanel::paintEvent(QPaintEvent*)
{
    PaintedWhole(this, [&] {
        if (Filling)
            return;
        QPainter p(this);
        const QColor frame = FrameColor();
        p.setPen(frame);
        p.setBrush(BkColor);
        p.drawRect(0, 0, width() - 1, height() - 1);
        TQ5Layout* layout = ActiveLayout();
        if (!layout || Items.empty())
            return;
        // Hot marks survive the rebuild of the cards.
        std::vector<CommentsListItem> hot;
        // Cards() empties cards_, so the marks are saved by entry and not by pointer or position.
        for (const CommentCard& c : cards_)
            if (c.hot)
                hot.push_back(c.item);
        Cards();
        for (CommentCard& c : cards_)
            c.hot = std::find(hot.begin(), hot.end(), c.item) != hot.end();
        for (const CommentCard& c : cards_)
            DrawCard(p, c, layout);
        p.setPen(frame);
        // Drawn again because a card running past the lower edge has painted over this part of the
        // frame.
        p.drawLine(0, height() - 1, width(), height() - 1);
    });
}

void TQ6CommentsPanel::DrawCard(QPainter& p, const CommentCard& card, TQ5Layout* layout)
{
    // A comment counts as selected here only if its symbol is the active one. The record pointer
    // comes from the Prepare call of this same paint.
    const bool selected = card.comment->IsSelected() && card.item.symbol == layout->GetActiveSymbol();
    p.fillRect(card.rect, selected ? SelectedColor : card.hot ? HighLightColor : BkColor);
    p.setPen(selected ? SelectedTextColor : TextColor);
    const int h = card.textHeight;
    const QRect r = card.rect;
    p.setFont(BoldOf(font()));
    p.drawText(QRect(r.left(), r.top(), r.width(), h), Qt::AlignLeft | Qt::TextSingleLine,
               QFontMetrics(BoldOf(font())).elidedText(card.author, Qt::ElideRight, r.width()));
    p.setFont(font());
    const QRect dateRect = card.twoLineHeader ? QRect(r.left(), r.top() + h, r.width(), h)
                                              : QRect(r.left() + card.authorWidth + h / 5, r.top(),
                                                      std::max(0, r.width() - card.authorWidth - h / 5), h);
    p.drawText(dateRect, Qt::AlignLeft | Qt::TextSingleLine,
               QFontMetrics(font()).elidedText(card.date, Qt::ElideRight, dateRect.width()));
    const int top = r.top() + h * (card.twoLineHeader ? 2 : 1);
    p.drawText(QRect(r.left() + h / 5, top, std::max(0, r.width() - h / 5), std::max(0, r.bottom() - top)),
               Qt::TextWordWrap, card.text);
}

// Moves the first card as the scroll code asks and returns the bar value, 0 to 1000, that matches
// the new position.
int TQ6CommentsPanel::Scroll(TScrollCode code, int position)
{
    TQ5Layout* layout = ActiveLayout();
    const int n = static_cast<int>(Items.size());
    // One entry or none cannot scroll, and n - 1 is a divisor below.
    if (n <= 1)
        return 0;
    if (code == scEndScroll || Filling)
        return scrollBar_ ? scrollBar_->value() : position;
    const int c = FirstIndex(layout);
    int index = c;
    switch (code) {
    case scLineUp: index = std::max(c - 1, 0); break;
    case scLineDown: index = std::min(c + 1, n - 1); break;
    case scPageUp: {
        // Walk back from the first card, measuring, while the cards fit.
        auto it = Items.begin();
        std::advance(it, c);
        int used = 0, whole = 0;
        const int right = (width() - (scrollBar_ && !scrollBar_->isHidden() ? kBarWidth : 0));
        while (it != Items.begin()) {
            --it;
            CommentCard card;
            card.item = *it;
            if (!Prepare(layout, card, 0, 0, right))
                continue;
            used += card.rect.height();
            if (used > height())
                break;
            // Counts only cards that fit completely; the one that overflows the window has already
            // ended the loop.
            ++whole;
        }
        index = std::max(0, c - std::max(1, whole));
        break;
    }
    // Goes on by one less than the number of cards shown, so the last one, which may be cut off,
    // comes first next time: 4 cards move the list by 3.
    case scPageDown: index = std::min(c + std::max(1, static_cast<int>(Cards().size()) - 1), n - 1); break;
    case scTop: index = 0; break;
    case scBottom: index = n - 1; break;
    case scPosition:
    // Rounds down to an entry: with 5 entries, position 600 gives 4 * 600 / 1000 = 2, and the
    // value returned is 500.
    case scTrack: index = std::clamp((n - 1) * position / 1000, 0, n - 1); break;
    case scEndScroll: break;
    }
    SetFirstIndex(layout, index);
    return std::clamp(index * 1000 / (n - 1), 0, 1000);
}

void TQ6CommentsPanel::MouseDown(Qt::MouseButton button, QPoint at, Qt::KeyboardModifiers modifiers, bool doubleClick)
{
    if (button != Qt::LeftButton || (modifiers & (Qt::ShiftModifier | Qt::ControlModifier)))
        return;
    TQ5Layout* layout = ActiveLayout();
    if (!layout || !layout->GetActiveSymbol())
        return;
    if (cards_.empty())
        Cards();
    const CommentCard* hit = nullptr;
    for (const CommentCard& c : cards_)
        if (c.rect.contains(at))
            hit = &c;
    if (!hit)
        return;
    // Copied, since opening a symbol can lead to Cards() rebuilding cards_, which would leave hit
    // dangling.
    const CommentsListItem item = hit->item;
    if (item.symbol != layout->GetActiveSymbol() && CurrentSymbolPanel)
        CurrentSymbolPanel->OpenSymbol(item.symbol);
    // Reached with the symbol still inactive when there is no symbol panel or it did not switch;
    // the symbol is then activated directly.
    if (item.symbol != layout->GetActiveSymbol()) {
        if (layout->View)
            layout->View->SetActiveSymbol(item.symbol);
        else
            layout->SetActiveSymbol(item.symbol);
    }
    TQ5Symbol* symbol = layout->GetActiveSymbol();
    // The comment is found again: opening a symbol may have moved nothing,
    // but the card's pointer is only trusted after the look-up.
    const TVorObject* comment = Lookup(layout, item);
    symbol->DeSelectAll();
    // The active symbol has just been cleared, but comments listed here may sit in other symbols
    // and are cleared one by one.
    for (const CommentsListItem& other : Items)
        if (const TVorObject* r = Lookup(layout, other); r && r != comment)
            r->Deselect();
    if (comment && !comment->HasFlag(ofMember))
        comment->Select();
    symbol->EvaluateSelection();
    if (layout->View)
        layout->View->update();
    update();
    // Comes last, so the properties are asked for with the clicked comment already selected.
    if (doubleClick)
        layout->Properties();
}

void TQ6CommentsPanel::mousePressEvent(QMouseEvent* event)
{
    HandledWhole(this, [&] { MouseDown(event->button(), event->position().toPoint(), event->modifiers(), false); });
}

void TQ6CommentsPanel::mouseDoubleClickEvent(QMouseEvent* event)
{
    HandledWhole(this, [&] { MouseDown(event->button(), event->position().toPoint(), event->modifiers(), true); });
}

void TQ6CommentsPanel::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    HandledWhole(this, [&] {
        for (CommentCard& c : cards_) {
            const bool hot = c.rect.contains(at);
            // Only cards whose state changes are repainted, not the whole panel on each move.
            if (hot != c.hot) {
                c.hot = hot;
                update(c.rect);
            }
        }
    });
}

// No move event follows once the pointer is outside, so the last hot card has to be cleared here.
void TQ6CommentsPanel::leaveEvent(QEvent*)
{
    for (CommentCard& c : cards_)
        if (c.hot) {
            c.hot = false;
            update(c.rect);
        }
}

/*
 * Draws the symbols of the active layout as a tree or as a sorted list, and turns clicks,
 * scrolling and renaming into changes of the active symbol, the open rows and the names. The
 * tree's state lives in the symbols: PanelRows holds the row numbers of a symbol's occurrences,
 * PanelExpanded an open bit for each, in the same order. Update() marks the held rows stale;
 * Rows() numbers the tree again when next asked, by painting or the mouse, and keeps in rows_ just
 * the window starting at firstItem_. Code that changes bits must call Update() afterwards.
 */
#include "core/view/Q6SymbolPanel.h"
#include "components/ShortPaint.h"
#include "core/view/PanelScrollBar.h"

#include "components/KtDialogs.h"
#include "core/document/Q5Engine.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/view/Q6ObjectPanel.h"
#include "core/view/Q6PaintBox.h"
#include "foundation/KtMemory.h"
#include "foundation/KtStackRoom.h"

#include <QAction>
#include <QApplication>
#include <QCollator>
#include <QDrag>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>

TQ6SymbolPanel* CurrentSymbolPanel = nullptr;
// A value in bytes that replaces the measured memory in MaxRows(); zero means the memory is
// measured.
uint64_t SymbolPanelMemory = 0;

namespace {

constexpr int kExpanderSize = 9;

// Each placement of a child is one row of its own, so a child placed three
// times shows three rows; a child whose index names no symbol shows none.
template <class F> void ForEachChildRef(TQ5Symbol* symbol, F f)
{
    for (uint32_t i = 0; i < symbol->NumSubsymbols; ++i) {
        TQ5Symbol* child = symbol->ResolveChild(symbol->Subsymbols[i]);
        if (!child)
            continue;
        // A reference count of zero or less still gives one row, so a stored reference that
        // resolves is never hidden by its count.
        const int count = std::max(1, symbol->Subsymbols[i].refCount);
        for (int k = 0; k < count; ++k)
            f(child);
    }
}

int ChildRefCount(TQ5Symbol* symbol)
{
    int n = 0;
    ForEachChildRef(symbol, [&n](TQ5Symbol*) { ++n; });
    return n;
}

// Position among the child references of the first one naming `child`;
// the number of references when none does.
int FirstRefPosition(TQ5Symbol* parent, const TQ5Symbol* child)
{
    int position = 0, found = -1;
    ForEachChildRef(parent, [&](TQ5Symbol* c) {
        if (found < 0 && c == child)
            found = position;
        ++position;
    });
    // `position` has run past the last reference by now, so it equals their number when nothing
    // matched.
    return found < 0 ? position : found;
}

// The symbol's panel fields without making its extra part, which most
// symbols of a large file never need.
const std::vector<int32_t>& RowsOf(const TQ5Symbol* s)
{
    return s->Extra().PanelRows;
}

// Index of `row` among the symbol's occurrences, or -1 if that row shows something else. The
// binary search needs PanelRows ascending, which holds because AddSubtree numbers rows with a
// counter that only grows. With rows {2, 7, 9}, row 7 gives 1 and row 8 gives -1.
int OccurrenceAt(const TQ5Symbol* s, int row)
{
    const std::vector<int32_t>& rows = RowsOf(s);
    const auto it = std::lower_bound(rows.begin(), rows.end(), row);
    return it != rows.end() && *it == row ? static_cast<int>(it - rows.begin()) : -1;
}

bool BitAt(const TQ5Symbol* s, int i)
{
    // The bits can be fewer than the rows until RebuildTree evens them out; an occurrence without
    // a bit reads as closed, and so does index -1 from OccurrenceAt.
    const std::vector<bool>& bits = s->Extra().PanelExpanded;
    return i >= 0 && i < static_cast<int>(bits.size()) && bits[i];
}

// What a row of an opened tree holds: its number in its symbol's list of
// rows, which grows by doubling (and holds the old block and the new one
// while it moves), and its open bit.
constexpr int64_t kBytesPerRow = 16;

// Rows below an occurrence of `symbol` with everything under it open, each
// symbol counted once; past `most` the count stops there.
int64_t OpenRows(TQ5Symbol* symbol, std::unordered_map<const TQ5Symbol*, int64_t>& known, TQ5Layout* layout,
                 int64_t most)
{
    // The result for a symbol is the same wherever it is placed, so it is worked out once. Without
    // this a deep hierarchy with many shared symbols would be walked once per path.
    if (const auto it = known.find(symbol); it != known.end())
        return it->second;
    // A loop left in a file is cut where it closes.
    known[symbol] = 0;
    ++layout->SymbolVisits;
    int64_t rows = 0;
    for (uint32_t i = 0; i < symbol->NumSubsymbols && rows <= most; ++i) {
        TQ5Symbol* child = symbol->ResolveChild(symbol->Subsymbols[i]);
        if (!child)
            continue;
        int64_t below = 0;
        ktstack::WithRoom([&] { below = OpenRows(child, known, layout, most); });
        const int64_t count = std::max(1, symbol->Subsymbols[i].refCount);
        // Both the rows of one placement and the sum are held to `most` + 1, which is enough to
        // tell that the limit is passed and keeps the product within 64 bits. A child placed 3
        // times with 2 leaves below it adds 3 * (1 + 2) = 9 rows.
        rows = std::min(most + 1, rows + count * std::min(most + 1, 1 + below));
    }
    // Looked up again and not through a kept iterator, since the recursion may have grown the map
    // and rehashed it.
    known[symbol] = rows;
    return rows;
}

// Whether `first` rows and those below `symbol` opened whole pass the
// most the panel holds: then the refusal is shown.
bool RefuseRows(int64_t first, TQ5Symbol* symbol, TQ5Layout* layout)
{
    // `first` stands for rows that exist already: the whole present tree when one row is opened,
    // or 1 for the root when the tree is reset. A sum equal to the limit is still accepted.
    const int64_t most = TQ6SymbolPanel::MaxRows();
    std::unordered_map<const TQ5Symbol*, int64_t> known;
    if (first + OpenRows(symbol, known, layout, most) <= most)
        return false;
    ShowQ6Error("The tree opens into more than " + std::to_string(most) +
                " rows, more than the symbol panel can sensibly show. Nothing was changed.");
    return true;
}

QPixmap MakeExpander(bool expanded, const QColor& color)
{
    QPixmap pixmap(kExpanderSize, kExpanderSize);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setPen(color);
    p.drawRect(0, 0, kExpanderSize - 1, kExpanderSize - 1);
    p.drawLine(2, 4, 6, 4);
    // The horizontal stroke alone is a minus for an open row; the vertical one makes it a plus for
    // a closed row.
    if (!expanded)
        p.drawLine(4, 2, 4, 6);
    return pixmap;
}

QColor FrameColor()
{
    return QColor(0xC0, 0xC0, 0xC0);
}

} // namespace

TQ6SymbolPanel::TQ6SymbolPanel(QWidget* owner)
    : QWidget(owner)
{
    const QPalette pal = palette();
    BkColor = pal.color(QPalette::Button);
    HighLightColor = QColor(0xC0, 0xC0, 0xC0);
    SelectedColor = pal.color(QPalette::Highlight);
    TextColor = pal.color(QPalette::ButtonText);
    SelectedTextColor = pal.color(QPalette::HighlightedText);
    // The images take TextColor at this moment, so the colours have to be set first. Index 0 is
    // the closed row and 1 the open one, as DrawRow picks them.
    TreeImages[0] = MakeExpander(false, TextColor);
    TreeImages[1] = MakeExpander(true, TextColor);
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    Measure();
    // The panel built last takes over both globals.
    CurrentSymbolPanel = this;
    SymbolsViewer = this;
}

TQ6SymbolPanel::~TQ6SymbolPanel()
{
    // An edit may still be open, in which case the application holds this object as a filter.
    qApp->removeEventFilter(this);
    // Another panel may have taken the globals over since; they are cleared only while they still
    // name this one.
    if (CurrentSymbolPanel == this)
        CurrentSymbolPanel = nullptr;
    if (SymbolsViewer == this)
        SymbolsViewer = nullptr;
}

// The gate nearly every method passes first. A layout that comes back has a view, is not loading
// and has at least one symbol, so callers use layout->Symbols as the root of the tree without
// testing it.
TQ5Layout* TQ6SymbolPanel::GetLayout() const
{
    TQ5Layout* layout = Engine ? Engine->GetActiveLayout() : nullptr;
    if (!layout || !layout->View || layout->Loading || !layout->Symbols)
        return nullptr;
    return layout;
}

// ---------------------------------------------------------------- properties

void TQ6SymbolPanel::SetScrollBar(QScrollBar* bar)
{
    scrollBar_ = bar;
    if (bar)
        ConnectPanelScrollBar(this, bar);
}

void TQ6SymbolPanel::SetHScrollBar(QScrollBar* bar)
{
    hScrollBar_ = bar;
    if (!bar)
        return;
    bar->setRange(0, 100);
    // The bar's value is the number of pixels the rows are shifted to the left. Code that sets
    // hOffset_ itself blocks the bar's signals, so this handler serves moves from outside.
    connect(bar, &QAbstractSlider::valueChanged, this, [this](int value) {
        const int limit = std::max(0, hScrollBar_->maximum());
        const int v = std::clamp(value, 0, limit);
        if (v != hOffset_) {
            hOffset_ = v;
            update();
        }
    });
}

void TQ6SymbolPanel::SetEditBox(QLineEdit* box)
{
    editBox_ = box;
    if (!box)
        return;
    // The filter gives FilterEvent the box's keys and its loss of focus. The box waits hidden
    // below the panel's lower edge until a rename places it.
    box->installEventFilter(this);
    connect(box, &QLineEdit::textChanged, this, [this] { EditChanged(); });
    box->move(0, height());
    box->hide();
}

void TQ6SymbolPanel::SetTree(bool tree)
{
    if (tree == tree_)
        return;
    tree_ = tree;
    if (!tree)
        firstItem_ = 0;
    // A row number counts tree rows in one mode and places in the sorted list in the other, so it
    // cannot be carried across the switch.
    selectedRow_ = -1;
    Update();
}

void TQ6SymbolPanel::SetShowEdited(bool show)
{
    if (show == showEdited_)
        return;
    showEdited_ = show;
    update();
}

void TQ6SymbolPanel::SetFirstItem(int item)
{
    // The inner minimum goes negative when the rows fit the panel, and the outer maximum turns
    // that into 0. With 30 items and 10 visible rows the highest first item is 20.
    item = std::max(0, std::min(item, itemCount_ - visibleRows_));
    if (item == firstItem_)
        return;
    firstItem_ = item;
    Update();
}

// ---------------------------------------------------------------- update

void TQ6SymbolPanel::Update()
{
    rows_.clear();
    rowsValid_ = false;
    TQ5Layout* layout = GetLayout();
    if (!layout) {
        update();
        return;
    }
    // The list is sorted again at the next rebuild.
    if (!tree_)
        sorted_.clear();
    update();
    SetupScrollBar();
    if (scrollBar_ && !scrollBar_->isHidden()) {
        // Above 999 items the bar runs from 0 to 1000 and the first item is scaled to it: item
        // 2500 of 5000 gives 2500 * 1000 / 4999 = 500. Below that the bar counts items directly.
        const int position = itemCount_ > 999 && itemCount_ > 1 ? firstItem_ * 1000 / (itemCount_ - 1) : firstItem_;
        // With signals on, setting the bar to match the panel would come back to its listeners as
        // a new scroll.
        scrollBar_->blockSignals(true);
        scrollBar_->setValue(position);
        scrollBar_->blockSignals(false);
    }
    // A sideways shift chosen for one layout's names means nothing for another's, so it returns to
    // zero when the layout changes.
    if (layout != lastLayout_) {
        lastLayout_ = layout;
        hOffset_ = 0;
        if (hScrollBar_) {
            hScrollBar_->blockSignals(true);
            hScrollBar_->setValue(0);
            hScrollBar_->blockSignals(false);
        }
    }
    if (OnPosChange)
        OnPosChange(this, 0);
}

void TQ6SymbolPanel::Measure()
{
    const double scaled = 1.0;
    // margin_ doubles as a record of the scale last measured for. paintEvent calls this each time,
    // and with the scale unchanged it ends here, before setFont could ask for another repaint.
    if (scaled == margin_)
        return;
    margin_ = scaled;
    QFont f = font();
    f.setPixelSize(static_cast<int>(std::lround(12 * scaled)));
    setFont(f);
    rowHeight_ = QFontMetrics(f).height() + static_cast<int>(margin_);
    // Widths taken with the former font are void; zero makes MeasureName take them again.
    if (TQ5Layout* layout = GetLayout())
        for (TQ5Symbol* s = layout->Symbols; s; s = s->Next)
            s->Extra().NameWidth = 0;
}

void TQ6SymbolPanel::MeasureName(TQ5Symbol* symbol)
{
    // Zero means not measured, so an empty name is stored as 1 and does not get measured at each
    // rebuild.
    if (symbol->Extra().NameWidth == 0)
        symbol->Extra().NameWidth = std::max(1, QFontMetrics(font()).horizontalAdvance(QString::fromStdString(symbol->Name)));
}

int TQ6SymbolPanel::ComputeVisibleRows() const
{
    const int bar = hScrollBar_ && !hScrollBar_->isHidden() ? hScrollBar_->height() : 0;
    // Counts whole rows: a height of 205 without a bar and rows of 16 give 12. At least one is
    // reported however low the panel is, which keeps divisions and paging steps meaningful.
    return std::max(1, (height() - bar) / std::max(1, rowHeight_));
}

// Drops the pointers this panel holds into a layout's symbols. The layout itself is just compared
// as a pointer and nothing in it is read. One the panel neither built rows for nor showed last is
// ignored.
void TQ6SymbolPanel::ForgetLayout(const TQ5Layout* layout)
{
    if (layout != rowsLayout_ && layout != lastLayout_)
        return;
    rows_.clear();
    sorted_.clear();
    rowsValid_ = false;
    rowsLayout_ = nullptr;
    if (lastLayout_ == layout)
        lastLayout_ = nullptr;
    DragSymbol = nullptr;
    PopupSymbol = nullptr;
    update();
}

// The one way to current rows: it rebuilds if the layout, its number of symbols or the visible
// height has changed, or if Update() marked the rows stale. The reference is to rows_ itself, so a
// later rebuild or Update() changes what the caller sees.
const std::vector<SymTreeItem>& TQ6SymbolPanel::Rows()
{
    TQ5Layout* layout = GetLayout();
    if (!layout) {
        rows_.clear();
        return rows_;
    }
    // Symbols added or removed by a road that told nobody: the held rows
    // and the list may point at symbols that are gone.
    size_t symbols = 0;
    // The symbols are counted on each call, so the cost grows with the layout even when nothing is
    // rebuilt.
    for (const TQ5Symbol* s = layout->Symbols; s; s = s->Next)
        ++symbols;
    if (layout != rowsLayout_ || symbols != rowsSymbolCount_) {
        rowsValid_ = false;
        sorted_.clear();
        rowsLayout_ = layout;
        rowsSymbolCount_ = symbols;
    }
    const int visible = ComputeVisibleRows();
    // A taller panel needs a longer window, so a changed number of visible rows makes the held
    // ones stale too.
    if (visible != visibleRows_) {
        visibleRows_ = visible;
        rowsValid_ = false;
    }
    if (!rowsValid_)
        Rebuild(layout);
    return rows_;
}

void TQ6SymbolPanel::Rebuild(TQ5Layout* layout)
{
    // A rebuild that moves the window starts again, at most a few times.
    for (int round = 0; round < 3; ++round) {
        rows_.clear();
        if (tree_)
            RebuildTree(layout);
        else
            RebuildList(layout);
        rowsValid_ = true;
        SetupScrollBar();
        int first = firstItem_;
        // If the tree shrank, the window may begin too far down. With 10 visible rows, first item
        // 40 and 30 items left, it moves to 20 and the next round collects rows from there.
        if (itemCount_ > visibleRows_ && firstItem_ > itemCount_ - visibleRows_)
            first = itemCount_ - visibleRows_;
        else if (itemCount_ <= visibleRows_ && firstItem_ != 0)
            first = 0;
        // The usual way out, after one round: the window just built already starts where it
        // should.
        if (first == firstItem_)
            break;
        firstItem_ = first;
        if (scrollBar_) {
            const int position = itemCount_ > 999 ? firstItem_ * 1000 / (itemCount_ - 1) : firstItem_;
            scrollBar_->blockSignals(true);
            scrollBar_->setValue(position);
            scrollBar_->blockSignals(false);
        }
        if (OnPosChange)
            OnPosChange(this, 0);
    }
}

// Numbers every open row depth first from the root, which is row 0, and collects those in the
// window. Row numbers are made anew, while the bits persist from one numbering to the next and are
// matched to occurrences by order alone.
void TQ6SymbolPanel::RebuildTree(TQ5Layout* layout)
{
    for (TQ5Symbol* s = layout->Symbols; s; s = s->Next) {
        if (!static_cast<const TQ5Symbol*>(s)->Extra().PanelRows.empty())
            s->Extra().PanelRows.clear();
        MeasureName(s);
    }
    TQ5Symbol* root = layout->Symbols;
    TQ5SymbolExtra& rootExtra = root->Extra();
    rootExtra.PanelChildrenShown = ChildRefCount(root);
    rootExtra.PanelRows.push_back(0);
    // A root without a bit has not been shown or reset yet, and it starts open.
    if (rootExtra.PanelExpanded.empty())
        rootExtra.PanelExpanded.push_back(true);
    const bool rootOpen = rootExtra.PanelExpanded[0];
    // The root lies in the window only when that begins at row 0; AddSubtree collects the others.
    if (firstItem_ == 0)
        rows_.push_back({root, 0, false, rootOpen, {}});
    maxWidth_ = root->Extra().NameWidth + rowHeight_;
    int counter = 0;
    if (rootOpen)
        AddSubtree(root, 0, counter);
    // The counter holds the number of the last row, and numbers start at 0, hence one more.
    itemCount_ = counter + 1;
    for (TQ5Symbol* s = layout->Symbols; s; s = s->Next) {
        const TQ5SymbolExtra& e = static_cast<const TQ5Symbol*>(s)->Extra();
        // Bits beyond the last occurrence belong to placements that no longer have a row. Left in
        // place, they would be taken up by later occurrences.
        if (e.PanelExpanded.size() != e.PanelRows.size())
            s->Extra().PanelExpanded.resize(e.PanelRows.size(), false);
    }

    TQ5Symbol* active = layout->GetActiveSymbol();
    // Uses the sizes BeforeSubtreeChange noted to carry the selection over a change in the active
    // symbol. If it occurs at rows 3 and 12, with 12 selected, and the rows below the first grow
    // from 4 to 6, the shift is 2 and the selection moves to 14, where the second occurrence now
    // is.
    if (!recordedSubtreeSizes_.empty() && selectedRow_ >= 1 && active) {
        int shift = 0;
        const std::vector<int32_t> rows = RowsOf(active);
        for (size_t i = 0; i < recordedSubtreeSizes_.size() && i < rows.size(); ++i)
            if (BitAt(active, static_cast<int>(i)))
                shift += GetSubtreeSize(active, rows[i]) - recordedSubtreeSizes_[i];
        selectedRow_ += shift;
    }
    // The sizes fit one change only; kept, they would shift the selection again at the next
    // rebuild.
    recordedSubtreeSizes_.clear();
    // The selected row stays on an occurrence of the active symbol: the
    // nearest one, the earlier on a tie.
    if (selectedRow_ >= 0) {
        int best = -1;
        if (active) {
            for (int32_t r : RowsOf(active))
                if (best < 0 || std::abs(r - selectedRow_) < std::abs(best - selectedRow_))
                    best = r;
        }
        // Without an active symbol, or with none of its occurrences under open rows, this leaves
        // -1, no selection.
        selectedRow_ = best;
    }
}

// Numbers the children of one open row and whatever is open below them. `counter` is shared by the
// whole walk, so rows outside the window are counted too. An open child numbered 1 with two leaves
// takes 2 and 3 for them, and its next sibling gets 4.
void TQ6SymbolPanel::AddSubtree(TQ5Symbol* symbol, int depth, int& counter)
{
    ++depth;
    ForEachChildRef(symbol, [&](TQ5Symbol* child) {
        ++counter;
        TQ5SymbolExtra& e = child->Extra();
        e.PanelRows.push_back(counter);
        e.PanelChildrenShown = static_cast<int32_t>(child->NumSubsymbols);
        // The same indent as TextX uses, without the scroll offset, so maxWidth_ reaches to the
        // right end of the widest row.
        maxWidth_ = std::max(maxWidth_, (depth + 1) * rowHeight_ + child->Extra().NameWidth);
        // An occurrence met for the first time takes defaultBit_: closed normally, open while
        // ResetTree opens the whole tree.
        if (e.PanelExpanded.size() < e.PanelRows.size())
            e.PanelExpanded.push_back(defaultBit_);
        const bool open = e.PanelExpanded[e.PanelRows.size() - 1];
        // Both ends count, so the window holds one row more than fits whole, for the one cut off
        // at the lower edge.
        if (counter >= firstItem_ && counter <= firstItem_ + visibleRows_)
            rows_.push_back({child, depth, false, open, {}});
        // Once per level, as deep as the hierarchy goes.
        if (open)
            ktstack::WithRoom([&] { AddSubtree(child, depth, counter); });
    });
}

void TQ6SymbolPanel::FillSorted(TQ5Layout* layout)
{
    sorted_.clear();
    maxWidth_ = 0;
    for (TQ5Symbol* s = layout->Symbols; s; s = s->Next) {
        MeasureName(s);
        sorted_.push_back(s);
        maxWidth_ = std::max(maxWidth_, s->Extra().NameWidth);
    }
    // Names that differ only in case are distinct symbols: both stay, in a
    // fixed order.
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::vector<QString> keys;
    std::stable_sort(sorted_.begin(), sorted_.end(), [&collator](const TQ5Symbol* a, const TQ5Symbol* b) {
        // Case is ignored at first and then breaks ties by plain string order: "VIA" and "via"
        // compare equal here, and "VIA" comes first since 'V' has the lower code.
        const int c = collator.compare(QString::fromStdString(a->Name), QString::fromStdString(b->Name));
        return c != 0 ? c < 0 : a->Name < b->Name;
    });
}

void TQ6SymbolPanel::RebuildList(TQ5Layout* layout)
{
    // Sorting is costly, so the list survives scrolling within a rebuild; Update(), a new layout
    // or a changed number of symbols empties it.
    if (sorted_.empty())
        FillSorted(layout);
    // One item more than there are names, so the list can scroll one blank row past the end. With
    // 30 names and 10 visible rows the last window starts at 21 and shows names 21 to 29.
    itemCount_ = static_cast<int>(sorted_.size()) + 1;
    for (size_t i = static_cast<size_t>(firstItem_); i < sorted_.size(); ++i) {
        if (static_cast<int>(rows_.size()) >= visibleRows_ + 1)
            break;
        rows_.push_back({sorted_[i], 0, false, false, {}});
    }
}

void TQ6SymbolPanel::SetupScrollBar()
{
    if (!scrollBar_)
        return;
    scrollBar_->blockSignals(true);
    if (itemCount_ > visibleRows_) {
        scrollBar_->setMinimum(0);
        // Past 999 items the bar works in thousandths of the list. For 5000 items and 20 visible
        // rows the page step is 20 * 1000 / 5000 = 4; the minimum of 1 keeps paging alive in very
        // long trees.
        if (itemCount_ > 999) {
            scrollBar_->setMaximum(1000);
            scrollBar_->setPageStep(std::max(1, visibleRows_ * 1000 / itemCount_));
        } else {
            scrollBar_->setMaximum(itemCount_ - 1);
            scrollBar_->setPageStep(visibleRows_);
        }
        scrollBar_->show();
    } else {
        scrollBar_->setValue(0);
        scrollBar_->hide();
    }
    scrollBar_->blockSignals(false);
}

void TQ6SymbolPanel::SetupHScrollBar()
{
    if (!hScrollBar_)
        return;
    int w = static_cast<int>(width() - 2 * margin_);
    if (scrollBar_ && !scrollBar_->isHidden())
        w -= kBarWidth;
    hScrollBar_->setGeometry(static_cast<int>(margin_), static_cast<int>(height() - hScrollBar_->height() - margin_),
                             std::max(0, w), hScrollBar_->height());
    // hBarWidth_ is the width the range was last set for. resizeEvent stores -1 there so that the
    // next paint gets past this test.
    if (w == hBarWidth_)
        return;
    hBarWidth_ = w;
    hScrollBar_->blockSignals(true);
    if (w < maxWidth_) {
        // The range is what does not fit: names reaching 250 pixels in a width of 180 give 0 to
        // 70, and a greater offset is pulled back to 70.
        hScrollBar_->setRange(0, maxWidth_ - w);
        hScrollBar_->setPageStep(w);
        if (hOffset_ > maxWidth_ - w)
            hOffset_ = maxWidth_ - w;
        hScrollBar_->setValue(hOffset_);
        hScrollBar_->show();
    } else {
        hOffset_ = 0;
        hScrollBar_->setRange(0, 100);
        hScrollBar_->setPageStep(10);
        hScrollBar_->setValue(0);
        hScrollBar_->hide();
    }
    hScrollBar_->setSingleStep(rowHeight_);
    hScrollBar_->blockSignals(false);
}

// ---------------------------------------------------------------- expanding and collapsing

int TQ6SymbolPanel::GetSubtreeSize(TQ5Symbol* symbol, int row) const
{
    const int i = OccurrenceAt(symbol, row);
    if (i < 0 || !BitAt(symbol, i))
        return 0;
    int total = 0;
    int r = row;
    ForEachChildRef(symbol, [&](TQ5Symbol* child) {
        ++r;
        int size = 0;
        ktstack::WithRoom([&] { size = GetSubtreeSize(child, r); });
        total += 1 + size;
        r += size;
    });
    return total;
}

// Adds or removes the bits of the occurrences that appear or vanish below `row`, and returns the
// change in the number of rows, negative when closing. PanelRows is left at the old numbering
// throughout, as the places are found from it; the caller's Update() brings the new one. Closing a
// row with 2 children, one of them open over 3 leaves, gives -5.
int TQ6SymbolPanel::ExpandCollapse(TQ5Symbol* symbol, bool expanding, int row, bool recursive)
{
    const int n = ChildRefCount(symbol);
    int delta = expanding ? n : -n;
    ForEachChildRef(symbol, [&](TQ5Symbol* child) {
        TQ5SymbolExtra& e = child->Extra();
        // The bits before this place belong to occurrences above or at `row`, which do not change.
        // The first one after it is where new bits go in or old ones come out.
        const auto it = std::upper_bound(e.PanelRows.begin(), e.PanelRows.end(), row);
        const size_t p = static_cast<size_t>(it - e.PanelRows.begin());
        if (expanding) {
            // Several new occurrences of one child all go in at the same place. Their order does
            // not matter, as they carry the same bit.
            e.PanelExpanded.insert(e.PanelExpanded.begin() + static_cast<ptrdiff_t>(std::min(p, e.PanelExpanded.size())),
                                   recursive);
            if (recursive)
                ktstack::WithRoom([&] { delta += ExpandCollapse(child, true, row, true); });
        } else if (p < e.PanelRows.size() && p < e.PanelExpanded.size()) {
            // The child's open bit has to be read, and its subtree cleared, before the bit is
            // erased. After the erase the next occurrence's bit has moved to the same index, so
            // the next reference to this child finds its own bit there.
            if (e.PanelExpanded[p])
                ktstack::WithRoom([&] { delta += ExpandCollapse(child, false, row, false); });
            e.PanelExpanded.erase(e.PanelExpanded.begin() + static_cast<ptrdiff_t>(p));
        }
    });
    return delta;
}

// Flips one row of the window between open and closed; rows scrolled out of it are ignored.
// `recursive` matters when opening: the whole subtree opens, if it fits. Closing discards the bits
// below, so opening the row later shows its children closed.
void TQ6SymbolPanel::ToggleSubtree(int absoluteRow, bool recursive)
{
    if (!GetLayout() || !tree_)
        return;
    const std::vector<SymTreeItem>& rows = Rows();
    const int k = absoluteRow - firstItem_;
    if (k < 0 || k >= static_cast<int>(rows.size()))
        return;
    TQ5Symbol* symbol = rows[k].symbol;
    const int i = OccurrenceAt(symbol, absoluteRow);
    if (i < 0)
        return;
    const bool expanding = !BitAt(symbol, i);
    // Asked before a bit is touched, so a refusal leaves the tree as it was.
    if (expanding && recursive && RefuseRows(itemCount_, symbol, GetLayout()))
        return;
    TQ5SymbolExtra& e = symbol->Extra();
    if (static_cast<size_t>(i) >= e.PanelExpanded.size())
        e.PanelExpanded.resize(i + 1, false);
    e.PanelExpanded[i] = expanding;
    const int delta = ExpandCollapse(symbol, expanding, absoluteRow, recursive);
    int& s = selectedRow_;
    // Closing row 5 over rows 6 to 9 gives a delta of -4. A selection at 8 would land on 4, at or
    // above the closed row, so it was inside and is dropped; one at 10 was below and moves to 6.
    if (!expanding && absoluteRow < s && s + delta <= absoluteRow)
        s = -1;
    else if (absoluteRow < s)
        s += delta;
    Update();
}

// `row` must come from the last numbering. For a row that does not show `symbol`, both this and
// CanCollapseSubtree answer false.
bool TQ6SymbolPanel::CanExpandSubtree(TQ5Symbol* symbol, int row) const
{
    if (!symbol || symbol->NumSubsymbols == 0)
        return false;
    const int i = OccurrenceAt(symbol, row);
    return i >= 0 && !BitAt(symbol, i);
}

bool TQ6SymbolPanel::CanCollapseSubtree(TQ5Symbol* symbol, int row) const
{
    if (!symbol || symbol->NumSubsymbols == 0)
        return false;
    const int i = OccurrenceAt(symbol, row);
    return i >= 0 && BitAt(symbol, i);
}

// Works on the row a right click or double click noted in PopupRow, and does nothing if that row
// now shows another symbol or has left the window. ToggleSubtree flips the bit, so the row should
// be closed beforehand, as CanExpandSubtree tells.
void TQ6SymbolPanel::ExpandSubtree(int row)
{
    if (row != PopupRow || !PopupSymbol)
        return;
    const std::vector<SymTreeItem>& rows = Rows();
    const int k = row - firstItem_;
    if (k < 0 || k >= static_cast<int>(rows.size()) || rows[k].symbol != PopupSymbol)
        return;
    ToggleSubtree(row, true);
}

void TQ6SymbolPanel::CollapseSubtree(int row)
{
    if (row != PopupRow || !PopupSymbol)
        return;
    const std::vector<SymTreeItem>& rows = Rows();
    const int k = row - firstItem_;
    if (k < 0 || k >= static_cast<int>(rows.size()) || rows[k].symbol != PopupSymbol)
        return;
    ToggleSubtree(row, false);
}

// Forgets all open bits and starts again with everything open or just the root row. The size is
// checked before anything is cleared, so a refused opening keeps the present tree.
void TQ6SymbolPanel::ResetTree(bool expand)
{
    TQ5Layout* layout = GetLayout();
    if (!layout)
        return;
    if (expand && RefuseRows(1, layout->Symbols, layout))
        return;
    for (TQ5Symbol* s = layout->Symbols; s; s = s->Next) {
        const TQ5SymbolExtra& e = static_cast<const TQ5Symbol*>(s)->Extra();
        if (!e.PanelRows.empty() || !e.PanelExpanded.empty()) {
            s->Extra().PanelRows.clear();
            s->Extra().PanelExpanded.clear();
        }
    }
    // RebuildTree appends to rows_ and does not empty it itself.
    rows_.clear();
    rowsValid_ = false;
    firstItem_ = 0;
    TQ5Symbol* root = layout->Symbols;
    // RebuildTree gives the root an open bit if it has none, so a closed root has to be stored
    // here.
    root->Extra().PanelExpanded.push_back(expand);
    if (expand) {
        // Numbering the whole tree once with the default bit set leaves every
        // occurrence open.
        defaultBit_ = true;
        // Rows() normally keeps this up to date, but RebuildTree is called directly here and needs
        // it for the window.
        visibleRows_ = ComputeVisibleRows();
        RebuildTree(layout);
        // Put back at once, or occurrences that appear later would come up open.
        defaultBit_ = false;
    } else {
        // With the root closed there is one row, and the selection is put on it.
        itemCount_ = 1;
        selectedRow_ = 0;
        MakeActive(layout->FindSymbol(-1) ? layout->FindSymbol(-1) : root);
    }
    Update();
}

int64_t TQ6SymbolPanel::MaxRows()
{
    const uint64_t memory = SymbolPanelMemory != 0 ? SymbolPanelMemory : ktmemory::OperationRoom();
    // Row numbers are stored as int32_t and itemCount_ is one above the last of them, so the cap
    // stays below INT32_MAX. Under that, memory decides: 1 GiB at 16 bytes a row allows 67108864
    // rows.
    return std::min<int64_t>(INT32_MAX - 1, static_cast<int64_t>(memory / kBytesPerRow));
}

void TQ6SymbolPanel::Expand()
{
    ResetTree(true);
}

void TQ6SymbolPanel::Collapse()
{
    ResetTree(false);
}

// ---------------------------------------------------------------- active symbol

void TQ6SymbolPanel::MakeActive(TQ5Symbol* symbol)
{
    TQ5Layout* layout = GetLayout();
    if (!layout || !symbol)
        return;
    // Compared before the switch, as afterwards the two would be the same. Choosing the symbol
    // that is already active leaves the object list where it was scrolled to.
    const bool changed = layout->GetActiveSymbol() != symbol;
    if (layout->View) {
        layout->View->SetActiveSymbol(symbol);
        layout->View->SetFullRepaint(true);
    } else {
        layout->SetActiveSymbol(symbol);
    }
    // The object list shows the new active symbol from its first record.
    if (changed && layout->ObjectView) {
        layout->ObjectView->SetTopObjectIndex(0);
        layout->ObjectView->SetTopObject(0);
        layout->FillObjectView(-1);
    }
}

void TQ6SymbolPanel::SelectSymbolInList(int position)
{
    TQ5Layout* layout = GetLayout();
    if (!layout || tree_)
        return;
    // Brings sorted_ up to date first, so that `position` counts in the present list and not in
    // one made before a symbol was added or removed.
    Rows();
    if (sorted_.empty())
        FillSorted(layout);
    selectedRow_ = position;
    if (position >= 0 && position < static_cast<int>(sorted_.size()))
        MakeActive(sorted_[position]);
    else if (layout->GetActiveSymbol())
        MakeActive(layout->FindSymbol(-1));
    update();
}

// Goes down from the active symbol to one placed in it, opening the selected row if needed so that
// the child has a row to select. In list mode or without a selected row, it just changes the
// active symbol.
void TQ6SymbolPanel::OpenSymbol(TQ5Symbol* symbol)
{
    TQ5Layout* layout = GetLayout();
    if (!layout || !symbol || symbol->Layout != layout)
        return;
    if (!tree_ || selectedRow_ < 0) {
        selectedRow_ = -1;
        MakeActive(symbol);
        update();
        return;
    }
    TQ5Symbol* parent = layout->GetActiveSymbol();
    const int i = parent ? OccurrenceAt(parent, selectedRow_) : -1;
    if (i >= 0) {
        if (!BitAt(parent, i)) {
            TQ5SymbolExtra& e = parent->Extra();
            if (static_cast<size_t>(i) >= e.PanelExpanded.size())
                e.PanelExpanded.resize(i + 1, false);
            e.PanelExpanded[i] = true;
            ExpandCollapse(parent, true, selectedRow_, false);
        }
        // Exact while the siblings before it are closed: from row 4, the third reference gets 4 +
        // 1 + 2 = 7. If open siblings lie between, the next rebuild moves the selection to the
        // nearest occurrence of the new active symbol.
        selectedRow_ += 1 + FirstRefPosition(parent, symbol);
    } else {
        selectedRow_ = -1;
    }
    MakeActive(symbol);
    Update();
}

// Goes up to a parent of the active symbol, by the first of three ways that applies: the symbol
// recorded in OpenedFrom, the row above the selected one in the tree, or a search for a symbol
// that places it.
void TQ6SymbolPanel::CloseSymbol()
{
    TQ5Layout* layout = GetLayout();
    TQ5Symbol* active = layout ? layout->GetActiveSymbol() : nullptr;
    if (!active || !tree_ || selectedRow_ < 0)
        return;
    if (TQ5Symbol* parent = active->CExtra().OpenedFrom) {
        // The reverse of the step in OpenSymbol, and worked out while `active` is still the symbol
        // being left.
        selectedRow_ -= 1 + FirstRefPosition(parent, active);
        MakeActive(parent);
        Update();
        return;
    }
    if (OccurrenceAt(active, selectedRow_) >= 0) {
        // The symbol whose child row is the selected one, found by walking
        // the numbered tree from the root.
        TQ5Symbol* found = nullptr;
        // Counts as AddSubtree does, depth first and not into closed rows, so that its numbers
        // agree with PanelRows.
        int counter = 0;
        std::function<void(TQ5Symbol*, int)> walk = [&](TQ5Symbol* s, int row) {
            if (found || OccurrenceAt(s, row) < 0 || !BitAt(s, OccurrenceAt(s, row)))
                return;
            ForEachChildRef(s, [&](TQ5Symbol* child) {
                if (found)
                    return;
                const int r = ++counter;
                if (r == selectedRow_) {
                    found = s;
                    selectedRow_ = row;
                    return;
                }
                ktstack::WithRoom([&] { walk(child, r); });
            });
        };
        walk(layout->Symbols, 0);
        if (found) {
            MakeActive(found);
            Update();
        }
        return;
    }
    // Else the first symbol, depth first from the main symbol, that places
    // the active one; the expand bits on the way down are set. A symbol
    // searched in vain is not searched again where it is placed elsewhere.
    std::unordered_set<const TQ5Symbol*> missed;
    std::function<TQ5Symbol*(TQ5Symbol*, int)> search = [&](TQ5Symbol* s, int depth) -> TQ5Symbol* {
        if (depth > TQ5Layout::kMaxHierarchyDepth || missed.count(s))
            return nullptr;
        ++layout->SymbolVisits;
        TQ5Symbol* hit = nullptr;
        // Direct children are looked at before going deeper, so a symbol that places the active
        // one itself wins over those below it.
        for (uint32_t i = 0; i < s->NumSubsymbols && !hit; ++i) {
            TQ5Symbol* child = s->ResolveChild(s->Subsymbols[i]);
            if (child == active)
                hit = s;
        }
        for (uint32_t i = 0; i < s->NumSubsymbols && !hit; ++i) {
            TQ5Symbol* child = s->ResolveChild(s->Subsymbols[i]);
            if (child)
                ktstack::WithRoom([&] { hit = search(child, depth + 1); });
        }
        // Runs on the way back up as well, so each symbol from the hit to the root has its first
        // occurrence opened.
        if (hit) {
            TQ5SymbolExtra& e = s->Extra();
            if (e.PanelExpanded.empty())
                e.PanelExpanded.push_back(true);
            else
                e.PanelExpanded[0] = true;
        } else {
            missed.insert(s);
        }
        return hit;
    };
    if (TQ5Symbol* parent = search(layout->Symbols, 0)) {
        // Only a starting point: the rebuild moves the selection to the occurrence nearest row 0,
        // which is the first one of the new active symbol.
        selectedRow_ = 0;
        MakeActive(parent);
        Update();
    }
}

// To be called before the symbol's children change. It notes how many rows lie below each of its
// occurrences above the selected row; RebuildTree compares them with the new sizes by index,
// against the occurrences of the active symbol.
void TQ6SymbolPanel::BeforeSubtreeChange(TQ5Symbol* symbol)
{
    recordedSubtreeSizes_.clear();
    if (!symbol || !tree_ || selectedRow_ < 1 || !GetLayout())
        return;
    for (int32_t r : RowsOf(symbol)) {
        if (r >= selectedRow_)
            break;
        recordedSubtreeSizes_.push_back(GetSubtreeSize(symbol, r));
    }
}

// Marks the rows stale and no more; the selection is moved by the rebuild that follows.
void TQ6SymbolPanel::AfterSubtreeChange(TQ5Symbol*, TQ5Symbol*)
{
    Update();
}

// ---------------------------------------------------------------- scrolling

int TQ6SymbolPanel::Scroll(TScrollCode code, int position)
{
    visibleRows_ = ComputeVisibleRows();
    // The highest first item that still fills the panel, and 0 when the rows fit.
    const int last = std::max(0, itemCount_ - visibleRows_);
    int item = firstItem_;
    switch (code) {
    case scEndScroll:
        return scrollBar_ ? scrollBar_->value() : position;
    case scLineUp: item = std::max(0, firstItem_ - 1); break;
    case scLineDown: item = std::min(firstItem_ + 1, last); break;
    case scPageUp: item = std::max(0, firstItem_ - visibleRows_); break;
    case scPageDown: item = std::min(firstItem_ + visibleRows_, last); break;
    case scTop: item = 0; break;
    case scBottom: item = last; break;
    case scPosition:
    case scTrack: {
        const int maximum = scrollBar_ ? scrollBar_->maximum() : 1000;
        // Reverses the scaling in Update(). Position 500 of 1000 with 5000 items gives 4999 * 0.5
        // = 2499.5, rounded up to 2500, which Update() turns back into 500; rounding down to 2499
        // would set the bar to 499.
        if (itemCount_ > 999 && maximum > 0)
            item = static_cast<int>(std::ceil(static_cast<double>(itemCount_ - 1) * position / maximum));
        else
            item = position;
        item = std::max(0, std::min(item, last));
        break;
    }
    }
    firstItem_ = item;
    Update();
    if (!scrollBar_)
        return position;
    return scrollBar_->value();
}

// ---------------------------------------------------------------- painting

void TQ6SymbolPanel::resizeEvent(QResizeEvent*)
{
    if (scrollBar_)
        scrollBar_->setGeometry(width() - kBarWidth, 0, kBarWidth,
                                height() - (hScrollBar_ && !hScrollBar_->isHidden() ? hScrollBar_->height() : 0));
    hBarWidth_ = -1;
    update();
}

// The x where the name starts, in panel coordinates. In the tree a depth-d row leaves d + 1 row
// heights, the last of them for the expander. At depth 2, with rows of 16 and an offset of 10,
// this is 38.
int TQ6SymbolPanel::TextX(const SymTreeItem& item) const
{
    return tree_ ? rowHeight_ * (item.depth + 1) - hOffset_ : rowHeight_ / 2 - hOffset_;
}

void TQ6SymbolPanel::paintEvent(QPaintEvent*)
{
    const bool whole = PaintedWhole(this, [&] {
        Measure();
        QPainter p(this);
        const QColor frame = FrameColor();
        p.setPen(frame);
        p.setBrush(BkColor);
        p.drawRect(0, 0, width() - 1, height() - 1);
        TQ5Layout* layout = GetLayout();
        if (!layout)
            return;
        // Has to come before SetupHScrollBar, which needs the widest name and needs to know
        // whether the vertical bar takes up room. Both come out of the rebuild.
        Rows();
        SetupHScrollBar();
        const int right = width() - static_cast<int>(margin_) - (scrollBar_ && !scrollBar_->isHidden() ? kBarWidth : 0);
        const int bottom = hScrollBar_ && !hScrollBar_->isHidden() ? hScrollBar_->y() : height();
        if (hOffset_ > 0)
            p.setClipRect(QRect(QPoint(static_cast<int>(margin_), 0), QPoint(width(), bottom)));
        p.setFont(font());
        TQ5Symbol* active = layout->GetActiveSymbol();
        for (size_t k = 0; k < rows_.size(); ++k) {
            SymTreeItem& item = rows_[k];
            const int top = static_cast<int>(margin_ + k * rowHeight_);
            // A QRect made from two points includes both corners, hence the -1. The rectangle is
            // kept in the row for SetHot and for placing the rename box.
            item.rect = QRect(QPoint(static_cast<int>(margin_), top), QPoint(right - 1, top + rowHeight_ - 1));
            DrawRow(p, item, active, firstItem_ + static_cast<int>(k));
        }
        p.setClipping(false);
        p.setPen(frame);
        p.drawLine(0, height() - 1, width(), height() - 1);
    });
    if (!whole) {
        // Rows half built are built again at the next paint.
        rows_.clear();
        rowsValid_ = false;
    }
}

void TQ6SymbolPanel::DrawRow(QPainter& p, const SymTreeItem& item, TQ5Symbol* active, int absoluteRow)
{
    QColor back, text;
    if (item.symbol == active) {
        // The active symbol may have several rows. The selected one gets the full colour and its
        // other occurrences a colour halfway to the background; red parts of 0 and 240, for
        // instance, give 120.
        if (tree_ && absoluteRow != selectedRow_)
            back = QColor(SelectedColor.red() / 2 + BkColor.red() / 2, SelectedColor.green() / 2 + BkColor.green() / 2,
                          SelectedColor.blue() / 2 + BkColor.blue() / 2);
        else
            back = SelectedColor;
        text = SelectedTextColor;
    } else {
        back = item.hot ? HighLightColor : BkColor;
        text = TextColor;
    }
    p.fillRect(item.rect, back);
    const int x = TextX(item);
    if (tree_ && item.symbol->NumSubsymbols != 0) {
        const QPixmap& image = TreeImages[item.expanded ? 1 : 0];
        // Centres the expander half a row height left of the name, the middle of the strip that
        // MouseUp tests for a click on it.
        p.drawPixmap(x - rowHeight_ / 2 - image.width() / 2, item.rect.top() + (item.rect.height() - image.height()) / 2,
                     image);
    }
    QFont f = font();
    // A symbol with something to undo is set in italics, and unless it is active its name also
    // takes the selection colour.
    if (showEdited_ && item.symbol->UndoList.GetCanUndo()) {
        f.setItalic(true);
        if (item.symbol != active)
            text = SelectedColor;
    }
    p.setFont(f);
    p.setPen(text);
    p.drawText(QRect(x, item.rect.top() - static_cast<int>(margin_) + 1, std::max(item.symbol->Extra().NameWidth, 1) + 4,
                     rowHeight_),
               Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, QString::fromStdString(item.symbol->Name));
}

// ---------------------------------------------------------------- mouse

int TQ6SymbolPanel::RowAt(int y) const
{
    for (size_t k = 0; k < rows_.size(); ++k) {
        const int top = static_cast<int>(margin_ + k * rowHeight_);
        if (top < y && y < top + rowHeight_)
            return static_cast<int>(k);
    }
    return -1;
}

void TQ6SymbolPanel::SetHot(int row)
{
    for (size_t k = 0; k < rows_.size(); ++k) {
        const bool hot = static_cast<int>(k) == row;
        if (rows_[k].hot != hot) {
            rows_[k].hot = hot;
            // A row rebuilt since the last paint has no rectangle yet, so the whole panel is
            // repainted for it.
            update(rows_[k].rect.isValid() ? rows_[k].rect : rect());
        }
    }
}

void TQ6SymbolPanel::MouseDown(Qt::MouseButton button, QPoint at, bool doubleClick)
{
    // Any press calls off a rename that is waiting. That is how the second click of a double click
    // keeps the first from opening the edit box.
    delete renameTimer_;
    renameTimer_ = nullptr;
    renameArmed_ = false;
    if (button != Qt::LeftButton)
        return;
    mouseDown_ = true;
    pressAt_ = at;
    TQ5Layout* layout = GetLayout();
    if (!doubleClick || !layout || !layout->GetActiveSymbol())
        return;
    // The release that ends a double click must not count as a click of its own, and MouseUp
    // ignores a left release while this is false.
    mouseDown_ = false;
    Rows();
    const int k = RowAt(at.y());
    if (k < 0)
        return;
    PopupSymbol = rows_[k].symbol;
    PopupRow = firstItem_ + k;
    if (tree_) {
        const int i = OccurrenceAt(PopupSymbol, PopupRow);
        // A double click on a closed row opens everything below it, while on an open row it closes
        // that row.
        ToggleSubtree(PopupRow, i >= 0 && !BitAt(PopupSymbol, i));
    } else if (!Actions.isEmpty() && Actions.first()) {
        Actions.first()->trigger();
    }
}

void TQ6SymbolPanel::MouseMove(QPoint at, bool leftHeld)
{
    TQ5Layout* layout = GetLayout();
    // A rebuild caused by the mouse brings rows with no rectangles, which the next paint fills in.
    if (!rowsValid_ && layout)
        update();
    Rows();
    const int k = RowAt(at.y());
    // Small movements during a click do not start a drag; the pointer has to get as far from the
    // press as the platform's drag distance.
    if (mouseDown_ && leftHeld && k >= 0 && (at - pressAt_).manhattanLength() >= QApplication::startDragDistance()) {
        dragging_ = true;
        DragSymbol = rows_[k].symbol;
        StartDrag(DragSymbol);
        return;
    }
    dragging_ = false;
    DragSymbol = nullptr;
    SetHot(k);
}

void TQ6SymbolPanel::StartDrag(TQ5Symbol* symbol)
{
    auto* drag = new QDrag(this);
    // The data carries nothing; during the drag the symbol is found in DragSymbol.
    drag->setMimeData(new QMimeData);
    // Returns once the drag is over. Events are handled meanwhile and ForgetLayout may have
    // cleared DragSymbol, hence the comparison below.
    drag->exec(Qt::CopyAction);
    // The end of the drag, dropped or not.
    mouseDown_ = false;
    dragging_ = false;
    if (DragSymbol == symbol)
        DragSymbol = nullptr;
    SetHot(-1);
}

void TQ6SymbolPanel::MouseUp(Qt::MouseButton button, QPoint at)
{
    PopupSymbol = nullptr;
    if (dragging_)
        return;
    TQ5Layout* layout = GetLayout();
    if (!layout)
        return;
    Rows();
    const int k = RowAt(at.y());
    if (k < 0) {
        mouseDown_ = false;
        return;
    }
    // A copy, because toggling the row below empties and rebuilds rows_.
    const SymTreeItem item = rows_[k];
    const int absoluteRow = firstItem_ + k;
    if (button == Qt::RightButton) {
        PopupSymbol = item.symbol;
        PopupRow = absoluteRow;
        if (PopupMenu)
            PopupMenu->popup(mapToGlobal(at));
        return;
    }
    if (button != Qt::LeftButton || !mouseDown_)
        return;
    mouseDown_ = false;
    // The scroll offset is added back so that the test for the expander works in unscrolled
    // coordinates. At depth 2 with rows of 16 it takes x from 33 to 47.
    const int x = at.x() + hOffset_;
    if (tree_ && item.symbol->NumSubsymbols != 0 && x > rowHeight_ * item.depth && x < rowHeight_ * (item.depth + 1)) {
        ToggleSubtree(absoluteRow, false);
        return;
    }
    TQ5Symbol* active = layout->GetActiveSymbol();
    const int textX = TextX(item);
    // A click on the name of the row already selected asks for a rename. The box is placed and
    // filled now, but shown when the timer ends, after a second click could have made it a double
    // click.
    if (absoluteRow == selectedRow_ && item.symbol == active && at.x() > textX &&
        at.x() < textX + active->Extra().NameWidth && editBox_) {
        renameArmed_ = true;
        renameTimer_ = new QTimer(this);
        renameTimer_->setSingleShot(true);
        renameTimer_->setInterval(QApplication::doubleClickInterval());
        connect(renameTimer_, &QTimer::timeout, this, [this] {
            // An exception must not travel through Qt's event dispatch, so it is stopped inside
            // the slot.
            try {
                StartRename();
            } catch (const std::bad_alloc&) {
                // No rename without memory; the next click asks again.
            }
        });
        renameTimer_->start();
        editBox_->setGeometry(static_cast<int>(textX - 2 * margin_), item.rect.top() - 1,
                              active->Extra().NameWidth + QFontMetrics(font()).height(), rowHeight_ + 2);
        editBox_->blockSignals(true);
        editBox_->setText(QString::fromStdString(active->Name));
        editBox_->blockSignals(false);
        return;
    }
    MakeActive(item.symbol);
    // Set along with the active symbol, as it tells which of several occurrences was clicked.
    // Nothing is renumbered, so a repaint is enough.
    selectedRow_ = absoluteRow;
    update();
}

void TQ6SymbolPanel::mousePressEvent(QMouseEvent* event)
{
    HandledWhole(this, [&] { MouseDown(event->button(), event->position().toPoint(), false); });
}

void TQ6SymbolPanel::mouseDoubleClickEvent(QMouseEvent* event)
{
    HandledWhole(this, [&] { MouseDown(event->button(), event->position().toPoint(), true); });
}

void TQ6SymbolPanel::mouseMoveEvent(QMouseEvent* event)
{
    HandledWhole(this, [&] { MouseMove(event->position().toPoint(), event->buttons() & Qt::LeftButton); });
}

void TQ6SymbolPanel::mouseReleaseEvent(QMouseEvent* event)
{
    HandledWhole(this, [&] { MouseUp(event->button(), event->position().toPoint()); });
}

void TQ6SymbolPanel::leaveEvent(QEvent*)
{
    // During a drag the highlight stays; StartDrag clears it at the end.
    if (!dragging_)
        HandledWhole(this, [&] { SetHot(-1); });
}

// ---------------------------------------------------------------- rename

int TQ6SymbolPanel::AvailableWidth() const
{
    int a = static_cast<int>(width() - 2 * margin_);
    if (scrollBar_ && !scrollBar_->isHidden())
        a -= kBarWidth;
    return a;
}

void TQ6SymbolPanel::StartRename()
{
    if (renameTimer_)
        renameTimer_->stop();
    renameArmed_ = false;
    TQ5Layout* layout = GetLayout();
    if (!editBox_ || !layout || !layout->GetActiveSymbol())
        return;
    const int a = AvailableWidth();
    QRect box = editBox_->geometry();
    if (box.left() < 0) {
        box.moveLeft(0);
        box.setWidth(std::min(box.width(), a));
    } else if (box.right() + 1 > a) {
        if (box.width() < a) {
            // The box would run past the right edge, so the names scroll by the excess and the box
            // moves with them, staying over its name. With left 150, width 100 and 200 available,
            // the offset grows by 50 and the box goes to 100.
            hOffset_ += box.left() + box.width() - a;
            if (hScrollBar_) {
                hScrollBar_->blockSignals(true);
                hScrollBar_->setValue(hOffset_);
                hScrollBar_->blockSignals(false);
            }
            update();
            box.moveLeft(a - box.width());
        } else {
            box.moveLeft(0);
            box.setWidth(a);
        }
    }
    editBox_->setGeometry(box);
    // Set before the box is shown, since EditChanged, EndEdit and the filter for outside clicks
    // all do nothing until it is.
    editing_ = true;
    editBox_->show();
    editBox_->raise();
    editBox_->setFocus();
    editBox_->selectAll();
    // A left press anywhere else ends the edit and is not passed on.
    qApp->installEventFilter(this);
}

void TQ6SymbolPanel::EditChanged()
{
    if (!editing_ || !editBox_)
        return;
    const QFontMetrics m(editBox_->font());
    const int wanted = m.horizontalAdvance(editBox_->text()) + m.height();
    const int limit = AvailableWidth() - editBox_->x();
    // The box grows with the text up to the room on its right and does not shrink during the edit.
    // At width 80, with 120 wanted and 100 available, it becomes 100.
    editBox_->resize(std::max(editBox_->width(), std::min(wanted, limit)), editBox_->height());
}

void TQ6SymbolPanel::EndEdit(bool accept)
{
    if (!editing_ || !editBox_)
        return;
    // Cleared before anything else: showing an error or moving the focus makes the box lose focus,
    // which calls this again, and that second call has to end at the test above.
    editing_ = false;
    qApp->removeEventFilter(this);
    TQ5Layout* layout = GetLayout();
    TQ5Symbol* active = layout ? layout->GetActiveSymbol() : nullptr;
    if (accept && active) {
        const std::string text = editBox_->text().toStdString();
        if (QString::localeAwareCompare(editBox_->text(), QString::fromStdString(active->Name)) == 0 &&
            text == active->Name) {
            // Unchanged: nothing to do.
        } else if (text.find_first_of("()") != std::string::npos) {
            ShowQ6Error(u"A symbol name cannot contain the '(' or ')' characters!");
        } else if (layout->FindSymbol(text)) {
            ShowQ6Error(u"Symbol name already exists!");
        } else {
            // Reached when the text differs from the present name, has no parentheses and names no
            // existing symbol. A refused name ends the edit as well, with the old name kept.
            layout->RenameSymbol(active, text);
            Update();
            if (layout->View)
                layout->View->update();
        }
    }
    // Puts the symbol's actual name back in the box, whether the text was accepted, refused or
    // cancelled.
    if (active)
        editBox_->setText(QString::fromStdString(active->Name));
    setFocus();
    editBox_->hide();
}

bool TQ6SymbolPanel::eventFilter(QObject* watched, QEvent* event)
{
    bool taken = false;
    const bool whole = HandledWhole(this, [&] { taken = FilterEvent(watched, event); });
    // An event whose handling did not run to its end is passed on, not swallowed.
    return whole && taken;
}

// Serves two filters: the lasting one on the edit box, for its keys and focus, and the one on the
// whole application that exists during an edit. Escape drops the text; Return, Enter, loss of
// focus and an outside left press accept it.
bool TQ6SymbolPanel::FilterEvent(QObject* watched, QEvent* event)
{
    if (editBox_ && watched == editBox_) {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Escape) {
                EndEdit(false);
                return true;
            }
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                EndEdit(true);
                return true;
            }
        } else if (event->type() == QEvent::FocusOut) {
            EndEdit(true);
        }
        return false;
    }
    if (editing_ && event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        // The application's filter also sees events sent to objects that are not widgets, such as
        // windows. Those are let through, and the press is taken when it reaches a widget outside
        // the box.
        auto* w = qobject_cast<QWidget*>(watched);
        if (w && w != editBox_ && !editBox_->isAncestorOf(w)) {
            EndEdit(true);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

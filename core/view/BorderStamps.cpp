#include "core/view/BorderStamps.h"

#include "core/view/PictureChunks.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdint>
#include <mutex>
#include <unordered_map>

// The threads that draw a frame's borders meet the same outlines, and so do
// the views of one size: an outline made costs its painter and the reading
// of its pixels, many times what a copy of its runs costs. Bounded: past
// kMaxMade outlines or kMaxWords words of them it starts afresh.
struct TBorderStamps::TMade {
    static constexpr size_t kMaxMade = 4096;
    // Held while an outline is made: a keeper that meets an outline another
    // is making waits for it rather than makes it as well, and one picture
    // serves them all.
    std::mutex making;
    // The memory of that picture, touched from its start as far as the
    // picture of the outline made reaches.
    uchar* scratch = nullptr;
    size_t scratchBytes = 0;
    // The scratch, of `bytes` at least, with `making` held. Made anew, it
    // takes `room`, what the whole picture drawn into would take, so that
    // it is not moved outline by outline as outlines grow.
    uchar* Scratch(size_t bytes, size_t room)
    {
        if (scratchBytes < bytes) {
            FreeLargeBlock(scratch, scratchBytes);
            scratch = nullptr;
            scratchBytes = 0;
            const size_t size = std::max(bytes, room);
            scratch = static_cast<uchar*>(NewLargeBlock(size));
            scratchBytes = size;
        }
        return scratch;
    }
    struct TEntry {
        // The key with no keeper's number of the pen, which is kept whole.
        TKey key{};
        QSize size;
        QPen pen;
        // The first of its runs and their count, the first of their words
        // and their count.
        size_t run = 0, runs = 0, word = 0, words = 0;
    };
    // The outlines made, under a lock of their own: they are copied while
    // another is made.
    std::mutex lock;
    std::vector<TEntry> entries;
    std::unordered_multimap<uint64_t, size_t> index;
    std::vector<TRun> runs;
    std::vector<uint64_t> bits;
    static TKey Common(TKey key)
    {
        key[6] = 0;
        return key;
    }
    static uint64_t Hash(const TKey& key, const QSize& size, const QPen& pen)
    {
        uint64_t hash = KeyHash(key);
        for (const uint32_t v : {static_cast<uint32_t>(size.width()), static_cast<uint32_t>(size.height()),
                                 static_cast<uint32_t>(pen.style()), pen.color().rgba()})
            hash = (hash ^ v) * 0x100000001B3ull;
        return hash ^ (hash >> 29);
    }
};

TBorderStamps::TMade& TBorderStamps::Made()
{
    // Never freed: drawing threads may draw borders until the process ends.
    static TMade* const made = new TMade;
    return *made;
}

size_t TBorderBits::TLines::Words(int lines, int pixels)
{
    // A word to spare a line: a run shifted within its words spills into
    // the next. And a word for its written range.
    return static_cast<size_t>(std::max(lines, 0)) * (static_cast<size_t>(std::max(pixels, 0)) / 64 + 3);
}

void TBorderBits::TLines::Place(int lines, int pixels, uint64_t* memory)
{
    count = std::max(lines, 0);
    length = std::max(pixels, 0);
    words = static_cast<size_t>(length) / 64 + 2;
    bits = memory;
    written = memory + static_cast<size_t>(count) * words;
}

void TBorderBits::TLines::Set(int line, int from, const uint64_t* set, int n)
{
    // Stamps are cut to the picture when made: a run beyond it is no
    // stamp's, and is not let write beyond the lines.
    if (line < 0 || line >= count || from < 0 || n < 1 || n > length - from)
        return;
    const uint32_t first = static_cast<uint32_t>(from) / 64, shift = static_cast<uint32_t>(from) % 64;
    const uint32_t full = (static_cast<uint32_t>(n) + 63) / 64;
    uint64_t* at = bits + static_cast<size_t>(line) * words + first;
    if (shift == 0) {
        for (uint32_t i = 0; i < full; ++i)
            at[i] |= set[i];
    } else {
        for (uint32_t i = 0; i < full; ++i) {
            at[i] |= set[i] << shift;
            at[i + 1] |= set[i] >> (64 - shift);
        }
    }
    uint64_t& range = written[static_cast<size_t>(line)];
    const uint32_t notFirst = std::max(static_cast<uint32_t>(range), ~first);
    const uint32_t end = std::max(static_cast<uint32_t>(range >> 32), first + full + (shift ? 1 : 0));
    range = uint64_t{end} << 32 | notFirst;
}

template <class M, class V>
void TBorderBits::TLines::Take(M&& mark, V&& visit, int first, int last, int from, int to)
{
    from = std::max(from, 0);
    to = std::min(to, length);
    if (from >= to)
        return;
    const bool whole = from == 0 && to == length;
    const uint32_t lowest = static_cast<uint32_t>(from) / 64, highest = (static_cast<uint32_t>(to) + 63) / 64;
    for (int line = std::max(first, 0); line < std::min(last, count); ++line) {
        uint64_t& range = written[static_cast<size_t>(line)];
        const uint32_t low = std::max(~static_cast<uint32_t>(range), lowest);
        const uint32_t high = std::min(static_cast<uint32_t>(range >> 32), highest);
        if (low >= high) {
            if (whole)
                range = 0;
            continue;
        }
        uint64_t* const held = bits + static_cast<size_t>(line) * words;
        // Runs of eight pixels with one set at least: a line holds the
        // corners of many outlines apart, whose gaps are no one's.
        int start = -1;
        for (uint32_t k = low; k < high; ++k) {
            // The bits of this word among the pixels taken.
            uint64_t keep = ~uint64_t{0};
            if (64 * k < static_cast<uint32_t>(from))
                keep &= ~uint64_t{0} << (from - static_cast<int>(64 * k));
            if (64 * k + 64 > static_cast<uint32_t>(to))
                keep &= ~uint64_t{0} >> (static_cast<int>(64 * k + 64) - to);
            const uint64_t w = held[k] & keep;
            for (int b = 0; b < 64; b += 8) {
                const bool set = (w >> b) & 0xFF;
                if (set && start < 0)
                    start = static_cast<int>(64 * k) + b;
                else if (!set && start >= 0) {
                    mark(line, std::max(start, from), std::min(static_cast<int>(64 * k) + b, to));
                    start = -1;
                }
            }
            for (uint64_t rest = w; rest; rest &= rest - 1)
                visit(line, static_cast<int>(64 * k) + std::countr_zero(rest));
            held[k] &= ~keep;
        }
        if (start >= 0)
            mark(line, std::max(start, from), std::min(static_cast<int>(64 * high), to));
        if (whole)
            range = 0;
    }
}

void TBorderBits::TLines::Taken()
{
    std::fill_n(written, count, uint64_t{0});
}

void TBorderBits::Reset(int w, int h)
{
    // What was set lies in the ranges written: taken, every word of the
    // memory is zero again, whatever the lines' new layout.
    Clear();
    const size_t rows = TLines::Words(h, w), needed = rows + TLines::Words(w, h);
    if (memory_.size() < needed) {
        // Small blocks come from the heap, most often touched already.
        constexpr size_t kSmall = kSmallBlockBytes / sizeof(uint64_t), kLarge = kLargeBlockBytes / sizeof(uint64_t);
        memory_ = TZeroBlock<uint64_t>(needed < kSmall ? needed : std::max(needed, kLarge));
    }
    rows_.Place(h, w, memory_.begin());
    columns_.Place(w, h, memory_.begin() + rows);
}

bool TBorderBits::Takes(QRgb colour)
{
    if (empty_) {
        colour_ = colour;
        empty_ = false;
    }
    return colour == colour_;
}

bool TBorderBits::MergeInto(QImage& target, bool black, TPictureChunks* merged)
{
    if (target.width() != Width() || target.height() != Height() || target.format() != QImage::Format_RGB32)
        return false;
    MergeBand(target, black, merged, 0, Height());
    EndBands();
    return true;
}

void TBorderBits::MergeBand(QImage& target, bool black, TPictureChunks* merged, int y0, int y1)
{
    if (empty_)
        return;
    uchar* const base = target.bits();
    const ptrdiff_t stride = target.bytesPerLine();
    // OR on black, AND on white, without a branch per pixel.
    const uint32_t orBits = black ? colour_ : 0u, andBits = black ? ~0u : colour_;
    const auto set = [&](int x, int y) {
        uint32_t& pixel = reinterpret_cast<uint32_t*>(base + static_cast<ptrdiff_t>(y) * stride)[x];
        pixel = (pixel | orBits) & andBits;
    };
    rows_.Take(
        [&](int y, int from, int to) {
            if (merged)
                merged->Mark(from, y, to, y + 1);
        },
        [&](int y, int x) { set(x, y); }, y0, y1, 0, rows_.length);
    columns_.Take(
        [&](int x, int from, int to) {
            if (merged)
                merged->Mark(x, from, x + 1, to);
        },
        [&](int x, int y) { set(x, y); }, 0, columns_.count, y0, y1);
}

void TBorderBits::EndBands()
{
    columns_.Taken();
    empty_ = true;
}

void TBorderBits::Clear()
{
    const auto none = [](int, int, int) {};
    const auto nothing = [](int, int) {};
    rows_.Take(none, nothing);
    columns_.Take(none, nothing);
    empty_ = true;
}

void TBorderStamps::Clear()
{
    slots_.assign(kSlots, TSlot{});
    used_ = 0;
    runs_.clear();
    bits_.clear();
}

bool TBorderStamps::Draw(TBorderBits& bits, const QPoint* p, const QPen& pen)
{
    if (p[4] != p[0] || pen.color().alpha() != 255)
        return false;
    int x0 = p[0].x(), x1 = x0, y0 = p[0].y(), y1 = y0;
    for (int i = 0; i < 4; ++i) {
        if (p[i].x() != p[i + 1].x() && p[i].y() != p[i + 1].y())
            return false;
        x0 = std::min(x0, p[i].x());
        x1 = std::max(x1, p[i].x());
        y0 = std::min(y0, p[i].y());
        y1 = std::max(y1, p[i].y());
    }
    const int64_t w = int64_t{x1} - x0 + 1, h = int64_t{y1} - y0 + 1;
    if (w > kMaxSide || h > kMaxSide)
        return false;
    // Within the picture with room to spare, no pixel of the painter's is
    // clipped. Along an axis where the outline comes nearer the picture's
    // edges the painter cuts its dashes where the edges lie: such an
    // outline is kept for its place along that axis (a layout fitted to
    // the window has borders on its edges by the thousand), as long as it
    // meets the picture.
    const QSize size(bits.Width(), bits.Height());
    const bool cutX = x0 < 2 || x1 > size.width() - 3, cutY = y0 < 2 || y1 > size.height() - 3;
    if (x1 < 0 || y1 < 0 || x0 >= size.width() || y0 >= size.height())
        return false;
    if (slots_.empty() || size != size_) {
        Clear();
        size_ = size;
    }
    // Borders come in a few pens (a placement's, a magnified one's), drawn
    // by turns: each keeps its outlines.
    int tools = 0;
    while (tools < static_cast<int>(pens_.size()) && pens_[static_cast<size_t>(tools)] != pen)
        ++tools;
    if (tools == static_cast<int>(pens_.size())) {
        // Kept pixels are set in the one colour of the pen's.
        if (pen.brush().style() != Qt::SolidPattern)
            return false;
        if (pens_.size() == kPens) {
            Clear();
            pens_.clear();
            tools = 0;
        }
        pens_.push_back(pen);
    }
    const TKey key{p[1].x() - p[0].x(),
                   p[1].y() - p[0].y(),
                   p[2].x() - p[0].x(),
                   p[2].y() - p[0].y(),
                   p[3].x() - p[0].x(),
                   p[3].y() - p[0].y(),
                   tools,
                   cutX ? p[0].x() : INT_MIN,
                   cutY ? p[0].y() : INT_MIN};
    const uint64_t hash = KeyHash(key);
    size_t k = hash & (kSlots - 1);
    while (slots_[k].count && slots_[k].key != key)
        k = (k + 1) & (kSlots - 1);
    if (slots_[k].count) {
        ++reused_;
    } else {
        if (2 * (used_ + 1) > kSlots || bits_.size() > kMaxWords) {
            Clear();
            k = hash & (kSlots - 1);
        }
        const size_t at = runs_.size();
        if (!Copy(key, size, pen)) {
            std::lock_guard making(Made().making);
            if (!Copy(key, size, pen)) {
                Make(p, QRect(x0, y0, static_cast<int>(w), static_cast<int>(h)), size, pen);
                Offer(key, size, pen, at);
            }
        }
        slots_[k] = {key, static_cast<uint32_t>(at), static_cast<uint32_t>(runs_.size() - at)};
        ++used_;
        // An outline the pen leaves blank has nothing to write.
        if (slots_[k].count == 0)
            return true;
    }
    if (!bits.Takes(pen.color().rgba()))
        return false;
    const TSlot& slot = slots_[k];
    for (const TRun* r = runs_.data() + slot.at, *end = r + slot.count; r != end; ++r) {
        if (r->column)
            bits.SetColumn(p[0].x() + r->dx, p[0].y() + r->dy, bits_.data() + r->at, r->count);
        else
            bits.SetRow(p[0].x() + r->dx, p[0].y() + r->dy, bits_.data() + r->at, r->count);
    }
    return true;
}

uint64_t TBorderStamps::KeyHash(const TKey& key)
{
    uint64_t hash = 0;
    for (const int v : key)
        hash = (hash ^ static_cast<uint32_t>(v)) * 0x100000001B3ull;
    return hash ^ (hash >> 29);
}

bool TBorderStamps::Copy(const TKey& key, const QSize& size, const QPen& pen)
{
    TMade& made = Made();
    const TKey common = TMade::Common(key);
    const uint64_t hash = TMade::Hash(common, size, pen);
    std::lock_guard guard(made.lock);
    for (auto [at, end] = made.index.equal_range(hash); at != end; ++at) {
        const TMade::TEntry& e = made.entries[at->second];
        if (e.key != common || e.size != size || e.pen != pen)
            continue;
        const size_t base = bits_.size();
        ReserveLarge(bits_, base + e.words);
        bits_.insert(bits_.end(), made.bits.begin() + static_cast<ptrdiff_t>(e.word),
                     made.bits.begin() + static_cast<ptrdiff_t>(e.word + e.words));
        for (size_t i = 0; i < e.runs; ++i) {
            TRun r = made.runs[e.run + i];
            r.at = static_cast<uint32_t>(base + (r.at - e.word));
            runs_.push_back(r);
        }
        ++copied_;
        return true;
    }
    return false;
}

void TBorderStamps::Offer(const TKey& key, const QSize& size, const QPen& pen, size_t at)
{
    // A stamp's words follow each other from its first run's on.
    const size_t word = at < runs_.size() ? runs_[at].at : bits_.size(), words = bits_.size() - word;
    TMade& made = Made();
    const TKey common = TMade::Common(key);
    const uint64_t hash = TMade::Hash(common, size, pen);
    std::lock_guard guard(made.lock);
    if (made.entries.size() >= TMade::kMaxMade || made.bits.size() + words > kMaxWords) {
        made.entries.clear();
        made.index.clear();
        made.runs.clear();
        made.bits.clear();
    }
    TMade::TEntry e;
    e.key = common;
    e.size = size;
    e.pen = pen;
    e.run = made.runs.size();
    e.runs = runs_.size() - at;
    e.word = made.bits.size();
    e.words = words;
    for (size_t i = at; i < runs_.size(); ++i) {
        TRun r = runs_[i];
        r.at = static_cast<uint32_t>(e.word + (r.at - word));
        made.runs.push_back(r);
    }
    made.bits.insert(made.bits.end(), bits_.begin() + static_cast<ptrdiff_t>(word), bits_.end());
    made.entries.push_back(std::move(e));
    made.index.emplace(hash, made.entries.size() - 1);
}

void TBorderStamps::Make(const QPoint* p, const QRect& box, const QSize& size, const QPen& pen)
{
    // The outline is drawn with two blank pixels around it, in a picture of
    // the part of the one drawn into that it needs: up to that picture's
    // edge on a side where the edge comes nearer, so that the painter cuts
    // the dashes as it does there, and two pixels beyond the outline on the
    // others, where it does not cut them. A thin pen's axis-parallel line
    // sets pixels of its own row or column only, so only bands of five
    // pixels about the sides are made blank and read: a large outline costs
    // its length, not its area.
    const int left = box.left() < 2 ? 0 : box.left() - 2;
    const int right = box.right() > size.width() - 3 ? size.width() - 1 : box.right() + 2;
    const int top = box.top() < 2 ? 0 : box.top() - 2;
    const int bottom = box.bottom() > size.height() - 3 ? size.height() - 1 : box.bottom() + 2;
    const int w = right - left + 1, h = bottom - top + 1;
    const size_t stride = static_cast<size_t>(w) * 4;
    uchar* const scratch = Made().Scratch(stride * static_cast<size_t>(h),
                                          static_cast<size_t>(size.width()) * 4 * static_cast<size_t>(size.height()));
    QImage view(scratch, w, h, static_cast<qsizetype>(stride), QImage::Format_RGB32);
    const QPoint shift(-left, -top);
    // The sides' bands, which cross the picture's edges where it cuts the
    // outline.
    const int bandLeft = box.left() + shift.x() - 2, bandRight = box.right() + shift.x() + 2;
    const int bandTop = box.top() + shift.y() - 2, bandBottom = box.bottom() + shift.y() + 2;
    const auto rowInBand = [&](int y) { return y - bandTop < 5 || bandBottom - y < 5; };
    const auto columnInBand = [&](int x) { return x - bandLeft < 5 || bandRight - x < 5; };
    const QRgb blank = pen.color().rgb() == 0xFFFFFFFFu ? 0xFF000000u : 0xFFFFFFFFu;
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(view.scanLine(y));
        if (rowInBand(y)) {
            std::fill(row, row + w, blank);
        } else {
            std::fill(row, row + std::clamp(bandLeft + 5, 0, w), blank);
            std::fill(row + std::clamp(bandRight - 4, 0, w), row + w, blank);
        }
    }
    QPoint shifted[5];
    for (int i = 0; i < 5; ++i)
        shifted[i] = p[i] + shift;
    {
        QPainter painter(&view);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPolyline(shifted, 5);
    }
    // The rows of the bands at the top and the bottom, then the columns of
    // the bands at the sides between them: each pixel read once.
    const auto run = [&](bool column, int line, int from, int to, auto&& drawn) {
        int first = -1, last = -1;
        for (int i = from; i < to; ++i)
            if (drawn(i)) {
                first = first < 0 ? i : first;
                last = i;
            }
        if (first < 0)
            return;
        const int count = last - first + 1;
        const size_t at = bits_.size(), words = (static_cast<size_t>(count) + 63) / 64;
        ReserveLarge(bits_, at + words);
        bits_.resize(at + words, 0);
        for (int i = first; i <= last; ++i)
            if (drawn(i))
                bits_[at + static_cast<size_t>(i - first) / 64] |= uint64_t{1} << ((i - first) % 64);
        TRun r;
        r.dx = (column ? line : first) - shifted[0].x();
        r.dy = (column ? first : line) - shifted[0].y();
        r.count = count;
        r.at = static_cast<uint32_t>(at);
        r.column = column;
        runs_.push_back(r);
    };
    for (int y = 0; y < h; ++y)
        if (rowInBand(y)) {
            const auto* row = reinterpret_cast<const QRgb*>(view.constScanLine(y));
            run(false, y, 0, w, [&](int x) { return row[x] != blank; });
        }
    // The columns' pixels are gathered row by row first: read down a
    // column, each would take a line of the cache of its own.
    std::vector<int> columns;
    for (int x = 0; x < w; ++x)
        if (columnInBand(x))
            columns.push_back(x);
    const int y0 = std::max(0, bandTop + 5), y1 = std::min(h, bandBottom - 4);
    if (columns.empty() || y0 >= y1)
        return;
    const size_t n = static_cast<size_t>(y1 - y0);
    std::vector<uint8_t> drawn(columns.size() * n);
    for (int y = y0; y < y1; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(view.constScanLine(y));
        for (size_t c = 0; c < columns.size(); ++c)
            drawn[c * n + static_cast<size_t>(y - y0)] = row[columns[c]] != blank;
    }
    for (size_t c = 0; c < columns.size(); ++c)
        run(true, columns[c], y0, y1, [&](int y) { return drawn[c * n + static_cast<size_t>(y - y0)] != 0; });
}

uint64_t TDrawnOutlines::Hash(const TCorners& corners)
{
    uint64_t h = 0xCBF29CE484222325ull;
    for (const int v : corners)
        h = (h ^ static_cast<uint32_t>(v)) * 0x100000001B3ull;
    h = (h ^ (h >> 30)) * 0xBF58476D1CE4E5B9ull;
    return h ^ (h >> 31);
}

void TDrawnOutlines::Clear()
{
    corners_.clear();
    // A generation comes again only after every slot is freed.
    if (++generation_ > 0xFFFF) {
        std::fill(slots_.begin(), slots_.end(), TSlot{});
        generation_ = 1;
    }
}

void TDrawnOutlines::Grow()
{
    slots_.assign(std::max(kMinSlots, 2 * slots_.size()), TSlot{});
    const size_t mask = slots_.size() - 1;
    for (size_t e = 0; e < corners_.size(); ++e) {
        const uint64_t h = Hash(corners_[e]);
        size_t k = h & mask;
        while (Taken(slots_[k]))
            k = (k + 1) & mask;
        slots_[k] = {static_cast<uint32_t>(h >> 32), generation_ << 16 | static_cast<uint32_t>(e)};
    }
}

bool TDrawnOutlines::FirstTime(const QPoint* points)
{
    TCorners corners;
    for (size_t i = 0; i < 4; ++i) {
        corners[2 * i] = points[i].x();
        corners[2 * i + 1] = points[i].y();
    }
    // At most half full, so that probes stay short.
    if (2 * (corners_.size() + 1) > slots_.size()) {
        if (slots_.size() < kMaxSlots)
            Grow();
        else
            Clear();
    }
    const uint64_t h = Hash(corners);
    const uint32_t check = static_cast<uint32_t>(h >> 32);
    const size_t mask = slots_.size() - 1;
    for (size_t k = h & mask;; k = (k + 1) & mask) {
        TSlot& slot = slots_[k];
        if (!Taken(slot)) {
            slot = {check, generation_ << 16 | static_cast<uint32_t>(corners_.size())};
            ReserveLarge(corners_, corners_.size() + 1);
            corners_.push_back(corners);
            return true;
        }
        if (slot.check == check && corners_[slot.code & 0xFFFF] == corners)
            return false;
    }
}

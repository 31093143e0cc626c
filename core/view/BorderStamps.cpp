#include "core/view/BorderStamps.h"

#include <algorithm>

void TBorderStamps::Clear()
{
    slots_.assign(kSlots, TSlot{});
    used_ = 0;
    pixels_.clear();
}

bool TBorderStamps::Draw(QImage& image, const QPoint* p, const QPen& pen)
{
    if (p[4] != p[0] || image.depth() != 32 || pen.color().alpha() != 255)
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
    // Within the picture with room to spare, no pixel of the painter's is
    // clipped.
    if (x0 < 2 || y0 < 2 || x1 > image.width() - 3 || y1 > image.height() - 3)
        return false;
    const int64_t w = int64_t{x1} - x0 + 1, h = int64_t{y1} - y0 + 1;
    if (w > kMaxSide || h > kMaxSide)
        return false;
    // Pixels are kept as offsets in the rows of the picture they are
    // written into.
    const ptrdiff_t stride = image.bytesPerLine() / 4;
    if (slots_.empty() || stride != stride_) {
        Clear();
        stride_ = stride;
    }
    // Borders come in a few pens (a placement's, a magnified one's), drawn
    // by turns: each keeps its outlines.
    int tools = 0;
    while (tools < static_cast<int>(pens_.size()) && pens_[static_cast<size_t>(tools)] != pen)
        ++tools;
    if (tools == static_cast<int>(pens_.size())) {
        if (pens_.size() == kPens) {
            Clear();
            pens_.clear();
            tools = 0;
        }
        pens_.push_back(pen);
    }
    const TKey key{p[1].x() - p[0].x(), p[1].y() - p[0].y(), p[2].x() - p[0].x(),
                   p[2].y() - p[0].y(), p[3].x() - p[0].x(), p[3].y() - p[0].y(), tools};
    uint64_t hash = 0;
    for (const int v : key)
        hash = (hash ^ static_cast<uint32_t>(v)) * 0x100000001B3ull;
    hash ^= hash >> 29;
    size_t k = hash & (kSlots - 1);
    while (slots_[k].count && slots_[k].key != key)
        k = (k + 1) & (kSlots - 1);
    if (slots_[k].count) {
        ++reused_;
    } else {
        if (2 * (used_ + 1) > kSlots || pixels_.size() > kMaxPixels) {
            Clear();
            k = hash & (kSlots - 1);
        }
        const size_t at = pixels_.size();
        Make(p, QRect(x0, y0, static_cast<int>(w), static_cast<int>(h)), image, pen);
        slots_[k] = {key, static_cast<uint32_t>(at), static_cast<uint32_t>(pixels_.size() - at)};
        ++used_;
        // An outline the pen leaves blank has nothing to write.
        if (slots_[k].count == 0)
            return true;
    }
    const TSlot& slot = slots_[k];
    const QRgb colour = pen.color().rgba();
    QRgb* const origin = reinterpret_cast<QRgb*>(image.bits()) + static_cast<ptrdiff_t>(p[0].y()) * stride + p[0].x();
    for (const int32_t* q = pixels_.data() + slot.at, *end = q + slot.count; q != end; ++q)
        origin[*q] = colour;
    return true;
}

void TBorderStamps::Make(const QPoint* p, const QRect& box, QImage& image, const QPen& pen)
{
    // The outline is drawn where it goes, with two blank pixels around it,
    // in the picture itself: a scratch picture of the picture's size would
    // be touched afresh about a large outline, all its rows, by every thread
    // that draws borders. A thin pen's axis-parallel line sets pixels of its
    // own row or column only, so only bands of five pixels about the sides
    // are kept aside, made blank, read once the painter drew, and put back:
    // a large outline costs its length, not its area. Draw checked that the
    // outline lies inside the picture with two pixels to spare.
    const int left = box.left() - 2, top = box.top() - 2;
    const int w = box.width() + 4, h = box.height() + 4;
    const QRgb blank = pen.color().rgb() == 0xFFFFFFFFu ? 0xFF000000u : 0xFFFFFFFFu;
    const auto inBand = [](int v, int extent) { return v < 5 || v >= extent - 5; };
    const auto band = [&](auto visit) {
        for (int y = 0; y < h; ++y) {
            auto* row = reinterpret_cast<QRgb*>(image.scanLine(top + y)) + left;
            if (inBand(y, h)) {
                for (int x = 0; x < w; ++x)
                    visit(row, x, y);
            } else {
                for (int x = 0; x < std::min(5, w); ++x)
                    visit(row, x, y);
                for (int x = std::max(5, w - 5); x < w; ++x)
                    visit(row, x, y);
            }
        }
    };
    kept_.clear();
    band([&](QRgb* row, int x, int) {
        kept_.push_back(row[x]);
        row[x] = blank;
    });
    {
        // Over the same pixels, apart from the painter the caller may have
        // on the picture.
        QImage same(image.bits(), image.width(), image.height(), image.bytesPerLine(), image.format());
        QPainter painter(&same);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPolyline(p, 5);
    }
    size_t k = 0;
    band([&](QRgb* row, int x, int y) {
        if (row[x] != blank) {
            ReserveLarge(pixels_, pixels_.size() + 1);
            pixels_.push_back(static_cast<int32_t>((top + y - p[0].y()) * stride_ + (left + x - p[0].x())));
        }
        row[x] = kept_[k++];
    });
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

// The parts of a picture written since it was last clean, kept as chunks of
// eight columns of each row (one bit each), so that a frame clears and
// merges what it drew rather than the whole picture.
#pragma once

#include <QImage>

#include <algorithm>
#include <bit>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <vector>

class TPictureChunks {
public:
    // For a picture of w x h pixels, whose contents are not known: all of it
    // counts as written.
    void Reset(int w, int h)
    {
        width_ = std::max(w, 0);
        height_ = std::max(h, 0);
        words_ = ((width_ + kChunk - 1) / kChunk + 63) / 64;
        rows_.assign(static_cast<size_t>(height_) * static_cast<size_t>(words_), 0);
        Forgotten();
        MarkAll();
    }
    bool Fits(int w, int h) const { return w == width_ && h == height_; }
    // Every chunk of the picture.
    void MarkAll() { Mark(0, 0, width_, height_); }
    // Columns left to right - 1 of rows top to bottom - 1, clipped to the
    // picture. Rows of one band may be marked by one thread while another
    // marks other rows.
    void Mark(int left, int top, int right, int bottom)
    {
        left = std::max(left, 0);
        top = std::max(top, 0);
        right = std::min(right, width_);
        bottom = std::min(bottom, height_);
        if (left >= right || top >= bottom)
            return;
        const int c0 = left / kChunk, c1 = (right - 1) / kChunk;
        for (int k = c0 / 64; k <= c1 / 64; ++k) {
            const int from = std::max(c0 - 64 * k, 0), to = std::min(c1 - 64 * k, 63);
            const uint64_t bits = (to - from >= 63 ? ~uint64_t{0} : (uint64_t{1} << (to - from + 1)) - 1) << from;
            uint64_t* word = rows_.data() + static_cast<size_t>(top) * static_cast<size_t>(words_) + k;
            for (int y = top; y < bottom; ++y, word += words_)
                *word |= bits;
        }
    }
    // The pixels of the outline through n points (device coordinates, each
    // edge from one point to the next), `margin` pixels around each edge.
    // Outlines by the ten thousand, laid over each other as a pile's
    // borders are, would cost a word for each row of each edge: once they
    // have cost as many words as the picture has pixels, which is what its
    // whole merge costs, the whole picture is marked and further outlines
    // cost nothing until the marks are taken. Not for marks that other
    // threads make at the same time.
    void MarkOutline(const int* xy, int n, int margin)
    {
        if (whole_)
            return;
        for (int i = 0; i + 1 < n; ++i) {
            const int x0 = xy[2 * i], y0 = xy[2 * i + 1], x1 = xy[2 * i + 2], y1 = xy[2 * i + 3];
            const int left = std::min(x0, x1) - margin, top = std::min(y0, y1) - margin;
            const int right = std::max(x0, x1) + margin + 1, bottom = std::max(y0, y1) + margin + 1;
            Mark(left, top, right, bottom);
            outlineWork_ += Work(left, top, right, bottom);
        }
        if (outlineWork_ >= static_cast<uint64_t>(width_) * static_cast<uint64_t>(height_)) {
            MarkAll();
            whole_ = true;
        }
    }
    // Nothing marked: the picture is as clean as the caller knows it to be.
    void Forget()
    {
        std::fill(rows_.begin(), rows_.end(), 0);
        Forgotten();
    }
    bool Empty() const
    {
        return std::all_of(rows_.begin(), rows_.end(), [](uint64_t r) { return r == 0; });
    }
    // Calls f(y, from, to) for each run of marked columns of rows y0 to
    // y1 - 1 (all by default), and forgets them.
    template <class F> void Take(F&& f, int y0 = 0, int y1 = INT_MAX)
    {
        Forgotten();
        y0 = std::clamp(y0, 0, height_);
        y1 = std::min(y1, height_);
        uint64_t* word = rows_.data() + static_cast<size_t>(y0) * static_cast<size_t>(words_);
        for (int y = y0; y < y1; ++y)
            for (int k = 0; k < words_; ++k, ++word) {
                uint64_t chunks = *word;
                *word = 0;
                while (chunks) {
                    const int c0 = std::countr_zero(chunks);
                    const int c1 = c0 + std::countr_one(chunks >> c0);
                    chunks = c1 >= 64 ? 0 : chunks & (~uint64_t{0} << c1);
                    f(y, (64 * k + c0) * kChunk, std::min(width_, (64 * k + c1) * kChunk));
                }
            }
    }
    // Sets the marked pixels of a 32-bit picture of this size to `colour`
    // and forgets them; a picture of another size is filled whole.
    void Clean(QImage& image, uint32_t colour)
    {
        if (image.width() != width_ || image.height() != height_ || image.depth() != 32) {
            image.fill(colour);
            Forget();
            return;
        }
        uchar* const base = image.bits();
        const ptrdiff_t stride = image.bytesPerLine();
        Take([&](int y, int from, int to) {
            auto* row = reinterpret_cast<uint32_t*>(base + static_cast<ptrdiff_t>(y) * stride);
            std::fill(row + from, row + to, colour);
        });
    }

    // How a source pixel joins a target pixel: by OR (on black), by AND (on
    // white), or by AND of its inverse (on white from a picture that keeps
    // its pixels inverted, so that white is zero there); the target keeps
    // its opacity.
    enum class TJoin : uint8_t { kOr, kAnd, kAndInverse };
    static void Join(const uint32_t* s, uint32_t* t, int n, TJoin join)
    {
        if (join == TJoin::kOr)
            for (int k = 0; k < n; ++k)
                t[k] |= s[k];
        else if (join == TJoin::kAnd)
            for (int k = 0; k < n; ++k)
                t[k] &= s[k] | (0u - static_cast<uint32_t>(s[k] == 0));
        else
            for (int k = 0; k < n; ++k)
                t[k] &= ~s[k] | 0xFF000000u;
    }

    // Merges the marked pixels of `source`, a 32-bit picture of this size,
    // into `target` of the same size and kind, by OR on black and AND on
    // white (the raster operations of the frame's pictures); leaves them
    // `background` in the source, forgets them here and marks in `merged`
    // (null: not wanted) the chunks of them that were not all `background`:
    // only those change the target, and the others, which marks made about
    // what was drawn or a painter's mark of the whole picture take in, are
    // not touched there. A source pixel 0 (no opacity, never one
    // a painter sets in such a picture) is blank on either background, so
    // that a picture of one colour over zeros serves both. Only rows y0 to
    // y1 - 1, when given, so that the target may be taken a band of rows at
    // a time. False, doing nothing, for pictures of another size or kind.
    bool MergeInto(QImage& source, QImage& target, bool black, uint32_t background, TPictureChunks* merged,
                   int y0 = 0, int y1 = INT_MAX)
    {
        return MergeInto(source, target, black ? TJoin::kOr : TJoin::kAnd, background, merged, y0, y1);
    }
    // The same joining as `join` says.
    bool MergeInto(QImage& source, QImage& target, TJoin join, uint32_t background, TPictureChunks* merged,
                   int y0 = 0, int y1 = INT_MAX)
    {
        if (!Merges(source, target))
            return false;
        uchar* const sourceBase = source.bits();
        uchar* const targetBase = target.bits();
        const ptrdiff_t sourceStride = source.bytesPerLine(), targetStride = target.bytesPerLine();
        Take([&](int y, int from, int to) {
            auto* s = reinterpret_cast<uint32_t*>(sourceBase + static_cast<ptrdiff_t>(y) * sourceStride);
            auto* t = reinterpret_cast<uint32_t*>(targetBase + static_cast<ptrdiff_t>(y) * targetStride);
            // Chunk by chunk (runs start on a chunk's first column).
            for (int x = from; x < to; x += kChunk) {
                const int end = std::min(to, x + kChunk);
                uint32_t drawn = 0;
                for (int k = x; k < end; ++k)
                    drawn |= s[k] ^ background;
                if (drawn == 0)
                    continue;
                Join(s + x, t + x, end - x, join);
                std::fill(s + x, s + end, background);
                if (merged)
                    merged->Mark(x, y, end, y + 1);
            }
        }, y0, y1);
        return true;
    }
    // Whether MergeInto takes these pictures.
    bool Merges(const QImage& source, const QImage& target) const
    {
        return source.size() == target.size() && source.width() == width_ && source.height() == height_ &&
               source.format() == QImage::Format_RGB32 && target.format() == QImage::Format_RGB32;
    }

private:
    static constexpr int kChunk = 8;
    // The words Mark touches for the rectangle, clipped as it clips it.
    uint64_t Work(int left, int top, int right, int bottom) const
    {
        left = std::max(left, 0);
        top = std::max(top, 0);
        right = std::min(right, width_);
        bottom = std::min(bottom, height_);
        if (left >= right || top >= bottom)
            return 0;
        const int words = (right - 1) / kChunk / 64 - left / kChunk / 64 + 1;
        return static_cast<uint64_t>(bottom - top) * static_cast<uint64_t>(words);
    }
    void Forgotten()
    {
        outlineWork_ = 0;
        whole_ = false;
    }
    // words_ words of chunks for each row.
    std::vector<uint64_t> rows_;
    int width_ = 0, height_ = 0, words_ = 0;
    // Words MarkOutline touched since the marks were last taken, and
    // whether it has marked the whole picture since.
    uint64_t outlineWork_ = 0;
    bool whole_ = false;
};

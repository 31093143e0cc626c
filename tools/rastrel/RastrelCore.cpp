/*
 * Reduces a picture to pure black and white and writes its black pixels as CIF text. Without
 * polygons, each horizontal run of black pixels becomes a box at once. With them, black pixels are
 * first marked in a byte grid, and outlines are grown from the cells still marked; a cell is
 * cleared as it is taken, so it is written once. The node functions edit one caller-owned array
 * and its count in place. Text gathers in a buffer that goes in pieces to a sink, either a string
 * or a file.
 */
#include "tools/rastrel/RastrelCore.h"

#include <QSaveFile>
#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <memory>
#include <vector>

namespace rastrel {

QImage ToRGB24(const QImage& picture)
{
    if (picture.isNull())
        return {};
    if (picture.format() == QImage::Format_RGB888)
        return picture;
    if (!picture.hasAlphaChannel())
        return picture.convertToFormat(QImage::Format_RGB888);
    // ARGB32 holds colours not yet multiplied by alpha, which the blend below relies on.
    const QImage argb = picture.convertToFormat(QImage::Format_ARGB32);
    QImage flat(picture.size(), QImage::Format_RGB888);
    for (int row = 0; row < argb.height(); ++row) {
        const QRgb* in = reinterpret_cast<const QRgb*>(argb.constScanLine(row));
        uchar* out = flat.scanLine(row);
        for (int col = 0; col < argb.width(); ++col) {
            const int a = qAlpha(in[col]);
            // White's share of the blend, plus 127 so that the division by 255 rounds to nearest.
            // Black at alpha 128 gives (0 + 255 * 127 + 127) / 255 = 127; alpha 0 gives 255 for
            // any colour.
            const int rest = 255 * (255 - a) + 127;
            *out++ = static_cast<uchar>((qRed(in[col]) * a + rest) / 255);
            *out++ = static_cast<uchar>((qGreen(in[col]) * a + rest) / 255);
            *out++ = static_cast<uchar>((qBlue(in[col]) * a + rest) / 255);
        }
    }
    return flat;
}

QImage ApplyThreshold(const QImage& source, int32_t threshold, bool invert)
{
    QImage result = ToRGB24(source);
    if (result.isNull())
        return result;
    const int width = result.width();
    const int height = result.height();
    for (int row = 0; row < height; ++row) {
        // The image may share its data with source; the non-const scanLine() detaches it first, so
        // the caller's picture stays unchanged.
        uchar* p = result.scanLine(row);
        for (int col = 0; col < width; ++col, p += 3) {
            // The division rounds down: bytes 127, 128, 128 sum to 383 and give 127, which is
            // still black at threshold 127 without invert.
            const int avg = (p[0] + p[1] + p[2]) / 3;
            const uchar v = ((avg > threshold) != invert) ? 255 : 0;
            p[0] = p[1] = p[2] = v;
        }
    }
    return result;
}

// ---------------------------------------------------------------- nodes

void InsertNodePair(TNode* nodes, int32_t& n, int32_t after, TNode first, TNode second)
{
    // The ranges overlap and the tail moves up, so it has to be copied from its end. With n = 4
    // and after = 1, nodes 2 and 3 move to 4 and 5, and the new pair takes 2 and 3.
    std::move_backward(nodes + after + 1, nodes + n, nodes + n + 2);
    nodes[after + 1] = first;
    nodes[after + 2] = second;
    n += 2;
}

// Compacts the list in place in one pass: A A B becomes A B, and A B A C becomes A C. kept never
// passes i, so no node is overwritten before it is read. Matches that arise only through a drop
// are left for a later call.
void RemoveDuplicateNodes(TNode* nodes, int32_t& n)
{
    // Most calls find nothing to drop: skip ahead to the first drop.
    int32_t i = 0;
    while (i + 2 < n && nodes[i + 1] != nodes[i] && nodes[i + 2] != nodes[i])
        ++i;
    int32_t kept = i;
    while (i < n) {
        nodes[kept++] = nodes[i];
        if (i + 1 < n && nodes[i + 1] == nodes[i])
            i += 2;
        else if (i + 2 < n && nodes[i + 2] == nodes[i])
            i += 3; // a spike out and back
        else
            i += 1;
    }
    n = kept;
    // The outline is closed, so the same two cases are tested across its end. In A B C A D the
    // last two nodes are a spike from node 0, and A B C remains.
    if (n > 1 && nodes[n - 1] == nodes[0])
        --n;
    if (n > 2 && nodes[n - 2] == nodes[0])
        n -= 2;
}

namespace {

int Sign(int32_t v)
{
    return (v > 0) - (v < 0);
}

} // namespace

// Keeps the two ends of each straight run: the last node of a run becomes the start of the next.
// (0,0) (1,0) (2,0) (2,1) loses only (1,0). Comparing signs as well as the shared coordinate keeps
// a node where the outline turns back on itself. Node 0 is kept even if it lies on a straight line
// through the closing edge.
void MergeCollinearNodes(TNode* nodes, int32_t& n)
{
    RemoveDuplicateNodes(nodes, n);
    int32_t kept = 0;
    int32_t i = 0;
    while (i < n) {
        const TNode start = nodes[i];
        nodes[kept++] = start;
        int32_t j = i + 1;
        if (j < n) {
            if (nodes[j].x == start.x) {
                const int dir = Sign(nodes[j].y - start.y);
                while (j + 1 < n && nodes[j + 1].x == start.x && Sign(nodes[j + 1].y - nodes[j].y) == dir)
                    ++j;
            } else if (nodes[j].y == start.y) {
                const int dir = Sign(nodes[j].x - start.x);
                while (j + 1 < n && nodes[j + 1].y == start.y && Sign(nodes[j + 1].x - nodes[j].x) == dir)
                    ++j;
            }
        }
        i = j;
    }
    n = kept;
}

// Relies on neighbouring nodes being one unit apart, which the seed square, both growth steps and
// the duplicate removal preserve. If a and c differ in both coordinates, they span exactly one
// cell, with b at one of its corners. At a convex corner that cell is already covered and holds 0,
// so only a cell outside the outline can match. Nodes 0 and n - 1 are not tested as corners.
bool FillCorner(TNode* nodes, int32_t& n, const TCellGrid& grid)
{
    if (n < 3)
        return false;
    for (int32_t k = 0; k + 2 < n; ++k) {
        const TNode a = nodes[k];
        TNode& b = nodes[k + 1];
        const TNode c = nodes[k + 2];
        if (a.x == c.x || a.y == c.y)
            continue;
        // No bounds test is needed: corner coordinates reach at most width and height, and the
        // smaller of two different ones is below that.
        uint8_t& cell = grid.At(std::min(a.x, c.x), std::min(a.y, c.y));
        if (cell != 1)
            continue;
        // Moves b to the opposite corner of the cell, so the node count does not rise. With a =
        // (0,0), b = (1,0) and c = (1,1), b becomes (0,1).
        b.x = (a.x != b.x) ? a.x : c.x;
        b.y = (a.y != b.y) ? a.y : c.y;
        cell = 0;
        // The moved node may now coincide with a node nearby, or leave a spike where a gap has
        // closed.
        RemoveDuplicateNodes(nodes, n);
        return true;
    }
    return false;
}

// Replaces a unit edge by a detour round the cell beside it, adding two nodes. From the seed
// square at (0,0), a black cell (1,0) puts (2,0) and (2,1) between (1,0) and (1,1). Both sides of
// an edge are tried; the side inside the outline holds 0 and is passed over.
bool GrowEdge(TNode* nodes, int32_t& n, const TCellGrid& grid)
{
    for (int32_t k = 0; k + 1 < n; ++k) {
        const TNode p0 = nodes[k];
        const TNode p1 = nodes[k + 1];
        if (p0.y == p1.y && p0.x != p1.x) {
            const int32_t cx = std::min(p0.x, p1.x);
            // An edge on the grid's border has no cell beyond it, so each side is checked against
            // the border before At is called, which does no checking itself.
            if (p0.y < grid.height && grid.At(cx, p0.y) == 1) {
                grid.At(cx, p0.y) = 0;
                InsertNodePair(nodes, n, k, {p0.x, p0.y + 1}, {p1.x, p0.y + 1});
                return true;
            }
            if (p0.y > 0 && grid.At(cx, p0.y - 1) == 1) {
                grid.At(cx, p0.y - 1) = 0;
                InsertNodePair(nodes, n, k, {p0.x, p0.y - 1}, {p1.x, p0.y - 1});
                return true;
            }
        } else if (p0.x == p1.x && p0.y != p1.y) {
            const int32_t cy = std::min(p0.y, p1.y);
            if (p0.x < grid.width && grid.At(p0.x, cy) == 1) {
                grid.At(p0.x, cy) = 0;
                InsertNodePair(nodes, n, k, {p0.x + 1, p0.y}, {p0.x + 1, p1.y});
                return true;
            }
            if (p0.x > 0 && grid.At(p0.x - 1, cy) == 1) {
                grid.At(p0.x - 1, cy) = 0;
                InsertNodePair(nodes, n, k, {p0.x - 1, p0.y}, {p0.x - 1, p1.y});
                return true;
            }
        }
    }
    return false;
}

int32_t GrowPolygon(TNode* nodes, int32_t maxNodes, const TCellGrid& grid, int32_t seedX, int32_t seedY)
{
    nodes[0] = {seedX, seedY};
    nodes[1] = {seedX + 1, seedY};
    nodes[2] = {seedX + 1, seedY + 1};
    nodes[3] = {seedX, seedY + 1};
    int32_t n = 4;
    grid.At(seedX, seedY) = 0;
    // Corners are tried first because filling one adds no nodes, while growing an edge adds two.
    // The continue jumps to the loop condition, so the limit is tested after a fill as well.
    // Growth starts again only below maxNodes - 2: with 200, at most from 197 to 199. The first
    // pass runs untested, so n can reach 6 whatever maxNodes is.
    do {
        if (FillCorner(nodes, n, grid))
            continue;
        const bool grew = GrowEdge(nodes, n, grid);
        RemoveDuplicateNodes(nodes, n);
        if (!grew)
            break;
    } while (n < maxNodes - 2);
    // Has to wait until growth is over, since merged edges are longer than the one unit that
    // FillCorner and GrowEdge expect.
    MergeCollinearNodes(nodes, n);
    return n;
}

// ---------------------------------------------------------------- CIF

namespace {

// Collects the CIF text and hands it on in large pieces.
class TCIFOut {
public:
    explicit TCIFOut(std::function<bool(const std::string&)> sink) : sink_(std::move(sink))
    {
        // The spare 256 bytes hold the box line that crosses the chunk size, so writing boxes does
        // not make the buffer grow.
        buffer_.reserve(ChunkSize + 256);
    }
    void Text(const char* s) { buffer_ += s; }
    void Char(char c) { buffer_ += c; }
    void Number(int64_t v)
    {
        // An int64_t needs at most 20 characters with its sign, so to_chars cannot run out of
        // room.
        char digits[24];
        const auto res = std::to_chars(digits, digits + sizeof digits, v);
        buffer_.append(digits, res.ptr);
    }
    void Box(int64_t length, int64_t width, int64_t cx, int64_t cy)
    {
        Text("B ");
        Number(length);
        Char(' ');
        Number(width);
        Char(' ');
        Number(cx);
        Char(' ');
        Number(cy);
        Text(";\n");
        MaybeFlush();
    }
    void MaybeFlush()
    {
        if (buffer_.size() >= ChunkSize)
            Flush();
    }
    bool Flush()
    {
        // One failure sticks: later pieces are dropped without calling the sink, and the last
        // Flush reports it.
        if (!buffer_.empty() && ok_)
            ok_ = sink_(buffer_);
        buffer_.clear();
        return ok_;
    }

private:
    static constexpr size_t ChunkSize = 1 << 20;
    std::function<bool(const std::string&)> sink_;
    std::string buffer_;
    bool ok_ = true;
};

// Rows and grid rows report progress about fifty times per pass.
class TProgressCounter {
public:
    TProgressCounter(int height, const TRastrelCallbacks& callbacks)
        : step_(height / 50), callbacks_(callbacks)
    {
    }
    void Row(double percent)
    {
        // At height 1000 step_ is 20, and every 22nd call reports.
        if (counter_ > step_) {
            if (callbacks_.Progress)
                callbacks_.Progress(static_cast<int>(percent));
            counter_ = 0;
        } else {
            ++counter_;
        }
    }

private:
    int step_;
    int counter_ = 0;
    const TRastrelCallbacks& callbacks_;
};

void WritePolygon(TCIFOut& out, const TNode* nodes, int32_t n, int64_t pixel)
{
    const int64_t half = pixel / 2;
    // Four merged nodes form a rectangle with nodes 0 and 2 at opposite corners. Corners (0,0) and
    // (2,1) at pixel 100 give "B 200 100 100 50;".
    if (n == 4) {
        out.Box(std::llabs(int64_t{nodes[2].x} - nodes[0].x) * pixel, std::llabs(int64_t{nodes[2].y} - nodes[0].y) * pixel,
                (int64_t{nodes[0].x} + nodes[2].x) * half, (int64_t{nodes[0].y} + nodes[2].y) * half);
        return;
    }
    out.Char('P');
    for (int32_t i = 0; i < n; ++i) {
        // Breaks the line before nodes 4, 9, 14 and so on.
        if (i > 0 && i % 5 == 4)
            out.Char('\n');
        out.Char(' ');
        out.Number(nodes[i].x * pixel);
        out.Char(' ');
        out.Number(nodes[i].y * pixel);
    }
    out.Text(";\n");
    out.MaybeFlush();
}

bool WriteCIF(const QImage& result, const TRastrelParams& params, const TRastrelCallbacks& callbacks,
              std::function<bool(const std::string&)> sink)
{
    const int width = result.width();
    const int height = result.height();
    // Other formats go through the slower pixel(). Either way only red is tested, which is enough
    // for a picture that is purely black and white.
    const bool direct = result.format() == QImage::Format_RGB888;
    TCIFOut out(std::move(sink));
    out.Text("(CIF written by Vorant Rastrel);\n(1 CIF unit = 0.01 micron);\n(Each pixel is converted to an area of ");
    out.Number(params.PixelSize);
    out.Text(" x ");
    out.Number(params.PixelSize);
    out.Text(" microns);\n");
    // A CIF unit is 0.01 micron, hence 100 units per micron. The product is always even, so half
    // is exact.
    const int64_t pixel = int64_t{params.PixelSize} * 100;
    const int64_t half = pixel / 2;
    out.Text("L L1;");

    std::vector<uint8_t> cells;
    TCellGrid grid;
    if (params.UsePolygons) {
        cells.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
        grid = {cells.data(), width, height};
    }
    TProgressCounter progress(height, callbacks);
    auto black = [&](int row, const uchar* line, int col) {
        return (direct ? line[col * 3] : qRed(result.pixel(col, row))) == 0;
    };
    for (int i = 0; i < height; ++i) {
        const uchar* line = direct ? result.constScanLine(i) : nullptr;
        if (params.UsePolygons) {
            for (int j = 0; j < width; ++j)
                if (black(i, line, j))
                    grid.At(j, height - 1 - i) = 1;
            progress.Row(i * 20.0 / height);
        } else {
            int j = 0;
            while (j < width) {
                if (!black(i, line, j)) {
                    ++j;
                    continue;
                }
                const int s = j;
                while (j < width && black(i, line, j))
                    ++j;
                const int e = j;
                // The run covers columns s to e - 1. Using s + e with half keeps the centre whole:
                // at pixel 100 and height 10, columns 2 to 4 of row 0 give length 300 and centre
                // (350, 950).
                out.Box((e - s) * pixel, pixel, (int64_t{s} + e) * half, pixel * (height - i) - half);
            }
            progress.Row(i * 100.0 / height);
        }
    }
    if (params.UsePolygons) {
        const int32_t maxNodes = params.MaxNodes;
        // One array serves all polygons; its size covers the 6 nodes that GrowPolygon can reach
        // even under a smaller limit.
        std::vector<TNode> nodes(static_cast<size_t>(std::max(maxNodes, 6)) + 1);
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                if (grid.At(x, y) != 1)
                    continue;
                const int32_t n = GrowPolygon(nodes.data(), maxNodes, grid, x, y);
                WritePolygon(out, nodes.data(), n, pixel);
            }
            progress.Row(y * 80.0 / height + 20.0);
        }
    }
    out.Text("E\n");
    // Hands on the last partial chunk and returns whether every piece was accepted.
    return out.Flush();
}

// UTF-16 to UTF-8; false for an unpaired surrogate.
bool ToUtf8(const char16_t* text, std::string& utf8)
{
    utf8.clear();
    for (const char16_t* p = text; *p; ++p) {
        char32_t c = *p;
        if (c >= 0xD800 && c <= 0xDBFF) {
            // Reading p[1] stays inside the text: at the end it is the terminating 0, which fails
            // this test.
            if (p[1] < 0xDC00 || p[1] > 0xDFFF)
                return false;
            // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00);
            ++p;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
        if (c < 0x80) {
            utf8 += static_cast<char>(c);
        } else if (c < 0x800) {
            // U+00E9 becomes C3 A9: the upper bits go into the lead byte, the lower six into the
            // next.
            utf8 += static_cast<char>(0xC0 | (c >> 6));
            utf8 += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            utf8 += static_cast<char>(0xE0 | (c >> 12));
            utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            utf8 += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            utf8 += static_cast<char>(0xF0 | (c >> 18));
            utf8 += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            utf8 += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return true;
}

} // namespace

std::string CIFText(const QImage& result, const TRastrelParams& params, const TRastrelCallbacks& callbacks)
{
    std::string text;
    WriteCIF(result, params, callbacks, [&](const std::string& piece) {
        text += piece;
        return true;
    });
    return text;
}

bool WriteCIFFile(const char16_t* fileName, const QImage& result, const TRastrelParams& params,
                  const TRastrelCallbacks& callbacks)
{
    if (callbacks.BusyCursor)
        callbacks.BusyCursor(true);
    if (callbacks.ShowProgress)
        callbacks.ShowProgress(true);
    // The destructor undoes both indicators on every way out, early returns and exceptions
    // included. Being declared before file, it runs after file is destroyed.
    struct TDone {
        const TRastrelCallbacks& c;
        ~TDone()
        {
            if (c.ShowProgress)
                c.ShowProgress(false);
            if (c.BusyCursor)
                c.BusyCursor(false);
        }
    } done{callbacks};

    std::string utf8;
    if (!fileName || !*fileName || !ToUtf8(fileName, utf8))
        return false;
    QSaveFile file(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const bool written = WriteCIF(result, params, callbacks, [&](const std::string& piece) {
        // A short write counts as a failure, which stops further output.
        return file.write(piece.data(), static_cast<qint64>(piece.size())) == static_cast<qint64>(piece.size());
    });
    if (!written) {
        file.cancelWriting();
        return false;
    }
    // QSaveFile replaces the target only here, so a failure before this point leaves the old file
    // as it was.
    return file.commit();
}

} // namespace rastrel

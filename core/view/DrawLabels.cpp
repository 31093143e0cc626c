// Labels drawn over the finished frame: a fill of a later layer, or the
// label's own layer, would hide them if they were drawn with their layer.
#include "core/view/DrawingThread.h"

#include "core/view/LayerStyle.h"
#include "core/view/Q5LayoutPaint.h"
#include "foundation/KtLayer.h"

#include <QColor>
#include <QFontMetrics>
#include <QPen>
#include <QPoint>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

int Round(double v) { return static_cast<int>(std::lround(v)); }

// Where labels crowd, one to a square of this many pixels is drawn: strings
// on top of each other cannot be read, and a zoomed-out chip would
// otherwise draw millions of them.
constexpr int kCell = 16;
// Markers this far left of the window may still show their strings.
constexpr int kLeftMargin = 256;

// The square of a marker in a grid over the window and its margins; -1 for
// a marker whose label cannot show.
int64_t CellOf(int x, int y, int width, int height)
{
    if (x < -kLeftMargin || x >= width || y < 0 || y >= height + kCell)
        return -1;
    const int64_t columns = (width + kLeftMargin) / kCell + 1;
    return static_cast<int64_t>(y / kCell) * columns + (x + kLeftMargin) / kCell;
}

int64_t CellCount(int width, int height)
{
    return ((width + kLeftMargin) / kCell + 1) * ((height + kCell) / kCell + 1);
}

// The marker and the string of a label, each drawn once into a small
// picture with its ring in the background colour and then copied to every
// place it stands: text is slow to draw, and a frame may show thousands of
// labels of a few hundred strings.
class TLabelSprites {
public:
    TLabelSprites(const QFont& font, const QColor& ink, const QColor& ring)
        : font_(font), metrics_(font), ink_(ink, 0), ring_(ring, 3)
    {
    }

    // The pictures' places are marked in `drawn` (null: not wanted).
    void Draw(QPainter& p, const TDrawingThread::TLabelMark& mark, TPictureChunks* drawn)
    {
        const int degrees = Round(mark.direction * 180.0 / std::numbers::pi) % 360;
        auto m = markers_.find(degrees);
        if (m == markers_.end())
            m = markers_.emplace(degrees, Marker(mark.direction)).first;
        Put(p, QPoint(mark.x - kMarkerHalf, mark.y - kMarkerHalf), m->second, drawn);
        if (!mark.text.isEmpty())
            Put(p, QPoint(mark.x + 6 - 2, mark.y - 6 - metrics_.ascent() - 2), Text(mark.text), drawn);
    }

private:
    static constexpr int kMarkerHalf = 12;

    static void Put(QPainter& p, const QPoint& at, const QImage& image, TPictureChunks* drawn)
    {
        p.drawImage(at, image);
        if (drawn)
            drawn->Mark(at.x(), at.y(), at.x() + image.width(), at.y() + image.height());
    }

    const QImage& Text(const QString& text)
    {
        auto t = texts_.find(text);
        if (t == texts_.end())
            t = texts_.emplace(text, MakeText(text)).first;
        return t->second;
    }

    QImage Marker(double direction) const
    {
        QImage image(2 * kMarkerHalf, 2 * kMarkerHalf, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter q(&image);
        TDrawingThread::TLabelMark at{kMarkerHalf, kMarkerHalf, direction, {}};
        q.setPen(ring_);
        TDrawingThread::DrawLabelMark(q, at);
        q.setPen(ink_);
        TDrawingThread::DrawLabelMark(q, at);
        return image;
    }

    QImage MakeText(const QString& text) const
    {
        QImage image(metrics_.horizontalAdvance(text) + 4, metrics_.height() + 4, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter q(&image);
        q.setFont(font_);
        const QPoint base(2, 2 + metrics_.ascent());
        q.setPen(ring_.color());
        for (const QPoint d : {QPoint(-1, 0), QPoint(1, 0), QPoint(0, -1), QPoint(0, 1)})
            q.drawText(base + d, text);
        q.setPen(ink_.color());
        q.drawText(base, text);
        return image;
    }

    QFont font_;
    QFontMetrics metrics_;
    QPen ink_, ring_;
    std::unordered_map<int, QImage> markers_;
    std::unordered_map<QString, QImage> texts_;
};

} // namespace

void TDrawingThread::DrawLabelMark(QPainter& p, const TLabelMark& mark)
{
    const QPoint at(mark.x, mark.y);
    p.drawEllipse(at, 4, 4);
    p.drawLine(at, QPoint(mark.x + Round(8 * std::cos(mark.direction)), mark.y - Round(8 * std::sin(mark.direction))));
    if (!mark.text.isEmpty())
        p.drawText(mark.x + 6, mark.y - 6, mark.text);
}

bool TDrawingThread::LabelPassedOver(int x, int y) const
{
    if (!layout || !layer)
        return false;
    const int64_t cell = CellOf(x, y, width, height);
    return cell < 0 || (!labelCells_.empty() && labelCells_[static_cast<size_t>(cell)]);
}

bool TDrawingThread::KeepLabel(const TLabelMark& mark)
{
    if (!layout || !layer)
        return false;
    const int64_t cell = CellOf(mark.x, mark.y, width, height);
    if (cell < 0)
        return true;
    if (labelCells_.empty())
        labelCells_.assign(static_cast<size_t>(CellCount(width, height)), 0);
    if (labelCells_[static_cast<size_t>(cell)])
        return true;
    labelCells_[static_cast<size_t>(cell)] = 1;
    labels.push_back(mark);
    return true;
}

void TDrawingThread::PaintCaption(QPainter& p, const TCaption& caption, const QColor& background)
{
    const QPoint base(caption.x, caption.y);
    p.save();
    p.setPen(background);
    for (const QPoint d : {QPoint(-1, 0), QPoint(1, 0), QPoint(0, -1), QPoint(0, 1)})
        p.drawText(base + d, caption.text);
    p.setPen(QColor(255, 0, 0));
    p.drawText(base, caption.text);
    p.restore();
}

void TDrawingThread::DrawCaption(int x, int y, const QString& text)
{
    if (layout) {
        captions.push_back({x, y, text});
        return;
    }
    // A picture drawn record by record has no merge to hide the text.
    std::lock_guard guard(lock);
    const QPen pen = dc->pen();
    dc->setPen(QColor(255, 0, 0));
    dc->drawText(x, y, text);
    dc->setPen(pen);
}

void TDrawingThread::DrawLabels(QImage* target, const std::vector<std::unique_ptr<TDrawingThread>>& threads,
                                bool black, TPictureChunks* drawn)
{
    if (!target || target->isNull())
        return;
    QPainter p;
    const QColor background = black ? QColor(Qt::black) : QColor(Qt::white);
    std::unordered_set<const TQ5Layer*> done;
    // Every label kept is drawn with its string, also where the string of
    // another runs over it: hiding one would leave it out of the picture
    // without a trace. The crowding bound (one to a square) is the drawing
    // thread's.
    for (const std::unique_ptr<TDrawingThread>& t : threads) {
        if (!t || !t->layer || t->labels.empty() || !done.insert(t->layer).second)
            continue;
        if (!p.isActive())
            p.begin(target);
        TLabelSprites sprites(p.font(), LayerColor(t->layer->LineColor), background);
        for (const TLabelMark& mark : t->labels)
            sprites.Draw(p, mark, drawn);
    }
    for (const std::unique_ptr<TDrawingThread>& t : threads) {
        if (!t)
            continue;
        if (!t->captions.empty() && !p.isActive())
            p.begin(target);
        for (const TCaption& caption : t->captions) {
            PaintCaption(p, caption, background);
            // The text's box and its ring, with room for the glyphs' overhang.
            if (drawn) {
                const QRect box = QFontMetrics(p.font()).boundingRect(caption.text).translated(caption.x, caption.y);
                drawn->Mark(box.left() - 4, box.top() - 4, box.right() + 5, box.bottom() + 5);
            }
        }
    }
}

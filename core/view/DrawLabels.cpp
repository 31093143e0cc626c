// Labels drawn over the finished frame: a fill of a later layer, or the
// label's own layer, would hide them if they were drawn with their layer.
#include "core/view/DrawingThread.h"

#include "core/view/LayerStyle.h"
#include "core/view/Q5LayoutPaint.h"
#include "foundation/KtLayer.h"

#include <QColor>
#include <QPen>
#include <QPoint>

#include <cmath>
#include <unordered_set>

namespace {

int Round(double v) { return static_cast<int>(std::lround(v)); }

} // namespace

void TDrawingThread::DrawLabelMark(QPainter& p, const TLabelMark& mark, const QPen* halo)
{
    const QPoint at(mark.x, mark.y);
    const QPoint tip(mark.x + Round(8 * std::cos(mark.direction)), mark.y - Round(8 * std::sin(mark.direction)));
    const QPoint textAt(mark.x + 6, mark.y - 6);
    if (halo) {
        const QPen ink = p.pen();
        p.setPen(*halo);
        p.drawEllipse(at, 4, 4);
        p.drawLine(at, tip);
        if (!mark.text.isEmpty())
            for (const QPoint d : {QPoint(-1, 0), QPoint(1, 0), QPoint(0, -1), QPoint(0, 1)})
                p.drawText(textAt + d, mark.text);
        p.setPen(ink);
    }
    p.drawEllipse(at, 4, 4);
    p.drawLine(at, tip);
    if (!mark.text.isEmpty())
        p.drawText(textAt, mark.text);
}

bool TDrawingThread::KeepLabel(const TLabelMark& mark)
{
    if (!layout || !layer)
        return false;
    labels.push_back(mark);
    return true;
}

void TDrawingThread::DrawLabels(QImage* target, const std::vector<std::unique_ptr<TDrawingThread>>& threads,
                                bool black)
{
    if (!target || target->isNull())
        return;
    QPainter p;
    const QColor background = black ? QColor(Qt::black) : QColor(Qt::white);
    const QPen halo(background, 3);
    std::unordered_set<const TQ5Layer*> done;
    for (const std::unique_ptr<TDrawingThread>& t : threads) {
        if (!t || !t->layer || t->labels.empty() || !done.insert(t->layer).second)
            continue;
        if (!p.isActive()) {
            p.begin(target);
            p.setBrush(Qt::NoBrush);
        }
        p.setPen(QPen(LayerColor(t->layer->LineColor), 0));
        for (const TLabelMark& mark : t->labels)
            DrawLabelMark(p, mark, &halo);
    }
}

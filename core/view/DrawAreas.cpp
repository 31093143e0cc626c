// What the hierarchy walk draws in place of placements it does not enter:
// elements closer than two pixels, and placements past the walk's budget.

#include "core/view/DrawingThread.h"

#include "core/document/Q5Symbol.h"
#include "core/geometry/ConvexHull.h"
#include "core/objects/VorMatrix.h"
#include "core/objects/VorObject.h"
#include "core/view/LayerStyle.h"
#include "core/view/Q5LayoutPaint.h"
#include "foundation/KtLayer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace {

// A connection point's marker (a circle of 4 pixels and an 8-pixel needle
// in the pen) reaches this many pixels beyond the point.
constexpr int kMarkReach = 10;
// Pixels an area drawn for a cut placement reaches beyond its elements.
constexpr int kCutReach = 1;

} // namespace

bool TDrawingThread::MarksBeyond(const TQ5Symbol* symbol, int depth)
{
    const TPaintSnapshot& s = layout->Snap;
    // Only the placements in the symbol shown draw their connection points,
    // and only while snap nodes show in their layers' colours; labels are
    // kept and drawn over the whole frame at its end.
    if (depth > 1 || !layer || !s.showSnapNodes || s.blackSnapNodes || !s.Passes(okSnapNode))
        return false;
    if (const auto known = marksBeyond_.find(symbol); known != marksBeyond_.end())
        return known->second;
    const std::vector<const TVorObject*>* records = s.LayerRecords(symbol, layer->Id);
    // A symbol not listed is walked record by record: it may hold any.
    const bool marks = !records || std::any_of(records->begin(), records->end(),
                                               [](const TVorObject* o) { return o->Kind() == okSnapNode; });
    marksBeyond_[symbol] = marks;
    return marks;
}

void TDrawingThread::DrawElementsArea(const TQ5Symbol* symbol, const TDpParameter* params, const TVorMatrix& first,
                                      const double* steps, int rows, int columns, const TVorMatrix* matrix,
                                      int depth, bool cut)
{
    if (!layer)
        return;
    // The area is worked out without the placing matrix's shift and moved
    // by it at the end: the placements of one cell differ only there, so
    // a pass that draws the same array in each of them works the area out
    // once (areaKey_), and every placement of it is the same shape.
    TAreaKey key{};
    key.symbol = symbol;
    key.params = params;
    first.GetData(key.first[0], key.first[1], key.first[2], key.first[3], key.first[4], key.first[5]);
    std::copy(steps, steps + 4, key.steps);
    key.rows = rows;
    key.columns = columns;
    double shiftX = 0, shiftY = 0;
    if (matrix)
        matrix->GetData(key.linear[0], key.linear[1], key.linear[2], key.linear[3], shiftX, shiftY);
    else
        key.linear[0] = key.linear[3] = 1;
    key.marks = MarksBeyond(symbol, depth);
    key.cut = cut;
    if (!(areaKnown_ && areaKey_ == key)) {
        areaKnown_ = false;
        area_.clear();
        // What the elements draw on this pass's layer; a variant's objects
        // are not listed by layer, so its whole bounds stand for them.
        std::array<double, 4> b = symbol->VariantBounds(params);
        if (symbol->GetFirstObject(params) == symbol->GetObjectList())
            if (const std::array<double, 4>* onLayer = layout->Snap.LayerBounds(symbol, layer->Id)) {
                if (!((*onLayer)[0] <= (*onLayer)[2] && (*onLayer)[1] <= (*onLayer)[3])) {
                    areaKey_ = key;
                    areaKnown_ = true;
                    return;
                }
                b = *onLayer;
            }
        std::vector<double> outline = {b[0], b[1], b[2], b[1], b[2], b[3], b[0], b[3]};
        first.Transform(outline.data(), 4);
        // The elements' origins span a parallelogram: the area is its sum
        // with the first element's outline, and stays so under the placing
        // matrix.
        const double rx = (rows - 1) * steps[0], ry = (rows - 1) * steps[1];
        const double cx = (columns - 1) * steps[2], cy = (columns - 1) * steps[3];
        std::vector<double> span = {0, 0, rx, ry, cx, cy, rx + cx, ry + cy};
        const TVorMatrix turn(key.linear[0], key.linear[1], key.linear[2], key.linear[3], 0, 0);
        turn.Transform(outline.data(), 4);
        turn.Transform(span.data(), 4);
        // Every sum of a corner, a point of the span and the shift is finite
        // when the largest of each add up to a finite number.
        const auto largest = [](const std::vector<double>& xy) {
            double most = 0;
            for (const double v : xy)
                most = std::isfinite(v) ? std::max(most, std::fabs(v)) : HUGE_VAL;
            return most;
        };
        areaFinite_ = std::isfinite(largest(outline) + largest(span) + std::fabs(shiftX) + std::fabs(shiftY));
        if (areaFinite_) {
            // A pixel for rounding and the marks of shapes below a pixel,
            // the pen's width, and the markers of connection points. In
            // place of a placement the budget cut, the area must also hold
            // every area that its dense arrays draw in the full walk: theirs
            // may share an edge with it, and a line mapped by other matrices
            // rounds to other pixels.
            const double reach =
                1 + std::ceil(penWidth) + (key.marks ? kMarkReach : 0) + (cut ? kCutReach : 0);
            const double mx = reach * pixelSizeX, my = reach * pixelSizeY;
            area_ = ConvexHullOfSums(ConvexHullOfSums(span, outline), {-mx, -my, mx, -my, mx, my, -mx, my});
        }
        areaKey_ = key;
        areaKnown_ = true;
    }
    if (area_.empty() && areaFinite_)
        return;
    drawn = true;
    if (!areaFinite_) {
        // Beyond what numbers hold: the whole window stands for it.
        const double window[8] = {viewXmin, viewYmin, viewXmax, viewYmin, viewXmax, viewYmax, viewXmin, viewYmax};
        const double box[4] = {viewXmin, viewYmin, viewXmax, viewYmax};
        DrawSolidArea(window, box, 4);
        return;
    }
    placedArea_.resize(area_.size());
    for (size_t i = 0; i + 1 < area_.size(); i += 2) {
        placedArea_[i] = area_[i] + shiftX;
        placedArea_[i + 1] = area_[i + 1] + shiftY;
    }
    const unsigned m = static_cast<unsigned>(placedArea_.size() / 2);
    double box[4];
    GetMinMax(placedArea_.data(), static_cast<int>(m), box);
    if (IsVisible(box))
        DrawSolidArea(placedArea_.data(), box, m);
}

void TDrawingThread::DrawSolidArea(const double* points, const double* box, unsigned n)
{
    if (!layer || n < 3)
        return;
    QPen pen;
    QBrush brush;
    {
        std::lock_guard guard(lock);
        if (!dc || !dc->isActive())
            return;
        pen = painter_.pen();
        brush = painter_.brush();
        // A mask is drawn in black and merged in the pass's colour.
        const QColor colour =
            privateBitmap ? QColor(Qt::black) : LayerColor((pass & 1) ? layer->LineColor : layer->FillColor);
        painter_.setPen(QPen(colour, 0));
        painter_.setBrush(colour);
        ChooseDirectFill();
    }
    DrawPolygon(points, box, n);
    std::lock_guard guard(lock);
    painter_.setPen(pen);
    painter_.setBrush(brush);
    ChooseDirectFill();
}

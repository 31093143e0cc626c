/*
 * Turns the records of a symbol hierarchy into painter calls. DrawObject sends plain shapes to
 * WritePolygon, placements to WriteSymbol and arrays through WriteArray to WriteElements; the last
 * two come back to DrawObject with a greater depth. The window has to be set before the first
 * record, because that record triggers Plan, which decides from the picture's size whether shapes
 * may be replaced by marks and areas. The painter's pen and brush are shared state mirrored by
 * currentLayer, so code that changes them either restores them or sets currentLayer to -1.
 */
#include "core/view/VorGDICanvas.h"

#include "core/document/FlattenWalk.h"
#include "core/document/Q5Engine.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/geometry/ConvexHull.h"
#include "core/objects/DpArray.h"
#include "core/objects/DpParameter.h"
#include "core/objects/DpPoly.h"
#include "core/objects/DpSymbol.h"
#include "core/objects/VorMatrix.h"
#include "core/view/DevicePixel.h"
#include "core/view/LayerStyle.h"
#include "core/view/Q6PaintBox.h"
#include "foundation/KtGeometry.h"
#include "foundation/KtLayer.h"
#include "foundation/KtStackRoom.h"

#include <QFontMetrics>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPolygon>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace {

// The placements nested below the symbol drawn: a chain of as many symbols
// as a loaded layout may hold.
constexpr int kMaxNesting = TQ5Layout::kMaxHierarchyDepth - 1;

// Without an engine a red pen stands in; its width 0 keeps it one device pixel wide at any scale.
QPen BorderPen()
{
    return Engine ? Engine->BorderPen : QPen(QColor(255, 0, 0), 0, Qt::DashDotDotLine);
}

} // namespace

// Call it before the canvas is made, whose constructor reads the painter's background to choose
// the hatches. Either mix leaves the first shape its own colour: 0 OR c and 255 AND c are both c.
// Where red meets green, OR gives yellow and AND gives black.
void PrepareDevice(QPainter& p, bool black)
{
    if (MixesByRasterOp(&p))
        p.setCompositionMode(black ? QPainter::RasterOp_SourceOrDestination
                                   : QPainter::RasterOp_SourceAndDestination);
    p.setBackgroundMode(Qt::TransparentMode);
    p.setBackground(black ? Qt::black : Qt::white);
}

// Takes the flags from the layout's view, else from the engine, else leaves the defaults. The
// tables are a snapshot: a layer shown, hidden or recoloured afterwards doesn't change this
// canvas.
TVorGDICanvas::TVorGDICanvas(QPainter* dc_, TQ5Layout* layout_) : layout(layout_), dc(dc_)
{
    if (layout && layout->View) {
        fill = layout->View->Fill;
        showBorders = layout->View->ShowBorders;
    } else if (Engine) {
        fill = Engine->Fill;
        showBorders = Engine->ShowBorders;
    }
    // Records name their layer in 16 bits, so no record can use a larger id.
    constexpr int kMaxRecordLayer = 0xFFFF;
    // Starting at -1 gives empty tables when no layer is visible, and every id then fails the
    // range tests. Visible layers 3 and 300 give 301 entries, of which two are marked used.
    int maxId = -1;
    for (const TQ5Layer* l = layout ? layout->Layers : nullptr; l; l = l->Next)
        if (l->Visible && l->Id > maxId && l->Id <= kMaxRecordLayer)
            maxId = l->Id;
    brushes.resize(static_cast<size_t>(maxId + 1));
    // A device that mixes by raster operation takes hatches whose gaps keep
    // what lies below; other devices leave the gaps of a pattern open.
    const bool rasterOps = MixesByRasterOp(dc);
    const bool black = dc && dc->background().color() == QColor(Qt::black);
    pens.resize(static_cast<size_t>(maxId + 1));
    layerUsed.assign(static_cast<size_t>(maxId + 1), 0);
    for (const TQ5Layer* l = layout ? layout->Layers : nullptr; l; l = l->Next) {
        if (!l->Visible || l->Id < 0 || l->Id > maxId)
            continue;
        // NoBrush stays for outline-only layers and for style 6. A negative style is a solid fill;
        // the others are hatches.
        QBrush brush(Qt::NoBrush);
        if (!l->OutlineOnly) {
            if (l->FillStyle < 0)
                brush = QBrush(LayerColor(l->FillColor));
            else if (l->FillStyle != 6 && rasterOps)
                brush = LayerHatchBrush(LayerColor(l->FillColor), l->FillStyle, black);
            else if (l->FillStyle != 6)
                brush = QBrush(LayerColor(l->FillColor), LayerHatch(l->FillStyle));
        }
        brushes[l->Id] = brush;
        // Width 0: one device pixel whatever the mapping, like a GDI pen of width 1.
        pens[l->Id] = QPen(LayerColor(l->LineColor), 0, LayerLineStyle(l->LineStyle));
        layerUsed[l->Id] = 1;
    }
}

// The scales use width - 1 and height - 1, so both edges of the window fall on pixels of the
// device: 0..1000 on 101 columns gives 0.1, and x = 1000 lands in column 100. The window must have
// an extent both ways, since it is divided by.
void TVorGDICanvas::SetMinMax(double x1, double y1, double x2, double y2, int width, int height)
{
    xmin = x1;
    ymin = y1;
    xmax = x2;
    ymax = y2;
    deviceXmin = 0;
    deviceXmax = width;
    deviceYmin = 0;
    deviceYmax = height;
    scaleX = (width - 1) / (xmax - xmin);
    scaleY = (height - 1) / (ymax - ymin);
}

int TVorGDICanvas::XtoDP(double x) const
{
    return DevicePixel((x - xmin) * scaleX);
}

// Rows count downwards, so y is measured from ymax: with the window 0..1000 on 101 rows, y = 250
// gives row 75.
int TVorGDICanvas::YtoDP(double y) const
{
    return DevicePixel((ymax - y) * scaleY);
}

// Tests the range but not layerUsed: the entry of a hidden layer holds a default pen and brush.
// DrawObject and FirstLayer check layerUsed before an id gets here.
void TVorGDICanvas::SetLayerColor(int id)
{
    if (id < 0 || id >= static_cast<int>(layerUsed.size()) || id == currentLayer)
        return;
    dc->setBrush(brushes[id]);
    dc->setPen(pens[id]);
    currentLayer = id;
}

const TQ5Symbol* TVorGDICanvas::FindSymbol(int index) const
{
    for (const TQ5Symbol* s = layout ? layout->Symbols : nullptr; s; s = s->Next)
        if (s->Index == index)
            return s;
    return nullptr;
}

// Walks the hierarchy once with a visitor that draws nothing, only to learn whether the shapes fit
// the budget. The result holds for the life of the canvas; a later SetMinMax doesn't renew it.
void TVorGDICanvas::Plan(const TVorObject* first)
{
    planned_ = true;
    struct TCountOnly : TFlattenVisitor {
        bool Shape(const TVorObject*, const TVorMatrix*) override { return true; }
    } none;
    TFlattenWalk walk(layout, none);
    const double window[4] = {xmin, ymin, xmax, ymax};
    walk.LimitTo(0, window);
    // One factor is made double before multiplying, so a large picture can't overflow int. For
    // 1000 by 1000 pixels the look budget below is 16,000,000; for 200 by 200 the 640,000 is
    // raised to 1,048,576.
    const double pixels = (deviceXmax - deviceXmin) * static_cast<double>(deviceYmax - deviceYmin);
    budget_ = TFlattenWalk::PictureBudget(pixels);
    // Looking at a placement costs little, but a pile has billions: a few
    // dozen a pixel.
    lookBudget_ = std::max<uint64_t>(uint64_t{1} << 20, static_cast<uint64_t>(std::min(16 * pixels, 1e15)));
    everyShape_ = walk.CountFits(first, false, budget_);
    // A count that met the depth limit knows nothing of the size.
    tooDeepToCount_ = walk.DepthLimitReached();
}

// Ask after drawing, since the flag is set as marks and areas are made. Placements skipped as
// repeats within a pixel don't set it.
std::string TVorGDICanvas::Simplification() const
{
    if (!simplified_)
        return {};
    return tooDeepToCount_ ? TooDeepDrawnAsAreas() : DrawnAsAreas(budget_, "picture");
}

// The first record passed in starts the count, which runs from there to the end of its list, so
// the head of the active symbol's list has to come first.
void TVorGDICanvas::DrawObject(const TVorObject* record, const TVorMatrix* matrix, int depth)
{
    if (!record)
        return;
    if (!planned_)
        Plan(record);
    switch (record->Kind()) {
    case okArray:
        WriteArray(static_cast<const TDpArray*>(record), matrix, depth);
        return;
    case okSymbol: {
        const auto* instance = static_cast<const TDpSymbol*>(record);
        const TVorMatrix own = instance->GetMatrix();
        // Combining the instance's matrix with the outer one takes the contents straight to world
        // coordinates, however deep the nesting.
        const TVorMatrix placed(&own, matrix);
        WriteSymbol(record, &placed, instance->GetParameters(), depth);
        return;
    }
    default:
        break;
    }
    if (!record->NeedsLayer())
        return;
    const int id = record->GetLayer();
    // Records of hidden or unknown layers have no pen: they are left out.
    if (id < 0 || id >= static_cast<int>(layerUsed.size()) || !layerUsed[id])
        return;
    SetLayerColor(id);
    DrawShapePolygon(record, matrix);
}

void TVorGDICanvas::DrawShapePolygon(const TVorObject* record, const TVorMatrix* matrix)
{
    std::vector<double> xy;
    if (FlattenedOutline(record, matrix, xy))
        WritePolygon(xy.data(), static_cast<int>(xy.size() / 2));
}

// Clips in world coordinates, converts to pixels, drops repeats, thins very long outlines and then
// draws. The layer's pen and brush must already be selected.
void TVorGDICanvas::WritePolygon(const double* pts, int count)
{
    if (count < 3)
        return;
    unsigned n = static_cast<unsigned>(count);
    std::vector<double> clipped;
    // The clip replaces both the points and their count n; n = 0 means nothing is left inside the
    // window.
    pts = PolyClipToRect(pts, n, xmin, ymin, xmax, ymax, clipped);
    if (n == 0)
        return;
    std::vector<QPoint> heap;
    QPoint* device = points;
    // The limit of 1000 lies below the 1024 points of the member buffer, so that buffer can't be
    // overrun; longer outlines get their own storage.
    if (n > 1000) {
        heap.resize(n);
        device = heap.data();
    }
    int m = 0;
    for (unsigned i = 0; i < n; ++i) {
        const QPoint p(XtoDP(pts[2 * i]), YtoDP(pts[2 * i + 1]));
        // Neighbouring points in the same pixel add nothing to the drawing, so only the first is
        // kept.
        if (m == 0 || device[m - 1] != p)
            device[m++] = p;
    }
    // Keeps a point only if it lies at least 5 pixels from the last one kept, across or down:
    // after (100, 100), (103, 104) goes and (105, 101) stays. Working in place is possible because
    // kept never passes i.
    if (m >= kMaxPoints) {
        int kept = 1;
        for (int i = 1; i < m; ++i)
            if (std::abs(device[i].x() - device[kept - 1].x()) >= 5 ||
                std::abs(device[i].y() - device[kept - 1].y()) >= 5)
                device[kept++] = device[i];
        m = kept;
    }
    if (fill && dc->paintEngine() && dc->paintEngine()->type() == QPaintEngine::SVG) {
        // The SVG engine writes a polygon's fill rule as even-odd; a path keeps it.
        QPainterPath path;
        path.setFillRule(Qt::WindingFill);
        QPolygonF polygon;
        polygon.reserve(m);
        for (int i = 0; i < m; ++i)
            polygon.append(QPointF(device[i]));
        path.addPolygon(polygon);
        path.closeSubpath();
        dc->drawPath(path);
    } else if (fill)
        dc->drawPolygon(device, m, Qt::WindingFill);
    else
        dc->drawPolyline(device, m);
}

void TVorGDICanvas::WriteSymbol(const TVorObject* instance, const TVorMatrix* matrix, const TDpParameter* parameters,
                                int depth)
{
    const auto* placement = static_cast<const TDpSymbol*>(instance);
    const TQ5Symbol* symbol = FindSymbol(placement->GetIndex());
    if (!symbol)
        return;
    WriteSymbol(symbol->Index, matrix, parameters, depth);
    // Drawn after the contents, so that the label lies on top of them.
    if (depth == 0 && showBorders)
        DrawInstanceLabel(placement, symbol, matrix);
}

// Uses the instance's own name, else the symbol's; with neither there is no label. The text goes
// at the first corner of the transformed outline, and is left out if that corner lies left of or
// below the window.
void TVorGDICanvas::DrawInstanceLabel(const TDpSymbol* placement, const TQ5Symbol* symbol, const TVorMatrix* matrix)
{
    std::u16string label = placement->Name();
    if (label.empty())
        label = QString::fromStdString(symbol->Name).toStdU16String();
    if (label.empty())
        return;
    double xy[8];
    symbol->GetOutline(xy);
    matrix->Transform(xy, 4);
    if (xy[0] >= xmin && xy[1] >= ymin)
        DrawLabel(label, xy[0], xy[1]);
}

// Searches depth first in list order and stops at the first visible layer. The value -2 marks a
// symbol still being searched, so one that places itself, directly or through others, ends with -1
// there instead of recursing forever.
int TVorGDICanvas::FirstLayer(const TQ5Symbol* symbol, int depth)
{
    if (!symbol)
        return -1;
    if (const auto known = firstLayer_.find(symbol->Index); known != firstLayer_.end())
        return known->second == -2 ? -1 : known->second;
    if (depth >= kMaxNesting)
        return -1;
    firstLayer_[symbol->Index] = -2;
    int found = -1;
    ktstack::WithRoom([&] {
        for (const TVorObject* o = symbol->GetObjectList(); o && o->Length() && found < 0; o = o->NextObject()) {
            if (o->Kind() == okSymbol || o->Kind() == okArray) {
                found = FirstLayer(FindSymbol(o->Kind() == okSymbol ? static_cast<const TDpSymbol*>(o)->GetIndex()
                                                                    : static_cast<const TDpArray*>(o)->GetIndex()),
                                   depth + 1);
            } else if (o->NeedsLayer()) {
                const int id = o->GetLayer();
                if (id >= 0 && id < static_cast<int>(layerUsed.size()) && layerUsed[id])
                    found = id;
            }
        }
    });
    firstLayer_[symbol->Index] = found;
    return found;
}

// Draws nothing for layer -1, which FirstLayer gives for a symbol with no visible layer, or for a
// box outside the window.
void TVorGDICanvas::DrawMark(int layer, const double* box)
{
    if (layer < 0 || box[2] < xmin || box[0] > xmax || box[3] < ymin || box[1] > ymax)
        return;
    SetLayerColor(layer);
    const double cx = std::clamp((box[0] + box[2]) / 2, xmin, xmax);
    const double cy = std::clamp((box[1] + box[3]) / 2, ymin, ymax);
    // The box is cut to the window before conversion, so a huge one still gives columns and rows
    // on the device. y0 comes from the top edge because rows count downwards.
    const int x0 = XtoDP(std::max(box[0], xmin)), x1 = XtoDP(std::min(box[2], xmax));
    const int y0 = YtoDP(std::min(box[3], ymax)), y1 = YtoDP(std::max(box[1], ymin));
    // Columns 10 to 12 and rows 5 to 7 make a polygon; columns 10 to 11 make a line, and a single
    // pixel a point.
    if (x1 - x0 >= 2 && y1 - y0 >= 2) {
        const double xy[8] = {box[0], box[1], box[2], box[1], box[2], box[3], box[0], box[3]};
        WritePolygon(xy, 4);
        return;
    }
    // A box within a pixel or two: the mark the layer's pen makes there.
    const QPen pen = dc->pen();
    dc->setPen(QPen(dc->brush().style() == Qt::SolidPattern ? dc->brush().color() : pen.color(), 0));
    if (x1 > x0 || y1 > y0)
        dc->drawLine(x0, y0, std::max(x0, x1), std::max(y0, y1));
    else
        dc->drawPoint(XtoDP(cx), YtoDP(cy));
    // Restoring the pen keeps currentLayer true, so the next record of this layer needn't select
    // its tools again.
    dc->setPen(pen);
}

// The tests run from cheap to costly: depth, window, size, then repeats. Only a placement that
// passes them all has its contents and border drawn.
void TVorGDICanvas::WriteSymbol(int index, const TVorMatrix* matrix, const TDpParameter* parameters, int depth)
{
    const TQ5Symbol* symbol = FindSymbol(index);
    if (!symbol)
        return;
    // Comes before the window test, so a placement reached at this depth is reported even if it
    // lies outside the window. It also ends the recursion of a symbol that places itself.
    if (depth >= kMaxNesting) {
        depthLimit_ = true;
        return;
    }
    double box[4];
    // If no box can be worked out, the contents are drawn without any culling or marks.
    if (PlacedBox(symbol->VariantBounds(parameters).data(), matrix, box)) {
        if (box[2] < xmin || box[0] > xmax || box[3] < ymin || box[1] > ymax)
            return;
        // Both sides must be under a pixel: at 0.001 pixels per unit, 300 by 800 becomes a mark,
        // while 300 by 1200 is drawn in full.
        if (!everyShape_ && (box[2] - box[0]) * scaleX < 1 && (box[3] - box[1]) * scaleY < 1) {
            DrawMark(FirstLayer(symbol), box);
            simplified_ = true;
            return;
        }
        if (!everyShape_ && PassedOver(symbol, parameters, matrix, box))
            return;
    }
    ktstack::WithRoom([&] {
        for (const TVorObject* o = symbol->GetFirstObject(parameters); o && o->Length(); o = o->NextObject())
            DrawObject(o, matrix, depth + 1);
    });
    if (showBorders)
        DrawBorder(index, matrix, parameters);
}

bool TVorGDICanvas::PastBudget() const
{
    return looked_ > lookBudget_;
}

// Counts every placement that gets this far; those already drawn as subpixel marks don't use up
// the budget.
bool TVorGDICanvas::PassedOver(const TQ5Symbol* symbol, const TDpParameter* parameters, const TVorMatrix* matrix,
                               const double* box)
{
    ++looked_;
    if (PastBudget()) {
        DrawMark(FirstLayer(symbol), box);
        simplified_ = true;
        return true;
    }
    // The turn is compared as it is, but the offset only by whole pixels: at scale 0.01 with xmin
    // 0, dx = 1210 and 1280 both give 12, so the second is skipped, while 1310 gives 13.
    const TVorMatrix place(matrix->m11, matrix->m12, matrix->m21, matrix->m22,
                           std::floor((matrix->dx - xmin) * scaleX), std::floor((ymax - matrix->dy) * scaleY));
    return !met_.FirstTime(symbol, parameters, &place);
}

// Transforms the four corners one by one, so a turned symbol gets a slanted frame instead of an
// upright box.
void TVorGDICanvas::DrawBorder(int index, const TVorMatrix* matrix, const TDpParameter*)
{
    const TQ5Symbol* symbol = FindSymbol(index);
    if (!symbol)
        return;
    dc->setBrush(Qt::NoBrush);
    dc->setPen(BorderPen());
    // The next record selects its layer's tools again.
    currentLayer = -1;
    double xy[8];
    symbol->GetOutline(xy);
    matrix->Transform(xy, 4);
    // A border reaching past what a pixel holds is cut to the window first,
    // so that its slanted edges keep their way.
    const double window[4] = {xmin, ymin, xmax, ymax};
    const auto device = [this](double x, double y) { return QPoint(XtoDP(x), YtoDP(y)); };
    // Measured in double before rounding, while the true distance is still known.
    bool far = false;
    for (int i = 0; i < 4; ++i)
        far = far || std::abs((xy[2 * i] - xmin) * scaleX) > kDeviceLimit ||
              std::abs((ymax - xy[2 * i + 1]) * scaleY) > kDeviceLimit;
    if (far) {
        QLine edges[4];
        dc->drawLines(edges, CutOutline(xy, 4, window, device, edges));
        return;
    }
    QPoint corners[5];
    // The fifth corner repeats the first, which closes the polyline.
    for (int i = 0; i < 5; ++i)
        corners[i] = device(xy[2 * (i % 4)], xy[2 * (i % 4) + 1]);
    dc->drawPolyline(corners, 5);
}

void TVorGDICanvas::DrawLabel(const std::u16string& text, double x, double y)
{
    dc->setPen(QColor(255, 0, 0));
    currentLayer = -1;
    // The text stands on the point, as with bottom alignment.
    const QFontMetrics metrics(dc->font(), dc->device());
    // drawText takes the baseline, so it is raised by the descent: with row 50 and descent 3 the
    // baseline is row 47.
    dc->drawText(QPoint(XtoDP(x), YtoDP(y) - metrics.descent()), QString::fromStdU16String(text));
}

// v holds the array's origin in 0 and 1, the end of its columns in 2 and 3, the end of its rows in
// 4 and 5, and the values for the elements' own matrix in 6 and 7.
void TVorGDICanvas::WriteArray(const TDpArray* array, const TVorMatrix* matrix, int depth)
{
    double v[8];
    array->GetData(v);
    if (v[6] == 0)
        return;
    // At least one row and one column, since WriteElements divides by both.
    const int rows = std::max(array->Rows(), 1), columns = std::max(array->Columns(), 1);
    double a, b, c, d, dx, dy;
    ArrayElementBase(v[6], v[7]).GetData(a, b, c, d, dx, dy);
    // Every element shows the variant the array's parameters select, as on screen.
    const TDpParameter* parameters =
        array->NumParams() ? static_cast<const TDpParameter*>(array->NextObject()) : nullptr;
    const TQ5Symbol* symbol = FindSymbol(array->GetIndex());
    if (symbol)
        WriteElements(array, symbol, v, rows, columns, TVorMatrix(a, b, c, d, 0, 0), parameters, matrix, depth);
    if (depth != 0 || !symbol)
        return;
    if (v[0] >= xmin && v[1] >= ymin)
        DrawLabel(u"Array of <" + QString::fromStdString(symbol->Name).toStdU16String() + u">", v[0], v[1]);
}

void TVorGDICanvas::WriteElements(const TDpArray* array, const TQ5Symbol* symbol, const double* v, int rows,
                                  int columns, const TVorMatrix& base, const TDpParameter* parameters,
                                  const TVorMatrix* matrix, int depth)
{
    // Steps from one row and one column to the next, in the array's frame.
    const double rx = (v[4] - v[0]) / rows, ry = (v[5] - v[1]) / rows;
    // The end point lies one step past the last element: 4 columns from 0 to 1000 give a step of
    // 250 and elements at 0, 250, 500 and 750.
    const double cx = (v[2] - v[0]) / columns, cy = (v[3] - v[1]) / columns;
    // The origin is transformed along with the two steps, so that the differences below cancel the
    // matrix's offset and leave only lengths.
    double p[6] = {0, 0, rx, ry, cx, cy};
    matrix->Transform(p, 3);
    const double rowStep = std::hypot(p[2] - p[0], p[3] - p[1]) * std::max(scaleX, scaleY);
    const double columnStep = std::hypot(p[4] - p[0], p[5] - p[1]) * std::max(scaleX, scaleY);
    TVorMatrix first = base;
    first.dx = v[0];
    first.dy = v[1];
    const TVorMatrix placed(&first, matrix);
    double element[4] = {};
    const bool known = PlacedBox(symbol->VariantBounds(parameters).data(), &placed, element);
    // A direction with a single element has no neighbour, so its step doesn't count.
    const bool close = (rows < 2 || rowStep < 2) && (columns < 2 || columnStep < 2);
    const bool small = known && (element[2] - element[0]) * scaleX < 2 && (element[3] - element[1]) * scaleY < 2;
    // The product is taken in double because rows times columns may exceed int. A lone element
    // takes the ordinary path below.
    if (!everyShape_ && known && ((close && small) || PastBudget()) && rows * static_cast<double>(columns) > 1) {
        // Small elements closer than two pixels merge into one area, as in
        // the view; past the budget any array's elements do. The area is
        // the hull of every element's box.
        std::vector<double> span = {0,
                                    0,
                                    (rows - 1) * rx,
                                    (rows - 1) * ry,
                                    (rows - 1) * rx + (columns - 1) * cx,
                                    (rows - 1) * ry + (columns - 1) * cy,
                                    (columns - 1) * cx,
                                    (columns - 1) * cy};
        // The offset is dropped because the first element's box already includes it. Adding that
        // box to the span of the steps covers every element: 3 columns 100 apart with boxes 50
        // wide reach from 0 to 250.
        TVorMatrix turn = *matrix;
        turn.dx = turn.dy = 0;
        turn.Transform(span.data(), 4);
        const std::vector<double> hull = ConvexHullOfSums(
            span, {element[0], element[1], element[2], element[1], element[2], element[3], element[0], element[3]});
        const int n = static_cast<int>(hull.size() / 2);
        double box[4];
        GetMinMax(hull.data(), n, box[0], box[1], box[2], box[3]);
        const int layer = FirstLayer(symbol);
        if (layer < 0 || box[2] < xmin || box[0] > xmax || box[3] < ymin || box[1] > ymax)
            return;
        simplified_ = true;
        // A hull this thin could vanish as a polygon, so it becomes a mark of at least one pixel.
        if (n < 3 || (box[2] - box[0]) * scaleX < 2 || (box[3] - box[1]) * scaleY < 2) {
            DrawMark(layer, box);
            return;
        }
        SetLayerColor(layer);
        WritePolygon(hull.data(), n);
        return;
    }
    // Only the rows and columns that can reach the window are visited;
    // where the layout expands past what is drawn shape by shape, rows and
    // columns closer than a pixel to the last one visited are the same
    // to within that pixel (as a placement met in the same pixel is), but
    // the last, which ends the area.
    int i0 = 0, i1 = rows - 1, j0 = 0, j1 = columns - 1;
    VisibleRange(symbol, v, rows, columns, base, parameters, matrix, i0, i1, j0, j1);
    const auto stride = [this](double step) {
        // A step of 0.3 pixels gives a stride of 3, which moves 0.9 pixels. Zero and NaN fail the
        // comparison and give 1, and the cap keeps the cast within int.
        return everyShape_ || !(step > 0) || step >= 1 ? 1 : static_cast<int>(std::min(1 / step, 1e9));
    };
    const int si = stride(rowStep), sj = stride(columnStep);
    // Stops at the last index before leaving the range: from 0 to 10 by 4 it visits 0, 4, 8 and
    // 10.
    const auto next = [](int at, int step, int last) { return at == last ? last + 1 : std::min(at + step, last); };
    for (int i = i0; i <= i1; i = next(i, si, i1))
        for (int j = j0; j <= j1; j = next(j, sj, j1)) {
            const TVorMatrix own(base.m11, base.m12, base.m21, base.m22, v[0] + i * rx + j * cx, v[1] + i * ry + j * cy);
            const TVorMatrix element(&own, matrix);
            // Going through WriteSymbol gives each element its own window test, mark and border,
            // but no name.
            WriteSymbol(array->GetIndex(), &element, parameters, depth + 1);
        }
}

// If the element has no box the range stays as it came in, so no element is lost.
void TVorGDICanvas::VisibleRange(const TQ5Symbol* symbol, const double* v, int rows, int columns,
                                 const TVorMatrix& base, const TDpParameter* parameters, const TVorMatrix* matrix,
                                 int& i0, int& i1, int& j0, int& j1) const
{
    double e[4];
    // The base has no offset, so this is the box of an element at the array's origin, in the
    // array's own frame; the matrix is applied later.
    if (!PlacedBox(symbol->VariantBounds(parameters).data(), &base, e))
        return;
    const double window[4] = {xmin, ymin, xmax, ymax};
    NarrowArrayRange(v, rows, columns, e, matrix, window, i0, i1, j0, j1);
}

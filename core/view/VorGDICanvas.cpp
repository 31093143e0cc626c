#include "core/view/VorGDICanvas.h"

#include "core/document/Q5Engine.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/formats/exchange/FlattenWalk.h"
#include "core/objects/DpArray.h"
#include "core/objects/DpParameter.h"
#include "core/objects/DpPoly.h"
#include "core/objects/DpSymbol.h"
#include "core/objects/VorMatrix.h"
#include "core/view/LayerStyle.h"
#include "core/view/Q6PaintBox.h"
#include "foundation/KtGeometry.h"
#include "foundation/KtLayer.h"

#include <QFontMetrics>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPolygon>
#include <QString>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

int Round(double v)
{
    return static_cast<int>(v < 0 ? v - 0.5 : v + 0.5);
}

QPen BorderPen()
{
    return Engine ? Engine->BorderPen : QPen(QColor(255, 0, 0), 0, Qt::DashDotDotLine);
}

} // namespace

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
    int maxId = -1;
    for (const TQ5Layer* l = layout ? layout->Layers : nullptr; l; l = l->Next)
        if (l->Visible && l->Id > maxId && l->Id <= kMaxRecordLayer)
            maxId = l->Id;
    brushes.resize(static_cast<size_t>(maxId + 1));
    // A device that mixes by raster operation takes hatches whose gaps keep
    // what lies below; other devices leave the gaps of a pattern open.
    const bool rasterOps = dc && dc->paintEngine() && dc->paintEngine()->hasFeature(QPaintEngine::RasterOpModes);
    const bool black = dc && dc->background().color() == QColor(Qt::black);
    pens.resize(static_cast<size_t>(maxId + 1));
    layerUsed.assign(static_cast<size_t>(maxId + 1), 0);
    for (const TQ5Layer* l = layout ? layout->Layers : nullptr; l; l = l->Next) {
        if (!l->Visible || l->Id < 0 || l->Id > maxId)
            continue;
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
    return Round((x - xmin) * scaleX);
}

int TVorGDICanvas::YtoDP(double y) const
{
    return Round((ymax - y) * scaleY);
}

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

void TVorGDICanvas::DrawObject(const TVorObject* record, const TVorMatrix* matrix, int depth)
{
    if (!record || depth > kMaxDepth)
        return;
    switch (record->Kind()) {
    case okArray:
        WriteArray(static_cast<const TDpArray*>(record), matrix, depth);
        return;
    case okSymbol: {
        const auto* instance = static_cast<const TDpSymbol*>(record);
        const TVorMatrix own = instance->GetMatrix();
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

void TVorGDICanvas::WritePolygon(const double* pts, int count)
{
    if (count < 3)
        return;
    unsigned n = static_cast<unsigned>(count);
    std::vector<double> clipped;
    pts = PolyClipToRect(pts, n, xmin, ymin, xmax, ymax, clipped);
    if (n == 0)
        return;
    std::vector<QPoint> heap;
    QPoint* device = points;
    if (n > 1000) {
        heap.resize(n);
        device = heap.data();
    }
    int m = 0;
    for (unsigned i = 0; i < n; ++i) {
        const QPoint p(XtoDP(pts[2 * i]), YtoDP(pts[2 * i + 1]));
        if (m == 0 || device[m - 1] != p)
            device[m++] = p;
    }
    if (m >= kMaxPoints) {
        int kept = 1;
        for (int i = 1; i < m; ++i)
            if (std::abs(device[i].x() - device[kept - 1].x()) >= 5 ||
                std::abs(device[i].y() - device[kept - 1].y()) >= 5)
                device[kept++] = device[i];
        m = std::min(kept, kMaxPoints);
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
    if (depth != 0 || !showBorders)
        return;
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

void TVorGDICanvas::WriteSymbol(int index, const TVorMatrix* matrix, const TDpParameter* parameters, int depth)
{
    const TQ5Symbol* symbol = FindSymbol(index);
    if (!symbol || depth >= kMaxDepth)
        return;
    for (const TVorObject* o = symbol->GetFirstObject(parameters); o && o->Length(); o = o->NextObject())
        DrawObject(o, matrix, depth + 1);
    if (showBorders)
        DrawBorder(index, matrix, parameters);
}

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
    QPoint corners[5];
    for (int i = 0; i < 5; ++i)
        corners[i] = QPoint(XtoDP(xy[2 * (i % 4)]), YtoDP(xy[2 * (i % 4) + 1]));
    dc->drawPolyline(corners, 5);
}

void TVorGDICanvas::DrawLabel(const std::u16string& text, double x, double y)
{
    dc->setPen(QColor(255, 0, 0));
    currentLayer = -1;
    // The text stands on the point, as with bottom alignment.
    const QFontMetrics metrics(dc->font(), dc->device());
    dc->drawText(QPoint(XtoDP(x), YtoDP(y) - metrics.descent()), QString::fromStdU16String(text));
}

void TVorGDICanvas::WriteArray(const TDpArray* array, const TVorMatrix* matrix, int depth)
{
    double v[8];
    array->GetData(v);
    if (v[6] == 0)
        return;
    const int rows = std::max(array->Rows(), 1), columns = std::max(array->Columns(), 1);
    double a, b, c, d, dx, dy;
    ArrayElementBase(v[6], v[7]).GetData(a, b, c, d, dx, dy);
    // Every element shows the variant the array's parameters select, as on screen.
    const TDpParameter* parameters =
        array->NumParams() ? static_cast<const TDpParameter*>(array->NextObject()) : nullptr;
    const TQ5Symbol* symbol = FindSymbol(array->GetIndex());
    if (symbol)
        for (int i = 0; i < rows; ++i)
            for (int j = 0; j < columns; ++j) {
                const TVorMatrix own(a, b, c, d, v[0] + i * (v[4] - v[0]) / rows + j * (v[2] - v[0]) / columns,
                                     v[1] + i * (v[5] - v[1]) / rows + j * (v[3] - v[1]) / columns);
                const TVorMatrix element(&own, matrix);
                WriteSymbol(array->GetIndex(), &element, parameters, depth + 1);
            }
    if (depth != 0 || !symbol)
        return;
    if (v[0] >= xmin && v[1] >= ymin)
        DrawLabel(u"Array of <" + QString::fromStdString(symbol->Name).toStdU16String() + u">", v[0], v[1]);
}

#include "core/geometry/SquareGrid.h"

#include "core/document/Q5Engine.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/objects/DpArray.h"
#include "core/objects/DpBox.h"
#include "core/objects/DpPoly.h"
#include "core/objects/DpSymbol.h"
#include "core/objects/DpWire.h"
#include "core/objects/VorMatrix.h"
#include "core/objects/VorObject.h"
#include "foundation/KtGeometry.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace {

// Instances nested deeper than this are taken for a cycle.
constexpr int kMaxDepth = 64;

bool SkippedKind(int kind)
{
    return kind == okSnapNode || kind == okScript || kind == okMeasurement || kind == okParameter ||
           kind == okGroup;
}

// Index of a cell along one axis, or -1 when it lies outside [0, count).
int CellIndex(double v, double origin, double size, int count)
{
    const double r = std::round((v - origin) / size);
    if (!(r >= 0) || r >= count)
        return -1;
    return static_cast<int>(r);
}

bool LayerListed(const int32_t* layers, int layer)
{
    for (const int32_t* p = layers;; ++p) {
        if (*p < 0)
            return *p == -1 && layer == -1;
        if (*p == layer)
            return true;
    }
}

void ObjectBounds(const TVorObject* o, double* b)
{
    b[0] = TQ5Symbol::kEmptyMin;
    b[1] = TQ5Symbol::kEmptyMin;
    b[2] = TQ5Symbol::kEmptyMax;
    b[3] = TQ5Symbol::kEmptyMax;
    o->GetObjectBounds(b[0], b[1], b[2], b[3]);
}

std::vector<double> WirePoints(const TDpWire* w)
{
    std::vector<double> xy(2 * size_t{w->GetNumPoints()});
    const unsigned n = w->GetData(xy.data(), w->GetNumPoints());
    xy.resize(2 * size_t{EliminateDuplicateNodes(xy.data(), n)});
    return xy;
}

std::vector<double> PolyPoints(const TDpPoly* p)
{
    std::vector<double> xy(2 * size_t{p->GetNumPoints()});
    xy.resize(2 * size_t{p->GetData(xy.data(), p->GetNumPoints())});
    return xy;
}

}   // namespace

SquareGrid::SquareGrid(double x1, double y1, double x2, double y2, double cellWidth, double cellHeight)
    : CellWidth(cellWidth), CellHeight(cellHeight)
{
    if (!(cellWidth > 0) || !(cellHeight > 0) || !std::isfinite(x1 + y1 + x2 + y2 + cellWidth + cellHeight))
        return;
    OriginX = (std::floor(x1 / cellWidth + 0.5) - 1) * cellWidth;
    OriginY = (std::floor(y1 / cellHeight + 0.5) - 1) * cellHeight;
    const double w = std::trunc((x2 - OriginX) / cellWidth) + 1;
    const double h = std::trunc((y2 - OriginY) / cellHeight) + 1;
    // Sizes beyond 16-bit indices are refused rather than truncated.
    if (!(w >= 1) || !(h >= 1) || w > kMaxCells || h > kMaxCells)
        return;
    Width = static_cast<int32_t>(w);
    Height = static_cast<int32_t>(h);
    XLimit = OriginX + Width * cellWidth;
    YLimit = OriginY + Height * cellHeight;
    const int64_t count = int64_t{Width} * Height;
    if (count > std::numeric_limits<int32_t>::max())
        return;
    try {
        Cells.assign(static_cast<size_t>(count), 0);
        CellCount = count;
    } catch (const std::bad_alloc&) {
        Cells.clear();
    }
}

SquareGrid::SquareGrid(const SquareGrid* other)
    : Width(other->Width), Height(other->Height), CellCount(other->CellCount), XLimit(other->XLimit),
      YLimit(other->YLimit), Cells(other->Cells), CellWidth(other->CellWidth), CellHeight(other->CellHeight),
      OriginX(other->OriginX), OriginY(other->OriginY), Clearance(other->Clearance)
{
}

bool SquareGrid::GetPoint(double x, double y, int& cx, int& cy) const
{
    if (!Usable())
        return false;
    const int i = CellIndex(x, OriginX, CellWidth, Width);
    const int j = CellIndex(y, OriginY, CellHeight, Height);
    if (i < 0 || j < 0)
        return false;
    cx = i;
    cy = j;
    return true;
}

bool SquareGrid::SetStart(double x, double y)
{
    int i = 0, j = 0;
    startInside_ = GetPoint(x, y, i, j);
    Start = {static_cast<uint16_t>(i), static_cast<uint16_t>(j)};
    return startInside_;
}

bool SquareGrid::SetGoal(double x, double y)
{
    int i = 0, j = 0;
    goalInside_ = GetPoint(x, y, i, j);
    Goal = {static_cast<uint16_t>(i), static_cast<uint16_t>(j)};
    return goalInside_;
}

void SquareGrid::GetCoordinate(int cx, int cy, double& x, double& y) const
{
    x = OriginX + cx * CellWidth;
    y = OriginY + cy * CellHeight;
}

void SquareGrid::wall(int i, int j)
{
    if (Usable() && Inside(i, j))
        Cell(i, j) = kWall;
}

void SquareGrid::SetWall(double x, double y)
{
    if (x < OriginX || y < OriginY || x > XLimit || y > YLimit)
        return;
    int i = 0, j = 0;
    if (GetPoint(x, y, i, j))
        wall(i, j);
}

void SquareGrid::SetWall(double x1, double y1, double x2, double y2)
{
    if (!Usable() || !std::isfinite(x1 + y1 + x2 + y2))
        return;
    if (!LineClip(x1, y1, x2, y2, OriginX, OriginY, XLimit, YLimit))
        return;
    // The clipped ends lie within the limits, so their indices fit an int.
    const int i1 = static_cast<int>(std::round((x1 - OriginX) / CellWidth));
    const int j1 = static_cast<int>(std::round((y1 - OriginY) / CellHeight));
    const int i2 = static_cast<int>(std::round((x2 - OriginX) / CellWidth));
    const int j2 = static_cast<int>(std::round((y2 - OriginY) / CellHeight));
    wall(i1, j1);
    wall(i2, j2);
    if (i1 == i2) {
        for (int j = std::min(j1, j2); j <= std::max(j1, j2); ++j)
            wall(i1, j);
        return;
    }
    if (j1 == j2) {
        for (int i = std::min(i1, i2); i <= std::max(i1, i2); ++i)
            wall(i, j1);
        return;
    }
    const int dx = std::abs(i2 - i1), sx = i1 < i2 ? 1 : -1;
    const int dy = -std::abs(j2 - j1), sy = j1 < j2 ? 1 : -1;
    int err = dx + dy;
    for (int i = i1, j = j1;;) {
        wall(i, j);
        if (i == i2 && j == j2)
            break;
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            i += sx;
        }
        if (e2 <= dx) {
            err += dx;
            j += sy;
        }
    }
}

int SquareGrid::Neighbors(GridLocation l, GridLocation* out) const
{
    int n = 0;
    auto add = [&](int x, int y) {
        if (Cell(x, y) != kWall)
            out[n++] = {static_cast<uint16_t>(x), static_cast<uint16_t>(y)};
    };
    if (l.x < Width - 1)
        add(l.x + 1, l.y);
    if (l.y > 0)
        add(l.x, l.y - 1);
    if (l.x > 0)
        add(l.x - 1, l.y);
    if (l.y < Height - 1)
        add(l.x, l.y + 1);
    // Alternating the order makes diagonal runs come out as staircases,
    // which the corner cutting turns into 45-degree lines.
    if ((l.x + l.y) % 2 == 0)
        std::reverse(out, out + n);
    return n;
}

void SquareGrid::Search(bool withRadius, float radius)
{
    reached_ = false;
    if (!Usable() || !startInside_ || !goalInside_)
        return;
    std::vector<uint32_t> queue;
    queue.reserve(1024);
    queue.push_back(Start.Packed());
    Cell(Start.x, Start.y) = 0;
    GridLocation next[4];
    for (size_t head = 0; head < queue.size(); ++head) {
        const GridLocation c{static_cast<uint16_t>(queue[head] & 0xffff), static_cast<uint16_t>(queue[head] >> 16)};
        if (c == Goal) {
            reached_ = true;
            return;
        }
        if (withRadius) {
            const float dx = static_cast<float>(c.x) - static_cast<float>(Goal.x);
            const float dy = static_cast<float>(c.y) - static_cast<float>(Goal.y);
            if (std::sqrt(dx * dx + dy * dy) <= radius) {
                Goal = c;
                reached_ = true;
                return;
            }
        }
        const int n = Neighbors(c, next);
        for (int k = 0; k < n; ++k) {
            const GridLocation& m = next[k];
            if (Cell(m.x, m.y) != 0 || m == Start)
                continue;
            uint8_t back = m.x < c.x ? 1 : m.y < c.y ? 2 : m.x > c.x ? 3 : 4;
            Cell(m.x, m.y) = back;
            queue.push_back(m.Packed());
        }
    }
}

void SquareGrid::BreadthFirstSearch()
{
    Search(false, 0);
}

void SquareGrid::BreadthFirstSearch(float radius)
{
    Search(true, radius);
}

std::vector<double> SquareGrid::ReconstructPath() const
{
    std::vector<double> points;
    if (!Usable() || !goalInside_ || Cell(Goal.x, Goal.y) == 0 || Goal == Start)
        return points;
    std::vector<GridLocation> cells;
    for (GridLocation c = Goal; !(c == Start);) {
        const uint8_t v = Cell(c.x, c.y);
        if (v < 1 || v > 4 || cells.size() >= Cells.size())
            break;
        cells.push_back(c);
        switch (v) {
        case 1: ++c.x; break;
        case 2: ++c.y; break;
        case 3: --c.x; break;
        default: --c.y; break;
        }
    }
    std::reverse(cells.begin(), cells.end());
    std::vector<GridLocation> kept;
    kept.reserve(cells.size() + 1);
    auto dir = [](GridLocation a, GridLocation b) { return std::pair{int{b.x} - a.x, int{b.y} - a.y}; };
    for (size_t i = 0; i + 1 < cells.size();) {
        const GridLocation from = i == 0 ? Start : cells[i - 1];
        if (dir(from, cells[i]) != dir(cells[i], cells[i + 1])) {
            // A corner gives way to a diagonal step to the cell after it.
            kept.push_back(cells[i + 1]);
            i += 2;
        } else {
            kept.push_back(cells[i]);
            ++i;
        }
    }
    kept.push_back(Goal);
    points.reserve(2 * kept.size());
    for (const GridLocation& c : kept) {
        double x, y;
        GetCoordinate(c.x, c.y, x, y);
        points.push_back(x);
        points.push_back(y);
    }
    return points;
}

std::vector<double> SquareGrid::FindPath()
{
    if (!Usable() || !startInside_ || !goalInside_ || !Passable(Goal) || !Passable(Start))
        return {};
    BreadthFirstSearch();
    return reached_ ? ReconstructPath() : std::vector<double>{};
}

std::vector<double> SquareGrid::FindPath(double radius)
{
    if (!Usable() || !startInside_ || !goalInside_ || !Passable(Goal) || !Passable(Start))
        return {};
    BreadthFirstSearch(static_cast<float>(2 * radius / (CellWidth + CellHeight)));
    return reached_ ? ReconstructPath() : std::vector<double>{};
}

// ---------------------------------------------------------------- outlines

void SquareGrid::RectOutline(double cx, double cy, double ux, double uy, double length, double breadth)
{
    const double ax = ux * length / 2, ay = uy * length / 2;
    const double bx = -uy * breadth / 2, by = ux * breadth / 2;
    const double c[8] = {cx - ax - bx, cy - ay - by, cx + ax - bx, cy + ay - by,
                         cx + ax + bx, cy + ay + by, cx - ax + bx, cy - ay + by};
    for (int k = 0; k < 4; ++k) {
        const int n = (k + 1) % 4;
        SetWall(c[2 * k], c[2 * k + 1], c[2 * n], c[2 * n + 1]);
    }
}

void SquareGrid::BoxOutline(double xmin, double ymin, double xmax, double ymax)
{
    SetWall(xmin, ymin, xmax, ymin);
    SetWall(xmax, ymin, xmax, ymax);
    SetWall(xmax, ymax, xmin, ymax);
    SetWall(xmin, ymax, xmin, ymin);
}

// Each segment of length > 0 as a rectangle of (length + extraLength) by
// `width`.
void SquareGrid::SegmentRects(const double* xy, unsigned n, double width, double extraLength)
{
    for (unsigned i = 0; i + 1 < n; ++i) {
        const double x1 = xy[2 * i], y1 = xy[2 * i + 1], x2 = xy[2 * i + 2], y2 = xy[2 * i + 3];
        const double len = std::hypot(x2 - x1, y2 - y1);
        if (len == 0)
            continue;
        RectOutline((x1 + x2) / 2, (y1 + y2) / 2, (x2 - x1) / len, (y2 - y1) / len, len + extraLength, width);
    }
}

void SquareGrid::ClosedEdgeRects(std::vector<double> xy)
{
    const size_t n = xy.size() / 2;
    if (n >= 2 && (xy[0] != xy[2 * n - 2] || xy[1] != xy[2 * n - 1])) {
        xy.push_back(xy[0]);
        xy.push_back(xy[1]);
    }
    const unsigned m = EliminateDuplicateNodes(xy.data(), static_cast<unsigned>(xy.size() / 2));
    SegmentRects(xy.data(), m, 2 * Clearance, 2 * Clearance);
}

bool SquareGrid::SmallBounds(double xmin, double ymin, double xmax, double ymax) const
{
    return xmax - xmin < CellWidth || ymax - ymin < CellHeight;
}

// ---------------------------------------------------------------- wires

void SquareGrid::FillWalls(unsigned n, const double* xy)
{
    for (unsigned i = 0; i < n; ++i)
        SetWall(xy[2 * i], xy[2 * i + 1]);
}

void SquareGrid::FillWalls(unsigned n, const double* xy, double width)
{
    if (n == 0)
        return;
    if (n == 1) {
        RectOutline(xy[0], xy[1], 1, 0, width, width);
        return;
    }
    for (unsigned i = 0; i + 1 < n; ++i) {
        const double x1 = xy[2 * i], y1 = xy[2 * i + 1], x2 = xy[2 * i + 2], y2 = xy[2 * i + 3];
        const double len = std::hypot(x2 - x1, y2 - y1);
        if (len == 0)
            RectOutline(x1, y1, 1, 0, width, width);
        else
            RectOutline((x1 + x2) / 2, (y1 + y2) / 2, (x2 - x1) / len, (y2 - y1) / len, len + width, width);
    }
}

void SquareGrid::FillWalls(unsigned n, const double* xy, const std::vector<WirePiece>& pieces)
{
    const size_t k = pieces.size();
    size_t b = 0;
    for (size_t i = 0; i < k && b < n; ++i) {
        const WirePiece& p = pieces[i];
        const size_t nodes = p.NumNodes > 0 ? static_cast<size_t>(p.NumNodes) : 0;
        size_t d;
        if (i + 1 == k) {
            d = n - b;
        } else if (i + 2 == k && pieces[k - 1].NumNodes <= 0) {
            // The last stretch has no node of its own yet: this one stops a
            // node early when the two widths would overlap at the junction.
            d = nodes;
            if (nodes > 0 && b + nodes < n) {
                const double* a = xy + 2 * (b + nodes - 1);
                if (p.Width + pieces[k - 1].Width > std::hypot(a[2] - a[0], a[3] - a[1]))
                    d = nodes - 1;
            }
        } else {
            d = nodes + 1;
        }
        d = std::min(d, n - b);
        const double grown = p.Width + 2 * Clearance;
        if (d >= 2)
            SegmentRects(xy + 2 * b, static_cast<unsigned>(d), grown, grown);
        b += nodes;
    }
}

// ---------------------------------------------------------------- symbols

void SquareGrid::FillWalls(const TQ5Symbol* symbol)
{
    const bool absolute = Engine ? Engine->AbsWireSpacing : true;
    const double width = Engine ? Engine->WireThickness : 0;
    const double spacing = Engine ? (absolute ? Engine->WireSpacing : Engine->WireSpacingPercentage) : 0;
    FillWalls(symbol, width, spacing, absolute, nullptr);
}

void SquareGrid::FillWalls(const TQ5Symbol* symbol, double width, double spacing, bool absolute,
                           const int32_t* layers)
{
    Clearance = absolute ? width / 2 + spacing : width * (spacing / 100 + 0.5);
    Layout = symbol->Layout;
    if (!Usable())
        return;
    TInstanceLayoutScope scope(Layout);
    for (const TVorObject* o = symbol->GetObjectList(); o; o = o->NextObject()) {
        if (SkippedKind(o->Kind()))
            continue;
        const int layer = o->GetLayer();
        if (layers) {
            if (!LayerListed(layers, layer))
                continue;
        } else if (layer >= 0 && (!Layout || !Layout->IsValidLayer(layer))) {
            continue;
        }
        double b[4];
        ObjectBounds(o, b);
        if (b[0] > XLimit || b[1] > YLimit || b[2] < OriginX || b[3] < OriginY)
            continue;
        FillWalls(o, b);
    }
}

void SquareGrid::FillWalls(const TVorObject* o, const double* b)
{
    const double c = Clearance;
    if (SmallBounds(b[0], b[1], b[2], b[3])) {
        BoxOutline(b[0] - c, b[1] - c, b[2] + c, b[3] + c);
        return;
    }
    switch (o->Kind()) {
    case okRect:
    case okTrapezoid:
    case okRPoly:
    case okCircle:
    case okArc:
    case okRing:
        BoxOutline(std::max(b[0], OriginX) - c, std::max(b[1], OriginY) - c, std::min(b[2], XLimit) + c,
                   std::min(b[3], YLimit) + c);
        break;
    case okBox: {
        const TVorObject* grown = o->GrowShrink(c, false);
        if (!grown || grown->Kind() != okBox)
            break;
        double xy[8];
        static_cast<const TDpBox*>(grown)->CalculateNodes(xy);
        for (int k = 0; k < 4; ++k) {
            const int n = (k + 1) % 4;
            SetWall(xy[2 * k], xy[2 * k + 1], xy[2 * n], xy[2 * n + 1]);
        }
        break;
    }
    case okPoly: {
        std::vector<double> xy = PolyPoints(static_cast<const TDpPoly*>(o));
        if (xy.size() >= 4)
            ClosedEdgeRects(std::move(xy));
        else
            BoxOutline(b[0] - c, b[1] - c, b[2] + c, b[3] + c);
        break;
    }
    case okWire: {
        const auto* w = static_cast<const TDpWire*>(o);
        if (w->GetNumPoints() >= 2) {
            const std::vector<double> xy = WirePoints(w);
            const double grown = w->GetWidth() + 2 * c;
            SegmentRects(xy.data(), static_cast<unsigned>(xy.size() / 2), grown, grown);
        } else {
            BoxOutline(b[0] - c, b[1] - c, b[2] + c, b[3] + c);
        }
        break;
    }
    case okSymbol: {
        const auto* s = static_cast<const TDpSymbol*>(o);
        const TVorMatrix m = s->GetMatrix();
        FillWalls(s->GetIndex(), &m, s->GetParameters());
        break;
    }
    case okArray: {
        const TVorMatrix identity;
        FillWalls(static_cast<const TDpArray*>(o), &identity);
        break;
    }
    default:
        break;
    }
}

void SquareGrid::FillWalls(int symbolIndex, const TVorMatrix* m, const TDpParameter* params)
{
    if (!Layout || depth_ >= kMaxDepth)
        return;
    const TQ5Symbol* symbol = Layout->FindSymbol(symbolIndex);
    if (!symbol)
        return;
    ++depth_;
    for (const TVorObject* o = symbol->GetFirstObject(params); o; o = o->NextObject()) {
        if (SkippedKind(o->Kind()))
            continue;
        const int layer = o->GetLayer();
        if (layer >= 0 && !Layout->IsValidLayer(layer))
            continue;
        FillWalls(o, m);
    }
    --depth_;
}

void SquareGrid::FillWalls(const TVorObject* o, const TVorMatrix* m)
{
    const double c = Clearance;
    switch (o->Kind()) {
    case okArray:
        FillWalls(static_cast<const TDpArray*>(o), m);
        return;
    case okSymbol: {
        const auto* s = static_cast<const TDpSymbol*>(o);
        const TVorMatrix placement = s->GetMatrix();
        const TVorMatrix composed(&placement, m);
        FillWalls(s->GetIndex(), &composed, s->GetParameters());
        return;
    }
    default:
        break;
    }
    double b[4];
    ObjectBounds(o, b);
    double corners[8] = {b[0], b[1], b[2], b[1], b[2], b[3], b[0], b[3]};
    m->Transform(corners, 4);
    double mb[4] = {corners[0], corners[1], corners[0], corners[1]};
    for (int k = 1; k < 4; ++k) {
        mb[0] = std::min(mb[0], corners[2 * k]);
        mb[1] = std::min(mb[1], corners[2 * k + 1]);
        mb[2] = std::max(mb[2], corners[2 * k]);
        mb[3] = std::max(mb[3], corners[2 * k + 1]);
    }
    // Walls of what lies farther off than the clearance would all fall
    // outside the grid.
    if (mb[0] - c > XLimit || mb[1] - c > YLimit || mb[2] + c < OriginX || mb[3] + c < OriginY)
        return;
    if (!SmallBounds(mb[0], mb[1], mb[2], mb[3])) {
        if (o->Kind() == okWire && static_cast<const TDpWire*>(o)->GetNumPoints() >= 2) {
            const auto* w = static_cast<const TDpWire*>(o);
            std::vector<double> xy = WirePoints(w);
            // A point one width beyond the first carries the width through
            // the placement's scaling.
            double probe[4] = {xy[0], xy[1], xy[0] + w->GetWidth(), xy[1]};
            m->Transform(probe, 2);
            m->Transform(xy.data(), static_cast<int>(xy.size() / 2));
            const double grown = std::hypot(probe[2] - probe[0], probe[3] - probe[1]) + 2 * c;
            SegmentRects(xy.data(), static_cast<unsigned>(xy.size() / 2), grown, grown);
            return;
        }
        if (o->Kind() == okPoly && static_cast<const TDpPoly*>(o)->GetNumPoints() >= 2) {
            std::vector<double> xy = PolyPoints(static_cast<const TDpPoly*>(o));
            m->Transform(xy.data(), static_cast<int>(xy.size() / 2));
            ClosedEdgeRects(std::move(xy));
            return;
        }
    }
    BoxOutline(mb[0] - c, mb[1] - c, mb[2] + c, mb[3] + c);
}

void SquareGrid::FillWalls(const TDpArray* array, const TVorMatrix* m)
{
    if (array->Magnification() == 0 || !Layout)
        return;
    const TVorMatrix element = array->ElementMatrix();
    for (int i = 0; i < array->Columns(); ++i)
        for (int j = 0; j < array->Rows(); ++j) {
            double x, y;
            array->ElementPosition(i, j, x, y);
            TVorMatrix placed = element;
            placed.dx += x;
            placed.dy += y;
            const TVorMatrix composed(&placed, m);
            FillWalls(array->GetIndex(), &composed, nullptr);
        }
}

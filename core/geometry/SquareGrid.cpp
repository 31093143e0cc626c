/*
 * Routes a wire as a shortest walk over a grid of byte cells. Fillers turn obstacles into
 * rectangle outlines, whose edges are clipped to the grid and stepped cell by cell into walls. A
 * breadth-first search then spreads from the start and writes into each free cell the way back, so
 * the same bytes serve as obstacle map, visited set and path. Reconstruction walks those marks
 * from the goal, cuts the corners and gives world points. Walls, start and goal must therefore be
 * set before the one search, which uses up the cells.
 */
#include "core/geometry/SquareGrid.h"

#include "foundation/KtGeometry.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace {

// Index of a cell along one axis, or -1 when it lies outside [0, count).
int CellIndex(double v, double origin, double size, int count)
{
    // Rounding puts cell i's centre at origin + i * size, so a cell reaches half a size to either
    // side of it.
    const double r = std::round((v - origin) / size);
    // Written as a negated test so that a NaN also counts as outside; checking the double before
    // the cast keeps huge values out of the int conversion.
    if (!(r >= 0) || r >= count)
        return -1;
    return static_cast<int>(r);
}

}   // namespace

// Every early return leaves Cells empty, which is what Usable() reports. With x1 = 10, x2 = 20 and
// cells 4 wide, the origin is (3 - 1) * 4 = 8, the width trunc(12 / 4) + 1 = 4 cells centred on 8,
// 12, 16 and 20, and XLimit is 24.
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
    // Widened before multiplying, since two sides of up to 65,535 cells can exceed 32 bits.
    const int64_t count = int64_t{Width} * Height;
    if (count > std::numeric_limits<int32_t>::max())
        return;
    // A failed allocation ends like a refused size: no cells, and CellCount still 0.
    try {
        Cells.assign(static_cast<size_t>(count), 0);
        CellCount = count;
    } catch (const std::bad_alloc&) {
        Cells.clear();
    }
}

// Copies the cells as they stand, including any way-back marks, so a grid meant as a template
// should be copied before it is searched. Layout stays null in the copy.
SquareGrid::SquareGrid(const SquareGrid* other)
    : Width(other->Width), Height(other->Height), CellCount(other->CellCount), XLimit(other->XLimit),
      YLimit(other->YLimit), Cells(other->Cells), CellWidth(other->CellWidth), CellHeight(other->CellHeight),
      OriginX(other->OriginX), OriginY(other->OriginY), Clearance(other->Clearance)
{
}

// Writes cx and cy only on success; SetStart and SetGoal rely on this to fall back to cell (0, 0).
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
    // On failure Start becomes cell (0, 0), a real cell, so the flag and not Start itself keeps
    // the search from running.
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

// Gives the cell's centre, the inverse of the rounding in GetPoint.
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
    // Stricter than GetPoint, which would still round a point up to half a cell before the origin
    // into the first cell.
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
    // The cells of the line between the two end cells: one per step along
    // the longer axis, on the cell nearest to the exact line there (k
    // steps of n along, k * m / n across, rounded; a tie goes away from the
    // first end), which holds the ends and every cell between when both
    // lie in one row or column.
    const int di = i2 - i1, dj = j2 - j1;
    // 64 bits, because 2 * k * across below can pass 2^32 on a large grid.
    const int64_t along = std::max(std::abs(di), std::abs(dj));
    const int64_t across = std::min(std::abs(di), std::abs(dj));
    const bool alongX = std::abs(di) >= std::abs(dj);
    const int stepI = di < 0 ? -1 : 1, stepJ = dj < 0 ? -1 : 1;
    for (int64_t k = 0; k <= along; ++k) {
        const int a = static_cast<int>(k);
        // Adding `along` before dividing by twice `along` rounds to nearest in integers. For 5
        // steps along and 2 across, b runs 0, 0, 1, 1, 2, 2. A single cell has along 0 and must
        // not divide.
        const int b = along == 0 ? 0 : static_cast<int>((2 * k * across + along) / (2 * along));
        // An end clipped to XLimit or YLimit has an index equal to Width or Height, which wall()
        // drops. Successive cells may touch at a corner only; that still blocks a search that
        // moves through cell sides.
        wall(i1 + stepI * (alongX ? a : b), j1 + stepJ * (alongX ? b : a));
    }
}

// `out` needs room for four, and `l` must lie inside a usable grid, as Cell() checks no bounds.
// Cells already visited are returned too; Search filters them out.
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

// Cells enter the queue in order of their step count from the start, so the first arrival at the
// goal has the fewest steps. The queue is read by index and never popped.
void SquareGrid::Search(bool withRadius, float radius)
{
    reached_ = false;
    if (!Usable() || !startInside_ || !goalInside_)
        return;
    std::vector<uint32_t> queue;
    queue.reserve(1024);
    queue.push_back(Start.Packed());
    // The start keeps 0, having no way back; this also means the mark cannot show it as visited,
    // hence the separate test against Start below.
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
                // Moving the goal here makes ReconstructPath end at this cell. If the start itself
                // is within the radius, goal and start coincide and the path comes out empty.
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
            // The mark names the step back from m to c: 1 is x + 1, 2 is y + 1, 3 is x - 1, 4 is y
            // - 1. Going from (5, 3) to (4, 3) stores 1. ReconstructPath decodes the same numbers,
            // so both must change together.
            uint8_t back = m.x < c.x ? 1 : m.y < c.y ? 2 : m.x > c.x ? 3 : 4;
            // Marked when queued, not when taken out, so no cell is queued twice.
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
    // A goal cell still 0 was never reached.
    if (!Usable() || !goalInside_ || Cell(Goal.x, Goal.y) == 0 || Goal == Start)
        return points;
    std::vector<GridLocation> cells;
    for (GridLocation c = Goal; !(c == Start);) {
        const uint8_t v = Cell(c.x, c.y);
        // The size bound ends the walk even if the marks should form a loop.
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
        // After either branch below, the cell before i is the one last kept, so directions are
        // measured from the path as already cut. From start (0, 0), the cells (1, 0), (2, 0), (2,
        // 1), (2, 2) become (1, 0), (2, 1), (2, 2).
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
    // Usable() comes first because Passable() reads the cells. The start is tested here since
    // Search overwrites its cell with 0, which would erase a wall.
    if (!Usable() || !startInside_ || !goalInside_ || !Passable(Goal) || !Passable(Start))
        return {};
    BreadthFirstSearch();
    return reached_ ? ReconstructPath() : std::vector<double>{};
}

std::vector<double> SquareGrid::FindPath(double radius)
{
    if (!Usable() || !startInside_ || !goalInside_ || !Passable(Goal) || !Passable(Start))
        return {};
    // Converts a world radius to cells by the mean cell size: radius 6 with cells 2 by 4 gives 12
    // / 6 = 2.
    BreadthFirstSearch(static_cast<float>(2 * radius / (CellWidth + CellHeight)));
    return reached_ ? ReconstructPath() : std::vector<double>{};
}

// ---------------------------------------------------------------- outlines

void SquareGrid::RectOutline(double cx, double cy, double ux, double uy, double length, double breadth)
{
    const double ax = ux * length / 2, ay = uy * length / 2;
    // The unit vector turned a quarter counter-clockwise, scaled to half the breadth; the corners
    // then follow in order round the rectangle.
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
        // A repeated node has no direction, and dividing by its length would give NaN.
        if (len == 0)
            continue;
        RectOutline((x1 + x2) / 2, (y1 + y2) / 2, (x2 - x1) / len, (y2 - y1) / len, len + extraLength, width);
    }
}

// Takes its own copy, as the closing point is appended and duplicates are removed in it. Each
// edge's rectangle reaches Clearance to both sides and past both ends.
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
    // Marks the cells at the nodes only, not the segments between them.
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
        // Unlike SegmentRects, a segment of no length still blocks a square of the wire's width.
        if (len == 0)
            RectOutline(x1, y1, 1, 0, width, width);
        else
            RectOutline((x1 + x2) / 2, (y1 + y2) / 2, (x2 - x1) / len, (y2 - y1) / len, len + width, width);
    }
}

// Here b is the first node of the current stretch and d the number of nodes it draws. With
// stretches of 3 and 2 nodes and n = 5, the first draws nodes 0 to 3 and the second nodes 3 to 4.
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
            // The node after this stretch must exist, as a[2] and a[3] read it.
            if (nodes > 0 && b + nodes < n) {
                const double* a = xy + 2 * (b + nodes - 1);
                if (p.Width + pieces[k - 1].Width > std::hypot(a[2] - a[0], a[3] - a[1]))
                    d = nodes - 1;
            }
        } else {
            // One node more than its own, so the segment leading to the next stretch is drawn at
            // this width.
            d = nodes + 1;
        }
        // Keeps the reads within xy when the stretches claim more nodes than there are.
        d = std::min(d, n - b);
        const double grown = p.Width + 2 * Clearance;
        if (d >= 2)
            SegmentRects(xy + 2 * b, static_cast<unsigned>(d), grown, grown);
        // Advances by the stretch's own nodes rather than by d, so a shared node also begins the
        // next stretch.
        b += nodes;
    }
}

/*
 * Builds a wire click by click and stores it on a right click. Points holds the fixed points, then
 * RoutedCount bends of the segment under way, then one point that floats with the mouse; Pieces
 * tells how many segments each width covers. Start sets the first point, Change rebuilds the
 * floating segment on a move, and End fixes it and appends a new floating point. RButtonUp drops
 * what still floats and leaves the rest to AddPieces. The three members have to change together,
 * since only the counts tell fixed points from floating ones.
 */
#include "core/modes/ModeWire.h"

#include "core/document/Q5Engine.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/document/Q5UndoList.h"
#include "core/geometry/VorTempMem.h"
#include "core/modes/Q5MouseHandler.h"
#include "core/objects/DpWire.h"
#include "core/view/Q5Grid.h"
#include "core/view/Q6PaintBox.h"
#include "foundation/KtGeometry.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kSameDirection = 1e-10;   // radians
// This is 16,777,216 cells: 4096 by 4096 snap steps still pass, 4097 by 4096 do not.
constexpr double kMaxRoutingCells = 16.0 * 1024 * 1024;

// Compares the angles of the rays from f to a and from f to b, so points on opposite sides of f do
// not pass: their angles differ by pi.
bool SameDirection(double fx, double fy, double ax, double ay, double bx, double by)
{
    return std::fabs(std::atan2(ay - fy, ax - fx) - std::atan2(by - fy, bx - fx)) < kSameDirection;
}

// Without an engine the width is a constant, so Change then sees no new width and starts no
// further piece.
double EngineWidth()
{
    return Engine ? Engine->WireThickness : 100000.0;
}

} // namespace

TModeWireBase::TModeWireBase(TQ5MouseHandler* handler, TQ6PaintBox* view, int mode, const char16_t* idle,
                             bool smart)
    : TModeInsert(handler, view, mode, okWire, idle), smart_(smart)
{
}

TModeWire::TModeWire(TQ5MouseHandler* handler, TQ6PaintBox* view)
    : TModeWireBase(handler, view, emWire, u"Insert wire...", false)
{
}

TModeSmartWire::TModeSmartWire(TQ5MouseHandler* handler, TQ6PaintBox* view)
    : TModeWireBase(handler, view, emSmartWire, u"Insert smart wire...", true)
{
}

void TModeWireBase::Start()
{
    if (!BeginShape(PointCount() >= 1))
        return;
    // A new wire forgets the last one's points and pieces. It begins with one point and a piece of
    // no segments, whose count End fills in.
    RoutedCount = 0;
    CurrentWidth = EngineWidth();
    Pieces = {{0, CurrentWidth}};
    Points = {View->SnappedPress[0], View->SnappedPress[1]};
    ActionSymbol->RemoveSelectionForDrawing(View);
}

std::vector<double> TModeWireBase::Route(double px, double py, double tx, double ty) const
{
    const TQ5Grid* grid = View->Grid;
    // Written as "not greater than zero" so that a NaN step is refused too; both steps are
    // divisors below.
    if (!grid || !(grid->SnapStepX > 0) || !(grid->SnapStepY > 0))
        return {};
    // The area is stretched to both ends, so a segment that starts or ends outside the view's
    // range still lies on the grid.
    const double x1 = std::min({View->Xmin, px, tx}), y1 = std::min({View->Ymin, py, ty});
    const double x2 = std::max({View->Xmax, px, tx}), y2 = std::max({View->Ymax, py, ty});
    // A grid is built on every move: one far finer than the screen would
    // stall the pointer, so such a segment finds no path.
    if ((x2 - x1) / grid->SnapStepX * ((y2 - y1) / grid->SnapStepY) > kMaxRoutingCells)
        return {};
    SquareGrid g(x1, y1, x2, y2, grid->SnapStepX, grid->SnapStepY);
    if (!g.Usable())
        return {};
    g.FillWalls(ActionSymbol);
    // The wire so far, without the segment that ends at the start.
    if (PointCount() > 3)
        g.FillWalls(PointCount() - 3, Points.data(), Pieces);
    g.SetStart(px, py);
    g.SetGoal(tx, ty);
    return g.FindPath();
}

void TModeWireBase::Change()
{
    if (!Following(PointCount() >= 1) || Points.empty())
        return;
    // Catches a width that changed without a call of NewThickness. The count of 1 stands for the
    // floating segment until End works out the real one.
    if (EngineWidth() != CurrentWidth) {
        CurrentWidth = EngineWidth();
        Pieces.push_back({1, CurrentWidth});
    }
    double tx = View->SnappedMouse[0], ty = View->SnappedMouse[1];
    // Before the first release there is no fixed point to draw from, so the single point just
    // follows the mouse.
    if (PointCount() == 1) {
        Points = {tx, ty};
        return;
    }
    // Cutting RoutedCount points leaves the fixed ones and one slot for the floating end. With 2
    // fixed points, 3 bends and the end, 6 points become 3, and the point at index 1 is the start
    // of the segment.
    Points.resize(Points.size() - 2 * static_cast<size_t>(RoutedCount));
    RoutedCount = 0;
    const size_t n = PointCount();
    const double px = Points[2 * n - 4], py = Points[2 * n - 3];
    const bool routed = smart_ || Shift();
    if (!routed)
        SnapOrthogonal(px, py, tx, ty);
    // Ctrl keeps the longer axis: from (0, 0) a mouse at (5, 3) gives (5, 0), and a tie goes
    // horizontal. It comes before routing, so the route's goal is held to the axis too.
    if (Ctrl()) {
        if (std::fabs(tx - px) >= std::fabs(ty - py))
            ty = py;
        else
            tx = px;
    }
    if (!routed) {
        Points[2 * n - 2] = tx;
        Points[2 * n - 1] = ty;
        return;
    }
    // Route has to run before the floating slot is cut off, as it derives its walls from
    // PointCount() - 3: with 3 fixed points and the slot that is one segment.
    std::vector<double> path = Route(px, py, tx, ty);
    if (path.empty()) {
        // No way round: the segment stays at zero length; the smart wire
        // with Shift goes straight.
        if (smart_ && Shift())
            path = {tx, ty};
        else
            path = {px, py};
    }
    Points.resize(2 * n - 2);
    double lx = px, ly = py;
    const size_t m = path.size() / 2;
    // Only corners are kept. From (0, 0) the path (1, 0), (2, 0), (2, 1) skips (1, 0), which lies
    // in line with the next point, and stores (2, 0) as the one bend; the end point is added after
    // the loop and not counted.
    for (size_t i = 0; i + 1 < m; ++i) {
        const double x = path[2 * i], y = path[2 * i + 1];
        if (SameDirection(lx, ly, x, y, path[2 * i + 2], path[2 * i + 3]))
            continue;
        Points.push_back(x);
        Points.push_back(y);
        lx = x;
        ly = y;
        ++RoutedCount;
    }
    Points.push_back(path[2 * m - 2]);
    Points.push_back(path[2 * m - 1]);
}

void TModeWireBase::End()
{
    if (!Handler || !Handler->TempActive || !ActionActive() || Points.empty())
        return;
    size_t n = PointCount();
    if (RoutedCount > 0) {
        // Routed points that merely continue a straight run go.
        const size_t first = std::max<size_t>(n - RoutedCount - 1, 1);
        // Going backwards keeps the indices still to be visited valid after an erase. The lower
        // bound of 1 gives each tested point a predecessor, and the end point is not tested, so it
        // stays.
        for (size_t j = n - 1; j-- > first;) {
            const double* p = Points.data() + 2 * j;
            if (SameDirection(p[-2], p[-1], p[0], p[1], p[2], p[3]))
                Points.erase(Points.begin() + 2 * static_cast<std::ptrdiff_t>(j),
                             Points.begin() + 2 * static_cast<std::ptrdiff_t>(j) + 2);
        }
        n = PointCount();
    } else if (n >= 2 && (smart_ || Shift()) && Points[2 * n - 2] == Points[2 * n - 4] &&
               Points[2 * n - 1] == Points[2 * n - 3]) {
        // Routing found no path: the point goes where the click was.
        Points[2 * n - 2] = View->SnappedPress[0];
        Points[2 * n - 1] = View->SnappedPress[1];
    }
    // The last piece gets the segments the earlier ones do not cover: 6 points make 5 segments,
    // and with 2 in earlier pieces it gets 3.
    int32_t others = 0;
    for (size_t i = 0; i + 1 < Pieces.size(); ++i)
        others += Pieces[i].NumNodes;
    Pieces.back().NumNodes = static_cast<int32_t>(n) - 1 - others;
    // The copy of the end becomes the new floating point. With RoutedCount back at 0 the bends
    // count as fixed, so the next Change does not cut them off.
    Points.push_back(Points[2 * n - 2]);
    Points.push_back(Points[2 * n - 1]);
    RoutedCount = 0;
}

void TModeWireBase::RButtonUp(TShiftState shift, int x, int y)
{
    TVorMode::RButtonUp(shift, x, y);
    if (!RightClick())
        return;
    if (!Handler->TempActive) {
        OpenMenu(x, y);
        return;
    }
    Handler->TempActive = false;
    if (!ActionActive())
        return;
    // The floating end and its bends are not stored: 3 fixed points, 2 bends and the end keep 6 -
    // 2 - 1 = 3. The comparison also stops the unsigned subtraction from wrapping when there are
    // no points.
    const size_t keep = PointCount() > static_cast<size_t>(RoutedCount) ? PointCount() - RoutedCount - 1 : 0;
    Points.resize(2 * keep);
    RoutedCount = 0;
    if (keep >= 2 && HasLayer())
        AddPieces();
    else
        Invalidate();
    Finish();
}

void TModeWireBase::AddPieces()
{
    ActionSymbol->UndoList->NewOperation();
    // A piece refused takes the pieces before it back: the wire goes in
    // whole or not at all.
    const TQ5UndoList::TMark mark = ActionSymbol->UndoList->Mark();
    // Neighbours of equal width become one piece, as when the width was changed and set back
    // before the next click. Neighbours in merged therefore differ in width.
    std::vector<WirePiece> merged;
    for (const WirePiece& p : Pieces) {
        if (!merged.empty() && merged.back().Width == p.Width)
            merged.back().NumNodes += p.NumNodes;
        else
            merged.push_back(p);
    }
    // Pieces of several widths must not be merged with each other.
    if (merged.size() > 1 && Engine)
        Engine->AutoBoolean = -1;
    const int style = Engine ? Engine->WireStyle : 0;
    const int layer = LayerId();
    const size_t points = PointCount();
    size_t j = 0;
    for (size_t i = 0; i < merged.size() && j + 1 < points; ++i) {
        // The count is cut to the segments left, because a piece begun for the dropped floating
        // segment may still claim one. Pieces share their joint: 5 points with counts 2 and 2 are
        // split into points 0 to 2 and 2 to 4.
        const size_t k = std::min<size_t>(std::max(merged[i].NumNodes, 0), points - 1 - j);
        if (k == 0)
            continue;
        std::vector<double> xy(Points.begin() + 2 * static_cast<std::ptrdiff_t>(j),
                               Points.begin() + 2 * static_cast<std::ptrdiff_t>(j + k + 1));
        const double width = merged[i].Width;
        // Flat ends: the wider piece reaches over the narrower one's end.
        if (style == weFlat && merged.size() > 1) {
            // The reach is half the narrower width: a piece of 300 next to one of 100 is extended
            // by 50 at that end.
            if (i > 0 && merged[i - 1].Width <= width)
                ExtendLineSegment(xy[0], xy[1], xy[2], xy[3], merged[i - 1].Width / 2);
            if (i + 1 < merged.size() && merged[i + 1].Width <= width) {
                const size_t e = xy.size();
                ExtendLineSegment(xy[e - 2], xy[e - 1], xy[e - 4], xy[e - 3], merged[i + 1].Width / 2);
            }
        }
        const TStored added = ActionSymbol->AddWire(xy.data(), static_cast<uint32_t>(k + 1), width, style, layer);
        // Earlier pieces may already be selected and drawn, so after the rollback the selection is
        // evaluated again and the whole view repainted.
        if (!added.Stored()) {
            ActionSymbol->UndoList->RollBack(mark);
            ActionSymbol->UndoList->DropEmptyOperation();
            ActionSymbol->EvaluateSelection();
            if (View)
                View->SetFullRepaint(true);
            ShowStoreCause(added);
            return;
        }
        ActionSymbol->SelectAndDrawNewObject(added.Record(), View);
        j += k;
    }
}

void TModeWireBase::NewThickness()
{
    if (!Handler || !Handler->TempActive || !ActionActive() || Pieces.empty())
        return;
    // Taking the width over here keeps the next Change from starting a second piece for it. A last
    // piece that has no segments yet is given the new width instead of being left behind empty.
    CurrentWidth = EngineWidth();
    if (Pieces.back().NumNodes > 0)
        Pieces.push_back({0, CurrentWidth});
    else
        Pieces.back().Width = CurrentWidth;
    Invalidate();
}

void TModeWireBase::DrawTempObject(TQ6PaintBox* view)
{
    if (!view || !ActionActive() || Points.empty())
        return;
    const int style = Engine ? Engine->WireStyle : 0;
    const int layer = std::max(LayerId(), 0);
    const size_t points = PointCount();
    size_t j = 0;
    for (size_t i = 0; i < Pieces.size() && j < points; ++i) {
        const bool last = i + 1 == Pieces.size();
        // The last piece takes all remaining points, bends and floating end included, because its
        // own count is only brought up to date by End.
        const size_t k = last ? points - 1 - j
                              : std::min<size_t>(std::max(Pieces[i].NumNodes, 0), points - 1 - j);
        if (!last && k == 0)
            continue;
        auto* w = reinterpret_cast<TDpWire*>(TempMem3.Pt_obj(TDpWire::MaxRecordLength(static_cast<unsigned>(k + 1))));
        if (!w)
            return;
        w->Assign(Points.data() + 2 * j, static_cast<unsigned>(k + 1), Pieces[i].Width, style, layer);
        DrawShape(view, w);
        j += k;
    }
}

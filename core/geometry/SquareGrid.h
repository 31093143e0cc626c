// The obstacle grid of the wire router.
//
// A rectangle of square-ish cells, one byte each: 0 free, 1 to 4 the way
// back to the cell a search reached it from, 5 wall. Obstacles are drawn as
// outlines only, which the four-neighbour search cannot cross; the path
// found is turned into points with 45-degree corner cuts.
//
// Cell indices are 16 bits wide. A grid of more than 65,535 cells a side,
// or a start or goal outside the grid, is not searched at all: such a route
// fails as when no path exists.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class TDpArray;
class TDpParameter;
class TQ5Layout;
class TQ5Symbol;
class TVorMatrix;
class TVorObject;

struct GridLocation {
    uint16_t x = 0;
    uint16_t y = 0;
    bool operator==(const GridLocation& o) const { return x == o.x && y == o.y; }
    bool operator<(const GridLocation& o) const { return x != o.x ? x < o.x : y < o.y; }
    uint32_t Packed() const { return x | (uint32_t{y} << 16); }
};

// One stretch of a wire being drawn: its nodes and their width.
struct WirePiece {
    int32_t NumNodes = 0;
    double Width = 0;
};

class SquareGrid {
public:
    static constexpr uint8_t kWall = 5;
    static constexpr int32_t kMaxCells = 65535;   // a side

    // Covers (x1, y1)-(x2, y2) starting one cell before the rounded corner.
    SquareGrid(double x1, double y1, double x2, double y2, double cellWidth, double cellHeight);
    // Sizes, limits, origin, clearance and cells; not start and goal.
    explicit SquareGrid(const SquareGrid* other);
    SquareGrid(const SquareGrid&) = delete;
    SquareGrid& operator=(const SquareGrid&) = delete;

    // False for a grid too large to be searched (then it holds no cells).
    bool Usable() const { return !Cells.empty(); }

    // The cell of a world point; false when it lies outside the grid.
    bool GetPoint(double x, double y, int& cx, int& cy) const;
    // Both false (and the route will fail) outside the grid.
    bool SetStart(double x, double y);
    bool SetGoal(double x, double y);
    void GetCoordinate(int cx, int cy, double& x, double& y) const;

    // ---- walls (cells outside the grid are ignored)
    void wall(int i, int j);
    void SetWall(double x, double y);
    void SetWall(double x1, double y1, double x2, double y2);
    bool Passable(GridLocation l) const { return Cell(l.x, l.y) != kWall; }
    // Passable four-neighbours; returns their count.
    int Neighbors(GridLocation l, GridLocation* out) const;

    // ---- search (a grid is searched once: the way back stays in the cells)
    void BreadthFirstSearch();
    // Stops at the first cell within `radius` cells of the goal, which
    // becomes the goal.
    void BreadthFirstSearch(float radius);
    // Points x, y of the path from next to the start up to the goal.
    std::vector<double> ReconstructPath() const;
    std::vector<double> FindPath();
    std::vector<double> FindPath(double radius);

    // ---- wall fillers
    void FillWalls(unsigned n, const double* xy);
    void FillWalls(unsigned n, const double* xy, double width);
    void FillWalls(unsigned n, const double* xy, const std::vector<WirePiece>& pieces);
    // The symbol's objects with the engine's wire width and spacing, on
    // valid layers.
    void FillWalls(const TQ5Symbol* symbol);
    // `layers`: layer ids ended by a negative value (-1 also lets objects
    // without a layer through), or null for the layout's valid layers.
    void FillWalls(const TQ5Symbol* symbol, double width, double spacing, bool absolute, const int32_t* layers);
    void FillWalls(const TVorObject* object, const double* bounds);
    void FillWalls(const TVorObject* object, const TVorMatrix* m);
    void FillWalls(int symbolIndex, const TVorMatrix* m, const TDpParameter* params);
    void FillWalls(const TDpArray* array, const TVorMatrix* m);

    // ---- fields
    int32_t Width = 0;
    int32_t Height = 0;
    int64_t CellCount = 0;
    double XLimit = 0;
    double YLimit = 0;
    GridLocation Start;
    GridLocation Goal;
    std::vector<uint8_t> Cells;
    double CellWidth = 0;
    double CellHeight = 0;
    double OriginX = 0;
    double OriginY = 0;
    double Clearance = 0;
    TQ5Layout* Layout = nullptr;

private:
    uint8_t Cell(int x, int y) const { return Cells[static_cast<size_t>(x) + static_cast<size_t>(y) * Width]; }
    uint8_t& Cell(int x, int y) { return Cells[static_cast<size_t>(x) + static_cast<size_t>(y) * Width]; }
    bool Inside(int x, int y) const { return x >= 0 && y >= 0 && x < Width && y < Height; }
    void Search(bool withRadius, float radius);
    // The outline of a rectangle about (cx, cy) with its length along the
    // unit vector (ux, uy).
    void RectOutline(double cx, double cy, double ux, double uy, double length, double breadth);
    void BoxOutline(double xmin, double ymin, double xmax, double ymax);
    void SegmentRects(const double* xy, unsigned n, double width, double extraLength);
    void ClosedEdgeRects(std::vector<double> xy);
    bool SmallBounds(double xmin, double ymin, double xmax, double ymax) const;

    bool startInside_ = false;
    bool goalInside_ = false;
    bool reached_ = false;
    int depth_ = 0;
};

// The wall fillers of the router's grid that walk records and symbols.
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

// The list must end in a negative number, or the scan runs on past it. An ending of -1 also admits
// objects of layer -1: {3, 7, -1} accepts layers 3, 7 and -1, while {3, 7, -2} accepts only 3 and
// 7.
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

// GetData reports how many points it wrote and EliminateDuplicateNodes how many remain, so the
// result may hold fewer points than GetNumPoints: four points with one dropped leave six doubles.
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

// ---------------------------------------------------------------- symbols

void SquareGrid::FillWalls(const TQ5Symbol* symbol)
{
    // Without an engine the width and spacing are zero, so walls get no clearance.
    const bool absolute = Engine ? Engine->AbsWireSpacing : true;
    const double width = Engine ? Engine->WireThickness : 0;
    const double spacing = Engine ? (absolute ? Engine->WireSpacing : Engine->WireSpacingPercentage) : 0;
    FillWalls(symbol, width, spacing, absolute, nullptr);
}

void SquareGrid::FillWalls(const TQ5Symbol* symbol, double width, double spacing, bool absolute,
                           const int32_t* layers)
{
    // Clearance runs from an object's edge to the wire's centre line, hence half the width plus
    // the spacing. Width 10 with spacing 5 gives 10 in absolute terms; spacing 50 as a percentage
    // gives 10 * (0.5 + 0.5) = 10 as well.
    Clearance = absolute ? width / 2 + spacing : width * (spacing / 100 + 0.5);
    Layout = symbol->Layout;
    if (!Usable())
        return;
    TInstanceLayoutScope scope(Layout);
    for (const TVorObject* o = symbol->GetObjectList(); o; o = o->NextObject()) {
        if (SkippedKind(o->Kind()))
            continue;
        const int layer = o->GetLayer();
        // A given list alone decides. Without one, negative layers pass and others need a layout
        // that knows them, so a null layout leaves just the negative ones. Objects inside
        // instances are tested with IsValidLayer, not against the list.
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

// Walls for an object of the symbol itself, already in grid coordinates; b must hold its bounds.
// Instances and arrays go on from here to the overloads that carry a matrix.
void SquareGrid::FillWalls(const TVorObject* o, const double* b)
{
    const double c = Clearance;
    // Small objects of whatever kind, instances included, become one outline and their contents
    // are not walked.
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
        // Clipping comes before the clearance, so a side cut at the grid's limit ends up one
        // clearance outside it: with OriginX 0, a left bound of -500 and c = 10 the side lies at
        // -10.
        BoxOutline(std::max(b[0], OriginX) - c, std::max(b[1], OriginY) - c, std::min(b[2], XLimit) + c,
                   std::min(b[3], YLimit) + c);
        break;
    case okBox: {
        const TShapes grownBox = o->GrowShrink(c, false);
        const TVorObject* grown = grownBox.Records();
        if (!grown || grown->Kind() != okBox) {
            // A box that could not be grown keeps its clearance round its
            // bounds.
            if (grownBox.Failed())
                BoxOutline(b[0] - c, b[1] - c, b[2] + c, b[3] + c);
            break;
        }
        double xy[8];
        static_cast<const TDpBox*>(grown)->CalculateNodes(xy);
        for (int k = 0; k < 4; ++k) {
            // The modulo closes the outline: node 3 joins node 0. Growing the record rather than
            // its bounds keeps a turned box's walls along its own sides.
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

// Walks the symbol's objects, with m mapping its coordinates to the grid's. Nested instances come
// back here through the overload below; an unknown index adds nothing.
void SquareGrid::FillWalls(int symbolIndex, const TVorMatrix* m, const TDpParameter* params)
{
    if (!Layout || depth_ >= kMaxDepth)
        return;
    const TQ5Symbol* symbol = Layout->FindSymbol(symbolIndex);
    if (!symbol)
        return;
    // depth_ is shared by the whole recursion and must fall back on leaving, so no return may
    // stand between this line and the decrement.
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
    // Bounds are taken anew from the mapped corners; a 10 by 10 box turned by 45 degrees gets
    // bounds about 14.1 wide.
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
            // The probe's length survives a turn: width 20 under a scale of 2 gives 40, and 2 * 10
            // of clearance makes 60. The clearance is not scaled, being already in grid units.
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
    // Everything else, turned boxes too, blocks its whole mapped bounds.
    BoxOutline(mb[0] - c, mb[1] - c, mb[2] + c, mb[3] + c);
}

// Places the symbol once per element, so each element costs a full walk of its objects. A
// magnification of zero places nothing.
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
            // The position is added to the finished element matrix, so that matrix's own scale and
            // turn do not act on it.
            placed.dx += x;
            placed.dy += y;
            const TVorMatrix composed(&placed, m);
            FillWalls(array->GetIndex(), &composed, nullptr);
        }
}

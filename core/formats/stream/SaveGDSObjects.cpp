// The GDS-II records of every record kind, beside the writer that asks the
// records for them: a reader of this format finds its whole form here.

#include "core/formats/stream/SaveGDS.h"

#include "core/formats/stream/SaveObjects.h"
#include "core/objects/DpArray.h"
#include "core/objects/DpPoly.h"
#include "core/objects/DpSnapNode.h"
#include "core/objects/DpSymbol.h"
#include "core/objects/DpWire.h"
#include "core/objects/DpWireOutline.h"
#include "core/objects/KindViews.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using saveobjects::LeftOut;
using saveobjects::PlacesNothing;
using saveobjects::NoteReference;
using saveobjects::WriteAsPolygon;
using saveobjects::WritePlacedSymbol;
using vorwire::PointsOf;

// Counts doubles, not points, so a caller with n points passes 2 * n. 12.0 passes and 12.5 fails;
// an empty range passes, and a NaN fails because it never equals itself.
bool WholeNumbers(const double* v, size_t n)
{
    return std::all_of(v, v + n, [](double x) { return x == std::nearbyint(x); });
}

} // namespace

// ---------------------------------------------------------------- array

void TDpArray::WriteGDSShape() const
{
    TSaveGDS* w = CurrentGDSWriter;
    double v[8];
    GetData(v);
    // The generic lambda takes whichever form of symbol WritePlacedSymbol hands over, so one body
    // serves them all. The eight values go on in the order GetData filled them.
    WritePlacedSymbol(this, w->Layout, [&](const auto& symbol) {
        w->WriteArray(symbol, Columns(), Rows(), v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
    });
}

// ---------------------------------------------------------------- polygon

void TDpPoly::WriteGDSShape() const
{
    // Points() is a flat run of x, y pairs. Rounded is only ever set here, never cleared, so a
    // single polygon with a fractional coordinate marks the whole save; the cheap flag test spares
    // other polygons the scan.
    CurrentGDSWriter->WriteBoundary(Points(), static_cast<int>(GetNumPoints()), GetLayer());
    // The flag also reports whole numbers beyond 1e9, which the file holds
    // exactly.
    if (HasFlag(ofFine) && !WholeNumbers(Points(), 2 * static_cast<size_t>(GetNumPoints())))
        CurrentGDSWriter->Rounded = true;
}

// ---------------------------------------------------------------- snap node

void TDpSnapNode::WriteGDSShape() const
{
    CurrentGDSWriter->WriteLabel(X(), Y(), Angle(), Magnification(), Name(), GetLayer());
}

// ---------------------------------------------------------------- instance

void TDpSymbol::WriteGDSShape() const
{
    TSaveGDS* w = CurrentGDSWriter;
    // The matrix is a local copy whose address goes to WriteSymbol, so that pointer is good only
    // during the call.
    const TVorMatrix m = GetMatrix();
    WritePlacedSymbol(this, w->Layout, [&](const auto& symbol) { w->WriteSymbol(symbol, &m); });
}

// ---------------------------------------------------------------- wire

void TDpWire::WriteGDSShape() const
{
    // The vector must stay alive while WritePath reads its data. It holds two doubles per point,
    // so six values give a count of 3.
    const std::vector<double> xy = PointsOf(this);
    CurrentGDSWriter->WritePath(xy.data(), static_cast<int>(xy.size() / 2), GetWidth(), GetStyle(), GetLayer());
}

// ---------------------------------------------------------------- every kind

void TVorObject::WriteGDS() const
{
    TSaveGDS* w = CurrentGDSWriter;
    // Runs before the switch, so a reference is noted even for an object that the layer test then
    // skips.
    NoteReference(this, w->Unwritten);
    switch (Kind()) {
    case okRect:
    case okBox:
    case okRPoly:
    case okTrapezoid:
    case okCircle:
    case okArc:
        if (w->WriteLayer(GetLayer()))
            WriteAsPolygon(this, &TDpPoly::WriteGDS);
        break;
    case okPoly:
        if (w->WriteLayer(GetLayer()))
            AsPoly(this)->WriteGDSShape();
        break;
    case okSymbol:
    case okArray:
        // Placements face no layer test: a save of one layer still writes its instances and
        // arrays. For the same reason LeftOut gets a plain true where other kinds pass the result
        // of WriteLayer.
        if (PlacesNothing(this))
            LeftOut(this, w->Unwritten, w->AllLayers, true);
        else if (Kind() == okSymbol)
            AsSymbol(this)->WriteGDSShape();
        else
            AsArray(this)->WriteGDSShape();
        break;
    case okWire:
        if (w->WriteLayer(GetLayer()))
            AsWire(this)->WriteGDSShape();
        break;
    case okRing:
        if (w->WriteLayer(GetLayer()))
            WriteAsPolygon(this, &TDpPoly::WriteGDS);
        break;
    case okSnapNode:
        // The label test comes first, so a snap node that is no label reaches LeftOut even on a
        // layer that is not written, with the layer's answer passed along.
        if (!AsSnapNode(this)->IsLabel())
            LeftOut(this, w->Unwritten, w->AllLayers, w->WriteLayer(GetLayer()));
        else if (w->WriteLayer(GetLayer()))
            AsSnapNode(this)->WriteGDSShape();
        break;
    case okScript:
        // A text's lettering follows as its member polygons.
        if (!IsText())
            LeftOut(this, w->Unwritten, w->AllLayers, w->WriteLayer(GetLayer()));
        break;
    default:
        LeftOut(this, w->Unwritten, w->AllLayers, w->WriteLayer(GetLayer()));
        break;
    }
}

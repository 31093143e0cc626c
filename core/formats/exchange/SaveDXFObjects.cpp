// The DXF entities of every record kind, beside the writer that asks the
// records for them: a reader of this format finds its whole form here.

#include "core/formats/exchange/SaveDXF.h"

#include "core/formats/stream/SaveObjects.h"
#include "core/geometry/BooleanFlatten.h"
#include "core/geometry/clipper/VorClipper.h"
#include "core/objects/DpArray.h"
#include "core/objects/DpCircle.h"
#include "core/objects/DpPoly.h"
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
using vorwire::BulgedOutline;
using vorwire::CleanPoints;
using vorwire::DirectOutline;
using vorwire::FoldsLocally;
using vorwire::kPi;
using vorwire::OutlineParams;
using vorwire::ParamsOf;
using vorwire::PointsOf;
using vorwire::Simplified;

} // namespace

// ---------------------------------------------------------------- array

void TDpArray::WriteDXFShape() const
{
    TSaveDXF* w = CurrentDXFWriter;
    double v[8];
    GetData(v);
    WritePlacedSymbol(this, w->Layout, [&](const auto& symbol) {
        w->WriteArray(symbol, Columns(), Rows(), v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
    });
}

// ---------------------------------------------------------------- circle

// The formats know no negative radius: the disc is written with its size.
void TDpCircle::WriteDXFShape() const
{
    double v[3];
    GetData(v);
    v[2] = std::fabs(v[2]);
    CurrentDXFWriter->WriteCircle(v, GetLayer());
}

// ---------------------------------------------------------------- polygon

void TDpPoly::WriteDXFShape() const
{
    CurrentDXFWriter->WritePolyline(Points(), static_cast<int>(GetNumPoints()), 1, GetLayer());
}

// ---------------------------------------------------------------- instance

void TDpSymbol::WriteDXFShape() const
{
    TSaveDXF* w = CurrentDXFWriter;
    const TVorMatrix m = GetMatrix();
    WritePlacedSymbol(this, w->Layout, [&](const auto& symbol) { w->WriteSymbol(symbol, &m); });
}

// ---------------------------------------------------------------- wire

void TDpWire::WriteDXFShape() const
{
    if (GetWidth() != 0) {
        // Outlines follow directly from the points, also along finely
        // sampled curves. Only a wire whose offset segments turn back (a
        // sharp bend between short segments, a curve tighter than the half
        // width) is offset by the clipping library, in one sweep.
        const std::vector<double> pts = CleanPoints(this);
        OutlineParams p = ParamsOf(this, 0);
        // Room for every point a joint or an end can give, filled in one
        // pass; round ends and corners are exact arcs (bulges), a few points
        // each.
        const size_t room = 2 * (pts.size() / 2 + 2) * 5;
        std::vector<double>& scratch = CurrentDXFWriter->Scratch;
        if (scratch.size() < 3 * room)
            scratch.resize(3 * room);
        double* outline = scratch.data();
        double* bulges = outline + 2 * room;
        // The usual wire, traced without angles.
        if (p.corners == wcOutsideRounded && p.style >= weRound && p.style <= weExtended) {
            const unsigned n = BulgedOutline(pts, p.hw, p.style, CurrentDXFWriter->Directions, outline, bulges,
                                             static_cast<unsigned>(room));
            if (n > 0) {
                CurrentDXFWriter->WritePolyline(outline, static_cast<int>(n), 1, GetLayer(), bulges);
                return;
            }
        }
        p.mitreInside = p.corners != wcFullyRounded && !FoldsLocally(pts, p.hw);
        if (p.mitreInside || !ContainsShortSegments()) {
            const unsigned n = DirectOutline(pts, p, outline, static_cast<unsigned>(room), bulges);
            CurrentDXFWriter->WritePolyline(outline, static_cast<int>(n), 1, GetLayer(), bulges);
            return;
        }
        double b[4];
        GetBox(b);
        const double cx = (b[0] + b[2]) / 2, cy = (b[1] + b[3]) / 2;
        const double e = std::max({std::fabs(b[0] - cx), std::fabs(b[2] - cx), std::fabs(b[1] - cy), std::fabs(b[3] - cy)});
        const double accuracy = e < 2e6 ? 0.001 : e < 2e7 ? 0.01 : e < 2e8 ? 0.1 : 1.0;
        // The centre line offset by the half width: a loop that winds
        // around itself where the wire folds, united by its winding; round
        // joints, or mitred ones as the corners ask. The centre line keeps
        // only what shapes the outline to a tenth of the round ends' own
        // chord error, so that a tight curve sampled finely does not cross
        // itself a thousandfold.
        const int k = std::max(p.k, 1);
        const double chord = p.hw * (1 - std::cos(kPi / (2 * k)));
        const std::vector<double> centre = Simplified(pts, chord / 10);
        vorclip::Path64 line;
        line.reserve(centre.size() / 2);
        for (size_t i = 0; i + 1 < centre.size(); i += 2)
            line.push_back({std::llround((centre[i] - cx) / accuracy), std::llround((centre[i + 1] - cy) / accuracy)});
        const double delta = p.hw / accuracy;
        const vorclip::EndType end = p.style == weRound || line.size() < 2 ? vorclip::EndType::Round
                                     : p.style == weExtended                 ? vorclip::EndType::Square
                                                                             : vorclip::EndType::Butt;
        const vorclip::JoinType join = p.corners == wcMitered ? vorclip::JoinType::Miter : vorclip::JoinType::Round;
        vorclip::Paths64 polygons;
        if (!vorclip::InflatePaths({line}, delta, join, end, 1e6, std::max(chord / accuracy, 0.25), polygons))
            return;
        // Only a wire that crosses itself encloses holes: the tree of the few
        // polygons splices them into their outlines.
        if (polygons.size() > 1) {
            vorclip::PolyTree64 tree;
            if (!vorclip::BooleanOp(vorclip::ClipType::Union, vorclip::FillRule::NonZero, polygons, {}, tree))
                return;
            polygons.clear();
            PolyTreeToVorantPaths(tree, polygons);
        }
        std::vector<double> xy;
        for (const vorclip::Path64& polygon : polygons) {
            xy.clear();
            for (const vorclip::Point64& v : polygon) {
                xy.push_back(static_cast<double>(v.x) * accuracy + cx);
                xy.push_back(static_cast<double>(v.y) * accuracy + cy);
            }
            CurrentDXFWriter->WritePolyline(xy.data(), static_cast<int>(polygon.size()), 1, GetLayer());
        }
        return;
    }
    const std::vector<double> xy = PointsOf(this);
    CurrentDXFWriter->WritePolyline(xy.data(), static_cast<int>(xy.size() / 2), 0, GetLayer());
}

// ---------------------------------------------------------------- every kind

void TVorObject::WriteDXF() const
{
    NoteReference(this, CurrentDXFWriter->Unwritten);
    switch (Kind()) {
    case okRect:
    case okBox:
    case okRPoly:
    case okTrapezoid:
    case okArc:
        if (CurrentDXFWriter->WriteLayer(GetLayer()))
            WriteAsPolygon(this, &TDpPoly::WriteDXF);
        break;
    case okCircle:
        if (CurrentDXFWriter->WriteLayer(GetLayer()))
            AsCircle(this)->WriteDXFShape();
        break;
    case okPoly:
        if (CurrentDXFWriter->WriteLayer(GetLayer()))
            AsPoly(this)->WriteDXFShape();
        break;
    case okSymbol:
    case okArray:
        if (PlacesNothing(this))
            LeftOut(this, CurrentDXFWriter->Unwritten, CurrentDXFWriter->AllLayers, true);
        else if (Kind() == okSymbol)
            AsSymbol(this)->WriteDXFShape();
        else
            AsArray(this)->WriteDXFShape();
        break;
    case okWire:
        if (CurrentDXFWriter->WriteLayer(GetLayer()))
            AsWire(this)->WriteDXFShape();
        break;
    case okRing:
        if (CurrentDXFWriter->WriteLayer(GetLayer()))
            WriteAsPolygon(this, &TDpPoly::WriteDXF);
        break;
    default:
        LeftOut(this, CurrentDXFWriter->Unwritten, CurrentDXFWriter->AllLayers,
                CurrentDXFWriter->WriteLayer(GetLayer()));
        break;
    }
}

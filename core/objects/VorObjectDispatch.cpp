// The per-kind dispatch of `TVorObject`: one switch per operation over the
// kind byte. A kind whose view does not (yet) carry an operation gets the
// operation's default: no output, null, false, or the value handed in.

#include "core/objects/VorObject.h"

#include "core/geometry/BooleanEngine.h"
#include "core/geometry/VorTempMem.h"
#include "core/objects/DpArc.h"
#include "core/objects/DpArray.h"
#include "core/objects/DpBitmap.h"
#include "core/objects/DpBox.h"
#include "core/objects/DpCircle.h"
#include "core/objects/DpComment.h"
#include "core/objects/DpGroup.h"
#include "core/objects/DpMeasurement.h"
#include "core/objects/DpParameter.h"
#include "core/objects/DpPoly.h"
#include "core/objects/DpRPoly.h"
#include "core/objects/DpRect.h"
#include "core/objects/DpRing.h"
#include "core/objects/DpScript.h"
#include "core/objects/DpSnapNode.h"
#include "core/objects/DpSymbol.h"
#include "core/objects/DpTrapezoid.h"
#include "core/objects/DpWire.h"
#include "core/objects/KindViews.h"
#include "core/objects/VorSnapItem.h"

#include <QGuiApplication>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Corners, vertices and points of the kinds that have them, in the order
// that decides ties; empty for the others.
std::vector<double> NodeCandidates(const TVorObject* o)
{
    // The points are kept flat as x, y pairs, so point i sits at xy[2 * i] and xy[2 * i + 1]. Both
    // users, GetNodes and FindSnapNode, rely on that layout and treat an empty vector as a record
    // without points.
    std::vector<double> xy;
    switch (o->Kind()) {
    case okRect: {
        double v[4];
        static_cast<const TDpRect*>(o)->GetData(v);
        // The two stored corners are spread to four by walking round the rectangle. With v = {0,
        // 0, 10, 5} the points are (0,0), (10,0), (10,5), (0,5). NearestNode keeps the first point
        // on a tie, so a cursor at the exact centre picks (v[0], v[1]).
        xy = {v[0], v[1], v[2], v[1], v[2], v[3], v[0], v[3]};
        break;
    }
    case okBox:
        // Four corners of two values each. The vector needs its full size before the call, because
        // CalculateNodes gets a bare pointer and cannot grow it.
        xy.resize(8);
        static_cast<const TDpBox*>(o)->CalculateNodes(xy.data());
        break;
    case okRPoly:
        xy = static_cast<const TDpRPoly*>(o)->Vertices();
        break;
    case okTrapezoid:
        xy.resize(8);
        static_cast<const TDpTrapezoid*>(o)->GetData(xy.data());
        break;
    case okPoly: {
        const auto* p = static_cast<const TDpPoly*>(o);
        // The count is widened to size_t before it is doubled, so the product is not formed in a
        // narrower type. The same count is then given to GetData, which keeps the buffer and the
        // number of points asked for in step.
        xy.resize(2 * size_t{p->GetNumPoints()});
        p->GetData(xy.data(), p->GetNumPoints());
        break;
    }
    case okWire: {
        const auto* w = static_cast<const TDpWire*>(o);
        xy.resize(2 * size_t{w->GetNumPoints()});
        w->GetData(xy.data(), w->GetNumPoints());
        break;
    }
    case okCircle:
        // Arcs, rings and measurements have no case here, unlike the circle. FindSnapNode fetches
        // their points itself, so adding one of them to this switch would also make GetNodes list
        // its points.
        xy = static_cast<const TDpCircle*>(o)->Outline();
        break;
    case okSnapNode: {
        const auto* s = static_cast<const TDpSnapNode*>(o);
        // Only FindSnapNode gets here for a snap node. GetNodes turns to GetSnapNodes first, since
        // a bare coordinate pair would lose the angle.
        xy = {s->X(), s->Y()};
        break;
    }
    default:
        break;
    }
    return xy;
}

// Instances find their symbols in the layout whose records are walked.
const TQ5Layout* InstanceLayout()
{
    // The layout is looked up anew at each use and is not a parameter of the TVorObject
    // operations. What a symbol or array record answers therefore depends on the
    // TInstanceLayoutScope in effect at the moment of the call, not on the record alone.
    return TInstanceLayoutScope::Current();
}

} // namespace

// Writes one x, y pair into xy. CalcEditNodes also falls back on this for kinds that offer a
// single edit node, so a kind's answer here can double as its drag handle.
void TVorObject::GetSelectNode(double* xy) const
{
    switch (Kind()) {
    case okRect: AsRect(this)->GetSelectNode(xy); return;
    case okBox: AsBox(this)->GetSelectNode(xy); return;
    case okRPoly: AsRPoly(this)->GetSelectNode(xy); return;
    case okPoly: AsPoly(this)->GetSelectNode(xy); return;
    case okSymbol: AsSymbol(this)->GetSelectNode(xy); return;
    case okArray: AsArray(this)->GetSelectNode(xy); return;
    case okWire: AsWire(this)->GetSelectNode(xy); return;
    case okTrapezoid: AsTrapezoid(this)->GetSelectNode(xy); return;
    case okSnapNode: AsSnapNode(this)->GetSelectNode(xy); return;
    case okBitmap: AsBitmap(this)->GetSelectNode(xy); return;
    case okCircle: AsCircle(this)->GetSelectNode(xy); return;
    case okArc: AsArc(this)->GetSelectNode(xy); return;
    case okMeasurement: AsMeasurement(this)->GetSelectNode(xy); return;
    case okComment: AsComment(this)->GetSelectNode(xy); return;
    case okRing: AsRing(this)->GetSelectNode(xy); return;
    case okScript: AsScript(this)->GetSelectNode(xy); return;
    case okGroup: AsGroup(this)->GetSelectNode(xy); return;
    default: break;
    }
    // Of the listed kinds only okParameter ends here. The origin is written so that the caller
    // does not read an unset pair.
    xy[0] = 0.0;
    xy[1] = 0.0;
}

// The four values are xmin, ymin, xmax, ymax, the order GetObjectBounds unpacks. A kind without a
// case leaves box as it was, so a caller that may meet one has to fill it beforehand. Symbols and
// arrays need the layout as well, because their extent comes from what they place.
void TVorObject::GetMinMax(double* box) const
{
    switch (Kind()) {
    case okRect: AsRect(this)->GetMinMax(box); break;
    case okBox: AsBox(this)->GetMinMax(box); break;
    case okRPoly: AsRPoly(this)->GetMinMax(box); break;
    case okPoly: AsPoly(this)->GetMinMax(box); break;
    case okSymbol: AsSymbol(this)->GetMinMax(InstanceLayout(), box); break;
    case okArray: AsArray(this)->GetMinMax(InstanceLayout(), box); break;
    case okWire: AsWire(this)->GetMinMax(box); break;
    case okTrapezoid: AsTrapezoid(this)->GetMinMax(box); break;
    case okSnapNode: AsSnapNode(this)->GetMinMax(box); break;
    case okBitmap: AsBitmap(this)->GetMinMax(box); break;
    case okCircle: AsCircle(this)->GetMinMax(box); break;
    case okArc: AsArc(this)->GetMinMax(box); break;
    case okMeasurement: AsMeasurement(this)->GetMinMax(box); break;
    case okComment: AsComment(this)->GetMinMax(box); break;
    case okRing: AsRing(this)->GetMinMax(box); break;
    case okScript: AsScript(this)->GetMinMax(box); break;
    case okGroup: AsGroup(this)->GetMinMax(box); break;
    default: break;
    }
}

// The same bounds as GetMinMax, given as four references. The case list repeats that of GetMinMax,
// so a new kind with an extent has to be added in both places; added only there, it would still
// leave the references untouched here.
void TVorObject::GetObjectBounds(double& xmin, double& ymin, double& xmax, double& ymax) const
{
    switch (Kind()) {
    case okSymbol:
    case okArray:
    case okRect:
    case okBox:
    case okRPoly:
    case okPoly:
    case okWire:
    case okSnapNode:
    case okTrapezoid:
    case okBitmap:
    case okCircle:
    case okArc:
    case okMeasurement:
    case okComment:
    case okRing:
    case okScript:
    case okGroup: {
        // The box starts from the caller's values, so anything the kind's GetMinMax does not write
        // comes back as it was handed in and not as stack garbage.
        double box[4] = {xmin, ymin, xmax, ymax};
        GetMinMax(box);
        xmin = box[0];
        ymin = box[1];
        xmax = box[2];
        ymax = box[3];
        break;
    }
    default:
        break;
    }
}

// Differs from GetObjectBounds for scripts only, which have a second way of working out their
// extent.
void TVorObject::GetObjectBoundsSmart(double& xmin, double& ymin, double& xmax, double& ymax) const
{
    if (Kind() == okScript) {
        // This box is not seeded from the references as in GetObjectBounds. GetMinMaxSmart has to
        // set all four values, and what the caller held before is overwritten.
        double box[4];
        AsScript(this)->GetMinMaxSmart(box);
        xmin = box[0];
        ymin = box[1];
        xmax = box[2];
        ymax = box[3];
        return;
    }
    GetObjectBounds(xmin, ymin, xmax, ymax);
}

// Only polygons and wires count their points in the rectangle. Zero for another kind means that
// the question does not apply, not that its corners lie outside.
unsigned TVorObject::NumNodesInRange(double x1, double y1, double x2, double y2) const
{
    switch (Kind()) {
    case okPoly: return AsPoly(this)->NumNodesInRange(x1, y1, x2, y2);
    case okWire: return AsWire(this)->NumNodesInRange(x1, y1, x2, y2);
    default: return 0;
    }
}

// The count has to agree with what CalcEditNodes writes for the same record. Most kinds with a
// case have a fixed number and answer without looking at the record; for polygons, wires and rings
// it is asked of the record itself.
unsigned TVorObject::NumEditNodes() const
{
    switch (Kind()) {
    case okRect: return TDpRect::NumEditNodes();
    case okBox: return TDpBox::NumEditNodes();
    case okRPoly: return TDpRPoly::NumEditNodes();
    case okPoly: return AsPoly(this)->NumEditNodes();
    case okWire: return AsWire(this)->NumEditNodes();
    case okTrapezoid: return TDpTrapezoid::NumEditNodes();
    case okBitmap: return TDpBitmap::NumEditNodes();
    case okCircle: return TDpCircle::NumEditNodes();
    case okArc: return TDpArc::NumEditNodes();
    case okMeasurement: return TDpMeasurement::NumEditNodes();
    case okRing: return AsRing(this)->NumEditNodes();
    case okArray: return TDpArray::NumEditNodes();
    // What falls out of the switch is symbols, snap nodes, comments, scripts, parameters, groups
    // and unknown kinds. All but the group report one node, which CalcEditNodes then takes from
    // GetSelectNode.
    default: break;
    }
    // A group is moved as a whole: it offers no node to edit.
    return Kind() == okGroup ? 0 : 1;
}

// Fills xy with x, y pairs, one for each node NumEditNodes reports, so the buffer needs twice that
// many doubles. The second parameter has no name and is ignored.
void TVorObject::CalcEditNodes(double* xy, int)
{
    switch (Kind()) {
    case okRect: AsRect(this)->CalcEditNodes(xy); return;
    case okBox: AsBox(this)->CalcEditNodes(xy); return;
    case okRPoly: AsRPoly(this)->CalcEditNodes(xy); return;
    case okPoly: AsPoly(this)->CalcEditNodes(xy); return;
    case okWire: AsWire(this)->CalcEditNodes(xy); return;
    case okTrapezoid: AsTrapezoid(this)->CalcEditNodes(xy); return;
    case okBitmap: AsBitmap(this)->CalcEditNodes(xy); return;
    case okCircle: AsCircle(this)->CalcEditNodes(xy); return;
    case okArc: AsArc(this)->CalcEditNodes(xy); return;
    case okMeasurement: AsMeasurement(this)->CalcEditNodes(xy); return;
    case okRing: AsRing(this)->CalcEditNodes(xy); return;
    case okArray: AsArray(this)->CalcEditNodes(xy); return;
    default: break;
    }
    // The test keeps the fallback in step with the count: a symbol reports one node and gets its
    // select node, while a group reports none and xy stays untouched. Without it a group would
    // write a pair into a buffer that may have been sized for zero.
    if (NumEditNodes() == 1)
        GetSelectNode(xy);
}

// Builds the record that results from dragging the n nodes whose indices are in `nodes` by (dx,
// dy). The method is const, so the edit shows in the returned record and the caller decides
// whether it replaces this one.
TVorObject* TVorObject::CalcEditedObject(const unsigned* nodes, unsigned n, double dx, double dy) const
{
    switch (Kind()) {
    case okRect: return AsRect(this)->CalcEditedObject(nodes, n, dx, dy);
    case okBox: return AsBox(this)->CalcEditedObject(nodes, n, dx, dy);
    case okRPoly: return AsRPoly(this)->CalcEditedObject(nodes, n, dx, dy);
    case okPoly: return AsPoly(this)->CalcEditedObject(nodes, n, dx, dy);
    case okWire: return AsWire(this)->CalcEditedObject(nodes, n, dx, dy);
    case okTrapezoid: return AsTrapezoid(this)->CalcEditedObject(nodes, n, dx, dy);
    case okArray: return AsArray(this)->CalcEditedObject(nodes, n, dx, dy);
    // The modifier keys are read here at call time and not passed in, so the same nodes and
    // offsets can give a different bitmap record depending on the keyboard. It also ties this one
    // case to the GUI application object, while the other kinds depend on their arguments alone.
    case okBitmap:
        // Ctrl held during the drag moves the pins over the picture.
        return AsBitmap(this)->CalcEditedObject(
            nodes, n, dx, dy, QGuiApplication::keyboardModifiers().testFlag(Qt::ControlModifier));
    case okCircle: return AsCircle(this)->CalcEditedObject(nodes, n, dx, dy);
    case okArc: return AsArc(this)->CalcEditedObject(nodes, n, dx, dy);
    case okMeasurement: return AsMeasurement(this)->CalcEditedObject(nodes, n, dx, dy);
    case okRing: return AsRing(this)->CalcEditedObject(nodes, n, dx, dy);
    default: break;
    }
    // A kind without editable nodes is not answered with null as in Move. Its own Length() words
    // go through TempMem and the node list and offsets have no effect, so the caller gets a record
    // in either case.
    return TempMem.Pt_obj(Length(), this);
}

// Snap nodes, measurements, comments, arrays and parameters have no case and are never hit by
// their interior. Snap nodes, measurements and comments can still be hit through OutlineAt, so a
// point test that should find them has to ask both.
bool TVorObject::InteriorAt(double x, double y) const
{
    switch (Kind()) {
    case okRect: return AsRect(this)->InteriorAt(x, y);
    case okBox: return AsBox(this)->InteriorAt(x, y);
    case okRPoly: return AsRPoly(this)->InteriorAt(x, y);
    case okPoly: return AsPoly(this)->InteriorAt(x, y);
    case okSymbol: return AsSymbol(this)->InteriorAt(InstanceLayout(), x, y);
    case okWire: return AsWire(this)->InteriorAt(x, y);
    case okTrapezoid: return AsTrapezoid(this)->InteriorAt(x, y);
    case okBitmap: return AsBitmap(this)->InteriorAt(x, y);
    case okCircle: return AsCircle(this)->InteriorAt(x, y);
    case okArc: return AsArc(this)->InteriorAt(x, y);
    case okRing: return AsRing(this)->InteriorAt(x, y);
    case okScript: return AsScript(this)->InteriorAt(x, y);
    case okGroup: return AsGroup(this)->InteriorAt(x, y);
    default: return false;
    }
}

// Covers three kinds that InteriorAt does not: snap nodes, measurements and comments. Arrays have
// a case in neither of the two point tests, only in InRange. The tolerance goes to the kind
// unscaled, in the same units as x and y.
bool TVorObject::OutlineAt(double x, double y, double tol) const
{
    switch (Kind()) {
    case okRect: return AsRect(this)->OutlineAt(x, y, tol);
    case okBox: return AsBox(this)->OutlineAt(x, y, tol);
    case okRPoly: return AsRPoly(this)->OutlineAt(x, y, tol);
    case okPoly: return AsPoly(this)->OutlineAt(x, y, tol);
    case okSymbol: return AsSymbol(this)->OutlineAt(InstanceLayout(), x, y, tol);
    case okWire: return AsWire(this)->OutlineAt(x, y, tol);
    case okTrapezoid: return AsTrapezoid(this)->OutlineAt(x, y, tol);
    case okSnapNode: return AsSnapNode(this)->OutlineAt(x, y, tol);
    case okBitmap: return AsBitmap(this)->OutlineAt(x, y, tol);
    case okCircle: return AsCircle(this)->OutlineAt(x, y, tol);
    case okArc: return AsArc(this)->OutlineAt(x, y, tol);
    case okMeasurement: return AsMeasurement(this)->OutlineAt(x, y, tol);
    case okComment: return AsComment(this)->OutlineAt(x, y, tol);
    case okRing: return AsRing(this)->OutlineAt(x, y, tol);
    case okScript: return AsScript(this)->OutlineAt(x, y, tol);
    case okGroup: return AsGroup(this)->OutlineAt(x, y, tol);
    default: return false;
    }
}

// Unlike the two point tests, this one also reaches arrays, which need the layout to know what
// they place. Of the listed kinds only a parameter is never in range.
bool TVorObject::InRange(double x1, double y1, double x2, double y2, bool whole) const
{
    switch (Kind()) {
    case okRect: return AsRect(this)->InRange(x1, y1, x2, y2, whole);
    case okBox: return AsBox(this)->InRange(x1, y1, x2, y2, whole);
    case okRPoly: return AsRPoly(this)->InRange(x1, y1, x2, y2, whole);
    case okPoly: return AsPoly(this)->InRange(x1, y1, x2, y2, whole);
    case okSymbol: return AsSymbol(this)->InRange(InstanceLayout(), x1, y1, x2, y2, whole);
    case okArray: return AsArray(this)->InRange(InstanceLayout(), x1, y1, x2, y2, whole);
    case okWire: return AsWire(this)->InRange(x1, y1, x2, y2, whole);
    case okTrapezoid: return AsTrapezoid(this)->InRange(x1, y1, x2, y2, whole);
    case okSnapNode: return AsSnapNode(this)->InRange(x1, y1, x2, y2, whole);
    case okBitmap: return AsBitmap(this)->InRange(x1, y1, x2, y2, whole);
    case okCircle: return AsCircle(this)->InRange(x1, y1, x2, y2, whole);
    case okArc: return AsArc(this)->InRange(x1, y1, x2, y2, whole);
    case okMeasurement: return AsMeasurement(this)->InRange(x1, y1, x2, y2, whole);
    case okComment: return AsComment(this)->InRange(x1, y1, x2, y2, whole);
    case okRing: return AsRing(this)->InRange(x1, y1, x2, y2, whole);
    case okScript: return AsScript(this)->InRange(x1, y1, x2, y2, whole);
    case okGroup: return AsGroup(this)->InRange(x1, y1, x2, y2, whole);
    default: return false;
    }
}

// Polygons and wires are the two kinds with a longer form. Here they are always asked for the
// short one; the overload with `extra` asks for the other.
void TVorObject::PrintInfo(std::string* s) const
{
    switch (Kind()) {
    case okRect: AsRect(this)->PrintInfo(s); return;
    case okBox: AsBox(this)->PrintInfo(s); return;
    case okRPoly: AsRPoly(this)->PrintInfo(s); return;
    case okPoly: AsPoly(this)->PrintInfo(s, false); return;
    case okSymbol: AsSymbol(this)->PrintInfo(InstanceLayout(), s); return;
    case okArray: AsArray(this)->PrintInfo(InstanceLayout(), s); return;
    case okWire: AsWire(this)->PrintInfo(s, false); return;
    case okTrapezoid: AsTrapezoid(this)->PrintInfo(s); return;
    case okSnapNode: AsSnapNode(this)->PrintInfo(s); return;
    case okBitmap: AsBitmap(this)->PrintInfo(s); return;
    case okCircle: AsCircle(this)->PrintInfo(s); return;
    case okArc: AsArc(this)->PrintInfo(s); return;
    case okMeasurement: AsMeasurement(this)->PrintInfo(s); return;
    case okComment: AsComment(this)->PrintInfo(s); return;
    case okRing: AsRing(this)->PrintInfo(s); return;
    case okScript: AsScript(this)->PrintInfo(s); return;
    case okGroup: AsGroup(this)->PrintInfo(s); return;
    case okParameter: AsParameter(this)->PrintInfo(s); return;
    default: break;
    }
    // Every listed kind returned above, so only an unknown kind byte gets here. The string is
    // emptied so that a caller reusing it from record to record does not show the previous
    // record's text.
    s->clear();
}

// The flag matters to polygons and wires only; for the other kinds it is dropped and both
// overloads give the same text. With `extra` false the result equals that of the one-argument form
// for every kind.
void TVorObject::PrintInfo(std::string* s, bool extra) const
{
    if (Kind() == okPoly)
        AsPoly(this)->PrintInfo(s, extra);
    else if (Kind() == okWire)
        AsWire(this)->PrintInfo(s, extra);
    else
        PrintInfo(s);
}

// An unknown kind leaves the string as it was, whereas PrintInfo clears it. A caller that reuses
// one string has to empty it first if it may meet such a record.
void TVorObject::ObjectInfo(std::string* s) const
{
    switch (Kind()) {
    case okRect: AsRect(this)->ObjectInfo(s); break;
    case okBox: AsBox(this)->ObjectInfo(s); break;
    case okRPoly: AsRPoly(this)->ObjectInfo(s); break;
    case okPoly: AsPoly(this)->ObjectInfo(s); break;
    case okSymbol: AsSymbol(this)->ObjectInfo(InstanceLayout(), s); break;
    case okArray: AsArray(this)->ObjectInfo(InstanceLayout(), s); break;
    case okWire: AsWire(this)->ObjectInfo(s); break;
    case okTrapezoid: AsTrapezoid(this)->ObjectInfo(s); break;
    case okSnapNode: AsSnapNode(this)->ObjectInfo(s); break;
    case okBitmap: AsBitmap(this)->ObjectInfo(s); break;
    case okCircle: AsCircle(this)->ObjectInfo(s); break;
    case okArc: AsArc(this)->ObjectInfo(s); break;
    case okMeasurement: AsMeasurement(this)->ObjectInfo(s); break;
    case okComment: AsComment(this)->ObjectInfo(s); break;
    case okRing: AsRing(this)->ObjectInfo(s); break;
    case okScript: AsScript(this)->ObjectInfo(s); break;
    case okGroup: AsGroup(this)->ObjectInfo(s); break;
    case okParameter: AsParameter(this)->ObjectInfo(s); break;
    default: break;
    }
}

// Bitmaps and comments have no case in any of the three script writers, so they leave the string
// untouched and nothing tells the caller that a record was skipped. Parameters do have one,
// although they have no geometry to move or measure here.
void TVorObject::C_script(std::string* s) const
{
    switch (Kind()) {
    case okRect: AsRect(this)->C_script(s); break;
    case okBox: AsBox(this)->C_script(s); break;
    case okRPoly: AsRPoly(this)->C_script(s); break;
    case okPoly: AsPoly(this)->C_script(s); break;
    case okSymbol: AsSymbol(this)->C_script(InstanceLayout(), s); break;
    case okArray: AsArray(this)->C_script(InstanceLayout(), s); break;
    case okWire: AsWire(this)->C_script(s); break;
    case okTrapezoid: AsTrapezoid(this)->C_script(s); break;
    case okSnapNode: AsSnapNode(this)->C_script(s); break;
    case okCircle: AsCircle(this)->C_script(s); break;
    case okArc: AsArc(this)->C_script(s); break;
    case okMeasurement: AsMeasurement(this)->C_script(s); break;
    case okRing: AsRing(this)->C_script(s); break;
    case okScript: AsScript(this)->C_script(s); break;
    case okGroup: AsGroup(this)->C_script(s); break;
    case okParameter: AsParameter(this)->C_script(s); break;
    default: break;
    }
}

// Covers the same kinds as C_script and Lua_script. A kind that gains script output needs a case
// in all three, or it will be missing from one language without any error.
void TVorObject::Matlab_script(std::string* s) const
{
    switch (Kind()) {
    case okRect: AsRect(this)->Matlab_script(s); break;
    case okBox: AsBox(this)->Matlab_script(s); break;
    case okRPoly: AsRPoly(this)->Matlab_script(s); break;
    case okPoly: AsPoly(this)->Matlab_script(s); break;
    case okSymbol: AsSymbol(this)->Matlab_script(InstanceLayout(), s); break;
    case okArray: AsArray(this)->Matlab_script(InstanceLayout(), s); break;
    case okWire: AsWire(this)->Matlab_script(s); break;
    case okTrapezoid: AsTrapezoid(this)->Matlab_script(s); break;
    case okSnapNode: AsSnapNode(this)->Matlab_script(s); break;
    case okCircle: AsCircle(this)->Matlab_script(s); break;
    case okArc: AsArc(this)->Matlab_script(s); break;
    case okMeasurement: AsMeasurement(this)->Matlab_script(s); break;
    case okRing: AsRing(this)->Matlab_script(s); break;
    case okScript: AsScript(this)->Matlab_script(s); break;
    case okGroup: AsGroup(this)->Matlab_script(s); break;
    case okParameter: AsParameter(this)->Matlab_script(s); break;
    default: break;
    }
}

// Symbols and arrays are the two cases that take the layout, as in the other two writers, so a
// script has to be written while the right layout scope is current.
void TVorObject::Lua_script(std::string* s) const
{
    switch (Kind()) {
    case okRect: AsRect(this)->Lua_script(s); break;
    case okBox: AsBox(this)->Lua_script(s); break;
    case okRPoly: AsRPoly(this)->Lua_script(s); break;
    case okPoly: AsPoly(this)->Lua_script(s); break;
    case okSymbol: AsSymbol(this)->Lua_script(InstanceLayout(), s); break;
    case okArray: AsArray(this)->Lua_script(InstanceLayout(), s); break;
    case okWire: AsWire(this)->Lua_script(s); break;
    case okTrapezoid: AsTrapezoid(this)->Lua_script(s); break;
    case okSnapNode: AsSnapNode(this)->Lua_script(s); break;
    case okCircle: AsCircle(this)->Lua_script(s); break;
    case okArc: AsArc(this)->Lua_script(s); break;
    case okMeasurement: AsMeasurement(this)->Lua_script(s); break;
    case okRing: AsRing(this)->Lua_script(s); break;
    case okScript: AsScript(this)->Lua_script(s); break;
    case okGroup: AsGroup(this)->Lua_script(s); break;
    case okParameter: AsParameter(this)->Lua_script(s); break;
    default: break;
    }
}

// The method is const and the outcome is the returned record. Null means that the kind cannot be
// moved, which among the listed kinds is true of okParameter only, so callers that walk mixed
// records have to test the result before using it.
TVorObject* TVorObject::Move(double dx, double dy) const
{
    switch (Kind()) {
    case okRect: return AsRect(this)->Move(dx, dy);
    case okBox: return AsBox(this)->Move(dx, dy);
    case okRPoly: return AsRPoly(this)->Move(dx, dy);
    case okPoly: return AsPoly(this)->Move(dx, dy);
    case okSymbol: return AsSymbol(this)->Move(dx, dy);
    case okArray: return AsArray(this)->Move(dx, dy);
    case okWire: return AsWire(this)->Move(dx, dy);
    case okTrapezoid: return AsTrapezoid(this)->Move(dx, dy);
    case okSnapNode: return AsSnapNode(this)->Move(dx, dy);
    case okBitmap: return AsBitmap(this)->Move(dx, dy);
    case okCircle: return AsCircle(this)->Move(dx, dy);
    case okArc: return AsArc(this)->Move(dx, dy);
    case okMeasurement: return AsMeasurement(this)->Move(dx, dy);
    case okComment: return AsComment(this)->Move(dx, dy);
    case okRing: return AsRing(this)->Move(dx, dy);
    case okScript: return AsScript(this)->Move(dx, dy);
    case okGroup: return AsGroup(this)->Move(dx, dy);
    default: return nullptr;
    }
}

// The point and the two factors go to the kind as given; nothing is filtered here, so a zero or
// negative factor is for each kind's Size to handle. Parameters and unknown kinds give null, as in
// Move.
TVorObject* TVorObject::Size(double x0, double y0, double fx, double fy) const
{
    switch (Kind()) {
    case okRect: return AsRect(this)->Size(x0, y0, fx, fy);
    case okBox: return AsBox(this)->Size(x0, y0, fx, fy);
    case okRPoly: return AsRPoly(this)->Size(x0, y0, fx, fy);
    case okPoly: return AsPoly(this)->Size(x0, y0, fx, fy);
    case okSymbol: return AsSymbol(this)->Size(x0, y0, fx, fy);
    case okArray: return AsArray(this)->Size(x0, y0, fx, fy);
    case okWire: return AsWire(this)->Size(x0, y0, fx, fy);
    case okTrapezoid: return AsTrapezoid(this)->Size(x0, y0, fx, fy);
    case okSnapNode: return AsSnapNode(this)->Size(x0, y0, fx, fy);
    case okBitmap: return AsBitmap(this)->Size(x0, y0, fx, fy);
    case okCircle: return AsCircle(this)->Size(x0, y0, fx, fy);
    case okArc: return AsArc(this)->Size(x0, y0, fx, fy);
    case okMeasurement: return AsMeasurement(this)->Size(x0, y0, fx, fy);
    case okComment: return AsComment(this)->Size(x0, y0, fx, fy);
    case okRing: return AsRing(this)->Size(x0, y0, fx, fy);
    case okScript: return AsScript(this)->Size(x0, y0, fx, fy);
    case okGroup: return AsGroup(this)->Size(x0, y0, fx, fy);
    default: return nullptr;
    }
}

// The angle is passed through without conversion or reduction, so its unit and range are what the
// kinds' Rotate expects. The kinds that give null are the same as for Move and Size.
TVorObject* TVorObject::Rotate(double x0, double y0, double angle) const
{
    switch (Kind()) {
    case okRect: return AsRect(this)->Rotate(x0, y0, angle);
    case okBox: return AsBox(this)->Rotate(x0, y0, angle);
    case okRPoly: return AsRPoly(this)->Rotate(x0, y0, angle);
    case okPoly: return AsPoly(this)->Rotate(x0, y0, angle);
    case okSymbol: return AsSymbol(this)->Rotate(x0, y0, angle);
    case okArray: return AsArray(this)->Rotate(x0, y0, angle);
    case okWire: return AsWire(this)->Rotate(x0, y0, angle);
    case okTrapezoid: return AsTrapezoid(this)->Rotate(x0, y0, angle);
    case okSnapNode: return AsSnapNode(this)->Rotate(x0, y0, angle);
    case okBitmap: return AsBitmap(this)->Rotate(x0, y0, angle);
    case okCircle: return AsCircle(this)->Rotate(x0, y0, angle);
    case okArc: return AsArc(this)->Rotate(x0, y0, angle);
    case okMeasurement: return AsMeasurement(this)->Rotate(x0, y0, angle);
    case okComment: return AsComment(this)->Rotate(x0, y0, angle);
    case okRing: return AsRing(this)->Rotate(x0, y0, angle);
    case okScript: return AsScript(this)->Rotate(x0, y0, angle);
    case okGroup: return AsGroup(this)->Rotate(x0, y0, angle);
    default: return nullptr;
    }
}

// The matrix pointer is handed on unread. CrossSection with a matrix builds on this method and
// depends on null being the answer when no transformed record exists.
TVorObject* TVorObject::Transform(const TVorMatrix* m) const
{
    switch (Kind()) {
    case okRect: return AsRect(this)->Transform(m);
    case okBox: return AsBox(this)->Transform(m);
    case okRPoly: return AsRPoly(this)->Transform(m);
    case okPoly: return AsPoly(this)->Transform(m);
    case okSymbol: return AsSymbol(this)->Transform(m);
    case okArray: return AsArray(this)->Transform(m);
    case okWire: return AsWire(this)->Transform(m);
    case okTrapezoid: return AsTrapezoid(this)->Transform(m);
    case okSnapNode: return AsSnapNode(this)->Transform(m);
    case okBitmap: return AsBitmap(this)->Transform(m);
    case okCircle: return AsCircle(this)->Transform(m);
    case okArc: return AsArc(this)->Transform(m);
    case okMeasurement: return AsMeasurement(this)->Transform(m);
    case okComment: return AsComment(this)->Transform(m);
    case okRing: return AsRing(this)->Transform(m);
    case okScript: return AsScript(this)->Transform(m);
    case okGroup: return AsGroup(this)->Transform(m);
    default: return nullptr;
    }
}

TVorObject* TVorObject::Polygon() const
{
    // Counted before the switch, so a call for a kind without an outline counts too: one rectangle
    // and one group raise the counter by 2 though only one record is made. Relaxed order is enough
    // because no other data is published through the counter.
    PolygonsBuilt.fetch_add(1, std::memory_order_relaxed);
    switch (Kind()) {
    case okRect: return AsRect(this)->Polygon();
    case okBox: return AsBox(this)->Polygon();
    case okRPoly: return AsRPoly(this)->Polygon();
    case okPoly: return AsPoly(this)->Polygon();
    case okWire: return AsWire(this)->Polygon();
    case okTrapezoid: return AsTrapezoid(this)->Polygon();
    case okCircle: return AsCircle(this)->Polygon();
    case okArc: return AsArc(this)->Polygon();
    case okRing: return AsRing(this)->Polygon();
    // The kinds that give null here are the ones for which PolygonLength gives 0. A kind added to
    // one switch has to be added to the other, or space weighed in advance will not match what is
    // built.
    default: return nullptr;
    }
}

uint32_t TVorObject::PolygonLength() const
{
    // Counted for every call, including those that end in 0, just as Polygon counts its own calls.
    PolygonLengthsWeighed.fetch_add(1, std::memory_order_relaxed);
    switch (Kind()) {
    // These three always have four corners, so the record need not be read.
    case okRect:
    case okBox:
    case okTrapezoid: return TDpPoly::RecordLength(4);
    // A negative node count is raised to 0 before the conversion. Cast directly, -1 would become
    // 4294967295 points and ask for an enormous record.
    case okRPoly: return TDpPoly::RecordLength(static_cast<unsigned>(std::max(0, AsRPoly(this)->GetNumNodes())));
    // The record already is a polygon, so its own length word is the answer.
    case okPoly: return Length();
    // Passing a null buffer of capacity 0 asks CalculateNodes for the number of points only;
    // nothing is written.
    case okWire: return TDpPoly::RecordLength(AsWire(this)->CalculateNodes(nullptr, 0, false, 0));
    case okCircle: return TDpPoly::RecordLength(TDpCircle::NumSegments());
    // An arc's polygon is weighed with two points more than its node count: 10 nodes give
    // RecordLength(12). The clamp comes before the addition, so a negative count gives 2 points
    // and not a wrapped number.
    case okArc: return TDpPoly::RecordLength(static_cast<unsigned>(std::max(0, AsArc(this)->GetNumNodes())) + 2);
    case okRing: {
        const unsigned n = AsRing(this)->CalculateNodes(nullptr, 0);
        // A ring without nodes is weighed as 0 and not as the length of an empty polygon record,
        // so it looks like a kind that has no polygon.
        return n != 0 ? TDpPoly::RecordLength(n) : 0;
    }
    default: return 0;
    }
}

// Kinds without a case answer TShapes::Kept(). Scripts have a case of their own but groups do not,
// so a group comes back as kept whatever its members are. Both arguments reach the kinds
// unchanged.
TShapes TVorObject::GrowShrink(double d, bool flag) const
{
    switch (Kind()) {
    case okRect: return AsRect(this)->GrowShrink(d, flag);
    case okBox: return AsBox(this)->GrowShrink(d, flag);
    case okRPoly: return AsRPoly(this)->GrowShrink(d, flag);
    case okPoly: return AsPoly(this)->GrowShrink(d, flag);
    case okWire: return AsWire(this)->GrowShrink(d, flag);
    case okTrapezoid: return AsTrapezoid(this)->GrowShrink(d, flag);
    case okCircle: return AsCircle(this)->GrowShrink(d, flag);
    case okArc: return AsArc(this)->GrowShrink(d, flag);
    case okRing: return AsRing(this)->GrowShrink(d, flag);
    case okScript: return AsScript(this)->GrowShrink(d, flag);
    default: return TShapes::Kept();
    }
}

// The cases are the nine primitive kinds and the bitmap. The overload with a matrix tests for
// exactly this set before it transforms anything, so a kind added here has to pass that test as
// well.
void TVorObject::CrossSection(double length, CrossSectionData* data) const
{
    switch (Kind()) {
    case okRect: AsRect(this)->CrossSection(length, data); break;
    case okBox: AsBox(this)->CrossSection(length, data); break;
    case okRPoly: AsRPoly(this)->CrossSection(length, data); break;
    case okPoly: AsPoly(this)->CrossSection(length, data); break;
    case okWire: AsWire(this)->CrossSection(length, data); break;
    case okTrapezoid: AsTrapezoid(this)->CrossSection(length, data); break;
    case okBitmap: AsBitmap(this)->CrossSection(length, data); break;
    case okCircle: AsCircle(this)->CrossSection(length, data); break;
    case okArc: AsArc(this)->CrossSection(length, data); break;
    case okRing: AsRing(this)->CrossSection(length, data); break;
    default: break;
    }
}

void TVorObject::CrossSection(double length, const TVorMatrix* m, CrossSectionData* data) const
{
    // Symbols, groups, scripts and others do have a Transform, but their result would find no case
    // in the plain CrossSection. Leaving early saves building a record that would then be dropped.
    if (!IsPrimitive() && Kind() != okBitmap)
        return;
    // The transformed record is dispatched on its own kind byte and not on this record's, so a
    // Transform that answers with another kind still reaches the matching code. A null result adds
    // nothing to `data`.
    if (const TVorObject* t = Transform(m))
        t->CrossSection(length, data);
}

// ---------------------------------------------------------------- writers

double TVorObject::Unit(double u) const
{
    // Takes a candidate unit and returns the one that also suits this record. The result can be
    // fed into the next record, so a walk that starts with u and replaces it by each answer ends
    // with a unit that has passed them all.
    switch (Kind()) {
    case okRect: return AsRect(this)->Unit(u);
    case okBox: return AsBox(this)->Unit(u);
    case okRPoly: return AsRPoly(this)->Unit(u);
    case okPoly: return AsPoly(this)->Unit(u);
    case okSymbol: return AsSymbol(this)->Unit(u);
    case okArray: return AsArray(this)->Unit(u);
    case okWire: return AsWire(this)->Unit(u);
    case okTrapezoid: return AsTrapezoid(this)->Unit(u);
    case okSnapNode: return AsSnapNode(this)->Unit(u);
    // Called on the type and not on the record: a bitmap's answer depends on u alone.
    case okBitmap: return TDpBitmap::Unit(u);
    case okCircle: return AsCircle(this)->Unit(u);
    case okArc: return AsArc(this)->Unit(u);
    case okMeasurement: return AsMeasurement(this)->Unit(u);
    case okComment: return AsComment(this)->Unit(u);
    case okRing: return AsRing(this)->Unit(u);
    case okGroup: return AsGroup(this)->Unit(u);
    // Scripts and parameters set no condition of their own and hand the candidate back, which
    // keeps such a chain of calls going. Returning 0 here would spoil the unit for every record
    // after them.
    default: return u;
    }
}

// ---------------------------------------------------------------- boolean engine

bool TVorObject::FeedsBooleanEngine(int kind)
{
    // Groups and scripts answer false, although the two SendToBooleanEngine overloads without a
    // layer have cases for them. A caller that filters by this test therefore does not send either
    // as a whole. Compared with the overload that takes a layer, the only extra kind is the
    // bitmap.
    switch (kind) {
    case okRect:
    case okBox:
    case okRPoly:
    case okPoly:
    case okWire:
    case okTrapezoid:
    case okBitmap:
    case okCircle:
    case okArc:
    case okSymbol:
    case okRing:
    case okArray: return true;
    default: return false;
    }
}

// Sends to the shared engine. The plain shapes go on to the overload below with BoolEngine() as
// the target, while symbols and arrays use their own form without an engine argument. The matrix
// and the operand number pass through unchanged.
void TVorObject::SendToBooleanEngine(const TVorMatrix* m, int operand) const
{
    switch (Kind()) {
    case okRect:
    case okBox:
    case okRPoly:
    case okPoly:
    case okWire:
    case okTrapezoid:
    case okBitmap:
    case okCircle:
    case okArc: SendToBooleanEngine(m, BoolEngine(), operand); break;
    case okRing: SendToBooleanEngine(m, BoolEngine(), operand); break;
    case okSymbol: AsSymbol(this)->SendToBooleanEngine(InstanceLayout(), m, operand); break;
    // Scripts and groups get a null engine together with true, where the overload below passes the
    // engine it was given and false. The flag is needed besides the pointer, because that overload
    // may itself be called with a null engine.
    case okScript: AsScript(this)->SendToBooleanEngine(m, nullptr, operand, true); break;
    case okGroup: AsGroup(this)->SendToBooleanEngine(m, nullptr, operand, true); break;
    case okArray: AsArray(this)->SendToBooleanEngine(InstanceLayout(), m, operand); break;
    default: break;
    }
}

// Sends to the engine the caller names. A null engine is stopped here for wires and trapezoids
// only; the other kinds receive the pointer as it is.
void TVorObject::SendToBooleanEngine(const TVorMatrix* m, TBoolEngine* engine, int operand) const
{
    switch (Kind()) {
    case okRect: AsRect(this)->SendToBooleanEngine(m, engine, operand); break;
    case okBox: AsBox(this)->SendToBooleanEngine(m, engine, operand); break;
    case okRPoly: AsRPoly(this)->SendToBooleanEngine(m, engine, operand); break;
    case okPoly: AsPoly(this)->SendToBooleanEngine(m, engine, operand); break;
    case okWire:
        // The callback calls engine->AddPolygon directly, so a null engine has to be caught before
        // it is built. It captures `engine` and `operand` by reference and is valid only until
        // this call returns.
        if (engine)
            AsWire(this)->BooleanFeed(m, [&](const double* xy, unsigned n) { engine->AddPolygon(xy, n, operand); });
        break;
    case okTrapezoid:
        // As for wires, the kind works out the transformed outline and the callback adds it under
        // the operand, so the null test has to come first here too.
        if (engine)
            AsTrapezoid(this)->BooleanFeed(m, [&](const double* xy, unsigned n) { engine->AddPolygon(xy, n, operand); });
        break;
    case okSymbol: AsSymbol(this)->SendToBooleanEngine(InstanceLayout(), m, engine, operand); break;
    case okArray: AsArray(this)->SendToBooleanEngine(InstanceLayout(), m, engine, operand); break;
    case okBitmap: AsBitmap(this)->SendToBooleanEngine(m, engine, operand); break;
    case okCircle: AsCircle(this)->SendToBooleanEngine(m, engine, operand); break;
    case okArc: AsArc(this)->SendToBooleanEngine(m, engine, operand); break;
    case okRing: AsRing(this)->SendToBooleanEngine(m, engine, operand); break;
    case okScript: AsScript(this)->SendToBooleanEngine(m, engine, operand, false); break;
    case okGroup: AsGroup(this)->SendToBooleanEngine(m, engine, operand, false); break;
    default: break;
    }
}

// Plain shapes are compared with the layer here, whereas symbols and arrays are passed on whatever
// their own record says, since the shapes they place decide. For layer 3, a rectangle on 3 is
// sent, one on 4 is skipped, and a symbol is always asked for its shapes on 3.
void TVorObject::SendToBooleanEngine(int layer, const TVorMatrix* m, int operand) const
{
    switch (Kind()) {
    case okRect:
    case okBox:
    case okRPoly:
    case okPoly:
    case okWire:
    case okTrapezoid:
    case okCircle:
    case okArc:
    case okRing:
        // A match goes on to the overload without a layer, so the shape lands in the shared
        // BoolEngine().
        if (GetLayer() == layer)
            SendToBooleanEngine(m, operand);
        break;
    case okSymbol: AsSymbol(this)->SendToBooleanEngine(InstanceLayout(), layer, m, operand); break;
    case okArray: AsArray(this)->SendToBooleanEngine(InstanceLayout(), layer, m, operand); break;
    // Bitmaps, scripts and groups are not sent by layer, although the overloads without one do
    // take them.
    default: break;
    }
}

// ---------------------------------------------------------------- snapping

void TVorObject::GetSnapNodes(std::vector<TVorSnapItem>& list) const
{
    // Items are appended and the list is not cleared, so one list can collect the nodes of many
    // records. Only wires and snap nodes add any, and a wire adds just its two ends; its inner
    // points come from GetNodes.
    switch (Kind()) {
    case okWire: {
        const auto* w = static_cast<const TDpWire*>(this);
        // A wire without points has no ends to ask for. Leaving here also keeps the four unset
        // coordinates from reaching the list.
        if (w->GetNumPoints() == 0)
            return;
        double x1, y1, x2, y2;
        w->EndNodes(x1, y1, x2, y2);
        // Wire ends are entered without a direction, in contrast to a snap node, which brings its
        // own angle. Both ends carry the wire's layer.
        list.emplace_back(x1, y1, TVorSnapItem::kNoDirection, GetLayer());
        list.emplace_back(x2, y2, TVorSnapItem::kNoDirection, GetLayer());
        break;
    }
    case okSnapNode: {
        const auto* s = static_cast<const TDpSnapNode*>(this);
        list.emplace_back(s->X(), s->Y(), s->Angle(), GetLayer());
        break;
    }
    default:
        break;
    }
}

void TVorObject::GetNodes(std::vector<TVorSnapItem>& list) const
{
    // Snap nodes take the other road because NodeCandidates returns coordinates only, and the item
    // would then be entered without its angle.
    if (Kind() == okSnapNode) {
        GetSnapNodes(list);
        return;
    }
    const std::vector<double> xy = NodeCandidates(this);
    // Writing the bound as i + 1 < size avoids size() - 1, which would wrap round for an empty
    // vector. Eight values give i = 0, 2, 4, 6 and so four items; arcs, rings and measurements
    // have no candidates and add none.
    for (size_t i = 0; i + 1 < xy.size(); i += 2)
        list.emplace_back(xy[i], xy[i + 1], TVorSnapItem::kNoDirection, GetLayer());
}

// Finds the record's point nearest to (x, y) within tol. nx and ny are written only when the
// result is true, so a caller may keep an earlier find in them while it tries further records.
bool TVorObject::FindSnapNode(double x, double y, double& nx, double& ny, double tol) const
{
    std::vector<double> xy;
    // These three kinds are handled apart because NodeCandidates has no points for them. They can
    // be snapped to here, yet GetNodes does not list them.
    if (Kind() == okMeasurement) {
        // A measurement yields two points, hence four values, and GetData needs the room to be
        // there already.
        xy.resize(4);
        static_cast<const TDpMeasurement*>(this)->GetData(xy.data());
    } else if (Kind() == okArc) {
        xy = AsArc(this)->Outline();
    } else if (Kind() == okRing) {
        xy = AsRing(this)->SnapCandidates();
    } else {
        xy = NodeCandidates(this);
    }
    // The tolerance is squared because NearestNode compares squared distances, and strictly. With
    // tol = 5 the limit is 25: a node 3 across and 3 up has 18 and is found, one 3 across and 4 up
    // has exactly 25 and is not. A tolerance of 0 finds nothing, not even an exact hit.
    const int i = NearestNode(x, y, xy.data(), static_cast<int>(xy.size() / 2), tol * tol);
    if (i < 0)
        return false;
    // NearestNode counts points and not values, so the index is doubled: i = 3 reads xy[6] and
    // xy[7].
    nx = xy[2 * size_t(i)];
    ny = xy[2 * size_t(i) + 1];
    return true;
}

// The per-kind dispatch of `TVorObject`: one switch per operation over the
// kind byte. A kind whose view does not (yet) carry an operation gets the
// operation's default: no output, null, false, or the value handed in.

#include "core/objects/VorObject.h"

#include "core/document/Q5Engine.h"
#include "core/formats/stream/SaveCIF.h"
#include "core/objects/DpBox.h"
#include "core/objects/DpCircle.h"
#include "core/objects/DpMeasurement.h"
#include "core/objects/DpPoly.h"
#include "core/objects/DpRect.h"
#include "core/objects/DpSnapNode.h"
#include "core/objects/DpTrapezoid.h"
#include "core/objects/DpWire.h"
#include "core/objects/VorSnapItem.h"
#include "core/objects/VorTempMem.h"

namespace {

bool CarriesLayerOutput(int kind)
{
    return kind >= okRect && kind <= okScript;
}

// The circle's outline nodes as the engine draws them: its segment count
// (72 without an engine), snapped to the polygon grid.
std::vector<double> CircleNodes(const TDpCircle* c)
{
    const unsigned n = Engine ? static_cast<unsigned>(Engine->CircleNumSegments) : 72u;
    std::vector<double> xy(2 * size_t{n});
    c->CalculateNodes(xy.data(), n);
    if (Engine)
        Engine->SnapToPolygongrid(xy.data(), static_cast<int>(n));
    return xy;
}

// Corners, vertices and points of the kinds that have them, in the order
// that decides ties; empty for the others.
std::vector<double> NodeCandidates(const TVorObject* o)
{
    std::vector<double> xy;
    switch (o->Kind()) {
    case okRect: {
        double v[4];
        static_cast<const TDpRect*>(o)->GetData(v);
        xy = {v[0], v[1], v[2], v[1], v[2], v[3], v[0], v[3]};
        break;
    }
    case okBox:
        xy.resize(8);
        static_cast<const TDpBox*>(o)->CalculateNodes(xy.data());
        break;
    case okTrapezoid:
        xy.resize(8);
        static_cast<const TDpTrapezoid*>(o)->GetData(xy.data());
        break;
    case okPoly: {
        const auto* p = static_cast<const TDpPoly*>(o);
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
        xy = CircleNodes(static_cast<const TDpCircle*>(o));
        break;
    case okSnapNode: {
        const auto* s = static_cast<const TDpSnapNode*>(o);
        xy = {s->X(), s->Y()};
        break;
    }
    default:
        break;
    }
    return xy;
}

} // namespace

void TVorObject::GetSelectNode(double* xy) const
{
    xy[0] = 0.0;
    xy[1] = 0.0;
}

void TVorObject::GetMinMax(double*) const {}

void TVorObject::GetObjectBounds(double&, double&, double&, double&) const {}

void TVorObject::GetObjectBoundsSmart(double& xmin, double& ymin, double& xmax, double& ymax) const
{
    GetObjectBounds(xmin, ymin, xmax, ymax);
}

unsigned TVorObject::NumNodesInRange(double, double, double, double) const
{
    return 0;
}

unsigned TVorObject::NumEditNodes() const
{
    // A group is moved as a whole: it offers no node to edit.
    return Kind() == okGroup ? 0 : 1;
}

void TVorObject::CalcEditNodes(double* xy, int)
{
    if (NumEditNodes() == 1)
        GetSelectNode(xy);
}

TVorObject* TVorObject::CalcEditedObject(const unsigned*, unsigned, double, double) const
{
    return TempMem.Pt_obj(Length(), this);
}

bool TVorObject::InteriorAt(double, double) const
{
    return false;
}

bool TVorObject::OutlineAt(double, double, double) const
{
    return false;
}

bool TVorObject::InRange(double, double, double, double, bool) const
{
    return false;
}

void TVorObject::PrintInfo(std::string* s) const
{
    s->clear();
}

void TVorObject::PrintInfo(std::string* s, bool) const
{
    PrintInfo(s);
}

void TVorObject::ObjectInfo(std::string*) const {}

void TVorObject::PropertiesDialog(TQ5Layout*) {}

void TVorObject::C_script(std::string*) const {}

void TVorObject::Matlab_script(std::string*) const {}

void TVorObject::Lua_script(std::string*) const {}

TVorObject* TVorObject::Move(double, double) const
{
    return nullptr;
}

TVorObject* TVorObject::Size(double, double, double, double) const
{
    return nullptr;
}

TVorObject* TVorObject::Rotate(double, double, double) const
{
    return nullptr;
}

TVorObject* TVorObject::Transform(const TVorMatrix*) const
{
    return nullptr;
}

TVorObject* TVorObject::Polygon() const
{
    return nullptr;
}

TVorObject* TVorObject::GrowShrink(double, bool) const
{
    return nullptr;
}

void TVorObject::CrossSection(double, CrossSectionData*) const {}

void TVorObject::CrossSection(double length, const TVorMatrix* m, CrossSectionData* data) const
{
    if (!IsPrimitive())
        return;
    if (const TVorObject* t = Transform(m))
        t->CrossSection(length, data);
}

// ---------------------------------------------------------------- writers

void TVorObject::WriteCIF() const
{
    TSaveCIF* w = CurrentCIFWriter;
    const bool reference = Kind() == okSymbol || Kind() == okArray;
    if (!w->MeasuringPass && !(reference && w->Flatten))
        ++w->ObjectCount;
    // A kind with a layer makes its layer the writer's current one; it
    // writes only when the writer exports that layer.
    if (CarriesLayerOutput(Kind()))
        w->WriteLayer(GetLayer());
}

void TVorObject::WriteCIF(const TVorMatrix* m) const
{
    TSaveCIF* w = CurrentCIFWriter;
    const int kind = Kind();
    if (CarriesLayerOutput(kind) || kind == okMeasurement || kind == okComment) {
        if (CarriesLayerOutput(kind) && !w->WriteLayer(GetLayer()))
            return;
        if (const TVorObject* t = Transform(m))
            t->WriteCIF();
        return;
    }
    // A group writes nothing of its own when flattened; it still counts.
    if (kind == okGroup && !w->MeasuringPass)
        ++w->ObjectCount;
}

void TVorObject::WriteGDS() const {}

void TVorObject::WriteOASIS() const {}

void TVorObject::WriteDXF() const {}

double TVorObject::Unit(double u) const
{
    return u;
}

// ---------------------------------------------------------------- boolean engine

void TVorObject::SendToBooleanEngine(const TVorMatrix*, int) const {}

void TVorObject::SendToBooleanEngine(const TVorMatrix*, TBoolEngine*, int) const {}

void TVorObject::SendToBooleanEngine(int, const TVorMatrix*, int) const {}

// ---------------------------------------------------------------- snapping

void TVorObject::GetSnapNodes(std::vector<TVorSnapItem>& list) const
{
    switch (Kind()) {
    case okWire: {
        const auto* w = static_cast<const TDpWire*>(this);
        if (w->GetNumPoints() == 0)
            return;
        double x1, y1, x2, y2;
        w->EndNodes(x1, y1, x2, y2);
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
    if (Kind() == okSnapNode) {
        GetSnapNodes(list);
        return;
    }
    const std::vector<double> xy = NodeCandidates(this);
    for (size_t i = 0; i + 1 < xy.size(); i += 2)
        list.emplace_back(xy[i], xy[i + 1], TVorSnapItem::kNoDirection, GetLayer());
}

bool TVorObject::FindSnapNode(double x, double y, double& nx, double& ny, double tol) const
{
    std::vector<double> xy;
    if (Kind() == okMeasurement) {
        xy.resize(4);
        static_cast<const TDpMeasurement*>(this)->GetData(xy.data());
    } else {
        xy = NodeCandidates(this);
    }
    const int i = NearestNode(x, y, xy.data(), static_cast<int>(xy.size() / 2), tol * tol);
    if (i < 0)
        return false;
    nx = xy[2 * size_t(i)];
    ny = xy[2 * size_t(i) + 1];
    return true;
}

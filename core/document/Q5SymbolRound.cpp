// Reworked outlines of the selection: rounded or chamfered corners, wires
// joined at meeting ends, shapes turned into polygons, arc-shaped wires into
// wires, and polygons cut down to a node limit.

#include "core/document/Q5Symbol.h"

#include "components/KtDialogs.h"
#include "core/document/Q5Engine.h"
#include "core/document/Q5ListRebuild.h"
#include "core/document/Q5SymbolBoolean.h"
#include "core/document/Q5UndoList.h"
#include "core/geometry/BooleanEngine.h"
#include "core/objects/DpPoly.h"
#include "core/objects/DpRing.h"
#include "core/objects/DpWire.h"
#include "core/objects/VorObject.h"
#include "foundation/KtGeometry.h"
#include "foundation/KtMisc.h"

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

namespace {

// Words of one record with a zero end word, free to be changed.
std::vector<uint64_t> CopyOf(const TVorObject* r)
{
    std::vector<uint64_t> w(r->Length() + 1, 0);
    std::memcpy(w.data(), r->Words(), size_t{r->Length()} * 8);
    return w;
}

TVorObject* AsRecord(std::vector<uint64_t>& w)
{
    return reinterpret_cast<TVorObject*>(w.data());
}

// Replaces a record by another, keeping its selection and member flags; the
// fine flag belongs to the new points.
TVorObject* ReplaceKeepingFlags(TQ5Symbol* s, TVorObject* record, std::vector<uint64_t> replacement)
{
    TVorObject* r = AsRecord(replacement);
    r->SetFlags(static_cast<uint8_t>((record->Flags() & ~ofFine) | (r->Flags() & ofFine)));
    return s->ReplaceObjEx(record, r);
}

std::vector<uint64_t> PolygonWords(const double* xy, unsigned n, int layer)
{
    std::vector<uint64_t> w(TDpPoly::RecordLength(n) + 1, 0);
    reinterpret_cast<TDpPoly*>(w.data())->Assign(xy, n, layer);
    return w;
}

std::vector<uint64_t> WireWords(const double* xy, unsigned n, double width, int style, int layer)
{
    std::vector<uint64_t> w(TDpWire::MaxRecordLength(n) + 1, 0);
    reinterpret_cast<TDpWire*>(w.data())->Assign(xy, n, width, style, layer);
    return w;
}

std::vector<double> WirePoints(const TVorObject* r)
{
    const auto* wire = static_cast<const TDpWire*>(r);
    std::vector<double> xy(2 * size_t{wire->GetNumPoints()});
    xy.resize(2 * size_t{wire->GetData(xy.data(), wire->GetNumPoints())});
    return xy;
}

bool Meet(double x1, double y1, double x2, double y2, double tol)
{
    return std::fabs(x1 - x2) <= tol && std::fabs(y1 - y2) <= tol;
}

bool ClosedWire(const TVorObject* r, double tol)
{
    const auto* wire = static_cast<const TDpWire*>(r);
    if (wire->GetWidth() != 0.0 || wire->GetNumPoints() < 3)
        return false;
    double x1, y1, x2, y2;
    wire->EndNodes(x1, y1, x2, y2);
    return Meet(x1, y1, x2, y2, tol);
}

// A closed wire becomes the polygon of its points without the last one.
TVorObject* CloseIntoPolygon(TQ5Symbol* s, TVorObject* r)
{
    const std::vector<double> xy = WirePoints(r);
    return ReplaceKeepingFlags(s, r, PolygonWords(xy.data(), static_cast<unsigned>(xy.size() / 2 - 1), r->GetLayer()));
}

} // namespace

// ---------------------------------------------------------------- rounding

bool TQ5Symbol::IsSelectedNode(int32_t node) const
{
    for (uint32_t i = 0; i < CExtra().NumSelectedNodes; ++i)
        if (CExtra().SelectedNodes && static_cast<int64_t>(CExtra().SelectedNodes[i]) == node)
            return true;
    return false;
}

int TQ5Symbol::RoundNodes(bool chamfer)
{
    if (NumSelected == 0)
        return 0;
    if (NumSelected == 1 && Engine && Engine->GetEditMode() == emNodes && CExtra().NumSelectedNodes != 0 && CExtra().SingleSelected &&
        (CExtra().SingleKind == okPoly || CExtra().SingleKind == okWire)) {
        RoundNodes(CExtra().SingleSelected, false, chamfer);
    } else {
        for (TVorObject* r = GetFirstSelectedObject(); r; r = r->NextSelectedObject()) {
            if (r->Kind() < okRect || r->Kind() > okWire)
                continue;
            if (r->Kind() < okPoly)
                if (const TVorObject* polygon = r->Polygon())
                    r = ReplaceKeepingFlags(this, r, CopyOf(polygon));
            r = RoundNodes(r, true, chamfer);
        }
    }
    EvaluateSelection();
    FillNodes();
    return 0;
}

TVorObject* TQ5Symbol::RoundNodes(TVorObject* record, bool allNodes, bool chamfer)
{
    if (!record || (record->Kind() != okPoly && record->Kind() != okWire))
        return record;
    const bool wire = record->Kind() == okWire;
    const double radius = Engine ? Engine->RoundingRadius : 0.0;
    // A radius of 0 or less has no arc to offer (a negative one would fold
    // the outline back on itself): the corners stay sharp.
    if (!(radius > 0.0))
        return record;
    const int segments = Engine ? (wire ? Engine->RingNumSegments : Engine->CircleNumSegments) : 72;
    if (segments <= 0)
        return record;
    const double step = 2.0 * std::numbers::pi / segments;
    std::vector<double> xy;
    if (wire) {
        xy = WirePoints(record);
    } else {
        const auto* poly = static_cast<const TDpPoly*>(record);
        xy.resize(2 * size_t{poly->GetNumPoints()});
        xy.resize(2 * size_t{poly->GetData(xy.data(), poly->GetNumPoints())});
    }
    unsigned n = static_cast<unsigned>(xy.size() / 2);
    const bool every = allNodes || NumSelected > 1 || CExtra().NumSelectedNodes == 0;
    if (!wire)
        while (n > 1 && CoordinatesEqual(xy[2 * (n - 1)], xy[0]) && CoordinatesEqual(xy[2 * (n - 1) + 1], xy[1]))
            --n;
    std::vector<double> out;
    out.reserve(xy.size() * 2);
    auto put = [&](double x, double y) {
        out.push_back(x);
        out.push_back(y);
    };
    for (unsigned i = 0; i < n; ++i) {
        const double px = xy[2 * i], py = xy[2 * i + 1];
        const bool end = wire && (i == 0 || i + 1 == n);
        if (end || n < 3 || !(every || IsSelectedNode(static_cast<int32_t>(i)))) {
            put(px, py);
            continue;
        }
        const unsigned a = (i + n - 1) % n, b = (i + 1) % n;
        const double d1x = px - xy[2 * a], d1y = py - xy[2 * a + 1];
        const double d2x = xy[2 * b] - px, d2y = xy[2 * b + 1] - py;
        const double l1 = std::hypot(d1x, d1y), l2 = std::hypot(d2x, d2y);
        if (l1 == 0.0 || l2 == 0.0) {
            put(px, py);
            continue;
        }
        const double turn = SignedAngle(d1x, d1y, d2x, d2y);
        const double theta = std::fabs(turn);
        if (theta <= step + std::numbers::pi / 180000.0) {
            put(px, py);
            continue;
        }
        const double t = radius * std::tan(theta / 2);
        if (t >= l1 / 2 || t >= l2 / 2) {
            put(px, py);
            continue;
        }
        const double t1x = px - t * d1x / l1, t1y = py - t * d1y / l1;
        put(t1x, t1y);
        if (!chamfer && theta > 2 * step) {
            // A whole number of steps must not gain a point from rounding.
            const int m = static_cast<int>(std::ceil(theta / step - 1e-9)) - 1;
            const double cx = turn >= 0 ? t1x - radius * d1y / l1 : t1x + radius * d1y / l1;
            const double cy = turn >= 0 ? t1y + radius * d1x / l1 : t1y - radius * d1x / l1;
            const double phi0 = std::atan2(t1y - cy, t1x - cx);
            for (int k = 1; k <= m; ++k) {
                const double phi = phi0 + k * turn / (m + 1);
                put(cx + radius * std::cos(phi), cy + radius * std::sin(phi));
            }
        }
        put(px + t * d2x / l2, py + t * d2y / l2);
    }
    // Every corner stayed sharp: the record is left alone, so that a
    // rounding that changed nothing leaves nothing to undo.
    if (out == xy)
        return record;
    const unsigned count = static_cast<unsigned>(out.size() / 2);
    std::vector<uint64_t> words;
    if (wire) {
        const auto* w = static_cast<const TDpWire*>(record);
        words = WireWords(out.data(), count, w->GetWidth(), w->GetStyle(), record->GetLayer());
    } else {
        words = PolygonWords(out.data(), count, record->GetLayer());
    }
    const bool single = NumSelected == 1;
    record = ReplaceKeepingFlags(this, record, std::move(words));
    if (single)
        EvaluateSelectionSingle(record);
    else
        EvaluateSelection();
    return record;
}

// ---------------------------------------------------------------- wires

void TQ5Symbol::ConnectSelectedWires(double tolerance)
{
    TVorObject* w = GetFirstSelectedObject();
    while (w) {
        if (w->Kind() != okWire) {
            w = w->NextSelectedObject();
            continue;
        }
        if (ClosedWire(w, tolerance)) {
            w = CloseIntoPolygon(this, w)->NextSelectedObject();
            continue;
        }
        double wsx, wsy, wex, wey;
        static_cast<const TDpWire*>(w)->EndNodes(wsx, wsy, wex, wey);
        bool joined = false;
        for (TVorObject* v = w->NextSelectedObject(); v; v = v->NextSelectedObject()) {
            if (v->Kind() != okWire)
                continue;
            double vsx, vsy, vex, vey;
            static_cast<const TDpWire*>(v)->EndNodes(vsx, vsy, vex, vey);
            int how = 0;
            if (Meet(wsx, wsy, vsx, vsy, tolerance))
                how = 1;
            else if (Meet(wsx, wsy, vex, vey, tolerance))
                how = 2;
            else if (Meet(wex, wey, vsx, vsy, tolerance))
                how = 3;
            else if (Meet(wex, wey, vex, vey, tolerance))
                how = 4;
            if (!how)
                continue;
            const std::vector<double> pw = WirePoints(w);
            std::vector<double> pv = WirePoints(v);
            if (how == 1 || how == 4) {
                // V runs the other way round.
                for (size_t i = 0, j = pv.size() - 2; i < j; i += 2, j -= 2) {
                    std::swap(pv[i], pv[j]);
                    std::swap(pv[i + 1], pv[j + 1]);
                }
            }
            std::vector<double> joinedPoints;
            if (how <= 2) {
                joinedPoints.assign(pv.begin(), pv.end() - 2);
                joinedPoints.insert(joinedPoints.end(), pw.begin(), pw.end());
            } else {
                joinedPoints.assign(pw.begin(), pw.end() - 2);
                joinedPoints.insert(joinedPoints.end(), pv.begin(), pv.end());
            }
            const auto* wire = static_cast<const TDpWire*>(w);
            std::vector<uint64_t> words =
                WireWords(joinedPoints.data(), static_cast<unsigned>(joinedPoints.size() / 2), wire->GetWidth(),
                          wire->GetStyle(), w->GetLayer());
            // V lies behind W: removing it leaves W where it is.
            const uint64_t at = Objects.Offset(w);
            DeleteObj(v);
            w = ReplaceKeepingFlags(this, Objects.Object(at), std::move(words));
            joined = true;
            break;
        }
        if (!joined) {
            w = w->NextSelectedObject();
        } else if (ClosedWire(w, tolerance)) {
            w = CloseIntoPolygon(this, w)->NextSelectedObject();
        }
        // Otherwise W looks for further partners behind it.
    }
    EvaluateSelection();
}

// ---------------------------------------------------------------- conversions

void TQ5Symbol::ConvertIntoPolygons()
{
    // The flatten and the conversion after it, with what undo keeps of
    // both, must fit together.
    if (!ConvertFits(this) || !UncombineAll(true))
        return;
    // Each record is replaced as if one after another, each change recorded
    // where its record then lies, but the list is rebuilt once: replacing
    // them in place one by one moved the rest of the list every time.
    TQ5ListRebuild rebuild(this);
    TQ5UndoList::TMark mark{};
    std::vector<uint64_t> polygon;
    for (TVorObject* r = GetFirstSelectedObject(); r; r = r->NextSelectedObject()) {
        if (r->Kind() == okPoly)
            continue;
        const TVorObject* made = r->Polygon();
        if (!made)
            continue;
        polygon = CopyOf(made);
        TVorObject* p = AsRecord(polygon);
        p->SetFlags(static_cast<uint8_t>((r->Flags() & ~ofFine) | (p->Flags() & ofFine)));
        const uint64_t off = Objects.Offset(r);
        if (!rebuild.Started())
            mark = UndoList->Mark();
        UndoList->ObjectChanged(rebuild.NewOffset(off), r);
        if (rebuild.InPlace(off, p))
            continue;
        if (!rebuild.Started())
            rebuild.Start(off);
        rebuild.CopyTo(off);
        rebuild.Write(p, static_cast<int64_t>(off));
        rebuild.Drop(off + r->Length(), 1);
    }
    if (!rebuild.Finish()) {
        UndoList->TakeBack(mark);
        ShowQ6Error("Memory allocation error.");
    }
    if (Engine && Engine->SplitLargePolygons)
        SplitLargePolygons();
    else
        EvaluateSelection();
}

void TQ5Symbol::ConvertIntoWire()
{
    EvaluateSelection();
    if (NumSelected == 1 && CExtra().SingleSelected && CExtra().SingleSelected->Kind() == okRing)
        if (const TVorObject* wire = static_cast<const TDpRing*>(CExtra().SingleSelected)->Wire())
            ReplaceKeepingFlags(this, CExtra().SingleSelected, CopyOf(wire));
    EvaluateSelection();
}

// Sends polygons one at a time through the boolean front end: those over
// the node limit, or every one with `all`. Their pieces take their places
// in the selection; everything else stays selected as it was.
static void PolygonsThroughEngine(TQ5Symbol* s, bool all)
{
    s->EvaluateSelection();
    s->ClearMarks();
    const TQ5SymbolExtra& selection = s->CExtra();
    const double xmin = selection.SelXmin, ymin = selection.SelYmin, xmax = selection.SelXmax, ymax = selection.SelYmax;
    const unsigned limit = static_cast<unsigned>(Engine ? Engine->MaxPolyNodes : 200);
    std::vector<uint64_t> selected;
    for (TVorObject* r = s->GetFirstSelectedObject(); r; r = r->NextSelectedObject())
        selected.push_back(s->Objects.Offset(r));
    TBoolEngine* engine = BoolEngine();
    for (uint64_t off : selected) {
        TVorObject* r = s->Objects.Object(off);
        const auto* poly = static_cast<const TDpPoly*>(r);
        bool keep = r->Kind() != okPoly || (!all && poly->GetNumPoints() <= limit);
        if (!keep) {
            std::vector<double> xy(2 * size_t{poly->GetNumPoints()});
            const unsigned n = poly->GetData(xy.data(), poly->GetNumPoints());
            s->Extra().SingleLayer = r->GetLayer();
            engine->StartBool(1.0);
            engine->SetArea(xmin, ymin, xmax, ymax);
            engine->AddPolygon(xy.data(), n, 0);
            // A failed job leaves the polygon as it was, without the
            // pieces stored before the failure.
            const uint64_t before = s->Objects.used;
            if (engine->DoBool(boOr))
                static_cast<void>(engine->GetPolygons(s));
            if (engine->Failed()) {
                keep = true;
                while (s->Objects.used > before)
                    s->DeleteObj(s->Objects.Object(before));
            }
            r = s->Objects.Object(off);
        }
        if (keep) {
            r->Deselect();
            r->SetFlag(ofMarked, true);
        }
    }
    s->EvaluateSelection();
    if (s->NumSelected)
        s->DeleteSelection(false);
    s->SelectMarkedObjects();
    s->EvaluateSelection();
}

void TQ5Symbol::SplitLargePolygons()
{
    PolygonsThroughEngine(this, false);
}

void TQ5Symbol::SimplifyPolygons()
{
    PolygonsThroughEngine(this, true);
}

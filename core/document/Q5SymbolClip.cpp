// Cutting the selected shapes at a vertical or horizontal line, and lining
// the selected objects up with each other.

#include "core/document/Q5Symbol.h"
#include "core/document/Q5SymbolOwnList.h"

#include "core/document/ObjectLocation.h"
#include "core/document/Q5UndoList.h"
#include "core/document/SelectionRange.h"
#include "core/geometry/BooleanEngine.h"
#include "core/objects/DpSymbol.h"
#include "core/objects/DpPoly.h"
#include "core/objects/VorObject.h"
#include "foundation/KtGeometry.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>
#include <vector>

namespace {

enum class CutKind { Left, Right, Top, Bottom, SliceHorizontal, SliceVertical };

using ClipFunction = unsigned (*)(double*, unsigned, double);

struct Bounds {
    double xmin, ymin, xmax, ymax;
};

Bounds BoundsOf(const TVorObject* r)
{
    double b[4] = {TQ5Symbol::kEmptyMin, TQ5Symbol::kEmptyMin, TQ5Symbol::kEmptyMax, TQ5Symbol::kEmptyMax};
    r->GetMinMax(b);
    return {b[0], b[1], b[2], b[3]};
}

bool KeptWhole(CutKind kind, const Bounds& b, double v)
{
    switch (kind) {
    case CutKind::Left: return b.xmin >= v;
    case CutKind::Right: return b.xmax <= v;
    case CutKind::Top: return b.ymax <= v;
    case CutKind::Bottom: return b.ymin >= v;
    case CutKind::SliceHorizontal: return !(b.ymin < v && v < b.ymax);
    case CutKind::SliceVertical: return !(b.xmin < v && v < b.xmax);
    }
    return true;
}

bool Crosses(CutKind kind, const Bounds& b, double v)
{
    switch (kind) {
    case CutKind::Left:
    case CutKind::Right:
    case CutKind::SliceVertical: return b.xmin < v && v < b.xmax;
    default: return b.ymin < v && v < b.ymax;
    }
}

// The sides that remain of a crossing shape, in the order they are stored.
std::vector<ClipFunction> Pieces(CutKind kind)
{
    switch (kind) {
    case CutKind::Left: return {PolyClipLeft};
    case CutKind::Right: return {PolyClipRight};
    case CutKind::Top: return {PolyClipTop};
    case CutKind::Bottom: return {PolyClipBottom};
    case CutKind::SliceHorizontal: return {PolyClipTop, PolyClipBottom};
    case CutKind::SliceVertical: return {PolyClipLeft, PolyClipRight};
    }
    return {};
}

// Cuts one shape; false when it could not be cut (the caller then keeps it
// whole, so that a failed job never loses the shape).
bool CutShape(TQ5Symbol* symbol, const TVorObject* record, const Bounds& b, CutKind kind, double v)
{
    const TVorObject* outline = record->Polygon();
    if (!outline || outline->Kind() != okPoly)
        return false;
    const auto* poly = static_cast<const TDpPoly*>(outline);
    const unsigned n = poly->GetNumPoints();
    if (n < 3)
        return false;
    std::vector<double> source(2 * size_t{n});
    poly->GetData(source.data(), n);
    // Each piece is its own boolean job whose result the engine stores with
    // the symbol's selection layer: the pieces keep their source's layer.
    const int32_t layer = record->GetLayer();
    const int32_t savedLayer = symbol->CExtra().SingleLayer;
    TBoolEngine* engine = BoolEngine();
    // Every piece is computed before any is stored: storing may move the
    // buffer that `record` points into.
    std::vector<std::vector<double>> parts;
    for (ClipFunction clip : Pieces(kind)) {
        std::vector<double> xy(source);
        xy.resize(4 * size_t{n} + 8);
        const unsigned m = clip(xy.data(), n, v);
        xy.resize(2 * size_t{m});
        parts.push_back(std::move(xy));
    }
    bool ok = true;
    const uint64_t before = OwnList(*symbol).used;
    symbol->Extra().SingleLayer = layer;
    for (const std::vector<double>& xy : parts) {
        if (xy.size() < 6)
            continue;
        engine->StartBool(0.1);
        engine->SetArea(b.xmin, b.ymin, b.xmax, b.ymax);
        engine->AddPolygon(xy.data(), static_cast<int64_t>(xy.size() / 2), 0);
        if (!engine->DoBool(boOr)) {
            ok = false;
            break;
        }
        static_cast<void>(engine->GetPolygons(symbol));
        if (engine->Failed()) {
            ok = false;
            break;
        }
    }
    symbol->Extra().SingleLayer = savedLayer;
    // The shape stays whole: the pieces stored before the failure go.
    while (!ok && OwnList(*symbol).used > before)
        symbol->DeleteObj(OwnList(*symbol).Object(before));
    return ok;
}

} // namespace

// ---------------------------------------------------------------- cutting

static void CutSelection(TQ5Symbol* s, CutKind kind, double v, bool leaveOriginal)
{
    if (leaveOriginal) {
        // Undo selects the originals again, not only removes the copies.
        for (TVorObject* r = s->GetFirstSelectedObject(); r; r = r->NextSelectedObject())
            s->UndoList->ObjectChanged(OwnList(*s).Offset(r), nullptr);
        s->DuplicateSelection();
    }
    s->ClearMarks();
    std::vector<uint64_t> selected;
    for (TVorObject* r = s->GetFirstSelectedObject(); r; r = r->NextSelectedObject())
        selected.push_back(OwnList(*s).Offset(r));
    // Pieces are appended behind every record, so the offsets taken above
    // still name the selected records.
    for (uint64_t off : selected) {
        TVorObject* r = OwnList(*s).Object(off);
        if (!r->IsPrimitive()) {
            // Anything but a plain shape is neither cut nor deleted: it
            // leaves the selection and stays as it was.
            r->Deselect();
            continue;
        }
        const Bounds b = BoundsOf(r);
        bool keep = KeptWhole(kind, b, v);
        if (!keep && Crosses(kind, b, v)) {
            if (CutShape(s, r, b, kind, v))
                continue; // the source goes with the selection
            keep = true;
        }
        r = OwnList(*s).Object(off);
        if (keep) {
            // Undo selects the record again.
            s->UndoList->ObjectChanged(off, nullptr);
            r->SetFlag(ofMarked, true);
            r->Deselect();
        }
    }
    s->EvaluateSelection();
    if (s->NumSelected)
        s->DeleteSelection(false);
    s->SelectMarkedObjects();
    s->EvaluateSelection();
}

void TQ5Symbol::ClipLeft(double x, bool leaveOriginal)
{
    CutSelection(this, CutKind::Left, x, leaveOriginal);
}

void TQ5Symbol::ClipRight(double x, bool leaveOriginal)
{
    CutSelection(this, CutKind::Right, x, leaveOriginal);
}

void TQ5Symbol::ClipTop(double y, bool leaveOriginal)
{
    CutSelection(this, CutKind::Top, y, leaveOriginal);
}

void TQ5Symbol::ClipBottom(double y, bool leaveOriginal)
{
    CutSelection(this, CutKind::Bottom, y, leaveOriginal);
}

void TQ5Symbol::SliceHorizontal(double y, bool leaveOriginal)
{
    CutSelection(this, CutKind::SliceHorizontal, y, leaveOriginal);
}

void TQ5Symbol::SliceVertical(double x, bool leaveOriginal)
{
    CutSelection(this, CutKind::SliceVertical, x, leaveOriginal);
}

// ---------------------------------------------------------------- alignment with one record

namespace {

enum class Edge { Left, Center, Right, Top, Middle, Bottom };

// The moves that line the selection up with the single selected record,
// one for each selected unit (TQ5Symbol::SelectedUnits).
std::vector<std::pair<double, double>> SingleMoves(TQ5Symbol* s, Edge edge)
{
    std::vector<std::pair<double, double>> moves;
    const Bounds ref = BoundsOf(s->CExtra().SingleSelected);
    for (const TVorObject* r : s->SelectedUnits()) {
        const Bounds o = BoundsOf(r);
        double dx = 0, dy = 0;
        switch (edge) {
        case Edge::Left: dx = ref.xmin - o.xmin; break;
        case Edge::Center: dx = (ref.xmin + ref.xmax) * 0.5 - (o.xmin + o.xmax) * 0.5; break;
        case Edge::Right: dx = ref.xmax - o.xmax; break;
        case Edge::Top: dy = ref.ymax - o.ymax; break;
        case Edge::Middle: dy = (ref.ymin + ref.ymax) * 0.5 - (o.ymin + o.ymax) * 0.5; break;
        case Edge::Bottom: dy = ref.ymin - o.ymin; break;
        }
        moves.emplace_back(dx, dy);
    }
    return moves;
}

bool AlignWithSingle(TQ5Symbol* s, Edge edge)
{
    s->EvaluateSelection();
    if (!s->CExtra().SingleSelected)
        return false;
    // The edit refuses moves the records cannot hold before it changes anything.
    return s->MoveSelectionEach(SingleMoves(s, edge));
}

// The centre along one axis of the selected records among the units (each
// ended by an empty record), as the selection's evaluation finds it.
double SelectedCentre(TQ5Symbol* s, const std::vector<const TVorObject*>& units, bool horizontal)
{
    TInstanceLayoutScope scope(s->Layout);
    double low = HUGE_VAL, high = -HUGE_VAL;
    for (const TVorObject* unit : units)
        for (const TVorObject* r = unit; r; r = r->NextObject()) {
            if (!r->IsSelected())
                continue;
            double b[4] = {TQ5Symbol::kEmptyMin, TQ5Symbol::kEmptyMin, TQ5Symbol::kEmptyMax, TQ5Symbol::kEmptyMax};
            r->GetObjectBoundsSmart(b[0], b[1], b[2], b[3]);
            low = std::min(low, horizontal ? b[0] : b[1]);
            high = std::max(high, horizontal ? b[2] : b[3]);
        }
    return (low + high) * 0.5;
}

// The moves that line the units up along one axis. `reference` is the side
// the row starts from (0 the low end, 2 the high end, else the centre `c`)
// and `mode` the edge or centre that is placed, 3 packing the objects with
// gaps. Each unit is moved by its own shift, taken in the row's order.
std::vector<std::pair<double, double>> RowMoves(const std::vector<const TVorObject*>& units, bool horizontal,
                                                int reference, double spacing, int mode, double c)
{
    // Along y the top edges come first: the low end is reference 2 (bottom).
    const int lowEnd = horizontal ? 0 : 2;
    const int highEnd = horizontal ? 2 : 0;
    auto lo = [&](const Bounds& b) { return horizontal ? b.xmin : b.ymin; };
    auto hi = [&](const Bounds& b) { return horizontal ? b.xmax : b.ymax; };
    // The edge that modes 0 and 2 name: left/right, top/bottom.
    auto primary = [&](const Bounds& b) {
        switch (mode) {
        case 0: return horizontal ? b.xmin : b.ymax;
        case 1: return (lo(b) + hi(b)) * 0.5;
        case 2: return horizontal ? b.xmax : b.ymin;
        default: return reference == highEnd ? hi(b) : lo(b);
        }
    };
    auto current = [&](const Bounds& b) {
        switch (mode) {
        case 0: return horizontal ? b.xmin : b.ymax;
        case 1: return (lo(b) + hi(b)) * 0.5;
        case 2: return horizontal ? b.xmax : b.ymin;
        default: return lo(b);
        }
    };
    std::vector<Bounds> bounds;
    bounds.reserve(units.size());
    std::set<ObjectLocation> order;
    double sizes = 0;
    for (size_t n = 0; n < units.size(); ++n) {
        const Bounds& b = bounds.emplace_back(BoundsOf(units[n]));
        order.insert(ObjectLocation{static_cast<int64_t>(n), primary(b), horizontal ? b.ymin : b.xmin});
        sizes += hi(b) - lo(b);
    }
    if (order.empty())
        return {};
    const auto n = static_cast<int64_t>(units.size());
    double pos;
    if (reference == lowEnd) {
        pos = order.begin()->Primary;
    } else if (reference == highEnd) {
        double largest = order.begin()->Primary;
        for (const ObjectLocation& l : order)
            largest = std::max(largest, l.Primary);
        pos = largest - static_cast<double>(n - 1) * spacing - (mode == 3 ? sizes : 0.0);
    } else {
        pos = c - static_cast<double>(n - 1) * spacing * 0.5 - (mode == 3 ? sizes * 0.5 : 0.0);
    }
    std::vector<std::pair<double, double>> moves(units.size());
    for (const ObjectLocation& l : order) {
        const Bounds& b = bounds[static_cast<size_t>(l.Key)];
        const double d = pos - current(b);
        moves[static_cast<size_t>(l.Key)] = {horizontal ? d : 0.0, horizontal ? 0.0 : d};
        pos += spacing + (mode == 3 ? hi(b) - lo(b) : 0.0);
    }
    return moves;
}

} // namespace

bool TQ5Symbol::AlignLeft() { return AlignWithSingle(this, Edge::Left); }
bool TQ5Symbol::AlignCenter() { return AlignWithSingle(this, Edge::Center); }
bool TQ5Symbol::AlignRight() { return AlignWithSingle(this, Edge::Right); }
bool TQ5Symbol::AlignTop() { return AlignWithSingle(this, Edge::Top); }
bool TQ5Symbol::AlignMiddle() { return AlignWithSingle(this, Edge::Middle); }
bool TQ5Symbol::AlignBottom() { return AlignWithSingle(this, Edge::Bottom); }

bool TQ5Symbol::AlignHorizontal(int reference, double spacing, int mode)
{
    return AlignBoth(true, reference, spacing, mode, false, 0, 0, 0);
}

bool TQ5Symbol::AlignVertical(int reference, double spacing, int mode)
{
    return AlignBoth(false, 0, 0, 0, true, reference, spacing, mode);
}

bool TQ5Symbol::AlignBoth(bool horizontal, int hReference, double hSpacing, int hMode, bool vertical,
                          int vReference, double vSpacing, int vMode)
{
    EvaluateSelection();
    if (!CExtra().SingleSelected)
        return true;
    // Along each axis the row, then, when it starts from the centre, the
    // move that takes the row's centre back to the old one: each found on
    // the units as the moves before left them, and all built before
    // anything changes. A move along one axis leaves the other as it was.
    std::vector<TMoveStage> stages;
    double centres[2] = {};
    const auto axis = [&](bool along, int reference, double spacing, int mode) {
        double& c = centres[along ? 0 : 1];
        stages.emplace_back([this, &c, along, reference, spacing, mode](const std::vector<const TVorObject*>& units) {
            c = SelectedCentre(this, units, along);
            return RowMoves(units, along, reference, spacing, mode, c);
        });
        if (reference == 1 && mode != 3)
            stages.emplace_back([this, &c, along](const std::vector<const TVorObject*>& units) {
                const double d = c - SelectedCentre(this, units, along);
                return std::vector<std::pair<double, double>>(units.size(), {along ? d : 0.0, along ? 0.0 : d});
            });
    };
    if (horizontal)
        axis(true, hReference, hSpacing, hMode);
    if (vertical)
        axis(false, vReference, vSpacing, vMode);
    return stages.empty() || MoveSelectionInStages(stages);
}

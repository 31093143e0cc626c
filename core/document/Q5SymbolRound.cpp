// Reworked outlines of the selection: rounded or chamfered corners, wires
// joined at meeting ends, shapes turned into polygons, arc-shaped wires into
// wires, and polygons cut down to a node limit.

#include "core/document/Q5Symbol.h"
#include "core/document/Q5SymbolOwnList.h"

#include "components/KtDialogs.h"
#include "core/document/Q5Engine.h"
#include "core/document/Q5ListRebuild.h"
#include "core/document/Q5SymbolBoolean.h"
#include "core/document/Q5UndoList.h"
#include "core/document/SelectionRange.h"
#include "core/geometry/BooleanEngine.h"
#include "core/objects/DpPoly.h"
#include "core/objects/DpRing.h"
#include "core/objects/DpWire.h"
#include "core/objects/DpWireOutline.h"
#include "core/objects/VorObject.h"
#include "foundation/KtGeometry.h"
#include "foundation/KtMisc.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <functional>
#include <new>
#include <numbers>
#include <unordered_map>
#include <utility>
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

// The words of a record and the record as built under a watch: `make`
// returns the words (none: nothing built).
struct TMade {
    std::vector<uint64_t> words;
    vorrec::TBuilt built;
};

template <class F> TMade Made(F&& make)
{
    TMade m;
    m.built = vorrec::Build([&]() -> const TVorObject* {
        m.words = make();
        return m.words.empty() ? nullptr : AsRecord(m.words);
    });
    return m;
}

// The new record takes the selection and member flags of the one it
// replaces; the fine flag belongs to the new points.
void KeepFlags(TMade& made, const TVorObject* record)
{
    TVorObject* r = AsRecord(made.words);
    r->SetFlags(static_cast<uint8_t>((record->Flags() & ~ofFine) | (r->Flags() & ofFine)));
}

// Replaces a record by one made, keeping its flags; the record stays as it
// was (returned) when the new one is refused, with the refusal's words for
// a field that could not hold it.
TVorObject* ReplaceKeepingFlags(TQ5Symbol* s, TVorObject* record, TMade made)
{
    if (!AcceptFit(made.built.Fit(), TFitSubject::Selection))
        return record;
    KeepFlags(made, record);
    const TStored replaced = s->ReplaceObjEx(record, made.built);
    ShowStoreCause(replaced, TFitSubject::Selection);
    return replaced.Stored() ? replaced.Record() : record;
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
    return vorwire::PointsOf(static_cast<const TDpWire*>(r));
}

bool Meet(double x1, double y1, double x2, double y2, double tol)
{
    return std::fabs(x1 - x2) <= tol && std::fabs(y1 - y2) <= tol;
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

namespace {

// The points of a polygon or wire record; `n` the nodes that count (a
// polygon's repeats of its first point at the end left out).
std::vector<double> OutlinePoints(const TVorObject* record, unsigned& n)
{
    std::vector<double> xy;
    if (record->Kind() == okWire) {
        xy = WirePoints(record);
    } else {
        const auto* poly = static_cast<const TDpPoly*>(record);
        xy.resize(2 * size_t{poly->GetNumPoints()});
        xy.resize(2 * size_t{poly->GetData(xy.data(), poly->GetNumPoints())});
    }
    n = static_cast<unsigned>(xy.size() / 2);
    if (record->Kind() != okWire)
        while (n > 1 && CoordinatesEqual(xy[2 * (n - 1)], xy[0]) && CoordinatesEqual(xy[2 * (n - 1) + 1], xy[1]))
            --n;
    return xy;
}

// The record of a polygon or wire with its corners rounded (or chamfered)
// with the engine's radius: those of the nodes `rounds` names. Empty when
// every corner stays sharp.
std::vector<uint64_t> RoundedRecord(const TVorObject* record, bool chamfer,
                                    const std::function<bool(unsigned)>& rounds)
{
    const bool wire = record->Kind() == okWire;
    const double radius = Engine ? Engine->RoundingRadius : 0.0;
    // A radius of 0 or less has no arc to offer (a negative one would fold
    // the outline back on itself): the corners stay sharp.
    if (!(radius > 0.0))
        return {};
    const int segments = Engine ? (wire ? Engine->RingNumSegments : Engine->CircleNumSegments) : 72;
    if (segments <= 0)
        return {};
    const double step = 2.0 * std::numbers::pi / segments;
    unsigned n = 0;
    const std::vector<double> xy = OutlinePoints(record, n);
    std::vector<double> out;
    out.reserve(xy.size() * 2);
    auto put = [&](double x, double y) {
        out.push_back(x);
        out.push_back(y);
    };
    for (unsigned i = 0; i < n; ++i) {
        const double px = xy[2 * i], py = xy[2 * i + 1];
        const bool end = wire && (i == 0 || i + 1 == n);
        if (end || n < 3 || !rounds(i)) {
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
    // Every corner stayed sharp (and no repeated end point went): the record
    // is left alone, so that a rounding that changed nothing leaves nothing
    // to undo.
    if (out == xy)
        return {};
    const unsigned count = static_cast<unsigned>(out.size() / 2);
    if (!wire)
        return PolygonWords(out.data(), count, record->GetLayer());
    const auto* w = static_cast<const TDpWire*>(record);
    return WireWords(out.data(), count, w->GetWidth(), w->GetStyle(), record->GetLayer());
}

// Writes the new form of the record at `off` into the rebuilt list, with
// the record's flags, recorded as a change.
void RebuildWith(TQ5Symbol* s, TQ5ListRebuild& rebuild, const TVorObject* r, TMade& made)
{
    KeepFlags(made, r);
    rebuild.Change(OwnList(*s).Offset(r), made.built, true);
}

// Puts the rebuilt list in place; a list that cannot take it, or a record
// not let in, leaves it as it was, with nothing to undo of it (`mark` was
// taken before the rebuild began).
void FinishRebuild(TQ5Symbol* s, TQ5ListRebuild& rebuild, TQ5UndoList::TMark mark)
{
    if (const TStored finished = rebuild.Finish(); !finished.Stored()) {
        s->UndoList->TakeBack(mark);
        ShowStoreCause(finished, TFitSubject::Selection);
    }
}

} // namespace

int TQ5Symbol::RoundNodes(bool chamfer)
{
    if (NumSelected == 0)
        return 0;
    if (NumSelected == 1 && Engine && Engine->GetEditMode() == emNodes && CExtra().NumSelectedNodes != 0 && CExtra().SingleSelected &&
        (CExtra().SingleKind == okPoly || CExtra().SingleKind == okWire)) {
        RoundNodes(CExtra().SingleSelected, false, chamfer);
    } else {
        // Each record is replaced as if one after another (a shape first by
        // its polygon), into a list rebuilt once: replaced in place one by
        // one, every record moved the rest of the list.
        TQ5ListRebuild rebuild(this);
        const TQ5UndoList::TMark mark = UndoList->Mark();
        const auto every = [](unsigned) { return true; };
        for (TVorObject* r = GetFirstSelectedObject(); r; r = r->NextSelectedObject()) {
            if (r->Kind() < okRect || r->Kind() > okWire)
                continue;
            TMade made = Made([&]() -> std::vector<uint64_t> {
                const TVorObject* outline = r;
                std::vector<uint64_t> polygon;
                if (r->Kind() < okPoly) {
                    const TVorObject* p = r->Polygon();
                    if (!p)
                        return {};
                    polygon = CopyOf(p);
                    outline = AsRecord(polygon);
                }
                std::vector<uint64_t> words = RoundedRecord(outline, chamfer, every);
                return words.empty() ? polygon : words;
            });
            if (!made.built.Record())
                continue;
            RebuildWith(this, rebuild, r, made);
        }
        FinishRebuild(this, rebuild, mark);
    }
    EvaluateSelection();
    FillNodes();
    return 0;
}

TVorObject* TQ5Symbol::RoundNodes(TVorObject* record, bool allNodes, bool chamfer)
{
    if (!record || (record->Kind() != okPoly && record->Kind() != okWire))
        return record;
    const bool every = allNodes || NumSelected > 1 || CExtra().NumSelectedNodes == 0;
    TMade made = Made([&] {
        return RoundedRecord(record, chamfer,
                             [&](unsigned i) { return every || IsSelectedNode(static_cast<int32_t>(i)); });
    });
    if (!made.built.Record())
        return record;
    const bool single = NumSelected == 1;
    record = ReplaceKeepingFlags(this, record, std::move(made));
    if (single)
        EvaluateSelectionSingle(record);
    else
        EvaluateSelection();
    return record;
}

// ---------------------------------------------------------------- wires

uint64_t WireEndTests = 0;

namespace {

// A selected record as the joining of wires sees it.
struct TJoinEntry {
    uint64_t off = 0;
    bool wire = false;
    bool gone = false;      // joined into an earlier wire
    bool joined = false;    // took wires behind it
    bool closed = false;    // became a polygon
    // The wire's points as read: `count` points from point `first` of the
    // shared list; a joined wire's points are `made` of the joined ones.
    size_t first = 0;
    size_t count = 0;
    size_t made = 0;
};

// The entries whose wires end in one cell, in list order; those in front
// of `first` are no partner any more.
struct TEndCell {
    std::vector<size_t> entries;
    size_t first = 0;
};

// The wires' end points by cells of the tolerance: two points that meet lie
// in the same or in neighbouring cells.
class TEndCells {
public:
    explicit TEndCells(double tolerance) : size_(tolerance >= 1.0 ? tolerance : 1.0) {}

    // Entries are added in list order.
    void Add(double x, double y, size_t entry) { cells_[Key(Cell(x), Cell(y))].entries.push_back(entry); }

    // Calls `visit` with the cells round (x, y).
    template <typename Visit>
    void Around(double x, double y, Visit visit)
    {
        const int64_t cx = Cell(x), cy = Cell(y);
        for (int64_t dx = -1; dx <= 1; ++dx)
            for (int64_t dy = -1; dy <= 1; ++dy) {
                const auto it = cells_.find(Key(cx + dx, cy + dy));
                if (it != cells_.end())
                    visit(it->second);
            }
    }

private:
    int64_t Cell(double v) const
    {
        constexpr double kLimit = 4.0e18;
        const double c = std::floor(v / size_);
        return c != c ? 0 : static_cast<int64_t>(std::clamp(c, -kLimit, kLimit));
    }
    static uint64_t Key(int64_t x, int64_t y)
    {
        const uint64_t h = static_cast<uint64_t>(x) * 0x9E3779B97F4A7C15ULL;
        return h ^ (static_cast<uint64_t>(y) + 0x7F4A7C159E3779B9ULL + (h << 6) + (h >> 2));
    }

    double size_;
    // Several cells may share a key: their entries still come in list
    // order, and the meeting test sorts them out.
    std::unordered_map<uint64_t, TEndCell> cells_;
};

} // namespace

void TQ5Symbol::ConnectSelectedWires(double tolerance)
{
    // The wires are joined on their points first, in the order of the
    // selection, each taking the first wire behind it whose end meets one
    // of its ends; the list is then rebuilt once. Ends are looked up by
    // cells, so a wire meets only the wires ending near it.
    using TPoint = std::pair<double, double>;
    std::vector<TJoinEntry> entries;
    std::vector<TPoint> read;
    TEndCells cells(tolerance);
    for (TVorObject* r = GetFirstSelectedObject(); r; r = r->NextSelectedObject()) {
        TJoinEntry e;
        e.off = objects_.Offset(r);
        e.wire = r->Kind() == okWire && static_cast<const TDpWire*>(r)->GetNumPoints() > 0;
        if (e.wire) {
            const std::vector<double> xy = WirePoints(r);
            e.first = read.size();
            e.count = xy.size() / 2;
            for (size_t i = 0; i < xy.size(); i += 2)
                read.emplace_back(xy[i], xy[i + 1]);
            cells.Add(xy[0], xy[1], entries.size());
            cells.Add(xy[xy.size() - 2], xy[xy.size() - 1], entries.size());
        }
        entries.push_back(e);
    }
    // The points of the wires joined, one list for each.
    std::vector<std::vector<TPoint>> made;
    std::deque<TPoint> chain;
    // A wire behind the current one ends in the same cells as when it was
    // read: only the current wire changes, and it is never a partner of a
    // wire behind it.
    for (size_t i = 0; i < entries.size(); ++i) {
        TJoinEntry& w = entries[i];
        if (!w.wire || w.gone)
            continue;
        const double width = static_cast<const TDpWire*>(objects_.Object(w.off))->GetWidth();
        chain.assign(read.begin() + static_cast<ptrdiff_t>(w.first),
                     read.begin() + static_cast<ptrdiff_t>(w.first + w.count));
        const auto closes = [&] {
            return width == 0.0 && chain.size() >= 3 &&
                   Meet(chain.front().first, chain.front().second, chain.back().first, chain.back().second,
                        tolerance);
        };
        while (!(w.closed = closes())) {
            const double wsx = chain.front().first, wsy = chain.front().second;
            const double wex = chain.back().first, wey = chain.back().second;
            size_t partner = entries.size();
            const auto ends = [&](const TJoinEntry& v, TPoint& start, TPoint& end) {
                start = read[v.first];
                end = read[v.first + v.count - 1];
            };
            // The first entry behind W in a cell whose wire meets W. The
            // current wire only moves on, so the entries at or in front of
            // it, and those taken, leave the cell's front for good.
            const auto consider = [&](TEndCell& cell) {
                std::vector<size_t>& list = cell.entries;
                while (cell.first < list.size() && (list[cell.first] <= i || entries[list[cell.first]].gone)) {
                    ++WireEndTests;
                    ++cell.first;
                }
                for (size_t j = cell.first; j < list.size() && list[j] < partner; ++j) {
                    ++WireEndTests;
                    const TJoinEntry& v = entries[list[j]];
                    if (v.gone)
                        continue;
                    TPoint vs, ve;
                    ends(v, vs, ve);
                    if (Meet(wsx, wsy, vs.first, vs.second, tolerance) ||
                        Meet(wsx, wsy, ve.first, ve.second, tolerance) ||
                        Meet(wex, wey, vs.first, vs.second, tolerance) ||
                        Meet(wex, wey, ve.first, ve.second, tolerance)) {
                        partner = list[j];
                        break;
                    }
                }
            };
            cells.Around(wsx, wsy, consider);
            cells.Around(wex, wey, consider);
            if (partner == entries.size())
                break;
            TJoinEntry& v = entries[partner];
            TPoint vs, ve;
            ends(v, vs, ve);
            const auto from = read.begin() + static_cast<ptrdiff_t>(v.first);
            const auto to = from + static_cast<ptrdiff_t>(v.count);
            if (Meet(wsx, wsy, vs.first, vs.second, tolerance)) {
                // V reversed without its start point, then all of W.
                for (auto p = from + 1; p != to; ++p)
                    chain.push_front(*p);
            } else if (Meet(wsx, wsy, ve.first, ve.second, tolerance)) {
                // V without its end point, then all of W.
                for (auto p = to - 1; p != from; --p)
                    chain.push_front(*(p - 1));
            } else if (Meet(wex, wey, vs.first, vs.second, tolerance)) {
                // W without its end point, then all of V.
                chain.pop_back();
                chain.insert(chain.end(), from, to);
            } else {
                // W without its end point, then V reversed.
                chain.pop_back();
                chain.insert(chain.end(), std::make_reverse_iterator(to), std::make_reverse_iterator(from));
            }
            v.gone = true;
            w.joined = true;
        }
        if (w.joined) {
            w.made = made.size();
            made.emplace_back(chain.begin(), chain.end());
        }
    }
    // One pass over the list: joined wires replaced, the wires they took
    // removed, closed wires made polygons, in list order as if one after
    // another.
    TQ5ListRebuild rebuild(this);
    const TQ5UndoList::TMark mark = UndoList->Mark();
    std::vector<double> xy;
    for (const TJoinEntry& e : entries) {
        if (!e.wire || !(e.gone || e.joined || e.closed))
            continue;
        const TVorObject* r = objects_.Object(e.off);
        if (e.gone) {
            if (!rebuild.Started())
                rebuild.Start(e.off);
            rebuild.CopyTo(e.off);
            UndoList->ObjectRemoved(rebuild.At(), r);
            rebuild.Drop(e.off + r->Length(), 1);
            continue;
        }
        xy.clear();
        if (e.joined)
            for (const TPoint& p : made[e.made]) {
                xy.push_back(p.first);
                xy.push_back(p.second);
            }
        else
            for (size_t k = e.first; k < e.first + e.count; ++k) {
                xy.push_back(read[k].first);
                xy.push_back(read[k].second);
            }
        const unsigned n = static_cast<unsigned>(xy.size() / 2);
        const auto* wire = static_cast<const TDpWire*>(r);
        // A closed wire is the polygon of its points without the last one;
        // a joined one that closed was a wire first.
        TMade made = Made([&] {
            if (!e.joined)
                return PolygonWords(xy.data(), n - 1, r->GetLayer());
            std::vector<uint64_t> words = WireWords(xy.data(), n, wire->GetWidth(), wire->GetStyle(), r->GetLayer());
            if (!e.closed)
                return words;
            // The polygon takes the points the joined wire stores.
            const std::vector<double> stored = WirePoints(AsRecord(words));
            return PolygonWords(stored.data(), static_cast<unsigned>(stored.size() / 2 - 1), r->GetLayer());
        });
        RebuildWith(this, rebuild, r, made);
    }
    FinishRebuild(this, rebuild, mark);
    EvaluateSelection();
}

// ---------------------------------------------------------------- conversions

void TQ5Symbol::ConvertIntoPolygons()
{
    // The flatten and the conversion after it, with what undo keeps of
    // both, must fit together: one count weighs both.
    const TQ5UndoList::TMark start = UndoList->Mark();
    if (!UncombineAll(true, true))
        return;
    bool converted = true;
    // What the rebuild answered; memory also when the heap refused on the
    // way.
    TStored finished = TStored::NoMemory();
    {
        // Each record is replaced as if one after another, each change
        // recorded where its record then lies, but the list is rebuilt
        // once: replacing them in place one by one moved the rest of the
        // list every time.
        TQ5ListRebuild rebuild(this);
        const TQ5UndoList::TMark mark = UndoList->Mark();
        try {
            for (TVorObject* r = GetFirstSelectedObject(); r; r = r->NextSelectedObject()) {
                if (r->Kind() == okPoly)
                    continue;
                TMade made = Made([&]() -> std::vector<uint64_t> {
                    const TVorObject* polygon = r->Polygon();
                    return polygon ? CopyOf(polygon) : std::vector<uint64_t>{};
                });
                if (!made.built.Record())
                    continue;
                RebuildWith(this, rebuild, r, made);
            }
            finished = rebuild.Finish();
            converted = finished.Stored();
        } catch (const std::bad_alloc&) {
            converted = false;
        }
        // The list stays as the flatten left it: the records of changes
        // to the rebuilt list go unreplayed.
        if (!converted)
            UndoList->TakeBack(mark);
    }
    if (!converted) {
        // With the rebuild's memory given back, the flatten goes too.
        UndoList->RollBack(start);
        EvaluateSelection();
        ShowStoreCause(UpdateSubsymbolList());
        if (finished.Cause() != TStoreCause::NoMemory)
            ShowStoreCause(finished, TFitSubject::Selection);
        else
            ShowQ6Error("Not enough memory to convert the selection into polygons. Nothing was changed.");
        return;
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
        if (TMade made = Made([&]() -> std::vector<uint64_t> {
                const TVorObject* wire = static_cast<const TDpRing*>(CExtra().SingleSelected)->Wire();
                return wire ? CopyOf(wire) : std::vector<uint64_t>{};
            });
            made.built.Record())
            ReplaceKeepingFlags(this, CExtra().SingleSelected, std::move(made));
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
        selected.push_back(OwnList(*s).Offset(r));
    TBoolEngine* engine = BoolEngine();
    for (uint64_t off : selected) {
        TVorObject* r = OwnList(*s).Object(off);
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
            const uint64_t before = OwnList(*s).used;
            if (engine->DoBool(boOr))
                static_cast<void>(engine->GetPolygons(s));
            if (engine->Failed()) {
                keep = true;
                while (OwnList(*s).used > before)
                    s->DeleteObj(OwnList(*s).Object(before));
            }
            r = OwnList(*s).Object(off);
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

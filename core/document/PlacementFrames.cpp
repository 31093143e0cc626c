#include "core/document/PlacementFrames.h"

#include "core/document/NestingDepths.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/document/SelectionRange.h"
#include "core/objects/DpArray.h"
#include "core/objects/DpSymbol.h"
#include "core/objects/VorMatrix.h"
#include "core/objects/VorObject.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace {

// A product of bounds where a zero bound stays zero: an infinite
// magnification of nothing puts nothing anywhere.
double Times(double a, double b)
{
    return a == 0 || b == 0 ? 0 : a * b;
}

// The bounds along the axes of `outer` applied after `inner`:
// |A_o A_i| <= |A_o| |A_i|, |A_o t_i + t_o| <= |A_o| |t_i| + |t_o|.
void Compose(const double* oa, const double* od, const double* ia, const double* id, double* a, double* d)
{
    a[0] = Times(oa[0], ia[0]) + Times(oa[1], ia[2]);
    a[1] = Times(oa[0], ia[1]) + Times(oa[1], ia[3]);
    a[2] = Times(oa[2], ia[0]) + Times(oa[3], ia[2]);
    a[3] = Times(oa[2], ia[1]) + Times(oa[3], ia[3]);
    d[0] = Times(oa[0], id[0]) + Times(oa[1], id[1]) + od[0];
    d[1] = Times(oa[2], id[0]) + Times(oa[3], id[1]) + od[1];
}

// The largest factor by which the matrix stretches a vector (its largest
// singular value).
double Stretch(const TVorMatrix& m)
{
    const double half = (m.m11 * m.m11 + m.m12 * m.m12 + m.m21 * m.m21 + m.m22 * m.m22) / 2;
    const double det = m.m11 * m.m22 - m.m12 * m.m21;
    return std::sqrt(half + std::sqrt(std::max(half * half - det * det, 0.0)));
}

// Takes the larger bound entry by entry (a NaN is the largest).
void Widen(double* to, const double* from, int n)
{
    for (int i = 0; i < n; ++i)
        if (!(to[i] >= from[i]))
            to[i] = std::isnan(to[i]) ? to[i] : from[i];
}

bool Same(const void* a, const void* b, size_t bytes)
{
    return std::memcmp(a, b, bytes) == 0;
}

// Widens `into` by the box of the four corners of `box` under `m`, moved by
// (x, y).
void PutDown(const TVorMatrix& m, const double* box, double x, double y, double* into)
{
    double xy[8] = {box[0], box[1], box[2], box[1], box[2], box[3], box[0], box[3]};
    m.Transform(xy, 4);
    for (int k = 0; k < 4; ++k) {
        into[0] = std::min(into[0], xy[2 * k] + x);
        into[1] = std::min(into[1], xy[2 * k + 1] + y);
        into[2] = std::max(into[2], xy[2 * k] + x);
        into[3] = std::max(into[3], xy[2 * k + 1] + y);
    }
}

// The box that the placement record puts `box` (its child's coordinates)
// down at: an instance by its matrix, an array at the corners of its
// lattice, where its farthest elements lie.
void Placed(const TVorObject* r, const double* box, double* out)
{
    out[0] = out[1] = HUGE_VAL;
    out[2] = out[3] = -HUGE_VAL;
    if (r->Kind() == okSymbol) {
        PutDown(static_cast<const TDpSymbol*>(r)->GetMatrix(), box, 0, 0, out);
        return;
    }
    const auto* array = static_cast<const TDpArray*>(r);
    if (array->Magnification() == 0)
        return;
    const TVorMatrix m = array->ElementMatrix();
    const int columns = std::max(array->Columns(), 1), rows = std::max(array->Rows(), 1);
    for (const int i : {0, columns - 1})
        for (const int j : {0, rows - 1}) {
            double x, y;
            array->ElementPosition(i, j, x, y);
            PutDown(m, box, x, y, out);
        }
}

} // namespace


void TPlacementFrames::Changed(TQ5Symbol* symbol, uint64_t from)
{
    // One mark per symbol between queries, lowered to the first word any
    // change may have touched. The read-modify-writes see every other
    // thread's mark: the thread that lifts the mark off "unchanged" queues
    // the symbol. Records appended by the million find it at or below
    // their place and go on without one: a query takes marks only while
    // the records do not change (it may read them), so this thread sees
    // the mark that query put back.
    std::atomic<uint64_t>& mark = symbol->FramesFrom;
    uint64_t seen = mark.load(std::memory_order_relaxed);
    if (seen <= from)
        return;
    while (seen > from && !mark.compare_exchange_weak(seen, from, std::memory_order_acq_rel))
        ;
    if (seen != kUnchanged)
        return;
    const std::lock_guard guard(mutex_);
    changed_.push_back(symbol);
    pending_.store(true, std::memory_order_release);
}

void TPlacementFrames::Invalidate()
{
    const std::lock_guard guard(mutex_);
    // Every queued symbol still lives: one that goes invalidates first.
    for (TQ5Symbol* s : changed_)
        s->FramesFrom.store(kUnchanged, std::memory_order_relaxed);
    changed_.clear();
    flush_.store(true, std::memory_order_release);
}

void TPlacementFrames::Summarize(const TQ5Symbol* symbol, TEntry& entry, uint64_t from, std::vector<int32_t>* changed)
{
    const TQ5SymbolExtra& extra = symbol->CExtra();
    TRecordsView objects = symbol->Records();
    const uint64_t used = objects.Data() ? objects.Used() : 0;
    // Records only appended since are read alone; anything else reads
    // every list again.
    const bool tail = entry.summarized && from >= entry.to && entry.to <= used && extra.NumAltData <= 1;
    TByChild fresh;
    TByChild& into = tail ? entry.byChild : fresh;
    // `t` the farthest offset along each axis, `far` the farthest in all.
    const auto add = [&](int32_t index, const TVorMatrix& m, const double* t, double far) {
        const TFrame f{{std::fabs(m.m11), std::fabs(m.m21), std::fabs(m.m12), std::fabs(m.m22)},
                       {std::fabs(t[0]), std::fabs(t[1])},
                       Stretch(m),
                       far};
        const auto [it, made] = into.emplace(index, f);
        if (!made) {
            const TFrame before = it->second;
            Widen(it->second.a, f.a, 4);
            Widen(it->second.d, f.d, 2);
            Widen(&it->second.m, &f.m, 1);
            Widen(&it->second.e, &f.e, 1);
            if (tail && changed && !Same(&before, &it->second, sizeof(TFrame)))
                changed->push_back(index);
        } else if (tail && changed) {
            changed->push_back(index);
        }
    };
    const auto walk = [&](TRecordsView list, uint64_t at) {
        while (list.Data() && at < list.Used()) {
            const TVorObject* r = list.Object(at);
            if (r->Length() == 0)
                break;
            at += r->Length();
            ++steps_;
            if (r->Kind() == okSymbol) {
                const TVorMatrix m = static_cast<const TDpSymbol*>(r)->GetMatrix();
                const double t[2] = {m.dx, m.dy};
                add(r->SymbolIndex(), m, t, std::hypot(m.dx, m.dy));
            } else if (r->Kind() == okArray) {
                // The farthest element lies at a corner of the lattice.
                const auto* array = static_cast<const TDpArray*>(r);
                const int columns = std::max(array->Columns(), 1), rows = std::max(array->Rows(), 1);
                const TVorMatrix m = array->ElementMatrix();
                double axes[2] = {0, 0}, far = 0;
                for (const int i : {0, columns - 1})
                    for (const int j : {0, rows - 1}) {
                        double x, y;
                        array->ElementPosition(i, j, x, y);
                        const double corner[2] = {std::fabs(x), std::fabs(y)}, distance = std::hypot(x, y);
                        Widen(axes, corner, 2);
                        Widen(&far, &distance, 1);
                    }
                add(r->SymbolIndex(), m, axes, far);
            }
        }
    };
    if (tail) {
        walk(objects, entry.to);
    } else {
        walk(objects, 0);
        for (uint32_t k = 1; k < extra.NumAltData; ++k)
            if (extra.AltData[k].data != objects.Data())
                walk(extra.AltData[k], 0);
        // The children whose placements differ, gone ones included.
        if (changed && entry.summarized) {
            for (const auto& [index, f] : fresh) {
                ++steps_;
                const auto old = entry.byChild.find(index);
                if (old == entry.byChild.end() || !Same(&old->second, &f, sizeof(TFrame)))
                    changed->push_back(index);
            }
            for (const auto& [index, f] : entry.byChild) {
                ++steps_;
                if (!fresh.count(index))
                    changed->push_back(index);
            }
        }
        entry.byChild.swap(fresh);
    }
    entry.summarized = true;
    entry.to = used;
}

void TPlacementFrames::Drop(const TQ5Symbol* symbol)
{
    // A frame made through a dropped one goes with it; one not made has
    // none made through it.
    std::vector<const TQ5Symbol*> stack{symbol};
    while (!stack.empty()) {
        const auto it = entries_.find(stack.back());
        stack.pop_back();
        if (it == entries_.end() || !it->second.framed)
            continue;
        ++steps_;
        TEntry& e = it->second;
        e.framed = false;
        e.admitted[0] = e.admitted[1] = -1;
        stack.insert(stack.end(), e.below.begin(), e.below.end());
        e.below.clear();
        e.distinct = 0;
    }
}

void TPlacementFrames::CatchUp(const TQ5Symbol* asking)
{
    if (flush_.exchange(false, std::memory_order_acq_rel)) {
        entries_.clear();
        placementsOf_.clear();
    }
    std::vector<TQ5Symbol*> changed;
    if (pending_.exchange(false, std::memory_order_acq_rel)) {
        const std::lock_guard guard(mutex_);
        changed.swap(changed_);
        // The symbol asking is in the middle of its edit: a record marked
        // changed may not be written yet. Its frame does not rest on its own
        // placements, which are read once another symbol asks.
        const auto own = std::find(changed.begin(), changed.end(), asking);
        if (own != changed.end()) {
            changed.erase(own);
            changed_.push_back(const_cast<TQ5Symbol*>(asking));
            pending_.store(true, std::memory_order_release);
        }
    }
    std::vector<int32_t> touched;
    for (TQ5Symbol* s : changed) {
        const uint64_t from = s->FramesFrom.exchange(kUnchanged, std::memory_order_acq_rel);
        ++steps_;
        const auto it = entries_.find(s);
        if (it == entries_.end() || !it->second.summarized)
            continue;
        TEntry& e = it->second;
        if (e.below.empty()) {
            // Nothing was made through these placements: they are summed
            // up again when something is.
            e.summarized = false;
            e.byChild.clear();
            continue;
        }
        touched.clear();
        Summarize(s, e, from, &touched);
        for (const int32_t index : touched)
            if (const TQ5Symbol* child = s->Layout ? s->Layout->FindSymbol(index) : nullptr)
                Drop(child);
    }
    // A symbol placed in one more parent than its frame knows.
    if (!changed.empty())
        depths_.Refresh(false);
    if (depths_.Walks() != walks_) {
        walks_ = depths_.Walks();
        for (auto& [symbol, e] : entries_) {
            ++steps_;
            e.framed = false;
            e.admitted[0] = e.admitted[1] = -1;
            e.below.clear();
            e.distinct = 0;
        }
    }
    depths_.TakeNewChildren(edges_);
    for (const TQ5Symbol* child : edges_)
        Drop(child);
    edges_.clear();
}

void TPlacementFrames::MakeFrame(const TQ5Symbol* symbol)
{
    depths_.Refresh(false);
    CatchUp(symbol);
    // The symbols above this one whose frames are not kept, each after all
    // that place it: a post-order of the walk up the parents, made without
    // recursion (a chain may be ten thousand levels long). A symbol on the
    // way (a loop, which a layout repairs when read) carries nothing. The
    // parents of the symbols on the way lie in `parents_`, each one's
    // from `first` on.
    struct TStep {
        const TQ5Symbol* symbol;
        TEntry* entry;
        size_t first;
        size_t next;
    };
    std::vector<TStep> stack;
    std::vector<TQ5Symbol*> parents;
    parents_.clear();
    const auto enter = [&](const TQ5Symbol* s, TEntry& e) {
        const size_t first = parents_.size();
        depths_.Parents(s, parents);
        parents_.insert(parents_.end(), parents.begin(), parents.end());
        steps_ += 1 + parents.size();
        e.open = true;
        stack.push_back({s, &e, first, first});
    };
    const TFrame none{{0, 0, 0, 0}, {0, 0}, 0, 0}, identity{{1, 0, 0, 1}, {0, 0}, 1, 0};
    enter(symbol, entries_[symbol]);
    while (!stack.empty()) {
        TStep& top = stack.back();
        if (top.next < parents_.size()) {
            const TQ5Symbol* p = parents_[top.next++];
            TEntry& pe = entries_[p];
            if (!pe.framed && !pe.open)
                enter(p, pe);
            continue;
        }
        TFrame f = none;
        bool placed = false;
        for (size_t i = top.first; i < parents_.size(); ++i) {
            TQ5Symbol* p = parents_[i];
            TEntry& pe = entries_[p];
            pe.below.push_back(top.symbol);
            // Repeats swept once they are as many as the symbols listed.
            if (pe.below.size() > 2 * pe.distinct + 8) {
                std::sort(pe.below.begin(), pe.below.end());
                pe.below.erase(std::unique(pe.below.begin(), pe.below.end()), pe.below.end());
                pe.distinct = pe.below.size();
            }
            if (!pe.summarized)
                Summarize(p, pe, 0, nullptr);
            const auto e = pe.byChild.find(top.symbol->Index);
            ++steps_;
            if (e == pe.byChild.end())
                continue;
            placed = true;
            TFrame o = pe.open ? none : identity;
            if (!pe.open && pe.placed) {
                Widen(o.a, pe.frame.a, 4);
                Widen(o.d, pe.frame.d, 2);
                Widen(&o.m, &pe.frame.m, 1);
                Widen(&o.e, &pe.frame.e, 1);
            }
            TFrame c{};
            Compose(o.a, o.d, e->second.a, e->second.d, c.a, c.d);
            c.m = Times(o.m, e->second.m);
            c.e = Times(o.m, e->second.e) + o.e;
            Widen(f.a, c.a, 4);
            Widen(f.d, c.d, 2);
            Widen(&f.m, &c.m, 1);
            Widen(&f.e, &c.e, 1);
        }
        TEntry& entry = *top.entry;
        entry.frame = f;
        entry.placed = placed;
        entry.framed = true;
        entry.open = false;
        entry.admitted[0] = entry.admitted[1] = -1;
        ++made_;
        parents_.resize(top.first);
        stack.pop_back();
    }
}

bool TPlacementFrames::Confirm(const TQ5Symbol* symbol, const double* box)
{
    // Every symbol above, with how many of its children's boxes it waits
    // for (one for each time a child lists it as a parent).
    struct TUp {
        double box[4] = {HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
        uint64_t waiting = 0;
        bool boxed = false;
    };
    std::unordered_map<const TQ5Symbol*, TUp> up;
    std::unordered_map<int32_t, TUp*> byIndex;
    std::vector<TQ5Symbol*> parents;
    std::vector<const TQ5Symbol*> stack{symbol};
    up[symbol];
    while (!stack.empty()) {
        const TQ5Symbol* s = stack.back();
        stack.pop_back();
        depths_.Parents(s, parents);
        steps_ += 1 + parents.size();
        for (TQ5Symbol* p : parents) {
            const auto [it, made] = up.try_emplace(p);
            ++it->second.waiting;
            if (made)
                stack.push_back(p);
        }
    }
    for (auto& [s, u] : up)
        byIndex[s->Index] = &u;
    TUp& own = up[symbol];
    std::copy(box, box + 4, own.box);
    own.boxed = true;
    std::vector<const TQ5Symbol*> ready{symbol};
    while (!ready.empty()) {
        const TQ5Symbol* s = ready.back();
        ready.pop_back();
        depths_.Parents(s, parents);
        steps_ += 1 + parents.size();
        for (const TQ5Symbol* p : parents) {
            TUp& u = up[p];
            if (--u.waiting != 0)
                continue;
            // Every child of p on the way has its box: p's is what its
            // placements of them put down, each within the range.
            for (const auto& [index, placements] : PlacementsOf(p).byChild) {
                ++steps_;
                const auto child = byIndex.find(index);
                if (child == byIndex.end() || !child->second->boxed)
                    continue;
                const double* b = child->second->box;
                if (!(b[0] <= b[2]) || !(b[1] <= b[3]))
                    continue;
                for (const TVorObject* r : placements) {
                    ++steps_;
                    double placed[4];
                    Placed(r, b, placed);
                    if (!(placed[0] <= placed[2]) || !(placed[1] <= placed[3]))
                        continue;
                    if (!WithinCoordinateRange(placed, 4))
                        return false;
                    u.box[0] = std::min(u.box[0], placed[0]);
                    u.box[1] = std::min(u.box[1], placed[1]);
                    u.box[2] = std::max(u.box[2], placed[2]);
                    u.box[3] = std::max(u.box[3], placed[3]);
                }
            }
            u.boxed = true;
            ready.push_back(p);
        }
    }
    for (const auto& [s, u] : up)
        if (!u.boxed)
            return false;
    return true;
}

const TPlacementFrames::TPlacementsOf& TPlacementFrames::PlacementsOf(const TQ5Symbol* symbol)
{
    const auto [it, made] = placementsOf_.try_emplace(symbol);
    TPlacementsOf& of = it->second;
    if (!made && of.stamp == symbol->RecordsStamp())
        return of;
    of.stamp = symbol->RecordsStamp();
    of.byChild.clear();
    const auto read = [&](TRecordsView list) {
        for (uint64_t at = 0; list.Data() && at < list.Used();) {
            const TVorObject* r = list.Object(at);
            if (r->Length() == 0)
                break;
            at += r->Length();
            ++steps_;
            if (r->Kind() == okSymbol || r->Kind() == okArray)
                of.byChild[r->SymbolIndex()].push_back(r);
        }
    };
    const TQ5SymbolExtra& extra = symbol->CExtra();
    read(symbol->Records());
    for (uint32_t k = 1; k < extra.NumAltData; ++k)
        if (extra.AltData[k].data != symbol->Records().Data())
            read(extra.AltData[k]);
    return of;
}

bool TPlacementFrames::Admits(const TQ5Symbol* symbol, const double* box)
{
    if (!(box[0] <= box[2]) || !(box[1] <= box[3]))
        return true;
    CatchUp(symbol);
    if (!entries_[symbol].framed)
        MakeFrame(symbol);
    TEntry& entry = entries_[symbol];
    ++steps_;
    if (!entry.placed)
        return true;
    const double bx = std::max(std::fabs(box[0]), std::fabs(box[2]));
    const double by = std::max(std::fabs(box[1]), std::fabs(box[3]));
    // The bounds grow with |x| and |y|: a box within one that passed
    // passes.
    if (bx <= entry.admitted[0] && by <= entry.admitted[1])
        return true;
    const TFrame& frame = entry.frame;
    // Both bounds hold: the smaller one answers.
    const double reach = Times(frame.m, std::hypot(bx, by)) + frame.e;
    const double x = std::min(Times(frame.a[0], bx) + Times(frame.a[1], by) + frame.d[0], reach);
    const double y = std::min(Times(frame.a[2], bx) + Times(frame.a[3], by) + frame.d[1], reach);
    // A box the placements themselves had to let in speaks for its own
    // side only: it is not kept for the boxes within its |x| and |y|.
    if (!(x <= kCoordinateLimit && y <= kCoordinateLimit))
        return Confirm(symbol, box);
    if (bx + by > entry.admitted[0] + entry.admitted[1]) {
        entry.admitted[0] = bx;
        entry.admitted[1] = by;
    }
    return true;
}

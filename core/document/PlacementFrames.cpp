#include "core/document/PlacementFrames.h"

#include "core/document/NestingDepths.h"
#include "core/document/Q5Symbol.h"
#include "core/objects/DpArray.h"
#include "core/objects/DpSymbol.h"
#include "core/objects/VorMatrix.h"
#include "core/objects/VorObject.h"

#include <algorithm>
#include <cmath>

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

} // namespace

void TPlacementFrames::Changed(const TQ5Symbol* symbol)
{
    if (lastChanged_.load(std::memory_order_relaxed) == symbol)
        return;
    lastChanged_.store(symbol, std::memory_order_relaxed);
    epoch_.fetch_add(1, std::memory_order_relaxed);
}

void TPlacementFrames::Invalidate()
{
    lastChanged_.store(nullptr, std::memory_order_relaxed);
    epoch_.fetch_add(1, std::memory_order_relaxed);
    flush_.store(true, std::memory_order_relaxed);
}

const TPlacementFrames::TSummary& TPlacementFrames::SummaryOf(TQ5Symbol* parent)
{
    TSummary& s = summaries_[parent];
    if (s.stamp == parent->RecordsStamp() && s.stamp != 0)
        return s;
    s.stamp = parent->RecordsStamp();
    s.byChild.clear();
    // `t` the farthest offset along each axis, `far` the farthest in all.
    const auto add = [&](int32_t index, const TVorMatrix& m, const double* t, double far) {
        const TFrame f{{std::fabs(m.m11), std::fabs(m.m21), std::fabs(m.m12), std::fabs(m.m22)},
                       {std::fabs(t[0]), std::fabs(t[1])},
                       Stretch(m),
                       far};
        const auto [it, fresh] = s.byChild.emplace(index, f);
        if (!fresh) {
            Widen(it->second.a, f.a, 4);
            Widen(it->second.d, f.d, 2);
            Widen(&it->second.m, &f.m, 1);
            Widen(&it->second.e, &f.e, 1);
        }
    };
    const auto walk = [&](const TVorObjectList& list) {
        for (uint64_t at = 0; list.data && at < list.used;) {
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
    walk(parent->Objects);
    const TQ5SymbolExtra& extra = parent->CExtra();
    for (uint32_t k = 1; k < extra.NumAltData; ++k)
        if (extra.AltData[k].data != parent->Objects.data)
            walk(extra.AltData[k]);
    return s;
}

void TPlacementFrames::MakeFrame(const TQ5Symbol* symbol)
{
    ++made_;
    if (flush_.exchange(false, std::memory_order_relaxed))
        summaries_.clear();
    depths_.Refresh(false);
    // Every symbol above this one after all that place it: a post-order of
    // the walk up the parents, made without recursion (a chain may be ten
    // thousand levels long).
    std::unordered_map<const TQ5Symbol*, uint32_t> number;
    std::vector<TQ5Symbol*> order;
    std::vector<std::vector<TQ5Symbol*>> parents;
    struct TStep {
        uint32_t node;
        size_t next;
    };
    std::vector<TStep> stack;
    const auto enter = [&](const TQ5Symbol* s) {
        const auto n = static_cast<uint32_t>(parents.size());
        number.emplace(s, n);
        parents.emplace_back();
        depths_.Parents(s, parents.back());
        steps_ += 1 + parents.back().size();
        order.push_back(const_cast<TQ5Symbol*>(s));
        stack.push_back({n, 0});
    };
    // `order` holds the symbols as met; `done` the post-order.
    std::vector<uint32_t> done;
    enter(symbol);
    while (!stack.empty()) {
        TStep& top = stack.back();
        if (top.next >= parents[top.node].size()) {
            done.push_back(top.node);
            stack.pop_back();
            continue;
        }
        TQ5Symbol* p = parents[top.node][top.next++];
        if (!number.count(p))
            enter(p);
    }
    // Each symbol's own points (the empty chain) and every chain from a
    // symbol above down to it; the edited symbol's own frame leaves the
    // empty chain out.
    std::vector<TFrame> reach(order.size());
    placed_ = false;
    for (const uint32_t n : done) {
        const bool edited = n == 0;
        TFrame f = edited ? TFrame{{0, 0, 0, 0}, {0, 0}, 0, 0} : TFrame{{1, 0, 0, 1}, {0, 0}, 1, 0};
        for (TQ5Symbol* p : parents[n]) {
            const auto pn = number.find(p);
            const TSummary& summary = SummaryOf(p);
            const auto e = summary.byChild.find(order[n]->Index);
            ++steps_;
            if (pn == number.end() || e == summary.byChild.end())
                continue;
            const TFrame& o = reach[pn->second];
            TFrame c{};
            Compose(o.a, o.d, e->second.a, e->second.d, c.a, c.d);
            c.m = Times(o.m, e->second.m);
            c.e = Times(o.m, e->second.e) + o.e;
            Widen(f.a, c.a, 4);
            Widen(f.d, c.d, 2);
            Widen(&f.m, &c.m, 1);
            Widen(&f.e, &c.e, 1);
            placed_ = placed_ || edited;
        }
        reach[n] = f;
    }
    frame_ = reach[0];
    framed_ = symbol;
}

bool TPlacementFrames::Admits(const TQ5Symbol* symbol, const double* box)
{
    if (!(box[0] <= box[2]) || !(box[1] <= box[3]))
        return true;
    const uint64_t epoch = epoch_.load(std::memory_order_relaxed);
    if (framed_ != symbol || framedEpoch_ != epoch || flush_.load(std::memory_order_relaxed)) {
        MakeFrame(symbol);
        framedEpoch_ = epoch;
    }
    ++steps_;
    if (!placed_)
        return true;
    const double bx = std::max(std::fabs(box[0]), std::fabs(box[2]));
    const double by = std::max(std::fabs(box[1]), std::fabs(box[3]));
    // Both bounds hold: the smaller one answers.
    const double reach = Times(frame_.m, std::hypot(bx, by)) + frame_.e;
    const double x = std::min(Times(frame_.a[0], bx) + Times(frame_.a[1], by) + frame_.d[0], reach);
    const double y = std::min(Times(frame_.a[2], bx) + Times(frame_.a[3], by) + frame_.d[1], reach);
    return x <= kCoordinateLimit && y <= kCoordinateLimit;
}

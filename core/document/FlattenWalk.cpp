/*
 * Walks a list of layout records and everything its instances and arrays place, handing each shape
 * with its accumulated matrix to a visitor. WalkObjects takes the top list, WalkObject sorts
 * records by kind, and WalkSymbol and WalkArray descend from there until the lists end or stopped_
 * is set. Placements outside an extent are left out, tiny ones become marks, and a budget on
 * shapes and placements either stops the walk or makes it coarse. Count predicts that cost with
 * matching rules but without calling the visitor, and Hands prunes branches that yield no shape.
 */
#include "core/document/FlattenWalk.h"

#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/geometry/ConvexHull.h"
#include "core/objects/DpArray.h"
#include "core/objects/DpParameter.h"
#include "core/objects/DpPoly.h"
#include "core/objects/DpSymbol.h"
#include "core/objects/VorMatrix.h"
#include "foundation/KtStackRoom.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// Every element of an array shows the variant the array's parameters
// select, as in the view.
const TDpParameter* ElementParameters(const TDpArray* array)
{
    return array->NumParams() ? static_cast<const TDpParameter*>(array->NextObject()) : nullptr;
}

// Adds without passing the cap or wrapping: with a cap of 11, 8 + 2 gives 10, while 8 + 3 and 8 +
// 500 both give 11.
uint64_t AddUpTo(uint64_t sum, uint64_t more, uint64_t cap)
{
    return more >= cap - std::min(sum, cap) ? cap : sum + more;
}

// Divides before multiplying so that the product cannot overflow: with a cap of 11, 4 times 3
// gives 11 because 3 > 11 / 4 = 2, and 5 times 2 gives 10.
uint64_t TimesUpTo(uint64_t count, uint64_t times, uint64_t cap)
{
    return count != 0 && times > cap / count ? cap : std::min(cap, count * times);
}

// The placements nested below the symbol a walk starts in: a chain of as
// many symbols as a loaded layout may hold.
constexpr int kMaxNesting = TQ5Layout::kMaxHierarchyDepth - 1;

// The index of the symbol an instance or array places; -1 for other records.
int PlacedIndex(const TVorObject* o)
{
    if (o->Kind() == okSymbol)
        return static_cast<const TDpSymbol*>(o)->GetIndex();
    if (o->Kind() == okArray)
        return static_cast<const TDpArray*>(o)->GetIndex();
    return -1;
}

// Calls `f` with every record of every data set of the symbol.
template <class F>
void EachRecord(const TQ5Symbol* symbol, F&& f)
{
    ForEachDataSet(symbol, [&f](const TVorObject* first) {
        // A record of length 0 ends a list just as null does.
        for (const TVorObject* o = first; o && o->Length(); o = o->NextObject())
            f(o);
    });
}

// The turn and magnification of a placement without its shift.
TVorMatrix Turn(const TVorMatrix* m)
{
    return TVorMatrix(m->m11, m->m12, m->m21, m->m22, 0, 0);
}

} // namespace

void ForEachDataSet(const TQ5Symbol* symbol, const std::function<void(const TVorObject* first)>& f)
{
    f(symbol->GetObjectList());
    const TQ5SymbolExtra& extra = symbol->CExtra();
    // An alternate set is passed over when it is empty or when its pointer is the symbol's own
    // record buffer, so that buffer is not handed over as an alternate too.
    for (uint32_t k = 0; extra.AltData && k < extra.NumAltData; ++k)
        if (extra.AltData[k].data && extra.AltData[k].count && extra.AltData[k].data != symbol->Records().Data())
            f(reinterpret_cast<const TVorObject*>(extra.AltData[k].data));
}

struct TFlattenWalk::TTally {
    // One above the limit, so that "exactly at the limit" and "beyond it" stay distinguishable: a
    // limit of 10 gives a cap of 11, and a sum of 11 means too many.
    uint64_t cap;
    // The same for the placements entered.
    uint64_t placementCap;
    // The deepest level a count below has looked at.
    int deepest;
};

size_t TFlattenWalk::THashPlacedSet::operator()(const TPlacedSet& k) const
{
    // Mixes the same five values that make up the key, the list and the four turn terms, so equal
    // keys get equal hashes.
    size_t h = std::hash<const void*>()(k.first);
    for (const double v : {k.m11, k.m12, k.m21, k.m22})
        h = h * 1000003u ^ std::hash<double>()(v);
    return h;
}

TFlattenWalk::TFlattenWalk(TQ5Layout* layout, TFlattenVisitor& visitor) : layout_(layout), visitor_(visitor) {}

void TFlattenWalk::LimitTo(double resolution, const double* extent)
{
    // Zero, negative, infinite and NaN resolutions all become 0, which switches the size tests
    // off: no box is narrower than 0.
    resolution_ = resolution > 0 && std::isfinite(resolution) ? resolution : 0;
    bounded_ = extent != nullptr;
    if (extent)
        std::copy(extent, extent + 4, extent_);
    // The remembered totals depend on the resolution. What hands_ holds depends only on the layer
    // and stays valid.
    counted_.clear();
}

void TFlattenWalk::FeedLayer(int layer)
{
    // Any negative layer means all layers and is stored as -1.
    layer_ = layer < 0 ? -1 : layer;
    // Both caches were worked out for the previous layer. layers_ is kept, because it lists a
    // symbol's layers regardless of the one being fed.
    hands_.clear();
    counted_.clear();
}

void TFlattenWalk::SetBudget(uint64_t items, bool coarsen, bool everyLook)
{
    // Changes only the limits; what has already been spent stays counted.
    budget_ = items;
    coarsen_ = coarsen;
    everyLook_ = everyLook;
}

uint64_t TFlattenWalk::PlacementBudget(uint64_t items)
{
    // Saturates at UINT64_MAX where the product would wrap round to a small budget.
    return items > UINT64_MAX / kPlacementsPerItem ? UINT64_MAX : items * kPlacementsPerItem;
}

uint64_t TFlattenWalk::PictureBudget(double pixels)
{
    // Four items per pixel, but at least 2^22 = 4194304: a million pixels get that minimum, 1920 x
    // 1080 get 8294400. The upper bound of 1e15 keeps the conversion from double within range.
    return std::max<uint64_t>(uint64_t{1} << 22, static_cast<uint64_t>(std::min(4 * pixels, 1e15)));
}

bool TFlattenWalk::CountFits(const TVorObject* first, bool selectedOnly, uint64_t budget)
{
    // Count has to run first, since it sets countedPlacements_; the && guarantees that order.
    return Count(first, nullptr, selectedOnly, budget) <= budget && countedPlacements_ <= PlacementBudget(budget);
}

bool TFlattenWalk::SpendPlacement()
{
    // Counts first and compares afterwards, so the whole budget can be used and the placement
    // after it meets Overrun.
    return ++placed_ <= PlacementBudget(budget_) || Overrun();
}

bool TFlattenWalk::Spend()
{
    return ++handed_ <= budget_ || Overrun();
}

// Decides what happens once a budget is used up. When coarsening is allowed it returns true, so
// callers carry on and must look at coarse_ themselves; otherwise it stops the walk for good.
bool TFlattenWalk::Overrun()
{
    if (coarsen_) {
        coarse_ = true;
        return true;
    }
    overBudget_ = stopped_ = true;
    return false;
}

bool TFlattenWalk::HasLayer(const TQ5Symbol* symbol, int layer)
{
    const std::vector<int>& layers = Layers(symbol, 0);
    return std::find(layers.begin(), layers.end(), layer) != layers.end();
}

int TFlattenWalk::FirstLayer(const TQ5Symbol* symbol)
{
    // The first in the order the records are met, not the lowest number.
    const std::vector<int>& layers = Layers(symbol, 0);
    return layers.empty() ? -1 : layers.front();
}

const std::vector<int>& TFlattenWalk::Layers(const TQ5Symbol* symbol, int depth)
{
    if (const auto known = layers_.find(symbol); known != layers_.end())
        return known->second;
    // Present while it is worked out: a symbol that places itself adds nothing twice.
    layers_[symbol];
    std::vector<int> found;
    const auto add = [&found](int layer) {
        if (std::find(found.begin(), found.end(), layer) == found.end())
            found.push_back(layer);
    };
    ktstack::WithRoom([&] {
        EachRecord(symbol, [&](const TVorObject* o) {
            // Bounds the descent; records at this depth contribute no layers.
            if (depth >= kMaxNesting)
                return;
            if (const int index = PlacedIndex(o); index >= 0) {
                if (const TQ5Symbol* below = layout_->FindSymbol(index))
                    for (int layer : Layers(below, depth + 1))
                        add(layer);
            } else if (o->NeedsLayer() && !o->IsGroupObject()) {
                add(o->GetLayer());
            }
        });
    });
    // Stored only after the recursion, replacing the empty placeholder set above.
    std::vector<int>& slot = layers_[symbol];
    slot = std::move(found);
    return slot;
}

bool TFlattenWalk::IsShape(const TVorObject* o) const
{
    return o->NeedsLayer() && !o->IsGroupObject() && (layer_ < 0 || o->GetLayer() == layer_);
}

// Tells whether a record list leads to at least one shape on the fed layer, stopping at the first
// one found. The answer is remembered per list, so a symbol placed many times is searched once.
bool TFlattenWalk::Hands(const TVorObject* first, int depth)
{
    if (!first || !first->Length())
        return false;
    if (const auto known = hands_.find(first); known != hands_.end())
        return known->second;
    // At the depth limit the answer is yes without looking, so the walk goes there and reports the
    // limit instead of silently dropping the branch.
    if (depth >= kMaxNesting)
        return true;
    // A list that reaches itself again finds this entry and ends the recursion. The provisional
    // yes sends the walk into such a loop, where the depth limit stops it.
    hands_[first] = true;
    bool hands = false;
    ktstack::WithRoom([&] {
        for (const TVorObject* o = first; o && o->Length() && !hands; o = o->NextObject())
            hands = HandsRecord(o, depth);
    });
    hands_[first] = hands;
    return hands;
}

bool TFlattenWalk::HandsRecord(const TVorObject* o, int depth)
{
    if (o->Kind() == okSymbol) {
        const auto* instance = static_cast<const TDpSymbol*>(o);
        const TQ5Symbol* symbol = layout_->FindSymbol(instance->GetIndex());
        return symbol && Hands(symbol->GetFirstObject(instance->GetParameters()), depth + 1);
    }
    if (o->Kind() == okArray) {
        const auto* array = static_cast<const TDpArray*>(o);
        // The same conditions under which WalkArray and CountArray produce nothing; the three have
        // to agree.
        if (array->Magnification() == 0 || array->Columns() < 1 || array->Rows() < 1)
            return false;
        const TQ5Symbol* symbol = layout_->FindSymbol(array->GetIndex());
        return symbol && Hands(symbol->GetFirstObject(ElementParameters(array)), depth + 1);
    }
    return IsShape(o);
}

bool TFlattenWalk::Small(const double* bounds, const TVorMatrix* matrix) const
{
    // Size does not depend on position, so the shift is dropped. Both sides must be below the
    // resolution: at 10, a box of 8 x 9 is small and one of 8 x 12 is not.
    const TVorMatrix turn = Turn(matrix);
    double box[4];
    return PlacedBox(bounds, &turn, box) && box[2] - box[0] < resolution_ && box[3] - box[1] < resolution_;
}

bool TFlattenWalk::OneArea(const double* v, int columns, int rows, const TVorMatrix* matrix) const
{
    // v holds the array's origin and the far ends of its column and row directions, so dividing by
    // the counts gives one step each: 0 to 1000 over 10 columns is a step of 100.
    double steps[4] = {(v[2] - v[0]) / columns, (v[3] - v[1]) / columns, (v[4] - v[0]) / rows,
                       (v[5] - v[1]) / rows};
    Turn(matrix).Transform(steps, 2);
    // A direction with a single element has no gap to see and passes. A 1 x 1 array would
    // therefore always qualify, which is why both callers also ask for more than one element.
    return (columns < 2 || std::hypot(steps[0], steps[1]) < resolution_) &&
           (rows < 2 || std::hypot(steps[2], steps[3]) < resolution_);
}

bool TFlattenWalk::Outside(const double* box) const
{
    // The comparisons are strict, so a box that just touches the extent is still inside.
    return bounded_ && (box[2] < extent_[0] || box[0] > extent_[2] || box[3] < extent_[1] || box[1] > extent_[3]);
}

bool TFlattenWalk::WalkObjects(const TVorObject* first, const TVorMatrix* matrix, bool selectedOnly)
{
    for (const TVorObject* o = first; o && o->Length() && !stopped_;) {
        if (selectedOnly && !o->IsSelected()) {
            // A group, text or script left out takes its members with it.
            o = o->NextFullObject();
            continue;
        }
        if (selectedOnly && o->IsGroupObject()) {
            // A selected group: its members belong to it.
            const TVorObject* end = o->NextFullObject();
            // Members are walked whatever their own selection state, group record included, up to
            // the first record behind the group.
            for (const TVorObject* m = o; m && m != end && m->Length() && !stopped_; m = m->NextObject())
                WalkObject(m, matrix);
            o = end;
            continue;
        }
        WalkObject(o, matrix);
        o = o->NextObject();
    }
    return !stopped_;
}

bool TFlattenWalk::WalkObject(const TVorObject* o, const TVorMatrix* matrix)
{
    if (stopped_)
        return false;
    switch (o->Kind()) {
    case okArray: {
        // An array of what hands nothing on is passed over before the
        // visitor could write it its own way (a loop of empty calls).
        if (!HandsRecord(o, depth_))
            return true;
        // A visitor that returns false has dealt with the array itself, and its elements are not
        // walked. With everyLook_ that refusal costs a placement too, so a long run of refusals
        // stays within the budget.
        if (!visitor_.EnterArray(o, matrix))
            return (!everyLook_ || SpendPlacement()) && !stopped_;
        // WalkArray and MarkArea dereference the matrix, so the top level, where it is null, needs
        // a real identity.
        const TVorMatrix identity;
        return WalkArray(o, matrix ? matrix : &identity);
    }
    case okSymbol: {
        const auto* instance = static_cast<const TDpSymbol*>(o);
        const TVorMatrix own = instance->GetMatrix();
        // The instance's own matrix is combined with the one of the symbol around it; at the top
        // level it stands alone.
        const TVorMatrix placed = matrix ? TVorMatrix(&own, matrix) : own;
        return WalkSymbol(instance->GetIndex(), &placed, instance->GetParameters());
    }
    default:
        break;
    }
    if (!IsShape(o))
        return true;
    // The budget is charged before the call, so a shape beyond it never reaches the visitor. A
    // visitor that returns false ends the whole walk.
    if (!Spend() || !visitor_.Shape(o, matrix))
        stopped_ = true;
    return !stopped_;
}

// Returns true when a placement needs no descent, either because it lies outside the extent, which
// costs nothing, or because it was handed over as a mark, which costs one item. Without a usable
// box it returns false, and nothing is marked.
bool TFlattenWalk::PassedOver(TQ5Symbol* symbol, const TDpParameter* parameters, const TVorMatrix* matrix)
{
    const std::array<double, 4> bounds = symbol->VariantBounds(parameters);
    double box[4];
    if (!PlacedBox(bounds.data(), matrix, box))
        return false;
    if (Outside(box))
        return true;
    // Once the walk has turned coarse, size no longer matters and every placement with a box
    // becomes a mark.
    if (!coarse_ && !Small(bounds.data(), matrix))
        return false;
    // The four corners of the box in order round it, as x, y pairs.
    const double xy[8] = {box[0], box[1], box[2], box[1], box[2], box[3], box[0], box[3]};
    if (!Spend() || !visitor_.Mark(symbol, xy, 4))
        stopped_ = true;
    return true;
}

bool TFlattenWalk::WalkSymbol(int index, const TVorMatrix* matrix, const TDpParameter* parameters)
{
    TQ5Symbol* symbol = layout_->FindSymbol(index);
    if (!symbol || stopped_)
        return !stopped_;
    const TVorObject* first = symbol->GetFirstObject(parameters);
    // Asked before the depth test, so a symbol known to yield nothing does not stop the walk at
    // the limit.
    if (!Hands(first, depth_))
        return true;
    // depth_ counts the symbols entered below the starting one. With a hierarchy limit of 3,
    // depths 0 and 1 may be entered and depth 2 stops, which makes three levels with the start.
    if (depth_ >= kMaxNesting) {
        depthLimit_ = stopped_ = true;
        return false;
    }
    // Comes before EnterSymbol, so the visitor is not asked about placements that are skipped or
    // marked.
    if ((resolution_ > 0 || bounded_ || coarse_) && PassedOver(symbol, parameters, matrix))
        return !stopped_;
    if (!visitor_.EnterSymbol(symbol, matrix, parameters))
        return (!everyLook_ || SpendPlacement()) && !stopped_;
    if (!SpendPlacement())
        return false;
    // The placements ran out of budget with this one: it is a mark.
    if (coarse_) {
        PassedOver(symbol, parameters, matrix);
        return !stopped_;
    }
    ++entered_;
    // The raise and the drop must stay paired. The loop ends through its condition, not by a
    // return, so the depth is restored even when the walk was stopped.
    ++depth_;
    ktstack::WithRoom([&] {
        for (const TVorObject* o = first; o && o->Length() && !stopped_; o = o->NextObject())
            WalkObject(o, matrix);
    });
    --depth_;
    return !stopped_;
}

bool TFlattenWalk::WalkArray(const TVorObject* o, const TVorMatrix* matrix)
{
    const auto* array = static_cast<const TDpArray*>(o);
    double v[8];
    array->GetData(v);
    const int columns = array->Columns(), rows = array->Rows();
    if (v[6] == 0 || columns < 1 || rows < 1)
        return true;
    const TDpParameter* parameters = ElementParameters(array);
    const TQ5Symbol* symbol = layout_->FindSymbol(array->GetIndex());
    if (!symbol || !Hands(symbol->GetFirstObject(parameters), depth_))
        return true;
    // Each element would stop the walk at the depth limit.
    if (depth_ >= kMaxNesting) {
        depthLimit_ = stopped_ = true;
        return false;
    }
    double a, b, c, d, dx, dy;
    ArrayElementBase(v[6], v[7]).GetData(a, b, c, d, dx, dy);
    int col0 = 0, col1 = columns - 1, row0 = 0, row1 = rows - 1;
    // Tests coarsen_ rather than coarse_, which cannot be set without it. A false result means the
    // array is finished: marked as a whole, or with no element inside the extent.
    if ((resolution_ > 0 || bounded_ || coarsen_) &&
        !ElementRange(symbol, parameters, v, columns, rows, a, b, c, d, matrix, col0, col1, row0, row1))
        return !stopped_;
    // Remembers the state at the start, to recognise a budget that runs out during this very loop.
    const bool coarse = coarse_;
    for (int col = col0; col <= col1 && !stopped_; ++col)
        for (int row = row0; row <= row1 && !stopped_; ++row) {
            if (coarse_ && !coarse) {
                // The budget ran out among the elements: the rest is one area.
                double e[4];
                const TVorMatrix base(a, b, c, d, 0, 0);
                if (PlacedBox(symbol->VariantBounds(parameters).data(), &base, e))
                    MarkArea(symbol, v, columns, rows, e, matrix);
                // The mark covers the full array, including elements already walked.
                return !stopped_;
            }
            // Each origin is computed from the corner, not by repeated adding, so rounding does
            // not build up. From 100 to 400 in 3 columns the origins are 100, 200 and 300; the far
            // end itself holds no element.
            const TVorMatrix own(a, b, c, d, v[0] + col * (v[2] - v[0]) / columns + row * (v[4] - v[0]) / rows,
                                 v[1] + col * (v[3] - v[1]) / columns + row * (v[5] - v[1]) / rows);
            const TVorMatrix element(&own, matrix);
            WalkSymbol(array->GetIndex(), &element, parameters);
        }
    return !stopped_;
}

// Narrows the index ranges to the elements worth walking. Returns false when none remain, or when
// the array has been handed over as one area; returns true with the ranges unchanged when no box
// can be worked out.
bool TFlattenWalk::ElementRange(const TQ5Symbol* symbol, const TDpParameter* parameters, const double* v,
                                int columns, int rows, double a, double b, double c, double d,
                                const TVorMatrix* matrix, int& col0, int& col1, int& row0, int& row1)
{
    // The element at the array's origin, in the array's frame.
    const TVorMatrix base(a, b, c, d, 0, 0);
    double e[4];
    if (!PlacedBox(symbol->VariantBounds(parameters).data(), &base, e))
        return true;
    // Multiplied as double, because two large int counts could overflow. A single element is left
    // to WalkSymbol, which tests its size itself.
    if (static_cast<double>(columns) * rows > 1 && (coarse_ || OneArea(v, columns, rows, matrix))) {
        MarkArea(symbol, v, columns, rows, e, matrix);
        return false;
    }
    if (!bounded_)
        return true;
    // Only the elements whose box can meet the extent.
    if (!NarrowArrayRange(v, rows, columns, e, matrix, extent_, row0, row1, col0, col1))
        return true;
    return col0 <= col1 && row0 <= row1;
}

void TFlattenWalk::MarkArea(const TQ5Symbol* symbol, const double* v, int columns, int rows, const double* e,
                            const TVorMatrix* matrix)
{
    // The span of the element origins grown by one element.
    const double cx = (v[2] - v[0]) / columns, cy = (v[3] - v[1]) / columns;
    const double rx = (v[4] - v[0]) / rows, ry = (v[5] - v[1]) / rows;
    // The last element starts one step before the far end: 3 columns from 0 to 30 step by 10 and
    // end at 20, so an element box from 0 to 4 takes the area to 24.
    const double lc = columns - 1.0, lr = rows - 1.0;
    std::vector<double> span = {v[0],
                                v[1],
                                v[0] + lc * cx,
                                v[1] + lc * cy,
                                v[0] + lc * cx + lr * rx,
                                v[1] + lc * cy + lr * ry,
                                v[0] + lr * rx,
                                v[1] + lr * ry};
    std::vector<double> element = {e[0], e[1], e[2], e[1], e[2], e[3], e[0], e[3]};
    matrix->Transform(span.data(), 4);
    // The span already carries the shift of the matrix. Leaving it in the element too would add it
    // twice when the hull sums the two outlines.
    TVorMatrix turn = *matrix;
    turn.dx = turn.dy = 0;
    turn.Transform(element.data(), 4);
    hull_ = ConvexHullOfSums(span, element);
    if (!hull_.empty()) {
        // hull_ is a flat run of x, y pairs; the box seeded from its first point grows to enclose
        // them all, so that an area outside the extent is dropped before it costs an item.
        double box[4] = {hull_[0], hull_[1], hull_[0], hull_[1]};
        for (size_t i = 0; i < hull_.size(); i += 2) {
            box[0] = std::min(box[0], hull_[i]);
            box[1] = std::min(box[1], hull_[i + 1]);
            box[2] = std::max(box[2], hull_[i]);
            box[3] = std::max(box[3], hull_[i + 1]);
        }
        if (Outside(box))
            return;
    }
    // An area without an outline (its elements in a line) costs its item
    // all the same: the walk of a grid of such areas stays bounded.
    if (!Spend() || (hull_.size() >= 6 && !visitor_.Mark(symbol, hull_.data(), static_cast<int>(hull_.size() / 2))))
        stopped_ = true;
}

bool TFlattenWalk::WalkMainSymbol(bool selectedOnly)
{
    // The head of the layout's symbol list is where the walk starts; without one the result is
    // false, as for a stopped walk.
    TQ5Symbol* main = layout_->Symbols;
    if (!main)
        return false;
    return WalkObjects(main->GetObjectList(), nullptr, selectedOnly);
}

uint64_t TFlattenWalk::Count(const TVorObject* first, const TVorMatrix* matrix, bool selectedOnly, uint64_t limit)
{
    // Both caps lie one above what is allowed, except at UINT64_MAX, where adding one would wrap
    // to 0.
    const uint64_t placements = PlacementBudget(limit);
    TTally tally{limit < UINT64_MAX ? limit + 1 : limit, placements < UINT64_MAX ? placements + 1 : placements, 0};
    TTotal sum;
    const auto add = [&](const TVorObject* o) {
        const TTotal more = CountObject(o, matrix, 0, tally);
        sum.items = AddUpTo(sum.items, more.items, tally.cap);
        sum.placements = AddUpTo(sum.placements, more.placements, tally.placementCap);
    };
    // As soon as one sum reaches its cap the answer is settled and the remaining records need no
    // look.
    const auto full = [&] { return sum.items >= tally.cap || sum.placements >= tally.placementCap; };
    // The records WalkObjects takes.
    for (const TVorObject* o = first; o && o->Length() && !full();) {
        if (selectedOnly && !o->IsSelected()) {
            o = o->NextFullObject();
            continue;
        }
        if (selectedOnly && o->IsGroupObject()) {
            const TVorObject* end = o->NextFullObject();
            for (const TVorObject* m = o; m && m != end && m->Length() && !full(); m = m->NextObject())
                add(m);
            o = end;
            continue;
        }
        add(o);
        o = o->NextObject();
    }
    // The second result, read through CountedPlacements or by CountFits; it belongs to the latest
    // count only.
    countedPlacements_ = sum.placements;
    return sum.items;
}

TFlattenWalk::TTotal TFlattenWalk::CountObject(const TVorObject* o, const TVorMatrix* matrix, int depth,
                                               TTally& tally)
{
    switch (o->Kind()) {
    case okArray: {
        const TVorMatrix identity;
        return CountArray(o, matrix ? matrix : &identity, depth, tally);
    }
    case okSymbol: {
        const auto* instance = static_cast<const TDpSymbol*>(o);
        const TVorMatrix own = instance->GetMatrix();
        const TVorMatrix placed = matrix ? TVorMatrix(&own, matrix) : own;
        return CountSymbol(instance->GetIndex(), &placed, instance->GetParameters(), depth, tally);
    }
    default:
        return {IsShape(o) ? 1u : 0u, 0};
    }
}

TFlattenWalk::TTotal TFlattenWalk::CountSymbol(int index, const TVorMatrix* matrix, const TDpParameter* parameters,
                                               int depth, TTally& tally)
{
    const TQ5Symbol* symbol = layout_->FindSymbol(index);
    if (!symbol)
        return {};
    const TVorObject* first = symbol->GetFirstObject(parameters);
    if (!Hands(first, depth))
        return {};
    // Records how deep this branch got, from which a remembered total later gets its height.
    tally.deepest = std::max(tally.deepest, depth);
    // Where the walk stops, the count refuses.
    if (depth >= kMaxNesting) {
        depthLimit_ = true;
        return {tally.cap, tally.placementCap};
    }
    // With an extent the walk may pass the placement over: one at most.
    if (resolution_ > 0 && Small(symbol->VariantBounds(parameters).data(), matrix))
        return {1, 0};
    // What lies below does not depend on where the set is placed, only on
    // its turn and magnification, and on the levels left below it.
    // (Adding 0 makes -0 the 0 it equals, for the hash.)
    const TPlacedSet key{first, matrix->m11 + 0.0, matrix->m12 + 0.0, matrix->m21 + 0.0, matrix->m22 + 0.0};
    // A remembered total may be used only where its whole height still fits. A set of height 3
    // counted at depth 2 is reused at depth d while d + 3 is below kMaxNesting; deeper down it is
    // counted again, so that the limit is noticed.
    if (const auto known = counted_.find(key);
        known != counted_.end() && depth + known->second.height < kMaxNesting) {
        tally.deepest = std::max(tally.deepest, depth + known->second.height);
        return known->second.total;
    }
    // Reached only for a set counted afresh, not for one answered from counted_.
    ++entered_;
    // The tally is shared by all branches, so the level reached so far is put aside and this set's
    // depth is measured from its own start.
    const int outer = tally.deepest;
    tally.deepest = depth;
    // The placement itself counts as one, before anything inside it.
    TTotal sum{0, 1};
    ktstack::WithRoom([&] {
        for (const TVorObject* o = first;
             o && o->Length() && sum.items < tally.cap && sum.placements < tally.placementCap; o = o->NextObject()) {
            const TTotal more = CountObject(o, matrix, depth + 1, tally);
            sum.items = AddUpTo(sum.items, more.items, tally.cap);
            sum.placements = AddUpTo(sum.placements, more.placements, tally.placementCap);
        }
    });
    // A total that ran into the depth limit holds caps instead of real counts and is not
    // remembered.
    if (tally.deepest < kMaxNesting)
        counted_[key] = {sum, tally.deepest - depth};
    // The level put aside may be deeper than what this set reached; the enclosing set needs the
    // larger of the two.
    tally.deepest = std::max(outer, tally.deepest);
    return sum;
}

TFlattenWalk::TTotal TFlattenWalk::CountArray(const TVorObject* o, const TVorMatrix* matrix, int depth,
                                              TTally& tally)
{
    const auto* array = static_cast<const TDpArray*>(o);
    double v[8];
    array->GetData(v);
    const int columns = array->Columns(), rows = array->Rows();
    if (v[6] == 0 || columns < 1 || rows < 1)
        return {};
    const TDpParameter* parameters = ElementParameters(array);
    const TQ5Symbol* symbol = layout_->FindSymbol(array->GetIndex());
    if (!symbol || !Hands(symbol->GetFirstObject(parameters), depth))
        return {};
    tally.deepest = std::max(tally.deepest, depth);
    if (depth >= kMaxNesting) {
        depthLimit_ = true;
        return {tally.cap, tally.placementCap};
    }
    double a, b, c, d, dx, dy;
    ArrayElementBase(v[6], v[7]).GetData(a, b, c, d, dx, dy);
    // The element's shift can stay 0, since neither its size nor its contents depend on where it
    // stands.
    const TVorMatrix base(a, b, c, d, 0, 0);
    double e[4];
    // One area (with an extent: one at most), as ElementRange decides.
    if (resolution_ > 0 && PlacedBox(symbol->VariantBounds(parameters).data(), &base, e) &&
        static_cast<double>(columns) * rows > 1 && OneArea(v, columns, rows, matrix))
        return {1, 0};
    // Every element has the turn of the first; with an extent, only some
    // of them are walked.
    const TVorMatrix element(&base, matrix);
    // One element is counted and multiplied: 5 shapes and 2 placements in a 10 x 20 array make
    // 1000 and 400, unless a cap is reached first.
    const TTotal one = CountSymbol(array->GetIndex(), &element, parameters, depth, tally);
    // Widened before multiplying, since the product of two int counts may not fit an int.
    const uint64_t elements = static_cast<uint64_t>(columns) * static_cast<uint64_t>(rows);
    return {TimesUpTo(one.items, elements, tally.cap), TimesUpTo(one.placements, elements, tally.placementCap)};
}

namespace {

// The refusal of an exact output, naming the limit it met: its depth, its
// shapes, else its placements.
std::string Refusal(bool tooDeep, uint64_t items, uint64_t placements, uint64_t budget, const std::string& what)
{
    // Depth comes first, because a count that hits the depth limit returns its caps and would
    // otherwise read as too many shapes.
    if (tooDeep)
        return TooDeepToWrite();
    if (items > budget)
        return TooManyShapes(budget, what);
    if (const uint64_t allowed = TFlattenWalk::PlacementBudget(budget); placements > allowed)
        return TooManyToWrite(allowed, what, "symbol placements");
    return TooManyShapes(budget, what);
}

} // namespace

std::string TFlattenWalk::Refusal(const std::string& what) const
{
    // An empty text means neither limit was met.
    if (!depthLimit_ && !overBudget_)
        return {};
    // The leading :: is needed: inside the class the plain name finds this member and not the
    // function above.
    return ::Refusal(depthLimit_, handed_, placed_, budget_, what);
}

bool ExceedsBudget(TQ5Layout* layout, const TVorObject* first, double resolution, uint64_t budget,
                   bool selectedOnly, int layer, std::string* why, const std::string& what)
{
    // The walk needs some visitor to be constructed, but Count never calls it.
    struct TNone : TFlattenVisitor {
        bool Shape(const TVorObject*, const TVorMatrix*) override { return true; }
    } none;
    TFlattenWalk walk(layout, none);
    walk.LimitTo(resolution, nullptr);
    walk.FeedLayer(layer);
    const uint64_t items = walk.Count(first, nullptr, selectedOnly, budget);
    const uint64_t placements = walk.CountedPlacements();
    // Count has to come before these reads, since it sets both the placement count and the depth
    // flag.
    if (!walk.DepthLimitReached() && items <= budget && placements <= TFlattenWalk::PlacementBudget(budget))
        return false;
    // The reason is optional; a caller that only wants the yes or no passes null.
    if (why)
        *why = Refusal(walk.DepthLimitReached(), items, placements, budget, what);
    return true;
}

std::string TooDeepToWrite()
{
    return "The symbol hierarchy is deeper than " + std::to_string(TQ5Layout::kMaxHierarchyDepth) +
           " levels. Nothing was written.";
}

namespace {

const char* const kDrawnAsAreas = "; every symbol and array smaller than a pixel is drawn as one filled area.";

} // namespace

std::string DrawnAsAreas(uint64_t budget, const std::string& what)
{
    return "The " + what + " expands to more than " + std::to_string(budget) + " shapes" + kDrawnAsAreas;
}

std::string TooDeepDrawnAsAreas()
{
    return "The symbol hierarchy is deeper than " + std::to_string(TQ5Layout::kMaxHierarchyDepth) + " levels" +
           kDrawnAsAreas;
}

std::string TooManyShapes(uint64_t budget, const std::string& what)
{
    return TooManyToWrite(budget, what, "shapes");
}

std::string TooManyToWrite(uint64_t budget, const std::string& what, const std::string& counted)
{
    return "The " + what + " expands to more than " + std::to_string(budget) + " " + counted +
           ", more than the file can sensibly hold. Nothing was written.";
}

// Gives a record's polygon as a closed run of x, y pairs in the placed frame. Returns false with
// xy empty when the record yields no polygon or one of fewer than 3 points.
bool FlattenedOutline(const TVorObject* o, const TVorMatrix* matrix, std::vector<double>& xy)
{
    xy.clear();
    const TVorObject* polygon = o->Polygon();
    if (!polygon)
        return false;
    const auto* poly = static_cast<const TDpPoly*>(polygon);
    const unsigned n = poly->GetNumPoints();
    if (n < 3)
        return false;
    xy.resize(2 * size_t{n});
    poly->GetData(xy.data(), n);
    // The first point is repeated at the end unless it is there already: an open square of 4
    // points becomes 5, a closed one stays at 5. The comparison is exact and runs before the
    // transform, on the stored coordinates.
    if (xy[0] != xy[2 * n - 2] || xy[1] != xy[2 * n - 1]) {
        const double x0 = xy[0], y0 = xy[1];
        xy.push_back(x0);
        xy.push_back(y0);
    }
    // A null matrix leaves the points in the record's own coordinates. The size is taken again
    // because closing may have added a point.
    if (matrix)
        matrix->Transform(xy.data(), static_cast<int>(xy.size() / 2));
    return true;
}

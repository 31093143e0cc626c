// Boolean operations of a symbol's selection, computed region by region by
// worker threads with engines of their own, and the feeding of selections
// and instance contents into boolean engines.

#include "core/document/Q5SymbolBoolean.h"
#include "core/objects/KindCounts.h"

#include "components/DlgCancel.h"
#include "components/KtDialogs.h"
#include "core/document/Q5Engine.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5LayoutViewer.h"
#include "core/document/Q5Symbol.h"
#include "core/document/Q5SymbolOwnList.h"
#include "core/document/Q5UndoList.h"
#include "core/geometry/BooleanEngine.h"
#include "core/geometry/GeometrySettings.h"
#include "core/objects/DpArray.h"
#include "core/objects/DpPoly.h"
#include "core/objects/DpRect.h"
#include "core/objects/DpSymbol.h"
#include "core/objects/VorMatrix.h"
#include "foundation/JoinedThread.h"
#include "foundation/KtMemory.h"
#include "foundation/KtStackRoom.h"
#include "foundation/ThreadScratch.h"
#include "core/objects/VorObject.h"

#include <QLabel>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <utility>

TDlgCancel* CurrentCancelDialog = nullptr;
TWaitingThread* BooleanWaitingThread = nullptr;
uint64_t BooleanShapeLimit = 0;
uint64_t FlattenRecordLimit = 0;
uint64_t FlattenRangeSteps = 0;
uint64_t FlattenCountSteps = 0;
uint64_t FlattenRangeClasses = 0;
uint64_t BooleanRegionWork = kBooleanRegionWork;

namespace {

// A region whose longer side is below twice this is not split further, so
// that many objects over one point cannot split without end.
constexpr double kMinRegionSize = 1000.0;

std::atomic<int> g_waitingThreads{0};
// The thread that waits for cancelled jobs; the next one, or the end of
// the process, joins it.
TJoinedThread g_waiter;

constexpr const char* kBooleanShort = "Not enough memory for the boolean operation.";

// A boolean command short of memory ends in memory's words and false, which
// its frame answers by taking its step back: nothing is changed.
template <class Op> bool EndsInWordsWhenShort(Op op)
{
    try {
        return op();
    } catch (const std::bad_alloc&) {
        try {
            ShowQ6Error(std::string(kBooleanShort));
        } catch (const std::bad_alloc&) {
            // Not even the words found room; the false stands.
        }
        return false;
    }
}

// One record that a worker feeds, with its bounds and length for the
// region split; `boxed` when the kind keeps within its bounds, so that only
// the workers whose region it reaches feed it.
struct FeedItem {
    const TVorObject* record;
    double box[4];
    uint32_t words;
    bool boxed;
};

// What the workers of one operation feed: the reference object (or the
// members of a reference group) as operand A and every other selected shape
// once (the last of equal ones).
struct BooleanFeed {
    const TQ5Symbol* symbol = nullptr;
    const TVorObject* reference = nullptr;
    std::vector<FeedItem> operandA;
    std::vector<FeedItem> items;

    size_t Count() const { return operandA.size() + items.size(); }
    // Entries are numbered through operand A, then the other items.
    const FeedItem& Entry(uint32_t k) const { return k < operandA.size() ? operandA[k] : items[k - operandA.size()]; }
};

// The pool and the feed of the running operation (main thread; workers only
// read the feed while it is set).
std::unique_ptr<TBooleanPool> g_pool;
std::unique_ptr<BooleanFeed> g_feed;

uint64_t HashRecord(const TVorObject* r, bool withHeader)
{
    const uint64_t* w = r->Words();
    const uint32_t n = r->Length();
    uint64_t h = 1469598103934665603ull ^ (static_cast<uint64_t>(r->Kind()) << 32) ^ n;
    for (uint32_t i = withHeader ? 0 : 1; i < n; ++i) {
        h ^= w[i] + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    }
    return h;
}

// Records that follow a group or script as its members.
template <class F> void ForEachMember(const TVorObject* head, F f)
{
    const unsigned members = head->NumObjects();
    const TVorObject* p = head->NextObject();
    for (unsigned i = 0; i < members && p && p->HasFlag(ofMember); ++i, p = p->NextObject())
        f(p);
}

// Whether a selected record takes part in an operation: a shape of a kind
// that feeds, or a group or script with members that all feed. A group is
// fed whole or not at all, so that what stays of it is never also part of
// the result.
bool TakesPart(const TVorObject* r)
{
    if (!r->IsGroupObject())
        return TVorObject::FeedsBooleanEngine(r->Kind());
    bool any = false, all = true;
    ForEachMember(r, [&](const TVorObject* m) {
        if (m->IsGroupObject())
            return;
        any = true;
        all = all && TVorObject::FeedsBooleanEngine(m->Kind());
    });
    return any && all;
}

// Marks each record of the list that an equal later record of the list
// follows; `equal` is the duplicate test and `withHeader` whether the hash
// covers the header word.
template <class Eq>
std::vector<bool> LaterDuplicates(const std::vector<const TVorObject*>& records, Eq equal, bool withHeader)
{
    std::vector<bool> duplicate(records.size(), false);
    // Records of equal hash end up side by side in index order; each is
    // compared with the later ones of its run only.
    std::vector<std::pair<uint64_t, size_t>> keyed(records.size());
    for (size_t i = 0; i < records.size(); ++i)
        keyed[i] = {HashRecord(records[i], withHeader), i};
    std::sort(keyed.begin(), keyed.end());
    for (size_t begin = 0; begin < keyed.size();) {
        size_t end = begin + 1;
        while (end < keyed.size() && keyed[end].first == keyed[begin].first)
            ++end;
        for (size_t a = begin; a + 1 < end; ++a)
            for (size_t b = a + 1; b < end; ++b)
                if (equal(records[keyed[a].second], records[keyed[b].second])) {
                    duplicate[keyed[a].second] = true;
                    break;
                }
        begin = end;
    }
    return duplicate;
}

// Room for `more` further entries, still growing geometrically: a
// selected group of a million members then costs one allocation, not a
// series of copies of everything gathered so far.
template <class V> void GrowFor(V& v, size_t more)
{
    if (v.capacity() - v.size() < more)
        v.reserve(std::max(v.size() + more, 2 * v.capacity()));
}

// The members a group's count announces, at most as many as the symbol
// holds records: a damaged count must not ask for room beyond that.
size_t MemberRoom(const TQ5Symbol* symbol, const TVorObject* group)
{
    return std::min<size_t>(group->NumObjects(), OwnList(*symbol).count);
}

FeedItem MakeFeedItem(const TVorObject* record)
{
    FeedItem item{record, {TQ5Symbol::kEmptyMin, TQ5Symbol::kEmptyMin, TQ5Symbol::kEmptyMax, TQ5Symbol::kEmptyMax},
                  record->Length(), false};
    record->GetObjectBounds(item.box[0], item.box[1], item.box[2], item.box[3]);
    item.boxed = record->IsPrimitive() && item.box[0] <= item.box[2] && item.box[1] <= item.box[3];
    return item;
}

// Work run beside the calling thread, or at once where no thread can start.
// Join waits for it and passes on what it threw.
class SideWork {
public:
    explicit SideWork(const std::function<void()>& work)
    {
        if (!thread_.Start(work))
            work();
    }
    void Join() { thread_.Rethrow(); }

private:
    TJoinedThread thread_;
};

std::unique_ptr<BooleanFeed> BuildFeed(const TQ5Symbol* symbol, bool parallel)
{
    auto feed = std::make_unique<BooleanFeed>();
    feed->symbol = symbol;
    feed->reference = symbol->CExtra().SingleSelected;
    // Operand A and the other items are gathered side by side on more than
    // one processor: a reference group is often as large as the rest.
    const auto gatherA = [symbol, &feed] {
        const TVorObject* a = feed->reference;
        if (!a || !TakesPart(a))
            return;
        if (a->IsGroupObject()) {
            std::vector<const TVorObject*> members;
            members.reserve(MemberRoom(symbol, a));
            ForEachMember(a, [&](const TVorObject* m) {
                if (!m->IsGroupObject())
                    members.push_back(m);
            });
            const std::vector<bool> duplicate = LaterDuplicates(members, TQ5Symbol::EqualObjectsBoolean, false);
            feed->operandA.reserve(members.size());
            for (size_t i = 0; i < members.size(); ++i)
                if (!duplicate[i])
                    feed->operandA.push_back(MakeFeedItem(members[i]));
        } else {
            feed->operandA.push_back(MakeFeedItem(a));
        }
    };
    std::unique_ptr<SideWork> sideA;
    if (parallel)
        sideA = std::make_unique<SideWork>([symbol, &gatherA] {
            TInstanceLayoutScope scope(symbol->Layout);
            gatherA();
        });
    else
        gatherA();
    // Candidates in buffer order; members that are groups themselves are
    // compared but not fed.
    std::vector<const TVorObject*> records;
    std::vector<bool> feedable;
    for (TVorObject* r = symbol->GetFirstSelectedObject(); r; r = r->NextSelectedObject()) {
        if (r == feed->reference || !TakesPart(r))
            continue;
        if (r->IsGroupObject()) {
            GrowFor(records, 1 + MemberRoom(symbol, r));
            GrowFor(feedable, 1 + MemberRoom(symbol, r));
            ForEachMember(r, [&](const TVorObject* m) {
                records.push_back(m);
                feedable.push_back(!m->IsGroupObject());
            });
        } else {
            records.push_back(r);
            feedable.push_back(true);
        }
    }
    const std::vector<bool> duplicate = LaterDuplicates(records, TQ5Symbol::EqualObjectsBoolean, false);
    feed->items.reserve(records.size());
    for (size_t i = 0; i < records.size(); ++i) {
        if (!feedable[i] || duplicate[i])
            continue;
        feed->items.push_back(MakeFeedItem(records[i]));
    }
    if (sideA)
        sideA->Join();
    return feed;
}

} // namespace

// What records give a boolean engine, instances and arrays expanded: the
// shapes, and their words as the region split weighs work. Each symbol's
// data set is counted once, so that a small file of nested arrays costs its
// records, not the shapes it expands to; shape sums saturate just above the
// limit. The flattening modes count in `shapes` the records a flatten
// leaves instead: every record of every kind copied out of a placed symbol
// and kept, and in a one-level flatten the instance (with its parameters)
// each array element becomes.
class TInputCounter {
public:
    struct Count {
        uint64_t shapes = 0;
        uint64_t words = 0;
        // In a flattening mode: a record left writes a size that the
        // placement's magnification scales (SizedKind).
        bool sized = false;
        // In a flattening mode: of `words`, the bytes the records take in
        // the list (the rest is the undo list's).
        uint64_t list = 0;
    };
    enum class Mode {
        Boolean,
        // Dissolved all the way down; scripts stay whole or give way to
        // their members too.
        Flatten,
        FlattenScripts,
        // Dissolved one level: the placed records are copied, not expanded.
        FlattenOneLevel,
    };

    // In a flattening mode `words` sums the bytes that the records left
    // hold (FlattenHeldBytes), and with `converted` what their polygon
    // conversion holds besides (ConvertBytes).
    TInputCounter(const TQ5Layout* layout, uint64_t limit, Mode mode = Mode::Boolean, bool converted = false)
        : layout_(layout), cap_(limit < UINT64_MAX ? limit + 1 : limit), mode_(mode), converted_(converted)
    {
    }

    // A placement of a symbol that feeds nothing (or of none) counts as one
    // shape: the walk visits it all the same, so that arrays of nothing
    // nested deep are bounded too.
    Count Record(const TVorObject* r, int depth = 0)
    {
        if (mode_ != Mode::Boolean)
            return Written(r, depth);
        switch (r->Kind()) {
        case okSymbol: {
            const auto* instance = static_cast<const TDpSymbol*>(r);
            Count one = Contents(instance->GetIndex(), instance->GetParameters(), depth + 1);
            one.shapes = std::max<uint64_t>(one.shapes, 1);
            return one;
        }
        case okArray: {
            const auto* array = static_cast<const TDpArray*>(r);
            if (array->Magnification() == 0 || array->Columns() < 1 || array->Rows() < 1)
                return {};
            const Count one = Contents(array->GetIndex(), array->GetParameters(), depth + 1);
            const uint64_t elements = uint64_t(array->Columns()) * uint64_t(array->Rows());
            return {Times(std::max<uint64_t>(one.shapes, 1), elements), Times(one.words, elements)};
        }
        default:
            if (!TVorObject::FeedsBooleanEngine(r->Kind()))
                return {};
            return {1, r->Length()};
        }
    }
    // An instance or array: what its elements feed. Other records count
    // nothing here.
    Count Placement(const TVorObject* r)
    {
        return r->Kind() == okSymbol || r->Kind() == okArray ? Record(r) : Count{};
    }
    void Add(Count& sum, const Count& more) const
    {
        sum.shapes = std::min(cap_, sum.shapes + more.shapes);
        sum.words = std::min(UINT64_MAX / 2, sum.words + more.words);
        sum.sized = sum.sized || more.sized;
        sum.list = std::min(UINT64_MAX / 2, sum.list + more.list);
    }
    uint64_t Cap() const { return cap_; }
    // What a sum comes to: kTooDeep where a placement lay deeper than a
    // loaded layout may reach.
    uint64_t Result(const Count& sum) const { return tooDeep_ ? kTooDeep : sum.shapes; }
    bool Scripts() const { return mode_ == Mode::FlattenScripts; }
    // One level down, an array whose element instances are dissolved in
    // turn, as dissolving every placement of a symbol does: the records
    // each element's copy leaves (the instances go again).
    Count WithElements(const TVorObject* r)
    {
        const auto* array = static_cast<const TDpArray*>(r);
        if (r->Kind() != okArray)
            return Record(r);
        if (array->Magnification() == 0)
            return {};
        const uint64_t elements = uint64_t(std::max(1, array->Columns())) * uint64_t(std::max(1, array->Rows()));
        const Count one = Contents(array->GetIndex(), array->GetParameters(), 1);
        return {Times(one.shapes, elements), Bytes(one.words, elements), one.sized, Bytes(one.list, elements)};
    }
    // In a flattening mode: whether the placement `r` dissolves into
    // nothing. A placement of a missing symbol stays.
    bool LeavesNothing(const TVorObject* r)
    {
        if (r->Kind() == okArray && static_cast<const TDpArray*>(r)->Magnification() == 0)
            return true;
        if (!Dissolves(r))
            return false;
        const auto* params = r->Kind() == okSymbol ? static_cast<const TDpSymbol*>(r)->GetParameters()
                                                   : static_cast<const TDpArray*>(r)->GetParameters();
        return Contents(r->SymbolIndex(), params, 1).shapes == 0;
    }
    // In a complete flatten: whether dissolving the placement `r` all the
    // way down leaves a record of a SizedKind.
    bool LeavesSizes(const TVorObject* r)
    {
        if (!Dissolves(r))
            return false;
        const auto* params = r->Kind() == okSymbol ? static_cast<const TDpSymbol*>(r)->GetParameters()
                                                   : static_cast<const TDpArray*>(r)->GetParameters();
        return Contents(r->SymbolIndex(), params, 1).sized;
    }

private:
    // A placement a complete flatten takes apart: its symbol exists.
    bool Dissolves(const TVorObject* r) const
    {
        return (r->Kind() == okSymbol || r->Kind() == okArray) && layout_ && layout_->FindSymbol(r->SymbolIndex());
    }

    uint64_t Times(uint64_t count, uint64_t elements) const
    {
        const uint64_t bound = count == cap_ ? cap_ : UINT64_MAX / 2;
        return count != 0 && elements > bound / count ? bound : count * elements;
    }
    static uint64_t Bytes(uint64_t bytes, uint64_t elements)
    {
        return bytes != 0 && elements > UINT64_MAX / 2 / bytes ? UINT64_MAX / 2 : bytes * elements;
    }
    // The records that dissolving `r` leaves in its place: a one-level
    // flatten makes one instance (with its parameters) of each array
    // element (a grid of no columns or rows still has one) and copies an
    // instance's records; a complete one leaves what each element's or
    // instance's records leave in turn.
    Count Written(const TVorObject* r, int depth)
    {
        if (mode_ == Mode::FlattenOneLevel && depth > 0)
            return {};
        switch (r->Kind()) {
        case okSymbol: {
            const auto* instance = static_cast<const TDpSymbol*>(r);
            return Contents(instance->GetIndex(), instance->GetParameters(), depth + 1);
        }
        case okArray: {
            const auto* array = static_cast<const TDpArray*>(r);
            if (array->Magnification() == 0)
                return {};
            const uint64_t elements =
                uint64_t(std::max(1, array->Columns())) * uint64_t(std::max(1, array->Rows()));
            if (mode_ == Mode::FlattenOneLevel) {
                // An instance with copies of the array's parameter records.
                const uint64_t records = 1 + uint64_t{r->NumObjects()};
                const uint64_t words = TDpSymbol::kLength + r->GroupSize();
                return {Times(records, elements), Bytes(FlattenHeldBytes(records, words), elements), false,
                        Bytes(words * kFlattenBytesPerWord, elements)};
            }
            const Count one = Contents(array->GetIndex(), array->GetParameters(), depth + 1);
            return {Times(one.shapes, elements), Bytes(one.words, elements), one.sized, Bytes(one.list, elements)};
        }
        default:
            return {};
        }
    }
    // The records of the data set that the parameters pick; a symbol on
    // its own way down counts nothing a second time.
    Count Contents(int index, const TDpParameter* params, int depth)
    {
        // The symbol lies at level depth + 1 of the hierarchy.
        if (depth >= TQ5Layout::kMaxHierarchyDepth) {
            tooDeep_ = true;
            return {cap_, 0};
        }
        const TQ5Symbol* symbol = layout_ ? layout_->FindSymbol(index) : nullptr;
        const TVorObject* first = symbol ? symbol->GetFirstObject(params) : nullptr;
        if (!first && symbol && mode_ != Mode::Boolean)
            first = DefaultSet(symbol);
        if (!first || first->Length() == 0)
            return {};
        if (const auto known = counted_.find(first); known != counted_.end())
            return known->second;
        counted_[first] = {};
        if (mode_ != Mode::Boolean)
            ++FlattenCountSteps;
        Count sum;
        const TVorObject* r = first;
        // The set's own parameters are not copied.
        while (mode_ != Mode::Boolean && r && r->Length() && r->Kind() == okParameter)
            r = r->NextObject();
        ktstack::WithRoom([&] {
            for (; r && r->Length() && sum.shapes < cap_; r = r->NextObject()) {
                if (mode_ == Mode::Boolean) {
                    if (!r->IsGroupObject())
                        Add(sum, Record(r, depth));
                    continue;
                }
                // Every record is copied; a script that stays keeps its members
                // as they are, placements among them included.
                if (r->Kind() == okScript && mode_ != Mode::FlattenScripts) {
                    const unsigned members = r->NumObjects();
                    uint64_t words = r->Length();
                    for (unsigned i = 0; i < members && r->NextObject() && r->NextObject()->HasFlag(ofMember); ++i) {
                        r = r->NextObject();
                        words += r->Length();
                    }
                    Add(sum, {1 + uint64_t{members}, FlattenHeldBytes(1 + uint64_t{members}, words), true,
                              words * kFlattenBytesPerWord});
                    continue;
                }
                // A complete flatten dissolves the placements, groups (and
                // scripts given way to) that it copies: they do not stay.
                const bool dissolved = mode_ != Mode::FlattenOneLevel &&
                                       (Dissolves(r) || r->Kind() == okGroup || r->Kind() == okScript);
                if (!dissolved) {
                    Add(sum, {1, FlattenHeldBytes(1, r->Length()) + (converted_ ? ConvertBytes(r) : 0),
                              SizedKind(r->Kind()), r->Length() * kFlattenBytesPerWord});
                    Add(sum, Record(r, depth));
                    continue;
                }
                // A copy that leaves nothing is not made.
                const Count left = Record(r, depth);
                if (left.shapes != 0)
                    Add(sum, {left.shapes, left.words + 2 * kFlattenEntryBytes + kDissolvedBytesPerWord * r->Length(),
                              left.sized, left.list + r->Length() * kFlattenBytesPerWord});
            }
        });
        counted_[first] = sum;
        return sum;
    }

    // The set that an instance whose parameters pick no variant is
    // flattened to.
    static const TVorObject* DefaultSet(const TQ5Symbol* symbol)
    {
        const TQ5SymbolExtra& extra = symbol->CExtra();
        if (!extra.AltData || extra.NumAltData == 0 || extra.AltData[0].data == OwnList(*symbol).data)
            return symbol->GetObjectList();
        const TVorObjectList& set = extra.AltData[0];
        return set.data && set.count ? set.Object(0) : nullptr;
    }

    const TQ5Layout* layout_;
    uint64_t cap_;
    Mode mode_;
    bool converted_;
    bool tooDeep_ = false;
    std::unordered_map<const TVorObject*, Count> counted_;
};

namespace {

// What the instances and arrays of the selection expand to.
TInputCounter::Count SelectionInput(TInputCounter& counter, const TQ5Symbol* symbol)
{
    TInputCounter::Count sum;
    for (const TVorObject* r = symbol->GetFirstSelectedObject(); r && sum.shapes < counter.Cap();
         r = r->NextSelectedObject()) {
        if (!TakesPart(r))
            continue;
        if (r->IsGroupObject())
            ForEachMember(r, [&](const TVorObject* m) { counter.Add(sum, counter.Placement(m)); });
        else
            counter.Add(sum, counter.Placement(r));
    }
    return sum;
}

bool Overlaps(const TVorObject* r, double x1, double y1, double x2, double y2)
{
    double b[4] = {TQ5Symbol::kEmptyMin, TQ5Symbol::kEmptyMin, TQ5Symbol::kEmptyMax, TQ5Symbol::kEmptyMax};
    r->GetObjectBounds(b[0], b[1], b[2], b[3]);
    // Objects that only touch the region's border are left out.
    return b[0] < x2 && b[2] > x1 && b[1] < y2 && b[3] > y1;
}

// A region to compute and the feed entries its worker feeds, in feed
// order.
struct Region {
    double x1, y1, x2, y2;
    int level;
    std::vector<uint32_t> feed;
};

// Halves at most this deep are split on threads of their own.
constexpr int kParallelSplitDepth = 2;

// The work of a region: the measure of SelectionNodes over the entries of
// `entries` that overlap it, what is fed, each shape once, without group
// records.
uint64_t RegionWork(const BooleanFeed& feed, const std::vector<uint32_t>& entries, double x1, double y1, double x2,
                    double y2)
{
    uint64_t work = 0;
    for (const uint32_t k : entries) {
        const FeedItem& item = feed.Entry(k);
        const double* b = item.box;
        // Objects that only touch the region's border are left out.
        if (!(b[0] < x2 && b[2] > x1 && b[1] < y2 && b[3] > y1))
            continue;
        work += item.words >= 100 ? item.record->NumNodesInRange(x1, y1, x2, y2) : item.words;
    }
    return work;
}

// Splits a region of the selection in halves of its longer side until each
// holds less work than the limit, or halving would leave both halves all of
// it (shapes stacked over the whole region, which every half would compute
// again); the regions to compute go to `leaves` in order. `candidates`
// indexes at least every feed entry that a worker of the region feeds: a
// half only looks at those of the whole. The first `parallel` levels of
// halves split side by side. `known`, unless null, is the region's work,
// found already by the split above it.
void SplitRegions(const BooleanFeed& feed, const std::vector<uint32_t>& candidates, double x1, double y1, double x2,
                  double y2, int level, int parallel, std::vector<Region>& leaves, const uint64_t* known = nullptr)
{
    // What the worker would feed: every entry whose box it does not find
    // wholly outside (TBoolEngine::BoxOutside), and those without a box.
    std::vector<uint32_t> inside;
    inside.reserve(candidates.size());
    for (const uint32_t k : candidates) {
        const FeedItem& item = feed.Entry(k);
        const double* b = item.box;
        if (item.boxed && (b[0] > x2 || b[1] > y2 || x1 > b[2] || y1 > b[3]))
            continue;
        inside.push_back(k);
    }
    const uint64_t work = known ? *known : RegionWork(feed, inside, x1, y1, x2, y2);
    const double w = x2 - x1, h = y2 - y1;
    const bool splitX = w > h;
    // Neighbouring regions meet on a grid line: both sides then round their
    // cut edge to the same place, and the pieces neither overlap nor leave
    // a gap between them.
    const double grid = GeometrySettings && GeometrySettings->PolygonGrid > 0 ? GeometrySettings->PolygonGrid : 1.0;
    const double middle = splitX ? (x1 + x2) / 2 : (y1 + y2) / 2;
    const double cut = std::round(middle / grid) * grid;
    const bool splittable =
        (splitX ? w : h) >= 2 * kMinRegionSize && cut > (splitX ? x1 : y1) && cut < (splitX ? x2 : y2);
    const double lx2 = splitX ? cut : x2, ly2 = splitX ? y2 : cut;
    const double hx1 = splitX ? cut : x1, hy1 = splitX ? y1 : cut;
    bool leaf = work < BooleanRegionWork || !splittable;
    uint64_t lowWork = 0, highWork = 0;
    if (!leaf) {
        lowWork = RegionWork(feed, inside, x1, y1, lx2, ly2);
        highWork = RegionWork(feed, inside, hx1, hy1, x2, y2);
        leaf = lowWork >= work && highWork >= work;
    }
    if (leaf) {
        leaves.push_back({x1, y1, x2, y2, level, std::move(inside)});
        return;
    }
    const int deeper = level < (1 << 29) ? level * 2 : level;
    if (parallel > 0) {
        std::vector<Region> low, high;
        SideWork lowHalf([&] { SplitRegions(feed, inside, x1, y1, lx2, ly2, deeper, parallel - 1, low, &lowWork); });
        SplitRegions(feed, inside, hx1, hy1, x2, y2, deeper, parallel - 1, high, &highWork);
        lowHalf.Join();
        inside = {};
        std::move(low.begin(), low.end(), std::back_inserter(leaves));
        std::move(high.begin(), high.end(), std::back_inserter(leaves));
        return;
    }
    SplitRegions(feed, inside, x1, y1, lx2, ly2, deeper, 0, leaves, &lowWork);
    SplitRegions(feed, inside, hx1, hy1, x2, y2, deeper, 0, leaves, &highWork);
}

// The layer that receives the results when the selection has none yet.
int32_t SettleLayer(const TQ5Symbol* symbol)
{
    auto memberLayer = [](const TVorObject* head) {
        int32_t layer = -1;
        ForEachMember(head, [&](const TVorObject* m) {
            if (layer < 0 && m->GetLayer() >= 0)
                layer = m->GetLayer();
        });
        return layer;
    };
    const TVorObject* reference = symbol->CExtra().SingleSelected;
    if (reference) {
        const int32_t layer = reference->IsGroupObject() ? memberLayer(reference) : reference->GetLayer();
        if (layer >= 0)
            return layer;
    }
    for (TVorObject* r = symbol->GetFirstSelectedObject(); r; r = r->NextSelectedObject()) {
        if (r == reference)
            continue;
        const int32_t layer = r->IsGroupObject() ? memberLayer(r) : r->GetLayer();
        if (layer >= 0)
            return layer;
    }
    // The layout keeps no layer list of its own yet: its first layer id.
    return 0;
}

// Whether the selection expands to more shapes than an operation may take
// in; the user is told, and nothing has changed yet.
bool InputRefused(const TQ5Symbol* symbol)
{
    const uint64_t limit = BooleanShapeBound();
    const uint64_t shapes = SelectionInputShapes(symbol, limit);
    if (shapes <= limit)
        return false;
    ShowQ6Error(shapes == kTooDeep ? TooDeepToChange() : TooManyBooleanShapes(limit));
    return true;
}

// Stops the operation's jobs, waits for them and frees them with their pool
// and feed (a cancelled operation's jobs are the waiting thread's).
void DropJobs(TQ5Symbol* symbol) noexcept
{
    std::vector<TBooleanThread*>& jobs = symbol->Extra().BooleanThreads;
    if (!BooleanWaitingThread) {
        // Those whose results were stored are gone already.
        for (TBooleanThread* t : jobs)
            if (t)
                t->Terminate();
        for (TBooleanThread* t : jobs)
            if (t) {
                t->WaitFinished();
                delete t;
            }
    }
    jobs.clear();
    g_pool.reset();
    g_feed.reset();
}

// An operation left by an exception takes its jobs down with it: none may
// read the symbol after the command's step is taken back.
class JobsOnUnwind {
public:
    explicit JobsOnUnwind(TQ5Symbol* symbol) : symbol_(symbol) {}
    ~JobsOnUnwind()
    {
        if (std::uncaught_exceptions() > exceptions_) {
            CurrentCancelDialog = nullptr;
            DropJobs(symbol_);
        }
    }
    JobsOnUnwind(const JobsOnUnwind&) = delete;
    JobsOnUnwind& operator=(const JobsOnUnwind&) = delete;

private:
    TQ5Symbol* symbol_;
    int exceptions_ = std::uncaught_exceptions();
};

TQ5LayoutViewer* ViewOf(const TQ5Layout* layout)
{
    return (Engine && Engine->GetActiveLayout() == layout) ? ViewerOf(Engine->GetActiveView()) : nullptr;
}

} // namespace

// ================================================================ waiting thread

TWaitingThread::~TWaitingThread() = default;

void TWaitingThread::AdoptPool(std::unique_ptr<TBooleanPool> pool)
{
    pool_ = std::move(pool);
}

void TWaitingThread::Start()
{
    ++g_waitingThreads;
    // No thread to spare: the cancelled jobs end at their next look at the
    // flag, and are waited for here.
    if (!g_waiter.Start([this] { Execute(); }))
        Execute();
}

int TWaitingThread::Running()
{
    return g_waitingThreads.load();
}

void TWaitingThread::Execute()
{
    for (TBooleanThread* t : threads_)
        t->WaitFinished();
    if (pool_)
        pool_->Join();
    for (size_t i = threads_.size(); i-- > 0;)
        delete threads_[i];
    delete this;
    --g_waitingThreads;
}

// ================================================================ commands

bool TQ5Symbol::Merge()
{
    return EndsInWordsWhenShort([this] { return OperandsBoolean('1', true); });
}

bool TQ5Symbol::Intersect()
{
    return EndsInWordsWhenShort([this] { return OperandsBoolean('2', false); });
}

bool TQ5Symbol::XOR()
{
    return EndsInWordsWhenShort([this] { return OperandsBoolean('3', false); });
}

bool TQ5Symbol::Subtract()
{
    return EndsInWordsWhenShort([this] { return OperandsBoolean('4', false); });
}

bool TQ5Symbol::OperandsBoolean(int code, bool dropDuplicates)
{
    if (!CExtra().SingleSelected || InputRefused(this))
        return false;
    Progress(0);
    if (dropDuplicates)
        DeleteDuplicates(true);
    return BooleanOfSelection(code);
}

bool TQ5Symbol::Boolean(int code)
{
    return EndsInWordsWhenShort([this, code] { return BooleanOfSelection(code); });
}

bool TQ5Symbol::BooleanOfSelection(int code)
{
    if (InputRefused(this))
        return false;
    ClearMarks();
    // Groups and scripts have no bounds of their own: the region covers
    // their members too, so that none is cut off.
    double box[4] = {CExtra().SelXmin, CExtra().SelYmin, CExtra().SelXmax, CExtra().SelYmax};
    for (TVorObject* r = GetFirstSelectedObject(); r; r = r->NextSelectedObject())
        if (r->IsGroupObject() && TakesPart(r))
            ForEachMember(r, [&](const TVorObject* m) {
                double b[4] = {kEmptyMin, kEmptyMin, kEmptyMax, kEmptyMax};
                m->GetObjectBounds(b[0], b[1], b[2], b[3]);
                if (b[0] > b[2] || b[1] > b[3])
                    return;
                box[0] = std::min(box[0], b[0]);
                box[1] = std::min(box[1], b[1]);
                box[2] = std::max(box[2], b[2]);
                box[3] = std::max(box[3], b[3]);
            });
    const bool ok = ThreadedBoolOperation(code, box[0], box[1], box[2], box[3], 1);
    // Only what the engine consumed goes: the records that could not take
    // part stay and are selected again with the results.
    TKindCounts left;
    for (TVorObject* r = GetFirstSelectedObject(); r; r = r->NextSelectedObject()) {
        if (TakesPart(r))
            continue;
        UndoList->ObjectChanged(objects_.Offset(r), r);
        r->Deselect();
        r->SetFlag(ofMarked, true);
        left.Add(ReportKindName(r));
    }
    DeleteSelection(false);
    Progress(95);
    SelectMarkedObjects();
    EvaluateSelection();
    if (ok && !left.Empty())
        ShowQ6Message(left.Lines([](const std::string& counted, int64_t count) {
                          return counted + " could not take part in the operation and " +
                                 (count == 1 ? "was" : "were") + " left unchanged.";
                      }),
                      3);
    return ok;
}

bool TQ5Symbol::Invert(double margin)
{
    return EndsInWordsWhenShort([this, margin] { return InvertSelection(margin); });
}

bool TQ5Symbol::InvertSelection(double margin)
{
    if (!CExtra().SingleSelected || InputRefused(this))
        return false;
    Progress(0);
    DeleteDuplicates(true);
    if (!CExtra().SingleSelected)
        return false;
    if (CExtra().SingleLayer < 0)
        Extra().SingleLayer = SettleLayer(this);
    Extra().SelXmin -= margin;
    Extra().SelYmin -= margin;
    Extra().SelXmax += margin;
    Extra().SelYmax += margin;
    const TStored added =
        AddRectangle(CExtra().SelXmin, CExtra().SelYmin, CExtra().SelXmax, CExtra().SelYmax, CExtra().SingleLayer);
    // Without its frame the subtraction would invert nothing.
    if (!ShowStoreCause(added, TFitSubject::Selection))
        return false;
    TVorObject* frame = added.Record();
    Extra().SingleSelected = frame;
    frame->Select();
    Extra().SingleKind = frame->Kind();
    ++NumSelected;
    return Subtract();
}

TVorObject* TQ5Symbol::AutoBoolean(TVorObject* object)
{
    const int setting = Engine ? Engine->AutoBoolean : -1;
    if (setting < 1 || !object || !(object->IsPrimitive() || object->IsText()))
        return object;
    TQ5LayoutViewer* view = ViewOf(Layout);
    if (!view)
        return object;
    if (!TakesPart(object)) {
        // Nothing to combine: the new object is selected and drawn as
        // without the automatic boolean.
        object->Select();
        EvaluateSelection();
        view->DrawNewObject(object);
        return object;
    }
    object = SelectConnected(object);
    object->Select();
    Extra().SingleSelected = object;
    Extra().SelectionAreaShown = 1;
    ++NumSelected;
    Extra().SingleKind = object->Kind();
    Extra().SingleLayer = object->GetLayer();
    double box[4] = {kEmptyMin, kEmptyMin, kEmptyMax, kEmptyMax};
    object->GetObjectBoundsSmart(box[0], box[1], box[2], box[3]);
    for (TVorObject* r = GetFirstSelectedObject(); r; r = r->NextSelectedObject()) {
        double b[4] = {kEmptyMin, kEmptyMin, kEmptyMax, kEmptyMax};
        r->GetObjectBoundsSmart(b[0], b[1], b[2], b[3]);
        box[0] = std::min(box[0], b[0]);
        box[1] = std::min(box[1], b[1]);
        box[2] = std::max(box[2], b[2]);
        box[3] = std::max(box[3], b[3]);
    }
    Extra().SelXmin = box[0];
    Extra().SelYmin = box[1];
    Extra().SelXmax = box[2];
    Extra().SelYmax = box[3];
    switch (setting) {
    case 1: Merge(); break;
    case 2: Intersect(); break;
    case 3: XOR(); break;
    case 4: Boolean('5'); break;
    default: break;
    }
    EvaluateSelection();
    Progress(100);
    view->SetFullRepaint(true);
    return nullptr;
}

// ================================================================ threaded core

bool TQ5Symbol::ThreadedBoolOperation(int code, double x1, double y1, double x2, double y2, int level)
{
    const bool top = level <= 1;
    std::optional<JobsOnUnwind> unwind;
    if (top) {
        unwind.emplace(this);
        BooleanWaitingThread = nullptr;
        if (CExtra().SingleLayer < 0)
            Extra().SingleLayer = SettleLayer(this);
        Extra().BooleanThreads.clear();
        g_pool = std::make_unique<TBooleanPool>(BooleanProcessorCount());
    }
    const bool parallel = BooleanProcessorCount() > 1;
    // The split walks the feed: each job gets the entries that reach into
    // its region and feeds only those.
    if (top || !g_feed || g_feed->symbol != this)
        g_feed = BuildFeed(this, parallel);
    std::vector<uint32_t> all(g_feed->Count());
    for (uint32_t k = 0; k < all.size(); ++k)
        all[k] = k;
    std::vector<Region> regions;
    SplitRegions(*g_feed, all, x1, y1, x2, y2, level, parallel ? kParallelSplitDepth : 0, regions);
    all = {};
    // A running exclusive or over one other object is a single step: both
    // operands come from the feed, each job taking only what overlaps its
    // region, where every job would otherwise walk the whole selection.
    bool oneStep = false;
    if (NormalizeBoolCode(code) == boExor) {
        const TVorObject* reference = CExtra().SingleSelected;
        const TVorObject* other = nullptr;
        int others = 0;
        for (TVorObject* r = GetFirstSelectedObject(); r && others < 2; r = r->NextSelectedObject())
            if (r != reference) {
                other = r;
                ++others;
            }
        oneStep = others == 1 && reference && TakesPart(reference) && TakesPart(other);
    }
    Extra().BooleanThreads.reserve(Extra().BooleanThreads.size() + regions.size());
    for (Region& region : regions) {
        auto* thread =
            new TBooleanThread(this, code, region.x1, region.y1, region.x2, region.y2, region.level, g_pool.get());
        thread->SetOneStep(oneStep);
        thread->SetFeedList(std::move(region.feed));
        Extra().BooleanThreads.push_back(thread);
        thread->SetOnTerminate([this](TBooleanThread* sender) { BooleanThreadDone(sender); });
    }
    if (!top)
        return true;

    // One job that expands large instances or arrays can run as long as
    // many: it gets the dialog too, so that it can be cancelled.
    TInputCounter counter(Layout, UINT64_MAX);
    const bool expands =
        Extra().BooleanThreads.size() == 1 && SelectionInput(counter, this).words >= BooleanRegionWork;
    // Jobs that ran on the caller, with no thread to take them, have ended
    // before any dialog could be shown.
    const bool allEnded = std::all_of(Extra().BooleanThreads.begin(), Extra().BooleanThreads.end(),
                                      [](TBooleanThread* t) { return t->Finished(); });
    if ((Extra().BooleanThreads.size() >= 2 || expands) && !allEnded) {
        const std::unique_ptr<TDlgCancel> owned(new TDlgCancel(KtMainForm()));
        TDlgCancel* dialog = owned.get();
        CurrentCancelDialog = dialog;
        dialog->setWindowTitle(QStringLiteral("Boolean operation"));
        dialog->OnCancel = [this](TDlgCancel* sender) { CancelBool(sender); };
        dialog->OnTick = [this](TDlgCancel* sender) { TimerBool(sender); };
        dialog->CallerWindow = 0;
        dialog->CallerProcess = 0;
        dialog->Label1->setText(QStringLiteral("Performing boolean operation..."));
        dialog->Label2->setText(QStringLiteral("Running threads:"));
        dialog->NumObjects->setText(QString::number(static_cast<qulonglong>(Extra().BooleanThreads.size())));
        // The last job may have ended before the dialog was there to hear it.
        TimerBool(dialog);
        dialog->exec();
        CurrentCancelDialog = nullptr;
    } else {
        for (TBooleanThread* t : Extra().BooleanThreads)
            if (!t->Finished())
                t->WaitFor();
    }

    if (Extra().BooleanThreads.empty() || BooleanWaitingThread) {
        // After a cancel the waiting thread owns the workers and the pool.
        Extra().BooleanThreads.clear();
        g_feed.reset();
        return false;
    }
    // The last job's end handler closes the dialog before that job has
    // marked itself finished: such a job is waited for, not left out.
    for (TBooleanThread* t : Extra().BooleanThreads)
        if (!t->Finished() && t->WorkEnded())
            t->WaitFor();
    // The dialog's loop may have painted: the results go into a symbol no
    // drawing thread reads.
    if (Layout)
        Layout->StopThreads();
    std::string error;
    for (TBooleanThread* t : Extra().BooleanThreads)
        if (t->Finished() && t->Failed() && error.empty())
            error = t->ErrorText();
    for (TBooleanThread*& t : Extra().BooleanThreads) {
        if (!t->Finished()) {
            // Reading an engine while its thread runs is not safe: the
            // results of such a thread are left out.
            ShowQ6Error(std::string("Unable to get polygons because thread is still running."));
            t->Terminate();
            t->WaitFinished();
        } else if (error.empty()) {
            static_cast<void>(t->GetEngine()->GetPolygons(this));
            if (t->GetEngine()->Failed())
                error = t->ErrorText();
        }
        MakeProgress(t->ProgressStep() / 3.0);
        delete std::exchange(t, nullptr);
    }
    Extra().BooleanThreads.clear();
    g_pool.reset();
    g_feed.reset();
    if (!error.empty()) {
        ShowQ6Error(error);
        return false;
    }
    return true;
}

namespace {

// The work a record brings: its words, past 100 its nodes in the range.
uint64_t RecordWork(const TVorObject* r, double x1, double y1, double x2, double y2)
{
    const uint64_t words = r->Length();
    return words >= 100 ? r->NumNodesInRange(x1, y1, x2, y2) : words;
}

} // namespace

uint64_t TQ5Symbol::SelectionNodes(double x1, double y1, double x2, double y2) const
{
    uint64_t n = 0;
    for (TVorObject* r = GetFirstSelectedObject(); r; r = r->NextSelectedObject()) {
        if (!Overlaps(r, x1, y1, x2, y2))
            continue;
        n += RecordWork(r, x1, y1, x2, y2);
        if (r->IsGroupObject())
            n += GroupNodes(r, x1, y1, x2, y2);
    }
    return n;
}

uint64_t TQ5Symbol::GroupNodes(const TVorObject* group, double x1, double y1, double x2, double y2) const
{
    uint64_t n = 0;
    ForEachMember(group, [&](const TVorObject* m) {
        if (Overlaps(m, x1, y1, x2, y2))
            n += RecordWork(m, x1, y1, x2, y2);
    });
    return n;
}

void TQ5Symbol::BooleanThreadDone(TBooleanThread* sender)
{
    if (!CurrentCancelDialog || !sender || sender->Terminated())
        return;
    int running = 0;
    for (TBooleanThread* t : Extra().BooleanThreads)
        if (t != sender && !t->Finished())
            ++running;
    CurrentCancelDialog->NumObjects->setText(QString::number(running));
    if (running == 0)
        CurrentCancelDialog->PostClose();
}

void TQ5Symbol::TimerBool(TDlgCancel* sender)
{
    for (TBooleanThread* t : Extra().BooleanThreads)
        if (!t->Finished())
            return;
    if (sender)
        sender->PostClose();
}

void TQ5Symbol::CancelBool(TDlgCancel* sender)
{
    std::vector<TBooleanThread*>& jobs = Extra().BooleanThreads;
    for (TBooleanThread* t : jobs)
        t->Terminate();
    // The command deletes the selection and the layout undoes the step as
    // soon as this returns: no worker may read the records after that.
    for (TBooleanThread* t : jobs)
        t->ReleaseSymbol();
    std::unique_ptr<TWaitingThread> waiting;
    try {
        waiting = std::make_unique<TWaitingThread>();
        waiting->Reserve(jobs.size());
    } catch (const std::bad_alloc&) {
        // No room to hand them over: the stopped jobs end here, at their
        // next look at the flag; the operation finds none left.
        DropJobs(this);
        waiting.reset();
    }
    if (waiting) {
        for (TBooleanThread* t : jobs)
            waiting->Add(t);
        waiting->AdoptPool(std::move(g_pool));
        BooleanWaitingThread = waiting.release();
        BooleanWaitingThread->Start();
    }
    if (sender)
        sender->PostClose();
}

// ================================================================ feeding

void TQ5Symbol::SelectionToBooleanEngine(TBoolEngine* engine, const std::atomic<bool>* stop,
                                         const std::vector<uint32_t>* entries) const
{
    if (!engine)
        return;
    // Workers call the dispatcher on their own threads: instances in the
    // selection look their symbols up in this symbol's layout.
    TInstanceLayoutScope scope(Layout);
    // Instances and arrays stop between their elements once the job is.
    TFeedStopScope stopScope(stop);
    std::unique_ptr<BooleanFeed> own;
    const BooleanFeed* feed = (g_feed && g_feed->symbol == this) ? g_feed.get() : nullptr;
    if (!feed) {
        own = BuildFeed(this, false);
        feed = own.get();
        entries = nullptr;
    }
    const TVorMatrix identity;
    const bool clip = engine->ClipAreaOn();
    const uint32_t count = static_cast<uint32_t>(feed->Count());
    const uint32_t operandA = static_cast<uint32_t>(feed->operandA.size());
    // The entries the split handed out, or else every entry: each worker
    // skips by box what lies outside its region, of a large reference group
    // as of the other shapes.
    const size_t n = entries ? entries->size() : count;
    for (size_t i = 0; i < n; ++i) {
        const uint32_t k = entries ? (*entries)[i] : static_cast<uint32_t>(i);
        if (k >= count)
            continue;
        if (k >= operandA && stop && stop->load(std::memory_order_relaxed))
            return;
        const FeedItem& item = feed->Entry(k);
        if (clip && item.boxed && engine->BoxOutside(item.box[0], item.box[1], item.box[2], item.box[3]))
            continue;
        item.record->SendToBooleanEngine(&identity, engine, k < operandA ? 0 : 1);
    }
}

namespace {

// The layer form's way down on this thread: the symbols being fed, and the
// depth the walk that handed a placement on had reached.
thread_local int t_layerDepth = 0;

std::vector<const TQ5Symbol*>& LayerWay()
{
    struct TLayerWay;
    return ThreadScratch<TLayerWay, std::vector<const TQ5Symbol*>>();
}

// A walk that hands a placement at `depth` of its own to the layer form
// lets it go as deep as the walk itself would.
class TLayerDepthScope {
public:
    explicit TLayerDepthScope(int depth) : previous_(t_layerDepth) { t_layerDepth = depth; }
    ~TLayerDepthScope() { t_layerDepth = previous_; }
    TLayerDepthScope(const TLayerDepthScope&) = delete;
    TLayerDepthScope& operator=(const TLayerDepthScope&) = delete;

private:
    int previous_;
};

// One symbol on the layer form's way down, for as long as it is fed.
class TLayerWayStep {
public:
    explicit TLayerWayStep(const TQ5Symbol* symbol) : depth_(t_layerDepth + 1)
    {
        LayerWay().push_back(symbol);
    }
    ~TLayerWayStep() { LayerWay().pop_back(); }
    TLayerWayStep(const TLayerWayStep&) = delete;
    TLayerWayStep& operator=(const TLayerWayStep&) = delete;

private:
    TLayerDepthScope depth_;
};

// `layerForm`: only the records of `layer` or without a layer, duplicates
// tested with the header, as the layer form feeds them.
void FeedInstance(const TQ5Symbol* symbol, const TDpParameter* params, bool layerForm, int layer,
                  const std::function<void(const TVorObject*)>& send)
{
    const TVorObject* first = symbol->GetFirstObject(params);
    if (!first || first->Length() == 0)
        return;
    std::vector<const TVorObject*> records;
    for (const TVorObject* r = first; r; r = r->NextObject()) {
        if (TFeedStopScope::Stopped())
            return;
        if (r->IsGroupObject())
            continue;
        if (layerForm && r->NeedsLayer() && r->GetLayer() != layer)
            continue;
        records.push_back(r);
    }
    const std::vector<bool> duplicate =
        layerForm ? LaterDuplicates(records, TQ5Symbol::EqualObjects, true)
                  : LaterDuplicates(records, TQ5Symbol::EqualObjectsBoolean, false);
    ktstack::WithRoom([&] {
        for (size_t i = 0; i < records.size() && !TFeedStopScope::Stopped(); ++i)
            if (!duplicate[i])
                send(records[i]);
    });
}

} // namespace

void TQ5Symbol::InstanceToBooleanEngine(const TVorMatrix* m, int group, const TDpParameter* params) const
{
    FeedInstance(this, params, false, -1, [&](const TVorObject* r) { r->SendToBooleanEngine(m, group); });
}

void TQ5Symbol::InstanceToBooleanEngine(const TVorMatrix* m, TBoolEngine* engine, int group,
                                        const TDpParameter* params) const
{
    FeedInstance(this, params, false, -1, [&](const TVorObject* r) { r->SendToBooleanEngine(m, engine, group); });
}

void TQ5Symbol::InstanceToBooleanEngine(int layer, const TVorMatrix* m, int group, const TDpParameter* params) const
{
    // A symbol placed within itself would be fed without end, and a chain
    // of placements deeper than any walk goes would exhaust the stack.
    const std::vector<const TQ5Symbol*>& way = LayerWay();
    if (t_layerDepth >= TQ5Layout::kMaxHierarchyDepth || std::find(way.begin(), way.end(), this) != way.end())
        return;
    const TLayerWayStep step(this);
    FeedInstance(this, params, true, layer, [&](const TVorObject* r) { r->SendToBooleanEngine(layer, m, group); });
}

uint64_t BooleanInputShapes(const TQ5Layout* layout, const TVorObject* first, uint64_t limit)
{
    TInputCounter counter(layout, limit);
    TInputCounter::Count sum;
    for (const TVorObject* r = first; r && r->Length() && sum.shapes < counter.Cap(); r = r->NextObject())
        counter.Add(sum, counter.Placement(r));
    return counter.Result(sum);
}

namespace {

bool SymbolPlacement(const TVorObject* r)
{
    return r->Kind() == okSymbol || r->Kind() == okArray;
}

// The shapes of the layer that an area is measured from; a bitmap is a
// picture on the layer, not a shape of it.
bool FeedsLayer(const TVorObject* r, int layer)
{
    return r->Kind() != okBitmap && !SymbolPlacement(r) && TVorObject::FeedsBooleanEngine(r->Kind()) &&
           r->GetLayer() == layer;
}

// The shapes of one layer that reach a window, placed symbols expanded.
// A placement is entered only where its symbol holds shapes of the layer
// and its bounds reach the window, and of an array only the elements that
// may reach it, found from its grid without visiting the others. The count
// makes the same choices as the feed and counts every placement entered as
// at least one shape, so that a feed the count allows enters no more
// placements, and hands the engine no more shapes, than were counted.
// What the walk enters goes in through the records' layer form: a shape
// itself, and a placement that lies wholly in the window whole, where the
// layer form steps about what it feeds and its way down meets no symbol
// within itself.
class TLayerWindowWalk {
public:
    TLayerWindowWalk(TQ5Layout* layout, int layer, const TFeedWindow& window, uint64_t limit)
        : layout_(layout), layer_(layer), window_(window), cap_(limit < UINT64_MAX ? limit + 1 : limit)
    {
    }

    // What the placements among the records from `first` give, saturating
    // just above the limit.
    uint64_t Count(const TVorObject* first)
    {
        const TSet* set = Set(first, 0);
        return set ? Count(set, TVorMatrix(), 0, true) : 0;
    }
    void Feed(const TVorObject* first, int group)
    {
        if (const TSet* set = Set(first, 0))
            Feed(set, TVorMatrix(), 0, group);
    }

    // A placement lay deeper than a loaded layout may reach.
    bool TooDeep() const { return tooDeep_; }

private:
    // Arrays with no more elements in reach than this are entered element
    // by element; larger ones count each element as its whole symbol.
    static constexpr int64_t kFewElements = 4;

    // The records of one data set that give the layer anything (shapes of
    // the layer, placements of symbols that hold some), later duplicates
    // left out, and what they give when the whole set is placed.
    // `steps`: the records and elements the layer form visits to feed the
    // whole set, those that give nothing included; `complete`: the set and
    // all below it were made to the end, none cut short by a symbol on its
    // own way down or by the depth bound.
    struct TSet {
        std::vector<const TVorObject*> records;
        uint64_t shapes = 0;
        uint64_t steps = 0;
        bool done = false;
        bool complete = true;
    };
    // Element index ranges of an array, empty where a first exceeds its last.
    struct TRange {
        int64_t i0, i1, j0, j1;
        int64_t Size() const { return i0 > i1 || j0 > j1 ? 0 : (i1 - i0 + 1) * (j1 - j0 + 1); }
    };
    // What a placement hands on: the data set of its symbol, and the symbol.
    struct TTarget {
        const TQ5Symbol* symbol = nullptr;
        const TSet* set = nullptr;
    };

    uint64_t Times(uint64_t count, uint64_t n) const
    {
        return count != 0 && n > cap_ / count ? cap_ : count * n;
    }
    void Add(uint64_t& sum, uint64_t more) const { sum = std::min(cap_, sum + more); }
    static uint64_t ElementCount(const TVorObject* r)
    {
        if (r->Kind() != okArray)
            return 1;
        const auto* array = static_cast<const TDpArray*>(r);
        return uint64_t(std::max(0, array->Columns())) * uint64_t(std::max(0, array->Rows()));
    }
    // Steps saturate on their own bound, the same in a count and a feed.
    static uint64_t AddSteps(uint64_t sum, uint64_t more) { return more > UINT64_MAX - sum ? UINT64_MAX : sum + more; }
    static uint64_t TimesSteps(uint64_t count, uint64_t n)
    {
        return count != 0 && n > UINT64_MAX / count ? UINT64_MAX : count * n;
    }

    const TSet* Set(const TVorObject* first, int depth)
    {
        if (!first || first->Length() == 0)
            return nullptr;
        if (const auto known = sets_.find(first); known != sets_.end())
            return &known->second;
        // A symbol on its own way down gives nothing a second time.
        TSet& set = sets_[first];
        if (depth >= TQ5Layout::kMaxHierarchyDepth) {
            tooDeep_ = true;
            set.shapes = cap_;
            set.done = true;
            set.complete = false;
            return &set;
        }
        std::vector<const TVorObject*> records;
        uint64_t shapes = 0, steps = 0;
        bool complete = true;
        ktstack::WithRoom([&] {
            for (const TVorObject* r = first; r && r->Length(); r = r->NextObject()) {
                steps = AddSteps(steps, 1);
                if (FeedsLayer(r, layer_)) {
                    records.push_back(r);
                    Add(shapes, 1);
                } else if (SymbolPlacement(r)) {
                    const TTarget placed = Placed(r, depth);
                    if (placed.set) {
                        steps = AddSteps(steps, TimesSteps(AddSteps(placed.set->steps, 1), ElementCount(r)));
                        complete = complete && placed.set->done && placed.set->complete;
                    }
                    const TTarget target = Gives(placed);
                    if (!target.set)
                        continue;
                    records.push_back(r);
                    const auto* array = static_cast<const TDpArray*>(r);
                    Add(shapes, r->Kind() == okSymbol ? target.set->shapes
                                                      : Times(target.set->shapes, uint64_t(array->Columns()) *
                                                                                      uint64_t(array->Rows())));
                }
            }
        });
        const std::vector<bool> duplicate = LaterDuplicates(records, TQ5Symbol::EqualObjects, true);
        for (size_t i = 0; i < records.size(); ++i)
            if (!duplicate[i])
                set.records.push_back(records[i]);
        set.shapes = shapes;
        set.steps = steps;
        set.complete = complete;
        set.done = true;
        return &set;
    }

    // The placed symbol's data set, whatever it gives.
    TTarget Placed(const TVorObject* r, int depth)
    {
        const bool array = r->Kind() == okArray;
        const auto* a = static_cast<const TDpArray*>(r);
        if (array && (a->Magnification() == 0 || a->Columns() < 1 || a->Rows() < 1))
            return {};
        const int index = array ? a->GetIndex() : static_cast<const TDpSymbol*>(r)->GetIndex();
        const TDpParameter* params = array ? a->GetParameters() : static_cast<const TDpSymbol*>(r)->GetParameters();
        const TQ5Symbol* symbol = layout_ ? layout_->FindSymbol(index) : nullptr;
        const TSet* set = symbol ? Set(symbol->GetFirstObject(params), depth + 1) : nullptr;
        return set ? TTarget{symbol, set} : TTarget{};
    }
    // A symbol on its own way down gives nothing yet.
    static TTarget Gives(const TTarget& placed)
    {
        return placed.set && placed.set->done && placed.set->shapes != 0 ? placed : TTarget{};
    }
    // The placed symbol's data set where it gives the layer anything.
    TTarget Target(const TVorObject* r, int depth) { return Gives(Placed(r, depth)); }

    // Whether the layer form takes the placement (by `m`) whole: all it
    // places lies in the window, so that the walk would enter all of it
    // and the count is what it feeds; its way down is complete; and it
    // steps no more than a few times what it feeds, so that a placement of
    // a large array that gives the layer nothing is not stepped through.
    bool Whole(const TVorObject* r, const TTarget& target, const TVorMatrix& m) const
    {
        const TSet& set = *target.set;
        if (!set.complete || set.steps / 4 > set.shapes + 16)
            return false;
        double box[4];
        PlacementBounds(r, target.symbol, box);
        double xy[8] = {box[0], box[1], box[2], box[1], box[2], box[3], box[0], box[3]};
        m.Transform(xy, 4);
        const auto [xmin, xmax] = std::minmax({xy[0], xy[2], xy[4], xy[6]});
        const auto [ymin, ymax] = std::minmax({xy[1], xy[3], xy[5], xy[7]});
        return xmin >= window_.xmin && xmax <= window_.xmax && ymin >= window_.ymin && ymax <= window_.ymax;
    }

    // Whether the box (xmin, ymin, xmax, ymax) placed by `m` reaches the window.
    bool Reaches(const double* box, const TVorMatrix& m) const
    {
        double xy[8] = {box[0], box[1], box[2], box[1], box[2], box[3], box[0], box[3]};
        m.Transform(xy, 4);
        const auto [xmin, xmax] = std::minmax({xy[0], xy[2], xy[4], xy[6]});
        const auto [ymin, ymax] = std::minmax({xy[1], xy[3], xy[5], xy[7]});
        return !(xmin > window_.xmax || ymin > window_.ymax || window_.xmin > xmax || window_.ymin > ymax);
    }

    // The elements of the array (placed by `m`) whose box may reach the
    // window: its positions o + i c + j r that lie in the window widened by
    // the element's box, taken back through `m` and the grid's steps.
    TRange Elements(const TDpArray* array, const double* element, const TVorMatrix& m) const
    {
        const int64_t columns = array->Columns(), rows = array->Rows();
        TRange all{0, columns - 1, 0, rows - 1};
        const double det = m.m11 * m.m22 - m.m12 * m.m21;
        if (det == 0 || !std::isfinite(det))
            return all;
        TVorMatrix back(m);
        back.Invert();
        double w[8] = {window_.xmin, window_.ymin, window_.xmax, window_.ymin,
                       window_.xmax, window_.ymax, window_.xmin, window_.ymax};
        back.Transform(w, 4);
        const auto [wx0, wx1] = std::minmax({w[0], w[2], w[4], w[6]});
        const auto [wy0, wy1] = std::minmax({w[1], w[3], w[5], w[7]});
        double v[8];
        array->GetData(v);
        double cx, cy, rx, ry;
        array->GetSpacing(cx, cy, rx, ry);
        // The positions p that put the element's box in reach.
        const double px0 = wx0 - element[2] - v[0], px1 = wx1 - element[0] - v[0];
        const double py0 = wy0 - element[3] - v[1], py1 = wy1 - element[1] - v[1];
        // The whole indices in [lo, hi], widened a little against rounding.
        const auto clip = [](double lo, double hi, int64_t n, int64_t& first, int64_t& last) {
            lo -= 1e-9 * (1 + std::fabs(lo));
            hi += 1e-9 * (1 + std::fabs(hi));
            if (!(lo <= hi) || lo > double(n) || hi < 0) {
                first = 0;
                last = -1;
                return;
            }
            first = lo < 0 ? 0 : static_cast<int64_t>(std::ceil(lo));
            last = hi > double(n) ? n - 1 : std::min<int64_t>(n - 1, static_cast<int64_t>(std::floor(hi)));
        };
        // One row or column: the steps along it alone, on each axis that
        // they move.
        const auto line = [&](double sx, double sy, int64_t n, int64_t& first, int64_t& last) {
            double lo = -HUGE_VAL, hi = HUGE_VAL;
            for (const auto& [s, p0, p1] : {std::tuple{sx, px0, px1}, std::tuple{sy, py0, py1}}) {
                if (s == 0) {
                    if (p0 > 0 || p1 < 0)
                        lo = HUGE_VAL;
                    continue;
                }
                lo = std::max(lo, std::min(p0 / s, p1 / s));
                hi = std::min(hi, std::max(p0 / s, p1 / s));
            }
            clip(lo, hi, n, first, last);
        };
        TRange range = all;
        const double grid = cx * ry - cy * rx;
        if (rows == 1) {
            line(cx, cy, columns, range.i0, range.i1);
        } else if (columns == 1) {
            line(rx, ry, rows, range.j0, range.j1);
        } else if (grid != 0 && std::isfinite(grid)) {
            double ilo = HUGE_VAL, ihi = -HUGE_VAL, jlo = HUGE_VAL, jhi = -HUGE_VAL;
            for (const auto& [px, py] : {std::pair{px0, py0}, std::pair{px1, py0}, std::pair{px1, py1},
                                         std::pair{px0, py1}}) {
                const double i = (ry * px - rx * py) / grid, j = (cx * py - cy * px) / grid;
                ilo = std::min(ilo, i);
                ihi = std::max(ihi, i);
                jlo = std::min(jlo, j);
                jhi = std::max(jhi, j);
            }
            clip(ilo, ihi, columns, range.i0, range.i1);
            clip(jlo, jhi, rows, range.j0, range.j1);
        }
        return range;
    }

    // Calls `each` with the placement of every element of `range` whose box
    // reaches the window, as the array's own walk places it.
    template <class F>
    void ForElements(const TDpArray* array, const TRange& range, const double* element, const TVorMatrix& m,
                     F each) const
    {
        double v[8];
        array->GetData(v);
        double cx, cy, rx, ry;
        array->GetSpacing(cx, cy, rx, ry);
        TVorMatrix e = array->ElementMatrix();
        for (int64_t i = range.i0; i <= range.i1; ++i)
            for (int64_t j = range.j0; j <= range.j1; ++j) {
                const double dx = v[0] + static_cast<int>(i) * cx + static_cast<int>(j) * rx;
                const double dy = v[1] + static_cast<int>(i) * cy + static_cast<int>(j) * ry;
                const double box[4] = {element[0] + dx, element[1] + dy, element[2] + dx, element[3] + dy};
                if (!Reaches(box, m))
                    continue;
                e.dx = dx;
                e.dy = dy;
                if (!each(TVorMatrix(&e, &m)))
                    return;
            }
    }

    // Calls `enter` with the placement of the instance, or of each element
    // of the array in `range`, whose box reaches the window; `enter` returns
    // false to stop.
    template <class F>
    void Enter(const TVorObject* r, const TTarget& target, const TVorMatrix& m, const TRange& range, F enter) const
    {
        if (r->Kind() == okArray) {
            double element[4];
            static_cast<const TDpArray*>(r)->ElementBox(target.symbol, element);
            ForElements(static_cast<const TDpArray*>(r), range, element, m, enter);
            return;
        }
        const auto* instance = static_cast<const TDpSymbol*>(r);
        double xy[8];
        instance->PlacedCorners(target.symbol, xy);
        const double box[4] = {std::min({xy[0], xy[2], xy[4], xy[6]}), std::min({xy[1], xy[3], xy[5], xy[7]}),
                               std::max({xy[0], xy[2], xy[4], xy[6]}), std::max({xy[1], xy[3], xy[5], xy[7]})};
        if (!Reaches(box, m))
            return;
        const TVorMatrix placement = instance->GetMatrix();
        enter(TVorMatrix(&placement, &m));
    }

    TRange Range(const TVorObject* r, const TTarget& target, const TVorMatrix& m) const
    {
        if (r->Kind() != okArray)
            return {0, 0, 0, 0};
        double element[4];
        static_cast<const TDpArray*>(r)->ElementBox(target.symbol, element);
        return Elements(static_cast<const TDpArray*>(r), element, m);
    }

    uint64_t Count(const TSet* set, const TVorMatrix& m, int depth, bool top)
    {
        uint64_t sum = 0;
        if (depth >= TQ5Layout::kMaxHierarchyDepth) {
            tooDeep_ = true;
            return cap_;
        }
        ktstack::WithRoom([&] {
            for (const TVorObject* r : set->records) {
                if (sum >= cap_)
                    break;
                if (!SymbolPlacement(r)) {
                    // Shapes of the top symbol are records already: the
                    // booleans do not count them either.
                    if (!top)
                        Add(sum, 1);
                    continue;
                }
                const TTarget target = Target(r, depth);
                if (!target.set)
                    continue;
                if (Whole(r, target, m)) {
                    Add(sum, Times(target.set->shapes, ElementCount(r)));
                    continue;
                }
                const TRange range = Range(r, target, m);
                if (range.Size() > kFewElements) {
                    Add(sum, Times(target.set->shapes, uint64_t(range.Size())));
                    continue;
                }
                Enter(r, target, m, range, [&](const TVorMatrix& placed) {
                    Add(sum, std::max<uint64_t>(1, Count(target.set, placed, depth + 1, false)));
                    return sum < cap_;
                });
            }
        });
        return sum;
    }

    void Feed(const TSet* set, const TVorMatrix& m, int depth, int group)
    {
        if (depth >= TQ5Layout::kMaxHierarchyDepth)
            return;
        ktstack::WithRoom([&] {
            for (const TVorObject* r : set->records) {
                if (!SymbolPlacement(r)) {
                    r->SendToBooleanEngine(layer_, &m, group);
                    continue;
                }
                const TTarget target = Target(r, depth);
                if (!target.set)
                    continue;
                if (Whole(r, target, m)) {
                    const TInstanceLayoutScope scope(layout_);
                    const TLayerDepthScope at(depth);
                    r->SendToBooleanEngine(layer_, &m, group);
                    continue;
                }
                Enter(r, target, m, Range(r, target, m), [&](const TVorMatrix& placed) {
                    Feed(target.set, placed, depth + 1, group);
                    return true;
                });
            }
        });
    }

    TQ5Layout* layout_;
    int layer_;
    TFeedWindow window_;
    uint64_t cap_;
    bool tooDeep_ = false;
    std::unordered_map<const TVorObject*, TSet> sets_;
};

} // namespace

uint64_t BooleanInputShapes(const TQ5Symbol* symbol, int layer, const TFeedWindow& window, uint64_t limit)
{
    TLayerWindowWalk walk(symbol->Layout, layer, window, limit);
    const uint64_t shapes = walk.Count(symbol->GetObjectList());
    return walk.TooDeep() ? kTooDeep : shapes;
}

void LayerToBooleanEngine(const TQ5Symbol* symbol, int layer, const TFeedWindow& window, int group)
{
    TLayerWindowWalk(symbol->Layout, layer, window, UINT64_MAX).Feed(symbol->GetObjectList(), group);
}

uint64_t SelectionInputShapes(const TQ5Symbol* symbol, uint64_t limit)
{
    TInputCounter counter(symbol->Layout, limit);
    return counter.Result(SelectionInput(counter, symbol));
}

namespace {

TInputCounter::Mode CountMode(TFlattenReach reach, bool converted)
{
    using Mode = TInputCounter::Mode;
    if (reach == TFlattenReach::OneLevel)
        return Mode::FlattenOneLevel;
    return reach == TFlattenReach::SelectionScripts || converted ? Mode::FlattenScripts : Mode::Flatten;
}

} // namespace

TFlattenCount::TFlattenCount(const TQ5Layout* layout, TFlattenReach reach, bool converted, uint64_t limit)
    : reach_(reach), converted_(converted),
      counter_(std::make_unique<TInputCounter>(layout, limit, CountMode(reach, converted), converted))
{
}

TFlattenCount::~TFlattenCount() = default;

TFlattenNeed TFlattenCount::Need(const TQ5Symbol* symbol)
{
    TInputCounter& counter = *counter_;
    TInputCounter::Count sum;
    uint64_t present = 0;
    // A conversion converts the selected records there already too (a
    // group's or script's members are released and converted).
    const auto convert = [&](const TVorObject* r) {
        if (r->Kind() == okSymbol || r->Kind() == okArray) {
            counter.Add(sum, counter.Placement(r));
        } else if (!r->IsGroupObject()) {
            ++present;
            counter.Add(sum, {0, ConvertBytes(r)});
        }
    };
    const bool whole = reach_ == TFlattenReach::Symbol;
    for (const TVorObject* r = symbol->GetObjectList(); r && r->Length() && sum.shapes < counter.Cap();
         r = r->NextObject()) {
        if (r->HasFlag(ofMember) || !(whole || r->IsSelected()))
            continue;
        if (converted_) {
            if (r->IsGroupObject())
                ForEachMember(r, convert);
            else
                convert(r);
            continue;
        }
        // A group (or a script given way to) hands its members on: they
        // exist already, and in a full flatten each is dissolved in turn.
        const bool opened = r->Kind() == okGroup || (r->Kind() == okScript && counter.Scripts());
        if (opened && reach_ != TFlattenReach::OneLevel)
            ForEachMember(r, [&](const TVorObject* m) { counter.Add(sum, counter.Placement(m)); });
        else if (!opened)
            counter.Add(sum, counter.Placement(r));
    }
    return {counter.Result(sum), sum.words, present, sum.list};
}

bool TFlattenCount::LeavesNothing(const TVorObject* placement)
{
    return counter_->LeavesNothing(placement);
}

bool TFlattenCount::LeavesSizes(const TVorObject* placement)
{
    return counter_->LeavesSizes(placement);
}

bool SizedKind(int kind)
{
    switch (kind) {
    case okRect:
    case okPoly:
    case okComment:
    case okSnapNode:
    case okParameter:
    case okGroup:
    case okSymbol:
    case okArray:
        return false;
    default:
        return true;
    }
}

uint64_t FlattenRecords(const TQ5Symbol* symbol, TFlattenReach reach, uint64_t limit)
{
    return TFlattenCount(symbol->Layout, reach, false, limit).Need(symbol).records;
}

TFlattenNeed InstanceFlattenNeed(const TQ5Layout* layout, int32_t index, uint64_t limit)
{
    TInputCounter counter(layout, limit, TInputCounter::Mode::FlattenOneLevel);
    TInputCounter::Count sum;
    for (const TQ5Symbol* s = layout->Symbols; s && sum.shapes < counter.Cap(); s = s->Next) {
        if (s->Index == index)
            continue;
        // Composites holding a placement give way to their members, so
        // placements at every depth are dissolved.
        for (const TVorObject* r = s->GetObjectList(); r && r->Length() && sum.shapes < counter.Cap();
             r = r->NextObject())
            if ((r->Kind() == okSymbol || r->Kind() == okArray) && r->SymbolIndex() == index)
                counter.Add(sum, counter.WithElements(r));
    }
    return {counter.Result(sum), sum.words, 0, sum.list};
}

uint64_t InstanceFlattenRecords(const TQ5Layout* layout, int32_t index, uint64_t limit)
{
    return InstanceFlattenNeed(layout, index, limit).records;
}

namespace {

// "The selection expands to more than N shapes, more than a boolean
// operation can hold in memory. Nothing was changed." A bound that leaves
// no room at all is memory's, not a count of nothing.
std::string ExpandsBeyond(const std::string& what, uint64_t limit, const char* units, const char* holder)
{
    if (limit == 0)
        return std::string("There is not enough memory left for ") + holder + ". Nothing was changed.";
    return "The " + what + " expands to more than " + std::to_string(limit) + " " + units + ", more than " + holder +
           " can hold in memory. Nothing was changed.";
}

} // namespace

uint64_t FlattenMemory()
{
    return FlattenRecordLimit != 0 ? FlattenRecordLimit * kFlattenBoxBytes : ktmemory::MemoryLimit().room;
}

uint64_t FlattenRecordBound()
{
    return FlattenMemory() / kFlattenBoxBytes;
}

uint64_t BooleanShapeBound()
{
    return BooleanShapeLimit != 0 ? BooleanShapeLimit : ktmemory::MemoryLimit().room / kBooleanShapeBytes;
}

uint64_t ConvertBytes(const TVorObject* record)
{
    if (record->Kind() == okPoly)
        return 0;
    const uint64_t made = record->PolygonLength();
    // The record in the old list and in undo; the polygon in the new list,
    // which grows by doubling.
    return made != 0 ? 16 * (uint64_t{record->Length()} + made) + kConvertEntryBytes : 0;
}

TFlattenNeed ConvertNeed(const TQ5Symbol* symbol, uint64_t limit)
{
    return TFlattenCount(symbol->Layout, TFlattenReach::SelectionScripts, true, limit).Need(symbol);
}

bool FlattenFits(const TFlattenNeed& need, const std::string& what)
{
    if (need.records == kTooDeep) {
        ShowQ6Error(TooDeepToChange());
        return false;
    }
    // Past the bound in records the count stopped early. Within it the
    // figures are whole, and the refusal names the records of this
    // flatten's mix that the memory holds.
    const uint64_t bound = FlattenRecordBound();
    if (need.records > bound) {
        ShowQ6Error(TooManyFlattenRecords(bound, what));
        return false;
    }
    const uint64_t memory = FlattenMemory();
    if (need.bytes <= memory)
        return true;
    const double records = double(need.records) + double(need.present);
    ShowQ6Error(TooManyFlattenRecords(static_cast<uint64_t>(double(memory) * records / double(need.bytes)), what));
    return false;
}

std::string TooManyFlattenRecords(uint64_t limit, const std::string& what)
{
    return ExpandsBeyond(what, limit, "records", "flattening");
}

std::string TooManyBooleanShapes(uint64_t limit, const std::string& what)
{
    return ExpandsBeyond(what, limit, "shapes", "a boolean operation");
}

std::string TooDeepToChange()
{
    return "The symbol hierarchy is deeper than " + std::to_string(TQ5Layout::kMaxHierarchyDepth) +
           " levels. Nothing was changed.";
}

// ================================================================ duplicates

bool TQ5Symbol::EqualObjectsBoolean(const TVorObject* a, const TVorObject* b)
{
    if (!a || !b || a->Kind() != b->Kind() || a->Length() != b->Length())
        return false;
    const uint32_t n = a->Length();
    if (n > 1 && std::memcmp(a->Words() + 1, b->Words() + 1, (n - 1) * size_t{8}) != 0)
        return false;
    if (a->Kind() != okGroup)
        return true;
    const unsigned members = a->NumObjects();
    const TVorObject* pa = a->NextObject();
    const TVorObject* pb = b->NextObject();
    for (unsigned i = 0; i < members; ++i, pa = pa->NextObject(), pb = pb->NextObject()) {
        const bool ma = pa && pa->HasFlag(ofMember), mb = pb && pb->HasFlag(ofMember);
        if (ma != mb)
            return false;
        if (!ma)
            break;
        // Once per level of groups in groups.
        bool equal = false;
        ktstack::WithRoom([&] { equal = EqualObjectsBoolean(pa, pb); });
        if (!equal)
            return false;
    }
    return true;
}

bool TQ5Symbol::ObjectUniqueOrLast2(const TVorObject* object, bool membersOnly) const
{
    if (!object || object->IsGroupObject())
        return false;
    if (object->HasFlag(ofMember))
        for (const TVorObject* p = object->NextObject(); p && p->HasFlag(ofMember); p = p->NextObject())
            if (EqualObjectsBoolean(object, p))
                return false;
    if (membersOnly)
        return true;
    for (const TVorObject* r = object->NextSelectedObject(); r; r = r->NextSelectedObject()) {
        if (r == CExtra().SingleSelected)
            continue;
        if (r->IsGroupObject()) {
            bool equal = false;
            ForEachMember(r, [&](const TVorObject* m) { equal = equal || EqualObjectsBoolean(object, m); });
            if (equal)
                return false;
        } else if (EqualObjectsBoolean(object, r)) {
            return false;
        }
    }
    return true;
}

bool TQ5Symbol::EqualObjects(const TVorObject* a, const TVorObject* b)
{
    if (!a || !b || a->Length() != b->Length())
        return false;
    if (std::memcmp(a->Words(), b->Words(), a->Length() * size_t{8}) != 0)
        return false;
    if (a->Kind() != okGroup)
        return true;
    const unsigned members = a->NumObjects();
    const TVorObject* pa = a->NextObject();
    const TVorObject* pb = b->NextObject();
    for (unsigned i = 0; i < members && pa && pb && pa->HasFlag(ofMember); ++i) {
        // Once per level of groups in groups.
        bool equal = false;
        ktstack::WithRoom([&] { equal = EqualObjects(pa, pb); });
        if (!equal)
            return false;
        pa = pa->NextObject();
        pb = pb->NextObject();
    }
    return true;
}

void TQ5Symbol::DeleteDuplicates(bool silent)
{
    std::vector<const TVorObject*> selected;
    for (TVorObject* r = GetFirstSelectedObject(); r; r = r->NextSelectedObject())
        selected.push_back(r);
    // Every record equal to an earlier one goes: in reverse order, a record
    // is dropped when an equal one lies before it.
    std::vector<const TVorObject*> reversed(selected.rbegin(), selected.rend());
    const std::vector<bool> earlier = LaterDuplicates(reversed, EqualObjects, true);
    std::vector<uint64_t> doomed;
    for (size_t i = 0; i < reversed.size(); ++i)
        if (earlier[i])
            doomed.push_back(objects_.Offset(reversed[i]));
    const uint64_t total = selected.size();
    uint64_t steps = 0, sinceReport = 0;
    auto step = [&] {
        ++steps;
        if (silent || total == 0 || ++sinceReport < total / 20)
            return;
        sinceReport = 0;
        Progress(static_cast<int32_t>(std::llround(static_cast<double>(steps) * 100.0 / static_cast<double>(total))));
    };
    // Offsets fall along `doomed`: each deletion leaves the others in place.
    for (size_t i = 0; i < doomed.size(); ++i) {
        DeleteObj(objects_.Object(doomed[i]));
        step();
    }
    for (uint64_t i = 0; i < total; ++i)
        step();
    EvaluateSelection();
}

// ================================================================ creation and contact

TStored TQ5Symbol::AddPoly(const double* xy, uint32_t n, int32_t layer)
{
    std::vector<uint64_t> buffer(TDpPoly::RecordLength(n) + 1, 0);
    auto* record = reinterpret_cast<TDpPoly*>(buffer.data());
    return AddObject(vorrec::Build([&] {
        record->Assign(xy, n, layer);
        return record;
    }));
}

TStored TQ5Symbol::AddRectangle(double x1, double y1, double x2, double y2, int32_t layer)
{
    uint64_t buffer[6] = {};
    auto* record = reinterpret_cast<TDpRect*>(buffer);
    return AddObject(vorrec::Build([&] {
        record->Assign(x1, y1, x2, y2, layer);
        return record;
    }));
}

std::optional<bool> TQ5Symbol::ObjectsIntersect(const TVorObject* a, const TVorObject* b) const
{
    const TVorMatrix identity;
    TBoolEngine* engine = BoolEngine();
    engine->StartBool(1.0);
    a->SendToBooleanEngine(&identity, 0);
    b->SendToBooleanEngine(&identity, 1);
    if (!engine->DoBool(boAnd))
        return std::nullopt;
    const bool meet = engine->NumPolygons() > 0;
    if (engine->Failed())
        return std::nullopt;
    return meet;
}

TVorObject* TQ5Symbol::SelectConnected(TVorObject* record)
{
    if (!record || !(record->IsPrimitive() || record->IsText()))
        return record;
    double box[4] = {kEmptyMin, kEmptyMin, kEmptyMax, kEmptyMax};
    record->GetObjectBounds(box[0], box[1], box[2], box[3]);
    const int32_t layer = record->GetLayer();
    NumSelected = 0;
    if (TQ5SymbolExtra* e = MadeExtra()) {
        e->SingleSelected = nullptr;
        e->SelectionAreaShown = 0;
    }
    uint64_t at = objects_.Offset(record);
    // A failed engine ends the search (it has said why); what was found
    // stays selected.
    bool failed = false;
    auto touches = [&](const TVorObject* r) {
        if (!(r->IsPrimitive() || r->IsText()) || r->GetLayer() != layer)
            return false;
        double b[4] = {kEmptyMin, kEmptyMin, kEmptyMax, kEmptyMax};
        r->GetObjectBounds(b[0], b[1], b[2], b[3]);
        if (b[0] > box[2] || b[2] < box[0] || b[1] > box[3] || b[3] < box[1])
            return false;
        const std::optional<bool> meet = ObjectsIntersect(r, objects_.Object(at));
        failed = failed || !meet;
        return meet.value_or(false);
    };
    TVorObject* next = nullptr;
    for (TVorObject* r = GetObjectList(); r && r->Length() && !failed; r = next) {
        // Taken before the record can change.
        next = r->NextFullObject();
        if (objects_.Offset(r) == at)
            continue;
        r->Deselect();
        if (r->Kind() == okGroup) {
            unsigned members = 0, connected = 0;
            ForEachMember(r, [&](const TVorObject* m) {
                ++members;
                if (touches(m))
                    ++connected;
            });
            if (connected == 0)
                continue;
            if (connected < members) {
                const uint64_t head = objects_.Offset(r);
                ForEachMember(r, [&](const TVorObject* m) {
                    auto* member = const_cast<TVorObject*>(m);
                    UndoList->ObjectChanged(objects_.Offset(member), member);
                    member->SetFlag(ofMember, false);
                    member->Deselect();
                });
                // The group goes; its former members are tested one by one
                // from where its head stood.
                r = objects_.Object(head);
                const uint64_t headWords = r->Length();
                DeleteObj(r);
                if (head < at)
                    at -= headWords;
                next = head < objects_.used ? objects_.Object(head) : nullptr;
                continue;
            }
            r->Select();
            ++NumSelected;
        } else if (touches(r)) {
            r->Select();
            ++NumSelected;
        }
    }
    return objects_.Object(at);
}

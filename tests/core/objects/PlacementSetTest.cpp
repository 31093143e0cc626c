#include "core/objects/PlacementSet.h"
#include "core/objects/VorMatrix.h"
#include "foundation/LargeBlock.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <sys/resource.h>

namespace {

// The set as a plain ordered set of the placements' bytes, with the same
// rule for its capacity.
class TPlainSet {
public:
    explicit TPlainSet(size_t capacity) : capacity_(capacity) {}
    bool FirstTime(const void* what, const void* parameters, const TVorMatrix* matrix, int64_t tag)
    {
        double m[6] = {1, 0, 0, 1, 0, 0};
        if (matrix)
            matrix->GetData(m[0], m[1], m[2], m[3], m[4], m[5]);
        std::array<uint64_t, 9> key{reinterpret_cast<uintptr_t>(what), reinterpret_cast<uintptr_t>(parameters),
                                    static_cast<uint64_t>(tag)};
        for (int i = 0; i < 6; ++i) {
            const double d = m[i] + 0.0;
            std::memcpy(&key[3 + static_cast<size_t>(i)], &d, sizeof d);
        }
        if (met_.size() >= capacity_)
            met_.clear();
        return met_.insert(key).second;
    }

private:
    size_t capacity_;
    std::set<std::array<uint64_t, 9>> met_;
};

} // namespace

// Placements drawn from a few symbols, parameters, tags and matrices, so
// that most come again: zeros of both signs, NaNs, mirrored and turned
// matrices that differ in one bit, no matrix beside the identity; sets
// that start afresh every few placements and sets that grow to many
// thousands.
TEST(PlacementSet, AnswersAsAPlainSet)
{
    const int symbols[4] = {};
    const double values[] = {0.0, -0.0, 1, -1, 0.5, std::nextafter(0.5, 1.0), 1e300, std::nan(""), 7, -7};
    for (const size_t capacity : {size_t{1}, size_t{5}, size_t{100}, size_t{1} << 20}) {
        for (const int variety : {3, 10}) {
            std::mt19937 random(static_cast<unsigned>(capacity * 31 + static_cast<size_t>(variety)));
            TPlacementSet set(capacity);
            TPlainSet plain(capacity);
            const int count = capacity > 1000 ? 200000 : 5000;
            for (int i = 0; i < count; ++i) {
                const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
                const void* what = &symbols[pick(4)];
                const void* parameters = pick(3) ? nullptr : &symbols[pick(4)];
                const int64_t tag = pick(3);
                double m[6];
                for (double& d : m)
                    d = values[pick(variety)];
                const TVorMatrix matrix(m[0], m[1], m[2], m[3], m[4], m[5]);
                const TVorMatrix* placed = pick(8) ? &matrix : nullptr;
                ASSERT_EQ(set.FirstTime(what, parameters, placed, tag), plain.FirstTime(what, parameters, placed, tag))
                    << "capacity " << capacity << " variety " << variety << " at " << i;
            }
        }
    }
}

// A set cleared now and then, while it grows and after, answers as a fresh
// plain set would from each clearing on; also once its clearings have used
// every mark a slot can hold (few for a large capacity) and start again.
TEST(PlacementSet, AClearedSetAnswersAsAFreshOne)
{
    const int symbols[2] = {};
    for (const size_t capacity : {size_t{1} << 20, size_t{1} << 24}) {
        for (const int every : {1, 7, 300, 5000}) {
            std::mt19937 random(static_cast<unsigned>(every));
            TPlacementSet set(capacity);
            auto plain = std::make_unique<TPlainSet>(capacity);
            for (int i = 0; i < 20000; ++i) {
                if (i % every == 0) {
                    set.Clear();
                    plain = std::make_unique<TPlainSet>(capacity);
                }
                const TVorMatrix matrix(1, 0, 0, 1, static_cast<double>(random() % 3000), 0);
                const void* what = &symbols[random() % 2];
                ASSERT_EQ(set.FirstTime(what, nullptr, &matrix, 1), plain->FirstTime(what, nullptr, &matrix, 1))
                    << "capacity " << capacity << " every " << every << " at " << i;
            }
        }
    }
    // One placement, then 1 to 300 clearings with nothing put in between.
    TPlacementSet set(size_t{1} << 24);
    const TVorMatrix matrix(1, 0, 0, 1, 5, 0);
    for (int i = 0; i < 600; ++i) {
        ASSERT_TRUE(set.FirstTime(&symbols[0], nullptr, &matrix, 1)) << i;
        for (int k = 0; k <= i % 300; ++k)
            set.Clear();
    }
}

// The filter walks a placement the first time it is met, and never from
// the third time on, until it is cleared; placements that never come again
// are next to never kept.
TEST(PlacementFilter, WalksAPlaceTwiceAtMostAndKeepsWhatComesAgain)
{
    const int symbols[3] = {};
    TPlacementFilter filter;
    std::mt19937 random(3);
    for (const int places : {20000, 50}) {
        filter.Clear();
        std::map<std::pair<int, int>, int> met;
        const uint64_t before = filter.Entries();
        for (int i = 0; i < 20000; ++i) {
            const int symbol = static_cast<int>(random() % 3);
            const int place = places == 20000 ? i : static_cast<int>(random() % static_cast<unsigned>(places));
            const TVorMatrix matrix(1, 0, 0, -1, place * 0.5, -place);
            const int times = ++met[{symbol, place}];
            const bool walk = filter.Walk(&symbols[symbol], nullptr, &matrix, 2);
            if (times == 1)
                ASSERT_TRUE(walk) << places << " at " << i;
            else if (times >= 3)
                ASSERT_FALSE(walk) << places << " at " << i;
        }
        if (places == 20000)
            EXPECT_LT(filter.Entries() - before, 1000u);
        else
            EXPECT_LE(filter.Entries() - before, 150u);
    }
}

// A cleared filter answers and keeps as a fresh one, whether few or many
// placements were met before (a clearing that left some noted would keep
// placements at their first meeting), and whether they were the same ones.
TEST(PlacementFilter, AClearedFilterActsAsAFreshOne)
{
    const int symbols[2] = {};
    TPlacementFilter cleared;
    for (const int count : {10, 3000, 4100, 5000, 200000, 1}) {
        for (const int shift : {0, 1}) {
            for (int i = 0; i < count; ++i) {
                const TVorMatrix matrix(1, 0, 0, 1, i, 7);
                cleared.Walk(&symbols[0], nullptr, &matrix, 1);
            }
            cleared.Clear();
            TPlacementFilter fresh;
            const uint64_t before = cleared.Entries();
            for (int i = 0; i < count + 100; ++i) {
                const TVorMatrix matrix(1, 0, 0, 1, i + shift * count / 2, 7);
                const void* what = &symbols[i % 7 == 0 ? 1 : 0];
                ASSERT_EQ(cleared.Walk(what, nullptr, &matrix, 1), fresh.Walk(what, nullptr, &matrix, 1))
                    << count << " shift " << shift << " at " << i;
            }
            EXPECT_EQ(cleared.Entries() - before, fresh.Entries()) << count << " shift " << shift;
            EXPECT_EQ(cleared.Piled(), fresh.Piled()) << count << " shift " << shift;
            cleared.Clear();
        }
    }
}

namespace {

// Translations of `what` whose hashes share their low `bits` bits, so that
// they fall on one run of slots in any table up to 2^bits slots and on a
// few runs in larger ones; `count` of them from (start, 0) on.
std::vector<TVorMatrix> Colliding(const void* what, int count, int bits, double start)
{
    std::vector<TVorMatrix> found;
    const uint64_t mask = (uint64_t{1} << bits) - 1;
    uint64_t want = 0;
    bool first = true;
    for (double x = start; static_cast<int>(found.size()) < count; ++x) {
        const TVorMatrix m(1, 0, 0, 1, x, 0);
        const uint64_t h = TPlacementSet::Hash(what, nullptr, &m, 1) & mask;
        if (first) {
            want = h;
            first = false;
        }
        if (h == want)
            found.push_back(m);
    }
    return found;
}

} // namespace

// Placements whose hashes collide, put in while the set grows across its
// sizes (a small table, then one a large page long, then the most its
// capacity needs) with capacities that bound it before, at and after those
// sizes; each met again at once and later, the set cleared now and then
// and used again many times over, as a drawing thread's set is from frame
// to frame. It answers as the plain set, also when asked whether it holds.
TEST(PlacementSet, CollidingPlacementsAcrossGrowthAndClearsAnswerAsAPlainSet)
{
    const int symbols[2] = {};
    const std::vector<TVorMatrix> colliding = Colliding(&symbols[0], 5000, 9, 0.5);
    for (const size_t capacity : {size_t{3000}, size_t{40000}, size_t{100000}}) {
        for (const int every : {0, 2500}) {
            std::mt19937 random(static_cast<unsigned>(capacity + static_cast<size_t>(every)));
            TPlacementSet set(capacity);
            auto plain = std::make_unique<TPlainSet>(capacity);
            for (int round = 0; round < 2; ++round) {
                for (int i = 0; i < 50000; ++i) {
                    if (every && i % every == every - 1) {
                        set.Clear();
                        plain = std::make_unique<TPlainSet>(capacity);
                    }
                    // Colliding ones first, then plain translations, with
                    // earlier ones drawn again.
                    const size_t k = random() % 4 == 0 ? random() % (static_cast<size_t>(i) + 1)
                                                       : static_cast<size_t>(i);
                    const int which = static_cast<int>(k % 2);
                    const TVorMatrix plainMatrix(1, 0, 0, 1, 0, static_cast<double>(k) + 0.25 * round);
                    const TVorMatrix& m = k < colliding.size() ? colliding[k] : plainMatrix;
                    const void* what = k < colliding.size() ? &symbols[0] : &symbols[which];
                    const bool first = plain->FirstTime(what, nullptr, &m, 1);
                    ASSERT_EQ(set.FirstTime(what, nullptr, &m, 1), first)
                        << "capacity " << capacity << " every " << every << " round " << round << " at " << i;
                    ASSERT_TRUE(set.Contains(what, nullptr, &m, 1)) << capacity << " at " << i;
                    if (i % 997 == 0) {
                        const TVorMatrix never(1, 0, 0, 1, -1 - i, 0);
                        ASSERT_FALSE(set.Contains(&symbols[0], nullptr, &never, 1)) << capacity << " at " << i;
                    }
                }
                set.Clear();
                plain = std::make_unique<TPlainSet>(capacity);
            }
        }
    }
}

namespace {

// Pages the calling thread has faulted in so far.
long ThreadFaults()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

// Faults of touching a fresh block of four large pages: about one a large
// page where the system gives them now, a thousand where it does not.
long FaultsOfFourLargePages()
{
    constexpr size_t kBytes = 4 * kLargePageBytes;
    auto* block = static_cast<volatile char*>(NewLargeBlock(kBytes));
    const long before = ThreadFaults();
    for (size_t i = 0; i < kBytes; i += 4096)
        block[i] = 1;
    const long faults = ThreadFaults() - before;
    FreeLargeBlock(const_cast<char*>(block), kBytes);
    return faults;
}

} // namespace

// A pile's first frame fills a fresh filter with tens of thousands of
// placements: its memory faults a large page at a time and is not moved
// page by page as it grows, and the frames after it, which meet the same
// placements in a cleared filter, fault nothing.
TEST(PlacementFilter, AFilledFilterFaultsByLargePagesAndAClearedOneNotAtAll)
{
    if (FaultsOfFourLargePages() > 16)
        GTEST_SKIP() << "large pages fault page by page here (none given now, or a sanitizer watches them)";
    const int symbol = 0;
    std::vector<TVorMatrix> places;
    for (int i = 0; i < 60000; ++i)
        places.emplace_back(1, 0, 0, 1, i % 250, i / 250);
    TPlacementFilter filter;
    std::vector<long> faults;
    for (int frame = 0; frame < 4; ++frame) {
        filter.Clear();
        const long before = ThreadFaults();
        // Every place met three times, as a pile's many ways meet it.
        for (int pass = 0; pass < 3; ++pass)
            for (const TVorMatrix& m : places)
                filter.Walk(&symbol, nullptr, &m, 2);
        faults.push_back(ThreadFaults() - before);
    }
    EXPECT_TRUE(filter.Piled());
    EXPECT_GE(filter.Entries(), 4 * places.size());
    // 60,000 placements of 72 bytes and their slots fill some 1,300 small
    // pages, faulted one by one and most of them twice as the memory grew;
    // on large pages a few dozen faults are left, of its first small steps.
    EXPECT_LT(faults[0], 256) << "first frame";
    for (int frame = 1; frame < 4; ++frame)
        EXPECT_LE(faults[static_cast<size_t>(frame)], 2) << "frame " << frame;
}

namespace {

// The filter's rule with plain sets: a placement is walked at once when the
// bit its hash's high bits name is free, and noted there; else it is kept,
// and a kept one met again is passed over and makes every placement after
// it kept at its first meeting.
class TPlainFilter {
public:
    bool Walk(const void* what, const void* parameters, const TVorMatrix* matrix, int64_t tag)
    {
        const bool fresh = !keepAll_ && bits_.insert(TPlacementSet::Hash(what, parameters, matrix, tag) >> 41).second;
        if (fresh)
            return true;
        const bool first = kept_.FirstTime(what, parameters, matrix, tag);
        entries_ += first;
        keepAll_ = keepAll_ || !first;
        return first;
    }
    uint64_t Entries() const { return entries_; }
    bool Piled() const { return keepAll_; }

private:
    std::set<uint64_t> bits_;
    TPlainSet kept_{size_t{1} << 16};
    uint64_t entries_ = 0;
    bool keepAll_ = false;
};

// What the filter's placements place and with which parameters: one pair
// of arrays for the places and the passes, so that the places' hashes are
// the ones the passes meet.
const int kFilterSymbols[3] = {};
const int kFilterParameters[2] = {};

struct TFilterPlace {
    const void* what;
    const void* parameters;
    int64_t tag;
    TVorMatrix matrix;
};

// Placements in the shapes a drawing walk makes them: turned, mirrored and
// magnified, on slanted lattices, of a few symbols at a few depths, some
// the same symbol in the same place with other parameters or at another
// depth. Those whose hashes share the word or the very bit of the filter's
// bits come first, where a pass holds few words, each met again now and
// then.
std::vector<TFilterPlace> FilterPlaces(unsigned seed, int count)
{
    std::mt19937 random(seed);
    std::vector<TFilterPlace> made;
    for (int i = 0; i < count; ++i) {
        if (i > 0 && random() % 4 == 0) {
            // The place before, told apart only by its parameters or depth.
            TFilterPlace again = made.back();
            if (random() % 2)
                again.parameters = again.parameters == nullptr ? &kFilterParameters[random() % 2] : nullptr;
            else
                again.tag += 1;
            made.push_back(again);
            continue;
        }
        const double turns[4][4] = {{1, 0, 0, 1}, {0, 1, -1, 0}, {-1, 0, 0, 1}, {0.6, 0.8, -0.8, 0.6}};
        const double* t = turns[random() % 4];
        const double scale = random() % 5 == 0 ? 2.5 : 1.0;
        const double x = i % 97, y = i / 97;
        made.push_back({&kFilterSymbols[random() % 3], nullptr, 1,
                        TVorMatrix(t[0] * scale, t[1] * scale, t[2] * scale, t[3] * scale, 10 * x + 3 * y, 7 * y)});
    }
    // Bring forward the ones whose words (and bits) meet.
    std::map<uint64_t, std::vector<size_t>> byWord;
    for (size_t i = 0; i < made.size(); ++i)
        byWord[TPlacementSet::Hash(made[i].what, made[i].parameters, &made[i].matrix, made[i].tag) >> 47].push_back(i);
    std::vector<TFilterPlace> ordered;
    std::vector<bool> taken(made.size());
    for (const auto& [word, members] : byWord)
        if (members.size() > 1)
            for (const size_t i : members) {
                ordered.push_back(made[i]);
                taken[i] = true;
            }
    for (size_t i = 0; i < made.size(); ++i)
        if (!taken[i])
            ordered.push_back(made[i]);
    return ordered;
}

// Runs filters against plain ones through passes of every size, from a
// pile's few places to many thousands of words and back, the filter
// cleared and used again between them; the answers and the placements
// kept must be the plain filter's.
void CheckFilterAgainstPlain(unsigned seed, std::string& failure)
{
    const std::vector<TFilterPlace> places = FilterPlaces(seed, 40000);
    TPlacementFilter filter;
    std::mt19937 random(seed);
    // Distinct places a pass meets: below, at and past the point where the
    // noted words leave the small table, and a pile's few.
    for (const int distinct : {50, 1000, 1030, 1100, 40000, 120, 3000, 20000, 7}) {
        filter.Clear();
        TPlainFilter plain;
        const uint64_t before = filter.Entries();
        // Every place met once in order, some met a second time between,
        // so that the words fill up; then the pass turns into a pile's:
        // places met a third time, and all of them again.
        std::vector<int> met(static_cast<size_t>(distinct));
        int step = 0;
        const auto meet = [&](size_t k) {
            ++met[k];
            ++step;
            const TFilterPlace& p = places[k];
            const bool walk = filter.Walk(p.what, p.parameters, &p.matrix, p.tag);
            if (walk != plain.Walk(p.what, p.parameters, &p.matrix, p.tag) && failure.empty())
                failure = "distinct " + std::to_string(distinct) + " at " + std::to_string(step);
        };
        for (size_t i = 0; i < met.size(); ++i) {
            meet(i);
            // Only a place met once is met again before the pile.
            const size_t j = random() % (i + 1);
            if (random() % 3 == 0 && met[j] == 1)
                meet(j);
        }
        for (int i = 0; i < 3 * distinct; ++i)
            meet(random() % met.size());
        if (!failure.empty())
            return;
        if (filter.Entries() - before != plain.Entries() || filter.Piled() != plain.Piled()) {
            failure = "distinct " + std::to_string(distinct) + ": kept or piled differ";
            return;
        }
    }
}

} // namespace

// Filters in threads of their own, as the drawing passes run them.
TEST(PlacementFilter, AnswersAndKeepsAsAPlainFilterInThreads)
{
    std::vector<std::string> failures(4);
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < failures.size(); ++t)
        threads.emplace_back([t, &failures] { CheckFilterAgainstPlain(t + 1, failures[t]); });
    for (std::thread& thread : threads)
        thread.join();
    for (size_t t = 0; t < failures.size(); ++t)
        EXPECT_EQ(failures[t], "") << "thread " << t;
}

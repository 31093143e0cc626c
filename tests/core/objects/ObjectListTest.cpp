/*
 * Exercises the object list, which keeps records of varying length end to end in one block of
 * 64-bit words and closes them with a zero word. Fixed cases check how the list allocates,
 * shrinks, frees and computes offsets. Builder then appends records in the order room, values, end
 * marker, and AddRandom fills them with random kinds and members. The last test walks such lists
 * by record and by whole object, compares them with a copy and lets them grow.
 */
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
#include "core/objects/VorObjectList.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

TEST(ObjectList, EmptyListAndOffsets)
{
    TVorObjectList l;
    EXPECT_EQ(l.Object(5), nullptr);
    EXPECT_EQ(l.Offset(nullptr), 0u);
    // Capacity becomes the used words plus both arguments, 0 + 10 + 20. Reserving room changes
    // neither count nor used.
    ASSERT_NE(l.AllocMore(10, 20), nullptr);
    EXPECT_EQ(l.capacity, 30u);
    EXPECT_EQ(l.count, 0u);
    EXPECT_EQ(l.used, 0u);
    l.AddZero();
    // Object(7) answers although no word is used yet, so the position is not checked against used.
    // A null object gives offset 0, the same as the first record.
    EXPECT_EQ(l.Offset(l.Object(7)), 7u);
    EXPECT_EQ(l.Offset(nullptr), 0u);

    // Shrinks to the used words plus one, so the end marker always keeps its place.
    ASSERT_NE(l.Minimize(), nullptr);
    EXPECT_EQ(l.capacity, 1u);
    EXPECT_EQ(l.data[0], 0u);

    // Counters set by hand show that FreeData drops the block alone and leaves the three numbers
    // as they were. Capacity may thus be nonzero without a block, which is why Room below tests
    // data first.
    l.count = 4;
    l.used = 3;
    l.FreeData();
    EXPECT_EQ(l.data, nullptr);
    EXPECT_EQ(l.capacity, 1u);
    EXPECT_EQ(l.count, 4u);
    EXPECT_EQ(l.used, 3u);
}

// A count of zero allocates no array; with 3 the write to the last element must be within it.
TEST(ObjectList, LayerObjectList)
{
    TLayerObjectList none(nullptr, 0);
    EXPECT_EQ(none.objects, nullptr);
    TLayerObjectList some(nullptr, 3);
    ASSERT_NE(some.objects, nullptr);
    some.objects[2] = nullptr;
}

namespace {

// Appends records to a list the way the symbol's storage does: room first,
// then the record, then the end marker.
class Builder {
public:
    explicit Builder(TVorObjectList& l) : list_(l) {}

    // Makes space for words plus the end marker and returns the place behind the last record.
    // Nothing counts as appended until Done is called, so a second Room before that would return
    // the same place.
    template <class T> T* Room(uint32_t words)
    {
        if (!list_.data || list_.used + words + 1 > list_.capacity) {
            // Growing may move the block, so pointers from an earlier Room must not be used after
            // this.
            EXPECT_NE(list_.AllocMore(words + 1, 64), nullptr);
        }
        // Clears the words and the marker behind them, so that what Assign leaves unset does not
        // hold old memory.
        std::memset(list_.data + list_.used, 0, (words + 1) * 8u);
        return reinterpret_cast<T*>(list_.data + list_.used);
    }
    // Call it after the values are assigned. It advances by the record's own length, not by the
    // words asked for: a rectangle asks for 5 but may end up shorter. The marker is written last
    // because its place follows from used.
    void Done(TVorObject* o)
    {
        list_.used += o->Length();
        ++list_.count;
        list_.AddZero();
    }

private:
    TVorObjectList& list_;
};

std::u16string RandomText(std::mt19937& rng, int maxLen)
{
    std::u16string s(std::uniform_int_distribution<int>(0, maxLen)(rng), u'a');
    // The range leaves out zero, which would end the text early when passed as c_str(), and stays
    // below the surrogates at 0xD800, so each unit is a character.
    for (char16_t& c : s)
        c = static_cast<char16_t>(std::uniform_int_distribution<int>(0x21, 0x24ff)(rng));
    return s;
}

// Mixes whole numbers, eighths, which a double holds exactly, and large fractions, so that records
// of different forms arise. The fixed 1e9 makes equal coordinates turn up within one record. The
// magnitudes stay within 2e9, below the 32-bit limit of 2147483647.
double RandomValue(std::mt19937& rng)
{
    switch (std::uniform_int_distribution<int>(0, 3)(rng)) {
    case 0:
        return std::uniform_int_distribution<int>(-1000000, 1000000)(rng);
    case 1:
        return std::uniform_int_distribution<int>(-2000000, 2000000)(rng) / 8.0;
    case 2:
        return std::uniform_real_distribution<double>(-2e9, 2e9)(rng);
    default:
        return 1e9;
    }
}

// One random record (with members where the kind owns them).
void AddRandom(Builder& b, std::mt19937& rng)
{
    auto v = [&] { return RandomValue(rng); };
    const int layer = std::uniform_int_distribution<int>(0, 255)(rng);
    // Appends n rectangles flagged as members. They must follow their owner directly, so the owner
    // is closed with Done first and has already been given the same n.
    auto members = [&](int n) {
        for (int i = 0; i < n; ++i) {
            auto* r = b.Room<TDpRect>(5);
            r->Assign(v(), v(), v(), v(), layer);
            r->SetFlag(ofMember, true);
            b.Done(r);
        }
    };
    // Besides being a node count, this number drives the small choices below through its bits and
    // remainders. It can be 0, which gives empty point lists.
    const int nodes = std::uniform_int_distribution<int>(0, 40)(rng);
    std::vector<double> pts(2 * nodes);
    for (double& p : pts)
        p = v();
    switch (std::uniform_int_distribution<int>(0, 17)(rng)) {
    case 0: { auto* o = b.Room<TDpRect>(5); o->Assign(v(), v(), v(), v(), layer); b.Done(o); break; }
    case 1: { auto* o = b.Room<TDpBox>(6); o->Assign(v(), v(), v(), v(), v() / 1e6, layer); b.Done(o); break; }
    case 2: {
        auto* o = b.Room<TDpTrapezoid>(9);
        o->Assign(v(), v(), v(), v(), v(), v(), v(), v(), layer);
        b.Done(o);
        break;
    }
    case 3: { auto* o = b.Room<TDpRPoly>(5); o->Assign(v(), v(), v(), v(), nodes, layer); b.Done(o); break; }
    case 4: {
        auto* o = b.Room<TDpPoly>(TDpPoly::RecordLength(nodes));
        o->Assign(pts.data(), nodes, layer);
        b.Done(o);
        break;
    }
    case 5: {
        // Asks for the largest size a wire with these nodes can take; Done then counts what it
        // really uses.
        auto* o = b.Room<TDpWire>(TDpWire::MaxRecordLength(nodes));
        o->Assign(pts.data(), nodes, std::abs(v()), nodes % 3, layer);
        b.Done(o);
        break;
    }
    case 6: { auto* o = b.Room<TDpCircle>(4); o->Assign(v(), v(), std::abs(v()), layer); b.Done(o); break; }
    case 7: {
        auto* o = b.Room<TDpArc>(7);
        o->Assign(v(), v(), v(), v(), v(), v(), nodes, nodes & 1, nodes & 2, layer);
        b.Done(o);
        break;
    }
    case 8: {
        auto* o = b.Room<TDpRing>(9);
        // Odd and even numbers pick different Assign overloads, so both ways to fill a ring occur.
        if (nodes & 1)
            o->Assign(v(), v(), v(), v(), std::abs(v()), nodes, layer);
        else
            o->Assign(v(), v(), v(), v(), v(), v(), std::abs(v()), nodes % 3, nodes & 3, nodes, layer);
        b.Done(o);
        break;
    }
    case 9: {
        auto* o = b.Room<TDpSnapNode>(21);
        if (nodes & 1)
            o->Assign(v(), v(), 90, layer);
        else
            o->Assign(v(), v(), 45, nodes, RandomText(rng, 80).c_str(), layer);
        b.Done(o);
        break;
    }
    case 10: {
        const std::u16string text = RandomText(rng, 60);
        const int n = nodes % 4;
        auto* o = b.Room<TDpScript>(TDpScript::TextRecordLength(static_cast<unsigned>(text.size())));
        o->AssignText(nullptr, nullptr, 1000, text.c_str(), n, layer);
        b.Done(o);
        members(n);
        break;
    }
    case 11: {
        std::string script(static_cast<size_t>(nodes * 3), 'x');
        // Carriage returns are not stored, so the record is sized without them. With nodes = 5 the
        // script has 15 characters, positions 0, 7 and 14 become CR, and 12 remain.
        for (size_t i = 0; i < script.size(); i += 7)
            script[i] = '\r';
        const int n = nodes % 3;
        auto* o = b.Room<TDpScript>(TDpScript::ScriptRecordLength(TDpScript::ScriptLengthWithoutCR(script.c_str())));
        TVorMatrix m(1, 0, 0, 1, v(), v());
        o->AssignScript(skPython, &m, nullptr, 500, script.c_str(), n, n, 0, layer);
        b.Done(o);
        members(n);
        break;
    }
    case 12: { auto* o = b.Room<TDpMeasurement>(5); o->Assign(v(), v(), v(), v()); b.Done(o); break; }
    case 13: {
        const int n = nodes % 5;
        auto* o = b.Room<TDpGroup>(4);
        const double origin[2] = {v(), v()};
        o->Assign(origin, n, n);
        b.Done(o);
        members(n);
        break;
    }
    case 14: {
        auto* o = b.Room<TDpBitmap>(91);
        const float pix[6] = {10, 90, 90, 90, 90, 10};
        const double lay[6] = {v(), v(), v() + 1, v(), v(), v() + 1};
        o->Assign(nodes, 100, 100, pix, lay, RandomText(rng, 300).c_str());
        b.Done(o);
        break;
    }
    case 15: {
        const std::u16string a = RandomText(rng, 20), t = RandomText(rng, 200);
        // Both texts lie inside the record, so its size follows from their two lengths.
        auto* o = b.Room<TDpComment>(TDpComment::RecordLength(static_cast<unsigned>(a.size()),
                                                             static_cast<unsigned>(t.size())));
        o->Assign(v(), v(), 45000.25, a.c_str(), t.c_str());
        b.Done(o);
        break;
    }
    case 16:
    case 17: {
        TVorObject* o;
        if (nodes & 1) {
            // The symbol is constructed in place inside the list's block; it belongs to that
            // memory and must not be deleted.
            o = new (b.Room<void>(24)) TDpSymbol();
            static_cast<TDpSymbol*>(o)->SetName(RandomText(rng, 70).c_str());
        } else {
            auto* a = b.Room<TDpArray>(11);
            // The two remainders run from -2 to 4 and from -1 to 3, so zero and negative counts
            // are covered as well.
            a->Assign(nodes, nodes % 7 - 2, nodes % 5 - 1, v(), v(), v(), v(), v(), v(), 1, 0);
            o = a;
        }
        b.Done(o);
        // Up to three parameters follow the symbol or array. Their number is not passed to the
        // record in front of them.
        for (int i = 0; i < nodes % 4; ++i) {
            auto* p = b.Room<TDpParameter>(12);
            p->Assign(RandomText(rng, 40).c_str(), v(), -1, 1);
            b.Done(p);
        }
        break;
    }
    }
}

} // namespace

// Random records of every kind, built, walked, compared and copied through
// the list; the walk always ends on the zero word.
TEST(ObjectList, RandomRecordsWalkCompareAndCopy)
{
    // The fixed seed makes a failure repeatable with the same build. Another standard library or
    // compiler may draw other records, as the distributions and the order of evaluating arguments
    // are not prescribed.
    std::mt19937 rng(20240611);
    for (int round = 0; round < 40; ++round) {
        TVorObjectList list;
        Builder b(list);
        const int n = std::uniform_int_distribution<int>(1, 80)(rng);
        for (int i = 0; i < n; ++i)
            AddRandom(b, rng);
        // Strictly less, because the end marker needs a word behind the used ones.
        ASSERT_LT(list.used, list.capacity);
        ASSERT_EQ(list.data[list.used], 0u);

        // Record by record.
        uint64_t records = 0;
        uint64_t words = 0;
        const TVorObject* last = nullptr;
        for (const TVorObject* o = list.Object(0); o; o = o->NextObject()) {
            // A length of zero would keep the walk on the same record for ever, so this stops the
            // test at once.
            ASSERT_GT(o->Length(), 0u);
            ++records;
            words += o->Length();
            last = o;
        }
        EXPECT_EQ(records, list.count);
        EXPECT_EQ(words, list.used);
        // The last record must end exactly at the marker. There is one, since each list gets at
        // least one draw.
        EXPECT_EQ(last->Words() + last->Length(), list.data + list.used);

        // Whole objects: each one's members are its group size.
        uint64_t fullWords = 0;
        // Steps over an owner together with its members. The sum matches used only if no member is
        // visited on its own or left out.
        for (const TVorObject* o = list.Object(0); o; o = o->NextFullObject()) {
            fullWords += o->Length() + o->GroupSize();
            if (const TVorObject* next = o->NextFullObject()) {
                EXPECT_EQ(next->Words(), o->Words() + o->Length() + o->GroupSize());
            }
        }
        EXPECT_EQ(fullWords, list.used);

        // A copy through AllocMore and Minimize compares equal record by record.
        TVorObjectList copy;
        ASSERT_NE(copy.AllocMore(list.capacity, 0), nullptr);
        // One word more than used, to bring the end marker along.
        std::memcpy(copy.data, list.data, (list.used + 1) * 8u);
        // The raw copy bypasses the counters. They must be set before Minimize, which sizes the
        // block from used and would otherwise cut it to a single word.
        copy.used = list.used;
        copy.count = list.count;
        ASSERT_NE(copy.Minimize(), nullptr);
        EXPECT_EQ(copy.capacity, copy.used + 1);
        const TVorObject* p = list.Object(0);
        const TVorObject* q = copy.Object(0);
        // The loop stops as soon as either list ends; the two null checks after it show that both
        // ended together.
        for (; p && q; p = p->NextObject(), q = q->NextObject()) {
            EXPECT_TRUE(p->IsEqual(q));
            EXPECT_EQ(p->Words()[0], q->Words()[0]);
            EXPECT_EQ(list.Offset(p), copy.Offset(q));
        }
        EXPECT_EQ(p, nullptr);
        EXPECT_EQ(q, nullptr);

        // Growing in place keeps the records.
        const uint64_t before = list.used;
        ASSERT_NE(list.AllocMore(5000, 16384), nullptr);
        EXPECT_EQ(list.used, before);
        // Growth is counted from the used words, not from the old capacity.
        EXPECT_EQ(list.capacity, before + 5000 + 16384);
        // The copy has a block of its own, so it can show that the first record survived the
        // growth.
        EXPECT_TRUE(list.Object(0)->IsEqual(copy.Object(0)));

        list.FreeData();
        copy.FreeData();
    }
}

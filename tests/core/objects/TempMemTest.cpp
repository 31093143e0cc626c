#include "core/geometry/VorTempMem.h"
#include "core/objects/CrossSectionData.h"
#include "core/objects/DpRect.h"
#include "core/objects/VorSnapItem.h"

#include <gtest/gtest.h>

#include <vector>

TEST(TempMem, GrowthRule)
{
    TVorTempMem t;
    TVorObject* o = t.Pt_obj(5);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(t.Capacity(), 512u);
    EXPECT_EQ(o->Length(), 0u);

    std::vector<uint64_t> rec(701, 0);
    reinterpret_cast<TDpRect*>(rec.data())->Assign(0, 0, 1, 1, 1);
    TVorObject* c = t.Pt_obj(700, reinterpret_cast<TVorObject*>(rec.data()));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(t.Capacity(), 701u);
    EXPECT_EQ(c->Length(), 3u);
    EXPECT_EQ(c->Words()[3], 0u);

    // Kept contents on growth with keep.
    uint64_t* w = t.Pt_i64(800, true);
    EXPECT_EQ(t.Capacity(), 800u);
    EXPECT_EQ(reinterpret_cast<TVorObject*>(w)->Length(), 3u);
    EXPECT_EQ(t.Pt_i64(10, false), w);

    TVorTempMem u;
    u.Pt_char(0);
    EXPECT_EQ(u.Capacity(), 512u);
}

TEST(TempMem, CopyOfARecordWithEndWord)
{
    TVorTempMem t;
    std::vector<uint64_t> rec(9, 0x5555555555555555ull);
    rec[0] = 9 | (uint64_t{okRect} << 48);
    TVorObject* c = t.Pt_obj(5, reinterpret_cast<TVorObject*>(rec.data()));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(t.Capacity(), 512u);   // the first block
    EXPECT_EQ(0, std::memcmp(c->Words(), rec.data(), 9 * 8));
    EXPECT_EQ(c->Words()[9], 0u);

    // A record longer than the first block and than the words asked for
    // gets room for itself and its end word.
    TVorTempMem u;
    std::vector<uint64_t> big(600, 0x5555555555555555ull);
    big[0] = 600 | (uint64_t{okRect} << 48);
    c = u.Pt_obj(5, reinterpret_cast<TVorObject*>(big.data()));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(u.Capacity(), 601u);
    EXPECT_EQ(0, std::memcmp(c->Words(), big.data(), 600 * 8));
    EXPECT_EQ(c->Words()[600], 0u);
}

TEST(TempMem, SourceInsideTheBufferStaysReadable)
{
    TVorTempMem t;
    TVorObject* a = t.Pt_obj(3);
    static_cast<TDpRect*>(a)->Assign(1, 2, 3, 4, 7);
    a->Words()[3] = 0;
    // Growing under a record that lies at the start: the old block lives on
    // until the next request, so the source can still be read.
    TVorObject* b = t.Pt_obj(600, a);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(t.Capacity(), 601u);
    EXPECT_EQ(a->Length(), 3u);
    EXPECT_TRUE(b->IsEqual(a));

    // A record further inside the buffer is copied to a new block's start.
    TVorObject* second = reinterpret_cast<TVorObject*>(b->Words() + 3);
    static_cast<TDpRect*>(second)->Assign(5, 6, 7, 8, 2);
    second->Words()[3] = 0;
    TVorObject* c = t.Pt_obj(4, second);
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->IsEqual(second));
    EXPECT_EQ(c->Words()[3], 0u);
    EXPECT_EQ(c->GetLayer(), 2);

    // At the start with room to spare: the same place, nothing copied.
    EXPECT_EQ(t.Pt_obj(2, c), c);
}

TEST(SnapItem, NearByIsAStrictSquare)
{
    TVorSnapItem empty;
    EXPECT_EQ(empty.layer, -1);
    TVorSnapItem a(0, 0, TVorSnapItem::kNoDirection, 1);
    TVorSnapItem b(10, 0, 0, 1);
    TVorSnapItem c(9.5, 9.5, 0, 2);
    EXPECT_FALSE(a.NearBy(&b, 0, 0, 10, false));
    EXPECT_TRUE(a.NearBy(&b, -0.5, 0, 10, false));
    EXPECT_TRUE(a.NearBy(&c, 0, 0, 10, false));
    EXPECT_FALSE(a.NearBy(&c, 0, 0, 10, true));
}

TEST(CrossSection, AddRegion)
{
    struct Case {
        double a, b;
        std::vector<double> want;
    };
    const Case cases[] = {
        {-5, 3, {3, 10}},
        {0, 10, {}},
        {2, 4, {0, 2, 4, 10}},
        {8, 15, {0, 8}},
        {4, 4, {0, 10}},
        {12, 20, {0, 10}},   // wholly beyond the line
        {-8, -2, {0, 10}},
    };
    for (const Case& c : cases) {
        CrossSectionData d;
        ASSERT_EQ(d.Init(4, 10), 2);
        d.AddRegion(c.a, c.b);
        EXPECT_EQ(std::vector<double>(d.values, d.values + d.count), c.want) << c.a << " " << c.b;
    }
    CrossSectionData d;
    d.Init(2, 10);
    d.AddRegion(2, 4);
    d.AddRegion(6, 8);
    d.AddRegion(3, 7);
    EXPECT_EQ(std::vector<double>(d.values, d.values + d.count), (std::vector<double>{0, 2, 8, 10}));
    d.AddRegion(8, 9);
    EXPECT_EQ(std::vector<double>(d.values, d.values + d.count), (std::vector<double>{0, 2, 9, 10}));
}

TEST(CrossSection, CrossingsCancelAndCover)
{
    CSIntersectionList l(1);
    EXPECT_EQ(l.Add(5, true), 1);
    EXPECT_EQ(l.Add(5, false), 0);
    EXPECT_EQ(l.Add(5, true), 1);
    EXPECT_EQ(l.Add(5, true), 2);

    // A square from x = 2 to 6 cut along its middle.
    CSIntersectionList sq(2);
    sq.Add(6, false);
    sq.Add(2, true);
    sq.Add(9, true);   // grows past the size it was made for
    sq.Add(12, false);
    CrossSectionData d;
    d.Init(2, 10);
    sq.AddToCSdata(10, &d);
    EXPECT_EQ(std::vector<double>(d.values, d.values + d.count), (std::vector<double>{0, 2, 6, 9}));

    CSIntersectionList off(2);
    off.Add(11, true);
    off.Add(14, false);
    CrossSectionData e;
    e.Init(2, 10);
    off.AddToCSdata(10, &e);
    EXPECT_EQ(e.count, 2);
}

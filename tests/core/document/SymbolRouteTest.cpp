// Wire routing around a symbol's objects: one wire, and several nets added
// as members of a group.
#include "SymbolTestSupport.h"

#include "core/document/Q5Engine.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/geometry/AutoRouteSettings.h"
#include "core/objects/DpGroup.h"
#include "core/objects/DpWire.h"

#include <gtest/gtest.h>

#include <QString>
#include <algorithm>
#include <cmath>
#include <vector>
#include "common/TestSupport.h"

using namespace symtest;

namespace {

class SymbolRoute : public ::testing::Test {
public:
    void SetUp() override
    {
        layout.AddLayer(0, 0, u"");
        s = layout.Symbols;
        settings.CellWidth = settings.CellHeight = 10;
        settings.PrintLine = [this](const QString& line) { printed.push_back(line); };
    }

    std::vector<double> Points(const TVorObject* wire) const
    {
        const auto* w = static_cast<const TDpWire*>(wire);
        std::vector<double> xy(2 * w->GetNumPoints());
        w->GetData(xy.data(), w->GetNumPoints());
        return xy;
    }
    std::vector<TVorObject*> TopLevel() const
    {
        std::vector<TVorObject*> all;
        for (TVorObject* r = s->GetObjectList(); r; r = r->NextObject())
            all.push_back(r);
        return all;
    }

    TQ5Engine engine;
    TQ5Layout layout;
    TQ5Symbol* s = nullptr;
    AutoRouteSettings settings;
    std::vector<QString> printed;
};

} // namespace

TEST_F(SymbolRoute, OneWireSearchesAroundItsEndsWithoutAnArea)
{
    // Nothing in the way: a grid row gives the start and the goal cell.
    TVorObject* w = s->AutorouteWire(0, 0, 1000, 0, 10, 1, 0, &settings);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(Points(w), (std::vector<double>{0, 0, 1000, 0}));
    EXPECT_EQ(static_cast<TDpWire*>(w)->GetStyle(), 1);
    EXPECT_EQ(s->GetObjectList(), nullptr); // not added

    // A bar across the way leaves room within 1000 of the line: go round.
    vortest::Stored(s->AddObject(vorrec::Build([r = Rec(RectRec(450, -900, 550, 900))] { return r; })).Record());
    w = s->AutorouteWire(0, 0, 1000, 0, 10, 0, 0, &settings);
    ASSERT_NE(w, nullptr);
    const std::vector<double> xy = Points(w);
    EXPECT_GT(xy.size(), 4u);
    EXPECT_EQ(xy[0], 0);
    EXPECT_EQ(xy[xy.size() - 2], 1000);
    double far = 0;
    for (size_t i = 1; i < xy.size(); i += 2)
        far = std::max(far, std::fabs(xy[i]));
    EXPECT_GT(far, 900);
    EXPECT_LE(far, 1010);

    // A bar reaching past the searched box: no way.
    vortest::Stored(s->AddObject(vorrec::Build([r = Rec(RectRec(450, -1200, 550, 1200))] { return r; })).Record());
    EXPECT_EQ(s->AutorouteWire(0, 0, 1000, 0, 10, 0, 0, &settings), nullptr);
    // Within a valid area that is large enough, it is found again.
    settings.X1 = -100, settings.Y1 = -1500, settings.X2 = 1100, settings.Y2 = 1500;
    EXPECT_NE(s->AutorouteWire(0, 0, 1000, 0, 10, 0, 0, &settings), nullptr);
}

TEST_F(SymbolRoute, SeveralNetsBecomeMembersOfAGroup)
{
    // Two nodes near the middle, terminals on a ring about them; each node
    // takes the terminal two places before it in angular order.
    const double terminals[] = {1880, -684, 1970, -347, -1880, 684, -1970, 347};
    const double nodes[] = {300, 0, -300, 0};
    const double radii[] = {50, 50};

    // More terminals asked for than given: refused, nothing added.
    const int32_t tooMany[] = {3, 2};
    EXPECT_EQ(s->AutorouteWireMulti(4, terminals, 2, nodes, radii, tooMany, 10, 0, 0, &settings), nullptr);
    EXPECT_EQ(s->GetObjectList(), nullptr);

    const int32_t counts[] = {1, 1};
    settings.X1 = -2500, settings.Y1 = -2500, settings.X2 = 2500, settings.Y2 = 2500;
    TVorObject* g = s->AutorouteWireMulti(4, terminals, 2, nodes, radii, counts, 10, 0, 0, &settings);
    ASSERT_NE(g, nullptr);
    EXPECT_TRUE(printed.empty());
    const std::vector<TVorObject*> all = TopLevel();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0], g);
    EXPECT_EQ(g->Kind(), okGroup);
    EXPECT_EQ(static_cast<TDpGroup*>(g)->NumMembers(), 2u);
    EXPECT_EQ(static_cast<TDpGroup*>(g)->NumGrouped(), 2u);
    EXPECT_EQ(static_cast<TDpGroup*>(g)->OriginX(), 0);
    const double expectStart[2][2] = {{1880, -684}, {-1880, 684}};
    for (size_t i = 1; i < all.size(); ++i) {
        EXPECT_EQ(all[i]->Kind(), okWire);
        EXPECT_TRUE(all[i]->HasFlag(ofMember));
        const std::vector<double> xy = Points(all[i]);
        ASSERT_GE(xy.size(), 4u);
        EXPECT_EQ(xy[0], expectStart[i - 1][0]);
        EXPECT_EQ(xy[1], expectStart[i - 1][1]);
        // It ends within the node's radius (and a cell) of its node.
        const double ex = xy[xy.size() - 2], ey = xy[xy.size() - 1];
        EXPECT_LE(std::hypot(ex - nodes[2 * (i - 1)], ey), 60);
    }
}

TEST_F(SymbolRoute, WalledInTerminalGetsAStraightWireAndIsReported)
{
    // The terminal sits inside a ring of rectangles.
    vortest::Stored(s->AddObject(vorrec::Build([r = Rec(RectRec(-200, -200, 200, -150))] { return r; })).Record());
    vortest::Stored(s->AddObject(vorrec::Build([r = Rec(RectRec(-200, 150, 200, 200))] { return r; })).Record());
    vortest::Stored(s->AddObject(vorrec::Build([r = Rec(RectRec(-200, -200, -150, 200))] { return r; })).Record());
    vortest::Stored(s->AddObject(vorrec::Build([r = Rec(RectRec(150, -200, 200, 200))] { return r; })).Record());
    const double terminals[] = {0, 0};
    const double nodes[] = {1500, 500};
    const double radii[] = {50};
    const int32_t counts[] = {1};
    settings.X1 = -1000, settings.Y1 = -1000, settings.X2 = 2500, settings.Y2 = 1500;
    TVorObject* g = s->AutorouteWireMulti(1, terminals, 1, nodes, radii, counts, 10, 0, 0, &settings);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(printed, (std::vector<QString>{"Autorouting multiple wires failed to node (1.500,0.500)"}));
    const std::vector<TVorObject*> all = TopLevel();
    ASSERT_EQ(all.size(), 6u);
    EXPECT_EQ(static_cast<TDpGroup*>(all[4])->NumMembers(), 1u);
    EXPECT_EQ(Points(all[5]), (std::vector<double>{1500, 500, 0, 0}));
    EXPECT_TRUE(all[5]->HasFlag(ofMember));
}

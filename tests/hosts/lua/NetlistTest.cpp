// createnetlist's pad assignment and autowiremulti's attempts, in this
// process: the editor's end of the connection is a socket pair whose query
// reply is written before the call.
#include "hosts/lua/LuaScript.h"
#include "hosts/lua/Netlist.h"
#include "hosts/lua/ScriptMessageWriter.h"

#include "core/scripting/protocol/ScriptPipeProtocol.h"

#include <cmath>
#include <deque>
#include <gtest/gtest.h>
#include <set>
#include <sys/socket.h>
#include <unistd.h>

using namespace ScriptPipeProtocol;

namespace {

std::string Said;

class NetlistTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        int fds[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        PipeHandle = fds[0];
        peer = fds[1];
        Said.clear();
        NetlistOutput = [](const char* text) { Said += text; };
        ObstacleList.clear();
    }
    void TearDown() override
    {
        ::close(PipeHandle);
        PipeHandle = -1;
        ::close(peer);
        NetlistOutput = nullptr;
        ObstacleList.clear();
        NetlistResult.clear();
    }

    // The boxes of the queries the call sent.
    std::vector<std::vector<double>> Queries()
    {
        std::vector<std::vector<double>> out;
        ::shutdown(PipeHandle, SHUT_WR);
        ScriptMessageHeader h;
        while (ReadMessageHeader(peer, h)) {
            std::vector<uint8_t> payload(static_cast<size_t>(h.size));
            if (!ReadExact(peer, payload.data(), payload.size()))
                break;
            if (h.code == smQuery)
                out.push_back({GetDouble(&payload[0]), GetDouble(&payload[8]), GetDouble(&payload[16]),
                               GetDouble(&payload[24])});
        }
        return out;
    }

    void Create(double width, double spacing, const std::vector<double>& pads, const std::vector<double>& circles,
                const std::vector<ScriptPolygon>& obstructions = {})
    {
        ASSERT_TRUE(WriteQueryReply(peer, obstructions));
        create_netlist(width, spacing, static_cast<int>(pads.size() / 2), pads.data(),
                       static_cast<int>(circles.size() / 4), circles.data());
    }

    int peer = -1;
};

// n pads on a circle of radius 100 about the origin.
std::vector<double> Ring(int n)
{
    std::vector<double> pads;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * 3.14159265358979323846 * i / n;
        pads.push_back(std::round(100 * std::cos(a) * 1000) / 1000);
        pads.push_back(std::round(100 * std::sin(a) * 1000) / 1000);
    }
    return pads;
}

} // namespace

TEST_F(NetlistTest, ValidationMessagesInOrder)
{
    const double pi = 3.14159265358979323846;
    struct Case {
        std::vector<double> pads, circles;
        double width;
        const char* said;
    } cases[] = {
        {{}, {0, 0, 10, 1}, 1, "Create Netlist: invalid number of bondpads.\n"},
        {{50, 0}, {}, 1, "Create Netlist: invalid number of destination nodes.\n"},
        {{50, 0}, {0, 0, 10, 1, 5, 5, 10, 1}, 1, "Create Netlist: more destinations than bondpads.\n"},
        {{50, 0, 60, 0}, {0, 0, 10, 2, 0, 9, 10, 1.9}, 1, "Create Netlist: more destination points than bondpads.\n"},
        {{50, 0}, {0, 0, 10, 0}, 1, "Create Netlist: destination circle with invalid number of connections.\n"},
        {{50, 0}, {0, 0, 10, 0.5}, 1, "Create Netlist: destination circle with invalid number of connections.\n"},
        {{50, 0}, {0, 0, 0.999, 1}, pi, "Create Netlist: destination circle with too many connections for given radius.\n"},
    };
    for (const Case& c : cases) {
        Said.clear();
        ObstacleList = {{{1, 1}}};
        create_netlist(c.width, 0, static_cast<int>(c.pads.size() / 2), c.pads.data(),
                       static_cast<int>(c.circles.size() / 4), c.circles.data());
        EXPECT_EQ(Said, c.said);
        EXPECT_TRUE(NetlistResult.empty());
        EXPECT_EQ(ObstacleList.size(), 1u); // untouched by a rejected call
    }
    EXPECT_TRUE(Queries().empty());
}

TEST_F(NetlistTest, CircleAtItsLimitPassesAndQueriesItsBox)
{
    // 2 (width + spacing) equal to 2 pi r / c passes.
    Create(3.14159265358979323846, 0, {50, 0, -40, 5}, {0, 0, 1, 1});
    EXPECT_EQ(Said, "Create Netlist: 2 available bondpads.\n");
    ASSERT_EQ(NetlistResult.size(), 4u);
    // One circle, one connection: the pad just before the circle in angular
    // order, which is its nearest pad; the rim point faces it.
    EXPECT_EQ(NetlistResult[0], -40);
    EXPECT_EQ(NetlistResult[1], 5);
    EXPECT_NEAR(std::hypot(NetlistResult[2], NetlistResult[3]), 1, 1e-12);
    EXPECT_LT(NetlistResult[2], -0.9);
    EXPECT_EQ(Queries(), (std::vector<std::vector<double>>{{-40, -1, 50, 5}}));
    // The one pad left over became a square obstacle.
    ASSERT_EQ(ObstacleList.size(), 1u);
    EXPECT_EQ(ObstacleList[0].size(), 4u);
}

TEST_F(NetlistTest, CountLineComesBeforeTooFewAvailablePads)
{
    // The second pad lies inside an obstruction, the third within its clearance.
    const ScriptPolygon block{{-80, -10}, {-60, -10}, {-60, 10}, {-80, 10}};
    Create(1, 1, {50, 0, -70, 0, -58.5, 0}, {0, 0, 10, 2}, {block});
    EXPECT_EQ(Said, "Create Netlist: 1 available bondpads.\n"
                    "Create Netlist: more destination points than available bondpads.\n");
    EXPECT_TRUE(NetlistResult.empty());
    EXPECT_EQ(ObstacleList.size(), 1u);
}

TEST_F(NetlistTest, RunsOfSeveralCirclesNeverShareAPad)
{
    // Seven pads, three circles of two connections: one spare pad.
    Create(1, 1, Ring(7), {-20, 0, 5, 2, 20, 0, 5, 2, 0, 20, 5, 2});
    EXPECT_EQ(Said, "Create Netlist: 7 available bondpads.\n");
    ASSERT_EQ(NetlistResult.size(), 24u);
    std::set<std::pair<double, double>> pads;
    for (size_t i = 0; i < NetlistResult.size(); i += 4) {
        pads.insert({NetlistResult[i], NetlistResult[i + 1]});
        // The rim point lies on one of the circles.
        const double x = NetlistResult[i + 2], y = NetlistResult[i + 3];
        const double d = std::min({std::hypot(x + 20, y), std::hypot(x - 20, y), std::hypot(x, y - 20)});
        EXPECT_NEAR(d, 5, 1e-9);
    }
    EXPECT_EQ(pads.size(), 6u);
    EXPECT_EQ(ObstacleList.size(), 1u);
}

TEST_F(NetlistTest, CircleWalledInAllRoundFails)
{
    const ScriptPolygon cover{{-30, -30}, {30, -30}, {30, 30}, {-30, 30}};
    Create(1, 1, {100, 0, -100, 0}, {0, 0, 10, 1}, {cover});
    EXPECT_EQ(Said, "Create Netlist: 2 available bondpads.\n"
                    "Create Netlist: not enough space around destination circle (1).\n");
    EXPECT_TRUE(NetlistResult.empty());
    EXPECT_EQ(ObstacleList.size(), 1u); // no pad squares after a failure
}

TEST_F(NetlistTest, PointToEdgeDistances)
{
    EXPECT_EQ(segment_distance(0, 0, 0, 10, 3, 5), 3);
    EXPECT_EQ(segment_distance(0, 0, 0, 10, 3, 11), -1);
    EXPECT_EQ(segment_distance(0, 0, 10, 0, 10, -2), 2);
    EXPECT_NEAR(segment_distance(0, 0, 10, 10, 0, 10), std::sqrt(50.0), 1e-12);
    EXPECT_EQ(segment_distance(0, 0, 10, 10, 12, 14), -1);
    // Strict clearance: a pad exactly f from an edge is free.
    ObstacleList = {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}};
    EXPECT_FALSE(is_obstructed(12, 5, 2));
    EXPECT_TRUE(is_obstructed(11.9, 5, 2));
    EXPECT_TRUE(is_obstructed(5, 5, 0));
    EXPECT_FALSE(is_obstructed(11, 11, 5)); // beyond a corner: no foot on an edge
}

TEST_F(NetlistTest, AttemptsKeepTheCheapestAndRaiseQuantization)
{
    struct Outcome {
        bool complete;
        int64_t cost;
    };
    auto play = [](std::vector<Outcome> outcomes, std::vector<int>& kept, int& raised) {
        Said.clear();
        size_t at = 0;
        kept.clear();
        raised = 0;
        return RunRoutingAttempts({[&] { return outcomes[at++].complete; }, [&] { return outcomes[at - 1].cost; },
                                   [&] { kept.push_back(static_cast<int>(at)); }, [&] { ++raised; }});
    };
    std::vector<int> kept;
    int raised = 0;
    EXPECT_EQ(play({{false, 0}, {false, 0}, {false, 0}, {false, 0}, {false, 0}, {false, 0}}, kept, raised),
              kNoSolution);
    EXPECT_EQ(Said, "Timeout - trying again\nTimeout - trying again\nTimeout - trying again\n"
                    "Timeout - trying again\nTimeout - increasing quantization\nTimeout - trying again\n");
    EXPECT_EQ(raised, 1);
    EXPECT_TRUE(kept.empty());

    // Equal costs: the later one is kept; a success resets the retries.
    EXPECT_EQ(play({{true, 9}, {false, 0}, {true, 7}, {true, 8}, {true, 7}, {false, 0}}, kept, raised), 7);
    EXPECT_EQ(Said, "Found a solution - cost: 9\nTimeout - trying again\nFound a solution - cost: 7\n"
                    "Found a solution - cost: 8\nFound a solution - cost: 7\nTimeout - trying again\n");
    EXPECT_EQ(kept, (std::vector<int>{1, 3, 5}));
}

TEST_F(NetlistTest, RouteNetlistSendsWiresAndEmptiesTheObstacles)
{
    // No obstacles kept: the editor is asked, with the margin around the nets.
    ASSERT_TRUE(WriteQueryReply(peer, {}));
    const double nets[] = {0, 0, 100, 0};
    // Attempts of 100 s: none ends on its limit, also in slow (instrumented)
    // builds.
    const double savedTimeout = ScriptTimeout;
    ScriptTimeout = 602;
    route_netlist(1, 1, 1, nets);
    ScriptTimeout = savedTimeout;
    // Terminal centres off the grid make the legs to them corners of their
    // own: four points.
    EXPECT_NE(Said.find("Routing succeeded! Cost: 4\n"), std::string::npos);
    EXPECT_EQ(Said.find("Timeout"), std::string::npos);
    ::shutdown(PipeHandle, SHUT_WR);
    std::vector<std::pair<int32_t, std::vector<uint8_t>>> sent;
    ScriptMessageHeader h;
    while (ReadMessageHeader(peer, h)) {
        std::vector<uint8_t> payload(static_cast<size_t>(h.size));
        ASSERT_TRUE(ReadExact(peer, payload.data(), payload.size()));
        sent.push_back({h.code, payload});
    }
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].first, smQuery);
    EXPECT_EQ(GetDouble(&sent[0].second[0]), -20);
    EXPECT_EQ(GetDouble(&sent[0].second[16]), 120);
    EXPECT_EQ(sent[1].first, smWire);
    ASSERT_EQ(sent[1].second.size(), 12u + 64u);
    EXPECT_EQ(GetDouble(&sent[1].second[4]), 1);
    // From one terminal to the other, either way round.
    const double x1 = GetDouble(&sent[1].second[12]), x2 = GetDouble(&sent[1].second[60]);
    EXPECT_NEAR(std::min(x1, x2), 0, 1e-9);
    EXPECT_NEAR(std::max(x1, x2), 100, 1e-9);

    Said.clear();
    route_netlist(1, 1, 0, nets);
    EXPECT_EQ(Said, "Empty netlist, no routing performed.\n");
}

TEST_F(NetlistTest, ScaleRoundingToZeroGivesStraightWires)
{
    ObstacleList = {{{1, 1}, {2, 2}}};
    const double nets[] = {0, 0, 2e6, 2e6};
    route_netlist(1, 1, 1, nets);
    EXPECT_EQ(Said, "Routing failed!\n");
    EXPECT_TRUE(ObstacleList.empty());
    ::shutdown(PipeHandle, SHUT_WR);
    ScriptMessageHeader h;
    ASSERT_TRUE(ReadMessageHeader(peer, h));
    EXPECT_EQ(h.code, smWire);
    std::vector<uint8_t> payload(static_cast<size_t>(h.size));
    ASSERT_TRUE(ReadExact(peer, payload.data(), payload.size()));
    ASSERT_EQ(payload.size(), 12u + 32u);
    EXPECT_EQ(GetDouble(&payload[4 + 8 + 16]), 2e6);
}

TEST_F(NetlistTest, NetsWithoutWidthAreReportedAsAFailedRoute)
{
    ObstacleList = {{{50, 50}, {60, 60}}};
    const double nets[] = {0, 0, 100, 0};
    route_netlist(0, 1, 1, nets);
    EXPECT_EQ(Said, "Routing failed!\n");
    EXPECT_TRUE(ObstacleList.empty());
    ::shutdown(PipeHandle, SHUT_WR);
    ScriptMessageHeader h;
    ASSERT_TRUE(ReadMessageHeader(peer, h));
    EXPECT_EQ(h.code, smWire);
    std::vector<uint8_t> payload(static_cast<size_t>(h.size));
    ASSERT_TRUE(ReadExact(peer, payload.data(), payload.size()));
    ASSERT_EQ(payload.size(), 12u + 32u);
    EXPECT_EQ(GetDouble(&payload[4]), 0);
    EXPECT_EQ(GetDouble(&payload[12 + 16]), 100);
    EXPECT_FALSE(ReadMessageHeader(peer, h));
}

/*
 * Helpers that carry plain coordinate rings into a Bool_Engine and its result rings out again. A
 * test applies the settings, feeds polygons by group, runs an operation itself, then reads the
 * rings and can check their area.
 */
#pragma once
// Feeding polygons into the boolean engine and reading its rings back.

#include "core/geometry/BoolEngine.h"

#include <utility>
#include <vector>

using BoolRing = std::vector<std::pair<double, double>>;

struct BoolRingOut {
    BoolRing points;
    // Parallel to points: entry i is the edge type read together with point i.
    std::vector<int> edgeTypes;
};

inline void FeedPolygon(Bool_Engine& engine, GroupType group, const BoolRing& ring)
{
    engine.StartPolygonAdd(group);
    for (const auto& p : ring) engine.AddPoint(p.first, p.second);
    engine.EndPolygonAdd();
}

inline std::vector<BoolRingOut> ReadRings(Bool_Engine& engine)
{
    std::vector<BoolRingOut> rings;
    // Drains the results: each opened ring is closed before the next is requested, and no result
    // gives an empty vector.
    while (engine.StartPolygonGet()) {
        BoolRingOut ring;
        while (engine.PolygonHasMorePoints()) {
            ring.points.emplace_back(engine.GetPolygonXPoint(), engine.GetPolygonYPoint());
            ring.edgeTypes.push_back(engine.GetPolygonPointEdgeType());
        }
        engine.EndPolygonGet();
        rings.push_back(std::move(ring));
    }
    return rings;
}

// Area with clockwise (y upwards) counted positive.
inline double ClockwiseArea(const BoolRing& ring)
{
    double sum = 0;
    for (size_t i = 0; i < ring.size(); ++i) {
        const auto& a = ring[i];
        const auto& b = ring[(i + 1) % ring.size()];
        sum += a.first * b.second - b.first * a.second;
    }
    // The shoelace sum is negative for clockwise rings, hence the sign: (0,0), (0,1), (1,1), (1,0)
    // sums to -2 and returns 1.
    return -sum / 2;
}

// Engine with the boolean front end's settings but a small snap distance.
inline void SetFrontEndSettings(Bool_Engine& engine, double marge = 150.0)
{
    engine.SetMarge(marge);
    engine.SetGrid(100);
    engine.SetDGrid(2.0);
    engine.SetCorrectionAber(0.1);
    engine.SetCorrectionFactor(10.0);
    engine.SetSmoothAber(10.0);
    engine.SetMaxlinemerge(1000.0);
    engine.SetRoundfactor(4.0);
    engine.SetDirectionalFill(true);
}

// The one editor engine of the process, reached through `Engine` (null while
// no engine exists; readers then fall back to the defaults).
#pragma once

class TQ5Engine {
public:
    // Grid to which generated polygon coordinates are snapped (0: none).
    double PolygonGrid = 1.0;
    int CircleNumSegments = 72;
    int ArcNumSegments = 72;
    int RingNumSegments = 72;

    TQ5Engine();
    ~TQ5Engine();
    TQ5Engine(const TQ5Engine&) = delete;
    TQ5Engine& operator=(const TQ5Engine&) = delete;

    // Rounds every coordinate of n points to the polygon grid.
    void SnapToPolygongrid(double* xy, int n) const;
};

extern TQ5Engine* Engine;

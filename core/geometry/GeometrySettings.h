// The settings that decide how generated polygons are made: which boolean
// back end runs, the grid their coordinates are snapped to and the size
// above which they are cut. The editor engine holds them (it derives from
// this class) and points `GeometrySettings` at itself; while no engine
// exists the pointer is null and the readers take the defaults.
#pragma once

class TGeometrySettings {
public:
    bool SplitLargePolygons = true;
    int MaxPolyNodes = 200;
    // Grid to which generated polygon coordinates are snapped (0: none).
    double PolygonGrid = 1.0;
    int BooleanLib = 0;             // 0 own engine, 1 Clipper2

    // Rounds every coordinate of n points to the polygon grid.
    void SnapToPolygongrid(double* xy, int n) const;
};

extern const TGeometrySettings* GeometrySettings;

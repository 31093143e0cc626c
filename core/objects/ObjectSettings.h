// The settings that record kinds read when they compute outlines and answer
// hit tests. The editor engine holds them (it derives from this class) and
// points `ObjectSettings` at itself; while no engine exists the pointer is
// null and the kinds take their defaults.
#pragma once

#include "core/geometry/GeometrySettings.h"

#include <cstdint>

class TObjectSettings : public TGeometrySettings {
public:
    TObjectSettings() = default;
    TObjectSettings(const TObjectSettings&) = delete;
    TObjectSettings& operator=(const TObjectSettings&) = delete;
    virtual ~TObjectSettings() = default;

    double WireInsideRadius = 50.0; // per cent of the wire width
    int WireCorners = 1;
    int CircleNumSegments = 72;
    int WireEndNumSegments = 12;

    // View flags: frames of symbols, groups and scripts can be hit only
    // while they are shown.
    bool ShowBorders = true;
    bool ShowGroups = true;
    bool ShowScripts = true;

    // Members of groups and scripts are hit only while a layout is active
    // and only on the layers it shows unlocked; the engine answers for its
    // active layout.
    virtual bool HasActiveLayout() const { return false; }
    virtual bool ActiveLayoutLayerValid(int32_t) const { return false; }
};

extern const TObjectSettings* ObjectSettings;

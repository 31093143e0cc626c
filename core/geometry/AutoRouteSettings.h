// Routing parameters a script run collects from its routing messages and
// hands to the symbol's wire router.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>

struct AutoRouteSettings {
    // Distance kept from obstacles: nanometres when Absolute, else percent
    // of the wire width.
    double Spacing = 0;
    bool Absolute = false;
    // Routing area in nanometres; not valid unless X1 < X2 and Y1 < Y2 (the
    // router then makes its own area around the end points).
    double X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
    // Grid step in nanometres.
    double CellWidth = 0, CellHeight = 0;
    // Layer ids whose objects are obstacles, ended by a negative value;
    // null: every layer the layout has.
    const int32_t* Layers = nullptr;
    // Where the router reports a line to the running script's output pane
    // (a net it could only connect straight); empty outside a script run.
    std::function<void(const QString&)> PrintLine;
};

// The modal state of one Gerber read, shared by the reader's units.
#pragma once

#include "core/formats/exchange/OpenGBR.h"

#include <cstdint>
#include <unordered_map>

// The decimal number at p (spaces and a '+' before it skipped); 0 when there
// is none or it is not finite.
double ReadGbrDecimal(const char*& p, const char* end);

struct TOpenGBR::TState {
    int xInt = 3, xDec = 4, yInt = 3, yDec = 4;
    bool leadingOmitted = true;
    bool absolute = true;
    bool inch = true;
    bool multiQuadrant = false;
    bool region = false;
    int interpolation = -1;
    int operation = -1;
    int32_t aperture = -1;
    // Current position in file units.
    int64_t x = 0, y = 0;
    bool end = false;
    // Aperture number to its entry in the table.
    std::unordered_map<int32_t, int> index;
};

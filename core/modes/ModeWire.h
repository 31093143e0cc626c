// Edit modes 7 and 8: wires, drawn point by point or routed around what
// lies in the way.
#pragma once

#include "core/modes/VorMode.h"

class TModeWire : public TVorMode {
public:
    TModeWire(TQ5MouseHandler* handler, TQ6PaintBox* view);
    void DrawTempObject(TQ6PaintBox* view);
    // The engine's wire width changed.
    void NewThickness();
};

class TModeSmartWire : public TVorMode {
public:
    TModeSmartWire(TQ5MouseHandler* handler, TQ6PaintBox* view);
    void DrawTempObject(TQ6PaintBox* view);
    void NewThickness();
};

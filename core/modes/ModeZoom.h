// Edit mode 2: the left button zooms in (to a rectangle or one step at a
// point), the right button zooms out or pans, Ctrl with the left button pans.
#pragma once

#include "core/modes/VorMode.h"

class TModeZoom : public TVorMode {
public:
    TModeZoom(TQ5MouseHandler* handler, TQ6PaintBox* view);

    void ModeCursor(double x, double y) override;
    void RButtonDown(TShiftState shift, int x, int y) override;
    void RButtonUp(TShiftState shift, int x, int y) override;
    void Start() override;
    void Change() override;
    void End() override;
    bool Repainted() override;
};

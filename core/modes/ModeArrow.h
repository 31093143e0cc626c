// Edit mode 0: selects objects of the active symbol by click and rubber
// band, and moves, scales or rotates the selection by dragging it. The
// cursor shown while hovering decides what a press on the selection does.
#pragma once

#include "core/modes/VorMode.h"

#include <cstdint>

class TModeArrow : public TVorMode {
public:
    TModeArrow(TQ5MouseHandler* handler, TQ6PaintBox* view);

    bool LeaveOriginal = false;      // the drag makes a changed copy
    bool ClickedSelection = false;   // the press hit the single selected object
    bool ShiftHeld = false, CtrlHeld = false;
    double Bounds[4] = {0, 0, 0, 0};   // xmin, ymin, xmax, ymax at the press
    bool EdgeTop = false, EdgeBottom = false, EdgeLeft = false, EdgeRight = false;
    double Dx = 0, Dy = 0;
    double Angle = 0;   // radians
    double OriginX = 0, OriginY = 0;
    double ScaleX = 1, ScaleY = 1;

    void ModeCursor(double x, double y) override;
    void RButtonUp(TShiftState shift, int x, int y) override;
    void DoubleClick() override;
    void Start() override;
    void Change() override;
    void End() override;
    bool Repainted() override;

    // The rotation of a corner drag about the centre of Bounds (radians).
    double CalcRotAngle();
    // The rectangle the selection's box becomes by the drag so far; sets the
    // scale factors and the fixed point of a scaling.
    void CalcEditRect(double& x1, double& y1, double& x2, double& y2);
    // The outline of the moved, scaled or rotated box.
    void DrawTemporaryRectMSR();

private:
    int Cursor() const;
    void SetCursor(int number) const;
    bool IsMove() const { return EdgeTop && EdgeBottom && EdgeLeft && EdgeRight; }
    void ShowDragStatus();
};

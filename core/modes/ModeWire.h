// Edit modes 7 and 8: wires, drawn point by point or routed around what
// lies in the way.
#pragma once

#include "core/geometry/SquareGrid.h"
#include "core/modes/ModeShapes.h"

#include <vector>

// Both wire modes: a run of points of one width is a piece; a finished
// wire becomes one wire object per width. The smart wire routes every
// segment, the plain wire only with Shift.
class TModeWireBase : public TModeInsert {
public:
    TModeWireBase(TQ5MouseHandler* handler, TQ6PaintBox* view, int mode, const char16_t* idle, bool smart);
    void Start() override;
    void Change() override;
    void End() override;
    void RButtonUp(TShiftState shift, int x, int y) override;
    void DrawTempObject(TQ6PaintBox* view);
    // The engine's wire width changed.
    void NewThickness();

    std::vector<WirePiece> Pieces;
    double CurrentWidth = 0;
    // x, y of each point; the last one floats with the mouse.
    std::vector<double> Points;
    int32_t RoutedCount = 0;
    unsigned PointCount() const { return static_cast<unsigned>(Points.size() / 2); }

private:
    const bool smart_;
    // The path from (px, py) to (tx, ty) around the symbol's objects and
    // the wire so far; empty when there is none.
    std::vector<double> Route(double px, double py, double tx, double ty) const;
    void AddPieces();
};

class TModeWire : public TModeWireBase {
public:
    TModeWire(TQ5MouseHandler* handler, TQ6PaintBox* view);
};

class TModeSmartWire : public TModeWireBase {
public:
    TModeSmartWire(TQ5MouseHandler* handler, TQ6PaintBox* view);
};

// Edit modes 3 to 6 and 9 to 11: one shape each, inserted into the active
// symbol on the current layer.
#pragma once

#include "core/modes/VorMode.h"

class TModeRect : public TVorMode {
public:
    TModeRect(TQ5MouseHandler* handler, TQ6PaintBox* view);
    void DrawTempObject(TQ6PaintBox* view);
};

class TModeTrap : public TVorMode {
public:
    TModeTrap(TQ5MouseHandler* handler, TQ6PaintBox* view);
    void DrawTempObject(TQ6PaintBox* view);
};

class TModeRPoly : public TVorMode {
public:
    TModeRPoly(TQ5MouseHandler* handler, TQ6PaintBox* view);
    void DrawTempObject(TQ6PaintBox* view);
};

class TModePoly : public TVorMode {
public:
    TModePoly(TQ5MouseHandler* handler, TQ6PaintBox* view);
    void DrawTempObject(TQ6PaintBox* view);
};

class TModeCircle : public TVorMode {
public:
    TModeCircle(TQ5MouseHandler* handler, TQ6PaintBox* view);
    void DrawTempObject(TQ6PaintBox* view);
};

class TModeArc : public TVorMode {
public:
    TModeArc(TQ5MouseHandler* handler, TQ6PaintBox* view);
    void DrawTempObject(TQ6PaintBox* view);
};

class TModeArcW : public TVorMode {
public:
    TModeArcW(TQ5MouseHandler* handler, TQ6PaintBox* view);
    void DrawTempObject(TQ6PaintBox* view);
};

// Edit modes 14 and 15: a measuring line, and a cross-section line, kept in
// the active symbol's measuring line.
#pragma once

#include "core/modes/VorMode.h"

class TModeMeasure : public TVorMode {
public:
    TModeMeasure(TQ5MouseHandler* handler, TQ6PaintBox* view);
};

class TModeCross : public TVorMode {
public:
    TModeCross(TQ5MouseHandler* handler, TQ6PaintBox* view);
};

#include "core/modes/ModeArrow.h"

TModeArrow::TModeArrow(TQ5MouseHandler* handler, TQ6PaintBox* view) : TVorMode(handler, view) {}

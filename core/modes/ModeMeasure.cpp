#include "core/modes/ModeMeasure.h"

TModeMeasure::TModeMeasure(TQ5MouseHandler* handler, TQ6PaintBox* view) : TVorMode(handler, view) {}

TModeCross::TModeCross(TQ5MouseHandler* handler, TQ6PaintBox* view) : TVorMode(handler, view) {}

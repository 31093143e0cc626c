#include "core/modes/ModeWire.h"

TModeWire::TModeWire(TQ5MouseHandler* handler, TQ6PaintBox* view) : TVorMode(handler, view) {}
void TModeWire::DrawTempObject(TQ6PaintBox*) {}
void TModeWire::NewThickness() {}

TModeSmartWire::TModeSmartWire(TQ5MouseHandler* handler, TQ6PaintBox* view) : TVorMode(handler, view) {}
void TModeSmartWire::DrawTempObject(TQ6PaintBox*) {}
void TModeSmartWire::NewThickness() {}

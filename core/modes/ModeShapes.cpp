#include "core/modes/ModeShapes.h"

TModeRect::TModeRect(TQ5MouseHandler* handler, TQ6PaintBox* view) : TVorMode(handler, view) {}
void TModeRect::DrawTempObject(TQ6PaintBox*) {}

TModeTrap::TModeTrap(TQ5MouseHandler* handler, TQ6PaintBox* view) : TVorMode(handler, view) {}
void TModeTrap::DrawTempObject(TQ6PaintBox*) {}

TModeRPoly::TModeRPoly(TQ5MouseHandler* handler, TQ6PaintBox* view) : TVorMode(handler, view) {}
void TModeRPoly::DrawTempObject(TQ6PaintBox*) {}

TModePoly::TModePoly(TQ5MouseHandler* handler, TQ6PaintBox* view) : TVorMode(handler, view) {}
void TModePoly::DrawTempObject(TQ6PaintBox*) {}

TModeCircle::TModeCircle(TQ5MouseHandler* handler, TQ6PaintBox* view) : TVorMode(handler, view) {}
void TModeCircle::DrawTempObject(TQ6PaintBox*) {}

TModeArc::TModeArc(TQ5MouseHandler* handler, TQ6PaintBox* view) : TVorMode(handler, view) {}
void TModeArc::DrawTempObject(TQ6PaintBox*) {}

TModeArcW::TModeArcW(TQ5MouseHandler* handler, TQ6PaintBox* view) : TVorMode(handler, view) {}
void TModeArcW::DrawTempObject(TQ6PaintBox*) {}

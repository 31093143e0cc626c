// New records in `TempMem` that take the header (flags) of a source record:
// the kinds' own operations and the property dialogs build with these.
#pragma once

class TVorObject;

TVorObject* BuildCircle(const TVorObject* source, double cx, double cy, double r, int layer);
TVorObject* BuildRPoly(const TVorObject* source, double cx, double cy, double vx, double vy, int n, int layer);
TVorObject* BuildRing(const TVorObject* source, const double* v, double width, unsigned style, unsigned flags,
                      unsigned nodes, int layer, bool arc = false);
TVorObject* BuildTrapezoid(const TVorObject* source, const double* v, int layer);
TVorObject* BuildWire(const TVorObject* source, const double* xy, unsigned n, double width, int style, int layer);

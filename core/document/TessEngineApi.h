// The calling interface of the partner's Lithoscript engine library: the
// callbacks it is handed and its entry points, by name. The library lies
// outside the system; the Lithoscript host, the engine binding and the
// stand-in the tests use share these declarations.
//
// Lengths are micrometres, angles degrees, texts NUL-terminated UTF-8; a
// matrix is six doubles in the order m11, m12, m21, m22, dx, dy.
#pragma once

extern "C" {

typedef void (*TessMessageFn)(const char* text, int line);
typedef void (*TessLayerFn)(const char* layer);
typedef void (*TessRectangleFn)(double x1, double y1, double x2, double y2);
typedef void (*TessBoxFn)(double xc, double yc, double length, double width, double angle);
typedef void (*TessPolyFn)(int count, const double* points);
typedef void (*TessWireFn)(int count, int style, double width, const double* points);
typedef void (*TessCircleFn)(double xc, double yc, double radius);
typedef void (*TessRingFn)(double xc, double yc, double radius, double width);
typedef void (*TessTextFn)(const char* text, const double* matrix);
typedef void (*TessSymbolFn)(const char* name, const double* matrix);
typedef void (*TessTrapezoidFn)(double x1, double y1, double x2, double y2, double x3, double y3,
                                double x4, double y4);
typedef void (*TessRPolyFn)(double xc, double yc, double xv, double yv, int sides);
typedef void (*TessArcWireFn)(double xc, double yc, double xs, double ys, double xe, double ye,
                              double width, int style, int nodes, int clockwise, int fixedRadius);
typedef void (*TessArcFn)(double xc, double yc, double xs, double ys, double xe, double ye,
                          int nodes, int clockwise, int fixedRadius);
typedef void (*TessSnapNodeFn)(double x, double y, double angle);
typedef void (*TessParameterFn)(const char* name, double value);

// Entry points; no result is used.
typedef int (*TessInitFn)(TessMessageFn, TessLayerFn, TessRectangleFn, TessBoxFn, TessPolyFn,
                          TessWireFn, TessCircleFn, TessRingFn, TessTextFn, TessSymbolFn);
typedef int (*TessInitExFn)(TessTrapezoidFn, TessRPolyFn, TessArcWireFn, TessArcFn);
typedef int (*TessInitNodeFn)(TessSnapNodeFn);
typedef int (*TessInitParameterFn)(TessParameterFn);
typedef int (*TessExecuteFn)(const char* script);
typedef int (*TessSetTimeoutFn)(float seconds);
typedef int (*TessStopFn)();
typedef int (*TessEvaluateFn)();
// The layout of a building block of the partner framework: its symbol name
// and the script.
typedef int (*TessGetBBlayoutFn)(const char* name, const char* script);

// The netlist entry points.
typedef int (*TessCreateNetListFn)();
typedef void* (*TessCreateBBFn)(const char* symbolName);
typedef int (*TessSetParameterFn)(void* block, const char* name, const char* value);
typedef int (*TessAddBB2NetListFn)(void* block, const char* elementName, int terminals,
                                   int n1, int n2, int n3, int n4, int n5, int n6, int n7, int n8,
                                   int n9, int n10);
typedef int (*TessSetNetListInputNodesFn)(int count, int node);
typedef int (*TessSetNetListOutputNodesFn)(int count, int node);
typedef int (*TessNetList2SpiceFn)(const char* fileName, bool option, char* output);
typedef int (*TessNetList2SPTFn)(const char* fileName);
typedef const char* (*TessNetList2LayoutviewFn)();

} // extern "C"

// The two name sets of the engine entry points: the current one, used when
// the library exports "ScriptInit", and the older one.
struct TTessEntryNames {
    const char* init;
    const char* initEx;
    const char* execute;
    const char* stop;
    const char* setTimeout;
    const char* initNode;
    const char* initParameter;
    const char* evaluate; // null: not in this set
};
inline constexpr TTessEntryNames kTessCurrentNames = {
    "ScriptInit", "ScriptInitEx", "ScriptExecute", "ScriptStop", "ScriptSetTimeout",
    "ScriptInitNode", "ScriptInitParameter", nullptr};
inline constexpr TTessEntryNames kTessOlderNames = {
    "_Initialize", "_InitEx", "_Execute", "_Stop", "_SetTimeout", "_InitNode", "_InitParameter",
    "_Evaluate"};

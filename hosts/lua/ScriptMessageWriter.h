// The writers of the interpreter programs: each sends one message of the
// script conversation to the editor over the current connection. Lengths are
// micrometres, angles degrees. Texts are NUL-terminated UTF-8.
//
// A message that cannot be written (the editor stopped reading) is lost
// without notice; the script goes on.
#pragma once

#include "core/scripting/protocol/ScriptPipeProtocol.h"

#include <cstdint>
#include <mutex>
#include <vector>

// The connection to the editor for the current script run, owned by the
// program's connection code; -1 between connections.
extern int PipeHandle;

// Held by every writer for the whole of its message, so that messages from
// two threads never interleave. A thread may hold it across several
// messages (a run's closing lines); a writer blocked on a full pipe keeps it.
std::recursive_timed_mutex& MessageWriterLock();

void SendTextLine(const char* text, int32_t line);
void SendLayer(const char* layer);
void SendDefStart(const char* name);
void SendDefFinish();
void SendApplyTransform(const double* matrix);
void SendClearTransform();
void SendRect(double x1, double y1, double x2, double y2);
void SendBox(double xc, double yc, double length, double width, double angle);
void SendTrapezoid(double x1, double y1, double x2, double y2, double x3, double y3, double x4,
                   double y4);
void SendRPoly(double xc, double yc, double xv, double yv, int32_t vertices);
void SendPoly(int32_t count, const double* points);
void SendWire(int32_t count, int32_t endStyle, double width, const double* points);
void SendRouteWire(int32_t endStyle, double width, double spacing, double x1, double y1, double x2,
                   double y2);
void SendRouteGrid(double xmin, double ymin, double xmax, double ymax, double gridx, double gridy);
// The obstruction layers of a comma-separated list of numbers; nothing is
// sent for a null text.
void SendRouteLayers(const char* layers);
void SendCircle(double xc, double yc, double radius);
void SendArc(double xc, double yc, double xs, double ys, double xe, double ye, int32_t segments,
             int32_t clockwise, int32_t constantRadius);
void SendRing(double xc, double yc, double radius, double width);
void SendArcWire(double xc, double yc, double xs, double ys, double xe, double ye, double width,
                 int32_t endStyle, int32_t nodes, int32_t clockwise, int32_t constantRadius);
void SendText(const char* text, const double* matrix);
void SendSymbol(const char* name, const double* matrix);
void SendSnapNode(double x, double y, double angle);
void SendParameter(const char* name, double value);
// Rows and columns travel as doubles: the editor truncates them and names
// an array whose counts are no numbers or beyond its record.
void SendArray(double x, double y, double rows, double columns, double rowPitch,
               double columnPitch, double magnification, double angle, bool mirror,
               const char* name);
// An object the script gave but the host does not pass on (a NaN or an
// infinity, or a value beyond what its message carries): the editor names
// it and counts it among the objects left out. `code` is the message the
// object would have been sent as; `name` the symbol of an instance or array.
void SendLeftOut(ScriptPipeProtocol::ScriptMessageCode code, ScriptPipeProtocol::ScriptLeftOutCause cause,
                 const char* name = nullptr);

// Asks the editor for the obstructions in the box and reads its reply
// before any other message goes out. False, with no polygons, when the
// connection failed.
bool SendQuery(double xmin, double ymin, double xmax, double ymax,
               std::vector<ScriptPipeProtocol::ScriptPolygon>& polygons);

// The numbers of a layer list as SendRouteLayers sends them: at most 255,
// then -1.
std::vector<int32_t> ParseRouteLayers(const char* layers);

/*
 * Packs the arguments of a drawing call into one binary payload and writes it, with its message
 * code, to the editor's connection. Messages of fixed size take that size from a protocol
 * constant, while those with a text or a point list compute it first; TPayload then fills the
 * bytes in order and hands them to Write, which takes the shared lock around header and payload.
 * Messages without a payload go straight to Write. SendQuery stands apart: it holds the same lock
 * while it writes its request and reads the answer.
 */
#include "hosts/lua/ScriptMessageWriter.h"

#include "core/scripting/protocol/ScriptPipeProtocol.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>

using namespace ScriptPipeProtocol;

int PipeHandle = -1;

std::recursive_timed_mutex& MessageWriterLock()
{
    // Built on first use, which the language makes thread-safe. Being recursive, it lets a thread
    // that already holds it for a group of messages call the writers without blocking on itself.
    static std::recursive_timed_mutex lock;
    return lock;
}

namespace {

// A message is a header and a payload, two writes that no other thread may
// come between.
void Write(ScriptMessageCode code, const void* payload, size_t size)
{
    std::lock_guard<std::recursive_timed_mutex> hold(MessageWriterLock());
    WriteMessage(PipeHandle, code, payload, size);
}

// A payload built field by field; doubles land at any offset.
class TPayload {
public:
    // The buffer does not grow afterwards, so the size must cover all fields that follow:
    // SendTextLine asks for n + 5, an int32 of 4, n text bytes and a NUL. The zero fill supplies
    // that NUL and any padding.
    explicit TPayload(size_t size) : bytes_(size, 0) {}
    TPayload& D(double v)
    {
        PutDouble(&bytes_[pos_], v);
        pos_ += 8;
        return *this;
    }
    TPayload& I(int32_t v)
    {
        PutInt32(&bytes_[pos_], v);
        pos_ += 4;
        return *this;
    }
    // Copies six doubles as they come; the caller must already have them in the order of the
    // message.
    TPayload& Matrix(const double* m)
    {
        for (int i = 0; i < 6; ++i)
            D(m[i]);
        return *this;
    }
    TPayload& Text(const char* s, size_t length)
    {
        // For "ab" two bytes are copied and the position moves by three. Room for the NUL is
        // needed even when the length is 0.
        std::memcpy(&bytes_[pos_], s, length);
        pos_ += length + 1; // the NUL is already there
        return *this;
    }
    TPayload& Points(const double* p, size_t count)
    {
        // With a count of 0 the pointer is not read, so it may then be null.
        for (size_t i = 0; i < 2 * count; ++i)
            D(p[i]);
        return *this;
    }
    void Send(ScriptMessageCode code) const
    {
        Write(code, bytes_.data(), bytes_.size());
    }

private:
    std::vector<uint8_t> bytes_;
    // Offset of the next field; it is not checked against the size of the buffer.
    size_t pos_ = 0;
};

size_t Length(const char* s)
{
    // Null counts as an empty text. Callers still replace the pointer by "" so that memcpy does
    // not get a null source.
    return s ? std::strlen(s) : 0;
}

void SendNamed(ScriptMessageCode code, const char* text)
{
    const size_t n = Length(text);
    TPayload(n + 1).Text(text ? text : "", n).Send(code);
}

bool IsCSpace(char c)
{
    // Listed by hand, so the result does not depend on the locale as isspace does.
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

} // namespace

void SendTextLine(const char* text, int32_t line)
{
    const size_t n = Length(text);
    TPayload(n + 5).I(line).Text(text ? text : "", n).Send(smTextLine);
}

void SendLayer(const char* layer)
{
    SendNamed(smLayer, layer);
}

void SendDefStart(const char* name)
{
    SendNamed(smDefStart, name);
}

void SendDefFinish()
{
    Write(smDefFinish, nullptr, 0);
}

void SendApplyTransform(const double* matrix)
{
    TPayload(kMatrixSize).Matrix(matrix).Send(smApplyTransform);
}

void SendClearTransform()
{
    Write(smClearTransform, nullptr, 0);
}

void SendRect(double x1, double y1, double x2, double y2)
{
    TPayload(kRectSize).D(x1).D(y1).D(x2).D(y2).Send(smRect);
}

void SendBox(double xc, double yc, double length, double width, double angle)
{
    TPayload(kBoxSize).D(xc).D(yc).D(length).D(width).D(angle).Send(smBox);
}

void SendTrapezoid(double x1, double y1, double x2, double y2, double x3, double y3, double x4,
                   double y4)
{
    TPayload(kTrapezoidSize).D(x1).D(y1).D(x2).D(y2).D(x3).D(y3).D(x4).D(y4).Send(smTrapezoid);
}

void SendRPoly(double xc, double yc, double xv, double yv, int32_t vertices)
{
    TPayload(kRPolySize).D(xc).D(yc).D(xv).D(yv).I(vertices).Send(smRPoly);
}

void SendPoly(int32_t count, const double* points)
{
    // A negative count becomes 0 before the cast could turn it into a huge size; the message then
    // goes out with an empty payload. A point takes 16 bytes, so three points make 48.
    const size_t n = count > 0 ? static_cast<size_t>(count) : 0;
    TPayload(16 * n).Points(points, n).Send(smPoly);
}

void SendWire(int32_t count, int32_t endStyle, double width, const double* points)
{
    const size_t n = count > 0 ? static_cast<size_t>(count) : 0;
    // Style (4 bytes) and width (8) make the 12; two points give 12 + 32 = 44 bytes. The width
    // lands at offset 4.
    TPayload(12 + 16 * n).I(endStyle).D(width).Points(points, n).Send(smWire);
}

void SendRouteWire(int32_t endStyle, double width, double spacing, double x1, double y1, double x2,
                   double y2)
{
    TPayload(kRouteWireSize).I(endStyle).D(width).D(spacing).D(x1).D(y1).D(x2).D(y2).Send(smRouteWire);
}

void SendRouteGrid(double xmin, double ymin, double xmax, double ymax, double gridx, double gridy)
{
    TPayload(kRouteGridSize).D(xmin).D(ymin).D(xmax).D(ymax).D(gridx).D(gridy).Send(smRouteGrid);
}

std::vector<int32_t> ParseRouteLayers(const char* p)
{
    std::vector<int32_t> out;
    // A pass reads one number and jumps behind the next comma, ignoring what stands between: "3,
    // 5x,,7" gives 3, 5, 0, 7, and "4," gives just 4. An empty text gives no number, only the
    // closing -1.
    while (*p && out.size() < 255) {
        // As the C library's long conversion reads a number: blanks, a sign,
        // digits; no digits give 0. Values beyond int32 saturate.
        while (IsCSpace(*p))
            ++p;
        bool negative = false;
        if (*p == '+' || *p == '-')
            negative = *p++ == '-';
        int64_t value = 0;
        while (*p >= '0' && *p <= '9') {
            // Digits stop counting once the value has passed the int32 maximum, so it stays far
            // below the int64 limit however long the number is: 99999999999 stops at 9999999999
            // and is then cut to 2147483647.
            if (value <= std::numeric_limits<int32_t>::max())
                value = value * 10 + (*p - '0');
            ++p;
        }
        // The sign goes on before the limits are applied, so that -2147483648 comes through
        // exactly.
        if (negative)
            value = -value;
        value = std::min<int64_t>(std::max<int64_t>(value, std::numeric_limits<int32_t>::min()),
                                  std::numeric_limits<int32_t>::max());
        out.push_back(static_cast<int32_t>(value));
        const char* comma = std::strchr(p, ',');
        p = comma ? comma + 1 : p + std::strlen(p);
    }
    out.push_back(-1);
    return out;
}

void SendRouteLayers(const char* layers)
{
    if (!layers)
        return;
    const std::vector<int32_t> numbers = ParseRouteLayers(layers);
    // The closing -1 is already among the numbers: "3,5" makes three of them, 12 bytes.
    TPayload payload(4 * numbers.size());
    for (int32_t n : numbers)
        payload.I(n);
    payload.Send(smRouteLayers);
}

void SendCircle(double xc, double yc, double radius)
{
    TPayload(kCircleSize).D(xc).D(yc).D(radius).Send(smCircle);
}

void SendArc(double xc, double yc, double xs, double ys, double xe, double ye, int32_t segments,
             int32_t clockwise, int32_t constantRadius)
{
    TPayload(kArcSize)
        .D(xc).D(yc).D(xs).D(ys).D(xe).D(ye)
        .I(segments).I(clockwise).I(constantRadius)
        .Send(smArc);
}

void SendRing(double xc, double yc, double radius, double width)
{
    TPayload(kRingSize).D(xc).D(yc).D(radius).D(width).Send(smRing);
}

void SendArcWire(double xc, double yc, double xs, double ys, double xe, double ye, double width,
                 int32_t endStyle, int32_t nodes, int32_t clockwise, int32_t constantRadius)
{
    TPayload(kArcWireSize)
        .D(xc).D(yc).D(xs).D(ys).D(xe).D(ye).D(width)
        .I(endStyle).I(nodes).I(clockwise).I(constantRadius)
        .Send(smArcWire);
}

void SendText(const char* text, const double* matrix)
{
    const size_t n = Length(text);
    TPayload(kMatrixSize + n + 1).Matrix(matrix).Text(text ? text : "", n).Send(smText);
}

void SendSymbol(const char* name, const double* matrix)
{
    const size_t n = Length(name);
    TPayload(kMatrixSize + n + 1).Matrix(matrix).Text(name ? name : "", n).Send(smSymbol);
}

void SendSnapNode(double x, double y, double angle)
{
    TPayload(kSnapNodeSize).D(x).D(y).D(angle).Send(smSnapNode);
}

void SendParameter(const char* name, double value)
{
    const size_t n = Length(name);
    TPayload(8 + n + 1).D(value).Text(name ? name : "", n).Send(smParameter);
}

void SendArray(double x, double y, double rows, double columns, double rowPitch,
               double columnPitch, double magnification, double angle, bool mirror,
               const char* name)
{
    // The name field has a fixed width, so a longer name is cut to leave at least one zero byte
    // behind it. A shorter one is padded by the zeros the buffer started with.
    const size_t n = std::min(Length(name), kArrayNameField - 1);
    TPayload(kArraySize)
        .D(x).D(y).D(rows).D(columns).D(rowPitch).D(columnPitch).D(magnification).D(angle)
        .D(mirror ? 1.0 : 0.0)
        .Text(name ? name : "", n)
        .Send(smArray);
}

void SendLeftOut(ScriptMessageCode code, ScriptLeftOutCause cause, const char* name)
{
    const size_t n = Length(name);
    // Two int32 values, the code of the object that was not sent and the cause, precede the name;
    // a null name travels as a lone NUL.
    TPayload(kLeftOutFixedSize + n + 1).I(code).I(cause).Text(name ? name : "", n).Send(smLeftOut);
}

bool SendQuery(double xmin, double ymin, double xmax, double ymax, std::vector<ScriptPolygon>& polygons)
{
    polygons.clear();
    // Kept until the reply has been read, so that no other thread's message can slip in between
    // question and answer.
    std::lock_guard<std::recursive_timed_mutex> hold(MessageWriterLock());
    uint8_t payload[kQuerySize];
    PutDouble(payload, xmin);
    PutDouble(payload + 8, ymin);
    PutDouble(payload + 16, xmax);
    PutDouble(payload + 24, ymax);
    // The reply is awaited only if the request went out. After a failed read the list may be
    // partly filled, so it is emptied again.
    if (!WriteMessage(PipeHandle, smQuery, payload, sizeof payload) || !ReadQueryReply(PipeHandle, polygons)) {
        polygons.clear();
        return false;
    }
    return true;
}

// The module `vorant`: each method checks its arguments, accepts them in
// several shapes and sends one message to the editor; the transformation
// methods return matrices.
#include "hosts/lua/ScriptMessageWriter.h"
#include "hosts/python/PythonBinding.h"
#include "hosts/python/PythonRun.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

namespace {

// One argument form tried for one argument count.
struct TForm {
    // Number of positional arguments the script must have passed for this form to be tried; a
    // tuple counts as one.
    int count;
    const char* format;
};

using ScriptPipeProtocol::ScriptLeftOutCause;
using ScriptPipeProtocol::lcBeyondMessage;
using ScriptPipeProtocol::lcNotANumber;

// The values of the form that matched, in the order of its format.
struct TValues {
    // Flat, whatever the nesting: "dddd" and "(dd)(dd)" both give four numbers in the same order.
    // Integers and flags are held as doubles too, which represent 32-bit values exactly.
    std::vector<double> num;
    // A copy, so it does not depend on the lifetime of the argument object.
    std::string text;
    const char* format = nullptr;
    // Set when a whole-number field of the form was given a number it
    // cannot carry: the object is named to the editor as left out.
    int32_t leftOut = 0;
};

// One slot per format unit; the parser writes through as many of the
// pointers as its format has units, and never through the others.
union TSlot {
    // The members share one address, so &s[k] suits whatever type the unit at that place writes.
    double d;
    int i;
    unsigned u;
    const char* s;
    PyObject* o;
};
// The longest form here, "dddddddIIpp", needs 11. The slots are passed one by one in two calls, so
// a larger number means extending both argument lists.
constexpr int kSlots = 16;

// Lets the interpreter parse the arguments, then walks the format again to collect the slots.
// Parentheses use no slot: for "(dd)d" and ((1, 2), 3) the slots 0, 1 and 2 give 1, 2, 3. On
// failure the interpreter's error stays pending, for Match to clear, and values is unchanged.
bool ParseForm(PyObject* args, const char* format, TValues& values)
{
    TSlot s[kSlots] = {};
    if (!pPyArg_ParseTuple(args, format, &s[0], &s[1], &s[2], &s[3], &s[4], &s[5], &s[6], &s[7],
                           &s[8], &s[9], &s[10], &s[11], &s[12], &s[13], &s[14], &s[15]))
        return false;
    values = TValues();
    values.format = format;
    int k = 0;
    for (const char* f = format; *f; ++f) {
        switch (*f) {
        case 'd': values.num.push_back(s[k++].d); break;
        case 'i': values.num.push_back(s[k++].i); break;
        case 'p': values.num.push_back(s[k++].i); break;
        case 'I': values.num.push_back(s[k++].u); break;
        // The increment in the condition is complete before the next operand is evaluated, so k -
        // 1 is the slot just tested.
        case 's': values.text = s[k++].s ? s[k - 1].s : ""; break;
        default: break;
        }
    }
    return true;
}

// The cause for which a number cannot go into a whole-number field of a
// message ('i' a signed, 'I' an unsigned 32-bit integer, 'p' a flag), or 0.
int32_t WholeFieldCause(char unit, double v)
{
    // Comes first, so that a NaN or an infinity is reported as such and not as a value out of
    // range. For a flag this is the only test.
    if (!std::isfinite(v))
        return lcNotANumber;
    // The bounds lie one outside the int32 range and are excluded, because a fraction is cut
    // toward zero: 2147483647.9 still fits as 2147483647, while 2147483648 does not.
    if (unit == 'i' && !(v > -2147483649.0 && v < 2147483648.0))
        return lcBeyondMessage;
    // Negative values down to the int32 minimum are accepted as well: they share their bits with a
    // large unsigned value, as -1 does with 4294967295.
    if (unit == 'I' && !(v > -2147483649.0 && v < 4294967296.0))
        return lcBeyondMessage;
    return 0;
}

// What a number argument reads as: no number at all (a text, a complex
// number), a double, or a whole number too large even for a double.
enum class TNumber { None, Read, BeyondDouble };
TNumber ReadNumber(PyObject* o, double& v);

// A form's number fields read as objects first. An integer too large even
// for a double reads as an infinity, as a literal beyond the double range
// does in the other languages: in a number field the editor leaves its
// object out as no finite number. In a whole-number field, such an integer,
// a NaN, an infinity or an integer beyond the field matches the form as an
// object left out, where the field's own unit would refuse it as a wrong
// argument (or, for "I", cut it to 32 bits).
bool LeftOutForm(PyObject* args, const char* format, TValues& values)
{
    // "O" accepts any object and takes one slot, like the unit it replaces, and the parentheses
    // stay, so the nesting is still checked: "(dd)i" becomes "(OO)O". The objects are borrowed and
    // need no release.
    std::string asObjects(format);
    for (char& c : asObjects)
        if (c == 'd' || c == 'i' || c == 'I' || c == 'p')
            c = 'O';
    TSlot s[kSlots] = {};
    if (!pPyArg_ParseTuple(args, asObjects.c_str(), &s[0], &s[1], &s[2], &s[3], &s[4], &s[5], &s[6], &s[7],
                           &s[8], &s[9], &s[10], &s[11], &s[12], &s[13], &s[14], &s[15])) {
        // The caller goes on to ParseForm, which must not start with an error pending.
        pPyErr_Clear();
        return false;
    }
    // Filled apart from values, so a form that fails halfway leaves no trace in the result.
    TValues read;
    read.format = format;
    bool beyondDouble = false;
    int k = 0;
    for (const char* f = format; *f; ++f) {
        if (*f == 's') {
            read.text = s[k].s ? s[k].s : "";
            ++k;
            continue;
        }
        if (*f != 'd' && *f != 'i' && *f != 'I' && *f != 'p')
            continue;
        double v = 0;
        const TNumber number = ReadNumber(s[k++].o, v);
        // Something that is no number makes the form fail; the next form may still fit.
        if (number == TNumber::None)
            return false;
        int32_t cause = 0;
        // For 10**400 in a "d" field the infinity is passed on and no cause is set. In a
        // whole-number field the cause is set too, and the object will not be sent.
        if (number == TNumber::BeyondDouble) {
            v = std::numeric_limits<double>::infinity();
            beyondDouble = true;
            if (*f != 'd')
                cause = lcBeyondMessage;
        } else if (*f != 'd') {
            cause = WholeFieldCause(*f, v);
        }
        read.num.push_back(v);
        // The first cause found is kept; later fields do not replace it.
        if (cause != 0 && read.leftOut == 0)
            read.leftOut = cause;
    }
    // Nothing out of the ordinary was found, so the form is left to ParseForm. Its stricter units
    // then decide, for example refusing the float 2.5 for an "i".
    if (read.leftOut == 0 && !beyondDouble)
        return false;
    values = read;
    return true;
}

// Tries the forms for the number of arguments left to right.
bool Match(PyObject* args, std::initializer_list<TForm> forms, TValues& values)
{
    // Of several forms with the same count, the first that fits wins. When none fits, no error is
    // left pending and the caller has to report one.
    const Py_ssize_t n = pPyTuple_Size(args);
    for (const TForm& form : forms) {
        if (form.count != n)
            continue;
        // Tried before ParseForm, since "I" would silently cut a number that is too large and "i"
        // would turn it into an argument error.
        if (LeftOutForm(args, form.format, values))
            return true;
        if (ParseForm(args, form.format, values))
            return true;
        // The failed form left an exception, which must be gone before the interpreter is called
        // again.
        pPyErr_Clear();
    }
    return false;
}

// Names the object of a form that matched with a value its message cannot
// carry; false when the values can be sent.
bool LeftOut(const TValues& v, ScriptPipeProtocol::ScriptMessageCode code, const char* name = nullptr)
{
    // Needed just for forms with whole-number units, as leftOut is not set for "d" fields. Callers
    // return zero after a true result, so the script goes on without the object.
    if (v.leftOut == 0)
        return false;
    SendLeftOut(code, static_cast<ScriptLeftOutCause>(v.leftOut), name);
    return true;
}

PyObject* Zero()
{
    // A new reference, which passes to the interpreter as the method's result.
    return pPyLong_FromLong(0);
}

// An unsigned 32-bit value travels as the signed integer of the same bits.
int32_t AsInt(double v)
{
    // Expects a value within int32, as the parser's "i" and "p" units deliver.
    return static_cast<int32_t>(static_cast<int64_t>(v));
}
int32_t AsUnsigned(double v)
{
    // The step through int64 keeps negative input defined, since converting a negative double
    // straight to an unsigned type is not. 4294967295 comes out as -1, the same 32 bits.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(v)));
}

// The matrix [[a, b, c], [d, e, f]] of six values (or a translation of two)
// in the order of the messages: a, d, b, e, c, f.
void MessageMatrix(const double* v, size_t count, double out[6])
{
    // Two values become an identity with a translation: (7, 9) gives 1, 0, 0, 1, 7, 9. Any other
    // count is taken to mean six values.
    if (count == 2) {
        const double m[6] = {1, 0, 0, 1, v[0], v[1]};
        std::memcpy(out, m, sizeof m);
        return;
    }
    // Turns rows into columns: [[1, 2, 3], [4, 5, 6]] goes out as 1, 4, 2, 5, 3, 6.
    const double m[6] = {v[0], v[3], v[1], v[4], v[2], v[5]};
    std::memcpy(out, m, sizeof m);
}

PyObject* ReturnMatrix(const double m[6])
{
    // Takes the values row by row, as scripts write them, and not in the column order that
    // MessageMatrix produces. The script gets a list of two lists.
    return pPy_BuildValue("[[ddd][ddd]]", m[0], m[1], m[2], m[3], m[4], m[5]);
}

bool IsNumber(PyObject* o)
{
    return o && pPyNumber_Check(o) == 1;
}

// The value of a number as a double; false (and no pending error) when it
// cannot be had.
bool ToDouble(PyObject* o, double& out)
{
    // Makes a new float object, released below. An integer beyond the double range raises an
    // overflow here and gives null.
    PyObject* f = pPyNumber_Float(o);
    if (!f) {
        pPyErr_Clear();
        return false;
    }
    out = pPyFloat_AsDouble(f);
    DecRef(f);
    // The conversion returns -1.0 on failure, which is also a valid value, so just the pending
    // error tells the two apart.
    if (pPyErr_Occurred()) {
        pPyErr_Clear();
        return false;
    }
    return true;
}

TNumber ReadNumber(PyObject* o, double& v)
{
    v = 0;
    if (!IsNumber(o))
        return TNumber::None;
    if (ToDouble(o, v))
        return TNumber::Read;
    // Separates the two reasons for having no double: 10**400 still converts to a whole number and
    // is BeyondDouble, a complex number converts to neither and is None.
    PyObject* whole = pPyNumber_Long(o);
    if (!whole) {
        pPyErr_Clear();
        return TNumber::None;
    }
    DecRef(whole);
    return TNumber::BeyondDouble;
}

// A number for a whole-number field, truncated toward zero; `cause` is set
// when it is no finite number or beyond the int32 of the field. False when
// it is no number at all.
bool ToWhole(PyObject* o, int32_t& out, int32_t& cause)
{
    // Unlike the parser's "i" unit this takes floats: 2.9 gives 2 and -2.9 gives -2. When a cause
    // is set, out stays 0 and the result is still true, so the caller has to look at the cause
    // before sending.
    double v = 0;
    out = 0;
    switch (ReadNumber(o, v)) {
    case TNumber::None: return false;
    // An integer too large even for a double is beyond the field.
    case TNumber::BeyondDouble: cause = lcBeyondMessage; return true;
    case TNumber::Read: break;
    }
    cause = WholeFieldCause('i', v);
    if (cause == 0)
        out = static_cast<int32_t>(v);
    return true;
}

// A tuple (or, where lists are allowed, a list made a tuple) of exactly two
// numbers, read into x and y.
bool Pair(PyObject* o, bool allowList, double* xy = nullptr)
{
    PyObject* t = o;
    // Set only when a list was converted, as only then is there a new reference to release; DecRef
    // ignores the null otherwise.
    PyObject* owned = nullptr;
    if (allowList && IsList(o))
        t = owned = pPyList_AsTuple(o);
    // The size is tested before the items are fetched, so no index error is raised. Fetched items
    // are borrowed and last as long as the tuple.
    bool ok = IsTuple(t) && pPyTuple_Size(t) == 2 && IsNumber(pPyTuple_GetItem(t, 0)) &&
              IsNumber(pPyTuple_GetItem(t, 1));
    // Without xy the call merely tests the shape. If the second number fails to convert, xy[0] has
    // already been written.
    if (ok && xy)
        ok = ToDouble(pPyTuple_GetItem(t, 0), xy[0]) && ToDouble(pPyTuple_GetItem(t, 1), xy[1]);
    DecRef(owned);
    return ok;
}

// A reference to a sequence argument as a tuple: a list is converted, a
// tuple taken as it is; null for anything else.
PyObject* AsTuple(PyObject* o)
{
    // Both successful branches give a reference the caller owns, a new tuple or the same one
    // counted once more, so callers release the result alike.
    if (IsList(o))
        return pPyList_AsTuple(o);
    if (IsTuple(o)) {
        IncRef(o);
        return o;
    }
    return nullptr;
}

// Reads the nodes into points (capacity doubles): the point count, or 0
// (the first node is not a pair), -1 (too many numbers), -2 (a node is
// missing), -3 (a flat coordinate is not a number), -4/-5 (x/y of a node is
// not a number).
int ReadPoints(double* points, Py_ssize_t capacity, PyObject* nodes)
{
    const Py_ssize_t n = pPyTuple_Size(nodes);
    PyObject* first = n > 0 ? pPyTuple_GetItem(nodes, 0) : nullptr;
    if (!first) {
        pPyErr_Clear();
        return 0;
    }
    // Numbers per item: 1 for a flat row of coordinates, 2 for a row of nodes. The first item
    // decides for the whole sequence, so the shapes cannot be mixed.
    int k = 1;
    if (!IsNumber(first)) {
        PyObject* t = AsTuple(first);
        const bool pair = t && pPyTuple_Size(t) == 2;
        DecRef(t);
        if (!pair)
            return 0;
        k = 2;
    }
    // Checked before anything is written to points. It also catches an odd flat list: five
    // coordinates give the caller a count of 5 / 2 = 2 and room for four, and 5 > 4 ends with -1.
    if (k * n > capacity)
        return -1;
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* item = pPyTuple_GetItem(nodes, i);
        if (!item) {
            pPyErr_Clear();
            return -2;
        }
        if (k == 1) {
            if (!IsNumber(item) || !ToDouble(item, points[i]))
                return -3;
            continue;
        }
        // Unlike the first node, which must have exactly two elements, later ones need at least
        // two, and further elements are not read.
        PyObject* t = AsTuple(item);
        PyObject* x = t && pPyTuple_Size(t) >= 1 ? pPyTuple_GetItem(t, 0) : nullptr;
        PyObject* y = t && pPyTuple_Size(t) >= 2 ? pPyTuple_GetItem(t, 1) : nullptr;
        int result = 0;
        if (!IsNumber(x) || !ToDouble(x, points[2 * i]))
            result = -4;
        else if (!IsNumber(y) || !ToDouble(y, points[2 * i + 1]))
            result = -5;
        // Only now, after both coordinates are copied, because x and y are borrowed from this
        // tuple.
        DecRef(t);
        if (result)
            return result;
    }
    // Flat input has two items to a point, so six numbers return 3, as do three pairs.
    return static_cast<int>(k == 2 ? n : n / 2);
}

std::string WithCode(const char* format, int code)
{
    // The format must contain exactly one %d; a longer text is cut to the buffer.
    char text[128];
    std::snprintf(text, sizeof text, format, code);
    return text;
}

// ---------------------------------------------------------------- methods

PyObject* M_layer(PyObject*, PyObject* args)
{
    // An integer is tried first and sent as a text with a leading "#", so layer(5) sends "#5".
    // Integers outside 0 to 255 are refused at once and not tried as a name.
    int number = 0;
    if (pPyArg_ParseTuple(args, "i", &number)) {
        if (number < 0 || number > 255)
            return ReportArgumentError("Layer: error in arguments.");
        const std::string text = "#" + std::to_string(number);
        SendLayer(text.c_str());
        return Zero();
    }
    // The error of the failed integer parse has to go before the arguments are parsed again as a
    // text.
    pPyErr_Clear();
    const char* name = nullptr;
    if (pPyArg_ParseTuple(args, "s", &name) && name) {
        SendLayer(name);
        return Zero();
    }
    return ReportArgumentError("Layer: error in arguments.");
}

PyObject* M_rectangle(PyObject*, PyObject* args)
{
    TValues v;
    // The four forms all yield the same four numbers, so the sending code need not know which one
    // matched. The other methods built on Match rely on this too.
    if (!Match(args, {{4, "dddd"}, {2, "(dd)(dd)"}, {1, "(dddd)"}, {1, "((dd)(dd))"}}, v))
        return ReportArgumentError("Rectangle: error in arguments.");
    SendRect(v.num[0], v.num[1], v.num[2], v.num[3]);
    return Zero();
}

PyObject* M_box(PyObject*, PyObject* args)
{
    TValues v;
    if (!Match(args,
               {{5, "ddddd"}, {4, "(dd)ddd"}, {3, "(dd)(dd)d"}, {1, "(ddddd)"}, {1, "((dd)ddd)"},
                {1, "((dd)(dd)d)"}},
               v))
        return ReportArgumentError("Box: error in arguments.");
    SendBox(v.num[0], v.num[1], v.num[2], v.num[3], v.num[4]);
    return Zero();
}

PyObject* M_trapezoid(PyObject*, PyObject* args)
{
    TValues v;
    if (!Match(args,
               {{8, "dddddddd"}, {4, "(dd)(dd)(dd)(dd)"}, {1, "(dddddddd)"},
                {1, "((dd)(dd)(dd)(dd))"}},
               v))
        return ReportArgumentError("Trapezoid: error in arguments.");
    const std::vector<double>& n = v.num;
    SendTrapezoid(n[0], n[1], n[2], n[3], n[4], n[5], n[6], n[7]);
    return Zero();
}

PyObject* M_rpoly(PyObject*, PyObject* args)
{
    TValues v;
    if (!Match(args, {{5, "ddddi"}, {3, "(dd)(dd)i"}, {1, "(ddddi)"}, {1, "((dd)(dd)i)"}}, v))
        return ReportArgumentError("Regular polygon: error in arguments.");
    // The vertex count is the one field here that can be out of range. This check must precede
    // AsInt, which expects a value that fits.
    if (LeftOut(v, ScriptPipeProtocol::smRPoly))
        return Zero();
    SendRPoly(v.num[0], v.num[1], v.num[2], v.num[3], AsInt(v.num[4]));
    return Zero();
}

// Accepts the nodes either as separate arguments or as one tuple or list, in both cases flat or as
// pairs. Both ways end with seq, an owned tuple, and count, the expected points, for ReadPoints to
// read.
PyObject* M_polygon(PyObject*, PyObject* args)
{
    const Py_ssize_t n = pPyTuple_Size(args);
    if (n == 0)
        return ReportArgumentError("Polygon: missing arguments.");
    PyObject* seq = nullptr;
    Py_ssize_t count = 0;
    if (n == 1) {
        seq = AsTuple(pPyTuple_GetItem(args, 0));
        if (!seq)
            return ReportArgumentError("Polygon: error in arguments.");
        const Py_ssize_t length = pPyTuple_Size(seq);
        if (length == 1) {
            DecRef(seq);
            return ReportArgumentError("Polygon: not enough nodes.");
        }
        // An empty sequence leaves this null and ends in the error branch below.
        PyObject* first = length > 0 ? pPyTuple_GetItem(seq, 0) : nullptr;
        if (IsNumber(first))
            count = length / 2;
        else if (first && Pair(first, true))
            count = length;
        else {
            DecRef(seq);
            return ReportArgumentError("Polygon: error in arguments.");
        }
    } else {
        PyObject* first = pPyTuple_GetItem(args, 0);
        if (IsNumber(first))
            count = n / 2;
        else if (Pair(first, false))
            count = n;
        else
            return ReportArgumentError("Polygon: error in arguments.");
        // The argument tuple is only borrowed; counting it once more lets both branches share the
        // release after ReadPoints.
        IncRef(args);
        seq = args;
    }
    // Sized from the guess made on the first item; ReadPoints checks it against the real length
    // and every node.
    std::vector<double> points(static_cast<size_t>(2 * count));
    const int result = ReadPoints(points.data(), 2 * count, seq);
    DecRef(seq);
    if (result < 1)
        return ReportArgumentError(WithCode("Polygon: error in arguments (%d).", result).c_str());
    SendPoly(result, points.data());
    return Zero();
}

// Style and width come first, then the nodes as flat numbers or as one sequence. In wire(0, 2, 0,
// 0, 10, 0) the slice from index 2 has four numbers, so count is 2.
PyObject* M_wire(PyObject*, PyObject* args)
{
    const Py_ssize_t n = pPyTuple_Size(args);
    if (n < 3)
        return ReportArgumentError("Wire: missing arguments.");
    PyObject* styleArg = pPyTuple_GetItem(args, 0);
    PyObject* widthArg = pPyTuple_GetItem(args, 1);
    int32_t style = 0, styleCause = 0;
    double width = 0;
    // The style goes through ToWhole, so a float is cut and a number beyond the field sets
    // styleCause without failing the call.
    if (!IsNumber(widthArg) || !ToWhole(styleArg, style, styleCause) || !ToDouble(widthArg, width))
        return ReportArgumentError("Wire: error in arguments.");
    PyObject* third = pPyTuple_GetItem(args, 2);
    PyObject* seq = nullptr;
    Py_ssize_t count = 0;
    if (IsNumber(third)) {
        // A new tuple, owned like the result of AsTuple in the other branch. With a single
        // coordinate count is 0, and ReadPoints answers -1 for want of room.
        seq = pPyTuple_GetSlice(args, 2, n);
        count = (n - 2) / 2;
    } else {
        // A sequence of nodes must be the last argument; anything after it is refused.
        if (n != 3)
            return ReportArgumentError("Wire: error in arguments.");
        seq = AsTuple(third);
        const Py_ssize_t length = seq ? pPyTuple_Size(seq) : 0;
        PyObject* first = length > 1 ? pPyTuple_GetItem(seq, 0) : nullptr;
        if (IsNumber(first))
            count = length / 2;
        else if (first && Pair(first, false))
            count = length;
        else {
            DecRef(seq);
            return ReportArgumentError("Wire: error in arguments.");
        }
    }
    std::vector<double> points(static_cast<size_t>(2 * count));
    const int result = seq ? ReadPoints(points.data(), 2 * count, seq) : 0;
    DecRef(seq);
    if (result <= 0)
        return ReportArgumentError(WithCode("Wire: error in arguments (%d).", result).c_str());
    // Looked at only after the nodes have been read, so malformed nodes are reported as an
    // argument error even when the style is out of range too.
    if (styleCause != 0)
        SendLeftOut(ScriptPipeProtocol::smWire, static_cast<ScriptLeftOutCause>(styleCause));
    else
        SendWire(result, style, width, points.data());
    return Zero();
}

PyObject* M_autowire(PyObject*, PyObject* args)
{
    const Py_ssize_t n = pPyTuple_Size(args);
    if (n < 4)
        return ReportArgumentError("Autowire: missing arguments.");
    PyObject* a0 = pPyTuple_GetItem(args, 0);
    PyObject* a1 = pPyTuple_GetItem(args, 1);
    PyObject* a2 = pPyTuple_GetItem(args, 2);
    int32_t style = 0, styleCause = 0;
    double width = 0, spacing = 0;
    if (!IsNumber(a1) || !IsNumber(a2) || !ToWhole(a0, style, styleCause) || !ToDouble(a1, width) ||
        !ToDouble(a2, spacing))
        return ReportArgumentError(
            "Autowire: error in arguments, style, width and spacing need to be numbers.");
    // Start x and y, then end x and y; the three accepted shapes below all fill this same array.
    double p[4] = {};
    PyObject* fourth = pPyTuple_GetItem(args, 3);
    // Two nodes read from a sequence with room for four numbers; false
    // when the error has been reported.
    const auto readTwo = [&p](PyObject* seq) {
        // A null sequence counts as result 0 and is reported like a bad first node.
        const int result = seq ? ReadPoints(p, 4, seq) : 0;
        if (result > 0)
            return true;
        ReportArgumentError(WithCode("Autowire4: error in arguments (%d).", result).c_str());
        return false;
    };
    if (IsNumber(fourth)) {
        // Seven arguments give (7 - 3) / 2 = 2. Eight pass this division as well, but then
        // ReadPoints finds five numbers for four places and reports -1.
        if ((n - 3) / 2 != 2)
            return ReportArgumentError("Autowire: must have two nodes.");
        PyObject* seq = pPyTuple_GetSlice(args, 3, n);
        const bool ok = readTwo(seq);
        DecRef(seq);
        // The exception has already been set by readTwo, so null is returned without a second
        // report.
        if (!ok)
            return nullptr;
    } else if (n == 5) {
        // Start and end as separate arguments must be tuples, since lists are not allowed here; p
        // + 2 is where the end node begins.
        if (!Pair(fourth, false, p))
            return ReportArgumentError("Autowire: error in start node.");
        if (!Pair(pPyTuple_GetItem(args, 4), false, p + 2))
            return ReportArgumentError("Autowire: error in end node.");
    } else if (n == 4) {
        PyObject* seq = AsTuple(fourth);
        const Py_ssize_t length = seq ? pPyTuple_Size(seq) : 0;
        if (!seq || length == 1) {
            DecRef(seq);
            return ReportArgumentError("Autowire: error in arguments.");
        }
        PyObject* first = length > 0 ? pPyTuple_GetItem(seq, 0) : nullptr;
        bool two = false;
        // Flat numbers count in twos and pairs one by one, so both (0, 0, 5, 5) and ((0, 0), (5,
        // 5)) pass.
        if (IsNumber(first))
            two = length / 2 == 2;
        else if (first && Pair(first, false))
            two = length == 2;
        else {
            DecRef(seq);
            return ReportArgumentError("Autowire: error in start or end node.");
        }
        if (!two) {
            DecRef(seq);
            return ReportArgumentError("Autowire: must have two nodes.");
        }
        const bool ok = readTwo(seq);
        DecRef(seq);
        if (!ok)
            return nullptr;
    } else {
        return ReportArgumentError("Autowire: error in arguments.");
    }
    if (styleCause != 0)
        SendLeftOut(ScriptPipeProtocol::smRouteWire, static_cast<ScriptLeftOutCause>(styleCause));
    else
        SendRouteWire(style, width, spacing, p[0], p[1], p[2], p[3]);
    return Zero();
}

PyObject* M_autowiregrid(PyObject*, PyObject* args)
{
    TValues v;
    if (!Match(args,
               {{6, "dddddd"}, {4, "(dd)(dd)dd"}, {3, "(dd)(dd)(dd)"}, {3, "((dd)(dd))dd"},
                {2, "((dd)(dd))(dd)"}, {2, "dd"}, {1, "(dddddd)"}, {1, "((dd)(dd)(dd))"},
                {1, "((dd)(dd)dd)"}, {1, "(dd)"}},
               v))
        return ReportArgumentError("Autowiregrid: error in arguments.");
    // The short form gives just the two grid values, so four zeros are put in front as the box:
    // (5, 10) becomes 0, 0, 0, 0, 5, 10.
    if (v.num.size() == 2)
        v.num.insert(v.num.begin(), 4, 0.0);
    const std::vector<double>& n = v.num;
    SendRouteGrid(n[0], n[1], n[2], n[3], n[4], n[5]);
    return Zero();
}

PyObject* M_autowirelayers(PyObject*, PyObject* args)
{
    TValues v;
    if (!Match(args, {{1, "s"}, {1, "(s)"}}, v))
        return ReportArgumentError("Autowirelayers: error in arguments.");
    // The text goes on unparsed; ParseRouteLayers turns it into numbers, reading an entry without
    // digits as 0.
    SendRouteLayers(v.text.c_str());
    return Zero();
}

PyObject* M_circle(PyObject*, PyObject* args)
{
    TValues v;
    if (!Match(args, {{3, "ddd"}, {2, "(dd)d"}, {1, "(ddd)"}, {1, "((dd)d)"}}, v))
        return ReportArgumentError("Circle: error in arguments.");
    SendCircle(v.num[0], v.num[1], v.num[2]);
    return Zero();
}

PyObject* M_arc(PyObject*, PyObject* args)
{
    TValues v;
    if (!Match(args,
               {{9, "ddddddIpp"}, {6, "(dd)(dd)(dd)Ipp"}, {4, "((dd)(dd)(dd))Ipp"},
                {1, "(ddddddIpp)"}, {1, "((dd)(dd)(dd)Ipp)"}},
               v))
        return ReportArgumentError("Arc: error in arguments.");
    if (LeftOut(v, ScriptPipeProtocol::smArc))
        return Zero();
    const std::vector<double>& n = v.num;
    // The segment count was read unsigned and keeps its bits; the two flags are 0 or 1 from the
    // "p" unit.
    SendArc(n[0], n[1], n[2], n[3], n[4], n[5], AsUnsigned(n[6]), AsInt(n[7]), AsInt(n[8]));
    return Zero();
}

PyObject* M_ring(PyObject*, PyObject* args)
{
    TValues v;
    if (!Match(args, {{4, "dddd"}, {3, "(dd)dd"}, {1, "(dddd)"}, {1, "((dd)dd)"}}, v))
        return ReportArgumentError("Ring: error in arguments.");
    SendRing(v.num[0], v.num[1], v.num[2], v.num[3]);
    return Zero();
}

PyObject* M_arcwire(PyObject*, PyObject* args)
{
    TValues v;
    if (!Match(args,
               {{11, "dddddddIIpp"}, {8, "(dd)(dd)(dd)dIIpp"}, {6, "((dd)(dd)(dd))dIIpp"},
                {1, "(dddddddIIpp)"}, {1, "((dd)(dd)(dd)dIIpp)"}},
               v))
        return ReportArgumentError("Arcwire: error in arguments.");
    if (LeftOut(v, ScriptPipeProtocol::smArcWire))
        return Zero();
    const std::vector<double>& n = v.num;
    // End style and node count are both unsigned fields, followed by the two flags.
    SendArcWire(n[0], n[1], n[2], n[3], n[4], n[5], n[6], AsUnsigned(n[7]), AsUnsigned(n[8]),
                AsInt(n[9]), AsInt(n[10]));
    return Zero();
}

// The forms of a text with its placement: a matrix or a translation.
bool MatchPlaced(PyObject* args, TValues& v)
{
    // The forms give either six numbers or two, the two cases MessageMatrix tells apart by the
    // count.
    return Match(args,
                 {{7, "sdddddd"}, {3, "s(ddd)(ddd)"}, {3, "sdd"}, {2, "s((ddd)(ddd))"},
                  {2, "s(dddddd)"}, {2, "s(dd)"}, {1, "(sdddddd)"}, {1, "(s((ddd)(ddd)))"},
                  {1, "(sdd)"}, {1, "(s(dd))"}},
                 v);
}

PyObject* M_text(PyObject*, PyObject* args)
{
    TValues v;
    if (!MatchPlaced(args, v))
        return ReportArgumentError("Text: error in arguments.");
    double m[6];
    MessageMatrix(v.num.data(), v.num.size(), m);
    SendText(v.text.c_str(), m);
    return Zero();
}

PyObject* M_symbol(PyObject*, PyObject* args)
{
    TValues v;
    if (!MatchPlaced(args, v))
        return ReportArgumentError("Symbol: error in arguments.");
    double m[6];
    MessageMatrix(v.num.data(), v.num.size(), m);
    SendSymbol(v.text.c_str(), m);
    return Zero();
}

PyObject* M_parameter(PyObject*, PyObject* args)
{
    const char* name = nullptr;
    double value = 0;
    // Parsed directly and not through Match, so an integer too large for a double is an argument
    // error here.
    if (!pPyArg_ParseTuple(args, "sd", &name, &value) || !name)
        return ReportArgumentError("Parameter: error in arguments.");
    SendParameter(name, value);
    return Zero();
}

PyObject* M_symbolarray(PyObject*, PyObject* args)
{
    TValues v;
    if (!Match(args,
               {{10, "sddiiddddi"}, {9, "s(dd)iiddddi"}, {1, "(sddiiddddi)"},
                {1, "(s(dd)iiddddi)"}},
               v))
        return ReportArgumentError("Array: error in arguments.");
    // Rows, columns and the mirror value can each be out of range. The name goes along so that the
    // editor can say which array is missing.
    if (LeftOut(v, ScriptPipeProtocol::smArray, v.text.c_str()))
        return Zero();
    const std::vector<double>& n = v.num;
    // The name is not among the numbers, so n[0] is x. The rows and columns are whole by now and
    // become doubles again for the message; any mirror value but 0 means mirrored.
    SendArray(n[0], n[1], AsInt(n[2]), AsInt(n[3]), n[4], n[5], n[6], n[7], AsInt(n[8]) != 0,
              v.text.c_str());
    return Zero();
}

PyObject* M_snapnode(PyObject*, PyObject* args)
{
    TValues v;
    if (!Match(args, {{3, "ddd"}, {2, "(dd)d"}, {1, "(ddd)"}, {1, "((dd)d)"}}, v))
        return ReportArgumentError("Snapnode: error in arguments.");
    SendSnapNode(v.num[0], v.num[1], v.num[2]);
    return Zero();
}

PyObject* M_startsymboldef(PyObject*, PyObject* args)
{
    TValues v;
    if (!Match(args, {{1, "s"}}, v))
        return ReportArgumentError("Startsymboldef: error in arguments.");
    SendDefStart(v.text.c_str());
    return Zero();
}

PyObject* M_endsymboldef(PyObject*, PyObject* args)
{
    if (pPyTuple_Size(args) != 0)
        return ReportArgumentError("Endsymboldef: error in arguments.");
    SendDefFinish();
    return Zero();
}

PyObject* M_applytransform(PyObject*, PyObject* args)
{
    TValues v;
    if (!Match(args,
               {{6, "dddddd"}, {2, "(ddd)(ddd)"}, {2, "dd"}, {1, "(dddddd)"}, {1, "((ddd)(ddd))"},
                {1, "(dd)"}},
               v))
        return ReportArgumentError("Applytransform: error in arguments.");
    double m[6];
    MessageMatrix(v.num.data(), v.num.size(), m);
    SendApplyTransform(m);
    return Zero();
}

PyObject* M_cleartransform(PyObject*, PyObject* args)
{
    if (pPyTuple_Size(args) != 0)
        return ReportArgumentError("Cleartransform: error in arguments.");
    SendClearTransform();
    return Zero();
}

PyObject* M_identity(PyObject*, PyObject* args)
{
    if (pPyTuple_Size(args) != 0)
        return ReportArgumentError("Identity: error in arguments.");
    // Written in rows, [[1, 0, 0], [0, 1, 0]], as ReturnMatrix expects.
    const double m[6] = {1, 0, 0, 0, 1, 0};
    return ReturnMatrix(m);
}

// The forms of a matrix followed by `extra` numbers, the first two of which
// may be given as a pair.
bool MatchMatrix(PyObject* args, int extra, TValues& v)
{
    // Whatever form matches, num holds the matrix row by row at 0 to 5 and the extra numbers from
    // 6 on: two for translate, three for rotate, four for scale. A new form must keep that order
    // and total.
    switch (extra) {
    case 2:
        return Match(args,
                     {{8, "dddddddd"}, {7, "dddddd(dd)"}, {3, "(ddd)(ddd)(dd)"},
                      {3, "(dddddd)dd"}, {3, "((ddd)(ddd))dd"}, {2, "((ddd)(ddd))(dd)"},
                      {2, "(dddddd)(dd)"}, {1, "(dddddddd)"}, {1, "((dddddd)(dd))"},
                      {1, "(((ddd)(ddd))dd)"}, {1, "(((ddd)(ddd))(dd))"}, {1, "((ddd)(ddd)(dd))"},
                      {1, "((ddd)(ddd)dd)"}},
                     v);
    case 3:
        return Match(args,
                     {{9, "ddddddddd"}, {8, "dddddd(dd)d"}, {4, "(ddd)(ddd)(dd)d"},
                      {4, "(dddddd)ddd"}, {4, "((ddd)(ddd))ddd"}, {3, "((ddd)(ddd))(dd)d"},
                      {3, "(dddddd)(dd)d"}, {1, "(ddddddddd)"}, {1, "((dddddd)(dd)d)"},
                      {1, "(((ddd)(ddd))ddd)"}, {1, "(((ddd)(ddd))(dd)d)"},
                      {1, "((ddd)(ddd)(dd)d)"}, {1, "((ddd)(ddd)ddd)"}},
                     v);
    default:
        return Match(args,
                     {{10, "dddddddddd"}, {9, "dddddd(dd)dd"}, {5, "(ddd)(ddd)(dd)dd"},
                      {5, "(dddddd)dddd"}, {5, "((ddd)(ddd))dddd"}, {4, "((ddd)(ddd))(dd)dd"},
                      {4, "(dddddd)(dd)dd"}, {1, "(dddddddddd)"}, {1, "((dddddd)(dd)dd)"},
                      {1, "(((ddd)(ddd))dddd)"}, {1, "(((ddd)(ddd))(dd)dd)"},
                      {1, "((ddd)(ddd)(dd)dd)"}, {1, "((ddd)(ddd)dddd)"}},
                     v);
    }
}

PyObject* M_translate(PyObject*, PyObject* args)
{
    TValues v;
    if (!MatchMatrix(args, 2, v))
        return ReportArgumentError("Translate: error in arguments.");
    double m[6];
    // Copies the first six numbers, the matrix. The shift is then added to its last column, so it
    // acts after the matrix: the identity moved by (3, 4) gives [[1, 0, 3], [0, 1, 4]].
    std::memcpy(m, v.num.data(), sizeof m);
    m[2] += v.num[6];
    m[5] += v.num[7];
    return ReturnMatrix(m);
}

PyObject* M_rotate(PyObject*, PyObject* args)
{
    TValues v;
    if (!MatchMatrix(args, 3, v))
        return ReportArgumentError("Rotate: error in arguments.");
    const double* n = v.num.data();
    const double a = n[0], b = n[1], c = n[2], d = n[3], e = n[4], f = n[5];
    const double cx = n[6], cy = n[7];
    const double theta = n[8] * 3.141592653589793 / 180.0;
    const double co = std::cos(theta), si = std::sin(theta);
    // The rotation acts after the given matrix. The last column is taken relative to the centre,
    // turned and moved back: with [[1, 0, 2], [0, 1, 0]], centre (1, 0) and 90 degrees, (2, 0)
    // goes to (1, 1), and the result is [[0, -1, 1], [1, 0, 1]] up to rounding.
    const double m[6] = {a * co - d * si,
                         b * co - e * si,
                         (c - cx) * co - (f - cy) * si + cx,
                         a * si + d * co,
                         b * si + e * co,
                         (c - cx) * si + (f - cy) * co + cy};
    return ReturnMatrix(m);
}

PyObject* M_scale(PyObject*, PyObject* args)
{
    TValues v;
    if (!MatchMatrix(args, 4, v))
        return ReportArgumentError("Scale: error in arguments.");
    const double* n = v.num.data();
    const double cx = n[6], cy = n[7], sx = n[8], sy = n[9];
    // The first row is scaled by sx and the second by sy, with the centre kept in place: a
    // translation of 5 with centre 1 and factor 2 becomes (5 - 1) * 2 + 1 = 9.
    const double m[6] = {n[0] * sx, n[1] * sx, (n[2] - cx) * sx + cx,
                         n[3] * sy, n[4] * sy, (n[5] - cy) * sy + cy};
    return ReturnMatrix(m);
}

PyObject* M_errorlineno(PyObject*, PyObject* args)
{
    int line = 0;
    const char* file = nullptr;
    if (pPyArg_ParseTuple(args, "is", &line, &file)) {
        // "<string>" is the file name Python gives to code run from a text. Lines of imported
        // module files are therefore not recorded, as they would not be lines of the script.
        if (file && std::strcmp(file, "<string>") == 0)
            ErrorLine = line;
    } else {
        // Wrong arguments are ignored, since this runs while another error is being reported.
        pPyErr_Clear();
    }
    return Zero();
}

// METH_VARARGS makes the interpreter pass the arguments as one tuple, which the methods rely on.
// The entry of nulls ends the table and must stay last.
PyMethodDef ScriptMethods[] = {
    {"layer", M_layer, METH_VARARGS, "Changes the current layer."},
    {"rectangle", M_rectangle, METH_VARARGS, "Insert a rectangle."},
    {"box", M_box, METH_VARARGS, "Insert a box."},
    {"trapezoid", M_trapezoid, METH_VARARGS, "Insert a trapezoid."},
    {"rpoly", M_rpoly, METH_VARARGS, "Insert a regular polygon."},
    {"polygon", M_polygon, METH_VARARGS, "Insert a polygon."},
    {"wire", M_wire, METH_VARARGS, "Insert a wire."},
    {"autowire", M_autowire, METH_VARARGS, "Insert an autorouted wire."},
    {"autowiregrid", M_autowiregrid, METH_VARARGS, "Specifies grid for autorouting."},
    {"autowirelayers", M_autowirelayers, METH_VARARGS, "Specifies layers for autorouting"},
    {"circle", M_circle, METH_VARARGS, "Insert a circle."},
    {"arc", M_arc, METH_VARARGS, "Insert a circle-segment."},
    {"ring", M_ring, METH_VARARGS, "Insert a ring."},
    {"arcwire", M_arcwire, METH_VARARGS, "Insert an arc-wire."},
    {"text", M_text, METH_VARARGS, "Insert a text string."},
    {"symbol", M_symbol, METH_VARARGS, "Insert a symbol instance."},
    {"parameter", M_parameter, METH_VARARGS, "Insert a symbol parameter."},
    {"symbolarray", M_symbolarray, METH_VARARGS, "Insert an array of symbol instances."},
    {"snapnode", M_snapnode, METH_VARARGS, "Insert a snap node."},
    {"startsymboldef", M_startsymboldef, METH_VARARGS, "Start a symbol definition"},
    {"endsymboldef", M_endsymboldef, METH_VARARGS, "End a symbol definition"},
    {"applytransform", M_applytransform, METH_VARARGS,
     "Apply a transform to all objects that follow"},
    {"cleartransform", M_cleartransform, METH_VARARGS, "Clear the transform"},
    {"identity", M_identity, METH_VARARGS, "returns an identity transformation matrix"},
    {"translate", M_translate, METH_VARARGS, "Translates a transformation matrix"},
    {"rotate", M_rotate, METH_VARARGS, "Rotates a transformation matrix"},
    {"scale", M_scale, METH_VARARGS, "Scales a transformation matrix"},
    {"errorlineno", M_errorlineno, METH_VARARGS, "Retrieves the line number when an error occurs."},
    {nullptr, nullptr, 0, nullptr},
};

// Refers to the method table and has to outlive the module, hence its static lifetime. The -1 says
// that the module keeps its state in globals.
PyModuleDef ScriptModule = {
    PyModuleDef_HEAD_INIT, "vorant", nullptr, -1, ScriptMethods, nullptr, nullptr, nullptr, nullptr,
};

// Every entry point a method may call.
bool MethodEntriesBound()
{
    // Includes what ReportArgumentError needs, such as pPyRun_SimpleString and the TypeError
    // variable. A method that starts to use another pointer needs it added here, because the
    // methods call without testing.
    return pPyArg_ParseTuple && pPyTuple_Size && pPyTuple_GetItem && pPyTuple_GetSlice &&
           pPyList_AsTuple && pPyNumber_Check && pPyNumber_Float && pPyNumber_Long &&
           pPyFloat_AsDouble && pPyLong_AsLong && pPyLong_FromLong && pPy_BuildValue &&
           pPyErr_Clear && pPyErr_Occurred && pPyErr_SetString && pPyRun_SimpleString &&
           pPy_DecRef && pPyExc_TypeError;
}

// Called by the interpreter when a script first imports the module, not at registration.
PyObject* InitScriptModule()
{
    // A module whose methods could call a missing entry point is not made;
    // the import then fails with the interpreter's own error.
    if (!MethodEntriesBound())
        return nullptr;
    if (!pPyModule_Create2) {
        // Without a display the box goes to standard error; the import
        // then fails with the interpreter's own error.
        std::fputs("Error: Missing pyModule_Create2() function...\n", stderr);
        return nullptr;
    }
    return pPyModule_Create2(&ScriptModule, 1013);
}

} // namespace

void RegisterScriptModule()
{
    // Has to happen before the interpreter is initialized, since the table of built-in modules is
    // read from then on. Without the entry point the module stays unknown and its import fails.
    if (pPyImport_AppendInittab)
        pPyImport_AppendInittab("vorant", &InitScriptModule);
}

// Records the script line and the text of an argument error and raises it as a TypeError. It
// returns null, the sign of an exception to the interpreter, so methods can return its result
// directly.
PyObject* ReportArgumentError(const char* text)
{
    // Python code must not be run with an exception pending.
    pPyErr_Clear();
    // Frame 0 of the stack is this snippet and frame 1 the Python code that called the failing
    // method, as C functions have no frame there. Its line comes back through M_errorlineno, which
    // stores it in ErrorLine.
    pPyRun_SimpleString("from inspect import getframeinfo, stack\n"
                        "caller = getframeinfo(stack()[1][0])\n"
                        "vorant.errorlineno(caller.lineno,caller.filename)");
    ErrorText = text;
    // An exception already pending at this point is kept and not replaced by the TypeError.
    if (!pPyErr_Occurred())
        pPyErr_SetString(*pPyExc_TypeError, text);
    return nullptr;
}

// The CIF statements of every record kind, beside the writer that asks the
// records for them: a reader of this format finds its whole form here.

#include "core/formats/stream/SaveCIF.h"

#include "components/DlgPolygon.h"
#include "core/document/Q5Symbol.h"
#include "core/formats/stream/SaveObjects.h"
#include "core/objects/DpArc.h"
#include "core/objects/DpArray.h"
#include "core/objects/DpBitmap.h"
#include "core/objects/DpBox.h"
#include "core/objects/DpCircle.h"
#include "core/objects/DpComment.h"
#include "core/objects/DpGroup.h"
#include "core/objects/DpMeasurement.h"
#include "core/objects/DpParameter.h"
#include "core/objects/DpPoly.h"
#include "core/objects/DpRPoly.h"
#include "core/objects/DpRect.h"
#include "core/objects/DpRing.h"
#include "core/objects/DpScript.h"
#include "core/objects/DpSnapNode.h"
#include "core/objects/DpSymbol.h"
#include "core/objects/DpTrapezoid.h"
#include "core/objects/DpWire.h"
#include "core/objects/DpWireOutline.h"
#include "core/objects/KindShared.h"
#include "core/objects/KindViews.h"
#include "foundation/KtStackRoom.h"

#include <QString>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <numbers>
#include <string>
#include <string_view>
#include <vector>

namespace {

using saveobjects::LeftOut;
using saveobjects::PlacesNothing;
using saveobjects::NoteReference;
using vorkinds::Composed;
using vorkinds::CutUtf8;
using vorkinds::General;
using vorkinds::Int;
using vorkinds::kDeg;
using vorkinds::PowerOfTenDividing;
using vorkinds::Thousandths;
using vorkinds::Utf8;
using vorwire::PointsOf;
using vorwire::SnappedOutline;

// Relies on the order of the kind constants: whatever lies from okRect to okScript, both included,
// is filtered by layer before it is written. A new kind put between them gets that treatment too.
bool CarriesLayerOutput(int kind)
{
    return kind >= okRect && kind <= okScript;
}

} // namespace

// ---------------------------------------------------------------- arc

void TDpArc::WriteCIFShape() const
{
    // The exact arc goes ahead as an extension comment, and the outline follows as a polygon in
    // either mode, so a reader that skips comments still gets the shape.
    TSaveCIF* w = CurrentCIFWriter;
    if (!w->NoVorantExtensions) {
        double v[6];
        GetData(v);
        w->WriteText("(Q5Arc");
        for (double c : v)
            w->WriteCoordinate(c);
        w->WriteInteger(GetNumNodes());
        w->WriteInteger(IsClockwise() ? 1 : 0);
        w->WriteInteger(IsConstantRadius() ? 1 : 0);
        w->WriteLine(");");
    }
    const std::vector<double> xy = Outline();
    TDpPoly::WriteCIFPoints(xy.data(), static_cast<unsigned>(xy.size() / 2));
}

// ---------------------------------------------------------------- array

namespace {

// The unit of a generated CIF symbol whose calls step by (sx, sy): the
// coarsest power of ten of nanometres that holds both components.
double StepUnit(double sx, double sy)
{
    // Both steps are compared as whole thousandths of a nanometre, so divisibility is tested on
    // integers and not on doubles.
    const int64_t kx = Thousandths(sx);
    double unit;
    // A horizontal step of 0 also lands here and starts with the coarsest unit, which leaves the
    // choice to the vertical step.
    if (kx % 1000000000 == 0) {
        unit = 1000000;
    } else if (kx % 10 != 0) {
        unit = 0.001;
    } else {
        unit = 0;
        double u = 0.01;
        // The first power that does not divide kx gives the unit one power below it. A step of 250
        // nm is 250000 thousandths: 100, 1000 and 10000 divide it, 100000 does not, so the unit is
        // 10 nm.
        for (int64_t p = 100; p <= 10000000; p *= 10, u *= 10) {
            if (kx % p != 0) {
                unit = u;
                break;
            }
        }
        if (unit == 0)
            unit = kx % 100000000 == 0 ? 100000 : 10000;
    }
    const int64_t ky = Thousandths(sy);
    const auto uk = static_cast<int64_t>(1000 * unit);
    // The vertical step can only make the unit finer. With the 10 nm from a horizontal 250 and a
    // vertical step of 45, ky is 45000; 1000 divides it and 10000 does not, so p stops at 10000
    // and the unit becomes 1 nm.
    if (uk > 0 && ky % uk != 0) {
        // An odd number has no factor of ten, so only the finest unit holds it.
        if (ky % 2 != 0) {
            unit = 0.001;
        } else {
            for (int64_t p = 10; p < 10 * uk; p *= 10) {
                if (ky % p != 0) {
                    unit = static_cast<double>(p) * 0.0001;
                    break;
                }
            }
        }
    }
    return unit;
}

// "DS" line of a generated symbol in that unit (CIF's base is 10 nm).
std::string GeneratedHeader(int32_t n, double unit)
{
    // The scale is a fraction of two integers: a unit of 1000 nm gives "100 1", a unit of 1 nm
    // gives "1 10". Rounding the reciprocal removes the small error of a unit such as 0.001.
    const double v = unit / 10;
    if (v >= 1)
        return "DS" + Int(n) + " " + Int(std::llround(v)) + " 1;";
    return "DS" + Int(n) + " 1 " + Int(std::llround(1 / v)) + ";";
}

// The symbol index a reference with these parameters is written with.
int WrittenIndex(const TDpArray* a, const TQ5Symbol* s)
{
    // A reference with parameters calls the definition of its variant, not the symbol's own.
    // TDpSymbol::WriteCIFShape makes the same choice for single instances, and both must agree
    // with the indices the definitions are written under.
    return a->NumParams() > 0 && s ? InstanceAltIndex(s, a->GetParameters()) : a->GetIndex();
}

} // namespace

// Asked by WriteCIFShape before it reserves two symbol numbers and by ExpandCIF before it uses
// two. Both must get the same answer for an array, or the numbers of all later generated symbols
// shift.
bool TDpArray::WritesCIFCall() const
{
    const TSaveCIF* w = CurrentCIFWriter;
    if (Magnification() == 0)
        return false;
    // The grid symbols would call a definition the writer leaves out.
    const TQ5Symbol* s = Symbol(w->Layout);
    return !(w->RemoveEmptySymbols && s && s->IsEmpty());
}

void TDpArray::WriteCIFShape() const
{
    TSaveCIF* w = CurrentCIFWriter;
    // A flattened array has no call and needs no generated symbols; its elements are written one
    // by one, starting from the identity.
    if (w->Flatten) {
        const TVorMatrix identity;
        WriteCIFShape(&identity);
        return;
    }
    if (!WritesCIFCall())
        return;
    double v[8];
    GetData(v);
    if (!w->NoVorantExtensions) {
        w->WriteText("(Q5Array");
        w->WriteInteger(WrittenIndex(this, Symbol(w->Layout)));
        w->WriteInteger(Columns());
        w->WriteInteger(Rows());
        for (int i = 0; i < 6; ++i)
            w->WriteCoordinate(v[i]);
        // The last two values are no layout coordinates. Their bit patterns are written as two
        // signed 32-bit integers, low half first, so they come back exactly.
        for (int i = 6; i < 8; ++i) {
            const auto bits = std::bit_cast<uint64_t>(v[i]);
            w->WriteInteger(static_cast<int32_t>(static_cast<uint32_t>(bits)));
            w->WriteInteger(static_cast<int32_t>(static_cast<uint32_t>(bits >> 32)));
        }
        w->WriteLine(");");
    }
    w->WriteText("C");
    // The array is written as a single call of a grid symbol that ExpandCIF defines under this
    // number; the grid in turn calls a row symbol under the number after it.
    w->WriteInteger(w->NextSymbolIndex);
    w->WriteText(" T");
    w->WriteCoordinate(v[0]);
    w->WriteCoordinate(v[1]);
    w->WriteLine(";");
    // One number for the grid, one for the row: an array that finds 40 here takes 40 and 41, and
    // the next one starts at 42. ExpandCIF has to meet the arrays in the same order, starting from
    // the same number.
    w->NextSymbolIndex += 2;
}

// The flattened form: the elements are handed on as single instances, which write the contents of
// their symbol through the matrix.
void TDpArray::WriteCIFShape(const TVorMatrix* m) const
{
    // Each element's objects count themselves as they are written.
    ForEachElement([m](const TDpSymbol* e) { e->WriteCIFShape(m); });
}

// Writes the two definitions behind the call from WriteCIFShape and advances the counter by two.
// An array without a call leaves the counter alone.
void TDpArray::ExpandCIF(int32_t* n) const
{
    TSaveCIF* w = CurrentCIFWriter;
    if (!WritesCIFCall())
        return;
    // Each generated symbol has a unit of its own, and the coordinates inside it must be written
    // in that unit; the caller's unit is put back at the end.
    const double saved = w->CurrentUnit;
    double cx, cy, rx, ry;
    GetSpacing(cx, cy, rx, ry);
    // Opens a definition and then moves the counter on, so after the call it already holds the
    // number of the symbol that comes next.
    const auto header = [w, n](double unit) {
        w->CurrentUnit = unit;
        w->WriteLine(GeneratedHeader(*n, unit).c_str());
        w->WriteLine(((w->NoVorantExtensions ? "9 Symbol~" : "9 $Q5Auto") + Int(*n) + ";").c_str());
        ++*n;
    };
    // The grid: one call of the row symbol per row.
    header(StepUnit(rx, ry));
    for (int j = 0; j < Rows(); ++j) {
        w->WriteText("C");
        // The counter has passed the grid's own number, so this names the row symbol defined right
        // after the grid.
        w->WriteInteger(*n);
        w->WriteText(" T");
        w->WriteCoordinate(j * rx);
        w->WriteCoordinate(j * ry);
        w->WriteLine(";");
    }
    w->WriteLine("DF;");
    // One row: the elements.
    header(StepUnit(cx, cy));
    // The row calls the placed symbol itself, and all its elements share one magnification and
    // rotation, so that part of the call is built once ahead of the loop.
    const int index = WrittenIndex(this, Symbol(w->Layout));
    const double mag = Magnification(), angle = Angle();
    std::string transform;
    if (!(mag == 1.0 && angle == 0)) {
        if (std::fabs(mag) != 1.0) {
            // A negative magnification mirrors as well as scales, and the sign goes to the y
            // factor: -2 gives " S2 -2".
            transform = " S" + General(std::fabs(mag), 15) + " " + General(mag, 15);
            w->ScaledInstance = true;
            if (w->NoVorantExtensions)
                w->ScaledInstanceStrict = true;
        } else if (mag < 0) {
            // Magnification -1 is a plain mirroring with the same sign rule, so it needs no scale
            // factor and does not mark the file as holding scaled instances.
            transform = " MY";
        }
        // CIF gives a rotation as a direction vector: 30 degrees becomes "R 25981 15000". The sine
        // of 180 degrees comes out tiny but not 0 in floating point, so a half turn passes the
        // test and is written as "R -30000 0".
        const double a = angle * std::numbers::pi / 180;
        if (std::sin(a) != 0)
            transform += " R " + Int(std::llround(std::cos(a) * 30000)) + " " + Int(std::llround(std::sin(a) * 30000));
    }
    for (int i = 0; i < Columns(); ++i) {
        w->WriteText("C");
        w->WriteInteger(index);
        w->WriteText(transform.c_str());
        w->WriteText(" T");
        w->WriteCoordinate(i * cx);
        w->WriteCoordinate(i * cy);
        w->WriteLine(";");
    }
    w->WriteLine("DF;");
    w->CurrentUnit = saved;
}

// ---------------------------------------------------------------- bitmap

namespace {

// A blank and then the value in lower-case hex, padded with zeros: 255 with 8 digits gives "
// 000000ff". A value with more digits than asked for is not cut.
std::string Hex(uint64_t v, int digits)
{
    char buf[17];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, 16);
    const std::string s(buf, r.ptr);
    return " " + std::string(static_cast<size_t>(std::max(0, digits - static_cast<int>(s.size()))), '0') + s;
}

} // namespace

void TDpBitmap::WriteCIFShape() const
{
    TSaveCIF* w = CurrentCIFWriter;
    // A bitmap exists only as an extension comment and belongs to no layer, so it is written only
    // when all layers are exported.
    if (w->NoVorantExtensions || !w->AllLayers)
        return;
    std::string line = "(Q5Bitmap";
    float p[6];
    GetPixelPoints(p);
    // The pixel points are floats of 8 hex digits, the layout points below doubles of 16. Writing
    // the bits keeps them exact, whatever the unit of the file.
    for (float v : p)
        line += Hex(std::bit_cast<uint32_t>(v), 8);
    double q[6];
    GetLayoutPoints(q);
    for (double v : q)
        line += Hex(std::bit_cast<uint64_t>(v), 16);
    line += ' ';
    w->WriteText(line.c_str());
    w->WriteText(CIFCommentName(QString::fromStdU16String(FileName()).toStdString()).c_str());
    w->WriteLine(");");
}

// ---------------------------------------------------------------- box

void TDpBox::WriteCIFShape() const
{
    double v[5];
    GetData(v);
    TSaveCIF* w = CurrentCIFWriter;
    // CIF wants the size first, then the centre and the direction, while GetData delivers the
    // centre first.
    w->WriteText("B");
    w->WriteCoordinate(v[2]);
    w->WriteCoordinate(v[3]);
    w->WriteCoordinate(v[0]);
    w->WriteCoordinate(v[1]);
    // The direction is a vector of length 100000, written even when the box is not rotated: 0
    // degrees gives "100000 0" and 30 degrees "86603 50000".
    w->WriteInteger(std::llround(std::cos(v[4] * kDeg) * 100000));
    w->WriteInteger(std::llround(std::sin(v[4] * kDeg) * 100000));
    w->WriteLine(";");
}

// ---------------------------------------------------------------- circle

// The formats know no negative radius: the disc is written with its size.
void TDpCircle::WriteCIFShape() const
{
    double v[3];
    GetData(v);
    TSaveCIF* w = CurrentCIFWriter;
    w->WriteText("R");
    // The R statement takes the diameter, so radius 50 and radius -50 are both written as 100.
    w->WriteCoordinate(2 * std::fabs(v[2]));
    w->WriteCoordinate(v[0]);
    w->WriteCoordinate(v[1]);
    w->WriteLine(";");
}

// ---------------------------------------------------------------- comment

namespace {

// The text as the CIF writer puts it into the file: every line break a
// carriage return and line feed, no carriage return of its own; the
// length written is that of the text read back.
std::u16string FileLines(const std::u16string& s)
{
    std::u16string out;
    for (char16_t c : s) {
        // Carriage returns are dropped before new ones are set, so "a", line feed, "b" gives the
        // same four characters whether or not a carriage return stood before the line feed.
        if (c == u'\r')
            continue;
        if (c == u'\n')
            out += u'\r';
        out += c;
    }
    return out;
}

// The CIF reader ends a comment at the parenthesis that closes its first
// one. Unmatched ")" in the texts are opened ahead of the values and
// unmatched "(" closed behind the text, so that neither ends the comment
// early or swallows what follows; the reader takes the texts by length.
struct TParentheses {
    // What to put in front of the texts and what to put behind them; both are empty when the
    // parentheses already match.
    std::string before, after;
};

// Runs one balance through all the texts in the order they are written, since they share one
// comment. For "a)b(" the balance falls to -1 and ends at 0, so one "(" goes ahead and one ")"
// behind, which makes "(a)b()".
TParentheses MatchParentheses(std::initializer_list<std::string_view> texts)
{
    int balance = 0, lowest = 0;
    for (std::string_view s : texts)
        for (char c : s) {
            if (c == '(')
                ++balance;
            else if (c == ')')
                lowest = std::min(lowest, --balance);
        }
    return {std::string(static_cast<size_t>(-lowest), '('), std::string(static_cast<size_t>(balance - lowest), ')')};
}

} // namespace

void TDpComment::WriteCIFShape() const
{
    TSaveCIF* w = CurrentCIFWriter;
    if (w->NoVorantExtensions || w->Flatten || !w->AllLayers)
        return;
    const std::u16string author = FileLines(Author());
    const std::u16string text = FileLines(Text());
    const std::string author8 = Utf8(author), text8 = Utf8(text);
    // Author and text must be passed in the order they are written below, because a ")" in the
    // text may close a "(" in the author's name.
    const TParentheses extra = MatchParentheses({author8, text8});
    w->WriteText("(Q6Comment ");
    w->WriteText(extra.before.c_str());
    w->WriteCoordinate(X());
    w->WriteCoordinate(Y());
    uint64_t bits;
    const double when = DateTime();
    // The date is stored as the bits of its double in 16 hex digits, so no decimal rounding
    // changes it.
    std::memcpy(&bits, &when, sizeof bits);
    char hex[24];
    std::snprintf(hex, sizeof hex, " %016" PRIx64 " ", bits);
    w->WriteLine(hex);
    // The length counts UTF-16 units although the text goes out as UTF-8: an accented letter that
    // takes two bytes counts as 1. A reader has to decode before it counts. The same holds for the
    // text below.
    w->WriteLine((std::to_string(author.size()) + " " + author8).c_str());
    w->WriteText((std::to_string(text.size()) + " " + text8).c_str());
    w->WriteLine(extra.after.c_str());
    w->WriteLine(");");
}

// ---------------------------------------------------------------- group

void TDpGroup::WriteCIFShape() const
{
    TSaveCIF* w = CurrentCIFWriter;
    // With empty symbols removed, an instance among the members may write nothing, and the member
    // count would then take in a record that does not belong to the group.
    if (w->NoVorantExtensions || w->Flatten || w->RemoveEmptySymbols || !w->AllLayers)
        return;
    // A group whose member run is broken is left out: its records are then
    // written as loose objects, which the reader takes back as they are.
    const TVorObject* p = NextObject();
    // The members are the records right behind the group. The whole run is checked before the
    // first character is written, so a group that fails leaves no half statement.
    for (unsigned i = 0; i < NumMembers(); ++i, p = p->NextObject()) {
        if (!p || !p->HasFlag(ofMember)) {
            // The records go through the writer in a measuring pass as well; flags and reports are
            // set only outside it, so that measuring alone leaves no trace in them.
            if (!w->MeasuringPass)
                w->IncompleteGroup = true;
            return;
        }
        // The count names the records that follow: with a member left
        // out, the others follow as loose objects and the group is said.
        if (PlacesNothing(p)) {
            if (!w->MeasuringPass)
                LeftOut(this, w->Unwritten, w->AllLayers, true);
            return;
        }
    }
    w->WriteText("(VorGroup");
    w->WriteCoordinate(OriginX());
    w->WriteCoordinate(OriginY());
    w->WriteInteger(NumMembers());
    w->WriteInteger(NumGrouped());
    w->WriteLine(");");
}

// ---------------------------------------------------------------- measurement

void TDpMeasurement::WriteCIFShape() const
{
    TSaveCIF* w = CurrentCIFWriter;
    // Unlike comments and snap nodes, measurements are kept in a flattened layout: the matrix form
    // of WriteCIF transforms them and comes back here.
    if (w->NoVorantExtensions || !w->AllLayers)
        return;
    double v[4];
    GetData(v);
    w->WriteText("(Q5Meas");
    for (double c : v)
        w->WriteCoordinate(c);
    w->WriteLine(");");
}

// ---------------------------------------------------------------- parameter

namespace {

// Hex digits of the bit pattern without padding or a leading blank, unlike Hex above: 1.0 gives
// "3ff0000000000000" and 0.0 gives just "0".
std::string HexBits(double v)
{
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    char buf[20];
    const auto r = std::to_chars(buf, buf + sizeof buf, bits, 16);
    return std::string(buf, r.ptr);
}

} // namespace

void TDpParameter::WriteCIFShape() const
{
    TSaveCIF* w = CurrentCIFWriter;
    if (w->NoVorantExtensions || w->Flatten || !w->AllLayers)
        return;
    // The name is limited to kNameBytes bytes, counted in UTF-8 and not in characters.
    const std::string name = CutUtf8(QString::fromStdU16String(Name()).toStdString(), kNameBytes);
    w->WriteLine(("(Q5Param " + name + " " + HexBits(Value()) + " " + HexBits(Minimum()) + " " +
                  HexBits(Maximum()) + ");")
                     .c_str());
}

// ---------------------------------------------------------------- polygon

void TDpPoly::WriteCIFPoints(const double* xy, unsigned n)
{
    // Writes n points from 2 * n values, x and y in turn. The other shapes use it for their
    // outlines too. Lines break after every fifth point, so 12 points take lines of 5, 5 and 2.
    TSaveCIF* w = CurrentCIFWriter;
    w->WriteText("P");
    for (unsigned i = 0; i < n; ++i) {
        if (i > 0 && i % 5 == 0)
            w->WriteLine("");
        w->WriteCoordinate(xy[2 * i]);
        w->WriteCoordinate(xy[2 * i + 1]);
    }
    w->WriteLine(";");
}

void TDpPoly::WriteCIFShape() const
{
    WriteCIFPoints(Points(), GetNumPoints());
}

// ---------------------------------------------------------------- regular polygon

void TDpRPoly::WriteCIFShape() const
{
    TSaveCIF* w = CurrentCIFWriter;
    if (!w->NoVorantExtensions) {
        double v[4];
        GetData(v);
        w->WriteText("(Q5RPoly");
        w->WriteCoordinate(v[0]);
        w->WriteCoordinate(v[1]);
        // The second point goes out as its offset from the centre, not as a position of its own.
        w->WriteCoordinate(v[2] - v[0]);
        w->WriteCoordinate(v[3] - v[1]);
        w->WriteInteger(GetNumNodes());
        w->WriteLine(");");
    }
    const std::vector<double> xy = Vertices();
    TDpPoly::WriteCIFPoints(xy.data(), static_cast<unsigned>(GetNumNodes()));
}

// ---------------------------------------------------------------- rectangle

void TDpRect::WriteCIFShape() const
{
    double v[4];
    GetData(v);
    TSaveCIF* w = CurrentCIFWriter;
    // A box statement holds only size and centre. While measuring, the four edges are passed
    // through WriteCoordinate as well, so that they take part in the result.
    if (w->MeasuringPass)
        for (double c : v)
            w->WriteCoordinate(c);
    // When the writer asks for corners, the rectangle becomes a polygon of four points and needs
    // no centre.
    if (w->BoxAsCorners(v)) {
        const double corners[] = {v[0], v[1], v[2], v[1], v[2], v[3], v[0], v[3]};
        TDpPoly::WriteCIFPoints(corners, 4);
        return;
    }
    w->WriteText("B");
    // The two corners may come in either order, so the size is taken without its sign.
    w->WriteCoordinate(std::fabs(v[2] - v[0]));
    w->WriteCoordinate(std::fabs(v[3] - v[1]));
    // Gets the sum of both edges, which is twice the centre, so no half is lost here: edges at 10
    // and 25 pass 35 for a centre of 17.5.
    w->WriteCentre(v[0] + v[2]);
    w->WriteCentre(v[1] + v[3]);
    w->WriteLine(";");
}

// ---------------------------------------------------------------- ring

void TDpRing::WriteCIFShape() const
{
    TSaveCIF* w = CurrentCIFWriter;
    if (!w->NoVorantExtensions) {
        double v[6];
        GetData(v);
        // An arc wire has two more values than a ring, and style and flags besides its node count;
        // the keyword tells the reader which form follows.
        const int values = IsArcWire() ? 6 : 4;
        w->WriteText(IsArcWire() ? "(Q5ArcWire" : "(Q5Ring");
        for (int i = 0; i < values; ++i)
            w->WriteCoordinate(v[i]);
        w->WriteCoordinate(GetWidth());
        if (IsArcWire()) {
            w->WriteInteger(GetStyle());
            w->WriteInteger(GetNumNodes());
            w->WriteInteger(static_cast<int>(GetFlags()));
        } else {
            w->WriteInteger(GetNumNodes());
        }
        w->WriteLine(");");
    }
    const std::vector<double> xy = Outline();
    // An empty outline gives no polygon, while the extension comment above is already written.
    if (!xy.empty())
        TDpPoly::WriteCIFPoints(xy.data(), static_cast<unsigned>(xy.size() / 2));
}

// ---------------------------------------------------------------- script

namespace {

// The keywords end in a blank because the balancing parentheses or the position follow directly.
// Texts have their own keyword and are sorted out by the caller.
const char* CIFKeyword(int kind)
{
    switch (kind) {
    case skMatlab: return "VorMLScript ";
    case skLithoscript: return "VorLSScript ";
    case skLua: return "VorLuaScript ";
    case skPython: return "VorPythonScript ";
    default: return "VorScript ";
    }
}

// The halves of a 64-bit pattern as signed 32-bit integers: for 1.0 the low half is 0 and the high
// half 1072693248. A half with its top bit set is written as a negative number.
int32_t Low(uint64_t v)
{
    return static_cast<int32_t>(static_cast<uint32_t>(v));
}

int32_t High(uint64_t v)
{
    return static_cast<int32_t>(static_cast<uint32_t>(v >> 32));
}

} // namespace

// Counts the unbroken run of members behind the record. It stops at the stored count, at the end
// of the list, at a record without the member flag and, for a text, at anything but a polygon, so
// the result can be smaller than NumMembers but not larger.
int TDpScript::PresentMembers() const
{
    const bool text = GetScriptKind() == skText;
    int n = 0;
    for (const TVorObject* p = NextObject(); n < NumMembers() && p; p = p->NextObject(), ++n)
        if (!p->HasFlag(ofMember) || (text && p->Kind() != okPoly))
            break;
    return n;
}

void TDpScript::WriteCIFShape() const
{
    TSaveCIF* w = CurrentCIFWriter;
    if (w->NoVorantExtensions || w->Flatten || !w->AllLayers)
        return;
    // A broken member run is repaired in the file only, so that the reader
    // marks exactly the records that follow as members; the document stays
    // as it is. A record without members keeps its program in the file.
    const int members = PresentMembers();
    if (members < NumMembers() && !w->MeasuringPass)
        w->IncompleteText = true;

    const LOGFONTW f = GetFont();
    std::string line = "(VorFont " + Int(f.lfHeight) + " " + Int(f.lfWidth) + " " + Int(f.lfEscapement) + " " +
                       Int(f.lfOrientation) + " " + Int(f.lfWeight);
    // Eight one-byte font fields are packed into two integers, the first of each four in the
    // lowest byte. A character set of 204 with the other three fields 0 gives -872415232, as it
    // fills the top byte and the result is signed.
    const uint8_t bytes[8] = {f.lfItalic,       f.lfUnderline,     f.lfStrikeOut, f.lfCharSet,
                              f.lfOutPrecision, f.lfClipPrecision, f.lfQuality,   f.lfPitchAndFamily};
    for (int i = 0; i < 2; ++i) {
        uint32_t v = 0;
        for (int k = 0; k < 4; ++k)
            v |= static_cast<uint32_t>(bytes[4 * i + k]) << (8 * k);
        line += " " + Int(static_cast<int32_t>(v));
    }
    std::u16string face;
    // The loop is bounded by the array, so a face name that fills it without a closing zero is
    // read correctly too.
    for (char16_t c : f.lfFaceName) {
        if (!c)
            break;
        face.push_back(c);
    }
    // The cut to 32 bytes is what keeps the copy below inside faceBytes. Shorter names are padded
    // with zeros; one of exactly 32 bytes has no zero behind it.
    const std::string face8 = CutUtf8(Utf8(face), 32);
    unsigned char faceBytes[32] = {};
    std::memcpy(faceBytes, face8.data(), face8.size());
    for (int i = 0; i < 8; ++i) {
        uint32_t v = 0;
        // Same packing as for the font fields: "Arial" gives 1634300481 for its first four
        // letters, then 108 for the "l", then six zeros.
        for (int k = 0; k < 4; ++k)
            v |= static_cast<uint32_t>(faceBytes[4 * i + k]) << (8 * k);
        line += " " + Int(static_cast<int32_t>(v));
    }
    w->WriteLine((line + ");").c_str());

    const TVorMatrix m = GetMatrix();
    line = "(VorTransform";
    // The matrix is written as bits, two integers for each value, so the placement is kept
    // exactly; the position further down is only rounded to the current unit.
    for (double d : {m.m11, m.m12, m.m21, m.m22, m.dx, m.dy}) {
        uint64_t bits;
        std::memcpy(&bits, &d, sizeof bits);
        line += " " + Int(Low(bits)) + " " + Int(High(bits));
    }
    w->WriteLine((line + ");").c_str());

    const int kind = GetScriptKind();
    const std::string body = kind == skText ? Utf8(Text()) : Script();
    const TParentheses extra = MatchParentheses({body});
    line = "(";
    line += kind == skText ? "VorText " : CIFKeyword(kind);
    line += extra.before;
    // A unit of 0 or less would spoil the division below, so 1 stands in for it. With unit 10, a
    // shift of 1500 is written as 150.
    const double unit = w->CurrentUnit > 0 ? w->CurrentUnit : 1.0;
    line += Int(std::llround(m.dx / unit)) + " " + Int(std::llround(m.dy / unit));
    if (kind == skText) {
        // The file's carriage returns are not the text's: the reader drops
        // them, and the length counts the text without them.
        const auto returns = std::count(body.begin(), body.end(), '\r');
        if (returns > 0 && !w->MeasuringPass)
            ++w->TextsWithReturns;
        line += " " + Int(members) + " " + Int(TextHeight()) + " " + Int(TextLength() - returns) + " ";
        // A text starts on the same line, right after the blank behind its length, whereas a
        // program starts on a line of its own.
        w->WriteText(line.c_str());
    } else {
        // The order the reader takes them in: generated objects, members.
        line += " " + Int(NumGenerated()) + " " + Int(members) + " " + Int(TextHeight()) + " " + Int(BufferKB()) +
                " " + Int(TextLength());
        w->WriteLine(line.c_str());
    }
    w->WriteText(body.c_str());
    // The balancing parentheses come after the counted length, so they do not become part of the
    // text or program.
    w->WriteLine((extra.after + ");").c_str());
}

// ---------------------------------------------------------------- snap node

void TDpSnapNode::WriteCIFShape() const
{
    TSaveCIF* w = CurrentCIFWriter;
    if (w->NoVorantExtensions || w->Flatten || !w->AllLayers)
        return;
    w->WriteText("(Q5Snap");
    w->WriteCoordinate(X());
    w->WriteCoordinate(Y());
    // The angle is no length, so it is written as a plain number and not scaled like a coordinate.
    w->WriteText((" " + GeneralNumberText(Angle())).c_str());
    w->WriteLine(");");
}

void TDpSnapNode::WriteCIFLabel() const
{
    // The call passes no angle or magnification, only whether the label has one.
    CurrentCIFWriter->WriteLabel(X(), Y(), Name(), Angle() != 0 || Magnification() != 1);
}

// ---------------------------------------------------------------- instance

void TDpSymbol::WriteCIFShape() const
{
    TSaveCIF* w = CurrentCIFWriter;
    if (w->Flatten) {
        const TVorMatrix identity;
        WriteCIFShape(&identity);
        return;
    }
    const TQ5Symbol* s = Symbol(w->Layout);
    // The definition of an empty symbol is left out in this mode, so a call of it would lead
    // nowhere. A symbol that cannot be found does not count as empty, and its call is still
    // written.
    if (w->RemoveEmptySymbols && s && s->IsEmpty())
        return;
    w->WriteText("C");
    w->WriteInteger(NumParams() > 0 && s ? InstanceAltIndex(s, GetParameters()) : GetIndex());
    double sx, sy, a, dx, dy;
    // The parts are written in the order mirroring or scale, rotation, shift. CIF applies them
    // from left to right, so changing the order would move the instance.
    GetMatrix().Decompose(sx, sy, a, dx, dy);
    // The tolerance keeps rounding noise of the decomposition from making a scaled instance:
    // 0.999999 counts as 1, 0.9999 is written as a scale.
    if (std::fabs(std::fabs(sx) - 1) > 1e-5 || std::fabs(std::fabs(sy) - 1) > 1e-5) {
        w->WriteText((" S" + General(sx, 15) + " " + General(sy, 15)).c_str());
        w->ScaledInstance = true;
        if (w->NoVorantExtensions)
            w->ScaledInstanceStrict = true;
    } else {
        if (sx < 0)
            w->WriteText(" MX");
        if (sy < 0)
            w->WriteText(" MY");
    }
    if (std::sin(a) != 0) {
        const double c = std::cos(a), sn = std::sin(a);
        int64_t p = std::llround(c * 32000), q = std::llround(sn * 32000);
        // At half a turn the sine is tiny but not 0, so q rounds to 0 and p is -32000. The pair is
        // then used as it is, and the huge quotient of cosine and sine is not formed.
        if (q != 0)
            Real2Rational(c / sn, p, q);
        w->WriteText(" R");
        w->WriteInteger(p);
        w->WriteInteger(q);
    }
    w->WriteText(" T");
    w->WriteCoordinate(dx);
    w->WriteCoordinate(dy);
    w->WriteLine(";");
    const std::u16string name = Name();
    if (!name.empty()) {
        // The name statement refers to the call just written, so nothing may come between the two.
        w->WriteText("91 ");
        w->WriteText(name.c_str());
        w->WriteLine(";");
    }
}

// The flattened form: writes the contents of the symbol instead of a call. Nested instances come
// back here with the combined matrix, and a symbol that is not found writes nothing.
void TDpSymbol::WriteCIFShape(const TVorMatrix* m) const
{
    const TQ5Symbol* s = Symbol(CurrentCIFWriter->Layout);
    if (!s)
        return;
    const TVorMatrix placed = Composed(this, m);
    // Once per level of the hierarchy, as deep as it goes.
    ktstack::WithRoom([&] {
        // The instance's parameters are passed along, so the objects are those of its own variant.
        for (const TVorObject* r = s->GetFirstObject(GetParameters()); r; r = r->NextObject())
            r->WriteCIF(&placed);
    });
}

// ---------------------------------------------------------------- trapezoid

void TDpTrapezoid::WriteCIFShape() const
{
    double v[8];
    GetData(v);
    TSaveCIF* w = CurrentCIFWriter;
    if (!w->NoVorantExtensions) {
        w->WriteText("(Q5Trapezoid");
        for (double c : v)
            w->WriteCoordinate(c);
        w->WriteLine(");");
    }
    // The eight values are the four corners in drawing order, so they serve directly as the
    // polygon's points.
    TDpPoly::WriteCIFPoints(v, 4);
}

// ---------------------------------------------------------------- wire

void TDpWire::WriteCIFShape() const
{
    TSaveCIF* w = CurrentCIFWriter;
    const int style = GetStyle();
    // The writer's state follows what is written, not the measuring pass.
    if (!w->NoVorantExtensions && style != w->WireStyle && !w->MeasuringPass) {
        w->WireStyle = style;
        w->WriteText("(VorWireStyle");
        w->WriteInteger(style);
        w->WriteLine(");");
    }
    // A CIF wire has round ends. Without the extension that names another style, such a wire is
    // written as the polygon of its outline.
    if (w->NoVorantExtensions && style != weRound) {
        const std::vector<double> xy = SnappedOutline(this);
        TDpPoly::WriteCIFPoints(xy.data(), static_cast<unsigned>(xy.size() / 2));
        return;
    }
    const std::vector<double> xy = PointsOf(this);
    const size_t n = xy.size() / 2;
    if (!w->MeasuringPass) {
        if (style != weRound)
            w->NonStandardWires = true;
        if (n == 1)
            w->SingleNodeWires = true;
    }
    w->WriteText("W");
    w->WriteCoordinate(GetWidth());
    for (size_t i = 0; i < n; ++i) {
        if (i > 0 && i % 5 == 0)
            w->WriteLine("");
        w->WriteCoordinate(xy[2 * i]);
        w->WriteCoordinate(xy[2 * i + 1]);
    }
    w->WriteLine(";");
}

// Finds a unit no coarser than u that holds every value WriteCIFShape will write for this wire. It
// works in whole thousandths and only goes finer on the way.
double TDpWire::Unit(double u) const
{
    if (u <= 0.001)
        return 0.001;
    const TSaveCIF* cif = CurrentCIFWriter;
    // Must make the same choice as WriteCIFShape, or the unit would be fitted to other points than
    // those written. There may be no writer at this time, and then the centre line is taken.
    const bool outline = cif && cif->NoVorantExtensions && GetStyle() != weRound;
    const std::vector<double> xy = outline ? SnappedOutline(this) : PointsOf(this);
    int64_t unit = std::llround(u * 1000.0);
    if (!outline) {
        // The width is written only with the centre line. For a width of 250.5 and u = 10, v is
        // 250500 and the unit 10000; that leaves a remainder and v is even, so the unit drops to a
        // power of ten that divides v, which is 100 at most, or 0.1.
        const int64_t v = std::llround(GetWidth() * 1000.0);
        if (v % unit != 0) {
            if (v % 2 != 0)
                return 0.001;
            unit = PowerOfTenDividing(v, unit);
        }
    }
    for (size_t i = 0; i + 1 < xy.size(); i += 2) {
        const int64_t x = std::llround(xy[i] * 1000.0), y = std::llround(xy[i + 1] * 1000.0);
        if (x % unit == 0 && y % unit == 0)
            continue;
        // An odd value has no factor of ten, so the finest unit is needed and no later point can
        // change that.
        if (x % 2 != 0 || y % 2 != 0)
            return 0.001;
        unit = std::min(PowerOfTenDividing(x, unit), PowerOfTenDividing(y, unit));
    }
    return static_cast<double>(unit) / 1000.0;
}

// ---------------------------------------------------------------- every kind

void TVorObject::WriteCIF() const
{
    TSaveCIF* w = CurrentCIFWriter;
    // A flattened reference is not counted itself, because the objects it expands to are counted
    // when they are written.
    const bool reference = Kind() == okSymbol || Kind() == okArray;
    if (!w->MeasuringPass && !(reference && w->Flatten))
        ++w->ObjectCount;
    if (!w->MeasuringPass)
        NoteReference(this, w->Unwritten);
    // A kind with a layer makes its layer the writer's current one; it
    // writes only when the writer exports that layer.
    if (CarriesLayerOutput(Kind()) && !w->WriteLayer(GetLayer()))
        return;
    switch (Kind()) {
    case okRect: AsRect(this)->WriteCIFShape(); break;
    case okBox: AsBox(this)->WriteCIFShape(); break;
    case okRPoly: AsRPoly(this)->WriteCIFShape(); break;
    case okPoly: AsPoly(this)->WriteCIFShape(); break;
    case okSymbol:
    case okArray:
        if (PlacesNothing(this)) {
            // A reference that places nothing is reported as left out instead of being written as
            // a call.
            if (!w->MeasuringPass)
                LeftOut(this, w->Unwritten, w->AllLayers, true);
        } else if (Kind() == okSymbol) {
            AsSymbol(this)->WriteCIFShape();
        } else {
            AsArray(this)->WriteCIFShape();
        }
        break;
    case okWire: AsWire(this)->WriteCIFShape(); break;
    case okTrapezoid: AsTrapezoid(this)->WriteCIFShape(); break;
    case okCircle: AsCircle(this)->WriteCIFShape(); break;
    case okArc: AsArc(this)->WriteCIFShape(); break;
    case okSnapNode:
        // A label has its standard statement.
        if (AsSnapNode(this)->IsLabel()) {
            AsSnapNode(this)->WriteCIFLabel();
            break;
        }
        [[fallthrough]];
    case okBitmap:
        // Only the editor's extension comments hold them.
        if ((w->NoVorantExtensions || (Kind() == okSnapNode && w->Flatten)) && w->AllLayers) {
            // The loss is reported only when all layers are exported. For a single layer the
            // record goes to its shape method, which returns without writing.
            if (!w->MeasuringPass)
                LeftOut(this, w->Unwritten, true, true);
        } else if (Kind() == okSnapNode)
            AsSnapNode(this)->WriteCIFShape();
        else
            AsBitmap(this)->WriteCIFShape();
        break;
    case okMeasurement:
    case okComment:
        // Only the editor's extension comments hold them; a flattened
        // layout keeps no comments.
        if ((w->NoVorantExtensions || (Kind() == okComment && w->Flatten)) && w->AllLayers) {
            if (!w->MeasuringPass)
                LeftOut(this, w->Unwritten, true, true);
        } else if (Kind() == okMeasurement)
            AsMeasurement(this)->WriteCIFShape();
        else
            AsComment(this)->WriteCIFShape();
        break;
    case okRing: AsRing(this)->WriteCIFShape(); break;
    case okScript:
    case okGroup:
    case okParameter:
        // Extension comments only: the members of a text, script or group
        // follow as ordinary records; a parameter behind a reference goes
        // with it.
        if ((w->NoVorantExtensions || w->Flatten || (Kind() == okGroup && w->RemoveEmptySymbols)) &&
            w->AllLayers) {
            // A text's lettering follows as its member polygons.
            if (!w->MeasuringPass && !IsText())
                LeftOut(this, w->Unwritten, true, true);
        }
        else if (Kind() == okScript)
            AsScript(this)->WriteCIFShape();
        else if (Kind() == okGroup)
            AsGroup(this)->WriteCIFShape();
        else
            AsParameter(this)->WriteCIFShape();
        break;
    default:
        if (!w->MeasuringPass)
            LeftOut(this, w->Unwritten, w->AllLayers, true);
        break;
    }
}

// The flattened form of WriteCIF: shapes are transformed and written as ordinary records,
// references pass the matrix down to their contents, and what remains is reported as left out.
void TVorObject::WriteCIF(const TVorMatrix* m) const
{
    TSaveCIF* w = CurrentCIFWriter;
    const int kind = Kind();
    if (!w->MeasuringPass)
        NoteReference(this, w->Unwritten);
    if (CarriesLayerOutput(kind) || kind == okMeasurement || kind == okComment || kind == okBitmap) {
        // The layer is tested before the transformation, so records on layers that are not
        // exported cost no transformed copy. Measurements, comments and bitmaps skip the test.
        if (CarriesLayerOutput(kind) && !w->WriteLayer(GetLayer()))
            return;
        // The transformed record goes through the plain WriteCIF, which also counts it; a record
        // that cannot be transformed is reported instead.
        if (const TVorObject* t = Transform(m))
            t->WriteCIF();
        else if (!w->MeasuringPass)
            LeftOut(this, w->Unwritten, w->AllLayers, true);
        return;
    }
    if (kind == okSymbol) {
        AsSymbol(this)->WriteCIFShape(m);
        return;
    }
    if (kind == okArray) {
        AsArray(this)->WriteCIFShape(m);
        return;
    }
    // A group writes nothing of its own when flattened; it still counts.
    if (kind == okGroup && !w->MeasuringPass)
        ++w->ObjectCount;
    if (!w->MeasuringPass)
        LeftOut(this, w->Unwritten, w->AllLayers, true);
}

/*
 * Builds and reads a variable-length record that holds either a UTF-16 text or an 8-bit script,
 * and answers geometry queries from the records that follow it as members. The assign functions
 * size the record from its content, let AssignCommon write the fixed fields and clear the body,
 * and only then fill the body in. Range and hit queries test a box around placement and members
 * first and then go on to the single members. Changes of placement funnel through CopyWith, which
 * leaves the original as it is.
 */
#include "core/objects/DpScript.h"

#include "core/geometry/BooleanEngine.h"
#include "core/geometry/VorTempMem.h"
#include "core/objects/DpGroup.h"
#include "core/objects/KindShared.h"
#include "core/objects/ObjectSettings.h"
#include "core/objects/ObjectText.h"

#include <QString>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <numbers>

// Must skip the same character as the copy loop in AssignScript, because the record is sized from
// this count: "a\r\nb" counts 3. Null counts as empty.
unsigned TDpScript::ScriptLengthWithoutCR(const char* script)
{
    unsigned n = 0;
    if (script)
        for (; *script; ++script)
            if (*script != '\r')
                ++n;
    return n;
}

// The record must sit in memory with room for `words` words of 8 bytes, since the body is cleared
// up to that length. The cleared body also supplies the terminator at which Text and Script stop,
// so the callers copy just the characters.
void TDpScript::AssignCommon(const TVorMatrix* m, const LOGFONTW* font, int height, int scriptKind, int members,
                             int len, uint32_t words, int layer)
{
    SetHeader(okScript, words, layer);
    const TVorMatrix placed = m ? *m : TVorMatrix();
    vorrec::Coordinate(placed.dx);
    vorrec::Coordinate(placed.dy);
    Put<TVorMatrix>(8, placed);
    Put<LOGFONTW>(56, font ? *font : DefaultLogFont());
    SetI32(148, height);
    // Clears the word shared by kind and member count. The kind goes into its low byte before
    // SetNumMembers runs, because that function reads the byte back and keeps it.
    SetI32(152, 0);
    Bytes()[152] = static_cast<unsigned char>(scriptKind);
    SetNumMembers(members);
    SetI32(156, len);
    // Zero-fill the body behind the fixed fields.
    std::memset(Bytes() + 160, 0, words * 8u - 160);
}

void TDpScript::SetNumMembers(int members)
{
    // The limit keeps the sign bit clear after the shift by 8, so NumMembers gets a non-negative
    // count back from its signed shift. Three members of a Lua script (kind 4) are stored as
    // 0x304.
    members = std::clamp(members, 0, kMaxMembers);
    SetU32(152, (static_cast<uint32_t>(members) << 8) | Bytes()[152]);
}

void TDpScript::AssignText(const TVorMatrix* m, const LOGFONTW* font, int height, const char16_t* text,
                           int members, int layer)
{
    const unsigned len = vorrec::Text16Length(text);
    // The length formula leaves room for at least one zero unit: 3 characters give 21 words, whose
    // last 8 bytes hold the 3 units and the terminator, and 4 characters already give 22 words.
    AssignCommon(m, font, height, skText, members, static_cast<int>(len), TextRecordLength(len), layer);
    if (len)
        std::memcpy(Bytes() + 160, text, len * 2u);
}

void TDpScript::AssignScript(int scriptKind, const TVorMatrix* m, const LOGFONTW* font, int height,
                             const char* script, int members, int generated, int bufferKB, int layer)
{
    const unsigned len = ScriptLengthWithoutCR(script);
    AssignCommon(m, font, height, scriptKind, members, static_cast<int>(len), ScriptRecordLength(len), layer);
    // These two fields come after AssignCommon, whose clearing starts at byte 160 and would wipe
    // them. They push a script's body to byte 168, 8 bytes behind where a text's begins.
    SetI32(160, generated);
    SetI32(164, bufferKB);
    unsigned char* out = Bytes() + 168;
    if (script)
        for (; *script; ++script)
            if (*script != '\r')
                *out++ = static_cast<unsigned char>(*script);
}

std::u16string TDpScript::Text() const
{
    std::u16string s;
    if (GetScriptKind() != skText)
        return s;
    // The room follows from the record length and not from TextLength(), so a body without a zero
    // still ends at the record's edge. 21 words give (168 - 160) / 2 = 4 units. The comparison
    // keeps the unsigned subtraction from wrapping on a shorter record.
    const size_t room = Length() * 8u > 160 ? (Length() * 8u - 160) / 2 : 0;
    for (size_t i = 0; i < room; ++i) {
        const char16_t c = Get<char16_t>(160 + 2 * i);
        if (!c)
            break;
        s.push_back(c);
    }
    return s;
}

std::string TDpScript::Script() const
{
    std::string s;
    if (GetScriptKind() == skText)
        return s;
    // The same bound in bytes: 22 words leave 8 bytes from 168 on, enough for 7 characters and the
    // zero.
    const size_t room = Length() * 8u > 168 ? Length() * 8u - 168 : 0;
    for (size_t i = 0; i < room && Bytes()[168 + i]; ++i)
        s.push_back(static_cast<char>(Bytes()[168 + i]));
    return s;
}

// ---------------------------------------------------------------- geometry

namespace {

using vorkinds::Utf8;

using vorkinds::Int;

using vorkinds::CutUtf8;

// A label of at most 64 characters: longer ones end in "...".
std::string Label(const std::u16string& text)
{
    if (text.size() < 65)
        return Utf8(text);
    return Utf8(text.substr(0, 62)) + "...";
}

// ScriptName and ObjectInfo compare just the first character of this lead, but ScriptName then
// skips its whole length. C and Lithoscript share the default.
const char* CommentLead(int kind)
{
    switch (kind) {
    case skMatlab: return "%";
    case skLua: return "--";
    case skPython: return "#";
    default: return "//";
    }
}

const char* LanguageName(int kind)
{
    switch (kind) {
    case skC: return "C";
    case skMatlab: return "Matlab";
    case skLithoscript: return "Lithoscript";
    case skLua: return "Lua";
    case skPython: return "Python";
    default: return "";
    }
}

} // namespace

void TDpScript::GetSelectNode(double* xy) const
{
    const TVorMatrix m = GetMatrix();
    xy[0] = m.dx;
    xy[1] = m.dy;
}

void TDpScript::GetMinMax(double* box) const
{
    const TVorMatrix m = GetMatrix();
    // Starts as a point at the placement, so a record without members, or one that is a member
    // itself, keeps a box of no size.
    box[0] = box[2] = m.dx;
    box[1] = box[3] = m.dy;
    if (!HasFlag(ofMember) && NumMembers() > 0)
        vormembers::WidenByMembers(this, static_cast<unsigned>(NumMembers()), box, false);
}

void TDpScript::GetMinMaxSmart(double* box) const
{
    const TVorMatrix m = GetMatrix();
    box[0] = box[2] = m.dx;
    box[1] = box[3] = m.dy;
    if (!HasFlag(ofMember) && NumMembers() > 0)
        vormembers::WidenByMembers(this, static_cast<unsigned>(NumMembers()), box, true);
}

void TDpScript::GetOutline(double* xy) const
{
    double b[4];
    GetMinMax(b);
    const double v[8] = {b[0], b[1], b[2], b[1], b[2], b[3], b[0], b[3]};
    std::copy(v, v + 8, xy);
}

bool TDpScript::InteriorAt(double x, double y) const
{
    double b[4];
    GetMinMax(b);
    // A cheap first test that spares the walk over the members. Points on the box's edge pass it.
    if (x < b[0] || x > b[2] || y < b[1] || y > b[3])
        return false;
    return vormembers::AnyMember(this, static_cast<unsigned>(NumMembers()),
                                 [x, y](const TVorObject* p) { return p->InteriorAt(x, y); });
}

bool TDpScript::OutlineAt(double x, double y, double tol) const
{
    double b[4];
    GetMinMax(b);
    if (b[2] < x - tol || b[3] < y - tol || b[0] > x + tol || b[1] > y + tol)
        return false;
    // The frame can be hit only while scripts are shown; otherwise the members' outlines alone
    // decide.
    if (ObjectSettings && ObjectSettings->ShowScripts && vormembers::NearFrame(b, x, y, tol))
        return true;
    return vormembers::AnyMember(this, static_cast<unsigned>(NumMembers()),
                                 [x, y, tol](const TVorObject* p) { return p->OutlineAt(x, y, tol); });
}

bool TDpScript::InRange(double x1, double y1, double x2, double y2, bool inside) const
{
    double b[4];
    GetMinMax(b);
    // Complete containment is decided by the box alone. For a partial match a corner of the box
    // also counts when scripts are shown or when there are no members, since a record without
    // members would otherwise match no such range.
    if (inside)
        return b[0] >= x1 && b[2] <= x2 && b[1] >= y1 && b[3] <= y2;
    if (((ObjectSettings && ObjectSettings->ShowScripts) || NumMembers() == 0) && vormembers::CornerInRange(b, x1, y1, x2, y2))
        return true;
    return vormembers::AnyMember(this, static_cast<unsigned>(NumMembers()),
                                 [=](const TVorObject* p) { return p->InRange(x1, y1, x2, y2, false); });
}

// ---------------------------------------------------------------- copies

TVorObject* TDpScript::CopyWith(const TVorMatrix& m) const
{
    // Takes this record's own words, not the members behind it.
    TVorObject* r = TempMem.Pt_obj(Length(), this);
    if (!r)
        return r;
    // The origin stays on the polygon grid: a mirror or rotation about the
    // centre of a text's outlines would leave it between grid points, where
    // a file of whole units cannot keep it.
    TVorMatrix placed = m;
    // Missing settings or a grid of 0 skip the rounding, which also avoids a division by zero.
    // With a grid of 5, an origin at 12 becomes round(2.4) * 5 = 10.
    if (const double grid = ObjectSettings ? ObjectSettings->PolygonGrid : 0; grid > 0) {
        placed.dx = std::round(placed.dx / grid) * grid;
        placed.dy = std::round(placed.dy / grid) * grid;
    }
    vorrec::Coordinate(placed.dx);
    vorrec::Coordinate(placed.dy);
    r->Put<TVorMatrix>(8, placed);
    return r;
}

TVorObject* TDpScript::Move(double dx, double dy) const
{
    TVorMatrix m = GetMatrix();
    m.dx += dx;
    m.dy += dy;
    return CopyWith(m);
}

TVorObject* TDpScript::Size(double x0, double y0, double fx, double fy) const
{
    // The scaling goes into the matrix, so the stored text height and font stay as they are.
    TVorMatrix m = GetMatrix();
    m.Scale(x0, y0, fx, fy);
    return CopyWith(m);
}

TVorObject* TDpScript::Rotate(double x0, double y0, double angle) const
{
    TVorMatrix m = GetMatrix();
    m.Rotate(x0, y0, angle);
    return CopyWith(m);
}

TVorObject* TDpScript::Transform(const TVorMatrix* m) const
{
    // The placement first, then m: the text goes where its glyph polygons,
    // mapped by m, go.
    const TVorMatrix placement = GetMatrix();
    return CopyWith(TVorMatrix(&placement, m));
}

TShapes TDpScript::GrowShrink(double d, bool roundCorners) const
{
    if (GetScriptKind() != skText || NumMembers() == 0 || !NextObject())
        return TShapes::Kept();
    TBoolEngine* engine = BoolEngine();
    // The run is opened first, then the glyphs go in as one operand, and only then are they grown
    // or shrunk, so that they are handled as one set. Without settings the grid is 1.
    engine->StartBool(ObjectSettings ? ObjectSettings->PolygonGrid : 1.0);
    const TVorMatrix identity;
    const TVorObject* p = NextObject();
    // The member count bounds the walk, because records behind the last member are not part of
    // this text; the null test ends it when fewer records follow than were counted.
    for (int i = 0; i < NumMembers() && p; ++i, p = p->NextObject())
        p->SendToBooleanEngine(&identity, engine, 0);
    static_cast<void>(engine->DoGrowShrink(d, roundCorners));
    TShapes grown = engine->GetPolygonObject(NextObject());
    // A text shrunk away keeps its glyphs.
    return grown.Kind() == TShapes::TKind::Nothing ? TShapes::Kept() : grown;
}

// ---------------------------------------------------------------- drawing

bool TDpScript::ScriptName(std::string* name) const
{
    const int kind = GetScriptKind();
    if (kind == skText)
        return false;
    const std::string script = Script();
    // From Lua's "-- Name: Ring" the code skips the lead, the blank and "name:" in upper or lower
    // case, which leaves "Ring".
    const char* lead = CommentLead(kind);
    if (script.empty() || script[0] != lead[0])
        return false;
    // A script may be shorter than the lead, such as a single "/". The minimum keeps `i` within
    // the string, so the subtraction below cannot wrap.
    size_t i = std::min(std::strlen(lead), script.size());
    const auto skipBlanks = [&] {
        // Line breaks are not skipped, which ties the name to the first line.
        while (i < script.size() && (script[i] == ' ' || script[i] == '\t'))
            ++i;
    };
    skipBlanks();
    if (script.size() - i < 5)
        return false;
    for (size_t k = 0; k < 5; ++k)
        if (std::tolower(static_cast<unsigned char>(script[i + k])) != "name:"[k])
            return false;
    i += 5;
    skipBlanks();
    // Without a line break `find` returns npos, and the minimum turns that into the end of the
    // script.
    const size_t end = std::min(script.find('\n', i), script.size());
    const std::string line = CutUtf8(script.substr(i, end - i), 65);
    *name = Label(QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())).toStdU16String());
    return true;
}

// ---------------------------------------------------------------- texts

void TDpScript::C_script(std::string* s) const
{
    // The output is a comment in the target language; it recreates neither the text nor the
    // script's objects.
    if (GetScriptKind() == skText)
        *s = "// Text object \"" + Utf8(Text()) + "\"";
    else
        *s = std::string("// ") + LanguageName(GetScriptKind()) + "-script resulting in " + Int(NumGenerated()) +
             " object(s)";
}

void TDpScript::Matlab_script(std::string* s) const
{
    if (GetScriptKind() == skText)
        *s = "% Text object '" + Utf8(Text()) + "'";
    else
        *s = std::string("% ") + LanguageName(GetScriptKind()) + "-script resulting in " + Int(NumGenerated()) +
             " object(s)";
}

void TDpScript::Lua_script(std::string* s) const
{
    if (GetScriptKind() == skText)
        *s = "-- Text object \"" + Utf8(Text()) + "\"";
    else
        *s = std::string("-- ") + LanguageName(GetScriptKind()) + "-script resulting in " + Int(NumGenerated()) +
             " object(s)";
}

void TDpScript::PrintInfo(std::string* s) const
{
    if (GetScriptKind() == skText) {
        const TVorMatrix m = GetMatrix();
        *s = "Text, (" + objtext::Microns(m.dx) + ", " + objtext::Microns(m.dy) + "), \"" + Utf8(Text()) + "\"";
    } else {
        *s = std::string(LanguageName(GetScriptKind())) + "-script resulting in " + Int(NumGenerated()) +
             " object(s)";
    }
}

void TDpScript::ObjectInfo(std::string* s) const
{
    const int kind = GetScriptKind();
    if (kind == skText) {
        // Up to 65 units are handed on, one more than Label leaves uncut, so that it can still
        // tell that a text is too long and add the dots.
        const std::u16string text = Text();
        if (!text.empty())
            *s += "\"" + Label(text.substr(0, 65)) + "\"";
        return;
    }
    std::string name;
    if (ScriptName(&name)) {
        *s += "\"" + name + "\"";
        return;
    }
    // The language name stands in when the script is empty or does not begin with its comment
    // character. A script that opens with a comment but gives no name adds nothing.
    const std::string script = Script();
    if (script.empty() || script[0] != CommentLead(kind)[0])
        *s += LanguageName(kind);
}

void TDpScript::SendToBooleanEngine(const TVorMatrix* m, TBoolEngine* engine, int operand, bool shared) const
{
    // A script feeds as many members as its run generated, a text as many as its member count. The
    // test for a positive number matters because the cast to unsigned would turn a negative one
    // into a huge count.
    const int top = GetScriptKind() == skText ? NumMembers() : NumGenerated();
    if (top > 0)
        vormembers::SendMembers(this, static_cast<unsigned>(top), m, engine, operand, shared);
}

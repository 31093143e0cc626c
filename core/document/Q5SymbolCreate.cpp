// Typed creation of records in a symbol: each kind's record is built in a
// zero-filled buffer and appended with AddObject, which stores it only when
// its fields hold, widens the bounds, keeps the subsymbol list and records
// the addition for undo.

#include "core/document/Q5Symbol.h"

#include "components/KtDialogs.h"
#include "core/document/Q5Engine.h"
#include "core/geometry/VorTempMem.h"
#include "core/objects/DpArc.h"
#include "core/objects/DpBox.h"
#include "core/objects/DpCircle.h"
#include "core/objects/DpComment.h"
#include "core/objects/DpGroup.h"
#include "core/objects/DpParameter.h"
#include "core/objects/DpRPoly.h"
#include "core/objects/DpRing.h"
#include "core/objects/DpScript.h"
#include "core/objects/DpSnapNode.h"
#include "core/objects/DpTrapezoid.h"
#include "core/objects/DpWire.h"
#include "core/objects/Glyph.h"
#include "core/objects/VorMatrix.h"

#include <vector>

namespace {

// Room for the longest fixed-size record and its end word.
constexpr size_t kFixedWords = 24;

// Views the caller's buffer as a record of the given kind. Only a buffer of exactly kFixedWords
// words matches the parameter, so a variable-length record can't come this way by mistake. Nothing
// is cleared here: the zero fill comes from the caller's `= {}`.
template <class Record> Record* Blank(uint64_t (&words)[kFixedWords])
{
    return reinterpret_cast<Record*>(words);
}

} // namespace

TStored TQ5Symbol::AddBox(double cx, double cy, double length, double width, double angle, int32_t layer)
{
    // The buffer is declared outside the lambda because the pointer that the lambda returns must
    // stay valid until AddObject has finished with it. The fixed-size kinds below follow the same
    // pattern.
    uint64_t w[kFixedWords] = {};
    return AddObject(vorrec::Build([&] {
        Blank<TDpBox>(w)->Assign(cx, cy, length, width, angle, layer);
        return Blank<TVorObject>(w);
    }));
}

TStored TQ5Symbol::AddTrapezoid(double x1, double y1, double x2, double y2, double x3, double y3, double x4,
                                    double y4, int32_t layer)
{
    uint64_t w[kFixedWords] = {};
    return AddObject(vorrec::Build([&] {
        Blank<TDpTrapezoid>(w)->Assign(x1, y1, x2, y2, x3, y3, x4, y4, layer);
        return Blank<TVorObject>(w);
    }));
}

TStored TQ5Symbol::AddRPoly(double cx, double cy, double vx, double vy, int16_t sides, int32_t layer)
{
    uint64_t w[kFixedWords] = {};
    return AddObject(vorrec::Build([&] {
        // Assign can refuse its arguments here. A false result becomes a null record, so a
        // half-filled buffer is never passed on as a shape.
        return Blank<TDpRPoly>(w)->Assign(cx, cy, vx, vy, sides, layer) ? Blank<TVorObject>(w) : nullptr;
    }));
}

TStored TQ5Symbol::AddWire(const double* xy, uint32_t n, double width, int32_t style, int32_t layer)
{
    // The length depends on the point count, so the words come from the heap instead of the fixed
    // buffer. The extra zero word leaves room for the end word behind the longest record that n
    // points can need.
    std::vector<uint64_t> w(TDpWire::MaxRecordLength(n) + 1, 0);
    return AddObject(vorrec::Build([&] {
        reinterpret_cast<TDpWire*>(w.data())->Assign(xy, n, width, style, layer);
        return reinterpret_cast<TVorObject*>(w.data());
    }));
}

TStored TQ5Symbol::AddCircle(double cx, double cy, double radius, int32_t layer)
{
    uint64_t w[kFixedWords] = {};
    return AddObject(vorrec::Build([&] {
        Blank<TDpCircle>(w)->Assign(cx, cy, radius, layer);
        return Blank<TVorObject>(w);
    }));
}

TStored TQ5Symbol::AddArc(double cx, double cy, double sx, double sy, double ex, double ey, int16_t nodes,
                              bool clockwise, bool constantRadius, int32_t layer)
{
    uint64_t w[kFixedWords] = {};
    return AddObject(vorrec::Build([&] {
        return Blank<TDpArc>(w)->Assign(cx, cy, sx, sy, ex, ey, nodes, clockwise, constantRadius, layer) ? Blank<TVorObject>(w) : nullptr;
    }));
}

TStored TQ5Symbol::AddRing(double cx, double cy, double radius, double width, int32_t layer)
{
    // A closed outline of N segments takes N + 1 nodes, so a setting of 64 gives 65. Without an
    // engine the count is 50.
    const int nodes = Engine ? Engine->RingNumSegments + 1 : 50;
    uint64_t w[kFixedWords] = {};
    return AddObject(vorrec::Build([&] {
        // The radius is passed as a point straight above the centre: centre (10, 20) with radius 5
        // gives (10, 25).
        return Blank<TDpRing>(w)->Assign(cx, cy, cx, cy + radius, width, nodes, layer) ? Blank<TVorObject>(w) : nullptr;
    }));
}

TStored TQ5Symbol::AddArcWire(double cx, double cy, double sx, double sy, double ex, double ey, double width,
                                  int32_t style, int16_t nodes, bool a, bool b, int32_t layer)
{
    // Bit 0 is set when `a` is true, bit 1 when `b` is false. So a = true, b = false gives 3, and
    // a = false, b = true gives 0.
    const unsigned flags = (a ? 1u : 0u) + (b ? 0u : 2u);
    uint64_t w[kFixedWords] = {};
    return AddObject(vorrec::Build([&] {
        return Blank<TDpRing>(w)->Assign(cx, cy, sx, sy, ex, ey, width, static_cast<unsigned>(style), flags, nodes, layer) ? Blank<TVorObject>(w) : nullptr;
    }));
}

TStored TQ5Symbol::AddSnapNode(double x, double y, double angle, int32_t layer)
{
    uint64_t w[kFixedWords] = {};
    return AddObject(vorrec::Build([&] {
        Blank<TDpSnapNode>(w)->Assign(x, y, angle, layer);
        return Blank<TVorObject>(w);
    }));
}

TStored TQ5Symbol::AddParameter(const char16_t* name, double value, double minimum, double maximum)
{
    uint64_t w[kFixedWords] = {};
    return AddObject(vorrec::Build([&] {
        Blank<TDpParameter>(w)->Assign(name, value, minimum, maximum);
        return Blank<TVorObject>(w);
    }));
}

TStored TQ5Symbol::AddGroup(const double* origin, uint32_t members, uint32_t objects)
{
    uint64_t w[kFixedWords] = {};
    return AddObject(vorrec::Build([&] {
        Blank<TDpGroup>(w)->Assign(origin, members, objects);
        return Blank<TVorObject>(w);
    }));
}

TStored TQ5Symbol::AddComment(double x, double y, double date, const char16_t* author, const char16_t* text)
{
    // The record holds both strings, so its size must be known before the buffer is made. The
    // lengths have to be taken from the same strings that Assign gets below.
    const uint32_t words = TDpComment::RecordLength(vorrec::Text16Length(author), vorrec::Text16Length(text));
    std::vector<uint64_t> w(words + 1, 0);
    return AddObject(vorrec::Build([&] {
        reinterpret_cast<TDpComment*>(w.data())->Assign(x, y, date, author, text);
        return reinterpret_cast<TVorObject*>(w.data());
    }));
}

// Stores the text record first, then draws its lettering as polygons behind it and marks them as
// members. A nonzero `members` skips the drawing: the record keeps that count and the placement
// matrix instead.
TStored TQ5Symbol::AddText(const char16_t* text, int32_t height, const LOGFONTW* font,
                               const TVorMatrix* placement, int32_t members, int32_t layer)
{
    const char16_t* t = text ? text : u"";
    const unsigned len = vorrec::Text16Length(t);
    // Stays in force when TempMem yields no buffer, so that case takes the same failure path as a
    // list that can't grow.
    TStored answer = TStored::NoMemory();
    if (auto* r = static_cast<TDpScript*>(TempMem.Pt_obj(TDpScript::TextRecordLength(len))))
        answer = AddObject(vorrec::Build([&] {
            r->AssignText(nullptr, font, height, t, members, layer);
            return r;
        }));
    TVorObject* stored = answer.Record();
    // The polygons of the lettering go to the layer recorded here.
    Extra().SingleSelected = stored;
    Extra().SingleKind = okScript;
    Extra().SingleLayer = layer;
    if (!stored) {
        // Memory in the words of a text that could not be stored; a
        // refusal in its cause's.
        if (answer.Cause() != TStoreCause::NoMemory) {
            ShowStoreCause(answer);
            return answer;
        }
        std::u16string message = u"Error while inserting text object.\n";
        message += t;
        message += u"\nPlease contact Tarnex software for support.";
        ShowQ6Error(message.c_str());
        return answer;
    }
    if (members != 0) {
        stored->Put<TVorMatrix>(8, placement ? *placement : TVorMatrix());
        return answer;
    }

    // Drawing the glyphs adds records to this same list, which may move its storage. The offset
    // outlives such a move where `stored` might not, and the font is copied out for the same
    // reason.
    const uint64_t at = objects_.Offset(stored);
    const LOGFONTW stored_font = static_cast<TDpScript*>(stored)->GetFont();
    int total = 0;
    // A text of no height has no lettering (its scale would divide by zero).
    if (height > 0) {
        TFontContext dc;
        CGlyph glyph;
        glyph.SetScaling(&dc, &stored_font, height);
        double penX = 0.0, penY = 0.0;
        // The limit is tested before each character, not each polygon, so the last glyph drawn can
        // carry `total` past kMaxMembers.
        for (unsigned i = 0; i < len && total < TDpScript::kMaxMembers;) {
            uint32_t c = t[i++];
            // Joins a surrogate pair into one code point: D83D DE00 gives 0x10000 + (0x3D << 10) +
            // 0x200 = 0x1F600. An unpaired surrogate goes on as its own value.
            if (c >= 0xD800 && c < 0xDC00 && i < len && t[i] >= 0xDC00 && t[i] < 0xE000)
                c = 0x10000 + ((c - 0xD800) << 10) + (t[i++] - 0xDC00);
            // A space has no polygons and only moves the pen, by 600 for a height of 1000.
            if (c == 32) {
                penX += 0.6 * height;
                continue;
            }
            glyph.StartBool();
            glyph.Realize(c, &dc, &stored_font);
            glyph.Draw(height, penX, penY);
            total += glyph.GetPolygons(this);
        }
    }

    auto* record = static_cast<TDpScript*>(objects_.Object(at));
    record->SetNumMembers(total);
    // The count is read back so that the flag loop follows what the record holds, not what was
    // drawn.
    total = record->NumMembers();
    TVorObject* member = record->NextObject();
    for (int i = 0; i < total && member; ++i, member = member->NextObject())
        member->SetFlag(ofMember, true);
    // The lettering was drawn from pen position (0, 0), without the placement. The matrix is
    // applied last, once count and member flags are set, and the caller gets the address
    // TransformObj returns.
    return TStored::Allocated(placement ? TransformObj(record, placement) : record);
}

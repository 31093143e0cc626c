/*
 * Implements a note pinned to a point, with its date, author and text held in one record of
 * variable length. Assign lays out the record, and Author and Text find their strings again by
 * scanning for the terminators with TextAt. Moving, scaling, turning and transforming differ only
 * in how they calculate the new point, and all finish in Copy.
 */
#include "core/objects/DpComment.h"

#include "core/geometry/VorTempMem.h"
#include "core/objects/KindShared.h"
#include "core/objects/VorMatrix.h"
#include "foundation/KtDateTime.h"
#include "foundation/KtGeometry.h"

#include <QString>

#include <cmath>

namespace {

using vorkinds::Utf8;

} // namespace

// The record must already have room for RecordLength words, since all of them are written.
void TDpComment::Assign(double x, double y, double when, const char16_t* author, const char16_t* text)
{
    const unsigned la = vorrec::Text16Length(author);
    const unsigned lt = vorrec::Text16Length(text);
    const uint32_t words = RecordLength(la, lt);
    SetHeader(okComment, words, 0);
    SetDbl(8, vorrec::Coordinate(x));
    SetDbl(16, vorrec::Coordinate(y));
    SetDbl(24, when);
    // Clearing first supplies both terminators and the padding. An author of 3 and a text of 5
    // units take 7 words: the text starts at byte 40, ends at 50, and the record at 56.
    std::memset(Bytes() + 32, 0, words * 8u - 32);
    if (la)
        std::memcpy(Bytes() + 32, author, la * 2u);
    if (lt)
        std::memcpy(Bytes() + 32 + (la + 1) * 2u, text, lt * 2u);
}

std::u16string TDpComment::TextAt(size_t first, size_t* end) const
{
    // Bounds the scan to the record, so a missing terminator cannot lead past its end; a bare
    // four-word record has no units.
    const size_t units = Length() * 8u > 32 ? (Length() * 8u - 32) / 2 : 0;
    std::u16string s;
    size_t i = first;
    for (; i < units; ++i) {
        const char16_t c = Get<char16_t>(32 + 2 * i);
        if (!c)
            break;
        s.push_back(c);
    }
    // The index of the terminator, or the unit count when there was none.
    if (end)
        *end = i;
    return s;
}

std::u16string TDpComment::Author() const
{
    return TextAt(0, nullptr);
}

std::u16string TDpComment::Text() const
{
    size_t end = 0;
    TextAt(0, &end);
    // Skips the author's terminator. If the author ran to the record's end, the start lies past
    // the last unit and the text is empty.
    return TextAt(end + 1, nullptr);
}

void TDpComment::GetMinMax(double* box) const
{
    box[0] = box[2] = X();
    box[1] = box[3] = Y();
}

void TDpComment::GetSelectNode(double* xy) const
{
    xy[0] = X();
    xy[1] = Y();
}

bool TDpComment::OutlineAt(double x, double y, double tol) const
{
    return std::hypot(x - X(), y - Y()) <= tol;
}

bool TDpComment::InRange(double x1, double y1, double x2, double y2, bool) const
{
    return X() >= x1 && X() <= x2 && Y() >= y1 && Y() <= y2;
}

// ---------------------------------------------------------------- copies

TVorObject* TDpComment::Copy(double x, double y) const
{
    // Asks for the present length, as the strings keep their size; only the position is then
    // rewritten.
    TVorObject* r = TempMem.Pt_obj(Length(), this);
    if (!r)
        return nullptr;
    r->SetDbl(8, vorrec::Coordinate(x));
    r->SetDbl(16, vorrec::Coordinate(y));
    return r;
}

TVorObject* TDpComment::Move(double dx, double dy) const
{
    return Copy(X() + dx, Y() + dy);
}

TVorObject* TDpComment::Size(double x0, double y0, double fx, double fy) const
{
    // Factors of any sign or size just move the point; the note itself has no extent to scale.
    return Copy((X() - x0) * fx + x0, (Y() - y0) * fy + y0);
}

TVorObject* TDpComment::Rotate(double x0, double y0, double angle) const
{
    double x = X(), y = Y();
    RotatePoint(x, y, x0, y0, angle);
    return Copy(x, y);
}

TVorObject* TDpComment::Transform(const TVorMatrix* m) const
{
    double xy[2] = {X(), Y()};
    m->Transform(xy, 1);
    return Copy(xy[0], xy[1]);
}

// ---------------------------------------------------------------- writers

double TDpComment::Unit(double u) const
{
    // The position is stored as doubles, so it is converted to thousandths here and passed as fine
    // values.
    const int64_t values[2] = {vorrec::ToThousandths(X()), vorrec::ToThousandths(Y())};
    return UnitOfValues(u, values, 2, true, 1);
}

// ---------------------------------------------------------------- texts

void TDpComment::PrintInfo(std::string* s) const
{
    const std::u16string text = Text();
    std::u16string digest = text.substr(0, 40);
    // A character cut in half at the end is left out.
    if (!digest.empty() && QChar::isHighSurrogate(digest.back()) && text.size() > 40)
        digest.pop_back();
    // Surrogate halves are left alone, since a single half cannot be judged printable; other
    // unprintable characters, such as line breaks, become spaces to keep the digest on one line.
    for (char16_t& c : digest)
        if (!QChar::isSurrogate(c) && !QChar::isPrint(c))
            c = u' ';
    if (text.size() >= 40)
        digest += u"...";
    *s = "Comment by " + Utf8(Author()) + ", " + FormatDateTime("mmmm d, yyyy, hh:mm", DateTime()) + ", \"" +
         Utf8(digest) + "\"";
}

void TDpComment::ObjectInfo(std::string* s) const
{
    *s = Utf8(Author()) + ", " + FormatDateTime("mmmm d, yyyy, hh:mm", DateTime());
}

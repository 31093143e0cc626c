/*
 * Converts between OASIS values in memory and their bytes: variable-length integers, reals,
 * strings, displacements, point lists and repetitions. The writer appends to a string it holds,
 * while the reader pulls bytes from a file object and keeps the first error it meets. After a
 * failure the reader's calls return filler values, so a caller may do several reads and then test
 * Failed() once before using the results. Both sides share the direction codes, and positions are
 * built with 64-bit helpers that report overflow. Lengths come in as nanometres, are rounded to
 * thousandths of a nanometre and then scaled to file units.
 */
#include "core/formats/stream/OasisCodec.h"

#include "core/formats/stream/VorFile.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace {

// Larger fine values could overflow when two of them are subtracted.
constexpr double kMaxFine = 4611686018427387904.0; // 2^62

// The values are the codes stored in the file, so their order is fixed: the four axis directions
// fit the two bits of a 2-delta, all eight the three bits of a 3-delta.
enum Direction { dE = 0, dN = 1, dW = 2, dS = 3, dNE = 4, dNW = 5, dSW = 6, dSE = 7 };

// The inverse of Octangular: turns a direction code and a length back into a displacement. For a
// diagonal, m is the length along each axis and not along the slant, so dNW with 5 gives (-5, 5).
TOasisDelta Along(int direction, int64_t m)
{
    switch (direction) {
    case dE: return {m, 0};
    case dN: return {0, m};
    case dW: return {-m, 0};
    case dS: return {0, -m};
    case dNE: return {m, m};
    case dNW: return {-m, m};
    case dSW: return {-m, -m};
    default: return {m, -m};
    }
}

// Negates in unsigned arithmetic, because the most negative int64_t has no positive counterpart;
// it gives 2^63 here.
uint64_t Magnitude(int64_t v)
{
    return v < 0 ? uint64_t {0} - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
}

// Direction (0 to 7) and magnitude of an octangular displacement; -1 when
// it is none.
int Octangular(int64_t dx, int64_t dy, uint64_t* m)
{
    // A zero displacement ends up here too and is coded as north with length 0, so it counts as
    // octangular.
    if (dx == 0) {
        *m = Magnitude(dy);
        return dy >= 0 ? dN : dS;
    }
    *m = Magnitude(dx);
    if (dy == 0)
        return dx > 0 ? dE : dW;
    if (dx == dy)
        return dx > 0 ? dNE : dSW;
    if (dx == -dy)
        return dx < 0 ? dNW : dSE;
    return -1;
}

// Multiplies as unsigned and then also requires the product to fit a signed coordinate. On false,
// out is left as it was.
bool MulToInt64(uint64_t a, uint64_t b, int64_t* out)
{
    uint64_t r;
    if (__builtin_mul_overflow(a, b, &r) || r > static_cast<uint64_t>(INT64_MAX))
        return false;
    *out = static_cast<int64_t>(r);
    return true;
}

// Scales both parts by k, which must not exceed INT64_MAX because it is cast to signed first;
// Positions checks a repetition's grid for that before calling.
bool MulDelta(uint64_t k, const TOasisDelta& d, TOasisDelta* out)
{
    int64_t x, y;
    if (__builtin_mul_overflow(static_cast<int64_t>(k), d.X, &x) || __builtin_mul_overflow(static_cast<int64_t>(k), d.Y, &y))
        return false;
    *out = {x, y};
    return true;
}

// Sums into locals first, so out may be the same object as a or b, as in the running sums of
// Positions and TOasisReader::Add, and stays unchanged on overflow.
bool AddDelta(const TOasisDelta& a, const TOasisDelta& b, TOasisDelta* out)
{
    int64_t x, y;
    if (__builtin_add_overflow(a.X, b.X, &x) || __builtin_add_overflow(a.Y, b.Y, &y))
        return false;
    *out = {x, y};
    return true;
}

// Saturates instead of wrapping, so that an oversized product still compares as too large in limit
// checks such as those in Positions and CheckCount.
uint64_t SatMul(uint64_t a, uint64_t b)
{
    uint64_t r;
    return __builtin_mul_overflow(a, b, &r) ? UINT64_MAX : r;
}

} // namespace

// ---------------------------------------------------------------- repetition

uint64_t TOasisRepetition::Count() const
{
    // Dimensions are kept as the file stores them, two less than the number of positions, since a
    // repetition has at least two. An XDimension of 3 therefore means 5 columns. Type 0 has no
    // positions of its own.
    switch (Type) {
    case 1:
    case 8: return SatMul(XDimension + 2, YDimension + 2);
    case 2:
    case 4:
    case 5:
    case 9:
    case 10:
    case 11: return XDimension + 2;
    case 3:
    case 6:
    case 7: return YDimension + 2;
    default: return 0;
    }
}

// Expands the repetition into offsets from the first placement, which is itself included as (0,
// 0). Returns false for more than limit positions, for a coordinate overflow, or when the lists
// hold too few entries for the dimension; out may then be partly filled and must not be used.
bool TOasisRepetition::Positions(std::vector<TOasisDelta>* out, uint64_t limit) const
{
    out->clear();
    const uint64_t count = Count();
    // Has to come before the reserve, since a few bytes in a file can declare an enormous count.
    if (count > limit)
        return false;
    out->reserve(count);
    TOasisDelta p;
    switch (Type) {
    case 1:
    case 2:
    case 3: {
        // A type 2 has one row and a type 3 one column; the missing dimension must not go through
        // the + 2, which would make it two. Offsets come out row by row, with the column index
        // running fastest.
        const uint64_t cols = Type == 3 ? 1 : XDimension + 2;
        const uint64_t rows = Type == 2 ? 1 : YDimension + 2;
        for (uint64_t j = 0; j < rows; ++j)
            for (uint64_t i = 0; i < cols; ++i) {
                if (!MulToInt64(i, XSpace, &p.X) || !MulToInt64(j, YSpace, &p.Y))
                    return false;
                out->push_back(p);
            }
        return true;
    }
    case 4:
    case 5:
    case 6:
    case 7: {
        // Types 4 and 5 run along x, 6 and 7 along y; 5 and 7 also multiply each spacing by the
        // grid. Spacings are gaps between neighbours, hence the running sum: 10 and 5 on a grid of
        // 100 give 0, 1000 and 1500.
        const bool alongX = Type <= 5;
        const uint64_t grid = Type == 5 || Type == 7 ? Grid : 1;
        int64_t sum = 0;
        out->push_back({});
        for (size_t k = 0; k + 1 < count && k < Spacings.size(); ++k) {
            int64_t step;
            if (!MulToInt64(Spacings[k], grid, &step) || __builtin_add_overflow(sum, step, &sum))
                return false;
            out->push_back(alongX ? TOasisDelta {sum, 0} : TOasisDelta {0, sum});
        }
        // The loop also stops when the spacings run out, so a short list shows up here as a size
        // that differs from the count.
        return out->size() == count;
    }
    case 8:
    case 9: {
        const uint64_t rows = Type == 9 ? 1 : YDimension + 2;
        for (uint64_t j = 0; j < rows; ++j)
            for (uint64_t i = 0; i < XDimension + 2; ++i) {
                // Each position is i times N plus j times M, both arbitrary vectors, so the
                // lattice may be skewed or run in negative directions. Type 9 has only the N
                // direction.
                TOasisDelta a, b;
                if (!MulDelta(i, N, &a) || !MulDelta(j, M, &b) || !AddDelta(a, b, &p))
                    return false;
                out->push_back(p);
            }
        return true;
    }
    case 10:
    case 11: {
        const uint64_t grid = Type == 11 ? Grid : 1;
        out->push_back({});
        // Displacements are relative to the previous position, not to the first, so p carries the
        // sum along. The first position needs none, which makes one displacement fewer than
        // positions.
        for (size_t k = 0; k + 1 < count && k < Displacements.size(); ++k) {
            TOasisDelta step;
            if (grid > static_cast<uint64_t>(INT64_MAX) || !MulDelta(grid, Displacements[k], &step) || !AddDelta(p, step, &p))
                return false;
            out->push_back(p);
        }
        return out->size() == count;
    }
    default:
        // Type 0 ends here with an empty list and counts as success.
        return count == 0;
    }
}

// Describes a repetition as a regular array without expanding it. Returns false for the types with
// individual spacings or displacements, which callers have to expand through Positions; columns
// and rows are then not set.
bool TOasisRepetition::ArrayShape(int64_t* columns, int64_t* rows, TOasisDelta* columnStep, TOasisDelta* rowStep) const
{
    *columnStep = *rowStep = {};
    switch (Type) {
    case 1:
    case 2:
    case 3:
        if (XSpace > static_cast<uint64_t>(INT64_MAX) || YSpace > static_cast<uint64_t>(INT64_MAX))
            return false;
        *columns = Type == 3 ? 1 : static_cast<int64_t>(XDimension + 2);
        *rows = Type == 2 ? 1 : static_cast<int64_t>(YDimension + 2);
        // The step of a direction with a single row or column stays zero from the reset at the
        // top.
        if (Type != 3)
            *columnStep = {static_cast<int64_t>(XSpace), 0};
        if (Type != 2)
            *rowStep = {0, static_cast<int64_t>(YSpace)};
        return true;
    // A type 9 is reported as one row of columns along N, even when N points up or down.
    case 8:
    case 9:
        *columns = static_cast<int64_t>(XDimension + 2);
        *rows = Type == 9 ? 1 : static_cast<int64_t>(YDimension + 2);
        *columnStep = N;
        if (Type == 8)
            *rowStep = M;
        return true;
    default:
        return false;
    }
}

// Converts nanometres to thousandths of a nanometre, rounding halves away from zero: 1.2345 nm is
// about 1234.5 and lands on a neighbouring whole number.
bool OasisFine(double nm, int64_t* fine)
{
    const double v = nm * 1000.0;
    // Written as a negated "less than" so that NaN, for which each comparison is false, is
    // rejected along with values that are too large.
    if (!(std::fabs(v) < kMaxFine))
        return false;
    *fine = std::llround(v);
    return true;
}

namespace {

// Converts a signed step to file units by way of fine units; d is set only when both parts are in
// range.
bool FileDelta(double dx, double dy, TOasisDelta* d)
{
    int64_t fx, fy;
    if (!OasisFine(dx, &fx) || !OasisFine(dy, &fy))
        return false;
    *d = {OasisFileUnits(fx), OasisFileUnits(fy)};
    return true;
}

bool Space(double step, uint64_t* space)
{
    const double v = step * 1000 + 0.5;
    if (!(v >= 0 && v < kMaxFine))
        return false;
    *space = static_cast<uint64_t>(v) / 100;
    return true;
}

} // namespace

// Picks the shortest repetition type that can express the array, and sets rep only on success.
// Four columns in one row with a step of 100 nm become type 2 with XDimension 2 and XSpace 1000.
bool OasisArrayRepetition(int columns, int rows, double columnDx, double columnDy, double rowDx, double rowDy,
    TOasisRepetition* rep)
{
    // A single placement is no repetition: the stored dimension is the count minus two and would
    // go below zero.
    if (columns < 1 || rows < 1 || (columns < 2 && rows < 2))
        return false;
    TOasisRepetition r;
    // Types 1 to 3 hold only unsigned spacings, columns along x and rows along y. A negative or
    // slanted step needs the displacement vectors of types 8 and 9.
    if (rowDy < 0 || columnDx < 0 || columnDy != 0 || rowDx != 0) {
        if (columns == 1) {
            r.Type = 9;
            r.XDimension = static_cast<uint64_t>(rows - 2);
            if (!FileDelta(rowDx, rowDy, &r.N))
                return false;
        } else if (rows == 1) {
            r.Type = 9;
            r.XDimension = static_cast<uint64_t>(columns - 2);
            if (!FileDelta(columnDx, columnDy, &r.N))
                return false;
        } else {
            r.Type = 8;
            r.XDimension = static_cast<uint64_t>(columns - 2);
            r.YDimension = static_cast<uint64_t>(rows - 2);
            if (!FileDelta(columnDx, columnDy, &r.N) || !FileDelta(rowDx, rowDy, &r.M))
                return false;
        }
    } else if (columns == 1) {
        r.Type = 3;
        r.YDimension = static_cast<uint64_t>(rows - 2);
        if (!Space(rowDy, &r.YSpace))
            return false;
    } else if (rows == 1) {
        r.Type = 2;
        r.XDimension = static_cast<uint64_t>(columns - 2);
        if (!Space(columnDx, &r.XSpace))
            return false;
    } else {
        r.Type = 1;
        r.XDimension = static_cast<uint64_t>(columns - 2);
        r.YDimension = static_cast<uint64_t>(rows - 2);
        if (!Space(columnDx, &r.XSpace) || !Space(rowDy, &r.YSpace))
            return false;
    }
    *rep = std::move(r);
    return true;
}

// Writes the four corners as x, y pairs with the bounding box starting at (0, 0). Slanted edges
// are at 45 degrees, so their offsets equal the height or the width: type 0 with w 10 and h 4
// gives (0,0), (10,0), (6,4), (0,4). The size has to suit the type, for instance w >= h there. An
// unknown type returns false and leaves c alone.
bool OasisCTrapezoidCorners(int type, double w, double h, double c[8])
{
    const auto set = [c](double x0, double y0, double x1, double y1, double x2, double y2, double x3, double y3) {
        const double v[8] = {x0, y0, x1, y1, x2, y2, x3, y3};
        std::copy(v, v + 8, c);
        return true;
    };
    switch (type) {
    case 0: return set(0, 0, w, 0, w - h, h, 0, h);
    case 1: return set(0, 0, w - h, 0, w, h, 0, h);
    case 2: return set(0, 0, w, 0, w, h, h, h);
    case 3: return set(h, 0, w, 0, w, h, 0, h);
    case 4: return set(0, 0, w, 0, w - h, h, h, h);
    case 5: return set(h, 0, w - h, 0, w, h, 0, h);
    case 6: return set(0, 0, w - h, 0, w, h, h, h);
    case 7: return set(h, 0, w, 0, w - h, h, 0, h);
    case 8: return set(0, 0, w, 0, w, h - w, 0, h);
    case 9: return set(0, 0, w, 0, w, h, 0, h - w);
    case 10: return set(0, 0, w, w, w, h, 0, h);
    case 11: return set(0, w, w, 0, w, h, 0, h);
    case 12: return set(0, 0, w, w, w, h - w, 0, h);
    case 13: return set(0, w, w, 0, w, h, 0, h - w);
    case 14: return set(0, 0, w, w, w, h, 0, h - w);
    case 15: return set(0, w, w, 0, w, h - w, 0, h);
    // Types 16 to 23 are triangles; the last corner is repeated to fill the four places, so users
    // of c must expect two equal points.
    case 16: return set(0, 0, w, 0, 0, w, 0, w);
    case 17: return set(0, 0, w, w, 0, w, 0, w);
    case 18: return set(0, 0, w, 0, w, w, w, w);
    case 19: return set(w, 0, w, w, 0, w, 0, w);
    case 20: return set(0, 0, 2 * h, 0, h, h, h, h);
    case 21: return set(h, 0, 2 * h, h, 0, h, 0, h);
    case 22: return set(0, 0, w, w, 0, 2 * w, 0, 2 * w);
    case 23: return set(w, 0, w, 2 * w, 0, w, 0, w);
    case 24: return set(0, 0, w, 0, w, h, 0, h);
    case 25: return set(0, 0, w, 0, w, w, 0, w);
    default: return false;
    }
}

// Fills in the dimension that follows from the other for triangles and squares, so that width and
// height describe the real bounding box. Type 20 with h 5 gets w 10. Other types keep both values
// as given.
void OasisCTrapezoidImpliedSize(int type, uint64_t* w, uint64_t* h)
{
    if ((type >= 16 && type <= 19) || type == 25)
        *h = *w;
    else if (type == 20 || type == 21)
        *w = SatMul(*h, 2);
    else if (type == 22 || type == 23)
        *h = SatMul(*w, 2);
}

// The signed a and b say how far the two slanted ends lean. In the horizontal case a is the top
// left x minus the bottom left x, and b the same on the right: w 10, h 4, a 2, b -3 gives (0,0),
// (10,0), (7,4), (2,4). In the vertical case they are the left y minus the right y of the lower
// and upper edge. The max calls move whichever corner lies inside the w by h box.
void OasisTrapezoidCorners(bool vertical, double w, double h, double a, double b, double c[8])
{
    const double v[8] = {
        vertical ? 0 : std::max(0.0, -a), vertical ? std::max(0.0, a) : 0,
        vertical ? w : w - std::max(0.0, b), vertical ? std::max(0.0, -a) : 0,
        vertical ? w : w - std::max(0.0, -b), vertical ? h - std::max(0.0, b) : h,
        vertical ? 0 : std::max(0.0, a), vertical ? h - std::max(0.0, -b) : h,
    };
    std::copy(v, v + 8, c);
}

// ---------------------------------------------------------------- writer

namespace {

// Writes seven bits per byte, lowest group first, with the top bit set on all but the last byte:
// 300 becomes AC 02. The argument is 128 bits wide because the delta writers shift a 64-bit
// magnitude left by up to four bits to make room for the direction.
void AppendVarint(std::string& out, unsigned __int128 v)
{
    while (v >= 0x80) {
        out += static_cast<char>(static_cast<uint8_t>(v & 0x7f) | 0x80);
        v >>= 7;
    }
    out += static_cast<char>(static_cast<uint8_t>(v));
}

// The sign goes into the lowest bit and the magnitude above it, so -5 is written as 11. GetInt64
// undoes this.
void AppendSigned(std::string& out, int64_t v)
{
    AppendVarint(out, (static_cast<unsigned __int128>(Magnitude(v)) << 1) | (v < 0 ? 1 : 0));
}

} // namespace

void TOasisWriter::WriteByte(int b)
{
    data_ += static_cast<char>(static_cast<uint8_t>(b));
}

void TOasisWriter::WriteUInt32(uint32_t v)
{
    AppendVarint(data_, v);
}

void TOasisWriter::WriteUInt64(uint64_t v)
{
    AppendVarint(data_, v);
}

void TOasisWriter::WriteInt64(int64_t v)
{
    AppendSigned(data_, v);
}

// Writes whole numbers compactly as type 0 or 1 with an unsigned magnitude, and other values as
// type 7, an 8-byte IEEE double. Values within 1e-10 of a whole number count as whole, while zero
// and magnitudes from 32767 up take the long form.
void TOasisWriter::WriteDouble(double x)
{
    const double r = std::floor(x + 0.5);
    if (!std::isfinite(x) || std::fabs(x) < 0.5 || std::fabs(x) >= 32767 || std::fabs(x - r) >= 1e-10) {
        WriteByte(7);
        const auto bits = std::bit_cast<uint64_t>(x);
        // Lowest byte first whatever the machine's own byte order, as GetDouble expects it.
        for (int i = 0; i < 8; ++i)
            WriteByte(static_cast<int>((bits >> (8 * i)) & 255));
    } else if (x >= 0) {
        WriteByte(0);
        WriteUInt64(static_cast<uint64_t>(r));
    } else {
        WriteByte(1);
        WriteUInt64(static_cast<uint64_t>(std::floor(0.5 - x)));
    }
}

void TOasisWriter::WriteBinaryString(std::string_view s)
{
    WriteUInt64(s.size());
    data_ += s;
}

// Replaces each byte outside printable ASCII by one star, so the length written beforehand stays
// right. A multi-byte UTF-8 character turns into several stars.
void TOasisWriter::WriteAsciiString(std::string_view s)
{
    WriteUInt64(s.size());
    for (char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        data_ += c < 0x20 || c >= 0x7f ? '*' : ch;
    }
}

// Names allow no blanks and may not be empty, so a blank becomes "~" and an empty name "*". The
// mapping cannot be undone: different names may come out the same.
void TOasisWriter::WriteNameString(std::string_view s)
{
    if (s.empty()) {
        WriteBinaryString("*");
        return;
    }
    WriteUInt64(s.size());
    for (char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        data_ += c == ' ' ? '~' : c < 0x21 || c >= 0x7f ? '*' : ch;
    }
}

void TOasisWriter::Write1Delta(int64_t d)
{
    WriteInt64(d);
}

// Needs a displacement along an axis, because the direction is cut to two bits and a diagonal
// would turn into an axis direction.
void TOasisWriter::Write2Delta(int64_t dx, int64_t dy)
{
    uint64_t m;
    const int dir = Octangular(dx, dy, &m);
    AppendVarint(data_, (static_cast<unsigned __int128>(m) << 2) | static_cast<unsigned>(dir & 3));
}

// Needs an octangular displacement; the general form exists only in WriteDelta.
void TOasisWriter::Write3Delta(int64_t dx, int64_t dy)
{
    uint64_t m;
    const int dir = Octangular(dx, dy, &m);
    AppendVarint(data_, (static_cast<unsigned __int128>(m) << 3) | static_cast<unsigned>(dir & 7));
}

// The lowest bit selects the form. Octangular displacements take one integer: (5, 5) is 5 << 4 | 4
// << 1 = 88. Others take two, with the sign of dx in bit 1: (-3, 7) is 3 << 2 | 2 | 1 = 15,
// followed by 14 for the signed 7.
void TOasisWriter::WriteDelta(int64_t dx, int64_t dy)
{
    uint64_t m;
    const int dir = Octangular(dx, dy, &m);
    if (dir >= 0) {
        AppendVarint(data_, (static_cast<unsigned __int128>(m) << 4) | static_cast<unsigned>(dir << 1));
        return;
    }
    AppendVarint(data_, (static_cast<unsigned __int128>(Magnitude(dx)) << 2) | (dx < 0 ? 2u : 0u) | 1u);
    WriteInt64(dy);
}

// Writes n points as n - 1 general deltas (type 4). The first point itself is not written, so the
// caller has to store it elsewhere in the record.
bool TOasisWriter::WritePointList(const double* xy, int n, int64_t divisor)
{
    if (n < 2)
        return false;
    // All points are converted before the first byte goes out, so a coordinate out of range leaves
    // the output untouched. Taking differences of the rounded absolute points also keeps rounding
    // errors from adding up along the list.
    std::vector<TOasisDelta> q(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        int64_t fx, fy;
        if (!OasisFine(xy[2 * i], &fx) || !OasisFine(xy[2 * i + 1], &fy))
            return false;
        q[i] = {OasisFileUnits(fx, divisor), OasisFileUnits(fy, divisor)};
    }
    WriteByte(4);
    WriteUInt32(static_cast<uint32_t>(n - 1));
    for (int i = 1; i < n; ++i)
        WriteDelta(q[i].X - q[i - 1].X, q[i].Y - q[i - 1].Y);
    return true;
}

// Writes the fields in the order ReadRepetition takes them. For the list types only the dimension
// gives the length, so Spacings or Displacements must hold exactly dimension + 1 entries: 4
// positions mean dimension 2 and 3 entries.
void TOasisWriter::WriteRepetition(const TOasisRepetition& r)
{
    // On reading, type 0 means that the previous repetition stays in force, not that there is
    // none.
    if (r.Type < 1 || r.Type > 11) {
        WriteByte(0);
        return;
    }
    WriteUInt32(static_cast<uint32_t>(r.Type));
    switch (r.Type) {
    case 1:
        WriteUInt64(r.XDimension);
        WriteUInt64(r.YDimension);
        WriteUInt64(r.XSpace);
        WriteUInt64(r.YSpace);
        break;
    case 2:
        WriteUInt64(r.XDimension);
        WriteUInt64(r.XSpace);
        break;
    case 3:
        WriteUInt64(r.YDimension);
        WriteUInt64(r.YSpace);
        break;
    case 4:
    case 5:
    case 6:
    case 7:
        WriteUInt64(r.Type <= 5 ? r.XDimension : r.YDimension);
        if (r.Type == 5 || r.Type == 7)
            WriteUInt64(r.Grid);
        for (uint64_t s : r.Spacings)
            WriteUInt64(s);
        break;
    case 8:
        WriteUInt64(r.XDimension);
        WriteUInt64(r.YDimension);
        WriteDelta(r.N.X, r.N.Y);
        WriteDelta(r.M.X, r.M.Y);
        break;
    case 9:
        WriteUInt64(r.XDimension);
        WriteDelta(r.N.X, r.N.Y);
        break;
    default:
        WriteUInt64(r.XDimension);
        if (r.Type == 11)
            WriteUInt64(r.Grid);
        for (const TOasisDelta& d : r.Displacements)
            WriteDelta(d.X, d.Y);
        break;
    }
}

// ---------------------------------------------------------------- reader

TOasisReader::TOasisReader(TVorFile& file)
    : file_(file)
{
}

int64_t TOasisReader::Remaining() const
{
    return Failed() ? 0 : file_.Remaining();
}

// Keeps the first message, since later errors are mostly consequences of it. An empty text is
// replaced because an empty error_ stands for no message yet.
void TOasisReader::Fail(const std::string& text)
{
    if (error_.empty())
        error_ = text.empty() ? std::string(kOasisBadCount) : text;
}

int TOasisReader::GetByte()
{
    if (Failed())
        return -1;
    const int b = file_.GetByte();
    if (b < 0)
        truncated_ = true;
    return b;
}

// Reads groups of seven bits, lowest first, until a byte without the top bit. The 2 returned on
// failure is a filler that can also be a real value, so only Failed() tells them apart.
uint64_t TOasisReader::GetUint64()
{
    uint64_t v = 0;
    for (int shift = 0;; shift += 7) {
        const int b = GetByte();
        if (b < 0)
            return 2;
        const uint64_t bits = static_cast<uint64_t>(b & 0x7f);
        // Groups of zero bits past 64 are padding (writers pad the END
        // record's padding length so); bits past 64 are a damaged file.
        if (bits != 0 && (shift >= 64 || (shift > 0 && (bits >> (64 - shift)) != 0))) {
            Fail(kOasisBadInteger);
            return 2;
        }
        // Shifting a 64-bit value by 64 or more is undefined, so padding groups are consumed
        // without being merged.
        if (shift < 64)
            v |= bits << shift;
        if (!(b & 0x80))
            return v;
    }
}

int64_t TOasisReader::GetInt64()
{
    const uint64_t u = GetUint64();
    const auto m = static_cast<int64_t>(u >> 1);
    return u & 1 ? -m : m;
}

// A negative type means that the type number comes first in the stream; GetPropertyValue passes
// the one it has already read. Types 0 and 1 are whole numbers, 2 and 3 reciprocals, 4 and 5
// ratios, with the odd ones negative, and 6 and 7 are IEEE floats of 4 and 8 bytes.
double TOasisReader::GetDouble(int type)
{
    if (type < 0) {
        const uint64_t t = GetUint64();
        type = t > 7 ? 8 : static_cast<int>(t);
    }
    switch (type) {
    case 0: return static_cast<double>(GetUint64());
    case 1: return -static_cast<double>(GetUint64());
    case 2: return 1.0 / static_cast<double>(GetUint64());
    case 3: return -1.0 / static_cast<double>(GetUint64());
    case 4:
    case 5: {
        // Two statements, because numerator and denominator must be read in this order and the
        // operands of a division have no fixed order of evaluation.
        const double a = static_cast<double>(GetUint64());
        const double b = static_cast<double>(GetUint64());
        return type == 4 ? a / b : -(a / b);
    }
    case 6:
    case 7: {
        const int n = type == 6 ? 4 : 8;
        // Collects the bytes in both orders at once. The standard order, lowest byte first, is
        // used unless it gives NaN; then the reverse order is tried, and 0 stands in when that is
        // NaN too. InvalidFloat is set in both cases so the caller can tell.
        uint64_t low = 0, high = 0;
        for (int i = 0; i < n; ++i) {
            const int b = GetByte();
            if (b < 0)
                return 0;
            low |= static_cast<uint64_t>(b) << (8 * i);
            high = (high << 8) | static_cast<uint64_t>(b);
        }
        const auto value = [n](uint64_t bits) {
            return n == 4 ? static_cast<double>(std::bit_cast<float>(static_cast<uint32_t>(bits)))
                          : std::bit_cast<double>(bits);
        };
        double v = value(low);
        if (std::isnan(v)) {
            InvalidFloat = true;
            v = value(high);
            if (std::isnan(v))
                v = 0;
        }
        return v;
    }
    default:
        return 0;
    }
}

// A negative length means that the length precedes the text in the stream.
bool TOasisReader::GetString(std::string* s, int64_t length)
{
    s->clear();
    const uint64_t n = length < 0 ? GetUint64() : static_cast<uint64_t>(length);
    if (Failed())
        return false;
    // Checked before the resize, so a damaged length cannot ask for more memory than the file has
    // bytes left.
    if (n > static_cast<uint64_t>(Remaining())) {
        truncated_ = true;
        Fail(kOasisBadCount);
        return false;
    }
    s->resize(n);
    auto* p = reinterpret_cast<uint8_t*>(s->data());
    for (uint64_t got = 0; got < n;) {
        // ReadBytes takes an int count, so long strings are read in pieces of at most 2^30 bytes.
        const int chunk = static_cast<int>(std::min<uint64_t>(n - got, 1u << 30));
        const int r = file_.ReadBytes(p + got, chunk);
        if (r < chunk) {
            s->resize(got + static_cast<uint64_t>(std::max(r, 0)));
            truncated_ = true;
            Fail(kOasisBadCount);
            return false;
        }
        got += static_cast<uint64_t>(r);
    }
    return true;
}

int64_t TOasisReader::Get1Delta()
{
    return GetInt64();
}

TOasisDelta TOasisReader::Get2Delta()
{
    const uint64_t v = GetUint64();
    return Along(static_cast<int>(v & 3), static_cast<int64_t>(v >> 2));
}

TOasisDelta TOasisReader::Get3Delta()
{
    const uint64_t v = GetUint64();
    return Along(static_cast<int>(v & 7), static_cast<int64_t>(v >> 3));
}

// Reads both forms that WriteDelta produces: 88 gives (5, 5), and 15 followed by 14 gives (-3, 7).
TOasisDelta TOasisReader::GetDelta()
{
    const uint64_t v = GetUint64();
    if (!(v & 1))
        return Along(static_cast<int>((v >> 1) & 7), static_cast<int64_t>(v >> 4));
    const auto x = static_cast<int64_t>(v >> 2);
    return {v & 2 ? -x : x, GetInt64()};
}

// Guards the reserve calls of the list readers: count items of at least perItemBytes each must
// still fit in the rest of the input.
bool TOasisReader::CheckCount(uint64_t count, uint64_t perItemBytes, uint64_t limit)
{
    if (Failed())
        return false;
    const auto remaining = static_cast<uint64_t>(Remaining());
    if (count > limit || SatMul(count, perItemBytes) > remaining) {
        Fail(kOasisBadCount);
        return false;
    }
    return true;
}

bool TOasisReader::Add(TOasisDelta& p, const TOasisDelta& d)
{
    if (AddDelta(p, d, &p))
        return true;
    Fail(kOasisBadCoordinate);
    return false;
}

// Turns the deltas into points relative to the start of the list. The start, (0, 0), is not among
// them. On false the list may hold only some of the points.
bool TOasisReader::ReadPointList(TOasisPointList* list, bool polygon)
{
    list->Points.clear();
    const uint64_t type = GetUint64();
    if (Failed())
        return false;
    if (type > 5) {
        Fail(kOasisInvalidPointList);
        return false;
    }
    list->Type = static_cast<int>(type);
    const uint64_t count = GetUint64();
    // Every delta takes at least one byte.
    if (!CheckCount(count, 1, kMaxPoints))
        return false;
    list->Points.reserve(count + 1);
    TOasisDelta p, step;
    for (uint64_t i = 0; i < count && !Failed(); ++i) {
        TOasisDelta d;
        switch (type) {
        case 0:
        case 1: {
            const int64_t v = Get1Delta();
            // Manhattan lists store bare lengths that alternate between the axes; type 0 starts
            // horizontally, type 1 vertically.
            d = (i % 2 == 0) == (type == 0) ? TOasisDelta {v, 0} : TOasisDelta {0, v};
            break;
        }
        case 2: d = Get2Delta(); break;
        case 3: d = Get3Delta(); break;
        case 4: d = GetDelta(); break;
        default:
            // Type 5 stores the change of the step and not the step itself, so there are two
            // running sums: step, and from it the point p. Deltas (10, 0) and (0, 5) give steps
            // (10, 0) and (10, 5), and points (10, 0) and (20, 5).
            if (!Add(step, GetDelta()))
                return false;
            d = step;
            break;
        }
        if (!Add(p, d))
            return false;
        list->Points.push_back(p);
    }
    if (Failed())
        return false;
    // A polygon's Manhattan list implies its last edge, back to the axis
    // the list started along; a path ends at its last point.
    if (polygon && count > 0 && type == 0)
        list->Points.push_back({0, p.Y});
    else if (polygon && count > 0 && type == 1)
        list->Points.push_back({p.X, 0});
    return true;
}

// Returns the value even when it is over the limit; the caller has to test Failed() before relying
// on it.
uint64_t TOasisReader::GetDimension(uint64_t limit)
{
    const uint64_t d = GetUint64();
    if (!Failed() && d > limit)
        Fail(kOasisBadCount);
    return d;
}

bool TOasisReader::ReadRepetition(TOasisRepetition* rep)
{
    const uint64_t type = GetUint64();
    if (Failed())
        return false;
    // Leaves rep as it is, so the caller must pass in the repetition read before to have it
    // reused.
    if (type == 0)
        return true;
    if (type > 11) {
        Fail(kOasisInvalidRepetition);
        return false;
    }
    TOasisRepetition r;
    r.Type = static_cast<int>(type);
    switch (type) {
    case 1:
        r.XDimension = GetDimension(kMaxRegularDimension);
        r.YDimension = GetDimension(kMaxRegularDimension);
        r.XSpace = GetUint64();
        r.YSpace = GetUint64();
        break;
    case 2:
        r.XDimension = GetDimension(kMaxRegularDimension);
        r.XSpace = GetUint64();
        break;
    case 3:
        r.YDimension = GetDimension(kMaxRegularDimension);
        r.YSpace = GetUint64();
        break;
    case 4:
    case 5:
    case 6:
    case 7: {
        const uint64_t dim = GetDimension();
        (type <= 5 ? r.XDimension : r.YDimension) = dim;
        if (type == 5 || type == 7)
            r.Grid = GetUint64();
        // CheckCount also returns false after an earlier failure, so the reserve below is never
        // reached with a rejected dimension.
        if (!CheckCount(dim + 1, 1, kMaxPoints))
            return false;
        r.Spacings.reserve(dim + 1);
        // Runs up to and including dim: there are dim + 2 positions and thus dim + 1 gaps between
        // them.
        for (uint64_t k = 0; k <= dim && !Failed(); ++k)
            r.Spacings.push_back(GetUint64());
        break;
    }
    case 8:
        r.XDimension = GetDimension(kMaxRegularDimension);
        r.YDimension = GetDimension(kMaxRegularDimension);
        r.N = GetDelta();
        r.M = GetDelta();
        break;
    case 9:
        r.XDimension = GetDimension(kMaxRegularDimension);
        r.N = GetDelta();
        break;
    default: {
        r.XDimension = GetDimension();
        if (type == 11)
            r.Grid = GetUint64();
        if (!CheckCount(r.XDimension + 1, 1, kMaxPoints))
            return false;
        r.Displacements.reserve(r.XDimension + 1);
        for (uint64_t k = 0; k <= r.XDimension && !Failed(); ++k)
            r.Displacements.push_back(GetDelta());
        break;
    }
    }
    if (Failed())
        return false;
    *rep = std::move(r);
    return true;
}

// Reads the header of a compressed block and hands the data to the file object to decompress. Type
// 0 is the only compression accepted.
bool TOasisReader::ReadCBlock(uint64_t* uncompressed, uint64_t* compressed)
{
    const uint64_t type = GetUint64();
    *uncompressed = GetUint64();
    *compressed = GetUint64();
    if (Failed())
        return false;
    if (type != 0) {
        Fail("Unsupported compression type: " + std::to_string(type));
        return false;
    }
    // The uncompressed size is narrowed to 32 bits for DeCompress below, so larger ones are
    // refused here.
    if (*compressed > static_cast<uint64_t>(Remaining()) || *uncompressed >= UINT32_MAX) {
        Fail(kOasisBadCount);
        return false;
    }
    if (!file_.DeCompress(static_cast<uint32_t>(*compressed), static_cast<uint32_t>(*uncompressed))) {
        Fail(kOasisUncompressFailed);
        return false;
    }
    return true;
}

bool TOasisReader::GetPropertyValue(TOasisPropertyValue* value)
{
    *value = TOasisPropertyValue();
    const uint64_t type = GetUint64();
    if (Failed())
        return false;
    if (type > 15) {
        Fail(kOasisInvalidPropertyValue);
        return false;
    }
    value->Type = static_cast<int>(type);
    // Types 0 to 7 are the real number types themselves, so the type just read is passed on;
    // letting GetDouble read one would swallow a byte of the value.
    if (type <= 7)
        value->Real = GetDouble(static_cast<int>(type));
    else if (type == 9)
        value->Integer = GetInt64();
    else if (type >= 10 && type <= 12)
        return GetString(&value->Text);
    else
        value->Integer = static_cast<int64_t>(GetUint64());
    return !Failed();
}

// Reads a range of numbers, where type 1 gives only the upper end, 2 only the lower, 3 a single
// value and 4 both. Ends that are not given, both of them for type 0, keep the defaults of
// TOasisInterval.
bool TOasisReader::ReadInterval(TOasisInterval* interval)
{
    *interval = TOasisInterval();
    const uint64_t type = GetUint64();
    if (Failed())
        return false;
    if (type > 4) {
        Fail(kOasisInvalidInterval);
        return false;
    }
    interval->Type = static_cast<int>(type);
    switch (type) {
    case 1: interval->High = GetUint64(); break;
    case 2: interval->Low = GetUint64(); break;
    case 3: interval->Low = interval->High = GetUint64(); break;
    case 4:
        interval->Low = GetUint64();
        interval->High = GetUint64();
        break;
    default: break;
    }
    return !Failed();
}

/*
 * Checks the OASIS codec in both directions: what TOasisWriter produces is compared with literal
 * bytes, and TOasisReader is fed those bytes or hand-made ones. Source joins the two by putting
 * the bytes into a temporary file, because the reader works on a TVorFile. Reader errors stick:
 * after one, the stream reads as ended, so a failure is checked last on its Source or gets a
 * Source of its own. Coordinates given to the writer's geometry helpers are nanometres, while the
 * encoded numbers are file units of 0.1 nm.
 */
#include "core/formats/stream/OasisCodec.h"
#include "core/formats/stream/VorFile.h"

#include "common/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <zlib.h>

namespace {

std::string Hex(const std::string& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    // The unsigned type matters: a plain char of 0x80 or more may be negative, and the shift would
    // then give a negative index into the digits.
    for (unsigned char c : bytes) {
        if (!out.empty())
            out += ' ';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Takes ints because a byte such as 0x80 would be a narrowing error in a list of signed chars; the
// cast keeps the low eight bits.
std::string Raw(std::initializer_list<int> b)
{
    std::string s;
    for (int v : b)
        s += static_cast<char>(v);
    return s;
}

std::string RawDeflate(const std::string& plain)
{
    z_stream zs {};
    // Negative window bits make zlib write a bare deflate stream, without its header and checksum,
    // which is the form a compressed OASIS block holds.
    EXPECT_EQ(deflateInit2(&zs, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound gives the worst case, so the single Z_FINISH call below can end the stream. The
    // surplus is cut off with total_out afterwards.
    std::string out(deflateBound(&zs, plain.size()), '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
    zs.avail_in = static_cast<uInt>(plain.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

// A reader over a file that holds the bytes.
class Source {
public:
    explicit Source(const std::string& bytes)
    {
        const auto p = dir_ / "in.oas";
        vortest::WriteFile(p, bytes);
        const std::string s = p.string();
        file_ = std::make_unique<TVorFile>(std::u16string(s.begin(), s.end()).c_str(), 262144);
        reader_ = std::make_unique<TOasisReader>(*file_);
    }
    TOasisReader& operator*() { return *reader_; }
    TOasisReader* operator->() { return reader_.get(); }

private:
    // Members are destroyed in reverse order: the reader goes before the file it was built on, and
    // the file before the directory that holds it. Keep this order when adding members.
    vortest::TempDir dir_;
    std::unique_ptr<TVorFile> file_;
    std::unique_ptr<TOasisReader> reader_;
};

TEST(OasisCodec, IntegersBothWays)
{
    struct U {
        uint64_t v;
        const char* hex;
    };
    // Seven bits per byte, low group first, the top bit set while more follow. 10000 = 78 * 128 +
    // 16 gives 0x90 (16 with the top bit) and 0x4e (78). UINT64_MAX needs nine full groups and one
    // last bit, hence ten bytes.
    for (const U& c : {U {0, "00"}, U {127, "7f"}, U {128, "80 01"}, U {10000, "90 4e"}, U {16384, "80 80 01"},
             U {UINT64_MAX, "ff ff ff ff ff ff ff ff ff 01"}}) {
        TOasisWriter w;
        w.WriteUInt64(c.v);
        EXPECT_EQ(Hex(w.Data()), c.hex);
        Source s(w.Data());
        EXPECT_EQ(s->GetUint64(), c.v);
        EXPECT_FALSE(s->Failed());
    }
    struct S {
        int64_t v;
        const char* hex;
    };
    // The sign sits in bit 0 and the magnitude above it: -5 becomes 5 * 2 + 1 = 0x0b, and 100
    // becomes 200, or c8 01. The range tested ends at -INT64_MAX, since a magnitude of 2^63 leaves
    // no room for the sign bit in 64 bits.
    for (const S& c : {S {0, "00"}, S {1, "02"}, S {-1, "03"}, S {-5, "0b"}, S {100, "c8 01"},
             S {INT64_MAX, "fe ff ff ff ff ff ff ff ff 01"}, S {-INT64_MAX, "ff ff ff ff ff ff ff ff ff 01"}}) {
        TOasisWriter w;
        w.WriteInt64(c.v);
        EXPECT_EQ(Hex(w.Data()), c.hex);
        Source s(w.Data());
        EXPECT_EQ(s->GetInt64(), c.v);
    }
}

TEST(OasisCodec, IntegersAtTheEndAndBeyond64Bits)
{
    // The end of the file reads as END for a record id, as 1 for a signed value.
    Source cut(Raw({0x80}));
    // The lone byte announces another one that never comes. Running out of data sets Truncated but
    // not Failed, so a caller that must tell a cut file from a malformed one has to ask for both.
    EXPECT_EQ(cut->GetUint64(), 2u);
    EXPECT_TRUE(cut->Truncated());
    EXPECT_FALSE(cut->Failed());
    EXPECT_EQ(cut->GetInt64(), 1);

    // Zero groups beyond 64 bits are padding, as peers write END records.
    Source zeros(std::string(252, '\x80') + Raw({0x00, 0x07}));
    EXPECT_EQ(zeros->GetUint64(), 0u);
    EXPECT_FALSE(zeros->Failed());
    // Reading 7 next proves that the whole 253-byte zero was consumed and not just its first ten
    // bytes.
    EXPECT_EQ(zeros->GetUint64(), 7u);
    Source beyond(std::string(10, '\x80') + Raw({0x01}));
    // Ten empty groups put the final 1 at bit 70, so unlike the padding above it carries a value
    // that would be lost.
    EXPECT_EQ(beyond->GetUint64(), 2u);
    EXPECT_EQ(beyond->ErrorText(), kOasisBadInteger);

    // Nine full groups fill bits 0 to 62; the 2 in the tenth would set bit 64. The 5 behind it
    // must never be delivered.
    Source wide(Raw({0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x02, 0x05}));
    EXPECT_EQ(wide->GetUint64(), 2u);
    EXPECT_EQ(wide->ErrorText(), kOasisBadInteger);
    // After an error the stream reads as ended.
    EXPECT_EQ(wide->GetUint64(), 2u);
    EXPECT_EQ(wide->GetByte(), -1);
    EXPECT_EQ(wide->Remaining(), 0);
}

TEST(OasisCodec, RealsOfEveryType)
{
    const float f = 1.5f;
    const double d = -22.5;
    // Type byte, then operands: 0 and 1 are plus and minus a whole number, 2 and 3 plus and minus
    // a reciprocal (1/4), 4 and 5 plus and minus a ratio (3/2). The closing 6 announces the
    // four-byte float appended next, and 7 the eight-byte double.
    std::string bytes = Raw({0, 5, 1, 5, 2, 4, 3, 4, 4, 3, 2, 5, 3, 2, 6});
    bytes.append(reinterpret_cast<const char*>(&f), 4);
    bytes += '\x07';
    bytes.append(reinterpret_cast<const char*>(&d), 8);
    // 8 is no real type. It reads as 0 and raises neither InvalidFloat nor an error.
    bytes += '\x08';
    Source s(bytes);
    for (double want : {5.0, -5.0, 0.25, -0.25, 1.5, -1.5, 1.5, -22.5, 0.0})
        EXPECT_EQ(s->GetDouble(), want);
    EXPECT_FALSE(s->InvalidFloat);
    EXPECT_FALSE(s->Failed());

    // A NaN is tried in the other byte order, then taken as 0.
    Source nan(Raw({7, 0, 0, 0, 0, 0, 0, 0xf8, 0x7f, 7, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}));
    // The first value is a NaN as stored, but reversed it is a tiny positive number. The second is
    // all ones, a NaN in either order, so only 0 is left for it.
    const double swapped = nan->GetDouble();
    EXPECT_TRUE(nan->InvalidFloat);
    EXPECT_TRUE(std::isfinite(swapped));
    EXPECT_GT(swapped, 0);
    // The flag stays set until the caller clears it; clearing it here proves that the second NaN
    // raises it again.
    nan->InvalidFloat = false;
    EXPECT_EQ(nan->GetDouble(), 0);
    EXPECT_TRUE(nan->InvalidFloat);

    struct W {
        double v;
        const char* hex;
    };
    // Whole numbers take the short integer forms, type 0 or 1 by sign. 32766 is the largest value
    // tested in that form; 32767 appears in the next list, among the doubles.
    for (const W& c : {W {10000, "00 90 4e"}, W {2, "00 02"}, W {-3, "01 03"}, W {45, "00 2d"},
             W {32766, "00 fe ff 01"}}) {
        TOasisWriter w;
        w.WriteDouble(c.v);
        EXPECT_EQ(Hex(w.Data()), c.hex) << c.v;
    }
    // These take type 7, one type byte and eight data bytes, even where a ratio or reciprocal
    // could express them, as for 0.25. The value therefore comes back bit for bit.
    for (double v : {22.5, 0.25, 32767.0, -1e-3, 1.0000001, std::numeric_limits<double>::infinity()}) {
        TOasisWriter w;
        w.WriteDouble(v);
        ASSERT_EQ(w.Data().size(), 9u) << v;
        EXPECT_EQ(w.Data()[0], 7);
        Source s(w.Data());
        EXPECT_EQ(s->GetDouble(), v);
    }
}

TEST(OasisCodec, Strings)
{
    TOasisWriter w;
    // Binary strings keep every byte, the zero included. The ASCII form keeps blanks and turns
    // each byte outside printable ASCII into '*', so a two-byte UTF-8 letter gives two. Names also
    // turn a blank into '~', and an empty name becomes "*", since a name needs at least one
    // character.
    w.WriteBinaryString(std::string("a\0b", 3));
    w.WriteAsciiString("a b\x01\xc3\xa4");
    w.WriteNameString("a b\x7f\xc3\xa4");
    w.WriteNameString("");
    EXPECT_EQ(Hex(w.Data()), "03 61 00 62 06 61 20 62 2a 2a 2a 06 61 7e 62 2a 2a 2a 01 2a");
    Source s(w.Data());
    std::string t;
    ASSERT_TRUE(s->GetString(&t));
    EXPECT_EQ(t, std::string("a\0b", 3));
    ASSERT_TRUE(s->GetString(&t));
    EXPECT_EQ(t, "a b***");
    // With a count given, no length is read: the two bytes taken are the third string's own length
    // byte, 6, and its first letter.
    ASSERT_TRUE(s->GetString(&t, 2));
    EXPECT_EQ(t, "\x06" "a");

    // A length beyond the file fails before anything is allocated.
    Source huge(Raw({0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01, 'a', 'b'}));
    // The length is 2^49 (seven empty groups, then a 1) with two bytes behind it. The output
    // string must be left empty.
    EXPECT_FALSE(huge->GetString(&t));
    EXPECT_EQ(huge->ErrorText(), kOasisBadCount);
    EXPECT_TRUE(t.empty());
    Source cut(Raw({0x05, 'a', 'b'}));
    EXPECT_FALSE(cut->GetString(&t));
    EXPECT_TRUE(cut->Truncated());
}

TEST(OasisCodec, DeltasEveryDirectionAndForm)
{
    // The order is that of the direction codes 0 to 7: east, north, west, south, then the
    // diagonals counter-clockwise from north-east. The two-bit form knows only the first four,
    // which is why its loops stop at 4.
    const TOasisDelta eight[] = {{7, 0}, {0, 7}, {-7, 0}, {0, -7}, {7, 7}, {-7, 7}, {-7, -7}, {7, -7}};
    TOasisWriter w;
    for (int i = 0; i < 4; ++i)
        w.Write2Delta(eight[i].X, eight[i].Y);
    for (const TOasisDelta& d : eight)
        w.Write3Delta(d.X, d.Y);
    for (const TOasisDelta& d : eight)
        w.WriteDelta(d.X, d.Y);
    w.WriteDelta(3, 5);
    w.WriteDelta(-3, -5);
    w.WriteDelta(0, 0);
    w.Write1Delta(-9);
    Source s(w.Data());
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(s->Get2Delta(), eight[i]) << i;
    for (const TOasisDelta& d : eight)
        EXPECT_EQ(s->Get3Delta(), d);
    for (const TOasisDelta& d : eight)
        EXPECT_EQ(s->GetDelta(), d);
    EXPECT_EQ(s->GetDelta(), (TOasisDelta {3, 5}));
    EXPECT_EQ(s->GetDelta(), (TOasisDelta {-3, -5}));
    EXPECT_EQ(s->GetDelta(), (TOasisDelta {0, 0}));
    EXPECT_EQ(s->Get1Delta(), -9);
    EXPECT_FALSE(s->Failed());

    TOasisWriter forms;
    forms.WriteDelta(3, 5);
    forms.WriteDelta(-3, -5);
    forms.WriteDelta(0, 0);
    // A general delta has two forms, told apart by bit 0. (3, 5) needs two numbers: 3 * 4 + 1 =
    // 0d, with the x sign in bit 1, then 5 * 2 = 0a. Axis and diagonal steps fit one number with
    // the direction in bits 1 to 3 and the length above; (0, 0) goes out that way, as length 0 to
    // the north.
    EXPECT_EQ(Hex(forms.Data()), "0d 0a 0f 0b 02");
}

TEST(OasisCodec, PointListsOfDifferencesOfQuantisedPoints)
{
    // The triangle (0,0), (10,0), (0,10) nm as the writer sends it.
    const double triangle[] = {0, 0, 10, 0, 0, 10};
    TOasisWriter w;
    ASSERT_TRUE(w.WritePointList(triangle, 3));
    // List type 4 with two points, the first being implied. 10 nm are 100 file units: east is 100
    // * 16 = 1600, or c0 0c, and the step (-100, 100) is north-west, 1600 + 5 * 2 = 1610, or ca
    // 0c.
    EXPECT_EQ(Hex(w.Data()), "04 02 c0 0c ca 0c");

    // Steps below the file unit: rounding each step alone would lose all of
    // them; the differences of the rounded points end where the polygon ends.
    std::vector<double> fine;
    for (int i = 0; i < 100; ++i) {
        fine.push_back(i * 0.06);
        fine.push_back(-i * 0.06);
    }
    TOasisWriter drift;
    ASSERT_TRUE(drift.WritePointList(fine.data(), 100));
    Source s(drift.Data());
    TOasisPointList list;
    ASSERT_TRUE(s->ReadPointList(&list, true));
    ASSERT_EQ(list.Points.size(), 99u);
    int64_t last;
    // The expected end comes from the absolute position, 99 * 0.06 = 5.94 nm, and not from adding
    // up steps, so an error that grows along the list would show.
    ASSERT_TRUE(OasisFine(99 * 0.06, &last));
    EXPECT_EQ(list.Points.back(), (TOasisDelta {OasisFileUnits(last), -OasisFileUnits(last)}));

    const double far[] = {0, 0, 1e300, 0};
    TOasisWriter bad;
    EXPECT_FALSE(bad.WritePointList(far, 2));
    // One point makes no list, although (0, 0) itself fits. Neither refusal may leave bytes in the
    // writer.
    EXPECT_FALSE(bad.WritePointList(far, 1));
    EXPECT_TRUE(bad.Data().empty());
}

TEST(OasisCodec, PointListTypes)
{
    struct Case {
        std::string bytes;
        bool polygon;
        std::vector<TOasisDelta> points;
    };
    // Points are offsets from the start, which is not listed itself. For 0, 2, 4, 6: type 0 begins
    // along x, two deltas follow, 4 / 2 = 2 gives (2, 0) and 6 / 2 = 3 gives (2, 3). As a polygon
    // it also gets (0, 3), which keeps the closing edges parallel to the axes.
    const Case cases[] = {
        // Manhattan lists of polygons get their implied last point; those of
        // paths end where their last delta ends.
        {Raw({0, 2, 4, 6}), true, {{2, 0}, {2, 3}, {0, 3}}},
        {Raw({1, 2, 4, 6}), true, {{0, 2}, {3, 2}, {3, 0}}},
        {Raw({0, 2, 4, 6}), false, {{2, 0}, {2, 3}}},
        {Raw({1, 1, 4}), false, {{0, 2}}},
        {Raw({2, 2, (5 << 2) | 0, (2 << 2) | 1}), true, {{5, 0}, {5, 2}}},
        {Raw({3, 2, (5 << 3) | 4, (2 << 3) | 7}), false, {{5, 5}, {7, 3}}},
        {Raw({4, 2, (1 << 4) | 0, (1 << 4) | 2}), true, {{1, 0}, {1, 1}}},
        // Double deltas: each delta adds to the step.
        {Raw({5, 3, (1 << 4) | 0, (1 << 4) | 2, (1 << 4) | 0}), false, {{1, 0}, {2, 1}, {4, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Hex(c.bytes) + (c.polygon ? " polygon" : " path"));
        Source s(c.bytes);
        TOasisPointList list;
        ASSERT_TRUE(s->ReadPointList(&list, c.polygon));
        EXPECT_EQ(list.Points, c.points);
    }

    TOasisPointList list;
    Source six(Raw({6, 1, 0}));
    EXPECT_FALSE(six->ReadPointList(&list, true));
    EXPECT_EQ(six->ErrorText(), kOasisInvalidPointList);

    // A count beyond the data that follows, or beyond any sane size.
    Source many(Raw({4, 10, 0, 0}));
    // Ten deltas need at least ten bytes, but two follow, so the count alone is enough to refuse
    // the list.
    EXPECT_FALSE(many->ReadPointList(&list, true));
    EXPECT_EQ(many->ErrorText(), kOasisBadCount);
    Source huge(Raw({4, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f}));
    EXPECT_FALSE(huge->ReadPointList(&list, true));
    EXPECT_EQ(huge->ErrorText(), kOasisBadCount);

    // Offsets that leave the 64-bit range.
    TOasisWriter w;
    w.WriteByte(4);
    w.WriteUInt32(5);
    // Four such steps still fit into 64 bits; the fifth takes the sum past INT64_MAX although each
    // delta is valid by itself.
    for (int i = 0; i < 5; ++i)
        w.WriteDelta(INT64_MAX / 4, 1);
    Source wide(w.Data());
    EXPECT_FALSE(wide->ReadPointList(&list, true));
    EXPECT_EQ(wide->ErrorText(), kOasisBadCoordinate);
}

TEST(OasisCodec, ArrayRepetitionOfTheWriter)
{
    TOasisRepetition rep;
    ASSERT_TRUE(OasisArrayRepetition(3, 2, 100, 0, 0, 50, &rep));
    TOasisWriter w;
    w.WriteRepetition(rep);
    // Type 1, then the counts less 2 (3 columns give 1, 2 rows give 0), then the spacings in file
    // units: 1000 is e8 07 and 500 is f4 03.
    EXPECT_EQ(Hex(w.Data()), "01 01 00 e8 07 f4 03");

    Source s(w.Data());
    TOasisRepetition back;
    ASSERT_TRUE(s->ReadRepetition(&back));
    EXPECT_EQ(back.Count(), 6u);
    std::vector<TOasisDelta> pos;
    ASSERT_TRUE(back.Positions(&pos, 100));
    // Columns run fastest: a whole row is listed before the next one starts.
    EXPECT_EQ(pos, (std::vector<TOasisDelta> {{0, 0}, {1000, 0}, {2000, 0}, {0, 500}, {1000, 500}, {2000, 500}}));
    int64_t cols, rows;
    TOasisDelta cs, rs;
    ASSERT_TRUE(back.ArrayShape(&cols, &rows, &cs, &rs));
    EXPECT_EQ(cols, 3);
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(cs, (TOasisDelta {1000, 0}));
    EXPECT_EQ(rs, (TOasisDelta {0, 500}));

    struct Case {
        int columns, rows;
        double cdx, cdy, rdx, rdy;
        const char* hex;
    };
    // The shortest type that can hold the steps is expected. Types 2 and 3 have unsigned spacings
    // along x or y, so a negative step needs type 9 with a signed delta, and a skewed grid needs
    // type 8 with two of them.
    const Case cases[] = {
        {5, 1, 10, 0, 0, 0, "02 03 64"},
        {1, 4, 0, 0, 0, 10, "03 02 64"},
        {1, 4, 0, 0, 0, -10, "09 02 c6 0c"},
        {4, 1, -10, 0, 0, 0, "09 02 c4 0c"},
        {2, 2, 10, 10, 0, 10, "08 00 00 c8 0c c2 0c"},
    };
    for (const Case& c : cases) {
        TOasisRepetition r;
        ASSERT_TRUE(OasisArrayRepetition(c.columns, c.rows, c.cdx, c.cdy, c.rdx, c.rdy, &r)) << c.hex;
        TOasisWriter cw;
        cw.WriteRepetition(r);
        EXPECT_EQ(Hex(cw.Data()), c.hex);
    }
    TOasisRepetition none;
    // A single position is no repetition, no columns is no array, and 1e300 nm does not fit a
    // coordinate.
    EXPECT_FALSE(OasisArrayRepetition(1, 1, 10, 0, 0, 10, &none));
    EXPECT_FALSE(OasisArrayRepetition(0, 5, 10, 0, 0, 10, &none));
    EXPECT_FALSE(OasisArrayRepetition(3, 2, 1e300, 0, 0, 10, &none));
}

TEST(OasisCodec, RepetitionsOfEveryType)
{
    struct Case {
        TOasisRepetition rep;
        std::vector<TOasisDelta> positions;
    };
    auto make = [](int type) {
        TOasisRepetition r;
        r.Type = type;
        return r;
    };
    std::vector<Case> cases;
    {
        auto r = make(2);
        r.XDimension = 1, r.XSpace = 4;
        cases.push_back({r, {{0, 0}, {4, 0}, {8, 0}}});
    }
    {
        auto r = make(3);
        r.YDimension = 0, r.YSpace = 4;
        cases.push_back({r, {{0, 0}, {0, 4}}});
    }
    {
        auto r = make(4);
        // The dimension is the count less 2, but the list holds the gaps, one fewer than the
        // positions: dimension 1 means three positions and two spacings. Spacings add up, so 2 and
        // 3 give 0, 2, 5.
        r.XDimension = 1, r.Spacings = {2, 3};
        cases.push_back({r, {{0, 0}, {2, 0}, {5, 0}}});
    }
    {
        auto r = make(5);
        r.XDimension = 0, r.Grid = 10, r.Spacings = {3};
        cases.push_back({r, {{0, 0}, {30, 0}}});
    }
    {
        auto r = make(6);
        r.YDimension = 0, r.Spacings = {3};
        cases.push_back({r, {{0, 0}, {0, 3}}});
    }
    {
        auto r = make(7);
        // The grid scales the running sum: 3 * 2 = 6, then (3 + 1) * 2 = 8.
        r.YDimension = 1, r.Grid = 2, r.Spacings = {3, 1};
        cases.push_back({r, {{0, 0}, {0, 6}, {0, 8}}});
    }
    {
        auto r = make(8);
        r.XDimension = 0, r.YDimension = 0, r.N = {5, 1}, r.M = {-1, 5};
        cases.push_back({r, {{0, 0}, {5, 1}, {-1, 5}, {4, 6}}});
    }
    {
        auto r = make(9);
        r.XDimension = 1, r.N = {3, -3};
        cases.push_back({r, {{0, 0}, {3, -3}, {6, -6}}});
    }
    {
        auto r = make(10);
        r.XDimension = 0, r.Displacements = {{3, 7}};
        cases.push_back({r, {{0, 0}, {3, 7}}});
    }
    {
        auto r = make(11);
        // Displacements are steps from the position before, scaled by the grid: (1, 1) * 3 = (3,
        // 3), then (1, -1) * 3 = (3, -3).
        r.XDimension = 1, r.Grid = 3, r.Displacements = {{1, 1}, {0, -2}};
        cases.push_back({r, {{0, 0}, {3, 3}, {3, -3}}});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rep.Type);
        TOasisWriter w;
        w.WriteRepetition(c.rep);
        Source s(w.Data());
        TOasisRepetition back;
        ASSERT_TRUE(s->ReadRepetition(&back));
        EXPECT_EQ(back.Type, c.rep.Type);
        EXPECT_EQ(back.Count(), c.positions.size());
        std::vector<TOasisDelta> pos;
        ASSERT_TRUE(back.Positions(&pos, 1000));
        EXPECT_EQ(pos, c.positions);
        EXPECT_FALSE(s->Truncated());
    }

    // Type 0 keeps the modal repetition.
    TOasisRepetition modal = cases[0].rep;
    Source zero(Raw({0}));
    ASSERT_TRUE(zero->ReadRepetition(&modal));
    EXPECT_EQ(modal.Type, 2);
    EXPECT_EQ(modal.XSpace, 4u);

    Source twelve(Raw({12, 0, 0}));
    EXPECT_FALSE(twelve->ReadRepetition(&modal));
    EXPECT_EQ(twelve->ErrorText(), kOasisInvalidRepetition);
    // A refused read leaves the caller's repetition as it was, so the modal one survives.
    EXPECT_EQ(modal.Type, 2);
}

TEST(OasisCodec, RepetitionsAreBoundedBeforeAllocating)
{
    TOasisRepetition r;
    // A listed dimension whose count no int holds.
    Source wide(Raw({4, 0xff, 0xff, 0xff, 0xff, 0x0f, 1}));
    // The dimension read is 2^32 - 1. Type 4 needs one stored spacing per gap, so it is refused,
    // while the regular type 2 below reads with the same dimension.
    EXPECT_FALSE(wide->ReadRepetition(&r));
    EXPECT_EQ(wide->ErrorText(), kOasisBadCount);
    // A regular one is a few numbers for any count: it reads, and what
    // cannot hold it is the reader's to leave out.
    Source regular(Raw({2, 0xff, 0xff, 0xff, 0xff, 0x0f, 1}));
    TOasisRepetition row;
    ASSERT_TRUE(regular->ReadRepetition(&row));
    EXPECT_EQ(row.Count(), (uint64_t {1} << 32) + 1);
    // A list longer than the data that follows.
    Source list(Raw({10, 0xff, 0xff, 0x3f, 2, 2}));
    EXPECT_FALSE(list->ReadRepetition(&r));
    EXPECT_EQ(list->ErrorText(), kOasisBadCount);
    EXPECT_EQ(r.Type, -1);

    // A vast regular array is cheap to hold, but is not expanded.
    Source vast(Raw({1, 0xfd, 0xff, 0xff, 0xff, 0x07, 0xfd, 0xff, 0xff, 0xff, 0x07, 1, 1}));
    // Each dimension is 2^31 - 3, and adding 2 gives INT32_MAX. The product still fits an unsigned
    // 64-bit count.
    ASSERT_TRUE(vast->ReadRepetition(&r));
    EXPECT_EQ(r.Count(), uint64_t {INT32_MAX} * INT32_MAX);
    std::vector<TOasisDelta> pos;
    // The second argument caps the number of positions; beyond it the call fails and the list
    // stays empty.
    EXPECT_FALSE(r.Positions(&pos, 1u << 20));
    EXPECT_TRUE(pos.empty());
    int64_t cols, rows;
    TOasisDelta cs, rs;
    ASSERT_TRUE(r.ArrayShape(&cols, &rows, &cs, &rs));
    EXPECT_EQ(cols, INT32_MAX);

    // Positions beyond the 64-bit range are refused.
    TOasisRepetition far;
    far.Type = 2;
    far.XDimension = 1;
    far.XSpace = uint64_t {1} << 63;
    EXPECT_FALSE(far.Positions(&pos, 10));
    EXPECT_FALSE(far.ArrayShape(&cols, &rows, &cs, &rs));
}

TEST(OasisCodec, CompressedBlocks)
{
    TOasisWriter inner;
    inner.WriteUInt64(300);
    inner.WriteBinaryString("abc");
    const std::string packed = RawDeflate(inner.Data());
    TOasisWriter outer;
    // The record id is not written, because ReadCBlock starts behind it: compression type,
    // uncompressed size, compressed size, then the data.
    outer.WriteUInt32(0);
    outer.WriteUInt64(inner.Data().size());
    outer.WriteUInt64(packed.size());
    // The trailing 2 lies outside the block. Reading it last shows that the reader returns to the
    // plain file once the inflated bytes are used up.
    Source s(outer.Data() + packed + Raw({2}));
    uint64_t u, c;
    ASSERT_TRUE(s->ReadCBlock(&u, &c));
    EXPECT_EQ(u, inner.Data().size());
    EXPECT_EQ(c, packed.size());
    EXPECT_EQ(s->GetUint64(), 300u);
    std::string t;
    ASSERT_TRUE(s->GetString(&t));
    EXPECT_EQ(t, "abc");
    EXPECT_EQ(s->GetUint64(), 2u);
    EXPECT_FALSE(s->Truncated());

    struct Case {
        const char* what;
        std::string bytes;
        std::string error;
    };
    const auto head = [](int type, uint64_t un, uint64_t co) {
        TOasisWriter w;
        w.WriteUInt32(type);
        w.WriteUInt64(un);
        w.WriteUInt64(co);
        return w.Data();
    };
    // An impossible size is expected to fail as a bad count, while damaged data or a size off by
    // one fails as inflation. Whatever the cause, the reader must then read as ended.
    const Case cases[] = {
        {"other compression", head(1, 5, 1) + "x", "Unsupported compression type: 1"},
        {"not deflate", head(0, 5, 4) + Raw({0xff, 0xff, 0xff, 0xff}), kOasisUncompressFailed},
        {"size differs", head(0, inner.Data().size() + 1, packed.size()) + packed, kOasisUncompressFailed},
        {"beyond the file", head(0, 5, 1000) + packed, kOasisBadCount},
        {"vast block", head(0, uint64_t {1} << 40, packed.size()) + packed, kOasisBadCount},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Source b(k.bytes);
        EXPECT_FALSE(b->ReadCBlock(&u, &c));
        EXPECT_EQ(b->ErrorText(), k.error);
        EXPECT_EQ(b->GetUint64(), 2u);
    }
}

TEST(OasisCodec, PropertyValuesAndIntervals)
{
    TOasisWriter w;
    // A real needs no separate type byte: its own type, here 0, doubles as the property value's
    // type. The other values get theirs from WriteByte.
    w.WriteDouble(2.0);
    w.WriteByte(8);
    w.WriteUInt32(77);
    w.WriteByte(9);
    w.WriteInt64(-4);
    w.WriteByte(10);
    w.WriteAsciiString("L Poly;");
    w.WriteByte(15);
    w.WriteUInt32(3);
    w.WriteByte(16);
    Source s(w.Data());
    TOasisPropertyValue v;
    ASSERT_TRUE(s->GetPropertyValue(&v));
    EXPECT_EQ(v.Type, 0);
    EXPECT_EQ(v.Real, 2.0);
    ASSERT_TRUE(s->GetPropertyValue(&v));
    EXPECT_EQ(v.Integer, 77);
    ASSERT_TRUE(s->GetPropertyValue(&v));
    EXPECT_EQ(v.Integer, -4);
    ASSERT_TRUE(s->GetPropertyValue(&v));
    EXPECT_EQ(v.Text, "L Poly;");
    ASSERT_TRUE(s->GetPropertyValue(&v));
    EXPECT_EQ(v.Type, 15);
    EXPECT_EQ(v.Integer, 3);
    EXPECT_FALSE(s->GetPropertyValue(&v));
    EXPECT_EQ(s->ErrorText(), kOasisInvalidPropertyValue);

    // Type byte, then bounds: everything, up to 9, from 4, exactly 5, 1 to 6. An open upper end
    // reads as UINT64_MAX. The last byte, 5, is no interval type.
    Source iv(Raw({0, 1, 9, 2, 4, 3, 5, 4, 1, 6, 5}));
    TOasisInterval in;
    const TOasisInterval want[] = {{0, 0, UINT64_MAX}, {1, 0, 9}, {2, 4, UINT64_MAX}, {3, 5, 5}, {4, 1, 6}};
    for (const TOasisInterval& k : want) {
        ASSERT_TRUE(iv->ReadInterval(&in));
        EXPECT_EQ(in.Type, k.Type);
        EXPECT_EQ(in.Low, k.Low);
        EXPECT_EQ(in.High, k.High);
    }
    EXPECT_FALSE(iv->ReadInterval(&in));
    EXPECT_EQ(iv->ErrorText(), kOasisInvalidInterval);
}

TEST(OasisCodec, CompactTrapezoids)
{
    // Areas of the 26 shapes for a horizontal (20 x 10) and a vertical
    // (10 x 20) bounding box, with the sizes the types imply.
    for (int type = 0; type < 26; ++type) {
        SCOPED_TRACE(type);
        uint64_t w = type >= 8 && type <= 15 ? 10 : 20, h = type >= 8 && type <= 15 ? 20 : 10;
        // Some types store only one side and derive the other, so the sizes are adjusted before
        // the corners and the expected area are computed.
        OasisCTrapezoidImpliedSize(type, &w, &h);
        const double W = static_cast<double>(w), H = static_cast<double>(h);
        double c[8];
        ASSERT_TRUE(OasisCTrapezoidCorners(type, W, H, c));
        double area = 0;
        for (int i = 0; i < 4; ++i) {
            const int j = (i + 1) % 4;
            area += c[2 * i] * c[2 * j + 1] - c[2 * j] * c[2 * i + 1];
            EXPECT_TRUE(c[2 * i] >= 0 && c[2 * i] <= W && c[2 * i + 1] >= 0 && c[2 * i + 1] <= H);
        }
        area /= 2;
        double want;
        // Types 0 to 3 lose one 45-degree corner: 20 x 10 leaves 200 - 100 / 2 = 150. The next
        // four lose two. Types 8 to 15 do the same with width and height exchanged.
        if (type <= 3)
            want = W * H - H * H / 2;
        else if (type <= 7)
            want = W * H - H * H;
        else if (type <= 11)
            want = W * H - W * W / 2;
        else if (type <= 15)
            want = W * H - W * W;
        else if (type <= 23)
            want = W * H / 2;
        else
            want = W * H;
        // Counter-clockwise, so the area comes out positive.
        EXPECT_EQ(area, want);
    }
    double c[8];
    EXPECT_FALSE(OasisCTrapezoidCorners(26, 1, 1, c));

    // Free trapezoids: the deltas move the corners along the parallel sides.
    OasisTrapezoidCorners(false, 100, 30, 10, -20, c);
    // The box starts at 0. A delta of 10 moves the upper left corner right to 10, and -20 moves
    // the upper right one left from 100 to 80.
    EXPECT_EQ(std::vector<double>(c, c + 8), (std::vector<double> {0, 0, 100, 0, 80, 30, 10, 30}));
    OasisTrapezoidCorners(true, 30, 100, -10, 20, c);
    EXPECT_EQ(std::vector<double>(c, c + 8), (std::vector<double> {0, 0, 30, 10, 30, 80, 0, 100}));
    uint64_t w = 7, h = 3;
    // The calls build on each other: type 20 makes the width twice the height (6), type 22 the
    // height twice that width (12), and type 25 the height equal to the width (6).
    OasisCTrapezoidImpliedSize(20, &w, &h);
    EXPECT_EQ(w, 6u);
    OasisCTrapezoidImpliedSize(22, &w, &h);
    EXPECT_EQ(h, 12u);
    OasisCTrapezoidImpliedSize(25, &w, &h);
    EXPECT_EQ(h, 6u);
}

TEST(OasisCodec, StartAndEndRecordBytes)
{
    TOasisWriter start;
    start.WriteByte(1);
    start.WriteBinaryString("1.0");
    start.WriteDouble(10000.0);
    start.WriteUInt32(0);
    for (int i = 0; i < 12; ++i)
        start.WriteUInt32(0);
    // Id 1, the version with its length, 10000 steps per micrometre (0.1 nm each), a 0 saying that
    // the table offsets stand here, then twelve zeros for six empty tables.
    EXPECT_EQ(Hex(start.Data()), "01 03 31 2e 30 00 90 4e 00 00 00 00 00 00 00 00 00 00 00 00 00");

    TOasisWriter end;
    end.WriteByte(2);
    end.WriteBinaryString(std::string(252, '\0'));
    end.WriteUInt32(0);
    // OASIS fixes the END record at 256 bytes: 1 for the id, 2 for the length 252 (fc 01), 252 of
    // padding and 1 for the validation scheme, where 0 means none. A change to any part must be
    // made up in the padding.
    ASSERT_EQ(end.Data().size(), 256u);
    EXPECT_EQ(end.Data().substr(0, 3), Raw({0x02, 0xfc, 0x01}));
    EXPECT_EQ(end.Data().substr(3), std::string(253, '\0'));
}

} // namespace

/*
 * Checks the pure conversion helpers of the GDS-II code by literal bytes and values, with no
 * layout loaded or file opened. The early tests cover numbers and record framing, the middle ones
 * the mapping of object kinds, shapes and placements to elements, and the last ones names. Most
 * conversions are tested both ways, so a change to an encoder usually has to be matched in its
 * decoder. Refused input is tested as well: the function returns false, and where a buffer is
 * preset its first byte must still be the old one. The tests share only the two byte-vector
 * helpers and can run in any order.
 */
#include "core/formats/stream/GDSFormat.h"
#include "core/formats/stream/StreamNames.h"
#include "core/objects/VorObject.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace {

std::vector<uint8_t> Bytes(std::initializer_list<int> b)
{
    return std::vector<uint8_t>(b.begin(), b.end());
}

// The 0xee filler makes a byte that the encoder forgets to write show up in the comparison. A
// failed encode is only recorded, so the caller then compares whatever the buffer holds.
std::vector<uint8_t> Real8(double v)
{
    std::vector<uint8_t> out(8, 0xee);
    EXPECT_TRUE(EncodeGDSreal8(v, out.data())) << v;
    return out;
}

TEST(GDSFormat, RealsEncodeExactlyAndDecodeBack)
{
    struct Case {
        double v;
        std::vector<uint8_t> bytes;
    };
    // The first byte is the sign bit plus a power of 16 biased by 64, the other seven are a
    // fraction below 1. For 15.5 that is 0x41, so 16^1, times 0xf8/256 = 0.96875. -1.0 differs
    // from 1.0 only in the top bit.
    const Case cases[] = {
        {0.001, Bytes({0x3e, 0x41, 0x89, 0x37, 0x4b, 0xc6, 0xa7, 0xf0})},
        {1e-9, Bytes({0x39, 0x44, 0xb8, 0x2f, 0xa0, 0x9b, 0x5a, 0x54})},
        {1.0, Bytes({0x41, 0x10, 0, 0, 0, 0, 0, 0})},
        {-1.0, Bytes({0xc1, 0x10, 0, 0, 0, 0, 0, 0})},
        {90.0, Bytes({0x42, 0x5a, 0, 0, 0, 0, 0, 0})},
        {0.0, Bytes({0, 0, 0, 0, 0, 0, 0, 0})},
        {0.0625, Bytes({0x40, 0x10, 0, 0, 0, 0, 0, 0})},
        {16.0, Bytes({0x42, 0x10, 0, 0, 0, 0, 0, 0})},
        {15.5, Bytes({0x41, 0xf8, 0, 0, 0, 0, 0, 0})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.v);
        EXPECT_EQ(Real8(c.v), c.bytes);
        EXPECT_EQ(ConvertGDSreal8(c.bytes.data()), c.v);
    }
    // Every double in range survives the trip, whatever its bits.
    for (double v : {1.0 / 3, -2.5e-7, 359.99999999999994, 1e70, 3e-77, std::numbers::pi * 1e-60}) {
        SCOPED_TRACE(v);
        // The fraction has 56 bits, and scaling by powers of 16 leaves at most three of them as
        // leading zeros, so the 53 significant bits of a double fit and equality can be exact.
        EXPECT_EQ(ConvertGDSreal8(Real8(v).data()), v);
    }
}

TEST(GDSFormat, RealsBeyondTheExponentRangeFail)
{
    // The format ends just below 16^63, about 7.2e75, and its smallest normalised value is 16^-65,
    // about 5.4e-79. So 1e76 and 1e-80 lie just outside, while the 1e70 and 3e-77 of the test
    // above are inside.
    for (double v : {1e76, -1e80, 1e-80, std::numeric_limits<double>::infinity(),
                     std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::denorm_min()}) {
        SCOPED_TRACE(v);
        // The preset bytes show that a refused value leaves the start of the buffer alone.
        uint8_t out[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        EXPECT_FALSE(EncodeGDSreal8(v, out));
        EXPECT_EQ(out[0], 1);
    }
    // The largest and smallest exponents still hold.
    const uint8_t top[8] = {0x7f, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xf8};
    // The fraction here is 53 one bits followed by three zeros, which a double holds exactly. With
    // more bits set, decoding would round and the bytes could not come back.
    EXPECT_EQ(Real8(ConvertGDSreal8(top)), std::vector<uint8_t>(top, top + 8));
    // Exponent byte 0 stands for 16^-64 and the fraction is 1/16, the smallest that is still
    // normalised.
    const uint8_t bottom[8] = {0x00, 0x10, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(Real8(ConvertGDSreal8(bottom)), std::vector<uint8_t>(bottom, bottom + 8));
}

TEST(GDSFormat, IntegersRoundHalfAwayAndRefuseTheOutOfRange)
{
    struct Case {
        double v;
        std::vector<uint8_t> bytes;
    };
    // The range is judged after rounding: 2147483647.4 still becomes the largest int, whereas the
    // .5 in the refused list below would round to 2147483648.
    const Case cases[] = {
        {2.5, Bytes({0, 0, 0, 3})},
        {-2.5, Bytes({0xff, 0xff, 0xff, 0xfd})},
        {2147483647.4, Bytes({0x7f, 0xff, 0xff, 0xff})},
        {-2147483648.4, Bytes({0x80, 0, 0, 0})},
    };
    for (const Case& c : cases) {
        uint8_t out[4];
        ASSERT_TRUE(EncodeGDSint4(c.v, out)) << c.v;
        EXPECT_EQ(std::vector<uint8_t>(out, out + 4), c.bytes) << c.v;
        EXPECT_EQ(ConvertGDSint4(out), std::llround(c.v));
    }
    for (double v : {2147483647.5, -2147483648.5, 1e300, std::nan("")}) {
        uint8_t out[4] = {9, 9, 9, 9};
        EXPECT_FALSE(EncodeGDSint4(v, out)) << v;
        EXPECT_EQ(out[0], 9);
    }
    // The same two bytes read as signed and as unsigned, to keep the two decoders apart.
    const uint8_t two[2] = {0xff, 0xfe};
    EXPECT_EQ(ConvertGDSint2(two), -2);
    EXPECT_EQ(ConvertGDSuint2(two), 65534u);
    uint8_t out2[2];
    EncodeGDSint2(600, out2);
    EXPECT_EQ(std::vector<uint8_t>(out2, out2 + 2), Bytes({0x02, 0x58}));
}

TEST(GDSFormat, RecordFramingTextsAndPadding)
{
    uint8_t h[4];
    // The length in a header includes the header's own four bytes: "abc" is padded to 4, so the
    // record is 8 long.
    ASSERT_TRUE(GDSRecordHeader(grSTRNAME, gdAscii, GDSTextData("abc").size(), h));
    EXPECT_EQ(std::vector<uint8_t>(h, h + 4), Bytes({0x00, 0x08, 0x06, 0x06}));
    // The explicit length of 4 is needed, as a string made from the bare literal would end before
    // the padding NUL.
    EXPECT_EQ(GDSTextData("abc"), std::string("abc\0", 4));
    EXPECT_EQ(GDSTextData("abcd"), "abcd");
    // The full record is 0xfffc = 65532 bytes, 4 of header and 8191 points of 8 bytes. One more
    // point would need 65540, which a two-byte length cannot hold.
    ASSERT_TRUE(GDSRecordHeader(grXY, gdInt4, 8 * kGDSMaxXYPoints, h));
    EXPECT_EQ(std::vector<uint8_t>(h, h + 4), Bytes({0xff, 0xfc, 0x10, 0x03}));
    EXPECT_FALSE(GDSRecordHeader(grXY, gdInt4, 8 * (kGDSMaxXYPoints + 1), h));

    const uint8_t data[] = {'a', 'b', 0, 'c'};
    // Text ends at the first NUL even if bytes follow, and at the given length if there is none.
    EXPECT_EQ(GDSTextOfRecord(data, 4), "ab");
    EXPECT_EQ(GDSTextOfRecord(data, 1), "a");

    // Padding fills up to the next multiple of 2048: 5000 + 1144 = 6144. A size already on the
    // boundary, zero included, gets none.
    EXPECT_EQ(GDSPadding(5000), 1144u);
    EXPECT_EQ(GDSPadding(6144), 0u);
    EXPECT_EQ(GDSPadding(0), 0u);

    EXPECT_TRUE(GDSRecordIgnored(grPRESENTATION));
    EXPECT_TRUE(GDSRecordIgnored(0x3B));
    EXPECT_FALSE(GDSRecordIgnored(grFirstUnknown));
    EXPECT_FALSE(GDSRecordIgnored(grPROPVALUE));
    EXPECT_TRUE(GDSRecordIgnored(0x2F));
    EXPECT_FALSE(GDSRecordIgnored(grBGNEXTN));
    EXPECT_FALSE(GDSRecordIgnored(grENDEXTN));
}

TEST(GDSFormat, Units)
{
    double scale = 0;
    // The scale is the file's unit in nanometres, so 1e-9 m gives 1 and 1e-8 m gives 10.
    ASSERT_TRUE(GDSScaleFromUnits(1e-9, &scale));
    EXPECT_EQ(scale, 1.0);
    ASSERT_TRUE(GDSScaleFromUnits(1e-8, &scale));
    EXPECT_DOUBLE_EQ(scale, 10.0);
    for (double bad : {0.0, -1e-9, std::nan(""), std::numeric_limits<double>::infinity()})
        EXPECT_FALSE(GDSScaleFromUnits(bad, &scale)) << bad;
    // The writer's units as they stand in the file.
    uint8_t u[8];
    ASSERT_TRUE(EncodeGDSreal8(kGDSUserUnitsPerDbu, u));
    EXPECT_EQ(u[0], 0x3e);
    ASSERT_TRUE(EncodeGDSreal8(kGDSMetresPerDbu, u));
    EXPECT_EQ(u[0], 0x39);
}

TEST(GDSFormat, KindsToElementsAndBack)
{
    for (int k : {okRect, okBox, okTrapezoid, okRPoly, okPoly, okCircle, okArc, okRing})
        EXPECT_EQ(GDSElementForKind(k), grBOUNDARY) << k;
    EXPECT_EQ(GDSElementForKind(okWire), grPATH);
    EXPECT_EQ(GDSElementForKind(okSymbol), grSREF);
    EXPECT_EQ(GDSElementForKind(okArray), grAREF);
    for (int k : {okGroup, okScript, okSnapNode, okMeasurement, okParameter, okBitmap, okComment})
        EXPECT_EQ(GDSElementForKind(k), -1) << k;

    // Styles 0 and 1 trade places with path types 1 and 0, so a round trip alone would also pass
    // with no mapping at all; the single checks below pin the swap.
    for (int style : {0, 1, 2})
        EXPECT_EQ(WireEndStyle(GDSPathType(style)), style);
    EXPECT_EQ(GDSPathType(0), 1);
    EXPECT_EQ(GDSPathType(1), 0);
    EXPECT_EQ(WireEndStyle(4), 1);

    // The first two outlines are closed by repeating their first point. The third runs out and
    // back, so it has four points but only two that count, too few for a boundary.
    const double rect[] = {0, 0, 10, 0, 10, 5, 0, 5, 0, 0};
    const double turned[] = {0, 0, 10, 10, 0, 20, -10, 10, 0, 0};
    const double line[] = {0, 0, 10, 0, 0, 0, 0, 0};
    EXPECT_EQ(KindForGDSElement(grBOUNDARY, rect, 5), okRect);
    EXPECT_EQ(KindForGDSElement(grBOUNDARY, turned, 5), okPoly);
    EXPECT_EQ(GDSBoundaryCount(turned, 5), 4);
    EXPECT_EQ(KindForGDSElement(grBOUNDARY, line, 4), -1);
    EXPECT_EQ(GDSBoundaryCount(line, 4), 2);
    // The arrays serve only as coordinates here; the point count decides. A path of one point
    // becomes a circle, one of two a wire.
    EXPECT_EQ(KindForGDSElement(grPATH, rect, 1), okCircle);
    EXPECT_EQ(KindForGDSElement(grPATH, rect, 2), okWire);
    // Elements with too few points make nothing.
    EXPECT_EQ(KindForGDSElement(grSREF, rect, 0), -1);
    EXPECT_EQ(KindForGDSElement(grAREF, rect, 2), -1);
    EXPECT_EQ(KindForGDSElement(grAREF, rect, 3), okArray);
    EXPECT_EQ(KindForGDSElement(grTEXT, rect, 0), -1);
    EXPECT_EQ(KindForGDSElement(grBOX, rect, 3), -1);
    EXPECT_EQ(KindForGDSElement(grBOX, rect, 5), okRect);
    EXPECT_EQ(KindForGDSElement(grBOX, turned, 5), okBox);
    EXPECT_EQ(KindForGDSElement(grNODE, rect, 2), okSnapNode);

    double x0, y0, x2, y2;
    // This outline is left open and starts with a vertical edge, so neither the closing point nor
    // the direction of the first edge may matter.
    const double vertical[] = {0, 0, 0, 5, 10, 5, 10, 0};
    ASSERT_TRUE(GDSIsRectangle(vertical, x0, y0, x2, y2));
    EXPECT_EQ(x2, 10);
    EXPECT_EQ(y2, 5);

    // The centre is the middle of the corners, (0, 10). Each side spans 10 by 10, hence the root
    // of 200, and the first edge rises at 45 degrees.
    const TGDSBoxShape box = GDSBoxShape(turned);
    EXPECT_FALSE(box.Rectangle);
    EXPECT_DOUBLE_EQ(box.Cx, 0);
    EXPECT_DOUBLE_EQ(box.Cy, 10);
    EXPECT_DOUBLE_EQ(box.Length, std::sqrt(200.0));
    EXPECT_DOUBLE_EQ(box.Width, std::sqrt(200.0));
    EXPECT_DOUBLE_EQ(box.Angle, 45);
}

TEST(GDSFormat, Placements)
{
    const double pi = std::numbers::pi;
    // Instance angles go in as radians and come out as degrees, while the array function further
    // down takes degrees.
    TGDSStrans s = GDSStransForInstance(2, 2, pi / 2);
    EXPECT_TRUE(s.WriteStrans && s.WriteMag && s.WriteAngle);
    EXPECT_FALSE(s.Reflect);
    EXPECT_EQ(s.Mag, 2);
    EXPECT_DOUBLE_EQ(s.Angle, 90);

    s = GDSStransForInstance(1, -1, 0);
    EXPECT_TRUE(s.WriteStrans && s.Reflect);
    EXPECT_FALSE(s.WriteMag || s.WriteAngle);

    // Mirroring on both axes equals a half turn, so it is written as an angle and not as a
    // reflection.
    s = GDSStransForInstance(-1, -1, 0);
    EXPECT_TRUE(s.WriteStrans && s.WriteAngle);
    EXPECT_FALSE(s.Reflect || s.WriteMag);
    EXPECT_DOUBLE_EQ(s.Angle, 180);

    // A placement has one magnification for both axes. Unequal scales get their mean, (1 + 2) / 2
    // = 1.5, and Stretched reports the loss.
    s = GDSStransForInstance(1, 2, 0);
    EXPECT_TRUE(s.Stretched);
    EXPECT_EQ(s.Mag, 1.5);

    s = GDSStransForInstance(1, 1, -pi / 2);
    EXPECT_DOUBLE_EQ(s.Angle, 270);

    s = GDSStransForInstance(1, 1, 0);
    EXPECT_FALSE(s.WriteStrans || s.WriteMag || s.WriteAngle || s.Stretched);

    s = GDSStransForArray(-1, 0);
    EXPECT_TRUE(s.WriteStrans && s.Reflect);
    EXPECT_FALSE(s.WriteMag || s.WriteAngle);
    s = GDSStransForArray(2.5, -30);
    EXPECT_TRUE(s.WriteStrans && s.WriteMag && s.WriteAngle);
    EXPECT_EQ(s.Angle, 330);

    // A full turn stays 360 and is not folded to 0, so the upper bound of the range is included.
    EXPECT_EQ(GDSNormalizeAngle(720), 360);
    EXPECT_EQ(GDSNormalizeAngle(-450), 270);
    // Huge values end quickly.
    const double big = GDSNormalizeAngle(1e300);
    EXPECT_TRUE(big >= 0 && big <= 360);

    uint8_t b[2];
    GDSStransBytes(true, b);
    EXPECT_EQ(std::vector<uint8_t>(b, b + 2), Bytes({0x80, 0x00}));
}

TEST(GDSFormat, NamesReadAndMapPath)
{
    EXPECT_EQ(GDSReadName("my~cell"), u"my~cell");
    EXPECT_EQ(GDSReadName("my cell"), u"my cell");
    EXPECT_EQ(GDSReadName("\xc3\xa4rger"), u"\u00e4rger");
    // Not UTF-8: one character per byte of the 8-bit code page.
    EXPECT_EQ(GDSReadName("\xe4\x80"), u"\u00e4\u20ac");

    EXPECT_EQ(LayerMapPath(u"/a/b/chip.gds"), u"/a/b/chip.map");
    // A dot in a folder name is no extension, nor is the leading dot of a file name in the next
    // case.
    EXPECT_EQ(LayerMapPath(u"/a/b.d/chip"), u"/a/b.d/chip.map");
    EXPECT_EQ(LayerMapPath(u"/a/.hidden"), u"/a/.hidden.map");
    EXPECT_EQ(LayerMapPath(u"chip.tar.gds"), u"chip.tar.map");
}

TEST(StreamNames, WrittenNamesFitAndStayApart)
{
    // GDS-II names are written whole, blanks included, up to a record.
    const std::string longest(kGDSNameBytes, 'x');
    EXPECT_EQ(StreamName("my cell", snrGDS), "my cell");
    EXPECT_EQ(StreamName("Vorant Main", snrGDS), "Vorant Main");
    EXPECT_EQ(StreamName("", snrGDS), "");
    EXPECT_EQ(StreamName("", snrOASIS), "*");
    // Replacement goes by byte in OASIS: the two-byte letter gives two stars, after the one for
    // 0x7f.
    EXPECT_EQ(StreamName("a b\x7f\xc3\xa4", snrOASIS), "a_b***");
    EXPECT_EQ(StreamName(std::string(40, 'x'), snrGDS), std::string(40, 'x'));
    EXPECT_EQ(StreamName(longest + "y", snrGDS), longest);
    EXPECT_EQ(StreamName(std::string(70, 'x'), snrOASIS), std::string(64, 'x'));
    // Cut at a character boundary: a two-byte letter across the limit.
    EXPECT_EQ(StreamName(longest.substr(1) + "\xc3\xa4", snrGDS), longest.substr(1));

    // Both names are cut to the same text, which also stands in the list by itself as `longest`.
    const std::string longA = longest + "A";
    const std::string longB = longest + "B";
    const std::vector<std::string> names = {"my cell", "my_cell", longA, longB, "", "", longest,
                                            std::string(40, 'n')};
    const std::vector<std::string> gds = UniqueStreamNames(names, snrGDS);
    // Names that need no change keep their text wherever they stand, so the later `longest` wins
    // over the two cut ones. The suffix replaces the last two bytes, as appending it would exceed
    // the limit.
    const std::vector<std::string> want = {
        "my cell", "my_cell", std::string(longest).replace(kGDSNameBytes - 2, 2, "_1"),
        std::string(longest).replace(kGDSNameBytes - 2, 2, "_2"), "", "_1", longest, std::string(40, 'n')};
    EXPECT_EQ(gds, want);
    EXPECT_EQ(UniqueStreamNames(names, snrGDS), gds);

    const std::vector<std::string> oasis = UniqueStreamNames({"\xc3\xa4", "**", "", "*", "my cell", "my_cell"},
                                                             snrOASIS);
    // The letter turns into "**" and gives way to the literal "**" behind it, although it comes
    // first.
    EXPECT_EQ(oasis, (std::vector<std::string> {"**_1", "**", "*_1", "*", "my_cell_1", "my_cell"}));

    // CIF layer names: one word of any length, ";" and parentheses replaced.
    const std::string longLayer(300, 'M');
    const std::vector<std::string> layers =
        UniqueStreamNames({"a b", "a_b", "P(1);", "", "\t", longLayer, "\xc3\xa4~"}, snrCIFLayer);
    EXPECT_EQ(layers, (std::vector<std::string> {"a_b_1", "a_b", "P_1__", "_", "__1", longLayer, "\xc3\xa4~"}));

    // A suffix never cuts a character in two.
    const std::string umlauts = std::string(kGDSNameBytes - 3, 'x') + "\xc3\xa4\xc3\xa4";
    // Each name has two bytes too many. The second letter would cross the limit and goes entirely;
    // making room for "_1" then costs the first letter as well.
    const std::vector<std::string> cut = UniqueStreamNames({umlauts + "1", umlauts + "2"}, snrGDS);
    EXPECT_EQ(cut[0], std::string(kGDSNameBytes - 3, 'x') + "\xc3\xa4");
    EXPECT_EQ(cut[1], std::string(kGDSNameBytes - 3, 'x') + "_1");
    for (const auto& n : cut)
        EXPECT_TRUE(IsUTF8String(n));
}

TEST(StreamNames, Utf8Checks)
{
    EXPECT_TRUE(IsUTF8String("plain \xc3\xa4 \xe2\x82\xac \xf0\x9f\x98\x80"));
    // In order: an overlong slash, a surrogate, a value above U+10FFFF, a lead byte without its
    // successor, a lone continuation byte, and a byte that UTF-8 never uses.
    for (const char* bad : {"\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xc3", "\x80", "\xff"})
        EXPECT_FALSE(IsUTF8String(bad)) << bad;
    const std::u16string text = u"a\u00e4\u20ac\U0001F600";
    EXPECT_EQ(StreamTextToUtf16(Utf16ToUtf8(text)), text);
    // Three bytes cannot hold the four-byte character, so nothing is left.
    EXPECT_EQ(CutUtf8("\xf0\x9f\x98\x80", 3), "");
}

} // namespace

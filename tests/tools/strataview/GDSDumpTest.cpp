/*
 * Checks the decoder that turns a GDS-II stream into readable text, with hand-made byte sequences
 * and with real files. A small builder strings records together as big-endian bytes, the fixture
 * writes them to a temporary folder and has them decoded, and the resulting dump is split into
 * lines and compared with the expected ones. The dump is one global object that lasts until the
 * next read or FreeText, so the fixture frees it after each test and puts back the callbacks it
 * replaced. Problems in the stream are checked by the lines they leave and by the boxes they
 * raise. The last test counts elements in real files against klayout, if that is installed.
 */
#include "tools/strataview/GDSDump.h"

#include "common/TestSupport.h"

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// ------------------------------------------------------------ fixtures

std::string I16(int v)
{
    // High byte first, as the stream stores numbers: 600 is 0x0258 and becomes 02 58. The braces
    // build a string of exactly two characters, so zero bytes are kept, which a C string would end
    // at.
    return {static_cast<char>((v >> 8) & 0xFF), static_cast<char>(v & 0xFF)};
}

// Four bytes, high byte first. -100 is 0xFFFFFF9C and becomes FF FF FF 9C.
std::string I32(int32_t v)
{
    // Going through unsigned makes the shifts below fill with zeros and gives negative values
    // their two's complement bytes.
    const uint32_t u = static_cast<uint32_t>(v);
    return {static_cast<char>(u >> 24), static_cast<char>(u >> 16), static_cast<char>(u >> 8), static_cast<char>(u)};
}

// Excess-64 base-16 real of the stream format.
std::string Real8(double v)
{
    // Zero has no normalised form and would keep the scaling loop below running for ever, so it
    // leaves early as eight zero bytes. Other values must be finite.
    std::string out(8, '\0');
    if (v == 0)
        return out;
    uint8_t sign = 0;
    if (v < 0) {
        sign = 0x80;
        v = -v;
    }
    // Scales v into [1/16, 1) while e follows, so that value = v * 16^(e - 64). For 2.5 one
    // division gives 0.15625 and e = 65; for 0.001 two multiplications give 0.256 and e = 62, the
    // 0x3E that also starts the milli bytes in the Conversions test.
    int e = 64;
    while (v >= 1) {
        v /= 16;
        ++e;
    }
    while (v < 1.0 / 16) {
        v *= 16;
        --e;
    }
    // The fraction takes 56 bits, seven bytes. For 1.0 it is 1/16, so m is 2^52 and the result
    // reads 41 10 00 00 00 00 00 00.
    uint64_t m = static_cast<uint64_t>(std::llround(std::ldexp(v, 56)));
    // The sign takes the top bit and the exponent the seven bits below it: -1.0 starts with 0x80 |
    // 65 = 0xC1.
    out[0] = static_cast<char>(sign | e);
    // Filled from the last byte backwards, because the lowest eight bits of m belong at the end.
    for (int i = 7; i >= 1; --i) {
        out[i] = static_cast<char>(m & 0xFF);
        m >>= 8;
    }
    return out;
}

// Names are padded to an even length, as writers do.
std::string Str(std::string s)
{
    // "LIB" grows to four bytes, while "cell" stays as it is. The expected lines show names
    // without the padding, so the decoder has to drop it.
    if (s.size() % 2)
        s.push_back('\0');
    return s;
}

// Builds a stream file record by record.
struct TGds {
    // The stream so far. The methods append to it and return the builder, so calls can be chained,
    // and nothing checks that the sequence makes sense; broken streams are built the same way.
    std::string bytes;

    TGds& Rec(int type, int dataType, const std::string& data = {})
    {
        // The stored length counts the four bytes of length, type and data type as well: a UNITS
        // record with 16 data bytes says 20, and one without data says 4. It has 16 bits, so data
        // must stay below 65532 bytes.
        bytes += I16(static_cast<int>(data.size()) + 4);
        bytes.push_back(static_cast<char>(type));
        bytes.push_back(static_cast<char>(dataType));
        bytes += data;
        return *this;
    }
    // Appends bytes without a computed length, for records whose length is a lie or whose data is
    // cut off.
    TGds& Raw(const std::string& b)
    {
        bytes += b;
        return *this;
    }

    // Year, month, day, hour, minute and second, two bytes each, so 12 in all. BGNLIB and BGNSTR
    // carry two stamps, which makes their records 24 + 4 = 28 bytes long.
    static std::string Stamp() { return I16(2020) + I16(6) + I16(24) + I16(17) + I16(9) + I16(19); }

    // HEADER, BGNLIB, LIBNAME and, unless told otherwise, UNITS 0.001 / 1e-9.
    static TGds Library(bool units = true)
    {
        // The order matters: the prologue tests expect HEADER, BGNLIB, LIBNAME and UNITS one after
        // another. Without UNITS a test can put its own records between LIBNAME and UNITS, or
        // leave UNITS out.
        TGds g;
        g.Rec(0x00, 0x02, I16(600)).Rec(0x01, 0x02, Stamp() + Stamp()).Rec(0x02, 0x06, Str("LIB"));
        if (units)
            g.Units();
        return g;
    }
    TGds& Units() { return Rec(0x03, 0x05, Real8(0.001) + Real8(1e-9)); }
    // Opens a structure and names it. The matching ENDSTR, record type 7, is up to the caller, and
    // a second BgnStr before it is one of the structural errors tested below.
    TGds& BgnStr(const std::string& name) { return Rec(0x05, 0x02, Stamp() + Stamp()).Rec(0x06, 0x06, Str(name)); }
    TGds& Layer(int l) { return Rec(0x0D, 0x02, I16(l)); }
    // Takes x and y in turn, two numbers and eight bytes for a point. Four numbers make a record
    // of 20 bytes, an empty list one of 4 bytes with no data.
    TGds& Xy(const std::vector<int32_t>& v)
    {
        std::string d;
        for (int32_t c : v)
            d += I32(c);
        return Rec(0x10, 0x03, d);
    }
};

// What TGds::Library() decodes to. The first five entries reach up to LIBNAME and the last three
// belong to UNITS; a test that puts records in between splits the list at index 5. A line starts
// with record type and data type in hexadecimal, so 0305 is type 3 with data type 5.
const std::vector<std::string> LibraryLines = {
    "0002 HEADER, GDS-II version: 600",
    "0102 BGNLIB",
    "     Last mod. date/time:   2020-06-24 17:09:19",
    "     Last access date/time: 2020-06-24 17:09:19",
    "0206 LIBNAME, Library name: LIB",
    "0305 UNITS",
    "     Database unit in user-units: 1.000000e-03",
    "     Database unit in meters:     1.000000e-09",
};

// Copies the dump into separate lines, so the result stays valid after the next read. Without a
// block the list is empty. The line break at the end of the text does not add an empty last line.
std::vector<std::string> Lines()
{
    const TDumpText& t = DumpText();
    std::vector<std::string> out;
    if (!t.block)
        return out;
    std::istringstream in(std::string(t.block, t.used));
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// Takes the first list by value, so LibraryLines itself is not changed by the insertion.
std::vector<std::string> Cat(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Records the boxes and the wait cursor of every test.
class GDSDump : public testing::Test {
protected:
    // The callbacks capture this fixture, so they have to be taken out again before it goes away.
    // SetDumpCallbacks hands back the previous set, which is kept for TearDown.
    void SetUp() override
    {
        TDumpCallbacks cb;
        cb.errorBox = [this](const std::string& s) { errors.push_back(s); };
        cb.messageBox = [this](const std::string& s) { messages.push_back(s); };
        cb.beginWait = [this] { ++waitDepth, ++waits; };
        cb.endWait = [this] { --waitDepth; };
        old_ = SetDumpCallbacks(std::move(cb));
    }
    void TearDown() override
    {
        // Each beginWait must have had its endWait by now, also in tests where decoding failed or
        // stopped early.
        EXPECT_EQ(waitDepth, 0) << "the wait cursor stays on";
        SetDumpCallbacks(std::move(old_));
        // The dump is global; left in place, it would be what the next test starts with.
        FreeText();
    }

    // Runs the complete path through a file on disk and returns what ReadGDSToText says. The same
    // file name serves for each call, so the tests can loop over cases in one folder.
    bool Read(const std::string& bytes)
    {
        const fs::path p = dir / "in.gds";
        vortest::WriteFile(p, bytes);
        return ReadGDSToText(p.u16string().c_str());
    }

    vortest::TempDir dir;
    std::vector<std::string> errors;
    std::vector<std::string> messages;
    // Goes up with beginWait and down with endWait, so 0 means balanced. A second counter, waits,
    // only goes up and tells how often waiting began.
    int waitDepth = 0;
    int waits = 0;

private:
    TDumpCallbacks old_;
};

// ------------------------------------------------------------ numbers

TEST(GDSNumbers, Conversions)
{
    const uint8_t milli[8] = {0x3E, 0x41, 0x89, 0x37, 0x4B, 0xC6, 0xA7, 0xEF};
    const uint8_t nano[8] = {0x39, 0x44, 0xB8, 0x2F, 0xA0, 0x9B, 0x5A, 0x54};
    // 0xC1 is the sign bit plus exponent 65, and 0x10 is the fraction 1/16, so the value is
    // -(1/16) * 16 = -1. That is exact in a double and can be compared with EXPECT_EQ, unlike
    // 0.001 and 1e-9.
    const uint8_t minusOne[8] = {0xC1, 0x10, 0, 0, 0, 0, 0, 0};
    EXPECT_NEAR(DecodeGDSReal8(milli), 1e-3, 1e-18);
    EXPECT_NEAR(DecodeGDSReal8(nano), 1e-9, 1e-24);
    EXPECT_EQ(DecodeGDSReal8(minusOne), -1.0);

    // The same bytes are read in both widths. The 16-bit read is unsigned, FF FE being 65534 and
    // not -2, while the 32-bit read is signed and gives -98303.
    const uint8_t w[4] = {0xFF, 0xFE, 0x80, 0x01};
    EXPECT_EQ(ReadBigEndian16(w), 65534);
    EXPECT_EQ(ReadBigEndian32(w), static_cast<int32_t>(0xFFFE8001u));

    // Half away from zero, in 64 bits.
    EXPECT_EQ(RoundToInt(2.5), 3);
    EXPECT_EQ(RoundToInt(-2.5), -3);
    EXPECT_EQ(RoundToInt(-2.7), -3);
    EXPECT_EQ(RoundToInt(-6.789), -7);
    // 5e12 does not fit in 32 bits, so this fails as soon as the result passes through an int.
    EXPECT_EQ(RoundToInt(5e12), 5000000000000LL);
}

// ------------------------------------------------------------ dump text

TEST_F(GDSDump, AppendGrowsInStepsAndFreeClears)
{
    AppendTextLine("first");
    // A reference to the one global dump, not a copy: the checks below see the effect of later
    // calls through it, even after FreeText.
    const TDumpText& t = DumpText();
    // The first line already reserves a whole step, however short it is.
    EXPECT_EQ(t.capacity, DumpTextStep);
    // Five characters and the line break. The closing zero is not counted in used, but it is
    // there, which the next check shows by reading one byte more.
    EXPECT_EQ(t.used, 6u);
    EXPECT_EQ(std::string(t.block, t.used + 1), std::string("first\n\0", 7));

    const std::string line(999, 'x');
    // 5000 lines of 999 characters and a line break, with the 6 bytes of the first line, make
    // 5000006 bytes. The check for two steps of capacity holds only while that is more than one
    // step and at most two, so n depends on the size of DumpTextStep.
    const int n = 5000;   // about 5 MB: one step of growth
    for (int i = 0; i < n; ++i)
        AppendTextLine(line);
    EXPECT_EQ(t.lineCount, n + 1);
    EXPECT_EQ(t.used, 6u + n * 1000u);
    EXPECT_EQ(t.capacity, 2 * DumpTextStep);
    EXPECT_EQ(t.block[t.used], '\0');
    EXPECT_EQ(t.block[t.used - 1], '\n');

    // The first line shown belongs to the viewer, but it is stored with the dump. FreeText must
    // reset it too, or it would point into a text that is gone.
    DumpText().topLine = 7;
    FreeText();
    EXPECT_EQ(t.block, nullptr);
    EXPECT_EQ(t.capacity, 0u);
    EXPECT_EQ(t.used, 0u);
    EXPECT_EQ(t.lineCount, 0);
    EXPECT_EQ(t.topLine, 0);
}

TEST_F(GDSDump, SaveWritesLinuxTextOverTheTarget)
{
    AppendTextLine("0002 HEADER, GDS-II version: 600");
    AppendTextLine("0102 BGNLIB");
    const fs::path target = dir / "out.txt";
    // Longer than the dump, so that any remainder of the old contents would show up behind the new
    // text.
    vortest::WriteFile(target, "old contents that are longer than the dump text, much longer indeed");
    EXPECT_TRUE(SaveTextFile(target.u16string().c_str()));
    EXPECT_EQ(vortest::ReadFile(target), "0002 HEADER, GDS-II version: 600\n0102 BGNLIB\n");
    EXPECT_TRUE(messages.empty());
    // Nothing but the target is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);

    // Without a dump the file is empty.
    FreeText();
    EXPECT_TRUE(SaveTextFile(target.u16string().c_str()));
    EXPECT_EQ(vortest::ReadFile(target), "");
}

TEST_F(GDSDump, SaveFailureLeavesTheTargetAndSays)
{
    AppendTextLine("line");
    // Two ways to fail: the folder of the target does not exist, and the target is itself a
    // folder. Both must return false and give the same message, through messageBox and not
    // errorBox.
    const fs::path missingFolder = dir / "no" / "such.txt";
    EXPECT_FALSE(SaveTextFile(missingFolder.u16string().c_str()));
    fs::create_directory(dir / "folder");
    EXPECT_FALSE(SaveTextFile((dir / "folder").u16string().c_str()));
    EXPECT_TRUE(fs::is_directory(dir / "folder"));
    EXPECT_EQ(messages, (std::vector<std::string>{"Unable to create the file!", "Unable to create the file!"}));
    EXPECT_TRUE(errors.empty());
    // Only "folder" is there: the missing folder "no" was not created, and the failed attempts
    // left no file of their own behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);
}

// ------------------------------------------------------------ prologue

TEST_F(GDSDump, PrologueFailuresGiveOneLineAndTheBox)
{
    // A prologue without UNITS, the common start of the cases that fail at that last record.
    const TGds lib = TGds::Library(false);
    struct Case {
        const char* what;
        std::string bytes;
        std::string message;
        // HEADER gives one line, BGNLIB three with its two dates, and LIBNAME one. A failure at
        // BGNLIB therefore has 1 line before it, one at LIBNAME 4 and one at UNITS 5.
        size_t linesBefore;   // lines of the prologue before the message
    } cases[] = {
        {"not GDS", "This is a text file, no stream file.", "The file is not a valid GDS-II file.", 0},
        {"empty", "", "The file is not a valid GDS-II file.", 0},
        {"header of another data type", I16(6) + "\x00\x03" + I16(600), "The file is not a valid GDS-II file.", 0},
        {"BGNLIB of 26 bytes", TGds().Rec(0, 2, I16(600)).Rec(1, 2, std::string(22, '\0')).bytes,
         "Illegal size of BGNLIB record: 26", 1},
        {"header only", TGds().Rec(0, 2, I16(600)).bytes, "Missing BGNLIB record.", 1},
        {"BGNLIB of another type", TGds().Rec(0, 2, I16(600)).Rec(5, 2, TGds::Stamp() + TGds::Stamp()).bytes,
         "Missing BGNLIB record.", 1},
        {"truncated BGNLIB", TGds().Rec(0, 2, I16(600)).Raw(I16(28) + "\x01\x02").bytes, "Missing BGNLIB record.", 1},
        {"no LIBNAME", TGds().Rec(0, 2, I16(600)).Rec(1, 2, TGds::Stamp() + TGds::Stamp()).Units().bytes,
         "Missing LIBNAME record.", 4},
        {"LIBNAME of length 2", TGds().Rec(0, 2, I16(600)).Rec(1, 2, TGds::Stamp() + TGds::Stamp()).Raw(I16(2)).bytes,
         "Missing LIBNAME record.", 4},
        {"no UNITS", lib.bytes, "Missing UNITS record.", 5},
        {"short record before UNITS", lib.bytes + I16(1) + "\x03\x05", "Missing UNITS record.", 5},
        {"truncated UNITS", lib.bytes + I16(20) + "\x03\x05" + Real8(0.001), "Missing UNITS record.", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        errors.clear();
        // A broken prologue makes the read return false, unlike errors after UNITS, where it stays
        // true.
        EXPECT_FALSE(Read(c.bytes));
        const std::vector<std::string> lines = Lines();
        // Checked before lines.back(), which needs at least one line. The exact count also shows
        // that the dump of the previous case was replaced and not continued.
        ASSERT_EQ(lines.size(), c.linesBefore + 1);
        EXPECT_EQ(lines.back(), c.message);
        EXPECT_EQ(errors, std::vector<std::string>{c.message});
    }
}

TEST_F(GDSDump, MissingFileCannotBeOpened)
{
    EXPECT_FALSE(ReadGDSToText((dir / "absent.gds").u16string().c_str()));
    // Even without a file there is a dump: its one line repeats the text of the box.
    EXPECT_EQ(Lines(), std::vector<std::string>{"Cannot open file!"});
    EXPECT_EQ(errors, std::vector<std::string>{"Cannot open file!"});
}

TEST_F(GDSDump, RecordsBeforeUnitsAreIgnoredWithBlankPaddedCodes)
{
    TGds g = TGds::Library(false);
    // Between LIBNAME and UNITS the codes are printed with a blank as padding, "1F 6", while the
    // main loop prints the same kind of record as "1F00".
    g.Rec(0x1F, 0x06, Str("A.lib")).Rec(0x20, 0x06, Str("font")).Rec(0x22, 0x02, I16(3)).Rec(0x36, 0x02, I16(1));
    g.Units().Rec(0x04, 0x00);
    EXPECT_TRUE(Read(g.bytes));
    // The ignored records show up where they stand in the stream, so the library lines are taken
    // apart at index 5 to let them in.
    std::vector<std::string> expected(LibraryLines.begin(), LibraryLines.begin() + 5);
    expected.insert(expected.end(), {"1F 6 (Ignored by Vorant)", "20 6 (Ignored by Vorant)",
                                     "22 2 (Ignored by Vorant)", "36 2 (Ignored by Vorant)"});
    expected.insert(expected.end(), LibraryLines.begin() + 5, LibraryLines.end());
    expected.insert(expected.end(), {"#====END OF LIBRARY======================================#", "0400 ENDLIB"});
    EXPECT_EQ(Lines(), expected);
    EXPECT_TRUE(errors.empty());
    // Waiting begins once for the whole read, not once for a record.
    EXPECT_EQ(waits, 1);
}

// ------------------------------------------------------------ main loop

TEST_F(GDSDump, LibraryWithEveryKindOfElement)
{
    TGds g = TGds::Library();
    // The tilde stands for a blank: the name is shown as "Vorant Main" and taken for the top
    // symbol.
    g.BgnStr("Vorant~Main");
    // Layer 300 lies above 255 and is dumped with both numbers, 300 and the 255 it is taken for.
    // The eight coordinates make 4 points.
    g.Rec(0x08, 0x00).Layer(300).Rec(0x0E, 0x02, I16(0)).Xy({0, 0, 100, 0, 100, 100, 0, 0}).Rec(0x11, 0x00);
    // Layer 0 has a remark of its own. Widths and path extensions are shown divided by ten: 1000
    // becomes 100 here, and 200 and -100 on the next line become 20 and -10.
    g.Rec(0x09, 0x00).Layer(0).Rec(0x0E, 0x02, I16(7)).Rec(0x21, 0x02, I16(4)).Rec(0x0F, 0x03, I32(1000));
    g.Rec(0x30, 0x03, I32(200)).Rec(0x31, 0x03, I32(-100)).Xy({0, 0, 500, 0}).Rec(0x11, 0x00);
    // The group index is read from the digits after "Vor Group" and stops at the first other
    // character, so "12x" gives 12. The flags 0x8006 are 0x8000 for reflection, 0x0004 for
    // absolute magnification and 0x0002 for absolute angle, and each adds its words to the line.
    g.Rec(0x0A, 0x00).Rec(0x12, 0x06, Str("Vor Group 12x")).Rec(0x1A, 0x01, "\x80\x06");
    // A position is divided by 1000 and rounded to a whole number before it is printed with two
    // decimals: 12.345 shows as 12.00 and -6.789 as -7.00.
    g.Rec(0x1B, 0x05, Real8(2.5)).Rec(0x1C, 0x05, Real8(90)).Xy({12345, -6789}).Rec(0x11, 0x00);
    g.Rec(0x0B, 0x00).Rec(0x12, 0x06, Str("cell")).Rec(0x13, 0x02, I16(3) + I16(2));
    g.Xy({0, 0, 3000, 0, 0, 2000}).Rec(0x11, 0x00);
    // The coordinates are halves on purpose: -1.5 and 2.5 come out as -2.00 and 3.00, rounded away
    // from zero.
    g.Rec(0x0C, 0x00).Layer(5).Rec(0x16, 0x02, I16(0)).Rec(0x17, 0x01, "\x00\x05").Xy({-1500, 2500});
    g.Rec(0x19, 0x06, Str("label")).Rec(0x11, 0x00);
    g.Rec(0x2D, 0x00).Layer(255).Rec(0x2E, 0x02, I16(1)).Xy({0, 0, 1, 0, 1, 1, 0, 1, 0, 0}).Rec(0x11, 0x00);
    // An unknown type and properties outside an element get their lines, but neither ends the dump
    // nor raises a box.
    g.Rec(0x40, 0x00, I16(1)).Rec(0x2B, 0x02, I16(1)).Rec(0x2C, 0x06, Str("v"));
    g.Rec(0x07, 0x00).Rec(0x04, 0x00);
    // A second HEADER ends the dump with a box when it is read, so the empty error list below
    // shows that reading stopped at ENDLIB.
    g.Rec(0x00, 0x02, I16(600)).Rec(0x08, 0x00);   // after ENDLIB
    EXPECT_TRUE(Read(g.bytes));
    // The fifth character of a record line is a blank or '>'. For LAYER it depends on the number:
    // 300 and 0 have the '>', while 5 and 255 have the blank.
    const std::vector<std::string> expected = Cat(LibraryLines, {
        "#====BEGIN OF NEW STRUCTURE DEFINITION===================#",
        "0502 BGNSTR",
        "0606 STRNAME, structure name: Vorant Main",
        "     Vorant will recognize this as the top symbol",
        "-----BEGIN OF NEW ELEMENT: BOUNDARY-----------------------",
        "0800 BOUNDARY",
        "0D02>LAYER, index: 300 (interpreted as 255 by Vorant 2.x)index: 255",
        "0E02 DATATYPE, 0",
        "1003 XY, 4 points",
        "1100 ENDEL",
        "-----BEGIN OF NEW ELEMENT: PATH---------------------------",
        "0900 PATH",
        "0D02>LAYER, index: 0 (will be renumbered in Vorant 2.x)",
        "0E02 DATATYPE, 7",
        "2102 PATHTYPE 4",
        "0F03 WIDTH, value: 100",
        "3003 BGNEXTN, value: 20",
        "3103 ENDEXTN, value: -10",
        "1003 XY, 2 points",
        "1100 ENDEL",
        "-----BEGIN OF NEW ELEMENT: STRUCTURE REFERENCE------------",
        "0A00 SREF",
        "1206 SNAME, name: Vor Group 12x (Vorant group with index: 12)",
        "1A01>STRANS, reflected, absolute magnification, absolute angle",
        "1B05 MAG, magnification factor: 2.5",
        "1C05 ANGLE, rotation-angle: 90 degrees",
        "1003 XY, position: (12.00,-7.00)",
        "1100 ENDEL",
        "-----BEGIN OF NEW ELEMENT: ARRAY--------------------------",
        "0B00 AREF",
        "1206 SNAME, name: cell",
        "1302 COLROW, columns: 3, rows: 2",
        "1003 XY, 3 points",
        "1100 ENDEL",
        "-----BEGIN OF NEW ELEMENT: TEXT---------------------------",
        "0C00>TEXT",
        "0D02 LAYER, index: 5",
        "1602 TEXTTYPE 0",
        "1701 PRESENTATION (ignored)",
        "1003 XY, position: (-2.00,3.00), ignored by Vorant",
        "1906 STRING (ignored)",
        "1100 ENDEL",
        "-----BEGIN OF NEW ELEMENT: BOX----------------------------",
        "2D00 BOX",
        "0D02 LAYER, index: 255",
        "2E02 BOXTYPE 1",
        "1003 XY, 5 points",
        "1100 ENDEL",
        "4000>Unrecognized record!",
        "2B02>PROPATTR (ignored by Vorant)",
        "2C06>PROPVALUE (ignored by Vorant)",
        "0700 ENDSTR",
        "#====END OF LIBRARY======================================#",
        "0400 ENDLIB",
    });
    EXPECT_EQ(Lines(), expected);
    EXPECT_TRUE(errors.empty());
}

TEST_F(GDSDump, EveryIgnoredRecordHasItsLine)
{
    TGds g = TGds::Library();
    // The records have no data and stand outside any element. Two are not ignored: 0x30 and 0x31
    // print their value, which reads as 0 without data. 0x3C and 0xFF have no name and end up as
    // unrecognized.
    for (int type : {0x14, 0x18, 0x1D, 0x1E, 0x1F, 0x20, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2F, 0x30,
                     0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0xFF})
        g.Rec(type, 0x00);
    g.Rec(0x04, 0x00);
    EXPECT_TRUE(Read(g.bytes));
    const std::vector<std::string> expected = Cat(LibraryLines, {
        "-----BEGIN OF NEW ELEMENT: TEXTNODE-----------------------",
        "1400 TEXTNODE (not used in GDS-II)",
        "1800 SPACING (ignored)",
        "1D00 UINTEGER (ignored by Vorant)",
        "1E00 USTRING (ignored by Vorant)",
        "1F00>REFLIBS (ignored by Vorant)",
        "2000>FONTS (ignored by Vorant)",
        "2200>GENERATIONS (ignored by Vorant)",
        "2300>ATTRTABLE (name of attribute definition file, ignored by Vorant)",
        "2400>STYPTABLE (unreleased feature, ignored by Vorant)",
        "2500>STRTYPE (unreleased feature, ignored by Vorant)",
        "2600>ELFLAGS (ignored by Vorant)",
        "2700>ELKEY (unreleased feature, ignored by Vorant)",
        "2800>LINKTYPE (unreleased feature, ignored by Vorant)",
        "2900>LINKKEYS (unreleased feature, ignored by Vorant)",
        "2F00>PLEX (ignored by Vorant)",
        "3000 BGNEXTN, value: 0",
        "3100 ENDEXTN, value: 0",
        "3200>TAPENUM (ignored by Vorant)",
        "3300>TAPECODE (ignored by Vorant)",
        "3400>STRCLASS (ignored by Vorant)",
        "3500>RESERVED (ignored by Vorant)",
        "3600>FORMAT (ignored by Vorant)",
        "3700>MASK (ignored by Vorant)",
        "3800>ENDMASKS (ignored by Vorant)",
        "3900>LIBDIRSIZE (ignored by Vorant)",
        "3A00>SRFNAME (ignored by Vorant)",
        "3B00>LIBSECUR (ignored by Vorant)",
        "3C00>Unrecognized record!",
        "FF00>Unrecognized record!",
        "#====END OF LIBRARY======================================#",
        "0400 ENDLIB",
    });
    EXPECT_EQ(Lines(), expected);
}

// A one-point XY says what it means by the element it stands in.
TEST_F(GDSDump, OnePointXYByElementKind)
{
    const struct {
        // The type of the record that comes right before the XY.
        int element;
        std::string line;
    } cases[] = {
        {0x08, "1003>XY, only 1 node: (12.00,-7.00)"},
        {0x09, "1003>XY, only 1 node: (12.00,-7.00)"},
        {0x2D, "1003>XY, only 1 node: (12.00,-7.00)"},
        {0x0A, "1003 XY, position: (12.00,-7.00)"},
        {0x0B, "1003>XY, array, only 1 node: (12.00,-7.00)"},
        {0x0C, "1003 XY, position: (12.00,-7.00), ignored by Vorant"},
        {0x15, "1003>XY, position: (12.00,-7.00), ignored by Vorant"},
        {0x11, "1003>XY, unknown element, ignored by Vorant"},   // after ENDEL: no element
        {0x14, "1003>XY, unknown element, ignored by Vorant"},   // TEXTNODE begins none
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        TGds g = TGds::Library();
        // The stream stops after the XY without ENDLIB. The read still returns true and adds
        // nothing for the missing end, so the XY line is the last one.
        g.Rec(c.element, 0x00).Xy({12345, -6789});
        EXPECT_TRUE(Read(g.bytes));
        EXPECT_EQ(Lines().back(), c.line);
    }
}

// Each of these ends the dump after its lines, with its box; the result
// stays true and nothing after it is read.
TEST_F(GDSDump, StructuralErrorsEndTheDump)
{
    // Stands after the faulty record of each case. If decoding went on, its BOUNDARY and ENDLIB
    // lines would follow and the comparison of the last lines would fail.
    const std::string next = TGds().Rec(0x08, 0x00).Rec(0x04, 0x00).bytes;
    // DATATYPE and TEXTTYPE share one slot for an element, so the second of them counts as a
    // duplicate although it occurs once. An SNAME with data of type 2 instead of 6 is treated as
    // having none. Duplicates and repeated prologue records keep their own line last, with the
    // message only in the box, while other errors add a line to the dump as well.
    const struct {
        const char* what;
        std::string records;
        std::vector<std::string> tail;
        std::vector<std::string> boxes;
    } cases[] = {
        {"duplicate LAYER", TGds().Rec(0x08, 0x00).Layer(1).Layer(5).bytes,
         {"0800 BOUNDARY", "0D02 LAYER, index: 1", "0D02 LAYER, (duplicate) index: 5"},
         {"Duplicate LAYER record."}},
        {"duplicate DATATYPE", TGds().Rec(0x08, 0x00).Rec(0x0E, 0x02, I16(1)).Rec(0x0E, 0x02, I16(2)).bytes,
         {"0E02 DATATYPE, 1", "0E02 DATATYPE, (duplicate) 2"},
         {"Duplicate DATATYPE record."}},
        {"TEXTTYPE after DATATYPE", TGds().Rec(0x0C, 0x00).Rec(0x0E, 0x02, I16(1)).Rec(0x16, 0x02, I16(3)).bytes,
         {"0E02 DATATYPE, 1", "1602 TEXTTYPE 3"},
         {"Duplicate TEXTTYPE record."}},
        {"duplicate NODETYPE", TGds().Rec(0x15, 0x00).Rec(0x2A, 0x02, I16(1)).Rec(0x2A, 0x02, I16(1)).bytes,
         {"2A02 NODETYPE 1", "2A02 NODETYPE 1"},
         {"Duplicate NODETYPE record."}},
        {"duplicate BOXTYPE", TGds().Rec(0x2D, 0x00).Rec(0x2E, 0x02, I16(0)).Rec(0x2E, 0x02, I16(4)).bytes,
         {"2E02 BOXTYPE 0", "2E02 BOXTYPE 4"},
         {"Duplicate BOXTYPE record."}},
        {"BGNSTR inside a structure", TGds().BgnStr("A").BgnStr("B").bytes,
         {"0606 STRNAME, structure name: A", "#====BEGIN OF NEW STRUCTURE DEFINITION===================#",
          "0502 BGNSTR", "     Missing ENDSTR record!"},
         {"Missing ENDSTR record."}},
        {"BGNSTR after the top symbol's name", TGds().Rec(0x06, 0x06, Str("Vorant Main")).BgnStr("B").bytes,
         {"     Vorant will recognize this as the top symbol",
          "#====BEGIN OF NEW STRUCTURE DEFINITION===================#", "0502 BGNSTR",
          "     Missing ENDSTR record!"},
         {"Missing ENDSTR record."}},
        {"ENDSTR without BGNSTR", TGds().Rec(0x07, 0x00).bytes,
         {"0700 ENDSTR", "ENDSTR record without BGNSTR."},
         {"ENDSTR record without BGNSTR."}},
        {"STRNAME without data", TGds().Rec(0x05, 0x02, TGds::Stamp() + TGds::Stamp()).Rec(0x06, 0x00).bytes,
         {"0502 BGNSTR", "STRNAME record without data."},
         {"STRNAME record without data."}},
        {"SNAME without data", TGds().Rec(0x0A, 0x00).Rec(0x12, 0x02, I16(1)).bytes,
         {"0A00 SREF", "SNAME record without data."},
         {"SNAME record without data."}},
        {"HEADER again", TGds().Rec(0x00, 0x02, I16(600)).bytes, {"0002>HEADER"}, {"Unexpected HEADER record."}},
        {"BGNLIB again", TGds().Rec(0x01, 0x02, TGds::Stamp() + TGds::Stamp()).bytes,
         {"0102>BGNLIB"},
         {"Unexpected BGNLIB record."}},
        {"LIBNAME again", TGds().Rec(0x02, 0x06, Str("X")).bytes, {"0206>LIBNAME"}, {"Unexpected LIBNAME record."}},
        {"UNITS again", TGds().Units().bytes, {"0305>UNITS"}, {"Unexpected UNITS record."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        errors.clear();
        EXPECT_TRUE(Read(TGds::Library().bytes + c.records + next));
        const std::vector<std::string> lines = Lines();
        // Keeps the subtraction from lines.end() below within the list.
        ASSERT_GE(lines.size(), c.tail.size());
        EXPECT_EQ(std::vector<std::string>(lines.end() - static_cast<long>(c.tail.size()), lines.end()), c.tail);
        EXPECT_EQ(errors, c.boxes);
    }
}

TEST_F(GDSDump, NamesOfStructuresAndGroups)
{
    TGds g = TGds::Library();
    g.BgnStr("Vor Group   42").Rec(0x07, 0x00);
    g.BgnStr("Vor Group").Rec(0x07, 0x00);
    g.BgnStr("Vor~Group~7").Rec(0x07, 0x00);
    g.BgnStr("Vorant Main2").Rec(0x07, 0x00);
    // More digits than 64 bits can hold: the index stops at the largest value,
    // 9223372036854775807, and does not wrap around.
    g.BgnStr("Vor Group 99999999999999999999999").Rec(0x07, 0x00);
    // Without a digit right after the blanks the index is 0, as for the bare name "Vor Group"
    // above.
    g.Rec(0x0A, 0x00).Rec(0x12, 0x06, Str("Vor Group x1"));
    // Six bytes with a zero in the middle, the length given so that the string keeps it. The name
    // ends at the first zero, and "cd" must not appear.
    g.Rec(0x0A, 0x00).Rec(0x12, 0x06, std::string("ab\0cd", 6));
    EXPECT_TRUE(Read(g.bytes));
    std::vector<std::string> names;
    // Picks the lines about names, groups and the top symbol. The search is for lower case, so the
    // banners in capitals do not match.
    for (const std::string& l : Lines())
        if (l.find("name") != std::string::npos || l.find("group") != std::string::npos || l.find("top") != std::string::npos)
            names.push_back(l);
    const std::vector<std::string> expected = {
        "0206 LIBNAME, Library name: LIB",
        "0606 STRNAME, structure name: Vor Group   42",
        "     Vorant group with index: 42",
        "0606 STRNAME, structure name: Vor Group",
        "     Vorant group with index: 0",
        "0606 STRNAME, structure name: Vor Group 7",
        "     Vorant group with index: 7",
        "0606 STRNAME, structure name: Vorant Main2",
        "0606 STRNAME, structure name: Vor Group 99999999999999999999999",
        "     Vorant group with index: 9223372036854775807",
        "1206 SNAME, name: Vor Group x1 (Vorant group with index: 0)",
        "1206 SNAME, name: ab",
    };
    EXPECT_EQ(names, expected);
    EXPECT_TRUE(errors.empty());
}

// What the decoder makes of records that are too short or cut off.
TEST_F(GDSDump, ShortAndOddRecords)
{
    const std::string lib = TGds::Library().bytes;
    // A good element before the damage. The cases that break off expect exactly its three lines at
    // the end, so nothing of the damaged record or of an ENDLIB behind it may appear.
    const std::string layer = TGds().Rec(0x08, 0x00).Layer(3).bytes;
    const std::vector<std::string> layerLines = {"-----BEGIN OF NEW ELEMENT: BOUNDARY-----------------------",
                                                 "0800 BOUNDARY", "0D02 LAYER, index: 3"};
    const struct {
        const char* what;
        std::string bytes;
        // An XY has as many points as there are full eight bytes: 7 bytes give none, and 12 give
        // one, with the last four left out. Line breaks in a name become blanks, so that a record
        // cannot spread over two lines.
        std::vector<std::string> tail;
    } cases[] = {
        // A length below 4 has no room for the record type: the dump ends.
        {"length 0", lib + layer + I16(0) + TGds().Rec(0x04, 0x00).bytes, layerLines},
        {"length 3", lib + layer + I16(3) + "\x0D" + TGds().Rec(0x04, 0x00).bytes, layerLines},
        {"length 2 at the end", lib + layer + I16(2), layerLines},
        {"one byte of a length", lib + layer + "\x00", layerLines},
        {"cut-off record", lib + layer + I16(20) + "\x10\x03" + I32(1), layerLines},
        // Fields the record has no room for read as 0, never as bytes of an
        // earlier record.
        {"LAYER without data", lib + TGds().Rec(0x08, 0x00).Rec(0x0D, 0x02).bytes,
         {"0D02>LAYER, index: 0 (will be renumbered in Vorant 2.x)"}},
        {"WIDTH of two bytes", lib + TGds().Rec(0x09, 0x00).Rec(0x0F, 0x03, I16(0x7FFF)).bytes,
         {"0F03 WIDTH, value: 214741811"}},   // 0x7FFF0000 / 10
        {"XY without a point", lib + TGds().Rec(0x08, 0x00).Xy({}).bytes, {"1003>XY, 0 points"}},
        {"XY of 7 data bytes", lib + TGds().Rec(0x08, 0x00).Rec(0x10, 0x03, std::string(7, '\x01')).bytes,
         {"1003>XY, 0 points"}},
        {"odd XY of 12 bytes", lib + TGds().Rec(0x0A, 0x00).Rec(0x10, 0x03, I32(1000) + I32(2000) + I32(5)).bytes,
         {"1003 XY, position: (1.00,2.00)"}},
        {"MAG of 4 bytes", lib + TGds().Rec(0x1B, 0x05, "\x41\x20\x00\x00").bytes,
         {"1B05 MAG, magnification factor: 2"}},
        {"STRANS without flags", lib + TGds().Rec(0x1A, 0x01).bytes, {"1A01 STRANS"}},
        {"line break in a name", lib + TGds().BgnStr("a\nb\rc").bytes, {"0606 STRNAME, structure name: a b c"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A stream that breaks off after UNITS still counts as read, and the check after the loop
        // shows that no box appeared either.
        EXPECT_TRUE(Read(c.bytes));
        const std::vector<std::string> lines = Lines();
        ASSERT_GE(lines.size(), c.tail.size());
        EXPECT_EQ(std::vector<std::string>(lines.end() - static_cast<long>(c.tail.size()), lines.end()), c.tail);
        // The counter kept while appending must agree with the breaks in the text; a line break
        // passed through from a name would make the two differ.
        EXPECT_EQ(DumpText().lineCount, static_cast<int64_t>(lines.size()));
    }
    EXPECT_TRUE(errors.empty());
}

TEST_F(GDSDump, LongNamesAreNotCut)
{
    // With its four leading bytes the record is 30004 long, which still fits the 16-bit length.
    const std::string name(30000, 'N');
    TGds g = TGds::Library();
    g.BgnStr(name).Rec(0x07, 0x00).Rec(0x04, 0x00);
    EXPECT_TRUE(Read(g.bytes));
    const std::vector<std::string> lines = Lines();
    // Behind the library lines come the banner and BGNSTR, so the name stands at index 8 + 2 = 10.
    EXPECT_EQ(lines[LibraryLines.size() + 2], "0606 STRNAME, structure name: " + name);
    EXPECT_EQ(lines.back(), "0400 ENDLIB");
}

// A long buffer record followed by a short one must not show the long one's
// bytes (the buffer is only replaced, never cleared).
TEST_F(GDSDump, BufferIsNotReadPastTheRecord)
{
    TGds g = TGds::Library();
    g.BgnStr(std::string(600, '\x7F'));
    // Four data bytes hold an x but no y. Reading a whole point would take y from the 0x7F bytes
    // of the long name and print a position instead of 0 points.
    g.Rec(0x0A, 0x00).Rec(0x10, 0x03, I32(1000));
    EXPECT_TRUE(Read(g.bytes));
    EXPECT_EQ(Lines().back(), "1003>XY, 0 points");
}

// ------------------------------------------------------------ real files

std::vector<fs::path> RealFiles()
{
    // Only .gds files directly in the folder count, and without the folder the list is empty, on
    // which the caller skips its test.
    std::vector<fs::path> out;
    const fs::path dir = vortest::TestDataDir() / "gds";
    if (fs::is_directory(dir))
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().extension() == ".gds")
                out.push_back(e.path());
    // A directory is listed in no fixed order. Sorting keeps the runs alike.
    std::sort(out.begin(), out.end());
    return out;
}

TEST_F(GDSDump, LibrecellStartsAsExpected)
{
    const fs::path file = vortest::TestDataDir() / "gds" / "librecell.gds";
    if (!fs::exists(file))
        GTEST_SKIP() << "no test data";
    EXPECT_TRUE(ReadGDSToText(file.u16string().c_str()));
    const std::vector<std::string> lines = Lines();
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[0], "0002 HEADER, GDS-II version: 600");
    EXPECT_EQ(lines[1], "0102 BGNLIB");
    EXPECT_EQ(lines[2], "     Last mod. date/time:   2020-06-24 17:09:19");
    EXPECT_EQ(lines[4], "0206 LIBNAME, Library name: library");
}

// Element totals of one file, from the dump or from klayout. The comparison of two vectors of
// these goes position by position, so both must follow the same order of files.
struct TCounts {
    long shapes = 0;
    long instances = 0;
    bool operator==(const TCounts&) const = default;
};

// GoogleTest finds this by the namespace of its argument and uses it to print both sides of a
// failed comparison; it has to stay next to TCounts.
void PrintTo(const TCounts& c, std::ostream* os)
{
    *os << c.shapes << " shapes, " << c.instances << " instances";
}

// What klayout reads of each file: shapes in all layers and cells, and
// instances (an array counts once). One klayout run for all files, as its
// start takes longer than the reading. False when klayout is missing.
bool KlayoutCounts(const std::vector<fs::path>& files, const fs::path& scratch, std::vector<TCounts>& counts)
{
    const QString klayout = QStandardPaths::findExecutable("klayout");
    if (klayout.isEmpty())
        return false;
    const fs::path script = scratch / "count.py";
    // The script reads a variable named paths, file names joined by line breaks, which it does not
    // set itself. It prints one line for each file, marked COUNTS so that it can be told from
    // other output.
    vortest::WriteFile(script,
                       "import pya\n"
                       "for path in paths.split('\\n'):\n"
                       "    ly = pya.Layout()\n"
                       "    ly.read(path)\n"
                       "    shapes = 0\n"
                       "    insts = 0\n"
                       "    for c in ly.each_cell():\n"
                       "        for li in ly.layer_indexes():\n"
                       "            shapes += c.shapes(li).size()\n"
                       "        insts += c.child_instances()\n"
                       "    print('COUNTS %d %d' % (shapes, insts))\n");
    std::string errors;
    const QString out = QString::fromStdString(vortest::RunKlayout(klayout.toStdString(), script, files, vortest::kPeerWaitMs, &errors));
    counts.clear();
    for (const QString& line : out.split('\n')) {
        if (line.startsWith("COUNTS ")) {
            const QStringList f = line.split(' ');
            // value() gives an empty string for a field that is not there, which toLong() turns
            // into 0, so a damaged line shows up as a wrong count and not as a crash.
            counts.push_back({f.value(1).toLong(), f.value(2).toLong()});
        }
    }
    EXPECT_EQ(counts.size(), files.size()) << "klayout said: " << out.toStdString()
                                           << errors;
    return true;
}

TEST_F(GDSDump, RealFilesDumpToTheEndAndCountAsKlayoutReads)
{
    const std::vector<fs::path> files = RealFiles();
    if (files.empty())
        GTEST_SKIP() << "no test data";
    std::vector<TCounts> dumped;
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        errors.clear();
        EXPECT_TRUE(ReadGDSToText(file.u16string().c_str()));
        // The streamed part is evaluated only if the check fails, and then there is a first error
        // to print.
        EXPECT_TRUE(errors.empty()) << errors.front();
        TCounts dump;
        const TDumpText& t = DumpText();
        // A view into the block without a copy, valid until the dump is freed or read anew. The
        // loop below depends on each line ending with a line break, as AppendTextLine writes it.
        std::string_view text(t.block, t.used);
        long lines = 0;
        std::string_view last;
        for (size_t at = 0; at < text.size();) {
            const size_t nl = text.find('\n', at);
            const std::string_view l = text.substr(at, nl - at);
            ++lines;
            last = l;
            if (l.starts_with("-----BEGIN OF NEW ELEMENT: ")) {
                // 27 is the length of "-----BEGIN OF NEW ELEMENT: ", so kind starts with the name
                // of the element.
                const std::string_view kind = l.substr(27);
                // The dash after TEXT keeps TEXTNODE out, whose banner begins with the same four
                // letters. An array adds one to the instances, however many columns and rows it
                // has, as in the script for klayout.
                if (kind.starts_with("BOUNDARY") || kind.starts_with("PATH") || kind.starts_with("BOX")
                    || kind.starts_with("TEXT-"))
                    ++dump.shapes;
                else if (kind.starts_with("STRUCTURE REFERENCE") || kind.starts_with("ARRAY"))
                    ++dump.instances;
            }
            at = nl + 1;
        }
        EXPECT_EQ(lines, t.lineCount);
        EXPECT_EQ(last, "0400 ENDLIB");
        EXPECT_GT(dump.shapes, 0);
        dumped.push_back(dump);
    }
    std::vector<TCounts> peer;
    // By now the dumps themselves have been checked, so a missing klayout costs only the
    // comparison of the counts.
    if (!KlayoutCounts(files, dir.Path(), peer))
        GTEST_SKIP() << "klayout is not installed: counts not compared";
    EXPECT_EQ(dumped, peer);
}

} // namespace

/*
 * Checks the bytes a GDS-II writer puts out and the notices its save raises. The first tests call
 * single write methods on a writer with no file and look at the bytes held in memory. The fixture
 * tests fill a layout, save it to a temporary folder, read the file back and split it into
 * records, while a sink collects the message boxes. The last test loads stored libraries, saves
 * them and compares size and hash. A writer's range and split flags are read after the write that
 * should set them.
 */
#include "components/KtFileDialog.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/formats/stream/SaveGDS.h"
#include "core/objects/DpMeasurement.h"
#include "core/objects/DpPoly.h"
#include "core/objects/DpSnapNode.h"
#include "core/objects/VorMatrix.h"
#include "foundation/KtLayer.h"

#include "GDSTestSupport.h"
#include "common/TestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>

#include <gtest/gtest.h>

#include <vector>

using namespace gdstest;

namespace {

// Gives lower-case byte pairs parted by single blanks, the form of the expected strings below. An
// empty input gives an empty string, so a record without data shows as "0b:" with nothing after
// it.
std::string Hex(const std::string& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string s;
    // Reading as unsigned keeps bytes from 0x80 up positive; as signed values, c >> 4 would be a
    // negative index into the digits.
    for (unsigned char c : bytes) {
        if (!s.empty())
            s += ' ';
        s += digits[c >> 4];
        s += digits[c & 15];
    }
    return s;
}

// One record without its four header bytes: the two length bytes and the data type byte are
// dropped, the record type is kept.
struct TRecordView {
    int type;
    std::string data;
};

// Splits a GDS-II stream by the big-endian length that opens each record and counts its own four
// header bytes. A record of length 6 therefore carries two bytes of data.
std::vector<TRecordView> Records(const std::string& bytes)
{
    std::vector<TRecordView> list;
    size_t at = 0;
    while (at + 4 <= bytes.size()) {
        const unsigned length = (static_cast<unsigned char>(bytes[at]) << 8) | static_cast<unsigned char>(bytes[at + 1]);
        // The zero padding after ENDLIB reads as length 0. Without this stop the position would
        // not move on and the loop would not end.
        if (length < 4)
            break;
        list.push_back({static_cast<unsigned char>(bytes[at + 2]), bytes.substr(at + 4, length - 4)});
        at += length;
    }
    return list;
}

// Takes x and y in turn, so xy.size() / 2 is the number of points. The assertion inside leaves
// just this helper when it fails; the calling test is marked failed but runs on.
void AddPolygon(TQ5Symbol* s, const std::vector<double>& xy, int layer)
{
    // The record is built in place in zeroed 64-bit words, which gives it 8-byte alignment.
    std::vector<uint64_t> buffer(TDpPoly::RecordLength(static_cast<unsigned>(xy.size() / 2)) + 1, 0);
    auto* p = reinterpret_cast<TDpPoly*>(buffer.data());
    p->Assign(xy.data(), static_cast<unsigned>(xy.size() / 2), layer);
    ASSERT_NE(s->AddObject(vorrec::Build([r = p] { return r; })).Record(), nullptr);
}

TEST(SaveGDS, CoordinatesRoundHalfAwayFromZero)
{
    TSaveGDS w;
    w.WriteInt4(2.5);
    // Half away from zero takes 2.5 to 3 and -2.5 to -3, which is ff ff ff fd. Rounding halves to
    // even would give 2 and -2, and floor(v + 0.5) would give -2 for the second.
    w.WriteInt4(-2.5);
    EXPECT_EQ(Hex(w.Output()), "00 00 00 03 ff ff ff fd");
    EXPECT_FALSE(w.OutOfRange);
    w.WriteInt4(3e9);
    EXPECT_TRUE(w.OutOfRange);
}

// Every value, the halves, the values next to them, the edges of 32 bits,
// comes out as its rounding half away from zero, in order, however many.
TEST(SaveGDS, CoordinatesMatchTheirRoundingAtEveryMagnitude)
{
    // The double just below 0.5 must give 0, although adding 0.5 to it and cutting off gives 1.
    // 2147483647.4 and -2147483648.4 lie outside the 32-bit range but round to its ends, so they
    // must pass without the flag.
    std::vector<double> values = {0.0, -0.0, 0.49999999999999994, -0.49999999999999994, 0.5, -0.5, 1.5, -1.5,
                                  2.4999999999999996, -2.5000000000000004, 1e-300, -1e-300, 1999999999.5,
                                  -1999999999.5, 2e9, -2e9, 2147483647.4, -2147483648.4, 123456.75, -98765.25};
    for (int i = 0; i < 5000; ++i)
        values.push_back((i - 2500) * 1234.5678);
    TSaveGDS w;
    std::string expected;
    for (const double v : values) {
        w.WriteInt4(v);
        // The expected bytes come from llround, which rounds halves away from zero, and go out
        // highest byte first. The cast to int32_t loses nothing, as each value in the list rounds
        // into 32 bits.
        const auto u = static_cast<uint32_t>(static_cast<int32_t>(std::llround(v)));
        for (int shift = 24; shift >= 0; shift -= 8)
            expected += static_cast<char>(u >> shift & 0xFF);
    }
    EXPECT_FALSE(w.OutOfRange);
    // Comparing inside EXPECT_TRUE keeps a failure from printing both strings, each some 20,000
    // bytes of binary.
    EXPECT_TRUE(w.Output() == expected);
    // The first two values round to one step beyond either end of the range. A NaN compares false
    // with every number, so a test of the form v > max alone would let it through. The value still
    // takes its four bytes, as zeros, which keeps the length of the record right.
    for (const double v : {2147483647.5, -2147483648.5, 4e9, std::nan("")}) {
        TSaveGDS bad;
        bad.WriteInt4(v);
        EXPECT_TRUE(bad.OutOfRange) << v;
        EXPECT_EQ(Hex(bad.Output()), "00 00 00 00");
    }
}

// An XY record's length is a 16-bit number, so it holds at most (65535 - 4) / 8 = 8191 points of
// eight bytes. The second piece starts again at point 8190, the last of the first piece, and has
// 10000 - 8190 = 1810 points. Without the shared point the wire would have a gap.
TEST(SaveGDS, LongWireIsCutIntoPiecesThatShareAPoint)
{
    std::vector<double> xy;
    for (int i = 0; i < 10000; ++i) {
        xy.push_back(i);
        xy.push_back(i % 2);
    }
    TSaveGDS w;
    w.WritePath(xy.data(), 10000, 10, 1, 0);
    std::vector<std::string> pieces;
    for (const TRecordView& r : Records(w.Output()))
        if (r.type == grXY)
            pieces.push_back(r.data);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0].size(), 8191u * 8);
    EXPECT_EQ(pieces[1].size(), 1810u * 8);
    EXPECT_EQ(pieces[1].substr(0, 8), pieces[0].substr(8190 * 8));
    EXPECT_TRUE(w.WireSplit);
}

TEST(SaveGDS, PlacementsWriteStransMagAndAngle)
{
    TQ5Layout layout;
    const TQ5Symbol* cell = layout.AddSymbol(1, "cell");
    ASSERT_NE(cell, nullptr);
    // The records field lists the expected STRANS (1a), MAG (1b) and ANGLE (1c) records as
    // type:data, parted by blanks. A mirrored placement sets the top bit of STRANS. Scaling by -1
    // both ways is a turn by 180 degrees and no reflection, -90 is written as 270, and a plain
    // placement writes none of the three.
    struct TCase {
        double sx, sy, angle;
        const char* records;
    };
    // MAG 2 = 41 20 00.., ANGLE 90 = 42 5a 00.., 180 = 42 b4 00.., 270 = 43 10 e0 00..
    const TCase cases[] = {
        {2, 2, 90, "1a:00 00 1b:41 20 00 00 00 00 00 00 1c:42 5a 00 00 00 00 00 00"},
        {1, -1, 0, "1a:80 00"},
        {-1, -1, 0, "1a:00 00 1c:42 b4 00 00 00 00 00 00"},
        {1, 1, -90, "1a:00 00 1c:43 10 e0 00 00 00 00 00"},
        {1, 1, 0, ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.records);
        TVorMatrix m;
        m.Scale(0, 0, c.sx, c.sy);
        m.Rotate(0, 0, c.angle);
        TSaveGDS w;
        // A writer made without arguments has no layout of its own; it needs one to find the
        // symbol with id 1.
        w.Layout = &layout;
        w.WriteSymbol(1, &m);
        std::string seen;
        for (const TRecordView& r : Records(w.Output()))
            if (r.type == grSTRANS || r.type == grMAG || r.type == grANGLE)
                seen += std::string(seen.empty() ? "" : " ") + Hex(std::string(1, static_cast<char>(r.type))) + ":"
                    + Hex(r.data);
        EXPECT_EQ(seen, c.records);
    }
}

// The negative scale of -2 splits into the reflection bit and MAG 2, and -90 becomes 270. COLROW
// holds 3 and 2, and XY holds the three points (0, 0), (300, 0) and (0, 100), where 300 is 01 2c
// and 100 is 64.
TEST(SaveGDS, ArraysWriteTheirReflectionMagnificationAndCounts)
{
    TQ5Layout layout;
    ASSERT_NE(layout.AddSymbol(1, "cell"), nullptr);
    TSaveGDS w;
    w.Layout = &layout;
    w.WriteArray(1, 3, 2, 0, 0, 300, 0, 0, 100, -2, -90);
    std::string seen;
    for (const TRecordView& r : Records(w.Output()))
        seen += Hex(std::string(1, static_cast<char>(r.type))) + ":" + Hex(r.data) + " ";
    EXPECT_EQ(seen, "0b: 12:63 65 6c 6c 1a:80 00 1b:41 20 00 00 00 00 00 00 1c:43 10 e0 00 00 00 00 00 13:00 03 00 02 "
                    "10:00 00 00 00 00 00 00 00 00 00 01 2c 00 00 00 00 00 00 00 00 00 00 00 64 11: ");
    EXPECT_FALSE(w.OutOfRange);
    // Column and row counts are signed 16-bit numbers, so 40000 is beyond the largest, 32767, and
    // must set the flag.
    w.WriteArray(1, 40000, 1, 0, 0, 1, 0, 0, 1, 1, 0);
    EXPECT_TRUE(w.OutOfRange);
}

// Each test gets its own folder, layout and sink. Save() drives the writer directly, while tests
// that set FilterIndex to 3 go through the layout's SaveFile; both write the same out.gds, which
// Written() reads back whole.
struct SaveGDSFile : testing::Test {
    vortest::TempDir dir;
    TQ5Layout layout;
    TRecordingSink sink;
    TKtFileDialog dialog {nullptr};

    void SetUp() override
    {
        layout.AddFirstLayer();
        dialog.CreateLayermap = false;
        dialog.FileName = (dir / "out.gds").string();
    }
    // A new writer for each call, so flags and output of an earlier save do not carry over.
    bool Save()
    {
        TSaveGDS w(&layout, &dialog);
        return w.Save();
    }
    std::string Written() { return vortest::ReadFile(dir / "out.gds"); }
};

// A library is stamped with the time of writing, or with the time
// SOURCE_DATE_EPOCH gives in UTC where it holds whole seconds since 1970:
// then every write gives the same bytes. Anything else in it is passed over.
TEST_F(SaveGDSFile, TheStampFollowsSourceDateEpochWhereItHoldsATime)
{
    const char* old = std::getenv("SOURCE_DATE_EPOCH");
    // The text is copied at once, because a later setenv may change or free the storage getenv
    // points to.
    const std::string kept = old ? old : "";
    // The HEADER record takes bytes 0 to 5 and the header of BGNLIB bytes 6 to 9, so the dates
    // start at byte 10. They are two sets of year, month, day, hour, minute and second, twelve
    // 16-bit numbers ending before byte 34.
    const auto stamp = [](const std::string& bytes) {
        std::vector<int> date;
        for (size_t at = 10; at < 34; at += 2)
            date.push_back(static_cast<int16_t>((static_cast<unsigned char>(bytes[at]) << 8) |
                                                static_cast<unsigned char>(bytes[at + 1])));
        return date;
    };
    // 86400 seconds are one day, hence 2 January 1970 at midnight UTC in both dates.
    setenv("SOURCE_DATE_EPOCH", "86400", 1);
    ASSERT_TRUE(Save());
    const std::string first = Written();
    // Confirms that BGNLIB stands where the stamp is read: length 00 1c is 28, four header bytes
    // and 24 of dates.
    ASSERT_EQ(Hex(first.substr(6, 4)), "00 1c 01 02");
    EXPECT_EQ(stamp(first), (std::vector<int>{1970, 1, 2, 0, 0, 0, 1970, 1, 2, 0, 0, 0}));
    ASSERT_TRUE(Save());
    EXPECT_EQ(Written(), first);
    // 253402300800 is the first second of the year 10000 in UTC; the other entries are empty,
    // negative or not wholly digits.
    for (const char* passedOver : {"", "x", "-5", "12abc", "253402300800"}) {
        SCOPED_TRACE(passedOver);
        setenv("SOURCE_DATE_EPOCH", passedOver, 1);
        // The clock is read before and after the save and either year is accepted, so a run across
        // New Year does not fail.
        const std::time_t before = std::time(nullptr);
        ASSERT_TRUE(Save());
        const std::time_t after = std::time(nullptr);
        std::tm a{}, b{};
        localtime_r(&before, &a);
        localtime_r(&after, &b);
        const int year = stamp(Written())[0];
        EXPECT_TRUE(year == a.tm_year + 1900 || year == b.tm_year + 1900) << year;
    }
    // A variable that was not set has to be removed again, since kept is empty in that case as
    // well and setting it would leave an empty one behind.
    if (old)
        setenv("SOURCE_DATE_EPOCH", kept.c_str(), 1);
    else
        unsetenv("SOURCE_DATE_EPOCH");
}

// 5000 bytes of records end between two and three blocks of 2048, so the file grows to 3 * 2048 =
// 6144 with 1144 zeros. ENDLIB takes the last four bytes before them, from 4996. The 606 points
// are also over the 200 that bring up the notice on nodes.
TEST_F(SaveGDSFile, FileIsPaddedTo2048Bytes)
{
    // Head 66 + structure "MainSymbolXXXX" 50 + ENDLIB 4 + a polygon of 606
    // points (closed on writing) 24 + 607 * 8 = 5000 bytes.
    layout.Symbols->Name = "MainSymbolXXXX";
    std::vector<double> xy;
    for (int i = 0; i < 606; ++i) {
        xy.push_back(i);
        xy.push_back(i % 3 == 0 ? 0 : 100 + i);
    }
    AddPolygon(layout.Symbols, xy, layout.Layers->Id);
    ASSERT_TRUE(Save());
    const std::string f = Written();
    ASSERT_EQ(f.size(), 6144u);
    EXPECT_EQ(Hex(f.substr(4996, 4)), "00 04 04 00");
    EXPECT_EQ(f.substr(5000), std::string(1144, '\0'));
    EXPECT_TRUE(sink.Has(u"The layout contains polygons or wires with more than 200 nodes, which are not supported by "
                         u"the standard GDS-II file format.\nHowever, Vorant and most other layout software will not "
                         u"have a problem with this."));
}

TEST_F(SaveGDSFile, StructureNamesStayDistinct)
{
    layout.AddSymbol(1, "my cell");
    layout.AddSymbol(2, "my_cell");
    // The two names have 41 characters and differ in the last one alone, so cutting them to the
    // classic 32 characters would make them equal.
    layout.AddSymbol(3, std::string(40, 'n') + "1");
    layout.AddSymbol(4, std::string(40, 'n') + "2");
    TVorMatrix m;
    vortest::Stored(layout.Symbols->AddSymbolRef(1, &m).Record());
    vortest::Stored(layout.Symbols->AddSymbolRef(2, &m).Record());
    ASSERT_TRUE(Save());
    std::vector<std::string> names, references;
    for (const TRecordView& r : Records(Written())) {
        const std::string text(GDSTextOfRecord(reinterpret_cast<const uint8_t*>(r.data.data()), r.data.size()));
        if (r.type == grSTRNAME)
            names.push_back(text);
        if (r.type == grSNAME)
            references.push_back(text);
    }
    // The main symbol comes first, then the four added ones in order of their ids.
    ASSERT_EQ(names.size(), 5u);
    // Names are written whole, blanks and all, as the tools in use read them.
    EXPECT_EQ(names[1], "my cell");
    EXPECT_EQ(names[2], "my_cell");
    EXPECT_EQ(names[3], std::string(40, 'n') + "1");
    EXPECT_EQ(names[4], std::string(40, 'n') + "2");
    // A reference finds its structure by name alone, so SNAME must carry exactly the text written
    // in STRNAME.
    EXPECT_EQ(references, (std::vector<std::string> {names[1], names[2]}));
}

// A value beyond 32 bits refuses the file with the reason alone: another
// folder would not help. The old file stays.
TEST_F(SaveGDSFile, ValuesBeyond32BitsFailAndKeepTheOldFile)
{
    vortest::WriteFile(dir / "out.gds", "old");
    AddPolygon(layout.Symbols, {0, 0, 3e9, 0, 3e9, 10}, layout.Layers->Id);
    EXPECT_FALSE(Save());
    EXPECT_EQ(Written(), "old");
    ASSERT_FALSE(sink.boxes.empty());
    EXPECT_TRUE(sink.boxes.back().error);
    // Looks at the first entry the folder yields; a partly written file left beside the old one
    // could turn up here instead.
    EXPECT_EQ(std::filesystem::directory_iterator(dir.Path())->path().filename(), "out.gds");

    // The boxes of the first attempt are dropped so that the count below covers the save through
    // SaveFile alone.
    sink.boxes.clear();
    dialog.FilterIndex = 3;
    EXPECT_FALSE(layout.SaveFile(&dialog));
    EXPECT_EQ(Written(), "old");
    ASSERT_EQ(sink.boxes.size(), 1u);
    EXPECT_EQ(sink.boxes[0].text,
              u"The layout contains values which the GDS-II file format cannot hold (coordinates and widths beyond "
              u"32-bit numbers, layer numbers beyond 65535 or array sizes beyond 32767).\nThe file was not saved.");
}

// Boxes at both ends of the 32-bit range are whole nanometres: written
// exactly, without a word of rounding.
TEST_F(SaveGDSFile, BoxesAtTheEndsOf32BitsAreWrittenExactly)
{
    // The corners are given low first, the order in which GetObjectBounds returns them, so the
    // numbers can be compared directly after reading back.
    const double boxes[][4] = {{2147483000, 2147483000, 2147483647, 2147483647},
                               {-2147483648, -2147483648, -2147483000, -2147483000}};
    for (const auto& b : boxes)
        layout.Symbols->AddRectangle(b[0], b[1], b[2], b[3], layout.Layers->Id).Record();
    dialog.FilterIndex = 3;
    ASSERT_TRUE(layout.SaveFile(&dialog));
    // The streamed text is evaluated just when the check fails, which means that there is a box to
    // index.
    EXPECT_TRUE(sink.boxes.empty()) << QString::fromStdU16String(sink.boxes[0].text).toStdString();
    TQ5Layout back;
    ASSERT_TRUE(back.LoadFile(dialog.FileName, 0));
    std::vector<std::vector<double>> read;
    for (const TVorObject* r = back.FindSymbol(-1)->GetObjectList(); r; r = r->NextObject()) {
        double v[4];
        r->GetObjectBounds(v[0], v[1], v[2], v[3]);
        read.emplace_back(v, v + 4);
    }
    ASSERT_EQ(read.size(), 2u);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(read[i], std::vector<double>(boxes[i], boxes[i] + 4)) << i;
}

// The rounding is an error, shown with the save's other notices in its one
// box; the file is written all the same.
TEST_F(SaveGDSFile, RoundingToNanometresIsAnErrorInTheSavesOneBox)
{
    // 10.4 is off the nanometre grid and is rounded to 10, which raises the error; the measurement
    // added next raises the plain notice. The two texts share one box, parted by an empty line,
    // and the box counts as an error because one of its parts is.
    AddPolygon(layout.Symbols, {0, 0, 10.4, 0, 10.4, 10}, layout.Layers->Id);
    uint64_t words[16] = {};
    reinterpret_cast<TDpMeasurement*>(words)->Assign(0, 0, 10, 10);
    ASSERT_NE(layout.Symbols->AddObject(vorrec::Build([r = reinterpret_cast<TVorObject*>(words)] { return r; })).Record(), nullptr);
    dialog.FilterIndex = 3;
    ASSERT_TRUE(layout.SaveFile(&dialog));
    ASSERT_EQ(sink.boxes.size(), 1u);
    EXPECT_TRUE(sink.boxes[0].error);
    EXPECT_EQ(sink.boxes[0].text,
              u"The layout contains object with sub-nanometer resolution The GDS-II file format only supports 32-bit "
              u"numbers and some coordinate values were rounded to a multiple of 1nm.\nUse the CIF format if you "
              u"need sub-nanometer precision.\n\nThe layout contains 1 measurement that is not written to the "
              u"GDS-II file.");
    EXPECT_FALSE(Written().empty());
}

TEST_F(SaveGDSFile, ObjectsTheFormatCannotHoldAreCountedAndNamed)
{
    uint64_t words[16] = {};
    auto* m = reinterpret_cast<TDpMeasurement*>(words);
    m->Assign(0, 0, 10, 10);
    ASSERT_NE(layout.Symbols->AddObject(vorrec::Build([r = m] { return r; })).Record(), nullptr);
    // The same source record is added a second time and counts as a second object, which also
    // brings out the plural wording.
    ASSERT_NE(layout.Symbols->AddObject(vorrec::Build([r = m] { return r; })).Record(), nullptr);
    ASSERT_TRUE(Save());
    ASSERT_EQ(sink.boxes.size(), 1u);
    EXPECT_EQ(sink.boxes[0].text, u"The layout contains 2 measurements that are not written to the GDS-II file.");
}

// A shape whose outline falls on one point of the file's nanometre grid (a
// circle of radius 0, a polygon smaller than half a nanometre) encloses
// nothing: it is left out with a word instead of becoming a boundary that
// every reader drops with a warning when the file is opened again.
TEST_F(SaveGDSFile, ShapesWithoutAreaAreLeftOutWithAWord)
{
    vortest::Stored(layout.Symbols->AddCircle(-100, 1000, 0, layout.Layers->Id).Record());
    // All three corners round to (5, 5), so this polygon collapses just as the circle of radius 0
    // does. The circle of radius 1 and the large triangle keep their area and make up the two
    // boundaries expected below.
    AddPolygon(layout.Symbols, {5, 5, 5.2, 5, 5.1, 5.3}, layout.Layers->Id);
    vortest::Stored(layout.Symbols->AddCircle(-100, 1400, 1, layout.Layers->Id).Record());
    AddPolygon(layout.Symbols, {0, 0, 10, 0, 10, 10}, layout.Layers->Id);
    dialog.FilterIndex = 3;
    ASSERT_TRUE(layout.SaveFile(&dialog));
    ASSERT_EQ(sink.boxes.size(), 1u);
    EXPECT_EQ(sink.boxes[0].text,
              u"The layout contains object with sub-nanometer resolution The GDS-II file format only supports 32-bit "
              u"numbers and some coordinate values were rounded to a multiple of 1nm.\nUse the CIF format if you "
              u"need sub-nanometer precision.\n\nThe layout contains 2 shapes without area that are not written to "
              u"the GDS-II file.");
    const auto records = Records(Written());
    EXPECT_EQ(std::count_if(records.begin(), records.end(), [](const TRecordView& r) { return r.type == grBOUNDARY; }),
              2);

    // Emptied before loading, so a box found afterwards can only come from reading the file.
    sink.boxes.clear();
    TQ5Layout back;
    ASSERT_TRUE(back.LoadFile(dialog.FileName, 0));
    EXPECT_TRUE(sink.boxes.empty()) << QString::fromStdU16String(sink.boxes[0].text).toStdString();
    EXPECT_EQ(back.FindSymbol(-1)->Records().Count(), 2u);
}

// Saving with a layer id filters the shapes but not the structure: both symbols and the placement
// are written, while of the cell's two polygons just the one on the second layer is.
TEST_F(SaveGDSFile, SingleLayerKeepsStructuresAndPlacements)
{
    // 7 and 2 are the layer number and data type that appear in the file; the Id passed to
    // AddPolygon and Save is the layout's own key for the layer.
    TQ5Layer* second = layout.AddLayer(7, 2, u"");
    TQ5Symbol* cell = layout.AddSymbol(1, "cell");
    AddPolygon(cell, {0, 0, 10, 0, 10, 10}, layout.Layers->Id);
    AddPolygon(cell, {0, 0, 20, 0, 20, 20}, second->Id);
    TVorMatrix m;
    vortest::Stored(layout.Symbols->AddSymbolRef(1, &m).Record());
    TSaveGDS w(&layout, &dialog);
    ASSERT_TRUE(w.Save(second->Id));
    int boundaries = 0, srefs = 0, structures = 0;
    std::string layer;
    for (const TRecordView& r : Records(Written())) {
        boundaries += r.type == grBOUNDARY;
        srefs += r.type == grSREF;
        structures += r.type == grBGNSTR;
        if (r.type == grLAYER || r.type == grDATATYPE)
            layer += Hex(r.data) + ";";
    }
    EXPECT_EQ(structures, 2);
    EXPECT_EQ(srefs, 1);
    EXPECT_EQ(boundaries, 1);
    // The layer text grows with every shape written, so a polygon from the first layer would
    // lengthen it.
    EXPECT_EQ(layer, "00 07;00 02;");
}

} // namespace

// A label's magnification beyond the eight-byte reals (as read from the
// largest one a file holds) is written as the nearest one the format holds,
// with one notice; the rest of the file is written as it stands.
TEST_F(SaveGDSFile, LabelMagnificationsBeyondTheFormatAreWrittenAsTheNearestItHolds)
{
    // 2^252 equals 16^63, just beyond the largest eight-byte real, whose exponent byte 7f stands
    // for 16^63 times a fraction below 1. The expected fraction has 53 one bits, as many as a
    // double holds, hence the f8 at its end.
    const double largest = std::ldexp(1.0, 252);
    // A negative magnification is written as its size, with the reflection bit in STRANS. 1e-80
    // lies below the smallest normalised real, 16^-65 or about 5.4e-79, and becomes that one. 2.5
    // is within range and stays exact: 0x28 / 256 * 16.
    const struct {
        double magnification;
        const char* mag;
        const char* strans;
    } cases[] = {
        {largest, "7f ff ff ff ff ff ff f8", "00 00"},
        {-largest, "7f ff ff ff ff ff ff f8", "80 00"},
        {1e-80, "00 10 00 00 00 00 00 00", "00 00"},
        {2.5, "41 28 00 00 00 00 00 00", "00 00"},
    };
    for (const auto& c : cases) {
        std::vector<uint64_t> words(23, 0);
        auto* label = reinterpret_cast<TDpSnapNode*>(words.data());
        label->AssignLabel(0, 0, 0, u"pin", c.magnification, layout.Layers->Id);
        ASSERT_NE(layout.Symbols->AddObject(vorrec::Build([r = label] { return r; })).Record(), nullptr);
    }
    // An ordinary polygon among the labels shows that the rest of the file is still written.
    AddPolygon(layout.Symbols, {0, 0, 10, 0, 10, 10}, layout.Layers->Id);
    ASSERT_TRUE(Save());
    std::vector<std::string> mags, strans;
    int boundaries = 0;
    for (const TRecordView& r : Records(Written())) {
        if (r.type == grMAG)
            mags.push_back(Hex(r.data));
        if (r.type == grSTRANS)
            strans.push_back(Hex(r.data));
        boundaries += r.type == grBOUNDARY;
    }
    // Each label writes one MAG and one STRANS. The sizes are asserted first, as the loop below
    // indexes both lists by case.
    ASSERT_EQ(mags.size(), std::size(cases));
    ASSERT_EQ(strans.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(mags[i], cases[i].mag) << i;
        EXPECT_EQ(strans[i], cases[i].strans) << i;
    }
    EXPECT_EQ(boundaries, 1);
    ASSERT_EQ(sink.boxes.size(), 1u);
    EXPECT_FALSE(sink.boxes[0].error);
    EXPECT_EQ(sink.boxes[0].text, u"The layout contains labels with a magnification beyond what the GDS-II file format "
                                  u"can hold. They were written with the nearest magnification it holds.");
}

namespace {

// FNV-1a of a GDS-II file with the dates of BGNLIB and BGNSTR zeroed: the
// bytes that do not depend on when the file was written.
uint64_t UndatedHash(std::string bytes)
{
    // Walks the records as Records() does, but blanks the dates in its own copy of the bytes. It
    // stops at the padding, which still goes into the hash below.
    for (size_t at = 0; at + 4 <= bytes.size();) {
        const unsigned length = (static_cast<unsigned char>(bytes[at]) << 8) | static_cast<unsigned char>(bytes[at + 1]);
        if (length < 4)
            break;
        // Only the data is cleared, the four header bytes stay. The end is held to the size of the
        // string, so a record cut short does not write past it.
        if (bytes[at + 2] == grBGNLIB || bytes[at + 2] == grBGNSTR)
            std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(at + 4),
                      bytes.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(at + length, bytes.size())), '\0');
        at += length;
    }
    // The 64-bit FNV offset basis; the multiplier in the loop is the matching prime.
    uint64_t h = 0xcbf29ce484222325u;
    for (const char c : bytes) {
        // The cast keeps bytes from 0x80 up from being sign-extended, which would flip the upper
        // bits of the hash as well.
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001b3u;
    }
    return h;
}

} // namespace

// The test files saved as the editor's Save As does give the bytes the
// writer gave before its buffers went to the file without a copy.
TEST(SaveGDSBytes, TestFilesAreWrittenByteForByteAsBefore)
{
    // Sizes include the padding and so are multiples of 2048, for example 94208 = 46 * 2048. A
    // wanted change in the writer's output needs new sizes and hashes here.
    const struct {
        const char* name;
        size_t size;
        uint64_t hash;
    } files[] = {
        {"gf180mcu_fd_sc_mcu7t5v0.gds", 1409024, 0x1417d6642fa5905eu},
        {"librecell.gds", 159744, 0xaf32db29960c01d8u},
        {"proof_lib.gds", 94208, 0x089047db0321e754u},
        {"sky130_fd_sc_hd.gds", 4136960, 0x3b6ccbf9c0a71debu},
    };
    vortest::TempDir dir;
    TRecordingSink sink;
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        TQ5Layout layout;
        ASSERT_TRUE(layout.LoadFile((vortest::TestDataDir() / "gds" / f.name).string(), 0));
        TKtFileDialog dialog(nullptr);
        dialog.SaveDialog = true;
        dialog.FileName = (dir / f.name).string();
        // The file type is taken from the name. The target lies in the temporary folder, so the
        // stored test file is not overwritten.
        dialog.FilterIndex = TQ5Layout::GetLayoutFileType(dialog.FileName);
        ASSERT_TRUE(layout.SaveFile(&dialog));
        const std::string bytes = vortest::ReadFile(dir / f.name);
        EXPECT_EQ(bytes.size(), f.size);
        EXPECT_EQ(UndatedHash(bytes), f.hash);
    }
}

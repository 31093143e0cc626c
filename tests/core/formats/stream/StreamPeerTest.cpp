// Files built from the format encodings alone, read by klayout: what it
// makes of them must be what the encodings mean.
#include "core/formats/stream/GDSFormat.h"
#include "core/formats/stream/OasisCodec.h"
#include "core/formats/stream/VorFile.h"

#include "common/TestSupport.h"

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <zlib.h>

namespace fs = std::filesystem;

namespace {

// Corners are sorted as text and joined by spaces, then the polygons are sorted the same way and
// joined by semicolons, so neither the start corner nor the drawing direction affects a
// comparison.
struct TPeerLayer {
    long count = 0;
    long long area = 0;
    std::string points;
};

// Layers are keyed by layer number and datatype. The dbu is klayout's database unit in microns.
struct TPeerFile {
    double dbu = 0;
    std::map<std::pair<int, int>, TPeerLayer> layers;
};

// One klayout run for all files (its start takes longer than the reading).
// False when klayout is missing.
bool KlayoutRead(const std::vector<fs::path>& files, const fs::path& scratch, std::vector<TPeerFile>& out)
{
    const QString klayout = QStandardPaths::findExecutable("klayout");
    if (klayout.isEmpty())
        return false;
    const fs::path script = scratch / "peer.py";
    // The script expects a newline-separated list in a variable named paths, which it does not set
    // itself. Its FILE and LAYER lines are parsed below, so both sides must change together.
    // Reading through a Region turns boxes and paths into polygons too.
    vortest::WriteFile(script,
        "import pya\n"
        "for path in paths.split('\\n'):\n"
        "    ly = pya.Layout()\n"
        "    ly.read(path)\n"
        "    print('FILE %.15g' % ly.dbu)\n"
        "    top = ly.top_cell()\n"
        "    for li in ly.layer_indexes():\n"
        "        info = ly.get_info(li)\n"
        "        r = pya.Region(top.begin_shapes_rec(li))\n"
        "        polys = []\n"
        "        for p in r.each():\n"
        "            polys.append(' '.join(sorted('%d,%d' % (q.x, q.y) for q in p.each_point_hull())))\n"
        "        print('LAYER %d %d %d %d %s' % (info.layer, info.datatype, r.count(), r.area(), ';'.join(sorted(polys))))\n");
    std::string errors;
    const QString text = QString::fromStdString(vortest::RunKlayout(klayout.toStdString(), script, files, vortest::kPeerWaitMs, &errors));
    out.clear();
    for (const QString& line : text.split('\n')) {
        // A FILE line opens an entry and the LAYER lines after it fill that entry, so results
        // follow the order of the files passed in. A LAYER line before the first FILE line is
        // ignored.
        if (line.startsWith("FILE ")) {
            out.emplace_back();
            out.back().dbu = line.mid(5).toDouble();
        } else if (line.startsWith("LAYER ") && !out.empty()) {
            const QStringList f = line.split(' ');
            TPeerLayer& l = out.back().layers[{f.value(1).toInt(), f.value(2).toInt()}];
            l.count = f.value(3).toLong();
            l.area = f.value(4).toLongLong();
            // The corner text contains spaces itself, so everything from the sixth field on is
            // taken, not one item of the split.
            l.points = line.section(' ', 5).toStdString();
        }
    }
    // A wrong number of entries is recorded as a failure together with klayout's own output, and
    // the caller gets false for it as well.
    EXPECT_EQ(out.size(), files.size()) << "klayout said: " << text.toStdString()
                                        << errors;
    return out.size() == files.size();
}

// The corners as klayout prints a polygon: distinct points, sorted as text.
std::string PointText(const double* c, int n, int64_t dx, int64_t dy)
{
    // The set sorts and also removes repeats: a triangle given as four corners has two equal ones,
    // which must appear once. The casts below drop fractions, so callers pass whole numbers.
    std::set<std::string> pts;
    for (int i = 0; i < n; ++i)
        pts.insert(std::to_string(static_cast<int64_t>(c[2 * i]) + dx) + ","
                   + std::to_string(static_cast<int64_t>(c[2 * i + 1]) + dy));
    std::string s;
    for (const std::string& p : pts)
        s += (s.empty() ? "" : " ") + p;
    return s;
}

std::string RawDeflate(const std::string& plain)
{
    z_stream zs {};
    // The negative window size selects raw deflate without zlib header or checksum, which is what
    // an OASIS compressed block holds.
    EXPECT_EQ(deflateInit2(&zs, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound covers the worst case, so a single Z_FINISH call can complete the stream; the
    // string is cut to the real size afterwards.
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

// ---- GDS-II
std::string Record(int type, int dataType, const std::string& data)
{
    uint8_t h[4];
    // The header carries the record length, so the payload has to be complete before this call.
    EXPECT_TRUE(GDSRecordHeader(type, dataType, data.size(), h));
    return std::string(reinterpret_cast<char*>(h), 4) + data;
}

std::string Int2(std::initializer_list<int> values)
{
    std::string s;
    for (int v : values) {
        uint8_t b[2];
        EncodeGDSint2(v, b);
        s.append(reinterpret_cast<char*>(b), 2);
    }
    return s;
}

// Takes doubles because the rounding to whole database units is under test too: -2.5 has to reach
// klayout as -3.
std::string Int4(std::initializer_list<double> values)
{
    std::string s;
    for (double v : values) {
        uint8_t b[4];
        EXPECT_TRUE(EncodeGDSint4(v, b));
        s.append(reinterpret_cast<char*>(b), 4);
    }
    return s;
}

std::string Real8(std::initializer_list<double> values)
{
    std::string s;
    for (double v : values) {
        uint8_t b[8];
        EXPECT_TRUE(EncodeGDSreal8(v, b));
        s.append(reinterpret_cast<char*>(b), 8);
    }
    return s;
}

std::string GdsFile()
{
    // BGNLIB and BGNSTR each hold two timestamps of six values: last modification, then last
    // access.
    const std::string date = Int2({2026, 12, 12, 10, 0, 0, 2026, 12, 12, 10, 0, 0});
    std::string f;
    f += Record(grHEADER, gdInt2, Int2({600}));
    f += Record(grBGNLIB, gdInt2, date);
    f += Record(grLIBNAME, gdAscii, GDSTextData("peer.gds"));
    f += Record(grUNITS, gdReal8, Real8({kGDSUserUnitsPerDbu, kGDSMetresPerDbu}));
    f += Record(grBGNSTR, gdInt2, date);
    f += Record(grSTRNAME, gdAscii, GDSTextData("TOP"));
    f += Record(grBOUNDARY, gdNone, "");
    f += Record(grLAYER, gdInt2, Int2({1}));
    f += Record(grDATATYPE, gdInt2, Int2({0}));
    // The first corner is repeated to close the boundary. With -2.5 rounded to -3 the triangle has
    // base 1003 and height 500, so its area is 1003 * 500 / 2 = 250750; rounding to -2 would give
    // 250500.
    f += Record(grXY, gdInt4, Int4({-2.5, 0, 1000, 0, 0, 500, -2.5, 0}));
    f += Record(grENDEL, gdNone, "");
    f += Record(grPATH, gdNone, "");
    f += Record(grLAYER, gdInt2, Int2({2}));
    f += Record(grDATATYPE, gdInt2, Int2({7}));
    // The area expected later, 2000 * 100, holds for ends flush with the end points. Ends extended
    // by half the width would add another 100 * 100.
    f += Record(grPATHTYPE, gdInt2, Int2({GDSPathType(1)}));
    f += Record(grWIDTH, gdInt4, Int4({100}));
    f += Record(grXY, gdInt4, Int4({0, 0, 2000, 0}));
    f += Record(grENDEL, gdNone, "");
    f += Record(grENDSTR, gdNone, "");
    f += Record(grENDLIB, gdNone, "");
    // The padding is computed from the bytes so far, so it has to come after the last record.
    f += std::string(GDSPadding(f.size()), '\0');
    return f;
}

// ---- OASIS (unit 0.1 nm, as the writer's files)
constexpr int kH = 100, kW = 300;

// Writes a CTRAPEZOID record (26). Its info byte announces which fields follow, and they must come
// in the fixed order layer, datatype, type, width, height, x, y.
void Trapezoid(TOasisWriter& w, int type)
{
    // Types 8 to 15 slant along the vertical, so they get the long side as height; the slanted
    // ends would not fit otherwise.
    const bool vertical = type >= 8 && type <= 15;
    // These types imply one dimension from the other, so the implied one is neither flagged nor
    // written. Type 16 gets info byte 0xdb (no height), type 20 gets 0xbb (no width) and type 0
    // gets 0xfb (both).
    const bool widthOnly = (type >= 16 && type <= 19) || type == 22 || type == 23 || type == 25;
    const bool heightOnly = type == 20 || type == 21;
    w.WriteByte(26);
    w.WriteByte(0x80 | (heightOnly ? 0 : 0x40) | (widthOnly ? 0 : 0x20) | 0x10 | 0x08 | 0x02 | 0x01);
    // Each type has a layer of its own, starting at 1 for type 0, so that the test can look up its
    // shape alone.
    w.WriteUInt32(static_cast<uint32_t>(type + 1));
    w.WriteUInt32(0);
    w.WriteUInt32(static_cast<uint32_t>(type));
    if (!heightOnly)
        w.WriteUInt32(vertical ? kH : kW);
    if (!widthOnly)
        w.WriteUInt32(vertical ? kW : kH);
    w.WriteInt64(type * 1000);
    w.WriteInt64(0);
}

// The fields a and b are the two signed deltas of a free trapezoid; zero means that the delta is
// left out of the record.
struct TTrapezoid {
    bool vertical;
    int a, b;
};
constexpr TTrapezoid kTrapezoids[] = {
    {false, 40, 0}, {false, -40, 0}, {false, 0, 40}, {false, 0, -40}, {false, 30, -50}, {false, -20, -70},
    {true, 40, 0}, {true, -40, 0}, {true, 0, 40}, {true, 0, -40}, {true, 30, -50}, {true, -20, -70},
};

// Returns the whole file and hands out the encoded point list of its polygon, so that the test can
// run the same bytes through TOasisReader.
std::string OasisFile(std::string* polygonList)
{
    TOasisWriter w;
    for (char c : std::string("%SEMI-OASIS\r\n"))
        w.WriteByte(c);
    w.WriteByte(1);
    w.WriteBinaryString("1.0");
    // Grid steps per micron: 10000 makes one file unit 0.1 nm, which klayout reports as a dbu of
    // 0.0001.
    w.WriteDouble(10000.0);
    // One zero says that the table offsets stand here in START and not in END; the other twelve
    // are the six offset pairs, all absent.
    for (int i = 0; i < 13; ++i)
        w.WriteUInt32(0);
    // The cell name gets reference number 0, and the CELL record (13) below names its cell by that
    // number.
    w.WriteByte(4);
    w.WriteNameString("TOP");
    w.WriteUInt32(0);
    w.WriteByte(13);
    w.WriteUInt32(0);
    for (int type = 0; type < 26; ++type)
        Trapezoid(w, type);

    // Free trapezoids, both orientations, with one or both deltas.
    for (size_t i = 0; i < std::size(kTrapezoids); ++i) {
        const TTrapezoid& t = kTrapezoids[i];
        // Record 23 carries both deltas, 24 the first alone and 25 the second alone. The
        // conditions on the Write1Delta calls must match this choice, or the reader loses its
        // place in the stream.
        const int record = t.a && t.b ? 23 : t.a ? 24 : 25;
        w.WriteByte(record);
        w.WriteByte((t.vertical ? 0x80 : 0) | 0x40 | 0x20 | 0x10 | 0x08 | 0x02 | 0x01);
        w.WriteUInt32(static_cast<uint32_t>(200 + i));
        w.WriteUInt32(0);
        w.WriteUInt32(t.vertical ? kH : kW);
        w.WriteUInt32(t.vertical ? kW : kH);
        if (record != 25)
            w.Write1Delta(t.a);
        if (record != 24)
            w.Write1Delta(t.b);
        w.WriteInt64(0);
        w.WriteInt64(-100000);
    }

    // A 10 x 20 nm rectangle as an array of 3 columns and 2 rows.
    TOasisRepetition rep;
    // The steps are in nm while the rectangle below is in file units: 100 and 50 become 1000 and
    // 500, so the 100 x 200 copies do not overlap.
    EXPECT_TRUE(OasisArrayRepetition(3, 2, 100, 0, 0, 50, &rep));
    w.WriteByte(20);
    w.WriteByte(0x7f);
    w.WriteUInt32(100);
    w.WriteUInt32(0);
    w.WriteUInt32(100);
    w.WriteUInt32(200);
    w.WriteInt64(0);
    w.WriteInt64(100000);
    w.WriteRepetition(rep);

    // A polygon whose corners lie off the file grid, and one of the other
    // repetition types.
    const double outline[] = {0, 0, 100.04, 0.06, 100.08, 50.02, 30.01, 80.07, 0.05, 40.09};
    // The list is encoded separately because its bytes are needed twice, in the file and for the
    // caller. The outline is in nm, and 100.08 is expected back as 1000 file units.
    TOasisWriter list;
    EXPECT_TRUE(list.WritePointList(outline, 5));
    *polygonList = list.Data();
    w.WriteByte(21);
    w.WriteByte(0x3f);
    w.WriteUInt32(101);
    w.WriteUInt32(0);
    for (char c : list.Data())
        w.WriteByte(c);
    w.WriteInt64(0);
    w.WriteInt64(200000);
    TOasisRepetition irregular;
    // Type 10 lists free displacements. The dimension is stored as the count minus two, so 0 means
    // two placements: the polygon itself and a copy moved by (5000, 7).
    irregular.Type = 10;
    irregular.XDimension = 0;
    irregular.Displacements = {{5000, 7}};
    w.WriteRepetition(irregular);

    // A rectangle inside a compressed block.
    TOasisWriter inner;
    inner.WriteByte(20);
    inner.WriteByte(0x7b);
    inner.WriteUInt32(102);
    inner.WriteUInt32(0);
    inner.WriteUInt32(30);
    inner.WriteUInt32(40);
    inner.WriteInt64(-50);
    inner.WriteInt64(300000);
    const std::string packed = RawDeflate(inner.Data());
    w.WriteByte(34);
    // Compression type 0 is deflate. The uncompressed size comes before the compressed one, and
    // the packed bytes follow directly.
    w.WriteUInt32(0);
    w.WriteUInt64(inner.Data().size());
    w.WriteUInt64(packed.size());
    std::string file = w.Data() + packed;

    TOasisWriter end;
    end.WriteByte(2);
    // The END record must be exactly 256 bytes long: 1 for the id, 2 for the string length, 252 of
    // padding and 1 for validation scheme 0.
    end.WriteBinaryString(std::string(252, '\0'));
    end.WriteUInt32(0);
    return file + end.Data();
}

TEST(StreamPeer, KlayoutReadsWhatTheEncodingsSay)
{
    vortest::TempDir dir;
    const fs::path gds = dir / "peer.gds";
    const fs::path oas = dir / "peer.oas";
    vortest::WriteFile(gds, GdsFile());
    std::string polygonList;
    vortest::WriteFile(oas, OasisFile(&polygonList));
    std::vector<TPeerFile> read;
    if (!KlayoutRead({gds, oas}, dir.Path(), read))
        GTEST_SKIP() << "klayout is not installed";
    ASSERT_EQ(read.size(), 2u);

    const TPeerFile& g = read[0];
    EXPECT_EQ(g.dbu, 0.001);
    EXPECT_EQ(g.layers.at({1, 0}).points, "-3,0 0,500 1000,0");
    EXPECT_EQ(g.layers.at({1, 0}).area, 250750);
    EXPECT_EQ(g.layers.at({2, 7}).area, 2000 * 100);

    const TPeerFile& o = read[1];
    EXPECT_DOUBLE_EQ(o.dbu, 0.0001);
    for (int type = 0; type < 26; ++type) {
        SCOPED_TRACE(type);
        const bool vertical = type >= 8 && type <= 15;
        uint64_t w = vertical ? kH : kW, h = vertical ? kW : kH;
        // Fills in the dimension that the record left out, so the corners are computed from the
        // size a reader has to infer.
        OasisCTrapezoidImpliedSize(type, &w, &h);
        double c[8];
        ASSERT_TRUE(OasisCTrapezoidCorners(type, static_cast<double>(w), static_cast<double>(h), c));
        const auto it = o.layers.find({type + 1, 0});
        ASSERT_NE(it, o.layers.end());
        EXPECT_EQ(it->second.count, 1);
        EXPECT_EQ(it->second.points, PointText(c, 4, type * 1000, 0));
    }

    for (size_t i = 0; i < std::size(kTrapezoids); ++i) {
        const TTrapezoid& t = kTrapezoids[i];
        SCOPED_TRACE(testing::Message() << t.vertical << " " << t.a << " " << t.b);
        double c[8];
        OasisTrapezoidCorners(t.vertical, t.vertical ? kH : kW, t.vertical ? kW : kH, t.a, t.b, c);
        const auto it = o.layers.find({static_cast<int>(200 + i), 0});
        ASSERT_NE(it, o.layers.end());
        EXPECT_EQ(it->second.points, PointText(c, 4, 0, -100000));
    }

    const TPeerLayer& array = o.layers.at({100, 0});
    EXPECT_EQ(array.count, 6);
    EXPECT_EQ(array.area, 6 * 100 * 200);
    // The lower left corner of the last copy: x = 2 * 1000, y = 100000 + 500.
    EXPECT_NE(array.points.find("2000,100500"), std::string::npos);

    // The polygon as our reader decodes its point list.
    vortest::WriteFile(dir / "list", polygonList);
    TVorFile file((dir / "list").u16string().c_str(), 4096);
    TOasisReader reader(file);
    TOasisPointList list;
    ASSERT_TRUE(reader.ReadPointList(&list, true));
    // The decoded list leaves out the starting corner, so it is put in front. The other points are
    // positions relative to it, not steps from one corner to the next.
    std::vector<double> corners = {0, 0};
    for (const TOasisDelta& d : list.Points) {
        corners.push_back(static_cast<double>(d.X));
        corners.push_back(static_cast<double>(d.Y));
    }
    const TPeerLayer& polygon = o.layers.at({101, 0});
    EXPECT_EQ(polygon.count, 2);
    EXPECT_EQ(corners, (std::vector<double> {0, 0, 1000, 0, 1000, 500, 300, 800, 0, 400}));
    std::vector<std::string> both = {PointText(corners.data(), 5, 0, 200000), PointText(corners.data(), 5, 5000, 200007)};
    // The script sorts the polygons as text, so the two expected copies need the same order.
    std::sort(both.begin(), both.end());
    EXPECT_EQ(polygon.points, both[0] + ";" + both[1]);

    const double packed[] = {-50, 300000, -20, 300000, -20, 300040, -50, 300040};
    EXPECT_EQ(o.layers.at({102, 0}).points, PointText(packed, 4, 0, 0));
}

} // namespace

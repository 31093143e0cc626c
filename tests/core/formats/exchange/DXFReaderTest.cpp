// DXF files read through the layout's load: sample files of other tools,
// small files made here for each entity and each failure, files that ezdxf
// writes, and our own files read back.
#include "DXFTestSupport.h"

#include "core/formats/exchange/OpenDXF.h"
#include "core/formats/stream/FormatHost.h"
#include "core/geometry/clipper/VorClipper.h"

#include <QStandardPaths>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>

using namespace vortest;

namespace {

// "code\nvalue\n" for each pair.
std::string G(std::initializer_list<std::pair<int, std::string>> groups)
{
    std::string s;
    for (const auto& [code, value] : groups)
        s += std::to_string(code) + "\n" + value + "\n";
    return s;
}

std::string Section(const std::string& name, const std::string& body)
{
    return G({{0, "SECTION"}, {2, name}}) + body + G({{0, "ENDSEC"}});
}

std::string Drawing(const std::string& entities, const std::string& blocks = {})
{
    return (blocks.empty() ? "" : Section("BLOCKS", blocks)) + Section("ENTITIES", entities) + G({{0, "EOF"}});
}

// A real as DXF writes it, whatever the locale.
std::string Real(double v)
{
    char buf[64];
    // to_chars writes the shortest text that reads back as the same double, at most some two dozen
    // characters, and returns the end of it; no terminating zero is written, hence the pair of
    // pointers.
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

// Bulge and flags are written only when they are not 0, so plain vertices also try the reader's
// defaults for the missing groups.
std::string Vertex(double x, double y, double bulge = 0, int flags = 0)
{
    std::string s = G({{0, "VERTEX"}, {8, "L"}, {10, Real(x)}, {20, Real(y)}});
    if (bulge != 0)
        s += G({{42, Real(bulge)}});
    if (flags != 0)
        s += G({{70, std::to_string(flags)}});
    return s;
}

// The result of one load. LoadText fills all of it; tests that call Load on the layout themselves
// set or ignore the flag and fetch the objects on their own, so main stays empty there.
struct TLoaded {
    TQ5Layout layout;
    TReport boxes;
    bool read = false;
    std::vector<TRead> main;
};

// Writes the text to a file and loads it at 1 um per unit.
void LoadText(TLoaded& l, const std::string& text, double unit = 1000)
{
    // The file is gone when this function returns; what the tests look at afterwards comes from
    // the layout alone.
    TempDir dir;
    const fs::path file = dir / "in.dxf";
    WriteFile(file, text);
    TUnitAnswer answer(true, unit);
    l.read = Load(l.layout, file, answer);
    // Symbol -1 is the main symbol, the one that receives the ENTITIES section.
    l.main = Objects(l.layout.FindSymbol(-1));
}

// An absolute tolerance, in nanometres where coordinates are compared.
bool Near(double a, double b, double tolerance = 1e-6) { return std::fabs(a - b) <= tolerance; }

// A hatch's polyline boundary round the box.
std::string HatchSquare(int x0, int y0, int x1, int y1)
{
    // Group 93 announces the four corners, which run counterclockwise from the lower left. The
    // first corner is not repeated, since group 73 marks the boundary as closed.
    const std::string a = std::to_string(x0), b = std::to_string(y0), c = std::to_string(x1), d = std::to_string(y1);
    return G({{92, "2"}, {72, "0"}, {73, "1"}, {93, "4"}, {10, a}, {20, b}, {10, c}, {20, b},
              {10, c}, {20, d}, {10, a}, {20, d}});
}

} // namespace

// Every block loads into a layout of its own, so layers and symbols of one sample cannot show up
// in the next.
TEST(DXFReader, SampleFiles)
{
    {
        TLoaded l;
        TUnitAnswer answer(true);
        l.read = Load(l.layout, TestDataDir() / "dxf/dxf1a_au.dxf", answer);
        ASSERT_TRUE(l.read) << l.boxes.All();
        // Named after layer 1, datatype 0.
        const TQ5Layer* layer = l.layout.GetLayer(u"L1D0");
        ASSERT_NE(layer, nullptr);
        EXPECT_EQ(layer->LayerNumber, 1);
        const std::vector<TRead> main = Objects(l.layout.FindSymbol(-1));
        ASSERT_EQ(main.size(), 1u);
        EXPECT_EQ(main[0].kind, okPoly);
        EXPECT_EQ(main[0].layer, layer->Id);
        const std::vector<double> expected = {0, 0, 0, 400, 600, 400, 600, 1200, 1010, 1200, 1010, 0};
        // The size is asserted first, so the loop below can index both lists.
        ASSERT_EQ(main[0].xy.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_TRUE(Near(main[0].xy[i], expected[i])) << i << " " << main[0].xy[i];
    }
    {
        TLoaded l;
        TUnitAnswer answer(true);
        ASSERT_TRUE(Load(l.layout, TestDataDir() / "dxf/dxf3_au.dxf", answer));
        const TQ5Symbol* a = l.layout.FindSymbol("A");
        ASSERT_NE(a, nullptr);
        int instances = 0, rotated = 0;
        for (const TRead& o : Objects(l.layout.FindSymbol(-1))) {
            // Only placements of symbol A count; other objects of the main symbol are passed over.
            if (o.kind != okSymbol || o.index != a->Index)
                continue;
            ++instances;
            double sx, sy, angle, dx, dy;
            o.matrix.Decompose(sx, sy, angle, dx, dy);
            // Decompose gives the angle in radians. Six of the seven placements are turned by 90
            // degrees and one is not.
            rotated += Near(angle * 180 / std::numbers::pi, 90);
        }
        EXPECT_EQ(instances, 7);
        EXPECT_EQ(rotated, 6);
    }
    {
        TLoaded l;
        TUnitAnswer answer(true);
        ASSERT_TRUE(Load(l.layout, TestDataDir() / "dxf/issue_1422a.dxf", answer));
        // Splines back at their start, drawn with a pen of 9 units: lines
        // round the curve, as klayout reads them.
        std::vector<size_t> counts;
        for (const TRead& o : Objects(l.layout.FindSymbol(-1))) {
            // An object that is no wire or has another width counts as 0 points, so it spoils the
            // comparison of the list below instead of vanishing from it. A pen of 9 units is 9000
            // nm.
            counts.push_back(o.kind == okWire && o.width == 9000 ? o.xy.size() / 2 : 0);
            // First and last point must be equal to the digit: the line comes back to where it
            // began.
            EXPECT_TRUE(o.xy.size() >= 4 && o.xy[0] == o.xy[o.xy.size() - 2] && o.xy[1] == o.xy.back());
        }
        EXPECT_EQ(counts, (std::vector<size_t>{120, 240, 1200}));
    }
    {
        TLoaded l;
        TUnitAnswer answer(true);
        ASSERT_TRUE(Load(l.layout, TestDataDir() / "dxf/issue_1173.dxf", answer));
        const std::vector<TRead> main = Objects(l.layout.FindSymbol(-1));
        ASSERT_EQ(main.size(), 3u);
        EXPECT_EQ(main[0].kind, okCircle);
        // A circle's coordinates are its centre and then its radius, so index 2 is the radius.
        EXPECT_TRUE(Near(main[0].xy[2], 900));
        EXPECT_TRUE(Near(main[1].xy[2], 1100));
        ASSERT_EQ(main[2].kind, okWire);
        // 60 numbers are 30 points. They start at (1000, 0), and the last pair, at 58 and 59, is
        // (0, 1000): a quarter turn.
        ASSERT_EQ(main[2].xy.size(), 60u);
        EXPECT_TRUE(Near(main[2].xy[0], 1000) && Near(main[2].xy[1], 0));
        EXPECT_TRUE(Near(main[2].xy[58], 0) && Near(main[2].xy[59], 1000));
        EXPECT_EQ(main[2].style, 1);
    }
}

TEST(DXFReader, LayersSolidsAndInserts)
{
    TLoaded l;
    // The line type table comes first and its entry has a name too; it must not become a layer. M2
    // is listed twice and must give one layer, which leaves three.
    const std::string tables =
        Section("TABLES", G({{0, "TABLE"}, {2, "LTYPE"}, {0, "LTYPE"}, {2, "DASHED"}, {0, "ENDTAB"}, {0, "TABLE"},
                             {2, "LAYER"}, {70, "4"}, {0, "LAYER"}, {2, "0"}, {62, "7"}, {0, "LAYER"}, {2, "M2"},
                             {0, "LAYER"}, {2, "M2"}, {0, "LAYER"}, {2, "poly"}, {0, "ENDTAB"}}));
    const std::string entities =
        G({{0, "SOLID"}, {8, "poly"}, {10, "0"}, {20, "0"}, {11, "2"}, {21, "0"}, {12, "0"}, {22, "3"}}) +
        G({{0, "SOLID"}, {8, "M2"}, {10, "0"}, {20, "0"}, {11, "2"}, {21, "0"}, {12, "0"}, {22, "3"}, {13, "2"},
           {23, "3"}}) +
        G({{0, "INSERT"}, {8, "poly"}, {2, "later"}, {10, "5"}, {20, "6"}, {50, "90"}}) +
        G({{0, "CIRCLE"}, {10, "1"}, {20, "1"}, {40, "0.5"}, {210, "0"}, {220, "0"}, {230, "-1"}});
    // "outer" places "later" before its block: the insert makes the symbol,
    // the block fills it.
    const std::string blocks = G({{0, "BLOCK"}, {2, "outer"}, {0, "INSERT"}, {2, "later"}, {0, "ENDBLK"},
                                  {0, "BLOCK"}, {2, "later"}, {10, "1"}, {20, "1"}, {0, "LINE"}, {8, "0"},
                                  {10, "1"}, {20, "1"}, {11, "3"}, {21, "1"}, {0, "ENDBLK"}});
    LoadText(l, G({{999, "made by hand"}}) + tables + Section("BLOCKS", blocks) + Section("ENTITIES", entities) +
                    G({{0, "EOF"}}));
    ASSERT_TRUE(l.read) << l.boxes.All();
    // A missing layer yields -100, a number none of the checks expects, so the test fails there
    // without following a null pointer.
    const auto number = [&](const char16_t* name) {
        const TQ5Layer* layer = l.layout.GetLayer(name);
        return layer ? layer->LayerNumber : -100;
    };
    EXPECT_EQ(number(u"0"), 0);
    EXPECT_EQ(number(u"M2"), 2);
    // "poly" holds no digits to take a number from. Its 3 is one above M2's 2, the highest number
    // in the file, just as 101 follows 100 in NoCapAndNoDefaultOfOurOwn.
    EXPECT_EQ(number(u"poly"), 3);
    EXPECT_EQ(l.layout.GetNumLayers(), 3);
    ASSERT_EQ(l.main.size(), 4u);
    EXPECT_EQ(l.main[0].xy, (std::vector<double>{0, 0, 2000, 0, 0, 3000}));
    // The corners of a SOLID come in zigzag order: (0, 0), (2, 0), (0, 3), (2, 3). The last two
    // have to change places, or the outline would cross itself. The solid above names only three
    // corners and stays a triangle.
    EXPECT_EQ(l.main[1].xy, (std::vector<double>{0, 0, 2000, 0, 2000, 3000, 0, 3000}));
    const TQ5Symbol* later = l.layout.FindSymbol("later");
    ASSERT_NE(later, nullptr);
    int symbols = 0;
    // The main symbol, "outer" and "later". A fourth would mean that the block did not fill the
    // symbol its earlier insert had made.
    for (const TQ5Symbol* s = l.layout.Symbols; s; s = s->Next)
        ++symbols;
    EXPECT_EQ(symbols, 3);
    ASSERT_EQ(Objects(l.layout.FindSymbol("outer")).size(), 1u);
    EXPECT_EQ(Objects(l.layout.FindSymbol("outer"))[0].index, later->Index);
    EXPECT_EQ(l.main[2].index, later->Index);
    EXPECT_EQ(l.main[2].matrix.dx, 5000);
    // The base point became the block's origin.
    const std::vector<TRead> block = Objects(later);
    ASSERT_EQ(block.size(), 1u);
    // With the base point (1, 1) taken off, the line from (1, 1) to (3, 1) runs from (0, 0) to (2,
    // 0) in units.
    EXPECT_EQ(block[0].xy, (std::vector<double>{0, 0, 2000, 0}));
    // An extrusion pointing down mirrors the circle; naming no layer, it
    // lies on layer "0".
    EXPECT_EQ(l.main[3].xy, (std::vector<double>{-1000, 1000, 500}));
    EXPECT_EQ(l.main[3].layer, l.layout.GetLayer(u"0")->Id);
    EXPECT_TRUE(l.boxes.texts.empty()) << l.boxes.All();
}

// A block whose base point lies so far out that its objects cannot be
// moved to the origin by it keeps its origin, with a notice after the read.
TEST(DXFReader, ABasePointPastTheCoordinateRangeKeepsTheBlocksOrigin)
{
    TLoaded l;
    // At 1000 nm per unit the base point lies 1e16 nm out, while the line in the block is an
    // ordinary one near the origin.
    const std::string blocks = G({{0, "BLOCK"}, {2, "far"}, {10, "1e13"}, {20, "0"}, {0, "LINE"}, {8, "0"},
                                  {10, "1"}, {20, "1"}, {11, "3"}, {21, "1"}, {0, "ENDBLK"}});
    LoadText(l, Drawing(G({{0, "INSERT"}, {8, "0"}, {2, "far"}, {10, "0"}, {20, "0"}}), blocks));
    ASSERT_TRUE(l.read) << l.boxes.All();
    EXPECT_NE(l.boxes.All().find("The block 'far' has a base point its objects cannot be moved to the origin by: "
                                 "its origin was kept."),
              std::string::npos)
        << l.boxes.All();
    const std::vector<TRead> block = Objects(l.layout.FindSymbol("far"));
    ASSERT_EQ(block.size(), 1u);
    // The line stands where the file has it, from (1, 1) to (3, 1) in units: nothing was shifted,
    // not even in part.
    EXPECT_EQ(block[0].xy, (std::vector<double>{1000, 1000, 3000, 1000}));
}

TEST(DXFReader, FilesThatAreNotDrawings)
{
    // The binary signature contains a zero byte, so its string is built with an explicit length of
    // 22; without it the text would end at that byte. The file cut inside TABLES fails because no
    // ENTITIES section was reached. A file cut after that section has begun is another matter: it
    // is read as far as it goes, as DamagedFilesSayWhatTheyKept shows.
    const struct {
        const char* what;
        std::string text;
        const char* error;
    } cases[] = {
        {"binary", std::string("AutoCAD Binary DXF\r\n\x1a\0", 22) + "junk", "is not a valid DXF file"},
        {"first group", G({{0, "EOF"}}), "is not a valid DXF file"},
        {"cut inside TABLES", G({{0, "SECTION"}, {2, "TABLES"}, {0, "TABLE"}, {2, "LAYER"}, {0, "LAYER"}}),
         "does not contain an ENTITIES section"},
        {"only a header", Section("HEADER", G({{9, "$ACADVER"}, {1, "AC1009"}})), "does not contain an ENTITIES section"},
    };
    for (const auto& c : cases) {
        TLoaded l;
        LoadText(l, c.text);
        EXPECT_FALSE(l.read) << c.what;
        // Asserted before the text is looked at: a failed load says what is wrong once, not once
        // per layer of the code that gives up.
        ASSERT_EQ(l.boxes.texts.size(), 1u) << c.what << l.boxes.All();
        EXPECT_NE(l.boxes.All().find(c.error), std::string::npos) << c.what << l.boxes.All();
        EXPECT_EQ(l.boxes.All().substr(0, 9), "The file ") << c.what;
    }
    // Cancel reads nothing and says nothing.
    TLoaded l;
    TempDir dir;
    WriteFile(dir / "c.dxf", Drawing(G({{0, "CIRCLE"}, {40, "1"}})));
    // This answer declines the question about the unit. Load reports false as for a bad file, so
    // the missing message is what sets a cancel apart from a failure.
    TUnitAnswer cancel(false);
    EXPECT_FALSE(Load(l.layout, dir / "c.dxf", cancel));
    EXPECT_TRUE(l.boxes.texts.empty());
}

TEST(DXFReader, LongLinesKeepTheGroupsInStep)
{
    TLoaded l;
    // A line of 300 characters stands before the groups that matter. If the reader took it in
    // pieces, the rest of it would pass for the next group code and the circle's values would
    // shift; the exact centre and radius show that codes and values stayed paired.
    LoadText(l, Drawing(G({{0, "CIRCLE"}, {999, std::string(300, 'x')}, {8, std::string(300, 'a')}, {10, "1"},
                           {20, "2"}, {40, "3"}})));
    ASSERT_TRUE(l.read) << l.boxes.All();
    ASSERT_EQ(l.main.size(), 1u);
    EXPECT_EQ(l.main[0].xy, (std::vector<double>{1000, 2000, 3000}));
    const TQ5Layer* layer = l.layout.GetLayer(l.main[0].layer);
    ASSERT_NE(layer, nullptr);
    // The name is cut to 127 characters, and the entity has to find its layer under the shortened
    // name.
    EXPECT_EQ(layer->LongName, std::string(127, 'a'));
}

TEST(DXFReader, CurvesAtHalfADegree)
{
    TLoaded l;
    const std::string entities =
        // An open polyline with a half-turn bulge between its two vertices.
        G({{0, "POLYLINE"}, {8, "L"}, {66, "1"}, {70, "0"}}) + Vertex(0, 0, 1) + Vertex(10, 0) + G({{0, "SEQEND"}}) +
        G({{0, "ARC"}, {8, "L"}, {10, "0"}, {20, "0"}, {40, "1"}, {50, "0"}, {51, "360"}}) +
        G({{0, "ARC"}, {8, "L"}, {10, "0"}, {20, "0"}, {40, "1"}, {50, "350"}, {51, "10"}}) +
        G({{0, "ELLIPSE"}, {8, "L"}, {10, "0"}, {20, "0"}, {11, "2"}, {21, "0"}, {40, "0.5"}, {41, "0"},
           {42, "6.283185307179586"}}) +
        G({{0, "SPLINE"}, {8, "L"}, {71, "3"}, {72, "8"}, {73, "4"}, {40, "0"}, {40, "0"}, {40, "0"}, {40, "0"},
           {40, "1"}, {40, "1"}, {40, "1"}, {40, "1"}, {10, "0"}, {20, "0"}, {10, "1"}, {20, "2"}, {10, "3"},
           {20, "2"}, {10, "4"}, {20, "0"}}) +
        // Closed A, B, A: the line from A to B.
        G({{0, "POLYLINE"}, {8, "L"}, {66, "1"}, {70, "1"}}) + Vertex(0, 0) + Vertex(1, 0) + Vertex(0, 0) +
        G({{0, "SEQEND"}}) +
        // Closed A, B, C, A with a spline frame point that is left out.
        G({{0, "POLYLINE"}, {8, "L"}, {66, "1"}, {70, "1"}}) + Vertex(0, 0) + Vertex(5, 5, 0, 16) + Vertex(1, 0) +
        Vertex(1, 1) + Vertex(0, 0) + G({{0, "SEQEND"}});
    LoadText(l, Drawing(entities));
    ASSERT_TRUE(l.read) << l.boxes.All();
    ASSERT_EQ(l.main.size(), 7u);
    const TRead& bulge = l.main[0];
    ASSERT_EQ(bulge.kind, okWire);
    // A bulge of 1 is a half turn: 180 degrees in steps of half a degree are 361 points, and the
    // two vertices themselves make 363.
    ASSERT_EQ(bulge.xy.size() / 2, 363u);
    EXPECT_EQ(bulge.xy[0], 0);
    EXPECT_EQ(bulge.xy[725], 0);
    // Point 181 is the middle one of 0 to 362. The arc runs counterclockwise from (0, 0) to (10,
    // 0) and so passes below the chord, at (5, -5) in units.
    EXPECT_TRUE(Near(bulge.xy[2 * 181], 5000, 1e-3) && Near(bulge.xy[2 * 181 + 1], -5000, 1e-3))
        << bulge.xy[362] << " " << bulge.xy[363];
    // 360 degrees in half degree steps are 720 points; a repeated starting point would make 721.
    EXPECT_EQ(l.main[1].xy.size() / 2, 720u);
    // 350 to 10 degrees runs through 0 degrees.
    const TRead& small = l.main[2];
    // From 350 to 10 degrees are 20 degrees, 40 steps and so 41 points. The middle one, point 20
    // at indices 40 and 41, lies at 0 degrees, on (1, 0). Had the reader run backwards from 350 to
    // 10, the count would be far higher.
    EXPECT_EQ(small.xy.size() / 2, 41u);
    EXPECT_TRUE(Near(small.xy[40], 1000) && Near(small.xy[41], 0));
    const TRead& ellipse = l.main[3];
    // The last of the 722 points sits at indices 1442 and 1443 and has to come back to the first,
    // at (2, 0) in units.
    ASSERT_EQ(ellipse.xy.size() / 2, 722u);
    EXPECT_TRUE(Near(ellipse.xy[0], 2000) && Near(ellipse.xy[1], 0));
    EXPECT_TRUE(Near(ellipse.xy[1442], 2000) && Near(ellipse.xy[1443], 0, 1e-6));
    const TRead& spline = l.main[4];
    ASSERT_EQ(spline.xy.size() / 2, 40u);
    EXPECT_EQ(spline.xy[0], 0);
    EXPECT_EQ(spline.xy[78], 4000);
    // Index 39 is the y of point 19, next to the middle of the curve. With these knots the curve
    // is a Bezier one, whose y at one half is 3/8 * 2 + 3/8 * 2 = 1.5 units. The tolerance of 50
    // nm is there because no point falls exactly on one half.
    EXPECT_TRUE(Near(spline.xy[39], 1500, 50)) << spline.xy[39];
    EXPECT_EQ(l.main[5].kind, okWire);
    EXPECT_EQ(l.main[5].xy, (std::vector<double>{0, 0, 1000, 0}));
    // The frame point (5, 5) is gone, and the last vertex, which repeats the first, is dropped
    // from the outline.
    EXPECT_EQ(l.main[6].xy, (std::vector<double>{0, 0, 1000, 0, 1000, 1000}));
    EXPECT_TRUE(l.boxes.texts.empty()) << l.boxes.All();
}

// Closed curves are lines along the curve drawn by their pen, as klayout
// reads them; only where the pen has no width (nothing would show) is the
// outline the shape.
TEST(DXFReader, ClosedCurvesAreDrawnByTheirPen)
{
    // The same clamped cubic knots serve both curves. The first ends at (4, 0) and closes only
    // through the spline's flag; the second comes back to (0, 0) by its control points and carries
    // no flag.
    const std::string knots = G({{72, "8"}, {40, "0"}, {40, "0"}, {40, "0"}, {40, "0"}, {40, "1"}, {40, "1"},
                                 {40, "1"}, {40, "1"}, {73, "4"}});
    const std::string open = knots + G({{10, "0"}, {20, "0"}, {10, "1"}, {20, "2"}, {10, "3"}, {20, "2"}, {10, "4"},
                                        {20, "0"}});
    const std::string back = knots + G({{10, "0"}, {20, "0"}, {10, "0"}, {20, "4"}, {10, "4"}, {20, "4"}, {10, "0"},
                                        {20, "0"}});
    const std::string closedSpline = G({{0, "SPLINE"}, {8, "A"}, {70, "1"}, {71, "3"}});
    const std::string ellipse = G({{0, "ELLIPSE"}, {8, "A"}, {10, "0"}, {20, "0"}, {11, "2"}, {21, "0"}, {40, "0.5"},
                                   {41, "0"}, {42, "6.283185307179586"}});
    // The curve is sampled at 40 points. For the flagged spline, whose ends lie apart, the wire
    // needs the start once more and has 41 points, while the polygon closes by itself with 40. For
    // the curve that comes back on its own, the wire has the 40 and the polygon drops the repeated
    // end, leaving 39. A line weight of 9 is scaled to 9000 nm; the default width of 500 is taken
    // in nanometres as it is. With only the default in force, the entity's own weight does not
    // count.
    const struct {
        const char* what;
        std::string entity;
        double defaultWidth;
        bool onlyDefault;
        int kind;
        double width;
        size_t points;
    } cases[] = {
        {"closed spline with a line weight", closedSpline + G({{370, "9"}}) + open, 0, false, okWire, 9000, 41},
        {"closed spline of no width", closedSpline + open, 0, false, okPoly, 0, 40},
        {"closed spline, only the default width of none", closedSpline + G({{370, "9"}}) + open, 0, true, okPoly, 0,
         40},
        {"spline back at its start, default width", G({{0, "SPLINE"}, {8, "A"}, {71, "3"}}) + back, 500, false, okWire,
         500, 40},
        {"spline back at its start of no width", G({{0, "SPLINE"}, {8, "A"}, {71, "3"}}) + back, 0, false, okPoly, 0,
         39},
        {"whole ellipse, default width", ellipse, 500, false, okWire, 500, 722},
        {"whole ellipse of no width", ellipse, 0, false, okPoly, 0, 722},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        WriteFile(dir / "in.dxf", Drawing(c.entity));
        TReport boxes;
        TUnitAnswer answer(true);
        // The width used for entities that name none; 0 is the case in which a closed curve turns
        // into a polygon.
        answer.lineWidth = c.defaultWidth;
        answer.onlyDefault = c.onlyDefault;
        TQ5Layout layout;
        ASSERT_TRUE(Load(layout, dir / "in.dxf", answer));
        const std::vector<TRead> main = Objects(layout.FindSymbol(-1));
        ASSERT_EQ(main.size(), 1u);
        EXPECT_EQ(main[0].kind, c.kind);
        EXPECT_EQ(main[0].xy.size() / 2, c.points);
        EXPECT_TRUE(boxes.texts.empty()) << boxes.All();
        // A polygon has neither a pen nor a repeated starting point to look at.
        if (c.kind != okWire)
            continue;
        EXPECT_EQ(main[0].width, c.width);
        EXPECT_EQ(main[0].style, 1);
        // Round the whole curve, back to where it began.
        const std::vector<double>& xy = main[0].xy;
        EXPECT_TRUE(Near(xy[0], xy[xy.size() - 2], 1e-3) && Near(xy[1], xy.back(), 1e-3))
            << xy[0] << " " << xy[1] << " " << xy[xy.size() - 2] << " " << xy.back();
    }
}

// klayout reads a closed spline as a line along the curve too: its path
// covers what our wire's centre line covers.
TEST(DXFReader, KlayoutReadsAClosedSplineAsALineToo)
{
    const QString klayout = QStandardPaths::findExecutable("klayout");
    if (klayout.isEmpty())
        GTEST_SKIP() << "klayout is not installed";
    TempDir dir;
    const fs::path file = dir / "spline.dxf";
    WriteFile(file, Section("HEADER", G({{9, "$ACADVER"}, {1, "AC1015"}})) +
                        Drawing(G({{0, "SPLINE"}, {8, "A"}, {70, "1"}, {370, "9"}, {71, "3"}, {72, "8"}, {40, "0"},
                                   {40, "0"}, {40, "0"}, {40, "0"}, {40, "1"}, {40, "1"}, {40, "1"}, {40, "1"},
                                   {73, "4"}, {10, "0"}, {20, "0"}, {10, "1"}, {20, "2"}, {10, "3"}, {20, "2"},
                                   {10, "4"}, {20, "0"}})));
    const fs::path script = dir / "shapes.py";
    // Prints a line for every shape: its kind and its bounding box in micrometres with two
    // decimals, left, bottom, right, top.
    WriteFile(script, "import pya\n"
                      "ly = pya.Layout()\n"
                      "ly.read(paths)\n"
                      "for li in ly.layer_indexes():\n"
                      "    for s in ly.top_cell().each_shape(li):\n"
                      "        b = s.bbox()\n"
                      "        print('%s %.2f %.2f %.2f %.2f' % ('path' if s.is_path() else 'other', b.left * ly.dbu, "
                      "b.bottom * ly.dbu, b.right * ly.dbu, b.top * ly.dbu))\n");
    std::string errors;
    // Its shapes, without the warning that it reads no closed splines but as
    // lines.
    std::string theirs = RunKlayout(klayout.toStdString(), script, {file}, kPeerWaitMs, &errors);
    // Drops whatever precedes the first shape. If one of the two words is missing, find yields the
    // largest value and the minimum picks the other; if both are missing, the whole text goes and
    // the comparison below fails with the errors shown.
    theirs.erase(0, std::min(theirs.find("path"), theirs.find("other")));
    TReport boxes;
    TUnitAnswer answer(true);
    TQ5Layout layout;
    ASSERT_TRUE(Load(layout, file, answer));
    const std::vector<TRead> main = Objects(layout.FindSymbol(-1));
    ASSERT_EQ(main.size(), 1u);
    ASSERT_EQ(main[0].kind, okWire);
    // Starts out inverted, so the first point replaces all four sides. The order is the script's:
    // left, bottom, right, top.
    double box[4] = {1e300, 1e300, -1e300, -1e300};
    for (size_t i = 0; i + 1 < main[0].xy.size(); i += 2) {
        box[0] = std::min(box[0], main[0].xy[i] / 1000);
        box[1] = std::min(box[1], main[0].xy[i + 1] / 1000);
        box[2] = std::max(box[2], main[0].xy[i] / 1000);
        box[3] = std::max(box[3], main[0].xy[i + 1] / 1000);
    }
    // Written as Python writes them, whatever the locale.
    std::string ours = "path";
    for (const double v : box) {
        char buf[64];
        // Fixed notation with two decimals matches the script's "%.2f", so the two lines can be
        // compared as text.
        ours += " " + std::string(buf, std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 2).ptr);
    }
    // Equality of the whole text also demands that there is exactly one shape and that it is a
    // path.
    EXPECT_EQ(theirs, ours + "\n") << errors;
}

TEST(DXFReader, LightweightPolylines)
{
    TLoaded l;
    const std::string entities =
        // No group 70: flags 0, an open line; one that ends where it began
        // encloses an area.
        G({{0, "LWPOLYLINE"}, {8, "A"}, {10, "0"}, {20, "0"}, {10, "1"}, {20, "0"}, {10, "1"}, {20, "1"}}) +
        G({{0, "LWPOLYLINE"}, {8, "A"}, {10, "0"}, {20, "0"}, {10, "1"}, {20, "0"}, {10, "1"}, {20, "1"},
           {10, "0"}, {20, "0"}}) +
        // Closed and wide: round ends, back to the first vertex.
        G({{0, "LWPOLYLINE"}, {8, "A"}, {70, "1"}, {43, "2"}, {10, "0"}, {20, "0"}, {10, "4"}, {20, "0"},
           {10, "4"}, {20, "4"}}) +
        G({{0, "LWPOLYLINE"}, {8, "A"}, {70, "0"}, {10, "0"}, {20, "0"}, {40, "1"}, {41, "1"}, {10, "4"},
           {20, "0"}}) +
        // Closed with two vertices: the line between them.
        G({{0, "LWPOLYLINE"}, {8, "A"}, {70, "1"}, {10, "0"}, {20, "0"}, {10, "1"}, {20, "0"}}) +
        G({{0, "LWPOLYLINE"}, {8, "A"}, {70, "1"}, {10, "0"}, {20, "0"}});
    LoadText(l, Drawing(entities));
    ASSERT_TRUE(l.read);
    // Six entities give five objects: the last polyline has a single vertex and leaves only the
    // notice checked at the end.
    ASSERT_EQ(l.main.size(), 5u);
    EXPECT_EQ(l.main[0].kind, okWire);
    EXPECT_EQ(l.main[0].xy.size(), 6u);
    EXPECT_EQ(l.main[1].kind, okPoly);
    // The fourth vertex repeats the first and is dropped, as a polygon closes by itself. The wide
    // one below keeps its return to the start, because a wire does not.
    EXPECT_EQ(l.main[1].xy, (std::vector<double>{0, 0, 1000, 0, 1000, 1000}));
    EXPECT_EQ(l.main[2].kind, okWire);
    EXPECT_EQ(l.main[2].width, 2000);
    EXPECT_EQ(l.main[2].style, 0);
    EXPECT_EQ(l.main[2].xy, (std::vector<double>{0, 0, 4000, 0, 4000, 4000, 0, 0}));
    EXPECT_EQ(l.main[3].xy, (std::vector<double>{0, 0, 4000, 0}));
    // An open line whose width comes from the vertex groups 40 and 41 instead of group 43; it gets
    // the other end style than the closed wide one.
    EXPECT_EQ(l.main[3].style, 1);
    EXPECT_EQ(l.main[4].kind, okWire);
    EXPECT_EQ(l.main[4].xy, (std::vector<double>{0, 0, 1000, 0}));
    ASSERT_EQ(l.boxes.texts.size(), 1u);
    EXPECT_TRUE(l.boxes.All().starts_with("LWPOLYLINE with 1 points in line ")) << l.boxes.All();
}

TEST(DXFReader, OurFilesReadBack)
{
    TempDir dir;
    TReport boxes;
    TQ5Layout layout;
    // The blank in the name tells whether saving and loading agree on it: it comes back as
    // "metal_3", with 3, the number in the name.
    layout.Layers = new TQ5Layer(0, 1, 0, "metal 3", 0xff, 0xff, -1, 0, true);
    TQ5Symbol* cell = layout.AddSymbol(1, "cell");
    vortest::Stored(cell->AddRectangle(0, 0, 1000, 2000, 0).Record());
    TQ5Symbol* main = layout.Symbols;
    vortest::Stored(main->AddCircle(5000, 5000, 1500, 0).Record());
    const double line[] = {0, 0, 5000, 0, 5000, 5000};
    // The same line without a width and with one of 400 nm. The first comes back as a wire of
    // width 0, the second as the outline of what it covers, a polygon.
    vortest::Stored(main->AddWire(line, 3, 0, 1, 0).Record());
    vortest::Stored(main->AddWire(line, 3, 400, 1, 0).Record());
    const TVorMatrix at(1, 0, 0, 1, 7000, 0);
    vortest::Stored(main->AddSymbolRef(1, &at).Record());
    // The two spans are those of the whole array, 20000 over two columns and 30000 over three
    // rows, so the step is 10000 nm in both directions.
    vortest::Stored(main->AddArray(1, 0, 0, 20000, 0, 0, 30000, 2, 3, 1, 0).Record());
    {
        TUnitAnswer answer(true);
        ASSERT_TRUE(Save(layout, dir / "ours.dxf", 4)) << boxes.All();
        EXPECT_EQ(EzdxfComplaints(dir.Path(), dir / "ours.dxf"), "");
    }
    TLoaded l;
    TUnitAnswer answer(true);
    ASSERT_TRUE(Load(l.layout, dir / "ours.dxf", answer)) << l.boxes.All();
    EXPECT_NE(l.layout.GetLayer(u"metal_3"), nullptr);
    EXPECT_EQ(l.layout.GetLayer(u"metal_3")->LayerNumber, 3);
    // The file holds these two as blocks. They must come back empty: the drawing's own objects
    // belong in the main symbol and would otherwise be there twice.
    for (const char* name : {"*MODEL_SPACE", "*PAPER_SPACE"}) {
        ASSERT_NE(l.layout.FindSymbol(name), nullptr) << name;
        EXPECT_TRUE(Objects(l.layout.FindSymbol(name)).empty()) << name;
    }
    const TQ5Symbol* readCell = l.layout.FindSymbol("cell");
    ASSERT_NE(readCell, nullptr);
    const std::vector<TRead> objects = Objects(l.layout.FindSymbol(-1));
    std::vector<int> kinds;
    for (const TRead& o : objects)
        kinds.push_back(o.kind);
    // The circle, the two lines, the single reference, and then the array of 2 by 3 as six
    // references: ten objects, with the references at indices 3 to 9.
    EXPECT_EQ(kinds, (std::vector<int>{okCircle, okWire, okPoly, okSymbol, okSymbol, okSymbol, okSymbol, okSymbol,
                                       okSymbol, okSymbol}));
    EXPECT_EQ(objects[0].xy, (std::vector<double>{5000, 5000, 1500}));
    EXPECT_EQ(objects[1].xy, (std::vector<double>(line, line + 6)));
    EXPECT_EQ(objects[1].width, 0);
    EXPECT_EQ(objects[3].matrix.dx, 7000);
    // The last element of the array, second column and third row: 1 * 10000 across and 2 * 10000
    // up.
    EXPECT_EQ(objects[9].matrix.dx, 10000);
    EXPECT_EQ(objects[9].matrix.dy, 20000);
    EXPECT_EQ(Objects(readCell).size(), 1u);
}

TEST(DXFReader, EzdxfFilesOfBothReleases)
{
    if (!HasEzdxf())
        GTEST_SKIP() << "python3-ezdxf is not installed";
    // The older release has no lightweight polylines, ellipses or splines, so the script adds
    // those only for the later one and the expected lists differ by them.
    for (const char* release : {"R12", "R2000"}) {
        TempDir dir;
        const std::string out = RunEzdxf(
            dir.Path(),
            std::string("doc = ezdxf.new('") + release + "')\n"
            "doc.layers.add('M2')\n"
            "blk = doc.blocks.new(name='CELL')\n"
            "blk.add_line((0, 0), (1, 0), dxfattribs={'layer': 'M2'})\n"
            "msp = doc.modelspace()\n"
            "msp.add_polyline2d([(0, 0, 0, 0, 1), (10, 0, 0, 0, 0)], format='xyseb', dxfattribs={'layer': 'M2'})\n"
            "msp.add_arc((0, 0), 2, 0, 90, dxfattribs={'layer': 'M2'})\n"
            "msp.add_blockref('CELL', (5, 5), dxfattribs={'rotation': 90})\n"
            "if doc.dxfversion != 'AC1009':\n"
            "    msp.add_lwpolyline([(0, 0), (4, 0), (4, 4)], close=True, dxfattribs={'layer': 'M2'})\n"
            "    msp.add_ellipse((0, 0), major_axis=(3, 0), ratio=0.5, dxfattribs={'layer': 'M2'})\n"
            "    msp.add_open_spline([(0, 0), (1, 2), (3, 2), (4, 0)], degree=3, dxfattribs={'layer': 'M2'})\n"
            "doc.saveas(path)\n"
            "print('written')\n",
            dir / "ezdxf.dxf");
        ASSERT_NE(out.find("written"), std::string::npos) << out;
        TLoaded l;
        TUnitAnswer answer(true);
        ASSERT_TRUE(Load(l.layout, dir / "ezdxf.dxf", answer)) << release << l.boxes.All();
        std::vector<std::string> kinds;
        std::vector<size_t> sizes;
        for (const TRead& o : Objects(l.layout.FindSymbol(-1))) {
            kinds.push_back(o.kind == okWire ? "wire" : o.kind == okPoly ? "polygon" : o.kind == okSymbol ? "insert"
                                                                                                            : "other");
            // An insert has a matrix and no coordinates of its own, hence its 0 in the lists
            // below.
            sizes.push_back(o.xy.size() / 2);
        }
        if (std::string(release) == "R12") {
            EXPECT_EQ(kinds, (std::vector<std::string>{"wire", "wire", "insert"})) << release;
            // 363 points for the half turn with its two vertices, as in CurvesAtHalfADegree, and
            // 90 * 2 + 1 = 181 for the quarter arc.
            EXPECT_EQ(sizes, (std::vector<size_t>{363, 181, 0})) << release;
        } else {
            // The whole ellipse encloses its area: a polygon.
            EXPECT_EQ(kinds, (std::vector<std::string>{"wire", "wire", "insert", "polygon", "polygon", "wire"}))
                << release;
            EXPECT_EQ(sizes, (std::vector<size_t>{363, 181, 0, 3, 722, 40})) << release;
        }
        EXPECT_TRUE(l.boxes.texts.empty()) << release << l.boxes.All();
        const TQ5Symbol* cell = l.layout.FindSymbol("CELL");
        ASSERT_NE(cell, nullptr) << release;
        ASSERT_EQ(Objects(cell).size(), 1u) << release;
        EXPECT_EQ(Objects(cell)[0].xy, (std::vector<double>{0, 0, 1000, 0})) << release;
        EXPECT_EQ(l.layout.GetLayer(u"M2")->LayerNumber, 2) << release;
    }
}

TEST(DXFReader, DeBoorOfALine)
{
    // Degree 1 with knots 0, 0, 1, 1: the straight line between the points.
    const double t[] = {0, 0, 1, 1}, c[] = {2, 6};
    // 0.25 lies between the knots 0 and 1, a quarter of the way from 2 to 6: 0.75 * 2 + 0.25 * 6 =
    // 3.
    EXPECT_DOUBLE_EQ(TOpenDXF::deBoor(1, 0.25, t, c, 1), 3);
}

TEST(DXFReader, ConnectsWiresThatMeet)
{
    TempDir dir;
    // The first two lines share the point (1, 0) and should become one wire of three points; the
    // third touches neither and must stay as it is.
    WriteFile(dir / "lines.dxf",
              Drawing(G({{0, "LINE"}, {8, "M1"}, {10, "0"}, {20, "0"}, {11, "1"}, {21, "0"}}) +
                      G({{0, "LINE"}, {8, "M1"}, {10, "1"}, {20, "0"}, {11, "1"}, {21, "1"}}) +
                      G({{0, "LINE"}, {8, "M1"}, {10, "5"}, {20, "5"}, {11, "6"}, {21, "5"}})));
    TLoaded l;
    TUnitAnswer answer(true);
    answer.connect = true;
    ASSERT_TRUE(Load(l.layout, dir / "lines.dxf", answer)) << l.boxes.All();
    std::vector<size_t> points;
    for (const TRead& o : Objects(l.layout.FindSymbol(-1)))
        points.push_back(o.kind == okWire ? o.xy.size() / 2 : 0);
    // Sorted because the test is about which wires result, not about the order in which joining
    // leaves them.
    std::sort(points.begin(), points.end());
    EXPECT_EQ(points, (std::vector<size_t>{2, 3}));
    // Joining must not leave a selection behind in the loaded layout.
    EXPECT_EQ(l.layout.FindSymbol(-1)->NumSelected, 0u);
}

TEST(DXFReader, NoCapAndNoDefaultOfOurOwn)
{
    TLoaded l;
    // A closed outline of 40,000 vertices keeps them all.
    std::string big = G({{0, "LWPOLYLINE"}, {8, "big"}, {70, "1"}});
    // 39,999 vertices along the x axis and one more off it make 40,000, which are 80,000
    // coordinates.
    for (int i = 0; i < 39999; ++i)
        big += G({{10, std::to_string(i)}, {20, "0"}});
    big += G({{10, "0"}, {20, "5"}});
    const std::string tables =
        Section("TABLES", G({{0, "TABLE"}, {2, "LAYER"}, {0, "LAYER"}, {2, "1"}, {0, "LAYER"}, {2, "2"}, {0, "LAYER"},
                             {2, "100"}, {0, "LAYER"}, {2, "L5D3"}, {0, "LAYER"}, {2, "Layer 7 Datatype 2"},
                             {0, "LAYER"}, {2, "Layer_9"}, {0, "LAYER"}, {2, "M2"}, {0, "ENDTAB"}}));
    // Entities that name no layer lie on layer "0", as the format says.
    LoadText(l, tables + Section("ENTITIES", big + G({{0, "CIRCLE"}, {40, "1"}, {0, "LINE"}, {8, ""}, {11, "1"}})) +
                    G({{0, "EOF"}}));
    ASSERT_TRUE(l.read) << l.boxes.All();
    ASSERT_EQ(l.main.size(), 3u);
    EXPECT_EQ(l.main[0].xy.size(), 80000u);
    const TQ5Layer* zero = l.layout.GetLayer(u"0");
    ASSERT_NE(zero, nullptr);
    EXPECT_EQ(l.main[1].layer, zero->Id);
    EXPECT_EQ(l.main[2].layer, zero->Id);
    EXPECT_TRUE(l.boxes.texts.empty()) << l.boxes.All();
    // Numbers and datatypes are read from the names in several spellings. M2 asks for 2, which the
    // layer called "2" has already, so it gets 101, one above the highest number in the table. In
    // LayersSolidsAndInserts, where nothing else claims it, M2 does get 2.
    const struct {
        const char16_t* name;
        int number, datatype;
    } layers[] = {{u"1", 1, 0}, {u"2", 2, 0}, {u"100", 100, 0}, {u"L5D3", 5, 3}, {u"Layer 7 Datatype 2", 7, 2},
                  {u"Layer_9", 9, 0}, {u"M2", 101, 0}};
    for (const auto& c : layers) {
        const TQ5Layer* layer = l.layout.GetLayer(c.name);
        ASSERT_NE(layer, nullptr) << QString::fromStdU16String(c.name).toStdString();
        EXPECT_EQ(layer->LayerNumber, c.number) << QString::fromStdU16String(c.name).toStdString();
        EXPECT_EQ(layer->Datatype, c.datatype) << QString::fromStdU16String(c.name).toStdString();
    }
}

TEST(DXFReader, NumbersThatCannotBeRead)
{
    // Some of these are texts that C's own number parsing would accept at least in part: "nan" and
    // "inf" as such, "1,5" as 1. 1e999 is well formed but too large for a double. All are refused
    // alike, whatever the locale.
    for (const char* bad : {"nan", "inf", "-inf", "1e999", "1,5", "", "abc"}) {
        TLoaded l;
        // Line 10 holds the bad radius; the circle after it is read.
        LoadText(l, Drawing(G({{0, "CIRCLE"}, {8, "A"}, {40, bad}, {0, "CIRCLE"}, {8, "A"}, {40, "2"}})));
        ASSERT_TRUE(l.read) << bad;
        // Only the entity with the bad number is lost. A radius of 2000 shows that the remaining
        // circle is the second one.
        ASSERT_EQ(l.main.size(), 1u) << bad;
        EXPECT_EQ(l.main[0].xy[2], 2000) << bad;
        EXPECT_EQ(l.boxes.All(), "Line 10: '" + std::string(bad) +
                                     "' is not a number that can be read; the entity is left out.\n")
            << bad;
    }
}

// The errors and notices of one load come in one box.
TEST(DXFReader, TheTextsOfALoadComeInOneBox)
{
    TLoaded l;
    LoadText(l, Drawing(G({{0, "CIRCLE"}, {8, "A"}, {40, "nan"}, {0, "CIRCLE"}, {8, "A"}, {40, "abc"}, {0, "MTEXT"},
                           {8, "A"}, {1, "note"}, {0, "CIRCLE"}, {8, "A"}, {40, "2"}})));
    ASSERT_TRUE(l.read);
    EXPECT_EQ(l.main.size(), 1u);
    // Two bad numbers and one kind of entity that is not read make three texts in one box, with a
    // blank line between them. The summary of unread entities comes after the errors.
    ASSERT_EQ(l.boxes.texts.size(), 1u) << l.boxes.All();
    const std::string text = l.boxes.All();
    EXPECT_NE(text.find("'nan' is not a number"), std::string::npos) << text;
    EXPECT_NE(text.find("the entity is left out.\n\nLine "), std::string::npos) << text;
    EXPECT_NE(text.find("'abc' is not a number"), std::string::npos) << text;
    EXPECT_NE(text.find("\n\nEntities that are not read: 1 MTEXT."), std::string::npos) << text;
}

TEST(DXFReader, DamagedFilesSayWhatTheyKept)
{
    const std::string two = G({{0, "SECTION"}, {2, "ENTITIES"}, {0, "CIRCLE"}, {8, "A"}, {40, "1"}, {0, "CIRCLE"},
                               {8, "A"}, {40, "2"}});
    const struct {
        const char* what;
        std::string text;
        size_t kept;
        const char* error;
    } cases[] = {
        // The entity read when the file ended may lack groups: it is left out.
        {"cut inside an entity", two + G({{0, "CIRCLE"}, {8, "A"}}) + "40\n", 2, "ends in line 21 before its end"},
        {"cut after its entities", two, 1, "ends in line 16 before its end"},
        {"no group code", two + "4x\n1\n" + G({{0, "ENDSEC"}, {0, "EOF"}}), 1,
         "Line 17: '4x' is no group code: the file is damaged."},
        // 37 bytes of a file that ends after a group code.
        {"no value", "0\nSECTION\n2\nENTITIES\n0\nCIRCLE\n40\n1\n0\n", 0, "ends in line 9 before its end"},
    };
    for (const auto& c : cases) {
        TLoaded l;
        LoadText(l, c.text);
        // Damage after the start of the entities still counts as a successful read; the layout's
        // Incomplete flag is what tells that something is missing.
        ASSERT_TRUE(l.read) << c.what << l.boxes.All();
        EXPECT_TRUE(l.layout.Incomplete) << c.what;
        EXPECT_EQ(l.main.size(), c.kept) << c.what;
        ASSERT_EQ(l.boxes.texts.size(), 1u) << c.what << l.boxes.All();
        EXPECT_NE(l.boxes.All().find(c.error), std::string::npos) << c.what << l.boxes.All();
        // A short file must not be taken for one that ran out of layers.
        EXPECT_EQ(l.boxes.All().find("too many layers"), std::string::npos) << c.what;
    }
    // Holds the text of the last case to the 37 bytes its comment names.
    EXPECT_EQ(std::string("0\nSECTION\n2\nENTITIES\n0\nCIRCLE\n40\n1\n0\n").size(), 37u);
}

// A code page the reader does not know is said with what was read instead,
// the names as ezdxf reads them (the DXF default); from release 2007 on the
// file is UTF-8 whatever its code page.
TEST(DXFReader, UnknownCodePageIsSaid)
{
    const struct {
        const char* version;
        const char* codePage;
        std::u16string layer;
        std::string notice;
    } cases[] = {
        {"AC1015", "ANSI_9999", u"M\u00e4",
         "The drawing's code page \"ANSI_9999\" is not known: its names and texts were read as UTF-8 where they are, "
         "else as ANSI_1252.\n"},
        {"AC1015", "ansi_1252", u"M\u00e4", ""},
        {"AC1021", "ANSI_9999", u"M\u00e4", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.version) + " " + c.codePage);
        // The same name in two encodings: two bytes of UTF-8 for the later release, and the single
        // byte E4 for the earlier one. That byte alone is not valid UTF-8, so the reader falls
        // back to the code page, where it is the same letter. All three cases therefore expect one
        // layer name.
        const std::string name = std::string(c.version) == "AC1021" ? "M\xc3\xa4" : "M\xe4";
        TLoaded l;
        LoadText(l, Section("HEADER", G({{9, "$ACADVER"}, {1, c.version}, {9, "$DWGCODEPAGE"}, {3, c.codePage}})) +
                        Drawing(G({{0, "CIRCLE"}, {8, name}, {10, "1"}, {20, "2"}, {40, "3"}})));
        ASSERT_TRUE(l.read);
        ASSERT_EQ(l.main.size(), 1u);
        const TQ5Layer* layer = l.layout.GetLayer(c.layer.c_str());
        ASSERT_NE(layer, nullptr);
        EXPECT_EQ(l.main[0].layer, layer->Id);
        // An empty notice means that the load said nothing. The second case also shows that a
        // known code page is recognised in small letters.
        EXPECT_EQ(l.boxes.All(), c.notice);
    }
}

TEST(DXFReader, WhatIsNotReadIsNamed)
{
    TLoaded l;
    LoadText(l, Drawing(G({{0, "INSERT"}, {2, "ghost"}, {0, "INSERT"}, {2, "ghost"}, {10, "5"}, {0, "REGION"},
                           {8, "A"}, {0, "MTEXT"}, {8, "A"}, {1, "note"}, {0, "REGION"}, {0, "VIEWPORT"},
                           {0, "POLYLINE"}, {8, "A"}, {70, "64"}, {0, "VERTEX"}, {10, "1"}, {0, "SEQEND"},
                           // A boundary of two vertices encloses nothing.
                           {0, "HATCH"}, {8, "A"}, {91, "1"}, {92, "2"}, {72, "0"}, {73, "1"}, {93, "2"},
                           {10, "0"}, {20, "0"}, {10, "1"}, {20, "1"}, {75, "0"}})));
    ASSERT_TRUE(l.read);
    // The unread kinds are listed by name, not in the order of the file, where a REGION comes
    // first.
    EXPECT_EQ(l.boxes.All(), "HATCH in line 42: no boundary that encloses an area, it is ignored.\n"
                             "The block 'ghost' is placed 2 times but not defined in the file: its instances are "
                             "empty.\nEntities that are not read: 1 MTEXT, 1 POLYLINE (mesh), 2 REGION.\n");
}

// Boundaries nested thousands deep would keep the join busy for hours: the
// hatch is left out with a word, the rest of the drawing is read.
TEST(DXFReader, HatchOfBoundariesNestedTooDeep)
{
    // Square i reaches from i - 20000 to 20000 - i, one unit further in on every side than the one
    // before, down to a square of 2 by 2 units. At the centre all 20,000 lie over one another.
    constexpr int kLoops = 20000;
    std::string hatch = G({{0, "HATCH"}, {8, "A"}, {91, std::to_string(kLoops)}});
    for (int i = 0; i < kLoops; ++i)
        hatch += HatchSquare(i - kLoops, i - kLoops, kLoops - i, kLoops - i);
    hatch += G({{75, "0"}});
    TLoaded l;
    LoadText(l, Drawing(hatch + G({{0, "CIRCLE"}, {8, "A"}, {10, "1"}, {20, "2"}, {40, "3"}})));
    ASSERT_TRUE(l.read);
    // The circle after the hatch is the only object, so giving up on the hatch did not end the
    // read.
    ASSERT_EQ(l.main.size(), 1u);
    EXPECT_EQ(l.main[0].kind, okCircle);
    EXPECT_EQ(l.boxes.All(), "HATCH in line 6: its 20000 boundaries lie too many inside one another to be joined; it "
                             "is ignored.\n");
}

// A hatch of many boundaries is joined in pieces: an outline with
// thousands of islands, and cells of boundaries nested hundreds deep cut
// where pieces meet. The pieces cover what the whole hatch covers, each
// place once.
TEST(DXFReader, LargeHatchesAreJoinedInPiecesThatTile)
{
    // One hatch to try, with the results worked out beforehand: the number of its boundaries, the
    // area it covers and the number of polygons it would give if joined in one go.
    struct TCase {
        std::string boundaries;
        int count = 0;
        double whole = 0;      // square drawing units
        size_t together = 0;   // polygons when joined at once
    } islands, nested;
    constexpr int kSide = 80;
    islands.boundaries = HatchSquare(-10, -10, 20 * kSide, 20 * kSide);
    for (int i = 0; i < kSide; ++i)
        for (int j = 0; j < kSide; ++j)
            islands.boundaries += HatchSquare(20 * i, 20 * j, 20 * i + 10, 20 * j + 10);
    islands.count = kSide * kSide + 1;
    // The outline runs from -10 to 1600, a side of 1610, and the 6400 islands take out 100 square
    // units each: 2,592,100 - 640,000 = 1,952,100. Joined at once this is a single polygon with
    // its holes.
    islands.whole = (20.0 * kSide + 10) * (20.0 * kSide + 10) - kSide * kSide * 100.0;
    islands.together = 1;
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 3; ++j)
            for (int d = 0; d < 300; ++d) {
                // Square d of a cell has a side of 900 - 2d. Under alternate filling the even ones
                // add their area and the odd ones take theirs away, which leaves 150 rings in each
                // of the 18 cells.
                nested.boundaries += HatchSquare(1000 * i + d, 1000 * j + d, 1000 * i + 900 - d, 1000 * j + 900 - d);
                ++nested.count;
                nested.whole += (d % 2 ? -1.0 : 1.0) * (900 - 2 * d) * (900 - 2 * d);
            }
    nested.together = 6 * 3 * 150;
    for (const TCase* c : {&islands, &nested}) {
        SCOPED_TRACE(c->count);
        TLoaded l;
        LoadText(l, Drawing(G({{0, "HATCH"}, {8, "A"}, {91, std::to_string(c->count)}}) + c->boundaries +
                            G({{75, "0"}})));
        ASSERT_TRUE(l.read);
        EXPECT_TRUE(l.boxes.texts.empty()) << l.boxes.All();
        vorclip::Paths64 pieces;
        double sum = 0;
        for (const TRead& o : l.main) {
            ASSERT_EQ(o.kind, okPoly);
            vorclip::Path64& p = pieces.emplace_back();
            // Twice the signed area of the piece: its sign gives the direction, its absolute value
            // goes into the sum.
            double twice = 0;
            for (size_t i = 0; i < o.xy.size(); i += 2) {
                p.push_back({std::llround(o.xy[i]), std::llround(o.xy[i + 1])});
                const size_t k = (i + 2) % o.xy.size();
                twice += o.xy[i] * o.xy[k + 1] - o.xy[k] * o.xy[i + 1];
            }
            // Pieces have to run the same way round, or overlapping ones would cancel in the
            // non-zero union below and an overlap would look like a gap.
            if (twice < 0)
                std::reverse(p.begin(), p.end());
            sum += std::fabs(twice) / 2;
        }
        // Shapes are cut where pieces meet, or nothing here is tried.
        EXPECT_GT(pieces.size(), c->together);
        // Adds up the pieces one by one, so an overlap makes it too large. Together with the area
        // of the union further down it proves the tiling: if both equal the expected area, no
        // place is covered twice and none is missed. The factor 1e6 turns square units into square
        // nanometres. The comparison can be exact because the corners are whole nanometres and the
        // sums stay within what a double holds exactly.
        EXPECT_EQ(sum, c->whole * 1e6);
        vorclip::Paths64 united;
        ASSERT_TRUE(vorclip::BooleanOp(vorclip::ClipType::Union, vorclip::FillRule::NonZero, pieces, {}, united));
        double covered = 0;
        for (const vorclip::Path64& p : united)
            for (size_t i = 0; i < p.size(); ++i) {
                const vorclip::Point64& u = p[i];
                // Holes in the union run the other way round and so subtract themselves from the
                // covered area.
                const vorclip::Point64& v = p[(i + 1) % p.size()];
                covered += (static_cast<double>(u.x) * static_cast<double>(v.y) -
                            static_cast<double>(v.x) * static_cast<double>(u.y)) / 2;
            }
        EXPECT_EQ(covered, c->whole * 1e6);
    }
}

// A cancel while a hatch's boundaries are joined ends the load there,
// without the hatch.
TEST(DXFReader, CancelWhileAHatchIsJoined)
{
    // Asks to cancel from the poll after the one of the file's last group.
    class TCancelAfterTheLastGroup : public TFormatHost {
    public:
        // Once set the flag stays set, even if a later report names a lower percentage.
        void Progress(int percent, const std::string&) override { last_ = last_ || percent == 100; }
        // Polls are counted only after 100 per cent was reported, as the right side is not
        // evaluated before. The first of them still answers no, the second and later ones yes.
        bool CancelRequested() const override { return last_ && ++polls_ > 1; }

    private:
        std::atomic<bool> last_{false};
        // Mutable because the poll is a const method that has to count; atomic so that polls and
        // progress reports may come from different threads.
        mutable std::atomic<int> polls_{0};
    };
    TempDir dir;
    // No EOF: the group that ends the hatch is the file's last.
    WriteFile(dir / "in.dxf", G({{0, "SECTION"}, {2, "ENTITIES"}, {0, "HATCH"}, {8, "A"}, {91, "2"}}) +
                                  HatchSquare(0, 0, 30, 30) + HatchSquare(10, 10, 20, 20) +
                                  G({{75, "0"}, {0, "ENDSEC"}}));
    TUnitAnswer answer(true);
    TQ5Layout layout;
    TCancelAfterTheLastGroup host;
    // The reader is used directly here, not through Load, so that this host can be handed to it.
    TOpenDXF reader(&layout, (dir / "in.dxf").string(), &host);
    // A cancel in mid-file is no failure: the read succeeds, is marked as incomplete and leaves
    // one message.
    EXPECT_TRUE(reader.Read());
    EXPECT_TRUE(reader.Incomplete());
    const auto messages = host.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "Reading was cancelled.");
    // The hatch was the only entity, so an empty main symbol shows that no half-joined part of it
    // was stored.
    EXPECT_TRUE(Objects(layout.FindSymbol(-1)).empty());
}

TEST(DXFReader, SplinesWhoseCountsDoNotFit)
{
    const std::string points = G({{10, "0"}, {20, "0"}, {10, "1"}, {20, "2"}, {10, "3"}, {20, "2"}, {10, "4"},
                                  {20, "0"}});
    // What is left of the spline in each case: with unusable knots the curve is still sampled, at
    // 40 points; with a degree of 5 for four control points the line goes straight through those
    // four; with fit points alone it goes through those three. Without any points there is no
    // object, only the notice.
    const struct {
        const char* what;
        std::string groups;
        size_t points;
        const char* notice;
    } cases[] = {
        {"too few knots", G({{71, "3"}, {40, "0"}, {40, "1"}}) + points, 40, "2 knots for 4 control points of degree 3: uniform knots are used."},
        {"degree beyond the points", G({{71, "5"}}) + points, 4, "degree 5 for 4 control points: read as lines through the control points."},
        {"fit points only", G({{71, "3"}, {11, "0"}, {21, "0"}, {11, "2"}, {21, "1"}, {11, "4"}, {21, "0"}}), 3,
         "3 fit points and no control points: read as lines through the fit points."},
        {"nothing", G({{71, "3"}}), 0, "no control points, it is ignored."},
    };
    for (const auto& c : cases) {
        TLoaded l;
        LoadText(l, Drawing(G({{0, "SPLINE"}, {8, "A"}}) + c.groups));
        ASSERT_TRUE(l.read) << c.what;
        // The case without points expects no object at all, which is also why the size is checked
        // only for the others.
        ASSERT_EQ(l.main.size(), c.points ? 1u : 0u) << c.what;
        if (c.points) {
            EXPECT_EQ(l.main[0].xy.size() / 2, c.points) << c.what;
        }
        EXPECT_EQ(l.boxes.All(), "SPLINE in line 6: " + std::string(c.notice) + "\n") << c.what;
    }
}

TEST(DXFReader, ClosedOutlinesOfNoWidthStayPolygonsInGdsII)
{
    TempDir dir;
    // An open polyline that comes back to its start, and a closed one.
    WriteFile(dir / "closed.dxf",
              Drawing(G({{0, "POLYLINE"}, {8, "A"}, {66, "1"}, {70, "0"}}) + Vertex(0, 0) + Vertex(5, 0) +
                      Vertex(5, 5) + Vertex(0, 0) + G({{0, "SEQEND"}}) +
                      G({{0, "LWPOLYLINE"}, {8, "A"}, {70, "1"}, {10, "10"}, {20, "0"}, {10, "15"}, {20, "0"},
                         {10, "15"}, {20, "5"}})));
    TReport boxes;
    {
        TQ5Layout layout;
        TUnitAnswer answer(true);
        ASSERT_TRUE(Load(layout, dir / "closed.dxf", answer)) << boxes.All();
        ASSERT_TRUE(Save(layout, dir / "closed.gds", 3)) << boxes.All();
    }
    TQ5Layout gds;
    ASSERT_TRUE(gds.LoadFile((dir / "closed.gds").string(), 0)) << boxes.All();
    // The loaded file may bring no main symbol; then its first symbol is looked at.
    const std::vector<TRead> objects = Objects(gds.FindSymbol(-1) ? gds.FindSymbol(-1) : gds.Symbols);
    ASSERT_EQ(objects.size(), 2u);
    for (const TRead& o : objects)
        EXPECT_EQ(o.kind, okPoly);
    // Three corners, without the fourth vertex that repeats the first: the outline was a polygon
    // before it was saved, not a line of no width.
    EXPECT_EQ(objects[0].xy, (std::vector<double>{0, 0, 5000, 0, 5000, 5000}));
}

// A text whose height its record cannot keep (whole nanometres up to
// 2^31 - 1) is left out with a notice that says so; the rest arrives.
TEST(DXFReader, ATextOfAHeightItsRecordCannotKeepIsLeftOutAndSaid)
{
    // At 1000 nm per unit 2147483 becomes 2,147,483,000 nm, just under the limit of 2,147,483,647.
    // A height of 0 is kept, but the smallest positive double is not 0 and too small for a whole
    // nanometre, so it is left out like the negative one.
    const struct {
        const char* height;   // in micrometres
        bool kept;
    } cases[] = {
        {"1e300", false}, {"9.3e18", false}, {"4.9e-324", false}, {"-2", false},
        {"2", true},      {"2147483", true}, {"0", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.height);
        TLoaded l;
        LoadText(l, Drawing(G({{0, "TEXT"}, {8, "A"}, {10, "1"}, {20, "2"}, {40, c.height}, {1, "Ab"},
                               {0, "CIRCLE"}, {8, "A"}, {40, "2"}})));
        ASSERT_TRUE(l.read);
        // Texts arrive as objects of kind okScript. The circle after the text is counted apart, to
        // show that the loss of the text does not touch what follows.
        const auto texts = std::count_if(l.main.begin(), l.main.end(), [](const TRead& o) { return o.kind == okScript; });
        const auto circles = std::count_if(l.main.begin(), l.main.end(), [](const TRead& o) { return o.kind == okCircle; });
        EXPECT_EQ(texts, c.kept ? 1 : 0);
        EXPECT_EQ(circles, 1);
        const std::string said = "1 entity holds values beyond what its record can keep and was left out.";
        // Compares two truth values, so the notice must appear when the text is left out and must
        // be absent when it is kept.
        EXPECT_EQ(l.boxes.All().find(said) != std::string::npos, !c.kept) << l.boxes.All();
    }
}

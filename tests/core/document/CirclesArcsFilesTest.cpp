// Circles and arcs through the document: saved in every format's best form
// and read back, read by klayout, edited by the properties command, and
// the bounds of symbols that hold records without a box of their own.
#include "core/document/SaveTestSupport.h"
#include "core/document/SymbolTestSupport.h"

#include "components/KtDialogEntries.h"
#include "core/document/Q5Engine.h"
#include "core/document/Q5UndoList.h"
#include "core/formats/stream/GDSFormat.h"
#include "core/objects/DpArc.h"
#include "core/objects/DpCircle.h"
#include "core/objects/DpPoly.h"
#include "core/objects/DpRect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>
#include "common/TestSupport.h"

namespace fs = std::filesystem;

using namespace vortest;

namespace {

using Words = std::vector<uint64_t>;

// Assign writes the circle into the zeroed words in place, so the five words must cover its whole
// length. Starting from zeros also lets two records be compared word by word. The layer is an id
// within a layout, not a layer number.
Words CircleRec(double cx, double cy, double r, int layer)
{
    Words w(5, 0);
    reinterpret_cast<TDpCircle*>(w.data())->Assign(cx, cy, r, layer);
    return w;
}

// The eight words hold one whole arc. Unless constant is set, the radius runs from the start
// point's distance to the end point's: centre (20000, 0), start (21000, 0) and end (20000, 3000)
// give a radius growing from 1000 to 3000.
Words ArcRec(double cx, double cy, double sx, double sy, double ex, double ey, int n, bool cw, bool constant,
             int layer)
{
    Words w(8, 0);
    reinterpret_cast<TDpArc*>(w.data())->Assign(cx, cy, sx, sy, ex, ey, n, cw, constant, layer);
    return w;
}

// The records of these kinds in every symbol, in order, their layer word
// replaced by the layer's number (the ids of a loaded layout are its own).
std::vector<Words> Curves(const TQ5Layout& layout)
{
    std::vector<Words> out;
    for (const TQ5Symbol* s = layout.Symbols; s; s = s->Next) {
        // A list ends at a null pointer or at a record of length zero, so both are tested before
        // the record is used.
        for (const TVorObject* r = s->GetObjectList(); r && r->Length(); r = r->NextObject()) {
            if (r->Kind() != okCircle && r->Kind() != okArc)
                continue;
            // A copy of the record's words, so that setting the layer below leaves the layout
            // untouched.
            Words w(r->Words(), r->Words() + r->Length());
            const TQ5Layer* l = layout.GetLayer(r->GetLayer());
            // An id without a layer becomes -1, a number that no layer added here has, so a record
            // that lost its layer compares unequal.
            reinterpret_cast<TVorObject*>(w.data())->SetLayer(l ? l->LayerNumber : -1);
            out.push_back(w);
        }
    }
    return out;
}

// Searches the symbols in list order and returns null when no record is of this kind, so a caller
// has to test the result or count the kinds first. The pointer leads into the layout's own records
// and must not outlive them.
const TVorObject* First(const TQ5Layout& layout, int kind)
{
    for (const TQ5Symbol* s = layout.Symbols; s; s = s->Next)
        for (const TVorObject* r = s->GetObjectList(); r && r->Length(); r = r->NextObject())
            if (r->Kind() == kind)
                return r;
    return nullptr;
}

// Fills in a file dialog as a user would and saves through it. The filter picks the format: 1 goes
// with the .cif files here, 2 with .oas and 3 with .gds.
bool SaveAs(TQ5Layout& layout, const fs::path& file, int filter, bool plain = false)
{
    TKtFileDialog dialog(nullptr);
    dialog.FileName = file.string();
    dialog.FilterIndex = filter;
    dialog.NoVorantExtensions = plain;
    return layout.SaveFile(&dialog);
}

// A layout of layers 1 and 2 (ids 0 and 1) with a circle and an arc of
// each form on them.
void Fill(TQ5Layout& layout)
{
    layout.AddLayer(1, 0, u"");
    layout.AddLayer(2, 0, u"");
    // Everything goes into the first symbol: the circles on id 0, the arcs on id 1. The second
    // circle has half units in its centre and radius. The first arc is a quarter turn of radius
    // 2000; the second goes clockwise from the right to the top, thus through 270 degrees.
    TQ5Symbol* s = layout.Symbols;
    vortest::Stored(s->AddObject(vorrec::Build([r = symtest::Rec(CircleRec(0, 0, 1000, 0))] { return r; })).Record());
    vortest::Stored(s->AddObject(vorrec::Build([r = symtest::Rec(CircleRec(5000.5, -3000, 250.5, 0))] { return r; })).Record());
    vortest::Stored(s->AddObject(vorrec::Build([r = symtest::Rec(ArcRec(10000, 0, 12000, 0, 10000, 2000, 16, false, true, 1))] { return r; })).Record());
    vortest::Stored(s->AddObject(vorrec::Build([r = symtest::Rec(ArcRec(20000, 0, 21000, 0, 20000, 3000, 24, true, false, 1))] { return r; })).Record());
    layout.UpdateBounds();
}

// GDS-II of one cell with one path of a single point (width 200 at
// (1000, 2000) on layer 7).
std::string OnePointPath()
{
    std::string bytes;
    // Appends one record: four header bytes made from the type, the data type and the length of
    // the data, then the data. Each call adds to the end of the stream, so the calls below must
    // follow the order of the file format.
    auto rec = [&bytes](int type, int dt, const std::string& data) {
        uint8_t h[4];
        GDSRecordHeader(type, dt, data.size(), h);
        bytes.append(reinterpret_cast<const char*>(h), 4);
        bytes += data;
    };
    auto i2 = [](std::initializer_list<int> v) {
        std::string s;
        for (int x : v) {
            uint8_t b[2];
            EncodeGDSint2(x, b);
            s.append(reinterpret_cast<const char*>(b), 2);
        }
        return s;
    };
    // Coordinates and widths take four bytes each, where layers and times take two.
    auto i4 = [](std::initializer_list<double> v) {
        std::string s;
        for (double x : v) {
            uint8_t b[4];
            EncodeGDSint4(x, b);
            s.append(reinterpret_cast<const char*>(b), 4);
        }
        return s;
    };
    std::string units;
    // The two units of a GDS-II library: one database unit is 0.001 user units and 1e-9 metres, so
    // the coordinates below count nanometres.
    for (double x : {0.001, 1e-9}) {
        uint8_t b[8];
        EncodeGDSreal8(x, b);
        units.append(reinterpret_cast<const char*>(b), 8);
    }
    rec(grHEADER, gdInt2, i2({600}));
    // Twelve numbers are two times of six fields each: the last change and the last access.
    rec(grBGNLIB, gdInt2, i2({2026, 1, 1, 0, 0, 0, 2026, 1, 1, 0, 0, 0}));
    rec(grLIBNAME, gdAscii, GDSTextData("lib"));
    rec(grUNITS, gdReal8, units);
    rec(grBGNSTR, gdInt2, i2({2026, 1, 1, 0, 0, 0, 2026, 1, 1, 0, 0, 0}));
    rec(grSTRNAME, gdAscii, GDSTextData("top"));
    rec(grPATH, gdNone, "");
    rec(grLAYER, gdInt2, i2({7}));
    rec(grDATATYPE, gdInt2, i2({0}));
    rec(grWIDTH, gdInt4, i4({200}));
    // A single coordinate pair. Such a path is read as a circle with the path's width as its
    // diameter, so width 200 gives radius 100.
    rec(grXY, gdInt4, i4({1000, 2000}));
    rec(grENDEL, gdNone, "");
    rec(grENDSTR, gdNone, "");
    rec(grENDLIB, gdNone, "");
    // The padding depends on the length of the whole stream, so it is worked out after the last
    // record.
    bytes += std::string(GDSPadding(bytes.size()), '\0');
    return bytes;
}

} // namespace

// Saves, loads and saves again. The curves are compared by layer number and word by word, and the
// second file must equal the first byte for byte, so a value that drifts a little on each pass is
// caught as well.
TEST(CircleArcFiles, CifKeepsEveryRecordAndWritesTheSameFileAgain)
{
    TempDir dir;
    TReport boxes;
    TQ5Layout layout;
    Fill(layout);
    // A radius of half a unit would become 0 or 1 if the file kept whole numbers only.
    vortest::Stored(layout.Symbols->AddObject(vorrec::Build([r = symtest::Rec(CircleRec(-5000, 0, 0.5, 0))] { return r; })).Record());
    // An arc of 10000 nodes: more than a regular polygon may have.
    vortest::Stored(layout.Symbols->AddObject(vorrec::Build([r = symtest::Rec(ArcRec(0, 10000, 3000, 10000, 0, 13000, 10000, false, true, 1))] { return r; })).Record());
    const fs::path first = dir / "first.cif", second = dir / "second.cif";
    ASSERT_TRUE(SaveAs(layout, first, 1)) << boxes.All();
    EXPECT_EQ(boxes.Unwritten(), "");

    TQ5Layout back;
    ASSERT_TRUE(back.LoadFile(first.string(), 0)) << boxes.All();
    EXPECT_EQ(Curves(back), Curves(layout));
    int nodes = 0;
    // The other two arcs have 16 and 24 nodes, so a maximum of 10000 can only come from the large
    // one, with its count uncut.
    for (const Words& w : Curves(back))
        if (reinterpret_cast<const TVorObject*>(w.data())->Kind() == okArc)
            nodes = std::max(nodes, reinterpret_cast<const TDpArc*>(w.data())->GetNumNodes());
    EXPECT_EQ(nodes, 10000);
    ASSERT_TRUE(SaveAs(back, second, 1)) << boxes.All();
    EXPECT_EQ(ReadFile(second), ReadFile(first));
}

TEST(CircleArcFiles, CifCommentsWithCountsBeyondTheLimits)
{
    TempDir dir;
    TReport boxes;
    // A count the arc refuses keeps the outline behind it; one above the
    // arc's limit is kept at the limit.
    WriteFile(dir / "counts.cif", "DS 1 1 1;\n9 top;\nL L1;\n"
                                  "(Q5Arc 0 0 1000 0 0 1000 -5 0 1);\nP 0 0 1000 0 0 1000;\n"
                                  "(Q5Arc 0 0 1000 0 0 1000 70000 0 1);\nP 0 0 1000 0 0 1000;\n"
                                  "DF;\nC 1;\nE\n");
    TQ5Layout layout;
    ASSERT_TRUE(layout.LoadFile((dir / "counts.cif").string(), 0)) << boxes.All();
    const std::map<int, int> kinds = KindCounts(layout);
    // The file holds two outlines but only one polygon is read, the one behind the count of -5.
    // The outline after the arc of 70000 belongs to that arc and is not added beside it.
    EXPECT_EQ(kinds.count(okPoly) ? kinds.at(okPoly) : 0, 1);
    ASSERT_EQ(kinds.count(okArc) ? kinds.at(okArc) : 0, 1);
    // 70000 is lowered to 65535, the most nodes an arc keeps.
    EXPECT_EQ(static_cast<const TDpArc*>(First(layout, okArc))->GetNumNodes(), 65535);
    EXPECT_EQ(static_cast<const TDpPoly*>(First(layout, okPoly))->GetNumPoints(), 3u);
}

// A regular polygon's offset, an arc's start and an arc-shaped wire's width
// beyond what their records hold would wrap: the polygon behind each
// comment stands for the shape, a wire without one is left out, and the
// read says so once.
TEST(CircleArcFiles, CifShapesTheirRecordsCannotHoldAreReadAsTheirPolygons)
{
    TempDir dir;
    TReport boxes;
    WriteFile(dir / "far.cif", "DS 1 1 1;\n9 top;\nL L1;\n"
                               "(Q5RPoly 0 0 150000000000 0 4);\nP 0 0 1000 0 0 1000;\n"
                               "(Q5Arc 0 0 -150000000000 0 0 1000 36 0 1);\nP 0 0 1000 0 0 1000;\n"
                               "(Q5ArcWire 0 0 1000 0 0 1000 2000000000000000 0 36 0);\nP 0 0 1000 0 0 1000;\n"
                               "W 2000000000000000 0 0 1000 0;\n"
                               "(Q5RPoly 0 0 10 0 4);\nP 10 0 0 10 -10 0 0 -10;\n"
                               "DF;\nC 1;\nE\n");
    TQ5Layout layout;
    ASSERT_TRUE(layout.LoadFile((dir / "far.cif").string(), 0)) << boxes.All();
    // Three of the shapes out of range, the large regular polygon, the arc and the arc-shaped
    // wire, become the polygon that follows each of them. The plain wire has none and vanishes.
    // The last regular polygon, of radius 10, fits and keeps its kind, which shows that only the
    // values decide.
    const std::map<int, int> kinds = KindCounts(layout);
    EXPECT_EQ(kinds.count(okPoly) ? kinds.at(okPoly) : 0, 3);
    EXPECT_EQ(kinds.count(okRPoly) ? kinds.at(okRPoly) : 0, 1);
    // Each count is 0 or 1 for a kind in the map, so the sum is 0 only when all three kinds are
    // missing.
    EXPECT_EQ(kinds.count(okArc) + kinds.count(okRing) + kinds.count(okWire), 0u);
    // Four shapes are out of range, yet the list must hold exactly one message.
    EXPECT_EQ(boxes.texts,
              std::vector<std::u16string>{u"Some shapes hold values beyond what their records can keep (a regular "
                                          u"polygon's radius, an arc's points, a wire's width).\nThey were read as "
                                          u"the polygons the file gives for them, or left out where it gives none."});
}

// Starts from a GDS-II path of one point, which is read as a circle, and sends that circle through
// the other formats: OASIS must return the same record, GDS-II a polygon around it.
TEST(CircleArcFiles, CirclesKeepTheirFormInOasisAndBecomeOutlinesInGds)
{
    TempDir dir;
    TReport boxes;
    WriteFile(dir / "path.gds", OnePointPath());
    TQ5Layout gds;
    ASSERT_TRUE(gds.LoadFile((dir / "path.gds").string(), 0)) << boxes.All();
    const auto* read = static_cast<const TDpCircle*>(First(gds, okCircle));
    // Stops here when no circle was read, since the pointer is used next.
    ASSERT_NE(read, nullptr);
    double v[3];
    read->GetData(v);
    // The data are the centre and then the radius, half of the path's width of 200.
    EXPECT_EQ(std::vector<double>(v, v + 3), (std::vector<double>{1000, 2000, 100}));

    // OASIS holds the circle itself, through two saves.
    boxes.Clear();
    ASSERT_TRUE(SaveAs(gds, dir / "a.oas", 2)) << boxes.All();
    EXPECT_EQ(boxes.Unwritten(), "");
    TQ5Layout oasis;
    ASSERT_TRUE(oasis.LoadFile((dir / "a.oas").string(), 0)) << boxes.All();
    // The second file is written from what was read, not from the first layout, so a loss in
    // either reading or writing shows up.
    ASSERT_TRUE(SaveAs(oasis, dir / "b.oas", 2)) << boxes.All();
    TQ5Layout again;
    ASSERT_TRUE(again.LoadFile((dir / "b.oas").string(), 0)) << boxes.All();
    EXPECT_EQ(Curves(again), Curves(gds));
    // Two empty lists would also be equal, so the one circle is counted too.
    EXPECT_EQ(Curves(again).size(), 1u);

    // GDS-II has no circle: its outline, with the circle's box.
    ASSERT_TRUE(SaveAs(gds, dir / "b.gds", 3)) << boxes.All();
    EXPECT_EQ(boxes.Unwritten(), "");
    TQ5Layout outline;
    ASSERT_TRUE(outline.LoadFile((dir / "b.gds").string(), 0)) << boxes.All();
    const auto* p = static_cast<const TDpPoly*>(First(outline, okPoly));
    ASSERT_NE(p, nullptr);
    // 72 points, or 73 when the first point is repeated to close the outline.
    EXPECT_EQ(p->GetNumPoints() >= 72u && p->GetNumPoints() <= 73u, true) << p->GetNumPoints();
    double box[4];
    p->GetMinMax(box);
    // The centre (1000, 2000) plus and minus the radius of 100. The outline must reach the circle
    // on all four sides.
    EXPECT_EQ(std::vector<double>(box, box + 4), (std::vector<double>{900, 1900, 1100, 2100}));
}

// Writes one layout in three formats and compares what klayout reads, box and area per layer, with
// values worked out here. The program's own reader takes no part, so an error shared by its writer
// and reader cannot hide.
TEST(CircleArcFiles, KlayoutReadsTheSameShapesFromEveryFormat)
{
    TempDir dir;
    TReport boxes;
    TQ5Layout layout;
    Fill(layout);
    const std::vector<fs::path> files = {dir / "plain.cif", dir / "all.oas", dir / "all.gds"};
    // The CIF file is saved with NoVorantExtensions set; the other two use the default.
    ASSERT_TRUE(SaveAs(layout, files[0], 1, true)) << boxes.All();
    ASSERT_TRUE(SaveAs(layout, files[1], 2)) << boxes.All();
    ASSERT_TRUE(SaveAs(layout, files[2], 3)) << boxes.All();
    EXPECT_EQ(boxes.Unwritten(), "");

    TPeerFiles read;
    // The saves above are checked even where klayout is missing; only the comparison is skipped.
    if (!KlayoutRead(files, dir.Path(), read))
        GTEST_SKIP() << "klayout is not installed";
    // Per file and layer number: box and area in nanometres.
    std::vector<std::map<std::string, std::vector<double>>> seen;
    for (const auto& file : read) {
        seen.emplace_back();
        // The box is already in nanometres. The area comes in square micrometres, and one of those
        // is 1e6 square nanometres.
        for (const auto& [key, l] : file)
            seen.back()[LayerNumber(key)] = {l.box[0], l.box[1], l.box[2], l.box[3], l.area * 1e6};
    }
    // The names in files are used below with the index of seen, so the two must be equally long.
    ASSERT_EQ(seen.size(), 3u);
    // The box of the two discs runs in x from -1000 to 5000.5 + 250.5 = 5251 and in y from -3000 -
    // 250.5 = -3250.5 to 1000.
    const double pi = std::numbers::pi;
    // Layer 1: two discs; layer 2: the quarter of radius 2000 and the
    // spiral from radius 1000 to 3000 over three quarters of a turn. The
    // boxes are the records' own.
    const std::vector<double> discs = {-1000, -3250.5, 5251, 1000, pi * (1e6 + 250.5 * 250.5)};
    // The area is half the integral of the squared radius over the angle. For a radius growing
    // evenly from a to b over 3/2 pi this is pi / 4 * (a * a + a * b + b * b), here about 10.2e6.
    const double spiral = pi / 4 * (1000.0 * 1000 + 1000.0 * 3000 + 3000.0 * 3000);
    // The box starts inverted, so that the first arc sets all four sides. The quarter of radius
    // 2000 has the area pi * 4e6 / 4 = pi * 1e6.
    std::vector<double> sectors = {1e9, 1e9, -1e9, -1e9, pi * 1e6 + spiral};
    for (const TVorObject* r = layout.Symbols->GetObjectList(); r && r->Length(); r = r->NextObject()) {
        if (r->Kind() != okArc)
            continue;
        double b[4];
        r->GetMinMax(b);
        sectors[0] = std::min(sectors[0], b[0]);
        sectors[1] = std::min(sectors[1], b[1]);
        sectors[2] = std::max(sectors[2], b[2]);
        sectors[3] = std::max(sectors[3], b[3]);
    }
    // Straight below the centre the radius is 1000 + 2000 / 3, about 1667. It is still growing
    // there, so the lowest node comes a little later in the turn.
    EXPECT_NEAR(sectors[1], -1716.3, 0.1);   // the spiral's lowest node, past the axis
    for (size_t f = 0; f < seen.size(); ++f) {
        SCOPED_TRACE(files[f].filename().string());
        for (const auto& [key, want] : std::map<std::string, std::vector<double>>{{"1", discs}, {"2", sectors}}) {
            ASSERT_TRUE(seen[f].count(key)) << key;
            const std::vector<double>& got = seen[f].at(key);
            // One nanometre of play covers the half units of the second circle where a format
            // holds whole numbers.
            for (int i = 0; i < 4; ++i)
                EXPECT_NEAR(got[size_t(i)], want[size_t(i)], 1.0) << key << " " << i;
            // The files may hold outlines with straight sides, whose area differs slightly from
            // that of the true curve, hence one percent.
            EXPECT_NEAR(got[4], want[4], 0.01 * want[4]) << key;
        }
    }
}

// ---------------------------------------------------------------- bounds

TEST(CircleArcBounds, RecordsWithoutABoxDoNotStartTheSymbolsBox)
{
    TQ5Layout layout;
    layout.AddLayer(1, 0, u"");
    TQ5Symbol* s = layout.Symbols;
    // The record without a box goes in first, as it would otherwise not be the one the bounds
    // begin with.
    vortest::Stored(s->AddObject(vorrec::Build([r = symtest::Rec(symtest::Plain(3, 0, 1))] { return r; })).Record());
    vortest::Stored(s->AddObject(vorrec::Build([r = symtest::Rec(CircleRec(5000, 0, 1000, 0))] { return r; })).Record());
    layout.UpdateBounds();
    // Centre (5000, 0) and radius 1000: the first record adds nothing to the box, not even the
    // origin.
    EXPECT_EQ(std::vector<double>({s->Xmin, s->Ymin, s->Xmax, s->Ymax}),
              (std::vector<double>{4000, -1000, 6000, 1000}));

    // Nothing with a box at all: the empty symbol's box, not an inverted one.
    TQ5Symbol* other = layout.AddSymbol(2, "only");
    ASSERT_NE(other, nullptr);
    vortest::Stored(other->AddObject(vorrec::Build([r = symtest::Rec(symtest::Plain(3, 0, 2))] { return r; })).Record());
    layout.UpdateBounds();
    EXPECT_EQ(std::vector<double>({other->Xmin, other->Ymin, other->Xmax, other->Ymax}),
              (std::vector<double>{0, 0, 100, 100}));
}

// ---------------------------------------------------------------- properties

class CircleArcProperties : public ::testing::Test {
public:
    // The layers are numbered from 0 in the order they are added, so here a layer's id and its
    // number are the same.
    void SetUp() override
    {
        for (int i = 0; i < 3; ++i)
            layout.AddLayer(i, 0, u"");
        s = layout.Symbols;
    }
    // Adds the record between two others, selects it alone and starts the
    // undo history afresh; its offset.
    uint64_t Place(const Words& w)
    {
        s->Clear();
        vortest::Stored(s->AddObject(vorrec::Build([r = symtest::Rec(CircleRec(-50, -50, 5, 0))] { return r; })).Record());
        // The record is remembered by its offset and looked up again after every change, so no
        // pointer has to survive the next addition or an edit.
        const uint64_t at = s->Records().Offset(s->AddObject(vorrec::Build([r = symtest::Rec(w)] { return r; })).Record());
        vortest::Stored(s->AddObject(vorrec::Build([r = symtest::Rec(CircleRec(50, 50, 5, 0))] { return r; })).Record());
        s->DeSelectAll();
        s->Records().Object(at)->Select();
        s->EvaluateSelection();
        // With an empty history, GetCanUndo speaks only of the command under test.
        s->UndoList->Clear();
        return at;
    }
    static Words Unselected(const TVorObject* r)
    {
        Words w(r->Words(), r->Words() + r->Length());
        // The flags lie in the top byte of the first word. Clearing the selected bit allows a
        // comparison with a freshly built record, which is not selected.
        w[0] &= ~(uint64_t{ofSelected} << 56);
        return w;
    }

    TQ5Engine engine;
    TQ5Layout layout;
    TQ5Symbol* s = nullptr;
};

TEST_F(CircleArcProperties, OkReplacesTheRecordAsOneUndoStepCancelLeavesIt)
{
    // One record, the dialog it must open, what the user changes there and the record expected
    // after OK. The edit gets a bare pointer and casts it, so the entry and the settings type must
    // belong together.
    struct Case {
        Words original;
        const char* entry;
        std::function<void(void*)> edit;
        Words expected;
    };
    const Case cases[] = {
        {CircleRec(0, 0, 1000, 1), "DoCircleDlg",
         [](void* p) {
             auto* c = static_cast<CircleSettings*>(p);
             EXPECT_EQ(c->Radius, 1000);
             EXPECT_NE(c->Layers, nullptr);
             c->Radius = 1500;
             c->LayerId = 2;
         },
         CircleRec(0, 0, 1500, 2)},
        {ArcRec(0, 0, 1000, 0, 0, 1000, 8, false, true, 1), "DoArcDlg",
         [](void* p) {
             auto* a = static_cast<ArcSettings*>(p);
             EXPECT_EQ(a->Segments, 8);
             EXPECT_TRUE(a->ConstantRadius);
             a->Clockwise = true;
             // More segments than an arc can hold; the record is expected to come out with 65535.
             a->Segments = 100000;
         },
         ArcRec(0, 0, 1000, 0, 0, 1000, 65535, true, true, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        const uint64_t at = Place(c.original);
        const symtest::Snapshot before = symtest::Take(s);
        {
            std::vector<std::string> entries;
            // A hook that returns false stands for Cancel. It also notes which dialogs were
            // opened, and exactly one is expected.
            const TKtDialogHook old = SetDialogHook([&entries](const char* entry, void*) {
                entries.emplace_back(entry);
                return false;
            });
            layout.Properties();
            SetDialogHook(old);
            EXPECT_EQ(entries, std::vector<std::string>{c.entry});
            EXPECT_EQ(symtest::Take(s), before);
            EXPECT_FALSE(s->UndoList->GetCanUndo());
        }
        const TKtDialogHook old = SetDialogHook([&c](const char*, void* p) {
            c.edit(p);
            return true;
        });
        layout.Properties();
        SetDialogHook(old);
        // The new record has the same kind and length as the old one, so it is found at the same
        // offset.
        EXPECT_EQ(Unselected(s->Records().Object(at)), Unselected(symtest::Rec(c.expected)));
        EXPECT_EQ(s->CExtra().SingleSelected, s->Records().Object(at));
        // One undo must bring back the whole snapshot and leave nothing more to undo; a
        // replacement stored as two steps would fail here.
        s->Undo();
        EXPECT_EQ(symtest::Take(s), before);
        EXPECT_FALSE(s->UndoList->GetCanUndo());
    }
}

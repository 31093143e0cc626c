// Booleans computed region by region against one run of the same back end,
// on layouts made to cross the regions' borders: outlines with holes larger
// than a region, keyholes, holes in holes, self-crossing outlines, long
// slanted strips and shapes stacked on one spot. Every road that splits
// takes part: the engine's own regions, the editor's commands, whose
// regions run on worker threads, and the Lua interface's adapter on several
// threads. The pieces must cover what one run covers and none may overlap
// another. Where klayout is installed, the areas of the layouts without
// self-crossing outlines are checked against its own.

#include "core/geometry/BooleanEngine.h"

#include "common/TestSupport.h"
#include "core/document/Q5Engine.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/document/Q5SymbolBoolean.h"
#include "core/document/Q5UndoList.h"
#include "core/geometry/BoolEngine.h"
#include "core/geometry/BooleanFlatten.h"
#include "core/geometry/clipper/RegionBoolean.h"
#include "core/objects/DpPoly.h"

#include <QCoreApplication>
#include <QStandardPaths>
#include <QTimer>

#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <string_view>

namespace {

using vorclip::ClipType;
using vorclip::FillRule;
using vorclip::Path64;
using vorclip::Paths64;
using vorclip::Point64;

double TwiceArea(const Path64& p)
{
    __int128 twice = 0;
    for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++)
        twice += __int128(p[j].x) * p[i].y - __int128(p[i].x) * p[j].y;
    return double(twice);
}

Path64 Box(int64_t x0, int64_t y0, int64_t x1, int64_t y1)
{
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

// A square frame drawn as one outline, its hole joined to the outside by a
// cut along y = cy (the keyhole of a stream file).
Path64 Frame(int64_t x0, int64_t y0, int64_t x1, int64_t y1, int64_t width)
{
    const int64_t cy = (y0 + y1) / 2;
    return {{x0, y0},         {x1, y0},         {x1, y1},         {x0, y1},         {x0, cy},
            {x0 + width, cy}, {x0 + width, y1 - width}, {x1 - width, y1 - width}, {x1 - width, y0 + width},
            {x0 + width, y0 + width}, {x0 + width, cy}, {x0, cy}};
}

// A circular ring of n points on either circle, as one keyhole outline.
Path64 Annulus(double cx, double cy, double r1, double r2, int n)
{
    Path64 p;
    for (int i = 0; i <= n; ++i) {
        const double a = 2 * std::numbers::pi * i / n;
        p.push_back({std::llround(cx + r1 * std::cos(a)), std::llround(cy + r1 * std::sin(a))});
    }
    for (int i = n; i >= 0; --i) {
        const double a = 2 * std::numbers::pi * i / n;
        p.push_back({std::llround(cx + r2 * std::cos(a)), std::llround(cy + r2 * std::sin(a))});
    }
    return p;
}

// A five-pointed star drawn in one stroke: its outline crosses itself.
Path64 Pentagram(double cx, double cy, double r)
{
    Path64 p;
    for (int i = 0; i < 5; ++i) {
        const double a = std::numbers::pi / 2 + 4 * std::numbers::pi * i / 5;
        p.push_back({std::llround(cx + r * std::cos(a)), std::llround(cy + r * std::sin(a))});
    }
    return p;
}

// A strip of the given width from (x0, y0) to (x1, y1).
Path64 Strip(double x0, double y0, double x1, double y1, double width)
{
    const double len = std::hypot(x1 - x0, y1 - y0);
    const double nx = -(y1 - y0) / len * width / 2, ny = (x1 - x0) / len * width / 2;
    return {{std::llround(x0 + nx), std::llround(y0 + ny)},
            {std::llround(x0 - nx), std::llround(y0 - ny)},
            {std::llround(x1 - nx), std::llround(y1 - ny)},
            {std::llround(x1 + nx), std::llround(y1 + ny)}};
}

Paths64 Grid(int64_t x0, int64_t y0, int n, int64_t pitch, int64_t size)
{
    Paths64 out;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            out.push_back(Box(x0 + i * pitch, y0 + j * pitch, x0 + i * pitch + size, y0 + j * pitch + size));
    return out;
}

Paths64 RandomBoxes(int count, int64_t field, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int64_t> at(0, field), size(1000, 12000);
    Paths64 out;
    for (int i = 0; i < count; ++i) {
        const int64_t x = at(rng), y = at(rng);
        out.push_back(Box(x, y, x + size(rng), y + size(rng)));
    }
    return out;
}

Paths64 operator+(Paths64 a, const Paths64& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct Layout {
    const char* name;
    Paths64 a, b;
    bool selfCrossing = false;
    bool slanted = false;
    // Pieces touch at corners: whether two of them are one polygon through
    // the shared point or two is each run's own choice.
    bool cornersTouch = false;
};

// The layouts, on a field of 200,000 units; `fewer` divides their counts
// of boxes and of the rings' vertices.
std::vector<Layout> Layouts(int fewer = 1)
{
    const auto boxes = [fewer](int count, uint32_t seed) { return RandomBoxes(count / fewer, 200000, seed); };
    std::vector<Layout> out;
    // The frame around a grid of boxes in its hole.
    out.push_back({"keyhole frame", {Frame(0, 0, 200000, 200000, 10000)},
                   Grid(2000, 2000, 20 / fewer, 10000 * fewer, 5000)});
    out.back().a = out.back().a + out.back().b;
    // Rings larger than a region with holes in holes: a ring, an island in
    // its hole with a hole of its own, and a box in that; the other operand
    // random boxes and a second ring.
    out.push_back({"rings and holes in holes",
                   {Annulus(100000, 100000, 95000, 80000, 400 / fewer), Frame(40000, 40000, 160000, 160000, 20000),
                    Box(90000, 90000, 110000, 110000)},
                   boxes(300, 5) + Paths64{Annulus(100000, 100000, 70000, 50000, 300 / fewer)}});
    out.back().a = out.back().a + boxes(200, 6);
    out.back().slanted = true;
    // Frames drawn as separate outline and hole, the hole running the
    // other way round.
    {
        Path64 hole = Box(20000, 20000, 180000, 180000);
        std::reverse(hole.begin(), hole.end());
        out.push_back({"outline and reversed hole", {Box(0, 0, 200000, 200000), hole}, boxes(500, 7)});
        out.back().a = out.back().a + Grid(30000, 30000, 12 / fewer, 12000 * fewer, 6000);
    }
    // Long slanted strips across every border and a diagonal band.
    {
        Paths64 strips;
        for (int k = 0; k < 12; ++k)
            strips.push_back(Strip(0, k * 17000.0, 200000, 200000 - k * 13000.0, 1500 + 300 * k));
        out.push_back({"slanted strips", strips, boxes(400, 8) + Paths64{Strip(0, 0, 200000, 200000, 9000)}});
        out.back().slanted = true;
    }
    // Self-crossing outlines: stars drawn in one stroke and a bow tie.
    out.push_back({"self-crossing",
                   {Pentagram(100000, 100000, 95000), Pentagram(60000, 140000, 40000),
                    {{0, 0}, {200000, 200000}, {200000, 0}, {0, 200000}}},
                   boxes(400, 9)});
    out.back().selfCrossing = true;
    out.back().slanted = true;
    // Many copies of one box on one spot, and a stack of frames.
    {
        Paths64 stacked;
        for (int k = 0; k < 120 / fewer; ++k)
            stacked.push_back(Box(90000, 90000, 110000, 110000));
        for (int k = 0; k < 20 / fewer; ++k)
            stacked.push_back(Frame(0, 0, 200000, 200000, 30000));
        out.push_back({"stacked", stacked + boxes(200, 10), boxes(300, 11)});
    }
    // A checkerboard, one operand the dark squares and the other the light
    // ones: they meet along every edge and the squares of one operand touch
    // only at their corners. Slivers one and two units wide run along the
    // lines of the board and across it.
    {
        const int n = 40 / fewer;
        const int64_t s = 200000 / n;
        Paths64 dark, light;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                ((i + j) % 2 ? light : dark).push_back(Box(i * s, j * s, (i + 1) * s, (j + 1) * s));
        for (int64_t k = 1; k < 8; ++k) {
            dark.push_back(Box(k * 25000, 0, k * 25000 + 1, 200000));
            light.push_back(Box(0, k * 25000 - 1, 200000, k * 25000 + 1));
        }
        out.push_back({"checkerboard and slivers", dark, light});
        out.back().cornersTouch = true;
    }
    return out;
}

// Pieces of a polygon list, each turned counter-clockwise so that the
// non-zero rule fills it (a joined hole then runs the other way).
Paths64 Pieces(const PolygonListBuffer* list)
{
    Paths64 out;
    for (const PolygonListBuffer* p = list; p && *p > 0; p += 1 + 2 * p[0]) {
        Path64 piece;
        for (int64_t i = 0; i < p[0]; ++i)
            piece.push_back({p[1 + 2 * i], p[2 + 2 * i]});
        if (TwiceArea(piece) < 0)
            std::reverse(piece.begin(), piece.end());
        out.push_back(std::move(piece));
    }
    return out;
}

// A piece cut on a region's border and left in two has the cut's ends as
// vertices of its own: the vertices of all pieces count them.
size_t Vertices(const Paths64& paths)
{
    size_t n = 0;
    for (const Path64& p : paths)
        n += p.size();
    return n;
}

double Area(const Paths64& paths)
{
    double sum = 0;
    for (const Path64& p : paths)
        sum += TwiceArea(p) / 2;
    return sum;
}

// The area of a boolean of two path sets by the scan beam, which takes a
// joined hole whose bridge runs along the hole's own edge as it is meant
// (the clipping library misreads such outlines). Each set goes in as one
// polygon of many contours, so that holes given as paths of their own keep
// their direction.
double ScanBeamArea(BOOL_OP op, const Paths64& a, const Paths64& b)
{
    Bool_Engine e;
    e.SetMarge(0.5);
    e.SetGrid(100);
    e.SetDGrid(2.0);
    e.SetDirectionalFill(true);
    for (const auto& [set, group] : {std::pair{&a, GROUP_A}, std::pair{&b, GROUP_B}}) {
        if (set->empty())
            continue;
        e.StartPolygonAdd(group);
        for (const Path64& p : *set) {
            for (const Point64& q : p)
                e.AddPoint(double(q.x), double(q.y));
            e.NextContour();
        }
        e.EndPolygonAdd();
    }
    e.Do_Operation(op);
    double area = 0;
    while (e.StartPolygonGet()) {
        Path64 ring;
        while (e.PolygonHasMorePoints())
            ring.push_back({std::llround(e.GetPolygonXPoint()), std::llround(e.GetPolygonYPoint())});
        e.EndPolygonGet();
        area += std::fabs(TwiceArea(ring)) / 2;
    }
    return area;
}

// Whether the pieces cover what the reference covers (their exclusive or
// has no area) and overlap nowhere (their areas add up to the area of their
// union). Crossings on the borders are rounded to whole units, and the scan
// beam snaps crossings of its own: among slanted edges slivers remain, whose
// area stays far below that of any hole of these layouts.
void ExpectSameCover(const Paths64& pieces, const Paths64& reference, const std::string& what, bool slanted)
{
    const double sum = Area(pieces), whole = ScanBeamArea(BOOL_OR, pieces, {});
    const double tolerance = (slanted ? 1e-5 : 1e-9) * whole + 64;
    EXPECT_LE(ScanBeamArea(BOOL_EXOR, pieces, reference), slanted ? 1e-4 * whole : tolerance)
        << what << ": the covers differ";
    EXPECT_NEAR(sum, whole, tolerance) << what << ": pieces overlap";
    EXPECT_NEAR(sum, Area(reference), tolerance) << what;
}

// The boolean through an engine, region by region (regions of about
// `region` vertices) or in one run (region 0).
Paths64 EngineResult(const Layout& l, int code, size_t region)
{
    TBoolEngine e;
    e.StartBool(1.0);
    if (region > 0)
        e.SetRegionVertices(region, region / 2);
    else
        e.SetRegionVertices(SIZE_MAX, SIZE_MAX);
    for (const Path64& p : l.a)
        e.AddPoly(&p[0].x, int64_t(p.size()), 0);
    for (const Path64& p : l.b)
        e.AddPoly(&p[0].x, int64_t(p.size()), 1);
    EXPECT_TRUE(e.BooleanOperation(code));
    return Pieces(e.GetPolys());
}

constexpr struct {
    int code;
    const char* name;
} kOperations[] = {{boOr, "or"}, {boAnd, "and"}, {boExor, "xor"}, {boAMinusB, "a-b"}, {boBMinusA, "b-a"}};

class RegionSeams : public testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        engine_ = std::make_unique<TQ5Engine>();
        engine_->PolygonGrid = 1.0;
        engine_->AutoBoolean = -1;
        engine_->BooleanLib = GetParam();
        FreeBoolEngine();
    }
    void TearDown() override
    {
        FreeBoolEngine();
        engine_.reset();
    }
    std::unique_ptr<TQ5Engine> engine_;
};

// Klayout's areas of every operation and of the merge of A, one line per
// layout, from a text file of the layouts' outlines.
std::vector<std::vector<double>> KlayoutAreas(const std::vector<Layout>& layouts)
{
    const QString klayout = QStandardPaths::findExecutable("klayout");
    if (klayout.isEmpty())
        return {};
    vortest::TempDir dir;
    std::ostringstream text;
    for (const Layout& l : layouts) {
        text << "L\n";
        for (const auto& [set, name] : {std::pair{&l.a, "A"}, std::pair{&l.b, "B"}})
            for (const Path64& p : *set) {
                text << name;
                for (const vorclip::Point64& q : p)
                    text << ' ' << q.x << ' ' << q.y;
                text << '\n';
            }
    }
    vortest::WriteFile(dir / "layouts.txt", text.str());
    vortest::WriteFile(dir / "areas.py", R"(import pya
out = []
def finish(a, b):
    out.append(" ".join(str(r.area()) for r in (a + b, a & b, a ^ b, a - b, b - a, a.merged())))
a = b = None
for line in open(paths.split("\n")[0]):
    w = line.split()
    if w[0] == "L":
        if a is not None:
            finish(a, b)
        a, b = pya.Region(), pya.Region()
        continue
    v = [int(x) for x in w[1:]]
    pts = [pya.Point(v[i], v[i + 1]) for i in range(0, len(v), 2)]
    (a if w[0] == "A" else b).insert(pya.Polygon(pts, True))
finish(a, b)
print("\n".join(out))
)");
    std::istringstream lines(vortest::RunKlayout(klayout.toStdString(), dir / "areas.py", {dir / "layouts.txt"}));
    std::vector<std::vector<double>> areas;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::vector<double> row;
        for (double v; words >> v;)
            row.push_back(v);
        if (row.size() == 6)
            areas.push_back(row);
    }
    return areas;
}

} // namespace

// Every operation and the merge of one operand, region by region on regions
// of a few hundred vertices (dozens of borders through every layout) against
// one run of the same back end.
TEST_P(RegionSeams, RegionsCoverWhatOneRunCovers)
{
    const std::vector<Layout> layouts = Layouts();
    const std::vector<std::vector<double>> peer = KlayoutAreas(layouts);
    for (size_t k = 0; k < layouts.size(); ++k) {
        const Layout& l = layouts[k];
        for (const auto& op : kOperations) {
            const std::string what = std::string(l.name) + " " + op.name;
            const Paths64 one = EngineResult(l, op.code, 0);
            const Paths64 split = EngineResult(l, op.code, 600);
            ExpectSameCover(split, one, what, l.slanted);
            // The pieces cut on the borders come out whole again. The parts
            // of an exclusive or are joined at corners while they stay
            // within the node limit, in an order the borders change.
            if (op.code == boExor)
                EXPECT_NEAR(double(split.size()), double(one.size()), 1 + one.size() / 50) << what;
            else if (l.cornersTouch)
                EXPECT_EQ(Vertices(split), Vertices(one)) << what;
            else
                EXPECT_EQ(split.size(), one.size()) << what;
            if (!peer.empty() && !l.selfCrossing)
                EXPECT_NEAR(Area(one), peer[k][size_t(op.code - 1)], 1e-5 * Area(one) + 64) << what << " (klayout)";
        }
        Layout merge{l.name, l.a, {}};
        const Paths64 one = EngineResult(merge, boOr, 0);
        const Paths64 split = EngineResult(merge, boOr, 600);
        ExpectSameCover(split, one, std::string(l.name) + " merge", l.slanted);
        if (l.cornersTouch)
            EXPECT_EQ(Vertices(split), Vertices(one)) << l.name << " merge";
        else
            EXPECT_EQ(split.size(), one.size()) << l.name << " merge";
        if (!peer.empty() && !l.selfCrossing)
            EXPECT_NEAR(Area(one), peer[k][5], 1e-5 * Area(one) + 64) << l.name << " merge (klayout)";
    }
}

// The region booleans of the clipping library's adapter (the Lua path
// sets) on one and on several threads.
TEST(RegionSeamsOfTheAdapter, RegionsCoverWhatOneRunCoversOnAnyThreadCount)
{
    constexpr ClipType kTypes[] = {ClipType::Union, ClipType::Intersection, ClipType::Xor, ClipType::Difference};
    for (const Layout& l : Layouts()) {
        // The adapter takes each outline by the non-zero rule as it runs;
        // outlines that cross themselves are the engine's to resolve.
        if (l.selfCrossing)
            continue;
        Paths64 a = l.a, b = l.b;
        for (Paths64* set : {&a, &b})
            for (Path64& p : *set)
                if (TwiceArea(p) < 0 && p.size() == 4)
                    std::reverse(p.begin(), p.end());
        for (const ClipType type : kTypes) {
            Paths64 one;
            ASSERT_TRUE(vorclip::BooleanOp(type, FillRule::NonZero, a, b, one));
            for (const int threads : {1, 4}) {
                vorclip::PolyTree64 tree;
                ASSERT_TRUE(vorclip::BooleanOpByRegions(type, FillRule::NonZero, a, b, tree, 600, threads));
                Paths64 pieces;
                for (const vorclip::PolyPath64& node : tree.children) {
                    pieces.push_back(node.polygon);
                    for (const vorclip::PolyPath64& hole : node.children) {
                        pieces.push_back(hole.polygon);
                        for (const vorclip::PolyPath64& island : hole.children)
                            pieces.push_back(island.polygon);
                    }
                }
                ExpectSameCover(pieces, one,
                                std::string(l.name) + " type " + std::to_string(int(type)) + " on " +
                                    std::to_string(threads) + " threads",
                                l.slanted);
            }
        }
    }
}

// The merge command of the editor on a frame drawn as one keyhole outline
// around a grid of boxes, the whole above the region bound: the hole stays
// empty on both back ends, on one processor and on all, with one worker
// (a grid of 50 x 50, the whole 2,501 records) and with several (120 x 120).
TEST_P(RegionSeams, MergeOfAFrameAroundAGridKeepsTheHole)
{
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    cpu_set_t first;
    CPU_ZERO(&first);
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &all)) {
            CPU_SET(c, &first);
            break;
        }
    for (const int n : {50, 120})
        for (const bool one : {true, false}) {
            const std::string what = std::to_string(n) + " x " + std::to_string(n) + (one ? " on one processor" : "");
            ASSERT_EQ(sched_setaffinity(0, sizeof(cpu_set_t), one ? &first : &all), 0);
            TQ5Layout layout;
            TQ5Symbol* s = layout.Symbols;
            std::vector<double> xy;
            for (const Point64& p : Frame(0, 0, 200000, 200000, 10000)) {
                xy.push_back(double(p.x));
                xy.push_back(double(p.y));
            }
            vortest::Stored(s->AddPoly(xy.data(), unsigned(xy.size() / 2), 1).Record());
            const int64_t pitch = 200000 / n;
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j)
                    s->AddRectangle(double(pitch / 4 + pitch * i), double(pitch / 4 + pitch * j),
                                    double(3 * pitch / 4 + pitch * i), double(3 * pitch / 4 + pitch * j), 1).Record();
            for (TVorObject* r = s->GetObjectList(); r && r->Length(); r = r->NextObject())
                r->Select();
            s->Extra().SingleSelected = s->GetObjectList();
            s->EvaluateSelection();
            s->Extra().SingleLayer = 1;
            if (n > 50)
                ASSERT_GT(s->SelectionNodes(s->CExtra().SelXmin, s->CExtra().SelYmin, s->CExtra().SelXmax,
                                            s->CExtra().SelYmax),
                          32000u);
            s->UndoList->NewOperation();
            ASSERT_TRUE(s->Merge()) << what;
            Paths64 pieces;
            for (const TVorObject* r = s->GetObjectList(); r && r->Length(); r = r->NextObject()) {
                ASSERT_EQ(r->Kind(), okPoly);
                const auto* poly = static_cast<const TDpPoly*>(r);
                std::vector<double> v(2 * size_t{poly->GetNumPoints()});
                poly->GetData(v.data(), poly->GetNumPoints());
                Path64& piece = pieces.emplace_back();
                for (size_t i = 0; i < v.size(); i += 2)
                    piece.push_back({std::llround(v[i]), std::llround(v[i + 1])});
                if (TwiceArea(piece) < 0)
                    std::reverse(piece.begin(), piece.end());
            }
            const Path64 outline = Box(0, 0, 200000, 200000);
            Path64 hole = Box(10000, 10000, 190000, 190000);
            std::reverse(hole.begin(), hole.end());
            const Paths64 expected = Paths64{outline, hole} + Grid(pitch / 4, pitch / 4, n, pitch, pitch / 2);
            Paths64 want;
            ASSERT_TRUE(vorclip::BooleanOp(ClipType::Union, FillRule::NonZero, expected, {}, want));
            ExpectSameCover(pieces, want, what, false);
        }
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
}

namespace {

// Restricts the process to its first `n` processors for as long as it
// lives: the editor's booleans start as many workers as it may use.
class TProcessors {
public:
    explicit TProcessors(int n)
    {
        sched_getaffinity(0, sizeof all_, &all_);
        cpu_set_t first;
        CPU_ZERO(&first);
        for (int c = 0, taken = 0; c < CPU_SETSIZE && taken < n; ++c)
            if (CPU_ISSET(c, &all_)) {
                CPU_SET(c, &first);
                ++taken;
            }
        sched_setaffinity(0, sizeof first, &first);
    }
    ~TProcessors() { sched_setaffinity(0, sizeof all_, &all_); }
    TProcessors(const TProcessors&) = delete;
    TProcessors& operator=(const TProcessors&) = delete;

private:
    cpu_set_t all_;
};

Paths64 Records(const TQ5Symbol* s)
{
    Paths64 out;
    for (const TVorObject* r = s->GetObjectList(); r && r->Length(); r = r->NextObject()) {
        EXPECT_EQ(r->Kind(), okPoly);
        if (r->Kind() != okPoly)
            continue;
        const auto* poly = static_cast<const TDpPoly*>(r);
        std::vector<double> v(2 * size_t{poly->GetNumPoints()});
        poly->GetData(v.data(), poly->GetNumPoints());
        Path64& piece = out.emplace_back();
        for (size_t i = 0; i < v.size(); i += 2)
            piece.push_back({std::llround(v[i]), std::llround(v[i + 1])});
        if (TwiceArea(piece) < 0)
            std::reverse(piece.begin(), piece.end());
    }
    return out;
}

// The editor's command on the layout drawn as polygon records, A on layer
// 1 and B on layer 2, each operand a group and A's the reference object;
// a merge takes A's records alone. `jobs`: the regions it was split into.
Paths64 EditorResult(const Layout& l, int code, bool merge, size_t& jobs)
{
    TQ5Layout layout;
    TQ5Symbol* s = layout.Symbols;
    for (const auto& [set, layer] : {std::pair{&l.a, 1}, std::pair{&l.b, 2}}) {
        if (merge && layer == 2)
            break;
        for (const Path64& p : *set) {
            std::vector<double> xy;
            for (const Point64& q : p) {
                xy.push_back(double(q.x));
                xy.push_back(double(q.y));
            }
            vortest::Stored(s->AddPoly(xy.data(), unsigned(p.size()), layer).Record());
        }
        if (merge)
            break;
        s->DeSelectAll();
        for (TVorObject* r = s->GetObjectList(); r && r->Length(); r = r->NextObject())
            if (!r->HasFlag(ofMember) && r->GetLayer() == layer)
                r->Select();
        EXPECT_NE(s->Group(), nullptr);
    }
    s->DeSelectAll();
    TVorObject* reference = s->GetObjectList();
    for (TVorObject* r = s->GetObjectList(); r && r->Length(); r = r->NextObject()) {
        if (r->HasFlag(ofMember))
            continue;
        r->Select();
        if (r->Kind() == okGroup && r->NextObject()->GetLayer() == 1)
            reference = r;
    }
    s->Extra().SingleSelected = reference;
    s->EvaluateSelection();
    s->Extra().SingleLayer = 1;
    s->UndoList->NewOperation();
    bool ok = false;
    // Read while the dialog of two jobs or more runs.
    jobs = 1;
    QTimer::singleShot(0, [&] { jobs = std::max(jobs, s->Extra().BooleanThreads.size()); });
    switch (merge ? 0 : code) {
    case 0: ok = s->Merge(); break;
    case boAnd: ok = s->Intersect(); break;
    case boExor: ok = s->XOR(); break;
    case boAMinusB: ok = s->Subtract(); break;
    default: ok = s->Boolean('0' + code); break;
    }
    EXPECT_TRUE(ok);
    QCoreApplication::processEvents();
    return Records(s);
}

// The clipping library's adapter, region by region on `threads` threads
// (0: one run). One run of its exclusive or is not exact: the two
// differences make it up instead.
Paths64 AdapterResult(const Layout& l, ClipType type, bool swap, int threads)
{
    const Paths64& a = swap ? l.b : l.a;
    const Paths64& b = swap ? l.a : l.b;
    Paths64 out;
    if (threads == 0) {
        Paths64 aOnly, bOnly;
        if (type != ClipType::Xor)
            EXPECT_TRUE(vorclip::BooleanOp(type, FillRule::NonZero, a, b, out));
        else
            EXPECT_TRUE(vorclip::BooleanOp(ClipType::Difference, FillRule::NonZero, a, b, aOnly) &&
                        vorclip::BooleanOp(ClipType::Difference, FillRule::NonZero, b, a, bOnly) &&
                        vorclip::BooleanOp(ClipType::Union, FillRule::NonZero, aOnly, bOnly, out));
        return out;
    }
    // Each polygon with its holes joined in, as the editor stores it.
    vorclip::PolyTree64 tree;
    EXPECT_TRUE(vorclip::BooleanOpByRegions(type, FillRule::NonZero, a, b, tree, 300, threads));
    PolyTreeToVorantPaths(tree, out);
    for (Path64& p : out)
        if (TwiceArea(p) < 0)
            std::reverse(p.begin(), p.end());
    return out;
}

Paths64 Clipped(ClipType type, const Paths64& a, const Paths64& b)
{
    Paths64 out;
    EXPECT_TRUE(vorclip::BooleanOp(type, FillRule::NonZero, a, b, out));
    return out;
}

double Perimeter(const Path64& p)
{
    double sum = 0;
    for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++)
        sum += std::hypot(double(p[i].x - p[j].x), double(p[i].y - p[j].y));
    return sum;
}

// The widest of the polygons the paths cover: for each polygon with its
// holes, twice its area over the length of its outlines, its mean width.
// A sliver along an edge rounded otherwise is at most about a unit wide.
double Widest(const Paths64& paths)
{
    vorclip::PolyTree64 tree;
    EXPECT_TRUE(vorclip::BooleanOp(ClipType::Union, FillRule::NonZero, paths, {}, tree));
    double widest = 0;
    const std::function<void(const vorclip::PolyPath64&)> walk = [&](const vorclip::PolyPath64& outer) {
        double area = std::fabs(TwiceArea(outer.polygon)) / 2, length = Perimeter(outer.polygon);
        for (const vorclip::PolyPath64& hole : outer.children) {
            area -= std::fabs(TwiceArea(hole.polygon)) / 2;
            length += Perimeter(hole.polygon);
            for (const vorclip::PolyPath64& island : hole.children)
                walk(island);
        }
        widest = std::max(widest, 2 * area / length);
    };
    for (const vorclip::PolyPath64& outer : tree.children)
        walk(outer);
    return widest;
}

// What sets the pieces of a split apart from those of one run, or nothing:
// they must cover the same points, each point once. Pieces are filled by
// their own winding (a piece with a joined hole runs round it the other
// way). Where slanted edges are cut on a region's border the cut ends on the
// nearest unit, and one run rounds its own crossings: there the two may
// differ, and pieces overlap, by slivers along the edges no wider than two
// units.
std::string Differences(const Paths64& split, const Paths64& one, bool slanted)
{
    const Paths64 covered = Clipped(ClipType::Union, split, {}), want = Clipped(ClipType::Union, one, {});
    const Paths64 differ = Clipped(ClipType::Difference, covered, want) + Clipped(ClipType::Difference, want, covered);
    std::ostringstream out;
    if (!slanted) {
        if (Area(differ) != 0)
            out << "the covers differ by " << Area(differ) << "; ";
        if (Area(split) != Area(covered))
            out << "pieces overlap by " << Area(split) - Area(covered) << "; ";
        return out.str();
    }
    if (const double width = Widest(differ); width > 2)
        out << "the covers differ by " << Area(differ) << ", up to " << width << " units wide; ";
    const std::vector<vorclip::Box64> boxes = [&] {
        std::vector<vorclip::Box64> out;
        for (const Path64& p : split)
            out.push_back(vorclip::BoundsOf(p));
        return out;
    }();
    Paths64 overlap;
    for (size_t i = 0; i < split.size(); ++i)
        for (size_t j = i + 1; j < split.size(); ++j)
            if (boxes[i].x0 < boxes[j].x1 && boxes[j].x0 < boxes[i].x1 && boxes[i].y0 < boxes[j].y1 &&
                boxes[j].y0 < boxes[i].y1)
                overlap = overlap + Clipped(ClipType::Intersection, {split[i]}, {split[j]});
    if (const double width = Widest(overlap); width > 2)
        out << "pieces overlap by " << Area(overlap) << ", up to " << width << " units wide; ";
    return out.str();
}

} // namespace

namespace {

enum class Road { Engine, Editor, Adapter };

struct TRoad {
    Road road;
    int threads;
    const char* name;
    // The editor's jobs are counted while its dialog runs; jobs run on the
    // caller may all have ended before a dialog would be needed.
    bool jobsCounted = true;
};

// The operations (of those named in `only`, or all), the merge taking both
// operands' shapes as one, on small layouts of every kind split into many
// regions, down each road against one run: what sets a split apart, and a
// road that did not split, one line each; nothing when every split covers
// exactly what one run covers, none of its pieces overlapping another. The
// adapter's roads run on the clipping back end only (`clip`).
std::string RoadsAgainstOneRun(std::initializer_list<TRoad> roads, bool clip,
                               std::initializer_list<std::string_view> only = {})
{
    constexpr struct {
        int code;
        bool merge;
        ClipType type;
        bool swap;
        const char* name;
    } kOps[] = {{boOr, false, ClipType::Union, false, "or"},           {boAnd, false, ClipType::Intersection, false, "and"},
                {boExor, false, ClipType::Xor, false, "xor"},           {boAMinusB, false, ClipType::Difference, false, "a-b"},
                {boBMinusA, false, ClipType::Difference, true, "b-a"}, {boOr, true, ClipType::Union, false, "merge"}};
    // Regions of a few dozen shapes: the layouts' holes, rings and strips
    // cross many borders.
    const struct TRegionWork {
        TRegionWork() { BooleanRegionWork = 300; }
        ~TRegionWork() { BooleanRegionWork = kBooleanRegionWork; }
    } regionWork;
    std::string out;
    for (const Layout& l : Layouts(4))
        for (const auto& op : kOps) {
            if (only.size() && std::find(only.begin(), only.end(), op.name) == only.end())
                continue;
            // A merge takes both operands' shapes as one.
            const Layout operands{l.name, op.merge ? l.a + l.b : l.a, op.merge ? Paths64{} : l.b, l.selfCrossing,
                                  l.slanted};
            const Paths64 one = EngineResult(operands, op.code, 0);
            const Paths64 adapterOne = AdapterResult(operands, op.type, op.swap, 0);
            for (const TRoad& road : roads) {
                if (road.road == Road::Adapter && !clip)
                    continue;
                const std::string what = std::string(l.name) + " " + op.name + ", " + road.name + ": ";
                Paths64 split;
                switch (road.road) {
                case Road::Engine: split = EngineResult(operands, op.code, 300); break;
                case Road::Editor: {
                    const TProcessors processors(road.threads);
                    size_t jobs = 0;
                    split = EditorResult(operands, op.code, op.merge, jobs);
                    if (road.jobsCounted && jobs < 2)
                        out += what + "one job\n";
                    break;
                }
                case Road::Adapter: split = AdapterResult(operands, op.type, op.swap, road.threads); break;
                }
                if (const std::string d = Differences(split, road.road == Road::Adapter ? adapterOne : one, l.slanted);
                    !d.empty())
                    out += what + d + "\n";
            }
        }
    return out;
}

} // namespace

// Every road that splits a boolean into regions against one run: the
// engine's own regions, the regions of the editor's commands on one
// processor and on three, and on the clipping back end the Lua interface's
// adapter on one and four threads.
TEST_P(RegionSeams, EveryRoadOfTheSplitGivesWhatOneRunGives)
{
    EXPECT_EQ(RoadsAgainstOneRun({{Road::Engine, 1, "engine regions"},
                                  {Road::Editor, 1, "editor on 1 processor"},
                                  {Road::Editor, 3, "editor on 3 processors"},
                                  {Road::Adapter, 1, "adapter on 1 thread"},
                                  {Road::Adapter, 4, "adapter on 4 threads"}},
                                 GetParam() != 0),
              "");
}

using RegionSeamsDeathTest = RegionSeams;

// Where no worker thread can be started, the editor's jobs and the
// adapter's regions run on the caller: the split still gives what one run
// gives, and the command ends. An exclusive or (both operands, pieces
// joined) and a merge (holes across regions) on every layout.
TEST_P(RegionSeamsDeathTest, WithoutThreadsTheSplitGivesWhatOneRunGives)
{
    if (vortest::kShadowSanitizer)
        GTEST_SKIP() << "a sanitizer reserves more address space than the bound";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            if (!vortest::NoThreadStarts())
                std::exit(2);
            const std::string differ =
                RoadsAgainstOneRun({{Road::Editor, 3, "editor on 3 processors, no threads", false},
                                    {Road::Adapter, 4, "adapter on 4 threads, none started"}},
                                   GetParam() != 0, {"xor", "merge"});
            std::fputs(differ.c_str(), stderr);
            std::exit(differ.empty() && !::testing::Test::HasFailure() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Lib, RegionSeamsDeathTest, testing::Values(0, 1));
INSTANTIATE_TEST_SUITE_P(Lib, RegionSeams, testing::Values(0, 1));

// Booleans of polygons that cross, touch or run over themselves: each
// polygon covers what its own outline winds around (non-zero), whatever else
// lies in its group and whatever order the polygons are stored in; results
// carry no repeated vertices and no vertices in line with their neighbours.
// Both back ends, against klayout's regions.
#include "core/geometry/BooleanEngine.h"

#include "common/TestEngine.h"
#include "common/TestSupport.h"
#include "components/KtDialogs.h"
#include "core/document/Q5Engine.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/document/Q5UndoList.h"
#include "core/geometry/PolygonOutline.h"
#include "core/objects/DpPoly.h"

#include <QStandardPaths>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using vortest::TempDir;

namespace {

using Ring = std::vector<std::pair<int64_t, int64_t>>;   // nanometres
using Rings = std::vector<Ring>;

class RecordingSink : public TKtBoxSink {
public:
    std::vector<std::u16string> texts;
    TKtBoxAnswer Show(const TKtBoxRequest& request, const TKtBoxAnswer& current) override
    {
        texts.push_back(request.text);
        TKtBoxAnswer a = current;
        a.modalResult = mrOk;
        return a;
    }
};

// The editor's settings as a user has them, a private configuration folder
// and a box sink; the back end is the test's parameter.
class OwnFill : public testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        oldSink_ = SetBoxSink(&sink_);
        engine_->SplitLargePolygons = true;
        engine_->MaxPolyNodes = 200;
        engine_->AutoBoolean = -1;
        engine_->BooleanLib = GetParam();
    }
    void TearDown() override
    {
        EXPECT_TRUE(sink_.texts.empty());
        engine_.Reset();
        SetBoxSink(oldSink_);
    }

    RecordingSink sink_;
    vortest::TestEngine engine_{false};

private:
    TKtBoxSink* oldSink_ = nullptr;
};

std::vector<double> Doubles(const Ring& r)
{
    std::vector<double> xy;
    for (const auto& [x, y] : r) {
        xy.push_back(double(x));
        xy.push_back(double(y));
    }
    return xy;
}

Rings RecordsOf(const TQ5Symbol* s)
{
    Rings out;
    for (const TVorObject* r = s->GetObjectList(); r && r->Length(); r = r->NextObject()) {
        if (r->Kind() != okPoly)
            continue;
        const auto* p = static_cast<const TDpPoly*>(r);
        std::vector<double> xy(2 * size_t{p->GetNumPoints()});
        p->GetData(xy.data(), p->GetNumPoints());
        Ring ring;
        for (size_t i = 0; i < xy.size(); i += 2)
            ring.emplace_back(std::llround(xy[i]), std::llround(xy[i + 1]));
        out.push_back(std::move(ring));
    }
    return out;
}

struct Operand {
    Ring ring;
    int group = 0;
};

// One job as a boolean worker runs it: engine units a tenth of the grid,
// the clip area around the input, results stored into a symbol (snapped to
// the grid and cut at the node limit). `distance` 0 runs `code`, anything
// else grows or shrinks group A with sharp corners.
Rings RunJob(const std::vector<Operand>& input, int code, double distance = 0)
{
    int64_t x0 = INT64_MAX, y0 = INT64_MAX, x1 = INT64_MIN, y1 = INT64_MIN;
    for (const Operand& o : input)
        for (const auto& [x, y] : o.ring) {
            x0 = std::min(x0, x);
            y0 = std::min(y0, y);
            x1 = std::max(x1, x);
            y1 = std::max(y1, y);
        }
    TBoolEngine e;
    e.SetShowErrors(false);
    e.StartBool(0.1);
    if (distance == 0)
        e.SetArea(double(x0), double(y0), double(x1), double(y1));
    for (const Operand& o : input) {
        const std::vector<double> xy = Doubles(o.ring);
        e.AddPolygon(xy.data(), int64_t(o.ring.size()), o.group);
    }
    const bool ok = distance == 0 ? e.BooleanOperation(code) : e.DoGrowShrink(distance, false);
    EXPECT_TRUE(ok) << e.ErrorText();
    TQ5Layout layout;
    TQ5Symbol* s = layout.Symbols;
    s->Extra().SingleLayer = 1;
    e.GetPolygons(s);
    return RecordsOf(s);
}

// Repeated vertices or a vertex in line with its two neighbours, as text.
std::string OutlineFaults(const Rings& rings, size_t limit)
{
    std::ostringstream out;
    for (size_t k = 0; k < rings.size(); ++k) {
        const Ring& r = rings[k];
        const size_t n = r.size();
        if (n < 3 || n > limit) {
            out << "ring " << k << " has " << n << " vertices; ";
            continue;
        }
        for (size_t i = 0; i < n; ++i) {
            const auto& a = r[(i + n - 1) % n];
            const auto& b = r[i];
            const auto& c = r[(i + 1) % n];
            const __int128 cross = __int128(b.first - a.first) * (c.second - b.second) -
                                   __int128(b.second - a.second) * (c.first - b.first);
            if (a == b || cross == 0)
                out << "ring " << k << " vertex " << i << " (" << b.first << "," << b.second << "); ";
        }
    }
    return out.str();
}

vorclip::Paths64 Paths(const Rings& rings)
{
    vorclip::Paths64 out;
    for (const Ring& r : rings) {
        vorclip::Path64& p = out.emplace_back();
        for (const auto& [x, y] : r)
            p.push_back({x, y});
    }
    return out;
}

double Area(const vorclip::Paths64& paths)
{
    double sum = 0;
    for (const vorclip::Path64& p : paths) {
        __int128 twice = 0;
        for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++)
            twice += __int128(p[j].x) * p[i].y - __int128(p[i].x) * p[j].y;
        sum += std::fabs(double(twice) / 2);
    }
    return sum;
}

// Shapes on a lattice of 50 nm, so that edges touch, overlap and run in line.
class Shapes {
public:
    explicit Shapes(uint32_t seed) : rng_(seed) {}
    int64_t At(int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo / 50, hi / 50)(rng_) * 50; }
    int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
    std::mt19937& Rng() { return rng_; }

    static Ring Rect(int64_t x, int64_t y, int64_t w, int64_t h)
    {
        return {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
    }
    // A rectangle with a vertex in the middle of each edge and one repeated.
    static Ring RectWithExtras(int64_t x, int64_t y, int64_t w, int64_t h)
    {
        return {{x, y},         {x + w / 2, y}, {x + w, y}, {x + w, y},
                {x + w, y + h / 2}, {x + w, y + h}, {x, y + h}, {x, y + h / 2}};
    }
    // Two lobes wound opposite ways.
    static Ring BowTie(int64_t x, int64_t y, int64_t w, int64_t h)
    {
        return {{x, y}, {x + w, y + h}, {x + w, y}, {x, y + h}};
    }
    // Wound twice around its middle.
    static Ring Pentagram(int64_t cx, int64_t cy, double r)
    {
        Ring out;
        for (int k = 0; k < 5; ++k) {
            const double a = std::numbers::pi / 2 + 4 * std::numbers::pi * k / 5;
            out.emplace_back(cx + std::llround(r * std::cos(a)), cy + std::llround(r * std::sin(a)));
        }
        return out;
    }
    // A rectangle run round twice.
    static Ring Twice(int64_t x, int64_t y, int64_t w, int64_t h)
    {
        Ring r = Rect(x, y, w, h);
        Ring twice = r;
        twice.insert(twice.end(), r.begin(), r.end());
        return twice;
    }
    // A rectangle with a rectangular hole, joined by a cut walked both ways.
    static Ring Keyhole(int64_t x, int64_t y, int64_t w, int64_t h, int64_t m)
    {
        const int64_t xm = x + w / 2, top = y + h - m;
        return {{x, y},       {x + w, y},       {x + w, y + h}, {xm, y + h},   {xm, top}, {x + w - m, top},
                {x + w - m, y + m}, {x + m, y + m}, {x + m, top},   {xm, top},     {xm, y + h}, {x, y + h}};
    }
    // Seven points anywhere in the box: it crosses itself more often than not.
    Ring Random(int64_t x, int64_t y, int64_t w, int64_t h, int n = 7)
    {
        Ring out;
        for (int i = 0; i < n; ++i)
            out.emplace_back(At(x, x + w), At(y, y + h));
        return out;
    }
    // Random points joined by horizontal and vertical steps: a rectilinear
    // outline that crosses itself and runs back over its own edges.
    Ring Rectilinear(int64_t x, int64_t y, int64_t w, int64_t h, int n)
    {
        Ring points = Random(x, y, w, h, n);
        Ring out;
        for (size_t i = 0; i < points.size(); ++i) {
            const auto& p = points[i];
            const auto& q = points[(i + 1) % points.size()];
            out.push_back(p);
            out.emplace_back(q.first, p.second);
        }
        return out;
    }

    // One shape of every kind the layouts mix, somewhere in the field.
    Ring Any(int64_t field)
    {
        const int64_t x = At(0, field), y = At(0, field);
        const int64_t w = At(100, 1500), h = At(100, 1500);
        switch (Pick(9)) {
        case 0: return Rect(x, y, w, h);
        case 1: return RectWithExtras(x, y, w, h);
        case 2: return BowTie(x, y, w, h);
        case 3: return Pentagram(x, y, double(std::max(w, h)) / 2);
        case 4: return Twice(x, y, w, h);
        case 5: return Keyhole(x, y, std::max<int64_t>(w, 400), std::max<int64_t>(h, 400), 100);
        case 6: return Random(x, y, w, h);
        case 7: return Rectilinear(x, y, w, h, 3 + Pick(4));
        default:
            // A narrow strip, which on the lattice often abuts others.
            return Rect(x, y, 50 * (1 + Pick(6)), h);
        }
    }

private:
    std::mt19937 rng_;
};

// Klayout's answer for every case of the file: "<id> OK" or "<id> BAD ...".
// Operands are merged regions (each polygon by its own non-zero fill); the
// result must cover the same as klayout's up to one grid unit: their
// exclusive or vanishes when shrunk by one unit. Sizing compares area and
// bounds exactly as well. A "same" case holds the result of one storage
// order as operand A and that of another as the result.
const char* const kCheck = R"(import pya
lines = open(paths.split('\n')[0]).read().split('\n')
cases = []
for line in lines:
    f = line.split()
    if not f:
        continue
    if f[0] == 'C':
        cases.append({'id': f[1], 'op': f[2], 'd': int(f[3]), 'A': pya.Region(), 'B': pya.Region(), 'R': pya.Region()})
        continue
    v = [int(t) for t in f[1:]]
    cases[-1][f[0]].insert(pya.Polygon([pya.Point(v[i], v[i + 1]) for i in range(0, len(v), 2)], True))
for c in cases:
    a = c['A'].merged()
    b = c['B'].merged()
    ours = c['R'].merged()
    op = c['op']
    if op == 'or':
        want = (c['A'] + c['B']).merged()
    elif op == 'and':
        want = a & b
    elif op == 'sub':
        want = a - b
    elif op == 'xor':
        want = a ^ b
    elif op == 'merge' or op == 'same':
        want = a
    else:
        want = a.sized(c['d'])
    x = want ^ ours
    bad = not x.sized(-1).is_empty()
    if op == 'size' and (want.area() != ours.area() or want.bbox() != ours.bbox()):
        bad = True
    print('%s %s want=%d ours=%d xor=%d box=%s/%s' % (c['id'], 'BAD' if bad else 'OK', want.area(), ours.area(),
                                                  x.area(), want.bbox(), ours.bbox()))
)";

struct PeerCase {
    std::string id;
    std::string op;
    int64_t d = 0;
    std::vector<Operand> input;
    Rings result;
};

// Runs klayout once over all cases; every case must come back OK.
void CheckWithKlayout(const std::vector<PeerCase>& cases)
{
    const QString klayout = QStandardPaths::findExecutable("klayout");
    if (klayout.isEmpty())
        GTEST_SKIP() << "klayout is not installed";
    TempDir dir;
    std::ostringstream file;
    const auto put = [&](const char* tag, const Ring& r) {
        file << tag;
        for (const auto& [x, y] : r)
            file << ' ' << x << ' ' << y;
        file << '\n';
    };
    for (const PeerCase& c : cases) {
        file << "C " << c.id << ' ' << c.op << ' ' << c.d << '\n';
        for (const Operand& o : c.input)
            put(o.group == 0 ? "A" : "B", o.ring);
        for (const Ring& r : c.result)
            put("R", r);
    }
    vortest::WriteFile(dir / "cases.txt", file.str());
    vortest::WriteFile(dir / "check.py", kCheck);
    std::string errors;
    const std::string out =
        vortest::RunKlayout(klayout.toStdString(), dir / "check.py", {dir / "cases.txt"}, vortest::kPeerWaitMs, &errors);
    std::istringstream lines(out);
    std::map<std::string, std::string> verdicts;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream f(line);
        std::string id, verdict;
        if (f >> id >> verdict)
            verdicts[id] = line;
    }
    for (const PeerCase& c : cases) {
        const auto it = verdicts.find(c.id);
        ASSERT_NE(it, verdicts.end()) << c.id << " missing; klayout said: " << errors;
        EXPECT_NE(it->second.find(" OK "), std::string::npos) << it->second;
    }
}

} // namespace

// ---------------------------------------------------------------- outlines

TEST(PolygonOutline, SimpleOnlyWithoutCrossingTouchingOrTurningBack)
{
    struct Case {
        const char* name;
        Ring ring;
        bool simple;
    };
    const Case cases[] = {
        {"square", Shapes::Rect(0, 0, 10, 10), true},
        {"square with a midpoint and a repeat", Shapes::RectWithExtras(0, 0, 10, 10), true},
        {"closed by a repeated first vertex", {{0, 0}, {10, 0}, {10, 10}, {0, 0}}, true},
        {"bow tie", Shapes::BowTie(0, 0, 10, 10), false},
        {"lobes touching at a vertex", {{0, 0}, {5, 5}, {10, 10}, {10, 0}, {5, 5}, {0, 10}}, false},
        {"vertex on another edge", {{0, 0}, {10, 0}, {10, 10}, {5, 0}, {0, 10}}, false},
        {"keyhole", Shapes::Keyhole(0, 0, 100, 100, 10), false},
        {"spike", {{0, 0}, {10, 0}, {20, 0}, {15, 0}, {15, 10}}, false},
        {"flat", {{0, 0}, {10, 0}, {20, 0}}, false},
        {"two vertices", {{0, 0}, {10, 0}}, false},
        {"run round twice", Shapes::Twice(0, 0, 10, 10), false},
    };
    for (const Case& c : cases) {
        std::vector<int64_t> xy;
        for (const auto& [x, y] : c.ring) {
            xy.push_back(x);
            xy.push_back(y);
        }
        EXPECT_EQ(OutlineIsSimple(xy.data(), c.ring.size()), c.simple) << c.name;
    }
}

TEST(PolygonOutline, CleaningDropsRepeatsAndVerticesInLine)
{
    struct Case {
        const char* name;
        Ring ring;
        Ring kept;
    };
    const Case cases[] = {
        {"midpoints, a repeat and a closing repeat",
         {{0, 0}, {5, 0}, {10, 0}, {10, 0}, {10, 5}, {10, 10}, {0, 10}, {0, 5}, {0, 0}},
         {{0, 0}, {10, 0}, {10, 10}, {0, 10}}},
        {"a spike is cut off",
         {{0, 0}, {10, 0}, {10, 10}, {10, 20}, {10, 10}, {0, 10}},
         {{0, 0}, {10, 0}, {10, 10}, {0, 10}}},
        {"a line leaves nothing", {{0, 0}, {10, 10}, {20, 20}, {5, 5}}, {}},
        {"a triangle stays", {{0, 0}, {10, 0}, {0, 10}}, {{0, 0}, {10, 0}, {0, 10}}},
    };
    for (const Case& c : cases) {
        std::vector<int64_t> xy;
        for (const auto& [x, y] : c.ring) {
            xy.push_back(x);
            xy.push_back(y);
        }
        const size_t n = CleanOutline(xy.data(), c.ring.size());
        Ring kept;
        for (size_t i = 0; i < n; ++i)
            kept.emplace_back(xy[2 * i], xy[2 * i + 1]);
        EXPECT_EQ(kept, c.kept) << c.name;
    }
}

// ---------------------------------------------------------------- both back ends

// The file a user met: an ordinary polygon, a self-crossing one whose lobe
// wound the other way lies inside a box, and the box. Merged in the editor,
// in either storage order, the box keeps no notch and the outline no extra
// vertex.
TEST_P(OwnFill, MergeOfASelfCrossingPolygonOverABoxInEitherOrder)
{
    const Ring other = Shapes::Rect(5000, 0, 1000, 1000);
    const Ring bowTie = Shapes::BowTie(0, 0, 2000, 1000);
    for (const bool bowTieFirst : {false, true}) {
        TQ5Layout layout;
        TQ5Symbol* s = layout.Symbols;
        const std::vector<double> a = Doubles(other), b = Doubles(bowTie);
        vortest::Stored(s->AddPoly(a.data(), 4, 1).Record());
        if (bowTieFirst)
            s->AddPoly(b.data(), 4, 1).Record();
        vortest::Stored(s->AddRectangle(800, 0, 3000, 1000, 1).Record());
        if (!bowTieFirst)
            s->AddPoly(b.data(), 4, 1).Record();
        for (TVorObject* r = s->GetObjectList(); r && r->Length(); r = r->NextObject())
            r->Select();
        s->Extra().SingleSelected = s->GetObjectList();
        s->EvaluateSelection();
        s->Extra().SingleLayer = 1;
        s->UndoList->NewOperation();
        ASSERT_TRUE(s->Merge());
        Rings result = RecordsOf(s);
        ASSERT_EQ(result.size(), 2u) << bowTieFirst;
        std::sort(result.begin(), result.end(), [](const Ring& p, const Ring& q) { return p.size() > q.size(); });
        // Left lobe up to the box, then the box: 2.68 um2.
        EXPECT_EQ(result[0].size(), 8u) << bowTieFirst;
        EXPECT_EQ(result[1].size(), 4u) << bowTieFirst;
        EXPECT_DOUBLE_EQ(Area(Paths({result[0]})), 2680000.0) << bowTieFirst;
        EXPECT_EQ(OutlineFaults(result, 200), "") << bowTieFirst;
    }
}

// A grown square has its four corners only, and abutting rectangles merge
// into an outline without the points where they met.
TEST_P(OwnFill, GrownSquareAndAbuttingRectanglesKeepOnlyTheirCorners)
{
    const Rings grown = RunJob({{Shapes::Rect(0, 0, 1000, 1000), 0}}, 0, 100);
    ASSERT_EQ(grown.size(), 1u);
    EXPECT_EQ(grown[0].size(), 4u);
    EXPECT_DOUBLE_EQ(Area(Paths(grown)), 1200.0 * 1200.0);

    const Rings shrunk = RunJob({{Shapes::RectWithExtras(0, 0, 1000, 1000), 0}}, 0, -100);
    ASSERT_EQ(shrunk.size(), 1u);
    EXPECT_EQ(shrunk[0].size(), 4u);

    std::vector<Operand> row;
    for (int i = 0; i < 4; ++i)
        row.push_back({Shapes::Rect(1000 * i, 0, 1000, 1000 + 500 * (i == 3)), i % 2});
    const Rings merged = RunJob(row, boOr);
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_EQ(merged[0].size(), 6u);
    EXPECT_EQ(OutlineFaults(merged, 200), "");

    // An outline that runs along y = 9150 from x = 2700 to 3450 and back
    // between two of its areas: that edge has no width and grows into
    // nothing (klayout's sized region, 22.1 um2).
    const Ring loop = {{2700, 11000}, {1700, 11000}, {1700, 8600}, {1400, 8600}, {1400, 9150}, {6500, 9150},
                       {6500, 1950},  {7850, 1950},  {7850, 4900}, {3450, 4900}, {3450, 9150}, {2700, 9150}};
    EXPECT_DOUBLE_EQ(Area(Paths(RunJob({{loop, 0}}, 0, 100))), 22100000.0);
}

// Rounded corners: bounds exactly grown, the area of the square grown by the
// distance with quarter circles at its corners, to the chords' tolerance.
TEST_P(OwnFill, RoundGrowHasTheBoundsAndAreaOfTheRoundedSquare)
{
    TBoolEngine e;
    e.StartBool(1.0);
    e.AddRectangle(0, 0, 1000, 1000, 0);
    ASSERT_TRUE(e.DoGrowShrink(300, true));
    const PolygonListBuffer* list = e.GetPolys();
    ASSERT_TRUE(list && list[0] > 0);
    ASSERT_EQ(list[1 + 2 * list[0]], 0) << "one polygon";
    Ring ring;
    for (int64_t i = 0; i < list[0]; ++i)
        ring.emplace_back(list[1 + 2 * i], list[2 + 2 * i]);
    int64_t x0 = INT64_MAX, y0 = INT64_MAX, x1 = INT64_MIN, y1 = INT64_MIN;
    for (const auto& [x, y] : ring) {
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x);
        y1 = std::max(y1, y);
    }
    EXPECT_NEAR(double(x0), -300, 1);
    EXPECT_NEAR(double(y0), -300, 1);
    EXPECT_NEAR(double(x1), 1300, 1);
    EXPECT_NEAR(double(y1), 1300, 1);
    const double round = 1000.0 * 1000 + 4 * 1000.0 * 300 + std::numbers::pi * 300 * 300;
    const double area = Area(Paths({ring}));
    EXPECT_LT(area, round + 1000);
    EXPECT_GT(area, round - 0.02 * std::numbers::pi * 300 * 300);
    EXPECT_EQ(OutlineFaults({ring}, 1000), "");
}

// Random layouts of rectangles (some with extra vertices), bow ties,
// pentagrams, rectangles run round twice, keyholes with islands in their
// holes, seven-point polygons and rectilinear outlines that run over
// themselves, on a lattice where they touch and overlap along edges: OR,
// AND, A-B, XOR and merge give klayout's regions and clean outlines, and the
// same region (to one grid unit, where a bridge point is rounded) for every
// storage order, winding direction and start vertex of the input.
// Rectilinear outlines grown and shrunk with sharp corners give klayout's
// sized regions with their exact area and bounds.
TEST_P(OwnFill, RandomLayoutsAgreeWithKlayoutInEveryStorageOrder)
{
    constexpr size_t kLimit = 40;
    engine_->MaxPolyNodes = kLimit;
    std::vector<PeerCase> cases;
    const std::pair<const char*, int> ops[] = {
        {"or", boOr}, {"and", boAnd}, {"sub", boAMinusB}, {"xor", boExor}, {"merge", boOr}};
    for (uint32_t layout = 0; layout < 10; ++layout) {
        Shapes shapes(1000 + layout);
        const int64_t field = 3000 + 500 * layout;
        std::vector<Operand> input;
        const int count = 10 + shapes.Pick(20);
        for (int i = 0; i < count; ++i)
            input.push_back({shapes.Any(field), shapes.Pick(2)});
        // An island inside a keyhole's hole, and a box inside a box.
        input.push_back({Shapes::Keyhole(field / 2, field / 2, 1000, 1000, 100), 0});
        input.push_back({Shapes::Rect(field / 2 + 300, field / 2 + 300, 300, 300), 0});
        input.push_back({Shapes::Rect(0, field, 1000, 1000), 1});
        input.push_back({Shapes::Rect(200, field + 200, 400, 400), 1});

        for (const auto& [name, code] : ops) {
            std::vector<Operand> job = input;
            if (std::string(name) == "merge")
                for (Operand& o : job)
                    o.group = 0;
            PeerCase c{std::to_string(layout) + "-" + name, name, 0, job, RunJob(job, code)};
            EXPECT_EQ(OutlineFaults(c.result, kLimit), "") << c.id;
            // Other storage orders, some polygons wound the other way and
            // some starting at another vertex.
            for (int order = 0; order < 3; ++order) {
                std::vector<Operand> again = job;
                if (order == 0)
                    std::reverse(again.begin(), again.end());
                else
                    std::shuffle(again.begin(), again.end(), shapes.Rng());
                for (size_t i = order; i < again.size(); i += 2)
                    std::reverse(again[i].ring.begin(), again[i].ring.end());
                for (size_t i = 0; i < again.size(); i += 3)
                    std::rotate(again[i].ring.begin(), again[i].ring.begin() + 1, again[i].ring.end());
                std::vector<Operand> first;
                for (const Ring& r : c.result)
                    first.push_back({r, 0});
                cases.push_back({c.id + "-order" + std::to_string(order), "same", 0, first, RunJob(again, code)});
            }
            cases.push_back(std::move(c));
        }

        for (const int64_t d : {100, 250, -100, -200}) {
            Ring outline = shapes.Rectilinear(0, 0, field / 2, field / 2, 4 + shapes.Pick(5));
            std::vector<Operand> job{{outline, 0}};
            PeerCase c{std::to_string(layout) + "-size" + std::to_string(d), "size", d, job, RunJob(job, 0, double(d))};
            EXPECT_EQ(OutlineFaults(c.result, kLimit), "") << c.id;
            std::reverse(outline.begin(), outline.end());
            std::vector<Operand> first;
            for (const Ring& r : c.result)
                first.push_back({r, 0});
            cases.push_back({c.id + "-reversed", "same", 0, first, RunJob({{outline, 0}}, 0, double(d))});
            cases.push_back(std::move(c));
        }
    }
    CheckWithKlayout(cases);
}

INSTANTIATE_TEST_SUITE_P(Lib, OwnFill, testing::Values(0, 1), [](const testing::TestParamInfo<int>& info) {
    return info.param == 0 ? std::string("ScanBeam") : std::string("Clipper");
});

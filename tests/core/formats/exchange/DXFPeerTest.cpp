// DXF drawings read here beside ezdxf's reading of them: per layer, the area
// that our shapes cover against the area that ezdxf's geometry encloses
// (closed paths flattened, wide polylines as their traces, lines, arcs and
// splines drawn with a pen as bands of its width, hatches by their
// boundaries), and the area where the two differ. The sample files of other
// tools and drawings made by ezdxf with every entity the reader knows.
#include "DXFTestSupport.h"

#include "core/document/FlattenWalk.h"
#include "core/geometry/clipper/VorClipper.h"

#include <cmath>
#include <iostream>
#include <locale>
#include <map>
#include <sstream>

using namespace vortest;

namespace {

// Nanometres per drawing unit in these tests.
constexpr double kUnit = 1000;

// Shoelace sum over the closed paths, in nanometres. Paths that run counterclockwise add and
// clockwise ones subtract, so holes reduce the result as long as they run the other way round from
// their outlines. A square of 1000 by 1000 nm sums to 2e6, and halved and divided by 1e6 gives 1
// square micrometre.
double Area(const vorclip::Paths64& paths)
{
    double a = 0;
    for (const vorclip::Path64& p : paths)
        for (size_t i = 0, n = p.size(); i < n; ++i) {
            const vorclip::Point64& u = p[i];
            // The modulo joins the last point to the first, so a path need not repeat its start.
            // One that does repeat it only adds an edge of no length.
            const vorclip::Point64& v = p[(i + 1) % n];
            // Converted before multiplying: products of two large nanometre coordinates are formed
            // in doubles, where they cannot overflow an integer.
            a += static_cast<double>(u.x) * static_cast<double>(v.y) - static_cast<double>(v.x) * static_cast<double>(u.y);
        }
    // Square micrometres.
    return a / 2 / 1e6;
}

// The empty second operand makes this a union of the paths with themselves, which resolves
// overlaps and crossings under the given rule.
vorclip::Paths64 Unite(const vorclip::Paths64& paths, vorclip::FillRule rule)
{
    vorclip::Paths64 out;
    vorclip::BooleanOp(vorclip::ClipType::Union, rule, paths, {}, out);
    return out;
}

// Collects the shapes of one reading by layer name in two stages: Add resolves an entity under its
// own fill rule, then Finish merges the entities of a layer. With one pooled even-odd rule, two
// hatches lying over each other would cancel where they overlap. Area is meaningful only after
// Finish, since until then overlapping entities count twice.
struct TLayerShapes {
    // One entry per entity or record: its own polygons and its fill rule.
    std::map<std::string, vorclip::Paths64> united;

    void Add(const std::string& layer, const vorclip::Paths64& group, vorclip::FillRule rule)
    {
        // The lookup makes the layer's entry even if the group turns out to cover nothing, so such
        // a layer still takes part in the comparison, with area 0.
        vorclip::Paths64& all = united[layer];
        for (const vorclip::Path64& p : Unite(group, rule))
            all.push_back(p);
    }
    void Finish()
    {
        // Non-zero filling keeps an area that several entities share once, and a hole in one
        // entity is filled where another entity covers it.
        for (auto& [layer, paths] : united)
            paths = Unite(paths, vorclip::FillRule::NonZero);
    }
};

// ezdxf's geometry of the model space, flattened to within a nanometre.
std::string EzdxfShapes(const fs::path& dir, const fs::path& file, TLayerShapes& shapes)
{
    // The script prints one line per path: "P", layer, group, rule and the points, separated by
    // tabs. The group number goes up with every decomposed entity, so the boundaries of one hatch
    // share a number. Blocks are taken apart by recursive_decompose, so no inserts arrive here.
    // The tolerance of 0.0005 units is 0.5 nm at kUnit. Lines and arcs without a pen width enclose
    // nothing and print nothing. "done" comes last, which lets the caller tell a complete run from
    // one that broke off.
    const std::string out = RunEzdxf(
        dir,
        "from ezdxf import path as ep, disassemble\n"
        "from ezdxf.render.trace import TraceBuilder\n"
        "doc = ezdxf.readfile(path)\n"
        "def put(layer, group, rule, pts):\n"
        "    print('P\\t%s\\t%d\\t%s\\t%s' % (layer, group, rule, ' '.join('%.12g %.12g' % (p[0], p[1]) for p in pts)))\n"
        "def pen(e):\n"
        "    w = e.dxf.get('lineweight', -1)\n"
        "    return w if w > 0 else 0\n"
        "group = 0\n"
        "for e in disassemble.recursive_decompose(doc.modelspace()):\n"
        "    t = e.dxftype()\n"
        "    layer = e.dxf.layer\n"
        "    group += 1\n"
        "    if t in ('LWPOLYLINE', 'POLYLINE') and e.has_width:\n"
        "        for poly in TraceBuilder.from_polyline(e).polygons():\n"
        "            put(layer, group, 'nonzero', poly)\n"
        "        continue\n"
        "    if t == 'HATCH':\n"
        "        for b in e.paths.rendering_paths(e.dxf.hatch_style):\n"
        "            p = ep.from_hatch_boundary_path(b, e.ocs(), e.dxf.elevation.z)\n"
        "            for s in (p.sub_paths() if p.has_sub_paths else [p]):\n"
        "                put(layer, group, 'evenodd', s.flattening(0.0005))\n"
        "        continue\n"
        "    if t in ('LINE', 'ARC') and pen(e) > 0:\n"
        "        put(layer, group, 'line %g' % pen(e), ep.make_path(e).flattening(0.0005))\n"
        "        continue\n"
        "    if t == 'SPLINE':\n"
        "        # Its own curve: the path of a periodic spline does not close.\n"
        "        pts = list(e.construction_tool().flattening(0.0005))\n"
        "        if pen(e) > 0:\n"
        "            if e.closed and not pts[0].isclose(pts[-1]):\n"
        "                pts.append(pts[0])\n"
        "            put(layer, group, 'line %g' % pen(e), pts)\n"
        "        elif len(pts) > 2 and (e.closed or pts[0].isclose(pts[-1])):\n"
        "            put(layer, group, 'nonzero', pts)\n"
        "        continue\n"
        "    if t not in ('CIRCLE', 'SOLID', 'TRACE', '3DFACE', 'ELLIPSE', 'LWPOLYLINE', 'POLYLINE', "
        "'ARC', 'LINE'):\n"
        "        continue\n"
        "    p = ep.make_path(e)\n"
        "    closed = p.is_closed or t in ('CIRCLE', 'SOLID', 'TRACE', '3DFACE') or "
        "(t in ('LWPOLYLINE', 'POLYLINE') and e.is_closed)\n"
        "    if closed and len(p):\n"
        "        put(layer, group, 'nonzero', p.flattening(0.0005))\n"
        "print('done')\n",
        file);
    std::istringstream lines(out);
    std::string line;
    // Keyed by the entity's number: the paths of an entity have to be together before its fill
    // rule is applied, or a hatch's hole would be added as an area of its own.
    std::map<int, std::pair<std::string, vorclip::Paths64>> groups;
    std::map<int, vorclip::FillRule> rules;
    while (std::getline(lines, line)) {
        // Passes over "done" and whatever else was printed between the shapes.
        if (!line.starts_with("P\t"))
            continue;
        std::vector<std::string> f;
        std::istringstream fields(line);
        std::string field;
        while (std::getline(fields, field, '\t'))
            f.push_back(field);
        // A path without points ends in a tab, after which getline yields no further field, so it
        // has four fields and is dropped here, before f[4] is used.
        if (f.size() < 5)
            continue;
        const int group = std::stoi(f[2]);
        std::istringstream xy(f[4]);
        // A new stream takes the global locale, which may expect a decimal comma; Python prints a
        // point.
        xy.imbue(std::locale::classic());
        vorclip::Path64 path;
        double x, y;
        // Scales drawing units to whole nanometres: "1.5 2" becomes (1500, 2000).
        while (xy >> x >> y)
            path.push_back({std::llround(x * kUnit), std::llround(y * kUnit)});
        groups[group].first = f[1];
        // The "line" rule falls to non-zero too, so a band that crosses itself stays filled at the
        // crossing.
        rules[group] = f[3] == "evenodd" ? vorclip::FillRule::EvenOdd : vorclip::FillRule::NonZero;
        if (f[3].starts_with("line ")) {
            // A line drawn by a pen of that many drawing units: the band it
            // covers, with flat ends.
            std::istringstream pen(f[3].substr(5));
            pen.imbue(std::locale::classic());
            double width = 0;
            pen >> width;
            vorclip::Paths64 band;
            // The offset is half the pen's width to either side: a line weight of 9 gives 9 * 1000
            // / 2 = 4500 nm each way, a band 9000 nm wide.
            vorclip::InflatePaths({path}, width * kUnit / 2, vorclip::JoinType::Round, vorclip::EndType::Butt, 2, 1,
                                  band);
            // A pen drawn round a closed curve gives a ring, that is, more than one path; they all
            // belong to the same group.
            for (vorclip::Path64& p : band)
                groups[group].second.push_back(std::move(p));
            // The centre line itself must not go on to be added as a filled polygon.
            continue;
        }
        // Twice the signed area, used only for its sign. Paths of one entity may overlap while
        // running in opposite directions, as the trace pieces of a wide polyline can; under the
        // non-zero rule their windings of +1 and -1 would cancel. Turning the clockwise ones round
        // prevents that, and the even-odd rule does not depend on direction.
        double twice = 0;
        for (size_t i = 0; i < path.size(); ++i) {
            const auto& u = path[i];
            const auto& v = path[(i + 1) % path.size()];
            twice += static_cast<double>(u.x) * v.y - static_cast<double>(v.x) * u.y;
        }
        if (twice < 0)
            std::reverse(path.begin(), path.end());
        groups[group].second.push_back(path);
    }
    // Only now is each group complete, as its paths were spread over several lines.
    for (const auto& [group, entry] : groups)
        shapes.Add(entry.first, entry.second, rules[group]);
    shapes.Finish();
    return out;
}

// Receives the objects of a flatten walk together with their placement and files their outlines by
// layer name, the key that ezdxf's shapes use too. It keeps references only, so the layout and the
// shapes must outlive it.
class TOurShapes : public TFlattenVisitor {
public:
    TOurShapes(TQ5Layout& layout, TLayerShapes& shapes) : layout_(layout), shapes_(shapes) {}
    bool Shape(const TVorObject* object, const TVorMatrix* matrix) override
    {
        std::vector<double> xy;
        // An object that yields no outline adds no area.
        if (!FlattenedOutline(object, matrix, xy))
            return true;
        vorclip::Path64 path;
        // The coordinates are already nanometres, so unlike ezdxf's they are rounded without
        // scaling.
        for (size_t i = 0; i + 1 < xy.size(); i += 2)
            path.push_back({std::llround(xy[i]), std::llround(xy[i + 1])});
        const TQ5Layer* layer = layout_.GetLayer(object->GetLayer());
        // A shape on a layer the layout does not know goes under "?", a name that then shows up in
        // the comparison instead of the shape dropping out unseen.
        shapes_.Add(layer ? layer->LongName : "?", {path}, vorclip::FillRule::EvenOdd);
        return true;
    }

private:
    TQ5Layout& layout_;
    TLayerShapes& shapes_;
};

// Areas in square micrometres. The area where the readings differ is kept apart because two shapes
// of equal size in different places have equal areas and still do not match.
struct TComparison {
    std::string layer;
    double ours = 0, theirs = 0, differ = 0;
};

// Reads the file both ways; one comparison per layer of either reading.
std::vector<TComparison> Compare(const fs::path& file, std::string& log, TReport& boxes)
{
    TempDir dir;
    TLayerShapes theirs, ours;
    log = EzdxfShapes(dir.Path(), file, theirs);
    TQ5Layout layout;
    // The same unit as in EzdxfShapes, or the two readings would differ in scale.
    TUnitAnswer answer(true, kUnit);
    // The empty result makes the caller's check for layers fail, and the log carries the reason.
    if (!Load(layout, file, answer)) {
        log += "not read: " + boxes.All();
        return {};
    }
    TOurShapes visitor(layout, ours);
    TFlattenWalk(&layout, visitor).WalkMainSymbol();
    // The counterpart of the Finish that EzdxfShapes has already called on its own shapes.
    ours.Finish();
    std::map<std::string, TComparison> by;
    for (const auto& [layer, paths] : theirs.united)
        by[layer].theirs = Area(paths);
    for (const auto& [layer, paths] : ours.united)
        by[layer].ours = Area(paths);
    for (auto& [layer, c] : by) {
        c.layer = layer;
        vorclip::Paths64 x;
        // Indexing makes an empty entry for a layer that only one reading has, so the difference
        // there is the whole area of the other. The entries are added to the two shape maps, not
        // to the map this loop runs over.
        vorclip::BooleanOp(vorclip::ClipType::Xor, vorclip::FillRule::NonZero, ours.united[layer], theirs.united[layer],
                           x);
        c.differ = Area(x);
    }
    std::vector<TComparison> out;
    for (const auto& [layer, c] : by)
        out.push_back(c);
    return out;
}

void ExpectSameAreas(const fs::path& file)
{
    // Nothing hands the report to the load, so it has to exist before Compare starts to collect
    // the load's messages.
    TReport boxes;
    std::string log;
    const std::vector<TComparison> layers = Compare(file, log, boxes);
    // Checked before the areas: a script that stopped half way would have printed only some of the
    // shapes, and the comparison would blame our reader.
    ASSERT_NE(log.find("done\n"), std::string::npos) << log;
    ASSERT_FALSE(layers.empty()) << file << log << boxes.All();
    for (const TComparison& c : layers) {
        std::cout << file.filename().string() << "  layer '" << c.layer << "'  ours " << c.ours << " um2  ezdxf "
                  << c.theirs << " um2  differing " << c.differ << " um2\n";
        // One per cent of the larger area plus 1e-6 square micrometres, which is 1 square
        // nanometre. For 100 against 99.5 the bound is about 1, so they pass; the constant leaves
        // room for rounding on layers of almost no area.
        const double bound = 0.01 * std::max(c.theirs, c.ours) + 1e-6;
        EXPECT_LE(std::fabs(c.ours - c.theirs), bound) << file << " layer " << c.layer;
        // The stricter of the two checks, as the differing area is at least the difference of the
        // areas. The first one still shows whether a layer is too large or too small overall.
        EXPECT_LE(c.differ, bound) << file << " layer " << c.layer;
    }
}

} // namespace

TEST(DXFPeers, SampleFilesCoverWhatEzdxfCovers)
{
    if (!HasEzdxf())
        GTEST_SKIP() << "python3-ezdxf is not installed";
    // A fatal failure inside ExpectSameAreas leaves only that function, so the remaining files are
    // still compared.
    for (const auto& entry : fs::directory_iterator(TestDataDir() / "dxf"))
        if (entry.path().extension() == ".dxf")
            ExpectSameAreas(entry.path());
}

TEST(DXFPeers, EveryEntityCoversWhatEzdxfCovers)
{
    if (!HasEzdxf())
        GTEST_SKIP() << "python3-ezdxf is not installed";
    TempDir dir;
    // One layer per case, so that a fault shows on its layer.
    const std::string out = RunEzdxf(
        dir.Path(),
        "from ezdxf.math import Matrix44\n"
        "doc = ezdxf.new('R2010')\n"
        "msp = doc.modelspace()\n"
        "blk = doc.blocks.new(name='CELL', base_point=(1, 1))\n"
        "blk.add_lwpolyline([(1, 1), (4, 1), (4, 2), (2, 2), (2, 5), (1, 5)], close=True, dxfattribs={'layer': 'block'})\n"
        "blk.add_circle((6, 6), 1, dxfattribs={'layer': 'block'})\n"
        "msp.add_blockref('CELL', (100, 0), dxfattribs={'rotation': 30}).grid(size=(3, 4), spacing=(12, 9))\n"
        "msp.add_blockref('CELL', (200, 0), dxfattribs={'xscale': 2, 'yscale': 0.5, 'rotation': 15}).grid(size=(2, 2), spacing=(20, 30))\n"
        "msp.add_blockref('CELL', (300, 0), dxfattribs={'xscale': -1.5, 'yscale': 1.5}).grid(size=(2, 3), spacing=(10, 15))\n"
        "msp.add_blockref('CELL', (400, 0), dxfattribs={'extrusion': (0, 0, -1), 'rotation': 20})\n"
        "h = msp.add_hatch(dxfattribs={'layer': 'hatch edges'})\n"
        "e = h.paths.add_edge_path(flags=1)\n"
        "e.add_line((0, 100), (20, 100))\n"
        "e.add_arc((20, 110), 10, -90, 90)\n"
        "e.add_line((20, 120), (10, 120))\n"
        "e.add_ellipse((10, 115), major_axis=(0, 5), ratio=0.5, start_angle=0, end_angle=180)\n"
        "e.add_spline(control_points=[(10, 110), (5, 112), (3, 105), (0, 100)], degree=3)\n"
        "h.paths.add_polyline_path([(5, 104), (12, 104), (12, 108), (5, 108)], flags=16)\n"
        "h.paths.add_polyline_path([(7, 105), (9, 105, 1), (9, 107), (7, 107)], flags=0)\n"
        "h2 = msp.add_hatch(dxfattribs={'layer': 'hatch outer', 'hatch_style': 1})\n"
        "h2.paths.add_polyline_path([(50, 100), (80, 100), (80, 130), (50, 130)], flags=1)\n"
        "h2.paths.add_polyline_path([(55, 105), (75, 105), (75, 125), (55, 125)], flags=16)\n"
        "h2.paths.add_polyline_path([(60, 110), (70, 110), (70, 120), (60, 120)], flags=0)\n"
        "ce = h2.paths.add_edge_path(flags=0)\n"
        "ce.add_arc((90, 115), 5, 0, 360)\n"
        "msp.add_ellipse((0, 200), major_axis=(8, 3), ratio=0.4, dxfattribs={'layer': 'ellipse'})\n"
        "msp.add_spline(dxfattribs={'layer': 'closed spline'}).set_closed([(0, 300, 0), (10, 310, 0), (20, 300, 0), (10, 290, 0)])\n"
        "msp.add_open_spline([(0, 350), (10, 360), (20, 350), (0, 350)], dxfattribs={'layer': 'spline back home'})\n"
        "msp.add_open_spline([(0, 400), (10, 410), (20, 400), (0, 400)], dxfattribs={'layer': 'pen back home', 'lineweight': 5})\n"
        "msp.add_line((50, 400), (80, 410), dxfattribs={'layer': 'pen line', 'lineweight': 9})\n"
        "msp.add_lwpolyline([(100, 200), (120, 200), (120, 220), (100, 200)], close=False, dxfattribs={'layer': 'comes back'})\n"
        "msp.add_lwpolyline([(150, 200, 1), (170, 200, 1)], format='xyb', close=True, dxfattribs={'layer': 'bulge circle'})\n"
        "msp.add_lwpolyline([(200, 200), (230, 200), (230, 215)], dxfattribs={'layer': 'wide', 'const_width': 2})\n"
        "msp.add_lwpolyline([(250, 200), (270, 200), (260, 215)], close=True, dxfattribs={'layer': 'mirrored', 'extrusion': (0, 0, -1)})\n"
        "msp.add_trace([(300, 200), (310, 200), (300, 210), (310, 212)], dxfattribs={'layer': 'trace'})\n"
        "msp.add_3dface([(350, 200), (360, 200), (365, 210), (350, 208)], dxfattribs={'layer': 'face'})\n"
        "msp.add_solid([(400, 200), (410, 200), (400, 210)], dxfattribs={'layer': 'solid'})\n"
        "doc.layout('Layout1').add_lwpolyline([(0, 0), (500, 0), (500, 500)], close=True, dxfattribs={'layer': 'paper'})\n"
        "doc.saveas(path)\n"
        "print('written')\n",
        dir / "every.dxf");
    ASSERT_NE(out.find("written"), std::string::npos) << out;
    ExpectSameAreas(dir / "every.dxf");
    // Nothing of it is left out unsaid, and the paper space stays apart.
    TReport boxes;
    // Compare kept its layout to itself, so the file is loaded once more to look at the records
    // and the messages.
    TQ5Layout layout;
    TUnitAnswer answer(true, kUnit);
    ASSERT_TRUE(Load(layout, dir / "every.dxf", answer));
    EXPECT_TRUE(boxes.texts.empty()) << boxes.All();
    // Neither reading in Compare covers the paper space; its one triangle must therefore be found
    // in a symbol of its own, not in the main one.
    const TQ5Symbol* paper = layout.FindSymbol("*Paper_Space");
    ASSERT_NE(paper, nullptr);
    EXPECT_EQ(Objects(paper).size(), 1u);
    // Grids of equal scales are arrays; the one of unequal scales is placed
    // element by element.
    int arrays = 0, instances = 0;
    // The list ends at a null pointer or at a record of length 0.
    for (const TVorObject* r = layout.FindSymbol(-1)->GetObjectList(); r && r->Length(); r = r->NextObject()) {
        arrays += r->Kind() == okArray;
        instances += r->Kind() == okSymbol;
    }
    // The grid at scale 1 and the one at -1.5 and 1.5, equal but for the mirroring, give the two
    // arrays. The grid at 2 and 0.5 has 2 * 2 = 4 elements placed singly, and the insert without a
    // grid makes the fifth instance.
    EXPECT_EQ(arrays, 2);
    EXPECT_EQ(instances, 4 + 1);
}

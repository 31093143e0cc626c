// The DXF writer's entities: closed outlines repeat their first point, open
// centre lines do not, and a peer reads the outlines as closed polygons.
// The whole file through the layout's save and export, and what ezdxf and
// klayout make of it.
#include "core/formats/exchange/SaveDXF.h"
#include "core/objects/DpWire.h"
#include "foundation/KtLayer.h"

#include "DXFTestSupport.h"
#include "common/TestSupport.h"

#include <QStandardPaths>
#include <QString>

#include <gtest/gtest.h>

#include <locale>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The (x, y) texts of the VERTEX records of the output, in order.
std::vector<std::string> Vertices(const std::string& out)
{
    std::vector<std::string> v;
    // Each search resumes one character past the last hit, so the loop moves on and stops when no
    // VERTEX record is left. The placeholder point in the polyline's header stands before the
    // first VERTEX and so is not picked up.
    for (size_t p = out.find("VERTEX\r\n"); p != std::string::npos; p = out.find("VERTEX\r\n", p + 1)) {
        // The group code line " 10\r\n" is five characters long, so adding 5 lands on the first
        // character of the value, which runs up to the next line end.
        const size_t x = out.find(" 10\r\n", p) + 5;
        const size_t xe = out.find("\r\n", x);
        // Searching from the end of the x value pairs each x with the y of the same vertex.
        const size_t y = out.find(" 20\r\n", xe) + 5;
        const size_t ye = out.find("\r\n", y);
        v.push_back(out.substr(x, xe - x) + " " + out.substr(y, ye - y));
    }
    return v;
}

} // namespace

TEST(DXFPolyline, ClosedOutlinesEndAtTheirFirstPoint)
{
    // The blank in the name matters: the header check below expects it written as "metal_one".
    TQ5Layer layer{1, 5, 0, "metal one", -1, -1, -1, 0, false};
    // Points are flat x, y pairs in layout units, and the expected texts are a thousandth of them
    // with six decimals: 2000 becomes "2.000000".
    struct Case {
        const char* what;
        std::vector<double> xy;
        int closed;
        std::vector<std::string> vertices;
    };
    // In the second case the last point (0, 500) shares its x with the first, so a closing test on
    // x alone would leave out the repeated point. In the third the input already ends at its first
    // point, and four points must stay four vertices, not become five.
    const Case cases[] = {
        {"closed rectangle", {0, 0, 2000, 0, 2000, 1000, 0, 1000}, 1,
         {"0.000000 0.000000", "2.000000 0.000000", "2.000000 1.000000", "0.000000 1.000000", "0.000000 0.000000"}},
        {"closed, last point differs in y only", {0, 0, 1000, 0, 0, 500}, 1,
         {"0.000000 0.000000", "1.000000 0.000000", "0.000000 0.500000", "0.000000 0.000000"}},
        {"closed, first point already repeated", {0, 0, 1000, 0, 1000, 1000, 0, 0}, 1,
         {"0.000000 0.000000", "1.000000 0.000000", "1.000000 1.000000", "0.000000 0.000000"}},
        {"open centre line", {0, 0, 1000, 0, 1000, 1000}, 0,
         {"0.000000 0.000000", "1.000000 0.000000", "1.000000 1.000000"}},
    };
    for (const Case& c : cases) {
        // A new writer for each case keeps the output to a single polyline, which the vertex list
        // and the check of the ending rely on.
        TSaveDXF dxf;
        dxf.Layers = &layer;
        // The count is in points, not numbers: the rectangle's 8 values make 4 points.
        dxf.WritePolyline(c.xy.data(), static_cast<int>(c.xy.size() / 2), c.closed, 1);
        const std::string& out = dxf.Output();
        EXPECT_EQ(Vertices(out), c.vertices) << c.what;
        // Open centre lines say so, so that they read back as wires; the
        // vertices take the polyline's layer.
        EXPECT_NE(out.find(std::string("  8\r\nmetal_one\r\n") + "  6\r\nCONTINUOUS\r\n 66\r\n1\r\n 10\r\n0.0\r\n" +
                           " 20\r\n0.0\r\n 70\r\n" + (c.closed ? "1" : "0") + "\r\n  0\r\nVERTEX\r\n 10\r\n"),
                  std::string::npos)
            << c.what;
        // From the first VERTEX to the end of the output no layer code may follow.
        EXPECT_EQ(out.find("  8\r\n", out.find("VERTEX")), std::string::npos) << c.what;
        // The closing record is 13 characters with its line ends, so this compares the very end of
        // the output.
        EXPECT_EQ(out.substr(out.size() - 13), "  0\r\nSEQEND\r\n") << c.what;
    }
}

TEST(DXFPolyline, KlayoutReadsClosedOutlinesAsPolygons)
{
    const QString klayout = QStandardPaths::findExecutable("klayout");
    if (klayout.isEmpty())
        GTEST_SKIP() << "klayout is not installed";
    vortest::TempDir dir;
    TQ5Layer layer{1, 5, 0, "metal", -1, -1, -1, 0, false};
    TSaveDXF dxf;
    dxf.Layers = &layer;
    const double triangle[] = {0, 0, 4000, 0, 0, 3000};
    const double rectangle[] = {10000, 0, 12000, 0, 12000, 1000, 10000, 1000};
    dxf.WritePolyline(triangle, 3, 1, 1);
    dxf.WritePolyline(rectangle, 4, 1, 1);
    const fs::path file = dir / "outlines.dxf";
    // WritePolyline yields bare entities, so a minimal header and an ENTITIES section are put
    // around them to make a file that other programs can open.
    vortest::WriteFile(file, "  0\r\nSECTION\r\n  2\r\nHEADER\r\n  9\r\n$ACADVER\r\n  1\r\nAC1006\r\n  0\r\nENDSEC\r\n"
                             "  0\r\nSECTION\r\n  2\r\nENTITIES\r\n" +
                                 dxf.Output() + "  0\r\nENDSEC\r\n  0\r\nEOF\r\n");
    const fs::path script = dir / "shapes.py";
    // A rectangle may come back as a box instead of a polygon, so both kinds count. Areas are in
    // squared database units; multiplying by dbu twice turns them into square micrometres.
    vortest::WriteFile(script,
        "import pya\n"
        "ly = pya.Layout()\n"
        "ly.read(paths)\n"
        "top = ly.top_cell()\n"
        "for li in ly.layer_indexes():\n"
        "    for s in top.each_shape(li):\n"
        "        kind = 'polygon' if s.is_polygon() or s.is_box() else 'other'\n"
        "        print('%s %s %.6f' % (ly.get_info(li).name, kind, s.polygon.area() * ly.dbu * ly.dbu if kind == "
        "'polygon' else 0))\n");
    std::string errors;
    const std::string text = vortest::RunKlayout(klayout.toStdString(), script, {file}, vortest::kPeerWaitMs, &errors);
    EXPECT_EQ(vortest::EzdxfComplaints(dir.Path(), file), "");
    // The triangle is 4 by 3 micrometres, half of which is 6, and the rectangle below is 2 by 1.
    // The order in which they are listed does not matter.
    EXPECT_NE(text.find("metal polygon 6.000000\n"), std::string::npos) << text << errors;
    EXPECT_NE(text.find("metal polygon 2.000000\n"), std::string::npos) << text << errors;
    EXPECT_EQ(text.find("other"), std::string::npos) << text << errors;
}

TEST(DXFPolyline, PeersReadWireOutlinesAsTheWiresCover)
{
    // Wires are written as their outlines, which klayout and ezdxf read as
    // the same polygons, also at a bend sharper than a right angle and with
    // round and extended ends (a wide polyline would be read with a mitre by
    // one and cut off by the other, and has flat ends only).
    const QString klayout = QStandardPaths::findExecutable("klayout");
    if (klayout.isEmpty() || !vortest::HasEzdxf())
        GTEST_SKIP() << "klayout or python3-ezdxf is not installed";
    vortest::TempDir dir;
    TQ5Layout layout;
    // The path turns by about 60, 101 and 134 degrees at its inner points, so two of the bends are
    // sharper than a right angle.
    const double path[] = {0, 0, 10000, 0, 15000, 8660, 5000, 12000, 20000, 20000};
    // Pointing at the link to fill, not at a layer, lets the first layer be appended like the
    // later ones.
    TQ5Layer** tail = &layout.Layers;
    std::vector<double> own;
    // Every style gets a layer of its own, so that an area summed by layer belongs to one wire.
    for (int style : {weRound, weFlat, weExtended}) {
        *tail = new TQ5Layer(style, style + 1, 0, "style " + std::to_string(style), 0xff, 0xff, -1, 0, true);
        tail = &(*tail)->Next;
        const auto* wire = static_cast<const TDpWire*>(layout.Symbols->AddWire(path, 5, 2000, style, style).Record());
        ASSERT_NE(wire, nullptr);
        // Round ends and corners go out as exact arcs: the outline at a
        // quarter of a degree per segment is within 1e-5 of them.
        std::vector<double> outline(2 * size_t{wire->CalculateNodes(nullptr, 0, true, 720)});
        // The first call, without a buffer, only returns the number of points to allocate. Both
        // calls must use the same settings, or the count would not fit the points written.
        wire->CalculateNodes(outline.data(), static_cast<unsigned>(outline.size() / 2), true, 720);
        // Shoelace sum: it gives twice the signed area, and the modulo joins the last point to the
        // first. For a 2000 by 1000 rectangle it is 4000000, which halves to 2000000 and, divided
        // by 1e6, gives 2 square micrometres. The absolute value makes the direction of the
        // outline irrelevant.
        double a = 0;
        const double* p = outline.data();
        const size_t n = outline.size() / 2;
        for (size_t i = 0; i < n; ++i)
            a += p[2 * i] * p[2 * ((i + 1) % n) + 1] - p[2 * ((i + 1) % n)] * p[2 * i + 1];
        own.push_back(std::fabs(a / 2) / 1e6);
    }
    vortest::TUnitAnswer answer(true);
    const fs::path file = dir / "wires.dxf";
    ASSERT_TRUE(vortest::Save(layout, file, 4));
    const fs::path script = dir / "areas.py";
    // A database unit of a picometre: the outline points are not rounded.
    vortest::WriteFile(script, "import pya\n"
                               "ly = pya.Layout()\n"
                               "options = pya.LoadLayoutOptions()\n"
                               "options.dxf_dbu = 1e-6\n"
                               "options.dxf_circle_points = 8000\n"
                               "ly.read(paths, options)\n"
                               "top = ly.top_cell()\n"
                               "for li in ly.layer_indexes():\n"
                               "    r = pya.Region(top.begin_shapes_rec(li))\n"
                               "    print('%s %.4f' % (ly.get_info(li).name, r.merged().area() * ly.dbu * ly.dbu))\n");
    std::string errors;
    const std::string theirs = vortest::RunKlayout(klayout.toStdString(), script, {file}, 120000, &errors);
    // In Python v[i - 1] is the last point when i is 0, so this sum closes the ring as well.
    const std::string ezdxf = vortest::RunEzdxf(dir.Path(),
                                                "from ezdxf import path as paths\n"
                                                "doc = ezdxf.readfile(path)\n"
                                                "for e in doc.modelspace():\n"
                                                "    v = list(paths.make_path(e).flattening(1e-5))\n"
                                                "    a = sum(v[i][0] * v[i - 1][1] - v[i - 1][0] * v[i][1] for i in "
                                                "range(len(v)))\n"
                                                "    print('%s %.4f' % (e.dxf.layer, abs(a) / 2))\n",
                                                file);
    // "layer area" lines, by layer.
    const auto areas = [](const std::string& text) {
        // A later line for the same layer replaces an earlier one, so the comparison relies on one
        // printed line per layer.
        std::map<std::string, double> out;
        std::istringstream lines(text);
        // The classic locale keeps the point as decimal separator, whatever the global locale is.
        lines.imbue(std::locale::classic());
        std::string name;
        double a = 0;
        // Names are read up to white space, which works because the blank in "style 0" has become
        // an underscore in the file.
        while (lines >> name >> a)
            out[name] = a;
        return out;
    };
    const std::map<std::string, double> byKlayout = areas(theirs), byEzdxf = areas(ezdxf);
    // Our reader takes the bulges back as arcs of its angle resolution.
    TQ5Layout again;
    answer.resolution = 0.25;
    ASSERT_TRUE(vortest::Load(again, file, answer));
    std::map<std::string, double> byUs;
    for (const vortest::TRead& o : vortest::Objects(again.Symbols)) {
        const TQ5Layer* l = again.GetLayer(o.layer);
        // The wires come back as polygons, since only their outlines were written.
        ASSERT_EQ(o.kind, okPoly);
        ASSERT_NE(l, nullptr);
        double a = 0;
        const size_t n = o.xy.size() / 2;
        for (size_t i = 0; i < n; ++i)
            a += o.xy[2 * i] * o.xy[2 * ((i + 1) % n) + 1] - o.xy[2 * ((i + 1) % n)] * o.xy[2 * i + 1];
        // Unlike the peers' tables this one adds up, so an outline read back in several pieces
        // would still give its whole area.
        byUs[l->LongName] += std::fabs(a / 2) / 1e6;
    }
    for (int style : {weRound, weFlat, weExtended}) {
        const std::string name = "style_" + std::to_string(style);
        // The areas were stored in loop order but are fetched by style value, so the three styles
        // must have the values 0, 1 and 2 in that order.
        const double expected = own[static_cast<size_t>(style)];
        // The count is asserted first because at() throws for a missing layer; the peer's raw
        // output is shown instead.
        ASSERT_EQ(byKlayout.count(name), 1u) << theirs << errors;
        ASSERT_EQ(byEzdxf.count(name), 1u) << ezdxf;
        // The tolerance is relative: an area of 100 may be off by 0.01, far more than the rounding
        // to four decimals in the printed areas.
        EXPECT_NEAR(byKlayout.at(name), expected, expected * 1e-4) << name;
        EXPECT_NEAR(byEzdxf.at(name), expected, expected * 1e-4) << name;
        ASSERT_EQ(byUs.count(name), 1u) << name;
        EXPECT_NEAR(byUs.at(name), expected, expected * 1e-4) << name;
    }
    EXPECT_EQ(vortest::EzdxfComplaints(dir.Path(), file), "");
}

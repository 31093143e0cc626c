// Rings and arc-shaped wires through the files: the CIF form reads back as
// the same records and writes the same bytes again; the plain formats carry
// the outline that klayout reads with the shape's box and area.
#include "SaveTestSupport.h"

#include "core/document/Q5Engine.h"
#include "core/objects/DpRing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>
#include "common/TestSupport.h"

using namespace vortest;

namespace {

using Words = std::vector<uint64_t>;

// The record is built in place in a zeroed buffer of eight words, which may be longer than the
// record; its header tells the true length. A refused Assign fails the test but does not stop it.
Words RingRec(double cx, double cy, double px, double py, double w, int n, int layer)
{
    Words r(8, 0);
    EXPECT_TRUE(reinterpret_cast<TDpRing*>(r.data())->Assign(cx, cy, px, py, w, n, layer));
    return r;
}

// v must hold six numbers: the centre, then the start and the end of the arc, each as x and y. The
// result is a TDpRing too, made by the longer form of Assign.
Words ArcWireRec(const std::vector<double>& v, double w, unsigned style, unsigned flags, int n, int layer)
{
    Words r(10, 0);
    EXPECT_TRUE(
        reinterpret_cast<TDpRing*>(r.data())->Assign(v[0], v[1], v[2], v[3], v[4], v[5], w, style, flags, n, layer));
    return r;
}

// The record's words with the selection mark and the layer id (which a
// reader gives anew) taken out of its header.
Words Plain(const TVorObject* r)
{
    // Only the record's own length is copied, so unused words at the end of a test buffer do not
    // count in a comparison.
    Words w(r->Words(), r->Words() + r->Length());
    w[0] &= ~((uint64_t{ofSelected} << 56) | (uint64_t{0xffff} << 32));
    return w;
}

// Looks at the first symbol only and stops at a null pointer or a record of length zero.
std::vector<Words> Records(const TQ5Layout& layout)
{
    std::vector<Words> out;
    for (const TVorObject* r = layout.Symbols->GetObjectList(); r && r->Length(); r = r->NextObject())
        out.push_back(Plain(r));
    return out;
}

// The result points into w and is good only while that vector lives and keeps its storage.
const TVorObject* Rec(const Words& w)
{
    return reinterpret_cast<const TVorObject*>(w.data());
}

} // namespace

TEST(RingFiles, CifKeepsEveryFormAndWritesTheSameBytesAgain)
{
    // A grid finer than the values: the CIF unit follows the values.
    TQ5Engine engine;
    engine.PolygonGrid = 0.001;
    TReport boxes;
    TempDir dir;
    TQ5Layout layout;
    layout.Layers = new TQ5Layer(1, 1, 0, "M", 0xff, 0xff, -1, 0, true);
    TQ5Symbol* s = layout.Symbols;
    // The shapes vary what the file has to carry: odd and even counts, fractions such as 300.25
    // and -1000.5, three styles, several flags and a count of 16000.
    const std::vector<Words> shapes = {
        RingRec(0, 0, 0, 1000, 200, 73, 1),
        RingRec(5000.5, 0, 5000.5, 1500, 300.25, 37, 1),
        ArcWireRec({0, 0, 1000, 0, 0, 1000}, 200, 0, 0, 72, 1),
        ArcWireRec({10000, 0, 11000, 0, 10000, 2000}, 150, 2, 3, 16000, 1),
        ArcWireRec({-5000, 0, -4000, 0, -5000, -1000.5}, 120.5, 1, 2, 36, 1),
    };
    for (const Words& w : shapes)
        vortest::Stored(s->AddObject(vorrec::Build([r = Rec(w)] { return r; })).Record());
    layout.UpdateBounds();

    const fs::path first = dir / "first.cif", second = dir / "second.cif";
    ASSERT_TRUE(Save(layout, first, 1)) << boxes.All();
    EXPECT_EQ(boxes.Unwritten(), "");
    TQ5Layout back;
    ASSERT_TRUE(back.LoadFile(first.string(), 0)) << boxes.All();
    const std::vector<Words> read = Records(back);
    // This must stop the test on a mismatch, as the loop below reads both lists by the same index.
    ASSERT_EQ(read.size(), shapes.size());
    for (size_t i = 0; i < shapes.size(); ++i)
        EXPECT_EQ(read[i], Plain(Rec(shapes[i]))) << "record " << i;
    // Writing what was read must give the first file again byte for byte, which also catches a
    // loss that comparing the records does not show.
    ASSERT_TRUE(Save(back, second, 1)) << boxes.All();
    EXPECT_EQ(ReadFile(second), ReadFile(first));
}

TEST(RingFiles, CifCommentsCountsWithinTheKindsLimitsAndRefusedOnesKeepTheirPolygon)
{
    TReport boxes;
    TempDir dir;
    // Each comment stands before a plain polygon for the same shape. A reader that takes the
    // comment must drop that polygon, and one that refuses it must keep it, so four records come
    // out either way and their kinds tell which happened.
    WriteFile(dir / "in.cif", "L L1;\n"
                              "(Q5Ring 0 0 0 1000 200 10000);\nP 1100 0 900 0 1000 100;\n"
                              "(Q5ArcWire 0 0 1000 0 0 1000 200 0 20000 0);\nP 1100 0 0 1100 0 900;\n"
                              "(Q5Ring 0 0 0 1000 200 -5);\nP 0 0 10 0 10 10;\n"
                              "(Q5ArcWire 0 0 1000 0 0 1000 200 0 -1 0);\nP 0 0 20 0 20 20;\n"
                              "E\n");
    TQ5Layout layout;
    ASSERT_TRUE(layout.LoadFile((dir / "in.cif").string(), 0)) << boxes.All();
    // The shapes are gathered from all symbols, so the test does not depend on which one the
    // reader puts them in. The pointers stay good because the layout is not changed afterwards.
    std::vector<const TVorObject*> got;
    for (const TQ5Symbol* s = layout.Symbols; s; s = s->Next)
        for (const TVorObject* r = s->GetObjectList(); r && r->Length(); r = r->NextObject())
            got.push_back(r);
    ASSERT_EQ(got.size(), 4u);
    ASSERT_EQ(got[0]->Kind(), okRing);
    EXPECT_EQ(static_cast<const TDpRing*>(got[0])->GetNumNodes(), 10000);
    ASSERT_EQ(got[1]->Kind(), okRing);
    // The arc wire asked for 20000 and is brought down to 16000, while the 10000 of the ring above
    // passes unchanged.
    EXPECT_EQ(static_cast<const TDpRing*>(got[1])->GetNumNodes(), 16000);
    // The negative counts, -5 and -1, make the reader refuse the comment, so the polygon after it
    // is what remains.
    EXPECT_EQ(got[2]->Kind(), okPoly);
    EXPECT_EQ(got[3]->Kind(), okPoly);
}

TEST(RingFiles, KlayoutReadsThePlainFormsWithTheirBoxAndArea)
{
    const QString klayout = QStandardPaths::findExecutable("klayout");
    if (klayout.isEmpty())
        GTEST_SKIP() << "klayout is not installed";
    TQ5Engine engine;
    engine.PolygonGrid = 1;
    TReport boxes;
    TempDir dir;
    TQ5Layout layout;
    // Each shape has a layer of its own, so that its box and area can be measured apart from the
    // other.
    layout.Layers = new TQ5Layer(1, 1, 0, "A", 0xff, 0xff, -1, 0, true);
    layout.Layers->Next = new TQ5Layer(2, 2, 0, "B", 0xff00, 0xff00, -1, 0, true);
    TQ5Symbol* s = layout.Symbols;
    // A ring of radii 9000 to 11000 about (20000, 0) and a flat quarter
    // wire of radii 9000 to 11000 about the origin.
    vortest::Stored(s->AddObject(vorrec::Build([r = Rec(RingRec(20000, 0, 20000, 10000, 2000, 361, 1))] { return r; })).Record());
    vortest::Stored(s->AddObject(vorrec::Build([r = Rec(ArcWireRec({0, 0, 10000, 0, 0, 10000}, 2000, 1, 0, 360, 2))] { return r; })).Record());
    layout.UpdateBounds();
    // This comes to pi times 40 million, about 125.7 million; the quarter wire has a fourth of it,
    // about 31.4 million.
    const double annulus = std::numbers::pi * (11000.0 * 11000 - 9000.0 * 9000);

    std::vector<fs::path> files;
    for (const TFormat& f : kFormats) {
        const fs::path file = dir / (std::string("plain") + f.ext);
        TKtFileDialog dialog(nullptr);
        dialog.FileName = file.string();
        dialog.FilterIndex = f.filter;
        // Turns off the program's own additions to the file, so that the shapes have to come
        // through as ordinary outlines; the search for Q5 below checks this on the first file.
        dialog.NoVorantExtensions = true;
        ASSERT_TRUE(layout.SaveFile(&dialog)) << f.ext << boxes.All();
        EXPECT_EQ(boxes.Unwritten(), "") << f.ext;
        files.push_back(file);
    }
    EXPECT_EQ(ReadFile(files[0]).find("Q5"), std::string::npos);

    TPeerFiles read;
    ASSERT_TRUE(KlayoutRead(files, dir.Path(), read));
    for (size_t f = 0; f < read.size(); ++f) {
        EXPECT_EQ(read[f].size(), 2u) << files[f];
        for (const auto& [key, l] : read[f]) {
            SCOPED_TRACE(files[f].filename().string() + " layer " + key);
            const bool ring = LayerNumber(key) == "1";
            // The box is left, bottom, right, top. The ring spans 20000 - 11000 = 9000 to 31000
            // across and 11000 to either side of zero, while the quarter lies wholly in the
            // positive corner.
            const std::vector<double> box =
                ring ? std::vector<double>{9000, -11000, 31000, 11000} : std::vector<double>{0, 0, 11000, 11000};
            for (int i = 0; i < 4; ++i)
                EXPECT_NEAR(l.box[i], box[static_cast<size_t>(i)], 1.0) << i;
            const double want = ring ? annulus : annulus / 4;
            // The area read back is in units a thousand times longer than the coordinates, hence
            // the factor 1e6. One percent leaves room for arcs drawn as straight segments and for
            // points rounded to the grid.
            EXPECT_NEAR(l.area * 1e6, want, 0.01 * want);
        }
    }
}

/*
 * Checks the conversion of pictures to CIF text from thresholding to the written file, along with
 * the node list steps that grow polygon outlines. Small pictures drawn as strings are compared
 * with exact texts. Larger ones take a round trip: CIFText writes them, Shapes parses the text
 * back into outlines, and ExpectExactCover tests the centre of each pixel against those outlines.
 * The node tests call the growth steps directly on fixed arrays, where the steps change the node
 * count and the cell grid in place.
 */
#include "tools/rastrel/RastrelCore.h"

#include "common/TestSupport.h"
#include "tools/rastrel/RastrelTestPictures.h"

#include <gtest/gtest.h>

#include <QDir>
#include <charconv>
#include <random>
#include <sstream>

using namespace rastrel;
using rastreltest::Picture;

namespace {

// Valid for a pixel size of 1, because the size is part of the text. There is no line break after
// "L L1;", so the first shape, or the closing E, follows on the same line.
const std::string kHeader = "(CIF written by Vorant Rastrel);\n(1 CIF unit = 0.01 micron);\n"
                            "(Each pixel is converted to an area of 1 x 1 microns);\nL L1;";

// Threshold and Invert keep the defaults of TRastrelParams.
TRastrelParams Params(bool polygons, int32_t maxNodes = 200, int32_t pixelSize = 1)
{
    TRastrelParams p;
    p.UsePolygons = polygons;
    p.MaxNodes = maxNodes;
    p.PixelSize = pixelSize;
    return p;
}

std::string Cif(const std::vector<std::string>& rows, const TRastrelParams& p)
{
    // The picture is reduced to black and white first. Tests that already hold a two-colour
    // picture call CIFText directly.
    return CIFText(ApplyThreshold(Picture(rows), p.Threshold, p.Invert), p);
}

// The shapes of a CIF text as outlines in CIF units.
struct Shape {
    bool box = false;
    // Boxes are stored as their four corners, so both kinds of shape can go through the same
    // inside test.
    std::vector<std::pair<long long, long long>> points;
};

std::vector<Shape> Shapes(const std::string& cif)
{
    std::vector<Shape> shapes;
    // The scan starts behind the header, whose comment lines contain capital letters, an E among
    // them, that would be taken for commands.
    const size_t start = cif.find("L L1;") + 5;
    size_t pos = start;
    while (pos < cif.size() && cif[pos] != 'E') {
        const size_t end = cif.find(';', pos);
        std::istringstream in(cif.substr(pos + 1, end - pos - 1));
        std::vector<long long> v;
        long long n;
        // A long polygon is broken over several lines before its semicolon; reading with >> skips
        // those breaks like blanks.
        while (in >> n)
            v.push_back(n);
        Shape s;
        if (cif[pos] == 'B') {
            s.box = true;
            // The order is length, width and centre: "B 300 100 150 150" spans 0 to 300 in x and
            // 100 to 200 in y. Halving is exact because a pixel measures a multiple of 100 units.
            const long long l = v[0], w = v[1], cx = v[2], cy = v[3];
            s.points = {{cx - l / 2, cy - w / 2}, {cx + l / 2, cy - w / 2}, {cx + l / 2, cy + w / 2}, {cx - l / 2, cy + w / 2}};
        } else {
            EXPECT_EQ(cif[pos], 'P');
            for (size_t i = 0; i + 1 < v.size(); i += 2)
                s.points.push_back({v[i], v[i + 1]});
        }
        shapes.push_back(s);
        pos = end + 2; // ";\n"
    }
    // After the last shape nothing but the end command may follow.
    EXPECT_EQ(cif.substr(pos), "E\n");
    return shapes;
}

// Even-odd rule: a ray towards larger x flips the state at each edge it crosses. The two edges of
// a slit lie on top of each other and cancel out, so a ring written as one outline still has its
// hole.
bool Inside(const Shape& s, double x, double y)
{
    bool in = false;
    const size_t n = s.points.size();
    // j trails i and starts at the last node, which closes the outline without a repeated first
    // node.
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
        const double xi = s.points[i].first, yi = s.points[i].second;
        const double xj = s.points[j].first, yj = s.points[j].second;
        // Comparing with > on both ends counts a shared node for one of its edges and skips
        // horizontal edges, so the division never meets a zero height.
        if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi)
            in = !in;
    }
    return in;
}

// Every black pixel lies in exactly one shape, every white one in none.
void ExpectExactCover(const QImage& result, const std::vector<Shape>& shapes, long long pixel)
{
    const int h = result.height();
    for (int row = 0; row < h; ++row)
        for (int col = 0; col < result.width(); ++col) {
            // Shape edges lie on multiples of the pixel size, so a centre is never on an edge and
            // the answer is clear.
            const double x = (col + 0.5) * pixel;
            // Image rows count down from the top while CIF y grows upwards. In a picture two rows
            // high with 100-unit pixels, row 0 has its centre at y = 150.
            const double y = (h - 1 - row + 0.5) * pixel;
            int count = 0;
            for (const Shape& s : shapes)
                count += Inside(s, x, y);
            const bool black = qRed(result.pixel(col, row)) == 0;
            ASSERT_EQ(count, black ? 1 : 0) << "pixel " << col << "," << row;
        }
}

// The generator's raw numbers are used because their sequence is fixed by the C++ standard, unlike
// that of the library's distributions. The same seed thus gives the same picture everywhere.
QImage Noise(int width, int height, unsigned seed, int blackPercent)
{
    std::mt19937 rng(seed);
    QImage image(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, int(rng() % 100) < blackPercent ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    return image;
}

} // namespace

TEST(RastrelCif, BlankPictureWritesOnlyTheHeader)
{
    const std::string expected = kHeader + "E\n";
    EXPECT_EQ(Cif({"...", "..."}, Params(false)), expected);
    EXPECT_EQ(Cif({"...", "..."}, Params(true)), expected);
}

TEST(RastrelCif, ExactTexts)
{
    // Boxes come one per black run, top row first. Polygons start at the lower left and run
    // counterclockwise, four nodes to a text line. The last node, such as 0 100, stays although it
    // lies on a straight edge, because merging does not wrap around. The single row has no such
    // extra node and is written as a box.
    struct Case {
        std::vector<std::string> rows;
        bool polygons;
        std::string shapes;
    } cases[] = {
        {{"###", "#.#"}, false, "B 300 100 150 150;\nB 100 100 50 50;\nB 100 100 250 50;\n"},
        {{"#.", "##"}, true, "P 0 0 200 0 200 100 100 100\n 100 200 0 200 0 100;\n"},
        {{"###"}, true, "B 300 100 150 50;\n"},
        {{"###", "###"}, true, "P 0 0 300 0 300 200 0 200\n 0 100;\n"},
        // Runs never join across rows; white ends a run.
        {{"##.##", ".###."}, false, "B 200 100 100 150;\nB 200 100 400 150;\nB 300 100 250 50;\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Cif(c.rows, Params(c.polygons)), kHeader + c.shapes + "E\n") << c.rows[0];
}

TEST(RastrelCif, PixelSizeScalesAndCoordinatesNeed64Bits)
{
    TRastrelParams p = Params(false, 200, 5);
    const std::string text = Cif({"#"}, p);
    // One micron is 100 units, so a 5 micron pixel is 500 units wide with its centre at 250.
    EXPECT_NE(text.find("(Each pixel is converted to an area of 5 x 5 microns);\nL L1;B 500 500 250 250;\nE\n"),
              std::string::npos);

    // 10000 um pixels on 2200 rows reach 2.2e9 CIF units.
    p.PixelSize = 10000;
    const std::vector<std::string> tall(2200, "#");
    std::string boxes = Cif(tall, p);
    // The top row's centre is (2199 + 0.5) * 1000000 = 2199500000, above the 32-bit signed limit
    // of 2147483647.
    EXPECT_NE(boxes.find("L L1;B 1000000 1000000 500000 2199500000;\n"), std::string::npos);
    p.UsePolygons = true;
    // Counted in pixel steps, the column's outline has 2 * 2200 + 2 = 4402 nodes, which fits under
    // this limit.
    p.MaxNodes = 30000;
    const std::string polygon = Cif(tall, p);
    EXPECT_NE(polygon.find(" 1000000 2200000000 0 2200000000"), std::string::npos);
}

TEST(RastrelCif, RingBecomesOnePolygonWithASlit)
{
    const QImage ring = Picture({"###", "#.#", "###"});
    const std::string text = CIFText(ring, Params(true));
    const auto shapes = Shapes(text);
    // One outline cannot describe a hole, so the inner edge has to be joined to the outer one by a
    // cut of no width. The cover test then proves that the middle pixel stays free.
    ASSERT_EQ(shapes.size(), 1u);
    EXPECT_FALSE(shapes[0].box);
    ExpectExactCover(ring, shapes, 100);
}

TEST(RastrelCif, EveryBlackPixelCoveredOnceInBothModes)
{
    for (unsigned seed = 1; seed <= 6; ++seed) {
        // The share of black rises from 40 to 90 percent with the seed, from scattered pixels to
        // areas full of holes. Unequal sides would reveal swapped rows and columns.
        const QImage picture = Noise(37, 23, seed, 30 + 10 * int(seed));
        for (bool polygons : {false, true}) {
            const auto shapes = Shapes(CIFText(picture, Params(polygons, 200, 2)));
            // A pixel size of 2 makes pixels of 200 units; this argument must follow the one given
            // to Params.
            ExpectExactCover(picture, shapes, 200);
        }
    }
}

TEST(RastrelCif, MaxNodesSplitsLargeAreas)
{
    // A large blob with ragged edges.
    QImage picture = Noise(120, 90, 7, 85);
    for (int y = 10; y < 80; ++y)
        for (int x = 10; x < 110; ++x)
            picture.setPixel(x, y, qRgb(0, 0, 0));
    for (int32_t maxNodes : {200, 1000}) {
        const auto shapes = Shapes(CIFText(picture, Params(true, maxNodes)));
        EXPECT_GT(shapes.size(), 1u);
        for (const Shape& s : shapes)
            EXPECT_LT(s.points.size(), size_t(maxNodes));
        ExpectExactCover(picture, shapes, 100);
    }
    // A solid area needs several polygons under 200 nodes, fewer under more.
    const QImage solid = Picture(std::vector<std::string>(100, std::string(100, '#')));
    // Merged, the square would need a handful of nodes, yet it must be split. The limit therefore
    // acts on the outline before merging, where 100 pixels a side give 400 nodes.
    const auto small = Shapes(CIFText(solid, Params(true, 200)));
    const auto large = Shapes(CIFText(solid, Params(true, 30000)));
    EXPECT_GT(small.size(), 1u);
    EXPECT_LT(large.size(), small.size());
    ExpectExactCover(solid, small, 100);
}

TEST(RastrelThreshold, LevelsAndInversion)
{
    QImage grey(4, 1, QImage::Format_RGB888);
    grey.setPixel(0, 0, qRgb(0, 0, 0));
    grey.setPixel(1, 0, qRgb(10, 11, 12)); // avg 11
    grey.setPixel(2, 0, qRgb(0, 0, 2));    // avg 0
    grey.setPixel(3, 0, qRgb(255, 255, 255));
    // Besides drawing the row as text, this checks that the result holds pure black and pure white
    // and nothing between.
    auto blacks = [](const QImage& r) {
        std::string s;
        for (int x = 0; x < r.width(); ++x) {
            const QRgb c = r.pixel(x, 0);
            EXPECT_TRUE(c == qRgb(0, 0, 0) || c == qRgb(255, 255, 255));
            s += qRed(c) == 0 ? '#' : '.';
        }
        return s;
    };
    EXPECT_EQ(blacks(ApplyThreshold(grey, 255, false)), "####");
    EXPECT_EQ(blacks(ApplyThreshold(grey, 0, false)), "#.#.");
    // A pixel turns black when its average is at or below the threshold: (10 + 11 + 12) / 3 = 11
    // is black at 11 and white at 10. At 255 even white turns black.
    EXPECT_EQ(blacks(ApplyThreshold(grey, 11, false)), "###.");
    EXPECT_EQ(blacks(ApplyThreshold(grey, 10, false)), "#.#.");
    // Inversion swaps the finished result, so the same threshold gives the exact opposite of the
    // line above.
    EXPECT_EQ(blacks(ApplyThreshold(grey, 10, true)), ".#.#");
    EXPECT_EQ(ApplyThreshold(grey, 0, false).format(), QImage::Format_RGB888);
    EXPECT_TRUE(ApplyThreshold(QImage(), 127, false).isNull());

    // With Invert a white picture becomes structure everywhere.
    TRastrelParams p;
    p.Invert = true;
    EXPECT_EQ(Cif({"..", ".."}, p), kHeader + "B 200 100 100 150;\nB 200 100 100 50;\nE\n");
    p.UsePolygons = true;
    EXPECT_EQ(Cif({"..", ".."}, p), kHeader + "P 0 0 200 0 200 200 0 200\n 0 100;\nE\n");
}

TEST(RastrelThreshold, OtherFormatsAndTransparency)
{
    QImage indexed(2, 1, QImage::Format_Indexed8);
    // Index 1 is white here, so reading the indices as grey levels would turn both pixels black.
    indexed.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    indexed.setPixel(0, 0, 1);
    indexed.setPixel(1, 0, 0);
    QImage argb(3, 1, QImage::Format_ARGB32);
    argb.setPixel(0, 0, qRgba(0, 0, 0, 0));     // transparent: background
    argb.setPixel(1, 0, qRgba(0, 0, 0, 255));   // opaque black
    argb.setPixel(2, 0, qRgba(0, 0, 0, 128));   // half: grey 127
    const QImage r1 = ApplyThreshold(indexed, 127, false);
    EXPECT_EQ(r1.pixel(0, 0), qRgb(255, 255, 255));
    EXPECT_EQ(r1.pixel(1, 0), qRgb(0, 0, 0));
    // Transparency is laid over white: black with alpha 128 leaves 255 - 128 = 127, which just
    // meets the threshold and becomes black. The fully transparent pixel turns white although its
    // stored colour is black.
    const QImage r2 = ApplyThreshold(argb, 127, false);
    EXPECT_EQ(r2.pixel(0, 0), qRgb(255, 255, 255));
    EXPECT_EQ(r2.pixel(1, 0), qRgb(0, 0, 0));
    EXPECT_EQ(r2.pixel(2, 0), qRgb(0, 0, 0));
    EXPECT_EQ(ToRGB24(argb).pixel(2, 0), qRgb(127, 127, 127));

    // The writer reads a result of any format through its colours.
    const QImage rgb32 = Picture({"#.#"}).convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(CIFText(rgb32, Params(false)), kHeader + "B 100 100 50 50;\nB 100 100 250 50;\nE\n");
}

TEST(RastrelCif, ProgressRunsThroughBothPasses)
{
    std::vector<int> seen;
    TRastrelCallbacks callbacks;
    callbacks.Progress = [&](int v) { seen.push_back(v); };
    const QImage picture = Noise(20, 200, 3, 50);
    CIFText(picture, Params(false), callbacks);
    ASSERT_FALSE(seen.empty());
    // Sorted allows repeats, so a value may be reported twice but never fall back.
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    // CIFText itself stops short of 100, in both modes.
    EXPECT_LT(seen.back(), 100);
    // Cleared so that the order is judged for each run alone; the second run starts low again.
    seen.clear();
    CIFText(picture, Params(true), callbacks);
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    // The bounds at both ends show that the polygon run reports early and carries on close to the
    // end, not just during one of its passes.
    EXPECT_LT(seen.front(), 20);
    EXPECT_GE(seen.back(), 90);
    EXPECT_LT(seen.back(), 100);
}

TEST(RastrelCif, WriteFileReplacesOnlyOnSuccess)
{
    vortest::TempDir dir;
    const QImage picture = Picture({"#."});
    const std::u16string target = (dir / "out.cif").u16string();
    int shown = 0, hidden = 0;
    TRastrelCallbacks callbacks;
    std::string order;
    callbacks.ShowProgress = [&](bool v) {
        (v ? shown : hidden)++;
        order += v ? "P" : "p";
    };
    callbacks.BusyCursor = [&](bool v) { order += v ? "B" : "b"; };
    // An older file stands at the target, so the call has to replace it and not merely create one.
    vortest::WriteFile(dir / "out.cif", "old");
    ASSERT_TRUE(WriteCIFFile(target.c_str(), picture, Params(false), callbacks));
    EXPECT_EQ(vortest::ReadFile(dir / "out.cif"), CIFText(picture, Params(false)));
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(hidden, 1);
    // Capitals mean on, small letters off. The busy cursor encloses the progress display, and both
    // are switched back in reverse order.
    EXPECT_EQ(order, "BPpb");
    // Hidden files count too, so a temporary file left beside the target would be found.
    EXPECT_EQ(QDir(QString::fromStdString(dir.Path().string())).entryList(QDir::Files | QDir::Hidden).size(), 1);

    EXPECT_FALSE(WriteCIFFile((dir / "missing" / "out.cif").u16string().c_str(), picture, Params(false)));
    std::filesystem::create_directory(dir / "folder.cif");
    EXPECT_FALSE(WriteCIFFile((dir / "folder.cif").u16string().c_str(), picture, Params(false)));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "folder.cif"));
    // Half a surrogate pair is not valid UTF-16, so this name has no proper conversion and the
    // call must report failure.
    const std::u16string lone = (dir / "a").u16string() + u'\xD800' + u".cif";
    EXPECT_FALSE(WriteCIFFile(lone.c_str(), picture, Params(false)));
    EXPECT_EQ(hidden, 1);
}

TEST(RastrelNodes, ListOperations)
{
    // The array is larger than the list because nodes are inserted in place; the caller provides
    // the room and n tells how much is in use.
    TNode nodes[12] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    int32_t n = 4;
    // The pair goes in behind index 1, and the nodes after it move up by two: (1, 1) goes from
    // index 2 to 4.
    InsertNodePair(nodes, n, 1, {2, 0}, {2, 1});
    ASSERT_EQ(n, 6);
    EXPECT_EQ(nodes[2], (TNode{2, 0}));
    EXPECT_EQ(nodes[3], (TNode{2, 1}));
    EXPECT_EQ(nodes[4], (TNode{1, 1}));

    // A repeated node, a spike out and back, a last node equal to the first.
    TNode d[] = {{0, 0}, {1, 0}, {1, 0}, {2, 0}, {3, 0}, {2, 0}, {2, 1}, {0, 1}, {0, 0}};
    n = 9;
    RemoveDuplicateNodes(d, n);
    // Nine nodes lose one repeat, two for the spike to (3, 0) and the closing node, which leaves
    // five.
    ASSERT_EQ(n, 5);
    const TNode kept[] = {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {0, 1}};
    for (int i = 0; i < n; ++i)
        EXPECT_EQ(d[i], kept[i]) << i;

    // Straight runs merge, reversals stay, the walk does not wrap.
    TNode m[] = {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}, {1, 2}, {0, 2}, {0, 1}};
    n = 8;
    MergeCollinearNodes(m, n);
    // The midpoints (1, 0), (2, 1) and (1, 2) go. (0, 1) lies between the last corner and the
    // first node and therefore stays.
    ASSERT_EQ(n, 5);
    const TNode merged[] = {{0, 0}, {2, 0}, {2, 2}, {0, 2}, {0, 1}};
    for (int i = 0; i < n; ++i)
        EXPECT_EQ(m[i], merged[i]) << i;
}

TEST(RastrelNodes, GrowthStepsClearTheirCells)
{
    // A 2 x 2 black square grown from the seed (0, 0).
    std::vector<uint8_t> cells = {0, 1, 1, 1};
    // The grid points into the vector, so the test sees cells being cleared. A 1 is black and
    // still free; the seed's cell is already 0. Cell (x, y) is at y * 2 + x.
    const TCellGrid grid{cells.data(), 2, 2};
    TNode nodes[12] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    int32_t n = 4;
    auto expectNodes = [&](std::vector<TNode> want) {
        ASSERT_EQ(n, int32_t(want.size()));
        for (int32_t i = 0; i < n; ++i)
            EXPECT_EQ(nodes[i], want[i]) << i;
    };
    // The outline of a single cell has no concave corner to fill.
    EXPECT_FALSE(FillCorner(nodes, n, grid));
    // One call takes one cell: the edge gets the two outer corners (2, 0) and (2, 1) between its
    // ends, and clearing the cell keeps it from being taken again.
    ASSERT_TRUE(GrowEdge(nodes, n, grid)); // right of the edge (1,0)-(1,1)
    EXPECT_EQ(cells[1], 0);
    expectNodes({{0, 0}, {1, 0}, {2, 0}, {2, 1}, {1, 1}, {0, 1}});
    EXPECT_FALSE(FillCorner(nodes, n, grid));
    ASSERT_TRUE(GrowEdge(nodes, n, grid)); // above the edge (2,1)-(1,1)
    EXPECT_EQ(cells[3], 0);
    expectNodes({{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}, {1, 2}, {1, 1}, {0, 1}});
    // The corner node (1, 1) is replaced by the opposite one, (0, 2), so the count stays at eight
    // while a cell is gained.
    ASSERT_TRUE(FillCorner(nodes, n, grid)); // the concave corner at (1, 1)
    EXPECT_EQ(cells[2], 0);
    expectNodes({{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}, {1, 2}, {0, 2}, {0, 1}});
    // No black cell is left next to the outline, which ends the growth.
    EXPECT_FALSE(GrowEdge(nodes, n, grid));
    MergeCollinearNodes(nodes, n);
    expectNodes({{0, 0}, {2, 0}, {2, 2}, {0, 2}, {0, 1}});
}

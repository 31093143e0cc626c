// Text lettering: native glyph outlines, their flattening and scaling, the
// exclusive-or of contours, and the result against FreeType's own raster.

#include "core/document/Q5Engine.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/objects/DpPoly.h"
#include "core/objects/DpScript.h"
#include "core/objects/FontOutline.h"
#include "core/objects/Glyph.h"
#include "foundation/KtLayer.h"
#include "foundation/LogFont.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BBOX_H
#include FT_OUTLINE_H
#include <fontconfig/fontconfig.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using Points = std::vector<std::pair<double, double>>;

// The cast is unchecked, so the record must be a polygon. GetData fills x and y alternately, and
// the loop bound also holds for a polygon without points.
Points PolyPoints(const TVorObject* r)
{
    const auto* p = static_cast<const TDpPoly*>(r);
    std::vector<double> xy(2 * p->GetNumPoints());
    p->GetData(xy.data(), p->GetNumPoints());
    Points out;
    for (size_t i = 0; i + 1 < xy.size(); i += 2)
        out.emplace_back(xy[i], xy[i + 1]);
    return out;
}

// A native outline built by hand: one contour from a start point with the
// given records.
class OutlineBuilder {
public:
    explicit OutlineBuilder(int x, int y)
    {
        // The contour starts with 16 bytes: size, type and start point. The size is not known yet,
        // so a zero holds its place until Bytes fills it in.
        Put32(0);
        Put32(kOutlinePolygon);
        Put32(Fixed(x));
        Put32(Fixed(y));
    }
    // A record is its type, its point count and then the points, 4 + 8n bytes in all. Returning
    // the builder lets several records follow each other in one contour.
    OutlineBuilder& Record(uint16_t type, const std::vector<std::pair<int, int>>& pts)
    {
        Put16(type);
        Put16(static_cast<uint16_t>(pts.size()));
        for (auto [x, y] : pts) {
            Put32(Fixed(x));
            Put32(Fixed(y));
        }
        return *this;
    }
    std::vector<uint8_t> Bytes()
    {
        // The size is patched into a copy, so the builder could take further records afterwards.
        // It counts the header too: a line record of two points gives 16 + 20 = 36.
        std::vector<uint8_t> b = bytes_;
        const auto cb = static_cast<uint32_t>(b.size());
        std::memcpy(b.data(), &cb, 4);
        return b;
    }

private:
    // Coordinates are 16.16 fixed point, so 100 is stored as 100 * 65536. The cast comes before
    // the shift so that a negative number is shifted as an unsigned one.
    static uint32_t Fixed(int whole) { return static_cast<uint32_t>(whole) << 16; }
    void Put32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    void Put16(uint16_t v)
    {
        bytes_.push_back(static_cast<uint8_t>(v));
        bytes_.push_back(static_cast<uint8_t>(v >> 8));
    }
    std::vector<uint8_t> bytes_;
};

// The engine is declared first, so it is constructed before the layout and destroyed after it. The
// symbol pointer belongs to the layout and is only borrowed here.
class Glyphs : public ::testing::Test {
public:
    void SetUp() override
    {
        layout.AddLayer(1, 0, u"");
        s = layout.Symbols;
    }

    // The member polygons of the text record at the head of the symbol.
    std::vector<const TVorObject*> Members() const
    {
        std::vector<const TVorObject*> out;
        const TVorObject* text = s->GetObjectList();
        if (!text)
            return out;
        // The members follow their text record directly in the list. NumObjects limits the walk,
        // so later records of the symbol are not taken for letters, and a list that ends early
        // stops it too.
        const TVorObject* r = text->NextObject();
        for (unsigned i = 0; i < text->NumObjects() && r; ++i, r = r->NextObject())
            out.push_back(r);
        return out;
    }

    // Converts a hand-made outline at scale 100 nm per unit (engine unit
    // 1 nm) and returns the polygons made.
    std::vector<Points> Convert(const std::vector<uint8_t>& outline)
    {
        CGlyph glyph;
        // With neither a font context nor a font the scale stays at its initial 100, so
        // coordinates in the tests simply grow a hundredfold.
        glyph.SetScaling(nullptr, nullptr, 1000.0);
        glyph.StartBool();
        GlyphMetrics m;
        glyph.SetOutline(outline.data(), static_cast<uint32_t>(outline.size()), m);
        double x = 0, y = 0;
        glyph.Draw(1000.0, x, y);
        s->Extra().SingleLayer = 1;
        // New polygons are appended behind the records already used, so starting the walk at this
        // mark leaves out those of earlier calls in the same test.
        const uint64_t before = s->Records().Used();
        glyph.GetPolygons(s);
        std::vector<Points> polys;
        for (const TVorObject* r = s->Records().Object(before); r; r = r->NextObject())
            polys.push_back(PolyPoints(r));
        return polys;
    }

    TQ5Engine engine;
    TQ5Layout layout;
    TQ5Symbol* s = nullptr;
};

} // namespace

TEST_F(Glyphs, AQuadraticRecordOfThreePointsGivesEightChords)
{
    // The control points (100,0) and (100,100) imply a curve point halfway, at (100,50), which
    // becomes (10000,5000). Two pieces of four chords each give the eight.
    const auto polys =
        Convert(OutlineBuilder(0, 0).Record(kOutlineQSpline, {{100, 0}, {100, 100}, {0, 100}}).Bytes());
    ASSERT_EQ(polys.size(), 1u);
    // Looking points up in a set keeps the test independent of where the finished polygon starts
    // and which way it runs.
    const std::set<std::pair<double, double>> got(polys[0].begin(), polys[0].end());
    // The start and eight chord ends; the first piece ends midway between
    // the first two control points, the second at the third.
    EXPECT_EQ(polys[0].size(), 9u);
    EXPECT_TRUE(got.count({0, 0}));
    EXPECT_TRUE(got.count({10000, 5000}));
    EXPECT_TRUE(got.count({0, 10000}));
}

TEST_F(Glyphs, ACubicRecordIsFlattenedIntoFourChords)
{
    // At t = 1/2 the weights are 1, 3, 3 and 1 eighths: x = (0 + 0 + 300 + 100) / 8 = 50 and y =
    // (0 + 300 + 300 + 0) / 8 = 75, scaled to (5000,7500). The start and four chord ends make five
    // points.
    const auto polys =
        Convert(OutlineBuilder(0, 0).Record(kOutlineCSpline, {{0, 100}, {100, 100}, {100, 0}}).Bytes());
    ASSERT_EQ(polys.size(), 1u);
    EXPECT_EQ(polys[0].size(), 5u);
    const std::set<std::pair<double, double>> got(polys[0].begin(), polys[0].end());
    EXPECT_TRUE(got.count({5000, 7500}));   // the curve's middle
    EXPECT_TRUE(got.count({10000, 0}));
}

TEST_F(Glyphs, TwoPointContoursAndForeignContoursMakeNoPolygon)
{
    // The start and one further point make a line there and back, which encloses no area.
    EXPECT_TRUE(Convert(OutlineBuilder(0, 0).Record(kOutlineLine, {{100, 0}}).Bytes()).empty());
    auto foreign = OutlineBuilder(0, 0).Record(kOutlineLine, {{100, 0}, {100, 100}}).Bytes();
    // Byte 4 is the low byte of the contour type, so this contour is no longer marked as a
    // polygon.
    foreign[4] = 25;
    EXPECT_TRUE(Convert(foreign).empty());
    // A contour claiming more bytes than there are ends the walk.
    auto cut = OutlineBuilder(0, 0).Record(kOutlineLine, {{100, 0}, {100, 100}}).Bytes();
    // The outline has 36 bytes, and the size field now claims 200.
    cut[0] = 200;
    EXPECT_TRUE(Convert(cut).empty());
}

TEST_F(Glyphs, TheLetterOIsOnePolygonWithItsHole)
{
    ASSERT_TRUE(s->AddText(u"O", 10000, nullptr, nullptr, 0, 1).Record());
    const auto members = Members();
    ASSERT_EQ(members.size(), 1u);
    ASSERT_EQ(members[0]->Kind(), okPoly);
    EXPECT_TRUE(members[0]->HasFlag(ofMember));
    EXPECT_EQ(members[0]->GetLayer(), 1);

    QPainterPath path;
    QPolygonF polygon;
    // The limits start beyond any coordinate of the letter, so the first point replaces them all.
    double xmin = 1e18, xmax = -1e18, ymin = 1e18, ymax = -1e18;
    for (auto [x, y] : PolyPoints(members[0])) {
        polygon << QPointF(x, y);
        xmin = std::min(xmin, x), xmax = std::max(xmax, x), ymin = std::min(ymin, y), ymax = std::max(ymax, y);
    }
    path.addPolygon(polygon);
    path.setFillRule(Qt::OddEvenFill);
    const double cy = (ymin + ymax) / 2;
    // The centre lies in the hole and must count as outside under the even-odd rule. A point 4 %
    // of the width in from the left edge lies in the stroke and must count as inside.
    EXPECT_FALSE(path.contains(QPointF((xmin + xmax) / 2, cy)));
    EXPECT_TRUE(path.contains(QPointF(xmin + (xmax - xmin) * 0.04, cy)));
}

TEST_F(Glyphs, ACapitalEIsExactlyAsHighAsTheText)
{
    ASSERT_TRUE(s->AddText(u"E", 10000, nullptr, nullptr, 0, 1).Record());
    const auto members = Members();
    ASSERT_EQ(members.size(), 1u);
    double ymin = 1e18, ymax = -1e18;
    for (auto [x, y] : PolyPoints(members[0]))
        ymin = std::min(ymin, y), ymax = std::max(ymax, y);
    // The E stands on the baseline at y = 0, so its top must be at the requested height.
    EXPECT_NEAR(ymin, 0.0, 0.01);
    EXPECT_NEAR(ymax - ymin, 10000.0, 0.01);
}

TEST_F(Glyphs, ScaleComesFromTheBlackBoxOfE)
{
    TFontContext dc;
    const LOGFONTW font = DefaultLogFont();
    ASSERT_TRUE(dc.SelectFont(font));
    EXPECT_EQ(dc.EmPixels(), 2048);
    GlyphMetrics e;
    ASSERT_TRUE(dc.Metrics('E', FixedMat2(), &e));
    ASSERT_GT(e.BlackBoxY, 0u);

    CGlyph glyph;
    EXPECT_EQ(glyph.GetScale(), 100.0);
    // A context without a font leaves the scale alone; only both together set it. It is then the
    // text height divided by the height of the E's black box in pixels.
    glyph.SetScaling(&dc, nullptr, 5000.0);
    EXPECT_EQ(glyph.GetScale(), 100.0);
    glyph.SetScaling(&dc, &font, 5000.0);
    EXPECT_DOUBLE_EQ(glyph.GetScale(), 5000.0 / e.BlackBoxY);
}

TEST_F(Glyphs, AnEOfNoHeightKeepsTheScale)
{
    CGlyph glyph;
    // BlackBoxY is still 0 here, and dividing by it would give no usable scale. With 25 the result
    // is 5000 / 25 = 200.
    GlyphMetrics e;
    e.BlackBoxX = 10;
    glyph.ScaleToE(e, 5000.0);
    EXPECT_EQ(glyph.GetScale(), 100.0);
    e.BlackBoxY = 25;
    glyph.ScaleToE(e, 5000.0);
    EXPECT_EQ(glyph.GetScale(), 200.0);
}

// Outlines of any bytes are walked within their size.
TEST_F(Glyphs, DamagedOutlinesAreWalkedWithinTheirBytes)
{
    // A fixed seed repeats the same 500 outlines in every run, so a failure can be reproduced.
    // Lengths run from 0 to 159, the empty outline included.
    std::mt19937 random(7);
    for (int round = 0; round < 500; ++round) {
        std::vector<uint8_t> bytes(random() % 160);
        for (auto& b : bytes)
            b = static_cast<uint8_t>(random());
        // Eight bytes are needed to set a valid contour type, without which the records would
        // hardly ever be reached. Odd rounds also get a matching size, so that the walk goes on
        // into random record types and counts.
        if (bytes.size() >= 8) {
            bytes[4] = kOutlinePolygon;
            bytes[5] = bytes[6] = bytes[7] = 0;
            if (round % 2)
                bytes[0] = static_cast<uint8_t>(bytes.size()), bytes[1] = bytes[2] = bytes[3] = 0;
        }
        // The polygons don't matter; the test fails only if the walk crashes or a memory checker
        // objects.
        Convert(bytes);
    }
    SUCCEED();
}

TEST_F(Glyphs, ACharacterWithoutGlyphHasNoOutlineAndDoesNotMoveThePen)
{
    TFontContext dc;
    ASSERT_TRUE(dc.SelectFont(DefaultLogFont()));
    GlyphMetrics m;
    ASSERT_FALSE(dc.Metrics(0xE000, FixedMat2(), &m));

    ASSERT_TRUE(s->AddText(u"AB", 10000, nullptr, nullptr, 0, 1).Record());
    std::vector<Points> plain;
    for (const TVorObject* r : Members())
        plain.push_back(PolyPoints(r));
    // Members reads the text at the head of the symbol, so the first text has to go before the
    // second is added.
    s->Clear();
    ASSERT_TRUE(s->AddText(u"A\uE000B", 10000, nullptr, nullptr, 0, 1).Record());
    std::vector<Points> with;
    for (const TVorObject* r : Members())
        with.push_back(PolyPoints(r));
    // The comparison is exact: any advance for the character without glyph would shift the B.
    EXPECT_EQ(with, plain);
}

// "Vorant Og8" lettered from our polygons and rasterised by FreeType from
// the same face: only the chords of the curves tell them apart. Four chords
// per quadratic piece lie up to 1/64 of the piece's bend inside a convex
// curve (about 0.3 pixels here), 1.3 % of the pixels that either covers.
TEST_F(Glyphs, LetteringMatchesFreeTypesOwnRaster)
{
    const char16_t* text = u"Vorant Og8";
    const double height = 100000.0;
    ASSERT_TRUE(s->AddText(text, static_cast<int32_t>(height), nullptr, nullptr, 0, 1).Record());

    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("Arial"));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    ASSERT_TRUE(match);
    FcChar8* file = nullptr;
    ASSERT_EQ(FcPatternGetString(match, FC_FILE, 0, &file), FcResultMatch);
    // The string belongs to the matched pattern, so the path is copied before the pattern is
    // destroyed.
    const std::string path = reinterpret_cast<const char*>(file);
    FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    // If the substitution picked another face, the two rasters would show different letters and
    // the count below would mean nothing.
    EXPECT_NE(path.find("LiberationSans"), std::string::npos);

    FT_Library library;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    FT_Face face;
    ASSERT_EQ(FT_New_Face(library, path.c_str(), 0, &face), 0);

    // Design units at an em of 2048 pixels: the E's height and the advances.
    FT_Set_Pixel_Sizes(face, 0, 2048);
    // Hinting would move the outline onto the pixel grid and change the height that the scale
    // rests on.
    ASSERT_EQ(FT_Load_Char(face, 'E', FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP), 0);
    FT_BBox box;
    FT_Outline_Get_BBox(&face->glyph->outline, &box);
    const double scale = height / ((box.yMax - box.yMin) / 64.0);   // nm per unit
    std::vector<double> advance;
    for (const char16_t* c = text; *c; ++c) {
        FT_Load_Char(face, *c, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP);
        // The expected advances follow the rule of the lettering: a space is 0.6 of the text
        // height, and any other character takes its advance rounded to whole units before scaling.
        // FreeType gives advances in 1/64 pixel.
        advance.push_back(*c == u' ' ? 0.6 * height : std::round(face->glyph->advance.x / 64.0) * scale);
    }

    const int ppem = 200;
    // An em is 2048 units, or 2048 * scale nanometres, and is drawn 200 pixels high.
    const double nmPerPixel = scale * 2048.0 / ppem;
    const double margin = 20, baseline = 80;
    double width = 0;
    for (double a : advance)
        width += a;
    const int w = static_cast<int>(width / nmPerPixel + 2 * margin), h = 360;

    std::vector<unsigned char> theirs(static_cast<size_t>(w) * h, 0);
    FT_Set_Pixel_Sizes(face, 0, ppem);
    double pen = 0;
    for (size_t i = 0; text[i]; ++i) {
        if (text[i] != u' ') {
            ASSERT_EQ(FT_Load_Char(face, text[i], FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP), 0);
            // The offset is in 1/64 pixel, so the pen position keeps its fraction instead of
            // snapping to whole pixels, which would add differences along the edges.
            FT_Outline_Translate(&face->glyph->outline, std::lround((pen / nmPerPixel + margin) * 64),
                                 std::lround(baseline * 64));

            FT_Bitmap bitmap {};
            // Each letter gets a blank bitmap of its own and is merged by the larger value, so
            // where neighbours share a pixel neither wipes out the other.
            std::vector<unsigned char> glyph(theirs.size(), 0);
            bitmap.rows = h;
            bitmap.width = w;
            bitmap.pitch = w;
            bitmap.buffer = glyph.data();
            bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
            bitmap.num_grays = 256;
            ASSERT_EQ(FT_Outline_Get_Bitmap(library, &face->glyph->outline, &bitmap), 0);
            for (size_t k = 0; k < theirs.size(); ++k)
                theirs[k] = std::max(theirs[k], glyph[k]);
        }
        pen += advance[i];
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);

    QImage ours(w, h, QImage::Format_Grayscale8);
    ours.fill(0);
    {
        // The inner block ends the painter before the image's pixels are read.
        QPainter painter(&ours);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        for (const TVorObject* r : Members()) {
            QPolygonF polygon;
            // Image rows count downwards while y grows upwards, so y is taken from the bottom.
            // Margin and baseline are the same as in the other raster.
            for (auto [x, y] : PolyPoints(r))
                polygon << QPointF(x / nmPerPixel + margin, h - (y / nmPerPixel + baseline));
            painter.drawPolygon(polygon, Qt::OddEvenFill);
        }
    }

    int either = 0, differ = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // A pixel counts as covered from half intensity upwards in both images.
            const bool a = ours.constScanLine(y)[x] >= 128;
            const bool b = theirs[static_cast<size_t>(y) * w + x] >= 128;
            either += a || b;
            differ += a != b;
        }
    }
    // Two blank images would agree perfectly, so a minimum of covered pixels comes first. The
    // limit is 1.5 % in whole numbers: 10000 covered pixels allow 150 to differ.
    ASSERT_GT(either, 10000);
    EXPECT_LE(differ, either * 15 / 1000) << differ << " of " << either;
}

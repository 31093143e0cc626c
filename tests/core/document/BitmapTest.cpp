// Pictures placed under a layout: the picture holder, the bitmap record's
// operations, the layout's insertion command and drawing in the view.
#include "components/KtDialogEntries.h"
#include "components/KtDialogs.h"
#include "components/KtFileDialog.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/document/Q5UndoList.h"
#include "core/formats/stream/FormatHost.h"
#include "core/formats/stream/OpenCIF.h"
#include "core/formats/stream/SaveCIF.h"
#include "core/objects/CrossSectionData.h"
#include "core/objects/DpBitmap.h"
#include "core/objects/VorBkBitmap.h"
#include "core/objects/VorMatrix.h"
#include "core/view/Q5LayoutPaint.h"
#include "core/view/Q6D2DCanvas.h"
#include "core/view/Q6PaintBox.h"
#include "foundation/KtLayer.h"

#include "common/BoxTexts.h"
#include "common/TestEngine.h"
#include "common/TestSupport.h"
#include "tests/common/TestView.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QStandardPaths>
#include <QString>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace vortest;

namespace {

using TBoxes = vortest::BoxTexts;

// A picture file of one colour.
std::string MakePicture(const TempDir& dir, const std::string& name, int w, int h, QRgb colour)
{
    // RGB32 has no transparency, so each pixel is solid. QImage::save picks the file format from
    // the suffix of `name`.
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    const std::string path = (dir / name).string();
    EXPECT_TRUE(image.save(QString::fromStdString(path)));
    return path;
}

// Walks the symbol's records up to the one of length zero that ends the list. The pointers lead
// into the symbol's own records, so fetch the list again after the symbol has changed.
std::vector<const TVorObject*> Records(const TQ5Symbol* symbol)
{
    std::vector<const TVorObject*> list;
    for (const TVorObject* o = symbol->GetObjectList(); o && o->Length(); o = o->NextObject())
        list.push_back(o);
    return list;
}

// A bitmap record in a buffer of its own.
struct TRecord {
    // A bitmap record takes 91 words. The one word more stays zero, which reads as the end of a
    // record list.
    alignas(8) uint64_t words[92] = {};
    TDpBitmap* operator->() { return reinterpret_cast<TDpBitmap*>(words); }
    TDpBitmap* get() { return reinterpret_cast<TDpBitmap*>(words); }
};

// The shifts get a wider tolerance than the scales, as they are layout coordinates in the ten
// thousands.
void ExpectMatrix(const TVorMatrix& m, const TVorMatrix& want)
{
    EXPECT_NEAR(m.m11, want.m11, 1e-6);
    EXPECT_NEAR(m.m12, want.m12, 1e-6);
    EXPECT_NEAR(m.m21, want.m21, 1e-6);
    EXPECT_NEAR(m.m22, want.m22, 1e-6);
    EXPECT_NEAR(m.dx, want.dx, 1e-3);
    EXPECT_NEAR(m.dy, want.dy, 1e-3);
}

// The matrix sends every pixel point onto its layout point, and the outline
// is the picture's corners under the matrix.
void ExpectConsistent(const TDpBitmap* b)
{
    float p[6];
    double q[6], o[8];
    b->GetPixelPoints(p);
    b->GetLayoutPoints(q);
    b->GetOutline(o);
    const TVorMatrix m = b->GetMatrix();
    // Pixel points are stored as floats and layout points as doubles, so they are widened before
    // the matrix is applied.
    double mapped[6] = {p[0], p[1], p[2], p[3], p[4], p[5]};
    m.Transform(mapped, 3);
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(mapped[i], q[i], 1e-3) << i;
    // The outline ends half a pixel before the full size: a picture 100 pixels wide reaches to
    // 99.5. The corners run from (0, 0) along the height first, in the order GetOutline uses.
    const double w = b->PixelsWide() - 0.5, h = b->PixelsHigh() - 0.5;
    double corners[8] = {0, 0, 0, h, w, h, w, 0};
    m.Transform(corners, 4);
    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR(o[i], corners[i], 1e-3) << i;
}

// The example picture of 100 x 50 pixels pinned at (10, 45), (90, 45),
// (90, 5) to (0, 0), (80000, 0), (80000, 40000).
void AssignExample(TDpBitmap* b)
{
    const float p[6] = {10, 45, 90, 45, 90, 5};
    const double q[6] = {0, 0, 80000, 0, 80000, 40000};
    b->Assign(7, 100, 50, p, q, u"/pictures/chip.png");
}

// A layout with a view of 100 x 100 pixels on the window 0..100000 nm.
class Pictures : public testing::Test {
protected:
    // The view is tied to the layout and its symbol before the window is set, because SetWindow()
    // already waits for a drawing of them.
    void SetUp() override
    {
        view_ = vortest::MakeTestView(&layout_);
        layout_.UpdateBounds();
        view_->SetActiveSymbol(layout_.Symbols);
        SetWindow(0, 0, 100000, 100000);
    }
    // A drawing still under way uses the view, so it is given time to end before the view is
    // destroyed. The layout is a member declared earlier and outlives the view.
    void TearDown() override
    {
        Wait();
        view_.reset();
    }
    void SetWindow(double x1, double y1, double x2, double y2)
    {
        view_->SetMinMax(x1, y1, x2, y2);
        Wait();
    }
    // Handles events until the painting has stopped or the time limit is reached. Running out of
    // time is not reported here, so it shows up as a wrong image in the test that called.
    void Wait()
    {
        QElapsedTimer timer;
        timer.start();
        while (view_->Painting->Running() && timer.elapsed() < vortest::kEventWaitMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // One more round delivers what was posted just as the painting ended.
        QCoreApplication::processEvents();
    }
    TQ5Symbol* Main() { return layout_.Symbols; }
    // Gives null unless the main symbol holds exactly one record and that is a bitmap. A wrong
    // kind is not reported by itself, so callers check for null.
    const TDpBitmap* OnlyBitmap()
    {
        const auto list = Records(Main());
        EXPECT_EQ(list.size(), 1u);
        if (list.size() != 1 || list[0]->Kind() != okBitmap)
            return nullptr;
        return static_cast<const TDpBitmap*>(list[0]);
    }

    TempDir dir_;
    TQ5Layout layout_;
    std::unique_ptr<TQ6PaintBox> view_;
};

} // namespace

TEST(PictureHolder, LoadsEveryFormatAndStartsTheReferencePoints)
{
    TempDir dir;
    for (const char* name : {"a.bmp", "a.png", "a.jpg", "a.tif"}) {
        const std::string path = MakePicture(dir, name, 200, 100, qRgb(0, 0, 255));
        const TVorBkBitmap picture(path);
        EXPECT_TRUE(picture.Loaded()) << name;
        EXPECT_EQ(picture.width, 200) << name;
        EXPECT_EQ(picture.height, 100) << name;
        EXPECT_EQ(picture.fileName, path);
        // The reference points start at 10 % and 90 % of the size: for 200 x 100 pixels they are
        // (20, 90), (180, 90) and (180, 10).
        const float want[6] = {20, 90, 180, 90, 180, 10};
        for (int i = 0; i < 6; ++i)
            EXPECT_FLOAT_EQ(picture.source[i], want[i]) << name << " " << i;
        EXPECT_EQ(picture.next, nullptr);
    }
    // Qt writes no GIF: a one-pixel picture by hand.
    WriteFile(dir / "one.gif", std::string("GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff"
                                           "!\xf9\x04\x01\x00\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01"
                                           "\x00\x00\x02\x02D\x01\x00;",
                                           43));
    // The data holds zero bytes, at which a string made from the bare literal would end, so its
    // length of 43 is passed along.
    const TVorBkBitmap gif((dir / "one.gif").string());
    EXPECT_EQ(gif.width, 1);
    EXPECT_EQ(gif.height, 1);
    // A name whose suffix belies the content: the content decides.
    std::filesystem::rename(dir / "a.png", dir / "png.jpg");
    EXPECT_EQ(TVorBkBitmap((dir / "png.jpg").string()).width, 200);
    // Two pictures with the same, empty name still get different ids, so an id does not come from
    // the file name.
    const TVorBkBitmap a(""), b("");
    EXPECT_NE(a.Id, b.Id);
}

TEST(PictureHolder, ShownPictureTakesTheViewsOptions)
{
    TempDir dir;
    // The picture needs an alpha channel, and a format that keeps it and the exact colours, hence
    // ARGB32 saved as PNG.
    QImage image(2, 1, QImage::Format_ARGB32);
    image.setPixel(0, 0, qRgba(0, 128, 255, 255));
    image.setPixel(1, 0, qRgba(0, 0, 0, 0));
    ASSERT_TRUE(image.save(QString::fromStdString((dir / "p.png").string())));
    const TVorBkBitmap picture((dir / "p.png").string());
    struct Case {
        int fading, contrast;
        bool invert, black;
        QRgb pixel, transparent;
    };
    // At contrast 0 the expected values fit v * v / 255: 128 gives 64. Inversion comes before that
    // curve: 255 - 128 = 127 gives 63, while inverting 64 afterwards would give 191. Fading 0
    // leaves 40 % of the colour, so over black 64 becomes 26 and 255 becomes 102. A transparent
    // pixel shows the plain background and is not inverted.
    const Case cases[] = {
        {2, 0, false, false, qRgb(0, 64, 255), qRgb(255, 255, 255)},
        {2, 2, false, false, qRgb(92, 164, 255), qRgb(255, 255, 255)},
        {2, 0, true, true, qRgb(255, 63, 0), qRgb(0, 0, 0)},
        {0, 0, false, true, qRgb(0, 26, 102), qRgb(0, 0, 0)},
        {0, 0, false, true, qRgb(0, 26, 102), qRgb(0, 0, 0)},   // kept
    };
    for (const Case& c : cases) {
        // The last two cases ask for the same options in a row, so the second call has to give the
        // same pixels as the first.
        const QImage shown = picture.Shown(c.fading, c.contrast, c.invert, c.black);
        ASSERT_EQ(shown.size(), QSize(2, 1));
        EXPECT_EQ(shown.pixel(0, 0), c.pixel) << c.fading << c.contrast << c.invert << c.black;
        EXPECT_EQ(shown.pixel(1, 0), c.transparent);
    }
    // Without a loaded picture the result is a null image, not a blank one of some size.
    EXPECT_TRUE(TVorBkBitmap("").Shown(1, 0, false, false).isNull());
}

TEST(PictureHolder, UnreadableFilesGiveAnEmptyPicture)
{
    TempDir dir;
    // The file starts with the genuine PNG signature, so it is recognised as PNG and the failure
    // comes from what follows.
    WriteFile(dir / "garbage.png", "\x89PNG\r\n\x1a\n this is no picture at all");
    WriteFile(dir / "empty.bmp", "");
    for (const std::string& path : {(dir / "garbage.png").string(), (dir / "empty.bmp").string(),
                                   (dir / "missing.png").string(), std::string()}) {
        const TVorBkBitmap picture(path);
        EXPECT_FALSE(picture.Loaded()) << path;
        EXPECT_EQ(picture.width, 0);
        EXPECT_EQ(picture.height, 0);
        EXPECT_TRUE(picture.image.isNull());
    }
}

TEST(BitmapRecord, PinsGiveMatrixAndOutline)
{
    TRecord b;
    AssignExample(b.get());
    // Counted in 64-bit words. The comparisons and copies below rely on it when they take 91 * 8
    // bytes.
    EXPECT_EQ(b->Length(), 91u);
    EXPECT_EQ(b->Kind(), okBitmap);
    EXPECT_FALSE(b->NeedsLayer());
    // 80 pixels across span 80000, which gives 1000 per pixel. Pixel rows count downwards and
    // layout y upwards, hence -1000. The pin at pixel (10, 45) lies on (0, 0), so the shift is -10
    // * 1000 and 45 * 1000.
    ExpectMatrix(b->GetMatrix(), TVorMatrix(1000, 0, 0, -1000, -10000, 45000));
    double o[8];
    b->GetOutline(o);
    // The right edge is 99.5 * 1000 - 10000 = 89500 and the lower one 45000 - 49.5 * 1000 = -4500,
    // both with the half pixel left off.
    const double want[8] = {-10000, 45000, -10000, -4500, 89500, -4500, 89500, 45000};
    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR(o[i], want[i], 1e-6) << i;
    double box[4];
    b->GetMinMax(box);
    EXPECT_DOUBLE_EQ(box[0], -10000);
    EXPECT_DOUBLE_EQ(box[1], -4500);
    EXPECT_DOUBLE_EQ(box[2], 89500);
    EXPECT_DOUBLE_EQ(box[3], 45000);
    EXPECT_EQ(b->FileName(), u"/pictures/chip.png");

    std::string info;
    b->PrintInfo(&info);
    EXPECT_EQ(info, "Bitmap, /pictures/chip.png");
    // ObjectInfo appends to the text it is given, so the prefix has to survive.
    info = "x: ";
    b->ObjectInfo(&info);
    EXPECT_EQ(info, "x: /pictures/chip.png");
}

TEST(BitmapRecord, MovedScaledTurnedAndMappedCopiesStayConsistent)
{
    TRecord b;
    AssignExample(b.get());
    // The copies are made from `b` and not from each other, so every expected matrix starts from
    // the example's. Each copy is checked before the next is made, so no check relies on an
    // earlier result outliving a later call.
    const TVorObject* base = b.get();

    const auto* moved = static_cast<const TDpBitmap*>(base->Move(500, -200));
    ASSERT_NE(moved, nullptr);
    ExpectMatrix(moved->GetMatrix(), TVorMatrix(1000, 0, 0, -1000, -9500, 44800));
    ExpectConsistent(moved);
    EXPECT_EQ(moved->FileName(), u"/pictures/chip.png");
    EXPECT_EQ(moved->PictureId(), 7);

    const auto* sized = static_cast<const TDpBitmap*>(base->Size(0, 0, 2, 0.5));
    // The factors 2 and 0.5 about (0, 0) apply to the shift as well: -10000 becomes -20000 and
    // 45000 becomes 22500.
    ExpectMatrix(sized->GetMatrix(), TVorMatrix(2000, 0, 0, -500, -20000, 22500));
    ExpectConsistent(sized);

    // A quarter turn turns the pins; the picture's size stays.
    const auto* turned = static_cast<const TDpBitmap*>(base->Rotate(0, 0, 90));
    double q[6];
    turned->GetLayoutPoints(q);
    // The second pin goes from (80000, 0) to (0, 80000).
    EXPECT_NEAR(q[2], 0, 1e-9);
    EXPECT_NEAR(q[3], 80000, 1e-9);
    EXPECT_EQ(turned->PixelsWide(), 100);
    EXPECT_EQ(turned->PixelsHigh(), 50);
    // A quarter turn sends (x, y) to (-y, x). With x = 1000 * px - 10000 and y = 45000 - 1000 * py
    // this gives 1000 * py - 45000 and 1000 * px - 10000. The scales therefore move to m21 and
    // m12.
    ExpectMatrix(turned->GetMatrix(), TVorMatrix(0, 1000, 1000, 0, -45000, -10000));
    ExpectConsistent(turned);

    // A mirror and shear through a general matrix.
    const TVorMatrix shear(1, 0, 0.5, -1, 100, 0);
    const auto* mapped = static_cast<const TDpBitmap*>(base->Transform(&shear));
    ExpectConsistent(mapped);
    double o[8], orig[8];
    mapped->GetOutline(o);
    b->GetOutline(orig);
    // The corners of the unchanged record go through the same matrix and must land on the mapped
    // record's outline. This checks the result apart from its own pins and matrix.
    shear.Transform(orig, 4);
    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR(o[i], orig[i], 1e-6);
}

TEST(BitmapRecord, HitTestsUseTheOutline)
{
    TRecord b;
    AssignExample(b.get());
    const TVorObject* r = b.get();
    // The box runs from (-10000, -4500) to (89500, 45000). So x = 95000 is outside, while 89600 is
    // 100 beyond the right edge and within the reach of 200. The point (40000, 20000) is inside
    // but far from every edge.
    EXPECT_TRUE(r->InteriorAt(40000, 20000));
    EXPECT_FALSE(r->InteriorAt(95000, 20000));
    EXPECT_TRUE(r->OutlineAt(89600, 20000, 200));
    EXPECT_FALSE(r->OutlineAt(40000, 20000, 200));
    // With true the whole picture has to lie in the window: starting at x = 0 instead of -20000
    // cuts off the left edge at -10000.
    EXPECT_TRUE(r->InRange(-20000, -10000, 100000, 50000, true));
    EXPECT_FALSE(r->InRange(0, -10000, 100000, 50000, true));
    // Crossing without a corner inside: not in range.
    EXPECT_FALSE(r->InRange(0, 0, 10000, 10000, false));
    // With false one corner is enough, here (89500, 45000).
    EXPECT_TRUE(r->InRange(80000, 40000, 100000, 50000, false));
    EXPECT_FALSE(r->InRange(95000, 0, 100000, 10000, false));

    double node[2];
    r->GetSelectNode(node);
    // The select node is the first pin, not a corner of the picture.
    EXPECT_EQ(node[0], 0);
    EXPECT_EQ(node[1], 0);
    EXPECT_EQ(r->NumEditNodes(), 3u);

    // The picture is solid across its box on a cut along y = 0.
    CrossSectionData cut;
    cut.Init(8, 200000);
    r->CrossSection(200000, &cut);
    ASSERT_EQ(cut.count, 2);
    // The picture begins at -10000, before the start of the cut, so the first value is already its
    // end at 89500. The last value is the full length of the cut.
    EXPECT_DOUBLE_EQ(cut.values[0], 89500);
    EXPECT_DOUBLE_EQ(cut.values[1], 200000);
}

TEST(BitmapRecord, NodeDragsStretchOrRepinThePicture)
{
    TRecord b;
    AssignExample(b.get());
    const unsigned second = 1;

    // Without Ctrl the picture is stretched and sheared with the pin.
    const auto* stretched = static_cast<const TDpBitmap*>(b->CalcEditedObject(&second, 1, 8000, 0, false));
    // The second pin moves to 88000, which over 80 pixels gives 1100. The other pins stay: from
    // the first to the third, 80 * 1100 - 40 * m21 must still be 80000, so m21 is 200. The shift
    // follows from the first pin: -10 * 1100 - 45 * 200 = -20000.
    ExpectMatrix(stretched->GetMatrix(), TVorMatrix(1100, 0, 200, -1000, -20000, 45000));
    ExpectConsistent(stretched);

    // With Ctrl the picture stays and the pin moves over it.
    const auto* repinned = static_cast<const TDpBitmap*>(b->CalcEditedObject(&second, 1, -8000, 0, true));
    ExpectMatrix(repinned->GetMatrix(), b->GetMatrix());
    float p[6];
    repinned->GetPixelPoints(p);
    // At 1000 per pixel the drag by -8000 is 8 pixels, which takes the pin from 90 to 82.
    EXPECT_FLOAT_EQ(p[2], 82);
    EXPECT_FLOAT_EQ(p[3], 45);
    ExpectConsistent(repinned);

    // A pin dragged beyond the picture's right border is refused.
    const auto* outside = static_cast<const TDpBitmap*>(b->CalcEditedObject(&second, 1, 12000, 0, true));
    // The pin would come to pixel 90 + 12 = 102 of 100. A refused drag gives back a record equal
    // to the old one in every word, not a null pointer.
    EXPECT_EQ(std::memcmp(outside->Words(), b->Words(), 91 * 8), 0);

    // So is one that would put the three pins on one line.
    const unsigned third = 2;
    // The third pin would drop from (80000, 40000) to (80000, 0), right onto the second. Three
    // pins on a line do not determine a matrix.
    const auto* flat = static_cast<const TDpBitmap*>(b->CalcEditedObject(&third, 1, 0, -40000, true));
    EXPECT_EQ(std::memcmp(flat->Words(), b->Words(), 91 * 8), 0);
}

TEST_F(Pictures, PlacedPictureTakesItsPixelSize)
{
    const std::string path = MakePicture(dir_, "placed.png", 200, 100, qRgb(0, 0, 255));
    TBoxes boxes;
    // The given point becomes the picture's upper left corner and 1000 is the size of a pixel.
    ASSERT_TRUE(layout_.AddBackgroundBitmap(path, 0, 0, 1000));
    EXPECT_TRUE(boxes.texts.empty());
    const TDpBitmap* b = OnlyBitmap();
    ASSERT_NE(b, nullptr);
    double q[6];
    b->GetLayoutPoints(q);
    // The pins start from the holder's reference points: pixel (20, 90) lands on (20000, -90000),
    // as the picture hangs down from y = 0.
    const double want[6] = {20000, -90000, 180000, -90000, 180000, -10000};
    for (int i = 0; i < 6; ++i)
        EXPECT_DOUBLE_EQ(q[i], want[i]) << i;
    ExpectMatrix(b->GetMatrix(), TVorMatrix(1000, 0, 0, -1000, 0, 0));
    ExpectConsistent(b);
    const TVorBkBitmap* picture = layout_.FindBackgroundBitmap(b->PictureId());
    ASSERT_NE(picture, nullptr);
    // The record refers to its picture by id, and the layout's list starts with that same picture.
    EXPECT_EQ(picture, layout_.BackgroundBitmaps.head);
    EXPECT_EQ(b->FileName(), QString::fromStdString(path).toStdU16String());
}

TEST_F(Pictures, FittedPictureFillsEightyPercentOfTheNarrowerDirection)
{
    struct Case {
        double x1, y1, x2, y2;
        int w, h;
        bool heightLimited;
    };
    // In a square window of 100000 the first picture is 80000 wide at 400 per pixel and 40000
    // high. The tall one is 80000 high at 800 per pixel and 40000 wide.
    const Case cases[] = {
        {0, 0, 100000, 100000, 200, 100, false},      // wide picture in a square view
        {0, 0, 100000, 100000, 50, 100, true},        // tall picture
        {-50000, 0, 350000, 100000, 100, 100, true},  // wide view
    };
    int n = 0;
    for (const Case& c : cases) {
        SetWindow(c.x1, c.y1, c.x2, c.y2);
        const std::string path = MakePicture(dir_, "fit" + std::to_string(n++) + ".png", c.w, c.h, qRgb(0, 255, 0));
        ASSERT_TRUE(layout_.AddBackgroundBitmap(path));
        const auto list = Records(Main());
        // Pictures from earlier passes stay in the symbol, and the new record is the last one.
        const auto* b = static_cast<const TDpBitmap*>(list.back());
        ASSERT_EQ(b->Kind(), okBitmap);
        // The sizes and limits below use the view's own bounds and not those of the case, so the
        // check holds for the window really shown.
        const TVorMatrix m = b->GetMatrix();
        const double pictureWide = std::fabs(m.m11) * c.w, pictureHigh = std::fabs(m.m22) * c.h;
        if (c.heightLimited)
            EXPECT_NEAR(pictureHigh, 0.8 * (view_->Ymax - view_->Ymin), 1e-6);
        else
            EXPECT_NEAR(pictureWide, 0.8 * (view_->Xmax - view_->Xmin), 1e-6);
        EXPECT_LE(pictureWide, 0.8 * (view_->Xmax - view_->Xmin) + 1e-6);
        EXPECT_LE(pictureHigh, 0.8 * (view_->Ymax - view_->Ymin) + 1e-6);
        // Centred, upright, square pixels.
        EXPECT_NEAR(m.m11, -m.m22, 1e-9);
        // The centre is taken from the full pixel size, without the half pixel that the outline
        // leaves off.
        EXPECT_NEAR(m.dx + m.m11 * c.w / 2, (view_->Xmin + view_->Xmax) / 2, 1e-6);
        EXPECT_NEAR(m.dy + m.m22 * c.h / 2, (view_->Ymin + view_->Ymax) / 2, 1e-6);
        ExpectConsistent(b);
    }
}

TEST_F(Pictures, UnreadablePictureIsRefusedWithAMessage)
{
    WriteFile(dir_ / "bad.png", "GIF89a but not really a picture");
    TBoxes boxes;
    // One file exists but cannot be decoded, the other does not exist. Both ways of inserting must
    // give the same message, hence two equal texts for each path.
    for (const std::string& path : {(dir_ / "bad.png").string(), (dir_ / "nothing.png").string()}) {
        boxes.texts.clear();
        EXPECT_FALSE(layout_.AddBackgroundBitmap(path, 0, 0, 1000));
        EXPECT_FALSE(layout_.AddBackgroundBitmap(path));
        const std::u16string want =
            u"Bitmap file could not be read:\n" + QString::fromStdString(path).toStdU16String() +
            u"\nImage object ignored.";
        EXPECT_EQ(boxes.texts, std::vector<std::u16string>(2, want));
    }
    EXPECT_TRUE(Records(Main()).empty());
    // A refused picture must not stay behind in the layout's list either.
    EXPECT_EQ(layout_.BackgroundBitmaps.head, nullptr);
}

TEST_F(Pictures, UndoRemovesTheInsertedPictureInOneStep)
{
    const std::string path = MakePicture(dir_, "undo.png", 40, 20, qRgb(255, 0, 0));
    ASSERT_TRUE(layout_.AddBackgroundBitmap(path, 0, 0, 500));
    // The same file may be placed twice, and each insertion is an undo step of its own.
    ASSERT_TRUE(layout_.AddBackgroundBitmap(path, 50000, 0, 500));
    EXPECT_EQ(Records(Main()).size(), 2u);
    Main()->Undo();
    const auto left = Records(Main());
    ASSERT_EQ(left.size(), 1u);
    double node[2];
    left[0]->GetSelectNode(node);
    // The first pin is at a tenth of 40 pixels, so 4 * 500 = 2000. The second picture's would be
    // at 52000.
    EXPECT_DOUBLE_EQ(node[0], 2000);   // the first picture stays
    Main()->Undo();
    EXPECT_TRUE(Records(Main()).empty());
    Main()->Redo();
    EXPECT_EQ(Records(Main()).size(), 1u);
}

// The picture's matrix as typed: corner points beyond the coordinate range
// (or NaN) are refused and nothing changes; far corners within it are kept.
TEST_F(Pictures, APropertiesMatrixBeyondTheCoordinateRangeIsRefused)
{
    vortest::TestEngine engine;
    const std::string path = MakePicture(dir_, "far.png", 200, 100, qRgb(0, 0, 255));
    ASSERT_TRUE(layout_.AddBackgroundBitmap(path, 0, 0, 1000));
    TVorObject* record = Main()->GetObjectList();
    record->Select();
    Main()->EvaluateSelection();
    // The insertion was an undo step as well and would make GetCanUndo() true in the refused
    // cases.
    Main()->UndoList->Clear();
    // A copy of all record words, so even a small change to any record would be noticed.
    const std::vector<uint64_t> before(Main()->Records().Data(), Main()->Records().Data() + Main()->Records().Used());
    // Entry 4 is the shift in x, 0 the scale in x and 3 the scale in y. A scale of 1e15 is below
    // the shift of 9e15 that is kept, but over 200 pixels it puts the corner at 2e17, so the
    // mapped corners count and not the entries.
    const struct {
        const char* name;
        int entry;
        double value;
        bool refused;
    } cases[] = {
        {"far shift", 4, 1e16, true},
        {"huge scale", 0, 1e15, true},
        {"NaN", 3, std::nan(""), true},
        {"far shift within the range", 4, 9e15, false},
    };
    // A refusal changes nothing, so every case starts from the placed
    // picture; the case that is kept comes last.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TBoxes boxes;
        // A refusal brings the dialog back with what was typed; that
        // showing is cancelled.
        std::vector<double> shown;
        const TKtDialogHook old = SetDialogHook([&](const char*, void* p) {
            auto* b = static_cast<BitmapSettings*>(p);
            // Recorded before the edit: the first showing gives the placed picture's value, the
            // second what the refusal brought back.
            shown.push_back(b->Matrix[c.entry]);
            if (shown.size() > 1)
                return false;
            b->Matrix[c.entry] = c.value;
            return true;
        });
        layout_.Properties();
        // The hook refers to `shown` and the case, so it is removed within the same pass.
        SetDialogHook(old);
        if (c.refused) {
            EXPECT_EQ(boxes.texts, std::vector<std::u16string>{
                                       u"The value lies beyond the coordinate range of a layout! Nothing was changed."});
            ASSERT_EQ(shown.size(), 2u);
            EXPECT_TRUE(shown[1] == c.value || (std::isnan(shown[1]) && std::isnan(c.value)));
            EXPECT_EQ(std::vector<uint64_t>(Main()->Records().Data(), Main()->Records().Data() + Main()->Records().Used()),
                      before);
            EXPECT_FALSE(Main()->UndoList->GetCanUndo());
        } else {
            EXPECT_TRUE(boxes.texts.empty());
            const TDpBitmap* b = OnlyBitmap();
            ASSERT_NE(b, nullptr);
            double q[6];
            b->GetLayoutPoints(q);
            // The first pin is at pixel 20, which at 1000 per pixel adds 20000 to the shift.
            EXPECT_DOUBLE_EQ(q[0], 9e15 + 20000);
            EXPECT_TRUE(Main()->UndoList->GetCanUndo());
        }
    }
}

TEST_F(Pictures, DrawingColoursThePixelsUnderThePicture)
{
    // 50 x 50 pixels of 1000 nm from (25000, 75000): the view's pixels
    // 25..74 in both directions.
    const std::string path = MakePicture(dir_, "draw.png", 50, 50, qRgb(0, 0, 255));
    ASSERT_TRUE(layout_.AddBackgroundBitmap(path, 25000, 75000, 1000));
    Wait();
    view_->BitmapsFading = 2;
    // The window stays as it was, so a full repaint is asked for before SetMinMax. Otherwise the
    // image need not show the changed option.
    view_->SetFullRepaint(true);
    view_->SetMinMax(0, 0, 100000, 100000);
    Wait();
    // The copy keeps this drawing for the checks below, whatever the renderer draws next.
    const QImage image = *view_->Renderer->GetSymbolDC();
    ASSERT_EQ(image.size(), QSize(100, 100));
    // The mask drops the alpha byte, so just the colour is compared.
    EXPECT_EQ(image.pixel(50, 50) & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(image.pixel(30, 60) & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(image.pixel(10, 10) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(image.pixel(90, 50) & 0xFFFFFF, 0xFFFFFFu);
    int blue = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x)
            blue += (image.pixel(x, y) & 0xFFFFFF) == 0x0000FF;
    // The picture covers about 50 * 50 = 2500 pixels. The bounds of 1600 and 2704 leave room for
    // blended or missing pixels at its edges.
    EXPECT_GT(blue, 40 * 40);
    EXPECT_LT(blue, 52 * 52);

    // Faded on white the picture is lighter; inverted it turns yellow.
    view_->BitmapsFading = 0;
    view_->SetFullRepaint(true);
    view_->SetMinMax(0, 0, 100000, 100000);
    Wait();
    // Fading 0 leaves 40 % of the blue on white: red and green become 0.6 * 255 = 153, which is
    // 0x99.
    EXPECT_EQ(view_->Renderer->GetSymbolDC()->pixel(50, 50) & 0xFFFFFF, 0x9999FFu);
    view_->BitmapsFading = 2;
    view_->InvertBitmaps = true;
    view_->SetFullRepaint(true);
    view_->SetMinMax(0, 0, 100000, 100000);
    Wait();
    EXPECT_EQ(view_->Renderer->GetSymbolDC()->pixel(50, 50) & 0xFFFFFF, 0xFFFF00u);
    view_->InvertBitmaps = false;

    // Hidden pictures are not drawn.
    view_->ShowBitmaps = false;
    view_->SetFullRepaint(true);
    view_->SetMinMax(0, 0, 100000, 100001);
    Wait();
    const QImage hidden = *view_->Renderer->GetSymbolDC();
    // The slightly higher window still has the picture's place at this pixel, so white means that
    // it was left out and not moved away.
    EXPECT_EQ(hidden.pixel(50, 50) & 0xFFFFFF, 0xFFFFFFu);
}

TEST_F(Pictures, PicturesInsideInstancesAreDrawnOnlyWhenAsked)
{
    TQ5Symbol* cell = layout_.AddSymbol(1, "cell");
    ASSERT_NE(cell, nullptr);
    // Insertion goes into the active symbol, so the cell is made active for it and the main symbol
    // again before the instance is placed.
    layout_.SetActiveSymbol(cell);
    const std::string path = MakePicture(dir_, "cell.png", 40, 40, qRgb(255, 0, 0));
    ASSERT_TRUE(layout_.AddBackgroundBitmap(path, 0, 40000, 1000));
    layout_.SetActiveSymbol(Main());
    const TVorMatrix place(1, 0, 0, 1, 30000, 30000);
    ASSERT_NE(Main()->AddSymbolRef(1, &place).Record(), nullptr);
    layout_.UpdateBounds();
    view_->BitmapsFading = 2;
    // The instance is drawn from the main symbol, so with the option set the picture in the cell
    // does not belong to the current symbol and the pixel stays white.
    for (const bool currentOnly : {true, false}) {
        view_->BitmapsCurrentSymbolOnly = currentOnly;
        view_->SetFullRepaint(true);
        view_->SetMinMax(0, 0, 100000, 100000);
        Wait();
        // The cell's picture covers 30000..70000 in both directions.
        EXPECT_EQ(view_->Renderer->GetSymbolDC()->pixel(50, 50) & 0xFFFFFF, currentOnly ? 0xFFFFFFu : 0xFF0000u)
            << currentOnly;
    }
}

namespace {

// Writes the layout straight through the CIF writer and returns the file's text, so tests can
// search or alter it. With `plain` the writer leaves out its own extensions, pictures among them.
std::string SaveCIF(TQ5Layout* layout, const std::filesystem::path& file, bool plain = false)
{
    TKtFileDialog dialog(nullptr);
    dialog.FileName = file.string();
    dialog.NoVorantExtensions = plain;
    TFormatHost host;
    TSaveCIF writer(layout, &dialog, &host);
    EXPECT_TRUE(writer.Save());
    return ReadFile(file);
}

// Keeps the layout and the reader's messages together. Records found in the layout are valid as
// long as this object lives.
struct TLoaded {
    TQ5Layout layout;
    TFormatHost host;
};

std::unique_ptr<TLoaded> LoadCIF(const std::filesystem::path& file)
{
    auto r = std::make_unique<TLoaded>();
    // The layout is emptied before reading, and the main symbol is located once all symbols are
    // in.
    r->layout.Clear();
    TOpenCIF reader(&r->layout, file.string(), 0, &r->host);
    EXPECT_TRUE(reader.Read());
    r->layout.LocateMainSymbol();
    return r;
}

std::vector<std::string> Messages(const TFormatHost& host)
{
    std::vector<std::string> out;
    for (const auto& m : host.Messages())
        out.push_back(m.text);
    return out;
}

} // namespace

TEST_F(Pictures, PictureSurvivesSaveAndReload)
{
    // The folder name has a space, parentheses that pair and a letter outside ASCII, all of which
    // the path has to carry through the file.
    std::filesystem::create_directory(dir_ / "old (1) ü");
    const std::string path = MakePicture(dir_, "old (1) ü/kept.png", 200, 100, qRgb(0, 128, 0));
    ASSERT_TRUE(layout_.AddBackgroundBitmap(path, 1000, 2000, 250));
    // Turned and sheared, so that every value matters.
    const TVorMatrix shear(0.5, 1, -1, 0.25, 300, -700);
    TVorObject* stored = Main()->GetObjectList();
    const TVorObject* changed = stored->Transform(&shear);
    ASSERT_NE(changed, nullptr);
    // The transformed record has the same length, so it can be copied over the stored one without
    // moving anything behind it.
    std::memcpy(stored->Words(), changed->Words(), 91 * 8);
    const auto* before = static_cast<const TDpBitmap*>(stored);

    const std::string text = SaveCIF(&layout_, dir_ / "pictures.cif");
    EXPECT_NE(text.find("(Q5Bitmap "), std::string::npos);
    // The path stands last in the record, right before the closing parenthesis.
    EXPECT_NE(text.find(" " + path + ");"), std::string::npos);

    const auto loaded = LoadCIF(dir_ / "pictures.cif");
    EXPECT_TRUE(Messages(loaded->host).empty());
    const TQ5Symbol* main = loaded->layout.FindSymbol(-1);
    ASSERT_NE(main, nullptr);
    const auto list = Records(main);
    ASSERT_EQ(list.size(), 1u);
    ASSERT_EQ(list[0]->Kind(), okBitmap);
    const auto* after = static_cast<const TDpBitmap*>(list[0]);
    float p0[6], p1[6];
    double q0[6], q1[6];
    before->GetPixelPoints(p0);
    after->GetPixelPoints(p1);
    before->GetLayoutPoints(q0);
    after->GetLayoutPoints(q1);
    for (int i = 0; i < 6; ++i) {
        // Exact equality is meant: the points are written so that no digit is lost.
        EXPECT_EQ(p1[i], p0[i]) << i;
        EXPECT_EQ(q1[i], q0[i]) << i;
    }
    EXPECT_EQ(after->PixelsWide(), 200);
    EXPECT_EQ(after->PixelsHigh(), 100);
    ExpectMatrix(after->GetMatrix(), before->GetMatrix());
    EXPECT_EQ(after->FileName(), before->FileName());
    // The loaded layout has a picture list of its own, so the picture is looked up with the id
    // from the loaded record.
    const TVorBkBitmap* picture = loaded->layout.FindBackgroundBitmap(after->PictureId());
    ASSERT_NE(picture, nullptr);
    EXPECT_TRUE(picture->Loaded());

    // Plain CIF and single layers carry no pictures.
    EXPECT_EQ(SaveCIF(&layout_, dir_ / "plain.cif", true).find("Q5Bitmap"), std::string::npos);
}

// A picture's name with parentheses that do not pair, "%" or a line end
// leaves the file readable: we read the name back and the box after it,
// klayout reads the box.
TEST_F(Pictures, AnyNameKeepsTheFileReadable)
{
    // The "%28" in the last name must come back as these three characters and not as a
    // parenthesis.
    const char* const names[] = {"open (1.png", "close ).png", ") both (.png", "100% (x) %28 )(.png"};
    TBoxes boxes;
    std::vector<std::u16string> paths;
    for (const char* name : names) {
        paths.push_back(QString::fromStdString(MakePicture(dir_, name, 20, 10, qRgb(0, 0, 255))).toStdU16String());
        ASSERT_TRUE(layout_.AddBackgroundBitmap(QString::fromStdU16String(paths.back()).toStdString(), 0, 0, 1000))
            << name;
    }
    // The box comes after the pictures, so a reader that loses its place in one of the names would
    // lose the box too.
    ASSERT_NE(Main()->AddRectangle(0, 0, 2000, 1000, layout_.AddLayer(1, 0, u"Metal")->Id).Record(), nullptr);
    const std::filesystem::path file = dir_ / "names.cif";
    TKtFileDialog dialog(nullptr);
    dialog.FileName = file.string();
    dialog.FilterIndex = 1;
    ASSERT_TRUE(layout_.SaveFile(&dialog));

    TQ5Layout back;
    ASSERT_TRUE(back.LoadFile(file.string(), 0));
    EXPECT_FALSE(back.Incomplete);
    // The streamed text is evaluated just when the check fails, so texts[0] is not touched while
    // the list is empty.
    EXPECT_TRUE(boxes.texts.empty()) << QString::fromStdU16String(boxes.texts[0]).toStdString();
    const auto list = Records(back.FindSymbol(-1));
    ASSERT_EQ(list.size(), paths.size() + 1);
    for (size_t i = 0; i < paths.size(); ++i) {
        ASSERT_EQ(list[i]->Kind(), okBitmap);
        EXPECT_EQ(static_cast<const TDpBitmap*>(list[i])->FileName(), paths[i]);
    }
    EXPECT_EQ(list.back()->Kind(), okRect);

    const QString klayout = QStandardPaths::findExecutable("klayout");
    // The checks of our own reader are done by now, so without klayout just the comparison with it
    // is skipped.
    if (klayout.isEmpty())
        GTEST_SKIP() << "klayout is not installed";
    // Counts the shapes of all layers below the top cell. Pictures are no shapes to klayout, so
    // the box alone makes the count 1.
    WriteFile(dir_ / "count.py", "import pya\n"
                                 "ly = pya.Layout()\n"
                                 "ly.read(paths)\n"
                                 "n = sum(pya.Region(ly.top_cell().begin_shapes_rec(li)).count()"
                                 " for li in ly.layer_indexes())\n"
                                 "print('SHAPES %d' % n)\n");
    std::string errors;
    EXPECT_EQ(vortest::RunKlayout(klayout.toStdString(), dir_ / "count.py", {file}, vortest::kPeerWaitMs, &errors), "SHAPES 1\n")
        << errors;
}

TEST_F(Pictures, ReaderLooksBesideTheFileAndWarnsAboutMissingPictures)
{
    const std::string path = MakePicture(dir_, "moved.png", 30, 20, qRgb(0, 0, 0));
    ASSERT_TRUE(layout_.AddBackgroundBitmap(path, 0, 0, 1000));
    TempDir other;
    const std::string text = SaveCIF(&layout_, other / "a.cif");
    // The path written in a.cif now leads nowhere, but a file of the same name lies beside it.
    std::filesystem::rename(path, other / "moved.png");
    {
        const auto loaded = LoadCIF(other / "a.cif");
        EXPECT_TRUE(Messages(loaded->host).empty());
        const auto list = Records(loaded->layout.FindSymbol(-1));
        ASSERT_EQ(list.size(), 1u);
        // The record takes the path where the picture was found, not the one written in the file.
        EXPECT_EQ(static_cast<const TDpBitmap*>(list[0])->FileName(),
                  QString::fromStdString((other / "moved.png").string()).toStdU16String());
    }
    // Now a.cif finds its picture neither at the written path nor beside it, while b.cif names a
    // file that exists but is no picture.
    std::filesystem::remove(other / "moved.png");
    WriteFile(other / "broken.png", "no picture");
    std::string broken = text;
    broken.replace(broken.find(path), path.size(), (other / "broken.png").string());
    WriteFile(other / "b.cif", broken);
    for (const char* name : {"a.cif", "b.cif"}) {
        const auto loaded = LoadCIF(other / name);
        // Both get the same message, and it names the path as written in the file.
        const std::string shown = name == std::string("a.cif") ? path : (other / "broken.png").string();
        EXPECT_EQ(Messages(loaded->host),
                  std::vector<std::string>{"Bitmap file not found:\n" + shown + "\nImage object ignored."});
        EXPECT_TRUE(Records(loaded->layout.FindSymbol(-1)).empty());
        EXPECT_EQ(loaded->layout.BackgroundBitmaps.head, nullptr);
    }
}

TEST_F(Pictures, PipesAndFoldersAreRefusedWithoutWaiting)
{
    // A picture named by a pipe nobody writes to, or by a folder: the CIF
    // reader and the picture insert each say so and go on at once.
    const std::string path = MakePicture(dir_, "p.png", 10, 10, qRgb(0, 0, 0));
    ASSERT_TRUE(layout_.AddBackgroundBitmap(path, 0, 0, 1000));
    const std::string text = SaveCIF(&layout_, dir_ / "good.cif");
    const std::string pipe = (dir_ / "pipe.png").string(), folder = (dir_ / "folder.png").string();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    std::filesystem::create_directory(folder);
    TBoxes boxes;
    for (const std::string& named : {pipe, folder}) {
        SCOPED_TRACE(named);
        std::string changed = text;
        changed.replace(changed.find(path), path.size(), named);
        WriteFile(dir_ / "named.cif", changed);
        boxes.texts.clear();
        // Opening a pipe for reading can block until a writer comes, so the work runs on its own
        // thread and this one can give up after the time limit.
        auto done = std::async(std::launch::async, [&] {
            const auto loaded = LoadCIF(dir_ / "named.cif");
            EXPECT_TRUE(Records(loaded->layout.FindSymbol(-1)).empty());
            const bool added = layout_.AddBackgroundBitmap(named, 0, 0, 1000);
            return std::pair{Messages(loaded->host), added};
        });
        if (done.wait_for(std::chrono::milliseconds(vortest::kEventWaitMs)) != std::future_status::ready) {
            // Let a read that waits for a writer go, then fail.
            const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0)
                ::close(writer);
            // The task uses locals of this pass by reference, so it must have ended before the
            // test is left.
            done.wait();
            FAIL() << "the read waited for the pipe";
        }
        const auto [messages, added] = done.get();
        const std::string told =
            "Bitmap file is not a regular file but a pipe, a device or a folder:\n" + named + "\nImage object ignored.";
        EXPECT_EQ(messages, std::vector<std::string>{told});
        EXPECT_FALSE(added);
        // The CIF reader reports through its host and the insertion through a message box, so each
        // list holds the text once.
        EXPECT_EQ(boxes.texts, std::vector<std::u16string>{QString::fromStdString(told).toStdU16String()});
    }
}

TEST_F(Pictures, ReaderRefusesPinsOnOneLine)
{
    const std::string path = MakePicture(dir_, "p.png", 10, 10, qRgb(0, 0, 0));
    ASSERT_TRUE(layout_.AddBackgroundBitmap(path, 0, 0, 1000));
    std::string text = SaveCIF(&layout_, dir_ / "good.cif");
    // Pixel points (1, 1), (2, 2), (3, 3) as float patterns.
    const size_t at = text.find("(Q5Bitmap ");
    ASSERT_NE(at, std::string::npos);
    // The 10 skips "(Q5Bitmap ", and 6 * 9 covers six numbers of eight hex digits with a space
    // after each. The replacement has the same length, so the rest of the record stays in place.
    text.replace(at + 10, 6 * 9, "3f800000 3f800000 40000000 40000000 40400000 40400000 ");
    WriteFile(dir_ / "flat.cif", text);
    const auto loaded = LoadCIF(dir_ / "flat.cif");
    const auto messages = Messages(loaded->host);
    ASSERT_EQ(messages.size(), 1u);
    // rfind with position 0 tests the start of the message, as the rest of the text is not fixed
    // here.
    EXPECT_EQ(messages[0].rfind("Syntax error.", 0), 0u) << messages[0];
    EXPECT_TRUE(Records(loaded->layout.FindSymbol(-1)).empty());
    EXPECT_EQ(loaded->layout.BackgroundBitmaps.head, nullptr);
}

TEST_F(Pictures, PathsLongerThanTheRecordHoldsAreRefusedNotCut)
{
    // A readable picture whose path has exactly `length` characters.
    auto pictureOfLength = [&](size_t length) {
        const std::string base = dir_.Path().string() + "/";
        // The length is shared between a folder and the file name, because common file systems
        // limit a single name to 255 bytes.
        const size_t folder = (length - base.size()) / 2;
        const std::string sub = base + std::string(folder, 'd') + std::to_string(length);
        std::filesystem::create_directories(sub);
        // The name fills what is left after the folder, the slash and the four characters of
        // ".png".
        const size_t name = length - sub.size() - 1 - 4;
        const std::string path = sub + "/" + std::string(name, 'p') + ".png";
        EXPECT_EQ(path.size(), length);
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(Qt::blue);
        EXPECT_TRUE(image.save(QString::fromStdString(path)));
        return path;
    };
    TBoxes boxes;
    // 259 characters is the longest path a record takes; 260 is the first to be refused.
    const std::string fits = pictureOfLength(259);
    ASSERT_TRUE(layout_.AddBackgroundBitmap(fits, 0, 0, 1000));
    ASSERT_NE(OnlyBitmap(), nullptr);
    EXPECT_EQ(OnlyBitmap()->FileName(), QString::fromStdString(fits).toStdU16String());
    EXPECT_TRUE(boxes.texts.empty());
    const TVorBkBitmap* const linked = layout_.BackgroundBitmaps.head;

    for (size_t length : {260u, 300u}) {
        boxes.texts.clear();
        const std::string path = pictureOfLength(length);
        EXPECT_FALSE(layout_.AddBackgroundBitmap(path, 0, 0, 1000));
        EXPECT_FALSE(layout_.AddBackgroundBitmap(path));
        const std::u16string want = u"Bitmap file name too long:\n" + QString::fromStdString(path).toStdU16String() +
                                    u"\nImage object ignored.";
        EXPECT_EQ(boxes.texts, std::vector<std::u16string>(2, want)) << length;
        EXPECT_EQ(Records(Main()).size(), 1u) << length;
        // The head is still the picture that fitted, so a refused one is not linked into the list.
        EXPECT_EQ(layout_.BackgroundBitmaps.head, linked) << length;
    }

    // A file that names a picture found only beside it, where the found
    // path is too long, loads without the picture.
    const std::string longPicture = pictureOfLength(300);
    const std::string folder = longPicture.substr(0, longPicture.rfind('/') + 1);
    std::string text = SaveCIF(&layout_, dir_ / "short.cif");
    // The written path is short and leads nowhere, but it ends in the long picture's file name.
    // The reader thus finds the file beside the CIF, under a path of 300 characters.
    const std::string missing = "/nonexistent/" + longPicture.substr(folder.size());
    text.replace(text.find(fits), fits.size(), missing);
    WriteFile(std::filesystem::path(folder) / "long.cif", text);
    const auto loaded = LoadCIF(std::filesystem::path(folder) / "long.cif");
    // The message names the path that was found and is too long, not the short one in the file.
    EXPECT_EQ(Messages(loaded->host),
              std::vector<std::string>{"Bitmap file name too long:\n" + longPicture + "\nImage object ignored."});
    EXPECT_TRUE(Records(loaded->layout.FindSymbol(-1)).empty());
    EXPECT_EQ(loaded->layout.BackgroundBitmaps.head, nullptr);
}

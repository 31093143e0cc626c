// One layer as a one-bit bitmap: Export layer with its dialog answered, and
// the road without a dialog that automation takes. Files are read back by
// PIL (skipped without python3 and PIL) and by the picture reader.
#include "common/BoxTexts.h"
#include "components/KtDialogEntries.h"
#include "components/BoxTestSupport.h"
#include "components/DlgCancel.h"
#include "components/KtDialogs.h"
#include "components/KtFileDialog.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/formats/exchange/SaveBMP.h"
#include "core/formats/stream/FormatHost.h"
#include "core/objects/DpArray.h"
#include "core/objects/DpPoly.h"
#include "core/objects/DpRect.h"
#include "core/objects/VorMatrix.h"
#include "core/view/Q5Background.h"
#include "core/view/Q6PaintBox.h"
#include "foundation/KtLayer.h"
#include "tests/common/LayoutRecords.h"
#include "tests/common/TestSupport.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using vortest::BoxTexts;

constexpr char16_t kExportFailed[] = u"Unable to save file! Please try again using a different folder or file name.";

struct PilPicture {
    std::string mode;
    int width = 0, height = 0;
    long long black = 0, white = 0;
};

// What PIL makes of a file; nullopt when python3 with PIL is missing.
std::optional<PilPicture> ReadWithPil(const std::filesystem::path& file)
{
    static const bool available = [] {
        if (!QFile::exists(QStringLiteral("/usr/bin/python3")))
            return false;
        QProcess p;
        p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import PIL.Image")});
        return p.waitForFinished(vortest::kPeerWaitMs) && p.exitCode() == 0;
    }();
    if (!available)
        return std::nullopt;
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral("-c"),
             QStringLiteral("import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\nim.load()\n"
                            "h = im.convert('L').histogram()\n"
                            "print(im.format, im.mode, im.size[0], im.size[1], h[0], h[255], sum(h) - h[0] - h[255])"),
             QString::fromStdString(file.string())});
    PilPicture picture;
    if (!p.waitForFinished(vortest::kPeerWaitMs) || p.exitCode() != 0) {
        ADD_FAILURE() << p.readAllStandardError().toStdString();
        return picture;
    }
    const QStringList f = QString::fromUtf8(p.readAllStandardOutput()).simplified().split(QLatin1Char(' '));
    if (f.size() != 7 || f[0] != QStringLiteral("BMP") || f[6] != QStringLiteral("0")) {
        ADD_FAILURE() << "PIL read: " << f.join(QLatin1Char(' ')).toStdString();
        return picture;
    }
    picture.mode = f[1].toStdString();
    picture.width = f[2].toInt();
    picture.height = f[3].toInt();
    picture.black = f[4].toLongLong();
    picture.white = f[5].toLongLong();
    return picture;
}

// Answers the bitmap export dialog: records what it was shown, then puts
// the given window (or keeps what was shown) and answers OK or Cancel.
class BmpAnswer {
public:
    BmpAnswer(bool ok, std::optional<BmpExportSettings> put = std::nullopt)
    {
        old_ = SetDialogHook([this, ok, put](const char* entry, void* settings) {
            if (std::string(entry) != "ShowBmpExportDlg")
                return false;
            auto* s = static_cast<BmpExportSettings*>(settings);
            shown.push_back(*s);
            if (put)
                *s = *put;
            return ok;
        });
    }
    ~BmpAnswer() { SetDialogHook(old_); }
    std::vector<BmpExportSettings> shown;

private:
    TKtDialogHook old_;
};

class BmpExport : public testing::Test {
protected:
    BmpExport()
    {
        layout_.Layers = new TQ5Layer(1, 1, 0, "", 0x0000FF, 0x0000FF, -1, 0, false);
        layout_.Layers->Next = new TQ5Layer(2, 2, 0, "", 0x00FF00, 0x00FF00, -1, 0, false);
    }
    ~BmpExport() override
    {
        if (view_) {
            view_->SetLayout(nullptr);
            view_->Background = nullptr;
        }
    }
    TQ5Symbol* Main() { return layout_.Symbols; }
    void AddRect(double x1, double y1, double x2, double y2, int layer, TQ5Symbol* symbol = nullptr)
    {
        ASSERT_NE(vortest::AddRect(symbol ? symbol : Main(), x1, y1, x2, y2, layer), nullptr);
    }
    void AddPolygon(const std::vector<double>& xy, int layer)
    {
        ASSERT_NE(vortest::AddPolygon(Main(), xy, layer), nullptr);
    }
    // The automation road: no dialog.
    bool Export(const std::string& name, int layer, double x1, double y1, double x2, double y2, double resolution,
                bool invert = false)
    {
        layout_.UpdateBounds();
        TKtFileDialog dialog(nullptr);
        dialog.FileName = (dir_ / name).string();
        return layout_.ExportLayerAsBmp(&dialog, layer, x1, y1, x2, y2, resolution, invert);
    }
    QImage Read(const std::string& name)
    {
        QImage image(QString::fromStdString((dir_ / name).string()));
        EXPECT_FALSE(image.isNull()) << name;
        return image;
    }
    static bool Black(const QImage& image, int x, int y) { return qGray(image.pixel(x, y)) < 128; }

    TQ5Layout layout_;
    std::unique_ptr<TQ6PaintBox> view_;
    std::unique_ptr<TQ5Background> background_;
    vortest::TempDir dir_;
};

} // namespace

TEST_F(BmpExport, FilledWindowIsBlackAndInvertedWhiteInAOneBitFile)
{
    AddRect(0, 0, 1000000, 1000000, 1);
    AddRect(0, 0, 500000, 500000, 2);
    BoxTexts boxes;
    ASSERT_TRUE(Export("full.bmp", 1, 0, 0, 1000000, 1000000, 1000));
    ASSERT_TRUE(Export("inverted.bmp", 1, 0, 0, 1000000, 1000000, 1000, true));
    // Layer 2 only covers the lower left quarter; a layer nobody uses is blank.
    ASSERT_TRUE(Export("quarter.bmp", 2, 0, 0, 1000000, 1000000, 1000));
    ASSERT_TRUE(Export("blank.bmp", 7, 0, 0, 1000000, 1000000, 1000));
    EXPECT_TRUE(boxes.texts.empty());

    const std::string bytes = vortest::ReadFile(dir_ / "full.bmp");
    ASSERT_GT(bytes.size(), 62u);
    EXPECT_EQ(bytes.substr(0, 2), "BM");
    // 1000 pixels take 125 bytes, padded to 128 a row.
    EXPECT_EQ(bytes.size(), 62u + 128u * 1000u);

    const QImage quarter = Read("quarter.bmp");
    ASSERT_EQ(quarter.size(), QSize(1000, 1000));
    EXPECT_TRUE(Black(quarter, 100, 900));
    EXPECT_TRUE(Black(quarter, 499, 501));
    EXPECT_FALSE(Black(quarter, 502, 900));
    EXPECT_FALSE(Black(quarter, 100, 498));

    const auto full = ReadWithPil(dir_ / "full.bmp");
    if (!full)
        GTEST_SKIP() << "python3 with PIL is not installed";
    EXPECT_EQ(full->mode, "1");
    EXPECT_EQ(full->width, 1000);
    EXPECT_EQ(full->height, 1000);
    EXPECT_EQ(full->black, 1000000);
    const auto inverted = ReadWithPil(dir_ / "inverted.bmp");
    EXPECT_EQ(inverted->mode, "1");
    EXPECT_EQ(inverted->white, 1000000);
    const auto blank = ReadWithPil(dir_ / "blank.bmp");
    EXPECT_EQ(blank->white, 1000000);
    const auto q = ReadWithPil(dir_ / "quarter.bmp");
    // 500 x 500 and the outline's column on the kept grid (its lower row
    // lies below the picture).
    EXPECT_EQ(q->black, 501 * 500);
}

TEST_F(BmpExport, ShapesThinnerThanAPixelStillLeaveALine)
{
    // 0.3 pixel high, centred on a kept row of the double-resolution surface.
    AddRect(100000, 500000 - 150, 900000, 500000 + 150, 1);
    // 0.3 pixel wide, upright.
    AddRect(250000 - 150, 100000, 250000 + 150, 400000, 1);
    ASSERT_TRUE(Export("thin.bmp", 1, 0, 0, 1000000, 1000000, 1000));
    const QImage image = Read("thin.bmp");
    ASSERT_EQ(image.size(), QSize(1000, 1000));
    int row = 0;
    for (int x = 100; x < 900; ++x)
        row += Black(image, x, 500);
    EXPECT_EQ(row, 800);
    int column = 0;
    for (int y = 600; y < 900; ++y)
        column += Black(image, 250, y);
    EXPECT_EQ(column, 300);
    EXPECT_FALSE(Black(image, 500, 495));
    EXPECT_FALSE(Black(image, 500, 505));
}

TEST_F(BmpExport, RotatedArrayShowsRotatedCopiesAndOtherLayersNothing)
{
    TQ5Symbol* cell = layout_.AddSymbol(5, "cell");
    ASSERT_NE(cell, nullptr);
    // An L: a long arm along x, a short one along y.
    AddRect(0, 0, 40000, 10000, 1, cell);
    AddRect(0, 0, 10000, 20000, 1, cell);
    AddRect(0, 0, 40000, 40000, 2, cell);
    alignas(8) uint64_t words[16] = {};
    auto* array = new (words) TDpArray();
    // 3 columns 100 um apart, 2 rows 100 um apart, turned by 90 degrees.
    array->Assign(5, 3, 2, 100000, 100000, 400000, 100000, 100000, 300000, 1.0, 90.0);
    ASSERT_NE(Main()->AddObject(vorrec::Build([r = array] { return r; })).Record(), nullptr);
    ASSERT_TRUE(Export("array.bmp", 1, 0, 0, 500000, 500000, 1000));
    const QImage image = Read("array.bmp");
    ASSERT_EQ(image.size(), QSize(500, 500));
    long black = 0;
    for (int y = 0; y < 500; ++y)
        for (int x = 0; x < 500; ++x)
            black += Black(image, x, y);
    // Six L shapes of 500 um^2 each (outline pixels aside), nothing of layer 2.
    EXPECT_NEAR(black, 6 * 500, 6 * 80);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 2; ++j) {
            const int x0 = 100 + 100 * i, y0 = 100 + 100 * j;   // element origin in pixels
            SCOPED_TRACE(testing::Message() << "element " << i << "," << j);
            // Turned: the long arm runs up from the origin, the short one to the left.
            EXPECT_TRUE(Black(image, x0 - 5, 500 - (y0 + 35)));
            EXPECT_TRUE(Black(image, x0 - 15, 500 - (y0 + 5)));
            EXPECT_FALSE(Black(image, x0 + 5, 500 - (y0 + 5)));
            EXPECT_FALSE(Black(image, x0 - 15, 500 - (y0 + 25)));
        }
}

// A layer that only the variant of a parameterised symbol uses, which two
// placements select: both of its 10 um squares are black.
TEST_F(BmpExport, ALayerOnlyAVariantUsesIsDrawn)
{
    TQ5Symbol* cell = layout_.AddSymbol(5, "cell");
    TQ5Symbol* square = layout_.AddSymbol(6, "square");
    ASSERT_TRUE(cell && square);
    ASSERT_NE(vortest::AddParameter(cell, u"w", 1), nullptr);
    AddRect(0, 0, 4000, 4000, 1, cell);
    ASSERT_NE(vortest::AddParameter(square, u"w", 2), nullptr);
    AddRect(0, 0, 10000, 10000, 2, square);
    layout_.UpdateBounds();
    cell->ImportAsAltData(square);
    ASSERT_EQ(cell->CExtra().NumAltData, 2u);
    for (const double x : {10000.0, 40000.0}) {
        ASSERT_NE(vortest::AddInstance(Main(), 5, TVorMatrix(1, 0, 0, 1, x, 10000)), nullptr);
        ASSERT_NE(vortest::AddParameter(Main(), u"w", 2), nullptr);
    }
    ASSERT_TRUE(Export("variant.bmp", 2, 0, 0, 60000, 30000, 1000));
    const QImage image = Read("variant.bmp");
    ASSERT_EQ(image.size(), QSize(60, 30));
    long black = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 60; ++x)
            black += Black(image, x, y);
    EXPECT_NEAR(black, 2 * 100, 2 * 25);
    EXPECT_TRUE(Black(image, 15, 15));
    EXPECT_TRUE(Black(image, 45, 15));
}

TEST_F(BmpExport, NarrowBandsAndSmallBatchesDrawTheSamePicture)
{
    // Shapes across many band borders: a star (non-zero fill), slanted and
    // rotated shapes of an array, a thin strip.
    std::vector<double> star;
    for (int i = 0; i < 5; ++i) {
        const double a = 1.5708 + i * 4 * 3.14159265 / 5;
        star.push_back(250000 + 200000 * std::cos(a));
        star.push_back(250000 + 200000 * std::sin(a));
    }
    AddPolygon(star, 1);
    AddPolygon({10000, 10000, 480000, 60000, 30000, 90000}, 1);
    AddRect(20000, 300000, 480000, 300000 + 150, 1);
    TQ5Symbol* cell = layout_.AddSymbol(5, "cell");
    ASSERT_NE(cell, nullptr);
    AddRect(0, 0, 40000, 10000, 1, cell);
    alignas(8) uint64_t words[16] = {};
    auto* array = new (words) TDpArray();
    array->Assign(5, 4, 4, 50000, 50000, 450000, 80000, 20000, 450000, 1.0, 33.0);
    ASSERT_NE(Main()->AddObject(vorrec::Build([r = array] { return r; })).Record(), nullptr);
    ASSERT_TRUE(Export("whole.bmp", 1, 0, 0, 500000, 500000, 1000));
    TKtFileDialog dialog(nullptr);
    dialog.FileName = (dir_ / "banded.bmp").string();
    TSaveBMP writer(&layout_, &dialog);
    writer.bandBytes = 1000 * 6;   // six rows of the 1000-pixel surface
    writer.batchPoints = 7;        // a batch every two outlines
    writer.SetMinMaxRes(0, 0, 500000, 500000, 1000, false);
    ASSERT_TRUE(writer.Save(1, false));
    const std::string whole = vortest::ReadFile(dir_ / "whole.bmp");
    EXPECT_EQ(vortest::ReadFile(dir_ / "banded.bmp"), whole);
    // Something was drawn.
    const QImage image = Read("whole.bmp");
    EXPECT_TRUE(Black(image, 250, 250));
}

TEST_F(BmpExport, OutlinesOfManyPixelsAreThinnedButDrawnToTheEnd)
{
    // A saw blade along 24,000 render pixels: 24,000 teeth points, each
    // moving five rows from the last, under a solid body.
    std::vector<double> xy;
    const double r = 500;   // render pixel for a resolution of 1000
    for (int i = 0; i < 24000; ++i) {
        xy.push_back(i * r);
        xy.push_back(i % 2 ? 40 * r : 30 * r);
    }
    for (double v : {24000 * r, 0.0, 0.0, 0.0})
        xy.push_back(v);
    AddPolygon(xy, 1);
    ASSERT_TRUE(Export("saw.bmp", 1, 0, 0, 12000 * 1000, 50 * 1000, 1000));
    const QImage image = Read("saw.bmp");
    ASSERT_EQ(image.size(), QSize(12000, 50));
    // The body (rows of y below 15 um) reaches the far end of the blade.
    for (int x : {10, 7000, 8500, 11990}) {
        EXPECT_TRUE(Black(image, x, 50 - 5)) << x;
        EXPECT_FALSE(Black(image, x, 50 - 25)) << x;
    }
}

TEST_F(BmpExport, ExportLayerAsksTheWindowStartingFromTheMask)
{
    AddRect(-1000000, -1000000, 1000000, 1000000, 1);
    view_ = std::make_unique<TQ6PaintBox>();
    background_ = std::make_unique<TQ5Background>();
    background_->Size = 2;   // 4 inch
    view_->Background = background_.get();
    view_->SetLayout(&layout_);
    layout_.UpdateBounds();
    view_->SetActiveSymbol(layout_.Symbols);
    layout_.StopThreads();
    TKtFileDialog dialog(nullptr);
    dialog.FileName = (dir_ / "mask.bmp").string();
    BoxTexts boxes;
    {
        BmpAnswer answer(true);
        EXPECT_TRUE(layout_.ExportLayer(&dialog, 1));
        ASSERT_EQ(answer.shown.size(), 1u);
        EXPECT_EQ(answer.shown[0].Xmin, -50800000);
        EXPECT_EQ(answer.shown[0].Ymin, -50800000);
        EXPECT_EQ(answer.shown[0].Xmax, 50800000);
        EXPECT_EQ(answer.shown[0].Ymax, 50800000);
        EXPECT_EQ(answer.shown[0].Resolution, 1000000);
        EXPECT_FALSE(answer.shown[0].Invert);
    }
    const QImage image = Read("mask.bmp");
    // 101.6 mm at 1 mm: 203 render pixels, 101 in the file.
    ASSERT_EQ(image.size(), QSize(101, 101));
    EXPECT_TRUE(Black(image, 50, 50));
    EXPECT_FALSE(Black(image, 10, 10));

    // Without a mask the default window is 80 mm square.
    background_->Size = 9;
    const std::string other = (dir_ / "nomask.bmp").string();
    dialog.FileName = other;
    {
        BmpAnswer answer(true);
        EXPECT_TRUE(layout_.ExportLayer(&dialog, 1));
        ASSERT_EQ(answer.shown.size(), 1u);
        EXPECT_EQ(answer.shown[0].Xmin, -40000000);
        EXPECT_EQ(answer.shown[0].Ymax, 40000000);
    }
    EXPECT_EQ(Read("nomask.bmp").size(), QSize(80, 80));
    EXPECT_TRUE(boxes.texts.empty());

    // Cancel: no file, no box, and the export counts as done.
    const auto cancelled = dir_ / "cancelled.bmp";
    dialog.FileName = cancelled.string();
    {
        BmpAnswer answer(false);
        EXPECT_TRUE(layout_.ExportLayer(&dialog, 1));
        EXPECT_EQ(answer.shown.size(), 1u);
    }
    EXPECT_FALSE(std::filesystem::exists(cancelled));
    EXPECT_TRUE(boxes.texts.empty());
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.Path()), {}), 2);
}

TEST_F(BmpExport, EmptyOrTooLargePicturesAreRefusedAndWriteNothing)
{
    AddRect(0, 0, 1000000, 1000000, 1);
    const auto old = dir_ / "old.bmp";
    vortest::WriteFile(old, "old contents");
    struct Case {
        const char* what;
        double x1, y1, x2, y2, resolution;
    };
    const Case cases[] = {
        {"width 0", 0, 0, 0, 1000000, 1000},
        {"xmax below xmin", 1000000, 0, 0, 1000000, 1000},
        {"height 0", 0, 5, 1000000, 5, 1000},
        {"resolution 0", 0, 0, 1000000, 1000000, 0},
        {"negative resolution", 0, 0, 1000000, 1000000, -1000},
        {"less than one pixel", 0, 0, 900, 1000000, 1000},
        // 60,000 x 60,000 render pixels take more than 400 MB at one bit.
        {"above 400 MB", 0, 0, 60000 * 500.0, 60000 * 500.0, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BoxTexts boxes;
        EXPECT_FALSE(Export("old.bmp", 1, c.x1, c.y1, c.x2, c.y2, c.resolution));
        EXPECT_EQ(boxes.texts, std::vector<std::u16string>{kExportFailed});
        EXPECT_EQ(vortest::ReadFile(old), "old contents");
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.Path()), {}), 1);
}

// Four levels of 100 x 100 arrays: 10^16 boxes of 1 um when expanded. The
// picture of 2 m at 2 mm a pixel shows the 100 x 100 level 2 elements
// (20 mm each) as areas, and a layer the arrays do not hold stays blank.
TEST_F(BmpExport, NestedArraysAreDrawnAsFarAsThePictureShowsThem)
{
    ASSERT_TRUE(vortest::AddNestedArrays(layout_, 10, 4, 100, 1000, 1));
    BoxTexts boxes;
    ASSERT_TRUE(Export("nested.bmp", 1, 0, 0, 2e9, 2e9, 2e6));
    ASSERT_TRUE(Export("other.bmp", 2, 0, 0, 2e9, 2e9, 2e6));
    // 10^16 boxes are far more than the picture's budget: the user hears
    // that the small placements are drawn as areas.
    EXPECT_EQ(boxes.texts, std::vector<std::u16string>{u"The layer expands to more than 4194304 shapes; every "
                                                        u"symbol and array smaller than a pixel is drawn as one "
                                                        u"filled area."});
    const QImage nested = Read("nested.bmp");
    const QImage other = Read("other.bmp");
    ASSERT_EQ(nested.size(), QSize(1000, 1000));
    int black = 0, otherBlack = 0;
    for (int y = 0; y < 1000; ++y)
        for (int x = 0; x < 1000; ++x) {
            black += Black(nested, x, y);
            otherBlack += Black(other, x, y);
        }
    EXPECT_GT(black, 900000);
    EXPECT_EQ(otherBlack, 0);
}

namespace {

// A host that asks to cancel at its first report.
class TCancelAtOnce : public TFormatHost {
public:
    void Progress(int, const std::string&) override { RequestCancel(); }
};

} // namespace

TEST_F(BmpExport, PiledArraysCostWhatThePictureShows)
{
    // Eight levels of arrays at a micrometre's pitch, the same at every
    // level (each place is met by many ways) or a little different at each
    // (every copy lies elsewhere, under ink): a 100 um window at 50 or 100
    // nm pixels is the black square of the pile, soon.
    const std::vector<std::pair<std::vector<double>, int>> cases = {
        {std::vector<double>(8, 1000), 50}, {{1000, 1013, 1029, 1041, 1057, 1063, 1079, 1091}, 100}};
    for (const auto& [pitches, pixel] : cases) {
        SCOPED_TRACE(pitches[1]);
        TQ5Layout layout;
        layout.Layers = new TQ5Layer(1, 1, 0, "", 0x0000FF, 0x0000FF, -1, 0, false);
        const double side = vortest::AddPile(layout, pitches);
        TKtFileDialog dialog(nullptr);
        dialog.FileName = (dir_ / "pile.bmp").string();
        BoxTexts boxes;
        ASSERT_TRUE(layout.ExportLayerAsBmp(&dialog, 1, 0, 0, 100000, 100000, pixel, false));
        EXPECT_TRUE(boxes.texts.empty());
        const QImage image = Read("pile.bmp");
        const int n = 100000 / pixel;
        ASSERT_EQ(image.size(), QSize(n, n));
        const int edge = static_cast<int>(side / pixel);
        int black = 0;
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x)
                black += Black(image, x, y);
        EXPECT_NEAR(black, edge * edge, 2 * edge + 1);
        EXPECT_TRUE(Black(image, 0, n - 1));
        EXPECT_TRUE(Black(image, edge - 2, n - edge + 1));
        EXPECT_FALSE(Black(image, edge + 1, n - edge - 2));
    }
}

TEST_F(BmpExport, WhatIsPassedOverUnderInkLosesNothing)
{
    // A black field, then placements over it, at its edge and beyond: some
    // met twice in the same place, some holding a symbol below a pixel
    // (drawn as its own shape: a layer this small is drawn shape by shape,
    // never as marks). The picture of all is the union of the pictures of
    // the field and of the placements drawn alone.
    const auto make = [](TQ5Layout& layout, bool field, bool placements) {
        layout.Layers = new TQ5Layer(1, 1, 0, "", 0x0000FF, 0x0000FF, -1, 0, false);
        TQ5Symbol* tiny = layout.AddSymbol(3, "tiny");
        vortest::AddRect(tiny, 0, 0, 30, 30, 1);
        TQ5Symbol* cell = layout.AddSymbol(2, "cell");
        vortest::AddPolygon(cell, {0, 0, 6000, 0, 6000, 1500, 1500, 1500, 1500, 6000, 0, 6000}, 1);
        TVorMatrix at;
        at.dx = 7000;
        at.dy = 3010;
        vortest::AddInstance(cell, 3, at);
        // A placement wholly on the field whose tiny symbol lies at the
        // field's left edge.
        TQ5Symbol* edge = layout.AddSymbol(4, "edge");
        vortest::AddRect(edge, 1000, 19000, 49000, 21000, 1);
        TVorMatrix onEdge;
        onEdge.dy = 20000;
        vortest::AddInstance(edge, 3, onEdge);
        if (field)
            vortest::AddRect(layout.Symbols, 0, 0, 50000, 50000, 1);
        if (placements)
            vortest::AddInstance(layout.Symbols, 4, TVorMatrix());
        if (placements)
            for (int twice = 0; twice < 2; ++twice) {
                vortest::AddArray(layout.Symbols, 2, 8, 8, 7100);
                TVorMatrix turned;
                turned.Rotate(0, 0, 90);
                turned.dx = 49990;
                vortest::AddInstance(layout.Symbols, 2, turned);
            }
        layout.UpdateBounds();
    };
    const std::vector<std::pair<bool, bool>> parts = {{true, true}, {true, false}, {false, true}};
    std::vector<QImage> pictures;
    for (const auto& [field, placements] : parts) {
        TQ5Layout layout;
        make(layout, field, placements);
        TKtFileDialog dialog(nullptr);
        dialog.FileName = (dir_ / "part.bmp").string();
        // The field's left edge 6/10 into a drawing pixel: its first kept
        // column is inside, the mark's the one before.
        ASSERT_TRUE(layout.ExportLayerAsBmp(&dialog, 1, -1060, -1000, 70000, 70000, 200, false));
        pictures.push_back(Read("part.bmp"));
    }
    ASSERT_EQ(pictures[0].size(), QSize(355, 355));
    int differ = 0, black = 0;
    for (int y = 0; y < 355; ++y)
        for (int x = 0; x < 355; ++x) {
            black += Black(pictures[0], x, y);
            differ += Black(pictures[0], x, y) != (Black(pictures[1], x, y) || Black(pictures[2], x, y));
        }
    EXPECT_EQ(differ, 0);
    EXPECT_GT(black, 250 * 250);
    // The tiny symbol is its own 30 nm box inside the field's first
    // column: nothing reaches the column before it.
    EXPECT_FALSE(Black(pictures[0], 5, 250));

}

namespace {

// A host that cancels once the drawing has taken more steps than it may.
class TStepBound : public TFormatHost {
public:
    explicit TStepBound(uint64_t bound) : bound_(bound) {}
    bool CancelRequested() const override { return writer && writer->Steps() > bound_; }
    const TSaveBMP* writer = nullptr;

private:
    uint64_t bound_;
};

} // namespace

TEST_F(BmpExport, ASlantedPileIsDrawnInTheStepsItsPictureHas)
{
    // Eight levels of 10 x 10 arrays at pitches growing by 1.414 a level,
    // one of them slanted: no two of the 10^16 ways through the pile meet
    // the same place, and the pile's box has corners no copy reaches.
    TQ5Layout layout;
    {
        BoxTexts boxes;
        ASSERT_TRUE(layout.LoadFile(
            (vortest::SourceDir() / "tests/data/fuzz/fuzz_exports/arrays-piled-slanted.gds").string(), 0));
    }
    layout.UpdateBounds();
    const TQ5Symbol* main = layout.Symbols;
    const double side = std::max(main->Xmax - main->Xmin, main->Ymax - main->Ymin);
    TKtFileDialog dialog(nullptr);
    dialog.FileName = (dir_ / "slanted.bmp").string();
    constexpr int kPixels = 256;
    // A few dozen steps a pixel; the plain walk takes billions.
    TStepBound host(128 * kPixels * kPixels);
    TSaveBMP writer(&layout, &dialog, &host);
    host.writer = &writer;
    writer.SetMinMaxRes(main->Xmin, main->Ymin, main->Xmin + side, main->Ymin + side, side / kPixels, false);
    EXPECT_TRUE(writer.Save(layout.Layers->Id, false));
    EXPECT_FALSE(writer.Cancelled()) << writer.Steps() << " steps";
    const QImage image = Read("slanted.bmp");
    ASSERT_EQ(image.size(), QSize(kPixels, kPixels));
    // The pile is a parallelogram whose columns climb to the right: ink
    // but for the corners above it on the left and below it on the right.
    EXPECT_TRUE(Black(image, 5, kPixels - 5));
    EXPECT_TRUE(Black(image, kPixels / 2, kPixels / 2));
    EXPECT_TRUE(Black(image, 2 * kPixels / 3, 5));
    EXPECT_FALSE(Black(image, 5, 5));
    EXPECT_FALSE(Black(image, 2 * kPixels / 3, kPixels - 5));
}

TEST_F(BmpExport, CancelEndsTheDrawingAndKeepsTheOldFile)
{
    TQ5Layout layout;
    layout.Layers = new TQ5Layer(1, 1, 0, "", 0x0000FF, 0x0000FF, -1, 0, false);
    vortest::AddPile(layout, {1000, 1013, 1029, 1041, 1057, 1063, 1079, 1091});
    const std::filesystem::path file = dir_ / "old.bmp";
    vortest::WriteFile(file, "old");
    TKtFileDialog dialog(nullptr);
    dialog.FileName = file.string();
    {
        // Through the host the writer reports to.
        TCancelAtOnce host;
        TSaveBMP writer(&layout, &dialog, &host);
        writer.SetMinMaxRes(0, 0, 100000, 100000, 20, false);
        EXPECT_FALSE(writer.Save(1, false));
        EXPECT_TRUE(writer.Cancelled());
    }
    {
        // The editor's road: the wait dialog's Cancel ends it.
        vortest::VisibleMainForm form;
        bool shown = false;
        vortest::OnModal(
            [&](TDlgCancel* wait) {
                shown = true;
                wait->CancelButton->click();
            },
            {.caption = QStringLiteral("Writing file - please wait")});
        EXPECT_FALSE(layout.ExportLayerAsBmp(&dialog, 1, 0, 0, 100000, 100000, 20, false));
        EXPECT_TRUE(shown);
    }
    EXPECT_TRUE(vortest::ReadFile(file) == "old");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.Path()), std::filesystem::directory_iterator()),
              1);
}

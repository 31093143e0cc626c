// Gerber output of one layer through Export layer: the exact text, the
// regions of a flattened hierarchy, the options, and what a refused,
// cancelled or failed export leaves behind.
#include "app/VorFileTypes.h"
#include "common/BoxTexts.h"
#include "components/KtDialogEntries.h"
#include "components/KtFileDialog.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/files/SafeFile.h"
#include "core/formats/exchange/SaveGBR.h"
#include "core/objects/DpArray.h"
#include "core/objects/DpRect.h"
#include "core/objects/DpSymbol.h"
#include "core/objects/VorMatrix.h"
#include "foundation/KtLayer.h"
#include "tests/common/LayoutRecords.h"
#include "tests/common/PeerLocale.h"
#include "tests/common/TestSupport.h"

#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr double kMm = 1000000.0;

// Answers the Gerber options dialog: checks the fixed defaults, then lets
// `change` edit them; `ok` false is Cancel.
class GerberAnswer {
public:
    explicit GerberAnswer(bool ok = true, std::function<void(GBR_Settings&)> change = {})
    {
        old_ = SetDialogHook([this, ok, change](const char* entry, void* settings) {
            if (std::string(entry) != "DoGerberDlg")
                return false;
            ++calls;
            auto* s = static_cast<GBR_Settings*>(settings);
            EXPECT_EQ(s->Integers, 3);
            EXPECT_EQ(s->Decimals, 6);
            EXPECT_EQ(s->EndOfBlock, '*');
            EXPECT_EQ(s->ParamDelimiter, '%');
            EXPECT_TRUE(s->Inches);
            if (change)
                change(*s);
            return ok;
        });
    }
    ~GerberAnswer() { SetDialogHook(old_); }
    int calls = 0;

private:
    TKtDialogHook old_;
};

struct Region {
    std::vector<std::pair<long, long>> points;
    long xmin() const { return Min(0); }
    long ymin() const { return Min(1); }
    long xmax() const { return -Max(0); }
    long ymax() const { return -Max(1); }

private:
    long Min(int axis) const
    {
        long m = LONG_MAX;
        for (auto p : points)
            m = std::min(m, axis ? p.second : p.first);
        return m;
    }
    long Max(int axis) const
    {
        long m = LONG_MAX;
        for (auto p : points)
            m = std::min(m, -(axis ? p.second : p.first));
        return m;
    }
};

// The regions of a file written with '*' blocks; fails the test on any
// line that is not part of the header, a region or the end.
std::vector<Region> Regions(const std::string& text)
{
    std::vector<Region> regions;
    std::istringstream in(text);
    std::string line;
    bool inside = false;
    while (std::getline(in, line)) {
        EXPECT_FALSE(line.empty() || line.back() != '\r') << line;
        line.pop_back();
        if (line == "G36*") {
            EXPECT_FALSE(inside);
            inside = true;
            regions.emplace_back();
        } else if (line == "G37*") {
            EXPECT_TRUE(inside);
            inside = false;
        } else if (inside) {
            long x = 0, y = 0;
            char d[4] = {};
            const bool first = regions.back().points.empty();
            const int read = std::sscanf(line.c_str(), first ? "G01X%ldY%ldD%2[0-9]*" : "X%ldY%ldD%2[0-9]*", &x, &y, d);
            EXPECT_EQ(read, 3) << line;
            EXPECT_EQ(std::string(d), first ? "02" : "01") << line;
            regions.back().points.emplace_back(x, y);
        }
    }
    EXPECT_FALSE(inside);
    for (const Region& r : regions)
        EXPECT_EQ(r.points.front(), r.points.back());
    return regions;
}

class Gerber : public testing::Test {
protected:
    Gerber()
    {
        layout_.Layers = new TQ5Layer(1, 1, 0, "", 0xFF, 0xFF, -1, 0, false);
        layout_.Layers->Next = new TQ5Layer(2, 2, 0, "", 0xFF00, 0xFF00, -1, 0, false);
    }
    TQ5Symbol* Main() { return layout_.Symbols; }
    void AddRect(TQ5Symbol* into, double x1, double y1, double x2, double y2, int layer)
    {
        ASSERT_NE(vortest::AddRect(into, x1, y1, x2, y2, layer), nullptr);
    }
    void AddInstance(TQ5Symbol* into, int index, const TVorMatrix& m)
    {
        ASSERT_NE(vortest::AddInstance(into, index, m), nullptr);
    }
    void AddArray(TQ5Symbol* into, int index, int columns, int rows, double x0, double y0, double x1, double y1,
                  double x2, double y2, double magnification, double angle)
    {
        alignas(8) uint64_t words[16] = {};
        auto* a = new (words) TDpArray();
        a->Assign(index, columns, rows, x0, y0, x1, y1, x2, y2, magnification, angle);
        ASSERT_NE(into->AddObject(vorrec::Build([r = a] { return r; })).Record(), nullptr);
    }
    // Export layer as the editor does it; the file's bytes, or "" when none.
    std::string Export(int layer, bool expected = true, const std::string& name = "out.gbr")
    {
        layout_.UpdateBounds();
        dialog_.FileName = (dir_ / name).string();
        EXPECT_EQ(layout_.ExportLayer(&dialog_, layer), expected);
        return std::filesystem::exists(dir_ / name) ? vortest::ReadFile(dir_ / name) : std::string();
    }
    size_t FilesInFolder() const { return std::distance(std::filesystem::directory_iterator(dir_.Path()), {}); }

    TQ5Layout layout_;
    TKtFileDialog dialog_{nullptr};
    vortest::TempDir dir_;
    vortest::BoxTexts boxes_;
};

} // namespace

TEST_F(Gerber, EmptyLayerIsTheHeaderAndTheEndOnly)
{
    EXPECT_NE(VorFileTypes::ExportLayerFilter().find("*.gbr"), std::string::npos);
    AddRect(Main(), 0, 0, kMm, kMm, 2);
    GerberAnswer answer;
    EXPECT_EQ(Export(1), "G04 Gerber RS-274X created by Vorant 5*\r\n%FSLAX36Y36*%\r\n%MOIN*%\r\n%INVORANT*%\r\n"
                         "M02*\r\n");
    EXPECT_EQ(answer.calls, 1);
    EXPECT_TRUE(boxes_.texts.empty());
}

TEST_F(Gerber, RectangleIsOneRegionInInchUnits)
{
    AddRect(Main(), 0, 0, 1 * kMm, 2 * kMm, 1);
    AddRect(Main(), 0, 0, 1 * kMm, 2 * kMm, 2);
    std::vector<int> progress;
    layout_.OnProgress = [&](TQ5Layout*, int percent) { progress.push_back(percent); };
    GerberAnswer answer;
    const std::string text = Export(1);
    EXPECT_EQ(progress, (std::vector<int>{0, 50, 100, 100}));
    const auto regions = Regions(text);
    ASSERT_EQ(regions.size(), 1u);
    // 1 mm is 39370.08 units of 25.4 nm.
    ASSERT_EQ(regions[0].points.size(), 5u);
    for (auto [x, y] : regions[0].points) {
        EXPECT_TRUE(x == 0 || x == 39370) << x;
        EXPECT_TRUE(y == 0 || y == 78740) << y;
    }
    EXPECT_EQ(regions[0].xmax(), 39370);
    EXPECT_EQ(regions[0].ymax(), 78740);
    EXPECT_EQ(text.substr(text.size() - 6), "M02*\r\n");
}

TEST_F(Gerber, ChosenBlockEndAndDelimiterMarkEveryBlockButTheComment)
{
    AddRect(Main(), -1 * kMm, -0.5 * kMm, 1 * kMm, 2 * kMm, 1);
    GerberAnswer answer(true, [](GBR_Settings& s) {
        s.Integers = 4;
        s.Decimals = 3;
        s.EndOfBlock = '$';
        s.ParamDelimiter = '#';
        s.Inches = false;
    });
    const std::string text = Export(1);
    std::istringstream in(text);
    std::string line;
    std::vector<std::string> lines;
    while (std::getline(in, line))
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 4u + 7u + 1u) << text;
    EXPECT_EQ(lines[0], "G04 Gerber RS-274X created by Vorant 5*\r");
    EXPECT_EQ(lines[1], "#FSLAX43Y43$#\r");
    EXPECT_EQ(lines[2], "#MOMM$#\r");
    EXPECT_EQ(lines[3], "#INVORANT$#\r");
    EXPECT_EQ(lines[4], "G36$\r");
    EXPECT_EQ(lines[10], "G37$\r");
    EXPECT_EQ(lines[11], "M02$\r");
    for (size_t i = 5; i < 10; ++i) {
        EXPECT_EQ(lines[i].substr(lines[i].size() - 5), i == 5 ? "D02$\r" : "D01$\r");
        EXPECT_EQ(lines[i].find('*'), std::string::npos);
    }
    // Micrometre units: the corners as plain integers with their signs.
    EXPECT_NE(text.find("X-1000Y-500D"), std::string::npos) << text;
    EXPECT_NE(text.find("X1000Y2000D"), std::string::npos) << text;
}

// Every element of a 3 x 2 array of a cell that holds a rotated instance is
// a region of its own in main-symbol coordinates; an array of magnification
// 0 writes nothing.
TEST_F(Gerber, ArrayOfRotatedInstanceGivesOneRegionPerElement)
{
    TQ5Symbol* leaf = layout_.AddSymbol(6, "leaf");
    TQ5Symbol* cell = layout_.AddSymbol(5, "cell");
    ASSERT_TRUE(leaf && cell);
    AddRect(leaf, 0, 0, 4 * kMm, 1 * kMm, 1);
    AddRect(leaf, 0, 0, 1 * kMm, 1 * kMm, 2);
    TVorMatrix rotated;
    rotated.Rotate(0, 0, 90.0);
    rotated.dx = 2 * kMm;
    AddInstance(cell, 6, rotated);
    // 3 columns 10 mm apart from x = 100 mm, 2 rows 20 mm apart.
    AddArray(Main(), 5, 3, 2, 100 * kMm, 0, 130 * kMm, 0, 100 * kMm, 40 * kMm, 1.0, 0.0);
    AddArray(Main(), 5, 3, 2, 0, 0, 30 * kMm, 0, 0, 40 * kMm, 0.0, 0.0);   // magnification 0
    GerberAnswer answer(true, [](GBR_Settings& s) {
        s.Decimals = 3;
        s.Inches = false;
    });
    const auto regions = Regions(Export(1));
    ASSERT_EQ(regions.size(), 6u);
    std::vector<std::pair<long, long>> corners;
    for (const Region& r : regions) {
        // The rotated 4 x 1 mm rectangle stands upright, 1 mm wide.
        EXPECT_EQ(r.xmax() - r.xmin(), 1000);
        EXPECT_EQ(r.ymax() - r.ymin(), 4000);
        corners.emplace_back(r.xmin(), r.ymin());
    }
    std::sort(corners.begin(), corners.end());
    const std::vector<std::pair<long, long>> expected{{101000, 0},      {101000, 20000}, {111000, 0},
                                                      {111000, 20000}, {121000, 0},     {121000, 20000}};
    EXPECT_EQ(corners, expected);
}

TEST_F(Gerber, GlyphsOfATextAreRegions)
{
    ASSERT_TRUE(Main()->AddText(u"OL", 2 * kMm, nullptr, nullptr, 0, 1).Record());
    int glyphs = 0;
    for (const TVorObject* o = Main()->GetObjectList(); o && o->Length(); o = o->NextObject())
        glyphs += o->Kind() == okPoly;
    ASSERT_GE(glyphs, 2);
    GerberAnswer answer;
    const auto regions = Regions(Export(1));
    EXPECT_EQ(static_cast<int>(regions.size()), glyphs);
    for (const Region& r : regions)
        EXPECT_GT(r.points.size(), 4u);
    // The text's layer only.
    EXPECT_TRUE(Regions(Export(2, true, "other.gbr")).empty());
}

TEST_F(Gerber, CoordinateBeyondThirtyTwoBitsIsRefusedAndNothingIsWritten)
{
    vortest::WriteFile(dir_ / "out.gbr", "old contents");
    AddRect(Main(), 0, 0, 1 * kMm, 1 * kMm, 1);
    // 0.1 nm units: 300 mm is 3e9 units.
    AddRect(Main(), 0, 0, 300 * kMm, 1 * kMm, 1);
    GerberAnswer answer(true, [](GBR_Settings& s) {
        s.Decimals = 7;
        s.Inches = false;
    });
    EXPECT_EQ(Export(1, false), "old contents");
    ASSERT_EQ(boxes_.texts.size(), 1u);
    EXPECT_EQ(boxes_.texts[0], u"Coordinate 300000 um cannot be written in the chosen format.");
    EXPECT_EQ(FilesInFolder(), 1u);
}

TEST_F(Gerber, CancelKeepsTheOldFileAndFailedWriteIsReported)
{
    AddRect(Main(), 0, 0, 1 * kMm, 1 * kMm, 1);
    vortest::WriteFile(dir_ / "out.gbr", "old contents");
    {
        GerberAnswer answer(false);
        EXPECT_EQ(Export(1, true), "old contents");
        EXPECT_EQ(answer.calls, 1);
    }
    EXPECT_TRUE(boxes_.texts.empty());
    EXPECT_EQ(FilesInFolder(), 1u);
    GerberAnswer answer;
    VorFailWritesBeyond(20, ENOSPC);
    const std::string left = Export(1, false);
    VorFailWritesBeyond(0, 0);
    EXPECT_EQ(left, "old contents");
    ASSERT_EQ(boxes_.texts.size(), 1u);
    EXPECT_EQ(boxes_.texts[0].rfind(u"Unable to save file!", 0), 0u);
    EXPECT_EQ(FilesInFolder(), 1u);
}

// gerbv reads what we write and draws the regions where they are. An
// outline that overlaps itself (a five-pointed star drawn in one line) is
// written as its union: filled by crossings it would open in the middle.
TEST_F(Gerber, GerbvDrawsTheRegionsInPlace)
{
    TQ5Symbol* cell = layout_.AddSymbol(5, "cell");
    ASSERT_NE(cell, nullptr);
    AddRect(cell, 0, 0, 4 * kMm, 1 * kMm, 1);
    TVorMatrix rotated;
    rotated.Rotate(0, 0, 90.0);
    rotated.dx = 15 * kMm;
    AddInstance(Main(), 5, rotated);
    AddRect(Main(), 0, 0, 10 * kMm, 5 * kMm, 1);
    std::vector<double> star;
    for (int k = 0; k < 5; ++k) {
        const double a = (90 + 144 * k) * M_PI / 180;
        star.push_back((8 + 5 * std::cos(a)) * kMm);
        star.push_back((14 + 5 * std::sin(a)) * kMm);
    }
    ASSERT_NE(Main()->AddPoly(star.data(), 5, 1).Record(), nullptr);
    GerberAnswer answer;
    const auto regions = Regions(Export(1));
    ASSERT_EQ(regions.size(), 3u);
    // Ten corners, the first repeated.
    EXPECT_EQ(regions[2].points.size(), 11u);
    const QString gerbv = QStandardPaths::findExecutable(QStringLiteral("gerbv"));
    if (gerbv.isEmpty())
        GTEST_SKIP() << "gerbv is not installed";
    // One inch from (-0.1, -0.1) inch at 254 dpi: ten pixels per millimetre.
    const auto png = dir_ / "out.png";
    QProcess run;
    vortest::InCLocale(run);
    run.start(gerbv, {QStringLiteral("-x"), QStringLiteral("png"), QStringLiteral("-o"),
                      QString::fromStdString(png.string()), QStringLiteral("--origin=-0.1;-0.1"),
                      QStringLiteral("--window_inch=1x1"), QStringLiteral("--dpi=254"), QStringLiteral("--border=0"),
                      QStringLiteral("--background=#FFFFFF"), QStringLiteral("--foreground=#000000FF"),
                      QString::fromStdString((dir_ / "out.gbr").string())});
    ASSERT_TRUE(run.waitForFinished(vortest::kPeerWaitMs));
    ASSERT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
    const QImage image = QImage(QString::fromStdString(png.string())).convertToFormat(QImage::Format_Grayscale8);
    ASSERT_EQ(image.size(), QSize(254, 254));
    auto dark = [&](double xMm, double yMm) {
        const int x = static_cast<int>((xMm + 2.54) * 10), y = image.height() - 1 - static_cast<int>((yMm + 2.54) * 10);
        return qGray(image.pixel(x, y)) < 128;
    };
    EXPECT_TRUE(dark(5, 2.5));
    EXPECT_TRUE(dark(0.3, 4.7));
    EXPECT_FALSE(dark(5, 5.5));
    EXPECT_FALSE(dark(-0.5, 2.5));
    // The instance stands upright between x 14 and 15 mm.
    EXPECT_TRUE(dark(14.5, 3.5));
    EXPECT_FALSE(dark(14.5, 4.5));
    EXPECT_FALSE(dark(12, 2));
    EXPECT_FALSE(dark(15.5, 2));
    EXPECT_TRUE(dark(8, 14));
    EXPECT_TRUE(dark(8, 18));
    EXPECT_FALSE(dark(6, 18));
}

// Through Export layer, a layer of 10^10 shapes is refused by the Gerber,
// drill and STL writers with their one reason, not followed by a box that
// blames the folder; the old file stays, and the progress ends.
// A large file written from one record (an array of 300 x 300 boxes)
// shows its progress as the regions are written, not only at the end.
TEST_F(Gerber, ALargeFileShowsItsProgressAsItIsWritten)
{
    TQ5Symbol* cell = layout_.AddSymbol(5, "cell");
    ASSERT_NE(cell, nullptr);
    AddRect(cell, 0, 0, 0.01 * kMm, 0.01 * kMm, 1);
    AddArray(Main(), 5, 300, 300, 0, 0, 300 * 0.02 * kMm, 0, 0, 300 * 0.02 * kMm, 1.0, 0.0);
    std::vector<int> progress;
    layout_.OnProgress = [&](TQ5Layout*, int percent) { progress.push_back(percent); };
    GerberAnswer answer;
    const std::string text = Export(1);
    EXPECT_EQ(Regions(text).size(), 90000u);
    ASSERT_GE(progress.size(), 2u);
    EXPECT_EQ(progress.front(), 0);
    EXPECT_EQ(progress.back(), 100);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    // Every percent between shows.
    EXPECT_GE(std::count_if(progress.begin(), progress.end(), [](int p) { return p > 0 && p < 100; }), 99);
}

TEST_F(Gerber, ExportLayerShowsOnlyTheRefusalOfALayerTooLarge)
{
    // Boxes of 10 um: above the drill file's unit of 2.54 um.
    ASSERT_TRUE(vortest::AddNestedArrays(layout_, 10, 5, 10, 10000, 1, true));
    const TKtDialogHook old = SetDialogHook([](const char* entry, void* settings) {
        if (std::string(entry) == "DoStlOptionsDlg")
            static_cast<STL_Settings*>(settings)->SelectedOnly = false;
        return true;
    });
    int progress = -1;
    layout_.OnProgress = [&progress](TQ5Layout*, int percent) { progress = percent; };
    struct Case {
        const char* name;
        uint64_t budget;
    };
    for (const Case& c : {Case{"out.gbr", uint64_t{1} << 22}, Case{"out.tap", uint64_t{1} << 22},
                          Case{"out.stl", uint64_t{1} << 18}}) {
        SCOPED_TRACE(c.name);
        vortest::WriteFile(dir_ / c.name, "old contents");
        boxes_.texts.clear();
        Export(1, false, c.name);
        EXPECT_EQ(boxes_.texts, std::vector<std::u16string>{u"The layer expands to more than " +
                                                             QString::number(c.budget).toStdU16String() +
                                                             u" shapes, more than the file can sensibly hold. "
                                                             u"Nothing was written."});
        EXPECT_EQ(vortest::ReadFile(dir_ / c.name), "old contents");
        EXPECT_EQ(progress, 100);
    }
    SetDialogHook(old);
}

// Arrays nested five deep on top of each other: 10^10 regions of one box.
// Past its budget the export says so and leaves the old file alone.
TEST_F(Gerber, ALayerOfMoreShapesThanTheBudgetIsRefused)
{
    ASSERT_TRUE(vortest::AddNestedArrays(layout_, 10, 5, 10, 1000, 1, true));
    vortest::WriteFile(dir_ / "out.gbr", "old contents");
    dialog_.FileName = (dir_ / "out.gbr").string();
    GerberAnswer answer;
    {
        TSaveGBR writer(&layout_, &dialog_);
        writer.maxShapes = 1000;
        EXPECT_FALSE(writer.Save(1));
    }
    EXPECT_EQ(vortest::ReadFile(dir_ / "out.gbr"), "old contents");
    ASSERT_EQ(boxes_.texts.size(), 1u);
    EXPECT_EQ(boxes_.texts[0], u"The layer expands to more than 1000 shapes, more than the file can sensibly hold. "
                               u"Nothing was written.");
    EXPECT_EQ(FilesInFolder(), 1u);
}

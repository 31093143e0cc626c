// Rastrel's window, offscreen.
#include "tools/rastrel/UnitAboutBox.h"
#include "tools/rastrel/UnitMain.h"

#include "common/TestSupport.h"
#include "foundation/KtIniFile.h"
#include "tools/rastrel/RastrelTestPictures.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <memory>

using namespace rastrel;
namespace fs = std::filesystem;

namespace {

// Drives the main window through its controls and public methods, then checks the widgets, the
// result picture, the CIF and the ini file. The form gets its ini path from the fixture, so
// settings stay in the test's temporary folder. Messages go through the shared BoxHook into boxes,
// where a test can read their text. Stored settings are read back after the form has been closed
// and destroyed. A last test, without the fixture, covers the about box texts and the file
// filters.
class RastrelWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        TMainForm::BoxHook = [this](const QString& caption, const QString& text) {
            boxes.push_back((caption + ": " + text).toStdString());
        };
    }
    // The hook is static and captures this fixture, so it has to go before the fixture does; a
    // later form would otherwise call into a destroyed object.
    void TearDown() override { TMainForm::BoxHook = nullptr; }
    std::string Ini() const { return (dir / "bmimport.ini").string(); }
    std::string Key(const char* section, const char* key) const
    {
        TKtIniFile file;
        file.Load(Ini());
        return file.Get(section, key).value_or("<missing>");
    }
    vortest::TempDir dir;
    std::vector<std::string> boxes;
};

} // namespace

TEST_F(RastrelWindow, StartsFromClampedSettings)
{
    // The form shows values that are already clamped: abc is read as 0 and becomes 1, 300 becomes
    // 255 and 40000 becomes 30000. No message appears for them, and saving stays disabled because
    // no picture is loaded.
    vortest::WriteFile(Ini(), "[Settings]\nPixelSize=abc\nThreshold=300\nMaxNodes=40000\nInvert=1\nUsePolygons=1\n");
    TMainForm form(Ini());
    EXPECT_EQ(form.windowTitle(), "Bitmap to CIF converter");
    EXPECT_EQ(form.Threshold->value(), 255);
    EXPECT_EQ(form.EditPixelSize->text(), "1");
    EXPECT_EQ(form.EditMaxNodes->text(), "30000");
    EXPECT_TRUE(form.CBInvert->isChecked());
    EXPECT_TRUE(form.CBPolygons->isChecked());
    EXPECT_FALSE(form.BtnSave->isEnabled());
    EXPECT_TRUE(boxes.empty());
}

TEST_F(RastrelWindow, ClosingMaximisedWritesMaximized)
{
    // The place given here must survive the first form, which closes maximised: only the flag
    // changes, not the four numbers. The second form starts maximised from that flag, goes back to
    // normal and then stores its new size.
    vortest::WriteFile(Ini(), "[Window]\nTop=11\nLeft=12\nHeight=400\nWidth=900\n");
    {
        TMainForm form(Ini());
        form.showMaximized();
        // Lets pending window events reach the form before close stores its state.
        QApplication::processEvents();
        form.close();
    }
    EXPECT_EQ(Key("Window", "Maximized"), "1");
    EXPECT_EQ(Key("Window", "Top"), "11");
    EXPECT_EQ(Key("Window", "Left"), "12");
    EXPECT_EQ(Key("Window", "Height"), "400");
    EXPECT_EQ(Key("Window", "Width"), "900");
    EXPECT_EQ(Key("Settings", "Threshold"), "127");

    {
        TMainForm form(Ini());
        EXPECT_TRUE(form.windowState() & Qt::WindowMaximized);
        form.setWindowState(Qt::WindowNoState);
        form.show();
        form.resize(880, 500);
        QApplication::processEvents();
        form.close();
    }
    EXPECT_EQ(Key("Window", "Maximized"), "0");
    EXPECT_EQ(Key("Window", "Width"), "880");
    EXPECT_EQ(Key("Window", "Height"), "500");
}

TEST_F(RastrelWindow, PictureThresholdAndSave)
{
    const QImage picture = rastreltest::Picture({"###.", "#..#"});
    ASSERT_TRUE(picture.save(QString::fromStdString((dir / "in.png").string())));
    // Held by pointer so that the form can be destroyed before the ini file is read at the end of
    // the test.
    auto form_ = std::make_unique<TMainForm>(Ini());
    TMainForm& form = *form_;
    form.show();

    EXPECT_FALSE(form.OpenPicture(QString::fromStdString((dir / "none.png").string())));
    ASSERT_EQ(boxes.size(), 1u);
    // rfind with position 0 can match only at the start, so this tests the prefix and leaves the
    // reason open.
    EXPECT_EQ(boxes[0].rfind("Error: ", 0), 0u);
    EXPECT_FALSE(form.PictureLoaded());
    EXPECT_FALSE(form.BtnSave->isEnabled());

    ASSERT_TRUE(form.OpenPicture(QString::fromStdString((dir / "in.png").string())));
    EXPECT_TRUE(form.BtnSave->isEnabled());
    EXPECT_EQ(form.ResultPicture().pixel(0, 0), qRgb(0, 0, 0));
    form.CBInvert->click(); // the result follows at once
    EXPECT_EQ(form.ResultPicture().pixel(0, 0), qRgb(255, 255, 255));
    form.CBInvert->click();
    form.Threshold->setValue(0);
    EXPECT_EQ(form.ResultPicture().pixel(3, 0), qRgb(255, 255, 255));
    form.Threshold->setValue(127);

    // A pixel size of 0 becomes 1 at the next thresholding.
    form.EditPixelSize->setText("0");
    form.EditMaxNodes->setText("7");
    form.ApplyThreshold();
    EXPECT_EQ(form.EditPixelSize->text(), "1");
    EXPECT_EQ(form.EditMaxNodes->text(), "200");

    form.EditPixelSize->setText("4");
    form.CBPolygons->setChecked(true);
    const fs::path out = dir / "out.cif";
    // No thresholding is asked for after the edits changed, so WriteCIFFile has to pick up the 4
    // and the polygon mode itself. Invert was clicked twice and the slider is back at 127, hence
    // the plain values in the comparison.
    ASSERT_TRUE(form.WriteCIFFile(QString::fromStdString(out.string())));
    TRastrelParams p;
    p.PixelSize = 4;
    p.UsePolygons = true;
    EXPECT_EQ(vortest::ReadFile(out), CIFText(ApplyThreshold(picture, 127, false), p));
    EXPECT_FALSE(form.Progress->isVisible());

    // An edit without a whole number is reported and stops the step.
    form.EditPixelSize->setText("x1");
    EXPECT_FALSE(form.WriteCIFFile(QString::fromStdString((dir / "other.cif").string())));
    EXPECT_EQ(boxes.back(), "Error: 'x1' is not a valid integer value");
    EXPECT_FALSE(fs::exists(dir / "other.cif"));
    // Closing stores the last good values of the edits.
    form.close();
    form_.reset();
    EXPECT_EQ(Key("Settings", "PixelSize"), "4");
    EXPECT_EQ(Key("Settings", "MaxNodes"), "200");
    EXPECT_EQ(Key("Settings", "UsePolygons"), "1");
}

TEST_F(RastrelWindow, ImagesShareTheClientArea)
{
    TMainForm form(Ini());
    form.show();
    form.resize(854, 534);
    QApplication::processEvents();
    const int cw = form.centralWidget()->width();
    const int ch = form.centralWidget()->height();
    // The 24 is three gaps of 8: left, between the images and right. With a client width of 854
    // each image is 415 wide, the second starts at 431 and ends at 846. Downwards, the panel's 65
    // and a gap of 8 give 73, and another 8 stays free below.
    const int w = (cw - 24) / 2;
    EXPECT_EQ(form.TopPanel->geometry(), QRect(0, 0, cw, 65));
    EXPECT_EQ(form.Image1->geometry(), QRect(8, 73, w, ch - 16 - 65));
    EXPECT_EQ(form.Image2->geometry(), QRect(w + 16, 73, w, ch - 16 - 65));
    // The controls right of the file buttons keep to the right edge.
    form.resize(1200, 534);
    QApplication::processEvents();
    // The button's left edge has to lie 53 pixels before the right edge, so at a client width of
    // 1200 it is at 1147.
    EXPECT_EQ(form.BtnHelp->mapTo(&form, QPoint(0, 0)).x() + 41 + 12, form.centralWidget()->width());
    form.close();
}

TEST(RastrelAbout, TextsAndFilters)
{
    TAboutDlg about;
    EXPECT_EQ(about.windowTitle(), "About Rastrel...");
    EXPECT_EQ(about.width(), 512);
    EXPECT_GE(about.height(), 350);
    EXPECT_EQ(about.Label1->text(), "The Rastrel converts bitmap files into cif format.");
    EXPECT_EQ(about.Label8->text(), "Maximum number of nodes for polygons");
    EXPECT_TRUE(about.Label8->font().bold());
    EXPECT_FALSE(about.Label15->font().bold());
    EXPECT_EQ(about.Label15->text(), "Therefore you can select a maximum between 200 and 30000.");

    EXPECT_EQ(TMainForm::QtFilter(TMainForm::SaveFilter), "CIF files (*.cif)");
    // Qt separates filters with two semicolons. The combined entry has to come first, followed by
    // eight single ones with the icons last.
    const QStringList open = TMainForm::QtFilter(TMainForm::OpenPictureFilter).split(";;");
    ASSERT_EQ(open.size(), 9);
    EXPECT_EQ(open[0], "All (*.gif *.png *.jpg *.jpeg *.bmp *.tif *.tiff *.ico)");
    EXPECT_EQ(open[8], "Icons (*.ico)");
}

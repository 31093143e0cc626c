// Export layer asks each format's options in its own dialog: the real
// dialogs, shown offscreen and answered.
#include "DXFTestSupport.h"

#include "components/BoxTestSupport.h"
#include "components/DlgExchangeOptions.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

using namespace vortest;

// Exports one layer through the real option dialogs and checks the bytes written. The file
// extension in the dialog's FileName picks the format and with it the options dialog. The answer
// has to be registered with OnModal before ExportLayer runs, because the modal dialog holds that
// call until it is answered. The boxes object collects message boxes, so an unexpected one shows
// in the failure text.
TEST(ExportLayerOptions, EpsAndDxfShowTheirDialogs)
{
    VisibleMainForm form;
    TempDir dir;
    TReport boxes;
    TQ5Layout layout;
    layout.Layers = new TQ5Layer(0, 1, 0, "m", 0xff, 0xff, -1, 0, true);
    vortest::Stored(layout.Symbols->AddRectangle(0, 0, 3000, 2000, 0).Record());
    layout.UpdateBounds();
    TKtFileDialog dialog(nullptr);

    dialog.FileName = (dir / "layer.eps").string();
    OnModal([](TDlgEpsOptions* dlg) {
        EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Encapsulated postscript output..."));
        dlg->OkButton->click();
    });
    ASSERT_TRUE(layout.ExportLayer(&dialog, 0)) << boxes.All();
    EXPECT_EQ(ReadFile(dir / "layer.eps").rfind("%!PS-Adobe", 0), 0u);

    dialog.FileName = (dir / "layer.dxf").string();
    OnModal([](TDlgDxfImport* dlg) {
        EXPECT_TRUE(dlg->Edit3->isHidden());
        dlg->RadioButton1->setChecked(true);
        dlg->OkButton->click();
    });
    ASSERT_TRUE(layout.ExportLayer(&dialog, 0)) << boxes.All();
    // The rectangle's 3000 nm edge comes out as 0.003000 after group code 10, so the chosen radio
    // button writes millimetres.
    EXPECT_NE(ReadFile(dir / "layer.dxf").find(" 10\r\n0.003000\r\n"), std::string::npos);
    EXPECT_TRUE(boxes.texts.empty()) << boxes.All();
    EXPECT_EQ(EzdxfComplaints(dir.Path(), dir / "layer.dxf"), "");
}

TEST(ExportLayerOptions, DrillShowsItsDialog)
{
    VisibleMainForm form;
    TempDir dir;
    TReport boxes;
    TQ5Layout layout;
    layout.Layers = new TQ5Layer(0, 1, 0, "m", 0xff, 0xff, -1, 0, true);
    vortest::Stored(layout.Symbols->AddCircle(-1500000, 2250000, 400000, 0).Record());
    layout.UpdateBounds();
    TKtFileDialog dialog(nullptr);
    dialog.FileName = (dir / "layer.tap").string();
    OnModal([](TDlgTapOptions* dlg) {
        EXPECT_EQ(dlg->Edit1->text(), QStringLiteral("2"));
        EXPECT_EQ(dlg->Edit2->text(), QStringLiteral("4"));
        EXPECT_TRUE(dlg->RadioInches->isChecked());
        dlg->RadioMillimeters->setChecked(true);
        dlg->OkButton->click();
    });
    ASSERT_TRUE(layout.ExportLayer(&dialog, 0)) << boxes.All();
    const std::string text = ReadFile(dir / "layer.tap");
    // With format 2:4 in millimetres, -1500000 nm is -1.5 mm, or 15000 ten-thousandths, padded to
    // six digits as -015000; 2.25 mm becomes 022500. The radius of 400000 nm gives the tool
    // diameter 0.800.
    EXPECT_NE(text.find("; Unit: mm\r\n;FILE_FORMAT=2:4\r\nMETRIC,LZ,00.0000\r\n%\r\nT8C0.800F200S100\r\n"
                        "X-015000Y022500\r\nM30\r\n"), std::string::npos) << text;
    EXPECT_TRUE(boxes.texts.empty()) << boxes.All();
}

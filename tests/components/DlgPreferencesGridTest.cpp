// The preferences and grid setup dialogs through their entry functions.
#include "BoxTestSupport.h"

#include "components/DlgGridSetup.h"
#include "components/DlgPreferences.h"
#include "components/KtColorPopup.h"
#include "components/KtDialogEntries.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using vortest::OnModal;
using vortest::RecordingSink;

namespace {

// The array is filled with zeros first, so the copied text ends in one and nothing of a longer
// earlier folder is left behind it. The length is not checked: the folder must be shorter than the
// array.
void SetFolder(PreferencesSettings& s, const std::u16string& folder)
{
    std::fill(std::begin(s.BackupFolder), std::end(s.BackupFolder), u'\0');
    std::copy(folder.begin(), folder.end(), s.BackupFolder);
}

// A complete starting record for the dialog tests. The values lie within the accepted ranges, so a
// later difference in the record comes from what a test typed or clicked. Fields that are not set
// here keep their defaults, such as the switch for splitting large polygons, which is off.
PreferencesSettings Preferences()
{
    PreferencesSettings s;
    s.AllNodes = true;
    s.ClickMode = 2;
    s.MaxNodes = 200;
    s.PolygonGrid = 1;
    s.CircleSegments = 64;
    s.ArcSegments = 32;
    s.RingSegments = 72;
    s.WireEndSegments = 16;
    s.WireTolerance = 10;
    s.WireCorners = 7;
    s.InsideRadius = 50;
    s.BackupInterval = 10;
    // The folder is stored exactly as KtUserTempFolder() returns it, slash included. The dialog
    // compares the text to choose between the temporary folder and a specific one.
    SetFolder(s, KtUserTempFolder());
    return s;
}

void SetText(QLineEdit* edit, const char* text) { edit->setText(QString::fromUtf8(text)); }

} // namespace

TEST(Preferences, TypedValuesAreBoundedAsStored)
{
    const struct {
        double parsed;
        // The parsed value is in thousandths of the stored one, so 2500 becomes 2.5. Results below
        // 0.001, including zero and negative input, are raised to 0.001.
        double grid;
    } grids[] = {{0, 0.001}, {0.1, 0.001}, {-5000, 0.001}, {1000, 1}, {2500, 2.5}};
    for (const auto& g : grids)
        EXPECT_DOUBLE_EQ(PreferencesPolygonGrid(g.parsed), g.grid) << g.parsed;
    // The tolerance loses its sign, is divided by 1000 and is rounded to a whole number: 12.5
    // gives 13 and 12.4 gives 12.
    EXPECT_EQ(PreferencesWireTolerance(12500), 13);
    EXPECT_EQ(PreferencesWireTolerance(-7000), 7);
    EXPECT_EQ(PreferencesWireTolerance(12400), 12);
    // Five segments is the lower limit, and a smaller number is raised to it without a message.
    EXPECT_EQ(PreferencesSegments(3), 5);
    EXPECT_EQ(PreferencesSegments(5), 5);
    EXPECT_EQ(PreferencesSegments(64), 64);
    // Pairs of typed and stored values on both sides of the limits 2 and 180.
    const int ends[][2] = {{-4, 2}, {1, 2}, {2, 2}, {180, 180}, {181, 180}, {500, 180}};
    for (const auto& e : ends)
        EXPECT_EQ(PreferencesWireEndSegments(e[0]), e[1]) << e[0];
    const std::u16string temp = KtUserTempFolder();
    // This has to stop the test, as back() must not be called on an empty string.
    ASSERT_FALSE(temp.empty());
    EXPECT_EQ(temp.back(), u'/');
}

TEST(Preferences, OkStoresTheCorrectedValues)
{
    PreferencesSettings s = Preferences();
    OnModal([](TDlgPreferences* d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Preferences..."));
        EXPECT_EQ(d->HelpContext(), 2480);
        EXPECT_EQ(d->RGSelRectangle->checkedId(), 0);
        EXPECT_EQ(d->RGClickOn->checkedId(), 2);
        // Splitting is off in the record, so the node limit and its label start disabled.
        EXPECT_FALSE(d->MaxNodes->isEnabled());
        EXPECT_FALSE(d->Lab2->isEnabled());
        EXPECT_EQ(d->PolygonGrid->text(), QStringLiteral("1"));
        EXPECT_TRUE(d->RBOutside->isChecked());   // corner value 7
        EXPECT_TRUE(d->RBBoolean->isChecked());
        EXPECT_TRUE(d->CheckBoxBackup->isChecked());
        EXPECT_TRUE(d->RB_TempFolder->isChecked());
        EXPECT_FALSE(d->FolderEdit->isEnabled());
        // These entries are readable but out of range. OK corrects them silently instead of
        // refusing, as the values checked after the call show.
        SetText(d->PolygonGrid, "0.0001");
        SetText(d->CircleSegments, "3");
        SetText(d->WireEndSegments, "500");
        SetText(d->WireTol, "-7");
        SetText(d->MaxNodes, "many");   // not read while splitting is off
        d->RGSelRectangle->button(2)->click();
        d->RBClipper->click();
        // The box was ticked because the interval was 10. Clicking it switches the backup off,
        // which is stored as an interval of 0.
        d->CheckBoxBackup->click();
        d->OkButton->click();
    });
    ASSERT_TRUE(DoPreferencesDlg(&s));
    EXPECT_DOUBLE_EQ(s.PolygonGrid, 0.001);
    EXPECT_EQ(s.CircleSegments, 5);
    EXPECT_EQ(s.WireEndSegments, 180);
    EXPECT_EQ(s.WireTolerance, 7);
    EXPECT_EQ(s.MaxNodes, 200);
    // No corner button was touched, yet 7 becomes 1. The dialog writes the value of the checked
    // button and not the number it was opened with.
    EXPECT_EQ(s.WireCorners, 1);
    EXPECT_EQ(s.BackupInterval, 0);
    // Button 2 of the selection group stands for this flag, and choosing it clears AllNodes, which
    // button 0 had stood for.
    EXPECT_TRUE(s.DependsOnDirection);
    EXPECT_FALSE(s.AllNodes);
    EXPECT_EQ(s.BooleanLibrary, 1);
    EXPECT_EQ(std::u16string(s.BackupFolder), KtUserTempFolder());

    // Reopened: the cleared backup shows unchecked with 0.
    OnModal([](TDlgPreferences* d) {
        EXPECT_FALSE(d->CheckBoxBackup->isChecked());
        EXPECT_EQ(d->BackupInterval->text(), QStringLiteral("0"));
        EXPECT_TRUE(d->RBClipper->isChecked());
        // Ticking the box enables the node limit, and from then on its text is read on OK.
        d->SplitPolygons->click();
        EXPECT_TRUE(d->MaxNodes->isEnabled());
        SetText(d->MaxNodes, "5000");
        SetText(d->PolygonGrid, "2.5");
        d->OkButton->click();
    });
    ASSERT_TRUE(DoPreferencesDlg(&s));
    EXPECT_TRUE(s.SplitLargePolygons);
    EXPECT_EQ(s.MaxNodes, 5000);
    EXPECT_DOUBLE_EQ(s.PolygonGrid, 2.5);
}

TEST(Preferences, BadNumberKeepsTheDialogAndCancelKeepsTheRecord)
{
    RecordingSink sink;
    PreferencesSettings s = Preferences();
    // Without its trailing slash the temporary folder counts as a specific one.
    std::u16string folder = KtUserTempFolder();
    folder.pop_back();
    SetFolder(s, folder);
    OnModal([](TDlgPreferences* d) {
        EXPECT_TRUE(d->RBSpecificFolder->isChecked());
        EXPECT_TRUE(d->FolderEdit->isEnabled());
        // This value would be corrected to 5 on its own. The unreadable tolerance typed next makes
        // OK fail, and the record must then keep 64.
        SetText(d->CircleSegments, "3");
        SetText(d->WireTol, "wide");
        d->OkButton->click();
        EXPECT_TRUE(d->isVisible());
        // Choosing the temporary folder replaces the text and locks the field, but only in the
        // dialog. After Cancel the record still holds the folder without its slash.
        d->RB_TempFolder->click();
        EXPECT_EQ(d->FolderEdit->text(), QString::fromStdU16String(KtUserTempFolder()));
        EXPECT_FALSE(d->FolderEdit->isEnabled());
        d->CancelButton->click();
    });
    EXPECT_FALSE(DoPreferencesDlg(&s));
    ASSERT_EQ(sink.requests.size(), 1u);
    EXPECT_EQ(sink.requests[0].text, u"'wide' is not a valid number");
    EXPECT_EQ(s.CircleSegments, 64);
    EXPECT_EQ(s.WireTolerance, 10);
    EXPECT_EQ(std::u16string(s.BackupFolder), folder);
}

// ---------------------------------------------------------------- grid

TEST(GridSetup, StepsAndSpacings)
{
    // Steps follow the series 1, 2, 5, 10, so 1 goes up to 2 and down to 0.5. Results are in
    // thousandths, hence 2000 and 500.
    const struct {
        const char* text;
        bool up;
        double result;
    } steps[] = {{"1", true, 2000}, {"2", true, 5000}, {"5", true, 10000}, {"1", false, 500},
                 {"rough", true, 3000}};   // unreadable: the record's spacing, unstepped
    for (const auto& t : steps)
        EXPECT_DOUBLE_EQ(GridStep(t.text, 3000, t.up), t.result) << t.text;
    // The starting value -1 shows that a refused text leaves the target untouched. Zero is refused
    // as well as negative numbers, since a grid needs a positive spacing.
    double v = -1;
    EXPECT_FALSE(ReadGridSpacing("0", &v));
    EXPECT_FALSE(ReadGridSpacing("-1", &v));
    EXPECT_FALSE(ReadGridSpacing("x", &v));
    EXPECT_EQ(v, -1);
    EXPECT_TRUE(ReadGridSpacing("0.001", &v));
    EXPECT_DOUBLE_EQ(v, 1);
}

// A record with unequal spacings and two filled presets. Preset 3 has equal spacings and so
// recalls a square grid, while preset 4 has 1 and 3 and recalls a grid with separate values.
class GridDialog : public testing::Test {
protected:
    void SetUp() override
    {
        s.HorizontalSpacing = 1000;
        s.VerticalSpacing = 2000;
        s.Show = true;
        s.Color = 0x0000FF;
        s.Shape = 1;
        s.PresetHorizontal[3] = s.PresetVertical[3] = 5000;
        s.PresetColor[3] = 0x00FF00;
        s.PresetShape[3] = 2;
        s.PresetHorizontal[4] = 1000;
        s.PresetVertical[4] = 3000;
    }
    GridSettings s;
};

TEST_F(GridDialog, PresetsRecallAndSetAndOkChecksTheSpacing)
{
    RecordingSink sink;
    OnModal([](TDlgGridSetup* d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Grid setup..."));
        EXPECT_EQ(d->EditX->text(), QStringLiteral("1"));
        EXPECT_EQ(d->EditY->text(), QStringLiteral("2"));
        EXPECT_TRUE(d->EditY->isEnabled());
        EXPECT_FALSE(d->Check_Vertical->isChecked());
        EXPECT_EQ(d->ShapePicture(), 1);
        // The arrow buttons have to touch the right edge of their edit field.
        EXPECT_EQ(d->UpDownX->x(), d->EditX->x() + d->EditX->width());
        d->UpX->click();
        EXPECT_EQ(d->EditX->text(), QStringLiteral("2"));
        // One step down from 2 in the series is 1.
        d->DownY->click();
        EXPECT_EQ(d->EditY->text(), QStringLiteral("1"));
        EXPECT_FALSE(d->ButtonSet->isEnabled());   // no preset down
        EXPECT_EQ(d->GetPreset(), -1);

        d->PresetButtons[3]->click();
        EXPECT_EQ(d->GetPreset(), 3);
        EXPECT_EQ(d->EditX->text(), QStringLiteral("5"));
        // Both spacings of the preset are 5, so the box for equal spacing is ticked and the
        // vertical field is locked.
        EXPECT_TRUE(d->Check_Vertical->isChecked());
        EXPECT_FALSE(d->EditY->isEnabled());
        // Right after a recall the fields match the preset, so there is nothing to set. The button
        // comes on with the first difference, here the typed 7.
        EXPECT_FALSE(d->ButtonSet->isEnabled());
        EXPECT_EQ(d->PBC->Color(), 0x00FF00);
        EXPECT_EQ(d->ShapePicture(), 2);
        d->EditX->setText(QStringLiteral("7"));
        // While the box is ticked, the vertical field follows each change of the horizontal one.
        EXPECT_EQ(d->EditY->text(), QStringLiteral("7"));
        EXPECT_TRUE(d->ButtonSet->isEnabled());
        d->ShapeClick(0);
        // Stores the current 7, colour and shape in preset 3 inside the dialog. The record gets
        // the changed preset on OK.
        d->ButtonSet->click();
        EXPECT_FALSE(d->ButtonSet->isEnabled());

        d->PresetButtons[4]->click();
        // At most one preset button is down at a time, so pressing 4 releases 3.
        EXPECT_FALSE(d->PresetButtons[3]->isChecked());
        EXPECT_FALSE(d->Check_Vertical->isChecked());
        EXPECT_EQ(d->EditY->text(), QStringLiteral("3"));
        d->PresetButtons[3]->click();
        EXPECT_EQ(d->EditX->text(), QStringLiteral("7"));   // as "Set" left it
        EXPECT_EQ(d->ShapePicture(), 0);

        d->EditX->setText(QStringLiteral("0"));
        d->OkButton->click();
        EXPECT_TRUE(d->isVisible());
        // Unticks the box, so the vertical field counts by itself again. With a valid 0.001 in the
        // horizontal field the next message must be about "-1".
        d->Check_Vertical->click();
        d->EditY->setText(QStringLiteral("-1"));
        d->EditX->setText(QStringLiteral("0.001"));
        d->OkButton->click();
        EXPECT_TRUE(d->isVisible());
        d->EditY->setText(QStringLiteral("0.002"));
        d->Check_Snap->click();
        d->OkButton->click();
    });
    ASSERT_TRUE(DoGridSetupDlg(&s));
    ASSERT_EQ(sink.requests.size(), 2u);
    EXPECT_EQ(sink.requests[0].text, u"\"0\" is not a valid grid value!");
    EXPECT_EQ(sink.requests[0].helpContext, 2420);
    EXPECT_EQ(sink.requests[1].text, u"\"-1\" is not a valid grid value!");
    // 0.001 and 0.002 are stored as 1 and 2, the smallest steps the fields are tested with.
    EXPECT_DOUBLE_EQ(s.HorizontalSpacing, 1);
    EXPECT_DOUBLE_EQ(s.VerticalSpacing, 2);
    EXPECT_FALSE(s.Square);
    EXPECT_TRUE(s.Snap);
    // The colour came with preset 3 and was not changed afterwards.
    EXPECT_EQ(s.Color, 0x00FF00);
    EXPECT_EQ(s.Shape, 0);
    EXPECT_DOUBLE_EQ(s.PresetHorizontal[3], 7000);
    EXPECT_DOUBLE_EQ(s.PresetVertical[3], 7000);
    EXPECT_EQ(s.PresetShape[3], 0);
    EXPECT_DOUBLE_EQ(s.PresetVertical[4], 3000);
}

TEST_F(GridDialog, SquareGridIgnoresTheVerticalEditAndCancelDropsSetPresets)
{
    s.Square = true;
    OnModal([](TDlgGridSetup* d) {
        EXPECT_TRUE(d->Check_Vertical->isChecked());
        // The horizontal spacing is shown here, although the record has 2000 as its vertical one.
        EXPECT_EQ(d->EditY->text(), QStringLiteral("1"));
        EXPECT_FALSE(d->UpDownY->isEnabled());
        d->PresetButtons[0]->click();
        d->EditX->setText(QStringLiteral("9"));
        // The preset is changed in the dialog's own copy, so Cancel drops it and the record's
        // preset 0 stays 0.
        d->ButtonSet->click();
        d->CancelButton->click();
    });
    EXPECT_FALSE(DoGridSetupDlg(&s));
    EXPECT_DOUBLE_EQ(s.PresetHorizontal[0], 0);

    OnModal([](TDlgGridSetup* d) {
        d->EditX->setText(QStringLiteral("4"));
        // The text is unreadable, but with equal spacing the vertical field is not read. OK
        // succeeds and stores the horizontal 4, as 4000, for both directions.
        d->EditY->setText(QStringLiteral("nonsense"));
        d->OkButton->click();
    });
    ASSERT_TRUE(DoGridSetupDlg(&s));
    EXPECT_TRUE(s.Square);
    EXPECT_DOUBLE_EQ(s.VerticalSpacing, 4000);
}

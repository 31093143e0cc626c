// The wire, text and background settings dialogs.
#include "BoxTestSupport.h"

#include "components/DlgBackground.h"
#include "components/DlgTextSettings.h"
#include "components/DlgWireSettings.h"
#include "components/KtColorPopup.h"
#include "components/KtDialogEntries.h"
#include "components/KtSmallControls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using vortest::OnModal;
using vortest::RecordingSink;

namespace {

// Lets the entry show the same dialog again after this OK: the next act
// runs on the dialog's next showing.
template <class Act>
void AgainAfterOk(QWidget* w, Act next)
{
    // Registered while the current act is still running, so the follow-up is in place before the
    // dialog can be shown a second time.
    OnModal(std::move(next));
    vortest::AnswerAgain(w);
}

// Base record for the wire tests. Lengths are stored at 1000 per displayed unit, so 3000 appears
// as "3" and 1500 as "1.5", while the percentage is stored as shown. Both spacings are filled so
// that switching between them can be checked.
WireAndRingSettings Wires()
{
    WireAndRingSettings s;
    s.WireWidth = 3000;
    s.WireSpacing = 1500;
    s.WireSpacingPercentage = 80;
    s.AbsWireSpacing = true;
    // End styles count from zero: 0, 1 and 2 belong to RB1, RB2 and RB3, so this opens with RB2
    // checked.
    s.EndStyle = 1;
    s.NumSegments = 64;
    s.SelectionOnly = false;
    return s;
}

} // namespace

// Goes once through the whole form: fields as loaded, the unfolding apply group, the spacing
// switch, and what OK writes back to the record.
TEST(WireSettings, ApplyGroupSpacingChoiceAndStoredValues)
{
    RecordingSink sink;
    WireAndRingSettings s = Wires();
    // The act is handed over before DoWireSettingsDlg is called, because that call returns only
    // after the dialog has closed. The act therefore has to end with a click that closes it.
    OnModal([](TDlgWireSettings* d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Wire, arc-wire and ring settings..."));
        EXPECT_EQ(d->WireWidth->text(), QStringLiteral("3"));
        EXPECT_EQ(d->WireSpacing->text(), QStringLiteral("1.5"));
        EXPECT_EQ(d->WireSpProp->text(), QStringLiteral("80"));
        EXPECT_TRUE(d->RB2->isChecked());
        EXPECT_TRUE(d->WireSpacing->isEnabled());
        EXPECT_FALSE(d->WireSpProp->isEnabled());
        EXPECT_FALSE(d->GroupBox2->isVisibleTo(d));
        // Taken before unfolding, so the later comparison proves that the form grows to make room
        // for the apply group.
        const int before = d->height();
        d->ApplyButton->click();
        EXPECT_FALSE(d->ApplyButton->isVisibleTo(d));
        EXPECT_TRUE(d->GroupBox2->isVisibleTo(d));
        EXPECT_GT(d->height(), before);
        const auto boxes = d->GroupBox2->findChildren<QCheckBox*>();
        EXPECT_EQ(boxes.size(), 8);
        // Only CBSEL starts ticked, even though the record says SelectionOnly = false. A record
        // whose group was not shown unfolded does not pass on its stored ticks.
        for (QCheckBox* b : boxes)
            EXPECT_EQ(b->isChecked(), b == d->CBSEL) << b->objectName().toStdString();
        // The first click unticks the box and raises the single message counted below. The second
        // ticks it again silently, which is why SelectionOnly ends up true.
        d->CBSEL->click();   // the warning
        d->CBSEL->click();   // nothing
        d->RBS2->click();
        EXPECT_FALSE(d->WireSpacing->isEnabled());
        EXPECT_TRUE(d->WireSpProp->isEnabled());
        // Negative input loses its sign: "-2" is stored as 2 * 1000 = 2000, and "-50" as 50, since
        // a percentage is not scaled.
        d->WireWidth->setText(QStringLiteral("-2"));
        d->WireSpProp->setText(QStringLiteral("-50"));
        d->RB3->click();
        d->ApplyBoxes[0]->click();
        d->ApplyBoxes[6]->click();
        d->UpButton->click();
        EXPECT_EQ(d->NumSegments->text(), QStringLiteral("65"));
        d->OkButton->click();
    });
    ASSERT_TRUE(DoWireSettingsDlg(&s));
    ASSERT_EQ(sink.requests.size(), 1u);
    EXPECT_EQ(sink.requests[0].text,
              u"This will apply the settings to all objects in the entire layout.\nThis action cannot be undone!");
    EXPECT_EQ(sink.requests[0].type, 3);
    EXPECT_DOUBLE_EQ(s.WireWidth, 2000);
    EXPECT_FALSE(s.AbsWireSpacing);
    EXPECT_DOUBLE_EQ(s.WireSpacingPercentage, 50);
    // Choosing the percentage leaves the absolute spacing as it was, so both values stay available
    // in the record.
    EXPECT_DOUBLE_EQ(s.WireSpacing, 1500);
    EXPECT_EQ(s.EndStyle, 2);
    EXPECT_EQ(s.NumSegments, 65);
    // The first seven flags follow the order of ApplyBoxes, so the clicks on boxes 0 and 6 must
    // set ApplyWireWidth and ApplyRingSegments. SelectionOnly comes last.
    const bool flags[] = {s.ApplyWireWidth,     s.ApplyWireEnd,      s.ApplyArcWireWidth, s.ApplyArcWireEnd,
                          s.ApplyArcWireSegments, s.ApplyRingWidth, s.ApplyRingSegments, s.SelectionOnly};
    const bool expected[] = {true, false, false, false, false, false, true, true};
    EXPECT_TRUE(std::equal(std::begin(flags), std::end(flags), std::begin(expected)));
}

TEST(WireSettings, UnreadableFieldsShowTheFormAgainAndCancelKeepsTheRecord)
{
    RecordingSink sink;
    WireAndRingSettings s = Wires();
    s.EndStyle = 9;   // checks none of the three
    OnModal([](TDlgWireSettings* d) {
        EXPECT_FALSE(d->RB1->isChecked() || d->RB2->isChecked() || d->RB3->isChecked());
        // Two fields are spoiled at once to show that one OK reports each of them, width first,
        // instead of stopping at the first bad number.
        d->WireWidth->setText(QStringLiteral("thick"));
        d->NumSegments->setText(QStringLiteral("many"));
        // Ticked so that the final checks can tell whether a refused OK or the cancel leaked
        // anything into the record.
        d->ApplyBoxes[2]->setChecked(true);
        AgainAfterOk(d, [](TDlgWireSettings* d) {
            EXPECT_EQ(d->WireWidth->text(), QStringLiteral("thick"));
            d->CancelButton->click();
        });
        d->OkButton->click();
    });
    // The result reflects the closing cancel, not the earlier OK. SelectionOnly must also stay
    // false, although the form's own box started ticked.
    EXPECT_FALSE(DoWireSettingsDlg(&s));
    ASSERT_EQ(sink.requests.size(), 2u);
    EXPECT_EQ(sink.requests[0].text, u"'thick' is not a valid number");
    EXPECT_EQ(sink.requests[1].text, u"'many' is not a valid number");
    EXPECT_DOUBLE_EQ(s.WireWidth, 3000);
    EXPECT_EQ(s.EndStyle, 9);
    EXPECT_FALSE(s.ApplyArcWireWidth);
    EXPECT_FALSE(s.SelectionOnly);
}

// A record its Accept refuses keeps the form as the user left it, and a
// form filled from a record that was shown unfolded comes back unfolded
// with its ticks; a fresh form starts folded, applying within the selection.
TEST(WireSettings, ARefusedRecordShowsTheFormAgainAsTheUserLeftIt)
{
    RecordingSink sink;
    WireAndRingSettings s = Wires();
    int asked = 0;
    // The limit is in stored units: "2000" in the field arrives as 2000000 and is refused, while
    // "2" arrives as 2000 and passes. Each readable OK asks once, hence two calls.
    s.Accept = [&](const WireAndRingSettings& r) {
        ++asked;
        return r.WireWidth < 1e6;
    };
    OnModal([](TDlgWireSettings* d) {
        d->ApplyButton->click();
        d->WireWidth->setText(QStringLiteral("2000"));
        d->ApplyBoxes[5]->click();
        d->CBSEL->click();
        // The second showing must come from the user's last input, not from the record, which
        // still holds the width of 3000.
        AgainAfterOk(d, [](TDlgWireSettings* d) {
            EXPECT_EQ(d->WireWidth->text(), QStringLiteral("2000"));
            EXPECT_TRUE(d->GroupBox2->isVisibleTo(d));
            EXPECT_TRUE(d->ApplyBoxes[5]->isChecked());
            EXPECT_FALSE(d->CBSEL->isChecked());
            d->WireWidth->setText(QStringLiteral("2"));
            d->OkButton->click();
        });
        d->OkButton->click();
    });
    ASSERT_TRUE(DoWireSettingsDlg(&s));
    EXPECT_EQ(asked, 2);
    EXPECT_DOUBLE_EQ(s.WireWidth, 2000);
    // ApplyShown remembers that the group was unfolded. It decides whether the next form takes its
    // ticks from the record or starts with the defaults.
    EXPECT_TRUE(s.ApplyShown);
    EXPECT_TRUE(s.ApplyRingWidth);
    EXPECT_FALSE(s.SelectionOnly);

    // Shown again from that record: unfolded, as it was left.
    s.Accept = nullptr;
    OnModal([](TDlgWireSettings* d) {
        EXPECT_TRUE(d->GroupBox2->isVisibleTo(d));
        EXPECT_FALSE(d->ApplyButton->isVisibleTo(d));
        // Box 5 is the one stored as ApplyRingWidth. Checking all seven also catches a tick
        // restored to the wrong box.
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(d->ApplyBoxes[i]->isChecked(), i == 5) << i;
        EXPECT_FALSE(d->CBSEL->isChecked());
        d->CancelButton->click();
    });
    EXPECT_FALSE(DoWireSettingsDlg(&s));
}

// Runs the dialog twice on one record: first a refused OK followed by cancel, then a good OK. The
// second run starts from values the first must not have touched.
TEST(TextSettings, AngleTakesACommaAndOnlyAGoodOkWritesTheRecord)
{
    RecordingSink sink;
    TextSettings s;
    const std::u16string face = u"Liberation Sans";
    // Copies the characters without a terminator, so reading the name back as a string relies on
    // the rest of the array being zero.
    std::copy(face.begin(), face.end(), s.FaceName);
    s.Height = 2000;
    s.Angle = 45;
    s.Bold = true;
    OnModal([](TDlgTextSettings* d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Text settings..."));
        EXPECT_EQ(d->HelpContext(), 233);
        EXPECT_EQ(d->FontCombo->currentText(), QStringLiteral("Liberation Sans"));
        EXPECT_EQ(d->EditHeight->text(), QStringLiteral("2"));
        EXPECT_EQ(d->EditAngle->text(), QStringLiteral("45"));
        EXPECT_TRUE(d->BoldButton->Down());
        // Font and italic are changed along with the bad angle, so a partial write by the refused
        // OK would show in the checks after the call.
        d->FontCombo->setCurrentIndex(d->FontCombo->findText(QStringLiteral("DejaVu Sans")));
        d->ItalicButton->SetDown(true);
        d->EditAngle->setText(QStringLiteral("steep"));
        AgainAfterOk(d, [](TDlgTextSettings* again) { again->CancelButton->click(); });
        d->OkButton->click();
    });
    EXPECT_FALSE(DoTextSettingsDlg(&s));
    ASSERT_EQ(sink.requests.size(), 1u);
    EXPECT_EQ(std::u16string(s.FaceName), face);
    EXPECT_FALSE(s.Italic);

    OnModal([](TDlgTextSettings* d) {
        // The comma counts as a decimal separator, giving 1.5. The height again drops its sign and
        // is scaled, so "-3" becomes 3000.
        d->EditAngle->setText(QStringLiteral("1,5"));
        d->EditHeight->setText(QStringLiteral("-3"));
        d->ItalicButton->SetDown(true);
        d->OkButton->click();
    });
    ASSERT_TRUE(DoTextSettingsDlg(&s));
    EXPECT_DOUBLE_EQ(s.Angle, 1.5);
    EXPECT_DOUBLE_EQ(s.Height, 3000);
    EXPECT_TRUE(s.Italic);
    EXPECT_TRUE(s.Bold);
}

TEST(TextSettings, FontListHoldsOutlineFontsOnly)
{
    // The dialog is never shown here, so the list has to be complete once the constructor returns.
    TDlgTextSettings d(nullptr);
    ASSERT_GT(d.FontCombo->count(), 0);
    EXPECT_EQ(d.FontCombo->maxVisibleItems(), 15);
    for (int i = 0; i < d.FontCombo->count(); ++i) {
        const QString family = d.FontCombo->itemText(i);
        EXPECT_TRUE(QFontDatabase::isScalable(family) && !QFontDatabase::isBitmapScalable(family))
            << family.toStdString();
    }
}

// ---------------------------------------------------------------- background

TEST(Background, PresetSizesAndTransparency)
{
    // Index 0 has no preset size and 7 lies past the last one; both give 0. Sizes are in stored
    // units, so 177800000 appears in the form as 177800.
    EXPECT_EQ(MaskPresetSize(0), 0);
    EXPECT_EQ(MaskPresetSize(1), 76200000);
    EXPECT_EQ(MaskPresetSize(5), 177800000);
    EXPECT_EQ(MaskPresetSize(6), 228600000);
    EXPECT_EQ(MaskPresetSize(7), 0);
    // Readable numbers are clamped to 0..100, so "150" gives 100 and "-5" gives 0. Unreadable or
    // empty text returns the second argument, here 40.
    const struct {
        const char* text;
        int stored;
    } cases[] = {{"150", 100}, {"-5", 0}, {"abc", 40}, {"55", 55}, {"", 40}};
    for (const auto& c : cases)
        EXPECT_EQ(ReadTransparency(c.text, 40), c.stored) << c.text;
}

TEST(Background, MaskPresetFillsTheSizesAndOkStoresTheFields)
{
    RecordingSink sink;
    TDlgBackground d(nullptr);
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Background settings..."));
    EXPECT_EQ(d.ComboWaferSize->itemText(7), QStringLiteral("300mm (\"12 inch\")"));
    // With index 0 the sizes come from the record and can be edited: 50000000 / 1000 shows as
    // "50000".
    d.MaskSizeIndex = 0;
    d.MaskWidth = 50000000;
    d.BoundsLineStyle = 4;
    d.Transparency = 40;
    OnModal([](TDlgBackground* d) {
        EXPECT_EQ(d->HSize->text(), QStringLiteral("50000"));
        EXPECT_TRUE(d->HSize->isEnabled());
        EXPECT_EQ(d->TransparencyEdit->text(), QStringLiteral("40"));
        d->ComboMask->setCurrentIndex(5);
        // Called directly after each change of index, so the checks do not depend on which combo
        // signal leads to this handler.
        d->ComboMaskSizeChange();
        EXPECT_EQ(d->HSize->text(), QStringLiteral("177800"));
        EXPECT_EQ(d->VSize->text(), QStringLiteral("177800"));
        EXPECT_FALSE(d->VSize->isEnabled());
        // Going back to index 0 only unlocks the fields. The preset's sizes stay in them as a
        // starting point.
        d->ComboMask->setCurrentIndex(0);
        d->ComboMaskSizeChange();
        EXPECT_TRUE(d->HSize->isEnabled());
        EXPECT_EQ(d->HSize->text(), QStringLiteral("177800"));
        d->ComboMask->setCurrentIndex(5);
        d->ComboMaskSizeChange();

        d->PageControl->setCurrentIndex(2);
        // Preset 5 disables this field, yet OK still reads it. The refusal keeps the dialog open
        // and switches from page 2 to page 0.
        d->VSize->setText(QStringLiteral("tall"));
        d->OkButton->click();
        EXPECT_TRUE(d->isVisible());
        EXPECT_EQ(d->PageControl->currentIndex(), 0);
        d->VSize->setText(QStringLiteral("177800"));
        d->TransparencyEdit->setText(QStringLiteral("150"));
        d->CBWafer->click();
        d->LineStyleClick(1);
        d->OkButton->click();
    });
    // Settings are members of the dialog itself: exec shows them in the controls, and only an
    // accepted OK writes them back, here 150 clamped to 100.
    ASSERT_EQ(d.exec(), mrOk);
    ASSERT_EQ(sink.requests.size(), 1u);
    EXPECT_EQ(sink.requests[0].text, u"'tall' is not a valid number");
    EXPECT_EQ(d.MaskSizeIndex, 5);
    EXPECT_DOUBLE_EQ(d.MaskWidth, 177800000);
    EXPECT_EQ(d.Transparency, 100);
    EXPECT_FALSE(d.ShowWafer);
    EXPECT_EQ(d.BoundsLineStyle, 1);
}

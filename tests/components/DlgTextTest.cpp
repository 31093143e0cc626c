// The text and comment dialogs through their entry functions.
#include "BoxTestSupport.h"

#include "components/DlgComment.h"
#include "components/DlgScriptEditor.h"
#include "components/DlgText.h"
#include "components/DlgTextSettings.h"
#include "components/KtDialogEntries.h"
#include "components/KtSmallControls.h"
#include "foundation/KtDateTime.h"
#include "foundation/KtLayer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

using vortest::OnModal;
using vortest::RecordingSink;

namespace {

// Clears the whole array first, so a shorter name leaves no tail of a longer one and is always
// terminated. The name must be shorter than the array.
void SetFace(TextobjSettings& s, const char16_t* face)
{
    std::fill(std::begin(s.FontName), std::end(s.FontName), u'\0');
    std::copy(face, face + std::char_traits<char16_t>::length(face), s.FontName);
}

// Supplies a filled text record and two chained layers. The record holds a raw pointer to the head
// of the chain, while the fixture owns both layers.
class TextDialog : public testing::Test {
protected:
    void SetUp() override
    {
        layer2 = std::make_unique<TQ5Layer>(2, 2, 0, "metal", 0xFF, 0xFF, -1, 0, false);
        layer1 = std::make_unique<TQ5Layer>(1, 1, 0, "poly", 0xFF00, 0xFF00, -1, 0, false);
        // Chain order sets the order in the layer combo: layer 1 is at index 0 and layer 2 at
        // index 1, so LayerId 2 opens on index 1.
        layer1->Next = layer2.get();
        s.Text = "Vorant";
        s.PositionX = 1500;
        s.PositionY = -2000;
        SetFace(s, u"Liberation Sans");
        s.Height = 2000000;
        s.Angle = 30;
        s.Bold = true;
        s.LayerId = 2;
        s.Layers = layer1.get();
    }
    // Members are destroyed in reverse order, so layer2 goes first. Cutting the link here keeps
    // layer1 from pointing at a destroyed layer.
    void TearDown() override { layer1->Next = nullptr; }

    std::unique_ptr<TQ5Layer> layer1, layer2;
    TextobjSettings s;
};

// A fixed time for the comment dialog's clock. The single-digit day, hour and minute show which
// parts of the label are padded.
QDateTime Opened()
{
    return QDateTime(QDate(2026, 3, 3), QTime(9, 5));
}

} // namespace

TEST_F(TextDialog, LockedScalesFollowTheXScale)
{
    OnModal([](TDlgText* d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Text..."));
        EXPECT_EQ(d->HelpContext(), 4060);
        // Scales are stored as factors and shown as percentages, so 1 appears as "100". Equal
        // scales open locked, with the y field following x.
        EXPECT_EQ(d->EditXscale->text(), QStringLiteral("100"));
        EXPECT_EQ(d->EditYscale->text(), QStringLiteral("100"));
        EXPECT_TRUE(d->CheckLockAspect->isChecked());
        EXPECT_FALSE(d->EditYscale->isEnabled());
        EXPECT_EQ(d->EditText->text(), QStringLiteral("Vorant"));
        EXPECT_EQ(d->EditX->text(), QStringLiteral("1.5"));
        EXPECT_EQ(d->EditHeight->text(), QStringLiteral("2000"));
        EXPECT_EQ(d->EditAngle->text(), QStringLiteral("30"));
        EXPECT_EQ(d->FontCombo->currentText(), QStringLiteral("Liberation Sans"));
        EXPECT_TRUE(d->BoldButton->Down());
        EXPECT_FALSE(d->ItalicButton->Down());
        EXPECT_EQ(d->LayerCombo->currentIndex(), 1);
        // The y field follows while the text changes, before OK. 50 percent is then stored as 0.5
        // for both scales.
        d->EditXscale->setText(QStringLiteral("50"));
        EXPECT_EQ(d->EditYscale->text(), QStringLiteral("50"));
        d->EditText->setText(QString());   // an empty text is taken as it is
        d->ItalicButton->SetDown(true);
        d->LayerCombo->setCurrentIndex(0);
        d->OkButton->click();
    });
    ASSERT_TRUE(DoTextDlg(&s));
    EXPECT_EQ(s.ScaleX, 0.5);
    EXPECT_EQ(s.ScaleY, 0.5);
    EXPECT_EQ(s.Text, "");
    EXPECT_EQ(std::u16string(s.FontName), u"Liberation Sans");
    EXPECT_TRUE(s.Bold);
    EXPECT_TRUE(s.Italic);
    EXPECT_EQ(s.LayerId, 1);
    // Fields that were not touched must come back exactly, so showing 1500 as "1.5" and reading it
    // again loses nothing.
    EXPECT_EQ(s.PositionX, 1500);
    EXPECT_EQ(s.Height, 2000000);
}

TEST_F(TextDialog, UnequalScalesOpenUnlockedAndABadNumberKeepsTheRecord)
{
    RecordingSink sink;
    // A factor of 2 against an x scale of 1 makes the two unequal, so the dialog opens unlocked
    // and shows 200.
    s.ScaleY = 2;
    SetFace(s, u"No Such Face 12");
    OnModal([](TDlgText* d) {
        EXPECT_FALSE(d->CheckLockAspect->isChecked());
        EXPECT_TRUE(d->EditYscale->isEnabled());
        EXPECT_EQ(d->EditYscale->text(), QStringLiteral("200"));
        // A face this machine lacks is still the text's face.
        EXPECT_EQ(d->FontCombo->currentText(), QStringLiteral("No Such Face 12"));
        d->EditXscale->setText(QStringLiteral("300"));
        // Without the lock, changing x leaves y alone. The later locking can therefore be seen to
        // overwrite 200 with 300.
        EXPECT_EQ(d->EditYscale->text(), QStringLiteral("200"));
        d->EditAngle->setText(QStringLiteral("steep"));
        d->OkButton->click();
        // A refused OK keeps this same dialog open, so the act simply goes on and corrects the
        // field without a second showing.
        EXPECT_TRUE(d->isVisible());
        d->EditAngle->setText(QStringLiteral("45"));
        // Locking copies the x scale at once.
        d->CheckLockAspect->click();
        EXPECT_EQ(d->EditYscale->text(), QStringLiteral("300"));
        EXPECT_FALSE(d->EditYscale->isEnabled());
        d->OkButton->click();
    });
    ASSERT_TRUE(DoTextDlg(&s));
    ASSERT_EQ(sink.requests.size(), 1u);
    EXPECT_EQ(sink.requests[0].text, u"'steep' is not a valid number");
    EXPECT_EQ(s.ScaleX, 3);
    EXPECT_EQ(s.ScaleY, 3);
    EXPECT_EQ(s.Angle, 45);
    EXPECT_EQ(std::u16string(s.FontName), u"No Such Face 12");

    OnModal([](TDlgText* d) {
        // The record now holds the accepted values of the first run. Cancel must drop this edit
        // and leave them as they are.
        d->EditText->setText(QStringLiteral("gone"));
        d->CancelButton->click();
    });
    EXPECT_FALSE(DoTextDlg(&s));
    EXPECT_EQ(s.Text, "Vorant");
}

TEST_F(TextDialog, FontListOffersOutlineFontsInTheirOwnFaces)
{
    TDlgText d(nullptr);
    // Filling the form is enough to check the list; no modal loop is needed.
    d.DlgInit(&s);
    ASSERT_GT(d.FontCombo->count(), 0);
    EXPECT_EQ(d.FontCombo->maxVisibleItems(), 15);
    const int liberation = d.FontCombo->findText(QStringLiteral("Liberation Sans"));
    ASSERT_GE(liberation, 0);
    EXPECT_EQ(d.ItemFont(liberation).family(), QStringLiteral("Liberation Sans"));
    // An index outside the list falls back to the dialog's own font instead of failing.
    EXPECT_EQ(d.ItemFont(-1).family(), d.font().family());
    for (int i = 0; i < d.FontCombo->count(); ++i)
        EXPECT_TRUE(QFontDatabase::isScalable(d.FontCombo->itemText(i))) << d.FontCombo->itemText(i).toStdString();
}

// "Arial" is here only a fontconfig alias: every text dialog shows it as the
// face and gives it back unchanged on OK, in its alphabetical place.
TEST_F(TextDialog, AFaceKnownOnlyAsAnAliasIsShownAndKept)
{
    // A precondition: if the machine had a real family of this name, the checks below would pass
    // without testing the alias.
    ASSERT_FALSE(QFontDatabase::families().contains(QStringLiteral("Arial")));
    // Shared by the three dialogs. The neighbours must compare strictly lower and higher, ignoring
    // case, which also rules out a duplicate next to the entry. findText returns the first match,
    // so equality with the current index excludes an earlier one.
    const auto shown = [](QComboBox* combo) {
        EXPECT_EQ(combo->currentText(), QStringLiteral("Arial"));
        const int at = combo->currentIndex();
        ASSERT_GE(at, 0);
        if (at > 0) {
            EXPECT_LT(QString::compare(combo->itemText(at - 1), QStringLiteral("Arial"), Qt::CaseInsensitive), 0);
        }
        if (at + 1 < combo->count()) {
            EXPECT_GT(QString::compare(combo->itemText(at + 1), QStringLiteral("Arial"), Qt::CaseInsensitive), 0);
        }
        EXPECT_EQ(combo->findText(QStringLiteral("Arial")), at);
    };

    SetFace(s, u"Arial");
    // Capturing by reference works because the act runs inside DoTextDlg, while the lambda it uses
    // is still in scope.
    OnModal([&](TDlgText* d) {
        shown(d->FontCombo);
        d->OkButton->click();
    });
    ASSERT_TRUE(DoTextDlg(&s));
    EXPECT_EQ(std::u16string(s.FontName), u"Arial");

    TextSettings t;
    const std::u16string arial = u"Arial";
    std::copy(arial.begin(), arial.end(), t.FaceName);
    t.Height = 2000;
    OnModal([&](TDlgTextSettings* d) {
        shown(d->FontCombo);
        d->OkButton->click();
    });
    ASSERT_TRUE(DoTextSettingsDlg(&t));
    EXPECT_EQ(std::u16string(t.FaceName), u"Arial");

    ScriptSettings script;
    std::copy(arial.begin(), arial.end(), script.Font.lfFaceName);
    script.Language = 4;
    script.Layers = layer1.get();
    script.LayerId = 1;
    script.XScale = script.YScale = 1;
    script.TextHeight = 2000;
    script.MaxObjects = 10;
    script.Timeout = 5;
    TDlgScriptEditor editor(nullptr);
    // The script editor is filled and confirmed directly, without a modal loop. OK writes the face
    // back into the record passed here.
    editor.DlgInit(&script);
    shown(editor.FontCombo);
    editor.OkButton->click();
    EXPECT_EQ(std::u16string(script.Font.lfFaceName), u"Arial");
}

TEST(CommentDialog, StampsTheTimeItOpenedAndKeepsTheAuthorAsTyped)
{
    // Replaces the dialog's clock for the whole test and keeps the former one, which is put back
    // at the end because the setting is shared by later dialogs.
    const TDlgComment::TClock old = TDlgComment::SetClock(Opened);
    CommentSettings c;
    c.PositionX = 1000;
    c.PositionY = 2500;
    c.Author = "ann";
    c.Text = "one\r\ntwo";
    // The month name follows the locale and is capitalised, as in "Mars", while the order of the
    // date and the 24-hour time stay the same in both.
    for (const auto& [locale, shown] : {std::pair{QLocale(QLocale::English, QLocale::UnitedStates),
                                                  QStringLiteral("March 3, 2026  09:05")},
                                        std::pair{QLocale(QLocale::French, QLocale::France),
                                                  QStringLiteral("Mars 3, 2026  09:05")}}) {
        QLocale::setDefault(locale);
        // Reset for each locale, so the check after the call proves that this showing set the
        // stamp and not the previous one.
        c.DateTime = 0;
        // The init-capture copies the text into the act; a structured binding cannot be named in a
        // plain capture before C++20.
        OnModal([shown = shown](TDlgComment* d) {
            EXPECT_EQ(d->windowTitle(), QStringLiteral("Add comment..."));
            EXPECT_EQ(d->HelpContext(), 4040);
            EXPECT_EQ(d->LabelDateTime->text(), shown);
            EXPECT_EQ(d->EditX->text(), QStringLiteral("1"));
            EXPECT_EQ(d->EditAuthor->text(), QStringLiteral("ann"));
            EXPECT_EQ(d->MemoComment->toPlainText(), QStringLiteral("one\ntwo"));
            d->CancelButton->click();
        });
        // Cancel: the stamp is new, the rest as it came.
        EXPECT_FALSE(DoCommentDlg(&c));
        // The time is written even though the dialog was cancelled. It is the one field that does
        // not wait for OK.
        EXPECT_EQ(c.DateTime, DaysFromDateTime(Opened()));
        EXPECT_EQ(c.Author, "ann");
    }
    // The default locale belongs to the whole process, so it is put back before anything else
    // formats dates or numbers.
    QLocale::setDefault(QLocale::system());

    RecordingSink sink;
    OnModal([](TDlgComment* d) {
        d->EditAuthor->setText(QStringLiteral("PI"));
        d->MemoComment->setPlainText(QStringLiteral("a\nb"));
        d->EditX->setText(QStringLiteral("left"));
        d->OkButton->click();
        EXPECT_TRUE(d->isVisible());
        d->EditX->setText(QStringLiteral("6"));
        d->OkButton->click();
    });
    ASSERT_TRUE(DoCommentDlg(&c));
    ASSERT_EQ(sink.requests.size(), 1u);
    EXPECT_EQ(sink.requests[0].text, u"'left' is not a valid number");
    EXPECT_EQ(c.Author, "PI");   // the author evaluates nothing
    // Line ends are converted both ways: the record uses "\r\n", the editor "\n". "one\r\ntwo" was
    // shown with a plain newline, and "a\nb" is stored with the pair.
    EXPECT_EQ(c.Text, "a\r\nb");
    // Only the corrected x changes, from "6" to 6000. The y field was never edited and returns its
    // 2500.
    EXPECT_EQ(c.PositionX, 6000);
    EXPECT_EQ(c.PositionY, 2500);
    TDlgComment::SetClock(old);
}

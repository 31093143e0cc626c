/*
 * Checks the message, error and input boxes on two levels. The ShowQ6 functions are called either
 * with a RecordingSink, which notes each request and answers from a prepared list, or with the
 * real dialogs, which an OnModal callback works while the call is still waiting. The dialog
 * classes are also built directly to read captions, places and sizes. Answers and callbacks have
 * to be set up before the call that uses them, since the call returns only once it has its answer.
 * The main form is a global setting that decides whether a message is shown at all.
 */
#include "BoxTestSupport.h"

#include "components/KtDialogs.h"
#include "components/KtDlgError.h"
#include "components/KtDlgInput.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using vortest::OnModal;
using vortest::RecordingSink;
using vortest::VisibleMainForm;

namespace {

// The defaults stand for an answer without text, check mark or layer (-1), so a message test names
// just the button.
TKtBoxAnswer Answer(int modalResult, std::u16string text = {}, bool checked = false, int layerId = -1)
{
    TKtBoxAnswer a;
    a.modalResult = modalResult;
    a.text = std::move(text);
    a.checked = checked;
    a.layerId = layerId;
    return a;
}

} // namespace

// With no main window, nothing is shown and the defaults answer: Yes for the
// questions, OK otherwise, in the narrow and the wide form alike.
TEST(KtDialogs, HiddenMainWindowAnswersDefaults)
{
    QWidget hidden;
    // A QWidget is hidden until show() is called, so the null pointer and the unshown widget are
    // two ways of having no visible main window.
    for (QWidget* form : {static_cast<QWidget*>(nullptr), &hidden}) {
        SetKtMainForm(form);
        // The numbers run past the question types on both sides. Whatever is neither mtYesNo nor
        // mtYesNoCancel has to answer mrOk, so -7 and 3 behave like a plain message.
        for (int type : {-1, 0, 1, 2, 3, -7}) {
            const int expected = (type == mtYesNo || type == mtYesNoCancel) ? mrYes : mrOk;
            EXPECT_EQ(ShowQ6Message(u"Go on?", type), expected) << type;
            EXPECT_EQ(ShowQ6Message(std::string("Go on?"), type), expected) << type;
            EXPECT_EQ(ShowQ6Message(std::string(), type), expected) << type;
        }
        // These calls return nothing to compare. The check is that they come back: a modal box
        // would stop the test here, as nothing is set up to close it.
        ShowQ6Error(u"Nobody sees this");
        ShowQ6Error(std::string("Nobody sees this"), 1200);
    }
    // The form set last is a local of this test, so the global pointer has to be cleared before
    // the widget goes out of scope.
    SetKtMainForm(nullptr);
}

// A sink sees every box with its exact texts and gives the answers.
TEST(KtDialogs, SinkCapturesMessagesAndAnswers)
{
    // Creating the sink is enough to route the calls below to it. The test sets no main form, yet
    // the boxes are recorded and answered, so the sink comes before the rule that a hidden main
    // window answers the defaults.
    RecordingSink sink;
    // One answer is used up per box, in call order. The first two serve the ShowQ6Error calls,
    // which need one although they return nothing.
    sink.answers = {Answer(mrOk), Answer(mrOk), Answer(mrNo), Answer(mrCancel)};
    ShowQ6Error(u"Disk full");
    // The literal is split before the "e" because a hex escape takes in all hex digits that
    // follow: \x9Fe would be read as one escape. The narrow text is UTF-8 and must arrive as the
    // UTF-16 text checked below.
    ShowQ6Error(std::string("Gr\xC3\xB6\xC3\x9F" "e 1,5 \xC2\xB5m"), 1200);
    EXPECT_EQ(ShowQ6Message(u"Save changes?", mtYesNoCancel, 7), mrNo);
    EXPECT_EQ(ShowQ6Message(std::string("Overwrite?"), mtOkCancel), mrCancel);

    // An assertion that stops the test, because the lines below index the four entries.
    ASSERT_EQ(sink.requests.size(), 4u);
    const auto& r = sink.requests;
    EXPECT_EQ(r[0].kind, TKtBoxRequest::Message);
    EXPECT_EQ(r[0].text, u"Disk full");
    EXPECT_EQ(r[0].type, mtError);
    // A call without a help context reports 0, the value that also hides the Help button in the
    // real box.
    EXPECT_EQ(r[0].helpContext, 0);
    EXPECT_EQ(r[1].text, u"Größe 1,5 µm");
    EXPECT_EQ(r[1].type, mtError);
    EXPECT_EQ(r[1].helpContext, 1200);
    EXPECT_EQ(r[2].text, u"Save changes?");
    EXPECT_EQ(r[2].type, mtYesNoCancel);
    EXPECT_EQ(r[2].helpContext, 7);
    EXPECT_EQ(r[3].text, u"Overwrite?");
    EXPECT_EQ(r[3].type, mtOkCancel);
}

// The input functions take their text in and out through the caller's variables and return true
// for OK only. Each part checks both sides: what the sink was shown, and that the variables change
// on OK and stay as they were on Cancel.
TEST(KtDialogs, SinkAnswersInputs)
{
    RecordingSink sink;
    std::string text = "5 \xC2\xB5m";
    // The cancelled answer carries a text on purpose: if it were copied without looking at the
    // button, "ignored" would turn up in the caller's string.
    sink.answers = {Answer(mrCancel, u"ignored"), Answer(mrOk, u"7 µm")};
    EXPECT_FALSE(ShowQ6InputDlg(&text, u"Grid", u"Grid step:", 12, u"0123456789"));
    EXPECT_EQ(text, "5 \xC2\xB5m");
    EXPECT_TRUE(ShowQ6InputDlg(&text, u"Grid", u"Grid step:"));
    EXPECT_EQ(text, "7 \xC2\xB5m");
    ASSERT_EQ(sink.requests.size(), 2u);
    EXPECT_EQ(sink.requests[0].kind, TKtBoxRequest::Input);
    EXPECT_EQ(sink.requests[0].caption, u"Grid");
    EXPECT_EQ(sink.requests[0].text, u"Grid step:");
    EXPECT_EQ(sink.requests[0].helpContext, 12);
    EXPECT_EQ(sink.requests[0].allowed, u"0123456789");
    // The currents entry holds what the box would start with, here the caller's UTF-8 string
    // turned into UTF-16. It was taken before the second call changed the string.
    EXPECT_EQ(sink.currents[0].text, u"5 µm");
    EXPECT_TRUE(sink.requests[1].allowed.empty());

    bool checked = false;
    // The two earlier answers are used up, so the list is replaced. The requests keep adding up,
    // which is why the indices below go on at 2. The second answer cancels with other values, so a
    // text or check mark written back by mistake would show.
    sink.answers = {Answer(mrOk, u"cell", true), Answer(mrCancel, u"x", false)};
    EXPECT_TRUE(ShowQ6InputDlgWithCheckBox(&text, &checked, u"New", u"Name:", u"Open it"));
    EXPECT_EQ(text, "cell");
    EXPECT_TRUE(checked);
    EXPECT_FALSE(ShowQ6InputDlgWithCheckBox(&text, &checked, u"New", u"Name:", u"Open it"));
    EXPECT_EQ(text, "cell");
    EXPECT_TRUE(checked);
    EXPECT_EQ(sink.requests[2].kind, TKtBoxRequest::InputCheckBox);
    EXPECT_EQ(sink.requests[2].checkCaption, u"Open it");
    // The fourth box starts checked because the third one's OK left the caller's variable true.
    EXPECT_TRUE(sink.currents[3].checked);

    sink.answers = {Answer(mrOk, u"TOP")};
    std::string chosen;
    EXPECT_TRUE(ShowQ6InputDlgComboBox(&chosen, {"A", "TOP"}, u"Cell", u"Choose:"));
    EXPECT_EQ(chosen, "TOP");
    EXPECT_EQ(sink.requests[4].kind, TKtBoxRequest::InputComboBox);
    EXPECT_EQ(sink.requests[4].choices, (std::vector<std::u16string>{u"A", u"TOP"}));
    // With no starting choice given, the first entry is the one offered.
    EXPECT_EQ(sink.currents[4].text, u"A");

    // No choices: false, and no box at all.
    EXPECT_FALSE(ShowQ6InputDlgComboBox(&chosen, {}, u"Cell", u"Choose:"));
    // Still five, so the empty list was turned down before the sink was asked.
    EXPECT_EQ(sink.requests.size(), 5u);
    EXPECT_EQ(chosen, "TOP");
}

// Caption, buttons and their places by type and help context.
TEST(KtDlgError, ButtonsCaptionAndIconByType)
{
    struct Case {
        int type;
        const char16_t* caption;
        // Offsets from the rightmost place in steps of 90, -1 when hidden.
        int ok, cancel, yes, no;
    };
    const Case cases[] = {
        {mtError, u"Vorant 6 - Error", 0, -1, -1, -1},
        {mtOkCancel, u"Vorant 6", 1, 0, -1, -1},
        {mtYesNo, u"Vorant 6", -1, -1, 1, 0},
        {mtYesNoCancel, u"Vorant 6", -1, 0, 2, 1},
        {3, u"Vorant 6", 0, -1, -1, -1},
        {-2, u"Vorant 6 - Error", 0, -1, -1, -1},
    };
    for (const Case& c : cases) {
        // Each type runs with and without help, because a visible Help button takes the rightmost
        // place and pushes the others one step to the left.
        for (int help : {0, 1200}) {
            SCOPED_TRACE(testing::Message() << "type " << c.type << " help " << help);
            TKtDlgError box(nullptr, QStringLiteral("Text"), c.type, help);
            EXPECT_EQ(box.windowTitle(), QString::fromUtf16(c.caption));
            EXPECT_EQ(box.HelpContext(), help);
            // Help sits at 352 when it is there, and the rightmost other button then moves to 352
            // - 90 = 262. For mtYesNoCancel with help 1200 that gives Cancel 262, No 172 and Yes
            // 82; without help it is 352, 262 and 172.
            const int right = help == 0 ? 352 : 262;
            auto check = [&](QPushButton* b, int slot) {
                // The box is not shown here, so isVisible() would be false for all of its buttons.
                // isHidden() tells whether the button itself was switched off.
                EXPECT_EQ(b->isHidden(), slot < 0) << b->text().toStdString();
                if (slot >= 0) {
                    EXPECT_EQ(b->x(), right - 90 * slot) << b->text().toStdString();
                }
            };
            check(box.OkButton, c.ok);
            check(box.CancelButton, c.cancel);
            check(box.YesButton, c.yes);
            check(box.NoButton, c.no);
            EXPECT_EQ(box.HelpButton->isHidden(), help == 0);
            if (help != 0) {
                EXPECT_EQ(box.HelpButton->x(), 352);
            }
            EXPECT_FALSE(box.Image1->pixmap().isNull());
            EXPECT_EQ(box.Content->text(), QStringLiteral("Text"));
            EXPECT_EQ(box.size(), QSize(444, 125));
        }
    }
    // The error icon only for -1.
    TKtDlgError error(nullptr, QStringLiteral("x"), mtError, 0);
    // -2 shares the caption and the single OK button with mtError, so the picture is the part that
    // tells them apart.
    TKtDlgError other(nullptr, QStringLiteral("x"), -2, 0);
    EXPECT_NE(error.Image1->pixmap().toImage(), other.Image1->pixmap().toImage());
}

// A long text wraps and makes the box taller; the box never gets shorter
// than the text needs, whatever the user does.
TEST(KtDlgError, LongTextWrapsAndLimitsHeight)
{
    QString text;
    for (int i = 0; i < 40; ++i)
        text += QStringLiteral("word%1 ").arg(i);
    TKtDlgError box(nullptr, text, mtError, 0);
    // 68 and 8 pixels of the width are not available to the text, which leaves 368 of the 444.
    EXPECT_EQ(box.Content->width(), 444 - 68 - 8);
    EXPECT_GT(box.Content->height(), 2 * box.fontMetrics().height());
    // The height needed is 25.5 plus the text plus 45 for the button panel, with the fraction
    // dropped: a text 100 pixels high needs 170.
    EXPECT_GE(box.height(), static_cast<int>(25.5 + box.Content->height() + 45));
    const int wideHeight = box.height();

    box.show();
    // Narrower and far too low at once. The text gets 384 - 76 = 308 pixels and wraps into more
    // lines, so the box has to end up taller than before in spite of the 100 asked for.
    box.resize(384, 100);
    // Lets pending layout and resize events run before the sizes are read.
    QCoreApplication::processEvents();
    EXPECT_EQ(box.Content->width(), 384 - 68 - 8);
    const int needed = static_cast<int>(25.5 + box.Content->height() + 45);
    EXPECT_GT(needed, wideHeight);
    EXPECT_GE(box.height(), needed);
    // The limit has to move along with the text; a check of the height alone would not show that
    // the user is stopped from dragging the box smaller.
    EXPECT_GE(box.minimumHeight(), needed);

    // In the wide box the text needs fewer lines, so the limit may come down again, though not
    // below the 125 pixels of a box with a short text.
    box.resize(900, 100);
    QCoreApplication::processEvents();
    EXPECT_GE(box.height(), static_cast<int>(25.5 + box.Content->height() + 45));
    EXPECT_GE(box.minimumHeight(), 125);
    // OK keeps its distance of 92 from the right edge: 444 - 92 = 352 at the normal width, 808
    // here.
    EXPECT_EQ(box.OkButton->x(), 900 - 92);   // anchored to the right
    EXPECT_EQ(box.BottomPanel->y(), box.height() - 45);
}

// The real box: shown when the main window is visible, answering with the
// button pressed; Escape takes Cancel, else No, else nothing.
TEST(KtDlgError, ShownModallyWithVisibleMainForm)
{
    // With a visible main form and no sink, the message functions open the real dialog.
    VisibleMainForm main;
    QString seenTitle, seenText;
    // The callback runs inside the ShowQ6Message call further down. It has to press a button, or
    // that call would not return. It may hold references to the locals here because they outlive
    // the call.
    OnModal([&](TKtDlgError* box) {
        seenTitle = box->windowTitle();
        seenText = box->Content->text();
        EXPECT_EQ(box->parentWidget(), main.Form());
        box->NoButton->click();
    });
    EXPECT_EQ(ShowQ6Message(u"Save <b>changes</b>?", mtYesNoCancel), mrNo);
    EXPECT_EQ(seenTitle, QStringLiteral("Vorant 6"));
    EXPECT_EQ(seenText, QStringLiteral("Save <b>changes</b>?"));

    OnModal([](TKtDlgError* box) { QTest::keyClick(box, Qt::Key_Escape); });
    EXPECT_EQ(ShowQ6Message(std::string("Delete?"), mtYesNo), mrNo);
    OnModal([](TKtDlgError* box) { QTest::keyClick(box, Qt::Key_Escape); });
    EXPECT_EQ(ShowQ6Message(u"Delete?", mtYesNoCancel), mrCancel);
    OnModal([](TKtDlgError* box) {
        // After this key the box is still open, so the callback goes on to press OK itself, which
        // ends the call.
        QTest::keyClick(box, Qt::Key_Escape);   // no Cancel or No: stays open
        EXPECT_TRUE(box->isVisible());
        box->OkButton->click();
    });
    EXPECT_EQ(ShowQ6Message(u"Done.", mtError), mrOk);

    bool shown = false;
    OnModal([&](TKtDlgError* box) {
        // The box exists only during the call, so its state is read here and kept. The flag starts
        // out false and therefore also proves that the callback ran.
        shown = box->windowTitle() == QStringLiteral("Vorant 6 - Error") && !box->HelpButton->isHidden();
        QTest::keyClick(box, Qt::Key_Return);
    });
    ShowQ6Error(u"Bad input", 1200);
    EXPECT_TRUE(shown);
}

// Help 0 hides Help and moves OK and Cancel one place to the right.
TEST(KtDlgInput, HelpAndButtonPlaces)
{
    TKtDlgInput withHelp(nullptr);
    // The places are read before SetQuestion, as it is SetQuestion that shifts the buttons when
    // there is no help.
    const int okLeft = withHelp.OkButton->x();
    const int cancelLeft = withHelp.CancelButton->x();
    const int helpLeft = withHelp.HelpButton->x();
    EXPECT_EQ(helpLeft - cancelLeft, 90);
    EXPECT_EQ(cancelLeft - okLeft, 90);
    withHelp.SetQuestion(QStringLiteral("Title"), QStringLiteral("Name:"), 33);
    EXPECT_EQ(withHelp.windowTitle(), QStringLiteral("Title"));
    EXPECT_FALSE(withHelp.HelpButton->isHidden());
    EXPECT_EQ(withHelp.OkButton->x(), okLeft);
    EXPECT_EQ(withHelp.HelpContext(), 33);

    TKtDlgInput noHelp(nullptr);
    noHelp.SetQuestion(QStringLiteral("Title"), QStringLiteral("Name:"), 0);
    EXPECT_TRUE(noHelp.HelpButton->isHidden());
    // With Help gone the row closes up to the right: OK stands where Cancel was and Cancel where
    // Help was.
    EXPECT_EQ(noHelp.OkButton->x(), cancelLeft);
    EXPECT_EQ(noHelp.CancelButton->x(), helpLeft);

    // Edit below the question, as wide as it; the check box makes it taller.
    EXPECT_EQ(noHelp.EditBox->x(), noHelp.Content->x());
    EXPECT_EQ(noHelp.EditBox->width(), noHelp.Content->width());
    // The parts are stacked with 8 pixels between them, each placed from the real height of the
    // one above. A question of several lines therefore moves the edit down.
    EXPECT_EQ(noHelp.EditBox->y(), noHelp.Content->y() + noHelp.Content->height() + 8);
    // Measured after SetQuestion, so the difference below comes from the check box alone.
    const int before = noHelp.height();
    noHelp.ShowCheckBox(QStringLiteral("Open"), true);
    EXPECT_EQ(noHelp.height(), before + noHelp.CB->sizeHint().height());
    EXPECT_TRUE(noHelp.CB->isChecked());
    EXPECT_EQ(noHelp.CB->y(), noHelp.EditBox->y() + noHelp.EditBox->height() + 8);

    // The combo variant: OK alone at Cancel's place.
    TKtDlgInput combo(nullptr);
    combo.SetQuestion(QStringLiteral("T"), QStringLiteral("Q"), 5);
    // Read after SetQuestion, which may move Cancel, and before UseComboBox, which hides it and
    // gives OK its place.
    const int cancelNow = combo.CancelButton->x();
    combo.UseComboBox({QStringLiteral("a"), QStringLiteral("b")});
    EXPECT_TRUE(combo.EditBox->isHidden());
    EXPECT_TRUE(combo.CancelButton->isHidden());
    EXPECT_FALSE(combo.ComboBox->isHidden());
    EXPECT_EQ(combo.OkButton->x(), cancelNow);
    EXPECT_EQ(combo.ComboBox->currentText(), QStringLiteral("a"));
}

// With the ten digits allowed, only digits, control keys and Enter pass.
TEST(KtDlgInput, AllowedCharacters)
{
    TKtDlgInput box(nullptr);
    box.SetAllowed(QStringLiteral("0123456789"));
    // The box is shown so that the edit can take the focus and the keys go through the same path
    // as real typing.
    box.show();
    box.EditBox->setFocus();
    // The letters, the point, the space and the minus sign are dropped one by one while the digits
    // between them pass, which leaves 1234.
    QTest::keyClicks(box.EditBox, QStringLiteral("1a2.3 -x4"));
    EXPECT_EQ(box.EditBox->text(), QStringLiteral("1234"));
    QTest::keyClick(box.EditBox, Qt::Key_Backspace);
    EXPECT_EQ(box.EditBox->text(), QStringLiteral("123"));
    // From the end of 123 the cursor moves between 2 and 3, so the 9 gives 1293. This proves that
    // the arrow key got through the filter.
    QTest::keyClick(box.EditBox, Qt::Key_Left);
    QTest::keyClicks(box.EditBox, QStringLiteral("9"));
    EXPECT_EQ(box.EditBox->text(), QStringLiteral("1293"));
    // Return is not among the allowed characters either, but it has to reach the dialog so that OK
    // can be pressed from the edit.
    QTest::keyClick(box.EditBox, Qt::Key_Return);
    EXPECT_EQ(box.result(), mrOk);
    EXPECT_FALSE(box.isVisible());

    // Without SetAllowed there is no filter, so letters, spaces and signs all pass.
    TKtDlgInput any(nullptr);
    any.show();
    QTest::keyClicks(any.EditBox, QStringLiteral("a b-1"));
    EXPECT_EQ(any.EditBox->text(), QStringLiteral("a b-1"));
}

// The input boxes are shown whether or not the main window is visible.
TEST(KtDlgInput, RealBoxesAnswer)
{
    // No main form is set up here. An input has no default answer to fall back on, so the box
    // comes up all the same.
    std::string text = "old";
    OnModal([](TKtDlgInput* box) {
        EXPECT_EQ(box->windowTitle(), QStringLiteral("Rename"));
        EXPECT_EQ(box->Content->text(), QStringLiteral("New name:"));
        EXPECT_EQ(box->EditBox->text(), QStringLiteral("old"));
        // The accented letter makes the way from the edit to the caller's string visible: it comes
        // back as the two UTF-8 bytes C3 A9.
        box->EditBox->setText(QStringLiteral("n\u00e9w"));
        box->OkButton->click();
    });
    EXPECT_TRUE(ShowQ6InputDlg(&text, u"Rename", u"New name:"));
    EXPECT_EQ(text, "n\xC3\xA9w");

    OnModal([](TKtDlgInput* box) {
        // The edit holds the new text when Cancel is pressed, so the unchanged string below shows
        // that the text is copied on OK only.
        box->EditBox->setText(QStringLiteral("changed"));
        box->CancelButton->click();
    });
    EXPECT_FALSE(ShowQ6InputDlg(&text, u"Rename", u"New name:"));
    EXPECT_EQ(text, "n\xC3\xA9w");

    bool checked = false;
    OnModal([](TKtDlgInput* box) {
        EXPECT_TRUE(box->CB->isVisible());
        EXPECT_EQ(box->CB->text(), QStringLiteral("Flatten"));
        box->CB->setChecked(true);
        // Key_Enter is the key on the number pad, which Qt reports apart from Key_Return. Both
        // have to press OK.
        QTest::keyClick(box->EditBox, Qt::Key_Enter);
    });
    EXPECT_TRUE(ShowQ6InputDlgWithCheckBox(&text, &checked, u"Copy", u"Name:", u"Flatten"));
    EXPECT_TRUE(checked);

    std::string chosen;
    OnModal([](TKtDlgInput* box) {
        EXPECT_FALSE(box->EditBox->isVisible());
        EXPECT_FALSE(box->CancelButton->isVisible());
        // The first entry is preselected, so the second is chosen to show that the answer comes
        // from the combo box and not from the default.
        box->ComboBox->setCurrentIndex(1);
        box->OkButton->click();
    });
    EXPECT_TRUE(ShowQ6InputDlgComboBox(&chosen, {"TOP", "CELL_\xC3\x84"}, u"Cell", u"Choose a cell:"));
    EXPECT_EQ(chosen, "CELL_\xC3\x84");
}

// The real box starts on the caller's choice (the first for one out of
// range), and Return takes the entry shown.
TEST(KtDlgInput, ComboBoxStartsOnTheCallersChoiceAndReturnTakesIt)
{
    const std::vector<std::u16string> names{u"B", u"TOP", u"\u00c4rger"};
    struct Case {
        size_t initial;
        std::string taken;
    };
    // The valid positions are 0 to 2. Position 7 lies past the end and falls back to the first
    // entry, so it has to give the same as 0.
    const Case cases[] = {{0, "B"}, {1, "TOP"}, {2, "\xC3\x84rger"}, {7, "B"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.initial);
        QString shown;
        OnModal([&shown](TKtDlgInput* box) {
            // Read before the key is sent, so that the entry shown at the start and the entry
            // taken are checked apart.
            shown = box->ComboBox->currentText();
            // The key goes to the combo box, which has to let it through to OK instead of using it
            // up.
            QTest::keyClick(box->ComboBox, Qt::Key_Return);
        });
        std::string chosen;
        EXPECT_TRUE(ShowQ6InputDlgComboBoxList(&chosen, names, u"Main symbol...", u"Select:", 0, c.initial));
        EXPECT_EQ(shown.toStdString(), c.taken);
        EXPECT_EQ(chosen, c.taken);
    }
}

// Works without a sink, so the refusal of an empty list is checked on the way that would open the
// real dialog.
TEST(KtDlgInput, EmptyComboListReturnsFalseWithoutBox)
{
    // A box would come up within the call.
    bool boxShown = false;
    OnModal(
        [&](TKtDlgInput* box) {
            boxShown = true;
            // Closes an unexpected box, so that the test fails at the checks below instead of
            // waiting for an answer.
            box->close();
        },
        {.mayNotCome = true});
    std::string chosen = "keep";
    EXPECT_FALSE(ShowQ6InputDlgComboBox(&chosen, {}, u"Cell", u"Choose:"));
    EXPECT_EQ(chosen, "keep");
    EXPECT_FALSE(boxShown);
}

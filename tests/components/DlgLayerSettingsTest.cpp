/*
 * Checks the layer settings dialog and the plain functions behind it against a linked list of
 * three layers. Name, index and datatype checks, default short names, fill pictures and the
 * example image are tested by direct calls. The dialog itself is driven through DoLayerSettingsDlg
 * by a handler given to OnModal beforehand, or built directly where its colour pop-up is the
 * subject. It reads a LayerSettings record that points to the edited layer and to the head of the
 * list, and changes that layer on OK. A RecordingSink set up before the dialog collects the
 * messages to compare.
 */
#include "BoxTestSupport.h"

#include "common/TestSupport.h"
#include "components/DlgColorSelect.h"
#include "components/DlgLayerSettings.h"
#include "components/KtColorPopup.h"
#include "components/KtDialogEntries.h"
#include "components/LayerListText.h"
#include "foundation/KtLayer.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using vortest::OnModal;
using vortest::RecordingSink;

namespace {

// Red sits in the lowest byte and blue in the third, so Rgb(200, 0, 255) is 200 + 65536 * 255 =
// 16711880. The parts are simply added, so each must stay within 0 to 255 or it spills into the
// next colour.
constexpr int32_t Rgb(int r, int g, int b) { return r + 256 * g + 65536 * b; }

// The tests compare whole texts, so a change of wording in the checks has to be repeated here.
const std::u16string kBadIndex = u"Invalid layer index! Must be a number between 0 and 65535.";
const std::u16string kBadDatatype = u"Invalid datatype value! Must be a number between 0 and 65535.";
const std::u16string kPairTaken = u"Index/datatype combination already exists!";
const std::u16string kNameTaken = u"Layer name already exists!";
const std::u16string kNameBracket = u"The layer name cannot contain the '(' or ')' characters!";

// Three layers: 5 "Metal", 5/2 "Via", 7 "Poly".
class Layers : public testing::Test {
protected:
    void SetUp() override
    {
        // The arguments that the tests rely on are layer number, datatype, name, fill colour, line
        // colour, fill style, line style and polarity. "Via" has equal fill and line colours while
        // "Metal" has two different ones, which decides how the dialog shows its outline colour
        // box.
        a = std::make_unique<TQ5Layer>(0, 5, 0, "Metal", Rgb(255, 0, 0), Rgb(0, 255, 0), 2, 1, false);
        b = std::make_unique<TQ5Layer>(1, 5, 2, "Via", Rgb(0, 0, 255), Rgb(0, 0, 255), 6, 0, true);
        c = std::make_unique<TQ5Layer>(2, 7, 0, "Poly", Rgb(9, 9, 9), Rgb(9, 9, 9), -1, 0, false);
        // Next is a plain pointer and the fixture keeps ownership, so a.get() can be handed out as
        // the head of the whole list for as long as the test runs.
        a->Next = b.get();
        b->Next = c.get();
    }

    std::unique_ptr<TQ5Layer> a, b, c;
};

} // namespace

TEST_F(Layers, BasicChecksComeInTheirOrder)
{
    const struct {
        const char* name;
        const char* index;
        const char* datatype;
        // The expected messages in the order they are reported. An index, datatype or pair error
        // comes first, and the bracket error is added to it rather than replacing it. With "x" and
        // "y" only the index is reported, as a bad index hides the bad datatype.
        std::vector<std::u16string> errors;
    } cases[] = {
        {"Metal", "5", "0", {}},   // unchanged: the edited layer is skipped
        {"Metal", "65535", "65535", {}},
        {"Metal", "65536", "0", {kBadIndex}},
        {"Metal", "-1", "0", {kBadIndex}},
        {"Metal", "x", "0", {kBadIndex}},
        {"Metal", "5", "65536", {kBadDatatype}},
        {"Metal", "x", "y", {kBadIndex}},
        {"M(1)", "65536", "0", {kBadIndex, kNameBracket}},
        {"Metal", "5", "2", {kPairTaken}},
        {"Poly", "9", "0", {kNameTaken}},
        {"poly", "9", "0", {}},   // names differ by case only
        {"Poly)", "7", "0", {kPairTaken, kNameBracket}},
    };
    for (const auto& t : cases) {
        // Layer a serves both as the head of the list and as the edited layer. Its own 5/0 and
        // "Metal" therefore do not count as taken, while 5/2 of b and "Poly" of c do.
        EXPECT_EQ(LayerBasicErrors(t.name, t.index, t.datatype, a.get(), a.get()), t.errors)
            << t.name << " " << t.index << " " << t.datatype;
    }
    // With default short names switched on the typed name is not checked, so "L7" passes here
    // although the next call, with the switch off, finds it taken by layer 7.
    EXPECT_TRUE(LayerShortNameErrors(true, "L7", a.get(), a.get()).empty());
    EXPECT_EQ(LayerShortNameErrors(false, "L7", a.get(), a.get()),
              std::vector<std::u16string>{u"Short layer name already exists!"});
    EXPECT_EQ(LayerShortNameErrors(false, "L(", a.get(), a.get()),
              std::vector<std::u16string>{u"The layer short name cannot contain the '(' or ')' characters!"});
    // "L5" is the short name of the edited layer itself, which is skipped.
    EXPECT_TRUE(LayerShortNameErrors(false, "L5", a.get(), a.get()).empty());
}

TEST_F(Layers, ShortNamesAndFillPictures)
{
    EXPECT_EQ(DefaultShortName(5, 0), "L5");
    // The datatype part appears only when the datatype is not 0.
    EXPECT_EQ(DefaultShortName(5, 2), "L5D2");
    EXPECT_TRUE(AllShortNamesDefault(a.get()));
    // An empty list has no layer that breaks the rule, so the answer is true.
    EXPECT_TRUE(AllShortNamesDefault(nullptr));
    b->SetShortName("VIA");
    EXPECT_FALSE(AllShortNamesDefault(a.get()));
    ApplyDefaultShortNames(a.get());
    EXPECT_EQ(b->ShortName, "L5D2");

    // Pairs of fill style and picture index. The two orders differ, for example style 0 has
    // picture 4, so a value must be converted whenever it passes between a layer and the menu.
    const int pictureOfStyle[][2] = {{-1, 0}, {0, 4}, {1, 5}, {2, 2}, {3, 1}, {4, 6}, {5, 3}, {6, 7}, {9, 0}};
    for (const auto& p : pictureOfStyle) {
        EXPECT_EQ(FillStylePicture(p[0]), p[1]) << p[0];
        // Style 9 is unknown and falls back to picture 0, which belongs to style -1. It cannot be
        // turned back into 9, so the return trip is checked for the known styles only.
        if (p[0] <= 6) {
            EXPECT_EQ(PictureFillStyle(p[1]), p[0]) << p[0];
        }
    }
}

TEST(LayerExampleImage, ShapesCombineByOrOnBlackAndByAndOnWhite)
{
    const int32_t red = Rgb(255, 0, 0), green = Rgb(0, 255, 0), yellow = Rgb(255, 255, 0);
    const auto at = [](const QImage& image, int x, int y) { return KtColorValue(QColor(image.pixel(x, y))); };
    // The first argument is a picture index and not a fill style: 0 is the solid fill, and 7
    // further down is the hollow one that belongs to style 6.
    const QImage black = LayerExample(0, red, 0, green, true);
    ASSERT_EQ(black.size(), QSize(77, 77));
    EXPECT_EQ(at(black, 5, 5), 0);
    // The mask tests just the green part, since red of the fill may be combined into the same
    // pixel.
    EXPECT_EQ(at(black, 10, 30) & green, green);    // the square's outline
    EXPECT_EQ(at(black, 30, 30), red);              // inside the square only
    EXPECT_EQ(at(black, 40, 40), red);              // inside both
    // Red 255 OR green 65280 gives 65535, which is yellow.
    EXPECT_EQ(at(black, 47, 22), yellow);           // the circle's outline over the square's fill
    // Walks left from the image border to the first lit pixel, so the test does not depend on the
    // exact column of the circle's edge. The stop at 50 ends the walk if nothing is lit, and the
    // check for 70 then fails.
    int right = 76;
    while (right > 50 && at(black, right, 47) == 0)
        --right;
    EXPECT_GE(right, 70);                           // the circle's right edge
    EXPECT_EQ(at(black, right, 47) & green, green);
    EXPECT_EQ(at(black, 74, 74), 0);

    const QImage white = LayerExample(0, red, 0, green, false);
    EXPECT_EQ(at(white, 5, 5), Rgb(255, 255, 255));
    EXPECT_EQ(at(white, 30, 30), red);
    // 255 AND 65280 have no bit in common, so the crossing turns black on a white background.
    EXPECT_EQ(at(white, 47, 22), 0);                // green AND red
    // The gaps of a hatch leave the background on white too.
    EXPECT_EQ(at(LayerExample(4, red, 0, green, false), 15, 13), Rgb(255, 255, 255));

    const QImage hollow = LayerExample(7, red, 0, green, true);
    EXPECT_EQ(at(hollow, 30, 30), 0);
    EXPECT_EQ(at(hollow, 10, 30), green);
    // A hatch leaves the background between its lines.
    const QImage hatch = LayerExample(4, red, 0, green, true);
    // Ten pixels of one column are counted. A result between 1 and 9 shows both lines and gaps
    // without fixing where the lines lie.
    int lit = 0;
    for (int y = 12; y < 22; ++y)
        lit += at(hatch, 15, y) == red;
    EXPECT_GT(lit, 0);
    EXPECT_LT(lit, 10);
}

TEST_F(Layers, DialogFillsChecksAndWritesTheLayer)
{
    vortest::VisibleMainForm main;
    b->SetShortName("VIA");
    LayerSettings s;
    s.BlackBackground = true;
    s.Layer = b.get();
    s.Layers = a.get();
    RecordingSink sink;
    // The handler has to be in place before DoLayerSettingsDlg, because that call returns only
    // after the dialog is closed. It must therefore end by closing the dialog.
    OnModal([](TDlgLayerSettings* dlg) {
        EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Layer properties..."));
        EXPECT_EQ(dlg->HelpContext(), 2470);
        EXPECT_EQ(dlg->EditLayerName->text(), QStringLiteral("Via"));
        EXPECT_EQ(dlg->EditIndex->text(), QStringLiteral("5"));
        EXPECT_EQ(dlg->EditDatatype->text(), QStringLiteral("2"));
        EXPECT_EQ(dlg->EditShortName->text(), QStringLiteral("VIA"));
        EXPECT_FALSE(dlg->CheckBox1->isChecked());
        EXPECT_TRUE(dlg->EditShortName->isEnabled());
        EXPECT_TRUE(dlg->CheckBox2->isChecked());
        // isHidden() asks about the box itself, whereas isVisible() would also be false when a
        // parent or the tab page is not showing. The box is hidden because fill and line colour
        // are equal.
        EXPECT_TRUE(dlg->PBC2->isHidden());
        EXPECT_TRUE(dlg->RadioButtonCF->isChecked());
        EXPECT_EQ(dlg->FillPicture(), 7);
        EXPECT_TRUE(dlg->BlackExample());

        // A bad index and a bracket: both messages, and the page stays.
        dlg->EditIndex->setText(QStringLiteral("65536"));
        dlg->EditLayerName->setText(QStringLiteral("Via (top)"));
        // Leaving the first page runs the basic checks. As they fail, the page index is set back
        // to 0.
        dlg->PageControl1->setCurrentIndex(1);
        EXPECT_EQ(dlg->PageControl1->currentIndex(), 0);
        // 6/0 belongs to no layer of the list, so the same page change now goes through.
        dlg->EditIndex->setText(QStringLiteral("6"));
        dlg->EditLayerName->setText(QStringLiteral("Via 2"));
        dlg->EditDatatype->setText(QStringLiteral("0"));
        dlg->PageControl1->setCurrentIndex(1);
        EXPECT_EQ(dlg->PageControl1->currentIndex(), 1);

        // The outline follows a new fill colour.
        OnModal([](TKtDlgColorSelect* color) {
            EXPECT_EQ(color->windowTitle(), QStringLiteral("Select fill color..."));
            EXPECT_EQ(color->HelpContext(), 2470);
            color->EditR->setText(QStringLiteral("200"));
            color->OkButton->click();
        });
        // This opens the colour dialog modally, hence the inner handler above it. Only red is
        // typed there, so the old fill colour (0, 0, 255) becomes (200, 0, 255).
        dlg->ShowColorDialog1Click();
        EXPECT_EQ(dlg->PBC1->Color(), Rgb(200, 0, 255));
        EXPECT_EQ(dlg->PBC2->Color(), Rgb(200, 0, 255));

        dlg->FillClick(2);
        dlg->LineStyleClick(3);
        dlg->RadioButtonDF->setChecked(true);
        dlg->CheckBox1->click();
        // The default name comes from the typed 6 and 0, not from the stored 5/2, which would give
        // "L5D2".
        EXPECT_EQ(dlg->EditShortName->text(), QStringLiteral("L6"));
        EXPECT_FALSE(dlg->EditShortName->isEnabled());
        dlg->OkButton->click();
    });
    EXPECT_TRUE(DoLayerSettingsDlg(&s));
    std::vector<std::u16string> texts;
    for (const auto& r : sink.requests) {
        texts.push_back(r.text);
        EXPECT_EQ(r.helpContext, 2470);
    }
    // Exactly two messages, both from the refused page change. The second page change and OK
    // raised none.
    EXPECT_EQ(texts, (std::vector<std::u16string>{kBadIndex, kNameBracket}));
    EXPECT_EQ(b->LongName, "Via 2");
    EXPECT_EQ(b->LayerNumber, 6);
    EXPECT_EQ(b->Datatype, 0);
    EXPECT_EQ(b->FillColor, Rgb(200, 0, 255));
    EXPECT_EQ(b->LineColor, Rgb(200, 0, 255));
    EXPECT_EQ(b->FillStyle, 2);
    EXPECT_EQ(b->LineStyle, 3);
    EXPECT_FALSE(b->Polarity);
    // Default short names are given to every layer of the layout.
    EXPECT_EQ(a->ShortName, "L5");
    EXPECT_EQ(b->ShortName, "L6");
    EXPECT_EQ(c->ShortName, "L7");
}

TEST_F(Layers, ATakenPairKeepsTheDialogOpenAndTheLayerUnchanged)
{
    vortest::VisibleMainForm main;
    LayerSettings s;
    s.Layer = a.get();
    s.Layers = a.get();
    RecordingSink sink;
    OnModal([](TDlgLayerSettings* dlg) {
        // No layer has a short name of its own here, so the box for default names starts ticked.
        EXPECT_TRUE(dlg->CheckBox1->isChecked());
        EXPECT_FALSE(dlg->CheckBox2->isChecked());
        EXPECT_FALSE(dlg->PBC2->isHidden());
        EXPECT_FALSE(dlg->BlackExample());
        // 5/2 is the pair of layer b. OK must refuse it and leave the new name unwritten too.
        dlg->EditDatatype->setText(QStringLiteral("2"));
        dlg->EditLayerName->setText(QStringLiteral("Changed"));
        dlg->OkButton->click();
        EXPECT_TRUE(dlg->isVisible());
        dlg->CancelButton->click();
    });
    EXPECT_FALSE(DoLayerSettingsDlg(&s));
    ASSERT_EQ(sink.requests.size(), 1u);
    EXPECT_EQ(sink.requests[0].text, kPairTaken);
    EXPECT_EQ(a->LongName, "Metal");
    EXPECT_EQ(a->Datatype, 0);
}

TEST_F(Layers, ColourBoxesOpenThePopupBelowThemselves)
{
    LayerSettings s;
    s.Layer = a.get();
    s.Layers = a.get();
    TDlgLayerSettings dlg(nullptr);
    dlg.DlgInit(&s);
    dlg.show();
    // The window has to be on the screen before mouse events are sent and global positions are
    // compared.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg, vortest::kEventWaitMs));
    QTest::mouseClick(dlg.PBC2, Qt::LeftButton, {}, QPoint(3, 3));
    TKtColorPopup* popup = dlg.ColorPopup();
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(popup->isVisible());
    EXPECT_EQ(popup->Target(), dlg.PBC2);
    // The pop-up's top left corner meets the lower left corner of the box, in screen coordinates.
    EXPECT_EQ(popup->pos(), dlg.PBC2->mapToGlobal(QPoint(0, dlg.PBC2->height())));
    QTest::mouseClick(popup, Qt::LeftButton, {}, QPoint(0, 63));
    EXPECT_EQ(dlg.PBC2->Color(), Rgb(255, 0, 0));
    // Pixel (10, 30) lies on the square's outline. Red AND white stays red.
    EXPECT_EQ(KtColorValue(QColor(dlg.Example().pixel(10, 30))), Rgb(255, 0, 0));   // the outline on white

    // The same pop-up serves the fill box next.
    QTest::mouseClick(dlg.PBC1, Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_EQ(dlg.ColorPopup(), popup);
    EXPECT_EQ(popup->Target(), dlg.PBC1);
    QTest::keyClick(popup, Qt::Key_Escape);
    EXPECT_FALSE(popup->isVisible());
    // Escape closes the pop-up without a choice, so the fill keeps the red it had from the start.
    EXPECT_EQ(dlg.PBC1->Color(), Rgb(255, 0, 0));

    // The hollow item of the fill menu shows no picture; choosing it leaves
    // the example with outlines only.
    const QList<QAction*> fills = dlg.FillMenu->actions();
    ASSERT_EQ(fills.size(), 8);
    EXPECT_FALSE(fills[6]->icon().isNull());
    EXPECT_TRUE(fills[7]->icon().isNull());
    fills[7]->trigger();
    EXPECT_EQ(dlg.FillPicture(), 7);
    EXPECT_EQ(KtColorValue(QColor(dlg.Example().pixel(30, 30))), Rgb(255, 255, 255));
    EXPECT_EQ(dlg.LineMenu->actions().size(), 5);
    EXPECT_EQ(dlg.LineMenu->actions()[4]->text(), QStringLiteral("dash-dot-dot"));
}

TEST_F(Layers, TypedLayerListsAreParsedAndChecked)
{
    using E = TLayerListEntry;
    // A number ends after three digits and the next digit starts a new entry, so "1234" gives 123
    // and 4. In the same way "44/5555" below gives 44/555 followed by 5.
    EXPECT_EQ(ParseLayerList("1234"), (std::vector<E>{{123, 0}, {4, 0}}));
    EXPECT_EQ(ParseLayerList("5/"), (std::vector<E>{{5, 0}}));
    EXPECT_EQ(ParseLayerList("/7"), (std::vector<E>{{7, 0}}));
    EXPECT_EQ(ParseLayerList(" 1, 2/3;44/5555 ,"), (std::vector<E>{{1, 0}, {2, 3}, {44, 555}, {5, 0}}));
    EXPECT_TRUE(ParseLayerList(" ,;/").empty());

    const std::u16string hint = u"\nPlease enter indices separated by spaces, colons or semicolons.";
    // Typed lists accept values up to 255, while the dialog's own fields go up to 65535.
    EXPECT_EQ(AddLayersListError("256", a.get()), u"Index must be between 0 and 255." + hint);
    EXPECT_EQ(AddLayersListError("1/256", a.get()), u"Datatype values must be between 0 and 255.");
    EXPECT_EQ(AddLayersListError("9 5/2", a.get()), u"Layer 5/2 already exists!" + hint);
    EXPECT_EQ(AddLayersListError("7", a.get()), u"Layer 7 already exists!" + hint);
    // A list without entries gets the hint alone, and substr(1) drops the line break that
    // otherwise parts it from the message.
    EXPECT_EQ(AddLayersListError(" ;", a.get()), hint.substr(1));
    // Entries are compared with the existing layers and not with each other.
    EXPECT_EQ(AddLayersListError("8 8", a.get()), u"");   // twice: two new layers

    EXPECT_EQ(RemoveLayersListError("256", a.get()), u"Index must be between 0 and 255.");
    // Layer 5 exists, so the check goes on and stops at 5/3. Removal messages carry no hint.
    EXPECT_EQ(RemoveLayersListError("5 5/3", a.get()), u"Layer 5/3 does not exist!");
    EXPECT_EQ(RemoveLayersListError("8", a.get()), u"Layer 8 does not exist!");
    EXPECT_EQ(RemoveLayersListError("5/2 7", a.get()), u"");
}

/*
 * Checks how a linked list of layers becomes a combo box with colour swatches and how the chosen
 * position is turned back into a layer id. The same list then goes through the selection box,
 * first built directly, then worked as a real modal box, then answered by a sink. Ids, mask layers
 * and list positions are all different numbers here, so mixing them up would show. A result of -1
 * means that no layer was chosen.
 */
#include "BoxTestSupport.h"

#include "components/KtDlgSelectLayer.h"
#include "foundation/KtLayer.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using vortest::OnModal;
using vortest::RecordingSink;

namespace {

// Layers with ids 3, 7 and 9 on mask layers 30, 70 and 90; the second is
// solid red with a blue outline, the third has no long name.
class LayerList : public testing::Test {
protected:
    void SetUp() override
    {
        a = std::make_unique<TQ5Layer>(3, 30, 0, "Metal 1", -1, -1, -1, 0, true);
        // The lowest byte of a colour is red: 0x0000FF is the red fill and 0xFF0000 the blue
        // outline.
        b = std::make_unique<TQ5Layer>(7, 70, 0, "Poly", 0x0000FF, 0xFF0000, -1, 0, true);
        c = std::make_unique<TQ5Layer>(9, 90, 0, "", -1, -1, -1, 0, true);
        // Cleared explicitly so that the combo box has to make up a name from the id.
        c->SetLongName("");
        // Next is a plain pointer, and the layers stay owned by the fixture. The third is the end
        // of the list.
        a->Next = b.get();
        b->Next = c.get();
    }

    std::unique_ptr<TQ5Layer> a, b, c;
};

} // namespace

TEST_F(LayerList, ComboListsLayersWithSwatches)
{
    TKtDlgBase dlg(nullptr);
    QComboBox combo(&dlg);
    // Returns the number of entries. The 7 is the id to preselect, found at position 1.
    EXPECT_EQ(dlg.FillComboBoxExWithLayers(&combo, a.get(), 7), 3);
    ASSERT_EQ(combo.count(), 3);
    EXPECT_EQ(combo.currentIndex(), 1);
    EXPECT_EQ(combo.itemText(0), QStringLiteral("Metal 1"));
    EXPECT_EQ(combo.itemText(1), QStringLiteral("Poly"));
    EXPECT_EQ(combo.itemText(2), QStringLiteral("Layer 9"));   // the id, not the layer number
    ASSERT_EQ(dlg.LyrImages.size(), 3u);

    // The swatch: the fill inside the outline, transparent around it.
    const QImage swatch = dlg.LyrImages[1].toImage();
    const qreal dpr = dlg.LyrImages[1].devicePixelRatio();
    // The swatch is 22 by 16 in logical pixels and is drawn at the screen's resolution: at a ratio
    // of 2 the image has 44 by 32.
    EXPECT_EQ(swatch.size(), QSize(static_cast<int>(22 * dpr), static_cast<int>(16 * dpr)));
    const QColor inside = swatch.pixelColor(swatch.width() / 2, swatch.height() / 2);
    EXPECT_EQ(inside, QColor(255, 0, 0));
    EXPECT_EQ(swatch.pixelColor(0, 0).alpha(), 0);
    EXPECT_FALSE(combo.itemIcon(1).isNull());

    // The position is counted along the list that is passed in, not along the one that filled the
    // combo box. Position 2 is therefore id 9 from the first layer, but lies past the end when
    // counting starts at the second.
    EXPECT_EQ(dlg.GetLayerIndex(&combo, a.get()), 7);
    combo.setCurrentIndex(2);
    EXPECT_EQ(dlg.GetLayerIndex(&combo, a.get()), 9);
    EXPECT_EQ(dlg.GetLayerIndex(&combo, b.get()), -1);   // the list is shorter than the position
    combo.setCurrentIndex(-1);
    EXPECT_EQ(dlg.GetLayerIndex(&combo, a.get()), -1);

    // An id that no layer has selects the first entry.
    EXPECT_EQ(dlg.FillComboBoxExWithLayers(&combo, a.get(), 42), 3);
    EXPECT_EQ(combo.currentIndex(), 0);

    // An empty list also has to clear the three entries of the filling before, or the old layers
    // could still be chosen.
    EXPECT_EQ(dlg.FillComboBoxExWithLayers(&combo, nullptr, 7), 0);
    EXPECT_EQ(combo.count(), 0);
    EXPECT_EQ(combo.currentIndex(), -1);
    EXPECT_EQ(dlg.GetLayerIndex(&combo, nullptr), -1);
}

TEST_F(LayerList, SelectLayerBox)
{
    // The variable also carries the starting choice in: id 9 is at position 2.
    int result = 9;
    TKtDlgSelectLayer box(nullptr, a.get(), &result);
    EXPECT_EQ(box.windowTitle(), QStringLiteral("Change layer..."));
    EXPECT_EQ(box.LabelSelectLayer->text(), QStringLiteral("Select a layer:"));
    EXPECT_EQ(box.LayerCombo->currentIndex(), 2);
    EXPECT_EQ(box.size(), QSize(303, 106));
    EXPECT_TRUE(box.HelpButton->isHidden());
    // No Help button here, so Cancel ends up at 207 and OK 90 further left at 117.
    EXPECT_EQ(box.OkButton->x(), 303 - 96 - 90);
    EXPECT_EQ(box.CancelButton->x(), 303 - 96);
}

TEST_F(LayerList, DoSelectLayerDlgAnswers)
{
    // Layer 7 is still selected when Cancel is pressed, so the -1 has to come from the button and
    // not from an empty selection.
    OnModal([](TKtDlgSelectLayer* box) {
        EXPECT_EQ(box->LayerCombo->currentIndex(), 1);
        box->CancelButton->click();
    });
    EXPECT_EQ(DoSelectLayerDlg(a.get(), 7), -1);

    QString title;
    OnModal([&](TKtDlgSelectLayer* box) {
        title = box->windowTitle();
        // Position 2 stands for id 9, the value the function returns.
        box->LayerCombo->setCurrentIndex(2);
        box->OkButton->click();
    });
    EXPECT_EQ(DoSelectLayerDlg(a.get(), 7, u"Move to layer"), 9);
    EXPECT_EQ(title, QStringLiteral("Move to layer"));

    // Escape cancels; OK with no layers at all gives -1 too.
    OnModal([](TKtDlgSelectLayer* box) { QTest::keyClick(box, Qt::Key_Escape); });
    EXPECT_EQ(DoSelectLayerDlg(a.get(), 3), -1);
    OnModal([](TKtDlgSelectLayer* box) { box->OkButton->click(); });
    EXPECT_EQ(DoSelectLayerDlg(nullptr, 3), -1);
}

TEST_F(LayerList, SinkSeesLayerChoice)
{
    RecordingSink sink;
    TKtBoxAnswer cancel;
    cancel.modalResult = mrCancel;
    // The cancelled answer names a layer too. The call must still return -1, so the button is
    // looked at first.
    cancel.layerId = 9;
    TKtBoxAnswer ok;
    ok.modalResult = mrOk;
    ok.layerId = 9;
    sink.answers = {cancel, ok};
    EXPECT_EQ(DoSelectLayerDlg(a.get(), 7, u"Pick"), -1);
    EXPECT_EQ(DoSelectLayerDlg(a.get(), 7), 9);
    ASSERT_EQ(sink.requests.size(), 2u);
    EXPECT_EQ(sink.requests[0].kind, TKtBoxRequest::SelectLayer);
    // The request points to the caller's own list, so it may be read only as long as the layers
    // exist.
    EXPECT_EQ(sink.requests[0].layers, a.get());
    EXPECT_EQ(sink.requests[0].selectedLayerId, 7);
    EXPECT_EQ(sink.requests[0].caption, u"Pick");
}

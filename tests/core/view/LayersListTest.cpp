// The layer list the layout fills: captions, state images and swatches,
// and the layer choice boxes.
#include "core/document/Q5Layout.h"
#include "foundation/KtLayer.h"

#include <QComboBox>
#include <QListWidget>

#include <gtest/gtest.h>

namespace {

// Follows one list through filling, refilling and updating. The number under UserRole adds up a
// row's states: 4 for the current layer, and 3 for hidden and locked together.
TEST(LayersList, CaptionsStatesAndSwatches)
{
    TQ5Layout layout;
    layout.AddLayer(5, 0, u"Poly");
    layout.AddLayer(7, 0, u"Metal");
    QListWidget list;
    list.setIconSize(QSize(25, 20));
    layout.LayerListView = &list;
    // Chosen before the list is filled, so that row 0 starts out as the current one.
    layout.SelectLayer(0);
    layout.InitializeLayerListView(true);
    ASSERT_EQ(list.count(), 2);
    EXPECT_EQ(list.item(0)->text().toStdString(), "5 - Poly");
    EXPECT_EQ(list.item(0)->data(Qt::UserRole).toInt(), 4);
    EXPECT_EQ(list.item(1)->data(Qt::UserRole).toInt(), 0);
    const QPixmap swatch = list.item(0)->data(Qt::DecorationRole).value<QPixmap>();
    // Divided by the pixel ratio, the size holds on screens of any density.
    EXPECT_EQ(swatch.width() / swatch.devicePixelRatio(), 26);   // 1.3 x 20, rounded
    EXPECT_EQ(swatch.height() / swatch.devicePixelRatio(), 20);

    // One datatype not 0 switches every caption to number/datatype.
    layout.AddLayer(5, 2, u"Poly B");
    // The sorted chain may begin with another layer, so the result is stored back. Layer 5/2,
    // added last, now stands before 7.
    layout.Layers = layout.SortLayers(layout.Layers);
    layout.InitializeLayerListView(true);
    ASSERT_EQ(list.count(), 3);
    EXPECT_EQ(list.item(0)->text().toStdString(), "5/0 - Poly");
    EXPECT_EQ(list.item(1)->text().toStdString(), "5/2 - Poly B");
    // False leaves the numbers out of the captions.
    layout.InitializeLayerListView(false);
    EXPECT_EQ(list.item(0)->text().toStdString(), "Poly");

    // Current + hidden + locked.
    layout.GetLayerFromButton(0)->Visible = false;
    layout.GetLayerFromButton(0)->Locked = true;
    layout.UpdateLayerListView();
    // 4 + 3: current, hidden and locked at once.
    EXPECT_EQ(list.item(0)->data(Qt::UserRole).toInt(), 7);
    layout.SelectLayer(2);
    layout.UpdateLayerListView();
    // Once another layer is current, row 0 loses its 4 and keeps 7 - 4 = 3.
    EXPECT_EQ(list.item(0)->data(Qt::UserRole).toInt(), 3);
    EXPECT_EQ(list.item(2)->data(Qt::UserRole).toInt(), 4);
    EXPECT_EQ(list.currentRow(), 2);
}

TEST(LayersList, ChoiceBoxes)
{
    TQ5Layout layout;
    layout.AddLayer(1, 0, u"");
    TQ5Layer* second = layout.AddLayer(2, 0, u"Second");
    // With no long name the caption falls back to the layer's Id.
    second->LongName.clear();
    QComboBox box;
    EXPECT_EQ(layout.FillComboBoxWithLayers(&box, second->Id), 2);
    EXPECT_EQ(box.currentIndex(), 1);
    EXPECT_EQ(box.itemText(1).toStdString(), "Layer " + std::to_string(second->Id));
    // No layer has the Id 99, so the first entry is chosen. This call passes true, and the entries
    // then carry icons.
    EXPECT_EQ(layout.FillComboBoxWithLayers(&box, 99, true), 2);
    EXPECT_EQ(box.currentIndex(), 0);
    EXPECT_FALSE(box.itemIcon(0).isNull());
}

} // namespace

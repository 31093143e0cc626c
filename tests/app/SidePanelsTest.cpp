// The side panels of the main window: where they dock, how layout windows
// bind them, and the commands of the symbols and layers panels.
#include "AppTestSupport.h"

#include "app/UnitCommentsPanel.h"
#include "app/UnitLayersPanel.h"
#include "app/UnitLayoutWindow.h"
#include "app/UnitLibrariesPanel.h"
#include "app/UnitObjectsPanel.h"
#include "app/UnitSymbolsPanel.h"
#include "components/KtDialogEntries.h"
#include "components/KtDlgBase.h"
#include "components/KtLayerSwatch.h"
#include "core/document/Q5Engine.h"
#include "core/objects/DpBox.h"
#include "core/view/Q6CommentsPanel.h"
#include "core/view/Q6ObjectPanel.h"
#include "core/view/Q6SymbolPanel.h"
#include "foundation/KtLayer.h"

#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace apptest;

// Fixture for tests that work the side panels of a running main window. It starts the window, puts
// in a dialog hook that notes which dialog was asked for and returns false, and gives the earlier
// hook back at the end. The tests then reach the panels through their global pointers and the
// window through form.
class SidePanels : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        // A fatal failure here makes GoogleTest skip the test body, so the tests can use form and
        // the panel pointers without checking them again.
        ASSERT_NE(Start(), nullptr);
        oldHook_ = SetDialogHook([this](const char* entry, void*) {
            dialogs.emplace_back(entry);
            return false;
        });
    }
    void TearDown() override
    {
        // The hook's lambda holds this, so it has to go before the fixture does. Restoring here
        // also undoes a hook that a test has put in itself.
        SetDialogHook(oldHook_);
        MainWindowTest::TearDown();
    }
    TLayoutWindow* NewWindow()
    {
        form->FileNewExecute();
        // Relies on File New adding its window at the end of the list.
        return form->LayoutWindows().back();
    }
    // A click at x on a row of the layer list.
    QPoint LayerPoint(int row, int x) const
    {
        // The row's rectangle comes from the list's current layout, so the tests size, show and
        // refresh the panel first. The point is in viewport coordinates, which is where the clicks
        // are sent.
        QListWidget* list = LayersPanel->LayerListView;
        return {x, list->visualItemRect(list->item(row)).center().y()};
    }

    // Entry names in the order the dialogs were asked for; empty means that none was.
    std::vector<std::string> dialogs;
    TKtDialogHook oldHook_;
};

TEST_F(SidePanels, DockAsAtTheFirstStartAndFollowTheActiveWindow)
{
    EXPECT_EQ(SymbolsPanel->GetDock(), form->DockPanelLeft);
    EXPECT_EQ(ObjectsPanel->GetDock(), form->DockPanelLeft);
    EXPECT_EQ(LayersPanel->GetDock(), form->DockPanelRight);
    EXPECT_EQ(LibrariesPanel->GetDock(), form->DockPanelRight);
    EXPECT_EQ(CommentsPanel->GetDock(), form->DockPanelRight);
    EXPECT_EQ(CurrentSymbolPanel, SymbolsPanel->SymbolPanel);

    TLayoutWindow* first = NewWindow();
    TQ5Layout* a = first->TheLayout();
    // The binding need not be complete when File New returns, so the test waits for it before
    // comparing the pointers.
    ASSERT_TRUE(WaitFor([&] { return a->ObjectView != nullptr; }));
    EXPECT_EQ(a->ObjectView, ObjectsPanel->ObjectViewPanel);
    EXPECT_EQ(a->CommentsView, CommentsPanel->CommentsViewPanel);
    EXPECT_TRUE(WaitFor([&] { return a->LayerListView == LayersPanel->LayerListView; }));
    EXPECT_EQ(LayersPanel->LayerListView->count(), a->GetNumLayers());

    TLayoutWindow* second = NewWindow();
    ASSERT_TRUE(WaitFor([&] { return second->TheLayout()->ObjectView != nullptr; }));
    // The panels serve one layout at a time: once the second window is bound, the first layout's
    // three pointers must be null.
    EXPECT_EQ(a->ObjectView, nullptr);
    EXPECT_EQ(a->CommentsView, nullptr);
    EXPECT_EQ(a->LayerListView, nullptr);

    // Rows of the symbol tree belong to the active window's layout.
    const std::vector<SymTreeItem>& rows = SymbolsPanel->SymbolPanel->Rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].symbol, second->TheLayout()->Symbols);

    // Closed windows leave nothing of their layouts in the panels.
    const int lastLayers = a->GetNumLayers();
    // The first window closes last, so it is the count of its layers that the clipboard layout is
    // compared with.
    second->close();
    first->close();
    ASSERT_TRUE(WaitFor([&] { return form->LayoutWindows().empty(); }));
    EXPECT_TRUE(ObjectsPanel->ObjectViewPanel->Items().empty());
    EXPECT_TRUE(CommentsPanel->CommentsViewPanel->Items.empty());
    EXPECT_TRUE(SymbolsPanel->SymbolPanel->Rows().empty());
    // The last layout's layers stay in the clipboard layout for File New:
    // the layers panel lists them, and its buttons act on them.
    TQ5Layout* clip = form->ClipboardLayout();
    ASSERT_TRUE(WaitFor([&] { return clip->LayerListView == LayersPanel->LayerListView; }));
    EXPECT_EQ(LayersPanel->LayerListView->count(), clip->GetNumLayers());
    EXPECT_EQ(clip->GetNumLayers(), lastLayers);
    // Brings the enabled states up to date now that no window is open, before the buttons are
    // read.
    form->UpdateActions();
    for (QAction* button : {LayersPanel->ActionShowAll, LayersPanel->ActionHideAll, LayersPanel->ActionProperties,
                            LayersPanel->ActionAdd, LayersPanel->ActionRemove})
        EXPECT_TRUE(button->isEnabled()) << button->text().toStdString();
    TQ5Layout* next = NewWindow()->TheLayout();
    EXPECT_TRUE(WaitFor([&] { return next->LayerListView == LayersPanel->LayerListView; }));
    // The new window's layout has taken over the list widget, so the clipboard layout must have
    // let go of it.
    EXPECT_NE(clip->LayerListView, LayersPanel->LayerListView);
}

TEST_F(SidePanels, DeletingTheActiveFirstSymbolOfTheListActivatesTheSecond)
{
    TLayoutWindow* w = NewWindow();
    TQ5Layout* layout = w->TheLayout();
    ASSERT_TRUE(WaitFor([&] { return Engine->GetActiveLayout() == layout; }));
    layout->AddSymbol(1, "Alpha");
    layout->AddSymbol(2, "Beta");
    TQ6SymbolPanel* panel = SymbolsPanel->SymbolPanel;

    // Tree mode offers no "Delete"; list mode no "Expand" and "Collapse".
    panel->PopupSymbol = layout->Symbols;
    panel->PopupRow = 0;
    SymbolsPanel->UpdateActions();
    EXPECT_FALSE(SymbolsPanel->DeleteDefinition->isVisible());
    EXPECT_TRUE(SymbolsPanel->Expand->isVisible());
    SymbolsPanel->ShowListExecute();
    SymbolsPanel->UpdateActions();
    EXPECT_TRUE(SymbolsPanel->DeleteDefinition->isVisible());
    EXPECT_FALSE(SymbolsPanel->Expand->isVisible());
    EXPECT_FALSE(SymbolsPanel->Collapse->isVisible());
    EXPECT_FALSE(SymbolsPanel->BtnExpandAll->isVisible());

    // In list mode index 0 is Alpha, while row 0 of the tree is the layout's own Symbols entry.
    // Alpha has to be active and first, as the test is about which symbol takes over when both
    // hold.
    panel->SelectSymbolInList(0);
    ASSERT_EQ(layout->GetActiveSymbol()->Name, "Alpha");
    panel->PopupSymbol = layout->GetActiveSymbol();
    panel->PopupRow = 0;
    // The answer to the question the delete command asks before it removes Alpha.
    sink.answers = {mrYes};
    SymbolsPanel->DeleteDefinitionExecute();
    EXPECT_EQ(layout->FindSymbol("Alpha"), nullptr);
    ASSERT_NE(layout->GetActiveSymbol(), nullptr);
    EXPECT_EQ(layout->GetActiveSymbol()->Name, "Beta");
    // The panel must forget the deleted symbol, or a later menu command would work on a pointer to
    // something that is gone.
    EXPECT_EQ(panel->PopupSymbol, nullptr);

    // A placed symbol is refused with the warning.
    TQ5Symbol* beta = layout->FindSymbol("Beta");
    layout->SetActiveSymbol(layout->Symbols);
    TQ5Symbol* gamma = layout->AddSymbol(3, "Gamma");
    // Gamma places Beta by its index, and its list of subsymbols is then updated. From here on
    // Beta counts as called by another symbol.
    vortest::Stored(gamma->AddSymbolRef(beta->Index, nullptr).Record());
    EXPECT_TRUE(gamma->UpdateSubsymbolList().Stored());
    panel->PopupSymbol = beta;
    // Drops the text left by the first deletion, so that a size of one shows that the warning came
    // alone, without a question before it.
    sink.texts.clear();
    SymbolsPanel->DeleteDefinitionExecute();
    ASSERT_EQ(sink.texts.size(), 1u);
    EXPECT_EQ(sink.texts[0], "This symbol is called by other symbols and cannot be deleted.");
    EXPECT_NE(layout->FindSymbol("Beta"), nullptr);
}

TEST_F(SidePanels, DebugListBesideCopyAsListsTheChosenSymbol)
{
    TLayoutWindow* w = NewWindow();
    TQ5Layout* layout = w->TheLayout();
    ASSERT_TRUE(WaitFor([&] { return Engine->GetActiveLayout() == layout; }));
    TQ5Symbol* alpha = layout->AddSymbol(4, "Alpha");
    std::vector<std::string> items;
    // Separators become "-" entries, so the check of the next entry also fails if a separator
    // stands between the two commands.
    for (QAction* a : SymbolsPanel->TreeviewPopup->actions())
        items.push_back(a->isSeparator() ? "-" : a->text().toStdString());
    const auto copyAs = std::find(items.begin(), items.end(), "Copy as");
    ASSERT_NE(copyAs, items.end());
    ASSERT_NE(copyAs + 1, items.end());
    EXPECT_EQ(*(copyAs + 1), "Debug list");

    // The command depends on the chosen symbol: null disables it, Alpha enables it. Triggering a
    // disabled QAction does nothing, which is why the second check is an ASSERT.
    SymbolsPanel->SymbolPanel->PopupSymbol = nullptr;
    SymbolsPanel->UpdateActions();
    EXPECT_FALSE(SymbolsPanel->ActionDebugList->isEnabled());
    SymbolsPanel->SymbolPanel->PopupSymbol = alpha;
    SymbolsPanel->UpdateActions();
    ASSERT_TRUE(SymbolsPanel->ActionDebugList->isEnabled());
    SymbolsPanel->ActionDebugList->trigger();
    // The listing goes to the memo of the layout window; index 4 is the number given to AddSymbol
    // above.
    EXPECT_TRUE(w->Memo()->toPlainText().contains(QStringLiteral("Symbol name: Alpha, Symbol index: 4")))
        << w->Memo()->toPlainText().toStdString();
}

TEST_F(SidePanels, LayerRowsSelectShowAndLockByThirdsOfTheStateImage)
{
    TQ5Layout* layout = NewWindow()->TheLayout();
    // The clicks below need a row 1, however many layers File New has brought.
    while (layout->GetNumLayers() < 2)
        layout->AddLayer(-1, 0, u"");
    // Row 0 is made current first, so that the click on row 1 has a change to show.
    layout->SelectLayer(0);
    LayersPanel->resize(240, 300);
    LayersPanel->show();
    LayersPanel->LayersRefresh();
    QListWidget* list = LayersPanel->LayerListView;
    ASSERT_EQ(layout->LayerListView, list);
    ASSERT_EQ(list->count(), layout->GetNumLayers());
    TQ5Layer* second = layout->GetLayerFromButton(1);
    // The three clicks fall at x = 2, w / 2 and w - 2, one in each third of the state image: the
    // left selects the layer, the middle switches its visibility, the right its lock.
    const int w = TLayersPanel::kStateWidth;

    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, LayerPoint(1, 2));
    EXPECT_EQ(layout->CurrentLayer, second);
    EXPECT_TRUE(second->Visible);
    // The item's user role holds the state of the row as a number: 4 for this selected, visible
    // layer. Hiding it adds 2 and locking it adds 1, so the clicks below lead to 6 and then 4 + 2
    // + 1 = 7.
    EXPECT_EQ(list->item(1)->data(Qt::UserRole).toInt(), 4);

    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, LayerPoint(1, w / 2));
    EXPECT_FALSE(second->Visible);
    EXPECT_EQ(list->item(1)->data(Qt::UserRole).toInt(), 6);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, LayerPoint(1, w - 2));
    EXPECT_TRUE(second->Locked);
    EXPECT_EQ(list->item(1)->data(Qt::UserRole).toInt(), 7);

    // A double-click on the state image opens no dialog; on the caption it
    // opens the layer's properties.
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, LayerPoint(0, 2));
    EXPECT_TRUE(dialogs.empty());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, LayerPoint(0, w + 40));
    EXPECT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(form->ClickedLayerIndex, 0);
}

} // namespace

namespace {

TEST_F(SidePanels, KindButtonsFilterTheObjectListAndWrapByFourAtLeast)
{
    TLayoutWindow* w = NewWindow();
    TQ5Layout* layout = w->TheLayout();
    ASSERT_TRUE(WaitFor([&] { return layout->ObjectView == ObjectsPanel->ObjectViewPanel; }));
    TQ5Symbol* main = layout->GetActiveSymbol();
    vortest::Stored(main->AddRectangle(0, 0, 1000, 1000, 0).Record());
    // Room for a record built by hand: 64 words of 8 bytes, zeroed and aligned for the TDpBox laid
    // over them. Assign fills in the box, and the builder only hands its pointer on to AddObject.
    alignas(8) uint64_t words[64] = {};
    auto* box = reinterpret_cast<TDpBox*>(words);
    box->Assign(0, 0, 2000, 1000, 30, 0);
    ASSERT_NE(main->AddObject(vorrec::Build([r = box] { return r; })).Record(), nullptr);
    // The objects went straight into the symbol, so the list is refilled here before it is
    // counted.
    layout->FillObjectView(-1);
    ASSERT_EQ(ObjectsPanel->ObjectViewPanel->Items().size(), 2u);

    // "Boxes" off keeps the rectangles; "Rectangles" off hides them.
    QAction* boxes = ObjectsPanel->KindActions[1];
    QAction* rectangles = ObjectsPanel->KindActions[0];
    EXPECT_EQ(boxes->text().toStdString(), "Boxes");
    boxes->trigger();
    EXPECT_FALSE(boxes->isChecked());
    EXPECT_EQ(ObjectsPanel->ObjectViewPanel->Items().size(), 1u);
    // With both kinds off the list goes from one entry to none; showing all brings back both
    // without another refill by the test.
    rectangles->trigger();
    EXPECT_TRUE(ObjectsPanel->ObjectViewPanel->Items().empty());
    ObjectsPanel->ActShowAllExecute();
    EXPECT_EQ(ObjectsPanel->ObjectViewPanel->Items().size(), 2u);

    ObjectsPanel->ShowHidePanel->resize(50, ObjectsPanel->ShowHidePanel->height());
    // Even at a width of 50 the buttons stand four to a row: number 3 is still in the first row
    // and number 4 starts the second. Five rows of four mean 17 to 20 buttons.
    ObjectsPanel->ShowHidePanelResize();
    EXPECT_EQ(ObjectsPanel->KindButtons[3]->y(), 0);
    EXPECT_EQ(ObjectsPanel->KindButtons[4]->y(), TObjectsPanel::kButtonSize);
    EXPECT_EQ(ObjectsPanel->ShowHidePanel->height(), 5 * TObjectsPanel::kButtonSize);
}

// A layer's new colour, chosen in its properties from the layers panel,
// reaches the object list's swatches at once, as it reaches the layer list.
TEST_F(SidePanels, TheObjectListTakesALayersNewColour)
{
    TQ5Layout* layout = NewWindow()->TheLayout();
    ASSERT_TRUE(WaitFor([&] { return layout->ObjectView == ObjectsPanel->ObjectViewPanel; }));
    layout->SelectLayer(0);
    ASSERT_TRUE(layout->GetActiveSymbol()->AddRectangle(0, 0, 1000, 1000, layout->Layers->Id).Stored());
    layout->FillObjectView(-1);
    TQ6ObjectPanel* objects = ObjectsPanel->ObjectViewPanel;
    ASSERT_FALSE(objects->LayerImages.empty());
    // Kept as an image of its own, to be compared after the panel has renewed its swatches.
    const QImage before = objects->LayerImages[0].toImage();
    LayersPanel->resize(240, 300);
    LayersPanel->show();
    LayersPanel->LayersRefresh();

    // Plays the user in the properties dialog: it edits the layer in the record and returns true,
    // the sign of an accepted change. The hook it replaces need not be kept, as TearDown restores
    // the one from before SetUp.
    SetDialogHook([](const char* entry, void* record) {
        if (std::string(entry) != "DoLayerSettingsDlg")
            return false;
        TQ5Layer* layer = static_cast<LayerSettings*>(record)->Layer;
        // Picks whichever of the two colours the layer does not have yet, so the swatch is bound
        // to change: 0x00FF00 becomes 0xFF00FF, and any other colour becomes 0x00FF00.
        layer->FillColor = layer->FillColor == 0x00FF00 ? 0xFF00FF : 0x00FF00;
        layer->LineColor = layer->FillColor;
        return true;
    });
    // Taken before the double-click, so that refreshes from the set-up above do not end the wait
    // too early.
    const int refreshes = form->LayersRefreshCount;
    QTest::mouseDClick(LayersPanel->LayerListView->viewport(), Qt::LeftButton, {},
                       LayerPoint(0, TLayersPanel::kStateWidth + 40));
    ASSERT_TRUE(WaitFor([&] { return form->LayersRefreshCount > refreshes; }));
    ASSERT_FALSE(objects->LayerImages.empty());
    const QImage after = objects->LayerImages[0].toImage();
    EXPECT_NE(after, before);
    // The expected swatch is drawn from the changed layer at the panel's own pixel ratio and size,
    // as the images are compared pixel by pixel. The test does not refill the list itself, so the
    // new swatch must come from the layer refresh.
    EXPECT_EQ(after, KtLayerSwatch(*layout->Layers, objects->devicePixelRatioF(), TKtDlgBase::kSwatchWidth,
                                   TKtDlgBase::kSwatchHeight)
                         .toImage());
}

} // namespace

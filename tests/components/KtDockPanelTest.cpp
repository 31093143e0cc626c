/*
 * Runs the docks inside a real main window: toolbars that change edges, hide, float and keep their
 * placement in the settings, panels that dock as tabs, and the status line of the bottom dock. The
 * docks stand in one shared list, and a toolbar is looked up by name through all of it, whichever
 * dock is asked. Placement goes from SaveState through the settings to RestoreState, which returns
 * the visibility for the caller to apply. Many sizes are known only after the window has been laid
 * out, so the tests show it and process events before they measure.
 */
#include "components/KtDockPanel.h"
#include "components/KtFloatingTabWindow.h"
#include "components/KtToolBar.h"

#include "common/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

// The editor's arrangement: four docks with 28-pixel buttons, five toolbars
// at the top and "Mode" at the left.
class Docks : public testing::Test {
protected:
    void SetUp() override
    {
        // The path applies to settings objects created afterwards, so it is set before anything
        // else. Each test gets its own empty directory and neither sees nor changes the settings
        // of the user.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(settingsDir.Path().string()));
        Build();
    }

    // Kept apart from SetUp so that a test can destroy the window and build a fresh one on the
    // same settings.
    void Build()
    {
        window = std::make_unique<QMainWindow>();
        window->setCentralWidget(new QWidget);
        // The order of creation is also the order of the shared dock list, which the first test
        // relies on.
        top = new TKtDockPanel(window.get(), TKtDockAlign::Top);
        left = new TKtDockPanel(window.get(), TKtDockAlign::Left);
        bottom = new TKtDockPanel(window.get(), TKtDockAlign::Bottom);
        right = new TKtDockPanel(window.get(), TKtDockAlign::Right);
        // Set before the toolbars are added, so that their buttons are created for this size.
        for (TKtDockPanel* dock : {top, left, bottom, right})
            dock->SetButtonSize(28, 28);
        for (const char* name : {"File", "Edit", "Layout", "Arrange", "View"})
            AddButtons(top->AddToolBar(name), 3);
        AddButtons(left->AddToolBar("Mode"), 4);
        window->resize(1200, 800);
        window->show();
        // Toolbars have reliable positions only once the window is on the screen and laid out.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), vortest::kEventWaitMs));
    }

    void AddButtons(TKtToolBarPanel* toolBar, int count)
    {
        // The window owns the actions, so they go when it is destroyed.
        for (int i = 0; i < count; ++i)
            toolBar->Panel()->AddButton(ktNormalButton, new QAction(QStringLiteral("a"), window.get()));
    }

    // Names of a dock's visible toolbars from its start to its end.
    static std::vector<std::string> Order(TKtDockPanel* dock)
    {
        std::vector<TKtToolBarPanel*> list = dock->ToolBars();
        // Hidden and floating toolbars still belong to their dock but have no place along it, so
        // they are taken out before sorting.
        list.erase(std::remove_if(list.begin(), list.end(), [](TKtToolBarPanel* t) { return !t->Visible() || t->IsFloating(); }), list.end());
        std::sort(list.begin(), list.end(), [dock](TKtToolBarPanel* a, TKtToolBarPanel* b) {
            // The position is measured along the dock, across for the top and downwards for the
            // left, so one comparison serves both.
            return dock->PositionOf(a->Panel()) < dock->PositionOf(b->Panel());
        });
        std::vector<std::string> names;
        for (TKtToolBarPanel* t : list)
            names.push_back(t->Name());
        return names;
    }

    static QSettings Settings()
    {
        // A new object for each call. Qt lets objects for the same settings see each other's
        // changes at once, so this also reads what a toolbar has just saved.
        return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Tarnex"), QStringLiteral("Vorant 6.0"));
    }

    // Declared before the window and therefore destroyed after it, so the directory is still there
    // while the window closes.
    vortest::TempDir settingsDir;
    std::unique_ptr<QMainWindow> window;
    // The docks belong to the window. These pointers are invalid after window.reset() until
    // Build() sets them again.
    TKtDockPanel* top = nullptr;
    TKtDockPanel* left = nullptr;
    TKtDockPanel* bottom = nullptr;
    TKtDockPanel* right = nullptr;
};

using Strings = std::vector<std::string>;

} // namespace

TEST_F(Docks, ToolbarsAreFoundByNameInEveryDockAndTheListFollowsTheDocks)
{
    const auto& list = TKtDockPanel::DockList();
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0], top);
    EXPECT_EQ(list[3], right);

    TKtToolBarPanel* mode = top->GetToolBar("Mode");
    ASSERT_NE(mode, nullptr);
    // The top dock was asked, but the toolbar belongs to the left one: the search covers all
    // docks.
    EXPECT_EQ(mode->Dock(), left);
    EXPECT_EQ(right->GetToolBar("Edit")->Dock(), top);
    // Names are compared with their case, so "mode" finds nothing.
    EXPECT_EQ(top->GetToolBar("mode"), nullptr);
    EXPECT_EQ(GetKtToolBar("Mode"), mode->Panel());
    EXPECT_EQ(top->GetNumVisiblePanels(), 5);
    // The right dock has neither toolbars nor panels and counts as not visible. The bottom one has
    // none either, but it carries the status line.
    EXPECT_FALSE(right->IsVisible());
    EXPECT_TRUE(bottom->IsVisible());

    // Destroying the window takes its docks out of the shared list, so a later search finds
    // nothing instead of a dead toolbar.
    window.reset();
    EXPECT_TRUE(TKtDockPanel::DockList().empty());
    EXPECT_EQ(GetKtToolBar("Mode"), nullptr);
}

TEST_F(Docks, DefaultPlacementAndButtonSizes)
{
    EXPECT_EQ(Order(top), (Strings{"File", "Edit", "Layout", "Arrange", "View"}));
    TKtButtonPanel* mode = left->GetToolBar("Mode")->Panel();
    EXPECT_EQ(mode->orientation(), Qt::Vertical);
    EXPECT_EQ(window->toolBarArea(mode), Qt::LeftToolBarArea);

    TKtButtonPanel* file = top->GetToolBar("File")->Panel();
    file->AddButton(ktDropDown, new QAction(window.get()));
    file->AddButton(ktSeparator);
    EXPECT_EQ(file->Buttons()[0]->size(), QSize(28, 28));
    // The strip already has three normal buttons, so the drop-down is number 3. It is 9 pixels
    // wider than a normal one, 28 + 9 = 37, and the separator is 9 wide.
    EXPECT_EQ(file->Buttons()[3]->size(), QSize(37, 28));
    EXPECT_EQ(file->Buttons()[4]->size(), QSize(9, 28));
    int thickness = 0;
    // The 5 matches the three normal buttons, the drop-down and the separator. The size across the
    // strip comes back through the argument.
    EXPECT_EQ(file->GetActualButtonSize(thickness), 5);
    EXPECT_EQ(thickness, 28);

    // A drop-down in a vertical strip grows downwards.
    mode->AddButton(ktDropDown);
    EXPECT_EQ(mode->Buttons().back()->size(), QSize(28, 37));
}

TEST_F(Docks, DockToMovesAlongAndIntoAnotherDockKeepingTheItem)
{
    TKtToolBarPanel* file = top->GetToolBar("File");
    TKtToolBarPanel* mode = top->GetToolBar("Mode");
    // A position far past the end puts the toolbar last.
    file->DockTo(top, 100000);
    EXPECT_EQ(Order(top), (Strings{"Edit", "Layout", "Arrange", "View", "File"}));

    // The item the caller holds stays valid across the move.
    mode->DockTo(top, 0);
    EXPECT_EQ(mode->Dock(), top);
    EXPECT_EQ(top->GetToolBar("Mode"), mode);
    EXPECT_TRUE(left->ToolBars().empty());
    EXPECT_EQ(window->toolBarArea(mode->Panel()), Qt::TopToolBarArea);
    EXPECT_EQ(Order(top).front(), "Mode");

    // The main program's reset: File at 0, each following after the previous.
    int pos = 0;
    for (const char* name : {"File", "Edit", "Layout", "Arrange", "View"}) {
        TKtToolBarPanel* t = top->GetToolBar(name);
        t->DockTo(top, pos);
        t->SetVisible(true);
        // The next position is read from the finished move, since the window decides where a
        // toolbar really ends up. With File at 0, Edit is sent to the width of File, and so on.
        pos = top->PositionOf(t->Panel()) + t->Panel()->width();
    }
    mode->DockTo(left, 0);
    EXPECT_EQ(Order(top), (Strings{"File", "Edit", "Layout", "Arrange", "View"}));
    EXPECT_EQ(Order(left), (Strings{"Mode"}));
}

TEST_F(Docks, ToolbarsTheUserMovesToAnotherEdgeChangeDocks)
{
    TKtToolBarPanel* edit = top->GetToolBar("Edit");
    // Goes past DockTo and uses Qt's own call, much as when the user drags the strip. The docks
    // have to notice the new edge by themselves.
    window->addToolBar(Qt::RightToolBarArea, edit->Panel());
    EXPECT_EQ(top->GetToolBar("Edit"), edit);
    EXPECT_EQ(edit->Dock(), right);
    EXPECT_EQ(right->GetNumVisiblePanels(), 1);
    EXPECT_EQ(top->GetNumVisiblePanels(), 4);
}

TEST_F(Docks, HidingAndShowingToolbars)
{
    TKtToolBarPanel* mode = left->GetToolBar("Mode");
    mode->SetVisible(false);
    EXPECT_FALSE(mode->Visible());
    // Hidden and undocked are two different things: the toolbar keeps its edge and can come back
    // there.
    EXPECT_TRUE(mode->Docked());
    EXPECT_FALSE(mode->Panel()->isVisible());
    EXPECT_EQ(left->GetNumVisiblePanels(), 0);
    // Mode was the only toolbar at the left, so the dock goes out of sight with it.
    EXPECT_FALSE(left->IsVisible());
    mode->SetVisible(true);
    EXPECT_TRUE(mode->Panel()->isVisible());
    EXPECT_EQ(window->toolBarArea(mode->Panel()), Qt::LeftToolBarArea);

    // A floating toolbar hides and shows its window.
    TKtToolBarPanel* view = top->GetToolBar("View");
    view->Panel()->MakeFloating(300, 200, true);
    ASSERT_TRUE(view->IsFloating());
    view->SetVisible(false);
    EXPECT_FALSE(view->Docked());
    EXPECT_FALSE(view->Panel()->FloatingWindow()->isVisible());
    view->SetVisible(true);
    EXPECT_TRUE(view->Panel()->FloatingWindow()->isVisible());
}

TEST_F(Docks, FloatingToolWindowCarriesTheNameAndDocksBackWhenClosed)
{
    TKtToolBarPanel* edit = top->GetToolBar("Edit");
    edit->Panel()->MakeFloating(400, 300, true);
    TKtFloatingToolWindow* floating = edit->Panel()->FloatingWindow();
    ASSERT_NE(floating, nullptr);
    EXPECT_EQ(floating->windowTitle(), QStringLiteral("Edit"));
    EXPECT_TRUE(floating->isVisible());
    // The same strip moves into the floating window. No second one is created, so pointers to its
    // buttons stay valid.
    EXPECT_EQ(edit->Panel()->parentWidget(), floating);
    EXPECT_EQ(Order(top), (Strings{"File", "Layout", "Arrange", "View"}));

    QPointer<TKtFloatingToolWindow> guard = floating;
    floating->close();
    // The window deletes itself later, through the event queue. No event loop runs here, so the
    // pending deletions are carried out by hand before the pointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull());
    EXPECT_FALSE(edit->IsFloating());
    // Edit is back in second place, not at the end.
    EXPECT_EQ(Order(top), (Strings{"File", "Edit", "Layout", "Arrange", "View"}));
}

TEST_F(Docks, PlacementIsSavedAsSevenValues)
{
    TKtToolBarPanel* edit = top->GetToolBar("Edit");
    edit->SaveState("Software\\Tarnex\\Vorant\\6.0\\Toolbars", "Edit");
    QSettings settings = Settings();
    // Backslashes in the key passed to SaveState separate groups, which Qt writes with slashes.
    settings.beginGroup(QStringLiteral("Software/Tarnex/Vorant/6.0/Toolbars/Edit"));
    EXPECT_EQ(settings.childKeys().size(), 7);
    // The top dock is stored as 3 and the left one, below, as 1.
    EXPECT_EQ(settings.value("dockpanel").toInt(), 3);
    EXPECT_EQ(settings.value("docked").toInt(), 1);
    // Edit follows directly after File, so its distance from the left is exactly the width of
    // File.
    EXPECT_EQ(settings.value("left").toInt(), top->GetToolBar("File")->Panel()->width());
    EXPECT_EQ(settings.value("top").toInt(), 0);
    EXPECT_EQ(settings.value("width").toInt(), edit->Panel()->width());
    EXPECT_EQ(settings.value("height").toInt(), edit->Panel()->height());
    EXPECT_EQ(settings.value("visible").toInt(), 1);
    settings.endGroup();

    TKtToolBarPanel* mode = left->GetToolBar("Mode");
    mode->SaveState("Toolbars", "Mode");
    EXPECT_EQ(Settings().value("Toolbars/Mode/dockpanel").toInt(), 1);
    EXPECT_EQ(Settings().value("Toolbars/Mode/left").toInt(), 0);
}

TEST_F(Docks, AHiddenDockedToolbarRestoresDockedAndReportsHidden)
{
    TKtToolBarPanel* layout = top->GetToolBar("Layout");
    layout->SetVisible(false);
    layout->SaveState("Toolbars", "Layout");
    EXPECT_EQ(Settings().value("Toolbars/Layout/docked").toInt(), 1);
    EXPECT_EQ(Settings().value("Toolbars/Layout/visible").toInt(), 0);
    // Shown again before restoring, so that the false below can only come from the stored value
    // and not from the current state.
    layout->SetVisible(true);
    EXPECT_FALSE(layout->RestoreState("Toolbars", "Layout"));
    EXPECT_FALSE(layout->IsFloating());
    EXPECT_EQ(layout->Dock(), top);
    // The caller applies the visibility.
    EXPECT_TRUE(layout->Visible());
}

TEST_F(Docks, RestoringPlacesTheToolbarInTheStoredDockAndOrder)
{
    QSettings settings = Settings();
    // "View" stored at the start of the left dock.
    settings.setValue("Bars/View/dockpanel", 1);
    settings.setValue("Bars/View/docked", 1);
    settings.setValue("Bars/View/left", 0);
    settings.setValue("Bars/View/top", 0);
    settings.setValue("Bars/View/width", 29);
    settings.setValue("Bars/View/height", 100);
    settings.setValue("Bars/View/visible", 1);
    // "Arrange" stored at the start of its own dock.
    settings.setValue("Bars/Arrange/dockpanel", 3);
    settings.setValue("Bars/Arrange/docked", 1);
    settings.setValue("Bars/Arrange/left", 0);
    settings.setValue("Bars/Arrange/visible", 1);
    settings.sync();

    TKtToolBarPanel* view = top->GetToolBar("View");
    EXPECT_TRUE(view->RestoreState("Bars", "View"));
    EXPECT_EQ(view->Dock(), left);
    EXPECT_EQ(top->GetToolBar("View"), view);
    // Mode was at 0 too, and the restored toolbar goes in front of it.
    EXPECT_EQ(Order(left), (Strings{"View", "Mode"}));
    EXPECT_EQ(view->Panel()->orientation(), Qt::Vertical);

    TKtToolBarPanel* arrange = top->GetToolBar("Arrange");
    EXPECT_TRUE(arrange->RestoreState("Bars", "Arrange"));
    // View has left this dock in the step before, so four toolbars remain.
    EXPECT_EQ(Order(top), (Strings{"Arrange", "File", "Edit", "Layout"}));
}

TEST_F(Docks, RestoringAFloatingToolbarAndWhatCannotBeRestored)
{
    QSettings settings = Settings();
    settings.setValue("Bars/File/dockpanel", 3);
    // For a floating toolbar, left and top are the position of its window, here 300, 250, and no
    // longer a place along the dock.
    settings.setValue("Bars/File/docked", 0);
    settings.setValue("Bars/File/left", 300);
    settings.setValue("Bars/File/top", 250);
    settings.setValue("Bars/File/visible", 1);
    // Neither 7 nor 0 names a dock. Such an entry gives false, and the toolbar stays where it is.
    settings.setValue("Bars/Edit/dockpanel", 7);
    settings.setValue("Bars/Edit/docked", 1);
    settings.setValue("Bars/Layout/dockpanel", 0);
    settings.setValue("Bars/Layout/docked", 1);
    settings.sync();

    TKtToolBarPanel* file = top->GetToolBar("File");
    EXPECT_TRUE(file->RestoreState("Bars", "File"));
    ASSERT_TRUE(file->IsFloating());
    EXPECT_TRUE(file->Panel()->FloatingWindow()->isVisible());
    EXPECT_EQ(file->Panel()->FloatingWindow()->pos(), QPoint(300, 250));
    file->SaveState("Bars", "File");
    EXPECT_EQ(Settings().value("Bars/File/docked").toInt(), 0);
    EXPECT_EQ(Settings().value("Bars/File/left").toInt(), 300);

    // A floating toolbar restored as docked leaves its window.
    settings.setValue("Bars/Docked/dockpanel", 1);
    settings.setValue("Bars/Docked/docked", 1);
    settings.setValue("Bars/Docked/visible", 1);
    settings.sync();
    EXPECT_TRUE(file->RestoreState("Bars", "Docked"));
    EXPECT_FALSE(file->IsFloating());
    EXPECT_EQ(file->Dock(), left);
    EXPECT_EQ(window->toolBarArea(file->Panel()), Qt::LeftToolBarArea);
    EXPECT_TRUE(file->Panel()->isVisible());

    TKtToolBarPanel* edit = top->GetToolBar("Edit");
    EXPECT_FALSE(edit->RestoreState("Bars", "Edit"));
    EXPECT_FALSE(top->GetToolBar("Layout")->RestoreState("Bars", "Layout"));
    EXPECT_EQ(edit->Dock(), top);
    // Nothing stored: the current visibility.
    EXPECT_TRUE(edit->RestoreState("Bars", "Nothing"));
    edit->SetVisible(false);
    EXPECT_FALSE(edit->RestoreState("Bars", "Nothing"));
}

TEST_F(Docks, AToolbarRemovedFromItsOwnButtonGoesAfterTheHandler)
{
    TKtToolBarPanel* edit = top->GetToolBar("Edit");
    QPointer<TKtButtonPanel> strip = edit->Panel();
    QAction* action = new QAction(QStringLiteral("remove"), window.get());
    bool stillThere = false;
    // The handler runs while the clicked button is still busy with its own click. Deleting the
    // strip at once would destroy that button underneath it, so the toolbar and its strip must
    // still be there after DeleteToolBar returns.
    QObject::connect(action, &QAction::triggered, [&] {
        top->DeleteToolBar(edit);
        stillThere = !strip.isNull() && strip->ToolBar() != nullptr && strip->ToolBar()->Name() == "Edit";
    });
    TKtButton* button = strip->AddButton(ktNormalButton, action);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(stillThere);
    // For a search by name the toolbar is already gone, although the strip itself still waits to
    // be deleted.
    EXPECT_EQ(top->GetToolBar("Edit"), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(strip.isNull());
    EXPECT_EQ(top->GetNumVisiblePanels(), 4);
}

TEST(DockTexts, MicronsAndGridValues)
{
    struct Case {
        // Two pairs, each a value and a second one for the brackets, in thousandths of the number
        // shown. The brackets appear only if the second value differs from the first. The second
        // pair is printed only if c differs from a: 1000, 500, 1000, 2000 gives "1 (0.5)" and the
        // 2000 is dropped.
        double a, b, c, d;
        const char* text;
    };
    const Case cases[] = {
        {1000, 1000, 1000, 1000, "grid: 1"},
        {1000, 500, 1000, 2000, "grid: 1 (0.5)"},
        {1000, 1000, 2000, 2000, "grid: 1, 2"},
        {1000, 1000, 2000, 250, "grid: 1, 2 (0.25)"},
        {1000, 500, 2000, 2000, "grid: 1 (0.5), 2"},
        {1000, 500, 2000, 250, "grid: 1 (0.5), 2 (0.25)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TKtDockPanel::PrintGridval("grid: ", c.a, c.b, c.c, c.d, 64), c.text);
    // Cut to the room first, then trimmed: a grid number cut inside its
    // fraction keeps neither zeros nor a point.
    EXPECT_EQ(TKtDockPanel::PrintGridval("grid: ", 1000, 1000, 2500, 2500, 12), "grid: 1, 2");
    // "grid: 1 (0.5)" has 13 characters and just fills a room of 14, so nothing of the second pair
    // is left.
    EXPECT_EQ(TKtDockPanel::PrintGridval("grid: ", 1000, 500, 2000, 2000, 14), "grid: 1 (0.5)");
}

TEST(DockTexts, MicronsAreCutToTheRoomBeforeTheirZerosGo)
{
    struct Case {
        double value;
        // The room counts the closing zero of a C string, so one character less can be used. With
        // 7, the number 1.25 ends as "x: 1.2"; with 6, "x: 1." loses its point.
        int size;
        const char* text;
    };
    const Case cases[] = {
        {1500, 24, "x: 1.5"},
        {2000, 24, "x: 2"},
        {-250, 24, "x: -0.25"},
        {0, 24, "x: 0"},
        // A value that vanishes at six decimals has no sign.
        {-0.0001, 24, "x: 0"},
        // Cut at the point or inside the fraction.
        {1500, 6, "x: 1"},
        {1250, 7, "x: 1.2"},
        {1000500, 9, "x: 1000"},
        // Cut before the point: the integer digits stay as they are.
        {100000000000.0, 12, "x: 10000000"},
        {123456789012.0, 12, "x: 12345678"},
        // No room for the number, or not even for the prefix.
        {1500, 4, "x: "},
        {1500, 3, "x:"},
        {1500, 1, ""},
        {1500, 0, ""},
    };
    // Zeros may be trimmed only after a point. 100000000 cut to 11 characters reads "x: 10000000",
    // and taking off its zeros would turn it into 1.
    for (const Case& c : cases)
        EXPECT_EQ(TKtDockPanel::PrintMicrons("x: ", c.value, c.size), c.text) << c.value << " in " << c.size;
}

TEST_F(Docks, StatusLineShowsTheFields)
{
    const auto shown = [](QLabel* label) { return label->text().toStdString(); };
    QStatusBar* line = bottom->StatusLine();
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(window->statusBar(), line);
    // The bottom dock alone has a status line; the top one answers with null.
    EXPECT_EQ(top->StatusLine(), nullptr);
    EXPECT_EQ(bottom->StatusHeight(), 18);

    bottom->SetXY(1500, -250);
    EXPECT_EQ(bottom->XText(), "x: 1.5");
    EXPECT_EQ(bottom->YText(), "y: -0.25");
    bottom->SetGrid(1000, 500, 2000, 2000);
    EXPECT_EQ(bottom->GridText(), "grid: 1 (0.5), 2");
    bottom->SetStatusMessage("Ready");

    // The texts are also collected from the labels on the screen, since the getters alone would
    // not show that a label was updated.
    std::vector<std::string> texts;
    for (QLabel* label : line->findChildren<QLabel*>())
        texts.push_back(shown(label));
    for (const char* text : {"x: 1.5", "y: -0.25", "grid: 1 (0.5), 2", "Ready"})
        EXPECT_NE(std::find(texts.begin(), texts.end(), text), texts.end()) << text;

    // A text set directly makes the same numbers show again.
    bottom->SetX("x: ?");
    // The numbers that follow are the same as last time. If they were only compared with the
    // previous ones, the update would be skipped and this text would stay.
    EXPECT_EQ(bottom->XText(), "x: ?");
    bottom->SetXY(1500, -250);
    EXPECT_EQ(bottom->XText(), "x: 1.5");
    bottom->SetGrid("no grid");
    bottom->SetGrid(1000, 500, 2000, 2000);
    EXPECT_EQ(bottom->GridText(), "grid: 1 (0.5), 2");

    EXPECT_EQ(line->height(), 18);
    bottom->SetTextScaleFactor(1.5f);
    // 18 times 1.5. The value is there at once, while the line itself takes the new height only
    // after the events have been processed.
    EXPECT_EQ(bottom->StatusHeight(), 27);
    QApplication::processEvents();
    EXPECT_EQ(line->height(), 27);
}

TEST_F(Docks, StatusFieldsThatFindNoRoomAreLeftOut)
{
    // The widths below are multiples of the line height, so the test does not depend on the 18
    // pixels.
    const int sh = bottom->StatusHeight();
    // The fields never hold the window wider than it is.
    EXPECT_LT(bottom->StatusLine()->minimumSizeHint().width(), 7 * sh);
    EXPECT_LT(window->minimumSizeHint().width(), 28 * sh);

    bottom->SetStatusMessage("Ready");
    bottom->SetXY(1500, -250);
    bottom->SetGrid(1000, 1000, 1000, 1000);
    auto* fields = bottom->StatusLine()->findChild<QWidget*>(QStringLiteral("statusFields"));
    ASSERT_NE(fields, nullptr);
    // Finds a label by the text it shows, so the texts have to be set before this is used.
    const auto field = [fields](const char* text) {
        for (QLabel* label : fields->findChildren<QLabel*>()) {
            if (label->text() == QLatin1String(text))
                return label;
        }
        return static_cast<QLabel*>(nullptr);
    };
    QLabel* message = field("Ready");
    QLabel* grid = field("grid: 1");
    QLabel* x = field("x: 1.5");
    QLabel* y = field("y: -0.25");
    ASSERT_TRUE(message && grid && x && y);

    struct Case {
        int widthInHeights;
        bool message, grid, x;
    };
    // The places are counted from the right: 7 heights for y, 7 for x, 14 for the grid, and the
    // rest for the message. A field goes once its right end lies outside the strip. The grid ends
    // 14 heights from the right, so it still counts at 14 and is out at 13; x ends at 7 and is out
    // at 5.
    const Case cases[] = {
        {30, true, true, true},
        {28, false, true, true},
        {20, false, true, true},
        {14, false, true, true},
        {13, false, false, true},
        {10, false, false, true},
        {7, false, false, true},
        {5, false, false, false},
    };
    for (const Case& c : cases) {
        const int w = c.widthInHeights * sh;
        // No events are processed before the checks, so the fields have to be placed within the
        // resize itself.
        fields->resize(w, sh);
        EXPECT_EQ(message->isVisibleTo(fields), c.message) << c.widthInHeights;
        EXPECT_EQ(grid->isVisibleTo(fields), c.grid) << c.widthInHeights;
        EXPECT_EQ(x->isVisibleTo(fields), c.x) << c.widthInHeights;
        EXPECT_TRUE(y->isVisibleTo(fields)) << c.widthInHeights;
        EXPECT_EQ(y->geometry(), QRect(w - 7 * sh, 0, 7 * sh, sh)) << c.widthInHeights;
        if (c.x) {
            EXPECT_EQ(x->geometry(), QRect(w - 14 * sh, 0, 7 * sh, sh)) << c.widthInHeights;
        }
        if (c.grid) {
            EXPECT_EQ(grid->geometry(), QRect(w - 28 * sh, 0, 14 * sh, sh)) << c.widthInHeights;
        }
        if (c.message) {
            // The message has a margin of a quarter height on both sides, in whole pixels. At 30
            // heights of 18 the strip is 540 wide, and 540 - 504 - 8 = 28 are left for it,
            // starting at 4.
            EXPECT_EQ(message->geometry(), QRect(sh / 4, 0, w - 28 * sh - 2 * (sh / 4), sh)) << c.widthInHeights;
        }
    }

    // The progress bar takes the message's place, and only where it fits.
    QProgressBar* bar = fields->findChild<QProgressBar*>();
    // The last case left the strip 5 heights wide, so there is no room for a message and none for
    // the bar that replaces it.
    bottom->SetProgress(40);
    EXPECT_FALSE(bar->isVisibleTo(fields));
    fields->resize(30 * sh, sh);
    EXPECT_TRUE(bar->isVisibleTo(fields));
    EXPECT_FALSE(message->isVisibleTo(fields));
    EXPECT_EQ(bar->geometry(), message->geometry());
    // 100 means done: the bar goes and gives the place back to the message.
    bottom->SetProgress(100);
    EXPECT_FALSE(bar->isVisibleTo(fields));
    EXPECT_TRUE(message->isVisibleTo(fields));
}

TEST_F(Docks, ProgressStandsInForTheMessageUntilDone)
{
    bottom->SetStatusMessage("Reading");
    QProgressBar* bar = bottom->StatusLine()->findChild<QProgressBar*>();
    ASSERT_NE(bar, nullptr);
    EXPECT_FALSE(bar->isVisible());
    bottom->SetProgress(40);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->value(), 40);
    // Progress may also go back, for example when a new step begins.
    bottom->SetProgress(20);
    EXPECT_EQ(bar->value(), 20);
    bottom->SetProgress(100);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(bottom->Message(), "Reading");
}

namespace {

// A minimal panel with a caption and an empty widget, which is all that docking needs.
class Panel : public TKtFloatingTabWindow {
public:
    Panel(QWidget* parent, const char* caption) : TKtFloatingTabWindow(parent)
    {
        setWindowTitle(QString::fromLatin1(caption));
        setWidget(new QWidget);
    }
};

} // namespace

TEST_F(Docks, PanelsDockAsTabsWithTheFirstWidthKept)
{
    auto* symbols = new Panel(window.get(), "Symbols");
    auto* objects = new Panel(window.get(), "Objects");
    auto* layers = new Panel(window.get(), "Layers");
    EXPECT_EQ(left->GetTabClientWidth(), 0);
    left->DockTabPanel(symbols, 196);
    EXPECT_EQ(left->TabAreaWidth(), 196);
    // A further panel takes over the width of the dock, so the 250 has no effect next to the 196
    // already set.
    left->DockTabPanel(objects, 250);
    EXPECT_EQ(left->TabAreaWidth(), 196);
    EXPECT_EQ(left->TabCount(), 2);
    // The panel docked last becomes the current tab.
    EXPECT_EQ(left->GetTabIndex(), 1);
    EXPECT_EQ(left->GetTabPanel(0), symbols);
    EXPECT_EQ(left->GetTabPanel(2), nullptr);
    EXPECT_EQ(symbols->GetDock(), left);
    EXPECT_EQ(window->dockWidgetArea(objects), Qt::LeftDockWidgetArea);
    EXPECT_TRUE(window->tabifiedDockWidgets(symbols).contains(objects));
    // The width asked for is known at once, but the main window gives it to the panels only when
    // its layout runs.
    QApplication::processEvents();
    EXPECT_EQ(left->GetTabClientWidth(), 196);

    // A negative width insists on its amount: the dock changes from 196 to 250 although it already
    // holds panels.
    left->DockTabPanel(layers, -250);
    EXPECT_EQ(left->TabAreaWidth(), 250);
    QApplication::processEvents();
    EXPECT_EQ(left->GetTabClientWidth(), 250);

    left->SetTabIndex(0);
    EXPECT_EQ(left->GetTabIndex(), 0);
    // An index without a tab is ignored and leaves the current one selected.
    left->SetTabIndex(7);
    EXPECT_EQ(left->GetTabIndex(), 0);

    // A horizontal dock takes no panels.
    auto* comments = new Panel(window.get(), "Comments");
    top->DockTabPanel(comments, 200);
    EXPECT_EQ(top->TabCount(), 0);
    EXPECT_EQ(top->GetTabIndex(), -1);

    right->DockTabPanel(comments, -200);
    // This dock had no panels before, and the -200 gives a width of 100 here, not 200.
    EXPECT_EQ(right->TabAreaWidth(), 100);
}

TEST_F(Docks, PanelsFloatAndReturnToTheirDock)
{
    auto* symbols = new Panel(window.get(), "Symbols");
    auto* objects = new Panel(window.get(), "Objects");
    left->DockTabPanel(symbols, 200);
    left->DockTabPanel(objects, 200);

    objects->UndockAndHide();
    // The panel is out of the tabs but remembers its dock, which DockAndShow needs to bring it
    // back.
    EXPECT_EQ(objects->HomeDock(), left);
    EXPECT_TRUE(objects->isFloating());
    EXPECT_FALSE(objects->isVisible());
    EXPECT_EQ(left->TabCount(), 1);
    EXPECT_EQ(left->GetTabIndex(), 0);

    objects->DockAndShow();
    EXPECT_EQ(objects->GetDock(), left);
    // It returns at the end of the tabs.
    EXPECT_EQ(left->GetTabPanel(1), objects);
    EXPECT_TRUE(objects->isVisible());

    left->MakeTabFloating(symbols, QPoint(500, 400), true);
    EXPECT_TRUE(symbols->isFloating());
    EXPECT_TRUE(symbols->isVisible());
    // Floating on request forgets the dock, unlike hiding.
    EXPECT_EQ(symbols->HomeDock(), nullptr);
    // The window is placed 10 pixels up and to the left of the point given: 500, 400 becomes 490,
    // 390.
    EXPECT_EQ(symbols->pos(), QPoint(490, 390));
    EXPECT_EQ(left->GetTabPanel(0), objects);

    // What the user drags out of a dock has no dock to return to.
    objects->setFloating(true);
    EXPECT_EQ(left->TabCount(), 0);
    EXPECT_EQ(objects->GetDock(), nullptr);
    objects->UndockAndHide();
    EXPECT_FALSE(objects->isVisible());
    // Without a dock to return to, the panel is shown where it floats.
    objects->DockAndShow();
    EXPECT_TRUE(objects->isVisible());
    EXPECT_TRUE(objects->isFloating());

    // Docked again by the user, it is a tab of its dock again.
    objects->setFloating(false);
    EXPECT_EQ(objects->GetDock(), left);
    EXPECT_EQ(left->GetTabPanel(0), objects);
    EXPECT_EQ(left->GetTabIndex(), 0);
}

TEST_F(Docks, PlacementsSavedAtTheEndComeBackInANewWindow)
{
    const Strings names{"File", "Edit", "Layout", "Arrange", "View", "Mode"};
    top->GetToolBar("Arrange")->DockTo(top, 0);
    top->GetToolBar("View")->DockTo(left, 100000);
    top->GetToolBar("Edit")->SetVisible(false);
    top->GetToolBar("Layout")->Panel()->MakeFloating(300, 250, true);
    top->GetToolBar("Mode")->SetVisible(false);
    // Kept before the window is destroyed, to compare with the order in the second one.
    const Strings topOrder = Order(top);
    const Strings leftOrder = Order(left);
    EXPECT_EQ(topOrder, (Strings{"Arrange", "File"}));
    EXPECT_EQ(leftOrder, (Strings{"View"}));
    for (const std::string& name : names)
        top->GetToolBar(name)->SaveState("Toolbars", name);

    // The toolbars and docks go with the old window, so only the settings carry the placement
    // over. Build() then starts from the default arrangement.
    window.reset();
    Build();
    // The main program's start: each toolbar restored, then its visibility
    // applied.
    for (const std::string& name : names) {
        TKtToolBarPanel* toolBar = top->GetToolBar(name);
        // RestoreState runs first and moves the toolbar, then its result is applied. All toolbars
        // are reached through the top dock, even those of the left one.
        toolBar->SetVisible(toolBar->RestoreState("Toolbars", name));
    }
    EXPECT_EQ(Order(top), topOrder);
    EXPECT_EQ(Order(left), leftOrder);
    TKtToolBarPanel* layout = top->GetToolBar("Layout");
    ASSERT_TRUE(layout->IsFloating());
    EXPECT_TRUE(layout->Panel()->FloatingWindow()->isVisible());
    EXPECT_EQ(layout->Panel()->FloatingWindow()->pos(), QPoint(300, 250));
    for (const char* hidden : {"Edit", "Mode"}) {
        TKtToolBarPanel* toolBar = top->GetToolBar(hidden);
        EXPECT_FALSE(toolBar->Visible()) << hidden;
        EXPECT_FALSE(toolBar->Panel()->isVisible()) << hidden;
        // Shown again, each returns to its own edge.
        toolBar->SetVisible(true);
        EXPECT_FALSE(toolBar->IsFloating()) << hidden;
        EXPECT_TRUE(toolBar->Panel()->isVisible()) << hidden;
    }
    EXPECT_EQ(top->GetToolBar("Edit")->Dock(), top);
    EXPECT_EQ(top->GetToolBar("Mode")->Dock(), left);
}

TEST_F(Docks, APanelDockedAfterTheLastWentOutTakesThePreviousWidth)
{
    auto* symbols = new Panel(window.get(), "Symbols");
    auto* objects = new Panel(window.get(), "Objects");
    // With the toolbar out of the way, the visibility of the left dock depends on its panels
    // alone.
    left->GetToolBar("Mode")->SetVisible(false);
    left->DockTabPanel(symbols, 196);
    EXPECT_TRUE(left->IsVisible());
    QApplication::processEvents();
    left->MakeTabFloating(symbols, QPoint(400, 400), true);
    EXPECT_EQ(left->TabCount(), 0);
    EXPECT_FALSE(left->IsVisible());
    // The dock is empty at this point but still knows its last width, so the 250 is passed over as
    // it would be next to other panels.
    left->DockTabPanel(objects, 250);
    QApplication::processEvents();
    EXPECT_EQ(left->TabAreaWidth(), 196);
    EXPECT_EQ(left->GetTabClientWidth(), 196);
    EXPECT_EQ(objects->width(), 196);
}

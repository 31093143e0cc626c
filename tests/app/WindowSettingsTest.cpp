// The main window's placement, panels, toolbars and style kept between
// runs; the Window menu's panel and toolbar items; full screen; the
// buttons of the menu bar.
#include "AppTestSupport.h"

#include "app/UnitCommentsPanel.h"
#include "app/UnitLayersPanel.h"
#include "app/UnitLayoutWindow.h"
#include "app/UnitLibrariesPanel.h"
#include "app/UnitObjectsPanel.h"
#include "app/UnitSymbolsPanel.h"
#include "app/VorImages.h"
#include "components/KtDockPanel.h"
#include "components/KtToolBar.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTabBar>
#include <QToolButton>

#include <map>
#include <string>

namespace {

using namespace apptest;

// Stands in for the desktop's colour preference. Scheme() reads it at each call, so a test can
// change the preference while a window is open: 1 leads to the dark family, 0 and 2 to the light
// one, and -1 means it could not be read.
int g_scheme = -1;
int Scheme() { return g_scheme; }

// Each test follows one path: Write() fills the store, Start() opens a window that takes its state
// from there, and the checks look at the form or, through Read(), at what it stored. Values meant
// for a window must therefore be written before its Start(), and a second Start() in one test
// comes after form.reset().
class WindowSettings : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        // The variable outlives the test, so a scheme set by an earlier one is cleared before any
        // window can ask for it.
        g_scheme = -1;
        TVorantForm::ColorSchemeSource = &Scheme;
    }
    void TearDown() override
    {
        MainWindowTest::TearDown();
        // The source is a static member and would stay in force after this fixture. Without this
        // line, later tests in the same program would go on getting g_scheme.
        TVorantForm::ColorSchemeSource = &TVorantForm::ReadPortalColorScheme;
    }
    // QSettings cannot be copied. Returning the temporary directly builds it in the caller, while
    // a named local returned from here would not compile. The two names must match those the
    // window uses, or it would never see what the tests write.
    QSettings Store()
    {
        return QSettings(QSettings::NativeFormat, QSettings::UserScope, "Tarnex", "Vorant 6.0");
    }
    // Sets only the keys given. Other keys of the group keep what they had, so a test that starts
    // a second window needs to write just what differs.
    void Write(const QString& group, const std::map<std::string, int>& values)
    {
        QSettings s = Store();
        s.beginGroup(group);
        for (const auto& [key, value] : values)
            s.setValue(QString::fromStdString(key), value);
        s.endGroup();
        s.sync();
    }
    // A missing key reads as -99, which no test expects. A check for 0, such as that of "full",
    // thus fails when the key was never written instead of passing by default.
    int Read(const QString& group, const char* key)
    {
        QSettings s = Store();
        return s.value(group + "/" + key, -99).toInt();
    }
    bool Checked(const char* name) { return form->FindAction(name)->isChecked(); }
    bool Enabled(const char* name) { return form->FindAction(name)->isEnabled(); }
    // Taken from the application's palette, not the form's, so it shows that a style reached the
    // whole program.
    QColor Window() const { return QApplication::palette().color(QPalette::Window); }
};

TEST_F(WindowSettings, FirstStartDocksThePanelsAndTakesTheLightStyle)
{
    Start();
    EXPECT_EQ(SymbolsPanel->GetDock(), form->DockPanelLeft);
    EXPECT_EQ(ObjectsPanel->GetDock(), form->DockPanelLeft);
    EXPECT_EQ(LayersPanel->GetDock(), form->DockPanelRight);
    EXPECT_EQ(LibrariesPanel->GetDock(), form->DockPanelRight);
    EXPECT_EQ(CommentsPanel->GetDock(), form->DockPanelRight);
    EXPECT_EQ(form->CurrentStyleName(), "Windows11 Office Blue");
    EXPECT_FALSE(Checked("StyleMatchWindows"));
    EXPECT_TRUE(Checked("StyleLight"));
    EXPECT_TRUE(Enabled("StyleLight"));
    EXPECT_TRUE(Enabled("StyleDark"));
    EXPECT_EQ(Window(), QColor(Qt::white));
    EXPECT_EQ(form->PanelColors.Background, QApplication::palette().color(QPalette::Button));
    EXPECT_EQ(form->PanelColors.Border, QColor(0xC0, 0xC0, 0xC0));
    // Nothing was written by the start itself.
    EXPECT_FALSE(Store().childGroups().contains("MainWindow"));
    // The docks' tabs show the panels' titles whole, also where a dock is
    // made narrow.
    form->resizeDocks({LayersPanel, SymbolsPanel}, {100, 100}, Qt::Horizontal);
    // The new dock widths reach the tab bars through queued events; measured before these run, the
    // tabs could still have their old sizes.
    QApplication::processEvents();
    int tabs = 0;
    // Only the form's direct children are searched, where the main window keeps the tab bars of
    // its docks, so tab bars inside the panels stay out of the count. A hidden bar ends the inner
    // loop at once and adds nothing.
    for (const QTabBar* bar : form->findChildren<QTabBar*>(Qt::FindDirectChildrenOnly))
        for (int i = 0; bar->isVisible() && i < bar->count(); ++i, ++tabs)
            EXPECT_GT(bar->tabRect(i).width(), bar->fontMetrics().horizontalAdvance(bar->tabText(i)))
                << bar->tabText(i).toStdString();
    // Two panels on the left and three on the right. The total also proves that the loop measured
    // something: with no visible bar it would pass without a single check.
    EXPECT_EQ(tabs, 5);
}

TEST_F(WindowSettings, StoredStyleValues)
{
    // The first four fields go in, the rest are expected. Style 1 takes the light family, 2 the
    // dark one and 0 follows the desktop, and the index then picks within the family: {2, 1, 3} is
    // dark with index 3, "Ubuntu Dark", while the light index 1 is kept for later.
    struct {
        int style, light, dark, scheme;
        const char* name;
        bool match;
        int lightIndex, darkIndex;
    } const cases[] = {
        {1, 7, 0, -1, "Windows10 WhiteSmoke", false, 1, 0},   // outside 0..3: the second light style
        {2, 0, 7, -1, "GNome Dark", false, 0, 0},             // outside 0..3: the first dark style
        {2, 1, 3, -1, "Ubuntu Dark", false, 1, 3},
        {1, 2, 3, -1, "Chambray Light", false, 2, 3},
        {5, 3, 3, 1, "GNome Dark", true, 0, 0},                // resets both, follows the desktop
        {0, 2, 1, 2, "Chambray Light", true, 2, 1},
        {0, 2, 1, 0, "Chambray Light", true, 2, 1},            // no preference reads as light
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All three keys are written for every row, so nothing left from the row before can decide
        // the result.
        Write("MainWindow", {{"style", c.style}, {"lightstyle", c.light}, {"darkstyle", c.dark}});
        // Must come before Start(), because a window that follows the desktop settles its style
        // while starting.
        g_scheme = c.scheme;
        Start();
        EXPECT_EQ(form->CurrentStyleName(), c.name);
        EXPECT_EQ(Checked("StyleMatchWindows"), c.match);
        EXPECT_EQ(form->LightStyleIndex, c.lightIndex);
        EXPECT_EQ(form->DarkStyleIndex, c.darkIndex);
        // Following the desktop leaves no family to choose.
        EXPECT_EQ(Enabled("StyleLight"), !c.match);
        // Lists the dark styles that occur in the table. A row that expects another dark style
        // needs its name added here, or the lightness and image checks below would expect a light
        // window.
        const bool dark = std::string(c.name) == "GNome Dark" || std::string(c.name) == "Ubuntu Dark";
        EXPECT_EQ(Window().lightness() < 128, dark);
        for (TVorAction* a : form->Actions().Actions()) {
            // Actions with some other image list, or none, are passed over. Those that use a
            // command list must hold the one that fits the style; an action left on the light list
            // in a dark window fails here.
            if (a->ImageList() == CmdImageList() || a->ImageList() == CmdImageListDark()) {
                EXPECT_EQ(a->ImageList()->Dark(), dark) << a->Name();
            }
        }
        form.reset();
    }
}

TEST_F(WindowSettings, UnreadableDesktopSchemeChangesNothing)
{
    Write("MainWindow", {{"style", 2}, {"darkstyle", 2}});
    Start();
    EXPECT_EQ(form->CurrentStyleName(), "Waikawa Dark");
    const QColor before = Window();
    g_scheme = -1;
    // The item takes its check mark although there is no preference to follow. The dark style
    // stays, and the families remain enabled, since otherwise the user could not choose between
    // them.
    form->FindAction("StyleMatchWindows")->trigger();
    EXPECT_TRUE(Checked("StyleMatchWindows"));
    EXPECT_EQ(form->CurrentStyleName(), "Waikawa Dark");
    EXPECT_EQ(Window(), before);
    EXPECT_TRUE(Enabled("StyleLight"));
    // Readable: the light family, and the families are no longer offered.
    form->FindAction("StyleMatchWindows")->trigger();
    // The trigger above takes the check mark off again. The scheme has to be readable before the
    // next one, which turns following back on. No light index was stored, so the light family
    // comes up with its first style.
    g_scheme = 2;
    form->FindAction("StyleMatchWindows")->trigger();
    EXPECT_EQ(form->CurrentStyleName(), "Windows11 Office Blue");
    EXPECT_FALSE(Enabled("StyleLight"));
    EXPECT_FALSE(Enabled("StyleDark"));
}

TEST_F(WindowSettings, StyleCommandsAndCaptions)
{
    Start();
    // Brings the captions and check marks of the numbered items up to date. These items serve
    // whichever family is current: Style2 reads "Light gray" here, and Style4 reads "Brown" once
    // the dark family is chosen.
    form->UpdateActions();
    EXPECT_EQ(form->FindAction("Style2")->text(), "Light gray");
    EXPECT_TRUE(Checked("Style1"));
    // Item n picks index n - 1 of the current family, so Style3 gives light index 2, "Chambray
    // Light". Style4 below gives dark index 3, "Ubuntu Dark".
    form->FindAction("Style3")->trigger();
    EXPECT_EQ(form->CurrentStyleName(), "Chambray Light");
    form->FindAction("StyleDark")->trigger();
    EXPECT_EQ(form->CurrentStyleName(), "GNome Dark");
    EXPECT_FALSE(Checked("StyleLight"));
    form->FindAction("Style4")->trigger();
    form->UpdateActions();
    EXPECT_EQ(form->CurrentStyleName(), "Ubuntu Dark");
    EXPECT_EQ(form->FindAction("Style4")->text(), "Brown");
    EXPECT_TRUE(Checked("Style4"));
    EXPECT_FALSE(Checked("Style1"));
    // Choosing the checked family again keeps it.
    form->FindAction("StyleDark")->trigger();
    EXPECT_TRUE(Checked("StyleDark"));
    EXPECT_EQ(form->CurrentStyleName(), "Ubuntu Dark");
    // Each family keeps its own choice.
    form->FindAction("StyleLight")->trigger();
    EXPECT_EQ(form->CurrentStyleName(), "Chambray Light");
    EXPECT_GT(Window().lightness(), 128);
}

// The code in "docked" is the dock, 0 for none, 1 for left and 2 for right, with 4 added when the
// panel is hidden. So 5 is hidden with the left dock as its home, 6 hidden with the right one, and
// 4 hidden without a home.
TEST_F(WindowSettings, PanelCodesRestore)
{
    Write("MainWindow", {{"style", 1}});
    Write("Panels/SymbolsPanel", {{"docked", 2}, {"width", 230}});
    Write("Panels/ObjectsPanel", {{"docked", 0}, {"left", 300}, {"top", 200}, {"width", 250}, {"height", 400}});
    Write("Panels/LayersPanel", {{"docked", 5}});
    Write("Panels/LibrariesPanel", {{"docked", 6}});
    Write("Panels/CommentsPanel", {{"docked", 3}});
    Start();
    EXPECT_EQ(SymbolsPanel->GetDock(), form->DockPanelRight);
    EXPECT_EQ(ObjectsPanel->GetDock(), nullptr);
    EXPECT_TRUE(ObjectsPanel->isFloating());
    EXPECT_TRUE(ObjectsPanel->isVisible());
    EXPECT_EQ(ObjectsPanel->pos(), QPoint(300, 200));
    EXPECT_EQ(ObjectsPanel->size(), QSize(250, 400));
    // A hidden panel sits in no dock, so GetDock() gives null. HomeDock() is what remembers where
    // it goes when shown again.
    EXPECT_EQ(LayersPanel->GetDock(), nullptr);
    EXPECT_FALSE(LayersPanel->isVisible());
    EXPECT_EQ(LayersPanel->HomeDock(), form->DockPanelLeft);
    EXPECT_EQ(LibrariesPanel->HomeDock(), form->DockPanelRight);
    EXPECT_FALSE(LibrariesPanel->isVisible());
    // 3 is never written: docked, the comments panel on the left.
    EXPECT_EQ(CommentsPanel->GetDock(), form->DockPanelLeft);
    EXPECT_TRUE(Checked("ShowSymbolsPanel"));
    EXPECT_TRUE(Checked("ShowObjectsPanel"));
    EXPECT_FALSE(Checked("ShowLayersPanel"));
    EXPECT_FALSE(Checked("ShowLibrariesPanel"));
    EXPECT_TRUE(Checked("ShowCommentsPanel"));

    // A hidden panel shown again returns to the dock it belonged to.
    form->FindAction("ShowLayersPanel")->trigger();
    EXPECT_EQ(LayersPanel->GetDock(), form->DockPanelLeft);
    form.reset();

    // Code 4: hidden without a dock; shown again it floats.
    Write("Panels/LayersPanel", {{"docked", 4}});
    Start();
    EXPECT_EQ(LayersPanel->GetDock(), nullptr);
    // This tells code 4 from code 5: both are hidden and undocked, but only a panel with a home
    // returns to a dock.
    EXPECT_EQ(LayersPanel->HomeDock(), nullptr);
    EXPECT_FALSE(LayersPanel->isVisible());
    form->FindAction("ShowLayersPanel")->trigger();
    EXPECT_TRUE(LayersPanel->isVisible());
    EXPECT_TRUE(LayersPanel->isFloating());
}

TEST_F(WindowSettings, SavedOnCloseAndRestored)
{
    Start();
    form->move(120, 80);
    form->resize(900, 600);
    // The family comes first, because Style3 acts on the current one. The other way round it would
    // change the light index, and the check for "lightstyle" 0 below would fail.
    form->FindAction("StyleDark")->trigger();
    form->FindAction("Style3")->trigger();
    form->FindAction("ShowCommentsPanel")->trigger();   // hidden, belongs to the right dock
    form->FindAction("ShowObjectsPanel")->trigger();    // hidden, belongs to the left dock
    form->FindAction("ShowEditToolbar")->trigger();
    EXPECT_FALSE(form->DockPanelTop->GetToolBar("Edit")->Visible());
    // Closing writes the settings. The form object still exists afterwards, so its position and
    // size can be compared with what was stored.
    form->close();
    EXPECT_EQ(Read("MainWindow", "style"), 2);
    EXPECT_EQ(Read("MainWindow", "darkstyle"), 2);
    EXPECT_EQ(Read("MainWindow", "lightstyle"), 0);
    EXPECT_EQ(Read("MainWindow", "full"), 0);
    // Compared with the window's own position, not with 120, so the test also holds where the
    // platform puts the window somewhere else.
    EXPECT_EQ(Read("MainWindow", "left"), form->x());
    EXPECT_EQ(Read("MainWindow", "width"), form->width());
    EXPECT_EQ(Read("Panels/SymbolsPanel", "docked"), 1);
    EXPECT_EQ(Read("Panels/ObjectsPanel", "docked"), 5);
    EXPECT_EQ(Read("Panels/LayersPanel", "docked"), 2);
    EXPECT_EQ(Read("Panels/CommentsPanel", "docked"), 6);
    EXPECT_EQ(Read("Panels/Edit", "visible"), 0);
    EXPECT_EQ(Read("Panels/Arange", "dockpanel"), 3);   // the top dock
    // Kept before the first window is destroyed, to compare with the second one.
    const QPoint corner = form->pos();
    const QSize size = form->size();
    form.reset();

    Start();
    EXPECT_EQ(form->pos(), corner);
    EXPECT_EQ(form->size(), size);
    EXPECT_EQ(form->CurrentStyleName(), "Waikawa Dark");
    EXPECT_FALSE(CommentsPanel->isVisible());
    EXPECT_EQ(CommentsPanel->HomeDock(), form->DockPanelRight);
    EXPECT_EQ(ObjectsPanel->HomeDock(), form->DockPanelLeft);
    EXPECT_FALSE(Checked("ShowObjectsPanel"));
    EXPECT_FALSE(form->DockPanelTop->GetToolBar("Edit")->Visible());
    EXPECT_FALSE(Checked("ShowEditToolbar"));
    EXPECT_TRUE(Checked("ShowFileToolbar"));
}

TEST_F(WindowSettings, ToolbarItems)
{
    Start();
    form->FindAction("HideAllToolbars")->trigger();
    for (const char* name : {"File", "Edit", "Layout", "Arrange", "View"}) {
        EXPECT_FALSE(form->DockPanelTop->GetToolBar(name)->Visible()) << name;
        EXPECT_FALSE(Checked(("Show" + std::string(name) + "Toolbar").c_str())) << name;
    }
    // Hiding all toolbars leaves "Mode" alone. It is hidden by its own item next, so that the
    // reset has all six to bring back.
    EXPECT_TRUE(form->DockPanelTop->GetToolBar("Mode")->Visible());
    form->FindAction("ShowModeToolbar")->trigger();
    EXPECT_FALSE(form->DockPanelTop->GetToolBar("Mode")->Visible());
    form->FindAction("ResetToolbars")->trigger();
    for (const char* name : {"Mode", "File", "Edit", "Layout", "Arrange", "View"}) {
        EXPECT_TRUE(form->DockPanelTop->GetToolBar(name)->Visible()) << name;
        EXPECT_TRUE(Checked(("Show" + std::string(name) + "Toolbar").c_str())) << name;
    }
    // GetToolBar() finds "Mode" by name though it sits in the left dock, whereas ToolBars() gives
    // the top dock's own bars. That is why the order below has five names and not six.
    EXPECT_EQ(form->DockPanelTop->GetToolBar("Mode")->Dock(), form->DockPanelLeft);
    std::vector<std::string> order;
    for (TKtToolBarPanel* bar : form->DockPanelTop->ToolBars())
        order.push_back(bar->Name());
    EXPECT_EQ(order, (std::vector<std::string>{"File", "Edit", "Layout", "Arrange", "View"}));

    // Panels back where they start.
    form->FindAction("ShowSymbolsPanel")->trigger();
    EXPECT_FALSE(SymbolsPanel->isVisible());
    form->FindAction("ResetPanels")->trigger();
    EXPECT_EQ(SymbolsPanel->GetDock(), form->DockPanelLeft);
    EXPECT_EQ(LibrariesPanel->GetDock(), form->DockPanelRight);
    EXPECT_TRUE(Checked("ShowSymbolsPanel"));
}

TEST_F(WindowSettings, FullScreenKeepsThePlacementWrittenBeforeIt)
{
    Start();
    form->move(70, 60);
    form->resize(800, 500);
    const QPoint corner = form->pos();
    const QSize size = form->size();
    form->FindAction("MaximizeWorkArea")->trigger();
    EXPECT_TRUE(Checked("MaximizeWorkArea"));
    EXPECT_TRUE(form->isFullScreen());
    EXPECT_EQ(Read("MainWindow", "left"), corner.x());
    EXPECT_EQ(Read("MainWindow", "width"), size.width());
    // Called directly so that the button's visibility is current before it is checked.
    form->UpdateMDIButtons();
    EXPECT_TRUE(form->FindAction("ActionEndFullScreen")->isVisible());
    // Leaving the program in full screen writes nothing over it.
    form->SaveWindowSettings();
    // The stored width is still the one from before full screen, not the screen's, although the
    // settings were just saved again.
    EXPECT_EQ(Read("MainWindow", "width"), size.width());
    form->FindAction("ActionEndFullScreen")->trigger();
    EXPECT_FALSE(Checked("MaximizeWorkArea"));
    EXPECT_FALSE(form->isFullScreen());
    EXPECT_FALSE(form->FindAction("ActionEndFullScreen")->isVisible());
    EXPECT_EQ(form->pos(), corner);
    EXPECT_EQ(form->size(), size);
}

TEST_F(WindowSettings, MenuBarButtons)
{
    Start();
    QWidget* buttons = form->MenuBarButtons();
    ASSERT_NE(buttons, nullptr);
    EXPECT_NE(buttons->findChild<QToolButton*>("ButtonAppearance"), nullptr);
    EXPECT_NE(buttons->findChild<QToolButton*>("ButtonSettings"), nullptr);
    form->FileNewExecute();
    form->FileNewExecute();
    ASSERT_EQ(form->LayoutWindows().size(), 2u);
    QMdiSubWindow* active = form->MdiArea()->activeSubWindow();
    ASSERT_NE(active, nullptr);
    // A maximized layout window swaps the buttons: restore is offered, and cascade is hidden until
    // the windows are normal again.
    active->showMaximized();
    form->UpdateMDIButtons();
    EXPECT_TRUE(form->FindAction("ActionMDIRestore")->isVisible());
    EXPECT_FALSE(form->FindAction("ActionMDICascade")->isVisible());
    // The buttons show what their actions show.
    for (QToolButton* b : buttons->findChildren<QToolButton*>())
        EXPECT_EQ(b->isVisibleTo(buttons), b->defaultAction()->isVisible()) << b->objectName().toStdString();
    form->FindAction("ActionMDIRestore")->trigger();
    EXPECT_FALSE(active->isMaximized());
    // Puts both windows in the normal state, not just the active one, so that no maximized window
    // is left to affect the buttons.
    for (QMdiSubWindow* w : form->MdiArea()->subWindowList())
        w->showNormal();
    form->UpdateMDIButtons();
    EXPECT_FALSE(form->FindAction("ActionMDIRestore")->isVisible());
    EXPECT_TRUE(form->FindAction("ActionMDITileV")->isVisible());
    form->FindAction("ActionMDITileV")->trigger();
    // Creation order keeps the indexes fixed whichever window is active, so windows[0] is the one
    // made first.
    const auto windows = form->MdiArea()->subWindowList(QMdiArea::CreationOrder);
    EXPECT_EQ(windows[0]->y(), windows[1]->y());
    // The added 1 lets the windows touch but not overlap. With the first at 0 and 400 wide, a
    // second at 400 passes (400 < 401) and one at 399 fails (400 < 400).
    EXPECT_LT(windows[0]->x() + windows[0]->width(), windows[1]->x() + 1);
}

} // namespace

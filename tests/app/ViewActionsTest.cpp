// The View, Mode, Window, Help, menu-key, snapping, grid and layer commands
// of the main window, run through their actions as a user reaches them.
#include "AppTestSupport.h"
#include "app/Q6MainForm.h"
#include "app/Q6MainFormView.h"
#include "app/UnitLayoutWindow.h"
#include "app/UnitLayersPanel.h"
#include "app/VorImages.h"
#include "common/TestSupport.h"
#include "components/KtButton.h"
#include "components/KtDialogEntries.h"
#include "components/KtDockPanel.h"
#include "components/KtMenuPanel.h"
#include "components/KtToolBar.h"
#include "core/document/Q5Engine.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/modes/Q5MouseHandler.h"
#include "core/view/Q5Background.h"
#include "core/view/Q5Grid.h"
#include "core/view/Q6PaintBox.h"
#include "foundation/KtLayer.h"

#include <QListWidget>
#include <QMdiArea>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace {

using apptest::WaitFor;

// Records every box; answers inputs with the queued texts (Cancel when
// none is left) and messages with the queued results (OK when none is
// left).
class AnsweringSink : public TKtBoxSink {
public:
    // Message boxes take their result from one queue and input boxes their text from the other, so
    // a test can fill both without minding how the two kinds mix. The answer starts as a copy of
    // current, and fields not set here keep their values.
    TKtBoxAnswer Show(const TKtBoxRequest& request, const TKtBoxAnswer& current) override
    {
        // Recorded before the answer is chosen, so cancelled boxes count as well.
        requests.push_back(request);
        TKtBoxAnswer a = current;
        if (request.kind == TKtBoxRequest::Message) {
            a.modalResult = results.empty() ? mrOk : results.front();
            if (!results.empty())
                results.pop_front();
            return a;
        }
        if (inputs.empty()) {
            // Cancel leaves the text of the box as it came in current.
            a.modalResult = mrCancel;
            return a;
        }
        a.modalResult = mrOk;
        a.text = QString::fromStdString(inputs.front()).toStdU16String();
        inputs.pop_front();
        return a;
    }
    // Grows over the whole test; a test that counts the boxes of one command clears it first.
    std::vector<TKtBoxRequest> requests;
    std::deque<std::string> inputs;
    std::deque<int> results;
};

// Follows the linked list of layers and compares the layer number alone. A layout without layers
// gives false.
bool HasLayerNumber(const TQ5Layout* layout, int number)
{
    for (const TQ5Layer* l = layout->Layers; l; l = l->Next)
        if (l->LayerNumber == number)
            return true;
    return false;
}

QImage Picture(const QIcon& icon)
{
    // A fixed size, a pixel ratio of 1.0 and one pixel format make pictures comparable with ==
    // whatever the scaling of the screen. A null icon gives a null image.
    return icon.pixmap(QSize(16, 16), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
}

// Fixture for running commands by their action names. Trigger takes the user's way through the
// action, Automation calls its handler without a sender, and some commands behave differently
// between the two. Boxes that a command opens end in the AnsweringSink, where the tests queue
// answers and read the texts.
class ViewActions : public apptest::MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        // Set after the base fixture's own set-up and before Start, so that this sink is already
        // in place while the window starts.
        SetBoxSink(&boxes);
        Start();
    }

    TVorAction* Action(const char* name)
    {
        TVorAction* a = form->FindAction(name);
        EXPECT_NE(a, nullptr) << name;
        return a;
    }
    // Runs a command as the user does: brings its state up to date and
    // triggers it.
    void Trigger(const char* name)
    {
        // An action that is still disabled from an earlier state would ignore trigger(), so the
        // states are renewed first.
        form->UpdateActions();
        Action(name)->trigger();
    }
    // Runs the command the way the automation server does: no sender.
    void Automation(const char* name) { Action(name)->OnExecute(nullptr); }
    // Returns the active window, counting on File New to activate the one it makes; callers check
    // for null.
    TLayoutWindow* NewWindow()
    {
        form->FileNewExecute();
        return form->ActiveLayoutWindow();
    }
    // Writes a menu as a list of words: "-" for a separator, the title for a submenu and the
    // object name for a command. An entry such as "Snap to" is therefore a submenu.
    std::vector<std::string> Names(QMenu* menu)
    {
        std::vector<std::string> names;
        for (QAction* a : menu->actions())
            names.push_back(a->isSeparator() ? "-" : a->menu() ? a->menu()->title().toStdString()
                                                               : a->objectName().toStdString());
        return names;
    }
    std::string LastText() const
    {
        // Gives an empty text when no box has been shown, as back() needs at least one request.
        return boxes.requests.empty() ? std::string()
                                      : QString::fromStdU16String(boxes.requests.back().text).toStdString();
    }

    AnsweringSink boxes;
};

TEST(ViewRules, NumLevelsLimitsWholeNumbersAndRefusesOtherText)
{
    // Whole numbers are brought into the range 0 to 100 and not refused: 250 and 101 become 100,
    // and -3 becomes 0. Blanks around the number do not matter.
    const std::pair<const char*, int> good[] = {{"250", 100}, {"-3", 0}, {"0", 0}, {"1", 1}, {" 42 ", 42},
                                                {"100", 100}, {"101", 100}};
    for (const auto& [text, expected] : good) {
        // A value outside 0 to 100, so that an untouched result can be told from a stored one.
        int levels = -99;
        EXPECT_TRUE(NumLevelsFromText(text, &levels)) << text;
        EXPECT_EQ(levels, expected) << text;
    }
    // Refused text leaves the result alone. The number of twenty digits belongs here too: it is
    // refused, while 250 above is limited to 100.
    for (const char* text : {"", "abc", "2.5", "1e3", "99999999999999999999", "12abc"}) {
        int levels = -99;
        EXPECT_FALSE(NumLevelsFromText(text, &levels)) << text;
        EXPECT_EQ(levels, -99) << text;
    }
}

TEST(ViewRules, GridOffsetShownInNodesModeAndUsableForOneNode)
{
    // The rules need a symbol and a mode but no main window, so a bare layout with its first layer
    // will do.
    TQ5Layout layout;
    layout.AddFirstLayer();
    TQ5Symbol* s = layout.GetActiveSymbol();
    ASSERT_NE(s, nullptr);
    // Visibility follows the mode alone. The command is enabled for exactly one node of exactly
    // one object, so 1 object with 2 nodes and 2 objects with 1 node both leave it disabled.
    struct Case {
        int mode;
        uint32_t objects, nodes;
        bool visible, enabled;
    } cases[] = {
        {emArrow, 1, 1, false, false}, {emRect, 1, 1, false, false}, {emNodes, 0, 0, true, false},
        {emNodes, 1, 0, true, false},  {emNodes, 1, 2, true, false}, {emNodes, 2, 1, true, false},
        {emNodes, 1, 1, true, true},
    };
    for (const Case& c : cases) {
        // The counters are written directly, with no object behind them; the rule reads just these
        // numbers. They go back to zero after the loop.
        s->NumSelected = c.objects;
        s->Extra().NumSelectedNodes = c.nodes;
        const TActionState state = GridOffsetRule(s, c.mode);
        EXPECT_EQ(state.visible, c.visible) << c.mode << " " << c.objects << " " << c.nodes;
        EXPECT_EQ(state.enabled, c.enabled) << c.mode << " " << c.objects << " " << c.nodes;
    }
    s->NumSelected = 0;
    s->Extra().NumSelectedNodes = 0;
    // Without a symbol both rules hide their command, even in nodes mode.
    EXPECT_FALSE(GridOffsetRule(nullptr, emNodes).visible);
    EXPECT_FALSE(ResetGridOffsetRule(s).visible);
    // One axis away from zero is enough, and a negative offset counts too.
    s->Extra().GridOffsetY = -5;
    EXPECT_TRUE(ResetGridOffsetRule(s).visible);
    EXPECT_TRUE(ResetGridOffsetRule(s).enabled);
    EXPECT_FALSE(ResetGridOffsetRule(nullptr).visible);
}

TEST_F(ViewActions, ImageListsDrawEveryIndexAndTheSetterFollowsTheList)
{
    for (const TVorImageList* list : {CmdImageList(), CmdImageListDark(), ModeImgList(), ModeImgListDark()}) {
        ASSERT_NE(list, nullptr);
        for (int i = 0; i < list->Count(); ++i) {
            const QImage image = Picture(list->Icon(i));
            ASSERT_FALSE(image.isNull()) << i;
            // A picture counts as drawn as soon as one pixel is not fully transparent; both loops
            // stop there.
            bool drawn = false;
            for (int y = 0; y < image.height() && !drawn; ++y)
                for (int x = 0; x < image.width() && !drawn; ++x)
                    drawn = qAlpha(image.pixel(x, y)) != 0;
            EXPECT_TRUE(drawn) << "empty picture " << i;
        }
        // The indexes just outside the list, -1 and Count(), must give a null icon.
        EXPECT_TRUE(list->Icon(-1).isNull());
        EXPECT_TRUE(list->Icon(list->Count()).isNull());
    }
    // Actions refer to their pictures by position, such as 44 for zooming in below. A picture put
    // in or taken out would shift the later ones, and the fixed counts bring that to light.
    EXPECT_EQ(CmdImageList()->Count(), 53);
    EXPECT_EQ(ModeImgList()->Count(), 17);
    // The two states of a toolbar switch are different pictures.
    for (int on : {30, 32, 34})
        EXPECT_NE(Picture(CmdImageList()->Icon(on)), Picture(CmdImageList()->Icon(on + 1))) << on;

    // The two actions draw from different lists: index 44 is looked up among the command images,
    // index 5 among the mode images.
    TVorAction* zoom = Action("ViewZoomin");
    EXPECT_EQ(zoom->ImageIndex(), 44);
    EXPECT_EQ(Picture(zoom->icon()), Picture(CmdImageList()->Icon(44)));
    TVorAction* rect = Action("ModeRect");
    EXPECT_EQ(rect->ImageIndex(), 5);
    EXPECT_EQ(Picture(rect->icon()), Picture(ModeImgList()->Icon(5)));
    // An index of -1 must clear the icon and not leave the previous one standing.
    zoom->SetImageIndex(-1);
    EXPECT_TRUE(zoom->icon().isNull());
}

TEST_F(ViewActions, ShowNestedOutlinesFollowsShowOutlines)
{
    TQ5Engine* engine = form->VorantEngine();
    // Both flags are set on first, so the result does not depend on the settings the window starts
    // with.
    engine->SetShowBorders(true);
    engine->SetShowNestedBorders(true);
    form->UpdateActions();
    TVorAction* nested = Action("ViewShowNestedBorders");
    EXPECT_TRUE(nested->isEnabled());
    EXPECT_TRUE(nested->isChecked());

    // With the outlines off, the nested item is shown disabled and without its tick, yet the
    // engine keeps ShowNestedBorders. That is why the tick returns by itself when the outlines are
    // switched on again.
    Trigger("ViewShowBorders");
    EXPECT_FALSE(engine->ShowBorders);
    form->UpdateActions();
    EXPECT_FALSE(nested->isEnabled());
    EXPECT_FALSE(nested->isChecked());
    EXPECT_TRUE(engine->ShowNestedBorders);

    Trigger("ViewShowBorders");
    form->UpdateActions();
    EXPECT_TRUE(nested->isEnabled());
    EXPECT_TRUE(nested->isChecked());
}

TEST_F(ViewActions, TogglesFlipTheirOwnersFlag)
{
    TQ5Engine* engine = form->VorantEngine();
    TLayoutWindow* w = NewWindow();
    ASSERT_NE(w, nullptr);
    // The starting value is read and not assumed, and the test expects its opposite.
    const bool fill = engine->Fill;
    Trigger("ViewFill");
    EXPECT_EQ(engine->Fill, !fill);
    // The engine's flag must also reach the view of the open window, which has a Fill of its own.
    EXPECT_EQ(w->View()->Fill, !fill);
    const bool grid = form->VorantGrid()->ShowGrid;
    Trigger("ViewShowgrid");
    // Not all of these flags live in the engine: this one belongs to the grid, and the wafer
    // outline further down to the background.
    EXPECT_EQ(form->VorantGrid()->ShowGrid, !grid);
    form->UpdateActions();
    EXPECT_EQ(Action("ViewShowgrid")->isChecked(), !grid);
    const bool wafer = form->VorantBackground()->ShowWafer;
    Trigger("ViewWaferOutline");
    EXPECT_EQ(form->VorantBackground()->ShowWafer, !wafer);
}

TEST_F(ViewActions, NumberOfLevelsLimitsAndRefusesText)
{
    TQ5Engine* engine = form->VorantEngine();
    engine->SetNumLevels(30);
    // The rows build on each other: 12 stays stored through the cancelled box and both refused
    // texts. In the last row 24 digits are typed, but the message quotes the first 20 of them.
    struct Case {
        const char* typed;   // null: Cancel
        int stored;
        std::string message;
    } cases[] = {
        {"250", 100, ""},
        {"-3", 0, ""},
        {"12", 12, ""},
        {nullptr, 12, ""},
        {"abc", 12, "'abc' is not a valid number"},
        {"123456789012345678901234", 12, "'12345678901234567890' is not a valid number"},
    };
    for (const Case& c : cases) {
        boxes.requests.clear();
        // A null row queues no text, and the sink then answers with Cancel.
        if (c.typed)
            boxes.inputs.push_back(c.typed);
        Trigger("ViewLevels");
        ASSERT_FALSE(boxes.requests.empty());
        // The input box comes first; a refused text adds a message box as the second request,
        // while the other rows must stop at one.
        const TKtBoxRequest& ask = boxes.requests.front();
        EXPECT_EQ(ask.caption, u"Number of levels...");
        EXPECT_EQ(ask.text, u"Number of hierarchy levels shown on the screen:");
        EXPECT_EQ(engine->NumLevels, c.stored) << (c.typed ? c.typed : "cancel");
        if (c.message.empty()) {
            EXPECT_EQ(boxes.requests.size(), 1u);
        } else {
            ASSERT_EQ(boxes.requests.size(), 2u);
            EXPECT_EQ(LastText(), c.message);
        }
    }
}

TEST_F(ViewActions, BlackFromTheMenuChangesTheActiveViewOnlyAutomationAll)
{
    TLayoutWindow* first = NewWindow();
    TLayoutWindow* second = NewWindow();
    ASSERT_NE(first, second);
    ASSERT_EQ(form->ActiveLayoutWindow(), second);
    TQ5Engine* engine = form->VorantEngine();

    // From the menu the colour goes to the active view and to the engine, so engine->Black is true
    // while the first window is still white.
    Trigger("ViewBkBlack");
    EXPECT_TRUE(second->View()->Black);
    EXPECT_FALSE(first->View()->Black);
    EXPECT_TRUE(engine->Black);
    form->UpdateActions();
    // Black and white share one state: ticking one must untick the other.
    EXPECT_TRUE(Action("ViewBkBlack")->isChecked());
    EXPECT_FALSE(Action("ViewBkWhite")->isChecked());

    // Without a sender the command reaches the views of all windows. Black and then white are run,
    // as the second view was black already and could not show the difference.
    Automation("ViewBkBlack");
    EXPECT_TRUE(first->View()->Black);
    Automation("ViewBkWhite");
    EXPECT_FALSE(first->View()->Black);
    EXPECT_FALSE(second->View()->Black);
    EXPECT_FALSE(engine->Black);
}

TEST_F(ViewActions, ChoosingTheCurrentModeAgainKeepsItRunning)
{
    TLayoutWindow* w = NewWindow();
    ASSERT_NE(w, nullptr);
    TQ5Engine* engine = form->VorantEngine();
    Trigger("ModeRect");
    EXPECT_EQ(engine->GetEditMode(), emRect);
    EXPECT_TRUE(Action("ModeRect")->isChecked());
    EXPECT_FALSE(Action("ModeArrow")->isChecked());

    // A rectangle begun by a press and not yet finished.
    TQ6PaintBox* view = w->View();
    // A press and a move without a release leave the mouse handler busy, which shows in LeftDown
    // or TempActive.
    const QPoint at(view->width() / 2, view->height() / 2);
    QTest::mousePress(view, Qt::LeftButton, {}, at);
    QTest::mouseMove(view, at + QPoint(40, 30));
    ASSERT_TRUE(view->MouseHandler->LeftDown || view->MouseHandler->TempActive);
    // Choosing the mode that is already on must not reset the handler; choosing another one, as
    // ModePoly just below, must end the unfinished rectangle.
    Trigger("ModeRect");
    EXPECT_TRUE(view->MouseHandler->LeftDown || view->MouseHandler->TempActive);
    Trigger("ModePoly");
    EXPECT_FALSE(view->MouseHandler->LeftDown || view->MouseHandler->TempActive);
    // Ends the press sent above, so that no button counts as held during the steps that follow.
    QTest::mouseRelease(view, Qt::LeftButton, {}, at + QPoint(40, 30));

    // Zoom in waits for its rectangle through a repeated choice of the mode.
    Trigger("ViewZoomin");
    EXPECT_TRUE(engine->GetSingleZoomIn());
    // The polygon mode is already current, so this choice must leave the waiting zoom alone.
    Trigger("ModePoly");
    EXPECT_TRUE(engine->GetSingleZoomIn());
    EXPECT_EQ(engine->GetEditMode(), emPoly);
    EXPECT_TRUE(Action("ModePoly")->isChecked());
}

TEST_F(ViewActions, TileAndCascadeArrangeTheLayoutWindows)
{
    form->resize(1000, 700);
    TLayoutWindow* first = NewWindow();
    TLayoutWindow* second = NewWindow();
    ASSERT_TRUE(first && second);
    const QRect area = form->MdiArea()->viewport()->rect();

    // Vertical tiling puts the windows side by side at full height; horizontal tiling further down
    // stacks them at full width.
    Trigger("WindowTileVer");
    for (TLayoutWindow* w : {first, second}) {
        EXPECT_FALSE(w->isMaximized());
        EXPECT_EQ(w->geometry().top(), 0);
        EXPECT_EQ(w->geometry().height(), area.height());
    }
    EXPECT_EQ(first->geometry().left(), 0);
    // QRect::right() is left + width - 1, so one more is the first column past the window.
    // Equality means that the two windows meet without a gap or an overlap; bottom() works the
    // same way in the stacked case.
    EXPECT_EQ(first->geometry().right() + 1, second->geometry().left());
    // The widths must add up to the whole area, so an odd width may not lose its last column: 801
    // has to become something like 400 and 401.
    EXPECT_EQ(first->geometry().width() + second->geometry().width(), area.width());

    Trigger("WindowTileHor");
    for (TLayoutWindow* w : {first, second}) {
        EXPECT_EQ(w->geometry().left(), 0);
        EXPECT_EQ(w->geometry().width(), area.width());
    }
    EXPECT_EQ(first->geometry().bottom() + 1, second->geometry().top());
    EXPECT_EQ(first->geometry().height() + second->geometry().height(), area.height());

    Trigger("WindowCascade");
    EXPECT_NE(first->geometry().topLeft(), second->geometry().topLeft());
    // Cascading moves the windows but must not change which one is active.
    EXPECT_EQ(form->ActiveLayoutWindow(), second);
}

// Without a layout window the layers panel lists the clipboard layout's
// layers; the layer commands, the panel's buttons and its clicks edit them,
// and File New takes them.
TEST_F(ViewActions, WithoutAWindowTheLayerCommandsEditTheLayersFileNewTakes)
{
    // The whole test rests on this: with no window open, the clipboard layout is the one that the
    // panel shows.
    ASSERT_EQ(form->ActiveLayoutWindow(), nullptr);
    TQ5Layout* clip = form->ClipboardLayout();
    QListWidget* list = LayersPanel->LayerListView;
    LayersPanel->resize(240, 300);
    LayersPanel->show();
    // True once the list widget is bound to the clipboard layout and has as many rows as it has
    // layers. The last part rules out a match of zero with zero.
    const auto listed = [&] {
        return clip->LayerListView == list && list->count() == clip->GetNumLayers() && list->count() > 0;
    };
    ASSERT_TRUE(WaitFor(listed));
    // Finds the list row of a layer number through the layout's own mapping from row to layer; -1
    // when the number is missing.
    const auto rowOf = [clip](int number) {
        for (int row = 0; row < clip->GetNumLayers(); ++row)
            if (clip->GetLayerFromButton(row)->LayerNumber == number)
                return row;
        return -1;
    };
    const auto at = [list](int row, int x) {
        return QPoint(x, list->visualItemRect(list->item(row)).center().y());
    };

    // The panel's Add button and the menu's Remove.
    form->UpdateActions();
    EXPECT_TRUE(LayersPanel->ActionAdd->isEnabled());
    // One input can name several layers, parted by a blank.
    boxes.inputs = {"57 58"};
    LayersPanel->ActionAdd->trigger();
    EXPECT_TRUE(HasLayerNumber(clip, 57));
    EXPECT_TRUE(HasLayerNumber(clip, 58));
    // The list may be filled again later than the layout changes, so the test waits until both
    // agree.
    ASSERT_TRUE(WaitFor([&] { return listed() && rowOf(58) >= 0; }));
    boxes.inputs = {"58"};
    Trigger("LayoutRemoveLayers");
    EXPECT_FALSE(HasLayerNumber(clip, 58));
    ASSERT_TRUE(WaitFor(listed));

    // A click on the eye of its row hides it; a double-click on the caption
    // opens its properties.
    const int row = rowOf(57);
    ASSERT_GE(row, 0);
    TQ5Layer* layer = clip->GetLayerFromButton(row);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at(row, TLayersPanel::kStateWidth / 2));
    EXPECT_FALSE(layer->Visible);
    const TQ5Layer* edited = nullptr;
    // Notes the layer that the dialog is given and returns false, so nothing is taken over from
    // it. The lambda refers to a local variable, so the old hook goes back right after the
    // double-click.
    const TKtDialogHook oldHook = SetDialogHook([&edited](const char* entry, void* settings) {
        if (std::string(entry) == "DoLayerSettingsDlg")
            edited = static_cast<LayerSettings*>(settings)->Layer;
        return false;
    });
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at(row, TLayersPanel::kStateWidth + 40));
    SetDialogHook(oldHook);
    EXPECT_EQ(edited, layer);
    // The automation's ShowLayer needs a window: it leaves the list alone.
    form->SetLayerShown(layer->Id, true);
    // Still hidden from the click on the eye, although the call above asked to show it.
    EXPECT_FALSE(layer->Visible);

    // File New takes the layers as they are now, and the panel lists its own.
    TLayoutWindow* w = NewWindow();
    ASSERT_NE(w, nullptr);
    TQ5Layout* layout = w->TheLayout();
    // The new window's layout must hold layer 57 in its present, hidden state, and must not bring
    // back 58, which was removed.
    const TQ5Layer* taken = layout->LayerExists(57, 0);
    ASSERT_NE(taken, nullptr);
    EXPECT_FALSE(taken->Visible);
    EXPECT_FALSE(HasLayerNumber(layout, 58));
    EXPECT_TRUE(WaitFor([&] { return layout->LayerListView == list && list->count() == layout->GetNumLayers(); }));
}

TEST_F(ViewActions, OpenSymbolByNameKeepsTheShownSymbolForAnUnknownName)
{
    TLayoutWindow* w = NewWindow();
    ASSERT_NE(w, nullptr);
    TQ5Layout* layout = w->TheLayout();
    TQ5Symbol* cell = layout->AddSymbol(1, "Cell");
    ASSERT_NE(cell, nullptr);
    // The known name is opened first, so that the unknown one has an active symbol it could
    // wrongly replace.
    form->OpenSymbolByName("Cell");
    EXPECT_EQ(layout->GetActiveSymbol(), cell);
    form->OpenSymbolByName("Nothing of that name");
    EXPECT_EQ(layout->GetActiveSymbol(), cell);
}

TEST_F(ViewActions, RemoveEmptyLayersAsksTheUserButNotAutomation)
{
    TLayoutWindow* w = NewWindow();
    ASSERT_NE(w, nullptr);
    TQ5Layout* layout = w->TheLayout();
    // Counts along the linked list on each call, since the test compares the number before and
    // after the removal.
    auto count = [layout] {
        int n = 0;
        for (TQ5Layer* l = layout->Layers; l; l = l->Next)
            ++n;
        return n;
    };
    // A layer without objects, so there is something for the command to remove.
    layout->AddLayer(71, 0, u"");
    const int before = count();
    ASSERT_TRUE(HasLayerNumber(layout, 71));
    ASSERT_GT(before, 0);

    // The answer has to be queued: for a message with an empty queue the sink would return mrOk.
    boxes.results.push_back(mrNo);
    Trigger("RemoveEmptyLayers");
    ASSERT_EQ(boxes.requests.size(), 1u);
    EXPECT_EQ(boxes.requests[0].type, mtYesNo);
    EXPECT_EQ(LastText(), "Are you sure that you want to delete all layers that do not contain any objects? \n"
                          "This action cannot be undone.");
    EXPECT_EQ(count(), before);

    Automation("RemoveEmptyLayers");
    // Still the one request from the menu run, so the automation run has asked nothing.
    EXPECT_EQ(boxes.requests.size(), 1u);
    // An empty layout keeps the one layer every layout has.
    EXPECT_EQ(count(), 1);
    EXPECT_FALSE(HasLayerNumber(layout, 71));
}

TEST_F(ViewActions, ToolbarSwitchesShowTheImageOfTheirState)
{
    form->show();
    form->activateWindow();
    // Shortcuts are delivered to the active window, so the key presses below must wait for it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get(), vortest::kEventWaitMs));
    // The keys reach the commands past the view's own keys.
    ASSERT_NE(NewWindow(), nullptr);
    form->ActiveLayoutWindow()->View()->setFocus();
    TKtToolBarPanel* bar = form->DockPanelTop->GetToolBar("Layout");
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->Visible());
    // Finds the toolbar button that carries the given action; null when the action has no button
    // on this bar.
    auto button = [bar](QAction* a) -> TKtButton* {
        for (const auto& b : bar->Panel()->Buttons())
            if (b && b->Action() == a)
                return b;
        return nullptr;
    };

    TQ5Grid* grid = form->VorantGrid();
    // Starts from a known state: 30 is the picture for snapping on, 31 the one for off.
    grid->SetSnap(true);
    form->UpdateActions();
    TVorAction* snap = Action("LayoutSnapGrid");
    ASSERT_NE(button(snap), nullptr);
    EXPECT_EQ(snap->ImageIndex(), 30);
    // Ctrl+Y from the keyboard: the button shows the new image at once.
    QTest::keyClick(form.get(), Qt::Key_Y, Qt::ControlModifier);
    EXPECT_FALSE(grid->SnapToGrid);
    // No UpdateActions stands between the key and this check, so the command itself has to change
    // the picture.
    EXPECT_EQ(snap->ImageIndex(), 31);
    EXPECT_EQ(Picture(button(snap)->icon()), Picture(CmdImageList()->Icon(31)));
    QTest::keyClick(form.get(), Qt::Key_Y, Qt::ControlModifier);
    EXPECT_TRUE(grid->SnapToGrid);
    EXPECT_EQ(Picture(button(snap)->icon()), Picture(CmdImageList()->Icon(30)));

    // Each row names a switch, the engine flag behind it and the index of its picture for on; the
    // picture for off follows at on + 1.
    struct Case {
        const char* name;
        bool TQ5Engine::*flag;
        int on;
    } cases[] = {{"LayoutSingleLayer", &TQ5Engine::SingleLayer, 32},
                 {"LayoutLockSymbols", &TQ5Engine::LockSymbols, 34}};
    TQ5Engine* engine = form->VorantEngine();
    for (const Case& c : cases) {
        TVorAction* a = Action(c.name);
        ASSERT_NE(button(a), nullptr) << c.name;
        const bool was = engine->*c.flag;
        Trigger(c.name);
        EXPECT_EQ(engine->*c.flag, !was) << c.name;
        // The expected picture is that of the new state. If SingleLayer was off, it is now on and
        // shows 32; if it was on, it shows 33.
        EXPECT_EQ(a->ImageIndex(), was ? c.on + 1 : c.on) << c.name;
        EXPECT_EQ(Picture(button(a)->icon()), Picture(CmdImageList()->Icon(a->ImageIndex()))) << c.name;
    }
}

TEST_F(ViewActions, GridOffsetItemsFollowModeAndSelection)
{
    TLayoutWindow* w = NewWindow();
    ASSERT_NE(w, nullptr);
    TQ5Symbol* s = w->TheLayout()->GetActiveSymbol();
    TQ5Engine* engine = form->VorantEngine();
    TVorAction* offset = Action("LayoutGridOffset");
    TVorAction* reset = Action("LayoutResetGridOffset");

    Trigger("ModeArrow");
    form->UpdateActions();
    // The two items are hidden for different reasons: the first because the mode is not the nodes
    // mode, the second because the symbol has no grid offset yet.
    EXPECT_FALSE(offset->isVisible());
    EXPECT_FALSE(reset->isVisible());
    Trigger("ModeNodes");
    ASSERT_EQ(engine->GetEditMode(), emNodes);
    form->UpdateActions();
    EXPECT_TRUE(offset->isVisible());
    // Visible through the mode, but disabled, since no node is selected.
    EXPECT_FALSE(offset->isEnabled());

    // Gives the symbol an offset, which makes the reset item appear. Running that item sets both
    // parts to zero and so hides it again.
    s->OffsetGrid(1000, 2000);
    form->UpdateActions();
    EXPECT_TRUE(reset->isVisible());
    EXPECT_TRUE(reset->isEnabled());
    Trigger("LayoutResetGridOffset");
    EXPECT_EQ(s->CExtra().GridOffsetX, 0);
    EXPECT_EQ(s->CExtra().GridOffsetY, 0);
    form->UpdateActions();
    EXPECT_FALSE(reset->isVisible());
}

TEST_F(ViewActions, AltLettersOpenTheirMenusAltHTheHelpMenu)
{
    form->show();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get(), vortest::kEventWaitMs));
    TKtMenuPanel* bar = form->MainMenuBar();
    ASSERT_EQ(bar->MenuCount(), 7);
    // Each letter with the place of its menu in the bar. Six of the seven menus are listed; index
    // 5 has no letter here but is still checked to stay closed.
    const std::pair<Qt::Key, int> keys[] = {{Qt::Key_F, 0}, {Qt::Key_E, 1}, {Qt::Key_L, 2},
                                            {Qt::Key_A, 3}, {Qt::Key_V, 4}, {Qt::Key_H, 6}};
    for (const auto& [key, index] : keys) {
        QTest::keyClick(form.get(), key, Qt::AltModifier);
        QMenu* menu = bar->PopupMenu(index);
        EXPECT_TRUE(WaitFor([menu] { return menu->isVisible(); }, vortest::kEventWaitMs)) << bar->MenuName(index);
        for (int i = 0; i < bar->MenuCount(); ++i) {
            if (i != index) {
                EXPECT_FALSE(bar->PopupMenu(i)->isVisible()) << bar->MenuName(i);
            }
        }
        // The menu must be gone before the next letter, as an open pop-up takes the keyboard and
        // the key would not reach the menu bar.
        menu->close();
        WaitFor([menu] { return !menu->isVisible(); }, 2000);
    }
}

TEST_F(ViewActions, MenusHoldTheCommandsInOrder)
{
    TKtMenuPanel* bar = form->MainMenuBar();
    const std::vector<std::string> view = {
        "ViewZoomin", "ViewZoomout", "ViewZoomall", "ViewZoomselection", "-", "ViewShowgrid", "ViewFill",
        "ViewShowMeasurements", "-", "Symbols", "Groups", "Scripts", "Bitmaps", "-", "ViewShowCoordinates",
        "ViewShowRulers", "ViewLockAspect", "-", "Background", "-", "ViewRedraw"};
    EXPECT_EQ(Names(bar->PopupMenu(kViewMenuIndex)), view);
    const std::vector<std::string> layout = {"Snap to", "LayoutSingleLayer", "LayoutLockSymbols", "-",
                                             "LayoutGridSetup", "LayoutGridPlus", "LayoutGridMinus", "-",
                                             "Layers", "LayoutPreferences"};
    std::vector<std::string> shown = Names(bar->PopupMenu(kLayoutMenuIndex));
    // Compares just the start of the menu, so further entries may follow. Taking the smaller size
    // keeps resize from padding a menu that is too short with empty names.
    shown.resize(std::min(shown.size(), layout.size()));
    EXPECT_EQ(shown, layout);
    const std::vector<std::string> help = {"HelpContents", "-", "HelpAbout"};
    EXPECT_EQ(Names(bar->PopupMenu(kHelpMenuIndex)), help);
    std::vector<std::string> windows = Names(bar->PopupMenu(kWindowMenuIndex));
    // The next line steps back three places from the end, which needs at least three entries.
    ASSERT_GE(windows.size(), 3u);
    // Whatever stands above the last three entries is dropped; the test fixes just the arranging
    // commands at the end of the menu.
    windows.erase(windows.begin(), windows.end() - 3);
    EXPECT_EQ(windows, (std::vector<std::string>{"WindowCascade", "WindowTileVer", "WindowTileHor"}));

    // The Mode toolbar, top to bottom; the wire, text and script buttons
    // carry their pop-up menus.
    TKtToolBarPanel* modes = form->DockPanelLeft->GetToolBar("Mode");
    ASSERT_NE(modes, nullptr);
    EXPECT_TRUE(modes->Visible());
    std::vector<std::string> buttons;
    for (const auto& b : modes->Panel()->Buttons()) {
        buttons.push_back(b->ButtonType() == ktSeparator ? "-" : b->Action()->objectName().toStdString());
        // The name matches ModeWire, ModeSmartWire and ModeArcWire, and all three must open the
        // same menu of wire properties. The null check lets separators through, which may have no
        // action.
        if (b->Action() && b->Action()->objectName().contains("Wire")) {
            EXPECT_EQ(b->PopupMenu(), form->PopupWireProperties);
        }
    }
    const std::vector<std::string> order = {
        "ModeArrow",  "ModeNodes",    "ModeZoom",    "ModeMeasure", "ModeCrossSection", "-",
        "ModeRect",   "ModeTrapezoid", "ModeRegularPoly", "ModePoly", "ModeWire",     "ModeSmartWire",
        "ModeCircle", "ModeArc",      "ModeArcWire", "ModeText",    "ModeScript",       "-", "ModeComment"};
    EXPECT_EQ(buttons, order);
    EXPECT_EQ(Names(form->PopupWireProperties),
              (std::vector<std::string>{"LayoutWireThickness", "WireIncreaseThickness", "WireDecreaseThickness"}));

    form->UpdateActions();
    EXPECT_TRUE(Action("HelpContents")->isEnabled());
    EXPECT_TRUE(Action("HelpAbout")->isEnabled());
}

} // namespace

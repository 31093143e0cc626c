#include "app/Q6MainForm.h"
#include "AppTestSupport.h"
#include "app/UnitLayersPanel.h"
#include "app/UnitLayoutWindow.h"

#include "common/TestSupport.h"
#include "components/KtDialogs.h"
#include "components/KtDockPanel.h"
#include "components/KtFileDialog.h"
#include "components/KtTabControl.h"
#include "core/document/Q5Engine.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/objects/DpRect.h"
#include "core/view/Q6PaintBox.h"
#include "foundation/KtLayer.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QListWidget>
#include <QMdiArea>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSettings>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace apptest;
using vortest::TempDir;

std::vector<std::string> LayerNames(const TQ5Layout* layout)
{
    std::vector<std::string> names;
    for (const TQ5Layer* l = layout->Layers; l; l = l->Next)
        names.push_back(l->LongName);
    return names;
}

// The rows of the layers panel as it lists them now.
std::vector<std::string> PanelRows()
{
    std::vector<std::string> rows;
    const QListWidget* list = LayersPanel->LayerListView;
    for (int i = 0; i < list->count(); ++i)
        rows.push_back(list->item(i)->text().toStdString());
    return rows;
}

// A started main window.
class LayoutWindow : public apptest::MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        ASSERT_NE(Start(), nullptr);
    }
    TLayoutWindow* NewWindow()
    {
        form->FileNewExecute();
        return form->LayoutWindows().back();
    }
    bool Gone(TLayoutWindow* w) const
    {
        const auto list = form->LayoutWindows();
        return std::find(list.begin(), list.end(), w) == list.end();
    }

};

TEST_F(LayoutWindow, TabsNameTheMaximisedWindowsInOpeningOrderAndRenumberAfterAClose)
{
    TLayoutWindow* first = NewWindow();
    EXPECT_TRUE(first->isMaximized());
    EXPECT_EQ(first->WindowNumber, 0);
    // One tab is no choice: the strip stays hidden.
    EXPECT_FALSE(first->TabControl()->isVisibleTo(first));

    form->OpenFile(File("second.cif"), 0);
    TLayoutWindow* second = form->LayoutWindows().back();
    TLayoutWindow* third = NewWindow();
    ASSERT_TRUE(third->isMaximized());
    EXPECT_EQ(second->WindowNumber, 1);
    EXPECT_EQ(third->WindowNumber, 2);
    // An untitled window's tab shows its whole caption, a file's tab the
    // file name alone.
    EXPECT_EQ(third->TabControl()->Tabs(),
              (std::vector<std::string>{first->Caption(), "second.cif", third->Caption()}));
    EXPECT_EQ(third->TabControl()->GetTabIndex(), 2);
    EXPECT_TRUE(third->TabControl()->isVisibleTo(third));

    first->close();
    ASSERT_TRUE(WaitFor([&] { return form->LayoutWindows().size() == 2; }));
    EXPECT_EQ(second->WindowNumber, 0);
    EXPECT_EQ(third->WindowNumber, 1);
    TLayoutWindow* active = form->ActiveLayoutWindow();
    ASSERT_NE(active, nullptr);
    EXPECT_EQ(active->TabControl()->Tabs(), (std::vector<std::string>{"second.cif", third->Caption()}));
    EXPECT_EQ(active->TabControl()->GetTabIndex(), active->WindowNumber);
    // The next window follows the highest number left.
    EXPECT_EQ(NewWindow()->WindowNumber, 2);

    // A window that is not maximised has no tabs.
    active = form->ActiveLayoutWindow();
    active->showNormal();
    EXPECT_FALSE(active->TabControl()->isVisibleTo(active));
    EXPECT_TRUE(active->TabControl()->Tabs().empty());
}

TEST_F(LayoutWindow, ChoosingATabActivatesItsWindow)
{
    for (int i = 0; i < 3; ++i)
        NewWindow();
    const std::vector<TLayoutWindow*> windows = form->LayoutWindows();
    for (int target : {0, 1}) {
        TLayoutWindow* active = form->ActiveLayoutWindow();
        ASSERT_NE(active, nullptr);
        const int refreshes = form->LayersRefreshCount;
        active->TabControl()->SetTabIndex(target);
        emit active->TabControl()->Change();
        ASSERT_TRUE(WaitFor([&] { return form->ActiveLayoutWindow() == windows[target]; })) << target;
        // The activation rebinds the layers panel.
        EXPECT_TRUE(WaitFor([&] { return form->LayersRefreshCount > refreshes; })) << target;
        EXPECT_TRUE(windows[target]->isMaximized());
        EXPECT_EQ(windows[target]->TabControl()->GetTabIndex(), target);
        EXPECT_EQ(Engine->GetActiveView(), windows[target]->View());
    }
}

// Ctrl+W closes the active window and the tab beside it takes over: the
// next one, or the one before the last, so that the next Ctrl+W closes what
// the user sees.
TEST_F(LayoutWindow, ClosingAWindowActivatesTheNeighbouringTab)
{
    for (int i = 0; i < 4; ++i)
        NewWindow();
    const std::vector<TLayoutWindow*> w = form->LayoutWindows();
    const auto closeActive = [this] {
        const size_t before = form->LayoutWindows().size();
        QTest::keyClick(form->ActiveLayoutWindow()->View(), Qt::Key_W, Qt::ControlModifier);
        return WaitFor([&] { return form->LayoutWindows().size() == before - 1; });
    };
    form->MdiArea()->setActiveSubWindow(w[1]);
    ASSERT_TRUE(closeActive());
    EXPECT_EQ(form->ActiveLayoutWindow(), w[2]);
    form->MdiArea()->setActiveSubWindow(w[3]);
    ASSERT_TRUE(closeActive());
    EXPECT_EQ(form->ActiveLayoutWindow(), w[2]);
    ASSERT_TRUE(closeActive());
    EXPECT_EQ(form->ActiveLayoutWindow(), w[0]);
    EXPECT_EQ(Engine->GetActiveView(), w[0]->View());
}

TEST_F(LayoutWindow, CloseQueryAsksForAChangedLayoutOnly)
{
    // An unchanged layout closes without a question and leaves the engine.
    TLayoutWindow* plain = NewWindow();
    TQ6PaintBox* plainView = plain->View();
    plain->close();
    ASSERT_TRUE(WaitFor([&] { return Gone(plain); }));
    EXPECT_TRUE(sink.texts.empty());
    EXPECT_NE(Engine->GetActiveView(), plainView);

    // No: closes without saving.
    const std::string path = File("kept.cif");
    const std::string before = vortest::ReadFile(path);
    form->OpenFile(path, 0);
    TLayoutWindow* w = form->ActiveLayoutWindow();
    ASSERT_NE(w, nullptr);
    w->TheLayout()->AddLayer(9, 0, u"Extra");
    w->TheLayout()->Changed = true;
    sink.answers = {mrNo};
    w->close();
    ASSERT_TRUE(WaitFor([&] { return Gone(w); }));
    ASSERT_EQ(sink.texts.size(), 1u);
    EXPECT_EQ(sink.texts[0], "The layout " + path + " has changed.\nDo you want to save it?");
    EXPECT_EQ(sink.types[0], mtYesNoCancel);
    EXPECT_EQ(vortest::ReadFile(path), before);

    // Yes: saves over its own file, then closes.
    form->OpenFile(path, 0);
    w = form->ActiveLayoutWindow();
    ASSERT_NE(w, nullptr);
    w->TheLayout()->AddLayer(9, 0, u"Extra");
    w->TheLayout()->Changed = true;
    sink.answers = {mrYes};
    w->close();
    ASSERT_TRUE(WaitFor([&] { return Gone(w); }));
    EXPECT_NE(vortest::ReadFile(path), before);
}

TEST_F(LayoutWindow, CancelOrAFailedSaveKeepsTheWindowBound)
{
    TLayoutWindow* w = NewWindow();
    w->TheLayout()->Changed = true;
    for (int answer : {int(mrCancel), int(mrYes)}) {
        sink.answers = {answer};
        // Yes on an untitled layout asks for a name; cancelling that dialog
        // saves nothing.
        QTimer cancel;
        QObject::connect(&cancel, &QTimer::timeout, [&] {
            if (QFileDialog* d = form->VorFileSaveDlg->RunningDialog())
                d->reject();
        });
        cancel.start(20);
        EXPECT_FALSE(w->close()) << answer;
        QTest::qWait(50);
        EXPECT_FALSE(Gone(w)) << answer;
        EXPECT_FALSE(w->Closing);
        EXPECT_TRUE(w->TheLayout()->GetHasChanged());
        EXPECT_EQ(form->ActiveLayoutWindow(), w);
        EXPECT_EQ(Engine->GetActiveView(), w->View());
        EXPECT_FALSE(w->View()->PaintSuspended);
    }
    EXPECT_EQ(sink.texts.size(), 2u);
}

TEST_F(LayoutWindow, CancelForTheSecondOfTwoWindowsKeepsItAndTheMainWindow)
{
    NewWindow()->TheLayout()->Changed = true;
    TLayoutWindow* second = NewWindow();
    second->TheLayout()->Changed = true;
    // The main window closes the active (second) window first.
    sink.answers = {mrCancel};
    form->close();
    ASSERT_TRUE(WaitFor([&] { return !sink.texts.empty(); }));
    QTest::qWait(100);
    EXPECT_EQ(sink.texts.size(), 1u);
    EXPECT_EQ(form->LayoutWindows().size(), 2u);
    EXPECT_FALSE(second->Closing);
    EXPECT_TRUE(form->isVisible());

    sink.answers = {mrNo, mrCancel};
    form->close();
    ASSERT_TRUE(WaitFor([&] { return sink.texts.size() >= 3; }));
    QTest::qWait(100);
    EXPECT_EQ(sink.texts.size(), 3u);
    ASSERT_EQ(form->LayoutWindows().size(), 1u);
    EXPECT_NE(form->LayoutWindows()[0], second);
    EXPECT_TRUE(form->isVisible());
}

TEST_F(LayoutWindow, TheLastWindowLeavesItsLayersToTheClipboardLayout)
{
    TLayoutWindow* a = NewWindow();
    a->TheLayout()->AddLayer(3, 0, u"First");
    TLayoutWindow* b = NewWindow();
    b->TheLayout()->AddLayer(7, 0, u"Poly");
    b->TheLayout()->AddLayer(9, 2, u"Metal");
    const std::vector<std::string> initial = LayerNames(form->ClipboardLayout());

    a->close();
    ASSERT_TRUE(WaitFor([&] { return Gone(a); }));
    EXPECT_EQ(LayerNames(form->ClipboardLayout()), initial);

    // A refused close of the last window leaves the clipboard layout alone.
    b->TheLayout()->Changed = true;
    sink.answers = {mrCancel};
    b->close();
    EXPECT_EQ(LayerNames(form->ClipboardLayout()), initial);

    // The new window took the layers of the active one (the default layer
    // of the first start, and "First") and added its own.
    const std::vector<std::string> last = LayerNames(b->TheLayout());
    ASSERT_EQ(last, (std::vector<std::string>{"Layer 1", "First", "Poly", "Metal"}));
    sink.answers = {mrNo};
    b->close();
    EXPECT_EQ(LayerNames(form->ClipboardLayout()), last);
    // The next window is the only one again and opens maximised with them,
    // even before the closed one is gone.
    TLayoutWindow* next = NewWindow();
    EXPECT_TRUE(next->isMaximized());
    EXPECT_EQ(LayerNames(next->TheLayout()), last);
}

TEST_F(LayoutWindow, MessagePaneShowsNotesAndItsMenuCopiesClearsAndCloses)
{
    TLayoutWindow* w = NewWindow();
    QTest::qWait(20);
    QPlainTextEdit* memo = w->Memo();
    EXPECT_TRUE(memo->isHidden());
    w->TheLayout()->ShowMemoMessage(u"first note");
    EXPECT_FALSE(memo->isHidden());
    EXPECT_EQ(memo->height(), 150);
    w->TheLayout()->ShowMemoMessage(u"second note");
    EXPECT_EQ(memo->toPlainText().toStdString(), "first note\nsecond note");

    QGuiApplication::clipboard()->clear();
    w->CopyMemo();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "first note\nsecond note");
    EXPECT_FALSE(memo->textCursor().hasSelection());

    // The menu's items, in order.
    const QList<QAction*> items = memo->actions();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0]->text(), QStringLiteral("Copy"));
    EXPECT_EQ(items[1]->text(), QStringLiteral("Clear"));
    EXPECT_EQ(items[2]->text(), QStringLiteral("Close"));
    items[2]->trigger();
    EXPECT_TRUE(memo->isHidden());
    // With a sender a hidden pane shows again, without new text.
    w->CloseMemo(true);
    EXPECT_FALSE(memo->isHidden());
    EXPECT_EQ(memo->toPlainText().toStdString(), "first note\nsecond note");
    items[1]->trigger();
    EXPECT_TRUE(memo->toPlainText().isEmpty());
    w->TheLayout()->ShowMemoMessage(u"after clear");
    EXPECT_EQ(memo->toPlainText().toStdString(), "after clear");

    // The layout's progress goes to the main window's status line.
    w->TheLayout()->OnProgress(w->TheLayout(), 40);
    EXPECT_EQ(form->DockPanelBottom->Progress(), 40);
}

TEST_F(LayoutWindow, RulerMenusRemoveTheirGuideLines)
{
    TLayoutWindow* w = NewWindow();
    TQ6PaintBox* view = w->View();
    const double lines[] = {1000, 2000};
    view->HGuides.SetGuideLines(lines, 2);
    view->VGuides.SetGuideLines(lines, 2);

    QMenu* left = w->PopupMenuFor(-6);
    ASSERT_NE(left, nullptr);
    ASSERT_EQ(left->actions().size(), 1);
    EXPECT_EQ(left->actions()[0]->text(), QStringLiteral("Remove guidelines"));
    EXPECT_EQ(left->actions()[0]->statusTip(), QStringLiteral("Removes all horizontal guidelines"));
    left->actions()[0]->trigger();
    EXPECT_EQ(view->HGuides.Count, 0);
    EXPECT_EQ(view->VGuides.Count, 2);

    QMenu* top = w->PopupMenuFor(-7);
    ASSERT_NE(top, nullptr);
    ASSERT_EQ(top->actions().size(), 1);
    EXPECT_EQ(top->actions()[0]->statusTip(), QStringLiteral("Removes all vertical guidelines"));
    top->actions()[0]->trigger();
    EXPECT_EQ(view->VGuides.Count, 0);

    EXPECT_EQ(w->PopupMenuFor(-8), nullptr);

    // The view's right-click in a ruler pops its menu up.
    ASSERT_TRUE(view->OnPopup);
    view->OnPopup(view, 5, 40, -6);
    EXPECT_TRUE(left->isVisible());
    left->close();
}

}   // namespace

// A new window's layers are in the layers panel when the command returns,
// before any event of its first frame is handled.
TEST_F(LayoutWindow, TheLayersPanelListsANewWindowsLayersAtOnce)
{
    NewWindow()->TheLayout()->AddLayer(3, 0, u"Other");
    TLayoutWindow* before = form->ActiveLayoutWindow();
    form->Dispatch(WM_LAYERSREFRESH);
    ASSERT_EQ(PanelRows().size(), 2u);

    // A file of one layer, opened over the window with two.
    form->OpenFile(File("one.cif"), 0);
    TLayoutWindow* opened = form->ActiveLayoutWindow();
    ASSERT_NE(opened, before);
    EXPECT_EQ(opened->TheLayout()->LayerListView, LayersPanel->LayerListView);
    EXPECT_EQ(PanelRows().size(), static_cast<size_t>(opened->TheLayout()->GetNumLayers()));
    EXPECT_EQ(PanelRows().size(), 1u);

    // New takes the active window's layers and lists them as its own.
    opened->TheLayout()->AddLayer(5, 0, u"Added");
    TLayoutWindow* made = NewWindow();
    ASSERT_NE(made, opened);
    EXPECT_EQ(made->TheLayout()->LayerListView, LayersPanel->LayerListView);
    EXPECT_EQ(PanelRows().size(), 2u);
    EXPECT_EQ(LayerNames(made->TheLayout()), LayerNames(opened->TheLayout()));
}

// What changed in a window while another was the active one reaches the
// status line when it is activated again: the line tells of the window
// worked in.
TEST_F(LayoutWindow, ActivationShowsTheWindowsSelectionInTheStatusLine)
{
    TLayoutWindow* a = NewWindow();
    TQ5Symbol* s = a->TheLayout()->GetActiveSymbol();
    ASSERT_NE(s->AddRectangle(0, 0, 2000, 1000, a->TheLayout()->Layers->Id).Record(), nullptr);
    TLayoutWindow* b = NewWindow();
    ASSERT_EQ(Engine->GetActiveView(), b->View());
    s->GetObjectList()->Select();
    s->EvaluateSelection();
    const std::string info = Engine->InfoText;
    ASSERT_NE(info.find("Rectangle"), std::string::npos) << info;
    EXPECT_NE(form->DockPanelBottom->Message(), info);

    form->MdiArea()->setActiveSubWindow(a);
    ASSERT_TRUE(WaitFor([&] { return Engine->GetActiveView() == a->View(); }));
    EXPECT_EQ(form->DockPanelBottom->Message(), info);
}

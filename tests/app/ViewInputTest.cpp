#include "AppTestSupport.h"
#include "app/Q6MainForm.h"
#include "app/UnitLayoutWindow.h"
#include "components/DlgScriptEditor.h"
#include "components/KtCodeEdit.h"
#include "components/KtDialogEntries.h"
#include "components/KtDockPanel.h"

#include "core/document/Q5Engine.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/modes/Q5MouseHandler.h"
#include "core/objects/DpArray.h"
#include "core/objects/DpPoly.h"
#include "core/objects/DpRect.h"
#include "core/view/Q5Grid.h"
#include "core/view/Q5LayoutPaint.h"
#include "core/view/Q6D2DCanvas.h"
#include "core/view/Q6PaintBox.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace apptest;

// The left button pressed at `a`, moved in two steps and released at `b`.
void LeftDrag(QWidget* view, QPoint a, QPoint b)
{
    QTest::mouseMove(view, a);
    QTest::mousePress(view, Qt::LeftButton, {}, a);
    QTest::mouseMove(view, (a + b) / 2);
    QTest::mouseMove(view, b);
    QTest::mouseRelease(view, Qt::LeftButton, {}, b);
}

// A layout window, shown and active, whose view has drawn its first frame.
class ViewInput : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        ASSERT_NE(Start(), nullptr);
        form->show();
        form->FileNewExecute();
        window = form->LayoutWindows().back();
        view = window->View();
        form->activateWindow();
        view->setFocus();
        ASSERT_TRUE(WaitFor([&] {
            return QGuiApplication::applicationState() == Qt::ApplicationActive && view->Renderer->HasDeviceContext() &&
                   view->ScaleFactor != 0;
        }));
        ASSERT_EQ(Engine->GetActiveView(), view);
        ASSERT_EQ(view->ScaleFactor, 1);
        Settle();
    }
    // Lets the drawing threads finish what the last change started.
    void Settle()
    {
        ASSERT_TRUE(WaitFor([&] { return !view->Painting->Running(); }));
        QApplication::processEvents();
    }
    // One tick of the held-button timer with the drawing threads idle: a
    // tick that finds them drawing only shows their progress, and the
    // events Settle passes on may have started them again.
    void IdleTick()
    {
        Settle();
        ASSERT_TRUE(WaitFor([&] { return !view->Painting->Running(); }));
        view->OnTimer();
    }
    TQ5Symbol* Active() { return view->GetActiveSymbol(); }
    TVorObject* AddRect(double x1, double y1, double x2, double y2)
    {
        alignas(8) uint64_t words[16] = {};
        auto* r = new (words) TDpRect();
        r->Assign(x1, y1, x2, y2, 0);
        return Active()->AddObject(vorrec::Build([r = r] { return r; })).Record();
    }
    void Key(QEvent::Type type, int key, Qt::KeyboardModifiers modifiers = {}, bool autoRepeat = false)
    {
        QKeyEvent event(type, key, modifiers, QString(), autoRepeat);
        QApplication::sendEvent(view, &event);
    }
    double Width() const { return view->Xmax - view->Xmin; }

    TLayoutWindow* window = nullptr;
    TQ6PaintBox* view = nullptr;
};

TEST_F(ViewInput, TheDrawingModesSayWhenThereIsNoLayerToDrawOn)
{
    // No current layer, as a new layout had when no layer map was read.
    TQ5Layer* layer = view->Layout->CurrentLayer;
    ASSERT_NE(layer, nullptr);
    view->Layout->CurrentLayer = nullptr;
    Engine->SetEditMode(emRect);
    QTest::mousePress(view, Qt::LeftButton, {}, QPoint(200, 200));
    QTest::mouseMove(view, QPoint(300, 260));
    QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(300, 260));
    EXPECT_EQ(Active()->GetObjectList() ? Active()->GetObjectList()->Length() : 0u, 0u);
    EXPECT_EQ(form->DockPanelBottom->Message(), "No layer to draw on: add a layer first.");
    // The line keeps saying so while the pointer moves on.
    QTest::mouseMove(view, QPoint(320, 280));
    EXPECT_EQ(form->DockPanelBottom->Message(), "No layer to draw on: add a layer first.");

    // With a layer again the rectangle is drawn.
    view->Layout->CurrentLayer = layer;
    QTest::mousePress(view, Qt::LeftButton, {}, QPoint(200, 200));
    QTest::mouseMove(view, QPoint(300, 260));
    QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(300, 260));
    ASSERT_NE(Active()->GetObjectList(), nullptr);
    EXPECT_EQ(Active()->GetObjectList()->Kind(), okRect);
}

// A window opened under a resting pointer: the first press comes before
// any move and still starts the tool.
TEST_F(ViewInput, APressBeforeAnyMoveStartsTheTool)
{
    Engine->SetEditMode(emRect);
    QTest::mousePress(view, Qt::LeftButton, {}, QPoint(200, 200));
    QTest::mouseMove(view, QPoint(300, 260));
    QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(300, 260));
    ASSERT_NE(Active()->GetObjectList(), nullptr);
    EXPECT_EQ(Active()->GetObjectList()->Kind(), okRect);
}

TEST_F(ViewInput, AClickInARulerAddsAGuideLineOrRemovesTheOneThere)
{
    int n = 0;
    view->HGuides.GuideLines(n);
    ASSERT_EQ(n, 0);
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(10, 200));
    const double* lines = view->HGuides.GuideLines(n);
    ASSERT_EQ(n, 1);
    double y = 0, unused = 0;
    view->Snap(0, view->DPtoY(200), unused, y);
    EXPECT_EQ(lines[0], y);
    // The symbol keeps it.
    EXPECT_EQ(Active()->CExtra().NumHGuides, 1u);
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(10, 200));
    view->HGuides.GuideLines(n);
    EXPECT_EQ(n, 0);

    // A line dragged from the top ruler into the view goes again; one
    // released within the ruler band stays.
    QTest::mousePress(view, Qt::LeftButton, {}, QPoint(300, 10));
    QTest::mouseMove(view, QPoint(320, 200));
    QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(320, 200));
    view->VGuides.GuideLines(n);
    EXPECT_EQ(n, 0);
    QTest::mousePress(view, Qt::LeftButton, {}, QPoint(300, 10));
    QTest::mouseMove(view, QPoint(340, 12));
    QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(340, 12));
    lines = view->VGuides.GuideLines(n);
    ASSERT_EQ(n, 1);
    double x = 0;
    view->Snap(view->DPtoX(340), 0, x, unused);
    EXPECT_NEAR(lines[0], x, 1e-6);
}

TEST_F(ViewInput, TheHeldEndArrowScrollsAtThePressPausesATickThenRepeats)
{
    const int w = view->width(), h = view->height();
    const QPoint arrow(w - 28 - 6, h - 5);
    QTest::mouseMove(view, arrow);
    ASSERT_EQ(view->HScrollPart, 6);
    const double x0 = view->Xmin, tenth = Width() / 10;
    QTest::mousePress(view, Qt::LeftButton, {}, arrow);
    EXPECT_EQ(view->HScrollPart, 7);
    EXPECT_NEAR(view->Xmin, x0 + tenth, 1e-6 * tenth);
    EXPECT_TRUE(view->ProgressTimer->isActive());
    EXPECT_EQ(view->ProgressTimer->interval(), 250);
    view->OnTimer();
    EXPECT_NEAR(view->Xmin, x0 + tenth, 1e-6 * tenth);
    view->OnTimer();
    EXPECT_NEAR(view->Xmin, x0 + 2 * tenth, 1e-6 * tenth);
    view->OnTimer();
    EXPECT_NEAR(view->Xmin, x0 + 3 * tenth, 1e-6 * tenth);
    QTest::mouseRelease(view, Qt::LeftButton, {}, arrow);
    EXPECT_EQ(view->HScrollPart, 0);
    view->OnTimer();
    EXPECT_NEAR(view->Xmin, x0 + 3 * tenth, 1e-6 * tenth);

    // The upper arrow of the vertical bar goes up.
    Settle();
    const QPoint up(w - 5, 28 + 6);
    QTest::mouseMove(view, up);
    ASSERT_EQ(view->VScrollPart, 4);
    const double y0 = view->Ymin, height = view->Ymax - view->Ymin;
    QTest::mouseClick(view, Qt::LeftButton, {}, up);
    EXPECT_NEAR(view->Ymin, y0 + height / 10, 1e-6 * height);

    // The thumb dragged to the middle of the bar centres the window on 0.
    Settle();
    QTest::mouseMove(view, QPoint(w / 3, h - 5));
    ASSERT_EQ(view->BarShown, 1);
    const int thumb = view->BarThumb;
    QTest::mouseMove(view, QPoint(thumb, h - 5));
    ASSERT_EQ(view->HScrollPart, 2);
    QTest::mousePress(view, Qt::LeftButton, {}, QPoint(thumb, h - 5));
    QTest::mouseMove(view, QPoint(w / 2, h - 5));
    QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(w / 2, h - 5));
    EXPECT_NEAR(view->CenterX, 0, 2e9 / w);
}

TEST_F(ViewInput, QueuedWheelNotchesZoomOneStep)
{
    const QPoint p(view->width() / 2, view->height() / 2);
    const double w0 = Width();
    auto post = [&](int delta) {
        QCoreApplication::postEvent(view, new QWheelEvent(p, view->mapToGlobal(p), QPoint(), QPoint(0, delta),
                                                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false));
    };
    for (int i = 0; i < 5; ++i)
        post(120);
    QApplication::processEvents();
    EXPECT_NEAR(Width(), w0 / 2, 1e-6 * w0);
    Settle();
    // A touchpad's small steps count once they make a notch.
    post(-50);
    QApplication::processEvents();
    post(-50);
    QApplication::processEvents();
    EXPECT_NEAR(Width(), w0 / 2, 1e-6 * w0);
    post(-50);
    QApplication::processEvents();
    EXPECT_NEAR(Width(), w0, 1e-6 * w0);
}

TEST_F(ViewInput, ArrowKeysMoveTheSelectionOneUndoStepPerPressAndRelease)
{
    TVorObject* r = AddRect(0, 0, 10000, 5000);
    ASSERT_NE(r, nullptr);
    r->Select();
    Active()->EvaluateSelection();
    const double step = Engine->Grid->GridSizeX;
    auto left = [&] { return Active()->CExtra().SelXmin; };

    // Held: the repeats' releases do not end the move.
    Key(QEvent::KeyPress, Qt::Key_Right);
    Key(QEvent::KeyRelease, Qt::Key_Right, {}, true);
    Key(QEvent::KeyPress, Qt::Key_Right, {}, true);
    Key(QEvent::KeyRelease, Qt::Key_Right);
    EXPECT_DOUBLE_EQ(left(), 2 * step);
    EXPECT_FALSE(view->KeyMoveStarted);
    Key(QEvent::KeyPress, Qt::Key_Up);
    Key(QEvent::KeyRelease, Qt::Key_Up);
    EXPECT_DOUBLE_EQ(Active()->CExtra().SelYmin, Engine->Grid->GridSizeY);

    Active()->Undo();
    EXPECT_DOUBLE_EQ(Active()->CExtra().SelYmin, 0);
    EXPECT_DOUBLE_EQ(left(), 2 * step);
    Active()->Undo();
    EXPECT_DOUBLE_EQ(left(), 0);

    // Without a selection the keys move the window.
    Active()->DeSelectAll();
    const double x0 = view->Xmin;
    Key(QEvent::KeyPress, Qt::Key_Left);
    Key(QEvent::KeyRelease, Qt::Key_Left);
    EXPECT_NEAR(view->Xmin, x0 - Width() / 20, 1e-6 * Width());
}

TEST_F(ViewInput, CtrlArrowsWalkTheObjectsPastTheParameters)
{
    vortest::Stored(Active()->AddParameter(u"w", 1, 0, 10).Record());
    TVorObject* a = AddRect(0, 0, 1000, 1000);
    AddRect(2000, 0, 3000, 1000);
    TVorObject* c = AddRect(4000, 0, 5000, 1000);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(c, nullptr);
    a = Active()->GetObjectList()->NextFullObject();
    c = a->NextFullObject()->NextFullObject();
    c->Select();
    Active()->EvaluateSelection();

    QTest::keyClick(view, Qt::Key_Right, Qt::ControlModifier);
    EXPECT_TRUE(a->IsSelected());
    EXPECT_FALSE(c->IsSelected());
    EXPECT_EQ(Active()->NumSelected, 1u);
    QTest::keyClick(view, Qt::Key_Left, Qt::ControlModifier);
    EXPECT_TRUE(c->IsSelected());
    EXPECT_FALSE(a->IsSelected());
}

TEST_F(ViewInput, ADragTenPixelsInsideTheLeftEdgePansATwentiethPerTick)
{
    const int h = view->height();
    QTest::mousePress(view, Qt::LeftButton, {}, QPoint(300, h / 2));
    QTest::mouseMove(view, QPoint(200, h / 2));
    QTest::mouseMove(view, QPoint(10, h / 2));
    ASSERT_TRUE(view->LeftHeld);
    EXPECT_TRUE(view->ProgressTimer->isActive());
    // The ticks below are the test's own: on a slow machine the real timer
    // would add some while the drawing settles.
    view->ProgressTimer->stop();
    Settle();
    ASSERT_TRUE(WaitFor([&] { return !view->Painting->Running(); }));
    const double x0 = view->Xmin, w = Width();
    view->OnTimer();
    EXPECT_NEAR(view->Xmin, x0 - w / 20, 1e-6 * w);
    IdleTick();
    EXPECT_NEAR(view->Xmin, x0 - w / 10, 1e-6 * w);
    QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(10, h / 2));
    IdleTick();
    EXPECT_NEAR(view->Xmin, x0 - w / 10, 1e-6 * w);
    EXPECT_FALSE(view->ProgressTimer->isActive());
}

} // namespace

namespace {

TEST_F(ViewInput, TheRightButtonPansAndAClickInTheTopRulerAsksForItsMenu)
{
    std::vector<int> kinds;
    view->OnPopup = [&](TQ6PaintBox*, int, int, int kind) { kinds.push_back(kind); };
    const int h = view->height();
    const double x0 = view->Xmin, perPixel = 1 / view->XScale;
    QTest::mousePress(view, Qt::RightButton, {}, QPoint(300, h / 2));
    QTest::mouseMove(view, QPoint(350, h / 2));
    QTest::mouseMove(view, QPoint(400, h / 2));
    QTest::mouseRelease(view, Qt::RightButton, {}, QPoint(400, h / 2));
    // The drawing follows the pointer 100 pixels to the right.
    EXPECT_NEAR(view->Xmin, x0 - 100 * perPixel, 1e-6 * perPixel * 100);
    EXPECT_TRUE(kinds.empty());
    EXPECT_FALSE(view->RightHeld);

    QTest::mouseClick(view, Qt::RightButton, {}, QPoint(300, 10));
    QTest::mouseClick(view, Qt::RightButton, {}, QPoint(10, 300));
    EXPECT_EQ(kinds, (std::vector<int>{-7, -6}));
}

} // namespace

namespace {

TEST_F(ViewInput, AGuideLineDraggedInItsRulerLeavesItsOwnPlaceWithGuideSnappingOn)
{
    Engine->SnapGuideLines = true;
    QTest::mousePress(view, Qt::LeftButton, {}, QPoint(10, 200));
    int n = 0;
    const double first = view->HGuides.GuideLines(n)[0];
    QTest::mouseMove(view, QPoint(12, 212));
    QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(12, 212));
    const double* lines = view->HGuides.GuideLines(n);
    ASSERT_EQ(n, 1);
    double y = 0, unused = 0;
    Engine->SnapGuideLines = false;
    view->Snap(0, view->DPtoY(212), unused, y);
    ASSERT_NE(y, first);
    EXPECT_EQ(lines[0], y);
}

} // namespace

namespace {

// Each step of one session, as a user takes it, and what the status line
// says after it: the selection, the tool and the window as they are now,
// never what an earlier step left there.
TEST_F(ViewInput, TheStatusLineAndTheCoordinatesFollowEveryStep)
{
    const auto pixel = [&](double x, double y) {
        return QPoint(static_cast<int>(std::lround(view->Renderer->XtoDP(x))),
                      static_cast<int>(std::lround(view->Renderer->YtoDP(y))));
    };
    const auto message = [&] { return form->DockPanelBottom->Message(); };
    const auto drag = [&](double x1, double y1, double x2, double y2) {
        LeftDrag(view, pixel(x1, y1), pixel(x2, y2));
        Settle();
    };
    const auto trigger = [&](const char* name) {
        form->UpdateActions();
        ASSERT_TRUE(form->FindAction(name)->isEnabled()) << name;
        form->FindAction(name)->trigger();
        Settle();
    };
    // A script placed by a click in the script mode, run by OK.
    const auto script = [&](const char* language, const char* source) {
        SetDialogHook([=](const char* entry, void* p) {
            EXPECT_STREQ(entry, "ShowScriptEditor");
            auto* dialog = static_cast<TDlgScriptEditor*>(p);
            for (int k = 0; k < dialog->LanguageTab->count(); ++k)
                if (dialog->LanguageTab->tabText(k) == QLatin1String(language))
                    dialog->LanguageTab->setCurrentIndex(k);
            dialog->ScriptMemo->setPlainText(QString::fromUtf8(source));
            dialog->OkButtonClick();
            return true;
        });
        Engine->SetEditMode(emScript);
        QTest::mouseClick(view, Qt::LeftButton, {}, pixel(-40000, 40000));
        SetDialogHook({});
        Settle();
    };
    // Insert text with the text given, or cancelled; the status line while
    // its dialog asks must be the one after it.
    std::string whileAsked;
    const auto insertText = [&](const char* text) {
        SetDialogHook([&, text](const char* entry, void* p) {
            EXPECT_STREQ(entry, "DoTextDlg");
            whileAsked = message();
            if (!text)
                return false;
            auto* t = static_cast<TextobjSettings*>(p);
            t->Text = text;
            t->Height = 5000;
            t->PositionX = -30000;
            return true;
        });
        trigger("LayoutInsertText");
        SetDialogHook({});
        EXPECT_EQ(whileAsked, "No selected objects");
    };
    // Where the pointer rests: the coordinates of a fresh move there.
    const QPoint rest = pixel(-20000, -30000);
    const auto coordinates = [&] { return form->DockPanelBottom->XText() + " " + form->DockPanelBottom->YText(); };
    const auto freshMove = [&] {
        QTest::mouseMove(view, rest);
        return coordinates();
    };

    const std::string rectangle = "Rectangle, (0,0), (10,5), Width: 10, Height: 5";
    struct Step {
        const char* what;
        std::function<void()> act;
        std::string said; // the status line begins so
    };
    const Step steps[] = {
        {"a rectangle drawn", [&] { Engine->SetEditMode(emRect); drag(0, 0, 10000, 5000); }, rectangle},
        {"its drawing undone", [&] { trigger("EditUndo"); }, "No selected objects"},
        {"drawn again", [&] { drag(0, 0, 10000, 5000); }, rectangle},
        {"a rubber band over nothing", [&] { Engine->SetEditMode(emArrow); drag(30000, 30000, 40000, 40000); },
         "No selected objects"},
        {"a rubber band over the rectangle", [&] { drag(-2000, -2000, 12000, 7000); }, rectangle},
        {"widened in its properties", [&] {
             SetDialogHook([](const char* entry, void* p) {
                 EXPECT_STREQ(entry, "DoRectangleDlg");
                 static_cast<RectangleSettings*>(p)->X2 = 20000;
                 return true;
             });
             trigger("EditProperties");
             SetDialogHook({});
         }, "Rectangle, (0,0), (20,5), Width: 20, Height: 5"},
        {"the widening undone", [&] { trigger("EditUndo"); }, rectangle},
        {"a Lua script run", [&] { script("Lua", "rectangle(0, 0, 10, 20)\nrectangle(20, 0, 30, 20)"); },
         "Lua-script resulting in 2 object(s)"},
        {"a Python script run", [&] { script("Python", "vorant.rectangle(0, 0, 10, 20)"); },
         "Python-script resulting in 1 object(s)"},
        {"a rubber band over all", [&] { Engine->SetEditMode(emArrow); drag(-70000, -20000, 50000, 75000); },
         "3 selected objects"},
        {"Esc", [&] { trigger("EditEscape"); }, "No selected objects"},
        {"a rubber band over all once more", [&] { drag(-70000, -20000, 50000, 75000); }, "3 selected objects"},
        // The command drops the selection before its dialog asks.
        {"Insert text cancelled", [&] { insertText(nullptr); }, "No selected objects"},
        {"a rubber band over all again", [&] { drag(-70000, -20000, 50000, 75000); }, "3 selected objects"},
        {"Insert text", [&] { insertText("HI"); }, "Text, "},
    };
    for (const Step& step : steps) {
        step.act();
        const std::string said = message();
        EXPECT_EQ(said.rfind(step.said, 0), 0u) << step.what << ": " << said;
    }

    // The pointer rests in the view while the window changes under it.
    Engine->SetEditMode(emArrow);
    Active()->DeSelectAll();
    Active()->EvaluateSelection();
    const struct {
        const char* what;
        std::function<void()> act;
    } windows[] = {
        {"zoom all", [&] { trigger("ViewZoomall"); }},
        {"a pan by the arrow key", [&] { Key(QEvent::KeyPress, Qt::Key_Left); Key(QEvent::KeyRelease, Qt::Key_Left); }},
        {"zoom out", [&] { trigger("ViewZoomout"); }},
    };
    for (const auto& change : windows) {
        const std::string before = freshMove();
        change.act();
        Settle();
        const std::string shown = coordinates();
        EXPECT_NE(shown, before) << change.what;
        EXPECT_EQ(shown, freshMove()) << change.what;
    }

    // The label is drawn beside the pointer, and goes when the pointer
    // leaves the view: a later frame does not bring it back.
    const auto labelShown = [&] {
        const QImage& overlay = view->Renderer->Overlay();
        for (int y = rest.y() + 9; y < rest.y() + 14; ++y)
            for (int x = rest.x() + 22; x < rest.x() + 40; ++x)
                if (qAlpha(overlay.pixel(x, y)) != 0)
                    return true;
        return false;
    };
    freshMove();
    Settle();
    ASSERT_TRUE(labelShown());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(view, &leave);
    trigger("ViewZoomall");
    Settle();
    EXPECT_FALSE(labelShown());

    // With the last window closed the line describes nothing left.
    freshMove();
    sink.answers = {mrNo};
    window->close();
    ASSERT_TRUE(WaitFor([&] { return form->LayoutWindows().empty(); }));
    EXPECT_EQ(message(), "");
    EXPECT_EQ(coordinates(), " ");
}

} // namespace

namespace {

TEST_F(ViewInput, TheCoordinateLabelStaysWholeInsideTheView)
{
    ASSERT_TRUE(view->ShowCoordinates);
    // The label's background: the overlay's pixels of its see-through
    // colour (the pointer's other marks are opaque).
    const int alpha = view->Renderer->labelBackColor.alpha();
    ASSERT_LT(alpha, 255);
    const auto drawn = [&] {
        const QImage& overlay = view->Renderer->Overlay();
        QRect box;
        for (int y = 0; y < overlay.height(); ++y)
            for (int x = 0; x < overlay.width(); ++x)
                if (qAlpha(overlay.pixel(x, y)) == alpha)
                    box |= QRect(x, y, 1, 1);
        return box;
    };
    const auto labelAt = [&](QPoint at) {
        QTest::mouseMove(view, at);
        Settle();
        return drawn();
    };
    const int w = view->PixelWidth, h = view->PixelHeight;
    ASSERT_GT(w, 300);
    ASSERT_GT(h, 200);
    const QRect middle = labelAt(QPoint(w / 2, h / 2));
    ASSERT_FALSE(middle.isEmpty());
    EXPECT_GT(middle.left(), w / 2);   // below right of the pointer
    EXPECT_GT(middle.top(), h / 2);
    const struct {
        const char* where;
        QPoint at;
    } edges[] = {
        {"right edge", QPoint(w - 20, h / 2)},
        {"bottom edge", QPoint(w / 2, h - 20)},
        {"bottom right corner", QPoint(w - 20, h - 20)},
        {"just inside the right edge", QPoint(w - 60, h / 3)},
    };
    for (const auto& e : edges) {
        SCOPED_TRACE(e.where);
        const QRect label = labelAt(e.at);
        ASSERT_FALSE(label.isEmpty());
        EXPECT_LT(label.right(), w - 1);
        EXPECT_LT(label.bottom(), h - 1);
        // Whole: as tall as in the middle, and at least as wide (the
        // coordinates there are the shortest).
        EXPECT_EQ(label.height(), middle.height());
        EXPECT_GE(label.width(), middle.width());
        // Not under the pointer.
        EXPECT_FALSE(label.contains(e.at));
    }
}

} // namespace

namespace {

TEST_F(ViewInput, TheViewHasTheFocusAgainAfterTheScriptDialog)
{
    for (const bool ok : {false, true}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        view->setFocus();
        ASSERT_TRUE(WaitFor([&] { return QApplication::focusWidget() == view; }));
        bool answered = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<TDlgScriptEditor*>(QApplication::activeModalWidget());
            if (!dialog || answered)
                return;
            answered = true;
            if (ok) {
                for (int k = 0; k < dialog->LanguageTab->count(); ++k)
                    if (dialog->LanguageTab->tabText(k) == QLatin1String("Lua"))
                        dialog->LanguageTab->setCurrentIndex(k);
                dialog->ScriptMemo->setPlainText(QStringLiteral("-- nothing"));
                dialog->OkButton->click();
            } else {
                dialog->CancelButton->click();
            }
        });
        poll.start(20);
        Engine->SetEditMode(emScript);
        QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(view->width() / 2, view->height() / 2));
        poll.stop();
        EXPECT_TRUE(answered);
        Settle();
        EXPECT_TRUE(WaitFor([&] { return QApplication::focusWidget() == view; }, vortest::kEventWaitMs))
            << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nobody");
        Engine->SetEditMode(emArrow);
    }
}

} // namespace

namespace {

// A script's or a text's shapes are its members: combined into a symbol,
// the placement draws them where they were drawn before, as the same
// objects flattened draw them.
TEST_F(ViewInput, ScriptsAndTextsCombinedIntoASymbolDrawAsBefore)
{
    // The object made by each road, selected alone.
    const auto script = [&](const char* language, const char* source) {
        return [=] {
            SetDialogHook([=](const char* entry, void* p) {
                EXPECT_STREQ(entry, "ShowScriptEditor");
                auto* dialog = static_cast<TDlgScriptEditor*>(p);
                for (int k = 0; k < dialog->LanguageTab->count(); ++k)
                    if (dialog->LanguageTab->tabText(k) == QLatin1String(language))
                        dialog->LanguageTab->setCurrentIndex(k);
                dialog->ScriptMemo->setPlainText(QString::fromUtf8(source));
                dialog->OkButtonClick();
                return true;
            });
            Engine->SetEditMode(emScript);
            QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(view->width() / 3, view->height() / 3));
            Engine->SetEditMode(emArrow);
        };
    };
    const struct {
        const char* road;
        std::function<void()> make;
    } roads[] = {
        {"a Lua script", script("Lua", "rectangle(0, 0, 30, 20)\nrectangle(40, -10, 50, 5)")},
        {"a Python script", script("Python", "vorant.rectangle(0, 0, 30, 20)")},
        {"a text", [&] {
             SetDialogHook([](const char* entry, void* p) {
                 EXPECT_STREQ(entry, "DoTextDlg");
                 auto* t = static_cast<TextobjSettings*>(p);
                 t->Text = "HI";
                 t->Height = 30000;
                 return true;
             });
             form->UpdateActions();
             form->FindAction("LayoutInsertText")->trigger();
         }},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.road);
        road.make();
        SetDialogHook({});
        Settle();
        TQ5Symbol* top = Active();
        ASSERT_EQ(top->NumSelected, 1);
        double box[4];
        top->CExtra().SingleSelected->GetMinMax(box);
        // Inside the object's box, clear of its outline and the placement's
        // border.
        const QRect inside = QRect(QPoint(view->XtoDP(box[0]), view->YtoDP(box[3])),
                                   QPoint(view->XtoDP(box[2]), view->YtoDP(box[1])))
                                 .adjusted(3, 3, -3, -3);
        ASSERT_GT(inside.width(), 20);
        ASSERT_GT(inside.height(), 20);
        // The layout's picture alone: no selection marks, no pointer label.
        const auto picture = [&] {
            top->DeSelectAll();
            top->EvaluateSelection();
            QEvent leave(QEvent::Leave);
            QApplication::sendEvent(view, &leave);
            Settle();
            return view->grab().toImage().convertToFormat(QImage::Format_RGB32).copy(inside);
        };
        const QImage flat = picture();
        const QRgb background = flat.pixel(0, 0);
        int marked = 0;
        for (int y = 0; y < flat.height(); ++y)
            for (int x = 0; x < flat.width(); ++x)
                marked += flat.pixel(x, y) != background;
        ASSERT_GT(marked, 0);

        SetDialogHook([](const char* entry, void*) { return std::string(entry) == "DoNewSymbolDlg"; });
        // A rubber band over the object, and Ctrl+L.
        LeftDrag(view, inside.topLeft() - QPoint(20, 20), inside.bottomRight() + QPoint(20, 20));
        Settle();
        QTest::keyClick(view, Qt::Key_L, Qt::ControlModifier);
        SetDialogHook({});
        ASSERT_EQ(top->NumSelected, 1);
        ASSERT_EQ(top->CExtra().SingleSelected->Kind(), okSymbol);
        EXPECT_TRUE(picture() == flat);
        // Redraw and Zoom all find the same.
        form->UpdateActions();
        form->FindAction("ViewRedraw")->trigger();
        EXPECT_TRUE(picture() == flat);

        // Gone again for the next road.
        LeftDrag(view, inside.topLeft() - QPoint(20, 20), inside.bottomRight() + QPoint(20, 20));
        Settle();
        QTest::keyClick(view, Qt::Key_Delete);
        Settle();
        ASSERT_EQ(top->GetObjectList() ? top->GetObjectList()->Length() : 0u, 0u);
    }
}

} // namespace

namespace {

// Answers the text mode's input with a text; any other box fails the test.
class TextAnswer : public TKtBoxSink {
public:
    TextAnswer() : previous_(SetBoxSink(this)) {}
    ~TextAnswer() override { SetBoxSink(previous_); }
    TKtBoxAnswer Show(const TKtBoxRequest& request, const TKtBoxAnswer& current) override
    {
        TKtBoxAnswer a = current;
        if (request.kind == TKtBoxRequest::Input && request.caption == u"Insert text...") {
            a.text = u"AB";
            a.modalResult = mrOk;
        } else {
            ADD_FAILURE() << "unexpected box: " << QString::fromStdU16String(request.text).toStdString();
            a.modalResult = mrCancel;
        }
        return a;
    }

private:
    TKtBoxSink* previous_;
};

// The edits of the mouse modes, each made while the view draws a layout
// whose frame takes seconds: the change stops the frame's drawing threads
// before it touches a record (a change that meets a thread still reading
// ends the test program at once), and the edit comes out whole.
TEST_F(ViewInput, EveryMouseModesEditStopsTheFrameBeforeItChangesRecords)
{
    TQ5Layout* layout = view->Layout;
    TQ5Symbol* top = Active();
    // Cell A, a 0.8 x 0.6 um box on each of 250 layers, placed by a 100 x
    // 100 array at 1 um beside one box of the main symbol.
    TQ5Symbol* cell = layout->AddSymbol(1, "A");
    ASSERT_NE(cell, nullptr);
    for (int n = 1; n <= 250; ++n) {
        alignas(8) uint64_t words[16] = {};
        auto* r = new (words) TDpRect();
        r->Assign(0, 0, 800, 600, layout->AddLayer(n, 0, u"")->Id);
        ASSERT_NE(cell->AddObject(vorrec::Build([r = r] { return r; })).Record(), nullptr);
    }
    {
        alignas(8) uint64_t words[32] = {};
        auto* r = new (words) TDpArray();
        r->Assign(1, 100, 100, 0, 0, 100000, 0, 0, 100000, 1, 0);
        ASSERT_NE(top->AddObject(vorrec::Build([r = r] { return r; })).Record(), nullptr);
    }
    {
        alignas(8) uint64_t words[16] = {};
        auto* r = new (words) TDpRect();
        r->Assign(0, 110000, 20000, 130000, layout->CurrentLayer->Id);
        ASSERT_NE(top->AddObject(vorrec::Build([r = r] { return r; })).Record(), nullptr);
    }
    layout->UpdateBounds();
    // Every placement drawn: a frame of seconds, which the edits meet.
    view->Painting->BoundedWalk = false;
    view->ZoomAll();

    const auto at = [this](double x, double y) { return QPoint(view->XtoDP(x), view->YtoDP(y)); };
    const auto click = [&](double x, double y, Qt::MouseButton button = Qt::LeftButton) {
        QTest::mouseMove(view, at(x, y));
        QTest::mouseClick(view, button, {}, at(x, y));
    };
    const auto records = [&] {
        std::vector<const TVorObject*> all;
        for (const TVorObject* r = top->GetObjectList(); r; r = r->NextFullObject())
            all.push_back(r);
        return all;
    };
    const auto box = [](const TVorObject* r) {
        double b[4];
        r->GetMinMax(b);
        return std::vector<double>(b, b + 4);
    };
    // The drag of the arrow mode: from the lone box 8 um to the right, with
    // a right click half way to leave the original.
    const double dx = 8000, step = Engine->Grid->GridSizeX + 1 / view->XScale;
    const auto drag = [&](bool leaveOriginal) {
        double b[4];
        records()[1]->GetMinMax(b);
        const double x = (b[0] + b[2]) / 2, y = (b[1] + b[3]) / 2;
        QTest::mouseMove(view, at(x, y));
        QTest::mousePress(view, Qt::LeftButton, {}, at(x, y));
        QTest::mouseMove(view, at(x + dx / 2, y));
        if (leaveOriginal) {
            QTest::mousePress(view, Qt::RightButton, {}, at(x + dx / 2, y));
            QTest::mouseRelease(view, Qt::RightButton, {}, at(x + dx / 2, y));
        }
        QTest::mouseMove(view, at(x + dx, y));
        QTest::mouseRelease(view, Qt::LeftButton, {}, at(x + dx, y));
    };
    // The boxes of the main symbol's records before the edit.
    std::vector<std::vector<double>> before;
    const std::vector<double> polygon{40000, 108000, 60000, 108000, 60000, 125000};
    const auto points = [](const TVorObject* r) {
        std::vector<double> xy(200);
        xy.resize(2 * static_cast<const TDpPoly*>(r)->GetData(xy.data(), 100));
        return xy;
    };

    // A press at one world point, moved in two steps and released at another.
    const auto press = [&](double x0, double y0, double x1, double y1) { LeftDrag(view, at(x0, y0), at(x1, y1)); };
    // Clicks at world points; `rightEnds`: the last one with the right button.
    const auto clicks = [&](std::vector<std::pair<double, double>> points, bool rightEnds = false) {
        return [&, points, rightEnds] {
            for (size_t i = 0; i < points.size(); ++i)
                click(points[i].first, points[i].second,
                      rightEnds && i + 1 == points.size() ? Qt::RightButton : Qt::LeftButton);
        };
    };
    struct Case {
        const char* name;
        TEditMode mode;
        std::function<void()> prepare, edit, check;
    };
    // A shape mode adds one record of its kind (with members, for text).
    const auto adds = [&](int kind) {
        return [&, kind] {
            const auto now = records();
            ASSERT_EQ(now.size(), before.size() + 1);
            EXPECT_EQ(now.back()->Kind(), kind);
        };
    };
    const Case cases[] = {
        {"drag move", emArrow, [&] { layout->SelectAll(true); }, [&] { drag(false); },
         [&] {
             const auto now = records();
             ASSERT_EQ(now.size(), before.size());
             EXPECT_NEAR(box(now[1])[0] - before[1][0], dx, step);
             EXPECT_EQ(box(now[0])[0] - before[0][0], box(now[1])[0] - before[1][0]);
         }},
        {"drag duplicate", emArrow, [&] { layout->SelectAll(true); }, [&] { drag(true); },
         [&] {
             const auto now = records();
             ASSERT_EQ(now.size(), 2 * before.size());
             EXPECT_EQ(box(now[1]), before[1]);
             EXPECT_NEAR(box(now[3])[0] - before[1][0], dx, step);
         }},
        {"node drag", emNodes,
         [&] {
             alignas(8) uint64_t words[64] = {};
             reinterpret_cast<TDpPoly*>(words)->Assign(polygon.data(), 3, layout->CurrentLayer->Id);
             ASSERT_NE(top->AddObject(vorrec::Build([r = reinterpret_cast<TVorObject*>(words)] { return r; })).Record(), nullptr);
             top->DeSelectAll();
             top->EvaluateSelection();
             click(50000, 108000);
             ASSERT_EQ(top->NumSelected, 1u);
         },
         [&] { press(60000, 125000, 70000, 128000); },
         [&] {
             const auto now = records();
             ASSERT_EQ(now.size(), before.size());
             const auto xy = points(now.back());
             ASSERT_EQ(xy.size(), 6u);
             EXPECT_EQ(std::vector<double>(xy.begin(), xy.begin() + 4),
                       std::vector<double>(polygon.begin(), polygon.begin() + 4));
             EXPECT_NEAR(xy[4], 70000, step);
             EXPECT_NEAR(xy[5], 128000, step);
         }},
        {"rectangle", emRect, {}, [&] { press(40000, 110000, 45000, 114000); }, adds(okRect)},
        {"trapezoid", emTrapezoid, {}, clicks({{50000, 110000}, {58000, 110000}, {56000, 114000}, {52000, 114000}}),
         adds(okTrapezoid)},
        {"regular polygon", emRegularPoly, {}, clicks({{65000, 112000}, {67000, 112000}}), adds(okRPoly)},
        {"polygon", emPoly, {},
         clicks({{72000, 110000}, {78000, 110000}, {75000, 115000}, {75000, 115000}}, true), adds(okPoly)},
        {"circle", emCircle, {}, clicks({{85000, 112000}, {87000, 112000}}), adds(okCircle)},
        {"arc", emArc, {}, clicks({{40000, 120000}, {43000, 120000}, {40000, 123000}}), adds(okArc)},
        {"arc wire", emArcWire, {}, clicks({{50000, 120000}, {53000, 120000}, {50000, 123000}}), adds(okRing)},
        {"wire", emWire, {}, clicks({{60000, 120000}, {66000, 120000}, {66000, 124000}}, true), adds(okWire)},
        {"text", emText, {},
         [&] {
             TextAnswer answer;
             click(80000, 122000);
         },
         adds(okScript)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Engine->SetEditMode(k.mode);
        if (k.prepare)
            k.prepare();
        before.clear();
        for (const TVorObject* r : records())
            before.push_back(box(r));
        view->SetFullRepaint(true);
        ASSERT_TRUE(WaitFor([&] { return view->Painting->Running(); }));
        const uint64_t stopped = view->Painting->ChangesWhileDrawing;
        k.edit();
        // The frame was drawing when the edit changed the records.
        EXPECT_GT(view->Painting->ChangesWhileDrawing, stopped);
        k.check();
    }
    Engine->SetEditMode(emArrow);
}

} // namespace

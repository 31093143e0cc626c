// Commands started while the view draws a large layout: no frame starts
// while a command changes the layout, whatever paints meanwhile (its
// progress display, its dialog's loop), and the view draws the layout once
// the command ends. A dialog that only asks holds nothing: the frame goes on
// while it is open. Esc stops a frame and leaves what it drew.
#include "AppTestSupport.h"

#include "app/UnitLayersPanel.h"
#include "app/UnitLayoutWindow.h"
#include "app/VorAutomation.h"
#include "components/KtDialogEntries.h"
#include "core/objects/DpArray.h"
#include "core/objects/DpPoly.h"
#include "core/objects/DpScript.h"
#include "core/document/Q5CommandScope.h"
#include "core/view/DrawingThread.h"
#include "core/view/Q5LayoutPaint.h"
#include "core/view/Q6D2DCanvas.h"
#include "core/view/Q6PaintBox.h"

#include <QDBusConnection>

#include <functional>
#include <memory>
#include <string>

using namespace apptest;

namespace {

// Sees every event the application delivers, also those sent at once (a
// repaint), and asks `check` about each.
class EventProbe : public QObject {
public:
    std::function<void()> check;
    bool eventFilter(QObject*, QEvent*) override
    {
        if (check)
            check();
        return false;
    }
};

// Answers the boxes through `show`.
class AnsweringSink : public TKtBoxSink {
public:
    std::function<TKtBoxAnswer(const TKtBoxRequest&, const TKtBoxAnswer&)> show;
    TKtBoxAnswer Show(const TKtBoxRequest& request, const TKtBoxAnswer& current) override
    {
        return show(request, current);
    }
};

class CommandFrames : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        Start();
        automation = std::make_unique<TVorAutomation>(form.get(), QDBusConnection(QStringLiteral("none")));
        form->FileNewExecute();
        layout = form->ActiveLayout();
        ASSERT_NE(layout, nullptr);
        view = form->ActiveLayoutWindow()->View();
        ASSERT_NE(view, nullptr);
        top = layout->GetActiveSymbol();
    }
    void TearDown() override
    {
        automation.reset();
        MainWindowTest::TearDown();
    }

    static void Add(TQ5Symbol* s, TVorObject* r) { ASSERT_NE(s->AddObject(vorrec::Build([r = r] { return r; })).Record(), nullptr); }
    static void Box(TQ5Symbol* s, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int layer)
    {
        alignas(8) uint64_t words[16] = {};
        auto* r = new (words) TDpRect();
        r->Assign(x0, y0, x1, y1, layer);
        Add(s, r);
    }
    static void Array(TQ5Symbol* s, int index, int columns, int rows, double x0, double y0, double pitch)
    {
        alignas(8) uint64_t words[32] = {};
        auto* r = new (words) TDpArray();
        r->Assign(index, columns, rows, x0, y0, x0 + columns * pitch, y0, x0, y0 + rows * pitch, 1, 0);
        Add(s, r);
    }
    // Cell A, a 0.8 x 0.6 um box on one layer and a small triangle on
    // another, placed by a 160 x 160 array at 1 um and a 60 x 50 array
    // beside it: about 28,000 elements.
    void ArrayLayout()
    {
        const int one = layout->AddLayer(1, 0, u"")->Id, two = layout->AddLayer(2, 0, u"")->Id;
        TQ5Symbol* a = layout->AddSymbol(1, "A");
        ASSERT_NE(a, nullptr);
        Box(a, 0, 0, 800, 600, one);
        const int32_t triangle[6] = {100, 650, 500, 650, 300, 950};
        alignas(8) uint64_t words[32] = {};
        auto* p = new (words) TDpPoly();
        p->Assign(triangle, 3, two);
        Add(a, p);
        Array(top, 1, 160, 160, 0, 0, 1000);
        Array(top, 1, 60, 50, 170000, 0, 1000);
        layout->UpdateBounds();
    }
    // The arrays beside 10,000 boxes of the main symbol itself.
    void BoxesLayout()
    {
        ArrayLayout();
        for (int i = 0; i < 10000; ++i)
            Box(top, (i % 100) * 1000, 200000 + (i / 100) * 1000, (i % 100) * 1000 + 700,
                200000 + (i / 100) * 1000 + 700, layout->Layers->Id);
        layout->UpdateBounds();
    }
    // A 100 x 100 array of a cell with a box on each of 60 layers.
    void LayersLayout()
    {
        TQ5Symbol* cell = layout->AddSymbol(1, "Cell");
        ASSERT_NE(cell, nullptr);
        for (int n = 1; n <= 60; ++n)
            Box(cell, 10 * n, 10 * n, 10 * n + 700, 10 * n + 500, layout->AddLayer(n, 0, u"")->Id);
        Array(top, 1, 100, 100, 0, 0, 1000);
        layout->UpdateBounds();
    }
    // 60,000 overlapping boxes of the main symbol itself on 6 layers.
    void FlatLayout()
    {
        int ids[6];
        for (int n = 0; n < 6; ++n)
            ids[n] = layout->AddLayer(n + 1, 0, u"")->Id;
        for (int64_t i = 0; i < 60000; ++i) {
            const auto x = static_cast<int32_t>(i * 7919 % 1000000), y = static_cast<int32_t>(i * 104729 % 1000000);
            const auto w = static_cast<int32_t>(30000 + i * 31 % 50000), h = static_cast<int32_t>(w - i * 17 % 20000);
            Box(top, x, y, x + w, y + h, ids[i % 6]);
        }
        layout->UpdateBounds();
    }
    int ThreadsFinished() const
    {
        int n = 0;
        for (const auto& t : view->Painting->Threads())
            n += t && t->finished;
        return n;
    }
    // Shows the whole layout and starts its frame.
    void StartFrame()
    {
        // Building the layout stopped the new window's first frame: frames
        // wait for the event loop.
        QCoreApplication::processEvents();
        ASSERT_FALSE(TQ5CommandScope::Active());
        view->ZoomAll();
        view->SetFullRepaint(true);
        ASSERT_TRUE(view->Painting->Running());
    }
    bool Idle() const { return !view->Painting->Running() && !view->FullRepaintRunning && !view->PartialRepaintRunning; }
    QString Call(const char* member, const QVariantList& args = {})
    {
        return automation->Call(QString::fromLatin1(member), args);
    }

    std::unique_ptr<TVorAutomation> automation;
    TQ5Layout* layout = nullptr;
    TQ5Symbol* top = nullptr;
    TQ6PaintBox* view = nullptr;
};

// Every command that reports progress, runs a dialog's loop or runs long,
// started while a frame draws: between its start and its end no frame
// starts, at any event the program delivers meanwhile or at any progress
// call; once it ends the view draws the changed layout completely.
TEST_F(CommandFrames, NoFrameStartsWhileACommandChangesTheLayout)
{
    struct Case {
        const char* name;
        std::function<void()> build;
        // Run before the frame starts (selections, the clipboard).
        std::function<void()> prepare;
        std::function<void()> command;
    };
    const auto call = [this](const char* member, QVariantList args = {}) {
        return [this, member, args] { EXPECT_EQ(Call(member, args).toStdString(), "") << member; };
    };
    const auto arrays = [this] { ArrayLayout(); };
    const auto layers = [this] { LayersLayout(); };
    const auto boxes = [this] { BoxesLayout(); };
    const auto selectAll = call("SelectAllVisibleObjects", {true});
    // A Lua script object that makes 2,000 boxes, selected alone: its run
    // waits for the interpreter in the modal wait dialog's loop.
    const auto script = [this] {
        ArrayLayout();
        const char* text = "for i = 0, 1999 do rectangle(i, 300, i + 0.5, 300.5) end";
        std::vector<uint64_t> words(TDpScript::ScriptRecordLength(TDpScript::ScriptLengthWithoutCR(text)) + 1, 0);
        auto* r = new (words.data()) TDpScript();
        r->AssignScript(skLua, nullptr, nullptr, 1000, text, 0, 0, 0, 0);
        TVorObject* added = top->AddObject(vorrec::Build([r = r] { return r; })).Record();
        ASSERT_NE(added, nullptr);
        added->Select();
        top->EvaluateSelection();
    };
    const Case cases[] = {
        {"flatten", arrays, {}, call("LayoutFlatten")},
        {"flatten 60 layers", layers, {}, call("LayoutFlatten")},
        {"flatten selection", layers, selectAll, call("ArrangeFlatten")},
        {"uncombine", arrays, selectAll, call("ArrangeBreakApart")},
        {"select all and move", arrays, {},
         [this] {
             EXPECT_EQ(Call("SelectAllVisibleObjects", {true}), "");
             EXPECT_EQ(Call("Move", {QVariant(5000.0), QVariant(0.0)}), "");
         }},
        {"merge", boxes, selectAll, call("EditMerge")},
        {"duplicate", boxes, selectAll, call("EditDuplicate")},
        {"round corners", boxes, selectAll, call("RoundCorners", {QVariant(100.0)})},
        {"script run", script, {},
         [this] {
             form->UpdateActions();
             QAction* rerun = form->FindAction("RerunScript");
             ASSERT_TRUE(rerun->isEnabled());
             rerun->trigger();
             // The two arrays, the script and what it made.
             EXPECT_EQ(top->Records().Count(), 3u + 2000u);
         }},
        {"paste", boxes,
         [this] {
             EXPECT_EQ(Call("SelectAllVisibleObjects", {true}), "");
             EXPECT_EQ(Call("EditCopy"), "");
         },
         call("EditPaste")},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        TearDown();
        SetUp();
        k.build();
        if (k.prepare)
            k.prepare();
        StartFrame();
        // The progress timer's tick: the frame says that it is drawing.
        view->OnTimer();
        const std::shared_ptr<TFrameWork> frame = view->Painting->Work();
        bool inCommand = true, started = false, noted = false;
        int progressCalls = 0;
        EventProbe probe;
        probe.check = [&] {
            started = started || (inCommand && view->Painting->Work() != frame);
            // "Drawing..." stands only over a picture that is being drawn.
            noted = noted || (inCommand && !view->Painting->Running() && view->ShowsDrawingNote());
        };
        qApp->installEventFilter(&probe);
        const auto progress = layout->OnProgress;
        layout->OnProgress = [&](TQ5Layout* l, int percent) {
            ++progressCalls;
            progress(l, percent);
            probe.check();
        };
        k.command();
        inCommand = false;
        qApp->removeEventFilter(&probe);
        layout->OnProgress = progress;
        EXPECT_FALSE(started) << progressCalls << " progress calls";
        EXPECT_FALSE(noted);
        // The command did change the layout.
        form->UpdateActions();
        EXPECT_TRUE(form->FindAction("EditUndo")->isEnabled());
        // The changed layout is drawn once the command is done.
        ASSERT_TRUE(WaitFor([this] { return Idle(); }));
        EXPECT_NE(view->Painting->Work(), frame);
        EXPECT_FALSE(view->Painting->FrameStopped());
    }
}

// A command whose dialog opens while a frame draws: nothing has changed yet,
// so the frame goes on and finishes while the dialog waits for the user,
// and Cancel starts no frame. An answer that changes the layout draws it
// once, after the command.
TEST_F(CommandFrames, ADialogLetsTheFrameFinish)
{
    struct Case {
        const char* name;
        // The dialog the command opens; null: the close question.
        const char* entry;
        std::function<void()> open;
        // What OK changes in the dialog's settings; none: Cancel.
        std::function<void(void*)> ok;
    };
    const auto trigger = [this](const char* name) {
        return [this, name] {
            form->UpdateActions();
            QAction* action = form->FindAction(name);
            ASSERT_NE(action, nullptr) << name;
            ASSERT_TRUE(action->isEnabled()) << name;
            action->trigger();
        };
    };
    // A double click on a row of the layers panel.
    const auto layerProperties = [] { LayersPanel->OnProperties(0); };
    const Case cases[] = {
        {"duplicate", "DoDuplicateDlg", trigger("EditDuplicate"), {}},
        {"duplicate, OK", "DoDuplicateDlg", trigger("EditDuplicate"), [](void*) {}},
        {"layer properties", "DoLayerSettingsDlg", layerProperties, {}},
        {"layer colour", "DoLayerSettingsDlg", layerProperties,
         [](void* settings) {
             auto* s = static_cast<LayerSettings*>(settings);
             // As the dialog's OK does.
             s->Applying();
             s->Layer->FillColor = s->Layer->LineColor = 0x00FF00;
         }},
        {"grid setup", "DoGridSetupDlg", trigger("LayoutGridSetup"), {}},
        {"close question", nullptr, trigger("ActionMDIClose"), {}},
        {"insert text", "DoTextDlg", trigger("LayoutInsertText"), {}},
        {"insert text, OK", "DoTextDlg", trigger("LayoutInsertText"),
         [](void* settings) {
             auto* s = static_cast<TextobjSettings*>(settings);
             s->Text = "A";
             s->Height = 1000;
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        TearDown();
        SetUp();
        ArrayLayout();
        ASSERT_EQ(Call("SelectAllVisibleObjects", {true}), "");
        layout->Changed = true;
        // The window's first paint at its size has drawn it: the frame the
        // user asks for now is the only one.
        StartFrame();
        ASSERT_TRUE(WaitFor([this] { return Idle(); }));
        view->SetFullRepaint(true);
        const uint64_t frames = view->Painting->FramesStarted();
        bool asked = false;
        // While the dialog waits, as its event loop does.
        const auto waiting = [&] {
            asked = true;
            EXPECT_TRUE(view->Painting->Running()) << "the frame runs on when the dialog opens";
            EXPECT_FALSE(view->FramesHeld());
            EXPECT_TRUE(WaitFor([this] { return Idle(); })) << "the frame ends while the dialog is open";
            EXPECT_EQ(view->Painting->FramesStarted(), frames);
            EXPECT_FALSE(view->Painting->FrameStopped());
            EXPECT_FALSE(view->ShowsDrawingNote());
        };
        const TKtDialogHook oldHook = SetDialogHook([&](const char* entry, void* settings) {
            if (!k.entry || std::string(entry) != k.entry) {
                ADD_FAILURE() << "unexpected dialog " << entry;
                return false;
            }
            waiting();
            if (!k.ok)
                return false;
            k.ok(settings);
            return true;
        });
        AnsweringSink boxes;
        boxes.show = [&](const TKtBoxRequest& request, const TKtBoxAnswer& current) {
            TKtBoxAnswer answer = current;
            if (k.entry || request.text.find(u"has changed.\nDo you want to save it?") == std::u16string::npos) {
                ADD_FAILURE() << "unexpected box " << QString::fromStdU16String(request.text).toStdString();
                return answer;
            }
            waiting();
            answer.modalResult = mrCancel;
            return answer;
        };
        TKtBoxSink* const before = SetBoxSink(&boxes);
        k.open();
        SetBoxSink(before);
        SetDialogHook(oldHook);
        EXPECT_TRUE(asked);
        // However long the view is idle afterwards: the frame is drawn again
        // only for a change, and then once.
        QTest::qWait(300);
        ASSERT_TRUE(WaitFor([this] { return Idle(); }));
        EXPECT_EQ(view->Painting->FramesStarted(), frames + (k.ok ? 1 : 0));
        EXPECT_FALSE(view->Painting->FrameStopped());
        EXPECT_FALSE(view->FramesHeld());
    }
}

// Esc while a frame draws: its threads stop, the picture drawn so far stays
// and no frame starts again; the notes describe the picture they stand over.
TEST_F(CommandFrames, EscStopsTheFrameAndKeepsItsPicture)
{
    LayersLayout();
    // A frame cut by its budget says so when it is done.
    view->Painting->WalkBudget = 2000;
    StartFrame();
    ASSERT_TRUE(WaitFor([this] { return Idle(); }));
    ASSERT_TRUE(view->ShowsSimplifiedNote());
    view->Painting->WalkBudget = 0;

    view->SetFullRepaint(true);
    // The new picture is empty: the last frame's note does not stand over it.
    EXPECT_FALSE(view->ShowsSimplifiedNote());
    // Some layers are done before the user presses Esc.
    const int slotCount = view->Painting->SlotCount;
    ASSERT_TRUE(WaitFor([&] { return view->Painting->ThreadsStarted() > slotCount + 1 || Idle(); }));
    if (Idle())
        GTEST_SKIP() << "the frame ended before Esc";
    const std::shared_ptr<TFrameWork> frame = view->Painting->Work();
    form->UpdateActions();
    form->FindAction("EditEscape")->trigger();
    EXPECT_FALSE(view->Painting->Running());
    EXPECT_FALSE(view->ShowsDrawingNote());
    const QImage kept = *view->Renderer->GetSymbolDC();
    int ink = 0;
    for (int y = 0; y < kept.height(); ++y)
        for (int x = 0; x < kept.width(); ++x)
            ink += (kept.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF;
    EXPECT_GT(ink, 0) << "the layers drawn before Esc show";
    // However long the view is idle, the frame is not drawn again.
    QTest::qWait(500);
    EXPECT_EQ(view->Painting->Work(), frame);
    EXPECT_TRUE(Idle());
    EXPECT_TRUE(*view->Renderer->GetSymbolDC() == kept);
    EXPECT_FALSE(view->ShowsDrawingNote());
    // A new request draws a new frame.
    view->SetFullRepaint(true);
    ASSERT_TRUE(WaitFor([this] { return Idle(); }));
    EXPECT_NE(view->Painting->Work(), frame);
    EXPECT_FALSE(view->ShowsSimplifiedNote());
}

// Esc at moments spread over a frame, on a flat and on a hierarchical
// layout: the drawing stops at once and keeps what it drew, "Drawing..."
// goes, and no frame starts until the next request.
TEST_F(CommandFrames, EscStopsTheFrameAtAnyMoment)
{
    struct Case {
        const char* name;
        std::function<void()> build;
    };
    const Case cases[] = {
        {"flat", [this] { FlatLayout(); }},
        {"hierarchical", [this] { LayersLayout(); }},
    };
    constexpr int kMoments = 6;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        TearDown();
        SetUp();
        k.build();
        StartFrame();
        ASSERT_TRUE(WaitFor([this] { return Idle(); }));
        const int threads = view->Painting->ThreadsStarted();
        int stopped = 0;
        for (int moment = 0; moment < kMoments; ++moment) {
            SCOPED_TRACE(moment);
            view->SetFullRepaint(true);
            // The progress timer's tick: the frame takes long enough to say so.
            view->OnTimer();
            ASSERT_TRUE(view->ShowsDrawingNote());
            // The moment: this many of the frame's threads are done.
            const int done = moment * threads / kMoments;
            ASSERT_TRUE(WaitFor([&] { return ThreadsFinished() >= done || Idle(); }));
            if (Idle())
                continue;
            const uint64_t frames = view->Painting->FramesStarted();
            form->UpdateActions();
            form->FindAction("EditEscape")->trigger();
            EXPECT_TRUE(Idle());
            EXPECT_FALSE(view->ShowsDrawingNote());
            const QImage kept = *view->Renderer->GetSymbolDC();
            QTest::qWait(300);
            EXPECT_EQ(view->Painting->FramesStarted(), frames) << "a frame started after Esc";
            EXPECT_TRUE(Idle());
            EXPECT_FALSE(view->ShowsDrawingNote());
            EXPECT_TRUE(*view->Renderer->GetSymbolDC() == kept);
            ++stopped;
        }
        // However fast the machine, the first moments come before the end.
        EXPECT_GE(stopped, 2);
    }
}


} // namespace

// Two layouts, each live in a view of its own, take random edits through
// the layouts' commands and real Lua runs; after every step each view must
// show on its screen what it would draw from scratch.

#include "ScriptRunSupport.h"

#include "common/TestSupport.h"
#include "common/TestView.h"
#include "components/DlgScriptEditor.h"
#include "components/KtCodeEdit.h"
#include "components/KtDialogEntries.h"
#include "components/KtDialogs.h"
#include "components/KtFileDialog.h"
#include "core/document/Q5UndoList.h"
#include "core/objects/DpRect.h"
#include "core/objects/DpSymbol.h"
#include "core/objects/VorMatrix.h"
#include "core/scripting/ScriptRun.h"
#include "core/view/Q5LayoutPaint.h"
#include "core/view/Q6D2DCanvas.h"
#include "core/view/Q6PaintBox.h"
#include "foundation/KtLayer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScopeGuard>
#include <QScreen>
#include <QTabBar>

#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

// Puts two layouts through random edits and compares pictures of their views: what stands on the
// screen, what the view composes when it is grabbed, and the layer picture a second view draws
// from nothing. The fixture fills both layouts alike and shows them; an edit is followed by
// Settle, because frames are drawn by threads and reach the window through events, so a comparison
// made earlier could meet a half-drawn frame. The other tests use the same views to stop frames
// half-way, by a change or by Esc, and to look at a new view while its load waits for an answer.
constexpr int kWidth = 160, kHeight = 120;

class ViewAfterEdits : public runtest::ScriptRunFixture {
protected:
    void SetUp() override
    {
        ScriptRunFixture::SetUp();
        engine->ProbeInterpreters(vortest::BinDir().string());
        ASSERT_TRUE(engine->LuaAvailable);
        engine->ScriptTimeOut = 0;
        // A command that asks in a dialog is cancelled there.
        oldHook = SetDialogHook([](const char*, void*) { return false; });
        other = std::make_unique<TQ5Layout>();
        other->AddLayer(1, 0, u"");
        for (TQ5Layout* l : {layout.get(), other.get()}) {
            Fill(l);
            auto view = vortest::MakeTestView(l, kWidth, kHeight);
            view->resize(kWidth, kHeight);
            view->show();
            view->SetActiveSymbol(l->FindSymbol(-1));
            // The window holds all that Fill places directly in the main symbol: a rectangle
            // starts below 40000 by 30000 and is at most 3299 wide and 2199 high, so it ends by
            // 43298 and 32198.
            view->SetMinMax(-5000, -5000, 45000, 35000);
            views.push_back(std::move(view));
        }
        Settle();
    }
    void TearDown() override
    {
        // The views go first, since they point to the layouts; the layout of the base fixture goes
        // last, in its own TearDown.
        views.clear();
        other.reset();
        SetDialogHook(oldHook);
        ScriptRunFixture::TearDown();
    }

    // Layers 1 solid, 2 hatched with another outline colour, 3 solid and
    // big enough for a coverage mask of its own; a cell placed twice and as
    // an array.
    void Fill(TQ5Layout* l)
    {
        // The layout must arrive with one layer already in its list, because the code below reads
        // three of them through Next.
        for (int n : {2, 3})
            l->AddLayer(n, 0, u"");
        TQ5Layer* hatched = l->GetLayer(l->Layers->Next->Id);
        hatched->FillStyle = 2;
        hatched->LineColor = 0xFF0000;
        TQ5Symbol* main = l->FindSymbol(-1);
        TQ5Symbol* cell = l->AddSymbol(1, "Cell");
        const int ids[3] = {l->Layers->Id, l->Layers->Next->Id, l->Layers->Next->Next->Id};
        // Eight columns by five rows, 500 by 700 apart. The last one, i = 39, lies at 3500, 2800
        // and is 690 high, so neighbours stay at least 100 apart sideways and 10 apart upwards.
        for (int i = 0; i < 40; ++i)
            Rect(cell, i % 8 * 500, i / 8 * 700, 400, 300 + i * 10, ids[i % 3]);
        // Multiples of 13 go to the first two layers, the rest to the third. Of 130 rectangles, 0,
        // 26, 52, 78 and 104 take ids[0], 13, 39, 65, 91 and 117 take ids[1], and 120 take ids[2],
        // which makes that layer the dense one.
        for (int i = 0; i < 130; ++i)
            Rect(main, random() % 40000, random() % 30000, 300 + random() % 3000, 200 + random() % 2000,
                 ids[i % 13 ? 2 : i % 2]);
        for (const auto& [dx, dy] : {std::pair{20000, 2000}, std::pair{2000, 20000}}) {
            // The record is constructed in place in a zeroed, aligned buffer, so there is nothing
            // to delete; r is valid until the end of the loop body.
            alignas(8) uint64_t words[32] = {};
            auto* r = new (words) TDpSymbol();
            const TVorMatrix m(1, 0, 0, 1, dx, dy);
            r->Assign(1, &m);
            ASSERT_NE(main->AddObject(vorrec::Build([r = r] { return r; })).Record(), nullptr);
        }
        vortest::Stored(main->AddArray(1, 25000, 20000, 30000, 20000, 25000, 25000, 2, 2, 1, 0).Record());
        l->UpdateBounds();
        // With the list emptied, the undo edit cannot take the filling itself back.
        main->UndoList->Clear();
    }
    // Returns void because the ASSERT macros of gtest need it; a failure there leaves this
    // function, not its caller.
    static void Rect(TQ5Symbol* s, double x, double y, double w, double h, int layer)
    {
        alignas(8) uint64_t words[16] = {};
        auto* r = new (words) TDpRect();
        r->Assign(x, y, x + w, y + h, layer);
        ASSERT_NE(s->AddObject(vorrec::Build([r = r] { return r; })).Record(), nullptr);
    }
    // Until no view draws and the events are handled.
    void Settle()
    {
        QElapsedTimer timer;
        timer.start();
        const auto busy = [this] {
            for (auto& v : views)
                if (v->Painting->Running())
                    return true;
            return false;
        };
        // Runs for at least 50 ms even when no thread is busy, as a frame may be started by an
        // event still to come: threads done after 20 ms still leave 30 ms of event handling.
        // kEventWaitMs is the upper limit, so a frame that does not end gives a failed comparison
        // and not a hanging test.
        while ((busy() || timer.elapsed() < 50) && timer.elapsed() < vortest::kEventWaitMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // Events handled in the last round may have posted others, such as a paint; these rounds
        // deliver them.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    // What the window system shows of a view.
    static QImage Shown(TQ6PaintBox* view)
    {
        // Reads the pixels already on the screen and does not ask the view to paint. The fixed
        // format matters because QImage compares the format as well as the pixels.
        return QGuiApplication::primaryScreen()->grabWindow(view->winId()).toImage().convertToFormat(
            QImage::Format_RGB32);
    }
    // The layer picture a view of its own draws of the layout now.
    static QImage Fresh(TQ6PaintBox* live)
    {
        TQ5Layout* l = live->Layout;
        QImage picture;
        {
            // A second view on the same layout takes over the layout's View, Painter and stop
            // hook, so it lives in a block of its own and the three are set back before the block
            // ends.
            auto fresh = vortest::MakeTestView(l, kWidth, kHeight);
            // Symbol and window are taken from the live view, since an edit may have opened the
            // cell; with others the two pictures could not be equal.
            fresh->SetActiveSymbol(l->GetActiveSymbol());
            fresh->SetMinMax(live->Xmin, live->Ymin, live->Xmax, live->Ymax);
            fresh->SetFullRepaint(true);
            QElapsedTimer timer;
            timer.start();
            while (fresh->Painting->Running() && timer.elapsed() < vortest::kEventWaitMs)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            // Taken out by value, because the image belongs to the renderer of the view that ends
            // with this block.
            picture = *fresh->Renderer->GetSymbolDC();
            // The layout is the live view's again before the fresh one goes.
            l->View = live;
            l->Painter = live->Painting.get();
            // The hook holds a bare pointer and is valid as long as the live view is.
            l->OnStopThreads = [p = live->Painting.get()] { p->StopForChange(); };
        }
        return picture;
    }
    // Picks a few records of the shown symbol, as a click or a frame would.
    void SelectSome(TQ5Layout* l)
    {
        TQ5Symbol* s = l->GetActiveSymbol();
        s->DeSelectAll();
        std::vector<TVorObject*> top;
        // The list ends at null or at a record of length 0. Members are passed over, so a group is
        // picked as a whole.
        for (TVorObject* r = s->GetObjectList(); r && r->Length(); r = r->NextObject())
            if (!r->HasFlag(ofMember))
                top.push_back(r);
        // One to four draws, and the same record may come up twice, so fewer can end up selected.
        // An empty symbol leaves the selection empty.
        for (int k = 1 + static_cast<int>(random() % 4); k > 0 && !top.empty(); --k)
            top[random() % top.size()]->Select();
        // Select is called on the records themselves; the symbol takes stock of its selection
        // here, as after the other direct selections in this fixture.
        s->EvaluateSelection();
        if (l->View)
            l->View->update();
    }
    void RunLua(TQ5Layout* l)
    {
        // The ranges do not overlap: x runs from 0..30 to 31..40 and y from 0..25 to 26..30, so no
        // rectangle is empty or reversed. Where they fall need not be known, as the check compares
        // with a fresh drawing of whatever the script made.
        const std::string text = "for i = 1, 6 do rectangle(math.random(0, 30), math.random(0, 25), "
                                 "math.random(31, 40), math.random(26, 30), " +
                                 std::to_string(l->Layers->Next->Id) + ") end";
        // Stands in for the user during one call: it chooses the Lua tab by its label, types the
        // text, presses OK and answers true, where the hook of the fixture would cancel.
        const TKtDialogHook old = SetDialogHook([&text](const char*, void* p) {
            auto* dialog = static_cast<TDlgScriptEditor*>(p);
            for (int k = 0; k < dialog->LanguageTab->count(); ++k)
                if (dialog->LanguageTab->tabText(k) == QStringLiteral("Lua"))
                    dialog->LanguageTab->setCurrentIndex(k);
            dialog->ScriptMemo->setPlainText(QString::fromStdString(text));
            dialog->OkButtonClick();
            return true;
        });
        ScriptRun::InsertScriptObject(l->GetActiveSymbol(), l->View, l->Layers->Id, random() % 20000, 0);
        // Must be put back before this function returns, because the hook refers to the local
        // text.
        SetDialogHook(old);
    }
    void Rerun(TQ5Layout* l)
    {
        TQ5Symbol* s = l->GetActiveSymbol();
        // Reruns the first script found and returns at once, as r may no longer be valid after the
        // rerun. Without a script in the symbol the step does nothing.
        for (TVorObject* r = s->GetObjectList(); r && r->Length(); r = r->NextObject())
            if (r->Kind() == okScript) {
                s->DeSelectAll();
                r->Select();
                s->EvaluateSelection();
                l->RerunScript();
                return;
            }
    }

    // Fixed seed, begun anew for every test, so a run repeats the same choice of edits and a step
    // number in a failure can be found again.
    std::mt19937 random{11};
    TKtDialogHook oldHook;
    std::unique_ptr<TQ5Layout> other;
    // Never shown in a view; both layouts copy into it and paste from it, which is how records
    // pass from one to the other.
    TQ5Layout clipboard;
    // views[0] shows layout and views[1] shows other; the tests rely on this order.
    std::vector<std::unique_ptr<TQ6PaintBox>> views;
};

} // namespace

TEST_F(ViewAfterEdits, EveryFrameShowsTheLayout)
{
    using Edit = std::function<void(TQ5Layout*, TQ5Layout*)>;
    // The first argument is the layout to edit, the second the other one, which is changed by the
    // paste across.
    const std::vector<std::pair<const char*, Edit>> edits = {
        {"paste", [this](TQ5Layout* l, TQ5Layout*) { SelectSome(l); l->Copy(&clipboard); l->Paste(&clipboard); }},
        {"paste into the other",
         [this](TQ5Layout* l, TQ5Layout* o) { SelectSome(l); l->Copy(&clipboard); o->Paste(&clipboard); }},
        {"delete", [this](TQ5Layout* l, TQ5Layout*) { SelectSome(l); l->Delete(); }},
        {"duplicate", [this](TQ5Layout* l, TQ5Layout*) { SelectSome(l); l->Duplicate(2, 1200, 800); }},
        {"move", [this](TQ5Layout* l, TQ5Layout*) { SelectSome(l); l->Move(3000, -1500); }},
        {"mirror", [this](TQ5Layout* l, TQ5Layout*) { SelectSome(l); l->MirrorH(); }},
        {"rotate", [this](TQ5Layout* l, TQ5Layout*) { SelectSome(l); l->Rotate(10000, 10000, 90); }},
        {"group", [this](TQ5Layout* l, TQ5Layout*) { SelectSome(l); l->Group(); }},
        {"flatten", [this](TQ5Layout* l, TQ5Layout*) { SelectSome(l); l->FlattenSelection(); }},
        {"undo", [](TQ5Layout* l, TQ5Layout*) { l->Undo(); }},
        {"redo", [](TQ5Layout* l, TQ5Layout*) { l->Redo(); }},
        {"renumber a layer",
         [](TQ5Layout* l, TQ5Layout*) { l->ChangeLayerIndex(l->Layers->Next->Next->Id, l->Layers->Id); }},
        {"hide and show a layer", [](TQ5Layout* l, TQ5Layout*) { l->ShowHideLayer(1); }},
        {"clear a layer", [](TQ5Layout* l, TQ5Layout*) { l->ClearLayer(l->Layers->Id); }},
        {"open and close the cell",
         [this](TQ5Layout* l, TQ5Layout*) {
             TQ5Symbol* s = l->GetActiveSymbol();
             // The same entry opens the cell at one pick and closes it at a later one, so the
             // edits drawn in between work inside the cell. Something is moved before closing, so
             // that the placements in the main symbol have a change to show.
             if (s->CExtra().OpenedFrom) {
                 SelectSome(l);
                 l->Move(-700, 900);
                 l->CloseSymbol();
                 return;
             }
             s->DeSelectAll();
             for (TVorObject* r = s->GetObjectList(); r && r->Length(); r = r->NextObject())
                 if (r->Kind() == okSymbol) {
                     r->Select();
                     break;
                 }
             s->EvaluateSelection();
             l->OpenSymbol();
         }},
        {"run a script", [this](TQ5Layout* l, TQ5Layout*) { RunLua(l); }},
        {"rerun a script", [this](TQ5Layout* l, TQ5Layout*) { Rerun(l); }},
        {"rerun all scripts", [](TQ5Layout* l, TQ5Layout*) { l->RerunAllScripts(); }},
    };
    for (int step = 0; step < 60; ++step) {
        const size_t which = random() % edits.size();
        const int target = static_cast<int>(random() % 2);
        TQ5Layout* l = views[static_cast<size_t>(target)]->Layout;
        TQ5Layout* o = views[static_cast<size_t>(1 - target)]->Layout;
        // Built before the edit runs, for example "7 paste in layout 1".
        const std::string name = std::to_string(step) + " " + edits[which].first + " in layout " +
                                 std::to_string(target);
        edits[which].second(l, o);
        Settle();
        // Both views are checked though one layout was the target: a paste may have changed the
        // other, and an edit must not disturb the view it does not concern.
        for (auto& v : views) {
            // The screen is read before the grab makes the view compose its picture anew.
            const QImage shown = Shown(v.get());
            const QImage meant = v->grab().toImage().convertToFormat(QImage::Format_RGB32);
            ASSERT_EQ(shown.size(), meant.size()) << name;
            EXPECT_TRUE(shown == meant) << name << ": the screen shows another frame than the view composes";
            // Saving needs the folder to exist, and a later mismatch overwrites the pictures of an
            // earlier one.
            if (shown != meant && qEnvironmentVariableIsSet("VIEW_DUMP")) {
                shown.save("/tmp/i52a/shown.png");
                meant.save("/tmp/i52a/meant.png");
            }
            EXPECT_TRUE(*v->Renderer->GetSymbolDC() == Fresh(v.get()))
                << name << ": the layer picture differs from a fresh drawing";
        }
        // Later steps build on the same layouts and would mostly repeat the first failure.
        if (HasFailure())
            break;
    }
}

// A change stops the threads of a frame half-way; the frame is drawn again
// once the change is done, and shows the whole layout, on the screen too.
// Esc stops a frame for good: what it drew stays and no frame follows.
TEST_F(ViewAfterEdits, AFrameAChangeStoppedIsCompletedAndOneEscStoppedIsNot)
{
    TQ5Layout* l = views[0]->Layout;
    const int ids[3] = {l->Layers->Id, l->Layers->Next->Id, l->Layers->Next->Next->Id};
    // So many rectangles that a frame is still being drawn when the next statement stops it; the
    // assertion on FrameStopped below fails if it was not.
    for (int i = 0; i < 20000; ++i)
        Rect(l->GetActiveSymbol(), random() % 40000, random() % 30000, 50 + random() % 500, 50 + random() % 500,
             ids[i % 3]);
    l->UpdateBounds();
    for (const bool partial : {false, true}) {
        if (partial)
            views[0]->RepaintRect(0, 0, 10000, 10000);
        else
            views[0]->SetFullRepaint(true);
        // Stops the threads as a change does, but changes nothing, so the completed frame can be
        // compared with a fresh drawing of the same layout.
        l->StopThreads();
        ASSERT_TRUE(views[0]->Painting->FrameStopped()) << partial;
        Settle();
        EXPECT_FALSE(views[0]->Painting->FrameStopped()) << partial;
        EXPECT_TRUE(*views[0]->Renderer->GetSymbolDC() == Fresh(views[0].get())) << partial;
        EXPECT_TRUE(Shown(views[0].get()) == views[0]->grab().toImage().convertToFormat(QImage::Format_RGB32))
            << partial;

        if (partial)
            views[0]->RepaintRect(0, 0, 10000, 10000);
        else
            views[0]->SetFullRepaint(true);
        // Remembered to tell frames apart: the same value after Settle means that no new frame was
        // begun.
        const auto frame = views[0]->Painting->Work();
        l->Escape();
        // After Esc the frame does not count as stopped by a change, which is what would have it
        // drawn again.
        EXPECT_FALSE(views[0]->Painting->FrameStopped()) << partial;
        const QImage kept = *views[0]->Renderer->GetSymbolDC();
        Settle();
        EXPECT_EQ(views[0]->Painting->Work(), frame) << partial;
        EXPECT_FALSE(views[0]->FullRepaintRunning || views[0]->PartialRepaintRunning) << partial;
        EXPECT_TRUE(*views[0]->Renderer->GetSymbolDC() == kept) << partial;
    }
}

// A window opened over another shows nothing of the other's picture while
// its load waits for the choice of the main symbol: only its background.
TEST_F(ViewAfterEdits, ANewViewShowsOnlyItsBackgroundWhileItsLoadAsks)
{
    vortest::TempDir dir;
    const std::string file = (dir / "tops.gds").string();
    {
        // Two cells that nothing places: the load asks which is the main one.
        TQ5Layout tops;
        tops.AddFirstLayer();
        for (int index : {1, 2})
            Rect(tops.AddSymbol(index, "Top" + std::to_string(index)), 0, 0, 1000 * index, 500, tops.Layers->Id);
        TKtFileDialog dialog(nullptr);
        dialog.FileName = file;
        dialog.FilterIndex = 3;
        dialog.CreateLayermap = false;
        ASSERT_TRUE(tops.SaveFile(&dialog));
    }
    // Declared before the guard and the new view, so it is destroyed after both: a QWidget deletes
    // the children it still has, and these two have other owners.
    QWidget frame;
    frame.resize(kWidth, kHeight);
    TQ6PaintBox* old = views[0].get();
    old->setParent(&frame);
    // The fixture owns the view, not the frame.
    const auto back = qScopeGuard([old] { old->setParent(nullptr); });
    old->setGeometry(0, 0, kWidth, kHeight);
    frame.show();
    old->SetFullRepaint(true);
    Settle();
    // Grabs the frame and not one of the views, so the picture shows whichever view lies on top.
    const auto shown = [&frame] {
        return QGuiApplication::primaryScreen()->grabWindow(frame.winId()).toImage().convertToFormat(
            QImage::Format_RGB32).copy(0, 0, kWidth, kHeight);
    };
    QImage background(kWidth, kHeight, QImage::Format_RGB32);
    background.fill(Qt::white);
    // If the old view had left the screen white, the white picture expected at the end would prove
    // nothing.
    ASSERT_NE(shown(), background) << "the first window shows its layout";

    TQ5Layout loaded;
    auto view = vortest::MakeTestView(&loaded, kWidth, kHeight);
    view->setParent(&frame);
    view->setGeometry(0, 0, kWidth, kHeight);
    view->show();
    view->raise();
    // Answers the load's question with OK and leaves the offered choice as it is, after onAsk has
    // run in the middle of the load.
    struct Asked : TKtBoxSink {
        std::function<void()> onAsk;
        TKtBoxAnswer Show(const TKtBoxRequest&, const TKtBoxAnswer& current) override
        {
            onAsk();
            TKtBoxAnswer a = current;
            a.modalResult = mrOk;
            return a;
        }
    } asked;
    QImage whileAsked;
    asked.onAsk = [&] {
        // Lets waiting paints reach the screen, so that the picture shows what a user would see
        // while the question is open.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        whileAsked = shown();
    };
    TKtBoxSink* previous = SetBoxSink(&asked);
    const bool read = loaded.LoadFile(file, 0);
    SetBoxSink(previous);
    ASSERT_TRUE(read);
    // Stays null if the load never asked, in which case the comparison below would say nothing
    // about the waiting view.
    ASSERT_FALSE(whileAsked.isNull()) << "the load asked for the main symbol";
    EXPECT_TRUE(whileAsked == background);
}

// A shortage on any of our threads, or in an event handler of ours, ends in
// memory's words and never ends the process: the boolean pool and the main
// thread around it, the GDS-II reader's workers and its merge, the script
// receive thread, the Symbols panel's paint. Each case runs in a forked
// child whose allocations fail where the case says (the allocator front's
// test switch): every one of the threads other than the main thread, or
// the main thread's Nth alone.

#include "EngineLayoutTest.h"

#include "common/TestView.h"
#include "core/document/Q5UndoList.h"
#include "core/formats/stream/FormatHost.h"
#include "core/formats/stream/OpenGDS.h"
#include "core/geometry/BooleanEngine.h"
#include "core/scripting/ReceiveThread.h"
#include "core/scripting/protocol/ScriptPipeProtocol.h"
#include "core/objects/VorMatrix.h"
#include "core/view/Q6CommentsPanel.h"
#include "core/view/Q6SymbolPanel.h"
#include "tests/common/LayoutRecords.h"
#include "foundation/AllocationFaults.h"
#include "foundation/MemoryReserve.h"

#include <QCoreApplication>
#include <QPaintEvent>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <new>

namespace {

// MainNthRescued: the main thread's Nth finds no room and the rescue the
// editor holds meets it, as it meets the allocations of Qt's own code,
// which writes into what it got without asking.
enum class Fail { OtherThreads, MainNth, MainNthRescued };

// For the life of the scope allocations fail as `how` says (MainNth: the
// `nth` allocation of this thread from now, counted from 1).
class FailingAllocations {
public:
    explicit FailingAllocations(Fail how, uint64_t nth = 0) : nth_(nth)
    {
        using namespace allocationfaults;
        if (how == Fail::OtherThreads)
            allocationfaults::Fail(1, TFail::AndAllAfter, TWhose::OtherThreads);
        else
            allocationfaults::Fail(nth, how == Fail::MainNth ? TFail::Outright : TFail::RescueMeetsIt,
                                   TWhose::ThisThread);
    }
    ~FailingAllocations() { allocationfaults::Stop(); }
    // Whether the main thread's failure came.
    bool Came() const { return allocationfaults::Counted() >= nth_; }

private:
    uint64_t nth_;
};

} // namespace

using namespace symtest;

namespace {

constexpr double um = 1000.0;
const std::u16string kBooleanShort = u"Not enough memory for the boolean operation.";

// What a child found, as its exit status; kPast: the road ended before
// its failing allocation.
enum Outcome { kWhole = 0, kChangedOnFailure = 10, kWrongWords, kNotDone, kStepLeft, kThrew, kPast = 100 };

// Runs `body` in a forked child; an exception that leaves it is an outcome
// of its own, not a second run of the tests in the child.
int InChild(const std::function<int()>& body)
{
    return vortest::ExitOfChild([&]() -> int {
        try {
            return body();
        } catch (...) {
            return kThrew;
        }
    });
}

// Runs `road` in a child of its own with each allocation of the main
// thread failing in turn, from the first until the road ends before its
// failing one: every child must end whole. The number of points tried.
uint64_t EveryPointOfTheMainThread(const std::function<int(uint64_t nth)>& road)
{
    for (uint64_t nth = 1; nth < 100000; ++nth) {
        const int outcome = InChild([&] { return road(nth); });
        if (outcome == kPast)
            return nth - 1;
        EXPECT_EQ(outcome, kWhole) << "allocation " << nth;
        if (outcome != kWhole)
            return nth;
    }
    ADD_FAILURE() << "the road never ended";
    return 0;
}

class ShortageThreads : public EngineLayoutTest {
protected:
    // Overlapping squares in a grid, all selected, the first the reference;
    // `split`: the regions made fine, so that the pool runs many jobs.
    void Squares(int n, bool split)
    {
        main_->Extra().SingleLayer = 1;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                main_->AddRectangle(i * 8 * um, j * 8 * um, i * 8 * um + 10 * um, j * 8 * um + 10 * um, 1)
                    .Record()
                    ->Select();
        main_->EvaluateSelection();
        main_->Extra().SingleSelected = main_->GetFirstSelectedObject();
        main_->UndoList->Clear();
        BooleanRegionWork = split ? 16 : kBooleanRegionWork;
    }
};

// A command that failed must leave the shapes and the undo list as they
// were and say memory's words; one that finished changed the shapes. One
// whose undo step found no room is done whole (`done`) with its history
// cleared, and says so.
int Judge(const Snapshot& before, TQ5Symbol* s, const std::vector<std::u16string>& texts, bool mustFail,
          const Snapshot* done = nullptr)
{
    if (texts.empty())
        return mustFail ? kNotDone : (Take(s) == before ? kNotDone : kWhole);
    const std::u16string historyLost = u"Not enough memory for the undo history of symbol '" +
                                       QString::fromStdString(s->Name).toStdU16String() +
                                       u"'.\nThe undo history of this symbol has been cleared.";
    if (done && texts.front() == historyLost)
        return Take(s) == *done && !s->UndoList->GetCanUndo() ? kWhole : kChangedOnFailure;
    if (texts.front() != kBooleanShort)
        return kWrongWords;
    if (Take(s) != before)
        return kChangedOnFailure;
    return s->UndoList->GetCanUndo() ? kStepLeft : kWhole;
}

} // namespace

// Every allocation of the workers fails: the command ends in memory's
// words with nothing changed (the process used to end in terminate).
TEST_F(ShortageThreads, BooleanJobsShortOnTheirWorkersChangeNothing)
{
    struct Case {
        const char* name;
        void (TQ5Layout::*command)();
    };
    const Case cases[] = {{"merge", &TQ5Layout::Merge}, {"xor", &TQ5Layout::XOR}, {"subtract", &TQ5Layout::Subtract}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Squares(8, true);
        const Snapshot before = Take(main_);
        const int outcome = InChild([&]() -> int {
            boxes_.texts.clear();
            {
                const FailingAllocations failing(Fail::OtherThreads);
                (layout_.get()->*c.command)();
            }
            return Judge(before, main_, boxes_.texts, true);
        });
        EXPECT_EQ(outcome, kWhole);
    }
}

// The main thread's allocations fail one at a time, at every step of a
// merge: each run ends with the merge done or with memory's words and
// nothing changed.
TEST_F(ShortageThreads, MergeShortAtAnyStepOfTheMainThreadFinishesOrChangesNothing)
{
    Squares(4, false);
    layout_->Merge();
    const Snapshot done = Take(main_);
    layout_ = std::make_unique<TQ5Layout>();
    main_ = layout_->Symbols;
    Squares(4, false);
    const Snapshot before = Take(main_);
    ASSERT_FALSE(done == before);
    const uint64_t points = EveryPointOfTheMainThread([&](uint64_t nth) -> int {
        boxes_.texts.clear();
        bool came = false;
        {
            const FailingAllocations failing(Fail::MainNth, nth);
            layout_->Merge();
            came = failing.Came();
        }
        return came ? Judge(before, main_, boxes_.texts, false, &done) : kPast;
    });
    std::fprintf(stderr, "the merge: %llu allocations of the main thread failed in turn\n",
                 static_cast<unsigned long long>(points));
}

namespace {

void Put16(std::ofstream& out, int type, int data, int bytes)
{
    const uint16_t length = static_cast<uint16_t>(4 + bytes);
    out.put(static_cast<char>(length >> 8)).put(static_cast<char>(length & 0xff));
    out.put(static_cast<char>(type)).put(static_cast<char>(data));
}

void PutI32(std::ofstream& out, int32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.put(static_cast<char>((static_cast<uint32_t>(v) >> shift) & 0xff));
}

// A library of `cells` structures of 40 boxes each (bodies large enough
// for the reader's workers), all placed in TOP.
void WriteCells(const std::string& path, int cells)
{
    std::ofstream out(path, std::ios::binary);
    const auto i16 = [&](int type, std::initializer_list<int> values) {
        Put16(out, type, 2, static_cast<int>(2 * values.size()));
        for (int v : values)
            out.put(static_cast<char>((v >> 8) & 0xff)).put(static_cast<char>(v & 0xff));
    };
    const auto text = [&](int type, const std::string& s) {
        const std::string padded = s.size() % 2 ? s + '\0' : s;
        Put16(out, type, 6, static_cast<int>(padded.size()));
        out.write(padded.data(), static_cast<std::streamsize>(padded.size()));
    };
    const std::initializer_list<int> date = {2026, 1, 1, 0, 0, 0, 2026, 1, 1, 0, 0, 0};
    i16(0x00, {600});
    i16(0x01, date);
    text(0x02, "LIB");
    Put16(out, 0x03, 5, 16);
    // 1e-3 user units and 1e-9 metres per database unit, as eight-byte reals.
    const unsigned char units[16] = {0x3e, 0x41, 0x89, 0x37, 0x4b, 0xc6, 0xa7, 0xf0,
                                     0x39, 0x44, 0xb8, 0x2f, 0xa0, 0x9b, 0x5a, 0x54};
    out.write(reinterpret_cast<const char*>(units), 16);
    for (int c = 0; c <= cells; ++c) {
        i16(0x05, date);
        text(0x06, c < cells ? "C" + std::to_string(c) : "TOP");
        for (int b = 0; c < cells && b < 40; ++b) {
            Put16(out, 0x08, 0, 0);
            i16(0x0d, {1});
            i16(0x0e, {0});
            Put16(out, 0x10, 3, 40);
            const int x = b * 100, y = c * 100;
            for (const int v : {x, y, x + 50, y, x + 50, y + 50, x, y + 50, x, y})
                PutI32(out, v);
            Put16(out, 0x11, 0, 0);
        }
        for (int p = 0; c == cells && p < cells; ++p) {
            Put16(out, 0x0a, 0, 0);
            text(0x12, "C" + std::to_string(p));
            Put16(out, 0x10, 3, 8);
            PutI32(out, 0);
            PutI32(out, p * 1000);
            Put16(out, 0x11, 0, 0);
        }
        Put16(out, 0x07, 0, 0);
    }
    Put16(out, 0x04, 0, 0);
}

} // namespace

// The reader's workers and its merge, short at a step of the main thread
// or on every worker: the read ends (whole, or with memory's words and an
// incomplete layout) and every worker is joined on the way out (the
// process used to end in "terminate called without an active exception").
TEST_F(ShortageThreads, ParallelGdsReadShortEndsInWordsWithItsWorkersJoined)
{
    vortest::TempDir dir;
    const std::string path = (dir.Path() / "cells.gds").string();
    WriteCells(path, 60);
    const auto read = [&](Fail how, uint64_t nth) -> int {
        TQ5Layout layout;
        layout.Clear();
        TFormatHost host;
        TOpenGDS reader(&layout, path, &host);
        reader.Threads = 4;
        bool ok = false, came = false, escaped = false;
        {
            const FailingAllocations failing(how, nth);
            // The layout's load takes a shortage that leaves the reader
            // as its own, with memory's words.
            try {
                ok = reader.Read();
            } catch (const std::bad_alloc&) {
                escaped = true;
            }
            came = how == Fail::OtherThreads || failing.Came();
        }
        if (!came)
            return kPast;
        if (escaped)
            return kWhole;
        // Whole, or cut short with words that say so.
        const bool words = !boxes_.texts.empty() || !host.Messages().empty();
        const bool whole = ok && !layout.Incomplete && layout.FindSymbol("C59");
        return whole || (words && layout.Incomplete) ? kWhole : kWrongWords;
    };
    EXPECT_EQ(InChild([&] { return read(Fail::OtherThreads, 0); }), kWhole);
    const uint64_t points = EveryPointOfTheMainThread([&](uint64_t nth) { return read(Fail::MainNth, nth); });
    std::fprintf(stderr, "the read: %llu allocations of the main thread failed in turn\n",
                 static_cast<unsigned long long>(points));
}

namespace {

// A script run's conversation: `rects` rectangles.
std::vector<uint8_t> Rectangles(int rects)
{
    using namespace ScriptPipeProtocol;
    std::vector<uint8_t> all;
    for (int i = 0; i < rects; ++i) {
        uint8_t header[kMessageHeaderSize];
        EncodeMessageHeader({smRect, 32}, header);
        all.insert(all.end(), header, header + kMessageHeaderSize);
        for (const double v : {i * 1.0, 0.0, i + 0.5, 0.5}) {
            uint8_t b[8];
            std::memcpy(b, &v, 8);
            all.insert(all.end(), b, b + 8);
        }
    }
    return all;
}

} // namespace

// The receive thread short of memory: the run ends with its words, what it
// made so far kept, and the thread ends (the process used to abort).
TEST_F(ShortageThreads, ScriptReceiveThreadShortEndsTheRunInWords)
{
    const int outcome = InChild([&]() -> int {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
            return kNotDone;
        ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
        const std::vector<uint8_t> bytes = Rectangles(20000);
        TReceiveThread thread(main_, fds[0], 1, 1000, nullptr, nullptr);
        {
            const FailingAllocations failing(Fail::OtherThreads);
            if (!thread.Start([] {}))
                return kNotDone;
            // Written as the thread takes it; a thread that stopped reading
            // leaves the rest unsent.
            size_t at = 0;
            while (!thread.Finished()) {
                if (at < bytes.size()) {
                    const ssize_t n = ::write(fds[1], bytes.data() + at, bytes.size() - at);
                    at += n > 0 ? static_cast<size_t>(n) : 0;
                    if (at == bytes.size())
                        ::shutdown(fds[1], SHUT_WR);
                }
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            }
            thread.Join();
        }
        ::close(fds[0]);
        ::close(fds[1]);
        if (!thread.ErrorFlag)
            return kNotDone;
        return thread.Message == "Script was aborted because there was not enough memory." ? kWhole : kWrongWords;
    });
    EXPECT_EQ(outcome, kWhole);
}

namespace {

void Quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

// The widget's own handler of the event, as Qt's loop calls it once its
// own dispatch is done.
void Handle(QWidget* widget, QEvent* event)
{
    static_cast<QObject*>(widget)->event(event);
}

// What a handler works on, made before any allocation fails.
struct THandlerScene {
    std::unique_ptr<TQ6PaintBox> view;
    std::unique_ptr<TQ6SymbolPanel> symbols;
    std::unique_ptr<TQ6CommentsPanel> comments;
};

} // namespace

// An event handler of ours while the main thread's allocations fail one at
// a time: none lets the shortage out (Qt's loop would end the editor), and
// the same event once memory is back is handled whole. Qt's own code
// writes into what its allocations gave without asking; the editor's
// rescue meets those, and the child holds it as the editor does.
TEST_F(ShortageThreads, EventHandlersShortNeverLetItOutAndWorkAgain)
{
    // More symbols than the panel shows at once, each with a comment.
    for (int i = 0; i < 12; ++i) {
        TQ5Symbol* s = layout_->AddSymbol(layout_->GetFreeSymbolIndex(), "cell" + std::to_string(i));
        s->UndoList.SetRecording(false);
        vortest::AddRect(s, 0, 0, 1000 * (i + 1), 500, 1);
        s->AddComment(0, 0, 45000.0 + i, u"Ann", u"A note").Record();
        vortest::AddInstance(main_, s->Index, TVorMatrix(1, 0, 0, 1, 0, 2000.0 * i));
    }
    layout_->UpdateBounds();
    struct Case {
        const char* name;
        std::function<QWidget*(THandlerScene&)> make;
        std::function<std::unique_ptr<QEvent>(QWidget*)> event;
        // Whether the handler did its work whole.
        std::function<bool(THandlerScene&)> whole;
        Fail how;
    };
    const auto paint = [](QWidget* w) { return std::make_unique<QPaintEvent>(w->rect()); };
    const auto view = [&](THandlerScene& s) {
        s.view = vortest::MakeTestView(layout_.get(), 200, 200);
        s.view->resize(200, 200);
        s.view->SetActiveSymbol(main_);
        engine_->SetActiveView(s.view.get());
        return s.view.get();
    };
    const Case cases[] = {
        {"the Symbols panel's paint",
         [&](THandlerScene& s) {
             view(s)->PaintSuspended = true;
             s.symbols = std::make_unique<TQ6SymbolPanel>();
             s.symbols->resize(240, 120);
             return s.symbols.get();
         },
         paint, [](THandlerScene& s) { return !s.symbols->Rows().empty(); }, Fail::MainNthRescued},
        {"the Comments panel's paint",
         [&](THandlerScene& s) {
             view(s)->PaintSuspended = true;
             s.comments = std::make_unique<TQ6CommentsPanel>();
             s.comments->resize(240, 120);
             layout_->CommentsView = s.comments.get();
             layout_->UpdateCommentsList();
             return s.comments.get();
         },
         paint, [](THandlerScene&) { return true; }, Fail::MainNth},
        {"the view's paint", view, paint,
         [](THandlerScene& s) { return s.view->Painting->Running() || !s.view->ShowsMemoryNote(); }, Fail::MainNth},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint64_t points = EveryPointOfTheMainThread([&](uint64_t nth) -> int {
            qInstallMessageHandler(Quiet);
            HoldMemoryReserve();
            THandlerScene scene;
            QWidget* widget = c.make(scene);
            const std::unique_ptr<QEvent> event = c.event(widget);
            bool came = false;
            {
                const FailingAllocations failing(c.how, nth);
                Handle(widget, event.get());
                came = failing.Came();
            }
            if (!came)
                return kPast;
            Handle(widget, c.event(widget).get());
            const bool whole = c.whole(scene);
            if (scene.view)
                scene.view->Painting->StopThreads();
            layout_->CommentsView = nullptr;
            return whole ? kWhole : kNotDone;
        });
        std::fprintf(stderr, "%s: %llu allocations failed in turn\n", c.name,
                     static_cast<unsigned long long>(points));
    }
}

// Each road a user takes (open and save of each format, an export, the
// booleans, Flatten, Convert into polygons, Undo and Redo, script runs, a
// view's frame, the Symbols panel) is run in a forked child once for each
// allocation it makes, with that allocation failing: the allocator front's
// test switch.
// Every child must end by itself (no signal, no hang), say memory's words
// or finish, leave the layout as it was or whole, and leave on disk the
// whole file or the old one.
#include "common/BoxTexts.h"
#include "common/TestEngine.h"
#include "common/TestSupport.h"
#include "common/TestView.h"
#include "components/KtDialogEntries.h"
#include "components/KtDialogs.h"
#include "components/KtFileDialog.h"
#include "core/document/Q5Engine.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/document/Q5UndoList.h"
#include "core/formats/stream/OpenOASIS.h"
#include "core/objects/DpCircle.h"
#include "core/objects/DpScript.h"
#include "core/objects/VorMatrix.h"
#include "core/view/Q6D2DCanvas.h"
#include "core/view/Q6PaintBox.h"
#include "core/view/Q6SymbolPanel.h"
#include "foundation/AllocationFaults.h"
#include "foundation/MemoryReserve.h"
#include "tests/common/LayoutRecords.h"

#include <QCoreApplication>
#include <QImage>
#include <QScrollBar>
#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// What a child found, as its exit status.
enum TOutcome {
    kWhole = 0,        // the road finished as without the failure
    kAsBefore = 1,     // memory's words, the layout as it was
    kIncomplete = 2,   // memory's words, a load that stopped early and says so
    kSilent = 10,      // neither whole nor a word
    kOtherWords = 11,  // a box that does not speak of memory
    kChanged = 12,     // the layout neither as before nor whole
    kHalfFile = 13,    // on disk neither the old file nor the whole one
    kOwnCheck = 14,    // the road's own check (a picture) failed
    kNoStart = 15,     // the fixture could not be made
    kEscaped = 16,     // an exception left the road
    kStrayFile = 17,   // a file beside the target that the whole write leaves none of
};

const char* OutcomeName(int code)
{
    switch (code) {
    case kSilent: return "neither whole nor a word of memory";
    case kOtherWords: return "words other than memory's";
    case kChanged: return "the layout neither as before nor whole";
    case kHalfFile: return "a file neither old nor whole";
    case kOwnCheck: return "its own check failed";
    case kNoStart: return "no fixture";
    case kEscaped: return "an exception left the road";
    case kStrayFile: return "a stray file beside the target";
    default: return "ended by a signal";
    }
}

// The outcome's words; a signal by its number (the alarm's: it never
// ended).
std::string OutcomeWords(int code)
{
    return code < 0 ? "ended by signal " + std::to_string(-code) + (code == -SIGALRM ? " (hung)" : "")
                    : OutcomeName(code);
}

// What a road works on, living as long as the child.
struct TScene {
    explicit TScene(const fs::path& folder)
        : dir(folder), engine(std::make_unique<vortest::TestEngine>(false)), layout(std::make_unique<TQ5Layout>())
    {
    }
    fs::path dir;
    // The file the road reads and the one it writes, named before any
    // allocation fails.
    std::string source, target;
    // The layout goes with its window: a load that failed.
    bool discarded = false;
    // The file dialog as the user left it, for the road that writes.
    std::unique_ptr<TKtFileDialog> dialog;
    std::unique_ptr<vortest::TestEngine> engine;
    std::unique_ptr<TQ5Layout> layout;
    std::unique_ptr<TQ6PaintBox> view;
    std::unique_ptr<TQ6SymbolPanel> panel;
    // What the panel paints into, made before any allocation fails.
    QImage picture;
};

struct TRoad {
    const char* name;
    // Children at most: every allocation up to it, a stride past it.
    uint64_t children;
    // Makes the files the road reads, once (in a child of its own: the
    // writers and readers may start threads).
    std::function<bool(const fs::path& dir)> files;
    // Makes the layout the road starts from.
    std::function<bool(TScene&)> prepare;
    // The road; false when its own check failed (a failure it met is
    // judged by the sweep).
    std::function<bool(TScene&)> run;
    // The file it writes (in the folder), empty for none.
    const char* writes = "";
    // The file it reads.
    const char* reads = "";
    // A load may stop early and say so.
    bool mayStopEarly = false;
    // How the allocation fails: the painter's are met with the rescue.
    allocationfaults::TFail how = allocationfaults::TFail::Outright;
    // Allocations tried besides the stride's: those that once went wrong.
    std::vector<uint64_t> also = {};
};

// Two layers of overlapping boxes and a polygon in a cell, placed as is,
// turned 30 degrees and as a 3 x 3 array beside boxes of the main symbol.
bool SmallLayout(TQ5Layout& layout)
{
    layout.AddLayer(1, 0, u"");
    layout.AddLayer(2, 0, u"");
    TQ5Symbol* cell = layout.AddSymbol(1, "CELL");
    if (!cell)
        return false;
    vortest::AddRect(cell, 0, 0, 4000, 2000, 1);
    vortest::AddRect(cell, 1000, 1000, 3000, 5000, 1);
    vortest::AddRect(cell, 2000, -1000, 6000, 1500, 2);
    vortest::AddPolygon(cell, {0, 0, 5000, 0, 5000, 5000, 2500, 1000, 0, 5000}, 2);
    TQ5Symbol* top = layout.Symbols;
    vortest::AddRect(top, -3000, -3000, 9000, 500, 1);
    vortest::AddRect(top, -1000, -2000, 2000, 12000, 2);
    vortest::AddInstance(top, 1, TVorMatrix());
    TVorMatrix turned;
    turned.Rotate(0, 0, 30);
    turned.dx = 20000;
    vortest::AddInstance(top, 1, turned);
    vortest::AddArray(top, 1, 3, 3, 8000);
    layout.UpdateBounds();
    return true;
}

// The same with a round flash, all of it selected (an export to STL writes
// what is selected).
bool FlashedLayout(TQ5Layout& layout)
{
    if (!SmallLayout(layout))
        return false;
    uint64_t words[9] = {};
    auto* flash = reinterpret_cast<TDpCircle*>(words);
    flash->Assign(30000, 5000, 1500, 1);
    if (!layout.Symbols->AddObject(vorrec::Build([flash] { return flash; })).Stored())
        return false;
    layout.UpdateBounds();
    layout.SelectAll(false);
    return true;
}

// Enough cells that the GDS-II reader shares the file among its workers.
bool ManyCells(TQ5Layout& layout)
{
    layout.AddLayer(1, 0, u"");
    for (int i = 1; i <= 24000; ++i) {
        TQ5Symbol* cell = layout.AddSymbol(i, "C" + std::to_string(i));
        if (!cell)
            return false;
        vortest::AddRect(cell, 0, 0, 1000, 500, 1);
        vortest::AddRect(cell, 200, 0, 600, 900, 1);
        const TVorMatrix at(1, 0, 0, 1, (i % 150) * 2000.0, (i / 150) * 2000.0);
        vortest::AddInstance(layout.Symbols, i, at);
    }
    layout.UpdateBounds();
    return true;
}

bool Save(TScene& s, int filter)
{
    s.dialog->FilterIndex = filter;
    return s.layout->SaveFile(s.dialog.get()) || true;
}

bool Save(TQ5Layout& layout, const std::string& file, int filter)
{
    TKtFileDialog dialog(nullptr);
    dialog.FileName = file;
    dialog.FilterIndex = filter;
    return layout.SaveFile(&dialog);
}

bool Export(TQ5Layout& layout, const std::string& file, int layer)
{
    TKtFileDialog dialog(nullptr);
    dialog.FileName = file;
    return layout.ExportLayer(&dialog, layer);
}

// The options dialogs of the readers and writers take their defaults,
// and a DXF unit of a micrometre.
bool AnswerOptions(const char* entry, void* settings)
{
    if (std::string_view(entry) == "DoDxfOptionsDlg")
        static_cast<DXF_Settings*>(settings)->Unit = 1000.0;
    return true;
}

std::function<bool(const fs::path&)> SavedAs(const char* name, int filter, bool (*make)(TQ5Layout&))
{
    return [name, filter, make](const fs::path& dir) {
        vortest::BoxTexts boxes;
        TQ5Layout layout;
        const TKtDialogHook oldHook = SetDialogHook(AnswerOptions);
        const bool written = make(layout) && Save(layout, (dir / name).string(), filter);
        SetDialogHook(oldHook);
        return written;
    };
}

std::function<bool(const fs::path&)> ExportedAs(const char* name, int layer, bool (*make)(TQ5Layout&))
{
    return [name, layer, make](const fs::path& dir) {
        vortest::BoxTexts boxes;
        const TKtDialogHook oldHook = SetDialogHook(AnswerOptions);
        TQ5Layout layout;
        const bool written = make(layout) && Export(layout, (dir / name).string(), layer);
        SetDialogHook(oldHook);
        return written;
    };
}

std::function<bool(TScene&)> Built(bool (*make)(TQ5Layout&))
{
    return [make](TScene& s) { return make(*s.layout); };
}

bool Empty(TScene&) { return true; }

// As the main window's Open takes it: a load short of memory before its
// reader began is said there, and the window of a load that failed goes
// with its layout.
bool Open(TScene& s)
{
    try {
        s.discarded = !s.layout->LoadFile(s.source, 0);
    } catch (const std::bad_alloc&) {
        ShowQ6Error(kOasisOutOfMemory);
        s.discarded = true;
    }
    return true;
}

void SelectAll(TQ5Symbol* s)
{
    for (TVorObject* r = s->GetObjectList(); r && r->Length(); r = r->NextObject())
        if (!r->HasFlag(ofMember))
            r->Select();
    s->Extra().SingleSelected = s->GetObjectList();
    s->EvaluateSelection();
}

// The selection of the main symbol, flattened, as a boolean command takes it.
std::function<bool(TScene&)> FlatAndSelected(bool (*make)(TQ5Layout&))
{
    return [make](TScene& s) {
        if (!make(*s.layout))
            return false;
        s.layout->FlattenAll();
        SelectAll(s.layout->Symbols);
        return true;
    };
}

// A command of the layout.
std::function<bool(TScene&)> Runs(void (TQ5Layout::*command)())
{
    return [command](TScene& s) {
        (s.layout.get()->*command)();
        return true;
    };
}

// The editor found its interpreters as it started.
bool WithInterpreters(TScene& s)
{
    (*s.engine)->ProbeInterpreters(vortest::BinDir().string());
    (*s.engine)->ScriptTimeOut = 0;
    return SmallLayout(*s.layout) && (*s.engine)->LuaAvailable && (*s.engine)->PythonAvailable;
}

// A Lua run's record, selected alone, as the rerun takes it.
bool WithLuaRun(TScene& s)
{
    if (!WithInterpreters(s))
        return false;
    TQ5Symbol* top = s.layout->Symbols;
    TDpScript* run = top->AddLuaScript("for i = 1, 50 do rectangle(i, 0, i + 0.5, 3) end", nullptr, 0, 1000, nullptr,
                                       0, 0);
    if (!run || run->NumMembers() != 50)
        return false;
    top->DeSelectAll();
    run->Select();
    top->EvaluateSelection();
    return s.layout->CanRerunScript();
}

bool RunScript(TScene& s, bool lua, const char* script)
{
    TQ5Symbol* top = s.layout->Symbols;
    if (lua)
        top->AddLuaScript(script, nullptr, 0, 1000, nullptr, 0, 0);
    else
        top->AddPythonScript(script, nullptr, 0, 1000, nullptr, 0, 0);
    return true;
}

// A step of the main symbol's whole selection in the small layout, and,
// with `undone`, its Undo: the record the road undoes or redoes.
std::function<bool(TScene&)> Stepped(void (*command)(TQ5Layout&), bool undone)
{
    return [command, undone](TScene& s) {
        if (!SmallLayout(*s.layout))
            return false;
        SelectAll(s.layout->Symbols);
        command(*s.layout);
        return s.layout->Symbols->UndoList->GetCanUndo() && (!undone || s.layout->Undo());
    };
}

void Deletes(TQ5Layout& layout) { layout.Delete(); }
void Duplicates(TQ5Layout& layout) { layout.Duplicate(2, 50000, 0); }
void Moves(TQ5Layout& layout) { layout.Move(1000, 500); }
void Rotates(TQ5Layout& layout) { layout.Rotate(0, 0, 30); }

bool Undoes(TScene& s)
{
    s.layout->Undo();
    return true;
}

bool Redoes(TScene& s)
{
    s.layout->Redo();
    return true;
}

const std::vector<TRoad>& Roads()
{
    static const std::vector<TRoad> roads = {
        {"open GDS-II", 300, SavedAs("in.gds", 3, SmallLayout), Empty, Open, "", "in.gds", true},
        {"open GDS-II with workers", 30, SavedAs("in.gds", 3, ManyCells), Empty, Open, "", "in.gds", true},
        {"open CIF", 300, SavedAs("in.cif", 1, SmallLayout), Empty, Open, "", "in.cif", true},
        {"open OASIS", 300, SavedAs("in.oas", 2, SmallLayout), Empty, Open, "", "in.oas", true},
        {"open DXF", 300, SavedAs("in.dxf", 4, SmallLayout), Empty, Open, "", "in.dxf", true},
        {"open Gerber", 300, ExportedAs("in.gbr", 1, SmallLayout), Empty, Open, "", "in.gbr", true},
        {"save GDS-II", 300, nullptr, Built(SmallLayout),
         [](TScene& s) { return Save(s, 3); }, "out.gds"},
        {"save CIF", 300, nullptr, Built(SmallLayout),
         [](TScene& s) { return Save(s, 1); }, "out.cif"},
        {"save OASIS", 300, nullptr, Built(SmallLayout),
         [](TScene& s) { return Save(s, 2); }, "out.oas"},
        {"save DXF", 300, nullptr, Built(SmallLayout),
         [](TScene& s) { return Save(s, 4); }, "out.dxf"},
        {"export Gerber", 300, nullptr, Built(SmallLayout),
         [](TScene& s) { return s.layout->ExportLayer(s.dialog.get(), 1) || true; }, "out.gbr"},
        {"export drill", 300, nullptr, Built(FlashedLayout),
         [](TScene& s) { return s.layout->ExportLayer(s.dialog.get(), 1) || true; }, "out.tap"},
        {"export PostScript", 300, nullptr, Built(FlashedLayout),
         [](TScene& s) { return s.layout->ExportLayer(s.dialog.get(), 1) || true; }, "out.ps"},
        {"export STL", 300, nullptr, Built(FlashedLayout),
         [](TScene& s) { return s.layout->ExportLayer(s.dialog.get(), 1) || true; }, "out.stl"},
        {"Merge", 100, nullptr, FlatAndSelected(SmallLayout), Runs(&TQ5Layout::Merge)},
        {"XOR", 100, nullptr, FlatAndSelected(SmallLayout), Runs(&TQ5Layout::XOR), "", "", false,
         allocationfaults::TFail::Outright, {135, 229, 238, 239, 1864, 2398, 2402, 2406, 2410}},
        {"Flatten", 100, nullptr, Built(SmallLayout), Runs(&TQ5Layout::FlattenAll)},
        // Undo and Redo of steps that remove, add and change records (a
        // move keeps each record's size, a turn makes boxes polygons),
        // placements among them.
        {"Undo of a removal", 300, nullptr, Stepped(Deletes, false), Undoes},
        {"Redo of a removal", 300, nullptr, Stepped(Deletes, true), Redoes},
        {"Undo of an addition", 300, nullptr, Stepped(Duplicates, false), Undoes},
        {"Redo of an addition", 300, nullptr, Stepped(Duplicates, true), Redoes},
        {"Undo of a move", 300, nullptr, Stepped(Moves, false), Undoes},
        {"Redo of a move", 300, nullptr, Stepped(Moves, true), Redoes},
        {"Undo of a turn", 300, nullptr, Stepped(Rotates, false), Undoes},
        {"Redo of a turn", 300, nullptr, Stepped(Rotates, true), Redoes},
        {"Convert into polygons", 100, nullptr, FlatAndSelected(SmallLayout), Runs(&TQ5Layout::ConvertIntoPolygons)},
        // Qt builds and paints the run's wait box, and the editor's rescue
        // meets its allocations: a run whose allocation finds no room goes
        // on with the rescue, and one that finds the rescue spent ends with
        // memory's words and takes back its record and what it made.
        {"Lua run", 10, nullptr, WithInterpreters,
         [](TScene& s) { return RunScript(s, true, "for i = 1, 200 do rectangle(i, 0, i + 0.5, 3) end"); }, "",
         "", false, allocationfaults::TFail::RescueMeetsIt},
        {"Python run", 10, nullptr, WithInterpreters,
         [](TScene& s) {
             return RunScript(s, false, "for i in range(200):\n    rectangle(i, 0, i + 0.5, 3)\n");
         },
         "", "", false, allocationfaults::TFail::RescueMeetsIt},
        // A rerun short of memory brings the old record and its members back.
        {"Lua rerun", 10, nullptr, WithLuaRun,
         [](TScene& s) {
             s.layout->RerunScript();
             return true;
         },
         "", "", false, allocationfaults::TFail::RescueMeetsIt},
        // The painter's allocations are rescued as in the editor: the
        // frame draws whole or, for a shortage of its drawing threads, says
        // it ran short, and the next one is whole.
        {"a view's frame", 60, nullptr,
         [](TScene& s) {
             if (!SmallLayout(*s.layout))
                 return false;
             s.view = vortest::MakeTestView(s.layout.get(), 300, 300);
             s.view->SetActiveSymbol(s.layout->Symbols);
             return vortest::WaitForFrame(*s.view);
         },
         [](TScene& s) {
             s.view->SetMinMax(-5000, -5000, 45000, 30000);
             const bool ended = vortest::WaitForFrame(*s.view);
             const bool noted = s.view->ShowsMemoryNote();
             allocationfaults::Stop();
             const bool failedHere = allocationfaults::FailedHere();
             const QImage* picture = s.view->Renderer->GetSymbolDC();
             const QImage drawn = picture ? *picture : QImage();
             // The next frame draws whole.
             const auto second = vortest::MakeTestView(s.layout.get(), 300, 300);
             second->SetActiveSymbol(s.layout->Symbols);
             second->SetMinMax(-5000, -5000, 45000, 30000);
             const bool secondEnded = vortest::WaitForFrame(*second);
             picture = second->Renderer->GetSymbolDC();
             const bool same = picture && *picture == drawn;
             const bool whole = secondEnded && picture && !second->ShowsMemoryNote();
             // Only a shortage of the drawing threads' own ends the frame
             // short: one of the main thread's, met by the rescue, does not.
             return ended && whole && (same || (noted && !failedHere));
         },
         "", "", false, allocationfaults::TFail::RescueMeetsIt},
        // Qt's painter writes into what it allocated without asking: as in
        // the editor, the rescue meets its allocations.
        {"the Symbols panel's paint", 60, nullptr,
         [](TScene& s) {
             if (!SmallLayout(*s.layout))
                 return false;
             s.view = vortest::MakeTestView(s.layout.get(), 50, 50);
             s.view->PaintSuspended = true;
             (*s.engine)->SetActiveView(s.view.get());
             s.panel = std::make_unique<TQ6SymbolPanel>();
             s.panel->SetScrollBar(new QScrollBar(Qt::Vertical, s.panel.get()));
             s.panel->SetHScrollBar(new QScrollBar(Qt::Horizontal, s.panel.get()));
             s.panel->resize(240, 400);
             s.picture = QImage(240, 400, QImage::Format_RGB32);
             return !s.picture.isNull();
         },
         [](TScene& s) {
             s.panel->render(&s.picture);
             return true;
         },
         "", "", false, allocationfaults::TFail::RescueMeetsIt},
    };
    return roads;
}

// The layout's symbols and records, as a hash of their words.
std::string Print(const TQ5Layout& layout)
{
    uint64_t hash = 14695981039346656037ull;
    const auto add = [&hash](uint64_t word) { hash = (hash ^ word) * 1099511628211ull; };
    size_t symbols = 0;
    for (const TQ5Symbol* s = layout.Symbols; s; s = s->Next, ++symbols) {
        add(static_cast<uint64_t>(s->Index));
        for (const char c : s->Name)
            add(static_cast<uint8_t>(c));
        for (size_t i = 0; i < s->Records().Used(); ++i)
            add(s->Records().Data()[i]);
    }
    return std::to_string(symbols) + " " + std::to_string(hash);
}

std::string Bytes(const fs::path& file) { return fs::exists(file) ? vortest::ReadFile(file) : std::string(); }

// The names in a folder, one a line, in order.
std::string Names(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    std::string list;
    for (const std::string& name : names)
        list += name + "\n";
    return list;
}

// Whether every name of `some` is among those of `all`.
bool AmongNames(const std::string& some, const std::string& all)
{
    const std::string among = "\n" + all;
    size_t from = 0;
    for (size_t end; (end = some.find('\n', from)) != std::string::npos; from = end + 1)
        if (among.find("\n" + some.substr(from, end - from + 1)) == std::string::npos)
            return false;
    return true;
}

// What a child prints is of no interest: it ends with its outcome.
void QuietChild()
{
    const int nowhere = ::open("/dev/null", O_WRONLY);
    ::dup2(nowhere, 1);
    ::dup2(nowhere, 2);
    ::close(nowhere);
}

// The child: the road with the `nth` allocation failing (0: none, and the
// reference files are written). Ends with its TOutcome.
int Child(const TRoad& road, const fs::path& dir, uint64_t nth)
{
    // A hang ends by a signal, which the sweep counts as a failure.
    ::alarm(120);
    QuietChild();
    vortest::BoxTexts boxes;
    boxes.answer = mrYes;
    TScene scene(dir);
    const TKtDialogHook oldHook = SetDialogHook(AnswerOptions);
    // A run of its own: an interpreter another child started still holds
    // its socket's name.
    const fs::path run = dir / ("run" + std::to_string(nth));
    fs::create_directories(run);
    ::setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    // The editor holds the rescue from its start.
    HoldMemoryReserve();
    if (!road.prepare(scene))
        return kNoStart;
    // The file written lies in a folder of its own, which after the write
    // holds nothing the whole write does not leave there (no temporary).
    const fs::path out = dir / "out";
    fs::remove_all(out);
    fs::create_directories(out);
    const fs::path target = *road.writes ? out / road.writes : fs::path();
    scene.target = target.string();
    scene.source = (dir / road.reads).string();
    scene.dialog = std::make_unique<TKtFileDialog>(nullptr);
    scene.dialog->FileName = scene.target;
    const std::string old = "OLD\n";
    if (!target.empty())
        vortest::WriteFile(target, old);
    boxes.texts.clear();
    allocationfaults::Fail(nth, road.how);
    const bool own = road.run(scene);
    allocationfaults::Stop();
    const uint64_t counted = allocationfaults::Counted();
    std::vector<std::u16string> said = boxes.texts;
    const bool incomplete = scene.layout->Incomplete;
    scene.layout->Incomplete = false;
    const std::string written = target.empty() ? std::string() : Bytes(target);
    const std::string printed = Print(*scene.layout);
    SetDialogHook(oldHook);
    if (nth == 0) {
        vortest::WriteFile(dir / "whole.print", printed);
        vortest::WriteFile(dir / "whole.file", written);
        vortest::WriteFile(dir / "counted", std::to_string(counted));
        vortest::WriteFile(dir / "whole.names", Names(out));
        return own ? kWhole : kOwnCheck;
    }
    if (!own)
        return kOwnCheck;
    std::string heard;
    for (const std::u16string& text : said)
        heard += QString::fromStdU16String(text).toStdString() + " | ";
    vortest::WriteFile(dir / ("said" + std::to_string(nth)), heard);
    if (!target.empty() && written != old && written != Bytes(dir / "whole.file")) {
        vortest::WriteFile(dir / ("said" + std::to_string(nth)),
                           heard + std::to_string(written.size()) + " bytes on disk");
        return kHalfFile;
    }
    if (!AmongNames(Names(out), Bytes(dir / "whole.names"))) {
        vortest::WriteFile(dir / ("said" + std::to_string(nth)), heard + "in the folder: " + Names(out));
        return kStrayFile;
    }
    const bool whole = printed == Bytes(dir / "whole.print") && (target.empty() || written != old);
    // Memory's words, beside the notices of a load that stopped early;
    // never the words of a fault or of a bad file.
    bool memory = false, fault = false;
    for (const std::u16string& text : said) {
        const QString words = QString::fromStdU16String(text);
        memory = memory || words.contains("memory", Qt::CaseInsensitive);
        for (const char* faulty : {"Unexpected", "contact", "report", "not a valid", "Error in line"})
            fault = fault || words.contains(faulty, Qt::CaseInsensitive);
    }
    if (whole)
        return fault ? kOtherWords : kWhole;
    if (!memory || fault)
        return said.empty() ? kSilent : kOtherWords;
    if (scene.discarded || printed == Bytes(dir / "before.print"))
        return kAsBefore;
    return road.mayStopEarly && incomplete ? kIncomplete : kChanged;
}

// The layout as the road found it.
int BeforeChild(const TRoad& road, const fs::path& dir)
{
    vortest::BoxTexts boxes;
    boxes.answer = mrYes;
    TScene scene(dir);
    if (!road.prepare(scene))
        return kNoStart;
    vortest::WriteFile(dir / "before.print", Print(*scene.layout));
    return kWhole;
}

// The child's exit status, or minus the signal that ended it.
int Fork(const std::function<int()>& body)
{
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0)
        return -2;
    if (child == 0) {
        int code = kEscaped;
        try {
            code = body();
        } catch (...) {
        }
        ::_exit(code);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child)
        return -2;
    return WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? -WTERMSIG(status) : -2;
}

} // namespace

// The switch sits in the allocator front, which a sanitizer replaces.
TEST(ShortageSweep, EveryRoadEndsInWordsOrWholeWhereverAnAllocationFails)
{
    if (vortest::kShadowSanitizer)
        GTEST_SKIP() << "a sanitizer keeps the allocator";
    uint64_t points = 0;
    // VORANT_SWEEP_ROAD: only the roads whose names hold it, to look at
    // one (a road whose name begins with "DISABLED " runs only so).
    const char* only = std::getenv("VORANT_SWEEP_ROAD");
    // VORANT_SWEEP_EVERY: every allocation of each road, not a stride.
    const bool every = std::getenv("VORANT_SWEEP_EVERY") != nullptr;
    for (const TRoad& road : Roads()) {
        const std::string_view name = road.name;
        if (only ? name.find(only) == std::string_view::npos : name.starts_with("DISABLED ")) {
            std::fprintf(stderr, "%s: left out\n", road.name);
            continue;
        }
        vortest::TempDir dir;
        if (road.files)
            ASSERT_EQ(Fork([&] { return road.files(dir.Path()) ? 0 : 1; }), 0) << road.name;
        ASSERT_EQ(Fork([&] { return BeforeChild(road, dir.Path()); }), kWhole) << road.name;
        ASSERT_EQ(Fork([&] { return Child(road, dir.Path(), 0); }), kWhole) << road.name;
        const uint64_t counted = std::stoull(vortest::ReadFile(dir / "counted"));
        ASSERT_GT(counted, 0u) << road.name;
        const uint64_t stride = every ? 1 : std::max<uint64_t>(1, (counted + road.children - 1) / road.children);
        std::vector<uint64_t> nths;
        for (uint64_t nth = 1; nth <= counted; nth += stride)
            nths.push_back(nth);
        for (const uint64_t nth : road.also)
            if (nth <= counted && (nth - 1) % stride != 0)
                nths.push_back(nth);
        std::vector<std::pair<uint64_t, int>> failed;
        uint64_t tried = 0;
        for (const uint64_t nth : nths) {
            const int code = Fork([&] { return Child(road, dir.Path(), nth); });
            if (code != kWhole && code != kAsBefore && code != kIncomplete)
                failed.emplace_back(nth, code);
            ++tried;
        }
        points += tried;
        std::string list;
        for (size_t i = 0; i < failed.size() && i < 8; ++i) {
            const fs::path said = dir / ("said" + std::to_string(failed[i].first));
            list += "\n  " + std::to_string(failed[i].first) + ": " + OutcomeWords(failed[i].second) +
                    (fs::exists(said) ? " (" + vortest::ReadFile(said) + ")" : std::string());
        }
        EXPECT_TRUE(failed.empty()) << road.name << ": " << failed.size() << " of " << tried
                                    << " failed allocations (of " << counted << ", every " << stride
                                    << ") went wrong:" << list;
        std::fprintf(stderr, "%s: %llu allocations, %llu failed in turn\n", road.name,
                     static_cast<unsigned long long>(counted), static_cast<unsigned long long>(tried));
    }
    std::fprintf(stderr, "%zu roads, %llu allocation points\n", Roads().size(),
                 static_cast<unsigned long long>(points));
}

// An Undo or Redo that memory stopped keeps its step: the next one, with
// room, ends where a whole one does (a move: its records change where they
// lie, the write a shortage must give back).
TEST(ShortageSweep, AReplayShortOfMemoryKeepsItsStep)
{
    if (vortest::kShadowSanitizer)
        GTEST_SKIP() << "a sanitizer keeps the allocator";
    for (const bool redo : {false, true}) {
        vortest::TempDir dir;
        const std::function<bool(TScene&)> prepare = Stepped(Moves, redo);
        const auto replay = [redo](TScene& s) { return redo ? s.layout->Redo() : s.layout->Undo(); };
        const auto child = [&](uint64_t nth) {
            return Fork([&] {
                QuietChild();
                vortest::BoxTexts boxes;
                TScene scene(dir.Path());
                if (!prepare(scene))
                    return int{kNoStart};
                allocationfaults::Fail(nth);
                const bool first = replay(scene);
                allocationfaults::Stop();
                if (nth == 0) {
                    vortest::WriteFile(dir.Path() / "whole.print", Print(*scene.layout));
                    vortest::WriteFile(dir.Path() / "counted", std::to_string(allocationfaults::Counted()));
                    return first ? int{kWhole} : int{kOwnCheck};
                }
                if (!first && (boxes.texts.empty() || !replay(scene)))
                    return int{kSilent};
                return Print(*scene.layout) == Bytes(dir.Path() / "whole.print") ? int{kWhole} : int{kChanged};
            });
        };
        ASSERT_EQ(child(0), kWhole);
        const uint64_t counted = std::stoull(vortest::ReadFile(dir.Path() / "counted"));
        for (uint64_t nth = 1; nth <= counted; ++nth)
            EXPECT_EQ(child(nth), kWhole) << (redo ? "Redo" : "Undo") << ", allocation " << nth << ": "
                                          << OutcomeWords(child(nth));
    }
}

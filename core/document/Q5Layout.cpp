#include "core/document/Q5Layout.h"

#include "components/KtDialogs.h"
#include "core/document/Q5Clipboard.h"
#include "core/document/Q5CommandScope.h"
#include "core/document/DlgSymbolInstance.h"
#include "core/document/NestingDepths.h"
#include "core/document/PlacementFrames.h"
#include "core/document/PassProgress.h"
#include "core/document/Q5LayoutViewer.h"
#include "core/document/Q5Symbol.h"
#include "core/document/Q5UndoList.h"
#include "core/document/SymbolWalks.h"
#include "core/objects/DpParameter.h"
#include "core/objects/DpSymbol.h"
#include "core/objects/VorObject.h"
#include "foundation/KtLayer.h"

#include <QString>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <string_view>
#include <vector>

namespace {

std::atomic<int32_t> g_nextInstanceNumber{0};

bool HasDirectChild(const TQ5Symbol* s, int32_t index)
{
    return s->FindSubsymbol(index) != nullptr;
}

size_t NameHash(const std::string& name)
{
    return std::hash<std::string_view>{}(name);
}

size_t IndexHash(int32_t index)
{
    // Indices are mostly consecutive: the multiply spreads them over the
    // table's low bits, which pick the slot.
    const uint64_t h = uint64_t{static_cast<uint32_t>(index)} * 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(h ^ (h >> 29));
}

// The symbol whose key matches, or null. Only entries filed under the
// same hash are read. One of them whose own key no longer leads there had
// its name or index changed in place: then `stale` is set and the caller
// rebuilds.
template <class Table, class Match, class Home>
TQ5Symbol* SymbolTableFind(const Table& table, size_t hash, Match match, Home home, bool& stale)
{
    stale = false;
    if (table.empty())
        return nullptr;
    const size_t mask = table.size() - 1;
    for (size_t n = 0, i = hash & mask; n < table.size(); ++n, i = (i + 1) & mask) {
        TQ5Symbol* s = table[i].symbol;
        if (!s)
            return nullptr;
        if (table[i].hash != hash)
            continue;
        if (match(s))
            return s;
        if (home(s) != hash) {
            stale = true;
            return nullptr;
        }
    }
    return nullptr;
}

// A symbol whose key is already in the table is left out: the first one
// stays found.
template <class Table, class Match>
void SymbolTableInsert(Table& table, size_t hash, TQ5Symbol* symbol, Match sameKey)
{
    const size_t mask = table.size() - 1;
    for (size_t n = 0, i = hash & mask; n < table.size(); ++n, i = (i + 1) & mask) {
        if (!table[i].symbol) {
            table[i] = {hash, symbol};
            return;
        }
        if (table[i].hash == hash && sameKey(table[i].symbol))
            return;
    }
}

// Takes the symbol out of the chain that starts at `hash` (the key it was
// filed under) and moves the entries behind it back so that every chain
// stays unbroken; false when it is not on that chain.
template <class Table>
bool SymbolTableRemove(Table& table, size_t hash, const TQ5Symbol* symbol)
{
    if (table.empty())
        return false;
    const size_t mask = table.size() - 1;
    size_t hole = hash & mask;
    for (; table[hole].symbol != symbol; hole = (hole + 1) & mask)
        if (!table[hole].symbol)
            return false;
    table[hole] = {};
    for (size_t j = (hole + 1) & mask; table[j].symbol; j = (j + 1) & mask) {
        const size_t k = table[j].hash & mask;
        // The entry stays when its home lies cyclically in (hole, j].
        const bool stays = hole < j ? (k > hole && k <= j) : (k > hole || k <= j);
        if (stays)
            continue;
        table[hole] = table[j];
        table[j] = {};
        hole = j;
    }
    return true;
}

// The entries filed again in a table of `size` slots; their keys are
// unique already.
template <class Table>
void SymbolTableRefile(Table& table, size_t size)
{
    Table grown(size);
    const size_t mask = size - 1;
    for (const auto& slot : table) {
        if (!slot.symbol)
            continue;
        size_t i = slot.hash & mask;
        while (grown[i].symbol)
            i = (i + 1) & mask;
        grown[i] = slot;
    }
    table.swap(grown);
}

bool IsIdentity(const TVorMatrix& m)
{
    return m.m11 == 1.0 && m.m12 == 0.0 && m.m21 == 0.0 && m.m22 == 1.0 && m.dx == 0.0 && m.dy == 0.0;
}

} // namespace

// ---------------------------------------------------------------- life

TQ5Layout::TQ5Layout()
    : InstanceNumber(g_nextInstanceNumber++), Depths(std::make_unique<TNestingDepths>(this)),
      Frames(std::make_unique<TPlacementFrames>(*Depths))
{
    std::fill(std::begin(KindsListed), std::end(KindsListed), true);
    std::fill(std::begin(KindsDrawn), std::end(KindsDrawn), true);
    Symbols = new TQ5Symbol(this, -1, "MainSymbol");
    ActiveSymbol = Symbols;
    Symbols->UndoList->SetRecording(true);
}

TQ5Layout::~TQ5Layout()
{
    StopThreads();
    OnStopThreads = nullptr;
    OnProgress = nullptr;
    OnMessage = nullptr;
    // A layout that is closed (window or program) needs no backup: only an
    // abnormal end, which runs no destructor, leaves it.
    if (!AutoSaveFile.empty())
        ClearAutoSave();
    ClipboardLayoutGone(this);
    ReleasePanels();
    DeleteSymbols();
    DeleteLayers();
}

void TQ5Layout::DeleteSymbols()
{
    ActiveSymbol = nullptr;
    InvalidateSymbolIndex();
    while (Symbols) {
        TQ5Symbol* next = Symbols->Next;
        delete Symbols;
        Symbols = next;
    }
}

void TQ5Layout::DeleteLayers()
{
    CurrentLayer = nullptr;
    while (Layers) {
        TQ5Layer* next = Layers->Next;
        delete Layers;
        Layers = next;
    }
}

void TQ5Layout::Clear()
{
    StopThreads();
    DeleteSymbols();
    ClipboardSource = nullptr;
    DeleteLayers();
    Symbols = new TQ5Symbol(this, -1, "MainSymbol");
    ActiveSymbol = Symbols;
    ActiveIndex = -1;
    MainStandIn = false;
    DatabaseUnit = 1e-9;
}

TQ5LayoutViewer* TQ5Layout::Viewer() const
{
    return ViewerOf(View);
}

void TQ5Layout::StopThreads()
{
    // The layout stops its threads before it changes: from now on the
    // command holds frames. Marked first, so that the stopped frame is drawn
    // again once the command ends.
    TQ5CommandScope::ChangeStarts();
    if (OnStopThreads)
        OnStopThreads();
}

void TQ5Layout::PreparePaint()
{
    if (Painter)
        Painter->PreparePaint();
}

void TQ5Layout::Paint()
{
    if (Painter)
        Painter->Paint();
}

void TQ5Layout::IntermediateUpdate()
{
    if (Painter)
        Painter->IntermediateUpdate();
}

// ---------------------------------------------------------------- symbols

void TQ5Layout::InvalidateSymbolIndex() const
{
    Depths->Invalidate();
    Frames->Invalidate();
    // The tables are emptied by the next rebuild: deleting many symbols one
    // by one must not clear them each time.
    const std::lock_guard guard(SymbolIndexLock);
    SymbolIndexValid = false;
    LastSymbol = nullptr;
}

void TQ5Layout::SymbolRenamed(TQ5Symbol* symbol, const std::string& oldName) const
{
    const std::lock_guard guard(SymbolIndexLock);
    if (!SymbolIndexValid)
        return;
    SymbolTableRemove(SymbolsByName, NameHash(oldName), symbol);
    SymbolTableInsert(SymbolsByName, NameHash(symbol->Name), symbol,
                      [symbol](const TQ5Symbol* s) { return s->Name == symbol->Name; });
}

void TQ5Layout::SymbolRenumbered(TQ5Symbol* symbol, int32_t oldIndex) const
{
    // Placements name symbols by index.
    Depths->Invalidate();
    Frames->Invalidate();
    const std::lock_guard guard(SymbolIndexLock);
    if (!SymbolIndexValid)
        return;
    SymbolTableRemove(SymbolsByIndex, IndexHash(oldIndex), symbol);
    SymbolTableInsert(SymbolsByIndex, IndexHash(symbol->Index), symbol,
                      [symbol](const TQ5Symbol* s) { return s->Index == symbol->Index; });
}

void TQ5Layout::SymbolNeverMade() const
{
    Depths->Invalidate();
    Frames->Invalidate();
}

void TQ5Layout::SymbolGone(const TQ5Symbol* symbol) const
{
    Depths->Invalidate();
    Frames->Invalidate();
    const std::lock_guard guard(SymbolIndexLock);
    if (!SymbolIndexValid)
        return;
    // Without the tail the next append would have to find it again.
    const bool byName = symbol != LastSymbol && SymbolTableRemove(SymbolsByName, NameHash(symbol->Name), symbol);
    const bool byIndex = byName && SymbolTableRemove(SymbolsByIndex, IndexHash(symbol->Index), symbol);
    if (byIndex) {
        --IndexedSymbols;
        return;
    }
    SymbolIndexValid = false;
    LastSymbol = nullptr;
}

size_t TQ5Layout::SymbolCount() const
{
    const std::lock_guard guard(SymbolIndexLock);
    if (!SymbolIndexValid)
        RebuildSymbolIndex();
    return IndexedSymbols;
}

void TQ5Layout::PlacementsMayChange(TQ5Symbol* symbol, uint64_t from) const
{
    Depths->Changed(symbol);
    Frames->Changed(symbol, from);
}

bool TQ5Layout::FitsWherePlaced(const TQ5Symbol* symbol, const double* box) const
{
    return Frames->Admits(symbol, box);
}

uint64_t TQ5Layout::PlacedFitSteps() const
{
    return Frames->Steps();
}

uint64_t TQ5Layout::PlacedFramesMade() const
{
    return Frames->Made();
}

uint64_t TQ5Layout::NestingWalks() const
{
    return Depths->Walks();
}

uint64_t TQ5Layout::NestingSteps() const
{
    return Depths->Steps();
}

uint32_t TQ5Layout::NestingLevel(const TQ5Symbol* symbol) const
{
    Depths->Refresh(false);
    return Depths->Level(symbol);
}

void TQ5Layout::RebuildSymbolIndex(size_t more) const
{
    size_t n = 0;
    for (const TQ5Symbol* s = Symbols; s; s = s->Next)
        ++n;
    // Half full at most after a rebuild, so that appending goes on for a
    // while before the table grows.
    size_t size = 16;
    while (size < 2 * (n + more))
        size *= 2;
    SymbolsByName.assign(size, {});
    SymbolsByIndex.assign(size, {});
    IndexedSymbols = n;
    LastSymbol = nullptr;
    for (TQ5Symbol* s = Symbols; s; s = s->Next) {
        SymbolTableInsert(SymbolsByName, NameHash(s->Name), s, [s](const TQ5Symbol* t) { return t->Name == s->Name; });
        SymbolTableInsert(SymbolsByIndex, IndexHash(s->Index), s,
                          [s](const TQ5Symbol* t) { return t->Index == s->Index; });
        LastSymbol = s;
    }
    SymbolIndexValid = true;
}

void TQ5Layout::GrowSymbolIndex(size_t count) const
{
    size_t size = SymbolsByName.size();
    while (size < 2 * count)
        size *= 2;
    if (size == SymbolsByName.size())
        return;
    SymbolTableRefile(SymbolsByName, size);
    SymbolTableRefile(SymbolsByIndex, size);
}

void TQ5Layout::ReserveSymbols(size_t more) const
{
    const std::lock_guard guard(SymbolIndexLock);
    if (!SymbolIndexValid)
        RebuildSymbolIndex(more);
    else if (4 * (IndexedSymbols + more) > 3 * SymbolsByName.size())
        GrowSymbolIndex(IndexedSymbols + more);
}

void TQ5Layout::IndexAppended(TQ5Symbol* symbol) const
{
    LastSymbol = symbol;
    if (4 * (IndexedSymbols + 1) > 3 * SymbolsByName.size())
        GrowSymbolIndex(IndexedSymbols + 1);
    ++IndexedSymbols;
    SymbolTableInsert(SymbolsByName, NameHash(symbol->Name), symbol,
                      [symbol](const TQ5Symbol* s) { return s->Name == symbol->Name; });
    SymbolTableInsert(SymbolsByIndex, IndexHash(symbol->Index), symbol,
                      [symbol](const TQ5Symbol* s) { return s->Index == symbol->Index; });
}

TQ5Symbol* TQ5Layout::FindIndexed(int32_t index) const
{
    if (!SymbolIndexValid)
        RebuildSymbolIndex();
    const auto match = [index](const TQ5Symbol* s) { return s->Index == index; };
    const auto home = [](const TQ5Symbol* s) { return IndexHash(s->Index); };
    bool stale = false;
    TQ5Symbol* found = SymbolTableFind(SymbolsByIndex, IndexHash(index), match, home, stale);
    if (stale) {
        RebuildSymbolIndex();
        found = SymbolTableFind(SymbolsByIndex, IndexHash(index), match, home, stale);
    }
    return found;
}

TQ5Symbol* TQ5Layout::FindNamed(const std::string& name) const
{
    if (!SymbolIndexValid)
        RebuildSymbolIndex();
    const auto match = [&name](const TQ5Symbol* s) { return s->Name == name; };
    const auto home = [](const TQ5Symbol* s) { return NameHash(s->Name); };
    bool stale = false;
    TQ5Symbol* found = SymbolTableFind(SymbolsByName, NameHash(name), match, home, stale);
    if (stale) {
        RebuildSymbolIndex();
        found = SymbolTableFind(SymbolsByName, NameHash(name), match, home, stale);
    }
    return found;
}

TQ5Symbol* TQ5Layout::FindSymbol(int32_t index) const
{
    const std::lock_guard guard(SymbolIndexLock);
    return FindIndexed(index);
}

TQ5Symbol* TQ5Layout::FindSymbol(const std::string& name) const
{
    const std::lock_guard guard(SymbolIndexLock);
    return FindNamed(name);
}

TQ5Symbol* TQ5Layout::FindSymbol(const char16_t* name) const
{
    if (!name)
        return nullptr;
    return FindSymbol(QString::fromUtf16(name).toStdString());
}

TQ5Symbol* TQ5Layout::AddSymbol(int32_t index, const std::string& name)
{
    StopThreads();
    const std::lock_guard guard(SymbolIndexLock);
    if (FindIndexed(index) || FindNamed(name))
        return nullptr;
    return AppendSymbol(index, name);
}

TQ5Symbol* TQ5Layout::AppendSymbol(int32_t index, const std::string& name)
{
    if (!LastSymbol || LastSymbol->Next)
        RebuildSymbolIndex();
    auto* symbol = new TQ5Symbol(this, index, name);
    if (LastSymbol)
        LastSymbol->Next = symbol;
    else
        Symbols = symbol;
    IndexAppended(symbol);
    return symbol;
}

TQ5Symbol* TQ5Layout::FindOrAddSymbol(const std::string& name, int32_t index, bool* created)
{
    *created = false;
    {
        const std::lock_guard guard(SymbolIndexLock);
        if (TQ5Symbol* found = FindNamed(name))
            return found;
    }
    StopThreads();
    const std::lock_guard guard(SymbolIndexLock);
    if (FindIndexed(index))
        return nullptr;
    *created = true;
    return AppendSymbol(index, name);
}

namespace {

// Deletes the list from `link` on; `current` no longer points into it.
template <class T> void DeleteFrom(T*& link, T*& current)
{
    while (link) {
        T* next = link->Next;
        if (current == link)
            current = nullptr;
        delete link;
        link = next;
    }
}

} // namespace

void TQ5Layout::TruncateSymbolsAndLayers(TQ5Symbol* last, TQ5Layer* lastLayer)
{
    StopThreads();
    InvalidateSymbolIndex();
    DeleteFrom(last ? last->Next : Symbols, ActiveSymbol);
    DeleteFrom(lastLayer ? lastLayer->Next : Layers, CurrentLayer);
}

int32_t TQ5Layout::GetFreeSymbolIndex() const
{
    int32_t largest = 0;
    for (TQ5Symbol* s = Symbols; s; s = s->Next)
        largest = std::max(largest, s->Index);
    return largest + 1;
}

TQ5Symbol* TQ5Layout::GetActiveSymbol()
{
    if (!ActiveSymbol) {
        TInstanceLayoutScope scope(this);
        ActiveSymbol = FindSymbol(ActiveIndex);
        if (ActiveSymbol)
            ActiveSymbol->EvaluateSelection();
    }
    return ActiveSymbol;
}

void TQ5Layout::SetActiveSymbol(TQ5Symbol* symbol)
{
    StopThreads();
    TInstanceLayoutScope scope(this);
    TQ5Symbol* previous = ActiveSymbol;
    if (previous && previous != symbol) {
        if (previous->CExtra().NumAltData > 0 && previous->DefinitionChanged)
            previous->RefreshParameters();
        previous->BoundsValid = 0;
        previous->UpdateSymbolBounds();
        previous->UpdateParentCalls();
    }
    ActiveSymbol = symbol;
    if (!symbol) {
        ActiveIndex = -2;
        return;
    }
    ActiveIndex = symbol->Index;
    symbol->EvaluateSelection();
    for (TQ5Symbol* s = Symbols; s; s = s->Next)
        s->NumInstances = 0;
    symbol->CountNumInstances(1);
    symbol->NumInstances = 1;
}

void TQ5Layout::LocateMainSymbol()
{
    StopThreads();
    // A load counts the placements before it breaks loops, and again only
    // where it broke one: each count walks every record.
    if (!Loading)
        ShowStoreCause(UpdateSubsymbolLists(this));
    ActiveSymbol = nullptr;
    TQ5Symbol* main = Symbols;
    if (!main)
        return;

    TQ5Symbol* taken = nullptr;
    if (main->Records().Count() == 0) {
        taken = FindSymbol(std::string("Vorant Main"));
        if (!taken) {
            // A top symbol is placed by no other symbol: one pass over the
            // placements finds them all (a sorted vector: a hash set would
            // cost an allocation per placed symbol).
            std::vector<int32_t> placed;
            for (const TQ5Symbol* s = Symbols; s; s = s->Next)
                for (uint32_t i = 0; i < s->NumSubsymbols; ++i)
                    if (s->Subsymbols[i].index != s->Index)
                        placed.push_back(s->Subsymbols[i].index);
            std::sort(placed.begin(), placed.end());
            const auto isTop = [&placed](const TQ5Symbol* s) {
                return !std::binary_search(placed.begin(), placed.end(), s->Index);
            };
            size_t tops = 0;
            for (TQ5Symbol* s = main->Next; s; s = s->Next)
                if (isTop(s) && tops++ == 0)
                    taken = s;
            if (tops > 1) {
                taken = nullptr;
                // The names exist only for the question (a file of unrelated
                // cells has a top for every cell): made once, in the box's
                // own form, and handed over.
                std::vector<std::u16string> names;
                names.reserve(tops);
                // The box starts on the file's first top that holds anything
                // and is no other tool's cell of metadata (written first,
                // empty or placing its own variants at the origin): neither
                // is the design.
                const auto isDesign = [](const TQ5Symbol* s) {
                    return s->Records().Count() > 0 && s->Name != "$$$CONTEXT_INFO$$$";
                };
                const TQ5Symbol* start = nullptr;
                for (const TQ5Symbol* s = main->Next; s; s = s->Next)
                    if (isTop(s)) {
                        names.push_back(QString::fromStdString(s->Name).toStdU16String());
                        if (!start && isDesign(s))
                            start = s;
                    }
                // A library has hundreds of tops: by name, so that typing its
                // first letters finds one. A batch conversion takes the start.
                const std::u16string first =
                    start ? QString::fromStdString(start->Name).toStdU16String() : names.front();
                std::sort(names.begin(), names.end(), [](const std::u16string& a, const std::u16string& b) {
                    const int c =
                        QString::fromStdU16String(a).compare(QString::fromStdU16String(b), Qt::CaseInsensitive);
                    return c != 0 ? c < 0 : a < b;
                });
                const size_t initial =
                    static_cast<size_t>(std::find(names.begin(), names.end(), first) - names.begin());
                std::string choice;
                if (ShowQ6InputDlgComboBoxList(&choice, std::move(names), u"Main symbol...",
                                               u"Select the main symbol, i.e. the symbol at the top of the hierarchy:",
                                               0, initial)) {
                    for (TQ5Symbol* s = main->Next; s && !taken; s = s->Next)
                        if (isTop(s) && s->Name == choice)
                            taken = s;
                }
            }
        }
    } else if (main->Records().Count() == 1) {
        const TVorObject* only = main->GetObjectList();
        if (only && only->Kind() == okSymbol &&
            IsIdentity(static_cast<const TDpSymbol*>(only)->GetMatrix())) {
            TQ5Symbol* child = FindSymbol(only->SymbolIndex());
            bool placedElsewhere = false;
            for (TQ5Symbol* s = main->Next; s && child; s = s->Next)
                if (s != child && HasDirectChild(s, child->Index))
                    placedElsewhere = true;
            if (child && !placedElsewhere)
                taken = child;
        }
    }

    if (taken && taken != main) {
        TQ5Symbol* before = main;
        while (before->Next != taken)
            before = before->Next;
        before->Next = taken->Next;
        taken->Next = main->Next;
        Symbols = taken;
        {
            const std::lock_guard guard(SymbolIndexLock);
            if (LastSymbol == taken)
                LastSymbol = before == main ? taken : before;
        }
        // Entries that cached either of the two by their old numbers look
        // them up again. The lists themselves are current (counted above,
        // or known to be), so no record is walked.
        const int32_t takenIndex = taken->Index;
        for (TQ5Symbol* s = Symbols; s; s = s->Next)
            for (uint32_t i = 0; i < s->NumSubsymbols; ++i) {
                SubsymbolEntry& entry = s->Subsymbols[i];
                if (entry.child == main || entry.index == -1 || entry.index == takenIndex)
                    entry.child = nullptr;
            }
        // The index forgets the deleted symbol before the taken one files
        // itself under its number.
        delete main;
        taken->SetIndex(-1);
    }
    ActiveSymbol = Symbols;
    ActiveIndex = -1;
    if (Symbols->Name.empty())
        Symbols->SetName("MainSymbol");
}

void TQ5Layout::UpdateBounds()
{
    StopThreads();
    TInstanceLayoutScope scope(this);
    for (TQ5Symbol* s = Symbols; s; s = s->Next)
        s->BoundsValid = 0;
    if (UpdateBoundsInParallel(this))
        return;
    uint64_t total = 0, done = 0;
    for (const TQ5Symbol* s = Symbols; s; s = s->Next)
        total += s->Records().Count();
    for (TQ5Symbol* s = Symbols; s; s = s->Next) {
        s->UpdateSymbolBounds();
        done += s->Records().Count();
        PassStep(done, total);
    }
}

bool TQ5Layout::GetHasChanged() const
{
    if (Changed)
        return true;
    for (TQ5Symbol* s = Symbols; s; s = s->Next)
        if (s->UndoList.GetCanUndo())
            return true;
    return false;
}

void TQ5Layout::GetSymbolParams(TDlgSymbolInstance* sender, const std::u16string& name, int set)
{
    SymbolInstanceSettings* settings = sender ? sender->Settings() : nullptr;
    if (!settings)
        return;
    settings->Defaults = nullptr;
    settings->DefaultCount = 0;
    settings->DataSetIndex = 0;
    settings->DataSetCount = 1;
    const TQ5Symbol* symbol = FindSymbol(name.c_str());
    const TVorObject* first = symbol ? symbol->GetObjectList() : nullptr;
    if (!first || first->Kind() != okParameter)
        return;
    const auto sets = static_cast<int>(symbol->CExtra().NumAltData);
    settings->DataSetCount = sets;
    settings->DataSetIndex = (set >= 0 && set < sets) ? set : 0;
    if (settings->DataSetIndex > 0) {
        const TVorObjectList& list = symbol->CExtra().AltData[settings->DataSetIndex];
        first = (list.data && list.count) ? reinterpret_cast<const TVorObject*>(list.data) : nullptr;
    }
    settings->Defaults = static_cast<const TDpParameter*>(first);
    for (const TVorObject* p = first; p && p->Kind() == okParameter; p = p->NextObject())
        ++settings->DefaultCount;
}

void TQ5Layout::ShowMemoMessage(const char16_t* text)
{
    if (MessagesOn && OnMessage)
        OnMessage(this, text);
}

void TQ5Layout::ShowMemoMessage(const std::string& text)
{
    const std::u16string wide = QString::fromStdString(text).toStdU16String();
    ShowMemoMessage(wide.c_str());
}

// ---------------------------------------------------------------- selection

void TQ5Layout::SelectAll(bool withLayerless)
{
    StopThreads();
    TQ5Symbol* symbol = GetActiveSymbol();
    if (!symbol)
        return;
    symbol->DeSelectAll();
    TInstanceLayoutScope scope(this);
    for (TVorObject* r = symbol->GetObjectList(); r; r = r->NextObject()) {
        if (r->HasFlag(ofMember))
            continue;
        if (r->NeedsLayer()) {
            if (IsValidLayer(r->GetLayer()))
                r->Select();
        } else if (withLayerless) {
            const int kind = r->Kind();
            if (kind == okSymbol || kind == okArray || kind == okGroup)
                r->Select();
        }
    }
    symbol->EvaluateSelection();
}

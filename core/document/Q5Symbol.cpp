#include "core/document/Q5Symbol.h"

#include "components/KtDialogs.h"
#include "core/document/Q5CommandScope.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5LayoutViewer.h"
#include "core/document/Q5UndoList.h"
#include "core/objects/DpSymbol.h"
#include "core/objects/VorObject.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

// Before a record of a layout with a view changes: the drawing threads of
// the view's frame read records without locks, so they are stopped first,
// whatever road the change came by (a command, a mouse mode, a panel, a
// drop, a script's result). A run that asks for it (the tests do) ends
// loudly when one still reads after that.
void StopDrawingForChange(TQ5Layout* layout, TQ5LayoutPainter* painter)
{
    // Stopping the threads marks the change for the running command too.
    if (painter->FrameThreads.load(std::memory_order_acquire) != 0) {
        if (painter->Running())
            ++painter->ChangesWhileDrawing;
        layout->StopThreads();
    } else {
        TQ5CommandScope::ChangeStarts();
    }
    if (painter->ReadingThreads.load(std::memory_order_acquire) != 0 && std::getenv("VORANT_CHECK_DRAWING_THREADS")) {
        std::fputs("A symbol's records change while a drawing thread of its layout reads them.\n", stderr);
        std::abort();
    }
}

// Characters of a UTF-8 text (continuation bytes are not counted).
size_t CharacterCount(const std::string& s)
{
    return static_cast<size_t>(std::count_if(s.begin(), s.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// The entry of `owner`'s placed-symbol list for a placement of `index`. The
// records meet their children mostly in the list's order, so the entry at
// `next` is tried before the list's index: no look-up per placement.
SubsymbolEntry* PlacedEntry(const TQ5Symbol* owner, int32_t index, uint32_t& next)
{
    if (next < owner->NumSubsymbols && owner->Subsymbols[next].index == index)
        return &owner->Subsymbols[next++];
    return owner->FindSubsymbol(index);
}

// Widens `box` by a record's box `b`; the first record found starts it. A
// kind without bounds leaves the inverted empty box, which must not become
// the start of the box.
void TakeIntoBox(double* box, const double* b, bool& found)
{
    if (b[0] > b[2] || b[1] > b[3])
        return;
    if (!found) {
        std::copy(b, b + 4, box);
        found = true;
        return;
    }
    box[0] = std::min(box[0], b[0]);
    box[1] = std::min(box[1], b[1]);
    box[2] = std::max(box[2], b[2]);
    box[3] = std::max(box[3], b[3]);
}

// The box of the records of `owner`'s list that take part in bounds; false
// when none does.
bool ListBounds(TQ5Symbol* owner, const TVorObjectList& list, double* box)
{
    box[0] = box[1] = TQ5Symbol::kEmptyMin;
    box[2] = box[3] = TQ5Symbol::kEmptyMax;
    bool found = false;
    if (!list.data || list.count == 0)
        return false;
    uint32_t next = 0;
    for (auto* r = reinterpret_cast<TVorObject*>(list.data); r; r = r->NextObject()) {
        if (r->HasFlag(ofNoBounds))
            continue;
        double b[4] = {TQ5Symbol::kEmptyMin, TQ5Symbol::kEmptyMin, TQ5Symbol::kEmptyMax, TQ5Symbol::kEmptyMax};
        SubsymbolEntry* entry = r->Kind() == okSymbol || r->Kind() == okArray
                                    ? PlacedEntry(owner, r->SymbolIndex(), next)
                                    : nullptr;
        if (entry)
            PlacementBounds(r, owner->ResolveChild(*entry), b);
        else
            r->GetObjectBoundsSmart(b[0], b[1], b[2], b[3]);
        TakeIntoBox(box, b, found);
    }
    return found;
}

// The percentage last handed to a progress callback by MakeProgress, shared
// by all symbols.
int g_lastReportedPercent = -1;

} // namespace

// ---------------------------------------------------------------- zoom levels

TVorZoomLevel::TVorZoomLevel(double x1, double y1, double x2, double y2, TVorZoomLevel* previous)
    : previous_(previous)
{
    SetZoomArea(x1, y1, x2, y2);
}

void TVorZoomLevel::GetZoomArea(double& xmin, double& ymin, double& xmax, double& ymax) const
{
    xmin = xmin_;
    ymin = ymin_;
    xmax = xmax_;
    ymax = ymax_;
}

void TVorZoomLevel::SetZoomArea(double x1, double y1, double x2, double y2)
{
    xmin_ = std::min(x1, x2);
    xmax_ = std::max(x1, x2);
    ymin_ = std::min(y1, y2);
    ymax_ = std::max(y1, y2);
}

// ---------------------------------------------------------------- undo list references

TQ5UndoLists::TQ5UndoLists(TQ5Symbol* owner) : word_(reinterpret_cast<uintptr_t>(owner) | kNotMade) {}

TQ5UndoLists::~TQ5UndoLists()
{
    if (TMade* made = MadeLists()) {
        delete made->lists[0];
        delete made->lists[1];
        delete made;
    }
}

TQ5UndoLists::TMade* TQ5UndoLists::MadeLists() const
{
    return (word_ & kNotMade) ? nullptr : reinterpret_cast<TMade*>(word_);
}

TQ5UndoLists::TMade* TQ5UndoLists::MakeLists() const
{
    if (TMade* made = MadeLists())
        return made;
    auto* made = new TMade{Owner(), {nullptr, nullptr}, {SideRecording(0), SideRecording(1)}};
    word_ = reinterpret_cast<uintptr_t>(made);
    return made;
}

TQ5Symbol* TQ5UndoLists::Owner() const
{
    if (const TMade* made = MadeLists())
        return made->owner;
    return reinterpret_cast<TQ5Symbol*>(word_ & ~(kNotMade | kRecording | kRecording << 1));
}

bool TQ5UndoLists::SideRecording(int side) const
{
    if (const TMade* made = MadeLists())
        return made->lists[side] ? made->lists[side]->Recording != 0 : made->recording[side];
    return (word_ & kRecording << side) != 0;
}

void TQ5UndoLists::SetSideRecording(int side, bool on)
{
    if (TMade* made = MadeLists()) {
        if (made->lists[side])
            made->lists[side]->SetRecording(on);
        else
            made->recording[side] = on;
        return;
    }
    const uintptr_t bit = kRecording << side;
    word_ = on ? (word_ | bit) : (word_ & ~bit);
}

TQ5UndoList* TQ5UndoListRef::Made() const
{
    const TQ5UndoLists::TMade* made = lists_->MadeLists();
    return made ? made->lists[side_] : nullptr;
}

TQ5UndoList* TQ5UndoListRef::Get() const
{
    if (TQ5UndoList* list = Made())
        return list;
    TQ5UndoLists::TMade* made = lists_->MakeLists();
    auto* list = new TQ5UndoList(made->owner);
    list->SetRecording(made->recording[side_]);
    made->lists[side_] = list;
    return list;
}

void TQ5UndoListRef::SetRecording(bool on)
{
    lists_->SetSideRecording(side_, on);
}

bool TQ5UndoListRef::IsRecording() const
{
    return lists_->SideRecording(side_);
}

bool TQ5UndoListRef::GetCanUndo() const
{
    const TQ5UndoList* list = Made();
    return list && list->GetCanUndo();
}

void TQ5UndoListRef::Clear()
{
    if (TQ5UndoList* list = Made())
        list->Clear();
}

void TQ5UndoListRef::ObjectAdded(uint64_t offset)
{
    // A list that does not record only marks the drawing lists stale.
    if (Made() || IsRecording())
        Get()->ObjectAdded(offset);
    else
        lists_->Owner()->RecordsChanged(offset);
}

void TQ5UndoListRef::ChangeLayerIndex(int32_t oldLayer, int32_t newLayer)
{
    if (TQ5UndoList* list = Made())
        list->ChangeLayerIndex(oldLayer, newLayer);
    else
        lists_->Owner()->RecordsChanged();
}

// ---------------------------------------------------------------- life

TQ5Symbol::TQ5Symbol(TQ5Layout* layout, int32_t index, const std::string& name)
    : Layout(layout), Index(index), Name(name)
{
    try {
        Clear();
    } catch (...) {
        // Clear told the layout of this symbol's records first: a symbol
        // that is never made must not be found there afterwards.
        if (Layout)
            Layout->SymbolNeverMade();
        throw;
    }
}

void TQ5Symbol::RecordsChanged(uint64_t from)
{
    if (Layout && Layout->Painter)
        StopDrawingForChange(Layout, Layout->Painter);
    static std::atomic<uint64_t> last{0};
    recordsStamp_ = last.fetch_add(1, std::memory_order_relaxed) + 1;
    // Adding records only widens the bounds; moving, shrinking or removing
    // them leaves them too wide or elsewhere until they are computed again.
    BoundsValid = 0;
    if (from < notedTo_)
        notedTo_ = kNotNoted;
    // Placements are records: the layout's nesting depths read this
    // symbol's again before they next answer.
    if (Layout)
        Layout->PlacementsMayChange(this, from);
    if (Layout && Layout->Painter)
        Layout->Painter->RecordsChanged(this);
}

TQ5SymbolExtra& TQ5Symbol::Extra()
{
    if (!extra_)
        extra_ = std::make_unique<TQ5SymbolExtra>();
    return *extra_;
}

const TQ5SymbolExtra& TQ5Symbol::Extra() const
{
    static const TQ5SymbolExtra none;
    return extra_ ? *extra_ : none;
}

TQ5Symbol::~TQ5Symbol()
{
    // Its records go: no drawing thread may be reading them.
    if (Layout && Layout->Painter)
        StopDrawingForChange(Layout, Layout->Painter);
    // However it was unlinked, the layout must not find it again.
    if (Layout)
        Layout->SymbolGone(this);
    FreeLayerLists();
    FreeAltData();
    objects_.FreeData();
    std::free(Subsymbols);
    DeleteZoomLevels();
    FreeGuides();
    FreeNodes();
}

void TQ5Symbol::FreeAltData()
{
    TQ5SymbolExtra* e = extra_.get();
    if (!e)
        return;
    if (e->AltData) {
        for (uint32_t i = 0; i < e->NumAltData; ++i)
            e->AltData[i].FreeData();
        delete[] e->AltData;
        // The objects list showed one of the sets: its buffer went with them.
        objects_.data = nullptr;
    }
    if (e->AltBounds) {
        for (uint32_t i = 0; i < e->NumAltData; ++i)
            delete e->AltBounds[i];
        delete[] e->AltBounds;
    }
    e->AltData = nullptr;
    e->AltBounds = nullptr;
    e->NumAltData = 0;
}

void TQ5Symbol::FreeLayerLists()
{
    if (!extra_)
        return;
    if (extra_->LayerLists) {
        for (uint32_t i = 0; i < extra_->NumLayerLists; ++i)
            delete extra_->LayerLists[i];
        delete[] extra_->LayerLists;
    }
    extra_->LayerLists = nullptr;
    extra_->NumLayerLists = 0;
}

void TQ5Symbol::DeleteZoomLevels()
{
    if (!extra_)
        return;
    while (TVorZoomLevel* level = extra_->ZoomHistory) {
        extra_->ZoomHistory = level->GetNextLevel();
        delete level;
    }
}

void TQ5Symbol::FreeNodes()
{
    TQ5SymbolExtra* e = extra_.get();
    if (!e)
        return;
    delete[] e->Nodes;
    delete[] e->SelectedNodes;
    e->Nodes = nullptr;
    e->SelectedNodes = nullptr;
    e->NumNodes = 0;
    e->NumSelectedNodes = 0;
}

void TQ5Symbol::FreeGuides()
{
    TQ5SymbolExtra* e = extra_.get();
    if (!e)
        return;
    delete[] e->VGuides;
    delete[] e->HGuides;
    e->VGuides = nullptr;
    e->HGuides = nullptr;
    e->NumVGuides = 0;
    e->NumHGuides = 0;
}

bool TQ5Symbol::TakeReadBlock(TVorObjectList& block)
{
    if (!block.data || objects_.data || !Layout || !Layout->Reading())
        return false;
    objects_ = block;
    block = TVorObjectList();
    return true;
}

void TQ5Symbol::Clear()
{
    RecordsChanged();
    FreeAltData();
    std::free(Subsymbols);
    Subsymbols = nullptr;
    FreeLayerLists();
    DeleteZoomLevels();
    objects_.FreeData();
    objects_ = TVorObjectList();
    DefinitionChanged = 0;
    Xmin = Ymin = kEmptyMin;
    Xmax = Ymax = kEmptyMax;
    NumSelected = 0;
    RefCount = 0;
    NumSubsymbols = 0;
    SubsymbolCapacity = 0;
    ++SubsymbolGeneration;
    FreeGuides();
    FreeNodes();
    MeasurementShown = 0;
    UndoList.Clear();
    RedoList().Clear();
    Redoing = 0;
    if (extra_) {
        extra_->SelectionAreaShown = 0;
        extra_->SelXmin = extra_->SelXmax = extra_->SelYmin = extra_->SelYmax = 0;
        extra_->SingleSelected = nullptr;
        extra_->OpenedFrom = nullptr;
        extra_->OpenedThrough = nullptr;
        extra_->GridOffsetX = extra_->GridOffsetY = 0;
        extra_->PanelRows.clear();
        extra_->PanelExpanded.clear();
        extra_->PanelChildrenShown = 0;
    }
}

// ---------------------------------------------------------------- naming

void TQ5Symbol::SetName(const std::string& name)
{
    if (name.find_first_of("()") != std::string::npos)
        return;
    if (CharacterCount(name) > kMaxNameLength)
        return;
    StoreName(name);
    if (Layout)
        Layout->Changed = true;
}

void TQ5Symbol::StoreName(const std::string& name)
{
    const std::string old = std::exchange(Name, name);
    if (extra_)
        extra_->NameWidth = 0;
    if (Layout)
        Layout->SymbolRenamed(this, old);
}

void TQ5Symbol::SetIndex(int32_t index)
{
    const int32_t old = std::exchange(Index, index);
    if (Layout && old != index)
        Layout->SymbolRenumbered(this, old);
}

std::string TQ5Symbol::PrefixedSuffixedName(const std::string& name, const std::string& text, bool suffix)
{
    if (CharacterCount(text) < CharacterCount(name) && (suffix ? name.ends_with(text) : name.starts_with(text)))
        return name;
    return suffix ? name + text : text + name;
}

std::vector<TQ5Symbol*> TQ5Symbol::SubtreeSymbols()
{
    // Each symbol once: a symbol placed along many paths of a lattice of
    // shared cells would otherwise be met once per path, and their number
    // grows exponentially with the depth.
    std::vector<TQ5Symbol*> out{this};
    std::unordered_set<const TQ5Symbol*> seen{this};
    for (size_t i = 0; i < out.size(); ++i) {
        TQ5Symbol* s = out[i];
        for (uint32_t k = 0; k < s->NumSubsymbols; ++k)
            if (TQ5Symbol* child = s->ResolveChild(s->Subsymbols[k]); child && seen.insert(child).second)
                out.push_back(child);
    }
    return out;
}

void TQ5Symbol::AddPrefixSuffix(const std::string& text, bool suffix)
{
    // A name already carrying the text keeps it, so a symbol reached twice
    // is renamed once.
    for (TQ5Symbol* s : SubtreeSymbols()) {
        std::string name = PrefixedSuffixedName(s->Name, text, suffix);
        if (name == s->Name)
            continue;
        s->StoreName(std::move(name));
        // A rename has no undo record: closing must still ask to save.
        if (Layout)
            Layout->Changed = true;
    }
}

TQ5Symbol* TQ5Symbol::ResolveChild(SubsymbolEntry& entry)
{
    if (entry.child && entry.child->Index == entry.index)
        return entry.child;
    entry.child = Layout ? Layout->FindSymbol(entry.index) : nullptr;
    return entry.child;
}

// ---------------------------------------------------------------- contents

TVorObject* TQ5Symbol::GetObjectList() const
{
    return (objects_.count && objects_.data) ? reinterpret_cast<TVorObject*>(objects_.data) : nullptr;
}

bool TQ5Symbol::IsEmpty() const
{
    for (TVorObject* r = GetObjectList(); r; r = r->NextObject())
        if (r->Kind() != okParameter)
            return false;
    return true;
}

// ---------------------------------------------------------------- bounds

void TQ5Symbol::AdjustMinMax(const double* box)
{
    AdjustMinMax(box[0], box[1], box[2], box[3]);
}

void TQ5Symbol::AdjustMinMax(double xmin, double ymin, double xmax, double ymax)
{
    Xmin = std::min(Xmin, xmin);
    Ymin = std::min(Ymin, ymin);
    Xmax = std::max(Xmax, xmax);
    Ymax = std::max(Ymax, ymax);
}

std::array<double, 4> TQ5Symbol::Bounds()
{
    UpdateSymbolBounds();
    return {Xmin, Ymin, Xmax, Ymax};
}

void TQ5Symbol::UpdateSymbolBounds()
{
    if (BoundsValid)
        return;
    BoundsValid = 1;
    // Placements in this symbol find their symbols in its layout.
    TInstanceLayoutScope scope(Layout);
    // Most symbols of a large file place none: no stack for them.
    if (NumSubsymbols == 0) {
        ComputeOwnBounds();
        return;
    }
    // Children first, walked with a stack of their own so that a deep
    // hierarchy needs no deep call stack; a symbol is marked valid when it
    // is entered, which also stops a loop.
    std::vector<std::pair<TQ5Symbol*, uint32_t>> stack{{this, 0}};
    while (!stack.empty()) {
        TQ5Symbol* s = stack.back().first;
        if (stack.back().second >= s->NumSubsymbols) {
            s->ComputeOwnBounds();
            stack.pop_back();
            continue;
        }
        SubsymbolEntry& entry = s->Subsymbols[stack.back().second++];
        TQ5Symbol* child = s->ResolveChild(entry);
        if (!child && s->Layout) {
            // Drawing and output must always find a definition.
            const int32_t index = entry.index;
            child = s->Layout->AddSymbol(index, "Missing Symbol " + std::to_string(index));
            if (child) {
                child->BoundsValid = 0;
                entry.child = child;
            }
        }
        if (child && !child->BoundsValid) {
            child->BoundsValid = 1;
            stack.emplace_back(child, 0);
        }
    }
}

void TQ5Symbol::NoteAppended(const TVorObject* stored)
{
    if (notedTo_ == kNotNoted || !objects_.Holds(stored))
        return;
    const uint64_t at = objects_.Offset(stored);
    // A placement's box is its child's, which may not be read yet; a
    // script's is worked out from its text.
    if (at != notedTo_ || stored->Kind() == okSymbol || stored->Kind() == okArray || stored->Kind() == okScript) {
        notedTo_ = kNotNoted;
        return;
    }
    notedTo_ = at + stored->Length();
    if (stored->HasFlag(ofNoBounds))
        return;
    double b[4] = {kEmptyMin, kEmptyMin, kEmptyMax, kEmptyMax};
    stored->GetObjectBoundsSmart(b[0], b[1], b[2], b[3]);
    TakeIntoBox(notedBox_, b, notedFound_);
}

void TQ5Symbol::ComputeOwnBounds()
{
    double box[4];
    const bool noted = objects_.data && notedTo_ == objects_.used && CExtra().NumAltData < 2;
    if (noted && notedFound_)
        std::copy(notedBox_, notedBox_ + 4, box);
    if (noted ? !notedFound_ : !ListBounds(this, objects_, box)) {
        Xmin = Ymin = 0;
        Xmax = Ymax = 100;
    } else {
        Xmin = box[0];
        Ymin = box[1];
        Xmax = box[2];
        Ymax = box[3];
    }
    if (CExtra().NumAltData < 2 || !CExtra().AltBounds)
        return;
    if (CExtra().AltBounds[0]) {
        CExtra().AltBounds[0]->xmin = Xmin;
        CExtra().AltBounds[0]->ymin = Ymin;
        CExtra().AltBounds[0]->xmax = Xmax;
        CExtra().AltBounds[0]->ymax = Ymax;
    }
    for (uint32_t k = 1; k < CExtra().NumAltData; ++k) {
        if (!CExtra().AltBounds[k] || !ListBounds(this, CExtra().AltData[k], box))
            continue;
        CExtra().AltBounds[k]->xmin = box[0];
        CExtra().AltBounds[k]->ymin = box[1];
        CExtra().AltBounds[k]->xmax = box[2];
        CExtra().AltBounds[k]->ymax = box[3];
    }
}

void TQ5Symbol::GetOutline(double* xy) const
{
    const double corners[8] = {Xmin, Ymin, Xmax, Ymin, Xmax, Ymax, Xmin, Ymax};
    std::copy(corners, corners + 8, xy);
}

// ---------------------------------------------------------------- progress

void TQ5Symbol::Progress(int32_t percent)
{
    Extra().ProgressValue = percent;
    if (Layout && Layout->OnProgress)
        Layout->OnProgress(Layout, percent);
}

void TQ5Symbol::MakeProgress(double step)
{
    double& value = Extra().ProgressValue;
    if (value < 0.5)
        g_lastReportedPercent = -1;
    value = std::min(99.0, value + step);
    const int percent = static_cast<int>(std::llround(value));
    if (!Layout || !Layout->OnProgress || percent <= 0 || percent == g_lastReportedPercent)
        return;
    g_lastReportedPercent = percent;
    Layout->OnProgress(Layout, percent);
}

// ---------------------------------------------------------------- self-check

bool TQ5Symbol::CheckData()
{
    uint64_t words = 0;
    uint64_t records = 0;
    if (objects_.count && objects_.data) {
        // The walk stays inside the buffer even when the lengths are wrong.
        uint64_t off = 0;
        while (off < objects_.capacity) {
            const uint32_t length = objects_.Object(off)->Length();
            if (length == 0 || off + length >= objects_.capacity)
                break;
            words += length;
            ++records;
            off += length;
        }
    }
    if (words == objects_.used && records == objects_.count)
        return true;
    ShowQ6Error("Error in symbol data!\nSymbol: " + Name + "\nData size: " + std::to_string(words) + " (" +
                std::to_string(objects_.used) + ")\nNum. objects: " + std::to_string(records) + " (" +
                std::to_string(objects_.count) + ")");
    objects_.used = words;
    objects_.count = records;
    if (objects_.data)
        objects_.AddZero();
    return false;
}

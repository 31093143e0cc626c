// Copies of records and whole definitions between layouts: children are
// matched by name (and copied first), layers by number and datatype (and
// added when missing).
//
// Two rules the translation needs beyond that: a subsymbol entry of the
// source that its own layout cannot resolve is passed over (the records keep
// the index they have), and a layer id that has no layer in the source
// layout is kept as it is. In same-layout mode an instance or array of an
// index the layout does not have keeps its index too; the layout makes a
// stand-in definition for it when it next computes bounds.

#include "core/document/Q5Symbol.h"
#include "core/document/Q5SymbolOwnList.h"

#include "components/KtDialogs.h"
#include "core/document/Q5Engine.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5UndoList.h"
#include "core/document/SelectionRange.h"
#include "core/objects/DpSymbol.h"
#include "core/objects/VorObject.h"
#include "foundation/KtLayer.h"
#include "foundation/KtStackRoom.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

bool IsReference(const TVorObject* r)
{
    return r->Kind() == okSymbol || r->Kind() == okArray;
}

// The source is this layout, or the clipboard layout last filled from it:
// indices and layer ids are taken as they are.
bool SameLayoutMode(const TQ5Symbol* destination, const TQ5Symbol* source)
{
    const TQ5Layout* from = source->Layout;
    return from == destination->Layout || (from && from->ClipboardSource == destination->Layout);
}

// The symbol of the destination's layout that a reference of the source to
// `index` names: the same index in same-layout mode, else the symbol of the
// same name (null when there is none yet). `missing` when the source's own
// layout has no symbol of that index.
TQ5Symbol* Counterpart(const TQ5Symbol* destination, const TQ5Symbol* source, bool same, int32_t index,
                       bool& missing)
{
    missing = false;
    if (!destination->Layout)
        return nullptr;
    if (same)
        return destination->Layout->FindSymbol(index);
    const TQ5Symbol* child = source->Layout ? source->Layout->FindSymbol(index) : nullptr;
    missing = !child;
    return child ? destination->Layout->FindSymbol(child->Name) : nullptr;
}

// Whether placing `child` (of the destination's layout) in `destination`
// would make the destination place itself: the layout's gate answers.
bool ClosesLoop(const TQ5Symbol* child, const TQ5Symbol* destination)
{
    return child && destination->Layout && destination->Layout->ClosesLoop(destination, child);
}

bool LayerTablesEqual(const TQ5Layout* a, const TQ5Layout* b)
{
    if (!a || !b)
        return a == b;
    const TQ5Layer* x = a->Layers;
    const TQ5Layer* y = b->Layers;
    for (; x && y; x = x->Next, y = y->Next)
        if (x->Id != y->Id || x->LayerNumber != y->LayerNumber || x->Datatype != y->Datatype)
            return false;
    return !x && !y;
}

// The destination id of a source layer id: the layer with the same number
// and datatype, added with an empty name when missing.
void TranslateLayer(TVorObject* record, const TQ5Layout* from, TQ5Layout* to)
{
    if (!record->NeedsLayer() || !from || !to)
        return;
    const TQ5Layer* source = from->GetLayer(record->GetLayer());
    if (!source)
        return;
    TQ5Layer* target = to->LayerExists(source->LayerNumber, source->Datatype);
    if (!target)
        target = to->AddLayer(source->LayerNumber, source->Datatype, u"");
    record->SetLayer(target->Id);
}

// A selected record, or a member of a selected group or script, places the
// symbol with that index.
bool SelectionRefersTo(const TQ5Symbol* s, int32_t index)
{
    for (const TVorObject* r = s->GetObjectList(); r; r = r->NextObject()) {
        if (!r->IsSelected() || r->HasFlag(ofMember))
            continue;
        if (IsReference(r) && r->SymbolIndex() == index)
            return true;
        if (!r->IsGroupObject())
            continue;
        const unsigned members = r->NumObjects();
        const TVorObject* m = r->NextObject();
        for (unsigned i = 0; i < members && m && m->HasFlag(ofMember); ++i, m = m->NextObject())
            if (IsReference(m) && m->SymbolIndex() == index)
                return true;
    }
    return false;
}

void ShowDefaultData(TQ5Symbol* s)
{
    if (s->CExtra().AltData)
        s->SelectAltData(0);
    s->UndoList->SetRecording(true);
}

// The names of the children two references place, each looked up in its
// own layout: indices are private to a layout, names are not. Two children
// that neither layout has are taken as the same.
bool SameChildName(const TVorObject* a, const TQ5Layout* la, const TVorObject* b, const TQ5Layout* lb)
{
    const TQ5Symbol* x = la ? la->FindSymbol(a->SymbolIndex()) : nullptr;
    const TQ5Symbol* y = lb ? lb->FindSymbol(b->SymbolIndex()) : nullptr;
    if (!x || !y)
        return !x && !y;
    return x->Name == y->Name;
}

// Instances and arrays across layouts: everything but the child's index.
bool SameReference(const TVorObject* a, const TQ5Layout* la, const TVorObject* b, const TQ5Layout* lb)
{
    if (a->Length() != b->Length() || !SameChildName(a, la, b, lb))
        return false;
    if (a->Kind() == okArray)
        return std::memcmp(a->Bytes() + 12, b->Bytes() + 12, size_t{a->Length()} * 8 - 12) == 0;
    const auto* x = static_cast<const TDpSymbol*>(a);
    const auto* y = static_cast<const TDpSymbol*>(b);
    const TVorMatrix m = x->GetMatrix();
    const TVorMatrix n = y->GetMatrix();
    if (m.m11 != n.m11 || m.m12 != n.m12 || m.m21 != n.m21 || m.m22 != n.m22 || m.dx != n.dx || m.dy != n.dy)
        return false;
    return x->Name() == y->Name();
}

} // namespace

bool TQ5Symbol::IsIdentical(TQ5Symbol* other)
{
    ShowDefaultData(this);
    ShowDefaultData(other);
    const bool across = Layout != other->Layout;
    const TVorObject* a = GetObjectList();
    const TVorObject* b = other->GetObjectList();
    for (; a && b; a = a->NextObject(), b = b->NextObject()) {
        if (IsReference(a)) {
            if (b->Kind() != a->Kind())
                return false;
            if (across ? !SameReference(a, Layout, b, other->Layout) : !a->IsEqual(b))
                return false;
            continue;
        }
        if (a->Kind() != b->Kind() || a->LayerWord() != b->LayerWord() || !a->IsEqual(b))
            return false;
    }
    return !a && !b;
}

TStored TQ5Symbol::CopyData(TQ5Symbol* source)
{
    if (!IsIdentical(source)) {
        // Children keep their names: each placement takes the index of the
        // symbol of that name here, which may put down another box than the
        // source's child did.
        std::unordered_map<int32_t, const TQ5Symbol*> renumbered;
        std::vector<const TQ5Symbol*> children;
        try {
            for (uint32_t i = 0; i < source->NumSubsymbols; ++i) {
                const int32_t oldIndex = source->Subsymbols[i].index;
                const TQ5Symbol* child = source->ResolveChild(source->Subsymbols[i]);
                if (!child)
                    continue;
                const TQ5Symbol* found = Layout ? Layout->FindSymbol(child->Name) : nullptr;
                if (!found) {
                    ShowQ6Error("Error while copying symbol " + source->Name +
                                ": missing child symbol with index " + std::to_string(oldIndex));
                    continue;
                }
                if (renumbered.emplace(oldIndex, found).second)
                    children.push_back(found);
            }
        } catch (const std::bad_alloc&) {
            return TStored::NoMemory();
        }
        // Every record is let in as it will stand here before the first is
        // written: the placements by the child they will name, all of them
        // under the frames of this symbol. One refused changes nothing.
        if (Layout && !Layout->Reading() && !children.empty())
            if (TStored admitted = Layout->AdmitPlacements(this, children); !admitted.Stored())
                return admitted;
        std::vector<uint64_t> placement;
        for (const TVorObject* r = source->GetObjectList(); r; r = r->NextObject()) {
            const TVorObject* here = r;
            const TQ5Symbol* child = nullptr;
            if (IsReference(r))
                if (auto it = renumbered.find(r->SymbolIndex()); it != renumbered.end()) {
                    child = it->second;
                    // The placement with the parameter records behind it,
                    // which its box reads, and the word that ends a list.
                    uint64_t words = r->Length();
                    for (const TVorObject* p = r->NextObject(); p && p->Kind() == okParameter; p = p->NextObject())
                        words += p->Length();
                    try {
                        placement.assign(r->Words(), r->Words() + words);
                        placement.push_back(0);
                    } catch (const std::bad_alloc&) {
                        return TStored::NoMemory();
                    }
                    auto* renamed = reinterpret_cast<TVorObject*>(placement.data());
                    renamed->SetSymbolIndex(child->Index);
                    here = renamed;
                }
            if (TStored fits = FitsWherePlaced(here, child); !fits.Stored())
                return fits;
        }
        // The new buffer is had before the old records go.
        const TVorObjectList& from = OwnList(*source);
        TVorObjectList copy;
        if (from.data && from.count && !copy.AllocMore(std::max(from.capacity, from.used + 1), 0))
            return TStored::NoMemory();
        UndoList->Clear();
        RedoList()->Clear();
        UndoList->SetRecording(false);
        RedoList()->SetRecording(false);
        Clear();
        if (copy.data) {
            objects_ = copy;
            objects_.count = from.count;
            objects_.used = from.used;
            std::memcpy(objects_.data, from.data, static_cast<size_t>(from.used) * 8);
            objects_.AddZero();
            ClearMarks();
            // As checked above, each record renumbered once from the index
            // it had in the source.
            for (TVorObject* r = GetObjectList(); r; r = r->NextObject())
                if (IsReference(r))
                    if (auto it = renumbered.find(r->SymbolIndex()); it != renumbered.end())
                        r->SetSymbolIndex(it->second->Index);
        }
        Xmin = source->Xmin;
        Ymin = source->Ymin;
        Xmax = source->Xmax;
        Ymax = source->Ymax;
        UndoList->SetRecording(true);
        RedoList()->SetRecording(true);
    }
    if (Layout != source->Layout && !LayerTablesEqual(Layout, source->Layout))
        for (TVorObject* r = GetObjectList(); r; r = r->NextObject())
            TranslateLayer(r, source->Layout, Layout);
    DeSelectAll();
    ShowStoreCause(UpdateSubsymbolList());
    RecordsChanged();
    DefinitionChanged = 1;
    return TStored::Done();
}

namespace {

// The copy of `source` and, first, of every definition below it; `copied`
// holds the sources taken so far, so that a cell the hierarchy places many
// ways is copied once.
TStored CopyDefinitions(TQ5Symbol* target, TQ5Symbol* source, std::unordered_set<const TQ5Symbol*>& copied)
{
    TQ5Layout* layout = target->Layout;
    if (layout)
        ++layout->SymbolVisits;
    ShowDefaultData(source);
    if (layout && source->Layout && layout != source->Layout) {
        for (uint32_t i = 0; i < source->NumSubsymbols; ++i) {
            const int32_t index = source->Subsymbols[i].index;
            TQ5Symbol* child = source->ResolveChild(source->Subsymbols[i]);
            if (!child) {
                ShowQ6Error("Missing symbol with index: " + std::to_string(index));
                continue;
            }
            if (!copied.insert(child).second)
                continue;
            TQ5Symbol* to = layout->FindSymbol(child->Name);
            if (!to) {
                const int32_t free = layout->FindSymbol(child->Index) ? layout->GetFreeSymbolIndex() : child->Index;
                to = layout->AddSymbol(free, child->Name);
            }
            // Once per level, as deep as the hierarchy goes.
            TStored done = TStored::NoMemory();
            if (to)
                ktstack::WithRoom([&] { done = CopyDefinitions(to, child, copied); });
            if (!done.Stored()) {
                ShowQ6Error("Could not copy symbol: " + child->Name);
                return done;
            }
        }
    }
    if (TStored copiedData = target->CopyData(source); !copiedData.Stored())
        return copiedData;
    if (std::as_const(*source).Extra().BuildingBlock != 0)
        target->Extra().BuildingBlock = 1;
    return TStored::Done();
}

} // namespace

TStored TQ5Symbol::CopyFrom(TQ5Symbol* source)
{
    std::unordered_set<const TQ5Symbol*> copied;
    return CopyFrom(source, copied);
}

TStored TQ5Symbol::CopyFrom(TQ5Symbol* source, std::unordered_set<const TQ5Symbol*>& copied)
{
    return copied.insert(source).second ? CopyDefinitions(this, source, copied) : TStored::Done();
}

bool TQ5Symbol::CheckOverwrite(std::vector<std::string>* names, TQ5Layout* destination, int32_t index,
                               std::unordered_set<const TQ5Symbol*>& checked)
{
    if (!destination || !checked.insert(this).second)
        return false;
    ++destination->SymbolVisits;
    TQ5Symbol* existing = destination->FindSymbol(Name);
    if (existing && existing != this && !existing->IsIdentical(this)) {
        if (std::find(names->begin(), names->end(), Name) == names->end())
            names->push_back(Name);
        if (existing->Index == index || existing->ContainsSubsymbol(index)) {
            ShowQ6Error("Cannot replace a parent symbol!");
            return true;
        }
    }
    for (uint32_t i = 0; i < NumSubsymbols; ++i) {
        TQ5Symbol* child = ResolveChild(Subsymbols[i]);
        bool refused = false;
        if (child)
            ktstack::WithRoom([&] { refused = child->CheckOverwrite(names, destination, index, checked); });
        if (refused)
            return true;
    }
    return false;
}

CopyResult TQ5Symbol::CopySelectionFrom(TQ5Symbol* source)
{
    Extra().OverwriteConfirmed = 0;
    const bool same = SameLayoutMode(this, source);
    // What the selection places comes along, under this symbol: refused,
    // as a cancel, where that passes the depth. A placement that would make
    // this symbol place itself is refused by name where it is added, before
    // anything of it is stored: the depth is that of the rest. Placements
    // taken as they are name this layout's symbols, which may have changed
    // since the copy: those are measured.
    if (Layout && source->Layout) {
        std::vector<const TQ5Symbol*> placed;
        for (uint32_t i = 0; i < source->NumSubsymbols; ++i) {
            const int32_t index = source->Subsymbols[i].index;
            if (!SelectionRefersTo(source, index))
                continue;
            bool missing = false;
            const TQ5Symbol* counterpart = Counterpart(this, source, same, index, missing);
            if (ClosesLoop(counterpart, this))
                continue;
            if (const TQ5Symbol* child = same ? counterpart : source->ResolveChild(source->Subsymbols[i]))
                placed.push_back(child);
        }
        if (!ShowStoreCause(Layout->AdmitPlacements(this, placed, 0, same ? Layout : source->Layout)))
            return CopyResult::Cancelled;
    }
    if (!same) {
        std::vector<std::string> names;
        std::unordered_set<const TQ5Symbol*> checked;
        for (uint32_t i = 0; i < source->NumSubsymbols; ++i) {
            const int32_t index = source->Subsymbols[i].index;
            if (!SelectionRefersTo(source, index))
                continue;
            TQ5Symbol* child = source->ResolveChild(source->Subsymbols[i]);
            if (child && child->CheckOverwrite(&names, Layout, Index, checked))
                return CopyResult::Refused;
        }
        if (!names.empty()) {
            if (ShowOverwriteMessage(names, 0) != mrOk)
                return CopyResult::Cancelled;
            Extra().OverwriteConfirmed = 1;
        }
    }
    // What comes in answers for every place this symbol is put down at:
    // the paste is refused whole, with the range's words, where a record
    // would pass the range there. A placement from another layout names a
    // definition still to be copied: its own store answers for it.
    if (Layout && OwnList(*source).data) {
        bool taken = false;
        for (uint64_t at = 0; at < OwnList(*source).used;) {
            const TVorObject* r = OwnList(*source).Object(at);
            if (r->Length() == 0)
                break;
            at += r->Length();
            if (!r->HasFlag(ofMember))
                taken = r->IsSelected();
            if (taken && (same || !IsReference(r)) && !FitsWherePlaced(r).Stored()) {
                AcceptFit(TFieldFit::BeyondRange, TFitSubject::Pasted);
                return CopyResult::Cancelled;
            }
        }
    }
    const int layers = Layout ? Layout->GetNumLayers() : 0;
    // The definitions the pasted placements bring, each copied once.
    std::unordered_set<const TQ5Symbol*> copied;
    // By offset, and only over the records that were there: the source may
    // be this very symbol, whose buffer grows and gains selected copies.
    const uint64_t end = OwnList(*source).data ? OwnList(*source).used : 0;
    // The first record refused is told once, after the copy.
    TStored refused = TStored::Done();
    uint64_t at = 0;
    while (at < end) {
        TVorObject* r = OwnList(*source).Object(at);
        const uint32_t length = r->Length();
        if (length == 0)
            break;
        if (r->IsSelected() && !r->HasFlag(ofMember))
            if (TStored copy = AddObjectEx(StoredRecord(*source, r), source, &copied); refused.Stored())
                refused = copy;
        at += length;
    }
    ShowStoreCause(refused);
    if (!same && Layout && Layout->GetNumLayers() != layers) {
        Layout->Layers = Layout->SortLayers(Layout->Layers);
        if (Engine)
            Engine->UpdateLayerPanel();
        for (TQ5Symbol* s = Layout->Symbols; s; s = s->Next)
            s->RecordsChanged();
    }
    if (source->NumSelected > 0)
        AdjustMinMax(source->CExtra().SelXmin, source->CExtra().SelYmin, source->CExtra().SelXmax, source->CExtra().SelYmax);
    EvaluateSelection();
    ShowStoreCause(UpdateSubsymbolList());
    return CopyResult::Copied;
}

TStored TQ5Symbol::AddObjectEx(const vorrec::TBuilt& built, TQ5Symbol* source,
                                std::unordered_set<const TQ5Symbol*>* copied)
{
    if (!built.Holds() || built.Record()->Length() == 0)
        return TStored::Unbuilt(built);
    const TVorObject* record = built.Record();
    const bool same = SameLayoutMode(this, source);
    const bool tablesEqual = same || LayerTablesEqual(Layout, source->Layout);
    const unsigned members = record->HasFlag(ofMember) ? 0 : record->NumObjects();
    // A record of the source's buffer is found again by its offset whenever
    // that buffer may have moved.
    const TVorObjectList& list = OwnList(*source);
    const bool inList = list.Holds(record);
    const uint64_t from = inList ? list.Offset(record) : 0;
    auto current = [&]() -> const TVorObject* { return inList ? list.Object(from) : record; };
    auto behind = [&](uint64_t words) {
        return inList ? StoredRecord(*source, list.Object(from + words)) : built.At(words);
    };

    int32_t childIndex = -1;
    const bool reference = IsReference(record) && record->SymbolIndex() >= 0;
    if (reference) {
        const int32_t index = record->SymbolIndex();
        bool missing = false;
        TQ5Symbol* child = Counterpart(this, source, same, index, missing);
        if (missing)
            return TStored::Done();
        if (ClosesLoop(child, this))
            return TStored::Loop(child, this);
        childIndex = index;
        if (!same) {
            TQ5Symbol* sourceChild = source->Layout->FindSymbol(index);
            if (!child) {
                const int32_t free =
                    Layout->FindSymbol(sourceChild->Index) ? Layout->GetFreeSymbolIndex() : sourceChild->Index;
                child = Layout->AddSymbol(free, sourceChild->Name);
            }
            std::unordered_set<const TQ5Symbol*> own;
            if (!child)
                return TStored::NoMemory();
            if (TStored defined = child->CopyFrom(sourceChild, copied ? *copied : own); !defined.Stored())
                return defined;
            // The copied definition may have brought this symbol below it.
            if (ClosesLoop(child, this))
                return TStored::Loop(child, this);
            childIndex = child->Index;
        }
    }

    // Members are checked before anything is stored, so that a composite is
    // copied whole or not at all.
    {
        const TVorObject* m = current()->NextObject();
        for (unsigned i = 0; i < members && m && m->HasFlag(ofMember); ++i, m = m->NextObject()) {
            if (!IsReference(m) || m->SymbolIndex() < 0)
                continue;
            bool missing = false;
            TQ5Symbol* child = Counterpart(this, source, same, m->SymbolIndex(), missing);
            if (missing)
                return TStored::Done();
            if (ClosesLoop(child, this))
                return TStored::Loop(child, this);
        }
    }

    const uint32_t length = current()->Length();
    // Asked in as it is written here: a placement by the index of its
    // child in this layout.
    std::vector<uint64_t> copy(current()->Words(), current()->Words() + length);
    copy.push_back(0);
    auto* here = reinterpret_cast<TVorObject*>(copy.data());
    if (reference)
        here->SetSymbolIndex(childIndex);
    const TAdmitted pass =
        Admit(vorrec::Build([here] { return here; }), reference && Layout ? Layout->FindSymbol(childIndex) : nullptr,
              false);
    if (!pass.Admitted())
        return pass.Cause();
    TVorObject* stored = CopyToEnd(pass);
    if (!stored)
        return TStored::NoMemory();
    if (!same && !tablesEqual)
        TranslateLayer(stored, source->Layout, Layout);
    if (reference) {
        // Without its entry the placement would be hidden from the walks
        // that find loops: it goes again.
        if (TStored entered = AddToSubsymbolList(childIndex); !entered.Stored()) {
            DropLastRecord(objects_.Offset(stored));
            return entered;
        }
        ++RefCount;
    }
    if (members == 0) {
        TInstanceLayoutScope scope(Layout);
        double box[4] = {kEmptyMin, kEmptyMin, kEmptyMax, kEmptyMax};
        stored->GetMinMax(box);
        AdjustMinMax(box);
    }
    const uint64_t storedAt = objects_.Offset(stored);
    UndoList->ObjectAdded(storedAt);

    uint64_t at = length;
    for (unsigned i = 0; i < members; ++i) {
        const vorrec::TBuilt m = behind(at);
        if (!m.Record() || m.Record()->Length() == 0 || !m.Record()->HasFlag(ofMember))
            break;
        const uint32_t memberLength = m.Record()->Length();
        // A member refused ends the copy of the rest, whose head stays.
        if (!AddObjectEx(m, source, copied).Stored())
            break;
        at += memberLength;
    }
    return TStored::Allocated(objects_.Object(storedAt));
}

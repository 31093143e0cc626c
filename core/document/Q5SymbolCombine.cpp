// Compound edits of one symbol that restructure records rather than change
// geometry: a new symbol made of the selection, a group over the selection,
// a copy of the whole definition under a new name, groups and scripts
// dissolved into their members, every use of one symbol dissolved, and a
// layer cleared. Groups and scripts are dissolved in Q5SymbolFlatten.cpp.

#include "core/document/Q5Symbol.h"
#include "core/document/Q5SymbolOwnList.h"

#include "components/KtDialogEntries.h"
#include "components/KtDialogs.h"
#include "components/KtUnattendedBoxes.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5UndoList.h"
#include "core/document/SelectionRange.h"
#include "core/objects/DpGroup.h"
#include "core/objects/DpSymbol.h"
#include "core/objects/VorMatrix.h"
#include "core/objects/VorObject.h"

#include <algorithm>
#include <new>
#include <cstring>
#include <vector>

namespace {

constexpr int kCloneHelpContext = 2450;
const char* const kBracketsRefused = "A symbol name cannot contain the '(' or ')' characters!";

bool HasBrackets(const std::string& name)
{
    return name.find_first_of("()") != std::string::npos;
}

// The record behind a record and the members it counts.
TVorObject* SkipMembers(const TVorObject* record)
{
    TVorObject* p = record->NextObject();
    const unsigned members = record->NumObjects();
    for (unsigned i = 0; i < members && p && p->HasFlag(ofMember); ++i)
        p = p->NextObject();
    return p;
}

// The symbols the selected records and their members place.
std::vector<const TQ5Symbol*> SelectionPlaces(const TQ5Symbol* s)
{
    std::vector<const TQ5Symbol*> placed;
    bool selected = false;
    for (const TVorObject* r = s->GetFirstSelectedObject(); r; r = r->NextObject()) {
        if (!r->HasFlag(ofMember))
            selected = r->IsSelected();
        if (selected && (r->Kind() == okSymbol || r->Kind() == okArray))
            if (const TQ5Symbol* child = s->Layout->FindSymbol(r->SymbolIndex()))
                placed.push_back(child);
    }
    return placed;
}

// The words of the selected records with their members.
uint64_t SelectedWords(const TQ5Symbol* s)
{
    uint64_t words = 0;
    for (const TVorObject* r = s->GetFirstSelectedObject(); r;) {
        if (r->HasFlag(ofMember)) {
            r = r->NextSelectedObject();
            continue;
        }
        const TVorObject* behind = SkipMembers(r);
        words += (behind ? OwnList(*s).Offset(behind) : OwnList(*s).used) - OwnList(*s).Offset(r);
        r = behind && !behind->IsSelected() ? behind->NextSelectedObject() : behind;
    }
    return words;
}

// Selects one record alone, the way the commands that act on "the
// selection" expect it.
void SelectAlone(TQ5Symbol* s, TVorObject* r)
{
    s->DeSelectAll();
    r->Select();
    s->EvaluateSelection();
}

} // namespace

// ---------------------------------------------------------------- combine

TQ5Symbol* TQ5Symbol::Combine()
{
    if (!Layout)
        return nullptr;
    EvaluateSelection();
    if (NumSelected == 0)
        return nullptr;
    // The new symbol is a level between this one and what the selection
    // places: refused before the user names it when that passes the depth.
    const std::vector<const TQ5Symbol*> placed = SelectionPlaces(this);
    if (!ShowStoreCause(Layout->AdmitPlacements(this, placed, 1)))
        return nullptr;
    const int32_t index = Layout->GetFreeSymbolIndex();
    NewSymbolSettings settings;
    settings.Name = "Symbol " + std::to_string(index);
    settings.Xmin = CExtra().SelXmin;
    settings.Ymin = CExtra().SelYmin;
    settings.Xmax = CExtra().SelXmax;
    settings.Ymax = CExtra().SelYmax;
    settings.OriginChoice = 0;
    if (!DoNewSymbolDlg(&settings))
        return nullptr;
    std::string name = settings.Name;
    const double ox = settings.OriginX, oy = settings.OriginY;

    for (;;) {
        TQ5Symbol* existing = Layout->FindSymbol(name);
        if (!existing)
            break;
        if (existing == this || SelectionContainsSymbolWithId(existing->Index, true)) {
            if (!ShowQ6InputDlg(&name, u"Symbol exists!", u"Input new symbol name:"))
                return nullptr;
            continue;
        }
        const int answer = ShowQ6Question("Symbol already exists! Do you want to replace the existing definition?",
                                          mtYesNoCancel, mrCancel);
        // The replaced definition keeps what places it.
        if (answer == mrYes && !ShowStoreCause(Layout->AdmitPlacements(existing, placed)))
            return nullptr;
        if (answer == mrYes)
            break;
        if (answer != mrNo || !ShowQ6InputDlg(&name, u"New symbol", u"Input new symbol name:"))
            return nullptr;
    }
    if (HasBrackets(name)) {
        ShowQ6Error(kBracketsRefused);
        return nullptr;
    }
    // The selection moves to the new symbol's origin, and a replaced
    // definition answers for where it is placed.
    if (!SelectionStaysInRange(this, TVorMatrix(1, 0, 0, 1, -ox, -oy)))
        return nullptr;
    if (TQ5Symbol* replaced = Layout->FindSymbol(name)) {
        const double moved[4] = {CExtra().SelXmin - ox, CExtra().SelYmin - oy, CExtra().SelXmax - ox,
                                 CExtra().SelYmax - oy};
        if (!Layout->FitsWherePlaced(replaced, moved)) {
            ShowStoreCause(TStored::Unfit(TFieldFit::BeyondRange), TFitSubject::Selection);
            return nullptr;
        }
    }
    // The room the copies take in the definition, and the placement's here,
    // is had before anything changes: memory running short leaves the
    // selection as it was.
    TVorObjectList room;
    if (!room.AllocMore(SelectedWords(this) + 1, 0) || !ReserveObjects(TDpSymbol::kLength + 1)) {
        room.FreeData();
        ShowStoreCause(TStored::NoMemory());
        return nullptr;
    }

    const bool added = Layout->AddSymbol(index, name) != nullptr;
    TQ5Symbol* made = Layout->FindSymbol(name);
    if (!made) {
        room.FreeData();
        return nullptr;
    }
    // A new or replaced definition is a change that no undo list shows; the
    // copies below are its starting point, not steps to undo.
    Layout->Changed = true;
    made->UndoList->SetRecording(false);
    made->RedoList()->SetRecording(false);
    made->Clear();
    OwnList(*made) = room;
    OwnList(*made).AddZero();

    const TQ5UndoList::TMark start = UndoList->Mark();
    UndoList->PreAlloc(CExtra().SelectionSize);
    for (TVorObject* r = GetFirstSelectedObject(); r;) {
        r = MoveObj(r, -ox, -oy);
        TVorObject* behind = SkipMembers(r);
        r = behind && !behind->IsSelected() ? behind->NextSelectedObject() : behind;
    }
    EvaluateSelection();

    // The first copy refused is told once, after the copying.
    TStored refused = TStored::Done();
    for (TVorObject* r = GetFirstSelectedObject(); r;) {
        const uint64_t off = objects_.Offset(r);
        if (r->HasFlag(ofMember)) {
            r = r->NextSelectedObject();
            continue;
        }
        const TStored copy = made->AddObjectEx(StoredRecord(*this, r), this);
        if (copy.Stored() && copy.Record())
            copy.Record()->Deselect();
        else if (!copy.Stored() && refused.Stored())
            refused = copy;
        r = objects_.Object(off);
        TVorObject* behind = SkipMembers(r);
        r = behind && !behind->IsSelected() ? behind->NextSelectedObject() : behind;
    }
    // Asked in and made room for above; should a copy still be refused,
    // the selection stays where it was and a new definition goes again.
    if (!refused.Stored()) {
        ShowStoreCause(refused);
        (void)UndoList->RollBack(start);
        EvaluateSelection();
        if (added)
            Layout->DeleteSymbolDefinition(made->Index);
        return nullptr;
    }
    made->UndoList->Clear();
    made->UndoList->SetRecording(true);
    made->RedoList()->SetRecording(true);
    made->Xmin = CExtra().SelXmin;
    made->Ymin = CExtra().SelYmin;
    made->Xmax = CExtra().SelXmax;
    made->Ymax = CExtra().SelYmax;

    DeleteSelection(false);
    const TVorMatrix placement(1, 0, 0, 1, ox, oy);
    const TStored placing = AddSymbolRef(made->Index, &placement);
    TVorObject* instance = placing.Record();
    ShowStoreCause(made->UpdateSubsymbolList());
    ShowStoreCause(UpdateSubsymbolList());
    if (!instance) {
        ShowStoreCause(placing);
        return made;
    }
    DeSelectAll();
    instance->Select();
    EvaluateSelectionSingle(instance);
    return made;
}

// ---------------------------------------------------------------- group

TVorObject* TQ5Symbol::Group()
{
    EvaluateSelection();
    if (NumSelected < 2)
        return nullptr;
    // Copies of every selected record with all its members (parameter
    // records of instances and arrays included), in order.
    // The copies are the records' stored words: no field is written again,
    // so they hold as they held when they entered.
    std::vector<uint64_t> copies;
    uint32_t records = 0;
    uint32_t selected = 0;
    double origin[2] = {0, 0};
    // The copies are the one block this needs besides the list's room: a
    // heap that cannot give it refuses the group, nothing changed.
    vorrec::TBuilt built;
    try {
        built = vorrec::Build([&]() -> const TVorObject* {
            for (TVorObject* r = GetFirstSelectedObject(); r;) {
                if (r->HasFlag(ofMember)) {
                    r = r->NextSelectedObject();
                    continue;
                }
                if (selected == 0)
                    r->GetSelectNode(origin);
                ++selected;
                const TVorObject* behind = SkipMembers(r);
                const uint64_t* end = behind ? behind->Words() : objects_.data + objects_.used;
                for (const TVorObject* p = r; p && p->Words() < end; p = p->NextObject())
                    ++records;
                copies.insert(copies.end(), static_cast<const uint64_t*>(r->Words()), end);
                r = behind && !behind->IsSelected() ? behind->NextSelectedObject() : const_cast<TVorObject*>(behind);
            }
            copies.push_back(0);
            return reinterpret_cast<const TVorObject*>(copies.data());
        });
    } catch (const std::bad_alloc&) {
        ShowStoreCause(TStored::NoMemory());
        return nullptr;
    }
    if (selected < 2)
        return nullptr;

    // Room for the group record (4 words) and its members is made before
    // the selection goes, so that memory running short leaves it as it was.
    if (!ReserveObjects(copies.size() + 4)) {
        ShowStoreCause(TStored::NoMemory());
        return nullptr;
    }
    DeleteSelection(false);
    const TStored made = AddGroup(origin, records, selected);
    TVorObject* group = made.Record();
    if (!group) {
        ShowStoreCause(made);
        EvaluateSelection();
        return nullptr;
    }
    const uint64_t groupAt = objects_.Offset(group);
    for (auto* r = reinterpret_cast<TVorObject*>(copies.data()); r; r = r->NextObject()) {
        r->SetFlag(ofMember, true);
        r->Deselect();
        // The members were stored here: only memory could refuse them,
        // and their room was made above.
        (void)AddObjectEx(built.At(static_cast<size_t>(r->Words() - copies.data())), this);
    }
    DeSelectAll();
    group = objects_.Object(groupAt);
    group->Select();
    EvaluateSelection();
    ShowStoreCause(UpdateSubsymbolList());
    return group;
}

// ---------------------------------------------------------------- clone

TQ5Symbol* TQ5Symbol::CloneDefinition()
{
    if (!Layout)
        return nullptr;
    std::string name = Name;
    if (!ShowQ6InputDlg(&name, u"Clone symbol definition...", u"Enter a new name:", kCloneHelpContext))
        return nullptr;
    while (Layout->FindSymbol(name))
        if (!ShowQ6InputDlg(&name, u"Symbol already exists!", u"Enter a new symbol name:", kCloneHelpContext))
            return nullptr;
    if (HasBrackets(name)) {
        ShowQ6Error(kBracketsRefused);
        return nullptr;
    }
    TQ5Symbol* clone = Layout->AddSymbol(Layout->GetFreeSymbolIndex(), name);
    if (!clone)
        return nullptr;
    clone->Clear();
    if (TQ5SymbolExtra* e = MadeExtra())
        e->SingleSelected = nullptr;
    // The default data: variants are made again from the instances.
    const TVorObjectList& from =
        (CExtra().AltData && CExtra().NumAltData > 0 && CExtra().AltData[0].data != objects_.data) ? CExtra().AltData[0] : objects_;
    if (from.data && from.count) {
        if (!OwnList(*clone).AllocMore(std::max(from.capacity, from.used + 1), 0)) {
            OwnList(*clone) = TVorObjectList();
            ShowQ6Error("Memory allocation error.");
        } else {
            OwnList(*clone).count = from.count;
            OwnList(*clone).used = from.used;
            std::memcpy(OwnList(*clone).data, from.data, static_cast<size_t>(from.used) * 8);
            OwnList(*clone).AddZero();
            clone->DeSelectAll();
        }
    }
    clone->Xmin = Xmin;
    clone->Ymin = Ymin;
    clone->Xmax = Xmax;
    clone->Ymax = Ymax;
    clone->UndoList->SetRecording(true);
    clone->RedoList()->SetRecording(true);
    ShowStoreCause(clone->UpdateSubsymbolList());
    return clone;
}

// ---------------------------------------------------------------- dissolving

bool TQ5Symbol::UncombineInstancesGroup(int32_t index, TVorObject* composite)
{
    if (!composite)
        return false;
    const unsigned members = composite->NumObjects();
    const TVorObject* m = composite->NextObject();
    // Arrays count too: once the composite is dissolved they are exploded
    // like any other top-level array.
    for (unsigned i = 0; i < members && m && m->HasFlag(ofMember); ++i, m = m->NextObject())
        if ((m->Kind() == okSymbol || m->Kind() == okArray) && m->SymbolIndex() == index)
            return true;
    return false;
}

// ---------------------------------------------------------------- layers

void TQ5Symbol::ClearLayer(int32_t layer)
{
    DeSelectAll();
    UndoList->Clear();
    RedoList()->Clear();
    UndoList->SetRecording(false);
    RedoList()->SetRecording(false);

    uint64_t at = 0;
    while (objects_.data && at < objects_.used) {
        TVorObject* r = objects_.Object(at);
        if (r->Length() == 0)
            break;
        if (r->HasFlag(ofMember) || !r->IsGroupObject() || !r->ContainsLayer(layer)) {
            at += r->Length();
            continue;
        }
        SelectAlone(this, r);
        if (r->Kind() == okScript)
            ExplodeScript();
        else
            Ungroup();
        DeSelectAll();
        // The members now stand where the composite stood.
    }
    for (TVorObject* r = GetObjectList(); r; r = r->NextObject())
        if (r->GetLayer() == layer)
            r->Select();
    EvaluateSelection();
    DeleteSelection(false);

    UndoList->SetRecording(true);
    RedoList()->SetRecording(true);
    DeSelectAll();
    EvaluateSelection();
    if (CExtra().AltData) {
        DefinitionChanged = 1;
        RefreshParameters();
    }
    // Nothing the undo lists hold shows this change.
    if (Layout)
        Layout->Changed = true;
}

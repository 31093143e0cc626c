// Taking placed structure apart inside one symbol: arrays become instances,
// instances become the placed symbol's records, groups and scripts give way
// to their members, down one level or all the way; and selected instances
// switch to another symbol.
//
// Pieces are appended at the end of the list (or stay where their group
// was), so a walk that goes on at the place of the record it just dissolved
// meets every piece without starting over: flattening stays one pass over a
// growing list instead of a pass per dissolved record. The walk also leaves
// the dissolved instances and arrays in place, marked, and removes them all
// in one pass at its end: removing each at once would move every piece
// behind it again, once per instance.

#include "core/document/Q5Symbol.h"

#include "components/KtDialogEntries.h"
#include "components/KtDialogs.h"
#include "core/document/DlgSelectSymbol.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5SymbolBoolean.h"
#include "core/document/Q5UndoList.h"
#include "core/document/SelectionRange.h"
#include "core/objects/DpArray.h"
#include "core/objects/DpGroup.h"
#include "core/objects/DpScript.h"
#include "core/objects/DpSymbol.h"
#include "core/objects/VorMatrix.h"
#include "core/objects/VorObject.h"

#include <QComboBox>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Records to be selected when a one-level flatten ends (cleared before it
// returns).
constexpr uint8_t kPieceMark = 0x01;
// Instances and arrays a walk has dissolved, removed when it ends.
constexpr uint8_t kDissolved = 0x02;

bool IsReference(const TVorObject* r)
{
    return r->Kind() == okSymbol || r->Kind() == okArray;
}

// The record behind a record and the members it counts (every depth is
// counted by the head), stopping at the first record that is no member.
TVorObject* SkipMembers(const TVorObject* record)
{
    TVorObject* p = record->NextObject();
    const unsigned members = record->NumObjects();
    for (unsigned i = 0; i < members && p && p->HasFlag(ofMember); ++i)
        p = p->NextObject();
    return p;
}

uint64_t OffsetBehind(const TVorObjectList& list, const TVorObject* record)
{
    const TVorObject* behind = SkipMembers(record);
    return behind ? list.Offset(behind) : list.used;
}

// The set whose records replace an instance: the variant its parameters
// select, the default data when they select none (or it has none), and the
// shown list for a set that the objects list shows.
const TVorObjectList& SourceList(const TQ5Symbol* placed, const TDpSymbol* instance)
{
    if (!placed->CExtra().AltData || placed->CExtra().NumAltData == 0)
        return placed->Objects;
    int32_t set = 0;
    if (instance->NumParams() > 0)
        set = std::max(0, placed->GetAltDataIndex(instance->GetParameters()));
    const TVorObjectList& list = placed->CExtra().AltData[set];
    return list.data == placed->Objects.data ? placed->Objects : list;
}

// Replaces the instance at `off` by copies of the placed records appended at
// the end, placed by the instance's matrix, the top-level ones selected.
// False, with nothing changed, when the instance stays: it is a member, its
// symbol is missing or is this one, or there is nothing to put in its place.
// `from` receives the offset of the first piece. With `later` the instance
// is only marked dissolved, for the caller to remove.
bool UncombineAt(TQ5Symbol* s, uint64_t off, uint64_t* from, bool later)
{
    auto* instance = static_cast<TDpSymbol*>(s->Objects.Object(off));
    if (instance->HasFlag(ofMember) || instance->Kind() != okSymbol)
        return false;
    TQ5Symbol* placed = s->Layout ? s->Layout->FindSymbol(instance->GetIndex()) : nullptr;
    if (!placed || placed == s)
        return false;
    const TVorObjectList& source = SourceList(placed, instance);
    if (!source.data || source.count == 0)
        return false;
    uint64_t first = 0;
    while (first < source.used && source.Object(first)->Length() != 0 &&
           source.Object(first)->Kind() == okParameter)
        first += source.Object(first)->Length();
    if (first >= source.used || source.Object(first)->Length() == 0)
        return false;

    const TVorMatrix matrix = instance->GetMatrix();
    if (later)
        instance->SetFlag(kDissolved, true);
    else
        s->DeleteObj(instance);
    *from = s->Objects.used;
    // Flatten dissolves instances one after another: when the list must
    // grow, room for half of it again keeps the growth geometric instead of
    // one copy of the list per instance.
    const uint64_t needed = (source.used - first) * 3;
    const TQ5UndoList* undo = s->UndoList;
    const uint64_t room =
        uint64_t{undo->Top} + needed < undo->Capacity ? needed : std::max<uint64_t>(needed, undo->Top / 2);
    s->UndoList->PreAlloc(static_cast<uint32_t>(std::min<uint64_t>(room, UINT32_MAX / 2)));
    for (uint64_t at = first; at < source.used;) {
        const TVorObject* r = source.Object(at);
        const uint32_t length = r->Length();
        if (length == 0)
            break;
        TVorObject* copy = s->AllocObject(length);
        if (!copy) {
            ShowQ6Error("Memory allocation error.");
            break;
        }
        std::memcpy(copy->Words(), r->Words(), size_t{length} * 8);
        copy->SetFlags(static_cast<uint8_t>(copy->Flags() & ~(ofMarked | kPieceMark | kDissolved)));
        copy->SetFlag(ofSelected, !copy->HasFlag(ofMember));
        s->UndoList->ObjectAdded(s->Objects.Offset(copy));
        at += length;
    }
    // The whole matrix maps every piece, a sheared one included, so the
    // pieces lie exactly where the instance drew them.
    TInstanceLayoutScope scope(s->Layout);
    for (uint64_t at = *from; at < s->Objects.used;) {
        TVorObject* r = s->TransformObj(s->Objects.Object(at), &matrix);
        double box[4] = {TQ5Symbol::kEmptyMin, TQ5Symbol::kEmptyMin, TQ5Symbol::kEmptyMax, TQ5Symbol::kEmptyMax};
        r->GetMinMax(box);
        s->AdjustMinMax(box);
        at = OffsetBehind(s->Objects, r);
    }
    return true;
}

// The array at `off` becomes one selected instance per element, each with
// copies of the array's parameter records, appended at the end; an array of
// magnification 0 is removed with nothing in its place. With `later` the
// array is only marked dissolved, for the caller to remove.
void ExplodeArrayAt(TQ5Symbol* s, uint64_t off, uint64_t* from, bool later)
{
    // The array's own words and its parameter records, kept: the record
    // goes before the elements are added. Elements are placed one by one,
    // so a huge grid ends where memory does instead of being listed first.
    const TVorObject* record = s->Objects.Object(off);
    const std::vector<uint64_t> kept(record->Words(), record->Words() + record->Length() + record->GroupSize());
    const auto* array = reinterpret_cast<const TDpArray*>(kept.data());
    const uint32_t arrayLength = array->Length();
    if (later)
        s->Objects.Object(off)->SetFlag(kDissolved, true);
    else
        s->DeleteObj(s->Objects.Object(off));
    *from = s->Objects.used;
    if (array->Magnification() == 0)
        return;

    const int32_t index = array->GetIndex();
    const int columns = std::max(1, array->Columns());
    const int rows = std::max(1, array->Rows());
    TVorMatrix matrix = array->ElementMatrix();
    std::vector<uint64_t> words(TDpSymbol::kLength, 0);
    words.insert(words.end(), kept.begin() + arrayLength, kept.end());
    words.push_back(0);
    auto* instance = reinterpret_cast<TDpSymbol*>(words.data());
    constexpr uint8_t kCleared = ofSelected | ofMarked | kPieceMark | kDissolved;
    for (TVorObject* p = instance->NextObject(); p; p = p->NextObject())
        p->SetFlags(static_cast<uint8_t>((p->Flags() & ~kCleared) | ofMember));
    for (int i = 0; i < columns; ++i)
        for (int j = 0; j < rows; ++j) {
            array->ElementPosition(i, j, matrix.dx, matrix.dy);
            instance->Assign(index, &matrix);
            instance->Select();
            // The first element goes through the loop check (with its
            // message); the others place the same symbol.
            TVorObject* stored = i == 0 && j == 0 ? s->AddSymbolRef(index, &matrix) : s->AddObject(instance);
            if (!stored)
                return;
            stored->Select();
            for (TVorObject* p = instance->NextObject(); p; p = p->NextObject())
                if (!s->AddObject(p))
                    return;
        }
}

// Extent of a composite and its members, for the pieces an in-place
// dissolution leaves between `off` and the untouched tail.
uint64_t TailBehind(const TQ5Symbol* s, uint64_t off)
{
    return s->Objects.used - OffsetBehind(s->Objects, s->Objects.Object(off));
}

// Members lose the member flag and become selected, `count` records deep,
// the members of a composite member passed over with it. Each is recorded.
// Returns the offset behind the last one handled.
uint64_t ReleaseMembers(TQ5Symbol* s, uint64_t at, unsigned count, bool topLevelCount)
{
    for (unsigned i = 0; i < count;) {
        TVorObject* m = s->Objects.Object(at);
        if (m->Length() == 0 || !m->HasFlag(ofMember))
            break;
        const unsigned own = m->NumObjects();
        s->UndoList->ObjectChanged(at, m);
        m->SetFlag(ofMember, false);
        m->Select();
        at = OffsetBehind(s->Objects, m);
        i += topLevelCount ? 1 : 1 + own;
    }
    return at;
}

void UngroupAt(TQ5Symbol* s, uint64_t off)
{
    TVorObject* group = s->Objects.Object(off);
    ReleaseMembers(s, off + group->Length(), static_cast<const TDpGroup*>(group)->NumGrouped(), true);
    s->DeleteObj(s->Objects.Object(off));
}

void ExplodeScriptAt(TQ5Symbol* s, uint64_t off)
{
    TVorObject* script = s->Objects.Object(off);
    const unsigned count = script->NumObjects();
    ReleaseMembers(s, off + script->Length(), count, false);
    s->DeleteObj(s->Objects.Object(off));
    // The generated snap nodes only served the script.
    uint64_t at = off;
    for (unsigned i = 0; i < count && at < s->Objects.used;) {
        TVorObject* m = s->Objects.Object(at);
        if (m->Length() == 0 || !m->IsSelected())
            break;
        if (m->Kind() == okSnapNode) {
            s->DeleteObj(m);
            ++i;
            continue;
        }
        i += 1 + m->NumObjects();
        at = OffsetBehind(s->Objects, m);
    }
}

bool Dissolvable(const TVorObject* r, bool scripts)
{
    return r->Kind() == okGroup || IsReference(r) || (scripts && r->Kind() == okScript);
}

// Dissolves the record at `off` by one level. False when it stays as it is;
// otherwise the pieces lie in [*from, *to). A dissolved instance or array
// stays, marked, for the caller to remove.
bool DissolveAt(TQ5Symbol* s, uint64_t off, uint64_t* from, uint64_t* to)
{
    TVorObject* r = s->Objects.Object(off);
    switch (r->Kind()) {
    case okGroup:
    case okScript: {
        const uint64_t tail = TailBehind(s, off);
        if (r->Kind() == okGroup)
            UngroupAt(s, off);
        else
            ExplodeScriptAt(s, off);
        *from = off;
        *to = s->Objects.used - tail;
        return true;
    }
    case okArray:
        ExplodeArrayAt(s, off, from, true);
        *to = s->Objects.used;
        return true;
    case okSymbol:
        if (!UncombineAt(s, off, from, true))
            return false;
        *to = s->Objects.used;
        return true;
    default:
        return false;
    }
}

// The walk behind FlattenTopLevel (complete false: pieces are kept and
// selected) and UncombineAll (complete true: pieces are dissolved in turn).
void DissolveSelection(TQ5Symbol* s, bool complete, bool scripts)
{
    if (!s->Objects.data || !s->GetFirstSelectedObject())
        return;
    // The mark that ends up as the selection: ofMarked when every marked
    // record is dissolved, the piece mark when only the first level is.
    const uint8_t keep = complete ? uint8_t{ofMarked} : kPieceMark;
    uint64_t n = 0;
    for (TVorObject* r = s->GetObjectList(); r; r = r->NextObject()) {
        const bool selected = r->IsSelected();
        if (selected && !r->HasFlag(ofMember) && Dissolvable(r, scripts))
            ++n;
        r->SetFlags(static_cast<uint8_t>(r->Flags() & ~(ofSelected | ofMarked | kPieceMark | kDissolved)));
        if (selected)
            r->SetFlags(static_cast<uint8_t>(r->Flags() | ofMarked | keep));
    }
    uint64_t processed = 0;
    uint64_t at = 0;
    while (at < s->Objects.used) {
        TVorObject* r = s->Objects.Object(at);
        if (r->Length() == 0)
            break;
        if (!r->HasFlag(ofMarked) || !Dissolvable(r, scripts)) {
            at = OffsetBehind(s->Objects, r);
            continue;
        }
        // The record is recorded as it was: selected, without the marks.
        r->SetFlags(static_cast<uint8_t>((r->Flags() & ~(ofMarked | kPieceMark)) | ofSelected));
        uint64_t from = 0, to = 0;
        if (!DissolveAt(s, at, &from, &to)) {
            r = s->Objects.Object(at);
            r->SetFlags(static_cast<uint8_t>((r->Flags() & ~ofSelected) | keep));
            at = OffsetBehind(s->Objects, r);
            continue;
        }
        for (uint64_t p = from; p < to;) {
            TVorObject* piece = s->Objects.Object(p);
            if (piece->IsSelected()) {
                piece->Deselect();
                piece->SetFlags(static_cast<uint8_t>(piece->Flags() | keep));
                if (complete && Dissolvable(piece, scripts))
                    ++n;
            }
            p = OffsetBehind(s->Objects, piece);
        }
        ++processed;
        if (s->Layout && s->Layout->OnProgress && n > 0)
            s->Layout->OnProgress(s->Layout, static_cast<int>(std::llround(double(processed) * 100.0 / double(n))));
        // The pieces in place start here, or the next record moved here.
    }
    // The dissolved records go in one pass (the selection names them for
    // it); then the selection is what the marks kept.
    bool dissolved = false;
    for (TVorObject* r = s->GetObjectList(); r; r = r->NextObject()) {
        const bool remove = r->HasFlag(kDissolved);
        const bool selected = !remove && r->HasFlag(keep);
        r->SetFlags(static_cast<uint8_t>(r->Flags() & ~(ofSelected | ofMarked | kPieceMark | kDissolved)));
        if (remove)
            r->Select();
        else if (selected)
            r->SetFlag(kPieceMark, true);
        dissolved = dissolved || remove;
    }
    if (dissolved) {
        if (TQ5SymbolExtra* e = s->MadeExtra())
            e->SingleSelected = nullptr;
        s->EvaluateSelection();
        s->DeleteSelection(false);
    }
    for (TVorObject* r = s->GetObjectList(); r; r = r->NextObject()) {
        if (r->HasFlag(kPieceMark)) {
            r->SetFlag(kPieceMark, false);
            r->Select();
        }
    }
    if (TQ5SymbolExtra* e = s->MadeExtra())
        e->SingleSelected = nullptr;
    s->EvaluateSelection();
    s->UpdateSubsymbolList();
}

// A placement whose pieces are still to be checked: placed by `m` (the
// placements above it), dissolved `levels` levels down.
struct TPiecesFrame {
    const TVorObject* placement;
    TVorMatrix m;
    int levels;
};

// Whether dissolving the placements of `pending` puts every piece within
// the coordinate range with its fields whole. An array is dissolved element
// by element, and the range and the fields are convex in the element's
// position, so its corner elements stand for all of them. The walk meets
// at most the pieces the flatten writes, which its count has bounded.
bool PiecesInRange(const TQ5Layout* layout, std::vector<TPiecesFrame> pending)
{
    while (!pending.empty()) {
        const TPiecesFrame f = pending.back();
        pending.pop_back();
        const TQ5Symbol* placed = layout->FindSymbol(f.placement->SymbolIndex());
        if (!placed)
            continue;
        std::vector<TVorMatrix> placements;
        if (f.placement->Kind() == okSymbol) {
            placements.push_back(static_cast<const TDpSymbol*>(f.placement)->GetMatrix());
        } else {
            const auto* array = static_cast<const TDpArray*>(f.placement);
            if (array->Magnification() == 0)
                continue;
            TVorMatrix element = array->ElementMatrix();
            const int columns = std::max(1, array->Columns()), rows = std::max(1, array->Rows());
            for (const int i : {0, columns - 1})
                for (const int j : {0, rows - 1}) {
                    array->ElementPosition(i, j, element.dx, element.dy);
                    placements.push_back(element);
                }
        }
        const TVorObjectList& source = f.placement->Kind() == okSymbol
                                           ? SourceList(placed, static_cast<const TDpSymbol*>(f.placement))
                                           : placed->Objects;
        for (TVorMatrix m : placements) {
            m = TVorMatrix(&m, &f.m);
            for (uint64_t at = 0; source.data && at < source.used;) {
                const TVorObject* r = source.Object(at);
                if (r->Length() == 0)
                    break;
                at += r->Length();
                if (r->Kind() == okParameter)
                    continue;
                const bool reference = IsReference(r);
                if (reference && f.levels > 1)
                    pending.push_back({r, m, f.levels - 1});
                else if (!MappedRecordInRange(r, reference ? layout->FindSymbol(r->SymbolIndex()) : nullptr, m))
                    return RefuseTransformed();
            }
        }
    }
    return true;
}

// Whether the flatten may go on: one that would write more records than
// memory holds, or put a piece beyond the coordinate range, is refused with
// a message before anything changes.
bool FlattenBounded(const TQ5Symbol* s, TFlattenReach reach)
{
    const uint64_t limit = FlattenRecordLimit;
    const uint64_t records = FlattenRecords(s, reach, limit);
    if (records > limit) {
        const char* what = reach == TFlattenReach::Symbol ? "layout" : "selection";
        ShowQ6Error(records == kTooDeep ? TooDeepToChange() : TooManyFlattenRecords(limit, what));
        return false;
    }
    if (!s->Layout)
        return true;
    // The placements dissolved: the chosen ones, and in a complete flatten
    // those inside chosen groups (and scripts given way to). A one-level
    // flatten makes instances of an array, which lie within its box.
    const bool whole = reach == TFlattenReach::Symbol, complete = reach != TFlattenReach::OneLevel;
    const bool scripts = reach == TFlattenReach::SelectionScripts;
    const int levels = complete ? INT_MAX : 1;
    std::vector<TPiecesFrame> pending;
    bool opened = false;
    for (const TVorObject* r = s->GetObjectList(); r && r->Length(); r = r->NextObject()) {
        const bool member = r->HasFlag(ofMember);
        if (!member) {
            const bool chosen = whole || r->IsSelected();
            opened = chosen && complete && (r->Kind() == okGroup || (scripts && r->Kind() == okScript));
            if (chosen && (r->Kind() == okSymbol || (complete && r->Kind() == okArray)))
                pending.push_back({r, TVorMatrix(), levels});
        } else if (opened && IsReference(r)) {
            pending.push_back({r, TVorMatrix(), levels});
        }
    }
    return PiecesInRange(s->Layout, std::move(pending));
}

} // namespace

void TQ5Symbol::ExplodeArray()
{
    if (!Objects.data || Objects.count == 0)
        return;
    TVorObject* first = GetFirstSelectedObject();
    if (!first || first->Kind() != okArray)
        return;
    uint64_t from = 0;
    ExplodeArrayAt(this, Objects.Offset(first), &from, false);
    EvaluateSelection();
    UpdateSubsymbolList();
}

void TQ5Symbol::Ungroup()
{
    TVorObject* group = GetFirstSelectedObject();
    if (NumSelected != 1 || !group || group->Kind() != okGroup)
        return;
    UngroupAt(this, Objects.Offset(group));
    if (TQ5SymbolExtra* e = MadeExtra())
        e->SingleSelected = nullptr;
    EvaluateSelection();
}

void TQ5Symbol::ExplodeScript()
{
    TVorObject* script = GetFirstSelectedObject();
    if (!script || script->Kind() != okScript)
        return;
    ExplodeScriptAt(this, Objects.Offset(script));
    if (TQ5SymbolExtra* e = MadeExtra())
        e->SingleSelected = nullptr;
    EvaluateSelection();
}

bool TQ5Symbol::Uncombine(TDpSymbol* instance)
{
    if (!instance || !Objects.data)
        return false;
    if (Layout && !instance->HasFlag(ofMember) && !PiecesInRange(Layout, {{instance, TVorMatrix(), 1}}))
        return false;
    uint64_t from = 0;
    if (!UncombineAt(this, Objects.Offset(instance), &from, false))
        return false;
    EvaluateSelection();
    UpdateSubsymbolList();
    return true;
}

bool TQ5Symbol::UncombineInstancesInRange(int32_t index) const
{
    if (!Layout)
        return true;
    std::vector<TPiecesFrame> pending;
    for (const TVorObject* r = GetObjectList(); r && r->Length(); r = r->NextObject())
        if (IsReference(r) && r->SymbolIndex() == index)
            pending.push_back({r, TVorMatrix(), 1});
    return PiecesInRange(Layout, std::move(pending));
}

void TQ5Symbol::Uncombine()
{
    TVorObject* first = GetFirstSelectedObject();
    if (NumSelected == 1 && first && first->Kind() == okSymbol)
        Uncombine(static_cast<TDpSymbol*>(first));
}

bool TQ5Symbol::FlattenTopLevel()
{
    if (!FlattenBounded(this, TFlattenReach::OneLevel))
        return false;
    DissolveSelection(this, false, false);
    return true;
}

bool TQ5Symbol::UncombineAll(bool scripts)
{
    if (!FlattenBounded(this, scripts ? TFlattenReach::SelectionScripts : TFlattenReach::Selection))
        return false;
    DissolveSelection(this, true, scripts);
    return true;
}

bool TQ5Symbol::Flatten()
{
    if (!Layout || Layout->Symbols != this)
        return true;
    Layout->StopThreads();
    auto dissolvable = [](const TVorObject* r) {
        return !r->HasFlag(ofMember) && (r->Kind() == okGroup || IsReference(r));
    };
    bool any = false;
    for (TVorObject* r = GetObjectList(); r && !any; r = SkipMembers(r))
        any = dissolvable(r);
    if (!any)
        return true;
    if (!FlattenBounded(this, TFlattenReach::Symbol))
        return false;
    // The walk records each dissolved record as selected, which is how a
    // flatten of the user's selection finds it. Here the selection is the
    // command's own: every mark it changes is recorded first, so that undo
    // gives each record back as it was.
    for (TVorObject* r = GetObjectList(); r; r = r->NextObject()) {
        const bool select = dissolvable(r);
        if (r->IsSelected() != select) {
            UndoList->ObjectChanged(Objects.Offset(r), r);
            r->SetFlag(ofSelected, select);
        }
    }
    if (TQ5SymbolExtra* e = MadeExtra())
        e->SingleSelected = nullptr;
    EvaluateSelection();
    const uint64_t reserve = GrowthReserve;
    GrowthReserve = reserve * 100;
    DissolveSelection(this, true, false);
    GrowthReserve = reserve;
    return true;
}

void TQ5Symbol::ReplaceInstances()
{
    if (!Layout)
        return;
    std::string oldName, newName;
    {
        TDlgReplaceInstances dialog(KtMainForm());
        Layout->FillComboBoxWithChilds(dialog.SymbolComboBox, nullptr, this, true);
        Layout->FillComboBoxPossibleChilds(dialog.NewSymbolComboBox, nullptr, this);
        dialog.SymbolComboBox->setCurrentIndex(dialog.SymbolComboBox->count() > 0 ? 0 : -1);
        dialog.NewSymbolComboBox->setCurrentIndex(dialog.NewSymbolComboBox->count() > 0 ? 0 : -1);
        if (!ShowModalDialog("ShowReplaceInstances", &dialog))
            return;
        oldName = dialog.SymbolComboBox->currentText().toStdString();
        newName = dialog.NewSymbolComboBox->currentText().toStdString();
    }
    const TQ5Symbol* replaced = Layout->FindSymbol(oldName);
    const TQ5Symbol* replacement = Layout->FindSymbol(newName);
    if (!replaced || !replacement || !Layout->NestingKeepsDepth(this, {replacement}))
        return;
    for (TVorObject* r = GetObjectList(); r; r = r->NextObject()) {
        if (!r->IsSelected() || !IsReference(r) || r->SymbolIndex() != replaced->Index)
            continue;
        UndoList->ObjectChanged(Objects.Offset(r), r);
        r->SetSymbolIndex(replacement->Index);
    }
    EvaluateSelection();
    UpdateSubsymbolList();
}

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
#include "core/document/Q5SymbolOwnList.h"

#include "components/KtDialogEntries.h"
#include "components/KtDialogs.h"
#include "core/document/DlgSelectSymbol.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5ListRebuild.h"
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
#include <functional>
#include <iterator>
#include <memory>
#include <queue>
#include <unordered_map>
#include <utility>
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

uint64_t OffsetBehind(TRecordsView list, const TVorObject* record)
{
    const TVorObject* behind = SkipMembers(record);
    return behind ? list.Offset(behind) : list.Used();
}

// The set whose records replace a placement with the parameters `params`
// (`count` of them): the variant they select, the default data when they
// select none (or it has none), and the shown list for a set that the
// objects list shows.
const TVorObjectList& SourceList(const TQ5Symbol* placed, unsigned count, const TDpParameter* params)
{
    if (!placed->CExtra().AltData || placed->CExtra().NumAltData == 0)
        return OwnList(*placed);
    int32_t set = 0;
    if (count > 0)
        set = std::max(0, placed->GetAltDataIndex(params));
    const TVorObjectList& list = placed->CExtra().AltData[set];
    return list.data == OwnList(*placed).data ? OwnList(*placed) : list;
}

const TVorObjectList& SourceList(const TQ5Symbol* placed, const TDpSymbol* instance)
{
    return SourceList(placed, instance->NumParams(), instance->GetParameters());
}

// What takes the place of a placement.
enum class TYield {
    // Nothing: the placement stays (its symbol is missing or is this one).
    Stays,
    // The placed symbol has no records besides its parameters.
    Nothing,
    // The records of the set found.
    Records,
};

// What replaces a placement of `index` in `s`; with records, `*source`
// is their set, `*holder` the symbol that holds it and `*first` where they
// begin in it (behind the set's own parameters).
TYield Replacement(const TQ5Symbol* s, int32_t index, unsigned count, const TDpParameter* params,
                   const TQ5Symbol** holder, const TVorObjectList** source, uint64_t* first)
{
    const TQ5Symbol* placed = s->Layout ? s->Layout->FindSymbol(index) : nullptr;
    if (!placed || placed == s)
        return TYield::Stays;
    *holder = placed;
    const TVorObjectList& set = SourceList(placed, count, params);
    if (!set.data || set.count == 0)
        return TYield::Nothing;
    *first = 0;
    while (*first < set.used && set.Object(*first)->Length() != 0 && set.Object(*first)->Kind() == okParameter)
        *first += set.Object(*first)->Length();
    if (*first >= set.used || set.Object(*first)->Length() == 0)
        return TYield::Nothing;
    *source = &set;
    return TYield::Records;
}

// How far a dissolution goes. A complete flatten dissolves every copied
// placement in turn: `voids` then names those that leave nothing, which go
// without their records being copied at all.
struct TReach {
    TFlattenCount* voids = nullptr;
};

// Appends copies of the records of `source`, a list of `holder`, from
// `first` on, placed by `matrix`, the top-level ones selected; placements
// that `voids` finds to leave nothing are left out with their members.
// Each copy is placed as soon as it and its members are in: a record
// placed while it is the one added last needs no copy of itself in the
// undo list (undoing the addition takes it whole), so a piece costs its
// words and one undo entry.
void AppendPlaced(TQ5Symbol* s, const TQ5Symbol& holder, const TVorObjectList& source, uint64_t first,
                  const TVorMatrix& matrix, TFlattenCount* voids)
{
    // Flatten dissolves instances one after another: when the list must
    // grow, room for half of it again keeps the growth geometric instead of
    // one copy of the list per instance.
    const uint64_t needed = (source.used - first) * 3;
    const TQ5UndoList* undo = s->UndoList;
    const uint64_t room =
        uint64_t{undo->Top} + needed < undo->Capacity ? needed : std::max<uint64_t>(needed, undo->Top / 2);
    s->UndoList->PreAlloc(static_cast<uint32_t>(std::min<uint64_t>(room, UINT32_MAX / 2)));
    // The whole matrix maps every piece, a sheared one included, so the
    // pieces lie exactly where the placement drew them.
    TInstanceLayoutScope scope(s->Layout);
    // The record last copied that is no member, and the members behind it
    // still to come (it is placed with them).
    uint64_t head = UINT64_MAX;
    unsigned members = 0;
    const auto place = [s, &matrix, &head] {
        if (head == UINT64_MAX)
            return;
        TVorObject* r = s->TransformObj(OwnList(*s).Object(head), &matrix);
        double box[4] = {TQ5Symbol::kEmptyMin, TQ5Symbol::kEmptyMin, TQ5Symbol::kEmptyMax, TQ5Symbol::kEmptyMax};
        r->GetMinMax(box);
        s->AdjustMinMax(box);
        head = UINT64_MAX;
    };
    for (uint64_t at = first; at < source.used;) {
        const TVorObject* r = source.Object(at);
        const uint32_t length = r->Length();
        if (length == 0)
            break;
        const bool member = r->HasFlag(ofMember) && members > 0;
        if (member)
            --members;
        else
            place();
        if (voids && IsReference(r) && !r->HasFlag(ofMember) && voids->LeavesNothing(r)) {
            const TVorObject* behind = SkipMembers(r);
            at = behind ? source.Offset(behind) : source.used;
            continue;
        }
        // A refusal is the caller's to tell (TQ5Symbol::StoreFailures).
        TVorObject* copy = s->Append(TQ5Symbol::StoredRecord(holder, r)).Record();
        if (!copy)
            break;
        copy->SetFlags(static_cast<uint8_t>(copy->Flags() & ~(ofMarked | kPieceMark | kDissolved)));
        copy->SetFlag(ofSelected, !copy->HasFlag(ofMember));
        const uint64_t offset = OwnList(*s).Offset(copy);
        s->UndoList->ObjectAdded(offset);
        if (!member) {
            head = offset;
            members = copy->HasFlag(ofMember) ? 0 : copy->NumObjects();
        }
        at += length;
    }
    place();
}

// Replaces the instance at `off` by copies of the placed records appended at
// the end, placed by the instance's matrix, the top-level ones selected.
// False, with nothing changed, when the instance stays: it is a member, or
// its symbol is missing or is this one. An instance of an empty symbol (or
// of a variant with no records) goes with nothing in its place. `from`
// receives the offset of the first piece. With `later` the instance is only
// marked dissolved, for the caller to remove.
bool UncombineAt(TQ5Symbol* s, uint64_t off, uint64_t* from, bool later, const TReach& reach = {})
{
    auto* instance = static_cast<TDpSymbol*>(OwnList(*s).Object(off));
    if (instance->HasFlag(ofMember) || instance->Kind() != okSymbol)
        return false;
    uint64_t first = 0;
    const TQ5Symbol* holder = nullptr;
    const TVorObjectList* source = nullptr;
    const TYield yield = Replacement(s, instance->GetIndex(), instance->NumParams(), instance->GetParameters(),
                                     &holder, &source, &first);
    if (yield == TYield::Stays)
        return false;
    const bool copied = yield == TYield::Records && !(reach.voids && reach.voids->LeavesNothing(instance));
    const TVorMatrix matrix = instance->GetMatrix();
    if (later)
        instance->SetFlag(kDissolved, true);
    else
        s->DeleteObj(instance);
    *from = OwnList(*s).used;
    if (copied)
        AppendPlaced(s, *holder, *source, first, matrix, reach.voids);
    return true;
}

// An array dissolved with its elements: each element's records are copied
// at once, placed by the element's matrix, without the instance a
// one-level dissolution makes of the element first (a grid of millions
// would hold an instance per element until the flatten ends). An array
// whose elements leave nothing (magnification 0, an empty symbol, or what
// `reach` finds dissolves into nothing) goes without a step per element.
// False, with nothing changed, where its symbol is missing or is this one.
bool ExpandArrayAt(TQ5Symbol* s, uint64_t off, uint64_t* from, const TReach& reach)
{
    TVorObject* record = OwnList(*s).Object(off);
    // The array's own words and its parameter records, kept: the list
    // moves as it grows. A zero word ends the copy as it ends a list, so
    // that counting the parameter records stops there.
    std::vector<uint64_t> kept(record->Words(), record->Words() + record->Length() + record->GroupSize());
    kept.push_back(0);
    const auto* array = reinterpret_cast<const TDpArray*>(kept.data());
    uint64_t first = 0;
    const TQ5Symbol* holder = nullptr;
    const TVorObjectList* source = nullptr;
    const TYield yield = array->Magnification() == 0
                             ? TYield::Nothing
                             : Replacement(s, array->GetIndex(), array->NumParams(), array->GetParameters(),
                                           &holder, &source, &first);
    if (yield == TYield::Stays)
        return false;
    record->SetFlag(kDissolved, true);
    *from = OwnList(*s).used;
    if (yield == TYield::Nothing || (reach.voids && reach.voids->LeavesNothing(record)))
        return true;
    TVorMatrix m = array->ElementMatrix();
    const int columns = std::max(1, array->Columns());
    const int rows = std::max(1, array->Rows());
    // A record the list found no room for ends the walk (the caller takes
    // it back).
    const uint64_t failures = s->StoreFailures;
    for (int i = 0; i < columns && s->StoreFailures == failures; ++i)
        for (int j = 0; j < rows && s->StoreFailures == failures; ++j) {
            array->ElementPosition(i, j, m.dx, m.dy);
            AppendPlaced(s, *holder, *source, first, m, reach.voids);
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
    const TVorObject* record = OwnList(*s).Object(off);
    const std::vector<uint64_t> kept(record->Words(), record->Words() + record->Length() + record->GroupSize());
    const auto* array = reinterpret_cast<const TDpArray*>(kept.data());
    const uint32_t arrayLength = array->Length();
    if (later)
        OwnList(*s).Object(off)->SetFlag(kDissolved, true);
    else
        s->DeleteObj(OwnList(*s).Object(off));
    *from = OwnList(*s).used;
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
            const vorrec::TBuilt built = vorrec::Build([&] {
                instance->Assign(index, &matrix);
                instance->Select();
                return instance;
            });
            // The gate passes: the array placed the symbol here. The caller
            // tells a refusal: memory by StoreFailures, the range by the
            // fit the placement noted.
            TVorObject* stored = s->AddObject(built).Record();
            if (!stored)
                return;
            stored->Select();
            for (TVorObject* p = instance->NextObject(); p; p = p->NextObject())
                if (!s->AddObject(vorrec::Build([p] { return p; })).Stored())
                    return;
        }
}

// Extent of a composite and its members, for the pieces an in-place
// dissolution leaves between `off` and the untouched tail.
uint64_t TailBehind(const TQ5Symbol* s, uint64_t off)
{
    return OwnList(*s).used - OffsetBehind(OwnList(*s), OwnList(*s).Object(off));
}

// Members lose the member flag and become selected, `count` records deep,
// the members of a composite member passed over with it. Each is recorded.
// Returns the offset behind the last one handled.
uint64_t ReleaseMembers(TQ5Symbol* s, uint64_t at, unsigned count, bool topLevelCount)
{
    for (unsigned i = 0; i < count;) {
        TVorObject* m = OwnList(*s).Object(at);
        if (m->Length() == 0 || !m->HasFlag(ofMember))
            break;
        const unsigned own = m->NumObjects();
        s->UndoList->ObjectChanged(at, m);
        m->SetFlag(ofMember, false);
        m->Select();
        at = OffsetBehind(OwnList(*s), m);
        i += topLevelCount ? 1 : 1 + own;
    }
    return at;
}

void UngroupAt(TQ5Symbol* s, uint64_t off)
{
    TVorObject* group = OwnList(*s).Object(off);
    ReleaseMembers(s, off + group->Length(), static_cast<const TDpGroup*>(group)->NumGrouped(), true);
    s->DeleteObj(OwnList(*s).Object(off));
}

void ExplodeScriptAt(TQ5Symbol* s, uint64_t off)
{
    TVorObject* script = OwnList(*s).Object(off);
    const unsigned count = script->NumObjects();
    ReleaseMembers(s, off + script->Length(), count, false);
    s->DeleteObj(OwnList(*s).Object(off));
    // The generated snap nodes only served the script.
    uint64_t at = off;
    for (unsigned i = 0; i < count && at < OwnList(*s).used;) {
        TVorObject* m = OwnList(*s).Object(at);
        if (m->Length() == 0 || !m->IsSelected())
            break;
        if (m->Kind() == okSnapNode) {
            s->DeleteObj(m);
            ++i;
            continue;
        }
        i += 1 + m->NumObjects();
        at = OffsetBehind(OwnList(*s), m);
    }
}

bool Dissolvable(const TVorObject* r, bool scripts)
{
    return r->Kind() == okGroup || IsReference(r) || (scripts && r->Kind() == okScript);
}

// Dissolves the record at `off` by one level, or all the way down with
// `voids` (an array straight to its elements' records; what leaves nothing
// is removed). False when it stays as it is; otherwise the pieces lie in
// [*from, *to). A dissolved instance or array stays, marked, for the
// caller to remove.
bool DissolveAt(TQ5Symbol* s, uint64_t off, TFlattenCount* voids, uint64_t* from, uint64_t* to)
{
    const TReach reach{voids};
    TVorObject* r = OwnList(*s).Object(off);
    switch (r->Kind()) {
    case okGroup:
    case okScript: {
        const uint64_t tail = TailBehind(s, off);
        if (r->Kind() == okGroup)
            UngroupAt(s, off);
        else
            ExplodeScriptAt(s, off);
        *from = off;
        *to = OwnList(*s).used - tail;
        return true;
    }
    case okArray:
        // Complete, an array of a missing symbol stays whole, as its
        // instances would.
        if (!voids)
            ExplodeArrayAt(s, off, from, true);
        else if (!ExpandArrayAt(s, off, from, reach))
            return false;
        *to = OwnList(*s).used;
        return true;
    case okSymbol:
        if (!UncombineAt(s, off, from, true, reach))
            return false;
        *to = OwnList(*s).used;
        return true;
    default:
        return false;
    }
}

// The walk behind FlattenTopLevel (`voids` null: pieces are kept and
// selected) and UncombineAll (the count of its check, which tells what
// dissolves into nothing: pieces are dissolved in turn).
void DissolveSelection(TQ5Symbol* s, TFlattenCount* voids, bool scripts)
{
    const bool complete = voids != nullptr;
    if (!OwnList(*s).data || !s->GetFirstSelectedObject())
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
    // A record the list found no room for ends the walk where it is: the
    // caller takes back what it did (WholeOrNothing), which needs no
    // memory while everything it did was to add records at the end.
    const uint64_t failures = s->StoreFailures;
    while (at < OwnList(*s).used) {
        if (s->StoreFailures != failures)
            return;
        TVorObject* r = OwnList(*s).Object(at);
        if (r->Length() == 0)
            break;
        if (!r->HasFlag(ofMarked) || !Dissolvable(r, scripts)) {
            at = OffsetBehind(OwnList(*s), r);
            continue;
        }
        // The record is recorded as it was: selected, without the marks.
        r->SetFlags(static_cast<uint8_t>((r->Flags() & ~(ofMarked | kPieceMark)) | ofSelected));
        uint64_t from = 0, to = 0;
        if (!DissolveAt(s, at, voids, &from, &to)) {
            r = OwnList(*s).Object(at);
            r->SetFlags(static_cast<uint8_t>((r->Flags() & ~ofSelected) | keep));
            at = OffsetBehind(OwnList(*s), r);
            continue;
        }
        for (uint64_t p = from; p < to;) {
            TVorObject* piece = OwnList(*s).Object(p);
            if (piece->IsSelected()) {
                piece->Deselect();
                piece->SetFlags(static_cast<uint8_t>(piece->Flags() | keep));
                if (complete && Dissolvable(piece, scripts))
                    ++n;
            }
            p = OffsetBehind(OwnList(*s), piece);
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
    ShowStoreCause(s->UpdateSubsymbolList());
}

// The placements of one set of records whose pieces are still to be
// checked: the linear part of the transform they share and the box round
// their translations. Every bound a record's fields put on it is a bound on
// one coordinate or on a size (the range, the narrow start of an arc, a
// width), so the translations that keep a piece whole form a box, and a
// piece holds at every translation of a class when it holds at the corners
// of the class's box. Classes of one set and linear part merge into one:
// a set is checked once per linear part, however often it is placed.
// Products of the same turns taken in another order agree only within
// rounding; they share a class too, whose `slack` bounds how far (in the
// sum of the entries' sizes) any of their linear parts lies from `linear`: a point p
// of the set then lies within slack * |p| of where `linear` puts it, and
// the corners checked are moved out by that much.
struct TPlacedClass {
    const TVorObjectList* set;
    TVorMatrix linear;
    double t[4];
    double slack;
    // The most placements above it; a class deeper than a layout holds is
    // left to the count's refusal (and ends a loop the layout never has).
    int depth;
    uint32_t rank;
    bool queued;
};

// The sum of a linear part's entries' sizes, rounded up: it bounds what
// the part stretches a point's largest coordinate by, and that of a
// product is at most the product of the factors'.
double MatrixNorm(double m11, double m12, double m21, double m22)
{
    return (std::fabs(m11) + std::fabs(m12) + std::fabs(m21) + std::fabs(m22)) * (1 + 1e-12);
}

// The largest coordinate of a box, rounded up.
double Reach(const double* box)
{
    return std::max({std::fabs(box[0]), std::fabs(box[1]), std::fabs(box[2]), std::fabs(box[3])}) * (1 + 1e-12);
}

class TPiecesCheck {
public:
    // `complete`: every placement below the roots is dissolved in turn;
    // otherwise the roots' records are the pieces. `count`, unless null,
    // tells the placements that dissolve into nothing: they leave no
    // piece to check.
    TPiecesCheck(const TQ5Layout* layout, bool complete, TFlattenCount* count = nullptr)
        : layout_(layout), complete_(complete), count_(count)
    {
    }

    void AddRoot(const TVorObject* placement)
    {
        static const double kOrigin[4] = {0, 0, 0, 0};
        Place(placement, TVorMatrix(), 0, kOrigin, 0);
    }

    // Whether every piece lies within the coordinate range with its fields
    // whole. Shows nothing.
    bool Run()
    {
        while (!queue_.empty()) {
            const size_t c = queue_.top().second;
            queue_.pop();
            classes_[c].queued = false;
            if (!CheckClass(c))
                return false;
        }
        return true;
    }
    // What the first piece found past its record held.
    TFieldFit Fit() const { return fit_; }
    // The classes made so far (for tests, through FlattenRangeClasses).
    size_t Classes() const { return classes_.size(); }

private:
    // A set and its linear part rounded to a grid far coarser than the
    // rounding of a product of turns, finer than any turn a layout tells
    // apart: 2^-36 of the largest entry's power of two. Where a piece
    // writes a size the magnification scales (a width, a radius), the
    // part as it stands is the key: the difference the corners are moved
    // out by does not bound a size, and a width at the edge of its field
    // may hold under one product and not under another that agrees with
    // it within rounding. Such classes stay exact all the way down, since
    // the sets above them leave those pieces too.
    struct TKey {
        const TVorObjectList* set;
        int64_t a[4];
        int exponent;
        bool operator==(const TKey& o) const = default;
    };
    struct THash {
        size_t operator()(const TKey& k) const
        {
            uint64_t h = reinterpret_cast<uintptr_t>(k.set) ^ static_cast<uint64_t>(k.exponent);
            for (const int64_t w : k.a)
                h = (h ^ static_cast<uint64_t>(w)) * 0x100000001b3ull + (h >> 29);
            return static_cast<size_t>(h);
        }
    };
    using TQueued = std::pair<uint32_t, size_t>;

    static TKey KeyOf(const TVorObjectList* set, const TVorMatrix& m, bool exact)
    {
        const double a[4] = {m.m11, m.m12, m.m21, m.m22};
        TKey key{set, {}, INT_MIN};
        const double largest = std::max({std::fabs(a[0]), std::fabs(a[1]), std::fabs(a[2]), std::fabs(a[3])});
        if (exact || !(largest > 0) || !std::isfinite(largest) || !std::isfinite(a[0] + a[1] + a[2] + a[3])) {
            // Nothing to round: the part as it stands is the key.
            for (int k = 0; k < 4; ++k)
                std::memcpy(&key.a[k], &a[k], 8);
            return key;
        }
        key.exponent = std::ilogb(largest);
        for (int k = 0; k < 4; ++k)
            key.a[k] = std::llround(std::scalbn(a[k], 36 - key.exponent));
        return key;
    }

    // Symbols before those they place, so that a class is complete before
    // it is checked: the level the layout keeps for each.
    uint32_t Rank(const TQ5Symbol* symbol)
    {
        if (const auto known = rank_.find(symbol); known != rank_.end())
            return known->second;
        ++FlattenRangeSteps;
        const uint32_t rank = layout_->NestingLevel(symbol);
        rank_.emplace(symbol, rank);
        return rank;
    }

    // The classes that placement `p` of a set placed by `m` (linear part,
    // `slack` from the true ones) at the translations `t` gives the set it
    // places.
    void Place(const TVorObject* p, const TVorMatrix& m, double slack, const double* t, int depth)
    {
        ++FlattenRangeSteps;
        const TQ5Symbol* placed = layout_->FindSymbol(p->SymbolIndex());
        if (!placed || depth >= TQ5Layout::kMaxHierarchyDepth)
            return;
        // What dissolves into nothing leaves no piece.
        if (complete_ && count_ && count_->LeavesNothing(p))
            return;
        const TVorObjectList* set = nullptr;
        double box[4];
        TVorMatrix linear;
        // The placement's own linear part, which carries the slack down.
        double own = 1;
        const auto widen = [&box, &slack](const TVorMatrix& c, double ox, double oy) {
            // The true translation lies within slack * |own shift| of c's.
            const double d = slack * std::max(std::fabs(ox), std::fabs(oy)) * (1 + 1e-12);
            box[0] = std::min(box[0], c.dx - d);
            box[1] = std::min(box[1], c.dy - d);
            box[2] = std::max(box[2], c.dx + d);
            box[3] = std::max(box[3], c.dy + d);
        };
        box[0] = box[1] = HUGE_VAL;
        box[2] = box[3] = -HUGE_VAL;
        if (p->Kind() == okSymbol) {
            const auto* instance = static_cast<const TDpSymbol*>(p);
            set = &SourceList(placed, instance);
            const TVorMatrix matrix = instance->GetMatrix();
            own = MatrixNorm(matrix.m11, matrix.m12, matrix.m21, matrix.m22);
            linear = TVorMatrix(&matrix, &m);
            widen(linear, matrix.dx, matrix.dy);
        } else {
            // The elements share their linear part; their translations are
            // affine in the element's place, so the corner elements give
            // their box.
            const auto* array = static_cast<const TDpArray*>(p);
            if (array->Magnification() == 0)
                return;
            set = &SourceList(placed, array->NumParams(), array->GetParameters());
            TVorMatrix element = array->ElementMatrix();
            own = MatrixNorm(element.m11, element.m12, element.m21, element.m22);
            const int columns = std::max(1, array->Columns()), rows = std::max(1, array->Rows());
            for (const int i : {0, columns - 1})
                for (const int j : {0, rows - 1}) {
                    array->ElementPosition(i, j, element.dx, element.dy);
                    linear = TVorMatrix(&element, &m);
                    widen(linear, element.dx, element.dy);
                }
        }
        const double moved[4] = {t[0] + box[0], t[1] + box[1], t[2] + box[2], t[3] + box[3]};
        linear.dx = linear.dy = 0;
        const double below = slack * own;
        // A one-level flatten checks its roots' records once per linear
        // part, as it copies them once per root.
        const bool exact = !complete_ || !count_ || count_->LeavesSizes(p);
        const auto [it, fresh] = index_.emplace(KeyOf(set, linear, exact), classes_.size());
        if (fresh) {
            // Without a walk further down, the order does not matter.
            const uint32_t rank = complete_ ? Rank(placed) : 0;
            classes_.push_back(
                {set, linear, {moved[0], moved[1], moved[2], moved[3]}, below, depth + 1, rank, false});
        } else {
            TPlacedClass& c = classes_[it->second];
            c.depth = std::max(c.depth, depth + 1);
            const TVorMatrix& l = c.linear;
            const double slackNow =
                below + MatrixNorm(linear.m11 - l.m11, linear.m12 - l.m12, linear.m21 - l.m21, linear.m22 - l.m22);
            // A box already checked that holds the new one, at no more
            // slack, adds nothing.
            const bool within = moved[0] >= c.t[0] && moved[1] >= c.t[1] && moved[2] <= c.t[2] &&
                                moved[3] <= c.t[3] && slackNow <= c.slack;
            if (within)
                return;
            c.slack = std::max(c.slack, slackNow);
            c.t[0] = std::min(c.t[0], moved[0]);
            c.t[1] = std::min(c.t[1], moved[1]);
            c.t[2] = std::max(c.t[2], moved[2]);
            c.t[3] = std::max(c.t[3], moved[3]);
        }
        TPlacedClass& c = classes_[it->second];
        if (!c.queued) {
            c.queued = true;
            queue_.push({c.rank, it->second});
        }
    }

    bool CheckClass(size_t index)
    {
        // Copied: placing the set's records may add classes.
        const TPlacedClass c = classes_[index];
        const TVorObjectList& source = *c.set;
        for (uint64_t at = 0; source.data && at < source.used;) {
            const TVorObject* r = source.Object(at);
            if (r->Length() == 0)
                break;
            at += r->Length();
            ++FlattenRangeSteps;
            if (r->Kind() == okParameter)
                continue;
            const bool reference = IsReference(r);
            if (reference && complete_) {
                Place(r, c.linear, c.slack, c.t, c.depth);
                continue;
            }
            const TQ5Symbol* child = reference ? layout_->FindSymbol(r->SymbolIndex()) : nullptr;
            // The corners moved out by what the slack may move the record.
            double d = 0;
            if (c.slack > 0) {
                double box[4] = {HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
                if (reference)
                    PlacementBounds(r, child, box);
                else
                    r->GetMinMax(box);
                if (box[0] <= box[2] && box[1] <= box[3])
                    d = c.slack * Reach(box);
            }
            const double t[4] = {c.t[0] - d, c.t[1] - d, c.t[2] + d, c.t[3] + d};
            for (const int i : {0, 2})
                for (const int j : {1, 3}) {
                    // A point (or a line) of translations has fewer corners.
                    if ((i == 2 && t[2] == t[0]) || (j == 3 && t[3] == t[1]))
                        continue;
                    TVorMatrix m = c.linear;
                    m.dx = t[i];
                    m.dy = t[j];
                    if (fit_ = MappedRecordFit(r, child, m); fit_ != TFieldFit::Holds)
                        return false;
                }
        }
        return true;
    }

    const TQ5Layout* layout_;
    bool complete_;
    TFlattenCount* count_;
    TFieldFit fit_ = TFieldFit::Holds;
    std::vector<TPlacedClass> classes_;
    std::unordered_map<TKey, size_t, THash> index_;
    std::unordered_map<const TQ5Symbol*, uint32_t> rank_;
    std::priority_queue<TQueued, std::vector<TQueued>, std::greater<TQueued>> queue_;
};

// Whether dissolving the placements `roots` (all the way down when
// `complete`, by one level otherwise) puts every piece within the
// coordinate range with its fields whole; otherwise shows the refusal,
// which speaks of `subject`. `count` as for TPiecesCheck.
bool PiecesInRange(const TQ5Layout* layout, const std::vector<const TVorObject*>& roots, bool complete,
                   TFitSubject subject = TFitSubject::Selection, TFlattenCount* count = nullptr)
{
    TPiecesCheck check(layout, complete, count);
    for (const TVorObject* r : roots)
        check.AddRoot(r);
    const bool holds = check.Run();
    FlattenRangeClasses = check.Classes();
    return holds || AcceptFit(check.Fit(), subject);
}

// The refusal of a flatten that found no room: "Not enough memory to
// flatten the layout. Nothing was changed."
std::string NoRoomToFlatten(const char* what)
{
    return std::string("Not enough memory to flatten the ") + what + ". Nothing was changed.";
}

// Whether the flatten may go on: one that would hold more than the memory
// may fill, or put a piece beyond the coordinate range, is refused with a
// message before anything changes. The count made for it, which the
// flatten goes on with; null when refused. `converted`: the records left
// are converted into polygons after.
std::unique_ptr<TFlattenCount> FlattenBounded(TQ5Symbol* s, TFlattenReach reach, bool converted = false)
{
    auto count = std::make_unique<TFlattenCount>(s->Layout, reach, converted);
    const char* what = reach == TFlattenReach::Symbol ? "layout" : "selection";
    const TFlattenNeed need = count->Need(s);
    if (!FlattenFits(need, what))
        return nullptr;
    if (!s->Layout)
        return count;
    // The placements dissolved: the chosen ones, and in a complete flatten
    // those inside chosen groups (and scripts given way to). A one-level
    // flatten makes instances of an array, which lie within its box.
    const bool whole = reach == TFlattenReach::Symbol, complete = reach != TFlattenReach::OneLevel;
    const bool scripts = reach == TFlattenReach::SelectionScripts || converted;
    std::vector<const TVorObject*> roots;
    bool opened = false;
    // The undo records of the chosen records themselves, which the count
    // does not weigh: a copy when a mark of theirs changes and when they
    // go (or their members are released), and the step's own words.
    uint64_t own = 8;
    bool chosen = false;
    for (const TVorObject* r = s->GetObjectList(); r && r->Length(); r = r->NextObject()) {
        const bool member = r->HasFlag(ofMember);
        chosen = member ? chosen : whole || r->IsSelected();
        if (chosen)
            own += 2 * (uint64_t{r->Length()} + 2);
        if (!member) {
            opened = chosen && complete && (r->Kind() == okGroup || (scripts && r->Kind() == okScript));
            if (chosen && (r->Kind() == okSymbol || (complete && r->Kind() == okArray)))
                roots.push_back(r);
        } else if (opened && IsReference(r)) {
            roots.push_back(r);
        }
    }
    if (!PiecesInRange(s->Layout, roots, complete, whole ? TFitSubject::Flattened : TFitSubject::Selection,
                       count.get()))
        return nullptr;
    // What the flatten must hold is made room for before anything changes:
    // its records in the list and, unless a conversion follows (whose own
    // holdings are weighed with them), its undo records, so that neither
    // list must grow on the way and the undo records stay whole to take
    // the flatten back with, should a piece still not find room.
    const uint64_t undo = converted ? 0 : own + (need.bytes - std::min(need.bytes, need.list)) / 8;
    TQ5UndoList* list = s->UndoList;
    const auto undoFits = [list, undo] {
        return !list->Recording || undo == 0 || uint64_t{list->Top} + undo < list->Capacity;
    };
    if (!undoFits())
        list->PreAlloc(static_cast<uint32_t>(std::min<uint64_t>(undo + 1, UINT32_MAX)));
    if (!s->ReserveObjects(need.list / 8) || !undoFits()) {
        ShowQ6Error(NoRoomToFlatten(what));
        return nullptr;
    }
    return count;
}

// Runs `walk`, which dissolves placements in `s`, as one change made whole
// or not at all. A record the list could not grow for, or a piece whose
// fields did not take what it was placed to write, takes back everything
// the walk changed (replayed from the undo records it made), and the
// refusal says why. The marks the walks leave on records go too, and the
// records selected before are selected again.
bool WholeOrNothing(TQ5Symbol* s, const char* what, TFitSubject subject, const std::function<void()>& walk)
{
    const TQ5UndoList::TMark mark = s->UndoList->Mark();
    const uint64_t failures = s->StoreFailures;
    TFieldFit fit = TFieldFit::Holds;
    {
        vorrec::TFitWatch watch;
        walk();
        fit = watch.Fit();
    }
    if (s->StoreFailures == failures && fit == TFieldFit::Holds)
        return true;
    const bool restored = s->UndoList->RollBack(mark);
    for (TVorObject* r = s->GetObjectList(); r; r = r->NextObject()) {
        const bool selected = r->IsSelected() || r->HasFlag(ofMarked);
        r->SetFlags(static_cast<uint8_t>(r->Flags() & ~(ofMarked | kPieceMark | kDissolved)));
        r->SetFlag(ofSelected, selected);
    }
    if (TQ5SymbolExtra* e = s->MadeExtra())
        e->SingleSelected = nullptr;
    s->EvaluateSelection();
    ShowStoreCause(s->UpdateSubsymbolList());
    if (!restored)
        ShowQ6Error(std::string("Not enough memory to flatten the ") + what +
                    " whole; what was flattened stays, and its undo history is lost.");
    else if (s->StoreFailures != failures)
        ShowQ6Error(NoRoomToFlatten(what));
    else
        AcceptFit(fit, subject);
    return false;
}

} // namespace

void TQ5Symbol::ExplodeArray()
{
    if (!objects_.data || objects_.count == 0)
        return;
    TVorObject* first = GetFirstSelectedObject();
    if (!first || first->Kind() != okArray || !FlattenBounded(this, TFlattenReach::OneLevel))
        return;
    if (!WholeOrNothing(this, "selection", TFitSubject::Selection, [this] {
            uint64_t from = 0;
            ExplodeArrayAt(this, objects_.Offset(GetFirstSelectedObject()), &from, false);
        }))
        return;
    EvaluateSelection();
    ShowStoreCause(UpdateSubsymbolList());
}

void TQ5Symbol::Ungroup()
{
    TVorObject* group = GetFirstSelectedObject();
    if (NumSelected != 1 || !group || group->Kind() != okGroup)
        return;
    UngroupAt(this, objects_.Offset(group));
    if (TQ5SymbolExtra* e = MadeExtra())
        e->SingleSelected = nullptr;
    EvaluateSelection();
}

void TQ5Symbol::ExplodeScript()
{
    TVorObject* script = GetFirstSelectedObject();
    if (!script || script->Kind() != okScript)
        return;
    ExplodeScriptAt(this, objects_.Offset(script));
    if (TQ5SymbolExtra* e = MadeExtra())
        e->SingleSelected = nullptr;
    EvaluateSelection();
}

bool TQ5Symbol::Uncombine(TDpSymbol* instance)
{
    if (!instance || !objects_.data)
        return false;
    if (Layout && !instance->HasFlag(ofMember) && !PiecesInRange(Layout, {instance}, false))
        return false;
    bool dissolved = false;
    if (!WholeOrNothing(this, "selection", TFitSubject::Selection, [&] {
            uint64_t from = 0;
            dissolved = UncombineAt(this, objects_.Offset(instance), &from, false);
        }) ||
        !dissolved)
        return false;
    EvaluateSelection();
    ShowStoreCause(UpdateSubsymbolList());
    return true;
}

bool TQ5Symbol::UncombineInstancesInRange(int32_t index) const
{
    if (!Layout)
        return true;
    std::vector<const TVorObject*> roots;
    for (const TVorObject* r = GetObjectList(); r && r->Length(); r = r->NextObject())
        if (IsReference(r) && r->SymbolIndex() == index)
            roots.push_back(r);
    return PiecesInRange(Layout, roots, false, TFitSubject::Instances);
}

bool TQ5Symbol::UncombineInstances(int32_t index)
{
    return WholeOrNothing(this, "instances", TFitSubject::Instances, [this, index] {
        // One walk: an instance and every element of an array give way to
        // copies of the placed records appended at the end, and the dissolved
        // placements go together when it ends, so that a grid of millions is
        // not moved once per element. A composite holding a use leaves its
        // members where it stood, and the walk goes on at its place.
        bool dissolved = false;
        uint64_t at = 0;
        // A record the list found no room for ends the walk where it is.
        const uint64_t failures = StoreFailures;
        while (objects_.data && at < objects_.used && StoreFailures == failures) {
            TVorObject* r = objects_.Object(at);
            if (r->Length() == 0)
                break;
            const bool own = !r->HasFlag(ofMember) && !r->HasFlag(kDissolved);
            uint64_t from = 0;
            if (own && IsReference(r) && r->SymbolIndex() == index) {
                const TReach reach{};
                if (r->Kind() == okSymbol) {
                    dissolved = UncombineAt(this, at, &from, true, reach) || dissolved;
                } else {
                    // Elements that cannot be dissolved stay instances.
                    if (!ExpandArrayAt(this, at, &from, reach))
                        ExplodeArrayAt(this, at, &from, true);
                    dissolved = true;
                }
            } else if (own && r->IsGroupObject() && UncombineInstancesGroup(index, r)) {
                DeSelectAll();
                r->Select();
                EvaluateSelection();
                if (r->Kind() == okScript)
                    ExplodeScript();
                else
                    Ungroup();
                continue;
            }
            at = OffsetBehind(objects_, objects_.Object(at));
        }
        DeSelectAll();
        if (dissolved && StoreFailures == failures) {
            for (TVorObject* r = GetObjectList(); r; r = r->NextObject())
                if (r->HasFlag(kDissolved)) {
                    r->SetFlag(kDissolved, false);
                    r->Select();
                }
            if (TQ5SymbolExtra* e = MadeExtra())
                e->SingleSelected = nullptr;
            EvaluateSelection();
            DeleteSelection(false);
        }
        EvaluateSelection();
        ShowStoreCause(UpdateSubsymbolList());
    });
}

void TQ5Symbol::Uncombine()
{
    TVorObject* first = GetFirstSelectedObject();
    if (NumSelected == 1 && first && first->Kind() == okSymbol)
        Uncombine(static_cast<TDpSymbol*>(first));
}

bool TQ5Symbol::FlattenTopLevel()
{
    return FlattenBounded(this, TFlattenReach::OneLevel) &&
           WholeOrNothing(this, "selection", TFitSubject::Selection, [this] { DissolveSelection(this, nullptr, false); });
}

bool TQ5Symbol::UncombineAll(bool scripts, bool converted)
{
    const auto count =
        FlattenBounded(this, scripts ? TFlattenReach::SelectionScripts : TFlattenReach::Selection, converted);
    return count && WholeOrNothing(this, "selection", TFitSubject::Selection,
                                   [&] { DissolveSelection(this, count.get(), scripts); });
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
    const auto count = FlattenBounded(this, TFlattenReach::Symbol);
    if (!count)
        return false;
    return WholeOrNothing(this, "layout", TFitSubject::Flattened, [&] {
        // The walk records each dissolved record as selected, which is how
        // a flatten of the user's selection finds it. Here the selection
        // is the command's own: every mark it changes is recorded first, so
        // that undo gives each record back as it was.
        for (TVorObject* r = GetObjectList(); r; r = r->NextObject()) {
            const bool select = dissolvable(r);
            if (r->IsSelected() != select) {
                UndoList->ObjectChanged(objects_.Offset(r), r);
                r->SetFlag(ofSelected, select);
            }
        }
        if (TQ5SymbolExtra* e = MadeExtra())
            e->SingleSelected = nullptr;
        EvaluateSelection();
        const uint64_t reserve = GrowthReserve;
        GrowthReserve = reserve * 100;
        DissolveSelection(this, count.get(), false);
        GrowthReserve = reserve;
    });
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
    ReplaceInstances(oldName, newName);
}

void TQ5Symbol::ReplaceInstances(const std::string& oldName, const std::string& newName)
{
    if (!Layout)
        return;
    const TQ5Symbol* replaced = Layout->FindSymbol(oldName);
    const TQ5Symbol* replacement = Layout->FindSymbol(newName);
    if (!replaced || !replacement || !ShowStoreCause(Layout->AdmitPlacements(this, {replacement})))
        return;
    // Each placement is let in as it will stand, the new child's box where
    // it lies, before the first is written: one refused changes nothing.
    const TQ5UndoList::TMark mark = UndoList->Mark();
    TQ5ListRebuild rebuild(this);
    std::vector<uint64_t> placement;
    for (TVorObject* r = GetObjectList(); r; r = r->NextObject()) {
        if (!r->IsSelected() || !IsReference(r) || r->SymbolIndex() != replaced->Index)
            continue;
        placement.assign(r->Words(), r->Words() + r->Length());
        placement.push_back(0);
        auto* replacing = reinterpret_cast<TVorObject*>(placement.data());
        replacing->SetSymbolIndex(replacement->Index);
        rebuild.Change(objects_.Offset(r), vorrec::Build([replacing] { return replacing; }), true);
    }
    if (const TStored finished = rebuild.Finish(); !finished.Stored()) {
        UndoList->TakeBack(mark);
        ShowStoreCause(finished);
        return;
    }
    EvaluateSelection();
    ShowStoreCause(UpdateSubsymbolList());
}

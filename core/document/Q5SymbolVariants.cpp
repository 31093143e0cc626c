// The variants of a parameterised symbol: one complete copy of its contents
// per distinct set of parameter values that its instances use, set 0 being
// the default data that the user edits and that undo records.

#include "core/document/Q5Symbol.h"
#include "core/document/Q5SymbolOwnList.h"

#include "components/KtDialogs.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5UndoList.h"
#include "core/objects/DpParameter.h"
#include "core/objects/DpSymbol.h"
#include "core/objects/VorObject.h"
#include "foundation/KtStackRoom.h"

#include <QString>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <vector>

namespace {

// Finds, shows and rebuilds the record sets that a symbol's instances refer to by their parameter
// values. An instance's values, completed by the defaults, are looked up in AltData, and AltBounds
// holds the extents under the same index. While a set is shown, objects_ shares its buffer, so
// equal data pointers tell which set that is. RefreshParameters goes back to set 0, scans the
// layout's instances, frees unused sets and builds the ones still needed. EnumerateAltData then
// numbers the variants, and GetAltIndex hands those numbers out.
bool IsParameter(const TVorObject* r)
{
    return r && r->Kind() == okParameter;
}

constexpr size_t kNameOffset = 8;
constexpr size_t kNameBytes = TDpParameter::kNameUnits * 2;

bool SameName(const TVorObject* a, const TVorObject* b)
{
    return std::memcmp(a->Bytes() + kNameOffset, b->Bytes() + kNameOffset, kNameBytes) == 0;
}

// The first record of a set's buffer, or null for a set without records.
const TVorObject* FirstRecord(const TVorObjectList& list)
{
    return (list.data && list.count) ? reinterpret_cast<const TVorObject*>(list.data) : nullptr;
}

} // namespace

// Compares the leading parameters of two lists in step, by position and exact value; names are not
// looked at. Both runs must end together: values 1, 2 against 1 differ at the second step, where
// only one side still has a parameter. Two lists without parameters, null included, count as
// equal.
bool IsEqual(const TVorObject* a, const TVorObject* b)
{
    for (;;) {
        const bool pa = IsParameter(a);
        const bool pb = IsParameter(b);
        if (!pa && !pb)
            return true;
        if (pa != pb)
            return false;
        if (static_cast<const TDpParameter*>(a)->Value() != static_cast<const TDpParameter*>(b)->Value())
            return false;
        a = a->NextObject();
        b = b->NextObject();
    }
}

// Values are matched by name, so they may come in another order and be incomplete. With w = 1, l =
// 2 in the complete set and only l = 5 given, the result is 1, 5. A given name that the complete
// set lacks is dropped, and of a name given twice the later value stays.
void FillParameterSet(TDpParameter* complete, const TDpParameter* given)
{
    for (const TVorObject* g = given; IsParameter(g); g = g->NextObject()) {
        for (TVorObject* c = complete; IsParameter(c); c = c->NextObject()) {
            if (SameName(c, g)) {
                c->SetDbl(72, static_cast<const TDpParameter*>(g)->Value());
                break;
            }
        }
    }
}

std::array<double, 4> TQ5Symbol::VariantBounds(const TDpParameter* params) const
{
    if (!params || CExtra().NumAltData == 0 || !CExtra().AltBounds)
        return {Xmin, Ymin, Xmax, Ymax};
    const int32_t i = GetAltDataIndex(params);
    // Set 0 and values without a match (-1) both end up with the symbol's own extents.
    if (i < 1 || static_cast<uint32_t>(i) >= CExtra().NumAltData || !CExtra().AltBounds[i])
        return {Xmin, Ymin, Xmax, Ymax};
    const AltDataBounds& b = *CExtra().AltBounds[i];
    return {b.xmin, b.ymin, b.xmax, b.ymax};
}

// Tries the values as they stand first, which needs no memory, and only then a copy completed by
// name. With defaults 1, 2 and an instance that gives just the second parameter as 5, the first
// pass fails on the length and the second one finds the set 1, 5. Returns -1 without a table or a
// match.
int32_t TQ5Symbol::GetAltDataIndex(const TDpParameter* set) const
{
    if (!CExtra().AltData || CExtra().NumAltData == 0)
        return -1;
    for (uint32_t i = 0; i < CExtra().NumAltData; ++i)
        if (IsEqual(set, FirstRecord(CExtra().AltData[i])))
            return static_cast<int32_t>(i);
    // The given values completed by the defaults of set 0.
    std::vector<uint64_t> complete;
    for (const TVorObject* p = FirstRecord(CExtra().AltData[0]); IsParameter(p); p = p->NextObject())
        complete.insert(complete.end(), p->Words(), p->Words() + p->Length());
    // The zero word ends the copied records; without it the walks over them would run past the
    // vector.
    complete.push_back(0);
    auto* first = reinterpret_cast<TDpParameter*>(complete.data());
    FillParameterSet(first, set);
    for (uint32_t i = 0; i < CExtra().NumAltData; ++i)
        if (IsEqual(first, FirstRecord(CExtra().AltData[i])))
            return static_cast<int32_t>(i);
    return -1;
}

TVorObject* TQ5Symbol::GetFirstObject(const TDpParameter* params) const
{
    if (!params || CExtra().NumAltData == 0)
        return GetObjectList();
    const int32_t i = GetAltDataIndex(params);
    // Values without a set give null, not the default data, so a caller's walk simply finds
    // nothing.
    if (i < 0)
        return nullptr;
    // Set 0's entry may lag behind the list that shows it.
    if (CExtra().AltData[i].data == objects_.data)
        return GetObjectList();
    return const_cast<TVorObject*>(FirstRecord(CExtra().AltData[i]));
}

// Writes eight doubles to xy: the four corners in order around the box, from (xmin, ymin) by way
// of (xmax, ymin). Each corner goes through the instance's matrix, so a rotated instance gives a
// rotated outline and not an upright box around it.
void TQ5Symbol::GetInstanceOutline(double* xy, const TDpSymbol* instance) const
{
    double xmin = Xmin, ymin = Ymin, xmax = Xmax, ymax = Ymax;
    if (instance->NumParams() > 0 && CExtra().NumAltData > 0 && CExtra().AltBounds) {
        // An instance's parameters are the records directly behind it, hence the check of
        // NumParams before this step.
        const auto* params = static_cast<const TDpParameter*>(instance->NextObject());
        const int32_t i = GetAltDataIndex(params);
        if (i >= 1 && CExtra().AltBounds[i]) {
            xmin = CExtra().AltBounds[i]->xmin;
            xmax = CExtra().AltBounds[i]->xmax;
            ymin = CExtra().AltBounds[i]->ymin;
            ymax = CExtra().AltBounds[i]->ymax;
        }
    }
    const double corners[8] = {xmin, ymin, xmax, ymin, xmax, ymax, xmin, ymax};
    std::memcpy(xy, corners, sizeof corners);
    instance->GetMatrix().Transform(xy, 4);
}

// ---------------------------------------------------------------- complete sets

namespace {

// Set 0, the default data: the objects list while it shows set 0.
const TVorObjectList& DefaultList(const TQ5Symbol& s)
{
    return (s.CExtra().AltData && OwnList(s).data != s.CExtra().AltData[0].data) ? s.CExtra().AltData[0] : OwnList(s);
}

// The set that the objects list shows, -1 for none.
int32_t ShownSet(const TQ5Symbol& s)
{
    // An entry without a buffer is passed over, as its null pointer would otherwise match an empty
    // objects list.
    for (uint32_t k = 0; k < s.CExtra().NumAltData; ++k)
        if (s.CExtra().AltData[k].data && s.CExtra().AltData[k].data == OwnList(s).data)
            return static_cast<int32_t>(k);
    return -1;
}

std::u16string ParameterName(const TVorObject* p)
{
    return static_cast<const TDpParameter*>(p)->Name();
}

std::string Utf8(const std::u16string& s)
{
    return QString::fromStdU16String(s).toStdString();
}

// printf's "%lf" without the locale.
std::string Fixed6(double v)
{
    // The longest finite double in this format has a sign, 309 digits, a point and 6 decimals, 317
    // characters, so the conversion cannot run out of room and its error code need not be checked.
    char buffer[400];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, 6);
    return std::string(buffer, r.ptr);
}

// Both sides come from GetInstanceParams and thus have the parameters in the order of the
// defaults, which the comparison by position relies on.
bool Contains(const std::vector<std::vector<uint64_t>>& sets, const std::vector<uint64_t>& set)
{
    for (const auto& s : sets)
        if (IsEqual(reinterpret_cast<const TVorObject*>(s.data()), reinterpret_cast<const TVorObject*>(set.data())))
            return true;
    return false;
}

} // namespace

// Builds the full value set of an instance: the default parameter records with the instance's
// values put in, closed by a zero word. An empty result means that the symbol or the instance has
// no parameters, and RefreshParameters counts such an instance as a user of set 0.
std::vector<uint64_t> TQ5Symbol::GetInstanceParams(const TDpSymbol* instance) const
{
    const TVorObject* given = instance->NextObject();
    const TVorObject* first = FirstRecord(DefaultList(*this));
    if (!IsParameter(first) || !IsParameter(given))
        return {};
    std::vector<uint64_t> complete;
    for (const TVorObject* p = first; IsParameter(p); p = p->NextObject())
        complete.insert(complete.end(), p->Words(), p->Words() + p->Length());
    complete.push_back(0);
    FillParameterSet(reinterpret_cast<TDpParameter*>(complete.data()), static_cast<const TDpParameter*>(given));
    return complete;
}

// ---------------------------------------------------------------- showing a set

void TQ5Symbol::SelectAltData(int32_t set)
{
    if (!CExtra().AltData || set < 0 || static_cast<uint32_t>(set) >= CExtra().NumAltData)
        return;
    RecordsChanged();
    // Edits change the count and length in objects_ alone, so they are copied back before another
    // set replaces them; otherwise coming back to set 0 would bring old fields.
    if (objects_.data == CExtra().AltData[0].data)
        CExtra().AltData[0] = objects_;
    // Only the list's fields are copied; the buffer is shared with the table entry from here on.
    objects_ = CExtra().AltData[set];
    if (CExtra().AltBounds && CExtra().AltBounds[set]) {
        Xmin = CExtra().AltBounds[set]->xmin;
        Xmax = CExtra().AltBounds[set]->xmax;
        Ymin = CExtra().AltBounds[set]->ymin;
        Ymax = CExtra().AltBounds[set]->ymax;
    }
    // Only the default data is ever recorded.
    UndoList->SetRecording(set == 0);
}

// Returns true when SelectAltData had to switch to another set, false when the right one was
// already shown or there is no table. A null set asks for the default data.
bool TQ5Symbol::SelectParameters(const TDpParameter* set)
{
    if (DefinitionChanged)
        RefreshParameters();
    if (!CExtra().AltData)
        return false;
    auto showDefault = [this] {
        if (objects_.data == CExtra().AltData[0].data)
            return false;
        SelectAltData(0);
        return true;
    };
    if (!set)
        return showDefault();
    int32_t i = GetAltDataIndex(set);
    if (i == -1) {
        // Values unknown to the table may belong to an instance that came after the last rebuild.
        // Setting the flag makes RefreshParameters drop the variants and collect the value sets
        // from the layout again; only if the second lookup fails too is the instance reported and
        // the default data shown.
        DefinitionChanged = 1;
        RefreshParameters();
        if (!CExtra().AltData)
            return false;
        i = GetAltDataIndex(set);
        if (i == -1) {
            ShowQ6Error("Symbol instance with invalid parameter values.\nThe parameters were ignored.");
            return showDefault();
        }
    }
    if (CExtra().AltData[i].data == objects_.data)
        return false;
    SelectAltData(i);
    return true;
}

// ---------------------------------------------------------------- rebuilding the variants

void TQ5Symbol::RefreshParameters()
{
    // Parameters lead the list, so a first record of another kind means that there is nothing to
    // vary.
    if (!IsParameter(GetObjectList()))
        return;
    RecordsChanged();
    if (CExtra().AltData) {
        const int32_t shown = ShownSet(*this);
        if (shown != 0)
            ShowQ6Error("RefreshParameters: Default dataset not selected in symbol \"" + Name + "\"");
        // Whatever the list shows keeps its current fields.
        if (shown >= 0)
            CExtra().AltData[shown] = objects_;
        // Variants are made from the default data, so set 0 has to be in the list before anything
        // is compared or copied.
        objects_ = CExtra().AltData[0];
        RecordsChanged();
        if (CExtra().AltBounds && CExtra().AltBounds[0]) {
            Xmin = CExtra().AltBounds[0]->xmin;
            Xmax = CExtra().AltBounds[0]->xmax;
            Ymin = CExtra().AltBounds[0]->ymin;
            Ymax = CExtra().AltBounds[0]->ymax;
        }
        UndoList->SetRecording(true);
    }
    // The bounds go before the variants, because dropVariants resets the count that this loop
    // needs.
    if (CExtra().AltBounds) {
        for (uint32_t k = 0; k < CExtra().NumAltData; ++k)
            delete CExtra().AltBounds[k];
        delete[] CExtra().AltBounds;
        Extra().AltBounds = nullptr;
    }
    // Starts at 1, since the buffer of set 0 is the one that objects_ holds and must live on.
    auto dropVariants = [this] {
        for (uint32_t k = 1; k < CExtra().NumAltData; ++k)
            CExtra().AltData[k].FreeData();
        delete[] CExtra().AltData;
        Extra().AltData = nullptr;
        if (TQ5SymbolExtra* e = MadeExtra())
            e->NumAltData = 0;
    };
    // Variants built from an older definition are of no use, so all go and each value set in use
    // is built anew. Without the flag, sets that are still used survive and only missing ones are
    // made.
    if (DefinitionChanged) {
        if (CExtra().AltData)
            dropVariants();
        DefinitionChanged = 0;
    }

    // Which existing sets the instances of the layout use, and which value
    // sets they use that no set has yet.
    const uint32_t existing = CExtra().NumAltData;
    // One entry at least, as uses of the default data are counted in used[0] even when there is no
    // table yet.
    std::vector<int32_t> used(std::max<uint32_t>(existing, 1), 0);
    std::vector<std::vector<uint64_t>> fresh;
    const TVorObject* defaults = GetObjectList();
    // Sorts one record of a placing symbol: an instance of this symbol either adds to the use of
    // an existing set or puts its values into fresh, once per distinct set. With the default 1, no
    // table and instances using 1, 2, 2 and 3, used[0] becomes 1 and fresh holds 2 and 3, which
    // makes three sets.
    auto examine = [&](const TVorObject* r) {
        if (r->Kind() != okSymbol || r->SymbolIndex() != Index)
            return;
        std::vector<uint64_t> set = GetInstanceParams(static_cast<const TDpSymbol*>(r));
        if (set.empty()) {
            ++used[0];
            return;
        }
        const auto* first = reinterpret_cast<const TVorObject*>(set.data());
        // Without a table GetAltDataIndex finds nothing, not even the defaults, so these are
        // compared with the list itself.
        if (existing) {
            const int32_t i = GetAltDataIndex(reinterpret_cast<const TDpParameter*>(first));
            if (i >= 0)
                ++used[static_cast<size_t>(i)];
            else if (!Contains(fresh, set))
                fresh.push_back(std::move(set));
        } else if (IsEqual(first, defaults)) {
            ++used[0];
        } else if (!Contains(fresh, set)) {
            fresh.push_back(std::move(set));
        }
    };
    for (TQ5Symbol* s = Layout ? Layout->Symbols : nullptr; s; s = s->Next) {
        if (s == this || !s->GetObjectList() || !s->ContainsSubsymbol(Index))
            continue;
        for (const TVorObject* r = s->GetObjectList(); r; r = r->NextObject())
            examine(r);
        // Variants of a placing symbol can hold instances with other values than its default data
        // does. The one it shows at the moment was covered by the walk above.
        for (uint32_t k = 1; k < s->CExtra().NumAltData; ++k)
            if (s->CExtra().AltData[k].data != OwnList(*s).data)
                for (const TVorObject* r = FirstRecord(s->CExtra().AltData[k]); r; r = r->NextObject())
                    examine(r);
    }

    // Set 0 stays whether or not an instance uses it, so the count begins at 1.
    uint32_t kept = 1;
    for (uint32_t k = 1; k < existing; ++k) {
        if (used[k] == 0)
            CExtra().AltData[k].FreeData();
        else
            ++kept;
    }
    // With set 0 alone no table is kept; the other methods take a missing table as a symbol
    // without variants.
    if (kept + fresh.size() < 2) {
        if (CExtra().AltData) {
            CExtra().AltData[0] = objects_;
            dropVariants();
        }
        UndoList->SetRecording(true);
        ShowStoreCause(UpdateSubsymbolList());
        return;
    }

    // Set 0, the kept sets in their old order, then one set per new value
    // set: a copy of the default data with the values put in and its
    // scripts run again. A copy that cannot get memory is left out, so
    // every set present is complete.
    std::vector<TVorObjectList> sets{objects_};
    for (uint32_t k = 1; k < existing; ++k)
        if (CExtra().AltData[k].data)
            sets.push_back(CExtra().AltData[k]);
    // Frees the table only; the buffers of its entries live on in sets.
    delete[] CExtra().AltData;
    Extra().AltData = nullptr;
    Extra().NumAltData = 0;
    // The work on the copies must not get into the undo list, whose offsets refer to the default
    // data.
    UndoList->SetRecording(false);
    const TVorObjectList base = objects_;
    for (const auto& set : fresh) {
        TVorObjectList copy;
        if (!copy.AllocMore(base.capacity, 0))
            continue;
        // One word more than used, to take along the word that ends the list: 10 used words make
        // 88 bytes.
        std::memcpy(copy.data, base.data, static_cast<size_t>(base.used + 1) * 8);
        copy.count = base.count;
        copy.used = base.used;
        TVorObject* target = copy.Object(0);
        const TVorObject* source = reinterpret_cast<const TVorObject*>(set.data());
        for (; IsParameter(source); source = source->NextObject()) {
            if (!IsParameter(target)) {
                if (Layout)
                    Layout->ShowMemoMessage(std::string("Incorrect number of parameters."));
                break;
            }
            // A record of another length would overwrite its neighbour or leave a gap, so it is
            // passed over and the copy keeps its default there.
            if (target->Length() == source->Length())
                std::memcpy(target->Words(), source->Words(), size_t{source->Length()} * 8);
            target = target->NextObject();
        }
        // CheckData works on objects_, so the copy stands in for it meanwhile. What is stored
        // afterwards is objects_ and not copy, because the buffer and its fields may have changed,
        // and base puts the default data back.
        objects_ = copy;
        CheckData();
        sets.push_back(objects_);
        objects_ = base;
    }
    Extra().AltData = new TVorObjectList[sets.size()];
    std::copy(sets.begin(), sets.end(), CExtra().AltData);
    Extra().NumAltData = static_cast<uint32_t>(sets.size());
    objects_ = CExtra().AltData[0];
    RecordsChanged();
    UndoList->SetRecording(true);

    ShowStoreCause(UpdateSubsymbolList());
    // The new variants may place their children with values that have no set yet, so each child
    // goes through the same rebuild.
    for (uint32_t i = 0; i < NumSubsymbols; ++i)
        if (TQ5Symbol* child = ResolveChild(Subsymbols[i]))
            // Once per level of parameterised symbols placing others.
            ktstack::WithRoom([&] { child->RefreshParameters(); });

    Extra().AltBounds = new AltDataBounds*[CExtra().NumAltData];
    // Every set starts with the symbol's present extents, and clearing BoundsValid marks them as
    // out of date before UpdateSymbolBounds runs.
    for (uint32_t k = 0; k < CExtra().NumAltData; ++k)
        CExtra().AltBounds[k] = new AltDataBounds{Index, Xmin, Xmax, Ymin, Ymax};
    BoundsValid = 0;
    TInstanceLayoutScope scope(Layout);
    UpdateSymbolBounds();
}

// ---------------------------------------------------------------- writing variants

void TQ5Symbol::EnumerateAltData(int32_t& counter)
{
    if (DefinitionChanged)
        RefreshParameters();
    for (uint32_t k = 1; k < CExtra().NumAltData; ++k) {
        if (CExtra().AltBounds && CExtra().AltBounds[k])
            CExtra().AltBounds[k]->altIndex = counter;
        ++counter;
    }
}

// Relies on EnumerateAltData having run since the last rebuild, which replaces the bounds entries
// and the numbers in them. The default set, a null set and, after an error message, values without
// a match all give Index.
int32_t TQ5Symbol::GetAltIndex(const TDpParameter* set)
{
    if (!set || !CExtra().AltData)
        return Index;
    const int32_t i = GetAltDataIndex(set);
    if (i == -1) {
        std::string text = "Symbol instance of symbol '" + Name + "' with invalid parameter values!\n";
        for (const TVorObject* p = set; IsParameter(p); p = p->NextObject())
            text += " " + Utf8(ParameterName(p)) + " = " + Fixed6(static_cast<const TDpParameter*>(p)->Value()) + "\n";
        text += "The parameters were ignored.";
        ShowQ6Error(text);
        return Index;
    }
    if (i == 0 || !CExtra().AltBounds || !CExtra().AltBounds[i])
        return Index;
    return CExtra().AltBounds[i]->altIndex;
}

// Takes over the other symbol's record buffer as the last set of this one, without copying: a
// symbol with three sets has four afterwards, the new one at index 3.
void TQ5Symbol::ImportAsAltData(TQ5Symbol* other)
{
    RecordsChanged();
    other->RecordsChanged();
    if (CExtra().AltBounds) {
        if (CExtra().AltBounds[0]) {
            Xmin = CExtra().AltBounds[0]->xmin;
            Xmax = CExtra().AltBounds[0]->xmax;
            Ymin = CExtra().AltBounds[0]->ymin;
            Ymax = CExtra().AltBounds[0]->ymax;
        }
        for (uint32_t k = 0; k < CExtra().NumAltData; ++k)
            delete CExtra().AltBounds[k];
        delete[] CExtra().AltBounds;
        Extra().AltBounds = nullptr;
    }
    std::vector<TVorObjectList> sets{objects_};
    // The list itself is already in sets as set 0, so an entry that shares its buffer must not go
    // in a second time.
    for (uint32_t k = 1; k < CExtra().NumAltData; ++k)
        if (CExtra().AltData[k].data && CExtra().AltData[k].data != objects_.data)
            sets.push_back(CExtra().AltData[k]);
    sets.push_back(OwnList(*other));
    // The buffer now belongs to this symbol's sets.
    OwnList(*other).data = nullptr;
    OwnList(*other).capacity = 0;
    if (TQ5SymbolExtra* e = other->MadeExtra())
        e->SingleSelected = nullptr;
    delete[] CExtra().AltData;
    Extra().AltData = new TVorObjectList[sets.size()];
    std::copy(sets.begin(), sets.end(), CExtra().AltData);
    Extra().NumAltData = static_cast<uint32_t>(sets.size());
    objects_ = CExtra().AltData[0];
    Extra().AltBounds = new AltDataBounds*[CExtra().NumAltData];
    for (uint32_t k = 0; k < CExtra().NumAltData; ++k)
        CExtra().AltBounds[k] = new AltDataBounds{Index, Xmin, Xmax, Ymin, Ymax};
    BoundsValid = 0;
    TInstanceLayoutScope scope(Layout);
    UpdateSymbolBounds();
}

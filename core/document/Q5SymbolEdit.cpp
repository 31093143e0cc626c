// Geometric edits of the records in a symbol: replacing, inserting, moving,
// rotating, scaling, transforming, growing and shrinking records, groups and
// the selection, layer assignment, origin changes, range selection and cross
// sections. The kinds compute the new geometry; this puts it back into the
// objects list and records every change for undo.

#include "core/document/Q5Symbol.h"
#include "core/document/Q5SymbolOwnList.h"

#include "components/KtDialogs.h"
#include "core/document/Q5Engine.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5ListRebuild.h"
#include "core/document/Q5UndoList.h"
#include "core/document/SelectionRange.h"
#include "core/geometry/BooleanEngine.h"
#include "core/objects/DpArray.h"
#include "core/objects/DpSymbol.h"
#include "core/objects/VorMatrix.h"
#include "core/objects/VorObject.h"
#include "foundation/KtStackRoom.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>
#include <optional>
#include <utility>
#include <vector>

namespace {

// The symbol's walk to the next selected record.
constexpr auto SelectedFrom = &TQ5Symbol::SelectedFrom;

using TRecordOp = std::function<TVorObject*(const TVorObject*)>;

// The address behind a record and its members (the end marker at the end).
TVorObject* Behind(const TVorObjectList& list, const TVorObject* record)
{
    uint64_t at = list.Offset(record) + record->Length();
    const unsigned members = record->HasFlag(ofMember) ? 0 : record->NumObjects();
    for (unsigned i = 0; i < members; ++i) {
        const TVorObject* m = list.Object(at);
        if (m->Length() == 0 || !m->HasFlag(ofMember))
            break;
        at += m->Length();
    }
    return list.Object(at);
}

// A matrix that the scale, rotation and move of its decomposition rebuild.
bool WithoutShear(const TVorMatrix& m, double sx, double sy, double angle)
{
    const double c = std::cos(angle), s = std::sin(angle);
    const double rebuilt[4] = {sx * c, sx * s, -sy * s, sy * c};
    const double given[4] = {m.m11, m.m12, m.m21, m.m22};
    double scale = 0;
    for (double v : given)
        scale = std::max(scale, std::fabs(v));
    for (int i = 0; i < 4; ++i)
        if (std::fabs(rebuilt[i] - given[i]) > 1e-12 * scale)
            return false;
    return true;
}

// The record under the whole matrix: the kind's own transform, else its
// polygon form transformed; null when it has neither.
TVorObject* TransformWhole(const TVorObject* record, const TVorMatrix* m)
{
    if (TVorObject* t = record->Transform(m))
        return t;
    const TVorObject* polygon = record->Polygon();
    if (!polygon)
        return nullptr;
    const uint64_t* w = polygon->Words();
    std::vector<uint64_t> copy(w, w + polygon->Length() + 1);
    return reinterpret_cast<const TVorObject*>(copy.data())->Transform(m);
}

} // namespace

// ---------------------------------------------------------------- replacing and inserting

TStored TQ5Symbol::ReplaceInPlace(TVorObject*& record, const TAdmitted& pass)
{
    if (!pass.Admitted() || pass.Symbol() != this)
        return pass.Admitted() ? TStored::Unfit(TFieldFit::BeyondField) : pass.Cause();
    const TVorObject* replacement = pass.Record();
    const uint64_t off = objects_.Offset(record);
    const TQ5UndoList::TMark mark = UndoList->Mark();
    UndoList->ObjectChanged(off, record);
    const uint32_t length = replacement->Length();
    if (length != record->Length()) {
        TVorObject* resized = ResizeObject(record, length);
        if (!resized) {
            UndoList->TakeBack(mark);
            record = objects_.Object(off);
            return TStored::NoMemory();
        }
        record = resized;
    }
    std::memcpy(record->Words(), replacement->Words(), size_t{length} * 8);
    return TStored::Allocated(record);
}

TStored TQ5Symbol::ReplaceObjEx(const TVorObject* record, const vorrec::TBuilt& replacement)
{
    const TAdmitted pass = Admit(replacement, nullptr, false);
    // The record is named by its place; the words are written here only.
    TVorObject* at = objects_.Object(objects_.Offset(record));
    return ReplaceInPlace(at, pass);
}

// Opens a gap of the record's length at `offset` and copies it in; nothing
// changed when the gate refuses the placement or the buffer cannot grow.
TStored TQ5Symbol::InsertAt(uint64_t offset, const TAdmitted& pass)
{
    if (!pass.Admitted() || pass.Symbol() != this)
        return pass.Admitted() ? TStored::Unfit(TFieldFit::BeyondField) : pass.Cause();
    const TVorObject* record = pass.Record();
    const uint32_t length = record->Length();
    const uint64_t single = CExtra().SingleSelected ? objects_.Offset(CExtra().SingleSelected) : 0;
    const bool hadSingle = CExtra().SingleSelected != nullptr;
    if (!AllocObject(length))
        return TStored::NoMemory();
    const uint64_t tail = objects_.used - length;
    std::memmove(objects_.data + offset + length, objects_.data + offset, (tail - offset) * 8);
    std::memcpy(objects_.data + offset, record->Words(), size_t{length} * 8);
    if (hadSingle)
        Extra().SingleSelected = objects_.Object(single >= offset ? single + length : single);
    UndoList->ObjectAdded(offset);
    return TStored::Allocated(objects_.Object(offset));
}

TStored TQ5Symbol::ReplaceObjMulti(TVorObject* record, const vorrec::TBuilt& chain)
{
    if (TStored first = ReplaceInPlace(record, Admit(chain, nullptr, false)); !first.Stored())
        return first;
    uint64_t at = objects_.Offset(record) + record->Length();
    for (vorrec::TBuilt c = chain.Next(); c.Record() && c.Record()->Length() != 0; c = c.Next()) {
        if (!InsertAt(at, Admit(c, nullptr, false)).Stored())
            break;
        at += c.Record()->Length();
    }
    return TStored::Allocated(objects_.Object(at));
}

TStored TQ5Symbol::InsertObj(TVorObject* record, const vorrec::TBuilt& inserted)
{
    // Without a record the new one goes to the end.
    const uint64_t off = !objects_.data ? 0 : record ? objects_.Offset(record) : objects_.used;
    return InsertAt(off, Admit(inserted, nullptr, false));
}

TStored TQ5Symbol::AssignObj(TVorObject* record, const vorrec::TBuilt& replacement)
{
    const uint64_t off = objects_.Offset(record);
    if (TStored replaced = ReplaceObjEx(record, replacement); !replaced.Stored())
        return replaced;
    if (NumSelected == 1)
        EvaluateSelectionSingle(CExtra().SingleSelected);
    else
        EvaluateSelection();
    return TStored::Allocated(objects_.Object(off));
}

TVorObject* TQ5Symbol::ObjToPolygon(TVorObject* record)
{
    const vorrec::TBuilt polygon = vorrec::Build([&] { return record->Polygon(); });
    if (!polygon.Record())
        return record;
    TVorObject* replaced = ReplaceObjEx(record, polygon).Record();
    return replaced ? replaced : record;
}

// ---------------------------------------------------------------- instances and arrays

TStored TQ5Symbol::AddSymbolRef(int32_t index, const TVorMatrix* matrix)
{
    uint64_t words[TDpSymbol::kLength + 1] = {};
    auto* instance = reinterpret_cast<TDpSymbol*>(words);
    return AddObject(vorrec::Build([&] {
        instance->Assign(index, matrix);
        return instance;
    }));
}

TStored TQ5Symbol::InsertSymbolInstance(int32_t index, double x, double y)
{
    UndoList->NewOperation();
    DeSelectAll();
    const TVorMatrix placement(1, 0, 0, 1, x, y);
    const TStored instance = AddSymbolRef(index, &placement);
    if (instance.Stored())
        instance.Record()->Select();
    else
        UndoList->DropEmptyOperation();
    EvaluateSelection();
    return instance;
}

TStored TQ5Symbol::AddArray(int32_t index, double x0, double y0, double x1, double y1, double x2, double y2,
                                int32_t count1, int32_t count2, double magnification, double angle)
{
    uint64_t words[32] = {};
    auto* array = reinterpret_cast<TDpArray*>(words);
    return AddObject(vorrec::Build([&] {
        array->Assign(index, count1, count2, x0, y0, x1, y1, x2, y2, magnification, angle);
        return array;
    }));
}

// ---------------------------------------------------------------- one record

// Applies an operation to a record and, for a head, to each member behind
// it (members are not descended into: the member count covers every depth).
static TVorObject* EditWithMembers(TQ5Symbol* s, TVorObject* record, const TRecordOp& op)
{
    const uint64_t off = OwnList(*s).Offset(record);
    // A change that does not hold leaves its record as it was.
    const auto edit = [&](TVorObject* r) {
        const vorrec::TBuilt changed = vorrec::Build([&] { return op(r); });
        TVorObject* replaced = changed.Record() ? s->ReplaceObjEx(r, changed).Record() : nullptr;
        return replaced ? replaced : r;
    };
    record = edit(record);
    if (record->HasFlag(ofMember) || record->NumObjects() == 0)
        return record;
    const unsigned members = record->NumObjects();
    uint64_t at = off + record->Length();
    for (unsigned i = 0; i < members; ++i) {
        TVorObject* member = OwnList(*s).Object(at);
        if (member->Length() == 0 || !member->HasFlag(ofMember))
            break;
        member = edit(member);
        at = OwnList(*s).Offset(member) + member->Length();
    }
    return OwnList(*s).Object(off);
}

TVorObject* TQ5Symbol::MoveObj(TVorObject* record, double dx, double dy)
{
    return EditWithMembers(this, record, [&](const TVorObject* r) { return r->Move(dx, dy); });
}

TVorObject* TQ5Symbol::RotateObj(TVorObject* record, double cx, double cy, double angle)
{
    return EditWithMembers(this, record, [&](const TVorObject* r) { return r->Rotate(cx, cy, angle); });
}

TVorObject* TQ5Symbol::SizeObj(TVorObject* record, double cx, double cy, double sx, double sy)
{
    return EditWithMembers(this, record, [&](const TVorObject* r) { return r->Size(cx, cy, sx, sy); });
}

// The operations a matrix comes to, in order: scale, rotation and move
// about the origin, or the whole matrix for one with shear.
static std::vector<TRecordOp> TransformSteps(const TVorMatrix* matrix)
{
    double sx, sy, angle, dx, dy;
    matrix->Decompose(sx, sy, angle, dx, dy);
    // Scale, rotation and move cannot express a shear: the whole matrix goes
    // to the polygon form instead of losing it.
    if (!WithoutShear(*matrix, sx, sy, angle))
        return {[matrix](const TVorObject* r) { return TransformWhole(r, matrix); }};
    std::vector<TRecordOp> steps;
    if (sx != 1.0 || sy != 1.0)
        steps.emplace_back([sx, sy](const TVorObject* r) { return r->Size(0, 0, sx, sy); });
    // Degrees to a thousandth of a degree. The decomposition's rounding
    // error must not turn an exact half thousandth down: the thousandths
    // are first taken to six decimals.
    const double thousandths = std::round(angle * 180000.0 / std::numbers::pi * 1e6) / 1e6;
    const double degrees = static_cast<double>(std::llround(thousandths)) / 1000.0;
    if (degrees != 0.0)
        steps.emplace_back([degrees](const TVorObject* r) { return r->Rotate(0, 0, degrees); });
    if (dx != 0.0 || dy != 0.0)
        steps.emplace_back([dx, dy](const TVorObject* r) { return r->Move(dx, dy); });
    return steps;
}

TVorObject* TQ5Symbol::TransformObj(TVorObject* record, const TVorMatrix* matrix)
{
    for (const TRecordOp& step : TransformSteps(matrix))
        record = EditWithMembers(this, record, step);
    return record;
}

TFieldFit TransformedFit(const TVorObject* record, const TVorMatrix& matrix)
{
    vorrec::TFitWatch watch;
    // Each step reads what the step before built.
    std::vector<uint64_t> held;
    const TVorObject* r = record;
    for (const TRecordOp& step : TransformSteps(&matrix)) {
        const TVorObject* next = step(r);
        if (!next)
            continue;
        held.assign(next->Words(), next->Words() + next->Length());
        held.push_back(0);
        r = reinterpret_cast<const TVorObject*>(held.data());
    }
    return watch.Fit();
}

TStored TQ5Symbol::GrowShrinkObj(TVorObject* record, double d, bool round)
{
    std::optional<TShapes> made;
    const vorrec::TBuilt built = vorrec::Build([&] {
        made.emplace(record->GrowShrink(d, round));
        return made->Records();
    });
    const TShapes& grown = *made;
    // A shape that vanishes is removed; a kind that cannot grow (an
    // instance, a group ...) stays as it is, and so does a record whose
    // engine failed, which the engine has told.
    switch (grown.Kind()) {
    case TShapes::TKind::Nothing: {
        TVorObject* behind = DeleteObj(record);
        return TStored::Allocated(behind ? behind : objects_.Object(objects_.used));
    }
    case TShapes::TKind::Kept:
    case TShapes::TKind::Failed: return TStored::Allocated(Behind(objects_, record));
    case TShapes::TKind::Made: break;
    }
    if (!built.Holds())
        return TStored::Unbuilt(built);
    // Every piece is asked in and the room for all of them made before the
    // record goes, so that a refusal leaves it as it was.
    uint64_t words = 0;
    for (vorrec::TBuilt c = built; c.Record() && c.Record()->Length() != 0; c = c.Next()) {
        if (TStored fits = FitsWherePlaced(c.Record()); !fits.Stored())
            return fits;
        words += c.Record()->Length();
    }
    const uint64_t off = objects_.Offset(record);
    if (!ReserveObjects(words))
        return TStored::NoMemory();
    record = objects_.Object(off);
    for (TVorObject* c = grown.Records(); c; c = c->NextObject())
        c->SetFlag(ofMarked, false);
    const bool composite = !record->HasFlag(ofMember) && record->NumObjects() > 0;
    if (!composite)
        return ReplaceObjMulti(record, built);
    DeleteObj(record);
    uint64_t at = off;
    for (vorrec::TBuilt c = built; c.Record() && c.Record()->Length() != 0; c = c.Next()) {
        // Asked and made room for above: nothing refuses it here.
        (void)InsertAt(at, Admit(c, nullptr, false));
        at += c.Record()->Length();
    }
    return TStored::Allocated(objects_.Object(at));
}

// ---------------------------------------------------------------- groups

static void EditMembers(TQ5Symbol* s, TVorObject* group, const std::function<TVorObject*(TVorObject*)>& edit)
{
    const uint64_t off = OwnList(*s).Offset(group);
    const unsigned members = group->NumObjects();
    uint64_t at = off + group->Length();
    for (unsigned i = 0; i < members; ++i) {
        TVorObject* member = OwnList(*s).Object(at);
        if (member->Length() == 0 || !member->HasFlag(ofMember))
            break;
        member = edit(member);
        at = OwnList(*s).Offset(member) + member->Length();
    }
}

void TQ5Symbol::MoveGroup(TVorObject* group, double dx, double dy)
{
    EditMembers(this, group, [&](TVorObject* m) { return MoveObj(m, dx, dy); });
}

void TQ5Symbol::RotateGroup(TVorObject* group, double cx, double cy, double angle)
{
    EditMembers(this, group, [&](TVorObject* m) { return RotateObj(m, cx, cy, angle); });
}

void TQ5Symbol::SizeGroup(TVorObject* group, double cx, double cy, double sx, double sy)
{
    EditMembers(this, group, [&](TVorObject* m) { return SizeObj(m, cx, cy, sx, sy); });
}

// ---------------------------------------------------------------- the selection

namespace {

// A record with its members, copied out of the list so that the steps of an
// edit change it without moving the rest of the list; ends in a zero word.
using TUnit = std::vector<uint64_t>;

const TVorObject* RecordAt(const TUnit& unit, size_t pos)
{
    return reinterpret_cast<const TVorObject*>(unit.data() + pos);
}

// One operation over a unit, as EditWithMembers applies it in the list:
// the head, then for a head each member. `changed` holds a flag for each
// record of the unit from `first` on, set where the operation changed the
// record; with a `journal`, each change is written there instead, as the
// edit records it for undo: the offset in the result and the record before
// the change, counted in the journal's word `countAt`. `out` is room to build the result
// in, kept from unit to unit.
void EditUnit(TUnit& unit, TUnit& out, const TRecordOp& op, std::vector<uint8_t>& changed, size_t first,
              std::vector<uint64_t>* journal = nullptr, size_t countAt = 0)
{
    out.clear();
    size_t pos = 0;
    size_t index = first;
    const auto one = [&] {
        const TVorObject* r = RecordAt(unit, pos);
        const TVorObject* put = r;
        ++FieldCheckRecords;
        if (changed.size() <= index)
            changed.resize(index + 1, 0);
        if (const TVorObject* changedRecord = op(r)) {
            if (journal) {
                journal->push_back(out.size());
                journal->insert(journal->end(), r->Words(), r->Words() + r->Length());
                ++(*journal)[countAt];
            } else {
                changed[index] = 1;
            }
            put = changedRecord;
        }
        ++index;
        pos += r->Length();
        out.insert(out.end(), put->Words(), put->Words() + put->Length());
        return put->Length();
    };
    // The members are counted on the unit, which ends in a zero word: the
    // copy being built ends at the head, and an array counts the parameter
    // records that follow it.
    const TVorObject* head = RecordAt(unit, 0);
    const unsigned members = head->HasFlag(ofMember) ? 0 : head->NumObjects();
    one();
    for (unsigned i = 0; i < members; ++i) {
        const TVorObject* member = RecordAt(unit, pos);
        if (member->Length() == 0 || !member->HasFlag(ofMember))
            break;
        one();
    }
    out.insert(out.end(), unit.begin() + static_cast<std::ptrdiff_t>(pos), unit.end());
    unit.swap(out);
}

// What a placement can hold beyond its own fields: the box of what it
// places lies within the range.
TFieldFit OwnPlacedFit(const TQ5Symbol* s, const TVorObject* head)
{
    if ((head->Kind() != okSymbol && head->Kind() != okArray) || !s->Layout)
        return TFieldFit::Holds;
    const TQ5Symbol* child = s->Layout->FindSymbol(head->SymbolIndex());
    if (!child)
        return TFieldFit::Holds;
    double box[4] = {HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    PlacementBounds(head, child, box);
    // An empty box (nothing placed) has no corners.
    if (box[0] > box[2] || box[1] > box[3])
        return TFieldFit::Holds;
    return WithinCoordinateRange(box, 4) ? TFieldFit::Holds : TFieldFit::BeyondRange;
}

// What a unit built for the symbol (a chain ended by a zero word) can hold
// beyond its records' own fields: a placement at its head by the box of
// what it places, and every record wherever the symbol is placed, asked
// before anything is written so that a refusal changes nothing.
TFieldFit PlacedFit(TQ5Symbol* s, const TVorObject* head)
{
    if (OwnPlacedFit(s, head) != TFieldFit::Holds)
        return TFieldFit::BeyondRange;
    for (const TVorObject* r = head; r && r->Length() != 0; r = r->NextObject())
        if (!s->FitsWherePlaced(r).Stored())
            return TFieldFit::BeyondRange;
    return TFieldFit::Holds;
}

// What the records can hold of the unit at `r` under the steps: built as
// the edit builds it, into `unit`, and thrown away.
TFieldFit UnitFit(TQ5Symbol* s, const TVorObject* r, const std::vector<TRecordOp>& steps, TUnit& unit,
                  TUnit& scratch)
{
    const uint64_t off = OwnList(*s).Offset(r), end = OwnList(*s).Offset(Behind(OwnList(*s), r));
    vorrec::TFitWatch watch;
    unit.assign(OwnList(*s).data + off, OwnList(*s).data + end);
    unit.push_back(0);
    std::vector<uint8_t> changed;
    for (const TRecordOp& step : steps)
        EditUnit(unit, scratch, step, changed, 0);
    return std::max(watch.Fit(), PlacedFit(s, RecordAt(unit, 0)));
}

// The selected unit behind the unit at `r`: the selected records at the top
// of their groups, each standing for its members, in list order.
TVorObject* NextSelectedUnit(const TQ5Symbol* s, const TVorObject* r)
{
    return SelectedFrom(Behind(OwnList(*s), r));
}

// The steps of an edit for the selected unit numbered `unit` (from 0, in
// the order NextSelectedUnit takes them).
using TUnitSteps = std::function<const std::vector<TRecordOp>&(size_t unit)>;

// The same steps for every unit.
TUnitSteps Every(const std::vector<TRecordOp>& steps)
{
    return [&steps](size_t) -> const std::vector<TRecordOp>& { return steps; };
}

// A move of its own for each unit, moves[i] for unit i; `step` holds the
// unit's step while it is built.
TUnitSteps EachMove(const std::vector<std::pair<double, double>>& moves, std::vector<TRecordOp>& step)
{
    return [&moves, &step](size_t i) -> const std::vector<TRecordOp>& {
        step.clear();
        if (i < moves.size()) {
            const double dx = moves[i].first, dy = moves[i].second;
            step.emplace_back([dx, dy](const TVorObject* r) { return r->Move(dx, dy); });
        }
        return step;
    };
}

// The worst fit of the selected units under their steps.
TFieldFit StepsFit(TQ5Symbol* s, const TUnitSteps& stepsOf)
{
    TUnit unit, scratch;
    TFieldFit fit = TFieldFit::Holds;
    size_t i = 0;
    for (TVorObject* r = s->GetFirstSelectedObject(); r && fit != TFieldFit::BeyondRange;
         r = NextSelectedUnit(s, r), ++i)
        if (const std::vector<TRecordOp>& steps = stepsOf(i); !steps.empty())
            fit = std::max(fit, UnitFit(s, r, steps, unit, scratch));
    return fit;
}

TFieldFit StepsFit(TQ5Symbol* s, const std::vector<TRecordOp>& steps)
{
    return StepsFit(s, Every(steps));
}

// The grow or shrink of every selected unit, built before anything changes:
// what each unit becomes (the records made kept here, each unit's ended by
// a zero word), the worst fit of those records, and the first failure.
struct TGrowth {
    TFieldFit fit = TFieldFit::Holds;
    std::string failure;
    std::vector<TShapes::TKind> kinds;
    std::vector<uint64_t> made;
    // What `made` holds, as built.
    vorrec::TBuilt records;
};

TGrowth GrowthOf(TQ5Symbol* s, double d, bool round)
{
    TGrowth g;
    g.records = vorrec::Build([&]() -> const TVorObject* {
        vorrec::TFitWatch watch;
        // A piece that passes the range where the symbol is placed.
        TFieldFit placedFit = TFieldFit::Holds;
        for (TVorObject* r = s->GetFirstSelectedObject();
             r && watch.Fit() != TFieldFit::BeyondRange && placedFit == TFieldFit::Holds;
             r = NextSelectedUnit(s, r)) {
            ++FieldCheckRecords;
            const TShapes grown = r->GrowShrink(d, round);
            g.kinds.push_back(grown.Kind());
            if (grown.Failed()) {
                g.failure = grown.ErrorText();
                break;
            }
            for (const TVorObject* c = grown.Records(); c; c = c->NextObject()) {
                g.made.insert(g.made.end(), c->Words(), c->Words() + c->Length());
                if (!s->FitsWherePlaced(c).Stored()) {
                    placedFit = TFieldFit::BeyondRange;
                    break;
                }
            }
            if (grown.Records())
                g.made.push_back(0);
        }
        g.fit = std::max(watch.Fit(), placedFit);
        return g.made.empty() ? nullptr : RecordAt(g.made, 0);
    });
    return g;
}

// What the selected units become under their steps, each built once under
// the watch before anything changes: the records made (each unit's ended by
// a zero word; a unit without steps makes none), a flag for each record
// made, set where a step changed it, and the worst fit. The building stops
// at the first unit beyond the range. A unit under several steps may have
// its changes in `journal` instead, step by step as the undo list takes
// them: for each such unit the number of changes, then each change's offset
// in the unit and the record before it. `form` tells for each selected unit
// which of these it has.
struct TBuiltUnits {
    enum TForm : uint8_t { Unchanged, Flagged, Journaled };
    TFieldFit fit = TFieldFit::Holds;
    std::vector<uint64_t> made;
    std::vector<uint8_t> changed;
    std::vector<uint64_t> journal;
    std::vector<TForm> form;
    // What `made` holds, as built.
    vorrec::TBuilt units;
};

// BuildUnits' work: the records made into `built`, whose first it returns
// (null: none).
const TVorObject* BuildUnitsInto(TBuiltUnits& built, TQ5Symbol* s, const TUnitSteps& stepsOf)
{
    TUnit unit, scratch;
    vorrec::TFitWatch watch;
    size_t i = 0;
    for (TVorObject* r = s->GetFirstSelectedObject(); r; r = NextSelectedUnit(s, r), ++i) {
        const std::vector<TRecordOp>& steps = stepsOf(i);
        const bool several = steps.size() > 1;
        built.form.push_back(steps.empty() ? TBuiltUnits::Unchanged
                             : several     ? TBuiltUnits::Journaled
                                           : TBuiltUnits::Flagged);
        if (steps.empty())
            continue;
        const uint64_t off = OwnList(*s).Offset(r), end = OwnList(*s).Offset(Behind(OwnList(*s), r));
        unit.assign(OwnList(*s).data + off, OwnList(*s).data + end);
        unit.push_back(0);
        const size_t first = built.changed.size();
        const size_t count = built.journal.size();
        if (several)
            built.journal.push_back(0);
        for (const TRecordOp& step : steps)
            EditUnit(unit, scratch, step, built.changed, first, several ? &built.journal : nullptr, count);
        built.fit = std::max({built.fit, watch.Fit(), PlacedFit(s, RecordAt(unit, 0))});
        if (built.fit == TFieldFit::BeyondRange)
            break;
        // The records behind the members (an array's parameters) are copied
        // as they are.
        size_t records = 0;
        for (size_t pos = 0; unit[pos] != 0; pos += RecordAt(unit, pos)->Length())
            ++records;
        built.changed.resize(first + records, 0);
        built.made.insert(built.made.end(), unit.begin(), unit.end());
    }
    return built.made.empty() ? nullptr : RecordAt(built.made, 0);
}

TBuiltUnits BuildUnits(TQ5Symbol* s, const TUnitSteps& stepsOf)
{
    TBuiltUnits built;
    built.units = vorrec::Build([&] { return BuildUnitsInto(built, s, stepsOf); });
    return built;
}

// BuildInStages' work: the records made into `built`, whose first it
// returns (null: none).
const TVorObject* BuildInStagesInto(TBuiltUnits& built, TQ5Symbol* s,
                                    const std::vector<TQ5Symbol::TMoveStage>& stages)
{
    // Where each unit starts in the records made, and its first record's
    // flag.
    std::vector<size_t> starts, firsts;
    built.made.reserve(s->CExtra().SelectionSize + s->NumSelected);
    for (TVorObject* r = s->GetFirstSelectedObject(); r; r = NextSelectedUnit(s, r)) {
        const uint64_t off = OwnList(*s).Offset(r), end = OwnList(*s).Offset(Behind(OwnList(*s), r));
        starts.push_back(built.made.size());
        firsts.push_back(built.changed.size());
        built.made.insert(built.made.end(), OwnList(*s).data + off, OwnList(*s).data + end);
        built.made.push_back(0);
        for (uint64_t at = off; at < end; at += OwnList(*s).Object(at)->Length())
            built.changed.push_back(0);
    }
    const size_t count = starts.size();
    built.form.assign(count, TBuiltUnits::Flagged);
    starts.push_back(built.made.size());
    std::vector<const TVorObject*> units(count);
    TUnit unit, scratch, next;
    next.reserve(built.made.size());
    vorrec::TFitWatch watch;
    for (const TQ5Symbol::TMoveStage& stage : stages) {
        for (size_t i = 0; i < count; ++i)
            units[i] = RecordAt(built.made, starts[i]);
        const std::vector<std::pair<double, double>> moves = stage(units);
        next.clear();
        for (size_t i = 0; i < count; ++i) {
            const auto from = static_cast<std::ptrdiff_t>(starts[i]), to = static_cast<std::ptrdiff_t>(starts[i + 1]);
            starts[i] = next.size();
            if (i >= moves.size()) {
                next.insert(next.end(), built.made.begin() + from, built.made.begin() + to);
                continue;
            }
            const double dx = moves[i].first, dy = moves[i].second;
            unit.assign(built.made.begin() + from, built.made.begin() + to);
            EditUnit(unit, scratch, [dx, dy](const TVorObject* r) { return r->Move(dx, dy); }, built.changed,
                     firsts[i]);
            built.fit = std::max({built.fit, watch.Fit(), PlacedFit(s, RecordAt(unit, 0))});
            if (built.fit == TFieldFit::BeyondRange)
                return nullptr;
            next.insert(next.end(), unit.begin(), unit.end());
        }
        starts[count] = next.size();
        built.made.swap(next);
    }
    return built.made.empty() ? nullptr : RecordAt(built.made, 0);
}

// The selected units moved stage by stage, each stage's moves found on the
// units as the stages before left them: every unit is copied once and
// built once for each stage, under the watch, before anything changes. The
// building stops at the first unit beyond the range. Each record is flagged
// once whatever number of stages changed it: its undo record is the record
// as it was.
TBuiltUnits BuildInStages(TQ5Symbol* s, const std::vector<TQ5Symbol::TMoveStage>& stages)
{
    TBuiltUnits built;
    built.units = vorrec::Build([&] { return BuildInStagesInto(built, s, stages); });
    return built;
}

// Each selected top-level record in turn with its members, as `build`
// makes them (BuildUnits, BuildInStages); one rebuild of the list however
// many records change their size. Every unit is built once, before
// anything changes: one that a field cannot hold refuses the edit (false)
// and the list, the selection and the undo list stay as they were. The
// records built are then written: in place while their lengths stay, else
// into the rebuilt list; when the buffer cannot take the result the
// records from the first that changes its size on stay as they were.
bool EditSelection(TQ5Symbol* s, bool duplicate, const std::function<TBuiltUnits()>& build)
{
    // The copies, when asked for, are made first and the units built on
    // them; a refusal takes the copies and the undo records back.
    const TQ5UndoList::TMark start = s->UndoList->Mark();
    const uint64_t used = OwnList(*s).used;
    std::vector<uint64_t> selected;
    if (duplicate)
        for (TVorObject* r = s->GetFirstSelectedObject(); r; r = r->NextSelectedObject())
            selected.push_back(OwnList(*s).Offset(r));
    s->MarkSelectionForUndo();
    if (duplicate)
        s->DuplicateSelection();
    const TBuiltUnits built = build();
    if (built.fit != TFieldFit::Holds) {
        while (OwnList(*s).used > used)
            s->DeleteObj(OwnList(*s).Object(used));
        for (uint64_t off : selected)
            OwnList(*s).Object(off)->Select();
        s->UndoList->TakeBack(start);
        if (duplicate)
            s->EvaluateSelection();
        AcceptFit(built.fit, TFitSubject::Selection);
        return false;
    }
    s->UndoList->PreAlloc(s->CExtra().SelectionSize);
    TQ5ListRebuild rebuild(s);
    // Nothing is written before the rebuild finishes: a refusal takes back
    // every change recorded, those of records kept for writing in place too.
    const TQ5UndoList::TMark mark = s->UndoList->Mark();
    const uint64_t* made = built.made.data();
    const uint8_t* changed = built.changed.data();
    const uint64_t* journal = built.journal.data();
    size_t i = 0;
    for (TVorObject* r = s->GetFirstSelectedObject(); r; ++i) {
        TVorObject* behind = Behind(OwnList(*s), r);
        if (built.form[i] == TBuiltUnits::Unchanged) {
            r = SelectedFrom(behind);
            continue;
        }
        const uint64_t* unit = made;
        const uint8_t* flags = changed;
        size_t records = 0;
        bool any = false;
        for (; *made != 0; made += reinterpret_cast<const TVorObject*>(made)->Length(), ++records)
            any = any || flags[records] != 0;
        ++made;
        changed += records;
        const uint64_t* entries = nullptr;
        uint64_t entryCount = 0;
        if (built.form[i] == TBuiltUnits::Journaled) {
            entryCount = *journal;
            entries = journal + 1;
            journal = entries;
            for (uint64_t k = 0; k < entryCount; ++k)
                journal += 1 + reinterpret_cast<const TVorObject*>(journal + 1)->Length();
            any = any || entryCount > 0;
        }
        if (!any) {
            r = SelectedFrom(behind);
            continue;
        }
        const uint64_t off = OwnList(*s).Offset(r);
        const uint64_t end = OwnList(*s).Offset(behind);
        // Each changed record is recorded at the offset it takes in the new
        // list, head first, as the old one; under several steps each step's
        // changes in turn.
        const uint64_t at = rebuild.NewOffset(off);
        for (uint64_t k = 0; k < entryCount; ++k) {
            const auto* before = reinterpret_cast<const TVorObject*>(entries + 1);
            s->UndoList->ObjectChanged(at + *entries, before);
            entries += 1 + before->Length();
        }
        uint64_t pos = 0, old = off;
        for (size_t k = 0; k < records; ++k) {
            const TVorObject* o = OwnList(*s).Object(old);
            if (flags[k])
                s->UndoList->ObjectChanged(at + pos, o);
            pos += reinterpret_cast<const TVorObject*>(unit + pos)->Length();
            old += o->Length();
        }
        const vorrec::TBuilt unitBuilt = built.units.At(static_cast<size_t>(unit - built.made.data()));
        if (!rebuild.InPlace(off, end, unitBuilt)) {
            if (!rebuild.Started())
                rebuild.Start(off);
            rebuild.CopyTo(off);
            rebuild.Replace(end, unitBuilt);
        }
        r = SelectedFrom(behind);
    }
    if (const TStored finished = rebuild.Finish(); !finished.Stored()) {
        s->UndoList->TakeBack(mark);
        ShowStoreCause(finished, TFitSubject::Selection);
    }
    s->EvaluateSelection();
    return true;
}

bool EditSelection(TQ5Symbol* s, bool duplicate, const TUnitSteps& stepsOf)
{
    return EditSelection(s, duplicate, [&] { return BuildUnits(s, stepsOf); });
}

bool EditSelection(TQ5Symbol* s, bool duplicate, const std::vector<TRecordOp>& steps)
{
    return EditSelection(s, duplicate, Every(steps));
}

} // namespace

void TQ5Symbol::DuplicateSelection()
{
    const uint64_t reserve = GrowthReserve;
    GrowthReserve = std::max<uint64_t>(GrowthReserve, CExtra().SelectionSize);
    const uint32_t n = NumSelected;
    TVorObject* r = GetFirstSelectedObject();
    for (uint32_t i = 0; i < n && r; ++i) {
        TVorObject* source = DuplicateObj(r, nullptr);
        if (!source) {
            ShowQ6Error("Memory allocation error.");
            break;
        }
        r = SelectedFrom(Behind(objects_, source));
    }
    GrowthReserve = reserve;
    EvaluateSelection();
}

bool TQ5Symbol::MoveSelection(double dx, double dy, bool duplicate)
{
    return EditSelection(this, duplicate, {[&](const TVorObject* r) { return r->Move(dx, dy); }});
}

bool TQ5Symbol::RotateSelection(double cx, double cy, double angle, bool duplicate)
{
    return EditSelection(this, duplicate, {[&](const TVorObject* r) { return r->Rotate(cx, cy, angle); }});
}

bool TQ5Symbol::MoveRotateSelection(double dx, double dy, double cx, double cy, double angle, bool duplicate)
{
    return EditSelection(this, duplicate,
                         {[&](const TVorObject* r) { return r->Move(dx, dy); },
                          [&](const TVorObject* r) { return r->Rotate(cx, cy, angle); }});
}

bool TQ5Symbol::SizeSelection(double cx, double cy, double sx, double sy, bool duplicate)
{
    return EditSelection(this, duplicate, {[&](const TVorObject* r) { return r->Size(cx, cy, sx, sy); }});
}

bool TQ5Symbol::TransformSelection(const TVorMatrix* matrix, bool duplicate)
{
    return EditSelection(this, duplicate, TransformSteps(matrix));
}

TFieldFit TQ5Symbol::SelectionFit(const TVorMatrix& m)
{
    return StepsFit(this, TransformSteps(&m));
}

std::vector<TVorObject*> TQ5Symbol::SelectedUnits()
{
    std::vector<TVorObject*> units;
    for (TVorObject* r = GetFirstSelectedObject(); r; r = NextSelectedUnit(this, r))
        units.push_back(r);
    return units;
}

bool TQ5Symbol::MoveSelectionEach(const std::vector<std::pair<double, double>>& moves)
{
    std::vector<TRecordOp> step;
    return EditSelection(this, false, EachMove(moves, step));
}

bool TQ5Symbol::MoveSelectionInStages(const std::vector<TMoveStage>& stages)
{
    return EditSelection(this, false, [&] { return BuildInStages(this, stages); });
}

// What MarkDeleteObj records for the old record at `off`, which lies at `at`
// in the new list, and the members it heads at every depth; returns the
// old offset behind them.
static uint64_t RecordRemoval(TQ5Symbol* s, uint64_t off, uint64_t at, uint64_t& records)
{
    const TVorObject* r = OwnList(*s).Object(off);
    s->UndoList->ObjectRemoved(at, r);
    ++records;
    uint64_t next = off + r->Length();
    const unsigned members = r->NumObjects();
    for (unsigned i = 0; i < members && next < OwnList(*s).used && OwnList(*s).Object(next)->HasFlag(ofMember); ++i)
        ktstack::WithRoom([&] { next = RecordRemoval(s, next, at + (next - off), records); });
    return next;
}

// Leaves out the old record at the cursor as DeleteObj takes it out: a head
// with the members behind it, each recorded and then the whole as one
// removal; any other record alone. Returns the old offset behind it.
static uint64_t Remove(TQ5Symbol* s, TQ5ListRebuild& rebuild, uint64_t off)
{
    const TVorObject* r = OwnList(*s).Object(off);
    const uint64_t behind = off + r->Length();
    const bool composite =
        r->NumObjects() > 0 && behind < OwnList(*s).used && OwnList(*s).Object(behind)->HasFlag(ofMember);
    if (!composite) {
        s->UndoList->ObjectRemoved(rebuild.At(), r);
        rebuild.Drop(behind, 1);
        return behind;
    }
    uint64_t records = 0;
    const uint64_t end = RecordRemoval(s, off, rebuild.At(), records);
    s->UndoList->RemovedMulti(static_cast<uint32_t>(records), static_cast<uint32_t>(end - off));
    rebuild.Drop(end, records);
    return end;
}

bool TQ5Symbol::GrowShrinkSelection(double d, bool duplicate, bool round)
{
    // A distance beyond the coordinate range is no length of a layout:
    // grown by it the selection lies beyond the range, and no engine can
    // shrink by it.
    if (!vorrec::InCoordinateRange(d))
        return AcceptFit(TFieldFit::BeyondRange, d > 0 ? TFitSubject::Selection : TFitSubject::Value);
    // Every unit is grown first (the copies, when asked for, are made before
    // it): a failed engine, like a record that a field cannot hold, refuses
    // the edit, and the copies go again.
    const TQ5UndoList::TMark start = UndoList->Mark();
    const uint64_t used = objects_.used;
    std::vector<uint64_t> selected;
    if (duplicate)
        for (TVorObject* r = GetFirstSelectedObject(); r; r = r->NextSelectedObject())
            selected.push_back(objects_.Offset(r));
    MarkSelectionForUndo();
    if (duplicate)
        DuplicateSelection();
    TBoolEngine* engine = BoolEngine();
    const bool shows = engine->ShowsErrors();
    engine->SetShowErrors(false);
    TGrowth growth = GrowthOf(this, d, round);
    engine->SetShowErrors(shows);
    if (!growth.failure.empty() || growth.fit != TFieldFit::Holds) {
        while (objects_.used > used)
            DeleteObj(objects_.Object(used));
        for (uint64_t off : selected)
            objects_.Object(off)->Select();
        UndoList->TakeBack(start);
        if (duplicate)
            EvaluateSelection();
        if (!growth.failure.empty())
            ShowQ6Error(growth.failure);
        else
            AcceptFit(growth.fit, TFitSubject::Selection);
        return false;
    }
    UndoList->PreAlloc(CExtra().SelectionSize);
    // Each record is replaced as GrowShrinkObj replaces it, into a list
    // rebuilt in one pass. The results take the place of their sources and
    // the walk goes on behind them, so every record of the starting
    // selection is handled once and no result is handled again.
    TQ5ListRebuild rebuild(this);
    const TQ5UndoList::TMark mark = UndoList->Mark();
    size_t unit = 0;
    uint64_t* made = growth.made.data();
    for (TVorObject* r = GetFirstSelectedObject(); r && unit < growth.kinds.size(); ++unit) {
        const uint64_t off = objects_.Offset(r);
        const TShapes::TKind kind = growth.kinds[unit];
        if (kind == TShapes::TKind::Kept) {
            r = SelectedFrom(Behind(objects_, r));
            continue;
        }
        vorrec::TBuilt chain;
        if (kind == TShapes::TKind::Made) {
            chain = growth.records.At(static_cast<size_t>(made - growth.made.data()));
            for (auto* c = reinterpret_cast<TVorObject*>(made); c; c = c->NextObject())
                c->SetFlag(ofMarked, false);
            while (*made)
                made += reinterpret_cast<const TVorObject*>(made)->Length();
            ++made;
        }
        const bool composite = !r->HasFlag(ofMember) && r->NumObjects() > 0;
        uint64_t end = off + r->Length();
        const TVorObject* first = chain.Record();
        if (first && !composite && !first->NextObject() && !rebuild.Started() && first->Length() == r->Length() &&
            chain.Holds()) {
            UndoList->ObjectChanged(off, r);
            rebuild.InPlace(off, chain);
            r = SelectedFrom(objects_.Object(end));
            continue;
        }
        if (!rebuild.Started())
            rebuild.Start(off);
        rebuild.CopyTo(off);
        if (!first || composite) {
            end = Remove(this, rebuild, off);
        } else {
            UndoList->ObjectChanged(rebuild.At(), r);
            rebuild.Drop(end, 1);
            rebuild.Write(chain, static_cast<int64_t>(off));
            chain = chain.Next();
        }
        for (; chain.Record(); chain = chain.Next()) {
            UndoList->ObjectAdded(rebuild.At());
            rebuild.Write(chain, -1);
        }
        r = SelectedFrom(objects_.Object(end));
    }
    if (const TStored finished = rebuild.Finish(); !finished.Stored()) {
        UndoList->TakeBack(mark);
        ShowStoreCause(finished, TFitSubject::Selection);
    }
    EvaluateSelection();
    return true;
}

// ---------------------------------------------------------------- layers

TVorObject* TQ5Symbol::AssignLayerObj(TVorObject* record, int32_t layer)
{
    const uint64_t off = objects_.Offset(record);
    UndoList->ObjectChanged(off, record);
    if (record->GetLayer() == layer)
        return record;
    record->SetLayer(layer);
    const bool text = record->IsText();
    if (!text && record->Kind() != okGroup)
        return record;
    const unsigned members = record->NumObjects();
    uint64_t at = off + record->Length();
    for (unsigned i = 0; i < members; ++i) {
        TVorObject* member = objects_.Object(at);
        if (member->Length() == 0 || !member->HasFlag(ofMember))
            break;
        // A text's glyphs follow it; a group's members keep their kind's
        // rule (those without a layer stay without one).
        if (text || member->NeedsLayer())
            AssignLayerObj(member, layer);
        at += member->Length();
    }
    return objects_.Object(off);
}

void TQ5Symbol::AssignLayer(int32_t layer, bool duplicate)
{
    MarkSelectionForUndo();
    if (duplicate)
        DuplicateSelection();
    for (TVorObject* r = GetFirstSelectedObject(); r;)
        r = SelectedFrom(Behind(objects_, AssignLayerObj(r, layer)));
    EvaluateSelection();
}

// ---------------------------------------------------------------- origin

TFieldFit TQ5Symbol::OriginFit(double x, double y)
{
    const std::vector<TRecordOp> move = {[&](const TVorObject* r) { return r->Move(-x, -y); }};
    TUnit unit, scratch;
    TFieldFit fit = TFieldFit::Holds;
    for (const TVorObject* r = GetObjectList(); r && fit != TFieldFit::BeyondRange;) {
        fit = std::max(fit, UnitFit(this, r, move, unit, scratch));
        const TVorObject* behind = Behind(objects_, r);
        r = behind->Length() ? behind : nullptr;
    }
    return fit;
}

// False (with a word, nothing changed) when a record could not hold its
// new place: every one is built first, unless the caller has (`checked`).
static bool MoveEverything(TQ5Symbol* s, double dx, double dy, bool checked = false)
{
    if (!checked && !AcceptFit(s->OriginFit(-dx, -dy), TFitSubject::Layout))
        return false;
    s->MarkSelectionForUndo();
    for (TVorObject* r = s->GetObjectList(); r;) {
        TVorObject* behind = Behind(OwnList(*s), s->MoveObj(r, dx, dy));
        r = behind->Length() ? behind : nullptr;
    }
    s->Extra().SelXmin += dx;
    s->Extra().SelXmax += dx;
    s->Extra().SelYmin += dy;
    s->Extra().SelYmax += dy;
    s->Xmin += dx;
    s->Xmax += dx;
    s->Ymin += dy;
    s->Ymax += dy;
    return true;
}

bool TQ5Symbol::ChangeOrigin(double x, double y, bool checked)
{
    return MoveEverything(this, -x, -y, checked);
}

bool TQ5Symbol::CenterAtOrigin()
{
    if (!Layout || Layout->Symbols != this)
        return false;
    double cx, cy;
    if (NumSelected > 0) {
        cx = (CExtra().SelXmin + CExtra().SelXmax) * 0.5;
        cy = (CExtra().SelYmin + CExtra().SelYmax) * 0.5;
    } else {
        const std::array<double, 4> bounds = Bounds();
        cx = (bounds[0] + bounds[2]) * 0.5;
        cy = (bounds[1] + bounds[3]) * 0.5;
    }
    if (!MoveEverything(this, -cx, -cy))
        return false;
    EvaluateSelection();
    return true;
}

// ---------------------------------------------------------------- range selection and cross section

TVorObject* TQ5Symbol::SelectObjectsInRange(double x1, double y1, double x2, double y2, int32_t filter)
{
    const bool whole = Engine ? Engine->AllNodes : true;
    TVorObject* first = FirstObjectInRange(x1, y1, x2, y2, filter, whole);
    for (TVorObject* r = first; r; r = NextObjectInRange(r, x1, y1, x2, y2, filter, whole)) {
        if (r->IsSelected())
            continue;
        r->Select();
        ++NumSelected;
    }
    return first;
}

void TQ5Symbol::CrossSection(int32_t layer, double length, const TVorMatrix* matrix, CrossSectionData* data)
{
    TInstanceLayoutScope scope(Layout);
    for (TVorObject* r = GetObjectList(); r; r = r->NextObject()) {
        if (r->Kind() == okSymbol)
            reinterpret_cast<const TDpSymbol*>(r)->CrossSection(Layout, layer, length, matrix, data);
        else if (r->Kind() == okArray)
            static_cast<const TDpArray*>(r)->CrossSection(Layout, layer, length, matrix, data);
        else if (r->NeedsLayer() && r->GetLayer() == layer)
            r->CrossSection(length, matrix, data);
    }
}

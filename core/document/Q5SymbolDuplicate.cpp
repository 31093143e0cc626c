// Copies of the selection in a pattern (along a line, on a lattice, around a
// centre), one instance turned into an array record, and the copies of one
// layer's shapes onto another.
//
// Each pattern is built round by round: a round copies the current
// selection record by record to the end of the list, and those copies are
// the selection that the next round copies. Every copy is recorded as an
// added record, so one undo step removes them all.

#include "core/document/Q5Symbol.h"
#include "core/document/Q5SymbolOwnList.h"

#include "components/KtDialogs.h"
#include "core/document/Q5UndoList.h"
#include "core/document/SelectionRange.h"
#include "core/objects/DpArray.h"
#include "core/objects/DpSymbol.h"
#include "core/objects/VorMatrix.h"
#include "core/objects/VorObject.h"
#include "foundation/KtGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <numbers>
#include <vector>

namespace {

// The symbol's walk to the next selected record.
constexpr auto SelectedFrom = &TQ5Symbol::SelectedFrom;

void ReportProgress(TQ5Symbol* s, double done, double total)
{
    s->Progress(static_cast<int32_t>(std::llround(done * 100.0 / total)));
}

// One copy of each selected record at or behind offset `from`, members
// with it, at the end of the list; the copies become the selection.
// `copies` receives the offset of the first copy. The walk stops at the old
// end of the list, so no copy is copied again. False (after the message)
// when the list could not grow; the copies made so far stay.
bool CopyRound(TQ5Symbol* s, uint64_t from, uint64_t& copies)
{
    const uint64_t end = OwnList(*s).used;
    copies = end;
    const uint32_t n = s->NumSelected;
    TVorObject* r = SelectedFrom(OwnList(*s).Object(from));
    for (uint32_t i = 0; i < n && r && OwnList(*s).Offset(r) < end; ++i) {
        TVorObject* source = s->DuplicateObj(r, nullptr);
        if (!source) {
            ShowQ6Error("Memory allocation error.");
            return false;
        }
        r = SelectedFrom(source->NextFullObject());
    }
    return true;
}

// Applies `edit` to each record (with its members) from offset `from` to
// the end of the list; `edit` returns the record's address afterwards.
void EditFrom(TQ5Symbol* s, uint64_t from, const std::function<TVorObject*(TVorObject*)>& edit)
{
    for (TVorObject* r = OwnList(*s).Object(from); r && r->Length() != 0;)
        r = edit(r)->NextFullObject();
}

// Copies the selection from `from`, then moves the copies; false when the
// copies could not all be made.
bool CopyAndMove(TQ5Symbol* s, uint64_t& from, double dx, double dy)
{
    uint64_t copies;
    const bool ok = CopyRound(s, from, copies);
    EditFrom(s, copies, [&](TVorObject* r) { return s->MoveObj(r, dx, dy); });
    from = copies;
    return ok;
}

// A growth reserve for `copies` copies of the selection, without overflow.
uint64_t ReserveFor(double copies, uint32_t selectionSize)
{
    const double words = copies * static_cast<double>(selectionSize);
    constexpr double limit = static_cast<double>(std::numeric_limits<uint64_t>::max() / 2);
    return words >= limit ? static_cast<uint64_t>(limit) : static_cast<uint64_t>(words);
}

// Whether an array record can place the symbol as this matrix does: the
// decomposition rebuilds the matrix (no shear) and both scales have the
// same size.
bool ArrayCanPlace(const TVorMatrix& m, double sx, double sy, double angle)
{
    const double c = std::cos(angle), s = std::sin(angle);
    const double rebuilt[4] = {sx * c, sx * s, -sy * s, sy * c};
    const double given[4] = {m.m11, m.m12, m.m21, m.m22};
    double scale = 0;
    for (double v : given)
        scale = std::max(scale, std::fabs(v));
    const double tolerance = 1e-12 * scale;
    for (int i = 0; i < 4; ++i)
        if (std::fabs(rebuilt[i] - given[i]) > tolerance)
            return false;
    return std::fabs(std::fabs(sx) - std::fabs(sy)) <= tolerance;
}

// Every shape on `source` in the shown data set gets a copy on `layer`
// that belongs to no composite. The walk reaches the copies at the end,
// which lie on the other layer.
void CopyLayerShapes(TQ5Symbol* s, int32_t source, int32_t layer)
{
    for (TVorObject* r = s->GetObjectList(); r; r = r->NextObject()) {
        if (!r->IsPrimitive() || r->GetLayer() != source)
            continue;
        TVorObject* copy = nullptr;
        r = s->DuplicateObj(r, &copy);
        if (!r) {
            ShowQ6Error("Memory allocation error.");
            return;
        }
        copy->SetLayer(layer);
        copy->SetFlag(ofMember, false);
    }
}

} // namespace

void TQ5Symbol::DuplicateSelectionLine(int32_t count, double dx, double dy)
{
    TVorObject* first = GetFirstSelectedObject();
    if (count <= 1 || !first || NumSelected == 0)
        return;
    uint64_t from = objects_.Offset(first);
    MarkSelectionForUndo();
    for (int32_t i = 0; i <= count - 2; ++i) {
        ReportProgress(this, i, count - 1);
        if (!CopyAndMove(this, from, dx, dy))
            break;
    }
    EvaluateSelection();
}

// Turns the one selected instance into an array record of the lattice,
// placed in the instance's own frame; false (nothing changed) when an array
// cannot place the symbol as the instance does.
static bool InstanceToArray(TQ5Symbol* s, TVorObject* record, int32_t rows, int32_t columns, double rowPitch,
                            double columnPitch)
{
    const auto* instance = static_cast<const TDpSymbol*>(record);
    const int32_t index = instance->GetIndex();
    const TVorMatrix m = instance->GetMatrix();
    double sx, sy, radians, dx, dy;
    m.Decompose(sx, sy, radians, dx, dy);
    if (!ArrayCanPlace(m, sx, sy, radians))
        return false;
    const double angle = radians * 180.0 / std::numbers::pi;
    const bool mirrorX = sx < 0, mirrorY = sy < 0;
    sx = std::fabs(sx);
    sy = std::fabs(sy);

    int32_t signs = 0;
    if (columnPitch < 0) {
        dx += (columns - 1) * columnPitch;
        columnPitch = -columnPitch;
        signs |= 1;
    }
    if (rowPitch < 0) {
        dy += (rows - 1) * rowPitch;
        rowPitch = -rowPitch;
        signs |= 2;
    }
    const double magnification = (sx + sy) * 0.5;

    std::vector<uint64_t> built(TDpArray::kLength + 1, 0);
    auto* array = reinterpret_cast<TDpArray*>(built.data());
    const vorrec::TBuilt checked = vorrec::Build([&]() -> const TVorObject* {
        if (!mirrorX && !mirrorY) {
            double x1 = dx + columns * columnPitch, y1 = dy;
            double x2 = dx, y2 = dy + rows * rowPitch;
            RotatePoint(x1, y1, dx, dy, angle);
            RotatePoint(x2, y2, dx, dy, angle);
            array->Assign(index, columns, rows, dx, dy, x1, y1, x2, y2, magnification, angle);
        } else {
            // The lattice is laid out unrotated and then mirrored and rotated
            // with the elements, so that it lies in the instance's frame as it
            // does without mirroring (the decomposition may name the same
            // matrix a mirror in x or in y turned by 180 degrees).
            array->Assign(index, columns, rows, dx, dy, dx + columns * columnPitch, dy, dx, dy + rows * rowPitch,
                          magnification, 0);
            const TVorObject* mirrored = array->Size(dx, dy, mirrorX ? -1 : 1, mirrorY ? -1 : 1);
            if (!mirrored)
                return nullptr;
            const TVorObject* turned = mirrored->Rotate(dx, dy, angle);
            if (!turned)
                return nullptr;
            std::copy(turned->Words(), turned->Words() + TDpArray::kLength, built.begin());
        }
        array->SetSpacingSigns(signs);
        return array;
    });
    if (!checked.Record())
        return false;
    if (!AcceptFit(checked.Fit(), TFitSubject::Selection))
        return true;

    // The instance's parameters go with the array.
    std::vector<std::vector<uint64_t>> params;
    for (const TVorObject* p = record->NextObject(); p && p->Kind() == okParameter && p->HasFlag(ofMember);
         p = p->NextObject())
        params.emplace_back(p->Words(), p->Words() + p->Length() + 1);

    // The array is added before the instance goes, so that a list that
    // cannot grow keeps the instance.
    s->MarkSelectionForUndo();
    const uint64_t instanceOff = OwnList(*s).Offset(record);
    const uint64_t arrayOff = OwnList(*s).used;
    TStored added = s->AddObject(checked);
    for (size_t i = 0; added.Stored() && i < params.size(); ++i)
        added = s->AddObject(vorrec::Build([&] { return reinterpret_cast<const TVorObject*>(params[i].data()); }));
    if (!added.Stored()) {
        if (arrayOff < OwnList(*s).used)
            s->DeleteObj(OwnList(*s).Object(arrayOff));
        ShowStoreCause(added, TFitSubject::Selection);
        return true;
    }
    const uint64_t before = OwnList(*s).used;
    s->DeleteObj(OwnList(*s).Object(instanceOff));
    TVorObject* stored = OwnList(*s).Object(arrayOff - (before - OwnList(*s).used));
    stored->Select();
    return true;
}

void TQ5Symbol::DuplicateSelection(int32_t rows, int32_t columns, double rowPitch, double columnPitch,
                                   double rowShift, double columnShift, bool asArray)
{
    if (rows < 1 || columns < 1 || (rows >= 2 && rowPitch == 0) || (columns >= 2 && columnPitch == 0))
        return;
    TVorObject* first = GetFirstSelectedObject();
    if (asArray && NumSelected == 1 && first && first->Kind() == okSymbol && rowShift == 0 && columnShift == 0 &&
        InstanceToArray(this, first, rows, columns, rowPitch, columnPitch)) {
        EvaluateSelection();
        return;
    }
    if (!first || (rows == 1 && columns == 1)) {
        EvaluateSelection();
        return;
    }
    const uint64_t reserve = GrowthReserve;
    GrowthReserve = std::max<uint64_t>(GrowthReserve, ReserveFor(static_cast<double>(rows) * columns, CExtra().SelectionSize));
    uint64_t from = objects_.Offset(first);
    MarkSelectionForUndo();
    // Back from the last column to the first, and on to the next row.
    const double nextRowX = rowShift - (columns - 1) * columnPitch;
    const double nextRowY = rowPitch - (columns - 1) * columnShift;
    bool ok = true;
    for (int32_t i = 0; ok && i < rows; ++i) {
        ReportProgress(this, i, rows);
        for (int32_t j = 1; ok && j < columns; ++j)
            ok = CopyAndMove(this, from, columnPitch, columnShift);
        if (ok && i < rows - 1)
            ok = CopyAndMove(this, from, nextRowX, nextRowY);
    }
    GrowthReserve = reserve;
    EvaluateSelection();
}

void TQ5Symbol::DuplicateSelectionRadial(int32_t count, double cx, double cy, double angle, bool rotateObjects,
                                         bool fullCircle)
{
    TVorObject* first = GetFirstSelectedObject();
    if (count < 2 || !first || NumSelected == 0)
        return;
    const double step = fullCircle ? 360.0 / count : angle;
    // Without rotation every copy moves as the selection's centre moves
    // around the circle.
    double refX = (CExtra().SelXmin + CExtra().SelXmax) * 0.5, refY = (CExtra().SelYmin + CExtra().SelYmax) * 0.5;
    uint64_t from = objects_.Offset(first);
    MarkSelectionForUndo();
    for (int32_t k = 0; k <= count - 2; ++k) {
        ReportProgress(this, k, count - 1);
        double ddx = 0, ddy = 0;
        if (!rotateObjects) {
            double x = refX, y = refY;
            RotatePoint(x, y, cx, cy, step);
            ddx = x - refX;
            ddy = y - refY;
            refX = x;
            refY = y;
        }
        uint64_t copies;
        const bool ok = CopyRound(this, from, copies);
        EditFrom(this, copies, [&](TVorObject* r) {
            return rotateObjects ? RotateObj(r, cx, cy, step) : MoveObj(r, ddx, ddy);
        });
        from = copies;
        if (!ok)
            break;
    }
    EvaluateSelection();
}

void TQ5Symbol::DuplicateLayer(int32_t source, int32_t layer)
{
    // A copy on its own layer would be met and copied again without end.
    if (source == layer)
        return;
    if (CExtra().AltData && objects_.data != CExtra().AltData[0].data)
        SelectAltData(0);
    DeSelectAll();
    UndoList.Clear();
    RedoList().Clear();
    UndoList.SetRecording(false);
    RedoList().SetRecording(false);
    CopyLayerShapes(this, source, layer);
    if (CExtra().AltData && CExtra().AltBounds) {
        for (uint32_t k = 1; k < CExtra().NumAltData; ++k) {
            SelectAltData(static_cast<int32_t>(k));
            if (CheckData())
                CopyLayerShapes(this, source, layer);
            CExtra().AltData[k] = objects_;
        }
        SelectAltData(0);
    }
    UndoList.SetRecording(true);
    RedoList().SetRecording(true);
    RecordsChanged();
}

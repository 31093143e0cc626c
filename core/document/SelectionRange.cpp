#include "core/document/SelectionRange.h"

#include "components/KtDialogEntries.h"
#include "components/KtDialogs.h"
#include "core/document/Q5Symbol.h"
#include "core/objects/DpSymbol.h"
#include "core/objects/VorMatrix.h"
#include "core/objects/VorObject.h"

#include <algorithm>
#include <cmath>

namespace {

// The box and its diagonal (a turned box stores its length and width,
// which reach the diagonal) within the limit.
bool BoxWithinRange(double xmin, double ymin, double xmax, double ymax)
{
    const double reach[] = {xmin, ymin, xmax, ymax, std::hypot(xmax - xmin, ymax - ymin)};
    return WithinCoordinateRange(reach, std::size(reach));
}

// Shows the refusal of a typed value and returns false.
bool RefuseTyped()
{
    ShowQ6Error("The value lies beyond the coordinate range of a layout! Nothing was changed.");
    return false;
}

} // namespace

bool WithinCoordinateRange(const double* values, std::size_t count)
{
    // A comparison with a NaN fails.
    bool fits = true;
    for (std::size_t i = 0; i < count; ++i)
        fits = fits && std::fabs(values[i]) <= kCoordinateLimit;
    return fits;
}

bool SelectionStaysInRange(const TQ5Symbol* symbol, const TVorMatrix& m, double grow)
{
    const TQ5SymbolExtra& e = symbol->CExtra();
    double xy[8] = {e.SelXmin, e.SelYmin, e.SelXmax, e.SelYmin, e.SelXmax, e.SelYmax, e.SelXmin, e.SelYmax};
    m.Transform(xy, 4);
    const double margin = std::max(grow, 0.0);
    double xmin, ymin, xmax, ymax;
    CornerBounds(xy, xmin, ymin, xmax, ymax);
    // The corners as well as their box: min and max drop a NaN that is not
    // first.
    if (!WithinCoordinateRange(xy, std::size(xy)) ||
        !BoxWithinRange(xmin - margin, ymin - margin, xmax + margin, ymax + margin))
        return RefuseTransformed();
    // Members follow their head, which gives them its selection.
    bool selected = false;
    for (const TVorObject* r = symbol->GetFirstSelectedObject(); r; r = r->NextObject()) {
        if (!r->HasFlag(ofMember))
            selected = r->IsSelected();
        if (selected && !r->FieldsHoldAfter(m, grow))
            return RefuseTransformed();
    }
    return true;
}

bool MappedRecordInRange(const TVorObject* record, const TQ5Symbol* child, const TVorMatrix& m)
{
    double box[4] = {HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    if (record->Kind() == okSymbol || record->Kind() == okArray)
        PlacementBounds(record, child, box);
    else
        record->GetMinMax(box);
    // An empty box (nothing placed, a record without extent) has no corners.
    if (!(box[0] > box[2] || box[1] > box[3])) {
        double xy[8] = {box[0], box[1], box[2], box[1], box[2], box[3], box[0], box[3]};
        m.Transform(xy, 4);
        double xmin, ymin, xmax, ymax;
        CornerBounds(xy, xmin, ymin, xmax, ymax);
        if (!WithinCoordinateRange(xy, std::size(xy)) || !BoxWithinRange(xmin, ymin, xmax, ymax))
            return false;
    }
    return record->FieldsHoldAfter(m);
}

bool RefuseTransformed()
{
    ShowQ6Error("The transformed selection would lie beyond the coordinate range of a layout! Nothing was changed.");
    return false;
}

bool TypedStaysInRange(const double* values, std::size_t count)
{
    return WithinCoordinateRange(values, count) || RefuseTyped();
}

bool TypedStaysInRange(std::initializer_list<double> values)
{
    return TypedStaysInRange(values.begin(), values.size());
}

bool TypedFieldHolds(bool holds)
{
    return holds || RefuseTyped();
}

bool TextStaysInRange(const TextobjSettings& s)
{
    return TypedStaysInRange({s.PositionX, s.PositionY, s.Height, s.ScaleX, s.ScaleY, s.Angle}) &&
           TypedFieldHolds(s.HeightHolds());
}

bool EditStaysInRange(const TVorObject* record)
{
    // From infinite bounds, so that a record whose points are NaN (and so
    // never taken into the box) fails.
    double box[4] = {HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    record->GetMinMax(box);
    return BoxWithinRange(box[0], box[1], box[2], box[3]) || RefuseTyped();
}

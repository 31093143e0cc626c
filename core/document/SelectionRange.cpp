/*
 * Judges whether coordinates and records fit what a layout can store, and words the refusal when
 * they do not. Each check that speaks to the user ends in AcceptFit, which shows one message and
 * returns false for anything but Holds; the fit reaches it from the caller, from SelectionFit or
 * from the range tests here. MappedRecordFit and WithinCoordinateRange only report, so the other
 * checks can combine their results before a single message appears.
 */
#include "core/document/SelectionRange.h"

#include "components/KtDialogEntries.h"
#include "components/KtDialogs.h"
#include "core/document/Q5Symbol.h"
#include "core/objects/DpSymbol.h"
#include "core/objects/VorMatrix.h"
#include "core/objects/VorObject.h"

#include <algorithm>
#include <cmath>
#include <string>

uint64_t FieldCheckRecords = 0;

namespace {

// The box and its diagonal (a turned box stores its length and width,
// which reach the diagonal) within the range.
bool BoxWithinRange(double xmin, double ymin, double xmax, double ymax)
{
    // The diagonal can leave the range while all four sides stay inside: a box from (0, 0) to (3,
    // 4) is tested as 0, 0, 3, 4 and 5.
    const double reach[] = {xmin, ymin, xmax, ymax, std::hypot(xmax - xmin, ymax - ymin)};
    return WithinCoordinateRange(reach, std::size(reach));
}

} // namespace

std::string FitRefusalWords(TFieldFit fit, TFitSubject subject)
{
    std::string text;
    switch (subject) {
    case TFitSubject::Value: text = "The value lies"; break;
    case TFitSubject::Selection: text = "The transformed selection would lie"; break;
    case TFitSubject::Layout: text = "The moved objects would lie"; break;
    case TFitSubject::Flattened: text = "The flattened layout would lie"; break;
    case TFitSubject::Instances: text = "The flattened instances would lie"; break;
    case TFitSubject::Node: text = "The edited object would lie"; break;
    case TFitSubject::Replayed: text = "The objects brought back would lie"; break;
    case TFitSubject::Pasted: text = "The pasted objects would lie"; break;
    }
    text += fit == TFieldFit::BeyondRange ? " beyond the coordinate range of a layout!"
                                          : " beyond what the record can hold!";
    return text + " Nothing was changed.";
}

bool AcceptFit(TFieldFit fit, TFitSubject subject)
{
    if (fit == TFieldFit::Holds)
        return true;
    ShowQ6Error(FitRefusalWords(fit, subject));
    return false;
}

bool WithinCoordinateRange(const double* values, std::size_t count)
{
    bool fits = true;
    // After the first failure the && skips the remaining tests; an empty list counts as within
    // range.
    for (std::size_t i = 0; i < count; ++i)
        fits = fits && vorrec::InCoordinateRange(values[i]);
    return fits;
}

bool SelectionStaysInRange(TQ5Symbol* symbol, const TVorMatrix& m)
{
    return AcceptFit(symbol->SelectionFit(m), TFitSubject::Selection);
}

TFieldFit MappedRecordFit(const TVorObject* record, const TQ5Symbol* child, const TVorMatrix& m)
{
    if (record->Kind() != okSymbol && record->Kind() != okArray)
        return TransformedFit(record, m);
    double box[4] = {HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    PlacementBounds(record, child, box);
    // An empty box (nothing placed) has no corners.
    if (box[0] > box[2] || box[1] > box[3])
        return TFieldFit::Holds;
    // All four corners are mapped because a turn can make any of them the new extreme.
    double xy[8] = {box[0], box[1], box[2], box[1], box[2], box[3], box[0], box[3]};
    m.Transform(xy, 4);
    double xmin, ymin, xmax, ymax;
    CornerBounds(xy, xmin, ymin, xmax, ymax);
    // The mapped corners are tested as well as their bounds, so a NaN coordinate is refused
    // whatever CornerBounds makes of it.
    return WithinCoordinateRange(xy, std::size(xy)) && BoxWithinRange(xmin, ymin, xmax, ymax)
               ? TFieldFit::Holds
               : TFieldFit::BeyondRange;
}

bool EditStaysInRange(const TVorObject* record, TFieldFit fit)
{
    // From infinite bounds, so that a record whose points are NaN (and so
    // never taken into the box) fails.
    double box[4] = {HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    record->GetMinMax(box);
    // A range failure replaces the fit passed in, so a record failing both ways is refused for its
    // range.
    if (!BoxWithinRange(box[0], box[1], box[2], box[3]))
        fit = TFieldFit::BeyondRange;
    return AcceptFit(fit, TFitSubject::Value);
}

bool PlacementStaysInRange(const TVorObject* placement, const TQ5Symbol* child, TFieldFit fit)
{
    // std::max keeps the worse of both fits only while Holds is the smallest TFieldFit value;
    // reordering that enum could hide a refusal.
    return AcceptFit(std::max(fit, MappedRecordFit(placement, child, TVorMatrix())), TFitSubject::Value);
}

bool TypedStaysInRange(const double* values, std::size_t count)
{
    return AcceptFit(WithinCoordinateRange(values, count) ? TFieldFit::Holds : TFieldFit::BeyondRange,
                     TFitSubject::Value);
}

bool TypedStaysInRange(std::initializer_list<double> values)
{
    return TypedStaysInRange(values.begin(), values.size());
}

bool TextStaysInRange(const TextobjSettings& s)
{
    const double values[] = {s.PositionX, s.PositionY, s.Height, s.ScaleX, s.ScaleY, s.Angle};
    // Range comes before HeightHolds, so a height that fails both is reported as beyond the range.
    if (!WithinCoordinateRange(values, std::size(values)))
        return AcceptFit(TFieldFit::BeyondRange, TFitSubject::Value);
    return AcceptFit(s.HeightHolds() ? TFieldFit::Holds : TFieldFit::BeyondField, TFitSubject::Value);
}

/*
 * Walks a layout's objects down through symbol references and arrays, handing each shape to the
 * visitor with the matrix that places it. WalkObject sorts objects by kind, and WalkArray and
 * WalkSymbol lead back to it for the contents of a symbol. All levels share stopped_, set when the
 * visitor refuses a shape, and depth_, which bounds the nesting. FlattenedOutline stands apart and
 * turns one object into a closed, transformed ring.
 */
#include "core/formats/exchange/FlattenWalk.h"

#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/objects/DpArray.h"
#include "core/objects/DpParameter.h"
#include "core/objects/DpPoly.h"
#include "core/objects/DpSymbol.h"
#include "core/objects/VorMatrix.h"

TFlattenWalk::TFlattenWalk(TQ5Layout* layout, TFlattenVisitor& visitor) : layout_(layout), visitor_(visitor) {}

bool TFlattenWalk::WalkObjects(const TVorObject* first, const TVorMatrix* matrix, bool selectedOnly)
{
    for (const TVorObject* o = first; o && o->Length() && !stopped_;) {
        if (selectedOnly && !o->IsSelected()) {
            // A group, text or script left out takes its members with it.
            o = o->NextFullObject();
            continue;
        }
        // Members are walked without asking for their own selection flag. The loop ends at the
        // object after the whole group, so none is visited twice.
        if (selectedOnly && o->IsGroupObject()) {
            // A selected group: its members belong to it.
            const TVorObject* end = o->NextFullObject();
            for (const TVorObject* m = o; m && m != end && m->Length() && !stopped_; m = m->NextObject())
                WalkObject(m, matrix);
            o = end;
            continue;
        }
        WalkObject(o, matrix);
        o = o->NextObject();
    }
    return !stopped_;
}

bool TFlattenWalk::WalkObject(const TVorObject* o, const TVorMatrix* matrix)
{
    if (stopped_)
        return false;
    switch (o->Kind()) {
    case okArray: {
        // WalkArray combines this matrix with that of each element, so a missing one is replaced
        // by the identity.
        const TVorMatrix identity;
        return WalkArray(o, matrix ? matrix : &identity);
    }
    case okSymbol: {
        const auto* instance = static_cast<const TDpSymbol*>(o);
        const TVorMatrix own = instance->GetMatrix();
        const TVorMatrix placed = matrix ? TVorMatrix(&own, matrix) : own;
        return WalkSymbol(instance->GetIndex(), &placed, instance->GetParameters());
    }
    default:
        break;
    }
    // Group objects are passed over here; their members come as separate objects of the list.
    // Returning true lets the walk go on.
    if (!o->NeedsLayer() || o->IsGroupObject())
        return true;
    if (!visitor_.Shape(o, matrix))
        stopped_ = true;
    return !stopped_;
}

bool TFlattenWalk::WalkSymbol(int index, const TVorMatrix* matrix, const TDpParameter* parameters)
{
    TQ5Symbol* symbol = layout_->FindSymbol(index);
    if (!symbol || stopped_)
        return !stopped_;
    // Ends symbols that contain themselves. Only this branch is cut: the flag records it and the
    // walk continues with the next object.
    if (depth_ >= kMaxDepth) {
        depthLimit_ = true;
        return true;
    }
    // A refusal here skips the contents of this symbol only, unlike one from Shape, which stops
    // the whole walk.
    if (!visitor_.EnterSymbol(symbol, matrix, parameters))
        return !stopped_;
    ++depth_;
    for (const TVorObject* o = symbol->GetFirstObject(parameters); o && o->Length() && !stopped_; o = o->NextObject())
        WalkObject(o, matrix);
    --depth_;
    return !stopped_;
}

bool TFlattenWalk::WalkArray(const TVorObject* o, const TVorMatrix* matrix)
{
    const auto* array = static_cast<const TDpArray*>(o);
    double v[8];
    array->GetData(v);
    const int columns = array->Columns(), rows = array->Rows();
    if (v[6] == 0 || columns < 1 || rows < 1)
        return true;
    double a, b, c, d, dx, dy;
    ArrayElementBase(v[6], v[7]).GetData(a, b, c, d, dx, dy);
    // Every element shows the variant the array's parameters select, as in the view.
    const TDpParameter* parameters =
        array->NumParams() ? static_cast<const TDpParameter*>(array->NextObject()) : nullptr;
    for (int col = 0; col < columns && !stopped_; ++col)
        for (int row = 0; row < rows && !stopped_; ++row) {
            // The steps divide the span by the count, so v[2] lies one step past the last column:
            // with v[0] = 0, v[2] = 30 and three columns, the elements sit at 0, 10 and 20. Rows
            // add their own offset through v[4] and v[5].
            const TVorMatrix own(a, b, c, d, v[0] + col * (v[2] - v[0]) / columns + row * (v[4] - v[0]) / rows,
                                 v[1] + col * (v[3] - v[1]) / columns + row * (v[5] - v[1]) / rows);
            const TVorMatrix element(&own, matrix);
            WalkSymbol(array->GetIndex(), &element, parameters);
        }
    return !stopped_;
}

bool TFlattenWalk::WalkMainSymbol(bool selectedOnly)
{
    TQ5Symbol* main = layout_->Symbols;
    if (!main)
        return false;
    // Top-level shapes reach the visitor with a null matrix, meaning no transformation.
    return WalkObjects(main->GetObjectList(), nullptr, selectedOnly);
}

bool FlattenedOutline(const TVorObject* o, const TVorMatrix* matrix, std::vector<double>& xy)
{
    xy.clear();
    const TVorObject* polygon = o->Polygon();
    if (!polygon)
        return false;
    const auto* poly = static_cast<const TDpPoly*>(polygon);
    const unsigned n = poly->GetNumPoints();
    if (n < 3)
        return false;
    xy.assign(poly->Points(), poly->Points() + 2 * n);
    // Repeats the first point unless the ring is already closed, so a triangle of three distinct
    // points yields four. This comes before the transformation, so both ends are mapped alike.
    if (xy[0] != xy[2 * n - 2] || xy[1] != xy[2 * n - 1]) {
        const double x0 = xy[0], y0 = xy[1];
        xy.push_back(x0);
        xy.push_back(y0);
    }
    if (matrix)
        matrix->Transform(xy.data(), static_cast<int>(xy.size() / 2));
    return true;
}

// The members of the instance kinds that look their symbol up in the
// layout: their bounds, booleans, script texts and descriptions.
#include "components/KtDialogs.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/objects/DpArray.h"
#include "core/objects/DpParameter.h"
#include "core/objects/DpSymbol.h"
#include "core/objects/KindShared.h"
#include "core/objects/ObjectText.h"
#include "core/objects/VorMatrix.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <utility>

using vorkinds::Utf8;
using vorkinds::Int;
using vorkinds::General;
using vorkinds::Composed;

namespace {

// "(name=value,...)" of the parameters behind an instance or array, which
// its description ends with; nothing without parameters.
void AppendParameters(unsigned count, const TDpParameter* parameters, std::string* s)
{
    if (count == 0)
        return;
    *s += "(";
    bool first = true;
    // The list is followed only while its objects are parameters, so the run ends at the first
    // object of another kind. The count decides whether the parentheses appear at all, not how
    // many entries go between them.
    for (const TVorObject* r = parameters; r && r->Kind() == okParameter; r = r->NextObject()) {
        const auto* p = static_cast<const TDpParameter*>(r);
        if (!first)
            *s += ",";
        first = false;
        *s += Utf8(p->Name()) + "=" + General(p->Value(), 6);
    }
    *s += ")";
}

} // namespace

// Finds the index to use for a placement of this symbol with these parameters. The symbol's own
// index is the fallback wherever no variant applies: no parameters, no variant data, parameters
// that match nothing, variant 0, or a variant without a bounds entry. The symbol is dereferenced
// unchecked, so it must not be null.
int InstanceAltIndex(const TQ5Symbol* symbol, const TDpParameter* params)
{
    if (!params || !symbol->CExtra().AltData || symbol->CExtra().NumAltData == 0)
        return symbol->Index;
    const int32_t i = symbol->GetAltDataIndex(params);
    // A negative result means that the values match no variant. The user is shown each name and
    // value, and the placement then counts as one without parameters.
    if (i < 0) {
        std::string text = "Symbol instance of symbol '" + symbol->Name + "' with invalid parameter values!\n";
        for (const TVorObject* r = params; r && r->Kind() == okParameter; r = r->NextObject()) {
            const auto* p = static_cast<const TDpParameter*>(r);
            char value[64];
            // to_chars ignores the locale and writes no terminating null, so the string is cut at
            // c.ptr. A value of 1.5 comes out as 1.500000.
            const auto c = std::to_chars(value, value + sizeof value, p->Value(), std::chars_format::fixed, 6);
            text += " " + Utf8(p->Name()) + " = " + std::string(value, c.ptr) + "\n";
        }
        text += "The parameters were ignored.";
        ShowQ6Error(text);
        return symbol->Index;
    }
    if (i == 0 || !symbol->CExtra().AltBounds || !symbol->CExtra().AltBounds[i])
        return symbol->Index;
    return symbol->CExtra().AltBounds[i]->altIndex;
}

// Walks the symbol's own object list and hands each object the same matrix and data. Instances and
// arrays are passed on whatever the layer, with the layout they need to find their symbol; other
// objects count only if they lie on the layer asked for.
void SymbolCrossSection(const TQ5Layout* layout, const TQ5Symbol* symbol, int layer, double length,
                        const TVorMatrix* m, CrossSectionData* data)
{
    for (const TVorObject* r = symbol->GetObjectList(); r; r = r->NextObject()) {
        if (r->Kind() == okSymbol)
            static_cast<const TDpSymbol*>(r)->CrossSection(layout, layer, length, m, data);
        else if (r->Kind() == okArray)
            static_cast<const TDpArray*>(r)->CrossSection(layout, layer, length, m, data);
        else if (r->NeedsLayer() && r->GetLayer() == layer)
            r->CrossSection(length, m, data);
    }
}

// Looked up by index at each call, so no pointer to the symbol is kept here. Callers must be ready
// for null, which is also the answer without a layout.
const TQ5Symbol* TDpSymbol::Symbol(const TQ5Layout* layout) const
{
    return layout ? layout->FindSymbol(GetIndex()) : nullptr;
}

void TDpSymbol::CalculateNodes(const TQ5Layout* layout, double* xy) const
{
    PlacedCorners(Symbol(layout), xy);
}

// Writes eight doubles, the x and y of four corners, so xy must have room for them. The corners
// are transformed one by one because a turned box is no longer described by its minimum and
// maximum. A box from (0,0) to (10,5) enters the matrix as (0,0), (10,0), (10,5), (0,5). Without a
// symbol all four corners start at the origin.
void TDpSymbol::PlacedCorners(const TQ5Symbol* s, double* xy) const
{
    double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
    if (s) {
        xmin = s->Xmin;
        ymin = s->Ymin;
        xmax = s->Xmax;
        ymax = s->Ymax;
        if (NumParams() > 0 && s->CExtra().NumAltData > 0) {
            const int32_t i = s->GetAltDataIndex(GetParameters());
            // Parameters that match no variant shrink the box to the symbol's origin, whereas
            // InstanceAltIndex falls back to the symbol itself. Variant 0, or one without a bounds
            // entry, keeps the symbol's own box.
            if (i < 0) {
                xmin = ymin = xmax = ymax = 0;
            } else if (i > 0 && s->CExtra().AltBounds && s->CExtra().AltBounds[i]) {
                xmin = s->CExtra().AltBounds[i]->xmin;
                ymin = s->CExtra().AltBounds[i]->ymin;
                xmax = s->CExtra().AltBounds[i]->xmax;
                ymax = s->CExtra().AltBounds[i]->ymax;
            }
        }
    }
    const double corners[8] = {xmin, ymin, xmax, ymin, xmax, ymax, xmin, ymax};
    std::copy(corners, corners + 8, xy);
    GetMatrix().Transform(xy, 4);
}

void PlacementBounds(const TVorObject* placement, const TQ5Symbol* child, double* box)
{
    // An empty symbol puts nothing down, wherever and however turned: its
    // inverted box taken through the matrix would read as a box of metres.
    // (A symbol with variants keeps each variant's box of its own.)
    if (child && child->CExtra().NumAltData == 0 && (child->Xmin > child->Xmax || child->Ymin > child->Ymax)) {
        box[0] = box[1] = TQ5Symbol::kEmptyMin;
        box[2] = box[3] = TQ5Symbol::kEmptyMax;
        return;
    }
    // Anything that is not an array is cast to TDpSymbol unchecked, so callers may pass only these
    // two kinds. A null child gets past the test above and is left to Bounds.
    if (placement->Kind() == okArray)
        static_cast<const TDpArray*>(placement)->Bounds(child, box);
    else
        static_cast<const TDpSymbol*>(placement)->Bounds(child, box);
}

// The placement's matrix is combined with the caller's before the symbol is entered, so nested
// placements add up on the way down. The parameters go along as they are, since no variant is
// chosen here. A symbol the layout lacks contributes nothing.
void TDpSymbol::SendToBooleanEngine(const TQ5Layout* layout, const TVorMatrix* m, int group) const
{
    if (const TQ5Symbol* s = Symbol(layout)) {
        const TVorMatrix placed = Composed(this, m);
        s->InstanceToBooleanEngine(&placed, group, GetParameters());
    }
}

void TDpSymbol::SendToBooleanEngine(const TQ5Layout* layout, const TVorMatrix* m, TBoolEngine* engine,
                                    int group) const
{
    if (const TQ5Symbol* s = Symbol(layout)) {
        const TVorMatrix placed = Composed(this, m);
        s->InstanceToBooleanEngine(&placed, engine, group, GetParameters());
    }
}

// The layer is only passed on; nothing is filtered at this level.
void TDpSymbol::SendToBooleanEngine(const TQ5Layout* layout, int layer, const TVorMatrix* m, int group) const
{
    if (const TQ5Symbol* s = Symbol(layout)) {
        const TVorMatrix placed = Composed(this, m);
        s->InstanceToBooleanEngine(layer, &placed, group, GetParameters());
    }
}

namespace {

// The placed symbol, null where the layout lacks it (the script forms then
// write nothing), and the placement's matrix.
std::pair<const TQ5Symbol*, TVorMatrix> ScriptPlacement(const TDpSymbol* instance, const TQ5Layout* layout)
{
    const TQ5Symbol* symbol = instance->Symbol(layout);
    if (!symbol)
        return {nullptr, TVorMatrix()};
    return {symbol, instance->GetMatrix()};
}

// The matrix as C and Lua take it: the four factors, then the shift.
std::string MatrixArguments(const TVorMatrix& m)
{
    using objtext::Double;
    using objtext::Microns;
    // The factors are plain ratios and go through Double, while the shift is a length and goes
    // through Microns. C_script and Lua_script both depend on this order.
    return Double(m.m11) + "," + Double(m.m12) + "," + Double(m.m21) + "," + Double(m.m22) + "," + Microns(m.dx) +
           "," + Microns(m.dy);
}

} // namespace

// Appends to the text, as the other two script forms of an instance do; those of TDpArray replace
// it.
void TDpSymbol::C_script(const TQ5Layout* layout, std::string* s) const
{
    const auto [symbol, m] = ScriptPlacement(this, layout);
    if (symbol)
        *s += "symbol(\"" + objtext::Quoted(symbol->Name) + "\",matrix(" + MatrixArguments(m) + "));";
}

void TDpSymbol::Matlab_script(const TQ5Layout* layout, std::string* s) const
{
    using objtext::Double;
    using objtext::Microns;
    const auto [symbol, m] = ScriptPlacement(this, layout);
    // Written as two rows of three, with m21 in the first row and m12 in the second, so the
    // factors are transposed against MatrixArguments. Factors m11=1, m12=2, m21=3, m22=4 give [1 3
    // dx; 2 4 dy].
    if (symbol)
        *s += "symbol('" + objtext::MatlabQuoted(symbol->Name) + "',[" + Double(m.m11) + " " + Double(m.m21) + " " +
              Microns(m.dx) + "; " + Double(m.m12) + " " + Double(m.m22) + " " + Microns(m.dy) + "]);";
}

void TDpSymbol::Lua_script(const TQ5Layout* layout, std::string* s) const
{
    const auto [symbol, m] = ScriptPlacement(this, layout);
    if (symbol)
        *s += "symbol(\"" + objtext::Quoted(symbol->Name) + "\",{" + MatrixArguments(m) + "})";
}

// Replaces the text. Without a layout it ends after the height, with no name or parameters; with a
// layout that lacks the symbol, the index stands in for the name.
void TDpSymbol::PrintInfo(const TQ5Layout* layout, std::string* s) const
{
    using objtext::Microns;
    double box[4];
    GetMinMax(layout, box);
    *s = "Symbol, (" + Microns(box[0]) + "," + Microns(box[1]) + "),(" + Microns(box[2]) + "," + Microns(box[3]) +
         "), Width: " + Microns(box[2] - box[0]) + ", Height: " + Microns(box[3] - box[1]) + ", ";
    if (!layout)
        return;
    const TQ5Symbol* symbol = Symbol(layout);
    *s += symbol ? symbol->Name : std::to_string(GetIndex());
    AppendParameters(NumParams(), GetParameters(), s);
}

// The instance's own name takes precedence over that of its symbol. With neither, nothing is
// appended.
void TDpSymbol::ObjectInfo(const TQ5Layout* layout, std::string* s) const
{
    const std::u16string name = Name();
    if (!name.empty()) {
        *s += "\"" + Utf8(name) + "\"";
        return;
    }
    if (const TQ5Symbol* symbol = Symbol(layout))
        *s += "\"" + symbol->Name + "\"";
}

const TQ5Symbol* TDpArray::Symbol(const TQ5Layout* layout) const
{
    return layout ? layout->FindSymbol(GetIndex()) : nullptr;
}

// Makes the same choice of box as TDpSymbol::PlacedCorners, but leaves it in the symbol's own
// coordinates, as xmin, ymin, xmax, ymax. The zeros set first are the answer for a missing symbol
// and for parameters that match no variant.
void TDpArray::SymbolBox(const TQ5Symbol* s, double* box) const
{
    box[0] = box[1] = box[2] = box[3] = 0;
    if (!s)
        return;
    if (NumParams() > 0 && s->CExtra().NumAltData > 0) {
        const int32_t i = s->GetAltDataIndex(GetParameters());
        if (i < 0)
            return;
        if (i > 0 && s->CExtra().AltBounds && s->CExtra().AltBounds[i]) {
            box[0] = s->CExtra().AltBounds[i]->xmin;
            box[1] = s->CExtra().AltBounds[i]->ymin;
            box[2] = s->CExtra().AltBounds[i]->xmax;
            box[3] = s->CExtra().AltBounds[i]->ymax;
            return;
        }
    }
    box[0] = s->Xmin;
    box[1] = s->Ymin;
    box[2] = s->Xmax;
    box[3] = s->Ymax;
}

namespace {

// The arguments shared by the three script forms, from the origin to the
// angle.
std::string ScriptArguments(const TDpArray* a)
{
    using objtext::Double;
    using objtext::Microns;
    using objtext::Number;
    double cx, cy, rx, ry;
    // The spacing comes as two vectors, one step between columns (cx, cy) and one between rows
    // (rx, ry). Only their lengths are written, rows first: a column step of (3,4) becomes 5, and
    // its direction is not passed on.
    a->GetSpacing(cx, cy, rx, ry);
    // The sign of the magnification moves into the last argument: -2 is written as 2 with a final
    // 1, and 2 as 2 with a final 0.
    return Microns(a->Dbl(24)) + "," + Microns(a->Dbl(32)) + "," + Number(a->Rows()) + "," + Number(a->Columns()) +
           "," + Microns(std::hypot(rx, ry)) + "," + Microns(std::hypot(cx, cy)) + "," +
           Double(std::fabs(a->Magnification())) + "," + Double(a->Angle()) + (a->Magnification() < 0 ? ",1" : ",0");
}

} // namespace

// Replaces the text when the symbol is found and leaves it untouched otherwise.
void TDpArray::C_script(const TQ5Layout* layout, std::string* s) const
{
    const TQ5Symbol* symbol = Symbol(layout);
    if (!symbol)
        return;
    *s = "symbolarray(\"" + objtext::Quoted(symbol->Name) + "\"," + ScriptArguments(this) + ");";
}

void TDpArray::Matlab_script(const TQ5Layout* layout, std::string* s) const
{
    const TQ5Symbol* symbol = Symbol(layout);
    if (!symbol)
        return;
    *s = "symbolarray('" + objtext::MatlabQuoted(symbol->Name) + "'," + ScriptArguments(this) + ");";
}

void TDpArray::Lua_script(const TQ5Layout* layout, std::string* s) const
{
    const TQ5Symbol* symbol = Symbol(layout);
    if (!symbol)
        return;
    *s = "symbolarray(\"" + objtext::Quoted(symbol->Name) + "\"," + ScriptArguments(this) + ")";
}

void TDpArray::PrintInfo(const TQ5Layout* layout, std::string* s) const
{
    using objtext::Microns;
    double b[4];
    GetMinMax(layout, b);
    *s = "Array of symbols, " + Int(Rows()) + " rows, " + Int(Columns()) + " columns, (" + Microns(b[0]) + "," +
         Microns(b[1]) + "),(" + Microns(b[2]) + "," + Microns(b[3]) + "), width: " + Microns(b[2] - b[0]) +
         ", height: " + Microns(b[3] - b[1]) + ", ";
    // Unlike the instance's form, this one goes on without a layout: the lookup gives null, the
    // index is printed and the parameters still follow.
    const TQ5Symbol* symbol = Symbol(layout);
    *s += symbol ? symbol->Name : Int(GetIndex());
    AppendParameters(NumParams(), GetParameters(), s);
}

void TDpArray::ObjectInfo(const TQ5Layout* layout, std::string* s) const
{
    if (const TQ5Symbol* symbol = Symbol(layout))
        *s += "\"" + symbol->Name + "\"";
}

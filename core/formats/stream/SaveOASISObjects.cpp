// The OASIS records of every record kind, beside the writer that asks the
// records for them: a reader of this format finds its whole form here.

#include "core/formats/stream/SaveOASIS.h"

#include "core/document/Q5Symbol.h"
#include "core/formats/stream/OasisCodec.h"
#include "core/formats/stream/SaveObjects.h"
#include "core/objects/DpArray.h"
#include "core/objects/DpCircle.h"
#include "core/objects/DpPoly.h"
#include "core/objects/DpRect.h"
#include "core/objects/DpSnapNode.h"
#include "core/objects/DpSymbol.h"
#include "core/objects/DpTrapezoid.h"
#include "core/objects/DpWire.h"
#include "core/objects/DpWireOutline.h"
#include "core/objects/KindShared.h"
#include "core/objects/KindViews.h"
#include "foundation/KtLayer.h"
#include "foundation/KtStackRoom.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

namespace {

using saveobjects::LeftOut;
using saveobjects::PlacesNothing;
using saveobjects::NoteReference;
using saveobjects::WriteAsPolygon;
using vorkinds::Composed;
using vorwire::PointsOf;

} // namespace

// ---------------------------------------------------------------- array

void TDpArray::WriteOASISShape() const
{
    // Every writer here takes its target from CurrentOASISWriter, which must be set before the
    // first record is written. An array becomes one placement record followed by a repetition. A
    // temporary symbol record is built so that the instance writer can produce the placement.
    TSaveOASIS* w = CurrentOASISWriter;
    const TQ5Symbol* s = Symbol(w->Layout);
    // This test has to match the one in the instance writer: if that one returned early on its
    // own, the repetition below would follow no placement.
    if (w->RemoveEmptySymbols && (!s || s->IsEmpty()))
        return;
    if (Magnification() == 0)
        return;
    // Flattened output has no placement to repeat.
    if (w->Flatten) {
        // In flattened mode the instance writer ignores its repetition argument and descends with
        // an identity matrix, so each element is written out in full.
        ForEachElement([](const TDpSymbol* e) { e->WriteOASISShape(false); });
        return;
    }
    const unsigned params = NumParams();
    // The temporary record lives in this zeroed buffer: kLength words for the record, 12 for each
    // parameter and one spare. Words of 64 bits give the alignment the cast needs, and the record
    // is valid only as long as the vector.
    std::vector<uint64_t> words(TDpSymbol::kLength + 12 * size_t{params} + 1, 0);
    auto* instance = reinterpret_cast<TDpSymbol*>(words.data());
    TVorMatrix m = ElementMatrix();
    // The origin comes from the array's own record and replaces whatever displacement
    // ElementMatrix returned.
    m.dx = Dbl(24);
    m.dy = Dbl(32);
    instance->Assign(GetIndex(), &m);
    instance->SetParameters(NextObject(), params);
    const int columns = Columns(), rows = Rows();
    // Repetitions store a count minus two, so they need at least two elements along some
    // direction. A 1 by 1 array is therefore a plain placement.
    if (columns < 2 && rows < 2) {
        instance->WriteOASISShape(false);
        return;
    }
    // Passing true sets the repetition bit in the placement's info byte. The repetition written at
    // the end must then be the next thing in the file.
    instance->WriteOASISShape(true);
    double cx, cy, rx, ry;
    GetSpacing(cx, cy, rx, ry);
    const auto delta = [w](double dx, double dy) {
        return TOasisDelta{TSaveOASIS::Fine(dx) / w->Divisor, TSaveOASIS::Fine(dy) / w->Divisor};
    };
    // Rounds by adding one half before the cast to unsigned, which is right only for steps that
    // are not negative; the branch below sends negative steps to delta instead. With a Divisor of
    // 5, a step of 2.5 gives 2500 / 5 = 500.
    const auto space = [w](double step) {
        return static_cast<uint64_t>(step * 1000 + 0.5) / static_cast<uint64_t>(w->Divisor);
    };
    TOasisRepetition r;
    // Types 1 to 3 hold unsigned spacings along the axes. A negative step, or a column or row step
    // that leaves its axis, needs types 8 and 9, which hold signed displacements.
    if (ry < 0 || cx < 0 || cy != 0 || rx != 0) {
        if (columns == 1 || rows == 1) {
            r.Type = 9;
            // One of the two counts is 1 here, so the larger is the length of the line: 1 column
            // by 6 rows stores 4. The displacement is then taken from the direction that repeats.
            r.XDimension = static_cast<uint64_t>(std::max(columns, rows) - 2);
            r.N = columns == 1 ? delta(rx, ry) : delta(cx, cy);
        } else {
            r.Type = 8;
            r.XDimension = static_cast<uint64_t>(columns - 2);
            r.YDimension = static_cast<uint64_t>(rows - 2);
            r.N = delta(cx, cy);
            r.M = delta(rx, ry);
        }
    } else if (columns == 1) {
        r.Type = 3;
        r.YDimension = static_cast<uint64_t>(rows - 2);
        r.YSpace = space(ry);
    } else if (rows == 1) {
        r.Type = 2;
        r.XDimension = static_cast<uint64_t>(columns - 2);
        r.XSpace = space(cx);
    } else {
        // A regular grid along both axes: 5 columns by 3 rows store 3 and 1, each with its own
        // spacing.
        r.Type = 1;
        r.XDimension = static_cast<uint64_t>(columns - 2);
        r.YDimension = static_cast<uint64_t>(rows - 2);
        r.XSpace = space(cx);
        r.YSpace = space(ry);
    }
    w->WriteRepetition(r);
}

void TDpArray::WriteOASISShape(const TVorMatrix* m) const
{
    // Used while flattening: m is the placement of the symbol that holds this array, and each
    // element composes it with its own matrix.
    ForEachElement([m](const TDpSymbol* e) { e->WriteOASISShape(m); });
}

// ---------------------------------------------------------------- circle

// The formats know no negative radius: the disc is written with its size.
void TDpCircle::WriteOASISShape() const
{
    double v[3];
    GetData(v);
    TSaveOASIS* w = CurrentOASISWriter;
    // A shape whose layer is not found is written on layer 0, datatype 0, as in the other shape
    // writers here.
    const TQ5Layer* l = w->FindLayer(GetLayer());
    w->WriteCircle(v[0], v[1], std::fabs(v[2]), l ? l->LayerNumber : 0, l ? l->Datatype : 0);
}

// ---------------------------------------------------------------- polygon

void TDpPoly::WriteOASISShape() const
{
    TSaveOASIS* w = CurrentOASISWriter;
    const TQ5Layer* l = w->FindLayer(GetLayer());
    w->WriteBoundary(Points(), static_cast<int>(GetNumPoints()), l ? l->LayerNumber : 0, l ? l->Datatype : 0);
}

// ---------------------------------------------------------------- rectangle

void TDpRect::WriteOASISShape() const
{
    double v[4];
    GetData(v);
    TSaveOASIS* o = CurrentOASISWriter;
    // Each edge is converted before subtracting, so x + w is exactly the converted right edge and
    // abutting rectangles still share it. The first corner must be the lower left one, as a
    // negative difference would wrap in the unsigned type.
    const auto w = static_cast<uint64_t>(TSaveOASIS::Fine(v[2]) - TSaveOASIS::Fine(v[0]));
    const auto h = static_cast<uint64_t>(TSaveOASIS::Fine(v[3]) - TSaveOASIS::Fine(v[1]));
    const int64_t x = TSaveOASIS::Fine(v[0]), y = TSaveOASIS::Fine(v[1]);
    o->CheckExtent(x, y, w, h);
    const TQ5Layer* l = o->FindLayer(GetLayer());
    const int layer = l ? l->LayerNumber : 0, datatype = l ? l->Datatype : 0;
    // A square writes its side once.
    int own = w != o->ModalWidth ? 0x40 : 0;
    if (w == h)
        own |= 0x80;
    else if (h != o->ModalHeight)
        own |= 0x20;
    // The fields that follow must match the returned info bits, in the order width, height,
    // position. A 10 by 10 square after a modal width of 10 asks only for bit 0x80, so neither
    // size is written.
    const int info = o->BeginGeometry(20, own, x, y, layer, datatype);
    if (info & 0x40)
        o->WriteGeometryWidth(w);
    if (info & 0x20)
        o->WriteGeometryHeight(h);
    // A square's side is also the height a reader keeps.
    if (info & 0x80)
        o->ModalHeight = w;
    o->WriteGeometryXY(info, x, y);
}

// ---------------------------------------------------------------- snap node

void TDpSnapNode::WriteOASISShape() const
{
    TSaveOASIS* w = CurrentOASISWriter;
    const TQ5Layer* l = w->FindLayer(GetLayer());
    // An OASIS text record has no field for an angle or a magnification, so the last argument
    // tells the writer that this label has one.
    w->WriteLabel(X(), Y(), Name(), l ? l->LayerNumber : 0, l ? l->Datatype : 0,
                  Angle() != 0 || Magnification() != 1);
}

// ---------------------------------------------------------------- instance

namespace {

// One object of a flattened symbol written to OASIS under m.
void WriteFlatOASIS(const TVorObject* r, const TVorMatrix* m)
{
    // Instances and arrays recurse with the matrix so far, so nesting ends at plain shapes, which
    // are transformed before they are written.
    if (r->Kind() == okSymbol) {
        static_cast<const TDpSymbol*>(r)->WriteOASISShape(m);
        return;
    }
    if (r->Kind() == okArray) {
        static_cast<const TDpArray*>(r)->WriteOASISShape(m);
        return;
    }
    if (!r->NeedsLayer())
        return;
    // The transformed copy goes through WriteOASIS, so the layer filter and the choice of form by
    // kind apply to it as to an unflattened shape.
    if (const TVorObject* t = r->Transform(m))
        t->WriteOASIS();
}

} // namespace

void TDpSymbol::WriteOASISShape(bool repetition) const
{
    TSaveOASIS* w = CurrentOASISWriter;
    if (w->Flatten) {
        const TVorMatrix identity;
        WriteOASISShape(&identity);
        return;
    }
    const TQ5Symbol* s = Symbol(w->Layout);
    if (w->RemoveEmptySymbols && (!s || s->IsEmpty()))
        return;
    // With parameters, the reference is the index of the symbol variant they select. Without them,
    // or when the symbol cannot be found, it is the plain symbol index.
    const int reference = NumParams() > 0 && s ? InstanceAltIndex(s, GetParameters()) : GetIndex();
    // The placement is still written when its symbol is missing; the index is kept in
    // MissingReferences.
    if (!s)
        w->MissingReferences.insert(reference);
    double sx, sy, a, dx, dy;
    GetMatrix().Decompose(sx, sy, a, dx, dy);
    double mag = std::fabs(sx);
    // A placement record holds a single magnification. Scales that differ in size are averaged and
    // the writer is marked Stretched: 2 and 3 give 2.5. Signs are left out of the test because
    // mirroring is handled below.
    if (std::fabs(std::fabs(sx) - std::fabs(sy)) > 1e-6) {
        w->Stretched = true;
        mag = (std::fabs(sx) + std::fabs(sy)) / 2;
    }
    // The two top bits say that the cell is given in this record, and by reference number rather
    // than by name.
    int info = 0xC0;
    // OASIS can only flip about the x axis, before rotating. A negative x scale is therefore a
    // half turn, plus a flip if y is positive: scales -1 and 1 take (x, y) to (x, -y) and then to
    // (-x, y). Two negative scales are a half turn alone.
    if (sx < 0)
        a += std::numbers::pi;
    if ((sx < 0) != (sy < 0))
        info |= 0x01;
    const int64_t x = std::llround(dx * 1000), y = std::llround(dy * 1000);
    // A coordinate equal to the modal one is left out and the reader reuses the last value. The
    // comparison uses undivided coordinates, as the modal fields store them.
    if (x != w->ModalPlacementX)
        info |= 0x20;
    if (y != w->ModalPlacementY)
        info |= 0x10;
    if (repetition)
        info |= 0x08;
    double d = a * 180 / std::numbers::pi;
    if (d < 0)
        d += 360;
    // Quarter turns can go into the short record: an angle of pi / 2 gives d = 90, so quarter is 1
    // and sets bit 0x02.
    int quarter = -1;
    if (a == 0)
        quarter = 0;
    else if (std::fabs(d - 90) < 1e-10)
        quarter = 1;
    else if (std::fabs(d - 180) < 1e-10)
        quarter = 2;
    else if (std::fabs(d - 270) < 1e-10)
        quarter = 3;
    // Record 17 has no magnification and keeps the quarter turn in two info bits. Record 18 uses
    // the same two bits to say whether a magnification and an angle follow as real numbers.
    if (std::fabs(mag - 1) < 1e-10 && quarter >= 0) {
        w->WriteByte(17);
        w->WriteByte(info | (quarter << 1));
        w->WriteUInt32(static_cast<uint32_t>(reference));
    } else {
        if (std::fabs(mag - 1) >= 1e-10)
            info |= 0x04;
        if (std::fabs(d) >= 1e-10)
            info |= 0x02;
        w->WriteByte(18);
        w->WriteByte(info);
        w->WriteUInt32(static_cast<uint32_t>(reference));
        if (info & 0x04)
            w->WriteDouble(mag);
        if (info & 0x02)
            w->WriteDouble(d);
    }
    // Position comes after the reference, magnification and angle, x before y. A modal value
    // changes only when its coordinate was written, which keeps it equal to what a reader holds.
    if (info & 0x20) {
        w->WriteInt64(x / w->Divisor);
        w->ModalPlacementX = x;
    }
    if (info & 0x10) {
        w->WriteInt64(y / w->Divisor);
        w->ModalPlacementY = y;
    }
}

void TDpSymbol::WriteOASISShape(const TVorMatrix* m) const
{
    // A symbol that cannot be found has no contents to flatten, so nothing is written for it here.
    const TQ5Symbol* s = Symbol(CurrentOASISWriter->Layout);
    if (!s)
        return;
    // This instance's own placement combined with the one it is nested in; it serves every object
    // of the symbol below.
    const TVorMatrix placed = Composed(this, m);
    // Once per level of the hierarchy, as deep as it goes.
    ktstack::WithRoom([&] {
        for (const TVorObject* r = s->GetFirstObject(GetParameters()); r; r = r->NextObject())
            WriteFlatOASIS(r, &placed);
    });
}

// ---------------------------------------------------------------- trapezoid

namespace {

// The corners as a closed outline without repeated corners (a triangle
// keeps three).
std::vector<std::pair<double, double>> Ring(const double* c)
{
    // Corners are compared exactly. The corners (0,0), (0,0), (4,0), (0,4) reduce to three, and a
    // last corner equal to the first is dropped as well, so a triangle matches however its
    // repeated corner is stored.
    std::vector<std::pair<double, double>> r;
    for (int i = 0; i < 4; ++i) {
        const std::pair<double, double> p{c[2 * i], c[2 * i + 1]};
        if (r.empty() || r.back() != p)
            r.push_back(p);
    }
    while (r.size() > 1 && r.back() == r.front())
        r.pop_back();
    return r;
}

// The same outline, whatever corner it starts at and whichever way it runs.
bool SameOutline(const std::vector<std::pair<double, double>>& a, const std::vector<std::pair<double, double>>& b)
{
    const size_t n = a.size();
    if (n != b.size())
        return false;
    for (size_t start = 0; start < n; ++start) {
        for (int dir : {1, -1}) {
            bool same = true;
            // With dir -1 the index runs backwards from start: for n = 4 and start = 1 it visits
            // 1, 0, 3, 2. Using n - i keeps the unsigned sum from going below zero.
            for (size_t i = 0; i < n && same; ++i)
                same = a[i] == b[(start + (dir > 0 ? i : n - i)) % n];
            if (same)
                return true;
        }
    }
    return false;
}

} // namespace

// Finds the OASIS compact type by trial: the corners of each type are built for this shape's
// bounding box and compared with its own. The first match in kOrder wins, so the order decides
// between types that coincide.
int TDpTrapezoid::GetCompactType() const
{
    double v[8], box[4];
    GetData(v);
    GetMinMax(box);
    const double w = box[2] - box[0], h = box[3] - box[1];
    const auto shape = Ring(v);
    // Triangles first: the degenerate forms of the four-cornered types
    // coincide with them; a square before the rectangle.
    static constexpr int kOrder[] = {16, 17, 18, 19, 20, 21, 22, 23, 25, 24, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    for (int type : kOrder) {
        double c[8];
        OasisCTrapezoidCorners(type, w, h, c);
        // The type's corners are relative to the box, so they are moved to its lower left corner
        // before the exact comparison.
        for (int i = 0; i < 4; ++i) {
            c[2 * i] += box[0];
            c[2 * i + 1] += box[1];
        }
        if (SameOutline(shape, Ring(c)))
            return type;
    }
    // No compact type fits; the caller then writes a general trapezoid record with explicit
    // slants.
    return -1;
}

// Prefers the compact record 26, which names the shape by type and size, and falls back to records
// 23 to 25. Both forms begin with the bounding box and end with its position.
void TDpTrapezoid::WriteOASISShape() const
{
    TSaveOASIS* o = CurrentOASISWriter;
    const TQ5Layer* l = o->FindLayer(GetLayer());
    const int layer = l ? l->LayerNumber : 0, datatype = l ? l->Datatype : 0;
    double box[4];
    GetMinMax(box);
    const int64_t x = TSaveOASIS::Fine(box[0]), y = TSaveOASIS::Fine(box[1]);
    const auto w = static_cast<uint64_t>(TSaveOASIS::Fine(box[2] - box[0]));
    const auto h = static_cast<uint64_t>(TSaveOASIS::Fine(box[3] - box[1]));
    o->CheckExtent(x, y, w, h);
    int info = 0;
    const int type = GetCompactType();
    if (type >= 0) {
        int own = type != o->ModalCTrapezoidType ? 0x80 : 0;
        // Some types fix one side from the other, so only the independent side is compared and
        // written. Types 20 and 21 are twice as wide as high: a height of 5 leaves a modal width
        // of 10. Type 24 and types 0 to 15 need both sides.
        const bool onlyWidth = (type >= 16 && type <= 19) || type == 25 || type == 22 || type == 23;
        const bool onlyHeight = type == 20 || type == 21;
        if (!onlyHeight && w != o->ModalWidth)
            own |= 0x40;
        if (!onlyWidth && h != o->ModalHeight)
            own |= 0x20;
        // The fields of record 26 go in the order type, width, height, each only if its bit is set
        // in the returned info.
        info = o->BeginGeometry(26, own, x, y, layer, datatype);
        if (info & 0x80) {
            o->ModalCTrapezoidType = type;
            o->WriteUInt32(static_cast<uint32_t>(type));
        }
        if (info & 0x40)
            o->WriteGeometryWidth(w);
        if (info & 0x20)
            o->WriteGeometryHeight(h);
        // The size the type implies becomes modal, as a reader takes it.
        if ((type >= 16 && type <= 19) || type == 25)
            o->ModalHeight = w;
        else if (type == 20 || type == 21)
            o->ModalWidth = 2 * h;
        else if (type == 22 || type == 23)
            o->ModalHeight = 2 * w;
    } else {
        double a, b;
        GetAB(a, b);
        // Bit 0x80 marks a trapezoid whose parallel sides are vertical.
        int own = IsHorizontal() ? 0 : 0x80;
        if (w != o->ModalWidth)
            own |= 0x40;
        if (h != o->ModalHeight)
            own |= 0x20;
        // Record 23 carries both slants, 24 only the first and 25 only the second. With a = 0 and
        // b = 3 it is 25; with both zero it is 24 and writes a zero.
        const int record = a != 0 && b != 0 ? 23 : b == 0 ? 24 : 25;
        info = o->BeginGeometry(record, own, x, y, layer, datatype);
        if (info & 0x40)
            o->WriteGeometryWidth(w);
        if (info & 0x20)
            o->WriteGeometryHeight(h);
        // File units per user unit: a Divisor of 5 gives 200, so a slant of 0.5 is written as 100.
        // Slants are signed, since a side can lean either way.
        const double perUnit = 1000.0 / static_cast<double>(o->Divisor);
        if (record != 25)
            o->WriteInt64(std::llround(a * perUnit));
        if (record != 24)
            o->WriteInt64(std::llround(b * perUnit));
    }
    o->WriteGeometryXY(info, x, y);
}

// ---------------------------------------------------------------- wire

void TDpWire::WriteOASISShape() const
{
    TSaveOASIS* w = CurrentOASISWriter;
    const TQ5Layer* l = w->FindLayer(GetLayer());
    // The points are a flat list of x and y values, hence half its size as the point count.
    const std::vector<double> xy = PointsOf(this);
    w->WritePath(xy.data(), static_cast<int>(xy.size() / 2), GetWidth(), GetStyle(), l ? l->LayerNumber : 0,
                 l ? l->Datatype : 0);
}

// ---------------------------------------------------------------- every kind

void TVorObject::WriteOASIS() const
{
    // Entry point for each record. The reference is noted before the switch, so that parameter
    // records after an instance or array are later recognised by LeftOut and not counted as lost.
    TSaveOASIS* w = CurrentOASISWriter;
    NoteReference(this, w->Unwritten);
    switch (Kind()) {
    case okRect:
        if (w->ValidLayer(GetLayer()))
            AsRect(this)->WriteOASISShape();
        break;
    // These kinds have no form of their own here. Their polygon is passed back through WriteOASIS
    // and ends in the okPoly case.
    case okBox:
    case okRPoly:
    case okArc:
        if (w->ValidLayer(GetLayer()))
            WriteAsPolygon(this, &TDpPoly::WriteOASIS);
        break;
    case okCircle:
        if (w->ValidLayer(GetLayer()))
            AsCircle(this)->WriteOASISShape();
        break;
    case okPoly:
        if (w->ValidLayer(GetLayer()))
            AsPoly(this)->WriteOASISShape();
        break;
    case okSymbol:
    case okArray:
        // This must come before the writers, which would otherwise emit a placement with a scale
        // of zero or one that is not finite.
        if (PlacesNothing(this))
            LeftOut(this, w->Unwritten, w->AllLayers, true);
        else if (Kind() == okSymbol)
            AsSymbol(this)->WriteOASISShape(false);
        else
            AsArray(this)->WriteOASISShape();
        break;
    case okWire:
        if (w->ValidLayer(GetLayer()))
            AsWire(this)->WriteOASISShape();
        break;
    case okTrapezoid:
        if (w->ValidLayer(GetLayer()))
            AsTrapezoid(this)->WriteOASISShape();
        break;
    case okRing:
        if (w->ValidLayer(GetLayer()))
            WriteAsPolygon(this, &TDpPoly::WriteOASIS);
        break;
    case okSnapNode:
        // A snap node that is no label has no OASIS form, so it is reported through LeftOut and
        // not dropped silently.
        if (!AsSnapNode(this)->IsLabel())
            LeftOut(this, w->Unwritten, w->AllLayers, w->ValidLayer(GetLayer()));
        else if (w->ValidLayer(GetLayer()))
            AsSnapNode(this)->WriteOASISShape();
        break;
    case okScript:
        // A text's lettering follows as its member polygons.
        if (!IsText())
            LeftOut(this, w->Unwritten, w->AllLayers, w->ValidLayer(GetLayer()));
        break;
    default:
        LeftOut(this, w->Unwritten, w->AllLayers, w->ValidLayer(GetLayer()));
        break;
    }
}

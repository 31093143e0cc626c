// What every format's writer does alike when it meets a record, shared by
// the units that hold each format's form of the record kinds.
#pragma once

#include "core/formats/stream/FormatHost.h"
#include "core/objects/DpArray.h"
#include "core/objects/DpPoly.h"
#include "core/objects/DpSymbol.h"
#include "core/objects/KindCounts.h"
#include "core/objects/KindViews.h"
#include "core/objects/VorObject.h"

#include <cmath>

namespace saveobjects {

// Kinds that are written to GDS-II, OASIS and DXF as their polygon.
inline void WriteAsPolygon(const TVorObject* o, void (TDpPoly::*write)() const)
{
    if (const TVorObject* p = o->Polygon())
        (AsPoly(p)->*write)();
}

// Every record passes here before a writer's switch, so that the parameter
// records behind an instance or array are known to belong to it.
inline void NoteReference(const TVorObject* o, TUnwrittenRecords& u)
{
    if (o->Kind() == okSymbol || o->Kind() == okArray)
        u.ReferenceTail = o->NextObject();
}

// The one place where a writer meets a record it has no form for. Shapes
// of a layer that a one-layer export leaves out are not lost, and neither
// are the annotations such an export leaves out by design; a reference's
// own parameters go with it.
inline void LeftOut(const TVorObject* o, TUnwrittenRecords& u, bool allLayers, bool layerWritten)
{
    if (o->Kind() == okParameter && o == u.ReferenceTail) {
        u.ReferenceTail = o->NextObject();
        return;
    }
    if (o->NeedsLayer() ? !layerWritten : (!allLayers && o->Kind() != okArray))
        return;
    u.Count(ReportKindName(o));
}

// A placement that collapses its symbol (a magnification of 0, or a scale
// that is no finite number) places nothing a reader takes: every writer
// leaves it out with LeftOut's words rather than write a record that
// readers refuse, or a count of records it did not write.
inline bool PlacesNothing(const TVorObject* o)
{
    if (o->Kind() == okArray) {
        const double mag = AsArray(o)->Magnification();
        return !(std::isfinite(mag) && mag != 0);
    }
    if (o->Kind() != okSymbol)
        return false;
    double sx, sy, angle, dx, dy;
    AsSymbol(o)->GetMatrix().Decompose(sx, sy, angle, dx, dy);
    return !(std::isfinite(sx) && std::isfinite(sy) && sx != 0 && sy != 0);
}

// Hands `write` the name of the symbol variant that the parameters of an
// instance or array choose, else the index of the symbol it places: GDS-II
// and DXF name a variant as a symbol of its own.
template <class Reference, class Write>
void WritePlacedSymbol(const Reference* r, const TQ5Layout* layout, Write write)
{
    const TQ5Symbol* s = r->Symbol(layout);
    if (s && r->NumParams() > 0) {
        const int alt = InstanceAltIndex(s, r->GetParameters());
        if (alt != r->GetIndex()) {
            write(VariantName(r->GetIndex(), alt));
            return;
        }
    }
    write(r->GetIndex());
}

} // namespace saveobjects

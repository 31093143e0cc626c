// A record seen as its kind: the kind's class over the same words, taken
// after a switch on the kind byte.
#pragma once

#include "core/objects/DpArc.h"
#include "core/objects/DpArray.h"
#include "core/objects/DpBitmap.h"
#include "core/objects/DpBox.h"
#include "core/objects/DpCircle.h"
#include "core/objects/DpComment.h"
#include "core/objects/DpGroup.h"
#include "core/objects/DpMeasurement.h"
#include "core/objects/DpParameter.h"
#include "core/objects/DpPoly.h"
#include "core/objects/DpRPoly.h"
#include "core/objects/DpRect.h"
#include "core/objects/DpRing.h"
#include "core/objects/DpScript.h"
#include "core/objects/DpSnapNode.h"
#include "core/objects/DpSymbol.h"
#include "core/objects/DpTrapezoid.h"
#include "core/objects/DpWire.h"
#include "core/objects/VorObject.h"

// The cast is unchecked: the caller must already know from the kind byte that the record is a
// rectangle, or its words are read through the wrong class. Null stays null, and the result refers
// to the same record without owning it. The same holds for the views below.
inline const TDpRect* AsRect(const TVorObject* o)
{
    return static_cast<const TDpRect*>(o);
}
inline const TDpBox* AsBox(const TVorObject* o)
{
    return static_cast<const TDpBox*>(o);
}
inline const TDpRPoly* AsRPoly(const TVorObject* o)
{
    return static_cast<const TDpRPoly*>(o);
}
inline const TDpPoly* AsPoly(const TVorObject* o)
{
    return static_cast<const TDpPoly*>(o);
}
inline const TDpSymbol* AsSymbol(const TVorObject* o)
{
    return static_cast<const TDpSymbol*>(o);
}
// Arrays have a kind of their own, okArray, so a case for okSymbol does not cover them.
inline const TDpArray* AsArray(const TVorObject* o)
{
    return static_cast<const TDpArray*>(o);
}
inline const TDpWire* AsWire(const TVorObject* o)
{
    return static_cast<const TDpWire*>(o);
}
inline const TDpSnapNode* AsSnapNode(const TVorObject* o)
{
    return static_cast<const TDpSnapNode*>(o);
}
inline const TDpTrapezoid* AsTrapezoid(const TVorObject* o)
{
    return static_cast<const TDpTrapezoid*>(o);
}
inline const TDpBitmap* AsBitmap(const TVorObject* o)
{
    return static_cast<const TDpBitmap*>(o);
}
inline const TDpCircle* AsCircle(const TVorObject* o)
{
    return static_cast<const TDpCircle*>(o);
}
inline const TDpArc* AsArc(const TVorObject* o)
{
    return static_cast<const TDpArc*>(o);
}
inline const TDpMeasurement* AsMeasurement(const TVorObject* o)
{
    return static_cast<const TDpMeasurement*>(o);
}
inline const TDpComment* AsComment(const TVorObject* o)
{
    return static_cast<const TDpComment*>(o);
}
inline const TDpRing* AsRing(const TVorObject* o)
{
    return static_cast<const TDpRing*>(o);
}
// Serves texts as well as scripts, since both carry okScript; ask IsText() where the difference
// matters.
inline const TDpScript* AsScript(const TVorObject* o)
{
    return static_cast<const TDpScript*>(o);
}
inline const TDpGroup* AsGroup(const TVorObject* o)
{
    return static_cast<const TDpGroup*>(o);
}
// Const goes in and const comes out, as in every view here: these give no way to change a record.
inline const TDpParameter* AsParameter(const TVorObject* o)
{
    return static_cast<const TDpParameter*>(o);
}

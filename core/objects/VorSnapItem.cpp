/*
 * Tests whether two snap points coincide within a tolerance; both bounds are exclusive, so tol 0
 * matches nothing.
 */
#include "core/objects/VorSnapItem.h"

bool TVorSnapItem::NearBy(const TVorSnapItem* other, double dx, double dy, double tol, bool sameLayer) const
{
    if (sameLayer && layer != other->layer)
        return false;
    const double ox = other->x + dx;
    const double oy = other->y + dy;
    return x - tol < ox && ox < x + tol && y - tol < oy && oy < y + tol;
}

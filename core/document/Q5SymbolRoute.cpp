// Wire routing around a symbol's objects. The router itself is not part of
// this build yet: every route reports that no path was found, which the
// script run shows as its failure line.
#include "core/document/Q5Symbol.h"
#include "core/geometry/AutoRouteSettings.h"

TVorObject* TQ5Symbol::AutorouteWire(double, double, double, double, double, int32_t, int32_t,
                                     AutoRouteSettings*)
{
    return nullptr;
}

TVorObject* TQ5Symbol::AutorouteWireMulti(int32_t, const double*, int32_t, const double*, const double*,
                                          const int32_t*, double, double, int32_t, AutoRouteSettings*)
{
    return nullptr;
}

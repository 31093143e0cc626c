#include "core/document/Q5Engine.h"

#include <cmath>

TQ5Engine* Engine = nullptr;

TQ5Engine::TQ5Engine()
{
    Engine = this;
}

TQ5Engine::~TQ5Engine()
{
    if (Engine == this)
        Engine = nullptr;
}

void TQ5Engine::SnapToPolygongrid(double* xy, int n) const
{
    const double g = PolygonGrid;
    if (!(g > 0) || n < 1)
        return;
    for (int i = 0; i < 2 * n; ++i)
        xy[i] = std::floor(xy[i] / g + 0.5) * g;
}

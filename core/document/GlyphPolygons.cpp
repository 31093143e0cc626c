// The glyph polygons go into a symbol: the member of CGlyph that needs the
// document.
#include "core/objects/Glyph.h"

#include "core/document/Q5Symbol.h"
#include "core/geometry/BoolEngine.h"

#include <new>
#include <vector>

int CGlyph::GetPolygons(TQ5Symbol* symbol)
{
    if (!engine_ || !symbol)
        return 0;
    int count = 0;
    std::vector<double> xy;
    xy.reserve(2000);
    try {
        while (engine_->StartPolygonGet()) {
            xy.clear();
            while (engine_->PolygonHasMorePoints()) {
                xy.push_back(engine_->GetPolygonXPoint() * engineUnit_);
                xy.push_back(engine_->GetPolygonYPoint() * engineUnit_);
            }
            engine_->EndPolygonGet();
            const auto n = static_cast<uint32_t>(xy.size() / 2);
            if (n > 2 && symbol->AddPoly(xy.data(), n, symbol->CExtra().SingleLayer).Stored())
                ++count;
        }
    } catch (const std::bad_alloc&) {
        // What was added stays; the rest of this character is dropped.
    }
    return count;
}

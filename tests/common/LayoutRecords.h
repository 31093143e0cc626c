// Small layouts for tests: one call adds one record to a symbol and gives
// the stored record back (null when the symbol refused it).
#pragma once

#include "core/document/Q5Symbol.h"
#include "core/objects/DpPoly.h"
#include "core/objects/DpRect.h"
#include "core/objects/DpSymbol.h"
#include "core/objects/VorMatrix.h"

#include <cstdint>
#include <vector>

namespace vortest {

inline TVorObject* AddRect(TQ5Symbol* into, double x1, double y1, double x2, double y2, int layer)
{
    alignas(8) uint64_t words[16] = {};
    auto* r = new (words) TDpRect();
    r->Assign(x1, y1, x2, y2, layer);
    return into->AddObject(r);
}

inline TVorObject* AddPolygon(TQ5Symbol* into, const std::vector<double>& xy, int layer)
{
    std::vector<uint64_t> words(TDpPoly::RecordLength(static_cast<unsigned>(xy.size() / 2)) + 1, 0);
    auto* r = new (words.data()) TDpPoly();
    r->Assign(xy.data(), static_cast<unsigned>(xy.size() / 2), layer);
    return into->AddObject(r);
}

inline TVorObject* AddInstance(TQ5Symbol* into, int index, const TVorMatrix& m)
{
    alignas(8) uint64_t words[32] = {};
    auto* r = new (words) TDpSymbol();
    r->Assign(index, &m);
    return into->AddObject(r);
}

} // namespace vortest

// Small layouts for tests: one call adds one record to a symbol and gives
// the stored record back (null when the symbol refused it). Placements go
// in as a reader stores a file's, past the editing gate, so that a test
// can make the loops and depths of a hostile file.
#pragma once

#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/objects/DpArray.h"
#include "core/objects/DpParameter.h"
#include "core/objects/DpPoly.h"
#include "core/objects/DpRect.h"
#include "core/objects/DpSymbol.h"
#include "core/objects/VorMatrix.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vortest {

inline TVorObject* AddRect(TQ5Symbol* into, double x1, double y1, double x2, double y2, int layer)
{
    alignas(8) uint64_t words[16] = {};
    auto* r = new (words) TDpRect();
    r->Assign(x1, y1, x2, y2, layer);
    return into->AddObject(vorrec::Build([r = r] { return r; })).Record();
}

inline TVorObject* AddPolygon(TQ5Symbol* into, const std::vector<double>& xy, int layer)
{
    std::vector<uint64_t> words(TDpPoly::RecordLength(static_cast<unsigned>(xy.size() / 2)) + 1, 0);
    auto* r = new (words.data()) TDpPoly();
    r->Assign(xy.data(), static_cast<unsigned>(xy.size() / 2), layer);
    return into->AddObject(vorrec::Build([r = r] { return r; })).Record();
}

// A parameter record: in a symbol it declares the parameter, after a
// placement it gives the value the placement selects.
inline TVorObject* AddParameter(TQ5Symbol* into, const char16_t* name, double value)
{
    alignas(8) uint64_t words[16] = {};
    auto* r = new (words) TDpParameter();
    r->Assign(name, value, 0, 100);
    return into->AddObject(vorrec::Build([r = r] { return r; })).Record();
}

inline TVorObject* AddAsRead(TQ5Symbol* into, const TVorObject* r)
{
    const TQ5Layout::TReadScope asRead(into->Layout);
    return into->AddObject(vorrec::Build([r] { return r; })).Record();
}

inline TVorObject* AddInstance(TQ5Symbol* into, int index, const TVorMatrix& m)
{
    alignas(8) uint64_t words[32] = {};
    auto* r = new (words) TDpSymbol();
    r->Assign(index, &m);
    return AddAsRead(into, r);
}

// `columns` x `rows` elements of the symbol `index`, `pitch` apart from the
// origin.
inline TVorObject* AddArray(TQ5Symbol* into, int index, int columns, int rows, double pitch)
{
    alignas(8) uint64_t words[16] = {};
    auto* r = new (words) TDpArray();
    r->Assign(index, columns, rows, 0, 0, columns * pitch, 0, 0, rows * pitch, 1.0, 0.0);
    return AddAsRead(into, r);
}

// A small file that expands to n^(2 levels) boxes: symbol `first` holds a
// square box of side `box` on `layer`; each of the `levels` symbols after
// it is an n x n array of the one before, its pitch n times the last (the
// first twice the box), or twice the box throughout when they `overlap`;
// the last is placed once in the main symbol.
inline bool AddNestedArrays(TQ5Layout& layout, int first, int levels, int n, double box, int layer,
                            bool overlap = false)
{
    TQ5Symbol* leaf = layout.AddSymbol(first, "leaf");
    if (!leaf || !AddRect(leaf, 0, 0, box, box, layer))
        return false;
    double pitch = 2 * box;
    for (int level = first + 1; level <= first + levels; ++level, pitch *= overlap ? 1 : n) {
        TQ5Symbol* s = layout.AddSymbol(level, "level" + std::to_string(level - first));
        if (!s || !AddArray(s, level - 1, n, n, pitch))
            return false;
    }
    const bool placed = AddInstance(layout.Symbols, first + levels, TVorMatrix()) != nullptr;
    layout.UpdateBounds();
    return placed;
}

// Symbol 1 a 10 um box on layer 1; symbols 2 on each an n x n array of the
// one before at the level's pitch (at level `slanted`, the columns climb
// by `climb` nm apiece); the last placed once in the main symbol: copies
// piled on one another, n^(2 levels) boxes. Gives the side of the pile
// without the climb: 10 um + (n - 1) x the sum of the pitches.
inline double AddPile(TQ5Layout& layout, const std::vector<double>& pitches, int n = 10, int slanted = -1,
                      double climb = 0)
{
    AddRect(layout.AddSymbol(1, "box"), 0, 0, 10000, 10000, 1);
    double side = 10000;
    for (size_t k = 0; k < pitches.size(); ++k) {
        const double rise = static_cast<int>(k) == slanted ? n * climb : 0;
        alignas(8) uint64_t words[16] = {};
        auto* r = new (words) TDpArray();
        r->Assign(static_cast<int>(k) + 1, n, n, 0, 0, n * pitches[k], rise, 0, n * pitches[k], 1.0, 0.0);
        AddAsRead(layout.AddSymbol(static_cast<int>(k) + 2, "pile" + std::to_string(k)), r);
        side += (n - 1) * pitches[k];
    }
    AddInstance(layout.Symbols, static_cast<int>(pitches.size()) + 1, TVorMatrix());
    layout.UpdateBounds();
    return side;
}

} // namespace vortest

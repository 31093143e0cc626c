// The layout of the view benchmark, about a million shapes: 20 symbols of
// 500 rectangles on 10 layers, each placed as a 10 x 10 array and once as an
// instance. The flatten benchmark takes it apart.
#pragma once

#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/objects/DpArray.h"
#include "core/objects/DpRect.h"
#include "core/objects/DpSymbol.h"
#include "core/objects/VorMatrix.h"
#include "foundation/KtLayer.h"
#include "BenchStored.h"

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>

namespace viewbench {

// kShapes counts the rectangles in one symbol, and kGrid is the number of array elements along
// each side.
constexpr int kSymbols = 20, kShapes = 500, kLayers = 10, kGrid = 10;
// The pitch exceeds the cell by 20000, so neighbouring array elements never touch.
constexpr double kCell = 100000, kPitch = 120000;

// Needs a layout that already has a symbol, since the placements go into the first one, and
// replaces the head of its layer list. Returns the shapes as placed, not the records stored: 20 x
// 500 x 101 = 1010000.
inline int64_t Build(TQ5Layout& layout)
{
    TQ5Layer* last = nullptr;
    for (int l = 0; l < kLayers; ++l) {
        // The mask keeps the colour to 24 bits, which the product exceeds from l = 8 on.
        auto* layer = new TQ5Layer(l, l + 1, 0, "", 0x1F3F7F * (l + 1) & 0xFFFFFF, 0x1F3F7F * (l + 1) & 0xFFFFFF,
                                   -1, 0, false);
        (last ? last->Next : layout.Layers) = layer;
        last = layer;
    }
    // A fixed seed makes runs of one build comparable.
    std::mt19937 random(3);
    std::uniform_real_distribution<double> at(0, kCell - 5000), size(200, 5000);
    // Scratch space for one record at a time, zeroed before each use so that nothing of the
    // previous record remains; a record type larger than 256 bytes would overrun it.
    alignas(8) uint64_t words[32];
    TQ5Symbol* main = layout.Symbols;
    int64_t shapes = 0;
    for (int s = 1; s <= kSymbols; ++s) {
        TQ5Symbol* symbol = layout.AddSymbol(s, "Cell" + std::to_string(s));
        for (int i = 0; i < kShapes; ++i) {
            std::fill(std::begin(words), std::end(words), 0);
            auto* r = new (words) TDpRect();
            const double x = at(random), y = at(random);
            // Corners start at most at 95000 and sides stay below 5000, so each rectangle lies
            // within its cell.
            r->Assign(x, y, x + size(random), y + size(random), i % kLayers);
            benchrec::Stored(symbol->AddObject(vorrec::Build([r = r] { return r; })).Record());
        }
        // The symbols in a 5 x 4 field, each an array of 10 x 10 elements.
        const double x0 = ((s - 1) % 5) * kGrid * kPitch * 1.1, y0 = ((s - 1) / 5) * kGrid * kPitch * 1.1;
        std::fill(std::begin(words), std::end(words), 0);
        auto* array = new (words) TDpArray();
        array->Assign(s, kGrid, kGrid, x0, y0, x0 + kGrid * kPitch, y0, x0, y0 + kGrid * kPitch, 1, 0);
        benchrec::Stored(main->AddObject(vorrec::Build([r = array] { return r; })).Record());
        std::fill(std::begin(words), std::end(words), 0);
        auto* instance = new (words) TDpSymbol();
        // One pitch down and left of the array's origin, in the gap that the factor 1.1 leaves:
        // origins are 1320000 apart, ten pitches only 1200000.
        const TVorMatrix m(1, 0, 0, 1, x0 - kPitch, y0 - kPitch);
        instance->Assign(s, &m);
        benchrec::Stored(main->AddObject(vorrec::Build([r = instance] { return r; })).Record());
        shapes += int64_t{kShapes} * (kGrid * kGrid + 1);
    }
    layout.UpdateBounds();
    return shapes;
}

} // namespace viewbench

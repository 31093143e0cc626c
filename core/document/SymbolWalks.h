// Walks over the records of every symbol of a layout, side by side on
// worker threads where the records are many: after a file was read, each
// walk over hundreds of megabytes of records would otherwise keep every
// processor but one idle.
#pragma once

#include <functional>
#include <vector>

class TQ5Layout;
class TQ5Symbol;

// Runs `work` once for every symbol of the layout; `work` may touch its own
// symbol only. The threads walk with the layout named for the instances.
void ForEachSymbolInParallel(TQ5Layout* layout, const std::function<void(TQ5Symbol*)>& work);
// The same for the given symbols of the layout (the vector is reordered).
void ForEachInParallel(TQ5Layout* layout, std::vector<TQ5Symbol*>& symbols, const std::function<void(TQ5Symbol*)>& work);

// Counts every symbol's placements again (TQ5Symbol::UpdateSubsymbolList).
void UpdateSubsymbolLists(TQ5Layout* layout);

// Brings the bounds of every symbol whose bounds are not valid up to date,
// the symbols of one level of the hierarchy side by side, children before
// parents. Leaves everything to the caller's walk in order (false) where a
// placement finds no symbol or the placements form a loop: that walk makes
// the missing symbols and breaks the loop as it always did.
bool UpdateBoundsInParallel(TQ5Layout* layout);

// Walks over the records of every symbol of a layout, side by side on
// worker threads where the records are many: after a file was read, each
// walk over hundreds of megabytes of records would otherwise keep every
// processor but one idle.
#pragma once

#include <functional>

class TQ5Layout;
class TQ5Symbol;

// Runs `work` once for every symbol of the layout; `work` may touch its own
// symbol only. The threads walk with the layout named for the instances.
void ForEachSymbolInParallel(TQ5Layout* layout, const std::function<void(TQ5Symbol*)>& work);

// Counts every symbol's placements again (TQ5Symbol::UpdateSubsymbolList).
void UpdateSubsymbolLists(TQ5Layout* layout);

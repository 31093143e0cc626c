// After a read: placements whose symbol would reach beyond the coordinate
// range are left out. A reader stores a placement before the symbol it
// places is read whole (a file may define children after their parents,
// and the CIF workers fill symbols side by side), so the box that keeps
// such a placement out is known only once every symbol is.
#include "core/document/Q5Layout.h"

#include "core/document/Q5Symbol.h"
#include "core/document/SelectionRange.h"
#include "core/objects/DpSymbol.h"
#include "core/objects/VorObject.h"

#include <unordered_set>
#include <utility>
#include <vector>

namespace {

bool IsPlacement(const TVorObject* r)
{
    return r->Kind() == okSymbol || r->Kind() == okArray;
}

bool BeyondRange(const double* box)
{
    return box[0] <= box[2] && box[1] <= box[3] && !WithinCoordinateRange(box, 4);
}

bool SymbolBeyondRange(const TQ5Symbol* s)
{
    const double box[4] = {s->Xmin, s->Ymin, s->Xmax, s->Ymax};
    return BeyondRange(box);
}

} // namespace

int64_t TQ5Layout::LeaveOutPlacementsBeyondRange()
{
    // A symbol whose box lies within the range places nothing beyond it:
    // only the few others are looked into, children before their parents.
    std::unordered_set<TQ5Symbol*> beyond;
    for (TQ5Symbol* s = Symbols; s; s = s->Next)
        if (SymbolBeyondRange(s))
            beyond.insert(s);
    if (beyond.empty())
        return 0;
    TInstanceLayoutScope scope(this);
    int64_t left = 0;
    std::unordered_set<TQ5Symbol*> done;
    std::vector<std::pair<TQ5Symbol*, uint32_t>> stack;
    for (TQ5Symbol* top : beyond) {
        if (!done.insert(top).second)
            continue;
        stack.emplace_back(top, 0);
        while (!stack.empty()) {
            TQ5Symbol* s = stack.back().first;
            if (stack.back().second < s->NumSubsymbols) {
                TQ5Symbol* child = FindSymbol(s->Subsymbols[stack.back().second++].index);
                if (child && beyond.count(child) && done.insert(child).second)
                    stack.emplace_back(child, 0);
                continue;
            }
            stack.pop_back();
            bool changed = false;
            for (TVorObject* r = s->GetObjectList(); r && r->Length();) {
                if (!IsPlacement(r)) {
                    r = r->NextObject();
                    continue;
                }
                double box[4];
                PlacementBounds(r, FindSymbol(r->SymbolIndex()), box);
                if (!BeyondRange(box)) {
                    r = r->NextObject();
                    continue;
                }
                r = s->DeleteObj(r);
                ++left;
                changed = true;
            }
            if (changed) {
                s->UpdateSubsymbolList();
                s->BoundsValid = 0;
                s->UpdateSymbolBounds();
            }
        }
    }
    // The symbols above those that changed had their boxes from them.
    if (left > 0)
        UpdateBounds();
    return left;
}

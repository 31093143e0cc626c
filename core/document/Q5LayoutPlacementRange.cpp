// After a read: placements whose symbol would reach beyond the coordinate
// range are left out. A reader stores a placement before the symbol it
// places is read whole (a file may define children after their parents,
// and the CIF workers fill symbols side by side), so the box that keeps
// such a placement out is known only once every symbol is.
#include "core/document/Q5Layout.h"

#include "core/document/Q5Symbol.h"
#include "core/document/Q5UndoList.h"
#include "core/document/SelectionRange.h"
#include "core/objects/DpGroup.h"
#include "core/objects/DpScript.h"
#include "core/objects/DpSymbol.h"
#include "core/objects/VorObject.h"

#include <algorithm>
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

// A group or script around the records walked: where it stands, the walk's
// record count at which its members end, and what was taken from them so
// far (records at any depth; its own grouped objects).
struct TOpenComposite {
    uint64_t at;
    uint64_t end;
    unsigned lost = 0;
    unsigned ungrouped = 0;
};

// Writes what a composite lost into its counts once its members are passed.
// A group left without members goes too, which its own composite loses in
// turn; answers the words it took from in front of the walk.
uint64_t CloseComposite(TQ5Symbol* s, std::vector<TOpenComposite>& open)
{
    const TOpenComposite closed = open.back();
    open.pop_back();
    if (closed.lost == 0)
        return 0;
    const TVorObject* owner = s->Records().Object(closed.at);
    // Same length, no coordinate moved: the gate has no cause to refuse it.
    (void)s->RewriteObj(owner, [&](TVorObject* lower) {
        if (lower->Kind() == okScript) {
            auto* script = static_cast<TDpScript*>(lower);
            const int lost = static_cast<int>(std::min<unsigned>(closed.lost, script->NumMembers()));
            script->SetNumMembers(script->NumMembers() - lost);
        } else {
            static_cast<TDpGroup*>(lower)->LoseMembers(closed.lost, closed.ungrouped);
        }
        return lower;
    });
    owner = s->Records().Object(closed.at);
    TOpenComposite* above = open.empty() ? nullptr : &open.back();
    if (above)
        above->lost += closed.lost;
    if (owner->Kind() != okGroup || owner->NumObjects() != 0)
        return 0;
    const uint64_t words = owner->Length();
    s->DeleteObj(owner);
    if (above) {
        ++above->lost;
        ++above->ungrouped;
    }
    return words;
}

// Leaves out the placements of `s` that reach beyond the range, lowering
// the counts of the groups and scripts they were members of; whether any.
bool LeaveOutBeyondRange(TQ5Layout* layout, TQ5Symbol* s, int64_t& left)
{
    std::vector<TOpenComposite> open;
    uint64_t passed = 0;
    bool changed = false;
    uint64_t at = 0;
    while (s->Records().Data() && at < s->Records().Used()) {
        const TVorObject* r = s->Records().Object(at);
        if (r->Length() == 0)
            break;
        // A record without the member flag ends every member run.
        while (!open.empty() && (passed >= open.back().end || !r->HasFlag(ofMember)))
            at -= CloseComposite(s, open);
        r = s->Records().Object(at);
        if (IsPlacement(r)) {
            double box[4];
            PlacementBounds(r, layout->FindSymbol(r->SymbolIndex()), box);
            if (BeyondRange(box)) {
                const uint64_t records = s->Records().Count();
                s->DeleteObj(r);
                const uint64_t gone = records - s->Records().Count();
                passed += gone;
                if (!open.empty()) {
                    open.back().lost += static_cast<unsigned>(gone);
                    if (s->Records().Object(open.back().at)->Kind() == okGroup)
                        ++open.back().ungrouped;
                }
                ++left;
                changed = true;
                continue;
            }
        }
        ++passed;
        if (r->IsGroupObject() && r->NumObjects() > 0)
            open.push_back({at, passed + r->NumObjects()});
        at += r->Length();
    }
    while (!open.empty())
        CloseComposite(s, open);
    return changed;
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
            const bool changed = LeaveOutBeyondRange(this, s, left);
            if (changed) {
                ShowStoreCause(s->UpdateSubsymbolList());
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

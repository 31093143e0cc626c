// Rerunning the selected script, refreshing the symbols a script run placed
// with parameters, and the services the file writers call before writing.

#include "core/document/Q5Layout.h"

#include "core/document/Q5Engine.h"
#include "core/document/Q5Symbol.h"
#include "core/objects/DpScript.h"
#include "core/objects/VorObject.h"

#include <algorithm>
#include <vector>

bool TQ5Layout::CanRerunScript()
{
    TQ5Symbol* symbol = GetActiveSymbol();
    if (!symbol || symbol->NumSelected != 1)
        return false;
    const TVorObject* r = symbol->CExtra().SingleSelected;
    if (!r || !r->IsSelected())
        r = symbol->GetFirstSelectedObject();
    return r && r->IsScript() && !r->IsText();
}

void TQ5Layout::RerunScript()
{
    StopThreads();
    if (!CanRerunScript())
        return;
    TQ5Symbol* symbol = GetActiveSymbol();
    TVorObject* r = symbol->GetFirstSelectedObject();
    // The rerun runs only the symbol's single selected record.
    if (symbol->CExtra().SingleSelected != r)
        symbol->EvaluateSelection();
    static_cast<TDpScript*>(r)->Rerun(this);
}

void TQ5Layout::NewScriptObject(TDpScript* script)
{
    if (!script)
        return;
    std::vector<int32_t> indices;
    const int n = script->NumMembers();
    const TVorObject* r = script->NextObject();
    for (int i = 0; i < n && r && r->HasFlag(ofMember); ++i, r = r->NextObject()) {
        if (r->Kind() != okSymbol)
            continue;
        const TVorObject* next = r->NextObject();
        const int32_t index = r->SymbolIndex();
        if (next && next->Kind() == okParameter && std::find(indices.begin(), indices.end(), index) == indices.end())
            indices.push_back(index);
    }
    for (int32_t index : indices)
        if (TQ5Symbol* symbol = FindSymbol(index))
            symbol->RefreshParameters();
}

void TQ5Layout::EnumerateParameterizedSymbols(int32_t& counter)
{
    for (TQ5Symbol* s = Symbols; s; s = s->Next)
        s->EnumerateAltData(counter);
}

uint64_t TQ5Layout::TotalNumObjects(bool hierarchical)
{
    if (hierarchical) {
        // The expansion follows only cached children: refresh the caches.
        for (TQ5Symbol* s = Symbols; s; s = s->Next)
            for (uint32_t i = 0; i < s->NumSubsymbols; ++i)
                s->ResolveChild(s->Subsymbols[i]);
        return Symbols ? Symbols->CountObjectsInHierarchy() : 0;
    }
    uint64_t total = 0;
    for (const TQ5Symbol* s = Symbols; s; s = s->Next)
        total += s->Objects.count;
    return total;
}

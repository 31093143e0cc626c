// One symbol's definition as CIF text in memory, for the clipboard.

#include "core/formats/stream/SaveCIF.h"

#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/formats/stream/StreamNames.h"
#include "core/objects/VorObject.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

// The symbols the records of every data set of `s` place, in record order.
std::vector<int32_t> PlacedIndices(const TQ5Symbol* s)
{
    std::vector<int32_t> placed;
    // A symbol without alternate data has a count of 0, so the maximum makes the loop run once and
    // read its ordinary object list.
    for (uint32_t set = 0; set < std::max<uint32_t>(1, s->CExtra().NumAltData); ++set) {
        const TVorObject* r = s->CExtra().NumAltData > 1 && s->CExtra().AltData[set].data
                                  ? reinterpret_cast<const TVorObject*>(s->CExtra().AltData[set].data)
                                  : s->GetObjectList();
        // A record of length 0 ends the list just as a null pointer does. Repeated indices stay in
        // the result; the caller's set of seen symbols drops them.
        for (; r && r->Length(); r = r->NextObject())
            if (r->SymbolIndex() >= 0)
                placed.push_back(r->SymbolIndex());
    }
    return placed;
}

} // namespace

// Writes the symbol under its own index, then one further definition for each data set from 1 on.
// Set 0 is selected again on the way out, also when writing throws.
void TSaveCIF::WriteDefinitionWithVariants(TQ5Symbol* s)
{
    WriteSymbolDef(s, s->Index, WrittenName(s));
    if (s->CExtra().NumAltData < 2 || !s->CExtra().AltBounds)
        return;
    const std::string name = s->Name;
    try {
        for (uint32_t k = 1; k < s->CExtra().NumAltData; ++k) {
            // A set with a bounds entry keeps the index stored there, because the calls of
            // parameterized instances name it; a set without one uses up the next free number.
            const int32_t variant = s->CExtra().AltBounds[k] ? s->CExtra().AltBounds[k]->altIndex : NextSymbolIndex++;
            s->SelectAltData(static_cast<int32_t>(k));
            // Symbol 7 with variant index 12 becomes "$Q5PSymbol7_12". Without extensions, data
            // set 1 of a symbol named "Gate" becomes "Gate_1_12", with at most 52 bytes of the
            // name kept.
            const std::string variantName = !NoVorantExtensions
                                                ? "$Q5PSymbol" + std::to_string(s->Index) + "_" + std::to_string(variant)
                                                : name.substr(0, 52) + "_" + std::to_string(k) + "_" +
                                                      std::to_string(variant);
            WriteSymbolDef(s, variant, StreamName(variantName, snrCIF));
        }
    } catch (...) {
        s->SelectAltData(0);
        throw;
    }
    s->SelectAltData(0);
}

void TSaveCIF::WriteDefinitionText(TQ5Symbol* symbol)
{
    if (!Layout || !symbol)
        return;
    AllLayers = true;
    LayerId = -1;
    Layers = Layout->Layers;
    WriteLine("(CIF written by Vorant 6.1);");
    if (!NoVorantExtensions)
        WriteLine("(Layer names);");
    WriteLayers();
    AssignNames();
    NextSymbolIndex = Layout->GetFreeSymbolIndex();
    Layout->EnumerateParameterizedSymbols(NextSymbolIndex);

    // Children before parents; a placement that leads back onto the walk
    // (a loop) or names a missing symbol adds nothing.
    struct TFrame {
        TQ5Symbol* symbol;
        std::vector<int32_t> placed;
        size_t next;
    };
    // The main symbol counts as seen from the start, so a placement of it further down cannot push
    // it again.
    std::set<const TQ5Symbol*> seen{symbol};
    std::vector<TQ5Symbol*> order;
    std::vector<TFrame> stack{{symbol, PlacedIndices(symbol), 0}};
    while (!stack.empty()) {
        // The reference is good only until the next push_back, which may move the frames. That is
        // why the position is advanced before the push and the frame fetched anew on each round.
        TFrame& f = stack.back();
        if (f.next < f.placed.size()) {
            TQ5Symbol* child = Layout->FindSymbol(f.placed[f.next++]);
            if (child && seen.insert(child).second)
                stack.push_back({child, PlacedIndices(child), 0});
            continue;
        }
        // A symbol is appended once its placements are used up: if A places B and C, and B places
        // C, the order is C, B, A.
        order.push_back(f.symbol);
        stack.pop_back();
    }

    if (!NoVorantExtensions && order.size() > 1)
        WriteLine("(Symbol definitions);");
    for (TQ5Symbol* s : order) {
        if (s == symbol)
            continue;
        WriteDefinitionWithVariants(s);
    }
    // The main symbol's index (-1) cannot be written: it gets the next
    // free number.
    if (symbol->Index < 0)
        WriteSymbolDef(symbol, NextSymbolIndex++, WrittenName(symbol));
    else
        WriteDefinitionWithVariants(symbol);
    output_ += "E";
}

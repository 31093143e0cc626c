// A new layer holding a copy of every shape of another layer, in every
// symbol of the layout.

#include "core/document/Q5Layout.h"

#include "components/KtDialogs.h"
#include "core/document/Q5Engine.h"
#include "core/document/Q5LayoutViewer.h"
#include "core/document/Q5Symbol.h"
#include "foundation/KtLayer.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>

namespace {

// Layer numbers and datatypes of the files stop below this.
constexpr int32_t kLayerLimit = 256;
// Records hold a layer id in 16 bits.
constexpr int32_t kLargestLayerId = 0xFFFF;

// A run of decimal digits below kLayerLimit.
bool ParseLayerValue(const std::string& text, int32_t& value)
{
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    int64_t v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (r.ec != std::errc() || v >= kLayerLimit)
        return false;
    value = static_cast<int32_t>(v);
    return true;
}

// "number" or "number/datatype"; without a datatype the given one stays.
bool ParseNewLayer(const std::string& answer, int32_t& number, int32_t& datatype)
{
    const size_t slash = answer.find('/');
    if (slash == std::string::npos)
        return ParseLayerValue(answer, number);
    return ParseLayerValue(answer.substr(0, slash), number) &&
           ParseLayerValue(answer.substr(slash + 1), datatype);
}

} // namespace

TQ5Layer* TQ5Layout::DuplicateLayer(int n)
{
    const TQ5Layer* source = GetLayerFromButton(n);
    if (!source)
        return nullptr;
    std::string answer;
    if (!ShowQ6InputDlg(&answer, u"Duplicate layer...", u"Enter new layer index:", 240, u"1234567890/"))
        return nullptr;
    // A refused answer says why; the layout stays as it was.
    int32_t number = 0, datatype = source->Datatype;
    if (!ParseNewLayer(answer, number, datatype)) {
        ShowQ6Error(u"Index must be between 0 and 255.");
        return nullptr;
    }
    if (LayerExists(number, datatype)) {
        ShowQ6Error(u"Index/datatype combination already exists!");
        return nullptr;
    }
    int32_t largestId = -1;
    for (const TQ5Layer* l = Layers; l; l = l->Next)
        largestId = std::max(largestId, l->Id);
    if (largestId >= kLargestLayerId) {
        ShowQ6Error(u"No further layer can be added.");
        return nullptr;
    }

    StopThreads();
    const int32_t sourceId = source->Id;
    const bool polarity = source->Polarity;
    TQ5Layer* layer = AddLayer(number, datatype, nullptr);
    layer->Polarity = polarity;
    Changed = true;
    if (Engine)
        Engine->UpdateLayerPanel();
    for (TQ5Symbol* s = Symbols; s; s = s->Next) {
        s->RecordsChanged();
        s->DuplicateLayer(sourceId, layer->Id);
    }
    Layers = SortLayers(Layers);
    if (View)
        Viewer()->SetFullRepaint(true);
    return layer;
}

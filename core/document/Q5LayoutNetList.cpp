// The netlist of the active symbol through the partner library's netlist
// entry points: every instance is an element whose snap nodes are its
// terminals, every wire a connection.
#include "core/document/Q5Layout.h"

#include "components/KtApplicationBox.h"
#include "components/KtDialogs.h"
#include "core/document/Q5Engine.h"
#include "core/document/Q5Symbol.h"
#include "core/document/TessEngineApi.h"
#include "core/objects/DpParameter.h"
#include "core/objects/DpSymbol.h"
#include "core/objects/DpWire.h"
#include "core/objects/VorObject.h"
#include "core/objects/VorSnapItem.h"

#include <QString>
#include <QWidget>
#include <array>
#include <cmath>
#include <cstdio>
#include <dlfcn.h>
#include <numeric>
#include <string>
#include <vector>

namespace {

// Text for a fixed UTF-8 field of the library: what does not fit (with its
// NUL) is passed as an empty text.
std::string Field(const std::string& utf8, size_t size)
{
    // The size counts bytes including the NUL: a field of 16 takes 15 bytes, and a text of 16
    // bytes is passed as empty.
    return utf8.size() < size ? utf8 : std::string();
}

std::string Utf8(const std::u16string& text)
{
    return QString::fromStdU16String(text).toStdString();
}

// The distance must be below 1.0 on both axes. This does not carry over from one pair to the next:
// x values 0, 0.6 and 1.2 match as neighbours, but the first and last do not.
bool SamePlace(const TVorSnapItem& a, double x, double y)
{
    return std::fabs(a.x - x) < 1.0 && std::fabs(a.y - y) < 1.0;
}

// Nodes as sets of terminals; a set is named by its first terminal.
class TNodeSets {
public:
    // Each terminal starts as a set of its own, being its own parent.
    explicit TNodeSets(size_t n) : parent_(n) { std::iota(parent_.begin(), parent_.end(), 0); }
    size_t Find(size_t i)
    {
        // Every step also links the terminal to its grandparent, so later searches are shorter. In
        // the chain 3, 2, 1, 0 a search from 3 links it to 1 and ends at 0.
        while (parent_[i] != i)
            i = parent_[i] = parent_[parent_[i]];
        return i;
    }
    void Join(size_t a, size_t b)
    {
        a = Find(a);
        b = Find(b);
        // The lower root always becomes the parent, which keeps the root the smallest index of its
        // set. Node numbers are derived from it, so they do not depend on the order of the joins.
        if (a < b)
            parent_[b] = a;
        else if (b < a)
            parent_[a] = b;
    }

private:
    std::vector<size_t> parent_;
};

// Terminals of an instance are the `count` entries from `first` on in the common vector. They are
// kept as indices because that vector still grows while instances are collected. `symbol` is null
// when the placed symbol was not found.
struct TInstanceTerminals {
    const TDpSymbol* instance;
    const TQ5Symbol* symbol;
    size_t first;
    size_t count;
};

} // namespace

// Collects the terminals, joins them into nodes, passes each element to the library and finally
// asks for one form of output. `spt` takes precedence over `layoutView`, and without either the
// Spice form is made. Only the layout view returns a text; the other ways out return null,
// failures included.
const char* TQ5Layout::SaveNetList(const std::u16string* fileName, bool spiceOption, bool spt,
                                   bool layoutView)
{
    StopThreads();
    void* library = Engine ? Engine->TessLibrary : nullptr;
    const auto entry = [library](const char* name) {
        // Without a library every lookup gives null, so the check below reports the first entry
        // point as missing.
        return library ? ::dlsym(library, name) : nullptr;
    };
    // The compiler cannot check these casts: the function types must match what the library
    // exports.
    const auto createBB = reinterpret_cast<TessCreateBBFn>(entry("CreateBB"));
    const auto setParameter = reinterpret_cast<TessSetParameterFn>(entry("SetParameter"));
    const auto createNetList = reinterpret_cast<TessCreateNetListFn>(entry("CreateNetList"));
    const auto addBB = reinterpret_cast<TessAddBB2NetListFn>(entry("AddBB2NetList"));
    const auto inputNodes = reinterpret_cast<TessSetNetListInputNodesFn>(entry("SetNetListInputNodes"));
    const auto outputNodes =
        reinterpret_cast<TessSetNetListOutputNodesFn>(entry("SetNetListOutputNodes"));
    const auto toSpice = reinterpret_cast<TessNetList2SpiceFn>(entry("NetList2Spice"));
    const auto toSPT = reinterpret_cast<TessNetList2SPTFn>(entry("NetList2SPT"));
    const auto toLayoutview = reinterpret_cast<TessNetList2LayoutviewFn>(entry("NetList2Layoutview"));
    const std::pair<const void*, const char*> required[] = {
        {reinterpret_cast<const void*>(createBB), "CreateBB"},
        {reinterpret_cast<const void*>(setParameter), "SetParameter"},
        {reinterpret_cast<const void*>(createNetList), "CreateNetList"},
        {reinterpret_cast<const void*>(addBB), "AddBB2NetList"},
        {reinterpret_cast<const void*>(inputNodes), "SetNetListInputNodes"},
        {reinterpret_cast<const void*>(outputNodes), "SetNetListOutputNodes"},
        {reinterpret_cast<const void*>(toSpice), "NetList2Spice"},
        {reinterpret_cast<const void*>(toSPT), "NetList2SPT"},
        {reinterpret_cast<const void*>(toLayoutview), "NetList2Layoutview"},
    };
    // All nine are required whichever output is wanted, and the check comes before the first call,
    // so a missing one leaves no half-built netlist in the library.
    for (const auto& [address, name] : required) {
        if (!address) {
            ShowApplicationErrorBox(std::string("Unable to get address of tess2c: ") + name + "()");
            return nullptr;
        }
    }
    TQ5Symbol* symbol = GetActiveSymbol();
    if (!symbol)
        return nullptr;

    ShowMemoMessage(std::u16string(u"Netlist of current symbol:").c_str());
    createNetList();

    // Terminals: the snap items of every instance, in storage order.
    std::vector<TVorSnapItem> terminals;
    std::vector<TInstanceTerminals> instances;
    for (TVorObject* r = symbol->GetObjectList(); r; r = r->NextObject()) {
        if (r->Kind() != okSymbol)
            continue;
        const auto* instance = static_cast<const TDpSymbol*>(r);
        const TQ5Symbol* placed = FindSymbol(instance->GetIndex());
        const size_t first = terminals.size();
        // An instance without its symbol stays in the list with no terminals, and its element gets
        // an empty symbol name.
        if (placed)
            placed->GetSnapNodes(&terminals, instance);
        instances.push_back({instance, placed, first, terminals.size() - first});
    }

    // Connections: terminals on one place, and terminals a wire touches,
    // are one node; wires sharing a terminal join their nodes.
    TNodeSets nodes(terminals.size());
    // Each terminal is compared with those before it and joined to the first on its place, so the
    // work grows with the square of their number.
    for (size_t i = 0; i < terminals.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            if (SamePlace(terminals[j], terminals[i].x, terminals[i].y)) {
                nodes.Join(j, i);
                break;
            }
    for (TVorObject* r = symbol->GetObjectList(); r; r = r->NextObject()) {
        if (r->Kind() != okWire)
            continue;
        const auto* wire = static_cast<const TDpWire*>(r);
        std::vector<double> xy(2 * static_cast<size_t>(wire->GetNumPoints()));
        // Only the points returned here are compared with the terminals, not the lines between
        // them; a terminal halfway along a segment is not touched.
        const unsigned n = wire->GetData(xy.data(), wire->GetNumPoints());
        size_t firstTouched = SIZE_MAX;
        for (size_t t = 0; t < terminals.size(); ++t) {
            bool touches = false;
            for (unsigned p = 0; p < n && !touches; ++p)
                touches = SamePlace(terminals[t], xy[2 * p], xy[2 * p + 1]);
            if (!touches)
                continue;
            // The first terminal touched stands for the wire, and the later ones join it: a wire
            // touching 2, 5 and 7 joins 5 and 7 to 2. A wire with one terminal or none changes
            // nothing.
            if (firstTouched == SIZE_MAX)
                firstTouched = t;
            else
                nodes.Join(firstTouched, t);
        }
    }

    // Elements.
    int counters[4] = {1, 1, 1, 1};
    for (const TInstanceTerminals& element : instances) {
        const std::string symbolName = element.symbol ? element.symbol->Name : std::string();
        std::string name = Utf8(element.instance->Name());
        // An unnamed instance gets a prefix by the first match in its symbol's name and a count of
        // its own kind, such as Cauto1, Cauto2, Rauto1. A symbol with both "Cap" and "Res" in its
        // name counts as the first kind.
        if (name.empty()) {
            int kind = 3;
            static const char* const prefixes[] = {"Cauto", "Rauto", "Tauto", "Xauto"};
            if (symbolName.find("Cap") != std::string::npos)
                kind = 0;
            else if (symbolName.find("Res") != std::string::npos)
                kind = 1;
            else if (symbolName.find("Tran") != std::string::npos)
                kind = 2;
            name = prefixes[kind] + std::to_string(counters[kind]++);
        }
        // Unused places stay 0, which is no node number since nodes count from 1.
        std::array<int, 10> numbers{};
        // The library call has room for ten nodes; further terminals of an element are left out of
        // the line and the call, though they still take part in joining nodes.
        const size_t count = std::min<size_t>(element.count, numbers.size());
        std::string line = name + " ";
        for (size_t k = 0; k < count; ++k) {
            const TVorSnapItem& own = terminals[element.first + k];
            size_t at = element.first + k;
            for (size_t t = 0; t < terminals.size(); ++t)
                if (SamePlace(terminals[t], own.x, own.y)) {
                    at = t;
                    break;
                }
            // The number is the smallest terminal index of the node plus 1, so numbers can have
            // gaps: with terminals 0 and 2 joined, terminals 0 to 3 give 1, 2, 1, 4.
            numbers[k] = static_cast<int>(nodes.Find(at)) + 1;
            line += std::to_string(numbers[k]) + " ";
        }
        line += symbolName;
        ShowMemoMessage(line);

        // A probe with a single terminal is no element of the netlist; it marks its node as an
        // output. With any other number of terminals it goes on like other instances.
        if (symbolName.find("Probe") != std::string::npos && element.count == 1) {
            outputNodes(1, numbers[0]);
            continue;
        }
        void* block = createBB(Field(symbolName, 128).c_str());
        if (!block)
            continue;
        // The parameters are the records right after the instance. Every record passed uses up one
        // of NumParams, also one of another kind that is skipped.
        const TVorObject* p = element.instance->NextObject();
        for (unsigned i = 0; i < element.instance->NumParams() && p; ++i, p = p->NextObject()) {
            if (p->Kind() != okParameter)
                continue;
            const auto* parameter = static_cast<const TDpParameter*>(p);
            char value[64];
            // This format keeps six significant digits, so 1234567 is passed as 1.23457e+06.
            std::snprintf(value, sizeof value, "%lg", parameter->Value());
            setParameter(block, Field(Utf8(parameter->Name()), 128).c_str(), value);
        }
        // All ten node numbers are always passed; the count tells how many of them are in use.
        addBB(block, Field(name, 16).c_str(), static_cast<int>(count), numbers[0], numbers[1],
              numbers[2], numbers[3], numbers[4], numbers[5], numbers[6], numbers[7], numbers[8],
              numbers[9]);
    }

    // A path of 512 bytes or more becomes an empty text, the same as no file name.
    const std::string file = Field(fileName ? Utf8(*fileName) : std::string(), 512);
    if (spt) {
        toSPT(file.c_str());
        return nullptr;
    }
    if (layoutView) {
        const char* text = toLayoutview();
        if (text)
            ShowMemoMessage(std::string(text));
        // The library's own pointer is handed on; only the message gets a copy.
        return text;
    }
    // The library writes what it reports into the caller's buffer.
    static std::vector<char> output(65536);
    // The buffer is static and still holds the report of the previous call, so it is cleared
    // first.
    std::fill(output.begin(), output.end(), '\0');
    toSpice(file.c_str(), spiceOption, output.data());
    return nullptr;
}

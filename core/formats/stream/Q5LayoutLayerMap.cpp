// Layer map files: the layer list as text, one layer a line.
#include "core/document/Q5Layout.h"

#include "components/KtDialogs.h"
#include "core/document/Q5Symbol.h"
#include "core/files/SafeFile.h"
#include "core/formats/stream/FormatHost.h"
#include "core/formats/stream/VorFile.h"
#include "foundation/KtLayer.h"

#include <QString>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <new>
#include <vector>

namespace {

// Counted in UTF-16 units, as QString measures a name, not in bytes of the file.
constexpr int kNameCharacters = 256;

// Pads to at least `digits` but does not shorten a longer value, so callers mask first. Hex(0xff,
// 6) gives "0000ff".
std::string Hex(uint32_t v, int digits)
{
    char buf[16];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, 16);
    std::string s(buf, r.ptr);
    if (static_cast<int>(s.size()) < digits)
        s.insert(0, static_cast<size_t>(digits - static_cast<int>(s.size())), '0');
    return s;
}

bool IsWhite(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// At most `n` hexadecimal characters from `p` (fewer at the line's end);
// false when none of them is a hexadecimal digit.
bool HexGroup(const char*& p, const char* end, int n, uint32_t& v)
{
    const char* first = p;
    const char* last = p;
    while (last < end && last - first < n)
        ++last;
    // The position passes the group before it is judged, so a bad group leaves its field at the
    // default while the groups after it are still found at their fixed columns.
    p = last;
    if (first == last)
        return false;
    // The group counts when the conversion uses up all of it: "1g" gives false.
    const auto r = std::from_chars(first, last, v, 16);
    return r.ec == std::errc() && r.ptr == last;
}

// A layer line; null when the line is ignored.
TQ5Layer* ParseLayerLine(const std::string& line, int id, int32_t numberLimit)
{
    const char* p = line.data();
    const char* end = p + line.size();
    while (p < end && IsWhite(*p))
        ++p;
    // A layer line starts with its number. Comment lines such as the "# ..." header fall out here.
    if (p >= end || *p < '0' || *p > '9')
        return nullptr;
    int64_t number = 0;
    // The number stops growing once it reaches the limit, while the remaining digits are still
    // passed over. With a limit of 65536, "99999999" stops at 99999 and is refused below, so no
    // run of digits can overflow.
    for (; p < end && *p >= '0' && *p <= '9'; ++p)
        if (number < numberLimit)
            number = number * 10 + (*p - '0');
    if (number >= numberLimit)
        return nullptr;
    while (p < end && IsWhite(*p))
        ++p;
    // The first slash ends the name. Without one the name runs to the end of the line and the
    // style fields keep their defaults.
    const char* slash = static_cast<const char*>(std::memchr(p, '/', static_cast<size_t>(end - p)));
    const char* nameEnd = slash ? slash : end;
    while (nameEnd > p && IsWhite(nameEnd[-1]))
        --nameEnd;
    if (nameEnd == p)
        return nullptr;
    QString name = QString::fromUtf8(p, static_cast<qsizetype>(nameEnd - p));
    // If unit 255 is the first half of a surrogate pair, its second half would be cut off, so the
    // name then ends one unit earlier.
    if (name.size() > kNameCharacters) {
        qsizetype cut = kNameCharacters;
        if (name.at(cut - 1).isHighSurrogate())
            --cut;
        name.truncate(cut);
    }
    int fillStyle = -1, lineStyle = 0, datatype = 0;
    int32_t fill = -1, lineColour = -1;
    bool polarity = true;
    if (slash) {
        const char* q = slash + 1;
        uint32_t v;
        // Fixed groups of 2, 6, 6, 4 and 1 digits follow the slash: styles, fill colour, line
        // colour, datatype, polarity. "2500ff00" gives line style 2, fill style 5 and fill
        // 0x00ff00; with nothing after it, the line colour stays -1, the datatype 0 and the
        // polarity true.
        if (HexGroup(q, end, 2, v)) {
            lineStyle = static_cast<int>(v >> 4);
            fillStyle = static_cast<int>(v & 0xf);
        }
        if (HexGroup(q, end, 6, v))
            fill = static_cast<int32_t>(v);
        if (HexGroup(q, end, 6, v))
            lineColour = static_cast<int32_t>(v);
        if (HexGroup(q, end, 4, v))
            datatype = static_cast<int>(v);
        if (HexGroup(q, end, 1, v))
            polarity = v != 0;
    }
    return new TQ5Layer(id, static_cast<int32_t>(number), datatype, name.toStdString(), fill, lineColour,
                        static_cast<int8_t>(fillStyle), static_cast<uint8_t>(lineStyle), polarity);
}

// Walking the links rather than the layers makes an empty list no special case: the new layer then
// goes into `head` itself.
void Append(TQ5Layer*& head, TQ5Layer* layer)
{
    TQ5Layer** tail = &head;
    while (*tail)
        tail = &(*tail)->Next;
    *tail = layer;
}

// Next is read before its layer is deleted. The head ends as null, which lets callers append to
// the list or test it for empty right away.
void DeleteAll(TQ5Layer*& head)
{
    while (head) {
        TQ5Layer* next = head->Next;
        delete head;
        head = next;
    }
}

} // namespace

void TQ5Layout::WriteLayerMap(const char16_t* fileName)
{
    WriteLayerMap(fileName ? QString::fromUtf16(fileName).toStdString() : std::string());
}

void TQ5Layout::WriteLayerMap(const std::string& fileName)
{
    try {
        TVorSafeFile file(fileName);
        if (!file.IsOpen()) {
            ShowQ6Error("Unable to save layermap file!");
            return;
        }
        const std::string text = LayerMapText();
        if (!file.Write(text.data(), text.size()) || !file.Commit())
            ShowQ6Error("Unable to save layermap file!");
    } catch (const std::bad_alloc&) {
        TFormatHost host;
        TellWriteShortage(host);
    }
}

// Layer 3 "Metal" with fill style 5 and both colours 0xff0000 becomes "3 Metal/05ff0000". With
// line colour 0x0000ff and datatype 2, "0000ff", "0002" and the polarity "1" follow directly, in
// the column order that ParseLayerLine reads.
std::string TQ5Layout::LayerMapText() const
{
    std::string text = "# Vorant 6 Layer Map\r\n";
    for (const TQ5Layer* l = Layers; l; l = l->Next) {
        const std::string name = l->LongName.size() > 512 ? std::string() : l->LongName;
        const uint32_t first = (static_cast<uint32_t>(l->LineStyle) & 0xf) << 28 |
                               (static_cast<uint32_t>(l->FillStyle) & 0xf) << 24 |
                               (static_cast<uint32_t>(l->FillColor) & 0xffffff);
        char number[16];
        const auto r = std::to_chars(number, number + sizeof number, l->LayerNumber);
        text.append(number, r.ptr);
        text += " " + name + "/" + Hex(first, 8);
        if (l->LineColor != l->FillColor || l->Datatype != 0 || !l->Polarity)
            text += Hex(static_cast<uint32_t>(l->LineColor) & 0xffffff, 6) +
                    Hex(static_cast<uint32_t>(l->Datatype) & 0xffff, 4) + (l->Polarity ? "1" : "0");
        text += "\r\n";
    }
    return text;
}

bool TQ5Layout::ReadLayerMap(const std::string& fileName)
{
    const std::u16string path = QString::fromStdString(fileName).toStdU16String();
    TVorFile file(path.c_str(), 500);
    std::vector<char> buf(65536);
    auto readLine = [&](std::string& line) {
        const int n = file.ReadLn(buf.data(), static_cast<int>(buf.size()));
        if (n < 0)
            return false;
        line.assign(buf.data(), n > 0 ? static_cast<size_t>(n - 1) : 0);
        return true;
    };
    // These checks come before the old layers are touched, so a file that cannot be read leaves
    // the layout's layers as they were.
    if (file.ShortOfMemory()) {
        ShowQ6Error("Out of memory! Unable to read entire file.");
        return false;
    }
    std::string line;
    // A missing or empty file gives no message, but a layout without layers gets a default one, so
    // that the list is not left empty.
    if (!file.IsOpen() || !readLine(line) || (line.empty() && file.Remaining() == 0)) {
        if (!Layers)
            Append(Layers, new TQ5Layer(1, 1, 0, "Layer 1", -1, -1, -1, 0, true));
        return false;
    }
    if (line.compare(0, 8, "# Vorant") != 0 && line.compare(0, 8, "# Ostrad") != 0) {
        ShowQ6Error("Invalid layer map file.");
        return false;
    }
    StopThreads();
    struct TUsed {
        int32_t id, number, datatype;
    };
    // Objects refer to layers by id, and the ids are about to be handed out anew. The number and
    // datatype behind each id in use are noted here, while the old list still exists.
    std::vector<TUsed> used;
    for (const TQ5Layer* l = Layers; l; l = l->Next) {
        for (const TQ5Symbol* s = Symbols; s; s = s->Next) {
            if (s->UsesLayer(l->Id)) {
                used.push_back({l->Id, l->LayerNumber, l->Datatype});
                break;
            }
        }
    }
    // The current layer may be one of those deleted next, so the pointer is dropped first;
    // SelectLayer sets it again at the end.
    CurrentLayer = nullptr;
    DeleteAll(Layers);

    std::vector<TQ5Layer*> read;
    // A layer's provisional id is its position among the accepted lines; ignored lines use up
    // none. Numbers run from 0 to 65535.
    while (readLine(line))
        if (TQ5Layer* l = ParseLayerLine(line, static_cast<int>(read.size()), 65536))
            read.push_back(l);
    if (read.empty())
        read.push_back(new TQ5Layer(0, 1, 0, "Layer 1", -1, -1, -1, 0, true));
    for (TQ5Layer* l : read)
        Append(Layers, l);

    // Objects keep their layer ids: each used id goes to the layer of the
    // same number and datatype, and a layer read whose position collides
    // with a used id of another layer moves beyond them all.
    std::vector<TQ5Layer*> taken(used.size(), nullptr);
    // The first id above both the positions and the used ids, once the loop below has raised it
    // past each used id.
    int32_t next = static_cast<int32_t>(read.size());
    for (size_t i = 0; i < used.size(); ++i) {
        for (TQ5Layer* l : read) {
            // A layer already taken is passed over, so two used layers of equal number and
            // datatype pair with two such lines of the map, not both with the first.
            if (l->LayerNumber == used[i].number && l->Datatype == used[i].datatype &&
                std::find(taken.begin(), taken.end(), l) == taken.end()) {
                taken[i] = l;
                break;
            }
        }
        next = std::max(next, used[i].id + 1);
    }
    // Three layers read have ids 0, 1 and 2. If used id 2 belongs to the first of them, the third
    // would clash with it, so it moves to id 3 before the first receives id 2 below.
    for (TQ5Layer* l : read) {
        if (std::find(taken.begin(), taken.end(), l) != taken.end())
            continue;
        for (const TUsed& u : used) {
            if (u.id == l->Id) {
                l->Id = next++;
                break;
            }
        }
    }
    int added = 0;
    int32_t addedNumber = 0;
    for (size_t i = 0; i < used.size(); ++i) {
        if (taken[i]) {
            taken[i]->Id = used[i].id;
            continue;
        }
        const std::string name = used[i].datatype == 0
                                     ? "Layer" + std::to_string(used[i].number) + " - created by Vorant"
                                     : "Layer " + std::to_string(used[i].number) + "/" +
                                           std::to_string(used[i].datatype) + " - created by Vorant";
        const std::u16string wide = QString::fromStdString(name).toStdU16String();
        // A used layer that the map lacks is added back under its old id, so its objects still
        // find a layer. A failed addition is not counted in the message.
        if (TQ5Layer* l = AddLayer(used[i].number, used[i].datatype, wide.c_str())) {
            l->Id = used[i].id;
            ++added;
            addedNumber = used[i].number;
        }
    }
    if (added == 1)
        ShowQ6Error("The layout contains objects in a layer with index " + std::to_string(addedNumber) +
                    ", which is not present in the layer map. A layer was added automatically.");
    else if (added > 1)
        ShowQ6Error("The layout contains objects in layers not present in the layer map. The missing layers were "
                    "added automatically.");
    for (TQ5Symbol* s = Symbols; s; s = s->Next)
        s->RecordsChanged();
    SelectLayer(0);
    return true;
}

// Takes the map from memory and numbers the layers by position, with layer numbers up to 255. Used
// ids are not matched by number and datatype as in ReadLayerMap; CheckMissingLayers runs over the
// finished list instead.
bool TQ5Layout::ReadTESSLayerMap(const char* text)
{
    if (!text || std::strncmp(text, "# Vorant", 8) != 0) {
        ShowQ6Error("Invalid TESS layer map.");
        return false;
    }
    StopThreads();
    CurrentLayer = nullptr;
    DeleteAll(Layers);
    // At the top of each round p stands on the line feed before the next line, so the header line
    // is skipped. After a final line feed one empty line is parsed, which gives no layer.
    const char* p = std::strchr(text, '\n');
    int id = 0;
    while (p && *p) {
        ++p;
        const char* end = std::strchr(p, '\n');
        const std::string line(p, end ? static_cast<size_t>(end - p) : std::strlen(p));
        if (TQ5Layer* l = ParseLayerLine(line, id, 256)) {
            Append(Layers, l);
            ++id;
        }
        p = end;
    }
    if (!Layers)
        Append(Layers, new TQ5Layer(0, 1, 0, "Layer 1", -1, -1, -1, 0, true));
    CheckMissingLayers();
    SelectLayer(0);
    for (TQ5Symbol* s = Symbols; s; s = s->Next)
        s->RecordsChanged();
    return true;
}

/*
 * Turns typed text into pairs of layer number and datatype and tests them against the linked list
 * of existing layers. Both checks parse the whole text first, then take the entries in typed order
 * and return the message for the first one that fails; an empty result accepts the list. Range
 * comes before existence, so an entry above 255 is not looked up.
 */
#include "components/LayerListText.h"

#include "foundation/KtLayer.h"

namespace {

// Three digits hold a value to 999, so ReadDigits cannot overflow, yet 256 to 999 still reach the
// range test and get its message.
constexpr int kMaxDigits = 3;
constexpr int kMaxValue = 255;
constexpr char16_t kSeparators[] = u"Please enter indices separated by spaces, colons or semicolons.";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads at most three digits at `pos`; no digits give 0.
int ReadDigits(std::string_view text, size_t* pos)
{
    int value = 0;
    for (int n = 0; n < kMaxDigits && *pos < text.size() && IsDigit(text[*pos]); ++n, ++*pos)
        value = value * 10 + (text[*pos] - '0');
    return value;
}

bool InList(const TLayerListEntry& e, const TQ5Layer* layers)
{
    for (const TQ5Layer* l = layers; l; l = l->Next)
        if (l->LayerNumber == e.Number && l->Datatype == e.Datatype)
            return true;
    return false;
}

std::u16string Number(int value)
{
    std::u16string s;
    for (char c : std::to_string(value))
        s += static_cast<char16_t>(c);
    return s;
}

// "Layer 5" or "Layer 5/2".
std::u16string LayerName(const TLayerListEntry& e)
{
    std::u16string s = u"Layer " + Number(e.Number);
    if (e.Datatype != 0)
        s += u"/" + Number(e.Datatype);
    return s;
}

// The refusals both commands share, before the existence test; `hint` is
// added to the index message.
std::u16string RangeError(const TLayerListEntry& e, const std::u16string& hint)
{
    // No lower bound is tested because a minus sign is skipped like any separator: "-5" reads as
    // 5.
    if (e.Number > kMaxValue)
        return u"Index must be between 0 and 255." + hint;
    if (e.Datatype > kMaxValue)
        return u"Datatype values must be between 0 and 255.";
    return {};
}

} // namespace

std::vector<TLayerListEntry> ParseLayerList(std::string_view text)
{
    std::vector<TLayerListEntry> entries;
    size_t pos = 0;
    while (true) {
        while (pos < text.size() && !IsDigit(text[pos]))
            ++pos;
        if (pos >= text.size())
            break;
        TLayerListEntry e;
        e.Number = ReadDigits(text, &pos);
        // The slash must touch the last digit read. "1234/5" gives 123/0 and 4/5, because 123 is
        // followed by the digit 4.
        if (pos < text.size() && text[pos] == '/') {
            ++pos;
            e.Datatype = ReadDigits(text, &pos);
        }
        entries.push_back(e);
    }
    return entries;
}

std::u16string AddLayersListError(std::string_view text, const TQ5Layer* layers)
{
    const std::u16string hint = std::u16string(u"\n") + kSeparators;
    const auto entries = ParseLayerList(text);
    for (const TLayerListEntry& e : entries) {
        std::u16string error = RangeError(e, hint);
        if (!error.empty())
            return error;
        // Entries are compared with the existing layers, not with each other: "5 5" is accepted
        // when layer 5/0 is absent.
        if (InList(e, layers))
            return LayerName(e) + u" already exists!" + hint;
    }
    return entries.empty() ? std::u16string(kSeparators) : std::u16string();
}

std::u16string RemoveLayersListError(std::string_view text, const TQ5Layer* layers)
{
    const auto entries = ParseLayerList(text);
    for (const TLayerListEntry& e : entries) {
        std::u16string error = RangeError(e, {});
        if (!error.empty())
            return error;
        if (!InList(e, layers))
            return LayerName(e) + u" does not exist!";
    }
    return entries.empty() ? std::u16string(kSeparators) : std::u16string();
}

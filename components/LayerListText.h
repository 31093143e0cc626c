// Typed lists of layers ("1 2/3; 17"), as the commands that add and remove
// layers take them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class TQ5Layer;

// The characters such a list may hold.
inline constexpr char16_t kLayerListCharacters[] = u" 1234567890,;/";

// One entry: a layer number and a datatype (0 when none was typed).
struct TLayerListEntry {
    int Number = 0;
    int Datatype = 0;
    bool operator==(const TLayerListEntry&) const = default;
};

// Every entry of the text: one to three digits, optionally followed at once
// by "/" and one to three digits. A fourth digit starts the next entry; any
// other character separates entries. "1234" is 123 and 4, "5/" is 5/0,
// "/7" is 7.
std::vector<TLayerListEntry> ParseLayerList(std::string_view text);

// The first refusal of a typed list, or an empty text when the list may be
// used: numbers and datatypes above 255, an entry naming a layer that is
// already in the list (adding) or that is not (removing), no entry at all.
std::u16string AddLayersListError(std::string_view text, const TQ5Layer* layers);
std::u16string RemoveLayersListError(std::string_view text, const TQ5Layer* layers);

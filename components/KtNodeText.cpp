/*
 * Converts polygon nodes between text and a flat vector of doubles, where node i takes elements 2i
 * and 2i + 1. ReadPolygonNodes walks the text with one position, alternating between reading a
 * number and skipping separators, and PolygonNodesText writes the tab and CR LF form that the
 * reader accepts.
 */
#include "components/KtNodeText.h"

#include "components/KtDlgBase.h"
#include "foundation/KtMisc.h"

#include <cstring>

namespace {

// Enough bytes for the 30 characters that the number reader looks at.
constexpr std::size_t kTokenBytes = 30 * 4;

bool InSet(char c, const char* set)
{
    // strchr also finds the terminating zero of the set, so a zero byte in the text has to be
    // ruled out first.
    return c != '\0' && std::strchr(set, c) != nullptr;
}

} // namespace

const char16_t* const kInvalidClipboardMessage = u"Invalid clipboard data";

std::string MicronsText(double value)
{
    std::string text;
    PrintMicrons(value, &text);
    return text;
}

bool ReadPolygonNodes(const std::string& text, std::vector<double>* nodes, int maxNodes, TKtDlgBase* messages)
{
    const std::size_t n = text.size();
    std::size_t pos = 0;
    const auto skip = [&](const char* set) {
        while (pos < n && InSet(text[pos], set))
            ++pos;
    };
    const auto moveTo = [&](const char* set) {
        while (pos < n && !InSet(text[pos], set))
            ++pos;
    };
    // True when the token at the position is no length.
    const auto fails = [&](double* value) {
        // The position never passes the end of the text, so substr cannot throw; a missing y gives
        // an empty token.
        const std::string token = text.substr(pos, kTokenBytes);
        return messages ? messages->GetCoordinate(token, value) : GetCoordinateNoMessage(token, value);
    };

    skip("\t\n ;");
    int count = 0;
    while (pos < n && (maxNodes <= 0 || count < maxNodes)) {
        double x = 0;
        double y = 0;
        // Nodes appended before the failure stay in the vector.
        if (fails(&x))
            return false;
        moveTo("\t ;");   // a line break does not end x: x and y share a line
        skip("\t ;");
        if (fails(&y))
            return false;
        moveTo("\t\n ;");
        skip("\t\n ;");
        nodes->push_back(x);
        nodes->push_back(y);
        ++count;
    }
    return true;
}

std::string PolygonNodesText(const std::vector<double>& nodes, int first, int last)
{
    std::string text;
    for (int i = first; i <= last; ++i) {
        // With six values, node 2 needs element 5 and is written, while node 3 would need element
        // 7 and is skipped.
        if (i < 0 || 2 * static_cast<std::size_t>(i) + 1 >= nodes.size())
            continue;
        if (!text.empty())
            text += "\r\n";
        text += MicronsText(nodes[2 * i]);
        text += '\t';
        text += MicronsText(nodes[2 * i + 1]);
    }
    return text;
}


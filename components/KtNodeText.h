// Node lists as text: what the polygon and wire dialogs copy to and paste
// from the clipboard.
#pragma once

#include <string>
#include <vector>

class TKtDlgBase;

// Shown when the clipboard holds no node list.
extern const char16_t* const kInvalidClipboardMessage;

// The length in micrometres as the dialogs show it.
std::string MicronsText(double value);

// Reads nodes (x, y in micrometres, stored in nanometres) from text: pairs
// separated by blanks, tabs or semicolons, one pair a line or all on one
// line, with a point or a comma as the decimal separator; a number must end
// at a blank, a tab, a line break or the end. Appends the nodes to `nodes`
// and returns false at the first node that does not read; an empty text
// reads as no nodes. Stops after `maxNodes` nodes when that is above 0.
// With a dialog given, a token that does not read shows the number message
// of that dialog.
bool ReadPolygonNodes(const std::string& text, std::vector<double>* nodes, int maxNodes = 0,
                      TKtDlgBase* messages = nullptr);

// Nodes first .. last (0-based) as the grid shows them: one line per node
// with a tab between x and y, lines separated by CR LF.
std::string PolygonNodesText(const std::vector<double>& nodes, int first, int last);


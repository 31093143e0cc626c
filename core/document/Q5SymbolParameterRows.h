// A symbol's parameter definitions written from the rows of the symbol
// definition dialog.
#pragma once

#include <vector>

class TQ5Symbol;
struct TParameterRow;

// The leading parameter records of the symbol become the rows, in order:
// missing records are first inserted blank at the start of the list,
// surplus ones removed from the start, which empties the symbol's undo and
// redo history. No undo record is made, so a change marks the symbol's
// layout changed. True when a record changed.
bool WriteParameterRows(TQ5Symbol* symbol, const std::vector<TParameterRow>& rows);

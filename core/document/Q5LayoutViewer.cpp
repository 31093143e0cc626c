/*
 * Holds the program-wide pointer to the symbol panel, null at start.
 */
#include "core/document/Q5LayoutViewer.h"

TQ5SymbolsViewer* SymbolsViewer = nullptr;

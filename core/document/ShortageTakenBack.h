// A command short of memory changes nothing: what it changed before the
// shortage is replayed back from the undo records it made, the step it
// opened goes (and the redo list that step set aside comes back), and it
// says so in memory's words.
#pragma once

#include "components/KtDialogs.h"
#include "core/document/Q5Symbol.h"
#include "core/document/Q5UndoList.h"
#include "core/document/StoreCause.h"

#include <new>
#include <string>

// Runs `look`, which changes nothing (a command's look at the selection);
// false, with `words` shown, when it ran short of memory.
template <class Look>
bool ShortageSaid(const char* words, Look&& look)
{
    try {
        look();
        return true;
    } catch (const std::bad_alloc&) {
    }
    ShowQ6Error(words);
    return false;
}

// Runs `command`, which changes `symbol`; false, with `words` shown, when it
// ran short of memory.
template <class Command>
bool ShortageTakenBack(TQ5Symbol* symbol, const char* words, Command&& command)
{
    const TQ5UndoList::TMark mark = symbol->UndoList->Mark();
    try {
        command();
        return true;
    } catch (const std::bad_alloc&) {
    }
    symbol->UndoList->RollBack(mark);
    symbol->EvaluateSelection();
    ShowStoreCause(symbol->UpdateSubsymbolList());
    ShowQ6Error(words);
    return false;
}

// The layout document: its symbols (a singly linked list whose head is the
// main symbol, index -1) and its change state.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class TQ5Symbol;

class TQ5Layout {
public:
    // Receives the layout and a percentage 0 to 100 of a long operation.
    using TOnProgressEvent = std::function<void(TQ5Layout* sender, int percent)>;

    // A layout with the main symbol "MainSymbol" (index -1), which records undo.
    TQ5Layout();
    ~TQ5Layout();
    TQ5Layout(const TQ5Layout&) = delete;
    TQ5Layout& operator=(const TQ5Layout&) = delete;

    TQ5Symbol* FindSymbol(int32_t index) const;
    TQ5Symbol* FindSymbol(const std::string& name) const;
    // Appends a new symbol; null when the index or the name (compared with
    // case) is taken.
    TQ5Symbol* AddSymbol(int32_t index, const std::string& name);
    // Changes that the undo lists do not show, or any symbol with something
    // to undo.
    bool GetHasChanged() const;

    TQ5Symbol* Symbols = nullptr;
    // The document has changes that no undo list shows (renames, layer
    // edits, a lost undo history).
    bool Changed = false;
    // Set whenever a symbol records an undo step; cleared by the backup.
    bool BackupPending = false;
    TOnProgressEvent OnProgress;
};

// The symbol panel: the symbols of the active layout as a tree of the
// hierarchy or as a list sorted by name.
//
// One panel exists, on the main window's symbols page; its constructor makes
// it `CurrentSymbolPanel`, through which the layout document and the undo
// lists reach it. While there is none (tests, automation, a tool without a
// main window) the pointer is null and callers skip the calls.
#pragma once

#include <QWidget>

#include <vector>

class TQ5Symbol;

class TQ6SymbolPanel : public QWidget {
public:
    explicit TQ6SymbolPanel(QWidget* owner = nullptr);
    ~TQ6SymbolPanel() override;
    TQ6SymbolPanel(const TQ6SymbolPanel&) = delete;
    TQ6SymbolPanel& operator=(const TQ6SymbolPanel&) = delete;

    // Drops the rows so that the next paint rebuilds them, and repaints.
    void Update();
    // Bracket every change of a symbol's contents (undo, redo, cut, paste,
    // delete, conversions, flattening, combining, drops), so that the tree
    // keeps its expanded rows and its selected row across the change.
    // `created` is a symbol the change made, or null.
    void BeforeSubtreeChange(TQ5Symbol* symbol);
    void AfterSubtreeChange(TQ5Symbol* symbol, TQ5Symbol* created);

private:
    // The subtree sizes of the expanded occurrences above the selected row,
    // taken before a change; the next rebuild moves the selected row by
    // their differences.
    std::vector<unsigned> recordedSubtreeSizes_;
};

extern TQ6SymbolPanel* CurrentSymbolPanel;

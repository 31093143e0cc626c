// The symbol panel: the symbols of the active layout as a tree of the
// hierarchy or as a list sorted by name.
//
// One panel exists, on the main window's symbols page; its constructor makes
// it `CurrentSymbolPanel`, and the `SymbolsViewer` through which the layout
// document and the undo lists reach it. While there is none (tests,
// automation, a tool without a main window) the pointers are null and
// callers skip the calls.
//
// The panel holds only the rows of its window; the expand state lives on the
// symbols (one bit per occurrence in the tree, parallel to the absolute rows
// at which the symbol stands), so that a tree of any size costs one walk of
// its expanded part per rebuild.
#pragma once

#include "core/document/Q5LayoutViewer.h"

#include <QColor>
#include <QList>
#include <QPixmap>
#include <QRect>
#include <QWidget>

#include <functional>
#include <vector>

class QAction;
class QLineEdit;
class QMenu;
class QScrollBar;
class QTimer;
class TQ5Layout;
class TQ5Symbol;

// One row held for the window.
struct SymTreeItem {
    TQ5Symbol* symbol = nullptr;
    int depth = 0;
    bool hot = false;
    bool expanded = false;
    QRect rect;
};

class TQ6SymbolPanel : public QWidget, public TQ5SymbolsViewer {
public:
    // Scroll codes of the vertical bar, in the order of the bar's events.
    enum TScrollCode { scLineUp, scLineDown, scPageUp, scPageDown, scPosition, scTrack, scTop, scBottom, scEndScroll };
    static constexpr int kBarWidth = 17;

    explicit TQ6SymbolPanel(QWidget* owner = nullptr);
    ~TQ6SymbolPanel() override;
    TQ6SymbolPanel(const TQ6SymbolPanel&) = delete;
    TQ6SymbolPanel& operator=(const TQ6SymbolPanel&) = delete;

    // Raised with 0 at the end of every Update.
    std::function<void(QObject* sender, int value)> OnPosChange;
    QColor BkColor;
    QColor HighLightColor;
    QColor SelectedColor;
    QColor TextColor;
    QColor SelectedTextColor;
    // Expander images: 0 collapsed, 1 expanded.
    QPixmap TreeImages[2];
    // The first action runs on a double-click in list mode.
    QList<QAction*> Actions;
    // Pops up on a right click on a row.
    QMenu* PopupMenu = nullptr;

    QScrollBar* ScrollBar() const { return scrollBar_; }
    QScrollBar* HScrollBar() const { return hScrollBar_; }
    QLineEdit* EditBox() const { return editBox_; }
    void SetScrollBar(QScrollBar* bar);
    void SetHScrollBar(QScrollBar* bar);
    void SetEditBox(QLineEdit* box);

    bool Tree() const { return tree_; }
    void SetTree(bool tree);
    bool ShowEdited() const { return showEdited_; }
    void SetShowEdited(bool show);
    int FirstItem() const { return firstItem_; }
    void SetFirstItem(int item);
    // Rows of the whole tree or list at the last rebuild.
    int ItemCount() const { return itemCount_; }

    // The symbol being dragged (the view reads it on a drop), and the
    // symbol and absolute row last right-clicked or double-clicked.
    TQ5Symbol* DragSymbol = nullptr;
    TQ5Symbol* PopupSymbol = nullptr;
    int PopupRow = -1;

    // Drops the rows so that the next paint rebuilds them, and repaints.
    void Update();
    // Every occurrence expanded, or only the root row left (collapsed).
    void Expand();
    // The most rows an opened tree may hold: what the memory one operation
    // may fill holds of them (or SymbolPanelMemory), and no more than the
    // panel's row numbers count. Opening past it is refused with a word.
    static int64_t MaxRows();
    void Collapse();
    // On the row last chosen (PopupRow): the whole subtree opened, or the
    // occurrence closed.
    void ExpandSubtree(int row);
    void CollapseSubtree(int row);
    bool CanExpandSubtree(TQ5Symbol* symbol, int row) const;
    bool CanCollapseSubtree(TQ5Symbol* symbol, int row) const;
    // List mode: the symbol at that position of the sorted list becomes
    // active (the main symbol past the end).
    void SelectSymbolInList(int position);
    // A symbol opened from an instance of the active symbol, and closed
    // again: the selected row follows it through the tree.
    void OpenSymbol(TQ5Symbol* symbol) override;
    void CloseSymbol() override;
    // Bracket every change of a symbol's contents (undo, redo, cut, paste,
    // delete, conversions, flattening, combining, drops), so that the tree
    // keeps its expanded rows and its selected row across the change.
    // `created` is a symbol the change made, or null.
    void BeforeSubtreeChange(TQ5Symbol* symbol) override;
    void AfterSubtreeChange(TQ5Symbol* symbol, TQ5Symbol* created) override;
    // Repaints only: the rows stay.
    void Invalidate() override { update(); }
    // The engine's active layout while it has a view and is not loading.
    TQ5Layout* GetLayout() const;
    // A layout that goes: nothing of it is held any more.
    void ForgetLayout(const TQ5Layout* layout);

    // ---- the model, apart from painting
    // The rows of the window, rebuilt when they were dropped.
    const std::vector<SymTreeItem>& Rows();
    // Absolute row of the active symbol's row; -1 for none.
    int SelectedRow() const { return selectedRow_; }
    int RowHeight() const { return rowHeight_; }
    int VisibleRows() const { return visibleRows_; }
    int MaximumWidth() const { return maxWidth_; }
    int HorizontalOffset() const { return hOffset_; }
    // Opens or closes the occurrence at that absolute row (shown in the
    // window); `recursive` opens every descendant too.
    void ToggleSubtree(int absoluteRow, bool recursive);
    // Rows below an expanded occurrence of the symbol at that row.
    int GetSubtreeSize(TQ5Symbol* symbol, int row) const;
    // A scroll event of the vertical bar; returns the bar position to show.
    int Scroll(TScrollCode code, int position);
    // Mouse actions at a point of the panel, as the events deliver them.
    void MouseDown(Qt::MouseButton button, QPoint at, bool doubleClick);
    void MouseMove(QPoint at, bool leftHeld);
    void MouseUp(Qt::MouseButton button, QPoint at);
    // Shows the rename box over the active symbol's name (the armed
    // rename's timer tick), and ends the edit.
    void StartRename();
    void EndEdit(bool accept);
    bool Renaming() const { return editing_; }
    bool RenameArmed() const { return renameTimer_ != nullptr && renameArmed_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The rename box's keys and a press elsewhere while it is open.
    bool FilterEvent(QObject* watched, QEvent* event);

private:
    void Measure();
    void MeasureName(TQ5Symbol* symbol);
    int ComputeVisibleRows() const;
    void Rebuild(TQ5Layout* layout);
    void RebuildTree(TQ5Layout* layout);
    void RebuildList(TQ5Layout* layout);
    void FillSorted(TQ5Layout* layout);
    void AddSubtree(TQ5Symbol* symbol, int depth, int& counter);
    void SetupScrollBar();
    void SetupHScrollBar();
    int ExpandCollapse(TQ5Symbol* symbol, bool expanding, int row, bool recursive);
    void ResetTree(bool expand);
    void MakeActive(TQ5Symbol* symbol);
    void DrawRow(QPainter& p, const SymTreeItem& item, TQ5Symbol* active, int absoluteRow);
    int TextX(const SymTreeItem& item) const;
    int RowAt(int y) const;
    void SetHot(int row);
    void StartDrag(TQ5Symbol* symbol);
    void EditChanged();
    int AvailableWidth() const;

    QScrollBar* scrollBar_ = nullptr;
    QScrollBar* hScrollBar_ = nullptr;
    QLineEdit* editBox_ = nullptr;
    bool tree_ = true;
    bool showEdited_ = true;
    int firstItem_ = 0;
    int itemCount_ = 0;

    double margin_ = 0;
    int rowHeight_ = 18;
    int visibleRows_ = 10;
    int selectedRow_ = -1;
    int maxWidth_ = 0;
    int hOffset_ = 0;
    int hBarWidth_ = -1;
    bool rowsValid_ = false;
    std::vector<SymTreeItem> rows_;
    // List mode: every symbol by name, filled when empty.
    std::vector<TQ5Symbol*> sorted_;
    // The subtree sizes of the expanded occurrences above the selected row,
    // taken before a change; the next rebuild moves the selected row by
    // their differences.
    std::vector<int> recordedSubtreeSizes_;
    TQ5Layout* lastLayout_ = nullptr;
    // The layout the held rows and the sorted list are of.
    const TQ5Layout* rowsLayout_ = nullptr;
    size_t rowsSymbolCount_ = 0;
    // Set while expand all numbers the tree: new occurrences start open.
    bool defaultBit_ = false;
    bool mouseDown_ = false;
    bool renameArmed_ = false;
    bool dragging_ = false;
    bool editing_ = false;
    QPoint pressAt_;
    QTimer* renameTimer_ = nullptr;
};

extern TQ6SymbolPanel* CurrentSymbolPanel;
// The memory the symbol panel's tree may fill: 0, as it starts, follows
// the memory (ktmemory::OperationRoom); tests set bytes.
extern uint64_t SymbolPanelMemory;

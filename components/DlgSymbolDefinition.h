// The symbol definition dialog: a symbol's name, statistics, grid offset and
// list of parameters. The symbol's command fills it, shows it and, after OK,
// reads the name edit and the parameter rows.
#pragma once

#include "components/KtDlgBase.h"

#include <cstdint>
#include <string>
#include <vector>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QTabWidget;
class QTableWidget;
class QToolButton;

// What the dialog shows of a symbol; the grid offset is written back on OK.
struct SymbolDefinitionSettings {
    std::string Name;               // UTF-8
    int64_t Objects = 0;
    uint64_t Used = 0;              // storage in 8-byte words
    uint64_t Allocated = 0;         // storage in 8-byte words
    int32_t Instances = 0;
    int32_t Parameters = 0;
    int32_t UniqueInstances = 0;
    double GridOffsetX = 0.0;
    double GridOffsetY = 0.0;
};

// Which row commands a selection of the parameter grid allows. Rows are the
// parameter rows from 0, columns 0 Name, 1 Value, 2 Min, 3 Max. A selection
// counts as whole rows when it ends in the last column and starts in the
// first or second.
struct TParameterGridCommands {
    bool Rename = false;     // exactly one whole row
    bool Delete = false;     // whole rows
    bool MoveUp = false;     // whole rows below the first row
    bool MoveDown = false;   // whole rows above the last row
};
TParameterGridCommands ParameterGridCommands(int left, int right, int top, int bottom, int rowCount);

// One parameter as the grid holds it: values printed as plain numbers.
struct TParameterRow {
    std::string Name;
    double Value = 0.0;
    double Min = 0.0;
    double Max = 0.0;
};

class TDlgSymbolDefinition : public TKtDlgBase {
    Q_OBJECT
public:
    static constexpr int kHelpContext = 2960;
    static constexpr int kParameterHelpContext = 3400;
    static constexpr int kBoundsHelpContext = 321;

    explicit TDlgSymbolDefinition(QWidget* owner);

    // Caption, name, statistics and grid offset; the grid stays hidden until
    // SetParameterRows gives it rows.
    void DlgInit(SymbolDefinitionSettings* settings);

    // Fills the grid (shown when there is a row, hidden otherwise).
    void SetParameterRows(const std::vector<TParameterRow>& rows);
    // The grid's rows after OK (every cell was checked as a number); empty
    // while the grid is hidden.
    std::vector<TParameterRow> ParameterRows() const;
    bool ParametersShown() const;

    QTabWidget* PageControl = nullptr;
    QLineEdit* EditName = nullptr;
    QLabel* StaticNumObjects = nullptr;
    QLabel* StaticSize = nullptr;
    QLabel* StaticAllocated = nullptr;
    QLabel* StaticNumParam = nullptr;
    QLabel* LabelNumUnique = nullptr;
    QLabel* StaticNumUnique = nullptr;
    QLabel* StaticNumInstances = nullptr;
    QLineEdit* EditXoff = nullptr;
    QLineEdit* EditYoff = nullptr;
    QToolButton* SB1 = nullptr;   // insert below
    QToolButton* SB2 = nullptr;   // insert above
    QToolButton* SB3 = nullptr;   // rename
    QToolButton* SB4 = nullptr;   // delete
    QToolButton* SB5 = nullptr;   // move up
    QToolButton* SB6 = nullptr;   // move down
    QTableWidget* AdvGrid = nullptr;
    QMenu* SDPopupMenu = nullptr;
    QAction* InsertBefore = nullptr;
    QAction* InsertAfter = nullptr;
    QAction* RenameItem = nullptr;
    QAction* DeleteItem = nullptr;
    QAction* MoveUpItem = nullptr;
    QAction* MoveDownItem = nullptr;

public slots:
    void OkButtonClick();
    void ButtonAddClick();
    void ButtonInsertClick();
    void ButtonRenameClick();
    void ButtonDeleteClick();
    void ButtonUpClick();
    void ButtonDownClick();
    void AdvGridSelectionChanged();
    void SDPopupMenuPopup();

private:
    // First and last selected row, -1 without a selection.
    int FirstSelectedRow() const;
    int LastSelectedRow() const;
    void SelectRows(int first, int last);
    // Asks for a new parameter name and puts the row at `row`.
    void InsertRow(int row);
    void MoveRows(int delta);

    SymbolDefinitionSettings* settings_ = nullptr;
};

// The wire dialog: the node list in a grid (typed, deleted, inserted,
// appended, copied and pasted as text), the width, the end style, the layer
// and the total length.
#pragma once

#include "components/KtDlgBase.h"

#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QTableWidget;
class QTableWidgetItem;
struct WireSettings;

// Sum of the distances between consecutive nodes (x, y pairs); 0 for fewer
// than two nodes.
double WireLength(const double* nodes, int count);

// The length in micrometres followed by " um": 10000 -> "10 um".
std::string WireLengthText(double length);

class TDlgWire : public TKtDlgBase {
    Q_OBJECT
public:
    static constexpr int kClientWidth = 520;
    static constexpr int kClientHeight = 420;
    // A wire keeps at least this many nodes when rows are deleted, and a
    // paste that replaces rows leaves at least kMinNodesAfterPaste.
    static constexpr int kMinNodes = 2;
    static constexpr int kMinNodesAfterPaste = 3;

    explicit TDlgWire(QWidget* owner);

    void DlgInit(WireSettings* settings);

    QTableWidget* AdvGrid = nullptr;
    QPushButton* ButtonDelete = nullptr;
    QPushButton* ButtonInsert = nullptr;
    QPushButton* ButtonAdd = nullptr;
    QPushButton* ButtonCopy = nullptr;
    QPushButton* ButtonPaste = nullptr;
    QLabel* Label8 = nullptr;
    QLineEdit* EditW = nullptr;
    QLabel* Label1 = nullptr;
    QRadioButton* RadioRound = nullptr;
    QRadioButton* RadioFlat = nullptr;
    QRadioButton* RadioExtended = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* LabelTotalLength = nullptr;
    QCheckBox* CheckBoxMakeDefault = nullptr;
    QLabel* Label5 = nullptr;
    QComboBox* LayerCombo = nullptr;

    // The dialog's own copy of the nodes.
    const std::vector<double>& Nodes() const { return nodes_; }
    int NodeCount() const { return static_cast<int>(nodes_.size() / 2); }

    void CalculateLength();
    void CheckClipboard();
    // Commits the text typed into a cell (row = node number from 1, column
    // 1 x, 2 y): an expression is evaluated, the value replaces the node's
    // coordinate; an unreadable text shows the number message and the node
    // keeps its value. False when nothing was changed.
    bool CommitCell(int row, int column, const std::string& text);

public slots:
    void ButtonDeleteClick();
    void ButtonInsertClick();
    void ButtonAddClick();
    void ButtonCopyClick();
    void ButtonPasteClick();
    void OkButtonClick();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void AdvGridItemChanged(QTableWidgetItem* item);
    // Rows of the grid's selection as node numbers from 1; false when
    // nothing is selected. `bothColumns` tells whether x and y are selected.
    bool Selection(int* top, int* bottom, bool* bothColumns) const;
    void SelectRows(int top, int bottom);
    void FillGrid();
    void ShowNode(int node);
    void CommitOpenEditor();
    void PlaceControls();

    WireSettings* settings_ = nullptr;
    std::vector<double> nodes_;
    bool filling_ = false;
};

// Runs the dialog on the record: true on OK, the record then holding the
// result; on Cancel the record is left as it came.
bool RunWireDlg(WireSettings* settings);

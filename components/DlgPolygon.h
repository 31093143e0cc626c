// The polygon dialog: the node list in a grid (typed, deleted, inserted,
// appended, copied and pasted as text), the surface area in a chosen unit
// and the orientation.
#pragma once

#include "components/KtNodeText.h"

#include "components/KtDlgBase.h"

#include <string>
#include <vector>

class QLabel;
class QTableWidget;
struct PolygonSettings;

// Puts pasted nodes into the list (x, y pairs): before node `top` (counted
// from 1; past the end appends), or in place of nodes top .. bottom when
// `replace` is set. A replacement that would leave fewer than 3 nodes is
// refused: false, nothing changed.
bool PlacePastedNodes(std::vector<double>* nodes, int top, int bottom, bool replace,
                      const std::vector<double>& pasted);

// The platform's general number text: up to 15 significant digits, an
// exponent as "1E-6".
std::string GeneralNumberText(double value);

// Factor from square micrometres to the unit of the area list: 0 um², 1 mm²,
// 2 cm², 3 m² (any other index: um²).
double AreaUnitFactor(int unit);

// The texts of the area and orientation labels for a signed area in square
// micrometres (positive counter-clockwise, 0 self-intersecting).
void AreaTexts(double signedArea, int unit, std::string* area, std::string* orientation);

class TDlgPolygon : public TKtDlgBase {
    Q_OBJECT
public:
    static constexpr int kHelpContext = 4030;
    // Areas are computed for 3 to this many nodes.
    static constexpr int kMaxAreaNodes = 2000;
    // The clipboard check reads this many nodes at most.
    static constexpr int kNodesChecked = 11;

    explicit TDlgPolygon(QWidget* owner);

    void DlgInit(PolygonSettings* settings);
    void CalculateArea();
    void CheckClipboard();

    // The dialog's own node list (x, y pairs in nm).
    const std::vector<double>& Nodes() const { return nodes_; }
    double SignedArea() const { return area_; }
    // True while a cell's text is being committed (its message may be up).
    bool Committing() const { return committing_; }
    // Commits a typed cell text for node `row` (0-based), x for column 0 and
    // y for column 1; false after the number message when it does not read.
    bool CommitCell(int row, int column, const QString& text);

    QTableWidget* AdvGrid = nullptr;
    QPushButton* ButtonDelete = nullptr;
    QPushButton* ButtonInsert = nullptr;
    QPushButton* ButtonAdd = nullptr;
    QPushButton* ButtonCopy = nullptr;
    QPushButton* ButtonPaste = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* LabelSurfaceArea = nullptr;
    QComboBox* ComboUnits = nullptr;
    QLabel* LabelType = nullptr;
    QLabel* Label5 = nullptr;
    QComboBox* LayerCombo = nullptr;

public slots:
    void ButtonDeleteClick();
    void ButtonInsertClick();
    void ButtonAddClick();
    void ButtonCopyClick();
    void ButtonPasteClick();
    void ComboUnitsChange();
    void OkButtonClick();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // The selected rows (0-based) and whether both columns are selected;
    // false when nothing is selected.
    bool Selection(int* top, int* bottom, bool* bothColumns) const;
    void SelectRows(int top, int bottom);
    void RefreshGrid();
    void RefreshRow(int row);
    void ShowArea();

    QWidget* content_ = nullptr;
    std::vector<double> nodes_;
    double area_ = 0;
    bool committing_ = false;
    PolygonSettings* settings_ = nullptr;
};

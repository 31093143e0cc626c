// The symbol choice: a symbol to place and, when the caller asks for one,
// the position of the new instance; and the choice of which symbol's
// selected instances to switch to which other symbol.
#pragma once

#include "components/KtDlgBase.h"

class QComboBox;
class QLabel;
class QLineEdit;

class TDlgSelectSymbol : public TKtDlgBase {
    Q_OBJECT
public:
    explicit TDlgSelectSymbol(QWidget* owner);

    // Puts 0 into both position edits, hides their row and shortens the
    // dialog by it.
    void HidePosition();
    // Reads both position edits as micrometres; closes with OK only when
    // both are numbers.
    void OkButtonClick();

    QLabel* Label1 = nullptr;
    QComboBox* SymbolComboBox = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* EditXorg = nullptr;
    QLabel* Label3 = nullptr;
    QLineEdit* EditYorg = nullptr;
    // The position in nanometres, written on OK.
    double X = 0.0;
    double Y = 0.0;
};

class TDlgReplaceInstances : public TKtDlgBase {
    Q_OBJECT
public:
    explicit TDlgReplaceInstances(QWidget* owner);

    // Closes with OK; what the two choices mean is the caller's business.
    void OkButtonClick();

    QLabel* Label1 = nullptr;
    QComboBox* SymbolComboBox = nullptr;
    QLabel* Label2 = nullptr;
    QComboBox* NewSymbolComboBox = nullptr;
};

// The question before symbol definitions of the same names as those being
// brought into a layout are replaced.
#pragma once

#include "components/KtDlgBase.h"

#include <string>
#include <vector>

class QLabel;
class QListWidget;

class TDlgOverwrite : public TKtDlgBase {
    Q_OBJECT
public:
    explicit TDlgOverwrite(QWidget* owner);

    // Lists the names (UTF-8) and sets the help context; 0 hides Help and
    // moves OK and Cancel to the right edge.
    void DlgInit(const std::vector<std::string>& names, int helpContext);

    QLabel* Image1 = nullptr;   // the style's warning icon; empty when there is none
    QLabel* Content = nullptr;
    QListWidget* ListBox1 = nullptr;
    QLabel* Question = nullptr;
    QLabel* NoUndo = nullptr;
};

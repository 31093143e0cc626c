// The new symbol dialog (name and origin of a symbol made from the
// selection) and the rules that every symbol name typed in a dialog obeys.
#pragma once

#include "components/KtDlgBase.h"

#include <string>

class QLineEdit;
class TKtOrigin;
struct NewSymbolSettings;

// The two halves of the symbol name rules. Errors refuse the name through
// the error box: 65 or more characters, "(" or ")". Warnings only inform
// (message type 3): more than 32 characters, and once for any character
// other editors may not take. Both with the dialog's help context; true
// when the name passes (warnings always pass). An empty name passes.
enum class TSymbolNameRules { Errors, Warnings };
bool CheckSymbolName(const std::string& name, TSymbolNameRules rules, int helpContext);

class TDlgNewSymbol : public TKtDlgBase {
    Q_OBJECT
public:
    static constexpr int kHelpContext = 2530;

    explicit TDlgNewSymbol(QWidget* owner);

    // Takes the name and the origin choice (7, the bottom-left corner, for
    // a choice outside 1..9) and fills the origin edits from the box.
    void DlgInit(NewSymbolSettings* settings);

    QLineEdit* EditName = nullptr;
    TKtOrigin* Origin = nullptr;
    QLineEdit* EditXorg = nullptr;
    QLineEdit* EditYorg = nullptr;

    int OriginChoice() const { return choice_; }

public slots:
    void OkButtonClick();
    void OriginChange();
    // Typing in an origin edit makes the origin a typed one.
    void EditXorgChange();
    void EditYorgChange();

private:
    NewSymbolSettings* settings_ = nullptr;
    double xmin_ = 0, ymin_ = 0, xmax_ = 0, ymax_ = 0;
    int choice_ = 7;
};

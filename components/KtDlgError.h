// The box behind ShowQ6Error and ShowQ6Message: an icon, the word-wrapped
// text and the buttons of the message type.
#pragma once

#include "components/KtDlgBase.h"

class QLabel;

class TKtDlgError : public TKtDlgBase {
    Q_OBJECT
public:
    static constexpr int kClientWidth = 444;
    static constexpr int kClientHeight = 125;
    // The design minimum of 400 x 164 with the window frame.
    static constexpr int kMinClientWidth = 384;
    static constexpr int kMinClientHeight = 125;
    static constexpr int kOkLeft = 172;
    static constexpr int kCancelLeft = 262;
    static constexpr int kHelpLeft = 352;
    static constexpr int kYesLeft = 172;
    static constexpr int kNoLeft = 262;

    // `type` as ShowQ6Message's; a help context of 0 hides Help.
    TKtDlgError(QWidget* owner, const QString& text, int type, int helpContext);

    QLabel* Content = nullptr;
    QLabel* Image1 = nullptr;
    QPushButton* YesButton = nullptr;
    QPushButton* NoButton = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;
    QPushButton* EscapeButton() const override;

private:
    // Wraps the text anew at the current width and keeps the box tall
    // enough for it.
    void FitToText();

    QString text_;
};

// The box behind ShowQ6InputDlg and its variants: a question, a one-line
// edit (or a drop-down list) and an optional check box.
#pragma once

#include "components/KtDlgBase.h"

#include <QStringList>

class QCheckBox;
class QLabel;

class TKtDlgInput : public TKtDlgBase {
    Q_OBJECT
public:
    static constexpr int kClientWidth = 399;
    static constexpr int kClientHeight = 131;
    // The design minimum of 400 x 164 with the window frame.
    static constexpr int kMinClientWidth = 384;
    static constexpr int kMinClientHeight = 125;

    explicit TKtDlgInput(QWidget* owner);

    QLabel* Content = nullptr;
    QLabel* Image1 = nullptr;
    QLineEdit* EditBox = nullptr;
    QCheckBox* CB = nullptr;
    QComboBox* ComboBox = nullptr;

    // Caption, question and help; a help context of 0 hides Help and moves
    // OK and Cancel one place to the right.
    void SetQuestion(const QString& title, const QString& question, int helpContext);
    // The characters the edit accepts; empty for any.
    void SetAllowed(const QString& allowed) { allowed_ = allowed; }
    QString Allowed() const { return allowed_; }
    void ShowCheckBox(const QString& caption, bool checked);
    // Replaces the edit by a drop-down list of the choices, with the one at
    // `initial` selected (the first when out of range), and leaves OK as the
    // only answer.
    void UseComboBox(const QStringList& choices, int initial = 0);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Wraps the question anew at the current width, places the controls
    // below it and keeps the box tall enough for them.
    void FitToText();

    QString question_;
    QString allowed_;
};

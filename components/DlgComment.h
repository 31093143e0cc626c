// The comment dialog: position, author and text of a comment, stamped with
// the date and time at which the dialog opened.
#pragma once

#include "components/KtDlgBase.h"

#include <QDateTime>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
struct CommentSettings;

class TDlgComment : public TKtDlgBase {
    Q_OBJECT
public:
    static constexpr int kHelpContext = 4040;

    explicit TDlgComment(QWidget* owner);

    // Copies the record into the controls, stamps it with the present local
    // time and shows that time; keeps the pointer.
    void DlgInit(CommentSettings* settings);

    // The clock behind the stamp (the local time unless replaced); returns
    // the previous one.
    using TClock = QDateTime (*)();
    static TClock SetClock(TClock clock);

    QLineEdit* EditX = nullptr;
    QLineEdit* EditY = nullptr;
    QLabel* LabelDateTime = nullptr;
    QLineEdit* EditAuthor = nullptr;
    QPlainTextEdit* MemoComment = nullptr;

public slots:
    void OkButtonClick();

private:
    CommentSettings* settings_ = nullptr;
};

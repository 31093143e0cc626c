// A plain text editor that takes only the text of whatever is pasted or
// dropped on it.
#pragma once

#include <QPlainTextEdit>

class TKtPlainTextEdit : public QPlainTextEdit {
    Q_OBJECT
public:
    using QPlainTextEdit::QPlainTextEdit;

protected:
    // Qt's own reading takes the first format offered without looking
    // whether there is one: an empty clipboard, or one whose owner has
    // gone, would crash it. Rich text and Markdown would also lose the
    // characters that mark them up.
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;
};

// The code editor of the script editor: a plain text editor with a gutter of
// line numbers, a right margin at which lines wrap, lines whose trailing
// blanks are trimmed, and files that can be dropped on it.
#pragma once

#include "components/KtPlainTextEdit.h"

#include <memory>

class QCompleter;

class TKtCodeEdit : public TKtPlainTextEdit {
    Q_OBJECT
public:
    static constexpr int kRightMargin = 500;   // columns
    static constexpr int kGutterDigits = 3;
    // A dropped file larger than this is refused.
    static constexpr qint64 kMaxDropSize = 16 * 1024 * 1024;

    explicit TKtCodeEdit(QWidget* parent = nullptr);
    ~TKtCodeEdit() override;

    // The text with the trailing blanks of every line removed.
    QString Code() const;
    void SetCode(const QString& code);
    // Replaces the text by the file's (UTF-8); false after a message when
    // it cannot be read.
    bool LoadFile(const QString& path);

    int GutterWidth() const;
    // Where the right margin lies, in pixels from the text's left edge.
    int MarginX() const;
    void PaintGutter(QPaintEvent* event);

    // How Enter, completion and hints behave follows the script language
    // (`ScriptKind` 1 C, 2 MATLAB, 3 Lithoscript, 4 Lua, 5 Python).
    void SetLanguage(int language);
    int Language() const { return language_; }
    QCompleter* Completer() const { return completer_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Trims the line the caret left.
    void CaretMoved();
    void UpdateGutter(const QRect& rect, int dy);
    void ApplyRightMargin();

    QWidget* gutter_ = nullptr;
    std::unique_ptr<QPlainTextEdit> marginView_;
    int caretBlock_ = 0;

    // Enter after a line that opens a block without its close: true when
    // the inner line and the closing line were inserted.
    bool CloseBlock();
    void OfferCompletion();
    void InsertCompletion(const QString& word);
    void ShowParameterHint();
    int language_ = 0;
    QCompleter* completer_ = nullptr;
};

// The text that closes a block opened by the line `line` when the rest of
// `code` (the whole text, the line included) leaves it open: "}" for C and
// Lithoscript, "end" or "until" for Lua; empty when nothing is to close.
QString BlockCloser(int language, const QString& line, const QString& code);

// `text` with blanks and tabs at the end of every line removed.
QString TrimTrailingBlanks(const QString& text);

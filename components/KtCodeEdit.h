// The code editor of the script editor: a plain text editor with a gutter of
// line numbers, a right margin at which lines wrap, lines whose trailing
// blanks are trimmed, and files that can be dropped on it.
#pragma once

#include <QPlainTextEdit>

#include <memory>

class TKtCodeEdit : public QPlainTextEdit {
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

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // Trims the line the caret left.
    void CaretMoved();
    void UpdateGutter(const QRect& rect, int dy);
    void ApplyRightMargin();

    QWidget* gutter_ = nullptr;
    std::unique_ptr<QPlainTextEdit> marginView_;
    int caretBlock_ = 0;
};

// `text` with blanks and tabs at the end of every line removed.
QString TrimTrailingBlanks(const QString& text);

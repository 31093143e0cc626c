// The viewer's text memo: read-only lines with a gutter of line numbers that
// start from the dump's top line, coloured by the "GDS Styler".
#pragma once

#include <QPlainTextEdit>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>
#include <QRegularExpression>
#include <cstdint>
#include <vector>

// The "GDS Styler": record names, the '>' mark, banners and quoted text.
class TGDSStyler : public QSyntaxHighlighter {
    Q_OBJECT
public:
    explicit TGDSStyler(QTextDocument* document);

    // The colours and fonts by style name ("Keywords", "Ignored", ...).
    static QTextCharFormat StyleFormat(const QString& style);

protected:
    void highlightBlock(const QString& text) override;

private:
    struct Rule {
        QRegularExpression pattern;
        QTextCharFormat format;
    };
    std::vector<Rule> rules_;
    QTextCharFormat comment_;
};

class TGDSMemo : public QPlainTextEdit {
    Q_OBJECT
public:
    static constexpr int GutterWidth = 80;

    explicit TGDSMemo(QWidget* parent = nullptr);

    // Replaces the shown lines.
    void SetLines(const QStringList& lines);
    int LineCount() const { return lineCount_; }

    // The number the gutter shows beside the first line.
    void SetFirstLineNumber(int64_t number);
    int64_t FirstLineNumber() const { return firstNumber_; }
    // The gutter text of a line shown at `row` (8 digits, leading zeros).
    QString GutterText(int row) const;

    // How many lines fit in the memo (at least 1).
    int VisibleLineCount() const;

    QWidget* Gutter() const { return gutter_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class TGDSGutter;
    void PaintGutter(QPaintEvent* event);

    QWidget* gutter_;
    TGDSStyler* styler_;
    int64_t firstNumber_ = 0;
    int lineCount_ = 0;
};

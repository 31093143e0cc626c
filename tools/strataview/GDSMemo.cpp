/*
 * Shows a page of dump text in a read-only editor with a strip of line numbers on its left.
 * SetLines replaces the whole document, which makes the attached styler colour each line anew,
 * while SetFirstLineNumber sets the number that belongs to row 0 and leaves the text alone. The
 * strip is a child widget that hands its paint event back to the memo, where the block positions
 * are available. Both setters only request a repaint of the strip, so they may be called in either
 * order.
 */
#include "tools/strataview/GDSMemo.h"

#include <QPainter>
#include <QTextBlock>

// ------------------------------------------------------------ styler

namespace {

QFont MemoFont(int pixelSize)
{
    QFont f;
    f.setFamilies({"Courier New", "Liberation Mono", "DejaVu Sans Mono"});
    f.setStyleHint(QFont::TypeWriter);
    f.setPixelSize(pixelSize);
    return f;
}

// The two lookarounds force a whole-word match whatever the order of the alternatives: on
// "pathtype" the shorter "path" fails because a letter follows, and the engine goes on to the
// longer entry.
QRegularExpression Words(const char* words)
{
    // A word joined to another by a hyphen ("user-units") is no keyword.
    return QRegularExpression(QString("(?<![\\w-])(%1)(?![\\w-])").arg(words),
                              QRegularExpression::CaseInsensitiveOption);
}

} // namespace

// A name that matches no branch yields an empty format, which leaves the text in the memo's own
// look.
QTextCharFormat TGDSStyler::StyleFormat(const QString& style)
{
    QTextCharFormat f;
    if (style == "Keywords") {
        QFont font = MemoFont(11);
        font.setBold(true);
        f.setFont(font);
        f.setForeground(QColor(0, 0, 128));
    } else if (style == "Ignored") {
        f.setFontWeight(QFont::Bold);
        f.setForeground(QColor(0, 0, 128));
    } else if (style == "Double Quote") {
        f.setForeground(Qt::blue);
    } else if (style == "Symbols Delimiters" || style == "Comments") {
        f.setForeground(QColor(0, 128, 0));
    } else if (style == "ErrorSymbol") {
        f.setForeground(Qt::red);
    } else if (style == "Numbers") {
        f.setForeground(Qt::black);
    }
    return f;
}

TGDSStyler::TGDSStyler(QTextDocument* document) : QSyntaxHighlighter(document)
{
    setObjectName("GDS Styler");
    // Order matters from here on, because a later rule overwrites an earlier one where they
    // overlap: a keyword or number inside quotes ends up blue, yet "=" or ">" inside quotes keeps
    // its own colour.
    rules_.push_back({QRegularExpression("\\d+"), StyleFormat("Numbers")});
    rules_.push_back({Words("angle|aref|bgnextn|bgnlib|bgnstr|boundary|box|boxtype|colrow|datatype|endel|"
                            "endextn|endlib|endstr|header|layer|libname|mag|node|nodetype|path|pathtype|sname|"
                            "sref|strans|strname|textnode|texttype|units|width|xy"),
                      StyleFormat("Keywords")});
    rules_.push_back({Words("attrtable|elflags|elkey|endmasks|fonts|format|generations|"
                            "libdirsize|libsecur|linkkeys|linktype|mask|plex|presentation|propattr|propvalue|"
                            "reflibs|reserved|spacing|srfname|strclass|string|strtype|styptable|tapecode|"
                            "tapenum|text|uinteger|ustring"),
                      StyleFormat("Ignored")});
    rules_.push_back({QRegularExpression("\"[^\"]*\""), StyleFormat("Double Quote")});
    rules_.push_back({QRegularExpression("="), StyleFormat("Symbols Delimiters")});
    rules_.push_back({QRegularExpression(">"), StyleFormat("ErrorSymbol")});
    comment_ = StyleFormat("Comments");
}

void TGDSStyler::highlightBlock(const QString& text)
{
    for (const Rule& rule : rules_) {
        for (auto it = rule.pattern.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            setFormat(m.capturedStart(), m.capturedLength(), rule.format);
        }
    }
    // Comments last, so that nothing inside a banner stands out.
    const qsizetype dashes = text.indexOf("--");
    if (dashes >= 0)
        setFormat(dashes, text.size() - dashes, comment_);
    // Marks each "#=" to "=#" span; an unclosed one runs to the end of this line and does not
    // carry over to the next. The closing mark is sought from open + 1, so it may share the "=":
    // "#=#" gives open 0, close 1, end 3. As end lies beyond open, the loop advances every time.
    for (qsizetype from = 0;;) {
        const qsizetype open = text.indexOf("#=", from);
        if (open < 0)
            break;
        const qsizetype close = text.indexOf("=#", open + 1);
        const qsizetype end = close < 0 ? text.size() : close + 2;
        setFormat(open, end - open, comment_);
        from = end;
    }
}

// ------------------------------------------------------------ memo

class TGDSGutter : public QWidget {
public:
    explicit TGDSGutter(TGDSMemo* memo) : QWidget(memo), memo_(memo) {}

protected:
    void paintEvent(QPaintEvent* event) override { memo_->PaintGutter(event); }

private:
    TGDSMemo* memo_;
};

TGDSMemo::TGDSMemo(QWidget* parent) : QPlainTextEdit(parent)
{
    setReadOnly(true);
    setTextInteractionFlags(Qt::NoTextInteraction);
    setFocusPolicy(Qt::NoFocus);
    setContextMenuPolicy(Qt::NoContextMenu);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setUndoRedoEnabled(false);
    setFont(MemoFont(13));
    QPalette pal = palette();
    pal.setColor(QPalette::Base, Qt::white);
    pal.setColor(QPalette::Text, Qt::black);
    setPalette(pal);
    // Must exist before the first resizeEvent, which uses it unchecked. The memo as parent deletes
    // it, and the document likewise owns the styler.
    gutter_ = new TGDSGutter(this);
    setViewportMargins(GutterWidth, 0, 0, 0);
    styler_ = new TGDSStyler(document());
}

void TGDSMemo::SetLines(const QStringList& lines)
{
    // Kept apart from the document's block count, since an empty document still has one block;
    // with an empty list the count 0 stops PaintGutter from numbering it.
    lineCount_ = static_cast<int>(lines.size());
    setPlainText(lines.join('\n'));
    gutter_->update();
}

void TGDSMemo::SetFirstLineNumber(int64_t number)
{
    firstNumber_ = number;
    gutter_->update();
}

QString TGDSMemo::GutterText(int row) const
{
    // Pads with zeros to at least eight digits: first number 120 and row 3 give 00000123.
    return QString("%1").arg(firstNumber_ + row, 8, 10, QChar('0'));
}

int TGDSMemo::VisibleLineCount() const
{
    const int spacing = QFontMetrics(font()).lineSpacing();
    // Counts only lines that fit completely, but at least one: height 205 with spacing 15 gives
    // 13. The inner max prevents a division by zero.
    return std::max(1, viewport()->height() / std::max(1, spacing));
}

void TGDSMemo::resizeEvent(QResizeEvent* event)
{
    QPlainTextEdit::resizeEvent(event);
    const QRect cr = contentsRect();
    // Fills the left margin reserved by setViewportMargins, which the viewport leaves free.
    gutter_->setGeometry(QRect(cr.left(), cr.top(), GutterWidth, cr.height()));
}

void TGDSMemo::PaintGutter(QPaintEvent* event)
{
    QPainter painter(gutter_);
    painter.fillRect(event->rect(), QColor(240, 240, 240));
    painter.setPen(QColor(160, 160, 160));
    painter.drawLine(GutterWidth - 1, event->rect().top(), GutterWidth - 1, event->rect().bottom());
    painter.setPen(QColor(96, 96, 96));
    painter.setFont(font());
    const int lineHeight = fontMetrics().height();
    for (QTextBlock block = firstVisibleBlock(); block.isValid(); block = block.next()) {
        const int row = block.blockNumber();
        if (row >= lineCount_)
            break;
        // The position is relative to the viewport, yet fits the gutter unchanged because both
        // start at the same height (the top margin is 0).
        const int top = qRound(blockBoundingGeometry(block).translated(contentOffset()).top());
        if (top > event->rect().bottom())
            break;
        painter.drawText(0, top, GutterWidth - 6, lineHeight, Qt::AlignRight, GutterText(row));
    }
}

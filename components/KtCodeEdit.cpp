/*
 * Keeps a plain text edit free of trailing blanks and adds line numbers, a fixed wrap margin and
 * file drops to it. Text is trimmed when it is set, loaded or read back, and a line edited by hand
 * is trimmed when the caret moves to another one, which caretBlock_ tracks. Block count, font and
 * size changes set the space for the gutter, whose painting is delegated back to PaintGutter.
 * Wrapping depends on a hidden second view of the same document, which ApplyRightMargin adjusts
 * after each resize, font change or SetCode.
 */
#include "components/KtCodeEdit.h"

#include "components/KtDialogs.h"
#include "components/ShortPaint.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QUrl>

namespace {

class TGutter : public QWidget {
public:
    explicit TGutter(TKtCodeEdit* editor)
        : QWidget(editor)
        , editor_(editor)
    {
    }
    QSize sizeHint() const override { return QSize(editor_->GutterWidth(), 0); }

protected:
    void paintEvent(QPaintEvent* event) override { PaintedWhole(this, [&] { editor_->PaintGutter(event); }); }

private:
    TKtCodeEdit* editor_;
};

bool IsBlank(QChar c) { return c == u' ' || c == u'\t'; }

QString TrimmedLine(const QString& line)
{
    qsizetype end = line.size();
    while (end > 0 && IsBlank(line[end - 1]))
        --end;
    return line.left(end);
}

// The first local file among the dragged URLs; further files are ignored, and an empty result
// leaves the drag to the base class.
QString LocalFile(const QMimeData* data)
{
    if (!data || !data->hasUrls())
        return {};
    for (const QUrl& url : data->urls())
        if (url.isLocalFile())
            return url.toLocalFile();
    return {};
}

} // namespace

QString TrimTrailingBlanks(const QString& text)
{
    QStringList lines = text.split(u'\n');
    for (QString& line : lines)
        line = TrimmedLine(line);
    return lines.join(u'\n');
}

TKtCodeEdit::~TKtCodeEdit() = default;

TKtCodeEdit::TKtCodeEdit(QWidget* parent)
    : TKtPlainTextEdit(parent)
{
    gutter_ = new TGutter(this);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setAcceptDrops(true);
    connect(this, &QPlainTextEdit::blockCountChanged, this, [this] { setViewportMargins(GutterWidth(), 0, 0, 0); });
    connect(this, &QPlainTextEdit::updateRequest, this, &TKtCodeEdit::UpdateGutter);
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, &TKtCodeEdit::CaretMoved);
    setViewportMargins(GutterWidth(), 0, 0, 0);
}

int TKtCodeEdit::GutterWidth() const
{
    int digits = kGutterDigits;
    // Three digits serve up to 999 lines. For 12345 the loop runs at 12345 and 1234 and stops at
    // 123, which gives five digits.
    for (int n = blockCount(); n >= 1000; n /= 10)
        ++digits;
    return 8 + fontMetrics().horizontalAdvance(u'9') * digits;
}

void TKtCodeEdit::UpdateGutter(const QRect& rect, int dy)
{
    // A scroll by dy moves the painted numbers along and exposes just the new strip; otherwise the
    // rows that changed in the text are repainted.
    if (dy)
        gutter_->scroll(0, dy);
    else
        gutter_->update(0, rect.y(), gutter_->width(), rect.height());
}

int TKtCodeEdit::MarginX() const
{
    return qRound(fontMetrics().horizontalAdvance(u'x') * kRightMargin + document()->documentMargin());
}

void TKtCodeEdit::ApplyRightMargin()
{
    // The editor lays its lines out to the width of the widest view of its
    // document. A second view, never on screen and as wide as the margin,
    // makes the lines wrap there however narrow this window is.
    const int width = MarginX() + qRound(document()->documentMargin());
    if (!marginView_) {
        marginView_ = std::make_unique<QPlainTextEdit>();
        marginView_->setAttribute(Qt::WA_DontShowOnScreen);
        marginView_->setFrameShape(QFrame::NoFrame);
        marginView_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        marginView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        marginView_->setFont(font());
        marginView_->setDocument(document());
        marginView_->resize(width, 10);
        marginView_->show();
    }
    marginView_->setFont(font());
    // This view takes the layout over when it is resized; a change of the
    // second view's width hands it back.
    marginView_->resize(width + 1, 10);
    marginView_->resize(width, 10);
}

void TKtCodeEdit::resizeEvent(QResizeEvent* event)
{
    QPlainTextEdit::resizeEvent(event);
    const QRect r = contentsRect();
    gutter_->setGeometry(QRect(r.left(), r.top(), GutterWidth(), r.height()));
    // Has to follow the base class's handling, which lays the text out to this window's width.
    ApplyRightMargin();
}

void TKtCodeEdit::changeEvent(QEvent* event)
{
    QPlainTextEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        setViewportMargins(GutterWidth(), 0, 0, 0);
        ApplyRightMargin();
    }
}

void TKtCodeEdit::paintEvent(QPaintEvent* event)
{
    // A scroll area's paint is its viewport's.
    PaintedWhole(viewport(), [&] {
        QPlainTextEdit::paintEvent(event);
        // MarginX() is a position in the text, so the scroll offset comes off to get a viewport
        // position.
        const int x = MarginX() - horizontalScrollBar()->value();
        if (x < viewport()->width()) {
            QPainter p(viewport());
            p.setPen(QColor(192, 192, 192));
            p.drawLine(x, 0, x, viewport()->height());
        }
    });
}

void TKtCodeEdit::PaintGutter(QPaintEvent* event)
{
    QPainter p(gutter_);
    p.fillRect(event->rect(), palette().color(QPalette::Window));
    p.setPen(palette().color(QPalette::WindowText));
    QTextBlock block = firstVisibleBlock();
    int top = qRound(blockBoundingGeometry(block).translated(contentOffset()).top());
    const int lineHeight = fontMetrics().height();
    while (block.isValid() && top <= event->rect().bottom()) {
        if (block.isVisible())
            p.drawText(0, top, gutter_->width() - 4, lineHeight, Qt::AlignRight,
                       QString::number(block.blockNumber() + 1));
        // Advances by the height of the whole block, so a wrapped line gets one number, beside its
        // first row.
        top += qRound(blockBoundingRect(block).height());
        block = block.next();
    }
}

void TKtCodeEdit::CaretMoved()
{
    const int current = textCursor().blockNumber();
    if (current == caretBlock_)
        return;
    const QTextBlock left = document()->findBlockByNumber(caretBlock_);
    // Stored before the edit below, because removing text can move the caret and call this method
    // again; that call then finds the block unchanged and returns.
    caretBlock_ = current;
    // The line left may be gone, for example after a deletion that joined several lines.
    if (!left.isValid())
        return;
    const QString text = left.text();
    const QString trimmed = TrimmedLine(text);
    if (trimmed.size() == text.size())
        return;
    QTextCursor c(left);
    c.setPosition(left.position() + int(trimmed.size()));
    c.setPosition(left.position() + int(text.size()), QTextCursor::KeepAnchor);
    // Joins the trimming to the edit before it, so undo does not stop at a separate step for the
    // blanks.
    c.joinPreviousEditBlock();
    c.removeSelectedText();
    c.endEditBlock();
}

// Trims again because the line the caret is still on may end in blanks.
QString TKtCodeEdit::Code() const { return TrimTrailingBlanks(toPlainText()); }

void TKtCodeEdit::SetCode(const QString& code)
{
    setPlainText(TrimTrailingBlanks(code));
    ApplyRightMargin();
    // The text was replaced as a whole; without this the next caret move would take an old line
    // number for the line just left.
    caretBlock_ = textCursor().blockNumber();
}

bool TKtCodeEdit::LoadFile(const QString& path)
{
    QFile file(path);
    // Failure to open and excessive size are handled alike, before anything is read, so the
    // present text stays untouched.
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxDropSize) {
        ShowQ6Error(QStringLiteral("Cannot read the file \"%1\".").arg(path).toStdU16String().c_str());
        return false;
    }
    const QByteArray data = file.readAll();
    // Replaces the text through a cursor, not setPlainText(), which would clear the undo history;
    // a load can thus be undone.
    QTextCursor c(document());
    c.select(QTextCursor::Document);
    // "\r\n" has to become "\n" before the trimming: "\r" does not count as a blank and would
    // shield the blanks in front of it.
    c.insertText(TrimTrailingBlanks(QString::fromUtf8(data).replace(QStringLiteral("\r\n"), QStringLiteral("\n"))));
    caretBlock_ = textCursor().blockNumber();
    return true;
}

void TKtCodeEdit::dragEnterEvent(QDragEnterEvent* event)
{
    if (!LocalFile(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        QPlainTextEdit::dragEnterEvent(event);
}

// Qt asks again while the drag moves, so the answer has to match the one given on entering.
void TKtCodeEdit::dragMoveEvent(QDragMoveEvent* event)
{
    if (!LocalFile(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        QPlainTextEdit::dragMoveEvent(event);
}

void TKtCodeEdit::dropEvent(QDropEvent* event)
{
    const QString path = LocalFile(event->mimeData());
    if (path.isEmpty()) {
        QPlainTextEdit::dropEvent(event);
        return;
    }
    // A dropped file replaces the whole text, wherever it is dropped; other drops, such as text,
    // take the base class's path above.
    event->acceptProposedAction();
    LoadFile(path);
}

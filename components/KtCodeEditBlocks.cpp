// Language-aware typing in the code editor: Enter after a line that opens a
// block adds the block's close, and Lua offers its library words and their
// parameter hints.
#include "components/KtCodeEdit.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QKeyEvent>
#include <QScrollBar>
#include <QStringListModel>
#include <QTextBlock>
#include <QToolTip>

#include <vector>

namespace {

constexpr int kC = 1;
constexpr int kLithoscript = 3;
constexpr int kLua = 4;

bool IsWordChar(QChar c) { return c.isLetterOrNumber() || c == u'_'; }

// Calls `word` with every identifier and every brace of `s`, skipping the
// language's comments and string literals.
template <class Fn>
void ScanCode(int language, QStringView s, Fn&& word)
{
    const bool lua = language == kLua;
    const qsizetype n = s.size();
    qsizetype i = 0;
    // Moves past the next `close`, or to the end of the text when there is none, so an unfinished
    // comment swallows the rest.
    auto skipTo = [&](qsizetype from, QStringView close) {
        const qsizetype end = s.indexOf(close, from);
        i = end < 0 ? n : end + close.size();
    };
    while (i < n) {
        const QStringView rest = s.mid(i);
        const QChar ch = s[i];
        // The order of the tests matters: "--[[" also starts with "--" and would otherwise end at
        // the line's end.
        if (lua && rest.startsWith(u"--[["))
            skipTo(i + 4, u"]]");
        else if (lua && rest.startsWith(u"--"))
            skipTo(i + 2, u"\n");
        else if (lua && rest.startsWith(u"[["))
            skipTo(i + 2, u"]]");
        else if (!lua && rest.startsWith(u"//"))
            skipTo(i + 2, u"\n");
        else if (!lua && rest.startsWith(u"/*"))
            skipTo(i + 2, u"*/");
        else if (ch == u'"' || ch == u'\'') {
            // A literal ends at its quote or, unterminated, at the line's end.
            ++i;
            // A backslash takes the next character with it, so an escaped quote does not end the
            // literal. This can carry i past n, which the loop conditions allow for.
            while (i < n && s[i] != ch && s[i] != u'\n')
                i += s[i] == u'\\' ? 2 : 1;
            ++i;
        } else if (ch.isDigit()) {
            // Takes a number with its letters, as in 0x1F or 1.5e3, so that they are not reported
            // as identifiers.
            while (i < n && (IsWordChar(s[i]) || s[i] == u'.'))
                ++i;
        } else if (IsWordChar(ch)) {
            qsizetype j = i;
            while (j < n && IsWordChar(s[j]))
                ++j;
            // The view points into `s`; a caller that keeps it must keep the text alive too.
            word(s.mid(i, j - i));
            i = j;
        } else {
            if (ch == u'{' || ch == u'}')
                word(s.mid(i, 1));
            ++i;
        }
    }
}

// The Lua blocks still open. "if" opens with its "then", "for" and "while"
// with their "do"; until then a line has not opened them yet.
struct TLuaBlocks {
    struct TBlock {
        char kind;   // 'i' if, 'l' for/while, 'b' any other
        bool open;
        const char16_t* closer;
    };
    std::vector<TBlock> stack;

    void Word(QStringView w)
    {
        if (w == u"function" || w == u"begin")
            stack.push_back({'b', true, u"end"});
        else if (w == u"repeat")
            stack.push_back({'b', true, u"until"});
        else if (w == u"if")
            stack.push_back({'i', false, u"end"});
        else if (w == u"for" || w == u"while")
            stack.push_back({'l', false, u"end"});
        else if (w == u"then") {
            // "elseif" arrives as a word of its own and pushes nothing; its "then" merely marks
            // the "if" on top as open once more.
            if (!stack.empty() && stack.back().kind == 'i')
                stack.back().open = true;
        } else if (w == u"do") {
            // In "while x do" the "do" completes the waiting loop, and one "end" closes both. A
            // "do" with no loop waiting on top starts a block of its own.
            if (!stack.empty() && stack.back().kind == 'l' && !stack.back().open)
                stack.back().open = true;
            else
                stack.push_back({'b', true, u"end"});
        } else if ((w == u"end" || w == u"until") && !stack.empty())
            stack.pop_back();
    }
};

// Depth of braces still open at the end of `s`; a stray "}" closes nothing.
int OpenBraces(int language, QStringView s, QStringView* last = nullptr)
{
    // For "} else {" the first brace finds depth 0 and is ignored, so the result is 1. `last`
    // receives the final identifier or brace and keeps its old value when there is none.
    int depth = 0;
    ScanCode(language, s, [&](QStringView w) {
        if (last)
            *last = w;
        if (w == u"{")
            ++depth;
        else if (w == u"}" && depth > 0)
            --depth;
    });
    return depth;
}

const QStringList& LuaWords()
{
    static const QStringList words{QStringLiteral("print")};
    return words;
}

QString LuaHint(const QString& word)
{
    if (word.compare(u"print", Qt::CaseInsensitive) == 0)
        return QStringLiteral("print(...)");
    return {};
}

QString LeadingBlanks(const QString& line)
{
    qsizetype n = 0;
    while (n < line.size() && (line[n] == u' ' || line[n] == u'\t'))
        ++n;
    return line.left(n);
}

// The identifier that ends at `column` of `line`.
QString WordBefore(const QString& line, int column)
{
    int start = column;
    while (start > 0 && IsWordChar(line[start - 1]))
        --start;
    return line.mid(start, column - start);
}

} // namespace

// Asks two things: whether the line itself ends with a block open, and whether the whole text
// still has one open. "if (a) {" yields "}" while the text lacks a close, but nothing once the
// braces balance. Other languages yield an empty string.
QString BlockCloser(int language, const QString& line, const QString& code)
{
    if (language == kC || language == kLithoscript) {
        QStringView last;
        OpenBraces(language, line, &last);
        // Comments and punctuation are not reported, so a comment after the "{" still leaves it
        // the last word.
        if (last != u"{" || OpenBraces(language, code) == 0)
            return {};
        return QStringLiteral("}");
    }
    if (language == kLua) {
        TLuaBlocks own;
        ScanCode(language, line, [&](QStringView w) { own.Word(w); });
        // "if a then return end" leaves the stack empty, and "while x" without its "do" leaves a
        // block that is not open; neither gets a close.
        if (own.stack.empty() || !own.stack.back().open)
            return {};
        TLuaBlocks all;
        ScanCode(language, code, [&](QStringView w) { all.Word(w); });
        if (all.stack.empty())
            return {};
        return QString::fromUtf16(own.stack.back().closer);
    }
    return {};
}

void TKtCodeEdit::SetLanguage(int language)
{
    language_ = language;
    // The completer is built on the first switch to Lua and kept through later ones, so its
    // existence does not mean that Lua is current; keyPressEvent tests language_ as well.
    if (language == kLua && !completer_) {
        completer_ = new QCompleter(new QStringListModel(LuaWords(), this), this);
        completer_->setWidget(this);
        completer_->setCompletionMode(QCompleter::PopupCompletion);
        completer_->setCaseSensitivity(Qt::CaseInsensitive);
        connect(completer_, qOverload<const QString&>(&QCompleter::activated), this,
                &TKtCodeEdit::InsertCompletion);
    }
    if (completer_)
        completer_->popup()->hide();
    QToolTip::hideText();
}

// Returns false without touching the text when Enter should act normally. With the caret at the
// end of "  if (a) {" and no close in the text, it adds a line of four spaces, where the caret
// goes, and a line "  }".
bool TKtCodeEdit::CloseBlock()
{
    QTextCursor c = textCursor();
    if (c.hasSelection())
        return false;
    const QString text = c.block().text();
    const int column = c.positionInBlock();
    const QString indent = LeadingBlanks(text);
    // Follows the indent of the current line: one more tab if that contains a tab, else two more
    // spaces.
    const QString unit = indent.contains(u'\t') ? QStringLiteral("\t") : QStringLiteral("  ");
    const QString rest = text.mid(column).trimmed();
    // The blanks around the caret go first: trimming them later, when the
    // caret leaves the line, would shift the positions taken here.
    int keep = column;
    while (keep > 0 && (text[keep - 1] == u' ' || text[keep - 1] == u'\t'))
        --keep;
    QStringView last;
    // `last` points into the temporary made by text.left(column), which lives until this condition
    // has been evaluated; it must not be used after that.
    if ((language_ == kC || language_ == kLithoscript) && rest.startsWith(u'}')
        && (OpenBraces(language_, text.left(column), &last), last == u"{")) {
        // Between a pair of braces: the close moves to a line of its own.
        c.beginEditBlock();
        c.setPosition(c.block().position() + keep);
        // Selects from the last non-blank before the caret up to the "}", and the insertion
        // replaces that. In "{ | }", with | as the caret, keep is 1 and the brace is at 3, so both
        // blanks go. Text after the "}" moves down with it.
        c.setPosition(c.block().position() + int(text.indexOf(u'}', column)), QTextCursor::KeepAnchor);
        c.insertText(u'\n' + indent + unit);
        const int inner = c.position();
        c.insertText(u'\n' + indent);
        c.endEditBlock();
        c.setPosition(inner);
        setTextCursor(c);
        return true;
    }
    // Only at the end of the line: Enter inside a line just splits it.
    if (!rest.isEmpty())
        return false;
    // The line's text up to the caret decides what is opened, while the whole text decides whether
    // a close is still needed.
    const QString closer = BlockCloser(language_, text.left(column), toPlainText());
    if (closer.isEmpty())
        return false;
    // One edit block, so that a single undo takes the whole insertion back.
    c.beginEditBlock();
    c.setPosition(c.block().position() + keep);
    c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    c.removeSelectedText();
    c.insertText(u'\n' + indent + unit);
    // The end of the inner line is noted before the closer goes in, since that insertion carries
    // the cursor on to the closing line.
    const int inner = c.position();
    c.insertText(u'\n' + indent + closer);
    c.endEditBlock();
    c.setPosition(inner);
    setTextCursor(c);
    ensureCursorVisible();
    return true;
}

void TKtCodeEdit::OfferCompletion()
{
    const QTextCursor c = textCursor();
    const QString prefix = WordBefore(c.block().text(), c.positionInBlock());
    QStringList matches;
    // One letter is too little to offer a list, and a word already typed in full is left out: "pr"
    // offers "print", "print" closes the list. The matches collected here decide whether to show
    // the popup; the completer filters its own model by the prefix.
    if (prefix.size() >= 2)
        for (const QString& w : LuaWords())
            if (w.startsWith(prefix, Qt::CaseInsensitive) && w.compare(prefix, Qt::CaseInsensitive) != 0)
                matches << w;
    if (matches.isEmpty()) {
        completer_->popup()->hide();
        return;
    }
    completer_->setCompletionPrefix(prefix);
    completer_->popup()->setCurrentIndex(completer_->completionModel()->index(0, 0));
    QRect r = cursorRect();
    // complete() takes the popup's width from this rectangle, so it is made wide enough for the
    // words and a scroll bar.
    r.setWidth(completer_->popup()->sizeHintForColumn(0) + completer_->popup()->verticalScrollBar()->sizeHint().width());
    completer_->complete(r);
}

void TKtCodeEdit::InsertCompletion(const QString& word)
{
    QTextCursor c = textCursor();
    const int prefix = int(WordBefore(c.block().text(), c.positionInBlock()).size());
    c.beginEditBlock();
    // Selects the typed prefix so that the word replaces it, including its case: "PR" becomes
    // "print". The edit block makes this one undo step.
    c.movePosition(QTextCursor::Left, QTextCursor::KeepAnchor, prefix);
    c.insertText(word);
    c.endEditBlock();
    setTextCursor(c);
}

void TKtCodeEdit::ShowParameterHint()
{
    const QTextCursor c = textCursor();
    const QString line = c.block().text();
    const int column = c.positionInBlock();
    // Runs after the "(" has been inserted. For "print(" the column is 6, the bracket is at 5, and
    // the word ending at 5 is "print".
    if (column < 1 || line[column - 1] != u'(')
        return;
    const QString hint = LuaHint(WordBefore(line, column - 1));
    if (!hint.isEmpty())
        QToolTip::showText(viewport()->mapToGlobal(cursorRect().bottomLeft()), hint, this);
}

void TKtCodeEdit::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    // Enter on the number pad carries KeypadModifier, which is masked out; with Shift, Ctrl or Alt
    // the key does not count as Enter here.
    const bool enter = (key == Qt::Key_Return || key == Qt::Key_Enter)
        && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (completer_ && completer_->popup()->isVisible()
        && (enter || key == Qt::Key_Tab || key == Qt::Key_Backtab || key == Qt::Key_Escape)) {
        // The open list takes these keys.
        event->ignore();
        return;
    }
    if (enter && CloseBlock()) {
        event->accept();
        return;
    }
    // The key has to take effect first: the hint and the completion below read the text to the
    // left of the caret.
    QPlainTextEdit::keyPressEvent(event);
    if (language_ != kLua || !completer_)
        return;
    const QString typed = event->text();
    if (typed == u"(")
        ShowParameterHint();
    else if (typed == u")" || enter)
        QToolTip::hideText();
    if (!typed.isEmpty() && typed[0].isPrint())
        OfferCompletion();
    else if (key == Qt::Key_Backspace)
        OfferCompletion();
}

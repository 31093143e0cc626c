// Syntax highlighting of the script editor: one style per script language
// (keyword groups, comments, numbers, strings and symbol characters) and
// the highlighter that applies a style to a text document.
#pragma once

#include <QSet>
#include <QString>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>

#include <vector>

struct TScriptKeywordGroup {
    QSet<QString> Words;        // upper case when the style ignores case
    QTextCharFormat Format;
};

struct TScriptStyle {
    QString Name;               // "C", "Matlab", ...; empty: plain text
    bool IgnoreCase = false;
    std::vector<TScriptKeywordGroup> Keywords;
    QString LineComment;
    QString BlockStart;
    QString BlockEnd;
    QTextCharFormat Comment;
    QTextCharFormat Number;
    QString Quotes;             // the characters that open and close strings
    QTextCharFormat String;
    QString Symbols;            // the symbol characters
    QTextCharFormat Symbol;
};

// The style of a script language (`ScriptKind` 1 C, 2 MATLAB,
// 3 Lithoscript, 4 Lua, 5 Python; another kind gives plain text). A keyword
// or symbol colour left to the default takes `text`; under a dark style
// blue keywords and symbols turn sky blue, and the Lithoscript ones also
// maroon to red and olive to yellow.
TScriptStyle ScriptStyle(int language, bool dark, const QColor& text);
// The kind of a tab caption ("C" 1 ... "Python" 5), 0 for another caption.
int ScriptLanguageOfCaption(const QString& caption);

class TScriptHighlighter : public QSyntaxHighlighter {
public:
    explicit TScriptHighlighter(QTextDocument* document);

    void SetStyle(const TScriptStyle& style);
    const TScriptStyle& Style() const { return style_; }
    // The format a word takes, or null when it is no keyword.
    const QTextCharFormat* KeywordFormat(const QString& word) const;

protected:
    void highlightBlock(const QString& text) override;

private:
    TScriptStyle style_;
    bool hashWords_ = false;   // keywords such as "#define" begin with '#'

};

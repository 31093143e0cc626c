// The script editor: its remembered values, the highlighting styles, the
// code editor and the dialog as its callers drive it.
#include "BoxTestSupport.h"
#include "common/TestSupport.h"

#include "components/DlgScriptEditor.h"
#include "components/KtCodeEdit.h"
#include "components/KtSmallControls.h"
#include "components/ScriptHighlighter.h"
#include "foundation/KtIniAccess.h"
#include "foundation/KtLayer.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QComboBox>
#include <QDropEvent>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolTip>
#include <QAbstractItemView>
#include <QCompleter>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

using vortest::OnModal;
using vortest::RecordingSink;

namespace {

// A fresh process state for each test.
class ScriptEditor : public testing::Test {
protected:
    void SetUp() override
    {
        // The accessor returns a reference to the one shared object, so assigning a new value puts
        // the defaults back.
        ScriptEditorRemembered() = ScriptEditorMemory();
        ASSERT_TRUE(dir.isValid());
        // Only the path is made here; the file does not exist until a test writes to it.
        ini = (dir.path() + QStringLiteral("/vorant.ini")).toStdU16String();
        layer = std::make_unique<TQ5Layer>(4, 4, 0, "metal", 0xFF, 0xFF, -1, 0, false);
        s.X = 1500;
        s.TextHeight = 2000;
        s.LayerId = 4;
        s.Layers = layer.get();
        const std::u16string face = u"Liberation Sans";
        std::copy(face.begin(), face.end(), s.Font.lfFaceName);
    }
    // Resetting after the test too keeps changed values from reaching tests that do not use this
    // fixture.
    void TearDown() override { ScriptEditorRemembered() = ScriptEditorMemory(); }

    QTemporaryDir dir;
    std::u16string ini;
    std::unique_ptr<TQ5Layer> layer;
    ScriptSettings s;
};

// The format the highlighter gave the character at `column` of the first line.
QTextCharFormat FormatAt(const QTextDocument& doc, int column)
{
    // A syntax highlighter puts its formats on the block's layout and not into the document's
    // character formats, so the layout is where to look.
    for (const QTextLayout::FormatRange& r : doc.firstBlock().layout()->formats())
        if (column >= r.start && column < r.start + r.length)
            return r.format;
    // A character outside the ranges gets an empty format, which callers can recognise by its
    // missing foreground property.
    return {};
}

// Hands a drop to the editor as the window system does.
class TDropTarget : public TKtCodeEdit {
public:
    // dropEvent is protected in Qt's widgets, hence the derived class.
    void Drop(QDropEvent* event) { dropEvent(event); }
};

} // namespace

TEST_F(ScriptEditor, RememberedValuesComeFromTheScriptsSection)
{
    DlgScriptEditLoadIni(ini.c_str());   // no file yet: the defaults
    // A reference to the shared values: each later load or save shows through it without asking
    // again.
    const ScriptEditorMemory& m = ScriptEditorRemembered();
    EXPECT_EQ(m.DlgWidth, 700);
    EXPECT_EQ(m.DlgHeight, 500);
    EXPECT_EQ(m.Language, 1);
    EXPECT_EQ(m.BufferSize, 50);
    EXPECT_EQ(m.Timeout, 30.0);
    EXPECT_EQ(m.MaxObjects, 1000);

    // Values from the file are brought into range when loaded: a width of 100 rises to 550, and
    // 99999999 objects drop to 10000000. The timeout of 2.5 is within its range and passes
    // unchanged.
    WriteIniFileInteger(ini.c_str(), u"Scripts", u"DlgWidth", 100);
    WriteIniFileDouble(ini.c_str(), u"Scripts", u"Timeout", 2.5);
    WriteIniFileInteger(ini.c_str(), u"Scripts", u"MaxObjects", 99999999);
    DlgScriptEditLoadIni(ini.c_str());
    EXPECT_EQ(m.DlgWidth, 550);
    EXPECT_EQ(m.Timeout, 2.5);
    EXPECT_EQ(m.MaxObjects, 10000000);

    ScriptEditorRemembered().DlgHeight = 300;
    ScriptEditorRemembered().Language = 5;
    // Saving writes first and limits afterwards, so the file gets the 300 while the value in
    // memory rises to 454.
    DlgScriptEditSaveIni(ini.c_str());
    EXPECT_EQ(m.DlgHeight, 454);   // raised after writing
    EXPECT_EQ(GetIniFileInteger(ini.c_str(), u"Scripts", u"DlgHeight", 0), 300);
    EXPECT_EQ(GetIniFileInteger(ini.c_str(), u"Scripts", u"Language", 0), 5);
    EXPECT_EQ(GetIniFileDouble(ini.c_str(), u"Scripts", u"Timeout", 0, 0, 0), 2.5);

    // Anything below half a second, zero and negative values included, becomes 0.5; from there on
    // values pass unchanged.
    const double timeouts[][2] = {{0.2, 0.5}, {0, 0.5}, {-3, 0.5}, {0.5, 0.5}, {0.75, 0.75}, {30, 30}};
    for (const auto& t : timeouts)
        EXPECT_EQ(ScriptTimeout(t[0]), t[1]) << t[0];
}

TEST(ScriptStyles, KeywordGroupsCaseAndDarkColours)
{
    const QColor text(Qt::black);
    const TScriptStyle c = ScriptStyle(1, false, text);
    ASSERT_EQ(c.Keywords.size(), 4u);
    // The word counts here and below pin the keyword tables, so a word lost or added by accident
    // is noticed.
    EXPECT_EQ(c.Keywords[0].Words.size(), 26);
    EXPECT_EQ(c.Keywords[3].Words.size(), 103);
    EXPECT_EQ(c.Keywords[3].Format.foreground().color(), text);   // the memo's colour
    EXPECT_EQ(c.Keywords[0].Format.foreground().color(), QColor(0, 0, 255));
    const TScriptStyle ls = ScriptStyle(3, false, text);
    ASSERT_EQ(ls.Keywords.size(), 4u);
    EXPECT_EQ(ls.Keywords[0].Words.size(), 122);
    EXPECT_EQ(ls.Keywords[1].Words.size(), 68);
    EXPECT_EQ(ls.Keywords[2].Words.size(), 420);
    EXPECT_EQ(ls.Keywords[3].Words.size(), 16);
    EXPECT_EQ(ScriptStyle(5, false, text).Keywords[0].Words.size(), 28);
    EXPECT_EQ(ScriptStyle(4, false, text).Keywords[0].Words.size(), 21);
    EXPECT_EQ(ScriptStyle(2, false, text).Keywords[0].Words.size(), 17);
    // Language 0 has no style of its own, and the empty name marks that.
    EXPECT_TRUE(ScriptStyle(0, false, text).Name.isEmpty());

    const TScriptStyle dark = ScriptStyle(3, true, text);
    EXPECT_EQ(dark.Keywords[0].Format.foreground().color(), QColor(166, 202, 240));   // blue
    EXPECT_EQ(dark.Keywords[3].Format.foreground().color(), QColor(255, 255, 0));     // olive
    EXPECT_EQ(dark.Symbol.foreground().color(), QColor(255, 0, 0));                    // maroon
    EXPECT_EQ(ScriptStyle(2, true, text).Symbol.foreground().color(), QColor(166, 202, 240));
    EXPECT_EQ(ScriptStyle(1, true, text).Comment.foreground().color(), QColor(0, 128, 0));

    const struct {
        int language;
        const char* caption;
    } captions[] = {{1, "C"}, {2, "Matlab"}, {3, "Lithoscript"}, {4, "Lua"}, {5, "Python"}, {0, "Basic"}};
    // The tab captions lead back to the language numbers used throughout these tests; an unknown
    // caption such as "Basic" gives 0.
    for (const auto& t : captions)
        EXPECT_EQ(ScriptLanguageOfCaption(QString::fromLatin1(t.caption)), t.language) << t.caption;

    QTextDocument doc;
    TScriptHighlighter h(&doc);
    h.SetStyle(c);
    EXPECT_NE(h.KeywordFormat(QStringLiteral("while")), nullptr);
    // C keywords are matched with their case, while the Python and Lua styles below also accept
    // "While" and "End".
    EXPECT_EQ(h.KeywordFormat(QStringLiteral("While")), nullptr);
    // The leading # belongs to the word, so preprocessor directives are looked up like other
    // keywords.
    EXPECT_NE(h.KeywordFormat(QStringLiteral("#define")), nullptr);
    h.SetStyle(ScriptStyle(5, false, text));
    EXPECT_NE(h.KeywordFormat(QStringLiteral("while")), nullptr);
    EXPECT_NE(h.KeywordFormat(QStringLiteral("While")), nullptr);
    h.SetStyle(ScriptStyle(4, false, text));
    EXPECT_NE(h.KeywordFormat(QStringLiteral("print")), nullptr);
    EXPECT_NE(h.KeywordFormat(QStringLiteral("End")), nullptr);
}

TEST(ScriptStyles, HighlightingOfALine)
{
    QTextDocument doc;
    TScriptHighlighter h(&doc);
    h.SetStyle(ScriptStyle(1, false, Qt::black));
    //                       0         1         2         3
    //                       0123456789012345678901234567890123456
    doc.setPlainText(QStringLiteral("int n = 0x1F; box(\"a\"); // note\n/* one\ntwo */ if"));
    // Qt may leave a new highlighter's first pass to the event loop, which does not run here, so
    // the pass is requested directly.
    h.rehighlight();
    EXPECT_TRUE(FormatAt(doc, 0).fontWeight() == QFont::Bold);
    EXPECT_EQ(FormatAt(doc, 0).foreground().color(), QColor(0, 0, 255));
    // An ordinary name gets no colour of its own and so keeps the colour of the editor's text.
    EXPECT_FALSE(FormatAt(doc, 4).hasProperty(QTextFormat::ForegroundBrush));   // a plain name
    EXPECT_EQ(FormatAt(doc, 6).foreground().color(), QColor(255, 0, 0));        // '='
    EXPECT_EQ(FormatAt(doc, 9).foreground().color(), QColor(255, 0, 255));      // the number
    EXPECT_EQ(FormatAt(doc, 14).fontWeight(), QFont::Bold);                     // box
    EXPECT_EQ(FormatAt(doc, 19).foreground().color(), QColor(0, 0, 255));       // the string
    EXPECT_TRUE(FormatAt(doc, 28).fontItalic());                                // the comment
    // The second line opens a comment without closing it, so the highlighter has to carry that
    // state over to the third line.
    const QTextBlock second = doc.firstBlock().next();
    const QTextBlock third = second.next();
    ASSERT_FALSE(second.layout()->formats().isEmpty());
    EXPECT_TRUE(second.layout()->formats()[0].format.fontItalic());
    // The block comment ends on the third line; "if" after it is a keyword.
    const QTextLayout::FormatRange last = third.layout()->formats().back();
    EXPECT_EQ(last.start, 7);
    EXPECT_EQ(last.format.fontWeight(), QFont::Bold);
}

TEST(CodeEdit, TrimsBlanksWrapsAtTheMarginAndLoadsDroppedFiles)
{
    // Blanks go only from the ends of lines: the tab before b stays, and the last line becomes
    // empty but keeps the line break before it.
    EXPECT_EQ(TrimTrailingBlanks(QStringLiteral("a  \n\tb\t \n  ")), QStringLiteral("a\n\tb\n"));
    TDropTarget edit;
    edit.resize(300, 200);
    edit.show();
    // The wrap margin is a column and not the window edge: 400 characters stay on one line in a
    // window 300 pixels wide, while 600 need two.
    edit.SetCode(QString(400, u'x') + u'\n' + QString(600, u'y'));
    QApplication::processEvents();
    EXPECT_EQ(edit.document()->firstBlock().layout()->lineCount(), 1);
    EXPECT_EQ(edit.document()->lastBlock().layout()->lineCount(), 2);
    // The gutter has room for more than three digits even when the text has only two lines.
    EXPECT_GT(edit.GutterWidth(), 3 * edit.fontMetrics().horizontalAdvance(u'9'));

    // Leaving a line trims it.
    edit.SetCode(QStringLiteral("one\ntwo"));
    QTextCursor c = edit.textCursor();
    c.movePosition(QTextCursor::EndOfBlock);
    edit.setTextCursor(c);
    // The blanks stay while the caret is on the line. Setting the cursor on the next line is what
    // trims them.
    edit.insertPlainText(QStringLiteral("   "));
    c = edit.textCursor();
    c.movePosition(QTextCursor::Down);
    edit.setTextCursor(c);
    EXPECT_EQ(edit.toPlainText(), QStringLiteral("one\ntwo"));

    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/script.lua");
    QFile file(path);
    // Opened without text mode, so the carriage returns reach the disk exactly as given.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("print(1)  \r\nprint(2)\r\n");
    // Closing writes out the buffered bytes before the editor reads the file.
    file.close();
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    edit.Drop(&drop);
    // The drop loads the file's contents in place of the old text and does not insert its path.
    // Line ends become plain \n, and the two blanks behind the first line are gone.
    EXPECT_EQ(edit.Code(), QStringLiteral("print(1)\nprint(2)\n"));

    RecordingSink sink;
    // A failed load reports once, returns false and must leave the text that was there.
    EXPECT_FALSE(edit.LoadFile(dir.path() + QStringLiteral("/missing.lua")));
    ASSERT_EQ(sink.requests.size(), 1u);
    EXPECT_EQ(edit.Code(), QStringLiteral("print(1)\nprint(2)\n"));
}

TEST_F(ScriptEditor, TabsAdaptTheFormAndOkWritesTheRecord)
{
    s.Language = 0;   // the remembered C
    // Zeros in the record stand for values not set; the dialog shows the remembered 30, 50 and
    // 1000 in their place.
    s.Timeout = 0;
    s.BufferSize = 0;
    s.MaxObjects = 0;
    auto* d = new TDlgScriptEditor(nullptr);
    // The size is taken from the remembered values by the constructor, before DlgInit has run.
    EXPECT_EQ(d->size(), QSize(700, 500));
    d->DlgInit(&s);
    // Tab indexes start at 0 and language numbers at 1, so with this list index 3 is Lua, language
    // 4.
    d->SetLanguages({1, 2, 3, 4, 5});
    d->ScriptMemo->SetCode(QStringLiteral("int i;"));
    // Runs while exec() below is active; the dialog must be visible for the checks on visibility
    // and focus to mean anything.
    OnModal([](TDlgScriptEditor* d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Script editor"));
        EXPECT_EQ(d->LanguageTab->tabText(d->LanguageTab->currentIndex()), QStringLiteral("C"));
        EXPECT_EQ(d->EditTime->text(), QStringLiteral("30"));
        EXPECT_EQ(d->EditMaxObjects->text(), QStringLiteral("1000"));
        EXPECT_EQ(d->EditBufSize->text(), QStringLiteral("50"));
        EXPECT_EQ(d->FontCombo->currentText(), QStringLiteral("Liberation Sans"));
        // The window system may activate the dialog a little after it shows.
        EXPECT_TRUE(QTest::qWaitFor([d] { return d->ScriptMemo->hasFocus(); }, vortest::kEventWaitMs));
        EXPECT_EQ(d->ScriptMemo->font().family(), QStringLiteral("DejaVu Sans Mono"));

        d->LanguageTab->setCurrentIndex(1);   // Matlab
        EXPECT_TRUE(d->GroupMemBuf->isVisible());
        EXPECT_FALSE(d->GroupStop->isVisible());
        // The buffer group takes the place of the hidden stop group, so the form shows no gap.
        EXPECT_EQ(d->GroupMemBuf->pos(), d->GroupStop->pos());
        EXPECT_TRUE(d->FontCombo->isVisible());
        d->LanguageTab->setCurrentIndex(2);   // Lithoscript
        EXPECT_FALSE(d->FontCombo->isVisible());
        EXPECT_FALSE(d->BoldButton->isVisible());
        EXPECT_TRUE(d->GroupStop->isVisible());
        EXPECT_EQ(d->Highlighter->Style().Name, QStringLiteral("Lithoscript"));
        d->LanguageTab->setCurrentIndex(3);   // Lua

        d->CheckLockAspect->click();
        EXPECT_FALSE(d->EditYscale->isEnabled());
        // With the aspect locked, the y scale follows the x scale as it is typed. The edits hold
        // percentages: 250 becomes 2.5 in the record.
        d->EditXscale->setText(QStringLiteral("250"));
        EXPECT_EQ(d->EditYscale->text(), QStringLiteral("250"));

        QTest::keyClick(d->ScriptMemo, Qt::Key_End);
        // Return must reach the editor and not press the dialog's default button, hence the check
        // that the dialog is still open. "int i;" opens no Lua block, so just a line break
        // follows.
        QTest::keyClick(d->ScriptMemo, Qt::Key_Return);
        EXPECT_TRUE(d->isVisible());
        EXPECT_EQ(d->ScriptMemo->toPlainText(), QStringLiteral("int i;\n"));
        QTest::keyClicks(d->ScriptMemo, QStringLiteral("while true do"));
        QTest::keyClick(d->ScriptMemo, Qt::Key_Return);
        EXPECT_TRUE(d->isVisible());
        // "do" opens a Lua block: Enter adds an indented line for the caret and the matching
        // "end". The two blanks stay because the caret is on that line.
        EXPECT_EQ(d->ScriptMemo->toPlainText(), QStringLiteral("int i;\nwhile true do\n  \nend"));

        // Below the lower limit of the timeout, so OK must store 0.5 in the record and in the
        // remembered values.
        d->EditTime->setText(QStringLiteral("0.2"));
        d->EditBufSize->setText(QStringLiteral("64"));
        d->BoldButton->SetDown(true);
        d->OkButton->click();
    });
    ASSERT_EQ(d->exec(), mrOk);
    // The checks that follow use the record and the remembered values, which outlive the dialog.
    delete d;
    EXPECT_EQ(s.Language, 4);
    EXPECT_EQ(s.Timeout, 0.5);
    EXPECT_EQ(s.BufferSize, 64);
    // The record came in with 0; OK writes the value that was shown in its place.
    EXPECT_EQ(s.MaxObjects, 1000);
    EXPECT_DOUBLE_EQ(s.XScale, 2.5);
    EXPECT_DOUBLE_EQ(s.YScale, 2.5);
    EXPECT_TRUE(s.LockAspect);
    EXPECT_TRUE(s.Bold);
    EXPECT_EQ(s.Font.lfHeight, -2048);
    // Bold goes into the record twice, as the flag and as the font weight, where 700 is the usual
    // value for bold.
    EXPECT_EQ(s.Font.lfWeight, 700);
    EXPECT_EQ(std::u16string(s.Font.lfFaceName), u"Liberation Sans");
    EXPECT_EQ(s.LayerId, 4);
    const ScriptEditorMemory& m = ScriptEditorRemembered();
    EXPECT_EQ(m.Language, 4);
    EXPECT_EQ(m.Timeout, 0.5);
    EXPECT_EQ(m.BufferSize, 64);
}

// Ctrl+V in the code takes the plain text of the clipboard and nothing
// else, whatever it holds or lacks.
TEST_F(ScriptEditor, PasteTakesOnlyTheTextOfWhateverTheClipboardHolds)
{
    // One clipboard content: the formats offered, in order, and the text that should arrive, empty
    // when no plain text is on offer.
    struct Case {
        const char* what;
        std::vector<std::pair<QString, QByteArray>> formats;
        QString pasted;
    };
    const std::vector<Case> cases = {
        {"nothing at all", {}, QString()},
        {"another program's picture", {{QStringLiteral("image/png"), QByteArray("\x89PNG", 4)}}, QString()},
        {"the editor's own layout data",
         {{QStringLiteral("application/x-vorantclip"), QByteArray("\x01\x02", 2)},
          {QStringLiteral("image/svg+xml"), QByteArray("<svg/>")}},
         QString()},
        {"Markdown first: its marks stay",
         {{QStringLiteral("text/markdown"), QByteArray("# x = 1")}, {QStringLiteral("text/plain"), QByteArray("# x = 1")}},
         QStringLiteral("# x = 1")},
        {"HTML and text", {{QStringLiteral("text/html"), QByteArray("<b>y</b>")}, {QStringLiteral("text/plain"), QByteArray("y")}},
         QStringLiteral("y")},
    };
    s.Language = 4;
    auto* d = new TDlgScriptEditor(nullptr);
    d->DlgInit(&s);
    d->SetLanguages({4});
    d->ScriptMemo->SetCode(QStringLiteral("a"));
    OnModal([&cases](TDlgScriptEditor* d) {
        EXPECT_TRUE(QTest::qWaitFor([d] { return d->ScriptMemo->hasFocus(); }, vortest::kEventWaitMs));
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            auto* data = new QMimeData;
            for (const auto& [type, bytes] : c.formats)
                data->setData(type, bytes);
            // The clipboard takes ownership of the data object, which is why each case allocates a
            // new one and does not delete it.
            QGuiApplication::clipboard()->setMimeData(data);
            // Starting again from "a" keeps the cases independent; a refused paste leaves exactly
            // that letter.
            d->ScriptMemo->SetCode(QStringLiteral("a"));
            d->ScriptMemo->moveCursor(QTextCursor::End);
            QTest::keyClick(d->ScriptMemo, Qt::Key_V, Qt::ControlModifier);
            EXPECT_EQ(d->ScriptMemo->toPlainText(), QStringLiteral("a") + c.pasted);
        }
        // The clipboard outlives the dialog, so it is not left holding test data.
        QGuiApplication::clipboard()->clear();
        d->CancelButton->click();
    });
    EXPECT_EQ(d->exec(), mrCancel);
    delete d;
}

TEST_F(ScriptEditor, CancelAndBadNumbersLeaveTheRecord)
{
    RecordingSink sink;
    // The dialog shows the remembered 30 for this, but Cancel must leave the 0 in the record.
    s.Timeout = 0;
    s.Language = 5;
    auto* d = new TDlgScriptEditor(nullptr);
    d->DlgInit(&s);
    d->SetLanguages({5});
    EXPECT_EQ(d->ShownLanguage(), 5);
    OnModal([](TDlgScriptEditor* d) {
        EXPECT_EQ(d->EditTime->text(), QStringLiteral("30"));
        d->EditAngle->setText(QStringLiteral("steep"));
        d->OkButton->click();
        // The unreadable angle keeps the dialog open after OK, with one message in the sink.
        EXPECT_TRUE(d->isVisible());
        d->resize(900, 600);
        d->CancelButton->click();
    });
    EXPECT_EQ(d->exec(), mrCancel);
    delete d;
    ASSERT_EQ(sink.requests.size(), 1u);
    EXPECT_EQ(sink.requests[0].text, u"'steep' is not a valid number");
    EXPECT_EQ(s.Timeout, 0);
    // The language shown was 5; only OK makes it the remembered one.
    EXPECT_EQ(ScriptEditorRemembered().Language, 1);
    EXPECT_EQ(ScriptEditorRemembered().DlgWidth, 900);   // the size is kept even so
}

namespace {

// `text` with the caret at "|" in an editor for `language`.
void Place(TKtCodeEdit& edit, int language, const QString& text)
{
    edit.SetLanguage(language);
    QString code = text;
    // The text must contain the marker; the first one found is taken as the caret and removed from
    // the code.
    const int caret = int(code.indexOf(u'|'));
    code.remove(caret, 1);
    edit.SetCode(code);
    QTextCursor c = edit.textCursor();
    c.setPosition(caret);
    edit.setTextCursor(c);
}

// The editor's text with "|" at the caret.
QString Shown(const TKtCodeEdit& edit)
{
    // toPlainText returns a copy, so the marker never gets into the editor. A line break counts as
    // one position in both, so the caret's position fits the string.
    return edit.toPlainText().insert(edit.textCursor().position(), u'|');
}

} // namespace

TEST(CodeEdit, EnterClosesTheBlockTheLineOpens)
{
    struct Case {
        int language;
        const char* before;
        const char* after;
    };
    // Languages 1 and 3 open blocks with a brace, language 4 with words such as "then", "do",
    // "function" or "repeat"; 2 and 5 get a plain break. Openers in strings or comments do not
    // count. The closer is added only if the text still lacks one: "int f() {" followed by "}"
    // gets a bare line, while the nested "if (x) {" gets its own brace. A closer right after the
    // caret moves to its own line, and the new indent continues the line's own, tabs included.
    const Case cases[] = {
        {1, "int f() {|", "int f() {\n  |\n}"},
        {1, "void f() {\n  if (x) {|\n}", "void f() {\n  if (x) {\n    |\n  }\n}"},
        {1, "int f() {|\n}", "int f() {\n|\n}"},                  // already closed
        {1, "int f() { // {|", "int f() { // {\n  |\n}"},
        {1, "s = \"{\"; // {|", "s = \"{\"; // {\n|"},             // braces in text
        {1, "int f() {| return 1; }", "int f() {\n| return 1; }"},  // a split line
        {1, "  int f() {|}", "  int f() {\n    |\n  }"},
        {1, "f({|  })", "f({\n  |\n})"},
        {3, "x {  |  }", "x {\n  |\n}"},
        {1, "s = \"{|}\";", "s = \"{\n|}\";"},
        {3, "\tfunction g() {|", "\tfunction g() {\n\t\t|\n\t}"},
        {4, "function f(x)|", "function f(x)\n  |\nend"},
        {4, "  if x > 1 then|", "  if x > 1 then\n    |\n  end"},
        {4, "for i = 1, 3 do|", "for i = 1, 3 do\n  |\nend"},
        {4, "local t = function()|", "local t = function()\n  |\nend"},
        {4, "repeat|", "repeat\n  |\nuntil"},
        {4, "if x > 1|", "if x > 1\n|"},                             // no "then" yet
        {4, "if x then y() end|", "if x then y() end\n|"},
        {4, "function f()|\nend", "function f()\n|\nend"},
        {4, "s = 'do' -- then do|", "s = 'do' -- then do\n|"},
        {5, "while x do {|", "while x do {\n|"},                   // Python: a plain break
        {2, "function f {|", "function f {\n|"},
    };
    // One editor serves all the cases; Place resets its language, text and caret each time.
    TKtCodeEdit edit;
    for (const Case& c : cases) {
        Place(edit, c.language, QString::fromUtf8(c.before));
        QTest::keyClick(&edit, Qt::Key_Return);
        EXPECT_EQ(Shown(edit), QString::fromUtf8(c.after)) << c.language << " " << c.before;
    }

    // One undo takes the whole insertion back.
    Place(edit, 4, QStringLiteral("function f()|"));
    QTest::keyClick(&edit, Qt::Key_Return);
    QTest::keyClick(&edit, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Shown(edit), QStringLiteral("function f()|"));
    Place(edit, 1, QStringLiteral("if (a) {|"));
    // Enter drops these blanks behind the brace as part of its own edit, so a single undo brings
    // them back along with removing the block.
    edit.insertPlainText(QStringLiteral("  "));
    QTest::keyClick(&edit, Qt::Key_Return);
    EXPECT_EQ(Shown(edit), QStringLiteral("if (a) {\n  |\n}"));
    QTest::keyClick(&edit, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(edit.toPlainText(), QStringLiteral("if (a) {  "));
}

TEST(CodeEdit, LuaCompletesPrintAndHintsItsParameters)
{
    TKtCodeEdit edit;
    edit.resize(400, 300);
    // The completion list and the hint can only be seen over a visible editor.
    edit.show();
    Place(edit, 4, QStringLiteral("|"));
    // Checked fatally because the next line uses the pointer.
    ASSERT_NE(edit.Completer(), nullptr);
    QAbstractItemView* popup = edit.Completer()->popup();
    QTest::keyClicks(&edit, QStringLiteral("pri"));
    ASSERT_TRUE(popup->isVisible());
    EXPECT_EQ(edit.Completer()->currentCompletion(), QStringLiteral("print"));
    // Enter takes the offered word and types no line break.
    QTest::keyClick(popup, Qt::Key_Return);
    EXPECT_FALSE(popup->isVisible());
    EXPECT_EQ(Shown(edit), QStringLiteral("print|"));

    QTest::keyClicks(&edit, QStringLiteral("("));
    EXPECT_TRUE(QToolTip::isVisible());
    // The opening bracket after a known function brings up its parameters.
    EXPECT_EQ(QToolTip::text(), QStringLiteral("print(...)"));
    QTest::keyClicks(&edit, QStringLiteral("1)"));
    // A tool tip goes away with a short delay, so its end is waited for and not checked at once.
    EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, vortest::kEventWaitMs));

    // Escape drops the list; a word that is no prefix offers nothing.
    QTest::keyClick(&edit, Qt::Key_Return);
    // Capitals still find "print", but the typed letters stay as they are unless the offer is
    // accepted: Escape leaves "PR".
    QTest::keyClicks(&edit, QStringLiteral("PR"));
    ASSERT_TRUE(popup->isVisible());
    QTest::keyClick(popup, Qt::Key_Escape);
    EXPECT_FALSE(popup->isVisible());
    EXPECT_EQ(Shown(edit), QStringLiteral("print(1)\nPR|"));
    QTest::keyClicks(&edit, QStringLiteral("x"));
    EXPECT_FALSE(popup->isVisible());

    // Other languages offer neither.
    Place(edit, 5, QStringLiteral("|"));
    QTest::keyClicks(&edit, QStringLiteral("pri"));
    EXPECT_FALSE(popup->isVisible());
    QTest::keyClicks(&edit, QStringLiteral("nt("));
    // There is no event for a hint that does not come, so the test waits a fixed time before
    // looking.
    QTest::qWait(400);
    EXPECT_FALSE(QToolTip::isVisible());
    EXPECT_EQ(Shown(edit), QStringLiteral("print(|"));
}

/*
 * Tests the viewer for the dump: first the scroll arithmetic alone, then the window with its memo,
 * scroll bar, buttons and file dialogs. The window shows up to 60 lines of the global dump,
 * starting at its topLine, so a test fills the dump, moves through the scroll handler, the wheel
 * or real mouse events, and compares topLine, bar and memo. The bar runs from 0 to 100 whatever
 * the number of lines, which is why positions are proportions that are cut to whole numbers. The
 * fixture destroys the window before it restores the callbacks and frees the dump.
 */
#include "tools/strataview/DumpScroll.h"
#include "tools/strataview/GDSDump.h"
#include "tools/strataview/GDSMemo.h"
#include "tools/strataview/UnitMain.h"

#include "common/TestSupport.h"

#include <QApplication>
#include <QFileDialog>
#include <QTimer>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QWheelEvent>
#include <filesystem>
#include <gtest/gtest.h>

// Readable failures of QString comparisons.
void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

// ------------------------------------------------------------ arithmetic

TEST(DumpScroll, StepsPositionsAndTheEnds)
{
    using C = TScrollCode;
    // A step moves top and derives the bar as top * 100 / (count - 1), cut to a whole number: 11 *
    // 100 / 999 gives 1. Position goes the other way, 1001 * 50 / 100 = 500. A result above 100
    // sends a line step back to the last line, while top = count is accepted if the division still
    // gives 100, as with 1000 lines.
    const struct {
        C code;
        int64_t count, top;
        // The number of lines a page step moves by: from 40 with 30 visible it goes to 70.
        int visible, scrollPos;
        int64_t newTop;
        int newPos;
        // setPos tells whether the bar has to be moved, which is not so when the position came
        // from the bar itself. refill tells whether the memo needs new lines; while the thumb is
        // only being dragged, neither is wanted.
        bool setPos, refill;
    } cases[] = {
        {C::LineDown, 3, 2, 50, 0, 2, 100, true, true},        // 300 / 2 = 150: back to the last line
        {C::LineDown, 1000, 999, 50, 0, 1000, 100, true, true},   // past the last line, bar at 100
        {C::LineDown, 1000, 10, 50, 0, 11, 1, true, true},
        {C::LineUp, 1000, 0, 50, 0, 0, 0, true, true},
        {C::LineUp, 1000, 500, 50, 0, 499, 49, true, true},
        {C::PageDown, 1000, 990, 50, 0, 1000, 100, true, true},   // 1000 * 100 / 999 = 100
        {C::PageDown, 101, 40, 30, 0, 70, 70, true, true},
        {C::PageUp, 1000, 20, 50, 0, 0, 0, true, true},
        {C::Position, 1001, 7, 50, 50, 500, 50, false, true},
        {C::Position, 1000, 7, 50, 100, 1000, 100, false, true},
        {C::Track, 1000, 7, 50, 80, 7, 80, false, false},
        {C::Top, 1000, 7, 50, 0, 7, 0, false, false},
        {C::Bottom, 1000, 7, 50, 100, 7, 100, false, false},
        {C::EndScroll, 1000, 7, 50, 30, 7, 30, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.code) << " count " << c.count << " top " << c.top);
        const TScrollResult r = ScrollDump(c.code, c.count, c.top, c.visible, c.scrollPos);
        EXPECT_EQ(r.top, c.newTop);
        EXPECT_EQ(r.position, c.newPos);
        EXPECT_EQ(r.setPosition, c.setPos);
        EXPECT_EQ(r.refill, c.refill);
    }
    // With fewer than two lines every step stays at the start.
    for (int64_t count : {0, 1})
        for (C code : {C::LineUp, C::LineDown, C::PageUp, C::PageDown}) {
            // With one line the divisor count - 1 would be 0, so these counts need an answer that
            // does not come from the division.
            const TScrollResult r = ScrollDump(code, count, 0, 50, 0);
            EXPECT_EQ(r.top, 0);
            EXPECT_EQ(r.position, 0);
        }
}

// ------------------------------------------------------------ window

class StrataviewWindow : public testing::Test {
protected:
    void SetUp() override
    {
        TDumpCallbacks cb;
        cb.errorBox = [this](const std::string& s) { errors.push_back(s); };
        old_ = SetDumpCallbacks(std::move(cb));
        form = std::make_unique<TFormGDSMain>();
        form->show();
        // Mouse events and the geometry of the scroll bar need a window that is really on screen.
        // If it does not appear in time, the test body is not run.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get(), vortest::kEventWaitMs));
    }
    void TearDown() override
    {
        // The window goes first, while the callbacks and the dump it works with are still there.
        // The callbacks hold a pointer to this fixture and must not outlive it.
        form.reset();
        SetDumpCallbacks(std::move(old_));
        FreeText();
    }

    // Replaces the dump with numbered lines, so that a line tells its own index. FreeText also
    // sets topLine to 0, so a test has to set its own start afterwards. The window is not
    // refreshed; that takes ShowTextLines or a scroll step.
    static void Fill(int lines)
    {
        FreeText();
        for (int i = 0; i < lines; ++i)
            AppendTextLine("line " + std::to_string(i));
    }

    // The row counts within the memo, not within the dump: row 0 is the line at topLine.
    QString MemoLine(int row) const { return form->Memo()->document()->findBlockByNumber(row).text(); }

    // Sends a wheel event to the middle of the widget and returns once it has been handled. 120 is
    // one notch, and negative values turn towards the end of the text.
    void Wheel(QWidget* target, int delta)
    {
        const QPointF at(target->width() / 2.0, target->height() / 2.0);
        QWheelEvent e(at, target->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &e);
    }

    // The rectangle of an arrow, the thumb or the groove, in the coordinates of the scroll bar. It
    // reflects the state at the time of the call, so it has to be asked for again once the thumb
    // has moved.
    QRect SubControl(QStyle::SubControl sc) const
    {
        QScrollBar* sb = form->Scrollbar();
        QStyleOptionSlider opt;
        opt.initFrom(sb);
        opt.subControls = QStyle::SC_All;
        opt.orientation = sb->orientation();
        opt.minimum = sb->minimum();
        opt.maximum = sb->maximum();
        opt.sliderPosition = sb->sliderPosition();
        opt.sliderValue = sb->value();
        opt.singleStep = sb->singleStep();
        opt.pageStep = sb->pageStep();
        opt.upsideDown = sb->invertedAppearance();
        return sb->style()->subControlRect(QStyle::CC_ScrollBar, &opt, sc, sb);
    }

    std::unique_ptr<TFormGDSMain> form;
    std::vector<std::string> errors;

private:
    TDumpCallbacks old_;
};

TEST_F(StrataviewWindow, StartsEmptyWithSaveDisabled)
{
    EXPECT_EQ(form->windowTitle(), "Strataview");
    EXPECT_FALSE(form->BtnSave()->isEnabled());
    EXPECT_TRUE(form->BtnOpen()->isEnabled());
    EXPECT_EQ(form->BtnOpen()->text(), "Open... ");
    EXPECT_EQ(form->Memo()->toPlainText(), "");
    EXPECT_EQ(form->Scrollbar()->minimum(), 0);
    EXPECT_EQ(form->Scrollbar()->maximum(), 100);
    EXPECT_TRUE(form->Memo()->isReadOnly());
    EXPECT_EQ(form->Memo()->textInteractionFlags(), Qt::NoTextInteraction);
    EXPECT_EQ(form->Memo()->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_EQ(form->Memo()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(form->Memo()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(form->Memo()->Gutter()->width(), TGDSMemo::GutterWidth);
    // Stepping without a dump stays at the start.
    int pos = 0;
    // pos goes in as the requested position and comes back as the one the bar should take.
    form->PropScrollbar1Scroll(TScrollCode::LineDown, pos);
    EXPECT_EQ(DumpText().topLine, 0);
    EXPECT_EQ(pos, 0);
}

TEST_F(StrataviewWindow, PositionFiftyShowsTheMiddleNumberedFromItsIndex)
{
    Fill(1001);
    form->ShowTextLines();
    EXPECT_EQ(form->Memo()->LineCount(), TFormGDSMain::ShownLines);
    EXPECT_EQ(MemoLine(0), "line 0");
    int pos = 50;
    form->PropScrollbar1Scroll(TScrollCode::Position, pos);
    EXPECT_EQ(pos, 50);
    EXPECT_EQ(DumpText().topLine, 500);
    EXPECT_EQ(form->Memo()->LineCount(), 60);
    EXPECT_EQ(MemoLine(0), "line 500");
    EXPECT_EQ(MemoLine(59), "line 559");
    EXPECT_EQ(form->Memo()->GutterText(0), "00000500");
    EXPECT_EQ(form->Memo()->GutterText(59), "00000559");

    // The last lines: fewer than 60 remain.
    pos = 97;
    form->PropScrollbar1Scroll(TScrollCode::Position, pos);
    EXPECT_EQ(DumpText().topLine, 970);
    EXPECT_EQ(form->Memo()->LineCount(), 31);
    EXPECT_EQ(MemoLine(30), "line 1000");
}

TEST_F(StrataviewWindow, WheelMovesOneLinePerNotch)
{
    Fill(1000);
    form->ShowTextLines();
    QWidget* viewport = form->Memo()->viewport();
    Wheel(viewport, -120);
    Wheel(viewport, -120);
    EXPECT_EQ(DumpText().topLine, 2);
    EXPECT_EQ(MemoLine(0), "line 2");
    EXPECT_EQ(form->Memo()->FirstLineNumber(), 2);
    // The memo itself never scrolls.
    EXPECT_EQ(form->Memo()->verticalScrollBar()->value(), 0);
    // Half a notch is kept and not dropped, so the next 60 completes it and moves one line up.
    Wheel(viewport, 60);   // half a notch: nothing yet
    EXPECT_EQ(DumpText().topLine, 2);
    Wheel(viewport, 60);
    EXPECT_EQ(DumpText().topLine, 1);
    // Turning over the scroll bar does the same.
    Wheel(form->Scrollbar(), -120);
    EXPECT_EQ(DumpText().topLine, 2);

    // From the last line the wheel goes one past it: empty memo, bar at 100.
    DumpText().topLine = 999;
    form->FormMouseWheelDown();
    EXPECT_EQ(DumpText().topLine, 1000);
    EXPECT_EQ(form->Memo()->LineCount(), 0);
    EXPECT_EQ(form->Scrollbar()->value(), 100);

    Fill(3);
    // One line further would be 3 * 100 / 2 = 150, beyond the end of the bar, so the view stays on
    // the last line, unlike with 1000 lines above.
    DumpText().topLine = 2;
    form->FormMouseWheelDown();
    EXPECT_EQ(DumpText().topLine, 2);
    EXPECT_EQ(form->Scrollbar()->value(), 100);
    EXPECT_EQ(MemoLine(0), "line 2");
}

TEST_F(StrataviewWindow, ArrowClickStepsAndThumbMovesOnlyWhenReleased)
{
    Fill(1001);
    form->ShowTextLines();
    QScrollBar* sb = form->Scrollbar();
    QTest::mouseClick(sb, Qt::LeftButton, {}, SubControl(QStyle::SC_ScrollBarAddLine).center());
    EXPECT_EQ(DumpText().topLine, 1);
    EXPECT_EQ(sb->value(), 0);   // trunc(1 * 100 / 1000)
    for (int i = 0; i < 10; ++i)
        QTest::mouseClick(sb, Qt::LeftButton, {}, SubControl(QStyle::SC_ScrollBarAddLine).center());
    EXPECT_EQ(DumpText().topLine, 11);
    EXPECT_EQ(sb->value(), 1);
    EXPECT_EQ(MemoLine(0), "line 11");

    const QRect handle = SubControl(QStyle::SC_ScrollBarSlider);
    const QRect groove = SubControl(QStyle::SC_ScrollBarGroove);
    // Pressed but not yet released: the thumb follows the mouse down to the middle, while dump,
    // memo and line numbers must stay where they are.
    QTest::mousePress(sb, Qt::LeftButton, {}, handle.center());
    QTest::mouseMove(sb, QPoint(handle.center().x(), groove.center().y()));
    EXPECT_GT(sb->sliderPosition(), 30);
    EXPECT_EQ(DumpText().topLine, 11);
    EXPECT_EQ(MemoLine(0), "line 11");
    EXPECT_EQ(form->Memo()->FirstLineNumber(), 11);
    // Read before the release, as this is the position that the release has to apply.
    const int chosen = sb->sliderPosition();
    QTest::mouseRelease(sb, Qt::LeftButton, {}, QPoint(handle.center().x(), groove.center().y()));
    EXPECT_EQ(DumpText().topLine, 1001 * chosen / 100);
    EXPECT_EQ(form->Memo()->FirstLineNumber(), DumpText().topLine);
    EXPECT_EQ(MemoLine(0), QString("line %1").arg(DumpText().topLine));
    EXPECT_EQ(sb->value(), chosen);
}

TEST_F(StrataviewWindow, OpensARealFile)
{
    const std::filesystem::path file = vortest::TestDataDir() / "gds" / "librecell.gds";
    if (!std::filesystem::exists(file))
        GTEST_SKIP() << "no test data";
    // Leaves the view in the middle of another dump, so the zeros checked below can only come from
    // opening the file.
    Fill(500);
    DumpText().topLine = 300;
    form->Scrollbar()->setValue(60);
    form->Memo()->SetFirstLineNumber(300);
    form->OpenGDSFile(QString::fromStdString(file.string()));
    EXPECT_EQ(form->windowTitle(), QString::fromStdString(file.string()));
    EXPECT_TRUE(form->BtnSave()->isEnabled());
    EXPECT_EQ(DumpText().topLine, 0);
    EXPECT_EQ(form->Scrollbar()->value(), 0);
    EXPECT_EQ(form->Memo()->GutterText(0), "00000000");
    EXPECT_EQ(MemoLine(0), "0002 HEADER, GDS-II version: 600");
    EXPECT_EQ(MemoLine(4), "0206 LIBNAME, Library name: library");
    EXPECT_EQ(form->Memo()->LineCount(), 60);
    EXPECT_TRUE(errors.empty());
}

TEST_F(StrataviewWindow, FailedDecodingStillShowsItsLineAndAllowsSaving)
{
    vortest::TempDir dir;
    vortest::WriteFile(dir / "bad.gds", "no stream file");
    form->OpenGDSFile(QString::fromStdString((dir / "bad.gds").string()));
    // A failed read leaves its message as the one line of the dump, which is shown and can be
    // saved like any other.
    EXPECT_EQ(errors, std::vector<std::string>{"The file is not a valid GDS-II file."});
    EXPECT_EQ(MemoLine(0), "The file is not a valid GDS-II file.");
    EXPECT_EQ(form->Memo()->LineCount(), 1);
    EXPECT_TRUE(form->BtnSave()->isEnabled());
}

// Answers the next file dialog: picks `file`, or cancels when it is empty.
void AnswerFileDialog(const QString& file, QString* title)
{
    // Has to be called before the click: the click does not return until the dialog closes, and
    // the timer fires inside the event loop of that dialog. What title points to must still exist
    // by then.
    QTimer::singleShot(0, [file, title] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        *title = dialog->windowTitle() + " | " + dialog->nameFilters().join(";") + " | " + dialog->defaultSuffix();
        if (file.isEmpty()) {
            dialog->reject();
        } else {
            dialog->selectFile(file);
            static_cast<QDialog*>(dialog)->accept();   // QFileDialog hides it
        }
    });
}

TEST_F(StrataviewWindow, OpenAndSaveThroughTheirDialogs)
{
    const std::filesystem::path gds = vortest::TestDataDir() / "gds" / "librecell.gds";
    if (!std::filesystem::exists(gds))
        GTEST_SKIP() << "no test data";
    QString seen;
    // An empty name cancels the dialog, after which title and Save button must be as they were at
    // the start.
    AnswerFileDialog({}, &seen);
    form->BtnOpen()->click();
    EXPECT_EQ(seen.toStdString(), "Open | GDS-II files (*.gds *.gd2) | gds");
    EXPECT_EQ(form->windowTitle(), "Strataview");
    EXPECT_FALSE(form->BtnSave()->isEnabled());

    AnswerFileDialog(QString::fromStdString(gds.string()), &seen);
    form->BtnOpen()->click();
    EXPECT_EQ(form->windowTitle(), QString::fromStdString(gds.string()));
    ASSERT_TRUE(form->BtnSave()->isEnabled());

    vortest::TempDir dir;
    // Chosen without an extension; the default suffix of the dialog turns it into dump.txt, which
    // is the file read back below.
    AnswerFileDialog(QString::fromStdString((dir / "dump").string()), &seen);
    form->BtnSave()->click();
    EXPECT_EQ(seen.toStdString(), "Save as text... | Text files (*.txt) | txt");
    const std::string saved = vortest::ReadFile(dir / "dump.txt");
    EXPECT_EQ(saved, std::string(DumpText().block, DumpText().used));
    EXPECT_TRUE(saved.starts_with("0002 HEADER, GDS-II version: 600\n0102 BGNLIB\n"));
    EXPECT_TRUE(saved.ends_with("\n0400 ENDLIB\n"));

    AnswerFileDialog({}, &seen);
    form->BtnSave()->click();
    // Still only dump.txt: the cancelled second save wrote nothing.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), std::filesystem::directory_iterator()), 1);
}

TEST_F(StrataviewWindow, StylerColoursTheDump)
{
    FreeText();
    AppendTextLine("-----BEGIN OF NEW ELEMENT: BOUNDARY-----------------------");
    AppendTextLine("0D02>LAYER, index: 300");
    AppendTextLine("#====END OF LIBRARY======================================#");
    AppendTextLine("2000>FONTS (ignored by Vorant)");
    AppendTextLine("     Database unit in user-units: 1.000000e-03");
    form->ShowTextLines();
    // Looks up the format of a character in the layout of its line, where highlighting is stored
    // apart from the text. A column that no range covers gets a default format, which has no
    // colour set.
    auto formatAt = [&](int row, int column) {
        const QTextBlock block = form->Memo()->document()->findBlockByNumber(row);
        for (const QTextLayout::FormatRange& r : block.layout()->formats())
            if (column >= r.start && column < r.start + r.length)
                return r.format;
        return QTextCharFormat();
    };
    const QColor navy(0, 0, 128), green(0, 128, 0);
    // The text before the element's name is 27 characters long, so column 30 falls inside
    // BOUNDARY, which keeps the colour of the banner.
    EXPECT_EQ(formatAt(0, 30).foreground().color(), green);   // BOUNDARY inside the banner
    // Column 4 is the '>' behind the four digits, and the name of the record starts at column 5.
    EXPECT_EQ(formatAt(1, 4).foreground().color(), QColor(Qt::red));
    EXPECT_EQ(formatAt(1, 5).foreground().color(), navy);
    EXPECT_EQ(formatAt(1, 5).fontWeight(), QFont::Bold);
    EXPECT_EQ(formatAt(2, 10).foreground().color(), green);
    EXPECT_EQ(formatAt(3, 5).foreground().color(), navy);     // FONTS: ignored
    EXPECT_EQ(formatAt(3, 5).fontWeight(), QFont::Bold);
    EXPECT_NE(formatAt(4, 30).foreground().color(), navy);    // "units" of "user-units"
    EXPECT_EQ(TGDSStyler::StyleFormat("Keywords").font().pixelSize(), 11);
}

} // namespace

/*
 * Checks symbol names, the new-symbol dialog and the symbol properties dialog, including its
 * parameter grid. Message boxes and prompts go to a RecordingSink, which keeps each request for
 * comparison and hands out queued answers, so an answer must be queued before the click that needs
 * it. The new-symbol dialog runs modally through its entry function with an act registered
 * beforehand. The properties dialog is driven directly: a fixture fills a record, passes its
 * address to the dialog and then sets the rows. An OK that is refused must leave the record alone.
 */
#include "BoxTestSupport.h"

#include "components/DlgNewSymbol.h"
#include "components/DlgSymbolDefinition.h"
#include "components/KtDialogEntries.h"
#include "components/KtSmallControls.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using vortest::OnModal;
using vortest::RecordingSink;

namespace {

// A queued answer that dismisses the box, for prompts that should change nothing and warnings
// whose answer should not matter.
TKtBoxAnswer Cancelled()
{
    TKtBoxAnswer a;
    a.modalResult = mrCancel;
    return a;
}

} // namespace

namespace {

// The first two texts refuse a name and the other two only warn. They are compared in full, so a
// change of wording in the checker has to be made here too.
const std::u16string kTooLong = u"A symbol name can have at most 64 characters.";
const std::u16string kBracket = u"A symbol name cannot contain the '(' or ')' characters!";
const std::u16string kLongWarning =
    u"Warning: The symbol name has more than 32 characters. Some file formats and other layout editors do not "
    u"support this.";
const std::u16string kCharWarning =
    u"Warning: The symbol name contains characters that may not be supported by other layout editors.\nThe "
    u"GDS-II file format and some other layout editors only allow A...Z, a...z, 0...9, underscore(_), question "
    u"mark (?) and dollar sign ($). ";

// Reduces the requests to their texts in the order they were raised, so one comparison checks
// wording, count and sequence together.
std::vector<std::u16string> Texts(const RecordingSink& sink)
{
    std::vector<std::u16string> texts;
    for (const auto& r : sink.requests)
        texts.push_back(r.text);
    return texts;
}

} // namespace

TEST(SymbolNames, ErrorsRefuseAndWarningsOnlyInform)
{
    // Each name runs through both rule sets, which work independently: 65 letters give the length
    // error under Errors and the length warning under Warnings. The limits are inclusive, so 64
    // passes and 32 gives no warning. A space raises no warning although the message does not list
    // it.
    const struct {
        std::string name;
        bool passes;
        std::vector<std::u16string> errors;
        std::vector<std::u16string> warnings;
    } cases[] = {
        {std::string(65, 'a'), false, {kTooLong}, {kLongWarning}},
        {std::string(64, 'a'), true, {}, {kLongWarning}},
        {std::string(33, 'a'), true, {}, {kLongWarning}},
        {std::string(32, 'a'), true, {}, {}},
        {"a b", true, {}, {}},
        {"A_z?$09", true, {}, {}},
        {"a--b", true, {}, {kCharWarning}},
        {"a(b", false, {kBracket}, {kCharWarning}},
        {"x)", false, {kBracket}, {kCharWarning}},
        {"", true, {}, {}},
        // 64 characters that are two bytes each in UTF-8 still pass.
        {[] { std::string s; for (int i = 0; i < 64; ++i) s += "\xc3\xa4"; return s; }(), true, {},
         {kLongWarning, kCharWarning}},
    };
    for (const auto& c : cases) {
        RecordingSink errors;
        // The help number is passed through to each message, so the two calls use different ones
        // to show that neither is fixed in the checker.
        EXPECT_EQ(CheckSymbolName(c.name, TSymbolNameRules::Errors, 2530), c.passes) << c.name;
        EXPECT_EQ(Texts(errors), c.errors) << c.name;
        for (const auto& r : errors.requests) {
            EXPECT_EQ(r.type, mtError);
            EXPECT_EQ(r.helpContext, 2530);
        }
        // Takes over the messages while the first sink still exists; the errors were already
        // compared by then.
        RecordingSink warnings;
        warnings.answers.push_back(Cancelled());   // whatever the answer, the name passes
        // Warnings never refuse, so this is true even for the names that the Errors call has just
        // rejected.
        EXPECT_TRUE(CheckSymbolName(c.name, TSymbolNameRules::Warnings, 2960));
        EXPECT_EQ(Texts(warnings), c.warnings) << c.name;
        for (const auto& r : warnings.requests) {
            EXPECT_EQ(r.type, 3);
            EXPECT_EQ(r.helpContext, 2960);
        }
    }
}

TEST(NewSymbolDialog, OriginComesFromThePickerOrIsTyped)
{
    vortest::VisibleMainForm main;
    NewSymbolSettings s;
    // The corners give different coordinates for each choice: x runs from -1 to 3 with centre 1, y
    // from 2 to 4 with centre 3, in displayed units.
    s.Xmin = -1000;
    s.Ymin = 2000;
    s.Xmax = 3000;
    s.Ymax = 4000;
    s.OriginChoice = 0;
    s.Name = "Cell";
    RecordingSink sink;
    OnModal([](TDlgNewSymbol* dlg) {
        EXPECT_EQ(dlg->windowTitle(), QStringLiteral("New symbol..."));
        EXPECT_EQ(dlg->HelpContext(), 2530);
        EXPECT_EQ(dlg->EditName->text(), QStringLiteral("Cell"));
        // Choice 0 opens on the bottom-left corner.
        EXPECT_EQ(dlg->Origin->SelectedButton(), 7);
        EXPECT_EQ(dlg->EditXorg->text(), QStringLiteral("-1"));
        EXPECT_EQ(dlg->EditYorg->text(), QStringLiteral("2"));
        // Typing clears the picker; a picker button fills both edits again.
        QTest::keyClicks(dlg->EditXorg, QStringLiteral("5"));
        // Zero means that no button is selected. The typed coordinates then no longer stand for a
        // point of the box.
        EXPECT_EQ(dlg->Origin->SelectedButton(), 0);
        EXPECT_EQ(dlg->OriginChoice(), 0);
        // Home selects the centre, button 5: (-1000 + 3000) / 2 = 1000 shows as "1", and (2000 +
        // 4000) / 2 = 3000 as "3".
        QTest::keyClick(dlg->Origin, Qt::Key_Home);
        EXPECT_EQ(dlg->Origin->SelectedButton(), 5);
        EXPECT_EQ(dlg->EditXorg->text(), QStringLiteral("1"));
        EXPECT_EQ(dlg->EditYorg->text(), QStringLiteral("3"));
        // Moves from the centre to button 6, the middle of the right edge, so x becomes 3 and y
        // stays 3.
        QTest::keyClick(dlg->Origin, Qt::Key_Right);
        EXPECT_EQ(dlg->EditXorg->text(), QStringLiteral("3"));
        dlg->EditName->setText(QString(65, u'n'));
        dlg->OkButton->click();   // refused: the dialog stays
        EXPECT_TRUE(dlg->isVisible());
        dlg->EditName->setText(QStringLiteral("new-cell"));
        // Unlike typed keys, setText leaves the picker's selection alone, which is why
        // OriginChoice is still 6 at the end.
        dlg->EditYorg->setText(QStringLiteral("junk"));
        dlg->OkButton->click();   // the number message, still open
        EXPECT_TRUE(dlg->isVisible());
        dlg->EditYorg->setText(QStringLiteral("2.5"));
        dlg->OkButton->click();
    });
    EXPECT_TRUE(DoNewSymbolDlg(&s));
    // The order shows how OK proceeds: name errors first, then the numbers, then name warnings.
    // "new-cell" was already entered at the second OK, but its warning appears only once the
    // numbers can be read.
    EXPECT_EQ(Texts(sink), (std::vector<std::u16string>{kTooLong, u"'junk' is not a valid number", kCharWarning}));
    EXPECT_EQ(s.Name, "new-cell");
    EXPECT_EQ(s.OriginChoice, 6);
    EXPECT_DOUBLE_EQ(s.OriginX, 3000);
    // The edits decide the stored point: 2.5 becomes 2500, although the chosen button alone would
    // give 3000.
    EXPECT_DOUBLE_EQ(s.OriginY, 2500);
}

TEST(ParameterGrid, CommandsFollowTheSelection)
{
    // A selection counts as whole rows when it reaches column 3 and starts at column 0 or 1.
    // Rename also needs a single row, MoveUp a top above 0, and MoveDown a bottom below rows - 1.
    // For rows 1 to 2 of 3, bottom equals 3 - 1, so only Delete and MoveUp remain.
    const struct {
        int left, right, top, bottom, rows;
        bool rename, del, up, down;
    } cases[] = {
        {0, 3, 0, 0, 3, true, true, false, true},     // first row
        {1, 3, 2, 2, 3, true, true, true, false},     // last row, from the value column
        {0, 3, 1, 2, 3, false, true, true, false},    // two rows
        {0, 3, 1, 1, 3, true, true, true, true},
        {2, 3, 1, 1, 3, false, false, false, false},  // not whole rows
        {0, 2, 1, 1, 3, false, false, false, false},
        {0, 3, 0, 0, 1, true, true, false, false},    // the only row
    };
    for (const auto& c : cases) {
        const TParameterGridCommands g = ParameterGridCommands(c.left, c.right, c.top, c.bottom, c.rows);
        EXPECT_EQ(g.Rename, c.rename) << c.left << c.right << c.top << c.bottom;
        EXPECT_EQ(g.Delete, c.del) << c.left << c.right << c.top << c.bottom;
        EXPECT_EQ(g.MoveUp, c.up) << c.left << c.right << c.top << c.bottom;
        EXPECT_EQ(g.MoveDown, c.down) << c.left << c.right << c.top << c.bottom;
    }
}

namespace {

// Gives each test its own record and dialog. The record is declared first and so destroyed last,
// which keeps the address held by the dialog valid for the dialog's whole life.
class SymbolDefinition : public testing::Test {
protected:
    void SetUp() override
    {
        s.Name = "Pad";
        s.Objects = 12;
        s.Used = 300;
        s.Allocated = 512;
        s.Instances = 4;
        s.Parameters = 2;
        s.UniqueInstances = 3;
        s.GridOffsetX = 500;
        s.GridOffsetY = -250;
        dlg.DlgInit(&s);
        // Each row is name, value, minimum, maximum, matching grid columns 0 to 3. Both values
        // start within their bounds, so an unchanged grid passes OK.
        dlg.SetParameterRows({{"w", 1, 0, 10}, {"h", 2.5, -1, 3}});
    }

    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const TParameterRow& r : dlg.ParameterRows())
            names.push_back(r.Name);
        return names;
    }

    // Clears first because setRangeSelected adds to what is selected. All four columns are taken,
    // since the row commands need whole rows.
    void SelectRow(int row)
    {
        dlg.AdvGrid->clearSelection();
        dlg.AdvGrid->setRangeSelected(QTableWidgetSelectionRange(row, 0, row, 3), true);
    }

    SymbolDefinitionSettings s;
    TDlgSymbolDefinition dlg{nullptr};
};

} // namespace

TEST_F(SymbolDefinition, ShowsTheSymbolAndHidesUniqueInstancesWithoutParameters)
{
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Properties of Pad"));
    EXPECT_EQ(dlg.HelpContext(), 2960);
    EXPECT_EQ(dlg.StaticNumObjects->text(), QStringLiteral("12"));
    // Sizes are whole kilobytes plus one, not rounded up: 2400 / 1024 gives 2 and shows 3, while
    // 4096 / 1024 is exactly 4 and still shows 5.
    EXPECT_EQ(dlg.StaticSize->text(), QStringLiteral("3"));        // 300 words: 2400 bytes
    EXPECT_EQ(dlg.StaticAllocated->text(), QStringLiteral("5"));   // 4096 bytes, plus one
    EXPECT_EQ(dlg.StaticNumInstances->text(), QStringLiteral("4"));
    EXPECT_EQ(dlg.StaticNumUnique->text(), QStringLiteral("3"));
    // isHidden is used because the dialog is never shown; isVisible would be false for each label
    // whatever the dialog had decided.
    EXPECT_FALSE(dlg.StaticNumUnique->isHidden());
    EXPECT_EQ(dlg.EditXoff->text(), QStringLiteral("0.5"));
    EXPECT_EQ(dlg.AdvGrid->item(1, 1)->text(), QStringLiteral("2.5"));
    EXPECT_TRUE(dlg.ParametersShown());

    SymbolDefinitionSettings none = s;
    none.Parameters = 0;
    TDlgSymbolDefinition plain(nullptr);
    plain.DlgInit(&none);
    EXPECT_TRUE(plain.StaticNumUnique->isHidden());
    EXPECT_TRUE(plain.LabelNumUnique->isHidden());
    EXPECT_FALSE(plain.ParametersShown());
}

TEST_F(SymbolDefinition, RowsAreInsertedRenamedMovedAndDeleted)
{
    RecordingSink sink;
    SelectRow(0);
    EXPECT_FALSE(dlg.SB5->isEnabled());
    EXPECT_TRUE(dlg.SB6->isEnabled());
    TKtBoxAnswer answer;
    // One answer object serves the whole test. Only its text changes before each copy is queued.
    answer.modalResult = mrOk;
    answer.text = u"d";
    sink.answers.push_back(answer);
    dlg.SB1->click();   // below the selected row
    ASSERT_EQ(sink.requests.size(), 1u);
    EXPECT_EQ(sink.requests[0].caption, u"New parameter...");
    EXPECT_EQ(sink.requests[0].text, u"Enter parameter name:");
    EXPECT_EQ(sink.requests[0].helpContext, 3400);
    EXPECT_EQ(Names(), (std::vector<std::string>{"w", "d", "h"}));
    EXPECT_EQ(dlg.AdvGrid->item(1, 3)->text(), QStringLiteral("0"));
    // The new row becomes current at its value cell, ready for input. That selection starts at
    // column 1 and still allows renaming.
    EXPECT_EQ(dlg.AdvGrid->currentRow(), 1);
    EXPECT_EQ(dlg.AdvGrid->currentColumn(), 1);
    EXPECT_TRUE(dlg.SB3->isEnabled());

    answer.text = u"a";
    sink.answers.push_back(answer);
    dlg.InsertBefore->trigger();   // above the selected row
    EXPECT_EQ(Names(), (std::vector<std::string>{"w", "a", "d", "h"}));

    answer.text = u"A2";
    sink.answers.push_back(answer);
    dlg.SB3->click();
    EXPECT_EQ(sink.requests.back().caption, u"Rename parameter...");
    // The prompt opens with the present name, so the user edits it instead of starting from
    // nothing.
    EXPECT_EQ(sink.currents.back().text, u"a");
    EXPECT_EQ(Names(), (std::vector<std::string>{"w", "A2", "d", "h"}));

    dlg.SB5->click();
    EXPECT_EQ(Names(), (std::vector<std::string>{"A2", "w", "d", "h"}));
    EXPECT_FALSE(dlg.SB5->isEnabled());
    // Extends the selection to rows 0 and 1, which then move as a block: "d" jumps above both, and
    // the selection follows to row 1.
    dlg.AdvGrid->setRangeSelected(QTableWidgetSelectionRange(0, 1, 1, 3), true);
    dlg.SB6->click();
    EXPECT_EQ(Names(), (std::vector<std::string>{"d", "A2", "w", "h"}));
    EXPECT_EQ(dlg.AdvGrid->selectedRanges().front().topRow(), 1);
    EXPECT_FALSE(dlg.SB3->isEnabled());   // two rows: no rename
    dlg.SB4->click();
    EXPECT_EQ(Names(), (std::vector<std::string>{"d", "h"}));
    // After deleting, the row that moved into the gap is selected, so another command can follow
    // at once.
    EXPECT_EQ(dlg.AdvGrid->selectedRanges().front().topRow(), 1);

    // Deleting every row hides the grid; inserting shows it with one row.
    dlg.AdvGrid->selectAll();
    dlg.SB4->click();
    EXPECT_FALSE(dlg.ParametersShown());
    EXPECT_TRUE(dlg.ParameterRows().empty());
    EXPECT_FALSE(dlg.SB4->isEnabled());
    answer.text = u"n";
    sink.answers.push_back(answer);
    dlg.SB2->click();
    EXPECT_TRUE(dlg.ParametersShown());
    EXPECT_EQ(Names(), (std::vector<std::string>{"n"}));

    // Cancel inserts nothing.
    sink.answers.push_back(Cancelled());
    dlg.SB1->click();
    EXPECT_EQ(Names(), (std::vector<std::string>{"n"}));
}

TEST_F(SymbolDefinition, OkChecksRowsBeforeItWritesTheGridOffset)
{
    RecordingSink sink;
    dlg.EditXoff->setText(QStringLiteral("7"));
    // The message must name the parameter as it now stands in the grid, "x" and not "w". Value 5
    // against maximum 3 triggers it.
    dlg.AdvGrid->item(0, 0)->setText(QStringLiteral("x"));
    dlg.AdvGrid->item(0, 1)->setText(QStringLiteral("5"));
    dlg.AdvGrid->item(0, 3)->setText(QStringLiteral("3"));
    dlg.OkButton->click();
    ASSERT_EQ(sink.requests.size(), 1u);
    EXPECT_EQ(sink.requests[0].text, u"Parameter 'x' out of bounds");
    EXPECT_EQ(sink.requests[0].helpContext, 321);
    EXPECT_EQ(dlg.result(), mrNone);
    EXPECT_EQ(s.GridOffsetX, 500);   // untouched by the refused OK

    dlg.AdvGrid->item(1, 2)->setText(QStringLiteral("abc"));
    // Raising the maximum to 5 makes row 0 valid, as the bounds are inclusive. OK then gets as far
    // as the bad minimum in row 1.
    dlg.AdvGrid->item(0, 3)->setText(QStringLiteral("5"));
    dlg.OkButton->click();
    EXPECT_EQ(sink.requests.back().text, u"'abc' is not a valid number");
    EXPECT_EQ(s.GridOffsetX, 500);

    dlg.AdvGrid->item(1, 2)->setText(QStringLiteral("-1"));
    dlg.OkButton->click();
    EXPECT_EQ(dlg.result(), mrOk);
    EXPECT_EQ(s.GridOffsetX, 7000);
    EXPECT_EQ(s.GridOffsetY, -250);
    const auto rows = dlg.ParameterRows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].Name, "x");
    EXPECT_EQ(rows[0].Value, 5);
    EXPECT_EQ(rows[0].Max, 5);
}

TEST_F(SymbolDefinition, NameErrorsOnlyForAChangedName)
{
    RecordingSink sink;
    const std::string longName(70, 'q');
    // Changed after DlgInit, so the name in the field equals the record's at OK. An unchanged name
    // skips the error rules, and 70 characters only draw the warning.
    s.Name = longName;
    dlg.EditName->setText(QString::fromStdString(longName));
    dlg.OkButton->click();
    EXPECT_EQ(dlg.result(), mrOk);
    EXPECT_EQ(Texts(sink), std::vector<std::u16string>{kLongWarning});

    TDlgSymbolDefinition other(nullptr);
    SymbolDefinitionSettings t;
    t.Name = "P";
    other.DlgInit(&t);
    other.EditName->setText(QStringLiteral("P(1)"));
    other.OkButton->click();
    EXPECT_EQ(other.result(), mrNone);
    // As the last message this also shows that a refusal ends the OK: the bracket would draw a
    // character warning too, but none follows.
    EXPECT_EQ(sink.requests.back().text, kBracket);
}

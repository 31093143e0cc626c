/*
 * Checks the polygon dialog and the functions it rests on: reading and writing node text, placing
 * pasted nodes, and wording area and orientation. Nodes are a flat list of x and y values in which
 * 1000 stands for 1 in the grid and in copied text. The dialog works on its own list, loaded by
 * DlgInit, and the PolygonSettings record changes only on OK. Its buttons, cell editors and the
 * system clipboard all act on that list, which must keep at least three nodes. The last test goes
 * through DoPolygonDlg to see when the record's array is replaced.
 */
#include "BoxTestSupport.h"

#include "common/TestSupport.h"
#include "components/DlgPolygon.h"
#include "components/KtDialogEntries.h"
#include "foundation/KtLayer.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using vortest::OnModal;
using vortest::RecordingSink;

TEST(PolygonNodeText, ReadsPairsAsTheGridCopiesThem)
{
    // A failed read keeps the nodes completed before the fault, so "1 2 3" fails and still leaves
    // {1000, 2000}. A caller must look at the result before using the list. A node is added only
    // once both of its values are read, which is why "1 x" leaves nothing. The comma in "1,5"
    // counts as a decimal point, and 1e400 is refused because it does not fit a double.
    const struct {
        const char* text;
        bool ok;
        std::vector<double> nodes;
    } cases[] = {
        {"1\t2\r\n3\t4", true, {1000, 2000, 3000, 4000}},
        {"1\t2\r\n3\t4\r\n", true, {1000, 2000, 3000, 4000}},
        {"1 2 3 4", true, {1000, 2000, 3000, 4000}},
        {" ;\t1,5\t-2\n", true, {1500, -2000}},
        {"1 ;2", true, {1000, 2000}},
        {"", true, {}},
        {" \t\n;", true, {}},
        {"1;2", false, {}},        // a number right before a semicolon
        {"1\n2", false, {}},       // x and y on separate lines
        {"1 2 3", false, {1000, 2000}},
        {"1 x", false, {}},
        {"1 2\r\n1e400 3", false, {1000, 2000}},
    };
    for (const auto& c : cases) {
        // A fresh list for each case keeps the nodes of one text out of the next comparison.
        std::vector<double> nodes;
        EXPECT_EQ(ReadPolygonNodes(c.text, &nodes), c.ok) << c.text;
        EXPECT_EQ(nodes, c.nodes) << c.text;
    }
    // The check looks at 11 nodes only.
    std::string twelve;
    for (int i = 0; i < 11; ++i)
        twelve += std::to_string(i) + "\t0\r\n";
    twelve += "bad\t0";
    std::vector<double> nodes;
    // The limit ends the read after 11 nodes, or 22 values, so the bad twelfth is not reached.
    // Without the limit the same text fails.
    EXPECT_TRUE(ReadPolygonNodes(twelve, &nodes, TDlgPolygon::kNodesChecked));
    EXPECT_EQ(nodes.size(), 22u);
    nodes.clear();
    EXPECT_FALSE(ReadPolygonNodes(twelve, &nodes));

    // Back and forth through the copied text.
    const std::vector<double> list = {0, 0, 10500, -2000, 1, 250000};
    // The two numbers are the first and last node, counted from 0 and both included. Nodes 1 and 2
    // are written as 10500 / 1000 = 10.5 and so on, with a line break between nodes and none at
    // the end.
    EXPECT_EQ(PolygonNodesText(list, 1, 2), "10.5\t-2\r\n0.001\t250");
    nodes.clear();
    EXPECT_TRUE(ReadPolygonNodes(PolygonNodesText(list, 0, 2), &nodes));
    // The values are compared exactly, so copying and pasting must not lose even the smallest step
    // of 0.001.
    EXPECT_EQ(nodes, list);
}

TEST(PolygonNodeText, PastePlacement)
{
    const std::vector<double> four = {1, 1, 2, 2, 3, 3, 4, 4};
    const std::vector<double> one = {9, 9};
    const std::vector<double> two = {8, 8, 9, 9};
    std::vector<double> list = four;
    // Rows count from 1 here. Without replacement the pasted nodes go in front of the first given
    // row, so the two new ones stand between nodes 1 and 2.
    ASSERT_TRUE(PlacePastedNodes(&list, 2, 2, false, two));
    EXPECT_EQ(list, (std::vector<double>{1, 1, 8, 8, 9, 9, 2, 2, 3, 3, 4, 4}));
    list = four;
    // Replacing nodes 1 to 3 by one leaves 4 - 3 + 1 = 2 nodes, which is below the three a polygon
    // needs. The list must then be left as it was.
    EXPECT_FALSE(PlacePastedNodes(&list, 1, 3, true, one));   // 2 would remain
    EXPECT_EQ(list, four);
    ASSERT_TRUE(PlacePastedNodes(&list, 1, 3, true, two));
    EXPECT_EQ(list, (std::vector<double>{8, 8, 9, 9, 4, 4}));
    list = four;
    ASSERT_TRUE(PlacePastedNodes(&list, 5, 5, false, one));   // past the end appends
    // Four nodes and the appended one make 5 * 2 = 10 values. Index 8 is the x of the fifth node.
    EXPECT_EQ(list.size(), 10u);
    EXPECT_EQ(list[8], 9);
}

TEST(PolygonArea, TextsOfAreaAndOrientation)
{
    const struct {
        double value;
        const char* text;
    } numbers[] = {{100, "100"}, {1e-4, "0.0001"}, {1e-6, "1E-6"}, {1.0 / 3, "0.333333333333333"},
                   {2.5e20, "2.5E20"}, {123456.789, "123456.789"}};
    for (const auto& n : numbers)
        EXPECT_EQ(GeneralNumberText(n.value), n.text) << n.value;

    std::string area, orientation;
    // The sign of the value carries the direction: positive is counterclockwise and negative is
    // clockwise, with the area shown without its sign. Zero is taken as self intersecting and has
    // no area text.
    AreaTexts(100, 0, &area, &orientation);
    EXPECT_EQ(orientation, "counterclockwise");
    EXPECT_EQ(area, "100");
    AreaTexts(100, 1, &area, &orientation);
    // The second argument picks the unit. For unit 1 the factor is 1e-6, so 100 becomes 0.0001,
    // and for unit 2 it is 1e-8.
    EXPECT_EQ(area, "0.0001");
    AreaTexts(-100, 2, &area, &orientation);
    EXPECT_EQ(orientation, "clockwise");
    EXPECT_EQ(area, "1E-6");
    AreaTexts(0, 3, &area, &orientation);
    EXPECT_EQ(orientation, "self intersecting");
    EXPECT_EQ(area, "--");
    EXPECT_EQ(AreaUnitFactor(3), 1e-12);
    // An index outside the known units leaves the value unscaled.
    EXPECT_EQ(AreaUnitFactor(7), 1.0);
}

namespace {

// Holds two layers, the record and its node array. The array belongs to the record and is made
// with new[], so whatever replaces s.Nodes has to be allocated in the same way.
class PolygonDialog : public testing::Test {
protected:
    void SetUp() override
    {
        a = std::make_unique<TQ5Layer>(3, 30, 0, "Metal 1", -1, -1, -1, 0, true);
        b = std::make_unique<TQ5Layer>(7, 70, 0, "Poly", -1, -1, -1, 0, true);
        a->Next = b.get();
        // The clipboard is shared by all tests of the process. Text left by one would decide
        // whether Paste starts enabled in the next.
        QGuiApplication::clipboard()->clear();
    }
    void TearDown() override
    {
        // Frees the array that s.Nodes points to now, which may be the larger one stored by the
        // dialog instead of the one made in Set().
        delete[] s.Nodes;
        QGuiApplication::clipboard()->clear();
    }

    void Set(const std::vector<double>& nodes)
    {
        // Set() may be called several times in a test, so the earlier array is released first.
        // Pointers taken from s.Nodes before the call are no longer valid.
        delete[] s.Nodes;
        // Count is in nodes, while the array holds two values for each of them.
        s.Count = static_cast<int32_t>(nodes.size() / 2);
        s.Nodes = new double[nodes.size()];
        std::copy(nodes.begin(), nodes.end(), s.Nodes);
        // Id 7 is layer "Poly", the second in the list. A mix-up of id and list position would
        // show up in the combo box.
        s.LayerId = 7;
        s.Layers = a.get();
    }

    // Copies just the part covered by Count, as the array can be longer after nodes were deleted.
    std::vector<double> Record() const { return {s.Nodes, s.Nodes + 2 * s.Count}; }

    // Types `text` into cell (row, column) of the shown dialog's grid.
    static QLineEdit* Edit(TDlgPolygon& dlg, int row, int column, const QString& text)
    {
        dlg.AdvGrid->setCurrentCell(row, column);
        dlg.AdvGrid->editItem(dlg.AdvGrid->item(row, column));
        // The open editor is found as the widget of the current cell. The result is null if no
        // line edit was opened, so callers check it before use.
        auto* editor = qobject_cast<QLineEdit*>(dlg.AdvGrid->indexWidget(dlg.AdvGrid->currentIndex()));
        if (editor)
            editor->setText(text);
        return editor;
    }

    // Enter in the cell editor; the grid commits it once events are handled.
    static void Commit(QLineEdit* editor)
    {
        QTest::keyClick(editor, Qt::Key_Return);
        QCoreApplication::processEvents();
    }

    static void Show(TDlgPolygon& dlg)
    {
        dlg.show();
        dlg.activateWindow();
        // Key presses and focus changes need an active window. A failed ASSERT leaves only this
        // helper, and the calling test goes on.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg, vortest::kEventWaitMs));
    }

    std::unique_ptr<TQ5Layer> a, b;
    PolygonSettings s;
    // A counterclockwise square with sides of 10 grid units, so its area is 100.
    const std::vector<double> square = {0, 0, 10000, 0, 10000, 10000, 0, 10000};
};

} // namespace

TEST_F(PolygonDialog, AreaAndOrientation)
{
    Set(square);
    TDlgPolygon dlg(nullptr);
    // DlgInit fills the grid and labels by itself, so they can be read without showing the dialog.
    dlg.DlgInit(&s);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Polygon properties..."));
    EXPECT_EQ(dlg.HelpContext(), 4030);
    ASSERT_EQ(dlg.AdvGrid->rowCount(), 4);
    EXPECT_EQ(dlg.AdvGrid->item(1, 0)->text(), QStringLiteral("10"));
    // A header item exists only if one was set. Otherwise the model supplies the number, and both
    // ways row 1 must read "2".
    EXPECT_EQ(dlg.AdvGrid->verticalHeaderItem(1) ? dlg.AdvGrid->verticalHeaderItem(1)->text()
                                                 : dlg.AdvGrid->model()->headerData(1, Qt::Vertical).toString(),
              QStringLiteral("2"));
    EXPECT_EQ(dlg.LabelType->text(), QStringLiteral("counterclockwise"));
    EXPECT_EQ(dlg.LabelSurfaceArea->text(), QStringLiteral("100"));
    dlg.ComboUnits->setCurrentIndex(1);
    EXPECT_EQ(dlg.LabelSurfaceArea->text(), QStringLiteral("0.0001"));
    EXPECT_EQ(dlg.LayerCombo->currentText(), QStringLiteral("Poly"));

    Set({0, 10000, 10000, 10000, 10000, 0, 0, 0});
    TDlgPolygon reverse(nullptr);
    reverse.DlgInit(&s);
    EXPECT_EQ(reverse.LabelType->text(), QStringLiteral("clockwise"));
    EXPECT_EQ(reverse.LabelSurfaceArea->text(), QStringLiteral("100"));

    // Two sides cross, and the signed areas of both halves cancel: the cross products are 0, -100,
    // 100 and 0 in grid units. The sum of zero is what marks the shape as self intersecting.
    Set({0, 0, 10000, 10000, 10000, 0, 0, 10000});
    TDlgPolygon bowTie(nullptr);
    bowTie.DlgInit(&s);
    EXPECT_EQ(bowTie.LabelType->text(), QStringLiteral("self intersecting"));
    EXPECT_EQ(bowTie.LabelSurfaceArea->text(), QStringLiteral("--"));

    std::vector<double> many;
    // With 2001 nodes the dialog leaves the area out and shows "-" with no orientation. Changing
    // the unit must not bring the calculation back.
    for (int i = 0; i < 2001; ++i) {
        many.push_back(i);
        many.push_back(i % 2);
    }
    Set(many);
    TDlgPolygon large(nullptr);
    large.DlgInit(&s);
    EXPECT_EQ(large.LabelSurfaceArea->text(), QStringLiteral("-"));
    EXPECT_EQ(large.LabelType->text(), QString());
    large.ComboUnits->setCurrentIndex(2);
    EXPECT_EQ(large.LabelSurfaceArea->text(), QStringLiteral("-"));
}

TEST_F(PolygonDialog, TypedCellsAreEvaluatedAndRead)
{
    RecordingSink sink;
    Set(square);
    TDlgPolygon dlg(nullptr);
    dlg.DlgInit(&s);
    Show(dlg);
    // A cell accepts an expression: 5*2 is 10 and is stored as 10000. Row r and column c are found
    // at index 2 * r + c of Nodes().
    QLineEdit* editor = Edit(dlg, 1, 0, QStringLiteral("5*2"));
    ASSERT_NE(editor, nullptr);
    Commit(editor);
    EXPECT_EQ(dlg.Nodes()[2], 10000);
    EXPECT_TRUE(sink.requests.empty());

    editor = Edit(dlg, 2, 1, QStringLiteral("20"));
    Commit(editor);
    EXPECT_EQ(dlg.Nodes()[5], 20000);
    // With the third corner raised to (10, 20) the cross products are 0, 200, 100 and 0, and half
    // their sum is 150.
    EXPECT_EQ(dlg.LabelSurfaceArea->text(), QStringLiteral("150"));

    editor = Edit(dlg, 0, 0, QStringLiteral("abc"));
    Commit(editor);
    ASSERT_EQ(sink.requests.size(), 1u);
    EXPECT_EQ(sink.requests[0].text, u"'abc' is not a valid number");
    EXPECT_EQ(sink.requests[0].helpContext, 4030);
    // An unreadable entry is reported and dropped: both the stored value and the cell return to
    // what they were.
    EXPECT_EQ(dlg.Nodes()[0], 0);
    EXPECT_EQ(dlg.AdvGrid->item(0, 0)->text(), QStringLiteral("0"));
}

TEST_F(PolygonDialog, OkWithAnUnreadableCellStaysOpen)
{
    RecordingSink sink;
    Set(square);
    TDlgPolygon dlg(nullptr);
    dlg.DlgInit(&s);
    Show(dlg);
    QLineEdit* editor = Edit(dlg, 3, 1, QStringLiteral("1..5"));
    ASSERT_NE(editor, nullptr);
    // A click moves the focus to OK before the button acts.
    QTest::mouseClick(dlg.OkButton, Qt::LeftButton);
    // A result of 0 means that the dialog was not ended, neither by OK nor by Cancel.
    EXPECT_EQ(dlg.result(), 0);
    EXPECT_TRUE(dlg.isVisible());
    ASSERT_EQ(sink.requests.size(), 1u);
    EXPECT_EQ(sink.requests[0].text, u"'1..5' is not a valid number");
    EXPECT_EQ(Record(), square);
    // The same editor must still be open, so that the user can correct the text instead of typing
    // it again.
    ASSERT_EQ(dlg.AdvGrid->indexWidget(dlg.AdvGrid->currentIndex()), editor);   // still as typed
    EXPECT_EQ(editor->text(), QStringLiteral("1..5"));

    editor->setText(QStringLiteral("12"));
    QTest::mouseClick(dlg.OkButton, Qt::LeftButton);
    EXPECT_EQ(dlg.result(), mrOk);
    EXPECT_EQ(s.Count, 4);
    // Row 3, column 1 is index 3 * 2 + 1 = 7, and 12 is stored as 12000.
    EXPECT_EQ(s.Nodes[7], 12000);
}

TEST_F(PolygonDialog, NodeButtons)
{
    Set(square);
    TDlgPolygon dlg(nullptr);
    dlg.DlgInit(&s);
    // The range is given as top, left, bottom, right, so this takes rows 1 and 2. Deleting them
    // would leave 4 - 2 = 2 nodes.
    dlg.AdvGrid->setRangeSelected(QTableWidgetSelectionRange(1, 0, 2, 1), true);
    dlg.ButtonDelete->click();   // two of four: refused
    EXPECT_EQ(dlg.Nodes().size(), 8u);
    dlg.AdvGrid->clearSelection();
    dlg.AdvGrid->setCurrentCell(2, 0);
    dlg.ButtonInsert->click();   // node 3 doubled
    ASSERT_EQ(dlg.AdvGrid->rowCount(), 5);
    // The copy stands next to its original, so nodes 2 and 3, counted from 0, hold equal values.
    EXPECT_EQ(dlg.Nodes()[4], dlg.Nodes()[6]);
    EXPECT_EQ(dlg.Nodes()[5], dlg.Nodes()[7]);
    dlg.ButtonAdd->click();
    ASSERT_EQ(dlg.Nodes().size(), 12u);
    // Add repeats the last node, here (0, 10000), at the end of the list.
    EXPECT_EQ(dlg.Nodes()[10], 0);
    EXPECT_EQ(dlg.Nodes()[11], 10000);

    dlg.AdvGrid->clearSelection();
    // Only the x column is selected, yet whole nodes are deleted: 6 - 3 = 3 are left, the smallest
    // number allowed.
    dlg.AdvGrid->setRangeSelected(QTableWidgetSelectionRange(3, 0, 5, 0), true);
    dlg.ButtonDelete->click();
    EXPECT_EQ(Record(), square);   // nothing written before OK
    ASSERT_EQ(dlg.AdvGrid->rowCount(), 3);
    dlg.AdvGrid->clearSelection();
    dlg.AdvGrid->setCurrentCell(0, 1);
    dlg.ButtonDelete->click();     // down to 2: refused
    EXPECT_EQ(dlg.AdvGrid->rowCount(), 3);
    // The three remaining corners (0, 0), (10, 0) and (10, 10) form half of the square.
    EXPECT_EQ(dlg.LabelSurfaceArea->text(), QStringLiteral("50"));
}

TEST_F(PolygonDialog, CopyAndPasteThroughTheClipboard)
{
    RecordingSink sink;
    Set(square);
    TDlgPolygon dlg(nullptr);
    dlg.DlgInit(&s);
    EXPECT_FALSE(dlg.ButtonPaste->isEnabled());

    // Copy widens a single column to both.
    dlg.AdvGrid->setRangeSelected(QTableWidgetSelectionRange(1, 1, 2, 1), true);
    dlg.ButtonCopy->click();
    // Rows 1 and 2 were selected in the y column only. The text still has both values of each
    // node, so it can be pasted back.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("10\t0\r\n10\t10"));
    EXPECT_TRUE(dlg.ButtonPaste->isEnabled());
    const auto ranges = dlg.AdvGrid->selectedRanges();
    ASSERT_EQ(ranges.size(), 1);
    EXPECT_EQ(ranges[0].leftColumn(), 0);
    EXPECT_EQ(ranges[0].rightColumn(), 1);

    // With the cursor on row 2, two pasted nodes go before node 2.
    QGuiApplication::clipboard()->setText(QStringLiteral("1\t2\r\n3\t4\r\n"));
    EXPECT_TRUE(dlg.ButtonPaste->isEnabled());
    dlg.AdvGrid->clearSelection();
    dlg.AdvGrid->setCurrentCell(1, 0);
    dlg.ButtonPaste->click();
    ASSERT_EQ(dlg.AdvGrid->rowCount(), 6);
    // The pasted values fill indices 2 to 5, and the former second node moves on to index 6.
    EXPECT_EQ(dlg.Nodes()[2], 1000);
    EXPECT_EQ(dlg.Nodes()[5], 4000);
    EXPECT_EQ(dlg.Nodes()[6], 10000);
    // The pasted rows are left selected over both columns, ready for another copy or delete.
    const auto pasted = dlg.AdvGrid->selectedRanges();
    ASSERT_EQ(pasted.size(), 1);
    EXPECT_EQ(pasted[0].topRow(), 1);
    EXPECT_EQ(pasted[0].bottomRow(), 2);
    EXPECT_EQ(pasted[0].columnCount(), 2);
    EXPECT_TRUE(sink.requests.empty());
}

TEST_F(PolygonDialog, PasteReplacingRows)
{
    Set(square);
    TDlgPolygon dlg(nullptr);
    dlg.DlgInit(&s);
    QGuiApplication::clipboard()->setText(QStringLiteral("7 7"));
    dlg.AdvGrid->setRangeSelected(QTableWidgetSelectionRange(0, 0, 2, 1), true);
    // Three selected rows replaced by one node would leave 4 - 3 + 1 = 2, so nothing changes.
    dlg.ButtonPaste->click();   // 2 would remain
    EXPECT_EQ(dlg.Nodes(), square);
    QGuiApplication::clipboard()->setText(QStringLiteral("7 7 8 8"));
    dlg.AdvGrid->setRangeSelected(QTableWidgetSelectionRange(0, 0, 2, 1), true);
    dlg.ButtonPaste->click();
    // Two nodes for three rows leave 4 - 3 + 2 = 3, which is accepted. The last corner follows the
    // new nodes.
    EXPECT_EQ(dlg.Nodes(), (std::vector<double>{7000, 7000, 8000, 8000, 0, 10000}));
}

TEST_F(PolygonDialog, UnreadableClipboard)
{
    RecordingSink sink;
    Set(square);
    TDlgPolygon dlg(nullptr);
    dlg.DlgInit(&s);
    QGuiApplication::clipboard()->setText(QStringLiteral("1;2"));
    EXPECT_FALSE(dlg.ButtonPaste->isEnabled());
    // The handler is called directly because click() does nothing on a disabled button.
    dlg.ButtonPasteClick();
    // The reader reports the bad number with the dialog's help page, then the paste adds a general
    // message without one.
    ASSERT_EQ(sink.requests.size(), 2u);
    EXPECT_EQ(sink.requests[0].text, u"'1;2' is not a valid number");
    EXPECT_EQ(sink.requests[0].helpContext, 4030);
    EXPECT_EQ(sink.requests[1].text, u"Invalid clipboard data");
    EXPECT_EQ(sink.requests[1].helpContext, 0);
    EXPECT_EQ(dlg.Nodes(), square);

    // A bad twelfth node still enables Paste; pasting it then fails.
    QString text;
    for (int i = 0; i < 11; ++i)
        text += QStringLiteral("%1\t0\r\n").arg(i);
    text += QStringLiteral("x\t0");
    QGuiApplication::clipboard()->setText(text);
    // The check for enabling the button stops after kNodesChecked nodes, so it stays quick on long
    // texts. Pasting reads everything, finds the bad node and must leave the list as it was.
    EXPECT_TRUE(dlg.ButtonPaste->isEnabled());
    dlg.ButtonPaste->click();
    ASSERT_EQ(sink.requests.size(), 4u);
    EXPECT_EQ(sink.requests[3].text, u"Invalid clipboard data");
    EXPECT_EQ(dlg.Nodes(), square);

    // Separators alone can be read without an error but give no nodes. The button is therefore
    // off, and a direct call adds just the general message, the fifth in all.
    QGuiApplication::clipboard()->setText(QStringLiteral(" \n;"));
    EXPECT_FALSE(dlg.ButtonPaste->isEnabled());
    dlg.ButtonPasteClick();
    ASSERT_EQ(sink.requests.size(), 5u);
    EXPECT_EQ(sink.requests[4].text, u"Invalid clipboard data");
}

TEST_F(PolygonDialog, EntryReplacesAGrownArrayOnlyOnOk)
{
    vortest::VisibleMainForm main;
    Set(square);
    // Kept to compare addresses: after Cancel the record must still point to the very same array.
    double* const original = s.Nodes;
    OnModal([](TDlgPolygon* dlg) {
        dlg->ButtonAdd->click();
        dlg->CancelButton->click();
    });
    EXPECT_FALSE(DoPolygonDlg(&s));
    EXPECT_EQ(s.Nodes, original);
    EXPECT_EQ(s.Count, 4);

    // Two added nodes need 12 values where the array has 8, so OK has to give the record a larger
    // array. Combo entry 0 is the layer with id 3, and it is the id that is stored.
    OnModal([](TDlgPolygon* dlg) {
        dlg->ButtonAdd->click();
        dlg->ButtonAdd->click();
        dlg->LayerCombo->setCurrentIndex(0);
        dlg->OkButton->click();
    });
    EXPECT_TRUE(DoPolygonDlg(&s));
    EXPECT_EQ(s.Count, 6);
    EXPECT_EQ(s.LayerId, 3);
    EXPECT_EQ(s.Nodes[10], 0);
    EXPECT_EQ(s.Nodes[11], 10000);

    // Shrunk lists keep the array.
    double* const grown = s.Nodes;
    // Deleting the last of six nodes leaves five, which fit into the present array. Only Count
    // goes down.
    OnModal([](TDlgPolygon* dlg) {
        dlg->AdvGrid->setCurrentCell(5, 0);
        dlg->ButtonDelete->click();
        dlg->OkButton->click();
    });
    EXPECT_TRUE(DoPolygonDlg(&s));
    EXPECT_EQ(s.Nodes, grown);
    EXPECT_EQ(s.Count, 5);
}

/*
 * Checks the wire length, the reading and writing of node lists as text, and the dialog that edits
 * a wire's nodes. DlgInit loads the record into the dialog's own list, the grid, buttons and
 * clipboard change that list, and the record is written only when OK succeeds. Tests of single
 * controls build the dialog directly, while those of OK and Cancel go through RunWireDlg. Nodes
 * are x, y pairs in thousandths of the numbers shown.
 */
#include "BoxTestSupport.h"

#include "components/DlgWire.h"
#include "components/KtNodeText.h"
#include "components/KtDialogEntries.h"
#include "foundation/KtLayer.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using vortest::OnModal;
using vortest::RecordingSink;

TEST(WireArithmetic, TotalLength)
{
    // The segments are 5000, 0 and 5000 long: a repeated node adds nothing. The count passed below
    // is of nodes, not of numbers.
    const double nodes[] = {0, 0, 3000, 4000, 3000, 4000, 6000, 8000};
    EXPECT_DOUBLE_EQ(WireLength(nodes, 4), 10000);
    EXPECT_EQ(WireLengthText(WireLength(nodes, 4)), "10 um");
    EXPECT_EQ(WireLength(nodes, 1), 0);
    EXPECT_EQ(WireLength(nullptr, 0), 0);
    EXPECT_EQ(WireLengthText(1500), "1.5 um");
}

TEST(WireArithmetic, NodeListsAsText)
{
    // nodes is what the list holds after the call, also after a failure: of 1 2 3 the complete
    // pair stays and the lone 3 is lost, so a filled list alone does not mean success.
    struct Case {
        const char* text;
        bool ok;
        std::vector<double> nodes;
    };
    // The numbers come out a thousand times larger. x and y of one node must share a line, and
    // several nodes may share one too; a semicolon is skipped after a blank but not directly after
    // a number.
    const Case cases[] = {
        {"1 2\r\n3\t4\r\n", true, {1000, 2000, 3000, 4000}},
        {"1\t2\t3\t4", true, {1000, 2000, 3000, 4000}},   // all on one line
        {"1,5 2,5", true, {1500, 2500}},                  // decimal commas
        {" ;\n\t1 ; 2 ;\n;3 4", true, {1000, 2000, 3000, 4000}},
        {"", true, {}},
        {" \n;", true, {}},
        {"1;2", false, {}},        // a semicolon right after a number
        {"1\n2", false, {}},       // x and y on separate lines
        {"1 2 3", false, {1000, 2000}},
        {"1 x", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<double> nodes;
        EXPECT_EQ(ReadPolygonNodes(c.text, &nodes), c.ok);
        EXPECT_EQ(nodes, c.nodes);
    }

    // What the copy writes reads back.
    const std::vector<double> nodes = {0, 0, 1500, -2000, 3000.5, 4e9};
    // The arguments name the first and last node, counted from 0 and both included, so the node at
    // (0, 0) is left out. The last line gets no line end, and 4e9 is written without an exponent.
    const std::string text = PolygonNodesText(nodes, 1, 2);
    EXPECT_EQ(text, "1.5\t-2\r\n3.0005\t4000000");
    std::vector<double> back;
    EXPECT_TRUE(ReadPolygonNodes(text, &back));
    EXPECT_EQ(back, (std::vector<double>{1500, -2000, 3000.5, 4e9}));

    // Only the head of a long list is checked when asked to.
    std::string twelve;
    for (int i = 0; i < 11; ++i)
        twelve += "1 1\n";
    twelve += "1 bad\n";
    back.clear();
    // Eleven good nodes satisfy the limit before the bad line is reached; without a limit the
    // whole text is read and fails.
    EXPECT_TRUE(ReadPolygonNodes(twelve, &back, 11));
    EXPECT_EQ(back.size(), 22u);
    back.clear();
    EXPECT_FALSE(ReadPolygonNodes(twelve, &back));
}

namespace {

// A wire record owning its node array as callers do (new[] / delete[]).
class WireDialog : public testing::Test {
protected:
    void SetUp() override
    {
        l1 = std::make_unique<TQ5Layer>(3, 30, 0, "Metal 1", -1, -1, -1, 0, true);
        l2 = std::make_unique<TQ5Layer>(7, 70, 0, "Poly", -1, -1, -1, 0, true);
        l1->Next = l2.get();
        s.LayerId = 3;
        s.Layers = l1.get();
        s.Width = 1000;
        s.EndStyle = 1;
        SetNodes({0, 0, 3000, 4000, 3000, 4000, 6000, 8000});
        // The clipboard outlives a single test and decides whether Paste is enabled, so each test
        // here starts with an empty one.
        QApplication::clipboard()->clear();
    }
    // Frees whatever array the record holds by now. After an OK that may be one the dialog put
    // there, so it has to come from new[] too.
    void TearDown() override { delete[] s.Nodes; }

    void SetNodes(const std::vector<double>& nodes)
    {
        delete[] s.Nodes;
        s.Count = static_cast<int32_t>(nodes.size() / 2);
        s.Nodes = new double[nodes.size()];
        std::copy(nodes.begin(), nodes.end(), s.Nodes);
    }
    std::vector<double> Nodes() const { return {s.Nodes, s.Nodes + 2 * s.Count}; }

    std::unique_ptr<TQ5Layer> l1, l2;
    WireSettings s;
};

// row is the node number from 1; column 0 shows that number, 1 is x and 2 is y. The widget itself
// counts its rows from 0.
QString Cell(const TDlgWire& d, int row, int col)
{
    return d.AdvGrid->item(row - 1, col)->text();
}

void SelectCells(TDlgWire& d, int top, int bottom, int left, int right)
{
    d.AdvGrid->clearSelection();
    // NoUpdate moves the cursor without touching the selection. The range is selected afterwards,
    // with the cursor on its top left cell.
    d.AdvGrid->setCurrentCell(top - 1, left, QItemSelectionModel::NoUpdate);
    d.AdvGrid->setRangeSelected(QTableWidgetSelectionRange(top - 1, left, bottom - 1, right), true);
}

} // namespace

TEST_F(WireDialog, OpensWithNodesLengthAndSettings)
{
    TDlgWire d(nullptr);
    d.DlgInit(&s);
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Wire settings..."));
    EXPECT_EQ(d.HelpContext(), 4035);
    ASSERT_EQ(d.AdvGrid->rowCount(), 4);
    EXPECT_EQ(d.AdvGrid->horizontalHeaderItem(1)->text(), QStringLiteral("X"));
    EXPECT_EQ(Cell(d, 2, 0), QStringLiteral("2"));
    EXPECT_EQ(Cell(d, 2, 1), QStringLiteral("3"));
    EXPECT_EQ(Cell(d, 4, 2), QStringLiteral("8"));
    EXPECT_EQ(d.LabelTotalLength->text(), QStringLiteral("10 um"));
    EXPECT_EQ(d.EditW->text(), QStringLiteral("1"));
    EXPECT_TRUE(d.RadioFlat->isChecked());
    EXPECT_FALSE(d.CheckBoxMakeDefault->isChecked());
    EXPECT_EQ(d.LayerCombo->currentIndex(), 0);
    EXPECT_FALSE(d.ButtonPaste->isEnabled());   // the clipboard is empty
}

TEST_F(WireDialog, OkWritesRecordOnlyWhenWidthReads)
{
    RecordingSink sink;
    s.EndStyle = 7;
    OnModal([](TDlgWire* d) {
        EXPECT_FALSE(d->RadioRound->isChecked() || d->RadioFlat->isChecked() || d->RadioExtended->isChecked());
        d->AdvGrid->item(0, 1)->setText(QStringLiteral("5*2"));   // typed expression
        d->EditW->setText(QStringLiteral("wide"));
        d->OkButton->click();
        EXPECT_TRUE(d->isVisible());
        d->EditW->setText(QStringLiteral("-2"));
        d->LayerCombo->setCurrentIndex(1);
        d->OkButton->click();
    });
    // Taken ahead of the dialog: the steps above run only inside RunWireDlg.
    const std::vector<double> before = Nodes();
    // The first OK fails on the width: the record is still as it came.
    EXPECT_TRUE(RunWireDlg(&s));
    ASSERT_EQ(sink.requests.size(), 1u);
    EXPECT_EQ(sink.requests[0].text, u"'wide' is not a valid number");
    EXPECT_EQ(sink.requests[0].helpContext, 4035);
    EXPECT_EQ(Nodes(), (std::vector<double>{10000, 0, 3000, 4000, 3000, 4000, 6000, 8000}));
    EXPECT_NE(Nodes(), before);
    EXPECT_EQ(s.Width, 2000);        // made positive
    EXPECT_EQ(s.EndStyle, 7);        // no button checked keeps the style
    EXPECT_FALSE(s.MakeDefault);
    EXPECT_EQ(s.LayerId, 7);
}

TEST_F(WireDialog, CancelLeavesRecordAsItCame)
{
    // The address is kept too, to show that Cancel does not swap the array even though Add made
    // the list longer.
    double* const array = s.Nodes;
    OnModal([](TDlgWire* d) {
        d->ButtonAdd->click();
        d->RadioRound->setChecked(true);
        d->CheckBoxMakeDefault->setChecked(true);
        d->EditW->setText(QStringLiteral("9"));
        d->CancelButton->click();
    });
    EXPECT_FALSE(RunWireDlg(&s));
    EXPECT_EQ(s.Nodes, array);
    EXPECT_EQ(s.Count, 4);
    EXPECT_EQ(s.Width, 1000);
    EXPECT_EQ(s.EndStyle, 1);
    EXPECT_FALSE(s.MakeDefault);
}

TEST_F(WireDialog, GrownListReplacesTheArray)
{
    OnModal([](TDlgWire* d) {
        // Add repeats the last node (6, 8) at the end, so the five nodes no longer fit the array
        // of four.
        d->ButtonAdd->click();
        // A cell still being edited when OK is pressed is committed first.
        d->AdvGrid->setCurrentCell(1, 2);
        d->AdvGrid->editItem(d->AdvGrid->item(1, 2));
        // The editor is found through the current cell, which is why that cell is set first. Its
        // text is not yet in the item when OK is clicked.
        auto* editor = qobject_cast<QLineEdit*>(d->AdvGrid->indexWidget(d->AdvGrid->currentIndex()));
        ASSERT_NE(editor, nullptr);
        editor->setText(QStringLiteral("7"));
        d->RadioExtended->setChecked(true);
        d->CheckBoxMakeDefault->setChecked(true);
        d->OkButton->click();
    });
    EXPECT_TRUE(RunWireDlg(&s));
    EXPECT_EQ(Nodes(), (std::vector<double>{0, 0, 3000, 7000, 3000, 4000, 6000, 8000, 6000, 8000}));
    EXPECT_EQ(s.EndStyle, 2);
    EXPECT_TRUE(s.MakeDefault);
}

TEST_F(WireDialog, CellEditsCommitOrKeepTheNode)
{
    RecordingSink sink;
    TDlgWire d(nullptr);
    d.DlgInit(&s);
    // Row and column count as in Cell, so row 4, column 2 is element 2 * 3 + 1 = 7 of the list.
    // 2*4+4 gives 12, stored as 12000.
    EXPECT_TRUE(d.CommitCell(4, 2, "2*4+4"));
    EXPECT_EQ(d.Nodes()[7], 12000);
    EXPECT_EQ(Cell(d, 4, 2), QStringLiteral("12"));
    EXPECT_EQ(d.LabelTotalLength->text(), QStringLiteral("13.544004 um"));   // 5 + hypot(3, 8)

    d.AdvGrid->item(1, 1)->setText(QStringLiteral("oops"));
    ASSERT_EQ(sink.requests.size(), 1u);
    EXPECT_EQ(sink.requests[0].text, u"'oops' is not a valid number");
    EXPECT_EQ(d.Nodes()[2], 3000);
    EXPECT_EQ(Cell(d, 2, 1), QStringLiteral("3"));   // the old value shows again

    EXPECT_FALSE(d.CommitCell(5, 1, "1"));   // no such node
    EXPECT_FALSE(d.CommitCell(1, 0, "1"));   // the number column
}

TEST_F(WireDialog, DeleteInsertAndAdd)
{
    TDlgWire d(nullptr);
    d.DlgInit(&s);
    // One selected cell per row is enough to name its node. Deleting three of four is refused,
    // since a wire keeps at least two.
    SelectCells(d, 1, 3, 1, 1);
    d.ButtonDeleteClick();   // would leave one node
    EXPECT_EQ(d.NodeCount(), 4);
    SelectCells(d, 2, 3, 1, 2);
    d.ButtonDeleteClick();   // leaves two: allowed for a wire
    EXPECT_EQ(d.Nodes(), (std::vector<double>{0, 0, 6000, 8000}));
    EXPECT_EQ(d.AdvGrid->rowCount(), 2);
    EXPECT_EQ(d.LabelTotalLength->text(), QStringLiteral("10 um"));
    SelectCells(d, 2, 2, 1, 1);
    d.ButtonDeleteClick();
    EXPECT_EQ(d.NodeCount(), 2);

    SelectCells(d, 1, 1, 2, 2);
    d.ButtonInsertClick();   // a copy of node 1 after it
    EXPECT_EQ(d.Nodes(), (std::vector<double>{0, 0, 0, 0, 6000, 8000}));
    d.ButtonAddClick();
    EXPECT_EQ(d.Nodes(), (std::vector<double>{0, 0, 0, 0, 6000, 8000, 6000, 8000}));
    EXPECT_EQ(d.AdvGrid->rowCount(), 4);
    EXPECT_EQ(Cell(d, 4, 0), QStringLiteral("4"));
}

TEST_F(WireDialog, CopyAndPasteThroughTheClipboard)
{
    RecordingSink sink;
    TDlgWire d(nullptr);
    d.DlgInit(&s);
    SelectCells(d, 2, 3, 2, 2);   // one column widens to x and y
    d.ButtonCopyClick();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("3\t4\r\n3\t4"));
    EXPECT_TRUE(d.ButtonPaste->isEnabled());

    // Pasting at the cursor inserts before that node and selects the new rows.
    QApplication::clipboard()->setText(QStringLiteral("7 7\r\n8 8\r\n"));
    EXPECT_TRUE(d.ButtonPaste->isEnabled());
    // A single selected cell only marks the place, and nothing is replaced. Further down, rows
    // selected over both columns are exchanged for the pasted nodes.
    SelectCells(d, 2, 2, 1, 1);
    d.ButtonPasteClick();
    EXPECT_EQ(d.Nodes(), (std::vector<double>{0, 0, 7000, 7000, 8000, 8000, 3000, 4000, 3000, 4000,
                                              6000, 8000}));
    const auto ranges = d.AdvGrid->selectedRanges();
    ASSERT_EQ(ranges.size(), 1);
    EXPECT_EQ(ranges[0].topRow(), 1);
    EXPECT_EQ(ranges[0].bottomRow(), 2);
    EXPECT_EQ(ranges[0].leftColumn(), 1);
    EXPECT_EQ(ranges[0].rightColumn(), 2);

    // Replacing rows that would leave fewer than three nodes is refused.
    SetNodes({0, 0, 1000, 0, 2000, 0, 3000, 0});
    d.DlgInit(&s);
    // 4 - 3 + 1 = 2 nodes would remain, one too few; with two pasted nodes it is 4 - 3 + 2 = 3.
    // The refusal is silent and leaves the selection, which the second paste uses again.
    QApplication::clipboard()->setText(QStringLiteral("9 9"));
    SelectCells(d, 1, 3, 1, 2);
    d.ButtonPasteClick();
    EXPECT_EQ(d.NodeCount(), 4);
    QApplication::clipboard()->setText(QStringLiteral("9 9\n5 5"));
    d.ButtonPasteClick();
    EXPECT_EQ(d.Nodes(), (std::vector<double>{9000, 9000, 5000, 5000, 3000, 0}));
    EXPECT_TRUE(sink.requests.empty());

    // A bad node: the number message, then the clipboard message; nothing changes.
    QApplication::clipboard()->setText(QStringLiteral("1;2"));
    EXPECT_FALSE(d.ButtonPaste->isEnabled());
    // Called directly, because a click on the disabled button would do nothing.
    d.ButtonPasteClick();
    ASSERT_EQ(sink.requests.size(), 2u);
    EXPECT_EQ(sink.requests[0].text, u"'1;2' is not a valid number");
    EXPECT_EQ(sink.requests[1].text, kInvalidClipboardMessage);
    EXPECT_EQ(sink.requests[1].helpContext, 0);
    EXPECT_EQ(d.NodeCount(), 3);

    // A twelfth bad node still enables Paste; pasting then fails.
    std::string twelve;
    for (int i = 0; i < 11; ++i)
        twelve += "1 1\n";
    twelve += "1 bad\n";
    QApplication::clipboard()->setText(QString::fromStdString(twelve));
    EXPECT_TRUE(d.ButtonPaste->isEnabled());
    // The button looks only at the head of the list, but the paste reads it all and drops the
    // eleven good nodes with the bad one.
    d.ButtonPasteClick();
    EXPECT_EQ(sink.requests.back().text, kInvalidClipboardMessage);
    EXPECT_EQ(d.NodeCount(), 3);
}

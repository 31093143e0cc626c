// The symbol panel's tree and list: row numbering with an expand bit per
// occurrence, the selected row across changes, scrolling, rename and drag.
#include "PanelTestSupport.h"

#include "components/BoxTestSupport.h"
#include "core/document/Q5UndoList.h"
#include "core/view/Q6SymbolPanel.h"

#include <QLineEdit>
#include <QString>
#include <QScrollBar>
#include <QTest>

#include <string>
#include <vector>

using paneltest::LayoutInView;

namespace {

class SymbolPanelTest : public LayoutInView {
protected:
    void SetUp() override
    {
        LayoutInView::SetUp();
        panel = new TQ6SymbolPanel;
        bar = new QScrollBar(Qt::Vertical, panel);
        hbar = new QScrollBar(Qt::Horizontal, panel);
        hbar->setFixedHeight(17);
        hbar->hide();
        edit = new QLineEdit(panel);
        panel->SetScrollBar(bar);
        panel->SetHScrollBar(hbar);
        panel->SetEditBox(edit);
        Resize(30);
    }
    void TearDown() override
    {
        delete panel;
        LayoutInView::TearDown();
    }
    void Resize(int rows) { panel->resize(240, rows * panel->RowHeight()); }

    // The names of the held rows, with "+"/"-" for an open or closed
    // expander and the depth as indentation.
    std::vector<std::string> Shown()
    {
        std::vector<std::string> out;
        for (const SymTreeItem& r : panel->Rows()) {
            std::string s(r.depth, ' ');
            s += r.symbol->Name;
            if (r.symbol->NumSubsymbols)
                s += r.expanded ? "-" : "+";
            out.push_back(s);
        }
        return out;
    }
    QPoint RowPoint(int absoluteRow, int x = 200) const
    {
        const int k = absoluteRow - panel->FirstItem();
        return {x, 1 + k * panel->RowHeight() + panel->RowHeight() / 2};
    }
    void Click(int absoluteRow, int x = 200)
    {
        panel->MouseDown(Qt::LeftButton, RowPoint(absoluteRow, x), false);
        panel->MouseUp(Qt::LeftButton, RowPoint(absoluteRow, x));
    }
    void DoubleClick(int absoluteRow, int x = 200)
    {
        Click(absoluteRow, x);
        panel->MouseDown(Qt::LeftButton, RowPoint(absoluteRow, x), true);
        panel->MouseUp(Qt::LeftButton, RowPoint(absoluteRow, x));
    }
    // x on the expander of a row at that depth.
    int ExpanderX(int depth) const { return panel->RowHeight() * depth + panel->RowHeight() / 2; }

    TQ6SymbolPanel* panel = nullptr;
    QScrollBar* bar = nullptr;
    QScrollBar* hbar = nullptr;
    QLineEdit* edit = nullptr;
};

TEST_F(SymbolPanelTest, EveryPlacementIsARowWithItsOwnExpander)
{
    TQ5Symbol* a = layout.AddSymbol(1, "A");
    TQ5Symbol* b = layout.AddSymbol(2, "B");
    Place(a, b);
    Place(main, a, 3);
    EXPECT_EQ(Shown(), (std::vector<std::string>{"MainSymbol-", " A+", " A+", " A+"}));
    EXPECT_EQ(panel->ItemCount(), 4);

    // A click on the second occurrence's expander opens that one only.
    Click(2, ExpanderX(1));
    EXPECT_EQ(Shown(), (std::vector<std::string>{"MainSymbol-", " A+", " A-", "  B", " A+"}));
    EXPECT_EQ(a->Extra().PanelRows, (std::vector<int32_t>{1, 2, 4}));
    EXPECT_EQ(panel->ItemCount(), 5);
    EXPECT_TRUE(panel->CanCollapseSubtree(a, 2));
    EXPECT_TRUE(panel->CanExpandSubtree(a, 4));
    EXPECT_FALSE(panel->CanExpandSubtree(b, 3));

    // The root closes with its subtree and opens one level again.
    Click(0, ExpanderX(0));
    EXPECT_EQ(Shown(), (std::vector<std::string>{"MainSymbol+"}));
    Click(0, ExpanderX(0));
    EXPECT_EQ(Shown(), (std::vector<std::string>{"MainSymbol-", " A+", " A+", " A+"}));
}

TEST_F(SymbolPanelTest, DoubleClickOpensTheWholeSubtreeAndExpanderOneLevel)
{
    TQ5Symbol* a = layout.AddSymbol(1, "A");
    TQ5Symbol* b = layout.AddSymbol(2, "B");
    TQ5Symbol* c = layout.AddSymbol(3, "C");
    Place(b, c);
    Place(a, b);
    Place(main, a, 2);

    DoubleClick(1);
    EXPECT_EQ(Shown(), (std::vector<std::string>{"MainSymbol-", " A-", "  B-", "   C", " A+"}));
    EXPECT_EQ(panel->PopupSymbol, nullptr);   // consumed by the release
    EXPECT_EQ(panel->PopupRow, 1);
    // A double-click on an open row closes it.
    DoubleClick(1);
    EXPECT_EQ(Shown(), (std::vector<std::string>{"MainSymbol-", " A+", " A+"}));

    Click(2, ExpanderX(1));
    EXPECT_EQ(Shown(), (std::vector<std::string>{"MainSymbol-", " A+", " A-", "  B+"}));
}

TEST_F(SymbolPanelTest, SelectedRowFollowsCollapsingAndChangesAbove)
{
    TQ5Symbol* a = layout.AddSymbol(1, "A");
    TQ5Symbol* b = layout.AddSymbol(2, "B");
    TQ5Symbol* x = layout.AddSymbol(3, "X");
    TQ5Symbol* leaf = layout.AddSymbol(4, "Leaf");
    Place(b, leaf, 3);
    Place(a, x);
    Place(main, a, 3);
    // A change of A that undo takes back: B placed in it.
    layout.SetActiveSymbol(a);
    a->UndoList.SetRecording(true);
    ASSERT_NE(a->InsertSymbolInstance(b->Index, 0, 0).Record(), nullptr);
    layout.SetActiveSymbol(main);

    Click(1, ExpanderX(1));
    Click(3, ExpanderX(2));
    ASSERT_EQ(Shown(), (std::vector<std::string>{"MainSymbol-", " A-", "  X", "  B-", "   Leaf", "   Leaf",
                                                  "   Leaf", " A+", " A+"}));
    // The middle occurrence of A becomes the selected row.
    Click(7);
    EXPECT_EQ(layout.GetActiveSymbol(), a);
    EXPECT_EQ(panel->SelectedRow(), 7);

    // Undo removes B with its four rows above the selected row: the same
    // occurrence stays selected, now row 3 (the nearest one would be 4).
    layout.Undo();
    EXPECT_EQ(Shown(), (std::vector<std::string>{"MainSymbol-", " A-", "  X", " A+", " A+"}));
    EXPECT_EQ(panel->SelectedRow(), 3);
    EXPECT_EQ(layout.GetActiveSymbol(), a);

    // Collapsing the root, which holds the selected row, leaves none.
    Click(0, ExpanderX(0));
    EXPECT_EQ(panel->SelectedRow(), -1);
}

TEST_F(SymbolPanelTest, LongTreesScrollOnAThousandStepBar)
{
    TQ5Symbol* leaf = layout.AddSymbol(1, "Leaf");
    Place(main, leaf, 1500);
    Resize(20);
    ASSERT_EQ(panel->Rows().size(), 21u);
    EXPECT_EQ(panel->ItemCount(), 1501);
    EXPECT_FALSE(bar->isHidden());
    EXPECT_EQ(bar->maximum(), 1000);
    EXPECT_EQ(bar->pageStep(), 20 * 1000 / 1501);

    const int position = panel->Scroll(TQ6SymbolPanel::scTrack, 1000);
    EXPECT_EQ(panel->FirstItem(), 1501 - panel->VisibleRows());
    EXPECT_EQ(position, bar->value());
    EXPECT_EQ(leaf->Extra().PanelRows.back(), 1500);
    EXPECT_EQ(panel->Rows().size(), static_cast<size_t>(panel->VisibleRows()));

    panel->Scroll(TQ6SymbolPanel::scTop, 0);
    EXPECT_EQ(panel->FirstItem(), 0);
    panel->Scroll(TQ6SymbolPanel::scPageDown, 0);
    EXPECT_EQ(panel->FirstItem(), panel->VisibleRows());
    panel->Scroll(TQ6SymbolPanel::scLineUp, 0);
    EXPECT_EQ(panel->FirstItem(), panel->VisibleRows() - 1);

    // A short tree keeps no bar and starts at its first row.
    panel->Scroll(TQ6SymbolPanel::scTop, 0);
    Click(0, ExpanderX(0));
    panel->Rows();
    EXPECT_TRUE(bar->isHidden());
    EXPECT_EQ(panel->FirstItem(), 0);
}

TEST_F(SymbolPanelTest, ListSortsByNameKeepingNamesThatDifferInCase)
{
    layout.AddSymbol(1, "beta");
    layout.AddSymbol(2, "Alpha");
    layout.AddSymbol(3, "alpha");
    panel->SetTree(false);
    EXPECT_EQ(Shown(), (std::vector<std::string>{"Alpha", "alpha", "beta", "MainSymbol"}));
    EXPECT_EQ(panel->ItemCount(), 5);
    panel->SelectSymbolInList(2);
    EXPECT_EQ(layout.GetActiveSymbol()->Name, "beta");
    panel->SelectSymbolInList(10);
    EXPECT_EQ(layout.GetActiveSymbol(), main);
}

TEST_F(SymbolPanelTest, RenameInPlaceRefusesBadNames)
{
    TQ5Symbol* a = layout.AddSymbol(1, "A");
    layout.AddSymbol(2, "Taken");
    Place(main, a);
    vortest::RecordingSink sink;
    Click(1);
    ASSERT_EQ(layout.GetActiveSymbol(), a);

    struct Case {
        const char* typed;
        int key;
        const char16_t* error;   // null: none
        const char* name;
    };
    const Case cases[] = {
        {"a(b", Qt::Key_Return, u"A symbol name cannot contain the '(' or ')' characters!", "A"},
        {"Taken", Qt::Key_Return, u"Symbol name already exists!", "A"},
        {"A", Qt::Key_Return, nullptr, "A"},
        {"Renamed", Qt::Key_Escape, nullptr, "A"},
        {"Renamed", Qt::Key_Return, nullptr, "Renamed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        sink.requests.clear();
        // A click on the selected row's name arms the rename; its timer
        // shows the box.
        Click(1, panel->RowHeight() * 2 + 2);
        ASSERT_TRUE(panel->RenameArmed());
        panel->StartRename();
        ASSERT_TRUE(panel->Renaming());
        EXPECT_FALSE(edit->isHidden());
        edit->setText(QString::fromUtf8(c.typed));
        QTest::keyClick(edit, static_cast<Qt::Key>(c.key));
        EXPECT_FALSE(panel->Renaming());
        EXPECT_TRUE(edit->isHidden());
        EXPECT_EQ(a->Name, c.name);
        EXPECT_EQ(edit->text().toStdString(), a->Name);
        if (c.error) {
            ASSERT_EQ(sink.requests.size(), 1u);
            EXPECT_EQ(sink.requests[0].text, c.error);
        } else {
            EXPECT_TRUE(sink.requests.empty());
        }
    }

    // A left press elsewhere ends the edit with acceptance and is eaten.
    Click(1, panel->RowHeight() * 2 + 2);
    panel->StartRename();
    edit->setText("Elsewhere");
    QWidget other;
    QTest::mousePress(&other, Qt::LeftButton);
    EXPECT_FALSE(panel->Renaming());
    EXPECT_EQ(a->Name, "Elsewhere");
}

TEST_F(SymbolPanelTest, DraggedRowPlacesAnInstanceAtTheSnappedPoint)
{
    TQ5Symbol* a = layout.AddSymbol(1, "A");
    Place(main, a);
    panel->Rows();
    panel->MouseDown(Qt::LeftButton, RowPoint(1), false);
    // The view asks the source of a drag for its symbol.
    panel->DragSymbol = a;
    EXPECT_EQ(view.DraggedSymbol(panel), a);
    TVorObject* placed = view.DropSymbol(view.DraggedSymbol(panel), QPoint(123, 456));
    ASSERT_NE(placed, nullptr);
    const TVorMatrix m = reinterpret_cast<TDpSymbol*>(placed)->GetMatrix();
    double x = 0, y = 0;
    grid.Snap(view.DPtoX(123), view.DPtoY(456), x, y);
    EXPECT_DOUBLE_EQ(m.dx, x);
    EXPECT_DOUBLE_EQ(m.dy, y);
    EXPECT_NE(x, view.DPtoX(123));
    // The drop is a change the tree follows at once.
    EXPECT_EQ(Shown(), (std::vector<std::string>{"MainSymbol-", " A", " A"}));
    panel->DragSymbol = nullptr;
    EXPECT_EQ(view.DraggedSymbol(panel), nullptr);
}

// A drop that would make the open symbol place itself is refused in the
// loop's words, once, and changes nothing: no record, no undo step.
TEST_F(SymbolPanelTest, ADroppedParentIsRefusedWithTheLoopsWords)
{
    TQ5Symbol* a = layout.AddSymbol(1, "A");
    TQ5Symbol* b = layout.AddSymbol(2, "B");
    Place(a, b);
    Place(main, a);
    layout.SetActiveSymbol(b);
    b->UndoList.SetRecording(true);
    const uint64_t records = b->Records().Count();
    const int32_t steps = b->UndoList->Count;
    vortest::RecordingSink sink;
    EXPECT_EQ(view.DropSymbol(a, QPoint(123, 456)), nullptr);
    ASSERT_EQ(sink.requests.size(), 1u);
    EXPECT_EQ(sink.requests[0].text, u"Cannot insert parent symbol (A) into one of it's child symbols (B)!");
    EXPECT_EQ(b->Records().Count(), records);
    EXPECT_EQ(b->UndoList->Count, steps);
    EXPECT_FALSE(b->UndoList->GetCanUndo());
}

TEST_F(SymbolPanelTest, ExpandAllAndCollapseAll)
{
    TQ5Symbol* a = layout.AddSymbol(1, "A");
    TQ5Symbol* b = layout.AddSymbol(2, "B");
    Place(a, b, 2);
    Place(main, a, 2);
    panel->Expand();
    EXPECT_EQ(Shown(), (std::vector<std::string>{"MainSymbol-", " A-", "  B", "  B", " A-", "  B", "  B"}));
    panel->Collapse();
    EXPECT_EQ(Shown(), (std::vector<std::string>{"MainSymbol+"}));
    EXPECT_EQ(panel->SelectedRow(), 0);
    EXPECT_EQ(layout.GetActiveSymbol(), main);
}

// The tree holds what the memory it may fill holds: 16 bytes a row. Expand
// all and the opening of a whole subtree go ahead up to exactly that many
// rows and are refused, with the tree as it was, at one more; a cell of
// thousands of placements, where nothing multiplies, opens whole. Old main
// refused every tree past 4194304 rows, whatever the memory.
TEST_F(SymbolPanelTest, OpeningTheWholeTreeIsBoundByMemory)
{
    // Each case adds its cell to the main symbol; `rows` is the tree's
    // whole then.
    const struct {
        const char* name;
        // Placements of the cell in the main symbol, and of a leaf in the
        // cell.
        int cells, perCell;
        int64_t rows;
    } cases[] = {
        {"a flat cell of thousands of placements", 3000, 0, 1 + 3000},
        {"a cell placed a hundred times, a hundred leaves in it", 100, 100, 1 + 3000 + 100 + 100 * 100},
    };
    int32_t index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++index;
        TQ5Symbol* cell = layout.AddSymbol(2 * index, "cell" + std::to_string(index));
        if (c.perCell > 0)
            Place(cell, layout.AddSymbol(2 * index + 1, "leaf" + std::to_string(index)), c.perCell);
        Place(main, cell, c.cells);
        for (const bool whole : {true, false}) {
            for (const int64_t most : {c.rows, c.rows - 1}) {
                SCOPED_TRACE(std::string(whole ? "Expand all" : "Expand subtree") + " at " + std::to_string(most));
                panel->Collapse();
                SymbolPanelMemory = static_cast<uint64_t>(most) * 16;
                ASSERT_EQ(TQ6SymbolPanel::MaxRows(), most);
                vortest::RecordingSink sink;
                if (whole) {
                    panel->Expand();
                } else {
                    panel->PopupSymbol = main;
                    panel->PopupRow = 0;
                    panel->ExpandSubtree(0);
                }
                panel->Rows();
                SymbolPanelMemory = 0;
                if (most == c.rows) {
                    EXPECT_TRUE(sink.requests.empty());
                    EXPECT_EQ(panel->ItemCount(), c.rows);
                    continue;
                }
                ASSERT_EQ(sink.requests.size(), 1u);
                EXPECT_EQ(sink.requests.front().text,
                          u"The tree opens into more than " + QString::number(most).toStdU16String() +
                              u" rows, more than the symbol panel can sensibly show. Nothing was changed.");
                EXPECT_EQ(panel->ItemCount(), 1);
            }
        }
    }
}

} // namespace

// The comments list: entries of every symbol by date, cards measured for
// the window, and comments that go.
#include "PanelTestSupport.h"

#include "core/objects/DpComment.h"
#include "core/view/Q6CommentsPanel.h"

#include <QScrollBar>

#include <string>
#include <vector>

using paneltest::LayoutInView;

namespace {

// Checks the comments list against a layout with two symbols, the active main one and another.
// Comments are added directly to the symbols, FillCommentsList or UpdateCommentsList brings them
// into the panel, and Cards gives what would be painted, which Shown turns into "symbol:text"
// strings in card order. Dates are day numbers with the time as fraction, and they decide that
// order.
class CommentsPanelTest : public LayoutInView {
protected:
    void SetUp() override
    {
        LayoutInView::SetUp();
        panel = new TQ6CommentsPanel;
        // A child of the panel, so it is deleted together with it.
        bar = new QScrollBar(Qt::Vertical, panel);
        panel->SetScrollBar(bar);
        panel->resize(300, 400);
        layout.CommentsView = panel;
        other = layout.AddSymbol(1, "Other");
    }
    void TearDown() override
    {
        // The layout lives longer than the panel and must not keep a pointer to it.
        layout.CommentsView = nullptr;
        delete panel;
        LayoutInView::TearDown();
    }
    TVorObject* Comment(TQ5Symbol* s, double date, const char16_t* author = u"Ann", const char16_t* text = u"Note")
    {
        s->UndoList.SetRecording(false);
        return s->AddComment(0, 0, date, author, text).Record();
    }
    std::vector<std::string> Shown()
    {
        std::vector<std::string> out;
        for (const CommentCard& c : panel->Cards())
            out.push_back(c.item.symbol->Name + ":" + c.text.toStdString());
        return out;
    }

    TQ6CommentsPanel* panel = nullptr;
    QScrollBar* bar = nullptr;
    TQ5Symbol* other = nullptr;
};

TEST_F(CommentsPanelTest, EqualDatesInTwoSymbolsBothAppearWithTheirDates)
{
    Comment(main, 45000.5, u"Ann", u"second");
    Comment(other, 45000.25, u"Bob", u"first");
    Comment(other, 45000.5, u"Cy", u"same date");
    layout.FillCommentsList();
    ASSERT_EQ(panel->Items.size(), 3u);
    const std::vector<std::string> shown = Shown();
    ASSERT_EQ(shown.size(), 3u);
    // Its date, 45000.25, is the earliest. The other two share 45000.5, so their order is left
    // open.
    EXPECT_EQ(shown[0], "Other:first");
    // Filling never changes a comment's date.
    for (const CommentCard& c : panel->Cards())
        EXPECT_EQ(static_cast<const TDpComment*>(c.comment)->DateTime(), c.item.date);
    EXPECT_EQ(static_cast<const TDpComment*>(other->GetObjectList()->NextObject())->DateTime(), 45000.5);
}

TEST_F(CommentsPanelTest, ACommentThatGoesDisappearsAtTheNextPaint)
{
    Comment(main, 45000.1, u"Ann", u"keep");
    Comment(main, 45000.2, u"Ann", u"delete me");
    Comment(other, 45000.3, u"Bob", u"elsewhere");
    layout.FillCommentsList();
    ASSERT_EQ(Shown().size(), 3u);
    main->UndoList.SetRecording(false);
    // The second record of main is "delete me". The list is not filled again afterwards.
    main->DeleteObj(main->GetObjectList()->NextObject());
    // Asks for the cards before the items are counted, as the entry goes when the cards are made.
    EXPECT_EQ(Shown(), (std::vector<std::string>{"MainSymbol:keep", "Other:elsewhere"}));
    EXPECT_EQ(panel->Items.size(), 2u);

    // An update of the active symbol adds its new comment and keeps the rest.
    Comment(main, 45000.05, u"Ann", u"new");
    // Dated 45000.05, the new comment comes before "keep" at 45000.1 although it was added last;
    // the entry of the other symbol stays.
    layout.UpdateCommentsList();
    EXPECT_EQ(Shown(), (std::vector<std::string>{"MainSymbol:new", "MainSymbol:keep", "Other:elsewhere"}));
}

TEST_F(CommentsPanelTest, LongHeaderPutsTheDateOnASecondLine)
{
    Comment(main, 45000.1, u"Ann", u"short header");
    Comment(main, 45000.2, u"A very long author name that does not fit beside the date", u"long header");
    layout.FillCommentsList();
    const std::vector<CommentCard> cards = panel->Cards();
    ASSERT_EQ(cards.size(), 2u);
    EXPECT_FALSE(cards[0].twoLineHeader);
    EXPECT_TRUE(cards[1].twoLineHeader);
    // The date on its own line makes the card higher by exactly one line.
    EXPECT_EQ(cards[1].rect.height(), cards[0].rect.height() + cards[0].textHeight);
    // Half a day is noon: two spaces and five characters of time.
    EXPECT_EQ(TQ6CommentsPanel::DateText(0.5).right(7).toStdString(), "  12:00");
}

TEST_F(CommentsPanelTest, AFirstIndexBeyondTheEndStartsAtTheFirstCard)
{
    for (int i = 0; i < 3; ++i)
        Comment(main, 45000 + i, u"Ann", i == 0 ? u"one" : u"more");
    layout.FillCommentsList();
    // Beyond the three cards there are, so the list must fall back to the first and not come up
    // empty.
    layout.CommentsTopIndex = 7;
    ASSERT_FALSE(Shown().empty());
    EXPECT_EQ(Shown()[0], "MainSymbol:one");
    layout.CommentsTopIndex = 0;
    panel->OneDown();
    EXPECT_EQ(layout.CommentsTopIndex, 1);
    // The bar counts 500 for a card: index 1 stands at 500, and the last of three, index 2, at
    // 1000.
    EXPECT_EQ(bar->value(), 500);
    EXPECT_EQ(panel->Scroll(TQ6CommentsPanel::scBottom, 0), 1000);
    EXPECT_EQ(layout.CommentsTopIndex, 2);
}

TEST_F(CommentsPanelTest, AClickOpensTheSymbolAndSelectsTheComment)
{
    Comment(other, 45000.3, u"Bob", u"elsewhere");
    layout.FillCommentsList();
    const std::vector<CommentCard> cards = panel->Cards();
    ASSERT_EQ(cards.size(), 1u);
    // The card belongs to the symbol that is not active, so the click has to change symbols before
    // it can select.
    panel->MouseDown(Qt::LeftButton, cards[0].rect.center(), Qt::NoModifier, false);
    EXPECT_EQ(layout.GetActiveSymbol(), other);
    EXPECT_TRUE(other->GetObjectList()->IsSelected());
    EXPECT_EQ(other->NumSelected, 1u);
}

} // namespace

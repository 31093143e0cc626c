// The text and comment modes: the object is placed at the snapped release
// through its dialog, one undo step on OK and none on Cancel.
#include "ModeTestSupport.h"

#include "core/objects/DpComment.h"
#include "core/objects/DpScript.h"

#include <QString>

using namespace modetest;

namespace {

// Answers the one-line input with a fixed text, or cancels it.
class InputAnswer : public TKtBoxSink {
public:
    // The object installs itself as the box sink for as long as it lives, and the destructor puts
    // the earlier sink back. Two answers in one test must therefore nest or follow one another in
    // scope.
    explicit InputAnswer(std::u16string text, bool ok = true) : text_(std::move(text)), ok_(ok)
    {
        previous_ = SetBoxSink(this);
    }
    ~InputAnswer() override { SetBoxSink(previous_); }
    TKtBoxAnswer Show(const TKtBoxRequest& request, const TKtBoxAnswer& current) override
    {
        questions.push_back(request.caption + u"|" + request.text);
        // Starting from the current answer keeps whatever this class does not set.
        TKtBoxAnswer a = current;
        a.text = text_;
        a.modalResult = ok_ ? mrOk : mrCancel;
        return a;
    }
    std::vector<std::u16string> questions;

private:
    std::u16string text_;
    bool ok_;
    TKtBoxSink* previous_ = nullptr;
};

class PlaceModes : public ModeFixture {
protected:
    void SetUp() override
    {
        ModeFixture::SetUp();
        // The mode objects are made on the first mouse move, so one is sent before a test picks a
        // mode.
        MoveTo(0, 0);
    }
};

} // namespace

TEST_F(PlaceModes, TextIsRotatedAboutItsInsertionPoint)
{
    engine.SetEditMode(emText);
    engine.TextAngle = 90;
    {
        // The inner block ends the cancelling sink before the accepting one below is installed.
        InputAnswer cancel(u"AB", false);
        ClickAt(30000, 40000);
        EXPECT_EQ(cancel.questions, std::vector<std::u16string>{u"Insert text...|Enter text:"});
    }
    EXPECT_TRUE(Records().empty());
    EXPECT_FALSE(s->UndoList->GetCanUndo());

    InputAnswer answer(u"AB");
    ClickAt(30000, 40000);
    // The text and its lettering as members.
    ASSERT_FALSE(Records().empty());
    // The list is flat: the text record comes first and its members follow it, so the total is one
    // more than its member count.
    EXPECT_EQ(Records().size(), 1 + Records()[0]->NumObjects());
    auto* text = static_cast<const TDpScript*>(Records()[0]);
    ASSERT_TRUE(text->IsText());
    EXPECT_EQ(text->Text(), u"AB");
    EXPECT_EQ(text->GetLayer(), 1);
    const TVorMatrix m = text->GetMatrix();
    // A turn by 90 degrees gives cosine 0 and sine 1 up to rounding. The offset is compared
    // exactly because the insertion point does not move.
    EXPECT_NEAR(m.m11, 0, 1e-12);
    EXPECT_NEAR(m.m12, 1, 1e-12);
    EXPECT_EQ(m.dx, 30000);
    EXPECT_EQ(m.dy, 40000);
    s->UndoList->Undo();
    EXPECT_TRUE(Records().empty());
    EXPECT_FALSE(s->UndoList->GetCanUndo());
}

TEST_F(PlaceModes, CommentDialogOpensWithThePreviousAuthor)
{
    engine.SetEditMode(emComment);
    engine.AuthorName = "eve";
    std::vector<std::string> seen;
    SetDialogHook([&seen](const char* entry, void* settings) {
        auto* c = static_cast<CommentSettings*>(settings);
        // The settings are noted before they are overwritten, so each entry shows what the dialog
        // opened with.
        seen.push_back(std::string(entry) + " " + c->Author + " " + QString::number(c->PositionX, 'f', 6).toStdString() + " " +
                       QString::number(c->PositionY, 'f', 6).toStdString() + " [" + c->Text + "]");
        c->Author = "bob";
        c->Text = "check";
        return true;
    });
    ClickAt(30000, 40000);
    ASSERT_EQ(Records().size(), 1u);
    ASSERT_EQ(Records()[0]->Kind(), okComment);
    // The accepted author goes back to the engine and into the next dialog, while the text does
    // not: the second one opens with "bob" and an empty text.
    EXPECT_EQ(engine.AuthorName, "bob");
    ClickAt(50000, 60000);
    EXPECT_EQ(seen, (std::vector<std::string>{"DoCommentDlg eve 30000.000000 40000.000000 []",
                                              "DoCommentDlg bob 50000.000000 60000.000000 []"}));
    ASSERT_EQ(Records().size(), 2u);
    s->UndoList->Undo();
    EXPECT_EQ(Records().size(), 1u);

    // Cancel adds nothing and opens no undo step.
    s->UndoList->Clear();
    // A hook that returns false stands for Cancel. The list is cleared beforehand because the
    // first comment's step is still on it and would make the last check fail.
    SetDialogHook([](const char*, void*) { return false; });
    ClickAt(70000, 60000);
    EXPECT_EQ(Records().size(), 1u);
    EXPECT_FALSE(s->UndoList->GetCanUndo());
}

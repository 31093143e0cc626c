// Comments and measurements in a layout: the comment's properties command,
// the CIF file that keeps both, and the reports of the formats that do not.
#include "SaveTestSupport.h"
#include "common/StorageAccess.h"
#include "SymbolTestSupport.h"

#include "components/BoxTestSupport.h"
#include "components/DlgComment.h"
#include "components/KtDialogEntries.h"
#include "core/document/Q5Engine.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/document/Q5UndoList.h"
#include "core/objects/DpComment.h"
#include "core/objects/DpMeasurement.h"
#include "foundation/KtDateTime.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <tuple>
#include <string>
#include <vector>

using namespace symtest;

namespace {

using Words = std::vector<uint64_t>;

// The buffer is sized from both text lengths in UTF-16 units, plus one zeroed word after the
// record. Assign gets the texts as bare pointers without their lengths, so neither text may
// contain a zero character.
Words CommentRec(double x, double y, double when, const std::u16string& author, const std::u16string& text)
{
    Words w(TDpComment::RecordLength(static_cast<unsigned>(author.size()), static_cast<unsigned>(text.size())) + 1,
            0);
    reinterpret_cast<TDpComment*>(w.data())->Assign(x, y, when, author.c_str(), text.c_str());
    return w;
}

Words MeasurementRec(double x1, double y1, double x2, double y2)
{
    // Assign writes in place and does not grow the buffer. A fixed six words will do here because
    // a measurement carries no text of varying length.
    Words w(6, 0);
    reinterpret_cast<TDpMeasurement*>(w.data())->Assign(x1, y1, x2, y2);
    return w;
}

// A plain function, so that it can be installed as the dialog's clock. Its fixed result lets the
// time stamp be compared for equality instead of within a tolerance.
QDateTime Opened()
{
    return QDateTime(QDate(2026, 3, 3), QTime(9, 5));
}

// The dialog's clock is static and would outlive a test, so SetUp swaps in the fixed one and
// TearDown puts back what was there. The helpers below hand out records of the layout's first
// symbol, which the layout owns.
class Comments : public testing::Test {
protected:
    void SetUp() override
    {
        layout.AddLayer(0, 0, u"");
        s = layout.Symbols;
        engine.AuthorName = "eve";
        oldClock = TDlgComment::SetClock(Opened);
    }
    void TearDown() override { TDlgComment::SetClock(oldClock); }

    // Tests that go on adding or editing turn this pointer into an offset first and look the
    // record up again later, because the list's storage can move or shift while it changes.
    TVorObject* Add(const Words& w) { return s->AddObject(vorrec::Build([r = Rec(w)] { return r; })).Record(); }
    void SelectOnly(TVorObject* r)
    {
        s->DeSelectAll();
        r->Select();
        // The calls above change flags on records; this brings the symbol's own account of the
        // selection in line with them.
        s->EvaluateSelection();
        // Adding the records is not part of what a test wants to undo, so the history starts empty
        // here.
        s->UndoList->Clear();
    }
    // The cast is unchecked: the caller must pass the offset of a record that is a comment.
    const TDpComment* CommentAt(uint64_t offset) const
    {
        return static_cast<const TDpComment*>(s->Records().Object(offset));
    }

    // Declared before the layout, so it is constructed first and destroyed last.
    TQ5Engine engine;
    TQ5Layout layout;
    TQ5Symbol* s = nullptr;
    TDlgComment::TClock oldClock = nullptr;
};

} // namespace

TEST_F(Comments, EditingIsOneUndoStepStampedWhenTheDialogOpened)
{
    const Words original = CommentRec(1000, 2000, 100.25, u"bob", u"hello");
    // A record in front gives the comment an offset other than that of the first record.
    Add(MeasurementRec(0, 0, 10, 10));
    const uint64_t at = s->Records().Offset(Add(original));
    SelectOnly(vortest::TStorageAccess::At(s, at));
    // This addition is a step of its own beneath the edit. After one Undo the list must still have
    // it to offer, which proves that the edit took one step and no more.
    s->UndoList->NewOperation();
    Add(MeasurementRec(5, 5, 6, 6));
    const Snapshot before = Take(s);

    // Cancel changes nothing, not even the engine's author.
    vortest::OnModal([](TDlgComment* d) {
        d->EditAuthor->setText(QStringLiteral("zed"));
        d->CancelButton->click();
    });
    layout.Properties();
    EXPECT_EQ(Take(s), before);
    EXPECT_EQ(engine.AuthorName, "eve");

    // The dialog shows the engine's author, the comment's text and point.
    vortest::OnModal([](TDlgComment* d) {
        EXPECT_EQ(d->EditAuthor->text(), QStringLiteral("eve"));
        EXPECT_EQ(d->MemoComment->toPlainText(), QStringLiteral("hello"));
        // Lengths are shown divided by 1000: the stored 1000 reads "1", and the "3" typed for y
        // below is stored as 3000.
        EXPECT_EQ(d->EditX->text(), QStringLiteral("1"));
        d->EditY->setText(QStringLiteral("3"));
        d->EditAuthor->setText(QStringLiteral("ann"));
        d->MemoComment->setPlainText(QStringLiteral("first\nsecond"));
        d->OkButton->click();
    });
    layout.Properties();
    // Looked up again by offset, since the longer text changes the record's size. The line break
    // typed as \n is stored as \r\n.
    const TDpComment* c = CommentAt(at);
    ASSERT_EQ(c->Kind(), okComment);
    EXPECT_EQ(c->X(), 1000);
    EXPECT_EQ(c->Y(), 3000);
    EXPECT_EQ(c->Author(), u"ann");
    EXPECT_EQ(c->Text(), u"first\r\nsecond");
    EXPECT_EQ(c->DateTime(), DaysFromDateTime(Opened()));
    EXPECT_TRUE(c->IsSelected());
    // Comments made afterwards are the new author's.
    EXPECT_EQ(engine.AuthorName, "ann");

    s->Undo();
    EXPECT_EQ(Take(s), before);
    ASSERT_TRUE(s->UndoList->GetCanUndo());
}

TEST_F(Comments, OnlyASingleSelectedCommentOpensTheDialog)
{
    int calls = 0;
    // The hook takes the dialog's place: it gets the entry name and the settings, and returning
    // true accepts them as OK would.
    const TKtDialogHook old = SetDialogHook([&calls](const char* entry, void* settings) {
        ++calls;
        EXPECT_STREQ(entry, "DoCommentDlg");
        static_cast<CommentSettings*>(settings)->Text = "changed";
        return true;
    });
    const uint64_t first = s->Records().Offset(Add(CommentRec(0, 0, 1, u"a", u"one")));
    const uint64_t second = s->Records().Offset(Add(CommentRec(5, 5, 1, u"b", u"two")));
    s->DeSelectAll();
    s->Records().Object(first)->Select();
    s->Records().Object(second)->Select();
    s->EvaluateSelection();
    // Called directly on one of the two selected comments, so it is the selection count that keeps
    // the dialog shut.
    vortest::TStorageAccess::At(s, first)->PropertiesDialog(&layout);
    EXPECT_EQ(calls, 0);
    SelectOnly(vortest::TStorageAccess::At(s, first));
    vortest::TStorageAccess::At(s, first)->PropertiesDialog(&layout);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(CommentAt(first)->Text(), u"changed");
    // The hook refers to the local counter and must be gone before that counter is.
    SetDialogHook(old);
}

// What a user saves is what the next session reads: a measurement and
// comments whose texts hold parentheses of every balance survive CIF
// write, read and write byte for byte.
TEST_F(Comments, CifKeepsThemByteForByte)
{
    vortest::TempDir dir;
    vortest::TReport boxes;
    // A grid fine enough for the measurement's half nanometre.
    engine.PolygonGrid = 0.1;
    Add(MeasurementRec(-1500, 0, 2500.5, 3000));
    const std::vector<std::pair<std::u16string, std::u16string>> notes = {
        {u"ann (review", u"see (left) (and right"},
        {u"", u")("},
        {u"b)", u"line one\r\nline (two))"},
        {u"Zo\u00eb", u"\u00fcber \u6f22\u5b57"},
    };
    // Raised by half a day before each record is built, so the four comments carry four different
    // times.
    double when = DaysFromDateTime(Opened());
    for (const auto& [author, text] : notes)
        Add(CommentRec(100, -200, when += 0.5, author, text));
    // A second measurement behind the comments makes the order of mixed kinds part of the
    // comparison.
    Add(MeasurementRec(0, 0, 1, 1));
    const Snapshot original = Take(s);

    const std::filesystem::path first = dir / "first.cif", second = dir / "second.cif";
    ASSERT_TRUE(vortest::Save(layout, first, 1)) << boxes.All();
    EXPECT_EQ(boxes.Unwritten(), "");
    TQ5Layout back;
    ASSERT_TRUE(back.LoadFile(first.string(), 0)) << boxes.All();
    EXPECT_EQ(boxes.All(), "");
    // The symbol is found by its record count, 2 measurements + 4 comments = 6, without assuming
    // where it stands in the loaded list.
    const TQ5Symbol* top = back.Symbols;
    while (top && top->Records().Count() != original.count)
        top = top->Next;
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(Take(top), original);
    ASSERT_TRUE(vortest::Save(back, second, 1)) << boxes.All();
    EXPECT_EQ(vortest::ReadFile(first), vortest::ReadFile(second));

    // GDS-II and OASIS name what they leave out.
    for (const auto& [ext, filter, name] : {std::tuple{".gds", 3, "GDS-II"}, std::tuple{".oas", 2, "OASIS"}}) {
        boxes.Clear();
        ASSERT_TRUE(vortest::Save(layout, dir / (std::string("all") + ext), filter)) << boxes.All();
        EXPECT_EQ(boxes.Unwritten(),
                  std::string("The layout contains 2 measurements that are not written to the ") + name +
                      " file.\nThe layout contains 4 comments that are not written to the " + name + " file.\n");
    }
}

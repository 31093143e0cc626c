/*
 * Drives the circle and ring dialogs by filling a settings record, changing edits and clicking OK
 * or Cancel. The records hold nanometres while the edits show micrometres, so 1500 appears as 1.5.
 * One path goes through DoCircleDlg with a handler registered beforehand; the other builds the
 * dialog directly and hands it the record through DlgInit. A refused entry reaches the
 * RecordingSink as a message, leaves the result at 0 and leaves the record unchanged.
 */
#include "BoxTestSupport.h"

#include "components/DlgCircle.h"
#include "components/KtDialogEntries.h"
#include "foundation/KtLayer.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using vortest::OnModal;
using vortest::RecordingSink;

namespace {

class CircleDialogs : public testing::Test {
protected:
    void SetUp() override
    {
        a = std::make_unique<TQ5Layer>(3, 30, 0, "Metal 1", -1, -1, -1, 0, true);
        b = std::make_unique<TQ5Layer>(7, 70, 0, "Poly", -1, -1, -1, 0, true);
        // The fixture's pointers own both layers and Next merely links them. Combo index 0 is
        // therefore layer 3 and index 1 is layer 7.
        a->Next = b.get();
        c.CenterX = 1500;
        c.CenterY = -2000;
        // Has more digits than the edit shows: 1.2345678 is cut to 1.234568, so OK writes back
        // 1234.568.
        c.Radius = 1234.5678;
        c.LayerId = 7;
        c.Layers = a.get();
        r.CenterX = 0;
        r.CenterY = 0;
        r.Radius = 10000;
        r.Width = 2000;
        r.Segments = 72;
        r.LayerId = 3;
        r.Layers = a.get();
    }

    std::unique_ptr<TQ5Layer> a, b;
    CircleSettings c;
    RingSettings r;
};

} // namespace

TEST_F(CircleDialogs, CircleShowsAndReturnsItsRecordThroughTheEntry)
{
    vortest::VisibleMainForm main;
    OnModal([](TDlgCircle* dlg) {
        EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Circle properties..."));
        EXPECT_EQ(dlg->HelpContext(), 4040);
        EXPECT_EQ(dlg->EditX->text(), QStringLiteral("1.5"));
        EXPECT_EQ(dlg->EditY->text(), QStringLiteral("-2"));
        EXPECT_EQ(dlg->EditR->text(), QStringLiteral("1.234568"));
        EXPECT_EQ(dlg->LayerCombo->currentText(), QStringLiteral("Poly"));
        dlg->OkButton->click();
    });
    // Runs the dialog to its end, so the handler has to be registered before this call.
    EXPECT_TRUE(DoCircleDlg(&c));
    // Unchanged lengths come back through their micrometre texts.
    EXPECT_DOUBLE_EQ(c.Radius, 1234.568);
    EXPECT_EQ(c.CenterX, 1500);
    EXPECT_EQ(c.LayerId, 7);

    OnModal([](TDlgCircle* dlg) {
        dlg->EditR->setText(QStringLiteral("99"));
        dlg->CancelButton->click();
    });
    EXPECT_FALSE(DoCircleDlg(&c));
    EXPECT_DOUBLE_EQ(c.Radius, 1234.568);
}

TEST_F(CircleDialogs, CircleTakesAnyRadiusButNoText)
{
    RecordingSink sink;
    TDlgCircle dlg(nullptr);
    dlg.DlgInit(&c);
    // A valid change beside the bad radius: CenterX must still be 1500 afterwards, because one bad
    // field holds back the whole record.
    dlg.EditX->setText(QStringLiteral("2"));
    dlg.EditR->setText(QStringLiteral("abc"));
    dlg.OkButton->click();
    EXPECT_EQ(dlg.result(), 0);
    ASSERT_EQ(sink.requests.size(), 1u);
    EXPECT_EQ(sink.requests[0].text, u"'abc' is not a valid number");
    EXPECT_EQ(sink.requests[0].helpContext, 4040);
    EXPECT_EQ(c.CenterX, 1500);

    // The dialog is still open and EditX still says 2, which is why this second OK also moves
    // CenterX to 2000.
    dlg.EditR->setText(QStringLiteral("0"));
    dlg.LayerCombo->setCurrentIndex(0);
    dlg.OkButton->click();
    EXPECT_EQ(dlg.result(), mrOk);
    EXPECT_EQ(c.Radius, 0);
    EXPECT_EQ(c.CenterX, 2000);
    EXPECT_EQ(c.LayerId, 3);
}

TEST_F(CircleDialogs, RingSegmentCounts)
{
    const struct {
        const char* typed;
        // Fractions round to the nearest count, with 12.5 going up to 13, and anything below 1
        // becomes 1.
        int segments;
    } cases[] = {{"12.5", 13}, {"72", 72}, {"0", 1}, {"-5", 1}};
    for (const auto& k : cases) {
        TDlgRing dlg(nullptr);
        dlg.DlgInit(&r);
        // The record carries over between passes, so the dialogs open with 72, 13, 72 and 1 in
        // turn.
        EXPECT_EQ(dlg.EditNum->text(), QString::number(r.Segments));
        dlg.EditNum->setText(QString::fromLatin1(k.typed));
        dlg.OkButton->click();
        EXPECT_EQ(dlg.result(), mrOk) << k.typed;
        EXPECT_EQ(r.Segments, k.segments) << k.typed;
    }
}

TEST_F(CircleDialogs, RingShowsAndReturnsItsRecord)
{
    RecordingSink sink;
    TDlgRing dlg(nullptr);
    dlg.DlgInit(&r);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Ring properties..."));
    EXPECT_EQ(dlg.HelpContext(), 4055);
    EXPECT_EQ(dlg.EditR->text(), QStringLiteral("10"));
    EXPECT_EQ(dlg.EditW->text(), QStringLiteral("2"));
    EXPECT_EQ(dlg.LayerCombo->currentText(), QStringLiteral("Metal 1"));

    // A comma serves as the decimal sign: once the count is valid too, this comes back as 1500.
    dlg.EditW->setText(QStringLiteral("1,5"));
    dlg.EditNum->setText(QStringLiteral("many"));
    dlg.OkButton->click();
    EXPECT_EQ(dlg.result(), 0);
    ASSERT_EQ(sink.requests.size(), 1u);
    EXPECT_EQ(sink.requests[0].text, u"'many' is not a valid number");
    EXPECT_EQ(r.Width, 2000);

    dlg.EditNum->setText(QStringLiteral("36"));
    dlg.EditR->setText(QStringLiteral("-3"));
    dlg.LayerCombo->setCurrentIndex(1);
    dlg.OkButton->click();
    EXPECT_EQ(dlg.result(), mrOk);
    // Widths and radii are the ring's business: they come back as typed.
    EXPECT_EQ(r.Radius, -3000);
    EXPECT_EQ(r.Width, 1500);
    EXPECT_EQ(r.Segments, 36);
    EXPECT_EQ(r.LayerId, 7);
}

/*
 * Checks the regular polygon dialog and the arithmetic under it, which converts a first node
 * between a point and a radius with an angle about the centre. The dialog tests load a record
 * through DlgInit, work the widgets as a user would and read the record back after OK. Coordinates
 * in the record are 1000 times the figures in the edits, so 10000 shows as 10. The choice between
 * the vertex form and the radius-angle form is static in TDlgRPoly and outlives a dialog, so the
 * fixture sets it before each test.
 */
#include "BoxTestSupport.h"

#include "common/TestSupport.h"
#include "components/DlgRPoly.h"
#include "components/KtButtonGroup.h"
#include "components/KtDialogEntries.h"
#include "foundation/KtLayer.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

using vortest::OnModal;
using vortest::RecordingSink;

TEST(RPolyArithmetic, RadiusAndAngleOfTheFirstNode)
{
    // Angles are in degrees, counterclockwise from the positive x axis, and reach 180 on either
    // side: (-10, -10) gives -135, not 225, and (-10, 0) gives 180. A node on the centre has no
    // direction and must give 0 for both values.
    const struct {
        double vx, vy, radius, angle;
    } cases[] = {{10, 0, 10, 0}, {0, 10, 10, 90}, {-10, -10, 14.142135623730951, -135}, {0, 0, 0, 0},
                 {-10, 0, 10, 180}};
    for (const auto& c : cases) {
        // Starting from -1 shows that both outputs are written, even for the zero vector, where 0
        // is the expected answer.
        double r = -1, a = -1;
        RPolyRadiusAngle(0, 0, c.vx, c.vy, &r, &a);
        EXPECT_NEAR(r, c.radius, 1e-12) << c.vx << "," << c.vy;
        EXPECT_NEAR(a, c.angle, 1e-12) << c.vx << "," << c.vy;
    }
    double vx = 0, vy = 0;
    RPolyVertex(1000, 2000, 500, 90, &vx, &vy);
    EXPECT_NEAR(vx, 1000, 1e-9);
    EXPECT_NEAR(vy, 2500, 1e-9);
    // There and back: the vertex computed from 10 at -135 degrees must yield the same radius and
    // angle again.
    RPolyVertex(0, 0, 10, -135, &vx, &vy);
    double r = 0, a = 0;
    RPolyRadiusAngle(0, 0, vx, vy, &r, &a);
    EXPECT_NEAR(r, 10, 1e-12);
    EXPECT_NEAR(a, -135, 1e-12);
}

namespace {

class RPolyDialog : public testing::Test {
protected:
    void SetUp() override
    {
        TDlgRPoly::SetVertexFlag(true);
        a = std::make_unique<TQ5Layer>(3, 30, 0, "Metal 1", -1, -1, -1, 0, true);
        b = std::make_unique<TQ5Layer>(7, 70, 0, "Poly", -1, -1, -1, 0, true);
        // The list is linked by plain pointers while the fixture owns both layers, so s.Layers is
        // valid only as long as the fixture lives.
        a->Next = b.get();
        s.CenterX = 0;
        s.CenterY = 0;
        s.VertexX = 10000;
        s.VertexY = 0;
        s.Nodes = 6;
        // The id of the second layer, so that "Poly" in the combo proves a lookup by id and not
        // just the first entry.
        s.LayerId = 7;
        s.Layers = a.get();
    }

    std::unique_ptr<TQ5Layer> a, b;
    RPolySettings s;
};

} // namespace

TEST_F(RPolyDialog, RadiusAndAngleFormMovesTheFirstNode)
{
    TDlgRPoly dlg(nullptr);
    dlg.DlgInit(&s);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Regular polygon properties..."));
    EXPECT_EQ(dlg.HelpContext(), 4025);
    EXPECT_TRUE(dlg.ButtonNodes->isChecked());
    EXPECT_EQ(dlg.EditR->text(), QStringLiteral("10"));
    EXPECT_EQ(dlg.EditA->text(), QStringLiteral("0"));
    // In the vertex form radius and angle are results, so their edits are locked; the other form
    // locks the vertex instead.
    EXPECT_FALSE(dlg.EditR->isEnabled());
    EXPECT_TRUE(dlg.EditX2->isEnabled());
    EXPECT_EQ(dlg.EditNodes->text(), QStringLiteral("6"));
    EXPECT_EQ(dlg.LayerCombo->currentText(), QStringLiteral("Poly"));

    dlg.ButtonRA->click();
    EXPECT_FALSE(TDlgRPoly::VertexFlag());
    EXPECT_TRUE(dlg.EditR->isEnabled());
    EXPECT_FALSE(dlg.EditX2->isEnabled());
    // Setting the text recomputes the vertex at once: 10 at 90 degrees is (0, 10). The tiny
    // remainder of the cosine must still show as a plain 0.
    dlg.EditA->setText(QStringLiteral("90"));
    EXPECT_EQ(dlg.EditX2->text(), QStringLiteral("0"));
    EXPECT_EQ(dlg.EditY2->text(), QStringLiteral("10"));
    dlg.EditR->setText(QStringLiteral("5"));
    EXPECT_EQ(dlg.EditY2->text(), QStringLiteral("5"));
    // The centre edits are read only by OK in this form.
    dlg.EditX1->setText(QStringLiteral("1"));
    // A centre applied at once would have moved this to 1.
    EXPECT_EQ(dlg.EditX2->text(), QStringLiteral("0"));
    dlg.EditR->setText(QStringLiteral("10"));
    dlg.EditX1->setText(QStringLiteral("0"));
    dlg.OkButton->click();
    EXPECT_EQ(dlg.result(), mrOk);
    EXPECT_NEAR(s.VertexX, 0, 1e-9);
    EXPECT_NEAR(s.VertexY, 10000, 1e-9);
    EXPECT_EQ(s.Nodes, 6);
}

TEST_F(RPolyDialog, VertexFormFollowsEveryKeystroke)
{
    TDlgRPoly dlg(nullptr);
    dlg.DlgInit(&s);
    dlg.show();
    dlg.activateWindow();
    // Focus and typed keys need an active window, so the test stops here if the window system does
    // not grant one.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg, vortest::kEventWaitMs));
    dlg.EditX1->setFocus();
    dlg.EditX1->clear();
    // The vertex stays at x = 10. After "1" the centre is 1 and the radius 9; after "2" it is 12,
    // so the node lies 2 to the left, at 180 degrees.
    QTest::keyClick(dlg.EditX1, Qt::Key_1);
    EXPECT_EQ(dlg.EditR->text(), QStringLiteral("9"));
    QTest::keyClick(dlg.EditX1, Qt::Key_2);
    EXPECT_EQ(dlg.EditR->text(), QStringLiteral("2"));
    EXPECT_EQ(dlg.EditA->text(), QStringLiteral("180"));
    // Rewriting the derived edits must not take the focus from the field being typed in.
    EXPECT_TRUE(dlg.EditX1->hasFocus());

    dlg.EditX1->setText(QStringLiteral("0"));
    dlg.EditX2->setText(QStringLiteral("-10"));
    dlg.EditY2->setText(QStringLiteral("-10"));
    EXPECT_EQ(dlg.EditA->text(), QStringLiteral("-135"));
    dlg.EditX2->setText(QStringLiteral("0"));
    dlg.EditY2->setText(QStringLiteral("0"));
    EXPECT_EQ(dlg.EditR->text(), QStringLiteral("0"));
    EXPECT_EQ(dlg.EditA->text(), QStringLiteral("0"));
}

TEST_F(RPolyDialog, NodeCountArrowsAndTypedCounts)
{
    // The arrows step between 3 and 30000.
    s.Nodes = 40000;
    {
        TDlgRPoly dlg(nullptr);
        dlg.DlgInit(&s);
        // A count above the arrows' range is already cut to 30000 when the dialog loads it.
        EXPECT_EQ(dlg.EditNodes->text(), QStringLiteral("30000"));
        dlg.UpButton->click();
        EXPECT_EQ(dlg.EditNodes->text(), QStringLiteral("30000"));
        dlg.DownButton->click();
        EXPECT_EQ(dlg.EditNodes->text(), QStringLiteral("29999"));
        // The typed 2 lies below the arrows' range. The step to 4 is what raising it to 3 and then
        // adding one gives.
        dlg.EditNodes->setText(QStringLiteral("2"));
        dlg.UpButton->click();
        EXPECT_EQ(dlg.EditNodes->text(), QStringLiteral("4"));
        dlg.OkButton->click();
    }
    EXPECT_EQ(s.Nodes, 4);
    // A typed count goes back as typed, up to what the record keeps: the
    // polygon raises a small one itself.
    for (const char* typed : {"2", "7201", "65535"}) {
        // Each pass loads the count the previous one stored, so the dialog must also open on
        // counts such as 2 and 7201.
        TDlgRPoly dlg(nullptr);
        dlg.DlgInit(&s);
        dlg.EditNodes->setText(QString::fromLatin1(typed));
        dlg.OkButton->click();
        EXPECT_EQ(s.Nodes, std::atoi(typed));
    }
    // More than the record keeps is refused with a word, not cut unseen.
    RecordingSink sink;
    TDlgRPoly dlg(nullptr);
    dlg.DlgInit(&s);
    dlg.EditNodes->setText(QStringLiteral("65536"));
    dlg.OkButton->click();
    // A result of 0 means the dialog has not been closed; the record still holds 65535 from the
    // last pass of the loop.
    EXPECT_EQ(dlg.result(), 0);
    EXPECT_EQ(s.Nodes, 65535);
    ASSERT_EQ(sink.requests.size(), 1u);
    EXPECT_EQ(sink.requests[0].text, u"A regular polygon has at most 65535 nodes.");
}

TEST_F(RPolyDialog, UnreadableFieldsKeepTheDialogOpen)
{
    RecordingSink sink;
    TDlgRPoly dlg(nullptr);
    dlg.DlgInit(&s);
    dlg.EditY2->setText(QStringLiteral("1..2"));
    // A readable change next to the unreadable one: OK must write all or nothing, so CenterX stays
    // 0 and does not become 3000.
    dlg.EditX1->setText(QStringLiteral("3"));
    dlg.OkButton->click();
    EXPECT_EQ(dlg.result(), 0);
    ASSERT_EQ(sink.requests.size(), 1u);
    EXPECT_EQ(sink.requests[0].text, u"'1..2' is not a valid number");
    EXPECT_EQ(sink.requests[0].helpContext, 4025);
    EXPECT_EQ(s.CenterX, 0);

    dlg.ButtonRA->click();
    // An infinite angle is refused with the same message as malformed text.
    dlg.EditA->setText(QStringLiteral("-INF"));
    dlg.OkButton->click();
    EXPECT_EQ(dlg.result(), 0);
    ASSERT_EQ(sink.requests.size(), 2u);
    EXPECT_EQ(sink.requests[1].text, u"'-INF' is not a valid number");
    dlg.EditA->setText(QStringLiteral("0"));
    dlg.EditNodes->setText(QStringLiteral("six"));
    dlg.OkButton->click();
    ASSERT_EQ(sink.requests.size(), 3u);
    EXPECT_EQ(sink.requests[2].text, u"'six' is not a valid number");
    EXPECT_EQ(s.Nodes, 6);
    EXPECT_EQ(s.CenterX, 0);
}

TEST_F(RPolyDialog, TheLastFormIsOfferedAgain)
{
    vortest::VisibleMainForm main;
    // The callback has to be set up before DoRPolyDlg, because that call returns only after the
    // dialog has closed.
    OnModal([](TDlgRPoly* dlg) {
        QTest::keyClick(dlg->NRAButtons, Qt::Key_Down);   // to the radius-angle form
        dlg->LayerCombo->setCurrentIndex(0);
        dlg->OkButton->click();
    });
    EXPECT_TRUE(DoRPolyDlg(&s));
    EXPECT_EQ(s.LayerId, 3);
    EXPECT_FALSE(TDlgRPoly::VertexFlag());

    const RPolySettings before = s;
    // Noted inside the callback and checked after it, since the dialog can be inspected only while
    // it runs.
    bool radiusAngle = false;
    OnModal([&](TDlgRPoly* dlg) {
        radiusAngle = dlg->ButtonRA->isChecked() && dlg->EditR->isEnabled();
        dlg->EditR->setText(QStringLiteral("99"));
        dlg->CancelButton->click();
    });
    EXPECT_FALSE(DoRPolyDlg(&s));
    EXPECT_TRUE(radiusAngle);
    EXPECT_EQ(s.VertexX, before.VertexX);
}

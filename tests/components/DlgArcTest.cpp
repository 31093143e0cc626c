/*
 * Checks the arithmetic and the behaviour of the arc and arc-wire property dialogs. Two free
 * functions convert an arc between its end points and its radii with angles, and the dialogs offer
 * both descriptions as two forms of the same data. A dialog test fills a settings record, passes
 * it to DlgInit, edits controls, clicks OK or Cancel and then looks at the record. The form that
 * opens depends on a static flag per dialog class, which outlives the dialog, so the fixture
 * resets it around each test. Lengths in the records are 1000 times those in the edits: 10000
 * shows as 10.
 */
#include "BoxTestSupport.h"

#include "common/TestSupport.h"
#include "components/DlgArc.h"
#include "components/KtButtonGroup.h"
#include "components/KtDialogEntries.h"
#include "foundation/KtLayer.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

using vortest::OnModal;
using vortest::RecordingSink;

// CalcRandA turns both points into a radius and an angle in degrees about the centre. For the
// offset (-3000, -3000) the radius is sqrt(18000000) = 4242.64 and the angle is -135, so angles
// below the X axis come out negative.
TEST(ArcArithmetic, RadiiAndAnglesOfThePoints)
{
    // A point on the centre has no direction, and angle 0 is expected for it. The negative zeros
    // need their own case because atan2(-0.0, -0.0) is -180 degrees, not 0.
    const struct {
        double x, y, radius, angle;
    } cases[] = {{10000, 0, 10000, 0},     {0, 10000, 10000, 90},  {-10000, 0, 10000, 180},
                 {0, -10000, 10000, -90}, {-3000, -3000, 4242.640687119285, -135},
                 {0, 0, 0, 0},             {-0.0, -0.0, 0, 0}};
    for (const auto& c : cases) {
        // The end point is the begin point moved by 1000 in X. With the centre at 1000 the end
        // point therefore has the offset (x, y), and with the centre at 0 the begin point has it,
        // so one table serves both halves of the result. CenterY keeps its default, which must be
        // 0 for the expected values to hold.
        TArcDlgGeometry g;
        g.BeginX = c.x;
        g.BeginY = c.y;
        g.EndX = c.x + 1000;
        g.EndY = c.y;
        g.CenterX = 1000;
        CalcRandA(&g);
        EXPECT_NEAR(g.EndRadius, c.radius, 1e-9) << c.x << "," << c.y;
        EXPECT_NEAR(g.EndAngle, c.angle, 1e-12) << c.x << "," << c.y;
        g.CenterX = 0;
        CalcRandA(&g);
        EXPECT_NEAR(g.StartRadius, c.radius, 1e-9) << c.x << "," << c.y;
        EXPECT_NEAR(g.StartAngle, c.angle, 1e-12) << c.x << "," << c.y;
    }
}

// CalcNodes goes the other way, and its second argument selects the constant radius. With true the
// end point uses the start radius: 1000 + 10000 * cos(180) = -9000. With false it uses its own:
// 1000 - 20000 = -19000.
TEST(ArcArithmetic, PointsFromRadiiAndAngles)
{
    TArcDlgGeometry g;
    g.CenterX = 1000;
    g.CenterY = 2000;
    g.StartRadius = 10000;
    g.StartAngle = 90;
    g.EndRadius = 20000;
    g.EndAngle = 180;
    CalcNodes(&g, true);
    EXPECT_NEAR(g.BeginX, 1000, 1e-9);
    EXPECT_NEAR(g.BeginY, 12000, 1e-9);
    EXPECT_NEAR(g.EndX, -9000, 1e-9);
    EXPECT_NEAR(g.EndY, 2000, 1e-9);
    // The constant radius must not overwrite the stored end radius, since the next call with false
    // still needs the 20000.
    EXPECT_EQ(g.EndRadius, 20000);
    CalcNodes(&g, false);
    EXPECT_NEAR(g.EndX, -19000, 1e-9);
    EXPECT_NEAR(g.EndY, 2000, 1e-9);
    // And back again.
    CalcRandA(&g);
    EXPECT_NEAR(g.StartRadius, 10000, 1e-9);
    EXPECT_NEAR(g.StartAngle, 90, 1e-12);
    EXPECT_NEAR(g.EndRadius, 20000, 1e-9);
    EXPECT_NEAR(g.EndAngle, 180, 1e-12);
}

// The two classes must not share one static flag, for instance through their common base. The
// flags are set to opposite values both ways round, and both are true again at the end for the
// tests that run later.
TEST(ArcArithmetic, EachDialogRemembersItsOwnForm)
{
    TDlgArc::SetNodeFlag(true);
    TDlgArcWire::SetNodeFlag(true);
    TDlgArc::SetNodeFlag(false);
    EXPECT_FALSE(TDlgArc::NodeFlag());
    EXPECT_TRUE(TDlgArcWire::NodeFlag());
    TDlgArcWire::SetNodeFlag(false);
    TDlgArc::SetNodeFlag(true);
    EXPECT_TRUE(TDlgArc::NodeFlag());
    EXPECT_FALSE(TDlgArcWire::NodeFlag());
    TDlgArcWire::SetNodeFlag(true);
}

namespace {

// Supplies one arc record and one arc-wire record over the same two layers. The records hold raw
// pointers into the layer list, while the fixture owns the layers, so they stay alive for the
// whole test.
class ArcDialog : public testing::Test {
protected:
    void SetUp() override
    {
        // The flags are static and keep what an earlier test left, so each test starts from the
        // node form.
        TDlgArc::SetNodeFlag(true);
        TDlgArcWire::SetNodeFlag(true);
        a = std::make_unique<TQ5Layer>(3, 30, 0, "Metal 1", -1, -1, -1, 0, true);
        b = std::make_unique<TQ5Layer>(7, 70, 0, "Poly", -1, -1, -1, 0, true);
        // The list order gives the combo box order: index 0 is Metal 1 with id 3, index 1 is Poly
        // with id 7.
        a->Next = b.get();
        // A quarter circle about the origin, from (10000, 0) to (0, 10000). Both radii are 10000
        // and the angles are 0 and 90.
        s.BeginX = 10000;
        s.EndY = 10000;
        s.ConstantRadius = true;
        s.Segments = 36;
        s.LayerId = 7;
        s.Layers = a.get();
        w.BeginX = 10000;
        w.EndY = 10000;
        w.Width = 2000;
        w.ConstantRadius = true;
        w.Clockwise = true;
        w.EndStyle = 1;
        w.Segments = 72;
        w.LayerId = 3;
        w.Layers = a.get();
    }
    void TearDown() override
    {
        TDlgArc::SetNodeFlag(true);
        TDlgArcWire::SetNodeFlag(true);
    }

    // Which of the two forms' controls a dialog shows.
    static bool ShowsNodeForm(const TDlgArcBase& dlg)
    {
        // isVisibleTo tells whether a control would be visible if the dialog were shown, so this
        // also works on dialogs that were never shown.
        return dlg.EditXB->isVisibleTo(&dlg) && dlg.EditYE->isVisibleTo(&dlg) && dlg.LabelBegin->isVisibleTo(&dlg)
            && !dlg.EditRB->isVisibleTo(&dlg) && !dlg.EditAE->isVisibleTo(&dlg)
            && !dlg.LabelEndRadius->isVisibleTo(&dlg);
    }
    static bool ShowsAngleForm(const TDlgArcBase& dlg)
    {
        // Tests its own controls instead of negating ShowsNodeForm, so a dialog that mixes the two
        // forms fails both checks.
        return !dlg.EditXB->isVisibleTo(&dlg) && !dlg.EditYE->isVisibleTo(&dlg) && !dlg.LabelEnd->isVisibleTo(&dlg)
            && dlg.EditRB->isVisibleTo(&dlg) && dlg.EditAE->isVisibleTo(&dlg) && dlg.LabelStartAngle->isVisibleTo(&dlg);
    }

    std::unique_ptr<TQ5Layer> a, b;
    ArcSettings s;
    ArcWireSettings w;
};

} // namespace

TEST_F(ArcDialog, OpensWithPointsRadiiAndAngles)
{
    TDlgArc dlg(nullptr);
    dlg.DlgInit(&s);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Arc properties..."));
    EXPECT_EQ(dlg.HelpContext(), 4045);
    EXPECT_TRUE(ShowsNodeForm(dlg));
    EXPECT_TRUE(dlg.BtnNodes->isChecked());
    EXPECT_TRUE(dlg.NAButtons->isEnabled());
    EXPECT_EQ(dlg.EditXB->text(), QStringLiteral("10"));
    EXPECT_EQ(dlg.EditYE->text(), QStringLiteral("10"));
    EXPECT_EQ(dlg.EditRB->text(), QStringLiteral("10"));
    EXPECT_EQ(dlg.EditAB->text(), QStringLiteral("0"));
    EXPECT_EQ(dlg.EditRE->text(), QStringLiteral("10"));
    EXPECT_EQ(dlg.EditAE->text(), QStringLiteral("90"));
    // With a constant radius the end radius is not free, so its edit is locked and repeats the
    // start radius.
    EXPECT_FALSE(dlg.EditRE->isEnabled());
    EXPECT_TRUE(dlg.RB_CCW->isChecked());
    EXPECT_TRUE(dlg.RB_CR->isChecked());
    EXPECT_EQ(dlg.EditNum->text(), QStringLiteral("36"));
    EXPECT_EQ(dlg.LabelSegments->text(), QStringLiteral("Number of segments:"));
    EXPECT_EQ(dlg.ComboLayers->currentText(), QStringLiteral("Poly"));

    // Switching the form writes the static flag at once, without waiting for OK.
    dlg.BtnAngles->click();
    EXPECT_TRUE(ShowsAngleForm(dlg));
    EXPECT_FALSE(TDlgArc::NodeFlag());
    // "Variable" shows the end point's own radius and frees its edit.
    s.EndY = 20000;
    // The end point now lies at radius 20 while the record still says constant radius. The edit
    // therefore shows the start radius 10 until "Variable" is chosen, and the end point's own 20
    // must still be there to come back.
    TDlgArc other(nullptr);
    other.DlgInit(&s);
    EXPECT_TRUE(ShowsAngleForm(other));
    EXPECT_EQ(other.EditRE->text(), QStringLiteral("10"));
    other.RB_VR->click();
    EXPECT_TRUE(other.EditRE->isEnabled());
    EXPECT_EQ(other.EditRE->text(), QStringLiteral("20"));
    other.RB_CR->click();
    EXPECT_FALSE(other.EditRE->isEnabled());
    EXPECT_EQ(other.EditRE->text(), QStringLiteral("10"));
}

// The end point is built from angle 180 and a typed end radius of 20. The constant rule ignores
// that radius and takes the start radius, giving X = -10000; the variable rule uses it, giving
// -20000.
TEST_F(ArcDialog, AngleFormBuildsTheEndPointByTheRadiusRule)
{
    const struct {
        bool constant;
        double endX;
    } cases[] = {{true, -10000}, {false, -20000}};
    for (const auto& c : cases) {
        TDlgArc::SetNodeFlag(false);
        TDlgArc dlg(nullptr);
        dlg.DlgInit(&s);
        (c.constant ? dlg.RB_CR : dlg.RB_VR)->click();
        dlg.EditAE->setText(QStringLiteral("180"));
        // setText also works on the disabled edit of the constant case, which shows that the typed
        // value is ignored there.
        dlg.EditRE->setText(QStringLiteral("20"));
        dlg.OkButton->click();
        EXPECT_EQ(dlg.result(), mrOk);
        EXPECT_NEAR(s.EndX, c.endX, 1e-3) << c.constant;
        EXPECT_NEAR(s.EndY, 0, 1e-3) << c.constant;
        EXPECT_NEAR(s.BeginX, 10000, 1e-3);
        EXPECT_EQ(s.ConstantRadius, c.constant);
        EXPECT_FALSE(TDlgArc::NodeFlag());
        // OK has written the new end point into the shared record, so the quarter circle is put
        // back for the next case.
        s.EndX = 0;
        s.EndY = 10000;
    }
}

TEST_F(ArcDialog, BothFormsFollowWhatWasTypedLast)
{
    TDlgArc dlg(nullptr);
    dlg.DlgInit(&s);
    // Focus and typed keys need a shown, active window, so the test stops here if the window does
    // not become active.
    dlg.show();
    dlg.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg, vortest::kEventWaitMs));
    // The begin point typed in the node form shows in the angle form ...
    dlg.EditYB->setFocus();
    // Without the selection the typed 10 would be added to the existing text instead of replacing
    // it.
    dlg.EditYB->selectAll();
    QTest::keyClicks(dlg.EditYB, QStringLiteral("10"));
    // The begin point is now (10, 10): radius sqrt(200) = 14.142136 and angle 45.
    EXPECT_EQ(dlg.EditRB->text(), QStringLiteral("14.142136"));
    EXPECT_EQ(dlg.EditAB->text(), QStringLiteral("45"));
    // ... and the constant radius follows the start radius there.
    EXPECT_EQ(dlg.EditRE->text(), QStringLiteral("14.142136"));
    dlg.BtnAngles->click();
    EXPECT_TRUE(ShowsAngleForm(dlg));
    EXPECT_TRUE(dlg.NAButtons->hasFocus());
    dlg.OkButton->click();
    EXPECT_EQ(dlg.result(), mrOk);
    // OK in the angle form keeps the begin point typed in the node form. The end point stays at 90
    // degrees but moves out to the start radius, hence Y = 14142.136.
    EXPECT_NEAR(s.BeginX, 10000, 1e-3);
    EXPECT_NEAR(s.BeginY, 10000, 1e-3);
    EXPECT_NEAR(s.EndX, 0, 1e-3);
    EXPECT_NEAR(s.EndY, 14142.136, 1e-3);

    // Radius and angle typed in the angle form move the points; a centre
    // typed there carries them along.
    TDlgArc again(nullptr);
    // The first dialog's OK changed the record, so the quarter circle is restored before DlgInit
    // reads it.
    s.BeginX = 10000;
    s.BeginY = 0;
    s.EndX = 0;
    s.EndY = 10000;
    again.DlgInit(&s);
    ASSERT_TRUE(ShowsAngleForm(again));
    // Radius 5 at -90 degrees puts the begin point at (0, -5). The end point keeps its 90 degrees
    // and follows the constant radius to (0, 5).
    again.EditRB->setText(QStringLiteral("5"));
    again.EditAB->setText(QStringLiteral("-90"));
    EXPECT_EQ(again.EditXB->text(), QStringLiteral("0"));
    EXPECT_EQ(again.EditYB->text(), QStringLiteral("-5"));
    EXPECT_EQ(again.EditYE->text(), QStringLiteral("5"));
    // In the angle form a new centre leaves radii and angles alone and shifts the points, so the
    // begin X goes from 0 to 1.
    again.EditX->setText(QStringLiteral("1"));
    EXPECT_EQ(again.EditXB->text(), QStringLiteral("1"));
    EXPECT_EQ(again.EditRB->text(), QStringLiteral("5"));
    again.BtnNodes->click();
    again.OkButton->click();
    EXPECT_EQ(again.result(), mrOk);
    EXPECT_NEAR(s.CenterX, 1000, 1e-3);
    EXPECT_NEAR(s.BeginX, 1000, 1e-3);
    EXPECT_NEAR(s.BeginY, -5000, 1e-3);
    EXPECT_NEAR(s.EndX, 1000, 1e-3);
    EXPECT_NEAR(s.EndY, 5000, 1e-3);
}

// A count below 1 is raised to 1 and a fraction is rounded. 12.5 must give 13, which rounding
// halves to even would not do.
TEST_F(ArcDialog, SegmentCountsAndUnreadableFields)
{
    const struct {
        const char* typed;
        int segments;
    } cases[] = {{"0", 1}, {"-5", 1}, {"12.5", 13}, {"100000", 100000}};
    for (const auto& c : cases) {
        TDlgArc dlg(nullptr);
        dlg.DlgInit(&s);
        dlg.EditNum->setText(QString::fromLatin1(c.typed));
        dlg.OkButton->click();
        EXPECT_EQ(s.Segments, c.segments) << c.typed;
    }

    RecordingSink sink;
    const ArcSettings before = s;
    // One dialog takes both refusals: a failed OK leaves the result at 0 and the dialog usable for
    // another try.
    TDlgArc dlg(nullptr);
    dlg.DlgInit(&s);
    dlg.EditXE->setText(QStringLiteral("x"));
    dlg.OkButton->click();
    EXPECT_EQ(dlg.result(), 0);
    // The first bad field is repaired so that the begin angle alone can cause the second message.
    dlg.EditXE->setText(QStringLiteral("0"));
    dlg.BtnAngles->click();
    dlg.EditAB->setText(QStringLiteral("INF"));
    dlg.OkButton->click();
    EXPECT_EQ(dlg.result(), 0);
    ASSERT_EQ(sink.requests.size(), 2u);
    EXPECT_EQ(sink.requests[0].text, u"'x' is not a valid number");
    EXPECT_EQ(sink.requests[0].helpContext, 4045);
    EXPECT_EQ(sink.requests[1].text, u"'INF' is not a valid number");
    EXPECT_EQ(s.BeginX, before.BeginX);
    EXPECT_EQ(s.Segments, before.Segments);
}

TEST_F(ArcDialog, ArcWireWidthAndEndStyle)
{
    TDlgArcWire dlg(nullptr);
    dlg.DlgInit(&w);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Arc-wire properties..."));
    EXPECT_EQ(dlg.HelpContext(), 4050);
    EXPECT_EQ(dlg.LabelSegments->text(), QStringLiteral("Number of segments per 360 degrees:"));
    EXPECT_EQ(dlg.EditW->text(), QStringLiteral("2"));
    EXPECT_TRUE(dlg.RadioFlat->isChecked());
    EXPECT_TRUE(dlg.RB_CW->isChecked());
    EXPECT_EQ(dlg.ComboLayers->currentText(), QStringLiteral("Metal 1"));
    // The sign of a width is dropped: -3 is stored as 3000.
    dlg.EditW->setText(QStringLiteral("-3"));
    dlg.RadioExtended->click();
    dlg.RB_CCW->click();
    dlg.ComboLayers->setCurrentIndex(1);
    dlg.OkButton->click();
    EXPECT_EQ(dlg.result(), mrOk);
    EXPECT_EQ(w.Width, 3000);
    EXPECT_EQ(w.EndStyle, 2);
    EXPECT_FALSE(w.Clockwise);
    EXPECT_EQ(w.LayerId, 7);
    EXPECT_EQ(w.Segments, 72);

    // An end style that is none of the three opens as round.
    w.EndStyle = 5;
    // The odd value does not survive OK either; the record then holds 0, the number for round,
    // next to 1 for flat and 2 for extended.
    TDlgArcWire odd(nullptr);
    odd.DlgInit(&w);
    EXPECT_TRUE(odd.RadioRound->isChecked());
    odd.OkButton->click();
    EXPECT_EQ(w.EndStyle, 0);
}

TEST_F(ArcDialog, EntriesRememberTheFormPerDialog)
{
    vortest::VisibleMainForm main;
    // The handler is registered before the entry is called, because DoArcDlg does not return until
    // the dialog has closed.
    OnModal([](TDlgArc* dlg) {
        dlg->NAButtons->setFocus();
        QTest::keyClick(dlg->NAButtons, Qt::Key_Down);   // to the angle form
        dlg->EditAE->setText(QStringLiteral("180"));
        dlg->OkButton->click();
    });
    EXPECT_TRUE(DoArcDlg(&s));
    EXPECT_NEAR(s.EndX, -10000, 1e-3);
    EXPECT_FALSE(TDlgArc::NodeFlag());

    // The arc dialog has just switched to its angle form, and the arc-wire dialog must still open
    // with nodes. The answer is kept in a local because the dialog belongs to the entry call.
    bool arcWireNodes = false;
    OnModal([&](TDlgArcWire* dlg) {
        arcWireNodes = ShowsNodeForm(*dlg);
        dlg->EditW->setText(QStringLiteral("9"));
        dlg->CancelButton->click();
    });
    // Cancel makes the entry return false, and the typed width of 9 does not reach the record.
    EXPECT_FALSE(DoArcWireDlg(&w));
    EXPECT_TRUE(arcWireNodes);
    EXPECT_EQ(w.Width, 2000);

    bool arcAngles = false;
    OnModal([&](TDlgArc* dlg) {
        arcAngles = ShowsAngleForm(*dlg);
        dlg->CancelButton->click();
    });
    EXPECT_FALSE(DoArcDlg(&s));
    EXPECT_TRUE(arcAngles);
}

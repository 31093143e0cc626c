/*
 * Checks the corner arithmetic of trapezoids by itself, then the dialog that edits one. The
 * arithmetic tests use small wrappers that return the eight coordinates by value, P1 to P4 as x, y
 * pairs, and compare them with worked examples or with rules that hold for each shape. The dialog
 * tests fill a settings record, let scripted steps work the dialog and look at the record
 * afterwards. The record counts in thousandths of what the edits show, so 300000 appears as 300.
 */
#include "BoxTestSupport.h"

#include "components/DlgTrapezoid.h"
#include "components/KtButtonGroup.h"
#include "components/KtDialogEntries.h"
#include "components/KtSmallControls.h"
#include "foundation/KtLayer.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>

using vortest::OnModal;
using vortest::RecordingSink;

namespace {

using Corners = std::array<double, 8>;

// The reference point ref is numbered by rows from the top left: 1 is top left, 5 the centre, 7
// bottom left and 9 bottom right, with y growing upwards. Returning an array lets EXPECT_EQ
// compare all eight numbers at once.
Corners Standard(int shape, double x, double y, double w, double h, int ref)
{
    Corners p{};
    StandardTrapezoidCorners(shape, x, y, w, h, ref, p.data());
    return p;
}

// With the defaults the bottom left of the extent lies at (0, 0). For a horizontal shape 300 wide,
// a = 10 starts the top side at x = 10 and b = 20 ends the bottom side at 300 - 20 = 280. A
// vertical shape takes the signs the other way round.
Corners Free(bool horizontal, double w, double h, double a, double b, int ref = 7, double x = 0,
             double y = 0)
{
    Corners p{};
    FreeTrapezoidCorners(horizontal, x, y, w, h, a, b, ref, p.data());
    return p;
}

struct Box {
    double xmin, ymin, xmax, ymax;
};

// Widens from P1 by the other three corners, so their order does not matter and a collapsed side
// or a single point still gives a proper extent.
Box Bounds(const Corners& p)
{
    Box b{p[0], p[1], p[0], p[1]};
    for (int i = 2; i < 8; i += 2) {
        b.xmin = std::min(b.xmin, p[static_cast<std::size_t>(i)]);
        b.xmax = std::max(b.xmax, p[static_cast<std::size_t>(i)]);
        b.ymin = std::min(b.ymin, p[static_cast<std::size_t>(i + 1)]);
        b.ymax = std::max(b.ymax, p[static_cast<std::size_t>(i + 1)]);
    }
    return b;
}

// A leg is axial or at exactly 45 degrees.
bool AxialOr45(double x1, double y1, double x2, double y2)
{
    const double dx = std::fabs(x2 - x1);
    const double dy = std::fabs(y2 - y1);
    return dx == 0 || dy == 0 || dx == dy;
}

} // namespace

TEST(TrapezoidCorners, ExamplesOfShapesAndFreeForms)
{
    struct Case {
        const char* what;
        Corners got;
        Corners want;
    };
    // Shape 4 has two legs at 45 degrees, each as wide as it is high: 50 high needs 2 * 50 = 100,
    // so the typed 30 gives way and the top side shrinks to the point x = 50. Triangle 20 gets its
    // width from the height, 2 * 10 = 20, and ignores 999. The free form with a = 200 and b = -150
    // leaves the top side no room at 300, so it widens to 200 + 150 = 350.
    const Case cases[] = {
        {"rectangle about its centre", Standard(24, 0, 0, 300, 50, 5),
         {-150, -25, 150, -25, 150, 25, -150, 25}},
        {"shape 4 widens to two legs", Standard(4, 0, 0, 30, 50, 7), {0, 0, 100, 0, 50, 50, 50, 50}},
        // The reference point lies on the widened extent, not on the typed width.
        {"shape 4 from the bottom right", Standard(4, 0, 0, 30, 50, 9),
         {-100, 0, 0, 0, -50, 50, -50, 50}},
        // The square is W by W: its top-left corner is at the reference point,
        // whatever the hidden height says.
        {"square from the top left", Standard(25, 0, 0, 300, 50, 1), {0, -300, 300, -300, 300, 0, 0, 0}},
        {"triangle 20 about its centre", Standard(20, 0, 0, 999, 10, 5), {-10, -5, 10, -5, 0, 5, 0, 5}},
        {"unknown shape", Standard(26, 7, 8, 30, 50, 5), {7, 8, 7, 8, 7, 8, 7, 8}},
        {"free horizontal", Free(true, 300, 50, 10, 20), {0, 0, 280, 0, 300, 50, 10, 50}},
        {"free horizontal widened", Free(true, 300, 50, 200, -150), {0, 0, 350, 0, 200, 50, 200, 50}},
        {"free horizontal from the top right", Free(true, 300, 50, 200, -150, 3),
         {-350, -50, 0, -50, -150, 0, -150, 0}},
        {"free vertical", Free(false, 300, 50, -10, -20), {0, 0, 0, 30, 300, 50, 300, 10}},
        {"free vertical heightened", Free(false, 300, 20, 40, 30, 5),
         {-150, 20, -150, 20, 150, -10, 150, -20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.got, c.want);
        EXPECT_TRUE(IsParallelSidedTrapezoid(c.got.data()));
    }
}

TEST(TrapezoidCorners, EveryShapeFromEveryReferencePoint)
{
    // Sizes that make no shape grow and some shapes grow.
    const double sizes[][2] = {{30, 50}, {50, 30}, {40, 40}, {300, 50}};
    for (int shape = 0; shape < kTrapezoidShapes; ++shape) {
        for (const auto& wh : sizes) {
            // The extent is taken from the computed corners, as the typed width and height may
            // have grown; the loop below checks that it does not depend on the reference point.
            const Corners atOrigin = Standard(shape, 0, 0, wh[0], wh[1], 7);
            const Box box = Bounds(atOrigin);
            for (int ref = 1; ref <= 9; ++ref) {
                SCOPED_TRACE(testing::Message() << "shape " << shape << " w " << wh[0] << " h " << wh[1]
                                                << " ref " << ref);
                const Corners p = Standard(shape, 1000, 2000, wh[0], wh[1], ref);
                EXPECT_TRUE(IsParallelSidedTrapezoid(p.data()));
                EXPECT_TRUE(AxialOr45(p[2], p[3], p[4], p[5]));
                EXPECT_TRUE(AxialOr45(p[6], p[7], p[0], p[1]));
                // The reference point of the shape's own extent lies at (1000, 2000).
                const Box b = Bounds(p);
                EXPECT_DOUBLE_EQ(b.xmax - b.xmin, box.xmax - box.xmin);
                EXPECT_DOUBLE_EQ(b.ymax - b.ymin, box.ymax - box.ymin);
                // Column 0, 1, 2 means left, middle, right and row 0, 1, 2 means top, middle,
                // bottom. For ref 6 this gives column 2 and row 1: the right edge at half height.
                const int col = (ref - 1) % 3;
                const int row = (ref - 1) / 3;
                EXPECT_DOUBLE_EQ(b.xmin + (b.xmax - b.xmin) * col / 2, 1000);
                EXPECT_DOUBLE_EQ(b.ymax - (b.ymax - b.ymin) * row / 2, 2000);
            }
        }
    }
}

TEST(TrapezoidCorners, CrossedSidesAreNoTrapezoid)
{
    // A negative width mirrors the rectangle; it stays a trapezoid.
    EXPECT_EQ(Standard(24, 0, 0, -300, 50, 7), (Corners{0, 0, -300, 0, -300, 50, 0, 50}));
    EXPECT_TRUE(IsParallelSidedTrapezoid(Standard(24, 0, 0, -300, 50, 7).data()));
    // Negative sizes that cannot widen: both sides run the same way.
    EXPECT_FALSE(IsParallelSidedTrapezoid(Standard(4, 0, 0, -30, -50, 7).data()));

    // P2-P3 and P4-P1 are both vertical here, but the check looks at P1-P2 and P3-P4, and the
    // latter climbs from 10 to 12.
    const Corners notParallel{0, 0, 10, 0, 10, 10, 0, 12};
    EXPECT_FALSE(IsParallelSidedTrapezoid(notParallel.data()));
    // Both sides run upwards, so the legs joining them cross; in a trapezoid the second side runs
    // against the first.
    const Corners crossedVertical{0, 0, 0, 10, 10, 0, 10, 10};
    EXPECT_FALSE(IsParallelSidedTrapezoid(crossedVertical.data()));
    // Sides without length have no direction that could clash, so four equal corners still count.
    // The unknown shape in the examples depends on this.
    const Corners point{5, 5, 5, 5, 5, 5, 5, 5};
    EXPECT_TRUE(IsParallelSidedTrapezoid(point.data()));
}

TEST(TrapezoidCorners, DirectionAndSizeEdits)
{
    const Corners vertical{0, 0, 0, 10, 10, 8, 10, 2};
    const Corners horizontal{0, 0, 10, 0, 8, 10, 2, 10};
    const Corners apexFirst{0, 5, 0, 5, 10, 10, 10, 0};   // shape 19: P1 = P2, vertical second side
    const Corners pointTopFirst{5, 0, 5, 0, 10, 10, 0, 10};
    // The first side gives the answer when it has a length. If P1 equals P2, as in the last two
    // cases, P3 to P4 decides.
    EXPECT_TRUE(TrapezoidHasVerticalSides(vertical.data()));
    EXPECT_FALSE(TrapezoidHasVerticalSides(horizontal.data()));
    EXPECT_TRUE(TrapezoidHasVerticalSides(apexFirst.data()));
    EXPECT_FALSE(TrapezoidHasVerticalSides(pointTopFirst.data()));

    for (int shape = 0; shape < kTrapezoidShapes; ++shape) {
        bool w = false, h = false;
        TrapezoidSizeEdits(shape, &w, &h);
        // One typed size fixes these shapes: 25 is a square of side W, and 20 takes its width from
        // the height.
        const bool onlyWidth = shape == 16 || shape == 17 || shape == 18 || shape == 19 || shape == 22 ||
                               shape == 23 || shape == 25;
        const bool onlyHeight = shape == 20 || shape == 21;
        EXPECT_EQ(w, !onlyHeight) << shape;
        EXPECT_EQ(h, !onlyWidth) << shape;
    }
}

namespace {

// Supplies a record with two chained layers; in the dialog's layer list index 0 is id 3 and index
// 1 is id 7. The record only borrows them, so l1 and l2 must outlive the dialog.
class TrapezoidDialog : public testing::Test {
protected:
    void SetUp() override
    {
        l1 = std::make_unique<TQ5Layer>(3, 30, 0, "Metal 1", -1, -1, -1, 0, true);
        l2 = std::make_unique<TQ5Layer>(7, 70, 0, "Poly", -1, -1, -1, 0, true);
        l1->Next = l2.get();
        s.LayerId = 3;
        s.Layers = l1.get();
    }

    void SetPoints(const Corners& p) { std::copy(p.begin(), p.end(), s.Points); }
    Corners Points() const
    {
        Corners p{};
        std::copy(s.Points, s.Points + 8, p.begin());
        return p;
    }

    std::unique_ptr<TQ5Layer> l1, l2;
    TrapezoidSettings s;
};

// Selects the button and then runs the handler itself, so the dialog follows whether or not the
// selector reports a change made from code.
void ChooseReference(TDlgTrapezoid* d, int ref)
{
    d->RefSelect->SetSelectedButton(ref);
    d->RefSelectChange();
}

} // namespace

TEST_F(TrapezoidDialog, StandardShapeFromItsCentre)
{
    SetPoints({0, 0, 300000, 0, 300000, 50000, 0, 50000});
    s.CompactType = 24;
    // The steps are handed over before RunTrapezoidDlg is called, because that call returns only
    // once the dialog is closed. They therefore have to end with a click that closes it.
    OnModal([](TDlgTrapezoid* d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Trapezoid properties..."));
        EXPECT_EQ(d->AngleTabs->currentIndex(), TDlgTrapezoid::kStandardPage);
        EXPECT_TRUE(d->SB[24]->isChecked());
        EXPECT_EQ(d->SB[24]->objectName(), QStringLiteral("SB25"));
        EXPECT_EQ(d->EditW->text(), QStringLiteral("300"));
        EXPECT_EQ(d->EditH->text(), QStringLiteral("50"));
        EXPECT_FALSE(d->EditA->isVisibleTo(d));
        EXPECT_TRUE(d->EditH->isVisibleTo(d));
        EXPECT_FALSE(d->HVButtons->isVisibleTo(d));
        EXPECT_EQ(d->ReferencePoint(), 7);
        ChooseReference(d, 5);
        d->EditX->setText(QStringLiteral("0"));
        d->EditY->setText(QStringLiteral("0"));
        d->LayerCombo->setCurrentIndex(1);
        d->OkButton->click();
    });
    EXPECT_TRUE(RunTrapezoidDlg(&s));
    EXPECT_EQ(Points(), (Corners{-150000, -25000, 150000, -25000, 150000, 25000, -150000, 25000}));
    EXPECT_EQ(s.LayerId, 7);
    EXPECT_EQ(s.CompactType, 24);   // not written
}

TEST_F(TrapezoidDialog, FreeHorizontalShape)
{
    SetPoints({0, 0, 300000, 0, 290000, 50000, 10000, 50000});
    s.CompactType = -1;
    s.A = 10000;
    s.B = -10000;
    OnModal([](TDlgTrapezoid* d) {
        EXPECT_EQ(d->AngleTabs->currentIndex(), TDlgTrapezoid::kFreePage);
        EXPECT_TRUE(d->ButtonH->isChecked());
        EXPECT_EQ(d->EditA->text(), QStringLiteral("10"));
        EXPECT_EQ(d->EditB->text(), QStringLiteral("-10"));
        EXPECT_TRUE(d->EditA->isVisibleTo(d));
        EXPECT_FALSE(d->ButtonsGroup->isVisibleTo(d));
        d->EditB->setText(QStringLiteral("20"));
        d->OkButton->click();
    });
    EXPECT_TRUE(RunTrapezoidDlg(&s));
    EXPECT_EQ(Points(), (Corners{0, 0, 280000, 0, 300000, 50000, 10000, 50000}));
    EXPECT_EQ(s.LayerId, 3);
}

TEST_F(TrapezoidDialog, FreeShapeSwitchedToStandardPageBuildsShape3)
{
    SetPoints({0, 0, 0, 30000, 300000, 50000, 300000, 10000});
    s.CompactType = -1;
    OnModal([](TDlgTrapezoid* d) {
        EXPECT_TRUE(d->ButtonV->isChecked());   // first side vertical
        // Button 3 is down although the record names no standard shape, and this is the shape the
        // standard page then uses.
        EXPECT_TRUE(d->SB[3]->isChecked());
        d->AngleTabs->setCurrentIndex(TDlgTrapezoid::kStandardPage);
        EXPECT_EQ(d->CurrentShape(), 3);
        d->OkButton->click();
    });
    EXPECT_TRUE(RunTrapezoidDlg(&s));
    // Shape 3 of 300 by 50 from (0, 0).
    EXPECT_EQ(Points(), (Corners{50000, 0, 300000, 0, 300000, 50000, 0, 50000}));
}

TEST_F(TrapezoidDialog, PictureButtonsChooseShapeAndSizeEdits)
{
    SetPoints({0, 0, 10000, 0, 10000, 10000, 0, 10000});
    s.CompactType = 25;
    // The dialog is filled but not shown, so isVisible would be false for its edits. isVisibleTo
    // asks whether an edit would show together with the dialog.
    TDlgTrapezoid d(nullptr);
    d.DlgInit(&s);
    EXPECT_FALSE(d.EditH->isVisibleTo(&d));
    d.SB[20]->click();
    EXPECT_EQ(d.CurrentShape(), 20);
    EXPECT_FALSE(d.EditW->isVisibleTo(&d));
    EXPECT_TRUE(d.EditH->isVisibleTo(&d));
    d.SB[0]->click();
    EXPECT_TRUE(d.EditW->isVisibleTo(&d) && d.EditH->isVisibleTo(&d));
    EXPECT_TRUE(d.SB[0]->isChecked());
    EXPECT_FALSE(d.SB[20]->isChecked());
    // The second picture set stands for the same shapes.
    d.SB[5]->setProperty("imageIndex", 5 + kTrapezoidShapes);
    d.SB[5]->click();
    EXPECT_EQ(d.CurrentShape(), 5);
    EXPECT_FALSE(d.SB[5]->icon().isNull());
    EXPECT_EQ(TrapezoidPicture(3).size(), QSize(24, 24));
    EXPECT_NE(TrapezoidPicture(3).toImage(), TrapezoidPicture(3 + kTrapezoidShapes).toImage());
}

TEST_F(TrapezoidDialog, BadInputKeepsDialogOpenAndRecordUntouched)
{
    SetPoints({0, 0, 20000, 0, 20000, 10000, 0, 10000});
    s.CompactType = 25;
    const TrapezoidSettings before = s;
    RecordingSink sink;
    // Counts the OK clicks that were reached, so steps that stopped early cannot pass unnoticed.
    int attempts = 0;
    OnModal([&](TDlgTrapezoid* d) {
        // The hidden height edit is read too.
        d->EditH->setText(QStringLiteral("abc"));
        d->OkButton->click();
        ++attempts;
        EXPECT_TRUE(d->isVisible());
        // Negative sizes that no widening can fit: refused with a message.
        d->SB[4]->click();
        d->EditW->setText(QStringLiteral("-30"));
        d->EditH->setText(QStringLiteral("-50"));
        d->OkButton->click();
        ++attempts;
        EXPECT_TRUE(d->isVisible());
        d->CancelButton->click();
    });
    EXPECT_FALSE(RunTrapezoidDlg(&s));
    EXPECT_EQ(attempts, 2);
    ASSERT_EQ(sink.requests.size(), 2u);
    EXPECT_EQ(sink.requests[0].text, u"'abc' is not a valid number");
    EXPECT_EQ(sink.requests[0].helpContext, 4020);
    EXPECT_EQ(sink.requests[1].text, kNoTrapezoidMessage);
    EXPECT_TRUE(std::equal(before.Points, before.Points + 8, s.Points));
    EXPECT_EQ(s.LayerId, before.LayerId);
}

TEST_F(TrapezoidDialog, ExpressionsInSizeEdits)
{
    SetPoints({0, 0, 20000, 0, 20000, 10000, 0, 10000});
    s.CompactType = 24;
    OnModal([](TDlgTrapezoid* d) {
        // click() does not move the focus, so the edit still holds the raw 2*15 when OK starts. It
        // evaluates to 30, stored as 30000.
        d->EditW->setFocus();
        d->EditW->setText(QStringLiteral("2*15"));
        d->OkButton->click();   // Enter from inside the edit evaluates it first
    });
    EXPECT_TRUE(RunTrapezoidDlg(&s));
    EXPECT_EQ(Points(), (Corners{0, 0, 30000, 0, 30000, 10000, 0, 10000}));
}

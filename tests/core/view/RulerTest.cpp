/*
 * Exercises TQ5Ruler from its arithmetic up to the painted widget: step rounding, tick marks and
 * labels, conversion between values and pixels, range limits, mouse input and guide lines. Values
 * count 1000 to the micron, so a tick at 10000 is labelled "10". The static helpers are called
 * without a ruler, while the other tests set a range and a length first, since positions and marks
 * follow from both. No ruler is shared between tests. Rulers are Qt widgets, so a QApplication
 * must exist before these tests run.
 */
#include "core/view/Q5Ruler.h"

#include <QApplication>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// One range and pixel length with the scale expected from it. In the first row a step of 10000
// covers 10000 * 920 / 100000 = 92 pixels, and its 10 intervals of 9 minors give the total of 90.
struct TScaleCase {
    double min, max;
    int length;
    double step;
    int subdivisions;
    std::vector<const char*> labels;
    // Compared only when the scale has two majors or more, so the 0 in the row with the single
    // label "0" goes unchecked.
    int minorBetween;   // minor ticks between the first two majors
    int minorTotal;
};

TEST(Ruler, ScaleOfTheLength)
{
    // In the row from -1500 to 4100 a step of 5000 in 5 parts puts minors at -1000, 1000, 2000,
    // 3000 and 4000: five in all, one of them below the only major at 0.
    const TScaleCase cases[] = {
        {0, 100000, 920, 10000, 10, {"0", "10", "20", "30", "40", "50", "60", "70", "80", "90", "100"}, 9, 90},
        {0, 25000, 92, 20000, 2, {"0", "20"}, 1, 1},
        // Below 92 pixels the whole range is one step: 5 with 4 minors,
        // minors below the first major down to MinVal.
        {-1500, 4100, 50, 5000, 5, {"0"}, 0, 5},
        {0, 1, 920, 0.1, 1, {"0", "0.0001", "0.0002", "0.0003", "0.0004", "0.0005", "0.0006", "0.0007", "0.0008",
                             "0.0009", "0.001"}, 0, 0},
    };
    for (const TScaleCase& c : cases) {
        SCOPED_TRACE(c.length);
        TQ5Ruler ruler;
        ruler.resize(c.length, TQ5Ruler::kDefaultHeight);
        ruler.SetMinMax(c.min, c.max);
        int n = 0;
        EXPECT_DOUBLE_EQ(ruler.MajorStep(c.length, &n), c.step);
        EXPECT_EQ(n, c.subdivisions);
        const auto marks = ruler.Marks(c.length, TQ5Ruler::kDefaultHeight);
        std::vector<std::string> labels;
        std::vector<int> majors, minors;
        for (const TQ5RulerMark& m : marks) {
            (m.major ? majors : minors).push_back(m.pos);
            if (m.major)
                labels.push_back(m.label.toStdString());
            EXPECT_GE(m.pos, 0);
            // The far end itself is allowed: in the first row the major for 100000 sits at 920,
            // the full length.
            EXPECT_LE(m.pos, c.length);
        }
        EXPECT_EQ(labels, std::vector<std::string>(c.labels.begin(), c.labels.end()));
        EXPECT_EQ(static_cast<int>(minors.size()), c.minorTotal);
        if (majors.size() >= 2) {
            EXPECT_EQ(std::count_if(minors.begin(), minors.end(),
                                    [&](int p) { return p > majors[0] && p < majors[1]; }),
                      c.minorBetween);
        }
    }
}

TEST(Ruler, CrowdedLabelsShowEverySecondOne)
{
    TQ5Ruler ruler;
    ruler.SetMinMax(1e15, 1e15 + 100000);
    // 92 pixels per step of 10 um, labels of 13 characters: 4 * 92 < 27 * 14.
    const auto marks = ruler.Marks(920, TQ5Ruler::kDefaultHeight);
    std::vector<std::string> labels;
    for (const TQ5RulerMark& m : marks)
        if (m.major)
            labels.push_back(m.label.toStdString());
    // Asserted rather than expected, because the lines below index up to 10. Label 1 stands for
    // 1e15 + 10000, which divided by 1000 gives 1000000000010.
    ASSERT_EQ(labels.size(), 11u);
    EXPECT_EQ(labels[0], "");
    EXPECT_EQ(labels[1], "1000000000010");
    EXPECT_EQ(labels[2], "");
    EXPECT_EQ(labels[9], "1000000000090");
    EXPECT_EQ(labels[10], "");
}

TEST(Ruler, CalcNiceStepRoundsTheStepAndTheEnds)
{
    // The ends move inward to multiples of the rounded step: 2500 becomes 2000, so -3000..9000
    // shrinks to -2000..8000, and 10000 / 2000 gives 5 intervals. The step may also round up, as
    // 7.6 does to 10.
    struct {
        double step, first, last;
        double niceStep, niceFirst, niceLast;
        int count, subdivisions;
    } const cases[] = {
        {10000, 0, 100000, 10000, 0, 100000, 10, 10},
        {2500, -3000, 9000, 2000, -2000, 8000, 5, 2},
        {0.051, 0.05, 0.49, 0.05, 0.05, 0.45, 8, 5},
        {1.7, -4.5, 4.5, 1, -4, 4, 8, 1},
        {7.6, 0, 95, 10, 0, 90, 9, 10},
    };
    for (const auto& c : cases) {
        // CalcNiceStep rewrites its arguments in place, so it works on copies of the constant row.
        double step = c.step, first = c.first, last = c.last;
        // Starting at -1, which no row expects, exposes an output that was not written.
        int count = -1, subdivisions = -1;
        EXPECT_EQ(TQ5Ruler::CalcNiceStep(&step, &first, &last, &count, &subdivisions), c.count);
        EXPECT_DOUBLE_EQ(step, c.niceStep);
        EXPECT_DOUBLE_EQ(first, c.niceFirst);
        EXPECT_DOUBLE_EQ(last, c.niceLast);
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(subdivisions, c.subdivisions);
    }
    // A step of nothing rounds to no step at all (and does not hang).
    double step = 0, first = 0, last = 10;
    int count = -1, subdivisions = -1;
    EXPECT_EQ(TQ5Ruler::CalcNiceStep(&step, &first, &last, &count, &subdivisions), 0);
    EXPECT_EQ(count, 0);
}

TEST(Ruler, PositionsAndValues)
{
    TQ5Ruler ruler;
    ruler.resize(1000, 27);
    // 2000 units over 1000 pixels make half a pixel per unit, so pixel 250 is -500 + 250 * 2 = 0.
    ruler.SetMinMax(-500, 1500);
    EXPECT_EQ(ruler.ValToPos(-500), 0);
    EXPECT_EQ(ruler.ValToPos(1500), 1000);
    EXPECT_EQ(ruler.ValToPos(1), 251);   // 250.5 rounds away from zero
    // A value outside the range has no position and gives -1, whereas PosToVal below clamps a
    // pixel beyond either end to the nearest limit.
    EXPECT_EQ(ruler.ValToPos(-501), -1);
    EXPECT_EQ(ruler.ValToPos(1501), -1);
    EXPECT_DOUBLE_EQ(ruler.PosToVal(-3), -500);
    EXPECT_DOUBLE_EQ(ruler.PosToVal(1003), 1500);
    EXPECT_DOUBLE_EQ(ruler.PosToVal(250), 0);

    // Vertical: larger values at the top; a wide ruler becomes a tall one.
    ruler.SetVertical(true);
    EXPECT_EQ(ruler.width(), 27);
    EXPECT_EQ(ruler.height(), 1000);
    EXPECT_EQ(ruler.ValToPos(1500), 0);
    EXPECT_EQ(ruler.ValToPos(-500), 1000);
    EXPECT_DOUBLE_EQ(ruler.PosToVal(-1), 1500);
    EXPECT_DOUBLE_EQ(ruler.PosToVal(1001), -500);
    // Counted from the top: 1500 - 750 * 2 = 0.
    EXPECT_DOUBLE_EQ(ruler.PosToVal(750), 0);

    // Halves round away from zero on both sides, so -2.5 gives -3 and not -2.
    EXPECT_EQ(TQ5Ruler::dtoi(2.5), 3);
    EXPECT_EQ(TQ5Ruler::dtoi(-2.5), -3);
    EXPECT_EQ(TQ5Ruler::dtoi(-2.4), -2);
}

TEST(Ruler, RangeChangesAndEmptyRanges)
{
    TQ5Ruler ruler;
    EXPECT_DOUBLE_EQ(ruler.MinVal(), -40000000);
    EXPECT_DOUBLE_EQ(ruler.MaxVal(), 40000000);
    EXPECT_EQ(ruler.height(), TQ5Ruler::kDefaultHeight);
    // SetMinMax ignores an empty or reversed range as a whole; the limits stay at their defaults.
    ruler.SetMinMax(5, 5);
    ruler.SetMinMax(9, 3);
    EXPECT_DOUBLE_EQ(ruler.MinVal(), -40000000);
    EXPECT_DOUBLE_EQ(ruler.MaxVal(), 40000000);
    // Set one end at a time, a range may become empty: it has no
    // positions and no scale, and painting it is harmless.
    ruler.resize(300, 27);
    ruler.SetMinVal(7);
    ruler.SetMaxVal(7);
    EXPECT_EQ(ruler.ValToPos(7), -1);
    EXPECT_TRUE(ruler.Marks(300, 27).empty());
    // Grabbing renders the widget, which runs the paint code on the empty range; there is no
    // result to compare.
    ruler.grab();
}

TEST(Ruler, MicronText)
{
    EXPECT_EQ(TQ5Ruler::sprint_value_microns(1500), "1.5");
    EXPECT_EQ(TQ5Ruler::sprint_value_microns(2000), "2");
    EXPECT_EQ(TQ5Ruler::sprint_value_microns(0.0004), "0");
    // A tiny negative value must lose its sign with its digits, not read "-0".
    EXPECT_EQ(TQ5Ruler::sprint_value_microns(-0.0005), "0");
    EXPECT_EQ(TQ5Ruler::sprint_value_microns(-250), "-0.25");
}

TEST(Ruler, MouseMovesTheMarkUnlessLinked)
{
    TQ5Ruler ruler;
    ruler.resize(1000, 27);
    ruler.SetMinMax(0, 1000);
    // Delivers the event synchronously, so the expectations can follow at once. Only a press
    // reports its button as held. With 1000 units over 1000 pixels, x is also the expected value.
    auto send = [&](QEvent::Type type, int x, Qt::MouseButton button) {
        const QPointF at(x, 10);
        QMouseEvent event(type, at, ruler.mapToGlobal(at), button,
                          type == QEvent::MouseButtonPress ? Qt::MouseButtons(button) : Qt::NoButton, {});
        QApplication::sendEvent(&ruler, &event);
    };
    send(QEvent::MouseMove, 400, Qt::NoButton);
    EXPECT_DOUBLE_EQ(ruler.CurrentPos(), 400);
    send(QEvent::MouseButtonPress, 420, Qt::RightButton);
    EXPECT_DOUBLE_EQ(ruler.CurrentPos(), 400);
    EXPECT_FALSE(ruler.MouseTracking());
    send(QEvent::MouseButtonPress, 420, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(ruler.CurrentPos(), 420);
    EXPECT_TRUE(ruler.MouseTracking());
    // The release still moves the mark to its own position, 430, as well as ending the tracking.
    send(QEvent::MouseButtonRelease, 430, Qt::LeftButton);
    EXPECT_FALSE(ruler.MouseTracking());
    EXPECT_DOUBLE_EQ(ruler.CurrentPos(), 430);
    int link = 0;
    ruler.SetLink(&link);
    send(QEvent::MouseMove, 100, Qt::NoButton);
    EXPECT_DOUBLE_EQ(ruler.CurrentPos(), 430);
}

TEST(Ruler, GuideLinesAndTheirMarks)
{
    TQ5Ruler ruler;
    ruler.resize(200, 27);
    ruler.SetMinMax(0, 2000);
    ruler.AddGuideLineAt(500, true);
    ruler.AddGuideLineAt(100, true);
    // With true a line is added even where one exists; with false the existing line at 500 is kept
    // alone. That leaves 100, 500, 500.
    ruler.AddGuideLineAt(500, true);
    ruler.AddGuideLineAt(500, false);
    int count = 0;
    double* lines = ruler.GuideLines(count);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(lines[0], 100);
    ruler.RemoveDuplicateGuideLines();
    ruler.GuideLines(count);
    EXPECT_EQ(count, 2);
    // Moving 100 past 500 must keep the lines in ascending order, so 500 now comes first.
    ruler.MoveGuideLine(100, 900);
    lines = ruler.GuideLines(count);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(lines[0], 500);
    EXPECT_EQ(lines[1], 900);

    // The first picture marks each line inside the range.
    QPixmap mark(8, 8);
    mark.fill(Qt::red);
    const std::vector<QPixmap> images{mark};
    ruler.SetImages(&images);
    ruler.SetCurrentPos(-1);   // no position mark inside the range
    const QImage shot = ruler.grab().toImage();
    // At 0.1 pixels per unit the lines fall on columns 50 and 90. An 8 pixel picture covering
    // either column cannot reach column 70, which is why 700 must not be red.
    EXPECT_EQ(shot.pixelColor(ruler.ValToPos(500), 27 - 6), QColor(Qt::red));
    EXPECT_EQ(shot.pixelColor(ruler.ValToPos(900), 27 - 6), QColor(Qt::red));
    EXPECT_NE(shot.pixelColor(ruler.ValToPos(700), 27 - 6), QColor(Qt::red));
    ruler.RemoveAllGuideLines();
    ruler.GuideLines(count);
    EXPECT_EQ(count, 0);
}

} // namespace

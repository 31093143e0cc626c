// Edit modes 14 and 15: a measuring line, and a cross-section line, drawn
// between two points. Both keep the line in the active symbol's measuring
// line (end 1 fixed, end 2 moving) and add no object by themselves.
#pragma once

#include "core/modes/VorMode.h"

// What the two modes share; they differ in the tolerance at the ends, in
// what a finished line does and in their texts.
class TModeMeasureLine : public TVorMode {
public:
    TModeMeasureLine(TQ5MouseHandler* handler, TQ6PaintBox* view, bool crossSection);

    void ModeCursor(double x, double y) override;
    void RButtonUp(TShiftState shift, int x, int y) override;
    void Start() override;
    void Change() override;
    void End() override;

    // Within 3 pixels of an end of the acting symbol's shown line.
    bool CloseToNode1(double x, double y) const;
    bool CloseToNode2(double x, double y) const;
    // The active symbol's line is no longer shown; the gesture ends.
    void HideMeasurement();
    // A shown line becomes a measurement object (one undo step).
    void InsertMeasurement();
    void ResumeAction();

private:
    bool CloseTo(int end, double x, double y, double pixels) const;
    // The line is finished.
    void Finish();
    const bool crossSection_;
};

class TModeMeasure : public TModeMeasureLine {
public:
    TModeMeasure(TQ5MouseHandler* handler, TQ6PaintBox* view);
};

class TModeCross : public TModeMeasureLine {
public:
    TModeCross(TQ5MouseHandler* handler, TQ6PaintBox* view);
};

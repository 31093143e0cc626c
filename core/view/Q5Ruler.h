// A stand-alone ruler: a horizontal or vertical strip that maps a range in
// nanometres onto its length, labelled in micrometres at round steps (1, 2
// or 5 times a power of ten) with minor ticks between, with guide-line
// marks and the mouse position as an inverted line. The layout view draws
// its own rulers; this one is a reusable control.
#pragma once

#include "core/view/Q6GuideLines.h"

#include <QPixmap>
#include <QString>
#include <QWidget>

#include <string>
#include <vector>

// One mark of the scale along the ruler.
struct TQ5RulerMark {
    int pos = 0;            // pixels along the ruler (ValToPos)
    bool major = false;     // a labelled value; else a minor tick
    QString label;          // empty for minor ticks and skipped labels
};

class TQ5Ruler : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDefaultHeight = 27;

    explicit TQ5Ruler(QWidget* parent = nullptr);

    double MinVal() const { return minVal_; }
    double MaxVal() const { return maxVal_; }
    double CurrentPos() const { return currentPos_; }
    bool Vertical() const { return vertical_; }
    const std::vector<QPixmap>* Images() const { return images_; }
    bool MouseTracking() const { return mouseTracking_; }

    void SetMinVal(double v);
    void SetMaxVal(double v);
    // Nothing unless min < max.
    void SetMinMax(double min, double max);
    // The first picture marks each guide line; none for null.
    void SetImages(const std::vector<QPixmap>* images);
    // Turning vertical makes a wide ruler a tall one.
    void SetVertical(bool vertical);
    // Moves the position mark.
    void SetCurrentPos(double v);
    // While set, the mouse does not move the position mark.
    void SetLink(void* link) { link_ = link; }

    // Pixels along the ruler; -1 outside MinVal ... MaxVal. Larger values
    // sit at the top of a vertical ruler.
    int ValToPos(double v) const;
    double PosToVal(int p) const;
    static int dtoi(double v);

    // Rounds *step to 1, 2, 5 or 10 times a power of ten (the multiplier
    // becomes *subdivisions), then *first and *last to multiples of it
    // inside their range; *count, also the result, is the number of steps
    // between them.
    static int CalcNiceStep(double* step, double* first, double* last, int* count, int* subdivisions);
    // v in micrometres, trailing zeros cut; "0" for |v| <= 0.0005 nm.
    static std::string sprint_value_microns(double v);

    // The scale that DrawRuler draws over `length` pixels with ticks
    // `tick` long: major step (nm) and its subdivisions, and the marks in
    // drawing order (all majors first, then the minor ticks).
    double MajorStep(int length, int* subdivisions) const;
    std::vector<TQ5RulerMark> Marks(int length, int tick) const;

    // Guide lines; every change repaints the ruler.
    void AddGuideLineAt(double x, bool noDuplicates);
    void RemoveGuideLineAt(double x);
    void MoveGuideLine(double from, double to);
    void RemoveDuplicateGuideLines();
    void RemoveAllGuideLines();
    double* GuideLines(int& count) const { return guides_.GuideLines(count); }
    void SetGuideLines(const double* values, int n);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    int Length() const { return vertical_ ? height() : width(); }
    int Thickness() const { return vertical_ ? width() : height(); }
    QRect MarkRect(double v) const;
    void DrawRuler(QPainter& painter, int length, int base, int tick, bool baseLine);

    double minVal_ = -40000000;
    double maxVal_ = 40000000;
    double currentPos_ = 0;
    const std::vector<QPixmap>* images_ = nullptr;
    bool vertical_ = false;
    void* link_ = nullptr;
    TQ6GuideLines guides_;
    bool mouseTracking_ = false;
};

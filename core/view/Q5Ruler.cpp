/*
 * Turns a value range into a painted scale, and mouse positions back into values. ValToPos and
 * PosToVal are the two directions of that mapping and share the range, the orientation and the
 * widget's size. Painting runs from paintEvent through DrawRuler to Marks, which gets its step
 * from MajorStep and NiceStep; the scale is worked out anew at each paint, so there is no cache to
 * renew. Mouse events feed SetCurrentPos, which repaints just the narrow strips around the old and
 * new position. Guide lines live in guides_, and the methods that change them ask for a repaint.
 */
#include "core/view/Q5Ruler.h"
#include "components/ShortPaint.h"

#include "foundation/KtNumberText.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// Longest scale drawn; a range and length that would need more marks get
// none rather than a stalled paint.
constexpr int kMaxMajors = 100000;

// Rounds a value per step to 1, 2, 5 or 10 times a power of ten; false when
// the value has no such step (zero, negative, not finite).
bool NiceStep(double a, double* step, int* multiplier)
{
    // The negated test catches NaN along with zero and negative values.
    if (!(a > 0) || !std::isfinite(a))
        return false;
    // Finds the power of ten that brings a / p between 1 and 10. For 3448 p is 1000 and f is
    // 3.448, so n is 2 and the step 2000.
    double p = 1;
    while (a / p > 10)
        p *= 10;
    while (a / p < 1)
        p /= 10;
    // For extreme values the power itself may leave the range of a double.
    if (!(p > 0) || !std::isfinite(p))
        return false;
    const double f = a / p;
    // From 7.5 upwards the step is the next power of ten, and the multiplier is then 10, not 1,
    // which gives ten subdivisions.
    const int n = f < 1.8 ? 1 : f < 3.5 ? 2 : f < 7.5 ? 5 : 10;
    *step = n * p;
    *multiplier = n;
    return true;
}

} // namespace

TQ5Ruler::TQ5Ruler(QWidget* parent)
    : QWidget(parent)
{
    resize(width(), kDefaultHeight);
    // Qt then sends move events without a pressed button, so the mark follows a hovering mouse.
    setMouseTracking(true);
    setAutoFillBackground(true);
}

void TQ5Ruler::SetMinVal(double v)
{
    // Either end can be set alone, so the range may be empty or reversed for a while; ValToPos
    // then answers -1 and MajorStep 0.
    if (v == minVal_)
        return;
    minVal_ = v;
    update();
}

void TQ5Ruler::SetMaxVal(double v)
{
    if (v == maxVal_)
        return;
    maxVal_ = v;
    update();
}

void TQ5Ruler::SetMinMax(double min, double max)
{
    // A reversed, empty or NaN range is ignored and the old one stays.
    if (!(min < max))
        return;
    if (min == minVal_ && max == maxVal_)
        return;
    minVal_ = min;
    maxVal_ = max;
    update();
}

void TQ5Ruler::SetImages(const std::vector<QPixmap>* images)
{
    // Only the pointer is kept, so the vector must outlive its use here. No repaint is requested;
    // the pictures show at the next one.
    images_ = images;
}

void TQ5Ruler::SetVertical(bool vertical)
{
    if (vertical == vertical_)
        return;
    vertical_ = vertical;
    // A ruler of 300 x 27 becomes 27 x 300. Turning back to horizontal leaves the size alone.
    if (vertical_ && height() < width())
        resize(height(), width());
    update();
}

QRect TQ5Ruler::MarkRect(double v) const
{
    const int p = ValToPos(v);
    if (p < 0)
        return {};
    // One pixel to spare on either side of the line.
    return vertical_ ? QRect(0, p - 1, width(), 3) : QRect(p - 1, 0, 3, height());
}

void TQ5Ruler::SetCurrentPos(double v)
{
    if (v == currentPos_)
        return;
    // The mark is drawn last by paintEvent, inverting what lies beneath,
    // so repainting both strips erases the old one and shows the new one.
    const QRect old = MarkRect(currentPos_);
    // The old strip has to be worked out before this assignment, as the old position is gone
    // afterwards.
    currentPos_ = v;
    if (!old.isEmpty())
        update(old);
    const QRect now = MarkRect(currentPos_);
    if (!now.isEmpty())
        update(now);
}

int TQ5Ruler::dtoi(double v)
{
    // Only NaN differs from itself. It and the limits below are handled first because converting a
    // double that does not fit an int is undefined.
    if (!(v == v))
        return 0;
    const double r = std::round(v);
    if (r >= static_cast<double>(INT_MAX))
        return INT_MAX;
    if (r <= static_cast<double>(INT_MIN))
        return INT_MIN;
    return static_cast<int>(r);
}

int TQ5Ruler::ValToPos(double v) const
{
    // An empty range has no position for anything.
    if (v < minVal_ || v > maxVal_ || !(maxVal_ > minVal_))
        return -1;
    const double range = maxVal_ - minVal_;
    // In a range of 0 to 1000 over 200 pixels, the value 250 lies at 50 horizontally and at 150
    // vertically.
    return vertical_ ? dtoi((maxVal_ - v) * height() / range) : dtoi((v - minVal_) * width() / range);
}

// Positions beyond either end give the value of that end. Otherwise it reverses ValToPos: pixel 50
// of 200 in a range of 0 to 1000 is 250.
double TQ5Ruler::PosToVal(int p) const
{
    const double range = maxVal_ - minVal_;
    const int length = Length();
    if (vertical_) {
        if (p < 0)
            return maxVal_;
        if (p > length)
            return minVal_;
        return length > 0 ? maxVal_ - p / (length / range) : maxVal_;
    }
    if (p < 0)
        return minVal_;
    if (p > length)
        return maxVal_;
    return length > 0 ? p / (length / range) + minVal_ : minVal_;
}

int TQ5Ruler::CalcNiceStep(double* step, double* first, double* last, int* count, int* subdivisions)
{
    int n = 0;
    double s = 0;
    // On failure only *count is set; the other values stay as they were. Otherwise step 3448 with
    // a range of 1500 to 9000 gives step 2000, first 2000, last 8000 and count 3. With no multiple
    // inside the range the count is negative.
    if (!NiceStep(*step, &s, &n)) {
        *count = 0;
        return 0;
    }
    *subdivisions = n;
    *step = s;
    *first = std::ceil(*first / s) * s;
    *last = std::floor(*last / s) * s;
    *count = dtoi((*last - *first) / s);
    return *count;
}

std::string TQ5Ruler::sprint_value_microns(double v)
{
    // Keeps the tiny remainder of a floating-point sum from being printed in place of zero.
    if (std::fabs(v) <= 0.0005)
        return "0";
    return ktnum::FormatTrimmed(v / 1000);
}

double TQ5Ruler::MajorStep(int length, int* subdivisions) const
{
    *subdivisions = 1;
    if (!(maxVal_ > minVal_) || length <= 0)
        return 0;
    // Whole-number division, one step per 92 pixels: 920 pixels over the default range ask for
    // 8000000, which becomes a step of 10000000.
    const double a = (maxVal_ - minVal_) / (length < 92 ? 1 : length / 92);
    double step = 0;
    if (!NiceStep(a, &step, subdivisions))
        return 0;
    return step;
}

std::vector<TQ5RulerMark> TQ5Ruler::Marks(int length, int tick) const
{
    std::vector<TQ5RulerMark> marks;
    int n = 1;
    const double m = MajorStep(length, &n);
    if (!(m > 0))
        return marks;
    const double first = std::ceil(minVal_ / m) * m;
    const double last = std::floor(maxVal_ / m) * m;
    const int count = dtoi((last - first) / m);
    // The count is negative when no multiple of the step lies inside the range.
    if (count < 0 || count > kMaxMajors)
        return marks;

    std::vector<QString> labels;
    int longest = 0;
    for (int i = 0; i <= count; ++i) {
        labels.push_back(QString::fromStdString(sprint_value_microns(first + i * m)));
        longest = std::max(longest, static_cast<int>(labels.back().size()));
    }
    const double majorPixels = m * length / (maxVal_ - minVal_);
    // The same rule for the whole scale: with tick 27 and a longest label of 6 characters, a major
    // step needs at least 47.25 pixels for each one to be labelled.
    const bool every = 4 * majorPixels >= static_cast<double>(tick) * (longest + 1);
    for (int i = 0; i <= count; ++i) {
        TQ5RulerMark mark;
        mark.major = true;
        mark.pos = ValToPos(first + i * m);
        // When space is short, the second, fourth and further marks carry the labels.
        if (every || (i & 1))
            mark.label = labels[i];
        marks.push_back(mark);
    }
    auto minor = [&](double v) {
        TQ5RulerMark mark;
        mark.pos = ValToPos(v);
        marks.push_back(mark);
    };
    for (int i = 0; i <= count; ++i)
        for (int k = 1; k < n; ++k) {
            const double v = first + i * m + k * m / n;
            if (v < maxVal_)
                minor(v);
        }
    // Fills the stretch between the start of the range and the first major mark, walking
    // backwards.
    for (int k = 1; k < n; ++k) {
        const double v = first - k * m / n;
        if (v < minVal_)
            break;
        minor(v);
    }
    return marks;
}

// baseLine chooses between two forms: with it the base line is drawn, without it the guide-line
// pictures are.
void TQ5Ruler::DrawRuler(QPainter& painter, int length, int base, int tick, bool baseLine)
{
    if (minVal_ == maxVal_)
        return;
    QFont font = this->font();
    painter.setFont(font);
    const QFontMetrics metrics(font);
    if (baseLine) {
        int n = 1;
        const double m = MajorStep(length, &n);
        if (m > 0) {
            const int a = ValToPos(std::ceil(minVal_ / m) * m);
            const int b = ValToPos(std::floor(maxVal_ / m) * m);
            if (vertical_)
                painter.drawLine(base, a, base, b);
            else
                painter.drawLine(a, base, b, base);
        }
    }
    for (const TQ5RulerMark& mark : Marks(length, tick)) {
        const int reach = mark.major ? tick / 2 : tick / 4;
        if (vertical_)
            painter.drawLine(base, mark.pos, base - reach, mark.pos);
        else
            painter.drawLine(mark.pos, base, mark.pos, base - reach);
        if (mark.label.isEmpty())
            continue;
        // Centred on its value, its top at base - tick; the vertical
        // ruler's text reads from bottom to top.
        const int w = metrics.horizontalAdvance(mark.label);
        if (vertical_) {
            painter.save();
            painter.translate(base - tick, mark.pos);
            painter.rotate(-90);
            painter.drawText(QRect(-w / 2 - 1, 0, w + 2, metrics.height()), Qt::AlignCenter, mark.label);
            painter.restore();
        } else {
            painter.drawText(QRect(mark.pos - w / 2 - 1, base - tick, w + 2, metrics.height()), Qt::AlignCenter,
                             mark.label);
        }
    }
    // A picture starts 4 pixels before its position, which centres one 9 pixels wide. Guide lines
    // outside the range are skipped.
    if (!baseLine && images_ && !images_->empty()) {
        int count = 0;
        const double* lines = guides_.GuideLines(count);
        for (int i = 0; i < count; ++i) {
            const int p = ValToPos(lines[i]);
            if (p < 0)
                continue;
            if (vertical_)
                painter.drawPixmap(width() - 9, p - 4, images_->front());
            else
                painter.drawPixmap(p - 4, height() - 9, images_->front());
        }
    }
}

void TQ5Ruler::paintEvent(QPaintEvent*)
{
    PaintedWhole(this, [&] {
        QPainter painter(this);
        // Leaves only the lambda, not paintEvent itself.
        if (minVal_ == maxVal_)
            return;
        painter.setPen(Qt::black);
        painter.setBackgroundMode(Qt::TransparentMode);
        // The base is the bottom or right edge, so the ticks reach inwards from there.
        DrawRuler(painter, Length(), Thickness(), Thickness(), false);
        const int p = ValToPos(currentPos_);
        if (p >= 0) {
            // Inverts the pixels already there, so the line shows on ticks and background alike;
            // it must therefore come last.
            painter.setCompositionMode(QPainter::RasterOp_NotDestination);
            if (vertical_)
                painter.drawLine(width(), p, 0, p);
            else
                painter.drawLine(p, height(), p, 0);
        }
    });
}

void TQ5Ruler::mouseMoveEvent(QMouseEvent* event)
{
    // link_ is only tested for null here. PosToVal limits the value, so dragging past an end holds
    // the mark at that end.
    if (!link_) {
        const QPoint at = event->position().toPoint();
        SetCurrentPos(PosToVal(vertical_ ? at.y() : at.x()));
    }
    QWidget::mouseMoveEvent(event);
}

void TQ5Ruler::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        // Moves the mark to the click at once, without waiting for a move event.
        mouseMoveEvent(event);
        mouseTracking_ = true;
    }
    QWidget::mousePressEvent(event);
}

void TQ5Ruler::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        mouseMoveEvent(event);
        mouseTracking_ = false;
    }
    QWidget::mouseReleaseEvent(event);
}

void TQ5Ruler::leaveEvent(QEvent* event)
{
    // Clears only the flag for the held button; the mark stays at its last position.
    mouseTracking_ = false;
    QWidget::leaveEvent(event);
}

void TQ5Ruler::AddGuideLineAt(double x, bool noDuplicates)
{
    guides_.AddGuideLineAt(x, noDuplicates);
    update();
}

void TQ5Ruler::RemoveGuideLineAt(double x)
{
    guides_.RemoveGuideLineAt(x);
    update();
}

void TQ5Ruler::MoveGuideLine(double from, double to)
{
    // The old line goes first, and the new one is added with noDuplicates off. A single repaint
    // covers both changes.
    guides_.RemoveGuideLineAt(from);
    guides_.AddGuideLineAt(to, false);
    update();
}

void TQ5Ruler::RemoveDuplicateGuideLines()
{
    guides_.RemoveDuplicateGuideLines();
    update();
}

void TQ5Ruler::RemoveAllGuideLines()
{
    guides_.RemoveAllGuideLines();
    update();
}

void TQ5Ruler::SetGuideLines(const double* values, int n)
{
    guides_.SetGuideLines(values, n);
    update();
}

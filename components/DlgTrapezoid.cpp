/*
 * Turns typed sizes, leg offsets and a reference point into the four corners of a trapezoid, and
 * runs the dialog that collects them. Standard and free shapes are both first built with their box
 * corner at the origin and then shifted by Place, so one rule serves both for the reference point.
 * The same corner functions feed the button pictures. In the dialog, DlgInit must come before the
 * user can change a record: it loads the edits, tab and buttons, and OkButtonClick reads them
 * back, checks the corners and only then writes to the record. The two pages share the x, y, w and
 * h edits.
 */
#include "components/DlgTrapezoid.h"

#include "components/KtButtonGroup.h"
#include "components/KtDialogEntries.h"
#include "components/KtDialogs.h"
#include "components/KtSmallControls.h"
#include "foundation/KtMisc.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTabBar>
#include <QToolButton>

#include <algorithm>
#include <array>
#include <cmath>

// A const pointer at namespace scope would be local to its source file; the extern declaration in
// the included header is what makes it visible elsewhere.
const char16_t* const kNoTrapezoidMessage =
    u"These values do not give a trapezoid: its parallel sides would cross.";

namespace {

// A shape built from the lower-left corner (0, 0) and the extent it spans
// from there (negative sizes span to the left or down).
struct Shape {
    // Corners as x1, y1 to x4, y4. P1-P2 is one parallel side and P3-P4 the other, running back
    // the opposite way, so the four points in order trace the outline.
    std::array<double, 8> p{};
    // The extents are stored rather than derived from the corners because Place needs the signed,
    // already grown size.
    double extentX = 0;
    double extentY = 0;
};

Shape Make(double x1, double y1, double x2, double y2, double x3, double y3, double x4, double y4,
           double extentX, double extentY)
{
    return {{x1, y1, x2, y2, x3, y3, x4, y4}, extentX, extentY};
}

// Shapes 0 to 7, 20 and 21 have horizontal parallel sides, 8 to 15, 22 and 23 vertical ones. An
// unknown number yields all zeros, which Place turns into four corners at the reference point.
Shape StandardShape(int shape, double w, double h)
{
    // Growing the long side keeps a 45-degree leg from overshooting the far corner. Shape 0 with w
    // = 5 and h = 10 gets wh = 10, so its top side runs from 0 to wh - h = 0 and the shape becomes
    // a triangle.
    const double wh = std::max(w, h);        // width grown to a 45-degree leg
    // With a leg at each end the long side needs twice the height: w = 15 and h = 10 give 20, and
    // the top of shape 4 then shrinks to the point (10, 10).
    const double w2h = std::max(w, 2 * h);   // width grown to two legs
    const double hw = std::max(h, w);
    const double h2w = std::max(h, 2 * w);
    switch (shape) {
    case 0: return Make(0, 0, wh, 0, wh - h, h, 0, h, wh, h);
    case 1: return Make(0, 0, wh - h, 0, wh, h, 0, h, wh, h);
    case 2: return Make(0, 0, wh, 0, wh, h, h, h, wh, h);
    case 3: return Make(h, 0, wh, 0, wh, h, 0, h, wh, h);
    case 4: return Make(0, 0, w2h, 0, w2h - h, h, h, h, w2h, h);
    case 5: return Make(h, 0, w2h - h, 0, w2h, h, 0, h, w2h, h);
    case 6: return Make(0, 0, wh - h, 0, wh, h, h, h, wh, h);
    case 7: return Make(h, 0, wh, 0, wh - h, h, 0, h, wh, h);
    case 8: return Make(0, 0, 0, hw, w, hw - w, w, 0, w, hw);
    case 9: return Make(0, 0, 0, hw - w, w, hw, w, 0, w, hw);
    case 10: return Make(0, 0, 0, hw, w, hw, w, w, w, hw);
    case 11: return Make(0, w, 0, hw, w, hw, w, 0, w, hw);
    case 12: return Make(0, 0, 0, h2w, w, h2w - w, w, w, w, h2w);
    case 13: return Make(0, w, 0, h2w - w, w, h2w, w, 0, w, h2w);
    case 14: return Make(0, 0, 0, hw - w, w, hw, w, w, w, hw);
    case 15: return Make(0, w, 0, hw, w, hw - w, w, 0, w, hw);
    case 16: return Make(0, 0, w, 0, 0, w, 0, w, w, w);
    case 17: return Make(0, 0, 0, w, w, w, w, w, w, w);
    case 18: return Make(0, 0, w, 0, w, w, w, w, w, w);
    case 19: return Make(0, w, 0, w, w, w, w, 0, w, w);
    case 20: return Make(0, 0, 2 * h, 0, h, h, h, h, 2 * h, h);
    case 21: return Make(h, 0, h, 0, 2 * h, h, 0, h, 2 * h, h);
    case 22: return Make(0, 0, 0, 2 * w, w, w, w, w, w, 2 * w);
    case 23: return Make(0, w, 0, w, w, 2 * w, w, 0, w, 2 * w);
    case 24: return Make(0, 0, w, 0, w, h, 0, h, w, h);
    case 25: return Make(0, 0, w, 0, w, w, 0, w, w, w);
    default: return {};
    }
}

// The size that fits both legs of a free shape.
double GrownSize(double size, double a, double b)
{
    // Legs leaning the same way overlap in the space they need, so the larger offset is enough.
    if (a >= 0 && b >= 0)
        return std::max({size, a, b});
    // Legs leaning opposite ways need room for both. With size 10, a = 6 and b = -6 the result is
    // 12, which lets the short side shrink to a point but not turn inside out.
    if ((a < 0 && b > 0) || (a > 0 && b < 0))
        return std::max(size, std::fabs(a) + std::fabs(b));
    return std::max({size, -a, -b});
}

// Moves the shape so that its reference point lies at (x, y).
void Place(const Shape& s, double x, double y, int ref, double points[8])
{
    // Any number outside 1 to 9 counts as the bottom-left point.
    if (ref < 1 || ref > 9)
        ref = 7;
    // Button 1 gives u = -1, v = 1 (top left), button 5 gives 0, 0 (centre) and button 9 gives 1,
    // -1 (bottom right).
    const int u = (ref - 1) % 3 - 1;    // -1 left, 0 middle, +1 right
    const int v = 1 - (ref - 1) / 3;    // +1 top, 0 middle, -1 bottom
    // The factor (u + 1) / 2 is 0, 0.5 or 1: the share of the extent lying between the box origin
    // and the reference point. For x = 10, extent 20 and the centre, x0 is 0. A negative extent
    // works with the same formula.
    const double x0 = x - s.extentX * (u + 1) / 2;
    const double y0 = y - s.extentY * (v + 1) / 2;
    for (int i = 0; i < 8; i += 2) {
        points[i] = x0 + s.p[static_cast<std::size_t>(i)];
        points[i + 1] = y0 + s.p[static_cast<std::size_t>(i + 1)];
    }
}

double Sign(double d)
{
    return d > 0 ? 1.0 : (d < 0 ? -1.0 : 0.0);
}

// Draws a shape into a square picture, filled in the set's colour.
QPixmap ShapePicture(const double points[8], bool dark)
{
    constexpr int kSize = 24;
    constexpr double kMargin = 3;
    double xmin = points[0], xmax = points[0], ymin = points[1], ymax = points[1];
    for (int i = 2; i < 8; i += 2) {
        xmin = std::min(xmin, points[i]);
        xmax = std::max(xmax, points[i]);
        ymin = std::min(ymin, points[i + 1]);
        ymax = std::max(ymax, points[i + 1]);
    }
    // The lower bound of 1 prevents a division by zero when all the corners coincide.
    const double span = std::max({xmax - xmin, ymax - ymin, 1.0});
    // One scale for both axes keeps 45-degree legs at 45 degrees. A 20 by 10 shape gets 18 / 20 =
    // 0.9 and is centred with ox = 3 and oy = 7.5.
    const double scale = (kSize - 2 * kMargin) / span;
    const double ox = (kSize - (xmax - xmin) * scale) / 2;
    const double oy = (kSize - (ymax - ymin) * scale) / 2;
    QPainterPath path;
    for (int i = 0; i < 8; i += 2) {
        // Pixmap rows count downwards while the shape's y grows upwards, hence the subtraction
        // from kSize.
        const QPointF p(ox + (points[i] - xmin) * scale, kSize - oy - (points[i + 1] - ymin) * scale);
        if (i == 0)
            path.moveTo(p);
        else
            path.lineTo(p);
    }
    path.closeSubpath();

    QPixmap pixmap(kSize, kSize);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(dark ? QColor(230, 230, 230) : QColor(30, 30, 90), 1));
    painter.setBrush(dark ? QColor(120, 170, 240) : QColor(70, 110, 200));
    painter.drawPath(path);
    return pixmap;
}

// Pictures of the direction buttons: 0 horizontal, 1 vertical sides; 2 and
// 3 the same for dark styles.
QPixmap DirectionPicture(int index)
{
    double p[8];
    // Offsets 6 and -6 in a 20 by 20 box make both legs lean inwards, so the picture is
    // symmetrical and its two parallel sides are easy to tell apart.
    FreeTrapezoidCorners(index % 2 == 0, 0, 0, 20, 20, 6, -6, 7, p);
    return ShapePicture(p, index >= 2);
}

// Place of each shape's button: two rows of thirteen.
constexpr int kButtonRows[2][13] = {
    {3, 1, 8, 9, 4, 5, 6, 7, 22, 21, 18, 16, 24},
    {2, 0, 10, 11, 12, 13, 14, 15, 20, 23, 19, 17, 25},
};

// A 24-pixel icon fits in each button with room to spare. Thirteen columns plus both borders come
// to 396 pixels, which from x = 12 ends at 408, left of the reference picker at 440.
constexpr int kPictureButton = 30;
constexpr int kGroupBorder = 3;
const char* const kImageIndex = "imageIndex";

} // namespace

void StandardTrapezoidCorners(int shape, double x, double y, double w, double h, int ref,
                              double points[8])
{
    Place(StandardShape(shape, w, h), x, y, ref, points);
}

void FreeTrapezoidCorners(bool horizontal, double x, double y, double w, double h, double a,
                          double b, int ref, double points[8])
{
    if (horizontal) {
        // The offsets are split by sign so that the outer end of each leg touches the box. With w
        // = 20, a = 6 and b = -6 the corners are (0, 0), (20, 0), (14, h) and (6, h); a negative a
        // would move the bottom-left corner inwards instead of the top-left one.
        const double wg = GrownSize(w, a, b);
        Place(Make(std::max(0.0, -a), 0, wg - std::max(0.0, b), 0, wg + std::min(0.0, b), h,
                   std::max(0.0, a), h, wg, h),
              x, y, ref, points);
    } else {
        // The same construction along y. P1-P2 is the left side going up and P3-P4 the right side
        // going down, so a positive a raises the left side's lower end and a negative one the
        // right side's.
        const double hg = GrownSize(h, a, b);
        Place(Make(0, std::max(0.0, a), 0, hg + std::min(0.0, b), w, hg - std::max(0.0, b), w,
                   std::max(0.0, -a), w, hg),
              x, y, ref, points);
    }
}

bool IsParallelSidedTrapezoid(const double p[8])
{
    // Exact comparison works for corners from Place, since both ends of a parallel side get the
    // same coordinate from the same sum. The sign product is -1 for sides running opposite ways, 0
    // when one is a point and 1 when the outline crosses: shape 0 with w = -5 and h = -10 gives -1
    // times -1 and is refused.
    const bool horizontal = p[1] == p[3] && p[5] == p[7] &&
                            Sign(p[2] - p[0]) * Sign(p[6] - p[4]) <= 0;
    const bool vertical = p[0] == p[2] && p[4] == p[6] &&
                          Sign(p[3] - p[1]) * Sign(p[7] - p[5]) <= 0;
    return horizontal || vertical;
}

bool TrapezoidHasVerticalSides(const double p[8])
{
    // When P1 and P2 coincide, the first side has no direction and P3-P4 decides. Shape 23 then
    // counts as vertical and shape 21 as horizontal.
    return p[0] == p[2] && (p[1] != p[3] || p[4] == p[6]);
}

void TrapezoidSizeEdits(int shape, bool* showWidth, bool* showHeight)
{
    // Must agree with StandardShape: the shapes listed here are those whose formulas use only one
    // of w and h.
    switch (shape) {
    case 16: case 17: case 18: case 19: case 22: case 23: case 25:
        *showWidth = true;
        *showHeight = false;
        break;
    case 20: case 21:
        *showWidth = false;
        *showHeight = true;
        break;
    default:
        *showWidth = true;
        *showHeight = true;
        break;
    }
}

QPixmap TrapezoidPicture(int index)
{
    const int shape = index % kTrapezoidShapes;
    // Sizes that show each shape's proportions: the legs at 45 degrees and
    // the long side longer than the short one.
    double w = 20, h = 10;
    // Shapes 8 to 15 have their long sides upright. Left at w = 20 and h = 10, shape 8 would have
    // a right side of length hw - w = 0 and look like a triangle.
    if (shape >= 8 && shape <= 15)
        std::swap(w, h);
    double p[8];
    StandardTrapezoidCorners(shape, 0, 0, w, h, 7, p);
    return ShapePicture(p, index >= kTrapezoidShapes);
}

TDlgTrapezoid::TDlgTrapezoid(QWidget* owner)
    : TKtDlgBase(owner)
{
    setWindowTitle(QStringLiteral("Trapezoid properties..."));
    SetHelpContext(4020);
    SetClientSize(kClientWidth, kClientHeight);

    AngleTabs = new QTabBar(this);
    AngleTabs->setObjectName(QStringLiteral("AngleTabs"));
    AngleTabs->addTab(QStringLiteral("Free angle"));
    AngleTabs->addTab(QStringLiteral("45/90 degrees"));
    AngleTabs->setGeometry(8, 8, kClientWidth - 16, 26);

    ButtonsGroup = new TKtButtonGroup(this);
    ButtonsGroup->setObjectName(QStringLiteral("ButtonsGroup"));
    ButtonsGroup->setGeometry(12, 42, 13 * kPictureButton + 2 * kGroupBorder,
                              2 * kPictureButton + 2 * kGroupBorder);
    for (int row = 0; row < 2; ++row) {
        for (int col = 0; col < 13; ++col) {
            // The table holds each number from 0 to 25 exactly once, so every SB entry gets a
            // button. SetPictures relies on that, as it uses them all without a null test.
            const int shape = kButtonRows[row][col];
            auto* b = new QToolButton(ButtonsGroup);
            b->setObjectName(QStringLiteral("SB%1").arg(shape + 1, 2, 10, QLatin1Char('0')));
            b->setCheckable(true);
            // Exclusive among buttons of the same parent, which is why the shape and direction
            // buttons sit in separate groups.
            b->setAutoExclusive(true);
            b->setAutoRaise(true);
            b->setFocusPolicy(Qt::NoFocus);
            b->setIconSize(QSize(24, 24));
            b->setGeometry(kGroupBorder + col * kPictureButton, kGroupBorder + row * kPictureButton,
                           kPictureButton, kPictureButton);
            b->setProperty(kImageIndex, shape);
            SB[shape] = b;
            connect(b, &QToolButton::clicked, this, [this, b] { SBClick(b); });
        }
    }
    // Matches the initial value of shape_.
    SB[3]->setChecked(true);
    connect(ButtonsGroup, &TKtButtonGroup::Change, this, [this](QAbstractButton* b) { SBClick(b); });

    HVButtons = new TKtButtonGroup(this);
    HVButtons->setObjectName(QStringLiteral("HVButtons"));
    // Same position as ButtonsGroup; AngleTabsChange shows just one of the two at a time.
    HVButtons->setGeometry(12, 42, 2 * kPictureButton + 2 * kGroupBorder, kPictureButton + 2 * kGroupBorder);
    ButtonH = new QToolButton(HVButtons);
    ButtonH->setObjectName(QStringLiteral("ButtonH"));
    ButtonV = new QToolButton(HVButtons);
    ButtonV->setObjectName(QStringLiteral("ButtonV"));
    int col = 0;
    for (QToolButton* b : {ButtonH, ButtonV}) {
        b->setCheckable(true);
        b->setAutoExclusive(true);
        b->setAutoRaise(true);
        b->setFocusPolicy(Qt::NoFocus);
        b->setIconSize(QSize(24, 24));
        b->setGeometry(kGroupBorder + col++ * kPictureButton, kGroupBorder, kPictureButton, kPictureButton);
        connect(b, &QToolButton::clicked, this, &TDlgTrapezoid::HVButtonsChange);
    }
    ButtonH->setChecked(true);
    connect(HVButtons, &TKtButtonGroup::Change, this, &TDlgTrapezoid::HVButtonsChange);

    RefSelect = new TKtOrigin(this);
    RefSelect->setObjectName(QStringLiteral("RefSelect"));
    RefSelect->setGeometry(kClientWidth - 80, 42, 61, 61);
    RefSelect->SetSelectedButton(ref_);
    connect(RefSelect, &TKtOrigin::Change, this, &TDlgTrapezoid::RefSelectChange);

    auto label = [this](const QString& name, const QString& text, int x, int y) {
        auto* l = new QLabel(text, this);
        l->setObjectName(name);
        l->move(x, y + 3);
        return l;
    };
    auto edit = [this](const QString& name, int x, int y) {
        auto* e = new QLineEdit(this);
        e->setObjectName(name);
        e->setGeometry(x, y, 110, 22);
        BindKtExit(e);
        return e;
    };
    constexpr int kRow1 = 122, kRow2 = 152, kRow3 = 182, kRow4 = 222;
    Label1 = label(QStringLiteral("Label1"), QStringLiteral("(x,y):"), 16, kRow1);
    EditX = edit(QStringLiteral("EditX"), 56, kRow1);
    Label3 = label(QStringLiteral("Label3"), QStringLiteral(","), 184, kRow1);
    EditY = edit(QStringLiteral("EditY"), 200, kRow1);
    LabelW = label(QStringLiteral("LabelW"), QStringLiteral("w:"), 16, kRow2);
    EditW = edit(QStringLiteral("EditW"), 56, kRow2);
    LabelH = label(QStringLiteral("LabelH"), QStringLiteral("h:"), 180, kRow2);
    EditH = edit(QStringLiteral("EditH"), 200, kRow2);
    LabelA = label(QStringLiteral("LabelA"), QStringLiteral("a:"), 16, kRow3);
    EditA = edit(QStringLiteral("EditA"), 56, kRow3);
    LabelB = label(QStringLiteral("LabelB"), QStringLiteral("b:"), 180, kRow3);
    EditB = edit(QStringLiteral("EditB"), 200, kRow3);
    Label9 = label(QStringLiteral("Label9"), QStringLiteral("Layer:"), 16, kRow4);
    LayerCombo = new QComboBox(this);
    LayerCombo->setObjectName(QStringLiteral("LayerCombo"));
    LayerCombo->setGeometry(56, kRow4, 234, 24);

    SetPictures();
    connect(AngleTabs, &QTabBar::currentChanged, this, &TDlgTrapezoid::AngleTabsChange);
    connect(OkButton, &QPushButton::clicked, this, &TDlgTrapezoid::OkButtonClick);
    // The first tab became current before the signal was connected, so the page is set up by hand.
    // This has to come last because it touches the labels, edits and groups created above.
    AngleTabsChange();
}

void TDlgTrapezoid::SetPictures()
{
    // Light text means a dark style, which takes the second half of the picture set. The offset
    // also goes into each button's index property, and SBClick takes it off again.
    const int offset = LightText() ? kTrapezoidShapes : 0;
    for (int shape = 0; shape < kTrapezoidShapes; ++shape) {
        SB[shape]->setProperty(kImageIndex, shape + offset);
        SB[shape]->setIcon(QIcon(TrapezoidPicture(shape + offset)));
    }
    const int dirOffset = LightText() ? 2 : 0;
    ButtonH->setIcon(QIcon(DirectionPicture(dirOffset)));
    ButtonV->setIcon(QIcon(DirectionPicture(dirOffset + 1)));
}

void TDlgTrapezoid::DlgInit(TrapezoidSettings* settings)
{
    // The record is kept by pointer, not copied, so it must be non-null and outlive the dialog's
    // use of it.
    settings_ = settings;
    // While a group is disabled, its click handler does not take the focus. On the standard page
    // AngleTabsChange enables the shape group again below.
    ButtonsGroup->setEnabled(false);
    HVButtons->setEnabled(false);

    // The edits are filled with the box's minimum x and y, so the reference point has to be the
    // bottom-left one. A box from (10, 5) to (30, 15) shows as 10, 5, 20, 10.
    ref_ = 7;
    RefSelect->SetSelectedButton(ref_);

    const double* p = settings->Points;
    double xmin = p[0], xmax = p[0], ymin = p[1], ymax = p[1];
    for (int i = 2; i < 8; i += 2) {
        xmin = std::min(xmin, p[i]);
        xmax = std::max(xmax, p[i]);
        ymin = std::min(ymin, p[i + 1]);
        ymax = std::max(ymax, p[i + 1]);
    }
    PrintMicrons(xmin, EditX);
    PrintMicrons(ymin, EditY);
    PrintMicrons(xmax - xmin, EditW);
    PrintMicrons(ymax - ymin, EditH);
    PrintMicrons(settings->A, EditA);
    PrintMicrons(settings->B, EditB);

    if (TrapezoidHasVerticalSides(p))
        ButtonV->setChecked(true);
    else
        ButtonH->setChecked(true);

    // Without the blocker, changing the tab would run AngleTabsChange while shape_ still holds the
    // previous shape. It is called explicitly once the state is complete.
    const QSignalBlocker blocker(AngleTabs);
    // A type outside the standard shapes matches none of them.
    if (settings->CompactType >= 0 && settings->CompactType < kTrapezoidShapes) {
        AngleTabs->setCurrentIndex(kStandardPage);
        shape_ = settings->CompactType;
        SB[shape_]->setChecked(true);
    } else {
        AngleTabs->setCurrentIndex(kFreePage);
        // Keeps shape_ in step with the checked button, so a later switch to the standard page
        // shows the edits that belong to it.
        for (int shape = 0; shape < kTrapezoidShapes; ++shape) {
            if (SB[shape]->isChecked())
                shape_ = shape;
        }
    }
    // The order matters: SBClick may hide the w or h edit for the current shape, and on the free
    // page AngleTabsChange then shows both again.
    SBClick();
    AngleTabsChange();

    FillComboBoxExWithLayers(LayerCombo, settings->Layers, settings->LayerId);
    SetPictures();
    ButtonsGroup->setEnabled(true);
    HVButtons->setEnabled(true);
}

void TDlgTrapezoid::SBClick(QObject* sender)
{
    // A null sender, or one without the index property, leaves shape_ alone and just refreshes the
    // edits.
    if (auto* b = qobject_cast<QToolButton*>(sender); b && b->property(kImageIndex).isValid()) {
        // Indexes 26 to 51 are the dark pictures of the same shapes, so 29 stands for shape 3.
        int index = b->property(kImageIndex).toInt();
        if (index >= kTrapezoidShapes)
            index -= kTrapezoidShapes;
        shape_ = index;
    }
    bool showWidth = true;
    bool showHeight = true;
    TrapezoidSizeEdits(shape_, &showWidth, &showHeight);
    LabelW->setVisible(showWidth);
    EditW->setVisible(showWidth);
    LabelH->setVisible(showHeight);
    EditH->setVisible(showHeight);
    // The buttons themselves refuse the focus, so the group takes it for the keyboard.
    if (ButtonsGroup->isEnabled())
        ButtonsGroup->setFocus();
}

void TDlgTrapezoid::AngleTabsChange()
{
    if (AngleTabs->currentIndex() == kStandardPage) {
        HVButtons->hide();
        ButtonsGroup->show();
        ButtonsGroup->setEnabled(true);
        for (QWidget* w : {static_cast<QWidget*>(LabelA), static_cast<QWidget*>(EditA),
                           static_cast<QWidget*>(LabelB), static_cast<QWidget*>(EditB)})
            w->hide();
        SBClick();
    } else {
        HVButtons->show();
        ButtonsGroup->hide();
        ButtonsGroup->setEnabled(false);
        // Includes the w and h edits, since the standard page may have hidden one of them.
        for (QWidget* w : {static_cast<QWidget*>(LabelW), static_cast<QWidget*>(EditW),
                           static_cast<QWidget*>(LabelH), static_cast<QWidget*>(EditH),
                           static_cast<QWidget*>(LabelA), static_cast<QWidget*>(EditA),
                           static_cast<QWidget*>(LabelB), static_cast<QWidget*>(EditB)})
            w->show();
    }
}

void TDlgTrapezoid::RefSelectChange()
{
    // The typed x and y stay as they are and take on a new meaning. With (10, 5) and a 20 by 10
    // shape, going from point 7 to 5 moves the box from (10, 5) to (0, 0).
    ref_ = RefSelect->SelectedButton();
}

void TDlgTrapezoid::HVButtonsChange()
{
    // Nothing is stored here; OkButtonClick reads the direction from ButtonH.
    if (HVButtons->isEnabled())
        HVButtons->setFocus();
}

void TDlgTrapezoid::OkButtonClick()
{
    // With no record loaded there is nothing to read or store, so OK simply closes the dialog.
    if (!settings_) {
        done(mrOk);
        return;
    }
    const bool free = AngleTabs->currentIndex() == kFreePage;
    double x = 0, y = 0, w = 0, h = 0, a = 0, b = 0;
    // A true result ends the attempt at the first edit that fails, leaving the dialog open and the
    // record untouched. Both sizes are read even when one is hidden.
    if (GetCoordinate(EditX->text().toStdString(), &x) || GetCoordinate(EditY->text().toStdString(), &y) ||
        GetCoordinate(EditW->text().toStdString(), &w) || GetCoordinate(EditH->text().toStdString(), &h))
        return;
    if (free && (GetCoordinate(EditA->text().toStdString(), &a) ||
                 GetCoordinate(EditB->text().toStdString(), &b)))
        return;

    // The corners go into a local array first, so a refused shape never reaches the record.
    double points[8];
    if (free)
        FreeTrapezoidCorners(ButtonH->isChecked(), x, y, w, h, a, b, ref_, points);
    else
        StandardTrapezoidCorners(shape_, x, y, w, h, ref_, points);
    if (!IsParallelSidedTrapezoid(points)) {
        ShowQ6Error(kNoTrapezoidMessage, HelpContext());
        return;
    }

    // Only the corners and the layer are written back; A, B and CompactType keep the values they
    // came with. A layer index of -1 leaves LayerId unchanged.
    std::copy(points, points + 8, settings_->Points);
    const int layer = GetLayerIndex(LayerCombo, settings_->Layers);
    if (layer != -1)
        settings_->LayerId = layer;
    done(mrOk);
}

bool RunTrapezoidDlg(TrapezoidSettings* settings)
{
    // A null record returns false without opening the dialog.
    if (!settings)
        return false;
    TDlgTrapezoid dlg(KtMainForm());
    dlg.DlgInit(settings);
    return ExecDialog(&dlg) == mrOk;
}

/*
 * Shows a placed bitmap's name and pixel counts and lets the user edit its placement as pixel
 * size, position, rotation and shear. The record stores the placement as six matrix numbers:
 * DlgInit splits them with Decompose, and OkButtonClick rebuilds them with Compose. The two
 * functions work in radians and the form in degrees. The y scale changes sign on the way in and
 * out, so both places must keep the minus. OK writes the matrix and nothing else, after every
 * check has passed.
 */
#include "components/DlgBitmap.h"

#include "components/DlgRectangle.h"
#include "components/KtDialogEntries.h"
#include "components/KtDialogs.h"
#include "foundation/KtMisc.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr int kPitch = 28;
constexpr int kTop = 14;
constexpr int kLabelLeft = 12;
constexpr int kLabelWidth = 170;
constexpr int kEdit1Left = 190;
constexpr int kEdit2Left = 292;
constexpr int kEditWidth = 90;
constexpr int kEditHeight = 22;
constexpr int kClientWidth = 400;
// Shears closer than this to a right angle make a picture too thin to use.
constexpr double kShearGap = 5;

int RowY(int row) { return kTop + row * kPitch; }

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, int x, int row, int width = kLabelWidth)
{
    return KtFormLabel(parent, name, text, QRect(x, RowY(row), width, kEditHeight));
}

QLineEdit* MakeEdit(TKtDlgBase* dialog, const char* name, int x, int row)
{
    return KtFormEdit(dialog, dialog, name, QRect(x, RowY(row), kEditWidth, kEditHeight));
}

std::string Text(const QLineEdit* edit) { return edit->text().toStdString(); }

double ToDegrees(double radians) { return radians * 180.0 / std::numbers::pi; }
double ToRadians(double degrees) { return degrees * std::numbers::pi / 180.0; }

} // namespace

// The first pair is the x axis, scaled and turned by the angle; the second is the y axis, sheared
// and then turned the same way; the last is the offset. With scales 2 and -3, an angle of 90
// degrees and no shear, the first four numbers are 0, 2, 3, 0. The tangent grows without limit
// near 90 degrees of shear, which is why OkButtonClick refuses that range.
void Compose(double* m, double xScale, double yScale, double angle, double shear, double dx, double dy)
{
    const double s = std::sin(angle);
    const double c = std::cos(angle);
    const double t = std::tan(shear);
    m[0] = xScale * c;
    m[1] = xScale * s;
    m[2] = -(t * c + s) * yScale;
    m[3] = (c - t * s) * yScale;
    m[4] = dx;
    m[5] = dy;
}

// Reads the angle from the first pair and turns the second pair back by it, which leaves the y
// scale and the shear. From 0, 2, 3, 0 come an angle of 90 degrees, scales 2 and 3 * -1 = -3, and
// shear 0. The x scale is a length and so not negative: a negative one given to Compose returns
// positive, with the angle half a turn on and the sign of the y scale reversed.
void Decompose(const double* m, double* xScale, double* yScale, double* angle, double* shear, double* dx,
               double* dy)
{
    const double a = std::atan2(m[1], m[0]);
    const double s = std::sin(a);
    const double c = std::cos(a);
    *angle = a;
    *xScale = std::hypot(m[0], m[1]);
    *yScale = m[3] * c - m[2] * s;
    *shear = std::atan2(m[2] * c + m[3] * s, -*yScale);
    *dx = m[4];
    *dy = m[5];
}

TDlgBitmap::TDlgBitmap(QWidget* owner)
    : TKtDlgBase(owner)
{
    setWindowTitle(QStringLiteral("Bitmap properties..."));
    SetHelpContext(kHelpContext);
    SetClientSize(kClientWidth, RowY(6) + 8 + kBottomPanelHeight);

    MakeLabel(this, "Label1", QStringLiteral("File:"), kLabelLeft, 0, 40);
    // Starts at 12 + 44 = 56 and is 400 - 12 - 56 = 332 wide, so it ends at 388 and leaves the
    // same margin of 12 on the right.
    LabelFileName = MakeLabel(this, "LabelFileName", QString(), kLabelLeft + 44, 0, kClientWidth - kLabelLeft - 56);
    LabelSize = MakeLabel(this, "LabelSize", QString(), kLabelLeft, 1, kClientWidth - 2 * kLabelLeft);
    MakeLabel(this, "Label2", QStringLiteral("Pixel size in µm:"), kLabelLeft, 2);
    EditXscale = MakeEdit(this, "EditXscale", kEdit1Left, 2);
    MakeLabel(this, "Label3", QStringLiteral(","), kEdit1Left + kEditWidth + 3, 2, 8);
    EditYscale = MakeEdit(this, "EditYscale", kEdit2Left, 2);
    MakeLabel(this, "Label4", QStringLiteral("Position of top-left corner:"), kLabelLeft, 3);
    EditXpos = MakeEdit(this, "EditXpos", kEdit1Left, 3);
    MakeLabel(this, "Label5", QStringLiteral(","), kEdit1Left + kEditWidth + 3, 3, 8);
    EditYpos = MakeEdit(this, "EditYpos", kEdit2Left, 3);
    MakeLabel(this, "Label6", QStringLiteral("Rotation angle (degrees):"), kLabelLeft, 4);
    EditAngle = MakeEdit(this, "EditAngle", kEdit1Left, 4);
    MakeLabel(this, "Label7", QStringLiteral("Shear angle (degrees):"), kLabelLeft, 5);
    EditShear = MakeEdit(this, "EditShear", kEdit1Left, 5);
    connect(OkButton, &QPushButton::clicked, this, &TDlgBitmap::OkButtonClick);
}

void TDlgBitmap::DlgInit(BitmapSettings* settings)
{
    settings_ = settings;
    if (!settings)
        return;
    // Counts the elements of the array; this works because FileName is an array member and would
    // give a wrong number for a pointer.
    const int capacity = sizeof settings->FileName / sizeof settings->FileName[0];
    int length = 0;
    // The bound is tested first, so a name that fills the whole array without a terminating zero
    // is not read past its end.
    while (length < capacity && settings->FileName[length])
        ++length;
    // Below, a path without any separator gives -1 + 1 = 0 and is shown whole.
    const QString path = QString::fromUtf16(settings->FileName, length);
    // Pictures placed under Windows name their folders with backslashes.
    LabelFileName->setText(path.mid(std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\')) + 1));
    LabelSize->setText(QStringLiteral("%1 pixels wide x %2 pixels high")
                           .arg(settings->PixelsWide)
                           .arg(settings->PixelsHigh));

    double xScale = 0, yScale = 0, angle = 0, shear = 0, dx = 0, dy = 0;
    Decompose(settings->Matrix, &xScale, &yScale, &angle, &shear, &dx, &dy);
    PrintMicrons(xScale, EditXscale);
    // The sign is turned so that a picture with a negative y scale shows a positive pixel height;
    // OkButtonClick turns it back.
    PrintMicrons(-yScale, EditYscale);
    PrintMicrons(dx, EditXpos);
    PrintMicrons(dy, EditYpos);
    PrintDouble(ToDegrees(shear), EditShear);
    PrintDouble(ToDegrees(angle), EditAngle);
}

void TDlgBitmap::OkButtonClick()
{
    if (!settings_) {
        done(mrOk);
        return;
    }
    double x = 0, y = 0, dx = 0, dy = 0, shear = 0, angle = 0;
    // Stops at the first entry that cannot be read and leaves the form open with the matrix
    // unchanged.
    if (GetCoordinate(Text(EditXscale), &x) || GetCoordinate(Text(EditYscale), &y)
        || GetCoordinate(Text(EditXpos), &dx) || GetCoordinate(Text(EditYpos), &dy))
        return;
    // An infinite angle has no direction.
    for (auto [edit, value] : {std::pair{EditShear, &shear}, std::pair{EditAngle, &angle}}) {
        if (GetDouble(Text(edit), value))
            return;
        if (!std::isfinite(*value)) {
            NotAValidNumber(Text(edit));
            return;
        }
    }
    // A pixel of no width or height would squash the picture to a line: the
    // matrix could not be inverted any more.
    if (x == 0 || y == 0) {
        ShowQ6Error(u"Pixel size cannot be 0.", HelpContext());
        return;
    }
    // The test below looks at 90 and -90 alone, so without this step 450, the same direction as
    // 90, would pass it.
    NormaliseAngle(&shear);
    // The limit itself is allowed: 85 is accepted, while 87, only 3 degrees away, is refused.
    if (std::fabs(shear - 90) < kShearGap || std::fabs(shear + 90) < kShearGap) {
        ShowQ6Error(u"Invalid shear angle. Value cannot be within 5 degrees of a 90 degree angle.", HelpContext());
        return;
    }
    Compose(settings_->Matrix, x, -y, ToRadians(angle), ToRadians(shear), dx, dy);
    done(mrOk);
}

/*
 * Lets the user edit an arc, or an arc-shaped wire, as points or as radii and angles about the
 * centre. A dialog's DlgInit copies the record into a working geometry and fills the controls;
 * from then on a valid keystroke in the visible form updates that geometry, and the hidden form's
 * edits are recalculated from it. OK reads the texts again, this time with messages, and hands the
 * result to the derived class's WriteRecord, so a field that can't be read leaves the record as it
 * was. The updating_ flag keeps texts printed by the code from being taken for typing. The form
 * shown last is remembered per dialog class through a pointer to a static flag.
 */
#include "components/DlgArc.h"

#include "components/KtButtonGroup.h"
#include "components/KtDialogEntries.h"
#include "components/KtDialogs.h"
#include "foundation/KtMisc.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace {

// One remembered form for the arc dialog and one for the arc wire, so switching the form in one
// doesn't change the other. The base class gets the address and writes through it; the flags are
// static, so the pointer outlives the dialogs.
bool g_arcNodeFlag = true;
bool g_arcWireNodeFlag = true;

constexpr double kDegrees = 57.29577951308232;    // 180 / pi
constexpr double kRadians = 0.017453292519943295; // pi / 180

constexpr int kPitch = 28;
constexpr int kTop = 14;
constexpr int kLabelLeft = 12;
constexpr int kLabelWidth = 120;
constexpr int kEdit1Left = 135;
constexpr int kEdit2Left = 240;
constexpr int kEditWidth = 90;
constexpr int kEditHeight = 22;
constexpr int kAngleLabelLeft = 240;
constexpr int kAngleEditLeft = 316;
constexpr int kAngleEditWidth = 70;
constexpr int kGroupLeft = 404;
// The segment count's label is the longest of the form.
constexpr int kSegmentEditLeft = 270;
constexpr int kClientWidth = 460;
// Rows of the shared controls; the arc wire puts its two rows in between.
constexpr int kRowDirection = 3;
// The arc has its segment count in row 5 and its layer in row 6. The arc wire puts width and end
// style in rows 5 and 6, which moves the segment count to 7 and the layer to 8.
constexpr int kRowRadius = 4;
constexpr int kFirstExtraRow = 5;
constexpr int kExtraRows = 2;

// Top edge of a form row in pixels: row 3 lies at 14 + 3 * 28 = 98.
int RowY(int row) { return kTop + row * kPitch; }

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, int x, int row, int width = kLabelWidth)
{
    return KtFormLabel(parent, name, text, QRect(x, RowY(row), width, kEditHeight));
}

QLineEdit* MakeEdit(TKtDlgBase* dialog, const char* name, int x, int row, int width = kEditWidth)
{
    return KtFormEdit(dialog, dialog, name, QRect(x, RowY(row), width, kEditHeight));
}

QRadioButton* MakeRadio(QWidget* parent, QButtonGroup* group, const char* name, const QString& text, int x,
                        int row, int width)
{
    // The caller's group decides which radio buttons exclude one another, not the parent, so a new
    // set of choices needs a QButtonGroup of its own.
    auto* radio = new QRadioButton(text, parent);
    radio->setObjectName(QString::fromLatin1(name));
    radio->setGeometry(x, RowY(row), width, kEditHeight);
    group->addButton(radio);
    return radio;
}

// The pictures of the two forms: an arc (or an arc-shaped wire) with its
// begin and end points marked, or with a radius and the angle it makes.
// Light lines under a dark style.
QIcon FormPicture(bool wire, bool angles, bool light)
{
    // Everything is drawn on a 24 by 24 pixmap with the arc's centre at (5, 19). The quarter
    // circle of radius 15 then runs from (20, 19) on the right to (5, 4) at the top and stays
    // inside the picture.
    QPixmap pixmap(24, 24);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor line = light ? QColor(230, 230, 230) : QColor(40, 40, 40);
    const QColor accent = light ? QColor(120, 200, 255) : QColor(0, 90, 200);
    const QPointF centre(5, 19);
    const QRectF outer(centre.x() - 15, centre.y() - 15, 30, 30);
    if (wire) {
        QPainterPath band;
        band.arcMoveTo(outer, 0);
        band.arcTo(outer, 0, 90);
        const QRectF inner(centre.x() - 10, centre.y() - 10, 20, 20);
        // The negative sweep runs back along the inner circle of radius 10. arcTo first draws a
        // line from the outer arc's end to the inner arc's start, which makes one end of the band,
        // and closeSubpath makes the other.
        band.arcTo(inner, 90, -90);
        band.closeSubpath();
        p.setPen(QPen(line, 1.2));
        p.drawPath(band);
    } else {
        QPainterPath sector;
        sector.moveTo(centre);
        sector.arcTo(outer, 0, 90);
        sector.closeSubpath();
        p.setPen(QPen(line, 1.5));
        p.drawPath(sector);
    }
    p.setBrush(accent);
    p.setPen(Qt::NoPen);
    p.drawEllipse(centre, 1.8, 1.8);
    // For the wire the marks sit halfway between the radii 10 and 15, on the middle line of the
    // band.
    const double r = wire ? 12.5 : 15;
    const QPointF begin(centre.x() + r, centre.y());
    const QPointF end(centre.x(), centre.y() - r);
    if (angles) {
        p.setPen(QPen(accent, 1.5));
        // The second leg of the angle stands at 0.8 radians. Pixel y grows downwards, so the sine
        // is subtracted to make the line point up.
        p.drawLine(centre, QPointF(centre.x() + r * std::cos(0.8), centre.y() - r * std::sin(0.8)));
        p.setBrush(Qt::NoBrush);
        // drawArc counts in sixteenths of a degree: 0.8 radians is about 45.84 degrees, which
        // gives 733. The small arc so ends on the line drawn before it.
        p.drawArc(QRectF(centre.x() - 7, centre.y() - 7, 14, 14), 0, static_cast<int>(0.8 * kDegrees * 16));
    } else {
        p.drawEllipse(begin, 2.5, 2.5);
        p.drawEllipse(end, 2.5, 2.5);
    }
    return QIcon(pixmap);
}

QToolButton* MakeFormButton(TKtButtonGroup* group, const char* name, const QString& picture, const QString& tip,
                            const QIcon& icon, int index)
{
    auto* button = new QToolButton(group);
    button->setObjectName(QString::fromLatin1(name));
    button->setCheckable(true);
    button->setAutoExclusive(true);
    button->setAutoRaise(true);
    // The buttons take no focus themselves; ButtonNodesClick gives it to the surrounding group
    // instead.
    button->setFocusPolicy(Qt::NoFocus);
    button->setToolTip(tip);
    button->setIcon(icon);
    button->setIconSize(QSize(24, 24));
    // The two buttons lie at y = 6 and y = 44, which with their height of 32 and a margin of 6
    // fills the group's height of 82. A third button needs a taller group.
    button->setGeometry(6, 6 + 38 * index, 32, 32);
    button->setProperty("picture", picture);
    return button;
}

std::string Text(const QLineEdit* edit) { return edit->text().toStdString(); }

// The picture name of a form with the set's number before it: 01 and 02
// for light styles, 03 and 04 for dark ones.
QString PictureName(const QString& name, bool light, int index)
{
    // The number is padded to two digits: index 1 gives 02 with dark text and 04 with light text,
    // so "ArcAngles" becomes "02ArcAngles" or "04ArcAngles".
    return QStringLiteral("%1%2").arg(index + (light ? 3 : 1), 2, 10, QLatin1Char('0')).arg(name);
}

} // namespace

void CalcRandA(TArcDlgGeometry* g)
{
    // Works relative to the centre: with the centre at (1000, 0), the point (1000, 500) has radius
    // 500 and angle 90. The angle comes out between -180 and 180 degrees, so a typed 270 is shown
    // as -90 once it has been recalculated from the points.
    const auto polar = [g](double x, double y, double* radius, double* angle) {
        const double dx = x - g->CenterX;
        const double dy = y - g->CenterY;
        *radius = std::hypot(dx, dy);
        // atan2 of a negative zero would say -180 for a point on the centre.
        *angle = dx == 0 && dy == 0 ? 0.0 : std::atan2(dy, dx) * kDegrees;
    };
    polar(g->BeginX, g->BeginY, &g->StartRadius, &g->StartAngle);
    polar(g->EndX, g->EndY, &g->EndRadius, &g->EndAngle);
}

// The reverse of CalcRandA. With centre (1000, 0), start radius 500 and start angle 90 the begin
// point is (1000, 500), apart from rounding. With a constant radius and an end angle of 180 the
// end point is (500, 0), whatever EndRadius holds; EndRadius keeps its value for a later switch to
// a variable radius.
void CalcNodes(TArcDlgGeometry* g, bool constantRadius)
{
    const double a = g->StartAngle * kRadians;
    g->BeginX = g->CenterX + g->StartRadius * std::cos(a);
    g->BeginY = g->CenterY + g->StartRadius * std::sin(a);
    const double e = g->EndAngle * kRadians;
    const double r = constantRadius ? g->StartRadius : g->EndRadius;
    g->EndX = g->CenterX + r * std::cos(e);
    g->EndY = g->CenterY + r * std::sin(e);
}

// ---------------------------------------------------------------- TDlgArcBase

TDlgArcBase::TDlgArcBase(QWidget* owner, bool* nodeFlag, bool wire, const QString& nodesPicture,
                         const QString& anglesPicture)
    : TKtDlgBase(owner)
    , nodeFlag_(nodeFlag)
{
    // The height follows from the last row in use: without the bottom panel the arc needs 14 + 7 *
    // 28 + 8 = 218 pixels and the wire, two rows longer, 274.
    const int segmentRow = wire ? kFirstExtraRow + kExtraRows : kFirstExtraRow;
    SetClientSize(kClientWidth, RowY(segmentRow + 2) + 8 + kBottomPanelHeight);

    MakeLabel(this, "LabelCentre", QStringLiteral("Centre:"), kLabelLeft, 0);
    EditX = MakeEdit(this, "EditX", kEdit1Left, 0);
    MakeLabel(this, "LabelCentreComma", QStringLiteral(","), kEdit1Left + kEditWidth + 3, 0, 8);
    EditY = MakeEdit(this, "EditY", kEdit2Left, 0);

    LabelBegin = MakeLabel(this, "LabelBegin", QStringLiteral("Begin:"), kLabelLeft, 1);
    EditXB = MakeEdit(this, "EditXB", kEdit1Left, 1);
    LabelBeginComma = MakeLabel(this, "LabelBeginComma", QStringLiteral(","), kEdit1Left + kEditWidth + 3, 1, 8);
    EditYB = MakeEdit(this, "EditYB", kEdit2Left, 1);
    LabelEnd = MakeLabel(this, "LabelEnd", QStringLiteral("End:"), kLabelLeft, 2);
    EditXE = MakeEdit(this, "EditXE", kEdit1Left, 2);
    LabelEndComma = MakeLabel(this, "LabelEndComma", QStringLiteral(","), kEdit1Left + kEditWidth + 3, 2, 8);
    EditYE = MakeEdit(this, "EditYE", kEdit2Left, 2);

    // The angle form uses the same rows 1 and 2 as the point form above, so one of the two sets
    // has to be hidden; ShowHideItems sees to that.
    LabelStartRadius = MakeLabel(this, "LabelStartRadius", QStringLiteral("Start radius:"), kLabelLeft, 1);
    EditRB = MakeEdit(this, "EditRB", kEdit1Left, 1);
    LabelStartAngle = MakeLabel(this, "LabelStartAngle", QStringLiteral("Start angle:"), kAngleLabelLeft, 1, 74);
    EditAB = MakeEdit(this, "EditAB", kAngleEditLeft, 1, kAngleEditWidth);
    LabelEndRadius = MakeLabel(this, "LabelEndRadius", QStringLiteral("End radius:"), kLabelLeft, 2);
    EditRE = MakeEdit(this, "EditRE", kEdit1Left, 2);
    LabelEndAngle = MakeLabel(this, "LabelEndAngle", QStringLiteral("End angle:"), kAngleLabelLeft, 2, 74);
    EditAE = MakeEdit(this, "EditAE", kAngleEditLeft, 2, kAngleEditWidth);

    MakeLabel(this, "LabelDirection", QStringLiteral("Direction:"), kLabelLeft, kRowDirection);
    // Direction and radius rule have the same parent widget. Without separate groups Qt would
    // treat their radio buttons as one exclusive set, and choosing "Constant" would clear
    // "Clockwise".
    auto* direction = new QButtonGroup(this);
    RB_CW = MakeRadio(this, direction, "RB_CW", QStringLiteral("Clockwise"), kEdit1Left, kRowDirection, 100);
    RB_CCW = MakeRadio(this, direction, "RB_CCW", QStringLiteral("Counter clockwise"), kEdit2Left, kRowDirection,
                       150);
    RB_CCW->setChecked(true);
    MakeLabel(this, "LabelRadius", QStringLiteral("Radius:"), kLabelLeft, kRowRadius);
    auto* radius = new QButtonGroup(this);
    RB_CR = MakeRadio(this, radius, "RB_CR", QStringLiteral("Constant"), kEdit1Left, kRowRadius, 100);
    RB_VR = MakeRadio(this, radius, "RB_VR", QStringLiteral("Variable"), kEdit2Left, kRowRadius, 100);
    RB_CR->setChecked(true);

    LabelSegments = MakeLabel(this, "LabelSegments",
                              wire ? QStringLiteral("Number of segments per 360 degrees:")
                                   : QStringLiteral("Number of segments:"),
                              kLabelLeft, segmentRow, kSegmentEditLeft - kLabelLeft - 4);
    EditNum = MakeEdit(this, "EditNum", kSegmentEditLeft, segmentRow);
    MakeLabel(this, "LabelLayer", QStringLiteral("Layer:"), kLabelLeft, segmentRow + 1);
    ComboLayers = new QComboBox(this);
    ComboLayers->setObjectName(QStringLiteral("ComboLayers"));
    ComboLayers->setGeometry(kEdit1Left, RowY(segmentRow + 1), kEdit2Left + kEditWidth - kEdit1Left,
                             kEditHeight + 2);

    NAButtons = new TKtButtonGroup(this);
    NAButtons->setObjectName(QStringLiteral("NAButtons"));
    NAButtons->setGeometry(kGroupLeft, RowY(0) - 4, 44, 82);
    const bool light = LightText();
    BtnNodes = MakeFormButton(NAButtons, "BtnNodes", PictureName(nodesPicture, light, 0), QStringLiteral("Points"),
                              FormPicture(wire, false, light), 0);
    BtnAngles = MakeFormButton(NAButtons, "BtnAngles", PictureName(anglesPicture, light, 1),
                               QStringLiteral("Radii and angles"), FormPicture(wire, true, light), 1);
    BtnNodes->setChecked(true);
    ShowHideItems(true);

    // One switch of form may reach the handler by more than one of these connections. That does no
    // harm as long as ButtonNodesClick sets a state and doesn't toggle one.
    connect(NAButtons, &TKtButtonGroup::Change, this, [this](QAbstractButton* b) { ButtonNodesClick(b); });
    connect(BtnNodes, &QToolButton::clicked, this, [this] { ButtonNodesClick(BtnNodes); });
    connect(BtnAngles, &QToolButton::clicked, this, [this] { ButtonNodesClick(BtnAngles); });
    // clicked is not emitted by setChecked, so InitShared can set the radio buttons without the
    // points being recalculated.
    connect(RB_CR, &QRadioButton::clicked, this, &TDlgArcBase::RB_CRClick);
    connect(RB_VR, &QRadioButton::clicked, this, &TDlgArcBase::RB_VRClick);
    connect(OkButton, &QPushButton::clicked, this, &TDlgArcBase::OkButtonClick);

    // Both forms follow every keystroke, so OK takes what was typed last
    // whichever form is showing.
    const auto node = [this](QLineEdit* edit, double* value) {
        // textChanged also fires when the code sets a text, which is why the print methods raise
        // updating_. The captured address points into g_, a member that is assigned to but not
        // replaced, so it stays valid as long as the dialog.
        connect(edit, &QLineEdit::textChanged, this, [this, edit, value] { NodeEdited(edit, value); });
    };
    node(EditX, &g_.CenterX);
    node(EditY, &g_.CenterY);
    node(EditXB, &g_.BeginX);
    node(EditYB, &g_.BeginY);
    node(EditXE, &g_.EndX);
    node(EditYE, &g_.EndY);
    const auto angle = [this](QLineEdit* edit, double* value, bool isAngle) {
        connect(edit, &QLineEdit::textChanged, this,
                [this, edit, value, isAngle] { AngleEdited(edit, value, isAngle); });
    };
    angle(EditRB, &g_.StartRadius, false);
    angle(EditAB, &g_.StartAngle, true);
    angle(EditRE, &g_.EndRadius, false);
    angle(EditAE, &g_.EndAngle, true);
}

int TDlgArcBase::ExtraRow() { return kFirstExtraRow; }

bool TDlgArcBase::NodeForm() const { return BtnNodes->isChecked(); }

void TDlgArcBase::InitShared(const TArcDlgGeometry& points, bool clockwise, bool constantRadius, int segments,
                             const TQ5Layer* layers, int layerId)
{
    // While the group is disabled ButtonNodesClick leaves the focus alone, so filling the dialog
    // doesn't move it to the form buttons. It has to be enabled again at the end.
    NAButtons->setEnabled(false);
    g_ = points;
    // Without the flag the first printed centre would already run NodeEdited, which would read the
    // rounded text back into g_ and recalculate from it.
    updating_ = true;
    PrintMicrons(g_.CenterX, EditX);
    PrintMicrons(g_.CenterY, EditY);
    PrintMicrons(g_.BeginX, EditXB);
    PrintMicrons(g_.BeginY, EditYB);
    PrintMicrons(g_.EndX, EditXE);
    PrintMicrons(g_.EndY, EditYE);
    updating_ = false;
    (clockwise ? RB_CW : RB_CCW)->setChecked(true);
    (constantRadius ? RB_CR : RB_VR)->setChecked(true);
    PrintNumber(segments, EditNum);
    FillComboBoxExWithLayers(ComboLayers, layers, layerId);
    // Has to follow the setting of the radio buttons, because ShowRandA asks RB_CR which end
    // radius to show and whether its edit is enabled.
    CalcRandA();
    ButtonNodesClick(*nodeFlag_ ? BtnNodes : BtnAngles);
    NAButtons->setEnabled(true);
}

void TDlgArcBase::ShowRandA()
{
    updating_ = true;
    PrintMicrons(g_.StartRadius, EditRB);
    PrintDouble(g_.StartAngle, EditAB);
    PrintDouble(g_.EndAngle, EditAE);
    const bool constant = RB_CR->isChecked();
    PrintMicrons(constant ? g_.StartRadius : g_.EndRadius, EditRE);
    EditRE->setEnabled(!constant);
    updating_ = false;
}

// Leaves out the centre, which is typed in both forms: printing it here would replace the text
// under the user's cursor.
void TDlgArcBase::ShowNodes()
{
    updating_ = true;
    PrintMicrons(g_.BeginX, EditXB);
    PrintMicrons(g_.BeginY, EditYB);
    PrintMicrons(g_.EndX, EditXE);
    PrintMicrons(g_.EndY, EditYE);
    updating_ = false;
}

// The method hides the free function of the same name, so the call below needs the leading ::, as
// it does in CalcNodes.
void TDlgArcBase::CalcRandA()
{
    ::CalcRandA(&g_);
    ShowRandA();
}

void TDlgArcBase::CalcNodes()
{
    ::CalcNodes(&g_, RB_CR->isChecked());
    ShowNodes();
}

// Takes over a coordinate while it is typed. What the edit means depends on the form: with the
// centre at x = 0 and the begin point at x = 10, angle 0, moving the centre to x = 2 gives a start
// radius of 8 in the point form, but moves the begin point to x = 12 in the angle form.
void TDlgArcBase::NodeEdited(QLineEdit* edit, double* value)
{
    double v = 0;
    // These read functions return true on failure. A half-typed text is passed over without a
    // message, and the last good value stays in g_.
    if (updating_ || GetCoordinateNoMessage(Text(edit), &v))
        return;
    const bool centre = edit == EditX || edit == EditY;
    if (NodeForm()) {
        *value = v;
        CalcRandA();
    } else if (centre) {
        // In the angle form the radii and angles hold and the points move
        // with the centre.
        *value = v;
        CalcNodes();
    }
}

// Takes over a radius or an angle while it is typed and moves the points to match. It acts in the
// angle form alone, since in the point form these edits are results.
void TDlgArcBase::AngleEdited(QLineEdit* edit, double* value, bool isAngle)
{
    if (updating_ || NodeForm())
        return;
    // The end radius edit stands for the start radius while it is disabled.
    if (edit == EditRE && RB_CR->isChecked())
        return;
    double v = 0;
    // Angles are read as plain numbers and radii as coordinates. An infinite or undefined angle is
    // refused before it reaches the sine and cosine.
    if (isAngle ? GetDoubleNoMessage(Text(edit), &v) || !std::isfinite(v) : GetCoordinateNoMessage(Text(edit), &v))
        return;
    *value = v;
    // Keeps the disabled end radius edit in step with the start radius. Just the text changes;
    // g_.EndRadius is left for "Variable".
    if (edit == EditRB && RB_CR->isChecked()) {
        updating_ = true;
        PrintMicrons(v, EditRE);
        updating_ = false;
    }
    CalcNodes();
}

// Changes visibility and nothing else. The hidden edits keep their texts, and OkButtonClick relies
// on that when it reads the point edits in the angle form.
void TDlgArcBase::ShowHideItems(bool nodes)
{
    for (QWidget* w : std::initializer_list<QWidget*>{LabelBegin, LabelBeginComma, EditXB, EditYB, LabelEnd,
                                                      LabelEndComma, EditXE, EditYE})
        w->setVisible(nodes);
    for (QWidget* w : std::initializer_list<QWidget*>{LabelStartRadius, LabelStartAngle, LabelEndRadius,
                                                      LabelEndAngle, EditRB, EditAB, EditRE, EditAE})
        w->setVisible(!nodes);
}

// Nothing is recalculated on a switch, because the edit handlers keep both forms up to date. Any
// other sender leaves the checked button as it is and just brings the controls and the remembered
// form into line with it.
void TDlgArcBase::ButtonNodesClick(QObject* sender)
{
    if (sender == BtnNodes)
        BtnNodes->setChecked(true);
    else if (sender == BtnAngles)
        BtnAngles->setChecked(true);
    *nodeFlag_ = BtnNodes->isChecked();
    ShowHideItems(*nodeFlag_);
    if (NAButtons->isEnabled())
        NAButtons->setFocus();
}

// Shows the start radius as end radius without storing it in g_.EndRadius. In the angle form the
// end point then moves onto the start radius; in the point form the typed points stay where they
// are.
void TDlgArcBase::RB_CRClick()
{
    updating_ = true;
    PrintMicrons(g_.StartRadius, EditRE);
    EditRE->setEnabled(false);
    updating_ = false;
    if (!NodeForm())
        CalcNodes();
}

// Brings back the end radius kept in g_. With radii 5 and 7 in the angle form, "Constant" had
// drawn the end point in to 5, and this moves it out to 7 again.
void TDlgArcBase::RB_VRClick()
{
    updating_ = true;
    PrintMicrons(g_.EndRadius, EditRE);
    EditRE->setEnabled(true);
    updating_ = false;
    if (!NodeForm())
        CalcNodes();
}

// Checks the fields in order and stops at the first that fails, after its message, with the dialog
// still open. Without a record it closes with OK and writes nothing.
void TDlgArcBase::OkButtonClick()
{
    if (!HasRecord()) {
        done(mrOk);
        return;
    }
    *nodeFlag_ = NodeForm();
    if (!*nodeFlag_) {
        // The angle form is read into a copy, so a bad field halfway through leaves g_ untouched.
        // The typed text is read again because the edit handlers silently skip what they can't
        // read.
        TArcDlgGeometry g = g_;
        if (GetCoordinate(Text(EditX), &g.CenterX) || GetCoordinate(Text(EditY), &g.CenterY)
            || GetCoordinate(Text(EditRB), &g.StartRadius) || GetCoordinate(Text(EditRE), &g.EndRadius))
            return;
        // An infinite angle has no direction.
        for (auto [edit, angle] : {std::pair{EditAB, &g.StartAngle}, std::pair{EditAE, &g.EndAngle}}) {
            if (GetDouble(Text(edit), angle))
                return;
            if (!std::isfinite(*angle)) {
                NotAValidNumber(Text(edit));
                return;
            }
        }
        // With a constant radius the end radius edit only repeats the start
        // radius: the working end radius is kept for "Variable".
        if (RB_CR->isChecked())
            g.EndRadius = g_.EndRadius;
        g_ = g;
        // Prints the new points into the hidden point edits. The common part below reads those
        // edits, so this has to come first, or it would pick up points that don't match the
        // angles.
        CalcNodes();
    }
    TArcDlgGeometry g = g_;
    int segments = 0;
    if (GetCoordinate(Text(EditX), &g.CenterX) || GetCoordinate(Text(EditY), &g.CenterY)
        || GetCoordinate(Text(EditXB), &g.BeginX) || GetCoordinate(Text(EditYB), &g.BeginY)
        || GetCoordinate(Text(EditXE), &g.EndX) || GetCoordinate(Text(EditYE), &g.EndY) || ReadExtra()
        || GetNumber(Text(EditNum), &segments))
        return;
    // Reached after every field has been read, so the record is written as a whole or not at all.
    // A segment count of 0 or below becomes 1.
    WriteRecord(g, RB_CW->isChecked(), RB_CR->isChecked(), std::max(segments, 1),
                GetLayerIndex(ComboLayers, Layers()));
    done(mrOk);
}

// ---------------------------------------------------------------- TDlgArc

bool TDlgArc::NodeFlag() { return g_arcNodeFlag; }
void TDlgArc::SetNodeFlag(bool nodes) { g_arcNodeFlag = nodes; }

TDlgArc::TDlgArc(QWidget* owner)
    : TDlgArcBase(owner, &g_arcNodeFlag, false, QStringLiteral("ArcNodes"), QStringLiteral("ArcAngles"))
{
    setWindowTitle(QStringLiteral("Arc properties..."));
    SetHelpContext(kHelpContext);
}

const TQ5Layer* TDlgArc::Layers() const { return settings_ ? settings_->Layers : nullptr; }

// The pointer is kept until OK writes through it, so the record has to live that long. Null is
// allowed: the controls stay as they are and HasRecord turns false.
void TDlgArc::DlgInit(ArcSettings* settings)
{
    settings_ = settings;
    if (!settings)
        return;
    // Radii and angles are left at zero here; InitShared works them out from the points.
    TArcDlgGeometry g;
    g.CenterX = settings->CenterX;
    g.CenterY = settings->CenterY;
    g.BeginX = settings->BeginX;
    g.BeginY = settings->BeginY;
    g.EndX = settings->EndX;
    g.EndY = settings->EndY;
    InitShared(g, settings->Clockwise, settings->ConstantRadius, settings->Segments, settings->Layers,
               settings->LayerId);
}

// Uses settings_ unchecked, since OkButtonClick calls it after HasRecord. Radii and angles are not
// stored, just the points they led to. A layerId of -1 keeps the layer the record had.
void TDlgArc::WriteRecord(const TArcDlgGeometry& g, bool clockwise, bool constantRadius, int segments, int layerId)
{
    settings_->CenterX = g.CenterX;
    settings_->CenterY = g.CenterY;
    settings_->BeginX = g.BeginX;
    settings_->BeginY = g.BeginY;
    settings_->EndX = g.EndX;
    settings_->EndY = g.EndY;
    settings_->Clockwise = clockwise;
    settings_->ConstantRadius = constantRadius;
    settings_->Segments = segments;
    if (layerId >= 0)
        settings_->LayerId = layerId;
}

// ---------------------------------------------------------------- TDlgArcWire

bool TDlgArcWire::NodeFlag() { return g_arcWireNodeFlag; }
void TDlgArcWire::SetNodeFlag(bool nodes) { g_arcWireNodeFlag = nodes; }

TDlgArcWire::TDlgArcWire(QWidget* owner)
    : TDlgArcBase(owner, &g_arcWireNodeFlag, true, QStringLiteral("ArcWNodes"), QStringLiteral("ArcWAngles"))
{
    setWindowTitle(QStringLiteral("Arc-wire properties..."));
    SetHelpContext(kHelpContext);
    // The base constructor was told to leave two rows free for the wire; ExtraRow is the first of
    // them.
    const int row = ExtraRow();
    MakeLabel(this, "LabelWidth", QStringLiteral("Width:"), kLabelLeft, row);
    EditW = MakeEdit(this, "EditW", kEdit1Left, row);
    MakeLabel(this, "LabelEndStyle", QStringLiteral("End style:"), kLabelLeft, row + 1);
    auto* ends = new QButtonGroup(this);
    RadioRound = MakeRadio(this, ends, "RadioRound", QStringLiteral("Round"), kEdit1Left, row + 1, 80);
    RadioFlat = MakeRadio(this, ends, "RadioFlat", QStringLiteral("Flat"), kEdit1Left + 85, row + 1, 70);
    RadioExtended = MakeRadio(this, ends, "RadioExtended", QStringLiteral("Extended"), kEdit1Left + 160, row + 1, 100);
    RadioRound->setChecked(true);
    // Tab order as on screen: the wire's rows lie above the segment count.
    setTabOrder(RB_VR, EditW);
    setTabOrder(EditW, RadioRound);
    setTabOrder(RadioRound, RadioFlat);
    setTabOrder(RadioFlat, RadioExtended);
    setTabOrder(RadioExtended, EditNum);
}

const TQ5Layer* TDlgArcWire::Layers() const { return settings_ ? settings_->Layers : nullptr; }

void TDlgArcWire::DlgInit(ArcWireSettings* settings)
{
    settings_ = settings;
    if (!settings)
        return;
    TArcDlgGeometry g;
    g.CenterX = settings->CenterX;
    g.CenterY = settings->CenterY;
    g.BeginX = settings->BeginX;
    g.BeginY = settings->BeginY;
    g.EndX = settings->EndX;
    g.EndY = settings->EndY;
    // No handler here follows the width's text, so it can be printed without raising updating_.
    PrintMicrons(settings->Width, EditW);
    // An end style outside 0 to 2 leaves the radio button that was checked before, which is
    // "Round" in a new dialog.
    switch (settings->EndStyle) {
    case 0: RadioRound->setChecked(true); break;
    case 1: RadioFlat->setChecked(true); break;
    case 2: RadioExtended->setChecked(true); break;
    default: break;
    }
    InitShared(g, settings->Clockwise, settings->ConstantRadius, settings->Segments, settings->Layers,
               settings->LayerId);
}

// Reads into width_ and not into the record, because the segment count is checked afterwards and
// may still stop OK.
bool TDlgArcWire::ReadExtra() { return GetCoordinate(Text(EditW), &width_); }

void TDlgArcWire::WriteRecord(const TArcDlgGeometry& g, bool clockwise, bool constantRadius, int segments,
                              int layerId)
{
    settings_->CenterX = g.CenterX;
    settings_->CenterY = g.CenterY;
    settings_->BeginX = g.BeginX;
    settings_->BeginY = g.BeginY;
    settings_->EndX = g.EndX;
    settings_->EndY = g.EndY;
    // The sign of a typed width is dropped: -2 is stored as 2.
    settings_->Width = std::fabs(width_);
    settings_->Clockwise = clockwise;
    settings_->ConstantRadius = constantRadius;
    // Has to use the same numbers as the switch in DlgInit.
    if (RadioRound->isChecked())
        settings_->EndStyle = 0;
    else if (RadioFlat->isChecked())
        settings_->EndStyle = 1;
    else if (RadioExtended->isChecked())
        settings_->EndStyle = 2;
    settings_->Segments = segments;
    if (layerId >= 0)
        settings_->LayerId = layerId;
}

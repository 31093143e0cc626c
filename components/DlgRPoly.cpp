/*
 * Edits a regular polygon given by its centre and either its first node or a radius and an angle.
 * One pair of fields is typed and the other is derived: each readable change in the active form
 * updates the members and reprints the dependent pair, with updating_ keeping those prints from
 * being taken as typing. DlgInit fills the members and fields from the caller's record.
 * OkButtonClick reads the texts afresh, with messages, and writes the record only when they are
 * accepted. The chosen form is shared by all instances and outlives the dialog.
 */
#include "components/DlgRPoly.h"

#include "components/KtButtonGroup.h"
#include "components/KtDialogEntries.h"
#include "components/KtDialogs.h"
#include "foundation/KtMisc.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

namespace {

// True for the form with the first node, false for radius and angle. A click on a form button
// changes it at once, so the choice is remembered even if the dialog is then cancelled.
bool g_vertexFlag = true;

constexpr int kPitch = 28;
constexpr int kTop = 14;
constexpr int kLabelLeft = 12;
constexpr int kEdit1Left = 80;
constexpr int kEdit2Left = 182;
constexpr int kEditWidth = 90;
constexpr int kEditHeight = 22;

// Row 4, for example, starts at 14 + 4 * 28 = 126.
int RowY(int row) { return kTop + row * kPitch; }

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, int x, int row, int width = 66)
{
    return KtFormLabel(parent, name, text, QRect(x, RowY(row), width, kEditHeight));
}

QLineEdit* MakeEdit(TKtDlgBase* dialog, const char* name, int x, int row)
{
    return KtFormEdit(dialog, dialog, name, QRect(x, RowY(row), kEditWidth, kEditHeight));
}

// The pictures of the two forms: a hexagon with its first node marked, and
// one with a radius and an angle. Light lines under a dark style.
QIcon FormPicture(bool radiusAngle, bool light)
{
    QPixmap pixmap(24, 24);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor line = light ? QColor(230, 230, 230) : QColor(40, 40, 40);
    const QColor accent = light ? QColor(120, 200, 255) : QColor(0, 90, 200);
    QPolygonF hexagon;
    // Corners lie 60 degrees apart on a circle of radius 9 round (12, 12). The sine is subtracted
    // because y grows downwards in a pixmap: corner 0 is at (21, 12) and corner 1 above it at
    // about (16.5, 4.2).
    for (int k = 0; k < 6; ++k) {
        const double a = k * std::numbers::pi / 3;
        hexagon << QPointF(12 + 9 * std::cos(a), 12 - 9 * std::sin(a));
    }
    p.setPen(QPen(line, 1.5));
    p.drawPolygon(hexagon);
    p.setBrush(accent);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(12, 12), 1.8, 1.8);
    if (radiusAngle) {
        p.setPen(QPen(accent, 1.5));
        p.drawLine(QPointF(12, 12), hexagon[0]);
        p.setBrush(Qt::NoBrush);
        // drawArc counts in sixteenths of a degree, so this is a 60 degree arc that starts at the
        // radius line.
        p.drawArc(QRectF(7, 7, 10, 10), 0, 60 * 16);
    } else {
        p.drawEllipse(hexagon[0], 2.5, 2.5);
    }
    return QIcon(pixmap);
}

// Auto-exclusive works among buttons with the same parent, so both must be made with the same
// group. Index 1 starts at 6 + 38 = 44 and ends at 76, inside the group's height of 82.
QToolButton* MakeFormButton(TKtButtonGroup* group, const char* name, const QString& tip, bool radiusAngle,
                            bool light, int index)
{
    auto* button = new QToolButton(group);
    button->setObjectName(QString::fromLatin1(name));
    button->setCheckable(true);
    button->setAutoExclusive(true);
    button->setAutoRaise(true);
    // The buttons take no focus themselves; ButtonNodesClick gives it to the group.
    button->setFocusPolicy(Qt::NoFocus);
    button->setToolTip(tip);
    button->setIcon(FormPicture(radiusAngle, light));
    button->setIconSize(QSize(24, 24));
    button->setGeometry(6, 6 + 38 * index, 32, 32);
    return button;
}

// Turns the reader's convention round: it returns true on failure, this returns true when the text
// reads. The variant without a message is used because the change handlers run at every keystroke,
// where half-typed text is normal.
bool ReadLength(const QLineEdit* edit, double* value)
{
    return !GetCoordinateNoMessage(edit->text().toStdString(), value);
}

} // namespace

// The angle is in degrees, counter-clockwise from the x axis, between -180 and 180. Centre (0, 0)
// and node (0, 1000) give radius 1000 and angle 90. When both points coincide there is no
// direction, and the angle is set to 0.
void RPolyRadiusAngle(double cx, double cy, double vx, double vy, double* radius, double* angle)
{
    const double dx = vx - cx;
    const double dy = vy - cy;
    *radius = std::hypot(dx, dy);
    *angle = dx == 0 && dy == 0 ? 0.0 : std::atan2(dy, dx) * 180.0 / std::numbers::pi;
}

// The inverse of RPolyRadiusAngle: centre (1000, 0), radius 2000 and angle 90 give (1000, 2000),
// apart from rounding. Angles beyond a full turn work too, 450 being the same as 90. An infinite
// angle would give NaN, so callers must reject it first.
void RPolyVertex(double cx, double cy, double radius, double angle, double* vx, double* vy)
{
    const double a = angle * std::numbers::pi / 180.0;
    *vx = cx + radius * std::cos(a);
    *vy = cy + radius * std::sin(a);
}

bool TDlgRPoly::VertexFlag() { return g_vertexFlag; }
// An open dialog does not follow this; the value is picked up by the next DlgInit.
void TDlgRPoly::SetVertexFlag(bool vertex) { g_vertexFlag = vertex; }

TDlgRPoly::TDlgRPoly(QWidget* owner)
    : TKtDlgBase(owner)
{
    setWindowTitle(QStringLiteral("Regular polygon properties..."));
    SetHelpContext(kHelpContext);
    SetClientSize(350, RowY(6) + 8 + kBottomPanelHeight);

    MakeLabel(this, "Label1", QStringLiteral("(x1,y1):"), kLabelLeft, 0);
    EditX1 = MakeEdit(this, "EditX1", kEdit1Left, 0);
    MakeLabel(this, "Label3", QStringLiteral(","), kEdit1Left + kEditWidth + 3, 0, 8);
    EditY1 = MakeEdit(this, "EditY1", kEdit2Left, 0);
    MakeLabel(this, "Label2", QStringLiteral("(x2,y2):"), kLabelLeft, 1);
    EditX2 = MakeEdit(this, "EditX2", kEdit1Left, 1);
    MakeLabel(this, "Label4", QStringLiteral(","), kEdit1Left + kEditWidth + 3, 1, 8);
    EditY2 = MakeEdit(this, "EditY2", kEdit2Left, 1);
    MakeLabel(this, "Label6", QStringLiteral("Radius:"), kLabelLeft, 2);
    EditR = MakeEdit(this, "EditR", kEdit1Left, 2);
    MakeLabel(this, "Label7", QStringLiteral("Angle:"), kLabelLeft, 3);
    EditA = MakeEdit(this, "EditA", kEdit1Left, 3);
    MakeLabel(this, "Label8", QStringLiteral("Nodes:"), kLabelLeft, 4);
    EditNodes = MakeEdit(this, "EditNodes", kEdit1Left, 4);
    // The edit gives up 18 of its width to the arrows: it ends at 80 + 72 = 152, where the UpDown
    // widget begins.
    EditNodes->resize(kEditWidth - 18, kEditHeight);
    UpDown = new QWidget(this);
    UpDown->setObjectName(QStringLiteral("UpDown"));
    UpDown->setGeometry(kEdit1Left + kEditWidth - 18, RowY(4), 18, kEditHeight);
    UpButton = new QToolButton(UpDown);
    UpButton->setArrowType(Qt::UpArrow);
    UpButton->setGeometry(0, 0, 18, kEditHeight / 2);
    DownButton = new QToolButton(UpDown);
    DownButton->setArrowType(Qt::DownArrow);
    // The lower arrow takes whatever the halving left over, so an odd edit height would not leave
    // a gap.
    DownButton->setGeometry(0, kEditHeight / 2, 18, kEditHeight - kEditHeight / 2);
    for (QToolButton* b : {UpButton, DownButton}) {
        // Without focus of their own the arrows do not pull the cursor out of the field being
        // typed in. Auto-repeat makes a held arrow go on stepping.
        b->setFocusPolicy(Qt::NoFocus);
        b->setAutoRepeat(true);
    }
    PrintNumber(kMinNodes, EditNodes);
    MakeLabel(this, "Label5", QStringLiteral("Layer:"), kLabelLeft, 5);
    LayerCombo = new QComboBox(this);
    LayerCombo->setObjectName(QStringLiteral("LayerCombo"));
    LayerCombo->setGeometry(kEdit1Left, RowY(5), kEdit2Left + kEditWidth - kEdit1Left, kEditHeight + 2);

    NRAButtons = new TKtButtonGroup(this);
    NRAButtons->setObjectName(QStringLiteral("NRAButtons"));
    NRAButtons->setGeometry(292, RowY(0) - 4, 44, 82);
    const bool light = LightText();
    ButtonNodes = MakeFormButton(NRAButtons, "ButtonNodes", QStringLiteral("First node"), false, light, 0);
    ButtonRA = MakeFormButton(NRAButtons, "ButtonRA", QStringLiteral("Radius and angle"), true, light, 1);
    ButtonNodes->setChecked(true);

    connect(NRAButtons, &TKtButtonGroup::Change, this, [this](QAbstractButton* b) { ButtonNodesClick(b); });
    connect(ButtonNodes, &QToolButton::clicked, this, [this] { ButtonNodesClick(ButtonNodes); });
    connect(ButtonRA, &QToolButton::clicked, this, [this] { ButtonNodesClick(ButtonRA); });
    connect(UpButton, &QToolButton::clicked, this, [this] { StepNodes(1); });
    connect(DownButton, &QToolButton::clicked, this, [this] { StepNodes(-1); });
    // textChanged also fires when the program sets a text, which is why the handlers have to check
    // updating_.
    connect(EditX1, &QLineEdit::textChanged, this, &TDlgRPoly::EditX1Change);
    connect(EditY1, &QLineEdit::textChanged, this, &TDlgRPoly::EditY1Change);
    connect(EditX2, &QLineEdit::textChanged, this, &TDlgRPoly::EditX2Change);
    connect(EditY2, &QLineEdit::textChanged, this, &TDlgRPoly::EditY2Change);
    connect(EditR, &QLineEdit::textChanged, this, &TDlgRPoly::EditRChange);
    connect(EditA, &QLineEdit::textChanged, this, &TDlgRPoly::EditAChange);
    connect(OkButton, &QPushButton::clicked, this, &TDlgRPoly::OkButtonClick);
}

// Keeps position_ and the shown count equal and inside the range of the arrows. The limit for a
// typed count is a separate one, checked on OK.
void TDlgRPoly::SetPosition(int position)
{
    position_ = std::clamp(position, kMinNodes, kMaxArrowNodes);
    PrintNumber(position_, EditNodes);
}

void TDlgRPoly::StepNodes(int delta)
{
    // The arrows start from the typed count when it reads, as a spin
    // control takes its buddy's text.
    int typed = 0;
    // Text that does not read leaves position_ as it was, so the step starts from the last good
    // count.
    if (!GetNumberNoMessage(EditNodes->text().toStdString(), &typed))
        position_ = std::clamp(typed, kMinNodes, kMaxArrowNodes);
    // SetPosition clamps again, so a step beyond either end stays at that end.
    SetPosition(position_ + delta);
}

// The record must outlive the dialog's use of it, since OK writes through the kept pointer. With
// null nothing is filled in, and OK just closes.
void TDlgRPoly::DlgInit(RPolySettings* settings)
{
    settings_ = settings;
    if (!settings)
        return;
    // While the group is disabled, the ButtonNodesClick call below does not move the focus to it.
    NRAButtons->setEnabled(false);
    cx_ = settings->CenterX;
    cy_ = settings->CenterY;
    vx_ = settings->VertexX;
    vy_ = settings->VertexY;
    RPolyRadiusAngle(cx_, cy_, vx_, vy_, &radius_, &angle_);
    // Each print would otherwise run a change handler, which would read the printed text back into
    // the members while the remaining fields still hold old values.
    updating_ = true;
    PrintMicrons(cx_, EditX1);
    PrintMicrons(cy_, EditY1);
    PrintMicrons(vx_, EditX2);
    PrintMicrons(vy_, EditY2);
    PrintMicrons(radius_, EditR);
    PrintDouble(angle_, EditA);
    updating_ = false;
    SetPosition(settings->Nodes);
    // Comes after the members are set, because it recomputes the dependent pair from them and
    // enables the fields of the remembered form.
    ButtonNodesClick(g_vertexFlag ? ButtonNodes : ButtonRA);
    FillComboBoxExWithLayers(LayerCombo, settings->Layers, settings->LayerId);
    NRAButtons->setEnabled(true);
}

// Used while the first node is the input: the members get the computed values, the fields only
// their text, and the flag stops EditR and EditA from reacting.
void TDlgRPoly::ShowRadiusAngle()
{
    RPolyRadiusAngle(cx_, cy_, vx_, vy_, &radius_, &angle_);
    updating_ = true;
    PrintMicrons(radius_, EditR);
    PrintDouble(angle_, EditA);
    updating_ = false;
}

// The counterpart for the radius and angle form, moving the node to where centre, radius and angle
// put it.
void TDlgRPoly::ShowVertex()
{
    RPolyVertex(cx_, cy_, radius_, angle_, &vx_, &vy_);
    updating_ = true;
    PrintMicrons(vx_, EditX2);
    PrintMicrons(vy_, EditY2);
    updating_ = false;
}

// The sender names the form to select; any other sender keeps the present choice and only
// refreshes the fields. The pair that becomes read-only is recomputed before it is disabled, so
// both forms describe the same polygon after a switch.
void TDlgRPoly::ButtonNodesClick(QObject* sender)
{
    if (sender == ButtonNodes)
        ButtonNodes->setChecked(true);
    else if (sender == ButtonRA)
        ButtonRA->setChecked(true);
    g_vertexFlag = ButtonNodes->isChecked();
    if (g_vertexFlag) {
        ShowRadiusAngle();
        EditR->setEnabled(false);
        EditA->setEnabled(false);
        EditX2->setEnabled(true);
        EditY2->setEnabled(true);
    } else {
        ShowVertex();
        EditX2->setEnabled(false);
        EditY2->setEnabled(false);
        EditR->setEnabled(true);
        EditA->setEnabled(true);
    }
    const bool fromGroup = sender == NRAButtons || sender == ButtonNodes || sender == ButtonRA;
    // The group is enabled here except during DlgInit, so the focus follows a user's choice but
    // not the filling of the dialog.
    if (fromGroup && NRAButtons->isEnabled())
        NRAButtons->setFocus();
}

// Moving the centre while the node stays put changes both derived values. With the node at (3000,
// 4000), taking the centre from (0, 0) to (3000, 0) turns radius 5000 and angle 53.13 into 4000
// and 90. Text that does not read leaves the last good values on display.
void TDlgRPoly::EditX1Change()
{
    double v = 0;
    if (updating_ || !ButtonNodes->isChecked() || !ReadLength(EditX1, &v))
        return;
    cx_ = v;
    ShowRadiusAngle();
}

void TDlgRPoly::EditY1Change()
{
    double v = 0;
    if (updating_ || !ButtonNodes->isChecked() || !ReadLength(EditY1, &v))
        return;
    cy_ = v;
    ShowRadiusAngle();
}

// Here the centre stays and the node moves, so again radius and angle are what must be recomputed.
void TDlgRPoly::EditX2Change()
{
    double v = 0;
    if (updating_ || !ButtonNodes->isChecked() || !ReadLength(EditX2, &v))
        return;
    vx_ = v;
    ShowRadiusAngle();
}

void TDlgRPoly::EditY2Change()
{
    double v = 0;
    if (updating_ || !ButtonNodes->isChecked() || !ReadLength(EditY2, &v))
        return;
    vy_ = v;
    ShowRadiusAngle();
}

// Moves the node along the direction of the present angle; the centre and the angle stay.
void TDlgRPoly::EditRChange()
{
    double v = 0;
    if (updating_ || !ButtonRA->isChecked() || !ReadLength(EditR, &v))
        return;
    radius_ = v;
    ShowVertex();
}

void TDlgRPoly::EditAChange()
{
    double v = 0;
    // The reader's true means failure. A value can read and still be infinite, and its cosine
    // would turn the node's coordinates into NaN.
    if (updating_ || !ButtonRA->isChecked() || GetDoubleNoMessage(EditA->text().toStdString(), &v)
        || !std::isfinite(v))
        return;
    angle_ = v;
    ShowVertex();
}

// Takes the values from the texts, not from the members the change handlers keep, so a field whose
// last text was ignored while typing is now reported. Only the fields of the active form are read;
// the derived pair is not needed.
void TDlgRPoly::OkButtonClick()
{
    if (!settings_) {
        done(mrOk);
        return;
    }
    const auto text = [](const QLineEdit* e) { return e->text().toStdString(); };
    g_vertexFlag = ButtonNodes->isChecked();
    double cx = 0, cy = 0, vx = 0, vy = 0;
    int nodes = 0;
    if (g_vertexFlag) {
        if (GetCoordinate(text(EditX1), &cx) || GetCoordinate(text(EditY1), &cy)
            || GetCoordinate(text(EditX2), &vx) || GetCoordinate(text(EditY2), &vy)
            || GetNumber(text(EditNodes), &nodes))
            return;
    } else {
        // Radius and angle are local to this branch, because the record stores only the centre and
        // the first node.
        double r = 0, a = 0;
        if (GetCoordinate(text(EditX1), &cx) || GetCoordinate(text(EditY1), &cy) || GetCoordinate(text(EditR), &r)
            || GetDouble(text(EditA), &a))
            return;
        // An infinite angle has no direction.
        if (!std::isfinite(a)) {
            NotAValidNumber(text(EditA));
            return;
        }
        if (GetNumber(text(EditNodes), &nodes))
            return;
        // Uses the centre just read from the fields, so the stored node fits the stored centre.
        RPolyVertex(cx, cy, r, a, &vx, &vy);
    }
    // More corners than the record keeps would be dropped unseen.
    if (nodes > kMaxNodes) {
        ShowQ6Error("A regular polygon has at most " + std::to_string(kMaxNodes) + " nodes.", kHelpContext);
        EditNodes->setFocus();
        return;
    }
    // From here on nothing can fail, so the record gets either the complete set of values or none.
    settings_->CenterX = cx;
    settings_->CenterY = cy;
    settings_->VertexX = vx;
    settings_->VertexY = vy;
    settings_->Nodes = nodes;
    const int layer = GetLayerIndex(LayerCombo, settings_->Layers);
    // A negative index means that no layer could be taken from the list; the record then keeps the
    // layer it had.
    if (layer >= 0)
        settings_->LayerId = layer;
    done(mrOk);
}

/*
 * Edits a GridSettings record through a form: DlgInit loads the record into the controls, and
 * OkButtonClick checks the spacings and writes everything back. The presets are worked on in
 * member copies, so recalling or overwriting one leaves the record alone until OK. Changes to
 * spacing, colour or shape lead to EnablePreset, which turns the Set button on if a preset is
 * selected; DlgInit and DoPreset turn it off again as their last step. DlgInit keeps the caller's
 * pointer, so the record has to outlive the dialog's use of it.
 */
#include "components/DlgGridSetup.h"

#include "components/DlgColorSelect.h"
#include "components/KtColorPopup.h"
#include "components/KtDialogEntries.h"
#include "components/KtDialogs.h"
#include "foundation/KtMisc.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>

#include <algorithm>

namespace {

constexpr int kWidth = 400;
constexpr int kEditLeft = 170;
constexpr int kEditWidth = 100;
constexpr int kEditHeight = 22;
constexpr int kUpDownWidth = 18;
constexpr int kPictureSize = 16;
// Offset added to the picture index under a light text colour. It equals the number of shapes, so
// 0 to 2 and 3 to 5 never overlap.
constexpr int kDarkShapes = 3;

std::string Text(const QLineEdit* edit) { return edit->text().toStdString(); }

// An up-down pair placed directly to the right of its edit.
QWidget* UpDown(QWidget* parent, const QLineEdit* edit, const char* name, QToolButton** up, QToolButton** down)
{
    auto* box = new QWidget(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setGeometry(edit->x() + edit->width(), edit->y(), kUpDownWidth, edit->height());
    *up = new QToolButton(box);
    (*up)->setArrowType(Qt::UpArrow);
    (*up)->setGeometry(0, 0, kUpDownWidth, edit->height() / 2);
    *down = new QToolButton(box);
    (*down)->setArrowType(Qt::DownArrow);
    (*down)->setGeometry(0, edit->height() / 2, kUpDownWidth, edit->height() - edit->height() / 2);
    // Without focus the buttons leave the caret in the edit while stepping. Auto-repeat sends
    // clicked again and again while a button is held, giving one step each time.
    for (QToolButton* b : {*up, *down}) {
        b->setFocusPolicy(Qt::NoFocus);
        b->setAutoRepeat(true);
    }
    return box;
}

QCheckBox* Check(QWidget* parent, const char* name, const QString& caption, int y)
{
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setGeometry(12, y, 300, kEditHeight);
    return box;
}

} // namespace

// GetCoordinateNoMessage returns true on failure, so unreadable text gives back current as it is,
// without a step.
double GridStep(const std::string& text, double current, bool up)
{
    double value = 0;
    if (GetCoordinateNoMessage(text, &value))
        return current;
    return up ? IncreaseValue(value) : DecreaseValue(value);
}

bool ReadGridSpacing(const std::string& text, double* value)
{
    double v = 0;
    // Written as !(v > 0) rather than v <= 0 so that a NaN is refused along with zero and negative
    // lengths. The caller's value stays untouched on failure.
    if (GetCoordinateNoMessage(text, &v) || !(v > 0))
        return false;
    *value = v;
    return true;
}

QPixmap GridShapePicture(int shape, const QColor& ink)
{
    QPixmap pixmap(kPictureSize, kPictureSize);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setPen(ink);
    // With a 16 pixel picture the centre c is 8: the dot covers pixels 7 and 8 both ways, the
    // small cross runs from 6 to 10 and the large one from 2 to 14.
    const int c = kPictureSize / 2;
    switch (shape) {
    case 0:
        p.fillRect(c - 1, c - 1, 2, 2, ink);
        break;
    case 1:
        p.drawLine(c - 2, c, c + 2, c);
        p.drawLine(c, c - 2, c, c + 2);
        break;
    // Takes shape 2 and also any value outside the known range, so an odd stored shape still gets
    // a picture.
    default:
        p.drawLine(c - 6, c, c + 6, c);
        p.drawLine(c, c - 6, c, c + 6);
        break;
    }
    return pixmap;
}

TDlgGridSetup::TDlgGridSetup(QWidget* owner)
    : TKtDlgBase(owner)
{
    setWindowTitle(QStringLiteral("Grid setup..."));
    SetHelpContext(kHelpContext);
    SetClientSize(kWidth, 330);

    KtFormLabel(this, "Label1", QStringLiteral("Horizontal grid spacing:"), QRect(12, 14, 150, kEditHeight));
    EditX = KtFormEdit(this, this, "EditX", QRect(kEditLeft, 14, kEditWidth, kEditHeight));
    UpDownX = UpDown(this, EditX, "UpDownX", &UpX, &DownX);
    KtFormLabel(this, "Label2", QStringLiteral("Vertical grid spacing:"), QRect(12, 42, 150, kEditHeight));
    EditY = KtFormEdit(this, this, "EditY", QRect(kEditLeft, 42, kEditWidth, kEditHeight));
    UpDownY = UpDown(this, EditY, "UpDownY", &UpY, &DownY);
    Check_Vertical = Check(this, "Check_Vertical", QStringLiteral("Vertical grid equal to horizontal grid"), 70);
    Check_Show = Check(this, "Check_Show", QStringLiteral("Show grid"), 96);
    Check_Snap = Check(this, "Check_Snap", QStringLiteral("Snap to grid"), 122);

    KtFormLabel(this, "Label3", QStringLiteral("Color:"), QRect(12, 154, 60, kEditHeight));
    PBC = new TKtColorBox(this);
    PBC->setObjectName(QStringLiteral("PBC"));
    PBC->setGeometry(80, 154, 40, kEditHeight);
    ColorMenu = new QMenu(this);
    connect(ColorMenu->addAction(QStringLiteral("Show color dialog...")), &QAction::triggered, this,
            &TDlgGridSetup::Showcolordialog1Click);
    PBC->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(PBC, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { ColorMenu->popup(PBC->mapToGlobal(pos)); });

    KtFormLabel(this, "Label4", QStringLiteral("Shape:"), QRect(150, 154, 50, kEditHeight));
    ShapeButton = new QToolButton(this);
    ShapeButton->setObjectName(QStringLiteral("ShapeButton"));
    ShapeButton->setAutoRaise(true);
    ShapeButton->setGeometry(204, 150, 30, 28);
    ShapeButton->setIconSize(QSize(kPictureSize, kPictureSize));
    ShapeMenu = new QMenu(this);
    ShapeMenu->setObjectName(QStringLiteral("ShapeMenu"));
    const char* shapes[] = {"Dots", "Small crosses", "Large crosses"};
    for (int i = 0; i < 3; ++i) {
        QAction* item = ShapeMenu->addAction(QIcon(GridShapePicture(i, TextColor())), QString::fromLatin1(shapes[i]));
        connect(item, &QAction::triggered, this, [this, i] { ShapeClick(i); });
    }

    auto* group = new QGroupBox(QStringLiteral("Presets"), this);
    group->setObjectName(QStringLiteral("GroupPresets"));
    group->setGeometry(12, 188, kWidth - 24, 90);
    // The group keeps at most one preset button down, and its checkedId is what GetPreset returns.
    // The ids given below must therefore be the preset numbers, which also index the preset
    // arrays.
    presets_ = new QButtonGroup(this);
    presets_->setExclusive(true);
    for (int k = 0; k < 10; ++k) {
        const int preset = (k + 1) % 10;   // buttons "1" ... "9", "0"
        auto* b = new QToolButton(group);
        b->setObjectName(QStringLiteral("Button%1").arg(preset));
        b->setText(QString::number(preset));
        b->setCheckable(true);
        b->setGeometry(10 + k * 35, 24, 30, 26);
        presets_->addButton(b, preset);
        PresetButtons[preset] = b;
        connect(b, &QToolButton::clicked, this, [this, preset] { DoPreset(preset); });
    }
    ButtonSet = new QPushButton(QStringLiteral("Set"), group);
    ButtonSet->setObjectName(QStringLiteral("ButtonSet"));
    ButtonSet->setGeometry(10, 56, 75, 25);
    // Keeps Enter in an edit from pressing Set as the dialog's default button.
    ButtonSet->setAutoDefault(false);

    // textChanged also fires when code fills the edits, so DlgInit, DoPreset and SetSquare all run
    // these handlers as a side effect.
    connect(EditX, &QLineEdit::textChanged, this, &TDlgGridSetup::EditXChange);
    connect(EditY, &QLineEdit::textChanged, this, &TDlgGridSetup::EditYChange);
    connect(UpX, &QToolButton::clicked, this, [this] { UpDownXClick(true); });
    connect(DownX, &QToolButton::clicked, this, [this] { UpDownXClick(false); });
    connect(UpY, &QToolButton::clicked, this, [this] { UpDownYClick(true); });
    connect(DownY, &QToolButton::clicked, this, [this] { UpDownYClick(false); });
    // Uses clicked, which setChecked does not send, so SetSquare can set the box without calling
    // itself again.
    connect(Check_Vertical, &QCheckBox::clicked, this, &TDlgGridSetup::Check_VerticalClick);
    connect(ButtonSet, &QPushButton::clicked, this, &TDlgGridSetup::ButtonSetClick);
    connect(PBC, &TKtColorBox::Clicked, this, &TDlgGridSetup::PBCClick);
    connect(ShapeButton, &QToolButton::clicked, this, &TDlgGridSetup::ShapeButtonClick);
    connect(OkButton, &QPushButton::clicked, this, &TDlgGridSetup::OkButtonClick);
    // Needs ShapeButton to exist already, because it sets the button's icon.
    SetShapePicture(0);
    ButtonSet->setEnabled(false);
}

void TDlgGridSetup::SetShapePicture(int shape)
{
    // Small crosses (1) are held as 1 under dark text and as 4 under light text; Shape() takes the
    // 3 off again before the value is stored.
    shapePicture_ = shape + (LightText() ? kDarkShapes : 0);
    ShapeButton->setIcon(QIcon(GridShapePicture(shape, TextColor())));
}

int TDlgGridSetup::Shape() const
{
    return shapePicture_ >= kDarkShapes && LightText() ? shapePicture_ - kDarkShapes : shapePicture_;
}

void TDlgGridSetup::SetSquare(bool square)
{
    // The box is set before the text is copied. While it stays checked, EditXChange keeps the
    // vertical edit equal to the horizontal one, which is why the vertical edit and its buttons
    // are disabled below. Switching off keeps the copied text as a starting value.
    Check_Vertical->setChecked(square);
    if (square)
        EditY->setText(EditX->text());
    EditY->setEnabled(!square);
    UpDownY->setEnabled(!square);
}

void TDlgGridSetup::DlgInit(GridSettings* settings)
{
    settings_ = settings;
    // Without a record the controls keep their constructor state, and OK merely closes the dialog.
    if (!settings)
        return;
    PrintMicrons(settings->HorizontalSpacing, EditX);
    // For a square grid the stored vertical spacing is not shown; SetSquare copies the horizontal
    // text instead.
    if (!settings->Square)
        PrintMicrons(settings->VerticalSpacing, EditY);
    SetSquare(settings->Square);
    Check_Show->setChecked(settings->Show);
    Check_Snap->setChecked(settings->Snap);
    PBC->SetColor(settings->Color);
    SetShapePicture(settings->Shape);
    // These copies take the edits made with Set, so closing without OK leaves the record's presets
    // as they were.
    std::copy(std::begin(settings->PresetHorizontal), std::end(settings->PresetHorizontal), presetX_);
    std::copy(std::begin(settings->PresetVertical), std::end(settings->PresetVertical), presetY_);
    std::copy(std::begin(settings->PresetColor), std::end(settings->PresetColor), presetColor_);
    std::copy(std::begin(settings->PresetShape), std::end(settings->PresetShape), presetShape_);
    // Has to come last: filling the edits above runs EnablePreset, which would leave Set enabled
    // if a preset button is already down.
    ButtonSet->setEnabled(false);
}

void TDlgGridSetup::EnablePreset()
{
    if (GetPreset() >= 0)
        ButtonSet->setEnabled(true);
}

int TDlgGridSetup::GetPreset() const { return presets_->checkedId(); }

void TDlgGridSetup::DoPreset(int preset)
{
    // The number indexes the button and preset arrays, so anything outside 0 to 9 is ignored.
    if (preset < 0 || preset > 9)
        return;
    // A click has already checked the button; this matters when DoPreset is called from code.
    PresetButtons[preset]->setChecked(true);
    if (settings_) {
        // The order matters. While Check_Vertical is still on, printing the horizontal value also
        // overwrites EditY through EditXChange, and the next line then puts the preset's own
        // vertical value there.
        PrintMicrons(presetX_[preset], EditX);
        PrintMicrons(presetY_[preset], EditY);
        // Presets store no square flag, so it is derived: 5 and 5 turn it on, 5 and 10 turn it
        // off.
        SetSquare(presetX_[preset] == presetY_[preset]);
        PBC->SetColor(presetColor_[preset]);
        SetShapePicture(presetShape_[preset]);
    }
    // The controls now show what the preset holds, so there is nothing to set until the next
    // change undoes this.
    ButtonSet->setEnabled(false);
}

void TDlgGridSetup::EditXChange()
{
    // Carries each keystroke into the disabled vertical edit. The setText call runs EditYChange in
    // turn, which only calls EnablePreset.
    if (Check_Vertical->isChecked())
        EditY->setText(EditX->text());
    EnablePreset();
}

void TDlgGridSetup::EditYChange() { EnablePreset(); }

void TDlgGridSetup::UpDownXClick(bool up)
{
    // The fallback for unreadable text is the spacing in the record, not the last valid text in
    // the edit; without a record it is 0.
    const double current = settings_ ? settings_->HorizontalSpacing : 0.0;
    PrintMicrons(GridStep(Text(EditX), current, up), EditX);
    EnablePreset();
}

void TDlgGridSetup::UpDownYClick(bool up)
{
    const double current = settings_ ? settings_->VerticalSpacing : 0.0;
    PrintMicrons(GridStep(Text(EditY), current, up), EditY);
    EnablePreset();
}

void TDlgGridSetup::Check_VerticalClick() { SetSquare(Check_Vertical->isChecked()); }

void TDlgGridSetup::ButtonSetClick()
{
    const int preset = GetPreset();
    if (preset < 0)
        return;
    double x = 0, y = 0;
    // GetCoordinate returns true on failure, and the tests run left to right, so EditY is read
    // only once EditX was readable. The preset changes only if both are.
    if (settings_ && !GetCoordinate(Text(EditX), &x) && !GetCoordinate(Text(EditY), &y)) {
        presetX_[preset] = x;
        presetY_[preset] = y;
        presetColor_[preset] = PBC->Color();
        presetShape_[preset] = Shape();
    }
    ButtonSet->setEnabled(false);
}

void TDlgGridSetup::PBCClick()
{
    // The popup is created on first use, bound to PBC, and reused afterwards.
    if (!popup_)
        popup_ = new TKtColorPopup(this, PBC);
    popup_->Popup();
    EnablePreset();
}

void TDlgGridSetup::Showcolordialog1Click()
{
    PBC->SetColor(DoSelectColorDlg(PBC->Color(), u"Select grid color...", HelpContext()));
    // Runs even if the dialog hands back the same colour, so Set can become enabled without a
    // visible change.
    EnablePreset();
}

void TDlgGridSetup::ShapeButtonClick()
{
    ShapeMenu->popup(ShapeButton->mapToGlobal(QPoint(0, ShapeButton->height())));
}

void TDlgGridSetup::ShapeClick(int shape)
{
    SetShapePicture(shape);
    EnablePreset();
}

void TDlgGridSetup::OkButtonClick()
{
    if (!settings_) {
        done(mrOk);
        return;
    }
    const auto refuse = [this](const QLineEdit* edit) {
        const QString text = QStringLiteral("\"%1\" is not a valid grid value!").arg(edit->text());
        ShowQ6Error(text.toStdU16String().c_str(), HelpContext());
    };
    double x = 0, y = 0;
    const bool square = Check_Vertical->isChecked();
    // Both spacings are checked before anything is written, so a refused value leaves the record
    // untouched and the dialog open. Only the first bad edit is reported.
    if (!ReadGridSpacing(Text(EditX), &x)) {
        refuse(EditX);
        return;
    }
    if (square) {
        // The vertical edit is not read for a square grid, which makes both stored spacings
        // exactly the same number.
        y = x;
    } else if (!ReadGridSpacing(Text(EditY), &y)) {
        refuse(EditY);
        return;
    }
    settings_->HorizontalSpacing = x;
    settings_->VerticalSpacing = y;
    settings_->Square = square;
    settings_->Color = PBC->Color();
    settings_->Shape = Shape();
    settings_->Show = Check_Show->isChecked();
    settings_->Snap = Check_Snap->isChecked();
    // Preset changes reach the record here, together with the rest.
    std::copy(std::begin(presetX_), std::end(presetX_), settings_->PresetHorizontal);
    std::copy(std::begin(presetY_), std::end(presetY_), settings_->PresetVertical);
    std::copy(std::begin(presetColor_), std::end(presetColor_), settings_->PresetColor);
    std::copy(std::begin(presetShape_), std::end(presetShape_), settings_->PresetShape);
    done(mrOk);
}

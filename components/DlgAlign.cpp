/*
 * Builds a dialog with two mirrored halves, one for the horizontal axis and one for the vertical,
 * and lets the user edit an AlignSettings record owned by the caller. The constructor makes the
 * controls and sets their defaults, DlgInit then loads the record into them, and OkButtonClick
 * reads them back. The halves share only the record pointer kept by DlgInit, so the record must
 * stay alive until the dialog is finished. The caller's record changes in a single assignment at
 * the end of a successful OK.
 */
#include "components/DlgAlign.h"

#include "components/KtDialogEntries.h"
#include "components/KtDialogs.h"
#include "foundation/KtMisc.h"

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>

namespace {

std::string Text(const QLineEdit* edit) { return edit->text().toStdString(); }

// The group is exclusive by Qt's default, so checking one action unchecks the others in it. The
// owner, not the group, is the action's parent and deletes it.
QAction* MakeAction(QObject* owner, QActionGroup* group, const char* name, const QString& text)
{
    auto* action = new QAction(text, owner);
    action->setObjectName(QString::fromLatin1(name));
    action->setCheckable(true);
    group->addAction(action);
    return action;
}

// The default action supplies the button's text, checked state and enabled state, and a click
// triggers that action. Code can therefore work with the actions alone and leave the buttons to
// follow.
QToolButton* MakeSpeedButton(QWidget* parent, const char* name, QAction* action, int x, int y)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setDefaultAction(action);
    button->setGeometry(x, y, 60, 25);
    return button;
}

// Radio buttons with the same parent exclude each other in Qt. Each axis passes its own group box
// as parent, which keeps the two sets of choices independent.
QRadioButton* MakeRadio(QWidget* parent, const QString& name, const QString& text, int y)
{
    auto* radio = new QRadioButton(text, parent);
    radio->setObjectName(name);
    radio->setGeometry(12, y, 220, 20);
    return radio;
}

} // namespace

TDlgAlign::TDlgAlign(QWidget* owner) : TKtDlgBase(owner)
{
    setWindowTitle(QStringLiteral("Align..."));
    SetHelpContext(kHelpContext);
    // The columns are 240 wide at x = 12 and x = 268, so the right one ends at 508 and leaves the
    // same margin of 12 as on the left.
    SetClientSize(520, 250 + kBottomPanelHeight);

    const char* hNames[4] = {"Left to left edge", "Center to center", "Right to right edge", "Space in between"};
    const char* vNames[4] = {"Top to top edge", "Center to center", "Bottom to bottom edge", "Space in between"};

    CBH = new QCheckBox(QStringLiteral("Align horizontal"), this);
    CBH->setObjectName(QStringLiteral("CBH"));
    CBH->setGeometry(12, 8, 240, 20);
    GroupH = new QGroupBox(this);
    GroupH->setObjectName(QStringLiteral("GroupH"));
    GroupH->setGeometry(12, 30, 240, 210);
    auto* groupH = new QActionGroup(this);
    AlignLeft = MakeAction(this, groupH, "AlignLeft", QStringLiteral("Left"));
    AlignCenter = MakeAction(this, groupH, "AlignCenter", QStringLiteral("Center"));
    AlignRight = MakeAction(this, groupH, "AlignRight", QStringLiteral("Right"));
    AlignLeft->setChecked(true);
    SpeedButton1 = MakeSpeedButton(GroupH, "SpeedButton1", AlignLeft, 12, 14);
    SpeedButton2 = MakeSpeedButton(GroupH, "SpeedButton2", AlignCenter, 86, 14);
    SpeedButton3 = MakeSpeedButton(GroupH, "SpeedButton3", AlignRight, 160, 14);
    L1 = KtFormLabel(GroupH, "L1", QStringLiteral("Spacing:"), QRect(12, 52, 70, 22));
    Edit_HSpace = KtFormEdit(this, GroupH, "Edit_HSpace", QRect(86, 52, 90, 22));
    // Rows start at y = 86, 114, 142 and 170, and the last ends at 190, inside the group's height
    // of 210. Object names count from 1 while the array counts from 0, so RBH[0] is named "RBH1".
    for (int i = 0; i < 4; ++i)
        RBH[i] = MakeRadio(GroupH, QStringLiteral("RBH%1").arg(i + 1), QString::fromLatin1(hNames[i]), 86 + i * 28);
    RBH[0]->setChecked(true);

    CBV = new QCheckBox(QStringLiteral("Align vertical"), this);
    CBV->setObjectName(QStringLiteral("CBV"));
    CBV->setGeometry(268, 8, 240, 20);
    GroupV = new QGroupBox(this);
    GroupV->setObjectName(QStringLiteral("GroupV"));
    GroupV->setGeometry(268, 30, 240, 210);
    auto* groupV = new QActionGroup(this);
    AlignTop = MakeAction(this, groupV, "AlignTop", QStringLiteral("Top"));
    AlignMiddle = MakeAction(this, groupV, "AlignMiddle", QStringLiteral("Middle"));
    AlignBottom = MakeAction(this, groupV, "AlignBottom", QStringLiteral("Bottom"));
    AlignTop->setChecked(true);
    SpeedButton4 = MakeSpeedButton(GroupV, "SpeedButton4", AlignTop, 12, 14);
    SpeedButton5 = MakeSpeedButton(GroupV, "SpeedButton5", AlignMiddle, 86, 14);
    SpeedButton6 = MakeSpeedButton(GroupV, "SpeedButton6", AlignBottom, 160, 14);
    L2 = KtFormLabel(GroupV, "L2", QStringLiteral("Spacing:"), QRect(12, 52, 70, 22));
    Edit_VSpace = KtFormEdit(this, GroupV, "Edit_VSpace", QRect(86, 52, 90, 22));
    for (int i = 0; i < 4; ++i)
        RBV[i] = MakeRadio(GroupV, QStringLiteral("RBV%1").arg(i + 1), QString::fromLatin1(vNames[i]), 86 + i * 28);
    RBV[0]->setChecked(true);

    for (QAction* a : {AlignLeft, AlignCenter, AlignRight, AlignTop, AlignMiddle, AlignBottom})
        connect(a, &QAction::triggered, this, &TDlgAlign::AlignLeftExecute);
    // The clicked signal comes from user action and not from setChecked, so code that sets a check
    // box must call the handler itself, as DlgInit does.
    connect(CBH, &QCheckBox::clicked, this, &TDlgAlign::CBHClick);
    connect(CBV, &QCheckBox::clicked, this, &TDlgAlign::CBVClick);
    connect(OkButton, &QPushButton::clicked, this, &TDlgAlign::OkButtonClick);
    // Both boxes start unchecked, so these calls disable both halves until the user or DlgInit
    // turns one on.
    CBHClick();
    CBVClick();
}

// The pointer is kept, not a copy of the record. With null the controls stay as they are, and OK
// later closes the dialog without writing anything.
void TDlgAlign::DlgInit(AlignSettings* settings)
{
    settings_ = settings;
    if (!settings)
        return;
    CBH->setChecked(settings->Horizontal);
    CBHClick();
    CBV->setChecked(settings->Vertical);
    CBVClick();
    QAction* h[3] = {AlignLeft, AlignCenter, AlignRight};
    QAction* v[3] = {AlignTop, AlignMiddle, AlignBottom};
    // A mode outside 0 to 2 is skipped and the current choice stays: a value of 5 in a new dialog
    // leaves Left checked. The same holds for the references, whose range is 0 to 3.
    if (settings->HorizontalMode >= 0 && settings->HorizontalMode <= 2)
        h[settings->HorizontalMode]->setChecked(true);
    if (settings->VerticalMode >= 0 && settings->VerticalMode <= 2)
        v[settings->VerticalMode]->setChecked(true);
    PrintMicrons(settings->HorizontalSpacing, Edit_HSpace);
    PrintMicrons(settings->VerticalSpacing, Edit_VSpace);
    if (settings->HorizontalReference >= 0 && settings->HorizontalReference <= 3)
        RBH[settings->HorizontalReference]->setChecked(true);
    if (settings->VerticalReference >= 0 && settings->VerticalReference <= 3)
        RBV[settings->VerticalReference]->setChecked(true);
}

void TDlgAlign::CBHClick()
{
    // The group's children follow the group's enabled state.
    GroupH->setEnabled(CBH->isChecked());
    // The actions belong to the dialog, so disabling the group box does not reach them; they have
    // to be switched separately.
    for (QAction* a : {AlignLeft, AlignCenter, AlignRight})
        a->setEnabled(CBH->isChecked());
}

void TDlgAlign::CBVClick()
{
    GroupV->setEnabled(CBV->isChecked());
    for (QAction* a : {AlignTop, AlignMiddle, AlignBottom})
        a->setEnabled(CBV->isChecked());
}

void TDlgAlign::AlignLeftExecute()
{
    // The action group keeps one button of each group down.
}

void TDlgAlign::OkButtonClick()
{
    if (!settings_) {
        done(mrOk);
        return;
    }
    // Read into a copy: a field that fails leaves the caller's record as it
    // came, also when the user then cancels.
    AlignSettings r = *settings_;
    r.Horizontal = CBH->isChecked();
    // An axis that is switched off only has its flag cleared. Its spacing, mode and reference keep
    // the values from the caller's record, and its edit field is not parsed, so bad text there
    // cannot block OK.
    if (r.Horizontal) {
        // A nonzero result leaves the dialog open with nothing stored.
        if (GetCoordinate(Text(Edit_HSpace), &r.HorizontalSpacing))
            return;
        // The numbers must match the array order in DlgInit: with Center checked the first test
        // fails, the second gives 1, and DlgInit maps 1 back to AlignCenter. The last value needs
        // no test because the group is exclusive.
        r.HorizontalMode = AlignLeft->isChecked() ? 0 : AlignCenter->isChecked() ? 1 : 2;
        r.HorizontalReference = RBH[0]->isChecked() ? 0 : RBH[1]->isChecked() ? 1 : RBH[2]->isChecked() ? 2 : 3;
    }
    r.Vertical = CBV->isChecked();
    if (r.Vertical) {
        // A failure here also drops the horizontal values already read, since they exist only in
        // the copy.
        if (GetCoordinate(Text(Edit_VSpace), &r.VerticalSpacing))
            return;
        r.VerticalMode = AlignTop->isChecked() ? 0 : AlignMiddle->isChecked() ? 1 : 2;
        r.VerticalReference = RBV[0]->isChecked() ? 0 : RBV[1]->isChecked() ? 1 : RBV[2]->isChecked() ? 2 : 3;
    }
    *settings_ = r;
    done(mrOk);
}

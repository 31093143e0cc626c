/*
 * Lets the user edit the default settings for wires, arc-wires and rings, and choose which
 * existing objects take them. Execute copies the record into the form with Fill, runs the dialog,
 * and after OK has Read parse the fields into a working copy. Only when that succeeds and the
 * record's Accept, if set, agrees is the caller's record replaced; otherwise the same form is
 * shown again with the user's entries. The lower part starts folded behind a button, and whether
 * it was unfolded is kept in ApplyShown.
 */
#include "components/DlgWireSettings.h"

#include "components/KtDialogEntries.h"
#include "components/KtDialogs.h"
#include "foundation/KtMisc.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

constexpr int kWidth = 420;
constexpr int kEditHeight = 22;
constexpr int kMinSegments = 8;
constexpr int kMaxSegments = 360000;

std::string Text(const QLineEdit* edit) { return edit->text().toStdString(); }

QRadioButton* Radio(QWidget* parent, const char* name, const QString& caption, const QRect& place)
{
    auto* b = new QRadioButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(place);
    return b;
}

QCheckBox* Check(QWidget* parent, const char* name, const QString& caption, const QRect& place)
{
    auto* b = new QCheckBox(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(place);
    return b;
}

} // namespace

TDlgWireSettings::TDlgWireSettings(QWidget* owner)
    : TKtDlgBase(owner)
{
    setWindowTitle(QStringLiteral("Wire, arc-wire and ring settings..."));
    SetHelpContext(kHelpContext);

    KtFormLabel(this, "Label1", QStringLiteral("Wire width:"), QRect(12, 14, 150, kEditHeight));
    WireWidth = KtFormEdit(this, this, "WireWidth", QRect(200, 14, 90, kEditHeight));
    WireWidth->setText(QStringLiteral("1000"));

    KtFormLabel(this, "Label2", QStringLiteral("End style:"), QRect(12, 44, 150, kEditHeight));
    // Auto-exclusive radio buttons form one group per parent. The end styles and the spacing modes
    // each get their own container, or choosing a spacing would clear the end style.
    auto* ends = new QWidget(this);
    ends->setGeometry(200, 44, 210, kEditHeight);
    RB1 = Radio(ends, "RB1", QStringLiteral("Round"), QRect(0, 0, 70, kEditHeight));
    RB2 = Radio(ends, "RB2", QStringLiteral("Flat"), QRect(70, 0, 60, kEditHeight));
    RB3 = Radio(ends, "RB3", QStringLiteral("Extended"), QRect(130, 0, 80, kEditHeight));
    RB1->setChecked(true);

    KtFormLabel(this, "Label3", QStringLiteral("Smart wire spacing:"), QRect(12, 74, 180, kEditHeight));
    auto* spacing = new QWidget(this);
    spacing->setGeometry(30, 98, 380, 54);
    // Positions are relative to the container at y 98, so the second button at 28 lands on 126,
    // level with WireSpProp.
    RBS1 = Radio(spacing, "RBS1", QStringLiteral("fixed:"), QRect(0, 0, 160, kEditHeight));
    RBS2 = Radio(spacing, "RBS2", QStringLiteral("proportional to width:"), QRect(0, 28, 160, kEditHeight));
    RBS1->setChecked(true);
    WireSpacing = KtFormEdit(this, this, "WireSpacing", QRect(200, 98, 90, kEditHeight));
    WireSpacing->setText(QStringLiteral("1000"));
    WireSpProp = KtFormEdit(this, this, "WireSpProp", QRect(200, 126, 90, kEditHeight));
    WireSpProp->setText(QStringLiteral("100"));
    // Matches the checked RBS1; setChecked emits no clicked signal, so RBS1Click does not do this
    // here.
    WireSpProp->setEnabled(false);
    KtFormLabel(this, "Label4", QStringLiteral("%"), QRect(294, 126, 20, kEditHeight));

    KtFormLabel(this, "Label5", QStringLiteral("Number of segments for arc-wires and rings:"),
                QRect(12, 160, 290, kEditHeight));
    NumSegments = KtFormEdit(this, this, "NumSegments", QRect(200, 184, 72, kEditHeight));
    NumSegments->setText(QStringLiteral("72"));
    UpDown1 = new QWidget(this);
    UpDown1->setObjectName(QStringLiteral("UpDown1"));
    UpDown1->setGeometry(272, 184, 18, kEditHeight);
    UpButton = new QToolButton(UpDown1);
    UpButton->setArrowType(Qt::UpArrow);
    UpButton->setGeometry(0, 0, 18, kEditHeight / 2);
    DownButton = new QToolButton(UpDown1);
    DownButton->setArrowType(Qt::DownArrow);
    DownButton->setGeometry(0, kEditHeight / 2, 18, kEditHeight / 2);
    for (QToolButton* b : {UpButton, DownButton}) {
        // Without focus of their own the arrows leave the cursor in the field, and auto-repeat
        // keeps stepping while one is held down.
        b->setFocusPolicy(Qt::NoFocus);
        b->setAutoRepeat(true);
    }
    KtFormLabel(this, "Label6", QStringLiteral("per 360 degrees"), QRect(296, 184, 110, kEditHeight));

    ApplyButton = new QPushButton(QStringLiteral("Apply to existing objects..."), this);
    ApplyButton->setObjectName(QStringLiteral("ApplyButton"));
    ApplyButton->setGeometry(12, 218, 200, 25);
    ApplyButton->setAutoDefault(false);

    // Takes the place of ApplyButton, at the same corner, and stays hidden until ButtonApplyClick
    // swaps the two.
    GroupBox2 = new QGroupBox(QStringLiteral("Apply to existing objects..."), this);
    GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
    GroupBox2->setGeometry(12, 218, kWidth - 24, 130);
    KtFormLabel(GroupBox2, "Label7", QStringLiteral("Width:"), QRect(10, 22, 130, kEditHeight));
    KtFormLabel(GroupBox2, "Label8", QStringLiteral("End style:"), QRect(10, 46, 130, kEditHeight));
    KtFormLabel(GroupBox2, "Label9", QStringLiteral("Number of segment:"), QRect(10, 70, 130, kEditHeight));
    // The order of the entries must match the flag lists in Fill and Read, which pair with
    // ApplyBoxes by index. Column and row give the place: CBRingSegments at 2, 2 lands on x = 140
    // + 170 = 310 and y = 22 + 48 = 70, level with its label.
    const struct {
        const char* name;
        const char* caption;
        int column;
        int row;
    } boxes[7] = {
        {"CBWireWidth", "wires", 0, 0},         {"CBWireEnd", "wires", 0, 1},
        {"CBArcWireWidth", "arc-wires", 1, 0},  {"CBArcWireEnd", "arc-wires", 1, 1},
        {"CBArcWireSegments", "arc-wires", 1, 2}, {"CBRingWidth", "rings", 2, 0},
        {"CBRingSegments", "rings", 2, 2},
    };
    for (int i = 0; i < 7; ++i)
        ApplyBoxes[i] = Check(GroupBox2, boxes[i].name, QString::fromLatin1(boxes[i].caption),
                              QRect(140 + boxes[i].column * 85, 22 + boxes[i].row * 24, 85, kEditHeight));
    CBSEL = Check(GroupBox2, "CBSEL", QStringLiteral("Apply only within current selection"),
                  QRect(10, 100, 300, kEditHeight));
    CBSEL->setChecked(true);
    GroupBox2->hide();
    SetClientSize(kWidth, 250 + kBottomPanelHeight);

    connect(RBS1, &QRadioButton::clicked, this, &TDlgWireSettings::RBS1Click);
    connect(RBS2, &QRadioButton::clicked, this, &TDlgWireSettings::RBS1Click);
    connect(ApplyButton, &QPushButton::clicked, this, &TDlgWireSettings::ButtonApplyClick);
    connect(CBSEL, &QCheckBox::clicked, this, &TDlgWireSettings::CBSELClick);
    connect(UpButton, &QToolButton::clicked, this, [this] { UpDown1Click(true); });
    connect(DownButton, &QToolButton::clicked, this, [this] { UpDown1Click(false); });
    connect(OkButton, &QPushButton::clicked, this, &TDlgWireSettings::OkButtonClick);
}

// Closes without checking anything; Execute reads the fields afterwards and reopens the form if
// one fails.
void TDlgWireSettings::OkButtonClick() { done(mrOk); }

void TDlgWireSettings::RBS1Click()
{
    // Serves both radio buttons, so it goes by the state of RBS1 rather than by which one was
    // clicked.
    WireSpacing->setEnabled(RBS1->isChecked());
    WireSpProp->setEnabled(!RBS1->isChecked());
}

void TDlgWireSettings::ButtonApplyClick()
{
    ApplyButton->hide();
    GroupBox2->show();
    // QRect::bottom() is the last row inside the box, hence the + 1: 218 + 130 - 1 + 1 = 348, plus
    // the bottom panel. Fill calls this too, to unfold the form.
    SetClientSize(width(), GroupBox2->geometry().bottom() + 1 + kBottomPanelHeight);
}

void TDlgWireSettings::CBSELClick()
{
    // Warns only when the limit is lifted; the check box stays cleared after the message.
    if (!CBSEL->isChecked())
        ShowQ6Message(u"This will apply the settings to all objects in the entire layout.\nThis action cannot be undone!",
                      3, 0);
}

void TDlgWireSettings::UpDown1Click(bool up)
{
    int n = kMinSegments;
    GetNumberNoMessage(Text(NumSegments), &n);
    // Clamping after the step also pulls typed values into range: 72 goes up to 73, 8 stays 8 on
    // the way down, and a typed 5 stepped up becomes 8.
    n = std::clamp(n + (up ? 1 : -1), kMinSegments, kMaxSegments);
    PrintNumber(n, NumSegments);
}

void TDlgWireSettings::Fill(const WireAndRingSettings& s)
{
    PrintMicrons(s.WireWidth, WireWidth);
    PrintMicrons(s.WireSpacing, WireSpacing);
    PrintDouble(s.WireSpacingPercentage, WireSpProp);
    QRadioButton* const styles[] = {RB1, RB2, RB3};
    // Another style checks none of the three.
    for (QRadioButton* b : styles)
        b->setAutoExclusive(false);
    // Qt refuses to uncheck the checked button of an exclusive group. With exclusivity on, the
    // Round set by the constructor would survive an unlisted style, and Read would then store 0
    // for it.
    for (int i = 0; i < 3; ++i)
        styles[i]->setChecked(s.EndStyle == i);
    for (QRadioButton* b : styles)
        b->setAutoExclusive(true);
    // Exclusivity can stay on here because one of the two is always checked, which clears the
    // other.
    RBS1->setChecked(s.AbsWireSpacing);
    RBS2->setChecked(!s.AbsWireSpacing);
    // The clicked signal does not follow setChecked, so the two spacing fields are enabled by
    // hand.
    RBS1Click();
    PrintNumber(s.NumSegments, NumSegments);
    // A fresh form starts folded, with nothing to apply beyond the
    // selection; one shown again after a refusal is as the user left it.
    const bool flags[] = {s.ApplyWireWidth,       s.ApplyWireEnd,   s.ApplyArcWireWidth, s.ApplyArcWireEnd,
                          s.ApplyArcWireSegments, s.ApplyRingWidth, s.ApplyRingSegments};
    for (int i = 0; i < 7; ++i)
        ApplyBoxes[i]->setChecked(s.ApplyShown && flags[i]);
    CBSEL->setChecked(!s.ApplyShown || s.SelectionOnly);
    if (s.ApplyShown)
        ButtonApplyClick();
}

bool TDlgWireSettings::Read(WireAndRingSettings* s)
{
    double width = 0, spacing = 0;
    int segments = 0;
    // Values go into locals first, so a failure returns with *s untouched. These parsers return
    // true when they fail.
    bool failed = GetCoordinate(Text(WireWidth), &width);
    if (!failed)
        failed = RBS1->isChecked() ? GetCoordinate(Text(WireSpacing), &spacing)
                                   : GetDouble(Text(WireSpProp), &spacing);
    // GetNumber stands before the || so that the segments are checked even when an earlier field
    // has failed.
    failed = GetNumber(Text(NumSegments), &segments) || failed;
    if (failed)
        return false;
    // With no button checked the record keeps the style it came with.
    if (RB1->isChecked())
        s->EndStyle = 0;
    else if (RB2->isChecked())
        s->EndStyle = 1;
    else if (RB3->isChecked())
        s->EndStyle = 2;
    s->WireWidth = std::fabs(width);
    s->AbsWireSpacing = RBS1->isChecked();
    (s->AbsWireSpacing ? s->WireSpacing : s->WireSpacingPercentage) = std::fabs(spacing);
    s->NumSegments = segments;
    bool* const flags[] = {&s->ApplyWireWidth,  &s->ApplyWireEnd,         &s->ApplyArcWireWidth,
                           &s->ApplyArcWireEnd, &s->ApplyArcWireSegments, &s->ApplyRingWidth,
                           &s->ApplyRingSegments};
    for (int i = 0; i < 7; ++i)
        *flags[i] = ApplyBoxes[i]->isChecked();
    s->SelectionOnly = CBSEL->isChecked();
    // The dialog has closed by now, so isVisible() would be false in either case; isHidden() still
    // tells whether the box itself was unfolded.
    s->ApplyShown = !GroupBox2->isHidden();
    return true;
}

bool TDlgWireSettings::Execute(QWidget* owner, WireAndRingSettings* settings)
{
    TDlgWireSettings dialog(owner);
    if (settings)
        dialog.Fill(*settings);
    for (;;) {
        if (ExecDialog(&dialog) != mrOk)
            return false;
        // Without a record the form shows the constructor's values, and OK is reported without
        // reading them.
        if (!settings)
            return true;
        // Starting from a copy carries over what the form does not set, Accept included, and
        // leaves the caller's record alone until the values are taken.
        WireAndRingSettings read = *settings;
        if (dialog.Read(&read) && (!read.Accept || read.Accept(read))) {
            *settings = read;
            return true;
        }
    }
}

/*
 * Lets the user pick a colour by three channels, each with a slider and an edit that follow each
 * other, and shows a sample of the result. A slider move writes the edit's text, and the edit's
 * change handler stores the channel value and redraws the sample. The loop between them ends
 * because Qt sends no change signal when a value or text stays the same. DoSelectColorDlg wraps
 * the dialog for callers that just want a colour back.
 */
#include "components/DlgColorSelect.h"

#include "components/KtDialogEntries.h"
#include "components/KtColorPopup.h"
#include "components/KtDialogs.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>

namespace {

constexpr int kClientWidth = 420;
constexpr int kRowTop = 16;
constexpr int kPitch = 34;
constexpr int kSliderLeft = 36;
constexpr int kSliderWidth = 260;
constexpr int kEditLeft = 306;
constexpr int kEditWidth = 50;
constexpr int kHeight = 22;

int RowY(int row) { return kRowTop + row * kPitch; }

} // namespace

TKtDlgColorSelect::TKtDlgColorSelect(QWidget* owner, int32_t* color, int helpContext)
    : TKtDlgBase(owner)
    , color_(color)
{
    setWindowTitle(QStringLiteral("Select color..."));
    SetClientSize(kClientWidth, RowY(5) + kBottomPanelHeight);

    const char* labels[] = {"R", "G", "B"};
    QSlider** bars[] = {&TrackBar1, &TrackBar2, &TrackBar3};
    QLineEdit** edits[] = {&EditR, &EditG, &EditB};
    const char* barNames[] = {"TrackBar1", "TrackBar2", "TrackBar3"};
    const char* editNames[] = {"EditR", "EditG", "EditB"};
    // Each pass creates the slider and the edit of one channel before connecting them, since
    // either handler uses both. The lambdas capture the channel index by value.
    for (int i = 0; i < 3; ++i) {
        KtFormLabel(this, labels[i], QString::fromLatin1(labels[i]), QRect(14, RowY(i), 18, kHeight));
        auto* bar = new QSlider(Qt::Horizontal, this);
        bar->setObjectName(QString::fromLatin1(barNames[i]));
        bar->setGeometry(kSliderLeft, RowY(i), kSliderWidth, kHeight + 6);
        bar->setRange(0, 255);
        bar->setPageStep(10);
        bar->setTickInterval(10);
        bar->setTickPosition(QSlider::TicksBelow);
        *bars[i] = bar;
        *edits[i] = KtFormEdit(this, this, editNames[i], QRect(kEditLeft, RowY(i), kEditWidth, kHeight), false);
        connect(bar, &QSlider::valueChanged, this, [this, i] { TrackBarChange(i); });
        connect(*edits[i], &QLineEdit::textChanged, this, [this, i] { EditChange(i); });
    }
    KtFormLabel(this, "Label4", QStringLiteral("Example:"), QRect(14, RowY(3), 60, kHeight));
    PanelExample = new QFrame(this);
    PanelExample->setObjectName(QStringLiteral("PanelExample"));
    PanelExample->setFrameShape(QFrame::NoFrame);
    // Without this Qt would not paint the palette's Window colour, which is what ShowSample sets.
    PanelExample->setAutoFillBackground(true);
    PanelExample->setGeometry(80, RowY(3), 120, 2 * kHeight);
    CB_Greyscale = new QCheckBox(QStringLiteral("Grayscale"), this);
    CB_Greyscale->setObjectName(QStringLiteral("CB_Greyscale"));
    CB_Greyscale->setGeometry(kEditLeft - 60, RowY(3), 110, kHeight);

    if (color) {
        // Red is in the lowest byte, then green, then blue: 0x80FF10 gives red 16, green 255 and
        // blue 128. Higher bits are dropped.
        red_ = *color & 255;
        green_ = (*color >> 8) & 255;
        blue_ = (*color >> 16) & 255;
        // Holds back the handlers connected above while the controls are filled; the sample is
        // drawn once, after this block.
        const QSignalBlocker b1(TrackBar1), b2(TrackBar2), b3(TrackBar3);
        const QSignalBlocker e1(EditR), e2(EditG), e3(EditB);
        TrackBar1->setValue(red_);
        TrackBar2->setValue(green_);
        TrackBar3->setValue(blue_);
        EditR->setText(QString::number(red_));
        EditG->setText(QString::number(green_));
        EditB->setText(QString::number(blue_));
        CB_Greyscale->setChecked(red_ == green_ && green_ == blue_);
    }
    ShowSample();
    // Connected after the box got its first state, so opening with a grey colour does not run the
    // averaging.
    connect(CB_Greyscale, &QCheckBox::toggled, this, &TKtDlgColorSelect::CB_GreyscaleClick);
    connect(OkButton, &QPushButton::clicked, this, &TKtDlgColorSelect::OkButtonClick);

    if (helpContext == 0) {
        HelpButton->hide();
        // OK must move first, because it takes the place Cancel still has. In the other order both
        // buttons would end up where Help was.
        PlaceButton(OkButton, CancelButton->x());
        PlaceButton(CancelButton, HelpButton->x());
        LayoutBottomPanel();
    }
    SetHelpContext(helpContext);
}

int32_t TKtDlgColorSelect::CurrentColor() const
{
    // Reverses the split in the constructor: 128 * 65536 + 255 * 256 + 16 is 0x80FF10 again.
    return blue_ * 65536 + green_ * 256 + red_;
}

void TKtDlgColorSelect::ShowSample()
{
    QPalette pal = PanelExample->palette();
    pal.setColor(QPalette::Window, KtColor(CurrentColor()));
    PanelExample->setPalette(pal);
}

void TKtDlgColorSelect::TrackBarChange(int channel)
{
    QSlider* bars[] = {TrackBar1, TrackBar2, TrackBar3};
    QLineEdit* edits[] = {EditR, EditG, EditB};
    const QString value = QString::number(bars[channel]->value());
    edits[channel]->setText(value);
    // In grey mode the other two edits get the same text, and their own change handlers then move
    // their sliders and store their values.
    if (CB_Greyscale->isChecked()) {
        for (int i = 0; i < 3; ++i)
            if (i != channel)
                edits[i]->setText(value);
    }
}

void TKtDlgColorSelect::EditChange(int channel)
{
    QSlider* bars[] = {TrackBar1, TrackBar2, TrackBar3};
    QLineEdit* edits[] = {EditR, EditG, EditB};
    int* values[] = {&red_, &green_, &blue_};
    bool ok = false;
    const int typed = edits[channel]->text().trimmed().toInt(&ok);
    // An empty or unreadable field counts as 0, and its text is left alone so that the user can go
    // on typing.
    if (!ok) {
        *values[channel] = 0;
        return;
    }
    bars[channel]->setValue(typed);
    // The track bar holds the value within 0..255; the edit shows what it
    // kept.
    const int kept = bars[channel]->value();
    *values[channel] = kept;
    // Needed when the slider is already at its limit: with it at 255, typing 2555 moves nothing
    // and sends no signal, so the text has to be put back to 255 here.
    if (kept != typed)
        edits[channel]->setText(QString::number(kept));
    ShowSample();
}

void TKtDlgColorSelect::CB_GreyscaleClick()
{
    if (!CB_Greyscale->isChecked())
        return;
    // Worked out once before any edit changes, because each setText can alter the channel values.
    // The division rounds down: 10, 20 and 33 give 21.
    const QString grey = QString::number((red_ + green_ + blue_) / 3);
    EditR->setText(grey);
    // Set explicitly because the first edit may already show the grey value and then passes
    // nothing on: 20, 10 and 30 average to 20, which leaves red unchanged.
    EditG->setText(grey);
    EditB->setText(grey);
}

void TKtDlgColorSelect::OkButtonClick()
{
    if (color_)
        *color_ = CurrentColor();
    done(mrOk);
}

int32_t DoSelectColorDlg(int32_t color, const char16_t* caption, int helpContext)
{
    // The dialog writes to this local through its pointer, so it is declared first and outlives
    // the dialog. Any result other than mrOk returns the caller's colour unchanged.
    int32_t chosen = color;
    TKtDlgColorSelect dialog(KtMainForm(), &chosen, helpContext);
    if (caption)
        dialog.setWindowTitle(QString::fromUtf16(caption));
    return ExecDialog(&dialog) == mrOk ? chosen : color;
}

/*
 * Edits one record through two tabs, one for clipping at up to four edges and one for slicing at a
 * position. Each clip check box enables its own edit, through a slot that reads the box and can
 * therefore also be called directly. DlgInit keeps the record's pointer and fills both tabs;
 * OkButtonClick parses numbers from the visible tab alone and assigns the whole record at the end.
 * The record must outlive the dialog's use of it.
 */
#include "components/DlgClipSlice.h"

#include "components/KtDialogEntries.h"
#include "components/KtDialogs.h"
#include "foundation/KtMisc.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

namespace {

constexpr int kPitch = 28;
constexpr int kTop = 12;
constexpr int kEditLeft = 110;
constexpr int kEditWidth = 110;
constexpr int kEditHeight = 22;

// Row 3, the last one on the clip page, starts at 12 + 3 * 28 = 96 and ends at 118, which has to
// fit in the 154 pixels of the tab control together with its tab bar.
int RowY(int row) { return kTop + row * kPitch; }

std::string Text(const QLineEdit* edit) { return edit->text().toStdString(); }

QCheckBox* Check(QWidget* page, const char* name, const QString& caption, int row)
{
    auto* box = new QCheckBox(caption, page);
    box->setObjectName(QString::fromLatin1(name));
    // The box is 110 - 16 = 94 wide and ends at 106, just short of the edit column at 110.
    box->setGeometry(12, RowY(row), kEditLeft - 16, kEditHeight);
    return box;
}

} // namespace

TDlgClipSlice::TDlgClipSlice(QWidget* owner) : TKtDlgBase(owner)
{
    setWindowTitle(QStringLiteral("Clip and slice..."));
    SetHelpContext(kHelpContext);
    SetClientSize(420, 170 + kBottomPanelHeight);
    PageControl = new QTabWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    PageControl->setGeometry(8, 8, 404, 154);

    auto* clip = new QWidget;
    CBLeft = Check(clip, "CBLeft", QStringLiteral("Left:"), 0);
    EditLeft = KtFormEdit(this, clip, "EditLeft", QRect(kEditLeft, RowY(0), kEditWidth, kEditHeight));
    CBRight = Check(clip, "CBRight", QStringLiteral("Right:"), 1);
    EditRight = KtFormEdit(this, clip, "EditRight", QRect(kEditLeft, RowY(1), kEditWidth, kEditHeight));
    CBTop = Check(clip, "CBTop", QStringLiteral("Top:"), 2);
    EditTop = KtFormEdit(this, clip, "EditTop", QRect(kEditLeft, RowY(2), kEditWidth, kEditHeight));
    CBBottom = Check(clip, "CBBottom", QStringLiteral("Bottom:"), 3);
    EditBottom = KtFormEdit(this, clip, "EditBottom", QRect(kEditLeft, RowY(3), kEditWidth, kEditHeight));
    // The order of the addTab calls fixes the page numbers: Clip is 0 and Slice is 1. DlgInit and
    // OkButtonClick use these numbers, so a new tab put in front would change what a record's Page
    // means.
    PageControl->addTab(clip, QStringLiteral("Clip"));

    auto* slice = new QWidget;
    KtFormLabel(slice, "LabelPosition", QStringLiteral("Position:"), QRect(12, RowY(0), kEditLeft - 16, kEditHeight));
    EditPosition = KtFormEdit(this, slice, "EditPosition", QRect(kEditLeft, RowY(0), kEditWidth, kEditHeight));
    KtFormLabel(slice, "LabelDirection", QStringLiteral("Direction:"), QRect(12, RowY(1), kEditLeft - 16, kEditHeight));
    // Both radio buttons have the slice page as parent, which makes Qt treat them as one exclusive
    // group: checking one clears the other.
    RBHorizontal = new QRadioButton(QStringLiteral("Horizontal"), slice);
    RBHorizontal->setObjectName(QStringLiteral("RBHorizontal"));
    RBHorizontal->setGeometry(kEditLeft, RowY(1), 120, kEditHeight);
    RBVertical = new QRadioButton(QStringLiteral("Vertical"), slice);
    RBVertical->setObjectName(QStringLiteral("RBVertical"));
    RBVertical->setGeometry(kEditLeft, RowY(2), 120, kEditHeight);
    RBVertical->setChecked(true);
    PageControl->addTab(slice, QStringLiteral("Slice"));

    // Sits on the bottom panel rather than on a tab, so it stays visible and applies to both
    // pages.
    CBLeaveOriginal = new QCheckBox(QStringLiteral("Leave original"), BottomPanel);
    CBLeaveOriginal->setObjectName(QStringLiteral("CBLeaveOriginal"));
    CBLeaveOriginal->setGeometry(12, kButtonTop, 140, kButtonHeight);

    connect(CBLeft, &QCheckBox::toggled, this, &TDlgClipSlice::CBLeftClick);
    connect(CBRight, &QCheckBox::toggled, this, &TDlgClipSlice::CBRightClick);
    connect(CBTop, &QCheckBox::toggled, this, &TDlgClipSlice::CBTopClick);
    connect(CBBottom, &QCheckBox::toggled, this, &TDlgClipSlice::CBBottomClick);
    connect(OkButton, &QPushButton::clicked, this, &TDlgClipSlice::OkButtonClick);
    // The boxes start unchecked and toggled is sent only on a change, so nothing has set the edits
    // yet. These calls disable them to match.
    CBLeftClick();
    CBRightClick();
    CBTopClick();
    CBBottomClick();
}

void TDlgClipSlice::DlgInit(ClipSliceSettings* settings)
{
    // A null record is remembered too; the controls then keep their contents and OK only closes
    // the dialog.
    settings_ = settings;
    if (!settings)
        return;
    CBLeft->setChecked(settings->ClipLeft);
    CBRight->setChecked(settings->ClipRight);
    CBTop->setChecked(settings->ClipTop);
    CBBottom->setChecked(settings->ClipBottom);
    (settings->SliceHorizontal ? RBHorizontal : RBVertical)->setChecked(true);
    CBLeaveOriginal->setChecked(settings->LeaveOriginal);
    PrintMicrons(settings->Left, EditLeft);
    PrintMicrons(settings->Right, EditRight);
    PrintMicrons(settings->Top, EditTop);
    PrintMicrons(settings->Bottom, EditBottom);
    PrintMicrons(settings->Position, EditPosition);
    // A page number outside the existing tabs, such as -1 or 2, leaves the current tab showing.
    if (settings->Page >= 0 && settings->Page < PageControl->count())
        PageControl->setCurrentIndex(settings->Page);
    CBLeftClick();
    CBRightClick();
    CBTopClick();
    CBBottomClick();
}

void TDlgClipSlice::CBLeftClick() { EditLeft->setEnabled(CBLeft->isChecked()); }
void TDlgClipSlice::CBRightClick() { EditRight->setEnabled(CBRight->isChecked()); }
void TDlgClipSlice::CBTopClick() { EditTop->setEnabled(CBTop->isChecked()); }
void TDlgClipSlice::CBBottomClick() { EditBottom->setEnabled(CBBottom->isChecked()); }

void TDlgClipSlice::OkButtonClick()
{
    if (!settings_) {
        done(mrOk);
        return;
    }
    // Read into a copy: a field that fails leaves the caller's record, page
    // too, as it came.
    ClipSliceSettings r = *settings_;
    // The flags and the direction are taken from both tabs, whichever one is showing; only the
    // numbers depend on the page.
    r.ClipLeft = CBLeft->isChecked();
    r.ClipRight = CBRight->isChecked();
    r.ClipTop = CBTop->isChecked();
    r.ClipBottom = CBBottom->isChecked();
    r.SliceHorizontal = RBHorizontal->isChecked();
    r.LeaveOriginal = CBLeaveOriginal->isChecked();
    r.Page = PageControl->currentIndex();
    if (r.Page == 1) {
        // The clip edits are not parsed here, so unreadable text on the hidden tab cannot block
        // OK, and the four edge values stay as the record had them.
        if (GetCoordinate(Text(EditPosition), &r.Position))
            return;
    } else if (r.Page == 0) {
        // An edge that is not used comes back as 0.
        double edges[4] = {};
        // Pairs each flag with its edit in the order left, right, top, bottom. The same index
        // selects the slot in edges, so the assignments after the loop must follow this order.
        const struct {
            bool on;
            QLineEdit* edit;
        } fields[4] = {{r.ClipLeft, EditLeft}, {r.ClipRight, EditRight}, {r.ClipTop, EditTop}, {r.ClipBottom, EditBottom}};
        // Unticked edges are skipped before their text is parsed. With only Left and Top ticked,
        // edges ends as left, 0, top, 0, and Position keeps its earlier value.
        for (int i = 0; i < 4; ++i)
            if (fields[i].on && GetCoordinate(Text(fields[i].edit), &edges[i]))
                return;
        r.Left = edges[0];
        r.Right = edges[1];
        r.Top = edges[2];
        r.Bottom = edges[3];
    }
    *settings_ = r;
    done(mrOk);
}

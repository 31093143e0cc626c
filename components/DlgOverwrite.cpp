/*
 * Asks whether existing symbol definitions may be replaced, showing their names in a list. The
 * constructor builds the fixed texts and the icon, and DlgInit then fills the list and adapts the
 * buttons to the help context. The answer is only the dialog's result code; nothing is written
 * back.
 */
#include "components/DlgOverwrite.h"

#include "components/KtDialogs.h"

#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>

namespace {

constexpr int kClientWidth = 420;
constexpr int kClientHeight = 300;
constexpr int kImageSize = 32;
constexpr int kLeft = 68;

} // namespace

TDlgOverwrite::TDlgOverwrite(QWidget* owner)
    : TKtDlgBase(owner)
{
    setWindowTitle(QStringLiteral("Replace existing symbols?"));
    SetClientSize(kClientWidth, kClientHeight);
    // 420 - 68 - 16 = 336, which leaves a margin of 16 pixels on the right.
    const int width = kClientWidth - kLeft - 16;

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(18, 17, kImageSize, kImageSize);
    // Stretches a pixmap of another size to the 32 by 32 label.
    Image1->setScaledContents(true);
    const QIcon icon = style()->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, this);
    if (!icon.isNull())
        Image1->setPixmap(icon.pixmap(kImageSize, kImageSize));

    Content = KtFormLabel(this, "Content", QStringLiteral("The following symbol definitions already exist:"),
                          QRect(kLeft, 17, width, 34));
    Content->setWordWrap(true);
    ListBox1 = new QListWidget(this);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    ListBox1->setGeometry(kLeft, 54, width, 130);
    Question = KtFormLabel(this, "Question", QStringLiteral("Do you want to replace these symbol definitions?"),
                           QRect(kLeft, 192, width, 20));
    NoUndo = KtFormLabel(this, "NoUndo", QStringLiteral("This action cannot be undone!"),
                         QRect(kLeft, 214, width, 20));
    connect(OkButton, &QPushButton::clicked, this, [this] { done(mrOk); });
}

void TDlgOverwrite::DlgInit(const std::vector<std::string>& names, int helpContext)
{
    SetHelpContext(helpContext);
    if (helpContext == 0) {
        HelpButton->hide();
        // The order matters: OK must take Cancel's place before Cancel moves to Help's. The other
        // way round, OK would read Cancel's new position and both would land on the same spot.
        PlaceButton(OkButton, CancelButton->x());
        PlaceButton(CancelButton, HelpButton->x());
        LayoutBottomPanel();
    }
    ListBox1->clear();
    // Names appear in the order given, and duplicates are kept.
    for (const std::string& name : names)
        ListBox1->addItem(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
}

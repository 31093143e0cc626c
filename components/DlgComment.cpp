#include "components/DlgComment.h"

#include "components/KtDialogEntries.h"
#include "components/KtDialogs.h"
#include "components/KtPlainTextEdit.h"
#include "foundation/KtDateTime.h"
#include "foundation/KtMisc.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

constexpr int kPitch = 28;
constexpr int kTop = 14;
constexpr int kLabelLeft = 12;
constexpr int kEditLeft = 100;
constexpr int kEditWidth = 100;
constexpr int kEditHeight = 22;

int RowY(int row) { return kTop + row * kPitch; }

QDateTime LocalNow()
{
    return QDateTime::currentDateTime();
}

TDlgComment::TClock g_clock = LocalNow;

} // namespace

TDlgComment::TClock TDlgComment::SetClock(TClock clock)
{
    const TClock old = g_clock;
    g_clock = clock ? clock : LocalNow;
    return old;
}

TDlgComment::TDlgComment(QWidget* owner)
    : TKtDlgBase(owner)
{
    setWindowTitle(QStringLiteral("Add comment..."));
    SetHelpContext(kHelpContext);
    SetClientSize(420, RowY(3) + 150 + 8 + kBottomPanelHeight);

    const auto label = [this](const char* name, const QString& text, int x, int row, int width = 86) {
        return KtFormLabel(this, name, text, QRect(x, RowY(row), width, kEditHeight));
    };
    label("Label1", QStringLiteral("Position:"), kLabelLeft, 0);
    EditX = KtFormEdit(this, this, "EditX", QRect(kEditLeft, RowY(0), kEditWidth, kEditHeight));
    label("Label2", QStringLiteral(","), kEditLeft + kEditWidth + 3, 0, 8);
    EditY = KtFormEdit(this, this, "EditY", QRect(kEditLeft + kEditWidth + 12, RowY(0), kEditWidth, kEditHeight));
    label("Label3", QStringLiteral("Date/time:"), kLabelLeft, 1);
    LabelDateTime = label("LabelDateTime", QString(), kEditLeft, 1, 300);
    label("Label4", QStringLiteral("Comment by:"), kLabelLeft, 2);
    EditAuthor = KtFormEdit(this, this, "EditAuthor", QRect(kEditLeft, RowY(2), 300, kEditHeight), false);
    label("Label5", QStringLiteral("Comment:"), kLabelLeft, 3);
    MemoComment = new TKtPlainTextEdit(this);
    MemoComment->setObjectName(QStringLiteral("MemoComment"));
    MemoComment->setGeometry(kEditLeft, RowY(3), 300, 150);
    MemoComment->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    connect(OkButton, &QPushButton::clicked, this, &TDlgComment::OkButtonClick);
}

void TDlgComment::DlgInit(CommentSettings* settings)
{
    settings_ = settings;
    if (!settings)
        return;
    PrintMicrons(settings->PositionX, EditX);
    PrintMicrons(settings->PositionY, EditY);
    settings->DateTime = DaysFromDateTime(g_clock());
    QString stamp = QString::fromStdString(FormatDateTime("mmmm d, yyyy  hh:mm", settings->DateTime));
    if (!stamp.isEmpty())
        stamp[0] = stamp[0].toUpper();
    LabelDateTime->setText(stamp);
    EditAuthor->setText(QString::fromStdString(settings->Author));
    // The record separates lines with CR LF; the memo with LF alone.
    QString text = QString::fromStdString(settings->Text);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    MemoComment->setPlainText(text);
}

void TDlgComment::OkButtonClick()
{
    if (!settings_) {
        done(mrOk);
        return;
    }
    double x = 0, y = 0;
    if (GetCoordinate(EditX->text().toStdString(), &x) || GetCoordinate(EditY->text().toStdString(), &y))
        return;
    settings_->PositionX = x;
    settings_->PositionY = y;
    settings_->Author = EditAuthor->text().toStdString();
    QString text = MemoComment->toPlainText();
    text.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    settings_->Text = text.toStdString();
    done(mrOk);
}

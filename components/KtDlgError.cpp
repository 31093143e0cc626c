/*
 * Builds a message box whose caption, icon and buttons follow a type number, and ends it with a
 * different result for OK, Yes and No. The constructor starts with all the buttons in place, hides
 * those the type does not need and packs the rest towards the right, then adds the icon and the
 * text. FitToText wraps the text at the current width and raises the minimum height to match; it
 * runs from the constructor and again on each resize, so a narrower box grows taller.
 */
#include "components/KtDlgError.h"

#include "components/KtDialogs.h"

#include <QLabel>
#include <QPushButton>
#include <QStyle>

#include <algorithm>

namespace {

constexpr int kContentLeft = 68;
constexpr int kContentTop = 17;
constexpr int kImageLeft = 18;
constexpr int kImageSize = 32;

} // namespace

TKtDlgError::TKtDlgError(QWidget* owner, const QString& text, int type, int helpContext)
    : TKtDlgBase(owner)
    , text_(text)
{
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setWindowTitle(type >= 0 ? QStringLiteral("Vorant 6") : QStringLiteral("Vorant 6 - Error"));
    SetSizeable(true);
    SetClientSize(kClientWidth, kClientHeight);
    setMinimumSize(kMinClientWidth, kMinClientHeight);

    PlaceButton(OkButton, kOkLeft);
    PlaceButton(CancelButton, kCancelLeft);
    PlaceButton(HelpButton, kHelpLeft);
    YesButton = AddButton(QStringLiteral("Yes"), kYesLeft);
    YesButton->setObjectName(QStringLiteral("YesButton"));
    NoButton = AddButton(QStringLiteral("No"), kNoLeft);
    NoButton->setObjectName(QStringLiteral("NoButton"));
    connect(OkButton, &QPushButton::clicked, this, [this] { done(mrOk); });
    connect(YesButton, &QPushButton::clicked, this, [this] { done(mrYes); });
    connect(NoButton, &QPushButton::clicked, this, [this] { done(mrNo); });

    // The place of the rightmost answer button: 262 beside a visible Help, 352 when Help is
    // hidden. With the step of 90, Yes, No and Cancel then stand at 172, 262 and 352 without Help,
    // or at 82, 172 and 262 with it.
    int right = kCancelLeft;
    if (helpContext == 0) {
        right = kHelpLeft;
        HelpButton->hide();
    } else {
        SetHelpContext(helpContext);
    }
    const int step = kHelpLeft - kCancelLeft;
    switch (type) {
    case mtYesNoCancel:
        OkButton->hide();
        PlaceButton(CancelButton, right);
        PlaceButton(NoButton, right - step);
        PlaceButton(YesButton, right - 2 * step);
        break;
    case mtYesNo:
        OkButton->hide();
        CancelButton->hide();
        PlaceButton(NoButton, right);
        PlaceButton(YesButton, right - step);
        break;
    case mtOkCancel:
        YesButton->hide();
        NoButton->hide();
        PlaceButton(CancelButton, right);
        PlaceButton(OkButton, right - step);
        break;
    // A type without a case of its own, mtError among them, leaves OK as the single answer.
    default:
        YesButton->hide();
        NoButton->hide();
        CancelButton->hide();
        PlaceButton(OkButton, right);
        break;
    }

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(kImageLeft, kContentTop, kImageSize, kImageSize);
    const QStyle::StandardPixmap icon =
        type == mtError ? QStyle::SP_MessageBoxCritical : QStyle::SP_MessageBoxWarning;
    Image1->setPixmap(style()->standardIcon(icon, nullptr, this).pixmap(kImageSize, kImageSize));

    Content = new QLabel(this);
    Content->setObjectName(QStringLiteral("Content"));
    // Plain text, so that angle brackets in a message are shown and not read as markup.
    Content->setTextFormat(Qt::PlainText);
    Content->setWordWrap(true);
    Content->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Content->move(kContentLeft, kContentTop);
    FitToText();
}

void TKtDlgError::FitToText()
{
    const int labelWidth = width() - kContentLeft - kContentTop / 2;
    Content->clear();
    Content->setText(text_);
    Content->resize(labelWidth, std::max(0, Content->heightForWidth(labelWidth)));
    // A text 60 pixels high needs 25.5 + 60 + 45, cut to 130, which is above the minimum of 125,
    // so the box grows. It is never shrunk here.
    const int needed = static_cast<int>(1.5 * kContentTop + Content->height() + kBottomPanelHeight);
    setMinimumHeight(std::max(needed, kMinClientHeight));
    if (height() < needed)
        SetClientSize(width(), needed);
}

void TKtDlgError::resizeEvent(QResizeEvent* event)
{
    TKtDlgBase::resizeEvent(event);
    // Content is null until the constructor has made the label, and a resize may come before that.
    if (Content)
        FitToText();
}

QPushButton* TKtDlgError::EscapeButton() const
{
    // Cancel comes first; a Yes/No box falls back on No, and a box with OK alone has no Escape
    // button.
    if (QPushButton* b = TKtDlgBase::EscapeButton())
        return b;
    return NoButton->isVisibleTo(this) ? NoButton : nullptr;
}

#include "components/KtDlgBase.h"

#include "components/KtDialogs.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPalette>
#include <QPushButton>
#include <QResizeEvent>

namespace {

TKtHelpHandler g_helpHandler = nullptr;

} // namespace

bool IsLightColor(const QColor& color)
{
    return color.red() + color.green() + color.blue() > 381;
}

TKtHelpHandler SetKtHelpHandler(TKtHelpHandler handler)
{
    TKtHelpHandler old = g_helpHandler;
    g_helpHandler = handler;
    return old;
}

TKtDlgBase::TKtDlgBase(QWidget* owner)
    : QDialog(owner)
{
    BottomPanel = new QWidget(this);
    BottomPanel->setObjectName(QStringLiteral("BottomPanel"));
    BottomPanel->setGeometry(0, kDesignHeight - kBottomPanelHeight, kDesignWidth, kBottomPanelHeight);

    OkButton = AddButton(QStringLiteral("Ok"), kOkLeft);
    OkButton->setObjectName(QStringLiteral("OkButton"));
    OkButton->setDefault(true);
    CancelButton = AddButton(QStringLiteral("Cancel"), kCancelLeft);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    HelpButton = AddButton(QStringLiteral("Help"), kHelpLeft);
    HelpButton->setObjectName(QStringLiteral("HelpButton"));
    connect(CancelButton, &QPushButton::clicked, this, [this] { done(mrCancel); });
    connect(HelpButton, &QPushButton::clicked, this, &TKtDlgBase::HelpButtonClick);

    SetClientSize(kDesignWidth, kDesignHeight);

    const QPalette pal = palette();
    textColor_ = pal.color(QPalette::ButtonText);
    backgroundColor_ = pal.color(QPalette::Button);
    lightText_ = IsLightColor(textColor_);
}

QPushButton* TKtDlgBase::AddButton(const QString& caption, int x)
{
    auto* button = new QPushButton(caption, BottomPanel);
    button->resize(kButtonWidth, kButtonHeight);
    PlaceButton(button, x);
    return button;
}

void TKtDlgBase::PlaceButton(QPushButton* button, int x)
{
    button->move(x, kButtonTop);
    const int gap = BottomPanel->width() - x;
    for (Anchor& a : anchors_) {
        if (a.button == button) {
            a.rightGap = gap;
            return;
        }
    }
    anchors_.push_back({button, gap});
}

void TKtDlgBase::SetClientSize(int width, int height)
{
    if (sizeable_) {
        resize(width, height);
    } else {
        setFixedSize(width, height);
    }
    LayoutBottomPanel();
}

void TKtDlgBase::SetSizeable(bool sizeable)
{
    sizeable_ = sizeable;
    if (sizeable) {
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    } else {
        setFixedSize(size());
    }
}

void TKtDlgBase::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    LayoutBottomPanel();
}

void TKtDlgBase::LayoutBottomPanel()
{
    const int w = width();
    BottomPanel->setGeometry(0, height() - kBottomPanelHeight, w, kBottomPanelHeight);
    for (const Anchor& a : anchors_)
        a.button->move(w - a.rightGap, kButtonTop);
}

QPushButton* TKtDlgBase::EscapeButton() const
{
    return CancelButton->isVisibleTo(this) && CancelButton->isEnabled() ? CancelButton : nullptr;
}

void TKtDlgBase::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // Escape answers only through a visible button, as the boxes
        // with a single OK or Yes/No expect.
        if (QPushButton* b = EscapeButton())
            b->click();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TKtDlgBase::reject()
{
    done(mrCancel);
}

void TKtDlgBase::HelpButtonClick()
{
    if (helpContext_ != 0 && g_helpHandler)
        g_helpHandler(helpContext_);
    else
        ShowQ6Error(u"No Help available");
}


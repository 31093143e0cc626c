// The comments panel.
#include "app/UnitCommentsPanel.h"
#include "app/PanelWidgets.h"

#include "components/ShortPaint.h"
#include "core/document/Q5Engine.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/view/Q6CommentsPanel.h"
#include "core/view/Q6ObjectPanel.h"

#include <QCloseEvent>
#include <QEvent>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

// Set by the constructor; the destructor clears it only while it still points to the panel going
// away, so a panel created later stays reachable.
TCommentsPanel* CommentsPanel = nullptr;

TCommentsPanel::TCommentsPanel(QWidget* parent) : TKtFloatingTabWindow(parent)
{
    CommentsPanel = this;
    setWindowTitle(QStringLiteral("Comments"));
    setObjectName(QStringLiteral("CommentsPanel"));
    auto* client = new QWidget(this);
    auto* layout = new QVBoxLayout(client);
    layout->setContentsMargins(0, 0, 0, 0);
    CommentsViewPanel = new TQ6CommentsPanel(client);
    CommentsViewPanel->setObjectName(QStringLiteral("CommentsViewPanel"));
    CommentsViewPanel->setMinimumSize(50, 50);
    ScrollBar = new QScrollBar(Qt::Vertical, CommentsViewPanel);
    CommentsViewPanel->SetScrollBar(ScrollBar);
    // Wheel events meant for the control reach eventFilter first, which turns them into card
    // steps.
    CommentsViewPanel->installEventFilter(this);
    layout->addWidget(CommentsViewPanel, 1);
    setWidget(client);
    ApplyAppearance();

    // Edits of the active symbol reach its cards at the next tick.
    auto* timer = new QTimer(this);
    timer->setInterval(250);
    // The stamp is the lambda's own state, kept between ticks, so an unchanged symbol costs one
    // comparison every 250 ms.
    connect(timer, &QTimer::timeout, this, [this, stamp = uint64_t{0}]() mutable {
        TQ5Layout* shown = Engine ? Engine->GetActiveLayout() : nullptr;
        // A layout bound to another control, or one still loading, is left alone and looked at
        // again at the next tick.
        if (!shown || shown->CommentsView != CommentsViewPanel || shown->Loading)
            return;
        const uint64_t now = TQ6ObjectPanel::StampOf(shown->GetActiveSymbol());
        // Short of memory, the stamp stays: the next tick tries again.
        if (now != stamp && TickedWhole([shown] { shown->UpdateCommentsList(); }))
            stamp = now;
    });
    timer->start();
}

// The control is a child widget and dies after this body, so the layout has to let go of it here.
TCommentsPanel::~TCommentsPanel()
{
    if (Engine)
        if (TQ5Layout* layout = Engine->GetActiveLayout(); layout && layout->CommentsView == CommentsViewPanel)
            layout->CommentsView = nullptr;
    if (CommentsPanel == this)
        CommentsPanel = nullptr;
}

// While applying_ is set, changeEvent ignores palette and style events, so setting the colours
// cannot start this method again.
void TCommentsPanel::ApplyAppearance()
{
    applying_ = true;
    const QPalette pal = palette();
    ApplyPanelColors(CommentsViewPanel, pal);
    FillPanelBackground(widget(), CommentsViewPanel->BkColor);
    CommentsViewPanel->update();
    applying_ = false;
}

void TCommentsPanel::changeEvent(QEvent* event)
{
    TKtFloatingTabWindow::changeEvent(event);
    // The control is null until the constructor has built it, and change events can come before
    // that.
    if (!applying_ && CommentsViewPanel &&
        (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange))
        ApplyAppearance();
}

void TCommentsPanel::closeEvent(QCloseEvent* event)
{
    // Refusing the close and hiding instead keeps the panel and its control alive for the next
    // show.
    event->ignore();
    hide();
}

bool TCommentsPanel::Wheel(QPoint globalPos, int notches)
{
    if (!CommentsViewPanel->rect().contains(CommentsViewPanel->mapFromGlobal(globalPos)))
        return false;
    // The sign gives the direction and the size the count: -3 calls OneDown three times.
    for (int i = 0; i < std::abs(notches); ++i) {
        if (notches < 0)
            CommentsViewPanel->OneDown();
        else
            CommentsViewPanel->OneUp();
    }
    return true;
}

bool TCommentsPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == CommentsViewPanel && event->type() == QEvent::Wheel) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        // One wheel notch is 120 units of angleDelta, so 240 gives 2 and -120 gives -1.
        const int notches = wheel->angleDelta().y() / 120;
        if (notches != 0)
            Wheel(wheel->globalPosition().toPoint(), notches);
        return true;
    }
    return TKtFloatingTabWindow::eventFilter(watched, event);
}

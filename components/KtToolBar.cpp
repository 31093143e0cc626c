/*
 * Implements a toolbar as two cooperating objects: TKtToolBarPanel keeps the name, the dock and
 * the visibility, and TKtButtonPanel is the QToolBar strip that holds the buttons. MakeFloating
 * moves the strip from the main window into a tool window, and DockTo brings it back and lets the
 * dock place it. Closing the tool window returns the strip to homePos_, noted when it began to
 * float. SaveState and RestoreState carry this arrangement through QSettings. Either object may be
 * destroyed first, so the item checks panel_ before using it.
 */
#include "components/KtToolBar.h"

#include "components/KtDockPanel.h"
#include "components/KtFloatingToolWindow.h"

#include <QMainWindow>
#include <QSettings>

#include <algorithm>

namespace {

// The application's own settings, where the registry stood on Windows.
QString GroupPath(const std::string& key, const std::string& subkey)
{
    QString path = QString::fromStdString(key);
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    if (!path.isEmpty())
        path += QLatin1Char('/');
    return path + QString::fromStdString(subkey);
}

// Whole pixels of value * now / then, or value when nothing changed.
int Scaled(int value, int now, int then)
{
    if (now == then || then <= 0)
        return value;
    // Multiplies in long long so that the product cannot overflow an int, then drops the fraction:
    // 200 * 30 / 24 = 250.
    return static_cast<int>(static_cast<long long>(value) * now / then);
}

} // namespace

// ---- strip ----

TKtButtonPanel::TKtButtonPanel(TKtToolBarPanel* toolBar, QWidget* parent)
    : QToolBar(QString::fromStdString(toolBar->Name()), parent), toolBar_(toolBar)
{
    setObjectName(QString::fromStdString(toolBar->Name()));
    // Floating goes through our own tool window, with the toolbar's name as
    // its caption.
    setFloatable(false);
    setMovable(true);
    // Button lengths run along the strip, so a turn between horizontal and vertical needs new
    // sizes.
    connect(this, &QToolBar::orientationChanged, this, [this](Qt::Orientation) { AdjustSizeToButtons(); });
}

TKtButtonPanel::~TKtButtonPanel()
{
    // Clears the item's pointer to this strip, after which the item's methods return early.
    if (ownedToolBar_)
        ownedToolBar_->panel_ = nullptr;
}

TKtButton* TKtButtonPanel::AddButton(TKtButtonType type, QAction* action, QMenu* popup)
{
    auto* button = new TKtButton(this, type);
    button->SetPopupMenu(popup);
    if (action)
        button->SetAction(action);
    addWidget(button);
    buttons_.push_back(button);
    AdjustSizeToButtons();
    return button;
}

void TKtButtonPanel::SetButtonSize(int width, int height)
{
    buttonWidth_ = width;
    buttonHeight_ = height;
    // The icon is 8 pixels smaller than the button but never below 8: a button of 24 by 22 gets 16
    // by 14, one of 12 by 12 gets 8 by 8.
    setIconSize(QSize(std::max(width - 8, 8), std::max(height - 8, 8)));
    AdjustSizeToButtons();
}

// Returns the number of buttons and sets `size` to the thickness of the strip, taken from the
// first button, or from the nominal size when there is none.
int TKtButtonPanel::GetActualButtonSize(int& size) const
{
    const bool horizontal = orientation() == Qt::Horizontal;
    size = horizontal ? buttonHeight_ : buttonWidth_;
    int count = 0;
    for (const auto& button : buttons_) {
        if (!button)
            continue;
        if (count == 0)
            size = horizontal ? button->height() : button->width();
        ++count;
    }
    return count;
}

void TKtButtonPanel::AdjustSizeToButtons()
{
    const bool horizontal = orientation() == Qt::Horizontal;
    const int bw = buttonWidth_;
    const int bh = buttonHeight_;
    for (const auto& button : buttons_) {
        if (!button)
            continue;
        const int length = horizontal ? bw : bh;
        // With a nominal length of 24, a drop-down button takes 32 along the strip and a separator
        // 8; the size across the strip is the same for all.
        int along = length;
        if (button->ButtonType() == ktDropDown)
            along = length + length / 3;
        else if (button->ButtonType() == ktSeparator)
            along = length / 3;
        button->setFixedSize(horizontal ? QSize(along, bh) : QSize(bw, along));
    }
}

void TKtButtonPanel::MakeFloating(int x, int y, bool show)
{
    // The tool window is built only on the change from docked to floating; a later call just moves
    // it and shows or hides it.
    if (!floating_) {
        TKtDockPanel* dock = toolBar_->Dock();
        QMainWindow* window = dock->Window();
        // Must be read before the strip leaves the main window. A strip that is hidden there keeps
        // the homePos_ it had.
        if (isVisibleTo(window))
            toolBar_->homePos_ = dock->PositionOf(this);
        window->removeToolBar(this);
        floating_ = new TKtFloatingToolWindow(this, window);
        floating_->setWindowTitle(QString::fromStdString(toolBar_->Name()));
        floating_->TakePanel();
    }
    floating_->move(x, y);
    floating_->setVisible(show);
}

void TKtButtonPanel::MakeDocked(TKtDockPanel* dock, int x, int y)
{
    toolBar_->DockTo(dock, dock->PositionAt(QPoint(x, y)));
}

void TKtButtonPanel::FloatingWindowClosed() { toolBar_->DockTo(toolBar_->Dock(), toolBar_->homePos_); }

// ---- toolbar item ----

TKtToolBarPanel::TKtToolBarPanel(TKtDockPanel* dock, const std::string& name)
    : name_(name), dock_(dock), panel_(new TKtButtonPanel(this, dock->Window()))
{
}

TKtToolBarPanel::~TKtToolBarPanel()
{
    if (!panel_)
        return;
    // Fetched while the strip still exists; the QPointer turns null if the window goes together
    // with the strip, so it is not deleted twice.
    QPointer<TKtFloatingToolWindow> floating = panel_->FloatingWindow();
    delete panel_.data();
    delete floating.data();
}

bool TKtToolBarPanel::IsFloating() const { return panel_ && panel_->FloatingWindow(); }

void TKtToolBarPanel::SetVisible(bool visible)
{
    if (visible == visible_ || !panel_)
        return;
    visible_ = visible;
    // Hiding notes in docked_ whether the strip was floating or docked at that moment; showing
    // leaves the note as it is.
    if (TKtFloatingToolWindow* floating = panel_->FloatingWindow()) {
        if (!visible)
            docked_ = false;
        floating->setVisible(visible);
        return;
    }
    if (!visible)
        docked_ = true;
    panel_->setVisible(visible);
}

void TKtToolBarPanel::DockTo(TKtDockPanel* dock, int pos)
{
    if (!dock || !panel_)
        return;
    if (TKtFloatingToolWindow* floating = panel_->FloatingWindow()) {
        // Cleared first, so that the strip no longer counts as floating and a later MakeFloating
        // builds a new window.
        panel_->floating_ = nullptr;
        panel_->hide();
        // The strip must leave the tool window before that is deleted, since a widget is destroyed
        // along with its parent.
        panel_->setParent(dock->Window());
        floating->hide();
        // Deferred to the event loop, because the call may come from the tool window itself, by
        // way of FloatingWindowClosed.
        floating->deleteLater();
    }
    docked_ = true;
    dock->PlaceToolBar(this, std::max(pos, 0));
}

void TKtToolBarPanel::SaveState(const std::string& key, const std::string& subkey) const
{
    if (!panel_)
        return;
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Tarnex"), QStringLiteral("Vorant 6.0"));
    settings.beginGroup(GroupPath(key, subkey));
    settings.setValue(QStringLiteral("dockpanel"), static_cast<int>(dock_->Align()));
    if (TKtFloatingToolWindow* floating = panel_->FloatingWindow()) {
        const QRect frame = floating->frameGeometry();
        settings.setValue(QStringLiteral("docked"), 0);
        settings.setValue(QStringLiteral("left"), frame.x());
        settings.setValue(QStringLiteral("top"), frame.y());
        settings.setValue(QStringLiteral("width"), frame.width());
        settings.setValue(QStringLiteral("height"), frame.height());
    } else {
        // A docked strip has only a position along its dock, stored as left or top to suit the
        // dock's direction, with 0 for the other. Its width and height are stored so that
        // RestoreState can scale that position.
        const int along = dock_->PositionOf(panel_);
        settings.setValue(QStringLiteral("docked"), 1);
        settings.setValue(QStringLiteral("left"), dock_->Horizontal() ? along : 0);
        settings.setValue(QStringLiteral("top"), dock_->Horizontal() ? 0 : along);
        settings.setValue(QStringLiteral("width"), panel_->width());
        settings.setValue(QStringLiteral("height"), panel_->height());
    }
    settings.setValue(QStringLiteral("visible"), visible_ ? 1 : 0);
    settings.endGroup();
}

// Returns the stored visibility, the current one when the group holds no values, and false when no
// dock is recorded or none matches.
bool TKtToolBarPanel::RestoreState(const std::string& key, const std::string& subkey)
{
    if (!panel_)
        return false;
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Tarnex"), QStringLiteral("Vorant 6.0"));
    settings.beginGroup(GroupPath(key, subkey));
    if (settings.childKeys().isEmpty())
        return visible_;

    const auto read = [&settings](const char* name, int fallback) {
        bool ok = false;
        // A missing value or one that is no number fails to convert and leaves the fallback.
        const int value = settings.value(QLatin1String(name)).toInt(&ok);
        return ok ? value : fallback;
    };
    const int code = read("dockpanel", 0);
    const bool docked = read("docked", 0) != 0;
    const int left = std::max(read("left", panel_->x()), 0);
    const int top = std::max(read("top", panel_->y()), 0);
    const int width = read("width", panel_->width());
    const int height = read("height", panel_->height());
    const bool visible = read("visible", visible_ ? 1 : 0) != 0;
    settings.endGroup();
    docked_ = docked;

    if (code == 0)
        return false;
    if (!docked) {
        panel_->MakeFloating(left, top, visible);
        visible_ = visible;
        return visible;
    }
    TKtDockPanel* target = nullptr;
    for (TKtDockPanel* dock : TKtDockPanel::DockList()) {
        if (static_cast<int>(dock->Align()) == code) {
            target = dock;
            break;
        }
    }
    if (!target)
        return false;
    // A strip whose buttons are now thicker or thinner keeps its place in
    // proportion.
    int along = target->Horizontal() ? left : top;
    // In the same dock the thickness is the height of a horizontal strip or the width of a
    // vertical one: saved at 200 with height 24, a strip now 30 high goes to 250.
    if (target == dock_) {
        if (target->Horizontal())
            along = Scaled(along, panel_->height(), height);
        else
            along = Scaled(along, panel_->width(), width);
    } else {
        // The other dock may run in the other direction, so the smaller side is taken as the
        // thickness, both now and as stored.
        along = Scaled(along, std::min(panel_->width(), panel_->height()), std::min(width, height));
    }
    DockTo(target, along);
    return visible;
}

// Window settings and styles: the placement of the main window, its side
// panels and toolbars kept in the toolbars' settings; the eight Fusion
// palettes in a light and a dark family or the desktop's own preference;
// full-screen mode; the buttons at the right of the menu bar; the Window
// menu's panel and toolbar items.
#include "app/Q6MainForm.h"
#include "app/Q6MainFormView.h"
#include "app/UnitCommentsPanel.h"
#include "app/UnitLayersPanel.h"
#include "app/UnitLayoutWindow.h"
#include "app/UnitLibrariesPanel.h"
#include "app/UnitObjectsPanel.h"
#include "app/UnitSymbolsPanel.h"
#include "app/VorImages.h"
#include "components/KtDockPanel.h"
#include "components/KtMenuPanel.h"
#include "components/KtToolBar.h"
#include "components/ShortPaint.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QHBoxLayout>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPalette>
#include <QProxyStyle>
#include <QScreen>
#include <QSettings>
#include <QStyle>
#include <QStyleFactory>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

namespace {

// One colour scheme of a family. name is the fixed identifier that CurrentStyleName returns, while
// caption is the text the Style1 to Style4 menu items take over in their OnUpdate. The five
// colours are seeds: PaletteOf derives the other palette roles from them.
struct TStyle {
    const char* name;
    const char* caption;
    // Window, button, base, text, highlight (0xRRGGBB).
    unsigned window, button, base, text, highlight;
};

// Index 0 to 3 of each family.
const TStyle kLightStyles[4] = {
    {"Windows11 Office Blue", "White", 0xFFFFFF, 0xF3F3F3, 0xFFFFFF, 0x1B1B1B, 0x0067C0},
    {"Windows10 WhiteSmoke", "Light gray", 0xF5F5F5, 0xE6E6E6, 0xFFFFFF, 0x202020, 0x3399FF},
    {"Chambray Light", "Pale blue", 0xE8EEF6, 0xD9E2EF, 0xF7F9FC, 0x1F2A3C, 0x3D5A8A},
    {"Waikawa Light", "Blue", 0xDCE2EF, 0xC8D1E5, 0xF2F4FA, 0x1C2438, 0x5B6CA0},
};
// Dark counterparts, chosen by DarkStyleIndex. The two tables are parallel only in size, so index
// 1 is "Light gray" in one and "Gray" in the other. Both need four entries because the menu
// numbers 1 to 4 and the clamps to 0..3 index either table.
const TStyle kDarkStyles[4] = {
    {"GNome Dark", "Black", 0x2D2D2D, 0x383838, 0x1E1E1E, 0xEEEEEE, 0x3584E4},
    {"Windows10 SlateGray", "Gray", 0x3B4248, 0x4A525A, 0x2E3439, 0xE6E8EA, 0x6A8CAF},
    {"Waikawa Dark", "Blue", 0x2E3850, 0x3B4766, 0x252D41, 0xE8ECF5, 0x6B85C8},
    {"Ubuntu Dark", "Brown", 0x3C3B37, 0x4B4944, 0x2C2B28, 0xF2F1F0, 0xE95420},
};

// The panel tables share one index with Panel(): 0 symbols, 1 objects, 2 layers, 3 libraries, 4
// comments. Reordering one means reordering all, along with the tests such as i < 2 that pick the
// left dock. These strings are settings groups under "Panels/", so a renamed key loses the stored
// placement of that panel.
constexpr const char* kPanelKeys[5] = {"SymbolsPanel", "ObjectsPanel", "LayersPanel", "LibrariesPanel",
                                       "CommentsPanel"};
// Action names of the menu items. The check mark of such an item doubles as the panel's shown
// state when the settings are saved.
constexpr const char* kPanelItems[5] = {"ShowSymbolsPanel", "ShowObjectsPanel", "ShowLayersPanel",
                                        "ShowLibrariesPanel", "ShowCommentsPanel"};
constexpr const char* kPanelCaptions[5] = {"Show symbols panel", "Show objects panel", "Show layers panel",
                                           "Show libraries panel", "Show comments panel"};
// Toolbars in their order; the Arrange toolbar's key is spelled "Arange".
constexpr const char* kToolBars[6] = {"Mode", "File", "Edit", "Layout", "Arrange", "View"};
// Used only for storing state, at the same index as kToolBars. Index 4 is looked up in the dock as
// "Arrange" but saved and restored as "Arange"; changing the spelling would orphan the state
// already stored.
constexpr const char* kToolBarKeys[6] = {"Mode", "File", "Edit", "Layout", "Arange", "View"};

// Splits 0xRRGGBB by shifting, so 0x0067C0 gives red 0, green 103 and blue 192. The result is
// opaque.
QColor Rgb(unsigned c)
{
    return QColor((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF);
}

// Builds a complete palette from the seed colours of one style. The dark flag must match the table
// the style came from, because it decides whether the derived shades move towards lighter or
// darker.
QPalette PaletteOf(const TStyle& s, bool dark)
{
    const QColor window = Rgb(s.window), button = Rgb(s.button), base = Rgb(s.base), text = Rgb(s.text);
    const QColor highlight = Rgb(s.highlight);
    QPalette p(button, window);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    // Alternate rows need a slight contrast in either family: a dark base is raised by 15 percent,
    // a light window colour lowered a little. For a white window, darker(103) divides the
    // brightness 255 by 1.03, giving about 248.
    p.setColor(QPalette::AlternateBase, dark ? base.lighter(115) : window.darker(103));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, button);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::red);
    p.setColor(QPalette::Highlight, highlight);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::ToolTipBase, dark ? button : QColor(0xFF, 0xFF, 0xDC));
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, dark ? QColor(0x90, 0x90, 0x90) : QColor(0x80, 0x80, 0x80));
    // The bevel shades are derived from the button colour and run from Light through Midlight, Mid
    // and Dark to Shadow. The factors differ by family because a white light edge would be glaring
    // on a dark button.
    p.setColor(QPalette::Light, dark ? button.lighter(130) : Qt::white);
    p.setColor(QPalette::Midlight, dark ? button.lighter(115) : button.lighter(104));
    p.setColor(QPalette::Mid, dark ? button.darker(120) : button.darker(125));
    p.setColor(QPalette::Dark, dark ? button.darker(150) : button.darker(160));
    p.setColor(QPalette::Shadow, Qt::black);
    p.setColor(QPalette::Link, highlight);
    // The calls above set a role for the active, inactive and disabled groups at once. The
    // disabled colours therefore have to come last, or they would be overwritten by the normal
    // ones.
    const QColor grey = dark ? QColor(0x80, 0x80, 0x80) : QColor(0xA0, 0xA0, 0xA0);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, grey);
    p.setColor(QPalette::Disabled, QPalette::HighlightedText, grey);
    p.setColor(QPalette::Disabled, QPalette::Highlight, dark ? button.lighter(110) : button.darker(110));
    return p;
}

// Maps the shared panel index to the global panel pointer. Any index outside 0 to 3 yields the
// comments panel, and a pointer may be null, which callers test before use.
TKtFloatingTabWindow* Panel(int i)
{
    switch (i) {
    case 0: return SymbolsPanel;
    case 1: return ObjectsPanel;
    case 2: return LayersPanel;
    case 3: return LibrariesPanel;
    default: return CommentsPanel;
    }
}

// Shown while docked as a tab (hiding always takes a panel out of its
// dock) or floating and not hidden.
bool PanelShown(const TKtFloatingTabWindow* panel)
{
    return panel && (panel->GetDock() || (panel->isFloating() && !panel->isHidden()));
}

// Makes a new object for each call, all on the same per-user store. The two names locate that
// store: with other names the MainWindow group would not be found and LoadWindowSettings would
// take its first-start branch.
QSettings Settings()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Tarnex"),
                     QStringLiteral("Vorant 6.0"));
}

// Reads relative to the group currently open on settings. A missing key or a value that is not a
// number makes toInt report failure, and the fallback is returned; a stored 0 is a valid value and
// is kept.
int ReadInt(QSettings& settings, const char* name, int fallback)
{
    bool ok = false;
    const int value = settings.value(QLatin1String(name)).toInt(&ok);
    return ok ? value : fallback;
}

// Qt would move the buttons of a maximised layout window into the menu
// bar, hiding the menu bar's own; with this hint it leaves them on the
// window.
class TMdiChildStyle : public QProxyStyle {
public:
    explicit TMdiChildStyle(QStyle* base) : QProxyStyle(base) {}
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* data) const override
    {
        if (hint == SH_Workspace_FillSpaceOnMaximize)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, data);
    }
};

// Multiplies each channel and truncates, so 243 at 0.95 becomes 230. The factor should stay
// between 0 and 1, since a channel above 255 makes an invalid QColor. Transparency is dropped.
QColor Scaled(const QColor& c, double factor)
{
    return QColor(static_cast<int>(c.red() * factor), static_cast<int>(c.green() * factor),
                  static_cast<int>(c.blue() * factor));
}

} // namespace

// The source is replaceable, and StyleMatchWindowsExecute treats an empty one like the answer -1.
// A replacement must keep the convention of ReadPortalColorScheme: 1 for dark, 0 or 2 for the
// light family, negative for unknown.
TVorantForm::TColorSchemeSource TVorantForm::ColorSchemeSource = &TVorantForm::ReadPortalColorScheme;

// Asks the desktop portal over the session bus and returns 0, 1 or 2, or -1 when there is no bus,
// no usable reply or a value outside that range. The calls block, so the caller may wait up to
// about a second for each of the two methods.
int TVorantForm::ReadPortalColorScheme()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return -1;
    const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
    const QString path = QStringLiteral("/org/freedesktop/portal/desktop");
    const QString iface = QStringLiteral("org.freedesktop.portal.Settings");
    const QVariantList args{QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme")};
    // ReadOne answers the value itself; the older Read wraps it once more.
    for (const char* method : {"ReadOne", "Read"}) {
        QDBusMessage call = QDBusMessage::createMethodCall(service, path, iface, QString::fromLatin1(method));
        call.setArguments(args);
        const QDBusMessage reply = bus.call(call, QDBus::Block, 1000);
        // An error reply, such as for an unknown method, moves on from ReadOne to Read. A reply
        // that arrives but holds an unusable value ends the search with -1 instead.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            continue;
        QVariant v = reply.arguments().constFirst();
        // Peels wrappers until a plain value is left, so one loop serves both methods: ReadOne's
        // answer is unwrapped once and Read's twice before toUInt sees the number.
        while (v.canConvert<QDBusVariant>() && v.userType() == qMetaTypeId<QDBusVariant>())
            v = v.value<QDBusVariant>().variant();
        bool ok = false;
        const uint scheme = v.toUInt(&ok);
        if (ok && scheme <= 2)
            return static_cast<int>(scheme);
        return -1;
    }
    return -1;
}

// ---------------------------------------------------------------- actions, menus, buttons

void TVorantForm::CreateWindowSettingsActions()
{
    // Registers an action in both places it is needed: actions_, where FindAction looks it up by
    // name, and the window itself, so that a shortcut such as F11 works while no menu is open.
    auto add = [this](const char* name, const char* category, const char* caption, const char* hint, int help) {
        TVorAction* a = actions_.Add(new TVorAction(this, name, category, caption, hint, help));
        addAction(a);
        return a;
    };

    // Appearance.
    TVorAction* a = add("StyleMatchWindows", "", "Match Windows Theme", "Match Windows Theme", 0);
    a->setCheckable(true);
    a->setChecked(true);
    a->OnExecute = [this](TVorAction* s) { StyleMatchWindowsExecute(s); };
    a = add("StyleLight", "", "Light", "Light", 0);
    a->setCheckable(true);
    // The initial checks describe the state "follow the desktop, light family". Light and Dark
    // start disabled because they can be chosen only while StyleMatchWindows is unchecked;
    // LoadWindowSettings then brings all three in line with the stored style.
    a->setChecked(true);
    a->setEnabled(false);
    a->OnExecute = [this](TVorAction* s) { StyleLightExecute(s); };
    a = add("StyleDark", "", "Dark", "Dark", 0);
    a->setCheckable(true);
    a->setEnabled(false);
    a->OnExecute = [this](TVorAction* s) { StyleDarkExecute(s); };
    const char* const styleCaptions[4] = {"Manatee", "Waikawa", "Solitude", "Quartz"};
    // Four items serve both families. The names and StyleExecute count from 1, the tables and the
    // stored indexes from 0, hence the n - 1. The captions given here last until the first
    // OnUpdate, which puts in those of the active family: Style2 reads "Light gray" or "Gray".
    for (int n = 1; n <= 4; ++n) {
        const std::string name = "Style" + std::to_string(n);
        a = add(name.c_str(), "", styleCaptions[n - 1], styleCaptions[n - 1], 0);
        a->setCheckable(true);
        a->OnExecute = [this, n](TVorAction* s) { StyleExecute(n, s); };
        a->OnUpdate = [this, n](TVorAction* s) {
            const bool light = LightStyleActive();
            s->setText(QString::fromLatin1((light ? kLightStyles : kDarkStyles)[n - 1].caption));
            s->setChecked((light ? LightStyleIndex : DarkStyleIndex) == n - 1);
        };
    }
    a = add("MaximizeWorkArea", "FullScreen", "Full screen", "Full screen|Uses the whole screen for the window", 0);
    a->setCheckable(true);
    a->setShortcut(QKeySequence(Qt::Key_F11));
    a->OnExecute = [this](TVorAction*) { MaximizeWorkAreaExecute(); };
    a = add("ActionEndFullScreen", "FullScreen", "End full screen", "End full screen", 0);
    a->setVisible(false);
    // Unlike a click on the checkable MaximizeWorkArea item, this action does not toggle that
    // item. It flips the check by hand first, because MaximizeWorkAreaExecute reads the check as
    // the state wanted.
    a->OnExecute = [this](TVorAction*) {
        if (TVorAction* full = FindAction("MaximizeWorkArea")) {
            full->setChecked(!full->isChecked());
            MaximizeWorkAreaExecute();
        }
    };

    // MDI buttons of the menu bar.
    a = add("ActionMDIMinimize", "MDI", "Minimize", "Minimize", 0);
    a->OnExecute = [this](TVorAction*) { ActionMDIMinimizeExecute(); };
    a = add("ActionMDIRestore", "MDI", "Restore", "Restore", 0);
    a->OnExecute = [this](TVorAction*) { ActionMDIRestoreExecute(); };
    a = add("ActionMDIClose", "MDI", "Close", "Close", 0);
    a->OnExecute = [this](TVorAction*) { ActionMDICloseExecute(); };
    a = add("ActionMDICascade", "MDI", "Cascade", "Cascade", 1980);
    a->SetImageIndex(50);
    a->OnExecute = [this](TVorAction*) { WindowCascadeExecute(); };
    a = add("ActionMDITileH", "MDI", "Tile horizontally", "Tile horizontally", 1970);
    a->SetImageIndex(51);
    a->OnExecute = [this](TVorAction*) { TileLayoutWindows(false); };
    a = add("ActionMDITileV", "MDI", "Tile vertically", "Tile vertically", 1970);
    a->SetImageIndex(52);
    a->OnExecute = [this](TVorAction*) { TileLayoutWindows(true); };
    for (const char* name : {"ActionMDIMinimize", "ActionMDIRestore", "ActionMDIClose"}) {
        a = FindAction(name);
        const QStyle::StandardPixmap icon = std::string(name) == "ActionMDIMinimize" ? QStyle::SP_TitleBarMinButton
                                            : std::string(name) == "ActionMDIRestore" ? QStyle::SP_TitleBarNormalButton
                                                                                      : QStyle::SP_TitleBarCloseButton;
        a->setIcon(style()->standardIcon(icon));
        // The MDI actions start hidden, and so do their buttons. UpdateMDIButtons is what shows
        // them, once the state of the layout windows calls for it.
        a->setVisible(false);
    }
    for (const char* name : {"ActionMDICascade", "ActionMDITileH", "ActionMDITileV"})
        FindAction(name)->setVisible(false);

    // Window menu: panels and toolbars.
    for (int i = 0; i < 5; ++i) {
        a = add(kPanelItems[i], "Window", kPanelCaptions[i], kPanelCaptions[i], 0);
        a->setCheckable(true);
        a->setChecked(true);
        a->OnExecute = [this, i](TVorAction*) { ShowPanelClick(i); };
    }
    for (int i = 0; i < 6; ++i) {
        const std::string name = std::string("Show") + kToolBars[i] + "Toolbar";
        a = add(name.c_str(), "Window", kToolBars[i], kToolBars[i], 0);
        a->setCheckable(true);
        a->setChecked(true);
        // The name is copied into a std::string owned by the lambda, as ShowToolbarClick needs it
        // at click time to find both the bar and its menu item.
        a->OnExecute = [this, bar = std::string(kToolBars[i])](TVorAction*) { ShowToolbarClick(bar); };
    }
    a = add("HideAllToolbars", "Window", "Hide all toolbars", "Hide all toolbars", 0);
    a->OnExecute = [this](TVorAction*) { HideAllToolbarsClick(); };
    a = add("ShowAllToolbars", "Window", "Show all toolbars", "Show all toolbars", 0);
    a->OnExecute = [this](TVorAction*) { ShowAllToolbarsClick(); };
    a = add("ResetToolbars", "Window", "Reset toolbars", "Reset toolbars", 0);
    a->OnExecute = [this](TVorAction*) { ResetToolbarsClick(); };
    a = add("ResetPanels", "Window", "Reset panels", "Reset panels", 0);
    a->OnExecute = [this](TVorAction*) { ResetPanelsClick(); };

    // The Window menu: panel and toolbar items before the arrangement.
    QMenu* windows = menuBar_->PopupMenu(kWindowMenuIndex);
    // Everything below is inserted before the item that is first now, so the calls appear in the
    // menu in the order they are made and the existing items stay last. If the menu is empty,
    // first is null and Qt appends instead; the closing separator is then left out.
    QAction* first = windows->actions().isEmpty() ? nullptr : windows->actions().constFirst();
    for (const char* name : kPanelItems)
        windows->insertAction(first, FindAction(name));
    windows->insertAction(first, FindAction("ResetPanels"));
    windows->insertSeparator(first);
    auto* toolbars = new QMenu(QStringLiteral("Toolbars"), windows);
    toolbars->setObjectName(QStringLiteral("ToolbarsMenu"));
    for (const char* bar : kToolBars)
        toolbars->addAction(FindAction(std::string("Show") + bar + "Toolbar"));
    toolbars->addSeparator();
    for (const char* name : {"HideAllToolbars", "ShowAllToolbars", "ResetToolbars"})
        toolbars->addAction(FindAction(name));
    windows->insertMenu(first, toolbars);
    windows->insertAction(first, FindAction("MaximizeWorkArea"));
    if (first)
        windows->insertSeparator(first);
    // Panels and toolbars can change without their menu items, so the checks are read afresh from
    // the real state each time the menu opens.
    connect(windows, &QMenu::aboutToShow, this, &TVorantForm::SyncPanelItems);

    AppearanceMenu = new QMenu(this);
    AppearanceMenu->setObjectName(QStringLiteral("AppearanceMenu"));
    for (const char* name : {"StyleMatchWindows", "StyleLight", "StyleDark"})
        AppearanceMenu->addAction(FindAction(name));
    AppearanceMenu->addSeparator();
    for (const char* name : {"Style1", "Style2", "Style3", "Style4"})
        AppearanceMenu->addAction(FindAction(name));
    AppearanceMenu->addSeparator();
    AppearanceMenu->addAction(FindAction("MaximizeWorkArea"));
    connect(AppearanceMenu, &QMenu::aboutToShow, this, &TVorantForm::UpdateActions);

    // Has to run before the Settings menu is filled: CheckUpdates, Register1 and Unregister1 are
    // looked up by name below and must exist by then. LayoutPreferences is optional and is skipped
    // when absent.
    CreateServiceActions();
    SettingsMenu = new QMenu(this);
    SettingsMenu->setObjectName(QStringLiteral("SettingsMenu"));
    if (TVorAction* prefs = FindAction("LayoutPreferences"))
        SettingsMenu->addAction(prefs);
    SettingsMenu->addAction(FindAction("CheckUpdates"));
    QMenu* automation = SettingsMenu->addMenu(QStringLiteral("Automation server"));
    automation->setObjectName(QStringLiteral("AutomationServerMenu"));
    automation->addAction(FindAction("Register1"));
    automation->addAction(FindAction("Unregister1"));
    connect(SettingsMenu, &QMenu::aboutToShow, this, &TVorantForm::UpdateActions);

    // The buttons at the right end of the menu bar.
    menuBarButtons_ = new QWidget(menuBar_);
    menuBarButtons_->setObjectName(QStringLiteral("MenuBarButtons"));
    auto* row = new QHBoxLayout(menuBarButtons_);
    row->setContentsMargins(0, 0, 2, 0);
    row->setSpacing(1);
    // Makes one flat tool button for an action and adds it to the row, so the order of calls is
    // the order from left to right. The default action supplies icon, tooltip, enabled state and
    // click.
    auto button = [this, row](const char* objectName, QAction* action) {
        auto* b = new QToolButton(menuBarButtons_);
        b->setObjectName(QString::fromLatin1(objectName));
        b->setAutoRaise(true);
        b->setDefaultAction(action);
        b->setIconSize(QSize(16, 16));
        row->addWidget(b);
        // A button shows its action's visibility too.
        b->setVisible(action->isVisible());
        // QToolButton does not follow the visibility of its default action by itself. With b as
        // the context object the connection ends when the button is destroyed.
        connect(action, &QAction::changed, b, [b, action] { b->setVisible(action->isVisible()); });
        return b;
    };
    for (const char* name : {"ActionMDICascade", "ActionMDITileH", "ActionMDITileV", "ActionMDIMinimize",
                             "ActionMDIRestore", "ActionMDIClose", "ActionEndFullScreen"})
        button(name, FindAction(name));
    auto* appearance = new QAction(QStringLiteral("Appearance"), this);
    appearance->setToolTip(QStringLiteral("Appearance"));
    QToolButton* b = button("ButtonAppearance", appearance);
    // b is captured by value, which matters because the same variable is reassigned to the
    // Settings button below. Each lambda keeps its own button and opens its menu under that one.
    connect(appearance, &QAction::triggered, this, [this, b] {
        UpdateActions();
        AppearanceMenu->popup(b->mapToGlobal(QPoint(0, b->height() - 1)));
    });
    auto* settings = new QAction(QStringLiteral("Settings"), this);
    settings->setToolTip(QStringLiteral("Settings"));
    b = button("ButtonSettings", settings);
    connect(settings, &QAction::triggered, this, [this, b] {
        UpdateActions();
        SettingsMenu->popup(b->mapToGlobal(QPoint(0, b->height() - 1)));
    });
    menuBar_->setCornerWidget(menuBarButtons_, Qt::TopRightCorner);

    // The buttons follow the layout windows: maximised, restored, opened,
    // closed. Checked on a short tick after any change of the MDI area.
    mdiButtonsTimer_ = new QTimer(this);
    // Single shot with interval 0 defers the check to the next pass of the event loop, when the
    // window change that caused the signal has finished. Several activations in a row restart the
    // timer and lead to one update.
    mdiButtonsTimer_->setSingleShot(true);
    mdiButtonsTimer_->setInterval(0);
    const auto update = [this] { TickedWhole([this] { UpdateMDIButtons(); }); };
    connect(mdiButtonsTimer_, &QTimer::timeout, this, update);
    connect(mdi_, &QMdiArea::subWindowActivated, mdiButtonsTimer_, qOverload<>(&QTimer::start));
    // The same check also runs on every timeout of scrollTimer_, which catches changes that come
    // without an activation signal.
    connect(scrollTimer_, &QTimer::timeout, this, update);
}

// Derives the visibility of the menu bar buttons from the current window states, keeping no state
// of its own apart from the shared child style. It can be called at any time and as often as
// needed; before the buttons exist it does nothing.
void TVorantForm::UpdateMDIButtons()
{
    if (!menuBarButtons_)
        return;
    if (!mdiChildStyle_) {
        // QProxyStyle takes ownership of its base, so it gets a fresh instance of the
        // application's style and not the one the application is using. QWidget::setStyle does not
        // take ownership, so the form is made the parent and one object serves all layout windows.
        mdiChildStyle_ = new TMdiChildStyle(QStyleFactory::create(QApplication::style()->name()));
        mdiChildStyle_->setParent(this);
    }
    // Repeated on each update so that windows opened since the last one get the style too. The
    // comparison avoids setting it again, which would repolish the window every time.
    for (QMdiSubWindow* w : mdi_->subWindowList())
        if (w->style() != mdiChildStyle_)
            w->setStyle(mdiChildStyle_);
    QMdiSubWindow* active = mdi_->activeSubWindow();
    bool anyMaximized = false;
    for (QMdiSubWindow* w : mdi_->subWindowList())
        anyMaximized = anyMaximized || (w->isVisible() && w->isMaximized());
    // The two button groups exclude each other. With two normal windows only cascade and tile
    // show; once the active one is maximised only minimise, restore and close do. A single normal
    // window gets neither group.
    const bool activeMaximized = active && active->isMaximized();
    for (const char* name : {"ActionMDIMinimize", "ActionMDIRestore", "ActionMDIClose"})
        FindAction(name)->setVisible(activeMaximized);
    const bool arrange = !anyMaximized && mdi_->subWindowList().size() > 1;
    for (const char* name : {"ActionMDICascade", "ActionMDITileH", "ActionMDITileV"})
        FindAction(name)->setVisible(arrange);
    FindAction("ActionEndFullScreen")->setVisible(FindAction("MaximizeWorkArea")->isChecked());
}

void TVorantForm::ActionMDIMinimizeExecute()
{
    if (QMdiSubWindow* w = mdi_->activeSubWindow())
        w->showMinimized();
    // Updates at once so the buttons do not lag behind the click until the next tick.
    UpdateMDIButtons();
}

void TVorantForm::ActionMDIRestoreExecute()
{
    if (QMdiSubWindow* w = mdi_->activeSubWindow())
        w->showNormal();
    UpdateMDIButtons();
}

void TVorantForm::ActionMDICloseExecute()
{
    if (QMdiSubWindow* w = mdi_->activeSubWindow())
        w->close();
    // Reads the real state after the attempt, so if the window declines to close, its buttons stay
    // as they were.
    UpdateMDIButtons();
}

// ---------------------------------------------------------------- styles

bool TVorantForm::LightStyleActive() const
{
    const TVorAction* dark = FindAction("StyleDark");
    return !dark || !dark->isChecked();
}

std::string TVorantForm::CurrentStyleName() const
{
    const bool light = LightStyleActive();
    // The indexes come from the settings unchecked, so the clamp keeps the table access in range:
    // a stored 7 yields entry 3.
    const int index = std::clamp(light ? LightStyleIndex : DarkStyleIndex, 0, 3);
    return (light ? kLightStyles : kDarkStyles)[index].name;
}

// Called after the check has changed. Unchecked, it only unlocks Light and Dark and leaves the
// current colours alone. Checked, it asks the source and switches family, then locks both items. A
// null sender means a call from loading, which must not run the ViewBk actions.
void TVorantForm::StyleMatchWindowsExecute(TVorAction* sender)
{
    TVorAction* match = FindAction("StyleMatchWindows");
    TVorAction* light = FindAction("StyleLight");
    TVorAction* dark = FindAction("StyleDark");
    if (!match->isChecked()) {
        light->setEnabled(true);
        dark->setEnabled(true);
        return;
    }
    const int scheme = ColorSchemeSource ? ColorSchemeSource() : -1;
    // With no answer from the desktop, the palette, the checks and the enabled state of Light and
    // Dark all stay as they are.
    if (scheme < 0)
        return;
    if (scheme == 1) {
        // Passing null skips the repeated-click test in StyleDarkExecute, so the palette is
        // applied even if that family is already checked. It also keeps that method from running
        // ViewBkBlack, which is done here only for a real click.
        StyleDarkExecute(nullptr);
        if (sender)
            if (TVorAction* black = FindAction("ViewBkBlack"))
                black->Execute();
    } else {
        StyleLightExecute(nullptr);
        if (sender)
            if (TVorAction* white = FindAction("ViewBkWhite"))
                white->Execute();
    }
    light->setEnabled(false);
    dark->setEnabled(false);
}

void TVorantForm::StyleLightExecute(TVorAction* sender)
{
    TVorAction* light = FindAction("StyleLight");
    TVorAction* dark = FindAction("StyleDark");
    // A menu click has already toggled the check: a second click on the
    // checked family only keeps it checked.
    if (sender && !dark->isChecked()) {
        light->setChecked(true);
        return;
    }
    // Both checks have to be final before StyleExecute, which picks the table and the index to
    // write by asking LightStyleActive.
    light->setChecked(true);
    dark->setChecked(false);
    // Converts the remembered index to a style number, so a family returns with the style last
    // used in it: index 2 gives number 3. An index out of range, as a damaged setting may give,
    // falls back to number 2; the dark family falls back to 1.
    StyleExecute(LightStyleIndex >= 0 && LightStyleIndex <= 3 ? LightStyleIndex + 1 : 2, nullptr);
    if (sender)
        if (TVorAction* white = FindAction("ViewBkWhite"))
            white->Execute();
}

void TVorantForm::StyleDarkExecute(TVorAction* sender)
{
    TVorAction* light = FindAction("StyleLight");
    TVorAction* dark = FindAction("StyleDark");
    // Mirror of the test in StyleLightExecute: Light unchecked after the click means Dark was
    // already active, and only its check needs restoring.
    if (sender && !light->isChecked()) {
        dark->setChecked(true);
        return;
    }
    dark->setChecked(true);
    light->setChecked(false);
    StyleExecute(DarkStyleIndex >= 0 && DarkStyleIndex <= 3 ? DarkStyleIndex + 1 : 1, nullptr);
    if (sender)
        if (TVorAction* black = FindAction("ViewBkBlack"))
            black->Execute();
}

// Applies style 1 to 4 of the active family and remembers it for that family; other numbers are
// ignored. The family itself is not changed here.
void TVorantForm::StyleExecute(int number, TVorAction* sender)
{
    if (number < 1 || number > 4)
        return;
    const bool light = LightStyleActive();
    // A reference, so the assignment below updates the member of the active family and leaves the
    // other family's choice untouched.
    int& index = light ? LightStyleIndex : DarkStyleIndex;
    // Choosing the current style again needs no work. Calls with a null sender go on regardless,
    // because after a change of family or on loading the palette must be set even though the index
    // is the same.
    if (sender && index == number - 1)
        return;
    StyleSwitching = true;
    index = number - 1;
    const TStyle& style = (light ? kLightStyles : kDarkStyles)[index];
    // Must precede ApplyStyleColors, which reads its colours back from the application palette.
    QApplication::setPalette(PaletteOf(style, !light));
    ApplyStyleColors();
    StyleSwitching = false;
    UpdateActions();
}

// Carries the application palette over to what does not take its colours from it: the shared
// PanelColors, the MDI background and the command pictures. It relies on the palette and the
// family checks being set already.
void TVorantForm::ApplyStyleColors()
{
    const QPalette pal = QApplication::palette();
    PanelColors.Background = pal.color(QPalette::Button);
    PanelColors.Border = QColor(0xC0, 0xC0, 0xC0);
    PanelColors.Text = pal.color(QPalette::ButtonText);
    PanelColors.SelectedBackground = pal.color(QPalette::Highlight);
    PanelColors.SelectedText = pal.color(QPalette::HighlightedText);
    PanelColors.GrayText = pal.color(QPalette::Disabled, QPalette::Text);
    // The workspace behind the layout windows: the panel colour, darkened
    // a little on light styles and more on dark ones.
    const QColor fill = PanelColors.Background;
    // The limit is an average of 127 per channel. The button colour 0xF3F3F3 sums to 729, counts
    // as bright and is scaled by 0.95 to 230; 0x383838 sums to 168 and is scaled by 0.8 to 44.
    const bool bright = fill.red() + fill.green() + fill.blue() > 381;
    mdi_->setBackground(Scaled(fill, bright ? 0.95 : 0.8));
    // The side panels follow the palette; the command pictures follow the
    // family.
    const bool light = LightStyleActive();
    for (TVorAction* a : actions_.Actions()) {
        // Lists are recognised by pointer, in either variant, so the swap works in both directions
        // and repeating it does no harm. Actions with some other list, or none, are left alone.
        const TVorImageList* list = a->ImageList();
        if (list == CmdImageList() || list == CmdImageListDark())
            a->SetImageList(light ? CmdImageList() : CmdImageListDark());
        else if (list == ModeImgList() || list == ModeImgListDark())
            a->SetImageList(light ? ModeImgList() : ModeImgListDark());
    }
    menuBar_->update();
}

// ---------------------------------------------------------------- settings

void TVorantForm::LoadWindowSettings(bool withPanels)
{
    TVorAction* match = FindAction("StyleMatchWindows");
    TVorAction* light = FindAction("StyleLight");
    TVorAction* dark = FindAction("StyleDark");
    QSettings settings = Settings();
    // The MainWindow group is written by every completed save, so its absence marks the first
    // start. That branch also leaves the desktop's preference unchecked.
    if (!settings.childGroups().contains(QStringLiteral("MainWindow"))) {
        // First start: the panels where they were made, the light style.
        if (withPanels) {
            for (int i = 0; i < 5; ++i) {
                TKtFloatingTabWindow* p = Panel(i);
                TKtDockPanel* home = i < 2 ? DockPanelLeft : DockPanelRight;
                if (p && p->GetDock() != home)
                    home->DockTabPanel(p, 196);
            }
        }
        match->setChecked(false);
        StyleLightExecute(nullptr);
        light->setEnabled(true);
        dark->setEnabled(true);
        return;
    }

    if (withPanels) {
        for (int i = 0; i < 5; ++i) {
            TKtFloatingTabWindow* p = Panel(i);
            if (!p)
                continue;
            const QString group = QStringLiteral("Panels/") + QLatin1String(kPanelKeys[i]);
            TVorAction* item = FindAction(kPanelItems[i]);
            settings.beginGroup(group);
            // Distinguishes a panel that was never saved from one with some values missing. The -1
            // set for code in the first case never reaches the switch, because the branch for no
            // key continues with the next panel.
            const bool hasKey = !settings.childKeys().isEmpty();
            const int left = ReadInt(settings, "left", 0);
            const int top = ReadInt(settings, "top", 0);
            const int width = ReadInt(settings, "width", 196);
            const int height = ReadInt(settings, "height", 500);
            const int code = hasKey ? ReadInt(settings, "docked", 3) : -1;
            settings.endGroup();
            TKtDockPanel* leftDock = DockPanelLeft;
            TKtDockPanel* rightDock = DockPanelRight;
            if (!hasKey) {
                // No key of its own: docked with its current width.
                TKtDockPanel* home = i < 2 ? leftDock : rightDock;
                if (p->GetDock() != home)
                    home->DockTabPanel(p, p->width());
                item->setChecked(true);
                continue;
            }
            // The codes are those SaveWindowSettings writes: 0 floating, 1 docked left, 2 docked
            // right, and for hidden panels 4 without a home dock, 5 with the left and 6 with the
            // right one. So a hidden panel saved as 6 stays hidden but remembers the right dock.
            switch (code) {
            case 0:
                // A docked panel has to leave its dock before it can be placed freely. The offset
                // of 10 is only temporary, as move sets the stored corner just below.
                if (TKtDockPanel* dock = p->GetDock())
                    dock->MakeTabFloating(p, QPoint(left + 10, top + 10), true);
                p->setFloating(true);
                p->move(left, top);
                p->resize(std::max(width, 1), std::max(height, 1));
                p->show();
                item->setChecked(true);
                break;
            case 1:
            case 2: {
                TKtDockPanel* dock = code == 1 ? leftDock : rightDock;
                // Stored sizes are raised to at least 1, so a zero or negative value cannot give
                // the panel an empty size.
                p->resize(std::max(width, 1), std::max(height, 1));
                if (p->GetDock() != dock)
                    dock->DockTabPanel(p, width);
                item->setChecked(true);
                break;
            }
            case 4:
            case 5:
            case 6:
                // Taken out of the dock first, then given its geometry while hidden, so it has its
                // old size and place if it is shown floating later.
                if (p->GetDock())
                    p->UndockAndHide();
                p->move(left, top);
                p->resize(std::max(width, 1), std::max(height, 1));
                p->hide();
                p->SetHomeDock(code == 5 ? leftDock : code == 6 ? rightDock : nullptr);
                item->setChecked(false);
                break;
            default: {
                // Never written: docked as a tab, symbols, objects and
                // comments on the left.
                TKtDockPanel* dock = (i == 2 || i == 3) ? rightDock : leftDock;
                if (p->GetDock() != dock)
                    dock->DockTabPanel(p, width);
                item->setChecked(true);
                break;
            }
            }
        }
        for (int i = 0; i < 6; ++i) {
            TKtToolBarPanel* bar = DockPanelTop->GetToolBar(kToolBars[i]);
            if (!bar)
                continue;
            const bool visible = bar->RestoreState("Panels", kToolBarKeys[i]);
            bar->SetVisible(visible);
            FindAction(std::string("Show") + kToolBars[i] + "Toolbar")->setChecked(visible);
        }
        // Docking and hiding above may have left a tab index that no longer fits. With three tabs,
        // 5 becomes 2 and -1 becomes 0. An empty dock is skipped, since std::clamp requires the
        // upper bound not to be below the lower one.
        for (TKtDockPanel* dock : {DockPanelLeft, DockPanelRight})
            if (dock->TabCount() > 0)
                dock->SetTabIndex(std::clamp(dock->GetTabIndex(), 0, dock->TabCount() - 1));
    }

    settings.beginGroup(QStringLiteral("MainWindow"));
    const int left = ReadInt(settings, "left", 50);
    const int top = ReadInt(settings, "top", 50);
    const int width = ReadInt(settings, "width", this->width());
    const int height = ReadInt(settings, "height", this->height());
    const int full = ReadInt(settings, "full", 0);
    const int style = ReadInt(settings, "style", 0);
    const int lightStyle = ReadInt(settings, "lightstyle", 0);
    const int darkStyle = ReadInt(settings, "darkstyle", 0);
    settings.endGroup();

    // The frame's corner and the client's size: the window manager's frame
    // is not known before the window is shown, so this is what reads back
    // as it was written.
    move(left, top);
    resize(std::max(width, 1), std::max(height, 1));
    // The normal geometry is set first so that restoring the window returns to it. A window not
    // yet visible only gets the state flag, because showMaximized would show it before the caller
    // wants that.
    if (full != 0) {
        if (isVisible())
            showMaximized();
        else
            setWindowState(windowState() | Qt::WindowMaximized);
    }

    // A style above 2 is unknown, and both remembered indexes are reset with it. Otherwise they
    // are taken as stored, and their range is checked where they are used. The assignment must
    // come before the Execute calls below, which read them.
    LightStyleIndex = style > 2 ? 0 : lightStyle;
    DarkStyleIndex = style > 2 ? 0 : darkStyle;
    if (style == 1 || style == 2) {
        match->setChecked(false);
        if (style == 2)
            StyleDarkExecute(nullptr);
        else
            StyleLightExecute(nullptr);
        light->setEnabled(true);
        dark->setEnabled(true);
    } else {
        // The check is set first because StyleMatchWindowsExecute acts on it.
        match->setChecked(true);
        StyleMatchWindowsExecute(nullptr);
    }
}

void TVorantForm::SaveWindowSettings()
{
    // Full-screen placement is not the window's own.
    if (isFullScreen() || (FindAction("MaximizeWorkArea") && FindAction("MaximizeWorkArea")->isChecked()))
        return;
    // The docked codes below are chosen by the menu checks, so these must first be brought in line
    // with the panels' real state.
    SyncPanelItems();
    QSettings settings = Settings();
    settings.beginGroup(QStringLiteral("MainWindow"));
    // While maximised or minimised the window's size is not its normal one. The four values are
    // then not written, and those of the last normal placement remain for the next start.
    if (!isMaximized() && !isMinimized() && !isFullScreen()) {
        settings.setValue(QStringLiteral("left"), x());
        settings.setValue(QStringLiteral("top"), y());
        settings.setValue(QStringLiteral("width"), width());
        settings.setValue(QStringLiteral("height"), height());
    }
    settings.setValue(QStringLiteral("full"), isMaximized() ? 1 : 0);
    const int style = FindAction("StyleMatchWindows")->isChecked() ? 0
                      : FindAction("StyleLight")->isChecked()      ? 1
                                                                   : 2;
    settings.setValue(QStringLiteral("style"), style);
    settings.setValue(QStringLiteral("lightstyle"), LightStyleIndex);
    settings.setValue(QStringLiteral("darkstyle"), DarkStyleIndex);
    settings.endGroup();

    for (int i = 0; i < 5; ++i) {
        TKtFloatingTabWindow* p = Panel(i);
        if (!p)
            continue;
        settings.beginGroup(QStringLiteral("Panels/") + QLatin1String(kPanelKeys[i]));
        TKtDockPanel* dock = p->GetDock();
        const bool side = dock == DockPanelLeft || dock == DockPanelRight;
        settings.setValue(QStringLiteral("left"), p->x());
        settings.setValue(QStringLiteral("top"), p->y());
        // For a panel docked at a side the width worth keeping is that of the dock's tab area, as
        // long as it is positive; otherwise the panel's own width is stored.
        settings.setValue(QStringLiteral("width"), side && dock->GetTabClientWidth() > 0 ? dock->GetTabClientWidth()
                                                                                           : p->width());
        settings.setValue(QStringLiteral("height"), p->height());
        int code;
        // A shown panel stores where it is, a hidden one where it belongs. Shown in the right dock
        // gives 2 and shown in neither side dock 0; hidden with the left dock as home gives 5.
        // LoadWindowSettings has a case for each code, so the two must change together.
        if (FindAction(kPanelItems[i])->isChecked())
            code = dock == DockPanelLeft ? 1 : dock == DockPanelRight ? 2 : 0;
        else
            code = p->HomeDock() == DockPanelLeft ? 5 : p->HomeDock() == DockPanelRight ? 6 : 4;
        settings.setValue(QStringLiteral("docked"), code);
        settings.endGroup();
    }
    // Writes the pending values out before the toolbars save their own state.
    settings.sync();
    for (int i = 0; i < 6; ++i)
        if (TKtToolBarPanel* bar = DockPanelTop->GetToolBar(kToolBars[i]))
            bar->SaveState("Panels", kToolBarKeys[i]);
}

// Sets the checks from the real state, never the other way round. Items of a panel or toolbar that
// does not exist keep their check.
void TVorantForm::SyncPanelItems()
{
    for (int i = 0; i < 5; ++i)
        if (TKtFloatingTabWindow* p = Panel(i))
            FindAction(kPanelItems[i])->setChecked(PanelShown(p));
    for (const char* name : kToolBars)
        if (TKtToolBarPanel* bar = DockPanelTop->GetToolBar(name))
            FindAction(std::string("Show") + name + "Toolbar")->setChecked(bar->Visible());
}

// ---------------------------------------------------------------- full screen

void TVorantForm::MaximizeWorkAreaExecute()
{
    TVorAction* full = FindAction("MaximizeWorkArea");
    StyleSwitching = true;
    // The menu has toggled the check already: checked means "enter".
    if (!full->isChecked()) {
        // The window must leave the full-screen state before the stored placement is applied, or
        // the move and resize would not act on a normal window.
        showNormal();
        LoadWindowSettings(false);
        full->setChecked(false);
    } else {
        // SaveWindowSettings returns at once while this item is checked, so the check is lifted
        // for the duration of the call. Saving must also come before showFullScreen, since the
        // screen-filling geometry would otherwise be what is measured.
        full->setChecked(false);
        SaveWindowSettings();
        full->setChecked(true);
        showFullScreen();
    }
    StyleSwitching = false;
    UpdateMDIButtons();
}

// ---------------------------------------------------------------- panels and toolbars

void TVorantForm::ShowPanelClick(int panel)
{
    TKtFloatingTabWindow* p = Panel(panel);
    TVorAction* item = FindAction(kPanelItems[std::clamp(panel, 0, 4)]);
    if (!p || !item)
        return;
    if (item->isChecked())
        p->DockAndShow();
    else
        p->UndockAndHide();
}

void TVorantForm::ShowToolbarClick(const std::string& name)
{
    TKtToolBarPanel* bar = DockPanelTop->GetToolBar(name);
    TVorAction* item = FindAction("Show" + name + "Toolbar");
    if (bar && item)
        bar->SetVisible(item->isChecked());
}

// Works on five toolbars and leaves out Mode, which keeps its visibility and its check;
// ShowAllToolbarsClick uses the same five.
void TVorantForm::HideAllToolbarsClick()
{
    for (const char* name : {"File", "Edit", "Layout", "Arrange", "View"}) {
        FindAction(std::string("Show") + name + "Toolbar")->setChecked(false);
        if (TKtToolBarPanel* bar = DockPanelTop->GetToolBar(name))
            bar->SetVisible(false);
    }
}

void TVorantForm::ShowAllToolbarsClick()
{
    for (const char* name : {"File", "Edit", "Layout", "Arrange", "View"}) {
        FindAction(std::string("Show") + name + "Toolbar")->setChecked(true);
        if (TKtToolBarPanel* bar = DockPanelTop->GetToolBar(name))
            bar->SetVisible(true);
    }
}

// Lines the five toolbars up in the top dock and puts Mode in the left one, all visible. A toolbar
// that is missing ends the reset there, leaving the later ones and Mode as they were.
void TVorantForm::ResetToolbarsClick()
{
    int pos = 0;
    for (const char* name : {"File", "Edit", "Layout", "Arrange", "View"}) {
        TKtToolBarPanel* bar = DockPanelTop->GetToolBar(name);
        if (!bar)
            return;
        bar->DockTo(DockPanelTop, pos);
        bar->SetVisible(true);
        FindAction(std::string("Show") + name + "Toolbar")->setChecked(true);
        // Each bar starts where the previous one ends. With widths of 100 and 80, File is docked
        // at 0, Edit at 100 and Layout at 180; a bar without a panel adds nothing.
        pos += bar->Panel() ? bar->Panel()->width() : 0;
    }
    TKtToolBarPanel* mode = DockPanelTop->GetToolBar("Mode");
    if (!mode)
        return;
    mode->DockTo(DockPanelLeft, 0);
    mode->SetVisible(true);
    FindAction("ShowModeToolbar")->setChecked(true);
}

void TVorantForm::ResetPanelsClick()
{
    // All panels are taken out of their docks before any is put back, so none keeps its place from
    // an earlier arrangement, floating or docked.
    for (int i = 0; i < 5; ++i)
        if (TKtFloatingTabWindow* p = Panel(i))
            p->UndockAndHide();
    // The width is passed on as a negative number, measured in widths of the BtnShowAll button so
    // that it scales with it: a button 23 wide gives 218.5, cut to 218 and passed as -218. Without
    // the button it is -200.
    const int width = ObjectsPanel && ObjectsPanel->BtnShowAll
                          ? -static_cast<int>(9.5 * ObjectsPanel->BtnShowAll->width())
                          : -200;
    for (int i = 0; i < 5; ++i) {
        // By index 2 both left panels have been docked, so the first tab can be selected there.
        // The right dock gets the same after the loop, when its three panels are in.
        if (i == 2)
            DockPanelLeft->SetTabIndex(0);
        if (TKtFloatingTabWindow* p = Panel(i)) {
            (i < 2 ? DockPanelLeft : DockPanelRight)->DockTabPanel(p, width);
            FindAction(kPanelItems[i])->setChecked(true);
        }
    }
    DockPanelRight->SetTabIndex(0);
}

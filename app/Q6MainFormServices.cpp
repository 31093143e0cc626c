// The main window's smaller services: the help launcher, the registration
// as automation server, the update check, the internals listing, and the
// application-wide key hook that gives single keys their editing meaning.
#include "app/Q6MainForm.h"
#include "app/UnitLayoutWindow.h"
#include "app/VorRegistration.h"
#include "components/KtDialogs.h"
#include "components/KtDlgBase.h"
#include "components/KtMenuPanel.h"
#include "core/document/Q5Engine.h"
#include "core/document/Q5Layout.h"
#include "core/modes/Q5MouseHandler.h"
#include "core/view/Q5Grid.h"
#include "core/view/Q6PaintBox.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QToolButton>
#include <QUrl>

namespace {

// A widget where a typed character is text, not a command.
bool TakesText(const QWidget* w)
{
    // There may be no focus widget at all, and then nothing takes text.
    if (!w)
        return false;
    if (qobject_cast<const QLineEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
        qobject_cast<const QTextEdit*>(w) || qobject_cast<const QPlainTextEdit*>(w))
        return true;
    // Catches other widgets that accept text input. The classes above are tested first, so a field
    // of theirs counts even while this attribute is off, as in a read-only line edit.
    return w->testAttribute(Qt::WA_InputMethodEnabled);
}

// The help context of what lies under the pointer: a button's command, a
// dialog of its own, else the main window's 10.
int HelpContextAt(const QPoint& global)
{
    // Goes from the innermost widget outwards, and the first context other than 0 wins. A button
    // whose command has context 0 inside a dialog with context 2040 yields 2040. Outside the
    // application's widgets the loop does not run and the result is 10.
    for (QWidget* w = QApplication::widgetAt(global); w; w = w->parentWidget()) {
        if (auto* button = qobject_cast<QToolButton*>(w))
            if (auto* action = qobject_cast<TVorAction*>(button->defaultAction()); action && action->HelpContext())
                return action->HelpContext();
        if (auto* dialog = qobject_cast<TKtDlgBase*>(w); dialog && dialog->HelpContext())
            return dialog->HelpContext();
    }
    return 10;
}

} // namespace

void TVorantForm::CreateServiceActions()
{
    auto add = [this](const char* name, const char* category, const char* caption, const char* hint, int help) {
        TVorAction* a = actions_.Add(new TVorAction(this, name, category, caption, hint, help));
        addAction(a);
        return a;
    };
    TVorAction* a = add("CheckUpdates", "Help", "Check for updates...", "Check for updates", 0);
    a->OnExecute = [this](TVorAction*) { CheckUpdatesExecute(); };
    a = add("Register1", "", "Register", "Register|Registers Vorant as automation server", 0);
    a->OnExecute = [this](TVorAction*) { Register1Click(); };
    a = add("Unregister1", "", "Unregister", "Unregister|Removes Vorant as automation server", 0);
    a->OnExecute = [this](TVorAction*) { Unregister1Click(); };
    a = add("DebugList", "", "Debug list", "Debug list|Lists the internals of the active symbol", 0);
    a->OnExecute = [this](TVorAction*) { DebugListExecute(); };
    // The action was made by CreateModeActions. Were it not registered yet, the lookup would give
    // null and the command would stay without a handler.
    if ((a = FindAction("HelpContents")))
        a->OnExecute = [this](TVorAction*) { ShowHelpContext(10); };
    HelpFolder = QCoreApplication::applicationDirPath();
    // The dialogs' Help buttons open the same help.
    SetKtHelpHandler([](int context) {
        // The handler is kept outside the form, so it captures nothing and looks for the form at
        // each call.
        if (VorantForm)
            VorantForm->ShowHelpContext(context);
        else
            ShowQ6Error(u"No Help available");
    });
}

void TVorantForm::ShowHelpContext(int context)
{
    const QString file = HelpFolder + QStringLiteral("/Vorant6Help.html");
    if (!QFileInfo(file).isFile()) {
        ShowQ6Message("Help is not installed.", 3);
        return;
    }
    QUrl url = QUrl::fromLocalFile(file);
    // The context number serves as the anchor within the page: context 2040 opens
    // Vorant6Help.html#2040.
    url.setFragment(QString::number(context));
    if (!QDesktopServices::openUrl(url))
        ShowQ6Error("The help could not be opened.");
}

void TVorantForm::Register1Click()
{
    // Any answer but Yes leaves the registration as it is. After a Yes only a failure is reported;
    // Unregister1Click behaves alike.
    if (ShowQ6Message("This will register Vorant as automation server so that you can execute commands from other "
                      "applications. Do you want to continue?",
                      1) != mrYes)
        return;
    if (!VorRegistration::RegisterAutomationServer(QCoreApplication::applicationFilePath()))
        ShowQ6Message("Registration as automation server failed.", 3);
}

void TVorantForm::Unregister1Click()
{
    if (ShowQ6Message("This will unregister Vorant as automation server so that you can no longer execute commands "
                      "from other applications. Do you want to continue?",
                      1) != mrYes)
        return;
    if (!VorRegistration::UnregisterAutomationServer())
        ShowQ6Message("Unregistering as automation server failed.", 3);
}

void TVorantForm::CheckUpdatesExecute()
{
    // No update server is reachable from here.
    ShowQ6Message("No update information could be obtained.", 3);
}

void TVorantForm::DebugListExecute()
{
    if (TQ5Layout* layout = ActiveLayout())
        layout->DebugList(nullptr);
}

// Returns true when the key was used here and false when it should go on to its receiver. The
// order of the tests matters: Alt and F1 work even in text fields, the menu letters come next, and
// the editing keys last.
bool TVorantForm::ApplicationEventsHandlerMessage(QObject* watched, QEvent* event)
{
    // Qt also sends key events to window objects that are not widgets. Skipping those keeps one
    // press from acting twice and makes the casts to QWidget below valid.
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
        return false;
    if (QApplication::activeModalWidget())
        return false;
    // Only the keys of this window and of the panels floating beside it.
    QWidget* top = static_cast<QWidget*>(watched)->window();
    // Climbs from window to owning window. A floating panel owned by this form leads here, while a
    // window without a parent ends the search with null.
    while (top && top != this)
        top = top->parentWidget() ? top->parentWidget()->window() : nullptr;
    if (!top)
        return false;

    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Alt) {
        // Each press of Alt switches the underscores, so the repeats of a held key would make them
        // flicker.
        if (key->isAutoRepeat())
            return false;
        menuBar_->SetShowUnderscores(!menuBar_->ShowUnderscores());
        return true;
    }
    if (key->key() == Qt::Key_F1) {
        // The topic depends on what the mouse points at, not on the widget that has the focus.
        ShowHelpContext(HelpContextAt(QCursor::pos()));
        return true;
    }
    const QString text = key->text();
    // Ctrl, Alt and Meta combinations are left to the shortcuts. Shift is let through, because
    // some letters mean different modes in upper and lower case.
    if (text.size() != 1 || !text.at(0).isPrint() ||
        (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
        return false;
    // Text typed into a field stays text, whether the field has the focus
    // or is sent the key directly.
    if (TakesText(QApplication::focusWidget()) || TakesText(static_cast<QWidget*>(watched)))
        return false;
    // A character outside Latin-1 becomes 0, which matches no case below, so the key goes on
    // unhandled.
    const char c = text.at(0).toLatin1();

    // While the underscores show, a menu letter wins over its editing meaning: A opens the Arrange
    // menu instead of choosing arc-wires. Letters without a menu, such as R, continue to the
    // switch below.
    if (menuBar_->ShowUnderscores()) {
        const char* menu = nullptr;
        switch (c) {
        case 'A': case 'a': menu = "ActionArrangeMenu"; break;
        case 'E': case 'e': menu = "ActionEditMenu"; break;
        case 'F': case 'f': menu = "ActionFileMenu"; break;
        case 'H': case 'h': menu = "ActionHelpMenu"; break;
        case 'L': case 'l': menu = "ActionLayoutMenu"; break;
        case 'V': case 'v': menu = "ActionViewMenu"; break;
        default: break;
        }
        if (menu) {
            menuBar_->SetShowUnderscores(false);
            if (TVorAction* a = FindAction(menu))
                a->Execute();
            return true;
        }
    }

    TLayoutWindow* window = ActiveLayoutWindow();
    // The view is null without an active layout window. The mode keys work all the same; the zoom
    // keys then do nothing but still count as handled.
    TQ6PaintBox* view = window ? window->View() : nullptr;
    const int mode = engine_->GetEditMode();
    auto setMode = [this](int m) {
        if (engine_->GetEditMode() != m)
            engine_->SetEditMode(m);
    };
    auto zoom = [view](bool in) {
        if (!view)
            return;
        // The pointer position is converted to view coordinates, so the keys zoom through the same
        // calls as the wheel, at the place under the mouse.
        QPoint at = view->mapFromGlobal(QCursor::pos());
        if (in)
            view->MouseWheelUp(at, 0);
        else
            view->MouseWheelDown(at, 0);
    };
    bool handled = true;
    switch (c) {
    // Space switches between the arrow mode and the one used before it.
    case ' ': setMode(mode == emArrow ? engine_->GetPreviousEditMode() : emArrow); break;
    case '+':
    case '=':
        // With the left button held in arrow mode, plus goes to the running mouse action instead
        // of zooming.
        if (mode == emArrow && view && view->MouseHandler && view->MouseHandler->LeftDown)
            view->MouseHandler->LeaveOriginal();
        else
            zoom(true);
        break;
    case 'I': case 'i': zoom(true); break;
    case '-': case 'O': case 'o': zoom(false); break;
    case 'A': case 'a': setMode(emArcWire); break;
    // Case decides here: C is arcs and c is circles. M, R and T are split likewise, while the
    // other letters work in either case.
    case 'C': setMode(emArc); break;
    case 'c': setMode(emCircle); break;
    case 'M': setMode(emCrossSection); break;
    case 'm': setMode(emMeasure); break;
    case 'N': case 'n': setMode(emNodes); break;
    case 'P': case 'p': setMode(emPoly); break;
    case 'R': setMode(emRegularPoly); break;
    case 'r': setMode(emRect); break;
    case 'S':
    case 's':
        // Only while script objects can be placed at all.
        if (TVorAction* script = FindAction("ModeScript"); script && script->isEnabled())
            setMode(emScript);
        // S counts as handled even when the mode cannot be chosen, so it does not reach the
        // focused widget.
        break;
    case 'T': setMode(emTrapezoid); break;
    case 't': setMode(emText); break;
    case 'W': case 'w': setMode(emWire); break;
    case 'Z': case 'z': setMode(emZoom); break;
    default:
        // Digits pick a grid entry by number: '7' gives Select(7).
        if (c >= '0' && c <= '9')
            grid_->Select(c - '0');
        else
            handled = false;
        break;
    }
    // An editing key ends the menu-letter state too; a key that did nothing leaves the underscores
    // showing.
    if (menuBar_->ShowUnderscores() && handled)
        menuBar_->SetShowUnderscores(false);
    return handled;
}

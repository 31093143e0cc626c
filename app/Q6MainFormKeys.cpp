// The keys the view of the active layout window takes: Ctrl, Home and the
// arrows, pressed wherever the focus is (except in text fields and modal
// dialogs).
#include "app/Q6MainForm.h"
#include "app/UnitLayoutWindow.h"
#include "app/VorActions.h"

#include "core/view/Q6PaintBox.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace {

// The Windows key numbers the view is written for; 0 for keys it ignores.
unsigned long WindowsKey(int key)
{
    switch (key) {
    case Qt::Key_Control: return 17;
    case Qt::Key_Home: return 36;
    case Qt::Key_Left: return 37;
    case Qt::Key_Up: return 38;
    case Qt::Key_Right: return 39;
    case Qt::Key_Down: return 40;
    default: return 0;
    }
}

bool TypingInto(const QWidget* w)
{
    return qobject_cast<const QLineEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
           qobject_cast<const QPlainTextEdit*>(w) || qobject_cast<const QTextEdit*>(w);
}

} // namespace

bool TVorantForm::ViewKeyEvent(QKeyEvent* event)
{
    if (QApplication::activeModalWidget() || TypingInto(QApplication::focusWidget()))
        return false;
    TLayoutWindow* window = ActiveLayoutWindow();
    const unsigned long key = WindowsKey(event->key());
    if (event->type() == QEvent::KeyPress) {
        if (!window || !key || (event->modifiers() & Qt::ShiftModifier) || !window->View()->PBKeyDown(key))
            return false;
        viewKey_ = key;
        return true;
    }
    // The releases of a held key's repeats do not end its move.
    if (event->isAutoRepeat())
        return key && key == viewKey_;
    const unsigned long taken = viewKey_;
    viewKey_ = 0;
    if (!window || !taken || key != taken)
        return false;
    return window->View()->PBKeyUp(taken);
}

bool TVorantForm::RefusedKeyEvent(QObject* receiver, QKeyEvent* event)
{
    // A disabled command's key reaches no action: it comes to the view as a
    // plain key press. Elsewhere (a panel's list) the key stays the widget's.
    TLayoutWindow* window = ActiveLayoutWindow();
    if (QApplication::activeModalWidget() || !window || receiver != window->View())
        return false;
    const QKeySequence pressed(event->keyCombination());
    for (TVorAction* a : actions_.Actions())
        if (a->OnRefused && !a->isEnabled() && a->shortcuts().contains(pressed)) {
            a->OnRefused(a);
            return true;
        }
    return false;
}

// Actions and tool buttons of the side panels.
#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

class QAction;
class QObject;
class QToolButton;
class QWidget;

// An action whose hint is "tooltip|status text" (or one text for both).
QAction* MakePanelAction(QObject* owner, const QString& caption, const QString& hint, const QIcon& icon = {});
// Paints the panel's area behind its control in the control's background.
void FillPanelBackground(QWidget* area, const QColor& color);
// A flat icon button of the panel's button size showing the action.
QToolButton* MakePanelButton(QWidget* parent, QAction* action, int width, int height);

#include <QPalette>

// A panel control's background, hover, selection and text colours from the
// panel's palette.
template <class Control>
void ApplyPanelColors(Control* control, const QPalette& pal)
{
    control->BkColor = pal.color(QPalette::Button);
    control->HighLightColor = pal.color(QPalette::Midlight);
    control->SelectedColor = pal.color(QPalette::Highlight);
    control->TextColor = pal.color(QPalette::ButtonText);
    control->SelectedTextColor = pal.color(QPalette::HighlightedText);
}

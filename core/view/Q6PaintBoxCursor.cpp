/*
 * Sets the view's cursor by number and forwards popup requests.
 */
#include "core/view/EditCursors.h"
#include "core/view/Q6PaintBox.h"

#include <QCursor>

void TQ6PaintBox::SetCursorNumber(int number)
{
    // Assigning CursorNumber elsewhere would make this skip a needed setCursor.
    if (number == CursorNumber)
        return;
    CursorNumber = number;
    setCursor(EditCursorShape(number));
}

void TQ6PaintBox::ShowPopup(int x, int y, int objectType)
{
    if (OnPopup)
        OnPopup(this, x, y, objectType);
}

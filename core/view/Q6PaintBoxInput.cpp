// Mouse, wheel and key input of the view: what belongs to the view itself
// (scroll bars, guide lines dragged from the rulers, panning, edge panning,
// the wheel zoom, the arrow keys) is handled here; everything else goes to
// the mouse handler with the snapped world points worked out.
#include "core/view/Q6PaintBox.h"

#include "core/document/Q5Engine.h"
#include "foundation/KtMisc.h"

void TQ6PaintBox::ShowCoordinateTexts()
{
    if (!Engine)
        return;
    char16_t tx[43], ty[21];
    PrintMicrons(SnappedMouse[0], tx, 43);
    PrintMicrons(SnappedMouse[1], ty, 21);
    if (Engine->OnXPos)
        Engine->OnXPos(this, tx);
    if (Engine->OnYPos)
        Engine->OnYPos(this, ty);
}

#include "core/modes/Q5MouseHandler.h"

#include "core/document/Q5Engine.h"

int TQ5MouseHandler::GetEditMode() const
{
    if (!Engine || Engine->GetSingleZoomIn())
        return 2;
    return Engine->GetEditMode();
}

void TQ5MouseHandler::Escape()
{
    if (TempActive) {
        ResumeMode = GetEditMode();
        TempActive = false;
    }
    LeftDown = false;
}

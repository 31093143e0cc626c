// The script mode is the one edit mode that runs an interpreter: declared
// with the other modes, defined here beside the script runs it starts.

#include "core/document/Q5Engine.h"
#include "core/modes/ModeText.h"
#include "core/modes/Q5MouseHandler.h"
#include "core/objects/VorObject.h"
#include "core/scripting/ScriptRun.h"
#include "core/view/Q6PaintBox.h"

TModeScript::TModeScript(TQ5MouseHandler* handler, TQ6PaintBox* view)
    : TModePlace(handler, view, emScript, okScript, u"Insert script...")
{
}

void TModeScript::End()
{
    if (!MayPlace())
        return;
    Handler->ResumeMode = -1;
    ScriptRun::InsertScriptObject(ActionSymbol, View, LayerId(), View->SnappedRelease[0], View->SnappedRelease[1]);
}

// Re-running every script of a symbol.

#include "core/document/Q5Symbol.h"

#include "core/document/Q5Engine.h"
#include "core/document/StoredScripts.h"
#include "core/objects/StoredScript.h"
#include "core/objects/DpScript.h"
#include "core/objects/VorObject.h"

#include <cstdint>

namespace {

bool IsScriptToRun(const TVorObject* r)
{
    return r->Kind() == okScript && static_cast<const TDpScript*>(r)->GetScriptKind() != skText;
}

} // namespace

void TQ5Symbol::RerunAllScripts()
{
    uint64_t marked = 0;
    bool stored = false;
    for (const TVorObject* r = GetObjectList(); r && r->Length(); r = r->NextObject())
        if (IsScriptToRun(r)) {
            ++marked;
            stored = stored || r->HasFlag(ofStoredScript);
        }
    if (marked == 0)
        return;
    // Scripts that came with the file run only once the user let them;
    // those written in this session run as before.
    const bool storedToo = !stored || (Layout && MayRunStoredScripts(Layout));
    const auto toRun = [storedToo](const TVorObject* r) {
        return IsScriptToRun(r) && (storedToo || !r->HasFlag(ofStoredScript));
    };
    if (!storedToo) {
        marked = 0;
        for (const TVorObject* r = GetObjectList(); r && r->Length(); r = r->NextObject())
            marked += toRun(r);
        if (marked == 0)
            return;
    }
    if (Engine)
        Engine->ScriptErrorLine = -1;
    DeSelectAll();
    for (TVorObject* r = GetObjectList(); r && r->Length(); r = r->NextObject())
        r->SetFlag(ofMarked, toRun(r));
    // The marks travel with the records while runs replace members and move
    // the buffer; the count bounds the walk should a run leave a mark set.
    for (; marked > 0; --marked) {
        TVorObject* next = nullptr;
        for (TVorObject* r = GetObjectList(); r && r->Length(); r = r->NextObject())
            if (r->HasFlag(ofMarked)) {
                next = r;
                break;
            }
        if (!next)
            break;
        next->SetFlag(ofMarked, false);
        next->Select();
        EvaluateSelection();
        static_cast<TDpScript*>(next)->RerunSilent(this);
        DeSelectAll();
    }
}

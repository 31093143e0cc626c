// Silent re-runs of script records, handed to the installed dispatcher.

#include "core/objects/DpScript.h"

#include "core/document/Q5Engine.h"
#include "core/document/Q5Symbol.h"

#include <utility>

namespace {

TScriptRerunDispatcher& Dispatcher()
{
    // Built on first use, so it is ready even if called while other static objects are being set
    // up.
    static TScriptRerunDispatcher dispatcher = RerunScriptSilently;
    return dispatcher;
}

} // namespace

TScriptRerunDispatcher SetScriptRerunDispatcher(TScriptRerunDispatcher dispatcher)
{
    return std::exchange(Dispatcher(), std::move(dispatcher));
}

void TDpScript::RerunSilent(TQ5Symbol* symbol)
{
    // Runs only for the one selected record of the symbol.
    if (!symbol || !Engine || symbol->NumSelected != 1 || symbol->CExtra().SingleSelected != this)
        return;
    // A pending script error, marked by a line of 0 or more, blocks re-runs.
    if (Engine->ScriptErrorLine >= 0 || GetScriptKind() == skText)
        return;
    // Installing an empty dispatcher turns them off.
    if (Dispatcher())
        Dispatcher()(this, symbol);
}

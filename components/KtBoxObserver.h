// Sees every message box before the sink or the screen gets it: a command
// run for another program hands the errors it showed back to that program.
#pragma once

#include "components/KtDialogs.h"

#include <functional>

using TKtBoxObserver = std::function<void(const TKtBoxRequest&)>;
// Installs the observer and returns the previous one.
TKtBoxObserver SetBoxObserver(TKtBoxObserver observer);
// For boxes shown outside the box unit.
void NotifyBoxObserver(const TKtBoxRequest& request);

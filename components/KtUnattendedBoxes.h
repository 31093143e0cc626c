// Boxes and dialogs that nobody can be asked: those of a hidden run and
// those of a call of the automation service. They answer at once, with the
// default of the box or dialog, or with the safe answer of a question whose
// default could lose data or run code.
#pragma once

#include "components/KtDialogs.h"

#include <string>

// A question whose default could lose data or run code: when nobody can be
// asked, `safeAnswer` answers it. Otherwise as ShowQ6Message.
int ShowQ6Question(const std::string& text, int type, int safeAnswer, int helpContext = 0);   // UTF-8

// The answer of a box that nobody can be asked: OK for messages, Yes for
// questions unless the question being asked has a safe answer, the offered
// start for a choice from a list, Cancel for other inputs and layer choices
// (nobody typed or chose anything).
TKtBoxAnswer UnattendedAnswer(const TKtBoxRequest& request, const TKtBoxAnswer& current);

// Marks a run for another program (a call of the automation service) while
// it lives: nobody is there to answer a box or a dialog until it ends.
// Runs nest.
class TKtUnattendedRun {
public:
    TKtUnattendedRun();
    ~TKtUnattendedRun();
    TKtUnattendedRun(const TKtUnattendedRun&) = delete;
    TKtUnattendedRun& operator=(const TKtUnattendedRun&) = delete;
};
bool UnattendedRun();

// Shows a dialog until the command takes its answer: `show` shows it and
// answers whether the user gave one (false: cancelled), `take` whether the
// command took it (its refusal says why). False when cancelled. Where
// nobody can change what was typed, a refused answer ends the command: the
// same answer would be given and refused for ever.
template <class Show, class Take> bool AskUntilTaken(Show&& show, Take&& take)
{
    for (;;) {
        if (!show())
            return false;
        if (take())
            return true;
        if (UnattendedRun())
            return false;
    }
}

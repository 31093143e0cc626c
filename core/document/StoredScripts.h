// Scripts that came with a layout file run only once the user has let them:
// the question "This layout contains %d scripts. Run them?" is asked once
// per file, before the first run of any of them, unless the preferences
// turned it off. A run nobody watches never asks and runs none of them.
#pragma once

class TQ5Layout;

// The script records of the layout read from its file that nobody has let
// run yet, in every symbol and data set.
int StoredScriptCount(const TQ5Layout* layout);

// Whether the layout's stored scripts may run now: with none, after a Yes,
// or with the question turned off (their marks are then cleared, and they
// count as the user's). Otherwise the question, asked only of a person; a
// No holds for the rest of the layout's life, except for a run the user
// asked for by name (`userAsked`), which asks again.
bool MayRunStoredScripts(TQ5Layout* layout, bool userAsked = false);

// Whether the preferences ask before stored scripts run.
bool AskBeforeStoredScripts();

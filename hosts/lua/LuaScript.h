// Runs one Lua script for the editor: a fresh Lua 5.4 state with the
// standard libraries and the 40 globals of the script interface, guarded by
// the time-out. The run ends with at most one error line and then at most
// one line of everything the script printed.
#pragma once

// The time-out of the runs as the last valid time-out request gave it;
// kept from one connection to the next. 0 means no time-out.
extern double ScriptTimeout; // seconds
extern float TimeoutMs;      // milliseconds

// Sets both from a time-out request of ms milliseconds (0 or more).
void SetScriptTimeout(long long ms);

// What ends a run that overran its time-out by a second inside a library
// call, after its time-out line and output were sent; it must not return
// (the program ends the process, and with it the connection). Without one,
// as when tests run scripts in their own process, such a run is waited for.
using TOverrunEnd = void (*)();
void SetOverrunEnd(TOverrunEnd end);

// script: NUL-terminated UTF-8. The messages go to PipeHandle.
void RunLuaScript(const char* script);

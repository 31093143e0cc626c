// One script run in a fresh interpreter on the connection thread, and the
// state it shares with the module `vorant` and the time-out watch.
#pragma once

#include "hosts/python/PythonBinding.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

// The pending error of the run: the text a module method rejected its
// arguments with, or the run's own; the script line it concerns (-1: none).
extern std::string ErrorText;
extern int32_t ErrorLine;

// Set between the start and the end of the interpreter.
extern std::atomic<bool> InterpreterStarted;
// Set when the time-out watch interrupted the script.
extern std::atomic<bool> TimedOut;

// Held while the interpreter is started or ended and while it is asked to
// interrupt the script: an interrupt outside the interpreter's life would
// end the process (its signal handler is gone).
std::mutex& InterpreterLock();

// Asks the running script to stop: a keyboard interrupt at its next check,
// and a signal to the thread that runs it, which ends a sleep or a read.
// Nothing when no interpreter runs.
void InterruptScript();
// The thread that runs scripts; set by the connection thread.
void SetScriptThread();

// Runs the NUL-terminated UTF-8 script; its results are messages on the
// connection.
void RunScript(const char* script);

// The method that rejects a call's arguments: records the text and the
// calling line and raises a TypeError in the script.
PyObject* ReportArgumentError(const char* text);

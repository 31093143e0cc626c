/*
 * Runs one Python script inside the process and reports its output and its error, if any, as text
 * messages. RunScript starts the interpreter, installs an object that collects stdout and stderr,
 * runs the script in the same namespace, then reads the collected text back and shuts the
 * interpreter down. ErrorText and ErrorLine carry the error between these steps, and a value set
 * while the script runs takes precedence over one parsed from the traceback. InterruptScript is
 * meant for another thread: the interpreter lock is held only for startup and shutdown, so an
 * interrupt can get in while the script runs.
 */
#include "hosts/python/PythonRun.h"

#include "hosts/lua/ScriptMessageWriter.h"

#include <csignal>
#include <cstring>
#include <pthread.h>

std::string ErrorText;
// -1 means no error is recorded; 0 is an error without a known line.
int32_t ErrorLine = -1;
std::atomic<bool> InterpreterStarted{false};
std::atomic<bool> TimedOut{false};

namespace {

// The file-input start symbol of the interpreter's grammar.
constexpr int kFileInput = 257;

// Everything the script prints or raises is collected instead of going to a
// console.
constexpr const char* kCaptureCode = "import sys\n"
                                     "class CatchOutErr:\n"
                                     "  def __init__(self):\n"
                                     "    self.value = ''\n"
                                     "  def write(self, txt):\n"
                                     "    self.value += txt\n"
                                     "catchOutErr = CatchOutErr()\n"
                                     "sys.stdout = catchOutErr\n"
                                     "sys.stderr = catchOutErr\n";

constexpr size_t kErrorTextSize = 1024;
constexpr size_t kMaxTracebackRest = 1000;

std::atomic<bool> HaveScriptThread{false};
pthread_t ScriptThread;

// Holding the writer lock across both sends keeps other holders of that lock from writing between
// the error and the output.
void SendErrorAndOutput(const std::string& output)
{
    std::lock_guard<std::recursive_timed_mutex> hold(MessageWriterLock());
    if (ErrorLine >= 0)
        SendTextLine(ErrorText.c_str(), ErrorLine);
    if (!output.empty())
        SendTextLine(output.c_str(), -1);
}

// The captured output as UTF-8; empty when the script took the capture
// away.
std::string CapturedOutput(PyObject* main)
{
    std::string output;
    PyObject* catcher = pPyObject_GetAttrString(main, "catchOutErr");
    PyObject* value = catcher ? pPyObject_GetAttrString(catcher, "value") : nullptr;
    PyObject* bytes = value ? pPyUnicode_AsEncodedString(value, "utf-8", "ignore") : nullptr;
    // This pointer refers to memory inside bytes, so the text is copied before the reference is
    // dropped. The copy ends at the first NUL character.
    const char* text = bytes ? pPyBytes_AsString(bytes) : nullptr;
    if (text)
        output = text;
    // A failed lookup or encoding leaves a Python exception pending, which must not leak into
    // later interpreter calls.
    if (pPyErr_Occurred())
        pPyErr_Clear();
    DecRef(bytes);
    DecRef(value);
    DecRef(catcher);
    return output;
}

// The error of a failed script from its traceback: the line of the first
// frame in the script text, and what follows that frame's line.
void ErrorFromTraceback(const std::string& output)
{
    std::string buffer = "Error in script!\n";
    if (ErrorLine == -1) {
        const size_t at = output.find("<string>");
        size_t digit = std::string::npos;
        if (at != std::string::npos)
            digit = output.find_first_of("0123456789", at + 8);
        if (digit != std::string::npos) {
            int32_t line = 0;
            size_t p = digit;
            // The bound stops after nine digits, so the result is at most 999999999 and fits
            // int32_t.
            while (p < output.size() && output[p] >= '0' && output[p] <= '9' && line < 100000000)
                line = line * 10 + (output[p++] - '0');
            ErrorLine = line;
            if (TimedOut) {
                buffer = "Timeout error in script!";
            } else {
                const size_t end = output.find('\n', digit);
                if (end != std::string::npos)
                    buffer += output.substr(end + 1, kMaxTracebackRest);
            }
        } else {
            // With no frame to take a line from, 0 still makes SendErrorAndOutput send the error.
            ErrorLine = 0;
        }
    }
    if (ErrorText.empty())
        ErrorText = buffer.substr(0, kErrorTextSize - 1);
}

} // namespace

std::mutex& InterpreterLock()
{
    static std::mutex lock;
    return lock;
}

void SetScriptThread()
{
    // Must run on the thread that will execute the script. The handle is stored before the flag,
    // so a reader that sees the flag set also sees the handle.
    ScriptThread = ::pthread_self();
    HaveScriptThread = true;
}

void InterruptScript()
{
    // Waits out a startup or shutdown in progress, and keeps the interpreter from being finalized
    // while it is being interrupted.
    std::lock_guard<std::mutex> hold(InterpreterLock());
    if (!InterpreterStarted)
        return;
    if (pPyErr_SetInterrupt)
        pPyErr_SetInterrupt();
    // The interpreter raises the interrupt only at its next check; a sleep
    // or a read ends early only when the signal reaches its thread.
    if (HaveScriptThread)
        ::pthread_kill(ScriptThread, SIGINT);
}

void RunScript(const char* script)
{
    // Without these functions nothing is run or sent. The other pointers are optional and tested
    // where they are used.
    if (!pPyRun_String || !pPy_Initialize || !pPyImport_AddModule || !pPyModule_GetDict ||
        !pPyErr_PrintEx || !pPyObject_GetAttrString || !pPyUnicode_AsEncodedString ||
        !pPyBytes_AsString || !pPyErr_Occurred || !pPyErr_Clear || !pPy_DecRef)
        return;
    ErrorText.clear();
    ErrorLine = -1;
    {
        std::lock_guard<std::mutex> hold(InterpreterLock());
        pPy_Initialize();
        InterpreterStarted = true;
    }

    PyObject* main = pPyImport_AddModule("__main__");
    if (!main) {
        SendTextLine("Error while initializing Python interpreter.\nPyImport_AddModule() failed.", 0);
    } else {
        PyObject* dict = pPyModule_GetDict(main);
        PyObject* capture = pPyRun_String(kCaptureCode, kFileInput, dict, dict);
        if (!capture) {
            pPyErr_Clear();
            SendTextLine("Error while initializing Python interpreter.\nPy_RunString() failed.", 0);
        } else {
            DecRef(capture);
            PyObject* result = pPyRun_String(script, kFileInput, dict, dict);
            bool failed = result == nullptr;
            // SystemExit counts as a normal end. It has to be cleared here because PyErr_PrintEx
            // would terminate the whole process on it.
            if (failed && pPyErr_ExceptionMatches && pPyExc_SystemExit &&
                pPyErr_ExceptionMatches(*pPyExc_SystemExit)) {
                pPyErr_Clear();
                failed = false;
            }
            // Tested before printing, since PyErr_PrintEx clears the exception.
            const bool shortOfMemory = failed && pPyErr_ExceptionMatches && pPyExc_MemoryError &&
                                       pPyErr_ExceptionMatches(*pPyExc_MemoryError);
            if (failed)
                pPyErr_PrintEx(1);
            DecRef(result);
            const std::string output = CapturedOutput(main);
            if (shortOfMemory) {
                ErrorText = ScriptPipeProtocol::kHostShortOfMemory;
                ErrorLine = 0;
                SendErrorAndOutput(output);
            } else if (failed) {
                ErrorFromTraceback(output);
                SendErrorAndOutput(output);
            } else if (!output.empty()) {
                // A rejected call the script caught and went past is no
                // error of the run.
                SendTextLine(output.c_str(), -1);
            }
        }
    }

    std::lock_guard<std::mutex> hold(InterpreterLock());
    // Cleared under the lock before finalizing, so a later InterruptScript returns without
    // touching the interpreter.
    InterpreterStarted = false;
    if (pPy_Finalize)
        pPy_Finalize();
}

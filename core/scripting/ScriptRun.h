// Running a script record in its interpreter program: the process and
// socket side of a run (the symbol's AddCScript, AddLuaScript,
// AddPythonScript and AddLithoscriptScript share one body).
#pragma once

#include "core/document/Q5UndoList.h"

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

class TDlgCancel;
class TQ5Layout;
class TQ5Symbol;
class TQ6PaintBox;
class TStored;
class TVorMatrix;
class TVorObject;

// The wait dialog of the running script, null when none runs: one run at a
// time.
extern TDlgCancel* CancelDialog;

// What a script run that ran short of memory says, wherever it ran short.
inline constexpr const char* kScriptShortOfMemory = "Script was aborted because there was not enough memory.";

namespace ScriptRun {

// The symbol as it was at `mark`, its undo and redo lists included; the
// records from `dropFrom` on (a run's, which the list's end holds) go too.
void TakeBack(TQ5Symbol& symbol, const TQ5UndoList::TMark& mark, uint64_t dropFrom = UINT64_MAX);
// A run short of memory changes nothing: what `symbol` took since `mark`
// (the run's record at `record` and what it made) goes with the step it
// opened, and memory's words are said in a box and among the layout's
// messages; the run counts as failed.
void TakeBackShortRun(TQ5Symbol& symbol, const TQ5UndoList::TMark& mark, uint64_t record);

// An array as scripts give it: origin (x, y), `columns` x `rows` elements at
// pitches dx, dy (a negative pitch counts from the other end), turned by
// `angle` degrees about the origin; a mirrored array grows downwards and has
// a negative magnification. The corners are the array record's: the origin,
// the end of the first row (cx, cy) and of the first column (rx, ry).
struct TArrayCorners {
    double x, y, cx, cy, rx, ry, magnification;
};
TArrayCorners ArrayCorners(double x, double y, int columns, int rows, double dx, double dy, double magnification,
                           double angle, bool mirrored);

// Why a run left an object out: a value no number (NaN or infinity), a
// value beyond what the script interface carries (a field of its message or
// of its record in the shared block), what the symbol refused to store, or
// a placement that scales its symbol to nothing (magnification 0), which
// no reader takes and no writer can write as the script gave it.
enum class TLeftOut { NotANumber, BeyondInterface, BeyondField, BeyondRange, ScalesToNothing };
// A placement matrix, or an instance or array record, that scales its
// symbol to nothing.
bool ScalesToNothing(const TVorMatrix& m);
bool ScalesToNothing(const TVorObject* placement);
// The kind of object a pipe message makes, as the run's output names it
// ("object" for a code that makes none).
const char* ObjectKindName(int32_t messageCode);
// The line that names an object left out: "Script: the rectangle holds a
// value that is not a finite number; it was left out." `symbol` names the
// symbol of an instance or array (empty for the other kinds).
std::string LeftOutLine(int32_t messageCode, const std::string& symbol, TLeftOut cause);
// The same for an object the symbol refused to store, with the words of
// the cause it answered (a field and the range as above).
std::string LeftOutLine(int32_t messageCode, const std::string& symbol, const TStored& answer);
// A run names this many objects it left out; the line below counts them all.
inline constexpr int64_t kNamedLeftOut = 20;
// The line after a run that left out more objects than it named.
std::string LeftOutTotalLine(int64_t count);

// The language's prefix in front of the user's script and the number of
// lines it takes. `names` and `values` are the symbol's parameters.
struct TPrefix {
    std::string text;   // UTF-8
    int lines = 0;
    std::string badName;   // a parameter name that is not an identifier
};
TPrefix BuildPrefix(int scriptKind, const std::string& symbolName, const std::vector<std::string>& names,
                    const std::vector<double>& values);

// A string literal body of the language (without its quotes).
std::string EscapeString(int scriptKind, const std::string& utf8);
bool IsIdentifier(const std::string& name);
// Round-trip text of a value in the C locale ("%.17g").
std::string FormatValue(double v);

// Starts an interpreter program by its absolute path with "Window=<pid of
// the editor>", standard input on /dev/null and no other inherited
// descriptor, every signal at its default action and none blocked, in a
// process group of its own. The process id, or -1.
pid_t SpawnInterpreter(const std::string& program);
// Asks a child to end (SIGTERM), waits up to waitMs, then ends what is
// left of its process group (the programs its scripts started) and reaps
// it. No-op for 0.
void StopInterpreter(pid_t pid, int waitMs);
// The child has not ended (ended children are reaped here).
bool InterpreterAlive(pid_t pid);
// A child looked at without reaping it.
enum class TChildState { Running, Ended, Reaped };
TChildState ChildState(pid_t pid);
// Kills the child's process group and the child, and reaps it; nothing
// for a child reaped before (its number may name another process now).
void EndInterpreterGroup(pid_t pid);

// How often a run tries again, about a second each time, to reach a kept
// interpreter of ours that lives on but no longer answers, before it ends
// that one and starts a new one.
inline int StuckInterpreterTries = 20;

// True while a script run adds objects to the layout: its view draws
// nothing until the run is over, whatever activates its window meanwhile.
bool Fills(const TQ5Layout* layout);

// The script mode's release at (x, y): the script editor with the
// languages whose interpreters are there; OK runs the script in one undo
// step and selects the new object, reopening the editor when the run failed.
void InsertScriptObject(TQ5Symbol* symbol, TQ6PaintBox* view, int32_t layerId, double x, double y);

} // namespace ScriptRun

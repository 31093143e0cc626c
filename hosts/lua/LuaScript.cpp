#include "hosts/lua/LuaScript.h"

#include "hosts/lua/HostFrame.h"
#include "hosts/lua/LuaBoolean.h"
#include "hosts/lua/Netlist.h"
#include "hosts/lua/ScriptMessageWriter.h"
#include "foundation/JoinedThread.h"

#include <lua.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

using namespace ScriptPipeProtocol;

double ScriptTimeout = 0;
float TimeoutMs = 0;

void SetScriptTimeout(long long ms)
{
    ScriptTimeout = static_cast<double>(ms) / 1000.0;
    const float seconds = static_cast<float>(ScriptTimeout);
    TimeoutMs = seconds > 0 ? seconds * 1000.0f : 0.0f;
}

namespace {
TOverrunEnd OverrunEnd = nullptr;
} // namespace

void SetOverrunEnd(TOverrunEnd end)
{
    OverrunEnd = end;
}

namespace {

// Lua raises errors with longjmp, which skips C++ destructors. The interface
// functions therefore keep their working data in these process-wide buffers
// (one script runs at a time) and hold no C++ object with a destructor
// while they call into Lua.
std::vector<double> Coords;
vorclip::Paths64 BoolResult;

// ------------------------------------------------------------ output

// Everything the script prints, up to a limit; the Lua state's io.stdout
// and default output write here.
constexpr size_t kCaptureLimit = 1024 * 1024;

struct TOutputCapture {
    // The watchdog reads the text while the script may still write.
    std::mutex mutex;
    std::string text;
    bool truncated = false;
};

// The output line of the run: the printed text, with a note when it was cut.
std::string CapturedOutput(TOutputCapture& capture)
{
    std::lock_guard<std::mutex> hold(capture.mutex);
    std::string out = capture.text;
    if (capture.truncated)
        out += "\r\nOutput truncated after 1 MiB.\r\n";
    return out;
}

FILE* CaptureFile = nullptr;

ssize_t CaptureWrite(void* cookie, const char* data, size_t size)
{
    auto* capture = static_cast<TOutputCapture*>(cookie);
    std::lock_guard<std::mutex> hold(capture->mutex);
    if (capture->truncated)
        return static_cast<ssize_t>(size);
    const size_t room = kCaptureLimit - capture->text.size();
    if (size <= room) {
        capture->text.append(data, size);
        return static_cast<ssize_t>(size);
    }
    // Cut before a character whose bytes would not all fit.
    size_t keep = room;
    while (keep > 0 && (static_cast<unsigned char>(data[keep]) & 0xC0) == 0x80)
        --keep;
    capture->text.append(data, keep);
    capture->truncated = true;
    return static_cast<ssize_t>(size);
}

// The output is a stream, as a pipe is: it has no position to tell or to
// go to, and a seek says so rather than leaving the last error standing.
int CaptureSeek(void*, off64_t*, int)
{
    errno = ESPIPE;
    return -1;
}

// The capture belongs to the run, which closes it after the state, so a
// script's close of its output (io.stdout:close(), io.close()) is refused
// and the output stays usable. Lua takes a handle as closed (its closef
// cleared) before it calls closef; the refusal hands it back its closef.
int RefuseToCloseOutput(lua_State* L)
{
    static_cast<luaL_Stream*>(lua_touserdata(L, 1))->closef = &RefuseToCloseOutput;
    luaL_pushfail(L);
    lua_pushliteral(L, "the script's output stays open until the script ends");
    return 2;
}

// A file handle on `file` becomes the script's io.stdout and default output.
void InstallOutput(lua_State* L, FILE* file)
{
    auto* handle = static_cast<luaL_Stream*>(lua_newuserdatauv(L, sizeof(luaL_Stream), 0));
    handle->f = file;
    handle->closef = &RefuseToCloseOutput;
    luaL_setmetatable(L, LUA_FILEHANDLE);
    lua_getglobal(L, "io");
    lua_pushvalue(L, -2);
    lua_setfield(L, -2, "stdout");
    // io.output(handle), through the library's own function, which keeps
    // the default output where io.write and io.output() find it.
    lua_getfield(L, -1, "output");
    lua_pushvalue(L, -3);
    lua_call(L, 1, 0);
    lua_pop(L, 2);
}

// ------------------------------------------------------------ time-out

std::chrono::steady_clock::time_point TimeoutStart;

void TimeoutHook(lua_State* L, lua_Debug*)
{
    if (TimeoutMs <= 0)
        return;
    const float elapsed =
        std::chrono::duration<float, std::milli>(std::chrono::steady_clock::now() - TimeoutStart).count();
    if (elapsed > TimeoutMs) {
        // From now on every instruction raises the error again, so a script
        // that catches it is stopped in its caller, up to the chunk itself.
        lua_sethook(L, &TimeoutHook, LUA_MASKCOUNT, 1);
        luaL_where(L, 0);
        lua_pushliteral(L, "Time out!");
        lua_concat(L, 2);
        lua_error(L);
    }
}

// The count hook stops Lua code only. A run that is still going a second
// after its time-out is stuck in a library call (a backtracking pattern
// match, a program started with os.execute): the watchdog then sends the
// time-out line and the printed output itself, keeps every later message
// out, and has the program end the run the hard way.
// How long a run whose programs were ended may take to notice.
constexpr auto kProgramsEndedGrace = std::chrono::milliseconds(1000);

class TWatchdog {
public:
    TWatchdog(TOutputCapture& capture, std::chrono::steady_clock::time_point deadline)
        : capture_(capture), deadline_(deadline)
    {
        // Without a thread to spare the count hook alone ends a late run.
        static_cast<void>(thread_.Start([this] { Watch(); }));
    }

    // Disarms it: a run that got here in time is never hit afterwards.
    ~TWatchdog()
    {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            armed_ = false;
        }
        changed_.notify_all();
        thread_.Join();
    }

    // The script's call has returned; the caller holds the message writers
    // and sends the error line next. When the watchdog has already taken the
    // run over, this never returns: the program is ending.
    // The run was past its time-out when its programs were ended for it.
    bool ProgramsEnded() const { return programsEnded_; }

    void CallEnded()
    {
        std::unique_lock<std::mutex> hold(mutex_);
        while (fired_)
            changed_.wait(hold);
        callEnded_ = true;
    }

private:
    void Watch()
    {
        std::unique_lock<std::mutex> hold(mutex_);
        if (changed_.wait_until(hold, deadline_, [this] { return !armed_; }))
            return;
        // A run waiting for a program it started (os.execute, io.popen) gets
        // going again once the program and everything it started are gone;
        // the count hook then ends it and the host serves the next run.
        hold.unlock();
        programsEnded_ = true;
        EndScriptPrograms();
        hold.lock();
        if (changed_.wait_for(hold, kProgramsEndedGrace, [this] { return !armed_ || callEnded_; }))
            return;
        hold.unlock();
        // A writer blocked on a pipe the editor does not read keeps the
        // writers; the run then ends without its closing lines.
        std::unique_lock<std::recursive_timed_mutex> writers(MessageWriterLock(), std::defer_lock);
        const bool canWrite = writers.try_lock_for(std::chrono::milliseconds(200));
        hold.lock();
        if (!armed_)
            return;
        fired_ = true;
        const bool errorSent = callEnded_;
        hold.unlock();
        if (canWrite) {
            if (!errorSent)
                SendTextLine("Time out!", 0);
            const std::string output = CapturedOutput(capture_);
            if (!output.empty())
                SendTextLine(output.c_str(), -1);
        }
        OverrunEnd();
    }

    TOutputCapture& capture_;
    const std::chrono::steady_clock::time_point deadline_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool armed_ = true;
    bool fired_ = false;
    bool callEnded_ = false;
    std::atomic<bool> programsEnded_{false};
    TJoinedThread thread_;
};

// Time-outs beyond this (about eleven days) get no watchdog; the clock
// arithmetic stays far from overflow.
constexpr float kLongestWatchedMs = 1.0e9f;
constexpr auto kOverrunGrace = std::chrono::seconds(1);

// ------------------------------------------------------------ argument helpers

int CountError(lua_State* L, const char* name)
{
    return luaL_error(L, "Incorrect number of arguments to function '%s'", name);
}

int ArgError(lua_State* L, const char* name)
{
    return luaL_error(L, "Incorrect argument to function '%s'", name);
}

// The script's numbers for the whole-number fields of one message, each
// truncated toward zero. A NaN or an infinity, or a value beyond the int32
// of its field, is not passed on: the object is named to the editor as
// left out instead (Sent), and the run goes on.
class TWholeFields {
public:
    int32_t Whole(double v)
    {
        if (!std::isfinite(v))
            Refuse(lcNotANumber);
        else if (!(v > -2147483649.0 && v < 2147483648.0))
            Refuse(lcBeyondMessage);
        else
            return static_cast<int32_t>(v);
        return 0;
    }
    int32_t Flag(double v)
    {
        if (!std::isfinite(v))
            Refuse(lcNotANumber);
        return v != 0 ? 1 : 0;
    }
    // True when every field took its value; otherwise the editor is told
    // that the object of `code` (of symbol `name`) was left out.
    bool Sent(ScriptPipeProtocol::ScriptMessageCode code, const char* name = nullptr) const
    {
        if (cause_ == 0)
            return true;
        SendLeftOut(code, static_cast<ScriptPipeProtocol::ScriptLeftOutCause>(cause_), name);
        return false;
    }

private:
    void Refuse(ScriptPipeProtocol::ScriptLeftOutCause cause)
    {
        if (cause_ == 0)
            cause_ = cause;
    }
    int32_t cause_ = 0;
};

// Reads args first..last as numbers into out; false at the first that is
// not one.
bool Numbers(lua_State* L, int first, int last, double* out)
{
    for (int i = first; i <= last; ++i) {
        if (!lua_isnumber(L, i))
            return false;
        out[i - first] = lua_tonumber(L, i);
    }
    return true;
}

// Elements 1..length of the table at idx into Coords; false at the first
// element that is not a number.
bool ReadCoords(lua_State* L, int idx, lua_Integer length)
{
    idx = lua_absindex(L, idx);
    Coords.clear();
    for (lua_Integer i = 1; i <= length; ++i) {
        lua_rawgeti(L, idx, i);
        const bool ok = lua_isnumber(L, -1);
        if (ok)
            Coords.push_back(lua_tonumber(L, -1));
        lua_pop(L, 1);
        if (!ok)
            return false;
    }
    return true;
}

bool IsTableOfLength(lua_State* L, int idx, lua_Integer a, lua_Integer b, lua_Integer& length)
{
    if (!lua_istable(L, idx))
        return false;
    length = luaL_len(L, idx);
    return length == a || length == b;
}

// A position (two numbers x, y, or a full transform) at idx into m.
void ReadPosition(lua_State* L, int idx, const char* name, double* m)
{
    lua_Integer length = 0;
    if (!IsTableOfLength(L, idx, 2, 6, length))
        luaL_error(L, "Invalid position in function '%s'", name);
    if (!ReadCoords(L, idx, length))
        ArgError(L, name);
    if (length == 2) {
        const double x = Coords[0], y = Coords[1];
        const double t[6] = {1, 0, 0, 1, x, y};
        std::memcpy(m, t, sizeof t);
    } else {
        std::memcpy(m, Coords.data(), 6 * sizeof(double));
    }
}

void PushNumbers(lua_State* L, const double* v, int count)
{
    lua_createtable(L, count, 0);
    for (int i = 0; i < count; ++i) {
        lua_pushnumber(L, v[i]);
        lua_rawseti(L, -2, i + 1);
    }
}

void PushPolygonList(lua_State* L, const vorclip::Paths64& paths)
{
    lua_createtable(L, static_cast<int>(std::min<size_t>(paths.size(), INT32_MAX)), 0);
    lua_Integer n = 0;
    for (const vorclip::Path64& path : paths) {
        lua_createtable(L, static_cast<int>(std::min<size_t>(2 * path.size(), INT32_MAX)), 0);
        lua_Integer k = 0;
        for (const vorclip::Point64& p : path) {
            lua_pushnumber(L, static_cast<double>(p.x) / BooleanScale);
            lua_rawseti(L, -2, ++k);
            lua_pushnumber(L, static_cast<double>(p.y) / BooleanScale);
            lua_rawseti(L, -2, ++k);
        }
        lua_rawseti(L, -2, ++n);
    }
}

// C++ exceptions must not cross the Lua library's C frames: an allocation
// failure becomes a Lua error.
template <int (*F)(lua_State*)>
int Guarded(lua_State* L)
{
    try {
        return F(L);
    } catch (const std::bad_alloc&) {
    }
    return luaL_error(L, "%s", ScriptPipeProtocol::kHostShortOfMemory);
}

// ------------------------------------------------------------ the globals

int Stop(lua_State* L)
{
    lua_pushliteral(L, "Script was stopped.");
    return lua_error(L);
}

int Print(lua_State* L)
{
    const int n = lua_gettop(L);
    for (int i = 1; i <= n; ++i) {
        size_t length = 0;
        const char* s;
        const int type = lua_type(L, i);
        if (type == LUA_TSTRING || type == LUA_TNUMBER)
            s = lua_tolstring(L, i, &length);
        else
            s = luaL_tolstring(L, i, &length); // as the standard print shows it
        size_t start = 0;
        for (size_t k = 0; k < length; ++k) {
            if (s[k] != '\n' && s[k] != '\r')
                continue;
            std::fwrite(s + start, 1, k - start, CaptureFile);
            if (s[k] == '\n')
                std::fwrite("\r\n", 1, 2, CaptureFile);
            start = k + 1;
        }
        std::fwrite(s + start, 1, length - start, CaptureFile);
        if (type != LUA_TSTRING && type != LUA_TNUMBER)
            lua_pop(L, 1);
    }
    return 0;
}

int SetLayer(lua_State* L)
{
    if (lua_gettop(L) != 1)
        return CountError(L, "setlayer");
    if (lua_isnumber(L, 1)) {
        // A NaN is out of range too, never layer 0.
        const double number = lua_tonumber(L, 1);
        if (!(number > -1 && number < 256))
            return luaL_error(L, "Layer index out of range in function 'setlayer'");
        const int32_t layer = static_cast<int32_t>(number);
        char text[16];
        std::snprintf(text, sizeof text, "#%d", static_cast<int>(layer));
        SendLayer(text);
        return 0;
    }
    if (!lua_isstring(L, 1))
        return ArgError(L, "setlayer");
    SendLayer(lua_tostring(L, 1));
    return 0;
}

// A function of fixed count numbers.
template <int Count>
bool FixedNumbers(lua_State* L, const char* name, double* v)
{
    if (lua_gettop(L) != Count)
        CountError(L, name);
    if (!Numbers(L, 1, Count, v))
        ArgError(L, name);
    return true;
}

int Rectangle(lua_State* L)
{
    double v[4];
    FixedNumbers<4>(L, "rectangle", v);
    SendRect(v[0], v[1], v[2], v[3]);
    return 0;
}

int Box(lua_State* L)
{
    double v[5];
    FixedNumbers<5>(L, "box", v);
    SendBox(v[0], v[1], v[2], v[3], v[4]);
    return 0;
}

int Trapezoid(lua_State* L)
{
    double v[8];
    FixedNumbers<8>(L, "trapezoid", v);
    SendTrapezoid(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
    return 0;
}

int RPoly(lua_State* L)
{
    double v[5];
    FixedNumbers<5>(L, "rpoly", v);
    TWholeFields whole;
    const int32_t vertices = whole.Whole(v[4]);
    if (whole.Sent(smRPoly))
        SendRPoly(v[0], v[1], v[2], v[3], vertices);
    return 0;
}

int Wire(lua_State* L)
{
    if (lua_gettop(L) != 3)
        return CountError(L, "wire");
    double v[2];
    if (!Numbers(L, 1, 2, v))
        return ArgError(L, "wire");
    luaL_checktype(L, 3, LUA_TTABLE);
    const lua_Integer length = luaL_len(L, 3);
    if (length % 2 != 0)
        return luaL_error(L, "Odd number of coordinate values in function 'wire'");
    if (!ReadCoords(L, 3, length))
        return ArgError(L, "wire");
    TWholeFields whole;
    const int32_t style = whole.Whole(v[0]);
    if (whole.Sent(smWire))
        SendWire(static_cast<int32_t>(Coords.size() / 2), style, v[1], Coords.data());
    return 0;
}

int AutoWire(lua_State* L)
{
    const int n = lua_gettop(L);
    if (n != 4 && n != 7)
        return CountError(L, "autowire");
    double v[7];
    if (n == 7) {
        if (!Numbers(L, 1, 7, v))
            return ArgError(L, "autowire");
    } else {
        if (!Numbers(L, 1, 3, v))
            return ArgError(L, "autowire");
        luaL_checktype(L, 4, LUA_TTABLE);
        const lua_Integer length = luaL_len(L, 4);
        if (length != 4)
            return luaL_error(L, "Incorrect number of coordinate values in function 'autowire'");
        if (!ReadCoords(L, 4, length))
            return ArgError(L, "autowire");
        std::memcpy(v + 3, Coords.data(), 4 * sizeof(double));
    }
    TWholeFields whole;
    const int32_t style = whole.Whole(v[0]);
    if (whole.Sent(smRouteWire))
        SendRouteWire(style, v[1], v[2], v[3], v[4], v[5], v[6]);
    return 0;
}

int AutoWireGrid(lua_State* L)
{
    const int n = lua_gettop(L);
    if (n != 2 && n != 6)
        return CountError(L, "autowiregrid");
    double v[6] = {0, 0, 0, 0, 0, 0};
    if (!Numbers(L, 1, n, n == 6 ? v : v + 4))
        return ArgError(L, "autowiregrid");
    SendRouteGrid(v[0], v[1], v[2], v[3], v[4], v[5]);
    return 0;
}

int AutoWireLayers(lua_State* L)
{
    if (lua_gettop(L) != 1)
        return CountError(L, "autowirelayers");
    if (!lua_isstring(L, 1))
        return ArgError(L, "autowirelayers");
    SendRouteLayers(lua_tostring(L, 1));
    return 0;
}

// Elements of the table at idx must be numbers.
bool AllNumbers(lua_State* L, int idx, lua_Integer length)
{
    for (lua_Integer i = 1; i <= length; ++i) {
        lua_rawgeti(L, idx, i);
        const bool ok = lua_isnumber(L, -1);
        lua_pop(L, 1);
        if (!ok)
            return false;
    }
    return true;
}

// Working lists of the netlist globals, process-wide like Coords.
std::vector<double> NetlistCircles;
std::vector<double> NetlistNets;

// Netlist and routing messages join what the script printed, as they are.
void NetlistPrint(const char* text)
{
    std::fputs(text, CaptureFile);
}

int CreateNetlist(lua_State* L)
{
    const char* name = "createnetlist";
    if (lua_gettop(L) != 4)
        return CountError(L, name);
    double v[2];
    if (!Numbers(L, 1, 2, v))
        return ArgError(L, name);
    luaL_checktype(L, 3, LUA_TTABLE);
    const lua_Integer pads = luaL_len(L, 3);
    if (pads % 2 != 0)
        return luaL_error(L, "Odd number of bondpad coordinate values in function 'createnetlist'");
    if (!AllNumbers(L, 3, pads))
        return luaL_error(L, "Incorrect 1st argument to function 'createnetlist'");
    luaL_checktype(L, 4, LUA_TTABLE);
    const lua_Integer circles = luaL_len(L, 4);
    if (circles % 4 != 0)
        return luaL_error(L, "Error in destination circles in function 'createnetlist'");
    if (!AllNumbers(L, 4, circles))
        return luaL_error(L, "Incorrect 2nd argument to function 'createnetlist'");
    if (!ReadCoords(L, 4, circles))
        return luaL_error(L, "Incorrect 2nd argument to function 'createnetlist'");
    NetlistCircles = Coords;
    if (!ReadCoords(L, 3, pads))
        return luaL_error(L, "Incorrect 1st argument to function 'createnetlist'");
    NetlistOutput = &NetlistPrint;
    create_netlist(v[0], v[1], static_cast<int>(pads / 2), Coords.data(), static_cast<int>(circles / 4),
                   NetlistCircles.data());
    lua_createtable(L, static_cast<int>(NetlistResult.size()), 0);
    for (size_t i = 0; i < NetlistResult.size(); ++i) {
        lua_pushnumber(L, NetlistResult[i]);
        lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
    }
    NetlistResult.clear();
    return 1;
}

int AutoWireMulti(lua_State* L)
{
    const char* name = "autowiremulti";
    const int n = lua_gettop(L);
    if (n != 4 && n != 5)
        return CountError(L, name);
    double v[3];
    if (!Numbers(L, 1, 3, v))
        return ArgError(L, name);
    luaL_checktype(L, 4, LUA_TTABLE);
    const lua_Integer first = luaL_len(L, 4);
    if (n == 4) {
        if (first % 4 != 0)
            return luaL_error(L, "Error in number of nodes in function 'autowiremulti'");
        if (!AllNumbers(L, 4, first))
            return ArgError(L, name);
    } else {
        if (first % 2 != 0)
            return luaL_error(L, "Error in number of source nodes in function 'autowiremulti'");
        luaL_checktype(L, 5, LUA_TTABLE);
        const lua_Integer second = luaL_len(L, 5);
        if (second % 2 != 0)
            return luaL_error(L, "Error in number of destination nodes in function 'autowiremulti'");
        if (first != second)
            return luaL_error(L, "Error in number of nodes in function 'autowiremulti'");
        if (!AllNumbers(L, 4, first) || !AllNumbers(L, 5, second))
            return ArgError(L, name);
    }
    // The nets as four numbers each: source x, y, destination x, y.
    if (!ReadCoords(L, 4, first))
        return ArgError(L, name);
    if (n == 5) {
        NetlistCircles = Coords;
        if (!ReadCoords(L, 5, first))
            return ArgError(L, name);
        std::vector<double>& nets = NetlistNets;
        nets.clear();
        for (size_t i = 0; i + 1 < NetlistCircles.size(); i += 2)
            nets.insert(nets.end(), {NetlistCircles[i], NetlistCircles[i + 1], Coords[i], Coords[i + 1]});
    } else {
        NetlistNets = Coords;
    }
    NetlistOutput = &NetlistPrint;
    route_netlist(v[1], v[2], static_cast<int>(NetlistNets.size() / 4), NetlistNets.data());
    return 0;
}

void SendPolygon(int count, const double* xy)
{
    SendPoly(count, xy);
}

// Coordinates of a path set are computed with in whole units: a NaN or an
// infinity has none and is refused like a value that is no number (a
// polygon sent to the editor is judged there).
bool Computable(void (*take)(int count, const double* xy))
{
    if (take == &SendPolygon)
        return true;
    return std::all_of(Coords.begin(), Coords.end(), [](double v) { return std::isfinite(v); });
}

// polygon and bool_addpoly_A/B: one coordinate list, or a list of them;
// each polygon is handed on before the next is read.
int PolygonArgs(lua_State* L, const char* name, void (*take)(int count, const double* xy))
{
    if (lua_gettop(L) != 1)
        return CountError(L, name);
    luaL_checktype(L, 1, LUA_TTABLE);
    lua_rawgeti(L, 1, 1);
    const bool list = lua_istable(L, -1);
    lua_pop(L, 1);
    const lua_Integer length = luaL_len(L, 1);
    if (!list) {
        if (length % 2 != 0)
            return luaL_error(L, "Odd number of coordinate values in function '%s'", name);
        if (!ReadCoords(L, 1, length) || !Computable(take))
            return luaL_error(L, "Incorrect argument to function '%s': number expected", name);
        take(static_cast<int>(Coords.size() / 2), Coords.data());
        return 0;
    }
    for (lua_Integer i = 1; i <= length; ++i) {
        lua_rawgeti(L, 1, i);
        if (!lua_istable(L, -1))
            return luaL_error(L, "Incorrect argument to function '%s': table expected", name);
        const lua_Integer inner = luaL_len(L, -1);
        if (inner % 2 != 0)
            return luaL_error(L, "Polygon with odd number of coordinate values in function '%s'", name);
        if (!ReadCoords(L, -1, inner) || !Computable(take))
            return luaL_error(L, "Incorrect argument to function '%s': number expected", name);
        lua_pop(L, 1);
        take(static_cast<int>(Coords.size() / 2), Coords.data());
    }
    return 0;
}


int Polygon(lua_State* L)
{
    return PolygonArgs(L, "polygon", &SendPolygon);
}

int Circle(lua_State* L)
{
    double v[3];
    FixedNumbers<3>(L, "circle", v);
    SendCircle(v[0], v[1], v[2]);
    return 0;
}

int Arc(lua_State* L)
{
    double v[9];
    FixedNumbers<9>(L, "arc", v);
    TWholeFields whole;
    const int32_t segments = whole.Whole(v[6]), clockwise = whole.Flag(v[7]), constant = whole.Flag(v[8]);
    if (whole.Sent(smArc))
        SendArc(v[0], v[1], v[2], v[3], v[4], v[5], segments, clockwise, constant);
    return 0;
}

int Ring(lua_State* L)
{
    double v[4];
    FixedNumbers<4>(L, "ring", v);
    SendRing(v[0], v[1], v[2], v[3]);
    return 0;
}

int ArcWire(lua_State* L)
{
    double v[11];
    FixedNumbers<11>(L, "arcwire", v);
    TWholeFields whole;
    const int32_t style = whole.Whole(v[7]), nodes = whole.Whole(v[8]);
    const int32_t clockwise = whole.Flag(v[9]), constant = whole.Flag(v[10]);
    if (whole.Sent(smArcWire))
        SendArcWire(v[0], v[1], v[2], v[3], v[4], v[5], v[6], style, nodes, clockwise, constant);
    return 0;
}

int Text(lua_State* L)
{
    if (lua_gettop(L) != 2)
        return CountError(L, "text");
    if (!lua_isstring(L, 1))
        return ArgError(L, "text");
    double m[6];
    ReadPosition(L, 2, "text", m);
    SendText(lua_tostring(L, 1), m);
    return 0;
}

int Symbol(lua_State* L)
{
    if (lua_gettop(L) != 2)
        return CountError(L, "symbol");
    if (!lua_isstring(L, 1))
        return ArgError(L, "symbol");
    double m[6];
    ReadPosition(L, 2, "symbol", m);
    SendSymbol(lua_tostring(L, 1), m);
    return 0;
}

int SymbolArray(lua_State* L)
{
    if (lua_gettop(L) != 10)
        return CountError(L, "symbolarray");
    double v[9];
    if (!lua_isstring(L, 1) || !Numbers(L, 2, 10, v))
        return ArgError(L, "symbolarray");
    // Rows and columns travel as doubles: truncated here, judged by the
    // editor (a NaN stays one).
    TWholeFields whole;
    const bool mirror = whole.Flag(v[8]) != 0;
    if (whole.Sent(smArray, lua_tostring(L, 1)))
        SendArray(v[0], v[1], std::trunc(v[2]), std::trunc(v[3]), v[4], v[5], v[6], v[7], mirror, lua_tostring(L, 1));
    return 0;
}

int Parameter(lua_State* L)
{
    if (lua_gettop(L) != 2)
        return CountError(L, "parameter");
    if (!lua_isstring(L, 1) || !lua_isnumber(L, 2))
        return ArgError(L, "parameter");
    SendParameter(lua_tostring(L, 1), lua_tonumber(L, 2));
    return 0;
}

int SnapNode(lua_State* L)
{
    double v[3];
    FixedNumbers<3>(L, "snapnode", v);
    SendSnapNode(v[0], v[1], v[2]);
    return 0;
}

int Identity(lua_State* L)
{
    if (lua_gettop(L) != 0)
        return CountError(L, "identity");
    const double m[6] = {1, 0, 0, 1, 0, 0};
    PushNumbers(L, m, 6);
    return 1;
}

// Checks of rotate, scale and translate: the matrix, then each further
// argument with its own message, then the matrix elements.
void TransformArgs(lua_State* L, const char* name, int count, const char* const* argNames, double* t,
                   double* v)
{
    if (lua_gettop(L) != count)
        CountError(L, name);
    lua_Integer length = 0;
    if (!IsTableOfLength(L, 1, 6, 6, length))
        luaL_error(L, "Invalid matrix in function '%s'", name);
    for (int i = 2; i <= count; ++i) {
        if (!lua_isnumber(L, i))
            luaL_error(L, "Invalid %s in function '%s'", argNames[i - 2], name);
        v[i - 2] = lua_tonumber(L, i);
    }
    if (!ReadCoords(L, 1, 6))
        luaL_error(L, "Invalid matrix element in function '%s'", name);
    std::memcpy(t, Coords.data(), 6 * sizeof(double));
}

int Rotate(lua_State* L)
{
    static const char* const names[] = {"x coordinate", "y coordinate", "angle"};
    double t[6], v[3];
    TransformArgs(L, "rotate", 4, names, t, v);
    const double x = v[0], y = v[1];
    const double a = v[2] * (3.14159265358979323846 / 180.0);
    const double c = std::cos(a), s = std::sin(a);
    const double r[6] = {t[0] * c - t[1] * s,
                         t[0] * s + t[1] * c,
                         t[2] * c - t[3] * s,
                         t[2] * s + t[3] * c,
                         (t[4] - x) * c - (t[5] - y) * s + x,
                         (t[4] - x) * s + (t[5] - y) * c + y};
    PushNumbers(L, r, 6);
    return 1;
}

int Scale(lua_State* L)
{
    static const char* const names[] = {"x coordinate", "y coordinate", "x scale", "y scale"};
    double t[6], v[4];
    TransformArgs(L, "scale", 5, names, t, v);
    const double x = v[0], y = v[1], sx = v[2], sy = v[3];
    const double r[6] = {t[0] * sx, t[1] * sy, t[2] * sx, t[3] * sy, (t[4] - x) * sx + x, y + (t[5] - y) * sy};
    PushNumbers(L, r, 6);
    return 1;
}

int Translate(lua_State* L)
{
    static const char* const names[] = {"x coordinate", "y coordinate"};
    double t[6], v[2];
    TransformArgs(L, "translate", 3, names, t, v);
    const double r[6] = {t[0], t[1], t[2], t[3], v[0] + t[4], v[1] + t[5]};
    PushNumbers(L, r, 6);
    return 1;
}

int StartSymbolDef(lua_State* L)
{
    if (lua_gettop(L) != 1)
        return CountError(L, "startsymboldef");
    if (!lua_isstring(L, 1))
        return ArgError(L, "startsymboldef");
    SendDefStart(lua_tostring(L, 1));
    return 0;
}

int EndSymbolDef(lua_State*)
{
    SendDefFinish();
    return 0;
}

int ApplyTransform(lua_State* L)
{
    if (lua_gettop(L) != 1)
        return CountError(L, "applytransform");
    lua_Integer length = 0;
    if (!IsTableOfLength(L, 1, 2, 6, length))
        return luaL_error(L, "Invalid transform in function 'applytransform'");
    if (!ReadCoords(L, 1, length))
        return ArgError(L, "applytransform");
    double m[6] = {1, 0, 0, 1, 0, 0};
    if (length == 2) {
        m[4] = Coords[0];
        m[5] = Coords[1];
    } else {
        std::memcpy(m, Coords.data(), sizeof m);
    }
    SendApplyTransform(m);
    return 0;
}

int ClearTransform(lua_State*)
{
    SendClearTransform();
    return 0;
}

int BoolNew(lua_State*)
{
    ClearPathSets();
    return 0;
}

int BoolAddPolyA(lua_State* L)
{
    return PolygonArgs(L, "bool_addpoly_A", &AddPathToSetA);
}

int BoolAddPolyB(lua_State* L)
{
    return PolygonArgs(L, "bool_addpoly_B", &AddPathToSetB);
}

template <void (*Op)(vorclip::Paths64&, bool)>
int BoolOperation(lua_State* L, const char* name)
{
    if (lua_gettop(L) != 1)
        return CountError(L, name);
    luaL_checktype(L, 1, LUA_TBOOLEAN);
    Op(BoolResult, lua_toboolean(L, 1) != 0);
    PushPolygonList(L, BoolResult);
    return 1;
}

int BoolMerge(lua_State* L)
{
    return BoolOperation<&BooleanMerge>(L, "bool_merge");
}

int BoolIntersect(lua_State* L)
{
    return BoolOperation<&BooleanIntersect>(L, "bool_intersect");
}

int BoolXor(lua_State* L)
{
    return BoolOperation<&BooleanXor>(L, "bool_xor");
}

int BoolSubtract(lua_State* L)
{
    return BoolOperation<&BooleanSubtract>(L, "bool_subtract");
}

int BoolGrowShrink(lua_State* L)
{
    if (lua_gettop(L) != 3)
        return CountError(L, "bool_growshrink");
    if (!lua_isnumber(L, 1) || !std::isfinite(lua_tonumber(L, 1)))
        return luaL_error(L, "Incorrect 1st argument to function 'bool_growshrink': number expected");
    if (!lua_isboolean(L, 2))
        return luaL_error(L, "Incorrect 2nd argument to function 'bool_growshrink': boolean value expected");
    if (!lua_isboolean(L, 3))
        return luaL_error(L, "Incorrect 3rd argument to function 'bool_growshrink': boolean value expected");
    GrowShrink(BoolResult, lua_tonumber(L, 1), lua_toboolean(L, 2) != 0, lua_toboolean(L, 3) != 0);
    PushPolygonList(L, BoolResult);
    return 1;
}

void RegisterGlobals(lua_State* L)
{
    lua_register(L, "stop", &Guarded<Stop>);
    lua_getglobal(L, "os");
    lua_pushcfunction(L, &Guarded<Stop>);
    lua_setfield(L, -2, "exit");
    lua_pop(L, 1);
    lua_register(L, "print", &Guarded<Print>);
    lua_register(L, "setlayer", &Guarded<SetLayer>);
    lua_register(L, "rectangle", &Guarded<Rectangle>);
    lua_register(L, "box", &Guarded<Box>);
    lua_register(L, "trapezoid", &Guarded<Trapezoid>);
    lua_register(L, "rpoly", &Guarded<RPoly>);
    lua_register(L, "wire", &Guarded<Wire>);
    lua_register(L, "autowire", &Guarded<AutoWire>);
    lua_register(L, "autowiregrid", &Guarded<AutoWireGrid>);
    lua_register(L, "autowirelayers", &Guarded<AutoWireLayers>);
    lua_register(L, "createnetlist", &Guarded<CreateNetlist>);
    lua_register(L, "autowiremulti", &Guarded<AutoWireMulti>);
    lua_register(L, "polygon", &Guarded<Polygon>);
    lua_register(L, "circle", &Guarded<Circle>);
    lua_register(L, "arc", &Guarded<Arc>);
    lua_register(L, "ring", &Guarded<Ring>);
    lua_register(L, "arcwire", &Guarded<ArcWire>);
    lua_register(L, "text", &Guarded<Text>);
    lua_register(L, "symbol", &Guarded<Symbol>);
    lua_register(L, "symbolarray", &Guarded<SymbolArray>);
    lua_register(L, "parameter", &Guarded<Parameter>);
    lua_register(L, "snapnode", &Guarded<SnapNode>);
    lua_register(L, "identity", &Guarded<Identity>);
    lua_register(L, "rotate", &Guarded<Rotate>);
    lua_register(L, "scale", &Guarded<Scale>);
    lua_register(L, "translate", &Guarded<Translate>);
    lua_register(L, "startsymboldef", &Guarded<StartSymbolDef>);
    lua_register(L, "endsymboldef", &Guarded<EndSymbolDef>);
    lua_register(L, "applytransform", &Guarded<ApplyTransform>);
    lua_register(L, "cleartransform", &Guarded<ClearTransform>);
    lua_register(L, "bool_new", &Guarded<BoolNew>);
    lua_register(L, "bool_addpoly_A", &Guarded<BoolAddPolyA>);
    lua_register(L, "bool_addpoly_B", &Guarded<BoolAddPolyB>);
    lua_register(L, "bool_merge", &Guarded<BoolMerge>);
    lua_register(L, "bool_intersect", &Guarded<BoolIntersect>);
    lua_register(L, "bool_xor", &Guarded<BoolXor>);
    lua_register(L, "bool_subtract", &Guarded<BoolSubtract>);
    lua_register(L, "bool_growshrink", &Guarded<BoolGrowShrink>);
}

// ------------------------------------------------------------ errors

// The error value as text, at most 255 bytes, not cut inside a character.
std::string ErrorText(lua_State* L)
{
    std::string text;
    const int type = lua_type(L, -1);
    if (type == LUA_TSTRING || type == LUA_TNUMBER) {
        size_t length = 0;
        const char* s = lua_tolstring(L, -1, &length);
        text.assign(s, length);
    } else {
        text = std::string("(error object is a ") + luaL_typename(L, -1) + " value)";
    }
    if (text.size() > 255) {
        size_t keep = 255;
        while (keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80)
            --keep;
        text.resize(keep);
    }
    return text;
}

// "[script]:12: message" gives line 12 and " message"; a message without
// position gives line 0 and the whole text.
void ParseError(const std::string& message, int32_t& line, std::string& text)
{
    line = 0;
    text = message;
    const size_t at = message.find("]:");
    if (at == std::string::npos)
        return;
    size_t p = at + 2;
    while (p < message.size() && (message[p] == ' ' || message[p] == '\t'))
        ++p;
    int64_t number = 0;
    while (p < message.size() && message[p] >= '0' && message[p] <= '9') {
        number = std::min<int64_t>(number * 10 + (message[p] - '0'), INT32_MAX);
        ++p;
    }
    const size_t colon = message.find(':', at + 2);
    if (colon == std::string::npos)
        return;
    line = static_cast<int32_t>(number);
    text = message.substr(colon + 1);
}

} // namespace

void RunLuaScript(const char* script)
{
    TOutputCapture capture;
    cookie_io_functions_t io{nullptr, &CaptureWrite, &CaptureSeek, nullptr};
    FILE* file = fopencookie(&capture, "w", io);
    if (!file)
        return;
    std::setvbuf(file, nullptr, _IONBF, 0);
    CaptureFile = file;
    TimeoutStart = std::chrono::steady_clock::now();
    std::optional<TWatchdog> watchdog;
    if (OverrunEnd && TimeoutMs > 0 && TimeoutMs <= kLongestWatchedMs) {
        const auto limit = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<float, std::milli>(TimeoutMs));
        // Without a thread to spare the count hook alone guards the run.
        try {
            watchdog.emplace(capture, TimeoutStart + limit + kOverrunGrace);
        } catch (const std::system_error&) {
        }
    }

    lua_State* L = luaL_newstate();
    if (L) {
        luaL_openlibs(L);
        InstallOutput(L, file);
        RegisterGlobals(L);
        lua_sethook(L, &TimeoutHook, LUA_MASKCOUNT, 100);
        // Loaded under a fixed name, so the first "]:" of a message is the
        // position; text only, since a binary chunk is not checked by Lua.
        int rc = luaL_loadbufferx(L, script, std::strlen(script), "=[script]", "t");
        if (rc == LUA_OK)
            rc = lua_pcall(L, 0, 0, 0);
        {
            std::lock_guard<std::recursive_timed_mutex> writers(MessageWriterLock());
            if (watchdog)
                watchdog->CallEnded();
            if (rc != LUA_OK) {
                int32_t line = 0;
                std::string text;
                ParseError(ErrorText(L), line, text);
                SendTextLine(text.c_str(), line);
            } else if (watchdog && watchdog->ProgramsEnded()) {
                // It came to its end only because its programs were ended.
                SendTextLine("Time out!", 0);
            }
        }
        // Finalizers run here and are still watched.
        lua_close(L);
    } else {
        SendTextLine(ScriptPipeProtocol::kHostShortOfMemory, 0);
    }
    watchdog.reset();

    std::fflush(file);
    std::fclose(file);
    CaptureFile = nullptr;
    const std::string output = CapturedOutput(capture);
    if (!output.empty())
        SendTextLine(output.c_str(), -1);
}

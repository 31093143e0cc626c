// What every MATLAB object command shares: the workspace structure
// `Vorant`, the shared block and the checks of the arguments. Each command
// is a MEX file of its own and carries its own copy of these functions.
//
// Every error ends the command through Fail, which does not return:
// whatever was taken from Octave is given back before it is called, and
// every check comes before the first word is written to the block.
#pragma once

#include "core/scripting/protocol/ObjectBuffer.h"

#include "mex.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vormex {

// Ends the command with exactly this text as Octave's error message
// (mexErrMsgTxt would put the command's name in front of it).
[[noreturn]] inline void Fail(const char* text)
{
    mxArray* args[2] = {mxCreateString("%s"), mxCreateString(text)};
    mexCallMATLAB(0, nullptr, 2, args, "error");
    mexErrMsgTxt(text);
    for (;;) {
    }
}

// The mapping between ReserveRecord and ReleaseBuffer.
inline int g_fd = -1;
inline void* g_view = nullptr;
inline size_t g_size = 0;

// `Vorant` of the base workspace, a 1 x 1 structure of three fields; the
// caller destroys the copy.
inline mxArray* VorantStructure()
{
    mxArray* v = mexGetVariable("base", "Vorant");
    if (!v || !mxIsStruct(v) || mxGetNumberOfElements(v) != 1 || mxGetNumberOfFields(v) != 3) {
        if (v)
            mxDestroyArray(v);
        Fail("Error: Invalid Vorant structure");
    }
    return v;
}

// The block's size in words as the workspace gives it.
inline int64_t BufferCapacity()
{
    mxArray* v = VorantStructure();
    const mxArray* f = mxGetField(v, 0, "datasize");
    if (!f) {
        mxDestroyArray(v);
        Fail("Error: Missing datasize element");
    }
    const double bytes = mxGetScalar(f);
    mxDestroyArray(v);
    return objbuf::TruncateToInt32(bytes * 0.25);
}

inline int CurrentLayer()
{
    mxArray* v = VorantStructure();
    const mxArray* f = mxGetField(v, 0, "layer");
    if (!f || mxGetM(f) != 1 || mxGetN(f) != 1) {
        mxDestroyArray(v);
        Fail("Error: Invalid layer");
    }
    const double layer = mxGetScalar(f);
    mxDestroyArray(v);
    return objbuf::TruncateToInt32(layer + 0.5);
}

inline void ReleaseBuffer()
{
    if (g_view)
        munmap(g_view, g_size);
    if (g_fd >= 0)
        close(g_fd);
    g_view = nullptr;
    g_fd = -1;
    g_size = 0;
}

// The first free word of the block when a record of n words and the end
// word behind it fit; the block stays mapped until ReleaseBuffer.
inline uint32_t* ReserveRecord(uint32_t n)
{
    static const char* const kTooSmall = "Error: Vorant data buffer too small.\n";
    static const char* const kNoConnection = "Error: Unable to connect to Vorant.\n";
    if (n > objbuf::kMaxRecordWords)
        Fail(kTooSmall);
    int64_t capacity = BufferCapacity();
    const char* name = std::getenv(objbuf::kBlockEnvironment);
    if (!name)
        Fail(kNoConnection);
    g_fd = shm_open(name, O_RDWR | O_CLOEXEC, 0);
    if (g_fd < 0)
        Fail(kNoConnection);
    struct stat st {};
    if (fstat(g_fd, &st) != 0 || st.st_size < 4) {
        ReleaseBuffer();
        Fail(kNoConnection);
    }
    g_size = static_cast<size_t>(st.st_size);
    g_view = mmap(nullptr, g_size, PROT_READ | PROT_WRITE, MAP_SHARED, g_fd, 0);
    if (g_view == MAP_FAILED) {
        g_view = nullptr;
        ReleaseBuffer();
        Fail(kNoConnection);
    }
    // The workspace's size may claim more than the block holds.
    if (capacity > static_cast<int64_t>(g_size / 4))
        capacity = static_cast<int64_t>(g_size / 4);
    auto* w = static_cast<uint32_t*>(g_view);
    const int64_t limit = capacity - static_cast<int64_t>(n) - 1;
    int64_t i = 0;
    for (;;) {
        if (i >= limit)
            break;
        const uint32_t header = w[i];
        if (header == 0)
            return w + i;
        // A damaged header would stop the walk or hide what follows it.
        if (objbuf::EndsRecords(header) || objbuf::RecordLength(header) == 0)
            break;
        i += objbuf::RecordLength(header);
    }
    ReleaseBuffer();
    Fail(kTooSmall);
    return nullptr;
}

// Appends one record: the header, the words, and the end word behind them.
inline void WriteRecord(uint32_t type, int layer, const uint32_t* body, uint32_t bodyWords)
{
    uint32_t* p = ReserveRecord(bodyWords + 1);
    p[0] = objbuf::MakeHeader(type, layer, bodyWords + 1);
    std::memcpy(p + 1, body, bodyWords * sizeof(uint32_t));
    p[bodyWords + 1] = 0;
    ReleaseBuffer();
}

// ---- argument checks

inline bool IsScalarDouble(const mxArray* a)
{
    return mxIsDouble(a) && !mxIsComplex(a) && mxGetM(a) == 1 && mxGetN(a) == 1;
}

inline bool IsRealDouble(const mxArray* a) { return mxIsDouble(a) && !mxIsComplex(a); }

inline void CheckCall(int nlhs, int nrhs, int want, const char* usage, const char* tooMany)
{
    if (nrhs != want)
        Fail(usage);
    if (nlhs > 1)
        Fail(tooMany);
}

inline void CheckScalars(const mxArray* prhs[], int from, int to, const char* message)
{
    for (int i = from; i < to; ++i)
        if (!IsScalarDouble(prhs[i]))
            Fail(message);
}

// A character row vector.
inline void CheckString(const mxArray* a, const char* notString, const char* notRow)
{
    if (!mxIsChar(a))
        Fail(notString);
    if (mxGetM(a) != 1)
        Fail(notRow);
}

// A placement [a b c; d e f] or with a last row [0 0 1], as the six doubles
// a, d, b, e, c x 1000, f x 1000.
inline void MatrixArgument(const mxArray* a, double m[6])
{
    const size_t rows = mxGetM(a);
    if (!IsRealDouble(a) || mxGetN(a) != 3 || (rows != 2 && rows != 3))
        Fail("Transformation matrix must have 3 columns and 2 or 3 rows.");
    const double* v = mxGetPr(a);
    if (rows == 3 && (v[2] != 0 || v[5] != 0 || v[8] != 1))
        Fail("Last row in transformation matrix must be [0 0 1]");
    m[0] = v[0];
    m[1] = v[1];
    m[2] = v[rows];
    m[3] = v[rows + 1];
    m[4] = v[2 * rows] * 1000.0;
    m[5] = v[2 * rows + 1] * 1000.0;
}

inline void ReturnZero(mxArray* plhs[]) { plhs[0] = mxCreateDoubleScalar(0); }

// Room for the words of the longest record behind its header.
inline uint32_t g_body[objbuf::kMaxRecordWords + 2];

// The words of a record behind its header, gathered before anything is
// written to the block. A value its word cannot carry (a NaN or an
// infinity, or one beyond the int32 of its field) is never written: the
// record goes as a left-out record naming the object's kind and the cause,
// which the editor reports and counts, and the script goes on.
struct Body {
    uint32_t* w = g_body;
    uint32_t n = 0;
    uint32_t cause = objbuf::kCarried;
    const char* text = nullptr;   // the string added, if any
    // A record longer than the length field can say never fits.
    void Room(uint32_t words)
    {
        if (n + words >= objbuf::kMaxRecordWords)
            Fail("Error: Vorant data buffer too small.\n");
    }
    void Add(uint32_t v)
    {
        Room(1);
        w[n++] = v;
    }
    void AddInt(int32_t v) { Add(static_cast<uint32_t>(v)); }
    // Counts and flags, truncated toward zero.
    void AddWhole(double v) { AddInt(objbuf::ToWord(v, cause)); }
    void AddNm(double um) { AddInt(objbuf::RoundToNanometres(um, cause)); }
    void AddMicrodegrees(double degrees) { AddInt(objbuf::RoundToMicrodegrees(degrees, cause)); }
    void AddDouble(double v)
    {
        if (!std::isfinite(v) && cause == objbuf::kCarried)
            cause = objbuf::kNotANumber;
        Room(2);
        objbuf::PutDouble(w + n, v);
        n += 2;
    }
    // Strings longer than a record can hold are refused like a record that
    // does not fit.
    void AddString(const char* s)
    {
        const size_t len = std::strlen(s);
        if (len >= objbuf::kMaxRecordWords * 4)
            Fail("Error: Vorant data buffer too small.\n");
        const uint32_t words = objbuf::StringWords(len);
        Room(words);
        std::memset(w + n, 0, words * sizeof(uint32_t));
        objbuf::PutString(w + n, s, len);
        n += words;
        text = s;
    }
    void Write(uint32_t type, int layer)
    {
        if (cause == objbuf::kCarried) {
            WriteRecord(type, layer, w, n);
            return;
        }
        const bool named = (type == objbuf::obSymbol || type == objbuf::obArray) && text;
        const char* name = named ? text : "";
        const uint32_t why = cause;
        n = 0;
        cause = objbuf::kCarried;
        Add(type);
        Add(why);
        AddString(name);
        WriteRecord(objbuf::obLeftOut, 0, w, n);
    }
};

} // namespace vormex

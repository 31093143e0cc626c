// The view over one object record.
//
// Every object of a layout exists only as a packed record of little-endian
// 8-byte words laid back to back in a buffer; a record whose length word is 0
// ends the buffer. `TVorObject` and the kinds' views (`TDpRect` ...) are plain
// views without virtual functions: a pointer to one points at a record, and
// each operation switches on the record's kind byte.
#pragma once

#include "core/geometry/EngineShapes.h"
#include "core/objects/StoredScript.h"

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

static_assert(std::endian::native == std::endian::little, "object records are little-endian words");

class TVorMatrix;
class TVorSnapItem;
class TBoolEngine;
class TQ5Layout;
class TQ5Symbol;
struct CrossSectionData;

// The records the walks over the selection have stepped over
// (TVorObject::NextSelectedObject and the symbol's first selected record),
// which tests read: a command's walks over the selection cost what the list
// holds, however they are arranged.
extern std::atomic<uint64_t> SelectionWalkRecords;
// The polygons TVorObject::Polygon has made and the lengths PolygonLength
// has weighed, which tests read: a conversion makes each polygon once.
extern std::atomic<uint64_t> PolygonsBuilt;
extern std::atomic<uint64_t> PolygonLengthsWeighed;

enum ObjectKind : uint8_t {
    okRect = 17,
    okBox = 18,
    okTrapezoid = 19,
    okRPoly = 20,
    okPoly = 21,
    okWire = 22,
    okCircle = 23,
    okArc = 24,
    okRing = 25,
    okSnapNode = 26,
    okScript = 27,
    okMeasurement = 32,
    okParameter = 33,
    okGroup = 34,
    okBitmap = 35,
    okComment = 38,
    okSymbol = 100,
    okArray = 101,
};

enum ObjectFlags : uint8_t {
    ofSelected = 0x80,
    ofMarked = 0x40,
    ofMember = 0x20,
    ofFine = 0x10,
    ofNoBounds = 0x08,
};

// Values of the compact form are whole numbers of at most this magnitude.
inline constexpr double kCompactLimit = 1e9;

// Largest magnitude in nanometres a record coordinate or size may take: the
// fine form keeps 64-bit thousandths of a nanometre and would cap anything
// beyond, so distinct shapes would become one.
inline constexpr double kCoordinateLimit = 9.2e15;

// What a record can take of the values written into it, from the best to
// the worst: all of them, not a narrow field's (within the coordinate
// range), or not one past the coordinate range.
enum class TFieldFit : uint8_t { Holds, BeyondField, BeyondRange };

class TVorObject {
public:
    // A cleared header: length 0, the end marker of a buffer.
    TVorObject() = default;
    TVorObject(int kind, unsigned length, unsigned short layer);
    // A view is never copied: that would copy the header word only.
    TVorObject(const TVorObject&) = delete;
    TVorObject& operator=(const TVorObject&) = delete;

    // ---- header word
    uint32_t Length() const { return U32(0); }
    void SetLength(uint32_t words) { SetU32(0, words); }
    int Kind() const { return Bytes()[6]; }
    void SetKind(int kind) { Bytes()[6] = static_cast<unsigned char>(kind); }
    // The drawing threads read the flags while the main thread selects and
    // deselects (nothing else of a record changes while they draw): the
    // byte is reached as a relaxed atomic, a plain byte move on x86-64.
    // Only the main thread writes it, so SetFlag needs no atomic update.
    uint8_t Flags() const { return FlagByte().load(std::memory_order_relaxed); }
    void SetFlags(uint8_t flags) { FlagByte().store(flags, std::memory_order_relaxed); }
    void SetFlag(uint8_t flag, bool on) { SetFlags(on ? (Flags() | flag) : (Flags() & ~flag)); }
    bool HasFlag(uint8_t flag) const { return (Flags() & flag) != 0; }
    // Sets or clears ofSelected, ofMarked or ofStoredScript only; any other
    // bit is left.
    void SetMark(uint8_t flag, bool on) const
    {
        flag &= ofSelected | ofMarked | ofStoredScript;
        const uint8_t f = Flags();
        FlagByte().store(on ? (f | flag) : (f & ~flag), std::memory_order_relaxed);
    }
    uint16_t LayerWord() const { return U16(4); }
    void SetHeader(int kind, uint32_t length, int layer);

    // ---- chaining
    TVorObject* NextObject() const;
    TVorObject* NextFullObject() const;
    TVorObject* NextSelectedObject() const;
    unsigned NumObjects() const;
    uint64_t GroupSize() const;

    // ---- layer, selection, kind tests
    int GetLayer() const;
    void SetLayer(int layer);
    bool NeedsLayer() const { return (Kind() & 0x10) != 0; }
    bool ContainsLayer(int layer) const;
    bool IsSelected() const { return HasFlag(ofSelected); }
    // Selection, marks and the stored script's trust mark are a view's, a
    // command's or the user's state of the moment, never a field a check
    // weighs (neither a coordinate nor the form nor a group's members):
    // they are set through a record the reader may only read, on the same
    // atomic byte the drawing threads read.
    void Select() const { SetMark(ofSelected, true); }
    void Deselect() const { SetMark(ofSelected, false); }
    void SetMarked(bool on) const { SetMark(ofMarked, on); }
    bool Toggle();
    bool IsScript() const { return Kind() == okScript; }
    bool IsText() const;
    bool IsGroupObject() const { return Kind() == okGroup || Kind() == okScript; }
    bool IsPrimitive() const { return Kind() >= okRect && Kind() <= okRing; }
    bool IsTypeOf(const int* kinds, unsigned n) const;
    bool IsEqual(const TVorObject* other) const;
    int SymbolIndex() const;
    void SetSymbolIndex(int index);

    // ---- per-kind dispatch (kinds without the operation give the default)
    void GetSelectNode(double* xy) const;
    void GetMinMax(double* box) const;
    void GetObjectBounds(double& xmin, double& ymin, double& xmax, double& ymax) const;
    void GetObjectBoundsSmart(double& xmin, double& ymin, double& xmax, double& ymax) const;
    unsigned NumNodesInRange(double x1, double y1, double x2, double y2) const;
    unsigned NumEditNodes() const;
    void CalcEditNodes(double* xy, int unused = 0);
    TVorObject* CalcEditedObject(const unsigned* nodes, unsigned n, double dx, double dy) const;
    bool InteriorAt(double x, double y) const;
    bool OutlineAt(double x, double y, double tol) const;
    bool InRange(double x1, double y1, double x2, double y2, bool whole) const;
    void PrintInfo(std::string* s) const;
    void PrintInfo(std::string* s, bool extra) const;
    void ObjectInfo(std::string* s) const;
    void PropertiesDialog(TQ5Layout* layout);
    void C_script(std::string* s) const;
    void Matlab_script(std::string* s) const;
    void Lua_script(std::string* s) const;
    TVorObject* Move(double dx, double dy) const;
    TVorObject* Size(double x0, double y0, double fx, double fy) const;
    TVorObject* Rotate(double x0, double y0, double angle) const;
    TVorObject* Transform(const TVorMatrix* m) const;
    // The outline as a polygon record in `TempMem`; null only for a record
    // without one. Throws std::bad_alloc when the buffer cannot take it.
    TVorObject* Polygon() const;
    // The words of the record Polygon() makes (at most: a wire's outline
    // may lose a point), without making it; 0 for a kind that has none.
    uint32_t PolygonLength() const;
    TShapes GrowShrink(double d, bool flag) const;
    void CrossSection(double length, CrossSectionData* data) const;
    void CrossSection(double length, const TVorMatrix* m, CrossSectionData* data) const;
    void WriteCIF() const;
    void WriteCIF(const TVorMatrix* m) const;
    void WriteGDS() const;
    void WriteOASIS() const;
    void WriteDXF() const;
    double Unit(double u) const;
    void SendToBooleanEngine(const TVorMatrix* m, int operand) const;
    // True for the kinds whose records give polygons to a boolean engine;
    // records of the other kinds cannot take part in an operation.
    static bool FeedsBooleanEngine(int kind);
    void SendToBooleanEngine(const TVorMatrix* m, TBoolEngine* engine, int operand) const;
    // The same for the shapes of one layer only; instances and arrays pass
    // the layer on to what they place.
    void SendToBooleanEngine(int layer, const TVorMatrix* m, int operand) const;
    void GetSnapNodes(std::vector<TVorSnapItem>& list) const;
    void GetNodes(std::vector<TVorSnapItem>& list) const;
    bool FindSnapNode(double x, double y, double& nx, double& ny, double tol) const;

    // ---- geometry used by the kinds' hit tests
    static bool PointInPolygon(double x, double y, const double* xy, unsigned n);
    static void LineIntersection(double x1, double y1, double m1, double x2, double y2, double m2,
                                 double& x, double& y);
    static double DistanceToLine(double x1, double y1, double m, double x, double y);
    static bool ValueInRange(double v, double a, double b);
    static double DistanceToLineSegment(double x1, double y1, double x2, double y2, double x, double y);
    // The kinds' `Unit`: the candidate unit reduced until every value is a
    // multiple of the step (`factor` times the unit; values in whole units of
    // the record's form, `thousandths` for the fine form).
    static double UnitOfValues(double u, const int64_t* values, unsigned n, bool thousandths, int64_t factor);

    // ---- byte access to the record (offsets in bytes from the header)
    // The record reaches beyond the header word this view is declared with;
    // the empty asm hides the view's size from the compiler's bounds checks.
    unsigned char* Bytes()
    {
        auto* p = reinterpret_cast<unsigned char*>(this);
        asm("" : "+r"(p));
        return p;
    }
    const unsigned char* Bytes() const { return const_cast<TVorObject*>(this)->Bytes(); }
    std::atomic_ref<uint8_t> FlagByte() const
    {
        return std::atomic_ref<uint8_t>(const_cast<TVorObject*>(this)->Bytes()[7]);
    }
    uint64_t* Words() { return reinterpret_cast<uint64_t*>(Bytes()); }
    const uint64_t* Words() const { return reinterpret_cast<const uint64_t*>(Bytes()); }
    template <class T> T Get(size_t off) const
    {
        T v;
        std::memcpy(&v, Bytes() + off, sizeof v);
        return v;
    }
    template <class T> void Put(size_t off, T v) { std::memcpy(Bytes() + off, &v, sizeof v); }
    uint16_t U16(size_t off) const { return Get<uint16_t>(off); }
    uint32_t U32(size_t off) const { return Get<uint32_t>(off); }
    int32_t I32(size_t off) const { return Get<int32_t>(off); }
    int64_t I64(size_t off) const { return Get<int64_t>(off); }
    double Dbl(size_t off) const { return Get<double>(off); }
    void SetU32(size_t off, uint32_t v) { Put(off, v); }
    void SetI32(size_t off, int32_t v) { Put(off, v); }
    void SetI64(size_t off, int64_t v) { Put(off, v); }
    void SetDbl(size_t off, double v) { Put(off, v); }

private:
    uint64_t header_ = 0;
};

// Index of the point nearest to (x, y) when its squared distance is below
// tol2 (the first one on a tie), else -1.
int NearestNode(double x, double y, const double* xy, int n, double tol2);

// Coordinate forms of the records.
namespace vorrec {
// Whole and at most 1e9 in magnitude (a NaN fails).
bool FitsCompact(double v);
bool AllFitCompact(const double* v, unsigned n);
// Compact value: rounded half away from zero (exact for whole values).
int32_t ToCompact(double v);
// Fine value: thousandths of a nanometre, rounded half away from zero.
int64_t ToThousandths(double v);
inline double FromThousandths(int64_t v) { return static_cast<double>(v) / 1000.0; }
// Whether a value in nanometres, as thousandths rounded half away from
// zero, fits a signed field of `bits` bits (a NaN does not).
bool FitsFineBits(double v, int bits);

// Every coordinate, size and narrow field the kinds write passes one of the
// writers below (ToThousandths among them), which note on the writing
// thread what a field could not take instead of letting it cap or wrap. An
// edit builds its records under a watch and keeps them only when the watch
// saw them hold; the note costs a comparison per value written.
class TFitWatch {
public:
    // Starts clean; the watch it lies in sees its notes when it ends.
    TFitWatch();
    ~TFitWatch();
    TFitWatch(const TFitWatch&) = delete;
    TFitWatch& operator=(const TFitWatch&) = delete;
    // The worst fit noted since the watch started.
    [[nodiscard]] TFieldFit Fit() const;

private:
    TFieldFit outer_;
};
void NoteFit(TFieldFit fit);

class TBuilt;
template <class F> [[nodiscard]] TBuilt Build(F&& build);

// A record built under a watch of its own, with the worst fit that watch
// saw. A symbol stores no other: whatever road builds a record, the fields
// it wrote are answered for where it enters, and one that could not hold
// them stays out. Only Build makes one, and the symbol for a record it
// already holds (TQ5Symbol::StoredRecord).
class TBuilt {
public:
    // Nothing built.
    TBuilt() = default;
    // The record built (null: none).
    const TVorObject* Record() const { return record_; }
    TFieldFit Fit() const { return fit_; }
    // Built, and every field took what it was given.
    bool Holds() const { return record_ && fit_ == TFieldFit::Holds; }
    // A record already in a symbol's list (StoredRecord), not a fresh build.
    bool Stored() const { return stored_; }
    // The record behind this one in the chain the same build made (ended
    // by a zero word; nothing at its end), answered for by the same watch.
    TBuilt Next() const { return record_ ? TBuilt(record_->NextObject(), fit_, stored_) : TBuilt(); }
    // The record `words` words on in what the same build made, for a build
    // that made several records or chains back to back. Only StoredRecord
    // says that a record lies in a symbol's list.
    TBuilt At(size_t words) const
    {
        return record_ ? TBuilt(reinterpret_cast<const TVorObject*>(record_->Words() + words), fit_) : TBuilt();
    }

private:
    TBuilt(const TVorObject* record, TFieldFit fit, bool stored = false)
        : record_(record), fit_(fit), stored_(stored)
    {
    }
    template <class F> friend TBuilt Build(F&& build);
    friend class ::TQ5Symbol;
    const TVorObject* record_ = nullptr;
    TFieldFit fit_ = TFieldFit::Holds;
    bool stored_ = false;
};
// Runs `build`, which returns the record it built (null: none), under a
// watch; the notes reach the watch around this one too.
template <class F> TBuilt Build(F&& build)
{
    TFitWatch watch;
    const TVorObject* record = build();
    return TBuilt(record, watch.Fit());
}
// Whether a value lies within the coordinate range (a NaN does not).
inline bool InCoordinateRange(double v)
{
    return v >= -kCoordinateLimit && v <= kCoordinateLimit;
}
// A coordinate or size kept as a double, noted when beyond the range.
inline double Coordinate(double v)
{
    if (!InCoordinateRange(v))
        NoteFit(TFieldFit::BeyondRange);
    return v;
}
// Thousandths for a signed field of `bits` bits, noted when they do not fit
// (beyond the range when the value is).
int64_t ToFineBits(double v, int bits);
} // namespace vorrec

namespace vorrec {
// n values from byte `off` as int32 (compact) or int64 thousandths (fine).
void PutCompact(TVorObject* r, size_t off, const double* v, unsigned n);
void PutFine(TVorObject* r, size_t off, const double* v, unsigned n);
void GetCompact(const TVorObject* r, size_t off, double* v, unsigned n);
void GetFine(const TVorObject* r, size_t off, double* v, unsigned n);
// Copies at most `units - 1` characters of a NUL-terminated text and fills
// the rest of the `units` code units with zeros; returns the count copied.
unsigned PutText16(TVorObject* r, size_t off, const char16_t* text, unsigned units);
// Length of a NUL-terminated UTF-16 text (0 for null).
unsigned Text16Length(const char16_t* text);
} // namespace vorrec

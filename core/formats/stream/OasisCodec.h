// The encodings of the OASIS stream format that its reader and writer share:
// unsigned and signed integers, reals, strings, the 1-, 2-, 3- and g-deltas,
// point lists, repetitions and compressed blocks.
//
// `TOasisWriter` appends encoded values to a byte string. `TOasisReader`
// decodes them from a `TVorFile`; every count and length it reads is checked
// against what remains of the file (and against sane limits) before anything
// is allocated. Its first error is kept and ends the stream: from then on it
// reads as if the file had ended, so the record loop stops by itself.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TVorFile;

// A displacement or point in file units.
struct TOasisDelta {
    int64_t X = 0;
    int64_t Y = 0;
    bool operator==(const TOasisDelta&) const = default;
};

// Offsets of an element's points from its position (the position itself is
// not in the list).
struct TOasisPointList {
    int Type = 0;
    std::vector<TOasisDelta> Points;
};

// A repetition as the file gives it: dimensions are counts minus 2.
struct TOasisRepetition {
    // 1 to 11 once one was read or made; -1 before.
    int Type = -1;
    uint64_t XDimension = 0;
    uint64_t YDimension = 0;
    uint64_t XSpace = 0;
    uint64_t YSpace = 0;
    // Types 5, 7 and 11.
    uint64_t Grid = 1;
    // Type 8: n and m displacements; type 9: the displacement in N.
    TOasisDelta N;
    TOasisDelta M;
    // Types 4 to 7: the dimension + 1 spacings.
    std::vector<uint64_t> Spacings;
    // Types 10 and 11: the dimension + 1 displacements.
    std::vector<TOasisDelta> Displacements;

    // The number of positions (saturated at UINT64_MAX); 0 without a type.
    uint64_t Count() const;
    // Every position in file units, the first at (0, 0). False when there are
    // more than `limit` positions or one lies beyond the 64-bit range.
    bool Positions(std::vector<TOasisDelta>* out, uint64_t limit) const;
    // For the types that describe a regular array (1, 2, 3, 8, 9): columns,
    // rows and the steps between columns and between rows, in file units.
    bool ArrayShape(int64_t* columns, int64_t* rows, TOasisDelta* columnStep, TOasisDelta* rowStep) const;
};

// A length in nanometres as a fine value (picometres, rounded half away
// from zero); false for values that are not numbers or exceed about 4.6e15
// nanometres (what stays a 64-bit integer with room for differences).
bool OasisFine(double nm, int64_t* fine);
// A fine value in file units of `divisor` picometres (0.1 nm unless the
// layout's unit is finer), toward zero.
inline int64_t OasisFileUnits(int64_t fine, int64_t divisor = 100)
{
    return fine / divisor;
}

// The repetition that writes an array of columns x rows with the given steps
// (nanometres): types 1, 2 or 3 for steps along the positive axes, 8 or 9
// otherwise. False for an array that is a single instance (fewer than two
// columns and rows), has no columns or rows, or steps out of range.
bool OasisArrayRepetition(int columns, int rows, double columnDx, double columnDy, double rowDx, double rowDy,
    TOasisRepetition* rep);

// One property value: reals (types 0 to 7) give Real, unsigned and signed
// integers (8, 9) Integer, strings (10 to 12) Text; references to strings
// (13 to 15) give their reference number in Integer.
struct TOasisPropertyValue {
    int Type = -1;
    double Real = 0;
    int64_t Integer = 0;
    std::string Text;
};

// A layer or datatype interval of LAYERNAME: type 0 any value, 1 up to a
// bound, 2 from a bound, 3 exactly one value, 4 between two bounds.
struct TOasisInterval {
    int Type = 0;
    uint64_t Low = 0;
    uint64_t High = UINT64_MAX;
};

// The corners (counter-clockwise from the lower left) of a CTRAPEZOID of
// type 0 to 25 with the given width and height, relative to its position.
// Types 16 to 19 and 25 take the height from the width, 20 and 21 the width
// from the height, 22 and 23 the height from the width; `ImpliedSize`
// applies that to the modal size. Triangles repeat their last corner.
bool OasisCTrapezoidCorners(int type, double w, double h, double corners[8]);
void OasisCTrapezoidImpliedSize(int type, uint64_t* w, uint64_t* h);
// The corners (counter-clockwise from the lower left) of a TRAPEZOID of the
// given width and height. Horizontal parallel sides: delta-a is the top left
// x minus the bottom left x, delta-b the top right x minus the bottom right x.
// Vertical parallel sides: delta-a is the left bottom y minus the right
// bottom y, delta-b the left top y minus the right top y.
void OasisTrapezoidCorners(bool vertical, double w, double h, double deltaA, double deltaB, double corners[8]);

class TOasisWriter {
public:
    void WriteByte(int b);
    void WriteUInt32(uint32_t v);
    void WriteUInt64(uint64_t v);
    // The magnitude shifted left by one, the sign in bit 0.
    void WriteInt64(int64_t v);
    // Whole values from 0.5 to 32767 as type 0 or 1, everything else as an
    // eight-byte double (type 7).
    void WriteDouble(double v);
    void WriteBinaryString(std::string_view s);
    // Bytes below 0x20, 0x7f and above are written as "*".
    void WriteAsciiString(std::string_view s);
    // Blanks as "~"; other bytes outside "!" to "~" as "*"; empty as "*".
    void WriteNameString(std::string_view s);
    void Write1Delta(int64_t d);
    // Manhattan (2-delta) and octangular (3-delta) displacements; the
    // displacement must be along one of their directions.
    void Write2Delta(int64_t dx, int64_t dy);
    void Write3Delta(int64_t dx, int64_t dy);
    // The one-integer form for the eight directions, else the two-integer form.
    void WriteDelta(int64_t dx, int64_t dy);
    // A point list of type 4 for the points (nanometres) after the first:
    // each point is made file units on its own and the list holds their
    // differences, so no rounding adds up along the list. False (nothing
    // written) for fewer than two points or a point out of range.
    bool WritePointList(const double* xy, int n, int64_t divisor = 100);
    void WriteRepetition(const TOasisRepetition& rep);

    const std::string& Data() const { return data_; }
    void Clear() { data_.clear(); }

private:
    std::string data_;
};

class TOasisReader {
public:
    // Most points of one point list: far beyond any real polygon, small
    // enough that a damaged count never exhausts the memory.
    static constexpr uint64_t kMaxPoints = uint64_t {1} << 24;
    // Largest dimension of a listed repetition, whose positions the file
    // holds one by one: its count must fit an int.
    static constexpr uint64_t kMaxDimension = INT32_MAX - 2;
    // Largest dimension of a regular one, a few numbers for any count: its
    // count must fit 64 bits. What a record cannot hold of it is the
    // reader's to leave out with a word.
    static constexpr uint64_t kMaxRegularDimension = INT64_MAX - 2;

    explicit TOasisReader(TVorFile& file);

    // The first error (empty while there is none).
    const std::string& ErrorText() const { return error_; }
    bool Failed() const { return !error_.empty(); }
    // The file ended inside a value.
    bool Truncated() const { return truncated_; }
    // Set when a real of type 6 or 7 was not a number; the reader warns and
    // clears it.
    bool InvalidFloat = false;
    // Bytes still to read (active compressed block and rest of the file).
    int64_t Remaining() const;

    // Next byte, -1 at the end.
    int GetByte();
    // At the end of the file an unsigned integer reads as 2 (so a record id
    // there reads as END) and a signed integer as 1.
    uint64_t GetUint64();
    int64_t GetInt64();
    // A real of the type given, or of the type read first when it is
    // negative; unknown types give 0.
    double GetDouble(int type = -1);
    // A string of the length given, or of the length read first when it is
    // negative.
    bool GetString(std::string* s, int64_t length = -1);
    int64_t Get1Delta();
    TOasisDelta Get2Delta();
    TOasisDelta Get3Delta();
    TOasisDelta GetDelta();
    // Types 0 to 5; any other type is an error. The Manhattan types 0 and 1
    // get the implied last point only for a polygon.
    bool ReadPointList(TOasisPointList* list, bool polygon);
    // Type 0 keeps the repetition as it is (the modal one); 1 to 11 read
    // their fields; any other type is an error.
    bool ReadRepetition(TOasisRepetition* rep);
    // The fields of a CBLOCK after its record id; inflates a deflate block
    // so that the next reads come from it. The two sizes are given back for
    // the progress of the load.
    bool ReadCBlock(uint64_t* uncompressed, uint64_t* compressed);
    // A property value, its type read first; unknown types are an error.
    bool GetPropertyValue(TOasisPropertyValue* value);
    // An interval, its type read first; unknown types are an error.
    bool ReadInterval(TOasisInterval* interval);

    void Fail(const std::string& text);

private:
    bool CheckCount(uint64_t count, uint64_t perItemBytes, uint64_t limit);
    bool Add(TOasisDelta& p, const TOasisDelta& d);
    uint64_t GetDimension(uint64_t limit = kMaxDimension);

    TVorFile& file_;
    std::string error_;
    bool truncated_ = false;
};

// Error texts of the reader.
inline constexpr const char* kOasisInvalidRepetition = "Invalid repetition type!";
inline constexpr const char* kOasisInvalidPointList = "Invalid point list type!";
inline constexpr const char* kOasisUncompressFailed = "Error while uncompressing data.";
inline constexpr const char* kOasisInvalidPropertyValue = "Invalid property value type!";
inline constexpr const char* kOasisInvalidInterval = "Invalid interval type!";
inline constexpr const char* kOasisBadCount = "Damaged file: a count or length exceeds the data that follows.";
inline constexpr const char* kOasisBadInteger = "Damaged file: an integer exceeds 64 bits.";
inline constexpr const char* kOasisBadCoordinate = "Damaged file: a coordinate exceeds the 64-bit range.";

/*
 * Decodes a GDS-II file record by record into a readable text held in memory, and saves that text
 * to disk. ReadGDSToText clears the old text, opens the file and runs a TDecoder, which checks the
 * fixed opening records and then loops over the rest until the library ends, an error stops it or
 * the data runs out. Lines go through AppendTextLine into the one shared gText, and messages go
 * out through the shared gCallbacks. Both are plain globals without locking, so one decoding run
 * at a time is assumed.
 */
#include "tools/strataview/GDSDump.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// The one dump text. AppendTextLine grows it, FreeText empties it, and SaveTextFile writes it out.
TDumpText gText;
// Any callback may be empty; each is tested before it is called.
TDumpCallbacks gCallbacks;

// ------------------------------------------------------------ formatting
// All numbers go through to_chars, so the dump reads the same under any
// locale.

std::string Dec(int64_t v)
{
    // A 64-bit number needs at most 20 characters with its sign, so to_chars cannot run out of
    // room.
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// "%02d": at least two digits.
std::string Dec2(int64_t v)
{
    std::string s = Dec(v);
    // A negative number gets no zero, since it would land before the sign.
    if (v >= 0 && s.size() < 2)
        s.insert(0, 1, '0');
    return s;
}

const char HexDigits[] = "0123456789ABCDEF";

// "%02X" of one byte.
std::string HexZero(uint8_t b)
{
    return {HexDigits[b >> 4], HexDigits[b & 15]};
}

// "%2X" of one byte: padded with a blank, not a zero.
std::string HexBlank(uint8_t b)
{
    if (b < 16)
        return {' ', HexDigits[b]};
    return HexZero(b);
}

std::string Real(double v, std::chars_format fmt, int precision)
{
    // The longest case is a huge number in fixed form: 309 digits, a sign, the point and 2
    // decimals, well below 400.
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, v, fmt, precision);
    return std::string(buf, r.ptr);
}

std::string Sci(double v) { return Real(v, std::chars_format::scientific, 6); }   // %le
std::string Gen(double v) { return Real(v, std::chars_format::general, 6); }      // %lg
std::string Fixed2(double v) { return Real(v, std::chars_format::fixed, 2); }     // %.2lf

// ------------------------------------------------------------ reading

class TStream {
public:
    // The file is borrowed: ReadGDSToText opens and closes it.
    explicit TStream(std::FILE* f) : f_(f) {}
    size_t Read(uint8_t* dst, size_t n) { return n ? std::fread(dst, 1, n, f_) : 0; }

    // The 2-byte record length, high byte first.
    bool ReadLength(int& length)
    {
        uint8_t b[2];
        // One byte or none left counts as the end of the file, and `length` keeps its old value.
        if (Read(b, 2) != 2)
            return false;
        length = ReadBigEndian16(b);
        return true;
    }

private:
    std::FILE* f_;
};

// One record from its type byte on: byte 0 type, byte 1 data type, then the
// data. Bytes past what the record holds read as 0, so a record too short for
// the fields its type has never shows bytes of an earlier record.
class TRecord {
public:
    TRecord() : buf_(256) {}

    // Reads length - 2 bytes; false when fewer arrive.
    bool Read(TStream& in, int length)
    {
        // The length counts its own 2 bytes, which ReadLength has already taken: a length of 28
        // leaves 26 to read. Callers must rule out lengths below 2 first, or the subtraction would
        // wrap to a huge count.
        const size_t want = static_cast<size_t>(length) - 2;
        // The buffer only grows, up to the 65535 bytes a 2-byte length allows. Its old contents
        // need not survive.
        if (static_cast<size_t>(length) > buf_.size())
            buf_ = std::vector<uint8_t>(static_cast<size_t>(length));
        // Set to what really arrived, so Byte() stays within this record even after a short read.
        size_ = in.Read(buf_.data(), want);
        return size_ == want;
    }

    size_t Size() const { return size_; }
    uint8_t Byte(size_t i) const { return i < size_ ? buf_[i] : 0; }
    uint8_t Type() const { return Byte(0); }
    uint8_t DataType() const { return Byte(1); }

    // Data word n (1-based), 2 bytes unsigned.
    int Word(int n) const
    {
        // Words count from 1 because bytes 0 and 1 are the type and data type: word 1 is bytes 2
        // and 3, word 2 bytes 4 and 5.
        const uint8_t b[2] = {Byte(2 * n), Byte(2 * n + 1)};
        return ReadBigEndian16(b);
    }

    int32_t Int32(size_t at) const
    {
        // `at` counts from the type byte, so the first value of a record is at 2 and the second at
        // 6.
        uint8_t b[4];
        for (size_t i = 0; i < 4; ++i)
            b[i] = Byte(at + i);
        return ReadBigEndian32(b);
    }

    double Real8(size_t at) const
    {
        // Eight bytes a value: the first one at 2, the next at 10.
        uint8_t b[8];
        for (size_t i = 0; i < 8; ++i)
            b[i] = Byte(at + i);
        return DecodeGDSReal8(b);
    }

    // The character data: up to the end of the record or its first NUL.
    // Line breaks would split the dump line, so they print as blanks.
    std::string Name() const
    {
        std::string s;
        // Starts behind the type bytes. The NUL test also drops the padding byte that GDS-II adds
        // to names of odd length.
        for (size_t i = 2; i < size_ && buf_[i] != 0; ++i)
            s.push_back(buf_[i] == '\n' || buf_[i] == '\r' ? ' ' : static_cast<char>(buf_[i]));
        return s;
    }

private:
    std::vector<uint8_t> buf_;
    size_t size_ = 0;
};

// Hourglass for the length of a decoding run.
class TWaitCursor {
public:
    TWaitCursor()
    {
        if (gCallbacks.beginWait)
            gCallbacks.beginWait();
    }
    ~TWaitCursor()
    {
        // Runs on every way out of the decoding, so beginWait is matched by endWait.
        if (gCallbacks.endWait)
            gCallbacks.endWait();
    }
    TWaitCursor(const TWaitCursor&) = delete;
    TWaitCursor& operator=(const TWaitCursor&) = delete;
};

// Turns the UTF-16 name into a path; the file itself is opened by the callers.
bool OpenFile(const char16_t* fileName, std::filesystem::path& path)
{
    if (!fileName)
        return false;
    try {
        // The conversion throws on text that is not valid UTF-16, which is then treated like a
        // missing name.
        path = std::filesystem::path(std::u16string(fileName));
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

// ------------------------------------------------------------ decoding

const char TopSymbolName[] = "Vorant Main";
const char GroupPrefix[] = "Vor Group";

// The number after "Vor Group": leading blanks skipped, digits up to the
// first other character, 0 without digits.
int64_t GroupIndex(const std::string& name)
{
    // sizeof counts the closing NUL, so this is 9, the first place after the prefix. The caller
    // must have checked the prefix. "Vor Group 12a" gives 12.
    size_t i = sizeof GroupPrefix - 1;
    while (i < name.size() && name[i] == ' ')
        ++i;
    int64_t v = 0;
    for (; i < name.size() && name[i] >= '0' && name[i] <= '9'; ++i) {
        const int d = name[i] - '0';
        // Tests before multiplying, so the sum cannot overflow. Once at the maximum the value
        // stays there for any further digits.
        if (v > (std::numeric_limits<int64_t>::max() - d) / 10)
            v = std::numeric_limits<int64_t>::max();
        else
            v = v * 10 + d;
    }
    return v;
}

// Names come with '~' in place of blanks: "Vorant~Main" has to read "Vorant Main" to match
// TopSymbolName, and group names likewise to match GroupPrefix.
std::string StructureName(const TRecord& r)
{
    std::string s = r.Name();
    for (char& c : s)
        if (c == '~')
            c = ' ';
    return s;
}

bool StartsWith(const std::string& s, const char* prefix)
{
    // A name shorter than the prefix compares as different, so no length test is needed.
    return s.compare(0, std::strlen(prefix), prefix) == 0;
}

// Appends the message as a line, shows it in the error box and fails.
bool Fail(const std::string& message)
{
    AppendTextLine(message);
    ShowErrorBox(message);
    return false;
}

// Walks through the records in file order. One TRecord is reused, so its contents last only until
// the next read; what must be remembered between records is kept in the fields below.
class TDecoder {
public:
    explicit TDecoder(TStream& in) : in_(in) {}

    // Fails only when the opening records are wrong. Once Prologue has passed, the result is true
    // however the loop ends, and later errors show in the text and the boxes.
    bool Run()
    {
        if (!Prologue())
            return false;
        while (Step()) {
        }
        return true;
    }

private:
    bool Prologue();
    bool Step();
    std::string Element(uint8_t type, const char* banner);
    std::string Coordinates(bool& mark) const;
    std::string Layer(bool& mark);

    TStream& in_;
    TRecord rec_;
    // Set by BGNSTR and cleared by ENDSTR, to notice one without the other.
    bool structureOpen_ = false;
    // Record type that began the current element, 0 outside one. Coordinates judges the number of
    // points by it.
    int elementKind_ = 0;
    // -1 until the element has a LAYER record. Layer 0 is a real value, so 0 cannot mean "none".
    int layerSeen_ = -1;
    // Shared by DATATYPE, TEXTTYPE, NODETYPE and BOXTYPE, again with -1 for none.
    int typeSeen_ = -1;
    // Ends the loop after the current record, whose lines are still written.
    bool stop_ = false;
    // Factors from database units to steps of 10 nm and to micrometres. With a unit of 1e-9 m they
    // are 0.1 and 0.001.
    double tenNm_ = 0;
    double um_ = 0;
};

bool TDecoder::Prologue()
{
    uint8_t head[6];
    // The header has a fixed form, checked as raw bytes: length 6, type 0, data type 2, then the
    // version word. Any other start is refused at once.
    if (in_.Read(head, 6) != 6 || head[0] != 0 || head[1] != 6 || head[2] != 0 || head[3] != 2)
        return Fail("The file is not a valid GDS-II file.");
    AppendTextLine("0002 HEADER, GDS-II version: " + Dec(ReadBigEndian16(head + 4)));

    int length = 0;
    if (!in_.ReadLength(length))
        return Fail("Missing BGNLIB record.");
    // 4 bytes of record head and 12 words of 2 bytes, six for each of the two time stamps.
    // Checking it first also keeps the read below in bounds.
    if (length != 28)
        return Fail("Illegal size of BGNLIB record: " + Dec(length));
    if (!rec_.Read(in_, length) || rec_.Type() != 0x01 || rec_.DataType() != 0x02)
        return Fail("Missing BGNLIB record.");
    AppendTextLine("0102 BGNLIB");
    // Six words from `first` on: 99, 3, 7, 9, 5, 0 print as "99-03-07 09:05:00". The second stamp
    // starts at word 7.
    auto stamp = [&](int first) {
        return Dec2(rec_.Word(first)) + "-" + Dec2(rec_.Word(first + 1)) + "-" + Dec2(rec_.Word(first + 2)) + " "
               + Dec2(rec_.Word(first + 3)) + ":" + Dec2(rec_.Word(first + 4)) + ":" + Dec2(rec_.Word(first + 5));
    };
    AppendTextLine("     Last mod. date/time:   " + stamp(1));
    AppendTextLine("     Last access date/time: " + stamp(7));

    // The length is tested before the read, as TRecord::Read needs; 4 is a record without data.
    if (!in_.ReadLength(length) || length < 4 || !rec_.Read(in_, length) || rec_.Type() != 0x02
        || rec_.DataType() != 0x06)
        return Fail("Missing LIBNAME record.");
    AppendTextLine("0206 LIBNAME, Library name: " + rec_.Name());

    bool units = false;
    // Records between LIBNAME and UNITS are listed and skipped. The loop leaves with UNITS still
    // in rec_ for the lines below; running out of data leaves `units` false.
    while (in_.ReadLength(length) && length >= 4 && rec_.Read(in_, length)) {
        if (rec_.Type() == 0x03 && rec_.DataType() == 0x05) {
            units = true;
            break;
        }
        AppendTextLine(HexBlank(rec_.Type()) + HexBlank(rec_.DataType()) + " (Ignored by Vorant)");
    }
    if (!units)
        return Fail("Missing UNITS record.");
    const double userUnits = rec_.Real8(2);
    const double meters = rec_.Real8(10);
    AppendTextLine("0305 UNITS");
    AppendTextLine("     Database unit in user-units: " + Sci(userUnits));
    AppendTextLine("     Database unit in meters:     " + Sci(meters));
    // Needed before the main loop, where widths, path extensions and coordinates are scaled. For
    // 1e-9 m the quotient is 0.1, as ten units make 10 nm.
    tenNm_ = meters / 1e-8;
    um_ = tenNm_ * 0.01;
    return true;
}

// A record that begins an element; returns its banner.
std::string TDecoder::Element(uint8_t type, const char* banner)
{
    elementKind_ = type;
    // A new element may have its own layer and type value; without the reset its first LAYER would
    // count as a duplicate.
    layerSeen_ = -1;
    typeSeen_ = -1;
    return banner;
}

std::string TDecoder::Layer(bool& mark)
{
    std::string s;
    if (layerSeen_ >= 0) {
        s = "(duplicate) ";
        // The box appears at once, while the record line, with "(duplicate)" in it, follows when
        // Step writes its lines.
        ShowErrorBox("Duplicate LAYER record.");
        stop_ = true;
    }
    const int layer = rec_.Word(1);
    if (layer == 0) {
        s += "index: 0 (will be renumbered in Vorant 2.x)";
        mark = true;
        layerSeen_ = 0;
    } else if (layer <= 255) {
        s += "index: " + Dec(layer);
        layerSeen_ = layer;
    } else {
        s += "index: " + Dec(layer) + " (interpreted as 255 by Vorant 2.x)index: 255";
        mark = true;
        layerSeen_ = 255;
    }
    return s;
}

std::string TDecoder::Coordinates(bool& mark) const
{
    // Each point is two 4-byte numbers: a size of 18 is 2 type bytes and 2 points. The size test
    // keeps the subtraction from wrapping.
    const size_t points = rec_.Size() >= 2 ? (rec_.Size() - 2) / 8 : 0;
    if (points >= 2)
        return Dec(static_cast<int64_t>(points)) + " points";
    if (points == 0) {
        mark = true;
        return "0 points";
    }
    const std::string xy = "(" + Fixed2(static_cast<double>(RoundToInt(rec_.Int32(2) * um_))) + ","
                           + Fixed2(static_cast<double>(RoundToInt(rec_.Int32(6) * um_))) + ")";
    // What a single point means depends on the element: normal for a reference or a text, too few
    // for a boundary, path, box or array. Outside an element the kind is 0 and falls to the
    // default.
    switch (elementKind_) {
    case 0x08:
    case 0x09:
    case 0x2D:
        mark = true;
        return "only 1 node: " + xy;
    case 0x0A:
        return "position: " + xy;
    case 0x0B:
        mark = true;
        return "array, only 1 node: " + xy;
    case 0x0C:
        return "position: " + xy + ", ignored by Vorant";
    case 0x15:
        mark = true;
        return "position: " + xy + ", ignored by Vorant";
    default:
        mark = true;
        return "unknown element, ignored by Vorant";
    }
}

// Decodes one record of the main loop; false when the dump ends.
bool TDecoder::Step()
{
    int length = 0;
    // The end of the file, a length below 4 and a cut-off record all end the dump here without a
    // line.
    if (!in_.ReadLength(length) || length < 4 || !rec_.Read(in_, length))
        return false;

    const uint8_t type = rec_.Type();
    const uint8_t dataType = rec_.DataType();
    std::string text;
    std::string banner;
    // A marked record prints '>' instead of a blank between its code and its text.
    bool mark = false;
    bool recordLine = true;
    std::vector<std::string> after;   // lines after the record line
    std::string box;                  // error box after the lines

    // The element types share one slot; a second value in one element stops.
    auto typeValue = [&](const char* duplicateBox) {
        // The box comes before the record's own line. The new value replaces the old one and is
        // still printed, then the dump stops.
        if (typeSeen_ >= 0) {
            ShowErrorBox(duplicateBox);
            stop_ = true;
        }
        typeSeen_ = rec_.Word(1);
        return typeSeen_;
    };

    // The cases mostly collect text, banner and messages; the lines are written in one place after
    // the switch, so their order is the same for all types.
    switch (type) {
    case 0x00:
        // HEADER, BGNLIB, LIBNAME and UNITS belong to Prologue, so meeting one of them again here
        // is an error that stops the dump.
        text = "HEADER";
        mark = true;
        box = "Unexpected HEADER record.";
        stop_ = true;
        break;
    case 0x01:
        text = "BGNLIB";
        mark = true;
        box = "Unexpected BGNLIB record.";
        stop_ = true;
        break;
    case 0x02:
        text = "LIBNAME";
        mark = true;
        box = "Unexpected LIBNAME record.";
        stop_ = true;
        break;
    case 0x03:
        text = "UNITS";
        mark = true;
        box = "Unexpected UNITS record.";
        stop_ = true;
        break;
    case 0x04:
        text = "ENDLIB";
        banner = "#====END OF LIBRARY======================================#";
        // The regular end. Bytes after ENDLIB, such as tape padding, are not read.
        stop_ = true;
        break;
    case 0x05:
        text = "BGNSTR";
        banner = "#====BEGIN OF NEW STRUCTURE DEFINITION===================#";
        // Structures cannot nest, so a second BGNSTR means that the ENDSTR before it is missing.
        if (structureOpen_) {
            after.push_back("     Missing ENDSTR record!");
            box = "Missing ENDSTR record.";
            stop_ = true;
        } else {
            structureOpen_ = true;
        }
        break;
    case 0x06:
    case 0x12: {
        // A structure's own name and the name in a reference are checked and cleaned alike; they
        // differ in wording and in where the group note goes.
        const bool sname = type == 0x12;
        // 06 is the data type for character strings. With another one there is no name to show, so
        // the message takes the place of the record line.
        if (dataType != 0x06) {
            recordLine = false;
            box = sname ? "SNAME record without data." : "STRNAME record without data.";
            after.push_back(box);
            stop_ = true;
            break;
        }
        const std::string name = StructureName(rec_);
        if (sname) {
            text = "SNAME, name: " + name;
            if (StartsWith(name, GroupPrefix))
                text += " (Vorant group with index: " + Dec(GroupIndex(name)) + ")";
        } else {
            text = "STRNAME, structure name: " + name;
            if (name == TopSymbolName) {
                after.push_back("     Vorant will recognize this as the top symbol");
                structureOpen_ = true;
            } else if (StartsWith(name, GroupPrefix)) {
                after.push_back("     Vorant group with index: " + Dec(GroupIndex(name)));
            }
        }
        break;
    }
    case 0x07:
        text = "ENDSTR";
        if (!structureOpen_) {
            box = "ENDSTR record without BGNSTR.";
            after.push_back(box);
            stop_ = true;
        } else {
            // Closed again, so the next BGNSTR is accepted.
            structureOpen_ = false;
        }
        break;
    case 0x08:
        text = "BOUNDARY";
        banner = Element(type, "-----BEGIN OF NEW ELEMENT: BOUNDARY-----------------------");
        break;
    case 0x09:
        text = "PATH";
        banner = Element(type, "-----BEGIN OF NEW ELEMENT: PATH---------------------------");
        break;
    case 0x0A:
        text = "SREF";
        banner = Element(type, "-----BEGIN OF NEW ELEMENT: STRUCTURE REFERENCE------------");
        break;
    case 0x0B:
        text = "AREF";
        banner = Element(type, "-----BEGIN OF NEW ELEMENT: ARRAY--------------------------");
        break;
    case 0x0C:
        text = "TEXT";
        mark = true;
        banner = Element(type, "-----BEGIN OF NEW ELEMENT: TEXT---------------------------");
        break;
    case 0x0D:
        text = "LAYER, " + Layer(mark);
        break;
    case 0x0E: {
        // Has to be read before typeValue, which sets typeSeen_ and would make each value look
        // like a duplicate.
        const bool duplicate = typeSeen_ >= 0;
        const int value = typeValue("Duplicate DATATYPE record.");
        text = std::string("DATATYPE, ") + (duplicate ? "(duplicate) " : "") + Dec(value);
        break;
    }
    case 0x0F:
        // Printed in steps of 10 nm: a width of 250 with a unit of 1 nm gives 25.
        text = "WIDTH, value: " + Dec(RoundToInt(rec_.Int32(2) * tenNm_));
        break;
    case 0x10:
        text = "XY, " + Coordinates(mark);
        break;
    case 0x11:
        text = "ENDEL";
        // An XY record after this no longer belongs to an element, and Coordinates reports a
        // single point there as unknown.
        elementKind_ = 0;
        break;
    case 0x13:
        text = "COLROW, columns: " + Dec(rec_.Word(1)) + ", rows: " + Dec(rec_.Word(2));
        break;
    case 0x14:
        text = "TEXTNODE (not used in GDS-II)";
        banner = "-----BEGIN OF NEW ELEMENT: TEXTNODE-----------------------";
        break;
    case 0x15:
        text = "NODE";
        mark = true;
        banner = Element(type, "-----BEGIN OF NEW ELEMENT: NODE---------------------------");
        break;
    case 0x16:
        text = "TEXTTYPE " + Dec(typeValue("Duplicate TEXTTYPE record."));
        break;
    case 0x17:
        text = "PRESENTATION (ignored)";
        break;
    case 0x18:
        text = "SPACING (ignored)";
        break;
    case 0x19:
        text = "STRING (ignored)";
        break;
    case 0x1A: {
        text = "STRANS";
        // The flags are a 16-bit word, high byte first: its top bit is the reflection, bits 0x04
        // and 0x02 of the low byte are absolute magnification and angle. The last two are marked.
        if (rec_.Byte(2) & 0x80)
            text += ", reflected";
        if (rec_.Byte(3) & 0x04) {
            text += ", absolute magnification";
            mark = true;
        }
        if (rec_.Byte(3) & 0x02) {
            text += ", absolute angle";
            mark = true;
        }
        break;
    }
    case 0x1B:
        text = "MAG, magnification factor: " + Gen(rec_.Real8(2));
        break;
    case 0x1C:
        text = "ANGLE, rotation-angle: " + Gen(rec_.Real8(2)) + " degrees";
        break;
    case 0x1D:
        text = "UINTEGER (ignored by Vorant)";
        break;
    case 0x1E:
        text = "USTRING (ignored by Vorant)";
        break;
    case 0x21:
        text = "PATHTYPE " + Dec(rec_.Word(1));
        break;
    case 0x2A:
        text = "NODETYPE " + Dec(typeValue("Duplicate NODETYPE record."));
        break;
    case 0x2D:
        text = "BOX";
        banner = Element(type, "-----BEGIN OF NEW ELEMENT: BOX----------------------------");
        break;
    case 0x2E:
        text = "BOXTYPE " + Dec(typeValue("Duplicate BOXTYPE record."));
        break;
    case 0x30:
    case 0x31:
        // The editor moves a path's ends by these (path type 4).
        text = std::string(type == 0x30 ? "BGNEXTN" : "ENDEXTN") + ", value: "
            + Dec(RoundToInt(rec_.Int32(2) * tenNm_));
        break;
    default: {
        // The records the editor ignores, each marked.
        static const char* const ignored[] = {
            "REFLIBS (ignored by Vorant)",                                        // 1F
            "FONTS (ignored by Vorant)",                                          // 20
            nullptr,                                                              // 21 PATHTYPE
            "GENERATIONS (ignored by Vorant)",                                    // 22
            "ATTRTABLE (name of attribute definition file, ignored by Vorant)",   // 23
            "STYPTABLE (unreleased feature, ignored by Vorant)",                  // 24
            "STRTYPE (unreleased feature, ignored by Vorant)",                    // 25
            "ELFLAGS (ignored by Vorant)",                                        // 26
            "ELKEY (unreleased feature, ignored by Vorant)",                      // 27
            "LINKTYPE (unreleased feature, ignored by Vorant)",                   // 28
            "LINKKEYS (unreleased feature, ignored by Vorant)",                   // 29
            nullptr,                                                              // 2A NODETYPE
            "PROPATTR (ignored by Vorant)",                                       // 2B
            "PROPVALUE (ignored by Vorant)",                                      // 2C
            nullptr,                                                              // 2D BOX
            nullptr,                                                              // 2E BOXTYPE
            "PLEX (ignored by Vorant)",                                           // 2F
            nullptr,                                                              // 30 BGNEXTN
            nullptr,                                                              // 31 ENDEXTN
            "TAPENUM (ignored by Vorant)",                                        // 32
            "TAPECODE (ignored by Vorant)",                                       // 33
            "STRCLASS (ignored by Vorant)",                                       // 34
            "RESERVED (ignored by Vorant)",                                       // 35
            "FORMAT (ignored by Vorant)",                                         // 36
            "MASK (ignored by Vorant)",                                           // 37
            "ENDMASKS (ignored by Vorant)",                                       // 38
            "LIBDIRSIZE (ignored by Vorant)",                                     // 39
            "SRFNAME (ignored by Vorant)",                                        // 3A
            "LIBSECUR (ignored by Vorant)",                                       // 3B
        };
        // The table is indexed from 0x1F, so its order must follow the codes: 0x2B is entry 12,
        // PROPATTR. The null entries keep the places of types with a case of their own above.
        if (type >= 0x1F && type <= 0x3B && ignored[type - 0x1F])
            text = ignored[type - 0x1F];
        else
            text = "Unrecognized record!";
        mark = true;
        break;
    }
    }

    // The banner comes before its record, notes come after it, and the box is last, so the text is
    // complete up to this record when the box opens.
    if (!banner.empty())
        AppendTextLine(banner);
    if (recordLine)
        AppendTextLine(HexZero(type) + HexZero(dataType) + (mark ? ">" : " ") + text);
    for (const std::string& line : after)
        AppendTextLine(line);
    if (!box.empty())
        ShowErrorBox(box);
    // Tested at the very end so that the record that stops the dump is still shown.
    return !stop_;
}

} // namespace

// ------------------------------------------------------------ numbers

uint16_t ReadBigEndian16(const uint8_t* b)
{
    // The bytes 01 2C give 1 * 256 + 44 = 300.
    return static_cast<uint16_t>((b[0] << 8) | b[1]);
}

int32_t ReadBigEndian32(const uint8_t* b)
{
    // Put together unsigned, since shifting a high byte into the sign bit of an int is best
    // avoided. The cast then gives the negative numbers: FF FF FF FE is -2.
    const uint32_t u = (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | uint32_t(b[3]);
    return static_cast<int32_t>(u);
}

// Reads the GDS-II real: a sign bit, a 7-bit power of 16 with 64 added, and a 7-byte fraction. 41
// 10 followed by zeros gives m = 16 / 256 = 0.0625 and e = 65, so 0.0625 * 16 = 1.
double DecodeGDSReal8(const uint8_t* b)
{
    double m = 0;
    // From the last byte to the first, so that the small parts are added before the large ones and
    // each byte ends up divided by its own power of 256.
    for (int i = 7; i >= 1; --i)
        m = (m + b[i]) / 256.0;
    const int e = b[0] & 0x7F;
    // m holds b1/256 + ..., the mantissa times 1/256: scale by 16^(e-64).
    const double v = std::ldexp(m, 4 * (e - 64));
    return (b[0] & 0x80) ? -v : v;
}

int64_t RoundToInt(double value)
{
    // Beyond the 64-bit range (or NaN) llround has no defined answer.
    if (std::isnan(value))
        return 0;
    if (value >= 9.2e18)
        return std::numeric_limits<int64_t>::max();
    if (value <= -9.2e18)
        return std::numeric_limits<int64_t>::min();
    // Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
    return std::llround(value);
}

// ------------------------------------------------------------ dump text

TDumpText& DumpText()
{
    // The live text, not a copy. Its block may move with the next AppendTextLine and is gone after
    // FreeText, so pointers into it must not be kept.
    return gText;
}

TDumpCallbacks SetDumpCallbacks(TDumpCallbacks callbacks)
{
    // Hands back the previous set, so a caller can put it in place again later.
    return std::exchange(gCallbacks, std::move(callbacks));
}

void ShowErrorBox(const std::string& text)
{
    if (gCallbacks.errorBox)
        gCallbacks.errorBox(text);
}

void AppendTextLine(const std::string& text)
{
    // Counts the line break but not the closing NUL.
    const size_t n = text.size() + 1;
    if (!gText.block) {
        gText.block = static_cast<char*>(std::calloc(DumpTextStep, 1));
        if (!gText.block)
            return;
        gText.capacity = DumpTextStep;
    }
    // The '>=' leaves one byte beyond the line for the NUL, so the block can be read as a C string
    // after each call.
    if (gText.used + n >= gText.capacity) {
        const size_t bigger = gText.capacity + DumpTextStep;
        // The result goes into its own pointer first: when realloc fails, the old block is still
        // valid and must not be lost.
        if (char* p = static_cast<char*>(std::realloc(gText.block, bigger))) {
            gText.block = p;
            gText.capacity = bigger;
        }
    }
    // Still no room, because realloc failed or the line is longer than one step adds. The line is
    // dropped whole, and text and count stay as they were.
    if (gText.used + n >= gText.capacity)
        return;
    std::memcpy(gText.block + gText.used, text.data(), text.size());
    gText.block[gText.used + text.size()] = '\n';
    // The next line starts on this NUL, as `used` does not include it.
    gText.block[gText.used + n] = '\0';
    gText.used += n;
    ++gText.lineCount;
}

void FreeText()
{
    std::free(gText.block);
    // Clears the pointer along with the counts, so the next AppendTextLine allocates a new block.
    gText = TDumpText{};
}

bool ReadGDSToText(const char16_t* fileName)
{
    // The old dump goes first, even if the new file then cannot be opened; in that case the error
    // message is the only line.
    FreeText();
    std::filesystem::path path;
    std::FILE* f = OpenFile(fileName, path) ? std::fopen(path.c_str(), "rb") : nullptr;
    if (!f)
        return Fail("Cannot open file!");
    // Begins after the file is open, so a failed open shows no hourglass.
    TWaitCursor wait;
    TStream in(f);
    const bool ok = TDecoder(in).Run();
    std::fclose(f);
    return ok;
}

// Writes the text to a temporary file beside the target and renames it into place, so a failed
// write leaves an existing target as it was.
bool SaveTextFile(const char16_t* fileName)
{
    auto fail = [] {
        // Goes to messageBox and not through Fail, so that an error while saving adds no line to
        // the dump itself.
        if (gCallbacks.messageBox)
            gCallbacks.messageBox("Unable to create the file!");
        return false;
    };
    std::filesystem::path target;
    // A name ending in a slash has no file part and is refused here.
    if (!OpenFile(fileName, target) || target.empty() || !target.has_filename())
        return fail();
    // The temporary file must be in the target's own folder, since rename does not work across
    // file systems. A bare file name has no parent, which stands for the current folder.
    std::filesystem::path folder = target.parent_path();
    if (folder.empty())
        folder = ".";
    std::string tmp = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    // mkstemp replaces the six X in place, so `tmp` holds the real name afterwards.
    const int fd = mkstemp(tmp.data());
    if (fd < 0)
        return fail();
    // The mask can only be read by setting it, so it is changed for a moment and put back. This
    // affects the whole process.
    const mode_t mask = umask(0);
    umask(mask);
    // mkstemp makes the file private to its owner. This gives it the rights of an ordinary new
    // file: with a mask of 022 that is 0644.
    bool ok = fchmod(fd, 0666 & ~mask) == 0;
    const char* p = gText.block;
    // Without a block there is nothing to write, and the result is an empty file.
    size_t left = gText.block ? gText.used : 0;
    while (ok && left > 0) {
        // write may take only part of the bytes, so the loop goes on from where it stopped. An
        // interrupted call is repeated; any other error or a count of 0 gives up.
        const ssize_t w = write(fd, p, left);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            ok = false;
            break;
        }
        p += w;
        left -= static_cast<size_t>(w);
    }
    // close stands first so that it runs even after a failed write. Its own error counts too, as
    // some file systems report a failed write only here.
    ok = close(fd) == 0 && ok;
    ok = ok && std::rename(tmp.c_str(), target.c_str()) == 0;
    if (!ok) {
        // The target has not been replaced at this point, so just the temporary file is removed.
        unlink(tmp.c_str());
        return fail();
    }
    return true;
}

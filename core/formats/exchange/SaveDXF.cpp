/*
 * Writes a layout as DXF text: header variables, layer table, one block for each named symbol or
 * variant, then the top symbol's objects as entities. Save settles the unit, the code page and the
 * names before the first block, because the tables and the INSERTs must agree on them, and then
 * walks the object lists, where each object writes itself. The text gathers in output_, which the
 * writers hand to file_ in large pieces. A failed write is not reported on the spot: the long
 * loops end on Stopped, and Commit at the end decides the result.
 */
#include "core/formats/exchange/SaveDXF.h"

#include "components/KtDialogEntries.h"
#include "components/KtDialogs.h"
#include "components/KtFileDialog.h"
#include "core/document/FlattenWalk.h"
#include "core/document/Q5Engine.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/files/SafeFile.h"
#include "core/formats/exchange/DxfCodePage.h"
#include "core/objects/DpArray.h"
#include "core/objects/VorMatrix.h"
#include "core/objects/VorObject.h"
#include "foundation/KtIniAccess.h"
#include "foundation/KtLayer.h"

#include <QString>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <numbers>
#include <set>
#include <string_view>

// Both constructors point this at the new writer, so the latest one wins; an earlier writer is not
// put back when the later one ends.
TSaveDXF* CurrentDXFWriter = nullptr;

namespace {

// A threshold, not a cap: a group is appended whole before the size is tested, so the buffer may
// run a little past it. The constructor reserves 4096 bytes more for that.
constexpr size_t kFlushAt = 262140;
constexpr const char16_t* kSection = u"Dxf";
// The unit the settings file may hold: 0 would divide every coordinate by zero.
constexpr double kMinUnit = 1.0;
// Both bounds apply twice in Save: to the value read from the settings and to the one that comes
// back from the dialog.
constexpr double kMaxUnit = 1e9;

// Also the yardstick for what the user is told: a name that differs from its original only by this
// replacement counts as unchanged.
std::string Underscored(std::string name)
{
    std::replace(name.begin(), name.end(), ' ', '_');
    return name;
}

// The characters DXF readers refuse in table names, beside controls.
bool Forbidden(char c)
{
    // The cast matters where char is signed: bytes of 0x80 and up would be negative there and pass
    // for control characters.
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7F || std::string_view("<>/\\\":;?*|=,`").find(c) !=
                                                                   std::string_view::npos;
}

// Names of tables compare without regard to case.
std::string Folded(const std::string& utf8)
{
    // The result serves only as a key in the sets of taken names and is not written to the file.
    // Going through QString folds letters beyond ASCII as well.
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())).toCaseFolded().toStdString();
}

// Text that the code page cannot hold comes back as the UTF-8 it was. Names that went through
// LegalName for the same page had each multi-byte character tested already.
std::string Encoded(const std::string& utf8, const std::string& codePage)
{
    std::string bytes;
    return dxftext::FromUtf8(utf8, codePage, bytes) ? bytes : utf8;
}

// The empty model and paper space blocks a drawing read from DXF brings
// along: the file has its own, so they are not written again.
bool SpaceBlock(const TQ5Symbol* s)
{
    // Both conditions count: a symbol of such a name that has content is still written, and
    // LegalName turns its asterisk into an underscore, which keeps it apart from the file's own
    // space blocks.
    const QString name = QString::fromStdString(s->Name).toUpper();
    return s->IsEmpty() && (name == QStringLiteral("*MODEL_SPACE") || name.startsWith(QStringLiteral("*PAPER_SPACE")));
}

// The key under which BlockNames files a variant and WriteSymbols and BlockOf look it up, such as
// PSymbol12_3 for symbol 12 and variant 3. The name in the file may carry a suffix if another
// symbol has this one.
std::string VariantName(int symbolIndex, int altIndex)
{
    return "PSymbol" + std::to_string(symbolIndex) + "_" + std::to_string(altIndex);
}

// Gives -1 when data set k has no bounds entry. k must be below NumAltData.
int VariantIndex(const TQ5Symbol* s, uint32_t k)
{
    return s->CExtra().AltBounds && s->CExtra().AltBounds[k] ? s->CExtra().AltBounds[k]->altIndex : -1;
}

// The data set currently shown by a symbol with variants.
int ShownSet(const TQ5Symbol* s)
{
    // The sets are told apart by the address of their data, not by content. When none matches, set
    // 0 is taken as shown.
    for (uint32_t k = 0; k < s->CExtra().NumAltData; ++k)
        if (s->CExtra().AltData[k].data == s->Records().Data())
            return static_cast<int>(k);
    return 0;
}

// The fixed header variables: name, then code and value of each group.
struct THeaderVariable {
    const char* name;
    // Values go out exactly as they stand, padding blanks included, so a value cannot contain the
    // separator bar.
    const char* groups;   // "code=value" pairs separated by '|'
};

// The order is the order in the file. WriteHeader puts the code page in front of $INSBASE, so that
// entry has to stay right behind $ACADVER.
const THeaderVariable kHeader[] = {
    {"$ACADVER", "1=AC1006"},
    {"$INSBASE", "10=0.0|20=0.0"},
    {"$EXTMIN", "10=-150|20=-150"},
    {"$EXTMAX", "10=150|20=150"},
    {"$LIMMIN", "10=0.0|20=0.0"},
    {"$LIMMAX", "10=300.0|20=225.0"},
    {"$VIEWCTR", "10=7.378144|20=4.5"},
    {"$VIEWSIZE", "40=9.0"},
    {"$SNAPMODE", "70=0"},
    {"$SNAPUNIT", "10=1.0|20=1.0"},
    {"$SNAPBASE", "10=0.0|20=0.0"},
    {"$SNAPANG", "50=0.0"},
    {"$SNAPSTYLE", "70=     0"},
    {"$SNAPISOPAIR", "70=     0"},
    {"$GRIDMODE", "70=     0"},
    {"$GRIDUNIT", "10=0.0|20=0.0"},
    {"$ORTHOMODE", "70=     0"},
    {"$REGENMODE", "70=     1"},
    {"$FILLMODE", "70=     1"},
    {"$QTEXTMODE", "70=     0"},
    {"$DRAGMODE", "70=     2"},
    {"$LTSCALE", "40=1.0"},
    {"$OSMODE", "70=     0"},
    {"$ATTMODE", "70=     1"},
    {"$TEXTSIZE", "40=0.2"},
    {"$TRACEWID", "40=0.05"},
    {"$TEXTSTYLE", "7=STANDARD"},
    {"$CLAYER", "8=0"},
    {"$CELTYPE", "6=BYLAYER"},
    {"$CECOLOR", "62=   256"},
    {"$DIMSCALE", "40=1.0"},
    {"$DIMASZ", "40=0.18"},
    {"$DIMEXO", "40=0.0625"},
    {"$DIMDLI", "40=0.38"},
    {"$DIMRND", "40=0.0"},
    {"$DIMDLE", "40=0.0"},
    {"$DIMEXE", "40=0.18"},
    {"$DIMTP", "40=0.0"},
    {"$DIMTM", "40=0.0"},
    {"$DIMTXT", "40=0.18"},
    {"$DIMCEN", "40=0.09"},
    {"$DIMTSZ", "40=0.0"},
    {"$DIMTOL", "70=     0"},
    {"$DIMLIM", "70=     0"},
    {"$DIMTIH", "70=     1"},
    {"$DIMTOH", "70=     1"},
    {"$DIMSE1", "70=     0"},
    {"$DIMSE2", "70=     0"},
    {"$DIMTAD", "70=     0"},
    {"$DIMZIN", "70=     0"},
    {"$DIMBLK", "1="},
    {"$DIMASO", "70=     1"},
    {"$DIMSHO", "70=     0"},
    {"$DIMPOST", "1="},
    {"$DIMAPOST", "1="},
    {"$DIMALT", "70=     0"},
    {"$DIMALTD", "70=     2"},
    {"$DIMALTF", "40=25.4"},
    {"$DIMLFAC", "40=1.0"},
    {"$LUNITS", "70=     2"},
    {"$LUPREC", "70=     4"},
    {"$AXISMODE", "70=     0"},
    {"$AXISUNIT", "10=0.0|20=0.0"},
    {"$SKETCHINC", "40=0.1"},
    {"$FILLETRAD", "40=0.0"},
    {"$AUNITS", "70=     0"},
    {"$AUPREC", "70=     0"},
    {"$MENU", "1=ACAD"},
    {"$ELEVATION", "40=0.0"},
    {"$THICKNESS", "40=0.0"},
    {"$VIEWDIR", "10=0.0|20=0.0|30=0.0"},
    {"$LIMCHECK", "70=     0"},
    {"$BLIPMODE", "70=     1"},
    {"$CHAMFERA", "40=0.0"},
    {"$CHAMFERB", "40=0.0"},
    {"$FASTZOOM", "70=     1"},
    {"$SKPOLY", "70=     0"},
    {"$TDCREATE", "40=2447732.6512363921"},
    {"$TDUPDATE", "40=2447732.6512363921"},
    {"$TDINDWG", "40=0.0000000000"},
    {"$TDUSRTIMER", "40=0.0000000000"},
    {"$USRTIMER", "70=     1"},
    {"$ANGBASE", "50=0.0"},
    {"$ANGDIR", "70=     0"},
    {"$PDMODE", "70=     0"},
    {"$PDSIZE", "40=0.0"},
    {"$PLINEWID", "40=0.0"},
    {"$COORDS", "70=     0"},
    {"$USERI1", "70=     0"},
    {"$USERI2", "70=     0"},
    {"$USERI3", "70=     0"},
    {"$USERI4", "70=     0"},
    {"$USERI5", "70=     0"},
    {"$USERR1", "40=0.0"},
    {"$USERR2", "40=0.0"},
    {"$USERR3", "40=0.0"},
    {"$USERR4", "40=0.0"},
    {"$USERR5", "40=0.0"},
};
// Stops the build when an entry is lost or added by accident; change the number together with the
// table.
static_assert(std::size(kHeader) == 98);

} // namespace

// Without a file the writers never flush, so everything written stays in output_.
TSaveDXF::TSaveDXF() : maxShapes(TFlattenWalk::kMaxShapes)
{
    CurrentDXFWriter = this;
}

TSaveDXF::TSaveDXF(TQ5Layout* layout, TKtFileDialog* dialog, TFormatHost* host)
    : Layout(layout), maxShapes(TFlattenWalk::kMaxShapes), host_(host)
{
    CurrentDXFWriter = this;
    Layers = layout ? layout->Layers : nullptr;
    file_ = std::make_unique<TVorSafeFile>(dialog ? dialog->FileName : std::string());
    output_.reserve(kFlushAt + 4096);
}

TSaveDXF::~TSaveDXF()
{
    // An older writer may be destroyed while a newer one is current; the newer one must then stay.
    if (CurrentDXFWriter == this)
        CurrentDXFWriter = nullptr;
}

void TSaveDXF::Error(const std::string& text)
{
    if (host_)
        host_->Error(text);
    else
        ShowQ6Error(text, 0);
}

void TSaveDXF::Notice(const std::string& text)
{
    if (host_)
        host_->Warning(text);
    else
        ShowQ6Message(text, 3, 0);
}

// Without a file the text is kept, not dropped. The outcome of the write is not looked at here;
// Stopped asks the file for it.
void TSaveDXF::Flush()
{
    if (file_ && !output_.empty()) {
        file_->Write(output_.data(), output_.size());
        output_.clear();
    }
}

// Makes a name fit for a table, character by character, with one underscore for each character
// refused, however many bytes it has. The result is UTF-8 still and need not be unique: "a b" and
// "a_b" both give "a_b", so the callers add suffixes.
std::string TSaveDXF::LegalName(const std::string& utf8, const std::string& codePage)
{
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        // The high bits of the first byte give the length: 0xC3 >> 5 is 6, two bytes; 0xE2 >> 4 is
        // 14, three; 0xF0 >> 3 is 30, four. A stray byte counts as one character and becomes an
        // underscore below.
        const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
        // substr stops at the end of the string, so a character cut short there is not read past.
        const std::string one = utf8.substr(i, n);
        i += n;
        if (n == 1) {
            out += c == ' ' || c >= 0x80 || Forbidden(static_cast<char>(c)) ? '_' : static_cast<char>(c);
            continue;
        }
        std::string bytes;
        // The UTF-8 form is appended, not the converted bytes: comparing and reporting names need
        // UTF-8, and Encoded converts last.
        out += dxftext::FromUtf8(one, codePage, bytes) ? one : std::string("_");
    }
    // An empty name would leave nothing for a block or layer to be referred to by.
    return out.empty() ? std::string("_") : out;
}

// Takes the first page in the list that holds every name whole. If none does, the first page is
// used and LegalName replaces what it lacks. The list must not be empty.
std::string TSaveDXF::CodePageFor(const std::vector<std::string>& utf8Names)
{
    for (const std::string& page : dxftext::WritableCodePages()) {
        bool all = true;
        std::string bytes;
        for (const std::string& name : utf8Names)
            if (!dxftext::FromUtf8(name, page, bytes)) {
                all = false;
                break;
            }
        if (all)
            return page;
    }
    return dxftext::WritableCodePages().front();
}

// Needs codePage_ to be set, since it decides which characters survive. Layers are named in list
// order, so of "Gold" and "GOLD" the first keeps its name and the second becomes "GOLD_1". Each
// name that changed by more than its spaces is added to renamed.
void TSaveDXF::MakeLayerNames(std::vector<std::pair<std::string, std::string>>& renamed)
{
    layerNames_.clear();
    std::set<std::string> taken;
    for (const TQ5Layer* l = Layers; l; l = l->Next) {
        const std::string wanted = LegalName(l->LongName, codePage_);
        std::string name = wanted;
        for (int k = 1; taken.count(Folded(name)); ++k)
            name = wanted + "_" + std::to_string(k);
        taken.insert(Folded(name));
        // Spaces become underscores as always; anything else is told.
        if (name != Underscored(l->LongName))
            renamed.emplace_back(l->LongName, name);
        // Only the stored name is in the bytes of the code page; the taken names and the report
        // stay in UTF-8.
        layerNames_[l->Id] = Encoded(name, codePage_);
    }
}

// Builds the names on first use for callers that write without Save; the list of renamed layers is
// then dropped. The reference stays good until MakeLayerNames runs again.
const std::string& TSaveDXF::LayerName(int layer) const
{
    // Static, so that the reference returned for an unknown layer outlives the call.
    static const std::string none;
    if (layerNames_.empty() && Layers) {
        std::vector<std::pair<std::string, std::string>> renamed;
        const_cast<TSaveDXF*>(this)->MakeLayerNames(renamed);
    }
    const auto named = layerNames_.find(layer);
    return named != layerNames_.end() ? named->second : none;
}

// A group is two lines, the code right-aligned to three places (0 becomes "  0") and the value.
// The value is written untouched, so it must already be in the code page and hold no line break,
// which would shift every later pair.
void TSaveDXF::WriteGroup(int code, const std::string& value)
{
    char buf[16];
    const auto r = std::to_chars(buf, buf + sizeof buf, code);
    const size_t len = static_cast<size_t>(r.ptr - buf);
    if (len < 3)
        output_.append(3 - len, ' ');
    output_.append(buf, r.ptr);
    output_ += "\r\n";
    output_ += value;
    output_ += "\r\n";
    if (file_ && output_.size() >= kFlushAt)
        Flush();
}

namespace {

// The longest "%lf" text: 309 digits of the largest double, sign, point
// and six decimals.
constexpr size_t kRealRoom = 320;

// v as "%lf" writes it (six decimals, rounded from the exact binary value)
// into out, which holds at least kRealRoom characters; answers the end. Most
// values are found from v x 10^6 in integers: that product is off from the
// exact one by far less than 2^-10 below 2^40, so only a fraction within
// 2^-10 of a half needs the exact conversion.
char* FixedSix(char* out, double v)
{
    // For 1.5 this is 1500000: the whole part is 1 and the decimals 500000, giving "1.500000".
    // Infinities and NaN fail the comparison below and take the general conversion.
    const double r = v * 1e6;
    if (std::fabs(r) < 0x1p40) {
        // Below 2^40 the conversions are exact: the floor without a call.
        int64_t whole = static_cast<int64_t>(r);
        // The cast cuts towards zero, so a negative value with a fraction needs one step down:
        // -2.25 gives -2, then -3, and a fraction of 0.75, which rounds back up to -2.
        if (static_cast<double>(whole) > r)
            --whole;
        const double frac = r - static_cast<double>(whole);
        if (std::fabs(frac - 0.5) > 0x1p-10) {
            const int64_t n = whole + (frac > 0.5 ? 1 : 0);
            const uint64_t u = n < 0 ? static_cast<uint64_t>(-n) : static_cast<uint64_t>(n);
            static constexpr char kPairs[] = "00010203040506070809101112131415161718192021222324"
                                             "25262728293031323334353637383940414243444546474849"
                                             "50515253545556575859606162636465666768697071727374"
                                             "75767778798081828384858687888990919293949596979899";
            // "%lf" keeps the sign of a negative value that rounds to zero.
            if (v < 0)
                *out++ = '-';
            // The whole part (below 1.1e6), then the six decimals, two
            // digits at a time from the right.
            auto whole6 = static_cast<uint32_t>(u / 1000000);
            // The length must be known first because the digits are filled in from the right.
            // Seven is enough: 2^40 millionths are about 1099511.
            const int digits = whole6 < 10 ? 1 : whole6 < 100 ? 2 : whole6 < 1000 ? 3 : whole6 < 10000 ? 4
                             : whole6 < 100000 ? 5 : whole6 < 1000000 ? 6 : 7;
            char* d = out + digits;
            // From here out marks the end of the whole part, where the decimal point goes, while d
            // walks back over the digits.
            out = d;
            // 12345 puts down 45, then 23, and leaves 1 for the single digit after the loop.
            while (whole6 >= 100) {
                d -= 2;
                std::memcpy(d, kPairs + 2 * (whole6 % 100), 2);
                whole6 /= 100;
            }
            if (whole6 >= 10)
                std::memcpy(d - 2, kPairs + 2 * whole6, 2);
            else
                d[-1] = static_cast<char>('0' + whole6);
            // The decimals keep their leading zeros because all three pairs are written: 1234
            // splits into 0 and 1234 and gives 00, 12, 34.
            const auto part = static_cast<uint32_t>(u % 1000000);
            const uint32_t high = part / 10000, low = part % 10000;
            *out = '.';
            std::memcpy(out + 1, kPairs + 2 * high, 2);
            std::memcpy(out + 3, kPairs + 2 * (low / 100), 2);
            std::memcpy(out + 5, kPairs + 2 * (low % 100), 2);
            // One point and six decimals.
            return out + 7;
        }
    }
    // Adding 0 turns -0 into 0.
    const auto r6 = std::to_chars(out, out + kRealRoom, v + 0.0, std::chars_format::fixed, 6);
    // With kRealRoom characters there is room for any finite double; the zero below only makes
    // sure that the line still holds a number.
    if (r6.ec == std::errc())
        return r6.ptr;
    std::memcpy(out, "0.000000", 8);
    return out + 8;
}

} // namespace

// Adds neither a line end nor a flush; the caller does both.
void TSaveDXF::AppendReal(double v)
{
    char buf[kRealRoom];
    output_.append(buf, FixedSix(buf, v));
}

// The same layout as WriteGroup, but the digits go to the buffer without a string in between. The
// unit is not applied here: lengths must be divided by the caller, while scales and angles go in
// as they are.
void TSaveDXF::WriteDouble(int code, double v)
{
    char buf[16];
    const auto r = std::to_chars(buf, buf + sizeof buf, code);
    const size_t len = static_cast<size_t>(r.ptr - buf);
    if (len < 3)
        output_.append(3 - len, ' ');
    output_.append(buf, r.ptr);
    output_ += "\r\n";
    AppendReal(v);
    output_ += "\r\n";
    if (file_ && output_.size() >= kFlushAt)
        Flush();
}

void TSaveDXF::WriteInteger(int code, int v)
{
    WriteGroup(code, std::to_string(v));
}

// xy holds n pairs in layout units, and bulges, when given, one value for each vertex. A closed
// outline ends on its first point in the file: a square given as four points gets a fifth vertex,
// one that already repeats its first point is written as it is.
void TSaveDXF::WritePolyline(const double* xy, int n, int closed, int layer, const double* bulges)
{
    // The groups before the vertices are the same for every polyline but
    // for the layer and the closed flag (an open centre line flagged closed
    // would come back as an outline).
    constexpr std::string_view start = "  0\r\nPOLYLINE\r\n  8\r\n";
    // Group 66 announces that vertices follow; the zero point is a placeholder the format expects.
    constexpr std::string_view rest = "\r\n  6\r\nCONTINUOUS\r\n 66\r\n1\r\n 10\r\n0.0\r\n 20\r\n0.0\r\n 70\r\n";
    output_ += start;
    output_ += LayerName(layer);
    output_ += rest;
    output_ += closed ? "1\r\n" : "0\r\n";
    // The vertices are most of a file: each goes to the buffer in one piece.
    // Their layer is the polyline's, which every reader takes for them.
    constexpr std::string_view head = "  0\r\nVERTEX\r\n 10\r\n";
    const auto vertex = [&](double x, double y, double bulge) {
        // Room for three numbers of any size and the 34 characters of fixed text around them.
        char numbers[3 * kRealRoom + 64];
        std::memcpy(numbers, head.data(), head.size());
        char* p = FixedSix(numbers + head.size(), x / Unit);
        constexpr std::string_view between = "\r\n 20\r\n", bulgeGroup = "\r\n 42\r\n";
        std::memcpy(p, between.data(), between.size());
        p = FixedSix(p + between.size(), y / Unit);
        // A bulge belongs to the segment that starts at its vertex, and leaving it out means a
        // straight one. It is a ratio, so it is not divided by the unit.
        if (bulge != 0) {
            std::memcpy(p, bulgeGroup.data(), bulgeGroup.size());
            p = FixedSix(p + bulgeGroup.size(), bulge);
        }
        *p++ = '\r';
        *p++ = '\n';
        output_.append(numbers, p);
        // Tested at each vertex, so that a very long polyline does not pile up in memory.
        if (file_ && output_.size() >= kFlushAt)
            Flush();
    };
    for (int i = 0; i < n; ++i)
        vertex(xy[2 * i], xy[2 * i + 1], bulges ? bulges[i] : 0.0);
    // The comparison is exact: an end that misses the start by the smallest amount still gets the
    // closing vertex, which is straight.
    if (closed && n > 1 && (xy[2 * (n - 1)] != xy[0] || xy[2 * (n - 1) + 1] != xy[1]))
        vertex(xy[0], xy[1], 0.0);
    // Ends the vertex list that group 66 opened; without it a reader would go on looking for
    // vertices.
    WriteGroup(0, "SEQEND");
}

// v holds the centre x and y and the radius, all in layout units.
void TSaveDXF::WriteCircle(const double* v, int layer)
{
    WriteGroup(0, "CIRCLE");
    WriteGroup(8, LayerName(layer));
    WriteGroup(6, "CONTINUOUS");
    WriteDouble(10, v[0] / Unit);
    WriteDouble(20, v[1] / Unit);
    WriteDouble(40, v[2] / Unit);
}

// Uses the name BlockNames gave the index. Without one, as when BlockNames has not run, the
// symbol's own name serves; an empty space block is passed over, since no block is written for it.
void TSaveDXF::WriteSymbol(int index, const TVorMatrix* m)
{
    const auto named = indexNames_.find(index);
    if (named != indexNames_.end()) {
        WriteSymbol(named->second, m);
        return;
    }
    if (const TQ5Symbol* s = Layout ? Layout->FindSymbol(index) : nullptr)
        if (!SpaceBlock(s))
            WriteSymbol(s->Name, m);
}

// Variants are called by their PSymbol name, which may have been changed to keep it unique; any
// other name only has its spaces replaced.
std::string TSaveDXF::BlockOf(const std::string& name) const
{
    const auto variant = variantNames_.find(name);
    return variant != variantNames_.end() ? variant->second : Underscored(name);
}

void TSaveDXF::WriteSymbol(const std::string& name, const TVorMatrix* m)
{
    WriteGroup(0, "INSERT");
    WriteGroup(8, "0");
    WriteGroup(2, BlockOf(name));
    double sx, sy, angle, dx, dy;
    m->Decompose(sx, sy, angle, dx, dy);
    WriteDouble(10, dx / Unit);
    WriteDouble(20, dy / Unit);
    WriteGroup(30, "0.0");
    // Factors within 0.00001 of one are written as exactly one, so that rounding in the matrix
    // does not show up as a scale. The signs are kept, since they carry mirroring: -1.0000001
    // becomes -1.0.
    if (std::fabs(std::fabs(sx) - 1) > 1e-5 || std::fabs(std::fabs(sy) - 1) > 1e-5) {
        WriteDouble(41, sx);
        WriteDouble(42, sy);
    } else {
        WriteGroup(41, sx < 0 ? "-1.0" : "1.0");
        WriteGroup(42, sy < 0 ? "-1.0" : "1.0");
    }
    // The angle is in radians and DXF wants degrees. A missing group 50 means no rotation.
    if (angle != 0)
        WriteDouble(50, angle * 180 / std::numbers::pi);
}

void TSaveDXF::WriteArray(int index, int columns, int rows, double x0, double y0, double x1, double y1, double x2,
                          double y2, double magnification, double angle)
{
    const auto named = indexNames_.find(index);
    if (named != indexNames_.end()) {
        WriteArray(named->second, columns, rows, x0, y0, x1, y1, x2, y2, magnification, angle);
        return;
    }
    if (const TQ5Symbol* s = Layout ? Layout->FindSymbol(index) : nullptr)
        if (!SpaceBlock(s))
            WriteArray(s->Name, columns, rows, x0, y0, x1, y1, x2, y2, magnification, angle);
}

// Writes one INSERT for each element. The second and third points lie a full number of steps from
// the first: with x0 = 0, x1 = 3000 and three columns the step is 1000, and the elements stand at
// 0, 1000 and 2000, not at 3000.
void TSaveDXF::WriteArray(const std::string& name, int columns, int rows, double x0, double y0, double x1,
                          double y1, double x2, double y2, double magnification, double angle)
{
    if (magnification == 0)
        return;
    // Counts of zero or less become one, which also keeps the divisions below from dividing by
    // zero.
    columns = std::max(columns, 1);
    rows = std::max(rows, 1);
    const double cx = (x1 - x0) / columns, cy = (y1 - y0) / columns;
    const double rx = (x2 - x0) / rows, ry = (y2 - y0) / rows;
    TVorMatrix m;
    // Only y takes the sign, so a negative magnification mirrors as well as scales.
    m.Scale(0, 0, std::fabs(magnification), magnification);
    m.Rotate(0, 0, angle);
    // The file is asked once a column, so after a failure the rest of the current column still
    // runs.
    for (int i = 0; i < columns && !Stopped(); ++i)
        for (int j = 0; j < rows; ++j) {
            // Worked out from the indices each time rather than summed up, so that rounding errors
            // do not grow along the array.
            m.dx = x0 + i * cx + j * rx;
            m.dy = y0 + i * cy + j * ry;
            WriteSymbol(name, &m);
        }
}

// Names the blocks in three passes: symbols whose names can stay, the remaining symbols, then the
// variants. With symbols "A B" and "A_B" the second keeps its name whatever the order, and the
// first becomes "A_B_1". The top symbol is left out because its objects become entities, not a
// block.
void TSaveDXF::BlockNames(const TQ5Layout* layout, std::map<int, std::string>& byIndex,
                          std::map<std::string, std::string>& variants,
                          const std::function<void(const std::string&)>& error,
                          std::vector<std::pair<std::string, std::string>>* renamed, const std::string& codePage)
{
    byIndex.clear();
    variants.clear();
    if (!layout || !layout->Symbols)
        return;
    // Names that are legal as they are keep them; the others and the
    // variants take what is left.
    std::set<std::string> taken = {Folded("*MODEL_SPACE"), Folded("*PAPER_SPACE")};
    // insert comes last in the condition, so a name is taken only if it is legal as it is. Of two
    // names that differ only in case the second fails here and gets a suffix in the next pass.
    for (const TQ5Symbol* s = layout->Symbols->Next; s; s = s->Next)
        if (!SpaceBlock(s) && LegalName(s->Name, codePage) == s->Name && taken.insert(Folded(s->Name)).second)
            byIndex[s->Index] = Encoded(s->Name, codePage);
    // Takes the first free name of wanted, wanted_1, wanted_2 and so on, and marks it as taken at
    // once.
    const auto unique = [&](const std::string& wanted) {
        std::string name = wanted;
        for (int k = 1; taken.count(Folded(name)); ++k)
            name = wanted + "_" + std::to_string(k);
        taken.insert(Folded(name));
        return name;
    };
    for (const TQ5Symbol* s = layout->Symbols->Next; s; s = s->Next) {
        if (byIndex.count(s->Index) || SpaceBlock(s))
            continue;
        const std::string underscored = Underscored(s->Name);
        const std::string wanted = LegalName(s->Name, codePage);
        // Decides how a change is told: a clash caused by spaces goes to error, while other
        // changes, and legal names that another symbol had already taken, go to renamed.
        const bool spacesOnly = wanted == underscored;
        if (spacesOnly && wanted != s->Name && (taken.count(Folded(wanted)) || layout->FindSymbol(wanted)) && error)
            error("The symbol name:\n'" + s->Name.substr(0, 100) +
                  "'\ncontains spaces which need to be replaced by underscores.\nThe resulting name is already in "
                  "use by another symbol!");
        const std::string name = unique(wanted);
        // Spaces become underscores as always; anything else is told.
        if (renamed && (!spacesOnly || wanted == s->Name))
            renamed->emplace_back(s->Name, name);
        byIndex[s->Index] = Encoded(name, codePage);
    }
    // Starts at 1 because data set 0 is written under the symbol's own name.
    for (const TQ5Symbol* s = layout->Symbols->Next; s; s = s->Next)
        for (uint32_t k = 1; k < s->CExtra().NumAltData; ++k) {
            const std::string name = VariantName(s->Index, VariantIndex(s, k));
            variants[name] = unique(name);
        }
}

void TSaveDXF::Progress()
{
    ++written_;
    if (!Layout || !Layout->OnProgress || total_ <= 0)
        return;
    // Held at 100 because total_ counts only the shown data set of each symbol, while all sets of
    // a symbol with variants are written.
    const int percent = static_cast<int>(std::min<int64_t>(written_ * 100 / total_, 100));
    if (percent != percent_) {
        percent_ = percent;
        Layout->OnProgress(Layout, percent);
    }
}

// Counts what would be written without expanding the hierarchy: each symbol's objects once, an
// array as columns times rows. It stops soon after passing limit, so a result above limit is only
// a lower bound. With a layer given, objects that need no layer still count.
uint64_t TSaveDXF::CountEntities(uint64_t limit, int layer, uint64_t* inserts) const
{
    uint64_t placed = 0;
    if (inserts)
        *inserts = 0;
    if (!Layout)
        return 0;
    uint64_t n = 0;
    const auto count = [&](const TVorObject* first) {
        for (const TVorObject* r = first; r && r->Length() && n <= limit; r = r->NextObject()) {
            if (layer >= 0 && r->NeedsLayer() && r->GetLayer() != layer)
                continue;
            uint64_t entities = 1;
            if (r->Kind() == okArray) {
                const auto* array = static_cast<const TDpArray*>(r);
                // Widened before multiplying: 100000 columns by 100000 rows is 10^10, more than an
                // int holds.
                entities = static_cast<uint64_t>(std::max(array->Columns(), 1)) *
                           static_cast<uint64_t>(std::max(array->Rows(), 1));
            }
            n += entities;
            if (r->Kind() == okArray || r->Kind() == okSymbol)
                placed += entities;
        }
    };
    for (const TQ5Symbol* s = Layout->Symbols; s && n <= limit; s = s->Next) {
        if (s->CExtra().NumAltData <= 1) {
            count(s->GetObjectList());
            continue;
        }
        // Every data set becomes a block of its own, so all of them count, not just the one shown.
        for (uint32_t k = 0; k < s->CExtra().NumAltData; ++k) {
            const TVorObjectList& set = s->CExtra().AltData[k];
            count(set.count && set.data ? reinterpret_cast<const TVorObject*>(set.data) : nullptr);
        }
    }
    if (inserts)
        *inserts = placed;
    return n;
}

// An empty answer means the file may be written. With a bound of 100, 150 placements and 10 shapes
// blame the placements, 30 and 130 the shapes, and 60 of each the two together. inserts must be
// part of entities, or the subtraction would wrap.
std::string TSaveDXF::Refusal(uint64_t entities, uint64_t inserts, const std::string& what) const
{
    if (entities <= maxShapes)
        return {};
    // Each placement is an INSERT of its own: the count names what fills it.
    if (inserts > maxShapes)
        return TooManyToWrite(maxShapes, what, "symbol placements");
    if (entities - inserts > maxShapes)
        return TooManyShapes(maxShapes, what);
    return TooManyToWrite(maxShapes, what, "shapes and symbol placements");
}

bool TSaveDXF::Stopped() const
{
    return file_ && file_->Failed();
}

// Writes the data set that is selected at the moment, which is why WriteSymbols switches sets
// around it. The list ends at a null or zero-length record.
void TSaveDXF::WriteSymbolDef(TQ5Symbol* symbol)
{
    for (const TVorObject* r = symbol->GetObjectList(); r && r->Length() && !Stopped(); r = r->NextObject()) {
        Progress();
        r->WriteDXF();
    }
}

void TSaveDXF::WriteHeader()
{
    WriteGroup(0, "SECTION");
    WriteGroup(2, "HEADER");
    for (const THeaderVariable& v : kHeader) {
        // The code page of the names follows the release.
        if (v.name == std::string_view("$INSBASE")) {
            // The names in the tables are bytes of this page; a reader needs it to decode them.
            WriteGroup(9, "$DWGCODEPAGE");
            WriteGroup(3, codePage_);
        }
        WriteGroup(9, v.name);
        std::string_view groups = v.groups;
        // "10=0.0|20=0.0" becomes group 10 and group 20, each with the value 0.0. Each part must
        // contain an equals sign.
        while (!groups.empty()) {
            const size_t bar = groups.find('|');
            const std::string_view group = groups.substr(0, bar);
            const size_t eq = group.find('=');
            int code = 0;
            std::from_chars(group.data(), group.data() + eq, code);
            // An entry such as "1=" gives a group with an empty value line, which still has to be
            // there.
            WriteGroup(code, std::string(group.substr(eq + 1)));
            groups = bar == std::string_view::npos ? std::string_view() : groups.substr(bar + 1);
        }
    }
    WriteGroup(0, "ENDSEC");
}

void TSaveDXF::WriteLayers()
{
    int count = 0;
    for (const TQ5Layer* l = Layers; l; l = l->Next)
        ++count;
    WriteGroup(0, "SECTION");
    WriteGroup(2, "TABLES");
    WriteGroup(0, "TABLE");
    WriteGroup(2, "LAYER");
    WriteInteger(70, AllLayers ? count : 1);
    for (const TQ5Layer* l = Layers; l; l = l->Next) {
        WriteGroup(0, "LAYER");
        WriteGroup(2, LayerName(l->Id));
        WriteGroup(70, "0");
        // Gives colours 1 to 7 in turn. The second remainder is for negative ids: -1 leaves -1,
        // then 6, and colour 7.
        WriteInteger(62, ((l->Id % 7) + 7) % 7 + 1);
        WriteGroup(6, "CONTINUOUS");
    }
    WriteGroup(0, "ENDTAB");
    WriteGroup(0, "ENDSEC");
}

// name must be the one the INSERTs use, already encoded. The base point is the origin, so an
// INSERT's position is where the symbol's own origin lands.
void TSaveDXF::WriteBlock(TQ5Symbol* symbol, const std::string& name)
{
    WriteGroup(0, "BLOCK");
    WriteGroup(8, "0");
    WriteGroup(2, name);
    WriteGroup(70, "0");
    WriteGroup(10, "0.0");
    WriteGroup(20, "0.0");
    WriteGroup(30, "0.0");
    WriteGroup(3, name);
    WriteGroup(1, "");
    WriteSymbolDef(symbol);
    WriteGroup(0, "ENDBLK");
}

void TSaveDXF::WriteSymbols()
{
    // With the top symbol alone there is nothing to place, so the whole section is left out.
    if (!Layout || !Layout->Symbols || !Layout->Symbols->Next)
        return;
    WriteGroup(0, "SECTION");
    WriteGroup(2, "BLOCKS");
    for (const char* space : {"*MODEL_SPACE", "*PAPER_SPACE"}) {
        WriteGroup(0, "BLOCK");
        // Group 67 marks what belongs to paper space.
        if (space[1] == 'P')
            WriteGroup(67, "1");
        WriteGroup(8, "0");
        WriteGroup(2, space);
        WriteGroup(70, "0");
        WriteGroup(10, "0.0");
        WriteGroup(20, "0.0");
        WriteGroup(30, "0.0");
        WriteGroup(3, space);
        WriteGroup(1, "");
        WriteGroup(0, "ENDBLK");
        WriteGroup(8, "0");
    }
    for (TQ5Symbol* s = Layout->Symbols->Next; s && !Stopped(); s = s->Next) {
        const auto named = indexNames_.find(s->Index);
        // Symbols that BlockNames gave no name are the empty space blocks, which were written just
        // above.
        if (named == indexNames_.end())
            continue;
        const std::string name = named->second;
        if (s->CExtra().NumAltData <= 1) {
            WriteBlock(s, name);
            continue;
        }
        // Writing the variants changes the layout's own selection, so the set on show is
        // remembered and selected again at the end.
        const int shown = ShownSet(s);
        s->SelectAltData(0);
        WriteBlock(s, name);
        for (uint32_t k = 1; k < s->CExtra().NumAltData; ++k) {
            s->SelectAltData(static_cast<int32_t>(k));
            // The key must be built just as in BlockNames; one that is not in the map would add an
            // entry and write a block without a name.
            WriteBlock(s, variantNames_[VariantName(s->Index, VariantIndex(s, k))]);
        }
        s->SelectAltData(shown);
    }
    WriteGroup(0, "ENDSEC");
}

bool TSaveDXF::Save()
{
    return Save(-1);
}

// A layer below zero means the whole layout. A false result covers several cases: refused_ and
// cancelled_ mark a size over the bound and a closed dialog; without either, there was no layout
// or the file could not be completed.
bool TSaveDXF::Save(int layer)
{
    cancelled_ = refused_ = false;
    if (!Layout)
        return false;
    // A few bytes of arrays must not become gigabytes of inserts.
    // Counted on to twice the bound: past it one kind alone is over.
    uint64_t inserts = 0;
    // The size is checked before the dialog, so a refused layout costs the user no input and
    // changes no setting. The test on maxShapes keeps the doubling from overflowing.
    const uint64_t entities =
        CountEntities(maxShapes > UINT64_MAX / 4 ? UINT64_MAX / 2 : 2 * maxShapes, layer < 0 ? -1 : layer, &inserts);
    if (const std::string why = Refusal(entities, inserts, layer < 0 ? "layout" : "layer"); !why.empty()) {
        Error(why);
        refused_ = true;
        return false;
    }
    AllLayers = layer < 0;
    LayerId = layer < -1 ? -1 : layer;
    Layers = Layout->Layers;
    // Collects what this run leaves out, so remains of an earlier save must not show up in the
    // report.
    Unwritten.Clear();

    const char16_t* ini = Engine ? Engine->IniFileName() : nullptr;
    DXF_Settings settings;
    settings.Unit = GetIniFileMicrons(ini, kSection, u"Unit", 1000, kMinUnit, kMaxUnit);
    settings.DefLineWidth = 0.0;
    settings.AngleResolution = 0.5;
    settings.OnlyDefLine = false;
    settings.Import = false;
    settings.AutoConnect = false;
    settings.AutoXOR = false;
    if (!DoDxfOptionsDlg(&settings)) {
        cancelled_ = true;
        return false;
    }
    // The dialog can hand back a value of its own, so the range is enforced again before the unit
    // is stored and used as a divisor.
    Unit = std::clamp(settings.Unit, kMinUnit, kMaxUnit);
    WriteIniFileMicrons(ini, kSection, u"Unit", Unit);

    if (Layout->OnProgress)
        Layout->OnProgress(Layout, 0);
    total_ = 0;
    written_ = 0;
    percent_ = 0;
    // The total behind the percentages, taken from the records of the sets on show, top symbol
    // included.
    for (const TQ5Symbol* s = Layout->Symbols; s; s = s->Next)
        total_ += static_cast<int64_t>(s->Records().Count());

    std::vector<std::string> names;
    for (const TQ5Layer* l = Layers; l; l = l->Next)
        names.push_back(l->LongName);
    for (const TQ5Symbol* s = Layout->Symbols; s; s = s->Next)
        names.push_back(s->Name);
    // One page has to serve layers and symbols alike, since the header names just one. It comes
    // before MakeLayerNames, WriteHeader and BlockNames, which all depend on it.
    codePage_ = CodePageFor(names);
    std::vector<std::pair<std::string, std::string>> renamed;
    MakeLayerNames(renamed);
    WriteHeader();
    WriteLayers();
    int32_t counter = Layout->GetFreeSymbolIndex();
    // Must come before BlockNames, which builds the variant names from the symbols' variant
    // indices.
    Layout->EnumerateParameterizedSymbols(counter);
    // A clash of names is reported but does not stop the save: the symbol gets a suffix and the
    // writing goes on.
    BlockNames(Layout, indexNames_, variantNames_, [this](const std::string& text) { Error(text); }, &renamed,
               codePage_);
    WriteSymbols();
    WriteGroup(0, "SECTION");
    WriteGroup(2, "ENTITIES");
    // The top symbol's objects stand directly in the drawing and place the blocks defined before
    // them.
    if (Layout->Symbols)
        WriteSymbolDef(Layout->Symbols);
    WriteGroup(0, "ENDSEC");
    WriteGroup(0, "EOF");
    // Hands over the last piece, which stayed below the threshold; without it the end of the file
    // would be missing from the commit.
    Flush();
    if (Layout->OnProgress)
        Layout->OnProgress(Layout, 100);
    // The notices below speak of what was written, so they appear only once the file has been
    // completed.
    if (file_ && !file_->Commit())
        return false;
    if (!renamed.empty()) {
        std::string text = "Names that DXF does not allow were written as:";
        // Lists at most 20 names, each cut to 100 bytes, to keep the message readable; the rest
        // are given as a number.
        for (size_t i = 0; i < renamed.size() && i < 20; ++i)
            text += "\n'" + renamed[i].first.substr(0, 100) + "' as '" + renamed[i].second.substr(0, 100) + "'";
        if (renamed.size() > 20)
            text += "\nand " + std::to_string(renamed.size() - 20) + " more.";
        Notice(text);
    }
    if (!Unwritten.Empty())
        Notice(Unwritten.Report("DXF"));
    return true;
}

// Every reader on a small file that holds, among ordinary records, a
// placement the layout cannot keep (its symbol would reach beyond the
// coordinate range, or it scales by 0 or by no number): the placement is
// left out with the reader's notice, never in the words of memory, and
// everything else arrives; the load is whole, and a flatten afterwards
// gives what the file draws. The files other tools wrote leave nothing out.
#include "common/BoxTexts.h"
#include "common/TestSupport.h"
#include "components/KtDialogEntries.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/document/Q5UndoList.h"
#include "core/formats/stream/FormatHost.h"
#include "core/formats/stream/OpenCIF.h"
#include "core/formats/stream/OpenGDS.h"
#include "core/formats/stream/OpenOASIS.h"
#include "components/KtFileDialog.h"
#include "core/objects/DpGroup.h"
#include "core/objects/DpSymbol.h"
#include "core/objects/VorMatrix.h"

#include <QProcess>
#include <QString>

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

namespace {

const double kHuge = std::ldexp(1.0, 62);

// ---------------------------------------------------------------- GDS-II

std::string Be16(int v)
{
    return {static_cast<char>((v >> 8) & 255), static_cast<char>(v & 255)};
}

std::string Be32(int64_t v)
{
    const auto u = static_cast<uint32_t>(v);
    return {static_cast<char>(u >> 24), static_cast<char>((u >> 16) & 255), static_cast<char>((u >> 8) & 255),
            static_cast<char>(u & 255)};
}

std::string GdsRecord(int type, int dataType, const std::string& data = {})
{
    return Be16(static_cast<int>(data.size()) + 4) + static_cast<char>(type) + static_cast<char>(dataType) + data;
}

// Excess-64, base 16: the sign, the exponent, then 56 bits of fraction.
std::string GdsReal(double v)
{
    std::string out(8, '\0');
    if (v == 0)
        return out;
    double m = std::fabs(v);
    int e = 64;
    while (m >= 1) {
        m /= 16;
        ++e;
    }
    while (m < 1.0 / 16) {
        m *= 16;
        --e;
    }
    auto fraction = static_cast<uint64_t>(std::ldexp(m, 56));
    out[0] = static_cast<char>(e | (v < 0 ? 128 : 0));
    for (int i = 7; i >= 1; --i) {
        out[static_cast<size_t>(i)] = static_cast<char>(fraction & 255);
        fraction >>= 8;
    }
    return out;
}

std::string GdsName(int type, std::string name)
{
    if (name.size() % 2)
        name += '\0';
    return GdsRecord(type, 6, name);
}

std::string GdsBox(int x, int y)
{
    std::string xy;
    for (const int v : {x, y, x + 1000, y, x + 1000, y + 1000, x, y + 1000, x, y})
        xy += Be32(v);
    return GdsRecord(0x08, 0) + GdsRecord(0x0D, 2, Be16(1)) + GdsRecord(0x0E, 2, Be16(0)) + GdsRecord(0x10, 3, xy) +
           GdsRecord(0x11, 0);
}

std::string GdsStructure(const std::string& name, const std::string& elements)
{
    const std::string date = Be16(2025) + Be16(1) + Be16(2) + Be16(3) + Be16(4) + Be16(5);
    return GdsRecord(0x05, 2, date + date) + GdsName(0x06, name) + elements + GdsRecord(0x07, 0);
}

std::string GdsSref(const std::string& name, int x, const double* mag)
{
    std::string s = GdsRecord(0x0A, 0) + GdsName(0x12, name);
    if (mag)
        s += GdsRecord(0x1A, 1, Be16(0)) + GdsRecord(0x1B, 5, GdsReal(*mag));
    return s + GdsRecord(0x10, 3, Be32(x) + Be32(0)) + GdsRecord(0x11, 0);
}

// Two columns 2 um apart, one row.
std::string GdsAref(const std::string& name, double mag)
{
    return GdsRecord(0x0B, 0) + GdsName(0x12, name) + GdsRecord(0x1A, 1, Be16(0)) +
           GdsRecord(0x1B, 5, GdsReal(mag)) + GdsRecord(0x13, 2, Be16(2) + Be16(1)) +
           GdsRecord(0x10, 3, Be32(0) + Be32(0) + Be32(4000) + Be32(0) + Be32(0) + Be32(2000)) + GdsRecord(0x11, 0);
}

// Cell A of one box; TOP places A with the magnification given, then A
// plainly, then ten boxes; cell B holds ten boxes. With `childLast` A
// comes after TOP.
std::string GdsFile(double mag, bool childLast = false, bool array = false)
{
    const std::string date = Be16(2025) + Be16(1) + Be16(2) + Be16(3) + Be16(4) + Be16(5);
    std::string head = GdsRecord(0x00, 2, Be16(600)) + GdsRecord(0x01, 2, date + date) + GdsName(0x02, "lib") +
                       GdsRecord(0x03, 5, GdsReal(0.001) + GdsReal(1e-9));
    std::string top = (array ? GdsAref("A", mag) : GdsSref("A", 0, &mag)) + GdsSref("A", 5000, nullptr);
    std::string b;
    for (int i = 0; i < 10; ++i) {
        top += GdsBox(10000 + 2000 * i, 0);
        b += GdsBox(2000 * i, 5000);
    }
    const std::string a = GdsStructure("A", GdsBox(0, 0));
    const std::string t = GdsStructure("TOP", top);
    return head + (childLast ? t + a : a + t) + GdsStructure("B", b) + GdsRecord(0x04, 0);
}

// ---------------------------------------------------------------- OASIS

std::string Uint(uint64_t v)
{
    std::string s;
    do {
        const auto low = static_cast<char>(v & 127);
        v >>= 7;
        s += static_cast<char>(low | (v ? 128 : 0));
    } while (v);
    return s;
}

std::string Sint(int64_t v)
{
    return Uint(v < 0 ? (static_cast<uint64_t>(-v) << 1) | 1 : static_cast<uint64_t>(v) << 1);
}

std::string OasString(const std::string& s)
{
    return Uint(s.size()) + s;
}

std::string OasDouble(double v)
{
    std::string s(1, '\7');
    const auto bits = std::bit_cast<uint64_t>(v);
    for (int i = 0; i < 8; ++i)
        s += static_cast<char>((bits >> (8 * i)) & 255);
    return s;
}

std::string OasBox(int x, int y)
{
    // RECTANGLE with layer, datatype, width, height, x and y.
    return std::string(1, '\x14') + static_cast<char>(0x7b) + Uint(1) + Uint(0) + Uint(1000) + Uint(1000) + Sint(x) +
           Sint(y);
}

// PLACEMENT by cell name, with x and y, the magnification as given and,
// for an array, two columns 2 um apart (repetition type 2).
std::string OasPlacement(const std::string& cell, int x, const std::string* magnification, bool array = false)
{
    const int info = 0x80 | 0x20 | 0x10 | (magnification ? 0x04 : 0) | (array ? 0x08 : 0);
    return std::string(1, '\x12') + static_cast<char>(info) + OasString(cell) + (magnification ? *magnification : "") +
           Sint(x) + Sint(0) + (array ? Uint(2) + Uint(0) + Uint(2000) : "");
}

std::string OasCell(const std::string& name, const std::string& records)
{
    return std::string(1, '\x0e') + OasString(name) + records;
}

// The same file as GdsFile, the magnification given as an OASIS real.
std::string OasisFile(const std::string& magnification, bool childLast = false, bool array = false)
{
    std::string head = "%SEMI-OASIS\r\n";
    head += std::string(1, '\1') + OasString("1.0") + std::string(1, '\0') + Uint(1000) + Uint(1);
    std::string top = OasPlacement("A", 0, &magnification, array) + OasPlacement("A", 5000, nullptr);
    std::string b;
    for (int i = 0; i < 10; ++i) {
        top += OasBox(10000 + 2000 * i, 0);
        b += OasBox(2000 * i, 5000);
    }
    const std::string a = OasCell("A", OasBox(0, 0));
    const std::string t = OasCell("TOP", top);
    // END of 256 bytes: the twelve table offsets START left to it, padding,
    // no validation.
    const std::string tail = std::string(1, '\2') + std::string(12, '\0') + OasString(std::string(240, '\0')) +
                             std::string(1, '\0');
    return head + (childLast ? t + a : a + t) + OasCell("B", b) + tail;
}

std::string OasReal(int type, uint64_t value)
{
    return std::string(1, static_cast<char>(type)) + Uint(value);
}

// ---------------------------------------------------------------- CIF

std::string CifBox(int x, int y)
{
    return "B 100 100 " + std::to_string(x + 50) + " " + std::to_string(y + 50) + ";\n";
}

// A (DS 1) of one box, TOP (DS 2) calling A with the transformation given
// and plainly, then ten boxes, B (DS 3) of ten boxes; the top level calls
// TOP and B. Units of 10 nm.
std::string CifFile(const std::string& transformation)
{
    std::string top = "C 1 " + transformation + ";\nC 1 T 500 0;\n", b;
    for (int i = 0; i < 10; ++i) {
        top += CifBox(1000 + 200 * i, 0);
        b += CifBox(200 * i, 500);
    }
    return "DS 1;\n9 A;\nL L1;\n" + CifBox(0, 0) + "DF;\nDS 2;\n9 TOP;\nL L1;\n" + top + "DF;\nDS 3;\n9 B;\nL L1;\n" + b +
           "DF;\nE\n";
}

// ---------------------------------------------------------------- DXF

std::string DxfSolid(int x, int y)
{
    std::string s = "0\nSOLID\n8\nL1\n";
    const int c[8] = {x, y, x + 1, y, x, y + 1, x + 1, y + 1};
    const char* codes[8] = {"10", "20", "11", "21", "12", "22", "13", "23"};
    for (int i = 0; i < 8; ++i)
        s += std::string(codes[i]) + "\n" + std::to_string(c[i]) + "\n";
    return s;
}

std::string DxfBlock(const std::string& name, const std::string& entities)
{
    return "0\nBLOCK\n2\n" + name + "\n10\n0\n20\n0\n" + entities + "0\nENDBLK\n";
}

// Block A of one solid and B of ten; the drawing inserts A scaled as given,
// then A plainly, then ten solids. Drawing units of a micrometre.
std::string DxfFile(const std::string& sx, const std::string& sy)
{
    std::string entities = "0\nINSERT\n2\nA\n10\n0\n20\n0\n41\n" + sx + "\n42\n" + sy + "\n" +
                           "0\nINSERT\n2\nA\n10\n5\n20\n0\n", b;
    for (int i = 0; i < 10; ++i) {
        entities += DxfSolid(10 + 2 * i, 0);
        b += DxfSolid(2 * i, 5);
    }
    return "0\nSECTION\n2\nBLOCKS\n" + DxfBlock("A", DxfSolid(0, 0)) + DxfBlock("B", b) + "0\nENDSEC\n" +
           "0\nSECTION\n2\nENTITIES\n" + entities + "0\nENDSEC\n0\nEOF\n";
}

// ---------------------------------------------------------------- the rest

// A step and repeat whose step lies beyond the coordinate range, between
// ordinary flashes: ten before, ten after it.
std::string GerberFile()
{
    std::string s = "%FSLAX24Y24*%\n%MOMM*%\n%ADD10R,0.1X0.1*%\nD10*\n";
    for (int i = 0; i < 10; ++i)
        s += "X" + std::to_string(10000 * i) + "Y0D03*\n";
    s += "%SRX2Y1I99999999999.0J0*%\n";
    for (int i = 0; i < 10; ++i)
        s += "X" + std::to_string(10000 * i) + "Y50000D03*\n";
    return s + "%SR*%\nM02*\n";
}

// Ten flashes, then an x no layout holds: the command is skipped, and the
// flash behind it lands where the last x was.
std::string EmkFile()
{
    std::string s = "W10V10";
    for (int i = 0; i < 10; ++i)
        s += "X" + std::to_string(100 * i) + "Y0S";
    return s + "X99999999999999999999S" + "Z";
}

// Ten holes and one beyond a kilometre.
std::string TapFile()
{
    std::string s = "M48\nMETRIC,LZ\nT1C0.5\n%\nT1\n";
    for (int i = 0; i < 10; ++i)
        s += "X" + std::to_string(i) + ".0Y0.0\n";
    return s + "X9999999.0Y0.0\nM30\n";
}

struct TRow {
    const char* what;
    const char* extension;
    std::string file;
    std::string notice;
    // Objects each symbol holds after the read (by name; "" the main
    // symbol), and the objects of `flattened` after a flatten.
    std::vector<std::pair<std::string, uint64_t>> counts;
    std::string flattened;
    uint64_t flat;
};

const char* const kMemoryWords[] = {"memory", "Memory"};

// The words the readers say for a placement left out.
const char* const kGdsBeyond =
    "Some structure references (SREF, AREF) would place their structure beyond the coordinate range.\nThey were "
    "left out.";
const char* const kGdsMagnification =
    "Some structure references (SREF, AREF) have a magnification (MAG) that is not a positive number.\nThey were "
    "left out.";

std::vector<TRow> Rows()
{
    const std::vector<std::pair<std::string, uint64_t>> cells = {{"A", 1}, {"TOP", 11}, {"B", 10}};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<TRow> rows = {
        {"GDS-II MAG 2^62", ".gds", GdsFile(kHuge), kGdsBeyond, cells, "TOP", 11},
        {"GDS-II MAG 1e70", ".gds", GdsFile(1e70), kGdsBeyond, cells, "TOP", 11},
        {"GDS-II MAG 0", ".gds", GdsFile(0), kGdsMagnification, cells, "TOP", 11},
        {"GDS-II MAG -2", ".gds", GdsFile(-2), kGdsMagnification, cells, "TOP", 11},
        {"GDS-II AREF MAG 2^62", ".gds", GdsFile(kHuge, false, true), kGdsBeyond, cells, "TOP", 11},
        {"GDS-II AREF MAG 0", ".gds", GdsFile(0, false, true), kGdsMagnification, cells, "TOP", 11},
        {"GDS-II MAG 2^62, A defined after TOP", ".gds", GdsFile(kHuge, true), kPlacementsBeyondRange, cells, "TOP",
         11},
        {"OASIS magnification 2^62", ".oas", OasisFile(OasDouble(kHuge)), kOasisPlacementsBeyondRange, cells, "TOP",
         11},
        {"OASIS magnification 1e300", ".oas", OasisFile(OasDouble(1e300)), kOasisPlacementsBeyondRange, cells, "TOP",
         11},
        {"OASIS magnification 0", ".oas", OasisFile(OasReal(0, 0)), kOasisPlacementsBadMagnification, cells, "TOP",
         11},
        {"OASIS magnification -1", ".oas", OasisFile(OasReal(1, 1)), kOasisPlacementsBadMagnification, cells, "TOP",
         11},
        {"OASIS magnification 1/0", ".oas", OasisFile(OasReal(2, 0)), kOasisPlacementsBadMagnification, cells, "TOP",
         11},
        {"OASIS magnification NaN", ".oas", OasisFile(OasDouble(nan)), kOasisPlacementsBadMagnification, cells, "TOP",
         11},
        {"OASIS array of magnification 2^62", ".oas", OasisFile(OasDouble(kHuge), false, true),
         kOasisPlacementsBeyondRange, cells, "TOP", 11},
        {"OASIS magnification 2^62, A defined after TOP", ".oas", OasisFile(OasDouble(kHuge), true),
         kPlacementsBeyondRange, cells, "TOP", 11},
        {"CIF scale 1e20", ".cif", CifFile("S 1e20 1e20 T 0 0"), kPlacementsBeyondRange, cells, "TOP", 11},
        {"CIF scale 0", ".cif", CifFile("S 0 1 T 0 0"), kCIFBadPlacements, cells, "TOP", 11},
        {"DXF scale 1e20", ".dxf", DxfFile("1e20", "1e20"),
         "1 INSERT entity would place its block beyond the coordinate range and was left out.",
         {{"A", 1}, {"", 11}, {"B", 10}}, "", 11},
        {"DXF scale 0", ".dxf", DxfFile("0", "1"), "1 INSERT entity scales its block by 0 and was left out.",
         {{"A", 1}, {"", 11}, {"B", 10}}, "", 11},
        {"Gerber step beyond the range", ".gbr", GerberFile(),
         "The file holds numbers beyond the coordinate range; the blocks or shapes holding them were skipped.",
         {{"", 20}}, "", 20},
        {"EMK flash beyond the range", ".emk", EmkFile(), "1 command with a number out of range; it was skipped.",
         {{"", 11}}, "", 11},
        {"drill hole beyond a kilometre", ".drl", TapFile(),
         "1 hole lies more than a kilometre out or is wider than that and was not read.", {{"", 10}}, "", 10},
    };
    return rows;
}

// Answers every reader's options dialog with its defaults.
class TDefaults {
public:
    TDefaults()
    {
        old_ = SetDialogHook([](const char* entry, void*) {
            const std::string e = entry;
            return e == "DoDxfOptionsDlg" || e == "DoEmkOptionsDlg" || e == "DoTapDlg" || e == "DoGerberDlg";
        });
    }
    ~TDefaults() { SetDialogHook(old_); }
    TDefaults(const TDefaults&) = delete;
    TDefaults& operator=(const TDefaults&) = delete;

private:
    TKtDialogHook old_;
};

TQ5Symbol* Named(TQ5Layout& layout, const std::string& name)
{
    return name.empty() ? layout.Symbols : layout.FindSymbol(name);
}

} // namespace

TEST(LeftOutPlacements, EveryReaderLeavesOutThePlacementAndReadsTheRest)
{
    vortest::TempDir dir;
    TDefaults defaults;
    for (const TRow& row : Rows()) {
        SCOPED_TRACE(row.what);
        const auto file = dir / (std::string("file") + row.extension);
        vortest::WriteFile(file, row.file);
        vortest::BoxTexts boxes;
        TQ5Layout layout;
        if (!layout.LoadFile(file.string(), 0)) {
            ADD_FAILURE() << "not read";
            continue;
        }
        std::string said;
        for (const std::u16string& t : boxes.texts)
            said += QString::fromStdU16String(t).toStdString() + "\n";
        EXPECT_NE(said.find(row.notice), std::string::npos) << said;
        for (const char* words : kMemoryWords)
            EXPECT_EQ(said.find(words), std::string::npos) << said;
        EXPECT_FALSE(layout.Incomplete);
        for (const auto& [name, count] : row.counts) {
            const TQ5Symbol* s = Named(layout, name);
            EXPECT_EQ(s ? s->Records().Count() : 0, count) << name;
        }
        TQ5Symbol* flattened = Named(layout, row.flattened);
        if (!flattened) {
            ADD_FAILURE() << "nothing to flatten";
            continue;
        }
        layout.SetActiveSymbol(flattened);
        flattened->UndoList->NewOperation();
        EXPECT_TRUE(flattened->Flatten());
        EXPECT_EQ(flattened->Records().Count(), row.flat);
        for (const TVorObject* r = flattened->GetObjectList(); r && r->Length(); r = r->NextObject())
            EXPECT_TRUE(r->Kind() != okSymbol && r->Kind() != okArray);
    }
}

// The structures a GDS-II read parses side by side enter the layout whole:
// a placement among them that the layout cannot keep is left out there
// alike, with the same notice.
TEST(LeftOutPlacements, StructuresReadSideBySideLeaveItOutAlike)
{
    vortest::TempDir dir;
    const auto path = dir / "file.gds";
    vortest::WriteFile(path, GdsFile(kHuge));
    for (const int threads : {1, 2}) {
        SCOPED_TRACE(threads);
        TQ5Layout layout;
        TFormatHost host;
        TOpenGDS reader(&layout, path.string(), &host);
        reader.Threads = threads;
        ASSERT_TRUE(reader.Read());
        EXPECT_FALSE(reader.Incomplete());
        std::string said;
        for (const TFormatHost::TMessage& m : host.Messages())
            said += m.text + "\n";
        EXPECT_NE(said.find(kGdsBeyond), std::string::npos) << said;
        EXPECT_EQ(said.find("memory"), std::string::npos) << said;
        for (const auto& [name, count] : {std::pair<std::string, uint64_t>{"A", 1}, {"TOP", 11}, {"B", 10}}) {
            const TQ5Symbol* s = layout.FindSymbol(name);
            EXPECT_EQ(s ? s->Records().Count() : 0, count) << name;
        }
    }
}

static void GroupsCountTheMembersTheyKeep(const std::string& far)
{
    const std::string top = "(VorGroup 0 0 3 3);\n" + far + "C 1 T 500 0;\n" + CifBox(0, 0) +
                            "(VorGroup 0 0 1 1);\n" + far +
                            "(VorGroup 0 0 4 2);\n(VorGroup 0 0 2 2);\n" + far + CifBox(200, 0) + CifBox(400, 0) +
                            "(VorGroup 0 0 3 2);\n(VorGroup 0 0 1 1);\n" + far + CifBox(600, 0) + CifBox(800, 0);
    vortest::TempDir dir;
    const auto path = dir / "groups.cif";
    vortest::WriteFile(path, "DS 1;\n9 A;\nL L1;\n" + CifBox(0, 0) + "DF;\nDS 2;\n9 TOP;\nL L1;\n" + top +
                                 "DF;\nC 2;\nE\n");
    vortest::BoxTexts boxes;
    TQ5Layout layout;
    ASSERT_TRUE(layout.LoadFile(path.string(), 0));
    const TQ5Symbol* s = layout.FindSymbol("TOP");
    ASSERT_NE(s, nullptr);
    // Kind (a box read as any shape), member flag, and for a group its members at any depth and its
    // own objects.
    constexpr int kShape = 0;
    struct TSeen {
        int kind;
        bool member;
        unsigned members = 0, grouped = 0;
        bool operator==(const TSeen&) const = default;
    };
    std::vector<TSeen> seen;
    for (const TVorObject* r = s->GetObjectList(); r && r->Length(); r = r->NextObject()) {
        TSeen one{r->Kind() == okGroup || r->Kind() == okSymbol ? r->Kind() : kShape, r->HasFlag(ofMember)};
        if (r->Kind() == okGroup) {
            one.members = static_cast<const TDpGroup*>(r)->NumMembers();
            one.grouped = static_cast<const TDpGroup*>(r)->NumGrouped();
        }
        seen.push_back(one);
    }
    const std::vector<TSeen> expected = {
        {okGroup, false, 2, 2}, {okSymbol, true}, {kShape, true},
        {okGroup, false, 3, 2}, {okGroup, true, 1, 1}, {kShape, true}, {kShape, true},
        {okGroup, false, 1, 1}, {kShape, true}, {kShape, false},
    };
    ASSERT_EQ(seen.size(), expected.size());
    for (size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i].kind, expected[i].kind);
        EXPECT_EQ(seen[i].member, expected[i].member);
        EXPECT_EQ(seen[i].members, expected[i].members);
        EXPECT_EQ(seen[i].grouped, expected[i].grouped);
    }
    EXPECT_EQ(s->Records().Count(), expected.size());
}

// A record left out, after the read or by the reader itself, was a member
// of a group: the group counts the members it keeps, a group left without
// any goes, and the group around one counts one member fewer (or a member
// group fewer).
TEST(LeftOutPlacements, GroupsCountTheMembersTheyKeep)
{
    // An array of magnification 0 leaves the call behind it to stand for
    // it, which scales by 0 too.
    for (const char* left : {"C 1 S 1e20 1e20 T 0 0;\n", "C 1 T 2000000000000000 0;\n", "C 1 S 0 1 T 0 0;\n",
                             "W 900000000000000 0 0 10 0;\n",
                             "(VorArray 1 2 2 0 0 10 0 0 10 0 0 0 0);\nC 1 S 0 1 T 0 0;\n"}) {
        SCOPED_TRACE(left);
        GroupsCountTheMembersTheyKeep(left);
    }
}

// The files other tools wrote hold no placement the layout cannot keep:
// each reads without any of the notices above, and none in the words of
// memory.
TEST(LeftOutPlacements, FilesOtherToolsWroteLeaveNothingOut)
{
    TDefaults defaults;
    std::vector<std::string> notices;
    for (const TRow& row : Rows())
        notices.push_back(row.notice);
    int files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(vortest::TestDataDir())) {
        const std::string path = entry.path().string();
        if (!entry.is_regular_file() || TQ5Layout::GetLayoutFileType(path) == 0)
            continue;
        SCOPED_TRACE(path);
        ++files;
        vortest::BoxTexts boxes;
        TQ5Layout layout;
        static_cast<void>(layout.LoadFile(path, 0));
        std::string said;
        for (const std::u16string& t : boxes.texts)
            said += QString::fromStdU16String(t).toStdString() + "\n";
        for (const std::string& notice : notices)
            EXPECT_EQ(said.find(notice), std::string::npos) << said;
        for (const char* words : kMemoryWords)
            EXPECT_EQ(said.find(words), std::string::npos) << said;
    }
    EXPECT_GT(files, 100);
}

// A placement that scales its symbol by 0 (a record as a script could
// leave it) in a group, beside placements of its symbol: every writer
// leaves it out with its words, and writes no count of records it did not
// write. Read back, the file gives the rest whole, with no word.
TEST(LeftOutPlacements, WritersLeaveOutAPlacementOfNothingAndCountWhatTheyWrote)
{
    vortest::TempDir dir;
    TDefaults defaults;
    const std::string cif = "DS1 1 1;\n9 CELL;\nL L1;\nB 200 200 100 100;\nDF;\n"
                            "DS2 1 1;\n9 TOP;\n(VorGroup 0 0 3 3);\nL L1;\nB 200 200 500 100;\nC 1 T 2000 0;\n"
                            "C 1 T 4000 0;\nC 1 T 6000 0;\nDF;\nC 2;\nE\n";
    vortest::WriteFile(dir / "in.cif", cif);
    TQ5Layout layout;
    {
        vortest::BoxTexts boxes;
        ASSERT_TRUE(layout.LoadFile((dir / "in.cif").string(), 0));
    }
    TQ5Symbol* top = layout.FindSymbol(std::string("TOP"));
    ASSERT_NE(top, nullptr);
    TDpSymbol* collapsed = nullptr;
    for (TVorObject* r = top->GetObjectList(); r && r->Length() && !collapsed; r = r->NextObject())
        if (r->Kind() == okSymbol)
            collapsed = static_cast<TDpSymbol*>(r);
    ASSERT_NE(collapsed, nullptr);
    ASSERT_TRUE(collapsed->HasFlag(ofMember));
    TVorMatrix nothing;
    nothing.Scale(0, 0, 0, 0);
    collapsed->Assign(collapsed->GetIndex(), &nothing);

    for (const auto& [filter, name] : {std::pair<int, const char*>{1, "out.cif"}, {2, "out.oas"}, {3, "out.gds"}}) {
        SCOPED_TRACE(name);
        const auto path = dir / name;
        {
            vortest::BoxTexts boxes;
            TKtFileDialog dialog(nullptr);
            dialog.FileName = path.string();
            dialog.SaveDialog = true;
            dialog.FilterIndex = filter;
            dialog.CreateLayermap = false;
            ASSERT_TRUE(layout.SaveFile(&dialog));
            std::string said;
            for (const std::u16string& t : boxes.texts)
                said += QString::fromStdU16String(t).toStdString() + "\n";
            EXPECT_NE(said.find("instance"), std::string::npos) << said;
        }
        vortest::BoxTexts boxes;
        TQ5Layout back;
        ASSERT_TRUE(back.LoadFile(path.string(), 0));
        EXPECT_TRUE(boxes.texts.empty()) << QString::fromStdU16String(boxes.texts.front()).toStdString();
        EXPECT_FALSE(back.Incomplete);
        const TQ5Symbol* t = back.FindSymbol(std::string("TOP"));
        ASSERT_NE(t, nullptr);
        int shapes = 0, placements = 0;
        for (const TVorObject* r = t->GetObjectList(); r && r->Length(); r = r->NextObject()) {
            shapes += r->Kind() == okRect || r->Kind() == okBox || r->Kind() == okPoly;
            placements += r->Kind() == okSymbol;
        }
        EXPECT_EQ(shapes, 1);
        EXPECT_EQ(placements, 2);
    }
}

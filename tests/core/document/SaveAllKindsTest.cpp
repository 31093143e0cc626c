// Saving through the document never loses a record unsaid: a layout holding
// a record of every kind the readers make, read from small files, is saved
// to CIF, GDS-II and OASIS; every record either reads back (in our reader
// and in klayout) or is named in the report at the end of the save.
#include "core/document/SaveTestSupport.h"
#include "components/KtFileDialog.h"
#include "core/document/Q5Engine.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/formats/stream/GDSFormat.h"
#include "core/formats/stream/OasisCodec.h"
#include "core/objects/DpArray.h"
#include "core/objects/VorMatrix.h"
#include "core/objects/VorObject.h"
#include "foundation/KtLayer.h"

#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <set>

namespace fs = std::filesystem;

using namespace vortest;

namespace {

// Records every box; questions are answered Yes.
// ---------------------------------------------------------------- fixtures

const char* const kCifFixture =
    "(CIF written by Vorant 6.1);\n"
    "L M1; (Vorant: 1 M1/0f0000ff 0f0000ff);\n"
    "L M2; (Vorant: 2 M2/0f00ff00 0f00ff00);\n"
    "L M3; (Vorant: 3 M3/0f00ffff 0f00ffff);\n"
    "L M5; (Vorant: 5 M5/0fff00ff 0fff00ff);\n"
    "DS 1 1 1;\n9 ccell;\nL M5;\nB 100 100 50 50;\nDF;\n"
    "DS 2 1 1;\n9 ctop;\nL M1;\n"
    "B 200 100 1000 1000;\n"
    "B 500 100 2000 2000 60000 80000;\n"
    "R 300 3000 3000;\n"
    "P 0 0 100 0 100 100;\n"
    "L M3;\n(VorWireStyle 2);\nW 20 0 500 500 500;\nL M1;\n"
    "L M2;\n"
    "(Q5Ring 5000 5000 5100 5000 20 32);\nP 4900 4900 5100 4900 5100 5100;\n"
    "(Q5Arc 6000 6000 6100 6000 6000 6100 16 0 0);\nP 6100 6000 6000 6100 6000 6000;\n"
    "(Q5RPoly 7000 7000 50 0 4);\nP 7050 7000 7000 7050 6950 7000 7000 6950;\n"
    "(Q5Trapezoid 8000 8000 8100 8000 8080 8050 8020 8050);\nP 8000 8000 8100 8000 8080 8050 8020 8050;\n"
    "(VorText 100 100 0 500 2 ab);\n"
    "(VorGroup 0 0 1 1);\nB 10 10 9000 9000;\n"
    "(VorMeas 0 0 100 100);\n"
    "(Q5Snap 10 10 0);\n"
    "(Q6Comment 0 0 0\n1 a\n1 b);\n"
    "(Q5Array 1 3 2 0 -3000 600 -3000 0 -2600 0 1072693248 0 0);\nC 1 T 0 -3000;\n"
    "(Q5Array 1 2 2 0 -6000 -400 -6000 0 -6400 0 1072693248 0 0);\nC 1 T 0 -6000;\n"
    "C 1 T 10000 0;\n"
    "DF;\nC 2;\nE";

// GDS-II bytes, record by record.
struct TGds {
    std::string bytes;
    void Rec(int type, int dt, const std::string& data = std::string())
    {
        uint8_t h[4];
        GDSRecordHeader(type, dt, data.size(), h);
        bytes.append(reinterpret_cast<const char*>(h), 4);
        bytes += data;
    }
    static std::string I2(std::initializer_list<int> v)
    {
        std::string s;
        for (int x : v) {
            uint8_t b[2];
            EncodeGDSint2(x, b);
            s.append(reinterpret_cast<const char*>(b), 2);
        }
        return s;
    }
    static std::string I4(std::initializer_list<double> v)
    {
        std::string s;
        for (double x : v) {
            uint8_t b[4];
            EncodeGDSint4(x, b);
            s.append(reinterpret_cast<const char*>(b), 4);
        }
        return s;
    }
    static std::string R8(std::initializer_list<double> v)
    {
        std::string s;
        for (double x : v) {
            uint8_t b[8];
            EncodeGDSreal8(x, b);
            s.append(reinterpret_cast<const char*>(b), 8);
        }
        return s;
    }
    void Begin(const std::string& name)
    {
        Rec(grBGNSTR, gdInt2, I2({2026, 1, 1, 0, 0, 0, 2026, 1, 1, 0, 0, 0}));
        Rec(grSTRNAME, gdAscii, GDSTextData(name));
    }
    void Boundary(int layer, double x, double y, double w)
    {
        Rec(grBOUNDARY, gdNone);
        Rec(grLAYER, gdInt2, I2({layer}));
        Rec(grDATATYPE, gdInt2, I2({0}));
        Rec(grXY, gdInt4, I4({x, y, x + w, y, x + w, y + w, x, y + w, x, y}));
        Rec(grENDEL, gdNone);
    }
};

std::string GdsFixture()
{
    TGds g;
    g.Rec(grHEADER, gdInt2, TGds::I2({600}));
    g.Rec(grBGNLIB, gdInt2, TGds::I2({2026, 1, 1, 0, 0, 0, 2026, 1, 1, 0, 0, 0}));
    g.Rec(grLIBNAME, gdAscii, GDSTextData("fixture"));
    g.Rec(grUNITS, gdReal8, TGds::R8({0.001, 1e-9}));
    g.Begin("gcell");
    g.Boundary(6, 0, 0, 100);
    g.Rec(grENDSTR, gdNone);
    g.Begin("gtop");
    g.Rec(grAREF, gdNone);
    g.Rec(grSNAME, gdAscii, GDSTextData("gcell"));
    g.Rec(grCOLROW, gdInt2, TGds::I2({2, 3}));
    g.Rec(grXY, gdInt4, TGds::I4({0, 0, 400, 0, 0, 900}));
    g.Rec(grENDEL, gdNone);
    g.Rec(grTEXT, gdNone);
    g.Rec(grLAYER, gdInt2, TGds::I2({7}));
    g.Rec(grTEXTTYPE, gdInt2, TGds::I2({0}));
    g.Rec(grXY, gdInt4, TGds::I4({50, 50}));
    g.Rec(grSTRING, gdAscii, GDSTextData("hello"));
    g.Rec(grENDEL, gdNone);
    g.Rec(grPATH, gdNone);
    g.Rec(grLAYER, gdInt2, TGds::I2({7}));
    g.Rec(grDATATYPE, gdInt2, TGds::I2({0}));
    g.Rec(grPATHTYPE, gdInt2, TGds::I2({1}));
    g.Rec(grWIDTH, gdInt4, TGds::I4({200}));
    g.Rec(grXY, gdInt4, TGds::I4({1000, 1000}));
    g.Rec(grENDEL, gdNone);
    g.Boundary(7, 2000, 2000, 100);
    g.Rec(grENDSTR, gdNone);
    g.Rec(grENDLIB, gdNone);
    g.bytes += std::string(GDSPadding(g.bytes.size()), '\0');
    return g.bytes;
}

std::string OasisFixture()
{
    TOasisWriter w;
    for (const char* p = "%SEMI-OASIS\r\n"; *p; ++p)
        w.WriteByte(*p);
    w.WriteByte(1);
    w.WriteBinaryString("1.0");
    w.WriteDouble(1000.0);
    w.WriteUInt32(0);
    for (int i = 0; i < 12; ++i)
        w.WriteUInt32(0);
    // ocell: one square on layer 8.
    w.WriteByte(14);
    w.WriteNameString("ocell");
    w.WriteByte(20);
    w.WriteByte(0x7B);
    w.WriteUInt32(8);
    w.WriteUInt32(0);
    w.WriteUInt32(100);
    w.WriteUInt32(100);
    w.WriteInt64(0);
    w.WriteInt64(0);
    // otop: a 3 x 2 placement of ocell, a circle and a repeated rectangle.
    w.WriteByte(14);
    w.WriteNameString("otop");
    w.WriteByte(17);
    w.WriteByte(0xB8);
    w.WriteNameString("ocell");
    w.WriteInt64(0);
    w.WriteInt64(0);
    TOasisRepetition grid;
    grid.Type = 1;
    grid.XDimension = 1;
    grid.YDimension = 0;
    grid.XSpace = 300;
    grid.YSpace = 300;
    w.WriteRepetition(grid);
    w.WriteByte(27);
    w.WriteByte(0x3B);
    w.WriteUInt32(9);
    w.WriteUInt32(0);
    w.WriteUInt32(100);
    w.WriteInt64(5000);
    w.WriteInt64(5000);
    w.WriteByte(20);
    w.WriteByte(0x7F);
    w.WriteUInt32(9);
    w.WriteUInt32(0);
    w.WriteUInt32(50);
    w.WriteUInt32(50);
    w.WriteInt64(7000);
    w.WriteInt64(7000);
    TOasisRepetition row;
    row.Type = 2;
    row.XDimension = 0;
    row.XSpace = 500;
    w.WriteRepetition(row);
    w.WriteByte(2);
    w.WriteBinaryString(std::string(252, '\0'));
    w.WriteUInt32(0);
    return w.Data();
}

} // namespace

TEST(SaveAllKinds, EveryRecordReadsBackOrIsNamed)
{
    // Computed outlines lie on the engine's polygon grid, as in the editor,
    // so that every format holds the same points.
    TQ5Engine engine;
    vortest::TempDir dir;
    TReport boxes;
    vortest::WriteFile(dir / "fix.cif", kCifFixture);
    vortest::WriteFile(dir / "fix.gds", GdsFixture());
    vortest::WriteFile(dir / "fix.oas", OasisFixture());

    TQ5Layout all, gds, oasis;
    ASSERT_TRUE(all.LoadFile((dir / "fix.cif").string(), 0)) << boxes.All();
    ASSERT_TRUE(gds.LoadFile((dir / "fix.gds").string(), 0)) << boxes.All();
    ASSERT_TRUE(oasis.LoadFile((dir / "fix.oas").string(), 0)) << boxes.All();
    // One layout holding what every reader made: the GDS-II and OASIS tops
    // dropped into the CIF layout and placed beside its contents.
    int dx = 20000;
    for (TQ5Layout* from : {&gds, &oasis}) {
        TQ5Symbol* copy = all.InsertDroppedSymbol(from->Symbols);
        ASSERT_NE(copy, nullptr) << boxes.All();
        TVorMatrix m;
        m.dx = dx;
        dx += 20000;
        vortest::Stored(all.Symbols->AddSymbolRef(copy->Index, &m).Record());
    }
    all.UpdateBounds();
    boxes.Clear();

    const std::map<int, int> kinds = KindCounts(all);
    for (int k : {okRect, okBox, okTrapezoid, okRPoly, okPoly, okWire, okCircle, okArc, okRing, okSnapNode, okScript,
                  okMeasurement, okGroup, okComment, okSymbol, okArray})
        EXPECT_GT(kinds.count(k), 0u) << "no record of kind " << k;

    // What each format has no form for yet, and only that, is named.
    const std::map<std::string, std::string> expected = {
        // CIF writes the definitions below the top level first.
        {".cif", ""},
        {".oas", "The layout contains 1 group that is not written to the OASIS file.\n"
                 "The layout contains 1 measurement that is not written to the OASIS file.\n"
                 "The layout contains 1 snap node that is not written to the OASIS file.\n"
                 "The layout contains 1 comment that is not written to the OASIS file.\n"},
        {".gds", "The layout contains 1 group that is not written to the GDS-II file.\n"
                 "The layout contains 1 measurement that is not written to the GDS-II file.\n"
                 "The layout contains 1 snap node that is not written to the GDS-II file.\n"
                 "The layout contains 1 comment that is not written to the GDS-II file.\n"},
    };
    std::vector<fs::path> saved;
    for (const TFormat& f : kFormats) {
        const fs::path file = dir / (std::string("all") + f.ext);
        boxes.Clear();
        ASSERT_TRUE(Save(all, file, f.filter)) << boxes.All();
        EXPECT_EQ(boxes.Unwritten(), expected.at(f.ext)) << f.ext << "\n" << boxes.All();
        saved.push_back(file);

        // Our reader: the arrays come back (as an array, or as the
        // placements of a repetition), and so does every written kind.
        TQ5Layout back;
        boxes.Clear();
        ASSERT_TRUE(back.LoadFile(file.string(), 0)) << f.ext << boxes.All();
        const std::map<int, int> n = KindCounts(back);
        const auto count = [&n](int k) { return n.count(k) ? n.at(k) : 0; };
        EXPECT_EQ(count(okWire), kinds.at(okWire)) << f.ext;
        EXPECT_EQ(count(okSymbol) + count(okArray), kinds.at(okSymbol) + kinds.at(okArray)) << f.ext;
        if (f.filter != 2) {
            EXPECT_EQ(count(okArray), kinds.at(okArray)) << f.ext;
        }
        const auto shapes = [](const std::function<int(int)>& c) {
            return c(okPoly) + c(okRect) + c(okBox) + c(okRPoly) + c(okTrapezoid);
        };
        // Circles, arcs and rings keep their kind where the format has a
        // form for them, and come back as polygons elsewhere.
        const int circles = kinds.at(okCircle), arcs = kinds.at(okArc), rings = kinds.at(okRing);
        EXPECT_EQ(count(okCircle), f.filter == 3 ? 0 : circles) << f.ext;
        EXPECT_EQ(count(okArc), f.filter == 1 ? arcs : 0) << f.ext;
        EXPECT_EQ(count(okRing), f.filter == 1 ? rings : 0) << f.ext;
        EXPECT_EQ(shapes(count), shapes([&kinds](int k) { return kinds.count(k) ? kinds.at(k) : 0; }) +
                                     (f.filter == 3 ? circles : 0) + (f.filter == 1 ? 0 : arcs + rings))
            << f.ext;
    }

    // klayout: the geometry per layer is the same in all three files.
    std::vector<TPeerLayers> peer;
    if (!KlayoutLayers(saved, dir.Path(), peer))
        GTEST_SKIP() << "klayout is not installed";
    const TPeerLayers cif = ByNumber(peer[0], all);
    const TPeerLayers& oas = peer[1];
    const TPeerLayers& gdsLayers = peer[2];
    EXPECT_EQ(oas.size(), gdsLayers.size());
    for (const auto& [key, value] : gdsLayers) {
        ASSERT_TRUE(oas.count(key)) << key;
        // Circles (layers 1, 7 and 9) are outlines of the reader's own
        // segment count, arcs (layer 2) are rounded to each format's grid.
        const double tolerance = key == "1/0" || key == "2/0" || key == "7/0" || key == "9/0" ? 0.01 : 1e-5;
        EXPECT_TRUE(SameShapes(oas.at(key), value, tolerance))
            << key << " " << oas.at(key).first << " " << oas.at(key).second << " " << value.first << " " << value.second;
        if (key == "3/0")
            EXPECT_TRUE(cif.count(key) && cif.at(key).first == value.first) << "the wire, its ends as CIF draws them";
        else
            EXPECT_TRUE(cif.count(key) && SameShapes(cif.at(key), value, tolerance)) << key;
    }
    // The arrays reach klayout: 6 squares of the GDS-II cell, 6 of the
    // OASIS one.
    EXPECT_EQ(gdsLayers.at("6/0").first, 6);
    EXPECT_EQ(gdsLayers.at("8/0").first, 6);
}

TEST(SaveAllKinds, ExportOfOneLayerNamesOnlyItsShapes)
{
    vortest::TempDir dir;
    TReport boxes;
    vortest::WriteFile(dir / "fix.cif", kCifFixture);
    TQ5Layout layout;
    ASSERT_TRUE(layout.LoadFile((dir / "fix.cif").string(), 0));
    const TQ5Layer* m1 = layout.LayerExists(1, 0);
    ASSERT_NE(m1, nullptr);
    TKtFileDialog dialog(nullptr);
    dialog.FileName = (dir / "m1.gds").string();
    boxes.Clear();
    ASSERT_TRUE(layout.ExportLayer(&dialog, m1->Id));
    // The layer's circle goes as its outline: nothing is left out.
    EXPECT_EQ(boxes.Unwritten(), "");
}

namespace {

// Saves one cell of each name placed in a top cell and checks the save's
// one box, then that every name reads back as `written` gives it (or
// unchanged), in our reader and in klayout.
void CheckSymbolNames(const char* ext, int filter, const std::vector<std::string>& names, const std::string& box,
                      const std::map<std::string, std::string>& written)
{
    vortest::TempDir dir;
    TReport boxes;
    TQ5Layout layout;
    layout.Layers = new TQ5Layer(0, 1, 0, "M", 0xff, 0xff, -1, 0, true);
    int index = 1;
    for (const std::string& name : names) {
        TQ5Symbol* s = layout.AddSymbol(index, name);
        ASSERT_NE(s, nullptr);
        vortest::Stored(s->AddRectangle(0, 0, 100, 100, 0).Record());
        TVorMatrix m;
        m.dx = 1000.0 * index;
        vortest::Stored(layout.Symbols->AddSymbolRef(index, &m).Record());
        ++index;
    }
    layout.UpdateBounds();
    const fs::path file = dir / (std::string("names") + ext);
    ASSERT_TRUE(Save(layout, file, filter));
    EXPECT_EQ(boxes.All(), box);
    const auto want = [&](const std::string& name) { return written.count(name) ? written.at(name) : name; };

    boxes.Clear();
    TQ5Layout back;
    ASSERT_TRUE(back.LoadFile(file.string(), 0));
    EXPECT_EQ(boxes.All(), "");
    for (const std::string& name : names)
        EXPECT_NE(back.FindSymbol(want(name)), nullptr) << want(name);

    const QString klayout = QStandardPaths::findExecutable("klayout");
    if (klayout.isEmpty())
        GTEST_SKIP() << "klayout is not installed";
    const fs::path script = dir / "names.py";
    vortest::WriteFile(script, "import pya\n"
                               "ly = pya.Layout()\n"
                               "ly.read(paths)\n"
                               "for c in ly.each_cell():\n"
                               "    print('CELL ' + c.name)\n");
    const std::string out = vortest::RunKlayout(klayout.toStdString(), script, {file});
    for (const std::string& name : names) {
        // CIF writes the editor's blank as "~", which other readers keep.
        std::string listed = want(name);
        if (filter == 1)
            std::replace(listed.begin(), listed.end(), ' ', '~');
        EXPECT_NE(out.find("CELL " + listed + "\n"), std::string::npos) << listed << "\n" << out;
    }
}

} // namespace

// A cell name CIF cannot hold is changed the way names are made unique, and
// the report says so; every other name reads back unchanged.
TEST(SaveAllKinds, CifSymbolNamesReadBackOrAreReported)
{
    CheckSymbolNames(
        ".cif", 1,
        {"semi;colon(x)", "semi_colon(x)", "paren(a)b", "tilde~x", "my cell", "\xc3\xa4rger", "tab\there"},
        "The symbol name 'semi;colon(x)' cannot be stored in a CIF file; the symbol is written as "
        "'semi_colon(x)_1'.\n\n"
        "The symbol name 'tilde~x' cannot be stored in a CIF file; the symbol is written as 'tilde_x'.\n\n"
        "The symbol name 'tab\there' cannot be stored in a CIF file; the symbol is written as 'tab_here'.\n",
        {{"semi;colon(x)", "semi_colon(x)_1"}, {"tilde~x", "tilde_x"}, {"tab\there", "tab_here"}});
}

// OASIS names hold printable ASCII only: a name with a blank or another
// character is written changed, and the save says how; every name reads
// back as written, parentheses too in a cell placed before it is named.
TEST(SaveAllKinds, OasisSymbolNamesReadBackOrAreReported)
{
    CheckSymbolNames(
        ".oas", 2, {" XYZ", "my cell", "my_cell", "\xc3\xa4rger", "semi;colon(x)"},
        "The symbol name ' XYZ' cannot be stored in an OASIS file; the symbol is written as '_XYZ'.\n\n"
        "The symbol name 'my cell' cannot be stored in an OASIS file; the symbol is written as 'my_cell_1'.\n\n"
        "The symbol name '\xc3\xa4rger' cannot be stored in an OASIS file; the symbol is written as '**rger'.\n",
        {{" XYZ", "_XYZ"}, {"my cell", "my_cell_1"}, {"\xc3\xa4rger", "**rger"}});
}

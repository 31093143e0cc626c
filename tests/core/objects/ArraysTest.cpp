// Symbol arrays: bounds, edited copies, node editing, element iteration,
// texts and the writers of every format.
#include "core/document/Q5Layout.h"
#include "common/StorageAccess.h"
#include "core/document/Q5Symbol.h"
#include "core/formats/exchange/SaveDXF.h"
#include "core/formats/stream/OasisCodec.h"
#include "core/formats/stream/SaveCIF.h"
#include "core/formats/stream/SaveGDS.h"
#include "core/formats/stream/SaveOASIS.h"
#include "core/geometry/BooleanEngine.h"
#include "core/objects/CrossSectionData.h"
#include "core/objects/DpArray.h"
#include "core/objects/DpParameter.h"
#include "core/objects/DpRect.h"
#include "core/objects/DpSymbol.h"
#include "core/view/DrawingThread.h"

#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

#include <string>
#include <vector>
#include "common/TestSupport.h"

namespace {

// An array record with room for parameters behind it.
struct Grid {
    // The words start as zero because a zero word marks the end of the records: it ends the
    // array's parameters here and shows AddParameter where the free room begins.
    std::vector<uint64_t> w = std::vector<uint64_t>(64, 0);
    // The second and third points lie one whole step past the last column and row: 3 columns 200
    // apart need x1 = x0 + 600, not 400. The default index 1 is the symbol that Cell makes.
    Grid(int columns, int rows, double x0, double y0, double x1, double y1, double x2, double y2, double mag = 1,
         double angle = 0, int index = 1)
    {
        Get()->Assign(index, columns, rows, x0, y0, x1, y1, x2, y2, mag, angle);
    }
    TDpArray* Get() { return reinterpret_cast<TDpArray*>(w.data()); }
    TVorObject* Obj() { return Get(); }
    void AddParameter(const char16_t* name, double value)
    {
        // Parameters follow the array record back to back, 12 words each. The walk stops at the
        // first slot whose leading word is zero, so calls append in order. The caller must keep
        // them within the 64 words.
        size_t at = TDpArray::kLength;
        while (w[at] != 0)
            at += 12;
        reinterpret_cast<TDpParameter*>(w.data() + at)->Assign(name, value, 0, 100);
    }
};

// A layout whose symbol 1 "cell" holds a 100 x 50 rectangle at the origin.
struct Cell {
    // The layout must stay declared before the symbol, whose initializer already calls it.
    TQ5Layout layout;
    TQ5Symbol* symbol = layout.AddSymbol(1, "cell");
    Cell()
    {
        uint64_t w[8] = {};
        auto* r = reinterpret_cast<TDpRect*>(w);
        r->Assign(0, 0, 100, 50, 1);
        vortest::Stored(symbol->AddObject(vorrec::Build([r = r] { return r; })).Record());
        // An array takes its element size from the symbol's stored bounds, so they have to be
        // brought up to date after the rectangle is added.
        symbol->UpdateSymbolBounds();
    }
};

// Returns the array's eight values in the order x0, y0, x1, y1, x2, y2, magnification, angle.
std::vector<double> Data(const TVorObject* o)
{
    std::vector<double> v(8);
    static_cast<const TDpArray*>(o)->GetData(v.data());
    return v;
}

// Returns the bounds as minimum x, minimum y, maximum x, maximum y.
std::vector<double> Box(const TVorObject* o)
{
    std::vector<double> b(4);
    o->GetMinMax(b.data());
    return b;
}

// A parameterised symbol: w = 1 is the base set (a 100 x 100 rectangle),
// w = 5 the variant written as symbol 7 (50 x 30).
TVorObjectList ListOf(const std::vector<std::vector<uint64_t>>& records)
{
    // The records are copied straight into the list's storage, so the used words and the record
    // count have to be kept in step by hand.
    TVorObjectList l;
    uint64_t words = 0;
    for (const auto& r : records)
        words += r.size();
    // The extra word is room for the closing zero, which AddZero appends once the records are in.
    l.AllocMore(words + 1, 0);
    for (const auto& r : records) {
        std::copy(r.begin(), r.end(), l.data + l.used);
        l.used += r.size();
        ++l.count;
    }
    l.AddZero();
    return l;
}

std::vector<uint64_t> ParameterWords(const char16_t* name, double value)
{
    // One word more than the record is reserved for Assign and dropped afterwards. The 12 words
    // left are the stride at which parameters follow each other, so ListOf can pack them without
    // gaps.
    std::vector<uint64_t> w(13, 0);
    reinterpret_cast<TDpParameter*>(w.data())->Assign(name, value, 0, 100);
    w.pop_back();
    return w;
}

std::vector<uint64_t> RectWords(double x2, double y2)
{
    std::vector<uint64_t> w(4, 0);
    reinterpret_cast<TDpRect*>(w.data())->Assign(0, 0, x2, y2, 1);
    w.pop_back();
    return w;
}

void MakeParameterised(TQ5Symbol* s)
{
    // AltData and AltBounds run in parallel: entry i of one describes entry i of the other, and
    // NumAltData must match the length of both.
    s->Extra().AltData = new TVorObjectList[2];
    s->CExtra().AltData[0] = ListOf({ParameterWords(u"w", 1), RectWords(100, 100)});
    s->CExtra().AltData[1] = ListOf({ParameterWords(u"w", 5), RectWords(50, 30)});
    // Each entry holds the number the variant is written under, then the x range and the y range,
    // so 7, 0, 50, 0, 30 is variant 7 with a box of 50 x 30.
    s->Extra().AltBounds = new AltDataBounds*[2]{new AltDataBounds{1, 0, 100, 0, 100}, new AltDataBounds{7, 0, 50, 0, 30}};
    s->Extra().NumAltData = 2;
    // The symbol's own list and bounds are set to the base set by hand, since nothing here
    // recalculates them.
    vortest::TStorageAccess::List(s) = s->CExtra().AltData[0];
    s->Xmin = s->Ymin = 0;
    s->Xmax = s->Ymax = 100;
}

} // namespace

TEST(Array, BoundsCoverTheCornerElements)
{
    Cell c;
    // GetMinMax takes no layout, so this scope supplies the one in which the array's symbol index
    // is looked up.
    TInstanceLayoutScope scope(&c.layout);
    // 3 columns 200 apart, 2 rows 200 apart.
    Grid g(3, 2, 0, 0, 600, 0, 0, 400);
    // The last column starts at 2 x 200 = 400 and is 100 wide, giving 500. The last row starts at
    // 200 and is 50 high, giving 250.
    EXPECT_EQ(Box(g.Obj()), (std::vector<double>{0, 0, 500, 250}));
    // Turned by 90 degrees the elements lie left of their positions.
    Grid turned(3, 2, 0, 0, 0, 600, -400, 0, 1, 90);
    // Turned by 90 degrees, the 100 x 50 cell covers x from -50 to 0 and y from 0 to 100. With the
    // rows stepping to -200 and the columns to 400, the box reaches -200 - 50 = -250 and 400 + 100
    // = 500.
    const std::vector<double> b = Box(turned.Obj());
    EXPECT_NEAR(b[0], -250, 1e-9);
    EXPECT_NEAR(b[1], 0, 1e-9);
    EXPECT_NEAR(b[2], 0, 1e-9);
    EXPECT_NEAR(b[3], 500, 1e-9);
    // Magnification 0 and a missing symbol: the origin.
    Grid zero(3, 2, 70, 80, 600, 0, 0, 400, 0);
    EXPECT_EQ(Box(zero.Obj()), (std::vector<double>{70, 80, 70, 80}));
    Grid missing(3, 2, 70, 80, 670, 80, 70, 480, 1, 0, 9);
    // Without its symbol an element has no size, but the positions still count: 70 + 2 x 200 = 470
    // and 80 + 200 = 280.
    EXPECT_EQ(Box(missing.Obj()), (std::vector<double>{70, 80, 470, 280}));

    // Hit tests: inside needs the whole box; else a corner or a position.
    EXPECT_TRUE(g.Obj()->InRange(-1, -1, 501, 251, true));
    EXPECT_FALSE(g.Obj()->InRange(-1, -1, 400, 251, true));
    // This range holds the corner (500, 250) of the bounds, and the next one holds the element
    // position (200, 200).
    EXPECT_TRUE(g.Obj()->InRange(450, 200, 600, 300, false));
    EXPECT_TRUE(g.Obj()->InRange(190, 190, 210, 210, false));
    // The range lies within the bounds but holds neither a corner nor a position, so overlapping
    // the bounds is not enough for a hit.
    EXPECT_FALSE(g.Obj()->InRange(120, 60, 180, 180, false));
    // The symbol's bounds include the arrays it holds.
    TQ5Symbol* top = c.layout.AddSymbol(2, "top");
    vortest::Stored(top->AddObject(vorrec::Build([r = g.Get()] { return r; })).Record());
    top->UpdateSymbolBounds();
    EXPECT_EQ(top->Xmax, 500);
    EXPECT_EQ(top->Ymax, 250);
}

TEST(Array, EditedCopies)
{
    struct Case {
        const char* what;
        double angle, fx, fy;
        std::vector<double> expected;   // the eight values after Size
    };
    // Origin (100, 0), column end (400, 0), row end (100, 200).
    const Case cases[] = {
        {"equal factors scale the points and the magnification", 0, 2, 2, {200, 0, 800, 0, 200, 400, 2, 0}},
        {"unequal at 30 degrees: unchanged", 30, 2, 1, {100, 0, 400, 0, 100, 200, 1, 30}},
        {"unequal at 90 degrees: the grid stretches", 90, 2, 1, {200, 0, 800, 0, 200, 200, 1, 90}},
        {"mirror in y negates magnification and angle", 30, 1, -1, {100, 0, 400, 0, 100, -200, -1, -30}},
        {"mirror in both adds 180", 30, -1, -1, {-100, 0, -400, 0, -100, -200, 1, -150}},
        {"mirror in x", 30, -1, 1, {-100, 0, -400, 0, -100, 200, -1, 150}},
    };
    // Each case scales about (0, 0). Under a mirror in x, 30 degrees becomes 180 - 30 = 150. Under
    // a mirror in both axes it becomes 30 + 180 = 210, which is stored as -150. Unequal factors at
    // 90 degrees move only the grid points and leave the magnification at 1.
    for (const Case& k : cases) {
        Grid g(3, 2, 100, 0, 400, 0, 100, 200, 1, k.angle);
        EXPECT_EQ(Data(g.Obj()->Size(0, 0, k.fx, k.fy)), k.expected) << k.what;
    }
    // Each edit returns a copy and leaves g as it was, so every call below starts from the same
    // points and from 170 degrees.
    Grid g(3, 2, 100, 0, 400, 0, 100, 200, 1, 170);
    EXPECT_EQ(Data(g.Obj()->Move(10, -10)), (std::vector<double>{110, -10, 410, -10, 110, 190, 1, 170}));
    // The sum 170 + 90 = 260 is kept as it is and not brought back below 180.
    const std::vector<double> turned = Data(g.Obj()->Rotate(0, 0, 90));
    EXPECT_EQ(turned, (std::vector<double>{0, 100, 0, 400, -200, 100, 1, 260}));
    // A transform with a turn adds it after the angle is brought into range.
    TVorMatrix m;
    m.Rotate(0, 0, 90);
    const std::vector<double> t = Data(g.Obj()->Transform(&m));
    EXPECT_NEAR(t[2], 0, 1e-9);
    EXPECT_NEAR(t[3], 400, 1e-9);
    EXPECT_NEAR(t[7], 260, 1e-9);
    // The copy carries only the array's own words.
    EXPECT_EQ(g.Obj()->Move(0, 0)->Length(), TDpArray::kLength);
    // The copy must end its own record list. With no next object, a walk over it cannot run on
    // into parameters or stale words.
    EXPECT_EQ(g.Obj()->Move(0, 0)->NextObject(), nullptr);
}

TEST(Array, NodeEditingKeepsTheAxesPerpendicular)
{
    Grid g(3, 2, 0, 0, 300, 0, 0, 200);
    // Node 0 is the origin, node 1 the column end and node 2 the row end. CalcEditedObject takes
    // node numbers and the distance dragged, not the new position.
    ASSERT_EQ(g.Obj()->NumEditNodes(), 3u);
    double xy[6];
    g.Obj()->CalcEditNodes(xy);
    EXPECT_EQ(std::vector<double>(xy, xy + 6), (std::vector<double>{0, 0, 300, 0, 0, 200}));
    // Dragging the row end straight up: angle 0, the column end stays.
    const unsigned row = 2, column = 1, origin = 0;
    std::vector<double> v = Data(g.Obj()->CalcEditedObject(&row, 1, 0, 100));
    EXPECT_NEAR(v[7], 0, 1e-12);
    EXPECT_NEAR(v[2], 300, 1e-9);
    EXPECT_NEAR(v[3], 0, 1e-9);
    EXPECT_NEAR(v[5], 300, 1e-9);
    // The column end turned up: angle 90, the row end rebuilt beside it.
    v = Data(g.Obj()->CalcEditedObject(&column, 1, -300, 300));
    // The column end goes from (300, 0) to (0, 300), which sets the angle to 90. The row keeps its
    // length of 200 and is set perpendicular again, at (-200, 0).
    EXPECT_NEAR(v[7], 90, 1e-12);
    EXPECT_NEAR(v[4], -200, 1e-9);
    EXPECT_NEAR(v[5], 0, 1e-9);
    // Dragging the origin carries both ends along, so the whole array moves by (5, 5) and its
    // shape stays.
    v = Data(g.Obj()->CalcEditedObject(&origin, 1, 5, 5));
    EXPECT_EQ(v, (std::vector<double>{5, 5, 305, 5, 5, 205, 1, 0}));
    // The column end dragged onto the origin: unchanged.
    EXPECT_EQ(Data(g.Obj()->CalcEditedObject(&column, 1, -300, 0)), Data(g.Obj()));
}

TEST(Array, CutsAndBooleanInputElementByElementNotAtMagnificationZero)
{
    Cell c;
    // Two columns of the 100 x 50 cell 200 apart, cut along y = 10.
    Grid g(2, 1, 0, 0, 400, 0, 0, 100);
    // The cut runs along the x axis, so the matrix shifts the contents down by 10 to bring y = 10
    // onto it.
    TVorMatrix m(1, 0, 0, 1, 0, -10);
    CrossSectionData data;
    data.Init(16, 1000);
    g.Get()->CrossSection(&c.layout, 1, 1000, &m, &data);
    // The data starts as one open span up to 1000, held as two values. Taking out 0..100 and
    // 200..300 leaves two spans, hence four values.
    ASSERT_EQ(data.count, 4);
    // What stays uncovered: between the elements and beyond the second.
    EXPECT_EQ(std::vector<double>(data.values, data.values + 4), (std::vector<double>{100, 200, 300, 1000}));
    Grid zero(2, 1, 0, 0, 400, 0, 0, 100, 0);
    CrossSectionData untouched;
    untouched.Init(16, 1000);
    zero.Get()->CrossSection(&c.layout, 1, 1000, &m, &untouched);
    // The count is still the two values that Init sets, so no element was cut.
    EXPECT_EQ(untouched.count, 2);

    // Boolean input: both elements' rectangles (in square micrometres).
    const auto area = [&c](const TVorObject* a) {
        TInstanceLayoutScope scope(&c.layout);
        TBoolEngine e;
        e.StartBool(1.0);
        const TVorMatrix identity;
        a->SendToBooleanEngine(&identity, &e, 0);
        // The union must also succeed with no input at all, since the array of magnification 0
        // sends nothing.
        EXPECT_TRUE(e.DoBool(boOr));
        return e.CalculateArea();
    };
    // Each rectangle is 0.1 x 0.05 = 0.005 square micrometres, and the two do not overlap.
    EXPECT_NEAR(area(g.Obj()), 0.01, 1e-9);
    EXPECT_EQ(area(zero.Obj()), 0);
}

TEST(Array, ScriptAndInformationTexts)
{
    Cell c;
    TInstanceLayoutScope scope(&c.layout);
    // The rows run downwards and the cell is mirrored, so the two tests of text below see negative
    // values on input: steps of 30000 / 3 = 10000 and -40000 / 2 = -20000.
    Grid g(3, 2, 0, 0, 30000, 0, 0, -40000, -1, 0);
    std::string s = "old";
    g.Obj()->C_script(&s);
    // The script call replaces the old string. Rows come before columns, and the steps are given
    // in micrometres without their sign, 20 and 10.
    EXPECT_EQ(s, "symbolarray(\"cell\",0,0,2,3,20,10,1,0,1);");
    g.Obj()->Matlab_script(&s);
    EXPECT_EQ(s, "symbolarray('cell',0,0,2,3,20,10,1,0,1);");
    g.Obj()->Lua_script(&s);
    EXPECT_EQ(s, "symbolarray(\"cell\",0,0,2,3,20,10,1,0,1)");
    g.AddParameter(u"w", 2.5);
    g.Obj()->PrintInfo(&s);
    // The mirrored cell hangs below its position, so the box runs from -20 - 0.05 = -20.05 up to 0
    // and is 20 + 0.1 = 20.1 wide.
    EXPECT_EQ(s, "Array of symbols, 2 rows, 3 columns, (0,-20.05),(20.1,0), width: 20.1, height: 20.05, cell(w=2.5)");
    s = "x ";
    g.Obj()->ObjectInfo(&s);
    // Unlike the script and PrintInfo calls, ObjectInfo appends to the string it is given.
    EXPECT_EQ(s, "x \"cell\"");
    Grid missing(1, 1, 0, 0, 10, 0, 0, 10, 1, 0, 9);
    missing.Obj()->PrintInfo(&s);
    // A symbol that cannot be found is named by its index.
    EXPECT_EQ(s.substr(s.size() - 3), ", 9");
}

TEST(Array, CifCallOfTheGeneratedGrid)
{
    Cell c;
    TSaveCIF cif;
    cif.Layout = &c.layout;
    cif.NextSymbolIndex = 5;
    // 3 columns at 10 um, 2 rows at 20 um, turned by 180 degrees.
    Grid g(3, 2, 1000, 2000, 31000, 2000, 1000, 42000, 1, 180);
    // ExpandCIF writes the definitions of the generated symbols and numbers them with n, while
    // WriteCIF writes the call and advances the writer's own counter. Both must start at the same
    // number, or the call would name a different symbol from the one defined.
    int32_t n = 5;
    g.Get()->ExpandCIF(&n);
    EXPECT_EQ(n, 7);
    g.Obj()->WriteCIF();
    EXPECT_EQ(cif.NextSymbolIndex, 7);
    // Symbol 6 holds one row of three cells, and symbol 5 calls it once per row, so any grid takes
    // two numbers: 5 becomes 7.
    EXPECT_EQ(cif.Output(),
              "DS5 1000 1;\r\n9 $Q5Auto5;\r\nC 6 T 0 0;\r\nC 6 T 0 2;\r\nDF;\r\n"
              "DS6 1000 1;\r\n9 $Q5Auto6;\r\nC 1 R -30000 0 T 0 0;\r\nC 1 R -30000 0 T 1 0;\r\n"
              "C 1 R -30000 0 T 2 0;\r\nDF;\r\n"
              "(Q5Array 1 3 2 1000 2000 31000 2000 1000 42000 0 1072693248 0 1080459264);\r\nC 5 T 1000 2000;\r\n");
    EXPECT_FALSE(cif.ScaledInstance);

    // Plain CIF: named generated symbols, no comment; magnification 1 at 0
    // degrees has no transform; a mirror is MY, a scale S.
    struct Case {
        double mag, angle;
        const char* call;
        bool scaled;
    } cases[] = {{1, 0, "C 1 T 0 0;", false}, {-1, 0, "C 1 MY T 0 0;", false},
                 {-2, 90, "C 1 S2 -2 R 0 30000 T 0 0;", true}};
    // A mirror alone leaves both scale flags unset. They are set only for -2, where the size of
    // the cell changes too.
    for (const Case& k : cases) {
        // WriteCIF is given no writer and uses the one made last, so each pass makes a new one and
        // reads its own output.
        TSaveCIF plain;
        plain.Layout = &c.layout;
        plain.NoVorantExtensions = true;
        plain.NextSymbolIndex = 3;
        Grid one(1, 1, 0, 0, 100, 0, 0, 100, k.mag, k.angle);
        int32_t m = 3;
        one.Get()->ExpandCIF(&m);
        one.Obj()->WriteCIF();
        const std::string expected = std::string("DS3 10 1;\r\n9 Symbol~3;\r\nC 4 T 0 0;\r\nDF;\r\n") +
                                     "DS4 10 1;\r\n9 Symbol~4;\r\n" + k.call + "\r\nDF;\r\nC 3 T 0 0;\r\n";
        EXPECT_EQ(plain.Output(), expected) << k.call;
        EXPECT_EQ(plain.ScaledInstance, k.scaled);
        EXPECT_EQ(plain.ScaledInstanceStrict, k.scaled);
    }

    // Magnification 0 writes nothing and takes no numbers.
    TSaveCIF none;
    none.Layout = &c.layout;
    Grid zero(3, 2, 0, 0, 300, 0, 0, 200, 0);
    int32_t z = 1;
    zero.Get()->ExpandCIF(&z);
    zero.Obj()->WriteCIF();
    EXPECT_EQ(z, 1);
    // The counter is still at its initial 1, in step with z.
    EXPECT_EQ(none.NextSymbolIndex, 1);
    EXPECT_EQ(none.Output(), "");
}

TEST(Array, CifFlattenedWritesEveryElement)
{
    Cell c;
    TSaveCIF cif;
    cif.Layout = &c.layout;
    cif.Flatten = true;
    Grid g(2, 2, 0, 0, 400, 0, 0, 400);
    g.Obj()->WriteCIF();
    // Four boxes of the cell, columns outer.
    const std::string& out = cif.Output();
    // A box is written as width, height and centre. The step is 200, so the centres are at 50 and
    // 250 in x and at 25 and 225 in y, and both rows of a column come before the next column.
    EXPECT_EQ(out, "B 100 50 50 25;\r\nB 100 50 50 225;\r\nB 100 50 250 25;\r\nB 100 50 250 225;\r\n");
    // Every element's contents count, the array does not.
    EXPECT_EQ(cif.ObjectCount, 4);
}

TEST(Array, CifUnitOfThePoints)
{
    Grid g(1, 1, 1000, 2000, 3000, 2000, 1000, 5000);
    // The unit drops from 1000 by powers of ten until the points are whole multiples of it: 5010
    // needs 10, and 5000.5 needs 0.1, not 0.5.
    EXPECT_EQ(g.Obj()->Unit(1000), 1000);
    Grid fine(1, 1, 1000, 2000, 3000, 2000, 1000, 5000.5);
    EXPECT_DOUBLE_EQ(fine.Obj()->Unit(1000), 0.1);
    Grid odd(1, 1, 1000, 2000, 3000, 2000, 1000, 5000.001);
    EXPECT_DOUBLE_EQ(odd.Obj()->Unit(1000), 0.001);
    Grid tens(1, 1, 1000, 2000, 3000, 2000, 1000, 5010);
    EXPECT_DOUBLE_EQ(tens.Obj()->Unit(1000), 10);
}

TEST(Array, GdsAndDxfGetEveryArray)
{
    Cell c;
    c.symbol->Name = "my cell";
    Grid zero(2, 3, 0, 0, 2000, 0, 0, 3000, 0);
    {
        // The block ends these writers before the next one is made, so the output below comes from
        // a fresh writer.
        TSaveGDS gds;
        gds.Layout = &c.layout;
        // An array that scales its cell to nothing puts nothing down: left
        // out by both writers, as every reader refuses it.
        zero.Obj()->WriteGDS();
        EXPECT_TRUE(gds.Output().empty());
        TSaveDXF dxf;
        dxf.Layout = &c.layout;
        zero.Obj()->WriteDXF();
        EXPECT_EQ(dxf.Output(), "");
    }
    // DXF: one insert per element, columns outer.
    TSaveDXF dxf;
    dxf.Layout = &c.layout;
    Grid g(2, 2, 0, 0, 2000, 0, 0, 4000, -1);
    g.Obj()->WriteDXF();
    std::vector<std::string> positions;
    const std::string& out = dxf.Output();
    // Collects the insertion points by finding each group code 10 line and the code 20 line after
    // it. Code and line end take five characters, so the value starts at +5.
    for (size_t at = out.find(" 10\r\n"); at != std::string::npos; at = out.find(" 10\r\n", at + 1)) {
        const size_t x = at + 5, xe = out.find("\r\n", x);
        const size_t y = out.find(" 20\r\n", xe) + 5, ye = out.find("\r\n", y);
        positions.push_back(out.substr(x, xe - x) + "," + out.substr(y, ye - y));
    }
    // The steps of 1000 and 2000 nm appear in micrometres, as 1 and 2.
    EXPECT_EQ(positions, (std::vector<std::string>{"0.000000,0.000000", "0.000000,2.000000", "1.000000,0.000000",
                                                   "1.000000,2.000000"}));
    // The space in the symbol's name becomes an underscore in the block name.
    EXPECT_NE(out.find("  2\r\nmy_cell\r\n"), std::string::npos);
    // Group 42 is the y scale of an insert, which carries the mirror of magnification -1.
    EXPECT_NE(out.find(" 42\r\n-1.0\r\n"), std::string::npos);
}

TEST(Array, ParametersWriteTheVariantWithoutRenamingTheSymbol)
{
    // Symbol 1 with two data sets; w = 5 selects the variant written as 7.
    TQ5Layout layout;
    TQ5Symbol* s = layout.AddSymbol(1, "base");
    MakeParameterised(s);
    Grid g(2, 2, 0, 0, 200, 0, 0, 200);
    g.AddParameter(u"w", 5);
    {
        TSaveGDS gds;
        gds.Layout = &layout;
        g.Obj()->WriteGDS();
        // The written name joins the symbol's index 1 and the variant's number 7.
        EXPECT_NE(gds.Output().find("PSymbol1_7"), std::string::npos);
    }
    {
        TSaveDXF dxf;
        dxf.Layout = &layout;
        g.Obj()->WriteDXF();
        EXPECT_NE(dxf.Output().find("  2\r\nPSymbol1_7\r\n"), std::string::npos);
    }
    {
        TSaveCIF cif;
        cif.Layout = &layout;
        cif.NextSymbolIndex = 20;
        g.Obj()->WriteCIF();
        // The comment refers to the variant's number, not to the array's own index 1.
        EXPECT_EQ(cif.Output().substr(0, 11), "(Q5Array 7 ");
    }
    EXPECT_EQ(s->Name, "base");
    // The element box is the variant's.
    TInstanceLayoutScope scope(&layout);
    // The step is 100 both ways, so the variant gives 100 + 50 = 150 and 100 + 30 = 130. The base
    // set would give 200 by 200.
    EXPECT_EQ(Box(g.Obj()), (std::vector<double>{0, 0, 150, 130}));
}

TEST(Array, OasisRepetitions)
{
    Cell c;
    // Encodes an expected repetition with the same writer class, so the cases compare complete
    // byte strings.
    const auto repetition = [](const TOasisRepetition& r) {
        TOasisWriter w;
        w.WriteRepetition(r);
        return w.Data();
    };
    struct Case {
        const char* what;
        int columns, rows;
        double x1, y1, x2, y2;
        TOasisRepetition r;
    };
    // Steps of 2 and 3 um in OASIS units of 0.1 nm.
    TOasisRepetition t1, t2, t3, t8, t9;
    // OASIS stores each dimension as the count minus 2, so 3 columns and 2 rows become 1 and 0.
    // The spacing is 6000 / 3 = 2000 nm, or 20000 units.
    t1.Type = 1;
    t1.XDimension = 1;
    t1.YDimension = 0;
    t1.XSpace = 20000;
    t1.YSpace = 30000;
    t2.Type = 2;
    t2.XDimension = 2;
    t2.XSpace = 20000;
    t3.Type = 3;
    t3.YDimension = 1;
    t3.YSpace = 30000;
    // A turned grid needs a vector per direction: (6000, 6000) / 3 for the columns and (-6000,
    // 6000) / 2 for the rows.
    t8.Type = 8;
    t8.XDimension = 1;
    t8.YDimension = 0;
    t8.N = {20000, 20000};
    t8.M = {-30000, 30000};
    // Type 2 has an unsigned spacing, so a row that runs to the left needs type 9 with a signed
    // step: -8000 / 4 = -2000 nm.
    t9.Type = 9;
    t9.XDimension = 2;
    t9.N = {-20000, 0};
    const Case cases[] = {
        {"axis-parallel grid", 3, 2, 6000, 0, 0, 6000, t1},
        {"one row", 4, 1, 8000, 0, 0, 100, t2},
        {"one column", 1, 3, 100, 0, 0, 9000, t3},
        {"turned grid", 3, 2, 6000, 6000, -6000, 6000, t8},
        {"one row to the left", 4, 1, -8000, 0, 0, 100, t9},
    };
    for (const Case& k : cases) {
        TSaveOASIS oasis;
        oasis.Layout = &c.layout;
        Grid g(k.columns, k.rows, 0, 0, k.x1, k.y1, k.x2, k.y2);
        g.Obj()->WriteOASIS();
        // The placement announces the repetition (bit 3), then follows it.
        const std::string& out = oasis.Output();
        ASSERT_GE(out.size(), 3u) << k.what;
        EXPECT_EQ(static_cast<unsigned char>(out[1]) & 0x08, 0x08) << k.what;
        // A plain placement takes three bytes, as the single element below shows, so the rest must
        // be the repetition alone.
        EXPECT_EQ(out.substr(3), repetition(k.r)) << k.what;
    }
    // One element: a plain placement; magnification 0: nothing.
    TSaveOASIS oasis;
    oasis.Layout = &c.layout;
    Grid one(1, 1, 0, 0, 100, 0, 0, 100);
    one.Obj()->WriteOASIS();
    EXPECT_EQ(oasis.Output(), std::string("\x11\xc0\x01", 3));
    Grid zero(3, 2, 0, 0, 6000, 0, 0, 6000, 0);
    zero.Obj()->WriteOASIS();
    EXPECT_EQ(oasis.Output().size(), 3u);
    // Flattened: every element's rectangle, no repetition.
    TSaveOASIS flat;
    flat.Layout = &c.layout;
    flat.Flatten = true;
    Grid g(2, 1, 0, 0, 400, 0, 0, 100);
    g.Obj()->WriteOASIS();
    // This writer is made after the flattened output is complete, because from here on the
    // rectangles go to it.
    TSaveOASIS direct;
    for (double x : {0.0, 200.0}) {
        uint64_t w[8] = {};
        reinterpret_cast<TDpRect*>(w)->Assign(x, 0, x + 100, 50, 1);
        reinterpret_cast<TVorObject*>(w)->WriteOASIS();
    }
    EXPECT_EQ(flat.Output(), direct.Output());
}

TEST(Array, DrawsItsBoundsAndTheLabel)
{
    Cell c;
    QImage image(100, 100, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        // The view shows 1000 units on 100 pixels, 10 units each, with y upwards: y from 200 to
        // 250 lands on rows 75 to 80. The block ends the drawing before the pixels are read.
        TDrawingThread thread(&image, 0, 0, 1000, 1000);
        // Two elements 200 apart from (200, 200): bounds up to (500, 250).
        Grid g(2, 1, 200, 200, 600, 200, 200, 300);
        g.Get()->Draw(&thread, c.symbol);
        g.Get()->Draw(&thread, nullptr);
        const TVorMatrix up(1, 0, 0, 1, 0, 500);
        g.Get()->Draw(&thread, c.symbol, &up);
    }
    // Pixels 20..50, rows 75..80; moved up by 500: rows 25..30.
    EXPECT_EQ(image.pixelColor(35, 77), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(35, 27), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(60, 77), QColor(Qt::white));
    // The exact pixels of the label depend on the font, so one clearly red pixel in the area
    // around its place is enough.
    bool red = false;
    for (int x = 20; x < 70 && !red; ++x)
        for (int y = 55; y < 76 && !red; ++y)
            red = image.pixelColor(x, y).red() > 200 && image.pixelColor(x, y).green() < 100;
    EXPECT_TRUE(red);
}

// Symbol instances: corners in their own layout, placement, texts, cross
// sections, drawing and the writers of every format.
#include "components/KtDialogs.h"
#include "common/StorageAccess.h"
#include "core/document/Q5Engine.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/formats/exchange/SaveDXF.h"
#include "core/formats/stream/SaveCIF.h"
#include "core/formats/stream/SaveGDS.h"
#include "core/formats/stream/SaveOASIS.h"
#include "core/objects/CrossSectionData.h"
#include "core/objects/DpParameter.h"
#include "core/objects/DpRect.h"
#include "core/objects/DpSymbol.h"
#include "core/objects/VorMatrix.h"
#include "core/view/DrawingThread.h"

#include <QImage>

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>
#include "common/TestSupport.h"

namespace {

// Bytes are separated by single blanks, so the two bytes 0x11 and 0xc0 read "11 c0". Going through
// unsigned char keeps bytes from 0x80 up from giving a negative index.
std::string Hex(const std::string& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (unsigned char c : bytes) {
        if (!s.empty())
            s += ' ';
        s += digits[c >> 4];
        s += digits[c & 15];
    }
    return s;
}

// An instance record with room for parameters behind it.
struct Placed {
    // All words start at zero, so whatever follows the last record already ends the parameter
    // list. The instance and its 12-word parameters have to fit into the 64 words with at least
    // one zero left over.
    std::vector<uint64_t> w = std::vector<uint64_t>(64, 0);
    explicit Placed(int index, const TVorMatrix& m = TVorMatrix())
    {
        Get()->Assign(index, &m);
    }
    TDpSymbol* Get() { return reinterpret_cast<TDpSymbol*>(w.data()); }
    void AddParameter(const char16_t* name, double value)
    {
        // Steps from record to record until a first word is zero, which is the free place behind
        // the last parameter. Parameters so keep the order in which they were added.
        size_t at = TDpSymbol::kLength;
        while (w[at] != 0)
            at += 12;
        reinterpret_cast<TDpParameter*>(w.data() + at)->Assign(name, value, 0, 100);
    }
};

void AddRect(TQ5Symbol* s, double x1, double y1, double x2, double y2, int layer)
{
    // The rectangle leaves the last words at zero, so the record is followed by an end mark.
    uint64_t w[8] = {};
    auto* r = reinterpret_cast<TDpRect*>(w);
    r->Assign(x1, y1, x2, y2, layer);
    vortest::Stored(s->AddObject(vorrec::Build([r = r] { return r; })).Record());
}

// A layout whose symbol 1 "cell" holds a 100 x 50 rectangle at the origin.
struct Cell {
    // The initializer of symbol uses layout, so layout has to be declared first.
    TQ5Layout layout;
    TQ5Symbol* symbol = layout.AddSymbol(1, "cell");
    Cell() { AddRect(symbol, 0, 0, 100, 50, 1); }
};

TVorMatrix Rotated(double degrees, double dx = 0, double dy = 0)
{
    TVorMatrix m;
    // The turn is about the origin and the shift is set afterwards, so dx and dy are the final
    // position and are not turned themselves.
    m.Rotate(0, 0, degrees);
    m.dx = dx;
    m.dy = dy;
    return m;
}

// A parameterised symbol 1 whose set 1 (written as symbol 7) has w = 5.
TVorObjectList ListOf(const std::vector<std::vector<uint64_t>>& records)
{
    TVorObjectList l;
    uint64_t words = 0;
    for (const auto& r : records)
        words += r.size();
    // One word more than the records need is reserved for the end mark that AddZero writes last.
    // The words used and the record count are kept by hand here, because the records are copied in
    // directly.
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
    // Assign gets a spare word behind the 12 of the record, and that word is then dropped. A zero
    // left between two records would end the list early once ListOf has joined them.
    std::vector<uint64_t> w(13, 0);
    reinterpret_cast<TDpParameter*>(w.data())->Assign(name, value, 0, 100);
    w.pop_back();
    return w;
}

std::vector<uint64_t> RectWords(double x2, double y2)
{
    // The same for a rectangle, whose record is three words long.
    std::vector<uint64_t> w(4, 0);
    reinterpret_cast<TDpRect*>(w.data())->Assign(0, 0, x2, y2, 1);
    w.pop_back();
    return w;
}

void MakeParameterised(TQ5Symbol* s)
{
    s->Extra().AltData = new TVorObjectList[2];
    // Data and bounds are parallel arrays with NumAltData entries. A bounds entry holds the number
    // the set is written under and then the x range and the y range: {7, 0, 50, 0, 30} belongs to
    // the 50 x 30 rectangle of set 1.
    s->CExtra().AltData[0] = ListOf({ParameterWords(u"w", 1), RectWords(100, 100)});
    s->CExtra().AltData[1] = ListOf({ParameterWords(u"w", 5), RectWords(50, 30)});
    s->Extra().AltBounds = new AltDataBounds*[2]{new AltDataBounds{1, 0, 100, 0, 100}, new AltDataBounds{7, 0, 50, 0, 30}};
    s->Extra().NumAltData = 2;
    // Set 0 is also the symbol's current contents, so the symbol's own bounds must be those of its
    // 100 x 100 rectangle.
    vortest::TStorageAccess::List(s) = s->CExtra().AltData[0];
    s->Xmin = s->Ymin = 0;
    s->Xmax = s->Ymax = 100;
}

// Collects the messages instead of showing them, and restores the previous sink when it goes out
// of scope.
struct BoxSink : TKtBoxSink {
    std::vector<std::u16string> texts;
    TKtBoxSink* previous;
    BoxSink() { previous = SetBoxSink(this); }
    ~BoxSink() override { SetBoxSink(previous); }
    TKtBoxAnswer Show(const TKtBoxRequest& request, const TKtBoxAnswer& current) override
    {
        texts.push_back(request.text);
        return current;
    }
};

} // namespace

// ================================================================ geometry

TEST(Instance, CornersComeFromTheSymbolOfItsOwnLayout)
{
    // Both layouts have a symbol 1 named "cell", so only the size of the result tells which one
    // was used.
    Cell a;
    TQ5Layout other;
    AddRect(other.AddSymbol(1, "cell"), 0, 0, 10, 10, 1);

    Placed p(1, Rotated(90, 1000, 2000));
    double xy[8];
    p.Get()->CalculateNodes(&a.layout, xy);
    // A turn by 90 degrees takes (x,y) to (-y,x). The corner (100,50) thus becomes (-50,100) and,
    // with the shift, (950,2100).
    const double expected[8] = {1000, 2000, 1000, 2100, 950, 2100, 950, 2000};
    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR(xy[i], expected[i], 1e-9) << i;

    EXPECT_TRUE(p.Get()->InteriorAt(&a.layout, 975, 2050));
    EXPECT_FALSE(p.Get()->InteriorAt(&a.layout, 1025, 2050));
    // With true the whole instance has to lie in the range, with false an overlap is enough. The
    // box spans x from 950 to 1000, so a range starting at 990 cuts it.
    EXPECT_TRUE(p.Get()->InRange(&a.layout, 900, 1900, 1100, 2200, true));
    EXPECT_FALSE(p.Get()->InRange(&a.layout, 990, 1900, 1100, 2200, true));
    EXPECT_TRUE(p.Get()->InRange(&a.layout, 990, 1900, 1100, 2200, false));

    // The dispatcher takes the layout whose records are walked, never another.
    double box[4] = {};
    {
        // The virtual GetMinMax has no layout argument and takes it from the innermost scope. The
        // 10 x 10 symbol gives x from 990 to 1000 and y from 2000 to 2010; once the inner scope is
        // open, the 100 x 50 one counts.
        TInstanceLayoutScope scope(&other);
        static_cast<TVorObject*>(p.Get())->GetMinMax(box);
        EXPECT_NEAR(box[0], 990, 1e-9);
        EXPECT_NEAR(box[3], 2010, 1e-9);
        TInstanceLayoutScope inner(&a.layout);
        static_cast<TVorObject*>(p.Get())->GetMinMax(box);
        EXPECT_NEAR(box[0], 950, 1e-9);
        EXPECT_NEAR(box[3], 2100, 1e-9);
    }
    // Without a layout or a symbol the corners collapse to the position.
    for (const TQ5Layout* layout : {static_cast<const TQ5Layout*>(nullptr), static_cast<const TQ5Layout*>(&other)}) {
        // Index 9 is in neither case found: the first pass has no layout, and the second has only
        // symbol 1.
        Placed missing(9, Rotated(0, 5, 6));
        missing.Get()->CalculateNodes(layout, xy);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(xy[2 * i], 5);
            EXPECT_EQ(xy[2 * i + 1], 6);
        }
    }
}

TEST(Instance, ParametersPickTheBoundsOfTheirDataSet)
{
    TQ5Layout layout;
    MakeParameterised(layout.AddSymbol(1, "param"));
    Placed variant(1, Rotated(0, 10, 20));
    // The value 5 matches set 1, so its 50 x 30 bounds are moved by (10,20). The box is ordered
    // xmin, ymin, xmax, ymax.
    variant.AddParameter(u"w", 5);
    double box[4];
    variant.Get()->GetMinMax(&layout, box);
    EXPECT_EQ(std::vector<double>(box, box + 4), (std::vector<double>{10, 20, 60, 50}));
    // Values of no data set: all four corners at the position.
    Placed none(1, Rotated(0, 10, 20));
    none.AddParameter(u"w", 9);
    none.Get()->GetMinMax(&layout, box);
    EXPECT_EQ(std::vector<double>(box, box + 4), (std::vector<double>{10, 20, 10, 20}));
}

TEST(Instance, OutlineHitsOnlyWhileBordersAreShown)
{
    Cell c;
    Placed p(1);
    // OutlineAt is not given the engine, so the setting reaches it through shared state. Before an
    // engine exists, no outline is hit.
    EXPECT_FALSE(p.Get()->OutlineAt(&c.layout, 50, 1, 2));
    TQ5Engine engine;
    engine.ShowBorders = true;
    // The points are 1 away from the bottom edge and 1 from the right edge, within the tolerance
    // of 2. The centre (50,25) is 25 from the nearest edge.
    EXPECT_TRUE(p.Get()->OutlineAt(&c.layout, 50, 1, 2));
    EXPECT_TRUE(p.Get()->OutlineAt(&c.layout, 99, 25, 2));
    EXPECT_FALSE(p.Get()->OutlineAt(&c.layout, 50, 25, 2));
    engine.ShowBorders = false;
    EXPECT_FALSE(p.Get()->OutlineAt(&c.layout, 50, 1, 2));
}

TEST(Instance, PlacementEditsGiveCopiesWithoutParameters)
{
    Placed p(3, Rotated(90, 100, 200));
    p.AddParameter(u"w", 5);
    ASSERT_EQ(p.Get()->NumParams(), 1u);

    // Each edit below starts from p, which stays as it was: the moves give 100 + 10 = 110 here and
    // 100 - 100 = 0 further down, not 10.
    const TVorMatrix shift(1, 0, 0, 1, 10, 0);
    auto* t = static_cast<TDpSymbol*>(p.Get()->Transform(&shift));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->Kind(), okSymbol);
    EXPECT_EQ(t->GetIndex(), 3);
    EXPECT_EQ(t->NumParams(), 0u);
    EXPECT_NEAR(t->GetMatrix().dx, 110, 1e-9);
    EXPECT_NEAR(t->GetMatrix().dy, 200, 1e-9);
    EXPECT_NEAR(t->GetMatrix().m12, 1, 1e-12);

    t = static_cast<TDpSymbol*>(p.Get()->Move(-100, 5));
    EXPECT_EQ(t->GetMatrix().dx, 0);
    EXPECT_EQ(t->GetMatrix().dy, 205);

    // Scaling about the origin moves the position as well: 100 * 2 = 200 and 200 * 3 = 600.
    t = static_cast<TDpSymbol*>(p.Get()->Size(0, 0, 2, 3));
    double sel[2];
    t->GetSelectNode(sel);
    EXPECT_EQ(sel[0], 200);
    EXPECT_EQ(sel[1], 600);

    // The centre is the instance's own position, so turning back by 90 degrees restores the
    // upright matrix without moving it.
    t = static_cast<TDpSymbol*>(p.Get()->Rotate(100, 200, -90));
    EXPECT_NEAR(t->GetMatrix().m11, 1, 1e-12);
    EXPECT_NEAR(t->GetMatrix().m12, 0, 1e-12);
    EXPECT_NEAR(t->GetMatrix().dx, 100, 1e-9);
}

TEST(Instance, CrossSectionDescendsIntoTheSymbol)
{
    Cell c;
    // This rectangle crosses the line too but lies on layer 2. As layer 1 is asked for, it must
    // add no values.
    AddRect(c.symbol, 200, -10, 300, 10, 2);
    TQ5Symbol* top = c.layout.AddSymbol(2, "top");
    // The shift by -25 puts the rectangle at y from -25 to 25, so that the line y = 0 passes
    // through it.
    Placed inner(1, Rotated(0, 0, -25));
    vortest::Stored(top->AddObject(vorrec::Build([r = inner.Get()] { return r; })).Record());

    // The outer instance places "top" at x = 1000; the line is y = 0 from
    // x = 0 to 2000.
    Placed outer(2, Rotated(0, 1000, 0));
    CrossSectionData data;
    data.Init(10, 2000);
    const TVorMatrix identity;
    outer.Get()->CrossSection(&c.layout, 1, 2000, &identity, &data);
    ASSERT_EQ(data.count, 4);
    // The two ends of the line, 0 and 2000, are in the list from the start. Between them is the
    // rectangle, 0 to 100 in "cell", moved by 1000 through both levels of placement.
    EXPECT_EQ(std::vector<double>(data.values, data.values + 4), (std::vector<double>{0, 1000, 1100, 2000}));

    CrossSectionData none;
    none.Init(10, 2000);
    Placed missing(9);
    missing.Get()->CrossSection(&c.layout, 1, 2000, &identity, &none);
    // An instance whose symbol is not found adds nothing, which leaves just the two ends.
    EXPECT_EQ(none.count, 2);
}

// ================================================================ texts

TEST(Instance, ScriptAndInformationTexts)
{
    Cell c;
    c.symbol->Name = "ce\"ll";
    // Positions are written divided by 1000, so 1500 becomes 1.5, while the four matrix factors
    // stay as they are. C and Lua list the matrix by pairs with the shift last; Matlab gets two
    // rows with the shift as third column and, using single quotes, needs no escape for the double
    // quote.
    Placed p(1, TVorMatrix(1, 0, 0, 2, 1500, -250));
    std::string s;
    p.Get()->C_script(&c.layout, &s);
    EXPECT_EQ(s, "symbol(\"ce\\\"ll\",matrix(1,0,0,2,1.5,-0.25));");
    s.clear();
    p.Get()->Matlab_script(&c.layout, &s);
    EXPECT_EQ(s, "symbol('ce\"ll',[1 0 1.5; 0 2 -0.25]);");
    s.clear();
    p.Get()->Lua_script(&c.layout, &s);
    EXPECT_EQ(s, "symbol(\"ce\\\"ll\",{1,0,0,2,1.5,-0.25})");
    s.clear();
    p.Get()->C_script(nullptr, &s);
    EXPECT_EQ(s, "");

    c.symbol->Name = "cell";
    p.AddParameter(u"w", 2.5);
    p.AddParameter(u"h", 3);
    p.Get()->PrintInfo(&c.layout, &s);
    // The height is 50 scaled by 2, so y runs from -250 to -150. Parameters follow the name in the
    // order they were added.
    EXPECT_EQ(s, "Symbol, (1.5,-0.25),(1.6,-0.15), Width: 0.1, Height: 0.1, cell(w=2.5,h=3)");
    Placed missing(9);
    // The string still holds the previous text, and the expected one starts afresh: PrintInfo
    // replaces the string. A missing symbol is shown by its number, and without a layout even that
    // is left out.
    missing.Get()->PrintInfo(&c.layout, &s);
    EXPECT_EQ(s, "Symbol, (0,0),(0,0), Width: 0, Height: 0, 9");
    missing.Get()->PrintInfo(nullptr, &s);
    EXPECT_EQ(s, "Symbol, (0,0),(0,0), Width: 0, Height: 0, ");

    s.clear();
    p.Get()->ObjectInfo(&c.layout, &s);
    EXPECT_EQ(s, "\"cell\"");
    s.clear();
    // A name given to the instance takes the place of the symbol's name.
    p.Get()->SetName(u"U1");
    p.Get()->ObjectInfo(&c.layout, &s);
    EXPECT_EQ(s, "\"U1\"");
    s.clear();
    missing.Get()->ObjectInfo(&c.layout, &s);
    EXPECT_EQ(s, "");
}

// ================================================================ CIF

TEST(Instance, RationalRotationDirections)
{
    // p and q go in as a first approximation of x and come out as p2 and q2. The result tells
    // whether they were replaced; if not, both must be untouched. A negative sign stays with the
    // numerator, as -1 / 1 shows.
    struct Case {
        double x;
        int64_t p, q;
        bool replaced;
        int64_t p2, q2;
    };
    const Case cases[] = {
        {std::cos(std::numbers::pi / 4) / std::sin(std::numbers::pi / 4), 22627, 22627, true, 1, 1},
        {std::cos(std::numbers::pi / 2), 0, 32000, true, 0, 1},
        {-1.0, -22627, 22627, true, -1, 1},
        {0.5, 16000, 32000, true, 1, 2},
        // The incoming pair is closer than any fraction up to 32000.
        {0.333333333, 333333333, 1000000000, false, 333333333, 1000000000},
    };
    for (const Case& c : cases) {
        int64_t p = c.p, q = c.q;
        EXPECT_EQ(Real2Rational(c.x, p, q), c.replaced) << c.x;
        EXPECT_EQ(p, c.p2) << c.x;
        EXPECT_EQ(q, c.q2) << c.x;
    }
    // Pi: the best fraction below the limit beats 355/113.
    int64_t p = std::llround(std::numbers::pi * 1000), q = 1000;
    ASSERT_TRUE(Real2Rational(std::numbers::pi, p, q));
    EXPECT_LE(q, 32000);
    EXPECT_LT(std::fabs(std::numbers::pi - double(p) / double(q)), std::fabs(std::numbers::pi - 355.0 / 113));
}

TEST(Instance, CifCallsWithScaleMirrorRotationAndName)
{
    Cell c;
    struct Case {
        TVorMatrix m;
        const char* line;
        bool scaled;
    };
    // A factor within a small tolerance of 1, such as 1.000005, counts as unscaled. A single
    // negative axis becomes MX or MY, whereas with real scaling the sign stays in the factors, as
    // in "S2 -3".
    const Case cases[] = {
        {Rotated(0, 1000, -2000), "C 1 T 1000 -2000;\r\n", false},
        {Rotated(45), "C 1 R 1 1 T 0 0;\r\n", false},
        {Rotated(90), "C 1 R 0 1 T 0 0;\r\n", false},
        // sin(pi) is not 0, but too small for the integer pair.
        {Rotated(180), "C 1 R -32000 0 T 0 0;\r\n", false},
        {TVorMatrix(-1, 0, 0, 1, 0, 0), "C 1 MX T 0 0;\r\n", false},
        {TVorMatrix(1, 0, 0, -1, 0, 0), "C 1 MY T 0 0;\r\n", false},
        {TVorMatrix(1.000005, 0, 0, 1.000005, 0, 0), "C 1 T 0 0;\r\n", false},
        {TVorMatrix(2, 0, 0, -3, 0, 0), "C 1 S2 -3 T 0 0;\r\n", true},
        {TVorMatrix(1.5, 0, 0, 1.5, 0, 0), "C 1 S1.5 1.5 T 0 0;\r\n", true},
    };
    for (const Case& k : cases) {
        // WriteCIF takes no writer as argument and writes to the one created last. A new writer in
        // each round also starts with empty output and cleared flags.
        TSaveCIF cif;
        cif.Layout = &c.layout;
        Placed p(1, k.m);
        p.Get()->WriteCIF();
        EXPECT_EQ(cif.Output(), k.line);
        EXPECT_EQ(cif.ScaledInstance, k.scaled);
        EXPECT_FALSE(cif.ScaledInstanceStrict);
    }
    {
        TSaveCIF cif;
        cif.Layout = &c.layout;
        // Scaling is an extension here, so with extensions turned off the strict flag is raised
        // too, although the scale is still written. The instance name follows as a line of its
        // own.
        cif.NoVorantExtensions = true;
        Placed p(1, TVorMatrix(2, 0, 0, 2, 0, 0));
        p.Get()->SetName(u"pad 1");
        p.Get()->WriteCIF();
        EXPECT_EQ(cif.Output(), "C 1 S2 2 T 0 0;\r\n91 pad 1;\r\n");
        EXPECT_TRUE(cif.ScaledInstanceStrict);
    }
}

TEST(Instance, CifMissingEmptyAndFlattened)
{
    Cell c;
    TQ5Symbol* empty = c.layout.AddSymbol(2, "empty");
    (void)empty;
    TSaveCIF cif;
    cif.Layout = &c.layout;
    Placed missing(9, Rotated(0, 10, 0));
    // A reference to an unknown symbol is still written, since CIF calls symbols by number and
    // needs no name.
    static_cast<TVorObject*>(missing.Get())->WriteCIF();
    EXPECT_EQ(cif.Output(), "C 9 T 10 0;\r\n");

    cif.RemoveEmptySymbols = true;
    Placed ofEmpty(2);
    static_cast<TVorObject*>(ofEmpty.Get())->WriteCIF();
    // The output is the same as before, so the instance of the empty symbol has added nothing.
    EXPECT_EQ(cif.Output(), "C 9 T 10 0;\r\n");

    TSaveCIF flat;
    // The newer writer takes over from cif, which still exists, so the box goes to flat.
    flat.Layout = &c.layout;
    flat.Flatten = true;
    Placed p(1, Rotated(0, 1000, 0));
    static_cast<TVorObject*>(p.Get())->WriteCIF();
    // A box is given by its size and centre: the rectangle from 1000 to 1100 and 0 to 50 has its
    // centre at (1050,25).
    EXPECT_EQ(flat.Output(), "B 100 50 1050 25;\r\n");
    // The contents count, the reference does not.
    EXPECT_EQ(flat.ObjectCount, 1);
}

TEST(Instance, CifUnitOfThePosition)
{
    TQ5Engine engine;
    engine.PolygonGrid = 0.5;
    Placed p(1, Rotated(0, 1.5, 0));
    // In these cases the unit is the largest power of ten that does not exceed the argument and
    // divides both coordinates. 1.5 is no multiple of 1 but is 15 * 0.1; 3000 and -2000 are
    // multiples of 1000 and not of 10000.
    EXPECT_DOUBLE_EQ(p.Get()->Unit(1.0), 0.1);
    EXPECT_DOUBLE_EQ(p.Get()->Unit(0.001), 0.001);
    Placed whole(1, Rotated(0, 3000, -2000));
    EXPECT_DOUBLE_EQ(whole.Get()->Unit(1000.0), 1000.0);
    EXPECT_DOUBLE_EQ(whole.Get()->Unit(10000.0), 1000.0);
    Placed odd(1, Rotated(0, 0.001, 0));
    engine.PolygonGrid = 0.001;
    EXPECT_DOUBLE_EQ(odd.Get()->Unit(1.0), 0.001);
}

// ================================================================ GDS-II, DXF

TEST(Instance, GdsReferencesUnderTheNameOrTheVariantName)
{
    Cell c;
    c.symbol->Name = "my cell";
    {
        TSaveGDS gds;
        gds.Layout = &c.layout;
        Placed p(1, Rotated(0, 1000, 2000));
        static_cast<TVorObject*>(p.Get())->WriteGDS();
        // The name as it is, blank included.
        EXPECT_EQ(Hex(gds.Output()), "00 04 0a 00 00 0c 12 06 6d 79 20 63 65 6c 6c 00 "
                                     "00 0c 10 03 00 00 03 e8 00 00 07 d0 00 04 11 00");
    }
    {
        // Mirrored in x and turned by 90 degrees: reflection, angle 270.
        TSaveGDS gds;
        gds.Layout = &c.layout;
        // GDS-II reflects y first and then turns. This matrix takes (1,0) to (0,-1) and (0,1) to
        // (-1,0), which equals a reflection of y followed by a turn of 270 degrees.
        TVorMatrix m(-1, 0, 0, 1, 0, 0);
        m.Rotate(0, 0, 90);
        Placed p(1, m);
        p.Get()->WriteGDS();
        const std::string out = Hex(gds.Output());
        EXPECT_NE(out.find("00 06 1a 01 80 00"), std::string::npos) << out;
        // The angle is a base-16 real: exponent byte 0x43 means 16 to the power 3, and the
        // mantissa 0x10e / 0x1000 times 4096 gives 270. An unscaled instance has no magnification
        // record.
        EXPECT_NE(out.find("00 0c 1c 05 43 10 e0 00 00 00 00 00"), std::string::npos) << out;
        EXPECT_EQ(out.find("1b 05"), std::string::npos);
        EXPECT_FALSE(gds.Stretched);
    }
    {
        TSaveGDS gds;
        gds.Layout = &c.layout;
        Placed p(1, TVorMatrix(2, 0, 0, 3, 0, 0));
        p.Get()->WriteGDS();
        EXPECT_TRUE(gds.Stretched);
        // There is one magnification for both axes, so the mean of 2 and 3 is written: 0x28 / 256
        // * 16 = 2.5. The flag records that the shape was not kept.
        EXPECT_NE(Hex(gds.Output()).find("00 0c 1b 05 41 28 00 00 00 00 00 00"), std::string::npos);
    }
    {
        TSaveGDS gds;
        gds.Layout = &c.layout;
        Placed missing(9);
        missing.Get()->WriteGDS();
        // References go by name here, and an unknown symbol has none, so nothing is written,
        // unlike in CIF.
        EXPECT_EQ(gds.Output(), "");
    }
}

TEST(Instance, VariantsAreWrittenUnderTheirNameWithoutRenamingTheSymbol)
{
    TQ5Layout layout;
    TQ5Symbol* s = layout.AddSymbol(1, std::string(64, 'n'));
    MakeParameterised(s);
    const std::string before = s->Name;
    Placed variant(1);
    variant.AddParameter(u"w", 5);
    Placed base(1);
    base.AddParameter(u"w", 1);
    {
        TSaveGDS gds;
        gds.Layout = &layout;
        variant.Get()->WriteGDS();
        EXPECT_NE(gds.Output().find("PSymbol1_7"), std::string::npos);
        // The search for the plain name starts behind the variant's reference, so only what the
        // second call wrote can satisfy it.
        const size_t size = gds.Output().size();
        base.Get()->WriteGDS();
        EXPECT_NE(gds.Output().find(std::string(32, 'n'), size), std::string::npos);
    }
    {
        TSaveDXF dxf;
        dxf.Layout = &layout;
        variant.Get()->WriteDXF();
        // The variant's name is made of the symbol's number 1 and the set's number 7. CIF, which
        // needs no name, calls 7 directly.
        EXPECT_NE(dxf.Output().find("  2\r\nPSymbol1_7\r\n"), std::string::npos);
    }
    {
        TSaveCIF cif;
        cif.Layout = &layout;
        variant.Get()->WriteCIF();
        EXPECT_EQ(cif.Output(), "C 7 T 0 0;\r\n");
    }
    EXPECT_EQ(s->Name, before);

    // Values of no data set are reported and the symbol itself is placed.
    BoxSink sink;
    Placed invalid(1);
    invalid.AddParameter(u"w", 9);
    TSaveCIF cif;
    cif.Layout = &layout;
    invalid.Get()->WriteCIF();
    EXPECT_EQ(cif.Output(), "C 1 T 0 0;\r\n");
    ASSERT_EQ(sink.texts.size(), 1u);
    EXPECT_EQ(sink.texts[0], std::u16string(u"Symbol instance of symbol '") + std::u16string(64, u'n') +
                                 u"' with invalid parameter values!\n w = 9.000000\nThe parameters were ignored.");
}

TEST(Instance, DxfInserts)
{
    Cell c;
    c.symbol->Name = "my cell";
    TSaveDXF dxf;
    dxf.Layout = &c.layout;
    // Positions are divided by 1000 and the blank in the block name becomes an underscore. Without
    // scaling both factors are the fixed text 1.0.
    Placed p(1, Rotated(90, 2000, -1000));
    p.Get()->WriteDXF();
    EXPECT_EQ(dxf.Output(), "  0\r\nINSERT\r\n  8\r\n0\r\n  2\r\nmy_cell\r\n 10\r\n2.000000\r\n 20\r\n-1.000000\r\n"
                            " 30\r\n0.0\r\n 41\r\n1.0\r\n 42\r\n1.0\r\n 50\r\n90.000000\r\n");
    TSaveDXF scaled;
    scaled.Layout = &c.layout;
    Placed q(1, TVorMatrix(-2, 0, 0, 1, 0, 0));
    q.Get()->WriteDXF();
    // A mirrored instance is expressed by a negative x factor.
    EXPECT_NE(scaled.Output().find(" 41\r\n-2.000000\r\n 42\r\n1.000000\r\n"), std::string::npos);
}

// ================================================================ OASIS

TEST(Instance, OasisPlacements)
{
    Cell c;
    // Gives the eight bytes of a double with the lowest first, as OASIS stores it. Shifting the
    // bits keeps this independent of the machine's byte order.
    const auto bytes = [](double v) {
        const auto bits = std::bit_cast<uint64_t>(v);
        std::string s;
        for (int i = 0; i < 8; ++i)
            s += static_cast<char>((bits >> (8 * i)) & 255);
        return Hex(s);
    };
    struct Case {
        TVorMatrix m;
        std::string hex;
        bool stretched;
    };
    // Record 11 holds the angle in quarter turns inside the info byte: c2 is 90 degrees, c4 would
    // be 180, c6 is 270, and the lowest bit flips. Record 12 is used once there is a scale or
    // another angle; there bit 4 announces the scale and bit 2 the angle. The number type follows,
    // 00 for a whole number and 07 for a double, so 30 degrees is "00 1e".
    const Case cases[] = {
        {TVorMatrix(), "11 c0 01", false},
        {Rotated(90), "11 c2 01", false},
        {Rotated(-90), "11 c6 01", false},
        // Mirrored: flip bit and 180 degrees.
        {TVorMatrix(-1, 0, 0, 1, 0, 0), "11 c5 01", false},
        {TVorMatrix(1, 0, 0, -1, 0, 0), "11 c1 01", false},
        {TVorMatrix(1.000002, 0, 0, 1.0, 0, 0), "12 c4 01 07 " + bytes((1.000002 + 1.0) / 2), true},
        {TVorMatrix(2, 0, 0, 2, 0, 0), "12 c4 01 00 02", false},
        {Rotated(30), "12 c2 01 00 1e", false},
        {Rotated(12.5), "12 c2 01 07 " + bytes(12.5 * std::numbers::pi / 180 * 180 / std::numbers::pi), false},
        {Rotated(0, 1000, -500), "11 f0 01 a0 9c 01 91 4e", false},
    };
    // In the last case f0 adds the bits for x and y. Coordinates are ten per unit, with the sign
    // in the lowest bit: 1000 becomes 10000 and is stored as 20000, or a0 9c 01, and -500 becomes
    // 5000 * 2 + 1 = 10001, or 91 4e. The 12.5 degree case repeats the conversion to radians and
    // back, because the comparison is bit for bit.
    for (const Case& k : cases) {
        TSaveOASIS oasis;
        oasis.Layout = &c.layout;
        Placed p(1, k.m);
        static_cast<TVorObject*>(p.Get())->WriteOASIS();
        EXPECT_EQ(Hex(oasis.Output()), k.hex);
        EXPECT_EQ(oasis.Stretched, k.stretched);
    }
    // The position is modal; an array announces its repetition.
    TSaveOASIS oasis;
    oasis.Layout = &c.layout;
    Placed p(1, Rotated(0, 1000, -500));
    p.Get()->WriteOASISShape(false);
    const size_t first = oasis.Output().size();
    p.Get()->WriteOASISShape(true);
    EXPECT_EQ(Hex(oasis.Output().substr(first)), "11 c8 01");
}

TEST(Instance, OasisMissingEmptyAndFlattened)
{
    Cell c;
    c.layout.AddSymbol(2, "empty");
    {
        TSaveOASIS oasis;
        oasis.Layout = &c.layout;
        Placed missing(9);
        missing.Get()->WriteOASISShape(false);
        EXPECT_EQ(Hex(oasis.Output()), "11 c0 09");
        // With this option both an unknown and an empty symbol are skipped, so the output stays at
        // the one placement written before.
        oasis.RemoveEmptySymbols = true;
        missing.Get()->WriteOASISShape(false);
        Placed ofEmpty(2);
        ofEmpty.Get()->WriteOASISShape(false);
        EXPECT_EQ(Hex(oasis.Output()), "11 c0 09");
    }
    {
        // Flattened: the rectangle under the placement, as CIF writes it.
        TSaveOASIS oasis;
        oasis.Layout = &c.layout;
        oasis.Flatten = true;
        Placed p(1, Rotated(0, 1000, 0));
        p.Get()->WriteOASISShape(false);
        EXPECT_EQ(Hex(oasis.Output()), Hex([&] {
                      // While it exists, this inner writer receives the rectangle instead of
                      // oasis. The coordinates are those of the cell moved by 1000.
                      TSaveOASIS direct;
                      uint64_t w[8] = {};
                      reinterpret_cast<TDpRect*>(w)->Assign(1000, 0, 1100, 50, 1);
                      reinterpret_cast<TVorObject*>(w)->WriteOASIS();
                      return direct.Output();
                  }()));
        // Without this the comparison would also hold for two empty outputs.
        EXPECT_FALSE(oasis.Output().empty());
    }
}

// ================================================================ drawing

TEST(Instance, DrawsTheOutlineAndTheLabel)
{
    Cell c;
    QImage image(100, 100, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        // The view covers 1000 units on 100 pixels, so a pixel is 10 units, and y grows upwards.
        // The block ends the drawing before the pixels are read.
        TDrawingThread thread(&image, 0, 0, 1000, 1000);
        Placed p(1, TVorMatrix(2, 0, 0, 2, 200, 200));
        p.Get()->Draw(&thread, c.symbol);
        // The extra matrix is applied on top of the placement, so the second outline starts at
        // (700,700) and its middle is pixel (80,25).
        const TVorMatrix shift(1, 0, 0, 1, 500, 500);
        p.Get()->Draw(&thread, c.symbol, &shift);
        Placed missing(9, TVorMatrix(1, 0, 0, 1, 100, 800));
        // Drawing without a symbol has to work as well. It is placed near pixel (10,20), away from
        // the points checked below.
        missing.Get()->Draw(&thread, nullptr);
    }
    // The 200 x 100 outline from (200, 200): pixels 20..40, rows 70..80.
    EXPECT_EQ(image.pixelColor(30, 75), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(80, 25), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(50, 50), QColor(Qt::white));
    // The label goes above the first corner, in red.
    bool red = false;
    // Any clearly red pixel in the region will do, so the test does not depend on the shape of the
    // letters. The limit on green rules out the white background.
    for (int x = 20; x < 60 && !red; ++x)
        for (int y = 55; y < 80 && !red; ++y)
            red = image.pixelColor(x, y).red() > 200 && image.pixelColor(x, y).green() < 100;
    EXPECT_TRUE(red);
}

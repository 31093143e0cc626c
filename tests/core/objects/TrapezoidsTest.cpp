// Trapezoids: normalisation, compact types and offsets, edits, hit tests,
// drawing, CIF and OASIS records, units, texts and the properties record.
#include "components/KtDialogEntries.h"
#include "core/formats/exchange/SaveDXF.h"
#include "core/formats/stream/OasisCodec.h"
#include "core/formats/stream/SaveCIF.h"
#include "core/formats/stream/SaveGDS.h"
#include "core/formats/stream/SaveOASIS.h"
#include "core/objects/CrossSectionData.h"
#include "core/objects/DpPoly.h"
#include "core/objects/DpTrapezoid.h"
#include "core/objects/VorMatrix.h"
#include "core/view/DrawingThread.h"
#include "foundation/KtLayer.h"

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace {

// Builds trapezoids from eight coordinates and checks how they are normalised, classified, edited,
// hit, drawn and written. Trap owns one buffer, so a new Make replaces the shape an earlier
// pointer shows. Corners reads a record or an edited copy back as four points, and FromCorners
// goes the other way, from a corner list of the OASIS codec to a record. Output is taken from the
// writer made last, with Hex making OASIS bytes readable. DialogAnswer stands in for the user when
// the properties are edited.
struct Trap {
    std::array<uint64_t, 64> w{};
    // The vector needs at least eight values, x and y of p1 to p4 in turn, as the indexes are not
    // checked. Assign may reorder or move p3 and p4, so Corners need not return what was passed
    // in.
    TDpTrapezoid* Make(std::vector<double> v, int layer = 1)
    {
        auto* t = reinterpret_cast<TDpTrapezoid*>(w.data());
        t->Assign(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], layer);
        return t;
    }
};

// Gives doubles for the compact and the fine form alike, so the tests can compare corners without
// knowing which one was stored. The cast is unchecked: the object has to be a trapezoid.
std::vector<double> Corners(const TVorObject* o)
{
    std::vector<double> v(8);
    static_cast<const TDpTrapezoid*>(o)->GetData(v.data());
    return v;
}

// A trapezoid of the outline (triangles repeat a corner): the first side
// that is axis-parallel and faces a parallel side or a single corner
// becomes p1p2.
TDpTrapezoid* FromCorners(Trap& b, const double* c)
{
    // Triangles arrive with a corner given twice in a row. Dropping the repeat leaves three points
    // and keeps a side of no length from being taken as p1p2.
    std::vector<std::pair<double, double>> ring;
    for (int i = 0; i < 4; ++i)
        if (ring.empty() || ring.back() != std::pair{c[2 * i], c[2 * i + 1]})
            ring.emplace_back(c[2 * i], c[2 * i + 1]);
    // The repeated corner may also be split between the end and the start of the list.
    if (ring.back() == ring.front())
        ring.pop_back();
    const size_t n = ring.size();
    for (size_t r = 0; r < n; ++r) {
        const auto p1 = ring[r], p2 = ring[(r + 1) % n], p3 = ring[(r + 2) % n], p4 = ring[(r + 3) % n];
        // With three points, index r + 3 wraps round to p1 again. The fourth corner is then set to
        // p3, so the side opposite p1p2 shrinks to a single point and passes the parallel test.
        const auto q4 = n == 4 ? p4 : p3;
        const bool h = p1.second == p2.second && p1.first != p2.first && p3.second == q4.second;
        const bool v = p1.first == p2.first && p1.second != p2.second && p3.first == q4.first;
        if (h || v)
            return b.Make({p1.first, p1.second, p2.first, p2.second, p3.first, p3.second, q4.first, q4.second});
    }
    return nullptr;
}

// Two lower-case digits per byte with a space between them. The loop reads unsigned char, since a
// negative char would give a negative index into the digits.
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

// Sets a dialog hook for as long as the object lives. SetDialogHook hands back the hook it
// replaces, and the destructor puts that one back, also when an ASSERT leaves the test early.
class DialogAnswer {
public:
    explicit DialogAnswer(TKtDialogHook hook) { old_ = SetDialogHook(std::move(hook)); }
    ~DialogAnswer() { SetDialogHook(std::move(old_)); }

private:
    TKtDialogHook old_;
};

} // namespace

TEST(Trapezoid, NormalisationAndForms)
{
    // In the first case p1p2 is vertical, so the opposite side must be vertical as well: p4 is
    // pulled from x = 20 to the 10 of p3.
    Trap b;
    // Corners in another order are forced into two parallel sides.
    EXPECT_EQ(Corners(b.Make({0, 0, 0, 10, 10, 10, 20, 0})), (std::vector<double>{0, 0, 0, 10, 10, 10, 10, 0}));
    // p3 and p4 change places when p3p4 runs the way p1p2 does.
    EXPECT_EQ(Corners(b.Make({0, 0, 20, 0, 5, 10, 15, 10})), (std::vector<double>{0, 0, 20, 0, 15, 10, 5, 10}));
    EXPECT_EQ(Corners(b.Make({0, 0, 0, 20, 10, 5, 10, 15})), (std::vector<double>{0, 0, 0, 20, 10, 15, 10, 5}));
    // Whole coordinates fit the short form: a header word and four words for eight numbers, 32
    // bits each.
    TDpTrapezoid* t = b.Make({0, 0, 20, 0, 20, 10, 0, 10});
    EXPECT_EQ(t->Length(), 5u);
    EXPECT_FALSE(t->HasFlag(ofFine));
    // A single half unit switches the whole record to the fine form: a header word and eight
    // doubles, 9 words.
    t = b.Make({0, 0, 20.5, 0, 20, 10, 0, 10});
    EXPECT_EQ(t->Length(), 9u);
    EXPECT_TRUE(t->HasFlag(ofFine));
    EXPECT_EQ(Corners(t)[2], 20.5);
}

TEST(Trapezoid, CompactTypes)
{
    Trap b;
    // The rectangle from every start corner and in both directions.
    const std::vector<std::vector<double>> rect = {
        {0, 0, 20, 0, 20, 10, 0, 10}, {20, 0, 20, 10, 0, 10, 0, 0}, {20, 10, 0, 10, 0, 0, 20, 0},
        {0, 10, 0, 0, 20, 0, 20, 10}, {0, 0, 0, 10, 20, 10, 20, 0}, {20, 10, 20, 0, 0, 0, 0, 10}};
    // A start corner or a direction of travel must not change the answer, so the 20 by 10
    // rectangle gives 24 in the six orders.
    for (const auto& v : rect)
        EXPECT_EQ(b.Make(v)->GetCompactType(), 24);
    EXPECT_EQ(b.Make({0, 0, 10, 0, 10, 10, 0, 10})->GetCompactType(), 25);
    EXPECT_EQ(b.Make({0, 0, 20, 0, 10, 10, 0, 10})->GetCompactType(), 0);
    EXPECT_EQ(b.Make({0, 0, 10, 0, 0, 10, 0, 10})->GetCompactType(), 16);
    // The shape lies away from the origin, so the type has to come from differences. Both legs run
    // 10 sideways over a height of 10, that is at 45 degrees.
    EXPECT_EQ(b.Make({100, 50, 130, 50, 120, 60, 110, 60})->GetCompactType(), 4);
    EXPECT_EQ(b.Make({0, 0, 20, 0, 10, 10, 10, 10})->GetCompactType(), 20);
    // A triangle of w = 2h whose apex is off the middle, and legs of another
    // slope, have no type.
    EXPECT_EQ(b.Make({0, 0, 20, 0, 12, 10, 12, 10})->GetCompactType(), -1);
    // The left leg runs 10 over a height of 10, but the right one only 5, so the 45 degree types
    // do not fit.
    EXPECT_EQ(b.Make({0, 0, 30, 0, 25, 10, 10, 10})->GetCompactType(), -1);
    // Every type's own corners give that type back.
    for (int type = 0; type < 26; ++type) {
        // The sizes suit the types: 0 to 7 get 30 by 10, which leaves 10 of the short side after
        // two legs of 10; 8 to 15 get the same turned upright; 20 and 21 get 30 by 15, so that w =
        // 2h.
        const double w = type >= 8 && type < 16 ? 10 : type == 22 || type == 23 ? 10 : 30;
        const double h = type >= 8 && type < 16 ? 30 : type >= 16 && type <= 19 ? 30 : type >= 20 && type <= 21 ? 15 : 10;
        double c[8];
        // Type 25 is a square, so its width is passed as the height too.
        ASSERT_TRUE(OasisCTrapezoidCorners(type, w, type == 25 ? w : h, c));
        TDpTrapezoid* t = FromCorners(b, c);
        ASSERT_NE(t, nullptr) << type;
        EXPECT_EQ(t->GetCompactType(), type);
    }
}

TEST(Trapezoid, OffsetsAgreeWithTheOasisCorners)
{
    Trap b;
    double a, bb;
    // For horizontal sides the offsets are upper end minus lower end: a = 5 - 0 on the left and b
    // = 25 - 30 = -5 on the right.
    b.Make({0, 0, 30, 0, 25, 10, 5, 10})->GetAB(a, bb);
    EXPECT_EQ(a, 5);
    EXPECT_EQ(bb, -5);
    // For vertical sides they are left end minus right end: a = 0 - 5 = -5 at the bottom and b =
    // 30 - 25 = 5 at the top.
    b.Make({0, 0, 0, 30, 10, 25, 10, 5})->GetAB(a, bb);
    EXPECT_EQ(a, -5);
    EXPECT_EQ(bb, 5);
    // Whatever corner the record starts at, the offsets rebuild the shape.
    const std::vector<std::vector<double>> shapes = {{0, 0, 30, 0, 22, 10, 3, 10},  {30, 10, 3, 10, 0, 0, 30, 0},
                                                     {3, 10, 22, 10, 30, 0, 0, 0},  {0, 0, 0, 30, 10, 27, 10, 4},
                                                     {10, 27, 10, 4, 0, 0, 0, 30}, {0, 5, 0, 30, 10, 0, 10, 22}};
    for (const auto& v : shapes) {
        TDpTrapezoid* t = b.Make(v);
        t->GetAB(a, bb);
        double box[4], c[8];
        t->GetMinMax(box);
        // The codec gives corners relative to the lower left of the box, so the box origin is
        // added back below.
        OasisTrapezoidCorners(!t->IsHorizontal(), box[2] - box[0], box[3] - box[1], a, bb, c);
        std::vector<std::pair<double, double>> mine, theirs;
        for (int i = 0; i < 4; ++i) {
            mine.emplace_back(Corners(t)[2 * i], Corners(t)[2 * i + 1]);
            theirs.emplace_back(c[2 * i] + box[0], c[2 * i + 1] + box[1]);
        }
        // Both lists are sorted, because the codec may start at another corner or run the other
        // way; only the set of points has to agree.
        std::sort(mine.begin(), mine.end());
        std::sort(theirs.begin(), theirs.end());
        EXPECT_EQ(mine, theirs) << v[0] << "," << v[1];
    }
}

TEST(Trapezoid, EditsKeepOrLoseTheKind)
{
    Trap b;
    TDpTrapezoid* t = b.Make({0, 0, 20, 0, 15, 10, 5, 10}, 3);
    const unsigned n0 = 0, n3 = 3;
    // Corner 0 moves by (5, 3). Its neighbour p2 follows in y only, to (20, 3), which keeps p1p2
    // horizontal and the object a trapezoid.
    EXPECT_EQ(Corners(t->CalcEditedObject(&n0, 1, 5, 3)), (std::vector<double>{5, 3, 20, 3, 15, 10, 5, 10}));
    // Corner 3 goes from (5, 10) to (7, 14) and p3 rises to y = 14 with it. The bottom is still at
    // y = 0, so the edit before worked on a copy.
    EXPECT_EQ(Corners(t->CalcEditedObject(&n3, 1, 2, 4)), (std::vector<double>{0, 0, 20, 0, 15, 14, 7, 14}));
    EXPECT_EQ(Corners(t->Move(1, 2)), (std::vector<double>{1, 2, 21, 2, 16, 12, 6, 12}));
    EXPECT_EQ(Corners(t->Size(0, 0, -1, 2)), (std::vector<double>{0, 0, -20, 0, -15, 20, -5, 20}));
    // After 30 degrees no side is parallel to an axis, which a trapezoid record needs, so the
    // result is a polygon on the same layer.
    TVorObject* o = t->Rotate(0, 0, 30);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->Kind(), okPoly);
    EXPECT_EQ(o->GetLayer(), 3);
    const TVorMatrix mirror(-1, 0, 0, 1, 100, 0);
    o = t->Transform(&mirror);
    ASSERT_EQ(o->Kind(), okTrapezoid);
    EXPECT_EQ(Corners(o), (std::vector<double>{100, 0, 80, 0, 85, 10, 95, 10}));
    TVorMatrix turn;
    turn.Rotate(0, 0, 90.0);
    // A matrix with a quarter turn gives a polygon too, while the mirror above keeps the kind.
    EXPECT_EQ(t->Transform(&turn)->Kind(), okPoly);
    o = t->Polygon();
    ASSERT_EQ(o->Kind(), okPoly);
    const auto* p = static_cast<const TDpPoly*>(o);
    EXPECT_EQ(std::vector<double>(p->Points(), p->Points() + 8), (std::vector<double>{0, 0, 20, 0, 15, 10, 5, 10}));
    CrossSectionData data;
    data.Init(8, 30);
    t->CrossSection(30, &data);
    // The values bound what remains uncovered: the line runs from 0 to 30, the trapezoid takes 0
    // to 20, and 20 to 30 is left.
    EXPECT_EQ(std::vector<double>(data.values, data.values + data.count), (std::vector<double>{20, 30}));
    std::vector<double> fed;
    const TVorMatrix shift(1, 0, 0, 1, 1, 1);
    // The callback gets the number of points, so 2 * n doubles are read. The corners arrive
    // already moved by the matrix, four of them with no closing repeat.
    t->BooleanFeed(&shift, [&](const double* xy, unsigned n) { fed.assign(xy, xy + 2 * n); });
    EXPECT_EQ(fed, (std::vector<double>{1, 1, 21, 1, 16, 11, 6, 11}));
}

TEST(Trapezoid, HitTestsAndDrawing)
{
    Trap b;
    TVorObject* t = b.Make({0, 0, 20, 0, 15, 10, 5, 10});
    EXPECT_TRUE(t->InteriorAt(10, 5));
    // The point is inside the bounding box but outside the shape: at y = 8 the left leg stands at
    // x = 4.
    EXPECT_FALSE(t->InteriorAt(2, 8));
    EXPECT_TRUE(t->OutlineAt(10, 10.5, 1));
    // (17.5, 5) is the middle of the right leg from (20, 0) to (15, 10), so a slanted side is
    // measured along its true line.
    EXPECT_TRUE(t->OutlineAt(17.5, 5, 0.1));
    EXPECT_FALSE(t->OutlineAt(10, 5, 1));
    EXPECT_TRUE(t->InRange(0, 0, 20, 10, true));
    EXPECT_FALSE(t->InRange(0, 0, 19, 10, true));
    // The range holds only the corner (15, 10). With the last argument false that is enough, with
    // true the whole shape has to fit.
    EXPECT_TRUE(t->InRange(14, 9, 16, 11, false));
    EXPECT_EQ(t->NumEditNodes(), 4u);
    double xy[8];
    t->GetSelectNode(xy);
    EXPECT_EQ(xy[0], 0);
    double box[4];
    t->GetMinMax(box);
    EXPECT_EQ(std::vector<double>(box, box + 4), (std::vector<double>{0, 0, 20, 10}));

    QImage image(100, 100, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        TDrawingThread thread(&image, 0, 0, 1000, 1000);
        // At 10 units per pixel with y upwards the shape covers rows 50 to 90. Pixel (15, 55) is
        // near (150, 450), within the box, but the left leg is at x = 275 there, so it stays
        // white.
        b.Make({100, 100, 900, 100, 700, 500, 300, 500})->Draw(&thread);
        // Moves the second shape up by 500, to y from 600 to 800, which is rows 20 to 40.
        const TVorMatrix up(1, 0, 0, 1, 0, 500);
        b.Make({100, 100, 900, 100, 700, 300, 300, 300})->Draw(&thread, &up);
    }
    EXPECT_EQ(image.pixelColor(50, 70), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(15, 55), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(50, 30), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(50, 15), QColor(Qt::white));
}

TEST(TrapezoidWriters, CifWithAndWithoutTheExtension)
{
    Trap b;
    TVorObject* t = b.Make({0, 0, 20, 0, 15, 10, 5, 10});
    {
        TSaveCIF cif;
        t->WriteCIF();
        // The extension sits in parentheses, which CIF treats as a comment, so a reader that does
        // not know it still gets the shape from the P statement.
        EXPECT_EQ(cif.Output(), "(Q5Trapezoid 0 0 20 0 15 10 5 10);\r\nP 0 0 20 0 15 10 5 10;\r\n");
    }
    {
        TSaveCIF cif;
        cif.NoVorantExtensions = true;
        t->WriteCIF();
        EXPECT_EQ(cif.Output(), "P 0 0 20 0 15 10 5 10;\r\n");
    }
    {
        // The half nanometre of a fine record reaches the file.
        TSaveCIF cif;
        cif.CurrentUnit = 0.1;
        b.Make({0, 0, 20.5, 0, 15, 10, 5, 10})->WriteCIF();
        EXPECT_EQ(cif.Output(), "(Q5Trapezoid 0 0 205 0 150 100 50 100);\r\nP 0 0 205 0 150 100 50 100;\r\n");
    }
    TSaveGDS gds;
    t->WriteGDS();
    // The bytes are a record length of 4 and the BOUNDARY type. The explicit count of 4 is needed
    // because the literal begins with a zero byte.
    EXPECT_EQ(gds.Output().substr(0, 4), std::string("\x00\x04\x08\x00", 4));
    TSaveDXF dxf;
    t->WriteDXF();
    EXPECT_NE(dxf.Output().find("POLYLINE"), std::string::npos);
}

TEST(TrapezoidWriters, OasisCompactAndGeneralRecords)
{
    Trap b;
    // Drawing layer 1, the default of Make, is written as layer 5 and datatype 0, the bytes 05 00
    // below.
    TQ5Layer layer{1, 5, 0, "metal one", -1, -1, -1, 0, false};
    TSaveOASIS oasis;
    oasis.Layers = &layer;
    b.Make({0, 0, 30, 0, 20, 10, 10, 10})->WriteOASIS();
    // Lengths are written in tenths: width 30 becomes 300, or ac 02 in seven-bit groups with the
    // low group first, and height 10 becomes 100, or 64. The position 0, 0 equals the modal one
    // and is left out.
    EXPECT_EQ(Hex(oasis.Output()), "1a e3 05 00 04 ac 02 64");
    EXPECT_EQ(oasis.ModalCTrapezoidType, 4);
    // The same type and size again, moved: only the position.
    size_t before = oasis.Output().size();
    b.Make({100, 0, 130, 0, 120, 10, 110, 10})->WriteOASIS();
    // Info byte 10 announces x alone. 100 is 1000 tenths, doubled to 2000 to make room for the
    // sign bit, which is written d0 0f.
    EXPECT_EQ(Hex(oasis.Output().substr(before)), "1a 10 d0 0f");
    // A square: type 25, only the width, which also becomes the height.
    before = oasis.Output().size();
    b.Make({0, 0, 10, 0, 10, 10, 0, 10})->WriteOASIS();
    EXPECT_EQ(Hex(oasis.Output().substr(before)), "1a d0 19 64 00");
    // The modal sizes count in thousandths, so 10 is held as 10000. The height has to be set
    // although it was not written, since the next record may lean on it.
    EXPECT_EQ(oasis.ModalHeight, 10000u);
    // w = 2h triangle: only the height; the width follows from it.
    before = oasis.Output().size();
    b.Make({0, 0, 20, 0, 10, 10, 10, 10})->WriteOASIS();
    // Not even the height appears: 10 is still the modal height left by the square, and x is 0
    // again. Only the type 20, or 14 in hex, remains.
    EXPECT_EQ(Hex(oasis.Output().substr(before)), "1a 80 14");
    EXPECT_EQ(oasis.ModalWidth, 20000u);

    // Legs of other slopes: record 23 with both offsets, 24 with delta-a
    // only, 25 with delta-b only; vertical sides set the orientation bit.
    TSaveOASIS general;
    general.Layers = &layer;
    b.Make({0, 0, 30, 0, 25, 10, 10, 10})->WriteOASIS();
    // a = 10 is 100 tenths, doubled to 200 and written c8 01. b = -5 is 50 tenths, doubled plus 1
    // for the sign, giving 101 or 65.
    EXPECT_EQ(Hex(general.Output()), "17 63 05 00 ac 02 64 c8 01 65");
    before = general.Output().size();
    b.Make({0, 0, 30, 0, 30, 10, 5, 10})->WriteOASIS();
    // Info byte 00: size, layer and position repeat the record before, so just the offset of 5 is
    // written. These calls follow on from one another and cannot be reordered.
    EXPECT_EQ(Hex(general.Output().substr(before)), "18 00 64");
    before = general.Output().size();
    b.Make({0, 0, 30, 0, 25, 10, 0, 10})->WriteOASIS();
    EXPECT_EQ(Hex(general.Output().substr(before)), "19 00 65");
    before = general.Output().size();
    b.Make({0, 0, 0, 30, 10, 25, 10, 10})->WriteOASIS();
    // Upright, a is 0 - 10 = -10, written c9 01, and b is 30 - 25 = 5, written 64. Width and
    // height have changed places and are written again.
    EXPECT_EQ(Hex(general.Output().substr(before)), "17 e0 64 ac 02 c9 01 64");

    // Half nanometres: fine record, written in tenths.
    TSaveOASIS fine;
    fine.Layers = &layer;
    b.Make({0.5, 0, 30.5, 0, 20.5, 10, 10.5, 10})->WriteOASIS();
    // The x of 0.5 is 5 tenths, doubled to 10 or 0a. The width stays a whole 30, since it is a
    // difference.
    EXPECT_EQ(Hex(fine.Output()), "1a f3 05 00 04 ac 02 64 0a");

    // Not an exported layer: nothing.
    TSaveOASIS other;
    other.AllLayers = false;
    other.LayerId = 9;
    b.Make({0, 0, 30, 0, 20, 10, 10, 10})->WriteOASIS();
    EXPECT_EQ(other.Output(), "");
}

TEST(TrapezoidWriters, Units)
{
    Trap b;
    // The unit is the largest power of ten that divides every coordinate, capped by the argument.
    // Here 1500 and 500 hold it at 100; below, a single 2001 brings it down to 1.
    EXPECT_DOUBLE_EQ(b.Make({0, 0, 2000, 0, 1500, 1000, 500, 1000})->Unit(1000), 100);
    EXPECT_DOUBLE_EQ(b.Make({0, 0, 2000, 0, 1000, 1000, 0, 1000})->Unit(1000), 1000);
    EXPECT_DOUBLE_EQ(b.Make({0, 0, 2001, 0, 1000, 1000, 0, 1000})->Unit(1000), 1);
    EXPECT_DOUBLE_EQ(b.Make({0, 0, 2010, 0, 1000, 1000, 0, 1000})->Unit(1000), 10);
    // The coordinates would allow 10, but the argument 1 is the upper limit.
    EXPECT_DOUBLE_EQ(b.Make({0, 0, 2010, 0, 1000, 1000, 0, 1000})->Unit(1), 1);
    EXPECT_DOUBLE_EQ(b.Make({0, 0, 20.5, 0, 10, 10, 0, 10})->Unit(1000), 0.1);
    EXPECT_DOUBLE_EQ(b.Make({0, 0, 20.001, 0, 10, 10, 0, 10})->Unit(1000), 0.001);
    EXPECT_DOUBLE_EQ(b.Make({0, 0, 20.5, 0, 10, 10, 0, 10})->Unit(0.001), 0.001);
}

TEST(Trapezoid, TextsAndProperties)
{
    Trap b;
    TVorObject* t = b.Make({0, 0, 2000, 0, 1500, 1000, 500, 1000}, 2);
    std::string s;
    t->C_script(&s);
    EXPECT_EQ(s, "trapezoid(0,0,2,0,1.5,1,0.5,1);");
    t->Matlab_script(&s);
    EXPECT_EQ(s, "trapezoid(0,0,2,0,1.5,1,0.5,1);");
    t->Lua_script(&s);
    EXPECT_EQ(s, "trapezoid(0,0,2,0,1.5,1,0.5,1)");
    t->PrintInfo(&s);
    EXPECT_EQ(s, "Trapezoid, (0, 0), (2, 1), Width: 2, Height: 1");
    s = "";
    t->ObjectInfo(&s);
    EXPECT_EQ(s, "(0, 0), (2, 1)");

    // The hook plays the dialog: it checks the settings filled in from the record, changes them in
    // place and returns true to accept.
    DialogAnswer answer([](const char* entry, void* v) {
        EXPECT_STREQ(entry, "DoTrapezoidDlg");
        auto* ts = static_cast<TrapezoidSettings*>(v);
        EXPECT_EQ(ts->CompactType, -1);
        // The same offsets GetAB gives: 500 - 0 on the left and 1500 - 2000 = -500 on the right.
        // Each leg runs 500 over a height of 1000, so there is no compact type.
        EXPECT_EQ(ts->A, 500);
        EXPECT_EQ(ts->B, -500);
        EXPECT_EQ(ts->LayerId, 2);
        EXPECT_EQ(ts->Points[4], 1500);
        const double square[8] = {-150, -25, 150, -25, 150, 25, -150, 25};
        std::copy(square, square + 8, ts->Points);
        ts->LayerId = 7;
        return true;
    });
    // The new record takes its corners from Points and its layer from LayerId. A, B and
    // CompactType still describe the old shape at this point and do not override the points.
    const TVorObject* o = static_cast<TDpTrapezoid*>(t)->EditProperties(nullptr).Record();
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(Corners(o), (std::vector<double>{-150, -25, 150, -25, 150, 25, -150, 25}));
    EXPECT_EQ(o->GetLayer(), 7);
}

// Snap nodes: copies and their directions, hit tests, the marker, the CIF
// statement, the unit and the texts.
#include "core/formats/stream/SaveCIF.h"
#include "core/formats/stream/SaveGDS.h"
#include "core/formats/stream/SaveOASIS.h"
#include "core/objects/DpSnapNode.h"
#include "core/objects/VorMatrix.h"
#include "core/view/DrawingThread.h"

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <array>
#include <string>
#include <tuple>
#include <vector>

namespace {

// Builds snap nodes in a plain word buffer and checks what their methods return, write or draw.
// Node owns the buffer and puts a short or a long record at its start, so a second call overwrites
// the first record, and the pointer is good only while the Node lives. Copies are read back
// through Data as x, y and direction. The CIF cases make a fresh writer for each setting, and the
// drawing cases end the drawing thread before they look at pixels. The label tests work on raw
// words, because there the exact layout matters.
struct Node {
    // The longest record used here takes 22 words, so 32 leave room behind it. Words of 64 bits
    // also give the doubles in a record their alignment.
    std::array<uint64_t, 32> w{};
    // The layer is fixed at 4, and the single-layer CIF case below relies on that number.
    TDpSnapNode* Short(double x, double y, double a)
    {
        auto* n = reinterpret_cast<TDpSnapNode*>(w.data());
        n->Assign(x, y, a, 4);
        return n;
    }
    TDpSnapNode* Long(double x, double y, double a, int64_t tag, const char16_t* name)
    {
        auto* n = reinterpret_cast<TDpSnapNode*>(w.data());
        n->Assign(x, y, a, tag, name, 4);
        return n;
    }
};

// Copies the values out at once, so a result stays valid even if a later call replaces the record
// it came from. The cast is unchecked: the object has to be a snap node.
std::vector<double> Data(const TVorObject* o)
{
    std::vector<double> v(3);
    static_cast<const TDpSnapNode*>(o)->GetData(v.data());
    return v;
}

} // namespace

TEST(SnapNode, MirroringAndTurningTheDirection)
{
    Node b;
    TDpSnapNode* n = b.Short(10, 20, 30);
    // Mirroring in x turns a direction d into 180 - d, here 180 - 30 = 150. Mirroring in y gives
    // -d, and both together give 180 + d = 210.
    EXPECT_EQ(Data(n->Size(0, 0, -1, 1)), (std::vector<double>{-10, 20, 150}));
    EXPECT_EQ(Data(n->Size(0, 0, 1, -1)), (std::vector<double>{10, -20, -30}));
    EXPECT_EQ(Data(n->Size(0, 0, -1, -1)), (std::vector<double>{-10, -20, 210}));
    // Scaling runs about the point (10, 0): x stays 10 and y becomes 20 * 3 = 60. Unequal positive
    // factors leave the direction at 30, although a real vector would tilt.
    EXPECT_EQ(Data(n->Size(10, 0, 2, 3)), (std::vector<double>{10, 60, 30}));
    EXPECT_EQ(Data(n->Move(1, 2)), (std::vector<double>{11, 22, 30}));

    n = b.Short(10, 0, 300);
    // The direction is not brought back into a range.
    EXPECT_EQ(Data(n->Rotate(0, 0, 90)), (std::vector<double>{0, 10, 390}));

    n = b.Short(10, 0, 30);
    TVorMatrix turn;
    turn.Rotate(0, 0, 90.0);
    std::vector<double> v = Data(n->Transform(&turn));
    EXPECT_NEAR(v[0], 0, 1e-9);
    EXPECT_NEAR(v[1], 10, 1e-9);
    EXPECT_NEAR(v[2], 120, 1e-9);
    // A reflection mirrors the direction as the marker shows it.
    const TVorMatrix mirror(-1, 0, 0, 1, 0, 0);
    EXPECT_EQ(Data(n->Transform(&mirror)), (std::vector<double>{-10, 0, 150}));
    TVorMatrix flipTurn(1, 0, 0, -1, 0, 0);
    flipTurn.Rotate(0, 0, 90.0);
    v = Data(n->Transform(&flipTurn));
    // The flip in y makes 30 into -30, and the quarter turn adds 90. Adding 720 before the
    // remainder accepts the same direction a whole turn away, such as -300, which also comes out
    // as 60.
    EXPECT_NEAR(std::fmod(v[2] + 720.0, 360.0), 60, 1e-9);   // -30 turned by 90
    // The short record fills words 0 to 3. Word 4 lies behind the copy and has to be 0 as its end
    // word.
    EXPECT_EQ(n->Transform(&mirror)->Words()[4], 0u);
}

TEST(SnapNode, LongFormTravelsWithEveryCopy)
{
    Node b;
    // A tag of 256 needs more than eight bits, so a copy that kept just the low byte would show 0.
    TDpSnapNode* n = b.Long(1, 2, 0, 256, u"pad");
    // The list makes the three copies before the loop looks at the first, so a result has to stay
    // readable while the later ones are made.
    for (TVorObject* o : {n->Move(1, 1), n->Rotate(0, 0, 45), n->Size(0, 0, -1, 1)}) {
        const auto* c = static_cast<const TDpSnapNode*>(o);
        EXPECT_EQ(c->Length(), 21u);
        EXPECT_EQ(c->Tag(), 256);
        EXPECT_EQ(c->Name(), u"pad");
        EXPECT_EQ(c->GetLayer(), 4);
    }
    // 70 characters are cut to 63, which leaves the last of the 64 units for the terminating 0. A
    // null name is accepted and reads back as an empty string.
    const std::u16string seventy(70, u'n');
    n = b.Long(1, 2, 0, 0, seventy.c_str());
    EXPECT_EQ(n->Name(), std::u16string(63, u'n'));
    n = b.Long(1, 2, 0, 0, nullptr);
    EXPECT_EQ(n->Name(), u"");
}

TEST(SnapNode, HitTestsAndSelectNode)
{
    Node b;
    // The fractions show the rounding: the select node is cut towards zero, so -20.9 gives -20 and
    // not -21, while the bounding box keeps the exact position as both of its corners.
    TVorObject* n = b.Short(1500.7, -20.9, 0);
    double xy[2];
    n->GetSelectNode(xy);
    EXPECT_EQ(xy[0], 1500);
    EXPECT_EQ(xy[1], -20);
    double box[4];
    n->GetMinMax(box);
    EXPECT_EQ(std::vector<double>(box, box + 4), (std::vector<double>{1500.7, -20.9, 1500.7, -20.9}));
    n = b.Short(100, 100, 0);
    // The offsets are 4 and 4, both below 5, yet the distance is about 5.66. The hit area is
    // therefore a square and not a circle.
    EXPECT_TRUE(n->OutlineAt(104, 96, 5));
    EXPECT_FALSE(n->OutlineAt(105, 100, 5));   // strict
    EXPECT_FALSE(n->InteriorAt(100, 100));
    // A node exactly on the corner of the range counts as inside.
    EXPECT_TRUE(n->InRange(100, 0, 200, 100, true));
    EXPECT_FALSE(n->InRange(101, 0, 200, 100, false));
    EXPECT_EQ(n->NumEditNodes(), 1u);
    EXPECT_EQ(n->Polygon(), nullptr);
    EXPECT_EQ(n->GrowShrink(10, false).Kind(), TShapes::TKind::Kept);
}

TEST(SnapNode, CifStatementOnlyWithExtensionsUnflattenedAndAllLayers)
{
    Node b;
    TVorObject* n = b.Short(1000, -2000, 22.5);
    {
        // WriteCIF takes no writer as argument; its text arrives in the TSaveCIF alive at that
        // moment. Hence the separate scope for each case.
        TSaveCIF cif;
        n->WriteCIF();
        EXPECT_EQ(cif.Output(), "(Q5Snap 1000 -2000 22.5);\r\n");
    }
    {
        TSaveCIF cif;
        cif.CurrentUnit = 1000;
        // The unit divides the position, 1000 / 1000 = 1 and -2000 / 1000 = -2, but not the
        // direction. Tag and name of the long form do not reach the statement.
        b.Long(1000, -2000, 1e-6, 5, u"x")->WriteCIF();
        EXPECT_EQ(cif.Output(), "(Q5Snap 1 -2 1E-6);\r\n");
    }
    // One condition is broken per pass: extensions off, then flattening on, then a single layer.
    // In the last pass LayerId equals the node's own layer 4, and still nothing is written.
    for (int c = 0; c < 3; ++c) {
        TSaveCIF cif;
        cif.NoVorantExtensions = c == 0;
        cif.Flatten = c == 1;
        cif.AllLayers = c != 2;
        cif.LayerId = 4;
        b.Short(1000, -2000, 22.5)->WriteCIF();
        EXPECT_EQ(cif.Output(), "") << c;
    }
    // The result is the largest power of ten that divides both coordinates without passing the
    // argument: 3000 and 200 share 100. A coordinate of 0 sets no limit, so (3000, 0) gives the
    // full 1000.
    EXPECT_DOUBLE_EQ(b.Short(3000, 200, 0)->Unit(1000), 100);
    EXPECT_DOUBLE_EQ(b.Short(3000, 0, 0)->Unit(1000), 1000);
    EXPECT_DOUBLE_EQ(b.Short(0.5, 0, 0)->Unit(1000), 0.1);
    EXPECT_DOUBLE_EQ(b.Short(0.001, 0, 0)->Unit(1000), 0.001);
    EXPECT_DOUBLE_EQ(b.Short(3000, 0, 0)->Unit(0.001), 0.001);
}

TEST(SnapNode, Texts)
{
    Node b;
    TVorObject* n = b.Short(1000, 2000, 45);
    std::string s;
    n->C_script(&s);
    EXPECT_EQ(s, "snapnode(1,2,45);");
    // The string still holds the C text here, so the script methods have to replace it and not
    // append. Positions come out divided by 1000, the angle as it is.
    n->Matlab_script(&s);
    EXPECT_EQ(s, "snapnode(1,2,45);");
    n->Lua_script(&s);
    EXPECT_EQ(s, "snapnode(1,2,45)");
    n->PrintInfo(&s);
    EXPECT_EQ(s, "SnapNode, (1,2), 45 degrees");
    s = "";
    n->ObjectInfo(&s);
    EXPECT_EQ(s, "(1,2), 45\xC2\xB0");
    n = b.Long(1000, 2000, 12.5, 0, u"p\u00e4d");
    n->PrintInfo(&s);
    // The literal is split before the d, because a hex escape takes as many hex digits as follow
    // and would swallow that letter.
    EXPECT_EQ(s, "SnapNode, (1,2), 12.5 degrees, \"p\xC3\xA4" "d\"");
    s = "";
    n->ObjectInfo(&s);
    EXPECT_EQ(s, "(1,2), 12.5\xC2\xB0, \"p\xC3\xA4" "d\"");
}

TEST(SnapNode, MarkerWithItsNeedle)
{
    Node b;
    QImage image(100, 100, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        // 1000 units fall on 100 pixels with y running upwards, so (500, 500) lands on pixel (50,
        // 50) and y = 200 on row 80. The matrix takes x to 1000 - x, which puts the second marker
        // at column 20.
        TDrawingThread thread(&image, 0, 0, 1000, 1000);
        b.Short(500, 500, 0)->Draw(&thread);
        // Mirrored by the matrix: the needle points the other way.
        const TVorMatrix mirror(-1, 0, 0, 1, 1000, 0);
        b.Short(800, 200, 0)->Draw(&thread, &mirror);
    }
    EXPECT_EQ(image.pixelColor(54, 50), QColor(Qt::black));   // circle
    EXPECT_EQ(image.pixelColor(57, 50), QColor(Qt::black));   // needle to the east
    EXPECT_EQ(image.pixelColor(43, 50), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(50, 50), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(14, 80), QColor(Qt::black));   // needle to the west
    EXPECT_EQ(image.pixelColor(27, 80), QColor(Qt::white));
}

// A label shows its string to the upper right of the marker; a named node
// that is no label shows the marker only.
TEST(SnapNode, LabelStringBesideTheMarker)
{
    // Counts pixels that are not white in columns 56 to 99 and rows 0 to 39. The marker around
    // (50, 50) lies outside, and direction 90 keeps its needle in column 50, so only text can add
    // to the count.
    const auto inked = [](const QImage& image) {
        int n = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 56; x < 100; ++x)
                n += image.pixelColor(x, y) != QColor(Qt::white);
        return n;
    };
    for (const int64_t tag : {TDpSnapNode::kLabelTag, int64_t {0}}) {
        Node b;
        QImage image(100, 100, QImage::Format_RGB32);
        image.fill(Qt::white);
        {
            TDrawingThread thread(&image, 0, 0, 1000, 1000);
            b.Long(500, 500, 90, tag, u"VDD")->Draw(&thread);
        }
        if (tag == TDpSnapNode::kLabelTag)
            EXPECT_GT(inked(image), 10);
        else
            EXPECT_EQ(inked(image), 0);
    }
}

// A label's magnification (negative: mirrored) is a word behind its padded
// name; without it the record is the plain long form.
TEST(SnapNode, LabelMagnificationTravelsWithEveryCopy)
{
    Node b;
    auto* n = reinterpret_cast<TDpSnapNode*>(b.w.data());
    n->AssignLabel(10, 20, 90, u"pin", -0.5, 4);
    EXPECT_EQ(n->Length(), 22u);
    EXPECT_TRUE(n->IsLabel());
    const TVorMatrix m(0, 1, -1, 0, 5, 5);
    // The factor of 2 in Size scales the position but leaves the magnification at -0.5.
    for (const TVorObject* c : {n->Move(1, 1), n->Rotate(0, 0, 90), n->Transform(&m), n->Size(0, 0, 2, 2)}) {
        const auto* copy = static_cast<const TDpSnapNode*>(c);
        EXPECT_EQ(copy->Length(), 22u);
        EXPECT_EQ(copy->Name(), u"pin");
        EXPECT_EQ(copy->Magnification(), -0.5);
    }
    // The buffer is reused and word 21 still holds -0.5. A magnification of 1 has to come from the
    // shorter length, not from that word.
    n->AssignLabel(10, 20, 0, u"pin", 1, 4);
    EXPECT_EQ(n->Length(), 21u);
    EXPECT_EQ(n->Magnification(), 1.0);
}

// Every label is the long form whatever its name: the name padded to 64 code
// units (cut to 63 characters, the last unit 0), position and direction as
// the doubles given, and the same bytes as the node `Assign` makes. The words
// behind each record are not zero, so that a write past its end shows.
TEST(SnapNode, LabelsTakeTheLongForm)
{
    const std::u16string names[] = {u"", u"a", u"pin", u"net_12_345", std::u16string(56, u'n'),
                                    std::u16string(63, u'n'), std::u16string(70, u'n')};
    for (const std::u16string& name : names) {
        for (const double mag : {1.0, -0.5, 2.0, -1.0}) {
            SCOPED_TRACE(std::to_string(name.size()) + " characters, magnification " + std::to_string(mag));
            std::array<uint64_t, 32> lw, nw;
            // No 16-bit unit of the fill is 0, so the terminator checked below must really have
            // been written.
            lw.fill(0x0041004100410041u);
            nw.fill(0x0041004100410041u);
            auto* label = reinterpret_cast<TDpSnapNode*>(lw.data());
            label->AssignLabel(-1500.25, 2500.125, 90, name.c_str(), mag, 3);
            const uint32_t length = mag == 1.0 ? 21 : 22;
            EXPECT_EQ(label->Length(), length);
            // The first word behind the record has to keep its fill, for a length of 21 as well as
            // of 22.
            EXPECT_EQ(lw[length], 0x0041004100410041u);
            EXPECT_EQ(label->Dbl(8), -1500.25);
            EXPECT_EQ(label->Dbl(16), 2500.125);
            EXPECT_EQ(label->Dbl(24), 90.0);
            EXPECT_EQ(label->I64(32), TDpSnapNode::kLabelTag);
            // The name starts at byte 40, so its unit 63 lies at byte 166, the last two bytes of
            // the 21 words.
            EXPECT_EQ(label->Get<char16_t>(40 + 2 * 63), 0);
            const size_t kept = std::min<size_t>(name.size(), TDpSnapNode::kMaxName);
            EXPECT_EQ(label->Name(), name.substr(0, kept));
            EXPECT_EQ(label->Magnification(), mag);

            auto* node = reinterpret_cast<TDpSnapNode*>(nw.data());
            node->Assign(-1500.25, 2500.125, 90, TDpSnapNode::kLabelTag, name.c_str(), 3);
            // Assign knows no magnification, so the longer form is finished by hand: length 22 in
            // the header and the factor at byte 168 = 21 * 8. The value -1.0 needs the word too,
            // as only 1.0 is left out.
            if (mag != 1.0) {
                node->SetHeader(okSnapNode, 22, 3);
                node->SetDbl(168, mag);
            }
            EXPECT_TRUE(label->IsEqual(node));
            EXPECT_EQ(std::memcmp(lw.data(), nw.data(), length * 8), 0);
        }
    }
    Node a, b;
    auto* one = reinterpret_cast<TDpSnapNode*>(a.w.data());
    auto* other = reinterpret_cast<TDpSnapNode*>(b.w.data());
    // Equality has to notice a difference in magnification, in one letter of the name and in the
    // tag alone.
    one->AssignLabel(0, 0, 0, u"pin", 1.0, 3);
    other->AssignLabel(0, 0, 0, u"pin", -1.0, 3);
    EXPECT_FALSE(one->IsEqual(other));
    other->AssignLabel(0, 0, 0, u"pim", 1.0, 3);
    EXPECT_FALSE(one->IsEqual(other));
    other->Assign(0, 0, 0, 5, u"pin", 3);
    EXPECT_FALSE(one->IsEqual(other));
}

// Snap nodes: copies and their directions, hit tests, the marker, the CIF
// statement, the unit and the texts.
#include "core/formats/stream/SaveCIF.h"
#include "core/formats/stream/SaveGDS.h"
#include "core/formats/stream/SaveOASIS.h"
#include "core/objects/DpSnapNode.h"
#include "core/objects/LabelTexts.h"
#include "core/objects/VorMatrix.h"
#include "core/view/DrawingThread.h"

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <array>
#include <string>
#include <tuple>
#include <vector>

namespace {

struct Node {
    std::array<uint64_t, 32> w{};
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
    EXPECT_EQ(Data(n->Size(0, 0, -1, 1)), (std::vector<double>{-10, 20, 150}));
    EXPECT_EQ(Data(n->Size(0, 0, 1, -1)), (std::vector<double>{10, -20, -30}));
    EXPECT_EQ(Data(n->Size(0, 0, -1, -1)), (std::vector<double>{-10, -20, 210}));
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
    EXPECT_NEAR(std::fmod(v[2] + 720.0, 360.0), 60, 1e-9);   // -30 turned by 90
    EXPECT_EQ(n->Transform(&mirror)->Words()[4], 0u);
}

TEST(SnapNode, LongFormTravelsWithEveryCopy)
{
    Node b;
    TDpSnapNode* n = b.Long(1, 2, 0, 256, u"pad");
    for (TVorObject* o : {n->Move(1, 1), n->Rotate(0, 0, 45), n->Size(0, 0, -1, 1)}) {
        const auto* c = static_cast<const TDpSnapNode*>(o);
        EXPECT_EQ(c->Length(), 21u);
        EXPECT_EQ(c->Tag(), 256);
        EXPECT_EQ(c->Name(), u"pad");
        EXPECT_EQ(c->GetLayer(), 4);
    }
    const std::u16string seventy(70, u'n');
    n = b.Long(1, 2, 0, 0, seventy.c_str());
    EXPECT_EQ(n->Name(), std::u16string(63, u'n'));
    n = b.Long(1, 2, 0, 0, nullptr);
    EXPECT_EQ(n->Name(), u"");
}

TEST(SnapNode, HitTestsAndSelectNode)
{
    Node b;
    TVorObject* n = b.Short(1500.7, -20.9, 0);
    double xy[2];
    n->GetSelectNode(xy);
    EXPECT_EQ(xy[0], 1500);
    EXPECT_EQ(xy[1], -20);
    double box[4];
    n->GetMinMax(box);
    EXPECT_EQ(std::vector<double>(box, box + 4), (std::vector<double>{1500.7, -20.9, 1500.7, -20.9}));
    n = b.Short(100, 100, 0);
    EXPECT_TRUE(n->OutlineAt(104, 96, 5));
    EXPECT_FALSE(n->OutlineAt(105, 100, 5));   // strict
    EXPECT_FALSE(n->InteriorAt(100, 100));
    EXPECT_TRUE(n->InRange(100, 0, 200, 100, true));
    EXPECT_FALSE(n->InRange(101, 0, 200, 100, false));
    EXPECT_EQ(n->NumEditNodes(), 1u);
    EXPECT_EQ(n->Polygon(), nullptr);
    EXPECT_EQ(n->GrowShrink(10, false), nullptr);
}

TEST(SnapNode, CifStatementOnlyWithExtensionsUnflattenedAndAllLayers)
{
    Node b;
    TVorObject* n = b.Short(1000, -2000, 22.5);
    {
        TSaveCIF cif;
        n->WriteCIF();
        EXPECT_EQ(cif.Output(), "(Q5Snap 1000 -2000 22.5);\r\n");
    }
    {
        TSaveCIF cif;
        cif.CurrentUnit = 1000;
        b.Long(1000, -2000, 1e-6, 5, u"x")->WriteCIF();
        EXPECT_EQ(cif.Output(), "(Q5Snap 1 -2 1E-6);\r\n");
    }
    for (int c = 0; c < 3; ++c) {
        TSaveCIF cif;
        cif.NoVorantExtensions = c == 0;
        cif.Flatten = c == 1;
        cif.AllLayers = c != 2;
        cif.LayerId = 4;
        b.Short(1000, -2000, 22.5)->WriteCIF();
        EXPECT_EQ(cif.Output(), "") << c;
    }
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

// A label's magnification (negative: mirrored) is a word behind its name;
// without it the record ends with the name.
TEST(SnapNode, LabelMagnificationTravelsWithEveryCopy)
{
    Node b;
    auto* n = reinterpret_cast<TDpSnapNode*>(b.w.data());
    n->AssignLabel(10, 20, 90, u"pin", -0.5, 4);
    EXPECT_EQ(n->Length(), 7u);
    EXPECT_TRUE(n->IsLabel());
    const TVorMatrix m(0, 1, -1, 0, 5, 5);
    for (const TVorObject* c : {n->Move(1, 1), n->Rotate(0, 0, 90), n->Transform(&m), n->Size(0, 0, 2, 2)}) {
        const auto* copy = static_cast<const TDpSnapNode*>(c);
        EXPECT_EQ(copy->Length(), 7u);
        EXPECT_EQ(copy->Name(), u"pin");
        EXPECT_EQ(copy->Magnification(), -0.5);
    }
    n->AssignLabel(10, 20, 0, u"pin", 1, 4);
    EXPECT_EQ(n->Length(), 6u);
    EXPECT_EQ(n->Magnification(), 1.0);
}

// A label holds only the words its name needs (a name of 56 characters or
// more the padded 64 code units), and reads, compares and writes to every
// file as the padded record of the same label does. The words behind each
// record are not zero, so that a read past its end shows.
TEST(SnapNode, CompactLabelsReadAndWriteAsPaddedOnes)
{
    const std::u16string names[] = {u"", u"a", u"pin", u"four", u"net_12_345", std::u16string(55, u'n'),
                                    std::u16string(56, u'n'), std::u16string(60, u'n'), std::u16string(63, u'n'),
                                    std::u16string(70, u'n')};
    for (const std::u16string& name : names) {
        for (const double mag : {1.0, -0.5, 2.0, -1.0}) {
            SCOPED_TRACE(std::to_string(name.size()) + " characters, magnification " + std::to_string(mag));
            std::array<uint64_t, 32> pw, cw;
            pw.fill(0x0041004100410041u);
            cw.fill(0x0041004100410041u);
            auto* padded = reinterpret_cast<TDpSnapNode*>(pw.data());
            padded->Assign(-1500, 2500.5, 90, TDpSnapNode::kLabelTag, name.c_str(), 3);
            if (mag != 1.0) {
                padded->SetHeader(okSnapNode, 22, 3);
                padded->SetDbl(168, mag);
            }
            auto* compact = reinterpret_cast<TDpSnapNode*>(cw.data());
            compact->AssignLabel(-1500, 2500.5, 90, name.c_str(), mag, 3);

            const size_t kept = std::min<size_t>(name.size(), TDpSnapNode::kMaxName);
            const uint32_t needed = 5 + static_cast<uint32_t>(kept + 4) / 4 + (mag != 1.0);
            EXPECT_EQ(compact->Length(), needed < 21 ? needed : padded->Length());
            EXPECT_EQ(compact->Length(), TDpSnapNode::LabelLength(name.c_str(), mag));
            EXPECT_TRUE(compact->IsLabel());
            EXPECT_EQ(compact->Name(), name.substr(0, kept));
            EXPECT_EQ(padded->Name(), name.substr(0, kept));
            EXPECT_EQ(compact->Magnification(), mag);
            EXPECT_EQ(padded->Magnification(), mag);
            EXPECT_TRUE(compact->IsEqual(padded));
            EXPECT_TRUE(padded->IsEqual(compact));
            EXPECT_EQ(static_cast<const TDpSnapNode*>(compact->Move(1, 1))->Name(), name.substr(0, kept));

            std::string gds[2], oas[2], cif[2];
            for (int form = 0; form < 2; ++form) {
                const TDpSnapNode* r = form ? compact : padded;
                TSaveGDS g;
                r->WriteGDSShape();
                gds[form] = g.Output();
                TSaveOASIS o;
                r->WriteOASISShape();
                oas[form] = o.Output();
                TSaveCIF c;
                r->WriteCIFLabel();
                cif[form] = c.Output();
            }
            EXPECT_EQ(gds[1], gds[0]);
            EXPECT_EQ(oas[1], oas[0]);
            EXPECT_EQ(cif[1], cif[0]);
            EXPECT_FALSE(gds[0].empty());
        }
    }
    Node a, b;
    auto* one = reinterpret_cast<TDpSnapNode*>(a.w.data());
    auto* other = reinterpret_cast<TDpSnapNode*>(b.w.data());
    one->AssignLabel(0, 0, 0, u"pin", 1.0, 3);
    other->AssignLabel(0, 0, 0, u"pin", -1.0, 3);
    EXPECT_FALSE(one->IsEqual(other));
    other->AssignLabel(0, 0, 0, u"pim", 1.0, 3);
    EXPECT_FALSE(one->IsEqual(other));
    other->Assign(0, 0, 0, 5, u"pin", 3);
    EXPECT_FALSE(one->IsEqual(other));
}

// A label whose text is shared reads, compares and writes as the label
// that holds the same text; its copies stay shared while they stay on
// whole nanometres without a direction, and otherwise hold the text
// themselves, keeping the flags.
TEST(SnapNode, SharedLabelsReadAndWriteAsLabelsHoldingTheirText)
{
    const uint32_t pin = TLabelTexts::Number(u"pin");
    ASSERT_NE(pin, 0u);
    EXPECT_EQ(TLabelTexts::Number(u"pin"), pin);
    EXPECT_NE(TLabelTexts::Number(u"pim"), pin);
    EXPECT_EQ(TLabelTexts::Text(pin), u"pin");
    EXPECT_EQ(TLabelTexts::Text(0), u"");
    EXPECT_EQ(TLabelTexts::Text(TLabelTexts::Count() + 1), u"");

    Node a, b;
    a.w.fill(0x0041004100410041u);
    auto* shared = reinterpret_cast<TDpSnapNode*>(a.w.data());
    // Positions the shared form cannot hold, and no text.
    for (const auto& [x, y, text] : std::vector<std::tuple<double, double, uint32_t>>{
             {0.5, 0, pin}, {0, 1e9 + 1, pin}, {-1e9 - 1, 0, pin}, {std::nan(""), 0, pin}, {0, 0, 0}})
        EXPECT_FALSE(shared->AssignShared(x, y, text, 3)) << x << " " << y << " " << text;
    ASSERT_TRUE(shared->AssignShared(-1e9, 1e9, pin, 3));
    ASSERT_TRUE(shared->AssignShared(-1500, 2500, pin, 3));
    EXPECT_EQ(shared->Length(), TDpSnapNode::kSharedLength);
    EXPECT_EQ(a.w[3], 0x0041004100410041u);
    EXPECT_TRUE(shared->IsLabel());
    EXPECT_EQ(shared->GetLayer(), 3);
    EXPECT_EQ(Data(shared), (std::vector<double>{-1500, 2500, 0}));
    EXPECT_EQ(shared->Name(), u"pin");
    EXPECT_EQ(shared->Magnification(), 1.0);

    auto* held = reinterpret_cast<TDpSnapNode*>(b.w.data());
    held->AssignLabel(-1500, 2500, 0, u"pin", 1.0, 3);
    EXPECT_TRUE(shared->IsEqual(held));
    EXPECT_TRUE(held->IsEqual(shared));
    held->AssignLabel(-1500, 2500, 0, u"pim", 1.0, 3);
    EXPECT_FALSE(shared->IsEqual(held));
    held->AssignLabel(-1500, 2500, 0, u"pin", 1.0, 3);
    std::string out[2][3];
    for (int form = 0; form < 2; ++form) {
        const TDpSnapNode* r = form ? shared : held;
        TSaveGDS g;
        r->WriteGDSShape();
        out[form][0] = g.Output();
        TSaveOASIS o;
        r->WriteOASISShape();
        out[form][1] = o.Output();
        TSaveCIF c;
        r->WriteCIFLabel();
        out[form][2] = c.Output();
    }
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(out[1][i], out[0][i]) << i;

    shared->Select();
    TVorMatrix mirror;
    mirror.Scale(0, 0, -1, 1);
    const auto check = [&](const char* name, const TVorObject* copy, bool staysShared, std::vector<double> data) {
        SCOPED_TRACE(name);
        ASSERT_NE(copy, nullptr);
        const auto* n = static_cast<const TDpSnapNode*>(copy);
        EXPECT_EQ(n->IsShared(), staysShared);
        EXPECT_EQ(n->TextNumber(), staysShared ? pin : 0u);
        EXPECT_TRUE(n->IsLabel());
        EXPECT_EQ(n->Name(), u"pin");
        EXPECT_EQ(n->GetLayer(), 3);
        EXPECT_TRUE(n->IsSelected());
        EXPECT_EQ(Data(n), data);
    };
    check("moved by whole nanometres", shared->Move(10, -20), true, {-1490, 2480, 0});
    check("moved off the grid", shared->Move(0.25, 0), false, {-1499.75, 2500, 0});
    check("moved to 1e9", shared->Move(1e9, 0), true, {1e9 - 1500, 2500, 0});
    check("moved beyond 1e9", shared->Move(1e9 + 1e4, 0), false, {1e9 + 8500, 2500, 0});
    check("turned", shared->Rotate(0, 0, 90), false, {-2500, -1500, 90});
    check("mirrored", shared->Size(0, 0, -1, 1), false, {1500, 2500, 180});
    check("scaled", shared->Size(0, 0, 2, 2), true, {-3000, 5000, 0});
    check("transformed", shared->Transform(&mirror), false, {1500, 2500, 180});
    // A shared copy in the scratch buffer leaves the shared form in it too.
    check("moved, then turned", shared->Move(10, -20)->Rotate(0, 0, 90), false, {-2480, -1490, 90});
}

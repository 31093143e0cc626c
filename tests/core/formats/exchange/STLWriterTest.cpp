// ASCII STL export of a layer through Export layer: the facets written, that
// they close into a solid of the right volume, and admesh's verdict on it.
#include "common/BoxTexts.h"
#include "common/TestSupport.h"
#include "components/BoxTestSupport.h"
#include "components/DlgExchangeOptions.h"
#include "components/KtDialogEntries.h"
#include "components/KtFileDialog.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/files/SafeFile.h"
#include "core/objects/VorMatrix.h"
#include "core/objects/VorObject.h"
#include "foundation/KtLayer.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace {

using vortest::BoxTexts;

struct Facet {
    std::array<double, 3> normal{};
    std::array<std::array<double, 3>, 3> v{};
    bool Top() const { return normal[2] == 1; }
    bool Bottom() const { return normal[2] == -1; }
    bool Wall() const { return normal[2] == 0; }
};

double Number(const std::string& s)
{
    double v = NAN;
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
}

// The facets of an ASCII STL text; fails the test on a line out of place.
std::vector<Facet> Facets(const std::string& text)
{
    std::vector<Facet> facets;
    std::istringstream in(text);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "solid vorantobject");
    while (std::getline(in, line) && line != "endsolid") {
        Facet f;
        std::istringstream words(line);
        std::string w1, w2, x, y, z;
        words >> w1 >> w2 >> x >> y >> z;
        EXPECT_EQ(w1 + " " + w2, "facet normal") << line;
        f.normal = {Number(x), Number(y), Number(z)};
        std::getline(in, line);
        EXPECT_EQ(line, "  outer loop");
        for (auto& vertex : f.v) {
            std::getline(in, line);
            EXPECT_EQ(line.rfind("    vertex ", 0), 0u) << line;
            std::istringstream vw(line.substr(11));
            vw >> x >> y >> z;
            vertex = {Number(x), Number(y), Number(z)};
        }
        std::getline(in, line);
        EXPECT_EQ(line, "  endloop");
        std::getline(in, line);
        EXPECT_EQ(line, "endfacet");
        facets.push_back(f);
    }
    EXPECT_EQ(line, "endsolid");
    EXPECT_FALSE(std::getline(in, line)) << "after endsolid: " << line;
    return facets;
}

std::array<double, 3> Cross(const Facet& f)
{
    const auto& a = f.v[0];
    const auto& b = f.v[1];
    const auto& c = f.v[2];
    const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const double w[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    return {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
}

// Every facet turns its vertices counter-clockwise about its normal, every
// edge is met once in each direction (a closed solid), and the volume that
// encloses.
double CheckSolid(const std::vector<Facet>& facets)
{
    std::map<std::array<double, 6>, int> edges;
    double volume = 0;
    for (const Facet& f : facets) {
        const auto c = Cross(f);
        const double len = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
        EXPECT_GT(len, 0);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(c[i] / len, f.normal[i], 1e-5);
        for (int i = 0; i < 3; ++i) {
            const auto& a = f.v[i];
            const auto& b = f.v[(i + 1) % 3];
            ++edges[{a[0], a[1], a[2], b[0], b[1], b[2]}];
        }
        const auto& a = f.v[0];
        const auto& b = f.v[1];
        const auto& d = f.v[2];
        volume += (a[0] * (b[1] * d[2] - b[2] * d[1]) - a[1] * (b[0] * d[2] - b[2] * d[0]) +
                   a[2] * (b[0] * d[1] - b[1] * d[0])) /
                  6;
    }
    // Walls meet the caps' edges, so collinear splits would leave edges
    // unpaired; the shapes here have none.
    for (const auto& [e, n] : edges) {
        const auto back = edges.find({e[3], e[4], e[5], e[0], e[1], e[2]});
        EXPECT_TRUE(back != edges.end() && back->second == n)
            << "open edge " << e[0] << "," << e[1] << "," << e[2] << " to " << e[3] << "," << e[4] << "," << e[5];
    }
    return volume;
}

int Count(const std::vector<Facet>& facets, bool (Facet::*kind)() const)
{
    int n = 0;
    for (const Facet& f : facets)
        n += (f.*kind)() ? 1 : 0;
    return n;
}

// Answers the STL options dialog with these settings, or Cancel; keeps
// what the dialog was shown.
class StlAnswer {
public:
    explicit StlAnswer(bool ok) : ok_(ok)
    {
        old_ = SetDialogHook([this](const char* entry, void* settings) {
            if (std::string(entry) != "DoStlOptionsDlg")
                return false;
            ++calls;
            auto* s = static_cast<STL_Settings*>(settings);
            seen = *s;
            if (ok_) {
                if (unit > 0)
                    s->Unit = unit;
                if (thickness != 0)
                    s->Thickness = thickness;
                if (selectedOnly >= 0)
                    s->SelectedOnly = selectedOnly != 0;
            }
            return ok_;
        });
    }
    ~StlAnswer() { SetDialogHook(old_); }
    StlAnswer(const StlAnswer&) = delete;
    StlAnswer& operator=(const StlAnswer&) = delete;

    int calls = 0;
    STL_Settings seen;
    // Left as the dialog was shown: 0 for the numbers, -1 for the flag.
    double unit = 0;
    double thickness = 0;
    int selectedOnly = -1;

private:
    bool ok_;
    TKtDialogHook old_;
};

class Stl : public testing::Test {
protected:
    Stl()
    {
        for (int id : {1, 2}) {
            auto* layer = new TQ5Layer(id, id, 0, "", 0xff, 0xff, -1, 0, false);
            layer->Next = layout_.Layers;
            layout_.Layers = layer;
        }
    }
    TQ5Symbol* Main() { return layout_.Symbols; }
    TVorObject* Poly(std::vector<double> xy, int layer = 1) { return Main()->AddPoly(xy.data(), xy.size() / 2, layer).Record(); }
    TVorObject* Square(double x, double y, double side, int layer = 1)
    {
        return Main()->AddRectangle(x, y, x + side, y + side, layer).Record();
    }
    // Exports the layer through the layout as a user does; the file's text.
    std::string Export(int layer, bool expected = true, const std::string& name = "layer.stl")
    {
        layout_.UpdateBounds();
        TKtFileDialog dialog(nullptr);
        dialog.FileName = (dir_ / name).string();
        EXPECT_EQ(layout_.ExportLayer(&dialog, layer), expected) << boxes_.texts.size();
        return std::filesystem::exists(dialog.FileName) ? vortest::ReadFile(dialog.FileName) : std::string();
    }

    TQ5Layout layout_;
    vortest::TempDir dir_;
    BoxTexts boxes_;
};

constexpr double kUm = 1000.0;

} // namespace

TEST_F(Stl, SquareWithTheDefaultsIsAClosedBlock)
{
    Square(0, 0, 10 * kUm)->Select();
    Main()->EvaluateSelection();
    StlAnswer answer(true);
    const std::string text = Export(1);
    EXPECT_EQ(answer.calls, 1);
    EXPECT_EQ(answer.seen.Unit, 1000.0);
    EXPECT_EQ(answer.seen.Thickness, 25000.0);
    EXPECT_TRUE(answer.seen.SelectedOnly);

    const auto facets = Facets(text);
    EXPECT_EQ(Count(facets, &Facet::Top), 2);
    EXPECT_EQ(Count(facets, &Facet::Bottom), 2);
    EXPECT_EQ(Count(facets, &Facet::Wall), 8);
    for (const Facet& f : facets)
        for (const auto& v : f.v) {
            EXPECT_TRUE(v[0] == 0 || v[0] == 10) << v[0];
            EXPECT_TRUE(v[1] == 0 || v[1] == 10) << v[1];
            EXPECT_TRUE(v[2] == 0 || v[2] == 25) << v[2];
        }
    EXPECT_NEAR(CheckSolid(facets), 2500, 1e-9);
    // The exact form of the numbers and of the facet heads.
    EXPECT_NE(text.find("    vertex 1.000000e+01 0.000000e+00 2.500000e+01\n"), std::string::npos);
    EXPECT_NE(text.find("facet normal 0.000000e+00  0.000000e+00  1.000000e+00\n  outer loop\n"), std::string::npos);
    EXPECT_NE(text.find("facet normal 0.000000e+00  0.000000e+00  -1.000000e+00\n  outer loop\n"),
              std::string::npos);
    EXPECT_NE(text.find("facet normal 0.000000e+00 -1.000000e+00 0.000000e+00\n  outer loop\n"), std::string::npos);
    EXPECT_TRUE(boxes_.texts.empty());
}

// The unit divides every coordinate, the thickness counts by its size.
TEST_F(Stl, UnitAndThicknessScaleTheSolid)
{
    Square(0, 0, 10 * kUm);
    struct Case {
        double unit, thickness, side, top;
        const char* topText;
    } cases[] = {
        {1000000, 25000, 0.01, 0.025, "2.500000e-02"},
        {1000, -25000, 10, 25, "2.500000e+01"},
        {500, -1000, 20, 2, "2.000000e+00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unit);
        StlAnswer answer(true);
        answer.unit = c.unit;
        answer.thickness = c.thickness;
        answer.selectedOnly = 0;
        const std::string text = Export(1);
        const auto facets = Facets(text);
        ASSERT_EQ(facets.size(), 12u);
        double xmax = 0, zmax = 0, zmin = 1;
        for (const Facet& f : facets)
            for (const auto& v : f.v) {
                xmax = std::max(xmax, v[0]);
                zmax = std::max(zmax, v[2]);
                zmin = std::min(zmin, v[2]);
            }
        EXPECT_DOUBLE_EQ(xmax, c.side);
        EXPECT_DOUBLE_EQ(zmax, c.top);
        EXPECT_EQ(zmin, 0);
        EXPECT_NE(text.find(c.topText), std::string::npos);
        EXPECT_NEAR(CheckSolid(facets), c.side * c.side * c.top, 1e-9);
    }
}

// A self-crossing outline is what it covers: two triangles, each with its
// own walls and caps.
TEST_F(Stl, BowTieBecomesTwoOutlines)
{
    Poly({0, 0, 10 * kUm, 10 * kUm, 10 * kUm, 0, 0, 10 * kUm});
    StlAnswer answer(true);
    answer.selectedOnly = 0;
    const auto facets = Facets(Export(1));
    EXPECT_EQ(Count(facets, &Facet::Top), 2);
    EXPECT_EQ(Count(facets, &Facet::Bottom), 2);
    EXPECT_EQ(Count(facets, &Facet::Wall), 12);
    EXPECT_NEAR(CheckSolid(facets), 2 * 25 * 25, 1e-9);
    // Each cap triangle is one of the halves: left of x = 5 or right of it.
    for (const Facet& f : facets)
        if (f.Top()) {
            const double cx = (f.v[0][0] + f.v[1][0] + f.v[2][0]) / 3;
            for (const auto& v : f.v)
                EXPECT_TRUE(cx < 5 ? v[0] <= 5 : v[0] >= 5);
        }
}

// A ring's hole has walls of its own and the caps leave it open.
TEST_F(Stl, RingKeepsItsHoleOpen)
{
    const double radius = 20 * kUm, width = 10 * kUm;
    ASSERT_NE(Main()->AddRing(0, 0, radius, width, 1).Record(), nullptr);
    StlAnswer answer(true);
    answer.selectedOnly = 0;
    const auto facets = Facets(Export(1));
    const double outer = 25, inner = 15;
    int innerWalls = 0;
    for (const Facet& f : facets) {
        if (f.Wall()) {
            const double r = std::hypot(f.v[0][0], f.v[0][1]);
            // Inner walls face the centre.
            if (r < 20) {
                ++innerWalls;
                EXPECT_LT(f.normal[0] * f.v[0][0] + f.normal[1] * f.v[0][1], 0);
            }
            continue;
        }
        const double cx = (f.v[0][0] + f.v[1][0] + f.v[2][0]) / 3, cy = (f.v[0][1] + f.v[1][1] + f.v[2][1]) / 3;
        EXPECT_GT(std::hypot(cx, cy), inner * 0.95);
    }
    EXPECT_GT(innerWalls, 16);
    const double annulus = std::numbers::pi * (outer * outer - inner * inner) * 25;
    EXPECT_NEAR(CheckSolid(facets), annulus, annulus * 0.02);
}

// One outline around a hole with an island in it: the island is written
// as a block of its own.
TEST_F(Stl, IslandInsideAHoleIsKept)
{
    std::vector<double> xy{0, 0, 30, 0, 30, 30, 0, 30, 0, 0,          // outline
                           10, 10, 10, 20, 20, 20, 20, 10, 10, 10,    // hole, clockwise
                           13, 13, 17, 13, 17, 17, 13, 17, 13, 13,    // island
                           10, 10};
    for (double& v : xy)
        v *= kUm;
    Poly(xy);
    StlAnswer answer(true);
    answer.selectedOnly = 0;
    const auto facets = Facets(Export(1));
    EXPECT_EQ(Count(facets, &Facet::Wall), 24);
    EXPECT_NEAR(CheckSolid(facets), (900 - 100 + 16) * 25, 1e-6);
    int islandTops = 0;
    for (const Facet& f : facets)
        if (f.Top()) {
            const double cx = (f.v[0][0] + f.v[1][0] + f.v[2][0]) / 3, cy = (f.v[0][1] + f.v[1][1] + f.v[2][1]) / 3;
            islandTops += cx > 13 && cx < 17 && cy > 13 && cy < 17 ? 1 : 0;
        }
    EXPECT_EQ(islandTops, 2);
}

// Selection only writes the selected objects of the exported layer; without
// it, every object of the layer.
TEST_F(Stl, SelectionOnlyWritesTheSelectedObjectsOfTheLayer)
{
    Square(0, 0, 10 * kUm)->Select();
    Square(100 * kUm, 0, 10 * kUm)->Select();
    Square(200 * kUm, 0, 10 * kUm, 2)->Select();
    Square(300 * kUm, 0, 10 * kUm);
    Main()->EvaluateSelection();
    for (bool selected : {true, false}) {
        SCOPED_TRACE(selected);
        StlAnswer answer(true);
        answer.selectedOnly = selected ? 1 : 0;
        const auto facets = Facets(Export(1));
        std::map<int, int> blocks;
        for (const Facet& f : facets)
            ++blocks[static_cast<int>(f.v[0][0]) / 100];
        EXPECT_EQ(blocks, (selected ? std::map<int, int>{{0, 12}, {1, 12}}
                                    : std::map<int, int>{{0, 12}, {1, 12}, {3, 12}}));
        EXPECT_NEAR(CheckSolid(facets), (selected ? 2 : 3) * 2500, 1e-9);
    }
}

// Instances and array elements are written where they stand in the main
// symbol.
TEST_F(Stl, InstancesAndArraysAreWrittenInPlace)
{
    TQ5Symbol* cell = layout_.AddSymbol(5, "cell");
    ASSERT_NE(cell, nullptr);
    ASSERT_NE(cell->AddRectangle(0, 0, 10 * kUm, 10 * kUm, 1).Record(), nullptr);
    TVorMatrix turned;
    turned.Rotate(0, 0, 90.0);
    turned.dx = 100 * kUm;
    ASSERT_NE(Main()->AddSymbolRef(5, &turned).Record(), nullptr);
    // Two columns 20 um apart.
    ASSERT_NE(Main()->AddArray(5, 200 * kUm, 0, 240 * kUm, 0, 200 * kUm, 50 * kUm, 2, 1, 1.0, 0.0).Record(), nullptr);
    StlAnswer answer(true);
    answer.selectedOnly = 0;
    const auto facets = Facets(Export(1));
    std::map<int, int> blocks;
    for (const Facet& f : facets)
        if (f.Top())
            ++blocks[static_cast<int>(std::floor(std::min({f.v[0][0], f.v[1][0], f.v[2][0]}) + 0.5))];
    EXPECT_EQ(blocks, (std::map<int, int>{{90, 2}, {200, 2}, {220, 2}}));
    EXPECT_NEAR(CheckSolid(facets), 3 * 2500, 1e-6);
}

// The budget counts the layer exported, through the hierarchy: a million
// boxes on another layer leave it alone, a million on it are refused.
TEST_F(Stl, TheBudgetCountsTheExportedLayer)
{
    TQ5Symbol* cell = layout_.AddSymbol(5, "cell");
    ASSERT_NE(cell, nullptr);
    ASSERT_NE(cell->AddRectangle(0, 0, 10 * kUm, 10 * kUm, 2).Record(), nullptr);
    ASSERT_NE(Main()->AddArray(5, 0, 0, 1000 * 20 * kUm, 0, 0, 1000 * 20 * kUm, 1000, 1000, 1.0, 0.0).Record(), nullptr);
    Square(-50 * kUm, 0, 10 * kUm, 1);
    StlAnswer answer(true);
    answer.selectedOnly = 0;
    EXPECT_NEAR(CheckSolid(Facets(Export(1))), 2500, 1e-6);
    EXPECT_TRUE(boxes_.texts.empty());
    EXPECT_EQ(Export(2, false, "two.stl"), "");
    EXPECT_EQ(boxes_.texts, std::vector<std::u16string>{u"The layer expands to more than 262144 shapes, more than the "
                                                         u"file can sensibly hold. Nothing was written."});
}

TEST_F(Stl, LayerWithoutPolygonsIsAnEmptySolid)
{
    Square(0, 0, 10 * kUm, 2);
    StlAnswer answer(true);
    answer.selectedOnly = 0;
    EXPECT_EQ(Export(1), "solid vorantobject\nendsolid\n");
    EXPECT_TRUE(boxes_.texts.empty());
}

// Cancel leaves an existing file as it was and says nothing; a write that
// fails is the export's failure, and the old file stays too.
TEST_F(Stl, CancelAndFailedWriteKeepTheOldFile)
{
    Square(0, 0, 10 * kUm);
    vortest::WriteFile(dir_ / "layer.stl", "old");
    {
        StlAnswer answer(false);
        EXPECT_EQ(Export(1, true), "old");
        EXPECT_EQ(answer.calls, 1);
        EXPECT_TRUE(boxes_.texts.empty());
    }
    StlAnswer answer(true);
    answer.selectedOnly = 0;
    VorFailWritesBeyond(100, ENOSPC);
    const std::string text = Export(1, false);
    VorFailWritesBeyond(0, 0);
    EXPECT_EQ(text, "old");
    ASSERT_EQ(boxes_.texts.size(), 1u);
    EXPECT_EQ(QString::fromStdU16String(boxes_.texts[0]).toStdString().rfind("Unable to save file!", 0), 0u);
}

// "Export selection only" (on by default) with nothing selected writes no
// empty solid: it says so, and an earlier file stays as it was.
TEST_F(Stl, SelectionOnlyWithNothingSelectedKeepsTheOldFile)
{
    Square(0, 0, 10 * kUm);
    vortest::WriteFile(dir_ / "layer.stl", "old");
    StlAnswer answer(true);
    EXPECT_EQ(Export(1, false), "old");
    EXPECT_EQ(boxes_.texts, std::vector<std::u16string>{u"Nothing is selected. Nothing was written."});
}

// The real options dialog: the unit buttons, the thickness typed in
// micrometres and the selection flag reach the file.
TEST_F(Stl, OptionsDialogSetsUnitThicknessAndSelection)
{
    vortest::VisibleMainForm form;
    Square(0, 0, 10 * kUm);
    vortest::OnModal([](TDlgStlExport* dlg) {
        EXPECT_EQ(dlg->windowTitle(), QStringLiteral("STL export options..."));
        EXPECT_TRUE(dlg->RadioButton2->isChecked());
        EXPECT_TRUE(dlg->CheckBox1->isChecked());
        dlg->RadioButton1->setChecked(true);
        dlg->Edit2->setText(QStringLiteral("-5"));
        dlg->CheckBox1->setChecked(false);
        dlg->OkButton->click();
    });
    const auto facets = Facets(Export(1));
    ASSERT_EQ(facets.size(), 12u);
    EXPECT_NEAR(CheckSolid(facets), 0.01 * 0.01 * 0.005, 1e-15);
    EXPECT_TRUE(boxes_.texts.empty());
}

// admesh, a mesh checker from Debian, finds the square one closed part of
// the right volume with nothing to repair.
TEST_F(Stl, AdmeshFindsTheSquareSound)
{
    const QString admesh = QStandardPaths::findExecutable(QStringLiteral("admesh"));
    if (admesh.isEmpty())
        GTEST_SKIP() << "admesh is not installed";
    Square(0, 0, 10 * kUm);
    StlAnswer answer(true);
    answer.selectedOnly = 0;
    Export(1);
    QProcess p;
    p.start(admesh, {QString::fromStdString((dir_ / "layer.stl").string())});
    ASSERT_TRUE(p.waitForFinished(vortest::kPeerWaitMs));
    const std::string out = p.readAllStandardOutput().toStdString();
    const auto value = [&out](const std::string& key) {
        const size_t at = out.find(key);
        if (at == std::string::npos)
            return std::string("missing");
        const size_t colon = out.find(':', at);
        size_t begin = out.find_first_not_of(' ', colon + 1);
        return out.substr(begin, out.find_first_of(" \n", begin) - begin);
    };
    EXPECT_EQ(value("Number of parts"), "1") << out;
    EXPECT_EQ(Number(value("Volume")), 2500) << out;
    for (const char* key : {"Degenerate facets", "Edges fixed", "Facets removed", "Facets added", "Facets reversed",
                            "Backwards edges", "Normals fixed"})
        EXPECT_EQ(value(key), "0") << key << "\n" << out;
}

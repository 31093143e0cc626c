// The area calculator against klayout's merged regions: every tenth cell of
// a standard-cell library, each layer, on both boolean back ends.
#include "common/BoxTexts.h"
#include "common/TestSupport.h"
#include "components/BoxTestSupport.h"
#include "components/DlgAreaCalculator.h"
#include "core/document/Q5Engine.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/geometry/BooleanEngine.h"
#include "core/objects/VorObject.h"
#include "foundation/KtLayer.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

// For each cell named after the file: the merged area (um2) and perimeter
// (um) of every layer it draws on, its hierarchy flattened, and the slack
// of its bent paths: klayout mitres a path's corners where the editor's
// wires join their segments in their own way, which moves at most half a
// square of the width per bend. Texts are no region shapes.
const char* const kAreas = R"(import pya
p = paths.split('\n')
ly = pya.Layout()
ly.read(p[0])
for name in p[1:]:
    cell = ly.cell(name)
    for li in ly.layer_indexes():
        info = ly.get_info(li)
        r = pya.Region(cell.begin_shapes_rec(li)).merged()
        if r.is_empty():
            continue
        slack = 0.0
        it = cell.begin_shapes_rec(li)
        while not it.at_end():
            s = it.shape()
            if s.is_path():
                w = s.path.width * ly.dbu
                slack += max(0, s.path.num_points() - 2) * w * w / 2
            it.next()
        print('AREA %s %d %d %.9f %.9f %.9f' % (name, info.layer, info.datatype, r.area() * ly.dbu * ly.dbu,
                                              r.perimeter() * ly.dbu, slack))
)";

using Key = std::pair<std::string, std::pair<int, int>>;
struct Peer {
    double area = 0;
    double perimeter = 0;
    double slack = 0;
};

// Texts carry their lettering as members; the peer sees only the label.
void DeleteTexts(TQ5Layout& layout)
{
    for (TQ5Symbol* s = layout.Symbols; s; s = s->Next) {
        s->DeSelectAll();
        bool any = false;
        for (TVorObject* r = s->GetObjectList(); r; r = r->NextObject())
            if (r->Kind() == okScript && !r->HasFlag(ofMember)) {
                r->Select();
                any = true;
            }
        if (!any)
            continue;
        s->EvaluateSelection();
        s->DeleteSelection(false);
    }
    layout.UpdateBounds();
}

class AreaPeer : public ::testing::TestWithParam<int> {};

INSTANTIATE_TEST_SUITE_P(BothBackEnds, AreaPeer, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param ? "Clipper" : "ScanBeam"; });

TEST_P(AreaPeer, EveryLayerOfEveryTenthCellHasKlayoutsMergedArea)
{
    const QString klayout = QStandardPaths::findExecutable("klayout");
    if (klayout.isEmpty())
        GTEST_SKIP() << "klayout is not installed";
    const fs::path gds = vortest::TestDataDir() / "gds" / "sky130_fd_sc_hd.gds";
    ASSERT_TRUE(fs::exists(gds)) << gds;

    vortest::TempDir config;
    const QByteArray oldXdg = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config.Path().string()));
    auto engine = std::make_unique<TQ5Engine>();
    engine->LoadDefaults();
    engine->PolygonGrid = 1.0;
    engine->BooleanLib = GetParam();
    FreeBoolEngine();

    // The file's long cell names are reported in a box, answered here.
    vortest::BoxTexts boxes;
    TQ5Layout layout;
    ASSERT_TRUE(layout.LoadFile(gds.string(), 0));
    DeleteTexts(layout);
    std::vector<std::string> names;
    for (TQ5Symbol* s = layout.Symbols; s; s = s->Next)
        if (s->Name != "MainSymbol" || s->Index != -1)
            names.push_back(s->Name);
    std::sort(names.begin(), names.end());
    ASSERT_GT(names.size(), 400u);
    std::vector<std::string> cells;
    for (size_t i = 0; i < names.size(); i += 10)
        cells.push_back(names[i]);

    std::vector<fs::path> args{gds};
    for (const std::string& name : cells)
        args.emplace_back(name);
    vortest::TempDir dir;
    vortest::WriteFile(dir / "areas.py", kAreas);
    std::string errors;
    const QString out =
        QString::fromStdString(vortest::RunKlayout(klayout.toStdString(), dir / "areas.py", args, vortest::kPeerWaitMs, &errors, {}, cells));
    std::map<Key, Peer> peer;
    for (const QString& line : out.split('\n')) {
        const QStringList f = line.split(' ');
        if (f.size() == 7 && f[0] == QStringLiteral("AREA"))
            peer[{f[1].toStdString(), {f[2].toInt(), f[3].toInt()}}] = {f[4].toDouble(), f[5].toDouble(),
                                                                      f[6].toDouble()};
    }
    ASSERT_FALSE(peer.empty()) << errors;

    int compared = 0, drawn = 0;
    for (const std::string& name : cells) {
        TQ5Symbol* cell = layout.FindSymbol(name);
        ASSERT_NE(cell, nullptr) << name;
        layout.SetActiveSymbol(cell);
        cell->DeSelectAll();
        const double side = std::min(cell->Xmax - cell->Xmin, cell->Ymax - cell->Ymin);
        // The grid's rounding moves each edge by at most half a grid step;
        // the dialog shows three decimals.
        const double grid = AreaCalcGrid(side, 2) / 1000.0;
        vortest::OnModal([&](TDlgAreaCalculator* d) {
            int index = 0;
            for (const TQ5Layer* l = layout.Layers; l; l = l->Next, ++index) {
                d->ComboLayers->setCurrentIndex(index);
                d->BtnCalculate->click();
                const double ours = d->LabelArea->text().toDouble();
                const auto it = peer.find({name, {l->LayerNumber, l->Datatype}});
                const Peer p = it == peer.end() ? Peer{} : it->second;
                EXPECT_NEAR(ours, p.area, p.perimeter * grid + p.slack + 0.0006)
                    << name << " layer " << l->LayerNumber << "/" << l->Datatype;
                ++compared;
                drawn += p.area > 0;
            }
            d->CancelButton->click();
        });
        layout.AreaCalculator();
    }
    EXPECT_GT(drawn, 100) << out.toStdString() << errors;
    EXPECT_GE(compared, drawn);
    EXPECT_FALSE(BoolEngine()->Failed());

    FreeBoolEngine();
    engine.reset();
    qputenv("XDG_CONFIG_HOME", oldXdg);
}

} // namespace

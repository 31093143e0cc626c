// Exports of one layer, and the view's PostScript picture, against
// klayout's flattening of the same layout: every shape of what is exported,
// wherever it sits and however small its placement, whatever the other
// layers hold. Pictures are compared with the one drawn from klayout's flat
// shapes (Ghostscript renders the PostScript; skipped without the peers).
#include "SaveTestSupport.h"

#include "common/BoxTexts.h"
#include "components/KtDialogEntries.h"
#include "components/KtFileDialog.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/formats/exchange/SavePS.h"
#include "core/formats/stream/FormatHost.h"
#include "core/objects/VorMatrix.h"
#include "core/view/Q6PaintBox.h"
#include "foundation/KtLayer.h"
#include "tests/common/LayoutRecords.h"
#include "tests/common/TestSupport.h"
#include "tests/common/TestView.h"

#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr double kUm = 1000.0;
constexpr double kMm = 1000000.0;

// The shapes of one layer (all layers for -1) below the cell named, as
// klayout flattens them: their count, and a flat layout of them written to
// the second file.
const char* const kFlatten = R"(import pya
p = paths.split('\n')
ly = pya.Layout()
ly.read(p[0])
top = ly.cell(p[2])
wanted = int(p[3])
out = pya.Layout()
out.dbu = ly.dbu
flat = out.create_cell('FLAT')
count = 0
for li in ly.layer_indexes():
    info = ly.get_info(li)
    if wanted >= 0 and info.layer != wanted:
        continue
    r = pya.Region(top.begin_shapes_rec(li))
    count += r.count()
    flat.shapes(out.layer(info)).insert(r)
out.write(p[1])
print('SHAPES %d' % count)
)";

size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

QString Ghostscript()
{
    return QStandardPaths::findExecutable(QStringLiteral("gs"));
}

// Ghostscript's one-bit picture of an EPS file at `dpi`; null when it failed.
QImage RenderEps(const fs::path& file, int dpi)
{
    const fs::path png = file.string() + ".png";
    QProcess gs;
    gs.setProcessChannelMode(QProcess::MergedChannels);
    gs.start(Ghostscript(), {QStringLiteral("-q"), QStringLiteral("-dSAFER"), QStringLiteral("-dBATCH"),
                             QStringLiteral("-dNOPAUSE"), QStringLiteral("-sDEVICE=pngmono"),
                             QStringLiteral("-r%1").arg(dpi), QStringLiteral("-dEPSCrop"),
                             QStringLiteral("-sOutputFile=") + QString::fromStdString(png.string()),
                             QString::fromStdString(file.string())});
    if (!gs.waitForFinished(vortest::kPeerWaitMs) || gs.exitCode() != 0) {
        ADD_FAILURE() << gs.readAll().toStdString();
        return {};
    }
    return QImage(QString::fromStdString(png.string()));
}

// The black pixels of `a`, and the pixels that differ between two pictures
// of the same size.
std::pair<long, long> BlackAndDiffering(const QImage& a, const QImage& b)
{
    long black = 0, differ = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const bool ink = qGray(a.pixel(x, y)) < 128;
            black += ink;
            differ += ink != (qGray(b.pixel(x, y)) < 128);
        }
    return {black, differ};
}

// Answers the PostScript options dialog: keep hierarchy or not, the rest as
// shown (the drawing's own bounds: no mask in these layouts).
class PsOptions {
public:
    explicit PsOptions(bool keepHierarchy)
    {
        old_ = SetDialogHook([keepHierarchy](const char* entry, void* settings) {
            if (std::string(entry) != "DoPostscriptDlg")
                return false;
            static_cast<PostscriptSettings*>(settings)->KeepHierarchy = keepHierarchy;
            return true;
        });
    }
    ~PsOptions() { SetDialogHook(old_); }

private:
    TKtDialogHook old_;
};

class LayerExportPeer : public testing::Test {
protected:
    LayerExportPeer()
    {
        layout_.Layers = new TQ5Layer(1, 1, 0, "one", 0x0000FF, 0x0000FF, -1, 0, false);
        layout_.Layers->Next = new TQ5Layer(2, 2, 0, "two", 0x00FF00, 0x00FF00, -1, 0, false);
    }
    ~LayerExportPeer() override
    {
        if (view_)
            view_->SetLayout(nullptr);
    }
    TQ5Symbol* Main() { return layout_.Symbols; }
    TQ5Symbol* AddSymbol(int index, const char* name)
    {
        TQ5Symbol* s = layout_.AddSymbol(index, name);
        EXPECT_NE(s, nullptr);
        return s;
    }
    static void AddArray(TQ5Symbol* into, int index, int columns, int rows, double pitch, double x0 = 0)
    {
        alignas(8) uint64_t words[16] = {};
        auto* r = new (words) TDpArray();
        r->Assign(index, columns, rows, x0, 0, x0 + columns * pitch, 0, x0, rows * pitch, 1.0, 0.0);
        ASSERT_NE(into->AddObject(vorrec::Build([r = r] { return r; })).Record(), nullptr);
    }
    // A 16 um cell: a triangle and a box on layer 1, and `others` small
    // boxes on layer 2 within them.
    void AddDot(int index, int others)
    {
        TQ5Symbol* dot = AddSymbol(index, "dot");
        ASSERT_NE(vortest::AddPolygon(dot, {0, 0, 16 * kUm, 0, 0, 16 * kUm}, 1), nullptr);
        ASSERT_NE(vortest::AddRect(dot, 10 * kUm, 10 * kUm, 16 * kUm, 16 * kUm, 1), nullptr);
        for (int k = 0; k < others; ++k) {
            const double x = (k % 16) * kUm, y = (k / 16 % 16) * kUm;
            ASSERT_NE(vortest::AddRect(dot, x, y, x + 500, y + 500, 2), nullptr);
        }
    }
    // klayout's flattening of layer `layer` (every layer for -1) of this
    // layout into flat.gds; its shape count, or -1 without klayout.
    long PeerFlatten(int layer)
    {
        const QString klayout = QStandardPaths::findExecutable(QStringLiteral("klayout"));
        if (klayout.isEmpty())
            return -1;
        layout_.UpdateBounds();
        const fs::path source = dir_ / "source.gds";
        {
            vortest::TReport report;
            EXPECT_TRUE(vortest::Save(layout_, source, 3)) << report.All();
        }
        vortest::WriteFile(dir_ / "flatten.py", kFlatten);
        std::string errors;
        const std::string name = Main()->Name, number = std::to_string(layer);
        const QString out = QString::fromStdString(
            vortest::RunKlayout(klayout.toStdString(), dir_ / "flatten.py", {source, dir_ / "flat.gds", name, number},
                                vortest::kPeerWaitMs, &errors, {dir_ / "flat.gds"}, {name, number}));
        const int at = out.indexOf(QStringLiteral("SHAPES "));
        EXPECT_GE(at, 0) << out.toStdString() << errors;
        return at < 0 ? 0 : out.mid(at + 7).section(QLatin1Char('\n'), 0, 0).toLong();
    }
    // The flat layout klayout wrote, and the id its layer of that number has.
    std::unique_ptr<TQ5Layout> LoadFlat(int number, int& id)
    {
        auto flat = std::make_unique<TQ5Layout>();
        EXPECT_TRUE(flat->LoadFile((dir_ / "flat.gds").string(), 0));
        id = -1;
        for (const TQ5Layer* l = flat->Layers; l; l = l->Next)
            if (l->LayerNumber == number)
                id = l->Id;
        EXPECT_GE(id, 0);
        flat->UpdateBounds();
        return flat;
    }
    static std::string ExportPs(TQ5Layout& layout, const fs::path& file, int layer, bool keepHierarchy)
    {
        layout.UpdateBounds();
        PsOptions options(keepHierarchy);
        TKtFileDialog dialog(nullptr);
        dialog.FileName = file.string();
        vortest::BoxTexts boxes;
        EXPECT_TRUE(layout.ExportLayer(&dialog, layer));
        EXPECT_TRUE(boxes.texts.empty());
        return fs::exists(file) ? vortest::ReadFile(file) : std::string();
    }

    TQ5Layout layout_;
    std::unique_ptr<TQ6PaintBox> view_;
    vortest::TempDir dir_;
};

} // namespace

// A 400 x 400 array of a cell with a 4 um triangle on layer 1 and 50 boxes
// on layer 2: 8 million shapes, of which the layer's 160,000 are drawn as
// they are, the same picture as from klayout's flat shapes of the layer.
TEST_F(LayerExportPeer, BitmapOfALayerIsItsShapesWhateverTheOtherLayersHold)
{
    TQ5Symbol* cell = AddSymbol(10, "cell");
    ASSERT_NE(vortest::AddPolygon(cell, {0, 0, 4 * kUm, 0, 0, 4 * kUm}, 1), nullptr);
    for (int k = 0; k < 50; ++k)
        ASSERT_NE(vortest::AddRect(cell, 2 * kUm + (k % 10) * 1.6 * kUm, 2 * kUm + (k / 10) * 3 * kUm,
                                   2.5 * kUm + (k % 10) * 1.6 * kUm, 2.5 * kUm + (k / 10) * 3 * kUm, 2),
                  nullptr);
    AddArray(Main(), 10, 400, 400, 20 * kUm);
    layout_.UpdateBounds();
    const auto bitmap = [](TQ5Layout& layout, const fs::path& file, int layer) {
        TKtFileDialog dialog(nullptr);
        dialog.FileName = file.string();
        EXPECT_TRUE(layout.ExportLayerAsBmp(&dialog, layer, 0, 0, 8 * kMm, 8 * kMm, 10 * kUm, false));
        return QImage(QString::fromStdString(file.string()));
    };
    const QImage ours = bitmap(layout_, dir_ / "layer.bmp", 1);
    ASSERT_EQ(ours.size(), QSize(800, 800));
    const long shapes = PeerFlatten(1);
    if (shapes < 0)
        GTEST_SKIP() << "klayout is not installed";
    EXPECT_EQ(shapes, 400 * 400);
    int id = -1;
    const auto flat = LoadFlat(1, id);
    const QImage theirs = bitmap(*flat, dir_ / "flat.bmp", id);
    ASSERT_EQ(theirs.size(), ours.size());
    const auto [black, differ] = BlackAndDiffering(ours, theirs);
    EXPECT_EQ(differ, 0);
    // Some pixel of every cell, not the whole picture.
    EXPECT_GT(black, 100000);
    EXPECT_LT(black, 800 * 800 / 2);
}

// Cells of 16 um in a picture 100 mm wide, a 6000th of it, beside a million
// shapes on layer 2: every triangle and box of layer 1 is its own path, as
// many as klayout finds, drawn as klayout's flat shapes are.
TEST_F(LayerExportPeer, PostScriptWritesEveryShapeOfSmallPlacements)
{
    AddDot(10, 120);
    AddArray(Main(), 10, 100, 100, kMm);
    TVorMatrix turned;
    turned.Rotate(0, 0, 30.0);
    turned.dx = 50.5 * kMm;
    turned.dy = 50.5 * kMm;
    ASSERT_NE(vortest::AddInstance(Main(), 10, turned), nullptr);
    const std::string eps = ExportPs(layout_, dir_ / "layer.eps", 1, false);
    const size_t paths = Count(eps, "closepath\r\nfill\r\n");
    EXPECT_EQ(paths, 2u * (100 * 100 + 1));
    const long shapes = PeerFlatten(1);
    if (shapes < 0)
        GTEST_SKIP() << "klayout is not installed";
    EXPECT_EQ(static_cast<long>(paths), shapes);
    if (Ghostscript().isEmpty())
        GTEST_SKIP() << "gs is not installed";
    int id = -1;
    const auto flat = LoadFlat(1, id);
    ExportPs(*flat, dir_ / "flat.eps", id, false);
    const QImage ours = RenderEps(dir_ / "layer.eps", 254), theirs = RenderEps(dir_ / "flat.eps", 254);
    ASSERT_FALSE(ours.isNull());
    ASSERT_EQ(ours.size(), theirs.size());
    const auto [black, differ] = BlackAndDiffering(ours, theirs);
    EXPECT_GE(black, 100 * 100);
    EXPECT_EQ(differ, 0);
}

// Kept as procedures, a symbol with nothing on the layer is neither called
// nor looped over, however large its array: the file renders as the
// layer's own flat shapes do.
TEST_F(LayerExportPeer, KeptHierarchyLeavesOutWhatDrawsNothingOnTheLayer)
{
    AddDot(10, 4);
    AddArray(Main(), 10, 100, 100, kMm);
    TQ5Symbol* filler = AddSymbol(11, "filler");
    ASSERT_NE(vortest::AddRect(filler, 0, 0, 2 * kUm, 2 * kUm, 2), nullptr);
    AddArray(Main(), 11, 30000, 30000, 3 * kUm, 101 * kMm);
    TQ5Symbol* holder = AddSymbol(12, "holder");
    AddArray(holder, 11, 5, 5, 3 * kUm);
    ASSERT_NE(vortest::AddInstance(Main(), 12, TVorMatrix(1, 0, 0, 1, -kMm, 0)), nullptr);
    const std::string eps = ExportPs(layout_, dir_ / "kept.eps", 1, true);
    ASSERT_EQ(Count(eps, "} for pop\r\n} for\r\n"), 1u);
    ASSERT_EQ(Count(eps, "sym10\r\n"), 1u);
    ASSERT_EQ(Count(eps, "sym11\r\n"), 0u);
    ASSERT_EQ(Count(eps, "sym12\r\n"), 0u);
    if (Ghostscript().isEmpty())
        GTEST_SKIP() << "gs is not installed";
    // The layer's extent alone: the picture is the main symbol's bounds.
    const long shapes = PeerFlatten(1);
    if (shapes < 0)
        GTEST_SKIP() << "klayout is not installed";
    EXPECT_EQ(shapes, 2 * 100 * 100);
    int id = -1;
    const auto flat = LoadFlat(1, id);
    // The same page: the flat layout spans what the layout spans.
    ASSERT_NE(vortest::AddRect(flat->Symbols, -kMm, 0, -kMm + 1, 1, 7), nullptr);
    ASSERT_NE(vortest::AddRect(flat->Symbols, 101 * kMm + 90000 * kUm - 1, 90000 * kUm - 1,
                               101 * kMm + 90000 * kUm, 90000 * kUm, 7),
              nullptr);
    ExportPs(*flat, dir_ / "flat.eps", id, false);
    const QImage ours = RenderEps(dir_ / "kept.eps", 20), theirs = RenderEps(dir_ / "flat.eps", 20);
    ASSERT_FALSE(ours.isNull());
    ASSERT_EQ(ours.size(), theirs.size());
    const auto [black, differ] = BlackAndDiffering(ours, theirs);
    EXPECT_GT(black, 0);
    EXPECT_LE(differ, black / 50);
}

// The view's picture: all layers, each shape its own path however small
// its placement against the visible area, as many as klayout finds.
TEST_F(LayerExportPeer, ViewPictureWritesEveryShapeOfSmallPlacements)
{
    AddDot(10, 3);
    AddArray(Main(), 10, 10, 10, 10 * kMm);
    view_ = vortest::MakeTestView(&layout_);
    layout_.UpdateBounds();
    view_->SetActiveSymbol(layout_.Symbols);
    view_->SetMinMax(-kMm, -kMm, 101 * kMm, 101 * kMm);
    layout_.StopThreads();
    vortest::BoxTexts boxes;
    ASSERT_TRUE(layout_.SaveGraphicsFile((dir_ / "view.ps").string(), false));
    EXPECT_TRUE(boxes.texts.empty());
    const size_t paths = Count(vortest::ReadFile(dir_ / "view.ps"), "closepath\r\nfill\r\n");
    EXPECT_EQ(paths, 5u * 10 * 10);
    const long shapes = PeerFlatten(-1);
    if (shapes < 0)
        GTEST_SKIP() << "klayout is not installed";
    EXPECT_EQ(static_cast<long>(paths), shapes);
}

// Past the budget of shapes the rest of a picture is the areas of its
// placements, and the host hears of it: four levels of 100 x 100 arrays
// (10^16 boxes) end with a file of about the budget.
TEST_F(LayerExportPeer, PastTheBudgetThePictureIsCoarseAndSaysSo)
{
    ASSERT_TRUE(vortest::AddNestedArrays(layout_, 10, 4, 100, 1000, 1));
    for (const int layer : {-1, 1}) {
        SCOPED_TRACE(layer);
        PsOptions options(false);
        TFormatHost host;
        const fs::path file = dir_ / "nested.ps";
        TSavePS writer(&layout_, file.string(), &host);
        writer.maxShapes = 20000;
        ASSERT_TRUE(writer.Save(layer, false));
        EXPECT_TRUE(writer.Coarse());
        const std::string ps = vortest::ReadFile(file);
        const size_t paths = Count(ps, "closepath\r\nfill\r\n");
        EXPECT_GE(paths, writer.maxShapes);
        EXPECT_LE(paths, writer.maxShapes + 100);
        const auto messages = host.Messages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_FALSE(messages[0].error);
        EXPECT_EQ(messages[0].text, std::string("The ") + (layer < 0 ? "picture" : "layer") +
                                        " expands to more than 20000 shapes; past them every symbol and array "
                                        "is drawn as one filled area.");
    }
}

// A budget that runs out within a placement already entered leaves its
// shapes whole and draws no placement as an area: the file holds every
// shape, and nothing says otherwise. A third placement met past the budget
// is one area, and that is said.
TEST_F(LayerExportPeer, PastTheBudgetOnlyWhatWasDrawnAsAnAreaIsSaid)
{
    TQ5Symbol* cell = AddSymbol(10, "cell");
    for (int k = 0; k < 30; ++k)
        ASSERT_NE(vortest::AddRect(cell, k * kUm, 0, k * kUm + 500, 500, 1), nullptr);
    const struct {
        int placements;
        size_t paths;
        bool said;
    } cases[] = {{2, 60, false}, {3, 61, true}};
    int placed = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.placements);
        for (; placed < c.placements; ++placed)
            ASSERT_NE(vortest::AddInstance(Main(), 10, TVorMatrix(1, 0, 0, 1, 0, placed * kMm)), nullptr);
        layout_.UpdateBounds();
        TFormatHost host;
        const fs::path file = dir_ / "twice.ps";
        TSavePS writer(&layout_, file.string(), &host);
        writer.maxShapes = 40;
        ASSERT_TRUE(writer.Save(-1, false));
        EXPECT_EQ(writer.Coarse(), c.said);
        EXPECT_EQ(Count(vortest::ReadFile(file), "closepath\r\nfill\r\n"), c.paths);
        EXPECT_EQ(host.Messages().size(), c.said ? 1u : 0u);
    }
}

// The bounds of the flattening writers (budgets, resolutions, pass-overs)
// stand against hostile files and must change nothing an ordinary layout
// gives. Each writer writes a realistic layout (library cells placed in
// rows, with arrays of cells and of contacts, and OASIS files with arrays)
// through the export a user takes, and the same layout flattened by the
// editor: the flat layout has no placement a bound could pass over, mark or
// coarsen, so its file is what the plain walk gives. Both must hold the
// same shapes (written in another order: each file is compared as the
// sorted list of its shapes).
#include "common/BoxTexts.h"
#include "components/KtDialogEntries.h"
#include "components/KtFileDialog.h"
#include "core/document/Q5Engine.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/document/Q5SymbolBoolean.h"
#include "core/objects/DpArray.h"
#include "core/objects/VorMatrix.h"
#include "core/view/VorGDICanvas.h"
#include "foundation/KtLayer.h"
#include "tests/common/LayoutRecords.h"
#include "tests/common/TestSupport.h"

#include <QByteArray>
#include <QImage>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

// How one run of a writer's options dialog is answered.
struct Options {
    // Gerber: decimals and inches; drill the same.
    int decimals = 6;
    bool inches = true;
    // STL: nanometres per unit.
    double stlUnit = 1000.0;
    // Bitmap: the window and the pixel (nm).
    double window[4] = {};
    double pixel = 0;
};

class AnswerDialogs {
public:
    explicit AnswerDialogs(const Options& o)
    {
        old_ = SetDialogHook([o](const char* entry, void* settings) {
            const std::string name = entry;
            if (name == "DoGerberDlg") {
                auto* s = static_cast<GBR_Settings*>(settings);
                s->Decimals = o.decimals;
                s->Inches = o.inches;
            }
            if (name == "DoTapDlg") {
                auto* s = static_cast<TAP_Settings*>(settings);
                s->Decimals = std::min(o.decimals, 5);
                s->Inches = o.inches;
            }
            if (name == "DoStlOptionsDlg") {
                auto* s = static_cast<STL_Settings*>(settings);
                s->SelectedOnly = false;
                s->Unit = o.stlUnit;
            }
            if (name == "DoPostscriptDlg") {
                auto* s = static_cast<PostscriptSettings*>(settings);
                s->KeepHierarchy = false;
                s->UseMaskDimensions = false;
            }
            if (name == "ShowBmpExportDlg")
                *static_cast<BmpExportSettings*>(settings) = {o.window[0], o.window[1], o.window[2], o.window[3],
                                                              o.pixel, false};
            return true;
        });
    }
    ~AnswerDialogs() { SetDialogHook(old_); }
    AnswerDialogs(const AnswerDialogs&) = delete;
    AnswerDialogs& operator=(const AnswerDialogs&) = delete;

private:
    TKtDialogHook old_;
};

// Calls `f` with each line of `text`, without its line end. The files run
// to hundreds of megabytes a test: each line is a view, never a copy.
template <class F>
void EachLine(std::string_view text, F&& f)
{
    for (size_t at = 0; at < text.size();) {
        const size_t end = std::min(text.find('\n', at), text.size());
        std::string_view line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        f(line);
        at = end + 1;
    }
}

std::vector<std::string_view> Lines(std::string_view text)
{
    std::vector<std::string_view> lines;
    EachLine(text, [&lines](std::string_view line) { lines.push_back(line); });
    return lines;
}

// Texts kept one after another in one string, each known by its place:
// sorting the places moves no text, and a file's hundred thousand shapes
// take no allocation each.
class TTexts {
public:
    explicit TTexts(size_t room) { all_.reserve(room); }
    void Add(std::string_view text)
    {
        places_.emplace_back(all_.size(), text.size());
        all_ += text;
    }
    size_t Size() const { return places_.size(); }
    std::string_view operator[](size_t i) const { return {all_.data() + places_[i].first, places_[i].second}; }
    void Sort()
    {
        const char* all = all_.data();
        std::sort(places_.begin(), places_.end(), [all](const auto& a, const auto& b) {
            return std::string_view(all + a.first, a.second) < std::string_view(all + b.first, b.second);
        });
    }
    void Remove(size_t i) { places_.erase(places_.begin() + static_cast<std::ptrdiff_t>(i)); }
    void Clear()
    {
        all_.clear();
        places_.clear();
    }
    // Appends each text to `to`, followed by `after`.
    void Join(std::string& to, char after) const
    {
        to.reserve(to.size() + all_.size() + places_.size());
        for (size_t i = 0; i < places_.size(); ++i) {
            to += (*this)[i];
            to += after;
        }
    }

private:
    std::string all_;
    std::vector<std::pair<size_t, size_t>> places_;
};

// A file as the lines outside its shapes, in order, then its shapes sorted,
// each as its sorted lines with the words that only order them removed.
// A shape begins at a line starting with `begin` and ends after one
// starting with `end`.
std::string ShapesSorted(std::string_view text, std::string_view begin, std::string_view end,
                         const std::vector<std::string>& orderWords)
{
    std::string all;
    TTexts shapes(text.size());
    TTexts shape(256);
    std::string kept, joined;
    bool inside = false;
    EachLine(text, [&](std::string_view line) {
        if (!inside && line.starts_with(begin))
            inside = true;
        if (!inside) {
            all += line;
            all += '\n';
            return;
        }
        const bool last = line.starts_with(end);
        kept.assign(line);
        for (const std::string& word : orderWords)
            for (size_t at; (at = kept.find(word)) != std::string::npos;)
                kept.erase(at, word.size());
        shape.Add(kept);
        if (!last)
            return;
        // The point that closes an outline is the one it starts at, which
        // another start changes.
        if (shape.Size() > 2)
            for (size_t k = shape.Size() - 1; k > 1; --k)
                if (shape[k] == shape[1]) {
                    shape.Remove(k);
                    break;
                }
        shape.Sort();
        joined.clear();
        shape.Join(joined, '|');
        shapes.Add(joined);
        shape.Clear();
        inside = false;
    });
    shapes.Sort();
    shapes.Join(all, '\n');
    return all;
}

// The lines of a file, sorted (the drill's holes, tool by tool).
std::string LinesSorted(const std::string& text)
{
    TTexts lines(text.size());
    EachLine(text, [&lines](std::string_view line) { lines.Add(line); });
    lines.Sort();
    std::string all;
    lines.Join(all, '\n');
    return all;
}

// A bitmap as its black pixels, one row a line.
std::string Pixels(const std::string& bytes)
{
    QImage image;
    if (!image.loadFromData(QByteArray::fromStdString(bytes)))
        return "unreadable";
    std::string all = std::to_string(image.width()) + "x" + std::to_string(image.height()) + "\n";
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            all += qGray(image.pixel(x, y)) < 128 ? '#' : '.';
        all += "\n";
    }
    return all;
}

// The numbers of a line, and the least step each is written with.
std::vector<std::pair<double, double>> Numbers(std::string_view line, std::string& words)
{
    static const QRegularExpression number(QStringLiteral("-?[0-9]+(\\.[0-9]+)?(e[-+][0-9]+)?"));
    const QString q = QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
    std::vector<std::pair<double, double>> found;
    qsizetype end = 0;
    for (auto it = number.globalMatch(q); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        words += q.mid(end, m.capturedStart() - end).toStdString() + "#";
        end = m.capturedEnd();
        const int decimals = std::max(0, static_cast<int>(m.captured(1).size()) - 1);
        const int exponent = m.captured(2).isEmpty() ? 0 : m.captured(2).mid(1).toInt();
        found.emplace_back(m.captured(0).toDouble(), std::pow(10.0, exponent - decimals));
    }
    words += q.mid(end).toStdString();
    return found;
}

// Whether two files as compared hold the same, line by line, each line's
// points (pairs of numbers) matched in any order and allowed to differ by
// one in their last written place: a placement's matrix and the flattened
// record place a point by sums taken in another order, which may fall on
// either side of a rounding (and so sort elsewhere).
bool Same(const std::string& a, const std::string& b)
{
    if (a == b)
        return true;
    const std::vector<std::string_view> la = Lines(a), lb = Lines(b);
    if (la.size() != lb.size())
        return false;
    for (size_t i = 0; i < la.size(); ++i) {
        if (la[i] == lb[i])
            continue;
        std::string wa, wb;
        const auto na = Numbers(la[i], wa), nb = Numbers(lb[i], wb);
        if (wa != wb || na.size() != nb.size() || na.size() % 2 != 0)
            return false;
        std::vector<bool> used(nb.size() / 2, false);
        for (size_t p = 0; p < na.size(); p += 2) {
            bool found = false;
            for (size_t q = 0; q < nb.size() && !found; q += 2) {
                const auto near = [](const std::pair<double, double>& x, const std::pair<double, double>& y) {
                    return std::fabs(x.first - y.first) <= 1.01 * std::max(x.second, y.second);
                };
                if (!used[q / 2] && near(na[p], nb[q]) && near(na[p + 1], nb[q + 1]))
                    found = used[q / 2] = true;
            }
            if (!found)
                return false;
        }
    }
    return true;
}

struct Writer {
    std::string name;
    std::string extension;
    Options options;
    // The file's bytes as compared.
    std::function<std::string(const std::string&)> canonical;
};

// The first pixels of two pictures that differ, for the failure message.
std::string FirstDifference(const std::string& a, const std::string& b)
{
    const std::vector<std::string_view> la = Lines(a), lb = Lines(b);
    std::string said;
    int shown = 0;
    for (size_t i = 0; i < std::min(la.size(), lb.size()) && shown < 8; ++i)
        if (la[i] != lb[i]) {
            said += "line " + std::to_string(i) + ":\n  " + std::string(la[i].substr(0, 300)) + "\n  " +
                    std::string(lb[i].substr(0, 300)) + "\n";
            ++shown;
        }
    if (la.size() != lb.size())
        said += "lines " + std::to_string(la.size()) + " against " + std::to_string(lb.size()) + "\n";
    return said;
}

// A paint device that only counts what the canvas paints on it.
class TCountingDevice : public QPaintDevice {
public:
    TCountingDevice(int width, int height) : width_(width), height_(height) {}
    ~TCountingDevice() override = default;
    QPaintEngine* paintEngine() const override { return &engine_; }
    // Polygons, paths, lines and points painted.
    uint64_t Painted() const { return engine_.painted; }

protected:
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
        case PdmWidth:
            return width_;
        case PdmHeight:
            return height_;
        case PdmWidthMM:
            return width_ / 4;
        case PdmHeightMM:
            return height_ / 4;
        case PdmDepth:
            return 32;
        case PdmNumColors:
            return INT_MAX;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return static_cast<int>(devicePixelRatioFScale());
        default:
            return 96;
        }
    }

private:
    struct TEngine : QPaintEngine {
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState&) override {}
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override { ++painted; }
        void drawPolygon(const QPoint*, int, PolygonDrawMode) override { ++painted; }
        void drawPath(const QPainterPath&) override { ++painted; }
        void drawLines(const QLine*, int) override { ++painted; }
        void drawLines(const QLineF*, int) override { ++painted; }
        void drawPoints(const QPoint*, int) override { ++painted; }
        void drawPoints(const QPointF*, int) override { ++painted; }
        Type type() const override { return QPaintEngine::User; }
        uint64_t painted = 0;
    };
    int width_, height_;
    mutable TEngine engine_;
};

class BoundedWriters : public testing::Test {
protected:
    void SetUp() override
    {
        hadXdg_ = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
        oldXdg_ = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config_.Path().string()));
        engine_ = std::make_unique<TQ5Engine>();
        engine_->LoadDefaults();
        engine_->PolygonGrid = 1.0;
        engine_->AutoBoolean = -1;
        engine_->BooleanLib = 0;
    }
    void TearDown() override
    {
        engine_.reset();
        if (hadXdg_)
            qputenv("XDG_CONFIG_HOME", oldXdg_);
        else
            qunsetenv("XDG_CONFIG_HOME");
    }

    // A sample file as loaded; with `rows`, its cells placed side by side
    // in rows in its main symbol, every other row mirrored as neighbouring
    // rows of standard cells are, beside an array of its narrowest cell
    // and a contact array of the first layer.
    std::unique_ptr<TQ5Layout> Load(const fs::path& file, bool rows)
    {
        auto layout = std::make_unique<TQ5Layout>();
        vortest::BoxTexts boxes;
        EXPECT_TRUE(layout->LoadFile(file.string(), 0)) << file;
        if (!rows)
            return layout;
        layout->UpdateBounds();
        TQ5Symbol* main = layout->Symbols;
        std::vector<const TQ5Symbol*> cells;
        int free = 1;
        for (const TQ5Symbol* s = main->Next; s; s = s->Next) {
            free = std::max(free, s->Index + 1);
            if (s->Records().Count() > 0 && s->Xmax > s->Xmin)
                cells.push_back(s);
        }
        EXPECT_GE(cells.size(), 5u);
        constexpr double kRowWidth = 100000;
        double x = 0, y = 0, height = 0;
        int row = 0;
        const TQ5Symbol* narrowest = nullptr;
        for (const TQ5Symbol* c : cells) {
            const double w = c->Xmax - c->Xmin, h = c->Ymax - c->Ymin;
            if (!narrowest || w < narrowest->Xmax - narrowest->Xmin)
                narrowest = c;
            const bool mirrored = row % 2 == 1;
            // A mirrored row turns over about its top edge.
            vortest::AddInstance(main, c->Index,
                                 TVorMatrix(1, 0, 0, mirrored ? -1 : 1, x - c->Xmin,
                                            mirrored ? y + c->Ymax : y - c->Ymin));
            x += w;
            height = std::max(height, h);
            if (x > kRowWidth) {
                x = 0;
                y += height;
                height = 0;
                ++row;
            }
        }
        y += height + 5000;
        const auto array = [main](int index, int columns, int rows, double x0, double y0, double dx, double dy) {
            alignas(8) uint64_t words[16] = {};
            auto* r = new (words) TDpArray();
            r->Assign(index, columns, rows, x0, y0, x0 + columns * dx, y0, x0, y0 + rows * dy, 1.0, 0.0);
            return main->AddObject(vorrec::Build([r = r] { return r; })).Record() != nullptr;
        };
        EXPECT_TRUE(array(narrowest->Index, 40, 3, -narrowest->Xmin, y - narrowest->Ymin,
                          narrowest->Xmax - narrowest->Xmin, narrowest->Ymax - narrowest->Ymin));
        // Contacts of 170 nm at a pitch of 340 nm.
        TQ5Symbol* contact = layout->AddSymbol(free, "CONTACT");
        vortest::AddRect(contact, 0, 0, 170, 170, layout->Layers->Id);
        EXPECT_TRUE(array(free, 12, 30, kRowWidth / 2, y, 340, 340));
        layout->UpdateBounds();
        return layout;
    }

    // What the layout's export of `layer` to a file of the writer's type
    // holds, as compared.
    std::string Export(TQ5Layout& layout, const Writer& w, int layer)
    {
        AnswerDialogs answers(w.options);
        vortest::BoxTexts boxes;
        const fs::path file = dir_ / ("out" + w.extension);
        fs::remove(file);
        TKtFileDialog dialog(nullptr);
        dialog.FileName = file.string();
        const bool written = layout.ExportLayer(&dialog, layer);
        std::string said;
        for (const std::u16string& t : boxes.texts)
            said += QString::fromStdU16String(t).toStdString() + "\n";
        if (!written)
            return "not written: " + said;
        std::string canonical = w.canonical(vortest::ReadFile(file));
        return said.empty() ? canonical : said + canonical;
    }

    // The canvas's picture of the layout's main symbol in the bounds of
    // `window`, `width` pixels wide, as printing and picture files draw it.
    static QImage Picture(TQ5Layout& layout, const TQ5Symbol* window, int width)
    {
        const int height = std::max(
            1, static_cast<int>(width * (window->Ymax - window->Ymin) / (window->Xmax - window->Xmin)));
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(Qt::white);
        Paint(layout, window, image);
        return image;
    }
    static void Paint(TQ5Layout& layout, const TQ5Symbol* window, QPaintDevice& device)
    {
        const int width = device.width(), height = device.height();
        QPainter p(&device);
        PrepareDevice(p, false);
        TVorGDICanvas canvas(&p, &layout);
        // The borders of placements are no shapes: the flat copy has none.
        canvas.showBorders = false;
        canvas.SetMinMax(window->Xmin, window->Ymin, window->Xmax, window->Ymax, width, height);
        const TVorMatrix identity;
        // As a level below the top: the labels of the top's arrays, which
        // the flat copy has no arrays for, stay out.
        for (const TVorObject* o = layout.Symbols->GetObjectList(); o && o->Length(); o = o->NextObject())
            canvas.DrawObject(o, &identity, 1);
    }
    // The differing pixels of two pictures.
    static int Differ(const QImage& a, const QImage& b)
    {
        int differ = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                differ += a.pixel(x, y) != b.pixel(x, y);
        return differ;
    }

    vortest::TempDir dir_;
    vortest::TempDir config_;
    std::unique_ptr<TQ5Engine> engine_;
    bool hadXdg_ = false;
    QByteArray oldXdg_;
};

} // namespace

// Every writer that flattens, on every realistic layout, every layer that
// has shapes: the file of the layout equals that of the layout flattened.
TEST_F(BoundedWriters, EveryWriterWritesARealisticLayoutAsItsFlattenedCopy)
{
    const fs::path samples = vortest::TestDataDir();
    struct Sample {
        fs::path file;
        bool rows;
    };
    std::vector<Sample> all = {
        {samples / "gds" / "sky130_fd_sc_hd.gds", true}, {samples / "gds" / "gf180mcu_fd_sc_mcu7t5v0.gds", true},
        {samples / "gds" / "librecell.gds", true},       {samples / "gds" / "proof_lib.gds", true},
        {samples / "oasis" / "t8.1.oas", false},         {samples / "oasis" / "t8.4.oas", false},
        {samples / "oasis" / "t10.1.oas", false},
        {samples / "oasis" / "t11.4.oas", false}};
    // The benchmarks' standard-cell block and grid, made small.
    const fs::path bench = vortest::SourceDir() / "bench";
    for (const auto& [script, arguments] :
         std::vector<std::pair<std::string, QStringList>>{{"make_stdcell_gds.py", {"50", "20", "50"}},
                                                          {"make_aref_gds.py", {"100", "3000"}}}) {
        const fs::path out = dir_ / (script + ".gds");
        QProcess python;
        python.start(QStringLiteral("python3"), QStringList{QString::fromStdString((bench / script).string()),
                                                            QString::fromStdString(out.string())} +
                                                    arguments);
        ASSERT_TRUE(python.waitForFinished(vortest::kPeerWaitMs) && python.exitCode() == 0)
            << script << python.readAllStandardError().toStdString();
        all.push_back({out, false});
    }
    const auto gerber = [](const std::string& bytes) {
        return ShapesSorted(bytes, "G36", "G37", {"G01", "D01", "D02"});
    };
    // The walls of the solids; of their caps only how many triangles they
    // have, since an outline that starts at another corner is cut into
    // other triangles.
    const auto stl = [](const std::string& bytes) {
        std::string walls;
        walls.reserve(bytes.size());
        size_t caps = 0;
        bool cap = false;
        EachLine(bytes, [&](std::string_view line) {
            if (line.starts_with("facet normal"))
                cap = line.find(" 0.000000e+00 0.000000e+00 ") != std::string_view::npos;
            if (cap) {
                caps += line.starts_with("endfacet");
            } else {
                walls += line;
                walls += '\n';
            }
        });
        return ShapesSorted(walls, "facet", "endfacet", {}) + "caps " + std::to_string(caps) + "\n";
    };
    const auto ps = [](const std::string& bytes) {
        std::string undated;
        undated.reserve(bytes.size());
        std::string kept;
        EachLine(bytes, [&](std::string_view line) {
            if (line.starts_with("%%CreationDate"))
                return;
            kept.assign(line);
            // A sum a little below zero is written with its sign.
            for (size_t at; (at = kept.find("-0.000000 ")) != std::string::npos;)
                kept.erase(at, 1);
            undated += kept;
            undated += '\n';
        });
        return ShapesSorted(undated, "newpath", "fill", {" moveto", " lineto"});
    };
    std::vector<Writer> writers = {
        {"Gerber", ".gbr", {}, gerber},
        {"Gerber in whole micrometres", ".gbr", {3, false}, gerber},
        {"drill", ".tap", {}, LinesSorted},
        {"STL", ".stl", {}, stl},
        {"STL in millimetres", ".stl", {6, true, 1e6}, stl},
        {"PostScript", ".ps", {}, ps},
        {"EPS", ".eps", {}, ps},
    };
    // Bitmaps of the whole layout at pixels that cells and contacts are
    // smaller than, filled in per layout.
    for (const double pixel : {1000.0, 10000.0})
        writers.push_back({"bitmap at " + std::to_string(static_cast<int>(pixel)) + " nm", ".bmp",
                           {6, true, 1000, {}, pixel}, Pixels});

    for (const Sample& sample : all) {
        SCOPED_TRACE(sample.file.filename().string());
        const auto layout = Load(sample.file, sample.rows);
        const auto flat = Load(sample.file, sample.rows);
        {
            vortest::BoxTexts boxes;
            ASSERT_TRUE(flat->Symbols->Flatten());
        }
        flat->UpdateBounds();
        const TQ5Symbol* main = layout->Symbols;
        ASSERT_GT(main->Records().Count(), 0u);
        for (Writer w : writers) {
            SCOPED_TRACE(w.name);
            if (w.extension == ".bmp") {
                const double grow = 2 * w.options.pixel;
                const double window[4] = {main->Xmin - grow, main->Ymin - grow, main->Xmax + grow,
                                          main->Ymax + grow};
                // A picture of at most some millions of pixels.
                if ((window[2] - window[0]) * (window[3] - window[1]) / (w.options.pixel * w.options.pixel) > 4e6)
                    continue;
                std::copy(window, window + 4, w.options.window);
            }
            // The first layers of each (the first holds the contacts):
            // enough kinds of shapes, in a time a loaded machine affords.
            int layers = 0;
            for (const TQ5Layer* l = layout->Layers; l && layers < 3; l = l->Next, ++layers) {
                SCOPED_TRACE(l->LayerNumber);
                const std::string ours = Export(*layout, w, l->Id);
                const std::string plain = Export(*flat, w, l->Id);
                EXPECT_TRUE(Same(ours, plain)) << FirstDifference(ours, plain);
            }
        }
        for (const int width : {2000, 400, 100}) {
            SCOPED_TRACE("picture " + std::to_string(width) + " pixels wide");
            EXPECT_EQ(Differ(Picture(*layout, main, width), Picture(*flat, main, width)), 0);
        }
    }
}

// Piles of arrays (every copy on one place, or none meeting another, or
// one level slanted), a keyhole and shapes stacked on one another, turned
// and repeated: the bitmap and the canvas draw each as its flattened copy.
TEST_F(BoundedWriters, PicturesOfPilesKeyholesAndStackedShapesAreThoseOfTheirFlatCopies)
{
    const auto layer = [](TQ5Layout& layout) {
        layout.Layers = new TQ5Layer(1, 1, 0, "", 0x0000FF, 0x0000FF, -1, 0, false);
    };
    const std::vector<std::pair<std::string, std::function<void(TQ5Layout&)>>> cases = {
        {"straight pile", [](TQ5Layout& l) { vortest::AddPile(l, {1000, 1000, 1000}, 4); }},
        {"stretched pile", [](TQ5Layout& l) { vortest::AddPile(l, {1000, 1414, 1999}, 4); }},
        {"slanted pile", [](TQ5Layout& l) { vortest::AddPile(l, {1000, 1414, 1999}, 4, 1, 1638.4); }},
        {"a keyhole and stacked shapes",
         [](TQ5Layout& l) {
             TQ5Symbol* cell = l.AddSymbol(2, "cell");
             // A square with a square hole, cut open by a slit.
             vortest::AddPolygon(cell,
                                 {12000, 0, 20000, 0, 20000, 8000, 16100, 8000, 16100, 6000, 18000, 6000, 18000,
                                  2000, 14000, 2000, 14000, 6000, 15900, 6000, 15900, 8000, 12000, 8000},
                                 1);
             for (int twice = 0; twice < 2; ++twice)
                 vortest::AddRect(cell, 0, 12000, 7000, 13000, 1);
             for (int k = 0; k < 3; ++k)
                 vortest::AddInstance(l.Symbols, 2, TVorMatrix());
             TVorMatrix turned;
             turned.Rotate(0, 0, 90);
             turned.dx = 40000;
             vortest::AddInstance(l.Symbols, 2, turned);
             vortest::AddInstance(l.Symbols, 2, turned);
             vortest::AddArray(l.Symbols, 2, 3, 2, 7000);
             l.UpdateBounds();
         }},
    };
    for (const auto& [name, make] : cases) {
        SCOPED_TRACE(name);
        TQ5Layout layout, flat;
        layer(layout);
        layer(flat);
        make(layout);
        make(flat);
        {
            vortest::BoxTexts boxes;
            ASSERT_TRUE(flat.Symbols->Flatten());
        }
        flat.UpdateBounds();
        const TQ5Symbol* main = layout.Symbols;
        for (const double pixel : {97.0, 1000.0}) {
            SCOPED_TRACE(pixel);
            Writer w{"bitmap", ".bmp", {6, true, 1000, {}, pixel}, Pixels};
            const double window[4] = {main->Xmin - 3 * pixel, main->Ymin - 3 * pixel, main->Xmax + 2 * pixel,
                                      main->Ymax + 2 * pixel};
            std::copy(window, window + 4, w.options.window);
            const std::string ours = Export(layout, w, 1), plain = Export(flat, w, 1);
            EXPECT_EQ(ours, plain) << FirstDifference(ours, plain);
        }
        for (const int width : {120, 50})
            EXPECT_EQ(Differ(Picture(layout, main, width), Picture(flat, main, width)), 0) << width;
    }
}

// The canvas paints a pile of more shapes than its pictures draw one by
// one, whose copies never meet, in as many shapes as the picture has
// pixels: 7^8 boxes with one level slanted, then the file of eight levels
// of 10 x 10.
TEST_F(BoundedWriters, ThePictureOfASlantedPilePaintsWhatItsPixelsShow)
{
    constexpr int kSide = 200;
    {
        TQ5Layout layout;
        layout.Layers = new TQ5Layer(1, 1, 0, "", 0x0000FF, 0x0000FF, -1, 0, false);
        vortest::AddPile(layout, {1000, 1414, 1999, 2827}, 7, 1, 1638.4);
        TCountingDevice device(kSide, kSide);
        Paint(layout, layout.Symbols, device);
        ASSERT_LE(device.Painted(), uint64_t{2} * kSide * kSide);
    }
    TQ5Layout layout;
    {
        vortest::BoxTexts boxes;
        ASSERT_TRUE(layout.LoadFile(
            (vortest::SourceDir() / "tests/data/fuzz/fuzz_exports/arrays-piled-slanted.gds").string(), 0));
    }
    layout.UpdateBounds();
    TCountingDevice device(kSide, kSide);
    Paint(layout, layout.Symbols, device);
    EXPECT_LE(device.Painted(), uint64_t{2} * kSide * kSide);
    EXPECT_GT(device.Painted(), 1000u);
}

// Pictures of a layout: the canvas that draws a symbol into any paint
// device, printing with its rulers, and picture files.
#include "common/BoxTexts.h"
#include "components/KtDialogs.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/files/SafeFile.h"
#include "core/objects/DpArray.h"
#include "core/objects/DpPoly.h"
#include "core/objects/DpRect.h"
#include "core/objects/DpSymbol.h"
#include "core/objects/VorMatrix.h"
#include "core/view/OutlineFill.h"
#include "core/view/OutlineStroke.h"
#include "core/view/Q5LayoutPaint.h"
#include "core/view/Q6D2DCanvas.h"
#include "core/view/Q6PaintBox.h"
#include "core/view/VorGDICanvas.h"
#include "foundation/KtLayer.h"
#include "tests/common/GdsBytes.h"
#include "tests/common/TestSupport.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPageLayout>
#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QSvgGenerator>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using vortest::BoxTexts;

int CountColour(const QImage& image, QRgb colour)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += (image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF);
    return n;
}

// The device rectangles of every <polygon> or <polyline> of an SVG text,
// with the fill each carries.
struct SvgShape {
    QRect box;
    QString fill;
    bool closed;
};

std::vector<SvgShape> SvgShapes(const QString& svg)
{
    std::vector<SvgShape> shapes;
    static const QRegularExpression token(
        QStringLiteral("<g fill=\"([^\"]*)\"|<path[^>]* d=\"([^\"]*)\"|<polyline[^>]* points=\"([^\"]*)\""));
    static const QRegularExpression number(QStringLiteral("-?[0-9.]+"));
    QString fill;
    for (auto it = token.globalMatch(svg); it.hasNext();) {
        const auto m = it.next();
        if (!m.captured(1).isEmpty()) {
            fill = m.captured(1);
            continue;
        }
        const bool closed = !m.captured(2).isEmpty();
        std::vector<double> values;
        for (auto n = number.globalMatch(closed ? m.captured(2) : m.captured(3)); n.hasNext();)
            values.push_back(n.next().captured(0).toDouble());
        QPolygon polygon;
        for (size_t i = 0; i + 1 < values.size(); i += 2)
            polygon.append(QPoint(qRound(values[i]), qRound(values[i + 1])));
        shapes.push_back({polygon.boundingRect(), fill, closed});
    }
    return shapes;
}

QStringList SvgTexts(const QString& svg)
{
    QStringList texts;
    static const QRegularExpression text(QStringLiteral("<text[^>]*>([^<]*)</text>"));
    for (auto it = text.globalMatch(svg); it.hasNext();)
        texts.append(it.next().captured(1).trimmed());
    return texts;
}

// A layout of layers with rectangles, shown in a 100 x 100 view of the
// world 0..100 nm.
class Picture : public testing::Test {
protected:
    ~Picture() override
    {
        if (view_)
            view_->SetLayout(nullptr);
    }
    TQ5Layer* AddLayer(int id, int32_t colour)
    {
        auto* layer = new TQ5Layer(id, id, 0, "", colour, colour, -1, 0, false);
        if (!lastLayer_)
            layout_.Layers = layer;
        else
            lastLayer_->Next = layer;
        lastLayer_ = layer;
        return layer;
    }
    TQ5Symbol* Main() { return layout_.Symbols; }
    // As a reader stores a file's records: the hierarchies drawn here may be
    // as deep as a hostile file's.
    void Add(TQ5Symbol* symbol, TVorObject* record)
    {
        const TQ5Layout::TReadScope asRead(symbol->Layout);
        ASSERT_NE(symbol->AddObject(vorrec::Build([r = record] { return r; })).Record(), nullptr);
    }
    void AddRect(double x1, double y1, double x2, double y2, int layer, TQ5Symbol* symbol = nullptr)
    {
        alignas(8) uint64_t words[16] = {};
        auto* r = new (words) TDpRect();
        r->Assign(x1, y1, x2, y2, layer);
        Add(symbol ? symbol : Main(), r);
    }
    void AddPolygon(const std::vector<double>& xy, int layer, TQ5Symbol* symbol = nullptr)
    {
        std::vector<uint64_t> words(TDpPoly::RecordLength(static_cast<unsigned>(xy.size() / 2)) + 1, 0);
        auto* r = new (words.data()) TDpPoly();
        r->Assign(xy.data(), static_cast<unsigned>(xy.size() / 2), layer);
        Add(symbol ? symbol : Main(), r);
    }
    void AddInstance(TQ5Symbol* into, int index, const TVorMatrix& m, const char16_t* name = nullptr)
    {
        alignas(8) uint64_t words[32] = {};
        auto* r = new (words) TDpSymbol();
        r->Assign(index, &m);
        if (name)
            r->SetName(name);
        Add(into, r);
    }
    void AddArray(TQ5Symbol* into, int index, int columns, int rows, double x0, double y0, double px, double py,
                  double magnification)
    {
        alignas(8) uint64_t words[32] = {};
        auto* r = new (words) TDpArray();
        r->Assign(index, columns, rows, x0, y0, x0 + columns * px, y0, x0, y0 + rows * py, magnification, 0);
        Add(into, r);
    }
    void ShowView(int width = 100, int height = 100)
    {
        view_ = std::make_unique<TQ6PaintBox>();
        view_->LockAspect = false;
        view_->ShowRulers = false;
        view_->ScaleFactor = 1;
        view_->PixelWidth = view_->DrawWidth = width;
        view_->PixelHeight = view_->DrawHeight = height;
        view_->SetLayout(&layout_);
        view_->Painting->ReportErrors = false;
        layout_.UpdateBounds();
        view_->SetActiveSymbol(layout_.Symbols);
        view_->SetMinMax(0, 0, 100, 100);
        QElapsedTimer timer;
        timer.start();
        while (view_->Painting->Running() && timer.elapsed() < vortest::kEventWaitMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::processEvents();
    }
    // The symbol drawn by a canvas on a white 100 x 100 picture of the
    // world 0..100 nm.
    QImage DrawCanvas(bool fill = true)
    {
        layout_.UpdateBounds();
        QImage image(100, 100, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter p(&image);
        TVorGDICanvas canvas(&p, &layout_);
        canvas.fill = fill;
        canvas.showBorders = false;
        canvas.SetMinMax(0, 0, 100, 100, 100, 100);
        const TVorMatrix identity;
        for (const TVorObject* o = Main()->GetObjectList(); o && o->Length(); o = o->NextObject())
            canvas.DrawObject(o, &identity, 0);
        return image;
    }
    // The same on an SVG picture, borders and labels on.
    QString DrawCanvasSvg()
    {
        layout_.UpdateBounds();
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QSvgGenerator svg;
        svg.setOutputDevice(&buffer);
        svg.setSize(QSize(100, 100));
        {
            QPainter p(&svg);
            TVorGDICanvas canvas(&p, &layout_);
            canvas.showBorders = true;
            canvas.SetMinMax(0, 0, 100, 100, 100, 100);
            const TVorMatrix identity;
            for (const TVorObject* o = Main()->GetObjectList(); o && o->Length(); o = o->NextObject())
                canvas.DrawObject(o, &identity, 0);
        }
        return QString::fromUtf8(bytes);
    }

    TQ5Layout layout_;
    TQ5Layer* lastLayer_ = nullptr;
    std::unique_ptr<TQ6PaintBox> view_;
    vortest::TempDir dir_;
};

} // namespace

namespace {

using vortest::GdsBytes;

// A unit square and eight levels of 10 x 10 arrays above it: a few hundred
// bytes that expand to 10^16 squares.
std::string NestedArraysGds()
{
    GdsBytes g;
    const std::vector<int16_t> date(12, 1);
    g.Record(0x0002, {600});
    g.Record(0x0102, date);
    g.Text(0x0206, "NEST");
    g.Reals(0x0305, {0.001, 1e-9});
    for (int level = 0; level <= 8; ++level) {
        g.Record(0x0502, date);
        g.Text(0x0606, "L" + std::to_string(level));
        if (level == 0) {
            g.Record(0x0800, {});
            g.Record(0x0D02, {1});
            g.Record(0x0E02, {0});
            g.Record32(0x1003, {0, 0, 1, 0, 1, 1, 0, 1, 0, 0});
        } else {
            const int32_t pitch = 2 * static_cast<int32_t>(std::pow(10, level - 1));
            g.Record(0x0B00, {});
            g.Text(0x1206, "L" + std::to_string(level - 1));
            g.Record(0x1302, {10, 10});
            g.Record32(0x1003, {0, 0, 10 * pitch, 0, 0, 10 * pitch});
        }
        g.Record(0x1100, {});
        g.Record(0x0700, {});
    }
    g.Record(0x0400, {});
    return g.bytes;
}

} // namespace

TEST_F(Picture, NestedArraysPrintAndDrawByThePictureNotByTheExpansion)
{
    const auto file = dir_ / "nested.gds";
    vortest::WriteFile(file, NestedArraysGds());
    ASSERT_TRUE(layout_.LoadFile(file.string(), 0));
    ShowView(200, 200);
    // The top cell whole in the view.
    TQ5Symbol* top = nullptr;
    for (TQ5Symbol* s = layout_.Symbols; s; s = s->Next)
        if (s->Name == "L8")
            top = s;
    ASSERT_NE(top, nullptr);
    view_->SetActiveSymbol(top);
    view_->SetMinMax(top->Xmin, top->Ymin, top->Xmax, top->Ymax);

    // A picture of the hierarchy: with 10^16 squares to expand this would
    // not end; drawn by the picture's pixels it does, and shows the squares.
    QImage image(1920, 1080, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter p(&image);
        TVorGDICanvas canvas(&p, &layout_);
        canvas.SetMinMax(top->Xmin, top->Ymin, top->Xmax, top->Ymax, 1920, 1080);
        const TVorMatrix identity;
        for (const TVorObject* o = top->GetObjectList(); o && o->Length(); o = o->NextObject())
            canvas.DrawObject(o, &identity, 0);
    }
    int drawn = 0;
    for (int y = 0; y < image.height(); y += 7)
        for (int x = 0; x < image.width(); x += 7)
            drawn += (image.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF;
    EXPECT_GT(drawn, 1000);

    // Printed and written as a picture file the same way, each telling
    // that the small placements are drawn as areas.
    BoxTexts boxes;
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString((dir_ / "nested.pdf").string()));
    EXPECT_TRUE(layout_.Print(&printer));
    EXPECT_EQ(vortest::ReadFile(dir_ / "nested.pdf").substr(0, 5), "%PDF-");
    layout_.SaveGraphicsFile((dir_ / "nested.svg").string(), false);
    EXPECT_TRUE(std::filesystem::exists(dir_ / "nested.svg"));
    ASSERT_EQ(boxes.texts.size(), 2u);
    for (const std::u16string& text : boxes.texts) {
        const QString said = QString::fromStdU16String(text);
        EXPECT_TRUE(said.startsWith(QStringLiteral("The picture expands to more than ")) &&
                    said.endsWith(QStringLiteral(
                        " shapes; every symbol and array smaller than a pixel is drawn as one filled area.")))
            << said.toStdString();
    }
}

TEST_F(Picture, AHierarchyTooDeepToCountSaysItsDepth)
{
    // A chain one level deeper than a loaded layout may hold, every level
    // a box of half a nanometre: a pixel of the picture holds all of it.
    AddLayer(1, 0x0000FF);
    AddRect(0, 0, 100, 10, 1);
    TQ5Symbol* above = Main();
    for (int k = 1; k <= TQ5Layout::kMaxHierarchyDepth; ++k) {
        TQ5Symbol* level = layout_.AddSymbol(k, "L" + std::to_string(k));
        AddRect(50, 50, 50.5, 50.5, 1, level);
        AddInstance(above, k, TVorMatrix());
        above = level;
    }
    ShowView();
    BoxTexts boxes;
    layout_.SaveGraphicsFile((dir_ / "deep.svg").string(), false);
    EXPECT_TRUE(std::filesystem::exists(dir_ / "deep.svg"));
    // Ten thousand shapes: the depth, not a number of shapes, is why.
    EXPECT_EQ(boxes.texts, std::vector<std::u16string>{u"The symbol hierarchy is deeper than 10000 levels; every "
                                                        u"symbol and array smaller than a pixel is drawn as one "
                                                        u"filled area."});
}

TEST_F(Picture, ALargeArrayIsDrawnWhereTheWindowShowsIt)
{
    AddLayer(1, 0x0000FF);
    // A million elements 10 nm apart, of which the picture shows a few.
    layout_.AddSymbol(2, "E");
    TQ5Symbol* element = layout_.FindSymbol(2);
    ASSERT_NE(element, nullptr);
    AddRect(0, 0, 5, 5, 1, element);
    AddArray(Main(), 2, 1000, 1000, 0, 0, 10, 10, 1);
    const QImage image = DrawCanvas();
    // Elements at 0, 10, ... 90 in both directions: their squares are red
    // (the layer's colour is stored blue, green, red).
    EXPECT_EQ(image.pixel(2, 97) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(image.pixel(92, 7) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(image.pixel(7, 97) & 0xFFFFFF, 0xFFFFFFu);
}

TEST(PrintMapping, PageAndViewAspects)
{
    struct Case {
        double pageWidth, pageHeight, viewAspect;
        int32_t extent[2], area[2];
    } cases[] = {
        {1500, 1000, 2.0, {3000, 2000}, {2675, 1338}},   // wider view: lower area
        {1500, 1000, 1.0, {3000, 2000}, {1675, 1675}},   // square view: narrower area
        {1500, 1000, 2675.0 / 1675.0, {3000, 2000}, {2675, 1675}},
        {1000, 1500, 1.0, {2000, 3000}, {1675, 1675}},   // portrait page
        {1000, 1000, 0.5, {3000, 3000}, {1338, 2675}},
    };
    for (const Case& c : cases) {
        int32_t extent[2], area[2];
        TQ5Layout::PrintMapping(c.pageWidth, c.pageHeight, c.viewAspect, extent, area);
        EXPECT_EQ(extent[0], c.extent[0]) << c.pageWidth << " " << c.viewAspect;
        EXPECT_EQ(extent[1], c.extent[1]) << c.pageWidth << " " << c.viewAspect;
        EXPECT_EQ(area[0], c.area[0]) << c.pageWidth << " " << c.viewAspect;
        EXPECT_EQ(area[1], c.area[1]) << c.pageWidth << " " << c.viewAspect;
    }
}

TEST_F(Picture, RulerLabelsInMicrometresThinnedWhenTheyDoNotFit)
{
    TQ6PaintBox view;
    layout_.View = &view;
    view.Xmin = 0;
    view.Xmax = 1000000;
    view.Ymin = 0;
    view.Ymax = 1000000;
    auto ruler = [&](int tick, bool vertical) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QSvgGenerator svg;
        svg.setOutputDevice(&buffer);
        svg.setSize(QSize(3000, 300));
        {
            QPainter p(&svg);
            layout_.DrawRuler(&p, 2675, 200, tick, 37, vertical);
        }
        return SvgTexts(QString::fromUtf8(bytes));
    };
    // 29 intervals give a step of 20 um; labels of four characters need
    // 84 x 5 units, more than four steps of 54 units: every second tick.
    for (bool vertical : {false, true}) {
        const QStringList thinned = ruler(84, vertical);
        EXPECT_EQ(thinned.size(), 26) << vertical;
        for (const char* label : {"0", "40", "200", "1000"})
            EXPECT_TRUE(thinned.contains(QString::fromLatin1(label))) << label;
        for (const char* label : {"20", "100", "980"})
            EXPECT_FALSE(thinned.contains(QString::fromLatin1(label))) << label;
    }
    const QStringList all = ruler(20, false);
    EXPECT_EQ(all.size(), 51);
    EXPECT_TRUE(all.contains(QStringLiteral("100")));
    EXPECT_TRUE(all.contains(QStringLiteral("20")));
    layout_.View = nullptr;
}

TEST_F(Picture, CanvasClipsFillsAndOutlines)
{
    AddLayer(1, 0x0000FF);
    AddRect(-50, 10, 30, 40, 1);                          // crosses the left edge
    AddRect(200, 200, 300, 300, 1);                       // wholly outside
    AddPolygon({50, 50, 90, 50, 90, 90, 50, 90}, 1);      // not closed in the record
    const QImage filled = DrawCanvas(true);
    EXPECT_EQ(filled.pixel(0, 80) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(filled.pixel(70, 30) & 0xFFFFFF, 0xFF0000u);
    const QImage outline = DrawCanvas(false);
    EXPECT_EQ(outline.pixel(70, 30) & 0xFFFFFF, 0xFFFFFFu);   // no fill
    // The appended first point closes the outline: its left side is drawn.
    EXPECT_EQ(outline.pixel(50, 30) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(outline.pixel(49, 30) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(outline.pixel(15, 59) & 0xFFFFFF, 0xFF0000u);   // top edge of the clipped rectangle
}

TEST_F(Picture, CanvasSkipsInvisibleLayersAlsoInsideInstances)
{
    AddLayer(1, 0x0000FF);
    TQ5Layer* hidden = AddLayer(2, 0x00FF00);
    TQ5Symbol* cell = layout_.AddSymbol(5, "cell");
    ASSERT_NE(cell, nullptr);
    AddRect(0, 0, 10, 10, 1, cell);
    AddRect(10, 0, 20, 10, 2, cell);
    AddInstance(Main(), 5, TVorMatrix(1, 0, 0, 1, 40, 40));
    hidden->Visible = false;
    const QImage image = DrawCanvas();
    EXPECT_EQ(image.pixel(45, 55) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(CountColour(image, qRgb(0, 255, 0)), 0);
    EXPECT_EQ(image.pixel(55, 55) & 0xFFFFFF, 0xFFFFFFu);
}

TEST_F(Picture, CanvasArraysMirrorAndLabelOnlyAtTheTop)
{
    AddLayer(1, 0x0000FF);
    TQ5Symbol* leaf = layout_.AddSymbol(5, "leaf");
    TQ5Symbol* cell = layout_.AddSymbol(6, "cell");
    ASSERT_TRUE(leaf && cell);
    AddRect(0, 0, 4, 8, 1, leaf);
    AddInstance(cell, 5, TVorMatrix(1, 0, 0, 1, 0, 0), u"inner");
    AddArray(Main(), 6, 2, 1, 10, 50, 20, 20, -1);   // mirrored about each element's x axis
    AddArray(Main(), 6, 2, 1, 10, 80, 20, 20, 0);    // draws nothing
    const QImage image = DrawCanvas();
    // Mirrored: the rectangles reach from y = 50 down to 42.
    EXPECT_EQ(image.pixel(12, 100 - 46) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(image.pixel(32, 100 - 46) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(image.pixel(12, 100 - 54) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(image.pixel(12, 100 - 84) & 0xFFFFFF, 0xFFFFFFu);
    const QStringList texts = SvgTexts(DrawCanvasSvg());
    EXPECT_EQ(texts.count(QStringLiteral("Array of &lt;cell&gt;")) + texts.count(QStringLiteral("Array of <cell>")),
              1);
    EXPECT_FALSE(texts.contains(QStringLiteral("inner")));
}

TEST_F(Picture, InstanceNameAtTheTopOnlyWithBorders)
{
    AddLayer(1, 0x0000FF);
    TQ5Symbol* cell = layout_.AddSymbol(5, "cell");
    TQ5Symbol* outer = layout_.AddSymbol(6, "outer");
    ASSERT_TRUE(cell && outer);
    AddRect(0, 0, 10, 10, 1, cell);
    AddInstance(outer, 5, TVorMatrix(1, 0, 0, 1, 0, 0), u"deep");
    AddInstance(Main(), 6, TVorMatrix(1, 0, 0, 1, 20, 20));
    const QString svg = DrawCanvasSvg();
    const QStringList texts = SvgTexts(svg);
    EXPECT_TRUE(texts.contains(QStringLiteral("outer")));
    EXPECT_FALSE(texts.contains(QStringLiteral("deep")));
    // Both placements draw their borders.
    int borders = 0;
    for (const SvgShape& s : SvgShapes(svg))
        borders += !s.closed;
    EXPECT_EQ(borders, 2);
}

TEST_F(Picture, SvgFileHoldsTheLayoutsRectangles)
{
    AddLayer(1, 0x0000FF);
    AddLayer(2, 0x00FF00);
    AddRect(10, 10, 60, 60, 1);
    AddRect(40, 40, 90, 90, 2);
    AddRect(-30, 20, 20, 30, 2);
    ShowView();
    const auto file = dir_ / "picture.svg";
    layout_.SaveGraphicsFile(file.string(), false);
    ASSERT_TRUE(std::filesystem::exists(file));
    const std::vector<SvgShape> shapes = SvgShapes(QString::fromStdString(vortest::ReadFile(file)));
    // World to device as the canvas maps it: 99 device units over 100 nm.
    auto box = [](double x1, double y1, double x2, double y2) {
        auto r = [](double v) { return static_cast<int>(v < 0 ? v - 0.5 : v + 0.5); };
        return QRect(QPoint(r(x1 * 0.99), r((100 - y2) * 0.99)), QPoint(r(x2 * 0.99), r((100 - y1) * 0.99)));
    };
    std::set<std::pair<QString, std::vector<int>>> found;
    for (const SvgShape& s : shapes)
        if (s.closed)
            found.insert({s.fill, {s.box.left(), s.box.top(), s.box.right(), s.box.bottom()}});
    auto has = [&](const char* fill, const QRect& b) {
        return found.count({QString::fromLatin1(fill), {b.left(), b.top(), b.right(), b.bottom()}}) == 1;
    };
    EXPECT_TRUE(has("#ff0000", box(10, 10, 60, 60)));
    EXPECT_TRUE(has("#00ff00", box(40, 40, 90, 90)));
    EXPECT_TRUE(has("#00ff00", box(0, 20, 20, 30)));   // clipped at the left edge
    EXPECT_EQ(found.size(), 3u);
}

TEST_F(Picture, UnknownExtensionIsRefusedAndWritesNothing)
{
    AddLayer(1, 0x0000FF);
    AddRect(10, 10, 60, 60, 1);
    ShowView();
    for (const char* name : {"picture.jpg", "picture.emf", "picture.wmf", "picture"}) {
        BoxTexts boxes;
        const auto file = dir_ / name;
        layout_.SaveGraphicsFile(file.string(), false);
        ASSERT_EQ(boxes.texts.size(), 1u) << name;
        EXPECT_EQ(boxes.texts[0], u"Unknown file extension.\nOnly *.svg, *.bmp and *.ps files are allowed.");
        EXPECT_FALSE(std::filesystem::exists(file)) << name;
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.Path()), {}), 0);
}

TEST_F(Picture, BitmapCutToSymbolStaysInsideTheView)
{
    AddLayer(1, 0x0000FF);
    AddRect(20, 30, 40, 70, 1);
    ShowView();
    const auto cut = dir_ / "cut.bmp";
    layout_.SaveGraphicsFile(cut.string(), true);
    QImage image(QString::fromStdString(cut.string()));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.width(), view_->XtoDP(40) - view_->XtoDP(20));
    EXPECT_EQ(image.height(), view_->YtoDP(30) - view_->YtoDP(70));
    EXPECT_EQ(image.pixel(image.width() / 2, image.height() / 2) & 0xFFFFFF, 0xFF0000u);

    // A symbol larger than the view: the picture is the whole view.
    AddRect(-500, -500, 600, 600, 1);
    ShowView();
    const auto big = dir_ / "big.BMP";
    layout_.SaveGraphicsFile(big.string(), true);
    image = QImage(QString::fromStdString(big.string()));
    EXPECT_EQ(image.size(), QSize(100, 100));
    const auto whole = dir_ / "whole.bmp";
    layout_.SaveGraphicsFile(whole.string(), false);
    EXPECT_EQ(QImage(QString::fromStdString(whole.string())).size(), QSize(100, 100));
}

// Cut to symbol after a move: the picture is cut where the shape lies now,
// not where it lay when the symbol's bounds were last computed.
TEST_F(Picture, BitmapCutToSymbolFollowsAMovedShape)
{
    AddLayer(1, 0x0000FF);
    AddRect(20, 30, 40, 70, 1);
    ShowView();
    Main()->GetObjectList()->Select();
    Main()->EvaluateSelection();
    layout_.Move(30, 5);
    view_->SetMinMax(0, 0, 100, 100);
    QElapsedTimer timer;
    timer.start();
    while (view_->Painting->Running() && timer.elapsed() < vortest::kEventWaitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    const auto cut = dir_ / "moved.bmp";
    layout_.SaveGraphicsFile(cut.string(), true);
    const QImage image(QString::fromStdString(cut.string()));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.width(), view_->XtoDP(70) - view_->XtoDP(50));
    EXPECT_EQ(image.height(), view_->YtoDP(35) - view_->YtoDP(75));
    EXPECT_EQ(image.pixel(image.width() / 2, image.height() / 2) & 0xFFFFFF, 0xFF0000u);
}

// A star of 100,000 points about the view's centre, its radii alternating
// between 45 and 22 nm (pixels): every point lies more than four pixels
// from the one before, so no point may be left out of the outline.
// The view, the bitmap of the view and the canvas of printing and SVG draw
// all of it, as the painter draws the whole outline.
TEST_F(Picture, AStarOfManyPointsIsDrawnWhole)
{
    AddLayer(1, 0x0000FF);
    constexpr int kPoints = 100000;
    std::vector<double> xy;
    for (int i = 0; i < kPoints; ++i) {
        const double a = 2 * std::acos(-1.0) * i / kPoints, r = i % 2 ? 22 : 45;
        xy.push_back(std::round(50 + r * std::cos(a)));
        xy.push_back(std::round(50 + r * std::sin(a)));
    }
    AddPolygon(xy, 1);
    // The whole outline at `scale` pixels a nanometre (the view's 1, the
    // canvas's 99 pixels over 100 nm).
    const auto device = [&](double scale) {
        QPolygon points;
        for (size_t i = 0; i < xy.size(); i += 2)
            points.append(QPoint(static_cast<int>(std::lround(xy[i] * scale)),
                                 static_cast<int>(std::lround((100 - xy[i + 1]) * scale))));
        return points;
    };
    // The painter's drawing of it.
    const auto reference = [&](double scale) {
        QImage image(100, 100, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter p(&image);
        p.setPen(QPen(QColor(0xFF0000), 0));
        p.setBrush(QColor(0xFF0000));
        p.drawPolygon(device(scale), Qt::WindingFill);
        return image;
    };
    // Its fill and line by their own rules, each in one call, as the view
    // draws a long outline.
    const auto byRules = [&] {
        const QPolygon points = device(1);
        QImage image(100, 100, QImage::Format_RGB32);
        image.fill(Qt::white);
        TOutlineFill fill;
        EXPECT_TRUE(fill.Begin(points.constData(), points.size(), 100, 100, true));
        for (std::vector<TOutlineFill::TSpan> spans; fill.NextRows(100, spans);)
            for (const TOutlineFill::TSpan& s : spans)
                for (int x = s.x; x < s.x + s.length; ++x)
                    image.setPixel(x, s.y, 0xFFFF0000);
        TOutlineStroke stroke;
        const TSpanWriter target(image.bits(), image.bytesPerLine(), TSpanWriter::kWordSet, 0xFFFF0000);
        stroke.Begin(points.constData(), points.size(), 100, 100);
        while (stroke.Next(uint64_t{1} << 20, target)) {
        }
        return image;
    };
    const auto inked = [](const QImage& image) {
        std::vector<bool> ink;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                ink.push_back((image.pixel(x, y) & 0xFFFFFF) != 0xFFFFFFu);
        return ink;
    };
    const QImage whole = byRules();
    // The whole outline covers nearly the disc, not a slice of it.
    ASSERT_GT(100 * 100 - CountColour(whole, 0xFFFFFF), 5500);
    ShowView();
    EXPECT_EQ(inked(*view_->Renderer->GetSymbolDC()), inked(whole)) << "view";
    const auto file = dir_ / "star.bmp";
    layout_.SaveGraphicsFile(file.string(), false);
    EXPECT_EQ(inked(QImage(QString::fromStdString(file.string()))), inked(whole)) << "bitmap";
    EXPECT_EQ(inked(DrawCanvas()), inked(reference(0.99))) << "canvas";
}

TEST_F(Picture, PrintingToPdfMakesAPdfFile)
{
    AddLayer(1, 0x0000FF);
    AddRect(10, 10, 60, 60, 1);
    ShowView();
    std::vector<int> progress;
    layout_.OnProgress = [&](TQ5Layout*, int percent) { progress.push_back(percent); };
    const double scale = view_->XScale;
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    const auto file = dir_ / "print.pdf";
    printer.setOutputFileName(QString::fromStdString(file.string()));
    layout_.Print(&printer);
    ASSERT_TRUE(std::filesystem::exists(file));
    const std::string pdf = vortest::ReadFile(file);
    EXPECT_EQ(pdf.substr(0, 5), "%PDF-");
    QByteArray utf16be;
    for (QChar c : QStringLiteral("Vorant layout"))
        utf16be.append('\0').append(static_cast<char>(c.unicode()));
    EXPECT_TRUE(pdf.find("Vorant layout") != std::string::npos || pdf.find(utf16be.toStdString()) != std::string::npos);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(), 0);
    EXPECT_EQ(progress.back(), 100);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    // The view's mapping is back.
    EXPECT_EQ(view_->XScale, scale);
}

TEST_F(Picture, LongOutlinesAreThinnedToEveryFifthDevicePoint)
{
    AddLayer(1, 0x0000FF);
    auto pairs = [&](int n) {
        TQ5Symbol* symbol = layout_.AddSymbol(n, "outline" + std::to_string(n));
        std::vector<double> xy;
        for (int i = 0; i < n; ++i) {
            xy.push_back(i);
            xy.push_back(1000 + i % 2);
        }
        AddPolygon(xy, 1, symbol);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QSvgGenerator svg;
        svg.setOutputDevice(&buffer);
        svg.setSize(QSize(30001, 30001));
        {
            QPainter p(&svg);
            TVorGDICanvas canvas(&p, &layout_);
            canvas.SetMinMax(0, 0, 30000, 30000, 30001, 30001);   // one device unit per nanometre
            const TVorMatrix identity;
            canvas.DrawObject(symbol->GetObjectList(), &identity, 0);
        }
        static const QRegularExpression d(QStringLiteral(" d=\"([^\"]*)\""));
        const auto m = d.match(QString::fromUtf8(bytes));
        return m.hasMatch() ? m.captured(1).count(QLatin1Char(',')) : 0;
    };
    // 20000 points and the closing one: the first, every fifth, the closing one.
    EXPECT_EQ(pairs(20000), 4001);
    // Fewer than 16000 device points are drawn whole.
    EXPECT_EQ(pairs(15000), 15001);
}

TEST_F(Picture, LayersPastTheFirst256AreDrawn)
{
    AddLayer(1, 0x0000FF);
    AddLayer(300, 0x00FF00);
    AddLayer(65535, 0xFF0000);
    AddRect(10, 10, 40, 40, 1);
    AddRect(50, 50, 90, 90, 300);
    AddRect(50, 10, 90, 40, 65535);
    ShowView();
    const auto file = dir_ / "layers.svg";
    layout_.SaveGraphicsFile(file.string(), false);
    std::set<QString> fills;
    for (const SvgShape& s : SvgShapes(QString::fromStdString(vortest::ReadFile(file))))
        if (s.closed)
            fills.insert(s.fill);
    EXPECT_EQ(fills, (std::set<QString>{"#ff0000", "#00ff00", "#0000ff"}));
    const QImage image = DrawCanvas();
    EXPECT_EQ(image.pixel(70, 30) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(image.pixel(70, 70) & 0xFFFFFF, 0x0000FFu);
}

TEST_F(Picture, FailedPictureWriteIsReportedAndKeepsTheOldFile)
{
    AddLayer(1, 0x0000FF);
    AddRect(10, 10, 60, 60, 1);
    ShowView();
    for (const char* name : {"old.svg", "old.bmp"}) {
        const auto file = dir_ / name;
        vortest::WriteFile(file, "old picture");
        BoxTexts boxes;
        VorFailWritesBeyond(16, ENOSPC);   // as on a full disk
        layout_.SaveGraphicsFile(file.string(), false);
        VorFailWritesBeyond(0, 0);
        ASSERT_EQ(boxes.texts.size(), 1u) << name;
        EXPECT_EQ(boxes.texts[0],
                  u"Picture file could not be written:\n" + QString::fromStdString(file.string()).toStdU16String());
        EXPECT_EQ(vortest::ReadFile(file), "old picture") << name;
    }
    // A folder that cannot be made, whoever runs the test: its parent is a
    // regular file.
    vortest::WriteFile(dir_ / "plain", "x");
    for (const char* name : {"plain/new.svg", "plain/new.bmp"}) {
        BoxTexts boxes;
        const auto file = dir_ / name;
        layout_.SaveGraphicsFile(file.string(), false);
        ASSERT_EQ(boxes.texts.size(), 1u) << name;
        EXPECT_EQ(boxes.texts[0],
                  u"Picture file could not be written:\n" + QString::fromStdString(file.string()).toStdU16String());
    }
    std::set<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.Path()))
        left.insert(entry.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string>{"old.svg", "old.bmp", "plain"}));
}

namespace {

// Runs a poppler tool (poppler-utils) and returns its standard output.
std::string RunPoppler(const char* tool, const QStringList& arguments)
{
    const QString program = QStandardPaths::findExecutable(QString::fromLatin1(tool));
    if (program.isEmpty()) {
        ADD_FAILURE() << tool << " is not installed (poppler-utils)";
        return {};
    }
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(vortest::kPeerWaitMs) || process.exitCode() != 0) {
        ADD_FAILURE() << tool << " failed: " << process.readAllStandardError().toStdString();
        return {};
    }
    return process.readAllStandardOutput().toStdString();
}

} // namespace

// The printed page read back by poppler: one page titled by the print job,
// both rulers labelled in micrometres, the layout's rectangle drawn inside
// the rulers in its layer's colour.
TEST_F(Picture, PrintedPdfReadsBackWithTitleRulerLabelsAndTheDrawing)
{
    AddLayer(1, 0x0000FF);
    AddRect(100000, 100000, 600000, 400000, 1);
    ShowView(200, 100);
    view_->SetMinMax(0, 0, 1000000, 500000);
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    const auto file = dir_ / "print.pdf";
    printer.setOutputFileName(QString::fromStdString(file.string()));
    layout_.Print(&printer);
    ASSERT_TRUE(std::filesystem::exists(file));
    const QString pdf = QString::fromStdString(file.string());

    const std::string info = RunPoppler("pdfinfo", {pdf});
    EXPECT_TRUE(QString::fromStdString(info).contains(QRegularExpression(QStringLiteral("(^|\n)Pages: +1\n")))) << info;
    EXPECT_TRUE(
        QString::fromStdString(info).contains(QRegularExpression(QStringLiteral("(^|\n)Title: +Vorant layout\n"))))
        << info;

    // The horizontal ruler counts 0..1000 um in steps of 100, the vertical
    // one 0..500 um in steps of 50; both fit a label on every tick, and the
    // page carries no other text.
    QStringList words = QString::fromStdString(RunPoppler("pdftotext", {pdf, "-"}))
                            .split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    QStringList expected;
    for (int v = 0; v <= 1000; v += 100)
        expected << QString::number(v);
    for (int v = 0; v <= 500; v += 50)
        expected << QString::number(v);
    words.sort();
    expected.sort();
    EXPECT_EQ(words, expected);

    // The page as a picture: the rectangle lies where the mapping puts it.
    // The window spans the printable area, the drawing starts 225 units in
    // from its top-left corner and is shrunk to the view's aspect of 2.
    const QRectF paint = printer.pageLayout().paintRect(QPageLayout::Point);
    int32_t extent[2], area[2];
    TQ5Layout::PrintMapping(paint.width(), paint.height(), 2.0, extent, area);
    const auto png = dir_ / "page";
    RunPoppler("pdftoppm", {"-png", "-r", "100", "-singlefile", pdf, QString::fromStdString(png.string())});
    const QImage page(QString::fromStdString(png.string() + ".png"));
    ASSERT_FALSE(page.isNull());
    QRect red;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x) {
            const QColor c = page.pixelColor(x, y);
            if (c.red() > 200 && c.green() < 60 && c.blue() < 60)
                red |= QRect(x, y, 1, 1);
        }
    ASSERT_FALSE(red.isEmpty());
    const double dpi = 100.0 / 72.0, um = (area[0] - 1) / 1000.0;
    auto atX = [&](double u) { return (paint.left() + (225 + u) * paint.width() / extent[0]) * dpi; };
    auto atY = [&](double u) { return (paint.top() + (225 + u) * paint.height() / extent[1]) * dpi; };
    EXPECT_NEAR(red.left(), atX(100 * um), 2);
    EXPECT_NEAR(red.right() + 1, atX(600 * um), 2);
    EXPECT_NEAR(red.top(), atY(100 * um), 2);
    EXPECT_NEAR(red.bottom() + 1, atY(400 * um), 2);
}

// A hatched layer printed over a solid one and over the paper: along a row
// through the hatched box the printed page holds the hatch's lines and,
// between them, what lies below (the green layer, or white paper), not an
// opaque block.
TEST_F(Picture, PrintedHatchesDrawTheirLinesAndLeaveTheGapsOpen)
{
    AddLayer(1, 0x00FF00);                       // green, solid, below
    TQ5Layer* hatched = AddLayer(2, 0x0000FF);   // red
    hatched->FillStyle = 1;                      // vertical lines
    AddRect(0, 0, 1000000, 250000, 1);
    AddRect(100000, 100000, 900000, 400000, 2);
    ShowView(200, 100);
    view_->SetMinMax(0, 0, 1000000, 500000);
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    const auto file = dir_ / "hatch.pdf";
    printer.setOutputFileName(QString::fromStdString(file.string()));
    ASSERT_TRUE(layout_.Print(&printer));
    const QString pdf = QString::fromStdString(file.string());

    // The lines are a few printer dots apart: the page is read at 600 dpi,
    // in a strip across both halves of the hatched box.
    const QRectF paint = printer.pageLayout().paintRect(QPageLayout::Point);
    int32_t extent[2], area[2];
    TQ5Layout::PrintMapping(paint.width(), paint.height(), 2.0, extent, area);
    const double dpi = 600.0 / 72.0, um = (area[0] - 1) / 1000.0;
    auto atX = [&](double u) { return static_cast<int>((paint.left() + (225 + u) * paint.width() / extent[0]) * dpi); };
    auto atY = [&](double u) { return static_cast<int>((paint.top() + (225 + u) * paint.height() / extent[1]) * dpi); };
    // Layout y grows upwards: 150 um lies over the green layer, 350 um over
    // the paper.
    const QRect strip(atX(300 * um), atY((500 - 350) * um), 400, atY((500 - 150) * um) - atY((500 - 350) * um) + 1);
    const auto png = dir_ / "hatch";
    RunPoppler("pdftoppm", {"-png", "-r", "600", "-aa", "no", "-aaVector", "no", "-x", QString::number(strip.x()), "-y",
                            QString::number(strip.y()), "-W", QString::number(strip.width()), "-H",
                            QString::number(strip.height()), "-singlefile", pdf, QString::fromStdString(png.string())});
    const QImage page(QString::fromStdString(png.string() + ".png"));
    ASSERT_EQ(page.size(), strip.size());

    const auto near = [](QColor c, int r, int g, int b) {
        return std::abs(c.red() - r) < 60 && std::abs(c.green() - g) < 60 && std::abs(c.blue() - b) < 60;
    };
    // The pattern's tiles meet in rows without line: a column is judged
    // over a band of rows. A line is red, mixed with what it covers where
    // it is thinner than a dot.
    const auto reddish = [](QColor c) { return c.red() > c.green() + 40 && c.red() > c.blue() + 40; };
    constexpr int kBand = 8;
    const struct {
        const char* where;
        int top;
        int below[3];
    } rows[] = {{"over the paper", 0, {255, 255, 255}}, {"over the green layer", page.height() - kBand, {0, 255, 0}}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.where);
        int gaps = 0, lines = 0, other = 0, runs = 0;
        bool inLine = false;
        for (int x = 0; x < page.width(); ++x) {
            bool line = false, gap = true;
            for (int y = row.top; y < row.top + kBand; ++y) {
                const QColor c = page.pixelColor(x, y);
                line = line || reddish(c);
                gap = gap && near(c, row.below[0], row.below[1], row.below[2]);
            }
            gaps += gap;
            lines += line;
            other += !gap && !line;
            runs += line && !inLine;
            inLine = line;
        }
        EXPECT_GT(gaps, page.width() / 2);
        EXPECT_GT(runs, 10);
        EXPECT_GE(lines, runs);
        EXPECT_LT(other, page.width() / 20);
    }
}

TEST_F(Picture, PrintThatCannotStartSaysSoAndEndsTheProgress)
{
    AddLayer(1, 0x0000FF);
    AddRect(10, 10, 60, 60, 1);
    ShowView();
    std::vector<int> progress;
    layout_.OnProgress = [&](TQ5Layout*, int percent) { progress.push_back(percent); };
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    const auto file = dir_ / "missing" / "print.pdf";
    printer.setOutputFileName(QString::fromStdString(file.string()));
    BoxTexts boxes;
    layout_.Print(&printer);
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0], u"The layout could not be printed.");
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 100);
    EXPECT_FALSE(std::filesystem::exists(file));
}

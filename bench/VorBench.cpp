// Reads a layout file, or converts one into another format chosen by the
// extension, through the layout's own load and save, and reports the wall
// time, the number of object records and the peak resident memory:
//     vorbench read FILE
//     vorbench convert IN OUT
// or draws the main symbol of a layout file through the printing canvas into
// a 1920 x 1080 picture, OUT.bmp and OUT.svg, and reports each time (the
// drawing and the file's write; the load is left out):
//     vorbench picture FILE OUT
// The GDS-II file of about a million shapes that compare_klayout.sh gds
// generates is the usual input.
// Runs without a main window: boxes answer their defaults and their texts go
// to standard error; the DXF options dialog answers OK with the values of
// the settings file.

#include "components/KtDialogEntries.h"
#include "components/KtDialogs.h"
#include "components/KtFileDialog.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/objects/VorMatrix.h"
#include "core/objects/VorObject.h"
#include "core/view/VorGDICanvas.h"

#include <QGuiApplication>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QString>
#include <QSvgGenerator>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/resource.h>

namespace {

// The answer of a box nobody sees: OK, or Yes for a question.
struct TStderrBoxes : TKtBoxSink {
    TKtBoxAnswer Show(const TKtBoxRequest& request, const TKtBoxAnswer& current) override
    {
        std::fprintf(stderr, "%s\n", QString::fromStdU16String(request.text).toUtf8().constData());
        TKtBoxAnswer answer = current;
        answer.modalResult = request.type == mtYesNo || request.type == mtYesNoCancel ? mrYes : mrOk;
        return answer;
    }
};

uint64_t CountRecords(const TQ5Layout& layout)
{
    uint64_t n = 0;
    for (const TQ5Symbol* s = layout.Symbols; s; s = s->Next)
        n += s->Objects.count;
    return n;
}

long PeakKb()
{
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

int Usage()
{
    std::fprintf(stderr, "usage: vorbench read FILE\n       vorbench convert IN OUT\n"
                         "       vorbench picture FILE OUT\n");
    return 2;
}

std::string Seconds(double seconds)
{
    char figure[32];
    const auto end = std::to_chars(figure, figure + sizeof figure, seconds, std::chars_format::fixed, 3).ptr;
    return std::string(figure, end);
}

// The main symbol through the canvas onto a painter of width x height, its
// bounds fitted into the picture with equal scales, as a print does.
void DrawMainSymbol(QPainter& p, TQ5Layout& layout, int width, int height)
{
    const TQ5Symbol* main = layout.Symbols;
    double x1 = main->Xmin, y1 = main->Ymin, x2 = main->Xmax, y2 = main->Ymax;
    if (!(x2 > x1))
        x2 = x1 + 1;
    if (!(y2 > y1))
        y2 = y1 + 1;
    const double scale = std::max((x2 - x1) / (width - 1), (y2 - y1) / (height - 1));
    const double cx = (x1 + x2) / 2, cy = (y1 + y2) / 2;
    const double halfW = scale * (width - 1) / 2, halfH = scale * (height - 1) / 2;
    // Layers meet by AND on white where the device can mix, as in a print.
    if (p.paintEngine() && p.paintEngine()->hasFeature(QPaintEngine::RasterOpModes))
        p.setCompositionMode(QPainter::RasterOp_SourceAndDestination);
    p.setBackgroundMode(Qt::TransparentMode);
    p.setPen(QColor(255, 0, 0));
    TVorGDICanvas canvas(&p, &layout);
    canvas.SetMinMax(cx - halfW, cy - halfH, cx + halfW, cy + halfH, width, height);
    const TVorMatrix identity;
    for (const TVorObject* o = main->GetFirstObject(nullptr); o && o->Length(); o = o->NextObject())
        canvas.DrawObject(o, &identity, 0);
}

int Picture(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const std::string in = argv[2], out = argv[3];
    constexpr int kWidth = 1920, kHeight = 1080;
    TStderrBoxes boxes;
    SetBoxSink(&boxes);
    TQ5Layout layout;
    const auto loadStart = std::chrono::steady_clock::now();
    if (!layout.LoadFile(in, 0) || !layout.Symbols) {
        std::fprintf(stderr, "vorbench: could not read %s\n", in.c_str());
        SetBoxSink(nullptr);
        return 1;
    }
    layout.UpdateBounds();
    const double load = std::chrono::duration<double>(std::chrono::steady_clock::now() - loadStart).count();
    int status = 0;

    auto start = std::chrono::steady_clock::now();
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter p(&image);
        DrawMainSymbol(p, layout, kWidth, kHeight);
    }
    const QString bmp = QString::fromStdString(out + ".bmp");
    if (!image.save(bmp, "BMP")) {
        std::fprintf(stderr, "vorbench: could not write %s\n", qPrintable(bmp));
        status = 1;
    }
    const double bmpSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    start = std::chrono::steady_clock::now();
    {
        QSvgGenerator svg;
        svg.setFileName(QString::fromStdString(out + ".svg"));
        svg.setSize(QSize(kWidth, kHeight));
        svg.setViewBox(QRect(0, 0, kWidth, kHeight));
        QPainter p;
        if (!p.begin(&svg)) {
            std::fprintf(stderr, "vorbench: could not write %s.svg\n", out.c_str());
            status = 1;
        } else {
            p.fillRect(QRect(0, 0, kWidth, kHeight), Qt::white);
            DrawMainSymbol(p, layout, kWidth, kHeight);
            p.end();
        }
    }
    const double svgSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    SetBoxSink(nullptr);

    const uint64_t records = CountRecords(layout);
    std::printf("load_seconds=%s bmp_seconds=%s svg_seconds=%s objects=%llu "
                "peak_kb=%ld\n",
                Seconds(load).c_str(), Seconds(bmpSeconds).c_str(), Seconds(svgSeconds).c_str(),
                static_cast<unsigned long long>(records), PeakKb());
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    SetDialogHook([](const char* entry, void*) { return std::strcmp(entry, "DoDxfOptionsDlg") == 0; });
    const bool read = argc == 3 && std::strcmp(argv[1], "read") == 0;
    const bool convert = argc == 4 && std::strcmp(argv[1], "convert") == 0;
    if (argc == 4 && std::strcmp(argv[1], "picture") == 0)
        return Picture(argc, argv);
    if (!read && !convert)
        return Usage();
    const std::string in = argv[2];
    const std::string out = convert ? argv[3] : std::string();
    if (convert && TQ5Layout::GetLayoutFileType(out) == 0) {
        std::fprintf(stderr, "vorbench: unknown output file type: %s\n", out.c_str());
        return 2;
    }

    TStderrBoxes boxes;
    SetBoxSink(&boxes);
    int status = 0;
    uint64_t records = 0;
    double seconds = 0;
    {
        // Timed from the load to the end of the save; freeing the layout is
        // left out.
        const auto start = std::chrono::steady_clock::now();
        TQ5Layout layout;
        if (!layout.LoadFile(in, 0)) {
            std::fprintf(stderr, "vorbench: could not read %s\n", in.c_str());
            status = 1;
        } else {
            records = CountRecords(layout);
            if (layout.Incomplete)
                status = 1;
            if (convert) {
                TKtFileDialog dialog(nullptr);
                dialog.SaveDialog = true;
                dialog.FileName = out;
                dialog.FilterIndex = TQ5Layout::GetLayoutFileType(out);
                if (!layout.SaveFile(&dialog)) {
                    std::fprintf(stderr, "vorbench: could not write %s\n", out.c_str());
                    status = 1;
                }
            }
        }
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    SetBoxSink(nullptr);

    char figure[32];
    const auto end = std::to_chars(figure, figure + sizeof figure, seconds, std::chars_format::fixed, 3).ptr;
    std::printf("seconds=%.*s objects=%llu peak_kb=%ld\n", static_cast<int>(end - figure), figure,
                static_cast<unsigned long long>(records), PeakKb());
    return status;
}

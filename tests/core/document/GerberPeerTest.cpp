// Gerber files of other tools, read by us and written back as regions, look
// the same to gerbv as the originals: both rendered with one origin, window
// and resolution, they differ only within two pixels of an edge.
#include "common/BoxTexts.h"
#include "components/KtDialogEntries.h"
#include "components/KtFileDialog.h"
#include "core/document/FlattenWalk.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/objects/VorObject.h"
#include "foundation/KtLayer.h"
#include "tests/common/TestSupport.h"

#include <QImage>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <utility>
#include <vector>
#include <iterator>
#include <string>

namespace {

constexpr double kNmPerInch = 25400000.0;

QString Gerbv()
{
    return QStandardPaths::findExecutable(QStringLiteral("gerbv"));
}

struct Window {
    double x, y, width, height;   // inches
    int dpi;
};

// gerbv's picture of the file: black on white, no antialiasing. gerbv
// reads its numbers in the process locale.
vortest::PeerRun RenderRun(const std::filesystem::path& file, const Window& w, const std::filesystem::path& png)
{
    vortest::PeerRun run;
    run.program = Gerbv().toStdString();
    run.arguments = {"-x",
                     "png",
                     "-o",
                     png.string(),
                     QStringLiteral("--origin=%1;%2").arg(w.x, 0, 'f', 6).arg(w.y, 0, 'f', 6).toStdString(),
                     QStringLiteral("--window_inch=%1x%2").arg(w.width, 0, 'f', 6).arg(w.height, 0, 'f', 6).toStdString(),
                     "--dpi=" + std::to_string(w.dpi),
                     "--border=0",
                     "--background=#FFFFFF",
                     "--foreground=#000000FF",
                     file.string()};
    run.environment = {{"LC_ALL", "C"}};
    run.inputs = {file};
    run.outputs = {png};
    return run;
}

// The picture a run of RenderRun made; null when gerbv failed.
QImage Picture(const vortest::PeerResult& result, const std::filesystem::path& png)
{
    if (!result.finished || result.exitCode != 0) {
        ADD_FAILURE() << result.err;
        return {};
    }
    return QImage(QString::fromStdString(png.string())).convertToFormat(QImage::Format_Grayscale8);
}

// A picture of RenderRun's as its size and how many of its pixels are dark
// ("width height dark"); empty when gerbv failed.
std::string DarkPixels(const vortest::PeerResult& result, const std::filesystem::path& png)
{
    if (!result.finished || result.exitCode != 0) {
        ADD_FAILURE() << result.err;
        return {};
    }
    return vortest::DerivedCached(png, "size and dark pixels", [](const std::string& bytes) {
        const QImage image =
            QImage::fromData(QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size())))
                .convertToFormat(QImage::Format_Grayscale8);
        if (image.isNull())
            return std::string();
        int64_t dark = 0;
        for (int y = 0; y < image.height(); ++y) {
            const uchar* row = image.constScanLine(y);
            for (int x = 0; x < image.width(); ++x)
                dark += row[x] < 128;
        }
        return std::to_string(image.width()) + " " + std::to_string(image.height()) + " " + std::to_string(dark);
    });
}

QImage Render(const std::filesystem::path& file, const Window& w, const std::filesystem::path& png)
{
    return Picture(vortest::RunPeerCached(RenderRun(file, w, png)), png);
}

bool Dark(const QImage& image, int x, int y)
{
    return image.constScanLine(y)[x] < 128;
}

// True when the 5 x 5 pixels around (x, y) hold both dark and light ones.
bool NearEdge(const QImage& image, int x, int y)
{
    bool dark = false, light = false;
    for (int j = std::max(0, y - 2); j <= std::min(image.height() - 1, y + 2); ++j)
        for (int i = std::max(0, x - 2); i <= std::min(image.width() - 1, x + 2); ++i)
            (Dark(image, i, j) ? dark : light) = true;
    return dark && light;
}

// gerbv's reading of a drill file, from its own drill export (inch, 2.4,
// trailing zeros kept): each hole or slot as its ends and diameter in
// nanometres. Empty when gerbv failed.
struct THole {
    double x0, y0, x1, y1, d;
};

std::vector<THole> GerbvHoles(const std::filesystem::path& file, const std::filesystem::path& out)
{
    vortest::PeerRun run;
    run.program = Gerbv().toStdString();
    run.arguments = {"-x", "drill", "-o", out.string(), file.string()};
    run.environment = {{"LC_ALL", "C"}};
    run.inputs = {file};
    run.outputs = {out};
    const vortest::PeerResult result = vortest::RunPeerCached(run);
    std::vector<THole> holes;
    if (!result.finished || result.exitCode != 0)
        return holes;
    std::ifstream in(out);
    std::map<int, double> tools;
    double d = 0;
    // The numbers in C notation whatever the test's locale.
    const auto number = [](const std::string& text, size_t from, size_t* used = nullptr) {
        double v = 0;
        const char* begin = text.data() + from;
        const auto [end, error] = std::from_chars(begin, text.data() + text.size(), v);
        if (used)
            *used = static_cast<size_t>(end - begin);
        return error == std::errc() ? v : 0.0;
    };
    for (std::string line; std::getline(in, line);) {
        if (line.size() > 1 && line[0] == 'T') {
            const size_t c = line.find('C');
            const int t = std::stoi(line.substr(1, c == std::string::npos ? std::string::npos : c - 1));
            if (c != std::string::npos)
                tools[t] = number(line, c + 1) * kNmPerInch;
            else
                d = tools[t];
        } else if (line.size() > 1 && line[0] == 'X') {
            double v[4];
            int n = 0;
            for (size_t at = 0; at < line.size() && n < 4;) {
                if (line[at] == 'X' || line[at] == 'Y') {
                    size_t used = 0;
                    v[n++] = number(line, at + 1, &used) / 10000 * kNmPerInch;
                    at += used + 1;
                } else {
                    ++at;
                }
            }
            if (n == 2)
                holes.push_back({v[0], v[1], v[0], v[1], d});
            else if (n == 4)
                holes.push_back({v[0], v[1], v[2], v[3], d});
        }
    }
    return holes;
}

class GerberPeer : public testing::TestWithParam<const char*> {};

} // namespace

TEST_P(GerberPeer, WrittenBackRendersLikeTheOriginal)
{
    if (Gerbv().isEmpty())
        GTEST_SKIP() << "gerbv is not installed";
    const std::filesystem::path original = vortest::TestDataDir() / "gerber" / GetParam();
    ASSERT_TRUE(std::filesystem::exists(original)) << original;
    vortest::TempDir dir;
    vortest::BoxTexts boxes;
    const TKtDialogHook old = SetDialogHook([](const char*, void*) { return true; });

    TQ5Layout layout;
    // The reader takes ".gbr" files; the samples are ".gbx".
    const std::filesystem::path copy = dir / "original.gbr";
    std::filesystem::copy_file(original, copy);
    ASSERT_TRUE(layout.LoadFile(copy.string(), 0));
    layout.UpdateBounds();
    const TQ5Symbol* main = layout.Symbols;
    ASSERT_NE(main, nullptr);
    ASSERT_LT(main->Xmin, main->Xmax);
    ASSERT_NE(layout.Layers, nullptr);
    TKtFileDialog dialog(nullptr);
    dialog.FileName = (dir / "written.gbr").string();
    EXPECT_TRUE(layout.ExportLayer(&dialog, layout.Layers->Id));
    SetDialogHook(old);

    // The layout's box in inches with a margin of 0.05 inch, at most 500 dpi
    // and 2000 pixels a side.
    Window w;
    w.x = std::floor((main->Xmin / kNmPerInch - 0.05) * 100) / 100;
    w.y = std::floor((main->Ymin / kNmPerInch - 0.05) * 100) / 100;
    w.width = std::ceil((main->Xmax / kNmPerInch + 0.05 - w.x) * 100) / 100;
    w.height = std::ceil((main->Ymax / kNmPerInch + 0.05 - w.y) * 100) / 100;
    w.dpi = static_cast<int>(std::min(500.0, std::floor(2000 / std::max(w.width, w.height))));
    const QImage a = Render(original, w, dir / "original.png");
    const QImage b = Render(dir / "written.gbr", w, dir / "written.png");
    ASSERT_FALSE(a.isNull());
    ASSERT_EQ(a.size(), b.size());
    int dark = 0, differ = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            dark += Dark(a, x, y);
            if (Dark(a, x, y) != Dark(b, x, y) && !NearEdge(a, x, y) && !NearEdge(b, x, y))
                ++differ;
        }
    EXPECT_GT(dark, 100);
    EXPECT_EQ(differ, 0) << GetParam();
}

INSTANTIATE_TEST_SUITE_P(Samples, GerberPeer,
                         testing::Values("test-aperture-circle-1.gbx", "test-aperture-circle-flash-1.gbx",
                                         "test-aperture-obround-flash-1.gbx", "test-aperture-polygon-flash-1.gbx",
                                         "test-aperture-rectangle-flash-1.gbx", "test-aperture-circle-full.gbx",
                                         "test-circular-interpolation-zero-error.gbx", "test-polygon-fill-1.gbx",
                                         "test-layer-step-and_repeat-1.gbx", "test-layer-step-and_repeat-2.gbx"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             name = name.substr(0, name.find('.'));
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

// Every Gerber and drill sample: our reading, written back as regions, and
// the original cover the same dark area in gerbv's pictures (within 1 %),
// unless the load said which construct it did not read.
TEST(GerberPeerArea, EverySampleWithinOnePercent)
{
    if (Gerbv().isEmpty())
        GTEST_SKIP() << "gerbv is not installed";
    vortest::TempDir dir;
    int files = 0;
    std::vector<std::filesystem::path> inputs;
    for (const auto& entry : std::filesystem::directory_iterator(vortest::TestDataDir() / "gerber"))
        inputs.push_back(entry.path());
    // Small files of our own for what the samples lack: every macro
    // primitive with variables and exposure off; clear polarity in file
    // order and in a step and repeat over what lies under its copies, and a
    // knockout with a border; clear shapes and a step and repeat in a
    // negative image.
    const std::pair<const char*, const char*> own[] = {
        {"macros.gbr", "%FSLAX35Y35*%%MOMM*%\n"
                       "%AMCIR*0 a ring of variables*$3=$1x2*1,1,$3,0,0*1,0,$2,0,0*%\n"
                       "%AMVL*20,1,0.3,-2,-0.5,2,0.5,10*%%AMCL*21,1,4,0.5,0,0,30*%\n"
                       "%AMOUT*4,1,4,-1,-1,1,-1,1,1,-0.5,2,-1,-1,15*%%AMPOL*5,1,6,0,0,1.5,20*%\n"
                       "%AMMOI*6,0,0,5,0.5,0.5,2,0.2,6,0*%%AMTH*7,0,0,1.5,1,0.3,45*%\n"
                       "%ADD10CIR,1.2X0.8*%%ADD11VL*%%ADD12CL*%%ADD13OUT*%%ADD14POL*%%ADD15MOI*%%ADD16TH*%\n"
                       "D10*X0Y0D03*D11*X600000D03*D12*X1200000D03*D13*X1800000D03*D14*X2400000D03*"
                       "D15*X3000000D03*D16*X3600000D03*M02*\n"},
        {"clear.gbr", "%FSLAX35Y35*%%MOMM*%%ADD10R,4X4*%%ADD11C,2*%%ADD12C,1*%%ADD13R,16X1*%\n"
                      "D10*X0Y0D03*%LPC*%D11*X0Y0D03*%LPD*%D12*X50000Y0D03*%LPC*%G36*X-300000Y-100000D02*"
                      "G01X300000Y-100000D01*X300000Y100000D01*X-300000Y100000D01*X-300000Y-100000D01*G37*%LPD*%\n"
                      "D13*X600000Y1050000D03*"
                      "%SRX3Y2I6J7*%D10*X0Y1000000D03*%LPC*%D11*X0Y1000000D03*%LPD*%D12*X100000Y1000000D03*%SR*%"
                      "%KODK0.5*%D12*X2000000Y0D03*M02*\n"},
        {"negative.gbr", "%FSLAX35Y35*%%MOMM*%%IPNEG*%%ADD10C,2*%%ADD11R,1X1*%D10*X0Y0D03*X400000Y100000D03*"
                         "%LPC*%D11*X200000Y0D03*%LPD*%%SRX1Y2I0J3*%D10*X0Y300000D03*%SR*%M02*\n"},
    };
    for (const auto& [file, text] : own) {
        std::ofstream(dir / file) << text;
        inputs.push_back(dir / file);
    }
    // Where gerbv's picture is not the file's meaning; printed, not compared.
    const std::map<std::string, std::string> differ = {
        {"LimeSDR-QPCIe_1v2-RoundHoles.drl",
         "with leading zeros kept, gerbv places holes whose coordinates leave out trailing zeros at a hundredth of "
         "their distance from the origin"},
        {"test-aperture-rectangle-1.gbx", "gerbv strokes arcs with a round pen as wide as a rectangle's X size"},
        {"test-aperture-obround-1.gbx", "gerbv strokes arcs with a round pen as wide as an obround's X size"},
        {"test-image-justify-1.gbx",
         "gerbv leaves out the shapes whose place before justification lies outside its window; in a window that "
         "holds both places its picture matches ours (0.2013 and 0.2012 in2, the same box)"},
        {"test-image-justify-2.gbx",
         "gerbv leaves out the shapes whose place before justification lies outside its window; in a window that "
         "holds both places its picture matches ours (0.2013 and 0.2012 in2, the same box)"},
        {"test-layer-knockout-2.gbx",
         "gerbv's knockout border takes in the region drawn just before it and clears the whole image; the file asks "
         "for a border about the crosshairs that follow"},
        {"test-drill-trailing-zero-suppression.exc",
         "the file states no zeros; gerbv reads coordinates shorter than the format as leaving out leading zeros, "
         "the file leaves out trailing ones (the drill path's neighbours agree with our reading)"},
    };
    for (const std::filesystem::path& original : inputs) {
        const std::string name = original.filename().string();
        SCOPED_TRACE(name);
        ++files;
        vortest::BoxTexts boxes;
        // The drill options dialog answers OK with its defaults.
        const TKtDialogHook old = SetDialogHook([](const char*, void*) { return true; });
        TQ5Layout layout;
        ASSERT_TRUE(layout.LoadFile(original.string(), 0));
        layout.UpdateBounds();
        const TQ5Symbol* main = layout.Symbols;
        ASSERT_NE(main, nullptr);
        std::string said;
        for (const auto& t : boxes.texts)
            said += QString::fromStdU16String(t).toStdString() + "\n";
        const bool refused = said.find("not read") != std::string::npos;
        if (!(main->Xmin < main->Xmax)) {
            // Nothing drawn: gerbv draws nothing either.
            SetDialogHook(old);
            continue;
        }
        TKtFileDialog dialog(nullptr);
        dialog.FileName = (dir / (name + ".written.gbr")).string();
        ASSERT_TRUE(layout.ExportLayer(&dialog, layout.Layers->Id));
        SetDialogHook(old);

        const std::string ext = original.extension().string();
        if (ext == ".exc" || ext == ".drl") {
            // gerbv draws small holes smaller than regions of their size:
            // drills are compared hole by hole with gerbv's reading, whose
            // export rounds diameters to a thousandth of an inch.
            const std::vector<THole> theirs = GerbvHoles(original, dir / (name + ".gerbv.drl"));
            std::vector<THole> ours;
            double ourArea = 0, theirArea = 0;
            for (const TVorObject* o = main->GetObjectList(); o && o->Length(); o = o->NextObject()) {
                double box[4];
                o->GetMinMax(box);
                const double d = std::min(box[2] - box[0], box[3] - box[1]);
                ours.push_back({box[0] + d / 2, box[1] + d / 2, box[2] - d / 2, box[3] - d / 2, d});
                std::vector<double> xy;
                if (FlattenedOutline(o, nullptr, xy) && o->Kind() != okCircle)
                    for (size_t i = 0; i + 3 < xy.size(); i += 2)
                        ourArea += (xy[i] * xy[i + 3] - xy[i + 2] * xy[i + 1]) / 2;
                else
                    ourArea += std::numbers::pi * d * d / 4;
            }
            for (const THole& h : theirs)
                theirArea += std::numbers::pi * h.d * h.d / 4 + std::hypot(h.x1 - h.x0, h.y1 - h.y0) * h.d;
            // Each of our holes must find one of gerbv's at its place (its
            // export rounds to a ten-thousandth of an inch).
            std::vector<THole> left = theirs;
            std::sort(left.begin(), left.end(), [](const THole& a, const THole& b) { return a.x0 < b.x0; });
            std::vector<bool> used(left.size(), false);
            int differing = 0;
            for (const THole& a : ours) {
                auto at = std::lower_bound(left.begin(), left.end(), a.x0 - 3000,
                                           [](const THole& h, double x) { return h.x0 < x; });
                bool found = false;
                for (; at != left.end() && at->x0 <= a.x0 + 3000 && !found; ++at) {
                    const size_t k = static_cast<size_t>(at - left.begin());
                    found = !used[k] && std::fabs(a.y0 - at->y0) <= 3000 && std::fabs(a.x1 - at->x1) <= 3000 &&
                            std::fabs(a.y1 - at->y1) <= 3000 && std::fabs(a.d - at->d) <= 13000;
                    if (found)
                        used[k] = true;
                }
                differing += !found;
            }
            const double inch2 = kNmPerInch * kNmPerInch;
            std::printf("%-45s gerbv %12.6f in2  ours %12.6f in2  ratio %.4f  holes %zu/%zu, %d differ\n",
                        name.c_str(), theirArea / inch2, ourArea / inch2, theirArea > 0 ? ourArea / theirArea : 0.0, theirs.size(),
                        ours.size(), differing);
            if (differ.count(name) != 0) {
                std::printf("%45s (%s)\n", "", differ.at(name).c_str());
            } else {
                EXPECT_EQ(ours.size(), theirs.size());
                EXPECT_EQ(differing, 0);
            }
            continue;
        }

        // gerbv fills the whole window of a negative image: the window is
        // then the image itself.
        std::string text;
        {
            std::ifstream in(original);
            text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        const double margin = text.find("IPNEG") != std::string::npos ? 0 : 0.05;
        Window w;
        w.x = main->Xmin / kNmPerInch - margin;
        w.y = main->Ymin / kNmPerInch - margin;
        w.width = (main->Xmax - main->Xmin) / kNmPerInch + 2 * margin;
        w.height = (main->Ymax - main->Ymin) / kNmPerInch + 2 * margin;
        // 2000 dpi at least (4000 pixels a side for small files), in tiles
        // of at most 3000 pixels a side. The window is shifted by a fraction
        // of a pixel: edges at round coordinates would otherwise fall on
        // pixel centres, which gerbv's lines count as dark where its regions
        // do not.
        const int dpi = static_cast<int>(std::min(20000.0, std::max(2000.0, std::floor(4000 / std::max(w.width, w.height)))));
        w.x += 0.3711 / dpi;
        w.y += 0.2137 / dpi;
        int64_t theirs = 0, ours = 0;
        const double tile = 3000.0 / dpi;
        for (double ty = w.y; ty < w.y + w.height; ty += tile)
            for (double tx = w.x; tx < w.x + w.width; tx += tile) {
                const Window t{tx, ty, std::min(tile, w.x + w.width - tx), std::min(tile, w.y + w.height - ty), dpi};
                // Both pictures at once: the suite runs on two cores.
                auto first = std::async(std::launch::async, vortest::RunPeerCached,
                                        RenderRun(original, t, dir / (name + ".original.png")));
                const vortest::PeerResult second =
                    vortest::RunPeerCached(RenderRun(dir / (name + ".written.gbr"), t, dir / (name + ".written.png")));
                const std::string a = DarkPixels(first.get(), dir / (name + ".original.png"));
                const std::string b = DarkPixels(second, dir / (name + ".written.png"));
                ASSERT_FALSE(a.empty());
                // The same size: the same "width height " before the count.
                ASSERT_EQ(a.substr(0, a.rfind(' ')), b.substr(0, b.rfind(' ')));
                theirs += std::stoll(a.substr(a.rfind(' ') + 1));
                ours += std::stoll(b.substr(b.rfind(' ') + 1));
            }
        w.dpi = dpi;
        const double inch2 = 1.0 / (static_cast<double>(w.dpi) * w.dpi);
        std::printf("%-45s gerbv %12.6f in2  ours %12.6f in2  ratio %.4f%s\n", name.c_str(),
                    static_cast<double>(theirs) * inch2, static_cast<double>(ours) * inch2,
                    theirs ? static_cast<double>(ours) / static_cast<double>(theirs) : 0.0,
                    refused ? "  (says what it did not read)" : "");
        if (differ.count(name) != 0) {
            std::printf("%45s (%s)\n", "", differ.at(name).c_str());
        } else if (!refused) {
            EXPECT_NEAR(static_cast<double>(ours), static_cast<double>(theirs), 0.01 * static_cast<double>(theirs))
                << said;
        }
    }
    EXPECT_GE(files, 43);
}

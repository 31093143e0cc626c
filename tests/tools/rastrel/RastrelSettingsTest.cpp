// Rastrel's settings file, its batch command line (the built program run as
// a child without a display) and its CIF read by klayout.
#include "tools/rastrel/RastrelSettings.h"

#include "common/TestSupport.h"
#include "foundation/KtIniFile.h"
#include "tools/rastrel/RastrelTestPictures.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>
#include <random>

using namespace rastrel;
namespace fs = std::filesystem;

namespace {

// Checks the settings functions in process and the built program from outside, by its exit code,
// error text, CIF and stored ini keys. The batch tests point XDG_CONFIG_HOME into a temporary
// folder, run the program and read the files back. The CIF they expect comes from ApplyThreshold
// and CIFText called here, so those comparisons show that arguments and settings reach the
// conversion, not that the CIF is right in itself. One literal box line and klayout's area count
// cover that.
struct TRun {
    int exitCode = -1;
    std::string errors;
};

// Runs the program with its settings under `config`, without a display.
TRun RunRastrel(const QStringList& args, const fs::path& config)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", QString::fromStdString(config.string()));
    // Display variables or a platform choice inherited from the test runner could give the child a
    // display; without these three it has to cope by itself.
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    p.setProcessEnvironment(env);
    p.start(QString::fromStdString((vortest::BinDir() / "Rastrel").string()), args);
    TRun run;
    // A time-out, a failed start and a crash all return the untouched exitCode of -1 and no error
    // text. Tests that expect a failure therefore check the text too, as -1 alone would pass for
    // non-zero.
    if (!p.waitForFinished(vortest::kPeerWaitMs) || p.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = p.exitCode();
    run.errors = p.readAllStandardError().toStdString();
    return run;
}

QString Q(const fs::path& p)
{
    return QString::fromStdString(p.string());
}

// Loads the file anew at each call, so it sees what the child or SaveSettings has just written.
// The fallback text tells an absent key from an empty value.
std::string Key(const fs::path& ini, const char* section, const char* key)
{
    TKtIniFile file;
    file.Load(ini.string());
    return file.Get(section, key).value_or("<missing>");
}

QImage Sample()
{
    return rastreltest::Picture({
        "##....##",
        "#.#..###",
        "###.....",
        "...####.",
    });
}

std::string Expected(const QImage& picture, const TRastrelParams& p)
{
    return CIFText(ApplyThreshold(picture, p.Threshold, p.Invert), p);
}

class RastrelBatch : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Sample().save(Q(dir / "in.png")));
    }
    // Has to match the path that SettingsFileName builds under XDG_CONFIG_HOME, which Run sets to
    // dir/config; otherwise WriteIni and Key would work on a file the program does not use.
    fs::path Ini() const { return dir / "config" / "Tarnex" / "Vorant5" / "bmimport.ini"; }
    void WriteIni(const std::string& text)
    {
        fs::create_directories(Ini().parent_path());
        vortest::WriteFile(Ini(), text);
    }
    // Input and output come first; extra follows as pixel size, invert, threshold and node limit,
    // and may stop early.
    TRun Run(QStringList extra)
    {
        QStringList args{Q(dir / "in.png"), Q(dir / "out.cif")};
        return RunRastrel(args + extra, dir / "config");
    }
    vortest::TempDir dir;
};

} // namespace

TEST(RastrelSettings, FileNameFollowsXdgConfigHome)
{
    // qgetenv returns a null array only for an unset variable, so isNull below tells an unset
    // variable from an empty one. If it was unset, the qunsetenv below has already restored that
    // state.
    const QByteArray old = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", "/some/where");
    EXPECT_EQ(SettingsFileName(), "/some/where/Tarnex/Vorant5/bmimport.ini");
    qunsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(SettingsFileName(), qgetenv("HOME").toStdString() + "/.config/Tarnex/Vorant5/bmimport.ini");
    if (!old.isNull())
        qputenv("XDG_CONFIG_HOME", old);
}

TEST(RastrelSettings, LoadCreatesReadsAndStores)
{
    vortest::TempDir dir;
    const fs::path ini = dir / "Tarnex" / "Vorant5" / "bmimport.ini";
    std::vector<std::string> boxes;
    TRastrelCallbacks callbacks;
    callbacks.MessageBox = [&](const std::string& caption, const std::string& text) { boxes.push_back(caption + ": " + text); };

    // A missing file is created empty, folders included; defaults stay.
    TRastrelSettings s;
    EXPECT_EQ(LoadSettings(s, callbacks, ini.string()), ini.string());
    EXPECT_TRUE(fs::exists(ini));
    EXPECT_EQ(s.Params.PixelSize, 1);
    EXPECT_EQ(s.Params.Threshold, 127);
    EXPECT_EQ(s.Params.MaxNodes, 200);

    // LoadSettings clamps nothing and reports no odd value: abc gives 0, 300 stays, "12 nodes"
    // gives its leading 12 and Invert=2 counts as true. ClampParams then turns 0 into 1, 300 into
    // 255 and 12 into 200.
    vortest::WriteFile(ini, "[Settings]\nPixelSize=abc\nThreshold=300\nMaxNodes=12 nodes\nInvert=2\nUsePolygons=1\n"
                            "[Window]\nTop=11\nLeft=-12\nHeight=400\nWidth=900\nMaximized=1\n");
    TRastrelSettings r;
    LoadSettings(r, callbacks, ini.string());
    EXPECT_EQ(r.Params.PixelSize, 0);
    EXPECT_EQ(r.Params.Threshold, 300);
    EXPECT_EQ(r.Params.MaxNodes, 12);
    EXPECT_TRUE(r.Params.Invert);
    EXPECT_TRUE(r.Params.UsePolygons);
    EXPECT_EQ(r.Window.Top, 11);
    EXPECT_EQ(r.Window.Left, -12);
    EXPECT_EQ(r.Window.Height, 400);
    EXPECT_EQ(r.Window.Width, 900);
    EXPECT_TRUE(r.Window.Maximized);
    ClampParams(r.Params);
    EXPECT_EQ(r.Params.PixelSize, 1);
    EXPECT_EQ(r.Params.Threshold, 255);
    EXPECT_EQ(r.Params.MaxNodes, 200);
    EXPECT_TRUE(boxes.empty());

    // While maximised the stored place stays as it was.
    r.Params.PixelSize = 25;
    // The new Top of 99 is held back while Maximized is true, so the file keeps 11; clearing the
    // flag and saving again lets 99 through.
    r.Window.Top = 99;
    ASSERT_TRUE(SaveSettings(ini.string(), r));
    EXPECT_EQ(Key(ini, "Settings", "PixelSize"), "25");
    EXPECT_EQ(Key(ini, "Settings", "Threshold"), "255");
    EXPECT_EQ(Key(ini, "Settings", "Invert"), "1");
    EXPECT_EQ(Key(ini, "Window", "Top"), "11");
    EXPECT_EQ(Key(ini, "Window", "Maximized"), "1");
    r.Window.Maximized = false;
    ASSERT_TRUE(SaveSettings(ini.string(), r));
    EXPECT_EQ(Key(ini, "Window", "Top"), "99");
    EXPECT_EQ(Key(ini, "Window", "Maximized"), "0");
}

TEST(RastrelSettings, UnusableFileReportsAndStoresNothing)
{
    vortest::TempDir dir;
    const fs::path ini = dir / "bmimport.ini";
    fs::create_directory(ini); // neither readable nor creatable as a file
    std::vector<std::string> boxes;
    TRastrelCallbacks callbacks;
    callbacks.MessageBox = [&](const std::string& caption, const std::string& text) { boxes.push_back(caption + ": " + text); };
    TRastrelSettings s;
    EXPECT_EQ(LoadSettings(s, callbacks, ini.string()), "");
    EXPECT_EQ(boxes, std::vector<std::string>{"Error: Unable to open or create configuration file."});
    EXPECT_EQ(LoadSettings(s, callbacks, ""), "");
    EXPECT_EQ(boxes.size(), 2u);
    EXPECT_FALSE(SaveSettings("", s));
}

TEST(RastrelSettings, WholeNumbers)
{
    // Surrounding blanks and a leading plus are accepted, but the rest must be a number as a
    // whole: 12a fails here, although the ini reader takes 12 from "12 nodes". The last two cases
    // lie on either side of the int32_t limit, so an overflow is an error and does not wrap.
    struct Case {
        const char* text;
        bool ok;
        int32_t value;
    } cases[] = {{"12", true, 12}, {" -7 ", true, -7}, {"+3", true, 3}, {"", false, 0}, {"1.5", false, 0},
                 {"12a", false, 0}, {"-", false, 0}, {"2147483647", true, 2147483647}, {"2147483648", false, 0}};
    for (const Case& c : cases) {
        int32_t v = 0;
        std::string error;
        EXPECT_EQ(StrToInt(c.text, v, error), c.ok) << c.text;
        if (c.ok)
            EXPECT_EQ(v, c.value);
        else
            EXPECT_EQ(error, std::string("'") + c.text + "' is not a valid integer value");
    }
}

TEST_F(RastrelBatch, TwoArgumentsWriteBoxesWithDefaults)
{
    // The stored parameters all differ from the defaults, so that a change shows. With two
    // arguments the program converts with the defaults and stores pixel size, threshold and both
    // flags as defaults, while MaxNodes keeps its 500 in the file.
    WriteIni("[Settings]\nPixelSize=7\nThreshold=50\nInvert=1\nUsePolygons=1\nMaxNodes=500\n"
             "[Window]\nTop=5\nLeft=6\nHeight=300\nWidth=870\nMaximized=1\n");
    const TRun run = Run({});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(vortest::ReadFile(dir / "out.cif"), Expected(Sample(), TRastrelParams{}));
    EXPECT_EQ(Key(Ini(), "Settings", "PixelSize"), "1");
    EXPECT_EQ(Key(Ini(), "Settings", "Threshold"), "127");
    EXPECT_EQ(Key(Ini(), "Settings", "Invert"), "0");
    EXPECT_EQ(Key(Ini(), "Settings", "UsePolygons"), "0");
    EXPECT_EQ(Key(Ini(), "Settings", "MaxNodes"), "500");
    // The window never appeared: its stored place stays.
    EXPECT_EQ(Key(Ini(), "Window", "Top"), "5");
    EXPECT_EQ(Key(Ini(), "Window", "Maximized"), "1");
}

TEST_F(RastrelBatch, ArgumentsReplaceTheSettings)
{
    // The arguments run pixel size, invert, threshold, nodes; the params run pixel size,
    // threshold, nodes, invert, polygons. The fourth argument also picks the mode: 0 or none means
    // boxes, while 150 and 40000 mean polygons with the limit brought to 200 and 30000. Invert is
    // set by -1 as well as by 1. Pixel sizes 0 and 20000 become 1 and 10000, thresholds 300 and -5
    // become 255 and 0.
    struct Case {
        QStringList args;
        TRastrelParams params; // what the CIF is written with and stored
    } cases[] = {
        {{"5", "1", "100", "0"}, {5, 100, 200, true, false}},
        {{"2", "0", "127", "150"}, {2, 127, 200, false, true}},
        {{"3", "0", "127", "40000"}, {3, 127, 30000, false, true}},
        {{"0", "0", "300"}, {1, 255, 200, false, false}},
        {{"20000", "-1", "-5"}, {10000, 0, 200, true, false}},
    };
    for (const Case& c : cases) {
        // A stored MaxNodes can outlive a run, as the 500 in the test above does. Without a fresh
        // start the 30000 of the third case could turn up in the fourth, which expects 200.
        fs::remove(Ini());
        const TRun run = Run(c.args);
        const std::string what = c.args.join(' ').toStdString();
        EXPECT_EQ(run.exitCode, 0) << what;
        EXPECT_EQ(vortest::ReadFile(dir / "out.cif"), Expected(Sample(), c.params)) << what;
        EXPECT_EQ(Key(Ini(), "Settings", "PixelSize"), std::to_string(c.params.PixelSize)) << what;
        EXPECT_EQ(Key(Ini(), "Settings", "Threshold"), std::to_string(c.params.Threshold)) << what;
        EXPECT_EQ(Key(Ini(), "Settings", "MaxNodes"), std::to_string(c.params.MaxNodes)) << what;
        EXPECT_EQ(Key(Ini(), "Settings", "Invert"), c.params.Invert ? "1" : "0") << what;
        EXPECT_EQ(Key(Ini(), "Settings", "UsePolygons"), c.params.UsePolygons ? "1" : "0") << what;
    }
    // Pixels of 5 um are boxes of 500 units.
    fs::remove(Ini());
    Run({"5", "1", "100", "0"});
    // Row 0 of the sample is ##....##, and inverting makes its white columns 2 to 5 black. They
    // span x 1000 to 3000 and, as y counts up from the bottom of the four rows, y 1500 to 2000: a
    // box 2000 long and 500 high, centred on 2000, 1750.
    EXPECT_NE(vortest::ReadFile(dir / "out.cif").find("L L1;B 2000 500 2000 1750;\n"), std::string::npos);
}

TEST_F(RastrelBatch, FailuresExitNonZeroWithAReason)
{
    vortest::WriteFile(dir / "out.cif", "old");
    vortest::WriteFile(dir / "bad.png", "not a picture");

    TRun run = Run({"1", "x"});
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.errors.find("'x' is not a valid integer value"), std::string::npos) << run.errors;
    // A bad argument has to be caught before the settings are stored, so this run leaves no
    // PixelSize behind.
    EXPECT_EQ(Key(Ini(), "Settings", "PixelSize"), "<missing>");

    run = RunRastrel({Q(dir / "missing.png"), Q(dir / "out.cif")}, dir / "config");
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.errors.find("missing.png"), std::string::npos) << run.errors;
    run = RunRastrel({Q(dir / "bad.png"), Q(dir / "out.cif")}, dir / "config");
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.errors.find("bad.png"), std::string::npos) << run.errors;
    EXPECT_EQ(vortest::ReadFile(dir / "out.cif"), "old");

    run = RunRastrel({Q(dir / "in.png"), Q(dir / "no" / "out.cif")}, dir / "config");
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.errors.find("out.cif"), std::string::npos) << run.errors;
}

TEST_F(RastrelBatch, UnusableSettingsStillConvert)
{
    fs::create_directories(Ini()); // a folder where the file should be
    const TRun run = Run({});
    EXPECT_EQ(run.exitCode, 0);
    // The whole error stream is compared, so the message may appear once and nothing beside it.
    // The exit code stays 0, because the conversion does not depend on the settings file.
    EXPECT_EQ(run.errors, "Unable to open or create configuration file.\n");
    EXPECT_EQ(vortest::ReadFile(dir / "out.cif"), Expected(Sample(), TRastrelParams{}));
}

// Pictures in every format of the open dialog, written by Pillow.
TEST_F(RastrelBatch, EveryPictureFormatOfTheFilter)
{
    if (!fs::exists("/usr/bin/python3"))
        GTEST_SKIP() << "python3 is not installed";
    // The script draws the same 16 by 16 picture as the rows built below, so change both together.
    // JPEG is lossy and may not keep pure black and white; the test relies on its pixels staying
    // on their side of threshold 127.
    const std::string script = R"(
import sys
from PIL import Image
folder = sys.argv[1]
rows = ["################", "####........####", "##..########..##", "##..##....##..##",
        "##..##....##..##", "##..########..##", "####........####", "################"] * 2
img = Image.new("RGB", (16, 16), "white")
for y, row in enumerate(rows):
    for x, c in enumerate(row):
        if c == "#":
            img.putpixel((x, y), (0, 0, 0))
for ext, fmt, extra in [("gif", "GIF", {}), ("png", "PNG", {}), ("jpg", "JPEG", {"quality": 95}),
                        ("jpeg", "JPEG", {"quality": 95}), ("bmp", "BMP", {}), ("tif", "TIFF", {}),
                        ("tiff", "TIFF", {}), ("ico", "ICO", {"sizes": [(16, 16)]})]:
    img.save(folder + "/pic." + ext, fmt, **extra)
)";
    vortest::WriteFile(dir / "make.py", script);
    QProcess py;
    py.start("/usr/bin/python3", {Q(dir / "make.py"), Q(dir.Path())});
    ASSERT_TRUE(py.waitForFinished(vortest::kPeerWaitMs));
    // A Python without Pillow ends with a non-zero code and skips the test, whereas a script that
    // hangs fails it just above.
    if (py.exitCode() != 0)
        GTEST_SKIP() << "Pillow could not write the pictures: " << py.readAllStandardError().toStdString();

    const std::vector<std::string> half = {"################", "####........####", "##..########..##",
                                           "##..##....##..##", "##..##....##..##", "##..########..##",
                                           "####........####", "################"};
    std::vector<std::string> rows = half;
    rows.insert(rows.end(), half.begin(), half.end());
    TRastrelParams params;
    params.UsePolygons = true;
    const std::string expected = Expected(rastreltest::Picture(rows), params);
    for (const char* ext : {"gif", "png", "jpg", "jpeg", "bmp", "tif", "tiff", "ico"}) {
        const fs::path in = dir / (std::string("pic.") + ext);
        const TRun run = RunRastrel({Q(in), Q(dir / "pic.cif"), "1", "0", "127", "200"}, dir / "config");
        EXPECT_EQ(run.exitCode, 0) << ext << ": " << run.errors;
        EXPECT_EQ(vortest::ReadFile(dir / "pic.cif"), expected) << ext;
    }
}

// klayout reads the CIF with exactly the black area in both modes.
TEST_F(RastrelBatch, KlayoutReadsTheBlackArea)
{
    const QString klayout = QStandardPaths::findExecutable("klayout");
    if (klayout.isEmpty())
        GTEST_SKIP() << "klayout is not installed";
    std::mt19937 rng(11);
    QImage picture(60, 40, QImage::Format_RGB888);
    long long black = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x) {
            // The ring is 10 by 10 pixels with a 4 by 4 hole, so 84 are black, and it guarantees
            // an area with a hole. The rest of the 16 by 16 corner stays white to keep the noise
            // from touching it. Elsewhere about 55 pixels in 100 are black.
            const bool ring = x >= 5 && x < 15 && y >= 5 && y < 15 && !(x >= 8 && x < 12 && y >= 8 && y < 12);
            const bool on = ring || (!(x < 16 && y < 16) && rng() % 100 < 55);
            black += on;
            picture.setPixel(x, y, on ? qRgb(20, 20, 20) : qRgb(230, 230, 230));
        }
    ASSERT_TRUE(picture.save(Q(dir / "noise.bmp")));
    // total adds the area of each shape by itself and merged counts covered ground once.
    // Overlapping shapes push total above merged, and a gap lowers both, so the two are checked
    // separately.
    const std::string script = R"(
import pya
layout = pya.Layout()
layout.read(cif)
total = 0
merged = pya.Region()
for top in layout.top_cells():
    for li in layout.layer_indexes():
        r = pya.Region(top.begin_shapes_rec(li))
        for p in r.each():
            total += p.area()
        merged += r
print("%d %d %.6f" % (total, merged.merged().area(), layout.dbu))
)";
    vortest::WriteFile(dir / "area.py", script);
    for (const char* mode : {"0", "200"}) {
        const TRun run = RunRastrel({Q(dir / "noise.bmp"), Q(dir / "noise.cif"), "3", "0", "127", mode}, dir / "config");
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        vortest::PeerRun peer;
        peer.program = klayout.toStdString();
        peer.arguments = {"-b", "-rd", "cif=" + (dir / "noise.cif").string(), "-r", (dir / "area.py").string()};
        peer.inputs = {dir / "noise.cif", dir / "area.py"};
        const vortest::PeerResult k = vortest::RunPeerCached(peer);
        ASSERT_TRUE(k.finished);
        ASSERT_EQ(k.exitCode, 0) << k.err;
        const QStringList out = QString::fromStdString(k.out).trimmed().split(' ');
        ASSERT_EQ(out.size(), 3) << out.join(' ').toStdString();
        const double dbu = out[2].toDouble();
        // klayout gives areas in squared database units, so the pixel edge is converted first.
        // With a dbu of 0.001 a 3 um pixel is 3000 units wide and counts 9000000. Rounding before
        // the product keeps division errors out of it.
        const long long perPixel = std::llround(3.0 / dbu) * std::llround(3.0 / dbu);
        EXPECT_EQ(out[0].toLongLong(), black * perPixel) << "mode " << mode;
        EXPECT_EQ(out[1].toLongLong(), black * perPixel) << "mode " << mode;
    }
}

// Reading a file of 100,000 labels (100 cells of 1,000 texts on ten layers,
// at two angles, placed once each in a top cell), as GDS-II and as OASIS,
// through the layout's load, beside klayout's read of the same files:
//     bench_labelread [KLAYOUT]
// Each time is the median of five reads after one (klayout's is taken inside
// its process, without its start). Without klayout (not given and not on the
// path) only our times are printed. `record_bytes` is what the records of the
// read layout take, per record.

#include "foundation/KtProgramInfo.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/formats/stream/GDSFormat.h"

#include <QApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kCells = 100;
constexpr int kLabelsPerCell = 1000;

// Builds a GDS-II stream in memory. The static helpers encode a payload and Rec appends it behind
// its header, so the order of the Rec calls is the order of the records in the file.
struct TGds {
    std::string bytes;
    void Rec(int type, int datatype, const std::string& data = {})
    {
        uint8_t h[4];
        // The size passed is that of the payload alone, without the four header bytes.
        GDSRecordHeader(type, datatype, static_cast<unsigned>(data.size()), h);
        bytes.append(reinterpret_cast<const char*>(h), 4);
        bytes += data;
    }
    static std::string I2(std::initializer_list<int> v)
    {
        std::string s;
        for (int x : v) {
            uint8_t b[2];
            EncodeGDSint2(x, b);
            s.append(reinterpret_cast<const char*>(b), 2);
        }
        return s;
    }
    static std::string I4(std::initializer_list<double> v)
    {
        std::string s;
        for (double x : v) {
            uint8_t b[4];
            EncodeGDSint4(x, b);
            s.append(reinterpret_cast<const char*>(b), 4);
        }
        return s;
    }
    static std::string R8(std::initializer_list<double> v)
    {
        std::string s;
        for (double x : v) {
            uint8_t b[8];
            EncodeGDSreal8(x, b);
            s.append(reinterpret_cast<const char*>(b), 8);
        }
        return s;
    }
};

std::string LabelFile()
{
    TGds g;
    // Twelve values, two timestamps of six each, as BGNLIB and BGNSTR take them. They are
    // constant, so each run writes the same bytes.
    const std::string date = TGds::I2({2026, 1, 1, 0, 0, 0, 2026, 1, 1, 0, 0, 0});
    g.Rec(grHEADER, gdInt2, TGds::I2({600}));
    g.Rec(grBGNLIB, gdInt2, date);
    g.Rec(grLIBNAME, gdAscii, GDSTextData("labels"));
    // A database unit is 0.001 user units and 1e-9 m, so coordinates count nanometres: a step of
    // 500 below is 0.5 um.
    g.Rec(grUNITS, gdReal8, TGds::R8({0.001, 1e-9}));
    for (int c = 0; c < kCells; ++c) {
        g.Rec(grBGNSTR, gdInt2, date);
        g.Rec(grSTRNAME, gdAscii, GDSTextData("cell" + std::to_string(c)));
        for (int i = 0; i < kLabelsPerCell; ++i) {
            g.Rec(grTEXT, gdNone);
            g.Rec(grLAYER, gdInt2, TGds::I2({i % 10}));
            g.Rec(grTEXTTYPE, gdInt2, TGds::I2({i % 3}));
            // Every odd label is turned by 90 degrees and scaled to 0.2. The format wants STRANS
            // ahead of MAG and ANGLE, and all three ahead of XY. As the layer is i % 10, odd
            // layers hold the turned labels and even layers the plain ones.
            if (i % 2) {
                g.Rec(grSTRANS, gdBitArray, TGds::I2({0}));
                g.Rec(grMAG, gdReal8, TGds::R8({0.2}));
                g.Rec(grANGLE, gdReal8, TGds::R8({90}));
            }
            // Forty labels to a row and 25 rows: label 999 lies at (39 * 500, 24 * 700) = (19500,
            // 16800), within the 30000 pitch at which the top cell places the cells.
            g.Rec(grXY, gdInt4, TGds::I4({(i % 40) * 500.0, (i / 40) * 700.0}));
            // Cell and label number make each text different, such as net_3_17, so no string
            // repeats in the file.
            g.Rec(grSTRING, gdAscii, GDSTextData("net_" + std::to_string(c) + "_" + std::to_string(i)));
            g.Rec(grENDEL, gdNone);
        }
        g.Rec(grENDSTR, gdNone);
    }
    g.Rec(grBGNSTR, gdInt2, date);
    g.Rec(grSTRNAME, gdAscii, GDSTextData("TOP"));
    for (int c = 0; c < kCells; ++c) {
        g.Rec(grSREF, gdNone);
        g.Rec(grSNAME, gdAscii, GDSTextData("cell" + std::to_string(c)));
        // Ten cells to a row; cell 57 goes to (210000, 150000).
        g.Rec(grXY, gdInt4, TGds::I4({(c % 10) * 30000.0, (c / 10) * 30000.0}));
        g.Rec(grENDEL, gdNone);
    }
    g.Rec(grENDSTR, gdNone);
    g.Rec(grENDLIB, gdNone);
    // Fills up with zero bytes after ENDLIB; the count follows from the size reached so far, so
    // this has to come last.
    g.bytes += std::string(GDSPadding(g.bytes.size()), '\0');
    return g.bytes;
}

// Sorts its own copy of the values and takes the middle one, the third of five. The list must not
// be empty.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Loads the file six times and returns the median of the last five in seconds, or -1 as soon as a
// load fails. The two counts are those of the latest successful load.
double OurRead(const std::string& file, uint64_t* records, uint64_t* words)
{
    std::vector<double> times;
    for (int run = 0; run < 6; ++run) {
        // A fresh layout for each run; making and destroying it falls outside the measured time.
        TQ5Layout layout;
        const auto start = std::chrono::steady_clock::now();
        if (!layout.LoadFile(file, 0)) {
            std::fprintf(stderr, "%s does not load\n", file.c_str());
            return -1;
        }
        // Taken before the counting below, which is no part of the read.
        const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        *records = layout.TotalNumObjects(false);
        *words = 0;
        for (const TQ5Symbol* s = layout.Symbols; s; s = s->Next)
            *words += s->Records().Data() ? s->Records().Used() : 0;
        if (run > 0)
            times.push_back(t);
    }
    return Median(times);
}

// klayout's medians for the files, in their order; empty when it fails.
std::vector<double> KlayoutReads(const QString& klayout, const QString& folder, const QStringList& files)
{
    const QString script = folder + "/read.py";
    // The stream is a temporary, closed at the end of the statement, so the script is complete on
    // disk before klayout starts. The script measures as OurRead does: six reads into fresh
    // layouts, the first dropped, the middle one of the rest printed.
    std::ofstream(script.toStdString()) << "import pya, time\n"
                                           "for path in paths.split('\\n'):\n"
                                           "    times = []\n"
                                           "    for run in range(6):\n"
                                           "        ly = pya.Layout()\n"
                                           "        t = time.perf_counter()\n"
                                           "        ly.read(path)\n"
                                           "        times.append(time.perf_counter() - t)\n"
                                           "    times = sorted(times[1:])\n"
                                           "    print('TIME %.6f' % times[len(times) // 2])\n";
    QProcess p;
    // The paths travel as one script variable, joined by newlines, which the script splits again.
    // No shell is involved, so the newlines arrive unchanged.
    p.start(klayout, {"-b", "-rd", "paths=" + files.join('\n'), "-r", script});
    p.waitForFinished(600000);
    std::vector<double> out;
    // Only the marked lines count; other output of klayout is passed over.
    for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split('\n'))
        if (line.startsWith("TIME "))
            out.push_back(line.mid(5).toDouble());
    return out;
}

} // namespace

static const char* const kUsage =
    "Usage: bench_labelread [KLAYOUT]\n"
    "Reads 100,000 labels as GDS-II and as OASIS, beside klayout.\n";

int main(int argc, char** argv)
{
    if (const int status = KtDeveloperOptions(argc, argv, "bench_labelread", kUsage); status >= 0)
        return status;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString gds = dir.path() + "/labels.gds", oas = dir.path() + "/labels.oas";
    const std::string bytes = LabelFile();
    std::ofstream(gds.toStdString(), std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // findExecutable returns an empty string when nothing is found, and that turns off both the
    // OASIS file and the comparison below.
    const QString klayout = argc > 1 ? QString(argv[1]) : QStandardPaths::findExecutable("klayout");
    QStringList files = {gds};
    if (!klayout.isEmpty()) {
        // The OASIS file is klayout's own conversion of the GDS-II file.
        const QString convert = dir.path() + "/convert.py";
        std::ofstream(convert.toStdString()) << "import pya\nly = pya.Layout()\nly.read(src)\nly.write(dst)\n";
        // Waits for the conversion to end, so the reads below do not compete with it.
        QProcess::execute(klayout, {"-b", "-rd", "src=" + gds, "-rd", "dst=" + oas, "-r", convert});
        files << oas;
    }
    const std::vector<double> peer =
        klayout.isEmpty() ? std::vector<double>() : KlayoutReads(klayout, dir.path(), files);
    for (int i = 0; i < files.size(); ++i) {
        uint64_t records = 0, words = 0;
        const double ours = OurRead(files[i].toStdString(), &records, &words);
        // The record store is counted in words of 8 bytes, hence the factor: 500 words in 100
        // records would print 40.0. Without records the figure is 0 instead of a division by zero.
        std::printf("%s labels=%d records=%llu record_bytes=%.1f ours=%.4f s", i == 0 ? "GDS-II" : "OASIS ",
                    kCells * kLabelsPerCell, static_cast<unsigned long long>(records),
                    records ? 8.0 * static_cast<double>(words) / static_cast<double>(records) : 0.0, ours);
        // The peer times match the files by position and can be fewer than the files. A ratio
        // above 1 means that our read took longer.
        if (static_cast<size_t>(i) < peer.size())
            std::printf(" klayout=%.4f s ratio=%.2f", peer[i], ours / peer[i]);
        std::printf("\n");
    }
    return 0;
}

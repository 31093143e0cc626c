// The CIF reader and writer: the dialect read as specified, the writer's
// units and structure, round trips, the worker pool and cancelling, and
// files that must never be left half-written.
#include "components/KtFileDialog.h"
#include "core/document/Q5Engine.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/document/SymbolWalks.h"
#include "core/formats/stream/FormatHost.h"
#include "core/formats/stream/OpenCIF.h"
#include "core/formats/stream/SaveCIF.h"
#include "core/objects/DpBox.h"
#include "core/objects/DpCircle.h"
#include "core/objects/DpPoly.h"
#include "core/objects/DpRPoly.h"
#include "core/objects/DpRect.h"
#include "core/objects/DpRing.h"
#include "core/objects/DpScript.h"
#include "core/objects/DpSnapNode.h"
#include "core/objects/DpSymbol.h"
#include "core/objects/DpWire.h"
#include "core/objects/VorMatrix.h"
#include "foundation/KtLayer.h"

#include "common/BoxTexts.h"
#include "common/TestSupport.h"

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <map>
#include <set>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <malloc.h>
#include <cstring>
#include <sys/resource.h>
#include <thread>
#include <tuple>

namespace fs = std::filesystem;

namespace {

std::vector<std::string> Texts(const TFormatHost& host)
{
    std::vector<std::string> out;
    for (const auto& m : host.Messages())
        out.push_back(m.text);
    return out;
}

struct TRead {
    std::unique_ptr<TQ5Layout> layout = std::make_unique<TQ5Layout>();
    TFormatHost host;
    bool ok = false;
    bool incomplete = false;
    bool counted = false;
};

// Reads CIF text through a file; pool -1 keeps the default pool; `inlineBytes`
// -1 keeps the default size below which bodies stay on the parser thread.
std::unique_ptr<TRead> ReadText(const std::string& text, int pool = -1, int options = 0, int64_t inlineBytes = -1)
{
    vortest::TempDir dir;
    const fs::path file = dir / "in.cif";
    vortest::WriteFile(file, text);
    auto r = std::make_unique<TRead>();
    r->layout->Clear();
    TOpenCIF reader(r->layout.get(), file.string(), options, &r->host);
    if (pool >= 0)
        reader.NumSlots = pool;
    if (inlineBytes >= 0)
        reader.InlineBodyBytes = inlineBytes;
    r->ok = reader.Read();
    r->incomplete = reader.Incomplete();
    r->counted = reader.PlacementsCounted();
    return r;
}

std::vector<const TVorObject*> Records(const TQ5Symbol* s)
{
    std::vector<const TVorObject*> out;
    for (const TVorObject* r = s ? s->GetObjectList() : nullptr; r; r = r->NextObject())
        out.push_back(r);
    return out;
}

// The symbols of a layout with their records as raw words, for equality.
std::vector<std::pair<std::string, std::vector<uint64_t>>> Dump(const TQ5Layout& layout)
{
    std::vector<std::pair<std::string, std::vector<uint64_t>>> out;
    for (const TQ5Symbol* s = layout.Symbols; s; s = s->Next) {
        std::vector<uint64_t> words;
        for (const TVorObject* r : Records(s))
            words.insert(words.end(), r->Words(), r->Words() + r->Length());
        out.push_back({std::to_string(s->Index) + " " + s->Name, words});
    }
    return out;
}

std::string SaveText(TQ5Layout* layout, const fs::path& file, TFormatHost* host = nullptr, bool noExt = false)
{
    TKtFileDialog dialog(nullptr);
    dialog.FileName = file.string();
    dialog.NoVorantExtensions = noExt;
    TFormatHost own;
    TSaveCIF writer(layout, &dialog, host ? host : &own);
    EXPECT_TRUE(writer.Save());
    return vortest::ReadFile(file);
}

} // namespace

TEST(CIFReader, BoxLayerAndUnits)
{
    auto r = ReadText("L L1; B 100 100 0 0; L L3D2; DS 1 1 10; 9 cell; L L1; B 10 20 5 5; DF; C 1; E");
    ASSERT_TRUE(r->ok);
    EXPECT_TRUE(Texts(r->host).empty());
    const TQ5Layer* l1 = r->layout->Layers;
    ASSERT_NE(l1, nullptr);
    EXPECT_EQ(l1->LayerNumber, 1);
    EXPECT_EQ(l1->ShortName, "L1");
    const TQ5Layer* l3 = l1->Next;
    ASSERT_NE(l3, nullptr);
    EXPECT_EQ(l3->LayerNumber, 3);
    EXPECT_EQ(l3->Datatype, 2);

    const auto top = Records(r->layout->FindSymbol(-1));
    ASSERT_EQ(top.size(), 2u);
    ASSERT_EQ(top[0]->Kind(), okRect);
    double v[4];
    static_cast<const TDpRect*>(top[0])->GetData(v);
    EXPECT_DOUBLE_EQ(v[0], -500);
    EXPECT_DOUBLE_EQ(v[3], 500);
    // DS 1 1 10: one unit is one nanometre.
    const auto cell = Records(r->layout->FindSymbol(1));
    ASSERT_EQ(cell.size(), 1u);
    static_cast<const TDpRect*>(cell[0])->GetData(v);
    EXPECT_DOUBLE_EQ(v[0], 0);
    EXPECT_DOUBLE_EQ(v[1], -5);
    EXPECT_DOUBLE_EQ(v[2], 10);
    EXPECT_DOUBLE_EQ(v[3], 15);
}

TEST(CIFReader, CallTransformationsInOrder)
{
    auto r = ReadText("DS 5; 9 a; DF; C 5 MX R 0 1 T 100 0; C 5 T 10 - 20;");
    ASSERT_TRUE(r->ok);
    const auto top = Records(r->layout->FindSymbol(-1));
    ASSERT_EQ(top.size(), 2u);
    TVorMatrix m = static_cast<const TDpSymbol*>(top[0])->GetMatrix();
    double xy[2] = {1000, 0};
    m.Transform(xy, 1);
    EXPECT_NEAR(xy[0], 1000, 1e-9);
    EXPECT_NEAR(xy[1], -1000, 1e-9);
    m = static_cast<const TDpSymbol*>(top[1])->GetMatrix();
    EXPECT_DOUBLE_EQ(m.dx, 100);
    EXPECT_DOUBLE_EQ(m.dy, -200);
}

TEST(CIFReader, FlashRulesFollowTheVersion)
{
    double v[3];
    auto circle = ReadText("(Ostrada Pro); L L1; R 200 0 0;");
    auto c = Records(circle->layout->FindSymbol(-1));
    ASSERT_EQ(c.size(), 1u);
    static_cast<const TDpCircle*>(c[0])->GetData(v);
    EXPECT_DOUBLE_EQ(v[2], 2000);

    auto plain = ReadText("L L1; R 200 0 0;");
    c = Records(plain->layout->FindSymbol(-1));
    static_cast<const TDpCircle*>(c[0])->GetData(v);
    EXPECT_DOUBLE_EQ(v[2], 1000);

    auto old = ReadText("(CIF written by Vorant 2.3); L L1; R 200 0 0; R 100 0 0;");
    c = Records(old->layout->FindSymbol(-1));
    ASSERT_EQ(c.size(), 1u);
    ASSERT_EQ(c[0]->Kind(), okRing);
    const auto* ring = static_cast<const TDpRing*>(c[0]);
    double g[6];
    ring->GetData(g);
    EXPECT_DOUBLE_EQ(g[2] - g[0], 750);
    EXPECT_DOUBLE_EQ(ring->GetWidth(), 500);

    auto current = ReadText("(CIF written by Vorant 6.1); L L1; R 200 0 0; R 100 0 0;");
    c = Records(current->layout->FindSymbol(-1));
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[0]->Kind(), okCircle);
    EXPECT_EQ(c[1]->Kind(), okCircle);
}

TEST(CIFReader, NineErrorsShownAndReadingGoesOn)
{
    std::string text = "L L1;";
    for (int i = 0; i < 12; ++i)
        text += " X 1 2;";
    text += " B 10 10 0 0;";
    auto r = ReadText(text);
    EXPECT_TRUE(r->ok);
    const auto texts = Texts(r->host);
    ASSERT_EQ(texts.size(), 9u);
    EXPECT_EQ(texts[0], "Syntax error.\nStatement: 2\nX 1 2;");
    EXPECT_EQ(Records(r->layout->FindSymbol(-1)).size(), 1u);
}

// A comment need not end with ";": the statement that follows it is read,
// also in a definition, as klayout reads it.
TEST(CIFReader, StatementRightAfterACommentIsRead)
{
    const std::string text = "(first) L L1; (a) B 10 10 0 0; (b)\nB 10 10 20 0; (c (nested)) B 10 10 40 0;\n"
                             "(d) ; B 10 10 60 0; (e);B 10 10 80 0;\nDS 1; (f) L L2; (g) B 4 4 0 0; DF; C 1;\nE\n";
    vortest::TempDir dir;
    vortest::WriteFile(dir / "comments.cif", text);
    vortest::BoxTexts boxes;
    TQ5Layout layout;
    ASSERT_TRUE(layout.LoadFile((dir / "comments.cif").string(), 0));
    EXPECT_TRUE(boxes.texts.empty()) << QString::fromStdU16String(boxes.texts[0]).toStdString();
    EXPECT_FALSE(layout.Incomplete);
    EXPECT_EQ(Records(layout.FindSymbol(-1)).size(), 6u);
    ASSERT_NE(layout.FindSymbol(1), nullptr);
    EXPECT_EQ(Records(layout.FindSymbol(1)).size(), 1u);
    ASSERT_NE(layout.GetLayer(u"L2"), nullptr);
}

// The layout's unit travels in a comment at the top level; a file without
// it, a value that is no length and the comment inside a definition leave
// the layout at 1 nm, and the rest of the file is read as before.
TEST(CIFReader, TheLayoutsUnitComment)
{
    struct Case { const char* text; double unit; };
    for (const Case c : {Case{"(CIF written by Vorant 6.1);\n(VorDatabaseUnit 1e-12);\nL L1; B 10 10 0 0; E", 1e-12},
                         Case{"(made by hand); (VorDatabaseUnit 5e-10); L L1; B 10 10 0 0; E", 5e-10},
                         Case{"L L1; B 10 10 0 0; E", 1e-9},
                         Case{"(a); (VorDatabaseUnit -1); L L1; B 10 10 0 0; E", 1e-9},
                         Case{"(a); (VorDatabaseUnit x); L L1; B 10 10 0 0; E", 1e-9},
                         Case{"(a); DS 1; (VorDatabaseUnit 1e-12); L L1; B 10 10 0 0; DF; L L1; B 10 10 0 0; E",
                              1e-9}}) {
        const auto r = ReadText(c.text);
        EXPECT_TRUE(r->ok) << c.text;
        EXPECT_EQ(r->layout->DatabaseUnit, c.unit) << c.text;
        EXPECT_TRUE(r->host.Messages().empty()) << c.text;
        EXPECT_FALSE(Records(r->layout->FindSymbol(-1)).empty()) << c.text;
    }
}

TEST(CIFReader, DuplicateNumbersAndNames)
{
    auto r = ReadText("DS 1; 9 a; DF; DS 1; 9 a; DF; DS 2; 9 a; DF;");
    ASSERT_TRUE(r->ok);
    ASSERT_NE(r->layout->FindSymbol(268435456), nullptr);
    EXPECT_EQ(r->layout->FindSymbol(268435456)->Name, "a_1");
    EXPECT_EQ(r->layout->FindSymbol(2)->Name, "a_2");
    EXPECT_EQ(Texts(r->host), std::vector<std::string>{"Syntax error: Duplicate symbol numbers were detected in DS "
                                                       "statements.\nSome symbols were given a new unique number."});
}

// A definition whose number or name is taken: the number moves on, the
// name takes a suffix; a generated name that is taken drops the definition,
// as does an automatic symbol, which still counts for the renumbering.
TEST(CIFReader, TakenNumbersAndNamesOfEveryKind)
{
    const std::string renumbered = "Syntax error: Duplicate symbol numbers were detected in DS statements.\nSome "
                                   "symbols were given a new unique number.";
    const struct {
        std::string text;
        std::vector<std::string> symbols;
        bool renumbered;
    } cases[] = {
        {"DS 1; 9 Symbol2; DF; DS 2; DF; DS 3; DF;", {"1 Symbol2", "3 Symbol3"}, false},
        {"DS 1; 9 a; DF; DS 1; 9 $VorAuto1; DF; DS 2; 9 $VorAuto2; DF;", {"1 a"}, true},
        {"DS 3; 9 $Q5Auto7; DF; DS 3; 9 $Q5Auto8; DF;", {"3 Q5Symbol3", "268435456 Q5Symbol268435456"}, true},
        {"DS 4; 9 Q5Symbol5; DF; DS 5; 9 $Q5Auto; DF; DS 6; 9 $Q5Auto; DF;", {"4 Q5Symbol5", "6 Q5Symbol6"}, false},
        {"(Vorant 5.10); DS 5; 9 $Q5Auto; DF; DS 6; 9 b; DF;", {"6 b"}, false},
        {"DS 7; 9 c; DF; DS 8; 9 c; DF; DS 7; 9 c_1; DF;", {"7 c", "8 c_1", "268435456 c_1_1"}, true},
    };
    for (const auto& c : cases) {
        auto r = ReadText(c.text);
        ASSERT_TRUE(r->ok) << c.text;
        std::vector<std::string> symbols;
        for (const TQ5Symbol* s = r->layout->Symbols; s; s = s->Next)
            if (s->Index >= 0)
                symbols.push_back(std::to_string(s->Index) + " " + s->Name);
        EXPECT_EQ(symbols, c.symbols) << c.text;
        const auto texts = Texts(r->host);
        EXPECT_EQ(std::count(texts.begin(), texts.end(), renumbered), c.renumbered ? 1 : 0) << c.text;
    }
}

TEST(CIFReader, BoundedInput)
{
    struct {
        const char* text;
        const char* message;
    } const cases[] = {
        {"DS 1; 9 a; DF; C 1 R 0 0;", "Syntax error.\nStatement: 4\nC 1 R 0 0;"},
        {"L L1; B 99999999999999999999 1 0 0;",
         "Unexpected end of box statement# 2\nLength of box expected"},
        {"B 1 1 0 0;", "Missing layer specification.\nStatement: 1\nB 1 1 0 0;"},
        {"DF;", "Unexpected DF statement.\nStatement: 1"},
        {"DS 1; DS 2; DF;", "Nested symbol definition.\nStatement: 2\nDS 2;"},
        {"DS; B 1 1 1 1; DF;", "Missing symbol number in DS statement# 1"},
        {"DS 1 0 2; DF;", "Invalid scaling factor in DS statement# 1"},
        {"DS 7 -40 2; L L1; B 1 1 1 1; DF;", "The scale factor of symbol 7 is not positive."},
        {"DS 7 40 -2; DF;", "The scale factor of symbol 7 is not positive."},
        {"L L1; (Q5Ring 1 2 3);", "Unexpected end of ring statement# 2\nCoordinate value expected"},
        {"L L1; (VorRing 10 0 0);", "Unexpected end of ring statement# 2\nRadius of ring expected"},
    };
    for (const auto& c : cases) {
        auto r = ReadText(c.text);
        EXPECT_TRUE(r->ok) << c.text;
        const auto texts = Texts(r->host);
        ASSERT_FALSE(texts.empty()) << c.text;
        EXPECT_EQ(texts[0], c.message) << c.text;
    }
    // A text length beyond its comment takes only what the comment holds.
    auto text = ReadText("L L1; (VorText 0 0 0 10 5000 ab);");
    EXPECT_TRUE(text->ok);
    ASSERT_EQ(Records(text->layout->FindSymbol(-1)).size(), 1u);
}

// A regular polygon's comment whose node count the record refuses, or that
// gives none, leaves the polygon behind it as the shape; a count it takes
// is held within the reader's limits and the polygon stands aside.
TEST(CIFReader, RegularPolygonCommentsWithBadCounts)
{
    struct {
        const char* count;
        int nodes;   // of the regular polygon read; 0: the polygon was read
        const char* message;
    } const cases[] = {
        {"-5", 0, nullptr},
        {"-1", 0, nullptr},
        // Below int's range, where a narrowed count would turn positive.
        {"-4294967291", 0, nullptr},
        {"-9223372036854775807", 0, nullptr},
        {"0", 0, nullptr},
        // Digits that end before the number does: no whole count.
        {"1e309", 0, nullptr},
        {"2.5", 0, nullptr},
        {"1", 1, nullptr},
        {"6", 6, nullptr},
        {"4294967302", 7200, nullptr},
        {"9223372036854775807", 7200, nullptr},
        {"six", 0, "Unexpected end of regular polygon statement# 3\nRegular polygon number of nodes expected"},
        {"", 0, "Unexpected end of regular polygon statement# 3\nRegular polygon number of nodes expected"},
    };
    for (const auto& c : cases) [&] {
        SCOPED_TRACE(c.count);
        auto r = ReadText(std::string("DS 1 1 1;\nL L1;\n(Q5RPoly 0 0 1000 0 ") + c.count +
                          ");\nP 1000 0 500 866 -500 866 -1000 0 -500 -866 500 -866;\nB 10 10 5000 5000;\nDF;\n"
                          "C 1;\nE\n");
        EXPECT_TRUE(r->ok);
        EXPECT_EQ(Texts(r->host), c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{});
        const std::vector<const TVorObject*> records = Records(r->layout->FindSymbol(1));
        ASSERT_EQ(records.size(), 2u);
        EXPECT_EQ(records[1]->Kind(), okRect);
        if (c.nodes == 0) {
            ASSERT_EQ(records[0]->Kind(), okPoly);
            EXPECT_EQ(static_cast<const TDpPoly*>(records[0])->GetNumPoints(), 6u);
        } else {
            ASSERT_EQ(records[0]->Kind(), okRPoly);
            EXPECT_EQ(static_cast<const TDpRPoly*>(records[0])->GetNumNodes(), c.nodes);
        }
    }();
}

// Past the bound on the objects of one load the parser and its workers stop,
// the definitions read so far are closed as usual and the layout is kept,
// marked incomplete, with the text said once.
TEST(CIFReader, ObjectBoundStopsParserAndWorkers)
{
    std::string text;
    for (int d = 1; d <= 3; ++d) {
        text += "DS " + std::to_string(d) + "; L L1;";
        for (int i = 0; i < 3000; ++i)
            text += " B 10 10 " + std::to_string(i) + " 0;";
        text += " DF;\n";
    }
    text += "L L2; B 5 5 0 0; C 1; C 2; C 3;\nE\n";
    for (int pool : {0, 2}) {
        vortest::TempDir dir;
        const fs::path file = dir / "many.cif";
        vortest::WriteFile(file, text);
        TQ5Layout layout;
        layout.Clear();
        TFormatHost host;
        TOpenCIF reader(&layout, file.string(), 0, &host);
        reader.NumSlots = pool;
        reader.ObjectLimit = 5000;
        EXPECT_TRUE(reader.Read()) << pool;
        EXPECT_TRUE(reader.Incomplete()) << pool;
        EXPECT_EQ(Texts(host), std::vector<std::string> {"The file expands to more than 5000 objects; reading stopped."})
            << pool;
        size_t made = 0;
        for (const TQ5Symbol* s = layout.Symbols; s; s = s->Next)
            made += Records(s).size();
        // Workers take their objects in batches: what one holds unused when
        // another finds the bound is not made.
        EXPECT_LE(made, 5000u) << pool;
        EXPECT_GT(made, 0u) << pool;
        if (pool == 0) {
            EXPECT_EQ(made, 5000u);
        }
    }
}

TEST(CIFReader, EmptyFileIsRefusedWithItsText)
{
    vortest::TempDir dir;
    const fs::path file = dir / "empty.cif";
    vortest::WriteFile(file, "");
    TQ5Layout layout;
    layout.Clear();
    TFormatHost host;
    TOpenCIF reader(&layout, file.string(), 0, &host);
    EXPECT_FALSE(reader.Read());
    EXPECT_EQ(Texts(host), std::vector<std::string> {"The file " + file.string() + " is empty."});
}

// A negative scale would mirror the symbol: it is refused, and the symbol
// is not made.
TEST(CIFReader, NegativeScaleMakesNoMirroredSymbol)
{
    auto r = ReadText("DS 7 -40 2; L L1; B 10 10 0 0; DF; C 7;");
    EXPECT_EQ(r->layout->FindSymbol(7), nullptr);
}

// A read short of memory keeps every record, or says so in the memory's
// words and marks the layout incomplete; never fewer records without a word,
// and never another cause's words (the file is whole). The bounds sweep from
// just above what the process maps through the window where the file's
// mapping, the parser, its workers and their bodies in turn cannot have what
// they ask. Old main took a worker's body cut short of memory for a missing
// DF, whose words the thread then could not build (std::terminate). In a
// child, whose bound dies with it.
TEST(CIFReader, AReadShortOfMemoryKeepsEverythingOrSaysSo)
{
    if (vortest::kShadowSanitizer)
        GTEST_SKIP() << "the sanitizer maps more than a bound can leave room for";
    std::string text = "L L1;\n";
    // Bodies whose record lists outgrow what the heap has spare.
    constexpr int kSymbols = 24, kBoxes = 2000;
    for (int i = 1; i <= kSymbols; ++i) {
        text += "DS " + std::to_string(i) + " 1 1;\n";
        for (int k = 0; k < kBoxes; ++k)
            text += "B 10 10 " + std::to_string(k * 20) + " " + std::to_string(i * 20) + ";\n";
        text += "DF;\n";
    }
    for (int i = 1; i <= kSymbols; ++i)
        text += "C " + std::to_string(i) + " T 0 " + std::to_string(i * 1000) + ";\n";
    text += "E\n";
    vortest::TempDir dir;
    const std::string file = (dir / "bodies.cif").string();
    vortest::WriteFile(dir / "bodies.cif", text);
    // Bodies on three workers, however small, as a large file reads.
    const auto read = [&](TQ5Layout& layout, TFormatHost& host) {
        TOpenCIF reader(&layout, file, 0, &host);
        reader.NumSlots = 3;
        reader.InlineBodyBytes = 0;
        const bool ok = reader.Read();
        return std::pair{ok, reader.Incomplete()};
    };
    const auto count = [](const TQ5Layout& layout) {
        uint64_t n = 0;
        for (const TQ5Symbol* s = layout.Symbols; s; s = s->Next)
            n += s->Records().Count();
        return n;
    };
    // The placements and the boxes.
    const uint64_t full = uint64_t{kSymbols} * (kBoxes + 1);
    // 1: fewer records without the memory's words; 2: another cause's
    // words; 3: memory said without the layout marked incomplete; 4: the
    // sweep never met the shortage; 5: not even the widest bound read all.
    EXPECT_EQ(vortest::ExitOfChild([&] {
        constexpr uint64_t kStep = 256 << 10, kWidth = uint64_t{24} << 20;
        // Blocks of a record list's size are mapped afresh, as in a process
        // that has not read before: what the earlier tests freed does not
        // hide the shortage.
        mallopt(M_MMAP_THRESHOLD, 64 << 10);
        rlimit limit{};
        getrlimit(RLIMIT_AS, &limit);
        const rlim_t unbounded = limit.rlim_cur;
        bool short_ = false, lastFull = false;
        for (uint64_t extra = 0; extra <= kWidth; extra += kStep) {
            TQ5Layout layout;
            TFormatHost host;
            limit.rlim_cur = vortest::MappedBytes() + extra;
            if (setrlimit(RLIMIT_AS, &limit) != 0)
                return 10;
            const auto [ok, incomplete] = read(layout, host);
            limit.rlim_cur = unbounded;
            if (setrlimit(RLIMIT_AS, &limit) != 0)
                return 10;
            bool memory = false;
            for (const auto& m : host.Messages()) {
                if (m.text.find("Out of memory!") == std::string::npos) {
                    std::fprintf(stderr, "at %llu bytes over: %s\n", static_cast<unsigned long long>(extra),
                                 m.text.c_str());
                    return 2;
                }
                memory = true;
            }
            const bool whole = ok && count(layout) == full;
            if (!whole && !memory)
                return 1;
            if (ok && memory && !incomplete)
                return 3;
            short_ = short_ || memory;
            lastFull = whole && !memory;
        }
        return !short_ ? 4 : !lastFull ? 5 : 0;
    }),
              0);
}

TEST(CIFReader, MissingDFKeepsObjectsAndMarksIncomplete)
{
    for (int pool : {0, 2}) {
        auto r = ReadText("DS 1; 9 open; L L1; B 10 10 0 0;", pool);
        EXPECT_TRUE(r->ok);
        EXPECT_TRUE(r->incomplete);
        EXPECT_EQ(Records(r->layout->FindSymbol(1)).size(), 1u);
        EXPECT_EQ(Texts(r->host),
                  std::vector<std::string>{"Unexpected end of file.\nMissing DF statement in symbol \"open\"."});
    }
    auto empty = ReadText("E");
    EXPECT_TRUE(empty->ok);
    EXPECT_FALSE(empty->incomplete);
    EXPECT_TRUE(Texts(empty->host).empty());
}

// A file that ends inside a statement or a comment is cut short: marked
// incomplete and said once, however many threads read the cut part, in
// the words the other readers use; what was read up to there stays.
TEST(CIFReader, AFileCutShortIsMarkedAndSaidOnce)
{
    const std::string head = "(CIF written by Vorant 6.1);\nL L1;\nB 10 10 5 5;\n";
    struct Case {
        const char* name;
        std::string text;
        const char* said;   // null: read whole
        size_t boxes;       // in the main symbol
    };
    const Case cases[] = {
        {"whole", head + "E", nullptr, 1},
        {"without its end", head, nullptr, 1},
        {"in a comment", head + "(Symbol defini", kCIFCutInComment, 1},
        {"in a layer's comment", head + "L L2; (Vorant: 2 Poly/0fe0", kCIFCutInComment, 1},
        {"in a box", head + "B 20 20 4 4", kCIFCutInStatement, 2},
        {"in a polygon", head + "P 0 0 10 0 10 10", kCIFCutInStatement, 2},
        {"in a call", head + "DS 1; B 1 1 0 0; DF; C 1 T 10 10", kCIFCutInStatement, 2},
    };
    for (const Case& c : cases)
        for (int pool : {0, 2}) {
            SCOPED_TRACE(std::string(c.name) + " pool " + std::to_string(pool));
            auto r = ReadText(c.text, pool);
            EXPECT_TRUE(r->ok);
            EXPECT_EQ(r->incomplete, c.said != nullptr);
            EXPECT_EQ(Texts(r->host), c.said ? std::vector<std::string>{c.said} : std::vector<std::string>{});
            EXPECT_EQ(Records(r->layout->FindSymbol(-1)).size(), c.boxes);
        }
    // Cut inside a definition's comment, which the parser and a worker both
    // read: one message, and the definition's own.
    for (int pool : {0, 2}) {
        auto r = ReadText(head + "DS 1; 9 open; L L1; B 10 10 0 0; (a comm", pool, 0, 0);
        EXPECT_TRUE(r->incomplete);
        EXPECT_EQ(Texts(r->host), (std::vector<std::string>{"Unexpected end of file.\nMissing DF statement in symbol "
                                                            "\"open\".",
                                                            kCIFCutInComment}));
        EXPECT_EQ(Records(r->layout->FindSymbol(1)).size(), 1u);
    }
}

namespace {

// Three hundred short symbol bodies, then thirty long ones (which go to the
// workers by default) placing the short ones, and top-level calls.
std::string ManyBodies()
{
    std::string text;
    for (int i = 1; i <= 300; ++i) {
        text += "DS " + std::to_string(i) + " 1 2; 9 s" + std::to_string(i) + "; L L" + std::to_string(i % 7) + ";";
        for (int k = 0; k < 20; ++k)
            text += " B " + std::to_string(10 + k) + " 20 " + std::to_string(i) + " " + std::to_string(k) + ";";
        text += " P 0 0 10 0 10 " + std::to_string(i) + "; W 4 0 0 5 5; DF;\n";
    }
    // Long bodies, which go to the workers by default, after the short ones.
    for (int i = 301; i <= 330; ++i) {
        text += "DS " + std::to_string(i) + "; L L1;";
        for (int k = 0; k < 1000; ++k)
            text += " B 10 10 " + std::to_string(k) + " " + std::to_string(i) + ";";
        text += " C " + std::to_string(i - 300) + "; DF;\n";
    }
    text += "L L1; C 300 T 5 5; C 1; C 330;";
    return text;
}

} // namespace

TEST(CIFReader, WorkersGiveTheSingleThreadedResult)
{
    const std::string text = ManyBodies();
    auto single = ReadText(text, 0);
    auto pooled = ReadText(text, 2, 0, 0);
    auto mixed = ReadText(text, 2);
    ASSERT_TRUE(single->ok);
    ASSERT_TRUE(pooled->ok);
    ASSERT_TRUE(mixed->ok);
    EXPECT_EQ(Dump(*single->layout), Dump(*pooled->layout));
    EXPECT_EQ(Dump(*single->layout), Dump(*mixed->layout));
    EXPECT_EQ(Texts(single->host), Texts(mixed->host));
    int layers = 0;
    for (const TQ5Layer* l = pooled->layout->Layers; l; l = l->Next)
        ++layers;
    EXPECT_EQ(layers, 7);
}

// Where no thread can be started, neither the parser's nor a worker's, the
// file is read on the caller and gives what one thread gives.
TEST(CIFReaderDeathTest, WithoutThreadsTheReadGivesTheSingleThreadedResult)
{
    if (vortest::kShadowSanitizer)
        GTEST_SKIP() << "a sanitizer reserves more address space than the bound";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::vector<std::string> texts = {ManyBodies()};
    for (const auto& entry : fs::directory_iterator(vortest::TestDataDir() / "cif"))
        texts.push_back(vortest::ReadFile(entry.path()));
    std::vector<std::unique_ptr<TRead>> single;
    for (const std::string& text : texts)
        single.push_back(ReadText(text, 0));
    EXPECT_EXIT(
        {
            if (!vortest::NoThreadStarts())
                std::exit(2);
            int differ = 0;
            for (size_t i = 0; i < texts.size(); ++i) {
                const auto pooled = ReadText(texts[i], 2, 0, 0);
                if (!pooled->ok || Dump(*pooled->layout) != Dump(*single[i]->layout) ||
                    Texts(pooled->host) != Texts(single[i]->host)) {
                    std::fprintf(stderr, "file %zu differs\n", i);
                    ++differ;
                }
            }
            std::exit(differ == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Every symbol's placed-symbol list and call count: the symbol's number,
// its calls, then each child's number and calls in list order.
std::vector<std::vector<int64_t>> Placements(const TQ5Layout& layout)
{
    std::vector<std::vector<int64_t>> out;
    for (const TQ5Symbol* s = layout.Symbols; s; s = s->Next) {
        std::vector<int64_t>& row = out.emplace_back(std::vector<int64_t>{s->Index, s->RefCount});
        for (uint32_t i = 0; i < s->NumSubsymbols; ++i) {
            row.push_back(s->Subsymbols[i].index);
            row.push_back(s->Subsymbols[i].refCount);
        }
    }
    return out;
}

// The reader keeps the placed-symbol lists, so the load counts nothing
// again: they must be what a count over the records makes, through calls
// ahead of their definition, self-calls, calls of undefined and renumbered
// symbols, variants merged into their base, and bodies cut by errors.
TEST(CIFReader, PlacedSymbolListsAreThoseOfTheRecords)
{
    // Each text with the undefined symbols it names: the bounds of a base
    // that took variants make the symbols its calls miss.
    const struct {
        std::string text;
        std::vector<std::string> undefined;
    } cases[] = {
        {"DS 1; 9 base; L L1; B 10 10 0 0; C 2; C 2 T 5 5; C 1; C 7; DF;\n"
         "DS 2; 9 leaf; L L1; B 4 4 0 0; DF;\n"
         "DS 2; 9 again; C 1; C 2; C 2; C 7; DF;\n"
         "DS 3; 9 nested; C 2; DS 4; C 1; DF;\n"
         "DS 5; 9 $Q5PSymbol1; L L1; B 1 1 0 0; C 2; C 9; C 9; DF;\n"
         "DS 6; 9 user; C 5; C 5 T 1 1; C 2; DF;\n"
         "DD 6;\n"
         "C 1; C 6; C 6; C 8;\nE\n",
         {"Symbol 8"}},
        {"DS 1; C 7; C 1; C 2; DF; DS 2; C 9; C 9; C 1; DF; DS 1; C 7; DF; C 2; C 11; E", {"Symbol 7", "Symbol 9", "Symbol 11"}},
        {"DS 1; 9 open; C 1; C 3; C 3; L L1; B 2 2 0 0;", {"Symbol 3"}},
    };
    for (const auto& c : cases) {
        for (int pool : {0, 2}) {
            auto r = ReadText(c.text, pool, 0, 0);
            ASSERT_TRUE(r->ok);
            EXPECT_TRUE(r->counted);
            const auto kept = Placements(*r->layout);
            EXPECT_TRUE(UpdateSubsymbolLists(r->layout.get()).Stored());
            EXPECT_EQ(kept, Placements(*r->layout)) << c.text << " pool " << pool;
            std::vector<std::string> undefined;
            for (const std::string& text : Texts(r->host))
                if (text.find(" is called but not defined") != std::string::npos)
                    undefined.push_back(text.substr(0, text.find(" is called")));
            EXPECT_EQ(undefined, c.undefined) << c.text;
        }
    }
    auto r = ReadText(cases[0].text);
    // The variant went into its base, with its calls.
    EXPECT_EQ(r->layout->FindSymbol(5), nullptr);
    EXPECT_NE(r->layout->FindSymbol(1)->FindSubsymbol(9), nullptr);
}

// The resident part of the mapping of `file` in this process, in kB.
long MappedKb(const fs::path& file)
{
    std::ifstream maps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    long kb = 0;
    while (std::getline(maps, line)) {
        // A mapping's line starts with its addresses in lower-case hex, its
        // fields with a capital.
        const char c = line.empty() ? 0 : line[0];
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))
            inside = line.size() >= file.string().size() &&
                     line.compare(line.size() - file.string().size(), std::string::npos, file.string()) == 0;
        else if (inside && line.rfind("Rss:", 0) == 0)
            kb += std::stol(line.substr(4));
    }
    return kb;
}

// Text once read is given back while the file is read, whether the bodies
// go to workers, with a bound on what waits for them, or stay on the parser
// thread, and whether they are long or each shorter than a page (a page then
// holds the text of several workers); the layout is the same either way.
TEST(CIFReader, ReadTextIsGivenBack)
{
    std::string longBodies = "L L1;";
    for (int k = 0; k < 20000; ++k)
        longBodies += " B 10 10 " + std::to_string(k) + " 7;";
    for (int i = 1; i <= 8; ++i) {
        longBodies += "\nDS " + std::to_string(i) + "; L L2;";
        for (int k = 0; k < 20000; ++k)
            longBodies += " B 12 10 " + std::to_string(k) + " " + std::to_string(i) + ";";
        longBodies += " DF;";
    }
    longBodies += "\nC 1; C 8;\nE\n";
    // Some 12 MB: the reader keeps the last 2 MB or so it read.
    std::string shortBodies;
    for (int i = 1; i <= 50000; ++i) {
        shortBodies += "DS " + std::to_string(i) + "; L L1;";
        for (int k = 0; k < 10; ++k)
            shortBodies += " B 10 10 " + std::to_string(20 * k) + " " + std::to_string(i) + ";";
        shortBodies += " DF;\n";
    }
    shortBodies += "C 1; C 50000;\nE\n";
    vortest::TempDir dir;
    for (const std::string* text : {&longBodies, &shortBodies}) {
        const bool shortOnes = text == &shortBodies;
        const fs::path file = dir / (shortOnes ? "short.cif" : "long.cif");
        vortest::WriteFile(file, *text);
        // The most the mapping held while the parser went on.
        struct TWatching : TFormatHost {
            fs::path file;
            long most = 0;
            void Progress(int percent, const std::string& text) override
            {
                most = std::max(most, MappedKb(file));
                TFormatHost::Progress(percent, text);
            }
        };
        const long kb = static_cast<long>(text->size() / 1024);
        std::vector<std::pair<std::string, std::vector<uint64_t>>> dumps[3];
        for (int run : {0, 1, 2}) {
            TQ5Layout layout;
            layout.Clear();
            TWatching host;
            host.file = file;
            TOpenCIF reader(&layout, file.string(), 0, &host);
            reader.NumSlots = run ? 2 : 0;
            if (run == 2)
                reader.InlineBodyBytes = 0;
            ASSERT_TRUE(reader.Read()) << run << shortOnes;
            EXPECT_TRUE(Texts(host).empty()) << run << shortOnes;
            EXPECT_LT(MappedKb(file), kb / 8) << run << shortOnes;
            // A read fault maps up to 2 MB around its page: only the larger
            // file shows what stays behind.
            if (shortOnes)
                EXPECT_LT(host.most, kb / 2) << run;
            dumps[run] = Dump(layout);
            EXPECT_EQ(Records(layout.FindSymbol(5)).size(), shortOnes ? 10u : 20000u);
        }
        EXPECT_EQ(dumps[0], dumps[1]) << shortOnes;
        EXPECT_EQ(dumps[0], dumps[2]) << shortOnes;
    }
}

TEST(CIFReader, CancelWhileWorkersRun)
{
    std::string text;
    for (int i = 1; i <= 200; ++i) {
        text += "DS " + std::to_string(i) + "; L L1;";
        for (int k = 0; k < 2000; ++k)
            text += " B 10 10 " + std::to_string(k) + " 0;";
        text += " DF;\n";
    }
    vortest::TempDir dir;
    vortest::WriteFile(dir / "big.cif", text);
    struct TCancelling : TFormatHost {
        void Progress(int percent, const std::string&) override
        {
            if (percent >= 20)
                RequestCancel();
        }
    } host;
    TQ5Layout layout;
    layout.Clear();
    bool ok = true;
    {
        TOpenCIF reader(&layout, (dir / "big.cif").string(), 0, &host);
        reader.NumSlots = 4;
        ok = reader.Read();
    }
    EXPECT_FALSE(ok);
    // Nothing runs after Read: the counts stay as they are.
    std::vector<uint64_t> counts;
    for (const TQ5Symbol* s = layout.Symbols; s; s = s->Next)
        counts.push_back(s->Records().Count());
    EXPECT_LT(counts.size(), 201u);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    size_t i = 0;
    for (const TQ5Symbol* s = layout.Symbols; s; s = s->Next)
        EXPECT_EQ(s->Records().Count(), counts[i++]);
}

TEST(CIFReader, EveryTestFileReads)
{
    for (const auto& entry : fs::directory_iterator(vortest::TestDataDir() / "cif")) {
        TQ5Layout layout;
        layout.Clear();
        TFormatHost host;
        TOpenCIF reader(&layout, entry.path().string(), 0, &host);
        EXPECT_TRUE(reader.Read()) << entry.path();
        EXPECT_TRUE(Texts(host).empty()) << entry.path() << ": " << (Texts(host).empty() ? "" : Texts(host)[0]);
        EXPECT_FALSE(reader.Incomplete()) << entry.path();
    }
}

// Layers without a colour comment take the colours of the ids they get, and
// a save through the document keeps them.
TEST(CIFReader, PlainLayersTakeTheDefaultColoursOfTheirIds)
{
    vortest::BoxTexts boxes;
    const auto colours = [](const TQ5Layout& layout) {
        std::map<std::string, std::pair<int32_t, int32_t>> out;
        for (const TQ5Layer* l = layout.Layers; l; l = l->Next)
            out[l->ShortName] = {l->FillColor, l->LineColor};
        return out;
    };
    TQ5Layout layout;
    ASSERT_TRUE(layout.LoadFile((vortest::TestDataDir() / "cif" / "npn_array16.cif").string(), 0));
    const auto read = colours(layout);
    ASSERT_EQ(read.size(), 11u);
    std::set<int32_t> distinct;
    for (const TQ5Layer* l = layout.Layers; l; l = l->Next) {
        EXPECT_EQ(l->FillColor, TQ5Layer::DefaultColor(l->Id)) << l->ShortName;
        EXPECT_EQ(l->LineColor, l->FillColor) << l->ShortName;
        distinct.insert(l->FillColor);
    }
    EXPECT_EQ(distinct.size(), 11u);

    vortest::TempDir dir;
    TKtFileDialog dialog(nullptr);
    dialog.FileName = (dir / "saved.cif").string();
    dialog.FilterIndex = 1;
    ASSERT_TRUE(layout.SaveFile(&dialog));
    TQ5Layout reopened;
    ASSERT_TRUE(reopened.LoadFile(dialog.FileName, 0));
    EXPECT_EQ(colours(reopened), read);
    EXPECT_TRUE(boxes.texts.empty());
}

TEST(CIFWriter, DefinitionHeaders)
{
    EXPECT_EQ(TSaveCIF::DefinitionHeader(3, 1000.0), "DS3 100 1;");
    EXPECT_EQ(TSaveCIF::DefinitionHeader(3, 0.1), "DS3 1 100;");
    EXPECT_EQ(TSaveCIF::DefinitionHeader(3, 10.0), "DS3 1 1;");
    EXPECT_EQ(TSaveCIF::DefinitionHeader(3, 3.0), "DS3 3 10;");
    EXPECT_EQ(TSaveCIF::DefinitionHeader(3, 25.0), "DS3 5 2;");
}

TEST(CIFWriter, RoundTripIsStable)
{
    vortest::TempDir dir;
    TQ5Layout layout;
    layout.Layers = new TQ5Layer(0, 1, 0, "Metal", 0xff, 0xff, -1, 0, true);
    layout.Layers->Next = new TQ5Layer(1, 7, 3, "Poly two", 0xff00, 0xff0000, 3, 2, false);
    TQ5Symbol* cell = layout.AddSymbol(1, "my cell");
    ASSERT_NE(cell, nullptr);
    vortest::Stored(cell->AddRectangle(0, 0, 1000, 2000, 0).Record());
    uint64_t buf[64] = {};
    auto* box = reinterpret_cast<TDpBox*>(buf);
    box->Assign(500, 500, 300, 100, 30, 1);
    vortest::Stored(cell->AddObject(vorrec::Build([r = box] { return r; })).Record());
    std::memset(buf, 0, sizeof buf);
    auto* rp = reinterpret_cast<TDpRPoly*>(buf);
    rp->Assign(0, 0, 100, 0, 6, 0);
    vortest::Stored(cell->AddObject(vorrec::Build([r = rp] { return r; })).Record());
    const double wire[] = {0, 0, 1000, 0, 1000, 1500};
    std::memset(buf, 0, sizeof buf);
    reinterpret_cast<TDpWire*>(buf)->Assign(wire, 3, 50, 1, 1);
    vortest::Stored(cell->AddObject(vorrec::Build([r = reinterpret_cast<TVorObject*>(buf)] { return r; })).Record());
    const double hx[] = {100, 2500}, hy[] = {-300};
    cell->SetGuideLines(hx, 2, hy, 1);
    TQ5Symbol* main = layout.FindSymbol(-1);
    const double poly[] = {0, 0, 10.5, 0, 10.5, 7, 0, 7};
    vortest::Stored(main->AddPoly(poly, 4, 1).Record());
    uint64_t words[TDpSymbol::kLength + 1] = {};
    auto& instance = *reinterpret_cast<TDpSymbol*>(words);
    TVorMatrix m(0, 1, -1, 0, 2000, -3000);
    instance.Assign(1, &m);
    instance.SetName(u"inst one");
    vortest::Stored(main->AddObject(vorrec::Build([r = &instance] { return r; })).Record());

    const std::string first = SaveText(&layout, dir / "a.cif");
    EXPECT_NE(first.find("9 my~cell;"), std::string::npos);
    EXPECT_NE(first.find("L L1; (Vorant: 1 Metal/0f0000ff 0f0000ff);"), std::string::npos);
    EXPECT_NE(first.find("(Q5HGuide 1 -300000);\r\n(Q5VGuide 2 100000 2500000);"), std::string::npos) << first;
    EXPECT_EQ(first.back(), 'E');

    TQ5Layout back;
    TFormatHost host;
    ASSERT_TRUE(back.LoadFile((dir / "a.cif").string(), 0));
    const TQ5Symbol* cellBack = back.FindSymbol(std::string("my cell"));
    ASSERT_NE(cellBack, nullptr);
    EXPECT_EQ(cellBack->CExtra().NumVGuides, 2u);
    EXPECT_EQ(Dump(back).size(), Dump(layout).size());
    const auto a = Records(cell), b = Records(cellBack);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i)
        EXPECT_TRUE(a[i]->IsEqual(b[i])) << i;
    const auto ta = Records(main), tb = Records(back.FindSymbol(-1));
    ASSERT_EQ(ta.size(), tb.size());
    for (size_t i = 0; i < ta.size(); ++i)
        EXPECT_TRUE(ta[i]->IsEqual(tb[i])) << i;
    const TQ5Layer* poly2 = back.LayerExists(7, 3);
    ASSERT_NE(poly2, nullptr);
    EXPECT_EQ(poly2->LongName, "Poly two");
    EXPECT_FALSE(poly2->Polarity);
    EXPECT_EQ(poly2->FillStyle, 3);

    const std::string second = SaveText(&back, dir / "b.cif");
    EXPECT_EQ(first, second);
}

TEST(CIFWriter, NonDecimalGridsReadBackAtTheirScale)
{
    for (double grid : {3.0, 4.0, 25.0}) {
        vortest::TempDir dir;
        TQ5Layout layout;
        layout.Layers = new TQ5Layer(0, 1, 0, "M", 0xff, 0xff, -1, 0, true);
        TQ5Symbol* s = layout.AddSymbol(1, "s");
        const double xy[] = {0, 0, 7 * grid, 0, 7 * grid, 13 * grid};
        vortest::Stored(s->AddPoly(xy, 3, 0).Record());
        TQ5Symbol* main = layout.FindSymbol(-1);
        uint64_t words[TDpSymbol::kLength + 1] = {};
        auto& instance = *reinterpret_cast<TDpSymbol*>(words);
        const TVorMatrix m;
        instance.Assign(1, &m);
        vortest::Stored(main->AddObject(vorrec::Build([r = &instance] { return r; })).Record());
        TQ5Engine* saved = Engine;
        TQ5Engine engine;
        engine.PolygonGrid = grid;
        Engine = &engine;
        SaveText(&layout, dir / "g.cif");
        TQ5Layout back;
        EXPECT_TRUE(back.LoadFile((dir / "g.cif").string(), 0));
        Engine = saved;
        const auto r = Records(back.FindSymbol(std::string("s")));
        ASSERT_EQ(r.size(), 1u) << grid;
        EXPECT_TRUE(r[0]->IsEqual(Records(s)[0])) << grid;
    }
}

// A box is written by its centre: the unit must hold the centre as well as
// the corners, also where a corner elsewhere already fixed the unit at the
// finest step of the coordinates, under the editor's polygon grid and when
// the layout is flattened.
TEST(CIFWriter, BoxesComeBackExactly)
{
    struct TCase {
        const char* name;
        double rect[4];
        double corner;   // a polygon corner read before the box, or after it
        bool polygonFirst;
        double grid;     // 0: no engine
        bool flatten;
    };
    const TCase cases[] = {
        {"odd nm height after an odd corner", {20000, 0, 30000, 3395}, 8751, true, 0, false},
        {"the same under a 1 nm grid", {20000, 0, 30000, 3395}, 8751, true, 1, false},
        {"box before the odd corner", {20000, 0, 30000, 3395}, 8751, false, 1, false},
        {"odd picometre width", {0.001, 0, 0.004, 3}, 0.007, true, 0, false},
        {"odd picometre width, box first", {0.001, 0, 0.004, 3}, 0.007, false, 0, false},
        {"flattened", {20000, 0, 30000, 3395}, 8751, true, 1, true},
        {"flattened, odd picometres", {0.001, 0, 0.004, 3}, 0.007, true, 0, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        vortest::TempDir dir;
        TQ5Layout layout;
        layout.Layers = new TQ5Layer(0, 1, 0, "M", 0xff, 0xff, -1, 0, true);
        TQ5Symbol* cell = layout.AddSymbol(1, "cell");
        const double poly[] = {0, 0, 0, 4375, c.corner, 4375};
        if (c.polygonFirst)
            cell->AddPoly(poly, 3, 0).Record();
        vortest::Stored(cell->AddRectangle(c.rect[0], c.rect[1], c.rect[2], c.rect[3], 0).Record());
        if (!c.polygonFirst)
            cell->AddPoly(poly, 3, 0).Record();
        uint64_t words[TDpSymbol::kLength + 1] = {};
        auto& instance = *reinterpret_cast<TDpSymbol*>(words);
        const TVorMatrix m(1, 0, 0, 1, 1000, 0);
        instance.Assign(1, &m);
        vortest::Stored(layout.FindSymbol(-1)->AddObject(vorrec::Build([r = &instance] { return r; })).Record());

        TQ5Engine* saved = Engine;
        TQ5Engine engine;
        engine.PolygonGrid = c.grid;
        Engine = c.grid > 0 ? &engine : nullptr;
        TKtFileDialog dialog(nullptr);
        dialog.FileName = (dir / "b.cif").string();
        dialog.Flatten = c.flatten;
        TFormatHost host;
        {
            TSaveCIF writer(&layout, &dialog, &host);
            EXPECT_TRUE(writer.Save());
        }
        EXPECT_TRUE(Texts(host).empty()) << Texts(host).front();
        TQ5Layout back;
        ASSERT_TRUE(back.LoadFile((dir / "b.cif").string(), 0));
        Engine = saved;

        double expected[4] = {c.rect[0], c.rect[1], c.rect[2], c.rect[3]};
        const TQ5Symbol* read = back.FindSymbol(std::string("cell"));
        if (c.flatten) {
            read = back.FindSymbol(-1);
            expected[0] += 1000;
            expected[2] += 1000;
        }
        ASSERT_NE(read, nullptr);
        std::vector<std::vector<double>> rects;
        for (const TVorObject* r : Records(read))
            if (r->Kind() == okRect) {
                double v[4];
                static_cast<const TDpRect*>(r)->GetData(v);
                rects.emplace_back(v, v + 4);
            }
        ASSERT_EQ(rects.size(), 1u);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(rects[0][i], expected[i], 1e-7) << i;
    }

    // The case as it was met: the unit becomes half a nanometre.
    vortest::TempDir dir;
    TQ5Layout layout;
    layout.Layers = new TQ5Layer(0, 1, 0, "M", 0xff, 0xff, -1, 0, true);
    TQ5Symbol* main = layout.FindSymbol(-1);
    const double poly[] = {0, 0, 0, 4375, 4375, 4375, 4375, 8750, 8751, 8750, 8751, 0};
    vortest::Stored(main->AddPoly(poly, 6, 0).Record());
    vortest::Stored(main->AddRectangle(20000, 0, 30000, 3395, 0).Record());
    const std::string text = SaveText(&layout, dir / "a.cif");
    EXPECT_NE(text.find("DS1 1 20;"), std::string::npos) << text;
    EXPECT_NE(text.find("B 20000 6790 50000 3395;"), std::string::npos) << text;
}

// Texts keep their line feeds: a label's line feed is written as it is
// inside the quotes (other readers keep it so), the old form with a
// carriage return in front reads as the line feed alone, and the editor's
// own texts come back as they were. What the label statement cannot hold
// is said once after the save.
TEST(CIFWriter, TextsComeBackAsTheyWent)
{
    vortest::TempDir dir;
    TQ5Layout layout;
    layout.Layers = new TQ5Layer(0, 1, 0, "M", 0xff, 0xff, -1, 0, true);
    TQ5Symbol* main = layout.FindSymbol(-1);
    const std::u16string labels[] = {u"one\ntwo", u"it's a \\ path", u"plain", u"a (b) ; c"};
    uint64_t buf[64] = {};
    for (size_t i = 0; i < std::size(labels); ++i) {
        std::memset(buf, 0, sizeof buf);
        auto* node = reinterpret_cast<TDpSnapNode*>(buf);
        node->AssignLabel(100.0 * static_cast<double>(i), 0, 0, labels[i].c_str(), 1.0, 0);
        vortest::Stored(main->AddObject(vorrec::Build([r = node] { return r; })).Record());
    }
    ASSERT_TRUE(main->AddText(u"first\nsecond", 1000, nullptr, nullptr, 0, 0).Record());
    TFormatHost host;
    const std::string first = SaveText(&layout, dir / "t.cif", &host);
    EXPECT_NE(first.find("94 'one\ntwo' 0 0;"), std::string::npos) << first;
    EXPECT_TRUE(Texts(host).empty());

    TQ5Layout back;
    ASSERT_TRUE(back.LoadFile((dir / "t.cif").string(), 0));
    std::vector<std::u16string> read;
    std::u16string text;
    for (const TVorObject* r : Records(back.FindSymbol(-1))) {
        if (r->Kind() == okSnapNode)
            read.push_back(static_cast<const TDpSnapNode*>(r)->Name());
        else if (r->Kind() == okScript)
            text = static_cast<const TDpScript*>(r)->Text();
    }
    EXPECT_EQ(read, std::vector<std::u16string>(std::begin(labels), std::end(labels)));
    EXPECT_EQ(text, u"first\nsecond");
    EXPECT_TRUE(SaveText(&back, dir / "again.cif") == first);

    auto old = ReadText("L L1; 94 'one\r\ntwo' 1 2; 94 \"three\r\n\" 3 4; E");
    std::vector<std::u16string> oldLabels;
    for (const TVorObject* r : Records(old->layout->FindSymbol(-1)))
        oldLabels.push_back(static_cast<const TDpSnapNode*>(r)->Name());
    EXPECT_EQ(oldLabels, (std::vector<std::u16string>{u"one\ntwo", u"three\n"}));

    // A size, an orientation or a carriage return: one notice each.
    TQ5Layout placed;
    placed.Layers = new TQ5Layer(0, 1, 0, "M", 0xff, 0xff, -1, 0, true);
    for (const auto& [angle, mag, name] : {std::tuple{90.0, 1.0, u"turned"}, {0.0, 2.5, u"large"},
                                           {0.0, -1.0, u"mirrored"}, {0.0, 1.0, u"a\r\nb"}, {0.0, 1.0, u"c\rd"}}) {
        std::memset(buf, 0, sizeof buf);
        auto* node = reinterpret_cast<TDpSnapNode*>(buf);
        node->AssignLabel(0, 0, angle, name, mag, 0);
        vortest::Stored(placed.FindSymbol(-1)->AddObject(vorrec::Build([r = node] { return r; })).Record());
    }
    TFormatHost notices;
    SaveText(&placed, dir / "p.cif", &notices);
    EXPECT_EQ(Texts(notices),
              (std::vector<std::string>{"3 labels have a size or an orientation, which the CIF file cannot hold: they "
                                        "are written upright at the standard size.",
                                        "2 texts hold carriage returns, which the CIF file cannot hold: they are "
                                        "left out, and each line ends with its line feed."}));
}

TEST(CIFWriter, FailedWriteLeavesTheOldFile)
{
    vortest::TempDir dir;
    const fs::path target = dir / "keep.cif";
    vortest::WriteFile(target, "old contents");
    TQ5Layout layout;
    layout.Layers = new TQ5Layer(0, 1, 0, "M", 0xff, 0xff, -1, 0, true);
    TQ5Symbol* main = layout.FindSymbol(-1);
    for (int i = 0; i < 20000; ++i)
        main->AddRectangle(i * 10, 0, i * 10 + 5, 5, 0).Record();
    // Writes past 64 KiB fail, as on a full disk.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old;
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    small.rlim_cur = 65536;
    setrlimit(RLIMIT_FSIZE, &small);
    TKtFileDialog dialog(nullptr);
    dialog.FileName = target.string();
    TFormatHost host;
    bool saved;
    {
        TSaveCIF writer(&layout, &dialog, &host);
        saved = writer.Save();
    }
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_FALSE(saved);
    EXPECT_EQ(vortest::ReadFile(target), "old contents");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);
}

TEST(CIFWriter, OneLayerExport)
{
    vortest::TempDir dir;
    TQ5Layout layout;
    layout.Layers = new TQ5Layer(0, 1, 0, "A", 0xff, 0xff, -1, 0, true);
    layout.Layers->Next = new TQ5Layer(1, 2, 0, "B", 0xff, 0xff, -1, 0, true);
    TQ5Symbol* main = layout.FindSymbol(-1);
    vortest::Stored(main->AddRectangle(0, 0, 10, 10, 0).Record());
    vortest::Stored(main->AddRectangle(0, 0, 20, 20, 1).Record());
    TKtFileDialog dialog(nullptr);
    dialog.FileName = (dir / "one.cif").string();
    TFormatHost host;
    TSaveCIF writer(&layout, &dialog, &host);
    ASSERT_TRUE(writer.Save(1));
    const std::string text = vortest::ReadFile(dir / "one.cif");
    EXPECT_EQ(text.find("L L1"), std::string::npos);
    EXPECT_NE(text.find("L L2; (Vorant: 2 B/"), std::string::npos);
    EXPECT_EQ(text.find("B 1 1"), std::string::npos);
}

namespace {

// Per layer name: shape count, area and bounding box in square and plain
// micrometres, as klayout reads each file (one run for all files). False
// when klayout is missing.
bool KlayoutShapes(const std::vector<fs::path>& files, const fs::path& scratch,
                   std::vector<std::map<std::string, std::string>>& out)
{
    const QString klayout = QStandardPaths::findExecutable("klayout");
    if (klayout.isEmpty())
        return false;
    const fs::path script = scratch / "shapes.py";
    vortest::WriteFile(script,
        "import pya\n"
        "for path in paths.split('\\n'):\n"
        "    ly = pya.Layout()\n"
        "    print('FILE')\n"
        "    try:\n"
        "        ly.read(path)\n"
        "    except Exception:\n"
        "        print('LAYER ERROR unreadable')\n"
        "        continue\n"
        "    top = ly.top_cell()\n"
        "    for li in ly.layer_indexes():\n"
        "        r = pya.Region(top.begin_shapes_rec(li))\n"
        "        if r.count() == 0:\n"
        "            continue\n"
        "        b = r.bbox()\n"
        "        d = ly.dbu\n"
        "        print('LAYER %s %d %.6f %.4f %.4f %.4f %.4f' % (ly.get_info(li).name, r.count(), r.area() * d * d,\n"
        "              b.left * d, b.bottom * d, b.right * d, b.top * d))\n");
    std::string errors;
    const QString text = QString::fromStdString(vortest::RunKlayout(klayout.toStdString(), script, files, vortest::kPeerWaitMs, &errors));
    out.clear();
    for (const QString& line : text.split('\n')) {
        if (line == "FILE")
            out.emplace_back();
        else if (line.startsWith("LAYER ") && !out.empty())
            out.back()[line.section(' ', 1, 1).toStdString()] = line.section(' ', 2).toStdString();
    }
    EXPECT_EQ(out.size(), files.size()) << text.toStdString() << errors;
    return true;
}

} // namespace

TEST(CIFPeer, KlayoutReadsWhatWeWriteWithTheSameShapes)
{
    vortest::TempDir dir;
    std::vector<fs::path> originals, written;
    for (const auto& entry : fs::directory_iterator(vortest::TestDataDir() / "cif")) {
        TQ5Layout layout;
        ASSERT_TRUE(layout.LoadFile(entry.path().string(), 0)) << entry.path();
        const fs::path out = dir / entry.path().filename();
        SaveText(&layout, out);
        originals.push_back(entry.path());
        written.push_back(out);
    }
    std::vector<fs::path> all = originals;
    all.insert(all.end(), written.begin(), written.end());
    std::vector<std::map<std::string, std::string>> shapes;
    if (!KlayoutShapes(all, dir.Path(), shapes))
        GTEST_SKIP() << "klayout is not installed";
    ASSERT_EQ(shapes.size(), all.size());
    for (size_t i = 0; i < originals.size(); ++i) {
        const auto& mine = shapes[originals.size() + i];
        EXPECT_FALSE(mine.empty()) << written[i];
        EXPECT_EQ(mine.count("ERROR"), 0u) << written[i];
        // An original that klayout itself cannot read has nothing to compare.
        if (!shapes[i].count("ERROR")) {
            EXPECT_EQ(shapes[i], mine) << originals[i];
        }
    }
}

// Every layer keeps its short name whole; names a CIF layer name cannot hold
// (a blank, one another layer bears) are written under a new name, said
// after the save, and every layer comes back with its own shapes. A name
// that is another layer's long name is a layer of its own. (klayout takes
// layer names of capitals, digits and "_" only.)
TEST(CIFPeer, LayerNamesStayWholeAndApart)
{
    struct {
        const char* shortName;
        const char* longName;
        const char* written;
    } const layers[] = {
        {"METAL1_DRAWING_A", "metal a", "METAL1_DRAWING_A"},
        {"METAL1_DRAWING_B", "metal b", "METAL1_DRAWING_B"},
        {"M3", "PAD", "M3"},
        {"PAD", "other", "PAD"},
        {"X", "x one", "X"},
        {"X", "x two", "X_1"},
        {"A B", "spaced", "A_B"},
    };
    vortest::TempDir dir;
    vortest::BoxTexts boxes;
    TQ5Layout layout;
    TQ5Symbol* main = layout.FindSymbol(-1);
    int number = 0;
    for (const auto& l : layers) {
        TQ5Layer* layer = layout.AddLayer(++number, 0, u"");
        ASSERT_NE(layer, nullptr);
        layer->SetLongName(l.longName);
        layer->SetShortName(l.shortName);
        vortest::Stored(main->AddRectangle(0, 0, 1000.0 * number, 1000, layer->Id).Record());
    }
    TKtFileDialog dialog(nullptr);
    dialog.FileName = (dir / "layers.cif").string();
    ASSERT_TRUE(layout.SaveFile(&dialog));
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(QString::fromStdU16String(boxes.texts[0]).toStdString(),
              "The layer short name 'X' cannot be stored in a CIF file; the layer is written as 'X_1'.\n\n"
              "The layer short name 'A B' cannot be stored in a CIF file; the layer is written as 'A_B'.");

    boxes.texts.clear();
    TQ5Layout back;
    ASSERT_TRUE(back.LoadFile((dir / "layers.cif").string(), 0));
    EXPECT_TRUE(boxes.texts.empty());
    std::map<int, std::pair<std::string, std::string>> names;
    for (const TQ5Layer* l = back.Layers; l; l = l->Next)
        names[l->LayerNumber] = {l->ShortName, l->LongName};
    std::map<int, double> widths;
    for (const TVorObject* r : Records(back.FindSymbol(-1))) {
        double v[4];
        static_cast<const TDpRect*>(r)->GetData(v);
        widths[back.GetLayer(r->GetLayer())->LayerNumber] = v[2] - v[0];
    }
    ASSERT_EQ(names.size(), std::size(layers));
    ASSERT_EQ(widths.size(), std::size(layers));
    number = 0;
    for (const auto& l : layers) {
        ++number;
        EXPECT_EQ(names[number].first, l.written);
        EXPECT_EQ(names[number].second, l.longName);
        EXPECT_EQ(widths[number], 1000.0 * number) << l.written;
    }

    std::vector<std::map<std::string, std::string>> shapes;
    if (!KlayoutShapes({dir / "layers.cif"}, dir.Path(), shapes))
        GTEST_SKIP() << "klayout is not installed";
    ASSERT_EQ(shapes.size(), 1u);
    std::set<std::string> peer;
    for (const auto& [name, shape] : shapes[0]) {
        peer.insert(name);
        EXPECT_EQ(shape.substr(0, 2), "1 ") << name;
    }
    std::set<std::string> written;
    for (const auto& l : layers)
        written.insert(l.written);
    EXPECT_EQ(peer, written);
}

namespace {

// What klayout prints of each file: per file `start`, then `each` (Python,
// with `s` the shape of the top cell's hierarchy and `t * it.trans()` its
// place in nanometres) for every shape, then `end`. False when klayout is
// missing.
bool KlayoutPerShape(const std::vector<fs::path>& files, const fs::path& scratch, const std::string& start,
                     const std::string& each, const std::string& end, std::string* out)
{
    const QString klayout = QStandardPaths::findExecutable("klayout");
    if (klayout.isEmpty())
        return false;
    const fs::path script = scratch / "shapes.py";
    vortest::WriteFile(script,
        "import pya\n"
        "for path in paths.split('\\n'):\n"
        "    ly = pya.Layout()\n"
        "    ly.read(path)\n"
        "    t = pya.ICplxTrans(ly.dbu / 0.001)\n"
        "    " + start + "\n"
        "    for li in ly.layer_indexes():\n"
        "        it = ly.top_cell().begin_shapes_rec(li)\n"
        "        while not it.at_end():\n"
        "            s = it.shape()\n"
        "            " + each + "\n"
        "            it.next()\n"
        "    " + end + "\n");
    std::string errors;
    *out = vortest::RunKlayout(klayout.toStdString(), script, files, vortest::kPeerWaitMs, &errors) + errors;
    return true;
}

} // namespace

// klayout reads a box written in half-nanometre units at the same corners
// and a label's line feed as the line feed, as this reader does.
TEST(CIFPeer, KlayoutReadsHalfUnitsAndLineFeedsAsWeDo)
{
    vortest::TempDir dir;
    TQ5Layout layout;
    layout.Layers = new TQ5Layer(0, 1, 0, "M", 0xff, 0xff, -1, 0, true);
    TQ5Symbol* main = layout.FindSymbol(-1);
    const double poly[] = {0, 0, 0, 4375, 8751, 4375};
    vortest::Stored(main->AddPoly(poly, 3, 0).Record());
    vortest::Stored(main->AddRectangle(20000, 0, 30000, 3395, 0).Record());
    uint64_t buf[64] = {};
    auto* node = reinterpret_cast<TDpSnapNode*>(buf);
    node->AssignLabel(100, 200, 0, u"one\ntwo", 1.0, 0);
    vortest::Stored(main->AddObject(vorrec::Build([r = node] { return r; })).Record());
    const fs::path file = dir / "half.cif";
    SaveText(&layout, file);
    std::string out;
    if (!KlayoutPerShape({file}, dir.Path(), "pass",
                         "print('BOX %s' % s.box.transformed(t * it.trans())) if s.is_box() else "
                         "(print('TEXT %r' % s.text.string) if s.is_text() else None)",
                         "pass", &out))
        GTEST_SKIP() << "klayout is not installed";
    EXPECT_NE(out.find("BOX (20000,0;30000,3395)"), std::string::npos) << out;
    EXPECT_NE(out.find("TEXT 'one\\ntwo'"), std::string::npos) << out;
}

// Half-nanometre steps double every number of a definition: where that
// would leave the 32 bits that other readers take, the definition keeps
// whole nanometres and a box whose centre lies halfway is written as the
// polygon of its corners; so is a box longer than 2^31 steps. Said once,
// after the save, with the cause of each kind of box; klayout reads the
// same shapes from the file as from the GDS-II file of the layout, and so
// does this reader. A corner beyond 32
// bits even in whole steps refuses the file with the reason alone.
TEST(CIFPeer, NumbersStayWithin32BitsForEveryReader)
{
    struct TCase {
        const char* name;
        std::vector<std::array<double, 4>> boxes;   // in the main symbol
        const char* notice;                         // empty: refused
    };
    const TCase cases[] = {
        {"far box with a centre halfway",
         {{2147483000, 2147483000, 2147483647, 2147483647}, {-2147483648, 0, -2147483000, 5}},
         "2 boxes were written as the polygon of their four corners, in 'MainSymbol' (2): the box statement cannot "
         "hold them in the 32-bit numbers that CIF readers take (a centre halfway between two steps, in a symbol "
         "that reaches too far from the origin for half steps)."},
        {"1 nm box at the origin beside a far box", {{2147483000, 2147483000, 2147483647, 2147483647}, {0, 0, 1, 1}},
         "2 boxes were written as the polygon of their four corners, in 'MainSymbol' (2): the box statement cannot "
         "hold them in the 32-bit numbers that CIF readers take (a centre halfway between two steps, in a symbol "
         "that reaches too far from the origin for half steps)."},
        {"box longer than 2^31 steps", {{-1500000001, 0, 1500000000, 10}},
         "1 box was written as the polygon of its four corners, in 'MainSymbol' (1): the box statement cannot hold "
         "it in the 32-bit numbers that CIF readers take (a side longer than 2147483647 steps of the symbol's "
         "unit)."},
        {"1 nm box at the origin beside a long box", {{-1500000001, 0, 1500000000, 10}, {0, 0, 1, 1}},
         "2 boxes were written as the polygon of their four corners, in 'MainSymbol' (2): the box statement cannot "
         "hold them in the 32-bit numbers that CIF readers take (1 with a side longer than 2147483647 steps of the "
         "symbol's unit, 1 with a centre halfway between two steps, in a symbol that reaches too far from the "
         "origin for half steps)."},
        {"corner beyond 32 bits", {{3000000001, 0, 3000000002, 1}}, ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        vortest::TempDir dir;
        TQ5Layout layout;
        layout.AddFirstLayer();
        TQ5Symbol* main = layout.FindSymbol(-1);
        for (const auto& b : c.boxes)
            main->AddRectangle(b[0], b[1], b[2], b[3], layout.Layers->Id).Record();
        // A symbol near the origin keeps its half steps.
        TQ5Symbol* near = layout.AddSymbol(1, "near");
        vortest::Stored(near->AddRectangle(0, 0, 5, 5, layout.Layers->Id).Record());
        uint64_t words[TDpSymbol::kLength + 1] = {};
        auto& instance = *reinterpret_cast<TDpSymbol*>(words);
        const TVorMatrix m(1, 0, 0, 1, 100, 0);
        instance.Assign(1, &m);
        vortest::Stored(main->AddObject(vorrec::Build([r = &instance] { return r; })).Record());

        const fs::path file = dir / "far.cif";
        vortest::WriteFile(file, "old");
        vortest::BoxTexts boxes;
        TKtFileDialog dialog(nullptr);
        dialog.FileName = file.string();
        dialog.FilterIndex = 1;
        const bool refused = *c.notice == 0;
        EXPECT_EQ(layout.SaveFile(&dialog), !refused);
        ASSERT_EQ(boxes.texts.size(), 1u);
        const std::string text = QString::fromStdU16String(boxes.texts[0]).toStdString();
        if (refused) {
            EXPECT_EQ(text, "The layout contains coordinates or sizes beyond the 32-bit numbers that CIF readers take, "
                            "in the symbol 'MainSymbol'. A symbol definition holds numbers from -2147483648 to "
                            "2147483647 times its unit (1 nm for whole nanometres).\nThe file was not saved.");
            EXPECT_EQ(vortest::ReadFile(file), "old");
            continue;
        }
        EXPECT_EQ(text, c.notice);
        const std::string written = vortest::ReadFile(file);
        EXPECT_NE(written.find("DS1 1 20;"), std::string::npos) << written;

        // This reader: every corner where it was.
        TQ5Layout back;
        ASSERT_TRUE(back.LoadFile(file.string(), 0));
        std::vector<std::array<double, 4>> read;
        for (const TVorObject* r : Records(back.FindSymbol(-1))) {
            if (r->Kind() == okSymbol)
                continue;
            std::array<double, 4> v;
            r->GetObjectBounds(v[0], v[1], v[2], v[3]);
            read.push_back(v);
        }
        EXPECT_EQ(read, c.boxes);
        const TQ5Symbol* nearBack = back.FindSymbol(std::string("near"));
        ASSERT_NE(nearBack, nullptr);
        ASSERT_EQ(Records(nearBack).size(), 1u);
        EXPECT_EQ(Records(nearBack)[0]->Kind(), okRect);

        // klayout: the same shapes as from the GDS-II file.
        dialog.FileName = (dir / "far.gds").string();
        dialog.FilterIndex = 3;
        dialog.CreateLayermap = false;
        ASSERT_TRUE(layout.SaveFile(&dialog));
        // Each shape's outline in nanometres, file by file (region
        // operations at the ends of 32 bits are beyond klayout).
        std::string out;
        if (!KlayoutPerShape({file, dir / "far.gds"}, dir.Path(), "found = []",
                             "found.append(str(s.polygon.transformed(t * it.trans())))",
                             "print('FILE ' + ' '.join(sorted(found)))", &out))
            GTEST_SKIP() << "klayout is not installed";
        const size_t first = out.find("FILE "), second = out.find("FILE ", first + 1);
        ASSERT_NE(second, std::string::npos) << out;
        const std::string cif = out.substr(first, second - first), gds = out.substr(second);
        EXPECT_EQ(cif.substr(0, cif.find('\n')), gds.substr(0, gds.find('\n')));
    }
}

TEST(CIFPeer, KlayoutReadsTheStatementsAfterCommentsAsWeDo)
{
    vortest::TempDir dir;
    const fs::path file = dir / "comments.cif";
    vortest::WriteFile(file, "(a) L L1; (b) B 10 10 0 0; (c)\nB 10 10 20 0; (d) B 10 10 40 0; (e) ; B 10 10 60 0;\n"
                             "(f);B 10 10 80 0;\nE\n");
    TQ5Layout layout;
    ASSERT_TRUE(layout.LoadFile(file.string(), 0));
    EXPECT_EQ(Records(layout.FindSymbol(-1)).size(), 5u);
    std::vector<std::map<std::string, std::string>> shapes;
    if (!KlayoutShapes({file}, dir.Path(), shapes))
        GTEST_SKIP() << "klayout is not installed";
    ASSERT_EQ(shapes.size(), 1u);
    ASSERT_EQ(shapes[0].size(), 1u);
    EXPECT_EQ(shapes[0].begin()->second.substr(0, 2), "5 ");
}

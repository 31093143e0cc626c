// OASIS reader and writer: hand-made files, byte fixtures of the writer,
// round trips, and klayout as the peer that reads the same files.
#include "components/KtDialogs.h"
#include "components/KtFileDialog.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/formats/stream/FormatHost.h"
#include "core/formats/stream/OasisCodec.h"
#include "core/formats/stream/OpenOASIS.h"
#include "core/formats/stream/SaveOASIS.h"
#include "core/objects/DpArray.h"
#include "core/objects/DpComment.h"
#include "core/objects/DpCircle.h"
#include "core/objects/DpPoly.h"
#include "core/objects/DpRect.h"
#include "core/objects/DpSnapNode.h"
#include "core/objects/DpSymbol.h"
#include "core/objects/DpTrapezoid.h"
#include "core/objects/DpWire.h"
#include "core/objects/VorMatrix.h"
#include "foundation/KtLayer.h"

#include "common/TestSupport.h"

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <set>
#include <map>
#include <numbers>
#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>

namespace fs = std::filesystem;

namespace {

class TBoxes : public TKtBoxSink {
public:
    TBoxes() { previous_ = SetBoxSink(this); }
    ~TBoxes() override { SetBoxSink(previous_); }
    TKtBoxAnswer Show(const TKtBoxRequest& request, const TKtBoxAnswer& current) override
    {
        texts.push_back(QString::fromStdU16String(request.text).toStdString());
        TKtBoxAnswer a = current;
        a.modalResult = mrOk;
        return a;
    }
    bool Saw(const std::string& part) const
    {
        for (const std::string& t : texts)
            if (t.find(part) != std::string::npos)
                return true;
        return false;
    }
    std::vector<std::string> texts;

private:
    TKtBoxSink* previous_;
};

// The memory one load may fill while it lives, then the computer's again:
// the bounds tested do not depend on the machine the test runs on.
class TLoadMemory {
public:
    explicit TLoadMemory(uint64_t bytes) { TObjectBudget::SetMemoryLimit(bytes); }
    ~TLoadMemory() { TObjectBudget::SetMemoryLimit(0); }
    TLoadMemory(const TLoadMemory&) = delete;
    TLoadMemory& operator=(const TLoadMemory&) = delete;
};

std::string Hex(const std::string& bytes)
{
    static const char* d = "0123456789abcdef";
    std::string s;
    for (unsigned char c : bytes) {
        if (!s.empty())
            s += ' ';
        s += d[c >> 4];
        s += d[c & 15];
    }
    return s;
}

// Magic and START with the unit given (1000: file units are nanometres).
std::string Head(double unit = 1000)
{
    TOasisWriter w;
    for (const char* p = "%SEMI-OASIS\r\n"; *p; ++p)
        w.WriteByte(*p);
    w.WriteByte(1);
    w.WriteBinaryString("1.0");
    w.WriteDouble(unit);
    w.WriteUInt32(1);
    return w.Data();
}

// END after a START that left the table offsets to it: twelve empty table
// offsets, no padding, no validation.
std::string Tail()
{
    return std::string(1, '\2') + std::string(12, '\0') + std::string(1, '\0') + std::string(1, '\0');
}

// A regular repetition of type 1: dimensions as the file writes them (the
// count less 2) and the spacings.
TOasisRepetition Grid(uint64_t xDimension, uint64_t yDimension, uint64_t xSpace, uint64_t ySpace)
{
    TOasisRepetition rep;
    rep.Type = 1;
    rep.XDimension = xDimension;
    rep.YDimension = yDimension;
    rep.XSpace = xSpace;
    rep.YSpace = ySpace;
    return rep;
}

// One file with cell "TOP" (reference 1) holding the records given.
std::string CellFile(const std::string& records, const std::string& before = {})
{
    TOasisWriter w;
    w.WriteByte(4);
    w.WriteNameString("TOP");
    w.WriteUInt32(1);
    w.WriteByte(13);
    w.WriteUInt32(1);
    return Head() + before + w.Data() + records + Tail();
}

std::string RawDeflate(const std::string& plain)
{
    z_stream zs {};
    EXPECT_EQ(deflateInit2(&zs, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(deflateBound(&zs, plain.size()), '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
    zs.avail_in = static_cast<uInt>(plain.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

struct TLoaded {
    TBoxes boxes;
    TQ5Layout layout;
    bool result = false;
    bool incomplete = false;

    explicit TLoaded(const std::string& bytes)
    {
        vortest::TempDir dir;
        vortest::WriteFile(dir / "t.oas", bytes);
        Load((dir / "t.oas").string());
    }
    explicit TLoaded(const fs::path& path) { Load(path.string()); }
    void Load(const std::string& path)
    {
        layout.Clear();
        TOpenOASIS reader(&layout, path);
        result = reader.Read();
        incomplete = reader.Incomplete();
    }
    std::vector<const TVorObject*> Objects(const std::string& symbol = "TOP")
    {
        std::vector<const TVorObject*> list;
        const TQ5Symbol* s = layout.FindSymbol(symbol);
        for (const TVorObject* r = s ? s->GetObjectList() : nullptr; r; r = r->NextObject())
            list.push_back(r);
        return list;
    }
};

std::vector<double> Corners(const TVorObject* r)
{
    std::vector<double> v;
    if (r->Kind() == okRect) {
        v.resize(4);
        static_cast<const TDpRect*>(r)->GetData(v.data());
    } else if (r->Kind() == okPoly) {
        const auto* p = static_cast<const TDpPoly*>(r);
        v.assign(p->Points(), p->Points() + 2 * p->GetNumPoints());
    } else if (r->Kind() == okTrapezoid) {
        v.resize(8);
        static_cast<const TDpTrapezoid*>(r)->GetData(v.data());
    }
    return v;
}

// ---------------------------------------------------------------- reader

TEST(OpenOASIS, RectangleRepetitionGivesOneRecordPerPosition)
{
    TOasisWriter w;
    w.WriteByte(20);
    w.WriteByte(0x7f & ~0x80);   // W H X Y R D L
    w.WriteUInt32(5);
    w.WriteUInt32(0);
    w.WriteUInt32(10);
    w.WriteUInt32(20);
    w.WriteInt64(100);
    w.WriteInt64(200);
    w.WriteRepetition(Grid(1, 0, 50, 70));
    TLoaded l(CellFile(w.Data()));
    ASSERT_TRUE(l.result);
    EXPECT_FALSE(l.incomplete) << (l.boxes.texts.empty() ? "" : l.boxes.texts[0]);
    const auto objects = l.Objects();
    ASSERT_EQ(objects.size(), 6u);
    std::set<std::pair<double, double>> origins;
    for (const TVorObject* r : objects) {
        ASSERT_EQ(r->Kind(), okRect);
        const auto c = Corners(r);
        EXPECT_EQ(c[2] - c[0], 10);
        EXPECT_EQ(c[3] - c[1], 20);
        origins.insert({c[0], c[1]});
    }
    EXPECT_EQ(origins, (std::set<std::pair<double, double>> {
                           {100, 200}, {150, 200}, {200, 200}, {100, 270}, {150, 270}, {200, 270}}));
    const TQ5Layer* layer = l.layout.GetLayer(objects[0]->GetLayer());
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->LayerNumber, 5);
}

// A regular repetition gives the positions of its list in the same order;
// one whose far corner alone lies beyond 64 bits gives nothing.
TEST(OpenOASIS, GridRepetitionsGiveTheirListsPositions)
{
    auto repetition = [](int type, uint64_t xd, uint64_t yd, TOasisDelta n, TOasisDelta m) {
        TOasisRepetition r;
        r.Type = type;
        r.XDimension = xd;
        r.YDimension = yd;
        r.XSpace = static_cast<uint64_t>(n.X);
        r.YSpace = static_cast<uint64_t>(m.Y);
        r.N = n;
        r.M = m;
        return r;
    };
    auto file = [](const TOasisRepetition& rep) {
        TOasisWriter w;
        w.WriteByte(20);
        w.WriteByte(0x7f & ~0x80);
        for (int v : {5, 0, 10, 20})
            w.WriteUInt32(static_cast<uint32_t>(v));
        w.WriteInt64(100);
        w.WriteInt64(200);
        w.WriteRepetition(rep);
        return CellFile(w.Data());
    };
    const TOasisRepetition grids[] = {
        repetition(1, 1, 0, {50, 0}, {0, 70}),     repetition(2, 2, 0, {30, 0}, {}),
        repetition(3, 0, 1, {}, {0, 40}),          repetition(8, 1, 1, {30, -5}, {-7, 40}),
        repetition(9, 2, 0, {-20, 15}, {}),
    };
    for (const TOasisRepetition& rep : grids) {
        SCOPED_TRACE(rep.Type);
        std::vector<TOasisDelta> expected;
        ASSERT_TRUE(rep.Positions(&expected, 100));
        TLoaded l(file(rep));
        ASSERT_TRUE(l.result);
        EXPECT_FALSE(l.incomplete);
        std::vector<std::pair<double, double>> seen, want;
        for (const TVorObject* r : l.Objects())
            seen.push_back({Corners(r)[0], Corners(r)[1]});
        for (const TOasisDelta& p : expected)
            want.push_back({100.0 + static_cast<double>(p.X), 200.0 + static_cast<double>(p.Y)});
        EXPECT_EQ(seen, want);
    }
    // 16 steps of 2^58 along each side reach 2^62; the far corner 2^63.
    const int64_t step = int64_t {1} << 58;
    TLoaded far(file(repetition(8, 15, 15, {step, 0}, {step, 0})));
    EXPECT_TRUE(far.incomplete);
    EXPECT_TRUE(far.boxes.Saw(kOasisBadCoordinate)) << (far.boxes.texts.empty() ? "" : far.boxes.texts[0]);
    EXPECT_TRUE(far.Objects().empty());
}

// A load leaves the placed-symbol lists as the reader kept them while it
// added the records: they must be what a count of the records gives, for
// single placements, an array and a repetition expanded to placements. Every
// record lies on a layer of the layout.
TEST(OpenOASIS, LoadKeepsThePlacementCountsAndLayersOfItsRecords)
{
    TOasisWriter w;
    const auto cell = [&](const char* name) {
        w.WriteByte(14);
        w.WriteNameString(name);
    };
    const auto place = [&](const char* name, int64_t x, const TOasisRepetition* rep) {
        w.WriteByte(17);
        w.WriteByte(0x80 | 0x20 | 0x10 | (rep ? 0x08 : 0));
        w.WriteNameString(name);
        w.WriteInt64(x);
        w.WriteInt64(0);
        if (rep)
            w.WriteRepetition(*rep);
    };
    cell("LEAF");
    w.WriteByte(20);
    w.WriteByte(0x7b);   // W H X Y D L
    for (uint32_t v : {3u, 0u, 10u, 20u})
        w.WriteUInt32(v);
    w.WriteInt64(0);
    w.WriteInt64(0);
    cell("MID");
    TOasisRepetition spaced;
    spaced.Type = 4;
    spaced.XDimension = 1;
    spaced.Spacings = {100, 250};
    place("LEAF", 0, nullptr);
    place("LEAF", 1000, &spaced);
    w.WriteByte(19);
    w.WriteByte(0x40 | 0x10 | 0x08 | 0x02 | 0x01);
    w.WriteAsciiString("pin");
    w.WriteUInt32(5);
    w.WriteUInt32(1);
    w.WriteInt64(7);
    w.WriteInt64(8);
    cell("TOP");
    const TOasisRepetition grid = Grid(1, 1, 500, 500);
    place("MID", 0, nullptr);
    place("LEAF", 5000, &grid);
    vortest::TempDir dir;
    vortest::WriteFile(dir / "t.oas", Head() + w.Data() + Tail());
    TBoxes boxes;
    TQ5Layout layout;
    ASSERT_TRUE(layout.LoadFile((dir / "t.oas").string(), 0)) << (boxes.texts.empty() ? "" : boxes.texts[0]);
    using TCounts = std::pair<int, std::map<int32_t, int32_t>>;
    const auto counts = [](const TQ5Symbol* s) {
        TCounts c{s->RefCount, {}};
        for (uint32_t i = 0; i < s->NumSubsymbols; ++i)
            c.second[s->Subsymbols[i].index] = s->Subsymbols[i].refCount;
        return c;
    };
    const int32_t leaf = layout.FindSymbol("LEAF")->Index, mid = layout.FindSymbol("MID")->Index;
    EXPECT_EQ(counts(layout.FindSymbol("MID")), (TCounts{4, {{leaf, 4}}}));
    EXPECT_EQ(counts(layout.FindSymbol("TOP")), (TCounts{2, {{mid, 1}, {leaf, 1}}}));
    for (TQ5Symbol* s = layout.Symbols; s; s = s->Next) {
        SCOPED_TRACE(s->Name);
        const TCounts kept = counts(s);
        EXPECT_TRUE(s->UpdateSubsymbolList().Stored());
        EXPECT_EQ(counts(s), kept);
        for (const TVorObject* r = s->GetObjectList(); r; r = r->NextObject())
            if (r->NeedsLayer())
                EXPECT_NE(layout.GetLayer(r->GetLayer()), nullptr);
    }
}

// The bounds a read takes from its records as they are stored are the
// bounds a walk of every list gives: cells of shapes and labels alone, one
// whose first record is a placement, one that places after its shapes, and
// after edits that append and remove records.
TEST(OpenOASIS, BoundsTakenDuringTheReadAreThoseOfAWalk)
{
    TOasisWriter w;
    const auto cell = [&](const char* name) {
        w.WriteByte(14);
        w.WriteNameString(name);
    };
    const auto rect = [&](uint32_t layer, uint32_t width, uint32_t height, int64_t x, int64_t y,
                          const TOasisRepetition* rep) {
        w.WriteByte(20);
        w.WriteByte(0x7b | (rep ? 0x04 : 0));   // W H X Y (R) D L
        for (uint32_t v : {layer, 0u, width, height})
            w.WriteUInt32(v);
        w.WriteInt64(x);
        w.WriteInt64(y);
        if (rep)
            w.WriteRepetition(*rep);
    };
    const auto text = [&](const char* s, int64_t x, int64_t y, const TOasisRepetition* rep) {
        w.WriteByte(19);
        w.WriteByte(0x40 | 0x10 | 0x08 | 0x02 | 0x01 | (rep ? 0x04 : 0));
        w.WriteAsciiString(s);
        w.WriteUInt32(7);
        w.WriteUInt32(0);
        w.WriteInt64(x);
        w.WriteInt64(y);
        if (rep)
            w.WriteRepetition(*rep);
    };
    const auto place = [&](const char* name, int64_t x) {
        w.WriteByte(17);
        w.WriteByte(0x80 | 0x20 | 0x10);
        w.WriteNameString(name);
        w.WriteInt64(x);
        w.WriteInt64(0);
    };
    const TOasisRepetition grid = Grid(3, 2, 700, 900);
    cell("SHAPES");
    text("far left", -90000, 40, nullptr);
    rect(1, 10, 20, 5, -7, &grid);
    text("pin", 300, -5000, &grid);
    rect(2, 4000, 3, 60000, 2, nullptr);
    cell("LABELS");
    text("only", 11, 13, &grid);
    cell("PLACEDFIRST");
    place("SHAPES", 100000);
    rect(1, 10, 10, -3, -4, nullptr);
    cell("PLACEDAFTER");
    rect(1, 10, 10, 500, 600, nullptr);
    text("x", -800, 0, nullptr);
    place("LABELS", -100000);
    vortest::TempDir dir;
    vortest::WriteFile(dir / "t.oas", Head() + w.Data() + Tail());
    TBoxes boxes;
    TQ5Layout layout;
    ASSERT_TRUE(layout.LoadFile((dir / "t.oas").string(), 0)) << (boxes.texts.empty() ? "" : boxes.texts[0]);
    const auto read = [&] {
        std::map<std::string, std::vector<double>> out;
        for (TQ5Symbol* s = layout.Symbols; s; s = s->Next)
            out[s->Name] = {s->Xmin, s->Ymin, s->Xmax, s->Ymax};
        return out;
    };
    const auto walked = [&] {
        for (TQ5Symbol* s = layout.Symbols; s; s = s->Next)
            s->RecordsChanged();
        layout.UpdateBounds();
        return read();
    };
    layout.UpdateBounds();
    const auto afterRead = read();
    ASSERT_EQ(afterRead.size(), 4u);
    EXPECT_EQ(afterRead.at("SHAPES"), walked().at("SHAPES"));
    EXPECT_EQ(afterRead, walked());
    EXPECT_LE(afterRead.at("SHAPES")[0], -90000);
    EXPECT_GE(afterRead.at("SHAPES")[2], 64000);
    // Edits after the read: a record appended by the editor, one removed.
    TQ5Symbol* shapes = layout.FindSymbol("SHAPES");
    TQ5Symbol* labels = layout.FindSymbol("LABELS");
    ASSERT_TRUE(labels->AddRectangle(1e6, 1e6, 1e6 + 10, 1e6 + 10, layout.Layers->Id).Stored());
    shapes->DeleteObj(shapes->Records().Object(0));
    layout.UpdateBounds();
    const auto edited = read();
    EXPECT_EQ(edited, walked());
    EXPECT_GT(edited.at("SHAPES")[0], -90000);
    EXPECT_GE(edited.at("LABELS")[2], 1e6);
}

// Small files whose repetitions would expand to billions of rectangles stop
// at the first record past the bound, before anything is expanded.
TEST(OpenOASIS, RepetitionBombsStopAtTheObjectBound)
{
    // Where a quarter of a gigabyte is what a load may fill, the bound
    // scaled to the file is the larger one.
    const TLoadMemory memory(uint64_t {256} << 20);
    for (int size : {80, 230, 385, 673}) {
        const fs::path file = vortest::SourceDir() / "tests" / "data" / "fuzz" / "fuzz_oasis" /
                              ("bomb-" + std::to_string(size) + ".oas");
        ASSERT_EQ(fs::file_size(file), static_cast<uintmax_t>(size));
        TQ5Layout layout;
        layout.Clear();
        TFormatHost host;
        TOpenOASIS reader(&layout, file.string(), &host);
        EXPECT_TRUE(reader.Read()) << size;
        EXPECT_TRUE(reader.Incomplete()) << size;
        EXPECT_TRUE(layout.Incomplete) << size;
        const uint64_t limit = 16000000 + 64 * static_cast<uint64_t>(size);
        const auto messages = host.Messages();
        ASSERT_EQ(messages.size(), 1u) << size;
        EXPECT_TRUE(messages[0].error);
        EXPECT_EQ(messages[0].text,
                  "The file expands to more than " + std::to_string(limit) + " objects; reading stopped.");
        const TQ5Symbol* top = layout.FindSymbol("TOP");
        ASSERT_NE(top, nullptr);
        EXPECT_EQ(top->GetObjectList(), nullptr) << size;
    }
}

// A polygon of 201 points, its point list in the record or reused from the
// record before, repeated columns x rows times at a pitch of 100,000.
std::string StairPolygon(bool withList, uint32_t columns, uint32_t rows)
{
    const bool repeated = columns * rows > 1;
    TOasisWriter w;
    w.WriteByte(21);
    w.WriteByte((withList ? 0x20 : 0) | (repeated ? 0x04 : 0) | 0x1b);   // P X Y R D L
    w.WriteUInt32(1);
    w.WriteUInt32(0);
    if (withList) {
        w.WriteByte(4);
        w.WriteUInt32(200);
        for (int i = 0; i < 100; ++i) {
            w.WriteDelta(1, 0);
            w.WriteDelta(0, 1);
        }
    }
    w.WriteInt64(0);
    w.WriteInt64(0);
    if (repeated) {
        w.WriteRepetition(Grid(columns - 2, rows - 2, 100000, 100000));
    }
    return w.Data();
}

// Points count towards the bound: a polygon of many points repeated or
// reused stops the load before it expands, with the text of the bound; the
// records read before it stay, the load is marked incomplete.
TEST(OpenOASIS, PointsCountTowardsTheObjectBound)
{
    const TLoadMemory memory(uint64_t {256} << 20);
    vortest::TempDir dir;
    struct Case {
        const char* what;
        std::string file;
        size_t kept;
    } const cases[] = {
        {"repeated 1000 x 1000", CellFile(StairPolygon(true, 1000, 1000)), 0},
        {"reused list", CellFile(StairPolygon(true, 1, 1) + StairPolygon(false, 1000, 1000) +
                                 StairPolygon(false, 1000, 1000)), 1},
    };
    for (const Case& c : cases) {
        const fs::path path = dir / "bound.oas";
        vortest::WriteFile(path, c.file);
        EXPECT_LT(c.file.size(), 1000u) << c.what;
        TBoxes boxes;
        TQ5Layout layout;
        EXPECT_TRUE(layout.LoadFile(path.string(), 0)) << c.what;
        EXPECT_TRUE(layout.Incomplete) << c.what;
        const uint64_t limit = 16000000 + 64 * static_cast<uint64_t>(c.file.size());
        EXPECT_EQ(boxes.texts, std::vector<std::string> {"The file expands to more than " + std::to_string(limit) +
                                                         " objects; reading stopped."}) << c.what;
        const TQ5Symbol* top = layout.FindSymbol(std::string("TOP"));
        ASSERT_NE(top, nullptr);
        size_t n = 0;
        for (const TVorObject* r = top->GetObjectList(); r; r = r->NextObject()) {
            EXPECT_EQ(Corners(r).size(), 402u);
            ++n;
        }
        EXPECT_EQ(n, c.kept) << c.what;
    }

    // Each record alone fits; their sum passes the bound at the fifth.
    std::string reused = StairPolygon(true, 1, 1);
    for (int i = 0; i < 10; ++i)
        reused += StairPolygon(false, 10, 10);
    vortest::WriteFile(dir / "sum.oas", CellFile(reused));
    TQ5Layout layout;
    layout.Clear();
    TFormatHost host;
    TOpenOASIS reader(&layout, (dir / "sum.oas").string(), &host);
    reader.ObjectLimit = 100000;
    EXPECT_TRUE(reader.Read());
    EXPECT_TRUE(reader.Incomplete());
    ASSERT_EQ(host.Messages().size(), 1u);
    EXPECT_EQ(host.Messages()[0].text, "The file expands to more than 100000 objects; reading stopped.");
    size_t n = 0;
    for (const TVorObject* r = layout.FindSymbol(std::string("TOP"))->GetObjectList(); r; r = r->NextObject())
        ++n;
    EXPECT_EQ(n, 1u + 4 * 100);
}

// One rectangle of 1 x 1 um repeated columns x rows times at a 2 um pitch:
// a few hundred bytes whatever the count.
std::string RectangleGrid(uint64_t columns, uint64_t rows)
{
    TOasisWriter w;
    w.WriteByte(20);
    w.WriteByte(0x7f & ~0x80);   // W H X Y R D L
    for (uint32_t v : {1u, 0u, 1000u, 1000u})
        w.WriteUInt32(v);
    w.WriteInt64(0);
    w.WriteInt64(0);
    w.WriteRepetition(Grid(columns - 2, rows - 2, 2000, 2000));
    return CellFile(w.Data());
}

// A regular repetition is a few numbers for any count: past 2^24 positions
// it is no damage, and past the bound scaled to the file it is read as far
// as the memory of the load holds. Where that memory is too small the
// refusal names it, and nothing of the record is made.
TEST(OpenOASIS, RegularGridsAreReadAsFarAsTheMemoryOfTheLoadHolds)
{
    vortest::TempDir dir;
    struct Case {
        const char* what;
        std::string file;
        uint64_t memoryMB;
        size_t shapes;   // read; 0 for a refusal
        double box[4];
    } const cases[] = {
        // Past the bound scaled to the file, and past what the memory holds.
        {"4100 x 4100 rectangles in 384 MB", RectangleGrid(4100, 4100), 384, 0, {}},
        {"5000 x 5000 rectangles in 512 MB", RectangleGrid(5000, 5000), 512, 0, {}},
        // 18 million objects and points, past the bound scaled to the file.
        {"300 x 300 polygons of 201 points in 1 GB", CellFile(StairPolygon(true, 300, 300)), 1024, 90000,
         {0, 0, 299 * 100000 + 100, 299 * 100000 + 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_LT(c.file.size(), 1000u);
        const fs::path path = dir / "grid.oas";
        vortest::WriteFile(path, c.file);
        const TLoadMemory memory(c.memoryMB << 20);
        TBoxes boxes;
        TQ5Layout layout;
        EXPECT_TRUE(layout.LoadFile(path.string(), 0));
        const TQ5Symbol* top = layout.FindSymbol(std::string("TOP"));
        ASSERT_NE(top, nullptr);
        size_t n = 0;
        double box[4] = {1e300, 1e300, -1e300, -1e300};
        for (const TVorObject* r = top->GetObjectList(); r; r = r->NextObject()) {
            const std::vector<double> xy = Corners(r);
            for (size_t i = 0; i + 1 < xy.size(); i += 2) {
                box[0] = std::min(box[0], xy[i]);
                box[1] = std::min(box[1], xy[i + 1]);
                box[2] = std::max(box[2], xy[i]);
                box[3] = std::max(box[3], xy[i + 1]);
            }
            ++n;
        }
        EXPECT_EQ(n, c.shapes);
        if (c.shapes == 0) {
            const uint64_t limit = (c.memoryMB << 20) / TObjectBudget::kBytesPerObject;
            EXPECT_EQ(boxes.texts, std::vector<std::string> {"The file expands to more than " + std::to_string(limit) +
                                                             " objects, more than the load's memory limit of " +
                                                             std::to_string(c.memoryMB) + " MB can hold; reading "
                                                             "stopped."});
            EXPECT_TRUE(layout.Incomplete);
        } else {
            EXPECT_EQ(boxes.texts, std::vector<std::string> {});
            EXPECT_FALSE(layout.Incomplete);
            EXPECT_EQ(std::vector<double>(box, box + 4), std::vector<double>(c.box, c.box + 4));
        }
    }
}

// The load's bound is the larger of the memory's and the file's; readers of
// other formats keep the file's.
TEST(ObjectBudget, FollowsTheMemoryOfALayoutLoad)
{
    struct Case {
        uint64_t memoryMB;
        bool followMemory;
        uint64_t limit;
        const char* text;
    } const cases[] = {
        {1024, true, (uint64_t {1024} << 20) / 24,
         "The file expands to more than 44739242 objects, more than the load's memory limit of 1024 MB can hold; "
         "reading stopped."},
        {1024, false, 16020096, "The file expands to more than 16020096 objects; reading stopped."},
        {256, true, 16020096, "The file expands to more than 16020096 objects; reading stopped."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.memoryMB);
        const TLoadMemory memory(c.memoryMB << 20);
        TObjectBudget budget(314, 0, c.followMemory);
        EXPECT_EQ(budget.Limit(), c.limit);
        EXPECT_EQ(budget.Text(), c.text);
        EXPECT_TRUE(budget.Take(c.limit));
        EXPECT_FALSE(budget.Take(1));
    }
    // Without a figure set, half of this computer's memory, and the text
    // says so.
    TObjectBudget budget(314, 0, true);
    EXPECT_EQ(TObjectBudget::MemoryLimit() > 0, true);
    if (TObjectBudget::MemoryLimit() / 24 > 16020096)
        EXPECT_NE(budget.Text().find("(half of this computer's memory) can hold"), std::string::npos) << budget.Text();
}

TEST(ObjectBudget, TakesUpToTheBoundScaledToTheFile)
{
    TObjectBudget budget(10);
    EXPECT_EQ(budget.Limit(), 16000640u);
    EXPECT_TRUE(budget.Take(16000000));
    EXPECT_FALSE(budget.Take(641));
    EXPECT_TRUE(budget.Take(640));
    EXPECT_FALSE(budget.Take(1));
    budget.Give(5);
    EXPECT_TRUE(budget.Take(5));
    EXPECT_FALSE(budget.Take(UINT64_MAX));
    EXPECT_EQ(TObjectBudget(-3).Limit(), 16000000u);
}

// The pages ahead of the records are made resident a step (or a large page)
// at a time, and neither the records nor anything past the block's end is
// touched.
TEST(RecordPrefault, MakesThePagesAheadOfTheRecordsResident)
{
    const auto resident = [](const uint64_t* at) {
        const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
        unsigned char in = 0;
        void* start = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(at) & ~(page - 1));
        return ::mincore(start, 1, &in) == 0 && (in & 1);
    };
    constexpr uint64_t kStep = TRecordPrefault::kStepBytes / 8;
    TVorObjectList list;
    ASSERT_NE(list.AllocMore(100, 4 * kStep), nullptr);
    for (uint64_t i = 0; i < 100; ++i)
        list.data[i] = i * 7 + 1;
    list.used = 99;
    list.AddZero();
    TRecordPrefault prefault;
#ifdef MADV_POPULATE_WRITE
    // Only pages ahead of the block's first large-page boundary are asked
    // for ahead; past it large pages fault as the records reach them. Where
    // the boundary falls depends on the heap (the sanitizers' differs).
    const uintptr_t firstLarge = (reinterpret_cast<uintptr_t>(list.data) + (2u << 20) - 1) & ~uintptr_t{(2u << 20) - 1};
    const auto small = [&](const uint64_t* at) { return reinterpret_cast<uintptr_t>(at) < firstLarge; };
    EXPECT_FALSE(resident(list.data + kStep / 2));
    prefault.Step(list);
    if (small(list.data + kStep / 2)) {
        EXPECT_TRUE(resident(list.data + kStep / 2));
    }
    // A large page may hold the step's pages and the rest of its 2 MB.
    EXPECT_FALSE(resident(list.data + 3 * kStep + kStep / 2));
    list.used = kStep + kStep / 8;
    prefault.Step(list);
    if (small(list.data + 2 * kStep)) {
        EXPECT_TRUE(resident(list.data + 2 * kStep));
    }
#endif
    for (uint64_t i = 0; i < 99; ++i)
        EXPECT_EQ(list.data[i], i * 7 + 1);
    EXPECT_EQ(list.data[99], 0u);
    // Close to the end of the block the step ends with it.
    list.used = list.capacity - 3;
    prefault.Step(list);
    list.used = list.capacity - 1;
    prefault.Step(list);
    list.FreeData();
}

// The END record's validation (none, CRC32, checksum) is checked; a file cut
// short in its END record is said to be.
TEST(OpenOASIS, EndValidationIsChecked)
{
    const std::string body = CellFile(std::string()).substr(0, CellFile(std::string()).size() - Tail().size());
    const auto end = [&](int scheme, int damage, size_t cut) {
        std::string f = body + std::string(1, '\2') + std::string(12, '\0');
        f += '\x03';
        f += std::string(3, '\0');   // padding
        f += static_cast<char>(scheme);
        uint32_t sum = 0;
        if (scheme == 1)
            sum = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(f.data()), static_cast<uInt>(f.size())));
        for (unsigned char c : f)
            if (scheme == 2)
                sum += c;
        sum += static_cast<uint32_t>(damage);
        if (scheme == 1 || scheme == 2)
            for (int i = 0; i < 4; ++i)
                f += static_cast<char>((sum >> (8 * i)) & 0xff);
        return f.substr(0, f.size() - cut);
    };
    const std::string cutShort = kOasisEndCut;
    struct {
        int scheme, damage;
        size_t cut;
        std::string warning;
    } const cases[] = {
        {0, 0, 0, ""},
        {1, 0, 0, ""},
        {2, 0, 0, ""},
        {1, 1, 0, kOasisCrcMismatch},
        {2, 1, 0, kOasisChecksumMismatch},
        {7, 0, 0, "Unknown validation scheme 7 in the END record; the file is not checked."},
        {0, 0, 1, cutShort},
        {1, 0, 1, cutShort},
        {2, 0, 3, cutShort},
        {1, 0, 5, cutShort},
        {0, 0, 3, cutShort},
    };
    for (const auto& c : cases) {
        const std::string label = std::to_string(c.scheme) + "/" + std::to_string(c.damage) + "/" + std::to_string(c.cut);
        TLoaded l(end(c.scheme, c.damage, c.cut));
        EXPECT_TRUE(l.result) << label;
        EXPECT_FALSE(l.incomplete) << label;
        EXPECT_EQ(l.boxes.texts, c.warning.empty() ? std::vector<std::string> {} : std::vector<std::string> {c.warning})
            << label;
    }
    // A damaged byte of the padding is found too.
    std::string damaged = end(1, 0, 0);
    damaged[damaged.size() - 6] = 'x';
    TLoaded l(damaged);
    EXPECT_TRUE(l.boxes.Saw(kOasisCrcMismatch));
}

// A version other than "1.0" is said as read and the file is read on:
// printable characters as they are, other bytes by their values.
TEST(OpenOASIS, AnUnknownVersionIsSaidAsRead)
{
    const std::string plain = CellFile(std::string());
    ASSERT_EQ(plain.substr(14, 4), "\x03" "1.0");
    const struct {
        std::string version;
        std::string warning;
    } cases[] = {
        {"1.1", "Unknown OASIS version: 1.1"},
        {std::string("\x01.0", 3), "Unknown OASIS version: bytes 1 46 48"},
        {"1\xff" "0", "Unknown OASIS version: bytes 49 255 48"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.warning);
        std::string file = plain;
        file.replace(15, 3, c.version);
        TLoaded l(file);
        EXPECT_TRUE(l.result);
        EXPECT_EQ(l.boxes.texts, std::vector<std::string>{c.warning});
    }
}

// CELLNAME "CHILD" for reference number 2.
std::string ChildName()
{
    TOasisWriter name;
    name.WriteByte(4);
    name.WriteNameString("CHILD");
    name.WriteUInt32(2);
    return name.Data();
}

// A placement of CHILD at (x, 0) with the info bits given and a repetition
// (C N X Y R are set here).
std::string RepeatedChild(int info, int64_t x, const TOasisRepetition& rep)
{
    TOasisWriter w;
    w.WriteByte(17);
    w.WriteByte(0xc0 | 0x20 | 0x10 | 0x08 | info);
    w.WriteUInt32(2);
    w.WriteInt64(x);
    w.WriteInt64(0);
    w.WriteRepetition(rep);
    return w.Data();
}

TEST(OpenOASIS, PlacementRepetitionGivesOneArray)
{
    // 90 degrees, flipped.
    TLoaded l(CellFile(RepeatedChild(0x02 | 0x01, 1000, Grid(1, 0, 50, 70)), ChildName()));
    ASSERT_TRUE(l.result);
    const auto objects = l.Objects();
    ASSERT_EQ(objects.size(), 1u);
    ASSERT_EQ(objects[0]->Kind(), okArray);
    const auto* a = static_cast<const TDpArray*>(objects[0]);
    const TQ5Symbol* child = l.layout.FindSymbol(std::string("CHILD"));
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(a->GetIndex(), child->Index);
    EXPECT_EQ(a->Columns(), 3);
    EXPECT_EQ(a->Rows(), 2);
    double v[8];
    a->GetData(v);
    const double expected[8] = {1000, 0, 1150, 0, 1000, 140, -1, 90};
    for (int i = 0; i < 8; ++i)
        EXPECT_DOUBLE_EQ(v[i], expected[i]) << i;
}

// A placement repeated more than an array counts, inside the coordinate
// range, before a rectangle: left out with its notice, and the read goes on.
TEST(OpenOASIS, APlacementRepeatedBeyondAnArraysCountIsLeftOutWithItsNotice)
{
    TOasisRepetition rep;
    rep.Type = 2;
    rep.XDimension = uint64_t {1} << 31;
    rep.XSpace = 1;
    TOasisWriter w;
    w.WriteByte(20);
    w.WriteByte(0x7b);   // W H X Y D L
    w.WriteUInt32(5);
    w.WriteUInt32(0);
    w.WriteUInt32(10);
    w.WriteUInt32(20);
    w.WriteInt64(100);
    w.WriteInt64(200);
    TLoaded l(CellFile(RepeatedChild(0, 0, rep) + w.Data(), ChildName()));
    ASSERT_TRUE(l.result);
    EXPECT_TRUE(l.boxes.Saw(kOasisPlacementsVastArrays));
    EXPECT_FALSE(l.boxes.Saw("Damaged"));
    EXPECT_FALSE(l.incomplete);
    const auto objects = l.Objects();
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0]->Kind(), okRect);
}

// Cells by reference number, named before or after they are used, placed
// before they are defined, with references far beyond the others and a
// name that is another cell's made-up name: each symbol of the read as
// "name/index", then what the first one places.
TEST(OpenOASIS, CellNamesFindTheirCellsWhereverTheyStand)
{
    struct TWriter : TOasisWriter {
        TWriter& Name(const char* name, uint64_t reference)
        {
            WriteByte(4);
            WriteNameString(name);
            WriteUInt32(reference);
            return *this;
        }
        TWriter& Cell(uint64_t reference)
        {
            WriteByte(13);
            WriteUInt32(reference);
            return *this;
        }
        TWriter& Place(uint64_t reference)
        {
            WriteByte(17);
            WriteByte(0xc0);
            WriteUInt32(reference);
            return *this;
        }
    };
    // Each symbol of the read as "name/index", with the names it places.
    const auto read = [](const TWriter& w) {
        TLoaded l(Head() + w.Data() + Tail());
        EXPECT_TRUE(l.result);
        std::string out;
        for (const TQ5Symbol* s = l.layout.Symbols; s; s = s->Next) {
            out += (out.empty() ? "" : " ") + s->Name + "/" + std::to_string(s->Index);
            for (const TVorObject* r = s->GetObjectList(); r; r = r->NextObject())
                if (const TQ5Symbol* child = r->Kind() == okSymbol ? l.layout.FindSymbol(r->SymbolIndex()) : nullptr)
                    out += ">" + child->Name;
        }
        return out;
    };
    const struct {
        const char* what;
        TWriter file;
        const char* symbols;
    } cases[] = {
        {"names after the cells", TWriter().Cell(0).Place(1).Cell(1).Name("A", 0).Name("B", 1),
         "MainSymbol/-1 A/0>B B/1"},
        {"names before the cells", TWriter().Name("A", 0).Name("B", 1).Cell(0).Place(1).Cell(1),
         "MainSymbol/-1 A/0>B B/1"},
        {"placed before defined", TWriter().Cell(0).Place(9).Cell(9).Name("P", 9), "MainSymbol/-1 unnamed0/0>P P/9"},
        {"never named", TWriter().Cell(0).Place(9).Place(4).Cell(4),
         "MainSymbol/-1 unnamed0/0>unnamedinstance9>unnamedinstance4 unnamedinstance9/9 unnamedinstance4/4"},
        {"far references", TWriter().Cell(0).Place(3000000).Cell(3000000).Name("B", 3000000).Name("A", 0),
         "MainSymbol/-1 A/0>B B/3000000"},
        {"a made-up name taken", TWriter().Cell(5).Name("unnamed5", 7).Name("X", 7).Name("Y", 5), "MainSymbol/-1 Y/5"},
        {"a made-up name taken, then named", TWriter().Cell(5).Name("unnamed5", 7).Name("Y", 5).Name("X", 7),
         "MainSymbol/-1 Y/5"},
        {"a name twice", TWriter().Name("A", 0).Name("B", 0).Cell(0), "MainSymbol/-1 B/0"},
        // A name given to two numbers: each number keeps a cell of its own.
        {"a name taken, names after the cells", TWriter().Cell(0).Place(2).Cell(2).Name("A", 0).Name("A", 2),
         "MainSymbol/-1 A/0>A_2 A_2/2"},
        {"a name taken, names before the cells", TWriter().Name("A", 0).Name("A", 2).Cell(0).Place(2).Cell(2),
         "MainSymbol/-1 A/0>A_2 A_2/2"},
        {"a name taken, the name with the number taken too",
         TWriter().Name("A", 0).Name("A_2", 1).Name("A", 2).Cell(0).Cell(1).Cell(2),
         "MainSymbol/-1 A/0 A_2/1 A_2_2/2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(read(c.file), c.symbols) << c.what;

    // A cell made far beyond the others before thousands of cells made the
    // references around it dense.
    TWriter many;
    many.Cell(5000).Place(0);
    for (uint64_t i = 0; i < 4200; ++i)
        many.Cell(i).Place(i + 1);
    many.Name("FAR", 5000).Name("NEAR", 7).Name("LAST", 4200);
    TLoaded l(Head() + many.Data() + Tail());
    ASSERT_TRUE(l.result);
    for (const auto& [name, index] : {std::pair{"FAR", 5000}, {"NEAR", 7}, {"LAST", 4200}}) {
        const TQ5Symbol* s = l.layout.FindSymbol(std::string(name));
        ASSERT_NE(s, nullptr) << name;
        EXPECT_EQ(s->Index, index) << name;
    }
    EXPECT_EQ(l.layout.FindSymbol(6)->Name, "unnamedinstance6");
}

TEST(OpenOASIS, PlacementFlipThenTurn)
{
    TOasisWriter w;
    w.WriteByte(17);
    w.WriteByte(0xc0 | 0x02 | 0x01);
    w.WriteUInt32(2);
    TLoaded l(CellFile(w.Data()));
    const auto objects = l.Objects();
    ASSERT_EQ(objects.size(), 1u);
    ASSERT_EQ(objects[0]->Kind(), okSymbol);
    const TVorMatrix m = static_cast<const TDpSymbol*>(objects[0])->GetMatrix();
    // (1, 0) is mirrored to (1, 0) and turned to (0, 1); (0, 1) goes to
    // (0, -1) and then to (1, 0).
    double p[4] = {1, 0, 0, 1};
    m.Transform(p, 2);
    EXPECT_NEAR(p[0], 0, 1e-12);
    EXPECT_NEAR(p[1], 1, 1e-12);
    EXPECT_NEAR(p[2], 1, 1e-12);
    EXPECT_NEAR(p[3], 0, 1e-12);
}

TEST(OpenOASIS, CompressedBlockReadsLikeThePlainForm)
{
    TOasisWriter cell;
    cell.WriteByte(20);
    cell.WriteByte(0x7b);
    cell.WriteUInt32(1);
    cell.WriteUInt32(0);
    cell.WriteUInt32(10);
    cell.WriteUInt32(20);
    cell.WriteInt64(3);
    cell.WriteInt64(4);
    cell.WriteByte(21);
    cell.WriteByte(0x20);
    cell.WriteUInt32(0);
    cell.WriteUInt32(2);
    cell.WriteInt64(2);
    cell.WriteInt64(3);
    const std::string plain = cell.Data();
    TOasisWriter block;
    block.WriteByte(34);
    block.WriteUInt32(0);
    block.WriteUInt64(plain.size());
    const std::string packed = RawDeflate(plain);
    block.WriteUInt64(packed.size());
    TLoaded a(CellFile(plain));
    TLoaded b(CellFile(block.Data() + packed));
    const auto x = a.Objects(), y = b.Objects();
    ASSERT_EQ(x.size(), 2u);
    ASSERT_EQ(y.size(), 2u);
    for (size_t i = 0; i < 2; ++i)
        EXPECT_EQ(Corners(x[i]), Corners(y[i]));
    // Type-0 list (2, 3): (2, 0), (2, 3), (0, 3) after the position.
    EXPECT_EQ(Corners(x[1]), (std::vector<double> {3, 4, 5, 4, 5, 7, 3, 7}));
    EXPECT_FALSE(b.incomplete);

    // A block that inflates to another size than it states is refused.
    TOasisWriter wrong;
    wrong.WriteByte(34);
    wrong.WriteUInt32(0);
    wrong.WriteUInt64(plain.size() + 1);
    wrong.WriteUInt64(packed.size());
    TLoaded c(CellFile(wrong.Data() + packed));
    EXPECT_TRUE(c.incomplete);
    EXPECT_TRUE(c.boxes.Saw("Error while uncompressing data."));
}

TEST(OpenOASIS, PathExtensions)
{
    const auto path = [](int scheme, std::initializer_list<int64_t> explicitExtensions,
                         std::initializer_list<int64_t> steps = {100}) {
        TOasisWriter w;
        w.WriteByte(22);
        w.WriteByte(0xe0 | 0x03);
        w.WriteUInt32(1);
        w.WriteUInt32(0);
        w.WriteUInt32(5);
        w.WriteUInt32(static_cast<uint32_t>(scheme));
        for (int64_t e : explicitExtensions)
            w.WriteInt64(e);
        w.WriteUInt32(4);
        w.WriteUInt32(static_cast<uint32_t>(steps.size()));
        for (int64_t dx : steps)
            w.WriteDelta(dx, 0);
        return w.Data();
    };
    struct Case {
        std::string records;
        int style;
        double x0, x1;
    } cases[] = {
        {path(0x05, {}), weFlat, 0, 100},
        {path(0x0a, {}), weExtended, 0, 100},
        {path(0x0d, {5}), weFlat, -5, 100},
        // An end point given twice extends along the first segment that
        // has a length; a negative extension shortens.
        {path(0x0f, {10, 10}, {0, 100}), weFlat, -10, 110},
        {path(0x0f, {-20, 30}, {100, 0, 0}), weFlat, 20, 130},
    };
    for (const Case& k : cases) {
        TLoaded l(CellFile(k.records));
        const auto objects = l.Objects();
        ASSERT_EQ(objects.size(), 1u);
        ASSERT_EQ(objects[0]->Kind(), okWire);
        const auto* wire = static_cast<const TDpWire*>(objects[0]);
        EXPECT_EQ(wire->GetStyle(), k.style);
        EXPECT_DOUBLE_EQ(wire->GetWidth(), 10);
        double box[4];
        objects[0]->GetMinMax(box);
        // The stored box is the points' box grown by half the width.
        EXPECT_DOUBLE_EQ(box[0], k.x0 - 5);
        EXPECT_DOUBLE_EQ(box[2], k.x1 + 5);
        // The wire runs one way from its first point to its last.
        std::vector<double> xy(2 * wire->GetNumPoints());
        wire->GetData(xy.data(), wire->GetNumPoints());
        EXPECT_DOUBLE_EQ(xy.front(), k.x0);
        EXPECT_DOUBLE_EQ(xy[xy.size() - 2], k.x1);
        for (size_t i = 2; i < xy.size(); i += 2)
            EXPECT_LE(xy[i - 2], xy[i]) << "point " << i / 2;
    }
}

// A path wider than a wire record keeps (its fine width field holds about
// 1.15e15 nm) is left out with a notice, as the CIF reader leaves such a
// wire; a path within it is read exactly.
TEST(OpenOASIS, APathWiderThanAWireHoldsIsLeftOutWithANotice)
{
    const auto path = [](uint64_t halfWidth, int64_t y) {
        TOasisWriter w;
        w.WriteByte(22);
        w.WriteByte(0xe0 | 0x08 | 0x03);
        w.WriteUInt32(1);
        w.WriteUInt32(0);
        w.WriteUInt64(halfWidth);
        w.WriteUInt32(0x05);
        w.WriteUInt32(4);
        w.WriteUInt32(1);
        w.WriteDelta(1000, 0);
        w.WriteInt64(y);
        return w.Data();
    };
    const std::string notice =
        "Some paths hold values beyond what their records can keep (a wire's width).\nThey were left out.";
    // 2e12 um wide, then 1.4e12 um: past the field; 1e9 um: within it.
    TLoaded l(CellFile(path(1000000000000000, 0) + path(700000000000000, 1000) + path(500000000000, 2000)));
    EXPECT_EQ(l.boxes.texts, std::vector<std::string>{notice});
    EXPECT_FALSE(l.incomplete);
    const auto objects = l.Objects();
    ASSERT_EQ(objects.size(), 1u);
    ASSERT_EQ(objects[0]->Kind(), okWire);
    EXPECT_EQ(static_cast<const TDpWire*>(objects[0])->GetWidth(), 1e12);
}

TEST(OpenOASIS, CancelThroughTheHostKeepsWhatWasReadAndMarksItIncomplete)
{
    // Asks to cancel once half of the file is read.
    class TCancelHalfway : public TFormatHost {
    public:
        void Progress(int percent, const std::string&) override
        {
            seen.push_back(percent);
            if (percent >= 50)
                RequestCancel();
        }
        std::vector<int> seen;
    };
    constexpr int kRects = 40000;
    TOasisWriter w;
    w.WriteByte(20);
    w.WriteByte(0x7b);   // W H X Y D L
    w.WriteUInt32(1);
    w.WriteUInt32(0);
    w.WriteUInt32(10);
    w.WriteUInt32(10);
    w.WriteInt64(0);
    w.WriteInt64(0);
    for (int i = 1; i < kRects; ++i) {
        w.WriteByte(20);
        w.WriteByte(0x10);   // X only: the rest is modal
        w.WriteInt64(20 * i);
    }
    vortest::TempDir dir;
    vortest::WriteFile(dir / "t.oas", CellFile(w.Data()));
    TBoxes boxes;
    TQ5Layout layout;
    TCancelHalfway host;
    TOpenOASIS reader(&layout, (dir / "t.oas").string(), &host);
    EXPECT_TRUE(reader.Read());
    EXPECT_TRUE(reader.Incomplete());
    EXPECT_TRUE(layout.Incomplete);
    const auto messages = host.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].error);
    EXPECT_EQ(messages[0].text, "Reading was cancelled.");
    EXPECT_TRUE(boxes.texts.empty());
    ASSERT_FALSE(host.seen.empty());
    EXPECT_EQ(host.seen.front(), 0);
    EXPECT_LT(host.seen.back(), 100);
    const TQ5Symbol* top = layout.FindSymbol(std::string("TOP"));
    ASSERT_NE(top, nullptr);
    size_t n = 0;
    for (const TVorObject* r = top->GetObjectList(); r; r = r->NextObject())
        ++n;
    EXPECT_GT(n, static_cast<size_t>(kRects / 3));
    EXPECT_LT(n, static_cast<size_t>(kRects));
}

TEST(OpenOASIS, DamagedFilesStopWithTheirMessage)
{
    const auto rect = [](int info) {
        TOasisWriter w;
        w.WriteByte(20);
        w.WriteByte(info);
        w.WriteUInt32(1);
        w.WriteUInt32(0);
        w.WriteUInt32(10);
        w.WriteUInt32(20);
        w.WriteInt64(0);
        w.WriteInt64(0);
        return w.Data();
    };
    TOasisWriter reuse;
    reuse.WriteUInt32(0);
    TOasisWriter inf;
    inf.WriteByte(18);
    inf.WriteByte(0xc0 | 0x04);
    inf.WriteUInt32(1);
    inf.WriteUInt32(2);
    inf.WriteUInt32(0);
    TOasisWriter angle;
    angle.WriteByte(18);
    angle.WriteByte(0xc0 | 0x02);
    angle.WriteUInt32(1);
    angle.WriteUInt32(4);
    angle.WriteUInt32(0);
    angle.WriteUInt32(0);
    // NaN reals of either width, which the reader's other byte order would
    // make a tiny number of.
    TOasisWriter nanMag;
    nanMag.WriteByte(18);
    nanMag.WriteByte(0xc0 | 0x04);
    nanMag.WriteUInt32(1);
    nanMag.WriteUInt32(6);
    for (int b : {0x00, 0x00, 0xc0, 0x7f})
        nanMag.WriteByte(b);
    TOasisWriter nanAngle;
    nanAngle.WriteByte(18);
    nanAngle.WriteByte(0xc0 | 0x02);
    nanAngle.WriteUInt32(1);
    nanAngle.WriteUInt32(7);
    for (int b : {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xf8, 0x7f})
        nanAngle.WriteByte(b);
    TOasisWriter list;
    list.WriteByte(21);
    list.WriteByte(0x20);
    list.WriteUInt32(6);
    list.WriteUInt32(2);
    TOasisWriter bigList;
    bigList.WriteByte(21);
    bigList.WriteByte(0x20);
    bigList.WriteUInt32(4);
    bigList.WriteUInt64(uint64_t {1} << 40);
    TOasisWriter bigRep;
    bigRep.WriteByte(20);
    bigRep.WriteByte(0x7f & ~0x80);
    for (int v : {1, 0, 10, 20, 0, 0})
        bigRep.WriteUInt32(static_cast<uint32_t>(v));
    bigRep.WriteUInt32(1);
    bigRep.WriteUInt64(1000000);
    bigRep.WriteUInt64(1000000);
    bigRep.WriteUInt32(1);
    bigRep.WriteUInt32(1);
    TOasisWriter mixed;
    mixed.WriteByte(3);
    mixed.WriteNameString("B");
    const std::string full = CellFile(rect(0x7b));
    struct Case {
        const char* what;
        std::string file;
        std::string message;
    } cases[] = {
        {"point list type 6", CellFile(list.Data()), kOasisInvalidPointList},
        {"point count beyond the file", CellFile(bigList.Data()), kOasisBadCount},
        // A million by a million is no damage, but more than memory holds.
        {"repetition beyond the memory", CellFile(bigRep.Data()), "The file expands to more than "},
        {"cut inside a record", full.substr(0, full.size() - Tail().size() - 2), kOasisEndedEarly},
        {"no END", full.substr(0, full.size() - Tail().size()), kOasisEndedEarly},
        {"unknown record", CellFile(std::string(1, '\x63')), "Unknown record 99"},
        {"both CELLNAME forms", CellFile("", mixed.Data()), "both explicit and implicit"},
    };
    for (const Case& k : cases) {
        TLoaded l(k.file);
        EXPECT_TRUE(l.result) << k.what;
        EXPECT_TRUE(l.incomplete) << k.what;
        EXPECT_TRUE(l.layout.Incomplete) << k.what;
        EXPECT_TRUE(l.boxes.Saw(k.message)) << k.what << ": " << (l.boxes.texts.empty() ? "" : l.boxes.texts[0]);
    }

    // A placement of no magnification is no damage: it is left out with
    // its notice and the file read on; an angle of no number counts as none.
    const struct {
        const char* what;
        std::string file;
        bool kept;
    } placements[] = {
        {"magnification 1/0", CellFile(inf.Data()), false},
        {"magnification NaN of 4 bytes", CellFile(nanMag.Data()), false},
        {"angle 0/0", CellFile(angle.Data()), true},
        {"angle NaN of 8 bytes", CellFile(nanAngle.Data()), true},
    };
    for (const auto& k : placements) {
        TLoaded l(k.file);
        EXPECT_TRUE(l.result) << k.what;
        EXPECT_FALSE(l.incomplete) << k.what;
        EXPECT_EQ(l.boxes.Saw(kOasisPlacementsBadMagnification), !k.kept) << k.what;
        EXPECT_EQ(l.Objects().size(), k.kept ? 1u : 0u) << k.what;
    }

    TOasisWriter unit;
    unit.WriteByte(1);
    unit.WriteBinaryString("1.0");
    unit.WriteUInt32(2);
    unit.WriteUInt32(0);
    // A repetition that reuses none is reported; the record is read once.
    TLoaded reused(CellFile(rect(0x7f) + reuse.Data()));
    EXPECT_FALSE(reused.incomplete);
    EXPECT_TRUE(reused.boxes.Saw(kOasisNoModalRepetition));
    EXPECT_EQ(reused.Objects().size(), 1u);

    TLoaded zero(std::string("%SEMI-OASIS\r\n") + unit.Data() + Tail());
    EXPECT_FALSE(zero.result);
    EXPECT_TRUE(zero.boxes.Saw("Invalid resolution: inf"));
    TLoaded notOasis(std::string("%SEMI-OASIS\r"));
    EXPECT_FALSE(notOasis.result);
    EXPECT_TRUE(notOasis.boxes.Saw("is not a valid OASIS file."));
}

// What a flipped byte makes of a file where the format lets it be seen:
// names no CELLNAME gives, names with control characters, a cell defined
// twice, a name that another cell holds, a position beyond the 32-bit range
// OASIS files keep to. Each is said as damage and the rest is read; only
// records left out mark the layout incomplete. A cell placed and never
// defined is said too, and kept empty.
TEST(OpenOASIS, DamageTheFormatShowsIsSaid)
{
    const auto rect = [](int64_t x) {
        TOasisWriter w;
        w.WriteByte(20);
        w.WriteByte(0x7b);
        w.WriteUInt32(1);
        w.WriteUInt32(0);
        w.WriteUInt32(10);
        w.WriteUInt32(20);
        w.WriteInt64(x);
        w.WriteInt64(0);
        return w.Data();
    };
    const auto cell = [](uint32_t reference) {
        TOasisWriter w;
        w.WriteByte(13);
        w.WriteUInt32(reference);
        return w.Data();
    };
    TOasisWriter controlName;
    controlName.WriteByte(4);
    controlName.WriteUInt32(3);
    controlName.WriteByte('A');
    controlName.WriteByte(1);
    controlName.WriteByte('B');
    controlName.WriteUInt32(1);
    TOasisWriter farText;
    farText.WriteByte(19);
    farText.WriteByte(0x40 | 0x10 | 0x08 | 0x02 | 0x01);
    farText.WriteAsciiString("spike");
    farText.WriteUInt32(2);
    farText.WriteUInt32(0);
    farText.WriteInt64(int64_t{1} << 40);
    farText.WriteInt64(0);
    TOasisWriter place;
    place.WriteByte(17);
    place.WriteByte(0xc0 | 0x20 | 0x10);
    place.WriteUInt32(2);
    place.WriteInt64(0);
    place.WriteInt64(0);
    TOasisWriter nameB;
    nameB.WriteByte(4);
    nameB.WriteNameString("B");
    nameB.WriteUInt32(2);
    TOasisWriter nameTaken;
    nameTaken.WriteByte(4);
    nameTaken.WriteNameString("TOP");
    nameTaken.WriteUInt32(2);
    // The modal cell again, at x = -2^33.
    TOasisWriter farPlace;
    farPlace.WriteByte(17);
    farPlace.WriteByte(0x20 | 0x10);
    farPlace.WriteInt64(-(int64_t{1} << 33));
    farPlace.WriteInt64(0);
    const int64_t far = int64_t{1} << 40;
    struct Case {
        const char* what;
        std::string file;
        std::string message;
        bool incomplete;
        size_t records;   // in the cell the file defines
        const char* cell;
    } cases[] = {
        {"a number no name gives", Head() + cell(90) + rect(0) + Tail(),
         "Damaged file: 1 cell is referred to by a number that no CELLNAME record names; it is called 'unnamed90'.",
         false, 1, "unnamed90"},
        {"control characters", Head() + controlName.Data() + cell(1) + rect(0) + Tail(),
         "Damaged file: 1 cell name holds control characters (shown as '?'): 'A?B'.", false, 1, "A\x01" "B"},
        {"defined twice", CellFile(rect(0) + cell(1) + rect(100)),
         "Damaged file: 1 cell is defined more than once, which OASIS does not allow: 'TOP'. The records of each are "
         "read into one symbol.",
         false, 2, "TOP"},
        {"a name another cell holds", CellFile(rect(0) + cell(2) + rect(0) + rect(100), nameTaken.Data()),
         "Damaged file: 1 cell is given a name that another cell of the file holds, which OASIS does not allow. It "
         "is read into a symbol of its own, named with a number added: 'TOP' as 'TOP_2'.",
         false, 2, "TOP_2"},
        {"far rectangle and text", CellFile(rect(far) + farText.Data() + rect(0)),
         "Damaged file: 2 records lie beyond the 32-bit coordinate range of OASIS files and were left out (the first "
         "in cell 'TOP').",
         true, 1, "TOP"},
        {"far placement", CellFile(rect(0) + place.Data() + farPlace.Data() + cell(2) + rect(0), nameB.Data()),
         "Damaged file: 1 record lies beyond the 32-bit coordinate range of OASIS files and was left out (the first "
         "in cell 'TOP').",
         true, 2, "TOP"},
        {"a placed cell never defined", CellFile(rect(0) + place.Data(), nameB.Data()),
         "The file places 1 cell that it does not define: 'B'. It is kept as an empty symbol.", false, 2, "TOP"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        TLoaded l(k.file);
        EXPECT_TRUE(l.result);
        EXPECT_EQ(l.incomplete, k.incomplete);
        EXPECT_EQ(l.layout.Incomplete, k.incomplete);
        EXPECT_EQ(l.boxes.texts, std::vector<std::string>{k.message});
        EXPECT_EQ(l.Objects(k.cell).size(), k.records);
    }
}

// A file whose CELLNAME records, after the cells, give three cells the
// names of three others: every cell keeps its own rectangle under a name of
// its own, the load is complete, says why the names changed, and the layout
// saves without a question.
TEST(OpenOASIS, NamesOfOtherCellsLoadWholeAndSaveWithoutAQuestion)
{
    TBoxes boxes;
    TQ5Layout layout;
    ASSERT_TRUE(layout.LoadFile(
        (vortest::SourceDir() / "tests/data/fuzz/fuzz_oasis/cell-names-repeated.oas").string(), 0));
    EXPECT_FALSE(layout.Incomplete);
    EXPECT_EQ(boxes.texts,
              std::vector<std::string>{
                  "Damaged file: 3 cells are given names that other cells of the file hold, which OASIS does not "
                  "allow. Each is read into a symbol of its own, named with a number added: 'A' as 'A_3', 'B' as "
                  "'B_4', 'C' as 'C_5'."});
    const std::pair<const char*, double> widths[] = {{"A", 100}, {"B", 200}, {"C", 300},
                                                     {"A_3", 400}, {"B_4", 500}, {"C_5", 600}};
    for (const auto& [name, width] : widths) {
        const TQ5Symbol* s = layout.FindSymbol(std::string(name));
        ASSERT_NE(s, nullptr) << name;
        ASSERT_NE(s->GetObjectList(), nullptr) << name;
        double v[4];
        s->GetObjectList()->GetObjectBounds(v[0], v[1], v[2], v[3]);
        EXPECT_EQ(v[2] - v[0], width) << name;
        EXPECT_EQ(s->GetObjectList()->NextObject(), nullptr) << name;
    }
    EXPECT_EQ(layout.Symbols->Name, "TOP");

    boxes.texts.clear();
    vortest::TempDir dir;
    TKtFileDialog dialog(nullptr);
    dialog.FileName = (dir / "copy.oas").string();
    dialog.FilterIndex = 2;
    EXPECT_TRUE(layout.SaveFile(&dialog));
    EXPECT_TRUE(boxes.texts.empty()) << boxes.texts[0];
}

// ---------------------------------------------------------------- shapes per layer

struct TLayerShapes {
    long count = 0;
    double area = 0;
    double box[4] = {1e300, 1e300, -1e300, -1e300};
    // Wires fold differently at their corners than klayout's paths: their
    // outlines are compared by count and box, their points one by one.
    bool exactArea = true;
    // Each wire as "width style x,y x,y ..." (nanometres), sorted when
    // compared.
    std::vector<std::string> paths;
};
using TShapes = std::map<std::pair<int, int>, TLayerShapes>;

double PolygonArea(const double* xy, unsigned n)
{
    double a = 0;
    for (unsigned i = 0; i < n; ++i) {
        const unsigned j = (i + 1) % n;
        a += xy[2 * i] * xy[2 * j + 1] - xy[2 * j] * xy[2 * i + 1];
    }
    return std::fabs(a) / 2;
}

void AddPolygon(TShapes& shapes, const TQ5Layer* layer, const double* xy, unsigned n, const TVorMatrix& m)
{
    std::vector<double> p(xy, xy + 2 * n);
    m.Transform(p.data(), static_cast<int>(n));
    TLayerShapes& s = shapes[{layer->LayerNumber, layer->Datatype}];
    ++s.count;
    s.area += PolygonArea(p.data(), n);
    for (unsigned i = 0; i < n; ++i) {
        s.box[0] = std::min(s.box[0], p[2 * i]);
        s.box[1] = std::min(s.box[1], p[2 * i + 1]);
        s.box[2] = std::max(s.box[2], p[2 * i]);
        s.box[3] = std::max(s.box[3], p[2 * i + 1]);
    }
}

void Flatten(const TQ5Layout& layout, const TQ5Symbol* symbol, const TVorMatrix& m, TShapes& shapes, int depth)
{
    if (!symbol || depth > 20)
        return;
    for (const TVorObject* r = symbol->GetObjectList(); r; r = r->NextObject()) {
        if (r->Kind() == okSymbol) {
            const auto* i = static_cast<const TDpSymbol*>(r);
            const TVorMatrix placed = i->GetMatrix();
            Flatten(layout, layout.FindSymbol(i->GetIndex()), TVorMatrix(&placed, &m), shapes, depth + 1);
        } else if (r->Kind() == okArray) {
            const auto* a = static_cast<const TDpArray*>(r);
            double v[8];
            a->GetData(v);
            TVorMatrix base;
            base.Scale(0, 0, std::fabs(v[6]), v[6]);
            base.Rotate(0, 0, v[7]);
            for (int row = 0; row < a->Rows(); ++row)
                for (int col = 0; col < a->Columns(); ++col) {
                    TVorMatrix placed = base;
                    placed.dx = v[0] + col * (v[2] - v[0]) / a->Columns() + row * (v[4] - v[0]) / a->Rows();
                    placed.dy = v[1] + col * (v[3] - v[1]) / a->Columns() + row * (v[5] - v[1]) / a->Rows();
                    Flatten(layout, layout.FindSymbol(a->GetIndex()), TVorMatrix(&placed, &m), shapes, depth + 1);
                }
        } else if (r->Kind() == okCircle) {
            double c[3];
            static_cast<const TDpCircle*>(r)->GetData(c);
            // klayout drops circles of radius 0, which we keep as read.
            if (c[2] == 0)
                continue;
            std::vector<double> xy;
            for (int k = 0; k < 256; ++k) {
                xy.push_back(c[0] + c[2] * std::cos(k * std::numbers::pi / 128));
                xy.push_back(c[1] + c[2] * std::sin(k * std::numbers::pi / 128));
            }
            AddPolygon(shapes, layout.GetLayer(r->GetLayer()), xy.data(), 256, m);
        } else if (r->Kind() == okWire) {
            double b[4];
            r->GetMinMax(b);
            const double xy[8] = {b[0], b[1], b[2], b[1], b[2], b[3], b[0], b[3]};
            const TQ5Layer* layer = layout.GetLayer(r->GetLayer());
            AddPolygon(shapes, layer, xy, 4, m);
            TLayerShapes& l = shapes[{layer->LayerNumber, layer->Datatype}];
            l.exactArea = false;
            const auto* w = static_cast<const TDpWire*>(r);
            std::vector<double> p(2 * w->GetNumPoints());
            w->GetData(p.data(), w->GetNumPoints());
            m.Transform(p.data(), static_cast<int>(w->GetNumPoints()));
            char text[64];
            std::snprintf(text, sizeof text, "%.0f %s", w->GetWidth(), w->GetStyle() == weExtended ? "ext" : "flat");
            std::string path = text;
            for (size_t i = 0; i < p.size(); i += 2) {
                std::snprintf(text, sizeof text, " %.0f,%.0f", p[i] + 0.0, p[i + 1] + 0.0);
                path += text;
            }
            l.paths.push_back(path);
        } else if (r->IsPrimitive()) {
            const TVorObject* p = r->Kind() == okPoly ? r : r->Polygon();
            if (!p || p->Kind() != okPoly)
                continue;
            const auto* poly = static_cast<const TDpPoly*>(p);
            const std::vector<double> xy(poly->Points(), poly->Points() + 2 * poly->GetNumPoints());
            AddPolygon(shapes, layout.GetLayer(r->GetLayer()), xy.data(), poly->GetNumPoints(), m);
        }
    }
}

// The shapes under every symbol that no other symbol places.
TShapes OurShapes(TQ5Layout& layout)
{
    std::set<int> placed;
    for (const TQ5Symbol* s = layout.Symbols; s; s = s->Next)
        for (const TVorObject* r = s->GetObjectList(); r; r = r->NextObject())
            if (r->Kind() == okSymbol || r->Kind() == okArray)
                placed.insert(r->SymbolIndex());
    TShapes shapes;
    TInstanceLayoutScope scope(&layout);
    for (const TQ5Symbol* s = layout.Symbols; s; s = s->Next)
        if (!placed.count(s->Index))
            Flatten(layout, s, TVorMatrix(), shapes, 0);
    return shapes;
}

// What klayout reads in each file (nanometres); empty when it failed to.
bool KlayoutShapes(const std::vector<fs::path>& files, const fs::path& scratch, std::vector<std::optional<TShapes>>& out)
{
    const QString klayout = QStandardPaths::findExecutable("klayout");
    if (klayout.isEmpty())
        return false;
    const fs::path script = scratch / "peer.py";
    vortest::WriteFile(script,
        "import pya\n"
        "for path in paths.split('\\n'):\n"
        "    ly = pya.Layout()\n"
        "    try:\n"
        "        ly.read(path)\n"
        "    except Exception as e:\n"
        "        print('FAILED')\n"
        "        continue\n"
        "    print('FILE')\n"
        "    f = ly.dbu * 1000\n"
        "    for li in ly.layer_indexes():\n"
        "        info = ly.get_info(li)\n"
        "        n = 0\n"
        "        a = 0.0\n"
        "        box = pya.Box()\n"
        "        paths = []\n"
        "        for top in ly.top_cells():\n"
        "            it = top.begin_shapes_rec(li)\n"
        "            while not it.at_end():\n"
        "                s = it.shape()\n"
        "                if s.is_box() or s.is_polygon() or s.is_path() or s.is_simple_polygon():\n"
        "                    p = s.polygon.transformed(it.trans())\n"
        "                    n += 1\n"
        "                    a += p.area()\n"
        "                    box += p.bbox()\n"
        "                if s.is_path() and not s.path.round:\n"
        "                    q = s.path.transformed(it.trans())\n"
        "                    pts = [[c.x * f, c.y * f] for c in q.each_point()]\n"
        "                    hw, b, e = q.width * f / 2, q.bgn_ext * f, q.end_ext * f\n"
        "                    style = 'ext' if b == hw and e == hw and hw != 0 else 'flat'\n"
        "                    if style == 'flat' and len(pts) > 1:\n"
        "                        for at, by, d in ((0, 1, b), (-1, -2, e)):\n"
        "                            dx, dy = pts[at][0] - pts[by][0], pts[at][1] - pts[by][1]\n"
        "                            k = (dx * dx + dy * dy) ** 0.5\n"
        "                            if k > 0:\n"
        "                                pts[at] = [pts[at][0] + dx * d / k, pts[at][1] + dy * d / k]\n"
        "                    paths.append('PATH %d %d %.0f %s %s' % (info.layer, info.datatype, q.width * f, style,\n"
        "                                 ' '.join('%.0f,%.0f' % (x + 0.0, y + 0.0) for x, y in pts)))\n"
        "                it.next()\n"
        "        if n > 0:\n"
        "            print('LAYER %d %d %d %.17g %.17g %.17g %.17g %.17g' % (info.layer, info.datatype, n, a * f * f,\n"
        "                  box.left * f, box.bottom * f, box.right * f, box.top * f))\n"
        "        for p in paths:\n"
        "            print(p)\n");
    std::string errors;
    const QString text = QString::fromStdString(vortest::RunKlayout(klayout.toStdString(), script, files, vortest::kPeerWaitMs, &errors));
    out.clear();
    for (const QString& line : text.split('\n')) {
        if (line == "FAILED") {
            out.emplace_back();
        } else if (line == "FILE") {
            out.emplace_back(TShapes());
        } else if (line.startsWith("LAYER ") && !out.empty() && out.back()) {
            const QStringList f = line.split(' ');
            TLayerShapes& l = (*out.back())[{f.value(1).toInt(), f.value(2).toInt()}];
            l.count = f.value(3).toLong();
            l.area = f.value(4).toDouble();
            for (int i = 0; i < 4; ++i)
                l.box[i] = f.value(5 + i).toDouble();
        } else if (line.startsWith("PATH ") && !out.empty() && out.back()) {
            const QStringList f = line.split(' ');
            (*out.back())[{f.value(1).toInt(), f.value(2).toInt()}].paths.push_back(
                f.mid(3).join(' ').toStdString());
        }
    }
    EXPECT_EQ(out.size(), files.size()) << text.toStdString() << errors;
    return out.size() == files.size();
}

void ExpectSameShapes(const TShapes& ours, const TShapes& peer, const std::string& what)
{
    for (const auto& [key, l] : peer) {
        const auto it = ours.find(key);
        ASSERT_NE(it, ours.end()) << what << ": layer " << key.first << "/" << key.second << " missing";
        const TLayerShapes& o = it->second;
        EXPECT_EQ(o.count, l.count) << what << " layer " << key.first << "/" << key.second;
        // Circles and round ends are polygons of a few points in klayout.
        if (o.exactArea) {
            EXPECT_NEAR(o.area, l.area, 0.02 * l.area + 1) << what << " layer " << key.first << "/" << key.second;
        }
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(o.box[i], l.box[i], 0.01 * (l.box[2] - l.box[0] + l.box[3] - l.box[1]) + 1)
                << what << " layer " << key.first << "/" << key.second << " box " << i;
        std::vector<std::string> a = o.paths, b = l.paths;
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        EXPECT_EQ(a, b) << what << " layer " << key.first << "/" << key.second;
    }
    for (const auto& [key, o] : ours)
        EXPECT_TRUE(peer.count(key) || o.count == 0) << what << ": extra layer " << key.first << "/" << key.second;
}

TEST(OpenOASIS, ConformanceFilesReadAsKlayoutReadsThem)
{
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(vortest::TestDataDir() / "oasis"))
        if (e.path().extension() == ".oas")
            files.push_back(e.path());
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty());
    std::vector<TShapes> ours;
    std::vector<bool> complete;
    for (const fs::path& f : files) {
        TLoaded l(f);
        EXPECT_TRUE(l.result) << f;
        // Their END records (padding written as a long zero) are whole.
        EXPECT_FALSE(l.boxes.Saw("END record")) << f;
        ours.push_back(OurShapes(l.layout));
        complete.push_back(!l.incomplete);
    }
    vortest::TempDir dir;
    std::vector<std::optional<TShapes>> peer;
    if (!KlayoutShapes(files, dir.Path(), peer))
        GTEST_SKIP() << "klayout is not installed";
    for (size_t i = 0; i < files.size(); ++i)
        if (peer[i]) {
            EXPECT_TRUE(complete[i]) << files[i];
            ExpectSameShapes(ours[i], *peer[i], files[i].filename().string());
        }
}

// ---------------------------------------------------------------- writer

struct TSource {
    TQ5Layout layout;
    TQ5Layer* metal = layout.AddLayer(5, 0, u"Metal one");
    TQ5Layer* via = layout.AddLayer(7, 2, u"Via");
    TQ5Symbol* main = layout.Symbols;
    TQ5Symbol* cell = layout.AddSymbol(3, "cell three");

    void Add(TQ5Symbol* s, const std::function<void(TVorObject*)>& build)
    {
        std::vector<uint64_t> w(512, 0);
        build(reinterpret_cast<TVorObject*>(w.data()));
        ASSERT_NE(s->AddObject(vorrec::Build([r = reinterpret_cast<TVorObject*>(w.data())] { return r; })).Record(), nullptr);
    }
    void Rect(TQ5Symbol* s, double x1, double y1, double x2, double y2, const TQ5Layer* l)
    {
        Add(s, [&](TVorObject* r) { static_cast<TDpRect*>(r)->Assign(x1, y1, x2, y2, l->Id); });
    }
    void Instance(TQ5Symbol* s, int index, const TVorMatrix& m)
    {
        Add(s, [&](TVorObject* r) { static_cast<TDpSymbol*>(r)->Assign(index, &m); });
    }
    // Every kind the format holds, on both layers and in both cells.
    void Fill()
    {
        Rect(main, 0, 0, 10, 20, metal);
        TVorMatrix turned;
        turned.Rotate(0, 0, 90);
        turned.dx = 1000;
        Instance(main, 3, turned);
        Rect(cell, 0, 0, 100, 50, metal);
        Add(cell, [&](TVorObject* r) {
            const double xy[6] = {0, 0, 300, 0, 0, 400};
            static_cast<TDpPoly*>(r)->Assign(xy, 3, via->Id);
        });
        Add(cell, [&](TVorObject* r) {
            static_cast<TDpTrapezoid*>(r)->Assign(500, 0, 700, 0, 650, 100, 520, 100, via->Id);
        });
        Add(main, [&](TVorObject* r) {
            const double xy[6] = {0, 2000, 1000, 2000, 1000, 2600};
            static_cast<TDpWire*>(r)->Assign(xy, 3, 40, weFlat, via->Id);
        });
        Add(main, [&](TVorObject* r) {
            const double xy[4] = {3000, 0, 3000, 900};
            static_cast<TDpWire*>(r)->Assign(xy, 2, 60, weExtended, metal->Id);
        });
        TVorMatrix scaled;
        scaled.Scale(0, 0, 2, 2);
        scaled.Rotate(0, 0, 30);
        scaled.dx = -5000;
        scaled.dy = 1234.5;
        Instance(main, 3, scaled);
        TVorMatrix mirrored;
        mirrored.Scale(0, 0, 1, -1);
        mirrored.dx = 7000;
        Instance(main, 3, mirrored);
    }
};

std::string SaveOas(TQ5Layout& layout, const fs::path& path, int layer = -1)
{
    TKtFileDialog dialog(nullptr);
    dialog.FileName = path.string();
    dialog.FilterIndex = 2;
    const bool ok = layer < 0 ? layout.SaveFile(&dialog) : layout.ExportLayer(&dialog, layer);
    return ok ? vortest::ReadFile(path) : std::string();
}

// The fixture's "cell three" has a blank, which OASIS names cannot hold.
const std::string kCellThreeRenamed =
    "The symbol name 'cell three' cannot be stored in an OASIS file; the symbol is written as 'cell_three'.";

TEST(SaveOASIS, FileFrameAndRecords)
{
    TBoxes boxes;
    TSource src;
    src.Fill();
    vortest::TempDir dir;
    const std::string f = SaveOas(src.layout, dir / "out.oas");
    ASSERT_FALSE(f.empty());
    EXPECT_EQ(f.substr(0, 13), "%SEMI-OASIS\r\n");
    EXPECT_EQ(Hex(f.substr(13, 21)), "01 03 31 2e 30 00 90 4e 00 00 00 00 00 00 00 00 00 00 00 00 00");
    ASSERT_GE(f.size(), 256u);
    EXPECT_EQ(f.substr(f.size() - 256), std::string("\x02\xfc\x01", 3) + std::string(253, '\0'));
    const std::string hex = Hex(f);
    EXPECT_NE(hex.find("0d 00 14 63 05 00 64 c8 01"), std::string::npos);
    EXPECT_NE(hex.find("11 e2 03 a0 9c 01"), std::string::npos);
    // Each cell is named right before it starts; names are n-strings.
    EXPECT_NE(f.find(std::string("\x04\x0a" "cell_three\x03\x0d\x03", 15)), std::string::npos);
    EXPECT_EQ(boxes.texts, std::vector<std::string>{kCellThreeRenamed});

    // The repetition an array of 3 x 2 with steps (100, 0) and (0, 50) takes.
    TOasisRepetition rep;
    ASSERT_TRUE(OasisArrayRepetition(3, 2, 100, 0, 0, 50, &rep));
    TSaveOASIS bytes;
    bytes.WriteRepetition(rep);
    EXPECT_EQ(Hex(bytes.Output()), "01 01 00 e8 07 f4 03");
}

TEST(SaveOASIS, ReadsBackWithItsShapesAndLayers)
{
    TBoxes boxes;
    TSource src;
    src.Fill();
    src.metal->FillColor = 0x123456;
    src.metal->LineColor = 0x654321;
    src.metal->FillStyle = 3;
    src.metal->LineStyle = 2;
    src.metal->Polarity = false;
    vortest::TempDir dir;
    ASSERT_FALSE(SaveOas(src.layout, dir / "out.oas").empty());
    TLoaded back(dir / "out.oas");
    ASSERT_TRUE(back.result);
    EXPECT_FALSE(back.incomplete);
    const TShapes a = OurShapes(src.layout), b = OurShapes(back.layout);
    ASSERT_EQ(a.size(), b.size());
    for (const auto& [key, l] : a) {
        ASSERT_TRUE(b.count(key));
        const TLayerShapes& m = b.at(key);
        EXPECT_EQ(m.count, l.count);
        EXPECT_NEAR(m.area, l.area, 1e-6 * l.area + 1);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(m.box[i], l.box[i], 0.1);
    }
    const TQ5Layer* metal = back.layout.LayerExists(5, 0);
    ASSERT_NE(metal, nullptr);
    EXPECT_EQ(metal->LongName, "Metal one");
    EXPECT_EQ(metal->ShortName, src.metal->ShortName);
    EXPECT_EQ(metal->FillColor, 0x123456);
    EXPECT_EQ(metal->LineColor, 0x654321);
    EXPECT_EQ(metal->FillStyle, 3);
    EXPECT_EQ(metal->LineStyle, 2);
    EXPECT_FALSE(metal->Polarity);
    ASSERT_NE(back.layout.FindSymbol(std::string("cell_three")), nullptr);

    // One layer: every cell and placement, only that layer's shapes.
    const std::string one = SaveOas(src.layout, dir / "via.oas", src.via->Id);
    ASSERT_FALSE(one.empty());
    TLoaded only(dir / "via.oas");
    const TShapes v = OurShapes(only.layout);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v.begin()->first, std::make_pair(7, 2));
    EXPECT_EQ(v.begin()->second.count, a.at({7, 2}).count);
}

TEST(SaveOASIS, KlayoutReadsOurShapes)
{
    TBoxes boxes;
    TSource src;
    src.Fill();
    vortest::TempDir dir;
    ASSERT_FALSE(SaveOas(src.layout, dir / "out.oas").empty());
    std::vector<std::optional<TShapes>> peer;
    if (!KlayoutShapes({dir / "out.oas"}, dir.Path(), peer))
        GTEST_SKIP() << "klayout is not installed";
    ASSERT_TRUE(peer[0].has_value());
    ExpectSameShapes(OurShapes(src.layout), *peer[0], "our file");
}

// The limit is 2^31 - 1 steps of 0.1 nm, at the far corners too: a layout
// up to 214748364.7 nm is saved and reads back whole, one beyond is refused
// with the reason alone (no word of folders), by Save and by the one-layer
// export, and the old file stays.
TEST(SaveOASIS, RefusesValuesBeyond32BitsAndKeepsTheOldFile)
{
    for (const double edge : {214748364.7, 214748364.8, 268435456.0}) {
        SCOPED_TRACE(edge);
        const bool fits = edge < 214748364.75;
        TBoxes boxes;
        TSource src;
        src.Rect(src.main, 0, 0, 10, 10, src.metal);
        src.Rect(src.main, edge - 10, 0, edge, 10, src.metal);
        vortest::TempDir dir;
        for (const int layer : {-1, src.metal->Id}) {
            vortest::WriteFile(dir / "old.oas", "old contents");
            boxes.texts.clear();
            EXPECT_EQ(SaveOas(src.layout, dir / "old.oas", layer).empty(), !fits) << layer;
            if (fits) {
                EXPECT_EQ(boxes.texts, std::vector<std::string>{kCellThreeRenamed});
                // This reader, which checks the far corners, takes it whole.
                TLoaded back(dir / "old.oas");
                EXPECT_FALSE(back.incomplete);
                EXPECT_TRUE(back.boxes.texts.empty()) << back.boxes.texts[0];
                continue;
            }
            EXPECT_EQ(vortest::ReadFile(dir / "old.oas"), "old contents");
            EXPECT_EQ(boxes.texts, std::vector<std::string>{kOasisOutOfRange}) << layer;
        }
        // No temporary file is left; the layout keeps its own backup link.
        for (const auto& e : fs::directory_iterator(dir.Path()))
            EXPECT_TRUE(e.path().filename() == "old.oas" || e.path().filename() == "old.oas.vortmp") << e.path();
    }
}

// A layout read in a unit finer than 0.1 nm is written in that unit; one
// with a value beyond 32 bits in it, or whose unit is no whole number of
// picometres, in 0.1 nm. The reader keeps the finer unit.
TEST(SaveOASIS, AFinerUnitOfTheLayoutIsKept)
{
    struct Case { double unit; double far; double kept; double xmin; };
    for (const Case c : {Case{1e-12, 0, 1e-12, 0.005}, Case{5e-12, 0, 5e-12, 0.005}, Case{1e-12, 3e6, 1e-9, 0},
                         Case{2.5e-12, 0, 1e-9, 0}, Case{1e-9, 0, 1e-9, 0}}) {
        TBoxes boxes;
        TSource src;
        src.layout.DatabaseUnit = c.unit;
        src.Rect(src.main, 0.005, -20, 10.125, 20, src.metal);
        if (c.far > 0)
            src.Rect(src.main, c.far, 0, c.far + 10, 10, src.metal);
        vortest::TempDir dir;
        ASSERT_FALSE(SaveOas(src.layout, dir / "out.oas").empty()) << c.unit << " " << c.far;
        TLoaded back(dir / "out.oas");
        ASSERT_TRUE(back.result);
        EXPECT_DOUBLE_EQ(back.layout.DatabaseUnit, c.kept) << c.unit << " " << c.far;
        const TShapes b = OurShapes(back.layout);
        ASSERT_TRUE(b.count({5, 0}));
        EXPECT_NEAR(b.at({5, 0}).box[0], c.xmin, 1e-9) << c.unit << " " << c.far;
        EXPECT_EQ(boxes.texts, std::vector<std::string>{kCellThreeRenamed}) << c.unit << " " << c.far;
    }
}

TEST(SaveOASIS, WarnsOfObjectsItCannotHoldAndKeepsNamesApart)
{
    TBoxes boxes;
    TSource src;
    src.Rect(src.main, 0, 0, 10, 10, src.metal);
    src.Add(src.main, [](TVorObject* r) { static_cast<TDpComment*>(r)->Assign(0, 0, 0, u"me", u"note"); });
    const std::string a(70, 'a');
    src.Rect(src.layout.AddSymbol(10, a + "1"), 0, 0, 5, 5, src.metal);
    src.Rect(src.layout.AddSymbol(11, a + "2"), 0, 0, 6, 6, src.metal);
    vortest::TempDir dir;
    ASSERT_FALSE(SaveOas(src.layout, dir / "out.oas").empty());
    EXPECT_TRUE(boxes.Saw("The layout contains 1 comment that is not written to the OASIS file."));
    EXPECT_TRUE(boxes.Saw("was truncated to the maximum of 64 characters"));
    TLoaded back(dir / "out.oas");
    std::set<std::string> names;
    for (const TQ5Symbol* s = back.layout.Symbols; s; s = s->Next)
        if (s->Name.size() >= 64)
            names.insert(s->Name);
    EXPECT_EQ(names.size(), 2u);
    for (const std::string& n : names)
        EXPECT_LE(n.size(), 64u);
}

// OASIS texts hold printable ASCII only and no size or direction: a label
// that loses any of it is said once per save, and reads back as written.
TEST(SaveOASIS, SaysWhatItsTextsCannotHold)
{
    TBoxes boxes;
    TSource src;
    const struct {
        const char16_t* text;
        double angle, magnification;
    } labels[] = {{u"two\nlines", 0, 1}, {u"caf\u00e9", 0, 1}, {u"turned", 90, 1}, {u"plain", 0, 1}, {u"big", 0, 2}};
    for (const auto& l : labels)
        src.Add(src.main, [&](TVorObject* r) {
            static_cast<TDpSnapNode*>(r)->AssignLabel(0, 0, l.angle, l.text, l.magnification, src.metal->Id);
        });
    vortest::TempDir dir;
    ASSERT_FALSE(SaveOas(src.layout, dir / "t.oas").empty());
    ASSERT_EQ(boxes.texts.size(), 1u);
    const std::string& text = boxes.texts[0];
    const std::string unplaced = "\n\n2 labels have a size or an orientation, which the OASIS file cannot hold: they "
                                 "are written upright at the standard size.";
    const std::string starred = "\n\n2 labels hold line feeds or other characters that an OASIS text cannot hold "
                                "(only printable ASCII): each of their bytes is written as '*'.";
    EXPECT_NE(text.find(unplaced + starred), std::string::npos) << text;
    TLoaded back(dir / "t.oas");
    std::vector<std::u16string> read;
    for (const TQ5Symbol* s = back.layout.Symbols; s; s = s->Next)
        for (const TVorObject* r = s->GetObjectList(); r; r = r->NextObject())
            if (r->Kind() == okSnapNode)
                read.push_back(static_cast<const TDpSnapNode*>(r)->Name());
    EXPECT_EQ(read, (std::vector<std::u16string>{u"two*lines", u"caf**", u"turned", u"plain", u"big"}));
}

TEST(SaveOASIS, LargeFileGoesOutInBlocks)
{
    TBoxes boxes;
    TSource src;
    // Positions that change every time keep each record about ten bytes.
    for (int i = 0; i < 40000; ++i)
        src.Rect(src.main, i * 7, (i % 13) * 11, i * 7 + 5, (i % 13) * 11 + 3 + i % 2, src.metal);
    vortest::TempDir dir;
    const std::string f = SaveOas(src.layout, dir / "big.oas");
    ASSERT_GT(f.size(), 262144u);
    TLoaded back(dir / "big.oas");
    EXPECT_FALSE(back.incomplete);
    EXPECT_EQ(OurShapes(back.layout).at({5, 0}).count, 40000);
    EXPECT_NEAR(OurShapes(back.layout).at({5, 0}).area, OurShapes(src.layout).at({5, 0}).area, 1e-3);
}

// A name table may name more cells than the file holds: only the cells
// that a CELL or PLACEMENT record uses are read, and only those are written
// back, as klayout reads the file.
TEST(OpenOASIS, NamesWithoutCellsAddNoCells)
{
    TOasisWriter w;
    const auto name = [&](const char* text, uint32_t reference) {
        w.WriteByte(4);
        w.WriteNameString(text);
        w.WriteUInt32(reference);
    };
    const auto rect = [&] {
        w.WriteByte(20);
        w.WriteByte(0x7b);
        w.WriteUInt32(1);
        w.WriteUInt32(0);
        w.WriteUInt32(10);
        w.WriteUInt32(10);
        w.WriteInt64(0);
        w.WriteInt64(0);
    };
    name("TOP", 0);
    name("UNUSED", 1);
    name("CHILD", 2);
    name("ALSO_UNUSED", 3);
    w.WriteByte(13);
    w.WriteUInt32(0);
    rect();
    w.WriteByte(17);
    w.WriteByte(0xc0);   // by reference, at the modal position
    w.WriteUInt32(2);
    // A reference that is named only at the end of the file.
    w.WriteByte(17);
    w.WriteByte(0xe0);
    w.WriteUInt32(5);
    w.WriteInt64(100);
    w.WriteByte(13);
    w.WriteUInt32(2);
    rect();
    // A name after its cell, as in a table at the end of the file.
    w.WriteByte(13);
    w.WriteUInt32(5);
    rect();
    name("LAST", 5);
    vortest::TempDir dir;
    vortest::WriteFile(dir / "names.oas", Head() + w.Data() + Tail());
    TBoxes boxes;
    const auto names = [](const TQ5Layout& layout) {
        std::set<std::string> out;
        for (const TQ5Symbol* s = layout.Symbols; s; s = s->Next)
            out.insert(s->Name);
        return out;
    };
    const std::set<std::string> read = {"TOP", "CHILD", "LAST"};
    TQ5Layout layout;
    ASSERT_TRUE(layout.LoadFile((dir / "names.oas").string(), 0));
    EXPECT_TRUE(boxes.texts.empty()) << boxes.texts[0];
    EXPECT_EQ(names(layout), read);
    ASSERT_FALSE(SaveOas(layout, dir / "back.oas").empty());
    TQ5Layout back;
    ASSERT_TRUE(back.LoadFile((dir / "back.oas").string(), 0));
    EXPECT_EQ(names(back), read);

    const QString klayout = QStandardPaths::findExecutable("klayout");
    if (klayout.isEmpty())
        GTEST_SKIP() << "klayout is not installed";
    vortest::WriteFile(dir / "cells.py", "import pya\n"
                                         "for path in paths.split('\\n'):\n"
                                         "    ly = pya.Layout()\n"
                                         "    ly.read(path)\n"
                                         "    print(' '.join(sorted(c.name for c in ly.each_cell())))\n");
    EXPECT_EQ(vortest::RunKlayout(klayout.toStdString(), dir / "cells.py", {dir / "back.oas"}), "CHILD LAST TOP\n");
}

} // namespace

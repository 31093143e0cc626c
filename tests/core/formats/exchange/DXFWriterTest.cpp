// Whole DXF files through the layout's save and layer export: the fixed
// header, the layer table, the blocks and their names, what a cancel or a
// failed write leaves, and what ezdxf's audit says of the result.
#include "DXFTestSupport.h"
#include "common/StorageAccess.h"

#include "core/document/FlattenWalk.h"
#include "core/files/SafeFile.h"
#include "core/formats/exchange/SaveDXF.h"
#include "core/objects/DpParameter.h"
#include "core/objects/DpRect.h"
#include "core/objects/DpWireOutline.h"
#include "core/objects/VorMatrix.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <numbers>
#include <random>

using namespace vortest;

namespace {

// Symbol 1 "cell" with a rectangle on layer 1; the main symbol holds a
// rectangle on layer 0, a zero-width wire on layer 1 and instances of the
// cell: plain, scaled by 1.000001, by 2, mirrored and rotated.
void MakeLayout(TQ5Layout& layout)
{
    // The layers have index 0 and 1, the numbers that the shapes below and ExportLayer use. The
    // space in "metal one" lets the tests see the name written as metal_one.
    layout.Layers = new TQ5Layer(0, 1, 0, "metal one", 0xff, 0xff, -1, 0, true);
    layout.Layers->Next = new TQ5Layer(1, 2, 0, "poly", 0xff00, 0xff00, -1, 0, true);
    TQ5Symbol* cell = layout.AddSymbol(1, "cell");
    vortest::Stored(cell->AddRectangle(0, 0, 1000, 2000, 1).Record());
    // AddSymbol leaves the head of the list alone: layout.Symbols is still the main symbol that
    // the layout came with, so the shapes added from here on are those of the ENTITIES section.
    TQ5Symbol* main = layout.Symbols;
    vortest::Stored(main->AddRectangle(0, 0, 1500000, 3000, 0).Record());
    // Three points, then width 0, style 1 and layer 1. The zero width makes the writer emit the
    // centre line itself instead of an outline.
    const double line[] = {0, 0, 5000, 0, 5000, 5000};
    vortest::Stored(main->AddWire(line, 3, 0, 1, 1).Record());
    // The offsets 0, 1000, 2000 and 3000 tell the instances apart in the file. The scale 1.000001
    // is near enough to one to be written as "1.0", while 2 comes out as "2.000000".
    const TVorMatrix plain(1, 0, 0, 1, 0, 0), almost(1.000001, 0, 0, 1.000001, 1000, 0),
        twice(2, 0, 0, 2, 2000, 0), mirrored(-1, 0, 0, 1, 3000, 0);
    TVorMatrix rotated;
    rotated.Rotate(0, 0, 90);
    // The cast gives the list one element type: rotated is not const, so its address is a
    // TVorMatrix*, and the braces could not be deduced from two different pointer types.
    for (const TVorMatrix* m : {&plain, &almost, &twice, &mirrored, static_cast<const TVorMatrix*>(&rotated)})
        main->AddSymbolRef(1, m).Record();
}

// The groups of the INSERTs, one text per INSERT: "name x y 41 42 [50]".
std::vector<std::string> Inserts(const std::vector<TGroup>& groups)
{
    std::vector<std::string> out;
    // An INSERT runs from its 0 group up to the next 0 group. Codes 8 and 30 are dropped and the
    // others kept in file order as code=value, so a 50 shows up in the text just when a rotation
    // was written.
    for (size_t i = 0; i < groups.size(); ++i) {
        if (groups[i].code != 0 || groups[i].value != "INSERT")
            continue;
        std::string text;
        for (size_t j = i + 1; j < groups.size() && groups[j].code != 0; ++j)
            if (groups[j].code != 8 && groups[j].code != 30)
                text += (text.empty() ? "" : " ") + std::to_string(groups[j].code) + "=" + groups[j].value;
        out.push_back(text);
    }
    return out;
}

// Symbol `s` with three data sets (w = 1, 2, 3): its own and two variants.
void MakeThreeSets(TQ5Symbol* s)
{
    // Builds a record list by hand from 64-bit words: the parameter takes words 0 to 11, the
    // rectangle words 12 to 14. The words start at zero, and the second record has to begin
    // exactly where the first one ends.
    const auto set = [](double w, double size) {
        std::vector<uint64_t> words(12 + 3, 0);
        reinterpret_cast<TDpParameter*>(words.data())->Assign(u"w", w, 0, 100);
        reinterpret_cast<TDpRect*>(words.data() + 12)->Assign(0, 0, size, size, 0);
        TVorObjectList l;
        // One word more than the 15 copied, for the end mark that AddZero sets. used and count
        // must be right before that call, as it appends behind the words in use; a walk over the
        // records stops at the record of length zero.
        l.AllocMore(words.size() + 1, 0);
        std::copy(words.begin(), words.end(), l.data);
        l.used = words.size();
        l.count = 2;
        l.AddZero();
        return l;
    };
    // One parameter and one square in each set, of side 100, 200 and 300. The parameters add up to
    // the 3 that the writer's message reports.
    s->Extra().AltData = new TVorObjectList[3]{set(1, 100), set(2, 200), set(3, 300)};
    // The bounds go with the sets by position. The first entry carries the symbol's own index, the
    // two variants carry -1, so the writer has to find numbers for their block names itself.
    s->Extra().AltBounds = new AltDataBounds*[3]{new AltDataBounds{s->Index, 0, 100, 0, 100},
                                         new AltDataBounds{-1, 0, 200, 0, 200}, new AltDataBounds{-1, 0, 300, 0, 300}};
    s->Extra().NumAltData = 3;
    // The symbol's current records become those of set 0, sharing their memory.
    // BlockNamesOfVariantsAndSpaces compares the two pointers after the save to see that the
    // writer left this as it was.
    vortest::TStorageAccess::List(s) = s->CExtra().AltData[0];
}

} // namespace

TEST(DXFWriter, LayoutWithOnlyAMainSymbol)
{
    TempDir dir;
    TReport boxes;
    TQ5Layout layout;
    layout.Layers = new TQ5Layer(0, 1, 0, "metal one", 0xff, 0xff, -1, 0, true);
    vortest::Stored(layout.Symbols->AddRectangle(0, 0, 1500000, 3000, 0).Record());
    // The answer hooks the options dialog for as long as it lives, so it has to stand before the
    // save and outlast it.
    TUnitAnswer answer(true);
    const fs::path file = dir / "main.dxf";
    ASSERT_TRUE(Save(layout, file, 4)) << boxes.All();
    EXPECT_EQ(answer.calls, 1);
    EXPECT_FALSE(answer.seen.Import);
    // The hook copies the settings before it puts its own unit in, so this is the unit the writer
    // proposes and not the one answered.
    EXPECT_EQ(answer.seen.Unit, 1000.0);
    const std::string text = ReadFile(file);
    const std::string header = ReadFile(SourceDir() / "tests/data/dxf/header.dxf");
    // The header must match byte for byte. ASSERT is needed here: with a shorter text the
    // substr(header.size()) further down would throw instead of failing the test.
    ASSERT_EQ(text.substr(0, header.size()), header);
    // With no symbol beside the main one there is nothing to define, and the whole BLOCKS section
    // is left out.
    EXPECT_EQ(text.find("BLOCKS"), std::string::npos);
    // At 1000 units per drawing unit, 1500000 becomes 1500.000000 and 3000 becomes 3.000000. The
    // closed rectangle has flag 70 = 1 and still repeats its first corner, which makes five
    // vertices.
    EXPECT_EQ(text.substr(header.size()),
              "  0\r\nSECTION\r\n  2\r\nTABLES\r\n  0\r\nTABLE\r\n  2\r\nLAYER\r\n 70\r\n1\r\n"
              "  0\r\nLAYER\r\n  2\r\nmetal_one\r\n 70\r\n0\r\n 62\r\n1\r\n  6\r\nCONTINUOUS\r\n"
              "  0\r\nENDTAB\r\n  0\r\nENDSEC\r\n  0\r\nSECTION\r\n  2\r\nENTITIES\r\n"
              "  0\r\nPOLYLINE\r\n  8\r\nmetal_one\r\n  6\r\nCONTINUOUS\r\n 66\r\n1\r\n 10\r\n0.0\r\n 20\r\n0.0\r\n"
              " 70\r\n1\r\n"
              "  0\r\nVERTEX\r\n 10\r\n0.000000\r\n 20\r\n0.000000\r\n"
              "  0\r\nVERTEX\r\n 10\r\n1500.000000\r\n 20\r\n0.000000\r\n"
              "  0\r\nVERTEX\r\n 10\r\n1500.000000\r\n 20\r\n3.000000\r\n"
              "  0\r\nVERTEX\r\n 10\r\n0.000000\r\n 20\r\n3.000000\r\n"
              "  0\r\nVERTEX\r\n 10\r\n0.000000\r\n 20\r\n0.000000\r\n"
              "  0\r\nSEQEND\r\n  0\r\nENDSEC\r\n  0\r\nEOF\r\n");
    EXPECT_TRUE(boxes.texts.empty()) << boxes.All();
    EXPECT_EQ(EzdxfComplaints(dir.Path(), file), "");
}

TEST(DXFWriter, BlocksLayersAndInserts)
{
    TempDir dir;
    TReport boxes;
    TQ5Layout layout;
    MakeLayout(layout);
    // With a unit of 1000000 the instance at 1000 lands at 0.001000, which still fits the six
    // decimals.
    TUnitAnswer answer(true, 1000000);
    const fs::path file = dir / "cell.dxf";
    ASSERT_TRUE(Save(layout, file, 4)) << boxes.All();
    const std::vector<TGroup> groups = Groups(ReadFile(file));
    EXPECT_EQ(Values(Section(groups, "TABLES"), 62), (std::vector<std::string>{"1", "2"}));
    // The two space blocks come first, then the layout's own symbols. The main symbol gets no
    // block, since its contents are the ENTITIES section.
    EXPECT_EQ(Values(Section(groups, "BLOCKS"), 2),
              (std::vector<std::string>{"*MODEL_SPACE", "*PAPER_SPACE", "cell"}));
    // Mirroring in x shows as a scale of -1.0 in 41. The quarter turn is the one instance with a
    // 50 group; for the others the angle is left out, not written as zero.
    EXPECT_EQ(Inserts(Section(groups, "ENTITIES")),
              (std::vector<std::string>{"2=cell 10=0.000000 20=0.000000 41=1.0 42=1.0",
                                        "2=cell 10=0.001000 20=0.000000 41=1.0 42=1.0",
                                        "2=cell 10=0.002000 20=0.000000 41=2.000000 42=2.000000",
                                        "2=cell 10=0.003000 20=0.000000 41=-1.0 42=1.0",
                                        "2=cell 10=0.000000 20=0.000000 41=1.0 42=1.0 50=90.000000"}));
    // The zero-width wire is an open line: flag 0 and no closing vertex.
    const std::vector<TGroup> entities = Section(groups, "ENTITIES");
    EXPECT_EQ(Values(entities, 70), (std::vector<std::string>{"1", "0"}));
    // Two polyline heads, each with a 10 of its own, five vertices of the closed rectangle, three
    // of the open wire and five INSERTs: 15 in all.
    EXPECT_EQ(Values(entities, 10).size(), 2u + 5 + 3 + 5);
    // A successful save leaves its format number in the layout.
    EXPECT_EQ(layout.FileType, 4);
    EXPECT_EQ(EzdxfComplaints(dir.Path(), file), "");
}

TEST(DXFWriter, OneLayerListsEveryLayerAndEveryInsert)
{
    TempDir dir;
    TReport boxes;
    TQ5Layout layout;
    MakeLayout(layout);
    TUnitAnswer answer(true);
    TKtFileDialog dialog(nullptr);
    // ExportLayer takes the target path from the dialog object, so the name is set here and no
    // file dialog needs an answer.
    dialog.FileName = (dir / "poly.dxf").string();
    ASSERT_TRUE(layout.ExportLayer(&dialog, 1)) << boxes.All();
    const std::vector<TGroup> groups = Groups(ReadFile(dir / "poly.dxf"));
    const std::vector<TGroup> tables = Section(groups, "TABLES");
    // The first 70 belongs to the table and stays "1" although two layers follow it.
    EXPECT_EQ(Values(tables, 70).front(), "1");
    // The leading "LAYER" is the name of the table. Both layers are listed even though just layer
    // 1 is exported, because the table does not depend on the layer chosen.
    EXPECT_EQ(Values(tables, 2), (std::vector<std::string>{"LAYER", "metal_one", "poly"}));
    // Main's rectangle lies on layer 0 and drops out. What remains is the wire on "poly" and the
    // five INSERTs, which go on layer "0" whichever layer is exported. In the blocks, nine 10
    // groups are expected: two space blocks, the cell's block, its polyline head and five
    // vertices.
    const std::vector<TGroup> entities = Section(groups, "ENTITIES");
    // The vertices take the polyline's layer.
    EXPECT_EQ(Values(entities, 8), (std::vector<std::string>{"poly", "0", "0", "0", "0", "0"}));
    // The block keeps its shape on the exported layer.
    EXPECT_EQ(Values(Section(groups, "BLOCKS"), 10).size(), 2u + 1 + 1 + 5);
    EXPECT_EQ(EzdxfComplaints(dir.Path(), dir / "poly.dxf"), "");
}

TEST(DXFWriter, BlockNamesOfVariantsAndSpaces)
{
    TempDir dir;
    TReport boxes;
    TQ5Layout layout;
    layout.Layers = new TQ5Layer(0, 1, 0, "m", 0xff, 0xff, -1, 0, true);
    // The indices 3, 5 and 4 are added out of order on purpose of the checks below: blocks follow
    // the order of adding, not the index. "my_cell" comes first and keeps its name, so "my cell"
    // has to give way.
    TQ5Symbol* param = layout.AddSymbol(3, "param");
    vortest::Stored(layout.AddSymbol(5, "my_cell")->AddRectangle(0, 0, 10, 10, 0).Record());
    vortest::Stored(layout.AddSymbol(4, "my cell")->AddRectangle(0, 0, 20, 20, 0).Record());
    MakeThreeSets(param);
    const TVorMatrix at(1, 0, 0, 1, 0, 0);
    vortest::Stored(layout.Symbols->AddSymbolRef(4, &at).Record());
    vortest::Stored(layout.Symbols->AddSymbolRef(5, &at).Record());
    TUnitAnswer answer(true);
    ASSERT_TRUE(Save(layout, dir / "names.dxf", 4));
    const std::vector<TGroup> groups = Groups(ReadFile(dir / "names.dxf"));
    // The variants of symbol 3 are numbered from the highest index in use, which is 5, so they
    // become PSymbol3_6 and PSymbol3_7. "my cell" would turn into the name already taken and gets
    // the suffix _1.
    EXPECT_EQ(Values(Section(groups, "BLOCKS"), 2),
              (std::vector<std::string>{"*MODEL_SPACE", "*PAPER_SPACE", "param", "PSymbol3_6", "PSymbol3_7",
                                        "my_cell", "my_cell_1"}));
    // The instances were added as symbol 4, then 5. Each must refer to its block by the written
    // name, or it would place the other cell.
    EXPECT_EQ(Values(Section(groups, "ENTITIES"), 2), (std::vector<std::string>{"my_cell_1", "my_cell"}));
    // The parameter records of the data sets have no form in DXF: named.
    EXPECT_EQ(boxes.All(), "The symbol name:\n'my cell'\ncontains spaces which need to be replaced by "
                           "underscores.\nThe resulting name is already in use by another symbol!\n"
                           "The layout contains 3 parameters that are not written to the DXF file.\n");
    // Nothing of the layout was renamed or re-indexed for the write.
    EXPECT_EQ(layout.FindSymbol(4)->Name, "my cell");
    EXPECT_EQ(param->Name, "param");
    EXPECT_EQ(param->Index, 3);
    // Writing the variants takes the writer through all three sets; afterwards set 0 must be the
    // current one again.
    EXPECT_EQ(param->Records().Data(), param->CExtra().AltData[0].data);
    EXPECT_EQ(EzdxfComplaints(dir.Path(), dir / "names.dxf"), "");
}

TEST(DXFWriter, CancelAndFailedWritesKeepTheOldFile)
{
    TempDir dir;
    TReport boxes;
    TQ5Layout layout;
    MakeLayout(layout);
    const fs::path file = dir / "old.dxf";
    WriteFile(file, "old contents");
    {
        // The block ends this answer's life, which puts the former hook back before the accepting
        // answer further down is installed.
        TUnitAnswer cancel(false);
        EXPECT_FALSE(Save(layout, file, 4));
        TKtFileDialog dialog(nullptr);
        dialog.FileName = file.string();
        EXPECT_FALSE(layout.ExportLayer(&dialog, 0));
        // One question from the save and one from the export, both cancelled.
        EXPECT_EQ(cancel.calls, 2);
    }
    EXPECT_EQ(ReadFile(file), "old contents");
    EXPECT_TRUE(boxes.texts.empty()) << boxes.All();
    // The old file is the single entry left in the directory, so no temporary file stays behind
    // after a cancel.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);

    TUnitAnswer ok(true);
    // The write failure is global state and lasts until the call with zeros. The check in between
    // is an EXPECT and not an ASSERT, which would return early and leave the writes of later tests
    // failing.
    VorFailWritesBeyond(1000, ENOSPC);
    EXPECT_FALSE(Save(layout, file, 4));
    VorFailWritesBeyond(0, 0);
    EXPECT_EQ(ReadFile(file), "old contents");
    ASSERT_FALSE(boxes.texts.empty());
    // The system's reason follows the file name.
    EXPECT_NE(boxes.All().find("\"" + file.string() + "\": "), std::string::npos) << boxes.All();
}

TEST(DXFWriter, ArraysBeyondTheBoundAreRefusedBeforeAnythingIsWritten)
{
    // One array of 10,000 x 10,000 elements would be a hundred million
    // inserts: the save and the export say so, alone, and write nothing.
    TempDir dir;
    TReport boxes;
    TQ5Layout layout;
    MakeLayout(layout);
    // 10000 columns by 10000 rows. The array is a single record in the layout, so its size shows
    // when the elements are counted and not in the number of records.
    vortest::Stored(layout.Symbols->AddArray(1, 0, 0, 1e8, 0, 0, 1e8, 10000, 10000, 1, 0).Record());
    const fs::path file = dir / "old.dxf";
    WriteFile(file, "old contents");
    TUnitAnswer ok(true);
    EXPECT_FALSE(Save(layout, file, 4));
    TKtFileDialog dialog(nullptr);
    dialog.FileName = (dir / "layer.dxf").string();
    EXPECT_FALSE(layout.ExportLayer(&dialog, 0));
    // The save names the layout, the export the layer.
    EXPECT_EQ(boxes.All(), "The layout expands to more than 4194304 symbol placements, more than the file can "
                           "sensibly hold. Nothing was written.\n" +
                               TooManyToWrite(TFlattenWalk::kMaxShapes, "layer", "symbol placements") + "\n");
    // The count comes before the options dialog, so nobody is asked for a unit of a file that will
    // not be written.
    EXPECT_EQ(ok.calls, 0);
    EXPECT_EQ(ReadFile(file), "old contents");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);

    // Within the bound the same array is written, every element an insert.
    boxes.texts.clear();
    TQ5Layout small;
    MakeLayout(small);
    vortest::Stored(small.Symbols->AddArray(1, 0, 0, 1e6, 0, 0, 1e6, 100, 30, 1, 0).Record());
    TSaveDXF writer(&small, &dialog);
    // A symbol's shapes count once, as its block is written once, however often it is placed: 1
    // for the cell's rectangle, 7 for main's rectangle, wire and five instances, 3000 for the 100
    // x 30 array elements.
    EXPECT_EQ(writer.CountEntities(UINT64_MAX), 1u + 7 + 3000);
    // The bound is set to the count over both layers. Layer 0 alone needs less: its rectangle and
    // 3005 placements.
    writer.maxShapes = 3008;
    ASSERT_TRUE(writer.Save(0)) << boxes.All();
    EXPECT_EQ(Inserts(Section(Groups(ReadFile(dir / "layer.dxf")), "ENTITIES")).size(), 5u + 3000);

    // A layer's file holds no shapes of other layers, so they do not count
    // against its bound: many shapes on one layer leave the other's export
    // alone, and refuse their own.
    TQ5Layout mixed;
    MakeLayout(mixed);
    // Fifty more rectangles, all on layer 1. Layer 0 stays at its one rectangle and five
    // instances, 6 against the bound of 20, whereas layer 1 has 52 shapes and the same five
    // instances.
    for (int i = 0; i < 50; ++i)
        mixed.Symbols->AddRectangle(i * 10, 0, i * 10 + 5, 5, 1).Record();
    TSaveDXF layerWriter(&mixed, &dialog);
    layerWriter.maxShapes = 20;
    boxes.texts.clear();
    EXPECT_TRUE(layerWriter.Save(0)) << boxes.All();
    EXPECT_EQ(boxes.All(), "");
    EXPECT_FALSE(layerWriter.Save(1));
    // Refused tells a save turned down by the bound from one that failed in some other way.
    EXPECT_TRUE(layerWriter.Refused());
    // With -1 no single layer is picked, so the shapes of both count: 58, again over 20.
    EXPECT_FALSE(layerWriter.Save(-1));
}

TEST(DXFWriter, ARefusalNamesWhatIsOverTheBound)
{
    // Layer 1 holds one box; beside it a 2100 x 2100 array of a cell that
    // holds only layer 2. Every array element is an INSERT of layer 1's
    // file too: the export is refused for its placements, not its shapes.
    TempDir dir;
    TReport boxes;
    TQ5Layout layout;
    // The text above speaks of layers 1 and 2, the second number given here. The calls below use
    // the index, so its layer 1 is index 0 in AddRectangle and ExportLayer.
    layout.Layers = new TQ5Layer(0, 1, 0, "one", 0xff, 0xff, -1, 0, true);
    layout.Layers->Next = new TQ5Layer(1, 2, 0, "two", 0xff00, 0xff00, -1, 0, true);
    vortest::Stored(layout.AddSymbol(1, "cell")->AddRectangle(0, 0, 1000, 1000, 1).Record());
    vortest::Stored(layout.Symbols->AddRectangle(0, 0, 1000, 1000, 0).Record());
    // 2100 x 2100 makes 4410000 placements, just over the bound of 4194304.
    vortest::Stored(layout.Symbols->AddArray(1, 0, 0, 2100 * 2000.0, 0, 0, 2100 * 2000.0, 2100, 2100, 1, 0).Record());
    TUnitAnswer ok(true);
    TKtFileDialog dialog(nullptr);
    dialog.FileName = (dir / "one.dxf").string();
    EXPECT_FALSE(layout.ExportLayer(&dialog, 0));
    EXPECT_EQ(boxes.All(), "The layer expands to more than 4194304 symbol placements, more than the file can "
                           "sensibly hold. Nothing was written.\n");
    EXPECT_EQ(ok.calls, 0);
    EXPECT_FALSE(fs::exists(dir / "one.dxf"));

    // Over a bound of 100 entities: the shapes, the placements (instances
    // and array elements alike) or only both together.
    struct Case {
        // A null `counted` marks the case that has to be written; otherwise it is the wording the
        // message must use for what went over.
        const char* name;
        int shapes, instances, columns;
        const char* counted;
    };
    // The cell's own rectangle adds one shape to every case. "both together" has 61 shapes and 50
    // placements, neither over 100 but 111 in sum, so the message names both. "within" comes to 41
    // + 50 = 91 and is written.
    const Case cases[] = {
        {"shapes", 150, 0, 0, "shapes"},
        {"instances", 1, 101, 0, "symbol placements"},
        {"array elements", 1, 0, 101, "symbol placements"},
        {"both together", 60, 20, 30, "shapes and symbol placements"},
        {"within", 40, 20, 30, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TQ5Layout mixed;
        mixed.Layers = new TQ5Layer(0, 1, 0, "one", 0xff, 0xff, -1, 0, true);
        vortest::Stored(mixed.AddSymbol(1, "cell")->AddRectangle(0, 0, 1000, 1000, 0).Record());
        for (int i = 0; i < c.shapes; ++i)
            mixed.Symbols->AddRectangle(i * 10, 0, i * 10 + 5, 5, 0).Record();
        for (int i = 0; i < c.instances; ++i) {
            const TVorMatrix at(1, 0, 0, 1, i * 2000.0, 0);
            vortest::Stored(mixed.Symbols->AddSymbolRef(1, &at).Record());
        }
        if (c.columns)
            mixed.Symbols->AddArray(1, 0, 0, c.columns * 2000.0, 0, 0, 2000, c.columns, 1, 1, 0).Record();
        TSaveDXF writer(&mixed, &dialog);
        writer.maxShapes = 100;
        boxes.texts.clear();
        EXPECT_EQ(writer.Save(0), c.counted == nullptr);
        // A refusal gives exactly one message, and the case within the bound gives none.
        EXPECT_EQ(boxes.All(), c.counted ? TooManyToWrite(100, "layer", c.counted) + "\n" : "");
    }
}

TEST(DXFWriter, AFailedWriteEndsTheWalk)
{
    // A full disk early on: the writer stops walking the records there
    // (its progress jumps to the end) and leaves no temporary file.
    TempDir dir;
    TReport boxes;
    TQ5Layout layout;
    MakeLayout(layout);
    // The many records make the walk long enough for progress to show where it ended. With few
    // records the last step before 100 could be high even if the walk had stopped early.
    for (int i = 0; i < 10000; ++i)
        layout.Symbols->AddRectangle(i * 10, 0, i * 10 + 5, 5, 0).Record();
    std::vector<int> percents;
    // Keeps each reported percentage in order, so the end of the walk can be read from the last
    // two values.
    layout.OnProgress = [&](TQ5Layout*, int percent) { percents.push_back(percent); };
    TUnitAnswer ok(true);
    TKtFileDialog dialog(nullptr);
    dialog.FileName = (dir / "full.dxf").string();
    // The failure has to be lifted again before anything that could leave the test, as it would
    // otherwise reach the tests that follow.
    VorFailWritesBeyond(1000, ENOSPC);
    EXPECT_FALSE(layout.ExportLayer(&dialog, 0));
    VorFailWritesBeyond(0, 0);
    // The check two lines down reads the last value but one, so at least two are required before
    // it.
    ASSERT_GE(percents.size(), 2u);
    EXPECT_EQ(percents.back(), 100);
    // The value before the final 100 is still below 50: the walk was broken off and did not run
    // through the 10000 rectangles with its output lost.
    EXPECT_LT(percents[percents.size() - 2], 50);
    EXPECT_NE(boxes.All().find(std::strerror(ENOSPC)), std::string::npos) << boxes.All();
    EXPECT_TRUE(fs::is_empty(dir.Path()));
}

TEST(DXFWriter, EzdxfAuditsOurFilesWithoutErrors)
{
    if (!HasEzdxf())
        GTEST_SKIP() << "python3-ezdxf is not installed";
    TempDir dir;
    TReport boxes;
    TQ5Layout layout;
    MakeLayout(layout);
    // This symbol is not placed anywhere. It has to appear among the blocks all the same, with its
    // variants, but adds no INSERT to the model space.
    MakeThreeSets(layout.AddSymbol(7, "with sets"));
    vortest::Stored(layout.Symbols->AddCircle(0, 0, 5000, 1).Record());
    TUnitAnswer answer(true);
    ASSERT_TRUE(Save(layout, dir / "audit.dxf", 4));
    const std::string out = RunEzdxf(dir.Path(),
                                     "doc = ezdxf.readfile(path)\n"
                                     "auditor = doc.audit()\n"
                                     "print('errors', len(auditor.errors))\n"
                                     "for e in auditor.errors: print(e.message)\n"
                                     "msp = doc.modelspace()\n"
                                     "print('entities', ' '.join(e.dxftype() for e in msp))\n"
                                     "print('blocks', ' '.join(sorted(b.name for b in doc.blocks)))\n",
                                     dir / "audit.dxf");
    EXPECT_NE(out.find("errors 0\n"), std::string::npos) << out;
    // Entities come in the order of main's records: rectangle, wire, five instances and the circle
    // added last.
    EXPECT_NE(out.find("entities POLYLINE POLYLINE INSERT INSERT INSERT INSERT INSERT CIRCLE\n"), std::string::npos)
        << out;
    // Index 7 is the highest here, so the first variant is numbered 8.
    EXPECT_NE(out.find("PSymbol7_8"), std::string::npos) << out;
    EXPECT_NE(out.find("with_sets"), std::string::npos) << out;
}

TEST(DXFWriter, NamesEveryReaderAccepts)
{
    TempDir dir;
    TReport boxes;
    TQ5Layout layout;
    // The first name becomes m_1_ once its brackets are replaced, which is the second layer's real
    // name. The second must then move on to m_1__1, although it held no forbidden character.
    layout.Layers = new TQ5Layer(0, 1, 0, "m<1>", 0xff, 0xff, -1, 0, true);
    layout.Layers->Next = new TQ5Layer(1, 2, 0, "m_1_", 0xff, 0xff, -1, 0, true);
    // One name for each rule: a colon, a slash, two names that differ in case alone, the name of a
    // predefined block, and one that needs no change.
    const char* names[] = {"FlexPath:scale_width_True", "a/b", "Cell", "cell", "*MODEL_SPACE", "ok"};
    const TVorMatrix at(1, 0, 0, 1, 0, 0);
    int index = 1;
    for (const char* name : names) {
        vortest::Stored(layout.AddSymbol(index, name)->AddRectangle(0, 0, 1000, 1000, index % 2).Record());
        // The index is raised here, after both calls have used it, so symbol and instance belong
        // together and the instances follow the order of the names.
        vortest::Stored(layout.Symbols->AddSymbolRef(index++, &at).Record());
    }
    TUnitAnswer answer(true);
    ASSERT_TRUE(Save(layout, dir / "names.dxf", 4));
    const std::vector<TGroup> groups = Groups(ReadFile(dir / "names.dxf"));
    // "cell" collides with "Cell" because names are compared without regard to case, and
    // "*MODEL_SPACE" loses its star so as not to define the predefined block again.
    EXPECT_EQ(Values(Section(groups, "BLOCKS"), 2),
              (std::vector<std::string>{"*MODEL_SPACE", "*PAPER_SPACE", "FlexPath_scale_width_True", "a_b", "Cell",
                                        "cell_1", "_MODEL_SPACE", "ok"}));
    EXPECT_EQ(Values(Section(groups, "ENTITIES"), 2),
              (std::vector<std::string>{"FlexPath_scale_width_True", "a_b", "Cell", "cell_1", "_MODEL_SPACE", "ok"}));
    EXPECT_EQ(Values(Section(groups, "TABLES"), 2), (std::vector<std::string>{"LAYER", "m_1_", "m_1__1"}));
    // Layers are reported before symbols, each as old and new name. A mere space turned into an
    // underscore brings no message, as LayoutWithOnlyAMainSymbol shows with "metal one".
    EXPECT_EQ(boxes.All(), "Names that DXF does not allow were written as:\n'm<1>' as 'm_1_'\n'm_1_' as 'm_1__1'\n"
                           "'FlexPath:scale_width_True' as 'FlexPath_scale_width_True'\n'a/b' as 'a_b'\n"
                           "'cell' as 'cell_1'\n'*MODEL_SPACE' as '_MODEL_SPACE'\n");
    EXPECT_EQ(EzdxfComplaints(dir.Path(), dir / "names.dxf"), "");
    // Nothing of the layout was renamed for the write.
    EXPECT_EQ(layout.FindSymbol(1)->Name, "FlexPath:scale_width_True");
}

TEST(DXFWriter, CodePageOfTheNames)
{
    // Each case gives the layer names, the code page the header must state and the names as
    // written. An e acute together with a Chinese character needs ANSI_936, since ANSI_932 has no
    // such letter. In the last case both names shrink to "_", so the second one gets a suffix too.
    const struct {
        std::vector<std::string> layers;
        const char* codePage;
        std::vector<std::string> written;
    } cases[] = {
        {{"M\u00e9tal", "Zelle \u00e4"}, "ANSI_1252", {"M\u00e9tal", "Zelle_\u00e4"}},
        {{"\u0421\u043b\u043e\u0439"}, "ANSI_1251", {"\u0421\u043b\u043e\u0439"}},
        {{"\u91d1\u5c5e"}, "ANSI_932", {"\u91d1\u5c5e"}},
        {{"M\u00e9tal", "\u91d1"}, "ANSI_936", {"M\u00e9tal", "\u91d1"}},
        // No one code page holds both: what the first lacks becomes '_'.
        {{"\u0414", "\u0e01"}, "ANSI_1252", {"_", "__1"}},
    };
    for (const auto& c : cases) {
        TempDir dir;
        TReport boxes;
        TQ5Layout layout;
        // Points at the link to fill next, first the layout's own and then the Next of the layer
        // just added, so the layers keep the order of the case.
        TQ5Layer** tail = &layout.Layers;
        for (size_t i = 0; i < c.layers.size(); ++i) {
            *tail = new TQ5Layer(static_cast<int>(i), static_cast<int>(i) + 1, 0, c.layers[i], 0xff, 0xff, -1, 0, true);
            vortest::Stored(layout.Symbols->AddRectangle(0, 0, 1000, 1000, static_cast<int>(i)).Record());
            tail = &(*tail)->Next;
        }
        TUnitAnswer answer(true);
        ASSERT_TRUE(Save(layout, dir / "page.dxf", 4)) << c.codePage;
        const std::vector<TGroup> header = Section(Groups(ReadFile(dir / "page.dxf")), "HEADER");
        // The variable and its value are read at fixed places, groups 2 and 3, so this also pins
        // where the code page stands in the header.
        ASSERT_GE(header.size(), 4u);
        EXPECT_EQ(header[2].value, "$DWGCODEPAGE");
        EXPECT_EQ(header[3].value, c.codePage);
        if (HasEzdxf()) {
            std::string expected = "audited\n";
            for (const std::string& name : c.written) {
                const QString q = QString::fromStdString(name);
                for (QChar ch : q)
                    expected += std::to_string(ch.unicode()) + " ";
                expected += "\n";
            }
            // The layers "0" and "Defpoints" are skipped because ezdxf has them in a document
            // whether or not the file lists them.
            const std::string out = RunEzdxf(dir.Path(),
                                             "doc = ezdxf.readfile(path)\n"
                                             "auditor = doc.audit()\n"
                                             "for e in auditor.errors: print('error', e.message)\n"
                                             "print('audited')\n"
                                             "for l in doc.layers:\n"
                                             "    if l.dxf.name not in ('0', 'Defpoints'):\n"
                                             "        print(' '.join(str(ord(ch)) for ch in l.dxf.name) + ' ')\n",
                                             dir / "page.dxf");
            EXPECT_EQ(out, expected) << c.codePage;
        }
        // Read back under the same names.
        TQ5Layout again;
        // The answer from the save is still hooked and now answers the reader's dialog as well,
        // with the same unit.
        ASSERT_TRUE(Load(again, dir / "page.dxf", answer));
        for (const std::string& name : c.written)
            EXPECT_NE(again.GetLayer(QString::fromStdString(name).toStdU16String().c_str()), nullptr)
                << c.codePage << " " << name;
    }
}

TEST(DXFWriter, WireOutlinesCoverTheWire)
{
    // Along a finely sampled arc (segments far shorter than the half width)
    // and on a zigzag whose bends fold: the outline written covers what
    // the wire's own polygon covers.
    std::vector<double> arc, zigzag;
    // A quarter circle of radius 100000 in steps of half a degree, so its segments are about 873
    // long against a half width of 10000.
    for (int i = 0; i <= 180; ++i) {
        arc.push_back(std::round(100000 * std::cos(i * std::numbers::pi / 360)));
        arc.push_back(std::round(100000 * std::sin(i * std::numbers::pi / 360)));
    }
    // Steps of 1000 across and 3000 up or down give segments of about 3162, again much shorter
    // than the half width, but here with sharp bends.
    for (int i = 0; i < 12; ++i) {
        zigzag.push_back(i * 1000.0);
        zigzag.push_back(i % 2 ? 3000.0 : 0.0);
    }
    TQ5Layer layer{0, 1, 0, "m", -1, -1, -1, 0, false};
    for (const auto* points : {&arc, &zigzag})
        for (int style : {0, 1, 2}) {
            TQ5Symbol symbol(nullptr, 1, "w");
            const auto* wire = static_cast<const TDpWire*>(
                symbol.AddWire(points->data(), static_cast<uint32_t>(points->size() / 2), 20000, style, 0).Record());
            ASSERT_NE(wire, nullptr);
            // WriteDXF is given no writer; its text arrives in the one constructed here. The
            // writer must therefore exist, with its layers set, before the call, and a fresh one
            // for each wire keeps the outputs apart.
            TSaveDXF dxf;
            dxf.Layers = &layer;
            wire->WriteDXF();
            // Every closed polyline written, as polygons of the even-odd rule,
            // each vertex's bulge adding or taking the circular segment of
            // its arc.
            double written = 0;
            const std::vector<TGroup> groups = Groups(dxf.Output());
            std::vector<double> xy, bulge;
            int arcs = 0;
            const auto close = [&] {
                // Sums twice the signed area over neighbouring points. There is no step from the
                // last point back to the first, so it counts on the closing vertex that the writer
                // repeats.
                for (size_t i = 0; i + 3 < xy.size(); i += 2) {
                    written += xy[i] * xy[i + 3] - xy[i + 2] * xy[i + 1];
                    if (const double b = bulge[i / 2]; b != 0) {
                        // The bulge is the tangent of a quarter of the arc's angle. For a half
                        // circle it is 1: theta is pi, r half the chord, and r * r * pi is added,
                        // twice the half disc. A negative bulge makes theta negative and so takes
                        // the segment away.
                        const double theta = 4 * std::atan(b);
                        const double chord = std::hypot(xy[i + 2] - xy[i], xy[i + 3] - xy[i + 1]);
                        const double r = chord / (2 * std::sin(theta / 2));
                        written += r * r * (theta - std::sin(theta));
                        ++arcs;
                    }
                }
                xy.clear();
                bulge.clear();
            };
            for (size_t i = 0; i < groups.size(); ++i) {
                double v = 0;
                // Runs on all groups, names included. Text that is no number leaves v at 0, which
                // does no harm because v is used for the codes 10, 20 and 42 alone.
                std::from_chars(groups[i].value.data(), groups[i].value.data() + groups[i].value.size(), v);
                if (groups[i].code == 0 && groups[i].value == "SEQEND") {
                    close();
                } else if (groups[i].code == 10 || groups[i].code == 20) {
                    // The polyline's head also has a 10 and a 20, both zero, and enters as a first
                    // point at the origin. A product with the origin is zero and its bulge is 0,
                    // so the area does not change.
                    xy.push_back(v);
                    if (groups[i].code == 10)
                        bulge.push_back(0);
                } else if (groups[i].code == 42 && !bulge.empty()) {
                    // A vertex's bulge follows its coordinates, so it belongs to the last entry,
                    // which the 10 group opened with 0.
                    bulge.back() = v;
                }
            }
            // Half of the doubled sum, its sign dropped as the direction of the outline does not
            // matter. The coordinates were divided by 1000, so the area is scaled back by 1000 *
            // 1000.
            written = std::fabs(written / 2) * 1e6;
            double own = 0;
            std::vector<double> outline;
            if (points == &arc) {
                // Round ends are exact arcs (the bends of half a degree stray
                // less than a nanometre from their chords): the wire's outline
                // with half a degree per segment is within 1e-6 of them.
                EXPECT_EQ(arcs, style == 0 ? 2 : 0) << "arc style " << style;
                vorwire::OutlineParams params = vorwire::ParamsOf(wire, 360);
                params.mitreInside = true;
                const std::vector<double> centre = vorwire::CleanPoints(wire);
                // The first call has no buffer and just returns the number of points; the second
                // fills the buffer sized from it. Both need the same points and parameters.
                outline.resize(2 * size_t{vorwire::DirectOutline(centre, params, nullptr, 0)});
                vorwire::DirectOutline(centre, params, outline.data(), static_cast<unsigned>(outline.size() / 2));
            } else {
                // Where the wire folds, its round parts are cut into as many
                // segments as the polygon's, though at other angles.
                const auto* polygon = static_cast<const TDpPoly*>(wire->Polygon());
                ASSERT_NE(polygon, nullptr);
                outline.assign(polygon->Points(), polygon->Points() + 2 * size_t{polygon->GetNumPoints()});
            }
            const size_t n = outline.size() / 2;
            const double* p = outline.data();
            // The same doubled area, but with the index wrapped round, as this outline need not
            // repeat its first point.
            for (size_t i = 0; i < n; ++i)
                own += p[2 * i] * p[2 * ((i + 1) % n) + 1] - p[2 * ((i + 1) % n)] * p[2 * i + 1];
            own = std::fabs(own / 2);
            // The arc is held to 1e-5 of its area. The zigzag gets 5e-3 because its round parts
            // are cut at other angles than the polygon's.
            EXPECT_NEAR(written, own, own * (points == &arc ? 1e-5 : 5e-3))
                << (points == &arc ? "arc" : "zigzag") << " style " << style;
        }
}

TEST(DXFWriter, WireOutlinesWithoutAnglesTraceTheSameArcs)
{
    // The writer traces the usual wire from its segments' directions: the
    // same points and bulges as the outline traced from their angles, on
    // random bends of every end style, and no outline where a side folds.
    std::mt19937 random(5);
    std::uniform_real_distribution<double> step(200, 20000), turn(-2.5, 2.5), width(100, 8000);
    // Room for 2000 points: two coordinates each in a and b, one bulge each in ab and bb. The 2000
    // passed to both outline functions is this limit in points, not in doubles.
    std::vector<double> units, a(4000), ab(2000), b(4000), bb(2000);
    int traced = 0, folded = 0;
    for (int w = 0; w < 3000; ++w) {
        std::vector<double> pts;
        double x = 0, y = 0, angle = 0;
        // From 2 points, a single straight segment, up to 31.
        const int n = 2 + w % 30;
        for (int i = 0; i < n; ++i) {
            pts.push_back(std::round(x));
            pts.push_back(std::round(y));
            angle += turn(random);
            const double d = step(random);
            x += d * std::cos(angle);
            y += d * std::sin(angle);
        }
        vorwire::OutlineParams p;
        p.w = std::round(width(random));
        p.hw = p.w / 2;
        p.style = w % 3;
        p.corners = wcOutsideRounded;
        p.mitreInside = true;
        // Works from the unit vectors of the segments, kept in `units`, and returns 0 when a side
        // folds instead of an outline.
        const unsigned m = vorwire::BulgedOutline(pts, p.hw, p.style, units, b.data(), bb.data(), 2000);
        if (m == 0) {
            ++folded;
            // A return of 0 must mean a fold, and the assertion below checks the reverse, so the
            // two functions have to agree on every wire in both directions.
            EXPECT_TRUE(vorwire::FoldsLocally(pts, p.hw)) << w;
            continue;
        }
        ++traced;
        ASSERT_FALSE(vorwire::FoldsLocally(pts, p.hw)) << w;
        const unsigned k = vorwire::DirectOutline(pts, p, a.data(), 2000, ab.data());
        // The counts must match first; the loop compares point by point and would otherwise set
        // unrelated points against each other.
        ASSERT_EQ(m, k) << w;
        for (unsigned i = 0; i < k; ++i) {
            ASSERT_NEAR(b[2 * i], a[2 * i], 1e-6) << w << " point " << i;
            ASSERT_NEAR(b[2 * i + 1], a[2 * i + 1], 1e-6) << w << " point " << i;
            ASSERT_NEAR(bb[i], ab[i], 1e-9) << w << " point " << i;
        }
    }
    // Makes sure that both outcomes really occurred often among the 3000 wires. If nearly all
    // folded, the comparison above would pass without having tested much.
    EXPECT_GT(traced, 500);
    EXPECT_GT(folded, 500);
}

TEST(DXFWriter, RealsAsSixDecimalsOfTheExactValue)
{
    // Every real as "%lf" writes it: six decimals rounded from the exact
    // binary value (ties to even), the sign of a negative value that rounds
    // to zero kept, a negative zero without it; coordinates divided by the
    // unit first.
    std::vector<double> values = {0.0, -0.0, 1.0 / 128, -1.0 / 128, 3.0 / 128, 0.0000004, -0.0000004, -0.0000006,
                                  1e-300, 0.1, 2.675, 1099511.627776, 1099511.6277765, 1e7 + 0.5e-6, -123456.789,
                                  1e12, 9.007199254740993e15, 1e300, -1e300};
    std::mt19937_64 random(3);
    // Drawing the exponent evenly spreads the values over all sizes from 1e-9 to 1e14, where an
    // even draw of the value itself would give hardly any small ones.
    std::uniform_real_distribution<double> exponent(-9, 14), unit(-1, 1);
    for (int i = 0; i < 20000; ++i) {
        const double v = unit(random) * std::pow(10.0, exponent(random));
        values.push_back(v);
        // Whole nanometres and their halves, as layouts hold them.
        values.push_back(std::round(v) / 1000);
        // A half of the smallest step needs one decimal more: 1234 gives 1.234 above and 1.2345
        // here.
        values.push_back((std::round(v) + 0.5) / 1000);
    }
    TQ5Layer layer{0, 1, 0, "m", -1, -1, -1, 0, false};
    TSaveDXF dxf;
    dxf.Layers = &layer;
    for (double v : values)
        dxf.WriteDouble(40, v);
    std::vector<double> xy;
    // Multiplied by 1000 because the polyline divides by the unit again. The round trip can change
    // the last bit, so the checks below use xy / 1000 and not the value it came from.
    for (double v : values)
        xy.push_back(v * 1000);
    // The integer division drops an unpaired last value. The zeros leave the polyline open, with
    // no closing vertex to count.
    dxf.WritePolyline(xy.data(), static_cast<int>(xy.size() / 2), 0, 0);
    // Adding 0.0 turns a negative zero into a positive one and changes no other value. Ties go to
    // the even digit: 1/128 is 0.0078125 and becomes 0.007812, 3/128 is 0.0234375 and becomes
    // 0.023438. The buffer holds the 301 digits of 1e300.
    const auto expected = [](double v) {
        char buf[400];
        const auto r = std::to_chars(buf, buf + sizeof buf, v + 0.0, std::chars_format::fixed, 6);
        return std::string(buf, r.ptr);
    };
    const std::vector<TGroup> groups = Groups(dxf.Output());
    const std::vector<std::string> reals = Values(groups, 40);
    std::vector<std::string> coordinates = Values(groups, 10), ys = Values(groups, 20);
    ASSERT_EQ(reals.size(), values.size());
    // The vertices account for the values rounded down to a whole number of pairs; the 2 is the 10
    // and 20 of the polyline's head, which is also why the coordinates are read from i / 2 + 1.
    ASSERT_EQ(coordinates.size() + ys.size(), values.size() / 2 * 2 + 2);
    for (size_t i = 0; i < values.size(); ++i)
        ASSERT_EQ(reals[i], expected(values[i])) << i;
    // The polyline's own 10 and 20 groups come first.
    for (size_t i = 0; i + 1 < values.size(); i += 2) {
        ASSERT_EQ(coordinates[i / 2 + 1], expected(xy[i] / 1000)) << i;
        ASSERT_EQ(ys[i / 2 + 1], expected(xy[i + 1] / 1000)) << i;
    }
}

// The MATLAB commands vor_* in a real Octave: what they write to the shared
// block, what they refuse, and how vor_layer picks the current layer.

#include "MatlabTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace mltest;
using namespace objbuf;

namespace {

// A word that still holds this pattern after a run was never written. It is nonzero, so it cannot
// pass for the zero end word the tests look for behind the last record.
constexpr uint32_t kUntouched = 0xA5A5A5A5u;

// The records of a block, each with its words (header first).
std::vector<std::vector<uint32_t>> Records(const uint32_t* w, uint32_t capacity)
{
    std::vector<std::vector<uint32_t>> all;
    // Steps from header to header by the length each one holds. The capacity test comes first so
    // that no header is read beyond it, and a length of 0 has to stop the walk, since i would
    // never advance.
    for (uint32_t i = 0; i < capacity && !EndsRecords(w[i]) && RecordLength(w[i]) > 0; i += RecordLength(w[i]))
        all.emplace_back(w + i, w + i + RecordLength(w[i]));
    return all;
}

class MatlabCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp also keeps the test body from running, so the tests can take a working
        // Octave for granted.
        if (!HaveOctave())
            GTEST_SKIP() << "octave-cli is not installed";
    }
};

// The block's capacity is the smaller of the workspace's size and the real
// one; a record is admitted only with room for the end word behind it, and
// a refused record leaves the block as it was.
TEST_F(MatlabCommands, WriterAdmitsWhatFitsAndLeavesTheBlockOtherwise)
{
    SharedBlock small(40);   // ten words, whatever the workspace claims
    small.Fill(kUntouched);
    // An end word at the start makes the block empty: new records go where the end word stands.
    small.Words()[0] = 0;
    SharedBlock large(8192);
    large.Fill(0);
    // A record of 990 words already there; datasize 4003 gives 1000 words.
    large.Words()[0] = MakeHeader(obPoly, 1, 990);

    const std::string wire3 = "vor_wire(0, 0.1, [0 0; 1 0; 1 1])";   // 8 words
    const std::string trapezoid = "vor_trapezoid(1, 2, 3, 4, 5, 6, 7, 8)";   // 9 words
    std::string script = "Vorant = struct('datasize', 1e6, 'layer', 3.7, 'layers', []);\n" + Try(trapezoid) +
                         Try(wire3) + Try("vor_circle(0, 0, 1)");
    const auto first = RunOctave(script, small.Name());
    // Same limit with ten words: the trapezoid would need 9 + 1 = 10, the wire only 8 + 1 = 9.
    // After the wire not even a one-word record would fit, so the circle is refused too.
    const std::vector<std::string> refusedFits = {"E:Error: Vorant data buffer too small.", "ok",
                                                  "E:Error: Vorant data buffer too small."};
    EXPECT_EQ(first, refusedFits);
    EXPECT_EQ(small.Words()[0], MakeHeader(obWire, 4, 8));   // layer 3.7 is 4
    EXPECT_EQ(small.Words()[1], 100u);
    EXPECT_EQ(small.Words()[8], 0u);
    // The trapezoid's end word would have landed here, so the pattern shows that its refusal came
    // before any write.
    EXPECT_EQ(small.Words()[9], kUntouched);

    script = "Vorant = struct('datasize', 4003, 'layer', -0.7, 'layers', []);\n" + Try(trapezoid) + Try(wire3);
    const std::vector<std::string> capacity1000 = {"E:Error: Vorant data buffer too small.", "ok"};
    EXPECT_EQ(RunOctave(script, large.Name()), capacity1000);
    // The wire directly follows the old record: the refused trapezoid did not move the place for
    // the next one. Rounding -0.7 to the nearest integer would give -1, but the header must carry
    // 0.
    EXPECT_EQ(large.Words()[990], MakeHeader(obWire, 0, 8));   // layer -0.7 is 0
    EXPECT_EQ(large.Words()[998], 0u);

    // Without a block, or without the structure, nothing is written.
    script = "Vorant = struct('datasize', 4096, 'layer', 1, 'layers', []);\n" + Try("vor_circle(0, 0, 1)") +
             "Vorant = struct('layer', 1, 'layers', [], 'x', 1);\n" + Try("vor_circle(0, 0, 1)") +
             "Vorant = 5;\n" + Try("vor_circle(0, 0, 1)") + "clear Vorant;\n" + Try("vor_circle(0, 0, 1)");
    // No block exists for any of these four calls, yet only the first reports the connection, so
    // the structure is checked before the block is opened.
    const std::vector<std::string> unconnected = {
        "E:Error: Unable to connect to Vorant.", "E:Error: Missing datasize element",
        "E:Error: Invalid Vorant structure", "E:Error: Invalid Vorant structure"};
    EXPECT_EQ(RunOctave(script, "/VorantDataNone"), unconnected);
}

TEST_F(MatlabCommands, RecordsAndRefusals)
{
    SharedBlock block(1 << 20);
    block.Fill(kUntouched);
    block.Words()[0] = 0;
    std::string script = "Vorant = struct('datasize', 2^20, 'layer', 2, 'layers', []);\n";
    // The calls share one Octave and run in order, so an assignment to Vorant.layer holds for the
    // calls after it: [1 2] does not disturb vor_symbol but makes the next rectangle fail.
    const std::vector<std::pair<std::string, std::string>> calls = {
        {"vor_rectangle(0.0004, -0.0005, 1, 2)", "ok"},
        {"vor_box(0, 0, 1, 2, 30.5)", "ok"},
        {"vor_text('AB', [1 0 5; 0 1 6])", "ok"},
        {"vor_text('AB', [1 0 5; 0 1 6; 0 0 2])", "E:Last row in transformation matrix must be [0 0 1]"},
        {"vor_text('AB', [1 0; 0 1])", "E:Transformation matrix must have 3 columns and 2 or 3 rows."},
        {"vor_text(['AB'; 'CD'], [1 0 5; 0 1 6])", "E:Text must be a row vector"},
        {"vor_polygon([0 0; 1 1])", "E:Polygon nodes must have 2 columns and at least 3 rows."},
        {"vor_polygon([0 0; 1 0; 0 1])", "ok"},
        {"vor_deffinish(1)", "E:Definition Finish: 0 input variables required"},
        {"vor_deffinish()", "ok"},
        {"vor_defstart('abc')", "ok"},
        {"vor_wire(3, 1, [0 0; 1 1])", "E:Wire style must be 0, 1 or 2."},
        {"vor_wire(1, -1, [0 0; 1 1])", "E:Wire width must be a noncomplex scalar double."},
        // Wider than the 28 bits of its word: left out, not an error.
        {"vor_wire(1, 300000, [0 0; 1 1])", "ok"},
        {"vor_wire(1.5, 0.1, [0 0; 1 1])", "ok"},
        {"[a, b] = vor_rectangle(0, 0, 1, 1)", "E:Rectangle: Too many output arguments"},
        {"vor_rectangle(0, 0, 1)", "E:Rectangle: 4 input variables required - x1, y1, x2, y2"},
        {"vor_circle(0, 0, 1i)", "E:Circle: coordinates must be noncomplex scalar doubles."},
        {"vor_symbolarray('cell', 1, 2, 3, 4, -0.5, 0.7, 1.5, 270, 1)", "ok"},
        {"vor_parameter('w', 2.5)", "ok"},
        {"r = vor_snapnode(1, 2, 45); assert(r == 0)", "ok"},
        {"Vorant.layer = [1 2]; vor_symbol('cell', [1 0 0; 0 1 0])", "ok"},
        {"vor_rectangle(0, 0, 1, 1)", "E:Error: Invalid layer"},
        // The length field has 16 bits, however large the block.
        {"Vorant.layer = 1; vor_polygon(zeros(40000, 2))", "E:Error: Vorant data buffer too small."},
    };
    std::vector<std::string> expected;
    for (const auto& [call, outcome] : calls) {
        script += Try(call);
        expected.push_back(outcome);
    }
    EXPECT_EQ(RunOctave(script, block.Name()), expected);

    const auto r = Records(block.Words(), 1 << 18);
    // One record for each call that prints "ok", the left-out wire included; refused calls add
    // none. The indexes below count only those calls.
    ASSERT_EQ(r.size(), 12u);
    // Micrometres become whole nanometres: 0.4 rounds to 0 and -0.5 to -1, stored as the unsigned
    // form of the negative number.
    const std::vector<uint32_t> rect = {MakeHeader(obRect, 2, 5), 0, uint32_t(-1), 1000, 2000};
    EXPECT_EQ(r[0], rect);
    // Angles are stored in millionths of a degree: 30.5 becomes 30500000.
    EXPECT_EQ(r[1][5], 30500000u);
    // One header word, one for "AB" and two for each of the six matrix doubles: 1 + 1 + 12 = 14.
    ASSERT_EQ(r[2].size(), 14u);
    EXPECT_EQ(r[2][0], MakeHeader(obText, 2, 14));
    EXPECT_EQ(GetString(&r[2][1], 1), "AB");
    // Only the two offsets are scaled to nanometres; the other four matrix values stay as given.
    const double m[6] = {1, 0, 0, 1, 5000, 6000};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(GetDouble(&r[2][2 + 2 * i]), m[i]) << i;
    EXPECT_EQ(r[3].size(), 7u);
    const std::vector<uint32_t> polygon = {MakeHeader(obPoly, 2, 7), 0, 0, 1000, 0, 0, 1000};
    EXPECT_EQ(r[3], polygon);
    EXPECT_EQ(r[4], std::vector<uint32_t>{17u << 24 | 1u});
    // A name of three characters takes two words.
    EXPECT_EQ(r[5].size(), 3u);
    // 300000 um are 300000000 nm, above the 268435455 that 28 bits can hold. The record names the
    // kind of object and the reason instead of carrying its data.
    const std::vector<uint32_t> leftOut = {MakeHeader(obLeftOut, 0, 4), obWire, kBeyondWord, 0};
    EXPECT_EQ(r[6], leftOut);
    // The style sits above the 28 bits of the width; 1.5 is rounded to 2.
    EXPECT_EQ(r[7][1], (2u << 28) | 100u);
    // Array: no layer; pitches in nanometres, the scale as a double.
    ASSERT_EQ(r[8].size(), 13u);
    EXPECT_EQ(r[8][0], MakeHeader(obArray, 0, 13));
    EXPECT_EQ(int32_t(r[8][5]), -500);
    EXPECT_EQ(r[8][6], 700u);
    EXPECT_EQ(GetDouble(&r[8][7]), 1.5);
    EXPECT_EQ(r[8][9], 270000000u);
    EXPECT_EQ(GetString(&r[8][11], 2), "cell");
    // Counted from the end, so the check does not depend on how many words the name takes.
    EXPECT_EQ(GetDouble(&r[9][r[9].size() - 2]), 2.5);
    EXPECT_EQ(r[10][3], 45000000u);
    // Layer 0 although Vorant.layer was [1 2]: instances carry no layer. The length is 1 + 2 words
    // of name + 12 of matrix.
    EXPECT_EQ(r[11][0], MakeHeader(obSymbol, 0, 15));
}

TEST_F(MatlabCommands, LayerByNameOrNumber)
{
    std::string script = "Vorant = struct('datasize', 4096, 'layer', 0);\n"
                         "Vorant.layers(1) = struct('index', 3, 'layerindex', 1, 'datatype', 0, 'name', 'metal');\n"
                         "Vorant.layers(2) = struct('index', 5, 'layerindex', 12, 'datatype', 4, 'name', 'poly');\n"
                         "Vorant.layers(3) = struct('index', 6, 'layerindex', 12, 'datatype', 0, 'name', 'it''s');\n"
                         "Vorant.layers(4) = struct('index', 7, 'layerindex', 9, 'datatype', 0, 'name', '#5');\n"
                         "Vorant.layers(5) = struct('index', 8, 'layerindex', 5, 'datatype', 0, 'name', 'metal');\n";
    // An exact, case-sensitive name wins over a number: "#5" finds the fourth entry, not
    // layerindex 5. Of two equal names the first counts, so "metal" gives 3. A number without a
    // datatype means datatype 0, so "12" gives 6 and not 5.
    const std::vector<std::pair<std::string, std::string>> calls = {
        {"metal", "3"}, {"#12/4", "5"}, {"12/4", "5"}, {"12", "6"}, {"it''s", "6"}, {"#5", "7"},
        {"Metal", "E:Error: Invalid layer name or index"}, {"#x", "E:Error: Invalid layer name or index"},
        {"77", "E:Error: Invalid layer name or index"},
    };
    std::vector<std::string> expected;
    for (const auto& [name, outcome] : calls) {
        // The reset to -1 keeps the result of the previous call from passing for this one. A
        // success prints two lines, the layer and "ok"; a failure prints only its error.
        script += "Vorant.layer = -1;\n" + Try("vor_layer('" + name + "'); disp(Vorant.layer)");
        if (outcome.rfind("E:", 0) != 0)
            expected.push_back(outcome);
        expected.push_back(outcome.rfind("E:", 0) == 0 ? outcome : "ok");
    }
    script += "Vorant = rmfield(Vorant, 'layers'); Vorant.other = 1;\n" + Try("vor_layer('metal')");
    expected.push_back("E:Error: Invalid layers array. Each layer structure should contain 4 fields, index, "
                       "layerindex, datatype and name");
    // The layers field is still gone here, so this error shows that the argument's type is checked
    // before the table.
    script += Try("vor_layer(5)");
    expected.push_back("E:Layer name must be a string");
    EXPECT_EQ(RunOctave(script, "/VorantDataNone"), expected);
}

} // namespace

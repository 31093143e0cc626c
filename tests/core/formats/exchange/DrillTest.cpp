// NC drill files: reading holes into circles, writing circles and rings as
// holes by tool, and reading what we wrote.
#include "common/BoxTexts.h"
#include "common/PeerLocale.h"
#include "common/TestSupport.h"
#include "components/KtDialogEntries.h"
#include "components/KtFileDialog.h"
#include "core/document/Q5Engine.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/files/SafeFile.h"
#include "core/objects/DpCircle.h"
#include "core/objects/DpPoly.h"
#include "core/objects/VorMatrix.h"
#include "core/objects/VorObject.h"
#include "foundation/KtLayer.h"

#include <QByteArray>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <filesystem>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace {

namespace fs = std::filesystem;
using vortest::BoxTexts;
using vortest::ReadFile;
using vortest::TempDir;
using vortest::WriteFile;

// Layout coordinates are nanometres, so 1000000 of them make a millimetre. As a double it lets
// products such as 0.125 * kMm stay fractional until they are compared.
constexpr double kMm = 1000000.0;

// Answers the drill options dialog with a format, or Cancel; keeps what it
// was shown. The zeros stay as shown unless given.
class TapAnswer {
public:
    // Installs the answer for the life of the object. The hook copies the numbers but reaches
    // calls, shown and ok_ through this, so the object has to stay where it was built. A zeros of
    // 0 means the rule the dialog came with is kept, which lets a test see what the reader worked
    // out for itself.
    TapAnswer(bool ok, int integers, int decimals, bool inches, int32_t zeros = 0) : ok_(ok)
    {
        // SetDialogHook hands back the hook that was set before, and the destructor puts it back.
        // Answers whose lives overlap must therefore end in the reverse order of their making,
        // which block scope gives.
        old_ = SetDialogHook([=, this](const char* entry, void* settings) {
            // Another dialog gets false and is not counted, so calls tells how often the drill
            // options were asked for and nothing else.
            if (std::string(entry) != "DoTapDlg")
                return false;
            ++calls;
            auto* s = static_cast<TAP_Settings*>(settings);
            // The copy is taken before the fields are overwritten: shown holds the defaults the
            // dialog offered, not the answer given to it.
            shown = *s;
            s->Integers = integers;
            s->Decimals = decimals;
            s->Inches = inches;
            if (zeros != 0)
                s->Zeros = zeros;
            return ok_;
        });
    }
    ~TapAnswer() { SetDialogHook(old_); }
    int calls = 0;
    TAP_Settings shown;

private:
    bool ok_;
    TKtDialogHook old_;
};

// A drilled hole as its centre and radius in nanometres. Equality is exact on the doubles, so a
// test that compares whole lists needs values that come out without rounding; ExpectHoles is there
// for the others.
struct Hole {
    double x, y, r;
    bool operator==(const Hole&) const = default;
    // Orders by x, then y, then r, so that lists can be compared without regard to the order in
    // which the holes were made.
    bool operator<(const Hole& o) const { return std::tie(x, y, r) < std::tie(o.x, o.y, o.r); }
};

// gtest prints holes through this when a comparison fails; without it the message would show raw
// bytes.
std::ostream& operator<<(std::ostream& os, const Hole& h)
{
    return os << "(" << h.x << ", " << h.y << ", r " << h.r << ")";
}

// The circles of the main symbol, sorted.
std::vector<Hole> Holes(const TQ5Layout& layout)
{
    std::vector<Hole> holes;
    // The walk stops at a null pointer or at an object whose length is zero, which closes the
    // list. A caller must have loaded a file that gives circles alone; the test of slots and routs
    // walks the list itself because it also meets polygons.
    for (const TVorObject* o = layout.Symbols->GetObjectList(); o && o->Length(); o = o->NextObject()) {
        EXPECT_EQ(o->Kind(), okCircle);
        // GetData fills three numbers for a circle: the centre's x and y, then the radius.
        double v[3];
        static_cast<const TDpCircle*>(o)->GetData(v);
        holes.push_back({v[0], v[1], v[2]});
    }
    std::sort(holes.begin(), holes.end());
    return holes;
}

// The holes read, each within half a nanometre of the one expected.
void ExpectHoles(const std::vector<Hole>& holes, const std::vector<Hole>& expected)
{
    // The assertion returns from this helper alone, not from the test that called it. It has to
    // come first because the loop indexes both lists by the same counter.
    ASSERT_EQ(holes.size(), expected.size());
    for (size_t i = 0; i < holes.size(); ++i) {
        EXPECT_NEAR(holes[i].x, expected[i].x, 0.5) << i;
        EXPECT_NEAR(holes[i].y, expected[i].y, 0.5) << i;
        EXPECT_NEAR(holes[i].r, expected[i].r, 0.5) << i;
    }
}

// Turns the captured UTF-16 texts into UTF-8, so that they can be compared with the plain literals
// of the tests.
std::vector<std::string> Texts(const BoxTexts& boxes)
{
    std::vector<std::string> out;
    for (const auto& t : boxes.texts)
        out.push_back(QString::fromStdU16String(t).toStdString());
    return out;
}

// Both constants name the zeros that are left out, while the words LZ and TZ in a drill header
// name the zeros that are kept. A header with LZ therefore goes with kTrailing, and one with TZ
// with kLeading.
constexpr int32_t kLeading = TAP_Settings::kZerosLeading;
constexpr int32_t kTrailing = TAP_Settings::kZerosTrailing;

// Only the start of the notice: the load goes on to say which rule it used and why, so tests
// either match this as a prefix or append the ending they expect.
const std::string kZerosOpen = "The drill file does not state which zeros its coordinates leave out";

// The texts without the notice of the zeros the file leaves open, for tests
// of other things.
std::vector<std::string> WithoutZeros(std::vector<std::string> texts)
{
    // Cuts the notice with the blank line after it, or the whole text when nothing follows. It is
    // found only at the start of a box, so this relies on the load putting it before its other
    // notices. The list is a copy, and the caller's texts stay whole.
    for (std::string& t : texts)
        if (t.starts_with(kZerosOpen))
            t.erase(0, t.find("\n\n") == std::string::npos ? t.size() : t.find("\n\n") + 2);
    // A box that held nothing but the notice is now an empty string. It is dropped so that the
    // result equals an empty list of notices.
    std::erase(texts, std::string());
    return texts;
}

// The notices of one load as the one box that shows them: each alone,
// separated by a blank line.
std::vector<std::string> OneBox(const std::vector<std::string>& notices)
{
    // No notices means no box at all, which is an empty list and not a list with one empty text.
    if (notices.empty())
        return {};
    std::string text;
    for (const std::string& n : notices)
        text += (text.empty() ? "" : "\n\n") + n;
    return {text};
}

// ---------------------------------------------------------------- reader

struct ReadCase {
    // Becomes part of the gtest name, so it may hold letters and digits but no spaces, and must
    // differ from the names of the other cases.
    const char* name;
    std::string text;
    // The unit answered in the dialog, which is what the reader goes by when the text states none.
    bool inches;
    // Must be listed in sorted order, since it is compared one to one with what Holes returns. A
    // negative x therefore comes first even when the file drills it last.
    std::vector<Hole> holes;
    // Besides the notice of a missing end (M30), said when the text has none.
    std::vector<std::string> notices = {};
};

// The test adds this to the expected notices itself whenever a text lacks M30, so a case must not
// list it again.
const std::string kNoEnd = "The drill file ends without its end command (M30): it may have been cut short.";

class DrillRead : public testing::TestWithParam<ReadCase> {};

TEST_P(DrillRead, GivesTheHoles)
{
    const ReadCase& c = GetParam();
    TempDir dir;
    WriteFile(dir / "holes.tap", c.text);
    BoxTexts boxes;
    // Digits 2.4 with trailing zeros left out: a number is filled up on the right to six digits
    // and the point goes after the second. X0125 becomes 012500, or 1.25 mm; X125 becomes 125000,
    // or 12.5 mm; X-5 becomes -50 mm. Rows with inches read the same digits as inches, so X1 is 10
    // inches, or 254 mm.
    TapAnswer answer(true, 2, 4, c.inches, kTrailing);
    TQ5Layout layout;
    ASSERT_TRUE(layout.LoadFile((dir / "holes.tap").string(), 0));
    EXPECT_EQ(answer.calls, 1);
    // Exact comparison works here because each expected value is a whole number of nanometres.
    EXPECT_EQ(Holes(layout), c.holes);
    std::vector<std::string> notices = c.notices;
    // A file without its end may be cut short: saving it asks first.
    const bool cut = c.text.find("M30") == std::string::npos;
    if (cut)
        notices.push_back(kNoEnd);
    // The flag must follow the missing end alone. Cases with M30 that report other trouble, such
    // as a hole too far out, still expect a complete layout.
    EXPECT_EQ(layout.Incomplete, cut);
    EXPECT_EQ(WithoutZeros(Texts(boxes)), OneBox(notices));
    // The load makes exactly one layer, numbered 0, whatever the number of tools in the file.
    ASSERT_NE(layout.Layers, nullptr);
    EXPECT_EQ(layout.Layers->LayerNumber, 0);
    EXPECT_EQ(layout.Layers->Next, nullptr);
}

// Five hundred blanks between the two coordinates make the line longer than a small fixed buffer
// would hold. A reader that split the line would lose Y2 or place a second hole.
const std::string kLongLine = "X1" + std::string(500, ' ') + "Y2\n";

// Millimetres with 2.4 digits: a file unit is 100 nm.
INSTANTIATE_TEST_SUITE_P(
    Cases, DrillRead,
    testing::Values(
        ReadCase{"CAfterTWins", "T12C0.8\nX0Y0\n", false, {{0, 0, 400000}}},
        ReadCase{"UndefinedToolNumberIsTenthsOfMm",
                 "T12\nX0Y0\n",
                 false,
                 {{0, 0, 600000}},
                 {"The drill file selects tools it does not define (T12); their holes were drawn 0.1 mm wide per "
                  "tool number."}},
        ReadCase{"ImpliedDecimalPoint",
                 "X001250Y0\nX0125Y1\nX125Y2\nX-5Y3\n",
                 false,
                 {{-50 * kMm, 3 * 10 * kMm, 250000},
                  {0.125 * kMm, 0, 250000},
                  {1.25 * kMm, 10 * kMm, 250000},
                  {12.5 * kMm, 20 * kMm, 250000}}},
        ReadCase{"MissingCoordinateKeepsItsValue", "X100Y100\nY200\n", false,
                 {{10 * kMm, 10 * kMm, 250000}, {10 * kMm, 20 * kMm, 250000}}},
        ReadCase{"PlusIsNoSign", "X+100Y1\n", false, {{0, 10 * kMm, 250000}}},
        ReadCase{"InchDiameter", "T1C0.05\nX1Y0\n", true, {{254 * kMm, 0, 635000}}},
        ReadCase{"CommentsAndEmptyLinesSkipped", ";X1Y1\n\n%\r\nX1Y0\r\nM30\r\n", false,
                 {{10 * kMm, 0, 250000}}},
        ReadCase{"ByteFFIsAByte", "X1\xffY1\n\xff\nX2\n", false,
                 {{10 * kMm, 10 * kMm, 250000}, {20 * kMm, 10 * kMm, 250000}}},
        ReadCase{"LongLineReadWhole", kLongLine, false, {{10 * kMm, 20 * kMm, 250000}}},
        ReadCase{"LastLineWithoutLineFeed",
                 "T4C0.4\nX1Y1",
                 false,
                 {{10 * kMm, 10 * kMm, 200000}}},
        // Without a tool (T0) silently, for a diameter no hole has with a word.
        ReadCase{"ZeroDiameterIsHalfAMillimetre", "T0\nX1Y1\nC0X2\nT3C-1\nX3\n", false,
                 {{10 * kMm, 10 * kMm, 250000}, {20 * kMm, 10 * kMm, 250000}, {30 * kMm, 10 * kMm, 250000}},
                 {"The drill file gives tools a diameter no hole can have (C0, T3 C-1); their holes were drawn 0.5 mm "
                  "wide."}},
        // A coordinate that is no number places nothing, and is said.
        ReadCase{"NotANumberCoordinatesAreSaid", "X1Y1\nXnanY2\nY-Inf\nX3Ynan\nX2Y2\nM30\n", false,
                 {{10 * kMm, 10 * kMm, 250000}, {20 * kMm, 20 * kMm, 250000}},
                 {"3 lines give coordinates that are not a number; they were not read."}},
        ReadCase{"DiameterWithExponent", "T1C1e308\nX1Y1\nT2C1E-1\nX2Y2\nM30\n", false,
                 {{20 * kMm, 20 * kMm, 50000}},
                 {"1 hole lies more than a kilometre out or is wider than that and was not read."}}),
    [](const testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

// The expected numbers are inches in nanometres: x at -0.1, 0 and 0.1 inch, y at 3 inches, and a
// radius of 0.025 inch for a tool 0.05 inch wide.
TEST(DrillReader, SampleFilesInInchesGiveTheirThreeHoles)
{
    for (const char* name : {"test-drill-leading-zero-1.exc", "test-drill-spaces.exc"}) {
        SCOPED_TRACE(name);
        TempDir dir;
        // The reader knows drill files by the extension ".tap".
        fs::copy_file(vortest::TestDataDir() / "gerber" / name, dir / "drill.tap");
        BoxTexts boxes;
        TapAnswer answer(true, 2, 4, true);
        TQ5Layout layout;
        ASSERT_TRUE(layout.LoadFile((dir / "drill.tap").string(), 0));
        EXPECT_EQ(Holes(layout), (std::vector<Hole>{{-2540000, 76200000, 635000},
                                                    {0, 76200000, 635000},
                                                    {2540000, 76200000, 635000}}));
        // An empty list also rules out the notice about zeros, so these files must settle their
        // zeros and have their end command.
        EXPECT_TRUE(boxes.texts.empty());
    }
}

// The file's header decides unit, zeros and digits where it states them;
// the dialog (2.4 in inches here, or millimetres) fills in the rest and is
// shown only then.
TEST(DrillReader, TheHeaderDecidesWhereItSpeaks)
{
    struct TCase {
        const char* name;
        std::string text;
        bool inches;
        std::vector<Hole> holes;
        // The dialog asks only when the file leaves something open.
        bool asks = false;
    };
    // Some cases traced: with 3:3 digits X1500 is 1.500 mm. INCH,LZ with 2.4 digits fills X0125 up
    // to 012500, or 1.25 inches, which is 31.75 mm. G93 moves the origin to (10, 20) mm, so X1000
    // lands at 11 mm. R2 adds two holes to the one before it, each a further (1, 0.5) mm on. T1C.5
    // comes before M71 and still ends as 0.5 mm, a radius of 250000.
    const TCase cases[] = {
        {"metric, trailing zeros kept, digits from the comment",
         "M48\nMETRIC,TZ\n;FILE_FORMAT=3:3\nT1C1.0\nT2C0.5\n%\nT1\nX1500Y-2000\nT2\nX1Y1\nM30\n", true,
         {{1000, 1000, 250000}, {1.5 * kMm, -2 * kMm, 500000}}},
        {"inch, leading zeros kept, digits of the dialog", "M48\nINCH,LZ\nT1C0.01\n%\nT1\nX0125Y01\nM30\n", true,
         {{31.75 * kMm, 25.4 * kMm, 127000}}, true},
        {"inch file, dialog in millimetres", "M48\nINCH,TZ\nT1C0.01\n%\nT1\nX12500Y10000\nM30\n", false,
         {{31.75 * kMm, 25.4 * kMm, 127000}}, true},
        {"metric without digits: 3.3", "M48\nMETRIC\nT1C1\n%\nT1\nX123456Y1\nM30\n", true,
         {{123.456 * kMm, 100 * kMm, 500000}}, true},
        {"metric and digits in one line", "M48\nMETRIC,LZ,00.0000\nT1C1\n%\nT1\nX12Y123456\nM30\n", true,
         {{12 * kMm, 12.3456 * kMm, 500000}}},
        {"unit in the body, written decimal points", "M71\nT1C1\nX1.5Y2.25\nM30\n", true,
         {{1.5 * kMm, 2.25 * kMm, 500000}}},
        {"G93 sets the origin", "M48\nMETRIC,TZ,000.000\nT1C1\n%\nG93X10000Y20000\nT1\nX1000Y0\nM30\n", true,
         {{11 * kMm, 20 * kMm, 500000}}},
        {"repeat", "M48\nMETRIC,TZ,000.000\nT1C1\n%\nT1\nX0Y0\nR2X1000Y500\nM30\n", true,
         {{0, 0, 500000}, {1 * kMm, 0.5 * kMm, 500000}, {2 * kMm, 1 * kMm, 500000}}},
        {"tools are selected, not sized, in the body", "M48\nMETRIC,TZ,000.000\nT3C0.8\n%\nT3\nX0Y0\nM30\n", true,
         {{0, 0, 400000}}},
        {"a header without its end ends at the first coordinate", "M48\nMETRIC,TZ,000.000\nT3C0.8\nT3\nX0Y0\nM30\n",
         true, {{0, 0, 400000}}},
        {"tools sized before the file states its unit take that unit",
         "M48\nT1C.5\n%\nM71\nT1\nX001Y001\nM30\n", true, {{1 * kMm, 1 * kMm, 250000}}, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        WriteFile(dir / "holes.drl", c.text);
        BoxTexts boxes;
        // The answer may contradict the file on purpose. The metric case without digits is
        // answered with 2.4 inches, yet X123456 must stay 123.456 mm; from the answer it takes
        // just the zeros rule, which turns Y1 into 100 mm.
        TapAnswer answer(true, 2, 4, c.inches, kTrailing);
        TQ5Layout layout;
        ASSERT_TRUE(layout.LoadFile((dir / "holes.drl").string(), 0));
        ExpectHoles(Holes(layout), c.holes);
        // The streamed part is evaluated only when the expectation fails. There is then at least
        // one text, so front() is not called on an empty list.
        EXPECT_TRUE(WithoutZeros(Texts(boxes)).empty()) << Texts(boxes).front();
        // A header that settles unit, zeros and digits must not bring up the dialog, and neither
        // must written decimal points once the unit is known. Otherwise it comes up exactly once
        // for a load.
        EXPECT_EQ(answer.calls, c.asks ? 1 : 0);
    }
}

// Zeros the header leaves open are read as the numbers show: shorter ones
// that begin with a zero keep their leading zeros, those that end in one
// their trailing zeros. The dialog shows the choice and what it rests on and
// may change it; the load says which rule it used.
TEST(DrillReader, ZerosTheHeaderLeavesOpen)
{
    // One inch in nanometres, for expected values written as inches.
    constexpr double kIn = 25.4 * kMm;
    // The field answer is the zeros rule chosen in the dialog, with 0 to accept the one shown.
    // shownZeros and shownFrom are what the dialog must offer before that and the ground it gives
    // for it. An empty notice means that no box may appear.
    struct TCase {
        const char* name;
        std::string text;
        int32_t answer;
        std::vector<Hole> holes;
        int32_t shownZeros, shownFrom;
        std::string notice;
    };
    // The numbers X6270 and Y40500 end in a zero and none begins with one, which points to leading
    // zeros left out. With 2.4 digits X6270 is then 0.6270 inch. Under the other rule it would be
    // filled up to 627000 and read as 62.7 inches, which is what the case with the dialog's choice
    // expects.
    const std::string trailingKept = "M48\nM72\nT1C0.035\n%\nT1\nX23268Y17868\nX6270Y40500\nM30\n";
    // In the second case Y0958 is shorter than six digits and begins with a zero, so trailing
    // zeros are taken as left out: with 3.3 digits it becomes 095800, or 95.8 mm. X12Y34 shows
    // nothing either way and falls back to leading zeros left out. In the last case the points are
    // written, so the zeros rule changes no value and no notice is due.
    const TCase cases[] = {
        {"numbers that keep trailing zeros", trailingKept, 0,
         {{0.627 * kIn, 4.05 * kIn, 444500}, {2.3268 * kIn, 1.7868 * kIn, 444500}}, kLeading,
         TAP_Settings::kZerosFromNumbers, kZerosOpen + "; as its numbers show, they were read with leading zeros omitted."},
        {"numbers that keep leading zeros", "M48\nM71\nT1C0.5\n%\nT1\nX126467Y128118\nX1397Y0958\nX134112Y15113\nM30\n",
         0, {{126.467 * kMm, 128.118 * kMm, 250000}, {134.112 * kMm, 151.13 * kMm, 250000},
             {139.7 * kMm, 95.8 * kMm, 250000}},
         kTrailing, TAP_Settings::kZerosFromNumbers,
         kZerosOpen + "; as its numbers show, they were read with trailing zeros omitted."},
        {"numbers that do not tell", "M48\nM72\nT1C0.01\n%\nT1\nX12Y34\nM30\n", 0,
         {{0.0012 * kIn, 0.0034 * kIn, 127000}}, kLeading, TAP_Settings::kZerosFromGuess,
         kZerosOpen + ", nor do its numbers show it; they were read with leading zeros omitted."},
        {"the dialog's choice", trailingKept, kTrailing,
         {{23.268 * kIn, 17.868 * kIn, 444500}, {62.7 * kIn, 40.5 * kIn, 444500}}, kLeading,
         TAP_Settings::kZerosFromNumbers,
         kZerosOpen + "; as chosen in the options dialog, they were read with trailing zeros omitted."},
        {"zeros the header states stay", "M48\nINCH,LZ\nT1C0.01\n%\nT1\nX0125Y01\nM30\n", kLeading,
         {{1.25 * kIn, 1 * kIn, 127000}}, kTrailing, TAP_Settings::kZerosFromHeader, ""},
        {"written decimal points", "T1C1\nX1.5Y2.25\nM30\n", kLeading, {{1.5 * kIn, 2.25 * kIn, 12700000}}, kLeading,
         TAP_Settings::kZerosFromGuess, ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        WriteFile(dir / "holes.drl", c.text);
        BoxTexts boxes;
        TapAnswer answer(true, 2, 4, true, c.answer);
        TQ5Layout layout;
        ASSERT_TRUE(layout.LoadFile((dir / "holes.drl").string(), 0));
        // None of these texts states its digits, so the dialog comes up in each of them, even
        // where the header already settles the zeros.
        EXPECT_EQ(answer.calls, 1);
        // Checks the offer and its ground together, from the copy made before the answer was
        // filled in. In the case with INCH,LZ the answer asks for the opposite rule, and the holes
        // show that the header's rule held.
        EXPECT_EQ(std::tie(answer.shown.Zeros, answer.shown.ZerosFrom), std::tie(c.shownZeros, c.shownFrom));
        ExpectHoles(Holes(layout), c.holes);
        EXPECT_EQ(Texts(boxes), c.notice.empty() ? std::vector<std::string>{} : OneBox({c.notice}));
    }
}

// A format comment that cannot be used is said, with the digits read instead.
TEST(DrillReader, UnusableFormatCommentsAreSaid)
{
    // The values tried are digits far too large, negative, not a number, and zero on both sides.
    // When several comments fail, the notice quotes the first without its line end and counts the
    // others, hence "2 more" for three lines.
    const struct {
        std::string comments;
        std::string notice;
    } cases[] = {
        {";FILE_FORMAT=2147483647:2147483647\n",
         "The drill file's format comment \";FILE_FORMAT=2147483647:2147483647\" cannot be used; its coordinates were "
         "read with 3.3 digits."},
        {";FILE_FORMAT=-5:-7\r\n;FILE_FORMAT = 4 : f\n;FILE_FORMAT=0:0\n",
         "The drill file's format comment \";FILE_FORMAT=-5:-7\" cannot be used (nor can 2 more); its coordinates were "
         "read with 3.3 digits."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.comments);
        TempDir dir;
        WriteFile(dir / "holes.drl", "M48\n" + c.comments + "METRIC,TZ\nT1C1\n%\nT1\nX1500Y-2000\nM30\n");
        BoxTexts boxes;
        TapAnswer answer(true, 2, 4, true);
        TQ5Layout layout;
        ASSERT_TRUE(layout.LoadFile((dir / "holes.drl").string(), 0));
        // This holds only with the 3.3 digits named in the notice: Y-2000 is -2 mm, where the 2.4
        // digits of the answer would make it -0.2 mm. The unit likewise comes from METRIC and not
        // from the inches answered.
        EXPECT_EQ(Holes(layout), (std::vector<Hole>{{1.5 * kMm, -2 * kMm, 500000}}));
        EXPECT_EQ(Texts(boxes), OneBox({c.notice}));
    }
}

TEST(DrillReader, SlotsAndRoutedPathsAreTheOutlinesTheToolCuts)
{
    TempDir dir;
    // The tool is 2 mm wide. G85 cuts a slot from (0, 0) to (5, 0) mm. G00 then moves to (0, 10),
    // M15 lowers the tool, the two following moves cut to (10, 10) and on to (10, 15), and M16
    // lifts it. After G05 a coordinate drills again, so the last one gives a plain hole.
    WriteFile(dir / "slots.drl", "M48\nMETRIC,TZ,000.000\nT1C2\n%\nT1\nX0Y0G85X5000Y0\nG00X0Y10000\nM15\n"
                                 "G01X10000Y10000\nX10000Y15000\nM16\nG05\nX20000Y0\nM30\n");
    BoxTexts boxes;
    TapAnswer answer(true, 2, 4, true);
    TQ5Layout layout;
    ASSERT_TRUE(layout.LoadFile((dir / "slots.drl").string(), 0));
    // Kinds, and the areas of the outlines in square millimetres: a
    // straight cut of length L by a tool of radius r covers 2 r L + pi r^2;
    // the two cuts of the rout share 1 + 3 pi / 4 at their corner.
    std::vector<int> kinds;
    std::vector<double> areas, box;
    for (const TVorObject* o = layout.Symbols->GetObjectList(); o && o->Length(); o = o->NextObject()) {
        kinds.push_back(o->Kind());
        if (o->Kind() != okPoly)
            continue;
        const auto* p = static_cast<const TDpPoly*>(o);
        // GetData writes x and y in turn, so the buffer holds two numbers for each point and i
        // below steps by two.
        std::vector<double> v(2 * p->GetNumPoints());
        p->GetData(v.data(), p->GetNumPoints());
        // The shoelace sum over the outline, which comes to twice its signed area.
        double a = 0;
        for (size_t i = 0; i < v.size(); i += 2) {
            // The modulus joins the last point to the first, so the outline is closed whether or
            // not the first point is repeated at the end.
            const size_t j = (i + 2) % v.size();
            a += v[i] * v[j + 1] - v[j] * v[i + 1];
        }
        // The absolute value makes the result independent of the direction in which the outline
        // runs. Dividing by kMm squared turns square nanometres into square millimetres.
        areas.push_back(std::fabs(a) / 2 / (kMm * kMm));
    }
    // Kinds are left in list order, so this also checks that the slot, the rout and the hole come
    // out in the order of the file. The rout's two cuts must form one polygon, not two.
    EXPECT_EQ(kinds, (std::vector<int>{okPoly, okPoly, okCircle}));
    ASSERT_EQ(areas.size(), 2u);
    const double pi = 3.14159265358979;
    // With a radius of 1 mm the slot covers 10 + pi, about 13.14 square millimetres. The tolerance
    // leaves room for round ends that are drawn with straight edges.
    EXPECT_NEAR(areas[0], 2 * 5 + pi, 0.01);
    EXPECT_NEAR(areas[1], 2 * 10 + pi + 2 * 5 + pi - (1 + 3 * pi / 4), 0.01);
    EXPECT_TRUE(boxes.texts.empty());
}

TEST(DrillReader, TheConfirmedFormatIsTheNextDefault)
{
    TempDir config;
    const QByteArray oldXdg = qgetenv("XDG_CONFIG_HOME");
    // Asked separately because qgetenv returns an empty array both for a variable that is unset
    // and for one set to nothing. The end of the test has to restore the right one of the two.
    const bool hadXdg = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    // Points the settings at an empty temporary directory, so that the test starts from the
    // built-in defaults and leaves the user's own configuration alone.
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config.Path().string()));
    {
        // The engine lives in the inner block, so it is gone before the environment is restored
        // and before the temporary directory is removed.
        TQ5Engine engine;
        engine.LoadDefaults();
        TempDir dir;
        WriteFile(dir / "holes.tap", "X1Y1\n");
        BoxTexts boxes;
        TQ5Layout layout;
        TAP_Settings shown;
        {
            // The first load confirms 3.5 digits in millimetres. The copy of shown is kept outside
            // the block because the answer, and its hook with it, end there.
            TapAnswer answer(true, 3, 5, false);
            ASSERT_TRUE(layout.LoadFile((dir / "holes.tap").string(), 0));
            shown = answer.shown;
        }
        // The first dialog still offers the built-in 2.4 digits in inches.
        EXPECT_EQ(std::tie(shown.Integers, shown.Decimals, shown.Inches), std::make_tuple(2, 4, true));
        {
            // This load is cancelled and serves to see what the dialog offers. Its own numbers
            // differ from those confirmed before, so the check below cannot pass by mixing up the
            // two.
            TapAnswer answer(false, 2, 4, true);
            EXPECT_FALSE(layout.LoadFile((dir / "holes.tap").string(), 0));
            shown = answer.shown;
        }
        EXPECT_EQ(std::tie(shown.Integers, shown.Decimals, shown.Inches), std::make_tuple(3, 5, false));
    }
    if (hadXdg)
        qputenv("XDG_CONFIG_HOME", oldXdg);
    else
        qunsetenv("XDG_CONFIG_HOME");
}

TEST(DrillReader, EverySampleReads)
{
    int files = 0;
    for (const auto& e : fs::directory_iterator(vortest::TestDataDir() / "gerber")) {
        const std::string ext = e.path().extension().string();
        if (ext != ".exc" && ext != ".drl")
            continue;
        SCOPED_TRACE(e.path().filename().string());
        ++files;
        TempDir dir;
        // The copy gets the name of a drill file in a directory of its own, so the samples are
        // neither renamed nor touched.
        fs::copy_file(e.path(), dir / "drill.tap");
        BoxTexts boxes;
        TapAnswer answer(true, 2, 4, true);
        TQ5Layout layout;
        // An expectation and not an assertion, so that one unreadable sample does not hide the
        // result of those after it.
        EXPECT_TRUE(layout.LoadFile((dir / "drill.tap").string(), 0));
        EXPECT_FALSE(layout.Incomplete);
    }
    // A floor on the count: if the samples were moved or their extensions changed, the loop would
    // do nothing and the test would otherwise pass.
    EXPECT_GE(files, 10);
}

TEST(DrillReader, RefusesAndSkipsWhatItCannotUse)
{
    TempDir dir;
    const fs::path file = dir / "holes.tap";
    WriteFile(file, "X1Y1\n");
    {
        // Cancelling is a quiet refusal: the load returns false and shows no message. The next
        // block refuses a bad format, with a message.
        BoxTexts boxes;
        TapAnswer answer(false, 2, 4, false);
        TQ5Layout layout;
        EXPECT_FALSE(layout.LoadFile(file.string(), 0));
        EXPECT_TRUE(boxes.texts.empty());
    }
    {
        BoxTexts boxes;
        // Seven decimals is the first value above the permitted range of 0 to 6.
        TapAnswer answer(true, 2, 7, false);
        TQ5Layout layout;
        EXPECT_FALSE(layout.LoadFile(file.string(), 0));
        EXPECT_EQ(Texts(boxes), std::vector<std::string>{"Number of decimals must be between 0 and 6"});
    }
    // Digit runs and tool numbers beyond any layout: those holes are left
    // out and reported once, the rest is read.
    WriteFile(file, "X" + std::string(400, '9') + "Y1\nT99999999999999999999999\nX1Y1\nT1\nX2Y2\n");
    {
        BoxTexts boxes;
        TapAnswer answer(true, 2, 4, false, kTrailing);
        TQ5Layout layout;
        ASSERT_TRUE(layout.LoadFile(file.string(), 0));
        EXPECT_EQ(Holes(layout), (std::vector<Hole>{{20 * kMm, 20 * kMm, 50000}}));
        EXPECT_EQ(WithoutZeros(Texts(boxes)),
                  OneBox({"The drill file selects tools it does not define (T1, T1000000000000000); "
                          "their holes were drawn 0.1 mm wide per tool number.",
                          kNoEnd,
                          "2 holes lie more than a kilometre out or are wider than that and were not read."}));
    }
    // A format of absurd width reads every coordinate as too far out.
    {
        BoxTexts boxes;
        // Trailing zeros are left out, so the one digit of X1 counts as the highest of two
        // thousand million integer digits. The load must still succeed, with no holes, and not
        // fail or run on while filling up the number.
        TapAnswer answer(true, 2000000000, 6, false, kTrailing);
        TQ5Layout layout;
        ASSERT_TRUE(layout.LoadFile(file.string(), 0));
        EXPECT_TRUE(Holes(layout).empty());
    }
}

// A repeat within the bound makes every hole it asks for; one beyond it
// makes the bound's holes and says so, and the lines after go on from where
// the file's count ends.
TEST(DrillReader, RepeatsBeyondTheBoundAreSaid)
{
    TempDir dir;
    const fs::path file = dir / "holes.tap";
    // R3 steps 10 mm in x and ends at (30, 0). R200000 steps 0.01 mm in y and is cut at 100000
    // holes, so the last one made is at 1000 mm. The file's own count would end at 2000 mm, and R1
    // goes on from there.
    WriteFile(file, "X0Y0\nR3X1Y0\nR200000X0Y0.01\nR1X0Y0.01\nM30\n");
    BoxTexts boxes;
    TapAnswer answer(true, 2, 4, false, kTrailing);
    TQ5Layout layout;
    ASSERT_TRUE(layout.LoadFile(file.string(), 0));
    const std::vector<Hole> holes = Holes(layout);
    // The first hole, three from R3, the bound of 100000, and one from the last repeat.
    EXPECT_EQ(holes.size(), 1u + 3u + 100000u + 1u);
    EXPECT_EQ(std::count(holes.begin(), holes.end(), Hole {30 * kMm, 1000 * kMm, 250000}), 1);
    // Finds the hole of the last repeat at 2000.01 mm. Had the reader gone on from the last hole
    // it made, it would lie at 1000.01 mm instead.
    EXPECT_EQ(std::count(holes.begin(), holes.end(), Hole {30 * kMm, 2000.01 * kMm, 250000}), 1);
    EXPECT_EQ(WithoutZeros(Texts(boxes)),
              OneBox({"1 repeat command asks for more than 100000 holes; only the first 100000 of each were read."}));
}

// ---------------------------------------------------------------- writer

const std::string kHeaderMm2_4 = "M48\r\n"
                                 "; TAP file created by Vorant, version 6\r\n"
                                 "; Tool selection: TnCm\r\n"
                                 ";  n = tool index (corresponds to diameter in 0.1 mm)\r\n"
                                 ";  m = drill diameter in inches or millimeter\r\n"
                                 "; Coordinate format: 2.4\r\n"
                                 "; Unit: mm\r\n"
                                 ";FILE_FORMAT=2:4\r\n"
                                 "METRIC,LZ,00.0000\r\n"
                                 "%\r\n";

// Gives each test a layout with two layers and a directory to write to. Tests add shapes to the
// main symbol, export layer 0 and compare the bytes of the file. A TapAnswer must be alive during
// Export, since the writer asks for the format through the same dialog as the reader.
class DrillWrite : public testing::Test {
protected:
    DrillWrite()
    {
        layout_.Layers = new TQ5Layer(0, 1, 0, "drill", 0xff, 0xff, -1, 0, true);
        // The second layer lets a test put a shape where the export must not pick it up.
        layout_.Layers->Next = new TQ5Layer(1, 2, 0, "other", 0xff00, 0xff00, -1, 0, true);
    }
    TQ5Symbol* Main() { return layout_.Symbols; }
    bool Export(const std::string& name = "out.tap")
    {
        // Shapes are added straight to the symbols, so the bounds are brought up to date before
        // the layout is exported.
        layout_.UpdateBounds();
        // The dialog is not run. It only carries the file name to the exporter.
        TKtFileDialog dialog(nullptr);
        dialog.FileName = (dir_ / name).string();
        return layout_.ExportLayer(&dialog, 0);
    }
    std::string Written(const std::string& name = "out.tap") { return ReadFile(dir_ / name); }

    TempDir dir_;
    TQ5Layout layout_;
};

TEST_F(DrillWrite, ToolsAndCoordinates)
{
    // Inserted out of tool order; passes write them by tool.
    Main()->AddCircle(-1500000, 2250000, 400000, 0).Record();
    // A diameter between two tools takes the larger one: this circle is 0.12 mm wide and is
    // expected under T2 with 0.200. The next one is exactly 0.1 mm wide and stays with T1.
    vortest::Stored(Main()->AddCircle(0, 0, 60000, 0).Record());
    vortest::Stored(Main()->AddCircle(1000000, 0, 50000, 0).Record());
    // Lies on layer 1 and must be missing from the file, although its diameter matches a tool that
    // is used.
    vortest::Stored(Main()->AddCircle(5000000, 5000000, 400000, 1).Record());
    BoxTexts boxes;
    {
        TapAnswer answer(true, 2, 4, false);
        ASSERT_TRUE(Export());
        EXPECT_EQ(answer.shown.Integers, 2);
        EXPECT_EQ(answer.shown.Decimals, 4);
        // The dialog offers inches, so the millimetres in the file below can only come from the
        // answer.
        EXPECT_TRUE(answer.shown.Inches);
    }
    // Coordinates carry all six digits of 2.4 with the sign in front: -1.5 mm is X-015000. The
    // lines are compared byte for byte, line ends included, with tools in rising order.
    EXPECT_EQ(Written(), kHeaderMm2_4 +
                             "T1C0.100F200S100\r\nX010000Y000000\r\n"
                             "T2C0.200F200S100\r\nX000000Y000000\r\n"
                             "T8C0.800F200S100\r\nX-015000Y022500\r\n"
                             "M30\r\n");
    {
        TapAnswer answer(true, 2, 4, true);
        ASSERT_TRUE(Export());
    }
    const std::string inch = Written();
    EXPECT_NE(inch.find("; Unit: inch\r\n"), std::string::npos);
    // 0.8 mm is 0.031496 inch, written with four decimals as 0.0315. The tool keeps its number T8,
    // since that counts tenths of a millimetre in either unit.
    EXPECT_NE(inch.find("T8C0.0315F200S100\r\n"), std::string::npos);
    EXPECT_TRUE(boxes.texts.empty());
}

TEST_F(DrillWrite, RingsArraysAndWarnings)
{
    // A ring's hole is its outer edge: mid radius 0.5 mm, width 0.2 mm.
    Main()->AddRing(0, 0, 500000, 200000, 0).Record();
    vortest::Stored(Main()->AddRectangle(0, 0, kMm, kMm, 0).Record());
    // 5 mm wide, above the 4.0 mm limit, so it must be left out and bring the second warning.
    vortest::Stored(Main()->AddCircle(0, 0, 2500000, 0).Record());
    TQ5Symbol* pad = layout_.AddSymbol(1, "pad");
    ASSERT_NE(pad, nullptr);
    // 0.3 mm wide in its own symbol. The array doubles it to 0.6 mm, so it has to appear under T6
    // and not T3: the tool is chosen from the size after magnification.
    vortest::Stored(pad->AddCircle(0, 0, 150000, 0).Record());
    // Two columns 10 mm apart, magnified twice.
    Main()->AddArray(1, 0, 0, 20 * kMm, 0, 0, 0, 2, 1, 2.0, 0).Record();
    BoxTexts boxes;
    TapAnswer answer(true, 2, 4, false);
    ASSERT_TRUE(Export());
    // The ring's outer radius is 500000 plus half of 200000, or 0.6 mm, which makes it 1.2 mm wide
    // and T12.
    EXPECT_EQ(Written(), kHeaderMm2_4 +
                             "T6C0.600F200S100\r\nX000000Y000000\r\nX100000Y000000\r\n"
                             "T12C1.200F200S100\r\nX000000Y000000\r\n"
                             "M30\r\n");
    // The writer shows its warnings as separate boxes, unlike a load, which joins its notices into
    // one.
    EXPECT_EQ(Texts(boxes),
              (std::vector<std::string>{
                  "The layer contains shapes other than circles and rings. These objects have been ignored.",
                  "The layer contains holes larger than 4.0 mm. These holes have been ignored."}));
}

TEST_F(DrillWrite, OnlyPolygonsGiveHeaderAndEnd)
{
    vortest::Stored(Main()->AddRectangle(0, 0, kMm, kMm, 0).Record());
    BoxTexts boxes;
    TapAnswer answer(true, 2, 4, false);
    ASSERT_TRUE(Export());
    // With nothing to drill the export still succeeds and writes a complete file with no tools in
    // it.
    EXPECT_EQ(Written(), kHeaderMm2_4 + "M30\r\n");
    EXPECT_EQ(Texts(boxes), std::vector<std::string>{"The layer contains shapes other than circles and rings. "
                                                     "These objects have been ignored."});
    EXPECT_EQ(boxes.captions, std::vector<std::u16string>{u"Warning"});
}

TEST_F(DrillWrite, CancelRefusalAndFailureKeepTheOldFile)
{
    vortest::Stored(Main()->AddCircle(0, 0, 400000, 0).Record());
    // A file already in place shows whether a failed export touches it. Its content is checked
    // once, after the four attempts below.
    WriteFile(dir_ / "out.tap", "old");
    {
        BoxTexts boxes;
        TapAnswer answer(false, 2, 4, false);
        // For an export, cancelling counts as success, whereas a cancelled load returns false.
        EXPECT_TRUE(Export());
        EXPECT_TRUE(boxes.texts.empty());
    }
    {
        BoxTexts boxes;
        TapAnswer answer(true, 2, 7, false);
        EXPECT_FALSE(Export());
        EXPECT_EQ(Texts(boxes), std::vector<std::string>{"Number of decimals must be between 0 and 6"});
    }
    {
        BoxTexts boxes;
        TapAnswer answer(true, 2, 4, false);
        // Makes writing fail with the error for a full disk. The failure is global, so it is
        // lifted again right after the export; the expectation in between does not stop the test,
        // so that line is always reached.
        VorFailWritesBeyond(10, ENOSPC);
        EXPECT_FALSE(Export());
        VorFailWritesBeyond(0, 0);
        ASSERT_EQ(boxes.texts.size(), 1u);
        // rfind with position 0 tests for a prefix, as the text may go on after this sentence.
        EXPECT_EQ(Texts(boxes)[0].rfind("Unable to save file! Please try again using a different folder or file name.", 0),
                  0u)
            << Texts(boxes)[0];
    }
    {
        // 1 km is 39,370,078,740 units of 25.4 nm: no 32-bit number.
        Main()->AddCircle(1e12, 0, 400000, 0).Record();
        BoxTexts boxes;
        // The unit is a millionth of an inch, and the far circle needs more of them than 32 bits
        // hold. The export must refuse the whole file, not write a wrapped number or drop the
        // hole.
        TapAnswer answer(true, 3, 6, true);
        EXPECT_FALSE(Export());
        EXPECT_EQ(Texts(boxes),
                  std::vector<std::string>{"Coordinate 1000000000 um cannot be written in the chosen format."});
    }
    EXPECT_EQ(Written(), "old");
    // The directory must hold the old file alone: a refused or failed export may leave no
    // temporary file behind.
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir_.Path()))
        left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"out.tap"});
}

// gerbv's reading of a drill file: the centres of its holes in nanometres,
// sorted (its export writes inches with four decimals); none when gerbv is
// missing or failed.
std::vector<std::pair<double, double>> GerbvCentres(const fs::path& file)
{
    std::vector<std::pair<double, double>> centres;
    const QString gerbv = QStandardPaths::findExecutable(QStringLiteral("gerbv"));
    if (gerbv.isEmpty())
        return centres;
    const fs::path out = file.string() + ".gerbv.drl";
    QProcess run;
    // The locale has to be set before the process starts, since it takes its environment at that
    // moment.
    vortest::InCLocale(run);
    run.start(gerbv, {QStringLiteral("-x"), QStringLiteral("drill"), QStringLiteral("-o"),
                      QString::fromStdString(out.string()), QString::fromStdString(file.string())});
    if (!run.waitForFinished(vortest::kPeerWaitMs) || run.exitCode() != 0)
        return centres;
    const std::string text = ReadFile(out);
    // Looks for an X at the start of a line, which passes over the header and the tool lines. The
    // search goes on one character after the last find.
    for (size_t at = text.find("\nX"); at != std::string::npos; at = text.find("\nX", at + 1)) {
        const size_t y = text.find('Y', at);
        if (y == std::string::npos)
            break;
        // The digits count ten-thousandths of an inch: X001000 is 0.1 inch, or 2540000 nm. stod
        // stops at the first character that is not part of the number, so the text after Y needs
        // no cutting.
        centres.emplace_back(std::stod(text.substr(at + 2, y - at - 2)) / 10000 * 25400000,
                             std::stod(text.substr(y + 1)) / 10000 * 25400000);
    }
    std::sort(centres.begin(), centres.end());
    return centres;
}

TEST_F(DrillWrite, EveryHoleWhereverItSits)
{
    // Holes 2 um across, far below a unit of the file (2.54 um in 2.4
    // inches): at the top, in an instance and in the elements of an array.
    Main()->AddCircle(0, 0, 1000, 0).Record();
    TQ5Symbol* dot = layout_.AddSymbol(1, "dot");
    ASSERT_NE(dot, nullptr);
    vortest::Stored(dot->AddCircle(0, 0, 1000, 0).Record());
    // No turn and no scaling, just a shift of 1 mm in x.
    const TVorMatrix at(1, 0, 0, 1, kMm, 0);
    ASSERT_NE(Main()->AddSymbolRef(1, &at).Record(), nullptr);
    // The second pair of coordinates is the first plus the column count times the pitch, not the
    // place of the last column. From 2 mm to 4 mm with two columns gives holes at 2 and 3 mm.
    vortest::Stored(Main()->AddArray(1, 2 * kMm, 0, 4 * kMm, 0, 2 * kMm, 0, 2, 1, 1.0, 0).Record());
    // A 1 um square repeated 1 mm apart is no hole, and is said to be none.
    TQ5Symbol* speck = layout_.AddSymbol(2, "speck");
    ASSERT_NE(speck, nullptr);
    vortest::Stored(speck->AddRectangle(0, 0, 1000, 1000, 0).Record());
    vortest::Stored(Main()->AddArray(2, 0, 2 * kMm, 3 * kMm, 2 * kMm, 0, 2 * kMm, 3, 1, 1.0, 0).Record());
    BoxTexts boxes;
    {
        TapAnswer answer(true, 2, 4, true);
        ASSERT_TRUE(Export());
    }
    // The array of squares brings one warning for all three, and the tiny circles bring none.
    EXPECT_EQ(Texts(boxes), std::vector<std::string>{"The layer contains shapes other than circles and rings. "
                                                     "These objects have been ignored."});
    const std::vector<std::pair<double, double>> expected = {{0, 0}, {kMm, 0}, {2 * kMm, 0}, {3 * kMm, 0}};
    TQ5Layout back;
    // No answer is installed at this point: the file just written states its format in the header,
    // so the load does not need the dialog.
    ASSERT_TRUE(back.LoadFile((dir_ / "out.tap").string(), 0));
    std::vector<std::pair<double, double>> ours;
    for (const Hole& h : Holes(back))
        ours.emplace_back(h.x, h.y);
    std::vector<std::pair<double, double>> theirs = GerbvCentres(dir_ / "out.tap");
    for (const auto* read : {&ours, &theirs}) {
        // An empty result from gerbv is skipped only when the program is not installed. When it is
        // there and failed, the size check below fails the test.
        if (read == &theirs && QStandardPaths::findExecutable(QStringLiteral("gerbv")).isEmpty())
            continue;
        ASSERT_EQ(read->size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            // Half of a file unit of 2540 nm is 1270 nm, so 1300 allows for rounding and little
            // more.
            EXPECT_NEAR((*read)[i].first, expected[i].first, 1300) << i;
            EXPECT_NEAR((*read)[i].second, expected[i].second, 1300) << i;
        }
    }
}

TEST_F(DrillWrite, ReadsBackAsWrittenWithoutAsking)
{
    // Our files state their format in the header: read back (by us and by
    // gerbv) without the options dialog, every hole where it was, in each
    // unit and digits; a file written before, which states it only in
    // comments, still opens through the dialog.
    const std::vector<Hole> holes = {{-12345600, 7500000, 50000},
                                     {0, 0, 400000},
                                     {3200000, -99999900, 2000000},
                                     {45670000, 100, 1050000}};
    for (const Hole& h : holes)
        Main()->AddCircle(h.x, h.y, h.r, 0).Record();
    const struct {
        int integers, decimals;
        bool inches;
    } formats[] = {{2, 4, false}, {3, 3, false}, {4, 2, false}, {2, 4, true}, {3, 5, true}};
    for (const auto& f : formats) {
        SCOPED_TRACE(std::to_string(f.integers) + "." + std::to_string(f.decimals) + (f.inches ? " inch" : " mm"));
        BoxTexts boxes;
        {
            TapAnswer answer(true, f.integers, f.decimals, f.inches);
            ASSERT_TRUE(Export("round.tap"));
        }
        // The unit of a coordinate's last digit and of a diameter's (three
        // decimals of a millimetre, four of an inch).
        const double step = std::pow(10.0, -f.decimals) * (f.inches ? 25400000 : 1000000);
        const double diameterStep = f.inches ? 2540 : 1000;
        // An answer wrong in both unit and digits. If the load asked after all, the count would
        // show it and the holes would be far off.
        TapAnswer other(true, 5, 1, !f.inches);
        TQ5Layout back;
        ASSERT_TRUE(back.LoadFile((dir_ / "round.tap").string(), 0));
        EXPECT_EQ(other.calls, 0);
        std::vector<Hole> expected = holes;
        std::sort(expected.begin(), expected.end());
        const std::vector<Hole> read = Holes(back);
        ASSERT_EQ(read.size(), expected.size());
        for (size_t i = 0; i < read.size(); ++i) {
            // Rounding to the file's grid moves a coordinate by at most half a step, and half a
            // nanometre is added for the way back into the layout.
            EXPECT_NEAR(read[i].x, expected[i].x, step / 2 + 0.5) << i;
            EXPECT_NEAR(read[i].y, expected[i].y, step / 2 + 0.5) << i;
            EXPECT_NEAR(read[i].r, expected[i].r, diameterStep / 2) << i;
        }
        const std::vector<std::pair<double, double>> theirs = GerbvCentres(dir_ / "round.tap");
        if (!QStandardPaths::findExecutable(QStringLiteral("gerbv")).isEmpty()) {
            ASSERT_EQ(theirs.size(), read.size());
            std::vector<std::pair<double, double>> ours;
            for (const Hole& h : read)
                ours.emplace_back(h.x, h.y);
            std::sort(ours.begin(), ours.end());
            // gerbv's export rounds to a ten-thousandth of an inch.
            for (size_t i = 0; i < ours.size(); ++i) {
                EXPECT_NEAR(theirs[i].first, ours[i].first, 1300) << i;
                EXPECT_NEAR(theirs[i].second, ours[i].second, 1300) << i;
            }
        }
        // The header must settle the zeros too, or the notice about them would turn up here.
        EXPECT_TRUE(boxes.texts.empty());
    }
    // The header of before: the dialog decides.
    std::string before = Written("round.tap");
    const size_t from = before.find("M48\r\n");
    ASSERT_EQ(from, 0u);
    // Takes out M48 with its line end, five characters, so that the file no longer begins with a
    // header.
    before.erase(0, 5);
    const size_t stated = before.find(";FILE_FORMAT");
    ASSERT_NE(stated, std::string::npos);
    // Removes everything from the format comment up to the line with the percent sign, which
    // includes the line with the unit. The comments for human readers stay, and the reader must
    // not take the format from those.
    before.erase(stated, before.find("%\r\n") - stated);
    WriteFile(dir_ / "before.tap", before);
    TapAnswer answer(true, 3, 5, true);
    TQ5Layout back;
    ASSERT_TRUE(back.LoadFile((dir_ / "before.tap").string(), 0));
    EXPECT_EQ(answer.calls, 1);
    EXPECT_EQ(Holes(back).size(), holes.size());
}

// ---------------------------------------------------------------- gerbv

// Renders a drill file with gerbv at 500 dpi over the window 0.4 x 0.4 inch
// from (-0.2, 2.8) inch, which holds the holes of the sample files. Null
// when gerbv failed.
QImage Gerbv(const QString& gerbv, const fs::path& file)
{
    const fs::path png = file.string() + ".png";
    QProcess run;
    vortest::InCLocale(run);
    run.start(gerbv, {QStringLiteral("-x"), QStringLiteral("png"), QStringLiteral("--origin=-0.2x2.8"),
                      QStringLiteral("--window_inch=0.4x0.4"), QStringLiteral("--dpi=500"), QStringLiteral("-o"),
                      QString::fromStdString(png.string()), QString::fromStdString(file.string())});
    if (!run.waitForFinished(vortest::kPeerWaitMs) || run.exitCode() != 0) {
        ADD_FAILURE() << run.readAllStandardError().toStdString();
        return {};
    }
    return QImage(QString::fromStdString(png.string()));
}

// Holes are drawn light on a dark ground, so a grey level above 40 of 255 counts as drilled.
bool Drilled(const QImage& image, int x, int y)
{
    return qGray(image.pixel(x, y)) > 40;
}

// Every kind of header, read hole by hole as gerbv reads it: zeros stated
// either way, only the unit (M72), nothing, and the digits in a comment.
// Where the header is silent the numbers keep their trailing zeros, as
// gerbv takes them.
TEST(DrillPeer, EveryKindOfHeaderReadsAsGerbvReadsIt)
{
    if (QStandardPaths::findExecutable(QStringLiteral("gerbv")).isEmpty())
        GTEST_SKIP() << "gerbv is not installed";
    // Three holes with a negative number and a single digit among them. Filled up on the left,
    // X6270 is 0.6270 inch with 2.4 digits; with the 4:4 comment and METRIC the same digits are
    // 0.6270 mm.
    const std::string body = "T1\nX23268Y17868\nX6270Y40500\nX-1250Y3\nM30\n";
    const std::string headers[] = {
        "M48\nINCH,LZ\nT1C0.035\n%\nT1\nX023268Y017868\nX0627Y0405\nX-0125Y00003\nM30\n",
        "M48\nINCH,TZ\nT1C0.035\n%\n" + body,
        "M48\nM72\nT1C0.035\n%\n" + body,
        "M48\nT1C0.035\n%\n" + body,
        "M48\n;FILE_FORMAT=4:4\nMETRIC\nT1C0.9\n%\n" + body,
    };
    for (const std::string& text : headers) {
        SCOPED_TRACE(text);
        TempDir dir;
        WriteFile(dir / "holes.drl", text);
        BoxTexts boxes;
        // The zeros are left as offered, so the comparison tests the rule the reader found for
        // itself. The answer of 2.4 inches serves the headers that leave unit or digits open.
        TapAnswer answer(true, 2, 4, true);
        TQ5Layout layout;
        ASSERT_TRUE(layout.LoadFile((dir / "holes.drl").string(), 0));
        std::vector<std::pair<double, double>> ours;
        for (const Hole& h : Holes(layout))
            ours.emplace_back(h.x, h.y);
        std::sort(ours.begin(), ours.end());
        const std::vector<std::pair<double, double>> theirs = GerbvCentres(dir / "holes.drl");
        ASSERT_EQ(ours.size(), 3u);
        // No expected positions are written down: gerbv is the measure. The count is fixed at
        // three above, so two empty lists cannot pass.
        ASSERT_EQ(theirs.size(), ours.size());
        // gerbv's export rounds to a ten-thousandth of an inch.
        for (size_t i = 0; i < ours.size(); ++i) {
            EXPECT_NEAR(theirs[i].first, ours[i].first, 1300) << i;
            EXPECT_NEAR(theirs[i].second, ours[i].second, 1300) << i;
        }
    }
}

// What we read and wrote back renders as the original does, but within
// 2 pixels of the holes' edges (a tool rounds a diameter to 0.1 mm).
TEST(DrillPeer, WrittenBackRendersAsTheOriginal)
{
    const QString gerbv = QStandardPaths::findExecutable(QStringLiteral("gerbv"));
    if (gerbv.isEmpty())
        GTEST_SKIP() << "gerbv is not installed";
    for (const char* name : {"test-drill-leading-zero-1.exc", "test-drill-spaces.exc"}) {
        SCOPED_TRACE(name);
        TempDir dir;
        fs::copy_file(vortest::TestDataDir() / "gerber" / name, dir / "original.tap");
        BoxTexts boxes;
        // One answer serves both the load and the export, so the copy is written with 2.4 digits
        // in inches.
        TapAnswer answer(true, 2, 4, true);
        TQ5Layout layout;
        ASSERT_TRUE(layout.LoadFile((dir / "original.tap").string(), 0));
        TKtFileDialog dialog(nullptr);
        dialog.FileName = (dir / "ours.tap").string();
        ASSERT_TRUE(layout.ExportLayer(&dialog, layout.Layers->Id));
        const QImage original = Gerbv(gerbv, dir / "original.tap");
        const QImage ours = Gerbv(gerbv, dir / "ours.tap");
        ASSERT_FALSE(original.isNull());
        // The loops use one pair of coordinates for both pictures, so their sizes must agree
        // first.
        ASSERT_EQ(ours.size(), original.size());
        // drilled counts light pixels of the original. far counts those that differ between the
        // pictures and have no edge of the original close by.
        int drilled = 0, far = 0;
        for (int y = 0; y < original.height(); ++y)
            for (int x = 0; x < original.width(); ++x) {
                const bool d = Drilled(original, x, y);
                drilled += d;
                if (Drilled(ours, x, y) == d)
                    continue;
                // An edge is near when the five by five square around the pixel holds one of the
                // other kind in the original. These holes are 1.27 mm wide and are written as 1.3
                // mm, which moves the edge by about 0.3 pixel.
                bool nearEdge = false;
                for (int dy = -2; dy <= 2 && !nearEdge; ++dy)
                    for (int dx = -2; dx <= 2 && !nearEdge; ++dx) {
                        const int u = x + dx, v = y + dy;
                        // The bounds are tested before the pixel is read, as the square reaches
                        // over the border of the picture.
                        nearEdge = u >= 0 && v >= 0 && u < original.width() && v < original.height() &&
                                   Drilled(original, u, v) != d;
                    }
                far += !nearEdge;
            }
        // Three holes of 0.05 inch at 500 dpi: about 1500 pixels.
        EXPECT_GT(drilled, 1000);
        EXPECT_EQ(far, 0);
    }
}

} // namespace

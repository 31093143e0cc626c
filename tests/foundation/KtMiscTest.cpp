/*
 * Checks how lengths and numbers are written as text and read back, and which error boxes the
 * readers raise. Printing and reading of lengths scale by 1000 in opposite directions: 1500 prints
 * as 1.5, and "1.5" reads as 1500. The readers return true on failure, so expectations compare
 * with !c.ok. Those ending in NoMessage stay silent, while the others send a box request, which a
 * recording sink catches so that no window opens.
 */
#include "foundation/KtMisc.h"

#include "components/KtDialogs.h"

#include <QLineEdit>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace {

// Records every box instead of showing it.
class TRecordingSink : public TKtBoxSink {
public:
    // Takes the place of the current sink and remembers it; the destructor puts it back. Sinks
    // must therefore end in the reverse order of their making, which a local variable in a test
    // ensures.
    TRecordingSink() { previous_ = SetBoxSink(this); }
    ~TRecordingSink() override { SetBoxSink(previous_); }
    TKtBoxAnswer Show(const TKtBoxRequest& request, const TKtBoxAnswer& current) override
    {
        requests.push_back(request);
        // Starts from the answer handed in and changes the result alone, so the caller sees its
        // box closed with OK and the other values as they were.
        TKtBoxAnswer a = current;
        a.modalResult = mrOk;
        return a;
    }
    std::vector<TKtBoxRequest> requests;

private:
    TKtBoxSink* previous_ = nullptr;
};

// Prints into a buffer of exactly the given length and returns the text up to its terminator. The
// # filling makes any character that was skipped show up in the result.
std::u16string Microns(double v, int length = 32)
{
    std::vector<char16_t> buf(static_cast<std::size_t>(length), u'#');
    PrintMicrons(v, buf.data(), length);
    return buf.data();
}

const double kInf = std::numeric_limits<double>::infinity();

} // namespace

TEST(KtMiscNumbers, PrintMicronsTrimsOnlyTheFraction)
{
    // Zeros are trimmed behind the point only, so 1e6 gives 1000 and not 1. A value that trims
    // down to zero loses its sign: -0.0004 prints as 0.
    const struct {
        double v;
        std::u16string text;
    } cases[] = {
        {1500, u"1.5"},    {1000, u"1"},        {0, u"0"},        {0.5, u"0.0005"},
        {-1500, u"-1.5"},  {-0.0004, u"0"},     {-0.0, u"0"},     {1e6, u"1000"},
        {123456789, u"123456.789"}, {2000500, u"2000.5"}, {kInf, u"inf"}, {-kInf, u"-inf"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Microns(c.v), c.text) << c.v;

    // The buffer's length counts the terminator; a text cut short is still
    // trimmed behind its point, but integer digits are never cut.
    EXPECT_EQ(Microns(1e30, 32), u"1000000000000000013287555072");
    EXPECT_EQ(Microns(1234567.5, 32), u"1234.5675");
    EXPECT_EQ(Microns(1e9, 8), u"1000000");
    // 1234.5 is 1.2345 in print; a length of 5 leaves four characters beside the terminator, hence
    // 1.23.
    EXPECT_EQ(Microns(1234.5, 5), u"1.23");
    EXPECT_EQ(Microns(1e300, 32).size(), 31u);
}

TEST(KtMiscNumbers, PrintIntoStringsAndEdits)
{
    std::string s;
    PrintMicrons(2500, &s);
    EXPECT_EQ(s, "2.5");
    PrintNumber(-42, &s);
    EXPECT_EQ(s, "-42");
    // Room for three characters and the terminator: 123456 is cut to 123, not refused.
    char16_t buf[4];
    PrintNumber(123456, buf, 4);
    EXPECT_EQ(std::u16string(buf), u"123");
    PrintDouble(0.25, buf, 4);
    EXPECT_EQ(std::u16string(buf), u"0.2");

    QLineEdit edit;
    // PrintDouble writes the value as it stands, whereas PrintMicrons divides it by 1000 first.
    PrintDouble(-2.5, &edit);
    EXPECT_EQ(edit.text(), "-2.5");
    PrintMicrons(1500, &edit);
    EXPECT_EQ(edit.text(), "1.5");
    PrintNumber(7, &edit);
    EXPECT_EQ(edit.text(), "7");
}

TEST(KtMiscNumbers, CoordinateReading)
{
    // One comma may stand for the point, and a blank, tab or line end closes the number, so "1.5
    // mm" passes and "1.5mm" does not. A no-break space is no blank here. Infinities and overflow
    // are refused.
    const struct {
        const char* text;
        bool ok;
        double value;
    } cases[] = {
        {"1,5", true, 1500},  {"1.5", true, 1500},    {"  1.5", true, 1500},  {"1.5 mm", true, 1500},
        {"1.5\tx", true, 1500}, {"1.5\r\n", true, 1500}, {"2e3", true, 2e6},    {"2E-3", true, 2},
        {"-0.5", true, -500}, {"+1", true, 1000},     {".5", true, 500},      {"1.", true, 1000},
        {"1.5mm", false, 0},  {"", false, 0},         {"abc", false, 0},      {"1,5,3", false, 0},
        {"INF", false, 0},    {"-inf", false, 0},     {"1e999", false, 0},    {"nan", false, 0},
        {"+-1", false, 0},    {"--1", false, 0},      {"0x10", false, 0},     {"1e", false, 0},
        {"1\xC2\xA0", false, 0}, {"-", false, 0},
    };
    for (const auto& c : cases) {
        // A start value no case yields, so a failed read is seen to leave the target untouched.
        double v = -7;
        EXPECT_EQ(GetCoordinateNoMessage(std::string(c.text), &v), !c.ok) << c.text;
        EXPECT_EQ(v, c.ok ? c.value : -7) << c.text;
    }
    double v = 0;
    EXPECT_FALSE(GetCoordinateNoMessage(u"1,5", &v));
    EXPECT_EQ(v, 1500);
    // A null text counts as an error. The cast picks the overload, since a bare nullptr would not
    // name one.
    EXPECT_TRUE(GetCoordinateNoMessage(static_cast<const char16_t*>(nullptr), &v));
    // Tiny values read as zero, not as errors.
    EXPECT_FALSE(GetCoordinateNoMessage(std::string("1e-999"), &v));
    EXPECT_EQ(v, 0);
}

TEST(KtMiscNumbers, OnlyThirtyCharactersAreRead)
{
    const std::string thirty = "123456789012345678901234567890";
    double a = 0, b = 0;
    // The five extra digits would make the value some 100000 times larger if they were read.
    ASSERT_FALSE(GetDoubleNoMessage(thirty + "12345", &a));
    ASSERT_FALSE(GetDoubleNoMessage(thirty, &b));
    EXPECT_EQ(a, b);
    // Whatever stands behind the 30th character is not examined.
    EXPECT_FALSE(GetCoordinateNoMessage(std::string(29, ' ') + "1xyz", &a));
    EXPECT_EQ(a, 1000);
}

TEST(KtMiscNumbers, PlainNumbersTakeSpelledInfinitiesOnly)
{
    // Infinity has to be spelled out: "INF" is taken, but 1e999, which overflows to it, is an
    // error. Coordinates refuse both.
    const struct {
        const char* text;
        bool ok;
        double value;
    } cases[] = {
        {"2,5", true, 2.5},      {"INF", true, kInf},      {"+INF", true, kInf},  {"-inf", true, -kInf},
        {"Infinity", true, kInf}, {" -INFINITY ", true, -kInf}, {"INF mm", true, kInf},
        {"xINF", false, 0},      {"INFx", false, 0},       {"1e999", false, 0},   {"-1e999", false, 0},
        {"nan", false, 0},       {"-NAN", false, 0},       {"nan(1)", false, 0},
    };
    for (const auto& c : cases) {
        double v = -7;
        EXPECT_EQ(GetDoubleNoMessage(std::string(c.text), &v), !c.ok) << c.text;
        EXPECT_EQ(v, c.ok ? c.value : -7) << c.text;
    }
}

TEST(KtMiscNumbers, WholeNumbersRoundHalfAwayFromZeroWithin32Bits)
{
    // 0.49999999999999994 must give 0: adding 0.5 to it in doubles already rounds to 1, so
    // rounding by adding a half and cutting fails here. The range applies after rounding:
    // 2147483647.4 still fits, while 2147483647.5 becomes 2147483648 and does not.
    const struct {
        const char* text;
        bool ok;
        int value;
    } cases[] = {
        {"2.5", true, 3},   {"-2.5", true, -3},  {"2.4999", true, 2},  {"0.49999999999999994", true, 0},
        {"2147483647", true, 2147483647}, {"-2147483648", true, INT32_MIN}, {"2147483647.4", true, 2147483647},
        {"2147483647.5", false, 0}, {"-2147483649", false, 0}, {"1e10", false, 0}, {"INF", false, 0},
        {"-inf", false, 0}, {"x", false, 0},
    };
    for (const auto& c : cases) {
        int v = -7;
        EXPECT_EQ(GetNumberNoMessage(std::string(c.text), &v), !c.ok) << c.text;
        EXPECT_EQ(v, c.ok ? c.value : -7) << c.text;
    }
}

TEST(KtMiscNumbers, ReadersWithMessageQuoteTheText)
{
    TRecordingSink sink;
    double d = 0;
    int n = 0;
    EXPECT_TRUE(GetCoordinateNoMessage(std::string("x"), &d));
    EXPECT_TRUE(GetDoubleNoMessage(std::string("x"), &d));
    EXPECT_TRUE(GetNumberNoMessage(std::string("x"), &n));
    EXPECT_TRUE(sink.requests.empty());

    // The message quotes the text as the reader saw it: coordinates have their first comma turned
    // into a point, whole numbers keep theirs, and only the first 20 characters appear.
    EXPECT_TRUE(GetCoordinate("1,5,3", &d));
    EXPECT_TRUE(GetDouble("abcdefghijklmnopqrstuvwxyz", &d));
    EXPECT_TRUE(GetNumber("1,5,3", &n));
    EXPECT_TRUE(GetCoordinate("\xC3\xA4x", &d));
    NotAValidNumber(u"q");
    NotAValidNumber(std::string("r"));
    // A valid number raises no box, so the count stays at six. That count is asserted because the
    // loop below indexes the requests.
    EXPECT_FALSE(GetCoordinate("2", &d));
    ASSERT_EQ(sink.requests.size(), 6u);
    const std::u16string texts[] = {
        u"'1.5,3' is not a valid number",   u"'abcdefghijklmnopqrst' is not a valid number",
        u"'1,5,3' is not a valid number",   u"'\u00e4x' is not a valid number",
        u"'q' is not a valid number",       u"'r' is not a valid number",
    };
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(sink.requests[i].text, texts[i]);
        EXPECT_EQ(sink.requests[i].type, mtError);
        EXPECT_EQ(sink.requests[i].helpContext, 0);
    }
}

TEST(KtMiscNumbers, CoordinatesEqualWithinAMillionth)
{
    EXPECT_TRUE(CoordinatesEqual(1, 1.0000005));
    // A gap of a millionth already counts as different. In doubles 1.000001 - 1 comes out slightly
    // below 1e-6, so a plain comparison of the difference would turn this result around.
    EXPECT_FALSE(CoordinatesEqual(1, 1.000001));
    EXPECT_TRUE(CoordinatesEqual(-3, -3));
    EXPECT_FALSE(CoordinatesEqual(2.000001, 2));
    // The tolerance is absolute and does not grow with the values.
    EXPECT_TRUE(CoordinatesEqual(1e9, 1e9 + 5e-7));
    EXPECT_FALSE(CoordinatesEqual(0, 1e-6));
}

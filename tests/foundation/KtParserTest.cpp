/*
 * Checks the expression evaluator: its operator order, functions, errors, the variable T and its
 * limited stack. EvaluateExpression returns 0 on success and 1 on failure and hands the value back
 * through a pointer. TKtParser keeps the text, so one parser can be evaluated again with other
 * values of T.
 */
#include "foundation/KtParser.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>

namespace {

struct Case {
    const char* text;
    double value;
};

// Puts the number 1 inside the given count of bracket pairs, to use up the stack by a known
// amount.
std::string Nested(int depth)
{
    return std::string(static_cast<std::size_t>(depth), '(') + "1" + std::string(static_cast<std::size_t>(depth), ')');
}

} // namespace

TEST(KtParser, EvaluatesByPrecedenceAndAssociativity)
{
    // The order of operators is unusual and must be kept. A minus sign binds tighter than a power,
    // so -2^2 is 4. Comparisons bind tighter than sums: 2>1+1 is (2>1)+1 = 2, and 3=1+2 is (3=1)+2
    // = 2. Powers group from the right: 2^3^2 is 2^9 = 512.
    const Case cases[] = {
        {"2+3*4", 14},   {"(1+2)*3", 9},   {"10/4", 2.5},    {"2*3^2", 18},    {"2^3^2", 512},
        {"-2^2", 4},     {"2^-2", 0.25},   {"2--2", 4},      {"2*-3", -6},     {"8/2/2", 2},
        {"10-2-3", 5},   {"2>1+1", 2},     {"1+2>2", 1},     {"2<>2", 0},      {"2!=3", 1},
        {"2==2", 1},     {"3=1+2", 2},     {"2>=2", 1},      {"2<=1", 0},      {"1<2", 1},
        {"=2+3", 5},     {" 2 + 3 ", 5},   {"2E3", 2000},    {"1E+2", 100},    {"1.5E-1", 0.15},
        {".5*2", 1},     {"0^0", 1},       {"-(2+3)", -5},   {"((2))", 2},     {"2E3*1E3", 2e6},
    };
    for (const auto& c : cases) {
        double v = -1;
        EXPECT_EQ(EvaluateExpression(c.text, &v), 0) << c.text;
        EXPECT_DOUBLE_EQ(v, c.value) << c.text;
    }
}

TEST(KtParser, FunctionsAndConstants)
{
    // Names ignore case. pow10 cuts its exponent towards zero, so 2.9 gives 100 and -1.5 gives
    // 0.1; round takes halves away from zero, and the root of a negative number is 0.
    const Case cases[] = {
        {"sin(pi/2)", 1},   {"ABS (-3)", 3},     {"sqrt(-4)", 0},     {"sqrt(16)", 4},     {"sqr(3)", 9},
        {"log(100)", 2},    {"ln(e)", 1},        {"pow10(2.9)", 100}, {"pow10(-1.5)", 0.1}, {"round(2.5)", 3},
        {"round(-2.5)", -3}, {"round(-2.7)", -3}, {"round(2.4)", 2},  {"trunc(-2.7)", -2}, {"exp(0)", 1},
        {"cos(0)", 1},      {"cosh(0)", 1},      {"sinh(0)", 0},      {"tanh(0)", 0},      {"tan(0)", 0},
        {"acos(1)", 0},     {"asin(0)", 0},      {"atan(0)", 0},      {"Pi", M_PI},        {"E", M_E},
        // Cut with floating point, not through 32-bit integers.
        {"trunc(5E9+0.5)", 5e9}, {"round(-5E9-0.5)", -5e9 - 1}, {"pow10(12)", 1e12},
    };
    for (const auto& c : cases) {
        double v = -1;
        EXPECT_EQ(EvaluateExpression(c.text, &v), 0) << c.text;
        // The tolerance grows with the value only above 1; at 5e9 it is 0.005, still fine enough
        // to notice a wrong last digit.
        EXPECT_NEAR(v, c.value, 1e-12 * std::max(1.0, std::fabs(c.value))) << c.text;
    }
}

TEST(KtParser, InfiniteAndUndefinedResultsAreValid)
{
    double v = 0;
    EXPECT_EQ(EvaluateExpression("1/0", &v), 0);
    EXPECT_EQ(v, std::numeric_limits<double>::infinity());
    EXPECT_EQ(EvaluateExpression("-1/0", &v), 0);
    EXPECT_EQ(v, -std::numeric_limits<double>::infinity());
    // 0/0 gives positive infinity, not NaN as plain floating-point division would.
    EXPECT_EQ(EvaluateExpression("0/0", &v), 0);
    EXPECT_EQ(v, std::numeric_limits<double>::infinity());
    EXPECT_EQ(EvaluateExpression("ln(0)", &v), 0);
    EXPECT_EQ(v, -std::numeric_limits<double>::infinity());
    EXPECT_EQ(EvaluateExpression("acos(2)", &v), 0);
    EXPECT_TRUE(std::isnan(v));
}

TEST(KtParser, RefusesWhatTheGrammarDoesNotAllow)
{
    // Lower-case e is no exponent mark, blanks are skipped but tabs are not, a sign may stand once
    // and only as minus, and numbers too large or too small for a double are errors.
    const char* bad[] = {
        "",      "2e3",    "1.5.3", "2 3",    ".",      "+2",     "--2",   "2+",     "(2",     "2)",
        "()",    "sin 2",  "SINX(1)", "pix",  "e2",     "2E",     "2E+",   "1E400",  "2\t+3",  "2!3",
        "x",     "2**3",   "sin()", "\xC3\xA4", "==2",  "2=",     "1E-400", "abs",
    };
    for (const char* text : bad) {
        double v = -1;
        EXPECT_EQ(EvaluateExpression(text, &v), 1) << text;
        // A failure sets the result to 0, overwriting the -1.
        EXPECT_EQ(v, 0) << text;
    }
}

TEST(KtParser, VariableT)
{
    double v = 0;
    EXPECT_EQ(EvaluateExpression("t*2", 3, &v), 0);
    EXPECT_EQ(v, 6);
    EXPECT_EQ(EvaluateExpression("sin(T)+T", 0, &v), 0);
    EXPECT_EQ(v, 0);
    // Without a value for T its name is an error, not zero.
    EXPECT_EQ(EvaluateExpression("t*2", &v), 1);
    EXPECT_EQ(EvaluateExpression("tan(0)", &v), 0);   // a function, not T
    EXPECT_EQ(EvaluateExpression("t2", 1, &v), 1);

    TKtParser parser("2*t+1");
    EXPECT_EQ(parser.Parse(1, &v), 0);
    EXPECT_EQ(v, 3);
    EXPECT_EQ(parser.Parse(4, &v), 0);
    EXPECT_EQ(v, 9);
    // The value from the calls before is not remembered.
    EXPECT_EQ(parser.Parse(&v), 1);
}

TEST(KtParser, StackHoldsThirtyEntries)
{
    double v = 0;
    // Brackets use up the stack: 27 levels fit and 28 do not. A function name costs one level
    // more, so sin allows 26.
    EXPECT_EQ(EvaluateExpression(Nested(27), &v), 0);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(EvaluateExpression(Nested(28), &v), 1);
    EXPECT_EQ(EvaluateExpression(Nested(1000), &v), 1);
    EXPECT_EQ(EvaluateExpression("sin" + Nested(26), &v), 0);
    EXPECT_EQ(EvaluateExpression("sin" + Nested(27), &v), 1);
    // A long flat expression never grows the stack.
    std::string sum = "1";
    // Each sum is worked out before the next sign is taken, so length alone costs no stack.
    for (int i = 0; i < 1000; ++i)
        sum += "+1";
    EXPECT_EQ(EvaluateExpression(sum, &v), 0);
    EXPECT_EQ(v, 1001);
}

TEST(KtParser, IsExpression)
{
    EXPECT_FALSE(IsExpression(""));
    EXPECT_FALSE(IsExpression("12.5 "));
    EXPECT_TRUE(IsExpression("2*3"));
    // Even a lone minus sign makes a text an expression, while a plain number with a trailing
    // blank is none.
    EXPECT_TRUE(IsExpression("-5"));
    EXPECT_TRUE(IsExpression("1,5"));
}

/*
 * Evaluates arithmetic text while parsing it, building no syntax tree. Run drives the work:
 * NextToken splits off one token at a time, the tables from ParseTables decide whether to shift it
 * or reduce, and Reduce computes the value of each finished piece. The lexer hands its result over
 * in two members, type_ for the kind of token and current_ for its number or function index. Each
 * stack entry carries both a parser state and a value, so the value of the whole text ends up on
 * top when the end token is accepted. Run resets position and stack, so one parser can evaluate
 * its text repeatedly.
 */
#include "foundation/KtParser.h"

#include <array>
#include <charconv>
#include <cmath>
#include <iterator>
#include <string_view>
#include <system_error>

namespace {

enum TokenType {
    tPlus, tMinus, tTimes, tDivide, tPower, tGreater, tGreaterEqual, tLess, tLessEqual, tEqual,
    tNotEqual, tOpen, tClose, tNumber, tFunction, tEnd, tBad
};

// Terminal columns of the action table: the six comparisons and plus share
// one column; minus has its own because it also signs an operand.
enum Column { cOp, cMinus, cTimes, cDivide, cPower, cOpen, cClose, cNumber, cFunction, cEnd, kColumns };

// Returns -1 for tBad, which has no column; Run must test for that before it indexes the table.
// The default takes in plus and the six comparisons, which Reduce later tells apart by the token
// type kept on the stack.
int ColumnOf(int type)
{
    switch (type) {
    case tMinus: return cMinus;
    case tTimes: return cTimes;
    case tDivide: return cDivide;
    case tPower: return cPower;
    case tOpen: return cOpen;
    case tClose: return cClose;
    case tNumber: return cNumber;
    case tFunction: return cFunction;
    case tEnd: return cEnd;
    case tBad: return -1;
    default: return cOp;
    }
}

// Grammar:
//   1 E -> E op T    2 E -> T
//   3 T -> T * F     4 T -> T / F    5 T -> F
//   6 F -> U         7 F -> U ^ F
//   8 U -> O         9 U -> - O
//  10 O -> number   11 O -> ( E )   12 O -> function ( E )
enum Nonterminal { nE, nT, nF, nU, nO, kNonterminals };
// `lhs` is the nonterminal that indexes the goto table after the reduction; `length` is how many
// stack entries the right-hand side occupies.
struct Production {
    int lhs;
    int length;
};
// Entry 0 is a filler, so that the indices match the grammar's numbering. Production 0 could not
// be encoded anyway, since -0 equals kError.
constexpr Production kProductions[] = {
    {nE, 1}, {nE, 3}, {nE, 1}, {nT, 3}, {nT, 3}, {nT, 1}, {nF, 1},
    {nF, 3}, {nU, 1}, {nU, 2}, {nO, 1}, {nO, 3}, {nO, 4},
};

constexpr int kStates = 24;
constexpr int kError = 0;
// Must stay above every encoded shift, the largest being state 23 as 24. It is positive too, so
// Run has to test for it before it treats a positive action as a shift.
constexpr int kAccept = 1000;
// Action entries: kError, kAccept, shift to state s as s + 1, reduce by
// production p as -p.
struct Tables {
    // Zero-filled, and zero is kError: whatever ParseTables does not set is a syntax error.
    std::array<std::array<int, kColumns>, kStates> action{};
    std::array<std::array<int, kNonterminals>, kStates> go{};
};

// The SLR(1) tables of the grammar above.
const Tables& ParseTables()
{
    // Built on the first call and constant afterwards, so all parsers share one copy.
    static const Tables tables = [] {
        Tables t;
        auto shift = [&](int state, int column, int to) { t.action[state][column] = to + 1; };
        auto reduce = [&](int state, int production, std::initializer_list<int> follow) {
            for (int c : follow)
                t.action[state][c] = -production;
        };
        const std::initializer_list<int> followE = {cOp, cMinus, cClose, cEnd};
        const std::initializer_list<int> followT = {cOp, cMinus, cClose, cEnd, cTimes, cDivide};
        const std::initializer_list<int> followU = {cOp, cMinus, cClose, cEnd, cTimes, cDivide, cPower};
        // States that expect an operand: its start tokens and the gotos of
        // the nonterminals below the one the state itself expects.
        auto operandStart = [&](int state) {
            shift(state, cNumber, 7);
            shift(state, cOpen, 8);
            shift(state, cFunction, 9);
            t.go[state][nO] = 5;
        };
        auto signedStart = [&](int state) {
            operandStart(state);
            shift(state, cMinus, 6);
            t.go[state][nU] = 4;
        };
        auto expressionStart = [&](int state, int eGoto) {
            signedStart(state);
            t.go[state][nF] = 3;
            t.go[state][nT] = 2;
            t.go[state][nE] = eGoto;
        };
        expressionStart(0, 1);
        // State 1 holds a complete E at the outermost level, the only place where the end of the
        // text is accepted. States 15 and 22 hold an E inside parentheses and need a closing one
        // instead.
        shift(1, cOp, 10);
        shift(1, cMinus, 10);
        t.action[1][cEnd] = kAccept;
        shift(2, cTimes, 11);
        shift(2, cDivide, 12);
        reduce(2, 2, followE);
        reduce(3, 5, followT);
        shift(4, cPower, 13);
        reduce(4, 6, followT);
        reduce(5, 8, followU);
        // After a minus only an operand may start, without a second sign, so "--2" fails here. The
        // goto on O is then redirected from 5 to 14, where production 9 negates it. The sign thus
        // applies before any power.
        operandStart(6);
        t.go[6][nO] = 14;
        reduce(7, 10, followU);
        expressionStart(8, 15);
        shift(9, cOpen, 16);
        signedStart(10);
        t.go[10][nF] = 3;
        t.go[10][nT] = 17;
        signedStart(11);
        t.go[11][nF] = 18;
        signedStart(12);
        t.go[12][nF] = 19;
        // The right side of a power is again an F, which makes it group to the right: 2^3^2 is 2^9
        // = 512. It may carry a sign, as in 2^-1.
        signedStart(13);
        t.go[13][nF] = 20;
        reduce(14, 9, followU);
        shift(15, cClose, 21);
        shift(15, cOp, 10);
        shift(15, cMinus, 10);
        expressionStart(16, 22);
        // With E op T on the stack, a following * or / is shifted rather than reduced, so 1+2*3
        // multiplies first and gives 7.
        shift(17, cTimes, 11);
        shift(17, cDivide, 12);
        reduce(17, 1, followE);
        reduce(18, 3, followT);
        reduce(19, 4, followT);
        reduce(20, 7, followT);
        reduce(21, 11, followU);
        shift(22, cClose, 23);
        shift(22, cOp, 10);
        shift(22, cMinus, 10);
        reduce(23, 12, followU);
        return t;
    }();
    return tables;
}

// Tried in this order against the next five characters, so that the
// longer of two names with a common start wins.
constexpr const char* kFunctions[] = {
    "ABS", "ACOS", "ASIN", "ATAN", "COSH", "COS", "EXP", "LOG", "LN",
    "POW10", "ROUND", "SINH", "SIN", "SQRT", "SQR", "TANH", "TAN", "TRUNC",
};
// The order must match kFunctions entry by entry, because ReadName stores the index of the name
// found and Apply switches on it.
enum FunctionIndex {
    fAbs, fAcos, fAsin, fAtan, fCosh, fCos, fExp, fLog, fLn,
    fPow10, fRound, fSinh, fSin, fSqrt, fSqr, fTanh, fTan, fTrunc
};

// LOG is the base 10 logarithm and LN the natural one. POW10 drops the fraction of its argument
// first, so POW10(2.7) is 100. SQRT gives 0 for a negative argument instead of not-a-number.
double Apply(int function, double x)
{
    switch (function) {
    case fAbs: return std::fabs(x);
    case fAcos: return std::acos(x);
    case fAsin: return std::asin(x);
    case fAtan: return std::atan(x);
    case fCosh: return std::cosh(x);
    case fCos: return std::cos(x);
    case fExp: return std::exp(x);
    case fLog: return std::log10(x);
    case fLn: return std::log(x);
    case fPow10: return std::pow(10.0, std::trunc(x));
    case fRound: return std::round(x);
    case fSinh: return std::sinh(x);
    case fSin: return std::sin(x);
    case fSqrt: return x > 0 ? std::sqrt(x) : 0.0;
    case fSqr: return x * x;
    case fTanh: return std::tanh(x);
    case fTan: return std::tan(x);
    default: return std::trunc(x);
    }
}

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

} // namespace

TKtParser::TKtParser(const std::string& text) : text_(text) {}

// Scans the extent of the number first and then requires from_chars to consume exactly that much.
// A second point ends the number: "1.2.3" becomes 1.2 and .3, two operands in a row, which the
// tables refuse.
void TKtParser::ReadNumber()
{
    const std::size_t start = pos_;
    bool point = false, digits = false;
    while (pos_ < text_.size() && (IsDigit(text_[pos_]) || (text_[pos_] == '.' && !point))) {
        point = point || text_[pos_] == '.';
        digits = digits || text_[pos_] != '.';
        ++pos_;
    }
    if (!digits) {
        type_ = tBad;
        return;
    }
    if (pos_ < text_.size() && text_[pos_] == 'E') {
        ++pos_;
        if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-'))
            ++pos_;
        int n = 0;
        // At most three exponent digits belong to the number; a fourth would start a new number
        // token and so fail in the parser.
        while (n < 3 && pos_ < text_.size() && IsDigit(text_[pos_])) {
            ++pos_;
            ++n;
        }
        // An exponent mark without digits leaves no number.
        if (n == 0) {
            type_ = tBad;
            return;
        }
    }
    double v = 0;
    const char* first = text_.data() + start;
    const char* last = text_.data() + pos_;
    const auto r = std::from_chars(first, last, v, std::chars_format::general);
    // A value outside the range of a double, such as 1E999, is reported through `ec` and makes the
    // token bad.
    if (r.ec != std::errc() || r.ptr != last) {
        type_ = tBad;
        return;
    }
    type_ = tNumber;
    current_.value = v;
}

// Needs a letter at pos_, so `next` is never empty. Functions are tried before the constants,
// otherwise the T of TAN could not be told from the variable. A function name need not end at a
// word boundary: "SINX" reads as SIN, and the X then fails because state 9 accepts only an opening
// parenthesis.
void TKtParser::ReadName()
{
    std::string next;
    for (std::size_t i = pos_; i < text_.size() && next.size() < 5; ++i)
        next += Upper(text_[i]);
    for (int f = 0; f < static_cast<int>(std::size(kFunctions)); ++f) {
        const std::string_view name = kFunctions[f];
        if (std::string_view(next).substr(0, name.size()) == name) {
            pos_ += name.size();
            type_ = tFunction;
            current_.function = static_cast<std::int8_t>(f);
            return;
        }
    }
    // Keeps a constant or T from matching the start of a longer word: "PI2" and "T1" are bad
    // tokens.
    auto standsAlone = [&](std::size_t length) {
        const std::size_t after = pos_ + length;
        return after >= text_.size() || !(IsLetter(text_[after]) || IsDigit(text_[after]));
    };
    type_ = tNumber;
    if (!noVariable_ && next[0] == 'T' && standsAlone(1)) {
        current_.value = t_;
        pos_ += 1;
    } else if (next[0] == 'E' && standsAlone(1)) {
        current_.value = 2.718281828459045;
        pos_ += 1;
    } else if (next.compare(0, 2, "PI") == 0 && standsAlone(2)) {
        current_.value = 3.141592653589793;
        pos_ += 2;
    } else {
        type_ = tBad;
    }
}

// Only the space character is skipped; a tab or any non-ASCII byte outside a name falls to the
// default case and ends the parse.
void TKtParser::NextToken()
{
    current_ = TToken();
    while (pos_ < text_.size() && text_[pos_] == ' ')
        ++pos_;
    if (pos_ >= text_.size()) {
        type_ = tEnd;
        return;
    }
    const char c = text_[pos_];
    if (IsDigit(c) || c == '.') {
        ReadNumber();
        return;
    }
    if (IsLetter(c)) {
        ReadName();
        return;
    }
    const char d = pos_ + 1 < text_.size() ? text_[pos_ + 1] : '\0';
    int length = 1;
    switch (c) {
    case '+': type_ = tPlus; break;
    case '-': type_ = tMinus; break;
    case '*': type_ = tTimes; break;
    case '/': type_ = tDivide; break;
    case '^': type_ = tPower; break;
    case '(': type_ = tOpen; break;
    case ')': type_ = tClose; break;
    case '>':
        type_ = d == '=' ? tGreaterEqual : tGreater;
        length = d == '=' ? 2 : 1;
        break;
    case '<':
        type_ = d == '=' ? tLessEqual : d == '>' ? tNotEqual : tLess;
        length = (d == '=' || d == '>') ? 2 : 1;
        break;
    case '=':
        type_ = tEqual;
        length = d == '=' ? 2 : 1;
        break;
    case '!':
        type_ = d == '=' ? tNotEqual : tBad;
        length = 2;
        break;
    default: type_ = tBad; break;
    }
    pos_ += static_cast<std::size_t>(length);
}

// The bottom entry pushed by Run takes one of the places, leaving 29 for symbols. A number in 27
// nested parentheses just fits, with the parentheses, the value and the first closing one; 28
// levels fail at that closing one.
bool TKtParser::Push(const TToken& token)
{
    if (top_ + 1 >= kStackSize) {
        error_ = true;
        return false;
    }
    stack_[++top_] = token;
    return true;
}

// Only reads the stack; Run pops the entries afterwards. r[0] is the leftmost symbol, so in
// production 1 the operator is r[1] and the operands are r[0] and r[2].
double TKtParser::Reduce(int production) const
{
    const TToken* r = &stack_[top_ - kProductions[production].length + 1];   // right-hand side
    switch (production) {
    case 1: {
        const double a = r[0].value, b = r[2].value;
        // One level for sums and comparisons means strict left-to-right order: 2>1+1 is (2>1)+1,
        // which gives 2.
        switch (r[1].type) {
        case tPlus: return a + b;
        case tMinus: return a - b;
        case tGreater: return a > b;
        case tGreaterEqual: return a >= b;
        case tLess: return a < b;
        case tLessEqual: return a <= b;
        case tEqual: return a == b;
        default: return a != b;
        }
    }
    case 3: return r[0].value * r[2].value;
    case 4:
        // The sign of the numerator alone decides the infinity: 1/0 and 0/0 give HUGE_VAL, -1/0
        // gives -HUGE_VAL.
        if (r[2].value == 0)
            return r[0].value >= 0 ? HUGE_VAL : -HUGE_VAL;
        return r[0].value / r[2].value;
    case 7: return r[2].value == 0 ? 1.0 : std::pow(r[0].value, r[2].value);
    case 9: return -r[1].value;
    case 11: return r[1].value;
    case 12: return Apply(r[0].function, r[2].value);
    default: return r[0].value;
    }
}

// For "2*3" the 2 is shifted to state 7 and reduced step by step to T in state 2. The * leads to
// state 11, the 3 becomes F in state 18, and production 3 pops three entries and pushes T with
// value 6. At the end token it becomes E in state 1 and is accepted. `result` may be null.
int TKtParser::Run(double* result)
{
    const Tables& tables = ParseTables();
    top_ = -1;
    error_ = false;
    pos_ = 0;
    Push(TToken());
    // Only the very first character counts: with a blank before it, '=' is read as a comparison
    // lacking its left operand.
    if (!text_.empty() && text_[0] == '=')
        pos_ = 1;
    NextToken();
    for (;;) {
        const int column = ColumnOf(type_);
        const int action = column < 0 ? kError : tables.action[stack_[top_].state][column];
        if (action == kAccept && !error_) {
            if (result)
                *result = stack_[top_].value;
            return 0;
        }
        if (action == kError || action == kAccept)
            break;
        if (action > 0) {
            TToken shifted = current_;
            shifted.state = static_cast<std::uint8_t>(action - 1);
            // Reduce needs the type later to pick the operator, when type_ already describes a
            // newer token.
            shifted.type = static_cast<std::uint8_t>(type_);
            if (!Push(shifted))
                break;
            NextToken();
            continue;
        }
        const int production = -action;
        TToken reduced;
        reduced.value = Reduce(production);
        // The order matters: the value is computed while the operands are still on top, and the
        // goto is looked up from the state uncovered by popping them. Every production pops at
        // least one entry, so the push below has room.
        top_ -= kProductions[production].length;
        reduced.state = static_cast<std::uint8_t>(tables.go[stack_[top_].state][kProductions[production].lhs]);
        Push(reduced);
    }
    if (result)
        *result = 0;
    return 1;
}

int TKtParser::Parse(double t, double* result)
{
    t_ = t;
    noVariable_ = false;
    return Run(result);
}

// With noVariable_ set, a lone T becomes a bad token rather than 0; TAN, TANH and TRUNC still
// work.
int TKtParser::Parse(double* result)
{
    t_ = 0;
    noVariable_ = true;
    return Run(result);
}

int EvaluateExpression(const std::string& text, double t, double* result)
{
    TKtParser parser(text);
    return parser.Parse(t, result);
}

int EvaluateExpression(const std::string& text, double* result)
{
    TKtParser parser(text);
    return parser.Parse(result);
}

// Judges characters only, not validity: "-5" and "1E3" count as expressions, while an empty text
// or "1 2" does not.
bool IsExpression(const std::string& text)
{
    for (char c : text)
        if (!(IsDigit(c) || c == '.' || c == ' '))
            return true;
    return false;
}

// The evaluator behind every numeric field: an arithmetic expression is
// read and computed in one pass by a table-driven shift-reduce parser.
//
// Language, from the lowest precedence: + - > >= < <= = == <> != (all one
// level, left to right; comparisons give 1 or 0), * and / (left to right),
// ^ (right to left), a minus sign in front of one operand (-2^2 = 4; no
// unary plus, no two signs in a row), and operands: numbers (2.5, 1E-3 with
// an upper-case E), E, PI, the variable T, parentheses, and the functions
// ABS ACOS ASIN ATAN COS COSH EXP LN LOG POW10 ROUND SIN SINH SQR SQRT TAN
// TANH TRUNC followed by a parenthesised argument. Names ignore case. One
// '=' at the very start of the text is skipped. The parse stack holds 30
// entries; a text that needs more is an error.
#pragma once

#include <cstdint>
#include <string>

class TKtParser {
public:
    explicit TKtParser(const std::string& text);   // UTF-8

    // Evaluates with the variable T = t. Returns 0 and the value, or 1 and
    // 0 for a text that is no valid expression. Infinite and not-a-number
    // results are valid.
    int Parse(double t, double* result);
    // The same, with T not a name at all.
    int Parse(double* result);

    static constexpr int kStackSize = 30;

private:
    struct TToken {
        std::uint8_t state = 0;
        std::uint8_t type = 0;
        std::int8_t function = -1;
        double value = 0;
    };

    void NextToken();
    void ReadNumber();
    void ReadName();
    bool Push(const TToken& token);
    double Reduce(int production) const;
    int Run(double* result);

    TToken stack_[kStackSize];
    TToken current_;
    int top_ = -1;
    int type_ = 0;
    bool error_ = false;
    std::size_t pos_ = 0;
    std::string text_;
    double t_ = 0;
    bool noVariable_ = false;
};

// Evaluates a text (UTF-8) with the variable T = t, or without a variable.
// 0 means success.
int EvaluateExpression(const std::string& text, double t, double* result);
int EvaluateExpression(const std::string& text, double* result);

// True when the text holds anything but digits, points and blanks: a field
// that holds an expression to evaluate rather than a plain number.
bool IsExpression(const std::string& text);

#include "foundation/KtMisc.h"

#include "foundation/KtNumberText.h"

#include <QLineEdit>
#include <QString>
#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// Only this many characters of a text are read.
constexpr std::size_t kReadLimit = 30;
// The work buffer of the variants that fill a string or an edit.
constexpr int kWorkBuffer = 256;
// Characters of the text quoted in the number message.
constexpr std::size_t kQuoteLimit = 20;

std::u16string FromUtf8(const std::string& s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())).toStdU16String();
}

std::u16string FromWide(const char16_t* s) { return s ? std::u16string(s) : std::u16string(); }

// Cuts a UTF-16 text to n units without splitting a surrogate pair.
std::u16string Head(std::u16string s, std::size_t n)
{
    if (s.size() > n) {
        s.resize(n);
        if (!s.empty() && s.back() >= 0xD800 && s.back() <= 0xDBFF)
            s.pop_back();
    }
    return s;
}

// The first characters of a text, up to a terminating zero, as the readers
// see them; characters outside ASCII become one that no number contains.
struct TWorkCopy {
    std::u16string wide;
    std::string ascii;
};

TWorkCopy MakeWorkCopy(const std::u16string& text)
{
    TWorkCopy w;
    w.wide = Head(text.substr(0, text.find(u'\0')), kReadLimit);
    for (char16_t c : w.wide)
        w.ascii += c < 0x80 ? static_cast<char>(c) : '\x7f';
    return w;
}

bool ReadCoordinate(const std::u16string& text, double* value, std::u16string* quoted)
{
    TWorkCopy w = MakeWorkCopy(text);
    std::string work = w.ascii;
    double v = 0;
    const bool ok = ktnum::ReadNumber(work, &v, false);
    if (quoted) {
        // A comma read as the decimal separator is quoted as a point.
        for (std::size_t i = 0; i < work.size(); ++i)
            if (work[i] != w.ascii[i])
                w.wide[i] = static_cast<char16_t>(work[i]);
        *quoted = w.wide;
    }
    if (!ok)
        return true;
    *value = v * 1000.0;
    return false;
}

bool ReadDouble(const std::u16string& text, double* value)
{
    std::string work = MakeWorkCopy(text).ascii;
    return !ktnum::ReadNumber(work, value, true);
}

bool ReadInt(const std::u16string& text, int* value)
{
    double v = 0;
    if (ReadDouble(text, &v))
        return true;
    const double r = std::round(v);
    if (!(r >= INT32_MIN && r <= INT32_MAX))
        return true;
    *value = static_cast<int>(r);
    return false;
}

void ShowNumberMessage(const std::u16string& text)
{
    const std::u16string quoted = Head(text.substr(0, text.find(u'\0')), kQuoteLimit);
    ShowNumberError(u"'" + quoted + u"' is not a valid number");
}

// Copies at most length - 1 characters and ends the buffer.
void CopyToBuffer(const std::string& text, char16_t* buffer, int length)
{
    if (!buffer || length < 1)
        return;
    const std::size_t n = std::min(text.size(), static_cast<std::size_t>(length - 1));
    for (std::size_t i = 0; i < n; ++i)
        buffer[i] = static_cast<char16_t>(static_cast<unsigned char>(text[i]));
    buffer[n] = 0;
}

// The trimmed six-decimal form kept within a buffer of `length` characters;
// a text cut short by the buffer is trimmed too.
std::string Trimmed(double v, int length)
{
    std::string s = ktnum::FormatFixed6(v);
    if (length < 1)
        return {};
    if (s.size() > static_cast<std::size_t>(length - 1))
        s.resize(static_cast<std::size_t>(length - 1));
    ktnum::TrimFraction(s);
    return s;
}

std::string Whole(int v, int length)
{
    std::string s = ktnum::FormatInteger(v);
    if (length < 1)
        return {};
    if (s.size() > static_cast<std::size_t>(length - 1))
        s.resize(static_cast<std::size_t>(length - 1));
    return s;
}

void SetEditText(QLineEdit* edit, const std::string& s)
{
    if (edit)
        edit->setText(QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size())));
}

} // namespace

void PrintMicrons(double value, char16_t* buffer, int length)
{
    CopyToBuffer(Trimmed(value / 1000.0, length), buffer, length);
}

void PrintMicrons(double value, std::string* text)
{
    if (text)
        *text = Trimmed(value / 1000.0, kWorkBuffer);
}

void PrintMicrons(double value, QLineEdit* edit) { SetEditText(edit, Trimmed(value / 1000.0, kWorkBuffer)); }

void PrintDouble(double value, char16_t* buffer, int length)
{
    CopyToBuffer(Trimmed(value, length), buffer, length);
}

void PrintDouble(double value, QLineEdit* edit) { SetEditText(edit, Trimmed(value, kWorkBuffer)); }

void PrintNumber(int value, char16_t* buffer, int length) { CopyToBuffer(Whole(value, length), buffer, length); }

void PrintNumber(int value, QLineEdit* edit) { SetEditText(edit, Whole(value, kWorkBuffer)); }

void PrintNumber(int value, std::string* text)
{
    if (text)
        *text = Whole(value, kWorkBuffer);
}

bool GetCoordinateNoMessage(const char16_t* text, double* value)
{
    return ReadCoordinate(FromWide(text), value, nullptr);
}

bool GetCoordinateNoMessage(const std::string& text, double* value)
{
    return ReadCoordinate(FromUtf8(text), value, nullptr);
}

bool GetCoordinate(const std::string& text, double* value)
{
    std::u16string quoted;
    if (!ReadCoordinate(FromUtf8(text), value, &quoted))
        return false;
    ShowNumberMessage(quoted);
    return true;
}

bool GetDoubleNoMessage(const char16_t* text, double* value) { return ReadDouble(FromWide(text), value); }

bool GetDoubleNoMessage(const std::string& text, double* value) { return ReadDouble(FromUtf8(text), value); }

bool GetDouble(const std::string& text, double* value)
{
    const std::u16string wide = FromUtf8(text);
    if (!ReadDouble(wide, value))
        return false;
    ShowNumberMessage(wide);
    return true;
}

bool GetNumberNoMessage(const std::string& text, int* value) { return ReadInt(FromUtf8(text), value); }

bool GetNumber(const std::string& text, int* value)
{
    const std::u16string wide = FromUtf8(text);
    if (!ReadInt(wide, value))
        return false;
    ShowNumberMessage(wide);
    return true;
}

void NotAValidNumber(const char16_t* text) { ShowNumberMessage(FromWide(text)); }

void NotAValidNumber(const std::string& text) { ShowNumberMessage(FromUtf8(text)); }

bool CoordinatesEqual(double a, double b)
{
    // Values typed 1e-6 apart (1 and 1.000001) differ by a hair less than
    // 1e-6 as doubles; allow for that rounding so that they count as apart.
    const double m = std::max(std::fabs(a), std::fabs(b));
    return std::fabs(a - b) < 1e-6 - (std::nextafter(m, HUGE_VAL) - m);
}

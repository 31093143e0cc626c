/*
 * Turns single settings into typed values and back. The getters fetch the text through Read, then
 * choose between the parsed value, the default and a clamped form of either. The setters format
 * their value as text, pass it to the profile functions and drop the result. Nothing is cached
 * between calls, so a getter sees what the last successful write left in the file.
 */
#include "foundation/KtIniAccess.h"

#include "foundation/KtIniFile.h"
#include "foundation/KtMisc.h"
#include "foundation/KtNumberText.h"

#include <QString>
#include <optional>

namespace {

// Values are read into a buffer of 255 characters.
constexpr qsizetype kValueLimit = 254;

std::string Utf8(const char16_t* s) { return s ? QString::fromUtf16(s).toStdString() : std::string(); }

// The key's value as the platform's profile read gives it: no value when
// there is no file, section or key; at most 254 characters.
std::optional<std::string> Read(const char16_t* file, const char16_t* section, const char16_t* key)
{
    if (!file || !section || !key)
        return std::nullopt;
    auto v = ReadProfileString(Utf8(file), Utf8(section), Utf8(key));
    if (v) {
        QString q = QString::fromStdString(*v);
        // The limit counts UTF-16 units, not bytes. A cut through a surrogate pair would leave a
        // lone high half with no UTF-8 form, so that half goes too and 253 units remain.
        if (q.size() > kValueLimit) {
            q.truncate(kValueLimit);
            if (q.back().isHighSurrogate())
                q.chop(1);
            *v = q.toStdString();
        }
    }
    return v;
}

void Write(const char16_t* file, const char16_t* section, const char16_t* key, const std::string& value)
{
    if (file && section && key)
        WriteProfileString(Utf8(file), Utf8(section), Utf8(key), value);
}

template <typename T>
T Clamp(T v, T minimum, T maximum)
{
    // With maximum <= minimum there is no upper limit: for the range 0..0 a value of 5 stays 5,
    // while -3 becomes 0.
    if (v < minimum)
        v = minimum;
    if (maximum > minimum && v > maximum)
        v = maximum;
    return v;
}

} // namespace

bool GetIniFileBool(const char16_t* file, const char16_t* section, const char16_t* key, bool def)
{
    const auto v = Read(file, section, key);
    if (!v || v->empty())
        return def;
    // Text without leading digits counts as 0, so "true" reads as false while "2" reads as true.
    return ktnum::ReadLeadingInteger(*v) != 0;
}

long GetIniFileInteger(const char16_t* file, const char16_t* section, const char16_t* key, long def, long minimum,
                       long maximum)
{
    // Read also gives no value for a null path, but the default would then be clamped below.
    if (!file)
        return def;
    const auto v = Read(file, section, key);
    // Empty and missing part here: with default -1 and range 0..10 an empty value gives -1, a
    // missing key gives 0.
    if (v && v->empty())
        return def;
    return Clamp<long>(v ? static_cast<long>(ktnum::ReadLeadingInteger(*v)) : def, minimum, maximum);
}

long GetIniFileInteger(const char16_t* file, const char16_t* section, const char16_t* key, long def)
{
    const auto v = Read(file, section, key);
    if (!v || v->empty())
        return def;
    return static_cast<long>(ktnum::ReadLeadingInteger(*v));
}

double GetIniFileDouble(const char16_t* file, const char16_t* section, const char16_t* key, double def,
                        double minimum, double maximum)
{
    if (!file)
        return def;
    const auto v = Read(file, section, key);
    if (!v)
        return Clamp(def, minimum, maximum);
    double d = 0;
    // A true result from GetDoubleNoMessage means the text could not be read, so d is not used
    // then.
    if (v->empty() || GetDoubleNoMessage(*v, &d))
        return def;
    return Clamp(d, minimum, maximum);
}

double GetIniFileMicrons(const char16_t* file, const char16_t* section, const char16_t* key, double def,
                         double minimum, double maximum)
{
    if (!file)
        return def;
    const auto v = Read(file, section, key);
    if (!v)
        return Clamp(def, minimum, maximum);
    double d = 0;
    if (v->empty() || GetCoordinateNoMessage(*v, &d))
        return def;
    // The limits are nanometres and d is not scaled here, so GetCoordinateNoMessage has to deliver
    // nanometres already.
    return Clamp(d, minimum, maximum);
}

void GetIniFileString(const char16_t* file, const char16_t* section, const char16_t* key, const char16_t* def,
                      std::string* text)
{
    if (!text)
        return;
    const auto v = Read(file, section, key);
    *text = v && !v->empty() ? *v : Utf8(def);
}

void WriteIniFileBool(const char16_t* file, const char16_t* section, const char16_t* key, bool value)
{
    Write(file, section, key, value ? "1" : "0");
}

void WriteIniFileChar(const char16_t* file, const char16_t* section, const char16_t* key, char16_t value)
{
    Write(file, section, key, QString(QChar(value)).toStdString());
}

void WriteIniFileInteger(const char16_t* file, const char16_t* section, const char16_t* key, long value)
{
    Write(file, section, key, ktnum::FormatInteger(value));
}

void WriteIniFileDouble(const char16_t* file, const char16_t* section, const char16_t* key, double value)
{
    Write(file, section, key, ktnum::FormatTrimmed(value));
}

void WriteIniFileMicrons(const char16_t* file, const char16_t* section, const char16_t* key, double value)
{
    Write(file, section, key, ktnum::FormatTrimmed(value / 1000.0));
}

void WriteIniFileString(const char16_t* file, const char16_t* section, const char16_t* key, const char16_t* text)
{
    if (!file || !section || !key)
        return;
    // An empty text is not a null one: it keeps the key with an empty value, which
    // GetIniFileString answers with its default.
    if (text)
        WriteProfileString(Utf8(file), Utf8(section), Utf8(key), Utf8(text));
    else
        DeleteProfileKey(Utf8(file), Utf8(section), Utf8(key));
}

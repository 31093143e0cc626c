/*
 * Converts stored day counts to Qt dates and back, lays them out as text, and supplies the time
 * stamp for written files. The two conversions share one epoch and one sign rule, and formatting
 * passes its day count through the first of them. The file stamp stands apart: it comes from the
 * environment or the clock.
 */
#include "foundation/KtDateTime.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QTime>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int64_t kMsPerDay = 86400000;

QDate Epoch()
{
    return QDate(1899, 12, 30);
}

std::string TwoDigits(int v)
{
    std::string s = std::to_string(v);
    return s.size() < 2 ? "0" + s : s;
}

} // namespace

// The whole part picks the day and the size of the fraction the time, so -1.25 is 06:00 on 29
// December 1899. Infinities and NaN give the epoch.
QDateTime DateTimeFromDays(double days)
{
    if (!std::isfinite(days))
        days = 0;
    // Before the epoch the fraction still counts forward from midnight.
    double whole = std::trunc(days);
    int64_t ms = std::llround(std::fabs(days - whole) * kMsPerDay);
    // Rounding can reach a full day, which QTime cannot hold: 1.9999999999 becomes day 2 at
    // midnight.
    if (ms >= kMsPerDay) {
        ms = 0;
        whole += days < 0 ? -1 : 1;
    }
    // The clamp keeps the cast in range for any finite input.
    const QDate date = Epoch().addDays(static_cast<qint64>(std::clamp(whole, -3e6, 3e6)));
    return QDateTime(date, QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms)));
}

double DaysFromDateTime(const QDateTime& when)
{
    const double day = static_cast<double>(Epoch().daysTo(when.date()));
    const double fraction = static_cast<double>(when.time().msecsSinceStartOfDay()) / kMsPerDay;
    // Before the epoch the time is subtracted, as DateTimeFromDays reads it: day -1 at 06:00 gives
    // -1.25.
    return day < 0 ? day - fraction : day + fraction;
}

std::string FormatDateTime(const char* picture, double days)
{
    const QDateTime when = DateTimeFromDays(days);
    const QDate date = when.date();
    const QTime time = when.time();
    std::string out;
    // "m" right after an hour (separators between) means minutes.
    bool afterHour = false;
    for (const char* p = picture; p && *p;) {
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
        size_t n = 1;
        while (p[n] && std::tolower(static_cast<unsigned char>(p[n])) == c)
            ++n;
        // Another letter ends the hour's hold on a following "m", a separator does not: "hh:mm"
        // ends in minutes, "h d m" in the month.
        if (c != 'h' && c != 'm' && std::isalpha(static_cast<unsigned char>(c)))
            afterHour = false;
        switch (c) {
        case 'y':
            out += n <= 2 ? TwoDigits(date.year() % 100) : std::to_string(date.year());
            break;
        case 'm':
            // A run of three or more is a month name even after an hour.
            if (afterHour && n <= 2) {
                out += n == 2 ? TwoDigits(time.minute()) : std::to_string(time.minute());
            } else if (n >= 3) {
                const auto format = n == 3 ? QLocale::ShortFormat : QLocale::LongFormat;
                out += QLocale().monthName(date.month(), format).toStdString();
            } else {
                out += n == 2 ? TwoDigits(date.month()) : std::to_string(date.month());
            }
            afterHour = false;
            break;
        case 'd':
            out += n >= 2 ? TwoDigits(date.day()) : std::to_string(date.day());
            break;
        case 'h':
            out += n >= 2 ? TwoDigits(time.hour()) : std::to_string(time.hour());
            afterHour = true;
            break;
        case 'n':
            out += n >= 2 ? TwoDigits(time.minute()) : std::to_string(time.minute());
            break;
        case 's':
            out += n >= 2 ? TwoDigits(time.second()) : std::to_string(time.second());
            break;
        default:
            out.append(p, n);
            break;
        }
        p += n;
    }
    return out;
}

std::tm FileStampTime()
{
    std::tm stamp{};
    if (const char* fixed = std::getenv("SOURCE_DATE_EPOCH")) {
        const char* end = fixed + std::strlen(fixed);
        long long seconds = -1;
        const auto [at, error] = std::from_chars(fixed, end, seconds);
        // The whole string must be one number in range; a trailing letter or a negative value
        // falls through to the clock.
        if (error == std::errc() && at == end && at != fixed && seconds >= 0 && seconds <= 253402300799LL) {
            const std::time_t t = static_cast<std::time_t>(seconds);
            if (gmtime_r(&t, &stamp))
                return stamp;
        }
    }
    const std::time_t now = std::time(nullptr);
    localtime_r(&now, &stamp);
    return stamp;
}

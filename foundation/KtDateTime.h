// Dates and times as stored in records and settings: days since
// 30 December 1899 with the time of day as the fraction, in local time.
#pragma once

#include <ctime>
#include <string>

class QDateTime;

QDateTime DateTimeFromDays(double days);
double DaysFromDateTime(const QDateTime& when);

// The date and time laid out by a picture: "mmmm" the month's name in the
// current locale, "mm" the month (or the minutes right after an hour),
// "m" likewise without a leading zero, "dd"/"d" the day, "yyyy"/"yy" the
// year, "hh"/"h" the hour; every other character is copied. UTF-8.
std::string FormatDateTime(const char* picture, double days);

// The time a file being written is stamped with: now in local time, or,
// where SOURCE_DATE_EPOCH holds a whole number of seconds since 1970 (up to
// the end of the year 9999), that time in UTC: the common way to ask for
// files that come out the same at every write.
std::tm FileStampTime();

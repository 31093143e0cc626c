// Single values of an ini-style settings file with the system's rules for
// defaults, ranges and units.
//
// Every function takes the file's full path, the section and the key first
// (UTF-16). A null path means there is no settings file: reads give their
// default unchanged, writes do nothing. Reads give the default for a missing
// key (clamped to the range) and for a key with an empty value or an
// unreadable number (unclamped; an integer reads the leading whole number of
// the text, 0 when there is none, which is then clamped). Clamping raises a
// value to the minimum, then lowers it to the maximum only when the maximum
// exceeds the minimum. Lengths are held in nanometres and stored in
// micrometres. Failed writes are ignored.
#pragma once

#include <string>

bool GetIniFileBool(const char16_t* file, const char16_t* section, const char16_t* key, bool def);
long GetIniFileInteger(const char16_t* file, const char16_t* section, const char16_t* key, long def, long minimum,
                       long maximum);
long GetIniFileInteger(const char16_t* file, const char16_t* section, const char16_t* key, long def);
double GetIniFileDouble(const char16_t* file, const char16_t* section, const char16_t* key, double def,
                        double minimum, double maximum);
// Default, limits and result in nanometres.
double GetIniFileMicrons(const char16_t* file, const char16_t* section, const char16_t* key, double def,
                         double minimum, double maximum);
// The key's text (UTF-8) into `text`, or the default (null: empty) when the
// key is missing or empty.
void GetIniFileString(const char16_t* file, const char16_t* section, const char16_t* key, const char16_t* def,
                      std::string* text);

void WriteIniFileBool(const char16_t* file, const char16_t* section, const char16_t* key, bool value);
void WriteIniFileChar(const char16_t* file, const char16_t* section, const char16_t* key, char16_t value);
void WriteIniFileInteger(const char16_t* file, const char16_t* section, const char16_t* key, long value);
void WriteIniFileDouble(const char16_t* file, const char16_t* section, const char16_t* key, double value);
// `value` in nanometres, written in micrometres.
void WriteIniFileMicrons(const char16_t* file, const char16_t* section, const char16_t* key, double value);
// A null text removes the key.
void WriteIniFileString(const char16_t* file, const char16_t* section, const char16_t* key, const char16_t* text);

// Lengths, plain numbers and whole numbers as the user sees and types them.
//
// Lengths are held in nanometres and shown in micrometres (factor 1000 both
// ways). Printing uses six decimals with trailing zeros cut; reading takes
// the first 30 characters of a text, a comma or a point as the decimal
// separator, and a number followed by the end, a tab, a line feed, a
// carriage return or a blank. All of it is independent of the process
// locale. The readers return true when the text is NO number (and leave the
// out-value alone); the variants without NoMessage then also show
// "'...' is not a valid number".
#pragma once

#include <string>

class QLineEdit;

// Value / 1000 in the trimmed six-decimal form: 1500 -> "1.5".
// `length` is the buffer's size in characters including the terminator.
void PrintMicrons(double value, char16_t* buffer, int length);
void PrintMicrons(double value, std::string* text);
void PrintMicrons(double value, QLineEdit* edit);
// The value unscaled in the trimmed six-decimal form.
void PrintDouble(double value, char16_t* buffer, int length);
void PrintDouble(double value, QLineEdit* edit);
// "%d".
void PrintNumber(int value, char16_t* buffer, int length);
void PrintNumber(int value, QLineEdit* edit);
void PrintNumber(int value, std::string* text);

// A length in micrometres, stored in nanometres; infinities are refused.
bool GetCoordinateNoMessage(const char16_t* text, double* value);
bool GetCoordinateNoMessage(const std::string& text, double* value);
bool GetCoordinate(const std::string& text, double* value);
// A plain number; "INF", "-INFINITY" and the like read as infinities.
bool GetDoubleNoMessage(const char16_t* text, double* value);
bool GetDoubleNoMessage(const std::string& text, double* value);
bool GetDouble(const std::string& text, double* value);
// A plain number rounded half away from zero; values outside the 32-bit
// range are refused.
bool GetNumberNoMessage(const std::string& text, int* value);
bool GetNumber(const std::string& text, int* value);

// Shows "'<text>' is not a valid number" (at most 20 characters of the text).
void NotAValidNumber(const char16_t* text);
// The error box of a text that is no number; the interface layer shows it.
void ShowNumberError(const std::u16string& message);
void NotAValidNumber(const std::string& text);

// True when the two values differ by less than 1e-6 (less than a millionth
// even after the rounding of both values to doubles).
bool CoordinatesEqual(double a, double b);

// The geometry and settings-file helpers have units of their own; this
// header brings them along for the callers that use all of the helpers.
#include "foundation/KtGeometry.h"
#include "foundation/KtIniAccess.h"

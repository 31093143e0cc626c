// The GDS-II record decoder of Strataview and the dump text it produces.
//
// The decoder turns a stream file into one text line per record, with
// remarks on how the editor treats each record. It runs headless: boxes and
// the wait cursor go through replaceable callbacks, so the window shows them
// and tests record them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// The dump text: the lines one after another, each ended by a newline, the
// whole ended by a NUL after the last newline. One per process; the window
// reads it and moves its top line.
struct TDumpText {
    char* block = nullptr;
    size_t capacity = 0;   // bytes
    size_t used = 0;       // bytes of all lines with their newlines
    int64_t lineCount = 0;
    int64_t topLine = 0;   // first line shown by the window
};

TDumpText& DumpText();

// The dump grows in steps of this many bytes.
inline constexpr size_t DumpTextStep = 4194304;

// What the decoder asks of its user interface.
struct TDumpCallbacks {
    std::function<void(const std::string&)> errorBox;     // caption "Error", OK
    std::function<void(const std::string&)> messageBox;   // plain information box
    std::function<void()> beginWait;                      // hourglass on
    std::function<void()> endWait;                        // previous cursor back
};

// Installs the callbacks and returns the previous ones; empty ones do nothing.
TDumpCallbacks SetDumpCallbacks(TDumpCallbacks callbacks);

// Clears the dump text and decodes the file into it. False when the file
// cannot be opened or its HEADER, BGNLIB, LIBNAME and UNITS records are
// missing or malformed; true otherwise, also when the dump ended early.
bool ReadGDSToText(const char16_t* fileName);

// Adds one line (without its newline) to the dump text. A line that finds no
// room is dropped; the next one tries again.
void AppendTextLine(const std::string& text);

// Releases the dump text and zeroes its counts and top line.
void FreeText();

// Writes the whole dump text as a text file, through a temporary file that
// replaces the target only when complete. On failure the box "Unable to
// create the file!" is shown, the target is untouched and false returned.
bool SaveTextFile(const char16_t* fileName);

// The error box with caption "Error" and an OK button.
void ShowErrorBox(const std::string& text);

// Numbers of the stream format.
uint16_t ReadBigEndian16(const uint8_t* bytes);   // unsigned
int32_t ReadBigEndian32(const uint8_t* bytes);    // signed
double DecodeGDSReal8(const uint8_t* bytes);      // excess-64 base-16 real
int64_t RoundToInt(double value);                 // half away from zero

// The font description stored in text and script records: the 92-byte layout
// of the Windows wide-character logical font, field for field.
#pragma once

#include <cstdint>

struct LOGFONTW {
    int32_t lfHeight = 0;
    int32_t lfWidth = 0;
    int32_t lfEscapement = 0;
    int32_t lfOrientation = 0;
    int32_t lfWeight = 0;
    uint8_t lfItalic = 0;
    uint8_t lfUnderline = 0;
    uint8_t lfStrikeOut = 0;
    uint8_t lfCharSet = 0;
    uint8_t lfOutPrecision = 0;
    uint8_t lfClipPrecision = 0;
    uint8_t lfQuality = 0;
    uint8_t lfPitchAndFamily = 0;
    char16_t lfFaceName[32] = {};
};

static_assert(sizeof(LOGFONTW) == 92, "stored font descriptions take 92 bytes");

// The font stored where none is given: "Arial", height -2048.
LOGFONTW DefaultLogFont();

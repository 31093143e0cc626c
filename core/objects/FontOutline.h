// Glyph metrics and native glyph outlines of installed fonts, found by the
// description stored in text records.
//
// The outline comes in the TrueType native layout that the glyph converter
// walks: per contour a header {cb, type 24, start point} and curve records
// {type 1 line, 2 quadratic B-spline, 3 cubic; count; points}, every
// coordinate a 16.16 fixed value (16-bit fraction, then the signed whole
// part), y pointing up from the glyph origin. The font is scaled the way the
// description asks for it: a negative height is the em size in pixels, a
// positive one the cell height (ascent plus descent).
//
// fontconfig picks the face for the family, weight and slant (an alias such
// as "Arial" goes to its metric-compatible face); FreeType loads the glyph
// unhinted, so its TrueType points and on/off tags become the records as
// they are.
#pragma once

#include "foundation/LogFont.h"

#include <cstdint>
#include <memory>
#include <vector>

// A 2 x 2 transform of 16.16 values: x' = eM11 x + eM21 y,
// y' = eM12 x + eM22 y.
struct FixedMat2 {
    int32_t eM11 = 0x10000;
    int32_t eM12 = 0;
    int32_t eM21 = 0;
    int32_t eM22 = 0x10000;
};

struct GlyphMetrics {
    uint32_t BlackBoxX = 0;
    uint32_t BlackBoxY = 0;
    int32_t OriginX = 0;
    int32_t OriginY = 0;
    int16_t CellIncX = 0;
    int16_t CellIncY = 0;
};

// Contour and record codes of the native outline.
constexpr uint32_t kOutlinePolygon = 24;
constexpr uint16_t kOutlineLine = 1;
constexpr uint16_t kOutlineQSpline = 2;
constexpr uint16_t kOutlineCSpline = 3;

// Stands in for a device context with one font selected at a time.
class TFontContext {
public:
    TFontContext();
    ~TFontContext();
    TFontContext(const TFontContext&) = delete;
    TFontContext& operator=(const TFontContext&) = delete;

    // Selects the face that matches the description; false when none can
    // be loaded (nothing is selected then).
    bool SelectFont(const LOGFONTW& font);
    void DeselectFont();
    bool HasFont() const;

    // Metrics of a character under a transform; false when the selected face
    // has no glyph for it (or none is selected).
    bool Metrics(uint32_t character, const FixedMat2& m, GlyphMetrics* metrics);
    // The native outline with its metrics; false as above. An empty glyph
    // (a blank) gives an empty outline.
    bool Outline(uint32_t character, const FixedMat2& m, GlyphMetrics* metrics, std::vector<uint8_t>* outline);

    // The em size in pixels that a description asks for of the selected face.
    int EmPixels() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

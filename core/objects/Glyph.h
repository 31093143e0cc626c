// Turns the characters of a text, one at a time, into polygon objects of a
// symbol: the font's native outline (lines and quadratic pieces in 16.16
// fixed point) is flattened, scaled so that a capital E is exactly as high
// as the text, placed at the pen and combined contour by contour with
// exclusive or, so that inner contours become holes.
#pragma once

#include "core/objects/FontOutline.h"
#include "foundation/LogFont.h"

#include <cstdint>
#include <memory>
#include <vector>

class Bool_Engine;
class TQ5Symbol;

class CGlyph {
public:
    CGlyph();
    ~CGlyph();
    CGlyph(const CGlyph&) = delete;
    CGlyph& operator=(const CGlyph&) = delete;

    // Nanometres per glyph unit from the black box of the font's E; a
    // font whose E has no height keeps the scale it had (100 at first).
    void SetScaling(TFontContext* dc, const LOGFONTW* font, double height);
    // The same from the metrics of the font's E.
    void ScaleToE(const GlyphMetrics& e, double height);
    // A new boolean engine for the next character.
    void StartBool();
    // Takes the outline of a character; false when the font has none for it.
    bool Realize(uint32_t character, TFontContext* dc, const LOGFONTW* font);
    bool Realize(TFontContext* dc, const LOGFONTW* font);
    // Takes an outline in the native layout with its metrics, as Realize
    // does with what the font gives.
    void SetOutline(const uint8_t* data, uint32_t size, const GlyphMetrics& metrics);
    void Unrealize();
    // Puts the contours of the held outline into the engine at the pen and
    // advances the pen by the glyph's cell increments. The height is not
    // used: the scaling holds it.
    void Draw(double height, double& penX, double& penY);
    // Adds the engine's result polygons of more than two points to the
    // symbol, on the layer the symbol records for the text being made
    // (`SingleLayer`); returns how many.
    int GetPolygons(TQ5Symbol* symbol);

    double GetScale() const { return scale_; }

private:
    void DrawPolygon(bool first, uint32_t contour, uint32_t cb);
    // Four chords of a quadratic piece, and of a cubic one, by two levels of
    // midpoint subdivision on 16.16 values.
    void DrawQSpline(const int64_t* a, const int64_t* b, const int64_t* c);
    void DrawCSpline(const int64_t* a, const int64_t* b, const int64_t* c, const int64_t* d);
    void AddPoint(int64_t x, int64_t y);
    void AddFixedPoint(const int64_t* p);

    double scale_ = 100.0;
    double penX_ = 0.0, penY_ = 0.0;
    std::vector<double> points_;
    std::unique_ptr<Bool_Engine> engine_;
    double engineUnit_ = 0.0;
    bool realized_ = false;
    GlyphMetrics metrics_;
    std::vector<uint8_t> outline_;
    uint32_t character_ = 0;
};

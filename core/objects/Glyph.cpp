/*
 * Builds the filled shape of a character from its native outline. Realize stores the outline
 * bytes, and Draw walks their contours, flattens the curves, places the points at the pen and
 * combines the contours by exclusive or in the boolean engine, which turns inner contours into
 * holes. SetScaling comes before Realize because it drops a stored outline, and StartBool must
 * have made an engine before Draw can give a shape; without one Draw only moves the pen.
 */
#include "core/objects/Glyph.h"

#include "core/geometry/BoolEngine.h"

#include <new>

namespace {

// Assembles the value low byte first; callers check beforehand that the bytes are there.
uint32_t U32At(const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}

uint16_t U16At(const std::vector<uint8_t>& b, size_t at)
{
    return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

// A 16.16 value as read: fraction in the low half, signed whole part above.
int64_t FixedAt(const std::vector<uint8_t>& b, size_t at)
{
    // The 32-bit cast brings the sign back before widening: 0xFFFF0000 reads as -65536, which is
    // -1.0.
    return static_cast<int32_t>(U32At(b, at));
}

// The shift rounds down, so -0.5 becomes -1, not 0.
int64_t Whole(int64_t fixed) { return fixed >> 16; }

// Halved sum with an arithmetic shift, on 16.16 values.
void Avg(const int64_t* a, const int64_t* b, int64_t* out)
{
    out[0] = (a[0] + b[0]) >> 1;
    out[1] = (a[1] + b[1]) >> 1;
}

} // namespace

CGlyph::CGlyph() = default;

CGlyph::~CGlyph() { Unrealize(); }

void CGlyph::SetScaling(TFontContext* dc, const LOGFONTW* font, double height)
{
    // The engine works in thousandths of the text height: at a height of 2000 the unit is 2, and a
    // coordinate of 500 reaches the engine as 250. It is set even when no font can be selected.
    engineUnit_ = height / 1000.0;
    if (!font || !dc)
        return;
    if (!dc->SelectFont(*font))
        return;
    GlyphMetrics e;
    // 0x45 is the capital E; its black box measures the capital height that the text height refers
    // to.
    if (!dc->Metrics(0x45, FixedMat2(), &e)) {
        dc->DeselectFont();
        return;
    }
    ScaleToE(e, height);
    dc->DeselectFont();
    Unrealize();
}

void CGlyph::ScaleToE(const GlyphMetrics& e, double height)
{
    // An E 1400 pixels high and a text height of 700 give a scale of 0.5. A zero box keeps the
    // former scale and avoids the division.
    if (e.BlackBoxY != 0)
        scale_ = height / static_cast<double>(e.BlackBoxY);
}

// Starts with an empty engine: polygons gathered in the former one are gone.
void CGlyph::StartBool()
{
    engine_ = std::make_unique<Bool_Engine>();
    engine_->SetMarge(0.001);
    engine_->SetGrid(10000);
    engine_->SetDGrid(1000.0);
    engine_->SetCorrectionFactor(500.0);
    engine_->SetCorrectionAber(1.0);
    engine_->SetSmoothAber(10.0);
    engine_->SetMaxlinemerge(1000.0);
    engine_->SetRoundfactor(1.5);
}

bool CGlyph::Realize(uint32_t character, TFontContext* dc, const LOGFONTW* font)
{
    character_ = character;
    return Realize(dc, font);
}

bool CGlyph::Realize(TFontContext* dc, const LOGFONTW* font)
{
    // The old outline goes before the new one is tried, so a failure leaves the glyph unrealized.
    if (realized_)
        Unrealize();
    if (!font || !dc || !dc->SelectFont(*font))
        return false;
    GlyphMetrics metrics;
    std::vector<uint8_t> outline;
    const bool ok = dc->Outline(character_, FixedMat2(), &metrics, &outline);
    // Deselected before the result is checked, so the context is released on both paths.
    dc->DeselectFont();
    if (!ok)
        return false;
    SetOutline(outline.data(), static_cast<uint32_t>(outline.size()), metrics);
    return true;
}

void CGlyph::SetOutline(const uint8_t* data, uint32_t size, const GlyphMetrics& metrics)
{
    // This empties outline_ before the copy, so data must not point into it.
    Unrealize();
    outline_.assign(data, data + size);
    metrics_ = metrics;
    realized_ = true;
}

void CGlyph::Unrealize()
{
    metrics_ = GlyphMetrics();
    outline_.clear();
    outline_.shrink_to_fit();
    realized_ = false;
}

void CGlyph::Draw(double, double& penX, double& penY)
{
    if (!realized_)
        return;
    // AddPoint reads the pen from these members for every point of the glyph.
    penX_ = penX;
    penY_ = penY;
    const size_t size = outline_.size();
    bool first = true;
    for (size_t at = 0; at + 16 <= size;) {
        // A contour of another kind ends the glyph without moving the pen.
        if (U32At(outline_, at + 4) != kOutlinePolygon)
            return;
        const uint32_t cb = U32At(outline_, at);
        // A size below the 16-byte header could stop the walk from advancing, and one beyond the
        // remaining bytes would read past the end; either ends the glyph with the pen unmoved.
        if (cb < 16 || cb > size - at)
            return;
        if (engine_ && engineUnit_ > 0.0) {
            try {
                DrawPolygon(first, static_cast<uint32_t>(at), cb);
                // The operation needs two groups, so it starts with the second contour; a glyph of
                // one contour runs none here.
                if (!first)
                    engine_->Do_Operation(BOOL_EXOR);
            } catch (const Bool_Engine_Error&) {
                // A character the engine cannot take leaves no shape.
                StartBool();
            } catch (const std::bad_alloc&) {
                StartBool();
            }
        }
        first = false;
        at += cb;
    }
    // Reached by blanks too, and when no engine is set. A cell of 1200 pixels at scale 0.5 moves
    // the pen by 600.
    penX += metrics_.CellIncX * scale_;
    penY += metrics_.CellIncY * scale_;
}

void CGlyph::DrawPolygon(bool first, uint32_t contour, uint32_t cb)
{
    points_.clear();
    points_.reserve(256);
    int64_t current[2] = {FixedAt(outline_, contour + 8), FixedAt(outline_, contour + 12)};
    // Clears the fraction, rounding down: -1.5 becomes -2.
    current[0] = Whole(current[0]) << 16;
    current[1] = Whole(current[1]) << 16;
    AddFixedPoint(current);

    // A record needs at least 12 bytes, its 4-byte head and one point.
    for (uint32_t off = 16; cb >= off + 12;) {
        const size_t rec = size_t{contour} + off;
        const uint16_t type = U16At(outline_, rec);
        const uint32_t m = U16At(outline_, rec + 2);
        // A record that claims more than the contour holds ends the walk; the points gathered
        // until then are still used.
        if (4 + 8 * m > cb - off)
            break;
        auto point = [&](uint32_t i, int64_t* p) {
            p[0] = FixedAt(outline_, rec + 4 + 8 * i);
            p[1] = FixedAt(outline_, rec + 8 + 8 * i);
        };
        auto wholeOnly = [](int64_t* p) {
            p[0] = Whole(p[0]) << 16;
            p[1] = Whole(p[1]) << 16;
        };
        int64_t p[2], q[2];
        // A quadratic record of one point has no control point, so it is drawn as a line.
        if (type == kOutlineLine || (type == kOutlineQSpline && m == 1)) {
            for (uint32_t i = 0; i < m; ++i) {
                point(i, p);
                wholeOnly(p);
                AddFixedPoint(p);
            }
        } else if (type == kOutlineQSpline) {
            // Between two control points lies an implied curve point halfway. Points P0, P1, P2
            // give one curve over P0 to the middle of P0 and P1, and a second over P1 to P2.
            for (uint32_t j = 0; j + 1 < m; ++j) {
                int64_t b[2], c[2];
                point(j, b);
                point(j + 1, q);
                if (j + 2 == m) {
                    c[0] = q[0];
                    c[1] = q[1];
                } else {
                    Avg(b, q, c);
                }
                // Rounded only after the midpoint was taken from the exact values.
                wholeOnly(b);
                wholeOnly(c);
                DrawQSpline(current, b, c);
                current[0] = c[0];
                current[1] = c[1];
            }
        } else if (type == kOutlineCSpline) {
            uint32_t i = 0;
            // Cubics come in threes, two control points and an end; leftover points are joined by
            // straight lines.
            for (; i + 3 <= m; i += 3) {
                int64_t b[2], c[2], d[2];
                point(i, b);
                point(i + 1, c);
                point(i + 2, d);
                wholeOnly(b);
                wholeOnly(c);
                wholeOnly(d);
                DrawCSpline(current, b, c, d);
                current[0] = d[0];
                current[1] = d[1];
            }
            for (; i < m; ++i) {
                point(i, p);
                wholeOnly(p);
                AddFixedPoint(p);
            }
        }
        // The next record starts where this one ended; a record of unknown type is skipped and
        // leaves the current point alone.
        if (m > 0 && (type == kOutlineLine || type == kOutlineQSpline || type == kOutlineCSpline)) {
            point(m - 1, current);
            wholeOnly(current);
        }
        off += 4 + 8 * m;
    }

    if (engine_->StartPolygonAdd(first ? GROUP_A : GROUP_B)) {
        // The list alternates x and y. The division relies on Draw having checked that the unit is
        // above 0.
        for (size_t i = 0; i + 1 < points_.size(); i += 2)
            engine_->AddPoint(points_[i] / engineUnit_, points_[i + 1] / engineUnit_);
    }
    engine_->EndPolygonAdd();
    points_.clear();
}

// Halves the curve twice and adds the points at 1/4, 1/2, 3/4 and the end; the start is already in
// the list. Whole values 0, 16, 0 along one axis give 6, 8, 6, 0.
void CGlyph::DrawQSpline(const int64_t* a, const int64_t* b, const int64_t* c)
{
    int64_t ab[2], bc[2], m[2];
    Avg(a, b, ab);
    Avg(b, c, bc);
    Avg(ab, bc, m);
    const int64_t* halves[2][3] = {{a, ab, m}, {m, bc, c}};
    for (const auto& h : halves) {
        int64_t l[2], r[2], mid[2];
        Avg(h[0], h[1], l);
        Avg(h[1], h[2], r);
        Avg(l, r, mid);
        AddFixedPoint(mid);
        AddFixedPoint(h[2]);
    }
}

void CGlyph::DrawCSpline(const int64_t* a, const int64_t* b, const int64_t* c, const int64_t* d)
{
    // Cuts a cubic at its middle m: p0, l1, l2, m is the first half and m, r1, r2, p3 the second.
    auto split = [](const int64_t* p0, const int64_t* p1, const int64_t* p2, const int64_t* p3, int64_t* l1,
                    int64_t* l2, int64_t* m, int64_t* r1, int64_t* r2) {
        int64_t p12[2];
        Avg(p0, p1, l1);
        Avg(p1, p2, p12);
        Avg(p2, p3, r2);
        Avg(l1, p12, l2);
        Avg(p12, r2, r1);
        Avg(l2, r1, m);
    };
    int64_t l1[2], l2[2], m[2], r1[2], r2[2];
    split(a, b, c, d, l1, l2, m, r1, r2);
    int64_t x1[2], x2[2], xm[2], y1[2], y2[2];
    // Of the second cuts only the middle xm is used, giving the points at 1/4 and 3/4.
    split(a, l1, l2, m, x1, x2, xm, y1, y2);
    AddFixedPoint(xm);
    AddFixedPoint(m);
    split(m, r1, r2, d, x1, x2, xm, y1, y2);
    AddFixedPoint(xm);
    AddFixedPoint(d);
}

void CGlyph::AddFixedPoint(const int64_t* p) { AddPoint(Whole(p[0]), Whole(p[1])); }

void CGlyph::AddPoint(int64_t x, int64_t y)
{
    // Pixel 100 at scale 0.5 with the pen at 30 lands at 80.
    points_.push_back(static_cast<double>(x) * scale_ + penX_);
    points_.push_back(static_cast<double>(y) * scale_ + penY_);
}

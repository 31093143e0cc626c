/*
 * Resolves a stored font description to a scaled face and turns its characters into metrics and
 * native outline bytes. SelectFont asks fontconfig for a font file, takes the opened face from the
 * thread's cache and sets its pixel size; Metrics and Outline then load the glyph into the face's
 * slot, apply the matrix and convert from FreeType's 1/64 pixels. File lookups are shared by the
 * whole process behind a mutex, while faces belong to one thread. Contexts on a thread can share a
 * face, and the pixel size lives in that face, so the latest SelectFont decides the size for all
 * of them.
 */
#include "core/objects/FontOutline.h"

#include "foundation/ThreadScratch.h"

#include <QString>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BBOX_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <string>
#include <tuple>

namespace {

// Whole parts of 16.16 values are signed 16-bit: an em of this size keeps
// every point of a sane glyph within them.
constexpr int64_t kMaxEm = 16384;
// The size of the stored default description, taken for a height of 0.
constexpr int64_t kDefaultEm = 2048;

// An empty path records that no face was found; the index picks a face inside a collection file.
struct FaceFile {
    std::string path;
    int index = 0;
};

// fontconfig's answer for a description, kept for the run: texts ask for the
// same face once per character.
bool FindFaceFile(const LOGFONTW& font, FaceFile* out)
{
    static std::mutex lock;
    static std::map<std::tuple<std::u16string, int, bool>, FaceFile> found;

    // The name ends at the first zero or at the end of the array, so a name that fills the array
    // needs no terminator.
    std::u16string family;
    for (char16_t c : font.lfFaceName) {
        if (!c)
            break;
        family.push_back(c);
    }
    // A weight of 0 or less counts as regular, 400, and 1200 is cut to 1000. This happens before
    // the key is built, so weights 0 and 400 share one entry.
    const int weight = font.lfWeight <= 0 ? 400 : std::min<int>(font.lfWeight, 1000);
    const bool italic = font.lfItalic != 0;
    const auto key = std::make_tuple(family, weight, italic);

    // Held through the fontconfig search as well: a second thread asking for the same face waits
    // and then finds the entry.
    std::lock_guard<std::mutex> guard(lock);
    if (auto it = found.find(key); it != found.end()) {
        *out = it->second;
        return !out->path.empty();
    }
    FaceFile file;
    if (FcInit()) {
        FcPattern* pattern = FcPatternCreate();
        const QByteArray name = QString::fromUtf16(family.data(), static_cast<qsizetype>(family.size())).toUtf8();
        // Without a family the pattern leaves the name open, and the substitutions below supply a
        // default.
        if (!name.isEmpty())
            FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.constData()));
        FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(weight));
        FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
        FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
        FcPatternAddBool(pattern, FC_OUTLINE, FcTrue);
        // Both substitutions have to run before FcFontMatch, which expects a completed pattern;
        // the first also applies the configured aliases.
        FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        if (FcPattern* match = FcFontMatch(nullptr, pattern, &result)) {
            FcChar8* path = nullptr;
            int index = 0;
            if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path) {
                // The string belongs to the match, so it is copied before the match is destroyed.
                file.path = reinterpret_cast<const char*>(path);
                if (FcPatternGetInteger(match, FC_INDEX, 0, &index) == FcResultMatch)
                    file.index = index;
            }
            FcPatternDestroy(match);
        }
        FcPatternDestroy(pattern);
    }
    // A failed search is stored too, with its empty path, so later calls answer false without
    // asking fontconfig again.
    found.emplace(key, file);
    *out = file;
    return !file.path.empty();
}

// From 26.6 to 16.16: 64 steps per pixel become 65536, a factor of 1024. For example 1.5 pixels is
// 96 and becomes 98304 (0x18000). The product is formed in 64 bits and clamped, so a huge
// coordinate sticks at the limit instead of changing sign.
int32_t Fixed16(FT_Pos v26)
{
    const int64_t v = static_cast<int64_t>(v26) * 1024;
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// Low byte first whatever the machine's own order, as the glyph converter reads it back.
void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void Put16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void PutPoint(std::vector<uint8_t>& out, const FT_Vector& p)
{
    Put32(out, static_cast<uint32_t>(Fixed16(p.x)));
    Put32(out, static_cast<uint32_t>(Fixed16(p.y)));
}

// The count field has 16 bits, so a longer list is split into several records of the same type. An
// empty list writes nothing, which lets callers flush without checking.
void PutRecord(std::vector<uint8_t>& out, uint16_t type, const std::vector<FT_Vector>& points)
{
    if (points.empty())
        return;
    const size_t chunk = 0xFFFF;
    for (size_t first = 0; first < points.size(); first += chunk) {
        const size_t n = std::min(chunk, points.size() - first);
        Put16(out, type);
        Put16(out, static_cast<uint16_t>(n));
        for (size_t i = 0; i < n; ++i)
            PutPoint(out, points[first + i]);
    }
}

// One contour of the FreeType outline as a native polygon: the start is an
// on-curve point (or the midpoint of two conic control points), lines are
// gathered into one record, a run of control points ends with the on-curve
// point that closes it; the contour closes back to the start without a
// line of its own.
void PutContour(std::vector<uint8_t>& out, const FT_Outline& outline, int first, int last)
{
    auto tag = [&](int i) { return FT_CURVE_TAG(outline.tags[i]); };
    const FT_Vector* p = outline.points;
    FT_Vector start;
    // The range still to be walked once the start point is taken out; when both ends are control
    // points, all of them stay in it.
    int from = first, to = last;
    if (tag(first) == FT_CURVE_TAG_ON) {
        start = p[first];
        from = first + 1;
    } else if (tag(last) == FT_CURVE_TAG_ON) {
        start = p[last];
        to = last - 1;
    } else {
        start.x = (p[first].x + p[last].x) / 2;
        start.y = (p[first].y + p[last].y) / 2;
    }

    // Kept as an offset because the vector may move while it grows. The size is written as 0 here
    // and filled in at the end, when it is known.
    const size_t header = out.size();
    Put32(out, 0);
    Put32(out, kOutlinePolygon);
    PutPoint(out, start);

    std::vector<FT_Vector> run;
    // 0 means that no record is open.
    uint16_t runType = 0;
    auto flush = [&] {
        PutRecord(out, runType, run);
        run.clear();
        runType = 0;
    };
    for (int i = from; i <= to; ++i) {
        const int t = tag(i);
        if (t == FT_CURVE_TAG_ON) {
            // The on-curve point ends the open curve and belongs to its record. After the start,
            // the points off, on, on give a quadratic record of two points and then a line record
            // of one.
            if (runType == kOutlineQSpline || runType == kOutlineCSpline) {
                run.push_back(p[i]);
                flush();
            } else {
                runType = kOutlineLine;
                run.push_back(p[i]);
            }
        } else {
            // The lines gathered so far must go out first, since the curve begins at their last
            // point.
            if (runType == kOutlineLine)
                flush();
            if (runType == 0)
                runType = t == FT_CURVE_TAG_CUBIC ? kOutlineCSpline : kOutlineQSpline;
            run.push_back(p[i]);
        }
    }
    // Control points still open end at the start point.
    if (runType == kOutlineQSpline || runType == kOutlineCSpline)
        run.push_back(start);
    flush();

    // The size counts the 16-byte header too: a start point followed by one line record of two
    // points gives 16 + 4 + 16 = 36.
    const uint32_t cb = static_cast<uint32_t>(out.size() - header);
    for (int i = 0; i < 4; ++i)
        out[header + i] = static_cast<uint8_t>(cb >> (8 * i));
}

// The FreeType library and the faces opened on this thread, kept until the
// thread ends: a text selects its face once per character, and opening a
// face maps and parses the font file.
struct TFaceCache {
    // Stays null when FreeType cannot start; Face then answers null for every file.
    FT_Library library = nullptr;
    std::map<std::pair<std::string, int>, FT_Face> faces;

    TFaceCache()
    {
        if (FT_Init_FreeType(&library))
            library = nullptr;
    }
    ~TFaceCache()
    {
        // Faces go before the library, because closing the library destroys the faces it still
        // holds.
        for (auto& [file, face] : faces)
            if (face)
                FT_Done_Face(face);
        if (library)
            FT_Done_FreeType(library);
    }
    // A copy would release the same faces and library a second time.
    TFaceCache(const TFaceCache&) = delete;
    TFaceCache& operator=(const TFaceCache&) = delete;

    // The face of a file; null when it cannot be loaded or is not scalable
    // (remembered, so that the file is not tried again).
    FT_Face Face(const FaceFile& file)
    {
        const auto key = std::make_pair(file.path, file.index);
        if (auto it = faces.find(key); it != faces.end())
            return it->second;
        FT_Face face = nullptr;
        // FT_New_Face returns 0 on success, so a nonzero result means there is no face.
        if (!library || FT_New_Face(library, file.path.c_str(), file.index, &face))
            face = nullptr;
        if (face && !FT_IS_SCALABLE(face)) {
            FT_Done_Face(face);
            face = nullptr;
        }
        faces.emplace(key, face);
        return face;
    }
};

TFaceCache& FaceCache()
{
    return ThreadScratch<TFaceCache, TFaceCache>();
}

} // namespace

struct TFontContext::Impl {
    // The selected face (owned by the thread's cache).
    FT_Face face = nullptr;
    // Em size in pixels across and up; both are 0 while nothing is selected.
    int64_t emX = 0, emY = 0;

    // Loads the glyph of a character into the slot, transformed; null when
    // the face has none.
    FT_GlyphSlot Load(uint32_t character, const FixedMat2& m, FT_Vector* advance)
    {
        if (!face)
            return nullptr;
        // Index 0 is the font's "missing glyph" picture; it is refused so that the caller learns
        // the character is absent.
        const FT_UInt index = FT_Get_Char_Index(face, character);
        if (index == 0)
            return nullptr;
        // Unhinted loading keeps the points where the design scales to, and embedded bitmaps are
        // passed over because they have no outline.
        if (FT_Load_Glyph(face, index, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP))
            return nullptr;
        // The slot belongs to the face and the next load overwrites it, so callers use the result
        // at once.
        FT_GlyphSlot slot = face->glyph;
        if (slot->format != FT_GLYPH_FORMAT_OUTLINE)
            return nullptr;
        *advance = slot->advance;
        if (m.eM11 != 0x10000 || m.eM12 != 0 || m.eM21 != 0 || m.eM22 != 0x10000) {
            FT_Matrix matrix;
            // FreeType's xy is the share of y in the new x, which FixedMat2 calls eM21; hence the
            // two mixed terms change places.
            matrix.xx = m.eM11;
            matrix.xy = m.eM21;
            matrix.yx = m.eM12;
            matrix.yy = m.eM22;
            FT_Outline_Transform(&slot->outline, &matrix);
            // The advance follows the same matrix, so rotated text also moves its pen in the
            // rotated direction.
            FT_Vector_Transform(advance, &matrix);
        }
        return slot;
    }

    static void FillMetrics(const FT_Outline& outline, const FT_Vector& advance, GlyphMetrics* metrics)
    {
        GlyphMetrics g;
        // A blank has no points and keeps a zero box, but still gets its advance below.
        if (outline.n_points > 0) {
            FT_BBox box;
            FT_Outline_Get_BBox(const_cast<FT_Outline*>(&outline), &box);
            // The box is widened outwards to whole pixels. With yMin -10 and yMax 700 in 1/64
            // pixels, y0 is -1 and y1 is 11, so the height is 12 and OriginY, the top edge, is 11.
            const int64_t x0 = box.xMin >> 6, y0 = box.yMin >> 6;
            const int64_t x1 = (box.xMax + 63) >> 6, y1 = (box.yMax + 63) >> 6;
            g.BlackBoxX = static_cast<uint32_t>(x1 - x0);
            g.BlackBoxY = static_cast<uint32_t>(y1 - y0);
            g.OriginX = static_cast<int32_t>(x0);
            g.OriginY = static_cast<int32_t>(y1);
        }
        // Rounds to the nearest pixel with halves away from zero: 96 (1.5 pixels) gives 2 and -96
        // gives -2.
        auto cell = [](FT_Pos v) {
            const int64_t whole = (static_cast<int64_t>(v) + (v >= 0 ? 32 : -32)) / 64;
            return static_cast<int16_t>(std::clamp<int64_t>(whole, INT16_MIN, INT16_MAX));
        };
        g.CellIncX = cell(advance.x);
        g.CellIncY = cell(advance.y);
        *metrics = g;
    }
};

TFontContext::TFontContext() : impl_(std::make_unique<Impl>()) {}

TFontContext::~TFontContext() = default;

bool TFontContext::SelectFont(const LOGFONTW& font)
{
    // Done first, so that every failure below leaves nothing selected.
    DeselectFont();
    FaceFile file;
    if (!FindFaceFile(font, &file))
        return false;
    impl_->face = FaceCache().Face(file);
    if (!impl_->face)
        return false;
    FT_Face face = impl_->face;
    const int64_t units = std::max<int64_t>(face->units_per_EM, 1);
    int64_t em = kDefaultEm;
    if (font.lfHeight < 0) {
        // Widened before the sign change, since the negative of the smallest 32-bit value does not
        // fit in 32 bits.
        em = -static_cast<int64_t>(font.lfHeight);
    } else if (font.lfHeight > 0) {
        // A cell height: ascent plus descent as the font's own metrics give
        // them.
        int64_t cell = face->ascender - face->descender;
        // The OS/2 table is optional; without it, or with a zero sum in it, the face's ascender
        // minus its (usually negative) descender stands.
        if (const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2)))
            if (os2->usWinAscent + os2->usWinDescent > 0)
                cell = os2->usWinAscent + os2->usWinDescent;
        cell = std::max<int64_t>(cell, 1);
        // With 2048 units per em and a cell of 2560 units, a height of 40 gives an em of 32
        // pixels.
        em = std::llround(static_cast<double>(font.lfHeight) * static_cast<double>(units) / static_cast<double>(cell));
    }
    em = std::clamp<int64_t>(em, 1, kMaxEm);
    int64_t emX = em;
    if (font.lfWidth > 0) {
        // An average character width: the em stretched to match it.
        const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
        // With 2048 units per em and an average of 1024 units, a width of 10 gives emX 20. Without
        // a usable average the glyphs keep their normal proportions.
        if (os2 && os2->xAvgCharWidth > 0)
            emX = std::llround(static_cast<double>(font.lfWidth) * static_cast<double>(units) /
                               static_cast<double>(os2->xAvgCharWidth));
        emX = std::clamp<int64_t>(emX, 1, kMaxEm);
    }
    if (FT_Set_Pixel_Sizes(face, static_cast<FT_UInt>(emX), static_cast<FT_UInt>(em))) {
        DeselectFont();
        return false;
    }
    impl_->emX = emX;
    impl_->emY = em;
    return true;
}

void TFontContext::DeselectFont()
{
    // Only forgets the face; the thread's cache keeps it open for the next selection.
    impl_->face = nullptr;
    impl_->emX = impl_->emY = 0;
}

bool TFontContext::HasFont() const { return impl_->face != nullptr; }

int TFontContext::EmPixels() const { return static_cast<int>(impl_->emY); }

// On failure the caller's metrics are left as they were.
bool TFontContext::Metrics(uint32_t character, const FixedMat2& m, GlyphMetrics* metrics)
{
    FT_Vector advance;
    FT_GlyphSlot slot = impl_->Load(character, m, &advance);
    if (!slot)
        return false;
    Impl::FillMetrics(slot->outline, advance, metrics);
    return true;
}

bool TFontContext::Outline(uint32_t character, const FixedMat2& m, GlyphMetrics* metrics,
                           std::vector<uint8_t>* outline)
{
    // The caller's buffer is cleared only after the glyph has loaded, so a failure leaves its old
    // contents.
    FT_Vector advance;
    FT_GlyphSlot slot = impl_->Load(character, m, &advance);
    if (!slot)
        return false;
    Impl::FillMetrics(slot->outline, advance, metrics);
    outline->clear();
    const FT_Outline& o = slot->outline;
    int first = 0;
    for (int c = 0; c < o.n_contours; ++c) {
        // FreeType stores the index of each contour's last point: ends of 3 and 7 mean points 0 to
        // 3 and 4 to 7. An empty or out-of-range contour is passed over.
        const int last = o.contours[c];
        if (last >= first && last < o.n_points)
            PutContour(*outline, o, first, last);
        first = last + 1;
    }
    return true;
}

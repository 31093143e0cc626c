// The aperture table of the Gerber reader and what a flash, a straight
// stroke and an arc stroke of each standard shape leave in the layout.
#include "core/formats/exchange/OpenGBRState.h"

#include "core/document/Q5Symbol.h"
#include "core/geometry/BooleanFlatten.h"
#include "core/geometry/ConvexHull.h"
#include "core/objects/DpCircle.h"
#include "core/objects/DpPoly.h"
#include "core/objects/DpRect.h"
#include "core/objects/DpRing.h"
#include "core/objects/DpWire.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <numbers>

namespace {

// The range is symmetric: Fits accepts -2147483647 to 2147483647 and turns away -2147483648, so
// that negating an accepted coordinate stays in range.
constexpr int64_t kMax32 = std::numeric_limits<int32_t>::max();
constexpr double kPi = std::numbers::pi;
constexpr int kRingSegments = 144;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Half away from zero; values far beyond any coordinate stay far beyond it
// instead of wrapping.
int64_t Round(double v)
{
    // Written as a negated comparison so that a value that is not a number is caught too. It fails
    // the test, is not below zero either and comes out as +4e18, which Fits rejects later. Without
    // this clamp std::llround would have no defined result for values beyond 64 bits.
    if (!(std::fabs(v) < 4e18))
        return v < 0 ? -static_cast<int64_t>(4e18) : static_cast<int64_t>(4e18);
    return std::llround(v);
}

double Area(const vorclip::Path64& path)
{
    // Sums the cross products of neighbouring points (shoelace rule): positive for a
    // counter-clockwise outline, negative for a clockwise one. The square (0,0) (2,0) (2,2) (0,2)
    // gives 0 + 4 + 4 + 0 = 8, halved to 4. The products are taken as doubles because those of
    // large 64-bit coordinates could overflow an integer.
    double a = 0;
    for (size_t i = 0; i < path.size(); ++i) {
        const vorclip::Point64& p = path[i];
        const vorclip::Point64& q = path[(i + 1) % path.size()];
        a += static_cast<double>(p.x) * static_cast<double>(q.y) - static_cast<double>(q.x) * static_cast<double>(p.y);
    }
    return a / 2;
}

bool Fits(const std::vector<int64_t>& xy)
{
    // The Add methods below call this before they hand coordinates to a record; a shape with one
    // value outside is dropped whole and marks the read as spoiled.
    return std::all_of(xy.begin(), xy.end(), [](int64_t v) { return v >= -kMax32 && v <= kMax32; });
}

// A point at `degrees` on the circle of radius r about (cx, cy), rounded.
void Push(std::vector<int64_t>& xy, int64_t cx, int64_t cy, double r, double degrees)
{
    const double a = degrees * kPi / 180.0;
    xy.push_back(Round(static_cast<double>(cx) + r * std::cos(a)));
    xy.push_back(Round(static_cast<double>(cy) + r * std::sin(a)));
}

void Push(std::vector<int64_t>& xy, int64_t x, int64_t y)
{
    xy.push_back(x);
    xy.push_back(y);
}

// A rectangular hole of half sides ha, hb about (cx, cy), clockwise from
// the middle of its right side, so that it stays open under the non-zero
// rule too.
void PushRectangleHole(std::vector<int64_t>& xy, int64_t cx, int64_t cy, int64_t ha, int64_t hb)
{
    // An outline with a hole is one closed point list: the outer outline returns to its first
    // point, the list jumps to the hole, runs round it the other way and closes back to the start.
    // The jump is thus travelled out and back along nearly the same line and encloses no area of
    // its own. Starting at the middle of the right side keeps it on the horizontal through cy,
    // where the callers' outer outlines start too.
    Push(xy, cx + ha, cy);
    Push(xy, cx + ha, cy - hb);
    Push(xy, cx - ha, cy - hb);
    Push(xy, cx - ha, cy + hb);
    Push(xy, cx + ha, cy + hb);
    Push(xy, cx + ha, cy);
}

} // namespace

// ---------------------------------------------------------------- definitions

void TOpenGBR::ReadApertureDefinition(const char* p, const char* end)
{
    TState& s = *state_;
    // Cleared first, so that a block without a D after the blanks leaves 0 behind. Once the number
    // is read it becomes the operation, even if the rest of the block defines no aperture.
    s.operation = 0;
    while (p < end && *p == ' ')
        ++p;
    if (p >= end || *p != 'D')
        return;
    ++p;
    while (p < end && *p == ' ')
        ++p;
    int64_t number = 0;
    bool any = false;
    bool ok = true;
    while (p < end && IsDigit(*p)) {
        any = true;
        // After the number passes the 32-bit range the remaining digits are skipped without being
        // added, so the 64-bit accumulator cannot overflow however many follow.
        if (ok) {
            number = number * 10 + (*p - '0');
            ok = number <= kMax32;
        }
        ++p;
    }
    if (!ok) {
        Spoil();
        return;
    }
    s.operation = static_cast<int>(number);
    if (!any)
        return;
    while (p < end && *p == ' ')
        ++p;
    if (p >= end)
        return;
    const char* const nameStart = p;
    while (p < end && *p != ',')
        ++p;
    std::string name(nameStart, p);
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    // Parameters: decimals separated by X (a macro's may be negative).
    std::vector<double> v;
    bool bad = false;
    if (p < end) {
        ++p;
        for (;;) {
            while (p < end && *p == ' ')
                ++p;
            // The sign is stepped over by hand because std::from_chars does not accept a leading
            // plus; a minus is applied from *p when the value is stored.
            const char* q = p;
            if (q < end && (*q == '+' || *q == '-'))
                ++q;
            double value = 0;
            const auto r = std::from_chars(q, end, value);
            // An out-of-range result still consumes its digits, and text such as "inf" or "nan"
            // parses without an error. Both therefore set `bad` and store 0, and the definition is
            // refused below once all parameters are read.
            if (r.ec == std::errc::result_out_of_range || (r.ec == std::errc() && !std::isfinite(value))) {
                bad = true;
                value = 0;
            }
            if (r.ec == std::errc() || r.ec == std::errc::result_out_of_range) {
                v.push_back(p < end && *p == '-' ? -value : value);
                p = r.ptr;
            } else {
                // An empty or unreadable field counts as 0 so that later ones keep their position:
                // "0.1XX0.05" gives 0.1, 0, 0.05. The skip to the next X also drops whatever
                // follows a number in its field.
                v.push_back(0);
            }
            while (p < end && *p != 'X' && *p != 'x')
                ++p;
            if (p >= end)
                break;
            ++p;
        }
    }
    const int32_t d = static_cast<int32_t>(number);
    int macro = -1;
    // Searched from the back, so that of several macros with one name the one defined last is
    // used.
    for (size_t k = macros_.size(); k-- > 0;)
        if (macros_[k].Name == name) {
            macro = static_cast<int>(k);
            break;
        }
    const bool standard = name.size() == 1 && (name[0] == 'C' || name[0] == 'O' || name[0] == 'P' ||
                                                name[0] == 'R' || name[0] == 'T');
    if (macro < 0 && !standard) {
        Unsupported("apertures of undefined macros");
        return;
    }
    // Sizes that are no number or below zero define nothing: a flash with
    // such an aperture would draw nonsense.
    if (standard) {
        // Missing parameters become 0, which the flashes read as "no hole", and the checks below
        // can index all five. A macro's list keeps the length the file gave it.
        v.resize(std::max<size_t>(v.size(), 5));
        // For a polygon the second value is the vertex count, judged separately below, and the
        // third a rotation, which may be negative. Only its diameter and hole sizes must not be
        // below zero.
        const int sizes = name[0] == 'P' ? 1 : 5;
        for (int k = 0; k < sizes; ++k)
            bad = bad || v[static_cast<size_t>(k)] < 0;
        if (name[0] == 'P')
            bad = bad || v[3] < 0 || v[4] < 0;
    }
    if (bad) {
        // Remembered so that later flashes and strokes with this number do not also list it as a
        // missing aperture.
        badApertures_.insert(d);
        Notice("size", "The aperture D" + std::to_string(d) +
                           " has a size that is not a number, infinite or below zero; it was not defined.");
        return;
    }
    // The format knows polygons of 3 to 12 vertices: fewer draw nothing, a
    // great many are a circle.
    if (standard && name[0] == 'P' && !(v[1] >= kMinVertices && v[1] < kMaxVertices + 1)) {
        // The buffer holds the longest whole number a double can give, 309 digits. The count is
        // cut to a whole number as in Flash: 2.9 is reported as 2, while 7200.5 gets no notice
        // because it is drawn with 7200 vertices anyway.
        char count[400];
        const auto written = std::to_chars(count, count + sizeof count, std::trunc(v[1]), std::chars_format::fixed, 0);
        const std::string vertices = written.ec == std::errc() ? std::string(count, written.ptr) : "too many";
        if (v[1] < kMinVertices)
            Notice("few vertices", "The polygon aperture D" + std::to_string(d) + " has " + vertices +
                                       " vertices; its flashes draw nothing.");
        else
            Notice("many vertices", "The polygon aperture D" + std::to_string(d) + " has " + vertices +
                                        " vertices; its flashes are drawn with " + std::to_string(kMaxVertices) +
                                        " vertices.");
    }
    // A valid definition lifts the mark left by an earlier bad one of the same number.
    badApertures_.erase(d);
    // A one-letter standard name keeps its standard shape even if a macro bears the same name. The
    // five sizes are copied here, before the parameter list is moved into the aperture below.
    const int at = GbrAddAperture(d, standard ? name[0] : 'M', v.size() > 0 ? v[0] : 0, v.size() > 1 ? v[1] : 0,
                                  v.size() > 2 ? v[2] : 0, v.size() > 3 ? v[3] : 0, v.size() > 4 ? v[4] : 0);
    apertures_[static_cast<size_t>(at)].Inch = s.inch;
    if (macro >= 0) {
        apertures_[static_cast<size_t>(at)].Macro = macro;
        apertures_[static_cast<size_t>(at)].Params = std::move(v);
    }
}

// ---------------------------------------------------------------- sizes

double TOpenGBR::StrokeScale() const
{
    // These interpolation codes enlarge or shrink the aperture itself. Through Half the factor
    // reaches flashes as well as strokes: under code 11 an aperture is drawn at a tenth of its
    // size.
    switch (state_->interpolation) {
    case 10: return 10;
    case 11: return 0.1;
    case 12: return 0.01;
    case 60: return 100;
    default: return 1;
    }
}

double TOpenGBR::UnitFactor() const
{
    // The unit in force now; UnitOf gives the one in force when the aperture was defined, and the
    // two differ once the file changes its unit in between.
    return state_->inch ? 25.4 : 1.0;
}

double TOpenGBR::UnitOf(const GbrAperture& a) const
{
    return a.Inch ? 25.4 : 1.0;
}

int64_t TOpenGBR::Half(double p) const
{
    // Half of a full size p in nanometres: a millimetre has 1000000, hence 500000. A size of 0.01
    // inch gives 0.01 * 25.4 * 500000 = 127000. The result depends on unit_, so a caller must set
    // that from the aperture it draws before calling this.
    return Round(p * StrokeScale() * unit_ * 500000.0);
}

// ---------------------------------------------------------------- flashes

void TOpenGBR::Flash(int64_t cx, int64_t cy)
{
    const GbrAperture* a = FindAperture(state_->aperture);
    if (!a) {
        if (!badApertures_.count(state_->aperture))
            missing_.insert(state_->aperture);
        return;
    }
    // Must come before the first use of Half or of the scale `sk`, which would otherwise still
    // work in the unit of the aperture drawn before.
    unit_ = UnitOf(*a);
    if (a->Shape == 'M') {
        vorclip::Paths64 paths;
        if (!MacroShape(*a, cx, cy, paths))
            return;
        // Once shapes are kept as area, or when the load parameters change the aperture, the macro
        // goes on as outlines; the stored polygons below are untransformed and serve only the
        // plain case.
        if (LoadTransformed() || NeedsArea()) {
            LoadTransform(paths, cx, cy);
            AddPaths(paths);
            return;
        }
        // Its polygons are made once too: each flash places a copy.
        TMacroShape& made = macroShapes_[a->Number];
        // The pieces lie about the origin, so their polygons do not depend on the flash position
        // and the union runs once per made shape. The tree keeps track of which hole belongs to
        // which outline while they are turned into single point lists.
        if (!made.flatMade) {
            for (const vorclip::Paths64& piece : made.pieces) {
                vorclip::PolyTree64 tree;
                vorclip::BooleanOp(vorclip::ClipType::Union, vorclip::FillRule::Positive, piece, {}, tree);
                vorclip::Paths64 some;
                PolyTreeToVorantPaths(tree, some);
                made.flat.insert(made.flat.end(), some.begin(), some.end());
            }
            made.flatMade = true;
        }
        for (const vorclip::Path64& path : made.flat) {
            std::vector<int64_t> xy;
            xy.reserve(2 * path.size());
            for (const vorclip::Point64& q : path) {
                xy.push_back(cx + q.x);
                xy.push_back(cy + q.y);
            }
            AddPolygon(xy);
        }
        return;
    }
    if (LoadTransformed() && !capture_) {
        // The shape as outlines, mirrored, turned and scaled about its
        // centre.
        vorclip::Paths64 paths;
        // Flash calls itself once with the capture set: the records of the standard shape are then
        // gathered as outlines instead of being stored. The set pointer also keeps the inner call
        // out of this branch, which would otherwise recurse without end.
        capture_ = &paths;
        Flash(cx, cy);
        // Reset before AddPaths, so that the transformed outlines go to the layout or the canvas
        // and not back into `paths`.
        capture_ = nullptr;
        LoadTransform(paths, cx, cy);
        AddPaths(paths);
        return;
    }
    const double* p = a->P;
    const double sk = StrokeScale() * unit_;
    std::vector<int64_t> xy;
    switch (a->Shape) {
    case 'C': {
        const int64_t r = Half(p[0]);
        // The first parameter is the diameter, the second and third the sides of the hole. With
        // only the second given the hole is round.
        if (p[1] <= 0) {
            AddCircle(cx, cy, r);
        } else if (p[2] <= 0) {
            // The middle radius is a quarter of the sum of both diameters and the width half their
            // difference. In millimetres, 2 with a hole of 1 gives 3 * 250000 = 750000 and 1 *
            // 500000 = 500000, a ring from 500000 to 1000000 nanometres. A hole as large as the
            // disc leaves nothing to draw.
            if (p[0] > p[1])
                AddRing(cx, cy, Round((p[0] + p[1]) * sk * 250000.0), Round((p[0] - p[1]) * sk * 500000.0));
        } else {
            const int64_t ha = Half(p[1]), hb = Half(p[2]);
            Push(xy, cx + r, cy);
            for (int d = 5; d <= 355; d += 5)
                Push(xy, cx, cy, static_cast<double>(r), d);
            // The start point is repeated to close the outer outline before the jump to the hole.
            Push(xy, cx + r, cy);
            PushRectangleHole(xy, cx, cy, ha, hb);
            AddPolygon(xy);
        }
        break;
    }
    case 'R': {
        const int64_t hx = Half(p[0]), hy = Half(p[1]);
        if (p[2] <= 0) {
            AddRectangle(cx - hx, cy - hy, cx + hx, cy + hy);
            break;
        }
        // Begins at the middle of the right side instead of a corner, so that the jump to either
        // kind of hole runs straight along cy.
        Push(xy, cx + hx, cy);
        Push(xy, cx + hx, cy + hy);
        Push(xy, cx - hx, cy + hy);
        Push(xy, cx - hx, cy - hy);
        Push(xy, cx + hx, cy - hy);
        Push(xy, cx + hx, cy);
        if (p[3] <= 0) {
            const int64_t q = Half(p[2]);
            Push(xy, cx + q, cy);
            // Falling angles run the hole clockwise, against the counter-clockwise outer outline.
            for (int d = -5; d >= -355; d -= 5)
                Push(xy, cx, cy, static_cast<double>(q), d);
            Push(xy, cx + q, cy);
        } else {
            const int64_t ha = Half(p[2]), hb = Half(p[3]);
            PushRectangleHole(xy, cx, cy, ha, hb);
        }
        AddPolygon(xy);
        break;
    }
    case 'O': {
        const int64_t gx = Half(p[0]), gy = Half(p[1]);
        const bool upright = gx < gy;
        if (p[2] <= 0) {
            // The round ends of the wire add half its width, so its line is shortened by that
            // much. With half sides 1 and 3 the line runs from -2 to 2 at width 2, and the ends
            // reach -3 and 3. Equal sides give two equal points, which AddWire turns into a
            // circle.
            if (upright)
                AddWire({cx, cy - (gy - gx), cx, cy + (gy - gx)}, 2 * gx);
            else
                AddWire({cx - (gx - gy), cy, cx + (gx - gy), cy}, 2 * gy);
            break;
        }
        if (upright) {
            const int64_t c = gy - gx;
            Push(xy, cx + gx, cy);
            Push(xy, cx + gx, cy + c);
            for (int d = 10; d <= 170; d += 10)
                Push(xy, cx, cy + c, static_cast<double>(gx), d);
            Push(xy, cx - gx, cy + c);
            Push(xy, cx - gx, cy - c);
            for (int d = 190; d <= 350; d += 10)
                Push(xy, cx, cy - c, static_cast<double>(gx), d);
            Push(xy, cx + gx, cy - c);
            Push(xy, cx + gx, cy);
        } else {
            const int64_t c = gx - gy;
            // A lying obround starts at the middle of its top side, an upright one at the middle
            // of its right side: there the outline is straight, and the hole below begins on the
            // same axis.
            Push(xy, cx, cy + gy);
            Push(xy, cx - c, cy + gy);
            for (int d = 100; d <= 260; d += 10)
                Push(xy, cx - c, cy, static_cast<double>(gy), d);
            Push(xy, cx - c, cy - gy);
            Push(xy, cx + c, cy - gy);
            for (int d = -80; d <= 80; d += 10)
                Push(xy, cx + c, cy, static_cast<double>(gy), d);
            Push(xy, cx + c, cy + gy);
            Push(xy, cx, cy + gy);
        }
        if (p[3] > 0) {
            const int64_t ha = Half(p[2]), hb = Half(p[3]);
            if (upright) {
                PushRectangleHole(xy, cx, cy, ha, hb);
            } else {
                // Clockwise like PushRectangleHole, but from the middle of the top side to match
                // the start of the lying outline.
                Push(xy, cx, cy + hb);
                Push(xy, cx + ha, cy + hb);
                Push(xy, cx + ha, cy - hb);
                Push(xy, cx - ha, cy - hb);
                Push(xy, cx - ha, cy + hb);
                Push(xy, cx, cy + hb);
            }
        } else {
            const double q = p[2] * sk * 500000.0;
            // The angle at which the outer outline started, so that the jump to the round hole is
            // a straight line towards the centre.
            const int first = upright ? 0 : 90;
            Push(xy, cx, cy, q, first);
            for (int k = 1; k <= 35; ++k)
                Push(xy, cx, cy, q, first - 10 * k);
            Push(xy, cx, cy, q, first);
        }
        AddPolygon(xy);
        break;
    }
    case 'P': {
        if (!(p[1] >= kMinVertices))
            break;
        // The limit is applied while the count is still a double, as converting a huge one to int
        // would be undefined. Fractions are cut off: 6.7 gives 6 vertices.
        const int n = static_cast<int>(std::min(p[1], static_cast<double>(kMaxVertices)));
        const double r = static_cast<double>(Half(p[0]));
        // Whole turns are taken out before the vertex angles are added, which would lose their
        // precision beside a very large rotation.
        const double rotation = std::isfinite(p[2]) ? std::fmod(p[2], 360.0) : 0.0;
        for (int j = 0; j < n; ++j)
            Push(xy, cx, cy, r, rotation + 360.0 * j / n);
        if (p[3] > 0) {
            // The outline is closed by hand only when a hole follows; without one the polygon is
            // passed on without a repeated point.
            xy.push_back(xy[0]);
            xy.push_back(xy[1]);
            if (p[4] <= 0) {
                const double q = p[3] * sk * 500000.0;
                Push(xy, cx, cy, q, rotation);
                for (int k = 1; k <= 35; ++k)
                    Push(xy, cx, cy, q, rotation - 10 * k);
                Push(xy, cx, cy, q, rotation);
            } else {
                const int64_t ha = Half(p[3]), hb = Half(p[4]);
                // Clockwise from the corner on the side of vertex 0.
                const int64_t corners[8] = {ha, hb, ha, -hb, -ha, -hb, -ha, hb};
                // The jump from vertex 0 must reach the hole without crossing it, so it goes to
                // the corner in the same quadrant. At rotation 0 vertex 0 is (cx + r, cy), which
                // counts as right and up: start is 0 and the corners follow as (ha, hb), (ha,
                // -hb), (-ha, -hb), (-ha, hb) and (ha, hb) again to close.
                const bool right = xy[0] >= cx, up = xy[1] >= cy;
                const int start = right ? (up ? 0 : 1) : (up ? 3 : 2);
                for (int k = 0; k <= 4; ++k) {
                    const int c = (start + k) % 4;
                    Push(xy, cx + corners[2 * c], cy + corners[2 * c + 1]);
                }
            }
        }
        AddPolygon(xy);
        break;
    }
    default: break;
    }
}

// ---------------------------------------------------------------- strokes

void TOpenGBR::Stroke(int64_t x0, int64_t y0, int64_t x1, int64_t y1, bool sameX, bool sameY)
{
    const GbrAperture* a = FindAperture(state_->aperture);
    if (!a) {
        if (!badApertures_.count(state_->aperture))
            missing_.insert(state_->aperture);
        return;
    }
    unit_ = UnitOf(*a);
    const double* p = a->P;
    // The shortcuts for rectangles and obrounds below rely on sides parallel to the axes, which a
    // load rotation breaks, so under a load transform these shapes are swept as outlines.
    if (a->Shape == 'M' || ((a->Shape == 'R' || a->Shape == 'O') && LoadTransformed())) {
        // The aperture's outline, as the load parameters turn it, swept
        // from start to end.
        vorclip::Paths64 outline;
        // ApertureOutline has already applied the load transform; only a macro's outline still
        // needs it. It is made at the origin because SweptStroke moves it along the path itself.
        if (a->Shape != 'M')
            outline = {ApertureOutline(*a)};
        else if (MacroShape(*a, 0, 0, outline))
            LoadTransform(outline, 0, 0);
        SweptStroke(outline, {x0, y0, x1, y1});
        return;
    }
    switch (a->Shape) {
    case 'C':
    case 'P':
        // A polygon is stroked like a circle of its outer diameter. Mirroring and rotation do not
        // change a round stroke, so only the load scale enters. Rounding the half width and
        // doubling it keeps the width even, and thus the radius a whole number of nanometres.
        AddWire({x0, y0, x1, y1}, 2 * Round(p[0] * StrokeScale() * unit_ * loadScale_ * 500000.0));
        break;
    case 'R': {
        const int64_t hx = Half(p[0]), hy = Half(p[1]);
        // A rectangle moved along an axis covers a rectangle again, so these two cases need no
        // polygon.
        if (sameX) {
            AddRectangle(x0 - hx, std::min(y0, y1) - hy, x0 + hx, std::max(y0, y1) + hy);
        } else if (sameY) {
            AddRectangle(std::min(x0, x1) - hx, y0 - hy, std::max(x0, x1) + hx, y0 + hy);
        } else {
            std::vector<int64_t> corners;
            for (const auto& [x, y] : {std::pair{x0, y0}, std::pair{x1, y1}})
                for (const int sx : {-1, 1})
                    for (const int sy : {-1, 1})
                        Push(corners, x + sx * hx, y + sy * hy);
            // The rectangle is convex, so what it covers on a straight slanted move is exactly the
            // hull of its corners at both ends.
            AddPolygon(ConvexHull(corners));
        }
        break;
    }
    case 'O': {
        const int64_t gx = Half(p[0]), gy = Half(p[1]);
        const int64_t w = 2 * std::min(gx, gy);
        // The distance from the aperture's centre to the centre of each round end. With equal
        // sides it is 0 and the obround is a circle, whose stroke is a plain wire.
        const int64_t c = gx >= gy ? gx - gy : gy - gx;
        if (c == 0) {
            AddWire({x0, y0, x1, y1}, w);
            break;
        }
        const int64_t ox = gx >= gy ? c : 0, oy = gx >= gy ? 0 : c;
        // A closed loop through the round-end centres: both at the start, both at the end, then
        // back to the first. The wire along it rounds the rim, and the first four points are the
        // polygon that fills the middle. For a move along the long axis that polygon has no area
        // and AddPolygon drops it.
        const std::vector<int64_t> path = {x0 - ox, y0 - oy, x0 + ox, y0 + oy, x1 + ox,
                                           y1 + oy, x1 - ox, y1 - oy, x0 - ox, y0 - oy};
        AddWire(path, w);
        // The wire leaves the middle open once the long axis passes the width.
        if (c > std::min(gx, gy))
            AddPolygon(std::vector<int64_t>(path.begin(), path.begin() + 8));
        break;
    }
    default: break;
    }
}

void TOpenGBR::ArcStroke(const std::vector<int64_t>& xy)
{
    const GbrAperture* a = FindAperture(state_->aperture);
    if (!a) {
        if (!badApertures_.count(state_->aperture))
            missing_.insert(state_->aperture);
        return;
    }
    unit_ = UnitOf(*a);
    const double k = unit_;
    if (a->Shape == 'C' || a->Shape == 'P') {
        // The points already follow the arc as short straight pieces, so a round aperture needs
        // just one wire through them.
        AddWire(xy, 2 * Round(a->P[0] * k * loadScale_ * 500000.0));
    } else if (a->Shape == 'O' || a->Shape == 'R') {
        // The aperture does not turn along the arc: its outline sweeps it.
        SweptStroke({ApertureOutline(*a)}, xy);
    } else if (a->Shape == 'M') {
        vorclip::Paths64 outline;
        if (MacroShape(*a, 0, 0, outline)) {
            LoadTransform(outline, 0, 0);
            SweptStroke(outline, xy);
        }
    } else {
        AddWire(xy, 2000);
    }
}

// ---------------------------------------------------------------- records

void TOpenGBR::AddRectangle(int64_t x1, int64_t y1, int64_t x2, int64_t y2)
{
    if (!Fits({x1, y1, x2, y2})) {
        spoiled_ = true;
        return;
    }
    // A side that rounds to nothing covers no area, so no record is made and the read is not
    // spoiled.
    if (x1 == x2 || y1 == y2)
        return;
    auto* r = static_cast<TDpRect*>(scratch_.Pt_obj(3 + 4));
    if (!r) {
        error_ = true;
        stopText_ = kGbrOutOfMemory;
        return;
    }
    // The last argument is the point count of the shape: 4 here, 1 for a circle, n for polygons
    // and wires, and the segment count for a ring.
    AddObjectTo(current_, vorrec::Build([&] {
        r->Assign(static_cast<double>(x1), static_cast<double>(y1), static_cast<double>(x2), static_cast<double>(y2),
                  layer_);
        return r;
    }), 4);
}

void TOpenGBR::AddPolygon(const std::vector<int64_t>& xy)
{
    const size_t n = xy.size() / 2;
    if (n < 3)
        return;
    if (!Fits(xy)) {
        spoiled_ = true;
        return;
    }
    // No area: nothing a photoplotter would expose.
    double area = 0;
    // Twice the signed area, left unhalved because it is only compared with 0. Outlines folded
    // onto a line, such as those of a slanted or lengthwise move without width, end here.
    for (size_t i = 0; i < n; ++i) {
        const size_t j = (i + 1) % n;
        area += static_cast<double>(xy[2 * i]) * static_cast<double>(xy[2 * j + 1]) -
                static_cast<double>(xy[2 * j]) * static_cast<double>(xy[2 * i + 1]);
    }
    if (area == 0)
        return;
    // Keeps twice the point count, plus some room, within a signed 32-bit number before the record
    // length is worked out from it.
    if (n > 0x7fffffff / 2 - 8) {
        spoiled_ = true;
        return;
    }
    auto* r = static_cast<TDpPoly*>(scratch_.Pt_obj(TDpPoly::RecordLength(static_cast<unsigned>(n))));
    if (!r) {
        error_ = true;
        stopText_ = kGbrOutOfMemory;
        return;
    }
    // The narrowing loses nothing, as Fits has already bounded each value to the 32-bit range.
    std::vector<int32_t> points(xy.begin(), xy.end());
    AddObjectTo(current_, vorrec::Build([&] {
        r->Assign(points.data(), static_cast<unsigned>(n), layer_);
        return r;
    }), n);
}

void TOpenGBR::AddWire(const std::vector<int64_t>& in, int64_t width)
{
    if (!Fits(in) || std::llabs(width) > kMax32) {
        spoiled_ = true;
        return;
    }
    width = std::llabs(width);
    std::vector<double> xy;
    xy.reserve(in.size());
    for (size_t k = 0; k + 1 < in.size(); k += 2) {
        const size_t m = xy.size();
        // Drops points that repeat the one before, so that each segment of the wire has a length.
        // A later return to an earlier point stays: the closed loop of an obround stroke needs it.
        if (m >= 2 && xy[m - 2] == static_cast<double>(in[k]) && xy[m - 1] == static_cast<double>(in[k + 1]))
            continue;
        xy.push_back(static_cast<double>(in[k]));
        xy.push_back(static_cast<double>(in[k + 1]));
    }
    // A stroke that does not move leaves the round end's dot.
    if (xy.size() < 4) {
        if (!xy.empty())
            AddCircle(static_cast<int64_t>(xy[0]), static_cast<int64_t>(xy[1]), width / 2);
        return;
    }
    const unsigned n = static_cast<unsigned>(xy.size() / 2);
    auto* w = static_cast<TDpWire*>(scratch_.Pt_obj(TDpWire::MaxRecordLength(n)));
    if (!w) {
        error_ = true;
        stopText_ = kGbrOutOfMemory;
        return;
    }
    AddObjectTo(current_, vorrec::Build([&] {
        w->Assign(xy.data(), n, static_cast<double>(width), 0, layer_);
        return w;
    }), n);
}

void TOpenGBR::AddCircle(int64_t cx, int64_t cy, int64_t r)
{
    if (!Fits({cx, cy, r})) {
        spoiled_ = true;
        return;
    }
    // A radius that rounds to 0 draws nothing; it is tested after the range so that a position out
    // of range still spoils the read.
    if (r <= 0)
        return;
    auto* c = static_cast<TDpCircle*>(scratch_.Pt_obj(8));
    if (!c) {
        error_ = true;
        stopText_ = kGbrOutOfMemory;
        return;
    }
    AddObjectTo(current_, vorrec::Build([&] {
        c->Assign(static_cast<double>(cx), static_cast<double>(cy), static_cast<double>(r), layer_);
        return c;
    }), 1);
}

void TOpenGBR::AddRing(int64_t cx, int64_t cy, int64_t midRadius, int64_t width)
{
    // The ring is described by its centre and a point straight above it on the middle circle, so
    // that point must fit the range as well.
    if (!Fits({cx, cy, cy + midRadius, midRadius, width})) {
        spoiled_ = true;
        return;
    }
    if (midRadius <= 0 || width <= 0)
        return;
    auto* r = static_cast<TDpRing*>(scratch_.Pt_obj(12));
    if (!r) {
        error_ = true;
        stopText_ = kGbrOutOfMemory;
        return;
    }
    AddObjectTo(current_, vorrec::Build([&] {
        // Assign may refuse the values; the null result then hands the failure to AddObjectTo in
        // place of a record.
        return r->Assign(static_cast<double>(cx), static_cast<double>(cy), static_cast<double>(cx),
                         static_cast<double>(cy + midRadius), static_cast<double>(width), kRingSegments, layer_)
                   ? r
                   : nullptr;
    }), kRingSegments);
}

// ---------------------------------------------------------------- swept strokes

bool TOpenGBR::LoadTransformed() const
{
    // Exact comparisons are enough, because the neutral values 0 and 1 are assigned as such and
    // are not the outcome of a calculation.
    return loadMirrorX_ || loadMirrorY_ || loadRotation_ != 0 || loadScale_ != 1;
}

void TOpenGBR::LoadTransform(vorclip::Paths64& paths, int64_t cx, int64_t cy) const
{
    if (!LoadTransformed())
        return;
    // Each point is mirrored first, then turned counter-clockwise and scaled, all about (cx, cy).
    // With mirroring in x, 90 degrees and factor 2, the offset (10, 0) becomes (-10, 0) and then
    // (0, -20). Swapping mirror and rotation would give (0, 20).
    const double c = std::cos(loadRotation_ * kPi / 180), s = std::sin(loadRotation_ * kPi / 180);
    for (vorclip::Path64& path : paths) {
        for (vorclip::Point64& q : path) {
            double u = static_cast<double>(q.x - cx), v = static_cast<double>(q.y - cy);
            if (loadMirrorX_)
                u = -u;
            if (loadMirrorY_)
                v = -v;
            // Held in its own variable because the next line still needs the unturned u.
            const double w = (u * c - v * s) * loadScale_;
            v = (u * s + v * c) * loadScale_;
            q.x = cx + Round(w);
            q.y = cy + Round(v);
        }
        // A single mirror turns outlines the other way round.
        if (loadMirrorX_ != loadMirrorY_)
            std::reverse(path.begin(), path.end());
    }
}

void TOpenGBR::ReadLoadParameter(const char* p, const char* end)
{
    // p at the letter after L: M (mirroring N, X, Y or XY), R (degrees
    // counter-clockwise) or S (factor).
    const char code = *p++;
    while (p < end && *p == ' ')
        ++p;
    if (code == 'M') {
        // Each mirror parameter replaces the one before: N, or no letter at all, switches both
        // axes off, and XY in either order sets both.
        loadMirrorX_ = loadMirrorY_ = false;
        for (; p < end; ++p) {
            loadMirrorX_ = loadMirrorX_ || *p == 'X';
            loadMirrorY_ = loadMirrorY_ || *p == 'Y';
        }
    } else if (code == 'R') {
        const double degrees = ReadGbrDecimal(p, end);
        loadRotation_ = std::fmod(degrees, 360.0);
    } else if (code == 'S') {
        const double factor = ReadGbrDecimal(p, end);
        // Zero, negative factors and those from 10000 up fall back to 1, so the scale can neither
        // collapse nor turn an aperture inside out.
        loadScale_ = factor > 0 && factor < 1e4 ? factor : 1;
    }
}

vorclip::Path64 TOpenGBR::ApertureOutline(const GbrAperture& a) const
{
    const int64_t gx = Half(a.P[0]), gy = Half(a.P[1]);
    vorclip::Path64 path;
    if (a.Shape == 'R') {
        // Counter-clockwise, as the positive fill rule in SweptStroke needs; LoadTransform
        // restores this direction after a single mirror.
        path = {{-gx, -gy}, {gx, -gy}, {gx, gy}, {-gx, gy}};
        vorclip::Paths64 turned = {path};
        LoadTransform(turned, 0, 0);
        return turned[0];
    }
    // An obround: two half circles joined along the long side.
    const bool upright = gx < gy;
    const double r = static_cast<double>(std::min(gx, gy));
    const int64_t c = upright ? gy - gx : gx - gy;
    const int steps = 36;
    for (int half = 0; half < 2; ++half) {
        // Upright, the first half circle runs from 0 to 180 degrees about (0, c) and the second
        // from 180 to 360 about (0, -c). Lying, they run from -90 to 90 about (c, 0) and from 90
        // to 270 about (-c, 0). The straight sides arise from the step between the halves and from
        // closing the path.
        const double start = (upright ? 0.0 : -90.0) + 180.0 * half;
        const int64_t ox = upright ? 0 : (half == 0 ? c : -c), oy = upright ? (half == 0 ? c : -c) : 0;
        for (int k = 0; k <= steps; ++k) {
            const double angle = (start + 180.0 * k / steps) * kPi / 180.0;
            path.push_back({ox + Round(r * std::cos(angle)), oy + Round(r * std::sin(angle))});
        }
    }
    vorclip::Paths64 turned = {path};
    LoadTransform(turned, 0, 0);
    return turned[0];
}

void TOpenGBR::SweptStroke(const vorclip::Paths64& outline, const std::vector<int64_t>& xy)
{
    // The area the outline covers on its way along each segment: the
    // outline at both ends and what each of its edges sweeps, so that
    // shapes with dents or holes sweep right too.
    vorclip::Paths64 pieces;
    auto at = [&](size_t k) {
        vorclip::Paths64 moved = outline;
        for (vorclip::Path64& path : moved)
            for (vorclip::Point64& q : path) {
                q.x += xy[k];
                q.y += xy[k + 1];
            }
        pieces.insert(pieces.end(), moved.begin(), moved.end());
    };
    if (xy.size() < 2)
        return;
    // The copy at the start is laid down before the loop, so a stroke that does not move still
    // leaves one aperture shape.
    at(0);
    for (size_t k = 0; k + 3 < xy.size(); k += 2) {
        const int64_t dx = xy[k + 2] - xy[k], dy = xy[k + 3] - xy[k + 1];
        if (dx == 0 && dy == 0)
            continue;
        at(k + 2);
        for (const vorclip::Path64& path : outline)
            for (size_t i = 0; i < path.size(); ++i) {
                const vorclip::Point64& u = path[i];
                const vorclip::Point64& v = path[(i + 1) % path.size()];
                // The parallelogram one edge covers when moved by (dx, dy): the edge at the start,
                // then the same edge at the end in reverse.
                vorclip::Path64 quad = {{xy[k] + u.x, xy[k + 1] + u.y},
                                        {xy[k] + v.x, xy[k + 1] + v.y},
                                        {xy[k] + v.x + dx, xy[k + 1] + v.y + dy},
                                        {xy[k] + u.x + dx, xy[k + 1] + u.y + dy}};
                const double area = Area(quad);
                // An edge parallel to the move sweeps no area.
                if (area == 0)
                    continue;
                // All of these must count as positive. A clockwise one would cancel the outlines
                // it overlaps under the fill rule below and tear gaps into the stroke.
                if (area < 0)
                    std::reverse(quad.begin(), quad.end());
                pieces.push_back(std::move(quad));
            }
    }
    vorclip::Paths64 merged;
    // A hole's clockwise outline cancels its surrounding outline to 0 and stays open, unless an
    // edge sweeps across it and adds 1. So a hole survives only where no part of the moving
    // aperture passes.
    vorclip::BooleanOp(vorclip::ClipType::Union, vorclip::FillRule::Positive, pieces, {}, merged);
    AddPaths(merged);
}

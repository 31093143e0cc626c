// The parts of the Gerber reader that work on area: aperture macros, clear
// polarity, knockout, negative images, the image transforms of the older
// parameters, and include files.
#include "core/formats/exchange/OpenGBRState.h"

#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/formats/stream/FormatHost.h"
#include "core/formats/stream/VorFile.h"
#include "core/geometry/BooleanFlatten.h"
#include "core/objects/DpPoly.h"
#include "core/objects/DpSymbol.h"
#include "core/objects/VorMatrix.h"
#include "core/objects/VorObject.h"

#include <QString>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <iterator>
#include <limits>
#include <numbers>
#include <sys/stat.h>

namespace {

constexpr double kPi = std::numbers::pi;
// Clear shapes near one shape that are cut from it in one clipping call.
constexpr size_t kFewClear = 16;

double Area(const vorclip::Path64& path)
{
    double a = 0;
    const size_t n = path.size();
    for (size_t i = 0; i < n; ++i) {
        const vorclip::Point64& p = path[i];
        const vorclip::Point64& q = path[(i + 1) % n];
        a += static_cast<double>(p.x) * static_cast<double>(q.y) - static_cast<double>(q.x) * static_cast<double>(p.y);
    }
    return a / 2;
}

bool Overlap(const int64_t* a, const int64_t* b)
{
    return a[0] <= b[2] && b[0] <= a[2] && a[1] <= b[3] && b[1] <= a[3];
}

void Orient(vorclip::Path64& path, bool counterClockwise)
{
    if ((Area(path) > 0) != counterClockwise)
        std::reverse(path.begin(), path.end());
}

// Expression parser of macro statements: + - x X / with brackets, unary
// signs, decimals and $n.
class TExpression {
public:
    TExpression(const std::string& t, const std::vector<double>& vars, GbrSubstitutions* substituted)
        : t_(t), vars_(vars), substituted_(substituted)
    {
    }
    bool Parse(double& value)
    {
        value = Sum();
        return ok_ && at_ == t_.size() && std::isfinite(value);
    }

private:
    double Sum()
    {
        double v = Product();
        while (ok_ && at_ < t_.size() && (t_[at_] == '+' || t_[at_] == '-')) {
            const char op = t_[at_++];
            const double w = Product();
            v = op == '+' ? v + w : v - w;
        }
        return v;
    }
    double Product()
    {
        double v = Unary();
        while (ok_ && at_ < t_.size() && (t_[at_] == 'x' || t_[at_] == 'X' || t_[at_] == '/')) {
            const char op = t_[at_++];
            const double w = Unary();
            if (op == '/' && w == 0 && substituted_)
                substituted_->division = true;
            v = op == '/' ? (w == 0 ? 0 : v / w) : v * w;
        }
        return v;
    }
    double Unary()
    {
        // A run of signs of any length, counted rather than recursed into.
        bool negative = false;
        for (; at_ < t_.size() && (t_[at_] == '+' || t_[at_] == '-'); ++at_)
            negative ^= t_[at_] == '-';
        const double v = Primary();
        return negative ? -v : v;
    }
    double Primary()
    {
        if (++depth_ > 100 || at_ >= t_.size()) {
            ok_ = false;
            return 0;
        }
        double v = 0;
        if (t_[at_] == '(') {
            ++at_;
            v = Sum();
            if (at_ < t_.size() && t_[at_] == ')')
                ++at_;
            else
                ok_ = false;
        } else if (t_[at_] == '$') {
            ++at_;
            size_t n = 0;
            const auto r = std::from_chars(t_.data() + at_, t_.data() + t_.size(), n);
            // $0 names no variable.
            if (r.ec != std::errc() || n == 0) {
                ok_ = false;
                return 0;
            }
            at_ = static_cast<size_t>(r.ptr - t_.data());
            const bool known = n <= vars_.size() && !std::isnan(vars_[n - 1]);
            v = known ? vars_[n - 1] : 0;
            if (!known && substituted_ && !substituted_->variable)
                substituted_->variable = n;
        } else {
            const auto r = std::from_chars(t_.data() + at_, t_.data() + t_.size(), v, std::chars_format::fixed);
            if (r.ec != std::errc()) {
                ok_ = false;
                return 0;
            }
            at_ = static_cast<size_t>(r.ptr - t_.data());
        }
        --depth_;
        return v;
    }

    const std::string& t_;
    const std::vector<double>& vars_;
    GbrSubstitutions* substituted_;
    size_t at_ = 0;
    int depth_ = 0;
    bool ok_ = true;
};

// Reads the decimal after the first `letter` of [p, end); false when there
// is none.
bool ValueAfter(const char* p, const char* end, char letter, double& value)
{
    for (; p < end; ++p)
        if (*p == letter) {
            ++p;
            while (p < end && *p == ' ')
                ++p;
            const auto r = std::from_chars(p + (p < end && *p == '+'), end, value);
            return r.ec == std::errc() && std::isfinite(value);
        }
    return false;
}

} // namespace

bool EvaluateGbrExpression(const std::string& text, const std::vector<double>& vars, double& value,
                           GbrSubstitutions* substituted)
{
    TExpression e(text, vars, substituted);
    return e.Parse(value);
}

// ---------------------------------------------------------------- parameters

void TOpenGBR::ReadImageParameter(const char* p, const char* end)
{
    const std::string code(p, p + std::min<ptrdiff_t>(2, end - p));
    const char* q = p + code.size();
    while (q < end && *q == ' ')
        ++q;
    const double unit = state_->inch ? 25400000.0 : 1000000.0;
    double a = 0, b = 0;
    if (code == "IP") {
        const bool negative = end - q >= 3 && std::string(q, q + 3) == "NEG";
        if (negative && !negative_)
            Activate();
        negative_ = negative;
    } else if (code == "IR" || code == "RO") {
        double degrees = 0;
        const auto r = std::from_chars(q + (q < end && *q == '+'), end, degrees);
        if (r.ec != std::errc() || !std::isfinite(degrees))
            degrees = 0;
        (code == "IR" ? rotation_ : layerRotation_) = std::fmod(degrees, 360.0);
    } else if (code == "IO" || code == "OF") {
        a = ValueAfter(q, end, 'A', a) ? a : 0;
        b = ValueAfter(q, end, 'B', b) ? b : 0;
        // Beyond the coordinate range an offset is no offset.
        if (!(std::fabs(a * unit) < 2e9) || !(std::fabs(b * unit) < 2e9)) {
            Spoil();
            return;
        }
        (code == "IO" ? imageOffsetA_ : offsetA_) = a * unit;
        (code == "IO" ? imageOffsetB_ : offsetB_) = b * unit;
    } else if (code == "SF") {
        scaleA_ = ValueAfter(q, end, 'A', a) && a > 0 && a < 1e4 ? a : 1;
        scaleB_ = ValueAfter(q, end, 'B', b) && b > 0 && b < 1e4 ? b : 1;
    } else if (code == "MI") {
        mirrorA_ = ValueAfter(q, end, 'A', a) && a == 1;
        mirrorB_ = ValueAfter(q, end, 'B', b) && b == 1;
    } else if (code == "AS") {
        swapAxes_ = end - q >= 2 && q[0] == 'A' && q[1] == 'Y';
    }
}

bool TOpenGBR::Transformed() const
{
    return swapAxes_ || scaleA_ != 1 || scaleB_ != 1 || offsetA_ != 0 || offsetB_ != 0 || imageOffsetA_ != 0 ||
           imageOffsetB_ != 0 || mirrorA_ || mirrorB_ || rotation_ != 0 || layerRotation_ != 0;
}

void TOpenGBR::TransformPoint(int64_t& x, int64_t& y) const
{
    double u = static_cast<double>(x), v = static_cast<double>(y);
    if (swapAxes_)
        std::swap(u, v);
    u = u * scaleA_ + offsetA_ + imageOffsetA_;
    v = v * scaleB_ + offsetB_ + imageOffsetB_;
    if (mirrorA_)
        u = -u;
    if (mirrorB_)
        v = -v;
    const double degrees = rotation_ + layerRotation_;
    if (degrees != 0) {
        const double c = std::cos(degrees * kPi / 180), s = std::sin(degrees * kPi / 180);
        const double w = u * c - v * s;
        v = u * s + v * c;
        u = w;
    }
    x = std::llround(std::clamp(u, -4e18, 4e18));
    y = std::llround(std::clamp(v, -4e18, 4e18));
}

void TOpenGBR::ReadInclude(const char* p, const char* end)
{
    while (p < end && *p == ' ')
        ++p;
    std::string name(p, end);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\n' || name.back() == '\t'))
        name.pop_back();
    // Only a plain name in the folder of the file: a file must not reach
    // anything else on the disk.
    if (name.empty() || name.find('/') != std::string::npos || name.find('\\') != std::string::npos ||
        name.find("..") != std::string::npos || name.find(':') != std::string::npos) {
        Notice("include name",
               "The include file \"" + name + "\" is not a plain file name in the folder of the file; it was not read.");
        return;
    }
    if (includes_.size() + pendingIncludes_.size() >= static_cast<size_t>(kMaxIncludeDepth)) {
        Notice("Include files nest more than " + std::to_string(kMaxIncludeDepth) +
               " levels deep; the deeper ones were not read.");
        return;
    }
    const std::string path = folder_ + name;
    // A link could lead out of the folder and a pipe or device could keep
    // the read waiting for ever: only the regular file of that name is read.
    auto file = std::make_unique<TVorFile>(QString::fromStdString(path).toStdU16String().c_str(), 65536, true);
    if (file->ShortOfMemory()) {
        error_ = true;
        stopText_ = kGbrOutOfMemory;
        return;
    }
    if (!file->IsOpen()) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
            Notice("include kind", "The include file \"" + name + "\" is not a regular file but a link, a pipe or a device; it was "
                   "not read.");
        else
            Notice("include open", "The include file \"" + name + "\" could not be opened; it was not read.");
        return;
    }
    // It is read once the parameter that names it is closed.
    pendingIncludes_.push_back(std::move(file));
}

void TOpenGBR::CloseParameter()
{
    inParameter_ = !inParameter_;
    if (inParameter_)
        return;
    macro_ = -1;
    while (!pendingIncludes_.empty()) {
        includes_.push_back(std::move(pendingIncludes_.front()));
        pendingIncludes_.erase(pendingIncludes_.begin());
    }
}

void TOpenGBR::ReadKnockout(const char* p, const char* end)
{
    // Each knockout ends the one before.
    EndKnockout();
    while (p < end && *p == ' ')
        ++p;
    if (p >= end || (*p != 'C' && *p != 'D'))
        return;
    const bool clear = *p == 'C';
    const double unit = state_->inch ? 25400000.0 : 1000000.0;
    double x = 0, y = 0, i = 0, j = 0, k = 0;
    if (ValueAfter(p, end, 'K', k)) {
        // A border about whatever the file draws from here to the next
        // knockout: the box waits for its shapes.
        if (!(std::fabs(k * unit) < 2e9)) {
            Spoil();
            return;
        }
        TCanvas& c = Activate();
        Settle(c);
        c.deferring = true;
        c.deferredClear = clear;
        c.border = std::llround(k * unit);
        c.deferred.clear();
        for (int n = 0; n < 2; ++n) {
            c.deferredBox[n] = INT64_MAX;
            c.deferredBox[n + 2] = INT64_MIN;
        }
        return;
    }
    if (!ValueAfter(p, end, 'X', x) || !ValueAfter(p, end, 'Y', y) || !ValueAfter(p, end, 'I', i) ||
        !ValueAfter(p, end, 'J', j))
        return;
    const double x0 = x * unit, y0 = y * unit, x1 = (x + i) * unit, y1 = (y + j) * unit;
    if (!(std::max({std::fabs(x0), std::fabs(y0), std::fabs(x1), std::fabs(y1)}) < 2e9)) {
        Spoil();
        return;
    }
    // The box is cleared (or darkened) over everything before; the shapes
    // that follow lie on top of it.
    TCanvas& c = Activate();
    Settle(c);
    const bool keep = clear_;
    clear_ = clear;
    vorclip::Path64 box = {{std::llround(x0), std::llround(y0)}, {std::llround(x1), std::llround(y0)},
                           {std::llround(x1), std::llround(y1)}, {std::llround(x0), std::llround(y1)}};
    AddShape(std::move(box), true);
    Settle(c);
    clear_ = keep;
}

void TOpenGBR::EndKnockout()
{
    TCanvas& c = canvas_;
    if (!c.deferring)
        return;
    c.deferring = false;
    std::vector<std::pair<bool, TShape>> later = std::move(c.deferred);
    c.deferred.clear();
    const bool keep = clear_;
    if (c.deferredBox[0] <= c.deferredBox[2]) {
        const int64_t b = c.border;
        const int64_t* q = c.deferredBox;
        clear_ = c.deferredClear;
        Keep(c, {{{q[0] - b, q[1] - b}, {q[2] + b, q[1] - b}, {q[2] + b, q[3] + b}, {q[0] - b, q[3] + b}}});
        Settle(c);
    }
    // The shapes after the knockout, in their order, on top of its box.
    for (auto& [clear, shape] : later) {
        if (!clear && !c.clear.empty())
            Settle(c);
        for (int n = 0; n < 2; ++n) {
            c.box[n] = std::min(c.box[n], shape.box[n]);
            c.box[n + 2] = std::max(c.box[n + 2], shape.box[n + 2]);
        }
        (clear ? c.clear : c.dark).push_back(std::move(shape));
    }
    clear_ = keep;
}

void TOpenGBR::ReadJustify(const char* p, const char* end)
{
    // Each axis lower left unless it says C (centre) or gives an offset.
    const double unit = state_->inch ? 25400000.0 : 1000000.0;
    justifyA_ = justifyB_ = 1;
    justifyOffsetA_ = justifyOffsetB_ = 0;
    while (p < end) {
        const char axis = *p++;
        if (axis != 'A' && axis != 'B')
            continue;
        int& type = axis == 'A' ? justifyA_ : justifyB_;
        double& offset = axis == 'A' ? justifyOffsetA_ : justifyOffsetB_;
        if (p < end && *p == 'C') {
            type = 2;
            ++p;
        } else if (p < end && *p == 'L') {
            type = 1;
            ++p;
        } else {
            const double v = ReadGbrDecimal(p, end) * unit;
            offset = std::fabs(v) < 2e9 ? v : 0;
        }
    }
    Activate();
}

// ---------------------------------------------------------------- macros

void TOpenGBR::ReadMacroStatement(const std::string& block)
{
    size_t first = block.find_first_not_of(" \n\t");
    if (first == std::string::npos)
        return;
    // Comments: the code 0 followed by text.
    if (block[first] == '0' && (first + 1 >= block.size() || block[first + 1] == ' ' || block[first + 1] == ','))
        return;
    std::string statement;
    for (size_t k = first; k < block.size(); ++k)
        if (block[k] != ' ' && block[k] != '\n' && block[k] != '\t')
            statement.push_back(block[k]);
    if (macros_[static_cast<size_t>(macro_)].Statements.size() < 100000)
        macros_[static_cast<size_t>(macro_)].Statements.push_back(std::move(statement));
}

bool TOpenGBR::MacroShape(const GbrAperture& a, int64_t cx, int64_t cy, vorclip::Paths64& out)
{
    // Nanometres per unit of the macro, the interpolation mode's aperture
    // scale included. The shape is made once per aperture and scale; each
    // flash moves a copy.
    const double nm = unit_ * StrokeScale() * 1000000.0;
    TMacroShape& made = macroShapes_[a.Number];
    if (made.scale != nm) {
        made.scale = nm;
        made.bad = false;
        made.flatMade = false;
        made.flat.clear();
        made.pieces = MakeMacroShape(a, nm, made.bad);
    }
    if (made.bad)
        Unsupported("macro statements that cannot be read");
    out.clear();
    for (const vorclip::Paths64& piece : made.pieces)
        out.insert(out.end(), piece.begin(), piece.end());
    for (vorclip::Path64& path : out)
        for (vorclip::Point64& q : path) {
            q.x += cx;
            q.y += cy;
        }
    return !out.empty();
}

std::vector<vorclip::Paths64> TOpenGBR::MakeMacroShape(const GbrAperture& a, double nm, bool& bad)
{
    const GbrMacro& macro = macros_[static_cast<size_t>(a.Macro)];
    std::vector<double> vars = a.Params;
    GbrSubstitutions substituted;
    std::vector<vorclip::Paths64> acc;
    auto point = [&](double x, double y, double degrees) {
        const double c = std::cos(degrees * kPi / 180), s = std::sin(degrees * kPi / 180);
        const double u = (x * c - y * s) * nm, v = (x * s + y * c) * nm;
        return vorclip::Point64{std::llround(std::clamp(u, -4e12, 4e12)), std::llround(std::clamp(v, -4e12, 4e12))};
    };
    auto circle = [&](double x, double y, double d, double degrees) {
        vorclip::Path64 path;
        const double r = std::fabs(d) / 2;
        const int n = std::clamp(static_cast<int>(std::sqrt(r * nm) / 4), 36, 360);
        for (int k = 0; k < n; ++k) {
            const double t = 2 * kPi * k / n;
            path.push_back(point(x + r * std::cos(t), y + r * std::sin(t), degrees));
        }
        return path;
    };
    auto rect = [&](double x0, double y0, double x1, double y1, double degrees) {
        return vorclip::Path64{point(x0, y0, degrees), point(x1, y0, degrees), point(x1, y1, degrees),
                               point(x0, y1, degrees)};
    };
    // The primitives in runs of one exposure: a run is united (or, of
    // exclusive ones, combined) first and meets what came before once.
    std::vector<vorclip::Paths64> run;
    int runExposure = 1;
    auto flush = [&] {
        if (runExposure == 0) {
            // Each piece so far meets only the pieces of the run near it.
            const std::vector<vorclip::Paths64> off = Combine(std::move(run), vorclip::ClipType::Union);
            std::vector<TShape> cuts(off.size());
            for (size_t i = 0; i < off.size(); ++i) {
                cuts[i].paths = off[i];
                BoxOf(cuts[i]);
            }
            std::vector<vorclip::Paths64> kept;
            for (vorclip::Paths64& piece : acc) {
                if (Cancelled())
                    break;
                TShape shape;
                shape.paths = std::move(piece);
                BoxOf(shape);
                vorclip::Paths64 near;
                for (const TShape& cut : cuts)
                    if (Overlap(shape.box, cut.box))
                        near.insert(near.end(), cut.paths.begin(), cut.paths.end());
                if (near.empty()) {
                    kept.push_back(std::move(shape.paths));
                    continue;
                }
                vorclip::Paths64 result;
                vorclip::BooleanOp(vorclip::ClipType::Difference, vorclip::FillRule::Positive, shape.paths, near,
                                   result);
                if (!result.empty())
                    kept.push_back(std::move(result));
            }
            acc = std::move(kept);
        } else {
            run.insert(run.begin(), std::make_move_iterator(acc.begin()), std::make_move_iterator(acc.end()));
            acc = Combine(std::move(run), runExposure == 1 ? vorclip::ClipType::Union : vorclip::ClipType::Xor);
        }
        run.clear();
    };
    auto apply = [&](int exposure, vorclip::Paths64 shape) {
        for (vorclip::Path64& path : shape)
            if (path.size() >= 3 && Area(path) < 0 && &path == &shape.front())
                std::reverse(path.begin(), path.end());
        if (exposure != runExposure) {
            flush();
            runExposure = exposure;
        }
        run.push_back(std::move(shape));
    };
    for (const std::string& statement : macro.Statements) {
        if (error_)
            return {};
        if (statement.empty())
            continue;
        if (statement[0] == '$') {
            const size_t eq = statement.find('=');
            size_t n = 0;
            double value = 0;
            if (eq == std::string::npos ||
                std::from_chars(statement.data() + 1, statement.data() + eq, n).ec != std::errc() || n < 1 ||
                n > 10000 || !EvaluateGbrExpression(statement.substr(eq + 1), vars, value, &substituted)) {
                bad = true;
                continue;
            }
            // Those skipped stay without a value.
            if (vars.size() < n)
                vars.resize(n, std::numeric_limits<double>::quiet_NaN());
            vars[n - 1] = value;
            continue;
        }
        std::vector<double> f;
        size_t start = 0;
        bool ok = true;
        while (start <= statement.size() && f.size() < 20000) {
            const size_t comma = std::min(statement.find(',', start), statement.size());
            double value = 0;
            ok = ok && EvaluateGbrExpression(statement.substr(start, comma - start), vars, value, &substituted);
            f.push_back(value);
            start = comma + 1;
        }
        if (!ok || f.empty()) {
            bad = true;
            continue;
        }
        const int code = static_cast<int>(f[0]);
        auto arg = [&](size_t k) { return k < f.size() ? f[k] : 0.0; };
        const int exposure = arg(1) == 0 ? 0 : arg(1) == 2 ? 2 : 1;
        switch (code) {
        case 1: apply(exposure, {circle(arg(3), arg(4), arg(2), arg(5))}); break;
        case 2:
        case 20: {
            const double w = arg(2) / 2, x0 = arg(3), y0 = arg(4), x1 = arg(5), y1 = arg(6);
            const double len = std::hypot(x1 - x0, y1 - y0);
            if (len == 0 || w <= 0)
                break;
            const double nx = -(y1 - y0) / len * w, ny = (x1 - x0) / len * w;
            vorclip::Path64 path = {point(x0 + nx, y0 + ny, arg(7)), point(x0 - nx, y0 - ny, arg(7)),
                                    point(x1 - nx, y1 - ny, arg(7)), point(x1 + nx, y1 + ny, arg(7))};
            apply(exposure, {path});
            break;
        }
        case 21:
            apply(exposure, {rect(arg(4) - arg(2) / 2, arg(5) - arg(3) / 2, arg(4) + arg(2) / 2, arg(5) + arg(3) / 2,
                                  arg(6))});
            break;
        case 22: apply(exposure, {rect(arg(4), arg(5), arg(4) + arg(2), arg(5) + arg(3), arg(6))}); break;
        case 4: {
            const double n = arg(2);
            if (!(n >= 1) || 2 * n + 5 > static_cast<double>(f.size()) + 0.5) {
                bad = true;
                break;
            }
            const size_t count = static_cast<size_t>(n) + 1;
            const double degrees = arg(3 + 2 * count);
            vorclip::Path64 path;
            for (size_t k = 0; k < count; ++k)
                path.push_back(point(arg(3 + 2 * k), arg(4 + 2 * k), degrees));
            if (path.size() >= 2 && path.front() == path.back())
                path.pop_back();
            // An outline may cross itself: its area is what it encloses.
            vorclip::Paths64 shape;
            vorclip::BooleanOp(vorclip::ClipType::Union, vorclip::FillRule::NonZero, {path}, {}, shape);
            apply(exposure, std::move(shape));
            break;
        }
        case 5: {
            // Compared before the conversion: a count beyond int is no int.
            if (!(arg(2) >= 3 && arg(2) < 10001)) {
                bad = true;
                break;
            }
            const int n = static_cast<int>(arg(2));
            const double r = arg(5) / 2;
            vorclip::Path64 path;
            for (int k = 0; k < n; ++k)
                path.push_back(point(arg(3) + r * std::cos(2 * kPi * k / n), arg(4) + r * std::sin(2 * kPi * k / n),
                                     arg(6)));
            apply(exposure, {path});
            break;
        }
        case 6: {
            const double x = arg(1), y = arg(2), d = arg(3), t = arg(4), g = arg(5), ct = arg(7), cl = arg(8),
                         degrees = arg(9);
            const int rings = static_cast<int>(std::clamp(arg(6), 0.0, 1000.0));
            vorclip::Paths64 shape;
            for (int k = 0; k < rings; ++k) {
                const double outer = d - 2 * k * (t + g);
                if (outer <= 0 || t <= 0)
                    break;
                shape.push_back(circle(x, y, outer, degrees));
                const double inner = outer - 2 * t;
                if (inner > 0) {
                    vorclip::Path64 hole = circle(x, y, inner, degrees);
                    std::reverse(hole.begin(), hole.end());
                    shape.push_back(std::move(hole));
                }
            }
            if (ct > 0 && cl > 0) {
                shape.push_back(rect(x - cl / 2, y - ct / 2, x + cl / 2, y + ct / 2, degrees));
                shape.push_back(rect(x - ct / 2, y - cl / 2, x + ct / 2, y + cl / 2, degrees));
            }
            apply(1, std::move(shape));
            break;
        }
        case 7: {
            const double x = arg(1), y = arg(2), od = arg(3), id = arg(4), g = arg(5), degrees = arg(6);
            if (!(od > id) || id < 0)
                break;
            vorclip::Paths64 ring = {circle(x, y, od, degrees)};
            if (id > 0) {
                vorclip::Path64 hole = circle(x, y, id, degrees);
                std::reverse(hole.begin(), hole.end());
                ring.push_back(std::move(hole));
            }
            vorclip::Paths64 gaps;
            if (g > 0) {
                gaps.push_back(rect(x - od, y - g / 2, x + od, y + g / 2, degrees));
                gaps.push_back(rect(x - g / 2, y - od, x + g / 2, y + od, degrees));
            }
            vorclip::Paths64 shape;
            vorclip::BooleanOp(vorclip::ClipType::Difference, vorclip::FillRule::Positive, ring, gaps, shape);
            apply(1, std::move(shape));
            break;
        }
        default: bad = true; break;
        }
    }
    const std::string which = "The aperture macro \"" + macro.Name + "\" of the aperture D" + std::to_string(a.Number);
    if (substituted.division)
        Notice("division", which + " divides by zero; the quotient was read as 0.");
    if (substituted.variable)
        Notice("variable", which + " uses the variable $" + std::to_string(substituted.variable) +
               ", which has no value; it was read as 0.");
    flush();
    return acc;
}

std::vector<vorclip::Paths64> TOpenGBR::Combine(std::vector<vorclip::Paths64> shapes, vorclip::ClipType op)
{
    // The shapes fall into clusters whose boxes lie apart, found by cuts
    // along x, then y within each part, and so on: the clusters are
    // combined each on its own and never meet. Within a cluster neighbours
    // are merged a group at a time, level by level, so that each clipping
    // call sees a bounded number of points and shapes on top of each other
    // cost no more than shapes apart. Exclusive ones go in pairs.
    constexpr size_t kGroupPoints = 4096;
    constexpr int kMaxCuts = 64;
    struct TItem {
        std::vector<size_t> members;
        int axis;
        bool otherTried;
        int depth;
    };
    std::vector<std::array<int64_t, 4>> boxes(shapes.size());
    for (size_t i = 0; i < shapes.size(); ++i) {
        boxes[i] = {INT64_MAX, INT64_MAX, INT64_MIN, INT64_MIN};
        for (const vorclip::Path64& path : shapes[i])
            for (const vorclip::Point64& q : path) {
                boxes[i][0] = std::min(boxes[i][0], q.x);
                boxes[i][1] = std::min(boxes[i][1], q.y);
                boxes[i][2] = std::max(boxes[i][2], q.x);
                boxes[i][3] = std::max(boxes[i][3], q.y);
            }
    }
    std::vector<std::vector<size_t>> clusters;
    std::vector<TItem> stack;
    {
        TItem all{{}, 0, false, 0};
        for (size_t i = 0; i < shapes.size(); ++i)
            if (boxes[i][0] <= boxes[i][2])
                all.members.push_back(i);
        if (!all.members.empty())
            stack.push_back(std::move(all));
    }
    while (!stack.empty()) {
        TItem item = std::move(stack.back());
        stack.pop_back();
        const int axis = item.axis;
        std::sort(item.members.begin(), item.members.end(),
                  [&](size_t a, size_t b) { return boxes[a][axis] < boxes[b][axis]; });
        std::vector<std::vector<size_t>> parts(1);
        int64_t reach = INT64_MIN;
        for (const size_t i : item.members) {
            if (!parts.back().empty() && boxes[i][axis] > reach)
                parts.emplace_back();
            parts.back().push_back(i);
            reach = std::max(reach, boxes[i][axis + 2]);
        }
        if (parts.size() == 1) {
            if (item.otherTried || item.depth >= kMaxCuts)
                clusters.push_back(std::move(parts.front()));
            else
                stack.push_back({std::move(parts.front()), 1 - axis, true, item.depth});
            continue;
        }
        for (std::vector<size_t>& part : parts) {
            if (part.size() == 1)
                clusters.push_back(std::move(part));
            else
                stack.push_back({std::move(part), 1 - axis, false, item.depth + 1});
        }
    }
    auto points = [](const vorclip::Paths64& paths) {
        size_t n = 0;
        for (const vorclip::Path64& path : paths)
            n += path.size();
        return n;
    };
    std::vector<vorclip::Paths64> pieces;
    pieces.reserve(clusters.size());
    for (const std::vector<size_t>& cluster : clusters) {
        std::vector<vorclip::Paths64> level;
        level.reserve(cluster.size());
        for (const size_t i : cluster)
            level.push_back(std::move(shapes[i]));
        bool once = false;
        while (level.size() > 1 || !once) {
            once = true;
            std::vector<vorclip::Paths64> next;
            next.reserve(level.size() / 2 + 1);
            for (size_t i = 0; i < level.size();) {
                if (Cancelled())
                    return {};
                vorclip::Paths64 subject = std::move(level[i++]);
                vorclip::Paths64 clip;
                if (op == vorclip::ClipType::Xor) {
                    if (i < level.size())
                        clip = std::move(level[i++]);
                } else {
                    size_t n = points(subject);
                    for (size_t taken = 1; i < level.size() && (taken < 2 || n < kGroupPoints); ++taken) {
                        n += points(level[i]);
                        subject.insert(subject.end(), std::make_move_iterator(level[i].begin()),
                                       std::make_move_iterator(level[i].end()));
                        ++i;
                    }
                }
                vorclip::Paths64 merged;
                vorclip::BooleanOp(op, vorclip::FillRule::Positive, subject, clip, merged);
                next.push_back(std::move(merged));
            }
            level = std::move(next);
        }
        if (!level.front().empty())
            pieces.push_back(std::move(level.front()));
    }
    return pieces;
}

// ---------------------------------------------------------------- canvas

bool TOpenGBR::NeedsArea() const
{
    return active_ || clear_ || negative_ || Transformed();
}

TOpenGBR::TCanvas& TOpenGBR::Activate()
{
    TCanvas& c = canvas_;
    if (active_)
        return c;
    active_ = true;
    // The shapes read so far, and every copy of the step-and-repeat blocks
    // so far, become the first area of the canvas: all of them are dark.
    const bool keep = clear_;
    clear_ = false;
    auto take = [&](const TVorObject* r, int64_t dx, int64_t dy) {
        if (r->Kind() == okSymbol || r->GetLayer() != layer_)
            return;
        const TVorObject* polygon = r->Polygon();
        if (!polygon)
            return;
        const auto* poly = static_cast<const TDpPoly*>(polygon);
        vorclip::Path64 path;
        for (unsigned k = 0; k < poly->GetNumPoints(); ++k)
            path.push_back({std::llround(poly->Points()[2 * k]) + dx, std::llround(poly->Points()[2 * k + 1]) + dy});
        vorclip::Paths64 parts;
        vorclip::BooleanOp(vorclip::ClipType::Union, vorclip::FillRule::EvenOdd, {path}, {}, parts);
        Keep(c, std::move(parts));
    };
    for (const TVorObject* r = main_->GetObjectList(); r && r->Length(); r = r->NextObject()) {
        if (r->Kind() != okSymbol) {
            take(r, 0, 0);
            continue;
        }
        const auto* instance = reinterpret_cast<const TDpSymbol*>(r);
        const TVorMatrix m = instance->GetMatrix();
        const TQ5Symbol* placed = layout_->FindSymbol(instance->GetIndex());
        for (const TVorObject* q = placed ? placed->GetObjectList() : nullptr; q && q->Length() && !error_;
             q = q->NextObject())
            take(q, std::llround(m.dx), std::llround(m.dy));
    }
    for (TShape& shape : c.dark)
        AddDone(c, std::move(shape));
    c.dark.clear();
    clear_ = keep;
    main_->Clear();
    for (TQ5Symbol* symbol : made_)
        layout_->DeleteSymbolDefinition(symbol->Index);
    made_.clear();
    repeatSymbol_ = nullptr;
    current_ = main_;
    return c;
}

void TOpenGBR::AddShape(vorclip::Path64 path, bool normalise)
{
    if (path.size() < 3)
        return;
    TCanvas& c = Activate();
    const std::vector<std::pair<int64_t, int64_t>> once = {{0, 0}};
    for (const auto& [dx, dy] : copies_.empty() ? once : copies_) {
        if (error_)
            return;
        vorclip::Path64 moved = path;
        for (vorclip::Point64& q : moved) {
            q.x += dx;
            q.y += dy;
            TransformPoint(q.x, q.y);
        }
        vorclip::Paths64 parts;
        if (normalise) {
            vorclip::BooleanOp(vorclip::ClipType::Union, vorclip::FillRule::EvenOdd, {moved}, {}, parts);
        } else {
            Orient(moved, true);
            parts.push_back(std::move(moved));
        }
        Keep(c, std::move(parts));
    }
}

void TOpenGBR::BoxOf(TShape& shape)
{
    for (const vorclip::Path64& path : shape.paths)
        for (const vorclip::Point64& q : path) {
            shape.box[0] = std::min(shape.box[0], q.x);
            shape.box[1] = std::min(shape.box[1], q.y);
            shape.box[2] = std::max(shape.box[2], q.x);
            shape.box[3] = std::max(shape.box[3], q.y);
        }
}

void TOpenGBR::Keep(TCanvas& c, vorclip::Paths64 paths)
{
    TShape shape;
    shape.paths = std::move(paths);
    BoxOf(shape);
    if (shape.box[0] > shape.box[2] || error_)
        return;
    // Every copy of a step and repeat kept as area is a shape of its own:
    // its points count against the bound of the load.
    size_t points = 0;
    for (const vorclip::Path64& path : shape.paths)
        points += path.size();
    if (!budget_->Take(points)) {
        error_ = true;
        stopText_ = budget_->Text();
        return;
    }
    if (c.deferring) {
        for (int k = 0; k < 2; ++k) {
            c.deferredBox[k] = std::min(c.deferredBox[k], shape.box[k]);
            c.deferredBox[k + 2] = std::max(c.deferredBox[k + 2], shape.box[k + 2]);
        }
        c.deferred.emplace_back(clear_, std::move(shape));
        return;
    }
    for (int k = 0; k < 2; ++k) {
        c.box[k] = std::min(c.box[k], shape.box[k]);
        c.box[k + 2] = std::max(c.box[k + 2], shape.box[k + 2]);
    }
    (clear_ ? c.clear : c.dark).push_back(std::move(shape));
}

void TOpenGBR::AddPaths(const vorclip::Paths64& paths)
{
    if (NeedsArea()) {
        TCanvas& c = Activate();
        // A mirror or a swap of axes turns outlines the other way round.
        const bool flip = (mirrorA_ != mirrorB_) != swapAxes_;
        const std::vector<std::pair<int64_t, int64_t>> once = {{0, 0}};
        for (const auto& [dx, dy] : copies_.empty() ? once : copies_) {
            if (error_)
                return;
            vorclip::Paths64 moved = paths;
            for (vorclip::Path64& path : moved) {
                for (vorclip::Point64& q : path) {
                    q.x += dx;
                    q.y += dy;
                    TransformPoint(q.x, q.y);
                }
                if (flip)
                    std::reverse(path.begin(), path.end());
            }
            Keep(c, std::move(moved));
        }
        return;
    }
    vorclip::PolyTree64 tree;
    vorclip::BooleanOp(vorclip::ClipType::Union, vorclip::FillRule::Positive, paths, {}, tree);
    vorclip::Paths64 flat;
    PolyTreeToVorantPaths(tree, flat);
    for (const vorclip::Path64& path : flat) {
        std::vector<int64_t> xy;
        xy.reserve(2 * path.size());
        for (const vorclip::Point64& q : path) {
            xy.push_back(q.x);
            xy.push_back(q.y);
        }
        AddPolygon(xy);
    }
}

size_t TOpenGBR::TShapeIndex::TCellHash::operator()(const std::pair<int64_t, int64_t>& cell) const
{
    const auto x = static_cast<uint64_t>(cell.first), y = static_cast<uint64_t>(cell.second);
    return static_cast<size_t>((x * 0x9E3779B97F4A7C15ull) ^ (y + 0x632BE59BD9B4E019ull + (x << 6) + (x >> 2)));
}

namespace {

// The level of a box: the first whose cells are at least as wide as the
// box, so that it spans at most two of them a side.
int LevelOf(const int64_t* box, int levels)
{
    const uint64_t w = static_cast<uint64_t>(box[2]) - static_cast<uint64_t>(box[0]);
    const uint64_t h = static_cast<uint64_t>(box[3]) - static_cast<uint64_t>(box[1]);
    return std::min(static_cast<int>(std::bit_width(std::max(w, h))), levels - 1);
}

} // namespace

void TOpenGBR::TShapeIndex::Add(uint32_t id, const int64_t* box)
{
    const int level = LevelOf(box, kLevels);
    for (int64_t y = box[1] >> level; y <= box[3] >> level; ++y)
        for (int64_t x = box[0] >> level; x <= box[2] >> level; ++x)
            cells_[static_cast<size_t>(level)][{x, y}].push_back(id);
    ids_[static_cast<size_t>(level)].push_back(id);
}

void TOpenGBR::TShapeIndex::Find(const int64_t* box, const std::vector<TShape>& shapes, std::vector<uint32_t>& seen,
                                 uint32_t round, std::vector<uint32_t>& found) const
{
    const auto take = [&](uint32_t id) {
        if (seen[id] == round || !Overlap(shapes[id].box, box))
            return;
        seen[id] = round;
        found.push_back(id);
    };
    for (size_t level = 0; level < ids_.size(); ++level) {
        const std::vector<uint32_t>& ids = ids_[level];
        if (ids.empty())
            continue;
        const int shift = static_cast<int>(level);
        const int64_t x0 = box[0] >> shift, x1 = box[2] >> shift, y0 = box[1] >> shift, y1 = box[3] >> shift;
        // A box over more cells than the level holds shapes: the shapes.
        const double spanned = (static_cast<double>(x1) - static_cast<double>(x0) + 1) *
                               (static_cast<double>(y1) - static_cast<double>(y0) + 1);
        if (spanned > static_cast<double>(ids.size())) {
            for (const uint32_t id : ids)
                take(id);
            continue;
        }
        const auto& cells = cells_[level];
        for (int64_t y = y0; y <= y1; ++y)
            for (int64_t x = x0; x <= x1; ++x)
                if (const auto filed = cells.find({x, y}); filed != cells.end())
                    for (const uint32_t id : filed->second)
                        take(id);
    }
}

void TOpenGBR::TShapeIndex::Clear()
{
    for (auto& level : cells_)
        level.clear();
    for (auto& level : ids_)
        level.clear();
}

void TOpenGBR::AddDone(TCanvas& c, TShape shape)
{
    const auto id = static_cast<uint32_t>(c.done.size());
    c.index.Add(id, shape.box);
    c.done.push_back(std::move(shape));
    c.seen.push_back(0);
}

void TOpenGBR::Settle(TCanvas& c)
{
    // Under a knockout with a border the order is kept until its end.
    if (c.deferring)
        return;
    if (c.clear.empty()) {
        for (TShape& shape : c.dark)
            AddDone(c, std::move(shape));
        c.dark.clear();
        return;
    }
    // The clear shapes filed in grids of cells over their extent, from fine
    // to coarse, each in the finest grid where it lies in at most two cells
    // a side: a clear shape costs a few entries however much it covers, and
    // each shape before meets only the clear shapes near it.
    int64_t box[4] = {INT64_MAX, INT64_MAX, INT64_MIN, INT64_MIN};
    for (const TShape& shape : c.clear)
        for (int k = 0; k < 2; ++k) {
            box[k] = std::min(box[k], shape.box[k]);
            box[k + 2] = std::max(box[k + 2], shape.box[k + 2]);
        }
    struct TGrid {
        int64_t cells;
        double w, h;
        std::vector<std::vector<size_t>> entries;
    };
    std::vector<TGrid> grids;
    for (int64_t cells = std::clamp<int64_t>(static_cast<int64_t>(std::sqrt(static_cast<double>(c.clear.size()))), 1,
                                             256);;
         cells = (cells + 1) / 2) {
        grids.push_back({cells, (static_cast<double>(box[2]) - static_cast<double>(box[0])) / static_cast<double>(cells) + 1,
                         (static_cast<double>(box[3]) - static_cast<double>(box[1])) / static_cast<double>(cells) + 1,
                         {}});
        if (cells == 1)
            break;
    }
    auto cell = [&](const TGrid& g, int64_t v, int axis) {
        const double d = (static_cast<double>(v) - static_cast<double>(box[axis])) / (axis == 0 ? g.w : g.h);
        return std::clamp<int64_t>(static_cast<int64_t>(std::floor(d)), 0, g.cells - 1);
    };
    for (size_t i = 0; i < c.clear.size(); ++i) {
        const int64_t* q = c.clear[i].box;
        for (TGrid& g : grids) {
            const int64_t x0 = cell(g, q[0], 0), x1 = cell(g, q[2], 0), y0 = cell(g, q[1], 1), y1 = cell(g, q[3], 1);
            if (g.cells > 1 && (x1 - x0 > 1 || y1 - y0 > 1))
                continue;
            if (g.entries.empty())
                g.entries.resize(static_cast<size_t>(g.cells * g.cells));
            for (int64_t y = y0; y <= y1; ++y)
                for (int64_t x = x0; x <= x1; ++x)
                    g.entries[static_cast<size_t>(y * g.cells + x)].push_back(i);
            break;
        }
    }
    std::vector<size_t> mark(c.clear.size(), SIZE_MAX);
    size_t round = 0;
    std::vector<size_t> unitedNear;
    vorclip::Paths64 united;
    // Cuts the clear shapes near it from one shape; false when the shape
    // is cleared away.
    auto settle = [&](TShape& shape) {
        ++settleVisits_;
        const int64_t* b = shape.box;
        std::vector<size_t> near;
        if (b[0] <= box[2] && b[2] >= box[0] && b[1] <= box[3] && b[3] >= box[1]) {
            ++round;
            for (const TGrid& g : grids) {
                if (g.entries.empty())
                    continue;
                for (int64_t y = cell(g, b[1], 1); y <= cell(g, b[3], 1); ++y)
                    for (int64_t x = cell(g, b[0], 0); x <= cell(g, b[2], 0); ++x)
                        for (const size_t i : g.entries[static_cast<size_t>(y * g.cells + x)]) {
                            const int64_t* q = c.clear[i].box;
                            if (mark[i] == round || q[0] > b[2] || q[2] < b[0] || q[1] > b[3] || q[3] < b[1])
                                continue;
                            mark[i] = round;
                            near.push_back(i);
                        }
            }
        }
        if (near.empty())
            return true;
        // Many clear shapes over one another are united first: one
        // clipping call over all of them meets every crossing at once.
        // Shapes under the same many clear shapes share their union.
        vorclip::Paths64 clip;
        const bool many = near.size() > kFewClear;
        if (!many) {
            for (const size_t i : near)
                clip.insert(clip.end(), c.clear[i].paths.begin(), c.clear[i].paths.end());
        } else {
            std::sort(near.begin(), near.end());
            if (near != unitedNear) {
                std::vector<vorclip::Paths64> shapes;
                shapes.reserve(near.size());
                for (const size_t i : near)
                    shapes.push_back(c.clear[i].paths);
                united.clear();
                for (vorclip::Paths64& piece : Combine(std::move(shapes), vorclip::ClipType::Union))
                    united.insert(united.end(), std::make_move_iterator(piece.begin()),
                                  std::make_move_iterator(piece.end()));
                if (cancelled_)
                    return true;
                unitedNear = std::move(near);
            }
        }
        vorclip::Paths64 cut;
        vorclip::BooleanOp(vorclip::ClipType::Difference, vorclip::FillRule::Positive, shape.paths, many ? united : clip,
                           cut);
        shape = TShape();
        if (cut.empty())
            return false;
        shape.paths = std::move(cut);
        BoxOf(shape);
        return true;
    };
    // Only the kept shapes near a clear shape can change, in file order as
    // the union at the end takes them.
    std::vector<uint32_t> touched;
    if (settleEveryShape) {
        for (uint32_t id = 0; id < c.done.size(); ++id)
            touched.push_back(id);
    } else {
        if (++c.round == 0) {
            std::fill(c.seen.begin(), c.seen.end(), 0);
            c.round = 1;
        }
        for (const TShape& shape : c.clear)
            c.index.Find(shape.box, c.done, c.seen, c.round, touched);
        std::sort(touched.begin(), touched.end());
    }
    for (const uint32_t id : touched) {
        TShape& shape = c.done[id];
        // A shape cleared away before has an empty box and meets nothing.
        if (shape.paths.empty())
            continue;
        if (Cancelled())
            return;
        if (!settle(shape))
            ++c.emptied;
        if (cancelled_)
            return;
    }
    for (TShape& shape : c.dark) {
        if (Cancelled())
            return;
        if (settle(shape))
            AddDone(c, std::move(shape));
        if (cancelled_)
            return;
    }
    c.dark.clear();
    c.clear.clear();
    // Once most kept shapes are gone they are dropped and the rest filed
    // again, in the same order.
    if (c.emptied > 1024 && 2 * c.emptied > c.done.size()) {
        std::vector<TShape> rest = std::move(c.done);
        c.done.clear();
        c.seen.clear();
        c.index.Clear();
        c.emptied = 0;
        for (TShape& shape : rest)
            if (!shape.paths.empty())
                AddDone(c, std::move(shape));
    }
}

void TOpenGBR::Finish()
{
    TCanvas& c = canvas_;
    EndKnockout();
    Settle(c);
    std::vector<vorclip::Paths64> shapes;
    shapes.reserve(c.done.size());
    for (TShape& shape : c.done)
        if (!shape.paths.empty())
            shapes.push_back(std::move(shape.paths));
    c.done.clear();
    c.seen.clear();
    c.index.Clear();
    c.emptied = 0;
    const std::vector<vorclip::Paths64> pieces = Combine(std::move(shapes), vorclip::ClipType::Union);
    if (cancelled_)
        return;
    vorclip::Paths64 flat;
    if (negative_) {
        // The image's extent is dark; what the file draws is cut out of it.
        if (c.box[0] > c.box[2])
            return;
        const vorclip::Paths64 frame = {{{c.box[0], c.box[1]}, {c.box[2], c.box[1]}, {c.box[2], c.box[3]},
                                         {c.box[0], c.box[3]}}};
        vorclip::Paths64 all;
        for (const vorclip::Paths64& piece : pieces)
            all.insert(all.end(), piece.begin(), piece.end());
        vorclip::PolyTree64 tree;
        vorclip::BooleanOp(vorclip::ClipType::Difference, vorclip::FillRule::Positive, frame, all, tree);
        PolyTreeToVorantPaths(tree, flat);
    } else {
        // The pieces lie apart: each is made polygons on its own.
        for (const vorclip::Paths64& piece : pieces) {
            vorclip::PolyTree64 tree;
            vorclip::BooleanOp(vorclip::ClipType::Union, vorclip::FillRule::Positive, piece, {}, tree);
            vorclip::Paths64 some;
            PolyTreeToVorantPaths(tree, some);
            flat.insert(flat.end(), std::make_move_iterator(some.begin()), std::make_move_iterator(some.end()));
        }
    }
    // Justification moves the finished image: its lower left corner to the
    // origin, or by half its size (as gerbv places a centred image), plus
    // the offset given.
    if (justifyA_ || justifyB_) {
        int64_t box[4] = {INT64_MAX, INT64_MAX, INT64_MIN, INT64_MIN};
        for (const vorclip::Path64& path : flat)
            for (const vorclip::Point64& q : path) {
                box[0] = std::min(box[0], q.x);
                box[1] = std::min(box[1], q.y);
                box[2] = std::max(box[2], q.x);
                box[3] = std::max(box[3], q.y);
            }
        if (box[0] <= box[2]) {
            auto shift = [](int type, int64_t lo, int64_t hi, double offset) -> int64_t {
                if (type == 1)
                    return std::llround(offset) - lo;
                if (type == 2)
                    return (hi - lo) / 2;
                return 0;
            };
            const int64_t dx = shift(justifyA_, box[0], box[2], justifyOffsetA_);
            const int64_t dy = shift(justifyB_, box[1], box[3], justifyOffsetB_);
            for (vorclip::Path64& path : flat)
                for (vorclip::Point64& q : path) {
                    q.x += dx;
                    q.y += dy;
                }
        }
    }
    TQ5Symbol* keep = current_;
    current_ = main_;
    emitting_ = true;
    for (const vorclip::Path64& path : flat) {
        std::vector<int64_t> xy;
        xy.reserve(2 * path.size());
        for (const vorclip::Point64& q : path) {
            xy.push_back(q.x);
            xy.push_back(q.y);
        }
        AddPolygon(xy);
    }
    emitting_ = false;
    current_ = keep;
}

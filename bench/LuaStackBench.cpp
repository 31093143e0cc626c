// Times the Lua interface's path-set booleans on copies of one polygon
// stacked over one another, as a script that adds the same path in a loop
// makes them, beside the editor's Merge of the same shapes:
//
//   bench_luastack [--via lua|plain|editor] [--op or|and|xor|sub] [--vertices V] [count]...
//
// The polygon is a star of V points (default 256) about 1 mm across; each
// count (default 100 200 400 800) puts that many copies in set A and, for
// and, xor and sub, as many copies of the star moved by a fifth of its
// size in set B. --via lua (the default) runs the operation of the script
// interface; --via plain runs the region-split boolean on the sets as they
// stand, without dropping copies, as the interface did before; --via editor
// selects the copies in a symbol and runs the editor's Merge (or only).
// Each line gives the time, the polygons and their area in square
// micrometres, and is printed as soon as it is measured (run it under
// `timeout` where the plain road may take long).

#include "BenchPrivateConfig.h"
#include "foundation/KtProgramInfo.h"
#include "core/document/Q5Engine.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/document/Q5UndoList.h"
#include "core/geometry/BooleanFlatten.h"
#include "core/geometry/clipper/PieceJoin.h"
#include "core/geometry/clipper/RegionBoolean.h"
#include "core/geometry/clipper/VorClipper.h"
#include "core/objects/DpPoly.h"
#include "core/objects/VorObject.h"
#include "hosts/lua/LuaBoolean.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

const char* const kUsage = "Usage: bench_luastack [--via lua|plain|editor] [--op or|and|xor|sub] [--vertices V] "
                           "[count]...\n";

int Usage()
{
    std::fputs(kUsage, stderr);
    return 2;
}

// A star of n points in micrometres, counter-clockwise, centred at (dx, dy).
std::vector<double> Star(int n, double dx, double dy)
{
    std::vector<double> xy;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * M_PI * i / n;
        const double r = i % 2 ? 500.0 : 410.0;
        xy.push_back(dx + std::round(r * std::cos(a) * 1000) / 1000);
        xy.push_back(dy + std::round(r * std::sin(a) * 1000) / 1000);
    }
    return xy;
}

double TwiceArea(const vorclip::Path64& ring)
{
    __int128 twice = 0;
    for (size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++)
        twice += __int128(ring[j].x) * ring[i].y - __int128(ring[i].x) * ring[j].y;
    return double(twice);
}

struct Run {
    double seconds = 0;
    size_t polygons = 0;
    double area = 0; // square micrometres
};

Run PathSets(char op, bool plain, int count, const std::vector<double>& a, const std::vector<double>& b)
{
    ClearPathSets();
    for (int i = 0; i < count; ++i) {
        AddPathToSetA(static_cast<int>(a.size() / 2), a.data());
        if (op != '1')
            AddPathToSetB(static_cast<int>(b.size() / 2), b.data());
    }
    static const vorclip::ClipType kTypes[] = {vorclip::ClipType::Union, vorclip::ClipType::Intersection,
                                               vorclip::ClipType::Xor, vorclip::ClipType::Difference};
    vorclip::Paths64 result;
    const auto start = std::chrono::steady_clock::now();
    if (plain) {
        vorclip::PolyTree64 tree;
        vorclip::BooleanOpByRegions(kTypes[op - '1'], vorclip::FillRule::NonZero, PathSetA, PathSetB, tree,
                                    vorclip::kJoinedRegionVertices);
        for (const vorclip::PolyPath64& child : tree.children)
            AddPolyNodeToVorantPaths(child, result);
        if (op == '3')
            vorclip::JoinRingsAtCorners(result);
    } else {
        switch (op) {
        case '1': BooleanMerge(result, false); break;
        case '2': BooleanIntersect(result, false); break;
        case '3': BooleanXor(result, false); break;
        default: BooleanSubtract(result, false); break;
        }
    }
    Run run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.polygons = result.size();
    for (const vorclip::Path64& p : result)
        run.area += TwiceArea(p) / 2 / (BooleanScale * BooleanScale);
    ClearPathSets();
    return run;
}

Run EditorMerge(int count, const std::vector<double>& star)
{
    TQ5Layout layout;
    TQ5Symbol* s = layout.Symbols;
    std::vector<double> nm(star);
    for (double& v : nm)
        v *= 1000;
    for (int i = 0; i < count; ++i)
        s->AddPoly(nm.data(), static_cast<uint32_t>(nm.size() / 2), 1).Record();
    for (TVorObject* r = s->GetObjectList(); r && r->Length(); r = r->NextObject())
        r->Select();
    s->Extra().SingleSelected = s->GetObjectList();
    s->EvaluateSelection();
    s->Extra().SingleLayer = 1;
    s->UndoList->NewOperation();
    const auto start = std::chrono::steady_clock::now();
    const bool ok = s->Merge();
    Run run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.polygons = ok ? s->NumSelected : 0;
    for (const TVorObject* r = s->GetObjectList(); ok && r && r->Length(); r = r->NextObject()) {
        if (!r->IsSelected() || r->Kind() != okPoly)
            continue;
        const auto* poly = static_cast<const TDpPoly*>(r);
        std::vector<double> xy(2 * size_t{poly->GetNumPoints()});
        poly->GetData(xy.data(), poly->GetNumPoints());
        double twice = 0;
        for (size_t i = 0, j = xy.size() / 2 - 1; i < xy.size() / 2; j = i++)
            twice += xy[2 * j] * xy[2 * i + 1] - xy[2 * i] * xy[2 * j + 1];
        run.area += std::fabs(twice) / 2 / 1e6;
    }
    return run;
}

bool ParseInt(const char* text, int& value)
{
    const char* end = text + std::strlen(text);
    return std::from_chars(text, end, value).ptr == end && value > 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (const int status = KtDeveloperOptions(argc, argv, "bench_luastack", kUsage, {"--via", "--op", "--vertices"});
        status >= 0)
        return status;
    std::string via = "lua";
    char op = '1';
    int vertices = 256;
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--via") == 0 && i + 1 < argc) {
            via = argv[++i];
            if (via != "lua" && via != "plain" && via != "editor")
                return Usage();
        } else if (std::strcmp(arg, "--op") == 0 && i + 1 < argc) {
            static const char* const names[] = {"or", "and", "xor", "sub"};
            const char* name = argv[++i];
            op = 0;
            for (int k = 0; k < 4; ++k)
                if (std::strcmp(name, names[k]) == 0)
                    op = static_cast<char>('1' + k);
            if (op == 0)
                return Usage();
        } else if (std::strcmp(arg, "--vertices") == 0 && i + 1 < argc) {
            if (!ParseInt(argv[++i], vertices) || vertices < 3)
                return Usage();
        } else {
            int count = 0;
            if (!ParseInt(arg, count))
                return Usage();
            counts.push_back(count);
        }
    }
    if (counts.empty())
        counts = {100, 200, 400, 800};
    if (via == "editor" && op != '1')
        return Usage();
    QTemporaryDir config;
    if (!PrivateConfig(config))
        return 1;
    QApplication app(argc, argv);
    auto engine = std::make_unique<TQ5Engine>();
    engine->PolygonGrid = 1.0;
    engine->AutoBoolean = -1;

    const std::vector<double> a = Star(vertices, 0, 0);
    const std::vector<double> b = Star(vertices, 200, 0);
    static const char* const names[] = {"or", "and", "xor", "sub"};
    for (const int count : counts) {
        const Run run = via == "editor" ? EditorMerge(count, a) : PathSets(op, via == "plain", count, a, b);
        std::printf("copies=%d vertices=%d op=%s via=%s seconds=%.3f polygons=%zu area_um2=%.3f\n", count, vertices,
                    names[op - '1'], via.c_str(), run.seconds, run.polygons, run.area);
        std::fflush(stdout);
    }
    return 0;
}

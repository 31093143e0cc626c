#include "core/formats/exchange/SaveSTL.h"

#include "components/KtDialogEntries.h"
#include "components/KtDialogs.h"
#include "components/KtFileDialog.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/geometry/clipper/VorClipper.h"
#include "core/objects/VorObject.h"
#include "foundation/KtStackRoom.h"

#include <GL/glu.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <new>

namespace {

// Integers of the clipping adapter stay far inside its range.
constexpr double kMaxScaled = 1e15;

const char* const kNothingSelected = "Nothing is selected. Nothing was written.";

using TTessellation = TSaveSTL::TTessellation;

void GLAPIENTRY TessBegin(GLenum, void*) {}

// No exception may cross the tessellator's C frames: a callback short of
// memory notes it, and the tessellation is memory's once it returns.
void GLAPIENTRY TessVertex(void* vertex, void* data)
{
    auto* t = static_cast<TTessellation*>(data);
    try {
        t->corners.push_back(static_cast<const double*>(vertex));
    } catch (const std::bad_alloc&) {
        t->shortOfMemory = true;
    }
}

// Asking for edge flags makes the tessellator hand out plain triangles only,
// never fans or strips.
void GLAPIENTRY TessEdgeFlag(GLboolean, void*) {}

void GLAPIENTRY TessCombine(GLdouble coords[3], void*[4], GLfloat[4], void** out, void* data)
{
    auto* t = static_cast<TTessellation*>(data);
    try {
        auto vertex = std::make_unique<double[]>(3);
        std::copy(coords, coords + 3, vertex.get());
        t->combined.push_back(std::move(vertex));
        *out = t->combined.back().get();
    } catch (const std::bad_alloc&) {
        t->shortOfMemory = true;
        *out = coords;
    }
}

void GLAPIENTRY TessError(GLenum error, void* data)
{
    auto* t = static_cast<TTessellation*>(data);
    t->failed = true;
    if (error == GLU_OUT_OF_MEMORY)
        t->shortOfMemory = true;
}

template <class F> _GLUfuncptr Callback(F f)
{
    return reinterpret_cast<_GLUfuncptr>(f);
}

// x, y pairs of a clipped ring in STL units.
std::vector<double> Ring(const vorclip::Path64& path)
{
    std::vector<double> ring;
    ring.reserve(2 * path.size());
    for (const vorclip::Point64& p : path) {
        ring.push_back(static_cast<double>(p.x) / TSaveSTL::kClipScale);
        ring.push_back(static_cast<double>(p.y) / TSaveSTL::kClipScale);
    }
    return ring;
}

} // namespace

TSaveSTL::TSaveSTL(TQ5Layout* layout_, TKtFileDialog* dialog)
    : fileDialog(dialog), layout(layout_), file(std::make_unique<TVorSafeFile>(dialog->FileName))
{
    buffer.reserve(kBufferSize);
}

TSaveSTL::~TSaveSTL()
{
    if (tess_)
        gluDeleteTess(tess_);
}

void TSaveSTL::Progress(int percent)
{
    if (layout && layout->OnProgress)
        layout->OnProgress(layout, percent);
}

void TSaveSTL::Flush()
{
    if (!buffer.empty())
        file->Write(buffer.data(), buffer.size());
    buffer.clear();
}

void TSaveSTL::WriteText(const char* text)
{
    buffer += text;
    if (buffer.size() >= kBufferLimit)
        Flush();
}

// C's "%le": six decimals and an exponent of at least two digits, whatever
// the locale.
void TSaveSTL::WriteNumber(double value)
{
    char b[64];
    // Adding 0 turns -0 into 0.
    const auto r = std::to_chars(b, b + sizeof b - 1, value + 0.0, std::chars_format::scientific, 6);
    *r.ptr = 0;
    WriteText(b);
}

void TSaveSTL::WriteVertex(double x, double y, double z)
{
    WriteText("    vertex ");
    WriteNumber(x);
    WriteText(" ");
    WriteNumber(y);
    WriteText(" ");
    WriteNumber(z);
    WriteText("\n");
}

bool TSaveSTL::Save(int layer_, bool showDialog)
{
    TQ5Symbol* main = layout ? layout->Symbols : nullptr;
    if (!main)
        return false;
    layer = layer_;
    STL_Settings settings;
    settings.Unit = 1000.0;
    settings.Thickness = 25000.0;
    settings.SelectedOnly = true;
    if (showDialog) {
        // Cancel writes nothing and is no error.
        if (!DoStlOptionsDlg(&settings))
            return true;
    }
    unitSize = settings.Unit > 0 ? settings.Unit : 1000.0;
    thickness = std::fabs(settings.Thickness);
    selectionOnly = settings.SelectedOnly;
    top_ = thickness / unitSize;
    TQ5Symbol* active = layout->GetActiveSymbol();
    if (selectionOnly && !active)
        return true;
    // An empty solid would pass for the export the user asked for; the old
    // file stays.
    if (selectionOnly && !active->GetFirstSelectedObject()) {
        ShowQ6Error(kNothingSelected);
        refused_ = true;
        return false;
    }

    const TVorObject* first = selectionOnly ? active->GetObjectList() : main->GetObjectList();
    if (std::string why; ExceedsBudget(layout, first, 0, maxShapes, selectionOnly, layer, &why)) {
        ShowQ6Error(why);
        refused_ = true;
        return false;
    }
    tess_ = gluNewTess();
    if (!tess_)
        return false;
    gluTessCallback(tess_, GLU_TESS_BEGIN_DATA, Callback(TessBegin));
    gluTessCallback(tess_, GLU_TESS_VERTEX_DATA, Callback(TessVertex));
    gluTessCallback(tess_, GLU_TESS_EDGE_FLAG_DATA, Callback(TessEdgeFlag));
    gluTessCallback(tess_, GLU_TESS_COMBINE_DATA, Callback(TessCombine));
    gluTessCallback(tess_, GLU_TESS_ERROR_DATA, Callback(TessError));
    gluTessProperty(tess_, GLU_TESS_WINDING_RULE, GLU_TESS_WINDING_ODD);
    gluTessNormal(tess_, 0, 0, 1);

    WriteText("solid vorantobject\n");
    Progress(0);
    objectsExpected = static_cast<int32_t>(std::min<uint64_t>(main->Records().Count(), INT32_MAX));
    // No resolution: every shape is its own solid, however small its
    // placement or close its array's elements, as in the flattened layout.
    TFlattenWalk walk(layout, *this);
    walk.FeedLayer(layer);
    walk.SetBudget(maxShapes, false);
    if (selectionOnly) {
        walk.WalkObjects(active->GetObjectList(), nullptr, true);
    } else {
        for (const TVorObject* o = main->GetObjectList(); o && o->Length() && !file->Failed() && !walk.Stopped();
             o = o->NextObject()) {
            ++objectsWritten;
            if (objectsExpected > 0)
                Progress(static_cast<int>(static_cast<double>(objectsWritten) / objectsExpected * 100));
            walk.WalkObject(o, nullptr);
        }
    }
    if (walk.OverBudget() || walk.DepthLimitReached()) {
        ShowQ6Error(walk.Refusal());
        refused_ = true;
        return false;
    }
    WriteText("endsolid\n");
    Flush();
    const bool written = file->Commit();
    Progress(100);
    return written;
}

bool TSaveSTL::Shape(const TVorObject* object, const TVorMatrix* matrix)
{
    if (object->GetLayer() != layer)
        return true;
    if (!FlattenedOutline(object, matrix, outline_))
        return true;
    // The walk closes the outline; the polygon here is open.
    const int n = static_cast<int>(outline_.size() / 2) - 1;
    WritePolygon(outline_.data(), n);
    return !file->Failed();
}

void TSaveSTL::WritePolygon(const double* points, int n)
{
    if (n < 3)
        return;
    vorclip::Path64 path;
    path.reserve(static_cast<size_t>(n));
    double lastX = 0, lastY = 0;
    for (int i = 0; i < n; ++i) {
        const double x = points[2 * i] / unitSize, y = points[2 * i + 1] / unitSize;
        if (!path.empty() && x == lastX && y == lastY)
            continue;
        lastX = x;
        lastY = y;
        const double sx = x * kClipScale, sy = y * kClipScale;
        if (!(std::fabs(sx) <= kMaxScaled && std::fabs(sy) <= kMaxScaled))
            return;
        path.push_back({std::llround(sx), std::llround(sy)});
    }
    if (path.size() >= 3) {
        double area = 0;
        for (size_t i = 0, j = path.size() - 1; i < path.size(); j = i++)
            area += static_cast<double>(path[j].x) * static_cast<double>(path[i].y) -
                    static_cast<double>(path[i].x) * static_cast<double>(path[j].y);
        if (area < 0)
            std::reverse(path.begin(), path.end());
    }
    vorclip::PolyTree64 tree;
    // The points are in range, and memory's failures come as
    // std::bad_alloc already: a plain failure is the library's own, never
    // seen, and still ends the export as a shortage does, since a shape
    // left out would leave a file that looks whole.
    if (!vorclip::BooleanOp(vorclip::ClipType::Union, vorclip::FillRule::NonZero, {path}, {}, tree))
        throw std::bad_alloc();
    for (const vorclip::PolyPath64& outline : tree.children)
        WriteOutline(outline);
}

void TSaveSTL::WriteWalls(const std::vector<double>& ring)
{
    const size_t n = ring.size() / 2;
    for (size_t k = 0; k < n; ++k) {
        const size_t before = k == 0 ? n - 1 : k - 1;
        WriteOutlineSegment(ring[2 * before], ring[2 * before + 1], ring[2 * k], ring[2 * k + 1]);
    }
}

void TSaveSTL::WriteOutline(const vorclip::PolyPath64& outline)
{
    std::vector<std::vector<double>> rings;
    rings.push_back(Ring(outline.polygon));
    WriteWalls(rings.back());
    for (const vorclip::PolyPath64& hole : outline.children) {
        rings.push_back(Ring(hole.polygon));
        WriteWalls(rings.back());
    }

    // The tessellator keeps pointers to the corners: x, y, z triples that
    // stay put until the triangles are written.
    std::vector<std::vector<double>> corners(rings.size());
    tessellation_.corners.clear();
    tessellation_.combined.clear();
    tessellation_.failed = false;
    tessellation_.shortOfMemory = false;
    gluTessBeginPolygon(tess_, &tessellation_);
    for (size_t r = 0; r < rings.size(); ++r) {
        const std::vector<double>& ring = rings[r];
        std::vector<double>& xyz = corners[r];
        xyz.resize(ring.size() / 2 * 3);
        gluTessBeginContour(tess_);
        for (size_t i = 0; i < ring.size() / 2; ++i) {
            xyz[3 * i] = ring[2 * i];
            xyz[3 * i + 1] = ring[2 * i + 1];
            xyz[3 * i + 2] = 0;
            gluTessVertex(tess_, &xyz[3 * i], &xyz[3 * i]);
        }
        gluTessEndContour(tess_);
    }
    gluTessEndPolygon(tess_);
    if (tessellation_.shortOfMemory)
        throw std::bad_alloc();
    if (!tessellation_.failed) {
        const std::vector<const double*>& c = tessellation_.corners;
        for (size_t i = 0; i + 2 < c.size(); i += 3)
            WriteTriangle(c[i][0], c[i][1], c[i + 1][0], c[i + 1][1], c[i + 2][0], c[i + 2][1]);
    }

    // Once per level of rings in rings.
    for (const vorclip::PolyPath64& hole : outline.children)
        for (const vorclip::PolyPath64& island : hole.children)
            ktstack::WithRoom([&] { WriteOutline(island); });
}

void TSaveSTL::WriteOutlineSegment(double x1, double y1, double x2, double y2)
{
    const double len = std::sqrt((y2 - y1) * (y2 - y1) + (x1 - x2) * (x1 - x2));
    // The edge direction turned 90 degrees clockwise: outward for outlines
    // counter-clockwise and holes clockwise.
    const double nx = (y2 - y1) / len, ny = (x1 - x2) / len;
    for (int facet = 0; facet < 2; ++facet) {
        WriteText("facet normal ");
        WriteNumber(nx);
        WriteText(" ");
        WriteNumber(ny);
        WriteText(" 0.000000e+00\n  outer loop\n");
        if (facet == 0) {
            WriteVertex(x1, y1, top_);
            WriteVertex(x1, y1, 0);
            WriteVertex(x2, y2, top_);
        } else {
            WriteVertex(x1, y1, 0);
            WriteVertex(x2, y2, 0);
            WriteVertex(x2, y2, top_);
        }
        WriteText("  endloop\nendfacet\n");
    }
}

void TSaveSTL::WriteTriangle(double x1, double y1, double x2, double y2, double x3, double y3)
{
    WriteText("facet normal 0.000000e+00  0.000000e+00  1.000000e+00\n  outer loop\n");
    WriteVertex(x1, y1, top_);
    WriteVertex(x2, y2, top_);
    WriteVertex(x3, y3, top_);
    WriteText("  endloop\nendfacet\n");
    WriteText("facet normal 0.000000e+00  0.000000e+00  -1.000000e+00\n  outer loop\n");
    WriteVertex(x1, y1, 0);
    WriteVertex(x3, y3, 0);
    WriteVertex(x2, y2, 0);
    WriteText("  endloop\nendfacet\n");
}

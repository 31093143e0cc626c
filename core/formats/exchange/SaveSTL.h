// ASCII STL output of one layer: every polygon is extruded from z = 0 to
// the structure thickness, with a wall of two triangles per outline edge
// and triangulated top and bottom faces. Each polygon is first united with
// itself (non-zero fill), so a self-overlapping outline becomes the
// outlines and holes it covers; different objects are not merged.
//
// The file goes through a temporary file beside the target: a cancelled or
// failed export leaves an existing file as it was.
#pragma once

#include "core/document/FlattenWalk.h"
#include "core/files/SafeFile.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TKtFileDialog;
class TQ5Layout;
class GLUtesselator;

namespace vorclip {
struct PolyPath64;
}

class TSaveSTL : public TFlattenVisitor {
public:
    static constexpr size_t kBufferSize = 262144;
    static constexpr size_t kBufferLimit = 262140;
    // Clipping works on integers: 100 per STL unit keeps two decimals.
    static constexpr double kClipScale = 100.0;

    TSaveSTL(TQ5Layout* layout, TKtFileDialog* dialog);
    ~TSaveSTL() override;
    TSaveSTL(const TSaveSTL&) = delete;
    TSaveSTL& operator=(const TSaveSTL&) = delete;

    // False when the layout has no main symbol, the layer was refused
    // (`Refused`, already reported) or the file could not be written; true
    // also when the dialog was cancelled (nothing written).
    bool Save(int layer, bool showDialog);
    bool Refused() const { return refused_; }

    // n outline points in nanometres (not closed).
    void WritePolygon(const double* points, int n);
    // One wall: the rectangle above the edge, in STL units.
    void WriteOutlineSegment(double x1, double y1, double x2, double y2);
    // One triangle of the caps, in STL units: on top as given, below reversed.
    void WriteTriangle(double x1, double y1, double x2, double y2, double x3, double y3);
    void WriteText(const char* text);

    TKtFileDialog* fileDialog;
    TQ5Layout* layout;
    std::unique_ptr<TVorSafeFile> file;
    std::string buffer;
    int32_t layer = -1;
    bool selectionOnly = true;
    // Nanometres per STL unit.
    double unitSize = 1000.0;
    // Nanometres.
    double thickness = 25000.0;
    int32_t objectsWritten = 0;
    int32_t objectsExpected = 0;
    // Shapes of the layer, each some kilobytes of facets, beyond which the
    // export is refused.
    uint64_t maxShapes = uint64_t{1} << 18;

    // Filled by the tessellator's callbacks.
    struct TTessellation {
        std::vector<const double*> corners;
        std::vector<std::unique_ptr<double[]>> combined;
        bool failed = false;
        // The tessellator or a callback found no memory: no error of the
        // shape's, and never a shape left out.
        bool shortOfMemory = false;
    };

private:
    bool Shape(const TVorObject* object, const TVorMatrix* matrix) override;
    // An outline with its holes, then the islands inside those holes.
    void WriteOutline(const vorclip::PolyPath64& outline);
    void WriteWalls(const std::vector<double>& ring);
    void WriteVertex(double x, double y, double z);
    void WriteNumber(double value);
    void Flush();
    void Progress(int percent);

    double top_ = 25.0;
    bool refused_ = false;
    std::vector<double> outline_;
    GLUtesselator* tess_ = nullptr;
    TTessellation tessellation_;
};

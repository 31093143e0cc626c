// Bitmap record (kind 35): a picture pinned to the layout by three pixel
// points and the three layout points they must meet. The picture is named by
// its id in the layout's picture list, which stays valid however the records
// are copied, moved or undone.
#pragma once

#include "core/objects/VorMatrix.h"
#include "core/objects/VorObject.h"

#include <string>

class TDrawingThread;
class TQ5Layout;

class TDpBitmap : public TVorObject {
public:
    static constexpr unsigned kFileUnits = 260;

    TDpBitmap() : TVorObject(okBitmap, 91, 0) {}
    explicit TDpBitmap(int) : TDpBitmap() {}

    void Assign(int64_t pictureId, int width, int height, const float* pixelPoints, const double* layoutPoints,
                const char16_t* file);
    // Matrix from the point pairs, and the outline from the matrix.
    void UpdateMatrixAndOutline();
    // Finite pixel points that do not lie on one line: the placement needs
    // their determinant.
    static bool PixelPointsValid(const float* st);
    // A path the record can hold whole (with its terminator); a longer one
    // would be cut and name a file that does not exist.
    static bool FileNameFits(const std::u16string& file) { return file.size() < kFileUnits; }

    int64_t PictureId() const { return I64(8); }
    int PixelsWide() const { return I32(16); }
    int PixelsHigh() const { return I32(20); }
    void GetPixelPoints(float* st) const;
    void SetPixelPoints(const float* st);
    void GetLayoutPoints(double* xy) const;
    void SetLayoutPoints(const double* xy);
    // The three layout points, without recomputing matrix and outline.
    void GetNodes(double* xy) const { GetLayoutPoints(xy); }
    void SetNodes(const double* xy) { SetLayoutPoints(xy); }
    TVorMatrix GetMatrix() const { return Get<TVorMatrix>(96); }
    // (0, 0), (0, h - 0.5), (w - 0.5, h - 0.5), (w - 0.5, 0) in the layout.
    void GetOutline(double* xy) const;
    std::u16string FileName() const;

    void GetMinMax(double* box) const;
    void GetSelectNode(double* xy) const;
    static constexpr unsigned NumEditNodes() { return 3; }
    void CalcEditNodes(double* xy) const { GetLayoutPoints(xy); }
    // Moves the listed layout points (0 to 2). With `pinsOnly` the picture
    // stays and the pins move over it: refused (the copy unchanged) when a
    // pin would leave the picture.
    TVorObject* CalcEditedObject(const unsigned* nodes, unsigned count, double dx, double dy,
                                 bool pinsOnly) const;
    bool InteriorAt(double x, double y) const;
    bool OutlineAt(double x, double y, double tol) const;
    bool InRange(double x1, double y1, double x2, double y2, bool whole) const;

    TVorObject* Move(double dx, double dy) const;
    TVorObject* Size(double x0, double y0, double fx, double fy) const;
    TVorObject* Rotate(double x0, double y0, double angle) const;
    TVorObject* Transform(const TVorMatrix* m) const;
    // The outline mapped by m (null: unchanged) as one four-point polygon.
    void SendToBooleanEngine(const TVorMatrix* m, TBoolEngine* engine, int operand) const;
    // A picture counts as solid across its box.
    void CrossSection(double length, CrossSectionData* data) const;

    // The picture through the thread's painter; with a matrix (inside an
    // instance) without the pin markers. Nothing when the layout has no
    // picture of this id.
    void Draw(TDrawingThread* thread) const;
    void Draw(TDrawingThread* thread, const TVorMatrix* m) const;

    void WriteCIFShape() const;
    static double Unit(double u) { return u; }
    void PrintInfo(std::string* s) const;
    void ObjectInfo(std::string* s) const;
    void PropertiesDialog(TQ5Layout* layout);

private:
    void DrawPicture(TDrawingThread* thread, const TVorMatrix& m, const double* outline, bool markers) const;
};

// Shared by the bitmap's record unit and its drawing.
namespace bitmapgeometry {
// The box of the four corners xy: xmin, ymin, xmax, ymax.
void BoxOf(const double* xy, double* box);
} // namespace bitmapgeometry

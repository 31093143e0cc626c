// Bitmap record (kind 35): a picture pinned to the layout by three pixel
// points and the three layout points they must meet. The picture is named by
// its id in the layout's picture list, which stays valid however the records
// are copied, moved or undone.
#pragma once

#include "core/objects/VorMatrix.h"
#include "core/objects/VorObject.h"

class TDpBitmap : public TVorObject {
public:
    static constexpr unsigned kFileUnits = 260;

    TDpBitmap() : TVorObject(okBitmap, 91, 0) {}
    explicit TDpBitmap(int) : TDpBitmap() {}

    void Assign(int64_t pictureId, int width, int height, const float* pixelPoints, const double* layoutPoints,
                const char16_t* file);
    // Matrix from the point pairs, and the outline from the matrix.
    void UpdateMatrixAndOutline();

    int64_t PictureId() const { return I64(8); }
    int PixelsWide() const { return I32(16); }
    int PixelsHigh() const { return I32(20); }
    void GetPixelPoints(float* st) const;
    void GetLayoutPoints(double* xy) const;
    void SetLayoutPoints(const double* xy);
    TVorMatrix GetMatrix() const { return Get<TVorMatrix>(96); }
    void GetOutline(double* xy) const;
    std::u16string FileName() const;
};

#include "core/objects/DpBitmap.h"

void TDpBitmap::Assign(int64_t pictureId, int width, int height, const float* pixelPoints,
                       const double* layoutPoints, const char16_t* file)
{
    SetHeader(okBitmap, 91, 0);
    SetI64(8, pictureId);
    SetI32(16, width);
    SetI32(20, height);
    for (int i = 0; i < 6; ++i)
        Put<float>(24 + 4 * i, pixelPoints[i]);
    SetLayoutPoints(layoutPoints);
    vorrec::PutText16(this, 208, file, kFileUnits);
    UpdateMatrixAndOutline();
}

void TDpBitmap::UpdateMatrixAndOutline()
{
    float p[6];
    double q[6];
    GetPixelPoints(p);
    GetLayoutPoints(q);
    const double s0 = p[0], t0 = p[1], s1 = p[2], t1 = p[3], s2 = p[4], t2 = p[5];
    const double det = s0 * (t1 - t2) - s1 * (t0 - t2) + s2 * (t0 - t1);
    // Cramer's rule for a*s + b*t + c = value at the three points.
    auto solve = [&](double v0, double v1, double v2, double& a, double& b, double& c) {
        a = (v0 * (t1 - t2) - v1 * (t0 - t2) + v2 * (t0 - t1)) / det;
        b = (s0 * (v1 - v2) - s1 * (v0 - v2) + s2 * (v0 - v1)) / det;
        c = (s0 * (t1 * v2 - t2 * v1) - s1 * (t0 * v2 - t2 * v0) + s2 * (t0 * v1 - t1 * v0)) / det;
    };
    TVorMatrix m;
    solve(q[0], q[2], q[4], m.m11, m.m21, m.dx);
    solve(q[1], q[3], q[5], m.m12, m.m22, m.dy);
    Put<TVorMatrix>(96, m);
    const double w = PixelsWide() - 0.5, h = PixelsHigh() - 0.5;
    double outline[8] = {0, 0, 0, h, w, h, w, 0};
    m.Transform(outline, 4);
    for (int i = 0; i < 8; ++i)
        SetDbl(144 + 8 * i, outline[i]);
}

void TDpBitmap::GetPixelPoints(float* st) const
{
    for (int i = 0; i < 6; ++i)
        st[i] = Get<float>(24 + 4 * i);
}

void TDpBitmap::GetLayoutPoints(double* xy) const
{
    for (int i = 0; i < 6; ++i)
        xy[i] = Dbl(48 + 8 * i);
}

void TDpBitmap::SetLayoutPoints(const double* xy)
{
    for (int i = 0; i < 6; ++i)
        SetDbl(48 + 8 * i, xy[i]);
}

void TDpBitmap::GetOutline(double* xy) const
{
    for (int i = 0; i < 8; ++i)
        xy[i] = Dbl(144 + 8 * i);
}

std::u16string TDpBitmap::FileName() const
{
    std::u16string s;
    for (unsigned i = 0; i + 1 < kFileUnits; ++i) {
        const char16_t c = Get<char16_t>(208 + 2 * i);
        if (!c)
            break;
        s.push_back(c);
    }
    return s;
}

/*
 * Composes, applies and takes apart affine placements, treating a point as a row vector multiplied
 * from the left, so that in a product the left factor acts first. Rotate and Scale extend the
 * transform at its output side, Transformation at its input side. The two forms of Decompose
 * differ: one assumes no shear and also serves IsScaled, the other returns the skew that Compose
 * takes. Angles are radians except in the Rotate that takes degrees.
 */
#include "core/objects/VorMatrix.h"

#include <algorithm>
#include <cmath>
#include <numbers>

TVorMatrix::TVorMatrix(const TVorMatrix* m) : TVorMatrix(*m) {}

TVorMatrix::TVorMatrix(double a11, double a12, double a21, double a22, double tx, double ty)
    : m11(a11), m12(a12), m21(a21), m22(a22), dx(tx), dy(ty)
{
}

TVorMatrix::TVorMatrix(const TVorMatrix* a, const TVorMatrix* b)
{
    m11 = a->m11 * b->m11 + a->m12 * b->m21;
    m12 = a->m11 * b->m12 + a->m12 * b->m22;
    m21 = a->m21 * b->m11 + a->m22 * b->m21;
    m22 = a->m21 * b->m12 + a->m22 * b->m22;
    // The shift of a goes through b's linear part: a shift by 10 followed by a doubling ends as a
    // shift by 20.
    dx = a->dx * b->m11 + a->dy * b->m21 + b->dx;
    dy = a->dx * b->m12 + a->dy * b->m22 + b->dy;
}

void TVorMatrix::Transform(double* xy, int n) const
{
    Transform(xy, xy, n);
}

void TVorMatrix::Transform(double* dst, const double* src, int n) const
{
    for (int i = 0; i < n; ++i) {
        // Both coordinates are read before either is written, which lets the one-array form pass
        // the same array as source and target.
        const double x = src[2 * i];
        const double y = src[2 * i + 1];
        dst[2 * i] = m11 * x + m21 * y + dx;
        dst[2 * i + 1] = m12 * x + m22 * y + dy;
    }
}

void TVorMatrix::Transformation(const TVorMatrix* m)
{
    // The formulas need the old values throughout, hence the copy. m must be another matrix, since
    // its fields are still read after this one has begun to change. With a doubling and shift 100
    // here, a child shifted by 5 lands at 2 * 5 + 100 = 110.
    const TVorMatrix t = *this;
    m11 = t.m11 * m->m11 + t.m21 * m->m12;
    m12 = t.m12 * m->m11 + t.m22 * m->m12;
    m21 = t.m11 * m->m21 + t.m21 * m->m22;
    m22 = t.m12 * m->m21 + t.m22 * m->m22;
    dx = t.m11 * m->dx + t.m21 * m->dy + t.dx;
    dy = t.m12 * m->dx + t.m22 * m->dy + t.dy;
}

void TVorMatrix::Rotate(double x0, double y0, double c, double s)
{
    const TVorMatrix t = *this;
    m11 = t.m11 * c - t.m12 * s;
    m12 = t.m11 * s + t.m12 * c;
    m21 = t.m21 * c - t.m22 * s;
    m22 = t.m21 * s + t.m22 * c;
    dx = (t.dx - x0) * c - (t.dy - y0) * s + x0;
    dy = (t.dx - x0) * s + (t.dy - y0) * c + y0;
}

void TVorMatrix::Rotate(double x0, double y0, double degrees)
{
    // The cosine of 90 degrees computed this way is a tiny number, not 0; a caller that needs
    // exact quarter turns passes 0 and 1 to the other form.
    const double a = degrees * std::numbers::pi / 180.0;
    Rotate(x0, y0, std::cos(a), std::sin(a));
}

void TVorMatrix::Scale(double x0, double y0, double fx, double fy)
{
    m11 *= fx;
    m21 *= fx;
    m12 *= fy;
    m22 *= fy;
    dx = (dx - x0) * fx + x0;
    dy = (dy - y0) * fy + y0;
}

void TVorMatrix::Invert()
{
    // Only an exact 0 is caught, so a nearly singular matrix yields huge values. For a doubling
    // with shift 10, d is 4 and the new dx is -20 / 4 = -5.
    const double d = m11 * m22 - m12 * m21;
    if (d == 0.0)
        return;
    const TVorMatrix t = *this;
    m11 = t.m22 / d;
    m12 = -t.m12 / d;
    m21 = -t.m21 / d;
    m22 = t.m11 / d;
    dx = (t.m21 * t.dy - t.m22 * t.dx) / d;
    dy = (t.m12 * t.dx - t.m11 * t.dy) / d;
}

void TVorMatrix::Decompose(double& sx, double& sy, double& angle, double& tx, double& ty) const
{
    sx = sy = 1.0;
    angle = 0.0;
    tx = dx;
    ty = dy;
    if (m11 != 0.0 && m21 != 0.0) {
        angle = std::atan2(m12, m11);
        const double c = std::cos(angle);
        const double s = std::sin(angle);
        // Dividing by the larger of the two keeps the quotient accurate near the axes. A mirror
        // shows as a negative sy here.
        if (std::fabs(c) > std::fabs(s)) {
            sx = m11 / c;
            sy = m22 / c;
        } else {
            sx = m12 / s;
            sy = -m21 / s;
        }
    } else if (m11 != 0.0) {
        // Without rotation terms the angle stays 0, so a half turn comes out as both scales being
        // -1.
        sx = m11;
        sy = m22;
    } else if (m21 > 0.0) {
        angle = -std::numbers::pi / 2;
        sx = -m12;
        sy = m21;
    } else {
        angle = std::numbers::pi / 2;
        sx = m12;
        sy = -m21;
    }
}

void TVorMatrix::Decompose(double& sx, double& sy, double& angle, double& skew, double& tx, double& ty) const
{
    angle = std::atan2(m12, m11);
    sx = std::sqrt(m11 * m11 + m12 * m12);
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    sy = m22 * c - m21 * s;
    // An unmirrored matrix without shear gives a skew of half a turn, not 0. Compose uses only its
    // tangent, where the half turn drops out.
    skew = std::atan2(m21 * c + m22 * s, -sy);
    tx = dx;
    ty = dy;
}

void TVorMatrix::Compose(double sx, double sy, double angle, double skew, double tx, double ty)
{
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    const double t = std::tan(skew);
    m11 = c * sx;
    m12 = s * sx;
    m21 = -sy * (t * c + s);
    m22 = -sy * (t * s - c);
    dx = tx;
    dy = ty;
}

bool TVorMatrix::IsScaled() const
{
    double sx, sy, angle, tx, ty;
    Decompose(sx, sy, angle, tx, ty);
    // Absolute values let mirrors pass as unscaled, and the tolerance absorbs the rounding of
    // sines and cosines.
    return std::fabs(std::fabs(sx) - 1.0) > 1e-10 || std::fabs(std::fabs(sy) - 1.0) > 1e-10;
}

void TVorMatrix::GetData(double& a11, double& a12, double& a21, double& a22, double& tx, double& ty) const
{
    a11 = m11;
    a12 = m12;
    a21 = m21;
    a22 = m22;
    tx = dx;
    ty = dy;
}

void CornerBounds(const double* xy, double& xmin, double& ymin, double& xmax, double& ymax)
{
    xmin = xmax = xy[0];
    ymin = ymax = xy[1];
    for (int i = 1; i < 4; ++i) {
        xmin = std::min(xmin, xy[2 * i]);
        xmax = std::max(xmax, xy[2 * i]);
        ymin = std::min(ymin, xy[2 * i + 1]);
        ymax = std::max(ymax, xy[2 * i + 1]);
    }
}

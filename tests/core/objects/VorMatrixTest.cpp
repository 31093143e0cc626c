/*
 * Checks the arithmetic of a 2D affine matrix, by sending points through it and by comparing whole
 * matrices within rounding error. A point maps to x' = m11*x + m21*y + dx and y' = m12*x + m22*y +
 * dy, which fixes the sign of turns and the order of products. Inversion and the general
 * decomposition are checked by going there and back, the other operations against values worked
 * out by hand. The tests share no state, only the comparison helper.
 */
#include "core/objects/VorMatrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

// The offsets get a looser bound than the four linear terms because they are sums of products with
// coordinates, so their rounding error grows with the distances involved.
void ExpectNear(const TVorMatrix& a, const TVorMatrix& b)
{
    EXPECT_NEAR(a.m11, b.m11, 1e-12);
    EXPECT_NEAR(a.m12, b.m12, 1e-12);
    EXPECT_NEAR(a.m21, b.m21, 1e-12);
    EXPECT_NEAR(a.m22, b.m22, 1e-12);
    EXPECT_NEAR(a.dx, b.dx, 1e-9);
    EXPECT_NEAR(a.dy, b.dy, 1e-9);
}

} // namespace

TEST(VorMatrix, ProductAppliesFirstThenSecond)
{
    TVorMatrix a(2, 0, 0, 3, 5, 7);   // scale, then move
    TVorMatrix b;
    b.Rotate(0, 0, 90.0);
    TVorMatrix ab(&a, &b);
    double p[2] = {1, 1};
    ab.Transform(p, 1);
    // a: (7, 10); b: turned a quarter: (-10, 7)
    EXPECT_NEAR(p[0], -10, 1e-12);
    EXPECT_NEAR(p[1], 7, 1e-12);

    // Transformation puts its argument in front of what the matrix already does: t starts as b,
    // and the result equals a followed by b.
    TVorMatrix t(&b);
    t.Transformation(&a);
    ExpectNear(t, ab);
}

TEST(VorMatrix, RotateScaleAndTransformInto)
{
    TVorMatrix m;
    // Later calls act on the result of earlier ones: (0, 0) turns about (10, 0) to (20, 0), then
    // doubles in x to 40.
    m.Rotate(10, 0, 180.0);
    m.Scale(0, 0, 2, 1);
    const double src[4] = {0, 0, 10, 5};
    double dst[4];
    m.Transform(dst, src, 2);
    EXPECT_NEAR(dst[0], 40, 1e-12);
    EXPECT_NEAR(dst[1], 0, 1e-12);
    EXPECT_NEAR(dst[2], 20, 1e-12);
    EXPECT_NEAR(dst[3], -5, 1e-12);
}

TEST(VorMatrix, InvertAndSingular)
{
    TVorMatrix m(2, 1, -1, 3, 4, -6);
    TVorMatrix inv(&m);
    inv.Invert();
    TVorMatrix id(&m, &inv);
    ExpectNear(id, TVorMatrix());

    // The determinant is 1*4 - 2*2 = 0, so no inverse exists and Invert leaves the matrix as it
    // was.
    TVorMatrix s(1, 2, 2, 4, 3, 3);
    s.Invert();
    ExpectNear(s, TVorMatrix(1, 2, 2, 4, 3, 3));
}

TEST(VorMatrix, Decompose)
{
    double sx, sy, a, dx, dy;
    TVorMatrix().Decompose(sx, sy, a, dx, dy);
    EXPECT_EQ(sx, 1);
    EXPECT_EQ(sy, 1);
    EXPECT_EQ(a, 0);

    TVorMatrix(0, 1, -1, 0, 3, 4).Decompose(sx, sy, a, dx, dy);
    EXPECT_NEAR(a, std::numbers::pi / 2, 1e-15);
    EXPECT_EQ(sx, 1);
    EXPECT_EQ(sy, 1);
    EXPECT_EQ(dx, 3);
    EXPECT_EQ(dy, 4);

    // A mirror comes back as a negative x scale with angle 0, not as a half turn with a negative y
    // scale.
    TVorMatrix(-1, 0, 0, 1, 0, 0).Decompose(sx, sy, a, dx, dy);
    EXPECT_EQ(sx, -1);
    EXPECT_EQ(sy, 1);
    EXPECT_EQ(a, 0);

    TVorMatrix r;
    r.Rotate(0, 0, 30.0);
    r.Scale(0, 0, 2, 2);
    r.Decompose(sx, sy, a, dx, dy);
    EXPECT_NEAR(a, std::numbers::pi / 6, 1e-12);
    EXPECT_NEAR(sx, 2, 1e-12);
    EXPECT_NEAR(sy, 2, 1e-12);
}

TEST(VorMatrix, ComposeInvertsTheGeneralDecompose)
{
    const TVorMatrix cases[] = {
        TVorMatrix(),
        TVorMatrix(2, 1, 0.5, 3, 10, -4),
        TVorMatrix(0, 1, -1, 0, 0, 0),
        TVorMatrix(1, 0, 1, 1, 5, 5),
    };
    // The cases cover identity, a general matrix, a pure turn and a shear. The factors may take
    // another form than expected as long as Compose rebuilds the same matrix.
    for (const TVorMatrix& m : cases) {
        double sx, sy, a, k, dx, dy;
        m.Decompose(sx, sy, a, k, dx, dy);
        TVorMatrix c;
        c.Compose(sx, sy, a, k, dx, dy);
        ExpectNear(c, m);
    }
    double sx, sy, a, k, dx, dy;
    TVorMatrix().Decompose(sx, sy, a, k, dx, dy);
    EXPECT_NEAR(k, std::numbers::pi, 1e-15);
}

TEST(VorMatrix, IsScaled)
{
    TVorMatrix rot;
    rot.Rotate(3, 4, 33.0);
    EXPECT_FALSE(rot.IsScaled());
    EXPECT_FALSE(TVorMatrix(-1, 0, 0, 1, 0, 0).IsScaled());
    // A deviation of 1e-7 already counts as scaling, while the rounding left by a 33 degree turn
    // must not.
    EXPECT_TRUE(TVorMatrix(1.0000001, 0, 0, 1, 0, 0).IsScaled());
    double a, b, c, d, e, f;
    TVorMatrix(1, 2, 3, 4, 5, 6).GetData(a, b, c, d, e, f);
    EXPECT_EQ(a + b + c + d + e + f, 21);
}

// Two-dimensional affine transform: x' = m11*x + m21*y + dx, y' = m12*x + m22*y + dy.
// Records that carry a placement store the six values in this order.
#pragma once

class TVorMatrix {
public:
    double m11 = 1.0;
    double m12 = 0.0;
    double m21 = 0.0;
    double m22 = 1.0;
    double dx = 0.0;
    double dy = 0.0;

    TVorMatrix() = default;
    explicit TVorMatrix(const TVorMatrix* m);
    TVorMatrix(double m11, double m12, double m21, double m22, double dx, double dy);
    // The product that applies a first, then b.
    TVorMatrix(const TVorMatrix* a, const TVorMatrix* b);

    void Transform(double* xy, int n) const;
    void Transform(double* dst, const double* src, int n) const;

    // This becomes: m first, then the old this (appends a child placement).
    void Transformation(const TVorMatrix* m);
    // Rotation or scaling about (x0, y0), applied after this.
    void Rotate(double x0, double y0, double cosA, double sinA);
    void Rotate(double x0, double y0, double degrees);
    void Scale(double x0, double y0, double fx, double fy);
    // Unchanged when the determinant is exactly 0.
    void Invert();

    // Scale, rotation (radians) and translation of a matrix without shear.
    void Decompose(double& sx, double& sy, double& angle, double& tx, double& ty) const;
    // General form with the shear angle; inverse of Compose.
    void Decompose(double& sx, double& sy, double& angle, double& skew, double& tx, double& ty) const;
    void Compose(double sx, double sy, double angle, double skew, double tx, double ty);

    bool IsScaled() const;
    // Only a shift: points map as x + dx, y + dy, bit for bit.
    bool IsTranslation() const { return m11 == 1.0 && m12 == 0.0 && m21 == 0.0 && m22 == 1.0; }
    void GetData(double& a11, double& a12, double& a21, double& a22, double& tx, double& ty) const;
};

static_assert(sizeof(TVorMatrix) == 48, "a placement takes six words in a record");

// The box round four corners (x, y pairs), such as a box's once transformed.
void CornerBounds(const double* xy, double& xmin, double& ymin, double& xmax, double& ymax);

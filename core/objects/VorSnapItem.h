// One snap candidate: a point, a direction in degrees (-200 for none) and a
// layer (-1 in an empty item).
#pragma once

class TVorSnapItem {
public:
    static constexpr double kNoDirection = -200.0;

    double x = 0.0;
    double y = 0.0;
    double angle = kNoDirection;
    int layer = -1;

    TVorSnapItem() = default;
    TVorSnapItem(double px, double py, double a, int l) : x(px), y(py), angle(a), layer(l) {}

    // True when other, moved by (dx, dy), lies strictly inside the square of
    // half side tol about this item (and on the same layer when asked).
    bool NearBy(const TVorSnapItem* other, double dx, double dy, double tol, bool sameLayer) const;
};

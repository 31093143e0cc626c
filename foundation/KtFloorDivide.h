// Integer division rounded towards minus infinity, for any signs, on any
// integer type (__int128 too): the C++ operators round towards zero.
#pragma once

namespace ktmath {

// q = floor(a / b) and r = a - q b, which has the sign of b.
template <typename T, typename D>
constexpr void FloorDivide(T a, D b, T& q, T& r)
{
    q = a / b;
    r = a % b;
    if (r != 0 && (r < 0) != (b < 0)) {
        r += b;
        --q;
    }
}

template <typename T>
constexpr T FloorDiv(T a, T b)
{
    T q{}, r{};
    FloorDivide(a, b, q, r);
    return q;
}

template <typename T>
constexpr T CeilDiv(T a, T b)
{
    return -FloorDiv<T>(-a, b);
}

static_assert(FloorDiv(-7, 2) == -4 && FloorDiv(7, -2) == -4 && FloorDiv(7, 2) == 3 && FloorDiv(-7, -2) == 3);
static_assert(CeilDiv(-7, 2) == -3 && CeilDiv(7, 2) == 4 && CeilDiv(6, 2) == 3);

} // namespace ktmath

/*
 * Keeps the stretches of a cutting line that are still uncovered, as one flat ascending list whose
 * even entries open a stretch and whose odd entries close it. Init starts the list, after which
 * AddRegion cuts pieces out of it. CSIntersectionList gathers one outline's crossings through Add,
 * and AddToCSdata then passes the stretches inside that outline to AddRegion.
 */
#include "core/objects/CrossSectionData.h"

#include <algorithm>
#include <new>

CrossSectionData::~CrossSectionData()
{
    delete[] values;
}

int CrossSectionData::Init(int n, double len)
{
    length = len;
    delete[] values;
    const int room = std::max(n, 2);
    values = new (std::nothrow) double[room];
    if (!values) {
        capacity = count = 0;
        return 0;
    }
    capacity = room;
    values[0] = 0.0;
    values[1] = length;
    count = 2;
    return count;
}

void CrossSectionData::AddRegion(double a, double b)
{
    a = std::max(a, 0.0);
    b = std::min(b, length);
    // A stretch wholly off the line (or reversed) covers nothing.
    if (!(a < b))
        return;
    const int room = count + 20;
    auto* out = new (std::nothrow) double[room];
    if (!out)
        return;
    int k = 0;
    int i = 0;
    while (i < count && values[i] < a)
        out[k++] = values[i++];
    // An odd index means a falls inside an open stretch, which now closes at a. Cutting 3 to 5 out
    // of [0, 10] gives [0, 3, 5, 10].
    if (i % 2 == 1)
        out[k++] = a;
    while (i < count && values[i] < b)
        ++i;
    if (i % 2 == 1) {
        if (values[i] == b)
            ++i;
        else
            out[k++] = b;
    }
    while (i < count)
        out[k++] = values[i++];
    delete[] values;
    values = out;
    capacity = room;
    count = k;
}

CSIntersectionList::CSIntersectionList(int n)
{
    positions.reserve(static_cast<size_t>(std::max(n, 0)));
    directions.reserve(static_cast<size_t>(std::max(n, 0)));
}

int CSIntersectionList::Add(double x, bool direction)
{
    const auto it = std::lower_bound(positions.begin(), positions.begin() + count, x);
    const auto i = static_cast<size_t>(it - positions.begin());
    // Opposite crossings cancel here, so equal entries left by Add share a direction and testing
    // the first is enough.
    if (i < static_cast<size_t>(count) && positions[i] == x && (directions[i] != 0) != direction) {
        positions.erase(positions.begin() + static_cast<long>(i));
        directions.erase(directions.begin() + static_cast<long>(i));
        return --count;
    }
    positions.insert(positions.begin() + static_cast<long>(i), x);
    directions.insert(directions.begin() + static_cast<long>(i), direction ? 1 : 0);
    return ++count;
}

void CSIntersectionList::AddToCSdata(double length, CrossSectionData* data) const
{
    if (count <= 1 || positions[count - 1] < 0 || length < positions[0])
        return;
    int sum = 0;
    for (int k = 0; k + 1 < count; ++k) {
        // Crossings true at 2 and 4, false at 6 and 8 give the sums 1, 2, 1, so 2 to 8 is covered
        // throughout.
        sum += directions[k] ? 1 : -1;
        if (sum != 0)
            data->AddRegion(std::max(0.0, positions[k]), std::min(length, positions[k + 1]));
    }
}

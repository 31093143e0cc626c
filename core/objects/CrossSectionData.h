// Where a cross-section line meets the objects of one layer.
//
// `CrossSectionData` keeps the stretches of the line (0 to length) that no
// object covers yet, as pairs of boundaries; each object removes what it
// covers. `CSIntersectionList` collects the crossings of one object's outline
// with the line and turns them into covered stretches by the non-zero rule.
#pragma once

#include <cstdint>
#include <vector>

struct CrossSectionData {
    double* values = nullptr;
    int capacity = 0;
    int count = 0;
    double length = 0.0;

    CrossSectionData() = default;
    ~CrossSectionData();
    CrossSectionData(const CrossSectionData&) = delete;
    CrossSectionData& operator=(const CrossSectionData&) = delete;

    // Room for n values (at least the two of the whole line); the list
    // becomes [0, length]. Returns the count, 0 when memory ran out.
    int Init(int n, double length);
    // Removes the covered stretch [a, b] (clipped to the line).
    void AddRegion(double a, double b);
};

class CSIntersectionList {
public:
    std::vector<double> positions;   // sorted ascending
    std::vector<uint8_t> directions; // non-zero: one way, 0: the other
    int count = 0;

    explicit CSIntersectionList(int n);

    // Inserts a crossing; one at the same position with the opposite
    // direction cancels it instead. Returns the new count.
    int Add(double x, bool direction);
    void AddToCSdata(double length, CrossSectionData* data) const;
};

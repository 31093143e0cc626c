// One list of guide lines of a view: the sorted positions (nanometres) of
// the horizontal or the vertical lines of the symbol shown. Two positions
// closer than 1e-4 nm count as the same line.
#pragma once

#include <cstdint>

class TQ6GuideLines {
public:
    static constexpr double kTolerance = 1e-4;

    TQ6GuideLines() = default;
    ~TQ6GuideLines();
    TQ6GuideLines(const TQ6GuideLines&) = delete;
    TQ6GuideLines& operator=(const TQ6GuideLines&) = delete;

    double* GuideLines(int& count) const
    {
        count = Count;
        return Items;
    }
    // Inserts x in order. With noDuplicates an existing equal position keeps
    // the list as it was and the answer is true.
    bool AddGuideLineAt(double x, bool noDuplicates);
    void RemoveGuideLineAt(double x);
    // Moves the line most recently added (the one being dragged) to x.
    void MoveGuideLine(double x);
    void RemoveDuplicateGuideLines();
    // Sorted and free of duplicates; a null array empties the list.
    void SetGuideLines(const double* values, int n);
    void RemoveAllGuideLines();

    double* Items = nullptr;
    int32_t Count = 0;
    int32_t Capacity = 0;
    double Current = 0;
    bool Dragging = false;

private:
    void RemoveAt(int32_t i);
};

/*
 * Keeps guide line positions in one growing array that stays sorted through each insertion and
 * removal. Searches run from the front and stop at the first position not below x - kTolerance.
 * Current remembers the last position added, which is how a dragged line is found again.
 */
#include "core/view/Q6GuideLines.h"

#include <algorithm>

TQ6GuideLines::~TQ6GuideLines()
{
    delete[] Items;
}

// x is first written behind the last item, so the search ends even when x is the largest. Kept at
// 10 and 30, adding 20 gives 10, 30, 20, and the shift then makes 10, 20, 30.
bool TQ6GuideLines::AddGuideLineAt(double x, bool noDuplicates)
{
    if (Count == Capacity) {
        auto* grown = new double[static_cast<size_t>(Capacity) + 100];
        std::copy(Items, Items + Count, grown);
        delete[] Items;
        Items = grown;
        Capacity += 100;
    }
    const int32_t old = Count;
    Items[Count++] = x;
    Current = x;
    int32_t i = 0;
    while (Items[i] < x - kTolerance)
        ++i;
    if (i < old && Items[i] < x + kTolerance && noDuplicates) {
        Count = old;
        return true;
    }
    std::copy_backward(Items + i, Items + old, Items + old + 1);
    Items[i] = x;
    return false;
}

void TQ6GuideLines::RemoveAt(int32_t i)
{
    std::copy(Items + i + 1, Items + Count, Items + i);
    --Count;
}

void TQ6GuideLines::RemoveGuideLineAt(double x)
{
    // The last test ensures that the search below meets an item to stop at.
    if (!Items || Count == 0 || x - kTolerance > Items[Count - 1])
        return;
    int32_t i = 0;
    while (Items[i] < x - kTolerance)
        ++i;
    if (Items[i] > x + kTolerance)
        return;
    RemoveAt(i);
}

void TQ6GuideLines::MoveGuideLine(double x)
{
    RemoveGuideLineAt(Current);
    // Duplicates are allowed, so dragging across another line does not swallow it.
    AddGuideLineAt(x, false);
}

void TQ6GuideLines::RemoveDuplicateGuideLines()
{
    while (Count >= 2) {
        int32_t pair = -1;
        for (int32_t i = 0; i + 1 < Count; ++i) {
            const double d = Items[i + 1] - Items[i];
            if (d > -kTolerance && d < kTolerance) {
                pair = i;
                break;
            }
        }
        if (pair < 0)
            return;
        RemoveGuideLineAt(Items[pair]);
    }
}

void TQ6GuideLines::SetGuideLines(const double* values, int n)
{
    Count = 0;
    if (!values)
        return;
    for (int i = 0; i < n; ++i)
        AddGuideLineAt(values[i], true);
}

void TQ6GuideLines::RemoveAllGuideLines()
{
    delete[] Items;
    Items = nullptr;
    Count = Capacity = 0;
    Current = 0;
    Dragging = false;
}

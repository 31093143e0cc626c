// A stable sort for the boolean engine's short or almost ordered lists:
// in place, without the buffer the library's stable sort allocates.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

// Sorts `v` so that p comes before q where `before(p, q)`; items neither
// before the other keep their order.
template <class T, class Before> void StableInsertionSort(std::vector<T>& v, Before before)
{
    for (size_t i = 1; i < v.size(); ++i) {
        T item = std::move(v[i]);
        size_t j = i;
        for (; j > 0 && before(item, v[j - 1]); --j)
            v[j] = std::move(v[j - 1]);
        v[j] = std::move(item);
    }
}

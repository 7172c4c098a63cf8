// A stable sort over a plain array that needs no exception support (std::stable_sort pulls
// the exception runtime into every start of the binary). The caller gives the scratch space.
#pragma once

#include <algorithm>
#include <cstddef>

namespace stablesort_detail {

constexpr size_t INSERTION_RUN = 24;

template <class T, class Less>
void insertion_sort(T *a, size_t n, Less &less)
{
    for (size_t i = 1; i < n; ++i) {
        T x = a[i];
        size_t j = i;
        for (; j > 0 && less(x, a[j - 1]); --j)
            a[j] = a[j - 1];
        a[j] = x;
    }
}

// Merges the sorted a[0..m) and a[m..n) without extra memory, by rotations.
template <class T, class Less>
void merge_in_place(T *a, size_t m, size_t n, Less &less)
{
    if (m == 0 || m == n)
        return;
    if (n == 2) {
        if (less(a[1], a[0]))
            std::swap(a[0], a[1]);
        return;
    }
    size_t cut1, cut2;
    if (m > n - m) {
        cut1 = m / 2;
        cut2 = static_cast<size_t>(std::lower_bound(a + m, a + n, a[cut1], less) - a);
    } else {
        cut2 = m + (n - m) / 2;
        cut1 = static_cast<size_t>(std::upper_bound(a, a + m, a[cut2], less) - a);
    }
    std::rotate(a + cut1, a + m, a + cut2);
    size_t mid = cut1 + (cut2 - m);
    merge_in_place(a, cut1, mid, less);
    merge_in_place(a + mid, cut2 - mid, n - mid, less);
}

} // namespace stablesort_detail

// Runs of insertion sort, then merges through
// `scratch` (n entries), or in place when it is null (no memory for it).
template <class T, class Less>
void qx_stable_sort(T *a, size_t n, T *scratch, Less less)
{
    for (size_t i = 0; i < n; i += stablesort_detail::INSERTION_RUN)
        stablesort_detail::insertion_sort(a + i, std::min(stablesort_detail::INSERTION_RUN, n - i), less);
    for (size_t width = stablesort_detail::INSERTION_RUN; width < n; width *= 2) {
        for (size_t lo = 0; lo + width < n; lo += 2 * width) {
            size_t mid = lo + width, hi = std::min(lo + 2 * width, n);
            if (!less(a[mid], a[mid - 1]))
                continue; // already in order
            if (!scratch) {
                stablesort_detail::merge_in_place(a + lo, mid - lo, hi - lo, less);
                continue;
            }
            std::copy(a + lo, a + mid, scratch);
            T *l = scratch, *le = scratch + (mid - lo), *r = a + mid, *out = a + lo;
            while (l < le && r < a + hi)
                *out++ = less(*r, *l) ? *r++ : *l++;
            std::copy(l, le, out);
        }
    }
}

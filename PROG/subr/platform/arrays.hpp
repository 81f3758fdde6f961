// Fixed arrays indexed from 1, as the records of the suite number their slots.
#pragma once

#include <cassert>
#include <cstddef>

template <class T, int N>
struct arr1 {
    T v[N]{};
    T& operator()(int i) {
        assert(i >= 1 && i <= N);
        return v[i - 1];
    }
    const T& operator()(int i) const {
        assert(i >= 1 && i <= N);
        return v[i - 1];
    }
    static constexpr int size() { return N; }
    T* begin() { return v; }
    T* end() { return v + N; }
    const T* begin() const { return v; }
    const T* end() const { return v + N; }
};

// Vectors whose elements are all set after they are sized: sizing one to
// millions of elements leaves them unset instead of zeroing them on one
// thread, so that the threads that then set the elements are the first to
// touch their memory.  Large ones ask the system for huge pages, so that
// touching hundreds of megabytes costs hundreds of page faults rather than
// tens of thousands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/memory.hpp"

// An allocator whose construction without a value leaves the element
// default-initialised (unset for numbers), so that sizing or growing a
// vector costs no clearing; every other construction as std::allocator.
// Blocks of a huge page or more are walked buffers (io/platform): aligned to
// huge pages and backed by them where the system has them, since a fresh
// block of small pages costs a fault per page to the thread that first
// touches it.
template <class T>
struct default_init_allocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = default_init_allocator<U>;
    };
    default_init_allocator() = default;
    template <class U>
    default_init_allocator(const default_init_allocator<U>&) noexcept {}
    T* allocate(std::size_t n) {
        if (n * sizeof(T) < huge_page_bytes) return std::allocator<T>::allocate(n);
        void* p = allocate_walked_buffer(n * sizeof(T));
        if (!p) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t n) {
        if (n * sizeof(T) < huge_page_bytes) return std::allocator<T>::deallocate(p, n);
        release_walked_buffer(p);
    }
    template <class U>
    void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... A>
    void construct(U* p, A&&... a) {
        ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
    }
};

// A vector sized first and filled later: resize leaves new elements unset.
template <class T>
using filled_later_vector = std::vector<T, default_init_allocator<T>>;

/*
 * Sizes a buffer to whole huge pages before advising the kernel, so the hint covers all of it.
 */
#include "platform/memory.hpp"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

void advise_huge_pages(void* p, std::size_t n) {
    const std::uintptr_t a = reinterpret_cast<std::uintptr_t>(p);
    // The start rounds up and the end down: 5 MiB from address 1 MiB advises 2 to 6 MiB.
    const std::uintptr_t first = (a + huge_page_bytes - 1) / huge_page_bytes * huge_page_bytes;
    const std::uintptr_t last = (a + n) / huge_page_bytes * huge_page_bytes;
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

void* allocate_walked_buffer(std::size_t bytes) {
    // aligned_alloc needs a multiple of the alignment: 3 MiB becomes 4.
    const std::size_t whole = (bytes + huge_page_bytes - 1) / huge_page_bytes * huge_page_bytes;
    void* p = std::aligned_alloc(huge_page_bytes, whole);
    if (p) advise_huge_pages(p, whole);
    return p;
}

void release_walked_buffer(void* p) { std::free(p); }

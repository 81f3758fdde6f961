// Large buffers that one thread walks through while others fill them: the
// memory is aligned to huge_page_bytes and the system is asked to back it
// with huge pages, so that walking it costs few address-translation misses
// (a hint, without effect where the system has none).
//
// This layer sits below every other: it uses the C++ and POSIX libraries
// only.
#pragma once

#include <cstddef>

constexpr std::size_t huge_page_bytes = std::size_t{2} << 20;
// Null when there is no memory; free with release_walked_buffer.
void* allocate_walked_buffer(std::size_t bytes);
// Asks the system to back the whole huge pages within the n bytes at p with
// huge pages: a hint only, without effect where the system has none.
void advise_huge_pages(void* p, std::size_t n);
void release_walked_buffer(void* p);

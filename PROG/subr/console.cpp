/*
 * Prints floating-point numbers in the shortest form that reads back to the same value.
 */
#include "console.hpp"

#include <charconv>
#include <cmath>

namespace console_detail {
void put_float(std::ostream& os, double v, bool single) {
    char buf[64];
    // Narrowing to float first matters: 0.1f printed as a double would show 0.10000000149011612.
    std::to_chars_result r = single ? std::to_chars(buf, buf + sizeof buf, static_cast<float>(v))
                                    : std::to_chars(buf, buf + sizeof buf, v);
    os << std::string_view(buf, static_cast<size_t>(r.ptr - buf));
}
}  // namespace console_detail

std::string free_real(float v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

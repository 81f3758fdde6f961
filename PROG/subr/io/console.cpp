/*
 * Turns numbers into text and waits for input lines. Free forms come from std::to_chars, fixed
 * columns from snprintf or to_string with padding on the left. The fixed forms put a blank before
 * a value too wide for its field, and join_fields adds one only where two non-blanks would meet.
 */
#include "io/console.hpp"

#include <charconv>
#include <cmath>

namespace console_detail {
void put_float(std::ostream& os, double v, bool single) {
    char buf[64];
    // Narrowing back to float matters: 0.1f widened to double would otherwise print as
    // 0.10000000149011612.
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

#include "io/program_end.hpp"

namespace {
std::istream* wait_input = nullptr;  // nullptr: standard input
}

void set_wait_input(std::istream* in) { wait_input = in; }

void wait_for_enter() {
    std::cout.flush();
    std::istream& in = wait_input ? *wait_input : std::cin;
    std::string line;
    if (!std::getline(in, line)) read_error("standard input", 0, "end of input while waiting for a line");
}

#include <cstdio>

std::string fixed_real(float v, int width, int decimals) { return fixed_double(static_cast<double>(v), width, decimals); }

std::string fixed_double(double v, int width, int decimals) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    std::string s = buf;
    // A negative value that rounds to zero is written as zero.
    if (s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
    // 3.14159 with 2 decimals is "3.14": width 6 puts two blanks before it, width 4 none, width 3
    // one.
    if (static_cast<int>(s.size()) < width) return std::string(static_cast<size_t>(width) - s.size(), ' ') + s;
    if (static_cast<int>(s.size()) == width) return s;
    return " " + s;
}

std::string fixed_int(long long v, int width) {
    std::string s = std::to_string(v);
    if (static_cast<int>(s.size()) < width) return std::string(static_cast<size_t>(width) - s.size(), ' ') + s;
    if (static_cast<int>(s.size()) == width) return s;
    return " " + s;
}

std::string join_fields(std::initializer_list<std::string> fields) {
    std::string out;
    for (const std::string& f : fields) {
        // "12" and "-3" give "12 -3"; an empty field or the first one gets no blank.
        if (!out.empty() && out.back() != ' ' && !f.empty() && f.front() != ' ') out += ' ';
        out += f;
    }
    return out;
}

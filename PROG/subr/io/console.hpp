// Console lines written as lists of items: one leading blank, then the items
// in order.  Texts are written exactly as given (a text that begins with a
// blank therefore follows two blanks); numbers are written in free format,
// each after one separating blank.  Standard output is flushed before any
// child program is started (see platform.hpp).
#pragma once

#include <initializer_list>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>

namespace console_detail {
void put_float(std::ostream& os, double v, bool single);
template <class T>
void put_item(std::ostream& os, const T& v) {
    if constexpr (std::is_same_v<T, bool>) {
        os << (v ? " T" : " F");
    } else if constexpr (std::is_integral_v<T>) {
        os << ' ' << static_cast<long long>(v);
    } else if constexpr (std::is_floating_point_v<T>) {
        os << ' ';
        put_float(os, static_cast<double>(v), std::is_same_v<T, float>);
    } else {
        os << std::string_view(v);
    }
}
}  // namespace console_detail

// The text of one list line, without the line end.
template <class... Items>
std::string list_line(const Items&... items) {
    std::ostringstream os;
    os << ' ';
    (console_detail::put_item(os, items), ...);
    return os.str();
}

// Writes one list line on standard output.
template <class... Items>
void say(const Items&... items) {
    std::cout << list_line(items...) << '\n';
}

// Free-format text of a real: the shortest form that reads back as the same
// single-precision value.
std::string free_real(float v);

// Waits for one line on standard input, after flushing standard output; the
// end of the input ends the program with a read error (no one is there to
// answer).
void wait_for_enter();
// The stream that wait_for_enter() reads: standard input unless a test sets
// another one (nullptr restores standard input).
void set_wait_input(std::istream* in);

// A free-format record of blank-separated values for data files: each value
// after one blank, reals in their shortest form that reads back to the same
// single-precision number.
template <class... Items>
std::string free_line(const Items&... items) {
    std::ostringstream os;
    (console_detail::put_item(os, items), ...);
    return os.str();
}

// A value in a fixed field of the given width and decimals (Fortran Fw.d);
// a value too wide for its field is written wider after one blank, never as
// asterisks, and a negative zero is written as zero.
std::string fixed_real(float v, int width, int decimals);
// The same for a value computed in double precision (day numbers).
std::string fixed_double(double v, int width, int decimals);
std::string fixed_int(long long v, int width);

// A record of fixed fields, joined in order.  A field that begins with a
// non-blank (a value that fills its field, a sign included, or one written
// wider) gets one blank before it when the record so far ends in a
// non-blank, so that no two values ever run together; every other field
// keeps its columns.  Every writer of fixed columns builds its records with
// it.
std::string join_fields(std::initializer_list<std::string> fields);

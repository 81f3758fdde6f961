#include "exchange/exchange_text.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "io/program_end.hpp"
#include "io/text_io.hpp"

namespace {

constexpr long long seconds_per_day = 86400;

// What a name that is not a regular file is, for the refusal.
std::string kind_of(mode_t m) {
    if (S_ISDIR(m)) return "a directory";
    if (S_ISFIFO(m)) return "a named pipe";
    if (S_ISCHR(m)) return "a character device";
    if (S_ISBLK(m)) return "a block device";
    if (S_ISSOCK(m)) return "a socket";
    return "not a regular file";
}

[[noreturn]] void not_regular(const std::string& path, mode_t m) {
    read_error(path, 0, "it is " + kind_of(m) + ", not a regular file; nothing is read from it");
}

// Days since 1970-01-01 of a proleptic Gregorian date, and back (the
// era-based algorithms of H. Hinnant, exact for every year).
long long days_from_civil(long long y, int m, int d) {
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void civil_from_days(long long z, int& y, int& m, int& d) {
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

long long floor_div(long long a, long long b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// The days that ended with a leap second (23:59:60 UTC), as announced by
// the International Earth Rotation and Reference Systems Service; none has
// been inserted since the end of 2016.  A second 60 on any later day is
// refused until this table names it.
struct ymd {
    int y, m, d;
};
constexpr ymd leap_days[] = {
    {1972, 6, 30},  {1972, 12, 31}, {1973, 12, 31}, {1974, 12, 31}, {1975, 12, 31}, {1976, 12, 31}, {1977, 12, 31},
    {1978, 12, 31}, {1979, 12, 31}, {1981, 6, 30},  {1982, 6, 30},  {1983, 6, 30},  {1985, 6, 30},  {1987, 12, 31},
    {1989, 12, 31}, {1990, 12, 31}, {1992, 6, 30},  {1993, 6, 30},  {1994, 6, 30},  {1995, 12, 31}, {1997, 6, 30},
    {1998, 12, 31}, {2005, 12, 31}, {2008, 12, 31}, {2012, 6, 30},  {2015, 6, 30},  {2016, 12, 31},
};

// The count of the C library's time_t at which each leap second has been
// inserted (the midnight after its day), in ascending order.
const std::vector<long long>& leap_starts() {
    static const std::vector<long long> starts = [] {
        std::vector<long long> v;
        for (const ymd& l : leap_days) v.push_back((days_from_civil(l.y, l.m, l.d) + 1) * seconds_per_day);
        return v;
    }();
    return starts;
}

// Leap seconds inserted before the time_t count p.
long long leaps_before(long long p) {
    const std::vector<long long>& s = leap_starts();
    return std::upper_bound(s.begin(), s.end(), p) - s.begin();
}

// The minute starting at the time_t count p0 is a leap minute.
bool leap_minute_at(long long p0) {
    const std::vector<long long>& s = leap_starts();
    return std::binary_search(s.begin(), s.end(), p0 + 60);
}

// The elapsed time of the start of a minute given as a time_t count.
long long minute_start(long long p0) { return p0 + leaps_before(p0); }

bool digits(const std::string& s, size_t pos, size_t n, int& v) {
    if (pos + n > s.size()) return false;
    v = 0;
    for (size_t i = pos; i < pos + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        v = v * 10 + (s[i] - '0');
    }
    return true;
}

bool fail_with(std::string* why, const std::string& what) {
    if (why) *why = what;
    return false;
}

}  // namespace

std::string read_exchange_file(const std::string& path) {
    // The kind of the name first: opening a named pipe would wait for a
    // writer, and a device may never end.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        const int err = errno;
        if (err == ENOENT || err == ENOTDIR) stop_program(" file " + path + " does not exist");
        read_error(path, 0, std::string("it cannot be looked at: ") + std::strerror(err));
    }
    if (!S_ISREG(st.st_mode)) not_regular(path, st.st_mode);
    // Opened without waiting, and looked at again: the name may have been
    // put on something else in between.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        read_error(path, 0, std::string("it cannot be opened: ") + std::strerror(err));
    }
    std::string text;
    struct closer {
        int fd;
        ~closer() { ::close(fd); }
    } guard{fd};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) not_regular(path, st.st_mode);
    if (st.st_size > 0) text.reserve(static_cast<size_t>(st.st_size));
    char buf[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            read_error(path, 0, std::string("it cannot be read: ") + std::strerror(err));
        }
        text.append(buf, static_cast<size_t>(n));
    }
    return text;
}

std::string_view without_byte_order_mark(std::string_view text) {
    if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
        static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF)
        text.remove_prefix(3);
    return text;
}

bool parse_exchange_number(std::string_view s, double& v) {
    if (!is_decimal_number(s, false)) return false;
    const size_t n = s.size();
    // from_chars takes no "+" and reads as the "C" locale does.
    const char* first = s.data() + (s[0] == '+' ? 1 : 0);
    double x = 0.0;
    const auto r = std::from_chars(first, s.data() + n, x, std::chars_format::general);
    if (r.ec != std::errc() || r.ptr != s.data() + n || !std::isfinite(x)) return false;
    v = x;
    return true;
}

std::string text_fault(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F) {
                char b[64];
                std::snprintf(b, sizeof b, "control character U+%04X at byte %zu", c, i + 1);
                return b;
            }
            ++i;
            continue;
        }
        // The lengths and ranges of well-formed UTF-8 (no overlong forms,
        // no surrogates, nothing above U+10FFFF).
        size_t len = 0;
        unsigned lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        }
        bool ok = len > 0 && i + len <= s.size();
        for (size_t k = 1; ok && k < len; ++k) {
            const unsigned char t = static_cast<unsigned char>(s[i + k]);
            ok = k == 1 ? (t >= lo && t <= hi) : (t >= 0x80 && t <= 0xBF);
        }
        if (!ok) return "invalid UTF-8 at byte " + std::to_string(i + 1);
        // U+FFFE and U+FFFF are no characters (EF BF BE, EF BF BF).
        if (len == 3 && c == 0xEF && static_cast<unsigned char>(s[i + 1]) == 0xBF &&
            static_cast<unsigned char>(s[i + 2]) >= 0xBE)
            return "the non-character U+FFFE or U+FFFF at byte " + std::to_string(i + 1);
        i += len;
    }
    return "";
}

std::string identifier_fault(std::string_view s) {
    if (s.empty()) return "it is empty";
    for (size_t i = 0; i < s.size(); ++i)
        if (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')
            return "it holds a blank at byte " + std::to_string(i + 1);
    return text_fault(s);
}

int days_in_month(int y, int m) {
    static const int n[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m < 1 || m > 12) return 0;
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : n[m - 1];
}

bool is_leap_minute(int year, int month, int day, int hour, int minute) {
    return leap_minute_at(days_from_civil(year, month, day) * seconds_per_day + hour * 3600LL + minute * 60LL);
}

bool parse_iso_time(const std::string& s, long long& whole_out, double& frac_out, std::string* why) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
    if (!digits(s, 0, 4, y) || s.size() < 19 || s[4] != '-' || !digits(s, 5, 2, mo) || s[7] != '-' ||
        !digits(s, 8, 2, d) || (s[10] != 'T' && s[10] != 't') || !digits(s, 11, 2, h) || s[13] != ':' ||
        !digits(s, 14, 2, mi) || s[16] != ':' || !digits(s, 17, 2, sec))
        return fail_with(why, "is not a date-time of the form 2024-01-14T14:22:57.074Z");
    if (mo < 1 || mo > 12 || d < 1 || d > days_in_month(y, mo) || h > 23 || mi > 59 || sec > 60)
        return fail_with(why, "is not a date and time of the calendar");
    size_t pos = 19;
    double frac = 0.0;
    if (pos < s.size() && s[pos] == '.') {
        size_t e = pos + 1;
        while (e < s.size() && s[e] >= '0' && s[e] <= '9') ++e;
        if (e == pos + 1) return fail_with(why, "is not a date-time of the form 2024-01-14T14:22:57.074Z");
        const std::string f = "0" + s.substr(pos, e - pos);
        std::from_chars(f.data(), f.data() + f.size(), frac);
        pos = e;
    }
    int offset_min = 0;
    if (pos < s.size()) {
        if ((s[pos] == 'Z' || s[pos] == 'z') && pos + 1 == s.size()) {
            pos = s.size();
        } else if ((s[pos] == '+' || s[pos] == '-') && s.size() == pos + 6 && s[pos + 3] == ':') {
            int oh = 0, om = 0;
            if (!digits(s, pos + 1, 2, oh) || !digits(s, pos + 4, 2, om) || oh > 23 || om > 59)
                return fail_with(why, "has a zone offset out of range");
            offset_min = (oh * 60 + om) * (s[pos] == '-' ? -1 : 1);
        } else {
            return fail_with(why, "is not a date-time of the form 2024-01-14T14:22:57.074Z");
        }
    }
    // The minute in UTC (a zone offset moves the leap second with it).
    const long long p0 = days_from_civil(y, mo, d) * seconds_per_day + h * 3600LL + mi * 60LL - offset_min * 60LL;
    if (sec == 60 && !leap_minute_at(p0))
        return fail_with(why,
                         "has second 60 where no leap second was inserted (they end 30 June or 31 December "
                         "23:59 UTC of the years that had one)");
    whole_out = minute_start(p0) + sec;
    frac_out = frac;
    return true;
}

bool parse_iso_time(const std::string& s, double& epoch) {
    long long whole = 0;
    double frac = 0.0;
    if (!parse_iso_time(s, whole, frac)) return false;
    epoch = static_cast<double>(whole) + frac;
    return true;
}

utc_fields utc_of(double epoch) {
    const double whole = std::floor(epoch);
    return utc_of(static_cast<long long>(whole), epoch - whole);
}

utc_fields utc_of(long long whole, double frac) {
    const long long ms = whole * 1000LL + std::llround(frac * 1000.0);
    const long long e = floor_div(ms, 1000);
    const long long rest_ms = ms - e * 1000;
    // Leap second k (from 0) is the elapsed second starts[k] + k: the
    // second after 23:59:59 of its day, the k earlier ones counted.
    const std::vector<long long>& starts = leap_starts();
    long long passed = 0;
    bool in_leap = false;
    for (size_t k = 0; k < starts.size(); ++k) {
        const long long leap = starts[k] + static_cast<long long>(k);  // elapsed second of the leap second
        if (e == leap) {
            in_leap = true;
            passed = static_cast<long long>(k);
            break;
        }
        if (e > leap) passed = static_cast<long long>(k) + 1;
    }
    // The time_t count of the second (23:59:59 for a leap second, whose
    // seconds of the minute are then 60 and more).
    const long long p = in_leap ? e - passed - 1 : e - passed;
    long long day = floor_div(p, seconds_per_day);
    const long long in_day = p - day * seconds_per_day;
    utc_fields f;
    civil_from_days(day, f.year, f.month, f.day);
    f.hour = static_cast<int>(in_day / 3600);
    f.minute = static_cast<int>(in_day / 60 % 60);
    f.sec = static_cast<double>((in_day % 60 + (in_leap ? 1 : 0)) * 1000 + rest_ms) / 1000.0;
    return f;
}

double epoch_of(const utc_fields& f) {
    const long long p0 = days_from_civil(f.year, f.month, f.day) * seconds_per_day + f.hour * 3600LL + f.minute * 60LL;
    return static_cast<double>(minute_start(p0)) + f.sec;
}

void split_time_of(const utc_fields& f, long long& whole, double& frac) {
    const double s = std::floor(f.sec);
    const long long p0 = days_from_civil(f.year, f.month, f.day) * seconds_per_day + f.hour * 3600LL + f.minute * 60LL;
    whole = minute_start(p0) + static_cast<long long>(s);
    frac = f.sec - s;
}

std::string iso_time_text(double epoch) {
    const utc_fields f = utc_of(epoch);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%06.3fZ", f.year, f.month, f.day, f.hour, f.minute, f.sec);
    return buf;
}

/*
 * Turns the bytes of a text file into records, then values, then numbers, and words the messages
 * about them. read_records loads the file and hands it to split_records; a caller then cuts a
 * record with split_values and converts each token with parse_real or parse_whole. The functions
 * share no state, and failure is told by the return value, not by an exception of their own.
 */
#include "text_records.hpp"

#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>

namespace visual {

std::optional<std::vector<std::string>> read_records(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return split_records(text);
}

std::vector<std::string> split_records(std::string_view text) {
    std::vector<std::string> recs;
    std::string cur;
    bool open = false;  // a record has begun and not yet ended
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\n' || c == '\r') {
            // An empty line is kept as an empty record, so record k (from 0) is line k + 1 of the
            // file.
            recs.push_back(cur);
            cur.clear();
            open = false;
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            cur.push_back(c);
            open = true;
        }
    }
    // "a\nb" gives two records, "a\n" only one, and an empty text none.
    if (open) recs.push_back(cur);
    return recs;
}

static bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string trim_right(std::string_view s) {
    size_t n = s.size();
    while (n > 0 && is_blank(s[n - 1])) --n;
    return std::string(s.substr(0, n));
}

std::string_view trim(std::string_view s) {
    size_t b = 0;
    while (b < s.size() && is_blank(s[b])) ++b;
    size_t e = s.size();
    while (e > b && is_blank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

// The views point into the caller's text, which must outlive them. A run of separators counts as
// one, so "1,,2" gives two values, not three.
std::vector<std::string_view> split_values(std::string_view record) {
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < record.size()) {
        while (i < record.size() && (is_blank(record[i]) || record[i] == ',')) ++i;
        size_t b = i;
        while (i < record.size() && !is_blank(record[i]) && record[i] != ',') ++i;
        if (i > b) out.push_back(record.substr(b, i - b));
    }
    return out;
}

bool parse_real(std::string_view token, double& out) {
    // from_chars takes a minus sign but not a plus.
    if (!token.empty() && token.front() == '+') token.remove_prefix(1);
    if (token.empty()) return false;
    double v = 0.0;
    auto [p, ec] = std::from_chars(token.data(), token.data() + token.size(), v);
    // from_chars also reads "inf" and "nan", hence the finite test; on failure `out` keeps its old
    // value.
    if (ec != std::errc() || p != token.data() + token.size() || !std::isfinite(v)) return false;
    out = v;
    return true;
}

bool parse_whole(std::string_view token, int& out) {
    double v = 0.0;
    if (!parse_real(token, v)) return false;
    // The range is tested before the cast, which is undefined for a value that int can't hold.
    if (!(std::fabs(v) <= static_cast<double>(std::numeric_limits<int>::max())) || v != std::trunc(v))
        return false;
    out = static_cast<int>(v);
    return true;
}

bool is_overflow_field(std::string_view token) {
    return !token.empty() && token.find_first_not_of('*') == std::string_view::npos;
}

std::string where(const std::string& path, long line, const std::string& what) {
    return " " + path + ", line " + std::to_string(line) + ": " + what;
}

std::string shown_name(const std::string& path) {
    constexpr std::string_view mark = ".part";
    const size_t slash = path.find_last_of("/\\");
    const size_t base = slash == std::string::npos ? 0 : slash + 1;
    // "<name>.part": a layer file.
    if (path.size() > base + mark.size() && path.compare(path.size() - mark.size(), mark.size(), mark) == 0)
        return path.substr(0, path.size() - mark.size());
    // "<stem>.part.<ending>": a picture.
    const size_t dot = path.find_last_of('.');
    // "a/b.part.png" has base 2 and dot 8, so 8 > 2 + 5 holds and "a/b.png" results; ".part.png"
    // has no stem and stays.
    if (dot != std::string::npos && dot > base + mark.size() &&
        path.compare(dot - mark.size(), mark.size(), mark) == 0)
        return path.substr(0, dot - mark.size()) + path.substr(dot);
    return path;
}

}  // namespace visual

#include "text_records.hpp"

#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>
#include <limits>

namespace visual {

std::optional<std::string> read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return std::move(text).str();
}

std::optional<std::vector<std::string>> read_records(const std::string& path) {
    std::optional<std::string> text = read_text(path);
    if (!text) return std::nullopt;
    return split_records(*text);
}

std::vector<std::string_view> record_views(std::string_view text) {
    std::vector<std::string_view> recs;
    size_t b = 0;
    while (b < text.size()) {
        size_t e = b;
        while (e < text.size() && text[e] != '\n' && text[e] != '\r') ++e;
        recs.push_back(text.substr(b, e - b));  // the last record may have no end
        if (e == text.size()) break;
        b = e + 1;
        if (text[e] == '\r' && b < text.size() && text[b] == '\n') ++b;
    }
    return recs;
}

std::vector<std::string> split_records(std::string_view text) {
    const std::vector<std::string_view> views = record_views(text);
    return std::vector<std::string>(views.begin(), views.end());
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

std::string_view next_value(std::string_view record, size_t& pos) {
    while (pos < record.size() && (is_blank(record[pos]) || record[pos] == ',')) ++pos;
    const size_t b = pos;
    while (pos < record.size() && !is_blank(record[pos]) && record[pos] != ',') ++pos;
    return record.substr(b, pos - b);
}

std::vector<std::string_view> split_values(std::string_view record) {
    std::vector<std::string_view> out;
    size_t pos = 0;
    for (std::string_view v = next_value(record, pos); !v.empty(); v = next_value(record, pos)) out.push_back(v);
    return out;
}

bool parse_real(std::string_view token, double& out) {
    if (!token.empty() && token.front() == '+') token.remove_prefix(1);
    if (token.empty()) return false;
    double v = 0.0;
    auto [p, ec] = std::from_chars(token.data(), token.data() + token.size(), v);
    if (ec != std::errc() || p != token.data() + token.size() || !std::isfinite(v)) return false;
    out = v;
    return true;
}

bool parse_whole(std::string_view token, int& out) {
    double v = 0.0;
    if (!parse_real(token, v)) return false;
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
    if (dot != std::string::npos && dot > base + mark.size() &&
        path.compare(dot - mark.size(), mark.size(), mark) == 0)
        return path.substr(0, dot - mark.size()) + path.substr(dot);
    return path;
}

}  // namespace visual

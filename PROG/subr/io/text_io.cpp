/*
 * Turns text into records and records into values, and reads and writes whole files. A text_file
 * holds all its records in memory and a cursor, cur_, that the reads move on. Blank-separated
 * reads go through scan, which hands each item to the token parsers and stores results only when
 * asked to commit. The stopping, optional and status-returning reads differ in how they use its
 * outcome.
 */
#include "io/text_io.hpp"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "io/fresh_files.hpp"
#include "io/program_end.hpp"
#include "io/temporary_files.hpp"

// An empty text gives no records, while an empty line inside a text gives an empty one: "a\n\n"
// becomes "a" and "".
std::vector<std::string> split_records(std::string_view text) {
    std::vector<std::string> recs;
    size_t start = 0;
    size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c == '\n' || c == '\r') {
            recs.emplace_back(text.substr(start, i - start));
            // The LF of a CRLF pair is stepped over here, or it would add an empty record after
            // each line.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            start = i + 1;
        }
        ++i;
    }
    if (start < text.size()) recs.emplace_back(text.substr(start));
    return recs;
}

// Leaves out untouched unless the whole token is an integer that fits 32 bits.
bool parse_int_token(std::string_view tok, int& out) {
    if (tok.empty()) return false;
    size_t i = (tok[0] == '+' || tok[0] == '-') ? 1 : 0;
    if (i == tok.size()) return false;
    for (size_t k = i; k < tok.size(); ++k)
        if (tok[k] < '0' || tok[k] > '9') return false;
    long long v = 0;
    // from_chars takes a leading minus but no plus, so a plus is passed over. The digit check
    // above has already refused "+-5".
    const char* first = tok.data() + (tok[0] == '+' ? 1 : 0);
    auto r = std::from_chars(first, tok.data() + tok.size(), v);
    if (r.ec != std::errc() || r.ptr != tok.data() + tok.size()) return false;
    // The wider type lets 2147483648 parse and then be refused here, not wrapped.
    if (v < INT32_MIN || v > INT32_MAX) return false;
    out = static_cast<int>(v);
    return true;
}

// Accepts "5.", ".5" and "1e-3"; refuses ".", "1e" and, since the text must be used up to its end,
// "1.5x".
bool is_decimal_number(std::string_view t, bool fortran_exponent) {
    // sign? (digits [. digits?] | . digits) (exponent sign? digits)?
    size_t i = 0;
    const size_t n = t.size();
    if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
    size_t mant_digits = 0;
    while (i < n && t[i] >= '0' && t[i] <= '9') ++i, ++mant_digits;
    if (i < n && t[i] == '.') {
        ++i;
        while (i < n && t[i] >= '0' && t[i] <= '9') ++i, ++mant_digits;
    }
    // Digits on both sides of the point count together, so one on either side is enough.
    if (mant_digits == 0) return false;
    if (i < n && (t[i] == 'e' || t[i] == 'E' || (fortran_exponent && (t[i] == 'd' || t[i] == 'D')))) {
        ++i;
        if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
        size_t exp_digits = 0;
        while (i < n && t[i] >= '0' && t[i] <= '9') ++i, ++exp_digits;
        if (exp_digits == 0) return false;
    }
    return i == n;
}

// The form is checked first because from_chars alone would also take words such as "inf" and
// "nan". A number outside the range of a float is refused and out keeps its value.
bool parse_real_token(std::string_view tok, float& out) {
    if (!is_decimal_number(tok, true)) return false;
    // The only letter a decimal number can hold is its exponent mark.
    std::string t(tok);
    // from_chars knows only e as the exponent mark: "1.5D+03" becomes "1.5e+03" and reads as 1500.
    for (char& c : t)
        if (c == 'd' || c == 'D') c = 'e';
    const size_t n = t.size();
    const char* first = t.data() + (t[0] == '+' ? 1 : 0);
    float v = 0.0f;
    auto r = std::from_chars(first, t.data() + n, v);
    if (r.ec != std::errc() || r.ptr != t.data() + n) return false;
    out = v;
    return true;
}

std::string rtrim(std::string_view s) {
    size_t n = s.size();
    while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\t')) --n;
    return std::string(s.substr(0, n));
}

// "ABCDEF" at width 4 gives "ABCD"; "AB" gives "AB" and two blanks.
std::string fit_width(std::string_view s, size_t n) {
    std::string r(s.substr(0, std::min(n, s.size())));
    r.resize(n, ' ');
    return r;
}

text_file text_file::from_text(const std::string& name, std::string_view text) {
    text_file f;
    f.path_ = name;
    f.exists_ = true;
    f.recs_ = split_records(text);
    return f;
}

text_file text_file::load(const std::string& path) {
    text_file f;
    f.path_ = path;
    // Binary mode passes every CR and LF on unchanged, so that split_records alone decides where
    // records end.
    std::ifstream in(path, std::ios::binary);
    if (!in) return f;
    std::ostringstream ss;
    ss << in.rdbuf();
    f.exists_ = true;
    f.recs_ = split_records(ss.str());
    return f;
}

text_file text_file::open_required(const std::string& path) {
    text_file f = load(path);
    if (!f.exists_) stop_program(" file " + path + " does not exist");
    return f;
}

void text_file::fail(const std::string& what) const { read_error(path_, line(), what); }
void text_file::fail_at(long ln, const std::string& what) const { read_error(path_, ln, what); }

void text_file::skip() {
    if (at_end()) read_error(path_, line(), "end of file, a record was expected");
    ++cur_;
}

std::string text_file::next_record() {
    if (at_end()) read_error(path_, line(), "end of file, a record was expected");
    return recs_[cur_++];
}

// At the end rec keeps its earlier contents.
bool text_file::next_record(std::string& rec) {
    if (at_end()) return false;
    rec = recs_[cur_++];
    return true;
}

std::string text_file::fixed(size_t n) { return fit_width(next_record(), n); }

namespace {
const char* kind_name(value_ref::kind_t k) {
    switch (k) {
        case value_ref::int_value: return "an integer";
        case value_ref::float_value: return "a real number";
        default: return "a text item";
    }
}

// Holds one value until the whole read has succeeded; only the member that matches the
// destination's kind is filled.
struct parsed {
    int i = 0;
    float f = 0.0f;
    std::string s;
};
}  // namespace

// Reads from the start of record cur_ and changes neither the destinations nor cur_ unless commit
// is set and the read ends in ok or slash. bad_rec is a 0-based record index, set on both
// failures; bad_tok and bad_kind are set only for a bad value.
text_file::outcome text_file::scan(const std::vector<value_ref>& dest, bool commit, size_t& bad_rec,
                                   std::string& bad_tok, value_ref::kind_t& bad_kind) {
    if (dest.empty()) {
        if (at_end()) {
            bad_rec = cur_;
            return outcome::end_of_file;
        }
        if (commit) ++cur_;
        return outcome::ok;
    }
    std::vector<parsed> vals(dest.size());
    size_t rec = cur_, pos = 0, taken = 0;
    bool slash = false;
    while (taken < dest.size()) {
        if (rec >= recs_.size()) {
            bad_rec = rec;
            return outcome::end_of_file;
        }
        // A run of separators counts as one, so "1,,2" holds two values and no empty one between
        // them.
        const std::string& r = recs_[rec];
        while (pos < r.size() && is_separator(r[pos])) ++pos;
        // The record is used up with values still due, so the read goes on at the start of the
        // next one.
        if (pos >= r.size()) {
            ++rec;
            pos = 0;
            continue;
        }
        // Reached only while a value is still due. With one destination "7/" ends as ok, with two
        // as slash.
        if (r[pos] == '/') {
            slash = true;
            break;
        }
        size_t end = pos;
        while (end < r.size() && !is_separator(r[end]) && r[end] != '/') ++end;
        std::string_view tok(r.data() + pos, end - pos);
        const value_ref& d = dest[taken];
        bool good = true;
        switch (d.kind) {
            case value_ref::int_value: good = parse_int_token(tok, vals[taken].i); break;
            case value_ref::float_value: good = parse_real_token(tok, vals[taken].f); break;
            case value_ref::token_value: vals[taken].s = std::string(tok); break;
        }
        if (!good) {
            bad_rec = rec;
            bad_tok = std::string(tok);
            bad_kind = d.kind;
            return outcome::bad_value;
        }
        ++taken;
        pos = end;
    }
    // Only the first taken destinations are written, so those after a slash keep what they held.
    if (commit) {
        for (size_t k = 0; k < taken; ++k) {
            const value_ref& d = dest[k];
            switch (d.kind) {
                case value_ref::int_value: *static_cast<int*>(d.ptr) = vals[k].i; break;
                case value_ref::float_value: *static_cast<float*>(d.ptr) = vals[k].f; break;
                case value_ref::token_value: *static_cast<std::string*>(d.ptr) = vals[k].s; break;
            }
        }
        // The rest of the last record is dropped. Three integers read from "1 2" and "3 4 5" take
        // 1, 2 and 3; the next read starts after the second record, and 4 and 5 are never seen.
        cur_ = rec + 1;
    }
    return slash ? outcome::slash : outcome::ok;
}

bool text_file::read_values(const std::vector<value_ref>& dest) {
    size_t bad_rec = 0;
    std::string bad_tok;
    value_ref::kind_t bad_kind = value_ref::int_value;
    outcome o = scan(dest, true, bad_rec, bad_tok, bad_kind);
    // The message names the record where the scan stopped, which can lie well after the one where
    // the read began, hence bad_rec and not line().
    if (o == outcome::end_of_file)
        read_error(path_, static_cast<long>(bad_rec) + 1,
                   "end of file, " + std::to_string(dest.size()) + " value(s) were expected");
    if (o == outcome::bad_value)
        read_error(path_, static_cast<long>(bad_rec) + 1,
                   std::string(kind_name(bad_kind)) + " was expected, found \"" + bad_tok + "\"");
    return o == outcome::ok;
}

// A trial scan decides, and a second one over the same records stores the values. A slash counts
// as success here, whereas read_values returns false for it.
bool text_file::read_values_optional(const std::vector<value_ref>& dest) {
    size_t bad_rec = 0;
    std::string bad_tok;
    value_ref::kind_t bad_kind = value_ref::int_value;
    outcome o = scan(dest, false, bad_rec, bad_tok, bad_kind);
    if (o == outcome::end_of_file || o == outcome::bad_value) return false;
    scan(dest, true, bad_rec, bad_tok, bad_kind);
    return true;
}

text_file::read_status text_file::try_read_values(const std::vector<value_ref>& dest) {
    size_t bad_rec = 0;
    std::string bad_tok;
    value_ref::kind_t bad_kind = value_ref::int_value;
    outcome o = scan(dest, false, bad_rec, bad_tok, bad_kind);
    if (o == outcome::end_of_file) return read_status::end_of_file;
    if (o == outcome::bad_value) return read_status::bad_value;
    scan(dest, true, bad_rec, bad_tok, bad_kind);
    return o == outcome::slash ? read_status::slash : read_status::ok;
}

// A record of n values has at least 2n - 1 characters; the 1 added for its end makes 2n, so half
// the sum is never below the number of values. "1 2" alone gives 4 / 2 + 1 = 3, a bound and not a
// count.
size_t text_file::most_values_left() const {
    size_t chars = 0;
    for (size_t i = cur_; i < recs_.size(); ++i) chars += recs_[i].size() + 1;
    return chars / 2 + 1;
}

bool text_file::only_blank_left() const {
    // The end of the non-blank records is found once, so that a reader that
    // asks before every event stays linear in the file size.
    if (!blank_tail_known_) {
        // Searched from the back and dependent on recs_ alone, so the result stays valid after
        // rewind or seek_record. A record of commas counts as blank, one with a slash does not.
        blank_tail_ = recs_.size();
        while (blank_tail_ > 0) {
            bool blank = true;
            for (char c : recs_[blank_tail_ - 1])
                if (!is_separator(c)) blank = false;
            if (!blank) break;
            --blank_tail_;
        }
        blank_tail_known_ = true;
    }
    return cur_ >= blank_tail_;
}

// Consumes the whole record, not just the item, so whatever follows the item is lost to the next
// read.
std::string text_file::read_token(size_t maxlen) {
    while (true) {
        if (at_end()) read_error(path_, line(), "end of file, a text item was expected");
        const std::string& r = recs_[cur_];
        size_t pos = 0;
        while (pos < r.size() && (r[pos] == ' ' || r[pos] == '\t')) ++pos;
        if (pos >= r.size()) {
            ++cur_;
            continue;
        }
        size_t end = pos;
        while (end < r.size() && !is_separator(r[end]) && r[end] != '/') ++end;
        ++cur_;
        return std::string(r.substr(pos, std::min(end - pos, maxlen)));
    }
}

std::string read_file_whole(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) stop_with_reason(" cannot read file " + path, errno);
    // Read at once into a string of the file's size (growing it by small
    // pieces costs more than the reading), then whatever the file grew by.
    std::string bytes;
    // A stream that cannot seek skips this block and is read entirely by the loop below.
    if (std::fseek(f, 0, SEEK_END) == 0) {
        const long size = std::ftell(f);
        std::rewind(f);
        if (size > 0) {
            bytes.resize(static_cast<size_t>(size));
            // The second resize cuts the string to the bytes actually read, in case the file
            // shrank meanwhile.
            bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
        }
    }
    char buf[1 << 16];
    size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
    // The error is saved before fclose, which may change errno; EIO stands in when errno holds no
    // reason.
    const int err = std::ferror(f) ? (errno != 0 ? errno : EIO) : 0;
    std::fclose(f);
    if (err != 0) stop_with_reason(" cannot read file " + path, err);
    return bytes;
}

void write_text_file(const std::string& path, const std::string& text) {
    const std::string tmp = path + ".part";
    write_fresh_file(tmp, text, path);
    std::error_code ec;
    std::filesystem::rename(tmp, path, ec);
    if (ec) std::remove(tmp.c_str());
    // The name is taken back only after the rename or removal; earlier, a termination request in
    // between would leave the temporary file behind. The stop comes last because it ends the
    // program.
    keep_on_termination(tmp);
    if (ec) stop_with_reason(" cannot write file " + path, ec.value());
}

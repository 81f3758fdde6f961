// Text input: records and the blank-separated reading rules shared by every
// reader of the suite.
//
// A file is taken as records that end at a line feed, a carriage return or a
// carriage return followed by a line feed; a last line without an end is a
// record too.  A blank-separated read takes its values from the beginning of
// the next record: values are separated by blanks, tabs or commas; empty and
// all-blank records before the first value are passed over; a record that
// ends before all values are taken is continued on the next one; whatever
// follows the last value needed is ignored; a slash met while values are
// still due ends the read and leaves the values not yet read unchanged.  An
// integer has no decimal point or exponent; a real may have neither.  A read
// of no values consumes exactly one record.
//
// Every error names the file and the line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One destination of a blank-separated read.
struct value_ref {
    enum kind_t { int_value, float_value, token_value } kind;
    void* ptr;
    value_ref(int& v) : kind(int_value), ptr(&v) {}
    value_ref(float& v) : kind(float_value), ptr(&v) {}
    value_ref(std::string& v) : kind(token_value), ptr(&v) {}
};

// Splits a text into records at LF, CR and CRLF.
std::vector<std::string> split_records(std::string_view text);

// Token classification used by the readers (exposed for tests and for
// readers of fixed columns).
bool parse_int_token(std::string_view tok, int& out);
bool parse_real_token(std::string_view tok, float& out);
// Whether the whole text is a decimal number: sign, digits with an optional
// point, optional exponent (e or E, and d or D where fortran_exponent).
bool is_decimal_number(std::string_view t, bool fortran_exponent);

class text_file {
public:
    // Loads a file whole.  A missing file reads as an empty file; exists()
    // tells the two apart.
    static text_file load(const std::string& path);
    // Loads a file that must exist: a missing one stops the program with
    // " file <path> does not exist".
    static text_file open_required(const std::string& path);
    // A file made from text in memory (tests, and readers of generated text).
    static text_file from_text(const std::string& name, std::string_view text);

    const std::string& path() const { return path_; }
    bool exists() const { return exists_; }
    size_t nrecords() const { return recs_.size(); }
    const std::string& record(size_t i) const { return recs_[i]; }

    // Line number (1-based) of the next record to be read.
    long line() const { return static_cast<long>(cur_) + 1; }
    bool at_end() const { return cur_ >= recs_.size(); }
    void rewind() { cur_ = 0; }
    void seek_record(size_t i) { cur_ = i; }

    // Consumes one record, whatever it holds; a read error at the end.
    void skip();
    // Returns and consumes the next record; a read error at the end.
    std::string next_record();
    // Returns and consumes the next record; false at the end.
    bool next_record(std::string& rec);
    // The first n characters of the next record, padded with blanks, without
    // passing over empty records; a read error at the end.
    std::string fixed(size_t n);

    // Blank-separated read into the given destinations; a read error on an
    // unreadable value or the end of the file.  Returns false when a slash
    // ended the read early.
    bool read_values(const std::vector<value_ref>& dest);
    template <class... T>
    bool read(T&... v) {
        return read_values({value_ref(v)...});
    }
    // Optional read: when the next value is not of the right kind, or the file
    // ends first, returns false, leaves the destinations and the position
    // unchanged.
    bool read_values_optional(const std::vector<value_ref>& dest);
    template <class... T>
    bool read_optional(T&... v) {
        return read_values_optional({value_ref(v)...});
    }
    // A read that tells why it did not succeed instead of stopping: on ok
    // and slash the values are stored and the position moves on as with
    // read(); on bad_value and end_of_file nothing changes.  Readers whose
    // layout detection tells a value of the wrong kind from the end of the
    // file use it (the pick catalogue).
    enum class read_status { ok, slash, bad_value, end_of_file };
    read_status try_read_values(const std::vector<value_ref>& dest);
    template <class... T>
    read_status try_read(T&... v) {
        return try_read_values({value_ref(v)...});
    }
    // True when nothing but empty or all-blank records is left.
    bool only_blank_left() const;
    // Most values the records left can hold (each value is at least one
    // character and a separator): a count read from the file is checked
    // against it before it sizes anything.
    size_t most_values_left() const;
    // The first item of the next non-blank record (ends at a blank, tab,
    // comma or slash), cut to maxlen characters; a read error at the end.
    std::string read_token(size_t maxlen);

    [[noreturn]] void fail(const std::string& what) const;
    [[noreturn]] void fail_at(long line, const std::string& what) const;

private:
    enum class outcome { ok, slash, bad_value, end_of_file };
    outcome scan(const std::vector<value_ref>& dest, bool commit, size_t& bad_rec, std::string& bad_tok,
                 value_ref::kind_t& bad_kind);
    std::string path_;
    bool exists_ = false;
    std::vector<std::string> recs_;
    size_t cur_ = 0;
    mutable bool blank_tail_known_ = false;  // records from blank_tail_ on are all blank
    mutable size_t blank_tail_ = 0;
};

// Fortran-style separators of the blank-separated reads.
inline bool is_separator(char c) { return c == ' ' || c == '\t' || c == ','; }

// The record with trailing blanks removed.
std::string rtrim(std::string_view s);
// The text padded with blanks or cut to exactly n characters.
std::string fit_width(std::string_view s, size_t n);

// The whole contents of a file, byte for byte (a file copied into an output
// set); a file that cannot be read stops the program with
// " cannot read file <path>: <the system's reason>".
std::string read_file_whole(const std::string& path);

// Writes a text file whole, through a temporary file beside it that is
// renamed into place; a failure stops the program with a message naming the
// file.
void write_text_file(const std::string& path, const std::string& text);

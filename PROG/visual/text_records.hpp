// Text records and values for the readers of the plotting program.
//
// A file is taken as records that end at a line feed, a carriage return or a
// carriage return followed by a line feed; a last line without an end is a
// record too.  Values inside a record are separated by blanks, tabs or
// commas.  Every problem is reported as a message that begins with a blank
// and names the file and, where there is one, the line.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace visual {

// A failure that the program reports and ends on (exit status 1).
class visual_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads a whole file as records; nullopt when it cannot be opened.
std::optional<std::vector<std::string>> read_records(const std::string& path);

// Splits a text into records at LF, CR and CRLF.
std::vector<std::string> split_records(std::string_view text);

// The record without trailing blanks and tabs; leading blanks are kept.
std::string trim_right(std::string_view s);

// The record without leading and trailing blanks and tabs.
std::string_view trim(std::string_view s);

// The values of a record, separated by blanks, tabs or commas.
std::vector<std::string_view> split_values(std::string_view record);

// A real number written in plain or exponent form, with an optional sign;
// nothing may follow it.
bool parse_real(std::string_view token, double& out);

// An integer; a real with no fractional part ("5.", "5.0") is accepted too.
bool parse_whole(std::string_view token, int& out);

// True for a field made only of asterisks: a value that overflowed its field.
bool is_overflow_field(std::string_view token);

// " <path>, line <n>: <what>"
std::string where(const std::string& path, long line, const std::string& what);

// The name a file is shown under in the drawing log.  The drawing programs
// draw a picture under a temporary name that keeps its ending
// ("a/b.part.png") and from layer files under "<name>.part", and rename them
// all once the run's outputs are complete; the log shows the names they
// then have ("a/b.png", "<name>").  Any other name is shown as it stands.
std::string shown_name(const std::string& path);

}  // namespace visual

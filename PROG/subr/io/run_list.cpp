/*
 * Converts the list of data sets between its text file and a vector. The reader skips the heading,
 * splits each record into fields and checks them before the entry is stored; the writer puts out a
 * heading of the same length, so that its files can be read back.
 */
#include "io/run_list.hpp"

#include <fstream>

#include "io/console.hpp"
#include "io/program_end.hpp"
#include "io/run_context.hpp"
#include "io/text_io.hpp"

namespace {
// Must equal the number of heading lines in write_run_list, three numbered ones and a row of
// asterisks; otherwise a heading line would be read as a data set, or a data set skipped.
constexpr int comment_records = 4;

void check_name(const std::string& name, const char* what, const text_file& f, long line) {
    if (!valid_name(name))
        stop_program(list_line(" ", what, " name \"", name, "\" in ", f.path(), " line", line,
                               name_rule));
}

// The blank-separated fields of a record, in order.
std::vector<std::string> fields_of(const std::string& rec) {
    std::vector<std::string> out;
    size_t p = 0;
    while (p < rec.size()) {
        while (p < rec.size() && (rec[p] == ' ' || rec[p] == '\t')) ++p;
        // Trailing blanks bring p to the end here; without this exit an empty field would be
        // added.
        if (p >= rec.size()) break;
        size_t e = p;
        while (e < rec.size() && rec[e] != ' ' && rec[e] != '\t') ++e;
        out.push_back(rec.substr(p, e - p));
        p = e;
    }
    return out;
}
}  // namespace

std::vector<run_list_entry> read_run_list(const std::string& path) {
    text_file f = text_file::open_required(path);
    for (int i = 0; i < comment_records; ++i) f.skip();
    std::vector<run_list_entry> sets;
    std::string rec;
    // The limit is tested before the read, so an error in an eleventh record goes unnoticed.
    while (static_cast<int>(sets.size()) < max_data_sets) {
        // Taken before the read moves on, so that messages name the line of this record.
        long line = f.line();
        if (!f.next_record(rec)) break;
        // Read by fields, so that a name longer than 8 characters is seen
        // whole and refused instead of being cut at its column.
        const std::vector<std::string> fld = fields_of(rec);
        run_list_entry e;
        // A missing field becomes an empty name, which the length check refuses; a blank record
        // therefore stops the program instead of being skipped.
        e.ar = fld.size() > 0 ? fld[0] : "";
        e.md = fld.size() > 1 ? fld[1] : "";
        check_name(e.ar, "area", f, line);
        check_name(e.md, "model", f, line);
        if (fld.size() > 2) {
            const std::string& n = fld[2];
            if (n.size() != 1 || n[0] < '0' || n[0] > '9')
                f.fail_at(line, "the number of iterations must be one digit 0 to 9, found \"" + n + "\"");
            // The test above leaves a single digit, so '7' - '0' gives 7; "12" and "-1" have
            // already been refused.
            e.niter = n[0] - '0';
        }
        sets.push_back(e);
    }
    return sets;
}

void write_run_list(const std::vector<run_list_entry>& sets, const std::string& path) {
    std::string text =
        " 1: name of the area (any 8 characters)\n 2: name of the model (any 8 characters)\n 3: number of iterations\n";
    text += " " + std::string(46, '*') + "\n";
    // Single blanks put the count in column 19 only when both names have 8 characters: 8 + 1 + 8 +
    // 1 = 18 columns come before it.
    for (const run_list_entry& e : sets) text += e.ar + ' ' + e.md + ' ' + std::to_string(e.niter) + '\n';
    write_text_file(path, text);
}

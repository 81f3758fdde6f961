#include "io/run_list.hpp"

#include <fstream>

#include "io/console.hpp"
#include "io/program_end.hpp"
#include "io/run_context.hpp"
#include "io/text_io.hpp"

namespace {
constexpr size_t record_width = 19;  // area, blank, model, blank, digit
constexpr int comment_records = 4;

void check_name(const std::string& name, const char* what, const text_file& f, long line) {
    if (!valid_name(name))
        stop_program(list_line(" ", what, " name \"", name, "\" in ", f.path(), " line", line,
                               name_rule));
}
}  // namespace

std::vector<run_list_entry> read_run_list(const std::string& path) {
    text_file f = text_file::open_required(path);
    for (int i = 0; i < comment_records; ++i) f.skip();
    std::vector<run_list_entry> sets;
    std::string rec;
    while (static_cast<int>(sets.size()) < max_data_sets) {
        long line = f.line();
        if (!f.next_record(rec)) break;
        rec = fit_width(rec, record_width);
        run_list_entry e;
        e.ar = rec.substr(0, 8);
        e.md = rec.substr(9, 8);
        char c = rec[18];
        if (c == ' ')
            e.niter = 0;
        else if (c >= '0' && c <= '9')
            e.niter = c - '0';
        else
            f.fail_at(line, std::string("the number of iterations in column 19 must be a digit, found \"") + c + "\"");
        check_name(e.ar, "area", f, line);
        check_name(e.md, "model", f, line);
        sets.push_back(e);
    }
    return sets;
}

void write_run_list(const std::vector<run_list_entry>& sets, const std::string& path) {
    std::ofstream out(path, std::ios::trunc);
    out << " 1: name of the area (any 8 characters)\n"
        << " 2: name of the model (any 8 characters)\n"
        << " 3: number of iterations\n"
        << ' ' << std::string(46, '*') << '\n';
    for (const run_list_entry& e : sets) out << e.ar << ' ' << e.md << ' ' << e.niter << '\n';
    if (!out.flush()) stop_program(" cannot write " + path);
}

#include "io/run_context.hpp"

#include <fstream>

#include "io/console.hpp"
#include "io/program_end.hpp"
#include "io/text_io.hpp"

namespace {
bool name_chars_ok(const std::string& s) {
    bool all_dots = true;
    for (char c : s) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                  c == '.' || c == '-';
        if (!ok) return false;
        if (c != '.') all_dots = false;
    }
    return !all_dots;
}

void check_name(const std::string& name, const char* what, const std::string& file) {
    if (!valid_name(name))
        stop_program(list_line(" ", what, " name \"", name, "\" in ", file,
                               name_rule));
}

void check_digit(int v, const char* what, const std::string& file) {
    if (v < 0 || v > 9) stop_program(list_line(" ", what, " in ", file, " is", v, ", it must be 0 to 9"));
}
}  // namespace

bool valid_name(const std::string& name) { return name.size() == 8 && name_chars_ok(name); }

bool valid_scale_name(const std::string& name) {
    return !name.empty() && name.size() <= scale_name_len && name_chars_ok(name);
}

run_context read_run_context(int nrec, const std::string& path) {
    run_context rc;
    text_file f = text_file::open_required(path);
    rc.ar = f.fixed(8);
    check_name(rc.ar, "area", path);
    if (nrec >= 2) {
        rc.md = f.fixed(8);
        check_name(rc.md, "model", path);
    }
    if (nrec >= 3) {
        f.read(rc.it);
        check_digit(rc.it, "iteration", path);
    }
    if (nrec >= 4) {
        f.read(rc.igr);
        check_digit(rc.igr, "grid orientation", path);
    }
    return rc;
}

std::string read_run_context_area(const std::string& path) {
    text_file f = text_file::load(path);
    if (!f.exists()) stop_program(" file model.dat does not exist");
    std::string ar = f.fixed(8);
    check_name(ar, "area", path);
    return ar;
}

void write_run_context(const run_context& rc, int nrec, const std::string& path) {
    std::ofstream out(path, std::ios::trunc);
    out << rc.ar << '\n' << rc.md << '\n';
    if (nrec >= 3) out << rc.it << '\n';
    if (nrec >= 4) out << rc.igr << '\n';
    if (!out.flush()) stop_program(" cannot write " + path);
}

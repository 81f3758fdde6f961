/*
 * Loads the few records that select the data set a program works on, and stops the program when
 * one it needs is absent or malformed. Reading has two phases: the records are taken in file order
 * inside a try block, whose handler adds the hint on the file's layout, and then the names and
 * digits are checked outside it, so a refused name or digit is reported without the hint.
 * require_iteration works on a context already read and compares its iteration with the files on
 * disk.
 */
#include "io/run_context.hpp"

#include <fstream>

#include "io/platform.hpp"

#include "io/console.hpp"
#include "io/program_end.hpp"
#include "io/text_io.hpp"

namespace {
bool name_chars_ok(const std::string& s) {
    // Stays true until a character other than a dot is seen, so "..", which would climb a folder
    // in a path, is refused, and so is an empty string; "A.." passes.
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

// A run-context file that is missing or too short: the message that says so,
// followed by what the file must hold and which of its lines this program
// reads.
[[noreturn]] void stop_with_hint(const program_end& e, int nrec) {
    // The caught status is carried over, so adding the hint leaves the program's exit status as it
    // was.
    throw program_end(e.status, std::string(e.what()) + "\n" + run_context_hint(nrec));
}
}  // namespace

std::string run_context_hint(int nrec) {
    static const char* const what[] = {"the area", "the area and the model", "the area, the model and the iteration",
                                       "the area, the model, the iteration and the grid orientation"};
    // Clamped because n - 1 indexes what[]: nrec 0 gives 1 and the first phrase, nrec 7 gives 4
    // and the last.
    const int n = nrec < 1 ? 1 : (nrec > 4 ? 4 : nrec);
    std::string lines[] = {
        " model.dat, in the root of the work tree (../../model.dat from PROG/_exe_files), names the data set:",
        "   line 1: the area name, exactly 8 characters of A-Z a-z 0-9 _ . - (the folder DATA/<area>)",
        "   line 2: the model name, 8 characters of the same kind (the folder DATA/<area>/<model>)",
        "   line 3: the iteration, one digit",
        "   line 4: the grid orientation, one digit",
        " The driver start writes it for each stage it runs; for a program started on its own, write it by hand.",
        n == 1 ? std::string(" This program reads line 1 only: ") + what[0] + "."
        : n == 2 ? std::string(" This program reads lines 1 and 2: ") + what[1] + "."
               : " This program reads lines 1 to " + std::to_string(n) + ": " + what[n - 1] + ".",
    };
    std::string t;
    // The separator goes before each line but the first, so the text ends without a newline.
    for (const std::string& l : lines) t += (t.empty() ? "" : "\n") + l;
    return t;
}

bool valid_name(const std::string& name) { return name.size() == 8 && name_chars_ok(name); }

bool valid_scale_name(const std::string& name) {
    return !name.empty() && name.size() <= scale_name_len && name_chars_ok(name);
}

run_context read_run_context(int nrec, const std::string& path) {
    run_context rc;
    text_file f = text_file::load(path);
    // A missing file, or a record missing at its end (a read error), is
    // reported with what the file must hold.
    try {
        // Tested inside the try block so that the stop for a missing file passes through the
        // handler and gains the hint too.
        if (!f.exists()) stop_program(" file " + path + " does not exist");
        rc.ar = f.fixed(8);
        // A record beyond nrec keeps its default: with nrec 2 the iteration is 0 because it was
        // not read, which a caller cannot tell from a 0 in the file.
        if (nrec >= 2) rc.md = f.fixed(8);
        if (nrec >= 3) f.read(rc.it);
        if (nrec >= 4) f.read(rc.igr);
    } catch (const program_end& e) {
        stop_with_hint(e, nrec);
    }
    check_name(rc.ar, "area", path);
    if (nrec >= 2) check_name(rc.md, "model", path);
    if (nrec >= 3) check_digit(rc.it, "iteration", path);
    if (nrec >= 4) check_digit(rc.igr, "grid orientation", path);
    return rc;
}

std::string read_run_context_area(const std::string& path) {
    text_file f = text_file::load(path);
    std::string ar;
    try {
        // This message has a fixed file name whatever path was given, while the name check below
        // prints the path itself.
        if (!f.exists()) stop_program(" file model.dat does not exist");
        ar = f.fixed(8);
    } catch (const program_end& e) {
        stop_with_hint(e, 1);
    }
    check_name(ar, "area", path);
    return ar;
}

void require_iteration(const run_context& rc, const iteration_need& need, const std::string& path) {
    constexpr long iteration_line = 3;
    const std::string head = "iteration " + std::to_string(rc.it) + ": ";
    // Only the lower bound is tested here; the upper one comes from the digit check in
    // read_run_context, so rc should have been read with nrec of at least 3. With lowest 1,
    // iteration 0 is refused.
    if (rc.it < need.lowest)
        refused_value(path, iteration_line,
                      head + need.program + " needs an iteration of " + std::to_string(need.lowest) +
                          " to 9 (0 is the preliminary location)");
    // Marks are tested in list order, so listing the earliest stage first makes the message name
    // the first one to run.
    for (const iteration_need::mark& m : need.files) {
        if (file_exists(m.path)) continue;
        const std::string stage =
            m.it == 0 ? "the preliminary location" : "iteration " + std::to_string(m.it);
        refused_value(path, iteration_line,
                      head + "file " + m.path + " does not exist: " + stage + " of " + rc.ar + " " + rc.md +
                          " has not been run (" + need.program + " reads it)");
    }
}

void write_run_context(const run_context& rc, int nrec, const std::string& path) {
    // Both names are written whatever nrec is, so the smallest file has two records; nrec 3 adds
    // the iteration and nrec 4 the orientation as well.
    std::string text = rc.ar + '\n' + rc.md + '\n';
    if (nrec >= 3) text += std::to_string(rc.it) + '\n';
    if (nrec >= 4) text += std::to_string(rc.igr) + '\n';
    write_text_file(path, text);
}

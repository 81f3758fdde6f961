// Test support: temporary work trees laid out as a user's, programs run as a
// user runs them, and in-process runs of library code with the console
// captured.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

struct run_result {
    int status = 0;
    std::string out;  // standard output and standard error together
};

// A temporary work tree: PROG/_exe_files with the built programs,
// DATA/<area>/<model>/, COMMON/ (scales, default models, the plotting
// program), TMP_files/ and PICS/.  Removed when the object goes, unless
// the environment variable TOMO_KEEP_TREES is set.
class work_tree {
public:
    work_tree();
    ~work_tree();
    work_tree(const work_tree&) = delete;
    work_tree& operator=(const work_tree&) = delete;

    const std::string& root() const { return root_; }
    std::string exe_dir() const { return root_ + "/PROG/_exe_files"; }
    std::string path(const std::string& rel) const { return root_ + "/" + rel; }

    // Writes a file below the root, creating its folders.
    void write(const std::string& rel, const std::string& text) const;
    std::string read(const std::string& rel) const;
    bool exists(const std::string& rel) const;
    // True when the file exists and begins with the PNG signature.
    bool is_png(const std::string& rel) const;
    // Copies a file of tests/data into the tree.
    void put_fixture(const std::string& fixture, const std::string& rel) const;
    // Writes model.dat with the given records.
    void set_context(const std::string& ar, const std::string& md, int it = -1, int igr = -1) const;

    // Runs an installed program from PROG/_exe_files with standard input
    // from /dev/null; threads > 0 sets the program's thread count
    // (TOMO_THREADS) for this run only.
    run_result run(const std::string& program, int threads = 0) const;
    // The same with command-line arguments.
    run_result run(const std::string& program, const std::vector<std::string>& args, int threads = 0) const;
    // The contents of the given files below the root.
    std::vector<std::string> read_all(const std::vector<std::string>& rels) const;

private:
    std::string root_;
};

// Runs library code with the working directory set to dir and standard
// output captured; a program_end becomes its status.
run_result run_in(const std::string& dir, const std::function<void()>& body);

// The whole text of a file.
std::string slurp(const std::string& path);
// Lines of a text with the leading blanks of each removed (console checks
// that do not depend on the count of leading blanks).
std::vector<std::string> trimmed_lines(const std::string& text);
bool has_line(const std::string& out, const std::string& trimmed_line);
// Expects each file of got to equal, byte for byte, the one of want, and
// none to be empty.
void expect_same_files(const std::vector<std::string>& names, const std::vector<std::string>& want,
                       const std::vector<std::string>& got);

// Every file below DATA, TMP_files and PICS of the tree (relative name and
// contents), to show that a stopped run left the outputs of an earlier run
// byte for byte as they were and added none.  With skip_temporary, files
// whose name holds ".part" (left behind by a killed run) are left out.
std::map<std::string, std::string> output_files(const work_tree& t, bool skip_temporary = false);
// The relative names of the files below DATA, TMP_files and PICS whose
// name holds ".part".
std::vector<std::string> temporary_files(const work_tree& t);

// The working copy of the plotting program that a drawing program starts,
// and the installed program it copies.
inline const std::string plotting_copy = "PROG/_exe_files/layers";
inline const std::string installed_plotter = "COMMON/visual_exe/visual";
// Puts a stand-in for the plotting program in the installed program's place
// (the drawing program starts only a copy equal to it) that sends the
// signal ("KILL", "TERM") to the drawing program instead of drawing.
// restore_plotter puts the built plotting program back.
void plant_signalling_plotter(const work_tree& t, const std::string& signal);
void restore_plotter(const work_tree& t);

// A run of a drawing program that stops (status, and message within its
// console) after a complete earlier run whose outputs are `before`: every one
// of them stands byte for byte afterwards, and only a kill that cannot be
// caught (128 + SIGKILL) leaves temporary files.  After a run ended by a
// signal (status 128 and above) the built plotting program is put back and
// the next run must be complete and leave no temporary file.
void expect_stopped_run_keeps_outputs(const work_tree& t, const std::string& program, int status,
                                      const std::string& message, const std::map<std::string, std::string>& before);

// Runs a program in a fresh work tree on 1, 3 and 8 threads (lay_out fills
// each tree before the run) and expects it to end with status 0 and to give
// the same console and the same outputs, byte for byte and none empty, on
// every thread count.  check(tree, result) looks at the one-thread run, for
// the checks that show the test exercised what it meant to.
void expect_same_on_any_thread_count(const std::string& program, const std::vector<std::string>& outputs,
                                     const std::function<void(const work_tree&)>& lay_out,
                                     const std::function<void(const work_tree&, const run_result&)>& check = {});

// Texts of the tests, written once.
// The text with the first occurrence of `from` replaced; a test failure
// (and the text unchanged) when `from` is absent.
std::string replace_once(std::string s, const std::string& from, const std::string& to);
// The line (1-based) on which `part` begins in the text; a test failure
// and 0 when it is absent.
int line_number(const std::string& text, const std::string& part);
// The lines of a text, line ends removed.
std::vector<std::string> lines_of(const std::string& text);
// The leading numbers of each line of a text that begins with a number
// (lines without one are left out).
std::vector<std::vector<float>> number_rows(const std::string& text);
// The lines made of exactly n numbers and nothing else (in any form the
// text reader accepts), for console lines of values among other lines.
std::vector<std::vector<float>> lines_of_n_numbers(const std::string& text, size_t n);

// Exit-status checks that pin the status: 1 after the program's own stop
// message, 2 after a read error; the output must hold `what` (a file name,
// or a part of the message).
void expect_stop(const run_result& r, const std::string& what);
void expect_read_error(const run_result& r, const std::string& what);

// Every file, link and folder below a folder, by name relative to it: the
// file's contents, "-> target" for a link, "folder" for a folder.
std::map<std::string, std::string> everything_below(const std::string& folder);

// A folder beside the work tree (removed with its files at the end), for
// files that no run may touch: what a link in the tree leads to.
struct outside_folder {
    explicit outside_folder(const work_tree& t);
    ~outside_folder();
    outside_folder(const outside_folder&) = delete;
    outside_folder& operator=(const outside_folder&) = delete;
    std::string path;
};

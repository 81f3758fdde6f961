/*
 * Gives tests a throwaway tree to run programs in and the means to judge what a run did. A test
 * writes its inputs and model.dat into the tree, run starts a program there as a child process and
 * returns its status and console, and the helpers compare files by their contents. run_in instead
 * calls library code inside the test process, where program-wide records outlive a test, so a
 * listener resets them before each one. The comparisons rest on one convention: a file that cannot
 * be opened reads as empty text.
 */
#include "work_tree.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "io/program_end.hpp"
#include "io/text_io.hpp"
#include "records.hpp"

namespace fs = std::filesystem;

// A missing file gives an empty string, the same as an empty file, so callers that care must check
// for emptiness or call exists. Binary mode keeps each byte as it is.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::vector<std::string> trimmed_lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream is(text);
    std::string line;
    while (std::getline(is, line)) {
        // Only blanks are removed, not tabs; a line of blanks alone stays in the list as an empty
        // string.
        size_t p = line.find_first_not_of(' ');
        out.push_back(p == std::string::npos ? std::string() : line.substr(p));
    }
    return out;
}

// The line wanted must be given without leading blanks, while blanks at its end do count.
bool has_line(const std::string& out, const std::string& trimmed_line) {
    for (const std::string& l : trimmed_lines(out))
        if (l == trimmed_line) return true;
    return false;
}

work_tree::work_tree() {
    std::string tmpl = (fs::temp_directory_path() / "tomo_tree_XXXXXX").string();
    // mkdtemp replaces the six X's inside the string itself, so tmpl holds the real folder name
    // only after this call.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    root_ = tmpl;
    for (const char* d : {"PROG/_exe_files", "DATA", "COMMON/visual_exe", "COMMON/scales_scl", "COMMON/various",
                          "TMP_files/tmp", "TMP_files/hor", "TMP_files/rays", "TMP_files/1D_mod", "TMP_files/vert",
                          "PICS"})
        fs::create_directories(path(d));
    // The built programs, linked rather than copied.
    std::error_code ec;
    // With the error code, a program folder that cannot be opened gives an empty loop; a later run
    // then ends with status 127.
    for (const auto& e : fs::directory_iterator(TOMO_BIN_DIR, ec)) {
        std::string name = e.path().filename().string();
        if (!e.is_regular_file() || name.find("tests") != std::string::npos) continue;
        // The plotting program goes where installed_plotter points, the others into the folder
        // that run starts programs from.
        if (name == "visual")
            fs::create_symlink(e.path(), path("COMMON/visual_exe/visual"));
        else
            fs::create_symlink(e.path(), path("PROG/_exe_files/" + name));
    }
    // The repository's shared files: colour scales and default models.
    for (const char* d : {"COMMON/scales_scl", "COMMON/various"}) {
        fs::path src = fs::path(TOMO_SOURCE_DIR) / d;
        // These are copies, so a run that changes them leaves the source tree as it was.
        if (fs::is_directory(src)) fs::copy(src, path(d), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }
    for (const char* f : {"COMMON/noise_histo.dat"}) {
        fs::path src = fs::path(TOMO_SOURCE_DIR) / f;
        if (fs::exists(src)) fs::copy_file(src, path(f), fs::copy_options::overwrite_existing);
    }
}

work_tree::~work_tree() {
    // The variable only has to exist; an empty value keeps the tree too.
    if (std::getenv("TOMO_KEEP_TREES")) return;
    std::error_code ec;
    // Links are removed without being followed, so the built programs stay, and the error code
    // keeps the destructor from throwing.
    fs::remove_all(root_, ec);
}

void work_tree::write(const std::string& rel, const std::string& text) const {
    fs::path p = path(rel);
    fs::create_directories(p.parent_path());
    // Opening follows links: writing to the path of a linked program would overwrite the built
    // program, so remove the link first.
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
}

std::string work_tree::read(const std::string& rel) const { return slurp(path(rel)); }

bool work_tree::exists(const std::string& rel) const { return fs::exists(path(rel)); }

void work_tree::put_fixture(const std::string& fixture, const std::string& rel) const {
    write(rel, slurp(std::string(TOMO_TEST_DATA) + "/" + fixture));
}

void work_tree::set_context(const std::string& ar, const std::string& md, int it, int igr) const {
    std::string s = ar + "\n" + md + "\n";
    // A negative number leaves its line out. The reader sees only positions, so igr needs it as
    // well: alone, it would land on the third line, where the iteration belongs.
    if (it >= 0) s += std::to_string(it) + "\n";
    if (igr >= 0) s += std::to_string(igr) + "\n";
    write("model.dat", s);
}

std::vector<std::string> work_tree::read_all(const std::vector<std::string>& rels) const {
    std::vector<std::string> out;
    for (const std::string& r : rels) out.push_back(read(r));
    return out;
}

std::map<std::string, std::string> output_files(const work_tree& t, bool skip_temporary) {
    std::map<std::string, std::string> files;
    for (const char* top : {"DATA", "TMP_files", "PICS"}) {
        // A missing top folder counts as having no files, because the iterator would throw on it.
        if (!fs::exists(t.path(top))) continue;
        for (const fs::directory_entry& e : fs::recursive_directory_iterator(t.path(top))) {
            if (!e.is_regular_file()) continue;
            const std::string rel = fs::relative(e.path(), t.root()).string();
            // The search covers the whole relative path, so a folder with .part in its name hides
            // the files below it too.
            if (skip_temporary && rel.find(".part") != std::string::npos) continue;
            files[rel] = slurp(e.path().string());
        }
    }
    return files;
}

std::vector<std::string> temporary_files(const work_tree& t) {
    std::vector<std::string> names;
    for (const auto& [rel, text] : output_files(t))
        if (rel.find(".part") != std::string::npos) names.push_back(rel);
    return names;
}

void expect_same_files(const std::vector<std::string>& names, const std::vector<std::string>& want,
                       const std::vector<std::string>& got) {
    for (size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        // Two missing files would compare as equal, so emptiness is checked separately.
        EXPECT_FALSE(got[i].empty());
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing both files in full; the
        // trace above names the file.
        EXPECT_TRUE(got[i] == want[i]);  // byte for byte
    }
}

void expect_same_on_any_thread_count(const std::string& program, const std::vector<std::string>& outputs,
                                     const std::function<void(const work_tree&)>& lay_out,
                                     const std::function<void(const work_tree&, const run_result&)>& check) {
    std::vector<std::string> first;
    std::string first_console;
    // The run on one thread must come first, as it supplies the reference for the other two. Each
    // count gets a new tree, so no output can be left over from the run before.
    for (int threads : {1, 3, 8}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        work_tree t;
        lay_out(t);
        const run_result r = t.run(program, threads);
        // This leaves only this function, not the test that called it.
        ASSERT_EQ(r.status, 0) << r.out;
        std::vector<std::string> got = t.read_all(outputs);
        if (threads == 1) {
            if (check) check(t, r);
            first = std::move(got), first_console = r.out;
            continue;
        }
        expect_same_files(outputs, first, got);
        EXPECT_EQ(r.out, first_console);
    }
}

run_result work_tree::run(const std::string& program, int threads) const { return run(program, {}, threads); }

run_result work_tree::run(const std::string& program, const std::vector<std::string>& args, int threads) const {
    run_result r;
    std::string outfile = path("TMP_files/.run_output");
    // The path is relative to exe_dir and holds good only after the child has changed folder.
    std::string prog = "./" + program;
    std::vector<char*> argv{prog.data()};
    std::vector<std::string> arg_copy = args;
    // argv points into prog and arg_copy, so neither may be changed or go out of scope before the
    // exec.
    for (std::string& a : arg_copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::cout.flush();
    pid_t pid = fork();
    if (pid == 0) {
        int in = open("/dev/null", O_RDONLY);
        // Opened once and duplicated onto both streams, so they share one file position and their
        // text stands in the order written.
        int out = open(outfile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in, 0);
        dup2(out, 1);
        dup2(out, 2);
        // The child leaves by _exit, so it never runs the test program's exit handlers. Status 126
        // means the folder could not be entered, 127 that the program could not be started.
        if (chdir(exe_dir().c_str()) != 0) _exit(126);
        // Set in the child, so the environment of the test process does not change.
        if (threads > 0) setenv("TOMO_THREADS", std::to_string(threads).c_str(), 1);
        execv(prog.c_str(), argv.data());
        _exit(127);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    // An ending by signal is reported as a shell does: SIGKILL (9) gives 137, SIGTERM (15) gives
    // 143.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    r.out = slurp(outfile);
    // The console file lies below TMP_files and would otherwise show up in output_files as an
    // output of the program.
    fs::remove(outfile);
    return r;
}

run_result run_in(const std::string& dir, const std::function<void()>& body) {
    run_result r;
    fs::path old = fs::current_path();
    // The working directory belongs to the whole process, so both ways out of this function must
    // put it back.
    fs::current_path(dir);
    testing::internal::CaptureStdout();
    try {
        r.status = run_main(body);
    } catch (...) {
        // The capture has to be ended before rethrowing, since Google Test allows only one capture
        // of a stream at a time.
        r.out = testing::internal::GetCapturedStdout();
        fs::current_path(old);
        throw;
    }
    // Text still held in the stream's buffer must be out before the capture ends, or it would be
    // missing from the result.
    std::cout.flush();
    r.out = testing::internal::GetCapturedStdout();
    fs::current_path(old);
    return r;
}

namespace {
// Every test starts from the records a program starts with, whatever the
// tests before it left in them.
class fresh_records : public testing::EmptyTestEventListener {
    // This runs before the fixture object is built, so records set in a fixture's constructor or
    // SetUp remain, while those set in SetUpTestSuite are wiped.
    void OnTestStart(const testing::TestInfo&) override { reset_all_records(); }
};
// The initializer runs during static initialization, so the listener is in place before the tests
// start. Google Test takes ownership of it.
const bool fresh_records_registered = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new fresh_records);
    return true;
}();
}  // namespace

std::string replace_once(std::string s, const std::string& from, const std::string& to) {
    const size_t p = s.find(from);
    if (p == std::string::npos) {
        ADD_FAILURE() << "text not found: " << from;
        return s;
    }
    return s.replace(p, from.size(), to);
}

int line_number(const std::string& text, const std::string& part) {
    const size_t p = text.find(part);
    if (p == std::string::npos) {
        ADD_FAILURE() << "text not found: " << part;
        return 0;
    }
    int n = 1;
    for (size_t i = 0; i < p; ++i) n += text[i] == '\n';
    return n;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream is(text);
    std::string l;
    while (std::getline(is, l)) out.push_back(l);
    return out;
}

// Reading a line stops at the first word that is not a number: "1 2.5 km 3" gives 1 and 2.5.
std::vector<std::vector<float>> number_rows(const std::string& text) {
    std::vector<std::vector<float>> out;
    for (const std::string& l : lines_of(text)) {
        std::istringstream ls(l);
        std::vector<float> v;
        float x;
        while (ls >> x) v.push_back(x);
        if (!v.empty()) out.push_back(v);
    }
    return out;
}

std::vector<std::vector<float>> lines_of_n_numbers(const std::string& text, size_t n) {
    std::vector<std::vector<float>> rows;
    for (const std::string& l : lines_of(text)) {
        std::istringstream ls(l);
        std::vector<float> v;
        std::string tok;
        bool all = true;
        while (ls >> tok) {
            float x = 0.0f;
            // A word that is no number still adds an entry, so the length alone proves nothing: "1
            // 2.5 km" has three entries but is dropped because all is false.
            if (!parse_real_token(tok, x)) all = false;
            v.push_back(x);
        }
        if (all && v.size() == n) rows.push_back(v);
    }
    return rows;
}

void expect_stop(const run_result& r, const std::string& what) {
    EXPECT_EQ(r.status, exit_stop) << r.out;
    EXPECT_NE(r.out.find(what), std::string::npos) << "expected \"" << what << "\" in:\n" << r.out;
}

void expect_read_error(const run_result& r, const std::string& what) {
    EXPECT_EQ(r.status, exit_read_error) << r.out;
    EXPECT_NE(r.out.find(what), std::string::npos) << "expected \"" << what << "\" in:\n" << r.out;
}

bool work_tree::is_png(const std::string& rel) const {
    // A file shorter than the eight signature bytes compares as unequal.
    return exists(rel) && read(rel).compare(0, 8, "\x89PNG\r\n\x1a\n") == 0;
}

// The script signals its parent process, so the drawing program must start it directly for the
// signal to arrive there.
void plant_signalling_plotter(const work_tree& t, const std::string& signal) {
    // A run asked to end is given time to end before the stand-in does.
    std::filesystem::remove(t.path(installed_plotter));  // the link to the built program
    t.write(installed_plotter, "#!/bin/sh\nkill -" + signal + " $PPID\n" + (signal == "KILL" ? "" : "sleep 1\n"));
    // A newly written file has no execute permission, and without it the script could not be
    // started.
    std::filesystem::permissions(t.path(installed_plotter), std::filesystem::perms::owner_all);
}

void restore_plotter(const work_tree& t) {
    std::filesystem::remove(t.path(installed_plotter));
    std::filesystem::create_symlink(std::string(TOMO_BIN_DIR) + "/visual", t.path(installed_plotter));
}

void expect_stopped_run_keeps_outputs(const work_tree& t, const std::string& program, int status,
                                      const std::string& message, const std::map<std::string, std::string>& before) {
    constexpr int killed = 128 + 9;  // status of a run ended by SIGKILL
    const run_result r = t.run(program);
    EXPECT_EQ(r.status, status) << r.out;
    EXPECT_NE(r.out.find(message), std::string::npos) << r.out;
    // Files with .part in their names are left out here, so `before` must not hold any either.
    EXPECT_TRUE(output_files(t, true) == before);
    // Temporary files must be present after a kill and absent after any other ending; both
    // directions are checked.
    EXPECT_EQ(temporary_files(t).empty(), status != killed);
    // Below 128 the program ended by itself, and the check of a following run does not apply.
    if (status < 128) return;
    restore_plotter(t);
    const run_result next = t.run(program);
    EXPECT_EQ(next.status, 0) << next.out;
    // After a kill this also shows that the next run cleared the files left behind.
    EXPECT_EQ(temporary_files(t), std::vector<std::string>{});
}

outside_folder::outside_folder(const work_tree& t) {
    // The tree must already exist for canonical to resolve it. Its unique name with _outside added
    // gives a sibling folder that removing the tree does not touch.
    const std::filesystem::path top = std::filesystem::canonical(t.root());
    path = (top.parent_path() / (top.filename().string() + "_outside")).string();
    std::filesystem::create_directories(path);
}

outside_folder::~outside_folder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

std::map<std::string, std::string> everything_below(const std::string& d) {
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(d)) {
        const std::string rel = std::filesystem::relative(e.path(), d).string();
        // The status is that of the entry itself, not of a link's target, so a link is recorded as
        // a link even when its target is missing.
        const std::filesystem::file_status st = e.symlink_status();
        if (std::filesystem::is_symlink(st))
            files[rel] = "-> " + std::filesystem::read_symlink(e.path()).string();
        else if (std::filesystem::is_directory(st))
            files[rel] = "folder";
        else
            files[rel] = slurp(e.path().string());
    }
    return files;
}

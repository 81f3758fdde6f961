// Every writing program of the chain killed halfway through its outputs
// (SIGKILL to its process group, as a crash or a killed job would end it):
// the outputs of the earlier run must stand as they were, or - when the kill
// came after the commit - the whole new set must stand; never a mix and never
// a half file under a final name.  The next run then ends with status 0 and
// leaves exactly what an undisturbed run leaves.
//
// "Halfway" is found, not timed: the program runs traced (ptrace), and is
// killed right after it creates the middle one of the temporary files
// (<path>.part) that an undisturbed run creates, and in a second run right
// after it creates the last one; the points are the same on every run.
// A program whose commit has several steps is also killed inside it: right
// after its journal is put in place, and right after the first rename that
// follows; the next program to start, whichever it is and even one that
// then stops, completes the commit, so that the whole new set stands.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "checkerboard.hpp"
#include "geometry/frame.hpp"
#include "io/output_set.hpp"
#include "io/program_end.hpp"
#include "io/run_lock.hpp"
#include "location_area.hpp"
#include "work_tree.hpp"
#include "unwritable.hpp"

namespace fs = std::filesystem;

namespace {

const std::string console_file = "TMP_files/.run_output";
const std::string marker = "output of an earlier run\n";
constexpr int cannot_trace = 125;  // exit status of a child that cannot be traced

bool is_part(const std::string& rel) { return rel.size() > 5 && rel.compare(rel.size() - 5, 5, ".part") == 0; }
// The commit journal or its temporary file.
bool is_journal(const std::string& path) {
    const std::string name = fs::path(path).filename().string();
    return name == commit_journal || name == std::string(commit_journal) + ".part";
}

// Where a traced run is killed: right after the n-th temporary output file
// is created, right after the n-th commit journal is put in place, or right
// after the n-th rename of an output into place; by SIGKILL, or by a
// termination request (SIGTERM), which a program may answer by removing its
// temporary files.
struct kill_point {
    enum kind_t { none, part_created, journal_part_created, journal_placed, renamed, child_started } at = none;
    int n = 0;
    int signal = SIGKILL;
    // The signal is ignored when the program starts (SIGHUP under nohup,
    // SIGINT in a shell's background job).
    bool ignored = false;
    // The signal goes to the program's own process only, not to its group
    // (kill of its process id, as a user or a job manager may send it).
    bool own_pid = false;
};

// Every regular file below the root (the linked programs, the captured
// console and the lock file, which holds the id of the last run, left out),
// by relative path.
using snapshot = std::map<std::string, std::string>;
snapshot take_snapshot(const work_tree& t) {
    snapshot s;
    const std::string lock_file = "PROG/_exe_files/" + std::string(run_lock_file);
    for (const auto& e : fs::recursive_directory_iterator(t.root())) {
        if (!fs::is_regular_file(e.symlink_status())) continue;
        const std::string rel = fs::relative(e.path(), t.root()).string();
        if (rel == console_file || rel == lock_file) continue;
        s[rel] = slurp(e.path().string());
    }
    return s;
}

// Writes the tree back to the state s for the files in rels (a file absent
// from s is removed).
void restore(const work_tree& t, const snapshot& s, const std::set<std::string>& rels) {
    for (const std::string& rel : rels) {
        auto it = s.find(rel);
        if (it == s.end())
            fs::remove(t.path(rel));
        else
            t.write(rel, it->second);
    }
}

struct watched_run {
    int status = 0;           // exit status, or 128 + the signal
    int parts = 0;            // temporary output files created during the run
    int journal_parts = 0;    // commit journals begun (their temporary file created)
    int journals = 0;         // commit journals put in place
    int renames = 0;          // renames of outputs into place
    int first_in_commit = 0;  // the number of the first rename after a journal (0: none)
    int children = 0;         // child programs started (the plotting programs)
    int outlived = 0;         // processes of the program's group still running when it had ended
    bool killed = false;      // the kill was sent while the program ran
    std::string out;
};

#if defined(__x86_64__)
constexpr bool can_watch = true;

// The path a tracee passes at addr, read word by word.
std::string tracee_string(pid_t tid, unsigned long long addr) {
    constexpr size_t max_path = 4096;
    std::string s;
    while (s.size() < max_path) {
        errno = 0;
        const long word = ptrace(PTRACE_PEEKDATA, tid, addr + s.size(), nullptr);
        if (errno != 0) break;
        const char* c = reinterpret_cast<const char*>(&word);
        for (size_t i = 0; i < sizeof word; ++i) {
            if (c[i] == '\0') return s;
            s += c[i];
        }
    }
    return s;
}

// The file a system call about to run creates: the path of open, creat or
// openat with O_CREAT, else empty.
std::string created_path(pid_t tid, const user_regs_struct& r) {
    if (r.orig_rax == SYS_openat && (r.rdx & O_CREAT)) return tracee_string(tid, r.rsi);
    if (r.orig_rax == SYS_open && (r.rsi & O_CREAT)) return tracee_string(tid, r.rdi);
    if (r.orig_rax == SYS_creat) return tracee_string(tid, r.rdi);
    return {};
}

// Whether a system call about to run starts a child program as
// posix_spawn does: vfork, or clone or clone3 with CLONE_VFORK (the parent
// goes on once the child has started its program).
bool starts_program(pid_t tid, const user_regs_struct& r) {
    constexpr unsigned long long clone_vfork = 0x4000;  // CLONE_VFORK
    if (r.orig_rax == SYS_vfork) return true;
    if (r.orig_rax == SYS_clone) return (r.rdi & clone_vfork) != 0;
    if (r.orig_rax == SYS_clone3) {
        errno = 0;
        const long flags = ptrace(PTRACE_PEEKDATA, tid, r.rdi, nullptr);  // clone_args.flags
        return errno == 0 && (static_cast<unsigned long long>(flags) & clone_vfork) != 0;
    }
    return false;
}

// The new name of a rename about to run, else empty.
std::string renamed_to(pid_t tid, const user_regs_struct& r) {
    if (r.orig_rax == SYS_rename) return tracee_string(tid, r.rsi);
    if (r.orig_rax == SYS_renameat || r.orig_rax == SYS_renameat2) return tracee_string(tid, r.r10);
    return {};
}
#else
constexpr bool can_watch = false;
#endif

// What the stat file of a process's folder in /proc (or of a thread's, in its
// task folder) says of it; false when it is gone.
struct process_state {
    char state = 0;  // R, S, D, T (stopped), t (traced), Z (ended, not yet waited for), ...
    int ppid = 0, pgrp = 0;
    bool running() const { return state != 'Z' && state != 'X'; }
};
bool read_process_state(const fs::path& dir, process_state& p) {
    const std::string stat = slurp((dir / "stat").string());
    const size_t close = stat.rfind(')');  // the program name may hold blanks and parentheses
    return close != std::string::npos &&
           std::sscanf(stat.c_str() + close + 1, " %c %d %d", &p.state, &p.ppid, &p.pgrp) == 3;
}

// The process ids of /proc.
std::vector<pid_t> all_processes() {
    std::vector<pid_t> all;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc", ec)) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") == std::string::npos) all.push_back(std::stoi(name));
    }
    return all;
}

fs::path proc_dir(pid_t pid) { return fs::path("/proc") / std::to_string(pid); }

// Processes of the process group that still run (zombies, which have
// ended, left out), read from /proc.
int running_in_group(pid_t group) {
    int n = 0;
    for (pid_t pid : all_processes()) {
        process_state p;
        if (read_process_state(proc_dir(pid), p) && p.pgrp == group && p.running()) ++n;
    }
    return n;
}

// In a child just forked: its own process group, standard input from
// /dev/null, standard output and error into the console file, and the
// program folder of the work tree as its working directory.
void enter_child_console(const work_tree& t, const std::string& outfile) {
    setpgid(0, 0);
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(outfile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    if (chdir(t.exe_dir().c_str()) != 0) _exit(126);
}

// Runs an installed program as work_tree::run does (standard input from
// /dev/null, working directory PROG/_exe_files), in its own process group,
// traced: every system call of the program and its threads stops it, so
// that the temporary files it creates and the renames it makes are counted
// as they are made, and sends the signal of stop_at (SIGKILL unless it
// says otherwise) to the whole group at stop_at (a temporary file is then
// created but not yet written into).
watched_run run_watched(const work_tree& t, const std::string& program, kill_point stop_at = {}) {
    watched_run r;
    const std::string outfile = t.path(console_file);
    std::cout.flush();
    const pid_t pid = fork();
    if (pid == 0) {
        enter_child_console(t, outfile);
        if (stop_at.ignored) signal(stop_at.signal, SIG_IGN);
        const std::string prog = "./" + program;
#if defined(__x86_64__)
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(cannot_trace);
        raise(SIGSTOP);
#endif
        execl(prog.c_str(), prog.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    setpgid(pid, pid);
    int st = 0;
#if defined(__x86_64__)
    waitpid(pid, &st, 0);  // the stop before exec
    if (!WIFSTOPPED(st)) {
        r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        r.out = "the program could not be traced (ptrace refused)\n";
        return r;
    }
    // Threads are traced too; the plotting program, started by vfork, is not.
    ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACECLONE | PTRACE_O_EXITKILL);
    ptrace(PTRACE_SYSCALL, pid, nullptr, nullptr);
    std::map<pid_t, bool> opening_part;     // per thread: a temporary file is being created
    std::map<pid_t, bool> opening_journal;  // per thread: the journal's temporary file is being created
    std::map<pid_t, std::string> renaming;  // per thread: the new name of a rename under way
    std::map<pid_t, bool> spawning;         // per thread: a child program is being started
    for (;;) {
        const pid_t tid = waitpid(-1, &st, __WALL);
        if (tid < 0) break;  // no tracee left
        if (WIFEXITED(st) || WIFSIGNALED(st)) {
            if (tid == pid) r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            continue;
        }
        if (!WIFSTOPPED(st)) continue;
        int deliver = 0;
        const int sig = WSTOPSIG(st);
        if (sig == (SIGTRAP | 0x80)) {
            user_regs_struct regs{};
            ptrace(PTRACE_GETREGS, tid, nullptr, &regs);
            const bool entry = static_cast<long long>(regs.rax) == -ENOSYS;
            const bool done = static_cast<long long>(regs.rax) >= 0;
            bool kill_now = false;
            if (entry) {
                const std::string created = created_path(tid, regs);
                opening_part[tid] = is_part(created) && !is_journal(created);
                opening_journal[tid] = is_part(created) && is_journal(created);
                renaming[tid] = renamed_to(tid, regs);
                spawning[tid] = starts_program(tid, regs);
            } else if (spawning[tid]) {
                spawning[tid] = false;
                kill_now = done && regs.rax > 0 && ++r.children == stop_at.n && stop_at.at == kill_point::child_started;
            } else if (opening_part[tid]) {
                opening_part[tid] = false;
                kill_now = done && ++r.parts == stop_at.n && stop_at.at == kill_point::part_created;
            } else if (opening_journal[tid]) {
                opening_journal[tid] = false;
                kill_now = done && ++r.journal_parts == stop_at.n && stop_at.at == kill_point::journal_part_created;
            } else if (!renaming[tid].empty()) {
                const bool journal = is_journal(renaming[tid]);
                renaming[tid].clear();
                if (done && journal)
                    kill_now = ++r.journals == stop_at.n && stop_at.at == kill_point::journal_placed;
                else if (done) {
                    kill_now = ++r.renames == stop_at.n && stop_at.at == kill_point::renamed;
                    if (r.journals > 0 && r.first_in_commit == 0) r.first_in_commit = r.renames;
                }
            }
            if (kill_now && !r.killed) {
                kill(stop_at.own_pid ? pid : -pid, stop_at.signal);
                r.killed = true;
            }
        } else if (sig != SIGTRAP && sig != SIGSTOP) {
            deliver = sig;  // a signal for the program (SIGCHLD of its helpers)
        }
        ptrace(PTRACE_SYSCALL, tid, nullptr, reinterpret_cast<void*>(static_cast<long>(deliver)));
    }
#else
    waitpid(pid, &st, 0);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
#endif
    // Helpers the program started (the plotting program) must have ended
    // with it; any left die with its group.
    r.outlived = running_in_group(pid);
    kill(-pid, SIGKILL);
    r.out = slurp(outfile);
    fs::remove(outfile);
    return r;
}

// Names of a list of files, at most a few.
std::string list_of(const std::vector<std::string>& rels) {
    constexpr size_t shown = 4;
    std::string s = std::to_string(rels.size()) + " files (";
    for (size_t i = 0; i < rels.size() && i < shown; ++i) s += (i ? ", " : "") + rels[i];
    return s + (rels.size() > shown ? ", ...)" : ")");
}

// One stage of the chain as the driver runs it: the program and the records
// of the run-context file (iteration and orientation, -1 for none).
struct stage {
    const char* program;
    int it = -1, igr = -1;
};

// The chain of a synthetic data set with one iteration and two orientations,
// then the drawings of its rays and nodes.
const std::vector<stage> chain = {
    {"draw_test_slices"},     {"draw_test_profiles"},    {"make_test_times"},         {"ray_sweep_1d"},
    {"seed_by_lookup"},       {"seed_by_chords"},        {"refine_sources_3d", 1},    {"coverage_count", 1, 1},
    {"place_nodes", 1, 1},    {"join_nodes", 1, 1},      {"build_sensitivity", 1, 1}, {"solve_update", 1, 1},
    {"coverage_count", 1, 2}, {"place_nodes", 1, 2},     {"join_nodes", 1, 2},        {"build_sensitivity", 1, 2},
    {"solve_update", 1, 2},   {"assemble_volume", 1, 2}, {"draw_depth_slices", 1, 2}, {"draw_profiles", 1, 2},
    {"misfit_report", 1, 2},  {"draw_coverage"},         {"draw_trace_bundles", 1}};

// A small synthetic data set: 16 stations over 90 km, 30 events, a
// checkerboard test model, noise-free synthetic times (so that every run
// gives the same outputs), a grid box of 12 x 12 x 8 cells.
void lay_out_small_area(const work_tree& t) {
    location_area a = location_area::standard();
    scattered_noisy_events(a, 11u, 30);
    const std::string no_noise = "inidata \n 0\n 1\n skip\n 0 0\n 0\n 1\n";
    a.lay_out(
        t, true,
        {{" 1        KEY 1: REAL", " 2        KEY 1: REAL"},
         {"AREA_CENTER :", "SYNTHETIC\n" + no_noise + "\nAREA_CENTER :"},
         {" 4               number of grids\n 0 22 45 67      orientations",
          " 2   number of grids\n 0 45   orientations"},
         {"-125.0 125.0   5.0      Limits and spacing for grid construction along X", "-60.0 60.0 10.0   along X"},
         {"-125.0 125.0   5.0      Limits and spacing for grid construction along Y", "-60.0 60.0 10.0   along Y"},
         {"  -5.0  83.3   2.5      Limits and spacing for grid construction along Z", "  0.0 40.0 5.0   along Z"},
         {" 100         LSQR iterations", " 30         LSQR iterations"},
         {"  26.500  37.800  28.500  38.700", "  19.500  44.800  20.500  45.200"},
         {"  26.500  38.700  28.500  37.800", "  19.500  45.200  20.500  44.800"},
         {" 1.0      Step along the profile", " 2.0      Step along the profile"},
         {"   -3.0  125.0    1.0      Depth limits", "   -3.0  40.0    2.0      Depth limits"}});
    checkerboard b;
    b.lay_out(t, "DATA/" + a.ar + "/" + a.md + "/");
    t.write("DATA/" + a.ar + "/" + a.md + "/data/ref_syn.dat", b.ref_syn_text());
}

void set_stage_context(const work_tree& t, const stage& s) { t.set_context("AREA_LOC", "MODEL_01", s.it, s.igr); }

std::string stage_name(const stage& s) {
    std::string n = s.program;
    if (s.it >= 0) n += " it=" + std::to_string(s.it);
    if (s.igr >= 0) n += " gr=" + std::to_string(s.igr);
    return n;
}

// The killed run of one stage, in a tree that holds the stage's inputs; on
// return the tree holds what an undisturbed run leaves.  The earlier outputs
// are those of an undisturbed run put back as they were before it (files it
// created hold a marker text).  Returns what went wrong, empty when nothing.
std::vector<std::string> kill_halfway_and_rerun(const work_tree& t, const stage& s) {
    std::vector<std::string> wrong;
    set_stage_context(t, s);
    const snapshot before = take_snapshot(t);
    const watched_run calm = run_watched(t, s.program);
    const snapshot after = take_snapshot(t);
    if (calm.status != 0)
        return {"the undisturbed run ended with status " + std::to_string(calm.status) + "\n" + calm.out};

    // The outputs: files the run created, changed or removed.
    std::set<std::string> outputs;
    for (const auto& [rel, text] : after) {
        if (is_part(rel)) wrong.push_back("the undisturbed run left " + rel);
        auto it = before.find(rel);
        if (it == before.end() || it->second != text) outputs.insert(rel);
    }
    for (const auto& [rel, text] : before)
        if (!after.count(rel)) outputs.insert(rel);
    if (outputs.empty()) wrong.push_back("the run wrote nothing");

    // The earlier outputs, and the killed runs: right after the middle
    // temporary file is created, and right after the last one (when every
    // other output of a program that writes its files one by one is whole);
    // in a commit of several steps, right after its journal is in place and
    // right after the first rename that follows (the first rename of all when
    // no journal was written: then two renames are a commit without one, a
    // kill between them a mix of old and new).  A kill inside a commit is
    // completed by the next program to start, here one that then stops for
    // want of a run-context file: the program itself, which passes through
    // the common start-up, and a program that reads its run context alone.
    // A termination request between two renames must leave the temporary
    // files to the journal.
    snapshot earlier = before;  // the state each killed run starts from
    for (const std::string& rel : outputs)
        if (!before.count(rel) && after.count(rel)) earlier[rel] = marker;
    if (calm.parts == 0) wrong.push_back("the run wrote no temporary file, so no point of its writing was found");
    struct point {
        kill_point kill;
        std::string at;
        std::string completer;  // the next program, for a kill inside a commit
    };
    std::vector<point> points;
    const std::string of_parts = " of " + std::to_string(calm.parts) + ": ";
    if (calm.parts > 1)
        points.push_back({{kill_point::part_created, (calm.parts + 1) / 2},
                          "killed at temporary file " + std::to_string((calm.parts + 1) / 2) + of_parts,
                          ""});
    if (calm.parts > 0)
        points.push_back({{kill_point::part_created, calm.parts},
                          "killed at temporary file " + std::to_string(calm.parts) + of_parts,
                          ""});
    if (calm.journals > 0)
        points.push_back({{kill_point::journal_placed, 1}, "killed once the commit journal stood: ", s.program});
    if (calm.first_in_commit > 0 || calm.renames > 1) {
        const int n = calm.first_in_commit > 0 ? calm.first_in_commit : 1;
        const std::string of_renames = std::to_string(n) + " of " + std::to_string(calm.renames) + ": ";
        points.push_back({{kill_point::renamed, n}, "killed after rename " + of_renames, "inspect_catalogue"});
        points.push_back({{kill_point::renamed, n, SIGTERM}, "terminated after rename " + of_renames, s.program});
    }
    const std::string journal_rel = "PROG/_exe_files/" + std::string(commit_journal);
    for (const point& p : points) {
        const std::string& at = p.at;
        restore(t, earlier, outputs);
        const watched_run killed = run_watched(t, s.program, p.kill);
        if (!killed.killed)
            wrong.push_back(at + "the run ended after " + std::to_string(killed.parts) + " temporary files");
        else if (killed.status != 128 + p.kill.signal)
            wrong.push_back(at + "the run ended with status " + std::to_string(killed.status));
        if (!p.completer.empty()) {
            if (!t.exists(journal_rel)) wrong.push_back(at + "no commit journal stands");
            fs::rename(t.path("model.dat"), t.path("model.dat.away"));
            const run_result r = t.run(p.completer);
            fs::rename(t.path("model.dat.away"), t.path("model.dat"));
            const std::vector<std::string> lines = trimmed_lines(r.out);
            if (r.status != exit_stop || lines.empty() ||
                lines.front().rfind("an interrupted commit of an earlier run was completed (" +
                                        std::string(commit_journal) + "): renames ",
                                    0) != 0 ||
                r.out.find("model.dat does not exist") == std::string::npos)
                wrong.push_back(at + p.completer + " did not complete the commit and stop: status " +
                                std::to_string(r.status) + "\n" + r.out);
            if (t.exists(journal_rel)) wrong.push_back(at + p.completer + " left the commit journal");
        }
        const snapshot left = take_snapshot(t);
        std::vector<std::string> old_files, new_files;
        for (const std::string& rel : outputs) {
            const auto l = left.find(rel), e = std::as_const(earlier).find(rel), a = after.find(rel);
            const bool present = l != left.end();
            const bool as_old = present == (e != earlier.cend()) && (!present || l->second == e->second);
            const bool as_new = present == (a != after.end()) && (!present || l->second == a->second);
            if (as_old && as_new) continue;  // the same before and after: tells nothing
            if (as_old) old_files.push_back(rel);
            if (as_new) new_files.push_back(rel);
            if (!as_old && !as_new) wrong.push_back(at + rel + " is neither the earlier nor the new file");
        }
        if (!old_files.empty() && !new_files.empty())
            wrong.push_back(at + list_of(old_files) + " are the earlier outputs and " + list_of(new_files) +
                            " the new ones");
        if (!p.completer.empty() && !old_files.empty())
            wrong.push_back(at + list_of(old_files) + " are still the earlier outputs after the commit was completed");
        // Files that the undisturbed run made and removed itself (scratch of
        // the run, as its temporary files) may be left; nothing else changes.
        for (const auto& [rel, text] : left) {
            const bool scratch = is_part(rel) || (!before.count(rel) && !after.count(rel));
            if (!outputs.count(rel) && !scratch && (!earlier.count(rel) || earlier.at(rel) != text))
                wrong.push_back(at + "the run changed " + rel + ", which is not an output");
        }
    }

    // The next run completes as an undisturbed one and leaves no temporary file.
    const watched_run next = run_watched(t, s.program);
    if (next.status != 0)
        wrong.push_back("the next run ended with status " + std::to_string(next.status) + "\n" + next.out);
    if (next.out != calm.out) wrong.push_back("the next run's console differs from the undisturbed run's");
    const snapshot again = take_snapshot(t);
    for (const auto& [rel, text] : again)
        if (!after.count(rel)) wrong.push_back("the next run leaves " + rel + ", which an undisturbed run does not");
    for (const auto& [rel, text] : after) {
        auto it = again.find(rel);
        if (it == again.end() || it->second != text) wrong.push_back("the next run's " + rel + " differs");
    }
    return wrong;
}

// The chain run undisturbed up to stage k (not included), kept between the
// rows of one test process and advanced as the rows need it.
const work_tree& chain_state(size_t k) {
    static std::unique_ptr<work_tree> t;
    static size_t done = 0;
    if (!t || done > k) {
        t = std::make_unique<work_tree>();
        lay_out_small_area(*t);
        done = 0;
    }
    for (; done < k; ++done) {
        SCOPED_TRACE("undisturbed " + stage_name(chain[done]));
        set_stage_context(*t, chain[done]);
        const run_result r = t->run(chain[done].program);
        EXPECT_EQ(r.status, 0) << r.out;
    }
    return *t;
}

// The table: every writing program of the chain and the ray drawings, killed
// at its first stage.
const char* const writing_programs[] = {"draw_test_slices", "draw_test_profiles", "make_test_times",   "ray_sweep_1d",
                                        "seed_by_lookup",   "seed_by_chords",     "refine_sources_3d", "coverage_count",
                                        "place_nodes",      "join_nodes",         "build_sensitivity", "solve_update",
                                        "assemble_volume",  "draw_depth_slices",  "draw_profiles",     "misfit_report",
                                        "draw_coverage",    "draw_trace_bundles"};

class KilledRun : public ::testing::TestWithParam<const char*> {};

TEST_P(KilledRun, EarlierOrNewOutputsThenANormalRun) {
    const std::string program = GetParam();
    if (!can_watch) GTEST_SKIP() << "the traced runs read x86-64 system call registers";
    size_t k = 0;
    while (k < chain.size() && program != chain[k].program) ++k;
    ASSERT_LT(k, chain.size());
    const work_tree& state = chain_state(k);
    ASSERT_FALSE(HasFailure());
    work_tree t;
    for (const char* d : {"DATA", "TMP_files", "PICS"})
        fs::copy(state.path(d), t.path(d), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    SCOPED_TRACE(stage_name(chain[k]));
    std::string all;
    for (const std::string& w : kill_halfway_and_rerun(t, chain[k])) all += w + "\n";
    EXPECT_EQ(all, "");
}

INSTANTIATE_TEST_SUITE_P(Chain, KilledRun, ::testing::ValuesIn(writing_programs),
                         [](const ::testing::TestParamInfo<const char*>& i) { return std::string(i.param); });

// A run asked to end (SIGTERM, SIGINT, SIGHUP), in programs that do not
// draw as well as in those that do: it ends as the signal ends a program
// (status 128 + the signal) and removes its temporary files, whether the
// request comes halfway through its outputs or while the commit journal is
// being written; once the journal stands it leaves the temporary files to
// the journal, which the next program to start completes.  A signal that
// the program was started with ignored (nohup, a shell's background job)
// stays ignored: the run goes on and ends as an undisturbed one.
TEST(TerminatedRun, TemporaryFilesGoAndAnIgnoredSignalStaysIgnored) {
    if (!can_watch) GTEST_SKIP() << "the traced runs read x86-64 system call registers";
    enum class ends { as_before, journal_stands, as_new };
    struct row {
        const char* name;
        const char* program;
        kill_point::kind_t at;
        bool middle;  // at the middle temporary file, else the first
        int signal;
        bool ignored;
        int status;
        ends outputs;
        bool own_pid = false;  // the signal to the program alone, not to its group
    };
    const row rows[] = {
        {"SIGTERM halfway", "refine_sources_3d", kill_point::part_created, true, SIGTERM, false, 128 + SIGTERM,
         ends::as_before},
        {"SIGINT halfway", "refine_sources_3d", kill_point::part_created, true, SIGINT, false, 128 + SIGINT,
         ends::as_before},
        {"SIGHUP halfway", "refine_sources_3d", kill_point::part_created, true, SIGHUP, false, 128 + SIGHUP,
         ends::as_before},
        {"SIGTERM while the journal is written", "refine_sources_3d", kill_point::journal_part_created, false, SIGTERM,
         false, 128 + SIGTERM, ends::journal_stands},
        {"SIGTERM once the journal stands", "refine_sources_3d", kill_point::journal_placed, false, SIGTERM, false,
         128 + SIGTERM, ends::journal_stands},
        {"SIGHUP under nohup", "refine_sources_3d", kill_point::part_created, true, SIGHUP, true, 0, ends::as_new},
        {"SIGINT in a background job", "refine_sources_3d", kill_point::part_created, true, SIGINT, true, 0,
         ends::as_new},
        {"SIGTERM halfway, at the first orientation", "build_sensitivity", kill_point::part_created, false, SIGTERM,
         false, 128 + SIGTERM, ends::as_before},
        {"SIGHUP under nohup, drawing", "draw_depth_slices", kill_point::part_created, true, SIGHUP, true, 0,
         ends::as_new},
        // A drawing program signalled alone while its plotting programs
        // run ends them and waits for them before its files go.
        {"SIGTERM to the program alone while it draws", "draw_trace_bundles", kill_point::child_started, true,
         SIGTERM, false, 128 + SIGTERM, ends::as_before, true},
        {"SIGINT to the program alone while it draws", "draw_profiles", kill_point::child_started, true, SIGINT,
         false, 128 + SIGINT, ends::as_before, true},
        {"SIGHUP to the program alone while it draws", "draw_coverage", kill_point::child_started, true, SIGHUP,
         false, 128 + SIGHUP, ends::as_before, true},
        {"SIGTERM to the program alone at its first picture", "draw_depth_slices", kill_point::child_started, false,
         SIGTERM, false, 128 + SIGTERM, ends::as_before, true},
        // The writers of the run-context file, the copies of the reference
        // models, the run list and the catalogue reports.
        {"SIGTERM halfway through the driver's copies and run-context file", "start", kill_point::part_created, true,
         SIGTERM, false, 128 + SIGTERM, ends::as_before},
        {"SIGTERM to the driver alone at its first copy", "start", kill_point::part_created, false, SIGTERM,
         false, 128 + SIGTERM, ends::as_before, true},
        // Right after the driver has started its first stage, before it has
        // registered it: the request waits for the registration and is
        // passed on to the stage.
        {"SIGTERM to the driver alone as it starts a stage", "start", kill_point::child_started, false, SIGTERM,
         false, 128 + SIGTERM, ends::as_before, true},
        {"SIGHUP to the driver alone as it starts a stage", "start", kill_point::child_started, false, SIGHUP,
         false, 128 + SIGHUP, ends::as_before, true},
        {"SIGTERM halfway through the reports", "inspect_catalogue", kill_point::part_created, true, SIGTERM, false,
         128 + SIGTERM, ends::as_before},
        {"SIGTERM to the program alone while it draws its map", "inspect_catalogue", kill_point::child_started, false,
         SIGTERM, false, 128 + SIGTERM, ends::as_before, true},
        {"SIGTERM once the journal of the reports stands", "inspect_catalogue", kill_point::journal_placed, false,
         SIGTERM, false, 128 + SIGTERM, ends::journal_stands},
        {"SIGTERM halfway through the proposal", "propose_defaults", kill_point::part_created, true, SIGTERM, false,
         128 + SIGTERM, ends::as_before},
        {"SIGHUP once the journal of the proposal stands", "propose_defaults", kill_point::journal_placed, false,
         SIGHUP, false, 128 + SIGHUP, ends::journal_stands},
    };
    const std::string journal_rel = "PROG/_exe_files/" + std::string(commit_journal);
    for (const row& c : rows) {
        SCOPED_TRACE(std::string(c.program) + ", " + c.name);
        // A program outside the chain (the driver, the preparation
        // programs) runs on the area as laid out, before the chain.
        size_t k = 0;
        while (k < chain.size() && std::string(c.program) != chain[k].program) ++k;
        const bool in_chain = k < chain.size();
        if (!in_chain) k = 0;
        const work_tree& state = chain_state(k);
        work_tree t;
        for (const char* d : {"DATA", "TMP_files", "PICS"})
            fs::copy(state.path(d), t.path(d), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        set_stage_context(t, chain[k]);
        if (std::string(c.program) == "start") t.write("all_areas.dat", "1\n2\n3\n****\nAREA_LOC MODEL_01 0\n");
        if (std::string(c.program) == "propose_defaults")
            t.write("PROG/_exe_files/SET.SET", "20\n5\n50\n10\n15   percmin\n4    nkrmin\n");
        const snapshot before = take_snapshot(t);
        const watched_run calm = run_watched(t, c.program);
        ASSERT_EQ(calm.status, 0) << calm.out;
        const snapshot after = take_snapshot(t);
        if (c.at == kill_point::child_started) {
            ASSERT_GT(calm.children, c.middle ? 1 : 0);
        } else {
            ASSERT_GT(calm.parts, 1);
        }
        if (c.at != kill_point::part_created) {
            ASSERT_GT(calm.journals, 0);
        }
        // Back to the outputs of the earlier run.
        std::set<std::string> outputs;
        for (const auto& [rel, text] : after)
            if (!before.count(rel) || before.at(rel) != text) outputs.insert(rel);
        for (const auto& [rel, text] : before)
            if (!after.count(rel)) outputs.insert(rel);
        snapshot earlier = before;
        for (const std::string& rel : outputs)
            if (!before.count(rel)) earlier[rel] = marker;
        restore(t, earlier, outputs);

        kill_point p;
        p.at = c.at;
        const int points = c.at == kill_point::child_started ? calm.children : calm.parts;
        p.n = c.middle ? (points + 1) / 2 : 1;
        p.signal = c.signal;
        p.ignored = c.ignored;
        p.own_pid = c.own_pid;
        const watched_run asked = run_watched(t, c.program, p);
        EXPECT_TRUE(asked.killed) << asked.out;
        EXPECT_EQ(asked.status, c.status) << asked.out;
        EXPECT_EQ(asked.outlived, 0) << "processes of the program's group ran on after it ended";
        if (c.ignored) {
            EXPECT_EQ(asked.out, calm.out);
        }
        const snapshot left = take_snapshot(t);
        std::vector<std::string> parts;
        for (const auto& [rel, text] : left)
            if (is_part(rel) || is_journal(rel)) parts.push_back(rel);
        if (c.outputs == ends::journal_stands) {
            // Every temporary file the journal lists is still there, for the
            // next program to put in place.
            ASSERT_TRUE(t.exists(journal_rel));
            int listed = 0;
            for (const std::string& line : lines_of(t.read(journal_rel)))
                if (line.rfind("from ../../", 0) == 0) {
                    ++listed;
                    EXPECT_TRUE(t.exists(line.substr(11))) << line;
                }
            EXPECT_GT(listed, 1);
            fs::rename(t.path("model.dat"), t.path("model.dat.away"));
            const run_result r = t.run("inspect_catalogue");
            fs::rename(t.path("model.dat.away"), t.path("model.dat"));
            EXPECT_EQ(r.status, exit_stop) << r.out;
            EXPECT_TRUE(has_line(r.out, "an interrupted commit of an earlier run was completed (" +
                                            std::string(commit_journal) + "): renames " + std::to_string(listed) +
                                            ", removals 0"))
                << r.out;
        } else {
            EXPECT_EQ(parts, std::vector<std::string>{}) << "temporary files left";
        }
        const snapshot now = take_snapshot(t);
        const snapshot& want = c.outputs == ends::as_before ? earlier : after;
        for (const std::string& rel : outputs) {
            const auto n = now.find(rel), w = want.find(rel);
            EXPECT_EQ(n != now.end(), w != want.end()) << rel;
            if (n != now.end() && w != want.end()) {
                EXPECT_TRUE(n->second == w->second) << rel << " differs";
            }
        }
        // The scratch files of the drawing (its layer list and its copy of
        // the plotting program, which an undisturbed run makes and removes
        // itself) may be left; nothing else changes.
        for (const auto& [rel, text] : now) {
            const bool scratch = !before.count(rel) && !after.count(rel) && !is_part(rel) && !is_journal(rel);
            if (!outputs.count(rel) && !scratch && (!before.count(rel) || before.at(rel) != text))
                ADD_FAILURE() << rel << " is not an output, and was made or changed";
        }
    }
}

// The processes whose working directory lies in the tree (every program of
// the chain runs in its PROG/_exe_files) and that still run, read from /proc.
std::vector<pid_t> running_in_tree(const work_tree& t) {
    std::vector<pid_t> found;
    const std::string root = fs::canonical(t.root()).string() + "/";
    for (pid_t pid : all_processes()) {
        process_state p;
        if (!read_process_state(proc_dir(pid), p) || !p.running()) continue;
        std::error_code ec;
        const std::string cwd = fs::read_symlink(proc_dir(pid) / "cwd", ec).string() + "/";
        if (!ec && cwd.rfind(root, 0) == 0) found.push_back(pid);
    }
    return found;
}

// The child of `parent` that runs the installed program `program` (its
// start done), or 0.
pid_t child_running(pid_t parent, const std::string& program) {
    for (pid_t pid : all_processes()) {
        process_state p;
        if (!read_process_state(proc_dir(pid), p) || p.ppid != parent || !p.running()) continue;
        std::error_code ec;
        if (fs::read_symlink(proc_dir(pid) / "exe", ec).filename() == program && !ec) return pid;
    }
    return 0;
}

// Waits until every thread of the process is stopped (a thread that is
// ending counts as stopped); false when the process has ended.
bool wait_until_stopped(pid_t pid) {
    for (;;) {
        process_state leader;
        if (!read_process_state(proc_dir(pid), leader) || !leader.running()) return false;
        bool all = leader.state == 'T' || leader.state == 't';
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(proc_dir(pid) / "task", ec)) {
            process_state p;
            if (read_process_state(e.path(), p) && p.running()) all = all && (p.state == 'T' || p.state == 't');
        }
        if (all) return true;
        std::this_thread::yield();
    }
}

// A location area of 16 stations over 90 km about the centre (degrees), a
// catalogue of n events with exact times, and a run list of one data set of
// one iteration.
void lay_out_area_at(const work_tree& t, float fi0, float tet0, int n) {
    location_area a = location_area::standard();
    for (station& st : a.stations) {  // the same network about the new centre
        float x, y, z;
        sfdec(st.fi, st.tet, 0.0f, x, y, z, a.fi0, a.tet0);
        decsf(x, y, 0.0f, fi0, tet0, st.fi, st.tet, z);
        st.z = 0.0f;
    }
    a.fi0 = fi0, a.tet0 = tet0;
    scattered_noisy_events(a, 17u, n);
    a.lay_out(t);
    t.write("all_areas.dat", "1\n2\n3\n****\n" + a.ar + " " + a.md + " 1\n");
}

// The driver asked to end (SIGTERM, SIGINT, SIGHUP sent to its own process
// only, as a user or a job manager may send it) while the location stage of
// the first iteration runs: the driver passes the request on to the stage,
// waits for it and ends as the signal ends a program; no program of the
// tree runs on after it, the stage removes its temporary files and puts
// none of its outputs in place, and the stage run again afterwards is not
// refused by a lock that a dead driver would still hold.  The stage is
// stopped (SIGSTOP) as soon as it is seen and let run in short steps until
// it has made its first temporary file; then it is continued and the
// driver signalled at once, so that the request comes with temporary files
// to remove and long before the stage could commit, however busy the
// machine.  (A stage left stopped would be ended by the system's SIGHUP to
// a stopped process whose group loses its driver, whatever the driver did.)
// Areas in every hemisphere, and the example area.
TEST(TerminatedRun, TheDriverSignalledAlonePassesItToItsStage) {
    struct row {
        const char* name;
        int signal;
        bool example;     // the bundled example area, else an area about the centre
        float fi0, tet0;  // centre (degrees)
    };
    const row rows[] = {
        {"SIGTERM, the example area", SIGTERM, true, 0.0f, 0.0f},
        {"SIGINT, 70.6 W 33.4 S", SIGINT, false, -70.6f, -33.4f},
        {"SIGHUP, 151.2 E 33.9 S", SIGHUP, false, 151.2f, -33.9f},
        {"SIGTERM, 122.3 W 37.8 N", SIGTERM, false, -122.3f, 37.8f},
        {"SIGINT, 20 E 45 N", SIGINT, false, 20.0f, 45.0f},
    };
    constexpr int area_events = 300;  // enough for the stage to run a while
    constexpr auto poll = std::chrono::milliseconds(1);    // between two looks for the stage and the end
    constexpr auto step = std::chrono::microseconds(500);  // of the stage's run between two looks at its files
    constexpr auto patience = std::chrono::seconds(300);   // for the stages before the location, on a busy machine
    const std::string stage = "refine_sources_3d";
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        work_tree t;
        std::string data;
        if (c.example) {
            fs::copy(fs::path(TOMO_SOURCE_DIR) / "DATA" / "EXAMPLE1", t.path("DATA/EXAMPLE1"),
                     fs::copy_options::recursive);
            fs::remove_all(t.path("DATA/EXAMPLE1/MODEL_01/data"));
            t.write("all_areas.dat", "1\n2\n3\n****\nEXAMPLE1 MODEL_01 1\n");
            data = "DATA/EXAMPLE1/MODEL_01/data/";
        } else {
            lay_out_area_at(t, c.fi0, c.tet0, area_events);
            data = "DATA/AREA_LOC/MODEL_01/data/";
        }
        const std::string outfile = t.path(console_file);
        std::cout.flush();
        const pid_t driver = fork();
        if (driver == 0) {
            enter_child_console(t, outfile);
            execl("./start", "./start", static_cast<char*>(nullptr));
            _exit(127);
        }
        ASSERT_GT(driver, 0);
        setpgid(driver, driver);
        // Ends the driver's group however the row ends.
        struct group_end {
            pid_t group;
            ~group_end() { kill(-group, SIGKILL); }
        } end_group{driver};

        // The stage, stopped as soon as it is seen, then let run in short
        // steps until it has made its first temporary file.
        pid_t child = 0;
        int st = 0;
        bool ended = false;
        for (auto limit = std::chrono::steady_clock::now() + patience; !child && !ended;) {
            child = child_running(driver, stage);
            if (child) kill(child, SIGSTOP);
            ended = !child && waitpid(driver, &st, WNOHANG) == driver;
            if (std::chrono::steady_clock::now() > limit) break;
            if (!child) std::this_thread::sleep_for(poll);
        }
        ASSERT_FALSE(ended) << "the driver ended before its location stage was seen\n" << slurp(outfile);
        ASSERT_NE(child, 0) << "no location stage within the time allowed\n" << slurp(outfile);
        bool alive = wait_until_stopped(child);
        for (auto limit = std::chrono::steady_clock::now() + patience; alive && temporary_files(t).empty();) {
            if (std::chrono::steady_clock::now() > limit) break;
            kill(child, SIGCONT);
            std::this_thread::sleep_for(step);
            kill(child, SIGSTOP);
            alive = wait_until_stopped(child);
        }
        ASSERT_TRUE(alive) << "the stage ended before it was asked to\n" << slurp(outfile);
        ASSERT_FALSE(t.exists(data + "rays1.dat")) << "the stage was seen too late";
        ASSERT_NE(temporary_files(t), std::vector<std::string>{});

        kill(child, SIGCONT);
        kill(driver, c.signal);
        for (auto limit = std::chrono::steady_clock::now() + patience; !ended;) {
            ended = waitpid(driver, &st, WNOHANG) == driver;
            if (std::chrono::steady_clock::now() > limit) break;
            if (!ended) std::this_thread::sleep_for(poll);
        }
        ASSERT_TRUE(ended) << "the driver did not end";
        const std::vector<pid_t> left = running_in_tree(t);
        const std::string out = slurp(outfile);
        EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == c.signal) << "wait status " << st << "\n" << out;
        EXPECT_EQ(left, std::vector<pid_t>{}) << "processes of the tree ran on after the driver ended";
        EXPECT_FALSE(t.exists(data + "rays1.dat"));
        EXPECT_EQ(temporary_files(t), std::vector<std::string>{});
        EXPECT_TRUE(has_line(out, "LOCATE THE SOURCES USING THE 3D RAY TRACING ")) << out;
        EXPECT_EQ(out.find("stopped:"), std::string::npos) << out;

        // The driver left the run context at the stage; the stage run again
        // takes the lock and completes.
        fs::remove(outfile);
        const run_result again = t.run(stage);
        EXPECT_EQ(again.status, 0) << again.out;
        EXPECT_EQ(again.out.find("another run is active"), std::string::npos) << again.out;
        EXPECT_TRUE(t.exists(data + "rays1.dat"));
    }
}

// Every installed program, the driver among them, completes a commit that
// a killed run left before anything else, even when it then stops for want
// of its own inputs (here the run-context file, the run list and the
// settings are missing); a damaged journal, or one that reaches outside the
// work tree or at a file that no run removes, stops every program with its
// line, and nothing is renamed or removed, inside the tree or outside.
TEST(InterruptedCommit, EveryProgramCompletesItFirstAndRefusesADamagedJournal) {
    work_tree t;
    std::vector<std::string> programs;
    for (const auto& e : fs::directory_iterator(t.exe_dir()))
        if (e.path().filename().string().rfind("test_", 0) != 0) programs.push_back(e.path().filename().string());
    std::sort(programs.begin(), programs.end());
    for (const char* p : {"start", "inspect_catalogue", "propose_defaults", "join_nodes"})
        ASSERT_NE(std::find(programs.begin(), programs.end(), p), programs.end()) << p;
    const std::string journal = "PROG/_exe_files/" + std::string(commit_journal);
    const std::string completed = "an interrupted commit of an earlier run was completed (" +
                                  std::string(commit_journal) + "): renames 2, removals 1";
    // A folder beside the work tree, with a user's files.
    const fs::path top = fs::canonical(t.root());
    const std::string outside_name = top.filename().string() + "_outside";
    const fs::path outside = top.parent_path() / outside_name;
    fs::create_directories(outside);
    const std::string escape = "../../../" + outside_name;
    struct row {
        const char* name;
        std::string journal;
        int status;  // 0: any stop of the program's own, after the completion
        long line;   // of a read error
    };
    const row rows[] = {
        {"killed after the first of three renames",
         "from ../../DATA/OUT/a.txt.part\nto ../../DATA/OUT/a.txt\nfrom ../../DATA/OUT/b.part.png\n"
         "to ../../DATA/OUT/b.png\nfrom ../../DATA/OUT/d.txt.part\nto ../../DATA/OUT/d.txt\n"
         "remove ../../TMP_files/vert/mark_ 1.dat\nend 4\n",
         0, 0},
        {"damaged", "from ../../DATA/OUT/a.txt.part\nto ../../DATA/OUT/a.txt\nend 3\n", exit_read_error, 3},
        {"reaching outside the work tree",
         "from " + escape + "/notes.txt.part\nto " + escape + "/notes.txt\nremove " + escape + "/thesis.tex\nend 2\n",
         exit_read_error, 1},
        {"absolute names",
         "from ../../DATA/OUT/a.txt.part\nto ../../DATA/OUT/a.txt\nremove " + outside.string() + "/thesis.tex\nend 2\n",
         exit_read_error, 3},
        {"removing the parameter file",
         "from ../../DATA/OUT/a.txt.part\nto ../../DATA/OUT/a.txt\nremove ../../DATA/OUT/MAJOR_PARAM.DAT\nend 2\n",
         exit_read_error, 3},
        // where a name leads is decided on its folder as the system resolves it
        {"through a linked folder into COMMON",
         "from ../../DATA/LNK/shared.dat.part\nto ../../DATA/LNK/shared.dat\nend 1\n", exit_read_error, 1},
        {"through a linked folder back up into the sources",
         "from ../../DATA/LNK/../PROG/x.cpp.part\nto ../../DATA/LNK/../PROG/x.cpp\nend 1\n", exit_read_error, 1},
        {"a removal through a linked folder into DATA", "remove ../../TMP_files/LNK2/../vert/mark_01.dat\nend 1\n",
         exit_read_error, 1},
        {"onto the lock file", "from run.lock.part\nto run.lock\nend 1\n", exit_read_error, 2},
        {"onto an installed program", "from join_nodes.part\nto join_nodes\nend 1\n", exit_read_error, 2},
    };
    t.write("COMMON/shared.dat", "shared\n");
    t.write("COMMON/shared.dat.part", "the run's shared\n");
    t.write("PROG/x.cpp", "source\n");
    t.write("PROG/x.cpp.part", "the run's source\n");
    t.write("DATA/AR/MODEL_01/MAJOR_PARAM.DAT", "parameters\n");
    t.write("DATA/AR/vert/mark_01.dat", "data of the area\n");
    t.write("PROG/_exe_files/run.lock.part", "1\n");
    t.write("PROG/_exe_files/join_nodes.part", "not a program\n");
    fs::create_symlink("../COMMON", t.path("DATA/LNK"));
    fs::create_symlink("../DATA/AR/MODEL_01", t.path("TMP_files/LNK2"));
    const std::vector<std::string> kept = {"COMMON/shared.dat", "COMMON/shared.dat.part", "PROG/x.cpp",
                                           "PROG/x.cpp.part", "DATA/AR/vert/mark_01.dat",
                                           "PROG/_exe_files/run.lock.part", "PROG/_exe_files/join_nodes.part"};
    const std::vector<std::string> kept_text = t.read_all(kept);
    for (const std::string& program : programs) {
        for (const row& c : rows) {
            SCOPED_TRACE(program + ", " + c.name);
            t.write("DATA/OUT/a.txt", "old a\n");
            t.write("DATA/OUT/a.txt.part", "new a\n");
            t.write("DATA/OUT/b.png", "old b\n");
            t.write("DATA/OUT/b.part.png", "new b\n");
            t.write("TMP_files/vert/mark_ 1.dat", "old c\n");
            t.write("DATA/OUT/d.txt", "new d\n");  // renamed before the kill
            t.write("DATA/OUT/MAJOR_PARAM.DAT", "parameters\n");
            fs::remove(t.path("DATA/OUT/d.txt.part"));
            for (const auto& [name, text] : {std::pair<std::string, std::string>{"notes.txt", "notes\n"},
                                             {"notes.txt.part", "the run's notes\n"},
                                             {"thesis.tex", "thesis\n"}})
                std::ofstream(outside / name, std::ios::binary) << text;
            t.write(journal, c.journal);
            const run_result r = t.run(program);
            if (c.status == exit_read_error) {
                expect_read_error(r, std::string(commit_journal) + ", line " + std::to_string(c.line));
                EXPECT_EQ(t.read("DATA/OUT/a.txt"), "old a\n");
                EXPECT_EQ(t.read("DATA/OUT/MAJOR_PARAM.DAT"), "parameters\n");
                EXPECT_TRUE(t.exists("DATA/OUT/a.txt.part"));
                EXPECT_EQ(slurp((outside / "notes.txt").string()), "notes\n");
                EXPECT_EQ(slurp((outside / "notes.txt.part").string()), "the run's notes\n");
                EXPECT_EQ(slurp((outside / "thesis.tex").string()), "thesis\n");
                EXPECT_EQ(t.read(journal), c.journal);
                EXPECT_EQ(t.read_all(kept), kept_text);
                EXPECT_FALSE(fs::is_symlink(fs::symlink_status(t.exe_dir() + "/" + run_lock_file)));
                continue;
            }
            EXPECT_NE(r.status, 0) << r.out;
            const std::vector<std::string> lines = trimmed_lines(r.out);
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines.front(), completed) << r.out;
            EXPECT_EQ(t.read("DATA/OUT/a.txt"), "new a\n");
            EXPECT_EQ(t.read("DATA/OUT/b.png"), "new b\n");
            EXPECT_EQ(t.read("DATA/OUT/d.txt"), "new d\n");
            for (const std::string& gone : {std::string("DATA/OUT/a.txt.part"), std::string("DATA/OUT/b.part.png"),
                                            std::string("TMP_files/vert/mark_ 1.dat"), journal})
                EXPECT_FALSE(t.exists(gone)) << gone;
        }
    }
    fs::remove_all(outside);
}

// A removal of a journal that cannot be made is a write failure: every
// program stops with status 1 and the system's reason, and the journal
// stays, until the file can be removed and the next program completes it.
TEST(InterruptedCommit, ARemovalThatCannotBeMadeStopsEveryProgramWithTheReason) {
    const std::string journal = "PROG/_exe_files/" + std::string(commit_journal);
    const std::string mark = "TMP_files/vert/mark_ 2.dat";
    const std::string text =
        "from ../../DATA/OUT/a.txt.part\nto ../../DATA/OUT/a.txt\nremove ../../" + mark + "\nend 2\n";
    for (const char* program : {"start", "inspect_catalogue", "join_nodes"}) {
        SCOPED_TRACE(program);
        work_tree t;
        t.write("DATA/OUT/a.txt", "old a\n");
        t.write("DATA/OUT/a.txt.part", "new a\n");
        t.write(mark, "old mark\n");
        t.write(journal, text);
        if (!set_immutable(t.path(mark), true)) GTEST_SKIP() << "no immutable files here";
        const run_result r = t.run(program);
        set_immutable(t.path(mark), false);
        EXPECT_EQ(r.status, exit_stop) << r.out;
        EXPECT_TRUE(has_line(r.out, "cannot remove file ../../" + mark + ", listed in " +
                                        std::string(commit_journal) + ": " + std::strerror(EPERM)))
            << r.out;
        EXPECT_EQ(t.read(journal), text);
        EXPECT_EQ(t.read(mark), "old mark\n");
        EXPECT_EQ(t.read("DATA/OUT/a.txt"), "new a\n");
        const run_result next = t.run(program);
        EXPECT_TRUE(has_line(next.out, "an interrupted commit of an earlier run was completed (" +
                                           std::string(commit_journal) + "): renames 0, removals 1"))
            << next.out;
        EXPECT_FALSE(t.exists(mark));
        EXPECT_FALSE(t.exists(journal));
    }
}

}  // namespace

// One run at a time per work tree: while one run holds the lock of the tree,
// every other program started in it stops with status 1, names the process
// of the run in hand and changes nothing, not even the commit journal that a
// killed run left; the chain programs that the driver starts run under the
// driver's lock; a run that ends, however it ends, leaves the tree unlocked.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "io/output_set.hpp"
#include "io/program_end.hpp"
#include "io/run_lock.hpp"
#include "work_tree.hpp"

namespace fs = std::filesystem;

namespace {

const std::string console_file = "TMP_files/.run_output";
const std::string journal = "PROG/_exe_files/" + std::string(commit_journal);
const std::string journal_text =
    "from ../../DATA/OUT/a.txt.part\nto ../../DATA/OUT/a.txt\nremove ../../TMP_files/vert/mark_01.dat\nend 2\n";
const std::string completed = "an interrupted commit of an earlier run was completed (" +
                              std::string(commit_journal) + "): renames 1, removals 1";

// The commit of a killed run, left for the next program to complete.
void plant_interrupted_commit(const work_tree& t) {
    t.write("DATA/OUT/a.txt", "old a\n");
    t.write("DATA/OUT/a.txt.part", "new a\n");
    t.write("TMP_files/vert/mark_01.dat", "old mark\n");
    t.write(journal, journal_text);
}

// Every regular file below the root but the linked programs and the
// captured console, the lock file among them, by relative path.
std::map<std::string, std::string> every_file(const work_tree& t) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(t.root())) {
        if (!fs::is_regular_file(e.symlink_status())) continue;
        const std::string rel = fs::relative(e.path(), t.root()).string();
        if (rel != console_file) files[rel] = slurp(e.path().string());
    }
    return files;
}

// A run in hand: a process that takes the lock of the tree with the
// programs' own routine and waits until it is ended.
class lock_holder {
public:
    explicit lock_holder(const work_tree& t) {
        int ready[2];
        if (pipe(ready) != 0) throw std::runtime_error("pipe failed");
        std::cout.flush();
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            char taken = 0;
            try {
                run_lock lock(t.exe_dir());
                taken = 1;
                if (write(ready[1], &taken, 1) != 1) _exit(3);
                for (;;) pause();
            } catch (...) {
                if (write(ready[1], &taken, 1) != 1) _exit(3);
                _exit(3);
            }
        }
        close(ready[1]);
        char taken = 0;
        if (read(ready[0], &taken, 1) != 1 || taken != 1) ADD_FAILURE() << "the holder did not get the lock";
        close(ready[0]);
    }
    ~lock_holder() { end(); }
    pid_t pid() const { return pid_; }
    // Ends the holder as a crash would (SIGKILL).
    void end() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

std::string active_message(pid_t pid) {
    return "another run is active in this work tree: process " + std::to_string(pid) + " holds its lock";
}

TEST(RunLock, EveryProgramStopsWhileAnotherRunIsActiveAndChangesNothing) {
    work_tree t;
    std::vector<std::string> programs;
    for (const auto& e : fs::directory_iterator(t.exe_dir()))
        if (e.path().filename().string().rfind("test_", 0) != 0) programs.push_back(e.path().filename().string());
    std::sort(programs.begin(), programs.end());
    for (const char* p : {"start", "inspect_catalogue", "propose_defaults", "join_nodes", "draw_depth_slices"})
        ASSERT_NE(std::find(programs.begin(), programs.end(), p), programs.end()) << p;
    plant_interrupted_commit(t);
    t.set_context("AREA_ONE", "MODEL_01", 1, 1);
    t.write("all_areas.dat", "one\ntwo\nthree\nfour\nAREA_ONE MODEL_01 1\n");
    lock_holder other(t);
    const std::map<std::string, std::string> before = every_file(t);
    ASSERT_EQ(before.at("PROG/_exe_files/" + std::string(run_lock_file)), std::to_string(other.pid()) + "\n");
    for (const std::string& p : programs) {
        SCOPED_TRACE(p);
        const run_result r = t.run(p);
        EXPECT_EQ(r.status, exit_stop) << r.out;
        EXPECT_NE(r.out.find(active_message(other.pid())), std::string::npos) << r.out;
        EXPECT_TRUE(every_file(t) == before);  // the journal and its files included
    }
    // A run that ended, killed here, leaves no lock: the next program runs
    // and completes the journal first.
    other.end();
    const run_result r = t.run("start");
    ASSERT_FALSE(trimmed_lines(r.out).empty()) << r.out;
    EXPECT_EQ(trimmed_lines(r.out).front(), completed) << r.out;
    EXPECT_EQ(t.read("DATA/OUT/a.txt"), "new a\n");
    EXPECT_FALSE(t.exists(journal));
}

// A program started alone that is handed a descriptor through the variable
// the driver uses still needs the lock itself: only the descriptor that
// holds the lock in hand lets a program in.
TEST(RunLock, AVariableNamingAnotherDescriptorLetsNoSecondRunIn) {
    struct row {
        const char* name;
        const char* value;  // nullptr: a descriptor of the lock file, opened anew
    };
    const row rows[] = {
        {"the lock file opened anew", nullptr},
        {"standard input", "0"},
        {"a descriptor that is not open", "77"},
        {"not a number", "3x"},
    };
    for (const row& w : rows) {
        SCOPED_TRACE(w.name);
        work_tree t;
        plant_interrupted_commit(t);
        t.set_context("AREA_ONE", "MODEL_01", 1, 1);
        lock_holder other(t);
        const std::map<std::string, std::string> before = every_file(t);
        const std::string out = t.path(console_file);
        std::cout.flush();
        const pid_t pid = fork();
        if (pid == 0) {
            const int in = open("/dev/null", O_RDONLY), o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(in, 0), dup2(o, 1), dup2(o, 2);
            if (chdir(t.exe_dir().c_str()) != 0) _exit(126);
            const std::string fd = w.value ? w.value : std::to_string(open(run_lock_file, O_RDONLY));
            setenv(run_lock_variable, fd.c_str(), 1);
            execl("./join_nodes", "./join_nodes", static_cast<char*>(nullptr));
            _exit(127);
        }
        int st = 0;
        waitpid(pid, &st, 0);
        const std::string console = slurp(out);
        fs::remove(out);
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == exit_stop) << console;
        EXPECT_NE(console.find(active_message(other.pid())), std::string::npos) << console;
        EXPECT_TRUE(every_file(t) == before);
    }
}

// The driver runs its chain programs under its own lock, while a program
// started beside it stops naming the driver.  The first stage is a stand-in
// that waits; the second, the real seed_by_lookup, completes the journal of
// a killed run that was planted meanwhile, which it does only once it holds
// the lock.  With the lock file removed meanwhile, the program beside still
// stops, and the driver, whose chain programs could no longer find the lock
// they are handed, stops before the second stage saying so, once: the
// second data set of its list is not run, the journal is left as it was.
TEST(RunLock, TheDriversChainProgramsRunUnderItsLock) {
    for (const bool removed : {false, true}) {
        SCOPED_TRACE(removed ? "lock file removed during the run" : "lock file in place");
        work_tree t;
        const std::string stand_in = t.exe_dir() + "/ray_sweep_1d";
        fs::remove(stand_in);
        t.write("PROG/_exe_files/ray_sweep_1d",
                "#!/bin/sh\n: > ../../ready\nwhile [ ! -f ../../go ]; do sleep 0.05; done\nexit 0\n");
        fs::permissions(stand_in, fs::perms::owner_all);
        t.write("DATA/AREA_ONE/MODEL_01/MAJOR_PARAM.DAT",
                slurp(std::string(TOMO_TEST_DATA) + "/MAJOR_PARAM_template.DAT"));
        t.write("DATA/AREA_ONE/MODEL_01/ref_start.dat", "1.75\n 0.0 5.80 0\n 20.0 6.40 0\n 40.0 8.00 0\n");
        t.write("all_areas.dat",
                std::string("one\ntwo\nthree\nfour\nAREA_ONE MODEL_01 1\n") + (removed ? "AREA_TWO MODEL_01 1\n" : ""));
        t.write("DATA/AREA_TWO/MODEL_01/MAJOR_PARAM.DAT", t.read("DATA/AREA_ONE/MODEL_01/MAJOR_PARAM.DAT"));
        t.write("DATA/AREA_TWO/MODEL_01/ref_start.dat", t.read("DATA/AREA_ONE/MODEL_01/ref_start.dat"));

        const std::string out = t.path("driver.out");
        std::cout.flush();
        const pid_t driver = fork();
        if (driver == 0) {
            const int in = open("/dev/null", O_RDONLY), o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(in, 0), dup2(o, 1), dup2(o, 2);
            if (chdir(t.exe_dir().c_str()) != 0) _exit(126);
            execl("./start", "./start", static_cast<char*>(nullptr));
            _exit(127);
        }
        constexpr auto patience = std::chrono::seconds(60);
        const auto since = std::chrono::steady_clock::now();
        while (!t.exists("ready") && std::chrono::steady_clock::now() - since < patience)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_TRUE(t.exists("ready")) << slurp(out);

        if (removed) fs::remove(t.exe_dir() + "/" + run_lock_file);
        plant_interrupted_commit(t);
        const std::map<std::string, std::string> before = every_file(t);
        const run_result beside = t.run("assemble_volume");
        EXPECT_EQ(beside.status, exit_stop) << beside.out;
        EXPECT_NE(beside.out.find(removed ? "another run is active in this work tree: another process holds its lock"
                                          : active_message(driver)),
                  std::string::npos)
            << beside.out;
        EXPECT_TRUE(every_file(t) == before);

        t.write("go", "");
        int st = 0;
        waitpid(driver, &st, 0);
        const std::string console = slurp(out);
        if (!removed) {
            EXPECT_TRUE(has_line(console, completed)) << console;
            EXPECT_EQ(console.find("another run is active"), std::string::npos) << console;
            EXPECT_EQ(t.read("DATA/OUT/a.txt"), "new a\n");
            EXPECT_FALSE(t.exists(journal));
        } else {
            EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == exit_stop) << console;
            EXPECT_TRUE(has_line(console, std::string("the lock file ") + run_lock_file +
                                              " of this work tree was removed during this run: the programs it "
                                              "starts could no longer find the lock they are handed; the run stops "
                                              "before seed_by_lookup of data set AREA_ONE MODEL_01 (no later data "
                                              "set is run), and changes nothing more"))
                << console;
            EXPECT_EQ(console.find("another run is active"), std::string::npos) << console;
            EXPECT_EQ(console.find("AREA_TWO"), std::string::npos) << console;
            EXPECT_FALSE(t.exists("DATA/AREA_TWO/MODEL_01/data"));
            EXPECT_FALSE(has_line(console, completed)) << console;
            EXPECT_EQ(t.read("DATA/OUT/a.txt"), "old a\n");
            EXPECT_TRUE(t.exists(journal));
        }
    }
}

// Every file and link below a folder, links as "-> target".
std::map<std::string, std::string> everything_below(const std::string& d) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(d)) {
        const std::string rel = fs::relative(e.path(), d).string();
        if (fs::is_symlink(e.symlink_status()))
            files[rel] = "-> " + fs::read_symlink(e.path()).string();
        else if (fs::is_regular_file(e.symlink_status()))
            files[rel] = slurp(e.path().string());
    }
    return files;
}

// The lock file taken away while a run holds the lock -- removed, replaced
// by another file or by a link out of the tree -- lets no second run in: a
// program started meanwhile stops with status 1 and changes nothing, inside
// the tree or outside (the link's target included).
TEST(RunLock, ARemovedOrReplacedLockFileLetsNoSecondRunIn) {
    struct row {
        const char* name;
        std::function<void(const work_tree&, const std::string& outside)> take_away;
    };
    const std::string lock = "PROG/_exe_files/" + std::string(run_lock_file);
    const row rows[] = {
        {"removed", [&](const work_tree& t, const std::string&) { fs::remove(t.path(lock)); }},
        {"replaced by another file",
         [&](const work_tree& t, const std::string&) {
             fs::remove(t.path(lock));
             t.write(lock, "");
         }},
        {"replaced by a link out of the tree",
         [&](const work_tree& t, const std::string& outside) {
             fs::remove(t.path(lock));
             fs::create_symlink(outside + "/victim.txt", t.path(lock));
         }},
        {"replaced by a dangling link out of the tree",
         [&](const work_tree& t, const std::string& outside) {
             fs::remove(t.path(lock));
             fs::create_symlink(outside + "/created.txt", t.path(lock));
         }},
    };
    for (const row& c : rows) {
        for (const char* program : {"sketch_preview", "join_nodes"}) {
            SCOPED_TRACE(std::string(c.name) + ", " + program);
            work_tree t;
            const outside_folder o(t);
            t.write("DATA/OUT/victim.txt", "inside\n");
            std::ofstream(o.path + "/victim.txt") << "victim\n";
            plant_interrupted_commit(t);
            t.set_context("AREA_ONE", "MODEL_01", 1, 1);
            lock_holder other(t);
            c.take_away(t, o.path);
            const auto before = every_file(t);
            const auto outside_before = everything_below(o.path);
            const run_result r = t.run(program);
            EXPECT_EQ(r.status, exit_stop) << r.out;
            EXPECT_NE(r.out.find("another run is active in this work tree: "), std::string::npos) << r.out;
            EXPECT_TRUE(every_file(t) == before);
            EXPECT_EQ(everything_below(o.path), outside_before);
        }
    }
}

// With no run active, a link standing at the lock file (to an outside
// file, or dangling) is replaced by a lock file of the tree, never written
// through: the outside stays byte for byte, no file appears there, and the
// program goes on to its own work (here: the run-context file it misses).
TEST(RunLock, ALinkAtTheLockFileIsReplacedNeverWrittenThrough) {
    const std::string lock = "PROG/_exe_files/" + std::string(run_lock_file);
    for (const char* target : {"victim.txt", "created.txt"}) {
        SCOPED_TRACE(target);
        work_tree t;
        const outside_folder o(t);
        std::ofstream(o.path + "/victim.txt") << "victim\n";
        fs::remove(t.path(lock));
        fs::create_symlink(o.path + "/" + target, t.path(lock));
        const auto outside_before = everything_below(o.path);
        const run_result r = t.run("sketch_preview");
        EXPECT_EQ(r.status, exit_stop) << r.out;
        EXPECT_NE(r.out.find("model.dat"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("lock"), std::string::npos) << r.out;
        EXPECT_EQ(everything_below(o.path), outside_before);
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(t.path(lock))));
        const std::string pid = t.read(lock);
        EXPECT_TRUE(!pid.empty() && pid.back() == '\n' && std::stol(pid) > 0) << pid;
    }
}

// A chain program handed the lock of a run whose lock file was taken away
// meanwhile -- removed, replaced by another file or by a link out of the
// tree -- says that it can no longer find the lock it was handed (not that
// another run is active), stops with status 1 and changes nothing, inside
// the tree (the journal of a killed run stays for the next run) or outside.
// The run that took the lock is a process of this test that holds it as the
// driver does and starts the program with it.
TEST(RunLock, AProgramHandedALockWhoseFileWasTakenAwaySaysSo) {
    struct row {
        const char* name;
        std::function<void(const std::string& lock, const std::string& outside)> take_away;
        std::string became;
    };
    const row rows[] = {
        {"removed", [](const std::string& lock, const std::string&) { fs::remove(lock); }, "removed"},
        {"replaced by another file",
         [](const std::string& lock, const std::string&) {
             fs::remove(lock);
             std::ofstream(lock) << "";
         },
         "replaced by another file"},
        {"replaced by a link out of the tree",
         [](const std::string& lock, const std::string& outside) {
             fs::remove(lock);
             fs::create_symlink(outside + "/victim.txt", lock);
         },
         "replaced by a link"},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        work_tree t;
        const outside_folder o(t);
        std::ofstream(o.path + "/victim.txt") << "victim\n";
        plant_interrupted_commit(t);
        t.set_context("AREA_ONE", "MODEL_01", 1, 1);
        const std::string lock = t.exe_dir() + "/" + run_lock_file;
        const std::string out = t.path(console_file);
        std::cout.flush();
        const pid_t holder = fork();
        if (holder == 0) {
            if (chdir(t.exe_dir().c_str()) != 0) _exit(126);
            try {
                hold_run_lock_for_children();
            } catch (...) {
                _exit(125);
            }
            c.take_away(lock, o.path);
            const pid_t stage = fork();
            if (stage == 0) {
                const int in = open("/dev/null", O_RDONLY), f = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                dup2(in, 0), dup2(f, 1), dup2(f, 2);
                execl("./join_nodes", "./join_nodes", static_cast<char*>(nullptr));
                _exit(127);
            }
            int st = 0;
            waitpid(stage, &st, 0);
            _exit(WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st));
        }
        // The files as the holder left them once it took the lock file
        // away: the program it started changes none of them.
        int st = 0;
        waitpid(holder, &st, 0);
        const std::string console = slurp(out);
        fs::remove(out);
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == exit_stop) << console;
        EXPECT_TRUE(has_line(console, "this program can no longer find the lock it was handed: the lock file " +
                                          std::string(run_lock_file) + " of this work tree was " + c.became +
                                          " during the run of process " + std::to_string(holder) +
                                          "; this run stops and changes nothing"))
            << console;
        EXPECT_EQ(console.find("another run is active"), std::string::npos) << console;
        EXPECT_EQ(t.read(journal), journal_text);
        EXPECT_EQ(t.read("DATA/OUT/a.txt"), "old a\n");
        EXPECT_EQ(t.read("DATA/OUT/a.txt.part"), "new a\n");
        EXPECT_EQ(t.read("TMP_files/vert/mark_01.dat"), "old mark\n");
        EXPECT_EQ(slurp(o.path + "/victim.txt"), "victim\n");
        EXPECT_EQ(everything_below(o.path).size(), 1u);
    }
}

}  // namespace

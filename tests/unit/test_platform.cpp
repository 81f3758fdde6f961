#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>

#include "io/platform.hpp"
#include "io/program_end.hpp"
#include "io/temporary_files.hpp"
#include "platform/memory.hpp"
#include "platform/threads.hpp"
#include "work_tree.hpp"

namespace {

TEST(Platform, IntBestRoundsHalvesTowardZero) {
    struct row {
        float a;
        int want;
    };
    const row rows[] = {{0.5f, 0},  {-0.5f, 0}, {1.5f, 1},    {2.5f, 2}, {-2.5f, -2}, {2.6f, 3},
                        {-2.6f, -3}, {1.4999f, 1}, {7.0f, 7}, {19.6f, 20}, {20.5f, 20}, {19.5f, 19},
                        {0.0f, 0},  {-0.49f, 0}, {1e6f + 0.5f, 1000000}};
    for (const row& c : rows) {
        SCOPED_TRACE(c.a);
        EXPECT_EQ(int_best(c.a), c.want);
    }
}

TEST(Platform, IntBestRefusesValuesItCannotConvert) {
    for (float a : {NAN, INFINITY, -INFINITY, 3e9f, -3e9f}) {
        SCOPED_TRACE(a);
        EXPECT_THROW(int_best(a), program_end);
    }
}

// Great-circle distance in double precision (haversine) as the reference.
double haversine_deg(double f1, double t1, double f2, double t2) {
    const double r = M_PI / 180.0;
    double a = std::pow(std::sin((t2 - t1) * r / 2), 2) +
               std::cos(t1 * r) * std::cos(t2 * r) * std::pow(std::sin((f2 - f1) * r / 2), 2);
    return 2.0 * std::asin(std::sqrt(a)) / r;
}

TEST(Platform, EpicDistAgreesWithGreatCircle) {
    struct row {
        float f1, t1, f2, t2;
        double tol;  // degrees: single precision, chord taken as arc below 50 km
    };
    const row rows[] = {
        {0, 0, 0.1f, 0, 1e-6},       {0, 0, 1, 0, 1e-4},          {10, 45, 10.3f, 45.2f, 2e-4},
        {-70, -33, -69, -32, 3e-4},  {179.9f, 60, -179.9f, 60, 2e-4}, {0, 0, 90, 0, 2e-4},
        {30, 80, 150, 80, 3e-4},     {27, 38, 27.01f, 38.01f, 1e-5},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(testing::Message() << c.f1 << " " << c.t1 << " " << c.f2 << " " << c.t2);
        double want = haversine_deg(c.f1, c.t1, c.f2, c.t2);
        EXPECT_NEAR(epic_dist(c.f1, c.t1, c.f2, c.t2), want, c.tol);
        EXPECT_NEAR(epic_dist(c.f2, c.t2, c.f1, c.t1), want, c.tol);
    }
    EXPECT_EQ(epic_dist(12.5f, -7.25f, 12.5f, -7.25f), 0.0f);
    EXPECT_FALSE(std::isnan(epic_dist(10, 20, -170, -20)));
}

TEST(Platform, DirectoryKindFromFirstFiveCharacters) {
    struct row {
        const char* dir;
        const char* want;
    };
    const row rows[] = {{"C:\\work", "Wind"}, {"/abc\\x", "Wind"}, {"/abcd\\x", "Unix"}, {"", "Unix"},
                        {"/home/user/PROG/_exe_files", "Unix"}};
    for (const row& c : rows) {
        SCOPED_TRACE(c.dir);
        EXPECT_EQ(classify_directory(c.dir), c.want);
    }
    EXPECT_EQ(oper_system(), "Unix");
}

TEST(Platform, NormPathTurnsSeparatorsOnly) {
    std::string p = "..\\..\\TMP_files/loc\\a.dat   ";
    norm_path(p);
    EXPECT_EQ(p, "../../TMP_files/loc/a.dat   ");
}

TEST(Platform, RunProgramReportsStatusAndRefusesWhatCannotStart) {
    EXPECT_EQ(run_program("/bin/true"), 0);
    EXPECT_EQ(run_program("/bin/false"), 1);
    EXPECT_THROW(run_program("/nonexistent/program"), program_end);
}

// The thread count asked for in TOMO_THREADS: a whole number from 1 to
// max_work_threads in decimal digits, or nothing (unset or empty: every
// core); anything else is refused with a message naming the variable, the
// value and the range, and a program refuses it before it begins.
TEST(Platform, ThreadCountIsAWholeNumberInRangeOrRefused) {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    struct row {
        const char* name;
        std::optional<std::string> value;  // nullopt: unset
        unsigned want;                     // 0: refused
    };
    const row rows[] = {
        {"unset: every core", std::nullopt, cores},
        {"empty: every core", "", cores},
        {"one", "1", 1},
        {"eight", "8", 8},
        {"leading zero", "08", 8},
        {"the limit", "1024", 1024},
        // Faults: values that mean no thread count.
        {"zero", "0", 0},
        {"negative", "-3", 0},
        {"letters", "abc", 0},
        {"a number and letters", "2x", 0},
        {"one past the limit", "1025", 0},
        {"beyond any integer", "99999999999999999999999", 0},
        {"a sign", "+4", 0},
        {"a leading blank", " 4", 0},
        {"a trailing blank", "4 ", 0},
        {"a fraction", "2.5", 0},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        if (c.value) setenv("TOMO_THREADS", c.value->c_str(), 1);
        else unsetenv("TOMO_THREADS");
        const std::string message = " TOMO_THREADS=" + c.value.value_or("") +
                                    " is not a number of threads: a whole number from 1 to 1024 is needed (unset or "
                                    "empty: all cores)";
        if (c.want > 0) {
            EXPECT_EQ(work_threads(), c.want);
        } else {
            try {
                work_threads();
                ADD_FAILURE() << "not refused";
            } catch (const thread_setting_refused& e) {
                EXPECT_EQ(std::string(e.what()), message);
            }
        }
        work_tree t;
        bool began = false;
        const run_result r = run_in(t.root(), [&] { began = true; });
        if (c.want > 0) {
            EXPECT_EQ(r.status, exit_ok);
            EXPECT_TRUE(began);
        } else {
            EXPECT_EQ(r.status, exit_stop);
            EXPECT_EQ(r.out, message + "\n");
            EXPECT_FALSE(began);
        }
    }
    unsetenv("TOMO_THREADS");
}

// A program whose memory or threads run out, on whichever thread, ends
// with status 1 and says so, as on its own stop messages.
TEST(Platform, RunMainEndsOnAShortfallOfMemoryOrThreads) {
    struct row {
        const char* name;
        std::function<void()> body;
        std::string out;
    };
    const row rows[] = {
        {"an allocation fails", [] { throw std::bad_alloc(); }, " out of memory\n"},
        {"an array too large for the memory", [] { throw std::bad_array_new_length(); }, " out of memory\n"},
        {"a thread cannot be started",
         [] { throw thread_start_failure(std::make_error_code(std::errc::resource_unavailable_try_again)); },
         " out of memory: cannot start a thread (Resource temporarily unavailable)\n"},
        {"a worker thread of the limited system",
         [] {
             limit_thread_starts(0);
             try {
                 std::thread t = start_worker_thread([] {});
                 t.join();
             } catch (...) {
                 limit_thread_starts(-1);
                 throw;
             }
             limit_thread_starts(-1);
         },
         " out of memory: cannot start a thread (Resource temporarily unavailable)\n"},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        work_tree t;
        const run_result r = run_in(t.root(), c.body);
        EXPECT_EQ(r.status, exit_stop);
        EXPECT_EQ(r.out, c.out);
    }
}

// Walked buffers are aligned to whole huge pages and can be written to
// their last byte; the hint is harmless on a range that holds no whole
// huge page.
TEST(Platform, WalkedBuffersLieOnHugePages) {
    for (std::size_t bytes : {std::size_t{1}, huge_page_bytes - 1, huge_page_bytes, 3 * huge_page_bytes + 5}) {
        SCOPED_TRACE(bytes);
        auto* p = static_cast<unsigned char*>(allocate_walked_buffer(bytes));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % huge_page_bytes, 0u);
        p[0] = 1;
        p[bytes - 1] = 2;
        advise_huge_pages(p + 1, bytes > 2 ? bytes - 2 : 0);
        EXPECT_EQ(p[0], bytes == 1 ? 2 : 1);
        EXPECT_EQ(p[bytes - 1], 2);
        release_walked_buffer(p);
    }
}

// The signal set of a "Sig...:" line of /proc/<pid>/status (a hexadecimal
// mask, bit n-1 for signal n) holds the signal.
bool status_mask_holds(const std::string& status, const std::string& field, int sig) {
    const size_t at = status.find("\n" + field + ":");
    if (at == std::string::npos) return false;
    std::istringstream in(status.substr(at + field.size() + 2));
    unsigned long long mask = 0;
    in >> std::hex >> mask;
    return (mask >> (sig - 1)) & 1ull;
}

// The one start of child programs: exit statuses, a signal's status,
// the console gathered or shared, entries put in the environment, and the
// child's signal state: whatever the starting thread holds back and
// whatever handler the program has put in place, the child begins with the
// termination signals let through and at their default action (one that
// the test process was started with ignored stays ignored).  A program that
// cannot be started stops the caller with the system's reason.
TEST(Platform, RunProgramStartsChildrenCleanly) {
    struct row {
        const char* name;
        std::string path;
        std::vector<std::string> args, env;
        bool gathered;        // the console gathered, else shared
        bool held;            // started while the termination signals are held back
        int status;           // -1: the start is refused
        std::string console;  // gathered console; empty: not compared
    };
    const row rows[] = {
        {"status 0", "/bin/true", {}, {}, false, false, 0, ""},
        {"status 1", "/bin/false", {}, {}, false, false, 1, ""},
        {"status 3, arguments", "/bin/sh", {"-c", "exit 3"}, {}, true, false, 3, ""},
        {"ended by SIGTERM", "/bin/sh", {"-c", "kill -TERM $$"}, {}, true, false, 128 + SIGTERM, ""},
        {"console gathered", "/bin/echo", {"two words"}, {}, true, false, 0, "two words\n"},
        {"an entry put in the environment", "/bin/sh", {"-c", "printf '%s' \"$TOMO_PROBE\""},
         {"TOMO_PROBE=a b=c"}, true, false, 0, "a b=c"},
        {"an entry replaced", "/bin/sh", {"-c", "printf '%s' \"$HOME\""}, {"HOME=/nowhere"}, true, false, 0,
         "/nowhere"},
        {"signal state, started freely", "/bin/cat", {"/proc/self/status"}, {}, true, false, 0, ""},
        {"signal state, started while the termination signals are held", "/bin/cat", {"/proc/self/status"}, {},
         true, true, 0, ""},
        {"no such program", "/nonexistent/program", {}, {}, false, false, -1, ""},
        {"not a program", "/proc/self/status", {}, {}, true, false, -1, ""},
    };
    const int termination_signals[] = {SIGTERM, SIGINT, SIGHUP};
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        // The handler of the run's temporary files in place, as in every
        // program that writes (it is installed by the first registration).
        remove_on_termination("/nonexistent/folder/never.part");
        keep_on_termination("/nonexistent/folder/never.part");
        std::string console = "left from before";
        auto start = [&] {
            if (!c.held)
                return run_program(c.path, c.args, c.env, c.gathered ? &console : nullptr, child_ending::killed);
            const termination_held held;
            return run_program(c.path, c.args, c.env, c.gathered ? &console : nullptr, child_ending::same_signal);
        };
        if (c.status < 0) {
            try {
                start();
                ADD_FAILURE() << "started";
            } catch (const program_end& e) {
                EXPECT_EQ(e.status, exit_stop);
                EXPECT_EQ(std::string(e.what()).rfind(" cannot start " + c.path + ": ", 0), 0u) << e.what();
            }
            continue;
        }
        EXPECT_EQ(start(), c.status);
        if (!c.console.empty()) {
            EXPECT_EQ(console, c.console);
        }
        if (c.path == "/bin/cat") {
            for (int sig : termination_signals) {
                SCOPED_TRACE(strsignal(sig));
                struct sigaction own {};
                sigaction(sig, nullptr, &own);
                const bool inherited_ignored = !(own.sa_flags & SA_SIGINFO) && own.sa_handler == SIG_IGN;
                EXPECT_FALSE(status_mask_holds(console, "SigBlk", sig)) << console;
                EXPECT_FALSE(status_mask_holds(console, "SigCgt", sig)) << console;
                EXPECT_EQ(status_mask_holds(console, "SigIgn", sig), inherited_ignored) << console;
            }
        }
    }
    // A single-argument start (the driver's) shares the console.
    EXPECT_EQ(run_program("/bin/true"), 0);
}

}  // namespace

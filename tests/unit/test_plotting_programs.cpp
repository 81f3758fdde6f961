#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "figures/plotting_programs.hpp"
#include "io/program_end.hpp"

namespace {

namespace fs = std::filesystem;

// A folder of its own for the flag files of one row.
std::string fresh_folder() {
    std::string pattern = (fs::temp_directory_path() / "plotting_XXXXXX").string();
    const char* made = mkdtemp(pattern.data());
    return made ? std::string(made) : std::string();
}

// Waits until the file exists: a plotting program of the batch has begun.
void wait_for(const std::string& path) {
    while (!fs::exists(path)) std::this_thread::yield();
}

// Plotting programs run as a batch: their statuses and consoles come back
// in order; a batch that stops (its taking of a picture stops the program,
// or a start fails) while another plotting program still runs ends that
// program (SIGKILL) and waits for it before the stop goes on, whether it
// was started before the stop or in a race with it.  The running program
// here would sleep for a minute: its status shows that it was ended.
TEST(PlottingPrograms, ABatchEndsItsProgramsWhenItStops) {
    enum class stop { none, while_taking, failed_start };
    struct row {
        const char* name;
        stop how;
    };
    const row rows[] = {
        {"no stop", stop::none},
        {"a stop while a picture is taken", stop::while_taking},
        {"a start that fails", stop::failed_start},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        const std::string dir = fresh_folder();
        ASSERT_FALSE(dir.empty());
        const std::string flag = dir + "/begun";
        std::vector<int> status(2, -1);
        std::vector<std::string> console(2);
        std::vector<size_t> taken;
        auto run = [&](size_t i) {
            if (i == 1) {
                const std::string script = c.how == stop::none ? "echo second; touch " + flag + "; exit 3"
                                                               : "touch " + flag + "; exec sleep 60";
                status[1] = run_plotting_program("/bin/sh", {"-c", script}, {}, &console[1]);
                return status[1];
            }
            wait_for(flag);
            if (c.how == stop::failed_start)
                return run_plotting_program(dir + "/no_such_program", {}, {}, &console[0]);
            status[0] = run_plotting_program("/bin/sh", {"-c", "echo first"}, {}, &console[0]);
            return status[0];
        };
        auto take = [&](size_t i) {
            taken.push_back(i);
            if (c.how == stop::while_taking) stop_program(" stop while taking a picture");
        };
        if (c.how == stop::none) {
            run_plotting_jobs(2, 2, run, take);
            EXPECT_EQ(status, (std::vector<int>{0, 3}));
            EXPECT_EQ(console, (std::vector<std::string>{"first\n", "second\n"}));
            EXPECT_EQ(taken, (std::vector<size_t>{0, 1}));
        } else {
            EXPECT_THROW(run_plotting_jobs(2, 2, run, take), program_end);
            EXPECT_EQ(status[1], 128 + SIGKILL);
            EXPECT_EQ(taken.size(), c.how == stop::while_taking ? 1u : 0u);
        }
        fs::remove_all(dir);
    }
}

}  // namespace

// start: the chain driver.  For each data set of the run list it reads the
// main parameter file, keeps the run-context file up to date for the program
// that comes next and starts the chain programs one after another, from its
// working directory PROG/_exe_files, announcing every stage on the console.
// A data set whose program ends with a non-zero status, whose parameter file
// or reference model is refused or whose reference model cannot be copied is
// stopped and named; the next data set runs, and the driver ends with status
// 1 if any stopped.  The driver holds the lock of the work tree for the whole
// run, and its chain programs run under it.  A termination request (SIGTERM,
// SIGINT, SIGHUP) sent to the driver alone is passed on to the running
// chain program, which removes its temporary files and ends; the driver
// waits for it and then ends as the signal ends a program, so that no chain
// program outlives it or puts an output in place after the request.
#include <iostream>
#include <string>
#include <vector>

#include "io/console.hpp"
#include "io/output_set.hpp"
#include "io/params.hpp"
#include "io/paths.hpp"
#include "io/platform.hpp"
#include "io/program_end.hpp"
#include "io/run_context.hpp"
#include "io/run_list.hpp"
#include "io/run_lock.hpp"
#include "io/text_io.hpp"
#include "io/startup.hpp"
#include "models/refmod.hpp"

namespace {

// A chain program with its command on each kind of system.
struct chain_program {
    const char* name;
    const char* wind_form;
    const char* unix_form;
};

constexpr chain_program draw_test_slices{"draw_test_slices", "..\\_exe_files\\draw_test_slices.exe",
                                         "../_exe_files/draw_test_slices"};
constexpr chain_program draw_test_profiles{"draw_test_profiles", "..\\_exe_files\\draw_test_profiles.exe",
                                           "../_exe_files/draw_test_profiles"};
constexpr chain_program make_test_times{"make_test_times", "..\\_exe_files\\make_test_times.exe",
                                        "../_exe_files/make_test_times"};
constexpr chain_program ray_sweep_1d{"ray_sweep_1d", "..\\_exe_files\\ray_sweep_1d.exe", "../_exe_files/ray_sweep_1d"};
constexpr chain_program seed_by_lookup{"seed_by_lookup", "..\\_exe_files\\seed_by_lookup.exe",
                                       "../_exe_files/seed_by_lookup"};
constexpr chain_program seed_by_chords{"seed_by_chords", "..\\_exe_files\\seed_by_chords.exe",
                                       "../_exe_files/seed_by_chords"};
constexpr chain_program refine_sources_3d{"refine_sources_3d", "..\\_exe_files\\refine_sources_3d.exe",
                                          "../_exe_files/refine_sources_3d"};
constexpr chain_program coverage_count{"coverage_count", "..\\_exe_files\\coverage_count.exe",
                                       "../_exe_files/coverage_count"};
constexpr chain_program place_nodes{"place_nodes", "..\\_exe_files\\place_nodes.exe", "../_exe_files/place_nodes"};
constexpr chain_program join_nodes{"join_nodes", "..\\_exe_files\\join_nodes.exe", "../_exe_files/join_nodes"};
constexpr chain_program build_sensitivity{"build_sensitivity", "..\\_exe_files\\build_sensitivity.exe",
                                          "../_exe_files/build_sensitivity"};
constexpr chain_program solve_update{"solve_update", "..\\_exe_files\\solve_update.exe", "../_exe_files/solve_update"};
constexpr chain_program assemble_volume{"assemble_volume", "..\\_exe_files\\assemble_volume.exe",
                                        "../_exe_files/assemble_volume"};
constexpr chain_program draw_depth_slices{"draw_depth_slices", "..\\_exe_files\\draw_depth_slices.exe",
                                          "../_exe_files/draw_depth_slices"};
constexpr chain_program draw_profiles{"draw_profiles", "..\\_exe_files\\draw_profiles.exe",
                                      "../_exe_files/draw_profiles"};
constexpr chain_program misfit_report{"misfit_report", "..\\_exe_files\\misfit_report.exe",
                                      "../_exe_files/misfit_report"};

// Scratch folders, made before the first data set's work.
constexpr const char* scratch_folders[] = {"tmp", "hor", "rays", "1D_mod", "vert"};

// Why a data set ends early; the driver names it and goes on with the next.
struct data_set_stopped {
    std::string reason;
};

class chain {
public:
    explicit chain(std::string os) : wind_(os == "Wind") {}

    // One data set, all its stages; throws data_set_stopped.
    void run(const run_list_entry& ds) {
        rc_ = run_context{ds.ar, ds.md, 0, 0};
        // Everything the driver itself reads for the data set is checked
        // before it writes anything for it, and the copies, which can fail,
        // come before the run-context file: a refused data set leaves the
        // run-context file, the scratch and data folders and the copied
        // reference models as they were.  (The synthetic stages read the
        // synthetic model, never the copy of the starting one.)
        read_parameters();
        check_model_file("ref_start.dat");
        if (general.key_1real_2syn == 2) check_model_file("ref_syn.dat");
        make_scratch_folders();
        make_dirs(data_dir(rc_.ar, rc_.md));
        {
            copies_.clear();
            output_set copies;
            if (general.key_1real_2syn == 2) copy_model_file(copies, "ref_syn.dat", ref_syn_file(rc_.ar, rc_.md));
            copy_model_file(copies, "ref_start.dat", refmod_file(rc_.ar, rc_.md));
            commit_copies(copies);
        }
        write_run_context(rc_, 2);
        say(" DATASET:", rc_.ar, " MODEL:", rc_.md);
        say(" key_ft1_xy2=", general.key_ft1_xy2);
        if (general.key_1real_2syn == 2) {
            stage(" VISUALIZATION OF THE SYNTHETIC MODEL IN HORIZONTAL SECTIONS");
            start(draw_test_slices);
            stage(" VISUALIZATION OF THE SYNTHETIC MODEL IN VERTICAL SECTIONS");
            start(draw_test_profiles);
            stage(" COMPUTE SYNTHETIC TRAVEL TIMES");
            if (general.key_ft1_xy2 == 1) start(make_test_times);
        }
        if (ds.niter == 0) return;

        if (general.key_1table_2straight == 1) {
            stage(" COMPUTING THE REFERENCE TABLE WITH THE UPDATED 1D MODEL");
            start(ray_sweep_1d);
            stage(" LOCALIZATION OF SOURCES USING THE 1D REFERENCE TABLE");
            start(seed_by_lookup);
        } else {
            stage(" PRELIMINARY LOCALIZATION OF SOURCES USING STRAIGHT RAYS");
            start(seed_by_chords);
        }
        for (int it = 1; it <= ds.niter; ++it) {
            rc_.it = it;
            write_run_context(rc_, 3);
            stage(" LOCATE THE SOURCES USING THE 3D RAY TRACING ");
            start(refine_sources_3d);
            for (int igr = 1; igr <= grid_param.nornt; ++igr) {
                rc_.igr = igr;
                write_run_context(rc_, 4);
                if (it == 1) {
                    stage(" COMPUTE THE RAY DENSITY ");
                    start(coverage_count);
                    stage(" DEFINE THE PARAMETERIZATION GRID ");
                    start(place_nodes);
                    start(join_nodes);
                }
                stage(" COMPUTE THE 1ST DERIVATIVE MATRIX (VP-VS SCHEME) ");
                start(build_sensitivity);
                stage(" PERFORM THE INVERSION (VP-VS SCHEME) ");
                start(solve_update);
            }
            stage(" COMPUTE THE VELOCITY FIELS IN 3D REGILAR GRID (VP-VS SCHEME) ");
            start(assemble_volume);
            stage(" VISUALIZE THE RESULT IN HORIZONTAL SECTIONS (VP-VS SCHEME) ");
            start(draw_depth_slices);
            stage(" VISUALIZE THE RESULT IN VERTICAL SECTIONS (VP-VS SCHEME) ");
            start(draw_profiles);
        }
        stage(" CREATING THE REPORT ABOUT THE VARIANCE REDUCTION ");
        start(misfit_report);
    }

private:

    // A refused parameter file stops its own data set only.
    void read_parameters() {
        try {
            read_param(rc_.ar, rc_.md);
        } catch (const program_end& e) {
            if (*e.what() != '\0') std::cout << e.what() << '\n';
            throw data_set_stopped{"its parameter file " + major_param_path(rc_.ar, rc_.md) + " was refused"};
        }
    }

    // A reference model that is missing, empty or refused by its reader
    // would leave the chain on a stale copy or none, so it stops the data
    // set before anything is written.
    void check_model_file(const std::string& name) {
        const std::string from = model_file(rc_.ar, rc_.md, name);
        try {
            read_required_vref_from(from);
        } catch (const program_end& e) {
            if (*e.what() != '\0') std::cout << e.what() << '\n';
            throw data_set_stopped{"its reference model " + from + " was refused"};
        }
    }

    // The copies are staged under their temporary names (registered before
    // they are made) and put in place together, so that a copy that fails
    // part-way, or a kill, leaves the earlier ones in place.  A failure
    // stops the data set with the system's reason.
    void copy_model_file(output_set& copies, const std::string& name, const std::string& to) {
        const std::string from = model_file(rc_.ar, rc_.md, name);
        copies_.push_back("cannot copy " + from + " to " + to);
        try {
            copies.write_text(to, read_file_whole(from));
        } catch (const program_end& e) {
            copy_failed(e);
        }
    }

    void commit_copies(output_set& copies) {
        try {
            copies.commit();
        } catch (const program_end& e) {
            copy_failed(e);
        }
    }

    // The message (which names the file and the system's reason) and the
    // data set's stop, which repeats the reason.
    [[noreturn]] void copy_failed(const program_end& e) {
        const std::string message = e.what();
        if (!message.empty()) std::cout << message << '\n';
        const size_t reason = message.rfind(": ");
        std::string why = copies_.back() + (reason == std::string::npos ? "" : message.substr(reason));
        copies_.clear();
        throw data_set_stopped{why};
    }

    // Scratch folders, made once, with the separators of the system.
    void make_scratch_folders() {
        if (scratch_made_) return;
        for (const char* sub : scratch_folders) {
            std::string d = tmp_dir(sub);
            norm_path(d);
            make_dirs(d);
        }
        scratch_made_ = true;
    }

    void stage(const char* title) {
        title_ = title;
        say(" _________________________________________________________");
        say(title);
    }

    // A program that cannot be started at all stops the driver (run_program,
    // which also passes a termination request of the driver on to it); one
    // that ends with a non-zero status stops the data set.
    void start(const chain_program& p) {
        check_lock_file_in_place(std::string("before ") + p.name + " of data set " + rc_.ar + " " + rc_.md +
                                 " (no later data set is run)");
        int status = run_program(wind_ ? p.wind_form : p.unix_form);
        if (status != 0)
            throw data_set_stopped{"stage \"" + trim_blanks(title_) + "\": " + p.name + " ended with status " +
                                   std::to_string(status)};
    }

    static std::string trim_blanks(const std::string& s) {
        size_t b = s.find_first_not_of(' ');
        size_t e = s.find_last_not_of(' ');
        return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
    }

    bool wind_;
    bool scratch_made_ = false;
    std::vector<std::string> copies_;  // the copies of the data set in hand, for a stop
    run_context rc_;
    std::string title_;
};

void run_chain() {
    // One run at a time: the chain programs started below run under the
    // driver's lock of the work tree; another run stops before it writes.
    // The outputs of a program killed in its last step, an earlier run's,
    // are put in place before the chain reads any of them.
    begin_run(run_lock_use::with_children);
    const std::string os = oper_system();
    // The run list is read and its names checked before anything is made,
    // so a refused list leaves the work tree as it was.
    const std::vector<run_list_entry> sets = read_run_list();
    say(" n_ar=", static_cast<int>(sets.size()));

    chain ch(os);
    int nstopped = 0;
    for (const run_list_entry& ds : sets) {
        try {
            ch.run(ds);
        } catch (const data_set_stopped& s) {
            ++nstopped;
            say(" DATASET:", ds.ar, " MODEL:", ds.md, " stopped: ", s.reason);
        }
    }
    if (nstopped > 0)
        stop_program(list_line(" data sets stopped:", nstopped, " of", static_cast<int>(sets.size())));
}

}  // namespace

int main() { return run_main(run_chain); }

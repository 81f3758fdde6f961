// The picks of an iteration's event ray file with their ray paths, in one
// pass over the ray path file on all cores.  The file is read once, in large
// blocks cut into whole paths (rays/ray_paths); while the threads work on
// the paths of one block, the calling thread hands the results of the block
// before to the program, in pick order, and reads the next.  The check that
// the file belongs to the event ray file (one path per pick, each joining
// its event and its station) is made in the same pass: each path's ends are
// compared where it is decoded, and a file that fails is refused at the end
// of the pass, with the same text as require_own_ray_paths, before the
// program writes anything.  What the program sees, and so every output, is
// the same on any number of threads.
#pragma once

#include <algorithm>
#include <cstddef>
#include <exception>
#include <string>
#include <vector>

#include "catalogue/event_rays.hpp"
#include "core/parallel.hpp"
#include "io/run_context.hpp"
#include "rays/ray_paths.hpp"

class pick_path_pass {
public:
    // Reads the station list of rc's data set (data/stat_xy.dat), refuses a
    // pick whose station is outside it (naming the event ray file and the
    // event's line), and opens the ray path file of iteration rc.it.
    pick_path_pass(const run_context& rc, const std::vector<ray_event>& events);

    // For every pick whose path has nodes, in any thread:
    //   work(Result& r, size_t event, const ray_pick& p, const float* xyz, int n)
    // with the n nodes x, y, z after each other (n >= 1); then, in pick order
    // in the calling thread, take(Result& r, size_t event, const ray_pick& p);
    // and event_done(e) for every event e in order, after its last take.  r
    // is a slot reused from pick to pick: work must set what take reads.
    // A stop of work is passed on in its pick's turn, after every earlier
    // pick was taken; so is a fault of the path file.  A path file of other
    // picks (another count of paths, or a path whose ends are off) is refused
    // (status 1) once the file is read, naming the first fault as
    // require_own_ray_paths does; neither take nor event_done is called for
    // the picks from the first path whose ends are off.
    template <class Result, class Work, class Take, class Done>
    void run(Work&& work, Take&& take, Done&& event_done);

private:
    static constexpr std::size_t paths_per_piece = 16;  // paths a thread claims at a time

    struct job_base {
        path_slice slice;
        std::size_t event = 0, pick = 0;  // the pick: events[event].picks[pick]
        std::size_t ordinal = 0;          // its place in the file (0-based)
        std::string fault;                // of its ends, when they are off
        std::exception_ptr stop;          // of its decoding or its work
    };
    template <class Result>
    struct job : job_base {
        Result result;
    };
    template <class Result>
    struct round {
        path_block block;
        std::vector<job<Result>> jobs;  // slots, kept from round to round
        std::size_t count = 0;           // slots in use
        std::exception_ptr stop;         // a fault of the file after the jobs
    };

    // Reads the next block into b; false with stop set on a fault, false
    // with ended_ set at the end of the file.
    bool cut(path_block& b, std::exception_ptr& stop);
    // Gives the next path of the file its pick: false for a path beyond the
    // picks (only counted), or when the pass only counts the paths.
    bool next_pick(std::size_t& event, std::size_t& pick, std::size_t& ordinal);
    // Decodes a job's path and compares its ends; false when they are off
    // (the fault is set).
    bool decode(job_base& j, std::vector<float>& xyz) const;
    // The refusal of a path file of other picks, when it is one.
    void check_belongs() const;

    template <class Result>
    void fill(round<Result>& r);

    const run_context rc_;
    const std::vector<ray_event>& events_;
    const std::string rays_path_;
    std::vector<ray_node> stations_;  // each station's point (local frame, frame z)
    std::vector<ray_node> sources_;   // each event's source point
    ray_path_block_reader reader_;
    std::size_t picks_ = 0;            // picks of the event ray file
    std::size_t paths_ = 0;            // paths cut so far
    std::size_t event_ = 0, pick_ = 0;  // the pick of the next path
    bool ended_ = false, stopped_ = false;
    bool counting_ = false;            // a path's ends were off: the rest is only counted
    std::string first_off_;
};

template <class Result>
void pick_path_pass::fill(round<Result>& r) {
    r.count = 0;
    r.stop = nullptr;
    if (!cut(r.block, r.stop)) return;
    for (const path_slice& s : r.block.paths) {
        std::size_t e = 0, p = 0, ordinal = 0;
        if (!next_pick(e, p, ordinal) || s.n == 0) continue;
        if (r.count == r.jobs.size()) r.jobs.emplace_back();
        job<Result>& j = r.jobs[r.count++];
        j.slice = s;
        j.event = e, j.pick = p, j.ordinal = ordinal;
        j.fault.clear();
        j.stop = nullptr;
    }
}

template <class Result, class Work, class Take, class Done>
void pick_path_pass::run(Work&& work, Take&& take, Done&& event_done) {
    work_team team(work_threads());
    round<Result> rounds[3];
    std::size_t events_done = 0;
    auto take_round = [&](round<Result>& r) {
        for (std::size_t i = 0; i < r.count && !counting_; ++i) {
            job<Result>& j = r.jobs[i];
            if (!j.fault.empty()) {
                first_off_ = j.fault;
                counting_ = true;
                break;
            }
            if (j.stop) std::rethrow_exception(j.stop);
            while (events_done < j.event) event_done(events_done++);
            take(j.result, j.event, events_[j.event].picks[j.pick]);
        }
        if (r.stop) std::rethrow_exception(r.stop);
    };
    fill(rounds[0]);
    std::size_t filled = 1;
    for (std::size_t k = 0; k < filled; ++k) {
        round<Result>& cur = rounds[k % 3];
        const bool more = !ended_ && !stopped_;
        team.run(
            (cur.count + paths_per_piece - 1) / paths_per_piece,
            [&](std::size_t piece) {
                thread_local std::vector<float> xyz;
                const std::size_t end = std::min(cur.count, (piece + 1) * paths_per_piece);
                for (std::size_t i = piece * paths_per_piece; i < end; ++i) {
                    job<Result>& j = cur.jobs[i];
                    try {
                        if (decode(j, xyz))
                            work(j.result, j.event, events_[j.event].picks[j.pick], xyz.data(), j.slice.n);
                    } catch (...) {
                        j.stop = std::current_exception();
                    }
                }
            },
            [&] {
                if (k > 0) take_round(rounds[(k - 1) % 3]);
                if (more) fill(rounds[(k + 1) % 3]);
            });
        if (more) ++filled;
    }
    take_round(rounds[(filled - 1) % 3]);
    check_belongs();
    while (events_done < events_.size()) event_done(events_done++);
}

// The picks of an iteration's event ray file with their ray paths, in one
// pass over the ray path file on all cores.  The file is read once, in large
// blocks cut into whole paths (rays/ray_paths); while the threads work on
// the paths of one block and read the file ahead, the calling thread hands
// the results of the block before to the program, in pick order, and cuts
// the next.  A program that
// sums the results into a grid can have the sums made on the threads too:
// the grid is split into parts, and each part takes every result in pick
// order, one thread per part at a time, so that each sum is made in the
// same order on any number of threads.  The check that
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
    void run(Work&& work, Take&& take, Done&& event_done) {
        run<Result>(work, take, event_done, [](std::size_t, const Result&, std::size_t, const ray_pick&) {}, 0);
    }
    // The same, and then, block after block, for every part q of 0 ..
    // parts-1 on the team's threads:
    //   gather(size_t q, const Result& r, size_t event, const ray_pick& p)
    // for every pick taken, in pick order.  The calls of one part are made
    // one after the other, block after block; different parts run at once,
    // so a part must touch only its own share of what it adds into (for
    // example its range of grid cells).  gather must not throw; the sums are
    // complete when run returns.
    template <class Result, class Work, class Take, class Done, class Gather>
    void run(Work&& work, Take&& take, Done&& event_done, Gather&& gather, std::size_t parts);

    // The number of parts for the gathering: one per thread (each part
    // visits every pick of a block, so more parts would cost more in visits
    // than they gain in evening out the work).
    static std::size_t gather_parts();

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
        std::size_t taken = 0;           // slots taken, in order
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

// The rounds of the pass: in round k the threads work on block k, while the
// calling thread takes block k-1 and cuts block k+1; the first pieces of
// round k read the file for block k+2 and gather the parts of block k-2,
// taken in round k-1.
template <class Result, class Work, class Take, class Done, class Gather>
void pick_path_pass::run(Work&& work, Take&& take, Done&& event_done, Gather&& gather, std::size_t parts) {
    work_team team(work_threads());
    const std::size_t slots = parts > 0 ? 4 : 3;
    std::vector<round<Result>> rounds(slots);
    std::size_t events_done = 0;
    auto take_round = [&](round<Result>& r) {
        r.taken = 0;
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
            r.taken = i + 1;
        }
        if (r.stop) std::rethrow_exception(r.stop);
    };
    auto gather_round = [&](const round<Result>& r, std::size_t q) {
        for (std::size_t i = 0; i < r.taken; ++i) {
            const job<Result>& j = r.jobs[i];
            gather(q, j.result, j.event, events_[j.event].picks[j.pick]);
        }
    };
    fill(rounds[0]);
    std::size_t filled = 1;
    for (std::size_t k = 0; k < filled; ++k) {
        round<Result>& cur = rounds[k % slots];
        const std::size_t gathered = parts > 0 && k >= 2 ? parts : 0;
        const round<Result>& old = rounds[(k + slots - 2) % slots];
        const bool more = !ended_ && !stopped_;
        // The chunk of the file for the block after the one cut in this
        // round is read meanwhile, in pieces, first.
        const std::size_t ahead = more && reader_.plan_ahead() ? ray_path_block_reader::ahead_pieces : 0;
        team.run(
            ahead + gathered + (cur.count + paths_per_piece - 1) / paths_per_piece,
            [&](std::size_t piece) {
                if (piece < ahead) {
                    reader_.read_ahead(piece);
                    return;
                }
                piece -= ahead;
                if (piece < gathered) {
                    gather_round(old, piece);
                    return;
                }
                piece -= gathered;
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
                if (k > 0) take_round(rounds[(k - 1) % slots]);
                if (more) fill(rounds[(k + 1) % slots]);
            });
        if (more) ++filled;
    }
    take_round(rounds[(filled - 1) % slots]);
    // The last two blocks taken are not gathered yet.
    if (parts > 0)
        team.run(parts, [&](std::size_t q) {
            if (filled >= 2) gather_round(rounds[(filled - 2) % slots], q);
            gather_round(rounds[(filled - 1) % slots], q);
        });
    check_belongs();
    while (events_done < events_.size()) event_done(events_done++);
}

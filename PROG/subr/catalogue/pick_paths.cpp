/*
 * Pairs the paths of a ray path file with the picks of the events by order alone, the k-th path
 * going to the k-th pick. The constructor prepares the end points that paths must join, cut and
 * next_pick move through the file and the picks together, and decode compares a path's ends.
 * check_belongs gives the verdict once the whole file has been counted.
 */
#include "catalogue/pick_paths.hpp"

#include "catalogue/catalogue.hpp"
#include "geometry/frame.hpp"
#include "io/params.hpp"
#include "io/paths.hpp"
#include "io/scratch_files.hpp"

namespace {
// Each station's point (local frame, frame z), after the check that every
// pick's station is in the list.
std::vector<ray_node> station_points(const run_context& rc, const std::vector<ray_event>& events,
                                     const std::string& rays_path) {
    const std::vector<station> stations = read_station_list(stat_xy_file(rc.ar, rc.md));
    check_pick_stations(events, stations.size(), rays_path);
    std::vector<ray_node> points;
    for (const station& s : stations) points.push_back({s.fi, s.tet, flat_sph(general.key_flat1, s.fi, s.tet, s.z)});
    return points;
}
}  // namespace

pick_path_pass::pick_path_pass(const run_context& rc, const std::vector<ray_event>& events)
    : rc_(rc), events_(events), rays_path_(rays_file(rc.ar, rc.md, rc.it)),
      stations_(station_points(rc, events, rays_path_)), reader_(ray_paths_file(rc.it)) {
    for (const ray_event& e : events) {
        sources_.push_back({e.x, e.y, flat_sph(general.key_flat1, e.x, e.y, e.depth)});
        picks_ += e.picks.size();
    }
    while (event_ < events_.size() && events_[event_].picks.empty()) ++event_;
}

std::size_t pick_path_pass::gather_parts() { return work_threads(); }

// The exception is stored instead of thrown, so that run can raise it after the paths cut before
// it were taken.
bool pick_path_pass::cut(path_block& b, std::exception_ptr& stop) {
    try {
        if (reader_.next(b)) return true;
        ended_ = true;
    } catch (...) {
        stop = std::current_exception();
        stopped_ = true;
    }
    return false;
}

bool pick_path_pass::next_pick(std::size_t& event, std::size_t& pick, std::size_t& ordinal) {
    // Counted before any test, so paths beyond the picks still show up in the total that
    // check_belongs compares.
    ordinal = paths_++;
    if (ordinal >= picks_) return false;
    event = event_, pick = pick_;
    // The position rests on an event that has picks, or past the last event; events without picks
    // are stepped over.
    if (++pick_ == events_[event_].picks.size()) {
        pick_ = 0;
        ++event_;
        while (event_ < events_.size() && events_[event_].picks.empty()) ++event_;
    }
    return !counting_;
}

bool pick_path_pass::decode(job_base& j, std::vector<float>& xyz) const {
    decode_path(j.slice, reader_.path(), xyz);
    const ray_event& e = events_[j.event];
    const ray_pick& p = e.picks[j.pick];
    // The last node starts at 3 (n - 1), which needs n >= 1; fill makes no job for a path without
    // nodes.
    const float* last = xyz.data() + 3 * static_cast<size_t>(j.slice.n - 1);
    const path_ends ends{sources_[j.event], stations_[static_cast<size_t>(p.ist - 1)], e.line, p.ist};
    j.fault = path_end_fault(ends, {xyz[0], xyz[1], xyz[2]}, {last[0], last[1], last[2]}, j.ordinal,
                             j.slice.count_record, rays_path_);
    return j.fault.empty();
}

void pick_path_pass::check_belongs() const {
    // A wrong number of paths is reported ahead of a path whose ends are off.
    const std::string why = paths_ != picks_ ? path_count_fault(paths_, picks_, rays_path_) : first_off_;
    if (!why.empty())
        refuse_foreign_scratch(reader_.path(), data_set_name(rc_), why,
                               chain_stage("refine_sources_3d", "the relocation", rc_.it));
}

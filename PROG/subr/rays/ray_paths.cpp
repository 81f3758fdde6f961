#include "rays/ray_paths.hpp"

#include <cmath>
#include <cstdio>
#include <cstdint>

#include "io/output_set.hpp"
#include "io/program_end.hpp"

void ray_path_writer::write_path(const float* xyz, int n) {
    out_.write_values(int32_t{n});
    for (int i = 0; i < n; ++i) out_.write_values(xyz[3 * i], xyz[3 * i + 1], xyz[3 * i + 2]);
}

void ray_path_writer::close_into(output_set& outputs) { outputs.adopt(out_); }

bool ray_path_reader::next(std::vector<ray_node>& nodes) {
    nodes.clear();
    if (!in_.next(rec_)) return false;
    auto fail = [&](const std::string& what) {
        read_error(in_.path(), 0, "record " + std::to_string(in_.index()) + ": " + what);
    };
    if (rec_.size() != 4) fail("a node count was expected");
    const int32_t n = rec_.get_int();
    if (n < 0) fail("negative node count");
    for (int32_t i = 0; i < n; ++i) {
        in_.next_required(rec_);
        if (rec_.size() != 12) fail("a node record of x, y, z was expected");
        ray_node p;
        p[0] = rec_.get_float();
        p[1] = rec_.get_float();
        p[2] = rec_.get_float();
        nodes.push_back(p);
    }
    return true;
}

namespace {
// Distance (km) between two local-frame points, in double so that the
// comparison with the tolerance adds no rounding of its own.
double node_distance(const ray_node& a, const ray_node& b) {
    const double dx = double(a[0]) - double(b[0]), dy = double(a[1]) - double(b[1]), dz = double(a[2]) - double(b[2]);
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

std::string km_text(double d) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.3f km", d);
    return buf;
}
}  // namespace

std::string ray_paths_mismatch(const std::string& path, const std::vector<path_ends>& picks,
                               const std::string& picks_file) {
    ray_path_reader rd(path);
    std::vector<ray_node> nodes;
    std::string first_off;  // the first path whose end is off
    size_t k = 0;
    while (true) {
        const long first_record = rd.record_index() + 1;
        if (!rd.next(nodes)) break;
        const size_t pick = k++;
        if (pick >= picks.size() || nodes.empty() || !first_off.empty()) continue;
        const path_ends& e = picks[pick];
        const double d_src = node_distance(nodes.front(), e.source);
        const double d_st = node_distance(nodes.back(), e.station);
        const std::string which = "path " + std::to_string(pick + 1) + " (record " + std::to_string(first_record) +
                                  "), of a pick of the event at line " + std::to_string(e.event_line) + " of " +
                                  picks_file + ",";
        if (!(d_src <= double(path_end_tolerance_km)))
            first_off = which + " begins " + km_text(d_src) + " from its event (tolerance " +
                        km_text(double(path_end_tolerance_km)) + ")";
        else if (!(d_st <= double(path_end_tolerance_km)))
            first_off = which + " ends " + km_text(d_st) + " from its station " + std::to_string(e.ist) +
                        " (tolerance " + km_text(double(path_end_tolerance_km)) + ")";
    }
    if (k != picks.size())
        return "it holds " + std::to_string(k) + (k == 1 ? " path" : " paths") + " for the " +
               std::to_string(picks.size()) + (picks.size() == 1 ? " pick" : " picks") + " of " + picks_file;
    return first_off;
}

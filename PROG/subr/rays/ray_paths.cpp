#include "rays/ray_paths.hpp"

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

#include "rays/ray_paths.hpp"

#include <cstdint>

#include "io/program_end.hpp"

void write_ray_path(record_writer& out, int n, const float* xyz) {
    out.write_values(int32_t{n});
    for (int i = 0; i < n; ++i) out.write_values(xyz[3 * i], xyz[3 * i + 1], xyz[3 * i + 2]);
}

ray_path_reader::ray_path_reader(const std::string& path) : in_(path) {}

int ray_path_reader::next(std::vector<float>& xyz) {
    in_.next_required(rec_);
    const int n = rec_.get_int();
    if (n < 0) read_error(in_.path(), in_.index(), "a node count of at least 0 was expected");
    xyz.resize(3 * static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        in_.next_required(rec_);
        xyz[3 * static_cast<size_t>(i)] = rec_.get_float();
        xyz[3 * static_cast<size_t>(i) + 1] = rec_.get_float();
        xyz[3 * static_cast<size_t>(i) + 2] = rec_.get_float();
    }
    return n;
}

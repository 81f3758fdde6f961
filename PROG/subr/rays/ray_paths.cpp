#include "rays/ray_paths.hpp"

#include <cstdint>
#include <string>

#include "io/program_end.hpp"

void write_ray_path(record_writer& w, int n, const float* xyz) {
    w.write_values(int32_t{n});
    for (int p = 0; p < n; ++p) w.write_values(xyz[3 * p], xyz[3 * p + 1], xyz[3 * p + 2]);
}

void read_ray_path(record_reader& rd, record& r, std::vector<float>& xyz) {
    rd.next_required(r);
    if (r.size() != 4) read_error(rd.path(), 0, "record " + std::to_string(rd.index()) + ": a node count was expected");
    const int n = r.get_int();
    if (n < 0) read_error(rd.path(), 0, "record " + std::to_string(rd.index()) + ": negative node count");
    xyz.resize(3 * static_cast<size_t>(n));
    for (int p = 0; p < n; ++p) {
        rd.next_required(r);
        if (r.size() != 12)
            read_error(rd.path(), 0, "record " + std::to_string(rd.index()) + ": x, y and z of a node were expected");
        xyz[3 * static_cast<size_t>(p)] = r.get_float();
        xyz[3 * static_cast<size_t>(p) + 1] = r.get_float();
        xyz[3 * static_cast<size_t>(p) + 2] = r.get_float();
    }
}

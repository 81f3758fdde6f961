// Writer and reader of the ray count file.
#include "location/ray_counts.hpp"

#include "io/console.hpp"
#include "io/text_io.hpp"

std::string ray_counts_text(const ray_counts& c) { return free_line(c.nray_p, c.nray_s) + "\n"; }

void write_ray_counts(const std::string& path, const ray_counts& c) { write_text_file(path, ray_counts_text(c)); }

// The P count is read before the S count, the order in which ray_counts_text writes them; changing
// one function alone would exchange the two phases without any message.
ray_counts read_ray_counts(const std::string& path) {
    text_file f = text_file::open_required(path);
    ray_counts c;
    f.read(c.nray_p, c.nray_s);
    if (c.nray_p < 0 || c.nray_s < 0) f.fail_at(1, "ray counts of at least 0 were expected");
    return c;
}

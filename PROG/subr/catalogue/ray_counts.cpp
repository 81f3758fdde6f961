/*
 * Stores the two ray counts of an iteration as one text record and reads them back.
 */
#include "catalogue/ray_counts.hpp"

#include "io/console.hpp"
#include "io/text_io.hpp"

void write_ray_counts(const std::string& path, const ray_counts& c) {
    write_text_file(path, free_line(c.nray[0], c.nray[1]) + "\n");
}

ray_counts read_ray_counts(const std::string& path) {
    text_file f = text_file::open_required(path);
    ray_counts c;
    f.read(c.nray[0], c.nray[1]);
    // The record is already read, so its line is one back.
    if (c.nray[0] < 0 || c.nray[1] < 0) f.fail_at(f.line() - 1, "ray counts of at least 0 were expected");
    return c;
}

// Ray count file data/numray<it>.dat: one record with the numbers of P and of
// S rays, 0 for a phase without rays.  The one writer and reader of the
// layout.
#pragma once

#include <string>

struct ray_counts {
    int nray[2] = {0, 0};  // P, S
    int of(int ips) const { return nray[ips - 1]; }
};

// Writes the record whole (through a temporary name).
void write_ray_counts(const std::string& path, const ray_counts& c);
// Reads the two counts; the file must exist, and negative counts are a read
// error.
ray_counts read_ray_counts(const std::string& path);

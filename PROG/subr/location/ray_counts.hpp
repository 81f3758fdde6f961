// The ray count file data/numray<it>.dat: one record with the numbers of P
// and S rays, 0 for a phase without rays.  The relocation writes it in every
// iteration and the coverage count rewrites the first iteration's; the
// programs that read node models take from the first iteration's file which
// phases exist.
#pragma once

#include <string>

struct ray_counts {
    int nray_p = 0, nray_s = 0;
    int of(int ips) const { return ips == 1 ? nray_p : nray_s; }
};

std::string ray_counts_text(const ray_counts& c);
// Writes the record whole (through a temporary name).
void write_ray_counts(const std::string& path, const ray_counts& c);
// A missing file stops the program as a missing input; a count below 0 is
// refused with a message naming the file.
ray_counts read_ray_counts(const std::string& path);

// The ray path file of an iteration (TMP_files/tmp/ray_paths_<it>.dat), a
// record file: for every pick line of the event ray file, in order, one
// record with the node count n (0 when the pick has no path), then n records
// of x, y and frame z (km, local frame), node 1 the source.  Writer and
// reader of the layout.
#pragma once

#include <vector>

#include "io/record_io.hpp"

// Writes one path of n nodes given as x, y, z triples.
void write_ray_path(record_writer& w, int n, const float* xyz);
// Reads the next path into xyz (3 values per node, resized); a missing path
// record (the file ends before the event ray file's picks do) or a node
// record that is not three reals is a read error.
void read_ray_path(record_reader& rd, record& scratch, std::vector<float>& xyz);

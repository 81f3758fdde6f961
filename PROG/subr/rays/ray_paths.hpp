// Ray path file TMP_files/tmp/ray_paths_<it>.dat: a record file that holds,
// for every pick line of the event ray file of the same iteration and in the
// same order, one record with the node count n (0 when the pick has no path)
// and then n records of x, y, z (km, local frame, z the frame z), node 1 the
// source and node n the station end.  The one writer and reader of the layout.
#pragma once

#include <string>
#include <vector>

#include "io/record_io.hpp"

// Appends the path of one pick: n nodes, xyz holding 3 n values.
void write_ray_path(record_writer& out, int n, const float* xyz);

// Reads the paths pick by pick.  A missing file stops the program with
// " file <path> does not exist"; a file that ends before a path is complete,
// or before the paths asked for, is a read error naming the file.
class ray_path_reader {
public:
    explicit ray_path_reader(const std::string& path);
    // The path of the next pick: its nodes as x, y, z triples in xyz (resized
    // to 3 n, so that a caller's buffer is reused); returns n.
    int next(std::vector<float>& xyz);
    const std::string& path() const { return in_.path(); }

private:
    record_reader in_;
    record rec_;
};

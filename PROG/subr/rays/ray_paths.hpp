// The ray path file TMP_files/tmp/ray_paths_<it>.dat, a record file read in
// step with the pick lines of the event ray file of the same iteration: per
// pick, in order, a record holding the node count n (integer; 0 for a pick
// without a path), then n records of x, y, z (reals, km, local frame, z the
// frame z), node 1 the source and node n the station end.  The one writer
// and the one reader of the layout.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "io/record_io.hpp"

class output_set;

class ray_path_writer {
public:
    explicit ray_path_writer(const std::string& path) : out_(path) {}
    // Writes one path of n nodes, x, y, z after each other in xyz.
    void write_path(const float* xyz, int n);
    // Renames the file into place (record_writer::close) ...
    void close() { out_.close(); }
    // ... or hands it to the outputs of the run.
    void close_into(output_set& outputs);

private:
    record_writer out_;
};

using ray_node = std::array<float, 3>;

class ray_path_reader {
public:
    // A missing file stops the program with " file <path> does not exist".
    explicit ray_path_reader(const std::string& path) : in_(path) {}
    // Reads the next path into nodes; false at the clean end of the file.  A
    // negative node count, a count beyond the records left or a node record
    // that is not three reals is a read error naming the record.
    bool next(std::vector<ray_node>& nodes);

private:
    record_reader in_;
    record rec_;
};

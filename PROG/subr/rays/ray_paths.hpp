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

    const std::string& path() const { return in_.path(); }
    // Number of the last record read (1-based).
    long record_index() const { return in_.index(); }

private:
    record_reader in_;
    record rec_;
};

// How far a path end may lie from the point it must join (km).  The tracer
// begins every path exactly at the source it was given and ends it at the
// station up to the rounding of its straight start (x0 + (x1 - x0)·s/d, a
// few units in the last place of coordinates of at most a few thousand km,
// under 1 mm); the bending moves inner nodes only.  The reader's source point
// is rebuilt from the event ray file's depth (written to the last place) by
// flat_sph, whose rounding near the Earth radius is a few times 0.5 m.  So
// 10 m is several times every rounding, while the ends of another data set's
// paths lie at its own events and stations, kilometres away.
constexpr float path_end_tolerance_km = 0.01f;

// The points a pick's path must join: its source (node 1) and its station
// (the last node), km, local frame, frame z; and where the pick comes from,
// for the message.
struct path_ends {
    ray_node source{}, station{};
    long event_line = 0;  // line of the event's header in the event ray file
    int ist = 0;          // station number
};

// Reads the whole path file and compares it with the picks of the event ray
// file picks_file: empty when it holds one path per pick, each path either
// without nodes or beginning within path_end_tolerance_km of its source and
// ending within it of its station; otherwise what departs (the counts when
// they differ, else the first path whose end is off).  Format faults are read
// errors as in ray_path_reader::next.
std::string ray_paths_mismatch(const std::string& path, const std::vector<path_ends>& picks,
                               const std::string& picks_file);

// The reference travel-time table: rays through a spherical Earth of shells
// in which the velocity is linear in the radius, swept over take-off angles
// for a set of source depths (ray_sweep_1d), written as a record file, and
// read back and interpolated in distance and depth (seed_by_lookup).
//
// Times across a shell use the closed forms for a velocity linear in the
// radius (ray parameter p = r sin(i) / v, in s per radian).
#pragma once

#include <string>
#include <vector>

#include "io/record_io.hpp"

// Shell nodes of the reference model: node i at radius r[i] (km) with the
// velocities v[0][i] (P) and v[1][i] (S) in km/s; the last node is the
// centre of the Earth.  The velocity is linear in the radius between nodes;
// two nodes at one radius make a velocity jump.
struct shell_model {
    std::vector<float> r;
    std::vector<float> v[2];
};

// The shells of the loaded reference model (refmod), with the centre node of
// 15 km/s added.
shell_model make_shells();

// Time (s) and angular distance (radians) of a ray of parameter p across the
// shell between the outer radius ro and the inner radius ri (velocities vo,
// vi); a ray that turns inside the shell is taken from its turning point.
void ray_lay(float ro, float ri, float vo, float vi, float p, float& time, float& dist);

// One ray of take-off angle alfa (degrees from the downward vertical at the
// deeper end) between depths zlow (deeper end) and zup (km), phase ips.
// Returns its time (s), its epicentral distance (km) and its deepest depth
// hmax (km); a ray that does not reach the shallower end has time and dist
// -999, or hmax above zlow.
void reftrace(const shell_model& sh, float alfa, float zlow, float zup, int ips, float& time, float& dist,
              float& hmax);

// Source depths of the table levels from the intervals of reftable_param.
std::vector<float> table_levels();

// The table in memory.  Indices are 0-based here: level iz, phase ips-1.
struct table_ray {
    float dist;  // epicentral distance (km)
    float time;  // travel time (s)
    float alfa;  // take-off angle (degrees)
    float hmax;  // deepest depth (km)
};
// Index of the ray pairs of one level and phase by distance: bucket b lists,
// in table order, every pair j whose distances span a part of the bucket, so
// a lookup tests only the pairs of one bucket.
struct ray_pair_index {
    float d0 = 0.0f, width = 1.0f;  // distance of bucket 0 and bucket width (km)
    std::vector<int> start;         // first entry of each bucket in pairs (size buckets + 1)
    std::vector<int> pairs;
};
struct reftable_t {
    int izttab = 0;                                  // number of levels
    std::vector<float> hzttab[2];                    // depth of each level, per phase (km)
    std::vector<std::vector<table_ray>> rays[2];     // rays of each level, per phase
    std::vector<ray_pair_index> index[2];            // pair index of each level, per phase
    bool levels_increase[2] = {false, false};        // level depths strictly increasing
    int generation = 0;                              // counts loads, for lookup caches
};
extern reftable_t reftable;

// The table file data/table.dat, a record file: for every depth level a
// block of P rays then a block of S rays, each a record of the level depth
// (km, real) and the ray count (integer) followed by one record per ray of
// distance, time, take-off angle and deepest depth (reals).  The one writer
// and the one reader of the layout.
class table_writer {
public:
    explicit table_writer(const std::string& path);
    // Writes one block: a level's rays of one phase, in the order P, S.
    void write_block(float depth, const std::vector<table_ray>& rays);
    // Flushes and renames the file into place (record_writer::close).
    void close();

private:
    record_writer out_;
};
// The blocks of a table file as written, per phase (0 P, 1 S); a P block
// whose S block is missing at the end of the file is kept (the caller
// decides).  A truncated record is a read error naming it.
struct table_blocks {
    std::vector<float> depth[2];
    std::vector<std::vector<table_ray>> rays[2];
};
table_blocks read_table_file(const std::string& path);

// Loads ../../DATA/<ar>/<md>/data/table.dat into reftable and lowers zztmax
// to the deepest level.  A table with fewer than two levels, or a level with
// fewer than two rays, stops the program: the lookup needs both.
void prepare_ref(const std::string& ar, const std::string& md);

constexpr int max_arrivals = 20;  // arrivals returned by one lookup
// All arrivals at epicentral distance distkm (km) for a source at depth
// depzt (km), phase ips: nall (0..20) times tall (s), deepest depths hall
// (km) and take-off angles aall (degrees), 0-based.
void refmod_all(float distkm, float depzt, int ips, int& nall, float* tall, float* hall, float* aall);

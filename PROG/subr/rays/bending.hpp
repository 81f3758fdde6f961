// Bending ray tracer: an approximate minimum-time ray between a source and a
// station, from the straight ray deformed by parabolic displacements of the
// whole ray and then of ever shorter pieces, vertically and horizontally,
// each kept only when it makes the travel time strictly smaller.
// Coordinates are local-frame km (z down), times s; velocities from
// velocity() of velocity.hpp.  Single precision throughout.
#pragma once

#include "platform/arrays.hpp"

constexpr int nray_max = 1000;  // nodes a ray may have

// The current ray: result of straight_line and trace_bending, read by the
// callers before the next trace.
struct ray_t {
    int nodes;                             // number of nodes (2..nray_max)
    arr1<float, nray_max> xray, yray, zray;  // node 1 the source, node `nodes` the station (km)
};

// The bender's work state.
struct ray_bending_t {
    int nrmin;                                // node count of the best ray so far
    arr1<float, nray_max> xrmin, yrmin, zrmin;  // nodes of the best ray so far (km)
    int nrpart;                               // node count of the current piece
    arr1<int, nray_max> kod_part;             // node number in `ray` of each piece node
    arr1<float, nray_max> xpart, ypart, zpart;  // piece nodes, copied from `ray` (km)
    arr1<float, nray_max> spart;              // arc length of each piece node from the source (km)
    arr1<float, nray_max> dxray, dyray, dzray;  // displacement of each piece node by the last bend (km)
};

// One of each per thread, so that independent events can be traced on
// several threads with identical results.
extern thread_local ray_t ray;
extern thread_local ray_bending_t ray_bending;

// Straight ray from the source (xzt, yzt, zzt) to the station (xst, yst, zst)
// for phase ips (1 P, 2 S), nodes at most locate.ds_ini apart (the spacing
// doubles until at most nray_max nodes are needed); fills `ray` and returns
// its travel time tout (s).
void straight_line(float xzt, float yzt, float zzt, float xst, float yst, float zst, int ips, float& tout);

// The straight ray of straight_line as segments: their lengths (km) and
// midpoints (local frame, km), so that the P and S times to one station are
// summed over one geometry.  `ray` is left as it is.
struct straight_path {
    int segments = 0;
    float len[nray_max];
    float mx[nray_max], my[nray_max], mz[nray_max];
};
void trace_straight_path(float xzt, float yzt, float zzt, float xst, float yst, float zst, straight_path& p);
// Travel time (s) along a straight path for phase ips: the segment times
// summed in node order, the same value as straight_line's time.
float straight_path_time(const straight_path& p, int ips);

// Bent ray between the same points: fills `ray` and returns its time tout.
void trace_bending(float xzt, float yzt, float zzt, float xst, float yst, float zst, int ips, float& tout);

// The piece of the current ray between the fractions part1 < part2 of its
// length (nearest nodes, a tie to the later node) into the piece fields of
// ray_bending.
void part_ray(float part1, float part2);

// Time tout of the current piece bent vertically (perpendicular to the local
// chord in its vertical plane; positive amplitude downward) or horizontally
// (perpendicular to the piece's direction; positive to the right of first to
// last node) by the parabolic amplitude val_bend (km) at its middle; the
// displacements go to dxray, dyray, dzray.  A bend whose direction is
// undefined (coincident neighbours of an inner node; a piece whose ends lie
// on one vertical) is not evaluated: tout is +infinity, which no time
// comparison accepts.
void part_bending_z(int ips, float val_bend, float& tout);
void part_bending_hor(int ips, float val_bend, float& tout);

// Vertical sections of the drawings: a section from end A to end B in the
// local frame, the along-section distance s from A and the offset q of a
// point (positive to the left of the direction A to B, km), the distance
// marks along it and its surface line.  A point lies in the section band
// when |q| < dist_from_sec_event.
#pragma once

#include <string>
#include <vector>

// One section in the local frame.
struct section_geometry {
    float xa = 0.0f, ya = 0.0f;  // end A (km)
    float xb = 0.0f, yb = 0.0f;  // end B (km)
    float dist = 0.0f;           // horizontal length A to B (km)
    float sina = 0.0f, cosa = 0.0f;  // direction of A to B: (yb - ya) / dist, (xb - xa) / dist
    // False for a section whose ends coincide: it has no direction.
    bool has_length() const { return dist > 0.0f; }
};

// The section between A (fia, teta) and B (fib, tetb): longitude and
// latitude in degrees, taken into the local frame about the area centre at
// depth 0; with geographic false, x and y of the local frame in km as they
// stand (areas given in km, key_ft1_xy2 = 2).
section_geometry make_section(float fia, float teta, float fib, float tetb, bool geographic = true);

// Profile frame of the local-frame point (x, y).
void profile_position(const section_geometry& g, float x, float y, float& s, float& q);

// A distance mark of a section: its map position (longitude and latitude,
// or x and y in km) and distance s (km).
struct section_mark {
    float fi, tet, s;
};

// Marks every dsmark km from A (s = 0, dsmark, 2 dsmark, ... while s <= dist)
// at their geographic positions (with geographic false, at their x and y),
// then B (fib, tetb) at dist as the last mark.  dsmark must be positive
// (read_param refuses anything else).
std::vector<section_mark> section_marks(const section_geometry& g, float fib, float tetb, float dsmark,
                                        bool geographic = true);

// Two-character section number of file names and labels: " 3", "12".
std::string section_digits(int v);

// Surface line of a section as a BLN polyline text: int(dist / dxsec) + 1
// points evenly spread from A to B (at least two), each s and the negated
// surface depth h_lim there; with frame_z the surface depth is first turned
// into frame z (flat_sph with key_flat1).
std::string surface_line_text(const section_geometry& g, float dxsec, bool frame_z);

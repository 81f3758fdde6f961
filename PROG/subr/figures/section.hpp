// Vertical sections: the line from end A to end B in the local frame, the
// profile frame of a point (distance along the line from A and offset across
// it, positive to the left of the direction A to B), the evenly spread
// columns and rows of a section grid, the distance marks of its trace and the
// surface line along it.  All lengths in km, single precision.
//
// Steps along a section are counted as the quotient length / step truncated
// with a tolerance of step_count_tol of a step, so that a length that is a
// whole number of steps (up to rounding) keeps its last point; the step is
// then replaced by length / (points - 1) so that the last point lies on the
// end.  A length shorter than one step still gets its two ends.
#pragma once

#include <string>
#include <vector>

// One section in the local frame.
struct section_geometry {
    float xa = 0.0f, ya = 0.0f;      // end A (km)
    float xb = 0.0f, yb = 0.0f;      // end B (km)
    float dist = 0.0f;               // horizontal length A to B (km)
    float sina = 0.0f, cosa = 0.0f;  // direction of A to B: (yb - ya) / dist, (xb - xa) / dist
    // False for a section whose ends coincide: it has no direction.
    bool has_length() const { return dist > 0.0f; }
};

// The section between A (fia, teta) and B (fib, tetb): longitude and
// latitude in degrees, taken into the local frame about the area centre at
// depth 0; with geographic false, x and y of the local frame in km as they
// stand (areas given in km, key_ft1_xy2 = 2).
section_geometry make_section(float fia, float teta, float fib, float tetb, bool geographic = true);

// Profile frame of the local-frame point (x, y): distance s along the
// section from A and offset q across it (km).
void profile_position(const section_geometry& g, float x, float y, float& s, float& q);

// The local-frame point at distance d from A on the line through A and B
// (d may lie before A or beyond B).
void section_point(const section_geometry& g, float d, float& x, float& y);

// Map coordinates of a local-frame point at depth 0: longitude and latitude
// (decsf about the area centre) when geographic, else x and y themselves.
void map_position(float x, float y, bool geographic, float& fi, float& tet);

// Tolerance, as a fraction of a step, of the step counts: absorbs the
// rounding of lengths computed from geographic ends.
constexpr float step_count_tol = 1.0e-4f;
// Points of one stepped line beyond which the settings are taken as an error
// (a step far too small for the length).
constexpr int most_steps = 1000000;

// Nodes of one map or section grid beyond which the settings are taken as an
// error (a step far too small for the window): 4 million nodes, 2000 by 2000,
// is far finer than any picture, and every node costs some 30 bytes in each
// grid and point file of each phase, so a larger grid only fills the disk.
constexpr long long most_grid_points = 4000000;

// Stops the program, before anything is allocated for the grid, when n1 by
// n2 nodes exceed most_grid_points: the message names the grid (`what`), the
// sizes and the steps as the parameter file gives them.
void check_grid_points(double n1, double n2, const std::string& what, const std::string& steps);

// Number of evenly spread points from 0 to length, both ends included, for
// the wanted step: trunc(length / step + step_count_tol) + 1, at least 2;
// step is replaced by length / (points - 1).  A step that is not positive,
// or a length that is not positive, stops the program with a message naming
// `what` and the value; so does a count beyond most_steps.
int stepped_points(float length, float& step, const std::string& what);

// The grid of one section: columns from A to B and rows from zminsec to
// zmaxsec, with the steps dxsec and dzsec replaced as stepped_points says
// (the caller keeps them for the next section).  Column ix (1-based) lies at
// distance (ix - 1) dxsec at the local point (x(ix), y(ix)) with map
// coordinates (fi(ix), tet(ix)); row iz at frame z zminsec + (iz - 1) dzsec.
struct section_grid {
    int nxsec = 0, nzsec = 0;
    float dxsec = 0.0f, dzsec = 0.0f;  // steps after replacement (km)
    float zminsec = 0.0f;
    std::vector<float> s, x, y, fi, tet;  // per column: distance, local point, map coordinates
    float z(int iz) const { return zminsec + static_cast<float>(iz - 1) * dzsec; }
};
// The section must have a length (has_length()); dxsec and dzsec are read
// and replaced in place.  A grid beyond most_grid_points stops the program.
section_grid make_section_grid(const section_geometry& g, float& dxsec, float zminsec, float zmaxsec, float& dzsec,
                               bool geographic);

// A distance mark of a section trace: map position and distance from A.
struct section_mark {
    float fi, tet, s;
};
// Which regular marks a trace gets: those below the section length, or
// those up to and including it.
enum class marks_upto { below_end, through_end };
// Marks at 0, dsmark, 2 dsmark, ... (below dist, or through dist, with the
// tolerance step_count_tol of a mark step), at their map positions, then the
// end B as the last mark at distance dist with the map position (fib, tetb)
// as the caller has it.  dsmark must be positive and the count stay within
// most_steps; the program stops with a message otherwise.
std::vector<section_mark> trace_marks(const section_geometry& g, float fib, float tetb, float dsmark, marks_upto upto,
                                      bool geographic);
// The regular marks of a trace: all but the last (B).
inline size_t regular_mark_count(const std::vector<section_mark>& m) { return m.empty() ? 0 : m.size() - 1; }

// Texts of the trace files: the regular marks as a point list (map
// coordinates and distance per line) and the whole trace, B included, as a
// BLN polyline.
std::string marks_point_text(const std::vector<section_mark>& m);
std::string trace_bln_text(const std::vector<section_mark>& m);

// A point of the surface line along a section.
struct surface_point {
    float s;        // distance from A (km)
    float depth;    // surface depth (km, negative above sea level)
    float frame_z;  // its frame z (flat_sph with key_flat1)
};
// The surface along the line through A and B from distance `from` to `to`
// at the points stepped_points gives for the step (a copy; the caller's step
// is not changed): h_lim at each point's map position, a depth of magnitude
// above far_surface taken as 0 (a topography hole or no-data value).
constexpr float far_surface = 20000.0f;  // km: no surface lies that far from the sphere
std::vector<surface_point> surface_along(const section_geometry& g, float from, float to, float step, bool geographic,
                                         int key_flat1);
// BLN text of a surface line: the count, then per point s and minus the
// depth (frame_z false) or minus the frame z (frame_z true).
std::string surface_bln_text(const std::vector<surface_point>& line, bool frame_z);

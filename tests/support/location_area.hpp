// Test support: a small area for location tests, laid out in a work tree:
// a station network, events at known positions, and picks computed exactly
// in a constant-velocity model.
#pragma once

#include <string>
#include <vector>

#include "catalogue/catalogue.hpp"
#include "catalogue/event_rays.hpp"
#include "work_tree.hpp"

struct true_source {
    float x, y, z;  // local frame (km)
    float dt = 0;   // origin time added to every pick (s)
};

struct location_area {
    std::string ar = "AREA_LOC";
    std::string md = "MODEL_01";
    float fi0 = 20.0f, tet0 = 45.0f;  // area centre (degrees)
    float vp = 6.0f, vpvs = 1.75f;    // P velocity at depth 0 (km/s) and Vp/Vs
    float grad = 0.0f;                // P velocity gradient with depth (1/s); 0: constant
    // How the exact times are computed: through the sphere (the reference
    // table's geometry) or in the flat local frame (the relocation's).
    bool flat = false;
    std::vector<station> stations;    // geographic, depth 0
    std::vector<true_source> sources;
    // Offset of the catalogue positions from the true ones (km).
    float off_x = 3.0f, off_y = -2.0f, off_z = 4.0f;

    // A grid of stations over +-half km around the centre and sources inside.
    static location_area standard(int nst_side = 4, float half = 45.0f);

    // Exact travel time from a source to a station at the surface.  Sphere:
    // the chord through the sphere with the local horizontal distance as arc
    // length, in a constant model.  Flat: the straight distance R in the
    // local frame, R / v in a constant model and
    // acosh(1 + g^2 R^2 / (2 v1 v2)) / g in the linear gradient.
    float exact_time(const true_source& s, int ist, int ips) const;
    // Writes MAJOR_PARAM.DAT (the template with this centre and the given
    // replacements), data/refmod.dat, inidata/stat_ft.dat and
    // inidata/rays.dat (with date lines when dated), and model.dat.
    void lay_out(const work_tree& t, bool dated = true,
                 const std::vector<std::pair<std::string, std::string>>& param_edits = {}) const;
    std::vector<catalogue_event> catalogue_events() const;
};

// Replaces the sources of a by n scattered ones (x, y within 40 km, depth 1
// to 25 km, origin shifts within 0.3 s, drawn from seed) and returns their
// catalogue with noisy picks, an outlier in every ninth pick and a few events
// with too few picks.
std::vector<catalogue_event> scattered_noisy_events(location_area& a, unsigned seed, int n);

// The event ray file at path, its stations checked against the station list
// data/stat_xy.dat beside it.
std::vector<ray_event> event_rays_of(const std::string& path);

// The bundled example area's inputs (DATA/EXAMPLE1, without the results a
// run in the repository leaves in MODEL_01/data) laid out in t, then the
// reference table, the preliminary location and the relocation of iteration
// 1 run as the driver runs them; a stage that fails is a test failure.
void relocate_example_area(const work_tree& t);

// Mean absolute residual (observed minus computed time, s) of all picks of
// an event ray file.
float mean_abs_residual(const std::vector<ray_event>& evs);

// The two bounds on a source position that come from outside the velocity
// model: the topographic surface (bilinear in a geographic grid) and the
// largest source depth, global or per map polygon.
#pragma once

#include <string>
#include <vector>

#include "platform/arrays.hpp"

struct topo_t {
    static constexpr int nmax = 1500;  // nodes along each axis
    int nfi, ntet;                     // node counts; nfi = 0: no topography
    float fmin, fmax, tmin, tmax;      // grid extent (degrees)
    std::vector<float> h;              // heights (km above sea level), longitude node fastest
    float hsurf;                       // set to 0 by read_topo; not used
    // Height (km) at longitude node ifi and latitude node itet (1-based).
    float& htopo(int ifi, int itet) { return h[static_cast<size_t>(itet - 1) * nfi + (ifi - 1)]; }
    float htopo(int ifi, int itet) const { return h[static_cast<size_t>(itet - 1) * nfi + (ifi - 1)]; }
};

struct zlimit_t {
    static constexpr int narmax = 5;    // polygons
    static constexpr int npmax = 100;   // vertices per polygon
    int nar;                            // number of polygons; 0 = none
    arr1<int, narmax> npar;             // vertex count of each polygon
    arr1<float, narmax> zmar;           // largest source depth inside each polygon (km)
    // Vertex coordinates (degrees) by polygon and vertex: flim(ian, k), tlim(ian, k).
    struct vertices {
        float v[narmax][npmax]{};
        float& operator()(int ian, int k) { return v[ian - 1][k - 1]; }
        const float& operator()(int ian, int k) const { return v[ian - 1][k - 1]; }
    } flim, tlim;  // longitude, latitude
};

extern topo_t topo;
extern zlimit_t zlimit;

// Empty records (tests; programs start so).
void reset_topo();
void reset_zlimit();

// Loads ../../DATA/<ar>/inidata/topo.grd (Surfer ASCII grid, metres) into
// topo in km; without the file nfi = 0.
void read_topo(const std::string& ar);

// Depth (km) of the topographic surface at longitude fi, latitude tet
// (degrees): minus the interpolated height; 0 without topography or outside
// the grid (its edges count as inside).
float h_lim(float fi, float tet);

// Reads the SRCE_LIM block of the main parameter file, if any, into zlimit
// and reftable_param.zztmax.
void read_z_lim(const std::string& ar, const std::string& md);

// Largest source depth (km) at longitude fi, latitude tet: the limit of the
// first polygon that contains the point, else zztmax.
float z_lim(float fi, float tet);

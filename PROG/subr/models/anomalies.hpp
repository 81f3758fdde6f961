// Anomaly patterns and bodies evaluated at a point of the local frame, in
// percent of the reference velocity: the synthetic test patterns (3-D
// checkerboard, bodies outlined in map view, bodies outlined in vertical
// sections, checkerboards in vertical sections) and the initial model's
// bodies.  The records are filled once by the readers of anomaly_model.hpp
// and only read here; evaluators never stop and report nothing.
#pragma once

#include "platform/arrays.hpp"

// Fixed two-index arrays numbered from 1, (i, j) with i up to N, j up to M.
template <class T, int N, int M>
struct arr2 {
    T v[N][M]{};
    T& operator()(int i, int j) {
        assert(i >= 1 && i <= N && j >= 1 && j <= M);
        return v[i - 1][j - 1];
    }
    const T& operator()(int i, int j) const {
        assert(i >= 1 && i <= N && j >= 1 && j <= M);
        return v[i - 1][j - 1];
    }
};

// Outlines of up to nb bodies of up to nv vertices: anom(ian, k, 1) is the
// first coordinate of vertex k of body ian, anom(ian, k, 2) the second.
// Each coordinate of a body is stored contiguously for the crossing test.
template <int nb, int nv>
struct outline_table {
    float v[nb][2][nv]{};
    float& operator()(int ian, int k, int j) {
        assert(ian >= 1 && ian <= nb && k >= 1 && k <= nv && j >= 1 && j <= 2);
        return v[ian - 1][j - 1][k - 1];
    }
    float operator()(int ian, int k, int j) const {
        assert(ian >= 1 && ian <= nb && k >= 1 && k <= nv && j >= 1 && j <= 2);
        return v[ian - 1][j - 1][k - 1];
    }
    // Vertex coordinate j of body ian as an array from vertex 1.
    const float* coord(int ian, int j) const { return v[ian - 1][j - 1]; }
};

struct code_anomaly_t {
    int n_anomaly;  // 1 3-D checkerboard, 2 map-view bodies, 3 section bodies, 4 section checkerboards; else none
};

// 3-D checkerboard; every field by phase (1 P, 2 S).  Along each axis the
// extent runs from *br1 to *br2; a period is an anomalous cell of length
// d*br1 followed by a gap of length d*br2 (km, frame z for depth).
struct hor_checkerboard_t {
    arr1<float, 2> amp;  // amplitude of the cells (percent)
    arr1<float, 2> xbr1, xbr2, dxbr1, dxbr2;
    arr1<float, 2> ybr1, ybr2, dybr1, dybr2;
    arr1<float, 2> zbr1, zbr2, dzbr1, dzbr2;
};

// Checkerboards in vertical sections, each between the ends A and B given in
// degrees and within a band across the section.
struct ver_checkerboard_t {
    static constexpr int nprofmax = 10;  // sections held
    int nprof;                           // sections loaded
    arr1<float, nprofmax> fia, teta, fib, tetb;  // ends A and B: longitude, latitude (degrees)
    arr1<float, nprofmax> ybr1, ybr2;            // band of signed offsets across the section (km)
    // By section and phase: amplitude (percent); extent, cell and gap along
    // the section from A (km); the same in depth (km).
    arr2<float, nprofmax, 2> amp;
    arr2<float, nprofmax, 2> xbr1, xbr2, dxbr1, dxbr2;
    arr2<float, nprofmax, 2> zbr1, zbr2, dzbr1, dzbr2;
};

// Bodies outlined in map view, each within a depth range.
struct free_hor_an_t {
    static constexpr int nanmax = 40;    // bodies held
    static constexpr int nnodmax = 400;  // outline vertices, the closing one included
    int nan;                             // bodies loaded
    outline_table<nanmax, nnodmax> anom;  // vertices: x, y (km, local frame)
    arr1<float, nanmax> val_p, val_s;     // anomaly of the body (percent)
    arr1<float, nanmax> zan1, zan2;       // depth range (km, either order)
    arr1<int, nanmax> nnod;               // vertices, the closing one (= the first) included
};

// Bodies outlined in vertical sections (synthetic kind 3 and the initial
// model), each within a band across its section.
struct free_vert_an_t {
    static constexpr int nanmax = 40;
    static constexpr int nnodmax = 400;
    static constexpr float no_value = 900.0f;  // percent; a value beyond it in magnitude: no anomaly for that phase
    int nan;
    outline_table<nanmax, nnodmax> anom;  // vertices: distance along the section from A, depth (km)
    arr1<float, nanmax> val_p, val_s;     // anomaly (percent); |value| > 900: none for that phase
    arr1<float, nanmax> yan1, yan2;       // band of signed offsets across the section (km, either order)
    arr1<int, nanmax> nnod;
    arr1<float, nanmax> xa0, ya0, xb0, yb0;  // section ends A and B (km, local frame)
};

extern code_anomaly_t code_anomaly;
extern hor_checkerboard_t hor_checkerboard;
extern ver_checkerboard_t ver_checkerboard;
extern free_hor_an_t free_hor_an;
extern free_vert_an_t free_vert_an;

// Puts the five records back to zero (tests; programs start so).
void reset_anomaly_records();

// Position of the point (x, y) relative to the section from A = (xa, ya) to
// B = (xb, yb), all km in the local frame: the distance along the section
// from A and the signed offset across it, positive to the left of A to B.
// False (and nothing set) when A and B coincide.
bool profile_frame(float x, float y, float xa, float ya, float xb, float yb, float& along, float& across);

// Checkerboard axis rule: the period k (1..kmax) of coordinate u on an axis
// starting at s1 with period d and cell length d1 is the first k for which
// (u - u1)(u - u2) <= 0 with u1 = s1 + (k-1)d, u2 = s1 + kd in single
// precision (a point on a period border takes the lower period); kmax when
// none does.  Returns k, or 0 when u lies in the gap of its period
// (u >= u1 + d1).  The period d must be positive.
int board_cell(float u, float s1, float d, float d1, int kmax);

// The evaluators: percent anomaly of phase ips (1 P, 2 S) at the point
// (x, y) of the local frame with frame z (km); 0 where nothing applies.
float anomaly(float xxx, float yyy, float zzz, int ips);  // the pattern of code_anomaly
float dv_board(float xx, float yy, float zz, int ips);    // kind 1
float hor_anom(float xxx, float yyy, float zzz, int ips); // kind 2; the last body holding the point decides
float vert_anom(float xx, float yy, float zzz, int ips);  // kind 3 and the initial model
float vert_brd(float xx, float yy, float zzz, int ips);   // kind 4; ends converted about center.fi0, tet0

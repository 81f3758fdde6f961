// Readers of the synthetic anomaly model (anomaly.dat with the outlines of
// forms/<fig>.bln and the optional forms/scaling.dat) and of the initial
// model (ini_model.dat), filling the records of anomalies.hpp.  Paths are
// ../../DATA/<ar>/<md>/..., the 8-character names used as they stand.
//
// Besides read errors, the readers stop with a message on: a missing
// anomaly.dat or outline file (never created); more bodies, outline points
// or sections than the records hold; an outline without extent in a
// coordinate that is fitted or scaled; a section whose ends coincide; a
// checkerboard period that is not positive or an extent that ends below its
// start; and, in the synthetic model, an anomaly of -100 percent or less,
// which would give a velocity of zero or less.
#pragma once

#include <string>

// Fitting box of an outline: first coordinate from xpmin to xpmax, second
// from pmin to pmax (km); no fitting when xpmin and xpmax differ by less
// than no_box_km.
struct outline_box {
    static constexpr float no_box_km = 1e-6f;
    float xpmin = 0.0f, xpmax = 0.0f, pmin = 0.0f, pmax = 0.0f;
};

// Reads the kind of ../../DATA/<ar>/<md>/anomaly.dat into code_anomaly,
// prints " ar=" ... "   kod of anom.=" ... and, for kinds 1 to 4, the kind's
// line, then calls that kind's reader.
void read_anom(const std::string& ar, const std::string& md);
// Kind 1: the 3-D checkerboard into hor_checkerboard; prints the amplitudes.
void prep_board_dv(const std::string& ar, const std::string& md);
// Kind 2: bodies outlined in map view into free_hor_an; vertices taken as
// degrees and converted about center.fi0, tet0 when key_ft1_xy2 = 1.
void read_hor_an(const std::string& ar, const std::string& md);
// Kind 3: bodies outlined in vertical sections into free_vert_an; section
// ends converted from degrees when key_ft1_xy2 = 1.
void read_vert_an(const std::string& ar, const std::string& md);
// Kind 4: checkerboards in vertical sections into ver_checkerboard (ends
// kept in degrees; vert_brd converts them).
void read_vert_brd(const std::string& ar, const std::string& md);
// The initial model: bodies of the optional ../../DATA/<ar>/<md>/ini_model.dat
// into free_vert_an; section ends always in degrees, converted about the
// centre held at the call.  No file or an empty one: no bodies.
void read_ini_model(const std::string& ar, const std::string& md);

// Name of the outline file of a body: the outline name cut or padded with
// blanks to five characters, in the model's folder forms.
std::string outline_path(const std::string& ar, const std::string& md, const std::string& fig);

// Reads one outline file and fits it into the box: without a box the points
// (a, b) are kept, or taken as (a, -b) when negate_without_box (section
// outlines drawn with negative depths); with a box a linear map of the
// points' extent onto it, second coordinate not negated.  The outline is
// closed with its first vertex.  Fills pv, qv (vertices 0..n-1) and n;
// capacity is the largest vertex count the caller holds.
void read_outline(const std::string& path, const outline_box& box, bool negate_without_box, float* pv, float* qv,
                  int capacity, int& n);

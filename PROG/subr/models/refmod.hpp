// The one-dimensional reference model: P and S velocity as a function of
// depth, constant above the first and below the last depth record and linear
// in between; a depth given twice in a row is a velocity jump.
#pragma once

#include <string>

#include "platform/arrays.hpp"

struct refmod_t {
    static constexpr int nrefmax = 600;  // depth records held
    int nrefmod;                         // depth records loaded; 0 = no model
    arr1<float, nrefmax> zref;           // depth of each record (km), not decreasing
    // Velocity (km/s) per depth record and phase: vref(i, ips), ips 1 P, 2 S.
    struct table {
        float v[2][nrefmax]{};
        float& operator()(int i, int ips) { return v[ips - 1][i - 1]; }
        const float& operator()(int i, int ips) const { return v[ips - 1][i - 1]; }
    } vref;
};

extern refmod_t refmod;

// Empties the model (tests; programs start empty).
void reset_refmod();

// Reads ../../DATA/<ar>/<md>/data/refmod.dat when general.key_1ref_2syn is 1,
// data/ref_syn.dat otherwise, into refmod, replacing what was there.  A
// missing or empty file, or one with only the Vp/Vs record, loads no model.
// Depths that decrease, more than 600 depth records, or a depth record with
// fewer than three values stop the program with a message; an unreadable
// value is a read error.
void read_vref(const std::string& ar, const std::string& md);
// The same from the given file.
void read_vref_from(const std::string& path);
// read_vref_from, and a stop naming the file when it loads no model (the
// file is missing, empty or holds the Vp/Vs record alone): for a model that
// must be whole before it is copied or used.
void read_required_vref_from(const std::string& path);
// read_vref for a program that may run on its own before the driver has
// copied the starting model into data/: a missing file stops the program with
// its path and the copy that the driver makes before its first stage
// (<md>/ref_start.dat, or <md>/ref_syn.dat for the synthetic model); a file
// that loads no model stops as in read_required_vref_from.
void read_vref_of_data_set(const std::string& ar, const std::string& md, const std::string& program);

// Reference velocity (km/s) of phase ips at depth z (km below the sphere).
// Stops the program when no model is loaded, naming the file last read.
float vrefmod(float z, int ips);
// vrefmod at the n depths z[k] into v[k] (v may be z): the same values, the
// interval of one depth kept for the next (depths along a ray change little).
void vrefmod_many(const float* z, int n, int ips, float* v);

// Synthetic travel times: every pick of a set of events traced as a bent ray
// through the test model (key_1ref_2syn = 2), with noise added, written in
// the pick catalogue's layout with a date line in every event.  The rays are
// independent and are traced on all cores a block of events at a time; the
// noise is drawn afterwards in pick order, so that for a given generator
// the synthetic picks and the console do not depend on the number of
// threads.
#pragma once

#include <string>
#include <vector>

#include "catalogue/catalogue.hpp"
#include "catalogue/event_rays.hpp"
#include "synthetic/noise.hpp"

struct synthetic_pick {
    int ips = 0;          // 1 P, 2 S
    int ist = 0;          // station number (record of the station list)
    float resid = 0.0f;   // observed minus reference time of a located model (s); 0 from a catalogue
    float tout = 0.0f;    // traced time, then with its noise (s)
};

struct synthetic_event {
    float fi = 0.0f, tet = 0.0f;        // longitude, latitude of the output header (degrees)
    float x = 0.0f, y = 0.0f;           // source in the local frame (km)
    float depth = 0.0f;                 // source depth, used as the ray's frame z (km)
    event_date date;
    std::vector<synthetic_pick> picks;
};

// The events of a pick catalogue: (x, y) from sfdec of the epicentre at
// depth 0 about the area centre, the depth as read.
std::vector<synthetic_event> events_from_catalogue(const catalogue& c);

// The events of a located model's event ray file: (fi, tet) from decsf of
// (x, y) at depth 0, the header's depth as the depth, and the residual
// tobs - tref of every pick.  A phase other than 1 or 2 or a station
// outside 1..nst stops with a message naming the event, the pick and the
// file.
std::vector<synthetic_event> events_from_located(const std::vector<ray_event>& evs, const std::string& path, int nst);

// Counters of the run, as the console lines show them.
struct synthetic_counts {
    int nzt = 0;        // events
    int nray = 0;       // picks
    int np = 0, ns = 0; // P and S picks
    float dd = 0.0f;    // sum of the absolute noise (s)
};

// The progress line after every tenth event: " nzt= .. np= .. ns= .. er=" the
// mean absolute noise so far (0 before the first pick).
std::string synthetic_progress_line(const synthetic_counts& c);

// Traces every pick from (x, y, depth) of its event to its station
// (station_coord: x, y and depth) with trace_bending, adds the noise of
// kod_noise (1: our_noise from gen; 2: red_ps of the phase times the
// residual; else none) in pick order, prints the progress line after every
// tenth event and returns the text of the synthetic catalogue.  The test
// model, the stations and the noise settings must be loaded.
std::string synthetic_catalogue(std::vector<synthetic_event>& evs, int kod_noise, noise_generator& gen,
                                synthetic_counts& counts);

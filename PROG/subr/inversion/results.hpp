// Files of the inversion's results, text of blank-separated values, one
// record per line (data/ of the model):
//   vel_p_<it><gr>.dat, vel_s_<it><gr>.dat: per parameter, in parameter
//     order, the accumulated anomaly (km/s) and the reference velocity
//     (km/s) of the node;
//   stcor_p_<it><gr>.dat, stcor_s_<it><gr>.dat: per station number 1..nstat
//     the station correction (s) of the phase, 0 without data;
//   ztcor_<it><gr>.dat: per event dx, dy, dz (km) and dt (s).
// Writers and readers of the three layouts.  The readers of the corrections
// average over the grid orientations, as the relocation applies them.
#pragma once

#include <string>
#include <vector>

struct node_anomaly {
    float dv = 0.0f;    // accumulated anomaly (km/s)
    float vref = 0.0f;  // reference velocity (km/s)
};

void write_node_anomalies(const std::string& path, const std::vector<node_anomaly>& a);
// Reads the first count records.  A missing file stops the program as a
// missing input, a file with fewer records is a read error; with exact set,
// a file with more records is refused too (it belongs to another node grid).
std::vector<node_anomaly> read_node_anomalies(const std::string& path, int count, bool exact);

void write_station_corrections(const std::string& path, const std::vector<float>& cor);

struct source_correction {
    float dx = 0.0f, dy = 0.0f, dz = 0.0f;  // km
    float dt = 0.0f;                        // s
};

void write_source_corrections(const std::string& path, const std::vector<source_correction>& cor);

// Station corrections (s) of phase ips of iteration it, averaged over the
// orientations 1..nornt: one value per station, nst stations.  A missing or
// short file adds nothing for the stations it lacks (the S file of a data
// set without S rays is absent).
std::vector<float> read_station_corrections(const std::string& ar, const std::string& md, int it, int nornt,
                                            int nst, int ips);
// Source corrections of iteration it averaged over the orientations, one per
// event; every orientation's file must exist and hold a record for each of
// the nevents events.
std::vector<source_correction> read_source_corrections(const std::string& ar, const std::string& md, int it,
                                                       int nornt, size_t nevents);

// The correction files of an inversion, one set per iteration it and grid
// orientation gr, read by the relocation of the next iteration:
//   data/stcor_p_<it><gr>.dat, data/stcor_s_<it><gr>.dat: one record per
//     station in station order, the P or S station correction (s);
//   data/ztcor_<it><gr>.dat: one record per event in event order, the source
//     corrections dx, dy, dz (km, local frame) and dt (s, origin time).
// Free format; the one writer and the one reader of the layouts.
#pragma once

#include <string>
#include <vector>

struct source_correction {
    float dx = 0.0f, dy = 0.0f, dz = 0.0f;  // km
    float dt = 0.0f;                        // s
};

std::string station_corrections_text(const std::vector<float>& cor);
std::string source_corrections_text(const std::vector<source_correction>& cor);

// The station corrections of one phase (ips 1 P, 2 S) of iteration it,
// summed over the orientations 1 .. nornt and divided by nornt: one value
// per station (nst).  A file that is missing or ends early adds only the
// records it has (a data set without S rays has no S file).  With nornt 0
// the mean over no orientation is 0 for every station.
std::vector<float> read_mean_station_corrections(const std::string& ar, const std::string& md, int it, int nornt,
                                                 int nst, int ips);
// The source corrections of iteration it averaged over the orientations
// 1 .. nornt, one per event (nevents).  Every orientation's file must exist
// (" file <path> does not exist") and hold a record for every event (a read
// error naming the file and the event otherwise).  With nornt 0 every
// correction is 0.
std::vector<source_correction> read_mean_source_corrections(const std::string& ar, const std::string& md, int it,
                                                            int nornt, size_t nevents);

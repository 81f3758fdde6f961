// One iteration's relocation of every event, around relocate_event
// (relocation.hpp): the stations and start points in the frame, the
// corrections of the last inversion applied, the events relocated on all
// cores and taken in file order, and the iteration's outputs formatted.
#pragma once

#include <string>
#include <vector>

#include "catalogue/catalogue.hpp"
#include "catalogue/event_rays.hpp"
#include "inversion/corrections.hpp"
#include "location/relocation.hpp"

class ray_path_writer;

// Stations of data/stat_xy.dat (x, y, depth) as the relocation uses them:
// x, y and frame z (flat_sph with key_flat1).
reloc_stations relocation_stations(const std::vector<station>& stat_xy);

// Stops, naming the event, the file and the station list, at the first pick
// whose station number is not in the list of nst stations.
void check_pick_stations(const std::vector<ray_event>& events, int nst, const std::string& rays_path,
                         const std::string& stations_path);

// The corrections the relocation starts from: per phase (0 P, 1 S) one value
// per station, and one source correction per event.
struct relocation_corrections {
    std::vector<float> station[2];
    std::vector<source_correction> source;
};

// The texts and counts of one iteration's relocation.
struct relocation_result {
    std::string rays, resid, srces;  // event ray, residual and source files
    std::string dt_p, dt_s;          // residual against distance, P and S
    ray_counts counts;               // rays written per phase
    int nzt = 0, nray = 0;           // events and picks
    int nempty = 0;                  // events without picks, written unchanged
};

// Relocates every event from its position minus its source correction,
// with the corrections removed from its observed times; writes each pick's
// ray path to paths and, every locate.ifreq events, the progress lines.
// Outputs and console are the same on any number of threads.
relocation_result relocate_events(const reloc_stations& st, const std::vector<ray_event>& events,
                                  const relocation_corrections& cor, ray_path_writer& paths);

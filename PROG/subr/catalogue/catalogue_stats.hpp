// Statistics of a pick catalogue for the preparation of a new area, and the
// starting main parameter file derived from them.
//
// Longitudes: every event and station longitude is wrapped about one common
// reference (the first event's longitude), so that a catalogue across the
// 180th meridian has an extent of its true width; means are brought back into
// -180..180 for the reports.  Ray coverage: the straight line from event to
// station in the longitude-latitude plane is sampled at the centres of equal
// steps of about ds0 degrees, each sample adding its step to the cell that
// holds it.  Everything is single precision.
#pragma once

#include <string>
#include <vector>

#include "catalogue/catalogue.hpp"

// Longitude f moved by 360 degrees once when it lies more than 180 degrees
// from ref.
float wrap_longitude(float f, float ref);
// Longitude brought into -180..180 by one turn of 360 degrees.
float into_pm180(float f);

// What one pass over the catalogue and the stations in use tells.
struct catalogue_summary {
    int nst = 0;                 // stations in the list
    long nline = 0;              // event header and pick lines read
    int nsrc = 0, nray = 0;      // events, picks
    int np = 0, ns = 0;          // P picks, S picks
    std::vector<int> kodst2;     // station numbers in use, in order of first use
    float fref = 0.0f;           // longitude reference of the wrap (degrees)
    // Extent of events and stations in use, wrapped longitudes (degrees).
    float fmin = 9999999.0f, fmax = -9999999.0f, tmin = 9999999.0f, tmax = -9999999.0f;
    float faver = 0.0f, taver = 0.0f;  // centre of the station network, -180..180
    float fztav = 0.0f, tztav = 0.0f;  // mean source point, -180..180
    float faver_w = 0.0f;              // the network centre's longitude in the wrapped frame
};

// Counts, stations in use, extent and means of a catalogue read whole.  The
// means of an empty catalogue, or of one whose picks name no station, are 0.
catalogue_summary summarise_catalogue(const catalogue& c, const std::vector<station>& st);

// The 10 lines of the report data_info.txt, as printed on the console.
std::vector<std::string> report_lines(const catalogue_summary& s);

// The point list stat_actual.dat: one record per station in use, in order of
// first use, with its longitude wrapped about s.fref, latitude and depth.
std::string stations_in_use_text(const catalogue_summary& s, const std::vector<station>& st);

// Picks that no chain program can use as they stand, found in a catalogue
// read whole: a second pick of one phase at one station in an event, a
// travel time of 0 or less, an event without picks, and an apparent
// velocity (hypocentral distance from the catalogue position over the
// travel time) outside apparent_velocity_min..apparent_velocity_max.
// Each kind is counted, with its first pick_check_examples cases.
// Slowest average velocity of a whole local ray: below the S velocity of
// all but loose sediments; slower picks hint at a wrong station or origin
// time.
constexpr float apparent_velocity_min = 1.0f;  // km/s
// Fastest: above the P velocity of the uppermost mantle (about 8.5 km/s),
// with room for a catalogue position some km off near a station.
constexpr float apparent_velocity_max = 10.0f;  // km/s
constexpr int pick_check_examples = 5;
enum pick_fault_kind { second_pick, non_positive_time, no_picks, odd_velocity, pick_fault_kinds };
struct pick_faults {
    int count[pick_fault_kinds] = {0, 0, 0, 0};
    std::vector<std::string> examples[pick_fault_kinds];  // "event at line .., pick at line .." and the like
};
pick_faults check_picks(const catalogue& c, const std::vector<station>& st);
// Whether the chain leaves pick k (from 0) of an event out: non_positive_time
// for a travel time of 0 or less, second_pick when an earlier pick of the
// event with a positive time has its phase and station; pick_fault_kinds when
// the pick is usable.
pick_fault_kind unusable_pick(const catalogue_event& ev, size_t k);
// The report of the faults: one line per kind with its count and what the
// chain does with such picks, each followed by its examples.
std::vector<std::string> pick_fault_lines(const pick_faults& f, const std::string& rays_name);

// Width in pixels of the catalogue map whose height is height pixels: the
// extent's aspect ratio with the longitude shortened by cos(latitude),
// truncated; kept to 1..max_map_width.
constexpr int max_map_width = 7000;  // pixels: ten map heights; wider is a line, not a map
int map_width_pixels(float fmin, float fmax, float tmin, float tmax, float taver, int height);

// Straight-ray coverage grid: nstep x nstep cells over the extent, cell
// (i, j) holding longitudes fmin + (i-1)*dfpl .. fmin + i*dfpl and latitudes
// tmin + (j-1)*dtpl .. tmin + j*dtpl, both ends included.
struct coverage_grid {
    int nstep = 0;
    float fmin = 0.0f, tmin = 0.0f;
    float dfpl = 0.0f, dtpl = 0.0f;  // cell sizes (degrees)
    float ds0 = 0.0f;                // sampling step along a line (degrees)
    std::vector<float> cell;         // ray length per cell (degrees), (i, j) at (j-1)*nstep + i-1
    float& at(int i, int j) { return cell[static_cast<size_t>((j - 1) * nstep + i - 1)]; }
    float at(int i, int j) const { return cell[static_cast<size_t>((j - 1) * nstep + i - 1)]; }
};
coverage_grid make_coverage_grid(int nstep, float fmin, float fmax, float tmin, float tmax);
// Adds the straight line from (f1, t1) to (f2, t2): n = d/ds0 samples,
// truncated, at the centres of n equal steps; a sample on a cell border goes
// to the lower cell, one outside the grid adds nothing.
void add_straight_line(coverage_grid& g, float f1, float t1, float f2, float t2);

// Minimum number of picks per event: the first k from nkrmin upward whose
// picks in events of at most k picks exceed percmin percent of all picks,
// else nkrmax + 1.  histo[k] is the number of events with exactly k picks
// (index 0 unused); each tested k is printed as " i=" k " hcur=" .. and the
// threshold.
int min_pick_count(const std::vector<int>& histo, int nkrmax, float percmin, int nkrmin);

// Edges of the part of the grid that leaves less than porog of the ray
// length outside on each side: whole columns and rows summed from each side
// inward up to the first at which the sum reaches porog.  The west edge is
// fmin + (iw-1)*dfpl, the east edge fmin + ie*dfpl, and likewise south and
// north; each is printed as it is found, beside the extent's own edge
// (fmax, tmax are the extent's east and north edges).
struct area_edges {
    float fmin1, fmax1, tmin1, tmax1;
};
area_edges cut_area(const coverage_grid& g, float porog, float fmax, float tmax);

// What the starting parameter file is made from.
struct template_input {
    int nsmap = 1, nspar = 1;    // map steps across the study area; divisor of the node distance
    int nsrc = 0;                // events
    int nkr_lim = 0;             // minimum pick count
    float ray_max = 0.0f;        // largest epicentral distance (km)
    float ray_aver = 0.0f;       // mean epicentral distance (km)
    float zzt_max = 0.0f;        // largest event depth (km)
    float fmin1 = 0, fmax1 = 0, tmin1 = 0, tmax1 = 0;      // study area (degrees)
    float fmin11 = 0, fmax11 = 0, tmin11 = 0, tmax11 = 0;  // core area (degrees)
    float fi0 = 0, tet0 = 0;     // area centre (degrees)
};

// Every value that the starting parameter file writes.
struct param_template {
    float fi0, tet0, area_width;     // centre (degrees); study-area width picks the centre's decimals
    float size1, ds_grid;            // grid half-size and spacing (km)
    float z_grid, dz_grid;           // grid depth and spacing (km)
    int nkr_lim, nprint;
    int nit_loc;                     // location stages
    float steploc[3], resloc[3];     // grid step (km) and residual limit (s) per stage
    float ds_integr, segm_min, bend_min, bend_max;  // bending settings (km)
    float dstep, zzz, ddd;           // reference table: distance step, depth and distance limits (km)
    bool far_table;                  // ray_max > 200 km: the coarser depth intervals
    float zmap1, zmap2;              // map depths (km)
    float fmap1, fmap2, dfmap, tmap1, tmap2, dtmap;  // map window about the centre (degrees)
    float dspar;                     // node distance and section band (km)
    float sec_f1, sec_t1, sec_f2, sec_t2;  // core-area corners of the sections (degrees)
    float ds, zup, zver, smark;      // section step, depth range, marks (km)
    int npix_t;                      // map height (pixels), width 600
    float tick;                      // map ticks (degrees)
    float stick;                     // section ticks (km)
};

// x rounded to a multiple of s: x - r + s/2 with r the remainder of
// (x + s/2)/s, quotient truncated; the nearest multiple, halves up, for x >= 0.
float round_to_step(float x, float s);

// The values of the starting parameter file, by the fixed rules; prints the
// console lines of the derivation.  Steps that the rules would round to zero
// are kept positive.
param_template derive_template(const template_input& in);

// The text of MAJOR_PARAM.DAT for these values, record by record.
std::string param_template_text(const param_template& p);

// A real in a fixed field (Fw.d) written with as many more decimals as it
// takes for a positive value not to read back as zero.
std::string positive_field(float v, int width, int decimals);

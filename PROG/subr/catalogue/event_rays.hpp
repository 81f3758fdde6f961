// Event ray files (data/rays<it>.dat): per event a header of x, y (local
// frame, km), depth (km) and pick count, the date line in the catalogue's
// columns, then one line per pick with phase, station, observed time counted
// from the origin time and computed time (s).  The one reader and writer of
// the layout.
#pragma once

#include <concepts>
#include <string>
#include <vector>

#include "catalogue/catalogue.hpp"
#include "io/run_context.hpp"
#include "rays/ray_paths.hpp"

struct ray_pick {
    int ips = 0;        // 1 P, 2 S
    int ist = 0;        // station number (record of data/stat_xy.dat)
    float tobs = 0.0f;  // observed time from the origin time (s)
    float tref = 0.0f;  // computed time (s)
};

struct ray_event {
    float xtrue = 0.0f, ytrue = 0.0f, ztrue = 0.0f;  // true source (km), from a true-position line
    float x = 0.0f, y = 0.0f;  // local frame (km)
    float depth = 0.0f;        // km below the sphere
    event_date date;
    std::vector<ray_pick> picks;
    long line = 0;  // file line of the header
};

// Reads a whole event ray file; the end of the file is allowed only where a
// header would begin.  A phase other than 1 or 2, a station number outside
// 1..nst (the stations of data/stat_xy.dat) and a date line out of range are
// refused with the file and the line.  A missing file stops the program
// with " file <path> does not exist" when must_exist, else reads as empty.
// With true_lines every event begins with a true-position line (x, y, z of
// the true source, key_true1 = 1), read into the event.  With strict_dates
// a line that is not a date line is a read error that also names the event.
std::vector<ray_event> read_event_rays(const std::string& path, int nst, bool must_exist, bool true_lines = false,
                                       bool strict_dates = false);
// A flag where the station count belongs would be taken for a count of 1
// station: such a call does not compile.
template <class B>
    requires std::same_as<B, bool>
std::vector<ray_event> read_event_rays(const std::string& path, B nst, bool must_exist = true, bool true_lines = false,
                                       bool strict_dates = false) = delete;
// Station count for a reader that never uses a station number as an index
// (the misfit report and the ray coverage use phases, times and paths only)
// or that checks the numbers against its own station list with a message of
// its own: any positive station number is taken.
constexpr int stations_not_indexed = 2147483647;

// Refuses a pick whose station number is outside 1 .. nstations, naming
// rays_path and the event's line.
void check_pick_stations(const std::vector<ray_event>& events, size_t nstations, const std::string& rays_path);

// The points that the path of every pick must join, in file order (see
// ray_paths_mismatch): the event's position and the station's of stations
// (data/stat_xy.dat), each turned into the frame z by flat_sph with
// key_flat1, as the relocation turns them before it traces.  A station
// number outside the list is refused naming rays_path and the event's line.
std::vector<path_ends> pick_path_ends(const std::vector<ray_event>& events, const std::vector<station>& stations,
                                      int key_flat1, const std::string& rays_path);
// The check that every reader of the ray path file of iteration rc.it makes
// before it reads the paths: the file must hold one path per pick of events
// (read from data/rays<it>.dat of rc's data set), each joining its event and
// its station (data/stat_xy.dat) within path_end_tolerance_km.  Another data
// set's file, or one of an earlier run, is refused (refuse_foreign_scratch,
// status 1) naming the file, the data set and the relocation that remakes it.
void require_own_ray_paths(const run_context& rc, const std::vector<ray_event>& events);

// Appends an event's header and date line, and a pick line, in the layout.
void append_event_header(std::string& out, float x, float y, float depth, int npicks, const event_date& date);
void append_ray_pick(std::string& out, int ips, int ist, float tobs, float tref);
// Appends the true-position line that begins an event when key_true1 = 1.
void append_true_position(std::string& out, float x, float y, float z);

// The ray count file data/numray<it>.dat beside the event ray file: one
// record of the numbers of P and S rays, blank-separated integers (0 for a
// phase without rays).
struct ray_counts {
    int p = 0, s = 0;
};
// The count of phase ips (1 P, 2 S).
inline int rays_of(const ray_counts& n, int ips) { return ips == 1 ? n.p : n.s; }
std::string ray_counts_text(const ray_counts& n);
// A missing file stops the program with " file <path> does not exist"; a
// negative count is a read error naming the file.
ray_counts read_ray_counts(const std::string& path);

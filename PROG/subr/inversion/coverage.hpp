// Ray coverage of the grid box of one orientation: the length of ray path
// (km) that falls into each cell, by the midpoint rule: each straight segment
// between two path nodes adds its whole length to the cell of its midpoint.
// The midpoint is turned into the rotated grid frame; x cells run from xlim1
// in steps of dxpl, depth cells from zlim1 in steps of dzpl, and y band iy is
// centred on ylim1 + iy·dypl.  A midpoint on the common end of two cells goes
// to the lower index.  Single precision, in the order of the formulas.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "inversion/node_grid_files.hpp"
#include "io/params.hpp"
#include "io/run_context.hpp"
#include "io/scratch_files.hpp"
#include "rays/ray_paths.hpp"

// Angle (degrees) of grid orientation igr of the parameter file; an
// orientation outside 1..nornt stops the program with a message (its angle
// does not exist).
float orientation_angle(int igr);

// Stops the program with a message when the grid box of the parameter file
// has no cell along one of its axes (a limit range shorter than half a cell).
void require_grid_cells(const grid_param_t& g);

// The box of one orientation and the cell search.
struct coverage_box {
    int nxpl = 0, nypl = 0, nzpl = 0;
    float xlim1 = 0, xlim2 = 0, dxpl = 0;
    float ylim1 = 0, ylim2 = 0, dypl = 0;
    float zlim1 = 0, zlim2 = 0, dzpl = 0;
    float sina = 0, cosa = 0;  // of the orientation angle

    coverage_box() = default;
    // The box of the grid parameters, rotated by angle_deg (degrees, turned
    // into radians by trigon.per).
    coverage_box(const grid_param_t& g, float angle_deg);

    // The cell (1-based) of a local-frame midpoint, false when the midpoint
    // is outside the accepted box or in no cell.  Direct index, with the
    // boundary products of the scan.
    bool locate(float mx, float my, float mz, int& ix, int& iy, int& iz) const;
    // The same by a forward scan of every band and cell (the definition;
    // kept for the tests that compare the two).
    bool locate_by_scan(float mx, float my, float mz, int& ix, int& iy, int& iz) const;
};

// The origin of the coverage file of orientation igr that coverage_count
// writes in iteration it of rc's data set, for read_coverage_file.
scratch_origin coverage_origin(const run_context& rc, int it, int igr);

// Adds the segments of a path of n nodes (x, y, z, km, local frame) to the
// coverage grid c of its phase.
void add_ray_coverage(const coverage_box& box, const ray_node* nodes, int n, ray_coverage& c);

// The same in two steps, so that the cells can be found on several threads
// and the lengths added in ray order in one: the cell (index into
// ray_coverage::km) and length of every segment of a path of n nodes (x, y,
// z after each other in xyz) that falls into a cell, in path order ...
struct coverage_step {
    std::uint32_t cell;  // ray_coverage::index of the cell (a grid box has far fewer than 2^32 cells)
    float ds;            // km
};
void coverage_steps(const coverage_box& box, const float* xyz, int n, std::vector<coverage_step>& steps);
// ... and their addition to c.
void add_coverage_steps(const std::vector<coverage_step>& steps, ray_coverage& c);

// The cells of a grid split into parts of neighbouring cells, so that the
// steps of many rays can be added on several threads, one part per thread
// at a time, each cell's sum still made in ray order: part_of(cell) =
// floor(cell · parts / cells), so the parts are ranges of whole cells, in
// cell order, of nearly equal size.  The part of each cell is kept in a
// table: a division per step would cost more than the grouping itself.
struct cell_parts {
    std::size_t cells = 1;  // cells of the grid
    std::size_t parts = 1;  // at most max_cell_parts
    std::vector<std::uint16_t> part;  // of each cell
    static constexpr std::size_t max_cell_parts = 65536;  // the parts a table entry can name
    cell_parts(std::size_t ncells, std::size_t nparts);
    std::size_t part_of(std::size_t cell) const { return part[cell]; }
};
// A path's steps grouped by part, in path order within each part.
struct grouped_steps {
    std::vector<coverage_step> steps;
    std::vector<std::uint32_t> begin;  // part q's steps are [begin[q], begin[q + 1])
};
// Groups the steps of g, in path order on entry, by part; scratch is a
// work buffer of the caller's (one per thread).
void group_steps(const cell_parts& split, grouped_steps& g, std::vector<coverage_step>& scratch);
// Adds to c the steps of g in part q.
void add_coverage_part(const grouped_steps& g, std::size_t q, ray_coverage& c);

/*
 * Samples every orientation's model at each point of a regular grid, combines the samples into one
 * weighted mean and writes the result as text. Control runs from average_volume through
 * orientation_mean to weighted_mean, with rows of the grid computed in parallel. The text
 * functions take a finished volume and depend on its values being stored level by level.
 */
#include "inversion/volume.hpp"

#include <algorithm>

#include "core/parallel.hpp"
#include "io/console.hpp"
#include "io/text_io.hpp"

// Anomalies 2 and 4 with weights 0.3 and 0.1 give 1.0 / 0.4 = 2.5. Weights of 0.1 and 0.05 sum to
// 0.15, which gives 0. The strict comparison also yields 0 for no orientations, without dividing.
float weighted_mean(const float* dv, const float* w, int n) {
    float dvan = 0.0f, vvv = 0.0f;
    for (int k = 0; k < n; ++k) {
        dvan += w[k] * dv[k];
        vvv += w[k];
    }
    return vvv > w_limit ? dvan / vvv : 0.0f;
}

float orientation_mean(const std::vector<grid_t>& models, float x, float y, float z, float smaxx) {
    constexpr int max_orientations = 9;  // one-digit orientation numbers
    // The fixed arrays spare an allocation at each grid point, and they limit models to nine
    // entries.
    float dv[max_orientations], w[max_orientations];
    const int n = static_cast<int>(models.size());
    for (int k = 0; k < n; ++k) dv_1_gr_xyz_v(models[static_cast<size_t>(k)], x, y, z, smaxx, dv[k], w[k]);
    return weighted_mean(dv, w, n);
}

dv_volume average_volume(const std::vector<grid_t>& models, float xlim1, int nxpl, float dxpl, float ylim1, int nypl,
                         float dypl, float zlim1, int nzpl, float dzpl, float smaxx) {
    dv_volume v;
    // nxpl counts steps, so there is one more node than that: 100 steps of 1 km from -50 give 101
    // nodes, the last at 50. The same holds for y and z.
    v.x1 = xlim1, v.nx = nxpl + 1, v.dx = dxpl;
    v.y1 = ylim1, v.ny = nypl + 1, v.dy = dypl;
    v.z1 = zlim1, v.nz = nzpl + 1, v.dz = dzpl;
    v.dv.assign(static_cast<size_t>(v.nx) * static_cast<size_t>(v.ny) * static_cast<size_t>(v.nz), 0.0f);
    // Every point is independent: one job per depth level and row of y.
    const size_t rows = static_cast<size_t>(v.nz) * static_cast<size_t>(v.ny);
    // The job number splits into level and row: with ny = 11, job 25 is level 2, row 3. Each job
    // writes only its own row, so no locking is needed.
    parallel_for(rows, [&](size_t r) {
        const int iz = static_cast<int>(r / static_cast<size_t>(v.ny));
        const int iy = static_cast<int>(r % static_cast<size_t>(v.ny));
        // Coordinates come from the index rather than from repeated addition, so rounding does not
        // build up and does not depend on which thread runs the row.
        const float z = zlim1 + static_cast<float>(iz) * dzpl;
        const float y = ylim1 + static_cast<float>(iy) * dypl;
        for (int ix = 0; ix < v.nx; ++ix) {
            const float x = xlim1 + static_cast<float>(ix) * dxpl;
            v.at(ix, iy, iz) = orientation_mean(models, x, y, z, smaxx);
        }
    });
    return v;
}

std::string volume_text(const dv_volume& v) {
    std::string s = free_line(v.x1, v.nx, v.dx) + "\n" + free_line(v.y1, v.ny, v.dy) + "\n" +
                    free_line(v.z1, v.nz, v.dz) + "\n";
    const size_t level = static_cast<size_t>(v.nx) * static_cast<size_t>(v.ny);
    for (int iz = 0; iz < v.nz; ++iz) {
        for (size_t i = 0; i < level; ++i) s += free_line(v.dv[static_cast<size_t>(iz) * level + i]);
        s += "\n";
    }
    return s;
}

void write_volume_text(const std::string& path, const dv_volume& v) { write_text_file(path, volume_text(v)); }

// iz must lie in 0..nz-1 and the level must hold at least one value. The header gives the counts,
// the x and y ranges and the value range, the last taken from this level alone.
std::string volume_level_grid_text(const dv_volume& v, int iz) {
    const size_t level = static_cast<size_t>(v.nx) * static_cast<size_t>(v.ny);
    const float* d = v.dv.data() + static_cast<size_t>(iz) * level;
    const auto [lo, hi] = std::minmax_element(d, d + level);
    std::string s = "DSAA\n" + free_line(v.nx, v.ny) + "\n" +
                    free_line(v.x1, v.x1 + static_cast<float>(v.nx - 1) * v.dx) + "\n" +
                    free_line(v.y1, v.y1 + static_cast<float>(v.ny - 1) * v.dy) + "\n" + free_line(*lo, *hi) + "\n";
    // Rows run from the smallest y upward, the order a Surfer ASCII grid expects.
    for (int iy = 0; iy < v.ny; ++iy) {
        for (int ix = 0; ix < v.nx; ++ix) s += free_line(v.at(ix, iy, iz));
        s += "\n";
    }
    return s;
}

void write_volume_level_grid(const std::string& path, const dv_volume& v, int iz) {
    write_text_file(path, volume_level_grid_text(v, iz));
}

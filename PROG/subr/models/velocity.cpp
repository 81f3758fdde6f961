// Velocity at a point: reference model at the point's depth with the
// initial model's bodies (percent of the reference) and the 3-D anomalies
// (km/s) added in this order, floored at 0.5 km/s; or the reference model at
// the frame z scaled by the synthetic pattern.
#include "models/velocity.hpp"

#include "models/anomalies.hpp"
#include "io/console.hpp"
#include "geometry/frame.hpp"
#include "models/model3d.hpp"
#include "io/params.hpp"
#include "io/program_end.hpp"
#include "models/refmod.hpp"

float velocity(float x, float y, float z, int ips) {
    const int key = general.key_1ref_2syn;
    if (key == 1) {
        const float depth = sph_flat(general.key_flat1, x, y, z);
        const float v_ref = vrefmod(depth, ips);
        // Without bodies or a 3-D model both anomalies are 0: skip the calls.
        const float apr = free_vert_an.nan > 0 ? vert_anom(x, y, z, ips) : 0.0f;
        const float dv = mod_3d.nxx != 0 ? anom_3d_xyz_lin_v(x, y, z, ips) : 0.0f;
        return real_velocity(v_ref, apr, dv);
    }
    if (key == 2) {
        // The frame z serves as the depth here, whatever key_flat1 says:
        // the synthetic programs pass event depths as z.
        const float v_ref = vrefmod(z, ips);
        const float dv = anomaly(x, y, z, ips);
        const float v = synthetic_velocity(v_ref, dv);
        // No lower bound here, but a velocity that is not positive would
        // give infinite or negative travel times downstream.
        if (!(v > 0.0f))
            stop_program(list_line(" velocity", v, " km/s of the synthetic model at x=", x, " y=", y, " z=", z,
                                   " ips=", ips, " is not positive"));
        return v;
    }
    stop_program(list_line("key_1ref_2syn = ", key));
}

void velocities(const float* x, const float* y, const float* z, int n, int ips, float* v) {
    if (general.key_1ref_2syn != 1) {
        for (int k = 0; k < n; ++k) v[k] = velocity(x[k], y[k], z[k], ips);
        return;
    }
    // The steps of velocity() over a chunk of points at a time: depths,
    // reference velocities, anomalies, then the composition.
    constexpr int chunk = 256;  // points per pass (stack buffers)
    const int key_flat1 = general.key_flat1;
    const bool bodies = free_vert_an.nan > 0;
    const bool model = mod_3d.nxx != 0;
    float dv[chunk];
    for (int k0 = 0; k0 < n; k0 += chunk) {
        const int m = n - k0 < chunk ? n - k0 : chunk;
        float* vk = v + k0;
        for (int k = 0; k < m; ++k) vk[k] = sph_flat(key_flat1, x[k0 + k], y[k0 + k], z[k0 + k]);
        vrefmod_many(vk, m, ips, vk);
        if (model) anom_3d_many(x + k0, y + k0, z + k0, m, ips, dv);
        for (int k = 0; k < m; ++k) {
            const float apr = bodies ? vert_anom(x[k0 + k], y[k0 + k], z[k0 + k], ips) : 0.0f;
            vk[k] = real_velocity(vk[k], apr, model ? dv[k] : 0.0f);
        }
    }
}

// Velocity at a point of the local frame: the one-dimensional reference
// model at the point's depth, plus the initial model's bodies (percent) and
// the previous iteration's three-dimensional anomalies (km/s), floored at
// 0.5 km/s; or, in the synthetic programs, the reference model scaled by the
// synthetic test pattern.  The innermost call of all ray tracing.
#pragma once

// Velocity in km/s of phase ips (1 P, 2 S) at the local-frame point (x, y)
// with frame z, all in km.  general.key_1ref_2syn chooses the model: 1 the
// reference model with anomalies, 2 the synthetic model.  Reads only shared
// records (refmod, mod_3d, the anomaly records) and allocates nothing, so it
// may be called from several threads once the models are loaded.
float velocity(float x, float y, float z, int ips);

// velocity at the n points (x[k], y[k], z[k]) into v[k]: the same values;
// for the real-data model the reference velocities and the 3-D anomalies
// are evaluated over many points in one pass, which lets the points'
// arithmetic overlap.  v must not overlap x, y or z.
void velocities(const float* x, const float* y, const float* z, int n, int ips, float* v);

// The two compositions, in their order of operations.  Real data: reference
// velocity v_ref (km/s), initial-model anomaly apr (percent of v_ref) and
// 3-D anomaly dv (km/s), floored at vel_min.  Synthetic: v_ref scaled by the
// pattern's anomaly dv (percent), without a floor.
inline constexpr float vel_min = 0.5f;  // km/s; lowest velocity of the real-data model
// Seismic waves travel through rock at less than about 14 km/s (P at the base
// of the mantle), so a reference velocity or an anomaly of larger magnitude
// than this belongs to no velocity model: the readers of node anomalies and
// of the three-dimensional model refuse it rather than carry it on.
inline constexpr float velocity_max = 20.0f;  // km/s
inline float real_velocity(float v_ref, float apr, float dv) {
    const float dv_apr = 0.01f * apr * v_ref;
    float v = (v_ref + dv) + dv_apr;
    if (!(v >= vel_min)) v = vel_min;  // written so that NaN fails the bound too
    return v;
}
inline float synthetic_velocity(float v_ref, float dv) { return (1.0f + 0.01f * dv) * v_ref; }

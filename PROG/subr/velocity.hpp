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

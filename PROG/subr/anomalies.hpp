// Anomaly patterns and bodies evaluated at a point of the local frame, in
// percent of the reference velocity.
#pragma once

// Anomaly in percent of phase ips (1 P, 2 S) at the local-frame point
// (xx, yy) with frame z zzz (km) from the bodies outlined in vertical
// sections (initial model, synthetic kind 3); 0 where there is none.
float vert_anom(float xx, float yy, float zzz, int ips);

// Anomaly in percent of phase ips of the synthetic test pattern at the
// local-frame point (x, y, z) (km); 0 when no pattern was loaded.
float anomaly(float x, float y, float z, int ips);

// Anomaly patterns and bodies.  Until the synthetic and initial models are
// read into their records, there is nothing to evaluate: both are 0.
#include "anomalies.hpp"

float vert_anom(float, float, float, int) { return 0.0f; }

float anomaly(float, float, float, int) { return 0.0f; }

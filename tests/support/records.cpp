/*
 * Resets the program-wide records by calling the reset function of each module that has one and
 * assigning fresh values to the records held as plain objects.
 */
#include "records.hpp"

#include "models/anomalies.hpp"
#include "figures/figure.hpp"
#include "location/location.hpp"
#include "models/model3d.hpp"
#include "models/node_model.hpp"
#include "io/params.hpp"
#include "models/refmod.hpp"
#include "rays/reftable.hpp"
#include "geometry/topo.hpp"

void reset_all_records() {
    reset_param_records();
    reset_refmod();
    reset_topo();
    reset_zlimit();
    reset_mod_3d();
    reset_picture_param();
    reset_anomaly_records();
    // A newly value-initialized object replaces the old one, so each member goes back to its
    // default.
    grid = grid_t{};
    reftable = reftable_t{};
    station_coord.clear();
}

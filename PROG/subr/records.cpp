/*
 * Clears shared global state between uses, through reset functions or by assigning empty objects.
 */
#include "records.hpp"

#include "anomalies.hpp"
#include "figure.hpp"
#include "location.hpp"
#include "model3d.hpp"
#include "node_model.hpp"
#include "params.hpp"
#include "refmod.hpp"
#include "reftable.hpp"
#include "topo.hpp"

void reset_all_records() {
    reset_param_records();
    reset_refmod();
    reset_topo();
    reset_zlimit();
    reset_mod_3d();
    reset_picture_param();
    reset_anomaly_records();
    grid = grid_t{};
    // Leaves zero levels, so prepare_ref must load a table before refmod_all is called again.
    reftable = reftable_t{};
    station_coord.clear();
}

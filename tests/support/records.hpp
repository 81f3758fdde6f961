// One call that puts every program-wide record back to its starting state.
// Programs start in that state; tests call it between cases, since many
// cases run in one process.
#pragma once

void reset_all_records();

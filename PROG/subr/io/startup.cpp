#include "io/startup.hpp"

#include "io/output_set.hpp"
#include "io/params.hpp"
#include "io/platform.hpp"
#include "io/run_lock.hpp"

run_context start_up(const startup_request& request) {
    // One run at a time: a second run stops before it writes anything.
    hold_run_lock();
    finish_interrupted_commit();
    const run_context rc = read_run_context(request.records);
    if (request.opening) request.opening(rc);
    if (request.params) read_param(rc.ar, rc.md);
    if (request.after_params) request.after_params(rc);
    if (request.folders)
        for (const std::string& f : request.folders(rc)) make_dirs(f);
    return rc;
}

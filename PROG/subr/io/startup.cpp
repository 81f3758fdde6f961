/*
 * Puts the opening steps of a run in a fixed order. The run lock is taken before the interrupted
 * commit is completed, so only the run that holds the lock touches that commit.
 */
#include "io/startup.hpp"

#include "io/commit_journal.hpp"
#include "io/params.hpp"
#include "io/platform.hpp"
#include "io/run_lock.hpp"

void begin_run(run_lock_use use) {
    // One run at a time: a second run stops before it writes anything.
    if (use == run_lock_use::with_children)
        hold_run_lock_for_children();
    else
        hold_run_lock();
    finish_interrupted_commit();
}

run_context start_up(const startup_request& request) {
    begin_run();
    const run_context rc = read_run_context(request.records);
    // An empty std::function throws when called, so each optional step is tested first.
    if (request.opening) request.opening(rc);
    if (request.params) read_param(rc.ar, rc.md);
    if (request.after_params) request.after_params(rc);
    if (request.folders)
        for (const std::string& f : request.folders(rc)) make_dirs(f);
    return rc;
}

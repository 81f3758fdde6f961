/*
 * Words the refusal of a scratch file that belongs to another data set: two helpers build the
 * phrases for the owner and the stage to rerun, and both refusals end in the same stop.
 */
#include "io/scratch_files.hpp"

#include "io/program_end.hpp"

std::string data_set_name(const run_context& rc, bool with_orientation) {
    std::string s = rc.ar + " / " + rc.md + ", iteration " + std::to_string(rc.it);
    if (with_orientation) s += ", orientation " + std::to_string(rc.igr);
    return s;
}

std::string chain_stage(const std::string& program, const std::string& what, int it, int igr) {
    std::string s = program + " (" + what + ") of iteration " + std::to_string(it);
    // Orientation 0 means none here and is left out, whereas data_set_name prints a 0 when its
    // flag asks for one.
    if (igr > 0) s += ", orientation " + std::to_string(igr);
    return s;
}

void refuse_foreign_scratch(const std::string& path, const std::string& data_set, const std::string& why,
                            const std::string& remade_by) {
    stop_program(" file " + path + " does not belong to the data set " + data_set + " of " + run_context_path + ":\n " +
                 why + "\n run " + remade_by + " again to remake it");
}

void refuse_foreign_scratch(const std::string& path, const scratch_origin& origin, const std::string& why) {
    // The reason goes between the two phrases of origin; all are strings, so a swapped order would
    // still compile.
    refuse_foreign_scratch(path, origin.data_set, why, origin.remade_by);
}

/*
 * Loads the synthetic test model into shared records and samples it as a percent anomaly and an
 * absolute velocity. The sampling functions read what load_test_model fills, so loading comes
 * first. The reference model is loaded from the model's own folder, so sampling does not wait for
 * the copy in the data folder to be committed.
 */
#include "synthetic/test_model.hpp"

#include <cmath>

#include "geometry/frame.hpp"
#include "geometry/topo.hpp"
#include "io/console.hpp"
#include "io/output_set.hpp"
#include "io/params.hpp"
#include "io/paths.hpp"
#include "io/platform.hpp"
#include "io/program_end.hpp"
#include "io/temporary_files.hpp"
#include "models/anomalies.hpp"
#include "models/anomaly_model.hpp"
#include "models/refmod.hpp"
#include "models/velocity.hpp"

namespace {
// A node value of this magnitude or more is a no-data mark, not a velocity.
constexpr float no_data_magnitude = 900.0f;
}  // namespace

void require_test_reference(const std::string& ar, const std::string& md) {
    const std::string from = model_file(ar, md, "ref_syn.dat");
    if (!file_exists(from)) stop_program(" file " + from + " does not exist");
}

void copy_test_reference(const std::string& ar, const std::string& md, output_set& out) {
    const std::string from = model_file(ar, md, "ref_syn.dat");
    make_dirs(data_dir(ar, md));
    // The copy is made under a .part name, so a failed copy leaves the target path untouched.
    const std::string to = ref_syn_file(ar, md), tmp = to + ".part";
    remove_on_termination(tmp);
    if (!copy_file_over(from, tmp)) {
        remove_file(tmp);
        keep_on_termination(tmp);
        stop_program(" cannot copy " + from + " to " + to);
    }
    out.adopt_file(tmp, to);
}

void load_test_model(const std::string& ar, const std::string& md) {
    general.key_1ref_2syn = 2;
    if (general.key_ft1_xy2 == 2) center.fi0 = center.tet0 = 0.0f;
    read_topo(ar);
    read_vref_from(model_file(ar, md, "ref_syn.dat"));
    read_anom(ar, md);
}

void test_model_at(float x, float y, float z, int ips, float& dv, float& vabs) {
    dv = anomaly(x, y, z, ips);
    // For example, dv = 5 with a reference velocity of 6 km/s gives 6.3 km/s.
    vabs = vrefmod(z, ips) * (1.0f + dv / 100.0f);
}

bool sample_test_model(float fff, float ttt, float z, int ips, float& dv, float& vabs) {
    // Depth grows downwards: with the surface at -1.5, z = -2 is above it, and dv and vabs stay
    // unset.
    if (h_lim(fff, ttt) > z) return false;
    float x = fff, y = ttt;
    if (general.key_ft1_xy2 == 1) {
        float zdum;
        sfdec(fff, ttt, 0.0f, x, y, zdum, center.fi0, center.tet0);
    }
    test_model_at(x, y, z, ips, dv, vabs);
    return true;
}

float test_vpvs(float vp, float vs) {
    // The comparisons are negated so that NaN also counts as no data.
    if (!(std::fabs(vp) <= no_data_magnitude) || !(std::fabs(vs) <= no_data_magnitude) || vs == 0.0f)
        return test_no_data;
    return vp / vs;
}

void append_point(std::string& out, float a, float b, float v) {
    out += free_line(a, b, v);
    out += '\n';
}

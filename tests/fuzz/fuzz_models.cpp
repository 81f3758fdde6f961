// The velocity models and the topography: the 3-D anomaly model
// (data/dv_v1<it>.dat and dv_v2<it>.dat), the reference model
// (data/refmod.dat) and the topographic grid (inidata/topo.grd).
//
// Input: a selector byte, then the file(s).  Selector mod 3: 0 the 3-D
// model, the P file's length in two bytes (little-endian) before its bytes
// and the S file after it; 1 the reference model; 2 the topography.  What
// must hold after a read that succeeds: every value held is finite, the
// counts lie within their limits, and the model or surface evaluated at its
// nodes and between them gives finite values.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.hpp"
#include "geometry/topo.hpp"
#include "io/params.hpp"
#include "io/program_end.hpp"
#include "models/model3d.hpp"
#include "models/refmod.hpp"

namespace {

void model_3d(std::string_view input) {
    const std::string_view p_file = fuzz::take_part(input);
    fuzz::put_file(dv_model_path(fuzz::area, fuzz::model, 1, 1), p_file);
    fuzz::put_file(dv_model_path(fuzz::area, fuzz::model, 2, 1), input);
    reset_mod_3d();
    try {
        read_3d_mod_v(fuzz::area, fuzz::model, 1);
    } catch (const program_end&) {
        return;
    }
    const mod_3d_t& m = mod_3d;
    if (m.nxx == 0) return;
    fuzz::check(m.nxx <= mod_3d_t::nxmax && m.nyy <= mod_3d_t::nymax && m.nzz <= mod_3d_t::nzmax && m.nyy > 0 &&
                    m.nzz > 0,
                "node counts outside their limits");
    for (float v : {m.xx1, m.dxx, m.yy1, m.dyy, m.zz1, m.dzz}) fuzz::check_finite(v, "a grid origin or spacing");
    for (size_t i = 0; i < m.dv.size(); ++i) fuzz::check_finite(m.dv[i], "anomaly " + std::to_string(i + 1));
    // Nodes, cell middles and points outside, along the grid's diagonal.
    for (int ips = 1; ips <= 2; ++ips)
        for (int k = -1; k <= 2 * m.nxx + 1 && k < 24; ++k) {
            const float f = 0.5f * static_cast<float>(k);
            try {
                const float a = anom_3d_xyz_lin_v(m.xx1 + f * m.dxx, m.yy1 + f * m.dyy, m.zz1 + f * m.dzz, ips);
                fuzz::check_finite(a, "an interpolated anomaly");
            } catch (const program_end&) {
            }
        }
}

void reference_model(std::string_view input) {
    fuzz::put_file(fuzz::data_path("refmod.dat"), input);
    reset_param_records();
    general.key_1ref_2syn = 1;
    reset_refmod();
    try {
        read_vref(fuzz::area, fuzz::model);
    } catch (const program_end&) {
        return;
    }
    const refmod_t& r = refmod;
    fuzz::check(r.nrefmod >= 0 && r.nrefmod <= refmod_t::nrefmax, "a depth-record count outside its limit");
    for (int i = 1; i <= r.nrefmod; ++i) {
        const std::string at = " (depth record " + std::to_string(i) + ")";
        fuzz::check_finite(r.zref(i), "a depth" + at);
        fuzz::check_finite(r.vref(i, 1), "a P velocity" + at);
        fuzz::check_finite(r.vref(i, 2), "an S velocity" + at);
        if (i > 1) fuzz::check(r.zref(i) >= r.zref(i - 1), "depths that decrease" + at);
    }
    if (r.nrefmod == 0) return;
    for (int ips = 1; ips <= 2; ++ips)
        for (int i = 1; i <= r.nrefmod && i <= 20; ++i) {
            const float z = r.zref(i);
            const float next = i < r.nrefmod ? r.zref(i + 1) : z + 10.0f;
            for (float d : {z - 1.0f, z, 0.5f * z + 0.5f * next}) {
                try {
                    fuzz::check_finite(vrefmod(d, ips), "a reference velocity at depth " + std::to_string(d));
                } catch (const program_end&) {
                }
            }
        }
}

void topography(std::string_view input) {
    fuzz::put_file(fuzz::inidata_path("topo.grd"), input);
    reset_topo();
    try {
        read_topo(fuzz::area);
    } catch (const program_end&) {
        return;
    }
    const topo_t& t = topo;
    if (t.nfi == 0) return;
    fuzz::check(t.nfi >= 2 && t.ntet >= 2 && t.nfi <= topo_t::nmax && t.ntet <= topo_t::nmax,
                "node counts outside their limits");
    fuzz::check(t.h.size() == static_cast<size_t>(t.nfi) * static_cast<size_t>(t.ntet), "heights of the wrong count");
    for (float v : {t.fmin, t.fmax, t.tmin, t.tmax}) fuzz::check_finite(v, "a grid extent");
    for (size_t i = 0; i < t.h.size(); ++i) fuzz::check_finite(t.h[i], "height " + std::to_string(i + 1));
    for (float a : {-0.25f, 0.0f, 0.3f, 0.5f, 1.0f, 1.25f})
        for (float b : {0.0f, 0.7f, 1.0f}) {
            const float fi = t.fmin + a * (t.fmax - t.fmin), tet = t.tmin + b * (t.tmax - t.tmin);
            try {
                fuzz::check_finite(h_lim(fi, tet), "an interpolated surface depth");
            } catch (const program_end&) {
            }
        }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::enter_work_tree(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzz::selected in = fuzz::split_selector(data, size);
    switch (in.selector % 3) {
        case 0: model_3d(in.rest); break;
        case 1: reference_model(in.rest); break;
        default: topography(in.rest); break;
    }
    return 0;
}

/*
 * Builds the files a drawing program reads by editing a template parameter file and generating the
 * data files from the struct's fields. The parameter text is edited in steps, each looking for
 * exact text in the result of the step before, then written once. Reference model, ray counts,
 * node models, sources, stations and topography follow, and model.dat comes last to name the area,
 * model and iteration. The grid limits stand both in the parameter text and in the default box,
 * and the two must agree.
 */
#include "result_area.hpp"

#include <cstdio>

#include "location_area.hpp"

void result_area::lay_out(const work_tree& t) const {
    std::string par = slurp(std::string(TOMO_TEST_DATA) + "/MAJOR_PARAM_template.DAT");
    char buf[256];
    // The matched line is kept and three lines are added after it, with key_true1 ahead of
    // key_flat1. The buffer is reused further down, so each text must be consumed before the next
    // one is formatted.
    std::snprintf(buf, sizeof buf, " 1        1: Velocity, 2: Slowness inversion\n 2\n %d\n %d\n", key_true1, key_flat1);
    par = replace_once(par, " 1        1: Velocity, 2: Slowness inversion\n", buf);
    std::string ornt;
    for (float a : orientations) ornt += " " + std::to_string(a);
    // The count is taken from the vector, so it agrees with the angles listed: 0 and 30 give 2 and
    // then 0.000000 30.000000.
    par = replace_once(par, " 4               number of grids\n 0 22 45 67      orientations\n",
                       " " + std::to_string(orientations.size()) + "\n" + ornt + "\n");
    // These limits repeat the defaults of box (x -40 to 40, y -30 to 30, z -5 to 60, columns every
    // 10); change both together, or the nodes no longer fit the grid.
    par = replace_once(par, "-125.0 125.0   5.0      Limits and spacing for grid construction along X\n"
                            "-125.0 125.0   5.0      Limits and spacing for grid construction along Y\n"
                            "  -5.0  83.3   2.5      Limits",
                       " -40 40 10\n -30 30 10\n -5 60 5    Limits");
    par = replace_once(par, " 2      Number of depth sections for visualization (integer)\n  5.0 10.0      Depths",
                       " 2\n 10.0 25.0    Depths");
    par = replace_once(par, " -1.5  1.5  0.06 -0.8  0.8  0.03      fmap1", " -10 10 5 -10 10 5     fmap1");
    par = replace_once(par, " 15.      maximal distance to the nearest node", " 100.   maximal distance");
    par = replace_once(par, "  26.500  37.800  28.500  38.700      Ends of the profile (lon,lat, degrees)\n"
                            "  26.500  38.700  28.500  37.800      Ends",
                       " -10 0 10 0\n 0 -10 0 10   Ends");
    par = replace_once(par, " 1.0      Step along the profile dx", " 2.0      Step along the profile dx");
    par = replace_once(par, "   -3.0  125.0    1.0      Depth limits", "   5.0  45.0    5.0      Depth limits");
    par = replace_once(par, "  50.      Marks", "  5.      Marks");
    par = replace_once(par, " 1\tCreate preliminary figs", " " + std::to_string(key_preview) + "\tCreate preliminary figs");
    // The caller's edits come last and in order, so each must match the text as already changed:
    // the profile step is found as 2.0 here, no longer as the template's 1.0.
    for (const auto& [from, to] : param_edits) par = replace_once(par, from, to);
    const std::string mdir = "DATA/" + ar + "/" + md + "/";
    t.write(mdir + "MAJOR_PARAM.DAT", par);

    // Two depths are enough for a linear gradient: with the defaults, Vp is 5.0 at 0 km and 7.0 at
    // 100 km.
    std::snprintf(buf, sizeof buf, "%.4f\n0 %.4f 0\n100 %.4f 0\n", double(vpvs), double(vp(0)), double(vp(100)));
    t.write(data_rel() + "refmod.dat", buf);
    t.write(data_rel() + "numray1.dat", " " + std::to_string(nray_p) + " " + std::to_string(nray_s) + "\n");

    const box b;
    // cp and cs are indexed by orientation, so each needs at least as many entries as orientations
    // when its phase has rays. File numbers start at 1.
    for (size_t g = 0; g < orientations.size(); ++g) {
        const int igr = static_cast<int>(g) + 1;
        if (nray_p > 0) {
            const float c = cp[g];
            // Seeds 11, 12 for P and 21, 22 for S give each model its own node depths, the same in
            // every run, while the anomaly ignores the position.
            write_model(t, placement_layout(b, 10 + igr, [c](float, float, float) { return c; }), 1, it, igr,
                        data_rel());
        }
        if (nray_s > 0) {
            const float c = cs[g];
            write_model(t, placement_layout(b, 20 + igr, [c](float, float, float) { return c; }), 2, it, igr,
                        data_rel());
        }
    }
    std::string src, st;
    for (const auto& s : sources) src += " " + std::to_string(s[0]) + " " + std::to_string(s[1]) + " " + std::to_string(s[2]) + "\n";
    for (const auto& s : stations) st += " " + std::to_string(s[0]) + " " + std::to_string(s[1]) + " " + std::to_string(s[2]) + "\n";
    t.write(data_rel() + "srces" + std::to_string(it) + ".dat", src);
    t.write(data_rel() + "stat_xy.dat", st);
    if (trough_depth != 0.0f) {
        // A grid of 2 by 2 equal values over x -10 to -5 and y -10 to 10. The sign and scale
        // change from km down: a depth of 12 is written as -12000.0.
        std::snprintf(buf, sizeof buf, "DSAA\n2 2\n-10 -5\n-10 10\n0 0\n%.1f %.1f\n%.1f %.1f\n", double(-1000 * trough_depth),
                      double(-1000 * trough_depth), double(-1000 * trough_depth), double(-1000 * trough_depth));
        t.write("DATA/" + ar + "/inidata/topo.grd", buf);
    }
    t.set_context(ar, md, it);
}

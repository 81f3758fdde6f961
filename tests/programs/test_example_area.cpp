#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "catalogue/catalogue.hpp"
#include "catalogue/event_rays.hpp"
#include "geometry/frame.hpp"
#include "location/handover.hpp"
#include "location_area.hpp"
#include "io/record_io.hpp"
#include "io/text_io.hpp"
#include "work_tree.hpp"

namespace {

namespace fs = std::filesystem;

const std::string data = "DATA/EXAMPLE1/MODEL_01/data/";
constexpr float fi0 = 30.0f, tet0 = 40.0f;  // the area's centre

float distance_km(const source_position& a, const source_position& b) {
    float xa, ya, za, xb, yb, zb;
    sfdec(a.fi, a.tet, 0.0f, xa, ya, za, fi0, tet0);
    sfdec(b.fi, b.tet, 0.0f, xb, yb, zb, fi0, tet0);
    return std::sqrt((xa - xb) * (xa - xb) + (ya - yb) * (ya - yb) + (a.z - b.z) * (a.z - b.z));
}

// The bundled example area, run as the driver orders it: the reference
// table, the preliminary location and the relocation of iteration 1.
TEST(ExampleArea, PreliminaryLocationAndRelocation) {
    work_tree t;
    // The inputs only: a run of the chain in the repository leaves its results in data/.
    relocate_example_area(t);
    ASSERT_FALSE(::testing::Test::HasFailure());

    // The outputs of the iteration, read back in their layouts.
    const int nst = static_cast<int>(read_station_list(t.path(data + "stat_xy.dat")).size());
    std::vector<ray_event> before = read_event_rays(t.path(data + "rays0.dat"), nst, true);
    std::vector<ray_event> after = read_event_rays(t.path(data + "rays1.dat"), nst, true);
    ASSERT_GT(before.size(), 350u);
    ASSERT_EQ(after.size(), before.size());
    int np = 0, ns = 0;
    for (const ray_event& e : after)
        for (const ray_pick& p : e.picks) (p.ips == 1 ? np : ns) += 1;
    text_file nr = text_file::open_required(t.path(data + "numray1.dat"));
    int np_file = 0, ns_file = 0;
    nr.read(np_file, ns_file);
    EXPECT_EQ(np_file, np);
    EXPECT_EQ(ns_file, ns);
    std::vector<source_position> located = read_source_list(t.path(data + "srces1.dat"));
    EXPECT_EQ(located.size(), after.size());
    text_file resid = text_file::open_required(t.path(data + "resid1.dat"));
    for (const ray_event& e : after) {
        float x, y, z;
        int n;
        resid.read(x, y, z, n);
        ASSERT_EQ(n, static_cast<int>(e.picks.size()));
        for (const ray_pick& p : e.picks) {
            int ips, ist;
            float res;
            resid.read(ips, ist, res);
            EXPECT_EQ(res, p.tobs - p.tref);
        }
    }
    record_reader paths(t.path("TMP_files/tmp/ray_paths_1.dat"));
    record rec;
    for (int k = 0; k < np + ns; ++k) {
        paths.next_required(rec);
        int nodes = rec.get_int();
        ASSERT_GE(nodes, 2);
        for (int i = 0; i < nodes; ++i) paths.next_required(rec);
    }
    EXPECT_FALSE(paths.next(rec));
    EXPECT_TRUE(t.exists("PICS/EXAMPLE1/MODEL_01/LOC/loc_hor1.png"));
    EXPECT_TRUE(t.exists("PICS/EXAMPLE1/MODEL_01/LOC/loc_ver1 1.png"));

    // The relocation lowers the residuals and brings the events nearer to
    // the generator's true positions than the catalogue had them.
    EXPECT_LT(mean_abs_residual(after), mean_abs_residual(before));
    std::vector<source_position> start = read_source_list(t.path(data + "srce_old.dat"));
    std::vector<source_position> truth = read_source_list(t.path("DATA/EXAMPLE1/inidata/true_sources.dat"));
    catalogue cat = read_catalogue(t.path("DATA/EXAMPLE1/inidata/rays.dat"), catalogue_mode::full, 40);
    ASSERT_EQ(start.size(), located.size());
    double err_cat = 0, err_loc = 0;
    size_t j = 0;
    for (size_t i = 0; i < start.size(); ++i) {
        // The catalogue event of this located event: the first one further
        // on whose position is the starting position as read.
        while (j < cat.events.size() && !(cat.events[j].fi == start[i].fi && cat.events[j].tet == start[i].tet &&
                                          cat.events[j].z == start[i].z))
            ++j;
        ASSERT_LT(j, cat.events.size());
        err_cat += distance_km(start[i], truth[j]);
        err_loc += distance_km(located[i], truth[j]);
        ++j;
    }
    err_cat /= static_cast<double>(start.size());
    err_loc /= static_cast<double>(start.size());
    EXPECT_LT(err_loc, 0.5 * err_cat) << "catalogue " << err_cat << " km, relocated " << err_loc << " km";
}

}  // namespace

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "catalogue/catalogue.hpp"
#include "result_area.hpp"
#include "unwritable.hpp"
#include "work_tree.hpp"

namespace {

const std::string ini = "DATA/AREA_ONE/inidata/";

std::vector<catalogue_event> three_events() {
    std::vector<catalogue_event> e(3);
    e[0].fi = 1, e[0].tet = 2, e[0].z = 5;
    e[0].picks = {{1, 1, 1.25f}, {2, 2, 2.5f}, {1, 3, 3.5f}};
    e[1].fi = -3, e[1].tet = 4, e[1].z = 8;  // no picks
    e[2].fi = 0, e[2].tet = -6, e[2].z = 2;
    e[2].picks = {{1, 2, 1.5f}};
    return e;
}

void lay_out(const work_tree& t, bool dated) {
    result_area a;
    a.lay_out(t);
    // A station line with a code after its three values counts like any other.
    t.write(ini + "stat_ft.dat", " -8 0.5 -1 ST01\n 0 3 0\n 5 5 0 X\n");
    t.write(ini + "rays.dat", catalogue_text(three_events(), dated));
    t.set_context(a.ar, a.md);
}

}  // namespace

// The same catalogue with and without date lines: the same counts and event
// list (one layout line for the second), the event without picks listed;
// the map drawn into a folder made for it; a second run gives the same
// files.
TEST(DrawFirstNetwork, CountsListAndMap) {
    for (bool dated : {true, false}) {
        SCOPED_TRACE(dated ? "with date lines" : "without date lines");
        work_tree t;
        lay_out(t, dated);
        const run_result r = t.run("draw_first_network");
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(has_line(r.out, "Change the format: k_format= 2"), !dated) << r.out;
        const std::vector<std::string> info = {"Number of stations= 3", "Number of events: 3", "Total rays: 4", "P-rays: 3",
                                               "S-rays: 1"};
        EXPECT_EQ(trimmed_lines(t.read(ini + "INFO.TXT")), info);
        for (const std::string& l : info) EXPECT_TRUE(has_line(r.out, l)) << l;
        EXPECT_EQ(trimmed_lines(t.read(ini + "events_ini.dat")), (std::vector<std::string>{"1 2 5 3", "-3 4 8 0", "0 -6 2 1"}));
        EXPECT_TRUE(t.exists("PICS/AREA_ONE/MODEL_01/obs_system_ini_hor.png"));
        EXPECT_FALSE(t.exists("PROG/_exe_files/config.txt"));
        const std::string first = t.read(ini + "events_ini.dat") + t.read(ini + "INFO.TXT");
        ASSERT_EQ(t.run("draw_first_network").status, 0);
        EXPECT_EQ(t.read(ini + "events_ini.dat") + t.read(ini + "INFO.TXT"), first);
    }
}

// Refusals after a complete run: a missing catalogue or station list stops
// with its message without creating it, a pick of a phase other than 1 or 2
// fits neither layout, as in the location stages, and a catalogue without
// events has no network to draw; the outputs of the earlier run stay byte
// for byte as they were and none is added.
TEST(DrawFirstNetwork, Refusals) {
    struct row {
        const char* name;
        const char* removed;  // input removed, or nullptr
        bool phase3;          // a pick of phase 3 in the catalogue
        bool empty;           // a catalogue without events
        std::string message;
    };
    const row rows[] = {
        {"no catalogue", "rays.dat", false, false, " file ../../DATA/AREA_ONE/inidata/rays.dat does not exist"},
        {"no station list", "stat_ft.dat", false, false, " file ../../DATA/AREA_ONE/inidata/stat_ft.dat does not exist"},
        {"phase 3", nullptr, true, false, " Problem in file rays.dat around line:"},
        {"no event", nullptr, false, true,
         " the catalogue ../../DATA/AREA_ONE/inidata/rays.dat holds no event: there is no network to draw"},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        work_tree t;
        lay_out(t, true);
        ASSERT_EQ(t.run("draw_first_network").status, 0);
        if (c.removed) std::remove(t.path(ini + c.removed).c_str());
        if (c.phase3) {
            std::vector<catalogue_event> e = three_events();
            e[2].picks[0].ips = 3;
            e[2].picks[0].ist = 1;
            t.write(ini + "rays.dat", catalogue_text(e, true));
        }
        if (c.empty) t.write(ini + "rays.dat", "");
        const std::map<std::string, std::string> before = output_files(t);
        ASSERT_TRUE(before.count(ini + "INFO.TXT") && before.count("PICS/AREA_ONE/MODEL_01/obs_system_ini_hor.png"));
        const run_result r = t.run("draw_first_network");
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
        if (c.removed) {
            EXPECT_FALSE(t.exists(ini + c.removed));
        }
        EXPECT_TRUE(output_files(t) == before);
    }
}

// A write that fails ends with the system's reason, after a complete run
// whose outputs then stand byte for byte: a working directory that takes no
// new file stops the program at the picture's description; a picture folder
// that takes no new file leaves the picture not made, the plotting program
// naming it with the reason, and the program ends with status 1 after its
// lists are put in place (the same as before).
TEST(DrawFirstNetwork, AFailedWriteEndsWithTheSystemsReason) {
    const std::string pics = "PICS/AREA_ONE/MODEL_01";
    struct row {
        const char* name;
        std::string folder;  // made unwritable
        std::string message;  // followed by the reason
        std::string closing;  // a later line
    };
    const row rows[] = {
        {"the working directory", "PROG/_exe_files", " cannot write config.txt: ", ""},
        {"the picture folder", pics, " cannot write the picture ../../" + pics + "/obs_system_ini_hor.part.png: ",
         "pictures not made:"},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        work_tree t;
        lay_out(t, true);
        ASSERT_EQ(t.run("draw_first_network").status, 0);
        const std::map<std::string, std::string> before = output_files(t);
        run_result r;
        std::string reason;
        {
            unwritable folder(t.path(c.folder));
            if (!folder.made()) GTEST_SKIP() << "the folder cannot be made unwritable";
            reason = folder.reason();
            r = t.run("draw_first_network");
        }
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.out.find(c.message + reason + "\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(c.closing), std::string::npos) << r.out;
        EXPECT_TRUE(output_files(t) == before);
        EXPECT_FALSE(t.exists("PROG/_exe_files/config.txt"));
    }
}

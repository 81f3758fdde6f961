#include <gtest/gtest.h>

#include <random>

#include "catalogue/event_rays.hpp"
#include "io/program_end.hpp"
#include "io/text_io.hpp"
#include "work_tree.hpp"

namespace {

TEST(EventRays, WriteThenReadIsIdentity) {
    std::mt19937 gen(7);
    std::uniform_real_distribution<float> u(-300.0f, 300.0f);
    std::vector<ray_event> evs(30);
    std::string text;
    for (size_t i = 0; i < evs.size(); ++i) {
        ray_event& e = evs[i];
        e.x = u(gen), e.y = u(gen), e.depth = u(gen) / 10.0f;
        if (i % 2) e.date = {2021, 7, 14, 3, 59, 12.345f, 4.5f};  // else the placeholder date
        for (size_t k = 0; k < i % 5; ++k) e.picks.push_back({1 + int(k % 2), int(k) + 1, u(gen) / 7.0f, u(gen) / 9.0f});
        append_event_header(text, e.x, e.y, e.depth, static_cast<int>(e.picks.size()), e.date);
        for (const ray_pick& p : e.picks) append_ray_pick(text, p.ips, p.ist, p.tobs, p.tref);
    }
    work_tree t;
    t.write("rays1.dat", text + "\n\n");
    std::vector<ray_event> back = read_event_rays(t.path("rays1.dat"), 9, true);
    ASSERT_EQ(back.size(), evs.size());
    for (size_t i = 0; i < evs.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(back[i].x, evs[i].x);
        EXPECT_EQ(back[i].y, evs[i].y);
        EXPECT_EQ(back[i].depth, evs[i].depth);
        EXPECT_EQ(back[i].date.year, evs[i].date.year);
        EXPECT_NEAR(back[i].date.sec, i % 2 ? 12.345f : 100.0f, 1e-4f);  // the placeholder reads 100.000
        ASSERT_EQ(back[i].picks.size(), evs[i].picks.size());
        for (size_t k = 0; k < evs[i].picks.size(); ++k) {
            EXPECT_EQ(back[i].picks[k].ips, evs[i].picks[k].ips);
            EXPECT_EQ(back[i].picks[k].ist, evs[i].picks[k].ist);
            EXPECT_EQ(back[i].picks[k].tobs, evs[i].picks[k].tobs);
            EXPECT_EQ(back[i].picks[k].tref, evs[i].picks[k].tref);
        }
    }
}

// Damaged files are read errors, values that cannot be used are refused:
// both name the file and the line.  Three stations in the list.
TEST(EventRays, FaultsNameTheFileAndLine) {
    const std::string date = " 9999 99 99 99 99100.00010.0\n";
    struct row {
        const char* name;
        std::string text;
        int status;
        const char* says;
    };
    const row rows[] = {
        {"end inside an event", " 1 2 3 2\n" + date + " 1 1 2.5 2.4\n", exit_read_error, "line 4"},
        {"date line missing", " 1 2 3 1\n 1 1 2.5 2.4\n", exit_read_error, "line 2: a date line was expected"},
        {"text in a pick line", " 1 2 3 1\n" + date + " 1 x 2.5 2.4\n", exit_read_error, "line 3"},
        {"67108864 picks announced, one there", " 1 2 3 67108864\n" + date + " 1 1 2.5 2.4\n", exit_read_error,
         "line 4"},
        {"phase 3", " 1 2 3 1\n" + date + " 3 1 11.197529 11.036456\n", exit_stop,
         "line 3: phase 3 is not 1 (P) or 2 (S)"},
        {"phase 0", " 1 2 3 2\n" + date + " 1 1 2.5 2.4\n\n 0 1 2.5 2.4\n", exit_stop,
         "line 5: phase 0 is not 1 (P) or 2 (S)"},
        {"station beyond the list", " 1 2 3 1\n" + date + " 2 4 2.5 2.4\n", exit_stop,
         "line 3: station 4 is not in the station list (3 stations)"},
        {"station 0", " 1 2 3 1\n" + date + " 2 0 2.5 2.4\n", exit_stop, "line 3: station 0 is not in"},
        {"seconds written wider than their columns", " 1 2 3 0\n 2010  1 15 10 23 1234.567 1.5\n", exit_read_error,
         "line 2: a date line was expected"},
        {"seconds out of range in the columns", " 1 2 3 0\n 2010  1 15 10 231234567 1.5\n", exit_stop,
         "line 2: seconds 1234.567"},
    };
    work_tree t;
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        t.write("rays.dat", c.text);
        try {
            read_event_rays(t.path("rays.dat"), 3, true);
            FAIL() << "accepted";
        } catch (const program_end& e) {
            EXPECT_EQ(e.status, c.status) << e.what();
            EXPECT_NE(std::string(e.what()).find(t.path("rays.dat") + ", " + c.says), std::string::npos) << e.what();
        }
    }
}

}  // namespace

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
    std::vector<ray_event> back = read_event_rays(t.path("rays1.dat"));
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

TEST(EventRays, DamagedFilesAreReadErrorsNamingTheLine) {
    struct row {
        const char* name;
        const char* text;
        const char* where;
    };
    const row rows[] = {
        {"end inside an event", " 1 2 3 2\n 9999 99 99 99 99100.00010.0\n 1 1 2.5 2.4\n", "line 4"},
        {"date line missing", " 1 2 3 1\n 1 1 2.5 2.4\n", "line 2"},
        {"text in a pick line", " 1 2 3 1\n 9999 99 99 99 99100.00010.0\n 1 x 2.5 2.4\n", "line 3"},
    };
    work_tree t;
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        t.write("rays.dat", c.text);
        try {
            read_event_rays(t.path("rays.dat"));
            FAIL() << "accepted";
        } catch (const program_end& e) {
            EXPECT_EQ(e.status, exit_read_error);
            EXPECT_NE(std::string(e.what()).find(c.where), std::string::npos) << e.what();
        }
    }
}

// Files with a true-position line before every header (key_true1 = 1).
TEST(EventRays, TruePositionLinesWriteThenRead) {
    std::string text;
    append_true_position(text, 1.5f, -2.25f, 10.0f);
    append_event_header(text, 3.0f, 4.0f, 12.0f, 1, event_date{});
    append_ray_pick(text, 2, 7, 5.5f, 5.25f);
    append_true_position(text, 0.0f, 0.0f, 3.0f);
    append_event_header(text, 0.5f, 0.5f, 3.5f, 0, event_date{});
    work_tree t;
    t.write("rays1.dat", text);
    const std::vector<ray_event> back = read_event_rays(t.path("rays1.dat"), true, true);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].xtrue, 1.5f);
    EXPECT_EQ(back[0].ytrue, -2.25f);
    EXPECT_EQ(back[0].x, 3.0f);
    ASSERT_EQ(back[0].picks.size(), 1u);
    EXPECT_EQ(back[0].picks[0].tref, 5.25f);
    EXPECT_EQ(back[1].ztrue, 3.0f);
    EXPECT_EQ(back[1].depth, 3.5f);
}

}  // namespace

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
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

TEST(EventRays, TruePositionLinesWrittenThenRead) {
    std::string text;
    append_true_position(text, 1.5f, -2.25f, 7.0f);
    append_event_header(text, 1.0f, -2.0f, 7.5f, 1, event_date{2020, 2, 3, 4, 5, 6.5f, 1.5f});
    append_ray_pick(text, 2, 3, 4.25f, 4.0f);
    append_true_position(text, -3.0f, 4.0f, 11.0f);
    append_event_header(text, -3.5f, 4.5f, 10.0f, 0, event_date{});
    work_tree t;
    t.write("rays1.dat", text);
    std::vector<ray_event> back = read_event_rays(t.path("rays1.dat"), 9, true, true, true);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].xtrue, 1.5f);
    EXPECT_EQ(back[0].ytrue, -2.25f);
    EXPECT_EQ(back[0].ztrue, 7.0f);
    EXPECT_EQ(back[0].x, 1.0f);
    EXPECT_EQ(back[0].depth, 7.5f);
    ASSERT_EQ(back[0].picks.size(), 1u);
    EXPECT_EQ(back[0].picks[0].tobs, 4.25f);
    EXPECT_EQ(back[1].ztrue, 11.0f);
    EXPECT_EQ(back[1].x, -3.5f);
    EXPECT_EQ(back[1].date.year, 9999);
    // Read without the true lines, the file is out of step and refused.
    run_result r = run_in(t.exe_dir(), [&] { read_event_rays(t.path("rays1.dat"), 9, true, false, true); });
    EXPECT_EQ(r.status, 2) << r.out;
    // A date line out of place names its event.
    t.write("rays2.dat", " 1 2 3 0\n 1 1 2.5 2.4\n");
    r = run_in(t.exe_dir(), [&] { read_event_rays(t.path("rays2.dat"), 9, true, false, true); });
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_NE(r.out.find("line 2: event 1: a date line was expected"), std::string::npos) << r.out;
}

// Damaged files are read errors, values that cannot be used are refused:
// both name the file and the line.  Three stations in the list.
// A file of many events is read in pieces of whole events on several
// threads; where a piece's records are not laid out one value group per
// line (a pick over two lines, a blank line, a line of the next event
// missing) the reading goes on from that piece in one thread.  Either way
// the events, and the line a fault names, are those of reading the file
// from its start to its end.
TEST(EventRays, ManyEventsReadInPiecesAsFromStartToEnd) {
    std::mt19937 gen(9);
    std::uniform_real_distribution<float> u(-300.0f, 300.0f);
    std::vector<ray_event> evs(300);
    for (size_t i = 0; i < evs.size(); ++i) {
        ray_event& e = evs[i];
        e.xtrue = u(gen), e.ytrue = u(gen), e.ztrue = u(gen) / 10.0f;
        e.x = u(gen), e.y = u(gen), e.depth = u(gen) / 10.0f;
        e.date = {2021, 7, 14, 3, 59, 12.345f, 4.5f};
        for (size_t k = 0; k < 1 + i % 7; ++k) e.picks.push_back({1 + int(k % 2), int(k) + 1, u(gen) / 7.0f, u(gen) / 9.0f});
    }
    // The file's lines, each event's first line (1-based) noted; `edit`
    // changes the text of event `at` (a vector of its lines).
    auto file = [&](bool true_lines, std::size_t at, const std::function<void(std::vector<std::string>&)>& edit,
                    std::vector<long>& first_line) {
        std::string text;
        long line = 1;
        first_line.clear();
        for (size_t i = 0; i < evs.size(); ++i) {
            const ray_event& e = evs[i];
            std::string ev;
            if (true_lines) append_true_position(ev, e.xtrue, e.ytrue, e.ztrue);
            append_event_header(ev, e.x, e.y, e.depth, static_cast<int>(e.picks.size()), e.date);
            for (const ray_pick& p : e.picks) append_ray_pick(ev, p.ips, p.ist, p.tobs, p.tref);
            std::vector<std::string> lines;
            for (std::size_t from = 0; from < ev.size();) {
                const std::size_t nl = ev.find('\n', from);
                lines.push_back(ev.substr(from, nl - from));
                from = nl + 1;
            }
            if (i == at) edit(lines);
            first_line.push_back(line);
            for (const std::string& l : lines) text += l + "\n", ++line;
        }
        return text;
    };
    auto header = [](bool true_lines) { return true_lines ? 1 : 0; };  // lines before an event's header
    struct row {
        const char* name;
        bool true_lines;
        std::size_t at;  // the event changed
        std::function<void(std::vector<std::string>&)> edit;
        long fault_line;  // the line of the fault, counted from the event's first line (0), -1 none
        const char* says;
    };
    const auto keep = [](std::vector<std::string>&) {};
    const std::vector<row> rows = {
        {"as written", false, 0, keep, -1, ""},
        {"as written, with true-position lines", true, 0, keep, -1, ""},
        {"a pick over two lines in a late piece", false, 200,
         [](std::vector<std::string>& l) {
             const std::size_t cut = l[2].rfind(' ');
             l.insert(l.begin() + 3, l[2].substr(cut));
             l[2].resize(cut);
         },
         -1, ""},
        {"a blank line before an event of a late piece", true, 150, [](std::vector<std::string>& l) { l.insert(l.begin(), ""); },
         -1, ""},
        {"phase 3 in a late piece", false, 250, [](std::vector<std::string>& l) { l[2][1] = '3'; }, 2,
         "phase 3 is not 1 (P) or 2 (S)"},
        {"a date line missing in a late piece", true, 130, [](std::vector<std::string>& l) { l.erase(l.begin() + 2); },
         2, "a date line was expected"},
    };
    work_tree t;
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        std::vector<long> first_line;
        t.write("rays1.dat", file(c.true_lines, c.at, c.edit, first_line));
        for (int threads : {1, 3, 8}) {
            SCOPED_TRACE(threads);
            setenv("TOMO_THREADS", std::to_string(threads).c_str(), 1);
            if (c.fault_line > 0) {
                try {
                    read_event_rays(t.path("rays1.dat"), 9, true, c.true_lines);
                    ADD_FAILURE() << "accepted";
                } catch (const program_end& e) {
                    const long line = first_line[c.at] + c.fault_line;
                    EXPECT_NE(std::string(e.what()).find(t.path("rays1.dat") + ", line " + std::to_string(line) + ": " +
                                                         c.says),
                              std::string::npos)
                        << e.what();
                }
                continue;
            }
            const std::vector<ray_event> back = read_event_rays(t.path("rays1.dat"), 9, true, c.true_lines);
            ASSERT_EQ(back.size(), evs.size());
            for (size_t i = 0; i < evs.size(); ++i) {
                SCOPED_TRACE(i);
                EXPECT_EQ(back[i].line, first_line[i] + header(c.true_lines) + (c.at == i && i == 150 ? 1 : 0));
                EXPECT_EQ(back[i].x, evs[i].x);
                EXPECT_EQ(back[i].depth, evs[i].depth);
                if (c.true_lines) {
                    EXPECT_EQ(back[i].ztrue, evs[i].ztrue);
                }
                ASSERT_EQ(back[i].picks.size(), evs[i].picks.size());
                for (size_t k = 0; k < evs[i].picks.size(); ++k) {
                    EXPECT_EQ(back[i].picks[k].ist, evs[i].picks[k].ist);
                    EXPECT_EQ(back[i].picks[k].tref, evs[i].picks[k].tref);
                }
            }
        }
        unsetenv("TOMO_THREADS");
    }
}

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
        {"seconds out of range in a widened line", " 1 2 3 0\n 2010  1 15 10 23 1234.567 1.5\n", exit_stop,
         "line 2: seconds 1234.567"},
        {"a widened line of eight values", " 1 2 3 0\n 2010  1 15 10 23 34.567 1.5 7\n", exit_read_error,
         "line 2: a date line was expected"},
        {"seconds out of range in the columns", " 1 2 3 0\n 2010  1 15 10 231234567 1.5\n", exit_stop,
         "line 2: seconds 1234.567"},
        // Faults of a line, as in the pick catalogue: read errors at the
        // line's own number.
        {"a number 3.8.61", " 1 2 3 2\n" + date + " 1 1 2.5 2.4\n 2 1 3.8.61 4.1\n", exit_read_error,
         "line 4: a real number was expected, found \"3.8.61\""},
        {"a pick line missing: the next header is not a pick",
         " 1 2 3 2\n" + date + " 1 1 2.5 2.4\n 4.5 -2.5 3 1\n" + date + " 1 1 2.5 2.4\n", exit_read_error,
         "line 4: an integer was expected, found \"4.5\""},
        {"a tab in the second date line", " 1 2 3 0\n" + date + " 4 5 6 0\n\t9999 99 99 99 99100.00010.0\n",
         exit_read_error, "line 4: a date line was expected: a tab has no column in a date line"},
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

#include "location/handover.hpp"
#include "location/residuals.hpp"
#include "rays/ray_paths.hpp"

namespace {

TEST(EventRays, RayCountFileWriteThenRead) {
    work_tree t;
    for (ray_counts n : {ray_counts{0, 0}, ray_counts{1234, 0}, ray_counts{17, 99999}}) {
        t.write("numray1.dat", ray_counts_text(n));
        const ray_counts back = read_ray_counts(t.path("numray1.dat"));
        EXPECT_EQ(back.p, n.p);
        EXPECT_EQ(back.s, n.s);
    }
    struct row {
        const char* name;
        const char* text;  // nullptr: no file
        int status;
    };
    const row rows[] = {{"missing", nullptr, 1}, {"one count", " 5\n", 2}, {"negative", " 5 -1\n", 2}};
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        std::remove(t.path("numray2.dat").c_str());
        if (c.text) t.write("numray2.dat", c.text);
        const run_result r = run_in(t.root(), [&] { read_ray_counts(t.path("numray2.dat")); });
        EXPECT_EQ(r.status, c.status) << r.out;
        EXPECT_NE(r.out.find("numray2.dat"), std::string::npos) << r.out;
    }
}

TEST(EventRays, ResidualFileWriteThenReadIsIdentity) {
    std::mt19937 gen(11);
    std::uniform_real_distribution<float> u(-50.0f, 50.0f);
    std::vector<residual_event> evs(12);
    std::string text;
    for (size_t i = 0; i < evs.size(); ++i) {
        residual_event& e = evs[i];
        e.x = u(gen), e.y = u(gen), e.depth = u(gen) / 3.0f;
        for (size_t k = 0; k < i % 4; ++k) e.picks.push_back({1 + int(k % 2), int(k) + 3, u(gen) / 100.0f});
        append_residual_header(text, e.x, e.y, e.depth, static_cast<int>(e.picks.size()));
        for (const residual_pick& p : e.picks) append_residual(text, p.ips, p.ist, p.res);
    }
    work_tree t;
    t.write("resid1.dat", text);
    const std::vector<residual_event> back = read_residuals(t.path("resid1.dat"));
    ASSERT_EQ(back.size(), evs.size());
    for (size_t i = 0; i < evs.size(); ++i) {
        EXPECT_EQ(back[i].x, evs[i].x);
        EXPECT_EQ(back[i].y, evs[i].y);
        EXPECT_EQ(back[i].depth, evs[i].depth);
        ASSERT_EQ(back[i].picks.size(), evs[i].picks.size());
        for (size_t k = 0; k < evs[i].picks.size(); ++k) {
            EXPECT_EQ(back[i].picks[k].ips, evs[i].picks[k].ips);
            EXPECT_EQ(back[i].picks[k].ist, evs[i].picks[k].ist);
            EXPECT_EQ(back[i].picks[k].res, evs[i].picks[k].res);
        }
    }
    // An event cut short is a read error naming the file.
    t.write("resid2.dat", " 1 2 3 2\n 1 1 0.5\n");
    const run_result r = run_in(t.root(), [&] { read_residuals(t.path("resid2.dat")); });
    EXPECT_EQ(r.status, exit_read_error) << r.out;
    EXPECT_NE(r.out.find("resid2.dat"), std::string::npos) << r.out;
}

TEST(EventRays, RayPathFileWriteThenReadIsIdentity) {
    work_tree t;
    const std::string path = t.path("ray_paths_1.dat");
    std::vector<std::vector<float>> paths = {{1.0f, 2.0f, 3.0f, 4.5f, -6.25f, 0.125f}, {}, {7.0f, 8.0f, 9.0f}};
    ray_path_writer w(path);
    for (const std::vector<float>& p : paths) w.write_path(p.data(), static_cast<int>(p.size() / 3));
    w.close();
    ray_path_reader rd(path);
    std::vector<ray_node> nodes;
    for (const std::vector<float>& p : paths) {
        ASSERT_TRUE(rd.next(nodes));
        ASSERT_EQ(nodes.size() * 3, p.size());
        for (size_t i = 0; i < nodes.size(); ++i)
            for (size_t c = 0; c < 3; ++c) EXPECT_EQ(nodes[i][c], p[3 * i + c]);
    }
    EXPECT_FALSE(rd.next(nodes));
    // A node count beyond the records left is a read error naming the file.
    record_writer bad(t.path("bad.dat"));
    bad.write_values(int32_t{3});
    bad.write_values(1.0f, 2.0f, 3.0f);
    bad.close();
    const run_result r = run_in(t.root(), [&] {
        ray_path_reader b(t.path("bad.dat"));
        std::vector<ray_node> n;
        b.next(n);
    });
    EXPECT_EQ(r.status, exit_read_error) << r.out;
    EXPECT_NE(r.out.find("bad.dat"), std::string::npos) << r.out;
}

// The path file is read in blocks cut into whole paths: many paths over
// several blocks, and one path longer than a block, come back node for node
// with their record numbers, by blocks and one after the other.
TEST(EventRays, RayPathBlocksHoldWholePathsAcrossTheFile) {
    work_tree t;
    const std::string path = t.path("ray_paths_1.dat");
    std::mt19937 gen(11);
    std::uniform_int_distribution<int> nodes(0, 120);
    std::vector<std::vector<float>> paths;
    for (long long bytes = 0; bytes < 2 * static_cast<long long>(ray_path_block_bytes);
         bytes += 12 + ray_path_node_bytes * static_cast<long long>(paths.back().size() / 3)) {
        paths.emplace_back(3 * static_cast<size_t>(nodes(gen)));
        for (float& v : paths.back()) v = static_cast<float>(gen() % 100000) / 7.0f;
    }
    paths.emplace_back(3 * (ray_path_block_bytes / ray_path_node_bytes + 1000), 0.5f);
    paths.push_back({1.0f, 2.0f, 3.0f});
    {
        ray_path_writer w(path);
        for (const std::vector<float>& p : paths) w.write_path(p.data(), static_cast<int>(p.size() / 3));
        w.close();
    }
    ray_path_block_reader rd(path);
    path_block b;
    size_t k = 0, blocks = 0;
    long record = 1;
    std::vector<float> xyz;
    while (rd.next(b)) {
        ++blocks;
        ASSERT_FALSE(b.paths.empty());
        for (const path_slice& s : b.paths) {
            ASSERT_LT(k, paths.size());
            EXPECT_EQ(s.count_record, record) << k;
            decode_path(s, path, xyz);
            ASSERT_EQ(xyz, paths[k]) << k;
            record += 1 + s.n;
            ++k;
        }
    }
    EXPECT_EQ(k, paths.size());
    EXPECT_GE(blocks, 3u);
    ray_path_reader one(path);
    std::vector<ray_node> n;
    for (const std::vector<float>& p : paths) {
        ASSERT_TRUE(one.next(n));
        ASSERT_EQ(3 * n.size(), p.size());
        if (!n.empty()) {
            EXPECT_EQ(n.back()[2], p.back());
        }
    }
    EXPECT_FALSE(one.next(n));
}

// Reading the chunks of the path file ahead on other threads gives the same
// blocks, the same paths and the same end as reading each chunk when it is
// needed: whether the pieces come in order or not, whether a planned chunk
// is read whole or in part, and whether the file ends cleanly, inside its
// last path or inside a path longer than a chunk.
TEST(EventRays, RayPathChunksReadAheadGiveTheSameBlocks) {
    work_tree t;
    std::mt19937 gen(5);
    std::uniform_int_distribution<int> nodes(0, 150);
    std::string whole;
    {
        ray_path_writer w(t.path("p.dat"));
        long long bytes = 0;
        for (int k = 0; bytes < 3 * static_cast<long long>(ray_path_block_bytes); ++k) {
            // One path longer than a chunk, a third of the way in.
            const int n = k == 2000 ? static_cast<int>(ray_path_block_bytes / ray_path_node_bytes) + 77 : nodes(gen);
            std::vector<float> xyz(3 * static_cast<size_t>(n));
            for (float& v : xyz) v = static_cast<float>(gen() % 100000) / 3.0f;
            w.write_path(xyz.data(), n);
            bytes += 12 + ray_path_node_bytes * n;
        }
        w.close();
        whole = t.read("p.dat");
    }
    enum class ahead { never, in_order, reversed, one_piece_unread, every_other_call };
    // The record numbers and nodes of every path, block by block, and how
    // the reading ended.
    auto read_all = [&](const std::string& file, ahead how) {
        std::vector<float> log;
        std::string end = "clean end";
        ray_path_block_reader rd(file);
        path_block b;
        std::vector<float> xyz;
        try {
            for (int call = 0;; ++call) {
                bool planned = false;
                if (how != ahead::never && !(how == ahead::every_other_call && call % 2)) planned = rd.plan_ahead();
                if (!rd.next(b)) break;
                log.push_back(-1.0f);  // a block's start
                for (const path_slice& sl : b.paths) {
                    log.push_back(static_cast<float>(sl.count_record));
                    decode_path(sl, file, xyz);
                    log.insert(log.end(), xyz.begin(), xyz.end());
                }
                if (!planned) continue;
                for (std::size_t k = 0; k < ray_path_block_reader::ahead_pieces; ++k) {
                    const std::size_t piece =
                        how == ahead::reversed ? ray_path_block_reader::ahead_pieces - 1 - k : k;
                    if (how == ahead::one_piece_unread && piece == 3) continue;
                    rd.read_ahead(piece);
                }
            }
        } catch (const program_end& e) {
            end = e.what();
        }
        return std::make_pair(log, end);
    };
    struct row {
        const char* name;
        std::size_t size;  // bytes of the file kept
    };
    const row rows[] = {{"the whole file", whole.size()},
                        {"the file cut inside its last path", whole.size() - 7},
                        {"the file cut inside the long path", 2 * ray_path_block_bytes + 5}};
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        t.write("cut.dat", whole.substr(0, c.size));
        const auto want = read_all(t.path("cut.dat"), ahead::never);
        EXPECT_EQ(want.second.find("clean end") == std::string::npos, c.size < whole.size()) << want.second;
        for (ahead how : {ahead::in_order, ahead::reversed, ahead::one_piece_unread, ahead::every_other_call}) {
            SCOPED_TRACE(static_cast<int>(how));
            t.write("cut.dat", whole.substr(0, c.size));
            const auto got = read_all(t.path("cut.dat"), how);
            EXPECT_EQ(got.second, want.second);
            ASSERT_EQ(got.first.size(), want.first.size());
            EXPECT_TRUE(got.first == want.first);
        }
    }
}

// A path file cut short or damaged is a read error naming the record that
// is cut or wrong.  Two paths: records 1 (count 2), 2-3 (nodes), 4 (count
// 3), 5-7 (nodes); 124 bytes.
TEST(EventRays, DamagedRayPathFilesNameTheRecord) {
    std::string whole;
    {
        work_tree t;
        ray_path_writer w(t.path("p.dat"));
        const float a[] = {1, 2, 3, 4, 5, 6}, b[] = {7, 8, 9, 10, 11, 12, 13, 14, 15};
        w.write_path(a, 2);
        w.write_path(b, 3);
        w.close();
        whole = t.read("p.dat");
    }
    ASSERT_EQ(whole.size(), 124u);
    auto with_int = [&](size_t at, int32_t v) {
        std::string s = whole;
        for (int k = 0; k < 4; ++k) s[at + static_cast<size_t>(k)] = static_cast<char>(static_cast<uint32_t>(v) >> (8 * k));
        return s;
    };
    struct row {
        const char* name;
        std::string bytes;
        std::string message;
    };
    const row rows[] = {
        {"the last node record missing", whole.substr(0, 104), "end of file after record 6"},
        {"the file ending inside a length marker", whole.substr(0, 106), "record 7: truncated length marker"},
        {"the last closing marker missing", whole.substr(0, 120), "record 7: truncated record"},
        {"a node record of two values", with_int(104, 8), "record 7: a node record of x, y, z was expected"},
        {"a negative node count", with_int(56, -3), "record 4: negative node count"},
        {"a count record of two values", with_int(0, 8), "record 1: a node count was expected"},
        {"a count beyond the file", with_int(56, 4), "end of file after record 7"},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        work_tree t;
        t.write("p.dat", c.bytes);
        const run_result r = run_in(t.root(), [&] {
            ray_path_reader rd(t.path("p.dat"));
            std::vector<ray_node> n;
            while (rd.next(n)) {
            }
        });
        EXPECT_EQ(r.status, exit_read_error) << r.out;
        EXPECT_NE(r.out.find("p.dat"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    }
}

TEST(EventRays, SourceListWriteThenReadIsIdentity) {
    std::string text;
    const std::vector<source_position> srcs = {{20.123457f, 45.5f, 12.25f}, {-179.99f, -89.5f, -1.5f}, {0.0f, 0.0f, 0.0f}};
    for (const source_position& s : srcs) append_source(text, s.fi, s.tet, s.z);
    work_tree t;
    t.write("srces1.dat", text);
    const std::vector<source_position> back = read_source_list(t.path("srces1.dat"));
    ASSERT_EQ(back.size(), srcs.size());
    for (size_t i = 0; i < srcs.size(); ++i) {
        EXPECT_EQ(back[i].fi, srcs[i].fi);
        EXPECT_EQ(back[i].tet, srcs[i].tet);
        EXPECT_EQ(back[i].z, srcs[i].z);
    }
}


// Whether a ray path file belongs to the picks of an event ray file: one path
// per pick, each (unless it has no nodes) beginning at its event and ending
// at its station within path_end_tolerance_km.  One event at (-300, -400)
// km, 10 km deep, three picks to stations 1, 2 and 1, the second without a
// path.  With key_flat1 = 2 the ends are frame z: the depth measured along
// the centre's radius, 6371 - sqrt((6371 - depth)^2 - r^2) for a point r km
// off that radius (here r = 500 km, so 10 km deep is 29.6 km of frame z).
TEST(EventRays, RayPathsOfOtherPicksAreFound) {
    const float tol = path_end_tolerance_km;
    auto frame_z = [](float x, float y, float depth) {
        const double a = 6371.0 - double(depth);
        return float(6371.0 - std::sqrt(a * a - (double(x) * x + double(y) * y)));
    };
    const std::vector<station> stations = {{-310.0f, -395.0f, -1.5f}, {-280.0f, -420.0f, 0.0f}};
    std::string text;
    append_event_header(text, -300.0f, -400.0f, 10.0f, 3, event_date{});
    for (int ist : {1, 2, 1}) append_ray_pick(text, 1, ist, 1.0f, 1.0f);
    using path = std::vector<float>;
    struct row {
        const char* name;
        int key_flat1;
        std::vector<path> paths;
        std::string fault;  // part of the mismatch text; empty: the file belongs
    };
    const float zs = frame_z(-300, -400, 10), z1 = frame_z(-310, -395, -1.5f), z2 = frame_z(-280, -420, 0);
    const path p1 = {-300, -400, 10, -305, -398, 20, -310, -395, -1.5f};
    const path p3 = {-300, -400, 10, -310, -395, -1.5f};
    const std::vector<row> rows = {
        {"one path per pick, joining its ends", 1, {p1, {}, p3}, ""},
        {"an end off by just under the tolerance", 1, {p1, {}, {-300, -400, 10, -310, -395 + 0.9f * tol, -1.5f}}, ""},
        {"a path ending off its station beyond the tolerance", 1,
         {p1, {}, {-300, -400, 10, -310, -395 + 1.2f * tol, -1.5f}},
         "path 3 (record 6), of a pick of the event at line 1 of rays1.dat, ends 0.012 km from its station 1 (tolerance "
         "0.010 km)"},
        {"a path beginning off its event", 1, {p1, {}, {-300, -400, 10.5f, -310, -395, -1.5f}},
         "path 3 (record 6), of a pick of the event at line 1 of rays1.dat, begins 0.500 km from its event"},
        // Station 2 lies sqrt(30^2 + 25^2 + 1.5^2) km from station 1.
        {"the path of another station", 1, {p1, {}, {-300, -400, 10, -280, -420, 0}}, "ends 39.080 km from its station 1"},
        {"a node that is not a number", 1, {p1, {}, {-300, -400, 10, -310, std::nanf(""), -1.5f}}, "ends nan km"},
        {"one path more than the picks", 1, {p1, {}, p3, p3}, "it holds 4 paths for the 3 picks of rays1.dat"},
        {"one path fewer than the picks", 1, {p1, {}}, "it holds 2 paths for the 3 picks of rays1.dat"},
        {"frame z of a flattened area", 2, {{-300, -400, zs, -310, -395, z1}, {}, {-300, -400, zs, -310, -395, z1}}, ""},
        {"depths where the area is flattened", 2, {p1, {}, p3}, "path 1 (record 1)"},
    };
    work_tree t;
    t.write("rays1.dat", text);
    const std::vector<ray_event> events = read_event_rays(t.path("rays1.dat"), 2, true);
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        ray_path_writer w(t.path("ray_paths_1.dat"));
        for (const path& p : c.paths) w.write_path(p.data(), static_cast<int>(p.size() / 3));
        w.close();
        const std::vector<path_ends> ends = pick_path_ends(events, stations, c.key_flat1, "rays1.dat");
        ASSERT_EQ(ends.size(), 3u);
        // Single precision near the Earth radius rounds to a few times 0.5 m.
        EXPECT_NEAR(ends[1].station[2], c.key_flat1 == 2 ? z2 : 0.0f, 0.002f);
        const std::string got = ray_paths_mismatch(t.path("ray_paths_1.dat"), ends, "rays1.dat");
        if (c.fault.empty()) EXPECT_EQ(got, "");
        else EXPECT_NE(got.find(c.fault), std::string::npos) << got;
    }
}

// A pick to a station beyond the station list is refused naming the event
// ray file and the event's line.
TEST(EventRays, PathEndsOfAStationBeyondTheList) {
    std::string text;
    append_event_header(text, 1.0f, 2.0f, 3.0f, 1, event_date{});
    append_ray_pick(text, 1, 3, 1.0f, 1.0f);
    work_tree t;
    t.write("rays1.dat", text);
    const std::vector<ray_event> events = read_event_rays(t.path("rays1.dat"), stations_not_indexed, true);
    const run_result r = run_in(t.root(), [&] { pick_path_ends(events, {station{}, station{}}, 1, "rays1.dat"); });
    EXPECT_EQ(r.status, exit_stop) << r.out;
    EXPECT_NE(r.out.find("refused value in file rays1.dat, line 1: station 3"), std::string::npos) << r.out;
}

}  // namespace

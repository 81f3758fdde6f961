#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "figures/figure.hpp"
#include "figures/picture.hpp"
#include "figures/section.hpp"
#include "io/output_set.hpp"
#include "io/console.hpp"
#include "io/params.hpp"
#include "io/program_end.hpp"
#include "work_tree.hpp"

namespace {

std::vector<std::string> descriptions;
int capture_runner(const figure_step& step) {
    if (step.what == figure_step::action::start) descriptions.push_back(slurp("config.txt"));
    return 0;
}

// The layer blocks of a description: each as its lines after the separator.
std::vector<std::vector<std::string>> blocks(const std::string& d) {
    std::vector<std::vector<std::string>> out;
    std::istringstream in(d);
    std::string l;
    while (std::getline(in, l)) {
        if (l == std::string(44, '*'))
            out.emplace_back();
        else if (!out.empty())
            out.back().push_back(l);
    }
    return out;
}

}  // namespace

// The section traces on a map: per section its polyline, its mark dots, the
// end labels and the distance labels of the inner marks; a section left out
// (no marks) adds nothing.
TEST(Picture, SectionTracesOnAMap) {
    reset_param_records();
    reset_picture_param();
    work_tree t;
    for (const char* f : {"TMP_files/vert/mark_ 1.bln", "TMP_files/vert/mark_ 1.dat", "TMP_files/vert/mark_ 3.bln",
                          "TMP_files/vert/mark_ 3.dat"})
        t.write(f, " 1\n 0 0\n");
    visual_param.fmap1 = -50, visual_param.fmap2 = 50, visual_param.tmap1 = -50, visual_param.tmap2 = 50;
    visual_param.npix_f = 400, visual_param.npix_t = 400;
    // Section 1 of 45 km with marks every 10 km, section 2 left out,
    // section 3 of 15 km.
    const section_geometry g1 = make_section(0, 0, 45, 0, false);
    const section_geometry g3 = make_section(0, 0, 0, 15, false);
    const std::vector<std::vector<section_mark>> marks = {
        trace_marks(g1, 45, 0, 10, marks_upto::below_end, false), {},
        trace_marks(g3, 0, 15, 10, marks_upto::below_end, false)};
    descriptions.clear();
    figure_runner = capture_runner;
    const run_result r = run_in(t.exe_dir(), [&] {
        begin_picture("../../PICS/map.png", " Traces", 1);
        const output_set none;
        add_section_traces(marks, 1.0f, 2.0f, none);
        create_figure();
    });
    figure_runner = run_figure_step;
    ASSERT_EQ(r.status, 0) << r.out;
    ASSERT_EQ(descriptions.size(), 1u);
    std::vector<std::string> labels, files;
    for (const auto& b : blocks(descriptions[0])) {
        if (b[0] == "5") labels.push_back(b[2] + " at" + b[4]);
        if (b[0] == "2" || b[0] == "3") files.push_back(b[2]);
    }
    EXPECT_EQ(files, (std::vector<std::string>{"../../TMP_files/vert/mark_ 1.bln", "../../TMP_files/vert/mark_ 1.dat",
                                               "../../TMP_files/vert/mark_ 3.bln", "../../TMP_files/vert/mark_ 3.dat"}));
    EXPECT_EQ(labels, (std::vector<std::string>{" 1 - A at   1.000    2.000", " 1 - B at  46.000    2.000",
                                                "  10 at  11.000    2.000", "  20 at  21.000    2.000",
                                                "  30 at  31.000    2.000", " 3 - A at   1.000    2.000",
                                                " 3 - B at   1.000   17.000"}));
    EXPECT_EQ(section_title(" P anomalies, section=", 3), " P anomalies, section=3A - 3B");
    EXPECT_EQ(section_title(" Vp/Vs ratio, section=", 12), " Vp/Vs ratio, section=12A - 12B");
    reset_param_records();
    reset_picture_param();
}

namespace {

// A stand-in for the plotting program that may run on several threads at
// once: it reads the description it is given, writes the picture named in
// its header (the title as its content) and a console line naming it, and
// ends with status 3 when the title asks it to fail.
int drawing_runner(const figure_step& step) {
    if (step.what != figure_step::action::start) return 0;
    std::istringstream in(slurp(step.description.empty() ? "config.txt" : step.description));
    std::vector<std::string> l;
    for (std::string s; std::getline(in, s);) l.push_back(s);
    const std::string picture = l.at(8), title = l.at(10);
    const std::string console = " drew " + picture + "\n";
    if (step.output)
        *step.output = console;
    else
        std::cout << console;
    if (title.find("fails") != std::string::npos) return 3;
    std::ofstream(picture, std::ios::binary) << title;
    return 0;
}

}  // namespace

// Pictures drawn several at once give the console, the pictures and the
// failure count of drawing them one after the other, on any number of
// threads; no description or temporary picture is left.
TEST(Picture, BatchDrawsAsOneAfterTheOther) {
    reset_param_records();
    reset_picture_param();
    visual_param.fmap1 = -50, visual_param.fmap2 = 50, visual_param.tmap1 = -50, visual_param.tmap2 = 50;
    visual_param.npix_f = 400, visual_param.npix_t = 400;
    const std::vector<std::string> titles = {"one", "two fails", "three", "four", "five", "six", "seven"};
    auto draw_all = [&](bool at_once) {
        output_set out;
        std::optional<picture_batch> batch;
        if (at_once) batch.emplace(out);
        for (size_t k = 0; k < titles.size(); ++k) {
            say("picture", static_cast<int>(k) + 1, " of", static_cast<int>(titles.size()));
            begin_picture(out, "../../PICS/p" + std::to_string(k + 1) + ".png", titles[k], 1);
            draw_picture(out);
        }
        say(" after the pictures");
        if (batch) batch->draw();
        out.commit();
        finish_figures();
    };
    struct row {
        const char* what;
        bool at_once;
        int threads;
    };
    const row rows[] = {{"one after the other", false, 0}, {"at once on one thread", true, 1},
                        {"at once on three threads", true, 3}, {"at once on eight threads", true, 8}};
    std::string first_console;
    for (const row& c : rows) {
        SCOPED_TRACE(c.what);
        work_tree t;
        if (c.threads > 0) setenv("TOMO_THREADS", std::to_string(c.threads).c_str(), 1);
        figure_runner = drawing_runner;
        const run_result r = run_in(t.exe_dir(), [&] { draw_all(c.at_once); });
        figure_runner = run_figure_step;
        unsetenv("TOMO_THREADS");
        EXPECT_EQ(r.status, exit_stop);
        if (first_console.empty()) first_console = r.out;
        EXPECT_EQ(r.out, first_console);
        EXPECT_NE(r.out.find(" picture 2 of 7\n drew ../../PICS/p2.part.png\n  picture ../../PICS/p2.part.png not made: "
                             "the plotting program ended with status 3\n picture 3 of 7\n"),
                  std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find(" drew ../../PICS/p7.part.png\n  after the pictures\n  pictures not made: 1\n"), std::string::npos)
            << r.out;
        for (size_t k = 0; k < titles.size(); ++k) {
            const std::string p = "PICS/p" + std::to_string(k + 1);
            EXPECT_EQ(t.exists(p + ".png"), k != 1) << p;
            if (k != 1) {
                EXPECT_EQ(t.read(p + ".png"), titles[k]);
            }
            EXPECT_FALSE(t.exists(p + ".part.png")) << p;
            EXPECT_FALSE(t.exists("PROG/_exe_files/config." + std::to_string(k + 1) + ".txt"));
        }
        EXPECT_FALSE(t.exists("PROG/_exe_files/config.txt"));
    }
}

// A stop while pictures are held prints the held console lines before the
// stop's message and leaves no description or temporary picture.
TEST(Picture, BatchStoppedBeforeDrawingLeavesNothing) {
    reset_param_records();
    reset_picture_param();
    visual_param.fmap1 = -50, visual_param.fmap2 = 50, visual_param.tmap1 = -50, visual_param.tmap2 = 50;
    visual_param.npix_f = 400, visual_param.npix_t = 400;
    work_tree t;
    figure_runner = drawing_runner;
    const run_result r = run_in(t.exe_dir(), [&] {
        output_set out;
        picture_batch batch(out);
        say(" first");
        begin_picture(out, "../../PICS/p1.png", "one", 1);
        draw_picture(out);
        std::ofstream("../../PICS/p1.part.png") << "half";
        say(" second");
        stop_program(" stopped");
    });
    figure_runner = run_figure_step;
    EXPECT_EQ(r.status, exit_stop);
    EXPECT_EQ(r.out, "  first\n  second\n stopped\n");
    EXPECT_FALSE(t.exists("PICS/p1.part.png"));
    EXPECT_FALSE(t.exists("PICS/p1.png"));
    EXPECT_FALSE(t.exists("PROG/_exe_files/config.1.txt"));
}

/*
 * Runs read_param on parameter files written into a temporary work tree and compares the global
 * parameter records, the exit status and the console text with what is expected. Nearly each case
 * is the template file with one or a few places replaced, so a case differs from a known good file
 * only where its row says. The records are globals that outlive a read, so a test resets them
 * before a read whose results must not mix with earlier ones. Across the tests status 0 means
 * accepted, 1 a missing heading or file or a refused value, and 2 a value that cannot be read.
 */
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "io/params.hpp"
#include "work_tree.hpp"

namespace {

// Area and model names are eight characters long, the same width as the blank md_ini of a fresh
// record.
const std::string ar = "AREA_ONE";
const std::string md = "MODEL_01";
// Relative to the root of the work tree. The program runs in exe_dir and reaches the same file as
// "../../" plus this path, which is the form its messages print.
const std::string param_rel = "DATA/AREA_ONE/MODEL_01/MAJOR_PARAM.DAT";

// Loads the template on each call and returns its text, so the tests edit strings and leave the
// data file as it is. Line numbers expected in messages are those of this file; a line added to or
// taken out of it shifts them.
std::string template_text() { return slurp(std::string(TOMO_TEST_DATA) + "/MAJOR_PARAM_template.DAT"); }

// Every member of the parameter records as text, for comparing two reads.
std::string snapshot() {
    // The stream keeps its default precision of six significant digits, so two floats that differ
    // only beyond that give the same text. Equal snapshots therefore mean equal to six digits,
    // while the member tests compare exact floats.
    std::ostringstream s;
    // Indexes from 1, as the arrays of the records do. The lengths passed in are fixed numbers and
    // not the counts in use such as nlev or nlay, so an element left over or written past the
    // count also makes two snapshots differ.
    auto arr = [&](const auto& a, int n) {
        for (int i = 1; i <= n; ++i) s << a(i) << ',';
        s << '|';
    };
    const general_t& g = general;
    // The switches stand side by side without separators. This stays unambiguous because the
    // values they take in accepted files are single digits.
    s << g.key_1real_2syn << g.key_1table_2straight << g.key_1odd_2even << g.key_1vel_2slow << g.key_ft1_xy2
      << g.key_true1 << g.key_flat1 << g.key_1ref_2syn << '|';
    const synth_param_t& y = synth_param;
    s << y.kod_ini1_mod2 << ' ' << y.kod_noise << ' ' << y.n_perc_out << ' ' << y.a_out << '[' << y.it_ini << y.ar_ini
      << y.md_ini << ']';
    arr(y.red_ps, 2);
    arr(y.a_rand, 2);
    s << center.fi0 << ' ' << center.tet0 << '|';
    const grid_param_t& r = grid_param;
    s << r.nornt << ' ' << r.nxpl << ' ' << r.nypl << ' ' << r.nzpl << ' ' << r.xlim1 << ' ' << r.xlim2 << ' '
      << r.dxpl << ' ' << r.ylim1 << ' ' << r.ylim2 << ' ' << r.dypl << ' ' << r.zlim1 << ' ' << r.zlim2 << ' '
      << r.dzpl << ' ' << r.plotmin << ' ' << r.plotmax;
    arr(r.ornt, 10);
    const invers_t& v = invers;
    s << v.iter_lsqr << ' ' << v.sm_hor_p << ' ' << v.sm_hor_s << ' ' << v.sm_ver_p << ' ' << v.sm_ver_s << ' '
      << v.rg_amp_p << ' ' << v.rg_amp_s << ' ' << v.wg_st_p << ' ' << v.wg_st_s << ' ' << v.wzt_hor << ' '
      << v.wzt_ver << ' ' << v.wzt_time << '|';
    const locate_t& l = locate;
    s << l.krat_min << ' ' << l.dist_source << ' ' << l.dist_station << ' ' << l.max_res << ' ' << l.ifreq << ' '
      << l.niter_loc << ' ' << l.k_star_po << ' ' << l.xstart << ' ' << l.ystart << ' ' << l.zstart << ' '
      << l.ds_ini << ' ' << l.ds_part_min << ' ' << l.bend_min0 << ' ' << l.bend_max0 << ' ' << l.stepmax << ' '
      << l.stepmin << ' ' << l.res_loc1 << ' ' << l.res_loc2;
    arr(l.dx_it, 10);
    arr(l.dy_it, 10);
    arr(l.dz_it, 10);
    arr(l.res_it1, 10);
    arr(l.res_it2, 10);
    const reftable_param_t& t = reftable_param;
    s << t.dmin << ' ' << t.depmax << ' ' << t.distmax << ' ' << t.nlay << ' ' << t.zztmax << ' ' << t.stat_level;
    arr(t.zst_tab, 20);
    arr(t.dzst, 20);
    const visual_param_t& p = visual_param;
    s << p.nlev << ' ' << p.fmap1 << ' ' << p.fmap2 << ' ' << p.dfmap << ' ' << p.tmap1 << ' ' << p.tmap2 << ' '
      << p.dtmap << ' ' << p.dismax << ' ' << p.nver << ' ' << p.dist_from_sec_event << ' ' << p.dxsec << ' '
      << p.zminsec << ' ' << p.zmaxsec << ' ' << p.dzsec << ' ' << p.dsmark << ' ' << p.npix_f << ' ' << p.npix_t
      << ' ' << p.tick_f << ' ' << p.tick_t << ' ' << p.ilev_pr << ' ' << p.ips_pr << ' ' << p.fshift_mark << ' '
      << p.tshift_mark << ' ' << p.npix_x0 << ' ' << p.npix_z << ' ' << p.tick_x << ' ' << p.tick_z << ' '
      << p.dv_min << ' ' << p.dv_max << ' ' << p.vpvs_min << ' ' << p.vpvs_max << ' ' << p.vp_min << ' '
      << p.vp_max << ' ' << p.vs_min << ' ' << p.vs_max << '[' << p.scale_dv << p.scale_vpvs << p.scale_vp
      << p.scale_vs << ']' << p.key_preview;
    // Twenty levels and a hundred sections match the largest counts the reader takes:
    // RefusedValues expects nlev 21 and nver 101 to be turned down.
    arr(p.hlev, 20);
    arr(p.fia0, 100);
    arr(p.teta0, 100);
    arr(p.fib0, 100);
    arr(p.tetb0, 100);
    return s.str();
}

// GoogleTest builds a new fixture object for each test, so the work tree t starts afresh every
// time. The parameter records do not belong to the fixture and would carry over from one test to
// the next without the two resets below.
class ParamFile : public testing::Test {
protected:
    // The reset before a test guards against values left by whatever ran earlier in the same
    // program; the one after it keeps this test's values from reaching later tests.
    void SetUp() override { reset_param_records(); }
    void TearDown() override { reset_param_records(); }
    // Writes the text over the file of the previous call and reads it from exe_dir, since the
    // reader's path is relative to the working directory. It does not reset the records: a caller
    // that reads twice must do that itself, or rely on the old values on purpose as the end of
    // SyntheticBlock does.
    run_result read_text(const std::string& text) {
        t.write(param_rel, text);
        return run_in(t.exe_dir(), [] { read_param(ar, md); });
    }
    // Reads each row's text into fresh records, expects it accepted, and runs
    // the row's checks of the records.
    template <class Rows>
    void expect_accepted(const Rows& rows) {
        // Each test declares its own local row type, hence the template. A row needs a name, a
        // text and a callable check; the checks look at the global records, so they must run
        // before the next row resets them.
        for (const auto& c : rows) {
            SCOPED_TRACE(c.name);
            reset_param_records();
            run_result r = read_text(c.text);
            // A refused text makes the checks pointless, so the assertion leaves this helper at
            // once and the rows after it are not run. It returns from the helper only, not from
            // the calling test.
            ASSERT_EQ(r.status, 0) << r.out;
            c.check();
        }
    }
    work_tree t;
};

// Sets the baseline for the tests that edit the template: a member their edit does not touch
// should hold the value given here. Expected reals carry the f suffix because the members are
// compared exactly; 0.6 as a double is not equal to 0.6f.
TEST_F(ParamFile, TemplateReadsMemberByMember) {
    run_result r = read_text(template_text());
    ASSERT_EQ(r.status, 0) << r.out;
    // An accepted file of real data prints nothing, so a stray message fails here even when the
    // values are right.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(general.key_1real_2syn, 1);
    EXPECT_EQ(general.key_1table_2straight, 1);
    EXPECT_EQ(general.key_1odd_2even, 0);
    EXPECT_EQ(general.key_1vel_2slow, 1);
    EXPECT_EQ(general.key_ft1_xy2, 1);  // defaults: the optional part ends at the asterisks
    EXPECT_EQ(general.key_true1, 0);
    EXPECT_EQ(general.key_flat1, 1);
    EXPECT_EQ(general.key_1ref_2syn, 1);
    EXPECT_EQ(center.fi0, 27.5f);
    EXPECT_EQ(center.tet0, 38.2f);
    EXPECT_EQ(grid_param.nornt, 4);
    EXPECT_EQ(grid_param.ornt(1), 0.0f);
    EXPECT_EQ(grid_param.ornt(2), 22.0f);
    EXPECT_EQ(grid_param.ornt(3), 45.0f);
    EXPECT_EQ(grid_param.ornt(4), 67.0f);
    EXPECT_EQ(grid_param.xlim1, -125.0f);
    // The file gives limits and spacing, and the count is derived from them: (125 + 125) / 5 = 50.
    EXPECT_EQ(grid_param.nxpl, 50);
    EXPECT_EQ(grid_param.xlim2, 125.0f);
    EXPECT_EQ(grid_param.nypl, 50);
    EXPECT_EQ(grid_param.ylim2, 125.0f);
    EXPECT_EQ(grid_param.zlim1, -5.0f);
    // The lower end of the grid plus 35 steps of 2.5 comes to 82.5, yet zlim2 keeps the 83.3 of
    // the file. The upper x limit behaves differently: it is moved to a whole number of steps, as
    // the last cases of ReadingRuleCases show.
    EXPECT_EQ(grid_param.zlim2, 83.3f);
    EXPECT_EQ(grid_param.dzpl, 2.5f);
    EXPECT_EQ(grid_param.nzpl, 35);  // (83.3 + 5) / 2.5 = 35.32
    EXPECT_EQ(grid_param.plotmin, 0.05f);
    EXPECT_EQ(grid_param.plotmax, 100.0f);
    EXPECT_EQ(invers.iter_lsqr, 100);
    EXPECT_EQ(invers.sm_hor_p, 0.6f);
    EXPECT_EQ(invers.sm_hor_s, 1.3f);
    EXPECT_EQ(invers.sm_ver_p, 0.6f);
    EXPECT_EQ(invers.sm_ver_s, 1.3f);
    EXPECT_EQ(invers.rg_amp_p, 0.0f);
    EXPECT_EQ(invers.wg_st_p, 1.0001f);
    EXPECT_EQ(invers.wg_st_s, 1.0001f);
    EXPECT_EQ(invers.wzt_hor, 5.0f);
    EXPECT_EQ(invers.wzt_ver, 5.0f);
    EXPECT_EQ(invers.wzt_time, 2.0f);
    EXPECT_EQ(locate.krat_min, 8);
    EXPECT_EQ(locate.dist_source, 100.0f);
    EXPECT_EQ(locate.dist_station, 100.0f);
    EXPECT_EQ(locate.max_res, 2.0f);
    EXPECT_EQ(locate.ifreq, 50);
    EXPECT_EQ(locate.niter_loc, 3);
    // Step and upper residual limit of the three location grids. The C arrays start at 0 and the
    // records at 1, hence s - 1: grid 3 has step 0.5 in each direction and limit 1.
    const float steps[] = {5, 2, 0.5f}, limits[] = {4, 2, 1};
    for (int s = 1; s <= 3; ++s) {
        EXPECT_EQ(locate.dx_it(s), steps[s - 1]);
        EXPECT_EQ(locate.dy_it(s), steps[s - 1]);
        EXPECT_EQ(locate.dz_it(s), steps[s - 1]);
        EXPECT_EQ(locate.res_it1(s), 0.0f);
        EXPECT_EQ(locate.res_it2(s), limits[s - 1]);
    }
    EXPECT_EQ(locate.k_star_po, 0);
    EXPECT_EQ(locate.ds_ini, 0.6f);
    EXPECT_EQ(locate.ds_part_min, 12.0f);
    EXPECT_EQ(locate.bend_min0, 0.03f);
    EXPECT_EQ(locate.bend_max0, 20.0f);
    EXPECT_EQ(locate.stepmax, 5.0f);
    EXPECT_EQ(locate.stepmin, 0.5f);
    EXPECT_EQ(locate.res_loc1, 0.0f);
    EXPECT_EQ(locate.res_loc2, 1.0f);
    EXPECT_EQ(reftable_param.dmin, 0.5f);
    EXPECT_EQ(reftable_param.depmax, 200.0f);
    EXPECT_EQ(reftable_param.distmax, 200.0f);
    EXPECT_EQ(reftable_param.nlay, 3);
    EXPECT_EQ(reftable_param.zst_tab(1), -5.0f);
    EXPECT_EQ(reftable_param.dzst(1), 0.5f);
    EXPECT_EQ(reftable_param.zst_tab(3), 50.0f);
    EXPECT_EQ(reftable_param.dzst(3), 3.0f);
    EXPECT_EQ(reftable_param.zztmax, 200.0f);
    // Three depth rows make four boundaries: the entry after the last row is filled from zztmax,
    // here 200, and closes the lowest interval.
    EXPECT_EQ(reftable_param.zst_tab(4), 200.0f);
    EXPECT_EQ(reftable_param.stat_level, 0.0f);
    EXPECT_EQ(visual_param.nlev, 2);
    EXPECT_EQ(visual_param.hlev(1), 5.0f);
    EXPECT_EQ(visual_param.hlev(2), 10.0f);
    EXPECT_EQ(visual_param.fmap1, -1.5f);
    EXPECT_EQ(visual_param.dfmap, 0.06f);
    EXPECT_EQ(visual_param.tmap2, 0.8f);  // 0.75 written as R5.1
    EXPECT_EQ(visual_param.dtmap, 0.03f);
    EXPECT_EQ(visual_param.dismax, 15.0f);
    EXPECT_EQ(visual_param.nver, 2);
    // The four numbers of a profile row go to fia0, teta0, fib0 and tetb0 in that order. The two
    // template rows run between the same corners crosswise, so 37.8 is the start of section 1 in
    // teta0 and the end of section 2 in tetb0.
    EXPECT_EQ(visual_param.fia0(1), 26.5f);
    EXPECT_EQ(visual_param.teta0(1), 37.8f);
    EXPECT_EQ(visual_param.fib0(2), 28.5f);
    EXPECT_EQ(visual_param.tetb0(2), 37.8f);
    EXPECT_EQ(visual_param.dist_from_sec_event, 15.0f);
    EXPECT_EQ(visual_param.dxsec, 1.0f);
    EXPECT_EQ(visual_param.zminsec, -3.0f);
    EXPECT_EQ(visual_param.zmaxsec, 125.0f);
    EXPECT_EQ(visual_param.dzsec, 1.0f);
    EXPECT_EQ(visual_param.dsmark, 50.0f);
    EXPECT_EQ(visual_param.npix_f, 600);
    EXPECT_EQ(visual_param.npix_t, 400);
    EXPECT_EQ(visual_param.tick_f, 0.6f);
    EXPECT_EQ(visual_param.ilev_pr, 1);
    EXPECT_EQ(visual_param.ips_pr, 2);
    EXPECT_EQ(visual_param.fshift_mark, 0.01f);
    EXPECT_EQ(visual_param.npix_x0, 0);
    EXPECT_EQ(visual_param.npix_z, 600);
    EXPECT_EQ(visual_param.tick_x, 20.0f);
    // Scale names are stored at a fixed width of 20 and padded with blanks on the right:
    // blue_red.scl has 12 characters and 8 blanks follow. A comparison with the bare name would
    // fail.
    EXPECT_EQ(visual_param.scale_dv, "blue_red.scl        ");
    EXPECT_EQ(visual_param.scale_vpvs, "blue_brown.scl      ");
    EXPECT_EQ(visual_param.scale_vs, "rainbow_small.scl   ");
    EXPECT_EQ(visual_param.dv_min, -10.0f);
    EXPECT_EQ(visual_param.vs_max, 5.0f);
    EXPECT_EQ(visual_param.key_preview, 1);
    EXPECT_EQ(synth_param.md_ini, "        ");  // not reached in real-data mode
}

// The blocks of the template, each from its heading to the next heading.
std::vector<std::string> template_blocks() {
    std::vector<std::string> lines = trimmed_lines(template_text());
    // The untrimmed lines, since blanks and blank records count when the blocks are put together
    // again and read.
    std::vector<std::string> raw;
    std::istringstream is(template_text());
    std::string l;
    while (std::getline(is, l)) raw.push_back(l);
    // Beginnings of the headings, enough to tell them apart at the start of a line. Their order
    // here does not matter: blocks come out in the order the template has them, and that is what
    // the block indices in the tests refer to.
    const char* heads[] = {"GENERAL INFO", "AREA_CENTER", "GRID PARAM", "INVERSION", "LIN_LOC_PARAM",
                           "LOC_PARAMETERS", "REF_PARAM", "HORIZONTAL", "VERTICAL", "PRELIMINARY"};
    std::vector<size_t> at;
    // A heading counts only when it begins the line, so LOC_PARAMETERS is not found inside a line
    // that starts with LIN_LOC_PARAM. The line numbers gathered are already ascending because the
    // outer loop runs over the lines.
    for (size_t i = 0; i < raw.size(); ++i)
        for (const char* h : heads)
            if (raw[i].rfind(h, 0) == 0) at.push_back(i);
    std::vector<std::string> blocks;
    for (size_t b = 0; b < at.size(); ++b) {
        std::string s;
        // The first block also takes the lines above its heading, and the last one runs to the end
        // of the file, so no line is lost. Each line gets its newline back, even a last line that
        // had none; otherwise the heading of the block placed after it would be glued to its end.
        for (size_t i = b == 0 ? 0 : at[b]; i < (b + 1 < at.size() ? at[b + 1] : raw.size()); ++i) s += raw[i] + "\n";
        blocks.push_back(s);
    }
    return blocks;
}

// Passes only if the reader looks up each block by its heading and does not depend on the order in
// which the file presents them.
TEST_F(ParamFile, BlockOrderDoesNotMatter) {
    ASSERT_EQ(read_text(template_text()).status, 0);
    std::string want = snapshot();
    std::vector<std::string> blocks = template_blocks();
    // A heading that is missing from the template or occurs twice changes the count; stopping here
    // keeps the fixed indices below within range.
    ASSERT_EQ(blocks.size(), 10u);
    // Each order names the indices 0 to 9 exactly once: the file turned round, then a mixed one.
    // An order that left out a block would be refused for its missing heading.
    std::vector<std::vector<int>> orders = {{9, 8, 7, 6, 5, 4, 3, 2, 1, 0}, {4, 0, 9, 2, 7, 1, 5, 8, 3, 6}};
    for (const auto& order : orders) {
        std::string text;
        for (int b : order) text += blocks[static_cast<size_t>(b)];
        // Without this reset the values of the first read would still be in the records, and a
        // block that was never found could pass as read correctly.
        reset_param_records();
        run_result r = read_text(text);
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(snapshot(), want);
    }
}

// The records that control the inversion's nodes are known by their line in
// the file, whatever the order of the blocks: the line and the record as it
// stands, for the messages that say what to change.
TEST_F(ParamFile, RecordsOfTheInversionKeepTheirLines) {
    std::vector<std::string> blocks = template_blocks();
    ASSERT_EQ(blocks.size(), 10u);
    // File order and reverse order put the same records on different lines, so a line number that
    // is fixed or counted from the start of a block fails in at least one of them.
    for (const std::vector<int>& order : std::vector<std::vector<int>>{{0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
                                                                      {9, 8, 7, 6, 5, 4, 3, 2, 1, 0}}) {
        std::string text;
        for (int b : order) text += blocks[static_cast<size_t>(b)];
        reset_param_records();
        ASSERT_EQ(read_text(text).status, 0);
        // The lines are kept as written, without trimming, because the stored record text must
        // match its line character for character.
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        struct row {
            const char* name;
            // A reference to the entry in param_lines, so the row shows what the read just made
            // has stored.
            const param_record& r;
            const char* comment;  // text of the record's comment
        };
        const row rows[] = {{"plotmin", param_lines.plotmin, "plotmin"},
                            {"horizontal smoothing", param_lines.sm_hor, "HORIZONTAL smoothing"},
                            {"vertical smoothing", param_lines.sm_ver, "VERTICAL smoothing"},
                            {"damping", param_lines.rg_amp, "AMPLITUDE damping"}};
        for (const row& c : rows) {
            SCOPED_TRACE(c.name);
            // Both bounds are asserted before the line is used as an index. Lines count from 1,
            // and a line of 0 would become a huge index after the subtraction and the cast.
            ASSERT_GE(c.r.line, 1);
            ASSERT_LE(static_cast<size_t>(c.r.line), lines.size());
            EXPECT_EQ(c.r.text, lines[static_cast<size_t>(c.r.line - 1)]);
            // Text and line could agree with each other and still belong to the wrong record; the
            // words of the record's own comment settle which one it is.
            EXPECT_NE(c.r.text.find(c.comment), std::string::npos) << c.r.text;
        }
        EXPECT_EQ(param_lines.path, "../../" + param_rel);
    }
}

TEST_F(ParamFile, LineEndsDoNotMatter) {
    ASSERT_EQ(read_text(template_text()).status, 0);
    std::string want = snapshot();
    for (const char* end : {"\r\n", "\r"}) {
        std::string text;
        // Each newline is exchanged for CR LF in the first pass and for a lone CR in the second.
        // In the second pass the reader finds no line feed where a line ends, so it must accept CR
        // by itself as the end of a record.
        for (char c : template_text()) text += c == '\n' ? std::string(end) : std::string(1, c);
        reset_param_records();
        ASSERT_EQ(read_text(text).status, 0);
        EXPECT_EQ(snapshot(), want);
    }
}

// Hides one heading at a time and expects the message for that block. The wording is given per row
// because it does not simply repeat the heading: AREA_CENTER is reported as AREA CENTER.
TEST_F(ParamFile, EachMissingBlockHasItsMessage) {
    struct row {
        const char* heading;  // renamed so that the key no longer matches
        const char* message;
    };
    const row rows[] = {
        {"GENERAL INFORMATION :", "cannot find GENERAL INFORMATION in MAJOR_PARAM.DAT!!!"},
        {"AREA_CENTER :", "cannot find AREA CENTER in MAJOR_PARAM.DAT!!!"},
        {"GRID PARAMETERS :", "cannot find GRID PARAMETERS in MAJOR_PARAM.DAT!!!"},
        {"INVERSION PARAMETERS :", "cannot find INVERSION PARAMETERS in MAJOR_PARAM.DAT!!!"},
        {"LIN_LOC_PARAM :", "cannot find LIN_LOC_PARAM in MAJOR_PARAM.DAT!!!"},
        {"LOC_PARAMETERS:", "cannot find LOC_PARAMETERS in MAJOR_PARAM.DAT!!!"},
        {"REF_PARAM:", "cannot find REF_PARAM in MAJOR_PARAM.DAT!!!"},
        {"HORIZONTAL:", "cannot find HORIZONTAL in MAJOR_PARAM.DAT!!!"},
        {"VERTICAL:", "cannot find VERTICAL in MAJOR_PARAM.DAT!!!"},
        {"PRELIMINARY PREVIEW", "cannot find PRELIMINARY PREVIEW in MAJOR_PARAM.DAT!!!"},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.heading);
        reset_param_records();
        // The newline in the pattern ties the match to the start of a line, so the same words
        // elsewhere are not hit. The x in front both moves the heading away from column 1 and
        // changes its first word, which defeats the keys bound to column 1 as well as those that
        // may follow blanks.
        run_result r = read_text(replace_once(template_text(), std::string("\n") + c.heading, "\nx" + std::string(c.heading)));
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(has_line(r.out, c.message)) << r.out;
    }
    // The blocks before the missing one have been read.
    EXPECT_EQ(grid_param.nornt, 4);
    EXPECT_EQ(visual_param.dsmark, 50.0f);
}

TEST_F(ParamFile, MissingFileAndMissingFolder) {
    // Writing another file creates the model folder without a parameter file in it. The first row
    // thus has a folder but no file, and the second, MODEL_02, has not even the folder; both give
    // the same kind of message.
    t.write("DATA/AREA_ONE/MODEL_01/other.dat", "");
    struct row {
        std::string md;
        const char* says;
    };
    const row rows[] = {
        {md, "file ../../DATA/AREA_ONE/MODEL_01/MAJOR_PARAM.DAT does not exist"},
        {"MODEL_02", "file ../../DATA/AREA_ONE/MODEL_02/MAJOR_PARAM.DAT does not exist"},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.md);
        // Calls read_param directly, since read_text would first write the very file that has to
        // be absent.
        run_result r = run_in(t.exe_dir(), [&] { read_param(ar, c.md); });
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(has_line(r.out, c.says)) << r.out;
    }
    EXPECT_FALSE(t.exists(param_rel));  // the reader creates nothing
}

// Values that cannot be read at all end with status 2, unlike the status 1 of values that are read
// and then refused. The records are not reset between rows because only the status and the message
// are looked at.
TEST_F(ParamFile, ReadErrorsNameFileAndLine) {
    struct row {
        const char* name;
        std::string text;
        const char* where;
    };
    const row rows[] = {
        {"real where an integer is due", replace_once(template_text(), " 100         LSQR", " 1.5         LSQR"),
         "MAJOR_PARAM.DAT, line 26: an integer was expected, found \"1.5\""},
        {"text where a real is due", replace_once(template_text(), " 5.0     wzt_hor", " five    wzt_hor"),
         "MAJOR_PARAM.DAT, line 32: a real number was expected"},
        {"end of file inside a block", template_text().substr(0, template_text().find("20 1    depth")),
         "MAJOR_PARAM.DAT, line"},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        run_result r = read_text(c.text);
        EXPECT_EQ(r.status, 2);
        // Searches for a part of the output, because the expected text begins at the file name and
        // leaves out the path in front of it.
        EXPECT_NE(r.out.find(c.where), std::string::npos) << r.out;
    }
}

// Rules of how records are consumed, each shown by an accepted file. Many checks also look at a
// member of a later record: when a rule takes one line too many or too few, it is the following
// values that come out wrong.
TEST_F(ParamFile, ReadingRuleCases) {
    const std::string T = template_text();
    struct row {
        const char* name;
        std::string text;
        std::function<void()> check;
    };
    const row rows[] = {
        {"values continued on the next record", replace_once(T, " 0.6 1.3     HORIZONTAL", " 0.6\n 1.3     HORIZONTAL"),
         [] {
             // A read that has found 0.6 and still needs a second value goes on to the next line
             // and takes 1.3 there. The vertical smoothing shows that the record after it still
             // starts in the right place.
             EXPECT_EQ(invers.sm_hor_p, 0.6f);
             EXPECT_EQ(invers.sm_hor_s, 1.3f);
             EXPECT_EQ(invers.sm_ver_s, 1.3f);
         }},
        {"zero orientations still consume their record",
         replace_once(T, " 4               number of grids", " 0               number of grids"),
         [] {
             // The line of orientations is read even when none is wanted. If it were left in
             // place, the x limits would be taken from it and xlim1 would be 0 rather than -125.
             EXPECT_EQ(grid_param.nornt, 0);
             EXPECT_EQ(grid_param.xlim1, -125.0f);
         }},
        {"zero sections consume no record",
         replace_once(replace_once(T, " 2      Number of vertical", " 0      Number of vertical"),
                  "  26.500  37.800  28.500  38.700      Ends of the profile (lon,lat, degrees)\n"
                  "  26.500  38.700  28.500  37.800      Ends of the profile (lon,lat, degrees)\n",
                  ""),
         [] {
             // Here the opposite holds: a count of 0 reads no profile row, so the text must have
             // both rows removed. If one were still expected, the distance record would be
             // swallowed as a profile.
             EXPECT_EQ(visual_param.nver, 0);
             EXPECT_EQ(visual_param.dist_from_sec_event, 15.0f);
             EXPECT_EQ(visual_param.dsmark, 50.0f);
         }},
        {"a slash leaves the rest unchanged", replace_once(T, " 0.0 0.0     AMPLITUDE", " 0.7 /  9.9     AMPLITUDE"),
         [] {
             // The slash ends the record after 0.7. The second value keeps the 0 of the fresh
             // record, 9.9 is never taken, and the next read starts on a new line.
             EXPECT_EQ(invers.rg_amp_p, 0.7f);
             EXPECT_EQ(invers.rg_amp_s, 0.0f);
             EXPECT_EQ(invers.wg_st_p, 1.0001f);
         }},
        {"all optional GENERAL records",
         replace_once(T, " 1        1: Velocity, 2: Slowness inversion\n", " 1        1: Velocity\n 2\n 1\n 2\n"),
         [] {
             // The three added records hold 2, 1 and 2, each different from the defaults 1, 0 and
             // 1, so a record that is skipped or taken in the wrong place shows.
             EXPECT_EQ(general.key_ft1_xy2, 2);
             EXPECT_EQ(general.key_true1, 1);
             EXPECT_EQ(general.key_flat1, 2);
         }},
        {"GENERAL with three records then another heading",
         replace_once(T, " 1        1: Velocity, 2: Slowness inversion\n", ""),
         [] {
             // With the velocity record gone, all four of these switches come from their defaults:
             // 1, 1, 0 and 1.
             EXPECT_EQ(general.key_1vel_2slow, 1);
             EXPECT_EQ(general.key_ft1_xy2, 1);
             EXPECT_EQ(general.key_true1, 0);
             EXPECT_EQ(general.key_flat1, 1);
         }},
        {"a real in an optional integer record ends the optional part",
         replace_once(T, " 1        1: Velocity, 2: Slowness inversion\n", " 1.0      1: Velocity\n 2\n"),
         [] {
             // In this part of the block a value that is no integer is not an error, unlike the
             // 1.5 for the LSQR count in ReadErrorsNameFileAndLine. The 2 on the following line is
             // not read either, so key_ft1_xy2 stays at its default 1.
             EXPECT_EQ(general.key_1vel_2slow, 1);
             EXPECT_EQ(general.key_ft1_xy2, 1);
         }},
        {"a token key may follow blanks", replace_once(T, "HORIZONTAL:", "  HORIZONTAL:"),
         [] { EXPECT_EQ(visual_param.nlev, 2); }},
        {"a skipped record may be empty",
         replace_once(T, "AMPLITUDE damping (P, S)\n \n", "AMPLITUDE damping (P, S)\n\n"),
         [] {
             // A skip takes exactly one line, even an empty one. If it passed over the empty line
             // to find one with content, as a read of values does, it would swallow the weights
             // and every later member would be one record off.
             EXPECT_EQ(invers.wg_st_p, 1.0001f);
             EXPECT_EQ(invers.wzt_hor, 5.0f);
         }},
        {"a skipped record is consumed whatever it holds",
         replace_once(T, "AMPLITUDE damping (P, S)\n \n", "AMPLITUDE damping (P, S)\n 7 7 7\n"),
         [] { EXPECT_EQ(invers.wg_st_p, 1.0001f); }},
        {"nineteen depth intervals: the twentieth boundary is zztmax",
         [&] {
             // This lambda is called on the spot to build the row's text. It writes boundaries
             // from -5 to 10 * 18 - 5 = 175 with step 1, then exchanges the count and the three
             // old rows together, because the count tells the reader how many rows follow.
             std::string rows19;
             for (int i = 0; i < 19; ++i) rows19 += " " + std::to_string(10 * i - 5) + " 1  depth, step\n";
             return replace_once(replace_once(T, " 3       number of depth steps", " 19      number of depth steps"),
                             " -5 0.5  depth, step\n 20 1    depth, step\n 50 3    depth, step\n", rows19);
         }(),
         [] {
             // Nineteen is the largest count accepted; nlay 20 is refused elsewhere. The boundary
             // after the last row needs a place too, so 19 rows fill entries 1 to 19 and the lower
             // end of 200 takes entry 20.
             EXPECT_EQ(reftable_param.nlay, 19);
             EXPECT_EQ(reftable_param.zst_tab(19), 175.0f);
             EXPECT_EQ(reftable_param.zst_tab(20), 200.0f);
             EXPECT_EQ(reftable_param.zztmax, 200.0f);
         }},
        {"a comment line that begins with VERTICAL starts the block early",
         replace_once(T, "HORIZONTAL:", "VERTICAL sections follow later\n 1\n 1 2 3 4\n 9\n 9\n 9 9 9\n 7\nHORIZONTAL:"),
         [] {
             // The first line that begins with the key wins. The block is then read from the
             // numbers under the comment: one section, its ends 1 2 3 4, and 7 as the last record,
             // where the real block would give nver 2 and dsmark 50.
             EXPECT_EQ(visual_param.nver, 1);
             EXPECT_EQ(visual_param.dsmark, 7.0f);
         }},
        {"optional key_preview missing at the end of the file",
         T.substr(0, T.rfind(" 1\tCreate")),
         [] { EXPECT_EQ(visual_param.key_preview, 1); }},
        {"key_preview 0", replace_once(T, " 1\tCreate", " 0\tCreate"), [] { EXPECT_EQ(visual_param.key_preview, 0); }},
        {"stat_level present", replace_once(T, "     lower depth limit for events\n", "     lower depth limit\n -1.5\n"),
         [] { EXPECT_EQ(reftable_param.stat_level, -1.5f); }},
        {"START_PO block", T + "START_POINT\n 1 2 3\n",
         [] {
             // The presence of the block is what sets k_star_po, which is 0 for the plain
             // template. The three numbers under the heading are the coordinates, with 3 as the
             // last.
             EXPECT_EQ(locate.k_star_po, 1);
             EXPECT_EQ(locate.zstart, 3.0f);
         }},
        {"upper x limit 105: quotient 20.5 rounds to 20",
         replace_once(T, "-125.0 125.0   5.0      Limits and spacing for grid construction along X",
                  "-100 105 10  along X"),
         [] {
             // (105 + 100) / 10 = 20.5 becomes 20, and the limit is then set to -100 + 20 * 10 =
             // 100, below the 105 of the file.
             EXPECT_EQ(grid_param.nxpl, 20);
             EXPECT_EQ(grid_param.xlim2, 100.0f);
         }},
        {"upper x limit 95: 19.5 rounds to 19",
         replace_once(T, "-125.0 125.0   5.0      Limits and spacing for grid construction along X", "-100 95 10"),
         [] {
             // (95 + 100) / 10 = 19.5 becomes 19 and the limit -100 + 19 * 10 = 90. With the case
             // before it this shows that a half goes down for even and odd counts alike, so
             // neither rounding to even nor rounding halves up can replace the rule.
             EXPECT_EQ(grid_param.nxpl, 19);
             EXPECT_EQ(grid_param.xlim2, 90.0f);
         }},
        {"upper x limit 96 rounds up",
         replace_once(T, "-125.0 125.0   5.0      Limits and spacing for grid construction along X", "-100 96 10"),
         [] {
             // 19.6 is nearer to 20, so the limit moves up to 100 and the grid reaches beyond the
             // 96 that the file asks for.
             EXPECT_EQ(grid_param.nxpl, 20);
             EXPECT_EQ(grid_param.xlim2, 100.0f);
         }},
    };
    expect_accepted(rows);
}

// Two kinds of key are told apart by status alone, 0 when the heading is found and 1 when it is
// not. Some headings must stand in column 1; others are matched on the first word of the line,
// wherever it starts.
TEST_F(ParamFile, KeyMatchingRules) {
    const std::string T = template_text();
    struct row {
        const char* name;
        std::string text;
        int status;
    };
    // GENERAL may end the line or be followed by a blank but not by another letter. A word key may
    // be preceded by a tab and run on, as in REF_PARAMETERS, but must not be cut short, as in
    // HORIZON; letter case counts in the grid heading.
    const row rows[] = {
        {"GENERAL key needs column 1", replace_once(T, "GENERAL INFORMATION", " GENERAL INFORMATION"), 1},
        {"GENERAL followed by a letter", replace_once(T, "GENERAL INFORMATION", "GENERALS"), 1},
        {"GENERAL alone matches", replace_once(T, "GENERAL INFORMATION :", "GENERAL"), 0},
        {"lower-case grid heading", replace_once(T, "GRID PARAMETERS :", "grid parameters :"), 1},
        {"token key after a tab", replace_once(T, "REF_PARAM:", "\tREF_PARAMETERS"), 0},
        {"token key of 7 characters", replace_once(T, "HORIZONTAL:", "HORIZON"), 1},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        reset_param_records();
        EXPECT_EQ(read_text(c.text).status, c.status);
    }
}

// Covers the block that is needed only when the first switch is 2. The table checks status and
// console lines, and the reads after it check the members themselves.
TEST_F(ParamFile, SyntheticBlock) {
    const std::string T = template_text();
    const std::string syn_head = replace_once(T, " 1        KEY 1: REAL", " 2        KEY 1: REAL");
    // Appends the block at the end of a template already switched to synthetic data, so a row has
    // only to write the records below the heading.
    auto with_block = [&](const std::string& block) { return syn_head + "SYNTHETIC\n" + block; };
    struct row {
        const char* name;
        std::string text;
        int status;
        // Null when the row checks the status only.
        const char* line;  // a console line that must appear
    };
    // A block holds the model name or "inidata ", the iteration, the kind of noise and a skipped
    // record. Kind 1 then takes two amplitudes, the outlier percentage and the outlier factor;
    // kind 2 takes two residual factors. The percentage is accepted at 0 and 100 and refused at -1
    // and 101. The name "../../.." has eight characters like MODEL_07, so its length alone does
    // not rule it out.
    const row rows[] = {
        {"model of located events, residual noise", with_block("MODEL_07\n 3\n 2\n skip\n 0.5 0.7\n"), 0,
         "kod_ini1_mod2= 2 kod_noise= 2"},
        {"catalogue events, random noise", with_block("inidata \n 0\n 1\n skip\n 0.1578966 0.3157932\n 10\n 2.5\n"), 0,
         "kod_ini1_mod2= 1 kod_noise= 1"},
        {"catalogue events cannot take residual noise", with_block("inidata \n 0\n 2\n"), 1,
         "Conflict: in case of \"inidata \" the type of noise should be \"1\""},
        {"noise kind 3", with_block("MODEL_07\n 1\n 3\n skip\n"), 1, "kod_noise= 3 is not defined"},
        {"iteration record missing", with_block("MODEL_07\n\n****\n"), 1, "kod_noise= 0 is not defined"},
        {"iteration beyond one digit", with_block("MODEL_07\n 12\n 2\n skip\n 1 1\n"), 1, nullptr},
        {"model name climbing out", with_block("../../..\n 1\n 2\n skip\n 1 1\n"), 1, nullptr},
        {"outliers of 100 percent", with_block("inidata \n 0\n 1\n skip\n 0.1 0.2\n 100\n 2.5\n"), 0, nullptr},
        {"outliers above 100 percent", with_block("inidata \n 0\n 1\n skip\n 0.1 0.2\n 101\n 2.5\n"), 1,
         "SYNTHETIC MODELING PARAMETERS in MAJOR_PARAM.DAT: n_perc_out= 101 must be  0 to 100"},
        {"negative outlier percentage", with_block("inidata \n 0\n 1\n skip\n 0.1 0.2\n -1\n 2.5\n"), 1, nullptr},
        {"no noise at all", with_block("inidata \n 0\n 1\n skip\n 0 0\n 0\n 0\n"), 0, nullptr},
        {"negative S amplitude", with_block("inidata \n 0\n 1\n skip\n 0.1 -0.2\n 10\n 2.5\n"), 1,
         "SYNTHETIC MODELING PARAMETERS in MAJOR_PARAM.DAT: a_rand(2)= -0.2 must not be negative"},
        {"negative outlier factor", with_block("inidata \n 0\n 1\n skip\n 0.1 0.2\n 10\n -2.5\n"), 1,
         "SYNTHETIC MODELING PARAMETERS in MAJOR_PARAM.DAT: a_out= -2.5 must not be negative"},
        {"negative residual factor", with_block("MODEL_07\n 3\n 2\n skip\n -0.5 0.7\n"), 1,
         "SYNTHETIC MODELING PARAMETERS in MAJOR_PARAM.DAT: red_ps(1)= -0.5 must not be negative"},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        reset_param_records();
        run_result r = read_text(c.text);
        EXPECT_EQ(r.status, c.status) << r.out;
        if (c.line) {
            EXPECT_TRUE(has_line(r.out, c.line)) << r.out;
        }
    }
    reset_param_records();
    ASSERT_EQ(read_text(with_block("MODEL_07\n 3\n 2\n skip\n 0.5 0.7\n")).status, 0);
    // A name other than "inidata " selects the events of a located model, coded as 2. Its area is
    // not in the block: ar_ini is the area given to read_param.
    EXPECT_EQ(synth_param.kod_ini1_mod2, 2);
    EXPECT_EQ(synth_param.it_ini, "3");
    EXPECT_EQ(synth_param.ar_ini, ar);
    EXPECT_EQ(synth_param.md_ini, "MODEL_07");
    EXPECT_EQ(synth_param.red_ps(2), 0.7f);
    EXPECT_EQ(visual_param.key_preview, 1);  // later blocks read
    reset_param_records();
    ASSERT_EQ(read_text(with_block("inidata \n 0\n 1\n skip\n 0.1578966 0.3157932\n 10\n 2.5\n")).status, 0);
    // Amplitudes are stored scaled: 0.1578966 / 1.578966 = 0.1 and 0.3157932 / 1.578966 = 0.2. The
    // scaling rounds, so the comparison allows a few units in the last place. The refusal of a
    // negative amplitude above prints -0.2, the number as written in the file.
    EXPECT_FLOAT_EQ(synth_param.a_rand(1), 0.1f);
    EXPECT_FLOAT_EQ(synth_param.a_rand(2), 0.2f);
    EXPECT_EQ(synth_param.n_perc_out, 10);
    EXPECT_EQ(synth_param.a_out, 2.5f);
    // A second, real-data file keeps the synthetic members and re-sets the defaults.
    ASSERT_EQ(read_text(T).status, 0);
    EXPECT_EQ(synth_param.n_perc_out, 10);
    EXPECT_EQ(general.key_1real_2syn, 1);
}

// Values that are well-formed numbers but unusable, such as a step of 0 or a count too large for
// its array. They must be stopped while reading, since the counts decide how many elements the
// reader fills.
TEST_F(ParamFile, RefusedValues) {
    const std::string T = template_text();
    struct row {
        const char* name;
        std::string text;
        const char* what;  // part of the message
    };
    // The last two rows concern the node count. From -125 to 1e30 in steps of 5 there would be
    // about 2e29 steps, far beyond an int. From -3e38 to 3e38 the width is 6e38, more than a float
    // can hold, although both limits fit by themselves; the check must cope with both.
    const row rows[] = {
        {"dxpl 0", replace_once(T, "-125.0 125.0   5.0      Limits and spacing for grid construction along X", "-125 125 0"),
         "GRID PARAMETERS in MAJOR_PARAM.DAT: dxpl= 0"},
        {"dzpl negative", replace_once(T, "  -5.0  83.3   2.5", "  -5.0  83.3  -2.5"), "dzpl= -2.5"},
        {"ten orientations", replace_once(T, " 4               number of grids", " 10"), "nornt= 10"},
        {"niter_loc 0", replace_once(T, "3     Number of different grids", "0     Number"), "niter_loc= 0"},
        {"niter_loc 11", replace_once(T, "3     Number of different grids", "11 Number"), "niter_loc= 11"},
        {"ifreq 0", replace_once(T, "   50     Frequency", "    0     Frequency"), "ifreq= 0"},
        {"ds_ini 0", replace_once(T, "  0.60     Integration", "  0.00     Integration"), "ds_ini= 0"},
        {"ds_part_min 0", replace_once(T, " 12.00     Min segment", "  0.00     Min segment"), "ds_part_min= 0"},
        {"stepmin 0", replace_once(T, " 0.5     Min step", " 0.0     Min step"), "stepmin= 0"},
        {"nlay 20", replace_once(T, " 3       number of depth steps", " 20"), "nlay= 20"},
        {"nlev 21", replace_once(T, " 2      Number of depth sections", "21      Number"), "nlev= 21"},
        {"nver 101", replace_once(T, " 2      Number of vertical", "101      Number"), "nver= 101"},
        {"dsmark 0", replace_once(T, "  50.      Marks", "   0.      Marks"), "dsmark= 0"},
        {"dismax 0", replace_once(T, " 15.      maximal distance to the nearest node", "  0.      maximal distance"), "dismax= 0"},
        {"scale name with a path", replace_once(T, " blue_red.scl ", " ../../x.scl "), "colour scale name"},
        {"grid limit of 1e30", replace_once(T, "-125.0 125.0   5.0      Limits and spacing for grid construction along Y",
                                        "-125.0 1e30 5.0"),
         "GRID PARAMETERS in MAJOR_PARAM.DAT: the grid along y from -125 to 1e+30 in steps of 5"},
        {"grid limits of -3e38 and 3e38", replace_once(T, "  -5.0  83.3   2.5", " -3e38 3e38 2.5"),
         "GRID PARAMETERS in MAJOR_PARAM.DAT: the grid along z"},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        reset_param_records();
        run_result r = read_text(c.text);
        EXPECT_EQ(r.status, 1);
        // Only the telling part of the message is searched for, so these rows do not depend on the
        // rest of its wording.
        EXPECT_NE(r.out.find(c.what), std::string::npos) << r.out;
    }
}

// A map or section step of 0, -0 or below 0 is refused where it is read, with
// the parameter file's path and the line of its record; a NaN cannot be
// written in the file (the reader takes no "nan"), so it is a read error of
// the same line.
TEST_F(ParamFile, MapAndSectionStepsAreRefusedWithTheirLine) {
    const std::string T = template_text();
    // Common start of the refusals, up to the line number. The numbers in the rows are lines of
    // the template, and each edit leaves the lines above its record as they are.
    const std::string file = "refused value in file ../../" + param_rel + ", line ";
    // The record of the map window as the template has it; the rows replace it whole because the
    // two steps stand in the middle of it.
    const std::string window = " -1.5  1.5  0.06 -0.8  0.8  0.03      fmap1";
    struct row {
        const char* name;
        std::string text;
        int status;
        std::string line;  // the whole message line
    };
    const row rows[] = {
        {"dfmap 0", replace_once(T, window, " -1.5  1.5  0 -0.8  0.8  0.03      fmap1"), 1,
         file + "98: HORIZONTAL: dfmap= 0 must be positive"},
        {"dfmap -0", replace_once(T, window, " -1.5  1.5  -0 -0.8  0.8  0.03      fmap1"), 1,
         file + "98: HORIZONTAL: dfmap= -0 must be positive"},
        {"dtmap negative", replace_once(T, window, " -1.5  1.5  0.06 -0.8  0.8  -0.03      fmap1"), 1,
         file + "98: HORIZONTAL: dtmap= -0.03 must be positive"},
        {"dtmap -0 on a record continued after a blank line",
         replace_once(T, window, " -1.5  1.5  0.06\n\n -0.8  0.8  -0.0      fmap1"), 1,
         file + "98: HORIZONTAL: dtmap= -0 must be positive"},
        {"dxsec 0", replace_once(T, " 1.0      Step along the profile", " 0.0      Step along the profile"), 1,
         file + "107: VERTICAL: dxsec= 0 must be positive"},
        {"dxsec -0", replace_once(T, " 1.0      Step along the profile", " -0.      Step along the profile"), 1,
         file + "107: VERTICAL: dxsec= -0 must be positive"},
        {"dzsec negative", replace_once(T, "   -3.0  125.0    1.0      Depth", "   -3.0  125.0   -1.0      Depth"), 1,
         file + "108: VERTICAL: dzsec= -1 must be positive"},
        {"dzsec 0", replace_once(T, "   -3.0  125.0    1.0      Depth", "   -3.0  125.0    0      Depth"), 1,
         file + "108: VERTICAL: dzsec= 0 must be positive"},
        {"dsmark -0", replace_once(T, "  50.      Marks", "  -0.      Marks"), 1,
         file + "109: VERTICAL: dsmark= -0 must be positive"},
        {"dsmark -50", replace_once(T, "  50.      Marks", " -50.      Marks"), 1,
         file + "109: VERTICAL: dsmark= -50 must be positive"},
        {"dxsec nan", replace_once(T, " 1.0      Step along the profile", " nan      Step along the profile"), 2,
         "read error in file ../../" + param_rel + ", line 107: a real number was expected, found \"nan\""},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        reset_param_records();
        run_result r = read_text(c.text);
        EXPECT_EQ(r.status, c.status);
        // Compares a whole output line, so the path, the line number, the block and the printed
        // value must all be right.
        EXPECT_TRUE(has_line(r.out, c.line)) << r.out;
    }
}

// The GENERAL block with its four optional switches written out.
std::string with_switches(const std::string& text, int vel, int ft, int tr, int flat) {
    // The template states the velocity switch alone and leaves the other three to their defaults,
    // so its one line grows to four. Passing 1, 1, 0, 1 gives the default state; a row that
    // changes one of these numbers tests that switch and no other.
    return replace_once(text, " 1        1: Velocity, 2: Slowness inversion\n",
                        " " + std::to_string(vel) + "        1: Velocity, 2: Slowness inversion\n " + std::to_string(ft) +
                            "\n " + std::to_string(tr) + "\n " + std::to_string(flat) + "\n");
}

// Every switch outside the values its meaning gives, every weight below 0, a
// density band or colour range that does not increase, and preview sizes,
// ticks, level and phase outside theirs: refused with block, member and value.
TEST_F(ParamFile, SettingsOutsideTheirMeaningAreRefused) {
    const std::string T = template_text();
    // Block names that start the messages. The synthetic switch is the exception, with a wording
    // of its own and no block in front.
    const std::string inv = "INVERSION PARAMETERS in MAJOR_PARAM.DAT: ";
    const std::string pre = "PRELIMINARY PREVIEW in MAJOR_PARAM.DAT: ";
    struct row {
        const char* name;
        std::string text;
        std::string line;  // the whole message line
    };
    // Ranges must increase strictly, so equal ends are refused as well, and the message is given
    // for the upper end even when the lower one was changed, as with plotmin 1e30. There is no
    // tolerance below 0: a damping of -1e-6 is refused. The limit of ilev_pr is not fixed but is
    // the nlev of the file, 2 in the template.
    const row rows[] = {
        // Switches of GENERAL.
        {"synthetic switch 0", replace_once(T, " 1        KEY 1: REAL", " 0        KEY 1: REAL"),
         "Synthetic key in MAJOR_PARAM is not defined correctly: key_1real_2syn= 0"},
        {"location switch 3", replace_once(T, " 1        1: table", " 3        1: table"),
         "GENERAL INFORMATION in MAJOR_PARAM.DAT: key_1table_2straight= 3 must be 1 or 2"},
        {"event selection -1", replace_once(T, " 0        KEY 0: all data", " -1       KEY 0: all data"),
         "GENERAL INFORMATION in MAJOR_PARAM.DAT: key_1odd_2even= -1 must be 0, 1 or 2"},
        {"event selection 3", replace_once(T, " 0        KEY 0: all data", " 3        KEY 0: all data"),
         "GENERAL INFORMATION in MAJOR_PARAM.DAT: key_1odd_2even= 3 must be 0, 1 or 2"},
        {"velocity switch 0", with_switches(T, 0, 1, 0, 1),
         "GENERAL INFORMATION in MAJOR_PARAM.DAT: key_1vel_2slow= 0 must be 1 or 2"},
        {"coordinates switch 3", with_switches(T, 1, 3, 0, 1),
         "GENERAL INFORMATION in MAJOR_PARAM.DAT: key_ft1_xy2= 3 must be 1 or 2"},
        {"coordinates switch 0", with_switches(T, 1, 0, 0, 1),
         "GENERAL INFORMATION in MAJOR_PARAM.DAT: key_ft1_xy2= 0 must be 1 or 2"},
        {"true-position switch 2", with_switches(T, 1, 1, 2, 1),
         "GENERAL INFORMATION in MAJOR_PARAM.DAT: key_true1= 2 must be 0 or 1"},
        {"curvature switch 3", with_switches(T, 1, 1, 0, 3),
         "GENERAL INFORMATION in MAJOR_PARAM.DAT: key_flat1= 3 must be 1 or 2"},
        // Ray density band of the node grids.
        {"plotmin -1", replace_once(T, " 0.05 100.0       !plotmin", " -1 100.0   !plotmin"),
         "GRID PARAMETERS in MAJOR_PARAM.DAT: plotmin= -1 must not be negative"},
        {"plotmax 0", replace_once(T, " 0.05 100.0       !plotmin", " 0.05 0   !plotmin"),
         "GRID PARAMETERS in MAJOR_PARAM.DAT: plotmax= 0 must be above plotmin= 0.05"},
        {"plotmax equal to plotmin", replace_once(T, " 0.05 100.0       !plotmin", " 2 2   !plotmin"),
         "GRID PARAMETERS in MAJOR_PARAM.DAT: plotmax= 2 must be above plotmin= 2"},
        {"plotmin 1e30", replace_once(T, " 0.05 100.0       !plotmin", " 1e30 100.0   !plotmin"),
         "GRID PARAMETERS in MAJOR_PARAM.DAT: plotmax= 100 must be above plotmin= 1e+30"},
        // Inversion.
        {"no LSQR iteration", replace_once(T, " 100         LSQR", " 0         LSQR"), inv + "iter_lsqr= 0 must be at least 1"},
        {"LSQR iterations -5", replace_once(T, " 100         LSQR", " -5         LSQR"), inv + "iter_lsqr= -5 must be at least 1"},
        {"negative horizontal smoothing", replace_once(T, " 0.6 1.3     HORIZONTAL", " -0.6 1.3     HORIZONTAL"),
         inv + "sm_hor_p= -0.6 must not be negative"},
        {"negative vertical S smoothing", replace_once(T, " 0.6 1.3     VERTICAL", " 0.6 -1.3     VERTICAL"),
         inv + "sm_ver_s= -1.3 must not be negative"},
        {"damping -5", replace_once(T, " 0.0 0.0     AMPLITUDE", " -5 0.0     AMPLITUDE"), inv + "rg_amp_p= -5 must not be negative"},
        {"S damping -1e-6", replace_once(T, " 0.0 0.0     AMPLITUDE", " 0 -1e-6     AMPLITUDE"),
         inv + "rg_amp_s= -1e-06 must not be negative"},
        {"negative station weight", replace_once(T, " 1.0001   1.0001     weight", " 1.0001   -1     weight"),
         inv + "wg_st_s= -1 must not be negative"},
        {"negative shift weight", replace_once(T, " 5.0     wzt_ver", " -5.0     wzt_ver"), inv + "wzt_ver= -5 must not be negative"},
        {"negative time weight", replace_once(T, " 2.0     wzt_time", " -2.0     wzt_time"), inv + "wzt_time= -2 must not be negative"},
        // Preview.
        {"picture width -600", replace_once(T, "  600  400     size", " -600  400     size"), pre + "npix_f= -600 must not be negative"},
        {"section height -1", replace_once(T, "    0  600 size", "    0   -1 size"), pre + "npix_z= -1 must not be negative"},
        {"map tick 0", replace_once(T, "  0.6  0.6     ticks", "  0    0.6     ticks"), pre + "tick_f= 0 must be positive"},
        {"negative section tick", replace_once(T, " 20. 20. ticks", " 20. -20. ticks"), pre + "tick_z= -20 must be positive"},
        {"level 0", replace_once(T, " 1 2\t\t\thorizontal", " 0 2\t\t\thorizontal"), pre + "ilev_pr= 0 must be  1 to 2"},
        {"level beyond the two levels", replace_once(T, " 1 2\t\t\thorizontal", " 3 2\t\t\thorizontal"),
         pre + "ilev_pr= 3 must be  1 to 2"},
        {"phase 3", replace_once(T, " 1 2\t\t\thorizontal", " 1 3\t\t\thorizontal"), pre + "ips_pr= 3 must be 1 or 2"},
        {"phase 0", replace_once(T, " 1 2\t\t\thorizontal", " 1 0\t\t\thorizontal"), pre + "ips_pr= 0 must be 1 or 2"},
        {"anomaly range inverted", replace_once(T, " -10 10          diapason", " 10 -10          diapason"),
         pre + "dv_max= -10 must be above dv_min= 10"},
        {"empty Vp/Vs range", replace_once(T, " 1.6 1.9         diapason", " 1.6 1.6         diapason"),
         pre + "vpvs_max= 1.6 must be above vpvs_min= 1.6"},
        {"Vp range inverted", replace_once(T, " 4.0 8.5         diapason", " 8.5 4.0         diapason"),
         pre + "vp_max= 4 must be above vp_min= 8.5"},
        {"Vs range inverted", replace_once(T, " 2.5 5   ", " 5 2.5   "), pre + "vs_max= 2.5 must be above vs_min= 5"},
        {"preview key 3", replace_once(T, " 1\tCreate", " 3\tCreate"), pre + "key_preview= 3 must be 0, 1 or 2"},
        {"preview key -1", replace_once(T, " 1\tCreate", " -1\tCreate"), pre + "key_preview= -1 must be 0, 1 or 2"},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        reset_param_records();
        run_result r = read_text(c.text);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(has_line(r.out, c.line)) << r.out;
    }
}

// The edges of the same rules are accepted: weights, smoothing, damping and
// plotmin of 0, one LSQR iteration, derived picture sides, the last level,
// every value of each switch, and any level when there are no map levels.
TEST_F(ParamFile, EdgesOfTheRulesAreAccepted) {
    const std::string T = template_text();
    struct row {
        const char* name;
        std::string text;
        std::function<void()> check;
    };
    // Where several replacements are nested, the innermost runs first, and each must leave the
    // text that the next one looks for. A level of 7 passes when nlev is 0, because a range from 1
    // to 0 would hold no level at all and could never be met.
    const row rows[] = {
        {"no smoothing, damping or correction weight, one iteration",
         replace_once(replace_once(replace_once(replace_once(replace_once(T, " 100         LSQR", " 1  LSQR"),
                                                                         " 0.6 1.3     HORIZONTAL", " 0 0  HORIZONTAL"),
                                                            " 0.6 1.3     VERTICAL", " 0 0  VERTICAL"),
                                               " 1.0001   1.0001     weight", " 0 0   weight"),
                      " 5.0     wzt_hor\n 5.0     wzt_ver\n 2.0     wzt_time", " 0 wzt_hor\n 0 wzt_ver\n 0 wzt_time"),
         [] {
             EXPECT_EQ(invers.iter_lsqr, 1);
             EXPECT_EQ(invers.sm_ver_s, 0.0f);
             EXPECT_EQ(invers.wzt_time, 0.0f);
         }},
        {"density band from 0", replace_once(T, " 0.05 100.0       !plotmin", " 0 1e-3   !plotmin"),
         [] { EXPECT_EQ(grid_param.plotmax, 1e-3f); }},
        {"both map sides derived, last level, phase 1, preview key 2",
         replace_once(replace_once(replace_once(T, "  600  400     size", "    0    0     size"), " 1 2\t\t\thorizontal",
                                   " 2 1\t\t\thorizontal"),
                      " 1\tCreate", " 2\tCreate"),
         [] {
             // A side of 0 pixels is a valid request to derive it, while a negative one is
             // refused. Level 2 is the last of the two map levels, so it is the upper edge of its
             // range.
             EXPECT_EQ(visual_param.npix_f, 0);
             EXPECT_EQ(visual_param.ilev_pr, 2);
             EXPECT_EQ(visual_param.key_preview, 2);
         }},
        {"no map levels: the level is not checked",
         replace_once(replace_once(T, " 2      Number of depth sections", " 0      Number of depth sections"),
                      " 1 2\t\t\thorizontal", " 7 2\t\t\thorizontal"),
         [] { EXPECT_EQ(visual_param.ilev_pr, 7); }},
        {"the other value of every switch",
         with_switches(replace_once(replace_once(T, " 1        1: table", " 2        1: table"), " 0        KEY 0: all data",
                                    " 2        KEY 0: all data"),
                       2, 2, 1, 2),
         [] {
             // These are the highest values each switch takes, the counterpart of the refusals one
             // step above them such as 3 for key_flat1 and 2 for key_true1.
             EXPECT_EQ(general.key_1table_2straight, 2);
             EXPECT_EQ(general.key_1odd_2even, 2);
             EXPECT_EQ(general.key_1vel_2slow, 2);
             EXPECT_EQ(general.key_ft1_xy2, 2);
             EXPECT_EQ(general.key_true1, 1);
             EXPECT_EQ(general.key_flat1, 2);
         }},
    };
    expect_accepted(rows);
}

// The parameter files shipped with the example area are accepted.
TEST_F(ParamFile, ShippedFilesAreAccepted) {
    // Both files are written to the same place in the work tree and read as AREA_ONE, MODEL_01, so
    // their own folder names play no part. Only acceptance is checked, which leaves their settings
    // free to change within the rules.
    for (const char* m : {"MODEL_01", "BOARD_01"}) {
        SCOPED_TRACE(m);
        reset_param_records();
        run_result r = read_text(slurp(std::string(TOMO_SOURCE_DIR) + "/DATA/EXAMPLE1/" + m + "/MAJOR_PARAM.DAT"));
        EXPECT_EQ(r.status, 0) << r.out;
    }
}

// Needs no work tree and therefore no fixture, so it calls the reset itself. It fixes the state
// the other tests start from: numbers at 0 and texts filled with blanks to their full width, not
// empty.
TEST(ParamRecords, FreshStateIsZeroAndBlank) {
    reset_param_records();
    EXPECT_EQ(general.key_1real_2syn, 0);
    EXPECT_EQ(grid_param.nornt, 0);
    EXPECT_EQ(locate.ds_ini, 0.0f);
    EXPECT_EQ(synth_param.it_ini, " ");
    EXPECT_EQ(synth_param.md_ini, "        ");
    EXPECT_EQ(visual_param.scale_dv, std::string(20, ' '));
    // The constants must hold their values after a reset and not be cleared with the parameters.
    // 0.017453292 is pi / 180 to float precision.
    EXPECT_EQ(trigon.per, 0.017453292f);
    EXPECT_EQ(trigon.rz, 6371.0f);
    // Read through the type and not through the record, as they are static members that belong to
    // no object.
    EXPECT_EQ(locate_t::nkrmax, 500);
    EXPECT_EQ(locate_t::wgs, 1.7f);
}

}  // namespace

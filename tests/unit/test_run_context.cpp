/*
 * Checks how a run learns its area, model, iteration and orientation from model.dat, and how
 * start-up proceeds from there. Each test builds a temporary work tree, writes model.dat at its
 * root, and runs the reader through run_in with the executable folder, two levels below that root,
 * as the working directory; hence the ../../ in most expected messages. Results reach the checks
 * in three ways: variables captured by reference, the exit status and the captured output. Across
 * the tests, status 0 means accepted, 1 a refused value or missing file, and 2 a file that ends
 * before the records asked for.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "io/run_context.hpp"
#include "work_tree.hpp"

namespace {

TEST(RunContext, ReadsRecordsAndChecksNamesAndDigits) {
    struct row {
        const char* name;
        const char* text;
        // How many records the reader is asked for. A field beyond that count keeps 0, as the rows
        // with two records expect for it and igr.
        int nrec;
        int status;
        const char* ar;
        int it, igr;
    };
    // Only the first 8 characters of a name line count, so trailing text is harmless but a blank
    // within those 8 is refused. "../../.." and "........" are both exactly 8 characters long, so
    // length alone cannot reject them. The second even consists of permitted characters only, so
    // it needs a rule of its own. Numbers are a single digit: " 1" passes with its leading blank,
    // while "12" and "-1" do not.
    const row rows[] = {
        {"four records", "AREA_ONE\nMODEL_01\n3\n2\n", 4, 0, "AREA_ONE", 3, 2},
        {"names longer than 8 are cut", "AREA_ONE comment\nMODEL_01\n", 2, 0, "AREA_ONE", 0, 0},
        {"CRLF", "AREA_ONE\r\nMODEL_01\r\n 1\r\n", 3, 0, "AREA_ONE", 1, 0},
        {"blank inside a name", "AREA ONE\nMODEL_01\n", 2, 1, "", 0, 0},
        {"short name", "AREA\nMODEL_01\n", 2, 1, "", 0, 0},
        {"slash in a name", "AREA/ONE\nMODEL_01\n", 2, 1, "", 0, 0},
        {"climbs out of the tree", "../../..\nMODEL_01\n", 1, 1, "", 0, 0},
        {"dots alone", "........\nMODEL_01\n", 1, 1, "", 0, 0},
        {"iteration of two digits", "AREA_ONE\nMODEL_01\n12\n", 3, 1, "", 0, 0},
        {"negative orientation", "AREA_ONE\nMODEL_01\n1\n-1\n", 4, 1, "", 0, 0},
        {"too few records", "AREA_ONE\nMODEL_01\n", 3, 2, "", 0, 0},
    };
    // One tree serves all rows, because each row overwrites model.dat before reading it.
    work_tree t;
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        t.write("model.dat", c.text);
        run_context rc;
        // rc is captured by reference, so what the reader returns inside run_in is still available
        // to the checks below. On a refusal it says nothing useful, which is why the fields are
        // compared for status 0 only.
        run_result r = run_in(t.exe_dir(), [&] { rc = read_run_context(c.nrec); });
        EXPECT_EQ(r.status, c.status) << r.out;
        if (c.status == 0) {
            EXPECT_EQ(rc.ar, c.ar);
            EXPECT_EQ(rc.it, c.it);
            EXPECT_EQ(rc.igr, c.igr);
        } else if (c.status == 1) {
            EXPECT_NE(r.out.find("model.dat"), std::string::npos) << r.out;
        }
    }
}

TEST(RunContext, MissingFileIsNamed) {
    work_tree t;
    run_result r = run_in(t.exe_dir(), [&] { read_run_context(2); });
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has_line(r.out, "file ../../model.dat does not exist")) << r.out;
    // The reader must not leave an empty model.dat behind when it finds none.
    EXPECT_FALSE(t.exists("model.dat"));
}

// A missing file, or one shorter than the reader needs, is reported with its
// own first line and then what the four lines hold and which of them the
// program reads.
TEST(RunContext, MissingOrShortFileSaysWhatItHoldsAndWhichLinesAreRead) {
    struct row {
        const char* name;
        const char* text;  // nullptr: no file
        int nrec;
        int status;
        const char* first;  // the line that reports the fault
        const char* last;   // the line that names the lines read
    };
    const row rows[] = {
        {"missing, area only", nullptr, 1, 1, "file ../../model.dat does not exist",
         "This program reads line 1 only: the area."},
        {"missing, area and model", nullptr, 2, 1, "file ../../model.dat does not exist",
         "This program reads lines 1 and 2: the area and the model."},
        {"missing, to the iteration", nullptr, 3, 1, "file ../../model.dat does not exist",
         "This program reads lines 1 to 3: the area, the model and the iteration."},
        {"missing, to the orientation", nullptr, 4, 1, "file ../../model.dat does not exist",
         "This program reads lines 1 to 4: the area, the model, the iteration and the grid orientation."},
        {"no model line", "AREA_ONE\n", 2, 2, "read error in file ../../model.dat, line 2: end of file, a record was expected",
         "This program reads lines 1 and 2: the area and the model."},
        {"no orientation line", "AREA_ONE\nMODEL_01\n3\n", 4, 2,
         "read error in file ../../model.dat, line 4: end of file, 1 value(s) were expected",
         "This program reads lines 1 to 4: the area, the model, the iteration and the grid orientation."},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        // A fresh tree for each row: with a shared one, the file written by an earlier row would
        // still exist and a "missing" row could not fail as expected.
        work_tree t;
        if (c.text) t.write("model.dat", c.text);
        run_result r = run_in(t.exe_dir(), [&] { read_run_context(c.nrec); });
        EXPECT_EQ(r.status, c.status) << r.out;
        const std::vector<std::string> lines = trimmed_lines(r.out);
        ASSERT_EQ(lines.size(), 8u) << r.out;
        EXPECT_EQ(lines.front(), c.first);
        EXPECT_EQ(lines[2], "line 1: the area name, exactly 8 characters of A-Z a-z 0-9 _ . - (the folder DATA/<area>)");
        EXPECT_EQ(lines.back(), c.last);
        EXPECT_EQ(t.exists("model.dat"), c.text != nullptr);
    }
    // The preparation programs' reader keeps its own first line.
    work_tree t;
    run_result r = run_in(t.exe_dir(), [&] { read_run_context_area(); });
    EXPECT_EQ(r.status, 1);
    ASSERT_FALSE(trimmed_lines(r.out).empty());
    EXPECT_EQ(trimmed_lines(r.out).front(), "file model.dat does not exist");
    EXPECT_TRUE(has_line(r.out, "This program reads line 1 only: the area.")) << r.out;
}

TEST(RunContext, RefusedNameTouchesNothing) {
    work_tree t;
    t.write("model.dat", "../../..\nMODEL_01\n");
    // The default-constructed iterator is the end of the walk, so the distance is the number of
    // files and folders below the root. model.dat is written before this count and is therefore in
    // both totals; a folder made from the refused name inside the tree would raise the second one.
    auto before = std::distance(std::filesystem::recursive_directory_iterator(t.root()),
                                std::filesystem::recursive_directory_iterator());
    run_result r = run_in(t.exe_dir(), [&] { read_run_context(2); });
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("\"../../..\""), std::string::npos) << r.out;
    auto after = std::distance(std::filesystem::recursive_directory_iterator(t.root()),
                               std::filesystem::recursive_directory_iterator());
    EXPECT_EQ(before, after);
}

TEST(RunContext, WriteThenReadIsIdentity) {
    work_tree t;
    run_context rc{"AREA_ONE", "MODEL_01", 4, 7};
    run_context back;
    // Writing and reading share one working directory, and the write comes first because the tree
    // starts without a model.dat.
    run_result r = run_in(t.exe_dir(), [&] {
        write_run_context(rc, 4);
        back = read_run_context(4);
    });
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(back.ar, rc.ar);
    EXPECT_EQ(back.md, rc.md);
    EXPECT_EQ(back.it, 4);
    EXPECT_EQ(back.igr, 7);
    // Pins the exact text, which reading back alone would not: one value per line, numbers without
    // leading blanks, and a newline after the last.
    EXPECT_EQ(t.read("model.dat"), "AREA_ONE\nMODEL_01\n4\n7\n");
}

// A refused name is quoted with the file and the rule it breaks.
TEST(RunContext, RefusedNameMessage) {
    work_tree t;
    t.write("model.dat", "AREA_ONE\nMOD/L_01\n");
    // Two records are asked for because the faulty name stands on the second line.
    run_result r = run_in(t.exe_dir(), [&] { read_run_context(2); });
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("model name \"MOD/L_01\" in ../../model.dat is not 8 characters of A-Z a-z 0-9 _ . -\n"),
              std::string::npos)
        << r.out;
}

}  // namespace

#include "io/console.hpp"
#include "io/params.hpp"
#include "io/startup.hpp"

namespace {

// The iteration of model.dat against what a program needs: below its lowest
// iteration, or with a file of the iteration missing, refused with the file
// and line 3; the lowest is checked before any file, and the first missing
// file is the one named.
TEST(RunContext, IterationAgainstWhatTheProgramNeeds) {
    const std::string head = "refused value in file ../../model.dat, line 3: ";
    struct row {
        const char* name;
        int it, lowest;
        std::vector<const char*> files;  // below the root, "present" files are written first
        int status;
        std::string line;
    };
    const row rows[] = {
        {"iteration 0 where 1 is the lowest", 0, 1, {"missing.dat"}, 1,
         head + "iteration 0: prog needs an iteration of 1 to 9 (0 is the preliminary location)"},
        {"iteration 0 where 0 is allowed", 0, 0, {"present.dat"}, 0, ""},
        {"the second file missing", 3, 1, {"present.dat", "missing.dat"}, 1,
         head + "iteration 3: file ../../missing.dat does not exist: iteration 2 of AREA_ONE MODEL_01 has not been "
                "run (prog reads it)"},
        {"nothing to read", 9, 1, {}, 0, ""},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        work_tree t;
        t.write("present.dat", "x\n");
        iteration_need need{.program = "prog", .lowest = c.lowest};
        // Each file is paired with the iteration that should have produced it, one before the
        // current one. For iteration 3 a missing file is therefore reported as "iteration 2 ...
        // has not been run". With iteration 0 the pair holds -1, which no expected message shows:
        // one row is refused for its lowest iteration, the other finds its file.
        for (const char* f : c.files) need.files.push_back({c.it - 1, std::string("../../") + f});
        const run_context rc{"AREA_ONE", "MODEL_01", c.it, 0};
        // No model.dat exists in this tree: the check works from the context passed in and names
        // the file only in its message.
        const run_result r = run_in(t.exe_dir(), [&] { require_iteration(rc, need); });
        EXPECT_EQ(r.status, c.status) << r.out;
        if (!c.line.empty()) {
            EXPECT_TRUE(has_line(r.out, c.line)) << r.out;
        }
    }
}

TEST(StartUp, ReadsTheContextWritesTheOpeningLinesReadsParametersAndMakesFolders) {
    work_tree t;
    // The target folders must match the names written to model.dat below, since the parameter file
    // is looked up under DATA/<area>/<model>.
    t.put_fixture("MAJOR_PARAM_template.DAT", "DATA/AREA_ONE/MODEL_01/MAJOR_PARAM.DAT");
    t.write("model.dat", "AREA_ONE\nMODEL_01\n3\n");
    run_context rc;
    const run_result r = run_in(t.exe_dir(), [&] {
        rc = start_up({.records = 3,
                       .opening = [](const run_context& c) { say(" first: ar=", c.ar, " it=", c.it); },
                       .after_params = [](const run_context&) { say(" after: koe=", general.key_1odd_2even); },
                       .folders = [](const run_context& c) {
                           // The folder list is built from the context just read, so it can
                           // contain the area name. Paths are relative to the executable folder
                           // here, but relative to the root in the exists checks below.
                           return std::vector<std::string>{"../../TMP_files/loc", "../../PICS/" + c.ar};
                       }});
    });
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(rc.ar, "AREA_ONE");
    EXPECT_EQ(rc.md, "MODEL_01");
    EXPECT_EQ(rc.it, 3);
    // The opening line comes first, the line after the parameters last.
    const std::vector<std::string> lines = trimmed_lines(r.out);
    ASSERT_FALSE(lines.empty());
    // say puts a blank before the number, hence "it= 3"; the leading blank of the line itself is
    // gone after trimming.
    EXPECT_EQ(lines.front(), "first: ar=AREA_ONE it= 3");
    // rfind with position 0 matches at the start only, so this is a prefix test. The number after
    // it comes from the parameter template and is left open.
    EXPECT_EQ(lines.back().rfind("after: koe=", 0), 0u) << r.out;
    EXPECT_TRUE(t.exists("TMP_files/loc"));
    EXPECT_TRUE(t.exists("PICS/AREA_ONE"));
}

TEST(StartUp, AMissingParameterFileStopsAfterTheOpeningLinesAndMakesNoFolder) {
    work_tree t;
    // The names are valid but no parameter file is placed, so start-up gets past model.dat and
    // fails at the next step. records is not set here, and its default is satisfied by these two
    // lines.
    t.write("model.dat", "AREA_ONE\nMODEL_01\n");
    const run_result r = run_in(t.exe_dir(), [&] {
        start_up({.opening = [](const run_context&) { say(" opening"); },
                  .folders = [](const run_context&) { return std::vector<std::string>{"../../TMP_files/xyz"}; }});
    });
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(has_line(r.out, "opening")) << r.out;
    EXPECT_TRUE(has_line(r.out, "file ../../DATA/AREA_ONE/MODEL_01/MAJOR_PARAM.DAT does not exist")) << r.out;
    // Folders are made only once the parameters have been read, so a failed start leaves no new
    // folder in the tree.
    EXPECT_FALSE(t.exists("TMP_files/xyz"));
}

}  // namespace

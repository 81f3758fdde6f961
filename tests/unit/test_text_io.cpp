/*
 * Pins the reading rules of text_file and of the token parsers, using small in-memory texts in
 * place of files on disk. An ordinary read takes blank-separated values across records and drops
 * the rest of the last record it used, while skip and fixed take exactly one record even when it
 * is empty. Many cases therefore end with a further read, which shows where the previous call left
 * the position. Failed reads throw program_end, and its text must name the file and the line.
 */
#include <gtest/gtest.h>

#include "io/program_end.hpp"
#include "io/text_io.hpp"

namespace {

// Each row: a small file, the reads done on it, and what they give.
TEST(TextIo, BlankSeparatedReadingRules) {
    struct row {
        const char* name;
        const char* text;
        std::vector<float> want;  // values of three reals read as one read, then one more real read
        float want_next;
    };
    const row rows[] = {
        {"values on one record", "1 2 3\n4\n", {1, 2, 3}, 4},
        {"comment after values ignored", "1 2 3 comment 9\n4 x\n", {1, 2, 3}, 4},
        {"continuation on the next record", "1\n2, 3\n4\n", {1, 2, 3}, 4},
        {"empty and blank records passed over", "\n   \n\t\n1\t2,3\n\n4\n", {1, 2, 3}, 4},
        {"slash ends the read, rest unchanged", "1 / 2 3\n4\n", {1, -7, -7}, 4},
        {"slash glued to a value", "1 2/ 3\n4\n", {1, 2, -7}, 4},
        {"CR record ends", "1 2 3\r4\r", {1, 2, 3}, 4},
        {"CRLF record ends", "1 2 3\r\n4\r\n", {1, 2, 3}, 4},
        {"no end on the last record", "1 2 3\n4", {1, 2, 3}, 4},
        {"reals without point and with exponents", "1e1 -2.5E-1 .5\n+4.\n", {10, -0.25f, 0.5f}, 4},
        {"d exponent", "1d2 2 3\n4\n", {100, 2, 3}, 4},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        text_file f = text_file::from_text("t.dat", c.text);
        // The value -7 marks a variable the read did not assign: after "1 / 2 3" the slash leaves
        // b and d at -7.
        float a = -7, b = -7, d = -7, e = -7;
        f.read(a, b, d);
        // The second read must start on a new record; in "1 2 3 comment 9" it gives 4, not the
        // leftover 9.
        f.read(e);
        EXPECT_EQ(a, c.want[0]);
        EXPECT_EQ(b, c.want[1]);
        EXPECT_EQ(d, c.want[2]);
        EXPECT_EQ(e, c.want_next);
    }
}

TEST(TextIo, SkipAndEmptyReadsConsumeExactlyOneRecord) {
    text_file f = text_file::from_text("t.dat", "\n5\n\n7\n");
    // If skip passed over blank records as read does, it would consume the 5 and the next read
    // would give 7.
    f.skip();  // the empty first record is the skipped one
    int v = 0;
    f.read(v);
    EXPECT_EQ(v, 5);
    f.read_values({});  // a read of no values consumes the empty record
    f.read(v);
    EXPECT_EQ(v, 7);
    EXPECT_TRUE(f.at_end());
}

TEST(TextIo, FixedWidthReadDoesNotPassOverEmptyRecords) {
    text_file f = text_file::from_text("t.dat", "\nAREA_ONE_and more\nab\n");
    // An empty record counts as a record here and comes back as eight blanks; "ab" is likewise
    // padded to the full width, and text beyond column 8 is dropped.
    EXPECT_EQ(f.fixed(8), "        ");
    EXPECT_EQ(f.fixed(8), "AREA_ONE");
    EXPECT_EQ(f.fixed(8), "ab      ");
}

TEST(TextIo, IntegerAndRealTokens) {
    struct row {
        const char* tok;
        bool is_int;
        bool is_real;
    };
    // The value 99999999999 does not fit a 32-bit int but is a valid real. A repeat count such as
    // 3*0.5 is refused, and so are inf and nan, which the C library conversions would accept.
    const row rows[] = {{"12", true, true},   {"-3", true, true},  {"+4", true, true},   {"1.", false, true},
                        {"1e0", false, true}, {".", false, false}, {"e5", false, false}, {"1.5.2", false, false},
                        {"inf", false, false}, {"nan", false, false}, {"3*0.5", false, false},
                        {"99999999999", false, true}, {"-", false, false}};
    for (const row& c : rows) {
        SCOPED_TRACE(c.tok);
        int i = 0;
        float r = 0;
        EXPECT_EQ(parse_int_token(c.tok, i), c.is_int);
        EXPECT_EQ(parse_real_token(c.tok, r), c.is_real);
    }
}

TEST(TextIo, OptionalReadFailsWithoutConsuming) {
    text_file f = text_file::from_text("t.dat", "\n\n****\n1.0\n");
    int k = 11;
    EXPECT_FALSE(f.read_optional(k));
    EXPECT_EQ(k, 11);
    // The failed attempt leaves both the variable and the position alone, so the three skips below
    // still start from the first record and end in front of "1.0".
    EXPECT_EQ(f.line(), 1);
    f.skip();
    f.skip();
    f.skip();
    EXPECT_FALSE(f.read_optional(k));  // a real where an integer is due
    float r = 0;
    EXPECT_TRUE(f.read_optional(r));
    EXPECT_EQ(r, 1.0f);
    EXPECT_FALSE(f.read_optional(r));  // end of file
}

TEST(TextIo, ReadErrorsNameFileAndLine) {
    struct row {
        const char* text;
        const char* want;  // part of the report
    };
    const row rows[] = {
        {"1\n\nabc\n", "t.dat, line 3: an integer was expected, found \"abc\""},
        {"1\n1.5\n", "t.dat, line 2: an integer was expected, found \"1.5\""},
        {"1\n\n", "t.dat, line 3: end of file"},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.text);
        text_file f = text_file::from_text("t.dat", c.text);
        int a = 0, b = 0;
        try {
            f.read(a);
            f.read(b);
            // Reached only when neither read throws; without it a missing error would pass
            // unnoticed.
            FAIL() << "no error";
        } catch (const program_end& e) {
            EXPECT_EQ(e.status, exit_read_error);
            EXPECT_NE(std::string(e.what()).find(c.want), std::string::npos) << e.what();
        }
    }
}

TEST(TextIo, TokenReadTakesFirstItemOfNextNonBlankRecord) {
    text_file f = text_file::from_text("t.dat", "\n  blue_red.scl    scale\nabc/def\n");
    EXPECT_EQ(f.read_token(20), "blue_red.scl");
    // The slash ends the item, giving "abc"; the unread "scale" of the earlier record is not
    // returned.
    EXPECT_EQ(f.read_token(20), "abc");
}

}  // namespace

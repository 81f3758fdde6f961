#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>

#include "io/program_end.hpp"
#include "io/record_io.hpp"
#include "work_tree.hpp"

namespace {

TEST(RecordIo, WriteThenReadIsIdentityAndLayoutIsFramedLittleEndian) {
    work_tree t;
    std::string p = t.path("r.dat");
    const float tiny = std::numeric_limits<float>::denorm_min();
    {
        record_writer w(p);
        w.write_values(int32_t{7}, 1.5f, -0.0f, tiny);
        w.write(record{});  // an empty record is legal
        w.write_values(int32_t{-1});
        w.close();
    }
    std::string bytes = slurp(p);
    ASSERT_EQ(bytes.size(), (4 + 16 + 4) + (4 + 0 + 4) + (4 + 4 + 4));
    EXPECT_EQ(bytes.substr(0, 8), std::string("\x10\0\0\0\x07\0\0\0", 8));
    EXPECT_EQ(bytes.substr(20, 4), std::string("\x10\0\0\0", 4));

    record_reader rd(p);
    record r;
    ASSERT_TRUE(rd.next(r));
    EXPECT_EQ(r.get_int(), 7);
    EXPECT_EQ(r.get_float(), 1.5f);
    float z = r.get_float();
    EXPECT_TRUE(z == 0.0f && std::signbit(z));
    EXPECT_EQ(r.get_float(), tiny);
    ASSERT_TRUE(rd.next(r));
    EXPECT_EQ(r.size(), 0u);
    ASSERT_TRUE(rd.next(r));
    EXPECT_EQ(r.get_int(), -1);
    EXPECT_FALSE(rd.next(r));
}

TEST(RecordIo, DamagedFilesAreReadErrors) {
    struct row {
        const char* name;
        std::string bytes;
    };
    const row rows[] = {
        {"markers disagree", std::string("\x04\0\0\0\x01\0\0\0\x08\0\0\0", 12)},
        {"truncated record", std::string("\x08\0\0\0\x01\0\0\0", 8)},
        {"huge length", std::string("\xff\xff\xff\x7f\x01\0\0\0", 8)},
        {"truncated marker", std::string("\x04\0", 2)},
    };
    work_tree t;
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        t.write("bad.dat", c.bytes);
        record_reader rd(t.path("bad.dat"));
        record r;
        try {
            rd.next(r);
            FAIL() << "accepted";
        } catch (const program_end& e) {
            EXPECT_EQ(e.status, exit_read_error);
            EXPECT_NE(std::string(e.what()).find("bad.dat"), std::string::npos);
        }
    }
}

TEST(RecordIo, ReadingPastTheEndOfARecordIsAReadError) {
    work_tree t;
    {
        record_writer w(t.path("r.dat"));
        w.write_values(1.0f);
        w.close();
    }
    record_reader rd(t.path("r.dat"));
    record r;
    rd.next_required(r);
    r.get_float();
    EXPECT_THROW(r.get_int(), program_end);
    EXPECT_THROW(rd.next_required(r), program_end);
}

TEST(RecordIo, UnclosedWriterLeavesNoFile) {
    work_tree t;
    {
        record_writer w(t.path("r.dat"));
        w.write_values(1.0f);
    }
    EXPECT_FALSE(t.exists("r.dat"));
    EXPECT_FALSE(t.exists("r.dat.part"));
}

}  // namespace

// Record files: each record is framed by its length in bytes as a 4-byte
// little-endian integer before and after it, and holds 4-byte little-endian
// integers and IEEE single-precision reals.
//
// The writer builds the file under a temporary name beside the target and
// renames it on close(), so that a crash never leaves a half file that a
// later program would take as complete.  Writer and reader move the bytes in
// blocks of record_block_bytes: a file of millions of small records (ray
// paths, matrix rows) costs a few hundred system calls, not millions.  The temporary name is registered
// for removal on a termination request (io/temporary_files) before the file
// is created.
#pragma once

#include <bit>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

constexpr size_t record_block_bytes = size_t{1} << 20;  // bytes per read or write of a record file

// One record in memory: bytes appended or taken in order.
class record {
public:
    void clear() {
        bytes_.clear();
        pos_ = 0;
    }
    record& put(int32_t v);
    record& put(float v);
    int32_t get_int();
    float get_float();
    size_t size() const { return bytes_.size(); }
    size_t remaining() const { return bytes_.size() - pos_; }
    const std::vector<unsigned char>& bytes() const { return bytes_; }
    std::vector<unsigned char>& bytes() { return bytes_; }
    void set_source(const std::string* file, long index) {
        file_ = file;
        index_ = index;
        pos_ = 0;
    }

private:
    void need(size_t n);
    std::vector<unsigned char> bytes_;
    size_t pos_ = 0;
    const std::string* file_ = nullptr;  // for error reports
    long index_ = 0;
};

class record_writer {
public:
    explicit record_writer(const std::string& path);
    ~record_writer();
    record_writer(const record_writer&) = delete;
    record_writer& operator=(const record_writer&) = delete;
    void write(const record& r);
    // Writes a record of the n bytes at p.
    void write(const unsigned char* p, size_t n);
    // Writes records framed beforehand by append_framed (on any thread).
    void write_framed(const std::vector<unsigned char>& framed);
    // Writes a record of the given values.
    template <class... T>
    void write_values(T... v) {
        scratch_.clear();
        (scratch_.put(v), ...);
        write(scratch_);
    }
    // Flushes, closes and renames the file into place; a failure stops the
    // program with a message naming the file.
    void close();
    // Flushes and closes the file under its temporary name and returns that
    // name, for an output_set that renames it with the other outputs of the
    // run (the name stays registered for removal on a termination request,
    // now in the set's charge); a failure stops the program with a message
    // naming the file.
    std::string close_unrenamed();
    const std::string& path() const { return path_; }

private:
    void finish_file();
    void flush_block();
    std::string path_, tmp_;
    std::FILE* f_ = nullptr;
    record scratch_;
    std::vector<unsigned char> block_;  // framed records not yet written
};

// Appends a record of the given values, framed as record_writer writes it,
// to out.
template <class... T>
void append_framed(std::vector<unsigned char>& out, T... v);

// A record read in place: its bytes at data, len of them.
struct record_view {
    const unsigned char* data = nullptr;
    uint32_t len = 0;
};

class record_reader {
public:
    // A missing file stops the program with " file <path> does not exist".
    explicit record_reader(const std::string& path);
    ~record_reader();
    record_reader(const record_reader&) = delete;
    record_reader& operator=(const record_reader&) = delete;
    // Reads the next record; false at a clean end of the file.  A truncated
    // record or markers that disagree are a read error naming the record.
    bool next(record& r);
    // Reads the next record; the end of the file is a read error.
    void next_required(record& r);
    // Reads the next record in place: its bytes at data, len of them, valid
    // until the next read; false at a clean end of the file.  Faults as in
    // next().
    bool next_view(const unsigned char*& data, uint32_t& len);
    // Reads the next records in one block of at least `bytes` bytes: as many
    // whole records as the block holds, at least one, replace the views,
    // valid until the next read (views empty at a clean end of the file).
    // A faulty record ends the block before it when records precede it, so
    // that the caller handles those first; the next read then reports it as
    // next() does.  Returns true when the block ended at a whole record that
    // did not fit in it (a larger block reads further).
    bool next_views(std::vector<record_view>& views, size_t bytes);
    // Gives back the last n records of the views just read by next_views:
    // the next read begins with them again.
    void unread(const std::vector<record_view>& views, size_t n);
    // Goes back to the start of the file, keeping the block: a second pass
    // over the file costs no new buffer.
    void rewind();
    long index() const { return index_; }
    const std::string& path() const { return path_; }
    // Bytes of the file after the records read so far.
    long long remaining() const;
    // Checks a count read from the file before anything is allocated for
    // it: `count` records of `bytes_each` bytes each (framing included) must
    // fit in the rest of the file, else a read error names the record just
    // read and `what` was counted.
    void check_count(long long count, long long bytes_each, const std::string& what) const;
    // The bytes one record of n values takes in the file, framing included.
    static constexpr long long framed_bytes(long long nvalues) { return 4 * nvalues + 8; }

private:
    // Makes at least n bytes (n at most what the file holds after them)
    // stand in the block from begin_; returns false when the file holds
    // fewer.
    bool fill(size_t n);
    // Moves the unread bytes to the front of a block of at least n bytes and
    // fills it from the file.
    void refill(size_t n);
    std::string path_;
    std::FILE* f_ = nullptr;
    long index_ = 0;  // number of records read so far
    long size_ = 0;   // file size in bytes
    std::vector<unsigned char> block_;  // bytes read ahead
    size_t begin_ = 0, end_ = 0;        // the unread part of block_
    long long offset_ = 0;              // file offset of block_[begin_]
};

namespace record_bytes {
inline void put(unsigned char* q, uint32_t u) {
    q[0] = static_cast<unsigned char>(u), q[1] = static_cast<unsigned char>(u >> 8);
    q[2] = static_cast<unsigned char>(u >> 16), q[3] = static_cast<unsigned char>(u >> 24);
}
inline uint32_t bits(int32_t v) { return static_cast<uint32_t>(v); }
inline uint32_t bits(float v) { return std::bit_cast<uint32_t>(v); }
inline uint32_t get(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
inline int32_t get_int(const unsigned char* p) { return static_cast<int32_t>(get(p)); }
inline float get_float(const unsigned char* p) { return std::bit_cast<float>(get(p)); }
}  // namespace record_bytes

template <class... T>
void append_framed(std::vector<unsigned char>& out, T... v) {
    constexpr uint32_t n = 4 * sizeof...(T);
    const size_t at = out.size();
    out.resize(at + n + 8);
    unsigned char* q = out.data() + at;
    record_bytes::put(q, n);
    q += 4;
    ((record_bytes::put(q, record_bytes::bits(v)), q += 4), ...);
    record_bytes::put(q, n);
}

// The ray path file TMP_files/tmp/ray_paths_<it>.dat, a record file read in
// step with the pick lines of the event ray file of the same iteration: per
// pick, in order, a record holding the node count n (integer; 0 for a pick
// without a path), then n records of x, y, z (reals, km, local frame, z the
// frame z), node 1 the source and node n the station end.  The one writer
// and the one reader of the layout.  The reader takes the file in large
// blocks and cuts each into whole paths (a path is 12 + 20 n bytes: its
// count record, then n node records of 12 bytes with their two markers),
// so that the nodes of a block can be decoded on several threads.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "core/filled_later.hpp"
#include "io/platform.hpp"
#include "io/record_io.hpp"

class output_set;

class ray_path_writer {
public:
    explicit ray_path_writer(const std::string& path) : out_(path) {}
    // Writes one path of n nodes, x, y, z after each other in xyz.
    void write_path(const float* xyz, int n);
    // Renames the file into place (record_writer::close) ...
    void close() { out_.close(); }
    // ... or hands it to the outputs of the run.
    void close_into(output_set& outputs);

private:
    record_writer out_;
};

using ray_node = std::array<float, 3>;

// Bytes of the file read at a time: a block holds hundreds of paths, and
// the few buffers that go round in a pass stay warm in the caches and the
// address-translation buffers (larger blocks cost more in fresh pages and
// translation misses than they save in rounds).
constexpr size_t ray_path_block_bytes = size_t{1} << 20;
constexpr long long ray_path_node_bytes = 20;             // a node record with its markers

// A path as it stands in a block of the file, not yet decoded.
struct path_slice {
    int32_t n = 0;                         // node count
    const unsigned char* nodes = nullptr;  // its n node records, markers included
    long count_record = 0;                 // record number (1-based) of its node count
};

// A buffer read into at once: growing it costs no clearing, and one of a
// huge page or more (a text file read whole) is a walked buffer.
using byte_buffer = filled_later_vector<unsigned char>;

// A block of the file cut into whole paths; the slices point into bytes.
struct path_block {
    byte_buffer bytes;
    std::vector<path_slice> paths;
};

class ray_path_block_reader {
public:
    // A missing file stops the program with " file <path> does not exist".
    explicit ray_path_block_reader(const std::string& path);
    ~ray_path_block_reader();
    ray_path_block_reader(const ray_path_block_reader&) = delete;
    ray_path_block_reader& operator=(const ray_path_block_reader&) = delete;
    // Reads the next block into b: the whole paths of about
    // ray_path_block_bytes of the file (one path at least, however long);
    // false, with no paths, at the clean end of the file.  A count record
    // that is not one integer, a negative node count, or a file that ends
    // inside a path is a read error naming the record (as a reader taking
    // one record after the other would name it).  b's earlier slices are
    // invalid after the call; other blocks' stay valid.
    bool next(path_block& b);
    const std::string& path() const { return path_; }

    // Reading ahead on other threads.  The file is read in chunks of
    // ray_path_block_bytes, one per call of next as a rule.  plan_ahead(),
    // called in the thread that calls next, names the chunk that the call of
    // next after the coming one will take (false when none is left); then,
    // while that coming call of next runs, read_ahead(piece) for piece = 0 ..
    // ahead_pieces-1 reads that chunk in pieces, on any threads, each piece
    // once.  A chunk read ahead is used only if the calls of next come as
    // planned and every piece was read whole; otherwise next reads it
    // itself, so the blocks, the ends and the faults are the same whoever
    // read the bytes.
    static constexpr std::size_t ahead_pieces = 8;
    bool plan_ahead();
    void read_ahead(std::size_t piece);

private:
    // A chunk of the file read ahead, after `headroom` bytes left free for
    // the bytes of the block before that end in a partial path.
    struct chunk_buffer {
        byte_buffer bytes;
        long long chunk = -1;  // the chunk held (-1 none)
        long long want = 0;    // its bytes
        std::vector<long long> got = std::vector<long long>(ahead_pieces, -1);  // bytes read by each piece (-1 unread)
        std::vector<std::FILE*> files = std::vector<std::FILE*>(ahead_pieces, nullptr);  // a stream per piece
    };
    static constexpr std::size_t headroom = std::size_t{1} << 16;  // bytes free before a chunk read ahead

    // The read error of a path whose node records from q on (left bytes of
    // the file) end before its count does: the first record that is cut or
    // not a node record.
    [[noreturn]] void cut_short_fault(const unsigned char* q, long long left, long count_record) const;
    // Appends the next chunk to bytes, reading it now; returns its bytes.
    long long read_chunk(byte_buffer& bytes);
    std::string path_;
    std::FILE* f_ = nullptr;
    long long size_ = 0;               // file size in bytes
    long long offset_ = 0;             // file offset of the first byte of tail_
    long long next_chunk_ = 0;         // the chunk the next call of next takes first
    std::vector<unsigned char> tail_;  // bytes read after the last whole path
    long index_ = 0;                   // records cut so far
    std::exception_ptr pending_;       // a fault met after the paths of the last block
    chunk_buffer ahead_[2];            // chunks read ahead, used in turn
    std::size_t planned_ = 0;          // the one being read ahead
};

// The nodes of a path: x, y, z after each other into xyz (3 n values).  A
// node record that is not 12 bytes between two markers of 12 is a read
// error naming file and the record.
void decode_path(const path_slice& s, const std::string& file, std::vector<float>& xyz);

// One path after the other, for a reader that takes them in turn.
class ray_path_reader {
public:
    // A missing file stops the program with " file <path> does not exist".
    explicit ray_path_reader(const std::string& path) : in_(path) {}
    // Reads the next path into nodes; false at the clean end of the file.  A
    // negative node count, a count beyond the records left or a node record
    // that is not three reals is a read error naming the record.
    bool next(std::vector<ray_node>& nodes);

    const std::string& path() const { return in_.path(); }
    // Number of the first record of the last path read (1-based).
    long record_index() const { return record_; }

private:
    ray_path_block_reader in_;
    path_block block_;
    size_t at_ = 0;  // next path of block_
    long record_ = 0;
    std::vector<float> xyz_;
};

// How far a path end may lie from the point it must join (km).  The tracer
// begins every path exactly at the source it was given and ends it at the
// station up to the rounding of its straight start (x0 + (x1 - x0)·s/d, a
// few units in the last place of coordinates of at most a few thousand km,
// under 1 mm); the bending moves inner nodes only.  The reader's source point
// is rebuilt from the event ray file's depth (written to the last place) by
// flat_sph, whose rounding near the Earth radius is a few times 0.5 m.  So
// 10 m is several times every rounding, while the ends of another data set's
// paths lie at its own events and stations, kilometres away.
constexpr float path_end_tolerance_km = 0.01f;

// The points a pick's path must join: its source (node 1) and its station
// (the last node), km, local frame, frame z; and where the pick comes from,
// for the message.
struct path_ends {
    ray_node source{}, station{};
    long event_line = 0;  // line of the event's header in the event ray file
    int ist = 0;          // station number
};

// Whether a path of pick number `pick` (0-based), beginning at record
// first_record, joins the ends e of its pick: empty when its first node lies
// within path_end_tolerance_km of e.source and its last within it of
// e.station; otherwise which end is off, and how far.
std::string path_end_fault(const path_ends& e, const ray_node& first, const ray_node& last, size_t pick,
                           long first_record, const std::string& picks_file);
// The text for a path file of `paths` paths for `picks` picks, when they
// differ.
std::string path_count_fault(size_t paths, size_t picks, const std::string& picks_file);

// Reads the whole path file and compares it with the picks of the event ray
// file picks_file: empty when it holds one path per pick, each path either
// without nodes or beginning within path_end_tolerance_km of its source and
// ending within it of its station; otherwise what departs (the counts when
// they differ, else the first path whose end is off).  Format faults are read
// errors as in ray_path_reader::next.
std::string ray_paths_mismatch(const std::string& path, const std::vector<path_ends>& picks,
                               const std::string& picks_file);

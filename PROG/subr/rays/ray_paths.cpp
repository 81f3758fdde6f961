/*
 * Writes ray paths as records and cuts the file back into paths, then checks that their ends meet
 * the picks. The block reader walks chunks in file order: each block is the unfinished bytes of
 * the block before plus one or more chunks, cut at count records into slices that still hold raw
 * bytes. Decoding is a separate step that needs no reader state, and the one-path-at-a-time reader
 * is built on both. A running record index travels with the slices so that a fault found late can
 * still name its record.
 */
#include "rays/ray_paths.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <exception>

#include "io/output_set.hpp"
#include "io/program_end.hpp"

namespace {
// Built byte by byte, so the result depends neither on the host's byte order nor on the alignment
// of p. Each byte is widened before its shift, since a byte of 128 or more shifted by 24 would not
// fit a signed int.
uint32_t get_le32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// Callers go straight on after this call without a return, so they count on read_error not coming
// back.
void record_fault(const std::string& file, long record, const std::string& what) {
    read_error(file, 0, "record " + std::to_string(record) + ": " + what);
}
}  // namespace

// With n = 0 the count record stands alone, which keeps the path's place in the order of the
// picks.
void ray_path_writer::write_path(const float* xyz, int n) {
    out_.write_values(int32_t{n});
    for (int i = 0; i < n; ++i) out_.write_values(xyz[3 * i], xyz[3 * i + 1], xyz[3 * i + 2]);
}

void ray_path_writer::close_into(output_set& outputs) { outputs.adopt(out_); }

ray_path_block_reader::ray_path_block_reader(const std::string& path) : path_(path) {
    f_ = std::fopen(path.c_str(), "rb");
    if (!f_) stop_program(" file " + path + " does not exist");
    std::fseek(f_, 0, SEEK_END);
    size_ = std::ftell(f_);
    std::fseek(f_, 0, SEEK_SET);
}

ray_path_block_reader::~ray_path_block_reader() {
    if (f_) std::fclose(f_);
    for (chunk_buffer& a : ahead_)
        for (std::FILE* f : a.files)
            if (f) std::fclose(f);
}

bool ray_path_block_reader::plan_ahead() {
    // The coming call of next takes next_chunk_ itself, so the chunk after it is the one to
    // prepare.
    const long long chunk = next_chunk_ + 1;
    const long long from = chunk * static_cast<long long>(ray_path_block_bytes);
    if (from >= size_) return false;
    // The other buffer may hold the chunk that the coming call of next is about to take, so the
    // two alternate.
    planned_ = 1 - planned_;
    chunk_buffer& a = ahead_[planned_];
    a.chunk = chunk;
    a.want = std::min(static_cast<long long>(ray_path_block_bytes), size_ - from);
    // Sized here, before any piece is read, so that the pieces write to separate ranges of a
    // buffer that no longer moves.
    a.bytes.resize(headroom + static_cast<std::size_t>(a.want));
    // A piece that is not run keeps -1, which matches no length, and next then rejects the chunk.
    std::fill(a.got.begin(), a.got.end(), -1);
    return true;
}

void ray_path_block_reader::read_ahead(std::size_t piece) {
    chunk_buffer& a = ahead_[planned_];
    // Rounded up so that the pieces cover the whole chunk. With want = 10 and 8 pieces, part is 2:
    // pieces 0 to 4 read 2 bytes each, and pieces 5 to 7 start at 10 with length 0 and return.
    // next repeats this division and must agree with it.
    const long long part = (a.want + static_cast<long long>(ahead_pieces) - 1) / static_cast<long long>(ahead_pieces);
    const long long first = std::min(a.want, static_cast<long long>(piece) * part);
    const long long len = std::min(a.want - first, part);
    if (len <= 0) return;
    // Each piece has its own stream, so no file position is shared between threads; it stays open
    // for later chunks until the destructor closes it.
    std::FILE*& f = a.files[piece];
    if (!f) f = std::fopen(path_.c_str(), "rb");
    // A piece that cannot be read whole leaves the chunk to next, which
    // reads it itself and meets an end or a fault in its place.
    if (!f) return;
    const long long at = a.chunk * static_cast<long long>(ray_path_block_bytes) + first;
    if (std::fseek(f, static_cast<long>(at), SEEK_SET) != 0) return;
    a.got[piece] = static_cast<long long>(
        std::fread(a.bytes.data() + headroom + first, 1, static_cast<std::size_t>(len), f));
}

long long ray_path_block_reader::read_chunk(byte_buffer& bytes) {
    const long long from = next_chunk_ * static_cast<long long>(ray_path_block_bytes);
    const long long want = std::min(static_cast<long long>(ray_path_block_bytes), size_ - from);
    const std::size_t have = bytes.size();
    // Every buffer is made large enough for a chunk with a full headroom at
    // once, so that the buffers that go round between the blocks and the
    // chunks read ahead are never made again.
    if (bytes.capacity() < have + static_cast<std::size_t>(want))
        bytes.reserve(std::max(have + static_cast<std::size_t>(want), headroom + ray_path_block_bytes));
    bytes.resize(have + static_cast<std::size_t>(want));
    // The seek is needed because chunks taken from the buffers read ahead do not move f_.
    std::fseek(f_, static_cast<long>(from), SEEK_SET);
    const long long got = static_cast<long long>(std::fread(bytes.data() + have, 1, static_cast<std::size_t>(want), f_));
    bytes.resize(have + static_cast<std::size_t>(got));
    // A file cut short while it is read ends where reading ended.
    if (got < want) size_ = from + got;
    ++next_chunk_;
    return got;
}

// Called when fewer bytes are left than the count asks for, so one of the tests ends the loop.
// With 3 nodes and 45 bytes left, two records pass, 5 bytes remain and the third is named as
// truncated; with 40 left, the file ends after the second. The order of the tests matters: the
// closing marker at q + 16 is looked at only once the length is known to be 12 and 20 bytes to be
// there.
void ray_path_block_reader::cut_short_fault(const unsigned char* q, long long left, long count_record) const {
    for (long rec = count_record + 1;; ++rec, q += ray_path_node_bytes, left -= ray_path_node_bytes) {
        if (left == 0) read_error(path_, 0, "end of file after record " + std::to_string(rec - 1));
        if (left < 4) record_fault(path_, rec, "truncated length marker");
        const uint32_t len = get_le32(q);
        if (left - 8 < static_cast<long long>(len)) record_fault(path_, rec, "truncated record");
        if (len != 12 || get_le32(q + 16) != 12) record_fault(path_, rec, "a node record of x, y, z was expected");
    }
}

bool ray_path_block_reader::next(path_block& b) {
    b.paths.clear();
    if (pending_) {
        // A fault met after the last paths handed out comes now, in its turn.
        std::exception_ptr e = pending_;
        // Cleared before the throw, so the fault is raised once.
        pending_ = nullptr;
        std::rethrow_exception(e);
    }
    // The block is the tail of the block before, then the next chunk: read
    // ahead when it was (its buffer taken over, the tail put in its
    // headroom), else read now.
    size_t p = 0;  // first byte not yet cut
    const long long from = next_chunk_ * static_cast<long long>(ray_path_block_bytes);
    chunk_buffer* a = nullptr;
    for (chunk_buffer& c : ahead_)
        if (c.chunk == next_chunk_ && from < size_) a = &c;
    // The tail must fit in front of the chunk, or the path split between them could not be made
    // contiguous without moving the chunk.
    bool whole = a && tail_.size() <= headroom;
    if (whole) {
        const long long part =
            (a->want + static_cast<long long>(ahead_pieces) - 1) / static_cast<long long>(ahead_pieces);
        for (std::size_t k = 0; k < ahead_pieces; ++k) {
            const long long len = std::min(a->want - std::min(a->want, static_cast<long long>(k) * part), part);
            if (len > 0 && a->got[k] != len) whole = false;
        }
    }
    if (whole) {
        // The swap gives the block's old buffer to the chunk slot for reuse; the slot is then
        // marked empty so that it is not matched again.
        b.bytes.swap(a->bytes);
        a->chunk = -1;
        // The tail ends exactly where the chunk begins: a tail of 100 bytes starts at 65536 - 100
        // = 65436.
        p = headroom - tail_.size();
        std::copy(tail_.begin(), tail_.end(), b.bytes.begin() + static_cast<std::ptrdiff_t>(p));
        b.bytes.resize(headroom + static_cast<std::size_t>(a->want));
        ++next_chunk_;
    } else {
        // A chunk not read whole is dropped, and its bytes are read again below.
        if (a) a->chunk = -1;
        b.bytes.assign(tail_.begin(), tail_.end());
        if (from < size_) read_chunk(b.bytes);
    }
    tail_.clear();
    const size_t start = p;
    const long long base = offset_;  // file offset of b.bytes[start]
    try {
        while (true) {
            const size_t have = b.bytes.size();
            // Both ends are taken anew on each round, because read_chunk lengthens the bytes and
            // may lower size_.
            const long long read_end = base + static_cast<long long>(have - start);
            while (true) {
                const long long at = base + static_cast<long long>(p - start);
                if (at == size_) break;
                if (p + 4 > have) {
                    // A marker that continues in unread bytes is no fault; the cut waits for the
                    // next chunk.
                    if (read_end < size_) break;
                    record_fault(path_, index_ + 1, "truncated length marker");
                }
                const long rec = index_ + 1;
                const uint32_t len = get_le32(b.bytes.data() + p);
                // Measured against the file size, not the block, so a length that cannot fit is
                // reported without reading further.
                if (size_ - at - 8 < static_cast<long long>(len)) record_fault(path_, rec, "truncated record");
                if (len != 4) record_fault(path_, rec, "a node count was expected");
                if (p + 12 > have) break;
                if (get_le32(b.bytes.data() + p + 8) != 4) record_fault(path_, rec, "length markers disagree");
                const int32_t n = static_cast<int32_t>(get_le32(b.bytes.data() + p + 4));
                if (n < 0) record_fault(path_, rec, "negative node count");
                // Computed in 64 bits, as the node size is a long long, so a huge count cannot
                // overflow. Two nodes give 12 + 40 = 52 bytes.
                const long long bytes = 12 + ray_path_node_bytes * n;
                if (size_ - at < bytes) {
                    // The file ends inside the path: once every byte is in,
                    // the first node record that is not whole is named.
                    if (read_end < size_) break;
                    cut_short_fault(b.bytes.data() + p + 12, size_ - at - 12, rec);
                }
                // p stays at the count record, so the partial path is cut again from its start
                // when more bytes are in.
                if (static_cast<long long>(have - p) < bytes) break;
                b.paths.push_back({n, b.bytes.data() + p + 12, rec});
                // The count record and its n nodes: a count at record 7 with n = 2 leaves index_
                // at 9, and the next count is record 10.
                index_ += 1 + n;
                p += static_cast<size_t>(bytes);
            }
            // Slices point into the bytes: more is read into them only while
            // the block holds no whole path.
            if (!b.paths.empty() || read_end >= size_) break;
            read_chunk(b.bytes);
        }
    } catch (...) {
        // Paths already cut are handed out first and the fault waits for the next call; with none
        // to hand out it is thrown at once.
        if (b.paths.empty()) throw;
        pending_ = std::current_exception();
    }
    // The tail is copied out before the block is shortened to its whole paths. Shrinking moves
    // nothing, so the slices stay valid.
    tail_.assign(b.bytes.begin() + static_cast<std::ptrdiff_t>(p), b.bytes.end());
    offset_ = base + static_cast<long long>(p - start);
    b.bytes.resize(p);
    return !b.paths.empty();
}

// Works from its arguments alone, so slices can be decoded at the same time if each call has its
// own xyz. In a node record the opening marker is at byte 0, the reals at 4, 8 and 12, and the
// closing marker at 16.
void decode_path(const path_slice& s, const std::string& file, std::vector<float>& xyz) {
    xyz.resize(3 * static_cast<size_t>(s.n));
    const unsigned char* q = s.nodes;
    for (int32_t j = 0; j < s.n; ++j, q += ray_path_node_bytes) {
        if (get_le32(q) != 12 || get_le32(q + 16) != 12)
            record_fault(file, s.count_record + 1 + j, "a node record of x, y, z was expected");
        float* p = xyz.data() + 3 * static_cast<size_t>(j);
        p[0] = std::bit_cast<float>(get_le32(q + 4));
        p[1] = std::bit_cast<float>(get_le32(q + 8));
        p[2] = std::bit_cast<float>(get_le32(q + 12));
    }
}

bool ray_path_reader::next(std::vector<ray_node>& nodes) {
    nodes.clear();
    // Holds on the first call too, when both are 0. After the end the block is empty and at_ is 0,
    // so a further call asks the block reader again.
    if (at_ == block_.paths.size()) {
        at_ = 0;
        if (!in_.next(block_)) return false;
    }
    const path_slice& s = block_.paths[at_++];
    decode_path(s, in_.path(), xyz_);
    record_ = s.count_record;
    nodes.resize(static_cast<size_t>(s.n));
    for (size_t i = 0; i < nodes.size(); ++i) nodes[i] = {xyz_[3 * i], xyz_[3 * i + 1], xyz_[3 * i + 2]};
    return true;
}

namespace {
// Distance (km) between two local-frame points, in double so that the
// comparison with the tolerance adds no rounding of its own.
double node_distance(const ray_node& a, const ray_node& b) {
    const double dx = double(a[0]) - double(b[0]), dy = double(a[1]) - double(b[1]), dz = double(a[2]) - double(b[2]);
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

std::string km_text(double d) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.3f km", d);
    return buf;
}
}  // namespace

// The tests are written as "not within", so a NaN coordinate, whose distance compares false,
// counts as off. When both ends are off, the beginning is the one reported.
std::string path_end_fault(const path_ends& e, const ray_node& first, const ray_node& last, size_t pick,
                           long first_record, const std::string& picks_file) {
    const double d_src = node_distance(first, e.source);
    const double d_st = node_distance(last, e.station);
    if (d_src <= double(path_end_tolerance_km) && d_st <= double(path_end_tolerance_km)) return "";
    const std::string which = "path " + std::to_string(pick + 1) + " (record " + std::to_string(first_record) +
                              "), of a pick of the event at line " + std::to_string(e.event_line) + " of " +
                              picks_file + ",";
    if (!(d_src <= double(path_end_tolerance_km)))
        return which + " begins " + km_text(d_src) + " from its event (tolerance " +
               km_text(double(path_end_tolerance_km)) + ")";
    return which + " ends " + km_text(d_st) + " from its station " + std::to_string(e.ist) + " (tolerance " +
           km_text(double(path_end_tolerance_km)) + ")";
}

std::string path_count_fault(size_t paths, size_t picks, const std::string& picks_file) {
    if (paths == picks) return "";
    return "it holds " + std::to_string(paths) + (paths == 1 ? " path" : " paths") + " for the " +
           std::to_string(picks) + (picks == 1 ? " pick" : " picks") + " of " + picks_file;
}

// Reading goes on after the first end that is off, because a wrong count takes precedence over it
// and is known only at the end of the file; format faults further on also still come up.
std::string ray_paths_mismatch(const std::string& path, const std::vector<path_ends>& picks,
                               const std::string& picks_file) {
    ray_path_reader rd(path);
    std::vector<ray_node> nodes;
    std::string first_off;  // the first path whose end is off
    size_t k = 0;
    while (rd.next(nodes)) {
        const size_t pick = k++;
        // The bound on pick comes first, as it guards picks[pick] against a file with more paths
        // than picks; extra paths are only counted.
        if (pick >= picks.size() || nodes.empty() || !first_off.empty()) continue;
        first_off = path_end_fault(picks[pick], nodes.front(), nodes.back(), pick, rd.record_index(), picks_file);
    }
    if (k != picks.size()) return path_count_fault(k, picks.size(), picks_file);
    return first_off;
}

/*
 * Gathers length-framed records into a block for writing and parses them back out of a block for
 * reading. Written records pile up in block_ and go to a temporary file in large pieces;
 * finish_file ends that file, after which close renames it or close_unrenamed hands over its name.
 * On the reading side begin_ and end_ bound the unread bytes of block_, and offset_ and index_
 * move with begin_, so that checks and error reports know the place in the file.
 */
#include "io/record_io.hpp"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "io/fresh_files.hpp"
#include "io/program_end.hpp"
#include "io/temporary_files.hpp"

static_assert(sizeof(float) == 4 && std::numeric_limits<float>::is_iec559, "IEEE single precision required");

namespace {
void put_le32(std::vector<unsigned char>& b, uint32_t u) {
    // Shifting fixes the byte order whatever the machine's own: 0x01020304 is stored as 04 03 02
    // 01.
    const unsigned char q[4] = {static_cast<unsigned char>(u), static_cast<unsigned char>(u >> 8),
                                static_cast<unsigned char>(u >> 16), static_cast<unsigned char>(u >> 24)};
    b.insert(b.end(), q, q + 4);
}
uint32_t get_le32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
}  // namespace

record& record::put(int32_t v) {
    put_le32(bytes_, static_cast<uint32_t>(v));
    return *this;
}
record& record::put(float v) {
    put_le32(bytes_, std::bit_cast<uint32_t>(v));
    return *this;
}
void record::need(size_t n) {
    if (pos_ + n > bytes_.size())
        read_error(file_ ? *file_ : std::string("(record)"), 0,
                   "record " + std::to_string(index_) + " holds " + std::to_string(bytes_.size()) +
                       " bytes, more values were expected");
}
int32_t record::get_int() {
    need(4);
    uint32_t u = get_le32(bytes_.data() + pos_);
    pos_ += 4;
    return static_cast<int32_t>(u);
}
float record::get_float() {
    need(4);
    uint32_t u = get_le32(bytes_.data() + pos_);
    pos_ += 4;
    return std::bit_cast<float>(u);
}

record_writer::record_writer(const std::string& path) : path_(path), tmp_(path + ".part") {
    remove_on_termination(tmp_);
    f_ = create_stream_fresh(tmp_);
    if (!f_) {
        const int err = errno;
        // A constructor that throws gets no destructor call, so the name registered above is
        // withdrawn here; err is taken first because this call may change errno.
        keep_on_termination(tmp_);
        stop_with_reason(" cannot create file " + path, err);
    }
}

record_writer::~record_writer() {
    // f_ is still set when finish_file has not closed the stream, so an abandoned file is
    // discarded here and a finished one is left alone.
    if (f_) {
        std::fclose(f_);
        std::remove(tmp_.c_str());
        keep_on_termination(tmp_);
    }
}

void record_writer::write(const record& r) { write(r.bytes().data(), r.size()); }

void record_writer::write(const unsigned char* p, size_t n) {
    if (block_.capacity() < record_block_bytes) block_.reserve(record_block_bytes);
    put_le32(block_, static_cast<uint32_t>(n));
    block_.insert(block_.end(), p, p + n);
    put_le32(block_, static_cast<uint32_t>(n));
    // The block may pass the limit by its last record: at 1048570 bytes, a 12-byte record adds 20,
    // and the 1048590 bytes are written out.
    if (block_.size() >= record_block_bytes) flush_block();
}

// The bytes are taken as they stand, with no check of their markers, so they must be whole framed
// records.
void record_writer::write_framed(const std::vector<unsigned char>& framed) {
    if (block_.capacity() < record_block_bytes) block_.reserve(record_block_bytes);
    block_.insert(block_.end(), framed.begin(), framed.end());
    if (block_.size() >= record_block_bytes) flush_block();
}

// Writes the records held in the block; a failure stops the program (the
// destructor then removes the temporary file).
void record_writer::flush_block() {
    if (block_.empty()) return;
    if (std::fwrite(block_.data(), 1, block_.size(), f_) != block_.size())
        stop_with_reason(" cannot write file " + path_, errno);
    block_.clear();
}

// Flushes and closes the file; on a failure removes it and stops.
void record_writer::finish_file() {
    flush_block();
    bool ok = std::fflush(f_) == 0;
    int err = ok ? 0 : errno;
    // The stream is closed even after a failed flush; the test of ok keeps the first error as the
    // reason.
    if (std::fclose(f_) != 0 && ok) {
        ok = false;
        err = errno;
    }
    // fclose gives up the stream even when it fails, so f_ is cleared before the throw; the
    // destructor then skips the file, and the removal happens here.
    f_ = nullptr;
    if (!ok) {
        std::remove(tmp_.c_str());
        keep_on_termination(tmp_);
        stop_with_reason(" cannot write file " + path_, err);
    }
}

void record_writer::close() {
    if (!f_) return;
    finish_file();
    std::error_code ec;
    std::filesystem::rename(tmp_, path_, ec);
    if (ec) std::remove(tmp_.c_str());
    // The name stays registered until the file has been renamed or removed, and the stop comes
    // last so that neither step is skipped.
    keep_on_termination(tmp_);
    if (ec) stop_with_reason(" cannot write file " + path_, ec.value());
}

std::string record_writer::close_unrenamed() {
    if (!f_) stop_program(" cannot write file " + path_);
    finish_file();
    return tmp_;
}

record_reader::record_reader(const std::string& path) : path_(path) {
    f_ = std::fopen(path.c_str(), "rb");
    if (!f_) stop_program(" file " + path + " does not exist");
    std::fseek(f_, 0, SEEK_END);
    size_ = std::ftell(f_);
    std::fseek(f_, 0, SEEK_SET);
}

record_reader::~record_reader() {
    if (f_) std::fclose(f_);
}

bool record_reader::fill(size_t n) {
    if (end_ - begin_ >= n) return true;
    if (begin_ > 0) {
        std::memmove(block_.data(), block_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    if (block_.size() < std::max(n, record_block_bytes)) block_.resize(std::max(n, record_block_bytes));
    while (end_ < n) {
        const size_t got = std::fread(block_.data() + end_, 1, block_.size() - end_, f_);
        if (got == 0) break;
        end_ += got;
    }
    return end_ >= n;
}

bool record_reader::next_view(const unsigned char*& data, uint32_t& len) {
    const long n = index_ + 1;
    auto bad = [&](const std::string& what) {
        read_error(path_, 0, "record " + std::to_string(n) + ": " + what);
    };
    if (!fill(4)) {
        // No bytes left is a clean end; one to three are a marker cut short.
        if (end_ == begin_) return false;
        bad("truncated length marker");
    }
    len = get_le32(block_.data() + begin_);
    const long long here = offset_ + 4;
    // Tested against the file size before the second fill, so that a bad length cannot enlarge the
    // block: in a 20-byte file a first marker of 1000 fails, as 16 < 1004.
    if (static_cast<long long>(size_) - here < static_cast<long long>(len) + 4) bad("truncated record");
    if (!fill(size_t{len} + 8)) bad("truncated record");
    if (get_le32(block_.data() + begin_ + 4 + len) != len) bad("length markers disagree");
    // The pointer is taken after the last fill, which may move or reallocate the block.
    data = block_.data() + begin_ + 4;
    begin_ += size_t{len} + 8;
    offset_ += static_cast<long long>(len) + 8;
    index_ = n;
    return true;
}

void record_reader::refill(size_t n) {
    if (begin_ > 0) {
        std::memmove(block_.data(), block_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    if (block_.size() < n) block_.resize(n);
    while (end_ < block_.size()) {
        const size_t got = std::fread(block_.data() + end_, 1, block_.size() - end_, f_);
        if (got == 0) break;
        end_ += got;
    }
}

bool record_reader::next_views(std::vector<record_view>& views, size_t bytes) {
    views.clear();
    // The block is refilled before any view is taken, since refilling moves the bytes that views
    // point to; 8 bytes is the frame of an empty record.
    refill(std::max<size_t>(bytes, 8));
    while (true) {
        const size_t avail = end_ - begin_;
        bool whole = false;
        if (avail >= 4) {
            const uint32_t len = get_le32(block_.data() + begin_);
            whole = avail - 4 >= size_t{len} + 4;
            // The checks of next_view: a record that passes them is taken in
            // place, any other is left to next_view.
            if (whole && static_cast<long long>(size_) - (offset_ + 4) >= static_cast<long long>(len) + 4 &&
                get_le32(block_.data() + begin_ + 4 + len) == len) {
                views.push_back({block_.data() + begin_ + 4, len});
                begin_ += size_t{len} + 8;
                offset_ += static_cast<long long>(len) + 8;
                ++index_;
                continue;
            }
        }
        if (!views.empty()) {
            // Whether the file holds the next record whole beyond the block.
            const long long left = static_cast<long long>(size_) - offset_;
            if (avail < 4) return left >= 4 && static_cast<size_t>(left) > avail;
            // True for a record cut by the block's end but held by the file: with 30 bytes left,
            // 10 of them in the block, and length 12, 22 >= 12. A record whole in the block that
            // failed the checks gives false.
            return !whole && left - 8 >= static_cast<long long>(get_le32(block_.data() + begin_));
        }
        // With nothing taken yet, next_view enlarges the block for a long record, reports a faulty
        // one or finds the end.
        record_view v;
        if (!next_view(v.data, v.len)) return false;
        views.push_back(v);
    }
}

void record_reader::unread(const std::vector<record_view>& views, size_t n) {
    // Just the positions move back, so no read may have come since next_views, and n is at most
    // views.size(). Lengths 12, 4, 8 with n = 2 step back 12 + 16 = 28 bytes.
    for (size_t k = views.size() - n; k < views.size(); ++k) {
        begin_ -= size_t{views[k].len} + 8;
        offset_ -= static_cast<long long>(views[k].len) + 8;
        --index_;
    }
}

void record_reader::rewind() {
    if (std::fseek(f_, 0, SEEK_SET) != 0) stop_with_reason(" cannot read file " + path_, errno);
    index_ = 0;
    begin_ = end_ = 0;
    offset_ = 0;
}

bool record_reader::next(record& r) {
    const unsigned char* data = nullptr;
    uint32_t len = 0;
    if (!next_view(data, len)) return false;
    r.clear();
    r.bytes().assign(data, data + len);
    // The record keeps a pointer to path_, so the reader must outlive its use in error reports;
    // the bytes are copies and survive later reads.
    r.set_source(&path_, index_);
    return true;
}

long long record_reader::remaining() const { return static_cast<long long>(size_) - offset_; }

void record_reader::check_count(long long count, long long bytes_each, const std::string& what) const {
    // Dividing avoids the overflow that count * bytes_each could give: with 100 bytes left and 20
    // each, 5 pass and 6 are refused. A count of zero skips the division.
    if (count < 0 || (count > 0 && count > remaining() / bytes_each))
        read_error(path_, 0, "record " + std::to_string(index_) + ": " + std::to_string(count) + " " + what +
                                 " announced, the rest of the file holds " + std::to_string(remaining()) + " bytes");
}

void record_reader::next_required(record& r) {
    if (!next(r)) read_error(path_, 0, "end of file after record " + std::to_string(index_));
}

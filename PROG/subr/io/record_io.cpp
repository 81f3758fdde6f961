#include "io/record_io.hpp"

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
    for (int k = 0; k < 4; ++k) b.push_back(static_cast<unsigned char>(u >> (8 * k)));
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
        keep_on_termination(tmp_);
        stop_with_reason(" cannot create file " + path, err);
    }
}

record_writer::~record_writer() {
    if (f_) {
        std::fclose(f_);
        std::remove(tmp_.c_str());
        keep_on_termination(tmp_);
    }
}

void record_writer::write(const record& r) {
    std::vector<unsigned char> frame;
    frame.reserve(r.size() + 8);
    put_le32(frame, static_cast<uint32_t>(r.size()));
    frame.insert(frame.end(), r.bytes().begin(), r.bytes().end());
    put_le32(frame, static_cast<uint32_t>(r.size()));
    if (std::fwrite(frame.data(), 1, frame.size(), f_) != frame.size())
        stop_with_reason(" cannot write file " + path_, errno);
}

// Flushes and closes the file; on a failure removes it and stops.
void record_writer::finish_file() {
    bool ok = std::fflush(f_) == 0;
    int err = ok ? 0 : errno;
    if (std::fclose(f_) != 0 && ok) {
        ok = false;
        err = errno;
    }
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

bool record_reader::next(record& r) {
    unsigned char m[4];
    size_t got = std::fread(m, 1, 4, f_);
    if (got == 0) return false;
    long n = index_ + 1;
    auto bad = [&](const std::string& what) {
        read_error(path_, 0, "record " + std::to_string(n) + ": " + what);
    };
    if (got != 4) bad("truncated length marker");
    uint32_t len = get_le32(m);
    long here = std::ftell(f_);
    if (here < 0 || static_cast<unsigned long>(size_ - here) < static_cast<unsigned long>(len) + 4u)
        bad("truncated record");
    r.clear();
    r.bytes().resize(len);
    if (len > 0 && std::fread(r.bytes().data(), 1, len, f_) != len) bad("truncated record");
    if (std::fread(m, 1, 4, f_) != 4) bad("missing closing length marker");
    if (get_le32(m) != len) bad("length markers disagree");
    index_ = n;
    r.set_source(&path_, n);
    return true;
}

long long record_reader::remaining() const {
    long here = std::ftell(f_);
    return here < 0 ? 0 : static_cast<long long>(size_) - here;
}

void record_reader::check_count(long long count, long long bytes_each, const std::string& what) const {
    if (count < 0 || (count > 0 && count > remaining() / bytes_each))
        read_error(path_, 0, "record " + std::to_string(index_) + ": " + std::to_string(count) + " " + what +
                                 " announced, the rest of the file holds " + std::to_string(remaining()) + " bytes");
}

void record_reader::next_required(record& r) {
    if (!next(r)) read_error(path_, 0, "end of file after record " + std::to_string(index_));
}

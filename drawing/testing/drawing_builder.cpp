#include "drawing/testing/drawing_builder.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <random>
#include <system_error>
#include <utility>

namespace drawing::fixtures {

namespace {

constexpr char kMarkerText[] = "KELPROPS COOKIE";
constexpr size_t kHeaderSize = 25;
constexpr size_t kVersionSize = 6;
constexpr size_t kPreviewFillerSize = 20;
constexpr size_t kPreviewEntrySize = 9;
constexpr size_t kBitmapInfoHeaderSize = 40;

void write_u32_at(Bytes& out, size_t offset, uint32_t value) {
    Bytes le;
    append_u32le(le, value);
    write_at(out, offset, le);
}

}  // namespace

void append_u8(Bytes& out, uint8_t value) {
    out.push_back(value);
}

void append_u16le(Bytes& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value & 0xFF));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void append_u32le(Bytes& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<uint8_t>((value >> shift) & 0xFF));
    }
}

void append_i32le(Bytes& out, int32_t value) {
    append_u32le(out, static_cast<uint32_t>(value));
}

void append_f64le(Bytes& out, double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    for (int shift = 0; shift < 64; shift += 8) {
        out.push_back(static_cast<uint8_t>((bits >> shift) & 0xFF));
    }
}

void append_text(Bytes& out, std::string_view text) {
    out.insert(out.end(), text.begin(), text.end());
}

void write_at(Bytes& out, size_t offset, const Bytes& data) {
    if (out.size() < offset + data.size()) {
        out.resize(offset + data.size(), 0);
    }
    std::copy(data.begin(), data.end(), out.begin() + static_cast<std::ptrdiff_t>(offset));
}

void write_at(Bytes& out, size_t offset, std::string_view data) {
    write_at(out, offset, bytes_of(data));
}

Bytes bytes_of(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

bool write_file(const std::filesystem::path& path, const Bytes& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        return false;
    }
    out.write(reinterpret_cast<const char*>(data.data()),
              static_cast<std::streamsize>(data.size()));
    out.close();
    return static_cast<bool>(out);
}

// Built from a range constructor: g++ 12 at -O3 misreads an insert into the empty vector as
// an overflow (-Wstringop-overflow).
Block::Block() : bytes_(kMarkerText, kMarkerText + sizeof kMarkerText - 1) {}

Block& Block::text(uint16_t code, std::string_view value, uint8_t code_page_index) {
    return text_with_length(code, static_cast<uint16_t>(value.size()), code_page_index, value);
}

Block& Block::text_with_length(uint16_t code, uint16_t stored_length, uint8_t code_page_index,
                               std::string_view value) {
    append_u16le(bytes_, code);
    append_u16le(bytes_, stored_length);
    append_u8(bytes_, code_page_index);
    append_text(bytes_, value);
    return *this;
}

Block& Block::title(std::string_view value, uint8_t code_page_index) {
    return text(2, value, code_page_index);
}
Block& Block::subject(std::string_view value, uint8_t code_page_index) {
    return text(3, value, code_page_index);
}
Block& Block::author(std::string_view value, uint8_t code_page_index) {
    return text(4, value, code_page_index);
}
Block& Block::comments(std::string_view value, uint8_t code_page_index) {
    return text(6, value, code_page_index);
}
Block& Block::keywords(std::string_view value, uint8_t code_page_index) {
    return text(7, value, code_page_index);
}
Block& Block::last_saved_by(std::string_view value, uint8_t code_page_index) {
    return text(8, value, code_page_index);
}
Block& Block::revision_number(std::string_view value, uint8_t code_page_index) {
    return text(9, value, code_page_index);
}
Block& Block::hyperlink_base(std::string_view value, uint8_t code_page_index) {
    return text(1, value, code_page_index);
}
Block& Block::custom(int index, std::string_view value, uint8_t code_page_index) {
    return text(static_cast<uint16_t>(300 + index), value, code_page_index);
}

Block& Block::real(uint16_t code, double value) {
    append_u16le(bytes_, code);
    append_f64le(bytes_, value);
    return *this;
}

Block& Block::code(uint16_t code) {
    append_u16le(bytes_, code);
    return *this;
}

Block& Block::end(uint16_t code) {
    return this->code(code);
}

Block& Block::raw(const Bytes& data) {
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    return *this;
}

Block& Block::raw(std::string_view data) {
    append_text(bytes_, data);
    return *this;
}

Block& Block::cut_to(size_t size) {
    if (bytes_.size() > size) {
        bytes_.resize(size);
    }
    return *this;
}

DrawingBuilder::DrawingBuilder() : version_("QZ1000") {}

DrawingBuilder& DrawingBuilder::version(std::string_view version) {
    version_.assign(version.substr(0, kVersionSize));
    return *this;
}

DrawingBuilder& DrawingBuilder::locator_flag(uint8_t value) {
    locator_flag_ = value;
    return *this;
}

DrawingBuilder& DrawingBuilder::image_offset(uint32_t offset) {
    image_offset_ = offset;
    return *this;
}

DrawingBuilder& DrawingBuilder::locator(std::vector<LocatorRecord> records) {
    records_ = std::move(records);
    return *this;
}

DrawingBuilder& DrawingBuilder::locator_count(int32_t count) {
    locator_count_ = count;
    return *this;
}

DrawingBuilder& DrawingBuilder::scan_start(int32_t start) {
    version("QZ1015");
    records_ = {{1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}, {5, kScanStartSection, 0}};
    return i32_at(kScanStartValueOffset, start);
}

DrawingBuilder& DrawingBuilder::block_at(size_t offset, const Block& block) {
    return raw_at(offset, block.bytes());
}

DrawingBuilder& DrawingBuilder::block(const Block& block) {
    Bytes data = block.bytes();
    items_.push_back([data](Bytes& out, const DrawingBuilder&) {
        write_at(out, std::max(out.size(), kDefaultBlockOffset), data);
    });
    return *this;
}

DrawingBuilder& DrawingBuilder::marker_at(size_t offset) {
    return raw_at(offset, std::string_view(kMarkerText));
}

DrawingBuilder& DrawingBuilder::raw_at(size_t offset, const Bytes& data) {
    items_.push_back(
        [offset, data](Bytes& out, const DrawingBuilder&) { write_at(out, offset, data); });
    return *this;
}

DrawingBuilder& DrawingBuilder::raw_at(size_t offset, std::string_view data) {
    return raw_at(offset, bytes_of(data));
}

DrawingBuilder& DrawingBuilder::u32_at(size_t offset, uint32_t value) {
    Bytes data;
    append_u32le(data, value);
    return raw_at(offset, data);
}

DrawingBuilder& DrawingBuilder::i32_at(size_t offset, int32_t value) {
    return u32_at(offset, static_cast<uint32_t>(value));
}

DrawingBuilder& DrawingBuilder::preview_directory_at(size_t offset,
                                                     std::vector<PreviewEntry> entries,
                                                     std::optional<uint8_t> stored_count) {
    Bytes data(kPreviewFillerSize, 0);
    append_u8(data, stored_count.value_or(static_cast<uint8_t>(entries.size())));
    for (const PreviewEntry& entry : entries) {
        append_u8(data, entry.code);
        append_u32le(data, entry.start);
        append_u32le(data, entry.size);
    }
    return raw_at(offset, data);
}

DrawingBuilder& DrawingBuilder::preview(const Bytes& data) {
    items_.push_back([data](Bytes& out, const DrawingBuilder& self) {
        const size_t section = out.size();
        const size_t start = section + kPreviewFillerSize + 1 + kPreviewEntrySize;
        Bytes directory(kPreviewFillerSize, 0);
        append_u8(directory, 1);
        append_u8(directory, 2);
        append_u32le(directory, static_cast<uint32_t>(start));
        append_u32le(directory, static_cast<uint32_t>(data.size()));
        write_at(out, section, directory);
        write_at(out, start, data);
        if (!self.image_offset_) {
            write_u32_at(out, 13, static_cast<uint32_t>(section));
        }
    });
    return *this;
}

DrawingBuilder& DrawingBuilder::pad_to(size_t size) {
    pad_to_ = size;
    return *this;
}

DrawingBuilder& DrawingBuilder::cut_to(size_t size) {
    cut_to_ = size;
    return *this;
}

Bytes DrawingBuilder::bytes() const {
    Bytes out;
    append_text(out, version_);
    out.resize(kVersionSize, 0);
    out.resize(11, 0);
    append_u8(out, locator_flag_);
    append_u8(out, 0);
    append_u32le(out, image_offset_.value_or(0));
    append_u32le(out, 0);
    append_i32le(out, locator_count_.value_or(static_cast<int32_t>(records_.size())));
    for (const LocatorRecord& record : records_) {
        append_u8(out, record.number);
        append_u32le(out, record.section_offset);
        append_u32le(out, record.extra);
    }
    static_assert(kHeaderSize == 25);
    for (const auto& item : items_) {
        item(out, *this);
    }
    if (out.size() < pad_to_) {
        out.resize(pad_to_, 0);
    }
    if (cut_to_ && out.size() > *cut_to_) {
        out.resize(*cut_to_);
    }
    return out;
}

bool DrawingBuilder::write(const std::filesystem::path& path) const {
    return write_file(path, bytes());
}

DibBuilder::DibBuilder(int32_t width, int32_t height, uint16_t bit_count)
    : width_(width), height_(height), bit_count_(bit_count) {
    const size_t rows = static_cast<size_t>(height < 0 ? -static_cast<int64_t>(height) : height);
    pixels_.assign(row_stride() * rows, 0);
}

DibBuilder& DibBuilder::colour(uint32_t rgb) {
    colours_.push_back(rgb);
    return *this;
}

DibBuilder& DibBuilder::colours_used(uint32_t count) {
    colours_used_ = count;
    return *this;
}

DibBuilder& DibBuilder::compression(uint32_t value) {
    compression_ = value;
    return *this;
}

size_t DibBuilder::row_stride() const {
    const uint64_t width = width_ < 0 ? 0 : static_cast<uint64_t>(width_);
    const uint64_t bits = width * bit_count_;
    return static_cast<size_t>((bits + 31) / 32 * 4);
}

DibBuilder& DibBuilder::pixel(int32_t x, int32_t row, uint32_t value) {
    const int64_t rows = height_ < 0 ? -static_cast<int64_t>(height_) : height_;
    if (x < 0 || x >= width_ || row < 0 || row >= rows) {
        return *this;
    }
    uint8_t* line = pixels_.data() + static_cast<size_t>(row) * row_stride();
    const size_t column = static_cast<size_t>(x);
    switch (bit_count_) {
        case 1:
        case 2:
        case 4: {
            const size_t per_byte = 8u / bit_count_;
            const size_t shift = (per_byte - 1 - column % per_byte) * bit_count_;
            const unsigned mask = ((1u << bit_count_) - 1u) << shift;
            uint8_t& byte = line[column / per_byte];
            byte = static_cast<uint8_t>((byte & ~mask) | ((value << shift) & mask));
            break;
        }
        case 8:
            line[column] = static_cast<uint8_t>(value);
            break;
        case 16:
            line[column * 2] = static_cast<uint8_t>(value & 0xFF);
            line[column * 2 + 1] = static_cast<uint8_t>((value >> 8) & 0xFF);
            break;
        case 24:
        case 32: {
            // Stored blue, green, red (then a reserved byte for 32 bits).
            const size_t step = bit_count_ / 8u;
            line[column * step] = static_cast<uint8_t>(value & 0xFF);
            line[column * step + 1] = static_cast<uint8_t>((value >> 8) & 0xFF);
            line[column * step + 2] = static_cast<uint8_t>((value >> 16) & 0xFF);
            break;
        }
        default:
            break;
    }
    return *this;
}

DibBuilder& DibBuilder::fill(uint32_t value) {
    const int64_t rows = height_ < 0 ? -static_cast<int64_t>(height_) : height_;
    for (int32_t row = 0; row < rows; ++row) {
        for (int32_t x = 0; x < width_; ++x) {
            pixel(x, row, value);
        }
    }
    return *this;
}

DibBuilder& DibBuilder::run_length(const Bytes& codes) {
    compression_ = bit_count_ == 8 ? 1 : 2;
    pixels_ = codes;
    return *this;
}

RunLengthCodes& RunLengthCodes::run(uint8_t count, uint8_t value) {
    return raw({count, value});
}

RunLengthCodes& RunLengthCodes::end_of_line() {
    return raw({0, 0});
}

RunLengthCodes& RunLengthCodes::end_of_bitmap() {
    return raw({0, 1});
}

RunLengthCodes& RunLengthCodes::delta(uint8_t right, uint8_t up) {
    return raw({0, 2, right, up});
}

RunLengthCodes& RunLengthCodes::absolute(uint8_t count, const Bytes& pixels) {
    raw({0, count}).raw(pixels);
    if (pixels.size() % 2 != 0) {
        bytes_.push_back(0);
    }
    return *this;
}

RunLengthCodes& RunLengthCodes::raw(const Bytes& data) {
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    return *this;
}

Bytes DibBuilder::bytes() const {
    Bytes out;
    append_u32le(out, static_cast<uint32_t>(kBitmapInfoHeaderSize));  // biSize
    append_i32le(out, width_);                                        // biWidth
    append_i32le(out, height_);                                       // biHeight
    append_u16le(out, 1);                                             // biPlanes
    append_u16le(out, bit_count_);                                    // biBitCount
    append_u32le(out, compression_);                                  // biCompression
    append_u32le(out, static_cast<uint32_t>(pixels_.size()));         // biSizeImage
    append_i32le(out, 0);                                             // biXPelsPerMeter
    append_i32le(out, 0);                                             // biYPelsPerMeter
    append_u32le(out, colours_used_.value_or(static_cast<uint32_t>(colours_.size())));
    append_u32le(out, 0);  // biClrImportant
    for (uint32_t rgb : colours_) {
        // RGBQUAD: blue, green, red, reserved.
        append_u8(out, static_cast<uint8_t>(rgb & 0xFF));
        append_u8(out, static_cast<uint8_t>((rgb >> 8) & 0xFF));
        append_u8(out, static_cast<uint8_t>((rgb >> 16) & 0xFF));
        append_u8(out, 0);
    }
    out.insert(out.end(), pixels_.begin(), pixels_.end());
    return out;
}

TempDirectory::TempDirectory() {
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    const auto now = static_cast<unsigned long long>(
        std::chrono::steady_clock::now().time_since_epoch().count());
    std::error_code error;
    const std::filesystem::path base = std::filesystem::temp_directory_path(error);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = "tessary-test-" + std::to_string(now % 1000000007ull) + "-" +
                                 std::to_string(random()) + "-" + std::to_string(counter++);
        std::filesystem::path candidate = base / name;
        if (std::filesystem::create_directory(candidate, error)) {
            path_ = std::move(candidate);
            return;
        }
    }
}

TempDirectory::~TempDirectory() {
    if (!path_.empty()) {
        std::error_code error;
        std::filesystem::remove_all(path_, error);
    }
}

std::string TempDirectory::file(std::string_view name) const {
    return (path_ / std::filesystem::path(std::string(name))).string();
}

namespace {

// xorshift64 bytes, the same for every run.
class Filler {
  public:
    void fill(uint8_t* out, size_t size) {
        for (size_t i = 0; i < size; ++i) {
            if (i % 8 == 0) {
                state_ ^= state_ << 13;
                state_ ^= state_ >> 7;
                state_ ^= state_ << 17;
            }
            out[i] = static_cast<uint8_t>(state_ >> (8 * (i % 8)));
        }
    }

  private:
    uint64_t state_ = 0x9E3779B97F4A7C15ull;
};

}  // namespace

bool write_large_drawing(const std::filesystem::path& path, size_t size, size_t block_from_end,
                         std::string_view title) {
    const Bytes header = DrawingBuilder().version("QZ1000").pad_to(2048).bytes();
    const Bytes block = Block().title(title).author("bench").created(2451545.5).end().bytes();
    if (block_from_end < block.size() || size < block_from_end ||
        size - block_from_end < header.size()) {
        return false;
    }
    const size_t block_at = size - block_from_end;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const auto put = [&out](const uint8_t* data, size_t count) {
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(count));
    };
    put(header.data(), header.size());
    Filler filler;
    Bytes chunk(1024 * 1024);
    for (size_t at = header.size(); out && at < size;) {
        if (at == block_at) {
            put(block.data(), block.size());
            at += block.size();
            continue;
        }
        size_t count = std::min(chunk.size(), size - at);
        if (at < block_at) {
            count = std::min(count, block_at - at);
        }
        filler.fill(chunk.data(), count);
        put(chunk.data(), count);
        at += count;
    }
    out.close();
    return static_cast<bool>(out);
}

}  // namespace drawing::fixtures

// Writers of test drawings and preview bitmaps, for unit tests, fuzz seeds and sample files.
//
// A drawing is described by what it holds, and rendered to bytes on demand:
//
//   Bytes file = DrawingBuilder()
//                    .version("QZ1015")
//                    .scan_start(4096)
//                    .block_at(4096, Block().title("Plan").real(41, 2451545.5).end())
//                    .preview(DibBuilder(2, 2, 8).colour(0x0000FF).bytes())
//                    .bytes();
//
// The header (version, byte 11, image offset, locator count and records) is written first; then
// every placed item in the order it was added, each overwriting what lies under it and growing
// the file as needed; then the padding; then the cut. Nothing is validated, so malformed drawings
// (bad counts, cut records, stray markers, forged sizes) are written as easily as good ones.
// All integers are written little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace drawing::fixtures {

using Bytes = std::vector<uint8_t>;

// Little-endian appenders.
void append_u8(Bytes& out, uint8_t value);
void append_u16le(Bytes& out, uint16_t value);
void append_u32le(Bytes& out, uint32_t value);
void append_i32le(Bytes& out, int32_t value);
void append_f64le(Bytes& out, double value);
void append_text(Bytes& out, std::string_view text);

// Writes `data` at `offset`, growing `out` with zero bytes when it is too short.
void write_at(Bytes& out, size_t offset, const Bytes& data);
void write_at(Bytes& out, size_t offset, std::string_view data);

// Bytes of a string, no terminator ("AB\0CD" needs an explicit length: std::string_view(p, 5)).
Bytes bytes_of(std::string_view text);

// Writes `data` to `path`, replacing the file. False on any failure.
bool write_file(const std::filesystem::path& path, const Bytes& data);

// The bytes of one property block: the 15-byte marker, then records as added.
class Block {
  public:
    // Starts with the marker "KELPROPS COOKIE".
    Block();

    // A text record: group code, length = text.size(), code-page index, the bytes.
    // Index 0 maps to no conversion, so the bytes arrive as stored.
    Block& text(uint16_t code, std::string_view text, uint8_t code_page_index = 0);
    // A text record whose stored length differs from the bytes that follow it (cut texts).
    Block& text_with_length(uint16_t code, uint16_t stored_length, uint8_t code_page_index,
                            std::string_view text);

    Block& title(std::string_view value, uint8_t code_page_index = 0);            // code 2
    Block& subject(std::string_view value, uint8_t code_page_index = 0);          // code 3
    Block& author(std::string_view value, uint8_t code_page_index = 0);           // code 4
    Block& comments(std::string_view value, uint8_t code_page_index = 0);         // code 6
    Block& keywords(std::string_view value, uint8_t code_page_index = 0);         // code 7
    Block& last_saved_by(std::string_view value, uint8_t code_page_index = 0);    // code 8
    Block& revision_number(std::string_view value, uint8_t code_page_index = 0);  // code 9
    Block& hyperlink_base(std::string_view value, uint8_t code_page_index = 0);   // code 1
    // Custom field 0 to 9: code 300 + index.
    Block& custom(int index, std::string_view value, uint8_t code_page_index = 0);

    // A real record: group code, then the 8 bytes of the double, bit for bit.
    Block& real(uint16_t code, double value);
    Block& editing_time(double days) { return real(40, days); }
    Block& created(double julian_day) { return real(41, julian_day); }
    Block& last_updated(double julian_day) { return real(42, julian_day); }

    // A bare 2-byte group code (an ending code, or a code whose payload is left out or cut).
    Block& code(uint16_t code);
    // Ends the block with a code outside the vocabulary; 0 unless given.
    Block& end(uint16_t code = 0);
    // Any bytes, as they are.
    Block& raw(const Bytes& data);
    Block& raw(std::string_view data);
    // Keeps only the first `size` bytes (a block cut by the end of a file or window).
    Block& cut_to(size_t size);

    // The block's length so far: the offset at which the next record would begin.
    size_t size() const { return bytes_.size(); }
    const Bytes& bytes() const { return bytes_; }

  private:
    Bytes bytes_;
};

// One 9-byte section-locator record.
struct LocatorRecord {
    uint8_t number = 0;
    uint32_t section_offset = 0;
    uint32_t extra = 0;  // bytes 5 to 8, not interpreted by the reader
};

// One 9-byte preview directory entry.
struct PreviewEntry {
    uint8_t code = 0;  // 2 = device-independent bitmap
    uint32_t start = 0;
    uint32_t size = 0;
};

class DrawingBuilder {
  public:
    // Where the scan start lives when scan_start() sets up the locator: a section right after
    // the header and its five records, with the value at section offset + 11.
    static constexpr uint32_t kScanStartSection = 25 + 5 * 9;
    static constexpr uint32_t kScanStartValueOffset = kScanStartSection + 11;
    // Where block() places a block when nothing lies there or later: the reader's fallback.
    static constexpr size_t kDefaultBlockOffset = 2048;

    DrawingBuilder();

    // Bytes 0 to 5. Shorter strings are padded with zero bytes, longer ones cut to 6.
    // The default "QZ1000" is not the locator version, so the scan starts at 2048.
    DrawingBuilder& version(std::string_view version);
    // Byte 11; the default 1 lets the locator be used.
    DrawingBuilder& locator_flag(uint8_t value);
    // Bytes 13 to 16. Unless set, preview() fills them in; otherwise they stay 0.
    DrawingBuilder& image_offset(uint32_t offset);
    // The locator records written from byte 25 on.
    DrawingBuilder& locator(std::vector<LocatorRecord> records);
    // Bytes 21 to 24. Unless set, the count of records given to locator().
    DrawingBuilder& locator_count(int32_t count);
    // A well-formed locator for version "QZ1015": records 1 to 4 as fillers, then record 5
    // pointing to kScanStartSection, whose bytes 11 to 14 hold `start`. Sets the version too.
    DrawingBuilder& scan_start(int32_t start);

    // Places a block at `offset`.
    DrawingBuilder& block_at(size_t offset, const Block& block);
    // Places a block at the current end of the file, but no earlier than byte 2048.
    DrawingBuilder& block(const Block& block);
    // The bare 15 marker bytes at `offset`.
    DrawingBuilder& marker_at(size_t offset);
    // Any bytes at `offset`.
    DrawingBuilder& raw_at(size_t offset, const Bytes& data);
    DrawingBuilder& raw_at(size_t offset, std::string_view data);
    DrawingBuilder& u32_at(size_t offset, uint32_t value);
    DrawingBuilder& i32_at(size_t offset, int32_t value);

    // A preview directory at `offset`: 20 filler bytes, the entry count byte, the entries.
    // `stored_count` replaces the count byte (unless set, the number of entries).
    DrawingBuilder& preview_directory_at(size_t offset, std::vector<PreviewEntry> entries,
                                         std::optional<uint8_t> stored_count = std::nullopt);
    // A one-entry preview at the current end of the file: the directory with a code-2 entry,
    // then `data` right after it. Sets the image offset unless image_offset() is called (before
    // or after).
    DrawingBuilder& preview(const Bytes& data);

    // Zero bytes up to `size` after everything else is written (a file never shrinks here).
    DrawingBuilder& pad_to(size_t size);
    // Keeps only the first `size` bytes, applied last of all.
    DrawingBuilder& cut_to(size_t size);

    Bytes bytes() const;
    bool write(const std::filesystem::path& path) const;

  private:
    std::string version_;
    uint8_t locator_flag_ = 1;
    std::optional<uint32_t> image_offset_;
    std::vector<LocatorRecord> records_;
    std::optional<int32_t> locator_count_;
    // Placed items, run in order over the rendered header.
    std::vector<std::function<void(Bytes&, const DrawingBuilder&)>> items_;
    size_t pad_to_ = 0;
    std::optional<size_t> cut_to_;
};

// A device-independent bitmap as a drawing stores it: a 40-byte BITMAPINFOHEADER, the colour
// table (RGBQUADs), then the pixel rows, each padded to a multiple of 4 bytes. Rows are stored
// bottom-up for a positive height, top-down for a negative one; row 0 is the first stored row.
class DibBuilder {
  public:
    DibBuilder(int32_t width, int32_t height, uint16_t bit_count);

    // Appends one colour-table entry, 0x00RRGGBB.
    DibBuilder& colour(uint32_t rgb);
    // biClrUsed; unless set, the number of colours added (0 when none).
    DibBuilder& colours_used(uint32_t count);
    // biCompression; 0 (BI_RGB) unless set.
    DibBuilder& compression(uint32_t value);
    // One pixel of stored row `row`: a palette index for 1, 4 and 8 bits, the raw 16-bit value
    // for 16 bits, 0x00RRGGBB for 24 and 32 bits. Outside the bitmap: ignored.
    DibBuilder& pixel(int32_t x, int32_t row, uint32_t value);
    // Every pixel.
    DibBuilder& fill(uint32_t value);
    // Run-length pixels: `codes` replace the rows, biCompression is BI_RLE8 (1) on 8 bits and
    // BI_RLE4 (2) otherwise, and biSizeImage is the codes' length.
    DibBuilder& run_length(const Bytes& codes);

    // Bytes of one padded row.
    size_t row_stride() const;
    Bytes bytes() const;

  private:
    int32_t width_;
    int32_t height_;
    uint16_t bit_count_;
    uint32_t compression_ = 0;
    std::vector<uint32_t> colours_;
    std::optional<uint32_t> colours_used_;
    Bytes pixels_;
};

// The codes of a run-length bitmap, written as given: nothing is checked, so codes that run past
// a line, the picture or the data are written as easily as good ones. Lines run bottom-up.
//
//   DibBuilder(4, 2, 8).run_length(RunLengthCodes().run(4, 1).end_of_line().run(2, 3).bytes())
class RunLengthCodes {
  public:
    // `count` pixels of `value`: an index on 8 bits; on 4 bits the high nibble, then the low
    // nibble, alternately.
    RunLengthCodes& run(uint8_t count, uint8_t value);
    RunLengthCodes& end_of_line();    // 00 00
    RunLengthCodes& end_of_bitmap();  // 00 01
    // 00 02 and the offsets: the next pixel lies `right` columns to the right and `up` lines up.
    RunLengthCodes& delta(uint8_t right, uint8_t up);
    // 00 `count` and the pixels' bytes (one index a byte on 8 bits, two on 4 bits), padded with
    // a zero byte to a 16-bit boundary.
    RunLengthCodes& absolute(uint8_t count, const Bytes& pixels);
    // Any bytes, as they are: cut codes, unpadded runs.
    RunLengthCodes& raw(const Bytes& data);

    const Bytes& bytes() const { return bytes_; }

  private:
    Bytes bytes_;
};

// A directory of its own under the system's temporary directory, removed with everything in it
// when the object goes.
class TempDirectory {
  public:
    TempDirectory();
    ~TempDirectory();
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;

    // Empty if no directory could be made.
    const std::filesystem::path& path() const { return path_; }
    // `name` inside the directory, as a narrow string for the reader's char* paths.
    std::string file(std::string_view name) const;

  private:
    std::filesystem::path path_;
};

// A drawing of `size` bytes for benchmarks: the header of a version without a locator (so the
// scan starts at 2048), filler like compressed drawing data (bytes a marker search cannot skip
// more cheaply than real data would let it), and one property block holding `title`, placed
// `block_from_end` bytes before the end so that a scan searches nearly the whole file before it
// finds the block. Written a mebibyte at a time. False on any failure, or when the block does
// not fit between the header and the end.
bool write_large_drawing(const std::filesystem::path& path, size_t size, size_t block_from_end,
                         std::string_view title);

// Forged variants of a block for refusal tests: `block` with the little-endian word at `offset`
// replaced, and `block` cut to its first `size` bytes.
inline Bytes with_u32(Bytes block, size_t offset, uint32_t value) {
    for (size_t i = 0; i < 4; ++i) {
        block[offset + i] = static_cast<uint8_t>(value >> (8 * i));
    }
    return block;
}

inline Bytes cut(Bytes block, size_t size) {
    block.resize(size);
    return block;
}

}  // namespace drawing::fixtures

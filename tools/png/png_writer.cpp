#include "tools/png/png_writer.h"

#include <zlib.h>

#include <cstdio>

namespace png {
namespace {

constexpr uint32_t kMaxSide = 1u << 14;  // far above any preview, far below overflow

void put_u32be(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value >> 24));
    out.push_back(static_cast<uint8_t>(value >> 16));
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

// A chunk: length, type, data, and the CRC of type and data.
void put_chunk(std::vector<uint8_t>& out, const char (&type)[5], const uint8_t* data, size_t size) {
    put_u32be(out, static_cast<uint32_t>(size));
    const size_t type_at = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data, data + size);
    put_u32be(out, crc32(out.data() + type_at, out.size() - type_at));
}

void put_chunk(std::vector<uint8_t>& out, const char (&type)[5], const std::vector<uint8_t>& data) {
    put_chunk(out, type, data.data(), data.size());
}

// The zlib stream of `raw`; false when zlib has no memory for its state. The bound that
// compressBound gives is the stream's worst case, so one call finishes it.
bool compress_rows(const std::vector<uint8_t>& raw, int level, std::vector<uint8_t>& out) {
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    out.resize(size);
    if (compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), level) != Z_OK) {
        return false;
    }
    out.resize(size);
    return true;
}

}  // namespace

uint32_t crc32(const uint8_t* data, size_t size, uint32_t crc) {
    return static_cast<uint32_t>(::crc32_z(crc, data, size));
}

uint32_t adler32(const uint8_t* data, size_t size) {
    return static_cast<uint32_t>(::adler32_z(1, data, size));
}

std::vector<uint8_t> encode_rgb(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgb) {
    return encode_rgb(width, height, rgb, kSmallest);
}

std::vector<uint8_t> encode_rgb(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgb,
                                int level) {
    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide ||
        rgb.size() != size_t{width} * height * 3 || level < kStored || level > kSmallest) {
        return {};
    }
    // Each row is preceded by its filter type, 0 (none).
    const size_t row_size = size_t{width} * 3;
    std::vector<uint8_t> raw;
    raw.reserve((row_size + 1) * height);
    for (uint32_t y = 0; y < height; ++y) {
        raw.push_back(0);
        const auto row = rgb.begin() + static_cast<std::ptrdiff_t>(row_size * y);
        raw.insert(raw.end(), row, row + static_cast<std::ptrdiff_t>(row_size));
    }
    std::vector<uint8_t> compressed;
    if (!compress_rows(raw, level, compressed)) {
        return {};
    }

    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    put_u32be(header, width);
    put_u32be(header, height);
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB, deflate, no filter, no interlace
    put_chunk(out, "IHDR", header);
    put_chunk(out, "IDAT", compressed);
    put_chunk(out, "IEND", nullptr, 0);
    return out;
}

#ifdef _WIN32
bool write_rgb(const wchar_t* path, uint32_t width, uint32_t height,
               const std::vector<uint8_t>& rgb) {
    const std::vector<uint8_t> encoded = encode_rgb(width, height, rgb);
    if (encoded.empty()) {
        return false;
    }
    std::FILE* file = _wfopen(path, L"wb");
    if (!file) {
        return false;
    }
    bool written = std::fwrite(encoded.data(), 1, encoded.size(), file) == encoded.size();
    written = std::fclose(file) == 0 && written;
    if (!written) {
        _wremove(path);
    }
    return written;
}
#endif

}  // namespace png

// Little-endian reads from byte spans. File data is never reinterpreted through a struct cast;
// callers check that the bytes are there before they read.
#pragma once

#include <cstdint>
#include <cstring>

namespace drawing {

inline uint16_t read_u16le(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline uint32_t read_u32le(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

inline int32_t read_i32le(const uint8_t* p) {
    return static_cast<int32_t>(read_u32le(p));
}

inline double read_f64le(const uint8_t* p) {
    const uint64_t bits =
        static_cast<uint64_t>(read_u32le(p)) | static_cast<uint64_t>(read_u32le(p + 4)) << 32;
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

}  // namespace drawing

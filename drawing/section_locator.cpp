#include "drawing/section_locator.h"

#include <cstring>

#include "drawing/byte_order.h"

namespace drawing {

bool has_drawing_header(ByteSource& file) {
    uint8_t header[kHeaderSize];
    if (!file.seek_to(0) || file.read(header, sizeof header) != sizeof header) {
        return false;
    }
    if (header[0] != 'Q' || header[1] != 'Z') {
        return false;
    }
    for (int i = 2; i < 6; ++i) {
        if (header[i] < '0' || header[i] > '9') {
            return false;
        }
    }
    return true;
}

int32_t locate_scan_start(ByteSource& file) {
    uint8_t header[kHeaderSize];
    if (file.read(header, sizeof header) != sizeof header) {
        return kFallbackScanStart;
    }
    if (std::memcmp(header, kLocatorVersion, 6) != 0 || header[11] == 0) {
        return kFallbackScanStart;
    }
    const int32_t count = read_i32le(header + 21);
    if (count < kMinLocatorRecords || count > kMaxLocatorRecords) {
        return kFallbackScanStart;
    }

    for (int32_t i = 0; i < count; ++i) {
        uint8_t record[kLocatorRecordSize];
        if (file.read(record, sizeof record) != sizeof record) {
            return kFallbackScanStart;
        }
        if (record[0] != kScanStartRecordNumber) {
            continue;
        }
        // The stored offset is 32 bits wide and the addition wraps like the format's own.
        const uint32_t target = read_u32le(record + 1) + kScanStartAddend;
        uint8_t start[4];
        if (!file.seek_to(target) || file.read(start, sizeof start) != sizeof start) {
            return kFallbackScanStart;
        }
        return read_i32le(start);
    }
    return kFallbackScanStart;
}

}  // namespace drawing

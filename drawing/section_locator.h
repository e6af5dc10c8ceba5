// The drawing header and its section locator, as far as the reader uses them.
#pragma once

#include <cstdint>

#include "drawing/source.h"

namespace drawing {

inline constexpr char kLocatorVersion[] = "QZ1015";
inline constexpr int32_t kFallbackScanStart = 2048;
inline constexpr int32_t kMinLocatorRecords = 5;
inline constexpr int32_t kMaxLocatorRecords = 5000;
inline constexpr uint8_t kScanStartRecordNumber = 5;
inline constexpr uint32_t kScanStartAddend = 11;

inline constexpr int kHeaderSize = 25;
inline constexpr int kLocatorRecordSize = 9;
inline constexpr int kImageOffsetPosition = 13;

// True when the source, from its first byte, begins with a whole drawing header whose version
// string has the form every drawing's has: "QZ" and four digits. A file without it (a text, a
// program, a picture) is not a drawing, however many markers it holds.
bool has_drawing_header(ByteSource& file);

// The offset at which the search for the property block begins, read from the header at the
// source's current position (its first byte); 2048 whenever anything is missing or wrong. The
// stored value is returned unchecked: it may be negative or lie beyond the end of the file.
int32_t locate_scan_start(ByteSource& file);

}  // namespace drawing

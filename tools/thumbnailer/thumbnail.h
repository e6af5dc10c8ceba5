// A drawing's preview bitmap made into a thumbnail: decoded as the preview control has the
// graphics interface draw it (drawing/picture.h), and fitted into a square by area averaging.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace thumbnailer {

// The sizes the thumbnailer accepts; file managers ask for 128 to 1024.
inline constexpr uint32_t kMinSize = 1;
inline constexpr uint32_t kMaxSize = 4096;

// Top row first, 3 bytes (red, green, blue) a pixel.
struct Picture {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgb;
};

// The picture of `block` (a device-independent bitmap without file header, `size` bytes)
// fitted into `limit` × `limit` pixels with its proportions kept. A bitmap larger than the limit
// is scaled down to the size the preview control would draw it in such a square, each pixel the
// average of the area it covers; one that fits already keeps its own size, pixel for pixel.
// Run-length pixels are decoded too, those the codes skip white (the default window colour).
// None for everything the control would not draw and the decoder does not take: a block that
// fails its header and bounds checks, compression other than run-length codes of the bitmap's
// own bit count, colour masks on a bit count that cannot carry them, or a limit outside
// kMinSize to kMaxSize.
std::optional<Picture> make_thumbnail(const uint8_t* block, size_t size, uint32_t limit);

// The local path that a thumbnailer's input argument names: a path as it is, or a file URI
// ("file:///a%20b", "file://localhost/a", "file:/a") with its percent-escapes decoded and any
// query or fragment left off. None for a URI of another host or scheme, a malformed escape and
// an escaped NUL.
std::optional<std::string> local_path(const std::string& argument);

}  // namespace thumbnailer

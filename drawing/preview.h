// The preview section: a directory of stored picture forms, of which code 2 is a DIB.
#pragma once

#include <optional>

#include "drawing/drawing.h"
#include "drawing/source.h"

namespace drawing {

inline constexpr uint8_t kBitmapEntryCode = 2;
inline constexpr uint32_t kPreviewCountOffset = 20;
inline constexpr uint32_t kPreviewEntrySize = 9;

// The first code-2 entry of the drawing's preview directory whose data can be read whole;
// nothing when there is none or the drawing cannot be opened (null path included).
std::optional<PreviewBitmap> read_preview_bitmap(const char* path);

// The same over `source`, from wherever it stands.
std::optional<PreviewBitmap> read_preview_bitmap(ByteSource& source);

}  // namespace drawing

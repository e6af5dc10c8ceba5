// kelread: a drawing's summary properties and preview, one JSON line per file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "drawing/drawing.h"

namespace kelread {

inline constexpr int kExitOk = 0;
inline constexpr int kExitPreviewNotWritten = 1;
inline constexpr int kExitUsage = 2;

// One drawing's JSON object, without the line end. `path_utf8` is the path as shown; the
// table's texts are taken as `text_code_page` and written as UTF-8.
std::string drawing_json(std::string_view path_utf8, const drawing::PropertyTable& table,
                         const std::optional<drawing::PreviewBitmap>& preview,
                         uint32_t text_code_page);

// The program, given main's arguments: lines to `out`, usage and problems to `err`.
int run(int argc, char** argv, std::FILE* out, std::FILE* err);

}  // namespace kelread

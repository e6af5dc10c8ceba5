// One line of kelread's output: what it found in one drawing, or why it could not read it, as
// JSON or as a CSV row.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "drawing/drawing.h"

namespace kelread {

struct PreviewInfo {
    uint32_t size = 0;
    // From a complete BITMAPINFOHEADER only.
    std::optional<int32_t> width;
    std::optional<int32_t> height;  // negative for a top-down bitmap
    std::optional<uint16_t> bit_count;
};

struct Record {
    // As given: UTF-8 on Windows, the file system's bytes elsewhere. A path that is not UTF-8 is
    // shown with U+FFFD and its bytes are given in base64 beside it ("pathBytes").
    std::string path;
    std::string error;  // empty for a drawing that was read
    // The table's texts, UTF-8, in its slot order.
    std::array<std::optional<std::string>, drawing::kTextSlotCount> texts;
    double editing_days = 0.0;
    double created = 0.0;  // Julian day numbers, 0.0 when absent
    double last_updated = 0.0;
    std::optional<PreviewInfo> preview;
    // Whether the run writes preview files at all, and the one written for this drawing.
    bool previews_asked = false;
    std::optional<std::string> preview_file;
};

// The record of a table read in UTF-8 form and the preview found beside it.
void fill_record(Record& record, const drawing::PropertyTable& table,
                 const std::optional<drawing::PreviewBitmap>& preview);

// A drawing date as ISO 8601 local time ("2000-01-01T12:00:00.000"), the drawing's own clock;
// none for an absent date (0.0) and for one outside the years 1 to 9999.
std::optional<std::string> iso_date(double julian_day);

// `text` as a JSON string, quoted, written as nlohmann::json's dump writes it without ASCII
// escapes: '"', '\\' and the control characters escaped (\n, \u001f), every other character as
// it is, and each stretch of bytes that is not well-formed UTF-8 replaced by one U+FFFD.
void append_json_string(std::string& out, std::string_view text);

// The record's JSON object and its line end, appended: the bytes that nlohmann::json's dump
// gives for the same object, built without one.
void append_json_line(std::string& out, const Record& record);

// One JSON object, without the line end.
std::string json_line(const Record& record);

// The help's lines on the fields of the field catalogue (drawing::kFields), each run of fields
// of one kind by name with what they hold, every line ended.
std::string field_help();

// The CSV header row and one row: the JSON object's members as columns, pathBytes always
// (empty for a UTF-8 path). RFC 4180: fields quoted where they hold a comma, a quote or a line
// end, quotes doubled, rows ended by CR LF.
std::string csv_header();
std::string csv_row(const Record& record);

}  // namespace kelread

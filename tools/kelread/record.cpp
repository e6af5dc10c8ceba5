#include "tools/kelread/record.h"

#include <cstdio>
#include <string_view>

#include <nlohmann/json.hpp>

#include "drawing/dates.h"
#include "tools/kelread/bitmap_file.h"
#include "tools/kelread/text.h"

namespace kelread {
namespace {

using Json = nlohmann::ordered_json;

struct NamedText {
    const char* key;
    int slot;
};

constexpr NamedText kNamedTexts[] = {
    {"Title", drawing::kTitle},
    {"Subject", drawing::kSubject},
    {"Author", drawing::kAuthor},
    {"Comments", drawing::kComments},
    {"Keywords", drawing::kKeywords},
    {"LastSavedBy", drawing::kLastSavedBy},
    {"RevisionNumber", drawing::kRevisionNumber},
    {"HyperlinkBase", drawing::kHyperlinkBase},
};

template <typename T>
Json optional_value(const std::optional<T>& value) {
    return value ? Json(*value) : Json(nullptr);
}

std::string csv_field(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos)
        return std::string(text);
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

template <typename T>
std::string csv_number(const std::optional<T>& value) {
    return value ? std::to_string(*value) : std::string();
}

// The shortest decimal that reads back as the same double, as the JSON output writes it.
std::string csv_real(double value) {
    return Json(value).dump();
}

}  // namespace

void fill_record(Record& record, const drawing::PropertyTable& table,
                 const std::optional<drawing::PreviewBitmap>& preview) {
    for (int slot = 0; slot < drawing::kTextSlotCount; ++slot) {
        if (table.texts[slot])
            record.texts[static_cast<size_t>(slot)] = std::string(table.texts[slot].get());
    }
    record.editing_days = table.reals[drawing::kEditingTime];
    record.created = table.reals[drawing::kCreated];
    record.last_updated = table.reals[drawing::kLastUpdated];
    if (preview) {
        PreviewInfo info;
        info.size = preview->size;
        if (const auto header = bitmap_info(*preview)) {
            info.width = header->width;
            info.height = header->height;
            info.bit_count = header->bit_count;
        }
        record.preview = info;
    }
}

std::optional<std::string> iso_date(double julian_day) {
    if (!drawing::is_calendar_date(julian_day))
        return std::nullopt;
    drawing::CalendarRecord date{};
    drawing::julian_to_calendar(julian_day, date);
    char text[64];
    std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u.%03u", unsigned{date.year},
                  unsigned{date.month}, unsigned{date.day}, unsigned{date.hour},
                  unsigned{date.minute}, unsigned{date.second}, unsigned{date.millisecond});
    return std::string(text);
}

std::string json_line(const Record& record) {
    Json line;
    line["path"] = record.path;
    if (!record.error.empty()) {
        line["error"] = record.error;
    } else {
        for (const NamedText& named : kNamedTexts)
            line[named.key] = optional_value(record.texts[static_cast<size_t>(named.slot)]);
        Json custom = Json::array();
        for (int i = 0; i < drawing::kCustomFieldCount; ++i)
            custom.push_back(
                optional_value(record.texts[static_cast<size_t>(drawing::kCustom0 + i)]));
        line["Custom"] = std::move(custom);
        line["EditingTimeMinutes"] = drawing::editing_time_minutes(record.editing_days);
        line["Created"] = optional_value(iso_date(record.created));
        line["LastUpdated"] = optional_value(iso_date(record.last_updated));
        if (record.preview) {
            Json preview;
            preview["size"] = record.preview->size;
            preview["width"] = optional_value(record.preview->width);
            preview["height"] = optional_value(record.preview->height);
            preview["bitCount"] = optional_value(record.preview->bit_count);
            line["Preview"] = std::move(preview);
        } else {
            line["Preview"] = nullptr;
        }
        if (record.previews_asked)
            line["PreviewFile"] = optional_value(record.preview_file);
    }
    // A path or a text that is not well-formed UTF-8 shows U+FFFD where its bytes fail.
    return line.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string csv_header() {
    std::string header = "path,error";
    for (const NamedText& named : kNamedTexts)
        header += std::string(",") + named.key;
    for (int i = 0; i < drawing::kCustomFieldCount; ++i)
        header += ",Custom" + std::to_string(i);
    header +=
        ",EditingTimeMinutes,Created,LastUpdated,PreviewSize,PreviewWidth,PreviewHeight,"
        "PreviewBitCount,PreviewFile\r\n";
    return header;
}

std::string csv_row(const Record& record) {
    const auto text_field = [](const std::optional<std::string>& text) {
        return text ? csv_field(sanitize_utf8(*text)) : std::string();
    };
    std::string row = text_field(record.path) + "," + csv_field(record.error);
    const bool read = record.error.empty();
    for (const NamedText& named : kNamedTexts)
        row += "," + (read ? text_field(record.texts[static_cast<size_t>(named.slot)]) : "");
    for (int i = 0; i < drawing::kCustomFieldCount; ++i)
        row += "," +
               (read ? text_field(record.texts[static_cast<size_t>(drawing::kCustom0 + i)]) : "");
    if (read) {
        row += "," + csv_real(drawing::editing_time_minutes(record.editing_days));
        row += "," + iso_date(record.created).value_or("");
        row += "," + iso_date(record.last_updated).value_or("");
        if (record.preview) {
            row += "," + std::to_string(record.preview->size);
            row += "," + csv_number(record.preview->width);
            row += "," + csv_number(record.preview->height);
            row += "," + csv_number(record.preview->bit_count);
        } else {
            row += ",,,,";
        }
        row += "," + (record.preview_file ? text_field(record.preview_file) : "");
    } else {
        row += ",,,,,,,,";
    }
    row += "\r\n";
    return row;
}

}  // namespace kelread

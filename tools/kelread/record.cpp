#include "tools/kelread/record.h"

#include <array>
#include <cmath>
#include <string_view>

#include <nlohmann/json.hpp>

#include "drawing/dates.h"
#include "drawing/field_catalogue.h"
#include "tools/kelread/bitmap_file.h"
#include "tools/kelread/text.h"

namespace kelread {
namespace {

using drawing::Field;
using drawing::FieldKind;
using drawing::FieldSlot;

// The record's value of a real slot.
double real_of(const Record& record, drawing::RealSlot slot) {
    switch (slot) {
        case drawing::kEditingTime:
            return record.editing_days;
        case drawing::kCreated:
            return record.created;
        case drawing::kLastUpdated:
            return record.last_updated;
    }
    return 0.0;
}

const std::optional<std::string>& text_of(const Record& record, FieldSlot slot) {
    return record.texts[static_cast<size_t>(slot.text())];
}

const std::optional<std::string>& custom_of(const Record& record, int index) {
    return text_of(record, FieldSlot::custom(index));
}

// What the help says each kind of field holds; a line break continues below the first line.
const char* help_of(FieldKind kind) {
    switch (kind) {
        case FieldKind::kText:
            return "texts in their own characters, or null when the drawing has none";
        case FieldKind::kCustom:
            return "the ten custom fields, each a text or null";
        case FieldKind::kDuration:
            return "the total editing time in minutes";
        case FieldKind::kDate:
            return "local time as the drawing keeps it, \"2024-03-01T14:05:00.000\",\n"
                   "or null when it has none";
    }
    return "";
}

// `value` in decimal, with leading zeros up to `width` digits.
void append_padded(std::string& out, unsigned value, size_t width) {
    char digits[10];
    size_t n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (; width > n; --width)
        out += '0';
    while (n > 0)
        out += digits[--n];
}

// The bytes that a JSON string takes as they are: ASCII but the control characters, '"' and
// '\\'.
constexpr std::array<bool, 256> kPlainInJson = [] {
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x80; ++c)
        plain[static_cast<size_t>(c)] = c != '"' && c != '\\';
    return plain;
}();

// How many bytes from `bytes` (`size` of them, the first not ASCII) follow the Unicode
// standard's table of well-formed UTF-8 sequences, and whether they complete a sequence. A
// byte that starts none counts alone. nlohmann::json's dump replaces such a prefix by one
// U+FFFD and reads on from the byte that broke it, which this output keeps.
size_t utf8_prefix(const unsigned char* bytes, size_t size, bool& complete) {
    const unsigned char lead = bytes[0];
    size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;   // no overlong form
        high = lead == 0xED ? 0x9F : 0xBF;  // no surrogate
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;   // no overlong form
        high = lead == 0xF4 ? 0x8F : 0xBF;  // nothing past U+10FFFF
    } else {
        complete = false;
        return 1;
    }
    size_t n = 1;
    while (n < length && n < size && bytes[n] >= low && bytes[n] <= high) {
        ++n;
        low = 0x80;
        high = 0xBF;
    }
    complete = n == length;
    return n;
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

// The shortest decimal that reads back as the same double, "1440.0", or null where it is not
// finite: nlohmann::json's own form of a real, in both outputs, from the conversion its dump
// writes a real with (which takes the 64 bytes of room its dump gives it), without a value
// and an output stream of its own.
void append_json_real(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    char digits[64];
    const char* end = nlohmann::detail::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, static_cast<size_t>(end - digits));
}

std::string json_real(double value) {
    std::string text;
    append_json_real(text, value);
    return text;
}

// Appends the date as iso_date gives it; false, with nothing appended, where it gives none.
bool append_iso_date(std::string& out, double julian_day) {
    if (!drawing::is_calendar_date(julian_day))
        return false;
    drawing::CalendarRecord date{};
    drawing::julian_to_calendar(julian_day, date);
    // As printf's "%04u-%02u-%02uT%02u:%02u:%02u.%03u", which costs more than the date itself.
    const unsigned fields[] = {date.year,   date.month,  date.day,        date.hour,
                               date.minute, date.second, date.millisecond};
    constexpr size_t kWidths[] = {4, 2, 2, 2, 2, 2, 3};
    constexpr char kSeparators[] = "--T::.";  // between the fields
    for (size_t i = 0; i < 7; ++i) {
        if (i > 0)
            out += kSeparators[i - 1];
        append_padded(out, fields[i], kWidths[i]);
    }
    return true;
}

// Each field's member as the line names it after the member before: `,"Title":`.
const std::array<std::string, drawing::kFieldCount>& member_openings() {
    static const std::array<std::string, drawing::kFieldCount> openings = [] {
        std::array<std::string, drawing::kFieldCount> all;
        for (size_t i = 0; i < drawing::kFieldCount; ++i)
            all[i] = std::string(",\"") + drawing::kFields[i].name + "\":";
        return all;
    }();
    return openings;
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
    std::string text;
    if (!append_iso_date(text, julian_day))
        return std::nullopt;
    return text;
}

void append_json_string(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const size_t size = text.size();
    out += '"';
    size_t pos = 0;
    while (pos < size) {
        size_t plain = pos;
        while (plain < size && kPlainInJson[bytes[plain]])
            ++plain;
        out.append(text.data() + pos, plain - pos);
        pos = plain;
        if (pos == size)
            break;
        const unsigned char lead = bytes[pos];
        if (lead < 0x80) {
            out += '\\';
            switch (lead) {
                case '"':
                case '\\':
                    out += static_cast<char>(lead);
                    break;
                case '\b':
                    out += 'b';
                    break;
                case '\t':
                    out += 't';
                    break;
                case '\n':
                    out += 'n';
                    break;
                case '\f':
                    out += 'f';
                    break;
                case '\r':
                    out += 'r';
                    break;
                default:
                    out += "u00";
                    out += kHex[lead >> 4];
                    out += kHex[lead & 0xF];
                    break;
            }
            ++pos;
            continue;
        }
        bool complete = false;
        const size_t length = utf8_prefix(bytes + pos, size - pos, complete);
        if (complete)
            out.append(text.data() + pos, length);
        else
            out += "\xef\xbf\xbd";
        pos += length;
    }
    out += '"';
}

void append_json_line(std::string& out, const Record& record) {
    out += "{\"path\":";
    append_json_string(out, record.path);
    if (!is_utf8(record.path)) {
        out += ",\"pathBytes\":\"";
        out += base64(record.path);
        out += '"';
    }
    if (!record.error.empty()) {
        out += ",\"error\":";
        append_json_string(out, record.error);
        out += "}\n";
        return;
    }
    const auto text = [&out](const std::optional<std::string>& value) {
        if (value)
            append_json_string(out, *value);
        else
            out += "null";
    };
    const auto integer = [&out](const auto& value) {
        if (value)
            out += std::to_string(*value);
        else
            out += "null";
    };
    const auto& openings = member_openings();
    for (size_t member = 0; member < drawing::kFieldCount; ++member) {
        const Field& field = drawing::kFields[member];
        out += openings[member];
        switch (field.kind) {
            case FieldKind::kText:
                text(text_of(record, field.slot));
                break;
            case FieldKind::kCustom:
                out += '[';
                for (int i = 0; i < drawing::kCustomFieldCount; ++i) {
                    if (i > 0)
                        out += ',';
                    text(custom_of(record, i));
                }
                out += ']';
                break;
            case FieldKind::kDuration:
                append_json_real(out,
                                 drawing::editing_time_minutes(real_of(record, field.slot.real())));
                break;
            case FieldKind::kDate: {
                // A date's characters are all plain in JSON.
                const size_t at = out.size();
                out += '"';
                if (append_iso_date(out, real_of(record, field.slot.real()))) {
                    out += '"';
                } else {
                    out.resize(at);
                    out += "null";
                }
                break;
            }
        }
    }
    out += ",\"Preview\":";
    if (record.preview) {
        out += "{\"size\":";
        out += std::to_string(record.preview->size);
        out += ",\"width\":";
        integer(record.preview->width);
        out += ",\"height\":";
        integer(record.preview->height);
        out += ",\"bitCount\":";
        integer(record.preview->bit_count);
        out += '}';
    } else {
        out += "null";
    }
    if (record.previews_asked) {
        out += ",\"PreviewFile\":";
        text(record.preview_file);
    }
    out += "}\n";
}

std::string json_line(const Record& record) {
    std::string line;
    append_json_line(line, record);
    line.pop_back();
    return line;
}

std::string field_help() {
    // Names start in the third column and what they hold in the twenty-third, below the names
    // where they reach that far.
    constexpr size_t kNameColumn = 2;
    constexpr size_t kHelpColumn = 22;
    std::string help;
    for (size_t i = 0; i < drawing::kFieldCount;) {
        const FieldKind kind = drawing::kFields[i].kind;
        std::string line(kNameColumn, ' ');
        for (size_t first = i; i < drawing::kFieldCount && drawing::kFields[i].kind == kind; ++i) {
            if (i > first)
                line += ' ';
            line += drawing::kFields[i].name;
        }
        if (line.size() < kHelpColumn)
            line.append(kHelpColumn - line.size(), ' ');
        else
            line += '\n' + std::string(kHelpColumn, ' ');
        for (const char* c = help_of(kind); *c; ++c) {
            line += *c;
            if (*c == '\n')
                line.append(kHelpColumn, ' ');
        }
        help += line + '\n';
    }
    return help;
}

std::string csv_header() {
    std::string header = "path,pathBytes,error";
    for (const Field& field : drawing::kFields) {
        if (field.kind != FieldKind::kCustom) {
            header += std::string(",") + field.name;
            continue;
        }
        for (int i = 0; i < drawing::kCustomFieldCount; ++i)
            header += std::string(",") + field.name + std::to_string(i);
    }
    header += ",PreviewSize,PreviewWidth,PreviewHeight,PreviewBitCount,PreviewFile\r\n";
    return header;
}

std::string csv_row(const Record& record) {
    const auto text_field = [](const std::optional<std::string>& text) {
        return text ? csv_field(sanitize_utf8(*text)) : std::string();
    };
    std::string row = text_field(record.path) + "," +
                      (is_utf8(record.path) ? std::string() : base64(record.path)) + "," +
                      csv_field(record.error);
    const bool read = record.error.empty();
    for (const Field& field : drawing::kFields) {
        switch (field.kind) {
            case FieldKind::kText:
                row += "," + (read ? text_field(text_of(record, field.slot)) : "");
                break;
            case FieldKind::kCustom:
                for (int i = 0; i < drawing::kCustomFieldCount; ++i)
                    row += "," + (read ? text_field(custom_of(record, i)) : "");
                break;
            case FieldKind::kDuration:
                row += "," + (read ? json_real(drawing::editing_time_minutes(
                                         real_of(record, field.slot.real())))
                                   : "");
                break;
            case FieldKind::kDate:
                row +=
                    "," + (read ? iso_date(real_of(record, field.slot.real())).value_or("") : "");
                break;
        }
    }
    if (read) {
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
        row += ",,,,,";
    }
    row += "\r\n";
    return row;
}

}  // namespace kelread

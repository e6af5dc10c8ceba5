#include "tools/kelread/record.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

#include <nlohmann/json.hpp>

#include "drawing/dates.h"
#include "drawing/field_catalogue.h"
#include "tools/kelread/bitmap_file.h"
#include "tools/kelread/text.h"

namespace kelread {
namespace {

// The room, in bytes, that one value takes at most in a line: an integer of up to 32 bits as
// std::to_string writes it, a real as nlohmann::json's dump writes it, a date.
constexpr size_t kIntegerRoom = 12;
constexpr size_t kRealRoom = 64;
constexpr size_t kDateRoom = 80;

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

// The line is written through a pointer into room made for it ahead in the output, since
// appending its many small pieces one by one cost more than the pieces themselves. Each write_
// function writes at `at`, which has the room its caller made, and returns one past the last byte
// it wrote.

char* write_bytes(char* at, std::string_view bytes) {
    std::memcpy(at, bytes.data(), bytes.size());
    return at + bytes.size();
}

// `value` in decimal, with leading zeros up to `width` digits: at most max(10, width) bytes.
char* write_padded(char* at, unsigned value, size_t width) {
    char digits[10];
    size_t n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (; width > n; --width) {
        *at++ = '0';
    }
    while (n > 0) {
        *at++ = digits[--n];
    }
    return at;
}

// An integer as std::to_string writes it.
template <typename T>
char* write_integer(char* at, T value) {
    return std::to_chars(at, at + kIntegerRoom, value).ptr;
}

// The bytes that a JSON string takes as they are: ASCII but the control characters, '"' and
// '\\'.
constexpr std::array<bool, 256> kPlainInJson = [] {
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x80; ++c) {
        plain[static_cast<size_t>(c)] = c != '"' && c != '\\';
    }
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
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
        return std::string(text);
    }
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"') {
            quoted += '"';
        }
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
// writes a real with (into the kRealRoom bytes its dump gives it), without a value and an
// output stream of its own.
char* write_json_real(char* at, double value) {
    if (!std::isfinite(value)) {
        return write_bytes(at, "null");
    }
    return nlohmann::detail::to_chars(at, at + kRealRoom, value);
}

std::string json_real(double value) {
    char text[kRealRoom];
    return std::string(text, static_cast<size_t>(write_json_real(text, value) - text));
}

// The date as iso_date gives it, at most kDateRoom bytes; nothing, and `at` returned, where it
// gives none.
char* write_iso_date(char* at, double julian_day) {
    if (!drawing::is_calendar_date(julian_day)) {
        return at;
    }
    drawing::CalendarRecord date{};
    drawing::julian_to_calendar(julian_day, date);
    // As printf's "%04u-%02u-%02uT%02u:%02u:%02u.%03u", which costs more than the date itself.
    const unsigned fields[] = {date.year,   date.month,  date.day,        date.hour,
                               date.minute, date.second, date.millisecond};
    constexpr size_t kWidths[] = {4, 2, 2, 2, 2, 2, 3};
    constexpr char kSeparators[] = "--T::.";  // between the fields
    for (size_t i = 0; i < 7; ++i) {
        if (i > 0) {
            *at++ = kSeparators[i - 1];
        }
        at = write_padded(at, fields[i], kWidths[i]);
    }
    return at;
}

// The room a JSON string of `size` bytes takes at most: every byte escaped as \u00XX (a byte
// replaced by U+FFFD takes three), and the quotes.
size_t json_string_room(size_t size) {
    return 6 * size + 2;
}

char* write_json_string(char* at, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const size_t size = text.size();
    *at++ = '"';
    size_t pos = 0;
    while (pos < size) {
        size_t plain = pos;
        while (plain < size && kPlainInJson[bytes[plain]]) {
            ++plain;
        }
        at = write_bytes(at, text.substr(pos, plain - pos));
        pos = plain;
        if (pos == size) {
            break;
        }
        const unsigned char lead = bytes[pos];
        if (lead < 0x80) {
            *at++ = '\\';
            switch (lead) {
                case '"':
                case '\\':
                    *at++ = static_cast<char>(lead);
                    break;
                case '\b':
                    *at++ = 'b';
                    break;
                case '\t':
                    *at++ = 't';
                    break;
                case '\n':
                    *at++ = 'n';
                    break;
                case '\f':
                    *at++ = 'f';
                    break;
                case '\r':
                    *at++ = 'r';
                    break;
                default:
                    at = write_bytes(at, "u00");
                    *at++ = kHex[lead >> 4];
                    *at++ = kHex[lead & 0xF];
                    break;
            }
            ++pos;
            continue;
        }
        bool complete = false;
        const size_t length = utf8_prefix(bytes + pos, size - pos, complete);
        at = write_bytes(at, complete ? text.substr(pos, length) : "\xef\xbf\xbd");
        pos += length;
    }
    *at++ = '"';
    return at;
}

// A text member's value, or null.
char* write_json_text(char* at, const std::optional<std::string>& value) {
    return value ? write_json_string(at, *value) : write_bytes(at, "null");
}

template <typename T>
char* write_json_integer(char* at, const std::optional<T>& value) {
    return value ? write_integer(at, *value) : write_bytes(at, "null");
}

// Each field's member as the line names it after the member before: `,"Title":`.
const std::array<std::string, drawing::kFieldCount>& member_openings() {
    static const std::array<std::string, drawing::kFieldCount> openings = [] {
        std::array<std::string, drawing::kFieldCount> all;
        for (size_t i = 0; i < drawing::kFieldCount; ++i) {
            all[i] = std::string(",\"") + drawing::kFields[i].name + "\":";
        }
        return all;
    }();
    return openings;
}

// The room a line takes at most beside its texts' own: the members' names, and each member's
// largest value when its texts are null.
size_t fixed_line_room() {
    static const size_t room = [] {
        constexpr size_t kNull = 4;
        size_t total = 0;
        for (size_t i = 0; i < drawing::kFieldCount; ++i) {
            total += member_openings()[i].size();
            switch (drawing::kFields[i].kind) {
                case FieldKind::kText:
                    total += kNull;
                    break;
                case FieldKind::kCustom:
                    total += 2 + drawing::kCustomFieldCount * (kNull + 1);
                    break;
                case FieldKind::kDuration:
                    total += kRealRoom;
                    break;
                case FieldKind::kDate:
                    total += kDateRoom + 2;
                    break;
            }
        }
        constexpr size_t kPreviewRoom = 64 + 4 * kIntegerRoom;
        constexpr size_t kOthersRoom = 96;  // braces, line end, path, error, PreviewFile, null
        return total + kPreviewRoom + kOthersRoom;
    }();
    return room;
}

}  // namespace

void fill_record(Record& record, const drawing::PropertyTable& table,
                 const std::optional<drawing::PreviewBitmap>& preview) {
    for (int slot = 0; slot < drawing::kTextSlotCount; ++slot) {
        if (table.texts[slot]) {
            record.texts[static_cast<size_t>(slot)] = std::string(table.texts[slot].get());
        }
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
    char text[kDateRoom];
    const char* end = write_iso_date(text, julian_day);
    if (end == text) {
        return std::nullopt;
    }
    return std::string(text, static_cast<size_t>(end - text));
}

void append_json_string(std::string& out, std::string_view text) {
    const size_t start = out.size();
    out.resize(start + json_string_room(text.size()));
    const char* end = write_json_string(&out[start], text);
    out.resize(static_cast<size_t>(end - out.data()));
}

void append_json_line(std::string& out, const Record& record) {
    const bool utf8_path = is_utf8(record.path);
    size_t room = fixed_line_room() + json_string_room(record.path.size()) +
                  json_string_room(record.error.size());
    if (!utf8_path) {
        room += 16 + (record.path.size() + 2) / 3 * 4;
    }
    for (const std::optional<std::string>& text : record.texts) {
        room += text ? json_string_room(text->size()) : 0;
    }
    if (record.preview_file) {
        room += json_string_room(record.preview_file->size());
    }
    const size_t start = out.size();
    out.resize(start + room);
    char* at = &out[start];

    at = write_bytes(at, "{\"path\":");
    at = write_json_string(at, record.path);
    if (!utf8_path) {
        at = write_bytes(at, ",\"pathBytes\":\"");
        at = write_bytes(at, base64(record.path));
        *at++ = '"';
    }
    if (!record.error.empty()) {
        at = write_bytes(at, ",\"error\":");
        at = write_json_string(at, record.error);
        at = write_bytes(at, "}\n");
        out.resize(static_cast<size_t>(at - out.data()));
        return;
    }
    const auto& openings = member_openings();
    for (size_t member = 0; member < drawing::kFieldCount; ++member) {
        const Field& field = drawing::kFields[member];
        at = write_bytes(at, openings[member]);
        switch (field.kind) {
            case FieldKind::kText:
                at = write_json_text(at, text_of(record, field.slot));
                break;
            case FieldKind::kCustom:
                *at++ = '[';
                for (int i = 0; i < drawing::kCustomFieldCount; ++i) {
                    if (i > 0) {
                        *at++ = ',';
                    }
                    at = write_json_text(at, custom_of(record, i));
                }
                *at++ = ']';
                break;
            case FieldKind::kDuration:
                at = write_json_real(
                    at, drawing::editing_time_minutes(real_of(record, field.slot.real())));
                break;
            case FieldKind::kDate: {
                // A date's characters are all plain in JSON.
                char* const quote = at++;
                *quote = '"';
                at = write_iso_date(at, real_of(record, field.slot.real()));
                if (at == quote + 1) {
                    at = write_bytes(quote, "null");
                } else {
                    *at++ = '"';
                }
                break;
            }
        }
    }
    at = write_bytes(at, ",\"Preview\":");
    if (record.preview) {
        at = write_bytes(at, "{\"size\":");
        at = write_integer(at, record.preview->size);
        at = write_bytes(at, ",\"width\":");
        at = write_json_integer(at, record.preview->width);
        at = write_bytes(at, ",\"height\":");
        at = write_json_integer(at, record.preview->height);
        at = write_bytes(at, ",\"bitCount\":");
        at = write_json_integer(at, record.preview->bit_count);
        *at++ = '}';
    } else {
        at = write_bytes(at, "null");
    }
    if (record.previews_asked) {
        at = write_bytes(at, ",\"PreviewFile\":");
        at = write_json_text(at, record.preview_file);
    }
    at = write_bytes(at, "}\n");
    out.resize(static_cast<size_t>(at - out.data()));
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
            if (i > first) {
                line += ' ';
            }
            line += drawing::kFields[i].name;
        }
        if (line.size() < kHelpColumn) {
            line.append(kHelpColumn - line.size(), ' ');
        } else {
            line += '\n' + std::string(kHelpColumn, ' ');
        }
        for (const char* c = help_of(kind); *c; ++c) {
            line += *c;
            if (*c == '\n') {
                line.append(kHelpColumn, ' ');
            }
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
        for (int i = 0; i < drawing::kCustomFieldCount; ++i) {
            header += std::string(",") + field.name + std::to_string(i);
        }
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
                for (int i = 0; i < drawing::kCustomFieldCount; ++i) {
                    row += "," + (read ? text_field(custom_of(record, i)) : "");
                }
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

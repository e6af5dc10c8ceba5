#include "tools/kelread/kelread.h"

#include <cstring>
#include <vector>

#include "drawing/code_page.h"
#include "drawing/dates.h"
#include "drawing/preview.h"
#include "tools/kelread/bitmap_file.h"
#include "tools/kelread/json_output.h"

namespace kelread {
namespace {

#ifdef _WIN32
constexpr bool kWindowsPaths = true;
#else
constexpr bool kWindowsPaths = false;
// The code page that stands in for the system's when none is given.
constexpr uint32_t kDefaultNativeCodePage = 1252;
#endif

constexpr const char* kUsage =
    "usage: kelread [--codepage N] [--preview-dir DIR] FILE...\n"
    "Prints each drawing's summary properties as one JSON object per line.\n"
    "  --codepage N       the ANSI code page of the texts (default: the system's)\n"
    "  --preview-dir DIR  also write each drawing's preview as DIR/<file name>.bmp\n";

struct Options {
    std::optional<uint32_t> code_page;
    const char* preview_dir = nullptr;
    std::vector<const char*> files;
};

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

void append_key(std::string& out, const char* key) {
    append_json_string(out, key);
    out += ':';
}

void append_text(std::string& out, const drawing::OwnedText& text, uint32_t code_page) {
    if (!text) {
        out += "null";
        return;
    }
    append_json_string(out, ansi_to_utf8(text.get(), code_page));
}

void append_date(std::string& out, double julian_day) {
    drawing::CalendarRecord record{};
    drawing::julian_to_calendar(julian_day, record);
    const std::pair<const char*, uint16_t> fields[] = {
        {"year", record.year},
        {"month", record.month},
        {"day", record.day},
        {"hour", record.hour},
        {"minute", record.minute},
        {"second", record.second},
        {"millisecond", record.millisecond},
    };
    out += '{';
    for (const auto& [key, value] : fields) {
        if (out.back() != '{')
            out += ',';
        append_key(out, key);
        out += std::to_string(value);
    }
    out += '}';
}

void append_preview(std::string& out, const std::optional<drawing::PreviewBitmap>& preview) {
    if (!preview) {
        out += "null";
        return;
    }
    const auto info = bitmap_info(*preview);
    out += "{\"size\":" + std::to_string(preview->size);
    out += ",\"width\":" + (info ? std::to_string(info->width) : "null");
    out += ",\"height\":" + (info ? std::to_string(info->height) : "null");
    out += ",\"bitCount\":" + (info ? std::to_string(info->bit_count) : "null");
    out += '}';
}

bool parse_code_page(const char* text, uint32_t& code_page) {
    if (*text == '\0' || std::strlen(text) > 5)
        return false;
    uint32_t value = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9')
            return false;
        value = value * 10 + static_cast<uint32_t>(*p - '0');
    }
    if (value == 0 || value > 0xFFFF)
        return false;
    code_page = value;
    return true;
}

// Takes "--name VALUE" and "--name=VALUE"; `i` moves past what was used.
const char* option_value(const char* name, int argc, char** argv, int& i) {
    const size_t length = std::strlen(name);
    const char* arg = argv[i];
    if (std::strncmp(arg, name, length) != 0)
        return nullptr;
    if (arg[length] == '=')
        return arg + length + 1;
    if (arg[length] != '\0' || i + 1 >= argc)
        return nullptr;
    return argv[++i];
}

bool is_option(const char* arg, const char* name) {
    const size_t length = std::strlen(name);
    return std::strncmp(arg, name, length) == 0 && (arg[length] == '\0' || arg[length] == '=');
}

// False with a message on `err` for anything that is not a valid command line.
bool parse_options(int argc, char** argv, Options& options, std::FILE* err) {
    bool files_only = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (files_only || arg[0] != '-' || std::strcmp(arg, "-") == 0) {
            options.files.push_back(arg);
        } else if (std::strcmp(arg, "--") == 0) {
            files_only = true;
        } else if (is_option(arg, "--codepage")) {
            const char* value = option_value("--codepage", argc, argv, i);
            uint32_t code_page = 0;
            if (!value || !parse_code_page(value, code_page)) {
                std::fprintf(err, "kelread: --codepage needs a code page number\n");
                return false;
            }
            if (!drawing::is_valid_code_page(code_page)) {
                std::fprintf(err, "kelread: code page %u is not available\n", code_page);
                return false;
            }
            options.code_page = code_page;
        } else if (is_option(arg, "--preview-dir")) {
            const char* value = option_value("--preview-dir", argc, argv, i);
            if (!value || *value == '\0') {
                std::fprintf(err, "kelread: --preview-dir needs a directory\n");
                return false;
            }
            options.preview_dir = value;
        } else {
            std::fprintf(err, "kelread: unknown option %s\n", arg);
            return false;
        }
    }
    if (options.files.empty()) {
        std::fprintf(err, "kelread: no drawing given\n");
        return false;
    }
    return true;
}

bool is_separator(char c) {
    return c == '/' || (kWindowsPaths && (c == '\\' || c == ':'));
}

const char* file_name_of(const char* path) {
    const char* name = path;
    for (const char* p = path; *p; ++p) {
        if (is_separator(*p))
            name = p + 1;
    }
    return name;
}

std::string preview_file_path(const char* dir, const char* drawing_path) {
    std::string path = dir;
    if (!is_separator(path.back()))
        path += kWindowsPaths ? '\\' : '/';
    path += file_name_of(drawing_path);
    path += ".bmp";
    return path;
}

std::string path_as_utf8(const char* path) {
    // Windows hands main its arguments in the system's ANSI code page; elsewhere paths are the
    // file system's bytes, shown as UTF-8.
    if (kWindowsPaths)
        return ansi_to_utf8(path, drawing::system_ansi_code_page());
    return sanitize_utf8(path);
}

}  // namespace

std::string drawing_json(std::string_view path_utf8, const drawing::PropertyTable& table,
                         const std::optional<drawing::PreviewBitmap>& preview,
                         uint32_t text_code_page) {
    std::string out = "{";
    append_key(out, "path");
    append_json_string(out, path_utf8);
    for (const NamedText& named : kNamedTexts) {
        out += ',';
        append_key(out, named.key);
        append_text(out, table.texts[named.slot], text_code_page);
    }
    out += ',';
    append_key(out, "Custom");
    out += '[';
    for (int i = 0; i < drawing::kCustomFieldCount; ++i) {
        if (i > 0)
            out += ',';
        append_text(out, table.texts[drawing::kCustom0 + i], text_code_page);
    }
    out += "],";
    append_key(out, "EditingTime");
    append_json_number(out, drawing::editing_time_minutes(table.reals[drawing::kEditingTime]));
    out += ',';
    append_key(out, "Created");
    append_date(out, table.reals[drawing::kCreated]);
    out += ',';
    append_key(out, "LastUpdated");
    append_date(out, table.reals[drawing::kLastUpdated]);
    out += ',';
    append_key(out, "Preview");
    append_preview(out, preview);
    out += '}';
    return out;
}

int run(int argc, char** argv, std::FILE* out, std::FILE* err) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, out);
        return kExitOk;
    }
    Options options;
    if (!parse_options(argc, argv, options, err)) {
        std::fputs(kUsage, err);
        return kExitUsage;
    }

#ifdef _WIN32
    // The reader converts into the system's code page; the option says how to read the result.
    const uint32_t text_code_page = options.code_page.value_or(drawing::system_ansi_code_page());
#else
    const uint32_t text_code_page = options.code_page.value_or(kDefaultNativeCodePage);
    drawing::set_system_ansi_code_page(text_code_page);
#endif

    int status = kExitOk;
    drawing::PropertyTable table;
    for (const char* path : options.files) {
        table.scan_file(path);
        const auto preview = drawing::read_preview_bitmap(path);
        const std::string line = drawing_json(path_as_utf8(path), table, preview, text_code_page);
        std::fwrite(line.data(), 1, line.size(), out);
        std::fputc('\n', out);
        if (!options.preview_dir || !preview)
            continue;
        // A block that no .bmp can carry is the drawing's business, like an unreadable file;
        // only a file that cannot be written is a failure of the run.
        if (!bitmap_file_header(*preview)) {
            std::fprintf(err, "kelread: %s: the preview is not a bitmap with a usable header\n",
                         path);
            continue;
        }
        const std::string bmp_path = preview_file_path(options.preview_dir, path);
        if (!write_bitmap_file(bmp_path.c_str(), *preview)) {
            std::fprintf(err, "kelread: %s: cannot write %s\n", path, bmp_path.c_str());
            status = kExitPreviewNotWritten;
        }
    }
    std::fflush(out);
    return status;
}

}  // namespace kelread

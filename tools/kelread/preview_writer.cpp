#include "tools/kelread/preview_writer.h"

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <vector>

#include "tools/kelread/bitmap_file.h"
#include "tools/kelread/inputs.h"
#include "tools/kelread/picture.h"
#include "tools/kelread/text.h"
#include "tools/png/png_writer.h"

namespace kelread {
namespace fs = std::filesystem;

std::FILE* open_file(const std::string& path, const char* mode) {
#ifdef _WIN32
    return _wfopen(wide_of(path).c_str(), wide_of(mode).c_str());
#else
    return std::fopen(path.c_str(), mode);
#endif
}

std::optional<std::string> PreviewWriter::write(const std::string& relative,
                                                const drawing::PreviewBitmap& preview,
                                                std::string& problem) {
    std::vector<uint8_t> bytes;
    if (png_) {
        const auto picture = decode_preview(preview);
        if (!picture) {
            problem = "the preview is not a bitmap that can be converted";
            return std::nullopt;
        }
        bytes = png::encode_rgb(picture->width, picture->height, picture->rgb);
    } else if (const auto header = bitmap_file_header(preview)) {
        bytes.assign(header->begin(), header->end());
        bytes.insert(bytes.end(), preview.bytes.get(), preview.bytes.get() + preview.size);
    }
    if (bytes.empty()) {
        problem = "the preview is not a bitmap with a usable header";
        return std::nullopt;
    }
    const std::string name = claim(relative);
    std::string shown = dir_;
    if (!shown.empty() && shown.back() != '/' && shown.back() != '\\') {
        shown += kSeparator;
    }
    for (const char c : name) {
        shown += c == '/' ? kSeparator : c;
    }
    std::error_code error;
    fs::create_directories(fs_path(shown).parent_path(), error);
    std::FILE* file = open_file(shown, "wb");
    bool ok = file != nullptr;
    int reason = errno;
    if (file) {
        ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
        reason = errno;
        if (std::fclose(file) != 0 && ok) {
            ok = false;
            reason = errno;
        }
        if (!ok) {
            fs::remove(fs_path(shown), error);
        }
    }
    if (!ok) {
        problem = "cannot write " + shown + ": " + errno_reason(reason);
        return std::nullopt;
    }
    return shown;
}

std::string PreviewWriter::claim(const std::string& relative) {
    const std::string extension = png_ ? ".png" : ".bmp";
    std::lock_guard<std::mutex> lock(mutex_);
    for (unsigned n = 1;; ++n) {
        std::string name = relative + (n == 1 ? "" : "." + std::to_string(n)) + extension;
        std::string key = name;
        for (char& c : key) {
            c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        }
        if (taken_.insert(key).second) {
            return name;
        }
    }
}

}  // namespace kelread

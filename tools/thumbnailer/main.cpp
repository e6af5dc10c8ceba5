// kel-thumbnailer: a drawing's preview picture as a PNG thumbnail, for the freedesktop file
// managers, which run it through the Exec line of its .thumbnailer entry.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "drawing/preview.h"
#include "tessary_version.h"
#include "tools/png/png_writer.h"
#include "tools/thumbnailer/thumbnail.h"

namespace {

// Exit statuses; the file manager shows its own icon for the file on anything but 0.
constexpr int kWritten = 0;
constexpr int kNoThumbnail = 1;
constexpr int kUsage = 2;
constexpr int kWriteFailed = 3;

constexpr uint32_t kDefaultSize = 128;  // the file managers' "normal" thumbnail

void print_help(std::FILE* out) {
    std::fprintf(
        out,
        "usage: kel-thumbnailer [-s SIZE] INPUT OUTPUT\n"
        "Writes the preview picture stored in the Kel drawing INPUT (a path or a file://\n"
        "URI) to OUTPUT as a PNG that fits in SIZE x SIZE pixels (default %u, at most %u).\n"
        "A larger preview is scaled down with its proportions kept, averaging the pixels;\n"
        "a preview that fits already keeps its own size and is never enlarged.\n"
        "An OUTPUT that exists is written in place (the same file, truncated first); else\n"
        "the PNG is written beside it and renamed to OUTPUT once it is complete.\n"
        "\n"
        "  -s, --size SIZE   the thumbnail's largest side in pixels\n"
        "  -h, --help        this text\n"
        "      --version     the version\n"
        "\n"
        "Exit status:\n"
        "  0  the thumbnail was written\n"
        "  1  no thumbnail: INPUT cannot be read, is not a local file, or holds no preview\n"
        "     picture that can be drawn; OUTPUT is not touched\n"
        "  2  bad command line\n"
        "  3  OUTPUT cannot be written: a new one is not made, one that existed is left empty\n",
        kDefaultSize, thumbnailer::kMaxSize);
}

int usage_error(const char* message) {
    std::fprintf(stderr, "kel-thumbnailer: %s\n", message);
    std::fprintf(stderr, "usage: kel-thumbnailer [-s SIZE] INPUT OUTPUT (--help for more)\n");
    return kUsage;
}

std::optional<uint32_t> parse_size(const char* text) {
    if (*text < '0' || *text > '9') {
        return std::nullopt;
    }
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 10);
    if (*end != '\0' || value < thumbnailer::kMinSize || value > thumbnailer::kMaxSize) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(value);
}

bool write_all(int fd, const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        done += static_cast<size_t>(written);
    }
    return true;
}

// Writes the finished picture into the open file `fd` and makes it durable: a client reads it
// as soon as this program exits.
bool write_durably(int fd, const std::vector<uint8_t>& bytes) {
    return write_all(fd, bytes) && fsync(fd) == 0;
}

// The picture goes where the client reads it. A client that made OUTPUT before it started the
// thumbnailer reads the picture back from that very file (tumbler creates it and keeps it open,
// reading through its own handle afterwards), so an OUTPUT that exists is opened without
// O_CREAT and written in place: same inode, truncated first. A device or a pipe there is written
// into as it is. Where no OUTPUT exists yet, the picture is written to a temporary file beside
// it and renamed over it once complete, so that nobody ever sees half a thumbnail there.
// A failure leaves no half-written picture where a client reads one: the temporary file is
// removed, and an existing OUTPUT is truncated to empty again, which a client reads as a failed
// thumbnail (an empty file is no image), never as a cut picture.
bool write_output(const char* output, const std::vector<uint8_t>& bytes) {
    const int existing = open(output, O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (existing >= 0) {
        struct stat status;
        const bool regular = fstat(existing, &status) == 0 && S_ISREG(status.st_mode);
        if (!regular) {
            const bool written = write_all(existing, bytes);
            return close(existing) == 0 && written;
        }
        const bool written = ftruncate(existing, 0) == 0 && write_durably(existing, bytes);
        if (!written && ftruncate(existing, 0) == 0) {
            fsync(existing);
        }
        // The file's state was settled above, written and synced or emptied: close cannot
        // change it.
        close(existing);
        return written;
    }
    if (errno != ENOENT) {
        return false;
    }
    std::string temporary = std::string(output) + ".XXXXXX";
    const int fd = mkstemp(&temporary[0]);
    if (fd < 0) {
        return false;
    }
    const bool written = fchmod(fd, 0644) == 0 && write_durably(fd, bytes);
    const bool closed = close(fd) == 0;
    if (!written || !closed || rename(temporary.c_str(), output) != 0) {
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    uint32_t size = kDefaultSize;
    const char* operands[2] = {nullptr, nullptr};
    int operand_count = 0;
    bool options_end = false;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        const char* size_text = nullptr;
        if (!options_end && argument[0] == '-' && argument[1] != '\0') {
            if (std::strcmp(argument, "--") == 0) {
                options_end = true;
                continue;
            }
            if (std::strcmp(argument, "-h") == 0 || std::strcmp(argument, "--help") == 0) {
                print_help(stdout);
                return std::fflush(stdout) == 0 && !std::ferror(stdout) ? kWritten : kUsage;
            }
            if (std::strcmp(argument, "--version") == 0) {
                std::printf("kel-thumbnailer %s\n", TESSARY_VERSION_TEXT);
                return std::fflush(stdout) == 0 && !std::ferror(stdout) ? kWritten : kUsage;
            }
            if (std::strcmp(argument, "-s") == 0 || std::strcmp(argument, "--size") == 0) {
                if (++i == argc) {
                    return usage_error("-s needs a size");
                }
                size_text = argv[i];
            } else if (std::strncmp(argument, "--size=", 7) == 0) {
                size_text = argument + 7;
            } else if (std::strncmp(argument, "-s", 2) == 0) {
                size_text = argument + 2;
            } else {
                return usage_error((std::string("unknown option ") + argument).c_str());
            }
            const std::optional<uint32_t> parsed = parse_size(size_text);
            if (!parsed) {
                return usage_error("SIZE must be a whole number of pixels from 1 to 4096");
            }
            size = *parsed;
            continue;
        }
        if (operand_count == 2) {
            return usage_error("too many arguments");
        }
        operands[operand_count++] = argument;
    }
    if (operand_count != 2) {
        return usage_error("INPUT and OUTPUT are needed");
    }
    const char* input = operands[0];
    const char* output = operands[1];

    const std::optional<std::string> path = thumbnailer::local_path(input);
    if (!path) {
        std::fprintf(stderr, "kel-thumbnailer: %s: not a local file\n", input);
        return kNoThumbnail;
    }
    const std::optional<drawing::PreviewBitmap> preview =
        drawing::read_preview_bitmap(path->c_str());
    if (!preview) {
        std::fprintf(stderr, "kel-thumbnailer: %s: no preview picture can be read\n", input);
        return kNoThumbnail;
    }
    const std::optional<thumbnailer::Picture> picture =
        thumbnailer::make_thumbnail(preview->bytes.get(), preview->size, size);
    if (!picture) {
        std::fprintf(stderr, "kel-thumbnailer: %s: the preview picture cannot be drawn\n", input);
        return kNoThumbnail;
    }
    const std::vector<uint8_t> encoded =
        png::encode_rgb(picture->width, picture->height, picture->rgb);
    if (encoded.empty() || !write_output(output, encoded)) {
        std::fprintf(stderr, "kel-thumbnailer: %s: cannot be written\n", output);
        return kWriteFailed;
    }
    return kWritten;
}

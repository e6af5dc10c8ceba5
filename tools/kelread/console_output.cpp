#include "tools/kelread/console_output.h"

#include <windows.h>

#include <io.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <string>
#include <string_view>

#include "tools/kelread/text.h"

namespace kelread {
namespace {

// WriteConsoleW fails with ERROR_NOT_ENOUGH_MEMORY when the characters exceed the heap it passes
// them through (64 KB on older systems); a few thousand at a time stay well inside it.
constexpr size_t kConsoleChunk = 8192;

// What is held back for a console stream: the start of a sequence the next write completes.
struct HeldBack {
    std::FILE* stream = nullptr;
    char bytes[3] = {};
    size_t size = 0;
};

// kelread writes to standard output and standard error; a few more slots cost nothing.
constexpr size_t kConsoleStreams = 4;
std::mutex held_back_lock;
HeldBack held_back[kConsoleStreams];

// The slot of `stream`, taken when it has none yet; null when every slot is taken.
HeldBack* held_back_of(std::FILE* stream) {
    for (HeldBack& slot : held_back) {
        if (slot.stream == stream) {
            return &slot;
        }
    }
    for (HeldBack& slot : held_back) {
        if (!slot.stream) {
            slot.stream = stream;
            return &slot;
        }
    }
    return nullptr;
}

// How many bytes at the end of `bytes` begin a UTF-8 sequence that needs more than is there:
// 0 to 3. Anything else, malformed bytes included, is left to the conversion (U+FFFD).
size_t unfinished_tail(std::string_view bytes) {
    for (size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
        const auto byte = static_cast<unsigned char>(bytes[bytes.size() - back]);
        if ((byte & 0xC0) == 0x80) {
            continue;  // a continuation byte: its lead byte is further back
        }
        const size_t length = byte >= 0xC2 && byte <= 0xDF   ? 2
                              : byte >= 0xE0 && byte <= 0xEF ? 3
                              : byte >= 0xF0 && byte <= 0xF4 ? 4
                                                             : 1;
        return length > back ? back : 0;
    }
    return 0;
}

// The console handle behind `stream`, or null when the stream goes elsewhere.
HANDLE console_of(std::FILE* stream) {
    const intptr_t os_handle = _get_osfhandle(_fileno(stream));
    if (os_handle == -1) {
        return nullptr;
    }
    const auto handle = reinterpret_cast<HANDLE>(os_handle);
    DWORD mode = 0;
    return GetConsoleMode(handle, &mode) ? handle : nullptr;
}

// Writes `text` whole; WriteConsoleW may take fewer characters than it is given.
bool write_console(HANDLE console, const std::wstring& text) {
    size_t done = 0;
    while (done < text.size()) {
        size_t count = std::min(kConsoleChunk, text.size() - done);
        // A surrogate pair stays in one call.
        if (count < text.size() - done && IS_HIGH_SURROGATE(text[done + count - 1])) {
            --count;
        }
        DWORD written = 0;
        if (!WriteConsoleW(console, text.data() + done, static_cast<DWORD>(count), &written,
                           nullptr) ||
            written == 0) {
            return false;
        }
        done += written;
    }
    return true;
}

}  // namespace

bool write_utf8(std::FILE* stream, const char* bytes, size_t size) {
    const HANDLE console = console_of(stream);
    if (!console) {
        return std::fwrite(bytes, 1, size, stream) == size;
    }

    std::lock_guard<std::mutex> lock(held_back_lock);
    HeldBack* held = held_back_of(stream);
    std::string text;
    if (held) {
        text.assign(held->bytes, held->size);
    }
    text.append(bytes, size);
    const size_t tail = held ? unfinished_tail(text) : 0;
    if (held) {
        text.copy(held->bytes, tail, text.size() - tail);
        held->size = tail;
    }
    text.resize(text.size() - tail);
    // Whatever went into the stream's own buffer goes first.
    std::fflush(stream);
    if (!write_console(console, wide_of(text))) {
        errno = EIO;
        return false;
    }
    return true;
}

}  // namespace kelread

// Where kelread's text meets a Windows console: standard output and standard error carry UTF-8,
// but a console shows bytes in its own code page (437 or 850 for most of the world), so text
// bound for one goes as UTF-16 instead.
#pragma once

#include <cstddef>
#include <cstdio>

namespace kelread {

#ifdef _WIN32
// Writes `size` bytes of UTF-8 text to `stream`, true when they all went. A stream whose handle
// is a console (GetConsoleMode succeeds on it) gets them through WriteConsoleW, which shows every
// character whatever the console's code page; a UTF-8 sequence that the end of one write cuts is
// held back and written with the next write to that stream. Any other stream (a file, a pipe)
// gets the bytes themselves through fwrite. On failure errno says why (EIO for a console).
bool write_utf8(std::FILE* stream, const char* bytes, size_t size);
#else
inline bool write_utf8(std::FILE* stream, const char* bytes, size_t size) {
    return std::fwrite(bytes, 1, size, stream) == size;
}
#endif

}  // namespace kelread

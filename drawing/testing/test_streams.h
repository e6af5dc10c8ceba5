// Windows only: the streams the reader's tests and fuzz replays hand to StreamSource. The shell
// gives its handlers a stream on the file; other hosts give memory streams, or streams of their
// own that cannot seek or that return fewer bytes than asked for.
#pragma once

#include <windows.h>
#include <objidl.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace drawing::fixtures {

struct StreamRelease {
    void operator()(IStream* stream) const {
        if (stream) {
            stream->Release();
        }
    }
};
using StreamPtr = std::unique_ptr<IStream, StreamRelease>;

// SHCreateStreamOnFileEx(STGM_READ | STGM_SHARE_DENY_NONE) on `path` (a narrow path, as the
// reader takes them): the stream the shell opens for a handler. Null when it cannot be opened.
StreamPtr file_stream(const std::string& path);

// SHCreateMemStream over a copy of the bytes.
StreamPtr memory_stream(const uint8_t* data, size_t size);

// How a FaultyStream misbehaves.
struct StreamFaults {
    bool seek_fails = false;   // every Seek returns STG_E_INVALIDFUNCTION
    bool stat_fails = false;   // Stat returns STG_E_INVALIDFUNCTION
    int64_t stated_size = -1;  // when not negative, the size that Stat reports
    ULONG longest_read = 0;    // each Read gives 1, 2, ... up to this many bytes, then 1 again
    int64_t fail_after = -1;   // once this many bytes are given, Read fails with E_FAIL
};

// An IStream over `inner` (which it takes) that passes every call on except where `faults` say.
StreamPtr faulty_stream(StreamPtr inner, const StreamFaults& faults);

// How many times a stream that faulty_stream made has been asked to Seek (whether or not it
// failed).
int seek_calls(IStream* faulty);
// How many times it has been asked to Read, and the bytes it has given. A stream made with no
// faults is a counting stream over its inner one.
int read_calls(IStream* faulty);
uint64_t bytes_read(IStream* faulty);

}  // namespace drawing::fixtures

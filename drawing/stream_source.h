// Windows only: a drawing read through an IStream, as the shell hands one to its handlers.
#pragma once

#include <windows.h>
#include <objidl.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "drawing/source.h"

namespace drawing {

// Offsets count from the stream's first byte. The source borrows the stream, which the caller
// keeps alive for the source's lifetime; it never changes the stream's size or contents.
//
// The property scan and the preview read both seek backwards (to the scan start the locator
// names, to a bitmap stored before its directory entry, back to the next entry), so a stream
// that cannot seek is read forward once, whole, into memory, and served from there: the reader
// then sees exactly the bytes, lengths and positions it would see in the file. The stream's
// kind is settled by the first call: a stream whose Seek fails is copied then, before any byte
// is handed out, from where it stands to its end or to the first failed Read, into a block that
// grows as the bytes come (never to the size Stat claims). A copy that
// cannot be kept (memory, or more than kMaxCopiedBytes) leaves a source that reads nothing, so
// that the reader gives its empty result rather than one from part of the drawing.
class StreamSource final : public ByteSource {
  public:
    // The most a stream that cannot seek is copied into memory: larger ones read as empty. A
    // 32-bit process must hold the copy and, while it grows, the copy before.
    static constexpr uint64_t kMaxCopiedBytes = uint64_t{1} << 30;

    explicit StreamSource(IStream* stream) : stream_(stream) {}
    ~StreamSource() override = default;
    StreamSource(const StreamSource&) = delete;
    StreamSource& operator=(const StreamSource&) = delete;

    size_t read(void* buffer, size_t count) override;
    bool seek_to(int64_t offset) override;
    // From Stat; where Stat fails, measured by seeking to the stream's end and back. A copied
    // stream's length is that of the copy.
    int64_t length() override;

    // True when the stream could not seek and is served from its copy in memory.
    bool copied() { return settle() == Kind::kCopied; }

  private:
    enum class Kind {
        kUnsettled,
        kSeekable,
        kCopied,
        kUnreadable,  // no stream, or a copy that could not be kept
    };

    Kind settle();
    bool copy_whole();
    // Reads from the stream itself, topping up short reads; stops at the end or a failed Read.
    size_t read_stream(uint8_t* out, size_t count);

    IStream* stream_;
    Kind kind_ = Kind::kUnsettled;
    // Seekable: set where the stream refused a position at or past its end, which the source
    // allows; reads from there yield nothing until the next seek.
    bool past_end_ = false;
    // Copied: the stream's bytes and the source over them.
    std::unique_ptr<uint8_t[]> copy_;
    std::optional<MemorySource> memory_;
};

}  // namespace drawing

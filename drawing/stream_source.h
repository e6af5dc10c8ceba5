// Windows only: a drawing read through an IStream, as the shell hands one to its handlers.
#pragma once

#include <windows.h>
#include <objidl.h>

#include "drawing/source.h"

namespace drawing {

// Offsets count from the stream's first byte. A stream that cannot seek (Seek fails) is read
// forward: a position ahead is reached by reading and dropping the bytes before it, and a
// position behind is refused. The source borrows the stream, which the caller keeps alive for
// the source's lifetime; it never changes the stream's size or contents.
class StreamSource final : public ByteSource {
  public:
    explicit StreamSource(IStream* stream) : stream_(stream) {}
    ~StreamSource() override = default;
    StreamSource(const StreamSource&) = delete;
    StreamSource& operator=(const StreamSource&) = delete;

    size_t read(void* buffer, size_t count) override;
    bool seek_to(int64_t offset) override;
    int64_t length() override;

  private:
    // Moves on by reading; false at the end of the stream or on a failed read.
    bool skip(uint64_t count);

    IStream* stream_;
    // Where the next read starts, as far as this source has moved the stream.
    uint64_t position_ = 0;
    bool seekable_ = true;
};

}  // namespace drawing

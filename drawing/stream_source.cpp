#include "drawing/stream_source.h"

#include <cstring>
#include <new>

namespace drawing {

namespace {

// IStream::Read takes a ULONG count; larger requests go in pieces of this size.
constexpr ULONG kMaxReadPiece = 1u << 30;
// The first block of a copy, which doubles as it fills. The copy grows only as the stream's
// bytes come, never to a size the stream claims: a block of 2 C is asked for once more than C
// bytes have arrived, so a drawing of N bytes costs less than 2 N, whatever Stat says.
constexpr uint64_t kFirstCopyBlock = 4 * 1024;

LARGE_INTEGER signed_offset(int64_t offset) {
    LARGE_INTEGER value;
    value.QuadPart = offset;
    return value;
}

}  // namespace

StreamSource::Kind StreamSource::settle() {
    if (kind_ != Kind::kUnsettled) {
        return kind_;
    }
    if (!stream_) {
        return kind_ = Kind::kUnreadable;
    }
    // A stream that can seek tells where it stands and can be put back there. Neither call
    // moves it.
    ULARGE_INTEGER here;
    here.QuadPart = 0;
    if (SUCCEEDED(stream_->Seek(signed_offset(0), STREAM_SEEK_CUR, &here)) &&
        here.QuadPart <= INT64_MAX &&
        SUCCEEDED(stream_->Seek(signed_offset(static_cast<int64_t>(here.QuadPart)), STREAM_SEEK_SET,
                                nullptr))) {
        return kind_ = Kind::kSeekable;
    }
    return kind_ = copy_whole() ? Kind::kCopied : Kind::kUnreadable;
}

bool StreamSource::copy_whole() {
    // A stream that says it is too large is refused before a byte of it is read; the size it
    // states is never the size of a block.
    uint64_t capacity = kFirstCopyBlock;
    STATSTG stat = {};
    if (SUCCEEDED(stream_->Stat(&stat, STATFLAG_NONAME)) &&
        stat.cbSize.QuadPart > kMaxCopiedBytes) {
        return false;
    }
    std::unique_ptr<uint8_t[]> copy(new (std::nothrow) uint8_t[static_cast<size_t>(capacity)]);
    if (!copy) {
        return false;
    }
    uint64_t size = 0;
    for (;;) {
        size += read_stream(copy.get() + size, static_cast<size_t>(capacity - size));
        if (size < capacity) {
            break;  // the end of the stream, or a failed read, which counts as the end
        }
        // Full: whether the stream goes on is known only by reading on.
        uint8_t probe[4096];
        const size_t more = read_stream(probe, sizeof probe);
        if (more == 0) {
            break;
        }
        if (more > kMaxCopiedBytes - size) {
            return false;
        }
        uint64_t grown = capacity * 2;
        if (grown > kMaxCopiedBytes) {
            grown = kMaxCopiedBytes;
        }
        std::unique_ptr<uint8_t[]> larger(new (std::nothrow) uint8_t[static_cast<size_t>(grown)]);
        if (!larger) {
            return false;
        }
        std::memcpy(larger.get(), copy.get(), static_cast<size_t>(size));
        std::memcpy(larger.get() + size, probe, more);
        size += more;
        copy = std::move(larger);
        capacity = grown;
    }
    copy_ = std::move(copy);
    memory_.emplace(copy_.get(), static_cast<size_t>(size));
    return true;
}

size_t StreamSource::read_stream(uint8_t* out, size_t count) {
    size_t total = 0;
    while (total < count) {
        const size_t left = count - total;
        const ULONG piece = left < kMaxReadPiece ? static_cast<ULONG>(left) : kMaxReadPiece;
        ULONG got = 0;
        // S_FALSE with fewer bytes is the end of the stream; a failure counts as the end too,
        // and so does a count beyond the one asked for, which no well-formed stream returns.
        const HRESULT hr = stream_->Read(out + total, piece, &got);
        if (FAILED(hr) || got == 0 || got > piece) {
            break;
        }
        total += got;
    }
    return total;
}

size_t StreamSource::read(void* buffer, size_t count) {
    switch (settle()) {
        case Kind::kSeekable:
            return past_end_ ? 0 : read_stream(static_cast<uint8_t*>(buffer), count);
        case Kind::kCopied:
            return memory_->read(buffer, count);
        default:
            return 0;
    }
}

bool StreamSource::seek_to(int64_t offset) {
    if (offset < 0) {
        return false;
    }
    switch (settle()) {
        case Kind::kSeekable:
            break;
        case Kind::kCopied:
            return memory_->seek_to(offset);
        default:
            return false;
    }
    past_end_ = false;
    ULARGE_INTEGER reached;
    reached.QuadPart = 0;
    if (SUCCEEDED(stream_->Seek(signed_offset(offset), STREAM_SEEK_SET, &reached)) &&
        reached.QuadPart == static_cast<uint64_t>(offset)) {
        return true;
    }
    // Some streams refuse a position past their end, or stop short of one far past it (memory
    // streams keep 32-bit positions), where a file goes there. The source stands there all the
    // same, and reads nothing.
    const int64_t end = length();
    if (end >= 0 && offset >= end) {
        past_end_ = true;
        return true;
    }
    return false;
}

int64_t StreamSource::length() {
    switch (settle()) {
        case Kind::kSeekable:
            break;
        case Kind::kCopied:
            return memory_->length();
        default:
            return -1;
    }
    STATSTG stat = {};
    if (SUCCEEDED(stream_->Stat(&stat, STATFLAG_NONAME))) {
        return stat.cbSize.QuadPart <= INT64_MAX ? static_cast<int64_t>(stat.cbSize.QuadPart) : -1;
    }
    // The end's offset is the length; the stream is put back where it stood.
    ULARGE_INTEGER here;
    ULARGE_INTEGER end;
    if (FAILED(stream_->Seek(signed_offset(0), STREAM_SEEK_CUR, &here)) ||
        here.QuadPart > INT64_MAX ||
        FAILED(stream_->Seek(signed_offset(0), STREAM_SEEK_END, &end))) {
        return -1;
    }
    if (FAILED(stream_->Seek(signed_offset(static_cast<int64_t>(here.QuadPart)), STREAM_SEEK_SET,
                             nullptr)) ||
        end.QuadPart > INT64_MAX) {
        return -1;
    }
    return static_cast<int64_t>(end.QuadPart);
}

}  // namespace drawing

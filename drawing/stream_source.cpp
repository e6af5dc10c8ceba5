#include "drawing/stream_source.h"

#include <cstdint>

namespace drawing {

namespace {

// IStream::Read takes a ULONG count; larger requests go in pieces of this size.
constexpr ULONG kMaxReadPiece = 1u << 30;

}  // namespace

size_t StreamSource::read(void* buffer, size_t count) {
    if (!stream_) {
        return 0;
    }
    auto* out = static_cast<uint8_t*>(buffer);
    size_t total = 0;
    while (total < count) {
        const size_t left = count - total;
        const ULONG piece = left < kMaxReadPiece ? static_cast<ULONG>(left) : kMaxReadPiece;
        ULONG got = 0;
        // S_FALSE with fewer bytes is the end of the stream; a failure counts as the end too.
        const HRESULT hr = stream_->Read(out + total, piece, &got);
        if (FAILED(hr) || got == 0 || got > piece) {
            break;
        }
        total += got;
    }
    position_ += total;
    return total;
}

bool StreamSource::skip(uint64_t count) {
    uint8_t scratch[4096];
    while (count > 0) {
        const size_t piece = count < sizeof scratch ? static_cast<size_t>(count) : sizeof scratch;
        if (read(scratch, piece) != piece) {
            return false;
        }
        count -= piece;
    }
    return true;
}

bool StreamSource::seek_to(int64_t offset) {
    if (!stream_ || offset < 0) {
        return false;
    }
    const auto wanted = static_cast<uint64_t>(offset);
    if (seekable_) {
        LARGE_INTEGER move;
        move.QuadPart = offset;
        ULARGE_INTEGER reached;
        reached.QuadPart = 0;
        if (SUCCEEDED(stream_->Seek(move, STREAM_SEEK_SET, &reached))) {
            position_ = reached.QuadPart;
            return reached.QuadPart == wanted;
        }
        // From here on the stream is read forward from where it stands, which is its start
        // unless this source has read from it.
        seekable_ = false;
    }
    if (wanted < position_) {
        return false;
    }
    // A position past the end is allowed: reads from there yield 0, as at the end.
    const uint64_t ahead = wanted - position_;
    if (!skip(ahead)) {
        position_ = wanted;
    }
    return true;
}

int64_t StreamSource::length() {
    if (!stream_) {
        return -1;
    }
    STATSTG stat = {};
    if (FAILED(stream_->Stat(&stat, STATFLAG_NONAME)) || stat.cbSize.QuadPart > INT64_MAX) {
        return -1;
    }
    return static_cast<int64_t>(stat.cbSize.QuadPart);
}

}  // namespace drawing

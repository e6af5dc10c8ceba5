#include "sources.h"

#include <fcntl.h>
#include <fstream>
#include <iterator>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "drawing/preview.h"
#include "drawing/read_ahead_source.h"

namespace drawing::fixtures {
namespace {

bool read_whole(const std::string& path, std::vector<uint8_t>& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

struct SourceNames {
    SourceKind kind;
    const char* name;
    const char* test_name;
};

const SourceNames kSourceNames[] = {
    {SourceKind::kPath, "path", "Path"},
    {SourceKind::kDescriptor, "descriptor", "Descriptor"},
    {SourceKind::kMemory, "memory", "Memory"},
    {SourceKind::kReadOnlyFile, "read-only file", "ReadOnlyFile"},
    {SourceKind::kReadAheadDescriptor, "read-ahead descriptor", "ReadAheadDescriptor"},
    {SourceKind::kReadAheadReadOnlyFile, "read-ahead read-only file", "ReadAheadReadOnlyFile"},
#ifndef _WIN32
#endif
#ifdef _WIN32
    {SourceKind::kFileStream, "file stream", "FileStream"},
    {SourceKind::kMemoryStream, "memory stream", "MemoryStream"},
    {SourceKind::kForwardOnlyStream, "forward-only stream", "ForwardOnlyStream"},
    {SourceKind::kShortReadStream, "short-read stream", "ShortReadStream"},
    {SourceKind::kReadAheadFileStream, "read-ahead file stream", "ReadAheadFileStream"},
    {SourceKind::kReadAheadForwardOnlyStream, "read-ahead forward-only stream",
     "ReadAheadForwardOnlyStream"},
    {SourceKind::kReadAheadShortReadStream, "read-ahead short-read stream",
     "ReadAheadShortReadStream"},
#endif
};

const SourceNames* names_of(SourceKind kind) {
    for (const SourceNames& names : kSourceNames) {
        if (names.kind == kind) {
            return &names;
        }
    }
    return nullptr;
}

}  // namespace

const char* source_name(SourceKind kind) {
    const SourceNames* names = names_of(kind);
    return names ? names->name : "?";
}

std::string source_test_name(SourceKind kind) {
    const SourceNames* names = names_of(kind);
    return names ? names->test_name : "Unknown";
}

DrawingUnderTest::DrawingUnderTest(SourceKind kind, const std::string& path)
    : kind_(kind), path_(path) {
    switch (kind) {
        case SourceKind::kPath:
            break;
        case SourceKind::kDescriptor:
        case SourceKind::kReadAheadDescriptor:
#ifdef _WIN32
            fd_ = _open(path.c_str(), _O_RDONLY | _O_BINARY);
#else
            fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
#endif
            if (fd_ >= 0) {
                descriptor_.emplace(fd_);
            }
            break;
        case SourceKind::kMemory:
            if (read_whole(path, bytes_)) {
                memory_.emplace(bytes_.data(), bytes_.size());
            }
            break;
        case SourceKind::kReadOnlyFile:
        case SourceKind::kReadAheadReadOnlyFile:
            file_open_ = file_.open(path.c_str()) == ReadOnlyFile::Status::kOpen;
            break;
#ifdef _WIN32
        case SourceKind::kFileStream:
        case SourceKind::kReadAheadFileStream:
            stream_ = file_stream(path);
            break;
        case SourceKind::kMemoryStream:
            if (read_whole(path, bytes_)) {
                stream_ = memory_stream(bytes_.data(), bytes_.size());
            }
            break;
        case SourceKind::kForwardOnlyStream:
        case SourceKind::kReadAheadForwardOnlyStream:
            if (read_whole(path, bytes_)) {
                StreamFaults faults;
                faults.seek_fails = true;
                stream_ = faulty_stream(memory_stream(bytes_.data(), bytes_.size()), faults);
            }
            break;
        case SourceKind::kShortReadStream:
        case SourceKind::kReadAheadShortReadStream: {
            StreamFaults faults;
            faults.longest_read = 7;
            stream_ = faulty_stream(file_stream(path), faults);
            break;
        }
#endif
    }
#ifdef _WIN32
    if (stream_) {
        // The first call settles the stream's kind; one that cannot seek is copied then.
        stream_source_.emplace(stream_.get());
        stream_source_->seek_to(0);
    }
#endif
}

DrawingUnderTest::~DrawingUnderTest() {
    descriptor_.reset();
    if (fd_ >= 0) {
#ifdef _WIN32
        _close(fd_);
#else
        ::close(fd_);
#endif
    }
}

ByteSource* DrawingUnderTest::rewound() {
    ByteSource* source = nullptr;
    if (descriptor_) {
        source = &*descriptor_;
    } else if (memory_) {
        source = &*memory_;
    } else if (file_open_) {
        source = &file_;
    }
#ifdef _WIN32
    if (stream_source_) {
        source = &*stream_source_;
    }
#endif
    if (source && !source->seek_to(0)) {
        return nullptr;
    }
    return source;
}

bool DrawingUnderTest::scan(PropertyTable& table) {
    if (kind_ == SourceKind::kPath) {
        return table.scan_file(path_.c_str());
    }
    ByteSource* source = rewound();
    if (!source) {
        table.clear();
        return false;
    }
    if (reads_ahead()) {
        ReadAheadSource ahead(*source);
        if (!ahead.seek_to(0)) {
            table.clear();
            return false;
        }
        return table.scan(ahead);
    }
    return table.scan(*source);
}

std::optional<PreviewBitmap> DrawingUnderTest::read_preview() {
    if (kind_ == SourceKind::kPath) {
        return read_preview_bitmap(path_.c_str());
    }
    ByteSource* source = rewound();
    if (!source) {
        return std::nullopt;
    }
    return read_preview_bitmap(*source);
}

bool DrawingUnderTest::reads_ahead() const {
    switch (kind_) {
        case SourceKind::kReadAheadDescriptor:
        case SourceKind::kReadAheadReadOnlyFile:
#ifdef _WIN32
        case SourceKind::kReadAheadFileStream:
        case SourceKind::kReadAheadForwardOnlyStream:
        case SourceKind::kReadAheadShortReadStream:
#endif
            return true;
        default:
            return false;
    }
}

bool scan_through(SourceKind kind, PropertyTable& table, const std::string& path) {
    return DrawingUnderTest(kind, path).scan(table);
}

}  // namespace drawing::fixtures

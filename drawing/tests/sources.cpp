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

namespace drawing::fixtures {

const char* source_name(SourceKind kind) {
    switch (kind) {
        case SourceKind::kPath:
            return "path";
        case SourceKind::kDescriptor:
            return "descriptor";
        case SourceKind::kMemory:
            return "memory";
        case SourceKind::kReadOnlyFile:
            return "read-only file";
    }
    return "?";
}

std::string source_test_name(SourceKind kind) {
    switch (kind) {
        case SourceKind::kPath:
            return "Path";
        case SourceKind::kDescriptor:
            return "Descriptor";
        case SourceKind::kMemory:
            return "Memory";
        case SourceKind::kReadOnlyFile:
            return "ReadOnlyFile";
    }
    return "Unknown";
}

DrawingUnderTest::DrawingUnderTest(SourceKind kind, const std::string& path)
    : kind_(kind), path_(path) {
    switch (kind) {
        case SourceKind::kPath:
            break;
        case SourceKind::kDescriptor:
#ifdef _WIN32
            fd_ = _open(path.c_str(), _O_RDONLY | _O_BINARY);
#else
            fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
#endif
            if (fd_ >= 0) {
                descriptor_.emplace(fd_);
            }
            break;
        case SourceKind::kMemory: {
            std::ifstream in(path, std::ios::binary);
            if (in) {
                bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
                memory_.emplace(bytes_.data(), bytes_.size());
            }
            break;
        }
        case SourceKind::kReadOnlyFile:
            file_open_ = file_.open(path.c_str()) == ReadOnlyFile::Status::kOpen;
            break;
    }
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

bool scan_through(SourceKind kind, PropertyTable& table, const std::string& path) {
    return DrawingUnderTest(kind, path).scan(table);
}

}  // namespace drawing::fixtures

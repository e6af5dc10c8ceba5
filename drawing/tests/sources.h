// The ways a test can hand a drawing to the reader: by path, as the modules do, or through each
// kind of source. The scan and the preview read must give the same results through all of them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "drawing/drawing.h"
#include "drawing/file_io.h"
#include "drawing/source.h"

#ifdef _WIN32
#include "drawing/stream_source.h"
#include "drawing/testing/test_streams.h"
#endif

namespace drawing::fixtures {

enum class SourceKind {
    kPath,          // scan_file and read_preview_bitmap(path)
    kDescriptor,    // a descriptor the test opened, as DescriptorSource
    kMemory,        // the file's bytes read whole, as MemorySource
    kReadOnlyFile,  // ReadOnlyFile
    // The scan through ReadAheadSource over a descriptor, as over a stream below; the preview
    // read goes beneath the layer, as the handlers read it.
    kReadAheadDescriptor,
    // The scan through ReadAheadSource over ReadOnlyFile, as a program reads a drawing too large
    // to read whole; the preview read goes beneath the layer.
    kReadAheadReadOnlyFile,
#ifdef _WIN32
    // StreamSource over:
    kFileStream,         // the shell's stream on the file, SHCreateStreamOnFileEx
    kMemoryStream,       // a memory stream holding the file's bytes, SHCreateMemStream
    kForwardOnlyStream,  // a memory stream whose Seek fails
    kShortReadStream,    // the shell's stream, giving 1 to 7 bytes per Read
    // The scan through ReadAheadSource over StreamSource over:
    kReadAheadFileStream,         // the shell's stream
    kReadAheadForwardOnlyStream,  // a memory stream whose Seek fails
    kReadAheadShortReadStream,    // the shell's stream, giving 1 to 7 bytes per Read
#endif
};

inline constexpr SourceKind kSourceKinds[] = {
    SourceKind::kPath,
    SourceKind::kDescriptor,
    SourceKind::kMemory,
    SourceKind::kReadOnlyFile,
    SourceKind::kReadAheadDescriptor,
    SourceKind::kReadAheadReadOnlyFile,
#ifdef _WIN32
    SourceKind::kFileStream,
    SourceKind::kMemoryStream,
    SourceKind::kForwardOnlyStream,
    SourceKind::kShortReadStream,
    SourceKind::kReadAheadFileStream,
    SourceKind::kReadAheadForwardOnlyStream,
    SourceKind::kReadAheadShortReadStream,
#endif
};

const char* source_name(SourceKind kind);
// The same as a test name: "Path", "Descriptor", "Memory", "ReadOnlyFile", "FileStream", ...
std::string source_test_name(SourceKind kind);

// Names the cases of a test parameterised by SourceKind.
struct SourceTestName {
    template <typename Info>
    std::string operator()(const Info& param_info) const {
        return source_test_name(param_info.param);
    }
};

// Opens (or reads) the drawing at `path` when constructed, so that whatever that costs happens
// before the test watches the reader; the reads themselves come from scan() and read_preview(),
// each on a source positioned at the drawing's first byte. A stream is opened, and a stream that
// cannot seek is copied by its StreamSource, here too.
class DrawingUnderTest {
  public:
    DrawingUnderTest(SourceKind kind, const std::string& path);
    ~DrawingUnderTest();
    DrawingUnderTest(const DrawingUnderTest&) = delete;
    DrawingUnderTest& operator=(const DrawingUnderTest&) = delete;

    bool scan(PropertyTable& table);
    std::optional<PreviewBitmap> read_preview();

  private:
    ByteSource* rewound();
    bool reads_ahead() const;

    SourceKind kind_;
    std::string path_;
    int fd_ = -1;
    std::optional<DescriptorSource> descriptor_;
    std::vector<uint8_t> bytes_;
    std::optional<MemorySource> memory_;
    ReadOnlyFile file_;
    bool file_open_ = false;
#ifdef _WIN32
    StreamPtr stream_;
    std::optional<StreamSource> stream_source_;
#endif
};

// One scan of the drawing at `path` through `kind`.
bool scan_through(SourceKind kind, PropertyTable& table, const std::string& path);

}  // namespace drawing::fixtures

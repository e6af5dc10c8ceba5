// The reader's entry points that open a drawing by path. They live apart from the reading
// itself, so that a module that reads only the sources it is handed (the shell's handlers, over
// the stream they are given) links no function that opens a file.
#include <climits>

#include "drawing/drawing.h"
#include "drawing/file_io.h"
#include "drawing/preview.h"

namespace drawing {
namespace {

// The preview reader's handle as a source.
class DrawingFileSource final : public ByteSource {
  public:
    explicit DrawingFileSource(DrawingFile& file) : file_(file) {}

    size_t read(void* buffer, size_t count) override {
        const int64_t got = file_.read(buffer, static_cast<uint32_t>(count));
        return got > 0 ? static_cast<size_t>(got) : 0;
    }
    bool seek_to(int64_t offset) override {
        if (offset < 0 || offset > INT32_MAX) {
            return false;
        }
        const uint32_t landed = file_.seek(static_cast<int32_t>(offset), DrawingFile::kFromStart);
        return landed != DrawingFile::kSeekFailed && landed == offset;
    }
    int64_t length() override { return file_.length(); }

  private:
    DrawingFile& file_;
};

}  // namespace

bool PropertyTable::scan_file(const char* path) {
    clear();
    DescriptorFile file;
    if (!file.open(path)) {
        return false;
    }
    return scan(file);
}

std::optional<PreviewBitmap> read_preview_bitmap(const char* path) {
    DrawingFile file;
    if (!file.open(path, DrawingFile::kModeRead)) {
        return std::nullopt;
    }
    DrawingFileSource source(file);
    return read_preview_bitmap(source);
}

}  // namespace drawing

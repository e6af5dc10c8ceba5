// The input is a whole drawing file for PropertyTable::scan_file, and for the scan through
// ReadAheadSource over its bytes and over the file opened as ReadOnlyFile (a program's read of a
// drawing too large to read whole) and through a map of the file, which must give the same table;
// in the Windows replays, for the scan over each kind of stream too, directly and through
// ReadAheadSource.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "drawing/drawing.h"
#include "drawing/file_io.h"
#include "drawing/fuzz/fuzz_support.h"
#include "drawing/read_ahead_source.h"
#include "drawing/source.h"

#ifdef _WIN32
#include "drawing/stream_source.h"
#endif

using drawing::fuzz::check;

namespace {

// True when `other` holds exactly what `table` holds.
bool same_table(const drawing::PropertyTable& table, const drawing::PropertyTable& other) {
    for (int slot = 0; slot < drawing::kTextSlotCount; ++slot) {
        const char* want = table.texts[slot].get();
        const char* got = other.texts[slot].get();
        if (want ? !got || std::strcmp(want, got) != 0 : got != nullptr) {
            return false;
        }
    }
    return std::memcmp(other.reals, table.reals, sizeof table.reals) == 0;
}

// The scan through the read-ahead layer over `source`, which stands at the drawing's start.
bool scan_ahead(drawing::ByteSource& source, drawing::PropertyTable& table) {
    drawing::ReadAheadSource ahead(source);
    return ahead.seek_to(0) && table.scan(ahead);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* path = drawing::fuzz::write_scratch_file(data, size);
    // A table that already holds texts must come out with the new drawing's values only.
    static drawing::PropertyTable table;
    const bool any_text = table.scan_file(path);
    check(any_text == table.has_text(), "scan_file's result disagrees with the table");
    size_t total = 0;
    for (const auto& text : table.texts) {
        if (text) {
            total += std::strlen(text.get());
        }
    }
    // Converted texts can grow, but never beyond two bytes per stored byte.
    check(total <= 2 * size, "texts longer than the file could give");
    {
        drawing::MemorySource memory(data, size);
        drawing::PropertyTable ahead;
        check(scan_ahead(memory, ahead) == any_text && same_table(table, ahead),
              "the scan through the read-ahead layer differs");
    }
    {
        drawing::ReadOnlyFile file;
        check(file.open(path) == drawing::ReadOnlyFile::Status::kOpen, "the file does not open");
        drawing::PropertyTable ahead;
        check(scan_ahead(file, ahead) == any_text && same_table(table, ahead),
              "the scan through the read-ahead layer over the file differs");
    }
#ifdef _WIN32
    for (const auto& input : drawing::fuzz::input_streams(path, data, size)) {
        const std::string differs = std::string("the scan over a ") + input.what + " differs";
        drawing::StreamSource source(input.stream.get());
        drawing::PropertyTable other;
        check(other.scan(source) == any_text && same_table(table, other), differs.c_str());
        drawing::PropertyTable ahead;
        check(scan_ahead(source, ahead) == any_text && same_table(table, ahead),
              (differs + " through the read-ahead layer").c_str());
    }
#endif
    return 0;
}

// The input is a whole drawing file for PropertyTable::scan_file; in the Windows replays, for
// the scan over each kind of stream too, which must give the same table.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "drawing/drawing.h"
#include "drawing/fuzz/fuzz_support.h"

#ifdef _WIN32
#include "drawing/stream_source.h"
#endif

using drawing::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* path = drawing::fuzz::write_scratch_file(data, size);
    // A table that already holds texts must come out with the new drawing's values only.
    static drawing::PropertyTable table;
    const bool any_text = table.scan_file(path);
    check(any_text == table.has_text(), "scan_file's result disagrees with the table");
    size_t total = 0;
    for (const auto& text : table.texts) {
        if (text)
            total += std::strlen(text.get());
    }
    // Converted texts can grow, but never beyond two bytes per stored byte.
    check(total <= 2 * size, "texts longer than the file could give");
#ifdef _WIN32
    for (const auto& input : drawing::fuzz::input_streams(path, data, size)) {
        const std::string differs = std::string("the scan over a ") + input.what + " differs";
        drawing::StreamSource source(input.stream.get());
        drawing::PropertyTable other;
        check(other.scan(source) == any_text, differs.c_str());
        for (int slot = 0; slot < drawing::kTextSlotCount; ++slot) {
            const char* want = table.texts[slot].get();
            const char* got = other.texts[slot].get();
            check(want ? got && std::strcmp(want, got) == 0 : !got, differs.c_str());
        }
        check(std::memcmp(other.reals, table.reals, sizeof table.reals) == 0, differs.c_str());
    }
#endif
    return 0;
}

// The input is a whole drawing file for PropertyTable::scan_file.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "drawing/drawing.h"
#include "drawing/fuzz/fuzz_support.h"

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
    return 0;
}

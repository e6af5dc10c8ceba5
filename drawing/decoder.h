// The property records that follow a marker, and their conversion into the system's code page.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "drawing/drawing.h"

namespace drawing {

// Record code-page index -> Windows code page. 0 and 1200 mean "keep the stored bytes".
inline constexpr std::array<uint16_t, 44> kCodePageMap = {
    0,    0,    1252, 1250, 0,    0,   0,    0,    1253, 0,    1254,  //  0-10
    437,  850,  852,  855,  857,  860, 861,  863,  864,  865,  869,   // 11-21
    932,  0,    950,  949,  1361, 866, 1250, 1251, 1252, 936,  1253,  // 22-32
    1254, 1255, 1256, 1257, 874,  932, 936,  949,  950,  1361, 1200,  // 33-43
};

// The code page of a record's index; indexes past the map use entry 0.
uint32_t code_page_of_index(uint8_t index);

// A read position over the n valid bytes of a window.
struct ByteCursor {
    const uint8_t* data;
    size_t size;
    size_t pos;

    size_t remaining() const { return size - pos; }
};

// Fills `table` from the block whose marker begins `window`; n (at least 15) bytes are valid.
// Clears the table first. Returns the offset where decoding stopped, never beyond n.
size_t decode_block(const uint8_t* window, size_t n, PropertyTable& table);

// One text payload at the cursor (length, code-page index, bytes), converted to the system's
// ANSI code page. The cursor moves 3 + length bytes on. Null when memory ran short, or when the
// payload does not lie whole within the cursor's bytes (the cursor then stays where it was).
OwnedText read_text(ByteCursor& cursor);

// The same in `form`: into the system's ANSI code page, or into UTF-8 (see TextForm).
OwnedText read_text(ByteCursor& cursor, const TextForm& form);

// One little-endian double at the cursor; the cursor moves 8 bytes on. The caller checks that
// the 8 bytes are there.
double read_real(ByteCursor& cursor);

}  // namespace drawing

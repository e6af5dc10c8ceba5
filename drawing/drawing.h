// The drawing reader's shared types: one drawing's summary properties and its preview picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace drawing {

// An owned, NUL-terminated text in the system's ANSI code page; null when absent.
using OwnedText = std::unique_ptr<char[]>;

inline constexpr int kTextSlotCount = 18;
inline constexpr int kRealSlotCount = 3;
inline constexpr int kCustomFieldCount = 10;

// Text slots 0 to 9 are the custom fields; the named fields follow.
enum TextSlot : int {
    kCustom0 = 0,
    kTitle = 10,
    kSubject = 11,
    kAuthor = 12,
    kComments = 13,
    kKeywords = 14,
    kLastSavedBy = 15,
    kRevisionNumber = 16,
    kHyperlinkBase = 17,
};

enum RealSlot : int {
    kEditingTime = 0,  // total editing time in days
    kCreated = 1,      // Julian day number, fraction = part of the day
    kLastUpdated = 2,  // same form
};

// One drawing's summary properties. Empty after construction and after every clear():
// all texts null, all reals 0.0.
class PropertyTable {
  public:
    PropertyTable();
    PropertyTable(const PropertyTable&) = delete;
    PropertyTable& operator=(const PropertyTable&) = delete;

    void clear();

    // Reads the drawing at `path` (NUL-terminated, ANSI; null behaves like a missing file) and
    // keeps what its last property block gave. True if any text slot holds a text afterwards.
    bool scan_file(const char* path);

    bool has_text() const;

    OwnedText texts[kTextSlotCount];
    double reals[kRealSlotCount] = {0.0, 0.0, 0.0};
};

// A drawing's preview picture exactly as stored: a device-independent bitmap without file
// header. Nothing inside the block has been checked.
struct PreviewBitmap {
    std::unique_ptr<uint8_t[]> bytes;
    uint32_t size = 0;
};

}  // namespace drawing

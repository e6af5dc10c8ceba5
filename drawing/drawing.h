// The drawing reader's shared types: one drawing's summary properties and its preview picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace drawing {

// An owned, NUL-terminated text in the system's ANSI code page (or UTF-8, as the table's
// TextForm says); null when absent.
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

class ByteSource;

// The form in which the decoder keeps a record's text.
struct TextForm {
    // False: converted from the record's code page into the system's ANSI code page, the form
    // KelProps hands its callers. True: UTF-8, decoded straight from the record's code page, so
    // that no character is lost to a code page that lacks it.
    bool utf8 = false;
    // UTF-8 only: where the record's code page names no conversion (0, 1200) or one the system
    // lacks, the stored bytes are read in this code page instead, as KelProps shows them in
    // the system's. 0 stands for the system's ANSI code page.
    uint32_t fallback_code_page = 0;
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

    // The same scan over `source`, which stands at the drawing's first byte.
    bool scan(ByteSource& source);

    bool has_text() const;

    // How the texts are kept; clear() leaves it as it is.
    TextForm text_form;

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

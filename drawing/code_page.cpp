#include "drawing/code_page.h"

#ifdef _WIN32

#include <windows.h>

namespace drawing {

bool is_valid_code_page(uint32_t code_page) {
    return IsValidCodePage(code_page) != 0;
}

int multibyte_to_wide(uint32_t code_page, const char* text, int length, WideChar* out,
                      int capacity) {
    return MultiByteToWideChar(code_page, 0, text, length, out, capacity);
}

int wide_to_multibyte(uint32_t code_page, const WideChar* text, int length, char* out,
                      int capacity) {
    return WideCharToMultiByte(code_page, 0, text, length, out, capacity, nullptr, nullptr);
}

uint32_t system_ansi_code_page() {
    return GetACP();
}

}  // namespace drawing

#else

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include <iconv.h>

namespace drawing {
namespace {

std::atomic<uint32_t> ansi_code_page{1252};

// UTF-16LE, the form every conversion goes through, by its Windows code page number.
constexpr uint32_t kUtf16CodePage = 1200;
constexpr uint32_t kUtf8CodePage = 65001;

// Like Windows, 0 and 1200 (UTF-16) are not code pages for byte conversions.
bool is_byte_code_page(uint32_t code_page) {
    return code_page != 0 && code_page != kUtf16CodePage;
}

// The iconv name of a code page: UTF-16LE for 1200, else that of a code page for byte
// conversions.
void iconv_name(uint32_t code_page, char (&name)[16]) {
    if (code_page == kUtf16CodePage) {
        std::snprintf(name, sizeof name, "UTF-16LE");
    } else if (code_page == kUtf8CodePage) {
        std::snprintf(name, sizeof name, "UTF-8");
    } else if (code_page == 1361) {
        std::snprintf(name, sizeof name, "JOHAB");
    } else {
        std::snprintf(name, sizeof name, "CP%u", code_page);
    }
}

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

// iconv_open loads the code page's conversion module and iconv_close unloads it again, which
// costs more than converting a text. Each thread keeps the descriptors it used last instead,
// known by their code pages, so that a text in a code page used before costs no name of its own
// (a descriptor carries shift state, so it is never shared between threads).
class ConverterCache {
  public:
    ConverterCache() = default;
    ~ConverterCache() {
        for (Entry& entry : entries_) {
            if (entry.cd != kNoConverter) {
                iconv_close(entry.cd);
            }
        }
    }
    ConverterCache(const ConverterCache&) = delete;
    ConverterCache& operator=(const ConverterCache&) = delete;

    // A descriptor in its initial state, or kNoConverter.
    iconv_t get(uint32_t to, uint32_t from) {
        for (Entry& entry : entries_) {
            if (entry.cd != kNoConverter && entry.to == to && entry.from == from) {
                iconv(entry.cd, nullptr, nullptr, nullptr, nullptr);
                return entry.cd;
            }
        }
        char to_name[16];
        char from_name[16];
        iconv_name(to, to_name);
        iconv_name(from, from_name);
        const iconv_t cd = iconv_open(to_name, from_name);
        if (cd == kNoConverter) {
            return cd;
        }
        Entry& slot = entries_[next_];
        next_ = (next_ + 1) % kEntries;
        if (slot.cd != kNoConverter) {
            iconv_close(slot.cd);
        }
        slot.cd = cd;
        slot.to = to;
        slot.from = from;
        return cd;
    }

  private:
    static constexpr size_t kEntries = 8;
    struct Entry {
        iconv_t cd = kNoConverter;
        uint32_t to = 0;  // code pages
        uint32_t from = 0;
    };
    Entry entries_[kEntries];
    size_t next_ = 0;
};

thread_local ConverterCache converters;

class Converter {
  public:
    Converter(uint32_t to, uint32_t from) : cd_(converters.get(to, from)) {}

    bool ok() const { return cd_ != kNoConverter; }

    // Converts `in_size` bytes and returns the bytes of output (written to `out` when it is not
    // null), or -1 when `out_capacity` is too small. Input the target cannot take, or that is
    // not valid in the source, becomes `replacement` and `skip` input bytes are passed over, as
    // the Windows conversions substitute a default character instead of failing.
    long convert(const char* in, size_t in_size, char* out, size_t out_capacity,
                 const char* replacement, size_t replacement_size, size_t skip) {
        char scratch[256];
        size_t produced = 0;
        auto* src = const_cast<char*>(in);
        size_t src_left = in_size;
        while (src_left > 0) {
            char* dst = scratch;
            size_t dst_left = sizeof scratch;
            const size_t rc = iconv(cd_, &src, &src_left, &dst, &dst_left);
            const int error = rc == static_cast<size_t>(-1) ? errno : 0;
            if (!emit(scratch, sizeof scratch - dst_left, out, out_capacity, produced)) {
                return -1;
            }
            if (error == EILSEQ || error == EINVAL) {
                if (!emit(replacement, replacement_size, out, out_capacity, produced)) {
                    return -1;
                }
                const size_t passed = skip < src_left ? skip : src_left;
                src += passed;
                src_left -= passed;
            } else if (error != 0 && error != E2BIG) {
                return -1;
            }
        }
        // Stateful code pages may still hold a character back.
        char* dst = scratch;
        size_t dst_left = sizeof scratch;
        iconv(cd_, nullptr, nullptr, &dst, &dst_left);
        if (!emit(scratch, sizeof scratch - dst_left, out, out_capacity, produced)) {
            return -1;
        }
        return produced > LONG_MAX ? -1 : static_cast<long>(produced);
    }

  private:
    static bool emit(const char* bytes, size_t size, char* out, size_t capacity, size_t& produced) {
        if (out != nullptr) {
            if (size > capacity - produced) {
                return false;
            }
            std::memcpy(out + produced, bytes, size);
        }
        produced += size;
        return true;
    }

    iconv_t cd_;
};

// A code page whose every byte converts by itself, to one UTF-16 unit or to none at all, as a
// table of those units: the conversion of a text is then the table's units for its bytes one
// after the other, U+FFFD for a byte that has none, as iconv would give them. Each table is made
// from iconv's own conversion of each byte, once per thread; a code page of which some byte
// converts to no unit or to more than one, is held back by the converter (a character that may
// combine with the next), or only starts a character has none and is converted by iconv.
class SingleByteTables {
  public:
    // The table of `code_page`, or null where it has none.
    const char16_t* get(uint32_t code_page) {
        for (const Entry& entry : entries_) {
            if (entry.code_page == code_page) {
                return entry.single_byte ? entry.units : nullptr;
            }
        }
        Entry& slot = entries_[next_];
        next_ = (next_ + 1) % kEntries;
        slot.code_page = code_page;
        slot.single_byte = make(code_page, slot.units);
        return slot.single_byte ? slot.units : nullptr;
    }

  private:
    static bool make(uint32_t code_page, char16_t (&units)[256]) {
        const iconv_t cd = converters.get(kUtf16CodePage, code_page);
        if (cd == kNoConverter) {
            return false;
        }
        bool single_byte = true;
        for (int byte = 0; byte < 256 && single_byte; ++byte) {
            char in = static_cast<char>(byte);
            char out[8];
            char* src = &in;
            size_t src_left = 1;
            char* dst = out;
            size_t dst_left = sizeof out;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            const size_t rc = iconv(cd, &src, &src_left, &dst, &dst_left);
            const int error = rc == static_cast<size_t>(-1) ? errno : 0;
            const size_t produced = sizeof out - dst_left;
            char* flush = dst;
            size_t flush_left = dst_left;
            iconv(cd, nullptr, nullptr, &flush, &flush_left);
            if (flush_left != dst_left) {
                single_byte = false;  // held back for what follows
            } else if (error == EILSEQ && produced == 0) {
                units[byte] = 0xFFFD;
            } else if (error == 0 && src_left == 0 && produced == 2) {
                units[byte] = static_cast<char16_t>(static_cast<unsigned char>(out[0]) |
                                                    static_cast<unsigned char>(out[1]) << 8);
            } else {
                single_byte = false;
            }
        }
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        return single_byte;
    }

    static constexpr size_t kEntries = 8;
    struct Entry {
        uint32_t code_page = 0;  // 0: the entry is free, since 0 converts nothing
        bool single_byte = false;
        char16_t units[256] = {};
    };
    Entry entries_[kEntries];
    size_t next_ = 0;
};

thread_local SingleByteTables single_byte_tables;

// The UTF-8 form of `units` UTF-16 units when none is a surrogate or a byte order mark, which
// iconv gives as the plain encoding of each unit; -1 where some unit is one of those, or when
// `out` (unless null) has not room for all of it.
long utf8_of_plain_units(const WideChar* text, size_t units, char* out, size_t capacity) {
    size_t produced = 0;
    for (size_t i = 0; i < units; ++i) {
        const auto unit = static_cast<uint32_t>(text[i]);
        if ((unit >= 0xD800 && unit <= 0xDFFF) || unit == 0xFEFF) {
            return -1;
        }
        const size_t size = unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3;
        if (out != nullptr) {
            if (size > capacity - produced) {
                return -1;
            }
            char* at = out + produced;
            if (size == 1) {
                at[0] = static_cast<char>(unit);
            } else if (size == 2) {
                at[0] = static_cast<char>(0xC0 | (unit >> 6));
                at[1] = static_cast<char>(0x80 | (unit & 0x3F));
            } else {
                at[0] = static_cast<char>(0xE0 | (unit >> 12));
                at[1] = static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
                at[2] = static_cast<char>(0x80 | (unit & 0x3F));
            }
        }
        produced += size;
    }
    return produced > INT_MAX ? -1 : static_cast<long>(produced);
}

}  // namespace

bool is_valid_code_page(uint32_t code_page) {
    return is_byte_code_page(code_page) && Converter(kUtf16CodePage, code_page).ok();
}

int multibyte_to_wide(uint32_t code_page, const char* text, int length, WideChar* out,
                      int capacity) {
    if (text == nullptr || length == 0 || length < -1 || capacity < 0 ||
        !is_byte_code_page(code_page)) {
        return 0;
    }
    const size_t size = length == -1 ? std::strlen(text) + 1 : static_cast<size_t>(length);
    if (const char16_t* units = single_byte_tables.get(code_page)) {
        if (size > INT_MAX) {
            return 0;
        }
        if (capacity > 0) {
            if (size > static_cast<size_t>(capacity)) {
                return 0;
            }
            for (size_t i = 0; i < size; ++i) {
                out[i] = static_cast<WideChar>(units[static_cast<unsigned char>(text[i])]);
            }
        }
        return static_cast<int>(size);
    }
    Converter converter(kUtf16CodePage, code_page);
    if (!converter.ok()) {
        return 0;
    }
    static const char kReplacement[2] = {'\xFD', '\xFF'};  // U+FFFD, little-endian
    const long bytes =
        converter.convert(text, size, capacity > 0 ? reinterpret_cast<char*>(out) : nullptr,
                          static_cast<size_t>(capacity) * 2, kReplacement, 2, 1);
    if (bytes < 0 || bytes / 2 > INT_MAX) {
        return 0;
    }
    return static_cast<int>(bytes / 2);
}

int wide_to_multibyte(uint32_t code_page, const WideChar* text, int length, char* out,
                      int capacity) {
    if (text == nullptr || length == 0 || length < -1 || capacity < 0 ||
        !is_byte_code_page(code_page)) {
        return 0;
    }
    size_t units = 0;
    if (length == -1) {
        while (text[units] != 0) {
            ++units;
        }
        ++units;
    } else {
        units = static_cast<size_t>(length);
    }
    if (code_page == kUtf8CodePage) {
        const long bytes = utf8_of_plain_units(text, units, capacity > 0 ? out : nullptr,
                                               static_cast<size_t>(capacity));
        if (bytes >= 0) {
            return static_cast<int>(bytes);
        }
        // A surrogate or a byte order mark goes to iconv; so does a text that has not room,
        // which then gets none.
    }
    Converter converter(code_page, kUtf16CodePage);
    if (!converter.ok()) {
        return 0;
    }
    const long bytes =
        converter.convert(reinterpret_cast<const char*>(text), units * 2,
                          capacity > 0 ? out : nullptr, static_cast<size_t>(capacity), "?", 1, 2);
    if (bytes < 0 || bytes > INT_MAX) {
        return 0;
    }
    return static_cast<int>(bytes);
}

uint32_t system_ansi_code_page() {
    return ansi_code_page.load(std::memory_order_relaxed);
}

void set_system_ansi_code_page(uint32_t code_page) {
    ansi_code_page.store(code_page, std::memory_order_relaxed);
}

}  // namespace drawing

#endif

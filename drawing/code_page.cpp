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

// Like Windows, 0 and 1200 (UTF-16) are not code pages for byte conversions.
bool is_byte_code_page(uint32_t code_page) {
    return code_page != 0 && code_page != kUtf16CodePage;
}

// The iconv name of a code page: UTF-16LE for 1200, else that of a code page for byte
// conversions.
void iconv_name(uint32_t code_page, char (&name)[16]) {
    if (code_page == kUtf16CodePage) {
        std::snprintf(name, sizeof name, "UTF-16LE");
    } else if (code_page == 65001) {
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
    Converter converter(kUtf16CodePage, code_page);
    if (!converter.ok()) {
        return 0;
    }
    const size_t size = length == -1 ? std::strlen(text) + 1 : static_cast<size_t>(length);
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
    Converter converter(code_page, kUtf16CodePage);
    if (!converter.ok()) {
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

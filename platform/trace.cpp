#include "platform/trace.h"

#include <cstddef>

namespace platform {
namespace {

// Appends `text` to the line, keeping the terminator inside the buffer; the rest is dropped.
class LineWriter {
  public:
    explicit LineWriter(char (&buffer)[320]) : buffer_(buffer), capacity_(sizeof buffer) {}

    void text(const char* text) {
        while (*text && used_ + 1 < capacity_) {
            buffer_[used_++] = *text++;
        }
        buffer_[used_] = '\0';
    }

    void decimal(unsigned value) {
        char digits[11];
        char* first = digits + sizeof digits - 1;
        *first = '\0';
        do {
            *--first = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        text(first);
    }

    void hex32(DWORD value) {
        char digits[11] = {'0', 'x'};
        for (int i = 0; i < 8; ++i) {
            digits[2 + i] = "0123456789ABCDEF"[(value >> (28 - 4 * i)) & 0xF];
        }
        digits[10] = '\0';
        text(digits);
    }

  private:
    char* buffer_;
    size_t capacity_;
    size_t used_ = 0;
};

}  // namespace

HRESULT traced_failure(const char* file, int line, HRESULT hr) {
    // The trace must not disturb what the caller reports next from GetLastError.
    const DWORD last_error = GetLastError();
    char buffer[320];
    LineWriter writer(buffer);
    writer.text("tessary: ");
    writer.text(file ? file : "?");
    writer.text("(");
    writer.decimal(line > 0 ? static_cast<unsigned>(line) : 0u);
    writer.text("): ");
    writer.hex32(static_cast<DWORD>(hr));
    writer.text("\n");
    OutputDebugStringA(buffer);
    SetLastError(last_error);
    return hr;
}

}  // namespace platform

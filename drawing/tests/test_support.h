// Small helpers shared by the reader's tests.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>

#include "drawing/code_page.h"
#include "drawing/drawing.h"
#include "drawing/testing/drawing_builder.h"

namespace drawing::fixtures {

// Names the cases of a parameterised test by their `name` member.
struct CaseName {
    template <typename Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& param_info) const {
        return param_info.param.name;
    }
};

// Writes `drawing` into `dir` under `name` and returns its path.
inline std::string write_drawing(const TempDirectory& dir, const DrawingBuilder& drawing,
                                 const char* name = "drawing.kel") {
    const std::string path = dir.file(name);
    drawing.write(path);
    return path;
}

inline std::string write_bytes(const TempDirectory& dir, const Bytes& bytes,
                               const char* name = "drawing.kel") {
    const std::string path = dir.file(name);
    write_file(path, bytes);
    return path;
}

// Bytes that differ from their neighbours, so that a byte read from the wrong offset shows.
inline Bytes counting_bytes(size_t size) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
    }
    return bytes;
}

// `count` bytes of `bytes` from `from` on.
inline Bytes slice(const Bytes& bytes, size_t from, size_t count) {
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                 bytes.begin() + static_cast<std::ptrdiff_t>(from + count));
}

// A text slot as a string for comparisons; "<null>" when the slot is empty.
inline std::string slot_text(const PropertyTable& table, int slot) {
    const char* text = table.texts[slot].get();
    return text ? std::string(text) : std::string("<null>");
}

#ifndef _WIN32
// Sets the native layer's ANSI code page for one test and puts 1252 back afterwards.
class SystemCodePage {
  public:
    explicit SystemCodePage(uint32_t code_page) { set_system_ansi_code_page(code_page); }
    ~SystemCodePage() { set_system_ansi_code_page(1252); }
    SystemCodePage(const SystemCodePage&) = delete;
    SystemCodePage& operator=(const SystemCodePage&) = delete;
};
#endif

}  // namespace drawing::fixtures

namespace drawing {
namespace {

// Prints a table case by its name, so that test listings read "Cases/X.Y/Name # Name".
template <typename Case>
auto operator<<(std::ostream& os, const Case& c) -> decltype(c.name, os) {
    return os << c.name;
}

}  // namespace
}  // namespace drawing

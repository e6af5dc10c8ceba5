// Preview bitmaps for the control's tests: two bands, the top one red and the bottom one blue as
// the picture is shown, in any of the stored forms.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "drawing/testing/drawing_builder.h"

inline constexpr uint32_t kRed = 0xFF0000;
inline constexpr uint32_t kBlue = 0x0000FF;
// The canvas's own colour, which no test picture uses.
inline constexpr uint32_t kBackground = 0x00FF00;

// `height` negative for rows stored top-down. Palette bitmaps hold red and blue at `red_index`
// and red_index + 1 of a table of `colours` grey entries (biClrUsed = `used`).
drawing::fixtures::Bytes two_bands(int32_t width, int32_t height, uint16_t bits,
                                   uint32_t colours = 0, uint32_t used = 0, uint32_t red_index = 0);

// A single colour.
drawing::fixtures::Bytes solid(int32_t width, int32_t height, uint32_t rgb);

// True when each channel of `pixel` lies within 8 of `expected` (16-bit pixels lose low bits).
bool near_colour(uint32_t pixel, uint32_t expected);

// A file path of exactly `length` characters below `directory`, its folders made with the wide
// calls (which take paths of any length). Only the last component is long enough to be cut.
std::wstring path_of_length(const std::filesystem::path& directory, size_t length);

// Paths at and beyond the ANSI path limit of 259 characters, names with blanks and quotes, and
// names inside and outside the system's ANSI code page (1252 here).
enum class PathOutcome {
    kRead,     // the drawing is read whole
    kNotRead,  // as if the file were missing
    // Past the ANSI limit: read whole or not at all, never the file that the path's first 259
    // characters name. Windows' ANSI calls refuse such paths; under Wine msvcrt's open takes
    // any length and CreateFileA up to 260 characters.
    kWholeOrNothing,
};

struct PathCase {
    const char* name;
    size_t length;             // a path of this many characters, or 0 to use `file_name`
    const wchar_t* file_name;  // in the test's directory
    bool quoted;               // the caller passes the path in double quotes
    PathOutcome outcome;
};

extern const PathCase kPathCases[7];

#include "preview_fixtures.h"

#include <windows.h>

#include <cstdlib>

using drawing::fixtures::Bytes;
using drawing::fixtures::DibBuilder;

Bytes two_bands(int32_t width, int32_t height, uint16_t bits, uint32_t colours, uint32_t used,
                uint32_t red_index) {
    DibBuilder builder(width, height, bits);
    uint32_t red = kRed;
    uint32_t blue = kBlue;
    if (bits <= 8) {
        for (uint32_t i = 0; i < colours; ++i) {
            builder.colour(i == red_index ? kRed : i == red_index + 1 ? kBlue : 0x808080);
        }
        builder.colours_used(used);
        red = red_index;
        blue = red_index + 1;
    } else if (bits == 16) {
        red = 0x7C00;  // 5-5-5
        blue = 0x001F;
    }
    const int32_t rows = height < 0 ? -height : height;
    for (int32_t row = 0; row < rows; ++row) {
        // Bottom-up rows start with the bottom of the picture.
        const int32_t shown = height < 0 ? row : rows - 1 - row;
        for (int32_t x = 0; x < width; ++x) {
            builder.pixel(x, row, shown < rows / 2 ? red : blue);
        }
    }
    return builder.bytes();
}

Bytes solid(int32_t width, int32_t height, uint32_t rgb) {
    return DibBuilder(width, height, 24).fill(rgb).bytes();
}

bool near_colour(uint32_t pixel, uint32_t expected) {
    for (int shift = 0; shift < 24; shift += 8) {
        const int a = static_cast<int>((pixel >> shift) & 0xFF);
        const int b = static_cast<int>((expected >> shift) & 0xFF);
        if (std::abs(a - b) > 8) {
            return false;
        }
    }
    return true;
}

std::wstring path_of_length(const std::filesystem::path& directory, size_t length) {
    std::wstring path = directory.wstring();
    // Components stay well below the file system's 255-character limit.
    while (length > path.size() + 201) {
        path += L"\\" + std::wstring(150, L'd');
        CreateDirectoryW(path.c_str(), nullptr);
    }
    return path + L"\\" + std::wstring(length - path.size() - 1, L'f');
}

const PathCase kPathCases[7] = {
    {"259Characters", 259, nullptr, false, PathOutcome::kRead},
    {"260Characters", 260, nullptr, false, PathOutcome::kWholeOrNothing},
    {"300Characters", 300, nullptr, false, PathOutcome::kWholeOrNothing},
    {"BlanksAndSingleQuotes", 0, L"plan's  'draft' 2.kel", false, PathOutcome::kRead},
    // No file name can hold a double quote, and the path is not unquoted.
    {"InDoubleQuotes", 0, L"quoted.kel", true, PathOutcome::kNotRead},
    {"InTheCodePage", 0, L"Caf\u00e9 \u00c6gir.kel", false, PathOutcome::kRead},
    // Each Cyrillic letter becomes the code page's "?", which no file name holds.
    {"OutsideTheCodePage", 0, L"\u0427\u0435\u0440\u0442\u0435\u0436.kel", false,
     PathOutcome::kNotRead},
};

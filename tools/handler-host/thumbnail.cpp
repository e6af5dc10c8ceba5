// tessary-handlers thumbnail SIZE OUTPUT.png DRAWING...: the registered thumbnail provider's
// pictures, one drawing's alone or several drawings' as a contact sheet.
#include <windows.h>
#include <shlwapi.h>
#include <thumbcache.h>

#include <cstdio>
#include <cwchar>
#include <vector>

#include "commands.h"
#include "platform/gdi.h"
#include "shell_lookup.h"
#include "tools/png/png_writer.h"

namespace {

// The largest thumbnail the command asks for, as the shell's biggest views do at most.
constexpr unsigned long kMaxSize = 4096;
// The contact sheet: this many thumbnails a row, this far apart and from the edges.
constexpr int kColumns = 4;
constexpr int kMargin = 8;
constexpr uint32_t kSheetColour = 0xE4E4E4;  // light grey: the thumbnails stand out as tiles
constexpr COLORREF kLabelColour = RGB(0x20, 0x20, 0x20);

// 0xRRGGBB pixels, top row first.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
};

using platform::GdiObject;
using platform::MemoryDc;

// The thumbnail the registered provider gives for `path`, read out of its bitmap whatever the
// bitmap's own format (GetDIBits converts it to 32-bit top-down rows).
HRESULT thumbnail_of(const wchar_t* path, UINT size, Picture& out) {
    platform::ComPtr<IThumbnailProvider> provider;
    HRESULT hr = create_handler(HandlerKind::kThumbnail, path, provider);
    if (FAILED(hr)) {
        return hr;
    }
    HBITMAP bitmap = nullptr;
    WTS_ALPHATYPE alpha = WTSAT_UNKNOWN;
    hr = provider->GetThumbnail(size, &bitmap, &alpha);
    if (FAILED(hr)) {
        return hr;
    }
    const GdiObject<HBITMAP> owned(bitmap);
    BITMAP shape = {};
    if (!GetObjectW(bitmap, sizeof shape, &shape) || shape.bmWidth <= 0 || shape.bmHeight <= 0 ||
        shape.bmWidth > static_cast<LONG>(size) || shape.bmHeight > static_cast<LONG>(size)) {
        return E_UNEXPECTED;
    }
    BITMAPINFO info = platform::top_down_rgb32(shape.bmWidth, shape.bmHeight);
    out.width = shape.bmWidth;
    out.height = shape.bmHeight;
    out.pixels.assign(static_cast<size_t>(out.width) * static_cast<size_t>(out.height), 0);
    const MemoryDc dc(CreateCompatibleDC(nullptr));
    if (!dc.get() || GetDIBits(dc.get(), bitmap, 0, static_cast<UINT>(out.height),
                               out.pixels.data(), &info, DIB_RGB_COLORS) != out.height) {
        return E_FAIL;
    }
    for (uint32_t& pixel : out.pixels) {
        pixel &= 0xFFFFFF;
    }
    return S_OK;
}

// Encodes the picture as a PNG at `path`.
bool write_png(const wchar_t* path, const Picture& picture) {
    std::vector<uint8_t> rgb;
    rgb.reserve(picture.pixels.size() * 3);
    for (uint32_t pixel : picture.pixels) {
        rgb.push_back(static_cast<uint8_t>(pixel >> 16));
        rgb.push_back(static_cast<uint8_t>(pixel >> 8));
        rgb.push_back(static_cast<uint8_t>(pixel));
    }
    return png::write_rgb(path, static_cast<uint32_t>(picture.width),
                          static_cast<uint32_t>(picture.height), rgb);
}

// The thumbnails in rows of kColumns cells in drawing order, each with its file name under it;
// an empty cell (nullptr) where a drawing gave none. Text comes from GDI drawing into a DIB
// section; false when the sheet cannot be made.
bool make_sheet(const std::vector<const Picture*>& cells, const std::vector<const wchar_t*>& names,
                int size, Picture& sheet) {
    const MemoryDc dc(CreateCompatibleDC(nullptr));
    if (!dc.get()) {
        return false;
    }
    const platform::SelectedObject font(dc.get(), GetStockObject(DEFAULT_GUI_FONT));
    TEXTMETRICW metrics = {};
    GetTextMetricsW(dc.get(), &metrics);
    const int label = metrics.tmHeight + 4;
    const int count = static_cast<int>(cells.size());
    const int columns = count < kColumns ? count : kColumns;
    const int rows = (count + kColumns - 1) / kColumns;
    sheet.width = kMargin + columns * (size + kMargin);
    sheet.height = kMargin + rows * (size + label + kMargin);

    BITMAPINFO info = platform::top_down_rgb32(sheet.width, sheet.height);
    void* bits = nullptr;
    const GdiObject<HBITMAP> section(
        CreateDIBSection(dc.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!section.get() || !bits) {
        return false;
    }
    auto* const pixels = static_cast<uint32_t*>(bits);
    const size_t stride = static_cast<size_t>(sheet.width);
    for (size_t i = 0; i < stride * static_cast<size_t>(sheet.height); ++i) {
        pixels[i] = kSheetColour;
    }
    const platform::SelectedObject selected(dc.get(), section.get());
    SetBkMode(dc.get(), TRANSPARENT);
    SetTextColor(dc.get(), kLabelColour);
    for (int i = 0; i < count; ++i) {
        const int left = kMargin + i % kColumns * (size + kMargin);
        const int top = kMargin + i / kColumns * (size + label + kMargin);
        if (const Picture* picture = cells[static_cast<size_t>(i)]) {
            // A thumbnail smaller than asked for is centred in its cell.
            const int x0 = left + (size - picture->width) / 2;
            const int y0 = top + (size - picture->height) / 2;
            for (int y = 0; y < picture->height; ++y) {
                for (int x = 0; x < picture->width; ++x) {
                    pixels[static_cast<size_t>(y0 + y) * stride + static_cast<size_t>(x0 + x)] =
                        picture->pixels[static_cast<size_t>(y * picture->width + x)];
                }
            }
        }
        RECT text = {left, top + size + 2, left + size, top + size + label};
        DrawTextW(dc.get(), PathFindFileNameW(names[static_cast<size_t>(i)]), -1, &text,
                  DT_CENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
    }
    GdiFlush();
    sheet.pixels.resize(stride * static_cast<size_t>(sheet.height));
    for (size_t i = 0; i < sheet.pixels.size(); ++i) {
        sheet.pixels[i] = pixels[i] & 0xFFFFFF;
    }
    return true;
}

}  // namespace

int run_thumbnail(int argc, wchar_t** argv) {
    if (argc < 3) {
        return 2;
    }
    wchar_t* end = nullptr;
    const unsigned long size = std::wcstoul(argv[0], &end, 10);
    if (argv[0][0] < L'0' || argv[0][0] > L'9' || *end != L'\0' || size == 0 || size > kMaxSize) {
        return 2;
    }
    const wchar_t* output = argv[1];
    const int drawings = argc - 2;
    std::vector<Picture> pictures(static_cast<size_t>(drawings));
    std::vector<const Picture*> cells;
    std::vector<const wchar_t*> names;
    int made = 0;
    for (int i = 0; i < drawings; ++i) {
        const wchar_t* path = argv[2 + i];
        const HRESULT hr =
            thumbnail_of(path, static_cast<UINT>(size), pictures[static_cast<size_t>(i)]);
        if (FAILED(hr)) {
            std::fwprintf(stderr, L"tessary-handlers: %ls: no thumbnail (0x%08lx)\n", path,
                          static_cast<unsigned long>(hr));
        } else {
            ++made;
        }
        cells.push_back(SUCCEEDED(hr) ? &pictures[static_cast<size_t>(i)] : nullptr);
        names.push_back(path);
    }
    if (made == 0) {
        return 1;
    }
    Picture sheet;
    const Picture* written = &pictures[0];
    if (drawings > 1) {
        if (!make_sheet(cells, names, static_cast<int>(size), sheet)) {
            std::fputs("tessary-handlers: the contact sheet cannot be made\n", stderr);
            return 1;
        }
        written = &sheet;
    }
    if (!write_png(output, *written)) {
        std::fwprintf(stderr, L"tessary-handlers: %ls: cannot be written\n", output);
        return 1;
    }
    return 0;
}

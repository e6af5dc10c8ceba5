// The thumbnail provider as the shell drives it: created through the module, initialised with
// the shell's stream on a drawing, asked for a square thumbnail.
#include <windows.h>
#include <thumbcache.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drawing/testing/drawing_builder.h"
#include "drawing/tests/picture_kinds.h"
#include "drawing/tests/run_length_cases.h"
#include "identifiers.h"
#include "shell_module.h"

namespace {

using drawing::fixtures::Bytes;
using drawing::fixtures::cut;
using drawing::fixtures::DibBuilder;
using drawing::fixtures::DrawingBuilder;
using drawing::fixtures::run_length_pixels;
using drawing::fixtures::with_u32;
using platform::ComPtr;

// What the preview control paints around its picture: its window class's background.
uint32_t window_colour() {
    const COLORREF colour = GetSysColor(COLOR_WINDOW);
    return uint32_t{GetRValue(colour)} << 16 | uint32_t{GetGValue(colour)} << 8 | GetBValue(colour);
}

struct Thumbnail {
    HRESULT hr = E_FAIL;
    WTS_ALPHATYPE alpha = WTSAT_UNKNOWN;
    HBITMAP bitmap = nullptr;
    DIBSECTION section = {};
    std::vector<uint32_t> pixels;  // 0xRRGGBB, top row first
};

class ThumbnailProviderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        ASSERT_TRUE(module_.ready());
    }
    void TearDown() override { CoUninitialize(); }

    // The provider's thumbnail of a drawing made by `drawing`, its pixels read from the section.
    Thumbnail thumbnail(const DrawingBuilder& drawing, UINT cx) {
        Thumbnail out;
        const std::wstring path = scratch_.file(L"plan.kel");
        EXPECT_TRUE(drawing.write(path));
        ComPtr<IThumbnailProvider> provider;
        out.hr = module_.create_initialized(CLSID_KelThumbnailProvider, path, provider);
        if (FAILED(out.hr)) {
            return out;
        }
        out.hr = provider->GetThumbnail(cx, &out.bitmap, &out.alpha);
        if (!out.bitmap) {
            return out;
        }
        EXPECT_EQ(static_cast<int>(sizeof out.section),
                  GetObjectW(out.bitmap, sizeof out.section, &out.section));
        const BITMAPINFOHEADER& header = out.section.dsBmih;
        if (out.section.dsBm.bmBits && header.biBitCount == 32 &&
            out.section.dsBm.bmWidth == static_cast<LONG>(cx) &&
            out.section.dsBm.bmHeight == static_cast<LONG>(cx)) {
            const auto* bits = static_cast<const uint32_t*>(out.section.dsBm.bmBits);
            for (size_t i = 0; i < size_t{cx} * cx; ++i) {
                EXPECT_EQ(bits[i] >> 24, 0xFFu) << "pixel " << i << " is not opaque";
                out.pixels.push_back(bits[i] & 0xFFFFFF);
            }
        }
        DeleteObject(out.bitmap);
        return out;
    }

    ScratchDirectory scratch_{L"kelshell"};
    ShellModule module_;
};

// `picture` (width × height, top row first) enlarged `scale` times at (left, top) of a
// cx-sided square of the window colour.
std::vector<uint32_t> placed(const std::vector<uint32_t>& picture, int32_t width, int32_t height,
                             int32_t scale, int32_t left, int32_t top, int32_t cx) {
    std::vector<uint32_t> out(static_cast<size_t>(cx * cx), window_colour());
    for (int32_t y = 0; y < height * scale; ++y) {
        for (int32_t x = 0; x < width * scale; ++x) {
            out[static_cast<size_t>((top + y) * cx + left + x)] =
                picture[static_cast<size_t>(y / scale * width + x / scale)];
        }
    }
    return out;
}

TEST_F(ThumbnailProviderTest, EveryBitmapKindComesOutAsDrawnFittedAndCentred) {
    // 3 × 2 pictures: at their own size in a 3-pixel square (a row of background under them),
    // and doubled, then quadrupled, in squares whose spare rows lie above and below.
    const struct {
        UINT cx;
        int32_t scale;
        int32_t top;
    } fits[] = {{3, 1, 0}, {6, 2, 1}, {12, 4, 2}};
    for (const auto& kind : drawing::fixtures::picture_kinds()) {
        for (const auto& fit : fits) {
            SCOPED_TRACE(kind.name + ", cx " + std::to_string(fit.cx));
            const Thumbnail thumb = thumbnail(DrawingBuilder().preview(kind.block), fit.cx);
            ASSERT_EQ(S_OK, thumb.hr);
            EXPECT_EQ(WTSAT_RGB, thumb.alpha);
            // A 32-bit section without colour masks. GetObject reports its height without a
            // sign; that its rows run top-down shows in the pixels below, the top row first.
            EXPECT_EQ(32, thumb.section.dsBmih.biBitCount);
            EXPECT_EQ(static_cast<DWORD>(BI_RGB), thumb.section.dsBmih.biCompression);
            const int32_t left = (static_cast<int32_t>(fit.cx) - 3 * fit.scale) / 2;
            EXPECT_EQ(thumb.pixels, placed(kind.pixels, 3, 2, fit.scale, left, fit.top,
                                           static_cast<int32_t>(fit.cx)));
        }
    }
}

TEST_F(ThumbnailProviderTest, RunLengthPicturesShowTheWindowColourWhereTheirCodesDrawNothing) {
    // Each picture at its own size in a square as wide as it, over rows of background.
    for (const auto& c : drawing::fixtures::run_length_cases()) {
        SCOPED_TRACE(c.name);
        const int32_t cx = static_cast<int32_t>(c.width);
        const int32_t height = static_cast<int32_t>(c.height);
        const Thumbnail thumb =
            thumbnail(DrawingBuilder().preview(c.block), static_cast<UINT>(c.width));
        ASSERT_EQ(S_OK, thumb.hr);
        EXPECT_EQ(thumb.pixels, placed(run_length_pixels(c, window_colour()), cx, height, 1, 0,
                                       (cx - height) / 2, cx));
    }
}

TEST_F(ThumbnailProviderTest, TallPicturesKeepTheirAspectBetweenBackgroundColumns) {
    const Bytes tall = DibBuilder(1, 3, 24)
                           .pixel(0, 2, 0xFF0000)
                           .pixel(0, 1, 0x00FF00)
                           .pixel(0, 0, 0x0000FF)
                           .bytes();
    const Thumbnail thumb = thumbnail(DrawingBuilder().preview(tall), 12);
    ASSERT_EQ(S_OK, thumb.hr);
    EXPECT_EQ(thumb.pixels, placed({0xFF0000, 0x00FF00, 0x0000FF}, 1, 3, 4, 4, 0, 12));
}

TEST_F(ThumbnailProviderTest, LargePicturesAreAveragedDown) {
    // 1280 × 640 with a horizontal ramp, down to 256 × 128: each pixel is the mean of its five
    // source columns, close to the ramp at their centre; the rows above and below are
    // background. The preview is the file's last bytes, so a read past it fails.
    DibBuilder dib(1280, 640, 24);
    for (int32_t x = 0; x < 1280; ++x) {
        const uint32_t level = static_cast<uint32_t>(x * 255 / 1279);
        for (int32_t row = 0; row < 640; ++row) {
            dib.pixel(x, row, level << 16 | level << 8 | level);
        }
    }
    const Thumbnail thumb = thumbnail(DrawingBuilder().preview(dib.bytes()), 256);
    ASSERT_EQ(S_OK, thumb.hr);
    ASSERT_EQ(thumb.pixels.size(), 256u * 256u);
    for (size_t y = 0; y < 256; ++y) {
        for (size_t x = 0; x < 256; ++x) {
            const uint32_t pixel = thumb.pixels[y * 256 + x];
            if (y < 64 || y >= 192) {
                ASSERT_EQ(pixel, window_colour()) << x << ", " << y;
                continue;
            }
            const double centre = (static_cast<double>(x) + 0.5) * 1280 / 256 - 0.5;
            const double expected = centre * 255 / 1279;
            const double level = pixel & 0xFF;
            ASSERT_NEAR(level, expected, 1.5) << x << ", " << y;
            ASSERT_EQ(pixel, (pixel & 0xFF) * 0x010101u) << x << ", " << y;
        }
    }
}

TEST_F(ThumbnailProviderTest, NoUsablePreviewIsAFailureWithoutABitmap) {
    const Bytes good = DibBuilder(4, 4, 24).bytes();
    const Bytes rle = DibBuilder(4, 4, 8)
                          .colour(0)
                          .run_length(drawing::fixtures::RunLengthCodes().end_of_bitmap().bytes())
                          .bytes();
    const struct {
        const char* name;
        DrawingBuilder drawing;
        UINT cx;
    } cases[] = {
        {"no preview", DrawingBuilder(), 64},
        {"empty preview", DrawingBuilder().preview({}), 64},
        {"header cut", DrawingBuilder().preview(cut(good, 39)), 64},
        {"last row cut", DrawingBuilder().preview(cut(good, good.size() - 1)), 64},
        {"table cut", DrawingBuilder().preview(DibBuilder(2, 2, 8).colours_used(0).bytes()), 64},
        {"forged height", DrawingBuilder().preview(with_u32(good, 8, 0x7FFFFFFF)), 64},
        {"forged width", DrawingBuilder().preview(with_u32(good, 4, 0x7FFFFFFF)), 64},
        {"zero width", DrawingBuilder().preview(with_u32(good, 4, 0)), 64},
        {"huge colours used", DrawingBuilder().preview(with_u32(good, 32, 0xFFFFFFFF)), 64},
        {"core header", DrawingBuilder().preview(with_u32(good, 0, 12)), 64},
        {"bit count 7", DrawingBuilder().preview(with_u32(good, 12, 0x00070001)), 64},
        // Run-length codes cannot be stored top-down.
        {"run-length top-down",
         DrawingBuilder().preview(with_u32(rle, 8, static_cast<uint32_t>(-4))), 64},
        {"masks on 24 bits", DrawingBuilder().preview(with_u32(good, 16, 3)), 64},
        {"size 0", DrawingBuilder().preview(good), 0},
        {"absurd size", DrawingBuilder().preview(good), 0x40000000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Thumbnail thumb = thumbnail(c.drawing, c.cx);
        EXPECT_TRUE(FAILED(thumb.hr));
        EXPECT_EQ(nullptr, thumb.bitmap);
        EXPECT_EQ(WTSAT_UNKNOWN, thumb.alpha);
    }
}

TEST_F(ThumbnailProviderTest, BeforeInitialisationThereIsNoThumbnail) {
    ComPtr<IThumbnailProvider> provider;
    ASSERT_EQ(S_OK, module_.create(CLSID_KelThumbnailProvider, __uuidof(IThumbnailProvider),
                                   reinterpret_cast<void**>(provider.put())));
    HBITMAP bitmap = nullptr;
    WTS_ALPHATYPE alpha = WTSAT_RGB;
    EXPECT_TRUE(FAILED(provider->GetThumbnail(64, &bitmap, &alpha)));
    EXPECT_EQ(nullptr, bitmap);
    EXPECT_EQ(E_POINTER, provider->GetThumbnail(64, nullptr, &alpha));
    EXPECT_EQ(E_POINTER, provider->GetThumbnail(64, &bitmap, nullptr));
}

}  // namespace

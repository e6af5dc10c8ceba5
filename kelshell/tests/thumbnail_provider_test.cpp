// The thumbnail provider as the shell drives it: created through the module (or, in a prefix
// where the module is registered, through the registry), initialised with the shell's stream on
// a drawing, asked for a thumbnail of at most cx × cx.
#include <windows.h>
#include <thumbcache.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "drawing/testing/drawing_builder.h"
#include "drawing/testing/picture_kinds.h"
#include "drawing/testing/run_length_cases.h"
#include "identifiers.h"
#include "shell_lookup.h"
#include "shell_module.h"

namespace {

using drawing::fixtures::Bytes;
using drawing::fixtures::cut;
using drawing::fixtures::DibBuilder;
using drawing::fixtures::DrawingBuilder;
using drawing::fixtures::run_length_pixels;
using drawing::fixtures::with_u32;
using platform::ComPtr;

// What the preview control paints where a picture draws nothing: its window class's background.
uint32_t window_colour() {
    const COLORREF colour = GetSysColor(COLOR_WINDOW);
    return uint32_t{GetRValue(colour)} << 16 | uint32_t{GetGValue(colour)} << 8 | GetBValue(colour);
}

// Set to 1 by the registration test, which runs the size table where it has registered
// kelshell.dll: the provider is then the class the registry names for .kel, created by COM as
// Explorer creates it, rather than the module beside the tests.
bool through_registry() {
    const char* value = std::getenv("TESSARY_HANDLERS_REGISTERED");
    return value && std::string(value) == "1";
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
        if (!through_registry()) {
            module_.emplace();
            ASSERT_TRUE(module_->ready());
        }
    }
    void TearDown() override { CoUninitialize(); }

    // The provider's thumbnail of the drawing at `path`, its pixels read from the section.
    Thumbnail thumbnail(const std::wstring& path, UINT cx) {
        Thumbnail out;
        ComPtr<IThumbnailProvider> provider;
        out.hr = through_registry()
                     ? create_handler(HandlerKind::kThumbnail, path.c_str(), provider)
                     : module_->create_initialized(CLSID_KelThumbnailProvider, path, provider);
        if (FAILED(out.hr)) {
            return out;
        }
        out.hr = provider->GetThumbnail(cx, &out.bitmap, &out.alpha);
        if (!out.bitmap) {
            return out;
        }
        EXPECT_EQ(static_cast<int>(sizeof out.section),
                  GetObjectW(out.bitmap, sizeof out.section, &out.section));
        const BITMAP& shape = out.section.dsBm;
        if (shape.bmBits && out.section.dsBmih.biBitCount == 32 && shape.bmWidth > 0 &&
            shape.bmHeight > 0) {
            const size_t count =
                static_cast<size_t>(shape.bmWidth) * static_cast<size_t>(shape.bmHeight);
            const auto* bits = static_cast<const uint32_t*>(shape.bmBits);
            for (size_t i = 0; i < count; ++i) {
                EXPECT_EQ(bits[i] >> 24, 0xFFu) << "pixel " << i << " is not opaque";
                out.pixels.push_back(bits[i] & 0xFFFFFF);
            }
        }
        DeleteObject(out.bitmap);
        return out;
    }
    Thumbnail thumbnail(const DrawingBuilder& drawing, UINT cx) {
        const std::wstring path = scratch_.file(L"plan.kel");
        EXPECT_TRUE(drawing.write(path));
        return thumbnail(path, cx);
    }

    ScratchDirectory scratch_{L"kelshell"};
    std::optional<ShellModule> module_;  // none when the registry leads to the provider
};

TEST_F(ThumbnailProviderTest, EveryBitmapKindComesOutAsDrawnWhenItFits) {
    // 3 × 2 pictures asked for at 3, 6 and 12 pixels: each at its own size, never enlarged,
    // with the pixels the control shows.
    for (const auto& kind : drawing::fixtures::picture_kinds()) {
        for (const UINT cx : {3u, 6u, 12u}) {
            SCOPED_TRACE(kind.name + ", cx " + std::to_string(cx));
            const Thumbnail thumb = thumbnail(DrawingBuilder().preview(kind.block), cx);
            ASSERT_EQ(S_OK, thumb.hr);
            EXPECT_EQ(WTSAT_RGB, thumb.alpha);
            // A 32-bit section without colour masks. GetObject reports its height without a
            // sign; that its rows run top-down shows in the pixels below, the top row first.
            EXPECT_EQ(32, thumb.section.dsBmih.biBitCount);
            EXPECT_EQ(static_cast<DWORD>(BI_RGB), thumb.section.dsBmih.biCompression);
            EXPECT_EQ(3, thumb.section.dsBm.bmWidth);
            EXPECT_EQ(2, thumb.section.dsBm.bmHeight);
            EXPECT_EQ(thumb.pixels, kind.pixels);
        }
    }
}

TEST_F(ThumbnailProviderTest, SizesKeepTheAspectAndAreNeverEnlargedOrPadded) {
    // One-colour pictures, so that a pixel of any other colour would be padding. A picture that
    // fits keeps its size; a larger one gets cx on its longer side and the other side rounded,
    // at least one pixel. The shell asks for 16 to 2560 pixels.
    constexpr uint32_t kInk = 0x336699;
    constexpr UINT kSizes[] = {16, 32, 96, 256, 1024, 2560};
    struct Size {
        LONG width;
        LONG height;
    };
    const struct {
        const wchar_t* name;
        int32_t width;
        int32_t height;
        Size expected[std::size(kSizes)];
    } previews[] = {
        {L"small", 64, 48, {{16, 12}, {32, 24}, {64, 48}, {64, 48}, {64, 48}, {64, 48}}},
        {L"large",
         3000,
         2250,
         {{16, 12}, {32, 24}, {96, 72}, {256, 192}, {1024, 768}, {2560, 1920}}},
        {L"wide", 3000, 1000, {{16, 5}, {32, 11}, {96, 32}, {256, 85}, {1024, 341}, {2560, 853}}},
        {L"tall", 700, 2900, {{4, 16}, {8, 32}, {23, 96}, {62, 256}, {247, 1024}, {618, 2560}}},
        {L"sliver", 3000, 1, {{16, 1}, {32, 1}, {96, 1}, {256, 1}, {1024, 1}, {2560, 1}}},
    };
    for (const auto& preview : previews) {
        const std::wstring path = scratch_.file((std::wstring(preview.name) + L".kel").c_str());
        // 1 bit a pixel, every pixel colour 0: small even at 3000 pixels a side.
        const Bytes block =
            DibBuilder(preview.width, preview.height, 1).colour(kInk).colour(0xFFFFFF).bytes();
        ASSERT_TRUE(DrawingBuilder().preview(block).write(path));
        for (size_t i = 0; i < std::size(kSizes); ++i) {
            const Size expected = preview.expected[i];
            SCOPED_TRACE(testing::Message()
                         << preview.width << " x " << preview.height << " at " << kSizes[i]);
            const Thumbnail thumb = thumbnail(path, kSizes[i]);
            ASSERT_EQ(S_OK, thumb.hr);
            EXPECT_EQ(WTSAT_RGB, thumb.alpha);
            EXPECT_EQ(expected.width, thumb.section.dsBm.bmWidth);
            EXPECT_EQ(expected.height, thumb.section.dsBm.bmHeight);
            EXPECT_EQ(
                thumb.pixels,
                std::vector<uint32_t>(static_cast<size_t>(expected.width * expected.height), kInk));
        }
    }
}

TEST_F(ThumbnailProviderTest, RunLengthPicturesShowTheWindowColourWhereTheirCodesDrawNothing) {
    // Each picture at its own size: the pixels its codes skip in the window colour.
    for (const auto& c : drawing::fixtures::run_length_cases()) {
        SCOPED_TRACE(c.name);
        const Thumbnail thumb =
            thumbnail(DrawingBuilder().preview(c.block), static_cast<UINT>(c.width));
        ASSERT_EQ(S_OK, thumb.hr);
        EXPECT_EQ(static_cast<LONG>(c.width), thumb.section.dsBm.bmWidth);
        EXPECT_EQ(static_cast<LONG>(c.height), thumb.section.dsBm.bmHeight);
        EXPECT_EQ(thumb.pixels, run_length_pixels(c, window_colour()));
    }
}

TEST_F(ThumbnailProviderTest, LargePicturesAreAveragedDown) {
    // 1280 × 640 with a horizontal ramp, down to 256 × 128: each pixel is the mean of its five
    // source columns, close to the ramp at their centre. The preview is the file's last bytes,
    // so a read past it fails.
    DibBuilder dib(1280, 640, 24);
    for (int32_t x = 0; x < 1280; ++x) {
        const uint32_t level = static_cast<uint32_t>(x * 255 / 1279);
        for (int32_t row = 0; row < 640; ++row) {
            dib.pixel(x, row, level << 16 | level << 8 | level);
        }
    }
    const Thumbnail thumb = thumbnail(DrawingBuilder().preview(dib.bytes()), 256);
    ASSERT_EQ(S_OK, thumb.hr);
    ASSERT_EQ(thumb.pixels.size(), 256u * 128u);
    for (size_t y = 0; y < 128; ++y) {
        for (size_t x = 0; x < 256; ++x) {
            const uint32_t pixel = thumb.pixels[y * 256 + x];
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
    ASSERT_TRUE(module_);
    ASSERT_EQ(S_OK, module_->create(CLSID_KelThumbnailProvider, __uuidof(IThumbnailProvider),
                                    reinterpret_cast<void**>(provider.put())));
    HBITMAP bitmap = nullptr;
    WTS_ALPHATYPE alpha = WTSAT_RGB;
    EXPECT_TRUE(FAILED(provider->GetThumbnail(64, &bitmap, &alpha)));
    EXPECT_EQ(nullptr, bitmap);
    EXPECT_EQ(E_POINTER, provider->GetThumbnail(64, nullptr, &alpha));
    EXPECT_EQ(E_POINTER, provider->GetThumbnail(64, &bitmap, nullptr));
}

}  // namespace

#include <windows.h>
#include <objsafe.h>
#include <ocidl.h>
#include <ole2.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "drawing/picture.h"
#include "drawing/testing/drawing_builder.h"
#include "drawing/testing/run_length_cases.h"
#include "loaded_module.h"
#include "platform/handles.h"
#include "platform/testing/canvas.h"
#include "platform/testing/debug_output.h"
#include "platform/testing/handles.h"
#include "platform/testing/registry_scratch.h"
#include "preview_fixtures.h"

namespace {

using drawing::fixtures::Bytes;
using drawing::fixtures::cut;
using drawing::fixtures::DibBuilder;
using drawing::fixtures::DrawingBuilder;
using drawing::fixtures::PreviewEntry;
using drawing::fixtures::TempDirectory;
using drawing::fixtures::with_u32;
using platform::ComPtr;
using platform::testing::Bstr;
using platform::testing::Canvas;
using platform::testing::narrow;
using platform::testing::widened_bstr;

bool same_rect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::string text(const RECT& r) {
    return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " +
           std::to_string(r.right) + ", " + std::to_string(r.bottom) + ")";
}

class KelPreviewTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
        ASSERT_TRUE(module_.ready());
        ASSERT_EQ(module_.create(CLSID_KelPreview, IID_IKelPreview, preview_.put_void()), S_OK);
        ASSERT_EQ(preview_.query(view_), S_OK);
    }
    void TearDown() override {
        view_.reset();
        preview_.reset();
        EXPECT_EQ(module_.can_unload_now(), S_OK);
        CoUninitialize();
    }

    std::string drawing(const std::string& name, const Bytes& bitmap) {
        const std::string path = directory_.file(name);
        EXPECT_TRUE(DrawingBuilder().preview(bitmap).write(path));
        return path;
    }

    void put(const std::string& path) {
        Bstr name = widened_bstr(path);
        ASSERT_EQ(preview_->put_KelName(name.get()), S_OK);
    }

    HRESULT draw(Canvas& canvas, const RECTL& bounds, DWORD aspect = DVASPECT_CONTENT) {
        return view_->Draw(aspect, -1, nullptr, nullptr, nullptr, canvas.dc(), &bounds, nullptr,
                           nullptr, 0);
    }

    // What a full-canvas draw paints.
    RECT painted_after_draw() {
        Canvas canvas(40, 40, kBackground);
        EXPECT_TRUE(canvas.ready());
        EXPECT_EQ(draw(canvas, RECTL{0, 0, 40, 40}), S_OK);
        return canvas.painted();
    }

    LoadedModule module_;
    TempDirectory directory_;
    ComPtr<IKelPreview> preview_;
    ComPtr<IViewObject> view_;
};

struct Probe {
    int x;
    int y;
    uint32_t colour;
};

struct DrawCase {
    std::string name;
    Bytes bitmap;
    int canvas_width;
    int canvas_height;
    RECTL bounds;
    RECT painted;
    std::vector<Probe> probes;
};

std::vector<DrawCase> draw_cases() {
    const std::vector<Probe> square = {{20, 5, kRed}, {20, 35, kBlue}, {2, 18, kRed}};
    const RECT whole = {0, 0, 40, 40};
    return {
        {"WideIntoSquare",
         two_bands(100, 50, 24),
         300,
         300,
         {0, 0, 300, 300},
         {0, 75, 300, 225},
         {{150, 100, kRed}, {150, 200, kBlue}, {2, 77, kRed}, {297, 222, kBlue}}},
        {"WideIntoTall",
         two_bands(100, 50, 24),
         80,
         240,
         {10, 20, 60, 220},
         {10, 107, 60, 132},
         {{35, 110, kRed}, {35, 129, kBlue}}},
        {"SinglePrecisionWidth",
         two_bands(10, 10, 24),
         10,
         100,
         {0, 0, 7, 100},
         {0, 47, 6, 53},
         {{3, 48, kRed}, {3, 52, kBlue}}},
        {"TopDownDrawsUpright",
         two_bands(100, -50, 24),
         300,
         300,
         {0, 0, 300, 300},
         {0, 75, 300, 225},
         {{150, 100, kRed}, {150, 200, kBlue}}},
        {"EightBitsFullTable",
         two_bands(4, 4, 8, 256, 0, 200),
         40,
         40,
         {0, 0, 40, 40},
         whole,
         square},
        {"EightBitsSixteenUsed",
         two_bands(4, 4, 8, 16, 16, 9),
         40,
         40,
         {0, 0, 40, 40},
         whole,
         square},
        {"FourBits", two_bands(4, 4, 4, 16, 0, 5), 40, 40, {0, 0, 40, 40}, whole, square},
        {"OneBit", two_bands(4, 4, 1, 2, 0, 0), 40, 40, {0, 0, 40, 40}, whole, square},
        {"SixteenBits", two_bands(4, 4, 16), 40, 40, {0, 0, 40, 40}, whole, square},
        {"TwentyFourBits", two_bands(4, 4, 24), 40, 40, {0, 0, 40, 40}, whole, square},
        {"ThirtyTwoBits", two_bands(4, 4, 32), 40, 40, {0, 0, 40, 40}, whole, square},
        {"TopDownEightBits", two_bands(4, -4, 8, 256, 0, 7), 40, 40, {0, 0, 40, 40}, whole, square},
    };
}

class KelPreviewDrawTest : public KelPreviewTest, public ::testing::WithParamInterface<DrawCase> {};

TEST_P(KelPreviewDrawTest, PaintsThePictureAspectFitAndCentred) {
    const DrawCase& c = GetParam();
    put(drawing("case.kel", c.bitmap));
    Canvas canvas(c.canvas_width, c.canvas_height, kBackground);
    ASSERT_TRUE(canvas.ready());
    ASSERT_EQ(draw(canvas, c.bounds), S_OK);
    EXPECT_TRUE(same_rect(canvas.painted(), c.painted))
        << text(canvas.painted()) << " instead of " << text(c.painted);
    for (const Probe& probe : c.probes) {
        const uint32_t pixel = canvas.pixel(probe.x, probe.y);
        EXPECT_TRUE(near_colour(pixel, probe.colour))
            << "at " << probe.x << ", " << probe.y << ": " << std::hex << pixel;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, KelPreviewDrawTest, ::testing::ValuesIn(draw_cases()),
                         [](const ::testing::TestParamInfo<DrawCase>& param) {
                             return param.param.name;
                         });

TEST_F(KelPreviewTest, MalformedBitmapsAreNotDrawn) {
    const Bytes good = two_bands(4, 4, 8, 256, 0, 200);
    const Bytes rle = DibBuilder(4, 4, 8).compression(1).colour(kRed).bytes();
    const struct {
        const char* name;
        Bytes bitmap;
    } cases[] = {
        {"shorter than the header", cut(good, 39)},
        {"colour table past the end", cut(good, 40 + 1000)},
        {"last row past the end", cut(good, good.size() - 1)},
        {"compressed data past the end",
         with_u32(rle, 20, static_cast<uint32_t>(rle.size() - 44 + 1))},
        {"bit count 7", with_u32(good, 12, 0x00070001)},
        {"huge colours used", with_u32(good, 32, 0x40000000)},
        {"width 0", with_u32(good, 4, 0)},
        {"height 0", with_u32(good, 8, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        put(drawing("malformed.kel", c.bitmap));
        EXPECT_TRUE(same_rect(painted_after_draw(), RECT{0, 0, 0, 0}));
    }
    // The same control draws again once it is given a good bitmap.
    put(drawing("good.kel", good));
    EXPECT_TRUE(same_rect(painted_after_draw(), RECT{0, 0, 40, 40}));
}

// A host repaints often: the refusal of a picture is one trace line a drawing, however often
// it is drawn, and a drawing given again is refused (and traced) again.
TEST_F(KelPreviewTest, AnUndrawablePictureIsTracedOnceADrawing) {
    const std::string path =
        drawing("undrawable.kel", with_u32(two_bands(4, 4, 8, 256, 0, 200), 12, 0x00070001));
    platform::testing::DebugOutputCapture output;
    ASSERT_TRUE(output.ready());
    for (int load = 1; load <= 2; ++load) {
        SCOPED_TRACE(load);
        put(path);
        for (int paint = 0; paint < 3; ++paint) {
            EXPECT_TRUE(same_rect(painted_after_draw(), RECT{0, 0, 0, 0}));
        }
        const std::vector<std::string> trace = output.trace();
        ASSERT_EQ(trace.size(), static_cast<size_t>(load));
        const std::string& line = trace.back();
        EXPECT_EQ(line.rfind("tessary: kelinfo/kel_preview.cpp(", 0), 0u) << line;
        EXPECT_NE(line.find("): 0x8007000D\n"), std::string::npos) << line;
    }
}

TEST_F(KelPreviewTest, RunLengthPicturesAreDrawnAsThePictureDecoderDecodesThem) {
    // The graphics interface leaves the pixels that the codes skip as they were: on the window's
    // background, the window colour.
    const COLORREF window = GetSysColor(COLOR_WINDOW);
    const uint32_t background =
        uint32_t{GetRValue(window)} << 16 | uint32_t{GetGValue(window)} << 8 | GetBValue(window);
    for (const auto& c : drawing::fixtures::run_length_cases()) {
        SCOPED_TRACE(c.name);
        const int width = static_cast<int>(c.width);
        const int height = static_cast<int>(c.height);
        put(drawing("run-length.kel", c.block));
        Canvas canvas(width, height, background);
        ASSERT_TRUE(canvas.ready());
        ASSERT_EQ(draw(canvas, RECTL{0, 0, width, height}), S_OK);
        std::vector<uint32_t> drawn;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                drawn.push_back(canvas.pixel(x, y));
            }
        }
        const auto picture =
            drawing::PreviewPicture::open(c.block.data(), c.block.size(), background);
        ASSERT_TRUE(picture);
        std::vector<uint32_t> decoded(c.width * c.height);
        ASSERT_TRUE(picture->draw({c.width, c.height}, decoded.data(), c.width));
        for (uint32_t& pixel : decoded) {
            pixel &= 0xFFFFFF;
        }
        EXPECT_EQ(drawn, decoded);
        EXPECT_EQ(drawn, drawing::fixtures::run_length_pixels(c, background));
    }
}

TEST_F(KelPreviewTest, RunLengthPicturesTheGraphicsInterfaceRefusesAreNotDecoded) {
    const Bytes codes = drawing::fixtures::RunLengthCodes().run(4, 0).end_of_bitmap().bytes();
    const Bytes rle8 = DibBuilder(4, 4, 8).colour(kRed).run_length(codes).bytes();
    const Bytes rle4 = DibBuilder(4, 4, 4).colour(kRed).run_length(codes).bytes();
    const struct {
        const char* name;
        Bytes bitmap;
    } cases[] = {
        {"top-down", with_u32(rle8, 8, static_cast<uint32_t>(-4))},
        {"run-length 8 on 4 bits", with_u32(rle4, 16, 1)},
        {"run-length 4 on 8 bits", with_u32(rle8, 16, 2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        put(drawing("refused.kel", c.bitmap));
        EXPECT_TRUE(same_rect(painted_after_draw(), RECT{0, 0, 0, 0}));
        EXPECT_FALSE(drawing::PreviewPicture::open(c.bitmap.data(), c.bitmap.size()));
    }
    // The same codes in a bottom-up bitmap of their own bit count draw their line.
    put(drawing("drawn.kel", rle8));
    Canvas canvas(4, 4, kBackground);
    ASSERT_TRUE(canvas.ready());
    ASSERT_EQ(draw(canvas, RECTL{0, 0, 4, 4}), S_OK);
    EXPECT_TRUE(same_rect(canvas.painted(), RECT{0, 3, 4, 4})) << text(canvas.painted());
    EXPECT_TRUE(drawing::PreviewPicture::open(rle8.data(), rle8.size()));
}

TEST_F(KelPreviewTest, DrawsNothingWithoutAPicture) {
    EXPECT_TRUE(same_rect(painted_after_draw(), RECT{0, 0, 0, 0}));
    put(directory_.file("missing.kel"));
    EXPECT_TRUE(same_rect(painted_after_draw(), RECT{0, 0, 0, 0}));

    put(drawing("with.kel", solid(4, 4, kRed)));
    EXPECT_TRUE(same_rect(painted_after_draw(), RECT{0, 0, 40, 40}));
    // A drawing without a preview releases the old picture.
    const std::string without = directory_.file("without.kel");
    ASSERT_TRUE(DrawingBuilder().write(without));
    put(without);
    EXPECT_TRUE(same_rect(painted_after_draw(), RECT{0, 0, 0, 0}));

    put(drawing("again.kel", solid(4, 4, kRed)));
    ASSERT_EQ(preview_->put_KelName(nullptr), S_OK);
    EXPECT_TRUE(same_rect(painted_after_draw(), RECT{0, 0, 0, 0}));
}

class KelPreviewPathTest : public KelPreviewTest, public ::testing::WithParamInterface<PathCase> {};

TEST_P(KelPreviewPathTest, KelNameReadsThePathWholeOrNotAtAll) {
    const PathCase& c = GetParam();
    const std::wstring path = c.length ? path_of_length(directory_.path(), c.length)
                                       : (directory_.path() / c.file_name).wstring();
    ASSERT_TRUE(c.length == 0 || path.size() == c.length);
    ASSERT_TRUE(DrawingBuilder().preview(solid(4, 4, kRed)).write(std::filesystem::path(path)));
    if (c.length >= MAX_PATH) {
        const std::wstring cut = path.substr(0, MAX_PATH - 1);
        ASSERT_EQ(cut.find_last_of(L'\\'), path.find_last_of(L'\\'));  // beside the drawing
        ASSERT_TRUE(DrawingBuilder().preview(solid(4, 4, kBlue)).write(std::filesystem::path(cut)));
    }
    put(drawing("previous.kel", solid(4, 4, kBlue)));  // released by the put

    Bstr name(SysAllocString((c.quoted ? L"\"" + path + L"\"" : path).c_str()));
    ASSERT_EQ(preview_->put_KelName(name.get()), S_OK);
    Canvas canvas(40, 40, kBackground);
    ASSERT_TRUE(canvas.ready());
    ASSERT_EQ(draw(canvas, RECTL{0, 0, 40, 40}), S_OK);
    const bool drawn = !same_rect(canvas.painted(), RECT{0, 0, 0, 0});
    if (c.outcome == PathOutcome::kRead || (c.outcome == PathOutcome::kWholeOrNothing && drawn)) {
        EXPECT_TRUE(same_rect(canvas.painted(), RECT{0, 0, 40, 40})) << text(canvas.painted());
        EXPECT_TRUE(near_colour(canvas.pixel(20, 20), kRed));
    } else {
        EXPECT_FALSE(drawn) << text(canvas.painted());
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, KelPreviewPathTest, ::testing::ValuesIn(kPathCases),
                         [](const ::testing::TestParamInfo<PathCase>& param_info) {
                             return param_info.param.name;
                         });

TEST_F(KelPreviewTest, OleDrawAndAspects) {
    put(drawing("red.kel", solid(4, 4, kRed)));
    Canvas canvas(40, 40, kBackground);
    ASSERT_TRUE(canvas.ready());
    ComPtr<IUnknown> unknown;
    ASSERT_EQ(preview_.query(unknown), S_OK);
    const RECT bounds = {0, 0, 20, 40};
    ASSERT_EQ(OleDraw(unknown.get(), DVASPECT_CONTENT, canvas.dc(), &bounds), S_OK);
    EXPECT_TRUE(same_rect(canvas.painted(), RECT{0, 10, 20, 30})) << text(canvas.painted());
    EXPECT_TRUE(near_colour(canvas.pixel(10, 20), kRed));

    Canvas other(40, 40, kBackground);
    EXPECT_EQ(draw(other, RECTL{0, 0, 40, 40}, DVASPECT_OPAQUE), S_OK);
    EXPECT_EQ(draw(other, RECTL{0, 0, 40, 40}, DVASPECT_TRANSPARENT), S_OK);
    EXPECT_EQ(draw(other, RECTL{0, 0, 40, 40}, DVASPECT_THUMBNAIL), DV_E_DVASPECT);
    EXPECT_EQ(draw(other, RECTL{0, 0, 40, 40}, DVASPECT_ICON), DV_E_DVASPECT);
    // Without bounds only a windowless active control knows where it is.
    EXPECT_EQ(view_->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, other.dc(), nullptr,
                          nullptr, nullptr, 0),
              E_INVALIDARG);

    ComPtr<IViewObjectEx> view_ex;
    ASSERT_EQ(preview_.query(view_ex), S_OK);
    DWORD status = 0;
    EXPECT_EQ(view_ex->GetViewStatus(&status), S_OK);
    EXPECT_EQ(status, static_cast<DWORD>(VIEWSTATUS_OPAQUE | VIEWSTATUS_SOLIDBKGND));
    SIZEL size = {};
    EXPECT_EQ(view_ex->GetExtent(DVASPECT_CONTENT, -1, nullptr, &size), S_OK);
    EXPECT_EQ(size.cx, 5080);
    EXPECT_EQ(size.cy, 5080);
    DVEXTENTINFO info = {sizeof info, DVEXTENT_CONTENT, {0, 0}};
    EXPECT_EQ(view_ex->GetNaturalExtent(DVASPECT_CONTENT, -1, nullptr, nullptr, &info, &size),
              S_OK);
    EXPECT_EQ(size.cx, 5080);
}

// The preview reader as the control uses it.
TEST_F(KelPreviewTest, ReadsTheFirstBitmapEntryThatCanBeReadWhole) {
    const Bytes red = solid(4, 4, kRed);
    const Bytes blue = solid(4, 4, kBlue);
    const auto size_of = [](const Bytes& b) { return static_cast<uint32_t>(b.size()); };
    const std::string codes = directory_.file("codes.kel");
    ASSERT_TRUE(DrawingBuilder()
                    .image_offset(4096)
                    .preview_directory_at(4096, {PreviewEntry{1, 8192, size_of(red)},
                                                 PreviewEntry{2, 9216, size_of(blue)},
                                                 PreviewEntry{3, 8192, size_of(red)}})
                    .raw_at(8192, red)
                    .raw_at(9216, blue)
                    .write(codes));
    put(codes);
    Canvas canvas(40, 40, kBackground);
    ASSERT_EQ(draw(canvas, RECTL{0, 0, 40, 40}), S_OK);
    EXPECT_TRUE(near_colour(canvas.pixel(20, 20), kBlue));

    const std::string second = directory_.file("second.kel");
    ASSERT_TRUE(DrawingBuilder()
                    .image_offset(4096)
                    .preview_directory_at(
                        4096, {PreviewEntry{2, 8192, 100000}, PreviewEntry{2, 9216, size_of(blue)}})
                    .raw_at(8192, red)
                    .raw_at(9216, blue)
                    .write(second));
    put(second);
    Canvas second_canvas(40, 40, kBackground);
    ASSERT_EQ(draw(second_canvas, RECTL{0, 0, 40, 40}), S_OK);
    EXPECT_TRUE(near_colour(second_canvas.pixel(20, 20), kBlue));

    const std::string empty = directory_.file("empty.kel");
    ASSERT_TRUE(DrawingBuilder()
                    .image_offset(4096)
                    .preview_directory_at(4096, {PreviewEntry{2, 9216, size_of(blue)}}, 0)
                    .raw_at(9216, blue)
                    .write(empty));
    put(empty);
    EXPECT_TRUE(same_rect(painted_after_draw(), RECT{0, 0, 0, 0}));
}

TEST_F(KelPreviewTest, ADrawingHeldOpenWithoutSharingCannotBeRead) {
    const std::string path = drawing("held.kel", solid(4, 4, kRed));
    platform::testing::FileHandle held(
        CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held.valid());
    put(path);
    EXPECT_TRUE(same_rect(painted_after_draw(), RECT{0, 0, 0, 0}));
    held.reset();
    put(path);
    EXPECT_TRUE(same_rect(painted_after_draw(), RECT{0, 0, 40, 40}));
}

Bytes stream_bytes(IStream* stream) {
    HGLOBAL memory = nullptr;
    EXPECT_EQ(GetHGlobalFromStream(stream, &memory), S_OK);
    STATSTG stat = {};
    EXPECT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
    const auto* data = static_cast<const uint8_t*>(GlobalLock(memory));
    Bytes bytes(data, data + stat.cbSize.QuadPart);
    GlobalUnlock(memory);
    return bytes;
}

ComPtr<IStream> stream_of(const Bytes& bytes) {
    ComPtr<IStream> stream;
    EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.put()), S_OK);
    ULONG written = 0;
    EXPECT_EQ(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written), S_OK);
    const LARGE_INTEGER start = {};
    EXPECT_EQ(stream->Seek(start, STREAM_SEEK_SET, nullptr), S_OK);
    return stream;
}

Bytes words(std::initializer_list<uint32_t> values) {
    Bytes bytes;
    for (uint32_t value : values) {
        drawing::fixtures::append_u32le(bytes, value);
    }
    return bytes;
}

TEST_F(KelPreviewTest, PersistsTheExtentInTwelveBytes) {
    ComPtr<IPersistStreamInit> persist;
    ASSERT_EQ(preview_.query(persist), S_OK);
    ComPtr<IOleObject> object;
    ASSERT_EQ(preview_.query(object), S_OK);
    EXPECT_EQ(persist->InitNew(), S_OK);
    EXPECT_EQ(persist->IsDirty(), S_FALSE);
    ULARGE_INTEGER size_max = {};
    EXPECT_EQ(persist->GetSizeMax(&size_max), E_NOTIMPL);
    CLSID clsid = {};
    EXPECT_EQ(persist->GetClassID(&clsid), S_OK);
    EXPECT_TRUE(IsEqualCLSID(clsid, CLSID_KelPreview));

    ComPtr<IStream> saved;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, saved.put()), S_OK);
    ASSERT_EQ(persist->Save(saved.get(), TRUE), S_OK);
    EXPECT_EQ(stream_bytes(saved.get()), words({768, 5080, 5080}));

    SIZEL extent = {1000, 2000};
    ASSERT_EQ(object->SetExtent(DVASPECT_CONTENT, &extent), S_OK);
    EXPECT_EQ(persist->IsDirty(), S_OK);

    ComPtr<IStream> later = stream_of(words({769, 1, 2}));
    EXPECT_EQ(persist->Load(later.get()), E_FAIL);
    ComPtr<IStream> short_stream = stream_of(words({768, 3}));
    EXPECT_TRUE(FAILED(persist->Load(short_stream.get())));
    SIZEL read = {};
    ASSERT_EQ(object->GetExtent(DVASPECT_CONTENT, &read), S_OK);
    EXPECT_EQ(read.cx, 1000);
    EXPECT_EQ(read.cy, 2000);
    EXPECT_EQ(persist->IsDirty(), S_OK);

    ComPtr<IStream> older = stream_of(words({0x0200, 1234, 5678}));
    ASSERT_EQ(persist->Load(older.get()), S_OK);
    ASSERT_EQ(object->GetExtent(DVASPECT_CONTENT, &read), S_OK);
    EXPECT_EQ(read.cx, 1234);
    EXPECT_EQ(read.cy, 5678);
    EXPECT_EQ(persist->IsDirty(), S_FALSE);

    // The picture is not persisted: a restored control shows nothing until KelName is put.
    put(drawing("red.kel", solid(4, 4, kRed)));
    ComPtr<IStream> again;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, again.put()), S_OK);
    ASSERT_EQ(persist->Save(again.get(), FALSE), S_OK);
    EXPECT_EQ(stream_bytes(again.get()), words({768, 1234, 5678}));
}

TEST_F(KelPreviewTest, InterfaceMap) {
    const IID* const answered[] = {
        &IID_IKelPreview,       &IID_IDispatch,     &IID_IViewObjectEx,
        &IID_IViewObject2,      &IID_IViewObject,   &IID_IOleInPlaceObjectWindowless,
        &IID_IOleInPlaceObject, &IID_IOleWindow,    &IID_IOleInPlaceActiveObject,
        &IID_IOleControl,       &IID_IOleObject,    &IID_IPersistStreamInit,
        &IID_IPersist,          &IID_IObjectSafety,
    };
    ComPtr<IUnknown> identity;
    ASSERT_EQ(preview_.query(identity), S_OK);
    for (const IID* iid : answered) {
        ComPtr<IUnknown> found;
        ASSERT_EQ(preview_->QueryInterface(*iid, found.put_void()), S_OK)
            << narrow(guid_text(*iid).c_str());
        ComPtr<IUnknown> back;
        ASSERT_EQ(found.query(back), S_OK);
        EXPECT_EQ(back.get(), identity.get());
    }
    const IID* const refused[] = {
        &IID_ISupportErrorInfo,     &IID_IConnectionPointContainer,
        &IID_IPersistPropertyBag,   &IID_IPersistStorage,
        &IID_IDataObject,           &IID_IQuickActivate,
        &IID_ISpecifyPropertyPages, &IID_IProvideClassInfo,
        &IID_IPersistStream,
    };
    for (const IID* iid : refused) {
        ComPtr<IUnknown> found;
        EXPECT_EQ(preview_->QueryInterface(*iid, found.put_void()), E_NOINTERFACE)
            << narrow(guid_text(*iid).c_str());
    }
}

TEST_F(KelPreviewTest, ObjectSafety) {
    ComPtr<IObjectSafety> safety;
    ASSERT_EQ(preview_.query(safety), S_OK);
    DWORD supported = 0;
    DWORD enabled = 0;
    EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled), S_OK);
    EXPECT_EQ(supported, static_cast<DWORD>(INTERFACESAFE_FOR_UNTRUSTED_CALLER));
    EXPECT_EQ(enabled, 0u);
    EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IDispatch, 3, 3), E_FAIL);
    EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IViewObject, 1, 1), S_OK);
    EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IOleObject, &supported, &enabled), S_OK);
    EXPECT_EQ(enabled, 1u);
    EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IDataObject, 1, 1), E_NOINTERFACE);
    EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IDataObject, &supported, &enabled),
              E_NOINTERFACE);
    EXPECT_EQ(supported, 0u);
    EXPECT_EQ(enabled, 0u);
}

}  // namespace

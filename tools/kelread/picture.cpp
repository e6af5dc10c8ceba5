#include "tools/kelread/picture.h"

#include "drawing/picture.h"

namespace kelread {
namespace {

// Beyond this a side makes a PNG that no viewer opens comfortably.
constexpr uint32_t kMaxSide = 16384;

}  // namespace

std::optional<RgbPicture> decode_preview(const drawing::PreviewBitmap& preview) {
    const std::optional<drawing::PreviewPicture> source = drawing::PreviewPicture::open(preview);
    if (!source || source->width() > kMaxSide || source->height() > kMaxSide) {
        return std::nullopt;
    }
    RgbPicture picture;
    picture.width = source->width();
    picture.height = source->height();
    picture.rgb.resize(size_t{picture.width} * picture.height * 3);
    if (!source->draw_rgb({picture.width, picture.height}, picture.rgb.data())) {
        return std::nullopt;
    }
    return picture;
}

}  // namespace kelread

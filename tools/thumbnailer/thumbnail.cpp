#include "tools/thumbnailer/thumbnail.h"

#include "drawing/picture.h"

namespace thumbnailer {

std::optional<Picture> make_thumbnail(const uint8_t* block, size_t size, uint32_t limit) {
    if (limit < kMinSize || limit > kMaxSize) {
        return std::nullopt;
    }
    const std::optional<drawing::PreviewPicture> source =
        drawing::PreviewPicture::open(block, size);
    if (!source) {
        return std::nullopt;
    }
    // A picture larger than the limit takes the size the control draws it at in a limit-sided
    // square; one that fits already keeps its own.
    drawing::PictureSize fitted{source->width(), source->height()};
    if (fitted.width > limit || fitted.height > limit) {
        fitted = source->fit({limit, limit});
    }
    Picture picture;
    picture.width = fitted.width;
    picture.height = fitted.height;
    picture.rgb.resize(size_t{fitted.width} * fitted.height * 3);
    if (!source->draw_rgb(fitted, picture.rgb.data())) {
        return std::nullopt;
    }
    return picture;
}

}  // namespace thumbnailer

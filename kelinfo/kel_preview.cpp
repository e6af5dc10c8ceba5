#include "kel_preview.h"

#include <objsafe.h>

#include "drawing/preview.h"
#include "drawing/preview_plan.h"
#include "platform/result.h"
#include "platform/text.h"

namespace {

// The property map: the extent, "_cx" then "_cy", each an unsigned 4-byte word.
const platform::ControlField kPersistedProperties[] = {
    platform::ControlField::kExtentWidth,
    platform::ControlField::kExtentHeight,
};

const platform::ControlClass kPreviewClass = {
    &CLSID_KelPreview,
    VIEWSTATUS_OPAQUE | VIEWSTATUS_SOLIDBKGND,
    kPersistedProperties,
    sizeof kPersistedProperties / sizeof kPersistedProperties[0],
};

}  // namespace

KelPreview::KelPreview() : platform::Control(kPreviewClass) {}

platform::InterfaceMap KelPreview::interfaces() {
    using platform::interface_entry;
    static const platform::InterfaceEntry entries[] = {
        interface_entry<KelPreview, IKelPreview>(),
        interface_entry<KelPreview, IDispatch, IKelPreview>(),
        interface_entry<KelPreview, IViewObjectEx>(),
        interface_entry<KelPreview, IViewObject2, IViewObjectEx>(),
        interface_entry<KelPreview, IViewObject, IViewObjectEx>(),
        interface_entry<KelPreview, IOleInPlaceObjectWindowless>(),
        interface_entry<KelPreview, IOleInPlaceObject, IOleInPlaceObjectWindowless>(),
        interface_entry<KelPreview, IOleWindow, IOleInPlaceObjectWindowless>(),
        interface_entry<KelPreview, IOleInPlaceActiveObject>(),
        interface_entry<KelPreview, IOleControl>(),
        interface_entry<KelPreview, IOleObject>(),
        interface_entry<KelPreview, IPersistStreamInit>(),
        interface_entry<KelPreview, IPersist, IPersistStreamInit>(),
        interface_entry<KelPreview, IObjectSafety>(),
    };
    return platform::interface_map<KelPreview>(entries);
}

STDMETHODIMP KelPreview::put_KelName(BSTR path) {
    preview_.reset();
    refusal_traced_ = false;
    // A null BSTR, or a path the conversion refuses, reads as no drawing at all.
    const platform::AnsiText ansi_path = platform::to_ansi(path);
    preview_ = drawing::read_preview_bitmap(ansi_path.get());
    return S_OK;
}

HRESULT KelPreview::on_draw_advanced(const platform::DrawDescription& description) {
    if (!preview_) {
        return S_OK;
    }
    const RECT& bounds = description.bounds;
    const drawing::PreviewPlan plan = drawing::plan_preview(
        preview_->bytes.get(), preview_->size,
        drawing::PlanBounds{bounds.left, bounds.top, bounds.right, bounds.bottom});
    if (!plan.draw) {
        // The plan refuses a block that is no bitmap drawable within its own bytes.
        if (!refusal_traced_) {
            refusal_traced_ = true;
            TRACED(platform::hresult_from_error(ERROR_INVALID_DATA));
        }
        return S_OK;
    }
    const uint8_t* block = preview_->bytes.get();
    SetStretchBltMode(description.dc, BLACKONWHITE);
    // The source is the whole picture with its height made positive: a top-down bitmap handed
    // over with its negative stored height would be mirrored out of its own rectangle.
    StretchDIBits(description.dc, plan.x, plan.y, plan.width, plan.height, 0, 0, plan.source_width,
                  plan.source_height, block + plan.bits_offset,
                  reinterpret_cast<const BITMAPINFO*>(block), DIB_RGB_COLORS, SRCCOPY);
    return S_OK;
}

#include "preview_handler.h"

#include <new>

#include "platform/result.h"

KelPreviewHandler::KelPreviewHandler() = default;

KelPreviewHandler::~KelPreviewHandler() = default;

platform::InterfaceMap KelPreviewHandler::interfaces() {
    static const platform::InterfaceEntry entries[] = {
        platform::interface_entry<KelPreviewHandler, IInitializeWithStream>(),
        platform::interface_entry<KelPreviewHandler, IPreviewHandler>(),
        platform::interface_entry<KelPreviewHandler, IObjectWithSite>(),
        platform::interface_entry<KelPreviewHandler, IOleWindow>(),
        platform::interface_entry<KelPreviewHandler, IPreviewHandlerVisuals>(),
    };
    return platform::interface_map<KelPreviewHandler>(entries);
}

STDMETHODIMP KelPreviewHandler::SetWindow(HWND parent, const RECT* rect) {
    RETURN_HR_IF(E_INVALIDARG, !rect);
    parent_ = parent;
    rect_ = *rect;
    if (pane_) {
        pane_->set_parent(parent_, rect_);
    }
    return S_OK;
}

STDMETHODIMP KelPreviewHandler::SetRect(const RECT* rect) {
    RETURN_HR_IF(E_INVALIDARG, !rect);
    rect_ = *rect;
    if (pane_) {
        pane_->set_rect(rect_);
    }
    return S_OK;
}

STDMETHODIMP KelPreviewHandler::DoPreview() {
    RETURN_HR_IF(E_FAIL, !parent_);
    if (!stream()) {
        // Shown again without a new Initialize: the drawing that was read, as it was read.
        RETURN_HR_IF(E_FAIL, !pane_);
        if (pane_->window()) {
            pane_->set_parent(parent_, rect_);
            return S_OK;
        }
        return pane_->create_window(parent_, rect_);
    }
    pane_.reset();
    std::unique_ptr<PreviewPane> pane(new (std::nothrow) PreviewPane);
    RETURN_IF_NULL_ALLOC(pane);
    // The pane keeps what it shows: the stream, and with it the file, is let go at once, so
    // that the drawing can be renamed, deleted or saved while it is shown.
    const HRESULT loaded = pane->load(stream());
    release_stream();
    RETURN_IF_FAILED(loaded);
    pane->set_visuals(visuals_);
    RETURN_IF_FAILED(pane->create_window(parent_, rect_));
    pane_ = std::move(pane);
    return S_OK;
}

STDMETHODIMP KelPreviewHandler::Unload() {
    pane_.reset();
    release_stream();
    return S_OK;
}

STDMETHODIMP KelPreviewHandler::SetFocus() {
    if (!pane_) {
        return S_FALSE;
    }
    ::SetFocus(pane_->window());
    return S_OK;
}

STDMETHODIMP KelPreviewHandler::QueryFocus(HWND* focus) {
    RETURN_HR_IF(E_INVALIDARG, !focus);
    *focus = GetFocus();
    RETURN_LAST_ERROR_IF(!*focus);
    return S_OK;
}

STDMETHODIMP KelPreviewHandler::TranslateAccelerator(MSG* message) {
    RETURN_HR_IF(E_INVALIDARG, !message);
    if (pane_ && pane_->handle_key(*message)) {
        return S_OK;
    }
    if (!frame_) {
        return S_FALSE;
    }
    return frame_->TranslateAccelerator(message);
}

STDMETHODIMP KelPreviewHandler::SetSite(IUnknown* site) {
    frame_.reset();
    site_ = platform::ComPtr<IUnknown>(site);
    if (site_) {
        // A host without a frame has no accelerators of its own to take keys.
        site_.query(frame_);
    }
    return S_OK;
}

STDMETHODIMP KelPreviewHandler::GetSite(REFIID iid, void** site) {
    RETURN_HR_IF(E_POINTER, !site);
    *site = nullptr;
    RETURN_HR_IF(E_FAIL, !site_);
    return site_->QueryInterface(iid, site);
}

STDMETHODIMP KelPreviewHandler::GetWindow(HWND* window) {
    RETURN_HR_IF(E_INVALIDARG, !window);
    *window = pane_ ? pane_->window() : nullptr;
    return *window ? S_OK : E_FAIL;
}

STDMETHODIMP KelPreviewHandler::ContextSensitiveHelp(BOOL) {
    return E_NOTIMPL;
}

STDMETHODIMP KelPreviewHandler::SetBackgroundColor(COLORREF color) {
    visuals_.background = color;
    visuals_.has_background = true;
    apply_visuals();
    return S_OK;
}

STDMETHODIMP KelPreviewHandler::SetFont(const LOGFONTW* font) {
    RETURN_HR_IF(E_INVALIDARG, !font);
    visuals_.font = *font;
    visuals_.has_font = true;
    apply_visuals();
    return S_OK;
}

STDMETHODIMP KelPreviewHandler::SetTextColor(COLORREF color) {
    visuals_.text = color;
    visuals_.has_text = true;
    apply_visuals();
    return S_OK;
}

void KelPreviewHandler::apply_visuals() {
    if (pane_) {
        pane_->set_visuals(visuals_);
    }
}

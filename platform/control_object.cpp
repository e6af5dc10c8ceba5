// The view, the OLE object and in-place activation: the interfaces a host drives a control
// through, and the state machine from loaded through in-place active to UI-active and back.
#include "platform/control.h"

#include "platform/result.h"

namespace platform {
namespace {

bool verb_activates_ui(LONG verb) {
    return verb == OLEIVERB_PRIMARY || verb == OLEIVERB_SHOW || verb == OLEIVERB_UIACTIVATE;
}

}  // namespace

Control::Control(const ControlClass& control_class) : class_(control_class) {}

Control::~Control() {
    destroy_window();
}

HRESULT Control::on_draw_advanced(const DrawDescription&) {
    return S_OK;
}

// IOleWindow

STDMETHODIMP Control::GetWindow(HWND* window) {
    RETURN_HR_IF(E_POINTER, !window);
    *window = window_;
    return window_ ? S_OK : E_FAIL;
}

STDMETHODIMP Control::ContextSensitiveHelp(BOOL) {
    return E_NOTIMPL;
}

// IViewObjectEx

STDMETHODIMP Control::Draw(DWORD aspect, LONG, void*, DVTARGETDEVICE*, HDC, HDC dc, LPCRECTL bounds,
                           LPCRECTL, BOOL(STDMETHODCALLTYPE*)(ULONG_PTR), ULONG_PTR) {
    RETURN_HR_IF(DV_E_DVASPECT, aspect != DVASPECT_CONTENT && aspect != DVASPECT_OPAQUE &&
                                    aspect != DVASPECT_TRANSPARENT);
    DrawDescription description;
    if (bounds) {
        description.bounds = RECT{bounds->left, bounds->top, bounds->right, bounds->bottom};
    } else if (in_place_active_ && windowless_) {
        // A windowless control draws where its site placed it.
        description.bounds = position_;
    } else {
        return TRACED(E_INVALIDARG);
    }
    description.dc = dc;
    return on_draw_advanced(description);
}

STDMETHODIMP Control::GetColorSet(DWORD, LONG, void*, DVTARGETDEVICE*, HDC, LOGPALETTE** colours) {
    if (colours) {
        *colours = nullptr;
    }
    return E_NOTIMPL;
}

STDMETHODIMP Control::Freeze(DWORD, LONG, void*, DWORD*) {
    return E_NOTIMPL;
}

STDMETHODIMP Control::Unfreeze(DWORD) {
    return E_NOTIMPL;
}

STDMETHODIMP Control::SetAdvise(DWORD aspects, DWORD flags, IAdviseSink* sink) {
    view_sink_ = ComPtr<IAdviseSink>(sink);
    view_aspects_ = aspects;
    view_advise_flags_ = flags;
    return S_OK;
}

STDMETHODIMP Control::GetAdvise(DWORD* aspects, DWORD* flags, IAdviseSink** sink) {
    if (aspects) {
        *aspects = view_aspects_;
    }
    if (flags) {
        *flags = view_advise_flags_;
    }
    if (sink) {
        *sink = view_sink_.get();
        if (*sink) {
            (*sink)->AddRef();
        }
    }
    return S_OK;
}

STDMETHODIMP Control::GetExtent(DWORD, LONG, DVTARGETDEVICE*, LPSIZEL size) {
    RETURN_HR_IF(E_POINTER, !size);
    *size = extent_;
    return S_OK;
}

STDMETHODIMP Control::GetRect(DWORD, LPRECTL) {
    return E_NOTIMPL;
}

STDMETHODIMP Control::GetViewStatus(DWORD* status) {
    RETURN_HR_IF(E_POINTER, !status);
    *status = class_.view_status;
    return S_OK;
}

STDMETHODIMP Control::QueryHitPoint(DWORD aspect, LPCRECT bounds, POINT point, LONG, DWORD* hit) {
    RETURN_HR_IF(E_POINTER, !bounds || !hit);
    RETURN_HR_IF(E_FAIL, aspect != DVASPECT_CONTENT);
    *hit = PtInRect(bounds, point) ? HITRESULT_HIT : HITRESULT_OUTSIDE;
    return S_OK;
}

STDMETHODIMP Control::QueryHitRect(DWORD aspect, LPCRECT bounds, LPCRECT rect, LONG, DWORD* hit) {
    RETURN_HR_IF(E_POINTER, !bounds || !rect || !hit);
    RETURN_HR_IF(E_FAIL, aspect != DVASPECT_CONTENT);
    RECT common;
    *hit = IntersectRect(&common, bounds, rect) ? HITRESULT_HIT : HITRESULT_OUTSIDE;
    return S_OK;
}

STDMETHODIMP Control::GetNaturalExtent(DWORD aspect, LONG, DVTARGETDEVICE*, HDC,
                                       DVEXTENTINFO* extent_info, LPSIZEL size) {
    RETURN_HR_IF(E_POINTER, !size);
    if (aspect != DVASPECT_CONTENT || !extent_info ||
        extent_info->dwExtentMode != DVEXTENT_CONTENT) {
        return E_NOTIMPL;
    }
    *size = SIZEL{kDefaultExtent, kDefaultExtent};
    return S_OK;
}

// IOleInPlaceObjectWindowless

STDMETHODIMP Control::InPlaceDeactivate() {
    if (!in_place_active_) {
        return S_OK;
    }
    // The site may drop its last reference to the control while it is told.
    ComPtr<IOleObject> self(as_ole_object());
    UIDeactivate();
    in_place_active_ = false;
    destroy_window();
    if (in_place_site_ex_) {
        in_place_site_ex_->OnInPlaceDeactivateEx(TRUE);
    } else if (in_place_site_) {
        in_place_site_->OnInPlaceDeactivate();
    }
    return S_OK;
}

STDMETHODIMP Control::UIDeactivate() {
    if (!ui_active_) {
        return S_OK;
    }
    ui_active_ = false;
    if (!in_place_site_) {
        return S_OK;
    }
    ComPtr<IOleObject> self(as_ole_object());
    ComPtr<IOleInPlaceFrame> frame;
    ComPtr<IOleInPlaceUIWindow> document;
    RECT position = {};
    RECT clip = {};
    OLEINPLACEFRAMEINFO frame_info = {};
    frame_info.cb = sizeof frame_info;
    if (SUCCEEDED(in_place_site_->GetWindowContext(frame.put(), document.put(), &position, &clip,
                                                   &frame_info))) {
        if (document) {
            document->SetActiveObject(nullptr, nullptr);
        }
        if (frame) {
            frame->SetActiveObject(nullptr, nullptr);
        }
    }
    in_place_site_->OnUIDeactivate(FALSE);
    return S_OK;
}

STDMETHODIMP Control::SetObjectRects(LPCRECT position, LPCRECT clip) {
    RETURN_HR_IF(E_POINTER, !position);
    position_ = *position;
    place_window(*position, clip);
    return S_OK;
}

STDMETHODIMP Control::ReactivateAndUndo() {
    return E_NOTIMPL;
}

STDMETHODIMP Control::OnWindowMessage(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result) {
    RETURN_HR_IF(E_POINTER, !result);
    LRESULT answer = 0;
    const bool handled = process_window_message(nullptr, message, wparam, lparam, answer);
    *result = answer;
    // S_FALSE lets the site run its default processing.
    return handled ? S_OK : S_FALSE;
}

STDMETHODIMP Control::GetDropTarget(IDropTarget** target) {
    if (target) {
        *target = nullptr;
    }
    return E_NOTIMPL;
}

// IOleInPlaceActiveObject

STDMETHODIMP Control::TranslateAccelerator(LPMSG) {
    return S_FALSE;
}

STDMETHODIMP Control::OnFrameWindowActivate(BOOL) {
    return S_OK;
}

STDMETHODIMP Control::OnDocWindowActivate(BOOL) {
    return S_OK;
}

STDMETHODIMP Control::ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL) {
    return S_OK;
}

STDMETHODIMP Control::EnableModeless(BOOL) {
    return S_OK;
}

// IOleControl

STDMETHODIMP Control::GetControlInfo(CONTROLINFO*) {
    return E_NOTIMPL;
}

STDMETHODIMP Control::OnMnemonic(MSG*) {
    return E_NOTIMPL;
}

STDMETHODIMP Control::OnAmbientPropertyChange(DISPID) {
    return S_OK;
}

// The control fires no events, so there is nothing to hold back.
STDMETHODIMP Control::FreezeEvents(BOOL) {
    return S_OK;
}

// IOleObject

STDMETHODIMP Control::SetClientSite(IOleClientSite* site) {
    release_sites();
    client_site_ = ComPtr<IOleClientSite>(site);
    if (site) {
        client_site_.query(ambient_);
    }
    return S_OK;
}

STDMETHODIMP Control::GetClientSite(IOleClientSite** site) {
    RETURN_HR_IF(E_POINTER, !site);
    *site = client_site_.get();
    if (*site) {
        (*site)->AddRef();
    }
    return S_OK;
}

STDMETHODIMP Control::SetHostNames(LPCOLESTR, LPCOLESTR) {
    return S_OK;
}

STDMETHODIMP Control::Close(DWORD save_option) {
    ComPtr<IOleObject> self(as_ole_object());
    InPlaceDeactivate();
    destroy_window();
    if (dirty_ && client_site_ &&
        (save_option == OLECLOSE_SAVEIFDIRTY || save_option == OLECLOSE_PROMPTSAVE)) {
        client_site_->SaveObject();
    }
    in_place_site_windowless_.reset();
    in_place_site_ex_.reset();
    in_place_site_.reset();
    site_negotiated_ = false;
    windowless_ = false;
    view_sink_.reset();
    if (ole_advise_holder_) {
        ole_advise_holder_->SendOnClose();
    }
    return S_OK;
}

STDMETHODIMP Control::SetMoniker(DWORD, IMoniker*) {
    return E_NOTIMPL;
}

STDMETHODIMP Control::GetMoniker(DWORD, DWORD, IMoniker** moniker) {
    if (moniker) {
        *moniker = nullptr;
    }
    return E_NOTIMPL;
}

STDMETHODIMP Control::InitFromData(IDataObject*, BOOL, DWORD) {
    return E_NOTIMPL;
}

STDMETHODIMP Control::GetClipboardData(DWORD, IDataObject** data) {
    if (data) {
        *data = nullptr;
    }
    return E_NOTIMPL;
}

STDMETHODIMP Control::DoVerb(LONG verb, LPMSG, IOleClientSite*, LONG, HWND, LPCRECT position) {
    ComPtr<IOleObject> self(as_ole_object());
    switch (verb) {
        case OLEIVERB_PRIMARY:
        case OLEIVERB_SHOW:
        case OLEIVERB_UIACTIVATE:
        case OLEIVERB_INPLACEACTIVATE:
            return in_place_activate(verb, position);
        case OLEIVERB_HIDE:
            UIDeactivate();
            if (window_) {
                ShowWindow(window_, SW_HIDE);
            }
            return S_OK;
        case OLEIVERB_OPEN:
        case OLEIVERB_DISCARDUNDOSTATE:
            return S_OK;
        default:
            break;
    }
    if (verb > 0) {
        // A verb the object does not know is taken as its primary verb, and said so.
        const HRESULT hr = in_place_activate(OLEIVERB_PRIMARY, position);
        return FAILED(hr) ? hr : OLEOBJ_S_INVALIDVERB;
    }
    // OLEIVERB_PROPERTIES among them: the control has no property pages.
    return E_NOTIMPL;
}

STDMETHODIMP Control::EnumVerbs(IEnumOLEVERB** verbs) {
    RETURN_HR_IF(E_POINTER, !verbs);
    *verbs = nullptr;
    return OleRegEnumVerbs(*class_.clsid, verbs);
}

STDMETHODIMP Control::Update() {
    return S_OK;
}

STDMETHODIMP Control::IsUpToDate() {
    return S_OK;
}

STDMETHODIMP Control::GetUserClassID(CLSID* clsid) {
    RETURN_HR_IF(E_POINTER, !clsid);
    *clsid = *class_.clsid;
    return S_OK;
}

STDMETHODIMP Control::GetUserType(DWORD form, LPOLESTR* type) {
    RETURN_HR_IF(E_POINTER, !type);
    *type = nullptr;
    return OleRegGetUserType(*class_.clsid, form, type);
}

STDMETHODIMP Control::SetExtent(DWORD aspect, SIZEL* size) {
    RETURN_HR_IF(E_FAIL, aspect != DVASPECT_CONTENT);
    RETURN_HR_IF(E_POINTER, !size);
    if (size->cx != extent_.cx || size->cy != extent_.cy) {
        dirty_ = true;
    }
    extent_ = *size;
    return S_OK;
}

STDMETHODIMP Control::GetExtent(DWORD aspect, SIZEL* size) {
    RETURN_HR_IF(E_FAIL, aspect != DVASPECT_CONTENT);
    RETURN_HR_IF(E_POINTER, !size);
    *size = extent_;
    return S_OK;
}

STDMETHODIMP Control::Advise(IAdviseSink* sink, DWORD* connection) {
    RETURN_HR_IF(E_POINTER, !connection);
    *connection = 0;
    if (!ole_advise_holder_) {
        RETURN_IF_FAILED(CreateOleAdviseHolder(ole_advise_holder_.put()));
    }
    return ole_advise_holder_->Advise(sink, connection);
}

STDMETHODIMP Control::Unadvise(DWORD connection) {
    RETURN_HR_IF(OLE_E_NOCONNECTION, !ole_advise_holder_);
    return ole_advise_holder_->Unadvise(connection);
}

STDMETHODIMP Control::EnumAdvise(IEnumSTATDATA** advises) {
    RETURN_HR_IF(E_POINTER, !advises);
    *advises = nullptr;
    RETURN_HR_IF(E_FAIL, !ole_advise_holder_);
    return ole_advise_holder_->EnumAdvise(advises);
}

STDMETHODIMP Control::GetMiscStatus(DWORD aspect, DWORD* status) {
    RETURN_HR_IF(E_POINTER, !status);
    *status = 0;
    return OleRegGetMiscStatus(*class_.clsid, aspect, status);
}

STDMETHODIMP Control::SetColorScheme(LOGPALETTE*) {
    return E_NOTIMPL;
}

// Activation

void Control::release_sites() {
    in_place_site_windowless_.reset();
    in_place_site_ex_.reset();
    in_place_site_.reset();
    ambient_.reset();
    client_site_.reset();
    site_negotiated_ = false;
}

HRESULT Control::negotiate_site() {
    if (site_negotiated_) {
        return in_place_site_ ? S_OK : E_FAIL;
    }
    windowless_ = false;
    if (SUCCEEDED(client_site_.query(in_place_site_windowless_))) {
        windowless_ = in_place_site_windowless_->CanWindowlessActivate() == S_OK;
    }
    client_site_.query(in_place_site_ex_);
    RETURN_HR_IF(E_FAIL, FAILED(client_site_.query(in_place_site_)));
    site_negotiated_ = true;
    return S_OK;
}

HRESULT Control::in_place_activate(LONG verb, const RECT* position) {
    if (!client_site_) {
        return S_OK;
    }
    if (position) {
        position_ = *position;
    }
    RETURN_IF_FAILED(negotiate_site());
    if (!in_place_active_) {
        BOOL no_redraw = FALSE;
        if (windowless_) {
            RETURN_IF_FAILED(
                in_place_site_windowless_->OnInPlaceActivateEx(&no_redraw, ACTIVATE_WINDOWLESS));
        } else if (in_place_site_ex_) {
            RETURN_IF_FAILED(in_place_site_ex_->OnInPlaceActivateEx(&no_redraw, 0));
        } else {
            const HRESULT can = in_place_site_->CanInPlaceActivate();
            if (can != S_OK) {
                return FAILED(can) ? can : E_FAIL;
            }
            RETURN_IF_FAILED(in_place_site_->OnInPlaceActivate());
        }
        in_place_active_ = true;
    }

    ComPtr<IOleInPlaceFrame> frame;
    ComPtr<IOleInPlaceUIWindow> document;
    HWND parent = nullptr;
    if (in_place_site_->GetWindow(&parent) == S_OK) {
        RECT placed = position_;
        RECT clip = position_;
        OLEINPLACEFRAMEINFO frame_info = {};
        frame_info.cb = sizeof frame_info;
        if (FAILED(in_place_site_->GetWindowContext(frame.put(), document.put(), &placed, &clip,
                                                    &frame_info))) {
            placed = position_;
            clip = position_;
        }
        if (!windowless_) {
            if (window_) {
                ShowWindow(window_, SW_SHOW);
            } else {
                RETURN_IF_FAILED(create_window(parent, placed));
            }
        }
        SetObjectRects(&placed, &clip);
    }

    if (verb_activates_ui(verb) && !ui_active_) {
        ui_active_ = true;
        const HRESULT hr = in_place_site_->OnUIActivate();
        if (FAILED(hr)) {
            ui_active_ = false;
            return hr;
        }
        set_control_focus();
        IOleInPlaceActiveObject* active = this;
        if (frame) {
            frame->SetActiveObject(active, nullptr);
            frame->SetBorderSpace(nullptr);
        }
        if (document) {
            document->SetActiveObject(active, nullptr);
            document->SetBorderSpace(nullptr);
        }
    }
    client_site_->ShowObject();
    return S_OK;
}

}  // namespace platform

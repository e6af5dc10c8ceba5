#include "platform/control.h"

#include <olectl.h>

#include "platform/module.h"
#include "platform/result.h"

namespace platform {
namespace {

// Notifications a parent reflects back to the child control that sent them, as OCM_BASE (0x2000)
// plus the plain message. The control has no use of its own for them and lets the default
// procedure answer each as the plain message.
constexpr UINT kReflectionBase = 0x2000;
constexpr UINT kReflectedMessages[] = {
    0x202B, 0x202C, 0x202D, 0x202E, 0x202F, 0x2039, 0x204E, 0x2111, 0x2114,
    0x2115, 0x2132, 0x2133, 0x2134, 0x2135, 0x2136, 0x2137, 0x2138, 0x2210,
};

bool is_reflected(UINT message) {
    for (UINT reflected : kReflectedMessages) {
        if (reflected == message) {
            return true;
        }
    }
    return false;
}

// The window class of this module's controls; 0 until the first window is made.
volatile LONG control_class_atom = 0;

// "Tessary:" and the module's load address, so that two modules in one process never share a
// class whose procedure lives in only one of them.
void window_class_name(HINSTANCE instance, wchar_t (&name)[24]) {
    static const wchar_t kPrefix[] = L"Tessary:";
    static const wchar_t kHex[] = L"0123456789ABCDEF";
    size_t at = 0;
    for (; kPrefix[at] != L'\0'; ++at) {
        name[at] = kPrefix[at];
    }
    auto address = reinterpret_cast<UINT_PTR>(instance);
    for (int shift = static_cast<int>(sizeof address * 8) - 4; shift >= 0; shift -= 4) {
        name[at++] = kHex[(address >> shift) & 0xF];
    }
    name[at] = L'\0';
}

// The class goes when the module is unloaded, or a later load would find the old procedure.
void unregister_control_window_class(HINSTANCE instance) {
    if (InterlockedExchange(&control_class_atom, 0) == 0) {
        return;
    }
    wchar_t name[24];
    window_class_name(instance, name);
    UnregisterClassW(name, instance);
}

bool register_window_class(HINSTANCE instance, const wchar_t* name, WNDPROC procedure) {
    if (InterlockedCompareExchange(&control_class_atom, 0, 0) != 0) {
        return true;
    }
    if (!module().at_unload(&unregister_control_window_class)) {
        return false;
    }
    WNDCLASSEXW window_class = {};
    window_class.cbSize = sizeof window_class;
    window_class.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
    window_class.lpfnWndProc = procedure;
    window_class.hInstance = instance;
    window_class.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
    window_class.lpszClassName = name;
    ATOM atom = RegisterClassExW(&window_class);
    if (atom == 0) {
        // Another apartment's thread registered it first.
        WNDCLASSEXW existing = {};
        existing.cbSize = sizeof existing;
        atom = static_cast<ATOM>(GetClassInfoExW(instance, name, &existing));
    }
    if (atom == 0) {
        return false;
    }
    InterlockedExchange(&control_class_atom, atom);
    return true;
}

// Reads exactly `count` bytes; a stream that ends early is a failure.
HRESULT read_exact(IStream* stream, BYTE* buffer, ULONG count) {
    ULONG got = 0;
    RETURN_IF_FAILED(stream->Read(buffer, count, &got));
    return got == count ? S_OK : E_FAIL;
}

void put_u32le(BYTE* out, DWORD value) {
    out[0] = static_cast<BYTE>(value);
    out[1] = static_cast<BYTE>(value >> 8);
    out[2] = static_cast<BYTE>(value >> 16);
    out[3] = static_cast<BYTE>(value >> 24);
}

DWORD get_u32le(const BYTE* in) {
    return static_cast<DWORD>(in[0]) | static_cast<DWORD>(in[1]) << 8 |
           static_cast<DWORD>(in[2]) << 16 | static_cast<DWORD>(in[3]) << 24;
}

// Every persisted property is a 4-byte word; the version word comes first.
constexpr size_t kMaxPersistedProperties = 8;

bool verb_activates_ui(LONG verb) {
    return verb == OLEIVERB_PRIMARY || verb == OLEIVERB_SHOW || verb == OLEIVERB_UIACTIVATE;
}

}  // namespace

Control::Control(const ControlClass& control_class) : class_(control_class) {}

Control::~Control() {
    destroy_window();
}

HRESULT Control::on_draw_advanced(const DrawDescription& description) {
    return on_draw(description);
}

HRESULT Control::on_draw(const DrawDescription&) {
    return S_OK;
}

// IOleWindow

STDMETHODIMP Control::GetWindow(HWND* window) {
    if (!window) {
        return E_POINTER;
    }
    *window = window_;
    return window_ ? S_OK : E_FAIL;
}

STDMETHODIMP Control::ContextSensitiveHelp(BOOL) {
    return E_NOTIMPL;
}

// IViewObjectEx

STDMETHODIMP Control::Draw(DWORD aspect, LONG index, void*, DVTARGETDEVICE* target_device,
                           HDC target_dc, HDC dc, LPCRECTL bounds, LPCRECTL window_bounds,
                           BOOL(STDMETHODCALLTYPE*)(ULONG_PTR), ULONG_PTR) {
    if (aspect != DVASPECT_CONTENT && aspect != DVASPECT_OPAQUE && aspect != DVASPECT_TRANSPARENT) {
        return DV_E_DVASPECT;
    }
    DrawDescription description;
    if (bounds) {
        description.bounds = RECT{bounds->left, bounds->top, bounds->right, bounds->bottom};
    } else if (in_place_active_ && windowless_) {
        // A windowless control draws where its site placed it.
        description.bounds = position_;
    } else {
        return E_INVALIDARG;
    }
    description.aspect = aspect;
    description.index = index;
    description.target_device = target_device;
    description.target_dc = target_dc;
    description.dc = dc;
    description.window_bounds = window_bounds;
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
    if (!size) {
        return E_POINTER;
    }
    *size = extent_;
    return S_OK;
}

STDMETHODIMP Control::GetRect(DWORD, LPRECTL) {
    return E_NOTIMPL;
}

STDMETHODIMP Control::GetViewStatus(DWORD* status) {
    if (!status) {
        return E_POINTER;
    }
    *status = class_.view_status;
    return S_OK;
}

STDMETHODIMP Control::QueryHitPoint(DWORD aspect, LPCRECT bounds, POINT point, LONG, DWORD* hit) {
    if (!bounds || !hit) {
        return E_POINTER;
    }
    if (aspect != DVASPECT_CONTENT) {
        return E_FAIL;
    }
    *hit = PtInRect(bounds, point) ? HITRESULT_HIT : HITRESULT_OUTSIDE;
    return S_OK;
}

STDMETHODIMP Control::QueryHitRect(DWORD aspect, LPCRECT bounds, LPCRECT rect, LONG, DWORD* hit) {
    if (!bounds || !rect || !hit) {
        return E_POINTER;
    }
    if (aspect != DVASPECT_CONTENT) {
        return E_FAIL;
    }
    RECT common;
    *hit = IntersectRect(&common, bounds, rect) ? HITRESULT_HIT : HITRESULT_OUTSIDE;
    return S_OK;
}

STDMETHODIMP Control::GetNaturalExtent(DWORD aspect, LONG, DVTARGETDEVICE*, HDC,
                                       DVEXTENTINFO* extent_info, LPSIZEL size) {
    if (!size) {
        return E_POINTER;
    }
    if (aspect != DVASPECT_CONTENT || !extent_info ||
        extent_info->dwExtentMode != DVEXTENT_CONTENT) {
        return E_NOTIMPL;
    }
    *size = natural_extent_;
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
    if (!position) {
        return E_POINTER;
    }
    position_ = *position;
    if (!window_) {
        return S_OK;
    }
    SetWindowPos(window_, nullptr, position->left, position->top, position->right - position->left,
                 position->bottom - position->top, SWP_NOZORDER | SWP_NOACTIVATE);
    RECT visible = *position;
    if (clip) {
        IntersectRect(&visible, position, clip);
    }
    if (EqualRect(&visible, position)) {
        SetWindowRgn(window_, nullptr, TRUE);
    } else {
        // The region is in window coordinates; the window owns it once it is set.
        OffsetRect(&visible, -position->left, -position->top);
        HRGN region = CreateRectRgnIndirect(&visible);
        if (region && !SetWindowRgn(window_, region, TRUE)) {
            DeleteObject(region);
        }
    }
    return S_OK;
}

STDMETHODIMP Control::ReactivateAndUndo() {
    return E_NOTIMPL;
}

STDMETHODIMP Control::OnWindowMessage(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result) {
    if (!result) {
        return E_POINTER;
    }
    LRESULT answer = 0;
    const bool handled = process_window_message(nullptr, message, wparam, lparam, answer, 0);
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

STDMETHODIMP Control::FreezeEvents(BOOL freeze) {
    frozen_events_ += freeze ? 1 : -1;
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
    if (!site) {
        return E_POINTER;
    }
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
    if (!verbs) {
        return E_POINTER;
    }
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
    if (!clsid) {
        return E_POINTER;
    }
    *clsid = *class_.clsid;
    return S_OK;
}

STDMETHODIMP Control::GetUserType(DWORD form, LPOLESTR* type) {
    if (!type) {
        return E_POINTER;
    }
    *type = nullptr;
    return OleRegGetUserType(*class_.clsid, form, type);
}

STDMETHODIMP Control::SetExtent(DWORD aspect, SIZEL* size) {
    if (aspect != DVASPECT_CONTENT) {
        return E_FAIL;
    }
    if (!size) {
        return E_POINTER;
    }
    if (size->cx != extent_.cx || size->cy != extent_.cy) {
        dirty_ = true;
    }
    extent_ = *size;
    return S_OK;
}

STDMETHODIMP Control::GetExtent(DWORD aspect, SIZEL* size) {
    if (aspect != DVASPECT_CONTENT) {
        return E_FAIL;
    }
    if (!size) {
        return E_POINTER;
    }
    *size = extent_;
    return S_OK;
}

STDMETHODIMP Control::Advise(IAdviseSink* sink, DWORD* connection) {
    if (!connection) {
        return E_POINTER;
    }
    *connection = 0;
    if (!ole_advise_holder_) {
        RETURN_IF_FAILED(CreateOleAdviseHolder(ole_advise_holder_.put()));
    }
    return ole_advise_holder_->Advise(sink, connection);
}

STDMETHODIMP Control::Unadvise(DWORD connection) {
    if (!ole_advise_holder_) {
        return OLE_E_NOCONNECTION;
    }
    return ole_advise_holder_->Unadvise(connection);
}

STDMETHODIMP Control::EnumAdvise(IEnumSTATDATA** advises) {
    if (!advises) {
        return E_POINTER;
    }
    *advises = nullptr;
    if (!ole_advise_holder_) {
        return E_FAIL;
    }
    return ole_advise_holder_->EnumAdvise(advises);
}

STDMETHODIMP Control::GetMiscStatus(DWORD aspect, DWORD* status) {
    if (!status) {
        return E_POINTER;
    }
    *status = 0;
    return OleRegGetMiscStatus(*class_.clsid, aspect, status);
}

STDMETHODIMP Control::SetColorScheme(LOGPALETTE*) {
    return E_NOTIMPL;
}

// IPersistStreamInit

STDMETHODIMP Control::GetClassID(CLSID* clsid) {
    if (!clsid) {
        return E_POINTER;
    }
    *clsid = *class_.clsid;
    return S_OK;
}

STDMETHODIMP Control::IsDirty() {
    return dirty_ ? S_OK : S_FALSE;
}

STDMETHODIMP Control::Load(LPSTREAM stream) {
    if (!stream) {
        return E_POINTER;
    }
    if (class_.property_count > kMaxPersistedProperties) {
        return E_UNEXPECTED;
    }
    BYTE word[4];
    RETURN_IF_FAILED(read_exact(stream, word, 4));
    if (get_u32le(word) > kPersistedStreamVersion) {
        return E_FAIL;
    }
    // Read whole before anything changes, so that a short stream leaves the control as it was.
    LONG values[kMaxPersistedProperties] = {};
    for (size_t i = 0; i < class_.property_count; ++i) {
        RETURN_IF_FAILED(read_exact(stream, word, 4));
        values[i] = static_cast<LONG>(get_u32le(word));
    }
    for (size_t i = 0; i < class_.property_count; ++i) {
        *field(class_.properties[i].field) = values[i];
    }
    dirty_ = false;
    return S_OK;
}

STDMETHODIMP Control::Save(LPSTREAM stream, BOOL clear_dirty) {
    if (!stream) {
        return E_POINTER;
    }
    if (class_.property_count > kMaxPersistedProperties) {
        return E_UNEXPECTED;
    }
    BYTE buffer[4 * (1 + kMaxPersistedProperties)];
    put_u32le(buffer, kPersistedStreamVersion);
    for (size_t i = 0; i < class_.property_count; ++i) {
        put_u32le(buffer + 4 * (i + 1), static_cast<DWORD>(*field(class_.properties[i].field)));
    }
    const auto size = static_cast<ULONG>(4 * (1 + class_.property_count));
    ULONG written = 0;
    RETURN_IF_FAILED(stream->Write(buffer, size, &written));
    if (written != size) {
        return STG_E_MEDIUMFULL;
    }
    if (clear_dirty) {
        dirty_ = false;
    }
    return S_OK;
}

STDMETHODIMP Control::GetSizeMax(ULARGE_INTEGER*) {
    return E_NOTIMPL;
}

STDMETHODIMP Control::InitNew() {
    return S_OK;
}

// The window and activation

LONG* Control::field(ControlField which) {
    return which == ControlField::kExtentWidth ? &extent_.cx : &extent_.cy;
}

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
    if (FAILED(client_site_.query(in_place_site_))) {
        return E_FAIL;
    }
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

HRESULT Control::create_window(HWND parent, const RECT& position) {
    const HINSTANCE instance = module().instance();
    wchar_t name[24];
    window_class_name(instance, name);
    if (!register_window_class(instance, name, &Control::window_procedure)) {
        return hresult_from_last_error();
    }
    // The window procedure keeps the control's address from WM_NCCREATE on.
    const HWND created =
        CreateWindowExW(0, name, nullptr, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                        position.left, position.top, position.right - position.left,
                        position.bottom - position.top, parent, nullptr, instance, this);
    return created ? S_OK : hresult_from_last_error();
}

void Control::destroy_window() {
    if (!window_) {
        return;
    }
    // Detached first: nothing of the control is called while the window goes.
    const HWND window = window_;
    window_ = nullptr;
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    DestroyWindow(window);
}

void Control::set_control_focus() {
    if (windowless_) {
        if (in_place_site_windowless_) {
            in_place_site_windowless_->SetFocus(TRUE);
        }
    } else if (window_ && GetFocus() != window_) {
        SetFocus(window_);
    }
}

bool Control::user_mode_known_false() const {
    if (!ambient_) {
        return false;
    }
    DISPPARAMS no_arguments = {nullptr, nullptr, 0, 0};
    VARIANT value;
    VariantInit(&value);
    const HRESULT hr =
        ambient_->Invoke(DISPID_AMBIENT_USERMODE, IID_NULL, LOCALE_USER_DEFAULT,
                         DISPATCH_PROPERTYGET, &no_arguments, &value, nullptr, nullptr);
    const bool design_mode =
        SUCCEEDED(hr) && V_VT(&value) == VT_BOOL && V_BOOL(&value) == VARIANT_FALSE;
    VariantClear(&value);
    return design_mode;
}

void Control::on_focus_change(bool gained) {
    if (!in_place_active_ || !client_site_) {
        return;
    }
    ComPtr<IOleObject> self(as_ole_object());
    if (gained) {
        self->DoVerb(OLEIVERB_UIACTIVATE, nullptr, client_site_.get(), 0, nullptr, nullptr);
    }
    ComPtr<IOleControlSite> control_site;
    if (client_site_ && SUCCEEDED(client_site_.query(control_site))) {
        control_site->OnFocus(gained ? TRUE : FALSE);
    }
}

bool Control::process_window_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                                     LRESULT& result, DWORD map_id) {
    if (map_id != 0) {
        return false;
    }
    switch (message) {
        case WM_PAINT: {
            if (!window) {
                return false;
            }
            PAINTSTRUCT paint;
            HDC dc = reinterpret_cast<HDC>(wparam);
            const bool begun = dc == nullptr;
            if (begun) {
                dc = BeginPaint(window, &paint);
            }
            DrawDescription description;
            description.dc = dc;
            GetClientRect(window, &description.bounds);
            on_draw_advanced(description);
            if (begun) {
                EndPaint(window, &paint);
            }
            result = 0;
            return true;
        }
        case WM_SETFOCUS:
            on_focus_change(true);
            return false;
        case WM_KILLFOCUS:
            // Focus moving to a window inside the control stays with the control.
            if (!window || !IsChild(window, reinterpret_cast<HWND>(wparam))) {
                on_focus_change(false);
            }
            return false;
        case WM_MOUSEACTIVATE:
            if (in_place_active_ && !user_mode_known_false()) {
                ComPtr<IOleObject> self(as_ole_object());
                self->DoVerb(OLEIVERB_UIACTIVATE, nullptr, client_site_.get(), 0, nullptr, nullptr);
            }
            return false;
        default:
            break;
    }
    if (window && is_reflected(message)) {
        result = DefWindowProcW(window, message - kReflectionBase, wparam, lparam);
        return true;
    }
    return false;
}

LRESULT CALLBACK Control::window_procedure(HWND window, UINT message, WPARAM wparam,
                                           LPARAM lparam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
        auto* created_for = static_cast<Control*>(create->lpCreateParams);
        created_for->window_ = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created_for));
    }
    auto* control = reinterpret_cast<Control*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!control) {
        return DefWindowProcW(window, message, wparam, lparam);
    }
    LRESULT result = 0;
    if (control->process_window_message(window, message, wparam, lparam, result, 0)) {
        return result;
    }
    if (message == WM_NCDESTROY) {
        // Destroyed from outside, with its parent: the control no longer has a window.
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        control->window_ = nullptr;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace platform

// The control's own window: its class, registered while windows of it live (see
// platform/window_class.h); creation and destruction; focus; and the messages of the window or, for
// a windowless control, of its site.
#include "platform/control.h"

#include <olectl.h>

#include <optional>

#include "platform/gdi.h"
#include "platform/module.h"
#include "platform/result.h"
#include "platform/window_class.h"

namespace platform {
namespace {

// Notifications a parent reflects back to the child control that sent them, as OCM__BASE plus
// the plain message. The control has no use of its own for them and lets the default procedure
// answer each as the plain message.
constexpr UINT kReflectedMessages[] = {
    OCM_DRAWITEM,        OCM_MEASUREITEM,  OCM_DELETEITEM,     OCM_VKEYTOITEM,
    OCM_CHARTOITEM,      OCM_COMPAREITEM,  OCM_NOTIFY,         OCM_COMMAND,
    OCM_HSCROLL,         OCM_VSCROLL,      OCM_CTLCOLORMSGBOX, OCM_CTLCOLOREDIT,
    OCM_CTLCOLORLISTBOX, OCM_CTLCOLORBTN,  OCM_CTLCOLORDLG,    OCM_CTLCOLORSCROLLBAR,
    OCM_CTLCOLORSTATIC,  OCM_PARENTNOTIFY,
};

bool is_reflected(UINT message) {
    for (UINT reflected : kReflectedMessages) {
        if (reflected == message) {
            return true;
        }
    }
    return false;
}

// The window class of this module's controls, "Tessary:" and the module's load address.
ModuleWindowClass control_class(L"Tessary:", CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS,
                                COLOR_WINDOW + 1);

}  // namespace

HRESULT Control::create_window(HWND parent, const RECT& position) {
    // The window procedure keeps the control's address from WM_NCCREATE on.
    const HWND created = control_class.create_window(
        module().instance(), &Control::window_procedure, 0,
        WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, position, parent, this);
    RETURN_LAST_ERROR_IF(!created);
    return S_OK;
}

void Control::destroy_window() {
    if (!window_) {
        return;
    }
    // Detached first: nothing of the control is called while the window goes.
    const HWND window = window_;
    window_ = nullptr;
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    control_class.destroy_window(window);
}

void Control::place_window(const RECT& position, const RECT* clip) {
    if (!window_) {
        return;
    }
    SetWindowPos(window_, nullptr, position.left, position.top, position.right - position.left,
                 position.bottom - position.top, SWP_NOZORDER | SWP_NOACTIVATE);
    RECT visible = position;
    if (clip) {
        IntersectRect(&visible, &position, clip);
    }
    if (EqualRect(&visible, &position)) {
        SetWindowRgn(window_, nullptr, TRUE);
    } else {
        // The region is in window coordinates; the window owns it once it is set.
        OffsetRect(&visible, -position.left, -position.top);
        GdiObject<HRGN> region(CreateRectRgnIndirect(&visible));
        if (region && SetWindowRgn(window_, region.get(), TRUE)) {
            region.release();
        }
    }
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
    Variant value;
    const HRESULT hr =
        ambient_->Invoke(DISPID_AMBIENT_USERMODE, IID_NULL, LOCALE_USER_DEFAULT,
                         DISPATCH_PROPERTYGET, &no_arguments, value.put(), nullptr, nullptr);
    return SUCCEEDED(hr) && V_VT(&value.get()) == VT_BOOL && V_BOOL(&value.get()) == VARIANT_FALSE;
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
                                     LRESULT& result) {
    switch (message) {
        case WM_PAINT: {
            if (!window) {
                return false;
            }
            // A sender may hand a DC to paint into in wparam; without one the paint is the
            // window's own, between BeginPaint and EndPaint.
            HDC dc = reinterpret_cast<HDC>(wparam);
            std::optional<PaintDc> painting;
            if (!dc) {
                painting.emplace(window);
                dc = painting->get();
            }
            DrawDescription description;
            description.dc = dc;
            GetClientRect(window, &description.bounds);
            on_draw_advanced(description);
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
        result = DefWindowProcW(window, message - OCM__BASE, wparam, lparam);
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
    if (control->process_window_message(window, message, wparam, lparam, result)) {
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

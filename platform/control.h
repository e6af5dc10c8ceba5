// The standard behaviour of an embeddable control: viewing, in-place activation (windowless when
// the site allows it, in a window of its own otherwise), the OLE object handshakes, and stream
// persistence driven by a property map. A class derives from Control next to its own
// interfaces and lists the control interfaces in its interface map; ComObject supplies IUnknown.
//
// One class, three sources: control_object.cpp (the view, the OLE object and the activation
// state machine), control_window.cpp (the window class, the window and its messages, focus) and
// control_persistence.cpp (IPersistStreamInit and the stream layout).
#pragma once

#include <windows.h>
#include <ocidl.h>
#include <ole2.h>

#include <cstddef>

#include "platform/handles.h"

namespace platform {

// What the drawing hook is given, as the paint handler or the host built it: the device context
// to draw into, untouched, and the bounds in its units.
struct DrawDescription {
    HDC dc = nullptr;
    RECT bounds = {};
};

// The extent fields that a property map can persist, each as 4 bytes.
enum class ControlField { kExtentWidth, kExtentHeight };

// The fixed facts of one control class.
struct ControlClass {
    const CLSID* clsid;
    DWORD view_status;  // VIEWSTATUS_* bits, answered by GetViewStatus
    // The property map: the fields the stream holds after its version word, in stream order.
    const ControlField* properties;
    size_t property_count;
};

// A natural extent of 2 x 2 inches, in HIMETRIC.
inline constexpr LONG kDefaultExtent = 5080;

class Control : public IViewObjectEx,
                public IOleInPlaceObjectWindowless,
                public IOleInPlaceActiveObject,
                public IOleControl,
                public IOleObject,
                public IPersistStreamInit {
  public:
    // IOleWindow, shared by IOleInPlaceObject and IOleInPlaceActiveObject.
    STDMETHODIMP GetWindow(HWND* window) override;
    STDMETHODIMP ContextSensitiveHelp(BOOL enter) override;

    // IViewObject, IViewObject2, IViewObjectEx.
    STDMETHODIMP Draw(DWORD aspect, LONG index, void* aspect_info, DVTARGETDEVICE* target_device,
                      HDC target_dc, HDC dc, LPCRECTL bounds, LPCRECTL window_bounds,
                      BOOL(STDMETHODCALLTYPE* keep_going)(ULONG_PTR),
                      ULONG_PTR keep_going_argument) override;
    STDMETHODIMP GetColorSet(DWORD aspect, LONG index, void* aspect_info,
                             DVTARGETDEVICE* target_device, HDC target_dc,
                             LOGPALETTE** colours) override;
    STDMETHODIMP Freeze(DWORD aspect, LONG index, void* aspect_info, DWORD* freeze) override;
    STDMETHODIMP Unfreeze(DWORD freeze) override;
    STDMETHODIMP SetAdvise(DWORD aspects, DWORD flags, IAdviseSink* sink) override;
    STDMETHODIMP GetAdvise(DWORD* aspects, DWORD* flags, IAdviseSink** sink) override;
    STDMETHODIMP GetExtent(DWORD aspect, LONG index, DVTARGETDEVICE* target_device,
                           LPSIZEL size) override;
    STDMETHODIMP GetRect(DWORD aspect, LPRECTL rect) override;
    STDMETHODIMP GetViewStatus(DWORD* status) override;
    STDMETHODIMP QueryHitPoint(DWORD aspect, LPCRECT bounds, POINT point, LONG close_hint,
                               DWORD* hit) override;
    STDMETHODIMP QueryHitRect(DWORD aspect, LPCRECT bounds, LPCRECT rect, LONG close_hint,
                              DWORD* hit) override;
    STDMETHODIMP GetNaturalExtent(DWORD aspect, LONG index, DVTARGETDEVICE* target_device,
                                  HDC target_dc, DVEXTENTINFO* extent_info, LPSIZEL size) override;

    // IOleInPlaceObject, IOleInPlaceObjectWindowless.
    STDMETHODIMP InPlaceDeactivate() override;
    STDMETHODIMP UIDeactivate() override;
    STDMETHODIMP SetObjectRects(LPCRECT position, LPCRECT clip) override;
    STDMETHODIMP ReactivateAndUndo() override;
    STDMETHODIMP OnWindowMessage(UINT message, WPARAM wparam, LPARAM lparam,
                                 LRESULT* result) override;
    STDMETHODIMP GetDropTarget(IDropTarget** target) override;

    // IOleInPlaceActiveObject.
    STDMETHODIMP TranslateAccelerator(LPMSG message) override;
    STDMETHODIMP OnFrameWindowActivate(BOOL activate) override;
    STDMETHODIMP OnDocWindowActivate(BOOL activate) override;
    STDMETHODIMP ResizeBorder(LPCRECT border, IOleInPlaceUIWindow* window,
                              BOOL frame_window) override;
    STDMETHODIMP EnableModeless(BOOL enable) override;

    // IOleControl.
    STDMETHODIMP GetControlInfo(CONTROLINFO* info) override;
    STDMETHODIMP OnMnemonic(MSG* message) override;
    STDMETHODIMP OnAmbientPropertyChange(DISPID id) override;
    STDMETHODIMP FreezeEvents(BOOL freeze) override;

    // IOleObject.
    STDMETHODIMP SetClientSite(IOleClientSite* site) override;
    STDMETHODIMP GetClientSite(IOleClientSite** site) override;
    STDMETHODIMP SetHostNames(LPCOLESTR application, LPCOLESTR document) override;
    STDMETHODIMP Close(DWORD save_option) override;
    STDMETHODIMP SetMoniker(DWORD which, IMoniker* moniker) override;
    STDMETHODIMP GetMoniker(DWORD assign, DWORD which, IMoniker** moniker) override;
    STDMETHODIMP InitFromData(IDataObject* data, BOOL creation, DWORD reserved) override;
    STDMETHODIMP GetClipboardData(DWORD reserved, IDataObject** data) override;
    STDMETHODIMP DoVerb(LONG verb, LPMSG message, IOleClientSite* active_site, LONG index,
                        HWND parent, LPCRECT position) override;
    STDMETHODIMP EnumVerbs(IEnumOLEVERB** verbs) override;
    STDMETHODIMP Update() override;
    STDMETHODIMP IsUpToDate() override;
    STDMETHODIMP GetUserClassID(CLSID* clsid) override;
    STDMETHODIMP GetUserType(DWORD form, LPOLESTR* type) override;
    STDMETHODIMP SetExtent(DWORD aspect, SIZEL* size) override;
    STDMETHODIMP GetExtent(DWORD aspect, SIZEL* size) override;
    STDMETHODIMP Advise(IAdviseSink* sink, DWORD* connection) override;
    STDMETHODIMP Unadvise(DWORD connection) override;
    STDMETHODIMP EnumAdvise(IEnumSTATDATA** advises) override;
    STDMETHODIMP GetMiscStatus(DWORD aspect, DWORD* status) override;
    STDMETHODIMP SetColorScheme(LOGPALETTE* palette) override;

    // IPersist, IPersistStreamInit.
    STDMETHODIMP GetClassID(CLSID* clsid) override;
    STDMETHODIMP IsDirty() override;
    STDMETHODIMP Load(LPSTREAM stream) override;
    STDMETHODIMP Save(LPSTREAM stream, BOOL clear_dirty) override;
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER* size) override;
    STDMETHODIMP InitNew() override;

  protected:
    explicit Control(const ControlClass& control_class);
    // Destroys the window if there still is one and releases what the sites gave.
    ~Control();
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    // The drawing hook, for WM_PAINT and IViewObject::Draw: the description exactly as the paint
    // handler or the host built it, so the bounds are in the host's units and mapping mode when
    // the host draws and in client pixels for WM_PAINT. By default it draws nothing.
    virtual HRESULT on_draw_advanced(const DrawDescription& description);

  private:
    IOleObject* as_ole_object() { return static_cast<IOleObject*>(this); }

    // Activation (control_object.cpp).
    HRESULT negotiate_site();
    HRESULT in_place_activate(LONG verb, const RECT* position);
    void release_sites();

    // The window and its messages (control_window.cpp).
    static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam,
                                             LPARAM lparam);
    // The control's handling of a message of its window, or of its windowless site (`window`
    // null). True when the message was handled, with its result.
    bool process_window_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                                LRESULT& result);
    HRESULT create_window(HWND parent, const RECT& position);
    void destroy_window();
    // Moves the window to `position` and clips it to `clip` (none: not clipped).
    void place_window(const RECT& position, const RECT* clip);
    void set_control_focus();
    void on_focus_change(bool gained);
    bool user_mode_known_false() const;

    // Persistence (control_persistence.cpp).
    LONG* field(ControlField which);

    const ControlClass& class_;
    SIZEL extent_ = {kDefaultExtent, kDefaultExtent};
    bool dirty_ = false;

    ComPtr<IOleClientSite> client_site_;
    ComPtr<IDispatch> ambient_;
    ComPtr<IOleInPlaceSite> in_place_site_;
    ComPtr<IOleInPlaceSiteEx> in_place_site_ex_;
    ComPtr<IOleInPlaceSiteWindowless> in_place_site_windowless_;
    ComPtr<IOleAdviseHolder> ole_advise_holder_;
    ComPtr<IAdviseSink> view_sink_;
    DWORD view_aspects_ = 0;
    DWORD view_advise_flags_ = 0;

    bool site_negotiated_ = false;
    bool windowless_ = false;
    bool in_place_active_ = false;
    bool ui_active_ = false;
    RECT position_ = {};
    HWND window_ = nullptr;
};

}  // namespace platform

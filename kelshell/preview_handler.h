// KelPreviewHandler: the drawing's preview picture and properties in the shell's preview pane.
#pragma once

#include <windows.h>
#include <ocidl.h>
#include <shobjidl.h>

#include "platform/object.h"
#include "stream_initialization.h"

class KelPreviewHandler : public StreamInitialization,
                          public IPreviewHandler,
                          public IObjectWithSite,
                          public IOleWindow,
                          public IPreviewHandlerVisuals {
  public:
    static platform::InterfaceMap interfaces();

    // IPreviewHandler
    STDMETHODIMP SetWindow(HWND parent, const RECT* rect) override;
    STDMETHODIMP SetRect(const RECT* rect) override;
    STDMETHODIMP DoPreview() override;
    STDMETHODIMP Unload() override;
    STDMETHODIMP SetFocus() override;
    STDMETHODIMP QueryFocus(HWND* focus) override;
    STDMETHODIMP TranslateAccelerator(MSG* message) override;

    // IObjectWithSite
    STDMETHODIMP SetSite(IUnknown* site) override;
    STDMETHODIMP GetSite(REFIID iid, void** site) override;

    // IOleWindow
    STDMETHODIMP GetWindow(HWND* window) override;
    STDMETHODIMP ContextSensitiveHelp(BOOL enter) override;

    // IPreviewHandlerVisuals
    STDMETHODIMP SetBackgroundColor(COLORREF color) override;
    STDMETHODIMP SetFont(const LOGFONTW* font) override;
    STDMETHODIMP SetTextColor(COLORREF color) override;
};

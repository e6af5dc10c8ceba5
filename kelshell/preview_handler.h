// KelPreviewHandler: the drawing's preview picture and properties in the shell's preview pane.
//
// The host (the system's preview host, on behalf of Explorer) calls, in order: Initialize with
// the drawing's stream, SetSite, SetWindow with its window and the pane's rectangle, the
// visuals, DoPreview; then SetRect as the pane is resized, and Unload when the user moves on.
// After Unload the handler may be initialised again with another stream.
#pragma once

#include <windows.h>
#include <ocidl.h>
#include <shobjidl.h>

#include <memory>

#include "platform/object.h"
#include "preview_pane.h"
#include "stream_initialization.h"

class KelPreviewHandler : public StreamInitialization,
                          public IPreviewHandler,
                          public IObjectWithSite,
                          public IOleWindow,
                          public IPreviewHandlerVisuals {
  public:
    KelPreviewHandler();
    ~KelPreviewHandler() override;

    static platform::InterfaceMap interfaces();

    // IPreviewHandler
    // Keeps the host's window and the pane's rectangle in it; a pane already shown moves there.
    // E_INVALIDARG for a null rectangle.
    STDMETHODIMP SetWindow(HWND parent, const RECT* rect) override;
    // The pane's new rectangle: the window follows and is laid out afresh. E_INVALIDARG for null.
    STDMETHODIMP SetRect(const RECT* rect) override;
    // Reads the drawing through the stream, releases the stream (the file is not held while the
    // pane shows it) and shows the drawing in a child window of the host's. Without a new
    // Initialize, shows again what the last one read. A stream that holds no drawing gives an
    // empty pane, and S_OK. E_FAIL before SetWindow, and before Initialize; E_OUTOFMEMORY when
    // the drawing's contents cannot be kept.
    STDMETHODIMP DoPreview() override;
    // Destroys the window, forgets the drawing and releases a stream not yet read; the site, the
    // host's window and the visuals stay for the next Initialize. S_OK.
    STDMETHODIMP Unload() override;
    // Gives the pane's window the keyboard focus: S_OK, S_FALSE when there is no window.
    STDMETHODIMP SetFocus() override;
    // The window that has the focus (GetFocus); its error when no window of the thread has it.
    STDMETHODIMP QueryFocus(HWND* focus) override;
    // The pane's own keys (scrolling, Ctrl+C) for its window are handled there: S_OK. Every
    // other key, Tab among them, goes to the host's frame (IPreviewHandlerFrame, from the site)
    // for the shell's accelerators and its focus: the frame's answer, S_FALSE without a frame.
    STDMETHODIMP TranslateAccelerator(MSG* message) override;

    // IObjectWithSite
    STDMETHODIMP SetSite(IUnknown* site) override;
    // The site queried for `iid`; E_FAIL without one.
    STDMETHODIMP GetSite(REFIID iid, void** site) override;

    // IOleWindow
    // The pane's window; E_FAIL before DoPreview has made one.
    STDMETHODIMP GetWindow(HWND* window) override;
    STDMETHODIMP ContextSensitiveHelp(BOOL enter) override;

    // IPreviewHandlerVisuals: kept, and applied to a pane already shown. A colour the host never
    // sets is the system's (the app mode's, PreviewPane).
    STDMETHODIMP SetBackgroundColor(COLORREF color) override;
    // E_INVALIDARG for a null font.
    STDMETHODIMP SetFont(const LOGFONTW* font) override;
    STDMETHODIMP SetTextColor(COLORREF color) override;

  private:
    void apply_visuals();

    HWND parent_ = nullptr;
    RECT rect_ = {0, 0, 0, 0};
    platform::ComPtr<IUnknown> site_;
    platform::ComPtr<IPreviewHandlerFrame> frame_;
    PaneVisuals visuals_;
    std::unique_ptr<PreviewPane> pane_;
};

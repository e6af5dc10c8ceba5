#include "preview_handler.h"

#include "platform/trace.h"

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

STDMETHODIMP KelPreviewHandler::SetWindow(HWND, const RECT*) {
    return TRACED(E_NOTIMPL);
}
STDMETHODIMP KelPreviewHandler::SetRect(const RECT*) {
    return TRACED(E_NOTIMPL);
}
STDMETHODIMP KelPreviewHandler::DoPreview() {
    return TRACED(E_NOTIMPL);
}
STDMETHODIMP KelPreviewHandler::Unload() {
    release_stream();
    return S_OK;
}
STDMETHODIMP KelPreviewHandler::SetFocus() {
    return TRACED(E_NOTIMPL);
}
STDMETHODIMP KelPreviewHandler::QueryFocus(HWND*) {
    return TRACED(E_NOTIMPL);
}
STDMETHODIMP KelPreviewHandler::TranslateAccelerator(MSG*) {
    return S_FALSE;
}
STDMETHODIMP KelPreviewHandler::SetSite(IUnknown*) {
    return TRACED(E_NOTIMPL);
}
STDMETHODIMP KelPreviewHandler::GetSite(REFIID, void**) {
    return TRACED(E_NOTIMPL);
}
STDMETHODIMP KelPreviewHandler::GetWindow(HWND*) {
    return TRACED(E_NOTIMPL);
}
STDMETHODIMP KelPreviewHandler::ContextSensitiveHelp(BOOL) {
    return E_NOTIMPL;
}
STDMETHODIMP KelPreviewHandler::SetBackgroundColor(COLORREF) {
    return TRACED(E_NOTIMPL);
}
STDMETHODIMP KelPreviewHandler::SetFont(const LOGFONTW*) {
    return TRACED(E_NOTIMPL);
}
STDMETHODIMP KelPreviewHandler::SetTextColor(COLORREF) {
    return TRACED(E_NOTIMPL);
}

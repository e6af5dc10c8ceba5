// tessary-handlers preview WIDTH HEIGHT DRAWING OUTPUT.png: the registered preview handler shown
// in a host window of that client size, as the preview pane shows it, captured as a picture.
#include <windows.h>
#include <shobjidl.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "commands.h"
#include "platform/handles.h"
#include "shell_lookup.h"
#include "tools/png/png_writer.h"
#include "tools/png/window_pixels.h"

namespace {

constexpr int kMaxSide = 4096;

bool parse_side(const wchar_t* text, int& out) {
    wchar_t* end = nullptr;
    const long value = std::wcstol(text, &end, 10);
    if (end == text || *end != L'\0' || value < 1 || value > kMaxSide) {
        return false;
    }
    out = static_cast<int>(value);
    return true;
}

// Lets every window of the thread handle what is queued, its paints included.
void pump(HWND window) {
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

int fail(const char* step, HRESULT hr) {
    std::fprintf(stderr, "tessary-handlers: %s failed (0x%08lX)\n", step,
                 static_cast<unsigned long>(hr));
    return 1;
}

}  // namespace

int run_preview(int argc, wchar_t** argv) {
    int width = 0;
    int height = 0;
    if (argc != 4 || !parse_side(argv[0], width) || !parse_side(argv[1], height)) {
        return 2;
    }
    const wchar_t* drawing = argv[2];
    const wchar_t* output = argv[3];
    if (*output == L'\0') {
        return 2;
    }

    platform::ComPtr<IPreviewHandler> handler;
    HRESULT hr = create_handler(HandlerKind::kPreview, drawing, handler);
    if (FAILED(hr)) {
        return fail("creating the registered preview handler", hr);
    }
    // A pop-up window without a frame: its window size is its client size.
    const HWND host =
        CreateWindowExW(0, L"STATIC", nullptr, WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, width,
                        height, nullptr, nullptr, nullptr, nullptr);
    if (!host) {
        return fail("creating the host window", HRESULT_FROM_WIN32(GetLastError()));
    }
    const RECT pane = {0, 0, width, height};
    hr = handler->SetWindow(host, &pane);
    if (SUCCEEDED(hr)) {
        hr = handler->SetRect(&pane);
    }
    if (SUCCEEDED(hr)) {
        hr = handler->DoPreview();
    }
    std::vector<uint8_t> rgb;
    int status = 0;
    if (FAILED(hr)) {
        status = fail("showing the preview", hr);
    } else {
        pump(host);
        if (!png::capture_window_rgb(host, width, height, rgb) ||
            !png::write_rgb(output, static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                            rgb)) {
            std::fwprintf(stderr, L"tessary-handlers: no picture written to %ls\n", output);
            status = 1;
        }
    }
    handler->Unload();
    handler.reset();
    DestroyWindow(host);
    return status;
}

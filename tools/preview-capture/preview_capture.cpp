// kelpreview-png: draws drawings' previews with the registered KelPreview control, hosted in a
// real container (the "AtlAxWin" window of the system's atl.dll, which sites, activates and
// paints it as a web page's host would), and writes each picture as a PNG file.
//
//   kelpreview-png [--size WIDTHxHEIGHT] OUTDIR DRAWING...
//
// For each drawing it sets the control's KelName, has the container repaint, copies the
// window's pixels and writes OUTDIR\<drawing's file name>.png, printing that path. Exit 0 when
// every picture was written, 1 otherwise, 2 for a bad command line.
#include <windows.h>
#include <ole2.h>
#include <oleauto.h>
#include <shellapi.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "platform/gdi.h"
#include "platform/handles.h"
#include "tools/png/png_writer.h"
#include "tools/png/window_pixels.h"

namespace {

using platform::ComPtr;

using AxWinInit = BOOL(WINAPI*)();
using AxGetControl = HRESULT(WINAPI*)(HWND, IUnknown**);

template <class Function>
Function export_of(HMODULE module, const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

void pump() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        DispatchMessageW(&message);
    }
}

std::string narrow(const std::wstring& text) {
    const int size = WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) {
        return {};
    }
    std::string out(static_cast<size_t>(size - 1), '\0');
    WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, &out[0], size, nullptr, nullptr);
    return out;
}

// KelName, the control's one property, set late-bound as a page's script sets it.
HRESULT put_kel_name(IDispatch* dispatch, const wchar_t* path) {
    DISPID id = DISPID_UNKNOWN;
    LPOLESTR names[] = {const_cast<LPOLESTR>(L"KelName")};
    HRESULT hr = dispatch->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(hr)) {
        return hr;
    }
    platform::Variant value(path);
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params = {&value.get(), &named, 1, 1};
    return dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT, &params,
                            nullptr, nullptr, nullptr);
}

std::wstring file_name_of(const std::wstring& path) {
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

int run(int argc, wchar_t** argv) {
    int width = 240;
    int height = 180;
    int next = 1;
    if (argc > 2 && std::wcscmp(argv[1], L"--size") == 0) {
        if (std::swscanf(argv[2], L"%dx%d", &width, &height) != 2 || width < 1 || height < 1 ||
            width > 4096 || height > 4096) {
            std::fprintf(stderr, "kelpreview-png: --size takes WIDTHxHEIGHT\n");
            return 2;
        }
        next = 3;
    }
    if (argc - next < 2) {
        std::fprintf(stderr, "usage: kelpreview-png [--size WIDTHxHEIGHT] OUTDIR DRAWING...\n");
        return 2;
    }
    const std::wstring out_dir = argv[next++];

    const HMODULE atl = LoadLibraryW(L"atl.dll");
    const auto init = atl ? export_of<AxWinInit>(atl, "AtlAxWinInit") : nullptr;
    const auto get_control = atl ? export_of<AxGetControl>(atl, "AtlAxGetControl") : nullptr;
    if (!init || !get_control || !init()) {
        std::fprintf(stderr, "kelpreview-png: no control container (atl.dll) on this system\n");
        return 1;
    }

    const HWND frame = CreateWindowExW(0, L"STATIC", nullptr, WS_POPUP | WS_VISIBLE, 0, 0, width,
                                       height, nullptr, nullptr, nullptr, nullptr);
    const HWND host =
        frame ? CreateWindowExW(0, L"AtlAxWin", L"kelinfo.KelPreview", WS_CHILD | WS_VISIBLE, 0, 0,
                                width, height, frame, nullptr, nullptr, nullptr)
              : nullptr;
    ComPtr<IUnknown> control;
    ComPtr<IDispatch> dispatch;
    if (!host || FAILED(get_control(host, control.put())) || !control ||
        FAILED(control.query(dispatch))) {
        std::fprintf(stderr,
                     "kelpreview-png: cannot host kelinfo.KelPreview (is it registered?)\n");
        if (frame) {
            DestroyWindow(frame);
        }
        return 1;
    }
    pump();

    int status = 0;
    for (; next < argc; ++next) {
        const std::wstring drawing = argv[next];
        const std::wstring png_path = out_dir + L"\\" + file_name_of(drawing) + L".png";
        std::vector<uint8_t> rgb;
        const HRESULT hr = put_kel_name(dispatch.get(), drawing.c_str());
        // The control paints only its picture, so the page behind it is cleared to white first,
        // as a page's background would show through.
        if (const platform::WindowDc surface(host); surface) {
            const RECT all = {0, 0, width, height};
            FillRect(surface.get(), &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        }
        // Twice: the container may still be completing the control's activation from posted
        // messages when the first paint arrives.
        for (int paint = 0; SUCCEEDED(hr) && paint < 2; ++paint) {
            InvalidateRect(host, nullptr, FALSE);
            UpdateWindow(host);
            pump();
        }
        if (FAILED(hr) || !png::capture_window_rgb(host, width, height, rgb) ||
            !png::write_rgb(png_path.c_str(), static_cast<uint32_t>(width),
                            static_cast<uint32_t>(height), rgb)) {
            std::fprintf(stderr, "kelpreview-png: no picture for %s\n", narrow(drawing).c_str());
            status = 1;
            continue;
        }
        std::printf("%s\n", narrow(png_path).c_str());
    }

    dispatch.reset();
    control.reset();
    DestroyWindow(frame);
    pump();
    return status;
}

}  // namespace

int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv) {
        return 1;
    }
    const HRESULT init = OleInitialize(nullptr);
    const int status = run(argc, argv);
    if (SUCCEEDED(init)) {
        OleUninitialize();
    }
    LocalFree(argv);
    return status;
}

// KelPreview in a real container: Wine's atl.dll hosts it by ProgID in an "AtlAxWin" window,
// activates it windowless and has it draw on every paint. Needs kelinfo.dll registered (the
// script that runs this program does so in a prefix of its own).
#include <windows.h>
#include <ocidl.h>
#include <ole2.h>

#include <gtest/gtest.h>

#include <string>

#include "drawing/testing/drawing_builder.h"
#include "platform/handles.h"
#include "platform/testing/canvas.h"
#include "platform/testing/server_module.h"
#include "preview_fixtures.h"

namespace {

using drawing::fixtures::DrawingBuilder;
using drawing::fixtures::TempDirectory;
using platform::ComPtr;
using platform::testing::Canvas;
using platform::testing::export_of;

using AxWinInit = BOOL(WINAPI*)();
using AxGetControl = HRESULT(WINAPI*)(HWND, IUnknown**);
using NoArguments = HRESULT(WINAPI*)();

void pump() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        DispatchMessageW(&message);
    }
}

HRESULT put_by_name(IDispatch* dispatch, const std::string& path) {
    DISPID id = DISPID_UNKNOWN;
    LPOLESTR names[] = {const_cast<LPOLESTR>(L"KelName")};
    HRESULT hr = dispatch->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(hr)) {
        return hr;
    }
    EXPECT_EQ(id, 1);
    platform::Variant value(std::wstring(path.begin(), path.end()).c_str());
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params = {&value.get(), &named, 1, 1};
    return dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT, &params,
                            nullptr, nullptr, nullptr);
}

TEST(AtlAxWinHost, SitesActivatesAndPaintsThePreview) {
    ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
    platform::ModuleHandle atl(LoadLibraryW(L"atl.dll"));
    ASSERT_TRUE(atl.valid());
    const auto init = export_of<AxWinInit>(atl.get(), "AtlAxWinInit");
    const auto get_control = export_of<AxGetControl>(atl.get(), "AtlAxGetControl");
    ASSERT_TRUE(init && get_control);
    ASSERT_TRUE(init());

    TempDirectory directory;
    const std::string path = directory.file("bands.kel");
    ASSERT_TRUE(DrawingBuilder().preview(two_bands(50, 50, 24)).write(path));

    const HWND parent = CreateWindowExW(0, L"STATIC", nullptr, WS_POPUP | WS_VISIBLE, 0, 0, 200,
                                        100, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(parent, nullptr);
    const HWND host = CreateWindowExW(0, L"AtlAxWin", L"kelinfo.KelPreview", WS_CHILD | WS_VISIBLE,
                                      0, 0, 200, 100, parent, nullptr, nullptr, nullptr);
    ASSERT_NE(host, nullptr);
    ComPtr<IUnknown> control;
    ASSERT_EQ(get_control(host, control.put()), S_OK);
    const HMODULE kelinfo = GetModuleHandleW(L"kelinfo.dll");
    ASSERT_NE(kelinfo, nullptr);
    const auto can_unload_now = export_of<NoArguments>(kelinfo, "DllCanUnloadNow");
    ASSERT_NE(can_unload_now, nullptr);
    EXPECT_EQ(can_unload_now(), S_FALSE);

    // Active without a window of its own.
    ComPtr<IOleWindow> window;
    ASSERT_EQ(control.query(window), S_OK);
    HWND own = reinterpret_cast<HWND>(1);
    EXPECT_EQ(window->GetWindow(&own), E_FAIL);

    // The registered values, read back through the object.
    ComPtr<IOleObject> object;
    ASSERT_EQ(control.query(object), S_OK);
    DWORD status = 0;
    EXPECT_EQ(object->GetMiscStatus(DVASPECT_CONTENT, &status), S_OK);
    EXPECT_EQ(status, 131473u);
    EXPECT_EQ(object->GetMiscStatus(DVASPECT_ICON, &status), S_OK);
    EXPECT_EQ(status, 0u);
    LPOLESTR user_type = nullptr;
    ASSERT_EQ(object->GetUserType(USERCLASSTYPE_FULL, &user_type), S_OK);
    EXPECT_STREQ(user_type, L"KelPreview Class");
    CoTaskMemFree(user_type);
    ComPtr<IEnumOLEVERB> verbs;
    const HRESULT verbs_result = object->EnumVerbs(verbs.put());
    if (SUCCEEDED(verbs_result)) {
        OLEVERB verb = {};
        ULONG fetched = 0;
        EXPECT_EQ(verbs->Next(1, &verb, &fetched), S_FALSE);
    }
    // Otherwise the lookup reports that there are no verbs: Windows says OLEOBJ_E_NOVERBS, Wine
    // REGDB_E_KEYMISSING.

    ComPtr<IDispatch> dispatch;
    ASSERT_EQ(control.query(dispatch), S_OK);
    ASSERT_EQ(put_by_name(dispatch.get(), path), S_OK);

    InvalidateRect(host, nullptr, TRUE);
    UpdateWindow(host);
    pump();
    Canvas shown(200, 100, kBackground);
    ASSERT_TRUE(shown.ready());
    ASSERT_TRUE(shown.copy_from(host));
    // 50 x 50 into 200 x 100: 100 x 100, centred at x = 50.
    EXPECT_TRUE(near_colour(shown.pixel(100, 20), kRed)) << std::hex << shown.pixel(100, 20);
    EXPECT_TRUE(near_colour(shown.pixel(60, 80), kBlue)) << std::hex << shown.pixel(60, 80);
    EXPECT_TRUE(near_colour(shown.pixel(140, 80), kBlue));
    EXPECT_FALSE(near_colour(shown.pixel(20, 50), kRed) || near_colour(shown.pixel(20, 50), kBlue));
    EXPECT_FALSE(near_colour(shown.pixel(180, 50), kRed) ||
                 near_colour(shown.pixel(180, 50), kBlue));

    dispatch.reset();
    object.reset();
    window.reset();
    control.reset();
    DestroyWindow(parent);
    pump();
    EXPECT_EQ(can_unload_now(), S_OK);
    OleUninitialize();
}

}  // namespace

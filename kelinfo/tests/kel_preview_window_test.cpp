// KelPreview in a container of the test's own that refuses windowless activation, so that the
// control makes its own window; and the orders in which containers let it go.
#include <windows.h>
#include <ocidl.h>
#include <ole2.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "drawing/testing/drawing_builder.h"
#include "loaded_module.h"
#include "platform/handles.h"
#include "platform/testing/canvas.h"
#include "platform/testing/handles.h"
#include "platform/testing/import_watch.h"
#include "platform/testing/program_directory.h"
#include "preview_fixtures.h"

namespace {

using drawing::fixtures::DrawingBuilder;
using drawing::fixtures::TempDirectory;
using platform::ComPtr;
using platform::testing::Bstr;
using platform::testing::Canvas;

// A plain in-place site: IOleClientSite, IOleInPlaceSite and IOleControlSite, no windowless or
// extended site. It lives on the test's stack; its count shows what the control still holds.
class WindowedSite final : public IOleClientSite, public IOleInPlaceSite, public IOleControlSite {
  public:
    explicit WindowedSite(RECT position) : position_(position) {}
    void place_in(HWND parent) { parent_ = parent; }

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
        *out = nullptr;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IOleClientSite)) {
            *out = static_cast<IOleClientSite*>(this);
        } else if (IsEqualIID(iid, IID_IOleInPlaceSite) || IsEqualIID(iid, IID_IOleWindow)) {
            *out = static_cast<IOleInPlaceSite*>(this);
        } else if (IsEqualIID(iid, IID_IOleControlSite)) {
            *out = static_cast<IOleControlSite*>(this);
        } else {
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
    STDMETHODIMP_(ULONG) Release() override { return --refs_; }

    // IOleClientSite
    STDMETHODIMP SaveObject() override { return S_OK; }
    STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker** out) override {
        *out = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP GetContainer(IOleContainer** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP ShowObject() override { return S_OK; }
    STDMETHODIMP OnShowWindow(BOOL) override { return S_OK; }
    STDMETHODIMP RequestNewObjectLayout() override { return E_NOTIMPL; }

    // IOleInPlaceSite
    STDMETHODIMP GetWindow(HWND* window) override {
        *window = parent_;
        return S_OK;
    }
    STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP CanInPlaceActivate() override { return S_OK; }
    STDMETHODIMP OnInPlaceActivate() override {
        ++in_place_activations_;
        return S_OK;
    }
    STDMETHODIMP OnUIActivate() override {
        ++ui_activations_;
        return S_OK;
    }
    STDMETHODIMP GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document,
                                  LPRECT position, LPRECT clip, LPOLEINPLACEFRAMEINFO) override {
        *frame = nullptr;
        *document = nullptr;
        *position = position_;
        *clip = position_;
        return S_OK;
    }
    STDMETHODIMP Scroll(SIZE) override { return E_NOTIMPL; }
    STDMETHODIMP OnUIDeactivate(BOOL) override { return S_OK; }
    STDMETHODIMP OnInPlaceDeactivate() override {
        ++in_place_deactivations_;
        return S_OK;
    }
    STDMETHODIMP DiscardUndoState() override { return S_OK; }
    STDMETHODIMP DeactivateAndUndo() override { return S_OK; }
    STDMETHODIMP OnPosRectChange(LPCRECT) override { return S_OK; }

    // IOleControlSite
    STDMETHODIMP OnControlInfoChanged() override { return S_OK; }
    STDMETHODIMP LockInPlaceActive(BOOL) override { return S_OK; }
    STDMETHODIMP GetExtendedControl(IDispatch** out) override {
        *out = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP TransformCoords(POINTL*, POINTF*, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP TranslateAccelerator(MSG*, DWORD) override { return S_FALSE; }
    STDMETHODIMP OnFocus(BOOL gained) override {
        (gained ? focus_gained_ : focus_lost_)++;
        return S_OK;
    }
    STDMETHODIMP ShowPropertyFrame() override { return E_NOTIMPL; }

    ULONG refs_ = 1;
    int in_place_activations_ = 0;
    int in_place_deactivations_ = 0;
    int ui_activations_ = 0;
    int focus_gained_ = 0;
    int focus_lost_ = 0;

  private:
    HWND parent_ = nullptr;
    RECT position_;
};

constexpr RECT kPosition = {10, 10, 110, 60};

class KelPreviewWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
        ASSERT_TRUE(module_.ready());
        parent_ = CreateWindowExW(0, L"STATIC", nullptr, WS_POPUP | WS_VISIBLE, 0, 0, 200, 120,
                                  nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(parent_, nullptr);
        site_.place_in(parent_);
        ASSERT_EQ(module_.create(CLSID_KelPreview, IID_IOleObject, object_.put_void()), S_OK);
        red_ = directory_.file("red.kel");
        ASSERT_TRUE(DrawingBuilder().preview(two_bands(50, 50, 24)).write(red_));
        blue_ = directory_.file("blue.kel");
        ASSERT_TRUE(DrawingBuilder().preview(solid(50, 50, kBlue)).write(blue_));
    }
    void TearDown() override {
        object_.reset();
        if (parent_ && IsWindow(parent_)) {
            DestroyWindow(parent_);
        }
        EXPECT_EQ(site_.refs_, 1u);
        EXPECT_EQ(module_.can_unload_now(), S_OK);
        OleUninitialize();
    }

    HWND activate() {
        EXPECT_EQ(object_->SetClientSite(&site_), S_OK);
        EXPECT_EQ(
            object_->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, &site_, 0, parent_, &kPosition),
            S_OK);
        ComPtr<IOleWindow> window;
        EXPECT_EQ(object_.query(window), S_OK);
        HWND control = nullptr;
        EXPECT_EQ(window->GetWindow(&control), S_OK);
        return control;
    }

    void put(const std::string& path) {
        ComPtr<IKelPreview> preview;
        ASSERT_EQ(object_.query(preview), S_OK);
        Bstr name(SysAllocString(std::wstring(path.begin(), path.end()).c_str()));
        ASSERT_EQ(preview->put_KelName(name.get()), S_OK);
    }

    static void pump() {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessageW(&message);
        }
    }

    LoadedModule module_;
    TempDirectory directory_;
    HWND parent_ = nullptr;
    WindowedSite site_{kPosition};
    ComPtr<IOleObject> object_;
    std::string red_;
    std::string blue_;
};

TEST_F(KelPreviewWindowTest, MakesItsOwnWindowAndPaintsIt) {
    const HWND control = activate();
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(site_.in_place_activations_, 1);
    EXPECT_EQ(GetParent(control), parent_);
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(control, GWL_STYLE)), 0x56000000u);
    EXPECT_EQ(GetWindowLongW(control, GWL_EXSTYLE), 0);
    EXPECT_EQ(GetDlgCtrlID(control), 0);
    EXPECT_EQ(GetWindowTextLengthW(control), 0);
    EXPECT_EQ(GetClassLongW(control, GCL_STYLE), CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS);
    EXPECT_EQ(GetClassLongPtrW(control, GCLP_HBRBACKGROUND), COLOR_WINDOW + 1);
    EXPECT_EQ(reinterpret_cast<HCURSOR>(GetClassLongPtrW(control, GCLP_HCURSOR)),
              LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW)));
    wchar_t class_name[64] = {};
    GetClassNameW(control, class_name, 64);
    EXPECT_EQ(std::wstring(class_name).rfind(L"Tessary:", 0), 0u);
    RECT placed = {};
    GetWindowRect(control, &placed);
    MapWindowPoints(nullptr, parent_, reinterpret_cast<POINT*>(&placed), 2);
    EXPECT_EQ(placed.left, 10);
    EXPECT_EQ(placed.top, 10);
    EXPECT_EQ(placed.right, 110);
    EXPECT_EQ(placed.bottom, 60);

    // WM_PAINT with a device context in wParam draws into it, bounds the client rectangle.
    put(red_);
    Canvas canvas(100, 50, kBackground);
    ASSERT_TRUE(canvas.ready());
    EXPECT_EQ(SendMessageW(control, WM_PAINT, reinterpret_cast<WPARAM>(canvas.dc()), 0), 0);
    const RECT painted = canvas.painted();
    EXPECT_EQ(painted.left, 25);
    EXPECT_EQ(painted.top, 0);
    EXPECT_EQ(painted.right, 75);
    EXPECT_EQ(painted.bottom, 50);
    EXPECT_TRUE(near_colour(canvas.pixel(50, 10), kRed));
    EXPECT_TRUE(near_colour(canvas.pixel(50, 40), kBlue));

    // A real paint: the class background around the picture, the picture in the middle.
    InvalidateRect(control, nullptr, TRUE);
    UpdateWindow(control);
    Canvas shown(100, 50, kBackground);
    ASSERT_TRUE(shown.copy_from(control));
    const uint32_t window_colour = GetSysColor(COLOR_WINDOW);
    const uint32_t window_rgb =
        (window_colour & 0xFF) << 16 | (window_colour & 0xFF00) | (window_colour >> 16 & 0xFF);
    EXPECT_TRUE(near_colour(shown.pixel(10, 25), window_rgb)) << std::hex << shown.pixel(10, 25);
    EXPECT_TRUE(near_colour(shown.pixel(50, 10), kRed)) << std::hex << shown.pixel(50, 10);
    EXPECT_TRUE(near_colour(shown.pixel(50, 40), kBlue));

    // A new picture shows from the next paint on, not before.
    put(blue_);
    pump();
    Canvas before(100, 50, kBackground);
    ASSERT_TRUE(before.copy_from(control));
    EXPECT_TRUE(near_colour(before.pixel(50, 10), kRed));
    InvalidateRect(control, nullptr, TRUE);
    UpdateWindow(control);
    Canvas after(100, 50, kBackground);
    ASSERT_TRUE(after.copy_from(control));
    EXPECT_TRUE(near_colour(after.pixel(50, 10), kBlue));

    ASSERT_EQ(object_->Close(OLECLOSE_NOSAVE), S_OK);
    EXPECT_FALSE(IsWindow(control));
    EXPECT_EQ(site_.in_place_deactivations_, 1);
    EXPECT_EQ(object_->SetClientSite(nullptr), S_OK);
}

TEST_F(KelPreviewWindowTest, ReflectedNotificationsGoToTheDefaultProcedure) {
    const HWND control = activate();
    ASSERT_NE(control, nullptr);
    Canvas canvas(4, 4, kBackground);
    const auto dc = reinterpret_cast<WPARAM>(canvas.dc());
    const auto self = reinterpret_cast<LPARAM>(control);
    const LRESULT brush = DefWindowProcW(control, WM_CTLCOLORSTATIC, dc, self);
    EXPECT_NE(brush, 0);
    EXPECT_EQ(SendMessageW(control, 0x2138, dc, self), brush);
    EXPECT_EQ(SendMessageW(control, 0x2111, 0, 0), DefWindowProcW(control, WM_COMMAND, 0, 0));
    // Not a reflected message: the default procedure sees it as it is, and answers 0.
    EXPECT_EQ(SendMessageW(control, 0x2131, dc, self), 0);
    ASSERT_EQ(object_->Close(OLECLOSE_NOSAVE), S_OK);
    EXPECT_EQ(object_->SetClientSite(nullptr), S_OK);
}

TEST_F(KelPreviewWindowTest, FocusUiActivatesAndTellsTheSite) {
    const HWND control = activate();
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(site_.ui_activations_, 0);
    SetFocus(control);
    EXPECT_EQ(GetFocus(), control);
    EXPECT_EQ(site_.ui_activations_, 1);
    EXPECT_EQ(site_.focus_gained_, 1);
    SetFocus(parent_);
    EXPECT_EQ(site_.focus_lost_, 1);
    SendMessageW(control, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(parent_),
                 MAKELPARAM(HTCLIENT, WM_LBUTTONDOWN));
    EXPECT_EQ(site_.ui_activations_, 1);  // already UI-active
    ComPtr<IOleInPlaceObject> in_place;
    ASSERT_EQ(object_.query(in_place), S_OK);
    EXPECT_EQ(in_place->InPlaceDeactivate(), S_OK);
    EXPECT_FALSE(IsWindow(control));
    EXPECT_EQ(object_->SetClientSite(nullptr), S_OK);
}

// However a container lets go, the control leaves nothing behind.
TEST_F(KelPreviewWindowTest, ReleasedWhileActive) {
    const HWND control = activate();
    put(red_);
    object_.reset();
    EXPECT_FALSE(IsWindow(control));
}

TEST_F(KelPreviewWindowTest, ParentDestroyedFirst) {
    const HWND control = activate();
    DestroyWindow(parent_);
    EXPECT_FALSE(IsWindow(control));
    ComPtr<IOleWindow> window;
    ASSERT_EQ(object_.query(window), S_OK);
    HWND none = reinterpret_cast<HWND>(1);
    EXPECT_EQ(window->GetWindow(&none), E_FAIL);
    EXPECT_EQ(object_->Close(OLECLOSE_NOSAVE), S_OK);
}

TEST_F(KelPreviewWindowTest, SitedButNeverActivated) {
    EXPECT_EQ(object_->SetClientSite(&site_), S_OK);
    EXPECT_EQ(site_.refs_, 2u);
    put(red_);
}

TEST_F(KelPreviewWindowTest, NeverSited) {
    put(red_);
    EXPECT_EQ(object_->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, nullptr, 0, parent_, &kPosition),
              S_OK);
    ComPtr<IOleWindow> window;
    ASSERT_EQ(object_.query(window), S_OK);
    HWND none = nullptr;
    EXPECT_EQ(window->GetWindow(&none), E_FAIL);
}

// Whether the module loaded at `module` has the window class `name` registered now.
bool class_registered(HMODULE module, const std::wstring& name) {
    WNDCLASSEXW info = {};
    info.cbSize = sizeof info;
    return GetClassInfoExW(module, name.c_str(), &info) != FALSE;
}

std::wstring class_of(HWND window) {
    wchar_t name[64] = {};
    return GetClassNameW(window, name, 64) > 0 ? name : L"";
}

// The window class lives while windows of it do: it goes with the control's last window, and a
// new window registers it again.
TEST_F(KelPreviewWindowTest, ClassLivesWhileItsWindowsDo) {
    const HWND control = activate();
    const std::wstring name = class_of(control);
    ASSERT_FALSE(name.empty());
    EXPECT_TRUE(class_registered(module_.handle(), name));
    ComPtr<IOleInPlaceObject> in_place;
    ASSERT_EQ(object_.query(in_place), S_OK);
    ASSERT_EQ(in_place->InPlaceDeactivate(), S_OK);
    EXPECT_FALSE(IsWindow(control));
    EXPECT_FALSE(class_registered(module_.handle(), name));

    const HWND again = activate();
    EXPECT_TRUE(IsWindow(again));
    EXPECT_EQ(class_of(again), name);
    EXPECT_TRUE(class_registered(module_.handle(), name));
    ASSERT_EQ(object_->Close(OLECLOSE_NOSAVE), S_OK);
    EXPECT_FALSE(class_registered(module_.handle(), name));
    EXPECT_EQ(object_->SetClientSite(nullptr), S_OK);
}

// A class belongs to the process: a window of another thread keeps the class that thread
// registered for this thread's window too, and the class goes with the last window of either.
TEST_F(KelPreviewWindowTest, ClassRegisteredByAnotherThreadGoesWithTheLastWindowOfEither) {
    const HANDLE made = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_TRUE(made && go);
    std::wstring other_name;
    bool other_destroyed = false;
    std::thread other([&] {
        if (FAILED(OleInitialize(nullptr))) {
            SetEvent(made);
            return;
        }
        {
            WindowedSite site(kPosition);
            const HWND parent = CreateWindowExW(0, L"STATIC", nullptr, WS_POPUP, 0, 0, 200, 120,
                                                nullptr, nullptr, nullptr, nullptr);
            site.place_in(parent);
            ComPtr<IOleObject> object;
            HWND control = nullptr;
            ComPtr<IOleWindow> window;
            if (parent &&
                SUCCEEDED(module_.create(CLSID_KelPreview, IID_IOleObject, object.put_void())) &&
                SUCCEEDED(object->SetClientSite(&site)) &&
                SUCCEEDED(object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, &site, 0, parent,
                                         &kPosition)) &&
                SUCCEEDED(object.query(window)) && SUCCEEDED(window->GetWindow(&control))) {
                other_name = class_of(control);
            }
            SetEvent(made);
            WaitForSingleObject(go, 10000);
            if (object) {
                object->Close(OLECLOSE_NOSAVE);
                object->SetClientSite(nullptr);
            }
            other_destroyed = control && !IsWindow(control);
            window.reset();
            object.reset();
            if (parent) {
                DestroyWindow(parent);
            }
        }
        OleUninitialize();
    });
    WaitForSingleObject(made, 10000);
    const bool registered_by_other = class_registered(module_.handle(), other_name);
    const HWND control = activate();
    const std::wstring name = class_of(control);
    SetEvent(go);
    other.join();
    const bool kept_for_this_thread = class_registered(module_.handle(), name);
    ASSERT_EQ(object_->Close(OLECLOSE_NOSAVE), S_OK);
    const bool kept_after_last = class_registered(module_.handle(), name);
    EXPECT_EQ(object_->SetClientSite(nullptr), S_OK);
    CloseHandle(made);
    CloseHandle(go);

    ASSERT_FALSE(other_name.empty());
    EXPECT_TRUE(registered_by_other);
    EXPECT_EQ(name, other_name);
    EXPECT_TRUE(other_destroyed);
    EXPECT_TRUE(kept_for_this_thread);
    EXPECT_FALSE(IsWindow(control));
    EXPECT_FALSE(kept_after_last);
}

// A last window destroyed with its parent, not by the control, leaves the class registered (the
// window still exists while its last message runs); DllCanUnloadNow's S_OK takes it away.
TEST_F(KelPreviewWindowTest, ClassOfAWindowDestroyedWithItsParentGoesWhenTheModuleCanUnload) {
    const HWND control = activate();
    const std::wstring name = class_of(control);
    DestroyWindow(parent_);
    EXPECT_FALSE(IsWindow(control));
    EXPECT_TRUE(class_registered(module_.handle(), name));
    EXPECT_EQ(object_->Close(OLECLOSE_NOSAVE), S_OK);
    EXPECT_EQ(object_->SetClientSite(nullptr), S_OK);
    object_.reset();
    EXPECT_TRUE(class_registered(module_.handle(), name));
    EXPECT_EQ(module_.can_unload_now(), S_OK);
    EXPECT_FALSE(class_registered(module_.handle(), name));
}

// DllMain calls no function of user32, gdi32, ole32, oleaut32, advapi32 or any other system
// library but kernel32 and the C runtime: not even with the class of a window destroyed with its
// parent still registered when the module is unloaded without DllCanUnloadNow being asked. The
// class is then left registered; a later load of the module at the same address replaces it.
TEST(KelPreviewUnloadTest, DllMainCallsNoOtherSystemLibrary) {
    ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
    const HMODULE module = LoadLibraryW(platform::testing::beside_program(L"kelinfo.dll").c_str());
    ASSERT_NE(module, nullptr);
    using GetClassObject = HRESULT(WINAPI*)(REFCLSID, REFIID, void**);
    const auto get_class_object = reinterpret_cast<GetClassObject>(
        reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
    ASSERT_NE(get_class_object, nullptr);

    std::wstring name;
    {
        WindowedSite site(kPosition);
        const HWND parent = CreateWindowExW(0, L"STATIC", nullptr, WS_POPUP | WS_VISIBLE, 0, 0, 200,
                                            120, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(parent, nullptr);
        site.place_in(parent);
        ComPtr<IClassFactory> factory;
        ASSERT_EQ(get_class_object(CLSID_KelPreview, IID_IClassFactory, factory.put_void()), S_OK);
        ComPtr<IOleObject> object;
        ASSERT_EQ(factory->CreateInstance(nullptr, IID_IOleObject, object.put_void()), S_OK);
        ASSERT_EQ(object->SetClientSite(&site), S_OK);
        ASSERT_EQ(object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, &site, 0, parent, &kPosition),
                  S_OK);
        ComPtr<IOleWindow> window;
        ASSERT_EQ(object.query(window), S_OK);
        HWND control = nullptr;
        ASSERT_EQ(window->GetWindow(&control), S_OK);
        name = class_of(control);
        DestroyWindow(parent);
        EXPECT_EQ(object->Close(OLECLOSE_NOSAVE), S_OK);
        EXPECT_EQ(object->SetClientSite(nullptr), S_OK);
    }
    ASSERT_FALSE(name.empty());
    EXPECT_TRUE(class_registered(module, name));

    EXPECT_EQ(platform::testing::calls_while_unloading(module), "");
    EXPECT_TRUE(class_registered(module, name));
    UnregisterClassW(name.c_str(), module);
    OleUninitialize();
}

}  // namespace

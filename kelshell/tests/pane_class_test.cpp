// The preview pane's window class in the preview host: it lives while a pane window does, and
// the module's DllMain leaves it alone, whatever is still registered when the module goes.
#include <windows.h>
#include <shobjidl.h>

#include <gtest/gtest.h>

#include <string>

#include "drawing/testing/drawing_builder.h"
#include "identifiers.h"
#include "platform/testing/import_watch.h"
#include "platform/testing/program_directory.h"
#include "shell_module.h"

namespace {

using drawing::fixtures::Block;
using drawing::fixtures::DibBuilder;
using drawing::fixtures::DrawingBuilder;
using platform::ComPtr;

constexpr RECT kPane = {0, 0, 320, 240};

bool class_registered(HMODULE module, const std::wstring& name) {
    WNDCLASSEXW info = {};
    info.cbSize = sizeof info;
    return !name.empty() && GetClassInfoExW(module, name.c_str(), &info) != FALSE;
}

std::wstring class_of(HWND window) {
    wchar_t name[64] = {};
    return GetClassNameW(window, name, 64) > 0 ? name : L"";
}

HWND host_window() {
    return CreateWindowExW(0, L"STATIC", nullptr, WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0,
                           kPane.right, kPane.bottom, nullptr, nullptr, nullptr, nullptr);
}

class PaneClassTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        ASSERT_TRUE(module_.ready());
        drawing_ = scratch_.file(L"pane.kel");
        ASSERT_TRUE(DrawingBuilder()
                        .block(Block().title("Ground floor plan").end())
                        .preview(DibBuilder(16, 8, 24).bytes())
                        .write(drawing_));
        host_ = host_window();
        ASSERT_TRUE(host_);
        shell_ = GetModuleHandleW(L"kelshell.dll");
        ASSERT_TRUE(shell_);
    }
    void TearDown() override {
        if (host_ && IsWindow(host_)) {
            DestroyWindow(host_);
        }
        CoUninitialize();
    }

    // A handler showing the drawing in the host's window, and its pane's window.
    HWND show(ComPtr<IPreviewHandler>& handler) {
        EXPECT_EQ(S_OK, module_.create_initialized(CLSID_KelPreviewHandler, drawing_, handler));
        if (!handler) {
            return nullptr;
        }
        EXPECT_EQ(S_OK, handler->SetWindow(host_, &kPane));
        EXPECT_EQ(S_OK, handler->DoPreview());
        ComPtr<IOleWindow> window;
        HWND pane = nullptr;
        return SUCCEEDED(handler.query(window)) && SUCCEEDED(window->GetWindow(&pane)) ? pane
                                                                                       : nullptr;
    }

    HRESULT can_unload_now() const {
        using CanUnloadNow = HRESULT(WINAPI*)();
        const auto entry = reinterpret_cast<CanUnloadNow>(
            reinterpret_cast<void*>(GetProcAddress(shell_, "DllCanUnloadNow")));
        return entry ? entry() : E_NOTIMPL;
    }

    ScratchDirectory scratch_{L"kelshell"};
    ShellModule module_;
    std::wstring drawing_;
    HWND host_ = nullptr;
    HMODULE shell_ = nullptr;
};

TEST_F(PaneClassTest, GoesWithThePaneAndComesBackWithTheNext) {
    ComPtr<IPreviewHandler> handler;
    const HWND pane = show(handler);
    ASSERT_TRUE(pane);
    const std::wstring name = class_of(pane);
    EXPECT_EQ(name.rfind(L"Tessary:Pane:", 0), 0u);
    EXPECT_TRUE(class_registered(shell_, name));
    ASSERT_EQ(S_OK, handler->Unload());
    EXPECT_FALSE(IsWindow(pane));
    EXPECT_FALSE(class_registered(shell_, name));

    ComPtr<IPreviewHandler> next;
    const HWND again = show(next);
    ASSERT_TRUE(again);
    EXPECT_TRUE(class_registered(shell_, name));
    ASSERT_EQ(S_OK, next->Unload());
    EXPECT_FALSE(class_registered(shell_, name));
}

// The host destroys its window, and the pane's with it, before it unloads the handler: the class
// outlives that window, and is gone once the handler has let go of its pane or, at the latest,
// when DllCanUnloadNow answers S_OK.
TEST_F(PaneClassTest, PaneDestroyedWithTheHostGoesWhenTheModuleCanUnload) {
    ComPtr<IPreviewHandler> handler;
    const HWND pane = show(handler);
    ASSERT_TRUE(pane);
    const std::wstring name = class_of(pane);
    DestroyWindow(host_);
    EXPECT_FALSE(IsWindow(pane));
    EXPECT_TRUE(class_registered(shell_, name));
    EXPECT_EQ(S_OK, handler->Unload());
    handler.reset();
    EXPECT_EQ(S_OK, can_unload_now());
    EXPECT_FALSE(class_registered(shell_, name));
}

// kelshell.dll's DllMain calls nothing of user32, gdi32, ole32, propsys or any system library but
// kernel32 and the C runtime: the pane's class is gone with the pane, before the module is
// unloaded without DllCanUnloadNow being asked.
TEST(PaneClassUnloadTest, DllMainCallsNoOtherSystemLibrary) {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    ScratchDirectory scratch(L"kelshell");
    const std::wstring drawing = scratch.file(L"unload.kel");
    ASSERT_TRUE(DrawingBuilder().preview(DibBuilder(16, 8, 24).bytes()).write(drawing));
    const HMODULE module = LoadLibraryW(platform::testing::beside_program(L"kelshell.dll").c_str());
    ASSERT_TRUE(module);
    using GetClassObject = HRESULT(WINAPI*)(REFCLSID, REFIID, void**);
    const auto get_class_object = reinterpret_cast<GetClassObject>(
        reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
    ASSERT_TRUE(get_class_object);

    std::wstring name;
    {
        const HWND host = host_window();
        ASSERT_TRUE(host);
        ComPtr<IClassFactory> factory;
        ASSERT_EQ(S_OK, get_class_object(CLSID_KelPreviewHandler, IID_IClassFactory,
                                         reinterpret_cast<void**>(factory.put())));
        ComPtr<IInitializeWithStream> init;
        ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IInitializeWithStream,
                                                reinterpret_cast<void**>(init.put())));
        ComPtr<IStream> stream;
        ASSERT_EQ(S_OK, open_shell_stream(drawing.c_str(), stream));
        ASSERT_EQ(S_OK, init->Initialize(stream.get(), STGM_READ));
        ComPtr<IPreviewHandler> handler;
        ASSERT_EQ(S_OK, init.query(handler));
        ASSERT_EQ(S_OK, handler->SetWindow(host, &kPane));
        ASSERT_EQ(S_OK, handler->DoPreview());
        ComPtr<IOleWindow> window;
        ASSERT_EQ(S_OK, init.query(window));
        HWND pane = nullptr;
        ASSERT_EQ(S_OK, window->GetWindow(&pane));
        name = class_of(pane);
        EXPECT_TRUE(class_registered(module, name));
        EXPECT_EQ(S_OK, handler->Unload());
        DestroyWindow(host);
    }
    EXPECT_FALSE(class_registered(module, name));

    EXPECT_EQ(platform::testing::calls_while_unloading(module), "");
    CoUninitialize();
}

}  // namespace

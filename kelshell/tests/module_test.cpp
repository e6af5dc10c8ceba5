// The module serves its three handlers, each initialised once through the stream it is given.
#include <windows.h>
#include <ocidl.h>
#include <propsys.h>
#include <shobjidl.h>
#include <thumbcache.h>

#include <gtest/gtest.h>

#include "drawing/testing/drawing_builder.h"
#include "identifiers.h"
#include "shell_module.h"

namespace {

using platform::ComPtr;

class KelShellModuleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        ASSERT_TRUE(module_.ready());
        drawing_ = scratch_.file(L"plan.kel");
        drawing::fixtures::DrawingBuilder builder;
        builder.block(drawing::fixtures::Block().title("Plan").end());
        ASSERT_TRUE(builder.write(drawing_));
    }
    void TearDown() override { CoUninitialize(); }

    ScratchDirectory scratch_{L"kelshell"};
    ShellModule module_;
    std::wstring drawing_;
};

struct Served {
    const char* name;
    const CLSID* clsid;
    const IID* interfaces[5];
};

TEST_F(KelShellModuleTest, EachHandlerAnswersItsInterfacesAndTakesOneStream) {
    const Served served[] = {
        {"thumbnail provider",
         &CLSID_KelThumbnailProvider,
         {&__uuidof(IInitializeWithStream), &__uuidof(IThumbnailProvider)}},
        {"property handler",
         &CLSID_KelPropertyHandler,
         {&__uuidof(IInitializeWithStream), &__uuidof(IPropertyStore),
          &__uuidof(IPropertyStoreCapabilities)}},
        {"preview handler",
         &CLSID_KelPreviewHandler,
         {&__uuidof(IInitializeWithStream), &__uuidof(IPreviewHandler), &__uuidof(IObjectWithSite),
          &__uuidof(IOleWindow), &__uuidof(IPreviewHandlerVisuals)}},
    };
    for (const Served& handler : served) {
        SCOPED_TRACE(handler.name);
        ComPtr<IInitializeWithStream> init;
        ASSERT_EQ(S_OK, module_.create(*handler.clsid, IID_IInitializeWithStream,
                                       reinterpret_cast<void**>(init.put())));
        for (const IID* iid : handler.interfaces) {
            if (!iid) {
                break;
            }
            ComPtr<IUnknown> answered;
            EXPECT_EQ(S_OK, init->QueryInterface(*iid, reinterpret_cast<void**>(answered.put())));
        }
        EXPECT_EQ(E_INVALIDARG, init->Initialize(nullptr, STGM_READ));
        ComPtr<IStream> stream;
        ASSERT_EQ(S_OK, open_shell_stream(drawing_.c_str(), stream));
        EXPECT_EQ(S_OK, init->Initialize(stream.get(), STGM_READ));
        EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_ALREADY_INITIALIZED),
                  init->Initialize(stream.get(), STGM_READ));
    }
}

}  // namespace

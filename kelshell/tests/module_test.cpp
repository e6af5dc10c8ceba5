// The module serves each of its handlers, initialised once through the stream it is given.
#include <windows.h>
#include <ocidl.h>
#include <propsys.h>
#include <shobjidl.h>
#include <thumbcache.h>

#include <gtest/gtest.h>

#include "drawing/testing/drawing_builder.h"
#include "identifiers.h"
#include "listed_handlers.h"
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

// The interfaces each kind of handler answers.
struct Served {
    HandlerKind kind;
    const IID* interfaces[5];
};

TEST_F(KelShellModuleTest, EachHandlerAnswersItsInterfacesAndTakesOneStream) {
    const Served served[] = {
        {HandlerKind::kThumbnail,
         {&__uuidof(IInitializeWithStream), &__uuidof(IThumbnailProvider)}},
        {HandlerKind::kProperties,
         {&__uuidof(IInitializeWithStream), &__uuidof(IPropertyStore),
          &__uuidof(IPropertyStoreCapabilities)}},
        {HandlerKind::kPreview,
         {&__uuidof(IInitializeWithStream), &__uuidof(IPreviewHandler), &__uuidof(IObjectWithSite),
          &__uuidof(IOleWindow), &__uuidof(IPreviewHandlerVisuals)}},
    };
    for (const ListedHandler& handler : kListedHandlers) {
        SCOPED_TRACE(handler.kind_name);
        const Served* listed = nullptr;
        for (const Served& kind : served) {
            listed = kind.kind == handler.kind ? &kind : listed;
        }
        ASSERT_NE(listed, nullptr) << "the test lists no interfaces for this handler";
        ComPtr<IInitializeWithStream> init;
        ASSERT_EQ(S_OK, module_.create(*handler.clsid, IID_IInitializeWithStream,
                                       reinterpret_cast<void**>(init.put())));
        for (const IID* iid : listed->interfaces) {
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

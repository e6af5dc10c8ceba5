#include "platform/object.h"

#include <gtest/gtest.h>

#include "platform/handles.h"
#include "platform/object_safety.h"
#include "platform/testing/aggregating_outer.h"

namespace {

using platform::ComPtr;

const CLSID kSampleClassId = {
    0x5EAB1D6F, 0x0F0E, 0x4B7D, {0x9E, 0x0B, 0x61, 0x2B, 0x1A, 0x37, 0x42, 0x0C}};

class Sample : public IPersist, public platform::ObjectSafety {
  public:
    static platform::InterfaceMap interfaces() {
        static const platform::InterfaceEntry entries[] = {
            platform::interface_entry<Sample, IPersist>(),
            platform::interface_entry<Sample, IObjectSafety>(),
        };
        return platform::interface_map<Sample>(entries);
    }

    STDMETHODIMP GetClassID(CLSID* id) override {
        *id = kSampleClassId;
        return S_OK;
    }
};

using Outer = platform::testing::AggregatingOuter;

HRESULT create_sample(IUnknown* outer, REFIID iid, void** out) {
    return platform::ComObject<Sample>::create(outer, iid, out);
}

TEST(ObjectTest, AnswersItsMapWithOneIdentity) {
    const LONG locks = platform::module().lock_count();
    ComPtr<IPersist> persist;
    ASSERT_EQ(create_sample(nullptr, IID_IPersist, persist.put_void()), S_OK);
    EXPECT_EQ(platform::module().lock_count(), locks + 1);

    ComPtr<IObjectSafety> safety;
    ASSERT_EQ(persist.query(safety), S_OK);
    ComPtr<IUnknown> from_persist;
    ComPtr<IUnknown> from_safety;
    ASSERT_EQ(persist.query(from_persist), S_OK);
    ASSERT_EQ(safety.query(from_safety), S_OK);
    EXPECT_EQ(from_persist.get(), from_safety.get());
    // Not aggregated, IUnknown is answered with the first interface of the map.
    EXPECT_EQ(from_persist.get(), static_cast<IUnknown*>(persist.get()));

    ComPtr<IPersist> back;
    ASSERT_EQ(safety.query(back), S_OK);
    EXPECT_EQ(back.get(), persist.get());

    void* missing = reinterpret_cast<void*>(1);
    EXPECT_EQ(persist->QueryInterface(IID_IDispatch, &missing), E_NOINTERFACE);
    EXPECT_EQ(missing, nullptr);
    EXPECT_EQ(persist->QueryInterface(IID_IPersist, nullptr), E_POINTER);

    persist.reset();
    safety.reset();
    from_persist.reset();
    from_safety.reset();
    back.reset();
    EXPECT_EQ(platform::module().lock_count(), locks);
}

TEST(ObjectTest, UnknownInterfaceFailsCreation) {
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(create_sample(nullptr, IID_IDispatch, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(create_sample(nullptr, IID_IPersist, nullptr), E_POINTER);
}

TEST(ObjectTest, AggregatedObjectDelegatesToItsOuterObject) {
    Outer outer;
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(create_sample(&outer, IID_IPersist, &out), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(out, nullptr);

    const LONG locks = platform::module().lock_count();
    IUnknown* inner = nullptr;
    ASSERT_EQ(create_sample(&outer, IID_IUnknown, reinterpret_cast<void**>(&inner)), S_OK);
    ASSERT_NE(inner, nullptr);
    EXPECT_NE(inner, static_cast<IUnknown*>(&outer));
    outer.inner_ = inner;
    EXPECT_EQ(outer.refs_, 1u);

    // Interfaces the inner object hands out count their references on the outer object.
    IPersist* persist = nullptr;
    ASSERT_EQ(inner->QueryInterface(IID_IPersist, reinterpret_cast<void**>(&persist)), S_OK);
    EXPECT_EQ(outer.refs_, 2u);
    IUnknown* identity = nullptr;
    ASSERT_EQ(persist->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
    EXPECT_EQ(identity, static_cast<IUnknown*>(&outer));
    EXPECT_GE(outer.queries_, 1);
    identity->Release();
    persist->Release();
    EXPECT_EQ(outer.refs_, 1u);

    // IObjectSafety asks through the controlling unknown as well.
    IObjectSafety* safety = nullptr;
    ASSERT_EQ(inner->QueryInterface(IID_IObjectSafety, reinterpret_cast<void**>(&safety)), S_OK);
    DWORD supported = 0;
    DWORD enabled = 0;
    EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IPersist, &supported, &enabled), S_OK);
    safety->Release();

    EXPECT_EQ(platform::module().lock_count(), locks + 1);
    EXPECT_EQ(inner->Release(), 0u);
    EXPECT_EQ(platform::module().lock_count(), locks);
}

TEST(ObjectTest, ClassFactoryCreatesAndLocks) {
    IUnknown* created = nullptr;
    ASSERT_EQ(platform::ClassFactory<Sample>::create_class_object(&created), S_OK);
    // The creator's reference stands for the module's cache and holds no lock.
    ComPtr<IUnknown> cache = ComPtr<IUnknown>::adopt(created);
    const LONG locks = platform::module().lock_count();

    ComPtr<IClassFactory> factory;
    ASSERT_EQ(cache.query(factory), S_OK);
    EXPECT_EQ(platform::module().lock_count(), locks + 1);

    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    EXPECT_EQ(platform::module().lock_count(), locks + 2);
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    EXPECT_EQ(platform::module().lock_count(), locks + 1);

    ComPtr<IPersist> persist;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IPersist, persist.put_void()), S_OK);
    CLSID id = {};
    EXPECT_EQ(persist->GetClassID(&id), S_OK);
    EXPECT_TRUE(IsEqualCLSID(id, kSampleClassId));

    Outer outer;
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(factory->CreateInstance(&outer, IID_IPersist, &out), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(out, nullptr);

    persist.reset();
    factory.reset();
    EXPECT_EQ(platform::module().lock_count(), locks);
}

}  // namespace

// Test support: the controlling unknown of an aggregate. It answers IUnknown itself and hands
// every other interface to its inner object, counting the references that the inner object's
// interfaces pass on to it (an aggregated object's AddRef and Release are the outer object's).
#pragma once

#include <windows.h>
#include <unknwn.h>

namespace platform::testing {

class AggregatingOuter final : public IUnknown {
  public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
        ++queries_;
        if (IsEqualIID(iid, IID_IUnknown)) {
            *out = this;
            AddRef();
            return S_OK;
        }
        return inner_ ? inner_->QueryInterface(iid, out) : E_NOINTERFACE;
    }
    // Lives on the test's stack: the count is only watched, never frees the object.
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
    STDMETHODIMP_(ULONG) Release() override { return --refs_; }

    IUnknown* inner_ = nullptr;  // the inner object's own IUnknown, once it is created
    ULONG refs_ = 1;
    int queries_ = 0;
};

}  // namespace platform::testing

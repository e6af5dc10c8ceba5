// IObjectSafety and ISupportErrorInfo as every class of the product answers them.
#pragma once

#include <windows.h>
#include <objsafe.h>
#include <ole2.h>

#include "platform/interface_ids.h"

namespace platform {

// Safe for scripting by untrusted callers, never for initialisation from untrusted data. One
// set of enabled options serves every interface of the object; it starts empty.
class ObjectSafety : public IObjectSafety {
  public:
    static constexpr DWORD kSupportedOptions = INTERFACESAFE_FOR_UNTRUSTED_CALLER;

    STDMETHODIMP GetInterfaceSafetyOptions(REFIID iid, DWORD* supported, DWORD* enabled) override;
    STDMETHODIMP SetInterfaceSafetyOptions(REFIID iid, DWORD mask, DWORD enabled) override;

  private:
    DWORD safety_options_ = 0;
};

// S_OK for the class's own interface, S_FALSE for any other. No member sets error information.
template <class Interface>
class SupportErrorInfo : public ISupportErrorInfo {
  public:
    STDMETHODIMP InterfaceSupportsErrorInfo(REFIID iid) override {
        return IsEqualIID(iid, __uuidof(Interface)) ? S_OK : S_FALSE;
    }
};

}  // namespace platform

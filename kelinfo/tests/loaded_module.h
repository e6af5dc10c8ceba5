// A private copy of kelinfo.dll for one test, in a directory of its own whose path is long and
// holds spaces, so that its short 8.3 path differs from the path it was loaded from.
#pragma once

#include <windows.h>
#include <ole2.h>

#include "kelinfo.h"
#include "platform/testing/server_module.h"

using platform::testing::guid_text;

class LoadedModule : public platform::testing::ServerCopy {
  public:
    LoadedModule()
        : ServerCopy(L"kelinfo.dll", L"Tessary kelinfo test", L"Program Files With A Long Name") {}

    // A new KelProps through the module's class object.
    HRESULT create_kel_props(IKelProps** out) const {
        return create(CLSID_KelProps, IID_IKelProps, reinterpret_cast<void**>(out));
    }
};

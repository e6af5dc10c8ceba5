// LxProbex: tells a script whether the viewer control Lumex is registered.
#pragma once

#include <windows.h>
#include <ole2.h>

#include "platform/dispatch.h"
#include "platform/object.h"
#include "platform/object_safety.h"
#include "probex.h"

class LxProbex : public platform::DualDispatch<ILxProbex>, public platform::ObjectSafety {
  public:
    static platform::InterfaceMap interfaces();

    // 1 when HKEY_CLASSES_ROOT\Lumex.Lumex\CLSID opens for reading, else 0 (an integer, not
    // VARIANT_TRUE). S_OK either way; E_POINTER for a null output.
    STDMETHODIMP IsLumexPresent(LONG* result) override;
    // Accepted and ignored: nothing is installed. Always S_OK.
    STDMETHODIMP InstallTessary(BSTR destination) override;
};

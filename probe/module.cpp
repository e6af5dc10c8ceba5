// probex.dll: serves LxProbex, registers it and the type library.
#include <windows.h>
#include <ole2.h>

#include "lx_probex.h"
#include "platform/module.h"
#include "platform/object.h"
#include "probex.h"
#include "resource.h"

namespace {

constexpr platform::ObjectMapEntry kObjectMap[] = {
    platform::object_entry<LxProbex>(CLSID_LxProbex, IDR_LXPROBEX),
};

}  // namespace

// Unregistration removes the class keys and the type library with its interface keys.
constexpr platform::ModuleDescriptor platform::module_descriptor = platform::describe_module(
    kObjectMap, LIBID_PROBEXLib, platform::TypeLibraryOnUnregister::kRemove);

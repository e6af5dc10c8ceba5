// kelinfo.dll: serves KelProps and KelPreview, registers them and the type library.
#include <windows.h>
#include <ole2.h>

#include "kel_preview.h"
#include "kel_props.h"
#include "kelinfo.h"
#include "platform/module.h"
#include "platform/object.h"
#include "resource.h"

namespace {

constexpr platform::ObjectMapEntry kObjectMap[] = {
    platform::object_entry<KelProps>(CLSID_KelProps, IDR_KELPROPS),
    platform::object_entry<KelPreview>(CLSID_KelPreview, IDR_KELPREVIEW),
};

}  // namespace

// Unregistration removes only the class keys; the type library and the interface keys it
// entered stay registered.
constexpr platform::ModuleDescriptor platform::module_descriptor =
    platform::describe_module(kObjectMap, LIBID_kelinfo, platform::TypeLibraryOnUnregister::kKeep);

// kelshell.dll: the drawing's thumbnail provider, property handler and preview handler for the
// shell of Windows Vista and later.
#include <windows.h>

#include "identifiers.h"
#include "platform/module.h"
#include "platform/object.h"
#include "preview_handler.h"
#include "property_handler.h"
#include "resource.h"
#include "thumbnail_provider.h"

namespace {

constexpr platform::ObjectMapEntry kObjectMap[] = {
    platform::object_entry<KelThumbnailProvider>(CLSID_KelThumbnailProvider,
                                                 IDR_THUMBNAIL_PROVIDER),
    platform::object_entry<KelPropertyHandler>(CLSID_KelPropertyHandler, IDR_PROPERTY_HANDLER),
    platform::object_entry<KelPreviewHandler>(CLSID_KelPreviewHandler, IDR_PREVIEW_HANDLER),
};

// The application id under which the system's preview host (prevhost.exe) runs preview
// handlers as a surrogate: one for DLLs of the system's own architecture, another for 32-bit
// DLLs on 64-bit Windows, where a 32-bit process runs under WOW64. The preview handler's
// registration script names it as %PREVIEW_HOST_APPID%.
const wchar_t* preview_host_app_id() {
    static const wchar_t kNative[] = L"{6d2b5079-2f0b-48dd-ab7f-97cec514d30b}";
#if defined(_WIN64)
    return kNative;
#else
    static const wchar_t kWow64[] = L"{534A1E02-D58F-44f0-B58B-36CBED287C7C}";
    BOOL wow64 = FALSE;
    if (!IsWow64Process(GetCurrentProcess(), &wow64)) {
        wow64 = FALSE;
    }
    return wow64 ? kWow64 : kNative;
#endif
}

}  // namespace

constexpr platform::ModuleDescriptor platform::module_descriptor =
    platform::describe_module(kObjectMap, register_property_schema, unregister_property_schema)
        .with_script_variable(L"PREVIEW_HOST_APPID", preview_host_app_id);

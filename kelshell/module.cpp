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

}  // namespace

constexpr platform::ModuleDescriptor platform::module_descriptor =
    platform::describe_module(kObjectMap, register_property_schema, unregister_property_schema);

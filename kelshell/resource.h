// Resource numbers of kelshell.dll, shared by the resource script and the object map.
#pragma once

#define IDS_PROJNAME 100
#define IDR_THUMBNAIL_PROVIDER 101
#define IDR_PROPERTY_HANDLER 102
#define IDR_PREVIEW_HANDLER 103

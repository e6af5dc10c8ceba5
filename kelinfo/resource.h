// Resource numbers of kelinfo.dll, shared by the resource script and the object map.
#pragma once

#define IDS_PROJNAME 100
#define IDR_KELPROPS 101
#define IDR_KELPREVIEW 102
// Named by the preview control's ToolboxBitmap32 registration value.
#define IDB_KELPREVIEW 106

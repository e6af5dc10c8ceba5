// Resource numbers of kelinfo.dll, shared by the resource script and the object map.
#pragma once

#define IDS_PROJNAME 100
#define IDR_KELPROPS 101

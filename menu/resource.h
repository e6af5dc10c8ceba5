// Resource numbers of TessaryMenu.dll, shared by the resource script and the object map.
#pragma once

#define IDS_PROJNAME 100
#define IDR_TESSARY_MENU 101

// Resource numbers of probex.dll, shared by the resource script and the object map.
#pragma once

#define IDS_PROJNAME 100
#define IDR_LXPROBEX 101

// Interfaces whose system header declares an IID_ constant but no __uuidof: ComPtr::query and
// interface_entry take an interface's identifier from its type.
#pragma once

#include <windows.h>
#include <objsafe.h>
#include <ole2.h>

__CRT_UUID_DECL(IObjectSafety, 0xcb5bdc81, 0x93c1, 0x11cf, 0x8f, 0x20, 0x00, 0x80, 0x5f, 0x2c, 0xd0,
                0x64)

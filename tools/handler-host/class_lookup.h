// COM's look-up of an in-process class as Windows makes it, for the tools that play the shell's
// part: the current user's own registration (HKCU\Software\Classes) first, else the machine's.
// Wine's COM reads the machine's classes alone, so a class that a user registered for
// themselves (regsvr32 /n /i:user) is found under Wine only through these.
#pragma once

#include <windows.h>
#include <ole2.h>

#include "platform/handles.h"

// The current user's own classes, HKCU\Software\Classes, opened for reading; empty when the
// user has none.
platform::RegKey user_classes();

// An in-process instance of `clsid` queried for `iid`. When the current user registered the
// class for themselves (HKCU\Software\Classes\CLSID\{clsid}\InprocServer32, a string of at most
// MAX_PATH - 1 characters; a longer one is refused, never cut), it is made as COM makes it: the
// module loaded by the registered path and asked for the class object by DllGetClassObject; the
// module stays loaded until the process ends, as its objects may. The object lives in the
// caller's apartment, as COM places an Apartment class for a single-threaded apartment (the
// tools' one thread, and every handler's model). Else CoCreateInstance makes it from the
// machine's classes.
HRESULT create_class_instance(REFCLSID clsid, REFIID iid, void** out);

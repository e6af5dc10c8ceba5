// The folder installer: turns a folder into a drawing folder by copying the web-view file set
// from the install directory into it and marking it so that the shell reads its desktop.ini.
#pragma once

#include <windows.h>

#include <cstddef>

#include "platform/registry.h"

// One file to copy. Names start with a backslash and are appended directly to a directory.
struct InstallFile {
    const char* source;
    const char* destination;
};

// Both tables end with an entry whose source is "". SupportFileTable is the web-view set that
// goes into the hidden support folder only; the folder settings file, which the shell reads from
// the folder itself as desktop.ini, is RootFileTable's.
extern const InstallFile SupportFileTable[];  // into the hidden support folder
extern const InstallFile RootFileTable[];     // into the folder itself

// InstallDirectory is no setting of its own: it is the directory part of the path under which
// this module is registered, read anew from its class's InprocServer32 value (short form, no
// trailing backslash), so it is known only while the module is registered. The class is looked
// up as COM finds it: in the current user's own classes (HKEY_CURRENT_USER\Software\Classes)
// when they hold it, which then decide, else in the machine's. `directory` is emptied on
// failure.
//
// The look-up, with the reason it failed: the registry's error as 0x80070000 | code when the
// class is not registered, HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE) for a value that does
// not fit the buffer, HRESULT_FROM_WIN32(ERROR_BAD_PATHNAME) for a value that is empty, not a
// string or without a directory part.
HRESULT read_install_directory(char (&directory)[MAX_PATH]);

// The same from the classes of `scope` alone: the registration of that scope, which names the
// modules that its registration and unregistration act on.
HRESULT read_install_directory(platform::RegistrationScope scope, char (&directory)[MAX_PATH]);

// The same look-up as a yes or no.
inline bool InstallDirectory(char (&directory)[MAX_PATH]) {
    return SUCCEEDED(read_install_directory(directory));
}

// FolderInstaller is a function, not an object: it customises the one folder it is given (ANSI,
// as the shell reports it) by copying the file set into it and marking it read-only. S_OK when
// every step succeeded, else E_FAIL; what was done before a failure stays.
//
// Two things are refused before anything is written: a path that does not fit its buffer, and a
// support folder, destination or kept copy that is a junction or symbolic link (the copies would
// land wherever it leads, outside the folder). A desktop.ini of the folder's own whose bytes
// differ from the product's is kept first as "qzTessary.___files\desktop.ini.orig", with its
// attributes and hidden; a copy kept by an earlier run is never replaced, and when the copy
// cannot be made nothing is replaced.
HRESULT FolderInstaller(const char* folder);

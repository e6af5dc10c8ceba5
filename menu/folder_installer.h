// The folder installer: turns a folder into a drawing folder by copying the web-view file set
// from the install directory into it and marking it so that the shell reads its desktop.ini.
#pragma once

#include <windows.h>

#include <cstddef>

// One file to copy. Names start with a backslash and are appended directly to a directory.
struct InstallFile {
    const char* source;
    const char* destination;
};

// Both tables end with an entry whose source is "".
extern const InstallFile SupportFileTable[];  // into the hidden support folder
extern const InstallFile RootFileTable[];     // into the folder itself

// The directory of the registered TessaryMenu module (short form, no trailing backslash), read
// anew from the class's InprocServer32 key into `directory`. False when the class is not
// registered or its path has no directory part.
bool InstallDirectory(char (&directory)[MAX_PATH]);

// Copies the file set into `folder` (ANSI, as the shell reports it) and marks it read-only.
// S_OK when every step succeeded, else E_FAIL; what was done before a failure stays.
HRESULT FolderInstaller(const char* folder);

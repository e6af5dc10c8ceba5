#include "sibling_registration.h"

#include <cstring>

#include "folder_installer.h"
#include "platform/handles.h"
#include "platform/result.h"

namespace {

const char* const kSiblings[] = {"\\probex.dll", "\\kelinfo.dll"};

HRESULT run_entry_point(const char* name, const char* entry_point) {
    char directory[MAX_PATH];
    if (!InstallDirectory(directory)) {
        return E_NOTIMPL;
    }
    const size_t directory_length = strlen(directory);
    const size_t name_length = strlen(name);
    // A cut path could name another module: one that does not fit is not loaded at all.
    if (directory_length + name_length >= MAX_PATH) {
        return E_NOTIMPL;
    }
    char path[MAX_PATH];
    memcpy(path, directory, directory_length);
    memcpy(path + directory_length, name, name_length + 1);

    const platform::ModuleHandle module(LoadLibraryA(path));
    if (!module) {
        return E_NOTIMPL;
    }
    using EntryPoint = HRESULT(STDAPICALLTYPE*)();
    const auto function = reinterpret_cast<EntryPoint>(
        reinterpret_cast<void*>(GetProcAddress(module.get(), entry_point)));
    if (!function) {
        return E_NOTIMPL;
    }
    const HRESULT result = function();
    // Any code but 0, a success code such as S_FALSE included, counts as failure.
    return result == S_OK ? S_OK : platform::hresult_from_error(static_cast<DWORD>(result));
}

}  // namespace

HRESULT run_sibling_entry_points(const char* entry_point) {
    for (const char* name : kSiblings) {
        RETURN_IF_FAILED(run_entry_point(name, entry_point));
    }
    return S_OK;
}

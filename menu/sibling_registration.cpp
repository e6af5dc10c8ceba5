#include "sibling_registration.h"

#include "folder_installer.h"
#include "platform/handles.h"
#include "platform/path.h"
#include "platform/result.h"

namespace {

const char* const kSiblings[] = {"\\probex.dll", "\\kelinfo.dll"};

// Calls the entry point of `step` and `scope` of the sibling `name` from the install directory
// and puts what it returned in `result`. A failure is the reason it could not be called: the
// install directory unknown, a path that does not fit (a cut one could name another module, so
// none is loaded), the load or the look-up of the entry point refused.
HRESULT call_sibling(const char* name, SiblingStep step, platform::RegistrationScope scope,
                     HRESULT& result) {
    char directory[MAX_PATH];
    RETURN_IF_FAILED(read_install_directory(scope, directory));
    char path[MAX_PATH];
    RETURN_IF_FAILED(platform::join_path(path, {directory, name}));
    const platform::ModuleHandle module(LoadLibraryA(path));
    RETURN_LAST_ERROR_IF(!module);
    const bool install = step == SiblingStep::kRegister;
    if (scope == platform::RegistrationScope::kUser) {
        using Install = HRESULT(STDAPICALLTYPE*)(BOOL, PCWSTR);
        const auto function = reinterpret_cast<Install>(
            reinterpret_cast<void*>(GetProcAddress(module.get(), "DllInstall")));
        RETURN_LAST_ERROR_IF(!function);
        result = function(install ? TRUE : FALSE, L"user");
        return S_OK;
    }
    using EntryPoint = HRESULT(STDAPICALLTYPE*)();
    const auto function = reinterpret_cast<EntryPoint>(reinterpret_cast<void*>(
        GetProcAddress(module.get(), install ? "DllRegisterServer" : "DllUnregisterServer")));
    RETURN_LAST_ERROR_IF(!function);
    result = function();
    return S_OK;
}

// To a caller of DllRegisterServer or DllUnregisterServer, a sibling that cannot be called is
// one that does not implement the entry point: E_NOTIMPL, whatever kept it from being called, so
// that every such case reads alike. The real reason is traced before it is replaced.
HRESULT uncallable_sibling_result(HRESULT reason) {
    TRACED(reason);
    return E_NOTIMPL;
}

// A sibling's own result counts as success only when it is 0: any other code, whatever its sign
// (S_FALSE included), is folded into a failure as 0x80070000 | its low 16 bits, the form in
// which registration reports system errors. The real code is traced before it is folded.
HRESULT folded_sibling_result(HRESULT sibling_result) {
    if (sibling_result == S_OK) {
        return S_OK;
    }
    TRACED(sibling_result);
    return platform::hresult_from_error(static_cast<DWORD>(sibling_result));
}

}  // namespace

// The codes the registration entry points report for a sibling are made by the two functions
// above, and only there.
HRESULT run_sibling_entry_points(SiblingStep step, platform::RegistrationScope scope) {
    for (const char* name : kSiblings) {
        HRESULT sibling_result = S_OK;
        const HRESULT called = call_sibling(name, step, scope, sibling_result);
        if (FAILED(called)) {
            return uncallable_sibling_result(called);
        }
        RETURN_IF_FAILED(folded_sibling_result(sibling_result));
    }
    return S_OK;
}

// Stands in for probex.dll or kelinfo.dll in the sibling registration tests. Each entry point
// appends "<file name> <entry point>" to calls.txt beside the module and returns the code
// written in hexadecimal in "<file name>.<entry point>" there, or S_OK when that file is absent.
// Built with FAKE_SIBLING_WITHOUT_ENTRY_POINTS it exports nothing.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

HINSTANCE own_instance = nullptr;

#ifndef FAKE_SIBLING_WITHOUT_ENTRY_POINTS
HRESULT answer(const char* entry_point) {
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(own_instance, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        return E_UNEXPECTED;
    }
    char* name = strrchr(path, '\\') + 1;
    char file_name[MAX_PATH];
    strcpy(file_name, name);

    strcpy(name, "calls.txt");
    if (FILE* calls = fopen(path, "ab")) {
        fprintf(calls, "%s %s\n", file_name, entry_point);
        fclose(calls);
    }
    snprintf(name, static_cast<size_t>(MAX_PATH - (name - path)), "%s.%s", file_name, entry_point);
    HRESULT result = S_OK;
    if (FILE* code = fopen(path, "r")) {
        unsigned long value = 0;
        if (fscanf(code, "%lx", &value) == 1) {
            result = static_cast<HRESULT>(value);
        }
        fclose(code);
    }
    return result;
}
#endif

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, void*) {
    if (reason == DLL_PROCESS_ATTACH) {
        own_instance = instance;
    }
    return TRUE;
}

#ifndef FAKE_SIBLING_WITHOUT_ENTRY_POINTS
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllRegisterServer() {
    return answer("DllRegisterServer");
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllUnregisterServer() {
    return answer("DllUnregisterServer");
}
#endif

#include "import_hook.h"

#include <cstdio>
#include <cstring>

namespace {

std::vector<std::string> recorded;

using CreateDirectoryFunction = BOOL(WINAPI*)(LPCSTR, LPSECURITY_ATTRIBUTES);
using CopyFileFunction = BOOL(WINAPI*)(LPCSTR, LPCSTR, BOOL);
using SetAttributesFunction = BOOL(WINAPI*)(LPCSTR, DWORD);
using LoadLibraryFunction = HMODULE(WINAPI*)(LPCSTR);

// The functions the hooks replaced: a module's own import slots now lead back here.
CreateDirectoryFunction real_create_directory = nullptr;
CopyFileFunction real_copy_file = nullptr;
SetAttributesFunction real_set_attributes = nullptr;
LoadLibraryFunction real_load_library = nullptr;

BOOL WINAPI record_create_directory(LPCSTR path, LPSECURITY_ATTRIBUTES security) {
    recorded.push_back(std::string("mkdir ") + path);
    return real_create_directory(path, security);
}

BOOL WINAPI record_copy_file(LPCSTR source, LPCSTR destination, BOOL fail_if_exists) {
    recorded.push_back(std::string("copy ") + source + " " + destination +
                       (fail_if_exists ? " keep" : ""));
    return real_copy_file(source, destination, fail_if_exists);
}

BOOL WINAPI record_set_attributes(LPCSTR path, DWORD attributes) {
    char code[16];
    snprintf(code, sizeof code, " 0x%lx", attributes);
    recorded.push_back(std::string("attributes ") + path + code);
    return real_set_attributes(path, attributes);
}

HMODULE WINAPI record_load_library(LPCSTR path) {
    recorded.push_back(std::string("load ") + path);
    return real_load_library(path);
}

template <class Function>
void* address(Function function) {
    return reinterpret_cast<void*>(function);
}

template <class Function>
Function original_of(const ImportHook& hook, Function fallback) {
    return hook.installed() ? reinterpret_cast<Function>(hook.original()) : fallback;
}

}  // namespace

FileCallRecorder::FileCallRecorder(HMODULE module)
    : create_directory_(module, "KERNEL32.dll", "CreateDirectoryA",
                        address(&record_create_directory)),
      copy_file_(module, "KERNEL32.dll", "CopyFileA", address(&record_copy_file)),
      set_attributes_(module, "KERNEL32.dll", "SetFileAttributesA",
                      address(&record_set_attributes)),
      load_library_(module, "KERNEL32.dll", "LoadLibraryA", address(&record_load_library)) {
    real_create_directory = original_of(create_directory_, &CreateDirectoryA);
    real_copy_file = original_of(copy_file_, &CopyFileA);
    real_set_attributes = original_of(set_attributes_, &SetFileAttributesA);
    real_load_library = original_of(load_library_, &LoadLibraryA);
    recorded.clear();
}

FileCallRecorder::~FileCallRecorder() {
    recorded.clear();
}

bool FileCallRecorder::ready() const {
    return create_directory_.installed() && copy_file_.installed() && set_attributes_.installed();
}

bool FileCallRecorder::loads_recorded() const {
    return load_library_.installed();
}

const std::vector<std::string>& FileCallRecorder::calls() const {
    return recorded;
}

#include "platform/testing/import_watch.h"

#include <cstring>

namespace platform::testing {
namespace {

// What the handler needs, kept where it can read it without allocating: it runs inside the
// module's DllMain, under the loader lock.
constexpr size_t kMaxWatched = 4096;
constexpr size_t kMaxCalls = 256;

struct WatchState {
    char* trap_base = nullptr;  // reserved, never committed: executing there faults
    size_t count = 0;
    void* originals[kMaxWatched] = {};
    volatile LONG calls = 0;
    LONG called[kMaxCalls] = {};
    PVOID handler = nullptr;
};

WatchState state;

LONG CALLBACK on_exception(EXCEPTION_POINTERS* pointers) {
    const EXCEPTION_RECORD* record = pointers->ExceptionRecord;
    auto* address = static_cast<char*>(record->ExceptionAddress);
    if (record->ExceptionCode != EXCEPTION_ACCESS_VIOLATION || !state.trap_base ||
        address < state.trap_base || address >= state.trap_base + state.count) {
        return EXCEPTION_CONTINUE_SEARCH;
    }
    const auto index = static_cast<LONG>(address - state.trap_base);
    const LONG call = InterlockedIncrement(&state.calls) - 1;
    if (call < static_cast<LONG>(kMaxCalls)) {
        state.called[call] = index;
    }
    // The call instruction has pushed its return address and jumped: going on at the function
    // itself completes the call as if the slot had never changed.
#ifdef _WIN64
    pointers->ContextRecord->Rip = reinterpret_cast<DWORD64>(state.originals[index]);
#else
    pointers->ContextRecord->Eip = reinterpret_cast<DWORD>(state.originals[index]);
#endif
    return EXCEPTION_CONTINUE_EXECUTION;
}

bool is_allowed(const char* dll) {
    return _stricmp(dll, "KERNEL32.dll") == 0 || _stricmp(dll, "msvcrt.dll") == 0;
}

}  // namespace

void for_each_import(
    HMODULE module,
    const std::function<void(const char* dll, const std::string& function, void** slot)>& visit) {
    auto* base = reinterpret_cast<unsigned char*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& directory =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (directory.VirtualAddress == 0) {
        return;
    }
    for (auto* descriptor =
             reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
         descriptor->Name != 0; ++descriptor) {
        const char* dll = reinterpret_cast<const char*>(base + descriptor->Name);
        // A module without the unbound copy of the names has them in the slots until it binds.
        const auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(
            base + (descriptor->OriginalFirstThunk ? descriptor->OriginalFirstThunk
                                                   : descriptor->FirstThunk));
        auto** slot = reinterpret_cast<void**>(base + descriptor->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slot) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) {
                visit(dll, "#" + std::to_string(IMAGE_ORDINAL(names->u1.Ordinal)), slot);
            } else {
                visit(dll,
                      reinterpret_cast<const char*>(reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(
                                                        base + names->u1.AddressOfData)
                                                        ->Name),
                      slot);
            }
        }
    }
}

bool replace_import(void** slot, void* target) {
    DWORD protection = 0;
    if (!VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &protection)) {
        return false;
    }
    *slot = target;
    DWORD ignored = 0;
    VirtualProtect(slot, sizeof *slot, protection, &ignored);
    return true;
}

ImportWatch::ImportWatch(HMODULE module) : module_(module) {
    if (!module || state.trap_base) {
        return;
    }
    for_each_import(module, [this](const char* dll, const std::string& function, void** slot) {
        if (!is_allowed(dll)) {
            names_.push_back(std::string(dll) + "!" + function);
            slots_.push_back(slot);
            originals_.push_back(*slot);
        }
    });
    if (names_.empty() || names_.size() > kMaxWatched) {
        return;
    }
    state.trap_base =
        static_cast<char*>(VirtualAlloc(nullptr, names_.size(), MEM_RESERVE, PAGE_NOACCESS));
    if (!state.trap_base) {
        return;
    }
    state.count = names_.size();
    state.calls = 0;
    for (size_t i = 0; i < names_.size(); ++i) {
        state.originals[i] = originals_[i];
    }
    state.handler = AddVectoredExceptionHandler(1, &on_exception);
    if (!state.handler) {
        return;
    }
    for (size_t i = 0; i < slots_.size(); ++i) {
        if (!replace_import(slots_[i], state.trap_base + i)) {
            return;
        }
    }
    ready_ = true;
}

ImportWatch::~ImportWatch() {
    // A module still loaded gets its slots back; an unloaded one has none left to restore.
    HMODULE still_loaded = nullptr;
    if (!slots_.empty() &&
        GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            reinterpret_cast<LPCWSTR>(slots_.front()), &still_loaded) &&
        still_loaded == module_) {
        for (size_t i = 0; i < slots_.size(); ++i) {
            replace_import(slots_[i], originals_[i]);
        }
    }
    if (state.handler) {
        RemoveVectoredExceptionHandler(state.handler);
        state.handler = nullptr;
    }
    if (state.trap_base) {
        VirtualFree(state.trap_base, 0, MEM_RELEASE);
        state.trap_base = nullptr;
    }
    state.count = 0;
}

std::vector<std::string> ImportWatch::calls() const {
    std::vector<std::string> out;
    const LONG count = InterlockedCompareExchange(&state.calls, 0, 0);
    for (LONG i = 0; i < count && i < static_cast<LONG>(kMaxCalls); ++i) {
        out.push_back(names_[static_cast<size_t>(state.called[i])]);
    }
    return out;
}

std::string calls_while_unloading(HMODULE module) {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        return "not a loaded module\n";
    }
    std::string seen;
    {
        ImportWatch watch(module);
        if (!watch.ready()) {
            return "the watch could not be set\n";
        }
        FreeLibrary(module);
        for (const std::string& call : watch.calls()) {
            seen += call + "\n";
        }
    }
    if (GetModuleHandleW(path)) {
        seen += "still loaded: its DllMain did not run\n";
    }
    return seen;
}

}  // namespace platform::testing

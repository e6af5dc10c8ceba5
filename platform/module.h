// The state of one in-process server and its entry-point contracts. Each module (DLL) has one
// instance, module(), set up by its DllMain from the module's object map.
#pragma once

#include <windows.h>
#include <ole2.h>

#include <cstddef>

namespace platform {

// One class the module serves: walked in order for class lookup, registration and unregistration.
struct ObjectMapEntry {
    const CLSID* clsid;
    HRESULT (*create_class_object)(IUnknown** out);
    UINT registration_script;  // resource of type "REGISTRY"
};

enum class TypeLibraryOnUnregister { kKeep, kRemove };

class Module {
  public:
    static constexpr size_t kMaxClasses = 8;
    static constexpr size_t kMaxTypeInfos = 8;
    static constexpr size_t kMaxUnloadHooks = 4;

    constexpr Module() = default;
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    // Process attach: keeps the map, the instance and the library identifier, and turns thread
    // notifications off. Process detach: releases the class objects and cached type information.
    template <size_t N>
    BOOL dll_main(HINSTANCE instance, DWORD reason, void* reserved, const ObjectMapEntry (&map)[N],
                  const GUID& library_id) {
        static_assert(N <= kMaxClasses, "raise Module::kMaxClasses");
        return dll_main(instance, reason, reserved, map, N, library_id);
    }

    HRESULT can_unload_now() const;
    HRESULT get_class_object(REFCLSID clsid, REFIID iid, void** out);
    HRESULT register_server();
    HRESULT unregister_server(TypeLibraryOnUnregister type_library);

    void lock();
    void unlock();
    LONG lock_count() const;

    // Runs `hook` with the module's instance when the module is unloaded while the process goes
    // on (at process end the system takes back what a hook would release). A hook given again
    // is kept once; false when the table is full.
    bool at_unload(void (*hook)(HINSTANCE instance));

    HINSTANCE instance() const { return instance_; }
    const GUID& library_id() const { return library_id_; }

    // The type information of `iid` from the library registered under library_id(), version
    // 1.0, loaded on first use and kept until detach. A failed load is not remembered, so a
    // later call succeeds once the library has been registered. The caller releases `*out`.
    HRESULT type_info(REFIID iid, ITypeInfo** out);

    // The same for a map given as pointer and count.
    BOOL dll_main(HINSTANCE instance, DWORD reason, void* reserved, const ObjectMapEntry* map,
                  size_t count, const GUID& library_id);

  private:
    struct CachedTypeInfo {
        IID iid;
        ITypeInfo* info;
    };

    void initialize(HINSTANCE instance, const ObjectMapEntry* map, size_t count,
                    const GUID& library_id);
    void shut_down(bool process_ending);
    HRESULT run_script(const ObjectMapEntry& entry, bool register_mode) const;

    HINSTANCE instance_ = nullptr;
    const ObjectMapEntry* map_ = nullptr;
    size_t map_count_ = 0;
    GUID library_id_ = {};
    volatile LONG locks_ = 0;
    CRITICAL_SECTION guard_ = {};
    bool guard_ready_ = false;
    IUnknown* class_objects_[kMaxClasses] = {};
    CachedTypeInfo type_infos_[kMaxTypeInfos] = {};
    void (*unload_hooks_[kMaxUnloadHooks])(HINSTANCE) = {};
};

// The module this code is linked into.
Module& module();

}  // namespace platform

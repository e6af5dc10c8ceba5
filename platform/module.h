// The state of one in-process server and its entry-point contracts. Each module (DLL) describes
// itself in one ModuleDescriptor; the platform's entry points (DllMain and the five exports, in
// platform/entry_points.cpp) serve the module from it through the one Module, module().
#pragma once

#include <windows.h>
#include <ole2.h>

#include <cstddef>

#include "platform/registry.h"

namespace platform {

// One class the module serves: walked in order for class lookup, registration and unregistration.
struct ObjectMapEntry {
    const CLSID* clsid;
    HRESULT (*create_class_object)(IUnknown** out);
    UINT registration_script;  // resource of type "REGISTRY"
};

enum class TypeLibraryOnUnregister { kKeep, kRemove };

// A further %NAME% that the module's registration scripts may name beside %MODULE%, its value a
// fact of the running system, asked for each time the scripts run.
struct ScriptVariable {
    const wchar_t* name = nullptr;
    const wchar_t* (*value)() = nullptr;
};

// Everything a module's entry points need to know of it. A module starts from describe_module
// (its classes and type library) and names each hook it has:
//
//     constexpr platform::ModuleDescriptor platform::module_descriptor = [] {
//         platform::ModuleDescriptor module = platform::describe_module(kObjectMap);
//         module.after_register = &register_schema;
//         module.before_unregister = &unregister_schema;
//         return module;
//     }();
struct ModuleDescriptor {
    // Class lookup, registration and unregistration walk the map in this order.
    const ObjectMapEntry* object_map = nullptr;
    size_t object_count = 0;
    // The type library in resource TYPELIB 1, registered under this id, version 1.0; null for a
    // module that has no type library.
    const GUID* library_id = nullptr;
    // Whether DllUnregisterServer also removes the type library and the interface keys that its
    // registration entered, or leaves them for other modules or clients that still name them.
    TypeLibraryOnUnregister type_library_on_unregister = TypeLibraryOnUnregister::kKeep;
    // Named in the scripts only when both its name and its value are set.
    ScriptVariable script_variable;
    // Run by DllRegisterServer (DllInstall for a user: the scope says which) once the module's
    // own classes and type library are registered (not after a failure); its result is the
    // registration's. May be null.
    HRESULT (*after_register)(RegistrationScope scope) = nullptr;
    // Run by DllUnregisterServer (or DllInstall) before anything of the module's own is removed,
    // while its class registration still stands; its result is ignored, as unregistration
    // always succeeds. May be null.
    HRESULT (*before_unregister)(RegistrationScope scope) = nullptr;
    // Run by DllUnregisterServer (or DllInstall) once everything of the module's own is removed;
    // its result is ignored, as for before_unregister. May be null.
    HRESULT (*after_unregister)(RegistrationScope scope) = nullptr;
};

// The descriptor of the module this code is linked into. Each module defines it once, in its
// module.cpp, as `constexpr platform::ModuleDescriptor platform::module_descriptor = ...;`:
// constant-initialised, it is complete before DllMain runs.
extern const ModuleDescriptor module_descriptor;

class Module {
  public:
    static constexpr size_t kMaxClasses = 8;
    static constexpr size_t kMaxTypeInfos = 8;
    static constexpr size_t kMaxUnloadChecks = 4;

    constexpr Module() = default;
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    // Process attach: keeps the instance and the descriptor (which must outlive the module's
    // code: the module's own constant), and turns thread notifications off. Process detach:
    // releases the module's own class objects and nothing else: no user32, gdi32, COM or registry
    // call runs under the loader lock. What must not outlive the module is released by
    // can_unload_now. TRUE.
    BOOL dll_main(HINSTANCE instance, DWORD reason, void* reserved,
                  const ModuleDescriptor& descriptor);

    // S_FALSE while an object or a server lock lives. Otherwise runs every unload check (see
    // at_can_unload) and answers S_FALSE if one could not release what it keeps; else releases
    // the cached type information and answers S_OK. The module may go on serving afterwards:
    // whatever was released is made again when next needed.
    HRESULT can_unload_now();
    HRESULT get_class_object(REFCLSID clsid, REFIID iid, void** out);
    // DllRegisterServer (and DllInstall for `scope`): register_classes, then the descriptor's
    // after_register, whose result is the registration's.
    HRESULT register_server(RegistrationScope scope = RegistrationScope::kMachine);
    // DllUnregisterServer (and DllInstall for `scope`): the descriptor's before_unregister,
    // unregister_classes, then its after_unregister; a hook's failure is traced and ends neither
    // the removal nor its success. S_OK.
    HRESULT unregister_server(RegistrationScope scope = RegistrationScope::kMachine);
    // The module's own part of registration, without the hooks: runs each class's registration
    // script in map order for `scope` (see run_script in platform/registrar.h), stopping at the
    // first failure, then registers the type library for it, if the module has one. A script
    // may name %MODULE% (the module's short path) and the descriptor's script variable.
    HRESULT register_classes(RegistrationScope scope = RegistrationScope::kMachine);
    // Runs each script in unregistration mode for `scope` whatever fails, then removes the type
    // library of that scope if the descriptor asks for it. S_OK.
    HRESULT unregister_classes(RegistrationScope scope = RegistrationScope::kMachine);

    void lock();
    void unlock();
    LONG lock_count() const;

    // Has `release(context)` run each time can_unload_now would answer S_OK: it releases what
    // must not outlive the module's code (a window class, whose procedure is in the module) and
    // answers whether it could. A pair given again is kept once; false when the table is full.
    bool at_can_unload(bool (*release)(void* context), void* context);

    HINSTANCE instance() const { return instance_; }

    // The type information of `iid` from the library registered under the descriptor's
    // library_id, version
    // 1.0, loaded on first use and kept until can_unload_now answers S_OK. A failed load is not
    // remembered, so a later call succeeds once the library has been registered. The caller
    // releases `*out`.
    HRESULT type_info(REFIID iid, ITypeInfo** out);

  private:
    struct CachedTypeInfo {
        IID iid;
        ITypeInfo* info;
    };
    struct UnloadCheck {
        bool (*release)(void* context);
        void* context;
    };

    void initialize(HINSTANCE instance, const ModuleDescriptor& descriptor);
    // The descriptor's classes, at most kMaxClasses of them.
    size_t class_count() const;
    void shut_down();
    void release_type_infos();
    HRESULT run_script(const ObjectMapEntry& entry, bool register_mode,
                       RegistrationScope scope) const;

    HINSTANCE instance_ = nullptr;
    // Null until process attach.
    const ModuleDescriptor* descriptor_ = nullptr;
    volatile LONG locks_ = 0;
    CRITICAL_SECTION guard_ = {};
    bool guard_ready_ = false;
    IUnknown* class_objects_[kMaxClasses] = {};
    CachedTypeInfo type_infos_[kMaxTypeInfos] = {};
    UnloadCheck unload_checks_[kMaxUnloadChecks] = {};
};

// The module this code is linked into.
Module& module();

// The descriptor of a module: `map` is its object map (at most Module::kMaxClasses classes),
// `library_id` its type library's id; no hooks and no script variable, which the module then
// names field by field.
template <size_t N>
constexpr ModuleDescriptor describe_module(const ObjectMapEntry (&map)[N], const GUID& library_id,
                                           TypeLibraryOnUnregister type_library_on_unregister) {
    static_assert(N <= Module::kMaxClasses, "raise Module::kMaxClasses");
    ModuleDescriptor descriptor;
    descriptor.object_map = map;
    descriptor.object_count = N;
    descriptor.library_id = &library_id;
    descriptor.type_library_on_unregister = type_library_on_unregister;
    return descriptor;
}

// The descriptor of a module whose classes need no type library: registration and
// unregistration run the classes' scripts alone.
template <size_t N>
constexpr ModuleDescriptor describe_module(const ObjectMapEntry (&map)[N]) {
    static_assert(N <= Module::kMaxClasses, "raise Module::kMaxClasses");
    ModuleDescriptor descriptor;
    descriptor.object_map = map;
    descriptor.object_count = N;
    return descriptor;
}

}  // namespace platform

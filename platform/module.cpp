#include "platform/module.h"

#include "platform/handles.h"
#include "platform/module_path.h"
#include "platform/registrar.h"
#include "platform/result.h"
#include "platform/text.h"
#include "platform/type_library.h"

namespace platform {
namespace {

// Constant-initialised: complete before any DllMain runs, with no guard variable behind it.
Module the_module;

class GuardScope {
  public:
    explicit GuardScope(CRITICAL_SECTION& section) : section_(section) {
        EnterCriticalSection(&section_);
    }
    ~GuardScope() { LeaveCriticalSection(&section_); }
    GuardScope(const GuardScope&) = delete;
    GuardScope& operator=(const GuardScope&) = delete;

  private:
    CRITICAL_SECTION& section_;
};

}  // namespace

Module& module() {
    return the_module;
}

BOOL Module::dll_main(HINSTANCE instance, DWORD reason, void* reserved,
                      const ModuleDescriptor& descriptor) {
    if (reason == DLL_PROCESS_ATTACH) {
        initialize(instance, descriptor);
        DisableThreadLibraryCalls(instance);
    } else if (reason == DLL_PROCESS_DETACH) {
        // Whether the process is ending (`reserved` non-null) or not, nothing outside the module
        // is called under the loader lock. Type information still cached (a FreeLibrary that no
        // DllCanUnloadNow preceded) is left to oleaut32, whose release of it may free a library.
        static_cast<void>(reserved);
        shut_down();
    }
    return TRUE;
}

void Module::initialize(HINSTANCE instance, const ModuleDescriptor& descriptor) {
    instance_ = instance;
    descriptor_ = &descriptor;
    // Unlike InitializeCriticalSection, this one reports low memory instead of raising on XP.
    guard_ready_ = InitializeCriticalSectionAndSpinCount(&guard_, 0) != FALSE;
    if (!guard_ready_) {
        TRACED(hresult_from_last_error());
    }
}

void Module::shut_down() {
    for (UnloadCheck& check : unload_checks_) {
        check = UnloadCheck{};
    }
    // The class objects are the module's own: their release runs only the module's code.
    for (IUnknown*& object : class_objects_) {
        if (object) {
            object->Release();
            object = nullptr;
        }
    }
    for (CachedTypeInfo& cached : type_infos_) {
        cached = CachedTypeInfo{};
    }
    if (guard_ready_) {
        DeleteCriticalSection(&guard_);
        guard_ready_ = false;
    }
}

size_t Module::class_count() const {
    if (!descriptor_ || !descriptor_->object_map) {
        return 0;
    }
    return descriptor_->object_count < kMaxClasses ? descriptor_->object_count : kMaxClasses;
}

bool Module::at_can_unload(bool (*release)(void* context), void* context) {
    if (!guard_ready_) {
        return false;
    }
    GuardScope scope(guard_);
    for (UnloadCheck& slot : unload_checks_) {
        if (slot.release == release && slot.context == context) {
            return true;
        }
        if (!slot.release) {
            slot = UnloadCheck{release, context};
            return true;
        }
    }
    return false;
}

void Module::lock() {
    InterlockedIncrement(&locks_);
}

void Module::unlock() {
    InterlockedDecrement(&locks_);
}

LONG Module::lock_count() const {
    return InterlockedCompareExchange(const_cast<volatile LONG*>(&locks_), 0, 0);
}

HRESULT Module::can_unload_now() {
    if (lock_count() != 0) {
        return S_FALSE;
    }
    if (!guard_ready_) {
        return S_OK;
    }
    // Copied under the guard and run outside it: a check takes a lock of its own, which the
    // code that adds a check holds while it asks for the guard.
    UnloadCheck checks[kMaxUnloadChecks];
    {
        GuardScope scope(guard_);
        for (size_t i = 0; i < kMaxUnloadChecks; ++i) {
            checks[i] = unload_checks_[i];
        }
    }
    bool released = true;
    for (const UnloadCheck& check : checks) {
        if (check.release && !check.release(check.context)) {
            released = false;
        }
    }
    if (!released || lock_count() != 0) {
        return S_FALSE;
    }
    release_type_infos();
    return S_OK;
}

void Module::release_type_infos() {
    ITypeInfo* released[kMaxTypeInfos] = {};
    {
        GuardScope scope(guard_);
        for (size_t i = 0; i < kMaxTypeInfos; ++i) {
            released[i] = type_infos_[i].info;
            type_infos_[i] = CachedTypeInfo{};
        }
    }
    for (ITypeInfo* info : released) {
        if (info) {
            info->Release();
        }
    }
}

HRESULT Module::get_class_object(REFCLSID clsid, REFIID iid, void** out) {
    RETURN_HR_IF(E_POINTER, !out);
    *out = nullptr;
    const size_t count = class_count();
    for (size_t i = 0; i < count; ++i) {
        const ObjectMapEntry& entry = descriptor_->object_map[i];
        if (!IsEqualCLSID(clsid, *entry.clsid)) {
            continue;
        }
        RETURN_HR_IF(E_OUTOFMEMORY, !guard_ready_);
        IUnknown* object = nullptr;
        {
            GuardScope scope(guard_);
            if (!class_objects_[i]) {
                RETURN_IF_FAILED(entry.create_class_object(&class_objects_[i]));
            }
            object = class_objects_[i];
        }
        // The cache keeps its reference until detach, so the pointer stays valid here.
        return object->QueryInterface(iid, out);
    }
    return TRACED(CLASS_E_CLASSNOTAVAILABLE);
}

HRESULT Module::run_script(const ObjectMapEntry& entry, bool register_mode,
                           RegistrationScope scope) const {
    wchar_t module_path[MAX_PATH];
    RETURN_IF_FAILED(short_module_path(instance_, module_path, MAX_PATH));
    WideText quoted = double_single_quotes(module_path);
    RETURN_IF_NULL_ALLOC(quoted);
    // The script variable counts only with both its name and its value.
    const ScriptVariable& variable = descriptor_->script_variable;
    const bool has_variable = variable.name && variable.value;
    const Replacement replacements[] = {
        {L"MODULE", quoted.get()},
        {has_variable ? variable.name : nullptr, has_variable ? variable.value() : nullptr},
    };
    return run_script_resource(
        instance_, entry.registration_script, replacements, has_variable ? 2 : 1,
        register_mode ? ScriptMode::kRegister : ScriptMode::kUnregister, scope);
}

HRESULT Module::register_classes(RegistrationScope scope) {
    const size_t count = class_count();
    for (size_t i = 0; i < count; ++i) {
        RETURN_IF_FAILED(run_script(descriptor_->object_map[i], true, scope));
    }
    return descriptor_ && descriptor_->library_id ? register_type_library(instance_, scope) : S_OK;
}

HRESULT Module::unregister_classes(RegistrationScope scope) {
    const size_t count = class_count();
    for (size_t i = 0; i < count; ++i) {
        run_script(descriptor_->object_map[i], false, scope);
    }
    if (descriptor_ && descriptor_->library_id &&
        descriptor_->type_library_on_unregister == TypeLibraryOnUnregister::kRemove) {
        unregister_type_library(instance_, scope);
    }
    return S_OK;
}

// A module's additions run only once its own keys are written: they may read them.
HRESULT Module::register_server(RegistrationScope scope) {
    const HRESULT hr = register_classes(scope);
    RETURN_IF_FAILED(hr);
    return descriptor_ && descriptor_->after_register ? descriptor_->after_register(scope) : hr;
}

namespace {

// An unregistration hook's failure is traced; unregistration goes on.
void run_unregistration_hook(HRESULT (*hook)(RegistrationScope), RegistrationScope scope) {
    if (hook) {
        const HRESULT ignored = hook(scope);
        if (FAILED(ignored)) {
            TRACED(ignored);
        }
    }
}

}  // namespace

// A module's additions go first, while its own keys still stand, and its after-unregister hook
// last.
HRESULT Module::unregister_server(RegistrationScope scope) {
    run_unregistration_hook(descriptor_ ? descriptor_->before_unregister : nullptr, scope);
    const HRESULT hr = unregister_classes(scope);
    run_unregistration_hook(descriptor_ ? descriptor_->after_unregister : nullptr, scope);
    return hr;
}

HRESULT Module::type_info(REFIID iid, ITypeInfo** out) {
    RETURN_HR_IF(E_POINTER, !out);
    *out = nullptr;
    RETURN_HR_IF(E_OUTOFMEMORY, !guard_ready_);
    {
        GuardScope scope(guard_);
        for (const CachedTypeInfo& cached : type_infos_) {
            if (cached.info && IsEqualIID(cached.iid, iid)) {
                cached.info->AddRef();
                *out = cached.info;
                return S_OK;
            }
        }
    }
    // Loaded outside the guard: the load reads the registry and may load other DLLs.
    ComPtr<ITypeLib> library;
    // A module without a library asks for the null id, which no library is registered under.
    const GUID& library_id =
        descriptor_ && descriptor_->library_id ? *descriptor_->library_id : GUID_NULL;
    RETURN_IF_FAILED(LoadRegTypeLib(library_id, 1, 0, LOCALE_NEUTRAL, library.put()));
    ComPtr<ITypeInfo> info;
    RETURN_IF_FAILED(library->GetTypeInfoOfGuid(iid, info.put()));

    GuardScope scope(guard_);
    for (const CachedTypeInfo& cached : type_infos_) {
        if (cached.info && IsEqualIID(cached.iid, iid)) {
            cached.info->AddRef();
            *out = cached.info;
            return S_OK;
        }
    }
    for (CachedTypeInfo& cached : type_infos_) {
        if (!cached.info) {
            cached.iid = iid;
            cached.info = info.get();
            cached.info->AddRef();
            break;
        }
    }
    *out = info.detach();
    return S_OK;
}

}  // namespace platform

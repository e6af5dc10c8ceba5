// Owning wrappers for the system's handles and for interface pointers: each closes what it holds
// when it goes out of scope, so early returns need no clean-up by hand.
#pragma once

#include <windows.h>
#include <ole2.h>

#include <utility>

#include "platform/interface_ids.h"

namespace platform {

// One owner for every handle kind; Traits gives the empty value and the close function.
template <class Traits>
class UniqueAny {
  public:
    using Value = typename Traits::Value;

    UniqueAny() = default;
    explicit UniqueAny(Value value) : value_(value) {}
    ~UniqueAny() { reset(); }
    UniqueAny(const UniqueAny&) = delete;
    UniqueAny& operator=(const UniqueAny&) = delete;
    UniqueAny(UniqueAny&& other) noexcept : value_(other.release()) {}
    UniqueAny& operator=(UniqueAny&& other) noexcept {
        if (this != &other) {
            reset(other.release());
        }
        return *this;
    }

    Value get() const { return value_; }
    bool valid() const { return value_ != Traits::empty(); }
    explicit operator bool() const { return valid(); }

    // For out-parameters: closes what is held and hands out the slot.
    Value* put() {
        reset();
        return &value_;
    }

    Value release() {
        Value value = value_;
        value_ = Traits::empty();
        return value;
    }

    // Keeps the thread's last error across the close: `return hresult_from_last_error();` after
    // a handle went out of scope, or a reset after a failed call, still sees the error of the
    // call that failed, not whatever CloseHandle or FreeLibrary left behind.
    void reset(Value value = Traits::empty()) {
        if (valid()) {
            const DWORD last_error = GetLastError();
            Traits::close(value_);
            SetLastError(last_error);
        }
        value_ = value;
    }

  private:
    Value value_ = Traits::empty();
};

struct RegKeyTraits {
    using Value = HKEY;
    static Value empty() { return nullptr; }
    static void close(Value value) { RegCloseKey(value); }
};

struct ModuleTraits {
    using Value = HMODULE;
    static Value empty() { return nullptr; }
    static void close(Value value) { FreeLibrary(value); }
};

// CreateFile reports failure as INVALID_HANDLE_VALUE, not as null.
struct FileHandleTraits {
    using Value = HANDLE;
    static Value empty() { return INVALID_HANDLE_VALUE; }
    static void close(Value value) { CloseHandle(value); }
};

// Memory from GlobalAlloc, freed by GlobalFree unless handed over (release) to an owner that
// frees it itself, such as the clipboard once SetClipboardData succeeds.
struct GlobalMemoryTraits {
    using Value = HGLOBAL;
    static Value empty() { return nullptr; }
    static void close(Value value) { GlobalFree(value); }
};

// Only keys this process opened or created; predefined roots are never closed through it.
using RegKey = UniqueAny<RegKeyTraits>;
using ModuleHandle = UniqueAny<ModuleTraits>;
// A file opened for the length of one call.
using FileHandle = UniqueAny<FileHandleTraits>;
using GlobalMemory = UniqueAny<GlobalMemoryTraits>;

// Memory from CoTaskMemAlloc, the allocator of what crosses a COM interface (a string or an
// array handed out, which the receiver frees with CoTaskMemFree): freed unless released to the
// receiver.
template <class T>
struct TaskMemTraits {
    using Value = T*;
    static Value empty() { return nullptr; }
    static void close(Value value) { CoTaskMemFree(value); }
};
template <class T>
using TaskMem = UniqueAny<TaskMemTraits<T>>;
// A terminated UTF-16 string from CoTaskMemAlloc (LPWSTR, as VT_LPWSTR holds it).
using TaskMemString = TaskMem<wchar_t>;

// Owns a VARIANT: empty from the start, and cleared (the string or interface it holds released)
// when it is put again or goes out of scope.
class Variant {
  public:
    Variant() { VariantInit(&value_); }
    // An automation string holding a copy of `text`: the argument a late-bound call passes. When
    // memory runs out the string is null, which automation reads as empty.
    explicit Variant(const wchar_t* text) : Variant() {
        V_VT(&value_) = VT_BSTR;
        V_BSTR(&value_) = SysAllocString(text);
    }
    ~Variant() { VariantClear(&value_); }
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;

    VARIANT& get() { return value_; }
    const VARIANT& get() const { return value_; }

    // For out-parameters and in-out arguments: clears what is held and hands out the variant.
    VARIANT* put() {
        VariantClear(&value_);
        return &value_;
    }

  private:
    VARIANT value_;
};

// Owns a PROPVARIANT: empty (VT_EMPTY) from the start, and cleared by PropVariantClear (the
// strings, vectors and interfaces it holds freed) when it is put again or goes out of scope.
class PropVariant {
  public:
    PropVariant() { PropVariantInit(&value_); }
    ~PropVariant() { PropVariantClear(&value_); }
    PropVariant(const PropVariant&) = delete;
    PropVariant& operator=(const PropVariant&) = delete;

    PROPVARIANT& get() { return value_; }
    const PROPVARIANT& get() const { return value_; }

    // For out-parameters: clears what is held and hands out the value, empty.
    PROPVARIANT* put() {
        reset();
        return &value_;
    }

    void reset() {
        PropVariantClear(&value_);
        PropVariantInit(&value_);
    }

    // Hands the value over to `out` (empty or never filled: nothing there is freed), whose
    // holder frees it from then on, as a COM caller does an out-parameter; this is left empty.
    void detach(PROPVARIANT* out) {
        *out = value_;
        PropVariantInit(&value_);
    }

  private:
    PROPVARIANT value_;
};

// Holds one reference on an interface pointer.
template <class T>
class ComPtr {
  public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    // Takes a new reference on `pointer`.
    explicit ComPtr(T* pointer) : pointer_(pointer) {
        if (pointer_) {
            pointer_->AddRef();
        }
    }
    ~ComPtr() { reset(); }
    ComPtr(const ComPtr& other) : ComPtr(other.pointer_) {}
    ComPtr& operator=(const ComPtr& other) {
        ComPtr copy(other);
        std::swap(pointer_, copy.pointer_);
        return *this;
    }
    ComPtr(ComPtr&& other) noexcept : pointer_(other.detach()) {}
    ComPtr& operator=(ComPtr&& other) noexcept {
        if (this != &other) {
            reset();
            pointer_ = other.detach();
        }
        return *this;
    }

    // Takes over a reference the caller already owns.
    static ComPtr adopt(T* pointer) {
        ComPtr result;
        result.pointer_ = pointer;
        return result;
    }

    T* get() const { return pointer_; }
    T* operator->() const { return pointer_; }
    explicit operator bool() const { return pointer_ != nullptr; }

    T** put() {
        reset();
        return &pointer_;
    }
    void** put_void() { return reinterpret_cast<void**>(put()); }

    T* detach() {
        T* pointer = pointer_;
        pointer_ = nullptr;
        return pointer;
    }

    void reset() {
        if (pointer_) {
            T* pointer = pointer_;
            pointer_ = nullptr;
            pointer->Release();
        }
    }

    // Asks for U, whose identifier comes from the type.
    template <class U>
    HRESULT query(ComPtr<U>& out) const {
        if (!pointer_) {
            return E_POINTER;
        }
        return pointer_->QueryInterface(__uuidof(U), out.put_void());
    }

  private:
    T* pointer_ = nullptr;
};

}  // namespace platform

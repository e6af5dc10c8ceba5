// The object model shared by every class: a table-driven QueryInterface, reference counts,
// aggregation, and the class factory that creates the objects.
//
// Reference counts, of objects and of class objects alike, change by Interlocked operations, as
// does the module's lock count. A class object is cached once per process and handed to callers
// on any thread, so its count must be atomic; so must an object's whose class is registered with
// ThreadingModel Both, which a multithreaded apartment calls from any of its threads. One rule
// for all costs a locked add per AddRef and Release, and no count depends on which thread calls
// it.
#pragma once

#include <windows.h>
#include <ole2.h>

#include <cstddef>
#include <new>

#include "platform/interface_ids.h"
#include "platform/module.h"
#include "platform/result.h"

namespace platform {

// One interface a class answers: its identifier and how to reach it from the object.
struct InterfaceEntry {
    const IID* iid;
    void* (*cast)(void* object);
};

// The interfaces of a class, in the order its QueryInterface answers them.
struct InterfaceMap {
    const InterfaceEntry* entries;
    size_t count;
};

template <class T, class Via, class I>
void* cast_to_interface(void* object) {
    return static_cast<I*>(static_cast<Via*>(static_cast<T*>(object)));
}

// Interface I, its identifier taken from the type (`__uuidof`, declared by widl's and the
// system's headers), reached through T's base Via: IDispatch through the class's dual
// interface, say, or IOleWindow, which T inherits along more than one path, through one of them.
template <class T, class I, class Via = I>
constexpr InterfaceEntry interface_entry() {
    return InterfaceEntry{&__uuidof(I), &cast_to_interface<T, Via, I>};
}

template <class T, size_t N>
constexpr InterfaceMap interface_map(const InterfaceEntry (&entries)[N]) {
    return InterfaceMap{entries, N};
}

// The non-delegating QueryInterface of every object. IUnknown gives `identity`; any other
// identifier is looked up in `map` in order. Interfaces found are AddRef'ed through themselves,
// so an aggregated object's references go to its outer object, as COM requires.
HRESULT query_interface_table(void* object, const InterfaceMap& map, IUnknown* identity, REFIID iid,
                              void** out);

// Wraps a class T (which derives from its interfaces and declares
// `static platform::InterfaceMap interfaces();`) into a live COM object. When aggregated, the
// IUnknown methods of all of T's interfaces delegate to the outer object and the outer object
// holds the inner, non-delegating IUnknown; otherwise they go to that inner IUnknown directly.
template <class T>
class ComObject final : public T {
  public:
    // Every class may be aggregated; with an outer object only IUnknown may be asked for.
    static HRESULT create(IUnknown* outer, REFIID iid, void** out) {
        RETURN_HR_IF(E_POINTER, !out);
        *out = nullptr;
        RETURN_HR_IF(CLASS_E_NOAGGREGATION, outer && !IsEqualIID(iid, IID_IUnknown));
        ComObject* object = new (std::nothrow) ComObject(outer);
        RETURN_IF_NULL_ALLOC(object);
        IUnknown* inner = &object->inner_;
        inner->AddRef();
        const HRESULT hr = inner->QueryInterface(iid, out);
        inner->Release();
        return hr;
    }

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
        return controlling_->QueryInterface(iid, out);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return controlling_->AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return controlling_->Release(); }

  private:
    class Inner final : public IUnknown {
      public:
        explicit Inner(ComObject* owner) : owner_(owner) {}

        // On its own the object's identity is its first interface, whose IUnknown methods
        // reach this inner object; inside an aggregate it is this inner IUnknown, which only
        // the outer object holds.
        STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
            T* object = static_cast<T*>(owner_);
            const InterfaceMap map = T::interfaces();
            IUnknown* identity = this;
            if (owner_->controlling_ == this && map.count > 0) {
                identity = static_cast<IUnknown*>(map.entries[0].cast(object));
            }
            return query_interface_table(object, map, identity, iid, out);
        }
        STDMETHODIMP_(ULONG) AddRef() override {
            return static_cast<ULONG>(InterlockedIncrement(&refs_));
        }
        STDMETHODIMP_(ULONG) Release() override {
            const LONG refs = InterlockedDecrement(&refs_);
            if (refs == 0) {
                delete owner_;
            }
            return static_cast<ULONG>(refs);
        }

      private:
        ComObject* owner_;
        volatile LONG refs_ = 0;
    };

    explicit ComObject(IUnknown* outer) : inner_(this), controlling_(outer ? outer : &inner_) {
        module().lock();
    }
    ~ComObject() { module().unlock(); }
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

    Inner inner_;
    IUnknown* controlling_;
};

// The class object of every class. The module's cache holds its first reference; any further
// reference, held by a caller, keeps the module locked, as does LockServer(TRUE).
template <class T>
class ClassFactory final : public IClassFactory {
  public:
    static HRESULT create_class_object(IUnknown** out) {
        ClassFactory* factory = new (std::nothrow) ClassFactory;
        RETURN_IF_NULL_ALLOC(factory);
        *out = factory;
        return S_OK;
    }

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
        RETURN_HR_IF(E_POINTER, !out);
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
            *out = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }

    STDMETHODIMP_(ULONG) AddRef() override {
        const LONG refs = InterlockedIncrement(&refs_);
        if (refs == 2) {
            module().lock();
        }
        return static_cast<ULONG>(refs);
    }

    STDMETHODIMP_(ULONG) Release() override {
        const LONG refs = InterlockedDecrement(&refs_);
        if (refs == 1) {
            module().unlock();
        } else if (refs == 0) {
            delete this;
        }
        return static_cast<ULONG>(refs);
    }

    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
        return ComObject<T>::create(outer, iid, out);
    }

    STDMETHODIMP LockServer(BOOL lock) override {
        if (lock) {
            module().lock();
        } else {
            module().unlock();
        }
        return S_OK;
    }

  private:
    ClassFactory() = default;
    ~ClassFactory() = default;

    volatile LONG refs_ = 1;
};

template <class T>
constexpr ObjectMapEntry object_entry(const CLSID& clsid, UINT registration_script) {
    return ObjectMapEntry{&clsid, &ClassFactory<T>::create_class_object, registration_script};
}

}  // namespace platform

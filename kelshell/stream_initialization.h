// IInitializeWithStream as the three handlers share it: the shell hands over the drawing as a
// stream it opened without locking the file, and the handler reads only through that stream.
#pragma once

#include <windows.h>
#include <propsys.h>

#include "platform/handles.h"

class StreamInitialization : public IInitializeWithStream {
  public:
    // Keeps `stream` (a reference of its own) and calls on_initialize(), whose failure undoes
    // it. E_INVALIDARG for a null stream; HRESULT_FROM_WIN32(ERROR_ALREADY_INITIALIZED) while
    // the handler is initialised (or being initialised on another thread: of racing calls
    // exactly one runs on_initialize). A handler that refuses write access answers
    // STG_E_ACCESSDENIED to STGM_WRITE and STGM_READWRITE, as a read-only property handler
    // must: the shell would otherwise offer its values for editing. Other handlers leave the
    // access mode to the shell: they only read.
    STDMETHODIMP Initialize(IStream* stream, DWORD mode) override;

  protected:
    enum Use : unsigned {
        // The stream is kept until release_stream(), after which the handler may be
        // initialised again.
        kKeepsStream = 0,
        // on_initialize() reads all the handler needs; the stream is released as it returns,
        // and the handler stays initialised for the rest of its life, as a property handler
        // must (no file stays open behind it while the shell holds the store).
        kReleasesStreamAfterInitialize = 1,
        kRefusesWriteAccess = 2,
    };

    explicit StreamInitialization(unsigned use = kKeepsStream) : use_(use) {}
    virtual ~StreamInitialization() = default;

    // What a handler does once it holds the stream: the property handler reads the drawing's
    // properties there. S_OK by default.
    virtual HRESULT on_initialize() { return S_OK; }

    // The stream, or null before Initialize and after release_stream().
    IStream* stream() const { return stream_.get(); }
    void release_stream();

    // True once Initialize has succeeded (and until release_stream()); what on_initialize()
    // wrote is complete and visible to the calling thread then, whichever thread wrote it.
    bool initialized() const;

  private:
    enum State : LONG { kFresh, kInitializing, kInitialized };

    const unsigned use_;
    volatile LONG state_ = kFresh;
    platform::ComPtr<IStream> stream_;
};

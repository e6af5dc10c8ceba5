// IInitializeWithStream as the three handlers share it: the shell hands over the drawing as a
// stream it opened without locking the file, and the handler reads only through that stream.
#pragma once

#include <windows.h>
#include <propsys.h>

#include "platform/handles.h"

class StreamInitialization : public IInitializeWithStream {
  public:
    // Keeps `stream` (a reference of its own) and calls on_initialize(), whose failure undoes
    // it. E_INVALIDARG for a null stream; HRESULT_FROM_WIN32(ERROR_ALREADY_INITIALIZED) when a
    // stream is held already. The access mode is the shell's business: the handlers only read.
    STDMETHODIMP Initialize(IStream* stream, DWORD mode) override;

  protected:
    StreamInitialization() = default;
    virtual ~StreamInitialization() = default;

    // What a handler does once it holds the stream: the property handler reads the drawing's
    // properties there. S_OK by default.
    virtual HRESULT on_initialize() { return S_OK; }

    // The stream, or null before Initialize and after release_stream().
    IStream* stream() const { return stream_.get(); }
    void release_stream() { stream_.reset(); }

  private:
    platform::ComPtr<IStream> stream_;
};

#include "drawing/testing/test_streams.h"

#include <shlwapi.h>

#include <filesystem>
#include <utility>

namespace drawing::fixtures {
namespace {

class FaultyStream final : public IStream {
  public:
    FaultyStream(StreamPtr inner, const StreamFaults& faults)
        : inner_(std::move(inner)), faults_(faults) {}

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
        if (!out) {
            return E_POINTER;
        }
        if (iid == IID_IUnknown || iid == IID_ISequentialStream || iid == IID_IStream) {
            *out = static_cast<IStream*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++references_; }
    STDMETHODIMP_(ULONG) Release() override {
        const ULONG left = --references_;
        if (left == 0) {
            delete this;
        }
        return left;
    }

    STDMETHODIMP Read(void* buffer, ULONG count, ULONG* read) override {
        ++read_calls_;
        ULONG wanted = count;
        if (faults_.longest_read > 0) {
            const ULONG piece = next_piece_;
            next_piece_ = next_piece_ % faults_.longest_read + 1;
            wanted = count < piece ? count : piece;
        }
        if (faults_.fail_after >= 0) {
            const uint64_t left = static_cast<uint64_t>(faults_.fail_after) - given_;
            if (left == 0) {
                if (read) {
                    *read = 0;
                }
                return E_FAIL;
            }
            if (wanted > left) {
                wanted = static_cast<ULONG>(left);
            }
        }
        ULONG got = 0;
        const HRESULT hr = inner_->Read(buffer, wanted, &got);
        given_ += got;
        if (read) {
            *read = got;
        }
        // Fewer bytes than asked for, for a reason of the stream's own, is still S_OK.
        return hr == S_FALSE && got > 0 ? S_OK : hr;
    }
    STDMETHODIMP Write(const void*, ULONG, ULONG*) override { return STG_E_ACCESSDENIED; }
    STDMETHODIMP Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* reached) override {
        ++seek_calls_;
        if (faults_.seek_fails) {
            return STG_E_INVALIDFUNCTION;
        }
        return inner_->Seek(move, origin, reached);
    }
    STDMETHODIMP SetSize(ULARGE_INTEGER) override { return STG_E_ACCESSDENIED; }
    STDMETHODIMP CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override {
        return E_NOTIMPL;
    }
    STDMETHODIMP Commit(DWORD) override { return S_OK; }
    STDMETHODIMP Revert() override { return S_OK; }
    STDMETHODIMP LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
        return STG_E_INVALIDFUNCTION;
    }
    STDMETHODIMP UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
        return STG_E_INVALIDFUNCTION;
    }
    STDMETHODIMP Stat(STATSTG* stat, DWORD flags) override {
        if (faults_.stat_fails) {
            return STG_E_INVALIDFUNCTION;
        }
        const HRESULT hr = inner_->Stat(stat, flags);
        if (SUCCEEDED(hr) && faults_.stated_size >= 0) {
            stat->cbSize.QuadPart = static_cast<uint64_t>(faults_.stated_size);
        }
        return hr;
    }
    STDMETHODIMP Clone(IStream**) override { return E_NOTIMPL; }

    int seek_calls() const { return seek_calls_; }
    int read_calls() const { return read_calls_; }
    uint64_t bytes_given() const { return given_; }

  private:
    ~FaultyStream() = default;

    StreamPtr inner_;
    StreamFaults faults_;
    ULONG references_ = 1;
    ULONG next_piece_ = 1;
    uint64_t given_ = 0;
    int seek_calls_ = 0;
    int read_calls_ = 0;
};

}  // namespace

StreamPtr file_stream(const std::string& path) {
    IStream* stream = nullptr;
    if (FAILED(SHCreateStreamOnFileEx(std::filesystem::path(path).wstring().c_str(),
                                      STGM_READ | STGM_SHARE_DENY_NONE, FILE_ATTRIBUTE_NORMAL,
                                      FALSE, nullptr, &stream))) {
        return nullptr;
    }
    return StreamPtr(stream);
}

StreamPtr memory_stream(const uint8_t* data, size_t size) {
    static const uint8_t kNothing = 0;
    return StreamPtr(SHCreateMemStream(size > 0 ? data : &kNothing, static_cast<UINT>(size)));
}

StreamPtr faulty_stream(StreamPtr inner, const StreamFaults& faults) {
    if (!inner) {
        return nullptr;
    }
    return StreamPtr(new FaultyStream(std::move(inner), faults));
}

int seek_calls(IStream* faulty) {
    return static_cast<FaultyStream*>(faulty)->seek_calls();
}

int read_calls(IStream* faulty) {
    return static_cast<FaultyStream*>(faulty)->read_calls();
}

uint64_t bytes_read(IStream* faulty) {
    return static_cast<FaultyStream*>(faulty)->bytes_given();
}

}  // namespace drawing::fixtures

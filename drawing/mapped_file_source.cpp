#include "drawing/mapped_file_source.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace drawing {
namespace {

// Where one source's window lies, for the fault handler, which may read it at any moment on the
// thread that reads the window; every field is a lock-free atomic, which a handler may touch.
struct Registration {
    std::atomic<bool> taken{false};
    std::atomic<uintptr_t> begin{0};
    std::atomic<uintptr_t> end{0};
    std::atomic<bool> cut{false};
};

// One slot per source alive at once: a reading thread holds one at a time, and a process reads
// on a few thousand threads at most. A source that finds none free maps nothing.
constexpr int kSlots = 4096;
Registration registrations[kSlots];
// One past the highest slot ever taken: the handler looks no further.
std::atomic<int> slots_used{0};

std::atomic<bool> handler_installed{false};
struct sigaction previous_action;
// Taken before the handler is installed: sysconf is not one of the calls a handler may make.
uintptr_t page_size = 4096;

// Puts zero pages over the rest of the window that holds the faulting address, marks its source
// cut and returns, so that the reading instruction runs again on the zeros. A fault elsewhere
// goes to the handler that was installed before, or ends the process as it would have.
void on_bus_error(int signal_number, siginfo_t* info, void* context) {
    const auto address = reinterpret_cast<uintptr_t>(info->si_addr);
    const int used = slots_used.load(std::memory_order_acquire);
    for (int i = 0; i < used; ++i) {
        Registration& slot = registrations[i];
        const uintptr_t begin = slot.begin.load(std::memory_order_acquire);
        const uintptr_t end = slot.end.load(std::memory_order_acquire);
        if (address < begin || address >= end) {
            continue;
        }
        const uintptr_t page = address & ~(page_size - 1);
        // The raw call: the C library's mmap is not among the functions a handler may call.
#ifdef SYS_mmap2
        const long mapped = ::syscall(SYS_mmap2, page, end - page, PROT_READ,
                                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
#else
        const long mapped = ::syscall(SYS_mmap, page, end - page, PROT_READ,
                                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
#endif
        if (mapped == static_cast<long>(page)) {
            slot.cut.store(true, std::memory_order_release);
            return;
        }
        break;
    }
    if ((previous_action.sa_flags & SA_SIGINFO) && previous_action.sa_sigaction) {
        previous_action.sa_sigaction(signal_number, info, context);
        return;
    }
    if (previous_action.sa_handler != SIG_DFL && previous_action.sa_handler != SIG_IGN) {
        previous_action.sa_handler(signal_number);
        return;
    }
    // The default action, taken when the instruction faults again.
    struct sigaction default_action;
    std::memset(&default_action, 0, sizeof default_action);
    default_action.sa_handler = SIG_DFL;
    ::sigaction(SIGBUS, &default_action, nullptr);
}

int claim_slot() {
    for (int i = 0; i < kSlots; ++i) {
        if (!registrations[i].taken.exchange(true, std::memory_order_acq_rel)) {
            registrations[i].cut.store(false, std::memory_order_release);
            int used = slots_used.load(std::memory_order_acquire);
            while (used < i + 1 &&
                   !slots_used.compare_exchange_weak(used, i + 1, std::memory_order_acq_rel)) {
            }
            return i;
        }
    }
    return -1;
}

}  // namespace

bool install_mapping_fault_handler() {
    static const bool installed = [] {
        const long size = ::sysconf(_SC_PAGESIZE);
        if (size <= 0) {
            return false;
        }
        page_size = static_cast<uintptr_t>(size);
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_sigaction = on_bus_error;
        action.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&action.sa_mask);
        if (::sigaction(SIGBUS, &action, &previous_action) != 0) {
            return false;
        }
        handler_installed.store(true, std::memory_order_release);
        return true;
    }();
    return installed;
}

MappedFileSource::MappedFileSource(int fd) : fd_(fd) {
    struct stat st;
    if (!handler_installed.load(std::memory_order_acquire) || ::fstat(fd, &st) != 0 ||
        !S_ISREG(st.st_mode) || st.st_size <= 0) {
        return;
    }
    length_ = st.st_size;
    slot_ = claim_slot();
}

MappedFileSource::~MappedFileSource() {
    unmap();
    if (slot_ >= 0) {
        registrations[slot_].taken.store(false, std::memory_order_release);
    }
}

void MappedFileSource::unmap() {
    if (!window_) {
        return;
    }
    Registration& slot = registrations[slot_];
    slot.end.store(0, std::memory_order_release);
    slot.begin.store(0, std::memory_order_release);
    ::munmap(const_cast<uint8_t*>(window_), window_size_);
    window_ = nullptr;
    window_size_ = 0;
}

bool MappedFileSource::map_at(int64_t offset) {
    unmap();
    if (slot_ < 0 || map_failed_) {
        return false;
    }
    const auto page = static_cast<int64_t>(page_size);
    const int64_t start = offset / page * page;
    if (start >= length_) {
        return false;
    }
    const int64_t left = length_ - start;
    const size_t size = left < static_cast<int64_t>(kWindow) ? static_cast<size_t>(left) : kWindow;
    // Not populated: the faults of a forward read map the page cache's pages a group at a time,
    // which costs less than MAP_POPULATE's walk of the whole window did.
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd_, static_cast<off_t>(start));
    if (mapped == MAP_FAILED) {
        map_failed_ = true;
        return false;
    }
    window_ = static_cast<const uint8_t*>(mapped);
    window_start_ = start;
    window_size_ = size;
    Registration& slot = registrations[slot_];
    const auto begin = reinterpret_cast<uintptr_t>(mapped);
    slot.begin.store(begin, std::memory_order_release);
    slot.end.store(begin + size, std::memory_order_release);
    return true;
}

size_t MappedFileSource::read(void* buffer, size_t count) {
    auto* out = static_cast<uint8_t*>(buffer);
    size_t total = 0;
    while (total < count && pos_ < length_) {
        const int64_t window_end = window_start_ + static_cast<int64_t>(window_size_);
        if (!window_ || pos_ < window_start_ || pos_ >= window_end) {
            if (!map_at(pos_)) {
                break;
            }
            continue;
        }
        const int64_t available = window_end - pos_;
        const size_t taken = static_cast<int64_t>(count - total) < available
                                 ? count - total
                                 : static_cast<size_t>(available);
        std::memcpy(out + total, window_ + (pos_ - window_start_), taken);
        total += taken;
        pos_ += static_cast<int64_t>(taken);
    }
    return total;
}

bool MappedFileSource::seek_to(int64_t offset) {
    if (offset < 0) {
        return false;
    }
    pos_ = offset;
    return true;
}

const uint8_t* MappedFileSource::read_in_place(size_t behind, size_t ahead) {
    if (static_cast<int64_t>(behind) > pos_ || static_cast<int64_t>(ahead) > length_ - pos_) {
        return nullptr;
    }
    const int64_t from = pos_ - static_cast<int64_t>(behind);
    const int64_t to = pos_ + static_cast<int64_t>(ahead);
    if (!window_ || from < window_start_ ||
        to > window_start_ + static_cast<int64_t>(window_size_)) {
        if (!map_at(from) || to > window_start_ + static_cast<int64_t>(window_size_)) {
            return nullptr;
        }
    }
    pos_ = to;
    return window_ + (from - window_start_);
}

const uint8_t* MappedFileSource::read_in_place_to_end(size_t behind, size_t& ahead) {
    if (pos_ >= length_) {
        ahead = 0;
    } else if (static_cast<int64_t>(ahead) > length_ - pos_) {
        ahead = static_cast<size_t>(length_ - pos_);
    }
    return read_in_place(behind, ahead);
}

bool MappedFileSource::cut() const {
    return map_failed_ || (slot_ >= 0 && registrations[slot_].cut.load(std::memory_order_acquire));
}

}  // namespace drawing

#include "allocation_watch.h"

#include <atomic>
#include <new>

namespace drawing::fixtures {

namespace {

std::atomic<bool> watching{false};
std::atomic<size_t> refuse_threshold{AllocationWatch::kNeverRefuse};
std::atomic<size_t> largest{0};
std::atomic<size_t> refused{0};

// Requests this large are never passed on: a test that lets one through would otherwise depend
// on how much address space the process has.
constexpr size_t kHugeRequest = size_t{1} << 28;

void* watched_allocation(size_t size, void* (*allocate)(size_t)) noexcept {
    if (watching.load()) {
        size_t seen = largest.load();
        while (size > seen && !largest.compare_exchange_weak(seen, size)) {
        }
        if (size >= refuse_threshold.load()) {
            ++refused;
            return nullptr;
        }
    }
    if (size >= kHugeRequest) {
        return nullptr;
    }
    try {
        return allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void* allocate_single(size_t size) {
    return ::operator new(size);
}

void* allocate_array(size_t size) {
    return ::operator new[](size);
}

}  // namespace

AllocationWatch::AllocationWatch(size_t refuse_from) {
    largest = 0;
    refused = 0;
    refuse_threshold = refuse_from;
    watching = true;
}

AllocationWatch::~AllocationWatch() {
    watching = false;
    refuse_threshold = kNeverRefuse;
}

size_t AllocationWatch::largest_request() const {
    return largest.load();
}

size_t AllocationWatch::refused_count() const {
    return refused.load();
}

}  // namespace drawing::fixtures

// The non-throwing forms are the ones the reader uses; the throwing forms stay the library's, so
// the memory handed out here is released by the ordinary delete and delete[].
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return drawing::fixtures::watched_allocation(size, drawing::fixtures::allocate_single);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return drawing::fixtures::watched_allocation(size, drawing::fixtures::allocate_array);
}

// Watches the reader's non-throwing allocations: records the largest request and can refuse
// requests, so that tests can show how the reader behaves when memory runs short and that a
// forged size never turns into an allocation.
#pragma once

#include <cstddef>

namespace drawing::fixtures {

class AllocationWatch {
  public:
    // Requests of `refuse_from` bytes or more fail while the watch lives.
    explicit AllocationWatch(size_t refuse_from = kNeverRefuse);
    ~AllocationWatch();
    AllocationWatch(const AllocationWatch&) = delete;
    AllocationWatch& operator=(const AllocationWatch&) = delete;

    // The largest non-throwing request seen while the watch lives, refused ones included.
    size_t largest_request() const;
    size_t refused_count() const;

    static constexpr size_t kNeverRefuse = static_cast<size_t>(-1);
};

}  // namespace drawing::fixtures

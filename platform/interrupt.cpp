#include "platform/interrupt.h"

#include <atomic>

namespace platform {

namespace detail {
// Written by the handlers of both backends: a lock-free atomic is safe in
// a signal handler and on the console's handler thread.
std::atomic<bool> gInterrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);
}  // namespace detail

bool Interrupted() { return detail::gInterrupted.load(std::memory_order_relaxed); }

void RequestInterrupt() { detail::gInterrupted.store(true, std::memory_order_relaxed); }

void ClearInterrupt() { detail::gInterrupted.store(false, std::memory_order_relaxed); }

}  // namespace platform

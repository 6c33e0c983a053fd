#pragma once
// A mutex that stays broken once a holder leaves by an exception: what it guards may be half
// changed, so every later user gets an error instead of that state.

#include <atomic>
#include <exception>
#include <mutex>
#include <optional>
#include <string_view>

namespace orbalune {

inline constexpr std::string_view kPoisonedLockText = "poisoned lock: another task failed inside";

class PoisonMutex {
 public:
  class Guard {
   public:
    Guard(Guard&&) noexcept = default;
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (lock_.owns_lock() && std::uncaught_exceptions() > exceptions_at_lock_)
        owner_->poisoned_.store(true, std::memory_order_relaxed);
    }

   private:
    friend class PoisonMutex;
    explicit Guard(PoisonMutex& owner)
        : owner_(&owner), lock_(owner.mutex_), exceptions_at_lock_(std::uncaught_exceptions()) {}
    PoisonMutex* owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_at_lock_;
  };

  /// Waits for the lock; nothing when an earlier holder failed inside.
  std::optional<Guard> lock() {
    Guard guard(*this);
    if (poisoned_.load(std::memory_order_relaxed)) return std::nullopt;
    return std::optional<Guard>(std::move(guard));
  }

 private:
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
};

}  // namespace orbalune

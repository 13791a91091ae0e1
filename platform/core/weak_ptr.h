#pragma once

#include <atomic>
#include <cassert>
#include <functional>
#include <memory>
#include <thread>
#include <utility>

namespace platform::core {

// The one way for a callback (a completion, timer, observer or view action) to reach an object
// that may be gone by the time it runs.
//
// The object owns a WeakPtrFactory<T> as its LAST member, so the factory is destroyed first and
// every WeakPtr turns null before any other member goes away. Callbacks capture a WeakPtr<T>
// (usually through bind_weak) and check it when they run.
//
// Threading rules:
// - A WeakPtr may be made, copied, moved and dropped on any thread.
// - It is checked and dereferenced only on the thread that destroys its object: for the
//   interface, the controllers and everything driven by the event loop, the main thread. Its
//   first check binds it to the calling thread, and debug builds assert that later checks (and
//   the invalidation) come from the same thread.
// - A callback that arrives on another thread (a capture, export or network thread) hops to the
//   owning thread first (for example through on_main_queue) and checks there.
// - Nothing here keeps the object alive: an object that must finish its own work keeps itself
//   alive by other means and says so where it does.
namespace weak_detail {

class Flag {
 public:
  bool is_valid() const {
    bind_or_check_thread();
    return valid_.load(std::memory_order_acquire);
  }
  void invalidate() {
    bind_or_check_thread();
    valid_.store(false, std::memory_order_release);
  }

 private:
  void bind_or_check_thread() const {
#ifndef NDEBUG
    std::thread::id unbound;
    std::thread::id self = std::this_thread::get_id();
    if (!owner_.compare_exchange_strong(unbound, self)) {
      assert(unbound == self && "a WeakPtr is used on another thread than its object's");
    }
#endif
  }

  std::atomic<bool> valid_{true};
#ifndef NDEBUG
  mutable std::atomic<std::thread::id> owner_{};
#endif
};

}  // namespace weak_detail

template <class T>
class WeakPtr {
 public:
  WeakPtr() = default;

  // Null once the object's factory is gone or invalidated.
  T* get() const { return flag_ && flag_->is_valid() ? target_ : nullptr; }
  explicit operator bool() const { return get() != nullptr; }
  T* operator->() const { return get(); }

  // A pointer to a base class of the same object, sharing its validity.
  template <class Base>
  requires std::is_convertible_v<T*, Base*>
  operator WeakPtr<Base>() const { return WeakPtr<Base>(flag_, target_); }

 private:
  template <class>
  friend class WeakPtr;
  template <class>
  friend class WeakPtrFactory;

  WeakPtr(std::shared_ptr<weak_detail::Flag> flag, T* target)
      : flag_(std::move(flag)), target_(target) {}

  std::shared_ptr<weak_detail::Flag> flag_;
  T* target_ = nullptr;
};

template <class T>
class WeakPtrFactory {
 public:
  explicit WeakPtrFactory(T* target) : target_(target) {}
  ~WeakPtrFactory() { invalidate_weak_ptrs(); }
  WeakPtrFactory(const WeakPtrFactory&) = delete;
  WeakPtrFactory& operator=(const WeakPtrFactory&) = delete;

  WeakPtr<T> get_weak_ptr() {
    if (!flag_) flag_ = std::make_shared<weak_detail::Flag>();
    return WeakPtr<T>(flag_, target_);
  }

  // Turns every pointer handed out so far to null; later ones are valid again. Used to drop the
  // callbacks of a piece of work that was abandoned while the object lives on.
  void invalidate_weak_ptrs() {
    if (flag_) flag_->invalidate();
    flag_.reset();
  }

  bool has_weak_ptrs() const { return flag_ && flag_.use_count() > 1; }

 private:
  T* target_;
  std::shared_ptr<weak_detail::Flag> flag_;
};

// A callable that runs `method` on the object (as `method(object, args...)`) while it lives, and
// does nothing once it is gone. Calls return nothing.
template <class T, class Method>
auto bind_weak(WeakPtr<T> target, Method method) {
  return [target = std::move(target), method = std::move(method)](auto&&... args) {
    if (T* object = target.get())
      std::invoke(method, *object, std::forward<decltype(args)>(args)...);
  };
}

}  // namespace platform::core

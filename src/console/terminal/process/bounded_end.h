#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace console {

/// Destroys `object` on a thread of its own and waits at most `bound` for
/// that to finish; true when it did. An object whose end hangs (a sound
/// stream that waits on a server that no longer answers) is left to that
/// thread, detached, still holding it: the caller goes on and the process
/// ends without it. Such a process must then end by _exit(), without running
/// static destructors under a thread that may still be inside a library.
/// When no thread can be started, the object is destroyed here, unbounded.
template <typename T>
bool endWithin(std::unique_ptr<T> object, std::chrono::milliseconds bound) {
  struct Done {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
  };
  auto done = std::make_shared<Done>();
  std::thread ender;
  try {
    ender = std::thread([held = std::move(object), done]() mutable {
      held.reset();
      std::lock_guard lock(done->mutex);
      done->done = true;
      done->changed.notify_all();
    });
  } catch (const std::system_error&) {
    // The lambda, and the object with it, went with the failed start.
    return true;
  }
  std::unique_lock lock(done->mutex);
  if (done->changed.wait_for(lock, bound, [&] { return done->done; })) {
    lock.unlock();
    ender.join();
    return true;
  }
  ender.detach();
  return false;
}

}  // namespace console

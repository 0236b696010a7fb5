// Work handed to a second thread for the length of one call.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace zelvo {

// One piece of work on a second thread. Waiting for it ends as soon as the work is done,
// not once the thread has exited: on a virtual machine, waking a thread that sleeps until
// another has exited can take longer than loading a small table.
class SideTask {
 public:
  SideTask() = default;
  SideTask(const SideTask&) = delete;
  SideTask& operator=(const SideTask&) = delete;
  ~SideTask() { Wait(); }

  // Runs `work` on a new thread; false when no thread could be started.
  bool Start(std::function<void()> work) {
    try {
      state_ = std::make_shared<State>();
      // The thread keeps the state alive past the caller's Wait: it touches nothing else
      // once the work is done.
      std::thread([state = state_, work = std::move(work)] {
        work();
        std::lock_guard lock(state->mutex);
        state->done.store(true, std::memory_order_release);
        state->changed.notify_one();
      }).detach();
      return true;
    } catch (const std::exception&) {
      state_.reset();
      return false;
    }
  }

  // Waits until the work is done: spinning at first, as it mostly ends about when the
  // caller's own part does, then asleep.
  void Wait() {
    if (!state_) return;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(2);
    for (int i = 1; !state_->done.load(std::memory_order_acquire); ++i) {
      Pause();
      if (i % 256 == 0 && std::chrono::steady_clock::now() > give_up) break;
    }
    std::unique_lock lock(state_->mutex);
    state_->changed.wait(lock, [&] { return state_->done.load(std::memory_order_acquire); });
    lock.unlock();
    state_.reset();
  }

 private:
  struct State {
    std::atomic<bool> done{false};
    std::mutex mutex;
    std::condition_variable changed;
  };

  static void Pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }

  std::shared_ptr<State> state_;
};

}  // namespace zelvo

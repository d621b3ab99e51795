// Blocks of samples handed from one thread to another in order, through a few buffers that are
// reused: the decoder fills them while the excerpt is built from the ones before.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <span>
#include <vector>

namespace tovanel::cli {

class BlockPipe {
 public:
  explicit BlockPipe(std::size_t slots = 4) : slots_(slots) {}

  // Decoding side: copies `block` in, waiting while every buffer is taken. False once the taking
  // side has stopped: nothing more is wanted.
  bool put(std::span<const float> block) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return stopped_ || count_ < slots_.size(); });
    if (stopped_) return false;
    std::vector<float>& slot = slots_[(first_ + count_) % slots_.size()];
    lock.unlock();  // this slot is the putting side's until it is counted
    slot.assign(block.begin(), block.end());
    lock.lock();
    ++count_;
    changed_.notify_all();
    return true;
  }

  // Decoding side: no further blocks.
  void close() {
    const std::lock_guard lock(mutex_);
    closed_ = true;
    changed_.notify_all();
  }

  // Taking side: hands every block to `sink`, in order, until the decoding side closes or `sink`
  // answers false. Stops the pipe when it returns, also by an exception.
  void drain(const std::function<bool(std::span<const float>)>& sink) {
    struct Stop {
      BlockPipe& pipe;
      ~Stop() {
        const std::lock_guard lock(pipe.mutex_);
        pipe.stopped_ = true;
        pipe.changed_.notify_all();
      }
    } stop{*this};
    for (;;) {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return closed_ || count_ > 0; });
      if (count_ == 0) return;
      const std::vector<float>& slot = slots_[first_];
      lock.unlock();  // this slot is the taking side's until it is released
      const bool more = sink(slot);
      lock.lock();
      first_ = (first_ + 1) % slots_.size();
      --count_;
      changed_.notify_all();
      if (!more) return;
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::vector<float>> slots_;
  std::size_t first_ = 0, count_ = 0;  // the filled buffers, oldest first
  bool closed_ = false, stopped_ = false;
};

}  // namespace tovanel::cli

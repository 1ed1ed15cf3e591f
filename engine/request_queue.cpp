#include "engine/request_queue.h"

#include <algorithm>

namespace kwelo {

bool RequestState::Ready() const {
  const std::lock_guard lock(mutex_);
  return done_;
}

void RequestState::Wait() const {
  std::unique_lock lock(mutex_);
  finished_.wait(lock, [this] { return done_; });
}

bool RequestState::WaitFor(std::chrono::nanoseconds timeout) const {
  std::unique_lock lock(mutex_);
  return finished_.wait_for(lock, timeout, [this] { return done_; });
}

void RequestState::Cancel() {
  std::function<void(std::uint64_t)> canceller;
  {
    const std::lock_guard lock(mutex_);
    if (done_) return;
    cancel_requested_ = true;
    canceller = canceller_;
  }
  if (canceller) canceller(id_);
}

bool RequestState::CancelRequested() const {
  const std::lock_guard lock(mutex_);
  return cancel_requested_;
}

std::exception_ptr RequestState::CallbackError() const {
  const std::lock_guard lock(mutex_);
  return callback_error_;
}

void RequestState::SetCanceller(std::function<void(std::uint64_t)> canceller) {
  const std::lock_guard lock(mutex_);
  canceller_ = std::move(canceller);
}

void RequestState::Finish(std::exception_ptr callback_error) {
  {
    const std::lock_guard lock(mutex_);
    done_ = true;
    callback_error_ = std::move(callback_error);
    // The terminal may go before the handle: nothing to call back then.
    canceller_ = nullptr;
  }
  finished_.notify_all();
}

}  // namespace kwelo::detail

namespace kwelo {

bool JobContext::Cancelled() const {
  return state_.CancelRequested();
}

}  // namespace kwelo

namespace vuvi::engine {

RequestQueue::RequestQueue(IdleWork idle, std::chrono::milliseconds look_interval)
    : idle_(std::move(idle)), look_interval_(look_interval) {}

RequestQueue::~RequestQueue() {
  Close();
  if (thread_.joinable()) {
    if (OnThread()) {
      // The last holder let go from the thread's own end: it returns at once.
      thread_.detach();
    } else {
      thread_.join();
    }
  }
}

void RequestQueue::Start(std::shared_ptr<void> keep_alive) {
  const std::lock_guard lock(mutex_);
  next_look_ = Clock::now() + look_interval_;
  thread_ = std::thread([this, keep_alive = std::move(keep_alive)]() mutable {
    Loop();
    if (idle_.at_end) idle_.at_end();
    // What this releases may be the queue itself.
    keep_alive.reset();
  });
  thread_id_ = thread_.get_id();
}

bool RequestQueue::Submit(Task task) {
  std::deque<Task> superseded;
  {
    std::unique_lock lock(mutex_);
    if (closed_) return false;
    if (task.slot != Task::kNoSlot) {
      const auto same = std::find_if(queue_.begin(), queue_.end(), [&](const Task& t) { return t.slot == task.slot; });
      if (same != queue_.end()) {
        superseded.push_back(std::move(*same));
        queue_.erase(same);
      }
    }
    queue_.push_back(std::move(task));
  }
  wake_.notify_all();
  Refuse(superseded, kwelo::Result::Superseded());
  return true;
}

void RequestQueue::Cancel(std::uint64_t id) {
  std::deque<Task> cancelled;
  {
    const std::lock_guard lock(mutex_);
    const auto it = std::find_if(queue_.begin(), queue_.end(), [&](const Task& t) { return t.state->Id() == id; });
    if (it == queue_.end()) return;  // running (it looks at its flag) or answered
    cancelled.push_back(std::move(*it));
    queue_.erase(it);
  }
  idle_changed_.notify_all();
  Refuse(cancelled, kwelo::Result::Cancelled());
}

std::deque<Task> RequestQueue::TakeQueued(std::unique_lock<std::mutex>&) {
  std::deque<Task> taken;
  taken.swap(queue_);
  return taken;
}

void RequestQueue::Refuse(std::deque<Task>& tasks, const kwelo::Result& result) {
  for (Task& task : tasks) {
    if (task.refuse) task.refuse(result);
  }
  tasks.clear();
}

void RequestQueue::CancelQueued() {
  std::deque<Task> cancelled;
  {
    std::unique_lock lock(mutex_);
    cancelled = TakeQueued(lock);
  }
  idle_changed_.notify_all();
  Refuse(cancelled, kwelo::Result::Cancelled());
}

void RequestQueue::CancelAll() {
  CancelQueued();
  std::shared_ptr<RequestState> running;
  {
    const std::lock_guard lock(mutex_);
    running = running_;
  }
  if (running) running->Cancel();
}

void RequestQueue::SetKeyInterval(std::chrono::milliseconds interval) {
  {
    const std::lock_guard lock(mutex_);
    key_interval_ = std::max(interval, std::chrono::milliseconds(0));
    next_poll_ = Clock::now();
  }
  wake_.notify_all();
}

bool RequestQueue::Idle() const {
  const std::lock_guard lock(mutex_);
  return queue_.empty() && !running_;
}

bool RequestQueue::WaitIdle(std::chrono::nanoseconds timeout) const {
  std::unique_lock lock(mutex_);
  return idle_changed_.wait_for(lock, timeout, [this] { return queue_.empty() && !running_; });
}

bool RequestQueue::Closed() const {
  const std::lock_guard lock(mutex_);
  return closed_;
}

void RequestQueue::Close() {
  {
    const std::lock_guard lock(mutex_);
    if (closed_) return;
    closed_ = true;
  }
  CancelAll();
  wake_.notify_all();
  if (thread_.joinable() && !OnThread()) thread_.join();
}

void RequestQueue::Loop() {
  std::unique_lock lock(mutex_);
  while (true) {
    if (closed_ && queue_.empty()) return;
    const Clock::time_point now = Clock::now();
    const bool polling = key_interval_.count() > 0 && !closed_;
    if (polling && now >= next_poll_ && idle_.poll_keys) {
      // Keys are read at their interval even while requests keep coming.
      next_poll_ = now + key_interval_;
      lock.unlock();
      idle_.poll_keys();
      lock.lock();
      continue;
    }
    if (!queue_.empty()) {
      Task task = std::move(queue_.front());
      queue_.pop_front();
      running_ = task.state;
      lock.unlock();
      task.run();
      lock.lock();
      running_.reset();
      // Right after an exchange there is no need to look.
      next_look_ = Clock::now() + look_interval_;
      idle_changed_.notify_all();
      continue;
    }
    const bool looking = look_interval_.count() > 0 && idle_.look_for_hang_up && !closed_;
    if (looking && now >= next_look_) {
      next_look_ = now + look_interval_;
      lock.unlock();
      idle_.look_for_hang_up();
      lock.lock();
      continue;
    }
    if (polling && looking) {
      wake_.wait_until(lock, std::min(next_poll_, next_look_));
    } else if (polling) {
      wake_.wait_until(lock, next_poll_);
    } else if (looking) {
      wake_.wait_until(lock, next_look_);
    } else {
      wake_.wait(lock);
    }
  }
}

}  // namespace vuvi::engine

/*
 * Runs requests one at a time on a worker thread, and lets any thread queue, cancel or wait for
 * them. Submit() puts a task in queue_, Loop() moves it to running_ and runs it, and between tasks
 * it polls keys or looks for a hang-up. One mutex guards this state, but closures run with it
 * released, since they may call back into the queue. Start() must come before Submit(), which
 * hands the worker's thread id to each request so that waiting there can be detected.
 */
#include "engine/request_queue.h"

#include <algorithm>
#include <stdexcept>

namespace kwelo {

bool RequestState::Ready() const {
  const std::lock_guard lock(mutex_);
  return done_;
}

namespace {

[[noreturn]] void WaitingOnTheWorker() {
  throw std::logic_error("kwelo: a request waited for on the terminal's own thread, which could never answer it");
}

}  // namespace

void RequestState::Wait() const {
  std::unique_lock lock(mutex_);
  // An answered request may be waited for on any thread, the worker included; only an unanswered
  // one would block the thread that has to answer it.
  if (!done_ && std::this_thread::get_id() == worker_) WaitingOnTheWorker();
  // The predicate covers both a Finish() that came before this wait and a spurious wakeup.
  finished_.wait(lock, [this] { return done_; });
}

bool RequestState::WaitFor(std::chrono::nanoseconds timeout) const {
  std::unique_lock lock(mutex_);
  if (!done_ && std::this_thread::get_id() == worker_) WaitingOnTheWorker();
  return finished_.wait_for(lock, timeout, [this] { return done_; });
}

void RequestState::SetWorker(std::thread::id worker) {
  const std::lock_guard lock(mutex_);
  worker_ = worker;
}

// Copies the canceller under the lock and calls it after releasing it, so the canceller may use
// this state again without deadlock. Once the request is answered, nothing changes, not even the
// flag.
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

// The error and done_ change under one lock, so a waiter that sees the request done also sees what
// its callback threw.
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

}  // namespace kwelo

namespace kwelo {

// Cancelling interrupts nothing by itself: a running job stops only if it asks here and returns.
bool JobContext::Cancelled() const {
  return state_.CancelRequested();
}

}  // namespace kwelo

namespace vuvi::engine {

RequestQueue::RequestQueue(IdleWork idle, std::chrono::milliseconds look_interval)
    : idle_(std::move(idle)), look_interval_(look_interval) {}

// Destroying a std::thread that is still joinable terminates the program, so it must be joined or
// detached by the end of this body.
RequestQueue::~RequestQueue() {
  Close();
  // The last holder let go from the thread's own end: it returns at once.
  if (thread_.joinable() && OnThread()) thread_.detach();
}

void RequestQueue::Start(std::shared_ptr<void> keep_alive) {
  // Loop() begins by taking this mutex, so no task runs before thread_id_ is set below.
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

// Checks closed_ and appends under one lock, so no task enters after Close() has set the flag.
// With A (slot 0) and B (no slot) waiting, a new C in slot 0 leaves B, C, and A is answered
// Superseded.
bool RequestQueue::Submit(Task task) {
  std::deque<Task> superseded;
  task.state->SetWorker(thread_id_);
  {
    std::unique_lock lock(mutex_);
    if (closed_) return false;
    if (task.slot != Task::kNoSlot) {
      // One match is enough: each insertion removes its predecessor, so a slot never has two tasks
      // waiting.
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

// The unused parameter makes the caller show that it holds mutex_; the swap leaves the queue empty
// in one step.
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
  // Emptied first, so that no waiting request starts when the running one stops.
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
    // A negative interval becomes zero, which turns polling off.
    key_interval_ = std::max(interval, std::chrono::milliseconds(0));
    // Due at once; the notify below wakes a thread that may be sleeping towards a deadline of the
    // old interval.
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
  // Its own thread would wait for itself.
  if (OnThread()) return queue_.empty() && !running_;
  return idle_changed_.wait_for(lock, timeout, [this] { return queue_.empty() && !running_; });
}

bool RequestQueue::Closed() const {
  const std::lock_guard lock(mutex_);
  return closed_;
}

// Sets closed_ before cancelling, so nothing can be queued behind the cancellation. Only the first
// call cancels, but each call from another thread waits for the end of the worker.
void RequestQueue::Close() {
  bool first = false;
  {
    const std::lock_guard lock(mutex_);
    first = !closed_;
    closed_ = true;
  }
  if (first) {
    CancelAll();
    wake_.notify_all();
  }
  // Also after a Close() from the thread itself, which only asked: from
  // anywhere else, the port is released once this returns.
  if (OnThread()) return;
  // A second closer blocks here until the first has joined, then finds the thread no longer
  // joinable.
  const std::lock_guard join(join_mutex_);
  if (thread_.joinable()) thread_.join();
}

// Holds the lock except while a closure runs or the thread sleeps. After each of these it starts
// over, because the queue, the interval or closed_ may have changed meanwhile.
void RequestQueue::Loop() {
  std::unique_lock lock(mutex_);
  while (true) {
    if (closed_ && queue_.empty()) return;
    const Clock::time_point now = Clock::now();
    const bool polling = key_interval_.count() > 0 && !closed_;
    // Keys are read at their interval even while requests keep coming, but
    // a request that waits goes between two polls: a poll that takes longer
    // than the interval must not keep the line to itself.
    if (polling && now >= next_poll_ && idle_.poll_keys && !(polled_last_ && !queue_.empty())) {
      lock.unlock();
      idle_.poll_keys();
      lock.lock();
      // Counted from the end of the poll: with a 50 ms interval, a poll that ends at 80 ms makes
      // the next one due at 130 ms.
      next_poll_ = Clock::now() + key_interval_;
      polled_last_ = true;
      continue;
    }
    if (!queue_.empty()) {
      polled_last_ = false;
      Task task = std::move(queue_.front());
      queue_.pop_front();
      // Set under the same lock as the pop, so Idle() and CancelAll() never find the request in
      // neither place.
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
    // Sleeps until the earlier deadline: a poll due in 50 ms comes before a look due in 1000 ms. A
    // notify ends the sleep sooner.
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

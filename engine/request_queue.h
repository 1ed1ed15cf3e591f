// The thread of an asynchronous terminal and the requests waiting for it:
// run one at a time in the order they came; a newest-wins slot keeps at most
// one request of its kind waiting; cancelled or refused requests are
// answered at once, on the thread that cancels or refuses them, never left
// waiting. The thread polls the key buffer at its interval between the
// requests (never twice in a row while a request waits), and while nothing
// is queued looks whether the device hung up. What the requests do is the
// caller's: tasks are closures.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "kwelo/async_terminal.h"
#include "kwelo/result.h"

namespace vuvi::engine {

using kwelo::RequestState;

struct Task {
  static constexpr int kNoSlot = -1;
  std::shared_ptr<RequestState> state;
  int slot = kNoSlot;  // newest wins among the tasks of one slot
  // On the thread: does the work and answers the request.
  std::function<void()> run;
  // Answers the request with this result without running it (Cancelled,
  // Superseded, NotOpen), on whichever thread refuses it.
  std::function<void(const kwelo::Result&)> refuse;
};

struct IdleWork {
  std::function<void()> poll_keys;         // at the key interval, between the requests
  std::function<void()> look_for_hang_up;  // at the look interval, while nothing is queued
  std::function<void()> at_end;            // last, on the thread
};

class RequestQueue {
 public:
  using Clock = std::chrono::steady_clock;

  RequestQueue(IdleWork idle, std::chrono::milliseconds look_interval);
  RequestQueue(const RequestQueue&) = delete;
  RequestQueue& operator=(const RequestQueue&) = delete;
  // Closes it; joins the thread unless this is the thread itself.
  ~RequestQueue();

  // Starts the thread, which holds keep_alive until it ends.
  void Start(std::shared_ptr<void> keep_alive);

  // False once closed: the task was not taken (and is not answered here).
  bool Submit(Task task);
  // The request with this id: answered Cancelled if it still waits.
  void Cancel(std::uint64_t id);
  void CancelQueued();
  // The running request is asked to stop, too.
  void CancelAll();
  // Zero stops polling.
  void SetKeyInterval(std::chrono::milliseconds interval);

  bool Idle() const;
  bool WaitIdle(std::chrono::nanoseconds timeout) const;

  // Refuses what waits (Cancelled), asks the running one to stop, ends the
  // thread after it. From the thread itself it only asks.
  void Close();
  bool Closed() const;
  bool OnThread() const { return std::this_thread::get_id() == thread_id_; }

 private:
  void Loop();
  // Takes what waits out of the queue, to be refused outside the lock.
  std::deque<Task> TakeQueued(std::unique_lock<std::mutex>& lock);
  static void Refuse(std::deque<Task>& tasks, const kwelo::Result& result);

  const IdleWork idle_;
  const std::chrono::milliseconds look_interval_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  mutable std::condition_variable idle_changed_;
  std::deque<Task> queue_;
  std::shared_ptr<RequestState> running_;
  std::chrono::milliseconds key_interval_{0};
  Clock::time_point next_poll_{};
  Clock::time_point next_look_{};
  bool closed_ = false;
  bool polled_last_ = false;  // the last turn was a key poll
  std::mutex join_mutex_;     // one joiner at a time
  std::thread thread_;
  std::thread::id thread_id_;
};

}  // namespace vuvi::engine

#include "library/terminal_core.h"

#include <cerrno>

namespace kwelo::detail {

OpenError OpenErrorOf(const vuvi::link::Link& link) {
  OpenError error;
  error.error = link.LastOpenErrno();
  error.message = link.LastOpenError();
  if (link.SettingsRefused()) {
    error.kind = OpenError::Kind::SettingsRefused;
  } else if (error.error == ENOTTY) {
    error.kind = OpenError::Kind::NotASerialDevice;
  } else if (error.error == EBUSY) {
    error.kind = OpenError::Kind::Locked;
  }
  return error;
}

Call::Call(TerminalCore* core, Needs needs) : core_(core) {
  if (!core_) {
    refusal_ = Result::NotOpen();
    return;
  }
  if (core_->in_use.exchange(true, std::memory_order_acquire)) {
    refusal_ = Result::Busy();
    return;
  }
  holds_ = true;
  if (needs == Needs::Nothing) return;
  if (core_->closed.load()) {
    refusal_ = Result::NotOpen();
    return;
  }
  // After a hang-up: the same path again, before anything is sent.
  if (!core_->link.IsOpen()) {
    if (core_->link.OpenPath(core_->path) != 0) {
      refusal_ = Result::OpenFailed(OpenErrorOf(core_->link));
      return;
    }
    // Whatever was plugged in now, nothing is known of what it shows.
    core_->shown.Forget();
    core_->cursor_away = false;
  }
  core_->watch.BeginCall();
}

Call::~Call() {
  if (!holds_) return;
  core_->in_use.store(false);
  HonourClose(*core_);
}

void HonourClose(TerminalCore& core) {
  // A Close() that came while the core was in use is done by whoever holds
  // it next, which may be the thread that asked.
  while (core.close_pending.load()) {
    if (core.in_use.exchange(true)) return;
    if (core.close_pending.exchange(false)) {
      core.link.ClosePort();
      core.closed = true;
    }
    core.in_use.store(false);
  }
}

}  // namespace kwelo::detail

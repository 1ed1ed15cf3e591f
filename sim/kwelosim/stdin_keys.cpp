/*
 * Presses keys on the terminal from names typed on standard input, driven by the event loop.
 * ReadAvailable gathers characters until a separator and PressName acts on the whole word.
 * pending_ lives across reads, so "ri" and "ght" arriving apart still make "right".
 */
#include "sim/kwelosim/stdin_keys.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>

#include "sim/kwelosim/screen.h"
#include "sim/model/key_codes.h"

namespace vuvi::sim {

StdinKeys::StdinKeys(SimulatedTerminal& terminal, QObject* parent)
    : QObject(parent), terminal_(terminal), notifier_(new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this)) {
  connect(notifier_, &QSocketNotifier::activated, this, &StdinKeys::ReadAvailable);
}

void StdinKeys::ReadAvailable() {
  char buffer[512];
  // One read per activation: a second could block the event loop, while the notifier fires again
  // if input is left.
  const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
  if (n <= 0) {
    // End of input (or none at all): the keypad in the window still works.
    if (n < 0 && errno == EIO) {
      std::fputs("kwelosim: running in the background, keys are not read from the terminal\n", stderr);
    }
    // End of input keeps counting as readable, so an enabled notifier would fire without end.
    notifier_->setEnabled(false);
    // A last name with no newline after it still counts.
    if (!pending_.empty()) PressName(std::exchange(pending_, {}));
    return;
  }
  for (ssize_t i = 0; i < n; ++i) {
    const char c = buffer[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',') {
      if (!pending_.empty()) PressName(std::exchange(pending_, {}));
    } else if (pending_.size() < 32) {
      // A word keeps its first 32 characters, so input without separators can't grow the buffer.
      pending_ += c;
    }
  }
}

void StdinKeys::PressName(const std::string& name) {
  if (name == "screen") {
    WriteScreenText(std::cout, terminal_.Lcd());
    return;
  }
  const auto code = KeyCodeFromName(name);
  if (!code) {
    std::fprintf(stderr, "kwelosim: unknown key \"%s\" (0-9, *, #, up, down, left, right, ok or 0xHH)\n", name.c_str());
  } else if (!terminal_.PressKey(*code)) {
    std::fprintf(stderr, "kwelosim: key buffer full, key %s dropped\n", name.c_str());
  }
}

}  // namespace vuvi::sim

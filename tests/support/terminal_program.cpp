/*
 * Runs a program in a child process on a new pseudo-terminal and collects what it prints. The
 * parent keeps the terminal's master side and, when standard output is kept apart, the read end of
 * a pipe. Both are emptied through Read(), which the three waits call in a loop until their
 * deadline, so text arrives only while a wait is running. Each descriptor becomes -1 once its far
 * side is closed, and an exit status is kept once the child has been reaped.
 */
#include "tests/support/terminal_program.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace vuvi::testing {

TerminalProgram::TerminalProgram(const std::string& path, const std::vector<std::string>& arguments,
                                 bool stdout_apart) {
  std::vector<std::string> words{path};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // The pointers lead into the strings of words, so words must be complete before this loop and
  // unchanged until execv.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  int out[2] = {-1, -1};
  // Close-on-exec keeps both pipe ends out of the started program; the copy dup2 makes does not
  // inherit the flag, so its standard output survives the exec.
  if (stdout_apart && ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");

  pid_ = ::forkpty(&master_, nullptr, nullptr, nullptr);
  if (pid_ < 0) {
    if (stdout_apart) ::close(out[0]), ::close(out[1]);
    throw std::runtime_error("forkpty failed");
  }
  if (pid_ == 0) {
    if (stdout_apart) ::dup2(out[1], STDOUT_FILENO);
    ::execv(path.c_str(), argv.data());
    ::_exit(127);
  }
  ::fcntl(master_, F_SETFD, FD_CLOEXEC);
  // While the parent held the write end too, the pipe would never report its end.
  if (stdout_apart) {
    ::close(out[1]);
    output_fd_ = out[0];
  }
}

TerminalProgram::~TerminalProgram() {
  // With a status the child is already reaped and its pid may belong to another process, so it
  // must not be signalled.
  if (!status_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (master_ >= 0) ::close(master_);
  if (output_fd_ >= 0) ::close(output_fd_);
}

void TerminalProgram::Type(std::string_view keys) {
  while (!keys.empty()) {
    const ssize_t n = ::write(master_, keys.data(), keys.size());
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      return;
    }
    keys.remove_prefix(static_cast<std::size_t>(n));
  }
}

bool TerminalProgram::Read(std::chrono::milliseconds timeout) {
  if (master_ < 0 && output_fd_ < 0) return false;
  // A closed one is -1, which poll passes over.
  pollfd fds[2] = {{master_, POLLIN, 0}, {output_fd_, POLLIN, 0}};
  // A timeout or an interrupted poll counts as "more may come"; the callers check their own
  // deadlines.
  if (::poll(fds, 2, static_cast<int>(timeout.count())) <= 0) return true;
  char buffer[4096];
  // Any event leads to a read, not just POLLIN: a hang-up is noticed by the read that then fails
  // or returns 0.
  if (fds[0].revents != 0 && master_ >= 0) {
    const ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n > 0) {
      for (ssize_t i = 0; i < n; ++i) {
        if (buffer[i] != '\r') screen_ += buffer[i];
      }
    } else if (n == 0 || errno != EINTR) {
      // EIO: the program and everything it started have let go of the terminal.
      ::close(master_);
      master_ = -1;
    }
  }
  if (fds[1].revents != 0 && output_fd_ >= 0) {
    const ssize_t n = ::read(output_fd_, buffer, sizeof buffer);
    if (n > 0) {
      output_.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      ::close(output_fd_);
      output_fd_ = -1;
    }
  }
  return master_ >= 0 || output_fd_ >= 0;
}

bool TerminalProgram::WaitForScreen(std::string_view text, std::chrono::milliseconds timeout, std::size_t from) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (screen_.find(text, std::min(from, screen_.size())) == std::string::npos) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !Read(left))
      return screen_.find(text, std::min(from, screen_.size())) != std::string::npos;
  }
  return true;
}

bool TerminalProgram::WaitForOutput(std::string_view text, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (output_.find(text) == std::string::npos) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !Read(left)) return output_.find(text) != std::string::npos;
  }
  return true;
}

std::optional<int> TerminalProgram::WaitForExit(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!status_) {
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      // An exit code of 3 gives 3, death by SIGINT (2) gives 130; 127 may also mean that execv
      // failed.
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    // Keeps the pipe and the terminal drained, so the program can finish.
    if (!Read(std::min(left, std::chrono::milliseconds(20)))) ::usleep(10'000);
  }
  // What it wrote before it ended, up to the end of both (a while at most).
  const auto drained_by = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  // The time limit matters when a surviving descendant holds the terminal or pipe open, as Read()
  // then keeps returning true.
  while (std::chrono::steady_clock::now() < drained_by && Read(std::chrono::milliseconds(50))) {
  }
  return status_;
}

}  // namespace vuvi::testing

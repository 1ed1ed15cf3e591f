#include "link/posix_serial.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>

namespace vuvi::link {

namespace {

using Steady = std::chrono::steady_clock;
using std::chrono::milliseconds;

speed_t SpeedFor(int baud) {
  switch (baud) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return B0;
  }
}

int RemainingMs(Steady::time_point deadline) {
  auto left = std::chrono::ceil<milliseconds>(deadline - Steady::now()).count();
  return static_cast<int>(std::max<long long>(left, 0));
}

class PosixSerialPort final : public SerialPort {
 public:
  explicit PosixSerialPort(int fd) : fd_(fd) {}
  ~PosixSerialPort() override {
    ::ioctl(fd_, TIOCNXCL);
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
  }
  PosixSerialPort(const PosixSerialPort&) = delete;
  PosixSerialPort& operator=(const PosixSerialPort&) = delete;

  // The kernel sizes its own queues; only a nonsensical request fails.
  bool SetupQueues(std::size_t input_size, std::size_t output_size) override {
    return input_size > 0 && output_size > 0;
  }

  bool SetTimeouts(const CommTimeouts& timeouts) override {
    timeouts_ = timeouts;
    return true;
  }

  bool SetLineSettings(const LineSettings& settings) override {
    termios current{};
    if (::tcgetattr(fd_, &current) != 0) return false;
    std::optional<termios> wanted = LineTermios(settings, current);
    if (!wanted) return false;
    termios tio = *wanted;
    if (::tcsetattr(fd_, TCSANOW, &tio) != 0) return false;
    // Opening a tty raises both modem lines; the line stays quiet until the
    // link keys RTS itself. Pseudo-terminals have no modem lines: ignore that.
    int lines = TIOCM_RTS | TIOCM_DTR;
    ::ioctl(fd_, TIOCMBIC, &lines);
    return true;
  }

  bool SetTxEmptyEventMask() override {
    tx_empty_mask_ = true;
    return true;
  }

  bool Escape(ModemLine function) override {
    int line = function == ModemLine::ClearDtr ? TIOCM_DTR : TIOCM_RTS;
    unsigned long request = function == ModemLine::SetRts ? TIOCMBIS : TIOCMBIC;
    return ::ioctl(fd_, request, &line) == 0;
  }

  bool Purge(Queue queue) override { return ::tcflush(fd_, queue == Queue::Output ? TCOFLUSH : TCIFLUSH) == 0; }

  std::size_t Write(std::span<const Byte> bytes) override {
    auto deadline = Steady::now() + milliseconds(timeouts_.write_multiplier_ms * static_cast<long>(bytes.size()) +
                                                 timeouts_.write_constant_ms);
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN) break;
      int wait = RemainingMs(deadline);
      if (wait == 0) break;
      pollfd p{fd_, POLLOUT, 0};
      if (::poll(&p, 1, wait) < 0 && errno != EINTR) break;
      if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) break;
    }
    return done;
  }

  bool WaitTxEmpty() override {
    if (!tx_empty_mask_) return false;
    while (::tcdrain(fd_) != 0) {
      if (errno != EINTR) return false;
    }
    // tcdrain returns once the driver's buffer is empty; a UART may still be
    // shifting out the last character. The line status register tells, where
    // the driver offers it (a pseudo-terminal does not). Bounded, in case the
    // transmitter never reports empty.
    auto give_up = Steady::now() + milliseconds(50);
    unsigned int lsr = 0;
    while (::ioctl(fd_, TIOCSERGETLSR, &lsr) == 0 && !(lsr & TIOCSER_TEMT) && Steady::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return true;
  }

  std::size_t Read(std::span<Byte> into) override {
    if (into.empty()) return 0;
    const auto start = Steady::now();
    const bool total_limited = timeouts_.read_multiplier_ms > 0 || timeouts_.read_constant_ms > 0;
    const auto total_deadline = start + milliseconds(timeouts_.read_multiplier_ms * static_cast<long>(into.size()) +
                                                     timeouts_.read_constant_ms);
    const auto interval = milliseconds(timeouts_.read_interval_ms);
    std::size_t got = 0;
    Steady::time_point last_byte{};
    while (got < into.size()) {
      // The interval timer only runs once the first byte is in.
      std::optional<Steady::time_point> deadline;
      if (total_limited) deadline = total_deadline;
      if (got > 0 && timeouts_.read_interval_ms > 0) {
        auto gap_deadline = last_byte + interval;
        deadline = deadline ? std::min(*deadline, gap_deadline) : gap_deadline;
      }
      if (deadline && Steady::now() >= *deadline) break;
      pollfd p{fd_, POLLIN, 0};
      int ready = ::poll(&p, 1, deadline ? RemainingMs(*deadline) : -1);
      if (ready < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (ready == 0) continue;  // the deadline test above ends the read
      if (p.revents & POLLIN) {
        ssize_t n = ::read(fd_, into.data() + got, into.size() - got);
        if (n > 0) {
          got += static_cast<std::size_t>(n);
          last_byte = Steady::now();
          continue;
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      }
      // Hung up, or an error: nothing more will come on this read.
      break;
    }
    return got;
  }

 private:
  int fd_;
  CommTimeouts timeouts_{};
  bool tx_empty_mask_ = false;
};

}  // namespace

std::optional<termios> LineTermios(const LineSettings& settings, termios tio) {
  const speed_t speed = SpeedFor(settings.baud);
  if (speed == B0 || settings.xon_char == settings.xoff_char) return std::nullopt;
  ::cfmakeraw(&tio);
  // CMSPAR too: left over from another program it would turn even parity
  // into stick parity.
  tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS | HUPCL);
  tio.c_cflag |= CREAD | CLOCAL;
  switch (settings.data_bits) {
    case 5: tio.c_cflag |= CS5; break;
    case 6: tio.c_cflag |= CS6; break;
    case 7: tio.c_cflag |= CS7; break;
    default: tio.c_cflag |= CS8; break;
  }
  if (settings.parity != Parity::None) tio.c_cflag |= PARENB;
  if (settings.parity == Parity::Odd) tio.c_cflag |= PARODD;
  if (settings.stop_bits == 2) tio.c_cflag |= CSTOPB;
  tio.c_iflag &= ~(IXON | IXOFF | IXANY | IGNPAR | PARMRK);
  // Parity checking on, with no error marking: a character that arrives
  // with a parity error reads as 00, which the check byte then refuses.
  if (settings.parity_check && settings.parity != Parity::None) tio.c_iflag |= INPCK;
  tio.c_cc[VSTART] = settings.xon_char;
  tio.c_cc[VSTOP] = settings.xoff_char;
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  ::cfsetispeed(&tio, speed);
  ::cfsetospeed(&tio, speed);
  return tio;
}

std::string DescribeOpenFailure(const std::string& device_path, int error) {
  // The system's "Inappropriate ioctl for device" says nothing to a user
  // who named a file or /dev/null.
  if (error == ENOTTY) return "cannot open " + device_path + ": not a serial device";
  std::string text = "cannot open " + device_path + ": " + std::strerror(error);
  if (error == EACCES || error == EPERM) {
    text += " (serial ports belong to the group 'dialout': sudo usermod -aG dialout $USER, then log in again)";
  } else if (error == EBUSY) {
    text += " (another program holds the port)";
  }
  return text;
}

OpenResult PosixSerialSystem::Open(const std::string& device_path) {
  OpenResult result;
  auto fail = [&](int error, int fd) {
    if (fd >= 0) ::close(fd);
    result.error = error;
    result.message = DescribeOpenFailure(device_path, error);
    return std::move(result);
  };
  // Non-blocking, so a port without carrier cannot hang the open; every
  // read and write waits through poll() instead.
  int fd = ::open(device_path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return fail(errno, -1);
  if (!::isatty(fd)) return fail(ENOTTY, fd);
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return fail(errno == EWOULDBLOCK ? EBUSY : errno, fd);
  if (::ioctl(fd, TIOCEXCL) != 0 && errno != ENOTTY && errno != EINVAL) return fail(errno, fd);
  result.port = std::make_unique<PosixSerialPort>(fd);
  return result;
}

}  // namespace vuvi::link

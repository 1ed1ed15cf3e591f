#include "link/posix_serial.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <utility>

#include "link/line_readback.h"
#include "link/low_latency.h"
#include "link/sent_watch.h"
#include "link/serial_ports.h"

namespace vuvi::link {

namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

// A sleep towards a moment ends this long before it, for a sleep may
// overshoot.
constexpr nanoseconds kWakeMargin = milliseconds(1);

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

// Pseudo-terminal slaves: the Unix98 ones (/dev/pts/N, majors 136 to 143)
// and the old BSD ones (major 3), as listed in the kernel's devices.txt.
bool IsPseudoTerminal(const struct stat& status) {
  if (!S_ISCHR(status.st_mode)) return false;
  const unsigned int device_major = major(status.st_rdev);
  return (device_major >= 136 && device_major <= 143) || device_major == 3;
}

// /dev/ttyUSB*: every usb-serial driver shares major 188 (devices.txt).
bool IsUsbSerial(const struct stat& status) {
  return S_ISCHR(status.st_mode) && major(status.st_rdev) == 188;
}

class PosixSerialPort final : public SerialPort {
 public:
  PosixSerialPort(SystemCalls& calls, Clock& clock, int fd, bool pseudo_terminal, bool usb_serial,
                  std::optional<serial_struct> serial_before, PortLock lock, const PortTimeouts& timeouts)
      : calls_(calls),
        clock_(clock),
        fd_(fd),
        pseudo_terminal_(pseudo_terminal),
        timeouts_(timeouts),
        serial_before_(serial_before),
        sent_watch_(calls, clock, fd, usb_serial),
        lock_(std::move(lock)) {}

  ~PosixSerialPort() override {
    if (!hung_up_) {
      // Unsent output is dropped first: close() would otherwise sit out the
      // driver's closing wait (30 s) on an adapter that stopped taking it.
      calls_.Tcflush(fd_, TCOFLUSH);
      // Whatever happens next, the bus is not left keyed. (HUPCL lowers the
      // modem lines too when the last descriptor closes, even for a process
      // that is killed.)
      int rts = TIOCM_RTS;
      calls_.Ioctl(fd_, TIOCMBIC, &rts);
      if (serial_before_) RestoreSerialSettings(calls_, fd_, *serial_before_);
      calls_.Ioctl(fd_, TIOCNXCL, nullptr);
    }
    calls_.Flock(fd_, LOCK_UN);
    calls_.Close(fd_);
    // The lock file is given up (as lock_ goes) only once the device is closed.
  }
  PosixSerialPort(const PosixSerialPort&) = delete;
  PosixSerialPort& operator=(const PosixSerialPort&) = delete;

  // False with what the device left out when it does not take the settings.
  bool SetLineSettings(const LineSettings& settings, std::string& refused) {
    termios current{};
    if (!Succeeded(calls_.Tcgetattr(fd_, &current))) {
      refused = std::string("its settings cannot be read: ") + std::strerror(errno);
      return false;
    }
    const std::optional<termios> wanted = LineTermios(settings, current);
    if (!wanted) {
      refused = "these settings";
      return false;
    }
    // tcsetattr succeeds when any one change was made, and fails with
    // EINVAL when none was (glibc reads back parity, receiver and size: a
    // driver that drops parity on a line already set up otherwise gets
    // EINVAL). Either way a driver reports what it could not do by leaving
    // it out of the settings it keeps: those tell.
    if (calls_.Tcsetattr(fd_, TCSANOW, &*wanted) != 0 && errno != EINVAL) {
      NoteError(errno);
      refused = std::string("all of them: ") + std::strerror(errno);
      return false;
    }
    termios taken{};
    if (!Succeeded(calls_.Tcgetattr(fd_, &taken))) {
      refused = std::string("its settings cannot be read back: ") + std::strerror(errno);
      return false;
    }
    // Leaving 0 baud (B0) raises the modem lines again on some drivers.
    int lines = TIOCM_RTS | TIOCM_DTR;
    calls_.Ioctl(fd_, TIOCMBIC, &lines);
    line_ = settings;
    refused = RefusedLineSettings(*wanted, taken, pseudo_terminal_);
    return refused.empty();
  }

  bool SetRts(bool raised) override {
    if (hung_up_) return false;
    int line = TIOCM_RTS;
    // False also where there are no modem lines (a pseudo-terminal); only
    // a device that is gone makes it matter.
    return Succeeded(calls_.Ioctl(fd_, raised ? TIOCMBIS : TIOCMBIC, &line));
  }

  bool Discard(Queue queue) override {
    if (hung_up_) return false;
    return Succeeded(calls_.Tcflush(fd_, queue == Queue::Output ? TCOFLUSH : TCIFLUSH));
  }

  WriteResult Write(std::span<const Byte> bytes) override {
    write_start_ = clock_.Counter();
    written_ = bytes.size();
    WriteResult result;
    if (hung_up_) {
      result.error = EIO;
      return result;
    }
    const std::int64_t deadline = write_start_ + DurationToCounter(clock_, WriteTimeout(bytes.size()));
    while (result.taken < bytes.size()) {
      const ssize_t n = calls_.Write(fd_, bytes.data() + result.taken, bytes.size() - result.taken);
      if (n > 0) {
        result.taken += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN) {
        result.error = errno;
        NoteError(errno);
        break;
      }
      const int wait = RemainingMs(deadline);
      if (wait == 0) break;
      pollfd p{fd_, POLLOUT, 0};
      const int ready = calls_.Poll(&p, 1, wait);
      if (ready < 0 && errno != EINTR) {
        result.error = errno;
        break;
      }
      if (ready > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL))) {
        hung_up_ = true;
        result.error = EIO;
        break;
      }
    }
    written_ = result.taken;
    return result;
  }

  std::optional<std::int64_t> WaitSent() override {
    if (hung_up_) return std::nullopt;
    const std::int64_t deadline = write_start_ + DurationToCounter(clock_, WriteTimeout(written_));
    const SentWatch::Result result =
        sent_watch_.Wait(write_start_, DurationToCounter(clock_, LineTime(line_, written_)), deadline);
    if (result.outcome == SentWatch::Outcome::HungUp) hung_up_ = true;
    if (result.outcome != SentWatch::Outcome::Sent) return std::nullopt;
    // A moment still ahead (the queue's bound) is slept towards, as far as
    // a sleep can be trusted: the turnaround's wait covers the rest.
    if (result.sent_at - clock_.Counter() > DurationToCounter(clock_, kWakeMargin)) {
      clock_.SleepUntil(result.sent_at - DurationToCounter(clock_, kWakeMargin));
    }
    return result.sent_at;
  }

  std::size_t Read(std::span<Byte> into) override {
    if (into.empty() || hung_up_) return 0;
    const std::int64_t start = clock_.Counter();
    const bool total_limited = timeouts_.read_multiplier_ms > 0 || timeouts_.read_constant_ms > 0;
    const std::int64_t total_deadline =
        start + DurationToCounter(clock_, milliseconds(timeouts_.read_multiplier_ms * static_cast<long>(into.size()) +
                                                       timeouts_.read_constant_ms));
    const std::int64_t interval = DurationToCounter(clock_, milliseconds(timeouts_.read_interval_ms));
    std::size_t got = 0;
    std::int64_t last_byte = 0;
    while (got < into.size()) {
      // The interval timer only runs once the first byte is in.
      std::optional<std::int64_t> deadline;
      if (total_limited) deadline = total_deadline;
      if (got > 0 && timeouts_.read_interval_ms > 0) {
        const std::int64_t gap_deadline = last_byte + interval;
        deadline = deadline ? std::min(*deadline, gap_deadline) : gap_deadline;
      }
      if (deadline && clock_.Counter() >= *deadline) break;
      pollfd p{fd_, POLLIN, 0};
      const int ready = calls_.Poll(&p, 1, deadline ? RemainingMs(*deadline) : -1);
      if (ready < 0) {
        if (errno == EINTR) continue;
        NoteError(errno);
        break;
      }
      if (ready == 0) continue;  // the deadline test above ends the read
      if (p.revents & POLLIN) {
        const ssize_t n = calls_.Read(fd_, into.data() + got, into.size() - got);
        if (n > 0) {
          got += static_cast<std::size_t>(n);
          last_byte = clock_.Counter();
          continue;
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        // Readable, yet nothing to read: a raw tty returns no bytes only
        // when it has hung up.
        if (n == 0) hung_up_ = true;
        if (n < 0) NoteError(errno);
        break;
      }
      if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) hung_up_ = true;
      break;
    }
    return got;
  }

  bool HungUp() const override { return hung_up_; }

  bool CheckHangUp() override {
    if (hung_up_) return true;
    // No events asked for: a hang-up is reported all the same, stray bytes
    // waiting to be read are not.
    pollfd p{fd_, 0, 0};
    if (calls_.Poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) hung_up_ = true;
    return hung_up_;
  }

 private:
  // A call's result; an error that means the device is gone is noted.
  bool Succeeded(int result) {
    if (result == 0) return true;
    NoteError(errno);
    return false;
  }

  void NoteError(int error) {
    if (IsHangUpError(error)) hung_up_ = true;
  }

  milliseconds WriteTimeout(std::size_t bytes) const {
    return milliseconds(timeouts_.write_multiplier_ms * static_cast<long>(bytes) + timeouts_.write_constant_ms);
  }

  int RemainingMs(std::int64_t deadline) {
    const nanoseconds left = CounterToDuration(clock_, deadline - clock_.Counter());
    return static_cast<int>(std::max<long long>(std::chrono::ceil<milliseconds>(left).count(), 0));
  }

  SystemCalls& calls_;
  Clock& clock_;
  int fd_;
  bool pseudo_terminal_;
  PortTimeouts timeouts_;
  LineSettings line_{};
  bool hung_up_ = false;
  std::optional<serial_struct> serial_before_;  // put back at close
  SentWatch sent_watch_;
  std::int64_t write_start_ = 0;
  std::size_t written_ = 0;
  PortLock lock_;
};

KernelSystemCalls& TheKernel() {
  static KernelSystemCalls kernel;
  return kernel;
}

SystemClock& TheSystemClock() {
  static SystemClock clock;
  return clock;
}

}  // namespace

PosixSerialSystem::PosixSerialSystem() : PosixSerialSystem(TheKernel(), TheSystemClock()) {}

PosixSerialSystem::PosixSerialSystem(SystemCalls& calls, Clock& clock, std::string lock_directory)
    : calls_(calls), clock_(clock), lock_directory_(std::move(lock_directory)) {}

std::optional<termios> LineTermios(const LineSettings& settings, termios tio) {
  const speed_t speed = SpeedFor(settings.baud);
  if (speed == B0 || settings.xon_char == settings.xoff_char) return std::nullopt;
  ::cfmakeraw(&tio);
  // CMSPAR too: left over from another program it would turn even parity
  // into stick parity.
  tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
  // HUPCL: the kernel lowers RTS and DTR when the last descriptor closes,
  // also for a process that was killed in the middle of an exchange.
  tio.c_cflag |= CREAD | CLOCAL | HUPCL;
  switch (settings.data_bits) {
    case 5: tio.c_cflag |= CS5; break;
    case 6: tio.c_cflag |= CS6; break;
    case 7: tio.c_cflag |= CS7; break;
    default: tio.c_cflag |= CS8; break;
  }
  if (settings.parity != Parity::None) tio.c_cflag |= PARENB;
  if (settings.parity == Parity::Odd) tio.c_cflag |= PARODD;
  if (settings.stop_bits == 2) tio.c_cflag |= CSTOPB;
  tio.c_iflag &= ~(IXON | IXOFF | IXANY | PARMRK | BRKINT);
  // Parity checking on, and what fails it dropped: without IGNPAR a byte
  // with a parity or framing error reads as 00, and a lone 00 is a
  // complete reply that validates as accepted. A break would read as 00
  // too without IGNBRK.
  if (settings.parity_check && settings.parity != Parity::None) tio.c_iflag |= INPCK;
  tio.c_iflag |= IGNPAR | IGNBRK;
  tio.c_cc[VSTART] = settings.xon_char;
  tio.c_cc[VSTOP] = settings.xoff_char;
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  ::cfsetispeed(&tio, speed);
  ::cfsetospeed(&tio, speed);
  return tio;
}

std::chrono::nanoseconds LineTime(const LineSettings& settings, std::size_t characters) {
  const long long bits = 1 + settings.data_bits + (settings.parity != Parity::None ? 1 : 0) + settings.stop_bits;
  if (settings.baud <= 0) return std::chrono::nanoseconds(0);
  return std::chrono::nanoseconds(static_cast<long long>(characters) * bits * 1'000'000'000LL / settings.baud);
}

std::string DescribeOpenFailure(const std::string& device_path, int error, const std::string& holder) {
  // The system's "Inappropriate ioctl for device" says nothing to a user
  // who named a file or /dev/null.
  const std::string shown = WithStableName(device_path);
  if (error == ENOTTY) return "cannot open " + shown + ": not a serial device";
  std::string text = "cannot open " + shown + ": " + std::strerror(error);
  if (error == EACCES || error == EPERM) {
    text += " (serial ports belong to the group 'dialout': sudo usermod -aG dialout $USER, then log in again)";
  } else if (error == EBUSY) {
    text += holder.empty() ? " (another program holds the port)" : " (held by " + holder + ")";
  }
  return text;
}

OpenResult PosixSerialSystem::Open(const std::string& device_path, const LineSettings& line,
                                   const PortTimeouts& timeouts) {
  OpenResult result;
  std::string holder;
  auto fail = [&](int error, int fd) {
    if (fd >= 0) calls_.Close(fd);
    result.error = error;
    result.message = DescribeOpenFailure(device_path, error, holder);
    return std::move(result);
  };
  // Before the device is opened: the open alone would raise the modem
  // lines of the program that holds it.
  PortLock lock;
  if (lock.Take(device_path, lock_directory_, &holder) == PortLock::Outcome::Held) return fail(EBUSY, -1);
  // Non-blocking, so a port without carrier cannot hang the open; every
  // read and write waits through poll() instead.
  const int fd = calls_.Open(device_path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return fail(errno, -1);
  // A device that another program holds (where no lock file could tell)
  // is left as it is: its modem lines are that program's.
  if (calls_.Flock(fd, LOCK_EX | LOCK_NB) != 0) return fail(errno == EWOULDBLOCK ? EBUSY : errno, fd);
  // The open raised RTS and DTR: down again before anything else, so the
  // bus is not keyed and a board that resets on DTR barely sees a pulse.
  // What has no modem lines refuses this, which is fine.
  int lines = TIOCM_RTS | TIOCM_DTR;
  calls_.Ioctl(fd, TIOCMBIC, &lines);
  termios probe{};
  if (calls_.Tcgetattr(fd, &probe) != 0) return fail(errno == EINVAL ? ENOTTY : errno, fd);
  if (calls_.Ioctl(fd, TIOCEXCL, nullptr) != 0 && errno != ENOTTY && errno != EINVAL) return fail(errno, fd);
  struct stat status {};
  const bool known = calls_.Fstat(fd, &status) == 0;
  const bool pseudo_terminal = known && IsPseudoTerminal(status);
  const bool usb_serial = known && IsUsbSerial(status);
  // An adapter that reports its line status (ftdi_sio) does so every
  // millisecond in low-latency mode instead of every 16.
  std::optional<serial_struct> serial_before;
  unsigned int line_status = 0;
  if (usb_serial && calls_.Ioctl(fd, TIOCSERGETLSR, &line_status) == 0) {
    serial_before = RequestLowLatency(calls_, fd);
  }
  auto port = std::make_unique<PosixSerialPort>(calls_, clock_, fd, pseudo_terminal, usb_serial, serial_before,
                                                std::move(lock), timeouts);
  // A device that puts something else on the line than the terminal
  // expects would fail every reply's check; better to say so now. The
  // port closes again as it goes (RTS low, the lock given up).
  std::string refused;
  if (!port->SetLineSettings(line, refused)) {
    result.error = EINVAL;
    result.settings_refused = true;
    result.message = "cannot open " + device_path + ": the device does not take 9600 baud 8E1 raw (refused: " +
                     refused + ")";
    return result;
  }
  result.port = std::move(port);
  return result;
}

}  // namespace vuvi::link

#include "tests/support/serial_driver_model.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "tests/support/fake_link.h"

namespace vuvi::testing {

namespace {

constexpr int kFd = 7;

int Baud(speed_t speed) {
  switch (speed) {
    case B1200: return 1200;
    case B2400: return 2400;
    case B4800: return 4800;
    case B19200: return 19200;
    case B38400: return 38400;
    case B57600: return 57600;
    case B115200: return 115200;
    default: return 9600;
  }
}

// A tty as the kernel sets one up before anyone configured it
// (tty_std_termios: cooked, echoing, 38400 baud, 8 bits, HUPCL).
termios FreshSettings() {
  termios tio{};
  tio.c_iflag = ICRNL | IXON;
  tio.c_oflag = OPOST | ONLCR;
  tio.c_cflag = CS8 | CREAD | HUPCL;
  tio.c_lflag = ISIG | ICANON | ECHO | ECHOE | ECHOK | IEXTEN;
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VSTART] = 0x11;
  tio.c_cc[VSTOP] = 0x13;
  cfsetispeed(&tio, B38400);
  cfsetospeed(&tio, B38400);
  return tio;
}

std::string Lines(int bits) {
  std::string text;
  if (bits & TIOCM_RTS) text += " RTS";
  if (bits & TIOCM_DTR) text += " DTR";
  return text;
}

}  // namespace

std::vector<std::uint8_t> LineDisciplineDelivers(tcflag_t iflag, std::uint8_t byte, RxFlag flag) {
  switch (flag) {
    case RxFlag::Normal: return {byte};
    case RxFlag::Break:
      if (iflag & (IGNBRK | BRKINT)) return {};  // BRKINT turns it into SIGINT instead
      if (iflag & PARMRK) return {0xFF, 0x00, 0x00};
      return {0x00};
    case RxFlag::Parity:
    case RxFlag::Frame:
      if (!(iflag & INPCK)) return {byte};
      if (iflag & IGNPAR) return {};
      if (iflag & PARMRK) return {0xFF, 0x00, byte};
      return {0x00};
  }
  return {byte};
}

DriverTraits Uart16550() {
  DriverTraits traits;
  traits.name = "16550 UART";
  traits.device_major = 4;
  traits.line_status_register = true;
  traits.drain = DriverTraits::Drain::TickAfterLastStopBit;
  return traits;
}

DriverTraits UsbAdapterWithoutLsr() {
  DriverTraits traits;
  traits.name = "USB adapter without line status";
  traits.device_major = 188;
  traits.drain = DriverTraits::Drain::WhenInAdapter;
  return traits;
}

DriverTraits FtdiAdapter() {
  DriverTraits traits;
  traits.name = "FTDI adapter";
  traits.device_major = 188;
  traits.line_status_register = true;
  traits.status_every = std::chrono::milliseconds(16);
  traits.drain = DriverTraits::Drain::TickAfterLastStopBit;
  return traits;
}

DriverTraits StalledCdcAcm() {
  DriverTraits traits;
  traits.name = "cdc_acm device that stopped reading";
  traits.device_major = 166;
  traits.drain = DriverTraits::Drain::Never;
  return traits;
}

DriverTraits AdapterWithoutParity() {
  DriverTraits traits = UsbAdapterWithoutLsr();
  traits.name = "USB adapter without parity";
  traits.keeps_parity = false;
  return traits;
}

DriverTraits PseudoTerminalSlave() {
  DriverTraits traits;
  traits.name = "pseudo-terminal";
  traits.device_major = 136;
  traits.modem_lines = false;
  traits.forces_8n1 = true;
  traits.drain = DriverTraits::Drain::AtOnce;
  return traits;
}

SerialDriverModel::SerialDriverModel(DriverTraits traits, link::Clock& clock, std::string device_path)
    : traits_(std::move(traits)), clock_(clock), path_(std::move(device_path)), settings_(FreshSettings()) {}

void SerialDriverModel::Arrive(std::int64_t at, const std::vector<std::uint8_t>& bytes, RxFlag flag) {
  for (std::uint8_t byte : bytes) arrivals_.push_back({at, byte, flag});
  std::stable_sort(arrivals_.begin(), arrivals_.end(), [](const Arrival& a, const Arrival& b) { return a.at < b.at; });
}

void SerialDriverModel::HangUpAt(std::int64_t at) {
  hang_up_at_ = at;
}

void SerialDriverModel::Replug() {
  hang_up_at_.reset();
  settings_ = FreshSettings();
  arrivals_.clear();
  readable_.clear();
  write_start_.reset();
  last_stop_bit_.reset();
  rts_ = dtr_ = false;
  lock_holder_.reset();
}

std::vector<std::string> SerialDriverModel::CallNames() const {
  std::vector<std::string> names;
  for (const Call& call : calls_) names.push_back(call.what);
  return names;
}

void SerialDriverModel::SleepUntil(std::int64_t at) {
  const std::int64_t left = at - clock_.Counter();
  if (left > 0) clock_.SleepFor(std::chrono::nanoseconds(left));
}

void SerialDriverModel::TakeArrivals(std::int64_t now) {
  while (!arrivals_.empty() && arrivals_.front().at <= now) {
    for (std::uint8_t byte :
         LineDisciplineDelivers(settings_.c_iflag, arrivals_.front().byte, arrivals_.front().flag)) {
      readable_.push_back(byte);
    }
    arrivals_.pop_front();
  }
}

void SerialDriverModel::SetRts(bool on, std::int64_t at) {
  if (rts_ && !on) rts_released_at_ = at;
  rts_ = on;
}

std::chrono::nanoseconds SerialDriverModel::CharacterTime() const {
  int data_bits = 8;
  switch (settings_.c_cflag & CSIZE) {
    case CS5: data_bits = 5; break;
    case CS6: data_bits = 6; break;
    case CS7: data_bits = 7; break;
    default: break;
  }
  const int bits = 1 + data_bits + ((settings_.c_cflag & PARENB) ? 1 : 0) + ((settings_.c_cflag & CSTOPB) ? 2 : 1);
  return std::chrono::nanoseconds(static_cast<std::int64_t>(bits) * 1'000'000'000 / Baud(cfgetospeed(&settings_)));
}

int SerialDriverModel::Open(const char* path, int /*flags*/) {
  const std::int64_t now = Now();
  if (path_ != path || Gone(now)) return Fail(ENOENT);
  // The first program's TIOCEXCL refuses anyone but root.
  if (open_ && !root_) return Fail(EBUSY);
  open_ = true;
  ++descriptors_;
  ++opens_;
  Note(now, "open");
  // tty_port_block_til_ready(): opening raises DTR and RTS (the baud rate is not B0).
  if (traits_.modem_lines) {
    SetRts(true, now);
    dtr_ = true;
  }
  return kFd + next_fd_++;
}

int SerialDriverModel::Close(int fd) {
  const std::int64_t now = Now();
  Note(now, "close");
  if (lock_holder_ == fd) lock_holder_.reset();
  if (--descriptors_ > 0) return 0;
  // tty_port_shutdown(): with HUPCL the last close lowers DTR and RTS.
  if (traits_.modem_lines && (settings_.c_cflag & HUPCL)) {
    SetRts(false, now);
    dtr_ = false;
  }
  open_ = false;
  return 0;
}

int SerialDriverModel::Ioctl(int /*fd*/, unsigned long request, void* arg) {
  const std::int64_t now = Now();
  if (Gone(now)) return Fail(EIO);
  switch (request) {
    case TIOCMBIS:
    case TIOCMBIC: {
      const int bits = *static_cast<int*>(arg);
      const bool on = request == TIOCMBIS;
      Note(now, std::string(on ? "TIOCMBIS" : "TIOCMBIC") + Lines(bits));
      if (!traits_.modem_lines) return Fail(ENOTTY);
      if (bits & TIOCM_RTS) SetRts(on, now);
      if (bits & TIOCM_DTR) dtr_ = on;
      return 0;
    }
    case TIOCEXCL: Note(now, "TIOCEXCL"); return 0;
    case TIOCNXCL: Note(now, "TIOCNXCL"); return 0;
    case TIOCSERGETLSR: {
      if (!traits_.line_status_register) {
        Note(now, "TIOCSERGETLSR refused");
        return Fail(ENOTTY);
      }
      const std::int64_t every = traits_.status_every.count();
      const std::int64_t as_of = every > 0 ? now - now % every : now;
      const bool empty = !last_stop_bit_ || as_of >= *last_stop_bit_ || as_of < *write_start_;
      *static_cast<unsigned int*>(arg) = empty ? TIOCSER_TEMT : 0;
      return 0;
    }
    default: return Fail(ENOTTY);
  }
}

int SerialDriverModel::Tcgetattr(int /*fd*/, termios* settings) {
  if (Gone(Now())) return Fail(EIO);
  *settings = settings_;
  return 0;
}

int SerialDriverModel::Tcsetattr(int /*fd*/, int /*when*/, const termios* settings) {
  const std::int64_t now = Now();
  if (Gone(now)) return Fail(EIO);
  Note(now, "tcsetattr");
  const termios before = settings_;
  settings_ = *settings;
  if (traits_.forces_8n1) {
    settings_.c_cflag &= ~(CSIZE | PARENB);
    settings_.c_cflag |= CS8 | CREAD;
  }
  if (!traits_.keeps_parity) settings_.c_cflag &= ~(PARENB | PARODD | CMSPAR);
  // glibc's tcsetattr reads the settings back and reports EINVAL when
  // PARENB, CREAD or the character size did not take and nothing changed
  // at all (seen with glibc 2.36 reopening a pty already set up).
  const tcflag_t checked = PARENB | CREAD | CSIZE;
  const bool dropped = (settings->c_cflag & checked) != (settings_.c_cflag & checked);
  if (dropped && std::memcmp(&before, &settings_, sizeof before) == 0) return Fail(EINVAL);
  return 0;
}

int SerialDriverModel::Tcdrain(int /*fd*/, std::chrono::nanoseconds limit) {
  const std::int64_t now = Now();
  if (Gone(now)) return Fail(EIO);
  Note(now, "tcdrain");
  constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();
  std::int64_t returns_at = now;
  switch (traits_.drain) {
    case DriverTraits::Drain::AtOnce: break;
    case DriverTraits::Drain::TickAfterLastStopBit:
      if (last_stop_bit_) {
        const std::int64_t tick = traits_.tick.count();
        returns_at = std::max(now, (*last_stop_bit_ + tick - 1) / tick * tick + tick);
      }
      break;
    case DriverTraits::Drain::WhenInAdapter:
      if (write_start_) returns_at = std::max(now, *write_start_ + traits_.in_adapter.count());
      break;
    case DriverTraits::Drain::Never: returns_at = kNever; break;
  }
  const std::int64_t gives_up_at = now + limit.count();
  if (hang_up_at_ && *hang_up_at_ < std::min(returns_at, gives_up_at)) {
    SleepUntil(*hang_up_at_);
    return Fail(EIO);
  }
  if (returns_at > gives_up_at) {
    SleepUntil(gives_up_at);
    Note(gives_up_at, "tcdrain gave up");
    return Fail(ETIMEDOUT);
  }
  SleepUntil(returns_at);
  return 0;
}

int SerialDriverModel::Tcflush(int /*fd*/, int queue) {
  const std::int64_t now = Now();
  if (Gone(now)) return Fail(EIO);
  Note(now, queue == TCOFLUSH ? "TCOFLUSH" : queue == TCIFLUSH ? "TCIFLUSH" : "TCIOFLUSH");
  if (queue != TCOFLUSH) {
    TakeArrivals(now);
    readable_.clear();
  }
  return 0;
}

int SerialDriverModel::Poll(pollfd* fds, nfds_t count, int timeout_ms) {
  if (count != 1) throw std::logic_error("the model serves one descriptor");
  pollfd& p = fds[0];
  const std::int64_t deadline = Now() + std::int64_t{timeout_ms} * 1'000'000;
  while (true) {
    const std::int64_t now = Now();
    if (Gone(now)) {
      p.revents = static_cast<short>((p.events & (POLLIN | POLLOUT)) | POLLERR | POLLHUP);
      return 1;
    }
    if (p.events & POLLOUT) {
      p.revents = POLLOUT;
      return 1;
    }
    TakeArrivals(now);
    if (!readable_.empty()) {
      p.revents = POLLIN;
      return 1;
    }
    std::optional<std::int64_t> next;
    if (!arrivals_.empty()) next = arrivals_.front().at;
    if (hang_up_at_) next = next ? std::min(*next, *hang_up_at_) : *hang_up_at_;
    if (!next || *next > deadline) {
      if (timeout_ms < 0) throw std::logic_error("poll without a time-out would wait for ever");
      SleepUntil(deadline);
      p.revents = 0;
      return 0;
    }
    SleepUntil(*next);
  }
}

ssize_t SerialDriverModel::Read(int /*fd*/, void* into, size_t size) {
  const std::int64_t now = Now();
  if (Gone(now)) return 0;
  TakeArrivals(now);
  size_t n = 0;
  auto* bytes = static_cast<std::uint8_t*>(into);
  while (n < size && !readable_.empty()) {
    bytes[n++] = readable_.front();
    readable_.pop_front();
  }
  return static_cast<ssize_t>(n);
}

ssize_t SerialDriverModel::Write(int /*fd*/, const void* from, size_t size) {
  const std::int64_t now = Now();
  if (Gone(now)) return Fail(EIO);
  const auto* bytes = static_cast<const std::uint8_t*>(from);
  Note(now, "write " + Hex(std::span<const std::uint8_t>(bytes, size)));
  write_start_ = now;
  if (traits_.drain == DriverTraits::Drain::Never) {
    last_stop_bit_.reset();  // taken into the buffer, never onto the wire
  } else {
    // Back to back after whatever is still on the line.
    const std::int64_t first_start = last_stop_bit_ ? std::max(now, *last_stop_bit_) : now;
    last_stop_bit_ = first_start + static_cast<std::int64_t>(size) * CharacterTime().count();
  }
  return static_cast<ssize_t>(size);
}

int SerialDriverModel::Flock(int fd, int operation) {
  if (operation & LOCK_UN) {
    if (lock_holder_ == fd) lock_holder_.reset();
    return 0;
  }
  if (lock_holder_ && *lock_holder_ != fd) return Fail(EWOULDBLOCK);
  lock_holder_ = fd;
  return 0;
}

int SerialDriverModel::Fstat(int /*fd*/, struct stat* status) {
  *status = {};
  status->st_mode = S_IFCHR | 0660;
  status->st_rdev = makedev(traits_.device_major, 0);
  return 0;
}

}  // namespace vuvi::testing

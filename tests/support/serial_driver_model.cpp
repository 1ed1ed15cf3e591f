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

// TIOCSERGETLSR is uart_get_lsr_info() (serial_core.c): TEMT once the
// circular buffer is empty and the UART's tx_empty() says FIFO and shift
// register are (serial8250_tx_empty(), 8250_port.c): the end of the last
// stop bit, read live. TIOCOUTQ is uart_chars_in_buffer(): the circular
// buffer alone, which serial8250_tx_chars() moves into the 16-byte FIFO
// each time it runs empty. tcdrain ends in uart_wait_until_sent(), which
// polls tx_empty() with msleep_interruptible() of at least a jiffy.
DriverTraits Uart16550() {
  DriverTraits traits;
  traits.name = "16550 UART";
  traits.device_major = 4;
  traits.line_status = DriverTraits::LineStatus::Live;
  traits.fifo = 16;
  traits.drain = DriverTraits::Drain::TickAfterLastStopBit;
  return traits;
}

namespace {

// What every usb-serial driver shares (drivers/usb/serial/generic.c,
// usb-serial.c): write() puts the bytes in the port's kfifo and
// usb_serial_generic_write_start() submits a bulk-out URB; the adapter has
// them, and starts sending, only once that transfer is done, at the end of
// a USB frame (1 ms at full speed) that starts at least a microframe
// (assumed for the host controller's schedule) after the write. TIOCOUTQ is
// usb_serial_generic_chars_in_buffer(): the kfifo plus the bytes of the URB
// in flight, 0 once the adapter has them. The modem lines and every query
// of the chip are control transfers, which take some hundred microseconds
// (assumed: 0.25 ms) before the ioctl returns.
DriverTraits UsbSerial(const char* name) {
  DriverTraits traits;
  traits.name = name;
  traits.device_major = 188;
  traits.delivery = std::chrono::microseconds(125);
  traits.control_transfer = std::chrono::microseconds(250);
  traits.drain = DriverTraits::Drain::WhenInAdapter;
  return traits;
}

}  // namespace

// ftdi_sio: TIOCSERGETLSR is get_lsr_info(), which answers from
// priv->transmit_empty, the TEMT bit that ftdi_process_packet() saves from
// the two status bytes in front of every bulk-in packet. Without received
// data the chip sends them once per latency timer: 16 ms, or 1 ms while
// ASYNC_LOW_LATENCY is set (set_serial_info() -> write_latency_timer()).
// So right after a write it still says "empty" from before the adapter had
// the bytes. ftdi_tx_empty() asks the chip (FTDI_SIO_GET_MODEM_STATUS), and
// usb_serial_generic_wait_until_sent() polls it once per jiffy.
DriverTraits FtdiAdapter() {
  DriverTraits traits = UsbSerial("ftdi_sio");
  traits.line_status = DriverTraits::LineStatus::LastReport;
  traits.report_every = std::chrono::milliseconds(16);
  traits.low_latency_report_every = std::chrono::milliseconds(1);
  traits.drain = DriverTraits::Drain::TxEmptyEachTick;
  return traits;
}

DriverTraits FtdiOldChip() {
  DriverTraits traits = FtdiAdapter();
  traits.name = "ftdi_sio, FT8U232AM";
  traits.low_latency_report_every = std::chrono::nanoseconds(0);
  return traits;
}

DriverTraits FtdiInQemu() {
  DriverTraits traits = FtdiAdapter();
  traits.name = "ftdi_sio on QEMU's usb-serial";
  traits.line_status = DriverTraits::LineStatus::NeverEmpty;
  return traits;
}

// cp210x: no TIOCSERGETLSR (no ioctl case: ENOTTY). cp210x_tx_empty()
// reads ulAmountInOutQueue with CP210X_GET_COMM_STATUS, a control transfer,
// and usb_serial_generic_wait_until_sent() polls it once per jiffy
// (max(10 * HZ / bps, 1) at 9600 baud): tcdrain returns up to a tick plus
// a control transfer after the last stop bit.
DriverTraits Cp210xAdapter() {
  DriverTraits traits = UsbSerial("cp210x");
  traits.drain = DriverTraits::Drain::TxEmptyEachTick;
  return traits;
}

// pl2303, ch341: no TIOCSERGETLSR and no tx_empty(), so tcdrain
// (tty_wait_until_sent) waits only for chars_in_buffer to reach 0: the
// bytes are inside the adapter, not yet on the wire.
DriverTraits UsbAdapterWithoutLsr() {
  return UsbSerial("pl2303/ch341");
}

// cdc_acm: acm_tty_chars_in_buffer() returns (ACM_NW - free write
// buffers) * writesize, with writesize 20 packets of 64 bytes: "inaccurate
// (overcounts), but it works"; only 0 against not 0 tells anything. No
// TIOCSERGETLSR, no wait_until_sent. acm_tty_flush_buffer() unlinks the
// write URBs in flight.
DriverTraits CdcAcm() {
  DriverTraits traits = UsbSerial("cdc_acm");
  traits.device_major = 166;
  traits.queue_counts_buffers_of = 64 * 20;
  return traits;
}

// The bulk-out URB never completes: chars_in_buffer never falls to 0,
// and tty_wait_until_sent() (tcdrain, and close() with its closing_wait
// of 30 s) waits for ever, or until then.
DriverTraits StalledCdcAcm() {
  DriverTraits traits = CdcAcm();
  traits.name = "cdc_acm device that stopped reading";
  traits.stalled = true;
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
  traits.serial_info = false;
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

void SerialDriverModel::AnswerEachFrame(std::vector<std::uint8_t> bytes, std::chrono::nanoseconds after) {
  answer_ = std::move(bytes);
  answer_after_ = after;
}

void SerialDriverModel::Replug() {
  hang_up_at_.reset();
  settings_ = FreshSettings();
  arrivals_.clear();
  readable_.clear();
  write_start_.reset();
  delivered_at_.reset();
  sending_from_.reset();
  last_stop_bit_.reset();
  written_ = 0;
  rts_ = dtr_ = low_latency_ = false;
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

void SerialDriverModel::SetModemLines(int bits, bool on, std::int64_t at) {
  if (bits & TIOCM_RTS) {
    if (rts_ && !on) {
      rts_released_at_ = at;
      if (last_stop_bit_ && rts_raised_at_ && *write_start_ >= *rts_raised_at_) {
        keyed_frames_.push_back({written_, *last_stop_bit_, at});
      }
    }
    if (!rts_ && on) rts_raised_at_ = at;
    rts_ = on;
  }
  if (bits & TIOCM_DTR) dtr_ = on;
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

std::size_t SerialDriverModel::InUartAt(std::int64_t at) const {
  if (!sending_from_ || at < *sending_from_) return 0;
  if (traits_.fifo == 0) return written_;
  // One FIFO load at the start and another each time it has run empty.
  const std::int64_t load_time = static_cast<std::int64_t>(traits_.fifo) * CharacterTime().count();
  const std::int64_t loads = (at - *sending_from_) / load_time + 1;
  return std::min(written_, static_cast<std::size_t>(loads) * traits_.fifo);
}

int SerialDriverModel::QueuedAt(std::int64_t at) const {
  if (written_ == 0 || !write_start_ || at < *write_start_) return 0;
  const bool in_adapter = delivered_at_ && at >= *delivered_at_;
  std::size_t queued = in_adapter ? written_ - InUartAt(at) : written_;
  if (queued > 0 && traits_.queue_counts_buffers_of > 0) return traits_.queue_counts_buffers_of;
  return static_cast<int>(queued);
}

bool SerialDriverModel::TransmitterEmptyAt(std::int64_t at) const {
  const auto sending_at = [this](std::int64_t t) {
    return sending_from_ && last_stop_bit_ && *sending_from_ <= t && t < *last_stop_bit_;
  };
  switch (traits_.line_status) {
    case DriverTraits::LineStatus::Live: return !sending_at(at);
    case DriverTraits::LineStatus::LastReport: {
      const std::int64_t every = (low_latency_ && traits_.low_latency_report_every.count() > 0)
                                     ? traits_.low_latency_report_every.count()
                                     : traits_.report_every.count();
      return !sending_at(at - at % every);
    }
    case DriverTraits::LineStatus::NeverEmpty: return false;
    case DriverTraits::LineStatus::None: break;
  }
  return true;
}

std::optional<std::int64_t> SerialDriverModel::DrainedAt(std::int64_t from) const {
  if (written_ == 0 || !write_start_) return from;
  if (!delivered_at_) return std::nullopt;  // never
  const std::int64_t tick = traits_.tick.count();
  switch (traits_.drain) {
    case DriverTraits::Drain::AtOnce: return from;
    case DriverTraits::Drain::WhenInAdapter: return std::max(from, *delivered_at_);
    case DriverTraits::Drain::TickAfterLastStopBit:
      if (from >= *last_stop_bit_) return from;
      return std::max(from, (*last_stop_bit_ + tick - 1) / tick * tick + tick);
    case DriverTraits::Drain::TxEmptyEachTick: {
      // tty_wait_until_sent() first waits for chars_in_buffer to be 0,
      // then the driver asks the chip, once per jiffy.
      std::int64_t asked = std::max(from, *delivered_at_);
      while (true) {
        const std::int64_t answered = asked + traits_.control_transfer.count();
        if (answered >= *last_stop_bit_) return answered;
        asked = (answered / tick + 1) * tick;
      }
    }
  }
  return from;
}

int SerialDriverModel::Open(const char* path, int /*flags*/) {
  std::int64_t now = Now();
  if (path_ != path || Gone(now)) return Fail(ENOENT);
  // The first program's TIOCEXCL refuses anyone but root.
  if (open_ && !root_) return Fail(EBUSY);
  open_ = true;
  ++descriptors_;
  ++opens_;
  Note(now, "open");
  // tty_port_block_til_ready() (drivers/tty/tty_port.c) raises DTR and RTS
  // through the driver's dtr_rts() before open() returns, O_NONBLOCK or
  // not, whenever the baud rate is not B0; on USB that is a control transfer.
  if (traits_.modem_lines) {
    SetModemLines(TIOCM_RTS | TIOCM_DTR, true, now + traits_.control_transfer.count());
    clock_.SleepFor(traits_.control_transfer);
  }
  return kFd + next_fd_++;
}

int SerialDriverModel::Close(int fd) {
  const std::int64_t now = Now();
  Note(now, "close");
  if (lock_holder_ == fd) lock_holder_.reset();
  if (--descriptors_ > 0) return 0;
  if (!Gone(now)) {
    // tty_port_close_start(): tty_wait_until_sent() for up to closing_wait
    // (30 s from tty_port_init()) before the port is shut down.
    const std::int64_t closing_wait = now + 30'000'000'000LL;
    const std::optional<std::int64_t> drained = DrainedAt(now);
    SleepUntil(drained ? std::min(*drained, closing_wait) : closing_wait);
    // tty_port_shutdown(): with HUPCL the last close lowers DTR and RTS.
    if (traits_.modem_lines && (settings_.c_cflag & HUPCL)) {
      SetModemLines(TIOCM_RTS | TIOCM_DTR, false, Now() + traits_.control_transfer.count());
      clock_.SleepFor(traits_.control_transfer);
    }
  }
  open_ = false;
  return 0;
}

int SerialDriverModel::Ioctl(int /*fd*/, unsigned long request, void* arg) {
  if ((request == TIOCSERGETLSR || request == TIOCOUTQ) && traits_.call_entry.count() > 0) {
    clock_.SleepFor(traits_.call_entry);
  }
  const std::int64_t now = Now();
  if (Gone(now)) return Fail(EIO);
  switch (request) {
    case TIOCMBIS:
    case TIOCMBIC: {
      const int bits = *static_cast<int*>(arg);
      const bool on = request == TIOCMBIS;
      Note(now, std::string(on ? "TIOCMBIS" : "TIOCMBIC") + Lines(bits));
      if (!traits_.modem_lines) return Fail(ENOTTY);
      // The line changes as the control transfer completes on the bus,
      // however late the caller's thread then wakes from it.
      SetModemLines(bits, on, now + traits_.control_transfer.count());
      clock_.SleepFor(traits_.control_transfer);
      return 0;
    }
    case TIOCEXCL: Note(now, "TIOCEXCL"); return 0;
    case TIOCNXCL: Note(now, "TIOCNXCL"); return 0;
    case TIOCOUTQ: *static_cast<int*>(arg) = QueuedAt(now); return 0;
    case TIOCSERGETLSR:
      if (traits_.line_status == DriverTraits::LineStatus::None) {
        Note(now, "TIOCSERGETLSR refused");
        return Fail(ENOTTY);
      }
      *static_cast<unsigned int*>(arg) = TransmitterEmptyAt(now) ? TIOCSER_TEMT : 0;
      return 0;
    case TIOCGSERIAL: {
      if (!traits_.serial_info) return Fail(ENOTTY);
      serial_struct info{};
      info.flags = low_latency_ ? ASYNC_LOW_LATENCY : 0;
      info.xmit_fifo_size = static_cast<int>(traits_.fifo);
      info.close_delay = 50;
      info.closing_wait = 3000;
      *static_cast<serial_struct*>(arg) = info;
      return 0;
    }
    case TIOCSSERIAL: {
      if (!traits_.serial_info) return Fail(ENOTTY);
      low_latency_ = (static_cast<serial_struct*>(arg)->flags & ASYNC_LOW_LATENCY) != 0;
      Note(now, std::string("TIOCSSERIAL low latency ") + (low_latency_ ? "on" : "off"));
      clock_.SleepFor(traits_.control_transfer);  // ftdi_sio writes the latency timer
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

int SerialDriverModel::Tcflush(int /*fd*/, int queue) {
  const std::int64_t now = Now();
  if (Gone(now)) return Fail(EIO);
  Note(now, queue == TCOFLUSH ? "TCOFLUSH" : queue == TCIFLUSH ? "TCIFLUSH" : "TCIOFLUSH");
  if (queue != TCIFLUSH && written_ > 0) {
    // What the adapter or the UART already has still goes out; what the
    // kernel holds is dropped (tty_driver_flush_buffer(): the kfifo, or
    // acm_tty_flush_buffer() unlinking its URBs; uart_flush_buffer()).
    if (!delivered_at_ || now < *delivered_at_) {
      written_ = 0;
      delivered_at_.reset();
      sending_from_.reset();
      last_stop_bit_.reset();
    } else if (traits_.fifo > 0) {
      written_ = InUartAt(now);
      last_stop_bit_ = *sending_from_ + static_cast<std::int64_t>(written_) * CharacterTime().count();
    }
  }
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
  if (traits_.call_entry.count() > 0) clock_.SleepFor(traits_.call_entry);
  const std::int64_t now = Now();
  if (Gone(now)) return Fail(EIO);
  const auto* bytes = static_cast<const std::uint8_t*>(from);
  Note(now, "write " + Hex(std::span<const std::uint8_t>(bytes, size)));
  const std::optional<std::int64_t> still_sending = last_stop_bit_;
  write_start_ = now;
  written_ = size;
  if (traits_.stalled) {
    delivered_at_.reset();  // taken into the buffer, never onto the wire
    sending_from_.reset();
    last_stop_bit_.reset();
    return static_cast<ssize_t>(size);
  }
  if (traits_.delivery.count() > 0) {
    const std::int64_t frame = traits_.usb_frame.count();
    delivered_at_ = (now + traits_.delivery.count() + frame - 1) / frame * frame;
  } else {
    delivered_at_ = now;
  }
  // Back to back after whatever is still on the line.
  sending_from_ = still_sending ? std::max(*delivered_at_, *still_sending) : *delivered_at_;
  last_stop_bit_ = *sending_from_ + static_cast<std::int64_t>(size) * CharacterTime().count();
  if (!answer_.empty()) Arrive(*last_stop_bit_ + answer_after_.count(), answer_);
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

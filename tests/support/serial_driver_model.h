// Models of the Linux serial drivers the link meets, standing in for the
// kernel under PosixSerialSystem: a 16550 UART, the USB adapters (ftdi_sio,
// cp210x, pl2303 and ch341, cdc_acm), a driver that cannot do parity, a
// pseudo-terminal, and any of them hanging up. Each behaviour is written
// down where it is modelled, with the kernel file and function it comes
// from. Time is a link::Clock: a ModelClock runs a test in no time,
// SystemClock runs the same model against the real clock.
#pragma once

#include <termios.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "link/clock.h"
#include "link/system_calls.h"

namespace vuvi::testing {

// A nanosecond counter that moves only when it is read (each read costs
// read_cost, so a spin on it comes to an end) or slept on (at once).
class ModelClock final : public link::Clock {
 public:
  std::int64_t read_cost = 1'000;  // 1 us
  // Each sleep ends this much late, as a real timer's slack and wake-up make it.
  std::int64_t sleep_overshoot = 0;
  std::int64_t slept = 0;  // all sleeps together, overshoot included
  int sleeps = 0;

  std::int64_t CounterFrequency() override { return 1'000'000'000; }
  std::int64_t Counter() override { return now_ += read_cost; }
  std::uint32_t TickCount() override { return static_cast<std::uint32_t>(now_ / 1'000'000); }
  void SleepFor(std::chrono::nanoseconds duration) override {
    if (duration.count() <= 0) return;
    now_ += duration.count() + sleep_overshoot;
    slept += duration.count() + sleep_overshoot;
    ++sleeps;
  }
  std::int64_t Now() const { return now_; }  // without moving it

 private:
  std::int64_t now_ = 1'000'000'000;
};

// How a received character reaches read(): the error the UART flagged.
enum class RxFlag { Normal, Parity, Frame, Break };

// What the line discipline hands to read() for one received character under
// these input flags. From termios(3) (IGNBRK, BRKINT, IGNPAR, PARMRK, INPCK)
// and drivers/tty/n_tty.c (n_tty_receive_break, n_tty_receive_parity_error):
// a break reads as 00 unless IGNBRK or BRKINT; a character with a parity
// or framing error is dropped with IGNPAR, marked FF 00 c with PARMRK, and
// otherwise read as 00, all only under INPCK.
std::vector<std::uint8_t> LineDisciplineDelivers(tcflag_t iflag, std::uint8_t byte, RxFlag flag);

struct DriverTraits {
  std::string name;
  unsigned int device_major = 4;  // what fstat reports (4: ttyS, 188: ttyUSB, 166: ttyACM, 136: pts)
  bool modem_lines = true;        // TIOCMBIS / TIOCMBIC work
  // What TIOCSERGETLSR answers: nothing (ENOTTY), the UART's register as it
  // is, the status of the adapter's last report, or never "empty".
  enum class LineStatus { None, Live, LastReport, NeverEmpty } line_status = LineStatus::None;
  std::chrono::nanoseconds report_every{0};              // LastReport: one status report this often
  std::chrono::nanoseconds low_latency_report_every{0};  // with ASYNC_LOW_LATENCY set (0: no change)
  bool serial_info = true;                               // TIOCGSERIAL / TIOCSSERIAL answer
  // From write() until the adapter has the bytes and starts sending: a
  // bulk-out transfer, which the host controller puts on the bus at least
  // delivery after the write and which completes at the end of that USB
  // frame. 0 for a UART, which starts at once.
  std::chrono::nanoseconds delivery{0};
  std::chrono::nanoseconds usb_frame{1'000'000};
  // 8250: the UART's transmit FIFO, filled from the kernel's buffer each
  // time it runs empty. 0: the whole write goes at once.
  std::size_t fifo = 0;
  // cdc_acm: TIOCOUTQ counts whole write buffers, not bytes (0: bytes).
  int queue_counts_buffers_of = 0;
  bool stalled = false;  // the device never takes the bytes
  // How the driver's wait_until_sent (tcdrain, and close() before it lets
  // go) ends.
  enum class Drain { TickAfterLastStopBit, TxEmptyEachTick, WhenInAdapter, AtOnce } drain = Drain::AtOnce;
  std::chrono::nanoseconds tick{4'000'000};  // scheduler tick (HZ=250)
  // A USB control transfer (modem lines, a chip's status): the ioctl
  // returns, and the line changes, this long after it was made.
  std::chrono::nanoseconds control_transfer{0};
  bool keeps_parity = true;  // false: PARENB is dropped from the settings it keeps
  bool forces_8n1 = false;   // a pty: CS8 without parity whatever is asked
  // How long a write or a status read (TIOCSERGETLSR, TIOCOUTQ) takes
  // before it reaches the device (the system call's entry, the driver),
  // passed on the clock as a sleep. 0 on the real clock.
  std::chrono::nanoseconds call_entry{0};
};

// /dev/ttyS*, the 8250/16550 driver behind serial_core
// (drivers/tty/serial/serial_core.c, drivers/tty/serial/8250/8250_port.c).
DriverTraits Uart16550();
// /dev/ttyUSB* through ftdi_sio (drivers/usb/serial/ftdi_sio.c), an FT232R
// or later, whose latency timer the driver sets.
DriverTraits FtdiAdapter();
// An FT8U232AM or the SIO: ftdi_sio's write_latency_timer() refuses these
// chips, set_serial_info() ignores that, so TIOCSSERIAL succeeds and the
// chip keeps reporting every 16 ms.
DriverTraits FtdiOldChip();
// QEMU's usb-serial device (hw/usb/dev-serial.c) behind ftdi_sio: its
// status never has TEMT set, so the line status never says "empty".
DriverTraits FtdiInQemu();
// /dev/ttyUSB* through cp210x (drivers/usb/serial/cp210x.c).
DriverTraits Cp210xAdapter();
// /dev/ttyUSB* through pl2303 or ch341 (drivers/usb/serial/pl2303.c,
// ch341.c).
DriverTraits UsbAdapterWithoutLsr();
// /dev/ttyACM* (drivers/usb/class/cdc-acm.c).
DriverTraits CdcAcm();
// A cdc_acm device whose firmware has stopped reading.
DriverTraits StalledCdcAcm();
// A USB adapter whose driver cannot do parity. tcsetattr still succeeds
// (termios(3): it succeeds "if any of the requested changes could be
// successfully carried out"); the tty driver interface asks set_termios to
// hand back the modes actually selected (Documentation/driver-api/tty), so
// PARENB is missing from what tcgetattr reads back.
DriverTraits AdapterWithoutParity();
// /dev/pts/*: pty_set_termios() (drivers/tty/pty.c) clears CSIZE and PARENB
// and sets CS8, whatever is asked; no modem lines, no line status register
// (both ENOTTY), nothing queued and nothing to drain.
DriverTraits PseudoTerminalSlave();

class SerialDriverModel final : public link::SystemCalls {
 public:
  SerialDriverModel(DriverTraits traits, link::Clock& clock, std::string device_path = "/dev/ttyMODEL0");

  // ---- what the test arranges ----
  // Characters that arrive at the given time (on the clock), each with its flag.
  void Arrive(std::int64_t at, const std::vector<std::uint8_t>& bytes, RxFlag flag = RxFlag::Normal);
  // The far end answers every frame: these bytes arrive this long after
  // its last stop bit.
  void AnswerEachFrame(std::vector<std::uint8_t> bytes, std::chrono::nanoseconds after);
  // From this time on the device is gone, as after an unplug or a closed
  // pty master: tty_io.c's hung_up_tty_fops answer read() with 0, write()
  // and ioctl() with EIO, poll() with everything (POLLIN, POLLOUT, POLLERR,
  // POLLHUP), and the device node is gone until Replug().
  void HangUpAt(std::int64_t at);
  // The device is back under the same path, in its state after plugging in.
  void Replug();
  // Opens from now on are root's: TIOCEXCL does not stop them (tty_reopen()
  // lets CAP_SYS_ADMIN through), so a second open succeeds with a
  // descriptor of its own, and raises DTR and RTS as every open does.
  void OpenAsRoot() { root_ = true; }

  // ---- what the test reads back ----
  struct Call {
    std::int64_t at;
    std::string what;  // "open", "TIOCMBIC RTS", "TCOFLUSH", "write 02 43 41", "close", ...
  };
  const std::vector<Call>& Calls() const { return calls_; }
  std::vector<std::string> CallNames() const;
  // When the last stop bit of the last frame written leaves the wire;
  // nothing while it never will.
  std::optional<std::int64_t> LastStopBit() const { return last_stop_bit_; }
  std::optional<std::int64_t> WriteStart() const { return write_start_; }
  // When RTS last went from on to off on the line, and from off to on.
  std::optional<std::int64_t> RtsReleasedAt() const { return rts_released_at_; }
  std::optional<std::int64_t> RtsRaisedAt() const { return rts_raised_at_; }
  // Each frame written while RTS was up, with when RTS went down after it.
  struct KeyedFrame {
    std::size_t bytes;
    std::int64_t last_stop_bit;
    std::int64_t released;
  };
  const std::vector<KeyedFrame>& KeyedFrames() const { return keyed_frames_; }
  bool Rts() const { return rts_; }
  bool Dtr() const { return dtr_; }
  bool IsOpen() const { return open_; }
  bool LowLatency() const { return low_latency_; }
  const termios& Settings() const { return settings_; }
  int Opens() const { return opens_; }

  // ---- SystemCalls ----
  int Open(const char* path, int flags) override;
  int Close(int fd) override;
  int Ioctl(int fd, unsigned long request, void* arg) override;
  int Tcgetattr(int fd, termios* settings) override;
  int Tcsetattr(int fd, int when, const termios* settings) override;
  int Tcflush(int fd, int queue) override;
  int Poll(pollfd* fds, nfds_t count, int timeout_ms) override;
  ssize_t Read(int fd, void* into, size_t size) override;
  ssize_t Write(int fd, const void* from, size_t size) override;
  int Flock(int fd, int operation) override;
  int Fstat(int fd, struct stat* status) override;

 private:
  struct Arrival {
    std::int64_t at;
    std::uint8_t byte;
    RxFlag flag;
  };

  std::int64_t Now() { return clock_.Counter(); }
  void Note(std::int64_t at, std::string what) { calls_.push_back({at, std::move(what)}); }
  bool Gone(std::int64_t now) const { return hang_up_at_ && now >= *hang_up_at_; }
  int Fail(int error) {
    errno = error;
    return -1;
  }
  void SleepUntil(std::int64_t at);
  // Moves what has arrived by now through the line discipline.
  void TakeArrivals(std::int64_t now);
  void SetModemLines(int bits, bool on, std::int64_t at);
  std::chrono::nanoseconds CharacterTime() const;
  // What TIOCOUTQ reports at a moment, and what TIOCSERGETLSR says.
  int QueuedAt(std::int64_t at) const;
  bool TransmitterEmptyAt(std::int64_t at) const;
  // When the driver's wait until sent, started at from, returns; nothing
  // for never.
  std::optional<std::int64_t> DrainedAt(std::int64_t from) const;
  std::size_t InUartAt(std::int64_t at) const;

  DriverTraits traits_;
  link::Clock& clock_;
  std::string path_;
  std::vector<Call> calls_;
  termios settings_{};
  bool open_ = false;
  bool root_ = false;
  int descriptors_ = 0;
  int next_fd_ = 0;
  std::optional<int> lock_holder_;  // the descriptor with the flock
  int opens_ = 0;
  bool rts_ = false;
  bool dtr_ = false;
  bool low_latency_ = false;
  std::optional<std::int64_t> rts_released_at_;
  std::optional<std::int64_t> rts_raised_at_;
  std::vector<KeyedFrame> keyed_frames_;
  // The last write: when it was made, when the adapter had it (nothing
  // while it never will), when its first and last stop bits go out.
  std::optional<std::int64_t> write_start_;
  std::optional<std::int64_t> delivered_at_;
  std::optional<std::int64_t> sending_from_;
  std::optional<std::int64_t> last_stop_bit_;
  std::size_t written_ = 0;
  std::vector<std::uint8_t> answer_;
  std::chrono::nanoseconds answer_after_{0};
  std::deque<Arrival> arrivals_;
  std::deque<std::uint8_t> readable_;
  std::optional<std::int64_t> hang_up_at_;
};

}  // namespace vuvi::testing

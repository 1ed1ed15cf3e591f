// kwelo::Terminal: one display terminal on one serial device, one method per
// command, each answering with what became of it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kwelo/events.h"
#include "kwelo/export.h"
#include "kwelo/limits.h"
#include "kwelo/picture.h"
#include "kwelo/result.h"
#include "kwelo/text.h"

namespace kwelo {

enum class CursorStyle : std::uint8_t { Off = 0x00, Underline = 0x80, Blink = 0xFF };

// How the turnaround passes until RTS is released: asleep until shortly
// before the moment and spinning the last stretch (the processor stays
// free), or spinning all of it.
enum class Turnaround { SleepThenSpin, Spin };

struct OpenOptions {
  // The adapter hands back what it sends (an RS-485 adapter whose receiver
  // stays on): the exact request is dropped before each reply. Without it,
  // a reply that begins with the request answers InvalidReply with echo().
  bool echo = false;
  // Run the keyed stretch of each frame (RTS raised to released) at the
  // lowest real-time priority, where the system allows it. Off unless asked.
  bool realtime_priority = false;
  Turnaround turnaround = Turnaround::SleepThenSpin;
  // Go on without the device, as a window does whose port did not open:
  // Open gives a terminal even when the device cannot be opened (its error
  // beside it); before each exchange the same path is tried again, quietly;
  // an exchange without a device still takes its steps and its time and
  // answers NoReply; an upload sends all its chunks. Without it, a call on
  // a device that is gone answers at once (OpenFailed) and a hang-up ends
  // the call under way.
  bool without_device = false;
  // Asynchronous face: how often an idle terminal looks whether its device
  // hung up, so that it is let go at once (a replugged USB adapter gets its
  // old name back only once it is). Zero: never.
  std::chrono::milliseconds hang_up_check{200};
  // Asked before each open of a device (the first, each reopen, a
  // SwitchDevice), on the thread that opens it: an error refuses that open
  // without touching the device, as if it had failed so. A front end's
  // rule on which devices it opens (a port someone else is on).
  std::function<std::optional<OpenError>(const std::string& device_path)> open_check = {};
};

// One exchange that went out, as the traces show it.
struct ExchangeRecord {
  std::span<const std::uint8_t> request;  // the frame sent, check byte included
  std::span<const std::uint8_t> reply;    // the bytes received, whole or not
  int result = 0;                         // 0, the status 1..255, -10 no reply, -30 invalid frame
  std::chrono::steady_clock::time_point start;  // RTS raised
  std::chrono::nanoseconds duration{};          // to the reply's end or the time limit
};
using ExchangeObserver = std::function<void(const ExchangeRecord&)>;
// Called again and again while a reply is awaited (before each read of the
// port, or a few milliseconds apart without one), on the calling thread. A
// call it makes on the same Terminal is refused (Busy).
using IdleHook = std::function<void()>;
// After each chunk of an upload: bytes of the display image sent so far, of
// the total. Returning false stops the upload before the next exchange.
using UploadProgress = std::function<bool(int sent_bytes, int total_bytes)>;

struct ShowOptions {
  bool home = true;         // a graphics cursor to 0, 0 before a whole upload (33 exchanges)
  bool keep_going = false;  // send every chunk whatever became of the one before
  UploadProgress progress = {};
};

struct UploadReport {
  Result result;          // the first failure, else accepted
  int exchanges = 0;      // that went out
  int failed = 0;         // of them, not accepted
  bool whole = true;      // the whole upload; false: only changed runs
};

struct PrintReport {
  Result result;
  std::string sent;                     // the Windows-1252 bytes that went out
  std::vector<Unencodable> replaced;    // sent as '?'
  std::size_t cut_bytes = 0;            // bytes after the 14th, not sent
};

struct KeysReport {
  Result result;
  std::array<std::uint8_t, kKeyCount> keys{};  // on success
};

struct TextReport {
  Result result;
  TextLayout layout;                  // what was (to be) sent
  std::vector<Unencodable> replaced;  // characters sent as '?'
};

class Terminal;
struct OpenResult;
namespace detail {
struct TerminalState;
struct TerminalAccess;
}  // namespace detail

class KWELO_API Terminal {
 public:
  // Opens the device (a path: /dev/ttyUSB0, /dev/serial/by-id/...), 9600 8E1
  // raw, RTS and DTR low, locked for this process.
  static OpenResult Open(const std::string& device_path, const OpenOptions& options = {});

  Terminal(Terminal&&) noexcept;
  Terminal& operator=(Terminal&&) noexcept;
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;
  ~Terminal();  // releases the port (RTS low, the lock given up)

  const std::string& DevicePath() const;
  const OpenOptions& Options() const;
  // Until Close() (a hang-up does not close it: the next call opens the
  // same path again).
  bool IsOpen() const;
  // Looks, without sending anything, whether the device hung up since the
  // last call (an adapter unplugged): if so the port is let go at once, so
  // that a replugged adapter gets its old name back, and the next call
  // opens the same path again. False while the device is gone; true while
  // it is there, and when this Terminal is closed or in use elsewhere.
  bool CheckConnection();
  // Releases the port now; every call after it answers NotOpen. From
  // another thread while a call runs, the port is released when that call
  // ends.
  void Close();

  // Opens another device in place of this one, with the same options; the
  // old one is let go first. What the LCD shows is not known afterwards.
  Result SwitchDevice(const std::string& device_path);

  // Busy (and nothing changed) while a call runs, from the observer, the
  // events or the idle hook too.
  Result SetObserver(ExchangeObserver observer);
  Result SetEvents(EventHandler events);
  Result SetIdleHook(IdleHook hook);

  Result Reset();
  Result Clear();
  Result SetVideo(bool inverse);             // M 00 / M 01
  Result SetCursorStyle(CursorStyle style);  // K 00 / 80 / FF
  Result SetTextCursor(int x, int y);        // x 0..84, y 0..5
  Result SetGraphicsCursor(int x, int y);    // x 0..84, y 0..5
  // UTF-8 in, Windows-1252 on the line, cut after its 14th byte.
  PrintReport Print(std::string_view utf8_text);
  // 1 to 16 bytes; anything else is an InvalidArgument.
  Result WriteGraphics(std::span<const std::uint8_t> bytes);
  KeysReport ReadKeys();

  // The whole display image: a graphics cursor to 0, 0 (unless not
  // options.home), then 32 chunks; stops at the first failure unless
  // options.keep_going. Without home, the cursor command still goes first
  // when this Terminal's own Update left the cursor elsewhere.
  UploadReport Show(const DisplayImage& image, const ShowOptions& options = {});
  // Only the runs that differ from what the terminal is known to show; the
  // whole upload when that is not known or would be as quick.
  UploadReport Update(const DisplayImage& image, const ShowOptions& options = {});
  // What this Terminal knows the LCD shows: set by accepted uploads and CLS,
  // forgotten by reset, print, graphics, text, a failed upload or CLS and a
  // reopen after a hang-up. Empty while another thread uses the Terminal.
  std::optional<DisplayImage> Shown() const;

  // Lays out the text (rows padded to 14 unless clear) and sends it row by
  // row: CLS first when clear; stops at the first failure. first_row 0..5;
  // rows that do not fit are left out (layout.cut_rows).
  // go_on, where given, is asked before each exchange after the first: false
  // stops the page there (Stopped).
  TextReport ShowText(std::string_view utf8_text, int first_row = 0, bool clear = false,
                      const std::function<bool()>& go_on = {});

 private:
  friend struct detail::TerminalAccess;
  struct State;
  explicit Terminal(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

struct OpenResult {
  // Empty on failure; with OpenOptions::without_device there even when the
  // device did not open (error says why).
  std::optional<Terminal> terminal;
  OpenError error;  // on failure
  bool opened = false;  // the device is open
  explicit operator bool() const { return terminal.has_value(); }
};

// The library's version, the project's one version ("0.1.0").
KWELO_API const char* Version();

}  // namespace kwelo

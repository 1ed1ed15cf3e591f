// The one owner of a line: the device path and its port, the rule for
// opening it again after a hang-up, every exchange with its events and
// typed result, the command operations, uploads and text pages, and what
// the LCD is known to show. Both faces of the library (the blocking
// Terminal and the AsyncTerminal over it) run every line rule through here.
// Not thread-safe: whoever holds it runs one call at a time.
#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "commands/incremental_upload.h"
#include "commands/picture.h"
#include "commands/requests.h"
#include "kwelo/events.h"
#include "kwelo/terminal.h"
#include "link/clock.h"
#include "link/serial_port.h"
#include "link/transport.h"

namespace vuvi::engine {

using commands::Byte;
using commands::DisplayImage;
using kwelo::Result;

// One exchange: the reply's bytes as kept, and what they mean.
struct Exchanged {
  Result result;
  std::array<Byte, commands::kReplyCapacity> buffer{};
  std::size_t count = 0;
  std::span<const Byte> Reply() const { return {buffer.data(), count}; }
};

class Line {
 public:
  // Nothing is opened yet: Open() does.
  Line(link::SerialSystem& serial, link::Clock& clock, std::string device_path, const kwelo::OpenOptions& options);
  Line(const Line&) = delete;
  Line& operator=(const Line&) = delete;

  // The first open of the device; nothing on success.
  std::optional<kwelo::OpenError> Open();
  // Another device in its place (the old one let go first).
  Result SwitchDevice(const std::string& device_path);
  void Close() { transport_.Close(); }
  bool PortOpen() const { return transport_.IsOpen(); }
  const std::string& DevicePath() const { return path_; }
  const kwelo::OpenOptions& Options() const { return options_; }

  void SetEvents(kwelo::EventHandler events) { events_ = std::move(events); }
  void SetObserver(kwelo::ExchangeObserver observer) { observer_ = std::move(observer); }
  void SetIdleHook(kwelo::IdleHook hook) { idle_ = std::move(hook); }

  // Before a call that goes on the line: without_device aside, a port that
  // hung up is opened again from the same path; the refusal when it cannot
  // be (OpenFailed), else nothing.
  std::optional<Result> Prepare();
  // Between calls: a port that hung up is let go at once. False while the
  // device is gone.
  bool CheckConnection();

  // One exchange of one request, with its events.
  Exchanged Exchange(const commands::Request& request);
  // What the terminal still sends after an exchange's wait ran out (a late
  // reply), collected as a reply is, without a request or events.
  Exchanged CollectLate(std::size_t expected, std::int32_t time_limit_ms);

  // The command operations, one exchange each, and what each does to what
  // the LCD is known to show.
  Result CmdReset();
  Result CmdClearScreen();
  Result CmdSetDisplayMode(Byte mode);
  Result CmdSetCursorMode(Byte style);
  Result CmdSetTextCursor(Byte x, Byte y);
  Result CmdSetGraphicCursor(Byte x, Byte y);
  // UTF-8 in, Windows-1252 on the line, cut after its 14th byte.
  Result CmdPrintString(std::string_view utf8_text);
  Result CmdWriteGraphics(std::span<const Byte> data);
  Result CmdReadKeyBuffer(std::array<Byte, commands::kKeyCount>& keys);

  kwelo::UploadReport Show(const DisplayImage& image, const kwelo::ShowOptions& options);
  kwelo::UploadReport Update(const DisplayImage& image, const kwelo::ShowOptions& options);
  // Rows as laid out (CLS first when clear); stops at the first failure,
  // and where go_on (asked before each exchange after the first) says so.
  Result ShowText(const kwelo::TextLayout& layout, bool clear, const std::function<bool()>& go_on = {});

  const std::optional<DisplayImage>& Shown() const { return shown_; }

 private:
  // The tally of a call of several exchanges.
  struct Tally {
    Result first_failure;
    int exchanges = 0;
    int failed = 0;
    bool stopped = false;  // by the caller's progress callback
    bool Count(const Result& result);
  };

  void Emit(kwelo::Event event);
  void NoteGone();
  void Reopened();
  void ReopenQuietly();
  // Whether an upload goes on after this chunk: the caller's progress, the
  // stop at a failure, the stop once the device is gone.
  bool GoOn(Tally& tally, const Result& chunk, const kwelo::ShowOptions& options, int sent, int total);
  kwelo::UploadReport Report(const Tally& tally, bool whole) const;
  // The 32 chunks; how many went out.
  int RunWholeUpload(const DisplayImage& image, const kwelo::ShowOptions& options, Tally& tally);

  std::string path_;
  kwelo::OpenOptions options_;
  link::Transport transport_;
  kwelo::EventHandler events_;
  kwelo::ExchangeObserver observer_;
  kwelo::IdleHook idle_;
  bool gone_ = false;              // hung up, not opened again since
  bool settings_refused_ = false;  // by the device the last open found
  // The screen as far as this side knows it, and whether an update's runs
  // left the graphics cursor away from 0, 0.
  std::optional<DisplayImage> shown_;
  bool cursor_away_ = false;
};

// Why an open failed, in the API's terms.
kwelo::OpenError OpenErrorOf(const link::OpenOutcome& outcome);

}  // namespace vuvi::engine

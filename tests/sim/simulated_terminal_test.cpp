// The simulated terminal over a real pseudo-terminal, driven by the tool's
// own exchange code (termios port, system clock).
#include "sim/simulated_terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <vector>
#include <sstream>
#include <thread>

#include "link/clock.h"
#include "link/posix_serial.h"
#include "sim/model/font5x7.h"
#include "tests/sim/frames.h"
#include "tests/support/fake_link.h"
#include "tests/support/raw_line.h"

namespace vuvi::sim {
namespace {

using link::Byte;
using Bytes = std::vector<Byte>;
using Steady = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Options with the fields the test cares about; the rest as by default.
TerminalOptions Options(std::function<void(TerminalOptions&)> set) {
  TerminalOptions options;
  set(options);
  return options;
}

// Owns a new directory under the system's temporary path and removes it with its contents on
// destruction.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kwelosim-test-XXXXXX").string();
    // mkdtemp() writes the unique name over the X characters in place, so the pattern must be a
    // writable string. On failure it returns null and the path stays empty.
    path_ = ::mkdtemp(pattern.data()) ? pattern : std::string();
  }
  ~ScratchDir() {
    std::error_code ignored;
    // An empty path means nothing was created, so nothing is removed. The error_code overload
    // reports a failed removal without throwing out of the destructor.
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  std::string File(const char* name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

class TerminalOverPty : public ::testing::Test {
 protected:
  void StartTerminal(TerminalOptions options = {}) {
    // A second call in one test replaces the earlier terminal, which is destroyed here once the
    // new one is built. Tests that loop over cases rely on this for a fresh model, fault count and
    // record list.
    terminal_ = std::make_unique<SimulatedTerminal>(std::move(options));
    std::string error;
    ASSERT_TRUE(terminal_->Start(&error)) << error;
  }

  // Starts a terminal and opens the link's port on it, as "vuvi --simulate" does.
  void Open(TerminalOptions options = {}) {
    StartTerminal(std::move(options));
    OpenPortAt(terminal_->DevicePath());
  }

  void OpenPortAt(const std::string& path) {
    const std::string error = line_.Open(path);
    ASSERT_TRUE(error.empty()) << error;
  }

  // One exchange as a command operation runs it: the frame out, the reply
  // collected and judged.
  int Exchange(const Bytes& request_with_check, std::size_t expected = 3) {
    // The expected size is that of the whole reply: 3 for length, status and check, or 8 for the
    // key buffer, which carries five keys between status and check. The traces and the reply are
    // copied afterwards, so they describe the latest exchange only.
    const int result = line_.Exchange(request_with_check, expected);
    host_.send_caption = line_.SendTrace();
    host_.receive_caption = line_.ReceiveTrace();
    reply_ = line_.Reply();
    return result;
  }

  struct {
    std::string send_caption, receive_caption;
  } host_;
  vuvi::testing::RawLine line_;
  std::unique_ptr<SimulatedTerminal> terminal_;
  Bytes reply_;
};

using testing::Request;

TEST_F(TerminalOverPty, EveryCommandChangesTheModelAsDescribed) {
  Open();
  ASSERT_EQ(Exchange(Request({'M', 1})), 0);
  // The length byte 03 counts the command, its argument and the check. The check is the XOR of
  // what precedes it: 03^4D^01 = 4F. The reply follows the same scheme, with status 00 and check
  // 02^00 = 02.
  EXPECT_EQ(host_.send_caption, "4 Byte: 03 4D 01 4F ");
  EXPECT_EQ(host_.receive_caption, "3 Byte: 02 00 02 ");
  EXPECT_TRUE(terminal_->Lcd().inverse);
  ASSERT_EQ(Exchange(Request({'M', 0})), 0);
  EXPECT_FALSE(terminal_->Lcd().inverse);

  // The blinking style comes last on purpose: the clear command further down is expected to keep
  // it, which would prove nothing if the cursor were already off.
  for (Byte style : {kCursorUnderline, kCursorBlinkInverse, kCursorOff, kCursorBlinkInverse}) {
    ASSERT_EQ(Exchange(Request({'K', style})), 0);
    EXPECT_EQ(terminal_->Lcd().cursor_style, style);
  }

  ASSERT_EQ(Exchange(Request({'S', 12, 3})), 0);
  // S sets the text position and s the graphics position. The two are kept apart, so the second
  // command must leave 12, 3 untouched.
  ASSERT_EQ(Exchange(Request({'s', 83, 5})), 0);
  LcdState lcd = terminal_->Lcd();
  EXPECT_EQ(std::tie(lcd.text_x, lcd.text_y, lcd.graphics_x, lcd.graphics_y), std::make_tuple(12, 3, 83, 5));

  ASSERT_EQ(Exchange(Request('P', "Hi")), 0);
  lcd = terminal_->Lcd();
  // The image holds 84 bytes for each row of text, so row 3 starts at 252 and H at 264. A
  // character cell is 6 columns wide, which puts i at 270 and its third glyph column at 272. Two
  // cells move the text position from 12 to 24.
  EXPECT_EQ(lcd.image[3 * 84 + 12], Glyph('H')[0]);
  EXPECT_EQ(lcd.image[3 * 84 + 18 + 2], Glyph('i')[2]);
  EXPECT_EQ(lcd.text_x, 24);

  // The graphics position is still 83, 5, the last byte of the image: 5 * 84 + 83 = 503. The first
  // data byte lands there and the second wraps round to index 0.
  ASSERT_EQ(Exchange(Request({'H', 0x81, 0x42})), 0);
  lcd = terminal_->Lcd();
  EXPECT_EQ(lcd.image[503], 0x81);
  EXPECT_EQ(lcd.image[0], 0x42);
  // Bit 7 of a byte is the lowest of its eight pixels, so 0x81 at row 5 lights pixel row 5 * 8 + 7
  // = 47.
  EXPECT_TRUE(lcd.Pixel(83, 47));

  // A key waiting in the buffer shows that C clears the image and both positions but leaves the
  // keys and the cursor style alone.
  terminal_->PressKey('7');
  ASSERT_EQ(Exchange(Request({'C'})), 0);
  lcd = terminal_->Lcd();
  EXPECT_EQ(lcd.image, LcdState{}.image);
  EXPECT_EQ(std::tie(lcd.text_x, lcd.text_y, lcd.graphics_x, lcd.graphics_y), std::make_tuple(0, 0, 0, 0));
  EXPECT_EQ(lcd.cursor_style, kCursorBlinkInverse);
  EXPECT_EQ(lcd.keys, Bytes{'7'});

  // Inverse video is switched on first so that R has something to undo. The blinking cursor and
  // the key 7 are also still set from above, and R must drop all three.
  ASSERT_EQ(Exchange(Request({'M', 1})), 0);
  ASSERT_EQ(Exchange(Request({'R'})), 0);
  lcd = terminal_->Lcd();
  EXPECT_FALSE(lcd.inverse);
  EXPECT_EQ(lcd.cursor_style, kCursorOff);
  EXPECT_TRUE(lcd.keys.empty());

  // Refusals come back as status bytes.
  EXPECT_EQ(Exchange(Request({'S', 84, 0})), 3);
  // An unknown command gets status 2, and the check byte becomes 02^02 = 00. Column 84 above is
  // one past the last column and gets status 3.
  EXPECT_EQ(Exchange(Request({'Q'})), 2);
  EXPECT_EQ(host_.receive_caption, "3 Byte: 02 02 00 ");
}

TEST_F(TerminalOverPty, AnImageOf504GraphicsBytesLandsAsSent) {
  Open();
  std::array<Byte, kLcdImageBytes> image{};
  // The product alone would repeat after 256 bytes. The shifted index breaks that: byte 0 is 0x00
  // but byte 256 is 0x20, so data landing 256 bytes off would show.
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<Byte>((i * 37) ^ (i >> 3));
  // As the picture upload sends it: 31 chunks of 16 and one of 8, no cursor command.
  for (std::size_t i = 0; i < image.size(); i += 16) {
    Bytes body{'H'};
    // The last chunk starts at 496, where i + 16 would be 512, so the end is held at 504 and 8
    // bytes go out. No position is sent between chunks: each one continues where the previous one
    // stopped.
    body.insert(body.end(), image.begin() + static_cast<std::ptrdiff_t>(i),
                image.begin() + static_cast<std::ptrdiff_t>(std::min(i + 16, image.size())));
    ASSERT_EQ(Exchange(Request(std::span<const Byte>(body))), 0) << "chunk at " << i;
  }
  EXPECT_EQ(terminal_->Lcd().image, image);
  EXPECT_EQ(terminal_->FramesReceived(), 32u);
}

// Polls every 2 ms for up to 5 seconds, for changes made on the terminal's thread. The condition
// is tested before the clock, as a last look after each sleep.
bool WaitFor(const std::function<bool()>& condition) {
  const auto give_up = Steady::now() + std::chrono::seconds(5);
  while (!condition()) {
    if (Steady::now() > give_up) return false;
    std::this_thread::sleep_for(milliseconds(2));
  }
  return true;
}

TEST_F(TerminalOverPty, KeyBufferReplyCarriesPressedKeysInOrderThenIsEmpty) {
  Open();
  // Both variables are written by the callback on another thread and read here, hence the atomics.
  std::atomic<int> changes{0};
  std::atomic<bool> on_own_thread{true};
  const auto test_thread = std::this_thread::get_id();
  terminal_->SetChangeCallback([&] {
    if (std::this_thread::get_id() == test_thread) on_own_thread = false;
    ++changes;
  });
  // Five keys fit. The characters are wrapped in Byte because the braced list must have a single
  // element type. Only one callback is required afterwards, so several presses may share a report.
  for (Byte key : {Byte{'4'}, Byte{'2'}, kKeyUp, Byte{'#'}, kKeyOk}) EXPECT_TRUE(terminal_->PressKey(key));
  EXPECT_FALSE(terminal_->PressKey('9')) << "a sixth key is dropped";
  EXPECT_TRUE(WaitFor([&] { return changes.load() >= 1; })) << "key presses are reported";

  const int before = changes.load();
  ASSERT_EQ(Exchange(Request({'T'}), 8), 0);
  // The keys come in the order pressed, up as 1E and OK as 0D. The check is 07^00^34^32^1E^23^0D =
  // 31.
  EXPECT_EQ(host_.receive_caption, "8 Byte: 07 00 34 32 1E 23 0D 31 ");
  EXPECT_TRUE(terminal_->Lcd().keys.empty());
  ASSERT_EQ(Exchange(Request({'T'}), 8), 0);
  // Reading the keys emptied the buffer. The reply keeps its full length, with zeros in the unused
  // places, so the tool can expect 8 bytes either way.
  EXPECT_EQ(host_.receive_caption, "8 Byte: 07 00 00 00 00 00 00 07 ");
  EXPECT_TRUE(WaitFor([&] { return changes.load() >= before + 2; })) << "frames are reported";
  // The callback refers to locals of this test, while the terminal belongs to the fixture and
  // outlives them. It has to be taken off before the test body ends.
  terminal_->SetChangeCallback(nullptr);
  EXPECT_TRUE(on_own_thread) << "the callback runs on the terminal's thread";
}

// One fault and its outcome on both sides: what the tool makes of the reply, and whether the
// terminal still carried out the command.
struct FaultCase {
  const char* spec;
  Bytes request;
  std::int16_t expected_reply;
  // Either one of the link's own result codes or the status byte from the reply, passed through
  // unchanged.
  std::int16_t result;
  const char* receive_trace;  // what the tool saw on the line
  bool command_runs;
};

TEST_F(TerminalOverPty, EachFaultPutsOnTheLineWhatItSays) {
  // The number before the colon counts frames from the moment the faults are set, so 1 hits the
  // request under test although an H frame came earlier. A forced status stops the command from
  // running, whereas the other faults here spoil only the reply. The check FD is the correct 02
  // with all its bits flipped.
  const FaultCase cases[] = {
      {"1:noreply", Request({'C'}), 3, link::kResultNoReply, "0 Byte: ", true},
      {"1:badcheck", Request({'C'}), 3, link::kResultBadCheck, "3 Byte: 02 00 FD ", true},
      {"1:status=07", Request({'C'}), 3, 7, "3 Byte: 02 07 05 ", false},
      {"1:status=07", Request({'T'}), 8, 7, "3 Byte: 02 07 05 ", false},
      {"1:split=3@40ms", Request({'C'}), 3, 0, "3 Byte: 02 00 02 ", true},
      {"1:extra=FF", Request({'C'}), 3, link::kResultBadCheck, "4 Byte: 02 00 02 FF ", true},
      {"1:extra=00", Request({'C'}), 3, link::kResultBadCheck, "4 Byte: 02 00 02 00 ", true},
      {"1:garbage", Request({'C'}), 3, link::kResultBadCheck, "3 Byte: A5 5A C3 ", true},
      {"1:late=900ms", Request({'C'}), 3, link::kResultNoReply, "0 Byte: ", true},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.spec);
    Open();
    // Makes the first image byte nonzero, so that a clear screen that ran can be told from one
    // that did not.
    ASSERT_EQ(Exchange(Request({'H', 0xFF})), 0);
    std::string error;
    ASSERT_TRUE(terminal_->SetFaults(c.spec, &error)) << error;

    EXPECT_EQ(Exchange(c.request, c.expected_reply), c.result);
    EXPECT_EQ(host_.receive_caption, c.receive_trace);
    EXPECT_EQ(terminal_->Lcd().image[0] == 0, c.command_runs) << "whether the clear screen ran";

    // The next frame is answered normally, at once; a late reply does not
    // hold it up. Once the late reply has come, the next request purges it.
    EXPECT_EQ(Exchange(Request({'M', 0})), 0);
    EXPECT_EQ(host_.receive_caption, "3 Byte: 02 00 02 ");
    if (std::string_view(c.spec).find("late") != std::string_view::npos) {
      // Wait for the late reply itself, however late a loaded machine makes it.
      EXPECT_TRUE(WaitFor([&] { return terminal_->RecordTotal() >= 6; }));
      // The late reply is now waiting unread on the line. If it were taken for the answer to this
      // request, the real answer would be left over for the next one.
      EXPECT_EQ(Exchange(Request({'M', 1})), 0);
      EXPECT_EQ(host_.receive_caption, "3 Byte: 02 00 02 ");
      // H in and out, C in, M 0 in and out, the late reply out, M 1 in and out.
      const auto records = terminal_->Records();
      ASSERT_EQ(records.size(), 8u);
      EXPECT_EQ(records[5].direction, FrameRecord::Direction::Sent);
      EXPECT_EQ(records[5].bytes, (Bytes{0x02, 0x00, 0x02}));
      // Record 2 is the C request and record 5 its delayed reply. The whole exchange of M 0 lies
      // between them.
      EXPECT_GE(records[5].time - records[2].time, milliseconds(900));
    }
  }
}

TEST_F(TerminalOverPty, HangUpClosesTheLine) {
  ScratchDir dir;
  const std::string link_path = dir.File("kwelo");
  Open(Options([&](auto& o) {
    o.fault_spec = "2:hangup";
    o.link_path = link_path;
  }));
  ASSERT_EQ(Exchange(Request({'C'})), 0);
  // The second frame triggers the hang-up, so the tool sees silence. The first was answered
  // normally, which shows that the line worked until then.
  EXPECT_EQ(Exchange(Request({'C'})), link::kResultNoReply);
  EXPECT_EQ(host_.receive_caption, "0 Byte: ");
  EXPECT_TRUE(terminal_->HungUp());
  EXPECT_FALSE(terminal_->IsRunning());
  struct stat st {};
  // lstat() looks at the link itself. stat() would follow it and fail on a dangling link as well,
  // so it could not show that the link was removed.
  EXPECT_NE(::lstat(link_path.c_str(), &st), 0) << "the link to a closed line is gone";
  EXPECT_EQ(Exchange(Request({'C'})), link::kResultNoReply);
}

TEST_F(TerminalOverPty, ResynchronisesAfterABrokenFrame) {
  Open();
  // A length byte that announces one byte more than comes: the terminal waits
  // for it, drops the frame after 20 ms of silence and never answers.
  Bytes broken{0x05, 'S', 1, 2};
  // The check is correct for the bytes sent, 05^53^01^02 = 55, which leaves the length as the only
  // error: it announces five bytes and four follow.
  broken.push_back(link::CheckByte(broken, broken.size()));
  EXPECT_EQ(Exchange(broken), link::kResultNoReply);
  EXPECT_EQ(Exchange(Request({'S', 6, 1})), 0);
  EXPECT_EQ(terminal_->Lcd().text_x, 6);
  const auto records = terminal_->Records();
  // Two records are the good request and its reply. The dropped bytes leave no trace in the list.
  ASSERT_EQ(records.size(), 2u) << "the broken frame is no frame";
  EXPECT_EQ(records[0].bytes, Request({'S', 6, 1}));
}

TEST_F(TerminalOverPty, PacedLineTakesTheTimeOfTheRealOne) {
  Open(Options([](auto& o) { o.paced = true; }));
  Bytes body{'H'};
  body.insert(body.end(), 16, 0x3C);
  // One length byte, the command, 16 data bytes and the check.
  const Bytes request = Request(std::span<const Byte>(body));  // 19 bytes
  const auto start = Steady::now();
  ASSERT_EQ(Exchange(request), 0);
  const double elapsed_ms = std::chrono::duration<double, std::milli>(Steady::now() - start).count();
  // 19 characters in, the turnaround of 20 characters at 873/s, 3 characters out.
  const double line_ms = 19 * 1.1458 + 20 / 0.873 + 3 * 1.1458;
  // The sum is about 48.1 ms, and 95% of it must have passed. There is no upper limit, because a
  // busy machine can make the exchange take longer.
  EXPECT_GE(elapsed_ms, line_ms * 0.95);

  const auto records = terminal_->Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1].direction, FrameRecord::Direction::Sent);
  const double turnaround_ms = std::chrono::duration<double, std::milli>(records[1].time - records[0].time).count();
  // From the end of the request to the end of the reply: 22.91 ms of turnaround and 3.44 ms for
  // three characters, 26.35 ms in all. A tolerance of 0.01 ms is workable only because these are
  // calculated line times, free of scheduling delays.
  EXPECT_NEAR(turnaround_ms, 20 / 0.873 + 3 * 1.1458, 0.01) << "line times of the records";
}

// Reads straight from the slave side, to see the pieces of a split reply.
TEST_F(TerminalOverPty, SplitReplyArrivesInPiecesWithGaps) {
  terminal_ = std::make_unique<SimulatedTerminal>(Options([](auto& o) { o.fault_spec = "*:split=3@200ms"; }));
  std::string error;
  ASSERT_TRUE(terminal_->Start(&error)) << error;
  // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test process.
  const int fd = ::open(terminal_->DevicePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const Bytes request = Request({'T'});
  // Before the write: the terminal may have the request before write() returns.
  const auto sent = Steady::now();
  ASSERT_EQ(::write(fd, request.data(), request.size()), static_cast<ssize_t>(request.size()));
  std::vector<std::pair<Steady::time_point, Bytes>> pieces;
  std::size_t total = 0;
  while (total < 8) {
    pollfd p{fd, POLLIN, 0};
    // The limit of 5 seconds turns a missing piece into a failure instead of a test that hangs.
    ASSERT_EQ(::poll(&p, 1, 5000), 1);
    std::array<Byte, 16> chunk{};
    const ssize_t n = ::read(fd, chunk.data(), chunk.size());
    ASSERT_GT(n, 0);
    // The time is taken after the read, so it can be later than the arrival but not earlier. That
    // suits a check for a minimum delay.
    pieces.push_back({Steady::now(), Bytes(chunk.begin(), chunk.begin() + n)});
    total += static_cast<std::size_t>(n);
  }
  ::close(fd);
  // A reader held up by a loaded machine may see pieces together, but never
  // sooner than the two gaps allow.
  Bytes all;
  for (const auto& piece : pieces) all.insert(all.end(), piece.second.begin(), piece.second.end());
  EXPECT_EQ(all, (Bytes{0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x07}));
  // Three pieces have two gaps of 200 ms between them.
  EXPECT_GE(pieces.back().first - sent, milliseconds(400));
}

// What an adapter that hears itself hands back: every byte sent, as sent,
// and then the reply; read straight from the slave side.
TEST_F(TerminalOverPty, EchoSendsEveryByteBackBeforeTheReply) {
  const Bytes request = Request({'S', 6, 1});
  // Builds the expected bytes for a case with a reply: the request as echoed, then the reply.
  const auto then = [&request](Bytes reply) {
    Bytes all = request;
    all.insert(all.end(), reply.begin(), reply.end());
    return all;
  };
  const struct {
    bool paced;
    const char* faults;
    Bytes expected;
    bool command_runs;
    int replies;  // frames the terminal sent
  } cases[] = {
      {false, "", then({0x02, 0x00, 0x02}), true, 1},
      {true, "", then({0x02, 0x00, 0x02}), true, 1},
      {false, "1:noreply", request, true, 0},
      {false, "1:status=07", then({0x02, 0x07, 0x05}), false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.paced ? "paced " : "") + c.faults);
    StartTerminal(Options([&](auto& o) {
      o.echo = true;
      o.paced = c.paced;
      o.fault_spec = c.faults;
    }));
    const int fd = ::open(terminal_->DevicePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // Closes the descriptor at the end of each case, including when a failed ASSERT leaves the
    // test early. The pointer refers to a local variable, so the deleter closes the descriptor and
    // frees no memory.
    const std::unique_ptr<const int, void (*)(const int*)> closing(&fd, [](const int* open) { ::close(*open); });
    // A stray byte the terminal drops as no frame still comes back.
    const Byte stray = 0xFF;
    ASSERT_EQ(::write(fd, &stray, 1), 1);
    // A poll with a timeout of 0 only looks, and the waiting is left to WaitFor(). The echo must
    // be there before the read below, which could otherwise block.
    ASSERT_TRUE(WaitFor([&] {
      pollfd p{fd, POLLIN, 0};
      return ::poll(&p, 1, 0) == 1;
    }));
    Byte echoed = 0;
    ASSERT_EQ(::read(fd, &echoed, 1), 1);
    EXPECT_EQ(echoed, stray);
    std::this_thread::sleep_for(milliseconds(60));  // past the frame gap: the stray byte is dropped

    ASSERT_EQ(::write(fd, request.data(), request.size()), static_cast<ssize_t>(request.size()));
    Bytes all;
    // The cases differ in how much comes back, and with noreply only the echo does. The loop
    // therefore reads until 300 ms pass in silence rather than up to a known count, which also
    // catches surplus bytes.
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 300) != 1) break;  // quiet: nothing more comes
      std::array<Byte, 64> chunk{};
      const ssize_t n = ::read(fd, chunk.data(), chunk.size());
      if (n <= 0) break;
      all.insert(all.end(), chunk.begin(), chunk.begin() + n);
    }
    EXPECT_EQ(all, c.expected);
    // Each case has a new terminal whose text position starts at 0, so 6 means that S ran.
    EXPECT_EQ(terminal_->Lcd().text_x, c.command_runs ? 6 : 0);
    // The echo is no frame of the terminal's: the records hold the exchange
    // only, the request received and the reply, if any, sent.
    std::vector<Bytes> received, sent;
    // Sorts the records by direction. The stray byte must not be among the received ones, although
    // it was echoed.
    for (const auto& record : terminal_->Records()) {
      (record.direction == FrameRecord::Direction::Received ? received : sent).push_back(record.bytes);
    }
    EXPECT_EQ(received, std::vector<Bytes>{request});
    EXPECT_EQ(sent.size(), static_cast<std::size_t>(c.replies));
  }
}

TEST_F(TerminalOverPty, LinkAndLogAreMadeAndTheLinkRemovedOnStop) {
  ScratchDir dir;
  const std::string link_path = dir.File("ttyKWELO");
  const std::string log_path = dir.File("frames.log");
  StartTerminal(Options([&](auto& o) {
    o.log_path = log_path;
    o.fault_spec = "2:badcheck";
    o.link_path = link_path;
  }));
  EXPECT_EQ(std::filesystem::read_symlink(link_path).string(), terminal_->DevicePath());
  // Opening through the link rather than the device path shows that the link is usable, not merely
  // present.
  OpenPortAt(link_path);
  EXPECT_EQ(Exchange(Request({'R'})), 0);
  EXPECT_EQ(Exchange(Request({'C'})), link::kResultBadCheck);

  // Stopped explicitly, since the fixture would destroy the terminal only after the checks below.
  terminal_->Stop();
  struct stat st {};
  EXPECT_NE(::lstat(link_path.c_str(), &st), 0);

  std::ifstream log(log_path);
  std::stringstream text;
  text << log.rdbuf();
  const std::string lines = text.str();
  // The search is for parts of lines, so whatever stands before RX or TX is left open. A reply
  // altered by a fault is logged as it was sent, FD instead of 02, with the name of the fault
  // after it.
  for (const char* expected : {" RX 02 52 50\n", " TX 02 00 02\n", " RX 02 43 41\n", " TX 02 00 FD  [badcheck]\n"}) {
    EXPECT_NE(lines.find(expected), std::string::npos) << expected << " in\n" << lines;
  }
}

TEST(SimulatedTerminal, RefusesBadOptionsAndRestartsOnANewLine) {
  std::string error;
  // Construction accepts any options. They are judged in Start(), which returns false and explains
  // why in the error string.
  SimulatedTerminal bad_faults(Options([](auto& o) { o.fault_spec = "1:nonsense"; }));
  EXPECT_FALSE(bad_faults.Start(&error));
  EXPECT_NE(error.find("unknown fault"), std::string::npos) << error;

  SimulatedTerminal bad_delay(Options([](auto& o) { o.response_delay_ms = -1.0; }));
  EXPECT_FALSE(bad_delay.Start(&error));

  ScratchDir dir;
  { std::ofstream(dir.File("file")) << "keep me"; }
  // The link path is taken by an ordinary file. Start() must refuse it rather than replace
  // something that is not a link.
  SimulatedTerminal bad_link(Options([&](auto& o) { o.link_path = dir.File("file"); }));
  EXPECT_FALSE(bad_link.Start(&error));
  EXPECT_NE(error.find("not a symbolic link"), std::string::npos) << error;

  SimulatedTerminal terminal;
  ASSERT_TRUE(terminal.Start(&error)) << error;
  // A second Start() is refused while the terminal runs, but the same object can start again after
  // Stop().
  EXPECT_FALSE(terminal.Start(&error)) << "already running";
  EXPECT_FALSE(terminal.SetFaults("1:split=1", &error));
  terminal.Stop();
  EXPECT_FALSE(terminal.IsRunning());
  ASSERT_TRUE(terminal.Start(&error)) << error;
  EXPECT_TRUE(terminal.IsRunning());
  // The path is asked for again after the restart, because the one from the first run may no
  // longer be valid.
  EXPECT_TRUE(std::filesystem::exists(terminal.DevicePath()));
}

}  // namespace
}  // namespace vuvi::sim

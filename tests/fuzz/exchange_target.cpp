// The exchange under anything a line can deliver. The input is cut into
// reads, each with its bytes and the time it takes, and one of them may find
// the device hung up; a click during a reply wait queues a command of its
// own, which runs once the exchange under way is over, on the same line.
// The reply is collected into a 101-byte array for each reply length the
// commands expect, and every exchange is checked against what it must do
// whatever arrives.
//
// Input: n, the frame's bytes before its check byte (two bytes,
// little-endian), an options byte, a byte for the clock, then reads:
// [count] [time in ms, FF: hang-up] [count bytes]. Once the input is used
// up, every read waits 210 ms for nothing.
#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <deque>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "link/transport.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/support/fake_link.h"

namespace {

using vuvi::link::Byte;

constexpr std::size_t kArray = 101;  // what the command operations pass
constexpr std::size_t kGuard = 32;
constexpr Byte kGuardByte = 0xA5;
constexpr std::int16_t kExpectedLengths[] = {3, 8};
constexpr std::uint32_t kEmptyReadMs = 210;
constexpr Byte kHangUp = 0xFF;
constexpr int kReadLimit = 10'000;

std::string Hex(std::span<const Byte> bytes) {
  return vuvi::testing::Hex(bytes);
}

// A fixed-size array with guard bytes on both sides, poisoned where the
// address sanitizer runs, so that touching them is caught either way.
class GuardedArray {
 public:
  explicit GuardedArray(Byte fill) : storage_(std::make_unique<Byte[]>(kArray + 2 * kGuard)) {
    std::fill_n(storage_.get(), kArray + 2 * kGuard, kGuardByte);
    std::fill_n(storage_.get() + kGuard, kArray, fill);
    ASAN_POISON_MEMORY_REGION(storage_.get(), kGuard);
    ASAN_POISON_MEMORY_REGION(storage_.get() + kGuard + kArray, kGuard);
  }
  ~GuardedArray() { ASAN_UNPOISON_MEMORY_REGION(storage_.get(), kArray + 2 * kGuard); }
  GuardedArray(const GuardedArray&) = delete;
  GuardedArray& operator=(const GuardedArray&) = delete;

  std::span<Byte> Span() { return {storage_.get() + kGuard, kArray}; }

  bool GuardsIntact() {
    ASAN_UNPOISON_MEMORY_REGION(storage_.get(), kArray + 2 * kGuard);
    const Byte* tail = storage_.get() + kGuard + kArray;
    const bool intact = std::all_of(storage_.get(), storage_.get() + kGuard, [](Byte b) { return b == kGuardByte; }) &&
                        std::all_of(tail, tail + kGuard, [](Byte b) { return b == kGuardByte; });
    ASAN_POISON_MEMORY_REGION(storage_.get(), kGuard);
    ASAN_POISON_MEMORY_REGION(storage_.get() + kGuard + kArray, kGuard);
    return intact;
  }

 private:
  std::unique_ptr<Byte[]> storage_;
};

// The reads of one exchange (not those of an exchange nested in it).
struct ExchangeLog {
  std::vector<std::vector<Byte>> reads;
  std::vector<std::string> writes;
};

struct Script {
  std::span<const std::uint8_t> rest;
  ExchangeLog* current = nullptr;  // the exchange now reading
  int reads = 0;
};

class ScriptedPort final : public vuvi::link::SerialPort {
 public:
  ScriptedPort(Script& script, vuvi::testing::FakeClock& clock) : script_(script), clock_(clock) {}

  bool SetRts(bool) override { return !hung_up_; }
  bool Discard(vuvi::link::Queue) override { return !hung_up_; }
  vuvi::link::WriteResult Write(std::span<const Byte> bytes) override {
    if (script_.current) script_.current->writes.push_back(Hex(bytes));
    if (hung_up_) return {0, 5};
    return {bytes.size(), 0};
  }
  std::optional<std::int64_t> WaitSent() override {
    if (hung_up_) return std::nullopt;
    return clock_.Counter();
  }
  std::size_t Read(std::span<Byte> into) override {
    FUZZ_CHECK(++script_.reads <= kReadLimit, "the reply wait does not end");
    FUZZ_CHECK(script_.current != nullptr, "a read outside any exchange");
    if (hung_up_) return 0;
    std::vector<Byte> got;
    if (script_.rest.size() < 2) {
      script_.rest = {};
      clock_.ticks += kEmptyReadMs;
    } else {
      const std::size_t count = script_.rest[0];
      const Byte takes = script_.rest[1];
      script_.rest = script_.rest.subspan(2);
      const std::size_t n = std::min({count, script_.rest.size(), into.size()});
      got.assign(script_.rest.begin(), script_.rest.begin() + static_cast<std::ptrdiff_t>(n));
      script_.rest = script_.rest.subspan(std::min(count, script_.rest.size()));
      if (takes == kHangUp) {
        hung_up_ = true;
      } else {
        clock_.ticks += takes;
      }
    }
    std::copy(got.begin(), got.end(), into.begin());
    script_.current->reads.push_back(std::move(got));
    return script_.current->reads.back().size();
  }
  bool HungUp() const override { return hung_up_; }

 private:
  Script& script_;
  vuvi::testing::FakeClock& clock_;
  bool hung_up_ = false;
};

class ScriptedSerial final : public vuvi::link::SerialSystem {
 public:
  ScriptedSerial(Script& script, vuvi::testing::FakeClock& clock) : script_(script), clock_(clock) {}
  vuvi::link::OpenResult Open(const std::string&, const vuvi::link::LineSettings&,
                              const vuvi::link::PortTimeouts&) override {
    vuvi::link::OpenResult result;
    result.port = std::make_unique<ScriptedPort>(script_, clock_);
    return result;
  }

 private:
  Script& script_;
  vuvi::testing::FakeClock& clock_;
};

bool WholeFrame(std::span<const Byte> bytes) {
  if (bytes.size() < 3 || bytes.size() != std::size_t{bytes[0]} + 1) return false;
  Byte check = 0;
  for (Byte b : bytes.first(bytes.size() - 1)) check ^= b;
  return check == bytes.back();
}

// What the exchange owes whatever came: every byte read is kept up to the
// array's end and shown in the trace; nothing is read after the wait had
// reason to stop (its expected bytes in, a whole frame, a full array; only
// bytes that are the beginning of the request itself are collected on, to
// be told from a reply); nothing in the array beyond the kept bytes changes
// (bytes 0 and 1 are cleared first); the result is 0..255 only for a whole
// frame with that status, -10 only when nothing came, -30 otherwise (the
// request coming back whole included).
void CheckExchange(const ExchangeLog& log, std::span<const Byte> request, std::int16_t expected, std::int16_t result,
                   std::span<const Byte> reply, std::size_t count, Byte fill, std::uint32_t elapsed_ms,
                   bool hung_up) {
  const auto request_prefix = [&](const std::vector<Byte>& bytes) {
    return bytes.size() < request.size() && std::equal(bytes.begin(), bytes.end(), request.begin());
  };
  std::vector<Byte> kept;
  for (std::size_t i = 0; i < log.reads.size(); ++i) {
    if (i > 0) {
      const bool complete = !kept.empty() && kept.size() == std::size_t{kept[0]} + 1;
      const bool expected_in = kept.size() >= static_cast<std::size_t>(expected) && !request_prefix(kept);
      FUZZ_CHECK(!complete && !expected_in && kept.size() < kArray,
                 "read " + std::to_string(i + 1) + " after " + Hex(kept));
    }
    const auto& read = log.reads[i];
    kept.insert(kept.end(), read.begin(), read.begin() + std::min(read.size(), kArray - kept.size()));
  }
  FUZZ_CHECK(count == kept.size(), std::to_string(count) + " bytes kept for " + Hex(kept));
  FUZZ_CHECK(std::equal(kept.begin(), kept.end(), reply.begin()), Hex(reply) + " for " + Hex(kept));
  for (std::size_t i = kept.size(); i < reply.size(); ++i) {
    FUZZ_CHECK(reply[i] == (i < 2 ? 0 : fill), "byte " + std::to_string(i) + " changed: " + Hex(reply));
  }
  const bool complete = !kept.empty() && kept.size() == std::size_t{kept[0]} + 1;
  const bool expected_in = kept.size() >= static_cast<std::size_t>(expected) && !request_prefix(kept);
  if (!complete && !expected_in && kept.size() < kArray && !hung_up) {
    FUZZ_CHECK(elapsed_ms >= vuvi::link::kReplyTimeLimitMs, "stopped early after " + std::to_string(elapsed_ms));
  }
  if (hung_up) return;

  const std::string what = "result " + std::to_string(result) + " for " + Hex(kept);
  const bool echo = kept.size() >= request.size() && std::equal(request.begin(), request.end(), kept.begin());
  if (kept.empty()) {
    FUZZ_CHECK(result == vuvi::link::kResultNoReply, what);
  } else if (WholeFrame(kept) && !echo) {
    FUZZ_CHECK(result == kept[1], what);
  } else {
    FUZZ_CHECK(result == vuvi::link::kResultBadCheck, what);
  }
  if (result == vuvi::link::kResultAccepted && expected == 8) {
    // The key bytes come from the payload alone.
    const auto payload = vuvi::link::ReplyPayload(reply.first(count));
    FUZZ_CHECK(payload.size() + 3 == kept.size() && std::equal(payload.begin(), payload.end(), kept.begin() + 2),
               "payload " + Hex(payload) + " of " + Hex(kept));
  }
}

// A request frame of n bytes before its check byte, as a command puts it
// together: its length byte n, the rest filled.
std::vector<Byte> FrameOf(std::int16_t n, Byte fill) {
  const std::size_t count = static_cast<std::size_t>(std::clamp<std::int16_t>(n, 0, kArray));
  std::vector<Byte> frame(count, fill);
  if (!frame.empty()) frame[0] = static_cast<Byte>(n);
  Byte check = 0;
  for (Byte b : frame) check ^= b;
  frame.push_back(check);
  return frame;
}

struct Queued {
  std::int16_t n;
  std::int16_t expected;
  Byte fill;
};

// One exchange as the engine runs it (the frame out, the reply collected
// and judged), then checked.
void RunExchange(vuvi::link::Transport& transport, vuvi::testing::FakeClock& clock, Script& script, const Queued& what,
                 const std::function<void()>& before_read) {
  ExchangeLog log;
  script.current = &log;
  // After a hang-up nothing is open: the wait ends at once, with nothing.
  const bool no_port = !transport.IsOpen();
  const std::vector<Byte> wire = FrameOf(what.n, what.fill);
  const vuvi::link::SendOutcome sent = transport.SendFrame(wire);
  if (!log.writes.empty()) FUZZ_CHECK(log.writes.back() == Hex(wire), log.writes.back() + " written");
  FUZZ_CHECK(sent.kind != vuvi::link::SendOutcome::Kind::NotSent, "a frame the port took whole was not sent");

  GuardedArray buffer(what.fill);
  const std::span<Byte> reply = buffer.Span();
  vuvi::link::ReplyWait wait;
  wait.expected = static_cast<std::size_t>(what.expected);
  wait.before_read = before_read;
  const std::uint32_t start = clock.ticks;
  const vuvi::link::ReplyOutcome got = transport.ReceiveReply(wire, reply, wait);
  const auto result = static_cast<std::int16_t>(
      vuvi::link::JudgeReply(std::span<const Byte>(reply).first(std::min<std::size_t>(got.count, 200)), wire).code());
  if (no_port) {
    FUZZ_CHECK(log.reads.empty() && got.count == 0 && result == vuvi::link::kResultNoReply,
               "an exchange without a port read or kept something");
  } else {
    CheckExchange(log, wire, what.expected, result, reply, got.count, what.fill, clock.ticks - start, got.hung_up);
  }
  FUZZ_CHECK(buffer.GuardsIntact(), "a byte outside the 101-byte array was written");
  script.current = nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const auto n = static_cast<std::int16_t>(data[0] | data[1] << 8);
  const Byte options = data[2];
  const Byte clock_byte = data[3];
  const std::span<const std::uint8_t> reads(data + 4, size - 4);

  for (std::int16_t expected : kExpectedLengths) {
    vuvi::testing::FakeClock clock;
    clock.counter_step = 997;  // the turnaround spin takes a few hundred reads
    // Near the wrap-around of the millisecond counter, if asked.
    clock.ticks = (options & 0x01) ? 0xFFFFFFFFu - clock_byte : clock_byte;
    Script script{reads};
    ScriptedSerial serial(script, clock);
    vuvi::link::Transport transport(serial, clock);
    FUZZ_CHECK(transport.Open("/dev/ttyS1").opened, "open");

    // A click during the wait, before read k, queues a command of its own:
    // it runs once this exchange is over, never inside it.
    const int click_at = (options & 0x02) ? ((options >> 2) & 0x07) + 1 : 0;
    int pumps = 0;
    std::deque<Queued> queue;
    const auto before_read = [&] {
      if (++pumps == click_at) queue.push_back({static_cast<std::int16_t>((options & 0x40) ? 18 : 2),
                                                static_cast<std::int16_t>((options & 0x20) ? 8 : 3), 0x5A});
    };
    queue.push_back({n, expected, 0x3C});
    while (!queue.empty()) {
      const Queued next = queue.front();
      queue.pop_front();
      RunExchange(transport, clock, script, next, before_read);
    }
  }
  return 0;
}

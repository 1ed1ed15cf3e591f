// The exchange under anything a line can deliver. The input is cut into
// reads, each with its bytes and the time it takes, and one of them may find
// the device hung up; a nested exchange may run from the message handling,
// as a click during a reply wait does. The reply is collected into a
// 101-byte array for each reply length the commands expect, and every
// exchange is checked against what it must do whatever arrives.
//
// Input: n of SendFrame (two bytes, little-endian), an options byte, a byte
// for the clock, then reads: [count] [time in ms, FF: hang-up] [count bytes].
// Once the input is used up, every read waits 210 ms for nothing.
#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "link/exchange.h"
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

  bool SetupQueues(std::size_t, std::size_t) override { return true; }
  bool SetTimeouts(const vuvi::link::CommTimeouts&) override { return true; }
  bool SetLineSettings(const vuvi::link::LineSettings&, std::string&) override { return true; }
  bool SetTxEmptyEventMask() override { return true; }
  bool Escape(vuvi::link::ModemLine) override { return !hung_up_; }
  bool Purge(vuvi::link::Queue) override { return !hung_up_; }
  std::size_t Write(std::span<const Byte> bytes) override {
    if (script_.current) script_.current->writes.push_back(Hex(bytes));
    return hung_up_ ? 0 : bytes.size();
  }
  std::optional<std::int64_t> WaitTxEmpty() override {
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
  vuvi::link::OpenResult Open(const std::string&) override {
    vuvi::link::OpenResult result;
    result.port = std::make_unique<ScriptedPort>(script_, clock_);
    return result;
  }

 private:
  Script& script_;
  vuvi::testing::FakeClock& clock_;
};

// Captions in the order they were shown, nested ones included.
class CaptionHost final : public vuvi::link::LinkHost {
 public:
  std::vector<std::string> sent;
  std::vector<std::string> received;
  std::function<void()> on_pump;
  vuvi::testing::FakeClock* clock = nullptr;

  void ShowSendTrace(const std::string& trace) override { sent.push_back(trace); }
  void ShowWaiting() override {}
  void ShowReceiveTrace(const std::string& trace) override { received.push_back(trace); }
  void ProcessMessages() override {
    if (on_pump) on_pump();
  }
  void WaitForMessages(std::uint32_t max_ms) override {
    ProcessMessages();
    clock->ticks += max_ms;
  }
};

bool WholeFrame(std::span<const Byte> bytes) {
  if (bytes.size() < 3 || bytes.size() != std::size_t{bytes[0]} + 1) return false;
  Byte check = 0;
  for (Byte b : bytes.first(bytes.size() - 1)) check ^= b;
  return check == bytes.back();
}

// What the exchange owes whatever came: every byte read is kept up to the
// array's end and shown in the trace; nothing is read after the wait had
// reason to stop; nothing in the array beyond the kept bytes changes (bytes
// 0 and 1 are cleared first); the result is 0..255 only for a whole frame
// with that status, -10 only when nothing came, -30 otherwise.
void CheckExchange(const ExchangeLog& log, std::int16_t expected, std::int16_t result, const std::string& trace,
                   std::span<const Byte> reply, Byte fill, std::uint32_t elapsed_ms) {
  std::vector<Byte> kept;
  for (std::size_t i = 0; i < log.reads.size(); ++i) {
    if (i > 0) {
      const bool complete = !kept.empty() && kept.size() == std::size_t{kept[0]} + 1;
      FUZZ_CHECK(!complete && kept.size() < static_cast<std::size_t>(expected) && kept.size() < kArray,
                 "read " + std::to_string(i + 1) + " after " + Hex(kept));
    }
    const auto& read = log.reads[i];
    kept.insert(kept.end(), read.begin(), read.begin() + std::min(read.size(), kArray - kept.size()));
  }
  FUZZ_CHECK(trace == vuvi::link::ByteTrace(kept.size(), kept), trace + " for " + Hex(kept));
  FUZZ_CHECK(std::equal(kept.begin(), kept.end(), reply.begin()), Hex(reply) + " for " + Hex(kept));
  for (std::size_t i = kept.size(); i < reply.size(); ++i) {
    FUZZ_CHECK(reply[i] == (i < 2 ? 0 : fill), "byte " + std::to_string(i) + " changed: " + Hex(reply));
  }
  const bool complete = !kept.empty() && kept.size() == std::size_t{kept[0]} + 1;
  if (!complete && kept.size() < static_cast<std::size_t>(expected) && kept.size() < kArray) {
    FUZZ_CHECK(elapsed_ms >= vuvi::link::kReplyTimeLimitMs, "stopped early after " + std::to_string(elapsed_ms));
  }

  const std::string what = "result " + std::to_string(result) + " for " + Hex(kept);
  if (kept.empty()) {
    FUZZ_CHECK(result == vuvi::link::kResultNoReply, what);
  } else if (WholeFrame(kept)) {
    FUZZ_CHECK(result == kept[1], what);
  } else {
    FUZZ_CHECK(result == vuvi::link::kResultBadCheck, what);
  }
  if (result == vuvi::link::kResultAccepted && expected == 8) {
    // The key bytes come from the payload alone.
    const auto payload = vuvi::link::ReplyPayload(reply);
    FUZZ_CHECK(payload.size() + 3 == kept.size() && std::equal(payload.begin(), payload.end(), kept.begin() + 2),
               "payload " + Hex(payload) + " of " + Hex(kept));
  }
}

// One exchange as a command operation runs it, then checked.
void RunExchange(vuvi::link::Link& link, CaptionHost& host, vuvi::testing::FakeClock& clock, Script& script,
                 std::int16_t n, std::int16_t expected, Byte fill) {
  ExchangeLog log;
  ExchangeLog* outer = script.current;
  script.current = &log;

  GuardedArray buffer(fill);
  std::span<Byte> frame = buffer.Span();
  frame[0] = static_cast<Byte>(n);
  const std::vector<Byte> before(frame.begin(), frame.end());
  const std::size_t sent_before = host.sent.size();
  link.SendFrame(frame, n);
  FUZZ_CHECK(std::equal(before.begin(), before.end(), frame.begin()), "SendFrame changed the caller's array");
  const std::size_t count = std::min<std::size_t>(std::max<std::int16_t>(n, 0), kArray);
  std::vector<Byte> wire(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(count));
  Byte check = 0;
  for (Byte b : wire) check ^= b;
  wire.push_back(check);
  FUZZ_CHECK(host.sent.size() == sent_before + 1 && host.sent.back() == vuvi::link::ByteTrace(wire.size(), wire),
             "send trace for n = " + std::to_string(n));
  if (!log.writes.empty()) FUZZ_CHECK(log.writes.back() == Hex(wire), log.writes.back() + " written");

  const std::uint32_t start = clock.ticks;
  const std::size_t received_before = host.received.size();
  const std::int16_t result = link.ReceiveReply(expected, vuvi::link::kReplyTimeLimitMs, frame);
  // The receive caption shown last is this exchange's own.
  FUZZ_CHECK(host.received.size() > received_before, "no receive trace");
  CheckExchange(log, expected, result, host.received.back(), frame, fill, clock.ticks - start);
  FUZZ_CHECK(buffer.GuardsIntact(), "a byte outside the 101-byte array was written");
  FUZZ_CHECK(link.LastResult() == result, "LastResult");
  script.current = outer;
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
    CaptionHost host;
    host.clock = &clock;
    vuvi::link::Link link(serial, clock, host);
    FUZZ_CHECK(link.OpenPort(2) == 0, "open");

    // A click during the wait runs a whole exchange of its own, on the same
    // port and transfer buffer, from the message handling before read k.
    const int nested_at = (options & 0x02) ? ((options >> 2) & 0x07) + 1 : 0;
    int pumps = 0;
    host.on_pump = [&] {
      if (++pumps != nested_at) return;
      const std::int16_t nested_expected = (options & 0x20) ? 8 : 3;
      RunExchange(link, host, clock, script, (options & 0x40) ? 18 : 2, nested_expected, 0x5A);
    };
    RunExchange(link, host, clock, script, n, expected, 0x3C);
  }
  return 0;
}

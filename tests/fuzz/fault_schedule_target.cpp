// kwelosim's --fault parser under any text. A spec is taken or refused with
// the number of the rule at fault; what it takes stays within the limits the
// faults have; written back in plain form it parses to the same schedule;
// and the fault for a frame is that of the first rule matching it.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "link/frame.h"
#include "sim/protocol/fault_schedule.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

using vuvi::sim::Fault;
using vuvi::sim::FaultKind;
using vuvi::sim::FaultSchedule;

std::string HexDigits(const std::vector<vuvi::link::Byte>& bytes) {
  std::string text;
  for (auto b : bytes) text += vuvi::link::ByteToHex(b);
  return text;
}

// Gives the shortest text for a rule. A rule with every above 1 is written from every alone, which
// loses nothing because CheckLimits has already required first to equal every and the end to be
// open.
std::string Written(const FaultSchedule::Rule& rule) {
  std::string when;
  if (rule.every > 1) {
    when = "*/" + std::to_string(rule.every);
  } else if (rule.last == rule.first) {
    when = std::to_string(rule.first);
  } else {
    // An open end leaves nothing after the dash: first 5 with last 9 gives "5-9", and first 5 with
    // no end gives "5-".
    when = std::to_string(rule.first) + "-" + (rule.last == FaultSchedule::kOpenEnd ? "" : std::to_string(rule.last));
  }
  const Fault& f = rule.fault;
  std::string fault;
  switch (f.kind) {
    case FaultKind::NoReply: fault = "noreply"; break;
    case FaultKind::BadCheck: fault = "badcheck"; break;
    case FaultKind::HangUp: fault = "hangup"; break;
    case FaultKind::Status: fault = "status=" + vuvi::link::ByteToHex(f.status); break;
    case FaultKind::Split:
      // The gap carries its unit in the text while the delay of a late fault is a bare number: 3
      // pieces with a gap count of 20 give "split=3@20ms".
      fault = "split=" + std::to_string(f.pieces) + "@" + std::to_string(f.gap.count()) + "ms";
      break;
    case FaultKind::Late: fault = "late=" + std::to_string(f.delay.count()); break;
    case FaultKind::Extra: fault = "extra=" + HexDigits(f.bytes); break;
    case FaultKind::Garbage: fault = "garbage=" + HexDigits(f.bytes); break;
  }
  return when + ":" + fault;
}

// Compares only the fields that Written puts into the text for that kind, so a difference in a
// field the kind does not use passes unnoticed.
bool SameFault(const Fault& a, const Fault& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case FaultKind::Status: return a.status == b.status;
    case FaultKind::Split: return a.pieces == b.pieces && a.gap == b.gap;
    case FaultKind::Late: return a.delay == b.delay;
    case FaultKind::Extra:
    case FaultKind::Garbage: return a.bytes == b.bytes;
    default: return true;
  }
}

void CheckLimits(const FaultSchedule::Rule& rule, const std::string& spec) {
  // Besides the range, every >= 1 keeps the remainder in Matches from dividing by zero.
  FUZZ_CHECK(rule.first >= 1 && rule.last >= rule.first && rule.every >= 1, spec);
  // A "*/K" rule starts at frame K.
  FUZZ_CHECK(rule.every == 1 || (rule.first == rule.every && rule.last == FaultSchedule::kOpenEnd), spec);
  const Fault& f = rule.fault;
  switch (f.kind) {
    case FaultKind::Status: FUZZ_CHECK(f.status != 0, spec); break;
    case FaultKind::Split:
      FUZZ_CHECK(f.pieces >= 2 && f.pieces <= 64 && f.gap.count() >= 0 && f.gap.count() <= 600'000, spec);
      break;
    case FaultKind::Late: FUZZ_CHECK(f.delay.count() >= 0 && f.delay.count() <= 600'000, spec); break;
    case FaultKind::Extra:
    case FaultKind::Garbage: FUZZ_CHECK(!f.bytes.empty() && f.bytes.size() <= 64, spec); break;
    default: break;
  }
}

bool Matches(const FaultSchedule::Rule& rule, std::uint64_t frame) {
  // The range test has to come first: the numbers are unsigned, so frame - first would wrap for an
  // earlier frame. With first 3 and every 3, frames 3 and 6 match and 5 does not.
  if (frame < rule.first || frame > rule.last) return false;
  return (frame - rule.first) % rule.every == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Built with the length, so zero bytes inside the input stay part of the spec.
  const std::string spec(reinterpret_cast<const char*>(data), size);
  std::string error;
  const auto schedule = FaultSchedule::Parse(spec, &error);
  // Without a place for the reason the answer is the same.
  FUZZ_CHECK(FaultSchedule::Parse(spec, nullptr).has_value() == schedule.has_value(), spec);
  // An upper bound for rule numbers: two commas mean three rules, and a text without commas counts
  // as one.
  const std::size_t rules_written = static_cast<std::size_t>(std::count(spec.begin(), spec.end(), ',')) + 1;
  if (!schedule) {
    FUZZ_CHECK(error.rfind("fault rule ", 0) == 0, error);
    // The prefix checked above is 11 characters long, so the number starts there; stoul stops at
    // the first character that is not a digit.
    const std::size_t number = std::stoul(error.substr(11));
    FUZZ_CHECK(number >= 1 && number <= rules_written, error + " of " + std::to_string(rules_written));
    return 0;
  }
  const auto& rules = schedule->Rules();
  // Either there are no rules at all or each piece between commas became one, so no piece is
  // dropped silently.
  FUZZ_CHECK(rules.empty() || rules.size() == rules_written, spec);

  std::string again;
  for (const auto& rule : rules) {
    CheckLimits(rule, spec);
    if (!again.empty()) again += ",";
    again += Written(rule);
  }
  const auto reparsed = FaultSchedule::Parse(again, &error);
  FUZZ_CHECK(reparsed.has_value(), again + ": " + error);
  // Equal sizes also keep the index into the reparsed rules below in range.
  FUZZ_CHECK(reparsed->Rules().size() == rules.size(), again);
  for (std::size_t i = 0; i < rules.size(); ++i) {
    const auto& a = rules[i];
    const auto& b = reparsed->Rules()[i];
    FUZZ_CHECK(a.first == b.first && a.last == b.last && a.every == b.every && SameFault(a.fault, b.fault),
               spec + " written as " + again);
  }

  for (const auto& rule : rules) {
    for (std::uint64_t frame : {std::uint64_t{1}, std::uint64_t{2}, std::uint64_t{3}, rule.first, rule.first + 1,
                                rule.last, rule.last + 1, rule.first + rule.every, FaultSchedule::kOpenEnd}) {
      const Fault* expected = nullptr;
      for (const auto& r : rules) {
        if (Matches(r, frame)) {
          expected = &r.fault;
          break;
        }
      }
      // Compares addresses, so an equal fault from a later rule does not pass, and a frame no rule
      // matches must give null.
      FUZZ_CHECK(schedule->ForFrame(frame) == expected, spec + " at frame " + std::to_string(frame));
    }
  }
  return 0;
}

/*
 * Parses a fault spec into rules and finds the one that applies to a given frame number. Parse
 * cuts the spec at commas and each rule at its first colon; ParseWhen fills the frame range,
 * ParseFault the fault, and either one explains a refusal through why. The first error ends
 * parsing without a schedule. ForFrame then searches the rules in the order written, so a narrow
 * rule has to stand before a broad one to take effect.
 */
#include "sim/protocol/fault_schedule.h"

#include <charconv>

namespace vuvi::sim {
namespace {

constexpr int kMaxPieces = 64;
constexpr std::int64_t kMaxDurationMs = 600'000;
constexpr std::size_t kMaxHexBytes = 64;

constexpr char kFaultList[] =
    "noreply, badcheck, status=HH, split=P[@Gms], late[=Dms], extra[=HEX], garbage[=HEX] or hangup";

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Plain decimal digits only: no sign, no spaces, no empty string.
std::optional<std::uint64_t> ParseCount(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
  // from_chars stops quietly at the first character that is no digit, so "12x" is caught only by
  // the pointer test; a number too large for 64 bits is caught by ec.
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::chrono::milliseconds> ParseDuration(std::string_view text) {
  // A bare "ms" becomes empty here and is then refused by ParseCount.
  if (text.ends_with("ms")) text.remove_suffix(2);
  const auto value = ParseCount(text);
  // The limit is tested while the value is still unsigned, so the cast below cannot overflow.
  if (!value || *value > static_cast<std::uint64_t>(kMaxDurationMs)) return std::nullopt;
  return std::chrono::milliseconds(static_cast<std::int64_t>(*value));
}

std::optional<std::vector<Byte>> ParseHex(std::string_view text) {
  if (text.empty() || text.size() % 2 != 0 || text.size() / 2 > kMaxHexBytes) return std::nullopt;
  std::vector<Byte> bytes;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    unsigned value = 0;
    const char* begin = text.data() + i;
    auto [ptr, ec] = std::from_chars(begin, begin + 2, value, 16);
    // Both characters must be used up: "5g" stops after one digit, and so does "0x", because
    // from_chars takes no prefix.
    if (ec != std::errc() || ptr != begin + 2) return std::nullopt;
    bytes.push_back(static_cast<Byte>(value));
  }
  return bytes;
}

bool ParseWhen(std::string_view when, FaultSchedule::Rule& rule, std::string& why) {
  // The defaults of Rule already cover every frame from 1 on.
  if (when == "*") return true;
  if (when.starts_with("*/")) {
    const auto every = ParseCount(when.substr(2));
    if (!every || *every == 0) {
      why = "\"*/K\" needs a whole number K of at least 1";
      return false;
    }
    rule.first = *every;
    rule.every = *every;
    return true;
  }
  const std::size_t dash = when.find('-');
  // Without a dash, substr up to npos takes the whole text. "-5" leaves an empty first number and
  // is refused.
  const auto first = ParseCount(when.substr(0, dash));
  if (!first || *first == 0) {
    why = "frame numbers are whole numbers from 1 (or \"*\", \"*/K\")";
    return false;
  }
  rule.first = *first;
  if (dash == std::string_view::npos) {
    rule.last = *first;
    return true;
  }
  const std::string_view rest = when.substr(dash + 1);
  if (rest.empty()) return true;  // "N-": open end
  const auto last = ParseCount(rest);
  if (!last || *last < *first) {
    why = "a range \"N-M\" needs whole numbers with M not below N";
    return false;
  }
  rule.last = *last;
  return true;
}

bool ParseFault(std::string_view text, Fault& fault, std::string& why) {
  fault.text = std::string(text);
  const std::size_t eq = text.find('=');
  const std::string_view name = text.substr(0, eq);
  const bool has_value = eq != std::string_view::npos;
  const std::string_view value = has_value ? text.substr(eq + 1) : std::string_view{};
  const auto no_value = [&](FaultKind kind) {
    if (has_value) {
      why = "\"" + std::string(name) + "\" takes no value";
      return false;
    }
    fault.kind = kind;
    return true;
  };

  if (name == "noreply") return no_value(FaultKind::NoReply);
  if (name == "badcheck") return no_value(FaultKind::BadCheck);
  if (name == "hangup") return no_value(FaultKind::HangUp);
  if (name == "status") {
    // ParseHex refuses an empty value, so "status" and "status=" end in the same message.
    const auto bytes = ParseHex(value);
    if (!has_value || !bytes || bytes->size() != 1) {
      why = "\"status=HH\" needs one byte in two hex digits, e.g. status=07";
      return false;
    }
    // The command does not run under this fault: "accepted" would be a lie.
    if ((*bytes)[0] == 0) {
      why = "\"status=00\" would report a command that never ran as accepted; leave the frame without a fault";
      return false;
    }
    fault.kind = FaultKind::Status;
    fault.status = (*bytes)[0];
    return true;
  }
  if (name == "split") {
    const std::size_t at = value.find('@');
    // "split=3@25ms" gives 3 pieces here and a gap of 25 ms below; without "@" the whole value is
    // the count and the gap keeps its default.
    const auto pieces = ParseCount(value.substr(0, at));
    if (!has_value || !pieces || *pieces < 2 || *pieces > static_cast<std::uint64_t>(kMaxPieces)) {
      why = "\"split=P[@Gms]\" needs a number of pieces P from 2 to " + std::to_string(kMaxPieces);
      return false;
    }
    fault.kind = FaultKind::Split;
    fault.pieces = static_cast<int>(*pieces);
    if (at != std::string_view::npos) {
      const auto gap = ParseDuration(value.substr(at + 1));
      if (!gap) {
        why = "the gap of \"split=P@G\" is a number of milliseconds up to " + std::to_string(kMaxDurationMs);
        return false;
      }
      fault.gap = *gap;
    }
    return true;
  }
  if (name == "late") {
    fault.kind = FaultKind::Late;
    if (!has_value) return true;
    const auto delay = ParseDuration(value);
    if (!delay) {
      why = "\"late=D\" needs a number of milliseconds up to " + std::to_string(kMaxDurationMs);
      return false;
    }
    fault.delay = *delay;
    return true;
  }
  if (name == "extra" || name == "garbage") {
    const bool extra = name == "extra";
    fault.kind = extra ? FaultKind::Extra : FaultKind::Garbage;
    // The default bytes are set first and stay only when there is no "=". "extra=" with nothing
    // behind it is an error, not a request for the default.
    fault.bytes = extra ? std::vector<Byte>{0xFF} : std::vector<Byte>{0xA5, 0x5A, 0xC3};
    if (!has_value) return true;
    const auto bytes = ParseHex(value);
    if (!bytes) {
      why = "\"" + std::string(name) + "=HEX\" needs 1 to " + std::to_string(kMaxHexBytes) +
            " bytes as pairs of hex digits, e.g. " + std::string(name) + "=A55A";
      return false;
    }
    fault.bytes = *bytes;
    return true;
  }
  why = "unknown fault \"" + std::string(name) + "\" (expected " + kFaultList + ")";
  return false;
}

}  // namespace

std::optional<FaultSchedule> FaultSchedule::Parse(std::string_view spec, std::string* error) {
  FaultSchedule schedule;
  if (Trim(spec).empty()) return schedule;
  std::size_t index = 0;
  while (true) {
    ++index;
    const std::size_t comma = spec.find(',');
    const std::string_view text = Trim(spec.substr(0, comma));
    Rule rule;
    std::string why;
    bool ok = false;
    // A trailing or doubled comma ends up here: after "3:noreply," the remaining spec is empty and
    // rule 2 is reported as empty.
    if (text.empty()) {
      why = "empty rule";
    } else {
      const std::size_t colon = text.find(':');
      // ParseFault runs only if the frame range was accepted, so why keeps the first problem
      // found. A rule without a colon skips ParseWhen and applies to every frame.
      ok = (colon == std::string_view::npos || ParseWhen(Trim(text.substr(0, colon)), rule, why)) &&
           ParseFault(Trim(colon == std::string_view::npos ? text : text.substr(colon + 1)), rule.fault, why);
    }
    if (!ok) {
      if (error) *error = "fault rule " + std::to_string(index) + " (\"" + std::string(text) + "\"): " + why;
      return std::nullopt;
    }
    schedule.rules_.push_back(std::move(rule));
    if (comma == std::string_view::npos) break;
    spec.remove_prefix(comma + 1);
  }
  return schedule;
}

// The result points into rules_, so it is valid only as long as this schedule lives and is not
// changed.
const Fault* FaultSchedule::ForFrame(std::uint64_t frame_number) const {
  for (const Rule& rule : rules_) {
    if (frame_number >= rule.first && frame_number <= rule.last && (frame_number - rule.first) % rule.every == 0) {
      return &rule.fault;
    }
  }
  return nullptr;
}

}  // namespace vuvi::sim

/*
 * Converts text between UTF-8 and the terminal's single-byte set through one table for 0x80 to
 * 0x9F. On the way in, Pieces decodes the UTF-8, gathers well-formed code points into runs,
 * composes each run and keeps malformed bytes in place between them. Utf8ToWindows1252 and
 * FindUnencodable both walk those pieces and ask Encode about each, so the list of losses matches
 * the question marks in the output. The way back needs no composing and goes from table to
 * AppendUtf8 byte by byte.
 */
#include "commands/windows1252.h"

#include <uninorm.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>

namespace vuvi::commands {

namespace {

// 0x80..0x9F of Windows-1252; 0 marks the five bytes it leaves undefined.
constexpr std::array<char32_t, 32> kHighControls = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                                    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                                    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                                    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Code points 0x80 to 0x9F are in neither direct range nor the table, so U+0085 gives nullopt,
// while U+20AC matches index 0 and becomes 0x80.
std::optional<char> Encode(char32_t code) {
  if (code < 0x80 || (code >= 0xA0 && code <= 0xFF)) return static_cast<char>(code);
  for (std::size_t i = 0; i < kHighControls.size(); ++i) {
    if (kHighControls[i] != 0 && kHighControls[i] == code) return static_cast<char>(0x80 + i);
  }
  return std::nullopt;
}

// Decodes one UTF-8 sequence at text[i], advancing i; nullopt if malformed.
std::optional<char32_t> Decode(std::string_view text, std::size_t& i) {
  // Needs i below text.size(). The lead is consumed even when it is malformed, which guarantees
  // that the loop in Pieces moves on.
  const auto lead = static_cast<unsigned char>(text[i++]);
  if (lead < 0x80) return lead;
  int extra = 0;
  char32_t code = 0;
  char32_t minimum = 0;
  if ((lead & 0xE0) == 0xC0) {
    extra = 1, code = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, code = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, code = lead & 0x07, minimum = 0x10000;
  } else {
    return std::nullopt;
  }
  for (int k = 0; k < extra; ++k) {
    // The byte that breaks a sequence is not consumed: in C3 41 only C3 is malformed, and 41 is
    // then decoded as A.
    if (i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return std::nullopt;
    code = (code << 6) | (static_cast<unsigned char>(text[i++]) & 0x3F);
  }
  // The minimum rejects overlong forms: C0 80 yields 0, below 0x80. Leads F5 to F7 pass the mask
  // above but end up over 0x10FFFF.
  if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
  return code;
}

// U+00FC takes the two-byte branch: C0 | 3 is C3, and 80 | 3C is BC.
void AppendUtf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// One character of the text as it is encoded: a code point, or a malformed
// sequence (code empty) with its bytes.
struct Piece {
  std::optional<char32_t> code;
  // A view into the caller's text, so pieces must not outlive it.
  std::string_view malformed;
};

// Composed (NFC) before anything is looked up: a "ü" written as u and
// U+0308, as macOS and some editors write it, is the terminal's FC.
void AppendComposed(std::vector<char32_t>& run, std::vector<Piece>& pieces) {
  if (run.empty()) return;
  std::size_t length = 0;
  std::unique_ptr<std::uint32_t, decltype(&std::free)> composed(
      u32_normalize(UNINORM_NFC, reinterpret_cast<const std::uint32_t*>(run.data()), run.size(), nullptr, &length),
      &std::free);
  // The run holds only scalar values, so the one failure is memory.
  if (!composed) throw std::bad_alloc();
  for (std::size_t i = 0; i < length; ++i) pieces.push_back({static_cast<char32_t>(composed.get()[i]), {}});
  run.clear();
}

// Malformed bytes stay where they are, and nothing composes across them.
std::vector<Piece> Pieces(std::string_view utf8) {
  std::vector<Piece> pieces;
  pieces.reserve(utf8.size());
  std::vector<char32_t> run;
  std::size_t i = 0;
  while (i < utf8.size()) {
    const std::size_t start = i;
    if (const auto code = Decode(utf8, i)) {
      run.push_back(*code);
      continue;
    }
    // The pending run goes out first, so that pieces stay in text order.
    AppendComposed(run, pieces);
    pieces.push_back({std::nullopt, utf8.substr(start, i - start)});
  }
  AppendComposed(run, pieces);
  return pieces;
}

}  // namespace

std::string Utf8ToWindows1252(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (const Piece& piece : Pieces(utf8)) {
    const auto byte = piece.code ? Encode(*piece.code) : std::nullopt;
    // One byte per piece: a text ending in the cut sequence E2 82 gives a single question mark,
    // not two.
    out += byte.value_or('?');
  }
  return out;
}

std::vector<Unencodable> FindUnencodable(std::string_view utf8) {
  std::vector<Unencodable> found;
  for (const Piece& piece : Pieces(utf8)) {
    if (piece.code && Encode(*piece.code)) continue;
    // Malformed is empty for a decoded character, whose UTF-8 is appended next.
    Unencodable unencodable{std::string(piece.malformed), piece.code};
    if (piece.code) AppendUtf8(unencodable.utf8, *piece.code);
    if (std::find(found.begin(), found.end(), unencodable) == found.end()) found.push_back(std::move(unencodable));
  }
  return found;
}

std::string Windows1252ToUtf8(std::string_view windows1252) {
  std::string out;
  // Only a lower bound, since 0x80 alone grows to the three bytes E2 82 AC.
  out.reserve(windows1252.size());
  for (char c : windows1252) {
    const auto byte = static_cast<unsigned char>(c);
    char32_t code = byte;
    if (byte >= 0x80 && byte < 0xA0) code = kHighControls[byte - 0x80] != 0 ? kHighControls[byte - 0x80] : U'?';
    AppendUtf8(out, code);
  }
  return out;
}

}  // namespace vuvi::commands

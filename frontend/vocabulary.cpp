/*
 * Maps cursor styles to their option words and back through one table, which also supplies the
 * list of choices for messages.
 */
#include "frontend/vocabulary.h"

#include <array>
#include <utility>

namespace vuvi::frontend {

namespace {

constexpr std::array<std::pair<std::string_view, kwelo::CursorStyle>, 3> kCursorStyles{{
    {"off", kwelo::CursorStyle::Off},
    {"underline", kwelo::CursorStyle::Underline},
    {"blink", kwelo::CursorStyle::Blink},
}};

}  // namespace

// The match is exact, so "Blink" gives nullopt.
std::optional<kwelo::CursorStyle> CursorStyleByName(std::string_view name) {
  for (const auto& [word, style] : kCursorStyles) {
    if (word == name) return style;
  }
  return std::nullopt;
}

std::string_view CursorStyleName(kwelo::CursorStyle style) {
  for (const auto& [word, known] : kCursorStyles) {
    if (known == style) return word;
  }
  // An empty view marks a style the table lacks.
  return {};
}

std::string CursorStyleChoices(std::string_view quote) {
  const auto quoted = [quote](std::string_view word) {
    return std::string(quote) + std::string(word) + std::string(quote);
  };
  // Written for exactly three entries; a fourth style needs this sentence changed too.
  return quoted(kCursorStyles[0].first) + ", " + quoted(kCursorStyles[1].first) + " or " +
         quoted(kCursorStyles[2].first);
}

}  // namespace vuvi::frontend
